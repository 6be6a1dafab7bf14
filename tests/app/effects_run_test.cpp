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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/shot_report.h"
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
float ExplosionTime(const ChannelReader& c, const std::string& keg) {
    return c.Number(c.Find("fx_explosion " + keg + " at "), keg + " at ", -1.0f);
}

// Half a minute of the mission in steps of a tenth of a second, to its end:
// its time up, or the soldiers' arrows downing the player first (the run
// stops 15 s past the time in any case). Played once for the suite.
class EffectsMissionRunTest : public SharedRunTest<EffectsMissionRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(30.0f)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=450", "GAME_DEBUG_FIXED_STEP_MS=100"}, "end_state 2");
    }

  protected:
    // The mission's end, won or lost (npos when it did not end).
    static size_t End() {
        return std::min(Channel().Find(LineIs("end_state 2")), Channel().Find(LineIs("end_state 3")));
    }
};

// The level loads with its effect scripts, the hut's siren and the player's
// death puff among them.
TEST_F(EffectsMissionRunTest, TheLevelLoadsWithItsEffectScripts) {
    EXPECT_TRUE(Channel().Has(LineIs("level lev_1_m1")));
    EXPECT_TRUE(Channel().Has(LineIs("fx scripts 13")));
}

// The kegs: the first at the start, the second its 3.6 s fuse later.
TEST_F(EffectsMissionRunTest, TheSecondKegBlowsItsFuseAfterTheFirst) {
    const ChannelReader& c = Channel();
    const float first = ExplosionTime(c, "powder_keg_a");
    const float second = ExplosionTime(c, "powder_keg_b");
    ASSERT_GE(first, 0.0f) << c.LastOf("fx_explosion ");
    ASSERT_GE(second, 0.0f) << c.LastOf("fx_explosion ");
    EXPECT_NEAR(second - first, 3.6f, 0.3f) << c.LastOf("fx_explosion ");
}

// At the mission's end, won or lost: the blasts' smoke and the sparks are
// long gone, and the smoke pool holds the creek's mist, puffs of a few
// seconds' life breathed out several times a second by the one mist object.
TEST_F(EffectsMissionRunTest, TheMistStillBreathesOutPuffsLongAfterTheBlasts) {
    const ChannelReader& c = Channel();
    const float second = ExplosionTime(c, "powder_keg_b");
    ASSERT_GE(second, 0.0f) << c.LastOf("fx_explosion ");
    const size_t end = End();
    ASSERT_NE(end, ChannelReader::npos) << c.LastOf("end_state ");
    const size_t clock = c.Find("time game ", end);
    ASSERT_TRUE(c.Has("time game ", end));
    EXPECT_GT(c.Number(clock, "time game "), second + 10.0f) << "the blasts are long past\n" << c.Near(clock);
    const size_t line = c.Find("fx running ", end);
    ASSERT_TRUE(c.Has("fx running ", end));
    ASSERT_EQ(c.Numbers(line, "fx running ").size(), 1u) << c.Near(line);
    const std::vector<float> pools = c.Numbers(line, " particles ");
    ASSERT_EQ(pools.size(), 3u) << c.Near(line);
    ASSERT_EQ(c.Numbers(line, " streamers ").size(), 1u) << c.Near(line);
    EXPECT_GE(pools[1], 12.0f) << "mist\n" << c.Near(line);
    EXPECT_LE(pools[1], 40.0f) << "mist\n" << c.Near(line);
}

// The objects the effects made have not piled up by the mission's end: the
// mist object, with the hut's siren once the alarm's troops have passed its
// marker.
TEST_F(EffectsMissionRunTest, TheObjectsTheEffectsMadeDoNotPileUp) {
    const ChannelReader& c = Channel();
    const size_t end = End();
    ASSERT_NE(end, ChannelReader::npos) << c.LastOf("end_state ");
    const size_t at = c.Find("fx objects ", end);
    ASSERT_TRUE(c.Has("fx objects ", end));
    const std::vector<float> objects = c.Numbers(at, "fx objects ");
    ASSERT_FALSE(objects.empty()) << c.Near(at);
    EXPECT_GE(objects[0], 1.0f) << c.Near(at);
    EXPECT_LE(objects[0], 4.0f) << c.Near(at);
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
// second keg goes off, 0.4 s after and 0.6 s after: the ribbon has faded,
// and the blast adds its fire (yellow) and then its smoke (grey) over the
// keg to the picture, all within the letterboxed view. Played once for the
// suite.
class EffectsOpeningShotRunTest : public SharedRunTest<EffectsOpeningShotRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.game = RunGame(
            GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
            {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=ribbon.tga,before.tga,blast.tga,smoke.tga",
             "GAME_SCREENSHOT_TIME=0.5,3.4,4.0,4.2"},
            "screenshot smoke.tga");
    }
};

TEST_F(EffectsOpeningShotRunTest, TheShowcasesRibbonStreaksInAndFades) {
    const Ribbon ribbon = FindRibbon(Screenshot(Folder() + "/ribbon.tga"));
    EXPECT_GT(ribbon.pixels, 1200) << Channel().LastOf("screenshot ");
    EXPECT_GE(ribbon.tallest, 10) << "a ribbon with width";
    EXPECT_GT(ribbon.columns, 100) << "a streak, not a spot";
    EXPECT_LT(FindRibbon(Screenshot(Folder() + "/before.tga")).pixels, ribbon.pixels / 10) << "faded";
}

TEST_F(EffectsOpeningShotRunTest, TheSecondKegBlowsBetweenTheLastTwoPictures) {
    const float blast = ExplosionTime(Channel(), "powder_keg_b");
    EXPECT_GT(blast, 3.4f) << Channel().LastOf("fx_explosion ");
    EXPECT_LT(blast, 4.0f) << Channel().LastOf("fx_explosion ");
}

// Pixels of the picture within the view, over the second keg as the shot's
// camera saw it (from a unit under its foot to four units over it, two and a
// half units to either side), that the test accepts; -1 when the shot's
// report is missing or the keg was behind the camera.
int CountOverTheKeg(const Screenshot& p, const Shot& shot, const std::function<bool(uint32_t)>& accept) {
    if (!shot.found) return -1;
    float foot[3], top[3], left[3], right[3];
    for (int i = 0; i < 3; ++i) {
        foot[i] = kSecondKegPlace[i] - (i == 2 ? 1.0f : 0.0f);
        top[i] = kSecondKegPlace[i] + (i == 2 ? 4.0f : 0.0f);
        left[i] = kSecondKegPlace[i] - 2.5f * shot.right[i];
        right[i] = kSecondKegPlace[i] + 2.5f * shot.right[i];
    }
    float x0, x1, y0, y1, unused;
    if (!shot.Pixel(left, &x0, &unused) || !shot.Pixel(right, &x1, &unused) ||
        !shot.Pixel(foot, &unused, &y0) || !shot.Pixel(top, &unused, &y1))
        return -1;
    const float h = float(p.height);
    return p.Count(std::max(0, int(x0)), std::min(p.width, int(x1)), std::max(int(0.12f * h), int(y0)),
                   std::min(int(0.88f * h), int(y1)), accept);
}

TEST_F(EffectsOpeningShotRunTest, TheBlastAddsFireAndSmokeWithinTheView) {
    const Screenshot before = Screenshot(Folder() + "/before.tga");
    const Screenshot after = Screenshot(Folder() + "/blast.tga");
    const Screenshot later = Screenshot(Folder() + "/smoke.tga");
    ASSERT_FALSE(before.rgb.empty() || after.rgb.empty() || later.rgb.empty());
    const auto fire = [](uint32_t c) {
        return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) < 0xA0;
    };
    const auto smoke = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::abs(r - g) < 16 && std::abs(g - b) < 16 && r > 0x50 && r < 0xB0;
    };
    const int pixels = after.width * after.height;
    // The view spans 11.25 % to 88.75 % of the height. The blast's sparks
    // and flames are random draws that share the game's sequence with the
    // soldiers, and a soldier in front of the keg hides part of them: a
    // fifth to a third of a percent of the picture turns to fire, against
    // a few pixels before.
    EXPECT_GT(Count(after, 0.12f, 0.88f, fire) - Count(before, 0.12f, 0.88f, fire), pixels / 1000);
    // The smoke rises over the keg; elsewhere the camera, handed to the
    // player as the shot ends, fades the hut between it and the player, whose
    // grey walls leave the picture.
    const int smokeBefore = CountOverTheKeg(before, ReadShot(Game().channel, "before.tga"), smoke);
    const int smokeLater = CountOverTheKeg(later, ReadShot(Game().channel, "smoke.tga"), smoke);
    ASSERT_GE(smokeBefore, 0) << Channel().LastOf("shot_view ");
    ASSERT_GE(smokeLater, 0) << Channel().LastOf("shot_view ");
    EXPECT_GT(smokeLater - smokeBefore, pixels / 600)
        << "over the keg before " << smokeBefore << " after " << smokeLater;
    const auto lit = [](uint32_t c) { return c != 0; };
    EXPECT_EQ(Count(after, 0.0f, 0.11f, lit) + Count(after, 0.89f, 1.0f, lit), 0)
        << "the black bars stay black";
    EXPECT_EQ(Count(later, 0.0f, 0.11f, lit) + Count(later, 0.89f, 1.0f, lit), 0)
        << "the black bars stay black";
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

// The sample mission with post effects on, to its end: its effects (the
// showcase at a corner of the ground, the kegs' blasts, the colour grade a
// blast starts) run every command of the script language, and their post
// effects are gone again before the mission ends. Played once for the suite.
class EffectsPostFxRunTest : public SharedRunTest<EffectsPostFxRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        WriteOption(run.folder.Path(), "&m_options.m_enablePostFx", true);
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=flash.tga,grade.tga,after.tga",
                            "GAME_SCREENSHOT_TIME=0.05,1.0,2.6"},
                           "end_state 2");
    }

  protected:
    // The line "decals active <n> shadows active <n> postfx <n>" that ends
    // the screenshot's report (npos when there is none).
    static size_t ShotSummary(const std::string& file) {
        const ChannelReader& c = Channel();
        const size_t shot = c.Shot(file);
        return shot == ChannelReader::npos ? shot : c.Find("decals active ", shot);
    }
};

// Every opcode took effect at least once: none of them only ever ran with
// nothing to act on.
TEST_F(EffectsPostFxRunTest, EveryCommandOfTheScriptLanguageTakesEffect) {
    const ChannelReader& c = Channel();
    const size_t end = c.Find(LineIs("end_state 2"));
    ASSERT_TRUE(c.Has(LineIs("end_state 2")));
    EXPECT_TRUE(c.Has(LineIs("fx opcodes applied 119 of 119 missing"), end));
}

// No pass of the post effects samples the target it draws into.
TEST_F(EffectsPostFxRunTest, NoPassSamplesTheTargetItDrawsInto) {
    EXPECT_TRUE(Channel().HasNo("draw_feedback "));
}

// Running at the first blast; all gone by 2.6 s.
TEST_F(EffectsPostFxRunTest, ThePostEffectsRunAtTheFirstBlastAndAreGoneSoonAfter) {
    const ChannelReader& c = Channel();
    const size_t flash = ShotSummary("flash.tga"), after = ShotSummary("after.tga");
    EXPECT_GE(c.Number(flash, "postfx", -1.0f), 3.0f) << c.Near(flash);
    EXPECT_EQ(c.Number(after, "postfx", -1.0f), 0.0f) << c.Near(after);
}

// What the scripts leave in the world: decals on the ground from the first
// frames (the bullseye, the first keg's scorch and the showcase's), and
// smoke and sparks still flying at the end.
TEST_F(EffectsPostFxRunTest, TheScriptsLeaveDecalsAndSmokeAndSparks) {
    const ChannelReader& c = Channel();
    const size_t decals = ShotSummary("flash.tga");
    ASSERT_NE(decals, ChannelReader::npos) << c.LastOf("screenshot ");
    EXPECT_GE(c.Number(decals, "decals active "), 3.0f) << c.Near(decals);
    const size_t end = c.Find(LineIs("end_state 2"));
    ASSERT_TRUE(c.Has(LineIs("end_state 2")));
    const size_t particles = c.Find("fx running ", end);
    ASSERT_TRUE(c.Has("fx running ", end));
    ASSERT_EQ(c.Numbers(particles, "fx running ").size(), 1u) << c.Near(particles);
    const std::vector<float> pools = c.Numbers(particles, " particles ");
    ASSERT_EQ(pools.size(), 3u) << c.Near(particles);
    EXPECT_GT(pools[1], 0.0f) << "smoke\n" << c.Near(particles);
    EXPECT_GT(pools[2], 0.0f) << "sparks\n" << c.Near(particles);
}

// The screen effects draw within the letterboxed view: the afterburn's flat
// quad and the blurs of the view's picture cover the view alone, and the
// black bars above and below it stay black to their inner edges.
TEST_F(EffectsPostFxRunTest, TheScreenEffectsKeepToTheLetterboxedView) {
    const auto lit = [](uint32_t c) { return c != 0; };
    for (const char* name : {"flash.tga", "grade.tga", "after.tga"}) {
        const Screenshot shot(Folder() + "/" + name);
        ASSERT_FALSE(shot.Empty()) << name;
        EXPECT_EQ(Count(shot, 0.0f, 0.11f, lit) + Count(shot, 0.89f, 1.0f, lit), 0) << name;
    }
}

// The first blast's orange flash warms the whole view (the ground turns
// redder than green); once every effect is gone, the green ground and blue
// sky are back.
TEST_F(EffectsPostFxRunTest, TheFirstBlastsFlashWarmsTheViewUntilItIsGone) {
    const auto warm = [](uint32_t c) { return (c >> 16 & 0xFF) >= (c >> 8 & 0xFF); };
    const auto any = [](uint32_t) { return true; };
    const Screenshot flash(Folder() + "/flash.tga"), after(Folder() + "/after.tga");
    ASSERT_FALSE(flash.Empty() || after.Empty());
    EXPECT_GT(Count(flash, 0.12f, 0.88f, warm), Count(flash, 0.12f, 0.88f, any) * 9 / 10);
    EXPECT_LT(Count(after, 0.12f, 0.88f, warm), Count(after, 0.12f, 0.88f, any) * 3 / 10);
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

// Plays the sample mission, lasting the given seconds, shot into "shot.tga"
// at a game time (the physics on the real landscape). Later shots (file
// name and game time) may follow in the same run, which ends with the last;
// more environment entries replace those of the same name.
void PlayMissionShots(SharedRun& run, float missionSeconds, const std::string& time,
                      const std::vector<std::pair<std::string, std::string>>& laterShots = {},
                      const std::vector<std::string>& moreEnvironment = {}) {
    if (!run.WriteSampleData(missionSeconds)) return;
    std::string names = "shot.tga", times = time, last = "shot.tga";
    for (const auto& [name, at] : laterShots) {
        names += "," + name;
        times += "," + at;
        last = name;
    }
    std::vector<std::string> environment = {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=" + names,
                                            "GAME_SCREENSHOT_TIME=" + times, "GAME_DEBUG_PHYSICS_GROUND=0"};
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    run.game =
        RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"}, environment, "screenshot " + last + "\n");
}

// Where the screenshot's report places the first object of the template;
// a failure shows the report's object lines.
testing::AssertionResult ShotPlaces(const ChannelReader& c, const std::string& file,
                                    const std::string& objectTemplate, ShotPoint* point) {
    if (c.ShotObject(file, objectTemplate, point)) return testing::AssertionSuccess();
    const size_t shot = c.Shot(file);
    if (shot == ChannelReader::npos)
        return testing::AssertionFailure() << "no line \"screenshot " << file << "\"\n"
                                           << c.LastOf("screenshot ");
    return testing::AssertionFailure()
           << "no shot_object " << objectTemplate << " in the report of " << file << "\n"
           << c.LastOf("shot_object ", 10, shot, c.ShotEnd(shot));
}

// The opening shot three seconds in: the hut's bullseye is painted on its
// front wall (a decal of white and red rings), and the boulder's shadow darkens the
// grass right of it and away from the camera (the sun shines from the left,
// behind the camera) to 70 %, the mission's default shadow being black at
// 0.3; the grass left of the boulder keeps its light but for the blend along
// the checker's edges. The first powder keg, blown at the start, has left
// its scorch mark, the second decal. Played once for the suite.
class EffectsBouldersShadowRunTest : public SharedRunTest<EffectsBouldersShadowRunTest> {
  public:
    static void Play(SharedRun& run) { PlayMissionShots(run, 5.0f, "3.0"); }
};

// The bullseye, the first keg's scorch and the showcase's; the boulder's
// shadow and the player's (behind the camera).
TEST_F(EffectsBouldersShadowRunTest, TheDecalsAndTheShadowsAreActive) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("screenshot shot.tga")));
    EXPECT_TRUE(c.Has(LineIs("decals active 3 shadows active 2 postfx 0"), c.Shot("shot.tga")));
}

// The bullseye: white rings and red ones.
TEST_F(EffectsBouldersShadowRunTest, TheHutShowsItsBullseye) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const int white = Count(shot, 0.15f, 0.85f, [](uint32_t c) { return Near(c, 0xF0F0F0, 7); });
    const int red = Count(shot, 0.15f, 0.85f, [](uint32_t c) { return Near(c, 0xD02020, 12); });
    EXPECT_GT(white + red, shot.width * shot.height / 400);
    EXPECT_GT(red, shot.width * shot.height / 2000);
    EXPECT_GT(white, shot.width * shot.height / 2000);
}

TEST_F(EffectsBouldersShadowRunTest, TheBouldersShadowDarkensTheGrassRightOfIt) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    ShotPoint boulder;
    ASSERT_TRUE(ShotPlaces(Channel(), "shot.tga", "boulder", &boulder));
    const float bx = boulder.x, by = boulder.y;
    const float w = float(shot.width), h = float(shot.height);
    const int right = ShadowedGround(shot, bx, bx + w / 8, by - h / 40, by + h / 10);
    const int left = ShadowedGround(shot, bx - w / 8, bx, by - h / 40, by + h / 10);
    EXPECT_GT(right, shot.width * shot.height / 1000);
    EXPECT_LT(left, right / 5);
}

TEST_F(EffectsBouldersShadowRunTest, EveryKeyTheEffectsUseIsThere) {
    EXPECT_FALSE(std::ifstream(Folder() + "/vshader.err").good()) << "every key the effects use is there";
}

// The mirror ball (1.2 in radius, resting on the ground) as the screenshot
// of the given name shows it: the middle of its disc and its radius on the
// screen, about (a unit is 330 pixels wide one unit away). Radius 0 when the
// shot's report does not place it.
struct BallDisc {
    float x = 0.0f, y = 0.0f, radius = 0.0f;
};
BallDisc FindMirrorBall(const ChannelReader& c, const std::string& shot) {
    BallDisc ball;
    ShotPoint at;
    if (!c.ShotObject(shot, "mirror_ball", &at) || at.depth <= 0.0f) return ball;
    // The object's origin is at its foot.
    ball.radius = 1.2f * 330.0f / at.depth;
    ball.x = at.x;
    ball.y = at.y + ball.radius;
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
// right, the side facing the player, and no longer on its left. Played once
// for the suite.
class EffectsMirrorBallRunTest : public SharedRunTest<EffectsMirrorBallRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        // Ahead, right past the front of the ball, and ahead again, to stand
        // beside it on the grass, short of the mounted gun's base: the
        // soldiers by the fallen hut shoot at the player by then, and a hit's
        // shove must not carry it up onto the gun.
        std::ofstream(data + "/keys.txt")
            << "after screenshot again.tga\n1 down W\n15 up W\n16 down D\n40 up D\n41 down W\n68 up W\n";
        PlayMissionShots(run, 10.0f, "6.0",
                         {{"again.tga", "6.55"}, {"stale.tga", "8.35"}, {"after.tga", "8.65"}},
                         {"GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }
};

TEST_F(EffectsMirrorBallRunTest, ThePlayersShadowFallsOnTheGroundBesideIt) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    ShotPoint player;
    ASSERT_TRUE(ShotPlaces(Channel(), "shot.tga", "trotter", &player));
    const float px = player.x, py = player.y;
    const float w = float(shot.width), h = float(shot.height);
    // Boxes from just below its feet to a twentieth of the height above them.
    const int right = ShadowedGround(shot, px + w / 64, px + w / 8, py - h / 80, py + h / 20);
    const int left = ShadowedGround(shot, px - w / 8, px - w / 64, py - h / 80, py + h / 20);
    EXPECT_GT(right, shot.width * shot.height / 1000) << "left " << left;
    EXPECT_LT(left, right / 5) << "right " << right;
}

// Ahead and right of the player, the mirror ball (dark but for what it
// reflects) shows the surroundings its environment map drew, the right way
// up: the blue sky over its upper half (nothing blue stands behind it, only
// grass), the green ground below its middle (its bottom reflects its own
// top).
TEST_F(EffectsMirrorBallRunTest, TheMirrorBallReflectsTheSkyAboveAndTheGroundBelow) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const BallDisc ball = FindMirrorBall(Channel(), "shot.tga");
    ASSERT_GT(ball.radius, 0.0f) << Channel().LastOf("shot_object mirror_ball ");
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
}

// The ball is left out of its own cube's faces: no draw samples the texture
// it draws into.
TEST_F(EffectsMirrorBallRunTest, TheMirrorBallIsLeftOutOfItsOwnCube) {
    EXPECT_TRUE(Channel().HasNo("draw_feedback "));
}

// The player, left of the ball, shows in its left half.
TEST_F(EffectsMirrorBallRunTest, TheMirrorBallShowsThePlayerOnItsLeft) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const BallDisc ball = FindMirrorBall(Channel(), "shot.tga");
    ASSERT_GT(ball.radius, 0.0f) << Channel().LastOf("shot_object mirror_ball ");
    const CoatInBall before = FindCoatInBall(shot, ball);
    EXPECT_GT(before.left, 5);
    EXPECT_LE(before.right * 4, before.left) << before.right;
}

// Redrawn with nothing near it moved (only soldiers far off): the same
// ball, its reflection nearly all as it was.
TEST_F(EffectsMirrorBallRunTest, ItsReflectionStaysAsItWasWhileNothingNearItMoves) {
    const Screenshot shot(Folder() + "/shot.tga"), again(Folder() + "/again.tga");
    ASSERT_FALSE(shot.Empty());
    ASSERT_FALSE(again.Empty());
    const BallDisc ball = FindMirrorBall(Channel(), "shot.tga");
    ASSERT_GT(ball.radius, 0.0f) << Channel().LastOf("shot_object mirror_ball ");
    const BallDisc ballAgain = FindMirrorBall(Channel(), "again.tga");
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
}

// The player has come to stand right of the ball on the screen, about as
// far from the camera. Before the redraw the ball still shows the player
// where it stood; after it, on the side facing the player, large; gone from
// the other.
TEST_F(EffectsMirrorBallRunTest, TheNextRedrawShowsThePlayerOnTheSideFacingIt) {
    const ChannelReader& c = Channel();
    const Screenshot stale(Folder() + "/stale.tga"), after(Folder() + "/after.tga");
    ASSERT_FALSE(stale.Empty() || after.Empty());
    const BallDisc ball = FindMirrorBall(c, "shot.tga");
    ASSERT_GT(ball.radius, 0.0f) << c.LastOf("shot_object mirror_ball ");
    const BallDisc beside = FindMirrorBall(c, "after.tga");
    ASSERT_GT(beside.radius, ball.radius) << c.LastOf("shot_object mirror_ball ");
    ShotPoint player;
    ASSERT_TRUE(ShotPlaces(c, "after.tga", "trotter", &player));
    EXPECT_GT(player.x, beside.x + beside.radius);
    EXPECT_NEAR(player.depth, 1.2f * 330.0f / beside.radius, 3.0f);
    const CoatInBall old = FindCoatInBall(stale, FindMirrorBall(c, "stale.tga"));
    EXPECT_GT(old.left, 5);
    EXPECT_LE(old.right * 4, old.left) << old.right;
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

// A colour's channel at the shift (16 red, 8 green, 0 blue).
int ColourChannel(uint32_t c, int shift) {
    return int(c >> shift & 0xFF);
}

// The crate of the shadow level seen from straight above: the box its wood
// covers on the picture (lit or shaded: red over green over blue) and its
// brightest red.
struct ShadowLevelCrate {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1, brightest = 0;

    static bool Wood(uint32_t c) {
        return ColourChannel(c, 16) > ColourChannel(c, 8) + 15 &&
               ColourChannel(c, 8) > ColourChannel(c, 0) + 5;
    }
    explicit ShadowLevelCrate(const Screenshot& shot) : x0(shot.width), y0(shot.height) {
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) {
                const uint32_t c = shot.At(x, y);
                if (!Wood(c)) continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                brightest = std::max(brightest, ColourChannel(c, 16));
            }
    }
    int MiddleX() const { return (x0 + x1) / 2; }
    int MiddleY() const { return (y0 + y1) / 2; }
    // A unit of the level on the picture: the crate is 8 wide.
    float Unit() const { return float(x1 - x0) / 8.0f; }
};

// The shadow level with decals switched off in the options, shot a second
// in from straight above: the stone block's shadow falls on the crate's top
// beside it (the block casts onto objects); the effect beside the crate has
// run its scorch command and the scorch lies among the active decals, yet
// the grass under it shows no scorch; the effect's red light reddens the
// grass round it. With post effects on, the same view takes a colour grade
// and then a radial blur, each started by a trigger of the level's timer.
// Played once for the suite.
class EffectsShadowLevelRunTest : public SharedRunTest<EffectsShadowLevelRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        WriteOptions(run.folder.Path(),
                     {{"&m_options.m_enableDecals", false}, {"&m_options.m_enablePostFx", true}});
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_fx_shadows"},
                           {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_SCREENSHOT=shot.tga,grade.tga,blur.tga",
                            "GAME_SCREENSHOT_TIME=1.0,1.5,2.2"},
                           "screenshot blur.tga\n");
    }

  protected:
    // The rows of the letterboxed view the grade and the blur are checked in.
    static int Top(const Screenshot& p) { return int(0.13f * float(p.height)); }
    static int Bottom(const Screenshot& p) { return int(0.87f * float(p.height)); }
};

TEST_F(EffectsShadowLevelRunTest, EveryCueItPlayedIsInTheLevel) {
    EXPECT_EQ(MissingSounds(), "");
}

// The scorch lies among the active decals, and the block casts its shadow.
TEST_F(EffectsShadowLevelRunTest, TheScorchIsAnActiveDecalAndTheBlockCastsItsShadow) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("screenshot shot.tga")));
    EXPECT_TRUE(c.Has(LineIs("decals active 1 shadows active 1 postfx 0"), c.Shot("shot.tga")));
}

// Neither the shadows nor the post effects sample a target they draw into.
TEST_F(EffectsShadowLevelRunTest, NoPassSamplesTheTargetItDrawsInto) {
    EXPECT_TRUE(Channel().HasNo("draw_feedback "));
}

// The shadow: the crate's wood darkened, right of the block (the sun shines
// towards +x) and none left of it.
TEST_F(EffectsShadowLevelRunTest, TheBlocksShadowFallsOnTheCratesTop) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const ShadowLevelCrate crate(shot);
    ASSERT_GT(crate.x1 - crate.x0, shot.width / 10) << "the crate in view";
    auto shaded = [&](uint32_t c) {
        return ShadowLevelCrate::Wood(c) && ColourChannel(c, 16) * 10 < crate.brightest * 8;
    };
    const int right = shot.Count(crate.MiddleX(), crate.x1, crate.y0, crate.y1 + 1, shaded);
    const int left = shot.Count(crate.x0, crate.MiddleX(), crate.y0, crate.y1 + 1, shaded);
    EXPECT_GT(float(right), crate.Unit() * crate.Unit()) << "left " << left;
    EXPECT_LT(left * 10, right) << "right " << right;
}

// The scorch's place, 8 left of the crate's middle: no burnt black.
TEST_F(EffectsShadowLevelRunTest, TheScorchIsNotSeenWithDecalsSwitchedOff) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const ShadowLevelCrate crate(shot);
    ASSERT_GT(crate.x1 - crate.x0, shot.width / 10) << "the crate in view";
    const int cx = crate.MiddleX(), cy = crate.MiddleY(), u = int(crate.Unit());
    auto burnt = [&](uint32_t c) {
        return std::max({ColourChannel(c, 16), ColourChannel(c, 8), ColourChannel(c, 0)}) < 0x28;
    };
    EXPECT_EQ(shot.Count(cx - 10 * u, cx - 6 * u, cy - 2 * u, cy + 2 * u, burnt), 0);
}

// The red light there: the grass round it redder than as far right of the crate.
TEST_F(EffectsShadowLevelRunTest, TheEffectsRedLightReddensTheGrassRoundIt) {
    const Screenshot shot(Folder() + "/shot.tga");
    ASSERT_FALSE(shot.Empty());
    const ShadowLevelCrate crate(shot);
    ASSERT_GT(crate.x1 - crate.x0, shot.width / 10) << "the crate in view";
    const int cx = crate.MiddleX(), cy = crate.MiddleY(), u = int(crate.Unit());
    auto red = [&](int x) {
        long sum = 0, n = 0;
        for (int y = cy - 2 * u; y < cy + 2 * u; ++y)
            for (int dx = -2 * u; dx < 2 * u; ++dx, ++n) sum += ColourChannel(shot.At(x + dx, y), 16);
        return n > 0 ? float(sum) / float(n) : 0.0f;
    };
    EXPECT_GT(red(cx - 8 * u), red(cx + 8 * u) + 12.0f);
}

// Under the still camera, the level's timer starts a colour grade 1.2 s in
// and a radial blur 1.9 s in, each for half a second; the pictures at 1.5 s
// and 2.2 s are compared with the one at 1.0 s. Both grade and blur the
// letterboxed view alone: the bars above and below it stay black.
TEST_F(EffectsShadowLevelRunTest, TheGradeAndTheBlurRunWithinTheLetterboxedView) {
    const ChannelReader& c = Channel();
    const Screenshot grade(Folder() + "/grade.tga"), blur(Folder() + "/blur.tga");
    ASSERT_FALSE(grade.Empty() || blur.Empty());
    const auto lit = [](uint32_t v) { return v != 0; };
    EXPECT_EQ(Count(grade, 0.0f, 0.11f, lit) + Count(grade, 0.89f, 1.0f, lit), 0) << "grade";
    EXPECT_EQ(Count(blur, 0.0f, 0.11f, lit) + Count(blur, 0.89f, 1.0f, lit), 0) << "blur";
    for (const char* name : {"grade.tga", "blur.tga"}) {
        const std::string file = name;
        ASSERT_TRUE(c.Has(LineIs("screenshot " + file)));
        EXPECT_TRUE(c.Has(LineIs("decals active 1 shadows active 1 postfx 1"), c.Shot(file))) << name;
    }
}

// The grade (threshold 0.1, addition 1): each channel of the picture gains
// what it has above 0.1 of full, so the dark grass's red (26) stays and its
// green (56) becomes 87. Checked where the picture is flat (its blurred
// copies are the pixel's own colour there).
TEST_F(EffectsShadowLevelRunTest, TheColourGradeLiftsEachChannelAboveItsThreshold) {
    const Screenshot shot(Folder() + "/shot.tga"), grade(Folder() + "/grade.tga");
    ASSERT_FALSE(shot.Empty() || grade.Empty());
    const int top = Top(shot), bottom = Bottom(shot);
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
                const float v = float(ColourChannel(c, s)),
                            want = std::min(255.0f, v + std::max(0.0f, v - 25.5f));
                near = near && std::fabs(float(ColourChannel(grade.At(x, y), s)) - want) <= 8.0f;
            }
            graded += near ? 1 : 0;
        }
    EXPECT_GT(flat, shot.width * shot.height / 100);
    EXPECT_GT(graded, flat * 95 / 100) << "of " << flat;
}

// The radial blur (none within 0.1 of the middle, full from 0.6 out): the
// sharp steps between neighbouring pixels (the checker's and the crate's
// edges) stay within 0.1 of the middle and are gone from 0.3 out.
TEST_F(EffectsShadowLevelRunTest, TheRadialBlurSmoothsTheViewAwayFromItsMiddle) {
    const Screenshot shot(Folder() + "/shot.tga"), blur(Folder() + "/blur.tga");
    ASSERT_FALSE(shot.Empty() || blur.Empty());
    const int top = Top(shot), bottom = Bottom(shot);
    auto steps = [&](const Screenshot& p, float from, float to) {
        int n = 0;
        for (int y = top; y + 1 < bottom; ++y)
            for (int x = 0; x + 1 < p.width; ++x) {
                const float du = (float(x) + 0.5f) / float(p.width) - 0.5f;
                const float dv = (float(y) + 0.5f) / float(p.height) - 0.5f;
                const float d = std::sqrt(du * du + dv * dv);
                if (d < from || d >= to) continue;
                const int g = ColourChannel(p.At(x, y), 8);
                n += std::abs(ColourChannel(p.At(x + 1, y), 8) - g) > 12 ? 1 : 0;
                n += std::abs(ColourChannel(p.At(x, y + 1), 8) - g) > 12 ? 1 : 0;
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
