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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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
// The player's once-a-second reports: where it is, its health, its state
// bits and its animation's row and column.
using PlayerLine = PlaceReport;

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

// One run of the sample mission under scripted keys, at a fixed 33 ms a
// frame: once the opening shot has ended the player walks backward (S) into
// the hut behind it, which stops it, strafes right (D) clear of the hut,
// walks backward again past its side and stops; then runs forward (W held)
// firing the machine gun for a while and tapping the jump key, and runs on
// off the edge of the ground, dies of the fall as a ragdoll and fails the
// mission five seconds later. Screenshots: two 0.2 s apart while running,
// and the failed page. Played once for the suite.
class PlayerMissionRunTest : public SharedRunTest<PlayerMissionRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        // A mission long enough not to end by itself first.
        if (!run.WriteSampleData(120.0f)) return;
        std::string script =
            "200 down S\n230 up S\n250 down D\n280 up D\n290 down S\n330 up S\n450 down W\n450 down Mouse1\n"
            "500 up Mouse1\n";
        for (int frame = 520; frame < 600; frame += 10)
            script += std::to_string(frame) + " down Space\n" + std::to_string(frame + 5) + " up Space\n";
        std::ofstream(data + "/keys.txt") << script;
        run.game =
            RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                    {"GAME_QUIT_AFTER_FRAMES=1100", "GAME_DEBUG_FIXED_STEP_MS=33",
                     "GAME_INPUT_SCRIPT=" + data + "/keys.txt",
                     "GAME_SCREENSHOT=run_a.tga,run_b.tga,failed.tga", "GAME_SCREENSHOT_FRAME=510,516,1090"});
    }

  protected:
    void SetUp() override {
        SharedRunTest::SetUp();
        if (HasFatalFailure()) return;
        lines = Channel().PlayerReports();
        ASSERT_GE(lines.size(), 3u) << Channel().LastOf("player ");
    }
    std::vector<PlayerLine> lines;
};

// It starts on the ground beside the marker, at full health, and stands on
// the ground on the way.
TEST_F(PlayerMissionRunTest, ThePlayerStartsBesideTheMarkerAtFullHealth) {
    EXPECT_NEAR(lines[0].x, -2.0f, 0.5f);
    EXPECT_NEAR(lines[0].y, 3.0f, 0.5f);
    EXPECT_NEAR(lines[0].z, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(lines[0].health, 100.0f);
    bool stood = false;
    for (const PlayerLine& p : lines) stood = stood || ((p.state & 0x1000) != 0 && p.z > -0.5f && p.z < 0.5f);
    EXPECT_TRUE(stood) << Channel().LastOf("player at ", 40);
}

// Walking backward and sideways play their rows.
TEST_F(PlayerMissionRunTest, WalkingBackwardAndSidewaysPlayTheirRows) {
    bool backward = false, sideways = false;
    for (const PlayerLine& p : lines) {
        backward = backward || p.row == 10 || p.row == 14;
        sideways = sideways || (p.row >= 11 && p.row <= 16 && p.row != 13 && p.row != 14);
    }
    EXPECT_TRUE(backward) << Channel().LastOf("player at ", 40);
    EXPECT_TRUE(sideways) << Channel().LastOf("player at ", 40);
}

// Every row it plays on the way (walks, runs, turns, fire, jumps, landings,
// hits, the fall) has its animation.
TEST_F(PlayerMissionRunTest, EveryRowItPlaysHasItsAnimation) {
    EXPECT_TRUE(Channel().HasNo("player missing animation "));
}

// Walking backward from the start it meets the hut's front wall (y -1) and
// stays in front of it, the width of its body off the wall, until it
// strafes away: the wall stops it.
TEST_F(PlayerMissionRunTest, WalkingBackItMeetsTheHutsWallAndStops) {
    const ChannelReader& c = Channel();
    const size_t back = c.Find(LineIs("action ControlActionMoveBackward"));
    const size_t strafes = c.Find(LineIs("action ControlActionMoveRight"));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveBackward")));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveRight")));
    const std::vector<PlayerLine> atTheHut = c.PlayerReports(back, strafes);
    ASSERT_FALSE(atTheHut.empty()) << c.Near(back);
    for (const PlayerLine& p : atTheHut) EXPECT_GT(p.y, -0.2f) << c.Line(p.line);
    EXPECT_LT(atTheHut.back().y, 1.0f) << "it walked back to the wall\n" << c.Line(atTheHut.back().line);
}

// Stopped after the second walk backward, the legs may turn once (the turn
// rows) to where the body faces; a second later and on, every second until
// it runs again, the player stands in its idle rows with no turn asked for,
// unless a soldier's arrow has just hit it (lower health than a second
// before): then it flinches in a hit row (30, 31).
TEST_F(PlayerMissionRunTest, StoppedThePlayerStandsInItsIdleRows) {
    const ChannelReader& c = Channel();
    const size_t strafe = c.Find(LineIs("action ControlActionMoveRight"));
    const size_t last = c.Find(LineIs("action ControlActionMoveBackward"), strafe);
    const size_t runs = c.Find(LineIs("action ControlActionMoveForward"));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveRight")));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveBackward"), strafe));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveForward")));
    const std::vector<PlayerLine> stopped = c.PlayerReports(last, runs);
    ASSERT_GE(stopped.size(), 4u) << c.Near(last);
    auto flinches = [&stopped](size_t i) {
        return (stopped[i].row == 30 || stopped[i].row == 31) && stopped[i].health < stopped[i - 1].health;
    };
    EXPECT_TRUE(stopped[1].row <= 5 || stopped[1].row == 28 || stopped[1].row == 29 || flinches(1))
        << c.Line(stopped[1].line);
    for (size_t i = 2; i < stopped.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stopped[i].row <= 5 || flinches(i)) << c.Near(stopped[i].line, 3);
        EXPECT_EQ(stopped[i].state & 0x2000, 0) << c.Line(stopped[i].line);
    }
}

// Running, the legs are in different places 0.2 s apart: the feet's heights
// against each other change. And the pictures show it: around the feet, the
// trousers' dark grey covers other pixels in the second picture than in the
// first, with the hips' move on the screen between the two taken off.
TEST_F(PlayerMissionRunTest, RunningTheLegsMove) {
    const ChannelReader& c = Channel();
    float lx[2], ly[2], rx[2], ry[2], hx[2], hy[2];
    for (int shot = 0; shot < 2; ++shot) {
        const std::string name = shot == 0 ? "run_a.tga" : "run_b.tga";
        ShotPoint left, right, center;
        ASSERT_TRUE(c.ShotBone(name, "trotter", "l_ankle", &left)) << c.LastOf("shot_bone trotter ");
        ASSERT_TRUE(c.ShotBone(name, "trotter", "r_ankle", &right)) << c.LastOf("shot_bone trotter ");
        ASSERT_TRUE(c.ShotBone(name, "trotter", "center", &center)) << c.LastOf("shot_bone trotter ");
        lx[shot] = left.x, ly[shot] = left.y, rx[shot] = right.x, ry[shot] = right.y;
        hx[shot] = center.x, hy[shot] = center.y;
    }
    EXPECT_GT(std::fabs((ly[1] - ry[1]) - (ly[0] - ry[0])), 4.0f) << c.Near(c.Shot("run_b.tga"));
    const int dx = int(std::lround(hx[1] - hx[0])), dy = int(std::lround(hy[1] - hy[0]));
    const Screenshot a(Folder() + "/run_a.tga"), b(Folder() + "/run_b.tga");
    ASSERT_FALSE(a.Empty() || b.Empty());
    auto trousers = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), bl = int(v & 0xFF);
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
// The running jump winds up (its row 17, moving on at the run speed of 10 a
// second), flies and lands on the ground, with no time hanging over it:
// about 3 s, 30 units on, from the jump to the landing. Fire held: the
// machine gun's bullets fly and end.
TEST_F(PlayerMissionRunTest, TheRunningJumpLandsAboutThirtyUnitsOn) {
    const ChannelReader& c = Channel();
    float farthest = 0.0f;
    for (const PlayerLine& p : lines) farthest = std::max(farthest, p.y);
    EXPECT_GT(farthest, 60.0f) << c.LastOf("player at ", 40);
    const size_t jump = c.Find("player jump at ");
    ASSERT_TRUE(c.Has("player jump at "));
    const size_t land = c.Find("player lands at ", jump);
    ASSERT_TRUE(c.Has("player lands at ", jump));
    const std::vector<float> jumped = c.Numbers(jump, "jump at "), landed = c.Numbers(land, "lands at ");
    const float fall = c.Number(land, " fall ");
    ASSERT_EQ(jumped.size(), 3u) << c.Line(jump);
    ASSERT_TRUE(landed.size() == 3 && !std::isnan(fall)) << c.Line(land);
    EXPECT_LT(landed[2], 0.3f) << c.Line(land);
    EXPECT_GT(landed[1] - jumped[1], 20.0f) << c.Near(land);
    EXPECT_LT(landed[1] - jumped[1], 32.0f) << c.Near(land);
    EXPECT_LT(fall, -5.0f) << c.Line(land);
    EXPECT_TRUE(c.Has("projectile end proj_mgun_bullet at "));
}

// Falling out of control: the falling bits and the fall's loop; off the edge
// the player keeps its run speed (10 a second) all the way down until the
// fall kills it. Dead, it is a ragdoll whose bodies start from its pose at
// rest while its own body stands where it died, so the reports after the
// death are no longer its flight.
TEST_F(PlayerMissionRunTest, OffTheEdgeThePlayerFallsAtItsRunSpeedToItsDeath) {
    const ChannelReader& c = Channel();
    bool died = false;
    for (const PlayerLine& p : lines) died = died || p.health <= 0.0f;
    EXPECT_TRUE(died) << c.LastOf("player at ");
    EXPECT_LT(lines.back().z, -100.0f) << c.Line(lines.back().line);
    EXPECT_EQ(lines.back().state & 0x600, 0x200) << c.Line(lines.back().line);
    EXPECT_EQ(lines.back().row, 7) << c.Line(lines.back().line);
    int falling = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i - 1].z > -20.0f || lines[i].z > -20.0f || lines[i].health <= 0.0f) continue;
        ++falling;
        EXPECT_NEAR(lines[i].y - lines[i - 1].y, 10.0f, 1.5f) << c.Near(lines[i].line, 3);
    }
    EXPECT_GE(falling, 3) << c.LastOf("player at ", 20);
}

// Dead: a ragdoll of its nine bodies, watched from where the camera stood.
// Then the mission fails and its page says so, in red over the world.
TEST_F(PlayerMissionRunTest, DeadItLiesAsARagdollAndTheFailedPageSaysSo) {
    const ChannelReader& c = Channel();
    const size_t dead = c.Find(LineHas("health 0.0"));
    ASSERT_NE(dead, ChannelReader::npos) << c.LastOf("player at ");
    const size_t ragdoll = c.Find("player ragdoll bodies 9 at ");
    EXPECT_TRUE(c.Has("player ragdoll bodies 9 at "));
    EXPECT_TRUE(c.Has("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll));
    EXPECT_TRUE(c.Has(LineIs("end_state 3"), dead));
    const size_t page = c.Find(LineIs("menu MissionFailed"), dead);
    ASSERT_TRUE(c.Has(LineIs("menu MissionFailed"), dead));
    EXPECT_TRUE(c.Has(LineIs("screenshot failed.tga"), page));
    const Screenshot failed(Folder() + "/failed.tga");
    ASSERT_FALSE(failed.Empty());
    auto red = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return r > 170 && g < 100 && b < 80;
    };
    const int w = failed.width, h = failed.height;
    // The title stands above the middle (y counts up from the bottom).
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h / 2, 3 * h / 4, red), w * h / 1000);
    // Below it, on the page's dark panel, the mission's line just under the
    // middle and the quit button lower down are written in light grey
    // letters; between and above them no such pixel: the words, not the
    // world behind, are what is light there.
    auto letter = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return r > 150 && g > 150 && b > 150 && std::abs(r - b) < 30 && std::abs(r - g) < 30;
    };
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h * 49 / 100, h * 55 / 100, letter), 30) << "the mission's line";
    EXPECT_GT(failed.Count(w / 4, 3 * w / 4, h * 34 / 100, h * 40 / 100, letter), 30) << "the quit button";
    EXPECT_EQ(failed.Count(w / 4, 3 * w / 4, h * 42 / 100, h * 47 / 100, letter), 0);
}

// Every sound the player asked for on the way (breath, jump, landing,
// pickups, death) is in the sample's data; what the teammates and soldiers
// say as the fight goes is not this test's matter.
TEST_F(PlayerMissionRunTest, EverySoundThePlayerAskedForIsThere) {
    const ChannelReader& c = Channel();
    const std::string missing = "audio_warning Audio : ";
    for (size_t i : c.FindAll(LineHas(missing))) {
        const std::string name = c.Word(i, missing);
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
        script += std::to_string(frame) + " down Mouse2\n" + std::to_string(frame + 5) + " up Mouse2\n";
    // Two sequences, and a few seconds more in which a third would start.
    auto done = [](const std::string& channel) {
        const ChannelReader c(channel);
        const size_t first = c.Find(LineIs("player special 8"));
        const size_t second =
            first != ChannelReader::npos ? c.Find(LineIs("player special 8"), first + 1) : first;
        if (second == ChannelReader::npos) return false;
        const size_t ended = c.Find(LineIs("player moves 0x0"), second);
        return ended != ChannelReader::npos && c.PlayerReports(ended).size() >= 4;
    };
    const std::string text = RunUntil(data.Path(), "lev_1_m1", script, done);
    const ChannelReader report(text);
    ASSERT_TRUE(done(text)) << report.LastOf("player ", 30);
    EXPECT_EQ(report.Count(LineIs("player special 8")), 2u) << report.LastOf("player special ");
    // Each sequence runs its four phases in order and gives the controls back.
    size_t at = 0;
    for (int sequence = 0; sequence < 2; ++sequence) {
        SCOPED_TRACE(sequence);
        for (const LineMatch& phase :
             {LineIs("player special 8"), LineIs("player moves 0x800000"), LineIs("player moves 0x1000000"),
              LineIs("player moves 0x2000000"), LineMatch("camera target trotter bone Camera03"),
              LineIs("player moves 0x4000000"), LineIs("player moves 0x0")}) {
            ASSERT_TRUE(report.Has(phase, at));
            at = report.Find(phase, at);
        }
    }
    // The camera follows the player from behind again.
    EXPECT_TRUE(LineMatch("camera target trotter bone Camera_start end Camera_end")(
        report.Line(report.FindLast("camera target "))))
        << report.LastOf("camera target ");
    // Hanging upside down: the hanging row of the animation table.
    bool hung = false;
    for (const PlayerLine& p : report.PlayerReports())
        hung = hung || ((p.state & 0x2000000) != 0 && p.row == 34);
    EXPECT_TRUE(hung) << report.LastOf("player at ", 20);
    EXPECT_TRUE(report.HasNo(LineHas("audio_warning")));
    // The topsy-turvy's rows (going in, the world turning both ways, hanging) have their animations.
    EXPECT_TRUE(report.HasNo("player missing animation "));

    // The two teammates hang from the topsy-turvy (235), whole, through
    // their hit reaction (5, standing up 10) and then follow the player
    // again (1), back on guard (121) as they started; the second
    // topsy-turvy hangs them again.
    const size_t first = report.Find(LineIs("player special 8"));
    std::vector<std::string> hanging;
    for (size_t i : report.FindAll(LineEnds(" state 235"), first)) {
        const std::string number = report.Word(i, "ai ");
        if (LineIs("ai " + number + " state 235")(report.Line(i)) &&
            std::find(hanging.begin(), hanging.end(), number) == hanging.end())
            hanging.push_back(number);
    }
    ASSERT_EQ(hanging.size(), 2u) << report.LastOf(LineEnds(" state 235"));
    const size_t second = report.Find(LineIs("player special 8"), first + 1);
    for (const std::string& mate : hanging) {
        SCOPED_TRACE("teammate " + mate);
        const LineMatch hangLine = LineIs("ai " + mate + " state 235");
        const size_t hangs = report.Find(hangLine, first);
        const size_t back = report.Find(LineIs("ai " + mate + " state 121"), hangs);
        ASSERT_NE(back, ChannelReader::npos) << report.LastOf("ai " + mate + " state ");
        EXPECT_TRUE(report.Has(hangLine, back)) << "hung again";
        EXPECT_GT(report.Find(hangLine, back), second) << report.LastOf("ai " + mate + " state ");
        // Whole while it hangs: the hanging takes none of its health (what the
        // soldiers' arrows took before stays taken).
        float whole = -1.0f;
        for (size_t at : report.FindAll("ai " + mate + " at ", hangs, back)) {
            const std::vector<PlaceReport> r = report.AIReports(mate, at, at + 1);
            ASSERT_EQ(r.size(), 1u) << report.Line(at);
            EXPECT_EQ(r[0].state, 235);
            if (whole < 0.0f) whole = r[0].health;
            EXPECT_GT(r[0].health, 50.0f) << report.Line(at);
            EXPECT_FLOAT_EQ(r[0].health, whole) << report.Line(at);
        }
    }
    for (const char* mate : {"molmer", "q111"}) {
        SCOPED_TRACE(mate);
        const std::string prefix = std::string("teammate ") + mate + " state ";
        const size_t hit = report.Find(LineIs(prefix + "5"), first);
        const size_t up = report.Find(LineIs(prefix + "10"), hit);
        const size_t follows = report.Find(LineIs(prefix + "1"), up);
        ASSERT_NE(follows, ChannelReader::npos) << report.LastOf(prefix);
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
    const ChannelReader report(RunUntil(data.Path(), "lev_jetpack", "10 down Space\n40 up Space\n", landed));
    // Launched on the thrust (turbo), then gliding (turbo and wings), then on the ground.
    size_t at = 0;
    for (const LineMatch& step : {LineMatch("player jump at "), LineIs("player moves 0x2"),
                                  LineIs("player moves 0x6"), LineIs("player moves 0x0")}) {
        ASSERT_TRUE(report.Has(step, at));
        at = report.Find(step, at);
    }
    // High in the air on the way, and never falling out of control while gliding.
    float highest = 0.0f;
    for (const PlayerLine& p : report.PlayerReports()) {
        highest = std::max(highest, p.z);
        if ((p.state & 0x4) != 0) {
            EXPECT_EQ(p.state & 0x200, 0) << report.Near(p.line, 3);
        }
    }
    EXPECT_GT(highest, 10.0f) << report.LastOf("player at ", 20);
    EXPECT_TRUE(report.HasNo(LineHas("audio_warning")));
    // The jet pack's rows (flying each way, landing) have their animations.
    EXPECT_TRUE(report.HasNo("player missing animation "));
}

// The "sounds_started <n>" count the channel gave last before line at.
unsigned SoundsStartedBefore(const ChannelReader& c, size_t at) {
    const size_t line = c.FindLast("sounds_started ", at);
    return line == ChannelReader::npos ? 0u : unsigned(c.Number(line, "sounds_started ", 0.0f));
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
    const ChannelReader channel(run.channel);
    EXPECT_TRUE(channel.Has("camera target trotter bone Camera_start end Camera_end"));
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
    const std::vector<PlayerLine> lines = channel.PlayerReports();
    ASSERT_GE(lines.size(), 30u) << channel.LastOf("player ");
    bool varied = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string line = channel.Line(lines[i].line);
        EXPECT_NEAR(lines[i].z, 0.1f, 0.02f) << line;
        EXPECT_EQ(lines[i].state, 0x1000) << line;
        EXPECT_LE(lines[i].row, 5) << line;
        varied = varied || lines[i].row >= 1;
        if (i < 5) EXPECT_EQ(lines[i].row, 0) << line;
    }
    EXPECT_TRUE(varied) << channel.LastOf("player at ", 30);
    // Nothing else in the level makes a sound: past half a minute the count
    // of sounds started grows by the player's ambient line.
    // A quiet stretch from the third second to the 29th, then the line.
    const std::vector<size_t> at = channel.FindAll(LineHas("player at "));
    ASSERT_GE(at.size(), 30u);
    EXPECT_EQ(SoundsStartedBefore(channel, at[29]), SoundsStartedBefore(channel, at[3]))
        << channel.LastOf("sounds_started ");
    EXPECT_GT(SoundsStartedBefore(channel, channel.Size()), SoundsStartedBefore(channel, at[29]))
        << channel.LastOf("sounds_started ");
    EXPECT_TRUE(channel.HasNo(LineHas("audio_warning")));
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
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_DEBUG_FIXED_STEP_MS=33"}, "end Camera_end mode 3");
    const ChannelReader channel(run.channel);
    // The first arrow leaves 40, the second kills, taking the 40 left (later
    // ones may still strike the body).
    const std::string hit = "projectile hit grunt_arrow on trotter damage ";
    size_t killed = ChannelReader::npos;
    int hitsBefore = 0;
    for (size_t at : channel.FindAll(LineHas(hit))) {
        if (killed != ChannelReader::npos) break;
        const float damage = channel.Number(at, " damage "), left = channel.Number(at, " health ");
        ASSERT_FALSE(std::isnan(damage) || std::isnan(left)) << channel.Line(at);
        EXPECT_FLOAT_EQ(damage, hitsBefore == 0 ? 60.0f : 40.0f) << channel.Line(at);
        if (left <= 0.0f)
            killed = at;
        else
            ++hitsBefore;
    }
    ASSERT_NE(killed, ChannelReader::npos) << channel.LastOf(LineHas(hit));
    EXPECT_EQ(hitsBefore, 1) << channel.LastOf(LineHas(hit));
    const size_t ragdoll = channel.Find("player ragdoll bodies 9 at ", killed);
    ASSERT_TRUE(channel.Has("player ragdoll bodies 9 at ", killed));
    const std::vector<float> at = channel.Numbers(ragdoll, "bodies 9 at ");
    ASSERT_GE(at.size(), 3u) << channel.Line(ragdoll);
    EXPECT_LT(std::hypot(at[0], at[1]), 3.0f) << channel.Line(ragdoll);
    EXPECT_TRUE(channel.Has("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll));
}
#endif

}  // namespace
