// Saving and loading in the real game program: the sample mission is saved
// while the player runs, the world goes on, and loading the save brings back
// the world of the moment of saving (every object's place, health and AI
// state); a damaged save is refused with the game going on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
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
    float velocity[3];
    std::string by, target;  // a projectile's shooter and target ("-": none)
};

// The "dump" block that follows the marker line (or precedes it when before is
// set), every object by its name across a save and a load: a placed object
// by its instance number, one made while the game ran by its template and
// place among those ("grunt_arrow#1").
std::map<std::string, Dumped> DumpNear(const std::string& channel, const std::string& marker, bool before) {
    std::map<std::string, Dumped> objects;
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
    for (size_t line = channel.find("dump ", start); line != std::string::npos;
         line = channel.find("dump ", line + 1)) {
        if (channel.compare(line, 9, "dump end\n") == 0) break;
        const std::string text = channel.substr(line, channel.find('\n', line) - line);
        unsigned instance = 0;
        char name[64] = {}, id[96] = {}, by[96] = {}, target[96] = {};
        Dumped d{};
        if (std::sscanf(text.c_str(),
                        "dump %u %63s at %f %f %f health %f state %d refs %d vel %f %f %f id %95s", &instance,
                        name, &d.at[0], &d.at[1], &d.at[2], &d.health, &d.state, &d.refs, &d.velocity[0],
                        &d.velocity[1], &d.velocity[2], id) != 12)
            continue;
        d.name = name;
        const size_t shot = text.find(" by ");
        if (shot != std::string::npos &&
            std::sscanf(text.c_str() + shot, " by %95s target %95s", by, target) == 2) {
            d.by = by;
            d.target = target;
        }
        objects[id] = d;
    }
    return objects;
}

// The objects of a dump block made from the template.
int CountOf(const std::map<std::string, Dumped>& objects, const std::string& name) {
    int n = 0;
    for (const auto& [id, d] : objects) n += d.name == name ? 1 : 0;
    return n;
}

// Every object of one dump is in the other, where it was, as fast, as
// healthy, in the same AI state and (a projectile) with the same shooter and target.
void ExpectSameWorld(const std::map<std::string, Dumped>& expected,
                     const std::map<std::string, Dumped>& actual, float tolerance, const std::string& what) {
    for (const auto& [id, e] : expected) {
        SCOPED_TRACE(what + ": " + id + " " + e.name);
        const auto found = actual.find(id);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing";
            continue;
        }
        const Dumped& a = found->second;
        EXPECT_EQ(a.name, e.name);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a.at[k], e.at[k], tolerance) << "place " << k;
            EXPECT_NEAR(a.velocity[k], e.velocity[k], tolerance) << "velocity " << k;
        }
        EXPECT_FLOAT_EQ(a.health, e.health);
        EXPECT_EQ(a.state, e.state);
        EXPECT_EQ(a.by, e.by);
        EXPECT_EQ(a.target, e.target);
    }
    for (const auto& [id, a] : actual)
        EXPECT_EQ(expected.count(id), 1u) << what << ": more: " << id << " " << a.name;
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

// A suite whose run saves into slot 1 and loads it again: each test needs
// both to have succeeded. Text() is the channel as written.
template <class Suite>
class SaveAndLoadRunTest : public SharedRunTest<Suite> {
  protected:
    using Base = SharedRunTest<Suite>;
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        ASSERT_TRUE(Base::Channel().Has(LineIs("save 1 ok")));
        ASSERT_TRUE(Base::Channel().Has(LineIs("load 1 ok")));
    }
    static const std::string& Text() { return Base::Game().channel; }
};

// The player runs ahead firing rockets while the soldiers come for it; the
// save is made mid-fight, the world goes on and the load brings back the
// moment of saving. Left, forward and fire held: once the opening shot ends
// the player runs ahead and to the left onto the token, then straight ahead
// (left of the peasants, whose drop-off would end the mission); a fire press
// goes on from the token's message, the rocket launcher is taken (the next
// weapon) and fire held, so that rockets fly with their trails and blow up
// while the player runs on. Played once for the suite.
class RunningSaveLoadRunTest : public SaveAndLoadRunTest<RunningSaveLoadRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys)
            << "1 down A\n1 down W\n1 down Mouse1\nafter pickup pickup_token given 0\n1 up A\n"
               "after mission_text Token 1 of 21<br>Unlocked: Replays (extra)\n"
               "10 up Mouse1\n15 down Mouse1\n20 up Mouse1\n25 down Q\n29 up Q\n35 down Mouse1\n";
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=480", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_DEBUG_SAVE=300:1", "GAME_DEBUG_LOAD=420:1", "GAME_INPUT_SCRIPT=" + keys},
                           "", kGameRunLimit);
    }

  protected:
    static size_t SaveLine() { return Channel().Find(LineIs("save 1 ok")); }
    static size_t LoadLine() { return Channel().Find(LineIs("load 1 ok")); }
    // The world as read back by the load (before the settling step).
    static std::map<std::string, Dumped> Saved() { return DumpNear(Text(), "save 1 ok\n", true); }
    static std::map<std::string, Dumped> Restored() { return DumpNear(Text(), "restored\n", false); }
};

// The load leaves the game in the pause menu.
TEST_F(RunningSaveLoadRunTest, TheLoadOpensThePauseMenu) {
    EXPECT_TRUE(Channel().Has(LineIs("menu PauseMenu"), LoadLine()));
}

// As read back (before the settling step) every object is where it was to
// 0.01, with its health, AI state and reference count; the effect objects
// (the mist puffs, the spark fountain) come back too, each object by its
// name, placed or made while the game ran.
TEST_F(RunningSaveLoadRunTest, ReadBackEveryObjectIsAsItWasSaved) {
    const std::map<std::string, Dumped> saved = Saved();
    const std::map<std::string, Dumped> restored = Restored();
    // The world as saved (the queued forces that saving cancels hold no references any more).
    const std::map<std::string, Dumped> asSaved = DumpNear(Text(), "save 1 ok\n", false);
    ASSERT_GT(saved.size(), 20u) << Channel().Near(SaveLine());
    ASSERT_EQ(asSaved.size(), saved.size()) << Channel().Near(SaveLine());
    EXPECT_GT(CountOf(saved, "fx_mist"), 0);
    ExpectSameWorld(saved, restored, 0.01f, "read back");
    std::string player;
    unsigned cups = 0;
    int fighting = 0;
    for (const auto& [id, s] : saved) {
        SCOPED_TRACE(id + " " + s.name);
        auto found = restored.find(id);
        if (found == restored.end()) continue;
        EXPECT_EQ(asSaved.at(id).refs, found->second.refs);
        EXPECT_NE(s.name, "pickup_token");
        if (s.name == "trotter") player = id;
        if (s.state != 0) ++fighting;
        if (s.name == "tea_cup" || s.name == "table_cup") ++cups;
    }
    ASSERT_FALSE(player.empty());
    EXPECT_EQ(cups, 2u);
    EXPECT_GT(fighting, 0);
}

// The weapon bag: the weapon in hand, the specials and every kind's ammunition.
TEST_F(RunningSaveLoadRunTest, TheWeaponBagComesBack) {
    const std::string savedBag = LineNear(Text(), "save 1 ok\n", true, "bag");
    ASSERT_NE(savedBag.find(" ammo "), std::string::npos) << savedBag << "\n"
                                                          << Channel().LastOf("dump bag ", 10, 0, SaveLine());
    EXPECT_EQ(LineNear(Text(), "restored\n", false, "bag"), savedBag);
}

// Voices played on objects when the game was saved.
TEST_F(RunningSaveLoadRunTest, VoicesWerePlayingAtTheSave) {
    const std::string voices = LineNear(Text(), "save 1 ok\n", true, "voices");
    EXPECT_GT(std::atoi(voices.c_str()), 0) << Channel().LastOf("dump voices ", 10, 0, SaveLine());
}

// The running effects, their particles, streamers and decals come back as they were.
TEST_F(RunningSaveLoadRunTest, TheRunningEffectsComeBackAsTheyWere) {
    const DumpedEffects savedFx = EffectsNear(Text(), "save 1 ok\n", true);
    const DumpedEffects loadedFx = EffectsNear(Text(), "restored\n", false);
    ASSERT_TRUE(savedFx.found && loadedFx.found) << Channel().LastOf("dump fx running ");
    EXPECT_GT(savedFx.running, 0u);
    EXPECT_GT(savedFx.particles, 0u);
    // Streamers trail the rockets, which the player does not fire here: the
    // streamer test is in SaveGameTest.
    EXPECT_GT(savedFx.decals, 0u);
    EXPECT_EQ(savedFx.running, loadedFx.running);
    EXPECT_EQ(savedFx.particles, loadedFx.particles);
    EXPECT_EQ(savedFx.streamers, loadedFx.streamers);
    EXPECT_EQ(savedFx.decals, loadedFx.decals);
}

// Between saving and loading the player ran on: the load moved it back.
TEST_F(RunningSaveLoadRunTest, ThePlayerRanOnBetweenTheSaveAndTheLoad) {
    const std::map<std::string, Dumped> saved = Saved();
    const Dumped* player = nullptr;
    for (const auto& [id, s] : saved)
        if (s.name == "trotter") player = &s;
    ASSERT_NE(player, nullptr) << Channel().Near(SaveLine());
    float farthest = 0.0f;
    for (const PlaceReport& r : Channel().PlayerReports(SaveLine(), LoadLine()))
        farthest =
            std::max(farthest, std::hypot(r.x - player->at[0], r.y - player->at[1], r.z - player->at[2]));
    EXPECT_GT(farthest, 3.0f) << Channel().LastOf("player at ", 10, SaveLine(), LoadLine());
}

// The token: collected once, before the save, with its message; the load
// does not bring it back.
TEST_F(RunningSaveLoadRunTest, TheTokenIsCollectedOnceBeforeTheSave) {
    const ChannelReader& c = Channel();
    const size_t token = c.Find(LineHas("pickup pickup_token given"));
    ASSERT_TRUE(c.Has(LineHas("pickup pickup_token given")));
    EXPECT_LT(token, SaveLine()) << c.Near(token);
    EXPECT_EQ(c.Count(LineHas("pickup pickup_token given")), 1u)
        << c.LastOf(LineHas("pickup pickup_token given"));
    EXPECT_TRUE(c.Has(LineHas("mission_text Token 1 of 21"), token));
}

// The "projectile end <template> ..." line that follows the dump after the
// frame (its first one of the template), "" when there is none before the next dump.
std::string EndAfter(const std::string& channel, long frame, const std::string& name) {
    const size_t from = channel.find("dump at " + std::to_string(frame) + "\n");
    if (from == std::string::npos) return "";
    const size_t to = channel.find("dump at ", from + 1);
    const size_t at = channel.find("projectile end " + name + " ", from);
    if (at == std::string::npos || at > to) return "";
    return channel.substr(at, channel.find('\n', at) - at);
}

// Mid-fight in the mission: the player runs on after sending the shark
// gun's shark and a volley of the gurner's rockets; soldiers fight on, an
// archer's arrow, a rocket with its trail and the shark are in flight. Saved
// there (from the pause menu, as a player saves), played on, and loaded
// again later; each pause menu is left 20 frames on and the frames of play
// that follow are dumped side by side.
class MidFightSaveRunTest : public SaveAndLoadRunTest<MidFightSaveRunTest> {
  public:
    // The pause menus close 21 frames after the save and the load.
    static constexpr long kSave = 651, kLoad = 791, kPlayed = 30;
    static constexpr long kPlaySaved = kSave + 21, kPlayLoaded = kLoad + 21;

    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        // Once the opening shot has handed the camera to the player: left and
        // forward held until the token is picked up, then forward alone; fire
        // goes on from the token's message. Q to the gurner, Q to the shark gun
        // and fire held until its shark leaves at the soldier it locks on; Q
        // twice more to the gurner and its fire held for 1.6 s. Each pause menu
        // (the save's, the load's) is left with Escape 20 frames on.
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys) << "after camera target intro_camera bone Camera01 end - mode 0 path 1\n"
                               "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n"
                               "1 down A\n1 down W\nafter pickup pickup_token given 0\n1 up A\n"
                               "after mission_text Token 1 of 21<br>Unlocked: Replays (extra)\n"
                               "10 down Mouse1\n15 up Mouse1\n25 down Q\n29 up Q\n"
                               "after message Rome: Weapon: Gurner\n5 down Q\n9 up Q\n"
                               "after message Rome: Weapon: Shark gun\n1 down Mouse1\n40 up Mouse1\n"
                               "45 down Q\n49 up Q\n"
                               "after message Rome: Weapon: Machine gun\n5 down Q\n9 up Q\n"
                               "after message Rome: Weapon: Gurner\n11 down Mouse1\n92 up Mouse1\n"
                               "after save 1 ok\n20 down Escape\n25 up Escape\nafter load 1 ok\n20 down "
                               "Escape\n25 up Escape\n";
        std::string dumps;
        for (long k = 0; k < kPlayed; ++k)
            dumps += std::to_string(kPlaySaved + k) + "," + std::to_string(kPlayLoaded + k) + ",";
        dumps.pop_back();
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                    {"GAME_QUIT_AFTER_FRAMES=" + std::to_string(kPlayLoaded + kPlayed),
                     "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_DEBUG_SAVE=" + std::to_string(kSave) + ":1:pause",
                     "GAME_DEBUG_LOAD=" + std::to_string(kLoad) + ":1", "GAME_DEBUG_DUMP=" + dumps,
                     "GAME_INPUT_SCRIPT=" + keys},
                    "", kGameRunLimit);
    }

  protected:
    // The lines near the first one that is text, for failure messages.
    static std::string Near(const std::string& text) { return Channel().Near(Channel().Find(LineIs(text))); }
    // The world at the moment of saving.
    static std::map<std::string, Dumped> Saved() { return DumpNear(Text(), "save 1 ok\n", true); }
    // The shots in flight at the save: the objects with a shooter.
    static std::vector<std::string> Shots() {
        std::vector<std::string> shots;
        for (const auto& [id, d] : Saved())
            if (!d.by.empty()) shots.push_back(id);
        return shots;
    }
    // The dump of the k-th frame of play after the save or the load.
    static std::map<std::string, Dumped> PlayDump(bool afterLoad, long k) {
        return DumpNear(
            Text(), "dump at " + std::to_string((afterLoad ? kPlayLoaded : kPlaySaved) + k) + "\n", false);
    }
};

// The moment of saving: what flies, who fired it, and soldiers still in the
// fight (alive, out of their idle state).
TEST_F(MidFightSaveRunTest, TheSaveIsMadeWithShotsInFlightAndSoldiersFighting) {
    const std::map<std::string, Dumped> saved = Saved();
    int fighting = 0;
    for (const auto& [id, d] : saved) {
        if (!d.by.empty()) EXPECT_NE(d.by, "-") << id;
        if (d.state > 0 && d.state < 400 && d.health > 0.0f) ++fighting;
    }
    for (const char* name :
         {"grunt_arrow", "proj_gurner_rocket", "proj_sharkgun_projectile", "landshark_fin", "fx_trail"})
        EXPECT_GT(CountOf(saved, name), 0) << name << " is not in flight at the save:\n" << Near("save 1 ok");
    EXPECT_GE(fighting, 1) << Near("save 1 ok");
}

// When the load has finished every object, placed or made while the game
// ran, is where it was saved, as fast, as healthy, in the same state, each
// shot with its shooter and its target. The alarm's siren starts anew (its
// sound is not saved): its effect object is made again by the first step of
// the effects, where the saved one was.
TEST_F(MidFightSaveRunTest, WhenTheLoadHasFinishedEveryObjectIsWhereItWasSaved) {
    const std::map<std::string, Dumped> saved = Saved();
    const std::map<std::string, Dumped> loaded = DumpNear(Text(), "load 1 ok\n", false);
    const std::map<std::string, Dumped> firstLoaded = PlayDump(true, 1);
    ASSERT_GT(saved.size(), 20u) << Near("save 1 ok");
    std::map<std::string, Dumped> expected = saved;
    for (auto it = expected.begin(); it != expected.end();) {
        if (loaded.count(it->first) == 0 && it->second.name == "fx_sparks") {
            bool again = false;
            for (const auto& [id, d] : firstLoaded)
                again = again || (id.rfind("fx_sparks+", 0) == 0 &&
                                  std::hypot(d.at[0] - it->second.at[0], d.at[1] - it->second.at[1]) < 0.01f);
            EXPECT_TRUE(again) << it->first;
            it = expected.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_LE(saved.size() - expected.size(), 1u);
    ExpectSameWorld(expected, loaded, 0.01f, "the load's end");
}

// Once the pause menu is left, the shots that were in flight and the player
// go on frame by frame as they did after the save.
TEST_F(MidFightSaveRunTest, AfterThePauseMenuTheShotsAndThePlayerGoOnAsAfterTheSave) {
    const std::vector<std::string> shots = Shots();
    ASSERT_FALSE(shots.empty()) << Near("save 1 ok");
    for (long k = 0; k < kPlayed; ++k) {
        const std::map<std::string, Dumped> a = PlayDump(false, k), b = PlayDump(true, k);
        ASSERT_FALSE(a.empty() || b.empty()) << k;
        std::map<std::string, Dumped> followedA, followedB;
        for (const std::string& id : shots) {
            if (a.count(id) != 0) followedA[id] = a.at(id);
            if (b.count(id) != 0) followedB[id] = b.at(id);
        }
        for (const auto& [id, d] : a)
            if (d.name == "trotter") followedA[id] = d;
        for (const auto& [id, d] : b)
            if (d.name == "trotter") followedB[id] = d;
        ExpectSameWorld(followedA, followedB, 0.01f, "frame " + std::to_string(k) + " of play");
    }
}

// Each shot that ends within the frames set side by side ends where and on
// what it ended after the save; the arrow and a rocket do.
TEST_F(MidFightSaveRunTest, EachShotEndsWhereAndOnWhatItEndedAfterTheSave) {
    const std::map<std::string, Dumped> saved = Saved();
    std::map<std::string, long> lastSeen;
    for (long k = 0; k < kPlayed; ++k) {
        const std::map<std::string, Dumped> a = PlayDump(false, k);
        for (const auto& [id, d] : saved)
            if (!d.by.empty() && a.count(id) != 0) lastSeen[id] = k;
    }
    int ended = 0;
    for (const auto& [id, k] : lastSeen) {
        if (k + 1 >= kPlayed) continue;
        SCOPED_TRACE(id);
        // Where it ended and what it met ("-": the ground or nothing).
        float a[3] = {}, b[3] = {};
        char hitA[64] = {}, hitB[64] = {};
        const std::string& name = saved.at(id).name;
        const std::string afterSave = EndAfter(Text(), kPlaySaved + k, name);
        const std::string afterLoad = EndAfter(Text(), kPlayLoaded + k, name);
        const size_t skip = std::string("projectile end ").size() + name.size();
        ASSERT_EQ(std::sscanf(afterSave.c_str() + std::min(skip, afterSave.size()), " at %f %f %f hit %63s",
                              &a[0], &a[1], &a[2], hitA),
                  4)
            << afterSave;
        ASSERT_EQ(std::sscanf(afterLoad.c_str() + std::min(skip, afterLoad.size()), " at %f %f %f hit %63s",
                              &b[0], &b[1], &b[2], hitB),
                  4)
            << afterLoad;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 0.011f) << afterSave << " / " << afterLoad;
        EXPECT_STREQ(hitA, hitB);
        ++ended;
    }
    EXPECT_GE(ended, 2) << Channel().LastOf("projectile end ");
}

// Saved by one run of the program, loaded from the front end by the next,
// which plays on from the pause menu: what rests in the first run (the cups,
// the props, the standing player) rests where it was saved a few seconds
// after the load too. Both runs are played once for the suite: the first
// is kept beside the suite's run, the second.
class NextRunSaveLoadRunTest : public SharedRunTest<NextRunSaveLoadRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        s_first = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                          {"GAME_QUIT_AFTER_FRAMES=250", "GAME_DEBUG_FIXED_STEP_MS=20",
                           "GAME_DEBUG_SAVE=150:1", "GAME_DEBUG_DUMP=100,240"});
        if (s_first.exitCode != 0) {
            run.error = "the first run failed: " + s_first.errors;
            return;
        }
        s_firstChannel = ChannelReader(s_first.channel);
        // Escape closes the pause menu the load opens.
        std::ofstream(run.folder.Path() + "/keys.txt")
            << "after menu PauseMenu\n60 down Escape\n65 up Escape\n";
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_shell"},
                    {"GAME_QUIT_AFTER_FRAMES=200", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_DEBUG_LOAD=20:1",
                     "GAME_DEBUG_DUMP=190", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"});
    }
    static void TearDownTestSuite() {
        s_first = GameRun();
        s_firstChannel = ChannelReader();
        SharedRunTest::TearDownTestSuite();
    }

  protected:
    // Both runs ended well: the first saved, the second started at the front end and loaded.
    void SetUp() override {
        SharedRunTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(First().Has(LineIs("save 1 ok")));
        ASSERT_TRUE(Channel().Has(LineIs("level lev_shell")));
        ASSERT_TRUE(Channel().Has(LineIs("load 1 ok")));
    }
    static const ChannelReader& First() { return s_firstChannel; }
    // The world of the first run at the moment of saving.
    static std::map<std::string, Dumped> Saved() { return DumpNear(s_first.channel, "save 1 ok\n", true); }

    static inline GameRun s_first;
    static inline ChannelReader s_firstChannel;
};

// As read back by the next run, before the settling step, the world is the saved one.
TEST_F(NextRunSaveLoadRunTest, ReadBackByTheNextRunTheWorldIsTheSavedOne) {
    const std::map<std::string, Dumped> saved = Saved();
    const std::map<std::string, Dumped> loaded = DumpNear(Game().channel, "restored\n", false);
    ASSERT_FALSE(saved.empty()) << First().Near(First().Find(LineIs("save 1 ok")));
    ExpectSameWorld(saved, loaded, 0.01f, "read back by the next run");
}

// The weapons and ammunition the mission gave the player come back with it.
TEST_F(NextRunSaveLoadRunTest, TheWeaponsAndAmmunitionComeBackWithThePlayer) {
    const std::string bag = LineNear(s_first.channel, "save 1 ok\n", true, "bag");
    EXPECT_NE(bag.find(" ammo "), std::string::npos) << bag << "\n" << First().LastOf("dump bag ");
    EXPECT_EQ(LineNear(Game().channel, "restored\n", false, "bag"), bag);
}

// Played on after the load: resting objects have not moved from their saved places.
TEST_F(NextRunSaveLoadRunTest, PlayedOnRestingObjectsStayWhereTheyWereSaved) {
    const ChannelReader& two = Channel();
    ASSERT_TRUE(two.Has(LineIs("menu -"), two.Find(LineIs("menu PauseMenu"))));
    const std::map<std::string, Dumped> saved = Saved();
    const std::map<std::string, Dumped> early = DumpNear(s_first.channel, "dump at 100\n", false);
    const std::map<std::string, Dumped> late = DumpNear(s_first.channel, "dump at 240\n", false);
    const std::map<std::string, Dumped> after = DumpNear(Game().channel, "dump at 190\n", false);
    ASSERT_FALSE(after.empty()) << two.LastOf("dump at ");
    int resting = 0, cups = 0;
    for (const auto& [instance, s] : saved) {
        // The objects the level placed (what the game made may be taken up
        // and carried by characters that go their own ways after a load).
        if (instance.find_first_not_of("0123456789") != std::string::npos) continue;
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
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("load 1 failed: no readable saved game in the slot")));
    EXPECT_EQ(c.Count(LineIs("level lev_1_m1")), 1u) << c.LastOf(LineIs("level lev_1_m1"));
}
// Through the menus, with the keys: a new game chooses slot 1 on the save
// page, the mission's start saves into it and shows the pause menu, the
// player saves there again from it, leaves for the front end and loads slot
// 1 from the load page, whose slot shows the save's thumbnail and details;
// the restored world is the saved one. Each step waits for the page or
// level before it. Played once for the suite.
class PauseMenuSaveLoadRunTest : public SharedRunTest<PauseMenuSaveLoadRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys)
            << kNewGameKeys
            << "after level lev_1_m1\n"
               "after save Slot 1 ok\n"
               "after menu PauseMenu\n60 down Down\n65 up Down\n90 down Return\n95 up Return\n"
               "after save Slot 1 ok\n"
               "after menu PauseMenu\n60 down Down\n65 up Down\n90 down Return\n95 up Return\n"
               "after menu YesNo\n60 down Return\n65 up Return\n"
               "after level lev_shell\n"
               "after menu MainMenu\n60 down Down\n65 up Down\n90 down Return\n95 up Return\n"
               "after menu LoadGame\n60 screenshot load_page.tga\n90 down Return\n95 up Return\n";
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                           {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + keys}, "load Slot 1 ok\n",
                           kGameRunLimit);
    }

  protected:
    static const std::string& Text() { return Game().channel; }
    // The channel from the first pause menu on: the slot holds the pause
    // menu's save, the second one.
    static std::string FromPause() {
        return Text().substr(std::min(Text().find("menu PauseMenu\n"), Text().size()));
    }
};

// The pages, the level, both saves and the load come in the order of the keys.
TEST_F(PauseMenuSaveLoadRunTest, TheKeysLeadThroughBothSavesToTheLoad) {
    const ChannelReader& c = Channel();
    size_t at = 0;
    for (const char* line :
         {"menu SaveGame", "menu Difficulty", "level lev_1_m1", "menu QuickSave", "save Slot 1 ok",
          "menu PauseMenu", "menu QuickSave", "save Slot 1 ok", "menu PauseMenu", "menu YesNo",
          "level lev_shell", "menu LoadGame", "screenshot load_page.tga", "load Slot 1 ok"}) {
        ASSERT_TRUE(c.Has(LineIs(line), at));
        at = c.Find(LineIs(line), at);
    }
}

// The world of the moment of saving comes back, with the weapon bag and the
// running effects and their particles.
TEST_F(PauseMenuSaveLoadRunTest, TheLoadedWorldIsThePauseMenusSave) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("menu PauseMenu")));
    ASSERT_TRUE(c.Has(LineIs("restored")));
    const std::string fromPause = FromPause();
    const std::map<std::string, Dumped> saved = DumpNear(fromPause, "save Slot 1 ok\n", true);
    const std::map<std::string, Dumped> loaded = DumpNear(Text(), "restored\n", false);
    ASSERT_GT(saved.size(), 20u) << c.LastOf(LineIs("save Slot 1 ok"));
    ExpectSameWorld(saved, loaded, 0.01f, "loaded from the load page");
    EXPECT_EQ(LineNear(Text(), "restored\n", false, "bag"),
              LineNear(fromPause, "save Slot 1 ok\n", true, "bag"));
    const DumpedEffects savedFx = EffectsNear(fromPause, "save Slot 1 ok\n", true);
    const DumpedEffects loadedFx = EffectsNear(Text(), "restored\n", false);
    ASSERT_TRUE(savedFx.found && loadedFx.found) << c.LastOf("dump fx running ");
    EXPECT_EQ(savedFx.running, loadedFx.running);
    EXPECT_EQ(savedFx.particles, loadedFx.particles);
}

// The save made on entering the mission holds the weapons and ammunition
// the mission gave (the player has not fired since): the same bag as the
// pause menu's save.
TEST_F(PauseMenuSaveLoadRunTest, TheMissionsEntrySaveHoldsTheWeaponsItGave) {
    ASSERT_TRUE(Channel().Has(LineIs("menu PauseMenu")));
    const std::string entryBag = LineNear(Text(), "save Slot 1 ok\n", true, "bag");
    EXPECT_NE(entryBag.find(" ammo "), std::string::npos) << entryBag << "\n"
                                                          << Channel().LastOf("dump bag ");
    EXPECT_EQ(entryBag, LineNear(FromPause(), "save Slot 1 ok\n", true, "bag"));
}

// The load page: slot 1 (upper left) shows the mission's thumbnail in its
// box, within its frame; slot 2 beside it is empty, its box one flat colour.
TEST_F(PauseMenuSaveLoadRunTest, TheLoadPagesSlotShowsTheSavesThumbnailInItsFrame) {
    ASSERT_TRUE(Channel().Has(LineIs("screenshot load_page.tga")));
    const Screenshot shot(Folder() + "/load_page.tga");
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

// The level folders of the data folder, in name order, the front end left out.
std::vector<std::string> PlayableLevels(const std::string& data) {
    std::vector<std::string> levels;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() || name.rfind("lev_", 0) != 0 || name == "lev_shell") continue;
        bool archive = false;
        for (const auto& file : std::filesystem::directory_iterator(entry.path()))
            archive |= file.path().extension() == ".big";
        if (archive) levels.push_back(name);
    }
    std::sort(levels.begin(), levels.end());
    return levels;
}

// The pause menu's quick load and next level: a new game saves on entering
// the mission; the player runs off to the right (clear of the peasants,
// whose rescue would end the mission), pauses, chooses "Quick Load" and "Yes",
// and stands where it began again; then "Next Level" loads the level after
// the mission in name order. Played once for the suite.
class QuickLoadRunTest : public SharedRunTest<QuickLoadRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        auto click = [](int frame) {
            return std::to_string(frame) + " down Mouse1\n" + std::to_string(frame + 2) + " up Mouse1\n";
        };
        std::string script = kNewGameKeys;
        script +=
            "after level lev_1_m1\nafter save Slot 1 ok\nafter menu PauseMenu\n20 down Escape\n22 up "
            "Escape\n";
        script += "after menu -\n60 down D\n130 up D\n140 down Escape\n142 up Escape\n";
        script += "after menu PauseMenu\n8 pointer 0.5 0.1875\n10 screenshot paused.tga\n" + click(14);
        script += "after menu YesNo\n5 pointer 0.5 0.458\n" + click(12);
        // Back in play a moment after the load, then paused again for the next level.
        script += "after load Slot 1 ok\nafter menu PauseMenu\n20 down Escape\n22 up Escape\n";
        script += "after menu -\n30 down Escape\n32 up Escape\n";
        script += "after menu PauseMenu\n8 pointer 0.5 0.104\n" + click(14);
        run.folder.WriteFile("keys.txt", script);
        // The run ends once the level after the mission has loaded.
        const std::vector<std::string> levels = PlayableLevels(run.folder.Path());
        const auto mission = std::find(levels.begin(), levels.end(), "lev_1_m1");
        const std::string next = mission == levels.end()     ? "-"
                                 : mission + 1 != levels.end() ? *(mission + 1)
                                                               : levels.front();
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                    {"GAME_QUIT_AFTER_FRAMES=6000", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt",
                     "GAME_DEBUG_FIXED_STEP_MS=40"},
                    "level " + next + "\n", kGameRunLimit);
    }
};

// The pages and the loads follow the clicks.
TEST_F(QuickLoadRunTest, TheClicksLeadThroughTheQuickLoadToTheNextLevel) {
    const ChannelReader& c = Channel();
    size_t at = 0;
    for (const char* line :
         {"level lev_1_m1", "save Slot 1 ok", "menu PauseMenu", "menu -", "menu PauseMenu",
          "menu command 34 PauseMenu", "menu YesNo", "menu command 29 YesNo", "load Slot 1 ok",
          "menu PauseMenu", "menu -", "menu PauseMenu", "menu command 74 PauseMenu"}) {
        ASSERT_TRUE(c.Has(LineIs(line), at));
        at = c.Find(LineIs(line), at);
    }
}

// Before the load the player had run off from where the mission's entry
// save caught it; after it, it stands there again.
TEST_F(QuickLoadRunTest, TheQuickLoadPutsThePlayerBackWhereItWasSaved) {
    const ChannelReader& c = Channel();
    const size_t saved = c.Find(LineIs("save Slot 1 ok"));
    const size_t asked = c.Find(LineIs("menu command 34 PauseMenu"), saved);
    const size_t loaded = c.Find(LineIs("load Slot 1 ok"), asked);
    ASSERT_NE(loaded, ChannelReader::npos) << c.Near(asked);
    const std::vector<PlaceReport> atSave = c.PlayerReports(0, saved), ran = c.PlayerReports(saved, asked),
                                   after =
                                       c.PlayerReports(loaded, c.Find(LineIs("menu command 74 PauseMenu")));
    ASSERT_FALSE(atSave.empty() || ran.empty() || after.empty()) << c.Near(saved);
    const PlaceReport &start = atSave.back(), &away = ran.back(), &back = after.front();
    EXPECT_GT(std::hypot(away.x - start.x, away.y - start.y), 5.0f) << c.Near(away.line, 3);
    EXPECT_NEAR(back.x, start.x, 0.1f) << c.Near(back.line, 3) << c.Near(start.line, 3);
    EXPECT_NEAR(back.y, start.y, 0.1f) << c.Near(back.line, 3) << c.Near(start.line, 3);
}

// "Next Level" loads the level that follows the mission in name order.
TEST_F(QuickLoadRunTest, NextLevelLoadsTheLevelAfterTheMission) {
    const std::vector<std::string> levels = PlayableLevels(Folder());
    const auto mission = std::find(levels.begin(), levels.end(), "lev_1_m1");
    ASSERT_NE(mission, levels.end());
    const std::string next = mission + 1 != levels.end() ? *(mission + 1) : levels.front();
    const ChannelReader& c = Channel();
    const size_t asked = c.Find(LineIs("menu command 74 PauseMenu"));
    ASSERT_NE(asked, ChannelReader::npos);
    EXPECT_TRUE(c.Has(LineIs("level " + next), asked));
    EXPECT_TRUE(c.HasNo(LineIs("level lev_shell"), asked));
}

// The paused mission's menu shows its six items, "Quick Load" under the
// pointer; the words of each (lit) stand on lines of their own.
TEST_F(QuickLoadRunTest, ThePauseMenuShowsQuickLoadAndNextLevel) {
    const Screenshot shot(Folder() + "/paused.tga");
    ASSERT_FALSE(shot.Empty());
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 360; };
    for (int y : {250, 210, 170, 130, 90, 50})
        EXPECT_GT(CountPixels(Folder() + "/paused.tga", 0.4f, 0.6f, float(y - 8) / 480.0f,
                              float(y + 8) / 480.0f, lit),
                  20)
            << y;
}
#endif

}  // namespace
