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
// Left lowers the effects volume a step (0.8 to 0.75), Return on the last
// checkbox switches the subtitles in play on, Escape goes back; Down and
// Return open the controls page, Return on the forward line captures a key
// and I becomes its second key, the aiming help is ticked and the mouse's
// vertical look inverted; Escape goes back; Down and Return open the
// graphics page, Right raises the brightness a step, Left lowers the texture
// detail, Return clears the shadows' box, and Apply stores them. A second
// run plays the mission with the subtitles on.
TEST(SettingsRunTest, TheOptionsPagesChangeWhatTheOptionsFileKeepsAndPlayShows) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // Each step waits for the page it acts on, however long the movie and
    // the loading take, and for its quarter-second fade-in, during which
    // the page takes no keys (a fixed step of 20 ms a frame makes that 13
    // frames on any machine).
    // Presses of Down, one every 20 frames from the frame given.
    auto downs = [](int from, int count) {
        std::string keys;
        for (int i = 0; i < count; ++i)
            keys += std::to_string(from + 20 * i) + " down 208\n" + std::to_string(from + 20 * i + 5) + " up 208\n";
        return keys;
    };
    data.WriteFile("keys.txt",
                   "after menu MainMenu\n"
                   "50 down 208\n55 up 208\n80 down 28\n85 up 28\n"        // Options
                   "after menu Options\n50 down 28\n55 up 28\n"            // the sound page
                   "after menu SfxOpt\n50 down 203\n55 up 203\n"           // Left: a step down
                   "80 screenshot sound.tga\n" +
                       downs(100, 4) +                                     // to the subtitles in play
                       "180 down 28\n185 up 28\n"                          // ticked
                       "210 screenshot subtitles.tga\n"
                       "230 down 1\n235 up 1\n"                             // back
                       "after menu Options\n"
                       "50 down 208\n55 up 208\n80 down 28\n85 up 28\n"    // the controls page
                       "after menu ShowControls\n50 down 28\n55 up 28\n"   // capture a key for Forward
                       "100 down 23\n105 up 23\n"                           // I
                       "150 screenshot controls.tga\n" +
                       downs(170, 6) +                                     // to the aiming help
                       "300 down 28\n305 up 28\n"                          // ticked
                       "330 down 200\n335 up 200\n"                        // Up to the mouse's inversion
                       "360 down 28\n365 up 28\n"                          // inverted
                       "400 down 1\n405 up 1\n"                             // back
                       "after menu Options\n"
                       "50 down 208\n55 up 208\n100 down 28\n105 up 28\n"  // the graphics page
                       "after menu GfxOpt\n50 down 205\n55 up 205\n" +      // Right: brighter
                       downs(100, 3) +                                     // to the texture detail
                       "160 down 203\n165 up 203\n" +                      // Left: a step lower
                       downs(180, 6) +                                     // to the shadows
                       "300 down 28\n305 up 28\n"                          // off
                       "330 screenshot graphics.tga\n" +
                       downs(350, 4) +                                     // to Apply
                       "450 down 28\n455 up 28\n");
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=3400", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line :
         {"menu MainMenu\n", "menu command 3 MainMenu\n", "menu Options\n", "menu command 54 Options\n",
          "menu SfxOpt\n", "screenshot sound.tga\n", "menu command 38 SfxOpt\n", "screenshot subtitles.tga\n",
          "menu command 10 Options\n", "menu ShowControls\n", "menu command 44 ShowControls\n",
          "key binding changed\n", "screenshot controls.tga\n", "menu command 79 ShowControls\n",
          "menu command 13 ShowControls\n", "menu command 52 Options\n", "menu GfxOpt\n",
          "menu command 55 GfxOpt\n", "screenshot graphics.tga\n",
          "menu command 76 GfxOpt\n", "menu Options\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }

    // Every setting's label and every choice's value has its text.
    EXPECT_EQ(c.find("Text lookup failure"), std::string::npos) << c;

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

    // The ticked boxes and the inverted mouse: in-game subtitles and aiming
    // help on; looking up is bound to the mouse moving down and the other way round.
    for (const char* name : {"&m_options.m_SubtitlesGame", "&m_options.m_autoAim"}) {
        const std::string ticked = Record(content, name);
        ASSERT_EQ(ticked.size(), 1u) << name;
        EXPECT_EQ(ticked[0], 1) << name;
    }
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 6), 0x10001);  // look up: the mouse down
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 7), 0x10000);  // look down: the mouse up
    // The graphics page's choice and checkbox, applied with the brightness:
    // the texture detail a step lower (4 to 3), the shadows off.
    const std::string textureLod = Record(content, "&m_options.m_textureLod");
    ASSERT_EQ(textureLod.size(), 4u);
    EXPECT_EQ(ValueAt<int32_t>(textureLod, 0), 3);
    const std::string shadows = Record(content, "&m_options.m_enableShadows");
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0], 0);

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
    // The ticked box of the subtitles in play is filled red (x 232..248, y
    // 102..118 of 640 x 480); the movies' box above it stays empty.
    auto red = [](uint32_t v) { return (v >> 16 & 0xFF) > 0x60 && (v >> 8 & 0xFF) < 0x30 && (v & 0xFF) < 0x30; };
    const std::string subtitles = data.Path() + "/subtitles.tga";
    EXPECT_GT(CountPixels(subtitles, 0.365f, 0.385f, 0.22f, 0.24f, red), 20) << "in play: ticked";
    EXPECT_EQ(CountPixels(subtitles, 0.365f, 0.385f, 0.28f, 0.30f, red), 0) << "movies: not ticked";
    // The graphics page: the shadows' box, ticked by default, is empty now;
    // the decals' box below it is still filled.
    const std::string graphics = data.Path() + "/graphics.tga";
    const auto box = [](int line) { return (390.0f - 26.0f * float(line)) / 480.0f; };
    EXPECT_EQ(CountPixels(graphics, 0.115f, 0.135f, box(9) - 0.01f, box(9) + 0.01f, red), 0) << "shadows off";
    EXPECT_GT(CountPixels(graphics, 0.115f, 0.135f, box(10) - 0.01f, box(10) + 0.01f, red), 10) << "decals on";

    // In play, with the subtitles ticked on the sound page, the radio's
    // spoken line becomes a message line.
    const std::string radio = "message Radio: all quiet at the creek.\n";
    const GameRun play =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"}, radio);
    ASSERT_EQ(play.exitCode, 0) << play.errors;
    EXPECT_NE(play.channel.find(radio), std::string::npos) << play.channel;
}
// "Default Keys" on the controls page, by the pointer, and "Yes": the
// mouse scale (0.9 in the options file the run starts with) goes back to
// the middle and the game says so; the options file keeps it.
TEST(SettingsRunTest, DefaultKeysSetTheMouseScaleBack) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(
                       OptionsWriter().Float(OptionHash("&m_options.m_mouseSensitivity"), 0.9f).Content()));
    auto click = [](int frame) {
        return std::to_string(frame) + " down 0x10004\n" + std::to_string(frame + 2) + " up 0x10004\n";
    };
    std::string script = "after menu MainMenu\n5 pointer 0.5 0.29\n" + click(12);  // Options
    script += "after menu Options\n5 pointer 0.5 0.458\n" + click(12);            // Controls
    script += "after menu ShowControls\n5 pointer 0.5 0.1875\n" + click(12);      // Default Keys
    script += "after menu YesNo\n15 pointer 0.5 0.458\n" + click(18);             // Yes
    script += "after menu Notify\n20 screenshot notify.tga\n";
    data.WriteFile("keys.txt", script);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_DEBUG_FIXED_STEP_MS=40"},
                                "screenshot notify.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"menu command 10 Options\n", "menu ShowControls\n", "menu command 46 ShowControls\n",
                             "menu YesNo\n", "menu command 29 YesNo\n", "menu Notify\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    EXPECT_EQ(c.find("Text lookup failure"), std::string::npos) << c;
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(data.Path() + "/SavedGames/options.opt"));
    const std::string scale = Record(content, "&m_options.m_mouseSensitivity");
    ASSERT_EQ(scale.size(), 4u);
    EXPECT_FLOAT_EQ(ValueAt<float>(scale, 0), 0.5f);
}
#endif

}  // namespace
