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
#include "tests/support/text_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The colours the pictures are read by.
constexpr auto kUiGold = [](uint32_t v) {
    return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xA0 && (v & 0xFF) < 0x80;
};
constexpr auto kUiWhite = [](uint32_t v) {
    return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0;
};
constexpr auto kUiLit = [](uint32_t v) { return (v & 0xFFFFFF) != 0; };
constexpr auto kUiBright = [](uint32_t v) { return (v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF) > 200; };

// Checks that the lines come in this order, each at or after the one before.
void ExpectUiLinesInOrder(const ChannelReader& c, const std::vector<LineMatch>& lines) {
    size_t at = 0;
    for (const LineMatch& line : lines) {
        ASSERT_TRUE(c.Has(line, at)) << "in order";
        at = c.Find(line, at);
    }
}

// A key pressed at a frame and let go two frames later, as input script lines.
std::string PressUiKey(int frame, const char* key) {
    return std::to_string(frame) + " down " + key + "\n" + std::to_string(frame + 2) + " up " + key + "\n";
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
    const ChannelReader c(run.channel);
    const size_t legal = c.Find(LineIs("menu LegalText"));
    ASSERT_TRUE(c.Has(LineIs("menu LegalText")));
    ASSERT_TRUE(c.Has(LineIs("screenshot gone.tga"), legal));
    const size_t shown = c.Find(LineIs("screenshot shown.tga"), legal);
    const size_t gone = c.Find(LineIs("screenshot gone.tga"), legal);
    ASSERT_TRUE(c.Has(LineIs("screenshot shown.tga"), legal, gone));
    EXPECT_TRUE(c.HasNo(LineIs("menu PlayMovie"), legal, shown)) << "still the notice at 3.9 s";
    EXPECT_TRUE(c.Has(LineIs("menu PlayMovie"), shown, gone)) << "the movie by 4.12 s";
}

// The front end by mouse and keys, one run: a click on the disabled "Load
// Game" does nothing; the pointer over "Options" and a click open it; on the sound page a click in the middle
// of the first bar sets the effects to half; Escape twice back to the main menu; the pointer and a click open
// "Extras" and its "Credits"; back with Escape; the pointer on "Quit" and a click ask whether to quit, and
// "No" stays. Every page is shot. Played once for the suite; each test checks one outcome: the pages in
// order, what the keys and clicks did and did not do, the texts and sounds found, the volume saved, and
// each page's picture: its title or items where they stand, the pointer's arrow drawn where it points.
class UiFrontEndRunTest : public SharedRunTest<UiFrontEndRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        auto click = [](int frame) { return PressUiKey(frame, "Mouse1"); };
        // A click on "Load Game", disabled without a save, chooses nothing.
        std::string script =
            "after menu LegalText\n30 screenshot legal.tga\n"
            "after menu PlayMovie\n20 screenshot movie1.tga\n35 screenshot movie2.tga\n"
            "after menu MainMenu\n5 pointer 0.5 0.375\n" +
            click(8) + "20 pointer 0.5 0.29\n25 screenshot main.tga\n" + click(27);
        script += "after menu Options\n5 screenshot options.tga\n10 pointer 0.5 0.54\n" + click(12);
        script += "after menu SfxOpt\n5 pointer 0.5875 0.5417\n" + click(8) + "15 screenshot sfx.tga\n" +
                  PressUiKey(20, "Escape");
        script += "after menu Options\n" + PressUiKey(10, "Escape");
        script += "after menu MainMenu\n5 pointer 0.5 0.208\n" + click(8);
        script += "after menu Extras\n5 screenshot extras.tga\n8 pointer 0.5 0.54\n" + click(10);
        script += "after menu Credits\n20 screenshot credits.tga\n" + PressUiKey(25, "Escape");
        script += "after menu Extras\n" + PressUiKey(20, "Escape");
        script += "after menu MainMenu\n5 pointer 0.5 0.125\n" + click(8);
        // Return (select, on "Yes") while the dialog still fades in is not taken.
        script += "after menu YesNo\n" + PressUiKey(2, "Return") +
                  "5 screenshot yesno.tga\n10 pointer 0.5 0.375\n" + click(12);
        run.folder.WriteFile("keys.txt", script);
        const std::string data = run.folder.Path();
        run.game = RunGame(GAME_EXECUTABLE, data, {},
                           {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_INPUT_SCRIPT=" + data + "/keys.txt",
                            "GAME_DEBUG_FIXED_STEP_MS=40"},
                           "menu command 28 YesNo\n");
    }

  protected:
    static std::string Path(const char* name) { return Folder() + "/" + name; }
};

// The pages come in the order the pointer and the keys lead through them, each shot while open.
TEST_F(UiFrontEndRunTest, ThePagesFollowThePointerAndTheKeys) {
    ExpectUiLinesInOrder(Channel(), {LineIs("level lev_shell"),
                                     LineIs("menu LegalText"),
                                     LineIs("screenshot legal.tga"),
                                     LineIs("menu PlayMovie"),
                                     LineIs("screenshot movie1.tga"),
                                     LineIs("screenshot movie2.tga"),
                                     LineIs("menu MainMenu"),
                                     LineIs("screenshot main.tga"),
                                     LineIs("menu command 3 MainMenu"),
                                     LineIs("menu Options"),
                                     LineIs("screenshot options.tga"),
                                     LineIs("menu command 54 Options"),
                                     LineIs("menu SfxOpt"),
                                     LineIs("screenshot sfx.tga"),
                                     LineIs("menu Options"),
                                     LineIs("menu MainMenu"),
                                     LineIs("menu command 36 MainMenu"),
                                     LineIs("menu Extras"),
                                     LineIs("screenshot extras.tga"),
                                     LineIs("menu command 18 Extras"),
                                     LineIs("menu Credits"),
                                     LineIs("screenshot credits.tga"),
                                     LineIs("menu Extras"),
                                     LineIs("menu MainMenu"),
                                     LineIs("menu command 27 MainMenu"),
                                     LineIs("menu YesNo"),
                                     LineIs("screenshot yesno.tga"),
                                     LineIs("menu command 28 YesNo")});
}

// The click on the disabled "Load Game" chose nothing: the first command is "Options".
TEST_F(UiFrontEndRunTest, TheDisabledItemDoesNothing) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("menu command 3 MainMenu")));
    EXPECT_TRUE(c.HasNo(LineHas("menu command "), 0, c.Find(LineIs("menu command 3 MainMenu"))))
        << "the disabled item did nothing";
}

// Return while the question fades in reaches the game as the select
// action, but the dialog does not answer it.
TEST_F(UiFrontEndRunTest, ReturnDuringTheDialogsFadeIsNotTaken) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.HasNo(LineHas("menu command 29 "))) << "Return during the dialog's fade";
    const size_t asked = c.Find(LineIs("menu YesNo"));
    ASSERT_TRUE(c.Has(LineIs("screenshot yesno.tga"), asked));
    EXPECT_TRUE(
        c.Has(LineIs("action ControlActionMenuSelect"), asked, c.Find(LineIs("screenshot yesno.tga"), asked)))
        << "Return reached the game";
}

// Widgets whose text key names their kind look it up as they are made,
// before any page sets their text; from the first page on, none fails.
TEST_F(UiFrontEndRunTest, NoTextFailsToLookUp) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("menu LegalText")));
    EXPECT_TRUE(c.HasNo(LineHas("Text lookup failure"), c.Find(LineIs("menu LegalText"))));
}

// Every menu sound is in the front end's data.
TEST_F(UiFrontEndRunTest, EveryMenuSoundIsInTheData) {
    EXPECT_TRUE(Channel().HasNo(LineHas("audio_warning Audio : ui_")));
}

// The click on the bar's middle set the effects volume to half.
TEST_F(UiFrontEndRunTest, TheClickOnTheBarsMiddleSetsTheEffectsToHalf) {
    std::ifstream in(Path("SavedGames/options.opt"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string options = SaveFileWriter::Inflate(file);
    const std::string volume = FindOptionRecord(options, OptionHash("&m_options.m_soundVolume"));
    ASSERT_EQ(volume.size(), 4u);
    float effects = 0.0f;
    std::memcpy(&effects, volume.data(), 4);
    EXPECT_FLOAT_EQ(effects, 0.5f);
}

// The main menu: "Options" under the pointer is the selection (white);
// "New Game" is not; "Extras" and "Quit" below it.
TEST_F(UiFrontEndRunTest, TheMainMenuSelectsTheItemUnderThePointer) {
    const std::string menu = Path("main.tga");
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.27f, 0.32f, kUiWhite), 40) << "Options, pointed at";
    EXPECT_EQ(CountPixels(menu, 0.4f, 0.6f, 0.44f, 0.48f, kUiWhite), 0) << "New Game";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.19f, 0.23f, kUiLit), 20) << "Extras";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.11f, 0.15f, kUiLit), 20) << "Quit";
}

// The legal notice: its gold frame and dark page in the middle.
TEST_F(UiFrontEndRunTest, TheLegalNoticeShowsItsFrameAndPage) {
    const Screenshot legal(Path("legal.tga"));
    ASSERT_FALSE(legal.Empty());
    EXPECT_GT(legal.Count(legal.width * 2 / 5, legal.width * 3 / 5, legal.height * 2 / 5,
                          legal.height * 3 / 5, kUiGold),
              100)
        << "the notice's frame";
    EXPECT_GT(legal.Count(legal.width * 2 / 5, legal.width * 3 / 5, legal.height * 2 / 5,
                          legal.height * 3 / 5, [](uint32_t v) { return v == 0x102040u; }),
              400)
        << "the notice's page";
}

// The opening movie moves (its two pictures differ) under its subtitle, in its words.
TEST_F(UiFrontEndRunTest, TheMovieMovesUnderItsSubtitle) {
    const Screenshot movie1(Path("movie1.tga")), movie2(Path("movie2.tga"));
    ASSERT_FALSE(movie1.Empty() || movie2.Empty());
    int changed = 0;
    for (int y = 0; y < movie1.height; ++y)
        for (int x = 0; x < movie1.width; ++x) changed += movie1.At(x, y) != movie2.At(x, y) ? 1 : 0;
    EXPECT_GT(changed, movie1.width * movie1.height / 50) << "the movie moves";
    const float sx = float(movie1.width) / 640.0f, sy = float(movie1.height) / 480.0f;
    EXPECT_EQ(
        movie1.WordGaps(int(180 * sx), int(460 * sx), int(134 * sy), int(152 * sy), int(6 * sx), kUiBright),
        5)
        << "Long ago, by a quiet creek...";
}

// The options and the extras: the title and each item (the locked ones
// grey) a line of its own (left of the pointer's arrow, which hangs right
// of where it points).
TEST_F(UiFrontEndRunTest, TheOptionsAndTheExtrasShowEachItemOnALineOfItsOwn) {
    for (const auto& [name, lines] : {std::pair<const char*, size_t>{"options.tga", 6}, {"extras.tga", 6}}) {
        const Screenshot page(Path(name));
        const auto found = page.Bands(page.width * 3 / 10, page.width * 49 / 100, page.height * 15 / 100,
                                      page.height * 80 / 100, kUiLit);
        EXPECT_EQ(found.size(), lines) << name;
        for (const auto& [first, end] : found)
            EXPECT_LE(end - first, page.height * 30 / 480) << name << " " << first;
    }
}

// The options: the title and the five items.
TEST_F(UiFrontEndRunTest, TheOptionsShowTheirTitleAndFiveItems) {
    EXPECT_GT(CountPixels(Path("options.tga"), 0.4f, 0.6f, 0.73f, 0.78f, kUiGold), 20) << "the title";
    for (float y : {0.54f, 0.46f, 0.375f, 0.29f, 0.21f})
        EXPECT_GT(CountPixels(Path("options.tga"), 0.4f, 0.6f, y - 0.02f, y + 0.02f, kUiLit), 20) << y;
}

// The sound page: the first bar filled up to its middle (green), the rest
// of it dark; the second bar full.
TEST_F(UiFrontEndRunTest, TheSoundPagesFirstBarIsFilledToItsMiddle) {
    auto green = [](uint32_t v) { return (v >> 8 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) < 0x60; };
    EXPECT_GT(CountPixels(Path("sfx.tga"), 0.45f, 0.58f, 0.535f, 0.55f, green), 100)
        << "filled to the middle";
    EXPECT_EQ(CountPixels(Path("sfx.tga"), 0.6f, 0.73f, 0.535f, 0.55f, green), 0) << "empty past the middle";
}

// Extras: its title and its five items; Credits: the credits' lines on the movie.
TEST_F(UiFrontEndRunTest, TheExtrasAndTheCreditsShowTheirTexts) {
    EXPECT_GT(CountPixels(Path("extras.tga"), 0.4f, 0.6f, 0.73f, 0.78f, kUiGold), 20) << "the title";
    for (float y : {0.54f, 0.46f, 0.375f, 0.29f, 0.21f})
        EXPECT_GT(CountPixels(Path("extras.tga"), 0.35f, 0.65f, y - 0.02f, y + 0.02f, kUiLit), 20) << y;
    EXPECT_GT(
        CountPixels(Path("credits.tga"), 0.3f, 0.7f, 0.0f, 1.0f,
                    [](uint32_t v) { return (v >> 16 & 0xFF) > 0xA0 && (v >> 16 & 0xFF) == (v & 0xFF); }),
        40)
        << "the credits' lines";
}

// The question and its answers; the pointer's arrow (white) hangs
// below and to the right of where it points, where "Quit" was.
TEST_F(UiFrontEndRunTest, TheQuestionShowsItsAnswersAndThePointersArrow) {
    const std::string yesno = Path("yesno.tga");
    EXPECT_GT(CountPixels(yesno, 0.3f, 0.7f, 0.6f, 0.65f, kUiLit), 40) << "Quit the game?";
    const Screenshot question(yesno);
    EXPECT_EQ(question.WordGaps(question.width * 3 / 10, question.width * 7 / 10, question.height * 60 / 100,
                                question.height * 65 / 100, question.width * 6 / 640, kUiBright),
              2)
        << "Quit the game? in three words";
    EXPECT_GT(CountPixels(yesno, 0.4f, 0.6f, 0.44f, 0.48f, kUiLit), 10) << "Yes";
    EXPECT_GT(CountPixels(yesno, 0.4f, 0.6f, 0.36f, 0.39f, kUiLit), 10) << "No";
    EXPECT_GT(CountPixels(yesno, 0.5f, 0.53f, 0.09f, 0.125f, kUiWhite), 10) << "the cursor's arrow";
    EXPECT_EQ(CountPixels(yesno, 0.46f, 0.5f, 0.09f, 0.125f, kUiLit), 0) << "nothing left of its tip";
}

// From the front end to the mission with the keys: the first start shows the
// legal text and the opening movie, then the main menu; Return starts a new
// game, Return takes the first empty save slot, Down and Return choose
// "Normal", and the loading page loads the first mission, whose HUD counts
// its timer down. Each step waits for the page it acts on, however long the
// legal text, the movie and the loading take, and for its quarter-second
// fade-in, during which the page takes no keys (a fixed step of 20 ms a
// frame makes that 13 frames on any machine). Played once for the suite.
class UiNewGameRunTest : public SharedRunTest<UiNewGameRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.folder.WriteFile("keys.txt",
                             "after menu MainMenu\n50 screenshot menu.tga\n53 screenshot menu2.tga\n"
                             "56 screenshot menu3.tga\n60 down Return\n65 up Return\n"
                             "after menu SaveGame\n30 screenshot slots.tga\n50 down Return\n55 up Return\n"
                             "after menu Difficulty\n50 down Down\n55 up Down\n70 screenshot difficulty.tga\n"
                             "90 down Return\n95 up Return\n"
                             "after menu -\n150 screenshot mission.tga\n");
        const std::string data = run.folder.Path();
        run.game = RunGame(GAME_EXECUTABLE, data, {},
                           {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                           "screenshot mission.tga\n");
    }

  protected:
    static std::string Path(const char* name) { return Folder() + "/" + name; }
    // The words a line of a picture shows: the gaps between them (x, y in 640 by 480, y upward).
    static int Words(const char* name, int x0, int x1, int y0, int y1, int minGap) {
        const Screenshot shot(Path(name));
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        return shot.WordGaps(int(x0 * sx), int(x1 * sx), int(y0 * sy), int(y1 * sy), int(minGap * sx),
                             kUiBright);
    }
    // Checks that no text failed to look up from the page's opening to the loading page.
    static void ExpectNoLookupFailureWhileOpen(const char* page) {
        const ChannelReader& c = Channel();
        const size_t opened = c.Find(LineIs(page));
        ASSERT_TRUE(c.Has(LineIs(page)));
        EXPECT_TRUE(c.HasNo(LineHas("Text lookup failure"), opened, c.Find(LineIs("menu Loading"), opened)));
    }
};

// The pages in order, from the legal text to the mission.
TEST_F(UiNewGameRunTest, TheMenusLeadFromTheFrontEndIntoTheMission) {
    ExpectUiLinesInOrder(
        Channel(),
        {LineIs("level lev_shell"), LineIs("menu LegalText"), LineIs("menu PlayMovie"),
         LineIs("menu MainMenu"), LineIs("screenshot menu.tga"), LineIs("menu command 1 MainMenu"),
         LineIs("menu SaveGame"), LineIs("screenshot slots.tga"), LineIs("menu Difficulty"),
         LineIs("screenshot difficulty.tga"), LineIs("menu command 71 Difficulty"), LineIs("menu Loading"),
         LineIs("level lev_1_m1"), LineIs("menu -"), LineIs("screenshot mission.tga")});
}

// The main menu: the logo and the title in their gold above the four
// items; "New Game" selected (white), the others grey ("Load Game"
// disabled without a save); the version in the bottom right corner.
TEST_F(UiNewGameRunTest, TheMainMenuShowsItsLogoItemsAndVersion) {
    const std::string menu = Path("menu.tga");
    EXPECT_GT(CountPixels(menu, 0.42f, 0.58f, 0.7f, 0.9f, kUiGold), 2000) << "the logo";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.42f, 0.48f, kUiWhite), 40) << "New Game, selected";
    EXPECT_EQ(CountPixels(menu, 0.4f, 0.6f, 0.27f, 0.32f, kUiWhite), 0) << "Options, not selected";
    EXPECT_GT(CountPixels(menu, 0.4f, 0.6f, 0.27f, 0.32f, kUiLit), 20) << "Options";
    EXPECT_GT(CountPixels(menu, 0.84f, 0.92f, 0.08f, 0.13f, kUiLit), 10) << "the version";
}

// The difficulties: "Normal", the second line, selected after Down (the
// font's taller cells leave its small letters fewer full-white texels).
// Its title and its four choices, each a line of its own and one word
// (the text database has each of their keys: nothing failed to look up
// while the page was open); the two locked ones dim.
TEST_F(UiNewGameRunTest, TheDifficultyPageSelectsNormalAfterDown) {
    const std::string difficulty = Path("difficulty.tga");
    EXPECT_GT(CountPixels(difficulty, 0.42f, 0.58f, 0.44f, 0.49f, kUiWhite), 15) << "Normal, selected";
    EXPECT_EQ(CountPixels(difficulty, 0.42f, 0.58f, 0.49f, 0.54f, kUiWhite), 0) << "Easy, not selected";
    const Screenshot page(difficulty);
    ASSERT_FALSE(page.Empty());
    const int w = page.width, h = page.height;
    const auto lines = page.Bands(w * 2 / 5, w * 3 / 5, h * 30 / 100, h * 75 / 100, kUiLit);
    ASSERT_EQ(lines.size(), 5u) << "Difficulty, Easy, Normal, Hard, Insane";
    for (const auto& [first, end] : lines)
        EXPECT_EQ(page.WordGaps(w * 2 / 5, w * 3 / 5, first, end, w * 6 / 640, kUiLit), 0)
            << "the line at " << first;
    auto bright = [](uint32_t c) { return (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 400; };
    const char* names[] = {"Insane", "Hard", "Normal", "Easy", "the title"};
    const bool lights[] = {false, false, true, true, true};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(page.Count(w * 2 / 5, w * 3 / 5, lines[i].first, lines[i].second, bright) > 0, lights[i])
            << names[i];
    ExpectNoLookupFailureWhileOpen("menu Difficulty");
}

// The mission's HUD: its timer in the top right corner.
TEST_F(UiNewGameRunTest, TheMissionsHudShowsItsTimer) {
    EXPECT_GT(CountPixels(Path("mission.tga"), 0.8f, 0.99f, 0.8f, 0.9f, kUiWhite), 40) << "the timer";
}

// Spaces are gaps between words, never underscores, at every size the
// pages draw: the title and the selected item as it pulses (three frames).
TEST_F(UiNewGameRunTest, TheMainMenusWordsAreApartAsItPulses) {
    for (const char* name : {"menu.tga", "menu2.tga", "menu3.tga"}) {
        EXPECT_EQ(Words(name, 230, 410, 286, 312, 7), 1) << name << ": the title";
        EXPECT_EQ(Words(name, 240, 400, 206, 230, 6), 1) << name << ": New Game";
    }
}

// The save page's title, slot names and way out are words apart; the first
// slot's "Empty", in the slots' small detail size, is one word whose p and y
// hang their tails below the line its E stands on. Nothing on the slot page
// failed to look up its text.
TEST_F(UiNewGameRunTest, TheSavePagesTextsAreWordsApart) {
    EXPECT_EQ(Words("slots.tga", 230, 410, 440, 466, 7), 1) << "Save Game";
    EXPECT_EQ(Words("slots.tga", 100, 180, 394, 412, 5), 1) << "Slot 1";
    {
        const Screenshot shot(Path("slots.tga"));
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        const int x0 = int(110 * sx), x1 = int(170 * sx), y0 = int(296 * sy), y1 = int(316 * sy);
        EXPECT_EQ(shot.WordGaps(x0, x1, y0, y1, int(3 * sx), kUiBright), 0) << "Empty";
        int left = x0;
        while (left < x1 && shot.Count(left, left + 1, y0, y1, kUiBright) == 0) ++left;
        // The lowest lit row (y upward) of the columns [a, b).
        auto lowest = [&](int a, int b) {
            const auto rows = shot.Bands(a, b, y0, y1, kUiBright);
            return rows.empty() ? y1 : rows.front().first;
        };
        const int line = lowest(left, left + int(3 * sx)), tails = lowest(left + int(4 * sx), x1);
        ASSERT_LT(line, y1) << "Empty";
        EXPECT_LT(tails, line) << "Empty: the tails of p and y hang below the E";
    }
    EXPECT_EQ(Words("slots.tga", 200, 440, 8, 34, 6), 2) << "Play without saving";
    ExpectNoLookupFailureWhileOpen("menu SaveGame");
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
// player's. The four teammate texts wait hidden among the widgets. Q (the
// next weapon) held from frame 205 to 245: the switch waits for the flight's
// end; a second picture at frame 240. Played once for the suite.
class UiHudRunTest : public SharedRunTest<UiHudRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.folder.WriteFile("keys.txt", "205 down Q\n245 up Q\n");
        const std::string data = run.folder.Path();
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=250", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_SCREENSHOT=hud.tga,switch.tga", "GAME_SCREENSHOT_FRAME=150,240",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }

  protected:
    // The pixels of a picture within half of (x, y) in 640 by 480 (y upward) that accept takes.
    template <class F>
    static int Around(const Screenshot& s, float x, float y, float half, F accept) {
        const float sx = float(s.width) / 640.0f, sy = float(s.height) / 480.0f;
        return s.Count(int((x - half) * sx), int((x + half) * sx), int((y - half) * sy), int((y + half) * sy),
                       accept);
    }
    static auto Is(uint32_t colour) {
        return [colour](uint32_t c) { return c == colour; };
    }
};

// The mission text is told, the picture taken, and each of the HUD's kinds shows.
TEST_F(UiHudRunTest, TheMissionTextIsToldAndTheHudsKindsShow) {
    const ChannelReader& c = Channel();
    for (const char* line :
         {"level lev_1_m1", "mission_text The radio crackles: soldiers by the creek.", "screenshot hud.tga",
          "hud ui_player_health shown", "hud ui_compass shown", "hud ui_compass_objective shown",
          "hud ui_ammo_count shown", "hud ui_grenade_count shown", "hud ui_mg_crosshair shown",
          "hud ui_health_q shown", "hud ui_health_jonesy shown"})
        EXPECT_TRUE(c.Has(LineIs(line)));
}

// The crosshair waits for the intro camera's flight to give the view back to the player.
TEST_F(UiHudRunTest, TheCrosshairWaitsForTheViewToComeBack) {
    const ChannelReader& c = Channel();
    const size_t flight = c.Find(LineHas("camera target intro_camera "));
    ASSERT_TRUE(c.Has(LineHas("camera target intro_camera ")));
    ASSERT_TRUE(c.Has(LineHas("camera target trotter "), flight)) << "the intro camera's flight ends";
    const size_t back = c.Find(LineHas("camera target trotter "), flight);
    EXPECT_TRUE(c.HasNo(LineIs("hud ui_mg_crosshair shown"), 0, back + 1))
        << "the crosshair waits for the view to come back to the player";
}

// The objective's pointer points at the tagged crate.
TEST_F(UiHudRunTest, TheObjectivePointerPointsAtTheCrate) {
    EXPECT_TRUE(Channel().Has(LineHas("hud ui_compass_objective target crate ")));
}

// The timer and the special weapon's count show; the black bar stays clear.
TEST_F(UiHudRunTest, TheTimerCountsDownClearOfTheBlackBar) {
    const std::string shot = Folder() + "/hud.tga";
    EXPECT_GT(CountPixels(shot, 0.8f, 0.99f, 0.8f, 0.9f, kUiWhite), 40) << "the timer";
    EXPECT_GT(CountPixels(shot, 0.64f, 0.74f, 0.74f, 0.81f, kUiWhite), 5) << "the special weapon's count";
    EXPECT_EQ(CountPixels(shot, 0.0f, 1.0f, 0.0f, 0.09f, [](uint32_t c) { return c != 0; }), 0)
        << "the black bar stays clear";
}

// Right of the ammunition: the machine gun's icon (blue) on its dark
// background, grey arrows left and right of it (three weapons to choose
// from) and the special weapon's icon below.
TEST_F(UiHudRunTest, TheWeaponsIconShowsBetweenItsArrows) {
    const Screenshot hud(Folder() + "/hud.tga");
    ASSERT_FALSE(hud.Empty());
    EXPECT_GT(Around(hud, 518, 404, 10, Is(0x3070F0u)), 250) << "the machine gun's icon";
    EXPECT_GT(Around(hud, 518, 404, 19, Is(0x283038u)), 100) << "its background";
    EXPECT_GT(Around(hud, 492, 404, 3, Is(0x707070u)), 10) << "the left arrow";
    EXPECT_GT(Around(hud, 544, 404, 3, Is(0x707070u)), 10) << "the right arrow";
    EXPECT_GT(Around(hud, 518, 352, 10, Is(0x40E040u)), 250) << "the special weapon's icon";
}

// Under the player's health bar, the two teammates' (green while they are
// well), once the view is back on the player.
TEST_F(UiHudRunTest, TheTeammatesHealthBarsShowUnderThePlayers) {
    const Screenshot switched(Folder() + "/switch.tga");
    ASSERT_FALSE(switched.Empty());
    auto green = [](uint32_t c) {
        return (c >> 8 & 0xFF) > (c >> 16 & 0xFF) + 0x30 && (c >> 8 & 0xFF) > (c & 0xFF) + 0x30;
    };
    EXPECT_GT(Around(switched, 200, 388, 2, green), 8) << "the first teammate's bar";
    EXPECT_GT(Around(switched, 200, 380, 2, green), 8) << "the second teammate's bar";
}

// Holding Q switches to the gurner (orange) and lights the right arrow (yellow).
TEST_F(UiHudRunTest, HoldingQSwitchesToTheGurner) {
    EXPECT_TRUE(Channel().Has(LineIs("message Rome: Weapon: Gurner")));
    const Screenshot switched(Folder() + "/switch.tga");
    ASSERT_FALSE(switched.Empty());
    EXPECT_GT(Around(switched, 518, 404, 10, Is(0xE06020u)), 250) << "the gurner's icon";
    EXPECT_GT(Around(switched, 544, 404, 3, Is(0xF0D020u)), 10) << "the right arrow lit";
    EXPECT_EQ(Around(switched, 492, 404, 3, Is(0xF0D020u)), 0) << "the left arrow not lit";
}

// In the mission, the pause key opens the pause page; a picture of it with
// the pointer over the mission's sky. Played once for the suite.
class UiPauseRunTest : public SharedRunTest<UiPauseRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.folder.WriteFile("keys.txt",
                             "20 down Escape\n21 up Escape\nafter menu PauseMenu\n2 pointer 0.9 0.6\n8 "
                             "screenshot pause.tga\n");
        const std::string data = run.folder.Path();
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=40", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }
};

// The key opens the pause page, once, and no page shows before it.
TEST_F(UiPauseRunTest, EscapeInTheMissionOpensThePauseMenu) {
    const ChannelReader& c = Channel();
    const size_t pressed = c.Find(LineIs("action ControlActionNRMStart"));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionNRMStart")));
    const size_t paused = c.Find(LineIs("menu PauseMenu"));
    ASSERT_TRUE(c.Has(LineIs("menu PauseMenu")));
    EXPECT_TRUE(c.HasNo(LineHas("menu "), 0, paused)) << "no page before the key";
    EXPECT_GT(paused, pressed) << c.Near(pressed);
    EXPECT_EQ(c.Count(LineEnds("menu PauseMenu")), 1u) << c.LastOf(LineEnds("menu PauseMenu"));
}

// The pointer's arrow over the mission's sky: the corner of its square
// right of the arrow is clear, the sky shows through, not a dark box.
TEST_F(UiPauseRunTest, ThePointersArrowLetsTheSkyShowThrough) {
    const Screenshot pause(Folder() + "/pause.tga");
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
                   SaveFileWriter::Build(
                       OptionsWriter().Bool(OptionHash("&m_options.m_SubtitlesGame"), true).Content()));
    const std::string line = "message Radio: all quiet at the creek.";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"}, line + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(ChannelReader(run.channel).Has(LineIs(line)));
}

// A level where the player with the vindaloo faces two soldiers close enough to lock
// and has two bunches of fives, with the glove's hint in the interface.
void WriteBofLevel(const TempDir& data) {
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    SampleLevel level;
    level.name = "lev_bof";
    level.textures = {{"grass", 0xFF408030u}};
    level.tables.push_back(
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Bool("player_add_machinegun", false),
          PropValue::Bool("player_add_vindaloo", true), PropValue::Int("player_set_num_bunchoffives", 2)}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    // The vindaloo locks on to what stands within 40 units.
    level.tables.push_back(
        {"globals_props",
         {PropValue::String("behavior", "global_settings"), PropValue::Int("vindaloo_max_clip", 4),
          PropValue::Int("vindaloo_max_ammo", 24), PropValue::Float("vindaloo_range", 40.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    // Facing -y, towards the soldiers.
    AddSamplePlayer(&level, 0.0f, 13.0f, 0.0f);
    level.tables.push_back(
        {"vindaloo_props",
         {PropValue::String("behavior", "player_rlvindaloo"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle")}});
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
        keys += std::to_string(frame) + " down Mouse2\n" + std::to_string(frame + 5) + " up Mouse2\n" +
                std::to_string(frame + 20) + " down Return\n" + std::to_string(frame + 25) + " up Return\n";
    data.WriteFile("keys.txt", keys);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bof"},
                {"GAME_QUIT_AFTER_FRAMES=1500", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    const size_t started = c.Find(LineIs("player special 7"));
    ASSERT_TRUE(c.Has(LineIs("player special 7")));
    const LineMatch hint = LineIs("mission_text Bunch of fives! Press the left mouse button to punch them");
    ASSERT_TRUE(c.Has(hint));
    EXPECT_TRUE(c.HasNo(hint, 0, started + 1)) << "the hint follows the glove's start";
    // The glove stays out while its targets are pending, frame after frame: the hint opened once.
    EXPECT_EQ(c.Count(LineHas("mission_text Bunch of fives!")), 1u)
        << c.LastOf(LineHas("mission_text Bunch of fives!"));
}

// The whole glove sequence: the two locked soldiers rise one after the other
// and fly at the player, who holds Fire and punches them away; with both dealt
// with the glove comes off and the player walks forward again. Played once
// for the suite.
class UiBofRunTest : public SharedRunTest<UiBofRunTest> {
  public:
    static void Play(SharedRun& run) {
        WriteBofLevel(run.folder);
        if (testing::Test::HasFatalFailure()) {
            run.error = "the level could not be written";
            return;
        }
        std::string keys = "60 down Mouse2\n65 up Mouse2\n";
        for (int frame = 80; frame < 400; frame += 40)
            keys += std::to_string(frame) + " down Return\n" + std::to_string(frame + 5) + " up Return\n";
        keys += "100 down Mouse1\n900 up Mouse1\n950 down W\n";
        run.folder.WriteFile("keys.txt", keys);
        const std::string data = run.folder.Path();
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_bof"},
                           {"GAME_QUIT_AFTER_FRAMES=1300", "GAME_DEBUG_FIXED_STEP_MS=16",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }

  protected:
    // The line where the glove came off after its punches (npos when missing).
    static size_t GloveOff() {
        const ChannelReader& c = Channel();
        const size_t rose = c.Find("bof rise ", c.Find(LineIs("bof glove_on")));
        return c.Find(LineIs("bof glove_off"), c.Find("bof punched ", rose));
    }
};

// The glove goes on, both soldiers rise, fly in and meet it, and it comes off once.
TEST_F(UiBofRunTest, TheGlovePunchesBothTargetsAndComesOffOnce) {
    const ChannelReader& c = Channel();
    const size_t on = c.Find(LineIs("bof glove_on"));
    ASSERT_TRUE(c.Has(LineIs("bof glove_on")));
    const size_t rose = c.Find("bof rise ", on);
    ASSERT_TRUE(c.Has("bof rise ", on));
    EXPECT_EQ(c.Count(LineHas("bof rise ")), 2u) << c.LastOf(LineHas("bof rise "));
    // The soldiers fly in and meet the punching glove.
    const size_t met = c.Find("bof punched ", rose);
    ASSERT_TRUE(c.Has("bof punched ", rose));
    ASSERT_TRUE(c.Has(LineIs("bof glove_off"), met));
    EXPECT_EQ(c.Count(LineEnds("bof glove_off")), 1u) << c.LastOf(LineEnds("bof glove_off"));
}

// Free again, the player walks forward (towards -y) from where it stood.
TEST_F(UiBofRunTest, ThePlayerWalksOnOnceTheGloveIsOff) {
    const ChannelReader& c = Channel();
    const size_t off = GloveOff();
    ASSERT_NE(off, ChannelReader::npos) << c.LastOf(LineHas("bof "));
    const size_t last = c.FindLast(LineHas("player at "));
    ASSERT_NE(last, ChannelReader::npos) << c.Near(off);
    ASSERT_GT(last, off) << c.Near(off);
    const std::vector<float> at = c.Numbers(last, "player at");
    ASSERT_GE(at.size(), 2u) << c.Near(last);
    EXPECT_LT(at[1], 5.0f) << c.Near(last);
}
#endif

}  // namespace
