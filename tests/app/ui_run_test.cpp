// The interface in the real game: each level's UI and text chunks build its
// HUD page, the mission's HUD counts its timer down and shows the radio's
// spoken line as a message line, and the start trigger's "ui_ear" tells a
// mission text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gfx/d3d/gfx_tga.h"
#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_data.h"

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

// The legal notice is on the screen for the four seconds it is set for,
// from the moment it appears (the fade into it counted) to the end of the
// fade out of it: 3.9 s after it appeared it still shows, 4.12 s after the
// opening movie has replaced it. The clock runs in fixed steps of 20 ms,
// so the frames are the same on any machine.
TEST(UiRunTest, TheLegalNoticeLastsTheFourSecondsItIsSetFor) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt", "after menu LegalText\n195 screenshot shown.tga\n206 screenshot gone.tga\n");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=20"},
                "screenshot gone.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t legal = c.find("menu LegalText\n"), shown = c.find("screenshot shown.tga\n");
    const size_t movie = c.find("menu PlayMovie\n", legal), gone = c.find("screenshot gone.tga\n");
    ASSERT_NE(legal, std::string::npos) << c;
    ASSERT_NE(gone, std::string::npos) << c;
    EXPECT_LT(legal, shown) << c;
    EXPECT_LT(shown, movie) << "still the notice at 3.9 s\n" << c;
    EXPECT_LT(movie, gone) << "the movie by 4.12 s\n" << c;
}

// The front end by mouse and keys, one run: a click on the disabled "Load
// Game" does nothing; the pointer over "Options" and a click open it; on the sound page a click in the middle
// of the first bar sets the effects to half; Escape twice back to the main menu; the pointer and a click open
// "Extras" and its "Credits"; back with Escape; the pointer on "Quit" and a click ask whether to quit, and
// "No" stays. Every page is shot: each shows its title or items where they stand, the pointer's arrow is
// drawn where it points, no text is a look-up failure.
TEST(UiRunTest, TheFrontEndsPagesFollowThePointerAndShowTheirTexts) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    auto click = [](int frame) {
        return std::to_string(frame) + " down 0x10004\n" + std::to_string(frame + 2) + " up 0x10004\n";
    };
    auto key = [](int frame, int code) {
        return std::to_string(frame) + " down " + std::to_string(code) + "\n" + std::to_string(frame + 2) + " up " +
               std::to_string(code) + "\n";
    };
    // A click on "Load Game", disabled without a save, chooses nothing.
    std::string script =
        "after menu LegalText\n30 screenshot legal.tga\n"
        "after menu PlayMovie\n20 screenshot movie1.tga\n35 screenshot movie2.tga\n"
        "after menu MainMenu\n5 pointer 0.5 0.375\n" +
        click(8) + "20 pointer 0.5 0.29\n25 screenshot main.tga\n" + click(27);
    script += "after menu Options\n5 screenshot options.tga\n10 pointer 0.5 0.54\n" + click(12);
    script += "after menu SfxOpt\n5 pointer 0.5875 0.5417\n" + click(8) + "15 screenshot sfx.tga\n" + key(20, 1);
    script += "after menu Options\n" + key(10, 1);
    script += "after menu MainMenu\n5 pointer 0.5 0.208\n" + click(8);
    script += "after menu Extras\n5 screenshot extras.tga\n8 pointer 0.5 0.54\n" + click(10);
    script += "after menu Credits\n20 screenshot credits.tga\n" + key(25, 1);
    script += "after menu Extras\n" + key(20, 1);
    script += "after menu MainMenu\n5 pointer 0.5 0.125\n" + click(8);
    // Return (select, on "Yes") while the dialog still fades in is not taken.
    script +=
        "after menu YesNo\n" + key(2, 28) + "5 screenshot yesno.tga\n10 pointer 0.5 0.375\n" + click(12);
    data.WriteFile("keys.txt", script);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_DEBUG_FIXED_STEP_MS=40"},
                                "menu command 28 YesNo\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"level lev_shell\n",
                             "menu LegalText\n",
                             "screenshot legal.tga\n",
                             "menu PlayMovie\n",
                             "screenshot movie1.tga\n",
                             "screenshot movie2.tga\n",
                             "menu MainMenu\n",
                             "screenshot main.tga\n",
                             "menu command 3 MainMenu\n",
                             "menu Options\n",
                             "screenshot options.tga\n",
                             "menu command 54 Options\n",
                             "menu SfxOpt\n",
                             "screenshot sfx.tga\n",
                             "menu Options\n",
                             "menu MainMenu\n",
                             "menu command 36 MainMenu\n",
                             "menu Extras\n",
                             "screenshot extras.tga\n",
                             "menu command 18 Extras\n",
                             "menu Credits\n",
                             "screenshot credits.tga\n",
                             "menu Extras\n",
                             "menu MainMenu\n",
                             "menu command 27 MainMenu\n",
                             "menu YesNo\n",
                             "screenshot yesno.tga\n",
                             "menu command 28 YesNo\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    EXPECT_EQ(c.find("menu command "), c.find("menu command 3 MainMenu\n"))
        << "the disabled item did nothing\n"
        << c;
    EXPECT_EQ(c.find("menu command 29 "), std::string::npos) << "Return during the dialog's fade\n" << c;
    const size_t asked = c.find("menu YesNo\n");
    EXPECT_LT(c.find("action ControlActionMenuSelect\n", asked), c.find("screenshot yesno.tga\n", asked))
        << "Return reached the game\n"
        << c;
    // Widgets whose text key names their kind look it up as they are made,
    // before any page sets their text; from the first page on, none fails.
    EXPECT_EQ(c.find("Text lookup failure", c.find("menu LegalText\n")), std::string::npos) << c;
    // Every menu sound is in the front end's data.
    EXPECT_EQ(c.find("audio_warning Audio : ui_"), std::string::npos) << c;
    // The click on the bar's middle set the effects volume to half.
    const std::string options = SaveFileWriter::Inflate(data.ReadFile("SavedGames/options.opt"));
    const std::string volume = FindOptionRecord(options, OptionHash("&m_options.m_soundVolume"));
    ASSERT_EQ(volume.size(), 4u);
    float effects = 0.0f;
    std::memcpy(&effects, volume.data(), 4);
    EXPECT_FLOAT_EQ(effects, 0.5f);

    auto gold = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xA0 && (v & 0xFF) < 0x80; };
    auto white = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0; };
    auto lit = [](uint32_t v) { return (v & 0xFFFFFF) != 0; };
    const std::string dir = data.Path() + "/";
    // The main menu: "Options" under the pointer is the selection (white);
    // "New Game" is not; "Extras" and "Quit" below it.
    EXPECT_GT(CountPixels(dir + "main.tga", 0.4f, 0.6f, 0.27f, 0.32f, white), 40) << "Options, pointed at";
    EXPECT_EQ(CountPixels(dir + "main.tga", 0.4f, 0.6f, 0.44f, 0.48f, white), 0) << "New Game";
    EXPECT_GT(CountPixels(dir + "main.tga", 0.4f, 0.6f, 0.19f, 0.23f, lit), 20) << "Extras";
    EXPECT_GT(CountPixels(dir + "main.tga", 0.4f, 0.6f, 0.11f, 0.15f, lit), 20) << "Quit";
    // The legal notice: its gold frame and dark page in the middle. The
    // opening movie moves (its two pictures differ) under its subtitle, in
    // its words.
    const Screenshot legal(dir + "legal.tga"), movie1(dir + "movie1.tga"), movie2(dir + "movie2.tga");
    ASSERT_FALSE(legal.Empty() || movie1.Empty() || movie2.Empty());
    EXPECT_GT(legal.Count(legal.width * 2 / 5, legal.width * 3 / 5, legal.height * 2 / 5,
                          legal.height * 3 / 5, gold),
              100)
        << "the notice's frame";
    EXPECT_GT(legal.Count(legal.width * 2 / 5, legal.width * 3 / 5, legal.height * 2 / 5,
                          legal.height * 3 / 5, [](uint32_t v) { return v == 0x102040u; }),
              400)
        << "the notice's page";
    int changed = 0;
    for (int y = 0; y < movie1.height; ++y)
        for (int x = 0; x < movie1.width; ++x) changed += movie1.At(x, y) != movie2.At(x, y) ? 1 : 0;
    EXPECT_GT(changed, movie1.width * movie1.height / 50) << "the movie moves";
    auto bright = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };
    const float sx = float(movie1.width) / 640.0f, sy = float(movie1.height) / 480.0f;
    EXPECT_EQ(
        movie1.WordGaps(int(180 * sx), int(460 * sx), int(134 * sy), int(152 * sy), int(6 * sx), bright), 5)
        << "Long ago, by a quiet creek...";
    // The options and the extras: the title and each item (the locked ones
    // grey) a line of its own (left of the pointer's arrow, which hangs right
    // of where it points).
    for (const auto& [name, lines] : {std::pair<const char*, size_t>{"options.tga", 6}, {"extras.tga", 5}}) {
        const Screenshot page(dir + name);
        const auto found = page.Bands(page.width * 3 / 10, page.width * 49 / 100, page.height * 15 / 100,
                                      page.height * 80 / 100, lit);
        EXPECT_EQ(found.size(), lines) << name;
        for (const auto& [first, end] : found)
            EXPECT_LE(end - first, page.height * 30 / 480) << name << " " << first;
    }
    // The options: the title and the five items.
    EXPECT_GT(CountPixels(dir + "options.tga", 0.4f, 0.6f, 0.73f, 0.78f, gold), 20) << "the title";
    for (float y : {0.54f, 0.46f, 0.375f, 0.29f, 0.21f})
        EXPECT_GT(CountPixels(dir + "options.tga", 0.4f, 0.6f, y - 0.02f, y + 0.02f, lit), 20) << y;
    // The sound page: the first bar filled up to its middle (green), the rest
    // of it dark; the second bar full.
    auto green = [](uint32_t v) { return (v >> 8 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) < 0x60; };
    EXPECT_GT(CountPixels(dir + "sfx.tga", 0.45f, 0.58f, 0.535f, 0.55f, green), 100) << "filled to the middle";
    EXPECT_EQ(CountPixels(dir + "sfx.tga", 0.6f, 0.73f, 0.535f, 0.55f, green), 0) << "empty past the middle";
    // Extras: its title and its four items; Credits: the credits' lines on the movie.
    EXPECT_GT(CountPixels(dir + "extras.tga", 0.4f, 0.6f, 0.73f, 0.78f, gold), 20) << "the title";
    for (float y : {0.54f, 0.46f, 0.375f, 0.29f})
        EXPECT_GT(CountPixels(dir + "extras.tga", 0.35f, 0.65f, y - 0.02f, y + 0.02f, lit), 20) << y;
    EXPECT_GT(CountPixels(dir + "credits.tga", 0.3f, 0.7f, 0.0f, 1.0f, [](uint32_t v) {
                  return (v >> 16 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) == (v & 0xFF);
              }),
              40)
        << "the credits' lines";
    // The question and its answers; the pointer's arrow (white) hangs
    // below and to the right of where it points, where "Quit" was.
    EXPECT_GT(CountPixels(dir + "yesno.tga", 0.3f, 0.7f, 0.6f, 0.65f, lit), 40) << "Quit the game?";
    const Screenshot question(dir + "yesno.tga");
    EXPECT_EQ(
        question.WordGaps(question.width * 3 / 10, question.width * 7 / 10, question.height * 60 / 100,
                          question.height * 65 / 100, question.width * 6 / 640,
                          [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; }),
        2)
        << "Quit the game? in three words";
    EXPECT_GT(CountPixels(dir + "yesno.tga", 0.4f, 0.6f, 0.44f, 0.48f, lit), 10) << "Yes";
    EXPECT_GT(CountPixels(dir + "yesno.tga", 0.4f, 0.6f, 0.36f, 0.39f, lit), 10) << "No";
    EXPECT_GT(CountPixels(dir + "yesno.tga", 0.5f, 0.53f, 0.09f, 0.125f, white), 10) << "the cursor's arrow";
    EXPECT_EQ(CountPixels(dir + "yesno.tga", 0.46f, 0.5f, 0.09f, 0.125f, lit), 0) << "nothing left of its tip";
}

// From the front end to the mission with the keys: the first start shows the
// legal text and the opening movie, then the main menu; Return starts a new
// game, Return takes the first empty save slot, Down and Return choose
// "Normal", and the loading page loads the first mission, whose HUD counts
// its timer down.
TEST(UiRunTest, TheMenusLeadFromTheFrontEndIntoTheMission) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // Each step waits for the page it acts on, however long the legal text,
    // the movie and the loading take, and for its quarter-second fade-in,
    // during which the page takes no keys (a fixed step of 20 ms a frame
    // makes that 13 frames on any machine).
    data.WriteFile("keys.txt",
                   "after menu MainMenu\n50 screenshot menu.tga\n53 screenshot menu2.tga\n"
                   "56 screenshot menu3.tga\n60 down 28\n65 up 28\n"
                   "after menu SaveGame\n30 screenshot slots.tga\n50 down 28\n55 up 28\n"
                   "after menu Difficulty\n50 down 208\n55 up 208\n70 screenshot difficulty.tga\n90 down 28\n"
                   "95 up 28\n"
                   "after menu -\n150 screenshot mission.tga\n");
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "screenshot mission.tga\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line :
         {"level lev_shell\n", "menu LegalText\n", "menu PlayMovie\n", "menu MainMenu\n",
          "screenshot menu.tga\n", "menu command 1 MainMenu\n", "menu SaveGame\n", "screenshot slots.tga\n",
          "menu Difficulty\n", "screenshot difficulty.tga\n", "menu command 71 Difficulty\n",
          "menu Loading\n", "level lev_1_m1\n", "menu -\n", "screenshot mission.tga\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    // The main menu: the logo and the title in their gold above the four
    // items; "New Game" selected (white), the others grey ("Load Game"
    // disabled without a save); the version in the bottom right corner.
    auto gold = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xA0 && (v & 0xFF) < 0x80; };
    auto white = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0; };
    auto lit = [](uint32_t c) { return (c & 0xFFFFFF) != 0; };
    const std::string menu = data.Path() + "/menu.tga";
    EXPECT_GT(CountPixels(menu, 0.42f, 0.58f, 0.7f, 0.9f, gold), 2000) << "the logo";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.42f, 0.48f, white), 40) << "New Game, selected";
    EXPECT_EQ(CountPixels(menu, 0.4f, 0.6f, 0.27f, 0.32f, white), 0) << "Options, not selected";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.27f, 0.32f, lit), 20) << "Options";
    EXPECT_GT(CountPixels(menu, 0.84f, 0.92f, 0.08f, 0.13f, lit), 10) << "the version";
    // The difficulties: "Normal", the second line, selected after Down (the
    // font's taller cells leave its small letters fewer full-white texels).
    const std::string difficulty = data.Path() + "/difficulty.tga";
    EXPECT_GT(CountPixels(difficulty, 0.42f, 0.58f, 0.44f, 0.49f, white), 15) << "Normal, selected";
    EXPECT_EQ(CountPixels(difficulty, 0.42f, 0.58f, 0.49f, 0.54f, white), 0) << "Easy, not selected";
    // Its title and its four choices, each a line of its own and one word
    // (the text database has each of their keys: nothing failed to look up
    // while the page was open); the two locked ones dim.
    {
        const Screenshot page(difficulty);
        ASSERT_FALSE(page.Empty());
        const int w = page.width, h = page.height;
        const auto lines = page.Bands(w * 2 / 5, w * 3 / 5, h * 30 / 100, h * 75 / 100, lit);
        ASSERT_EQ(lines.size(), 5u) << "Difficulty, Easy, Normal, Hard, Insane";
        for (const auto& [first, end] : lines)
            EXPECT_EQ(page.WordGaps(w * 2 / 5, w * 3 / 5, first, end, w * 6 / 640, lit), 0)
                << "the line at " << first;
        auto bright = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 400; };
        const char* names[] = {"Insane", "Hard", "Normal", "Easy", "the title"};
        const bool lights[] = {false, false, true, true, true};
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(page.Count(w * 2 / 5, w * 3 / 5, lines[i].first, lines[i].second, bright) > 0,
                      lights[i])
                << names[i];
        const size_t opened = c.find("menu Difficulty\n");
        EXPECT_EQ(c.find("Text lookup failure", opened),
                  c.find("Text lookup failure", c.find("menu Loading\n", opened)))
            << c.substr(opened);
    }
    // The mission's HUD: its timer in the top right corner.
    EXPECT_GT(CountPixels(data.Path() + "/mission.tga", 0.8f, 0.99f, 0.8f, 0.9f, white), 40) << "the timer";

    // Spaces are gaps between words, never underscores, at every size the
    // pages draw: the title, the selected item as it pulses (three frames),
    // the save page's title, slot names and way out. Nothing on the slot
    // page failed to look up its text.
    auto bright = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 200; };
    auto words = [&](const std::string& name, int x0, int x1, int y0, int y1, int minGap) {
        const Screenshot shot(data.Path() + "/" + name);
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.WordGaps(int(x0 * sx), int(x1 * sx), int(y0 * sy), int(y1 * sy), int(minGap * sx),
                             bright);
    };
    for (const char* name : {"menu.tga", "menu2.tga", "menu3.tga"}) {
        EXPECT_EQ(words(name, 230, 410, 286, 312, 7), 1) << name << ": the title";
        EXPECT_EQ(words(name, 240, 400, 206, 230, 6), 1) << name << ": New Game";
    }
    EXPECT_EQ(words("slots.tga", 230, 410, 440, 466, 7), 1) << "Save Game";
    EXPECT_EQ(words("slots.tga", 100, 180, 394, 412, 5), 1) << "Slot 1";
    // The first slot's "Empty", in the slots' small detail size: one word
    // whose p and y hang their tails below the line its E stands on.
    {
        const Screenshot shot(data.Path() + "/slots.tga");
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        const int x0 = int(110 * sx), x1 = int(170 * sx), y0 = int(296 * sy), y1 = int(316 * sy);
        EXPECT_EQ(shot.WordGaps(x0, x1, y0, y1, int(3 * sx), bright), 0) << "Empty";
        int left = x0;
        while (left < x1 && shot.Count(left, left + 1, y0, y1, bright) == 0) ++left;
        // The lowest lit row (y upward) of the columns [a, b).
        auto lowest = [&](int a, int b) {
            const auto rows = shot.Bands(a, b, y0, y1, bright);
            return rows.empty() ? y1 : rows.front().first;
        };
        const int line = lowest(left, left + int(3 * sx)), tails = lowest(left + int(4 * sx), x1);
        ASSERT_LT(line, y1) << "Empty";
        EXPECT_LT(tails, line) << "Empty: the tails of p and y hang below the E";
    }
    EXPECT_EQ(words("slots.tga", 200, 440, 8, 34, 6), 2) << "Play without saving";
    const size_t slots = c.find("menu SaveGame\n");
    EXPECT_EQ(c.find("Text lookup failure", slots),
              c.find("Text lookup failure", c.find("menu Loading\n", slots)))
        << c.substr(slots);
}

// The mission's HUD at frame 150 (3 s in, on a fixed 20 ms step): the timer
// counts down in the top right corner, clear of the black bar, with the
// special weapon's count below the ammunition; the start trigger's "ui_ear"
// has told its mission text. The HUD's kinds tell when they show: the health
// bar, the compass and the objective's pointer, the two counts, and the
// machine gun's crosshair only once the intro camera's four-second flight,
// which starts with the mission, gives the view back to the player; the
// pointer points at the tagged crate, nearer the opening camera than the
// peasants still to be found; the teammates' health bars show under the
// player's. The four teammate texts wait hidden among the widgets.
TEST(UiRunTest, TheMissionHudCountsItsTimerDown) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // Q (the next weapon) held from frame 205 to 245: the switch waits for the flight's end.
    data.WriteFile("keys.txt", "205 down 16\n245 up 16\n");
    const GameRun run = RunGame(
        GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
        {"GAME_QUIT_AFTER_FRAMES=250", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_SCREENSHOT=hud.tga,switch.tga",
         "GAME_SCREENSHOT_FRAME=150,240", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    for (const char* line :
         {"level lev_1_m1\n", "mission_text The radio crackles: soldiers by the creek.\n",
          "screenshot hud.tga\n", "hud ui_player_health shown\n", "hud ui_compass shown\n",
          "hud ui_compass_objective shown\n", "hud ui_ammo_count shown\n", "hud ui_grenade_count shown\n",
          "hud ui_mg_crosshair shown\n", "hud ui_health_q shown\n", "hud ui_health_jonesy shown\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    const size_t flight = report.find("camera target intro_camera ");
    const size_t back = report.find("camera target trotter ", flight);
    ASSERT_NE(back, std::string::npos) << "the intro camera's flight ends\n" << report;
    EXPECT_GT(report.find("hud ui_mg_crosshair shown\n"), back)
        << "the crosshair waits for the view to come back to the player\n" << report;
    EXPECT_NE(report.find("hud ui_compass_objective target crate "), std::string::npos) << report;
    const std::string shot = data.Path() + "/hud.tga";
    auto white = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0; };
    EXPECT_GT(CountPixels(shot, 0.8f, 0.99f, 0.8f, 0.9f, white), 40) << "the timer";
    EXPECT_GT(CountPixels(shot, 0.64f, 0.74f, 0.74f, 0.81f, white), 5) << "the special weapon's count";
    EXPECT_EQ(CountPixels(shot, 0.0f, 1.0f, 0.0f, 0.09f, [](uint32_t c) { return c != 0; }), 0)
        << "the black bar stays clear";
    // Right of the ammunition: the machine gun's icon (blue) on its dark
    // background, grey arrows left and right of it (three weapons to choose
    // from) and the special weapon's icon below. Holding Q switches to the
    // gurner (orange) and lights the right arrow (yellow).
    const Screenshot hud(shot), switched(data.Path() + "/switch.tga");
    ASSERT_FALSE(hud.Empty());
    ASSERT_FALSE(switched.Empty());
    auto around = [](const Screenshot& s, float x, float y, float half, auto accept) {
        const float sx = float(s.width) / 640.0f, sy = float(s.height) / 480.0f;
        return s.Count(int((x - half) * sx), int((x + half) * sx), int((y - half) * sy), int((y + half) * sy),
                       accept);
    };
    auto is = [](uint32_t colour) { return [colour](uint32_t c) { return c == colour; }; };
    EXPECT_GT(around(hud, 518, 404, 10, is(0x3070F0u)), 250) << "the machine gun's icon";
    EXPECT_GT(around(hud, 518, 404, 19, is(0x283038u)), 100) << "its background";
    EXPECT_GT(around(hud, 492, 404, 3, is(0x707070u)), 10) << "the left arrow";
    EXPECT_GT(around(hud, 544, 404, 3, is(0x707070u)), 10) << "the right arrow";
    EXPECT_GT(around(hud, 518, 352, 10, is(0x40E040u)), 250) << "the special weapon's icon";
    // Under the player's health bar, the two teammates' (green while they are
    // well), once the view is back on the player.
    auto green = [](uint32_t c) {
        return (c >> 8 & 0xFF) > (c >> 16 & 0xFF) + 0x30 && (c >> 8 & 0xFF) > (c & 0xFF) + 0x30;
    };
    EXPECT_GT(around(switched, 200, 388, 2, green), 8) << "the first teammate's bar";
    EXPECT_GT(around(switched, 200, 380, 2, green), 8) << "the second teammate's bar";
    EXPECT_NE(report.find("message Rome: Weapon: Gurner\n"), std::string::npos) << report;
    EXPECT_GT(around(switched, 518, 404, 10, is(0xE06020u)), 250) << "the gurner's icon";
    EXPECT_GT(around(switched, 544, 404, 3, is(0xF0D020u)), 10) << "the right arrow lit";
    EXPECT_EQ(around(switched, 492, 404, 3, is(0xF0D020u)), 0) << "the left arrow not lit";
}

// In the mission, the pause key opens the pause page.
TEST(UiRunTest, EscapeInTheMissionOpensThePauseMenu) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    data.WriteFile("keys.txt",
                   "20 down 1\n21 up 1\nafter menu PauseMenu\n2 pointer 0.9 0.6\n8 screenshot pause.tga\n");
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=40", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t pressed = c.find("action ControlActionNRMStart\n");
    ASSERT_NE(pressed, std::string::npos) << c;
    EXPECT_EQ(c.find("menu "), c.find("menu PauseMenu\n")) << "no page before the key: " << c;
    EXPECT_GT(c.find("menu PauseMenu\n"), pressed) << c;
    EXPECT_EQ(CountOccurrences(c, "menu PauseMenu\n"), 1u) << c;
    // The pointer's arrow over the mission's sky: the corner of its square
    // right of the arrow is clear, the sky shows through, not a dark box.
    const Screenshot pause(data.Path() + "/pause.tga");
    ASSERT_FALSE(pause.Empty());
    const float sx = float(pause.width) / 640.0f, sy = float(pause.height) / 480.0f;
    const int tipX = int(576 * sx), tipY = int(288 * sy);  // y upward
    auto dark = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) < 90; };
    auto white = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 700; };
    EXPECT_GT(pause.Count(tipX, tipX + int(8 * sx), tipY - int(14 * sy), tipY, white), 10) << "the arrow";
    EXPECT_EQ(pause.Count(tipX + int(8 * sx), tipX + int(15 * sx), tipY - int(5 * sy), tipY, dark), 0)
        << "the corner right of the arrow";
}

// With in-game subtitles on (the options file), the radio's spoken line
// becomes a message line.
TEST(UiRunTest, TheRadiosLineBecomesAMessageLine) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::filesystem::create_directories(data.Path() + "/SavedGames");
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_SubtitlesGame"), true).Content()));
    const std::string line = "message Radio: all quiet at the creek.\n";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"}, line);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find(line), std::string::npos) << run.channel;
}
// A level where the player with the vindaloo faces two soldiers close enough to lock
// and has two bunches of fives, with the glove's hint in the interface.
void WriteBofLevel(const TempDir& data) {
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    SampleLevel level;
    level.name = "lev_bof";
    level.textures = {{"grass", 0xFF408030u}};
    level.tables.push_back({"mission_props",
                            {PropValue::String("behavior", "mission"), PropValue::Bool("player_add_machinegun", false),
                             PropValue::Bool("player_add_vindaloo", true),
                             PropValue::Int("player_set_num_bunchoffives", 2)}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    // The vindaloo locks on to what stands within 40 units.
    level.tables.push_back({"globals_props",
                            {PropValue::String("behavior", "global_settings"),
                             PropValue::Int("vindaloo_max_clip", 4), PropValue::Int("vindaloo_max_ammo", 24),
                             PropValue::Float("vindaloo_range", 40.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    // Facing -y, towards the soldiers.
    AddSamplePlayer(&level, 0.0f, 13.0f, 0.0f);
    level.tables.push_back({"vindaloo_props",
                            {PropValue::String("behavior", "player_rlvindaloo"),
                             PropValue::String("ref_anim_name", "gun_ref"), PropValue::String("hand_bone_name", "grip"),
                             PropValue::String("emitter_bone_name", "muzzle")}});
    level.templates.push_back({"player_rlvindaloo", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "vindaloo_props"});
    AddSampleSoldiers(&level, true);
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 3.0f, 2.0f, 0.0f));
    FlatLandscape ground;
    ground.nx = ground.ny = 4;
    ground.x0 = ground.y0 = -20.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    // The interface: the hint's text alone.
    level.templates.push_back({"ui_text", {}, {}, ""});
    UiChunkSpec ui;
    UiTextRecord hint;
    hint.key = uint32_t(UiNameIndex(ui.textKeys, "ui_bof_hint"));
    ui.texts.push_back(hint);
    level.ui = WriteUiChunk(ui);
    level.texts = WriteTextChunk({{"ui_bof_hint", WideText("Bunch of fives! Press %s to punch them")},
                                  {"KIV_INPUT_MOUSE_1", WideText("the left mouse button")}});
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
}

// The first bunch of fives of a game opens the hint naming the Fire key, and
// only once: the player, with the vindaloo in hand to lock on and two
// bunches of fives, faces two soldiers; the special key, pressed again and
// again (and Return to go on after the hint), starts the punching glove.
TEST(UiRunTest, TheFirstBunchOfFivesOpensItsHintOnce) {
    TempDir data;
    ASSERT_NO_FATAL_FAILURE(WriteBofLevel(data));
    std::string keys;
    for (int frame = 60; frame < 1400; frame += 40)
        keys += std::to_string(frame) + " down 0x10005\n" + std::to_string(frame + 5) + " up 0x10005\n" +
                std::to_string(frame + 20) + " down 28\n" + std::to_string(frame + 25) + " up 28\n";
    data.WriteFile("keys.txt", keys);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bof"},
                                {"GAME_QUIT_AFTER_FRAMES=1500", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t started = c.find("player special 7\n");
    ASSERT_NE(started, std::string::npos) << c;
    const size_t hinted = c.find("mission_text Bunch of fives! Press the left mouse button to punch them\n");
    ASSERT_NE(hinted, std::string::npos) << c;
    EXPECT_GT(hinted, started) << c;
    // The glove stays out while its targets are pending, frame after frame: the hint opened once.
    EXPECT_EQ(CountOccurrences(c, "mission_text Bunch of fives!"), 1u) << c;
}

// The whole glove sequence: the two locked soldiers rise one after the other
// and fly at the player, who holds Fire and punches them away; with both dealt
// with the glove comes off and the player walks forward again.
TEST(UiRunTest, TheBunchOfFivesPunchesItsTargetsAndLetsThePlayerGo) {
    TempDir data;
    ASSERT_NO_FATAL_FAILURE(WriteBofLevel(data));
    std::string keys = "60 down 0x10005\n65 up 0x10005\n";
    for (int frame = 80; frame < 400; frame += 40)
        keys += std::to_string(frame) + " down 28\n" + std::to_string(frame + 5) + " up 28\n";
    keys += "100 down 0x10004\n900 up 0x10004\n950 down 17\n";
    data.WriteFile("keys.txt", keys);
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bof"},
                                {"GAME_QUIT_AFTER_FRAMES=1300", "GAME_DEBUG_FIXED_STEP_MS=16",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t on = c.find("bof glove_on\n");
    ASSERT_NE(on, std::string::npos) << c;
    const size_t rose = c.find("bof rise ", on);
    ASSERT_NE(rose, std::string::npos) << c;
    EXPECT_EQ(CountOccurrences(c, "bof rise "), 2u) << c;
    // The soldiers fly in and meet the punching glove.
    const size_t met = c.find("bof punched ", rose);
    ASSERT_NE(met, std::string::npos) << c;
    const size_t off = c.find("bof glove_off\n", met);
    ASSERT_NE(off, std::string::npos) << c;
    EXPECT_EQ(CountOccurrences(c, "bof glove_off\n"), 1u) << c;
    // Free again, the player walks forward (towards -y) from where it stood.
    const size_t last = c.rfind("player at ");
    ASSERT_GT(last, off) << c;
    float x = 0.0f, y = 0.0f;
    ASSERT_EQ(std::sscanf(c.c_str() + last, "player at %f %f", &x, &y), 2) << c;
    EXPECT_LT(y, 5.0f) << c;
}
#endif

}  // namespace
