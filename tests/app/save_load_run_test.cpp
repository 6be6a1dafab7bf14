// Saving and loading in the real game program: the sample mission is saved
// while the player runs, the world goes on, and loading the save brings back
// the world of the moment of saving (every object's place, health and AI
// state); a damaged save is refused with the game going on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct Dumped {
    std::string name;
    float at[3];
    float health;
    int state;
    int refs;  // its references but those of playing voices
};

// The "dump" block that follows the marker line (or precedes it when before is
// set): placed objects by instance number; objects the level did not place
// (effect objects, weapons) counted by name.
std::map<unsigned, Dumped> DumpNear(const std::string& channel, const std::string& marker, bool before,
                                    std::map<std::string, int>* unplaced = nullptr) {
    std::map<unsigned, Dumped> objects;
    const size_t at = channel.find(marker);
    if (at == std::string::npos) return objects;
    size_t start = before ? channel.rfind("dump ", at) : at;
    if (before) {
        // Back to the first line of the block.
        while (start != std::string::npos && start > 0) {
            const size_t previous = channel.rfind("\n", start - 2);
            const size_t line = previous == std::string::npos ? 0 : previous + 1;
            if (channel.compare(line, 5, "dump ") != 0) break;
            start = line;
        }
    }
    for (size_t line = channel.find("dump ", start); line != std::string::npos; line = channel.find("dump ", line + 1)) {
        if (channel.compare(line, 9, "dump end\n") == 0) break;
        unsigned instance = 0;
        char name[64] = {};
        Dumped d{};
        if (std::sscanf(channel.c_str() + line, "dump %u %63s at %f %f %f health %f state %d refs %d",
                        &instance, name, &d.at[0], &d.at[1], &d.at[2], &d.health, &d.state, &d.refs) == 8) {
            d.name = name;
            if (instance != 0)
                objects[instance] = d;
            else if (unplaced != nullptr)
                ++(*unplaced)[d.name];
        }
    }
    return objects;
}

// The effects line of the dump block that follows the marker (or precedes it).
struct DumpedEffects {
    unsigned running = 0, particles = 0, streamers = 0, decals = 0;
    bool found = false;
};

// A "dump <what> ..." line of the dump block that follows the marker (or precedes it), without its name.
std::string LineNear(const std::string& channel, const std::string& marker, bool before,
                     const std::string& what) {
    const size_t at = channel.find(marker);
    if (at == std::string::npos) return "";
    const std::string key = "dump " + what + " ";
    const size_t line = before ? channel.rfind(key, at) : channel.find(key, at);
    if (line == std::string::npos) return "";
    const size_t end = channel.find('\n', line);
    return channel.substr(line + key.size(),
                          end == std::string::npos ? std::string::npos : end - line - key.size());
}

DumpedEffects EffectsNear(const std::string& channel, const std::string& marker, bool before) {
    DumpedEffects d;
    const size_t at = channel.find(marker);
    if (at == std::string::npos) return d;
    const size_t line = before ? channel.rfind("dump fx running ", at) : channel.find("dump fx running ", at);
    if (line == std::string::npos) return d;
    d.found = std::sscanf(channel.c_str() + line, "dump fx running %u particles %u streamers %u decals %u",
                          &d.running, &d.particles, &d.streamers, &d.decals) == 4;
    return d;
}

// The player runs ahead firing rockets while the soldiers come for it; the save is
// made mid-fight, the world goes on and the load brings back the moment of
// saving: as read back (before the settling step) every object where it was
// to 0.01, its health, AI state and reference count, the player's weapon bag
// and ammunition, the running effects. The token collected before the save
// stays collected.
TEST(SaveLoadRunTest, LoadingASaveBringsBackTheWorldOfTheMomentOfSaving) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    // Left, forward and fire held: once the opening shot ends the player
    // runs ahead and to the left onto the token, then straight ahead (left
    // of the peasants, whose drop-off would end the mission); a fire press
    // goes on from the token's message, the rocket launcher is taken (the
    // next weapon) and fire held, so that rockets fly with their trails and
    // blow up while the player runs on.
    std::ofstream(data.Path() + "/keys.txt")
        << "1 down 30\n1 down 17\n1 down 0x10004\nafter pickup pickup_token given 0\n1 up 30\n"
           "after mission_text Token 1 of 21<br>Unlocked: Replays (extra)\n"
           "10 up 0x10004\n15 down 0x10004\n20 up 0x10004\n25 down 16\n29 up 16\n35 down 0x10004\n";
    const GameRun run = RunGame(
        GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
        {"GAME_QUIT_AFTER_FRAMES=480", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_DEBUG_SAVE=300:1",
         "GAME_DEBUG_LOAD=420:1", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
        "", kGameRunLimit);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& channel = run.channel;
    ASSERT_NE(channel.find("save 1 ok\n"), std::string::npos) << channel;
    ASSERT_NE(channel.find("load 1 ok\n"), std::string::npos) << channel;
    EXPECT_NE(channel.find("menu PauseMenu\n", channel.find("load 1 ok\n")), std::string::npos);

    std::map<std::string, int> savedUnplaced, restoredUnplaced;
    const std::map<unsigned, Dumped> saved = DumpNear(channel, "save 1 ok\n", true, &savedUnplaced);
    const std::map<unsigned, Dumped> restored = DumpNear(channel, "restored\n", false, &restoredUnplaced);
    // The world as saved (the queued forces that saving cancels hold no references any more).
    const std::map<unsigned, Dumped> asSaved = DumpNear(channel, "save 1 ok\n", false);
    ASSERT_GT(saved.size(), 20u) << channel;
    ASSERT_EQ(asSaved.size(), saved.size()) << channel;
    // The effect objects (the mist puffs, the spark fountain) come back too.
    EXPECT_GT(savedUnplaced["fx_mist"], 0);
    EXPECT_EQ(savedUnplaced, restoredUnplaced);
    ASSERT_EQ(saved.size(), restored.size()) << channel;
    unsigned player = 0, cups = 0;
    int fighting = 0;
    for (const auto& [instance, s] : saved) {
        SCOPED_TRACE(s.name);
        auto found = restored.find(instance);
        ASSERT_NE(found, restored.end());
        const Dumped& r = found->second;
        EXPECT_EQ(s.name, r.name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.at[k], r.at[k], 0.01f) << k;
        EXPECT_FLOAT_EQ(s.health, r.health);
        EXPECT_EQ(s.state, r.state);
        EXPECT_EQ(asSaved.at(instance).refs, r.refs);
        EXPECT_NE(s.name, "pickup_token");
        if (s.name == "trotter") player = instance;
        if (s.state != 0) ++fighting;
        if (s.name == "tea_cup" || s.name == "table_cup") ++cups;
    }
    ASSERT_NE(player, 0u);
    EXPECT_EQ(cups, 2u);
    EXPECT_GT(fighting, 0);
    // The weapon bag: the weapon in hand, the specials and every kind's ammunition.
    const std::string savedBag = LineNear(channel, "save 1 ok\n", true, "bag");
    ASSERT_NE(savedBag.find(" ammo "), std::string::npos) << channel;
    EXPECT_EQ(LineNear(channel, "restored\n", false, "bag"), savedBag);
    // Voices played on objects when the game was saved.
    const std::string voices = LineNear(channel, "save 1 ok\n", true, "voices");
    EXPECT_GT(std::atoi(voices.c_str()), 0) << channel;
    // The running effects, their particles, streamers and decals come back as they were.
    const DumpedEffects savedFx = EffectsNear(channel, "save 1 ok\n", true);
    const DumpedEffects loadedFx = EffectsNear(channel, "restored\n", false);
    ASSERT_TRUE(savedFx.found && loadedFx.found) << channel;
    EXPECT_GT(savedFx.running, 0u);
    EXPECT_GT(savedFx.particles, 0u);
    // Streamers trail the rockets, which the player does not fire here: the
    // streamer test is in SaveGameTest.
    EXPECT_GT(savedFx.decals, 0u);
    EXPECT_EQ(savedFx.running, loadedFx.running);
    EXPECT_EQ(savedFx.particles, loadedFx.particles);
    EXPECT_EQ(savedFx.streamers, loadedFx.streamers);
    EXPECT_EQ(savedFx.decals, loadedFx.decals);
    // Between saving and loading the player ran on: the load moved it back.
    const size_t from = channel.find("save 1 ok\n"), to = channel.find("load 1 ok\n");
    float farthest = 0.0f;
    for (size_t line = channel.find("player at ", from); line != std::string::npos && line < to;
         line = channel.find("player at ", line + 1)) {
        float x, y, z;
        if (std::sscanf(channel.c_str() + line, "player at %f %f %f", &x, &y, &z) == 3)
            farthest = std::max(farthest, std::hypot(x - saved.at(player).at[0], y - saved.at(player).at[1],
                                                     z - saved.at(player).at[2]));
    }
    EXPECT_GT(farthest, 3.0f) << channel;
    // The token: collected once, before the save, with its message; the load
    // does not bring it back.
    const size_t token = channel.find("pickup pickup_token given");
    ASSERT_NE(token, std::string::npos) << channel;
    EXPECT_LT(token, from);
    EXPECT_EQ(CountOccurrences(channel, "pickup pickup_token given"), 1u);
    EXPECT_NE(channel.find("mission_text Token 1 of 21", token), std::string::npos);
}

// Saved by one run of the program, loaded from the front end by the next,
// which plays on from the pause menu: what rests in the first run (the cups,
// the props, the standing player) rests where it was saved a few seconds
// after the load too.
TEST(SaveLoadRunTest, ASaveOfOneRunLoadsFromTheFrontEndOfTheNext) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    const GameRun first = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                  {"GAME_QUIT_AFTER_FRAMES=250", "GAME_DEBUG_FIXED_STEP_MS=20",
                                   "GAME_DEBUG_SAVE=150:1", "GAME_DEBUG_DUMP=100,240"});
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    ASSERT_NE(first.channel.find("save 1 ok\n"), std::string::npos) << first.channel;
    // Escape closes the pause menu the load opens.
    std::ofstream(data.Path() + "/keys.txt") << "after menu PauseMenu\n60 down 1\n65 up 1\n";
    const GameRun second =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_shell"},
                {"GAME_QUIT_AFTER_FRAMES=200", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_DEBUG_LOAD=20:1",
                 "GAME_DEBUG_DUMP=190", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(second.exitCode, 0) << second.errors;
    ASSERT_NE(second.channel.find("level lev_shell\n"), std::string::npos);
    ASSERT_NE(second.channel.find("load 1 ok\n"), std::string::npos) << second.channel;
    const std::map<unsigned, Dumped> saved = DumpNear(first.channel, "save 1 ok\n", true);
    // As read back, before the settling step.
    const std::map<unsigned, Dumped> loaded = DumpNear(second.channel, "restored\n", false);
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(saved.size(), loaded.size());
    for (const auto& [instance, s] : saved) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(loaded.count(instance), 1u);
        const Dumped& l = loaded.at(instance);
        EXPECT_EQ(s.name, l.name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.at[k], l.at[k], 0.01f) << k;
        EXPECT_FLOAT_EQ(s.health, l.health);
        EXPECT_EQ(s.state, l.state);
    }
    // The weapons and ammunition the mission gave the player come back with it.
    const std::string bag = LineNear(first.channel, "save 1 ok\n", true, "bag");
    EXPECT_NE(bag.find(" ammo "), std::string::npos) << first.channel;
    EXPECT_EQ(LineNear(second.channel, "restored\n", false, "bag"), bag);

    // Played on after the load: resting objects have not moved from their saved places.
    ASSERT_NE(second.channel.find("menu -\n", second.channel.find("menu PauseMenu\n")), std::string::npos)
        << second.channel;
    const std::map<unsigned, Dumped> early = DumpNear(first.channel, "dump at 100\n", false);
    const std::map<unsigned, Dumped> late = DumpNear(first.channel, "dump at 240\n", false);
    const std::map<unsigned, Dumped> after = DumpNear(second.channel, "dump at 190\n", false);
    ASSERT_FALSE(after.empty()) << second.channel;
    int resting = 0, cups = 0;
    for (const auto& [instance, s] : saved) {
        if (early.count(instance) == 0 || late.count(instance) == 0) continue;
        bool rests = true;
        for (int k = 0; k < 3; ++k)
            rests = rests && std::fabs(early.at(instance).at[k] - late.at(instance).at[k]) < 0.001f;
        if (!rests) continue;
        SCOPED_TRACE(s.name);
        ++resting;
        if (s.name == "tea_cup" || s.name == "table_cup") ++cups;
        ASSERT_EQ(after.count(instance), 1u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(after.at(instance).at[k], s.at[k], 0.01f) << k;
    }
    EXPECT_EQ(cups, 2);
    EXPECT_GT(resting, 20);
}

TEST(SaveLoadRunTest, ADamagedSaveIsRefusedAndTheMissionGoesOn) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    // A slot file that is no save container at all.
    data.WriteFile("SavedGames/1__savegame.dat", std::string(600, 'x'));
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=40", "GAME_DEBUG_LOAD=20:1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("load 1 failed: no readable saved game in the slot\n"), std::string::npos)
        << run.channel;
    EXPECT_EQ(CountOccurrences(run.channel, "level lev_1_m1\n"), 1u);
}
// Through the menus, with the keys: a new game chooses slot 1 on the save
// page, the mission's start saves into it and shows the pause menu, the
// player saves there again from it, leaves for the front end and loads slot 1 from the
// load page, whose slot shows the save's thumbnail and details; the
// restored world is the saved one.
TEST(SaveLoadRunTest, APlayerSavesFromThePauseMenuAndLoadsFromTheLoadPage) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    // Return 28, Down 208; each step waits for the page or level before it.
    const std::string script =
        "after menu MainMenu\n60 down 28\n65 up 28\n"
        "after menu SaveGame\n60 down 28\n65 up 28\n"
        "after menu Difficulty\n60 down 28\n65 up 28\n"
        "after level lev_1_m1\n"
        "after save Slot 1 ok\n"
        "after menu PauseMenu\n60 down 208\n65 up 208\n90 down 28\n95 up 28\n"
        "after save Slot 1 ok\n"
        "after menu PauseMenu\n60 down 208\n65 up 208\n90 down 28\n95 up 28\n"
        "after menu YesNo\n60 down 28\n65 up 28\n"
        "after level lev_shell\n"
        "after menu MainMenu\n60 down 208\n65 up 208\n90 down 28\n95 up 28\n"
        "after menu LoadGame\n60 screenshot load_page.tga\n90 down 28\n95 up 28\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "load Slot 1 ok\n", kGameRunLimit);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line :
         {"menu SaveGame\n", "menu Difficulty\n", "level lev_1_m1\n", "menu QuickSave\n", "save Slot 1 ok\n",
          "menu PauseMenu\n", "menu QuickSave\n", "save Slot 1 ok\n", "menu PauseMenu\n", "menu YesNo\n", "level lev_shell\n", "menu LoadGame\n",
          "screenshot load_page.tga\n", "load Slot 1 ok\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    // The world of the moment of saving comes back.
    std::map<std::string, int> savedUnplaced, loadedUnplaced;
    // The slot holds the pause menu's save, the second one.
    const std::string fromPause = c.substr(c.find("menu PauseMenu\n"));
    const std::map<unsigned, Dumped> saved = DumpNear(fromPause, "save Slot 1 ok\n", true, &savedUnplaced);
    const std::map<unsigned, Dumped> loaded = DumpNear(c, "restored\n", false, &loadedUnplaced);
    ASSERT_GT(saved.size(), 20u) << c;
    ASSERT_EQ(saved.size(), loaded.size()) << c;
    EXPECT_EQ(savedUnplaced, loadedUnplaced);
    for (const auto& [instance, s] : saved) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(loaded.count(instance), 1u);
        const Dumped& l = loaded.at(instance);
        EXPECT_EQ(s.name, l.name);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(s.at[k], l.at[k], 0.01f) << k;
        EXPECT_FLOAT_EQ(s.health, l.health);
        EXPECT_EQ(s.state, l.state);
    }
    EXPECT_EQ(LineNear(c, "restored\n", false, "bag"), LineNear(fromPause, "save Slot 1 ok\n", true, "bag"));
    // The save made on entering the mission holds the weapons and ammunition
    // the mission gave (the player has not fired since): the same bag.
    const std::string entryBag = LineNear(c, "save Slot 1 ok\n", true, "bag");
    EXPECT_NE(entryBag.find(" ammo "), std::string::npos) << c;
    EXPECT_EQ(entryBag, LineNear(fromPause, "save Slot 1 ok\n", true, "bag"));
    const DumpedEffects savedFx = EffectsNear(fromPause, "save Slot 1 ok\n", true);
    const DumpedEffects loadedFx = EffectsNear(c, "restored\n", false);
    ASSERT_TRUE(savedFx.found && loadedFx.found) << c;
    EXPECT_EQ(savedFx.running, loadedFx.running);
    EXPECT_EQ(savedFx.particles, loadedFx.particles);

    // The load page: slot 1 (upper left) shows the mission's thumbnail in
    // its box; slot 2 beside it is empty, its box one flat colour.
    const Screenshot shot(data.Path() + "/load_page.tga");
    ASSERT_FALSE(shot.Empty());
    const int w = shot.width, h = shot.height;
    auto box = [&](float cx, int* colours, int* lit) {
        std::map<uint32_t, int> seen;
        *lit = shot.Count(int((cx - 0.07f) * float(w)), int((cx + 0.07f) * float(w)), int(0.67f * float(h)),
                          int(0.77f * float(h)), [&](uint32_t v) {
                              ++seen[v];
                              return v != 0;
                          });
        *colours = int(seen.size());
    };
    int colours1 = 0, lit1 = 0, colours2 = 0, lit2 = 0;
    box(0.21875f, &colours1, &lit1);
    box(0.5f, &colours2, &lit2);
    EXPECT_GT(lit1, 1000) << "slot 1's thumbnail";
    EXPECT_GT(colours1, 20) << "slot 1 shows a picture of the world";
    EXPECT_LE(colours2, 4) << "slot 2 is empty";

    // Slot 1's frame (192 x 184 units of the 640 x 480 page around x = 140)
    // has an opaque border of 16 and 8 units at a quarter: 4 across, 2 down.
    const uint32_t kBorder = 0x0A2532;
    const float ux = float(w) / 640.0f, uy = float(h) / 480.0f;
    const int cx = int(0.21875f * float(w));
    int top = h - 1;
    while (top > h / 2 && shot.At(cx, top) != kBorder) --top;
    int down = 0;
    while (shot.At(cx, top - down) == kBorder) ++down;
    EXPECT_NEAR(down, 2.0f * uy, 1.0f) << "top border";
    const int middle = top - int(92.0f * uy);
    int left = cx - int(110.0f * ux);
    while (left < cx && shot.At(left, middle) != kBorder) ++left;
    int across = 0;
    while (shot.At(left + across, middle) == kBorder) ++across;
    EXPECT_NEAR(float(left), float(cx) - 96.0f * ux, 1.0f) << "left side";
    EXPECT_NEAR(across, 4.0f * ux, 1.0f) << "left border";
    // The thumbnail: 128 units across and 128 * 76 / 128 down, both at three
    // quarters (96 x 57), its middle 70 units below the frame's top. Its
    // pixels are those that are neither the frame's see-through middle nor
    // the texts' white and shadow.
    const uint32_t fill = shot.At(left + across + 2, middle);
    auto picture = [&](uint32_t v) { return v != fill && v != 0xFFFFFF && v != 0 && v != kBorder; };
    // Clear of the next slot's frame, which overlaps this one's right side.
    const int inner0 = cx - int(75.0f * ux), inner1 = cx + int(75.0f * ux);
    // The longest run of rows with a picture's width of such pixels.
    std::vector<int> rows, band, columns;
    for (int y = top - int(184.0f * uy); y <= top + 1; ++y) {
        if (y <= top && shot.Count(inner0, inner1, y, y + 1, picture) > int(40.0f * ux)) {
            band.push_back(y);
        } else {
            if (band.size() > rows.size()) rows = band;
            band.clear();
        }
    }
    ASSERT_FALSE(rows.empty());
    const int bandHeight = int(rows.size());
    for (int x = inner0; x < inner1; ++x)
        if (shot.Count(x, x + 1, rows.front(), rows.back() + 1, picture) > bandHeight / 2)
            columns.push_back(x);
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR(float(rows.size()), 57.0f * uy, 2.0f) << "the thumbnail's height";
    EXPECT_NEAR(float(columns.size()), 96.0f * ux, 2.0f) << "the thumbnail's width";
    EXPECT_NEAR(0.5f * float(rows.front() + rows.back()), float(top) - 70.0f * uy, 2.0f) << "its middle";
    EXPECT_NEAR(0.5f * float(columns.front() + columns.back()), float(cx), 2.0f);
}
#endif

}  // namespace
