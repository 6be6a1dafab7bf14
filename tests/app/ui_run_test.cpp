// The interface in the real game: each level's UI and text chunks build its
// HUD page, the mission's HUD counts its timer down and shows the radio's
// spoken line as a message line, and the start trigger's "ui_ear" tells a
// mission text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// Pixels of a screenshot inside a rectangle (fractions, y upward) that the test accepts.
template <class F>
int CountPixels(const std::string& path, float x0, float x1, float y0, float y1, F accept) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

TEST(UiRunTest, TheFrontEndBuildsItsPageAndTexts) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {}, {"GAME_QUIT_AFTER_FRAMES=3"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The page object, the logo and the title; the title and the menu's and levels' texts.
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("ui pages 1 widgets 2\ntext keys 6\n"), std::string::npos) << run.channel;
}

// The mission's HUD at frame 150: the timer counts down in the top right
// corner, clear of the black bar; the start trigger's "ui_ear" has told its
// mission text.
TEST(UiRunTest, TheMissionHudCountsItsTimerDown) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=151", "GAME_SCREENSHOT=hud.tga", "GAME_SCREENSHOT_FRAME=150"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    for (const char* line : {"level lev_1_m1\n", "ui pages 1 widgets 4\ntext keys 10\n",
                             "mission_text The radio crackles: soldiers by the creek.\n", "screenshot hud.tga\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    const std::string shot = data.Path() + "/hud.tga";
    auto white = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0; };
    EXPECT_GT(CountPixels(shot, 0.8f, 0.99f, 0.8f, 0.9f, white), 40) << "the timer";
    EXPECT_EQ(CountPixels(shot, 0.0f, 1.0f, 0.0f, 0.09f, [](uint32_t c) { return c != 0; }), 0)
        << "the black bar stays clear";
}

// In the mission, the pause key opens the pause page.
TEST(UiRunTest, EscapeInTheMissionOpensThePauseMenu) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt", "20 down 1\n21 up 1\n");
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=30", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t pressed = c.find("action ControlActionNRMStart\n");
    ASSERT_NE(pressed, std::string::npos) << c;
    EXPECT_EQ(c.find("menu "), c.find("menu PauseMenu\n")) << "no page before the key: " << c;
    EXPECT_GT(c.find("menu PauseMenu\n"), pressed) << c;
    EXPECT_EQ(CountOccurrences(c, "menu PauseMenu\n"), 1u) << c;
}

// With in-game subtitles on (the options file), the radio's spoken line
// becomes a message line.
TEST(UiRunTest, TheRadiosLineBecomesAMessageLine) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    std::filesystem::create_directories(data.Path() + "/SavedGames");
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_SubtitlesGame"), true).Content()));
    const std::string line = "message Radio: all quiet at the creek.\n";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"}, line);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find(line), std::string::npos) << run.channel;
}
#endif

}  // namespace
