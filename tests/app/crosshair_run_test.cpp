// The crosshair in the real game program, on a small level with the sample
// mission's interface: the player faces a soldier and looks down onto it, so
// the machine gun's crosshair in the middle of the view takes its hostile
// look (red); a step to the side leaves nothing under it and it turns back to
// its neutral look (green). With the shark gun in hand its wider crosshair is drawn instead,
// and the first lock marker frames the soldier the gun aims at. Turning left
// then brings the bomb expert, a teammate farther off, under the crosshair:
// the friendly crosshair's blue frame is drawn in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
bool Red(uint32_t c) {
    return (c >> 16 & 0xFF) > 0xD0 && (c >> 8 & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
}
bool Green(uint32_t c) {
    return (c >> 16 & 0xFF) < 0x60 && (c >> 8 & 0xFF) > 0xD0 && (c & 0xFF) < 0x60;
}
// The friendly crosshair's blue.
bool Blue(uint32_t c) {
    return (c >> 16 & 0xFF) < 0x70 && (c >> 8 & 0xFF) > 0x60 && (c >> 8 & 0xFF) < 0xA0 && (c & 0xFF) > 0xD0;
}
// The lock marker's orange.
bool Orange(uint32_t c) {
    return (c >> 16 & 0xFF) > 0xD0 && (c >> 8 & 0xFF) > 0x70 && (c >> 8 & 0xFF) < 0xB0 && (c & 0xFF) < 0x50;
}

// The pixels within r of the middle of the picture that the test accepts.
template <class F>
int AtMiddle(const Screenshot& shot, int r, F accept) {
    return shot.Count(shot.width / 2 - r, shot.width / 2 + r, shot.height / 2 - r, shot.height / 2 + r,
                      accept);
}

// One run on a small level: the player faces a soldier 25 away, with the
// bomb expert beyond it to the left. Frames of 1/30 s: a frame of LookDown
// tilts the view onto the soldier (the view's centre passes over it at
// first) and a picture; D (move right) held for a while and a picture with
// nothing under the crosshair; Q to the shark gun and a picture of its
// crosshair and marker; the mouse turning the player slowly left until the
// channel names the teammate under the crosshair, then still, and a
// picture. Played once for the suite.
class CrosshairRunTest : public SharedRunTest<CrosshairRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        SampleLevel level;
        level.name = "lev_crosshair";
        level.textures = {{"grass", 0xFF408030u}};
        level.tables.push_back(
            {"mission_props",
             {PropValue::String("behavior", "mission"), PropValue::Bool("player_add_sharkgun", true)}});
        level.templates.push_back({"mission", {}, {}, "mission_props"});
        level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
        level.tables.push_back(
            {"globals_props",
             {PropValue::String("behavior", "global_settings"), PropValue::Int("machinegun_max_clip", 50),
              PropValue::Int("machinegun_max_ammo", 300), PropValue::Float("machinegun_range", 60.0f),
              PropValue::Int("sharkgun_max_clip", 5), PropValue::Int("sharkgun_max_ammo", 20),
              PropValue::Float("sharkgun_range", 40.0f)}});
        level.templates.push_back({"level_globals", {}, {}, "globals_props"});
        level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
        // Facing -y, towards the soldier 25 away.
        AddSamplePlayer(&level, 0.0f, 25.0f, 0.0f);
        AddSampleSoldiers(&level, true);
        AddSampleSharkGun(&level);
        AddSampleMissionInterface(&level);
        level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, 0.0f, 0.0f));
        // The bomb expert, a teammate, 30 ahead of the player and 20 degrees to
        // its left (where its side of the formation puts it, beyond the soldier
        // so that the view looking down onto the soldier passes over its body);
        // the caped companion is left out.
        AddSampleTeammates(&level);
        std::erase_if(level.instances, [](const InstanceSpec& i) { return i.templateName == "q111"; });
        for (InstanceSpec& i : level.instances)
            if (i.templateName == "molmer") {
                i.placement[0] = i.placement[5] = 1.0f;
                i.placement[3] = 30.0f * std::sin(0.349f);
                i.placement[7] = 25.0f - 30.0f * std::cos(0.349f);
            }
        for (PropertyTableSpec& table : level.tables)
            if (table.name == "molmer_props") {
                for (PropValue& v : table.values)
                    if (v.key == "formation_distance") v = PropValue::Float("formation_distance", 30.0f);
                table.values.push_back(PropValue::Int("collision_lod_index", 1));
            }
        // It takes the soldiers' collision model, which the crosshair's ray strikes.
        for (TemplateSpec& t : level.templates)
            if (t.name == "molmer") {
                t.variants.push_back("grunt_col");
                t.lods.push_back("grunt_col");
            }
        FlatLandscape ground;
        ground.nx = ground.ny = 6;
        ground.x0 = ground.y0 = -30.0f;
        ground.texture = "grass";
        level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
        if (WriteSampleLevel(data, level).empty()) {
            run.error = "the level lev_crosshair could not be written";
            return;
        }
        std::ofstream(data + "/keys.txt") << "30 down Down\n31 up Down\n35 screenshot hostile.tga\n"
                                             "40 down D\n55 up D\n60 screenshot neutral.tga\n"
                                             "70 down Q\n75 up Q\n100 screenshot shark.tga\n"
                                             "101 mouse -4 0\n"
                                             "after target crosshair molmer 5 auto Grunt_Soldier 4\n"
                                             "0 mouse 0 0\n2 screenshot friendly.tga\n";
        // The turn meets the teammate at frame 138 to 144 (seeds 1 to 5: where
        // the soldier's arrows knock it, it stands up a little aside); the run
        // goes on well past that.
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_crosshair"},
                           {"GAME_QUIT_AFTER_FRAMES=200", "GAME_DEBUG_FIXED_STEP_MS=33",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }

  protected:
    // The last line that starts with prefix before the screenshot's line
    // ("" when there is none).
    static std::string LastBefore(const std::string& prefix, const std::string& shot) {
        const ChannelReader& c = Channel();
        const size_t end = c.Shot(shot);
        if (end == ChannelReader::npos) return "";
        const size_t at = c.FindLast(prefix, end);
        return at == ChannelReader::npos ? "" : c.Line(at);
    }
    // For failures: the lines before the screenshot's line.
    static std::string Before(const std::string& shot) { return Channel().Near(Channel().Shot(shot), 12); }
};

// The soldier under the crosshair: the channel names it and the machine
// gun's crosshair takes its hostile look; nothing under it: the channel
// names nothing.
TEST_F(CrosshairRunTest, TheChannelNamesWhatIsUnderTheCrosshair) {
    EXPECT_EQ(LastBefore("target crosshair ", "hostile.tga").rfind("target crosshair Grunt_Soldier ", 0), 0u)
        << Before("hostile.tga");
    EXPECT_EQ(LastBefore("target crosshair ", "neutral.tga"), "target crosshair - -1 auto - -1")
        << Before("neutral.tga");
    EXPECT_TRUE(Channel().Has(LineEnds("hud ui_mg_crosshair hostile")));
}

// LookDown tilted the view down: the lens behind the player rose above
// its start (6.6, 2.5 over the pivot 4 above the feet).
TEST_F(CrosshairRunTest, LookingDownRaisesTheLens) {
    const ChannelReader& c = Channel();
    const size_t shot = c.Shot("hostile.tga");
    ASSERT_TRUE(c.Has(LineIs("screenshot hostile.tga")));
    const size_t lens = c.Find("camera at ", shot);
    ASSERT_TRUE(c.Has("camera at ", shot));
    const std::vector<float> at = c.Numbers(lens, "camera at");
    ASSERT_EQ(at.size(), 3u) << c.Near(lens);
    EXPECT_GT(at[2], 6.8f) << c.Near(lens);
}

// The machine gun's crosshair is drawn red over the soldier and green,
// of the same shape, over nothing.
TEST_F(CrosshairRunTest, TheCrosshairIsRedOverTheSoldierAndGreenOverNothing) {
    const Screenshot hostile(Folder() + "/hostile.tga"), neutral(Folder() + "/neutral.tga");
    ASSERT_FALSE(hostile.Empty() || neutral.Empty());
    EXPECT_GT(AtMiddle(hostile, 8, Red), 10);
    EXPECT_EQ(AtMiddle(hostile, 8, Green), 0);
    EXPECT_GT(AtMiddle(neutral, 8, Green), 10);
    EXPECT_EQ(AtMiddle(neutral, 8, Red), 0);
    EXPECT_NEAR(AtMiddle(hostile, 8, Red), AtMiddle(neutral, 8, Green), 4);
}

// The shark gun: its own crosshair, the machine gun's hidden, and the
// first lock marker shown where the soldier stands in the view.
TEST_F(CrosshairRunTest, TheSharkGunsCrosshairAndLockMarkerFrameTheSoldier) {
    const ChannelReader& c = Channel();
    const size_t shark = c.Find(LineEnds("hud ui_sharkgun_crosshair shown"));
    ASSERT_TRUE(c.Has(LineEnds("hud ui_sharkgun_crosshair shown")));
    // In the frame the shark gun's crosshair is shown, or later.
    EXPECT_TRUE(c.Has(LineEnds("hud ui_mg_crosshair hidden"), c.FrameStart(c.Frame(shark))));
    const size_t marker = c.FindLast("hud ui_multi_lock shown at ", c.Shot("shark.tga"));
    ASSERT_NE(marker, ChannelReader::npos) << Before("shark.tga");
    const std::vector<float> at = c.Numbers(marker, "shown at");
    ASSERT_GE(at.size(), 2u) << c.Near(marker);
    const Screenshot sharkShot(Folder() + "/shark.tga");
    ASSERT_FALSE(sharkShot.Empty());
    const int px = int(at[0] * float(sharkShot.width)), py = int(at[1] * float(sharkShot.height));
    EXPECT_GT(sharkShot.Count(px - 12, px + 12, py - 12, py + 12, Orange), 10) << px << " " << py;
}

// Turned left until the teammate is under the crosshair: the channel
// names it, the friendly crosshair is shown, and its blue frame is drawn
// in the middle of the view, a colour neither of the other looks has.
TEST_F(CrosshairRunTest, OverTheTeammateTheFriendlyCrosshairIsDrawn) {
    EXPECT_EQ(LastBefore("target crosshair ", "friendly.tga").rfind("target crosshair molmer ", 0), 0u)
        << Before("friendly.tga");
    EXPECT_EQ(LastBefore("hud ui_crosshair_friendly ", "friendly.tga"), "hud ui_crosshair_friendly shown")
        << Before("friendly.tga");
    EXPECT_EQ(
        LastBefore("hud ui_crosshair_friendly ", "shark.tga").rfind("hud ui_crosshair_friendly shown", 0),
        std::string::npos)
        << Before("shark.tga");
    const Screenshot friendly(Folder() + "/friendly.tga"), hostile(Folder() + "/hostile.tga"),
        neutral(Folder() + "/neutral.tga"), sharkShot(Folder() + "/shark.tga");
    ASSERT_FALSE(friendly.Empty() || hostile.Empty() || neutral.Empty() || sharkShot.Empty());
    EXPECT_GT(AtMiddle(friendly, 8, Blue), 10);
    EXPECT_EQ(AtMiddle(hostile, 8, Blue), 0);
    EXPECT_EQ(AtMiddle(neutral, 8, Blue), 0);
    EXPECT_EQ(AtMiddle(sharkShot, 14, Blue), 0);
}
#endif

}  // namespace
