// The options pages in the real game: from the front end's main menu the
// keys open the options, lower the sound volume on the sound page, bind a
// second key to moving forward on the controls page and apply a brighter
// screen on the graphics page; the options file written afterwards holds all three.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The data of the options file's record of the name, or empty when there is none.
std::string Record(const std::string& content, const char* name) {
    return FindOptionRecord(content, OptionHash(name));
}

// Pixels of a screenshot inside a rectangle (fractions, y upward) that the test accepts.
template <class F>
int CountPixels(const std::string& path, float x0, float x1, float y0, float y1, F accept) {
    const std::string bytes = ReadWholeFile(path);
    GFX_Image image{};
    if (!GFX_ReadTGA(bytes.data(), bytes.size(), &image) || image.m_format != GFX_PF_A8R8G8B8) return -1;
    int n = 0;
    for (int y = int(y0 * float(image.m_height)); y < int(y1 * float(image.m_height)); ++y)
        for (int x = int(x0 * float(image.m_width)); x < int(x1 * float(image.m_width)); ++x) {
            uint32_t v;
            std::memcpy(&v, image.PixelAt(x, y), 4);
            n += accept(v & 0xFFFFFFu) ? 1 : 0;
        }
    GFX_FreeImagePixels(&image);
    return n;
}

// One run of the front end at a fixed step of 20 ms a frame. Main menu:
// Down and Return open "Options"; Return opens the sound page, Left lowers
// the effects volume a step (0.8 to 0.75), Escape goes back; Down and
// Return open the controls page, Return on the forward line captures a key
// and I becomes its second key; Escape goes back; Down and Return open the
// graphics page, Right raises the brightness a step, and Apply stores it.
// Played once for the suite.
class SettingsRunTest : public SharedRunTest<SettingsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        // Each step waits for the page it acts on, however long the movie and
        // the loading take, and for its quarter-second fade-in, during which
        // the page takes no keys (a fixed step of 20 ms a frame makes that 13
        // frames on any machine).
        run.folder.WriteFile(
            "keys.txt",
            "after menu MainMenu\n"
            "50 down Down\n55 up Down\n80 down Return\n85 up Return\n"  // Options
            "after menu Options\n50 down Return\n55 up Return\n"        // the sound page
            "after menu SfxOpt\n50 down Left\n55 up Left\n"             // Left: a step down
            "80 screenshot sound.tga\n"
            "130 down Escape\n135 up Escape\n"  // back
            "after menu Options\n"
            "50 down Down\n55 up Down\n80 down Return\n85 up Return\n"  // the controls page
            "after menu ShowControls\n50 down Return\n55 up Return\n"   // capture a key for Forward
            "100 down I\n105 up I\n"                                    // its second key
            "150 screenshot controls.tga\n"
            "200 down Escape\n205 up Escape\n"  // back
            "after menu Options\n"
            "50 down Down\n55 up Down\n100 down Return\n105 up Return\n"  // the graphics page
            "after menu GfxOpt\n50 down Right\n55 up Right\n"             // Right: brighter
            "100 down Down\n105 up Down\n150 down Down\n155 up Down\n"
            "200 down Down\n205 up Down\n250 down Return\n255 up Return\n");  // Apply
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                           {"GAME_QUIT_AFTER_FRAMES=2600", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"});
    }

  protected:
    // The options file written at the end of the run ("<bad>" when it cannot be read).
    static std::string Options() {
        return SaveFileWriter::Inflate(ReadWholeFile(Folder() + "/SavedGames/options.opt"));
    }
};

// The keys open the pages and give their commands in order.
TEST_F(SettingsRunTest, TheKeysWalkThroughTheOptionsPagesInOrder) {
    const ChannelReader& c = Channel();
    size_t at = 0;
    for (const char* line :
         {"menu MainMenu", "menu command 3 MainMenu", "menu Options", "menu command 54 Options",
          "menu SfxOpt", "screenshot sound.tga", "menu command 10 Options", "menu ShowControls",
          "menu command 44 ShowControls", "key binding changed", "screenshot controls.tga",
          "menu command 52 Options", "menu GfxOpt", "menu command 76 GfxOpt", "menu Options"}) {
        ASSERT_TRUE(c.Has(LineIs(line), at)) << "in order";
        at = c.Find(LineIs(line), at);
    }
}

// The options file holds the new volume: the effects a step lower, 0.75.
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheLoweredVolume) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    const std::string volume = Record(content, "&m_options.m_soundVolume");
    ASSERT_EQ(volume.size(), 4u);
    EXPECT_NEAR(ValueAt<float>(volume, 0), 0.75f, 1e-5f);
}

// The options file holds the brightness applied on the graphics page (1.5 to 1.6).
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheAppliedBrightness) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    const std::string brightness = Record(content, "&m_options.m_brightness");
    ASSERT_EQ(brightness.size(), 4u);
    EXPECT_NEAR(ValueAt<float>(brightness, 0), 1.6f, 1e-5f);
}

// The options file holds the forward action's two keys (W, then I), and no other change.
TEST_F(SettingsRunTest, TheOptionsFileKeepsTheSecondKeyForForward) {
    const std::string content = Options();
    ASSERT_NE(content, "<bad>");
    const std::string bindings = Record(content, "&m_control->m_inputActions");
    ASSERT_EQ(bindings.size(), 280u);
    EXPECT_EQ(ValueAt<int32_t>(bindings, 0), 17);            // forward: W
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 35), 23);       // and I
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 1), 31);        // backward keeps S
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * (35 + 1)), 0);  // and nothing else
}

// The sound page: the effects bar filled to three quarters (green from
// x 280 to 424 of 640, dark from there to 472), "75" beside it.
TEST_F(SettingsRunTest, TheSoundPageShowsTheEffectsBarAtThreeQuarters) {
    const std::string sound = Folder() + "/sound.tga";
    auto green = [](uint32_t v) { return (v >> 8 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) < 0x60 && (v & 0xFF) < 0x60; };
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) > 0x80 || (v >> 8 & 0xFF) > 0x80 || (v & 0xFF) > 0x80; };
    const float bar0 = 262.0f / 480.0f, bar1 = 266.0f / 480.0f;
    EXPECT_GT(CountPixels(sound, 0.45f, 0.65f, bar0, bar1, green), 200) << "the filled part";
    EXPECT_EQ(CountPixels(sound, 0.67f, 0.73f, bar0, bar1, green), 0) << "the empty quarter";
    EXPECT_GT(CountPixels(sound, 0.75f, 0.82f, 0.52f, 0.57f, lit), 10) << "the label";
}

// The controls page: "W or I" beside Forward is wider than "S" beside Back.
TEST_F(SettingsRunTest, TheControlsPageShowsBothKeysForForward) {
    auto lit = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0x80 || (v >> 8 & 0xFF) > 0x80 || (v & 0xFF) > 0x80;
    };
    const std::string controls = Folder() + "/controls.tga";
    const int forward = CountPixels(controls, 0.52f, 0.7f, 0.61f, 0.64f, lit);
    const int backward = CountPixels(controls, 0.52f, 0.7f, 0.56f, 0.59f, lit);
    EXPECT_GT(backward, 5) << "S";
    EXPECT_GT(forward, 2 * backward) << "W or I";
}
#endif

}  // namespace
