// Effects in the real game program: the sample mission's effect chunk loads
// with the level; the creek's mist effect makes one mist object that breathes
// out puffs for as long as the mission runs; the start trigger blows the first powder keg, whose
// blast sets off the second 3.6 s later, and starts the spark source; the
// second keg's blast is seen as the opening shot ends. The mission's
// bullseye and shadow in its opening shot, the player's shadow after it and
// the mirror ball's reflection following the player as its marker redraws
// (the ball left out of its own cube),
// the pause's blur; the shadow level's shadow on a crate, its decal hidden
// with decals switched off, its effect's red light, and a colour grade and
// a radial blur under its still camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

int Count(const Screenshot& p, float from, float to, const std::function<bool(uint32_t)>& accept) {
    int n = 0;
    for (int y = int(from * float(p.height)); y < int(to * float(p.height)); ++y)
        for (int x = 0; x < p.width; ++x) n += accept(p.rgb[size_t(y) * size_t(p.width) + size_t(x)]) ? 1 : 0;
    return n;
}

bool Near(uint32_t c, uint32_t want, int tolerance) {
    for (int s = 0; s < 24; s += 8) {
        const int d = int((c >> s) & 0xFF) - int((want >> s) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// The game time of a keg's explosion on the channel, or -1.
float ExplosionTime(const std::string& report, const std::string& keg) {
    const size_t at = report.find("fx_explosion " + keg + " at ");
    float seconds = -1.0f;
    if (at != std::string::npos) std::sscanf(report.c_str() + at + 17 + keg.size(), "%f", &seconds);
    return seconds;
}

TEST(EffectsRunTest, TheMissionsEffectsRunMakeTheirObjectsAndEmitParticles) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, 30.0f).empty()) << error;
    // Half a minute of the mission in steps of a tenth of a second, to its
    // end: its time up, or the soldiers' arrows downing the player first
    // (the run stops 15 s past the time in any case).
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=450", "GAME_DEBUG_FIXED_STEP_MS=100"}, "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    EXPECT_NE(report.find("level lev_1_m1\n"), std::string::npos) << report;
    // The hut's siren and the player's death puff among them.
    EXPECT_NE(report.find("fx scripts 13\n"), std::string::npos) << report;
    // The kegs: the first at the start, the second its 3.6 s fuse later.
    const float first = ExplosionTime(report, "powder_keg_a");
    const float second = ExplosionTime(report, "powder_keg_b");
    ASSERT_GE(first, 0.0f) << report;
    ASSERT_GE(second, 0.0f) << report;
    EXPECT_NEAR(second - first, 3.6f, 0.3f) << report;
    // At the mission's end, won or lost: the blasts' smoke and the sparks
    // are long gone, and the smoke pool holds the creek's mist, puffs of a
    // few seconds' life breathed out several times a second by the one mist
    // object; the objects the effects made have not piled up.
    const size_t end = std::min(report.find("end_state 2\n"), report.find("end_state 3\n"));
    ASSERT_NE(end, std::string::npos) << report;
    const size_t clock = report.find("time game ", end);
    ASSERT_NE(clock, std::string::npos) << report;
    EXPECT_GT(std::strtof(report.c_str() + clock + 10, nullptr), second + 10.0f)
        << "the blasts are long past\n"
        << report;
    const size_t line = report.find("fx running ", end);
    ASSERT_NE(line, std::string::npos) << report;
    unsigned running = 0, pools[3] = {}, streamers = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + line, "fx running %u particles %u %u %u streamers %u", &running,
                          &pools[0], &pools[1], &pools[2], &streamers),
              5)
        << report;
    EXPECT_GE(pools[1], 12u) << "mist";
    EXPECT_LE(pools[1], 40u) << "mist";
    const size_t at = report.find("fx objects ", end);
    ASSERT_NE(at, std::string::npos) << report;
    unsigned objects = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "fx objects %u", &objects), 1) << report;
    EXPECT_GE(objects, 1u) << report;
    // With the hut's siren once the alarm's troops have passed its marker.
    EXPECT_LE(objects, 4u) << report;
}

// Pixels of the showcase's ribbon (pale yellow: its red and green ramps
// start at full, its blue at half) in the right third of the view: how
// many, the most stacked in one column and the columns it crosses.
struct Ribbon {
    int pixels = 0, tallest = 0, columns = 0;
};
Ribbon FindRibbon(const Screenshot& p) {
    Ribbon ribbon;
    for (int x = p.width * 2 / 3; x < p.width; ++x) {
        int column = 0;
        for (int y = int(0.12f * float(p.height)); y < int(0.88f * float(p.height)); ++y) {
            const uint32_t c = p.rgb[size_t(y) * size_t(p.width) + size_t(x)];
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            column += r > 170 && g > 170 && b < r - 50 && b < g - 50 ? 1 : 0;
        }
        ribbon.pixels += column;
        ribbon.tallest = std::max(ribbon.tallest, column);
        ribbon.columns += column > 0 ? 1 : 0;
    }
    return ribbon;
}

// Half a second into the opening shot the effect showcase's thrown object
// has streaked in from the right over the pub, trailing its ribbon, two
// units wide at its head. The end of the opening shot, just before the
// second keg goes off and 0.4 s after: the ribbon has faded, and the blast
// adds its fire (yellow) and smoke (grey) to the picture, all within the
// letterboxed view.
TEST(EffectsRunTest, TheSecondKegsBlastIsSeenAsTheOpeningShotEnds) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=ribbon.tga,before.tga,blast.tga",
                 "GAME_SCREENSHOT_TIME=0.5,3.4,4.0"},
                "screenshot blast.tga");
    const Ribbon ribbon = FindRibbon(Screenshot(folder.Path() + "/ribbon.tga"));
    EXPECT_GT(ribbon.pixels, 1200) << run.channel;
    EXPECT_GE(ribbon.tallest, 10) << "a ribbon with width";
    EXPECT_GT(ribbon.columns, 100) << "a streak, not a spot";
    EXPECT_LT(FindRibbon(Screenshot(folder.Path() + "/before.tga")).pixels, ribbon.pixels / 10) << "faded";
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const float blast = ExplosionTime(run.channel, "powder_keg_b");
    ASSERT_GT(blast, 3.4f) << run.channel;
    ASSERT_LT(blast, 4.0f) << run.channel;
    const Screenshot before = Screenshot(folder.Path() + "/before.tga");
    const Screenshot after = Screenshot(folder.Path() + "/blast.tga");
    ASSERT_FALSE(before.rgb.empty() || after.rgb.empty());
    const auto fire = [](uint32_t c) {
        return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) < 0xA0;
    };
    const auto smoke = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::abs(r - g) < 16 && std::abs(g - b) < 16 && r > 0x50 && r < 0xB0;
    };
    const int pixels = after.width * after.height;
    // The view spans 11.25 % to 88.75 % of the height.
    EXPECT_GT(Count(after, 0.12f, 0.88f, fire) - Count(before, 0.12f, 0.88f, fire), pixels / 600);
    EXPECT_GT(Count(after, 0.12f, 0.88f, smoke) - Count(before, 0.12f, 0.88f, smoke), pixels / 600);
    const auto lit = [](uint32_t c) { return c != 0; };
    EXPECT_EQ(Count(after, 0.0f, 0.11f, lit) + Count(after, 0.89f, 1.0f, lit), 0)
        << "the black bars stay black";
}

// One option of the options file, written where the game reads it at start-up.
void WriteOption(const std::string& folder, const char* option, bool value);

// The sample mission with post effects on, to its end: its effects (the
// showcase at a corner of the ground, the kegs' blasts, the colour grade a
// blast starts) run every command of the script language, and their post
// effects are gone again before the mission ends.
TEST(EffectsRunTest, TheMissionsEffectsRunEveryCommandOfTheScriptLanguage) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    WriteOption(folder.Path(), "&m_options.m_enablePostFx", true);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=flash.tga,grade.tga,after.tga",
                 "GAME_SCREENSHOT_TIME=0.05,1.0,2.6"},
                "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const size_t end = run.channel.find("end_state 2\n");
    ASSERT_NE(end, std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("fx opcodes run 119 of 119 missing\n", end), std::string::npos) << run.channel;
    // No pass of the post effects samples the target it draws into.
    EXPECT_EQ(run.channel.find("draw_feedback "), std::string::npos) << run.channel;
    // Running at the first blast; all gone by 2.6 s.
    auto postFx = [&](const std::string& shot) {
        const size_t at = run.channel.find("screenshot " + shot + "\n");
        const size_t line =
            at != std::string::npos ? run.channel.find("decals active ", at) : std::string::npos;
        unsigned decals = 0, shadows = 0;
        int records = -1;
        if (line != std::string::npos)
            std::sscanf(run.channel.c_str() + line, "decals active %u shadows active %u postfx %d", &decals,
                        &shadows, &records);
        return records;
    };
    EXPECT_GE(postFx("flash.tga"), 3) << run.channel;
    EXPECT_EQ(postFx("after.tga"), 0) << run.channel;
    // What the scripts leave in the world: decals on the ground from the
    // first frames (the bullseye, the first keg's scorch and the
    // showcase's), and smoke and sparks still flying at the end.
    const size_t flashAt = run.channel.find("screenshot flash.tga\n");
    const size_t decalLine =
        flashAt != std::string::npos ? run.channel.find("decals active ", flashAt) : std::string::npos;
    unsigned decals = 0;
    ASSERT_NE(decalLine, std::string::npos) << run.channel;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + decalLine, "decals active %u", &decals), 1);
    EXPECT_GE(decals, 3u);
    const size_t particlesLine = run.channel.find("fx running ", end);
    unsigned running = 0, pools[3] = {};
    ASSERT_NE(particlesLine, std::string::npos) << run.channel;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + particlesLine, "fx running %u particles %u %u %u", &running,
                          &pools[0], &pools[1], &pools[2]),
              4);
    EXPECT_GT(pools[1], 0u) << "smoke";
    EXPECT_GT(pools[2], 0u) << "sparks";
    // The screen effects draw within the letterboxed view: the afterburn's
    // flat quad and the blurs of the view's picture cover the view alone,
    // and the black bars above and below it stay black to their inner
    // edges. The first blast's orange flash warms the whole view (the ground
    // turns redder than green); once every effect is gone, the green ground
    // and blue sky are back.
    const auto lit = [](uint32_t c) { return c != 0; };
    const auto warm = [](uint32_t c) { return (c >> 16 & 0xFF) >= (c >> 8 & 0xFF); };
    const auto any = [](uint32_t) { return true; };
    for (const char* name : {"flash.tga", "grade.tga", "after.tga"}) {
        const Screenshot shot(folder.Path() + "/" + name);
        ASSERT_FALSE(shot.Empty()) << name;
        EXPECT_EQ(Count(shot, 0.0f, 0.11f, lit) + Count(shot, 0.89f, 1.0f, lit), 0) << name;
    }
    const Screenshot flash(folder.Path() + "/flash.tga"), after(folder.Path() + "/after.tga");
    EXPECT_GT(Count(flash, 0.12f, 0.88f, warm), Count(flash, 0.12f, 0.88f, any) * 9 / 10);
    EXPECT_LT(Count(after, 0.12f, 0.88f, warm), Count(after, 0.12f, 0.88f, any) * 3 / 10);
}

// Options of the options file, written where the game reads it at start-up.
void WriteOptions(const std::string& folder, const std::vector<std::pair<const char*, bool>>& options) {
    std::filesystem::create_directories(folder + "/SavedGames");
    OptionsWriter writer;
    for (const auto& [option, value] : options) writer.Bool(OptionHash(option), value);
    std::ofstream(folder + "/SavedGames/options.opt", std::ios::binary)
        << SaveFileWriter::Build(writer.Content());
}
void WriteOption(const std::string& folder, const char* option, bool value) {
    WriteOptions(folder, {{option, value}});
}

// Pixels of ground in the box [x0, x1) x [y0, y1) (y upward) darkened to 70 %
// of one of the two commonest ground colours of their row (the light and dark
// squares of the checker as lit there).
int ShadowedGround(const Screenshot& p, float x0, float x1, float y0, float y1) {
    auto channel = [](uint32_t c, int shift) { return int(c >> shift & 0xFF); };
    auto ground = [&](uint32_t c) {
        return channel(c, 8) > channel(c, 16) + 20 && channel(c, 8) > channel(c, 0) + 20;
    };
    int n = 0;
    for (int y = std::max(int(y0), 0); y < std::min(int(y1), p.height); ++y) {
        const uint32_t* row = &p.rgb[size_t(y) * size_t(p.width)];
        std::map<uint32_t, int> seen;
        for (int x = 0; x < p.width; ++x)
            if (ground(row[x])) ++seen[row[x]];
        std::vector<std::pair<int, uint32_t>> common;
        for (const auto& [colour, count] : seen) common.push_back({count, colour});
        std::sort(common.rbegin(), common.rend());
        common.resize(std::min<size_t>(common.size(), 2));
        for (int x = std::max(int(x0), 0); x < std::min(int(x1), p.width); ++x) {
            if (!ground(row[x])) continue;
            bool shadowed = false;
            for (const auto& lit : common) {
                bool all = true;
                for (int s = 0; s < 24; s += 8)
                    all = all &&
                          std::fabs(float(channel(row[x], s)) - 0.7f * float(channel(lit.second, s))) <= 4.0f;
                shadowed = shadowed || all;
            }
            n += shadowed ? 1 : 0;
        }
    }
    return n;
}

// The sample mission, lasting the given seconds, shot at a game time (the
// physics on the real landscape): the picture, the channel, where the
// screenshot's report starts on it and where the object of the template
// stood in the picture. The picture is empty when something failed. Later
// shots (file name and game time) may follow in the same run, which ends
// with the last; more environment entries replace those of the same name.
struct MissionShot : Screenshot {
    std::string channel;
    size_t at = std::string::npos;
    float x = 0.0f, y = 0.0f;
};
MissionShot ShootMission(const TempDir& folder, float missionSeconds, const std::string& time,
                         const std::string& objectTemplate,
                         const std::vector<std::pair<std::string, std::string>>& laterShots = {},
                         const std::vector<std::string>& moreEnvironment = {}) {
    MissionShot shot;
    std::string error;
    if (WriteSampleDataCached(folder.Path(), &error, 0, missionSeconds).empty()) {
        ADD_FAILURE() << error;
        return shot;
    }
    std::string names = "shot.tga", times = time, last = "shot.tga";
    for (const auto& [name, at] : laterShots) {
        names += "," + name;
        times += "," + at;
        last = name;
    }
    std::vector<std::string> environment = {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=" + names,
                                            "GAME_SCREENSHOT_TIME=" + times, "GAME_DEBUG_PHYSICS_GROUND=0"};
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, environment, "screenshot " + last + "\n");
    shot.channel = run.channel;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    shot.at = run.channel.find("screenshot shot.tga\n");
    const std::string line = "shot_object " + objectTemplate + " ";
    const size_t object = shot.at != std::string::npos ? run.channel.find(line, shot.at) : std::string::npos;
    unsigned instance = 0;
    if (object == std::string::npos || std::sscanf(run.channel.c_str() + object + line.size(), "%u %f %f",
                                                   &instance, &shot.x, &shot.y) != 3) {
        ADD_FAILURE() << "no " << line << "after the screenshot\n" << run.channel;
        return shot;
    }
    static_cast<Screenshot&>(shot) = Screenshot(folder.Path() + "/shot.tga");
    return shot;
}

// The opening shot three seconds in: the hut's bullseye is painted on its
// front wall (a decal of white and red rings), and the boulder's shadow darkens the
// grass right of it and away from the camera (the sun shines from the left,
// behind the camera) to 70 %, the mission's default shadow being black at
// 0.3; the grass left of the boulder keeps its light but for the blend along
// the checker's edges. The first powder keg, blown at the start, has left
// its scorch mark, the second decal.
TEST(EffectsRunTest, TheMissionsOpeningShotShowsTheBullseyeAndTheBouldersShadow) {
    TempDir folder;
    const MissionShot shot = ShootMission(folder, 5.0f, "3.0", "boulder");
    ASSERT_FALSE(shot.rgb.empty());
    // The bullseye, the first keg's scorch and the showcase's; the boulder's
    // shadow and the player's (behind the camera).
    EXPECT_NE(shot.channel.find("decals active 3 shadows active 2 postfx 0\n", shot.at), std::string::npos)
        << shot.channel;
    const float bx = shot.x, by = shot.y;
    const float w = float(shot.width), h = float(shot.height);
    // The bullseye: white rings and red ones.
    const int white = Count(shot, 0.15f, 0.85f, [](uint32_t c) { return Near(c, 0xF0F0F0, 7); });
    const int red = Count(shot, 0.15f, 0.85f, [](uint32_t c) { return Near(c, 0xD02020, 12); });
    EXPECT_GT(white + red, shot.width * shot.height / 400);
    EXPECT_GT(red, shot.width * shot.height / 2000);
    EXPECT_GT(white, shot.width * shot.height / 2000);
    const int right = ShadowedGround(shot, bx, bx + w / 8, by - h / 40, by + h / 10);
    const int left = ShadowedGround(shot, bx - w / 8, bx, by - h / 40, by + h / 10);
    EXPECT_GT(right, shot.width * shot.height / 1000);
    EXPECT_LT(left, right / 5);
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good())
        << "every key the effects use is there";
}

// The mirror ball (1.2 in radius, resting on the ground) as the screenshot
// of the given name shows it: the middle of its disc and its radius on the
// screen, about (a unit is 330 pixels wide one unit away). Radius 0 when the
// shot's report does not place it.
struct BallDisc {
    float x = 0.0f, y = 0.0f, radius = 0.0f;
};
BallDisc FindMirrorBall(const std::string& channel, const std::string& shot) {
    BallDisc ball;
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return ball;
    const size_t next = channel.find("screenshot ", at + 1);
    const size_t line = channel.find("shot_object mirror_ball ", at);
    unsigned instance = 0;
    float x = 0.0f, y = 0.0f, distance = 0.0f;
    if (line == std::string::npos || line > next ||
        std::sscanf(channel.c_str() + line, "shot_object mirror_ball %u %f %f %f", &instance, &x, &y,
                    &distance) != 4 ||
        distance <= 0.0f)
        return ball;
    // The object's origin is at its foot.
    ball.radius = 1.2f * 330.0f / distance;
    ball.x = x;
    ball.y = y + ball.radius;
    return ball;
}

// Visits the pixels within the given part of the ball's radius with their
// offset from its middle (y upward); returns how many there were.
template <class F>
int ForBallDisc(const Screenshot& p, const BallDisc& ball, float part, F visit) {
    const float r = part * ball.radius;
    int n = 0;
    for (int y = int(ball.y - r); y <= int(ball.y + r); ++y)
        for (int x = int(ball.x - r); x <= int(ball.x + r); ++x) {
            const float dx = float(x) - ball.x, dy = float(y) - ball.y;
            if (dx * dx + dy * dy > r * r || x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
            ++n;
            visit(dx, dy, p.At(x, y));
        }
    return n;
}

// The player's red coat as the ball reflects it, left and right of the
// ball's middle on the screen.
struct CoatInBall {
    int left = 0, right = 0;
};
CoatInBall FindCoatInBall(const Screenshot& p, const BallDisc& ball) {
    CoatInBall coat;
    ForBallDisc(p, ball, 0.9f, [&](float dx, float, uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        if (r > 120 && r > 2 * g && r > 2 * b) ++(dx < 0.0f ? coat.left : coat.right);
    });
    return coat;
}

// Once the opening shot has ended the camera follows the player from
// behind: the player's shadow falls on the grass right of its feet and away
// from the camera (the sun shines from the left, behind the camera),
// darkening it to 70 %; left of its feet the grass keeps its light. The
// mission is lengthened so that it still runs then. The mirror ball ahead
// reflects the sky and the ground, and the player standing left of it.
//
// Its marker redraws the six faces of its cube, one a frame, every two
// seconds; at this run's step of 20 ms a redraw falls between 6.0 and 6.55 s
// and the next between 8.35 and 8.65 s. Nothing near the ball moves between
// the first two pictures, and its reflection stays as it was. Then the
// player walks round in front of the ball to stand right of it: just before
// the next redraw the ball still shows the player where it stood before, on
// its left; after the redraw it shows the player's red coat large on its
// right, the side facing the player, and no longer on its left.
TEST(EffectsRunTest, ThePlayersShadowFallsOnTheGroundBesideIt) {
    TempDir folder;
    // Ahead (W, 17), right (D, 32) past the front of the ball, and ahead
    // again, to stand beside it.
    std::ofstream(folder.Path() + "/keys.txt")
        << "after screenshot again.tga\n1 down 17\n15 up 17\n16 down 32\n59 up 32\n60 down 17\n70 up 17\n";
    const MissionShot shot =
        ShootMission(folder, 10.0f, "6.0", "trotter",
                     {{"again.tga", "6.55"}, {"stale.tga", "8.35"}, {"after.tga", "8.65"}},
                     {"GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + folder.Path() + "/keys.txt"});
    ASSERT_FALSE(shot.rgb.empty());
    const float px = shot.x, py = shot.y;
    const float w = float(shot.width), h = float(shot.height);
    // Boxes from just below its feet to a twentieth of the height above them.
    const int right = ShadowedGround(shot, px + w / 64, px + w / 8, py - h / 80, py + h / 20);
    const int left = ShadowedGround(shot, px - w / 8, px - w / 64, py - h / 80, py + h / 20);
    EXPECT_GT(right, shot.width * shot.height / 1000) << "left " << left;
    EXPECT_LT(left, right / 5) << "right " << right;
    // Ahead and right of the player, the mirror ball (dark but for what it
    // reflects) shows the surroundings its environment map drew, the right
    // way up: the blue sky over its upper half (nothing blue stands behind
    // it, only grass), the green ground below its middle (its bottom
    // reflects its own top).
    const BallDisc ball = FindMirrorBall(shot.channel, "shot.tga");
    ASSERT_GT(ball.radius, 0.0f) << shot.channel;
    int skyAbove = 0, groundAbove = 0, groundBelow = 0;
    const int disc = ForBallDisc(shot, ball, 0.6f, [&](float, float dy, uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        const bool sky = b > r + 40 && b > g + 10, ground = g > r + 15 && g > b + 15;
        skyAbove += sky && dy > 0.0f ? 1 : 0;
        (dy > 0.0f ? groundAbove : groundBelow) += ground ? 1 : 0;
    });
    EXPECT_GT(disc, 300);
    EXPECT_GT(skyAbove, disc / 4) << "sky above " << skyAbove << " of " << disc;
    EXPECT_GT(groundBelow, disc / 50) << "ground below " << groundBelow << " of " << disc;
    EXPECT_GT(groundBelow, 2 * groundAbove) << "ground above " << groundAbove;
    // The ball is left out of its own cube's faces: no draw samples the
    // texture it draws into.
    EXPECT_EQ(shot.channel.find("draw_feedback "), std::string::npos) << shot.channel;

    // The player, left of the ball, shows in its left half.
    const CoatInBall before = FindCoatInBall(shot, ball);
    EXPECT_GT(before.left, 5);
    EXPECT_LE(before.right * 4, before.left) << before.right;
    // Redrawn with nothing near it moved (only soldiers far off): the same
    // ball, its reflection nearly all as it was.
    const Screenshot again(folder.Path() + "/again.tga");
    ASSERT_FALSE(again.Empty());
    const BallDisc ballAgain = FindMirrorBall(shot.channel, "again.tga");
    EXPECT_FLOAT_EQ(ballAgain.x, ball.x);
    EXPECT_FLOAT_EQ(ballAgain.y, ball.y);
    int changed = 0;
    const int pixels = ForBallDisc(shot, ball, 0.9f, [&](float dx, float dy, uint32_t c) {
        const uint32_t d = again.At(int(std::lround(ball.x + dx)), int(std::lround(ball.y + dy)));
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(c >> s & 0xFF) - int(d >> s & 0xFF)) > 24) {
                ++changed;
                break;
            }
    });
    EXPECT_LT(changed, pixels / 20) << "of " << pixels;

    // The player has come to stand right of the ball on the screen, about
    // as far from the camera.
    const Screenshot stale(folder.Path() + "/stale.tga"), after(folder.Path() + "/after.tga");
    ASSERT_FALSE(stale.Empty() || after.Empty());
    const BallDisc beside = FindMirrorBall(shot.channel, "after.tga");
    ASSERT_GT(beside.radius, ball.radius) << shot.channel;
    const size_t afterAt = shot.channel.find("screenshot after.tga\n");
    const size_t player =
        afterAt != std::string::npos ? shot.channel.find("shot_object trotter ", afterAt) : std::string::npos;
    ASSERT_NE(player, std::string::npos) << shot.channel;
    unsigned instance = 0;
    float playerX = 0.0f, playerY = 0.0f, playerDistance = 0.0f;
    ASSERT_EQ(std::sscanf(shot.channel.c_str() + player, "shot_object trotter %u %f %f %f", &instance,
                          &playerX, &playerY, &playerDistance),
              4)
        << shot.channel;
    EXPECT_GT(playerX, beside.x + beside.radius);
    EXPECT_NEAR(playerDistance, 1.2f * 330.0f / beside.radius, 3.0f);
    // Before the redraw the ball still shows the player where it stood.
    const CoatInBall old = FindCoatInBall(stale, FindMirrorBall(shot.channel, "stale.tga"));
    EXPECT_GT(old.left, 5);
    EXPECT_LE(old.right * 4, old.left) << old.right;
    // After it, on the side facing the player, large; gone from the other.
    const CoatInBall now = FindCoatInBall(after, beside);
    const int besideDisc = ForBallDisc(after, beside, 0.9f, [](float, float, uint32_t) {});
    EXPECT_GT(now.right, besideDisc / 80) << "of " << besideDisc;
    EXPECT_LE(now.left * 10, now.right) << now.left;
}

constexpr uint32_t kGrass = 0x408030u, kRoof = 0xC08040u;

// A mission whose start text pauses the game as soon as it starts, seen from
// the default camera (at the origin, looking down): grass 20 below on the
// left, a roof 10 below on the right.
void WritePauseLevel(const std::string& folder) {
    SampleLevel level;
    level.name = "lev_pause";
    level.textures = {{"grass", 0xFF000000u | kGrass}, {"roof", 0xFF000000u | kRoof}};
    SknMaterial roof;
    roof.textures[0] = "textures\\roof.tga";
    roof.colours[0] = 0xFFFFFFFFu;
    level.skins = {
        SknNamed("models\\roof_lod0.skn", {{"lod0", {SknHWSquareMesh("roof", roof, 30.0f, 30.0f, 0.0f)}}})};
    level.anims = {AnmNamed("anims\\roof_ref.anm", 0, 30, 30, 1, {AnmChainTree("roof", {"root"}, 0.0f)})};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::String("start_text", "pause_start")}},
        {"roof_props", {PropValue::String("behavior", "roof")}}};
    level.templates = {{"mission", {}, {}, "mission_props"},
                       {"roof", {"roof_ref"}, {"roof_lod0"}, "roof_props"}};
    level.instances = {PlaceInstance("mission", 0, 0, 0), PlaceInstance("roof", 0, 0, -10)};
    FlatLandscape ground;
    ground.nx = ground.ny = 8;
    ground.x0 = ground.y0 = -40.0f;
    ground.z = -20.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    // A player without a body or a model, far out of sight: the level is
    // played (without a player the front end's menus would open over it),
    // and the camera keeps its default place.
    level.tables.push_back({"hero_props", {PropValue::String("behavior", "trotter")}});
    level.templates.push_back({"hero", {}, {}, "hero_props"});
    level.instances.push_back(PlaceInstance("hero", 38.0f, 38.0f, -20.0f));
    ASSERT_FALSE(WriteSampleLevel(folder, level).empty());
}

// Before and after the pause: with post effects off the paused frame stays
// sharp (the roof's edge meets the grass with no colour between); with them
// on, the pause blurs it (the edge smears into a band of mixed colours). The
// grey-out fades in and holds while the game stays paused (nothing resumes
// the game here).
TEST(EffectsRunTest, APausingMissionTextBlursTheFrame) {
    const struct {
        const char* what;
        bool postFx;
    } cases[] = {{"post effects off", false}, {"post effects on", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
        WritePauseLevel(folder.Path());
        WriteOption(folder.Path(), "&m_options.m_enablePostFx", c.postFx);
        const GameRun run =
            RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_pause"},
                    {"GAME_QUIT_AFTER_FRAMES=301", "GAME_SCREENSHOT=shot.tga", "GAME_SCREENSHOT_FRAME=300"});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const ChannelReader channel(run.channel);
        EXPECT_NE(channel.FindLines({LineIs("postfx 1 phase 0"), LineIs("postfx 1 phase 1")}),
                  ChannelReader::npos)
            << channel.LastOf("postfx ");
        EXPECT_TRUE(channel.Has(LineIs("decals active 0 shadows active 0 postfx 1")));
        const Screenshot shot = Screenshot(folder.Path() + "/shot.tga");
        ASSERT_FALSE(shot.rgb.empty());
        const int grass = Count(shot, 0.2f, 0.8f, [](uint32_t v) { return Near(v, kGrass, 6); });
        const int roof = Count(shot, 0.2f, 0.8f, [](uint32_t v) { return Near(v, kRoof, 6); });
        const int rows = int(0.8f * float(shot.height)) - int(0.2f * float(shot.height));
        EXPECT_GT(grass, rows * shot.width / 4);
        EXPECT_GT(roof, rows * shot.width / 4);
        const int between = rows * shot.width - grass - roof;
        if (c.postFx)
            EXPECT_GT(between, rows * 5) << "a band several pixels wide along the edge";
        else
            EXPECT_LT(between, rows * 2) << "at most a seam along the edge";
    }
}

// The shadow level with decals switched off in the options, shot a second
// in from straight above: the stone block's shadow falls on the crate's top
// beside it (the block casts onto objects); the effect beside the crate has
// run its scorch command and the scorch lies among the active decals, yet
// the grass under it shows no scorch; the effect's red light reddens the
// grass round it. With post effects on, the same view takes a colour grade
// and then a radial blur, each started by a trigger of the level's timer.
TEST(EffectsRunTest, AShadowFallsOnACratesTopAndDecalsSwitchedOffAreNotSeen) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    WriteOptions(folder.Path(), {{"&m_options.m_enableDecals", false}, {"&m_options.m_enablePostFx", true}});
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_fx_shadows"},
                                {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_SCREENSHOT=shot.tga,grade.tga,blur.tga",
                                 "GAME_SCREENSHOT_TIME=1.0,1.5,2.2"},
                                "screenshot blur.tga\n");
    const size_t at = run.channel.find("screenshot shot.tga\n");
    ASSERT_NE(at, std::string::npos) << run.errors << run.channel;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    EXPECT_NE(run.channel.find("decals active 1 shadows active 1 postfx 0\n", at), std::string::npos)
        << run.channel;
    // Neither the shadows nor the post effects sample a target they draw into.
    EXPECT_EQ(run.channel.find("draw_feedback "), std::string::npos) << run.channel;
    const Screenshot shot(folder.Path() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    auto channel = [](uint32_t c, int shift) { return int(c >> shift & 0xFF); };
    // The crate's wood, lit or shaded: red over green over blue.
    auto wood = [&](uint32_t c) {
        return channel(c, 16) > channel(c, 8) + 15 && channel(c, 8) > channel(c, 0) + 5;
    };
    int x0 = shot.width, x1 = -1, y0 = shot.height, y1 = -1, brightest = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.At(x, y);
            if (!wood(c)) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            brightest = std::max(brightest, channel(c, 16));
        }
    ASSERT_GT(x1 - x0, shot.width / 10) << "the crate in view";
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float unit = float(x1 - x0) / 8.0f;  // the crate is 8 wide
    // The shadow: the crate's wood darkened, right of the block (the sun
    // shines towards +x) and none left of it.
    auto shaded = [&](uint32_t c) { return wood(c) && channel(c, 16) * 10 < brightest * 8; };
    const int right = shot.Count(cx, x1, y0, y1 + 1, shaded);
    const int left = shot.Count(x0, cx, y0, y1 + 1, shaded);
    EXPECT_GT(float(right), unit * unit) << "left " << left;
    EXPECT_LT(left * 10, right) << "right " << right;
    // The scorch's place, 8 left of the crate's middle: no burnt black.
    const int u = int(unit);
    auto burnt = [&](uint32_t c) { return std::max({channel(c, 16), channel(c, 8), channel(c, 0)}) < 0x28; };
    EXPECT_EQ(shot.Count(cx - 10 * u, cx - 6 * u, cy - 2 * u, cy + 2 * u, burnt), 0);
    // The red light there: the grass round it redder than as far right of the crate.
    auto red = [&](int x) {
        long sum = 0, n = 0;
        for (int y = cy - 2 * u; y < cy + 2 * u; ++y)
            for (int dx = -2 * u; dx < 2 * u; ++dx, ++n) sum += channel(shot.At(x + dx, y), 16);
        return n > 0 ? float(sum) / float(n) : 0.0f;
    };
    EXPECT_GT(red(cx - 8 * u), red(cx + 8 * u) + 12.0f);

    // Under the still camera, the level's timer starts a colour grade 1.2 s
    // in and a radial blur 1.9 s in, each for half a second; the pictures
    // at 1.5 s and 2.2 s are compared with the one at 1.0 s.
    const Screenshot grade(folder.Path() + "/grade.tga"), blur(folder.Path() + "/blur.tga");
    ASSERT_FALSE(grade.Empty() || blur.Empty());
    // Both grade and blur the letterboxed view alone: the bars above and
    // below it stay black.
    const auto lit = [](uint32_t c) { return c != 0; };
    EXPECT_EQ(Count(grade, 0.0f, 0.11f, lit) + Count(grade, 0.89f, 1.0f, lit), 0) << "grade";
    EXPECT_EQ(Count(blur, 0.0f, 0.11f, lit) + Count(blur, 0.89f, 1.0f, lit), 0) << "blur";
    for (const char* name : {"grade.tga", "blur.tga"}) {
        const size_t when = run.channel.find(std::string("screenshot ") + name + "\n");
        ASSERT_NE(when, std::string::npos) << run.channel;
        EXPECT_NE(run.channel.find("decals active 1 shadows active 1 postfx 1\n", when), std::string::npos)
            << name << "\n"
            << run.channel;
    }
    // The grade (threshold 0.1, addition 1): each channel of the picture
    // gains what it has above 0.1 of full, so the dark grass's red (26)
    // stays and its green (56) becomes 87. Checked where the picture is flat
    // (its blurred copies are the pixel's own colour there).
    const int top = int(0.13f * float(shot.height)), bottom = int(0.87f * float(shot.height));
    int flat = 0, graded = 0;
    for (int y = top; y < bottom; y += 3)
        for (int x = 2; x + 2 < shot.width; x += 3) {
            const uint32_t c = shot.At(x, y);
            bool same = true;
            for (int dy = -2; dy <= 2; dy += 2)
                for (int dx = -2; dx <= 2; dx += 2) same = same && shot.At(x + dx, y + dy) == c;
            if (!same) continue;
            ++flat;
            bool near = true;
            for (int s = 0; s < 24; s += 8) {
                const float v = float(channel(c, s)), want = std::min(255.0f, v + std::max(0.0f, v - 25.5f));
                near = near && std::fabs(float(channel(grade.At(x, y), s)) - want) <= 8.0f;
            }
            graded += near ? 1 : 0;
        }
    EXPECT_GT(flat, shot.width * shot.height / 100);
    EXPECT_GT(graded, flat * 95 / 100) << "of " << flat;
    // The radial blur (none within 0.1 of the middle, full from 0.6 out):
    // the sharp steps between neighbouring pixels (the checker's and the
    // crate's edges) stay within 0.1 of the middle and are gone from 0.3 out.
    auto steps = [&](const Screenshot& p, float from, float to) {
        int n = 0;
        for (int y = top; y + 1 < bottom; ++y)
            for (int x = 0; x + 1 < p.width; ++x) {
                const float du = (float(x) + 0.5f) / float(p.width) - 0.5f;
                const float dv = (float(y) + 0.5f) / float(p.height) - 0.5f;
                const float d = std::sqrt(du * du + dv * dv);
                if (d < from || d >= to) continue;
                const int g = channel(p.At(x, y), 8);
                n += std::abs(channel(p.At(x + 1, y), 8) - g) > 12 ? 1 : 0;
                n += std::abs(channel(p.At(x, y + 1), 8) - g) > 12 ? 1 : 0;
            }
        return n;
    };
    const int middle = steps(shot, 0.0f, 0.1f), outside = steps(shot, 0.3f, 1.0f);
    EXPECT_GT(middle, 100);
    EXPECT_GT(outside, 2000);
    EXPECT_EQ(steps(blur, 0.0f, 0.1f), middle);
    EXPECT_LT(steps(blur, 0.3f, 1.0f), outside / 50);
}

#endif

}  // namespace
