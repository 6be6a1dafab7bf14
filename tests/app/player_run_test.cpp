// The player in the real game program: it stands on the sample mission's
// ground, and under scripted keys (forward held, jump tapped, fire held) it
// runs forward once the opening shot has ended, jumps, runs off the edge of
// the ground, dies of the fall and fails the mission five seconds later,
// firing its machine gun all the while; with the special-weapon key it turns
// the world upside down as often as it has topsy-turvies.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct PlayerLine {
    float x, y, z, health;
    unsigned state;
    int row, column;
};

std::vector<PlayerLine> PlayerLines(const std::string& channel) {
    std::vector<PlayerLine> lines;
    for (size_t at = channel.find("player at "); at != std::string::npos;
         at = channel.find("player at ", at + 1)) {
        PlayerLine p{};
        if (std::sscanf(channel.c_str() + at, "player at %f %f %f health %f state 0x%x anim %d %d", &p.x,
                        &p.y, &p.z, &p.health, &p.state, &p.row, &p.column) == 7)
            lines.push_back(p);
    }
    return lines;
}

// Runs the game on the level of the data folder under the key script until
// the debug channel satisfies done (or the time runs out), then ends it
// cleanly; answers everything the channel said.
template <class Done>
std::string RunUntil(const std::string& folder, const char* levelName, const std::string& keys, Done done) {
    TempDir runtime;
    std::ofstream(folder + "/keys.txt") << keys;
    pid_t game =
        StartGameProcess(GAME_EXECUTABLE, {levelName},
                         {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen",
                          "ALSOFT_DRIVERS=null", "GAME_DEBUG_CHANNEL=" + runtime.Path() + "/channel.txt",
                          "GAME_QUIT_AFTER_FRAMES=2000000", "GAME_INPUT_SCRIPT=" + folder + "/keys.txt"},
                         folder);
    EXPECT_GT(game, 0);
    if (game <= 0) return "";
    std::string report;
    const auto limit = std::chrono::steady_clock::now() + kGameRunLimit;
    while (!done(report) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        report = runtime.ReadFile("channel.txt");
    }
    kill(game, SIGTERM);
    EXPECT_EQ(WaitGameExit(game, kGameExitLimit), 0);
    return runtime.ReadFile("channel.txt");
}

// Where the screenshot report put a bone of the player in the shot of the
// file: its x and y on the screen (y up), or false.
bool ShotBone(const std::string& channel, const std::string& shot, const char* bone, float* x, float* y) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return false;
    const size_t next = channel.find("screenshot ", at + 1);
    const std::string key = std::string("shot_bone trotter ");
    for (size_t line = channel.find(key, at); line != std::string::npos && line < next;
         line = channel.find(key, line + 1)) {
        unsigned instance = 0;
        char name[32] = {};
        float depth = 0.0f;
        if (std::sscanf(channel.c_str() + line, "shot_bone trotter %u %31s %f %f %f", &instance, name, x, y,
                        &depth) == 5 &&
            std::strcmp(name, bone) == 0)
            return true;
    }
    return false;
}

// One run of the sample mission under scripted keys, at a fixed 33 ms a
// frame: once the opening shot has ended the player walks backward (S) into
// the hut behind it, which stops it, strafes right (D) clear of the hut,
// walks backward again past its side and stops; then runs forward (W held)
// firing the machine gun for a while and tapping the jump key, and runs on
// off the edge of the ground, dies of the fall as a ragdoll and fails the
// mission five seconds later. Screenshots: two 0.2 s apart while running,
// and the failed page.
TEST(PlayerRunTest, ThePlayerWalksStopsRunsJumpsFallsOffTheGroundAndTheMissionFails) {
    TempDir data;
    std::string error;
    // A mission long enough not to end by itself first.
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    std::string script =
        "200 down 31\n230 up 31\n250 down 32\n280 up 32\n290 down 31\n330 up 31\n450 down 17\n450 down 0x10004\n"
        "500 up 0x10004\n";
    for (int frame = 520; frame < 600; frame += 10)
        script += std::to_string(frame) + " down 57\n" + std::to_string(frame + 5) + " up 57\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=1100", "GAME_DEBUG_FIXED_STEP_MS=33",
                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_SCREENSHOT=run_a.tga,run_b.tga,failed.tga", "GAME_SCREENSHOT_FRAME=510,516,1090"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;

    const std::vector<PlayerLine> lines = PlayerLines(report);
    ASSERT_GE(lines.size(), 3u) << report;
    // It starts on the ground beside the marker, at full health.
    EXPECT_NEAR(lines[0].x, -2.0f, 0.5f);
    EXPECT_NEAR(lines[0].y, 3.0f, 0.5f);
    EXPECT_NEAR(lines[0].z, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(lines[0].health, 100.0f);
    bool stood = false, died = false, backward = false, sideways = false;
    float farthest = 0.0f;
    for (const PlayerLine& p : lines) {
        stood = stood || ((p.state & 0x1000) != 0 && p.z > -0.5f && p.z < 0.5f);
        died = died || p.health <= 0.0f;
        farthest = std::max(farthest, p.y);
        backward = backward || p.row == 10 || p.row == 14;
        sideways = sideways || (p.row >= 11 && p.row <= 16 && p.row != 13 && p.row != 14);
    }
    EXPECT_TRUE(stood) << report;
    // Every row it plays on the way (walks, runs, turns, fire, jumps,
    // landings, hits, the fall) has its animation.
    EXPECT_EQ(report.find("player missing animation "), std::string::npos) << report;
    // Walking backward from the start it meets the hut's front wall (y -1)
    // and stays in front of it, the width of its body off the wall, until it
    // strafes away: the wall stops it.
    const size_t back = report.find("action ControlActionMoveBackward\n");
    const size_t strafes = report.find("action ControlActionMoveRight\n");
    ASSERT_NE(back, std::string::npos) << report;
    ASSERT_NE(strafes, std::string::npos) << report;
    const std::vector<PlayerLine> atTheHut = PlayerLines(report.substr(back, strafes - back));
    ASSERT_FALSE(atTheHut.empty()) << report;
    for (const PlayerLine& p : atTheHut) EXPECT_GT(p.y, -0.2f) << report;
    EXPECT_LT(atTheHut.back().y, 1.0f) << "it walked back to the wall\n" << report;
    // Walking backward and sideways play their rows.
    EXPECT_TRUE(backward) << report;
    EXPECT_TRUE(sideways) << report;
    // Stopped after the second walk backward, the legs may turn once (the
    // turn rows) to where the body faces; a second later and on, every second
    // until it runs again, the player stands in its idle rows with no turn
    // asked for, unless a soldier's arrow has just hit it (lower health than a
    // second before): then it flinches in a hit row (30, 31).
    const size_t last = report.find("action ControlActionMoveBackward\n", strafes);
    const size_t runs = report.find("action ControlActionMoveForward\n");
    ASSERT_NE(last, std::string::npos) << report;
    ASSERT_NE(runs, std::string::npos) << report;
    const std::vector<PlayerLine> stopped = PlayerLines(report.substr(last, runs - last));
    ASSERT_GE(stopped.size(), 4u) << report;
    auto flinches = [&stopped](size_t i) {
        return (stopped[i].row == 30 || stopped[i].row == 31) && stopped[i].health < stopped[i - 1].health;
    };
    EXPECT_TRUE(stopped[1].row <= 5 || stopped[1].row == 28 || stopped[1].row == 29 || flinches(1)) << report;
    for (size_t i = 2; i < stopped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stopped[i].row <= 5 || flinches(i)) << report;
        EXPECT_EQ(stopped[i].state & 0x2000, 0u) << report;
    }
    // Running, the legs are in different places 0.2 s apart: the feet's
    // heights against each other change.
    float lx[2], ly[2], rx[2], ry[2];
    for (int shot = 0; shot < 2; ++shot) {
        const std::string name = shot == 0 ? "run_a.tga" : "run_b.tga";
        ASSERT_TRUE(ShotBone(report, name, "l_ankle", &lx[shot], &ly[shot])) << report;
        ASSERT_TRUE(ShotBone(report, name, "r_ankle", &rx[shot], &ry[shot])) << report;
    }
    EXPECT_GT(std::fabs((ly[1] - ry[1]) - (ly[0] - ry[0])), 4.0f) << report;
    // And the pictures show it: around the feet, the trousers' dark grey
    // covers other pixels in the second picture than in the first, with the
    // hips' move on the screen between the two taken off.
    {
        float hx[2], hy[2];
        for (int shot = 0; shot < 2; ++shot)
            ASSERT_TRUE(
                ShotBone(report, shot == 0 ? "run_a.tga" : "run_b.tga", "center", &hx[shot], &hy[shot]));
        const int dx = int(std::lround(hx[1] - hx[0])), dy = int(std::lround(hy[1] - hy[0]));
        const Screenshot a(data.Path() + "/run_a.tga"), b(data.Path() + "/run_b.tga");
        ASSERT_FALSE(a.Empty() || b.Empty());
        auto trousers = [](uint32_t c) {
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), bl = int(c & 0xFF);
            return r < 80 && g < 80 && bl < 80 && std::abs(r - g) < 16 && std::abs(g - bl) < 16;
        };
        const int x0 = int(std::min({lx[0], rx[0], lx[1], rx[1]})) - 20;
        const int x1 = int(std::max({lx[0], rx[0], lx[1], rx[1]})) + 20;
        const int y0 = int(std::min({ly[0], ry[0], ly[1], ry[1]})) - 10;
        const int y1 = int(std::max({ly[0], ry[0], ly[1], ry[1]})) + 40;
        int changed = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x)
                changed += trousers(a.At(x, y)) != trousers(b.At(x + dx, y + dy)) ? 1 : 0;
        EXPECT_GT(changed, 200) << "legs at " << lx[0] << " " << ly[0] << " / " << lx[1] << " " << ly[1];
    }
    // Turned away from the opening shot, forward is +y; the ground ends at 60.
    EXPECT_GT(farthest, 60.0f) << report;
    // The running jump winds up (its row 17, moving on at the run speed of
    // 10 a second), flies and lands on the ground, with no time hanging
    // over it: about 3 s, 30 units on, from the jump to the landing.
    const size_t jump = report.find("player jump at ");
    ASSERT_NE(jump, std::string::npos) << report;
    const size_t land = report.find("player lands at ", jump);
    ASSERT_NE(land, std::string::npos) << report;
    float jumped[3], landed[3], fall = 0.0f;
    ASSERT_EQ(
        std::sscanf(report.c_str() + jump, "player jump at %f %f %f", &jumped[0], &jumped[1], &jumped[2]), 3);
    ASSERT_EQ(std::sscanf(report.c_str() + land, "player lands at %f %f %f fall %f", &landed[0], &landed[1],
                          &landed[2], &fall),
              4);
    EXPECT_LT(landed[2], 0.3f) << report;
    EXPECT_GT(landed[1] - jumped[1], 20.0f) << report;
    EXPECT_LT(landed[1] - jumped[1], 32.0f) << report;
    EXPECT_LT(fall, -5.0f) << report;
    // Fire held: the machine gun's bullets fly and end.
    EXPECT_NE(report.find("projectile end proj_mgun_bullet at "), std::string::npos) << report;
    EXPECT_TRUE(died) << report;
    // Falling out of control: the falling bits and the fall's loop; off the
    // edge the player keeps its run speed (10 a second) all the way down
    // until the fall kills it. Dead, it is a ragdoll whose bodies start from
    // its pose at rest while its own body stands where it died, so the
    // reports after the death are no longer its flight.
    EXPECT_LT(lines.back().z, -100.0f) << report;
    EXPECT_EQ(lines.back().state & 0x600, 0x200u) << report;
    EXPECT_EQ(lines.back().row, 7) << report;
    int falling = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i - 1].z > -20.0f || lines[i].z > -20.0f || lines[i].health <= 0.0f) continue;
        ++falling;
        EXPECT_NEAR(lines[i].y - lines[i - 1].y, 10.0f, 1.5f) << report;
    }
    EXPECT_GE(falling, 3) << report;
    // Dead: a ragdoll of its nine bodies, watched from where the camera stood.
    const size_t dead = report.find("health 0.0");
    ASSERT_NE(dead, std::string::npos);
    const size_t ragdoll = report.find("player ragdoll bodies 9 at ");
    EXPECT_NE(ragdoll, std::string::npos) << report;
    EXPECT_NE(report.find("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll),
              std::string::npos)
        << report;
    // Then the mission fails and its page says so, in red over the world.
    EXPECT_NE(report.find("end_state 3\n", dead), std::string::npos) << report;
    const size_t page = report.find("menu MissionFailed\n", dead);
    ASSERT_NE(page, std::string::npos) << report;
    EXPECT_NE(report.find("screenshot failed.tga\n", page), std::string::npos) << report;
    const Screenshot failed(data.Path() + "/failed.tga");
    ASSERT_FALSE(failed.Empty());
    auto red = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 170 && g < 100 && b < 80;
    };
    const int w = failed.width, h = failed.height;
    // The title stands above the middle (y counts up from the bottom).
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h / 2, 3 * h / 4, red), w * h / 1000) << report;
    // Below it, on the page's dark panel, the mission's line just under the
    // middle and the quit button lower down are written in light grey
    // letters; between and above them no such pixel: the words, not the
    // world behind, are what is light there.
    auto letter = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 150 && g > 150 && b > 150 && std::abs(r - b) < 30 && std::abs(r - g) < 30;
    };
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h * 49 / 100, h * 55 / 100, letter), 30) << "the mission's line";
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h * 34 / 100, h * 40 / 100, letter), 30) << "the quit button";
    EXPECT_EQ(failed.Count(w / 4, 3 * w / 4, h * 42 / 100, h * 47 / 100, letter), 0);
    // Every sound the player asked for on the way (breath, jump, landing,
    // pickups, death) is in the sample's data; what the teammates and
    // soldiers say as the fight goes is not this test's matter.
    const std::string missing = "audio_warning Audio : ";
    for (size_t at = report.find(missing); at != std::string::npos; at = report.find(missing, at + 1)) {
        const std::string name =
            report.substr(at + missing.size(), report.find(' ', at + missing.size()) - at - missing.size());
        for (const char* prefix : {"fol_", "rom5", "ROM5", "wpn_", "veh_", "ui_pickup"})
            EXPECT_NE(name.rfind(prefix, 0), 0u) << name;
    }
}

// The sample mission's player carries two topsy-turvies: the second mouse
// button, pressed over and over, turns the world upside down twice (going
// in, the world turning, hanging while the camera watches from "Camera03",
// turning back) and then no more. Its teammates hang through each and then
// follow it again.
TEST(PlayerRunTest, ThePlayerUsesItsTwoTopsyTurviesAndNoMore) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    std::string script;
    for (int frame = 2; frame < 40000; frame += 10)
        script += std::to_string(frame) + " down 0x10005\n" + std::to_string(frame + 5) + " up 0x10005\n";
    // Two sequences, and a few seconds more in which a third would start.
    auto done = [](const std::string& channel) {
        const size_t first = channel.find("player special 8\n");
        const size_t second =
            first != std::string::npos ? channel.find("player special 8\n", first + 1) : first;
        if (second == std::string::npos) return false;
        const size_t ended = channel.find("player moves 0x0\n", second);
        return ended != std::string::npos && PlayerLines(channel.substr(ended)).size() >= 4;
    };
    const std::string report = RunUntil(data.Path(), "lev_1_m1", script, done);
    ASSERT_TRUE(done(report)) << report;
    EXPECT_EQ(CountOccurrences(report, "player special 8\n"), 2u) << report;
    // Each sequence runs its four phases in order and gives the controls back.
    size_t at = 0;
    for (int sequence = 0; sequence < 2; ++sequence) {
        SCOPED_TRACE(sequence);
        for (const char* phase : {"player special 8\n", "player moves 0x800000\n", "player moves 0x1000000\n",
                                  "player moves 0x2000000\n", "camera target trotter bone Camera03",
                                  "player moves 0x4000000\n", "player moves 0x0\n"}) {
            at = report.find(phase, at);
            ASSERT_NE(at, std::string::npos) << phase << "\n" << report;
        }
    }
    // The camera follows the player from behind again.
    EXPECT_EQ(report.compare(report.rfind("camera target "), 54,
                             "camera target trotter bone Camera_start end Camera_end"),
              0)
        << report;
    // Hanging upside down: the hanging row of the animation table.
    bool hung = false;
    for (const PlayerLine& p : PlayerLines(report))
        hung = hung || ((p.state & 0x2000000) != 0 && p.row == 34);
    EXPECT_TRUE(hung) << report;
    EXPECT_EQ(report.find("audio_warning"), std::string::npos) << report;
    // The topsy-turvy's rows (going in, the world turning both ways, hanging) have their animations.
    EXPECT_EQ(report.find("player missing animation "), std::string::npos) << report;

    // The two teammates hang from the topsy-turvy (235), whole, through
    // their hit reaction (5, standing up 10) and then follow the player
    // again (1), back on guard (121) as they started; the second
    // topsy-turvy hangs them again.
    const size_t first = report.find("player special 8\n");
    std::vector<std::string> hanging;
    for (size_t at = report.find(" state 235\n", first); at != std::string::npos;
         at = report.find(" state 235\n", at + 1)) {
        const size_t line = report.rfind('\n', at) + 1;
        char number[16];
        if (std::sscanf(report.c_str() + line, "ai %15s state 235", number) == 1 &&
            std::find(hanging.begin(), hanging.end(), number) == hanging.end())
            hanging.push_back(number);
    }
    ASSERT_EQ(hanging.size(), 2u) << report;
    const size_t second = report.find("player special 8\n", first + 1);
    for (const std::string& mate : hanging) {
        SCOPED_TRACE("teammate " + mate);
        const size_t hangs = report.find("\nai " + mate + " state 235\n", first);
        const size_t back = report.find("\nai " + mate + " state 121\n", hangs);
        ASSERT_NE(back, std::string::npos) << report;
        EXPECT_NE(report.find("\nai " + mate + " state 235\n", back), std::string::npos) << "hung again";
        EXPECT_GT(report.find("\nai " + mate + " state 235\n", back), second) << report;
        // Whole while it hangs.
        for (size_t at = report.find("\nai " + mate + " at ", hangs); at != std::string::npos && at < back;
             at = report.find("\nai " + mate + " at ", at + 1)) {
            float health = 0.0f;
            int state = 0;
            ASSERT_EQ(std::sscanf(report.c_str() + at + 1, "ai %*s at %*f %*f %*f health %f state %d",
                                  &health, &state),
                      2);
            EXPECT_EQ(state, 235);
            EXPECT_FLOAT_EQ(health, 100.0f);
        }
    }
    for (const char* mate : {"molmer", "q111"}) {
        SCOPED_TRACE(mate);
        const std::string prefix = std::string("\nteammate ") + mate + " state ";
        const size_t hit = report.find(prefix + "5\n", first);
        const size_t up = report.find(prefix + "10\n", hit);
        const size_t follows = report.find(prefix + "1\n", up);
        ASSERT_NE(follows, std::string::npos) << report;
        EXPECT_LT(hit, up);
    }
}

// A level of the player alone at the origin on a flat grassy ground of
// nx by ny cells of the size, from (x0, y0).
SampleLevel PlayerOnGrass(const char* name, int32_t nx, int32_t ny, float x0, float y0, float cellSize) {
    SampleLevel level;
    level.name = name;
    level.textures = {{"grass", 0xFF408030u}};
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    FlatLandscape ground;
    ground.nx = nx;
    ground.ny = ny;
    ground.x0 = x0;
    ground.y0 = y0;
    ground.cellSize = cellSize;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    return level;
}

// A level whose mission gives the player a jet pack, on a flat ground: the
// jump key held launches it on the pack's thrust, let go it rises on, and
// falling it opens the wings and glides down to land.
TEST(PlayerRunTest, WithAJetPackThePlayerLaunchesGlidesAndLands) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // Long enough ahead (-y) for the glide: 30 units a second for ten seconds and more.
    SampleLevel level = PlayerOnGrass("lev_jetpack", 4, 16, -100.0f, -700.0f, 50.0f);
    level.tables.push_back(
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Bool("player_has_jetpack", true)}});
    level.templates.push_back({"mission_1", {}, {}, "mission_props"});
    level.templates.push_back({"turbo", {}, {}, ""});
    level.instances.push_back(PlaceInstance("mission_1", 0.0f, 0.0f, 0.0f));
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    auto landed = [](const std::string& channel) {
        const size_t glide = channel.find("player moves 0x6\n");
        return glide != std::string::npos && channel.find("player moves 0x0\n", glide) != std::string::npos;
    };
    const std::string report = RunUntil(data.Path(), "lev_jetpack", "10 down 57\n40 up 57\n", landed);
    // Launched on the thrust (turbo), then gliding (turbo and wings), then on the ground.
    size_t at = 0;
    for (const char* step :
         {"player jump at ", "player moves 0x2\n", "player moves 0x6\n", "player moves 0x0\n"}) {
        at = report.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << report;
    }
    // High in the air on the way, and never falling out of control while gliding.
    float highest = 0.0f;
    for (const PlayerLine& p : PlayerLines(report)) {
        highest = std::max(highest, p.z);
        if ((p.state & 0x4) != 0) {
            EXPECT_EQ(p.state & 0x200, 0u) << report;
        }
    }
    EXPECT_GT(highest, 10.0f) << report;
    EXPECT_EQ(report.find("audio_warning"), std::string::npos) << report;
    // The jet pack's rows (flying each way, landing) have their animations.
    EXPECT_EQ(report.find("player missing animation "), std::string::npos) << report;
}

// The "sounds_started <n>" count the channel gave last before at.
unsigned SoundsStartedBefore(const std::string& channel, size_t at) {
    const size_t line = channel.rfind("sounds_started ", at);
    unsigned count = 0;
    if (line != std::string::npos) std::sscanf(channel.c_str() + line, "sounds_started %u", &count);
    return count;
}

// A level of the player alone on a flat ground, without an opening shot,
// left standing for 34 s of game time (0.1 s a frame): the camera follows
// the player from behind at once, and the player's red coat (its torso and
// arms) stands in the middle of the picture; it rests on the ground's
// collision skin (0.1 above the drawn ground, where every body rests), stands
// in its idle rows, and after five seconds varies them with the other idles;
// after half a minute of standing it speaks an ambient line.
TEST(PlayerRunTest, ThePlayerAloneStandsFromBehindIdlesAndSpeaks) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const SampleLevel level = PlayerOnGrass("lev_player", 4, 4, -20.0f, -20.0f, 10.0f);
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_player"},
                                {"GAME_QUIT_AFTER_FRAMES=340", "GAME_DEBUG_FIXED_STEP_MS=100",
                                 "GAME_SCREENSHOT=player.tga", "GAME_SCREENSHOT_FRAME=30"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& channel = run.channel;
    EXPECT_NE(channel.find("camera target trotter bone Camera_start end Camera_end"), std::string::npos)
        << channel;
    const Screenshot shot(data.Path() + "/player.tga");
    ASSERT_FALSE(shot.Empty());
    // Red coat pixels in the middle third of the picture, and none at its sides.
    auto red = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 150 && g < 80 && b < 80;
    };
    const int w = shot.width, h = shot.height;
    const int middle = shot.Count(w / 3 + 1, 2 * w / 3, 0, h, red);
    const int sides = shot.Count(0, w, 0, h, red) - middle;
    EXPECT_GT(middle, w * h / 200);
    EXPECT_EQ(sides, 0);
    // Once a second: standing on the ground, in the idle rows, never asked to turn.
    const std::vector<PlayerLine> lines = PlayerLines(channel);
    ASSERT_GE(lines.size(), 30u) << channel;
    bool varied = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(lines[i].z, 0.1f, 0.02f) << channel;
        EXPECT_EQ(lines[i].state, 0x1000u) << channel;
        EXPECT_LE(lines[i].row, 5) << channel;
        varied = varied || lines[i].row >= 1;
        if (i < 5) EXPECT_EQ(lines[i].row, 0) << channel;
    }
    EXPECT_TRUE(varied) << channel;
    // Nothing else in the level makes a sound: past half a minute the count
    // of sounds started grows by the player's ambient line.
    // A quiet stretch from the third second to the 29th, then the line.
    std::vector<size_t> at;
    for (size_t next = channel.find("player at "); next != std::string::npos;
         next = channel.find("player at ", next + 1))
        at.push_back(next);
    ASSERT_GE(at.size(), 30u);
    EXPECT_EQ(SoundsStartedBefore(channel, at[29]), SoundsStartedBefore(channel, at[3])) << channel;
    EXPECT_GT(SoundsStartedBefore(channel, channel.size()), SoundsStartedBefore(channel, at[29])) << channel;
    EXPECT_EQ(channel.find("audio_warning"), std::string::npos) << channel;
}

// A level of the player facing a bow soldier 20 away whose arrows strike
// for 60: the second arrow kills the player, who falls as a ragdoll of its
// nine bodies (the camera watching from where it stood) near where it stood.
TEST(PlayerRunTest, ASoldiersArrowsKillThePlayerWhoFallsAsARagdoll) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    SampleLevel level = PlayerOnGrass("lev_arrows", 6, 6, -30.0f, -30.0f, 10.0f);
    level.tables.push_back({"mission_props", {PropValue::String("behavior", "mission")}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    // The arrows fly as far as the machine gun's bullets.
    level.tables.push_back(
        {"globals_props",
         {PropValue::String("behavior", "global_settings"), PropValue::Float("machinegun_range", 60.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    AddSampleSoldiers(&level, true);
    for (PropertyTableSpec& table : level.tables)
        if (table.name == "arrow_props")
            for (PropValue& value : table.values)
                if (value.key == "damage") value = PropValue::Float("damage", 60.0f);
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, -20.0f, 0.0f));
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_arrows"},
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_DEBUG_FIXED_STEP_MS=33"}, "ragdoll trotter rest_z");
    const std::string& channel = run.channel;
    // The first arrow leaves 40, the second kills, taking the 40 left (later
    // ones may still strike the body).
    const std::string hit = "projectile hit grunt_arrow on trotter damage ";
    size_t killed = std::string::npos;
    int hitsBefore = 0;
    for (size_t at = channel.find(hit); at != std::string::npos && killed == std::string::npos;
         at = channel.find(hit, at + 1)) {
        float damage = 0.0f, left = 100.0f;
        ASSERT_EQ(std::sscanf(channel.c_str() + at + hit.size(), "%f health %f", &damage, &left), 2);
        EXPECT_FLOAT_EQ(damage, hitsBefore == 0 ? 60.0f : 40.0f) << channel.substr(at, 80);
        if (left <= 0.0f)
            killed = at;
        else
            ++hitsBefore;
    }
    ASSERT_NE(killed, std::string::npos) << channel;
    EXPECT_EQ(hitsBefore, 1) << channel;
    const size_t ragdoll = channel.find("player ragdoll bodies 9 at ", killed);
    ASSERT_NE(ragdoll, std::string::npos) << channel;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    ASSERT_EQ(std::sscanf(channel.c_str() + ragdoll, "player ragdoll bodies 9 at %f %f %f", &x, &y, &z), 3);
    EXPECT_LT(std::hypot(x, y), 3.0f) << channel;
    EXPECT_NE(channel.find("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll),
              std::string::npos)
        << channel;
    // Its bodies come to rest on the ground within a few seconds.
    EXPECT_NE(channel.find("ragdoll trotter rest_z ", ragdoll), std::string::npos) << channel;
}
#endif

}  // namespace
