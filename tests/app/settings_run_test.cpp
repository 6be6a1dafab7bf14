// The options pages in the real game: from the front end's main menu the
// keys open the options, change a volume and tick a checkbox on the sound
// page, bind a key, tick a checkbox and invert the mouse on the controls
// page and apply a brighter screen, a choice and a checkbox on the graphics
// page; the options file written afterwards holds them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The data of the options file's record of the name, or empty when there is none.
std::string Record(const std::string& content, const char* name) {
    return FindOptionRecord(content, OptionHash(name));
}

bool LitPixel(uint32_t v) {
    return (v >> 16 & 0xFF) > 0x80 || (v >> 8 & 0xFF) > 0x80 || (v & 0xFF) > 0x80;
}
bool TickedRed(uint32_t v) {
    return (v >> 16 & 0xFF) > 0x60 && (v >> 8 & 0xFF) < 0x30 && (v & 0xFF) < 0x30;
}

// Checks that the lines come in this order, each at or after the one before.
void ExpectMenuLinesInOrder(const ChannelReader& c, const std::vector<LineMatch>& lines) {
    size_t at = 0;
    for (const LineMatch& line : lines) {
        ASSERT_TRUE(c.Has(line, at));
        at = c.Find(line, at);
    }
}

// Main menu: Down and Return open "Options"; Return opens the sound page,
// Left lowers the effects volume a step (0.8 to 0.75), Return on the last
// checkbox switches the subtitles in play on, Escape goes back; Down and
// Return open the controls page, Return on the forward line captures a key
// and I becomes its second key, the aiming help is ticked and the mouse's
// vertical look inverted; Escape goes back; Down and Return open the
// graphics page, Right raises the brightness a step, Left lowers the texture
// detail, Return clears the shadows' box, and Apply stores them. Played once
// for the suite; the last test plays the mission with the subtitles on.
class SettingsRunTest : public SharedRunTest<SettingsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        // Each step waits for the page it acts on, however long the movie and
        // the loading take, and for its quarter-second fade-in, during which
        // the page takes no keys (a fixed step of 20 ms a frame makes that 13
        // frames on any machine).
        // Presses of Down, one every 20 frames from the frame given.
        auto downs = [](int from, int count) {
            std::string keys;
            for (int i = 0; i < count; ++i)
                keys += std::to_string(from + 20 * i) + " down Down\n" + std::to_string(from + 20 * i + 5) +
                        " up Down\n";
            return keys;
        };
        run.folder.WriteFile(
            "keys.txt",
            "after menu MainMenu\n"
            "50 down Down\n55 up Down\n80 down Return\n85 up Return\n"  // Options
            "after menu Options\n50 down Return\n55 up Return\n"        // the sound page
            "after menu SfxOpt\n50 down Left\n55 up Left\n"             // a step down
            "80 screenshot sound.tga\n" +
                downs(100, 4) +                     // to the subtitles in play
                "180 down Return\n185 up Return\n"  // ticked
                "210 screenshot subtitles.tga\n"
                "230 down Escape\n235 up Escape\n"  // back
                "after menu Options\n"
                "50 down Down\n55 up Down\n80 down Return\n85 up Return\n"  // the controls page
                "after menu ShowControls\n50 down Return\n55 up Return\n"   // capture a key for Forward
                "100 down I\n105 up I\n"
                "150 screenshot controls.tga\n" +
                downs(170, 6) +                     // to the aiming help
                "300 down Return\n305 up Return\n"  // ticked
                "330 down Up\n335 up Up\n"          // to the mouse's inversion
                "360 down Return\n365 up Return\n"  // inverted
                "400 down Escape\n405 up Escape\n"  // back
                "after menu Options\n"
                "50 down Down\n55 up Down\n100 down Return\n105 up Return\n"  // the graphics page
                "after menu GfxOpt\n50 down Right\n55 up Right\n" +           // brighter
                downs(100, 3) +                                               // to the texture detail
                "160 down Left\n165 up Left\n" +                              // a step lower
                downs(180, 6) +                                               // to the shadows
                "300 down Return\n305 up Return\n"                            // off
                "330 screenshot graphics.tga\n" +
                downs(350, 4) +  // to Apply
                "450 down Return\n455 up Return\n");
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                           {"GAME_QUIT_AFTER_FRAMES=3400", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"});
    }

  protected:
    // The options file the run wrote, inflated ("<bad>" when it cannot be read).
    static std::string Options() {
        return SaveFileWriter::Inflate(ReadWholeFile(Folder() + "/SavedGames/options.opt"));
    }
    // A screenshot the run took, by its file name.
    static std::string Shot(const char* name) { return Folder() + "/" + name; }
};

// The pages open and their commands run in the order the keys ask for.
TEST_F(SettingsRunTest, ThePagesOpenAndTheirCommandsRunInOrder) {
    ExpectMenuLinesInOrder(Channel(), {LineIs("menu MainMenu"),
                                       LineIs("menu command 3 MainMenu"),
                                       LineIs("menu Options"),
                                       LineIs("menu command 54 Options"),
                                       LineIs("menu SfxOpt"),
                                       LineIs("screenshot sound.tga"),
                                       LineIs("menu command 38 SfxOpt"),
                                       LineIs("screenshot subtitles.tga"),
                                       LineIs("menu command 10 Options"),
                                       LineIs("menu ShowControls"),
                                       LineIs("menu command 44 ShowControls"),
                                       LineIs("key binding changed"),
                                       LineIs("screenshot controls.tga"),
                                       LineIs("menu command 79 ShowControls"),
                                       LineIs("menu command 13 ShowControls"),
                                       LineIs("menu command 52 Options"),
                                       LineIs("menu GfxOpt"),
                                       LineIs("menu command 55 GfxOpt"),
                                       LineIs("screenshot graphics.tga"),
                                       LineIs("menu command 76 GfxOpt"),
                                       LineIs("menu Options")});
}

// Every setting's label and every choice's value has its text.
TEST_F(SettingsRunTest, EveryLabelAndChoiceHasItsText) {
    EXPECT_TRUE(Channel().HasNo(LineHas("Text lookup failure")));
}

// The options file holds the new volume, the forward action's two keys
// (W, then I) and the brightness applied on the graphics page (1.5 to 1.6).
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheVolumeTheBrightnessAndForwardsTwoKeys) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    const std::string volume = Record(content, "&m_options.m_soundVolume");
    ASSERT_EQ(volume.size(), 4u);
    EXPECT_NEAR(ValueAt<float>(volume, 0), 0.75f, 1e-5f);
    const std::string brightness = Record(content, "&m_options.m_brightness");
    ASSERT_EQ(brightness.size(), 4u);
    EXPECT_NEAR(ValueAt<float>(brightness, 0), 1.6f, 1e-5f);
    const std::string bindings = Record(content, "&m_control->m_inputActions");
    ASSERT_EQ(bindings.size(), 280u);
    EXPECT_EQ(ValueAt<int32_t>(bindings, 0), 17);            // forward: W
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 35), 23);       // and I
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 1), 31);        // backward keeps S
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * (35 + 1)), 0);  // and nothing else
}

// The ticked boxes and the inverted mouse: in-game subtitles and aiming
// help on; looking up is bound to the mouse moving down and the other way round.
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheTickedBoxesAndTheInvertedMouse) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    for (const char* name : {"&m_options.m_SubtitlesGame", "&m_options.m_autoAim"}) {
        const std::string ticked = Record(content, name);
        ASSERT_EQ(ticked.size(), 1u) << name;
        EXPECT_EQ(ticked[0], 1) << name;
    }
    const std::string bindings = Record(content, "&m_control->m_inputActions");
    ASSERT_EQ(bindings.size(), 280u);
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 6), 0x10001);  // look up: the mouse down
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 7), 0x10000);  // look down: the mouse up
}

// The graphics page's choice and checkbox, applied with the brightness:
// the texture detail a step lower (4 to 3), the shadows off.
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheGraphicsPagesChoiceAndCheckbox) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    const std::string textureLod = Record(content, "&m_options.m_textureLod");
    ASSERT_EQ(textureLod.size(), 4u);
    EXPECT_EQ(ValueAt<int32_t>(textureLod, 0), 3);
    const std::string shadows = Record(content, "&m_options.m_enableShadows");
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0], 0);
}

// The sound page: the effects bar filled to three quarters (green from
// x 280 to 424 of 640, dark from there to 472), "75" beside it.
TEST_F(SettingsRunTest, TheSoundPageShowsTheEffectsBarAtThreeQuarters) {
    const std::string sound = Shot("sound.tga");
    auto green = [](uint32_t v) {
        return (v >> 8 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) < 0x60 && (v & 0xFF) < 0x60;
    };
    const float bar0 = 262.0f / 480.0f, bar1 = 266.0f / 480.0f;
    EXPECT_GT(CountPixels(sound, 0.45f, 0.65f, bar0, bar1, green), 200) << "the filled part";
    EXPECT_EQ(CountPixels(sound, 0.67f, 0.73f, bar0, bar1, green), 0) << "the empty quarter";
    EXPECT_GT(CountPixels(sound, 0.75f, 0.82f, 0.52f, 0.57f, LitPixel), 10) << "the label";
}

// The controls page: "W or I" beside Forward is wider than "S" beside Back.
TEST_F(SettingsRunTest, TheControlsPageShowsForwardsTwoKeys) {
    const std::string controls = Shot("controls.tga");
    const int forward = CountPixels(controls, 0.52f, 0.7f, 0.61f, 0.64f, LitPixel);
    const int backward = CountPixels(controls, 0.52f, 0.7f, 0.56f, 0.59f, LitPixel);
    EXPECT_GT(backward, 5) << "S";
    EXPECT_GT(forward, 2 * backward) << "W or I";
}

// The ticked box of the subtitles in play is filled red (x 232..248, y
// 102..118 of 640 x 480); the movies' box above it stays empty.
TEST_F(SettingsRunTest, TheSoundPageShowsTheSubtitlesInPlayTicked) {
    const std::string subtitles = Shot("subtitles.tga");
    EXPECT_GT(CountPixels(subtitles, 0.365f, 0.385f, 0.22f, 0.24f, TickedRed), 20) << "in play: ticked";
    EXPECT_EQ(CountPixels(subtitles, 0.365f, 0.385f, 0.28f, 0.30f, TickedRed), 0) << "movies: not ticked";
}

// The graphics page: the shadows' box, ticked by default, is empty now;
// the decals' box below it is still filled.
TEST_F(SettingsRunTest, TheGraphicsPageShowsTheShadowsOff) {
    const std::string graphics = Shot("graphics.tga");
    const auto box = [](int line) { return (390.0f - 26.0f * float(line)) / 480.0f; };
    EXPECT_EQ(CountPixels(graphics, 0.115f, 0.135f, box(9) - 0.01f, box(9) + 0.01f, TickedRed), 0)
        << "shadows off";
    EXPECT_GT(CountPixels(graphics, 0.115f, 0.135f, box(10) - 0.01f, box(10) + 0.01f, TickedRed), 10)
        << "decals on";
}

// In play, with the subtitles ticked on the sound page, the radio's
// spoken line becomes a message line.
TEST_F(SettingsRunTest, InPlayTheRadiosSpokenLineBecomesAMessageLine) {
    const std::string radio = "message Radio: all quiet at the creek.";
    const GameRun play =
        RunGame(GAME_EXECUTABLE, Folder(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"}, radio + "\n");
    ASSERT_EQ(play.exitCode, 0) << play.errors;
    EXPECT_TRUE(ChannelReader(play.channel).Has(LineEnds(radio)));
}

// "Default Keys" on the controls page, by the pointer, and "Yes": the
// mouse scale (0.9 in the options file the run starts with) goes back to
// the middle and the game says so; the options file keeps it. Played once
// for the suite.
class DefaultKeysSettingsRunTest : public SharedRunTest<DefaultKeysSettingsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        run.folder.WriteFile(
            "SavedGames/options.opt",
            SaveFileWriter::Build(
                OptionsWriter().Float(OptionHash("&m_options.m_mouseSensitivity"), 0.9f).Content()));
        auto click = [](int frame) {
            return std::to_string(frame) + " down Mouse1\n" + std::to_string(frame + 2) + " up Mouse1\n";
        };
        std::string script = "after menu MainMenu\n5 pointer 0.5 0.29\n" + click(12);  // Options
        script += "after menu Options\n5 pointer 0.5 0.458\n" + click(12);             // Controls
        script += "after menu ShowControls\n5 pointer 0.5 0.1875\n" + click(12);       // Default Keys
        script += "after menu YesNo\n15 pointer 0.5 0.458\n" + click(18);              // Yes
        script += "after menu Notify\n20 screenshot notify.tga\n";
        run.folder.WriteFile("keys.txt", script);
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                    {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt",
                     "GAME_DEBUG_FIXED_STEP_MS=40"},
                    "screenshot notify.tga\n");
    }
};

// The controls page, the question and the notice follow the clicks.
TEST_F(DefaultKeysSettingsRunTest, TheClicksLeadThroughTheQuestionToTheNotice) {
    ExpectMenuLinesInOrder(Channel(), {LineIs("menu command 10 Options"), LineIs("menu ShowControls"),
                                       LineIs("menu command 46 ShowControls"), LineIs("menu YesNo"),
                                       LineIs("menu command 29 YesNo"), LineIs("menu Notify")});
}

// Every text the pages show has its text.
TEST_F(DefaultKeysSettingsRunTest, EveryTextIsFound) {
    EXPECT_TRUE(Channel().HasNo(LineHas("Text lookup failure")));
}

// The options file keeps the mouse scale set back to the middle.
TEST_F(DefaultKeysSettingsRunTest, TheOptionsFileKeepsTheMouseScaleBackInTheMiddle) {
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(Folder() + "/SavedGames/options.opt"));
    const std::string scale = Record(content, "&m_options.m_mouseSensitivity");
    ASSERT_EQ(scale.size(), 4u);
    EXPECT_FLOAT_EQ(ValueAt<float>(scale, 0), 0.5f);
}
#endif

}  // namespace
