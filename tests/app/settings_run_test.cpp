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
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The data of the options file's record of the name, or empty when there is none.
std::string Record(const std::string& content, const char* name) {
    return FindOptionRecord(content, OptionHash(name));
}

template <class T>
T ValueAt(const std::string& bytes, size_t offset) {
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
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

// Main menu: Down and Return open "Options"; Return opens the sound page,
// Left lowers the effects volume a step (0.8 to 0.75), Escape goes back;
// Down and Return open the controls page, Return on the forward line
// captures a key and I becomes its second key; Escape goes back; Down and
// Return open the graphics page, Right raises the brightness a step, and
// Apply stores it.
TEST(SettingsRunTest, TheOptionsPagesChangeAVolumeAndAKeyBindingThatTheOptionsFileKeeps) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    // Each step waits for the page it acts on, however long the movie and
    // the loading take, and for its quarter-second fade-in, during which
    // the page takes no keys (a fixed step of 20 ms a frame makes that 13
    // frames on any machine).
    data.WriteFile("keys.txt",
                   "after menu MainMenu\n"
                   "50 down 208\n55 up 208\n80 down 28\n85 up 28\n"        // Options
                   "after menu Options\n50 down 28\n55 up 28\n"            // the sound page
                   "after menu SfxOpt\n50 down 203\n55 up 203\n"           // Left: a step down
                   "80 screenshot sound.tga\n"
                   "130 down 1\n135 up 1\n"                                 // back
                   "after menu Options\n"
                   "50 down 208\n55 up 208\n80 down 28\n85 up 28\n"        // the controls page
                   "after menu ShowControls\n50 down 28\n55 up 28\n"       // capture a key for Forward
                   "100 down 23\n105 up 23\n"                                 // I
                   "150 screenshot controls.tga\n"
                   "200 down 1\n205 up 1\n"                                 // back
                   "after menu Options\n"
                   "50 down 208\n55 up 208\n100 down 28\n105 up 28\n"        // the graphics page
                   "after menu GfxOpt\n50 down 205\n55 up 205\n"           // Right: brighter
                   "100 down 208\n105 up 208\n150 down 208\n155 up 208\n"
                   "200 down 208\n205 up 208\n250 down 28\n255 up 28\n");  // Apply
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=2600", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu MainMenu\n", "menu command 3 MainMenu\n", "menu Options\n",
                             "menu command 54 Options\n", "menu SfxOpt\n", "screenshot sound.tga\n",
                             "menu command 10 Options\n", "menu ShowControls\n", "menu command 44 ShowControls\n",
                             "key binding changed\n", "screenshot controls.tga\n", "menu command 52 Options\n",
                             "menu GfxOpt\n", "menu command 76 GfxOpt\n", "menu Options\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }

    // The options file holds the new volume, the forward action's two keys
    // (W, then I) and the brightness applied on the graphics page (1.5 to 1.6).
    const std::string content =
        SaveFileWriter::Inflate(ReadWholeFile(data.Path() + "/SavedGames/options.opt"));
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

    // The sound page: the effects bar filled to three quarters (green from
    // x 280 to 424 of 640, dark from there to 472), "75" beside it.
    const std::string sound = data.Path() + "/sound.tga";
    auto green = [](uint32_t v) { return (v >> 8 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) < 0x60 && (v & 0xFF) < 0x60; };
    auto lit = [](uint32_t v) { return (v >> 16 & 0xFF) > 0x80 || (v >> 8 & 0xFF) > 0x80 || (v & 0xFF) > 0x80; };
    const float bar0 = 262.0f / 480.0f, bar1 = 266.0f / 480.0f;
    EXPECT_GT(CountPixels(sound, 0.45f, 0.65f, bar0, bar1, green), 200) << "the filled part";
    EXPECT_EQ(CountPixels(sound, 0.67f, 0.73f, bar0, bar1, green), 0) << "the empty quarter";
    EXPECT_GT(CountPixels(sound, 0.75f, 0.82f, 0.52f, 0.57f, lit), 10) << "the label";
    // The controls page: "W or I" beside Forward is wider than "S" beside Back.
    const std::string controls = data.Path() + "/controls.tga";
    const int forward = CountPixels(controls, 0.52f, 0.7f, 0.61f, 0.64f, lit);
    const int backward = CountPixels(controls, 0.52f, 0.7f, 0.56f, 0.59f, lit);
    EXPECT_GT(backward, 5) << "S";
    EXPECT_GT(forward, 2 * backward) << "W or I";
}
#endif

}  // namespace
