// The files a player's own runs leave behind, damaged, in the real game
// program: an options file with values out of range (a display mode no
// screen shows, a brightness that is no number, key codes outside the key
// space) is mended, named on standard error and written back, so the next
// start is a clean one; a saved game whose bodies stand at no finite place
// is refused as damaged and the mission starts again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// One start on an options file with values out of range (a display mode no
// screen shows, a brightness that is no number, every key code far outside
// the key space), Escape pressed; the run also takes a screenshot after each
// of its first ten frames: the input script takes as many as it is given.
// Played once for the suite.
class PlayerFilesOptionsRunTest : public SharedRunTest<PlayerFilesOptionsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        int32_t garbage[kBindingsSize / 4];
        for (size_t i = 0; i < std::size(garbage); ++i)
            garbage[i] = int32_t(0x5A5A0000u + uint32_t(i) * 0x01010101u);
        const float noNumber = std::numeric_limits<float>::quiet_NaN();
        run.folder.WriteFile(
            "SavedGames/options.opt",
            SaveFileWriter::Build(
                OptionsWriter()
                    .Int(OptionHash("&m_options.m_resolution"), int32_t(0x7FFF7FFF))
                    .Float(OptionHash("&m_options.m_brightness"), noNumber)
                    .Record(OptionHash("&m_control->m_inputActions"), 4, Bytes(garbage, sizeof(garbage)))
                    .Content()));
        std::string script = "12 down Escape\n13 up Escape\n";
        for (int frame = 1; frame <= 10; ++frame)
            script += std::to_string(frame) + " screenshot shot" + std::to_string(frame) + ".tga\n";
        run.folder.WriteFile("keys.txt", script);
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                    {"GAME_QUIT_AFTER_FRAMES=14", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"});
    }

  protected:
    static std::string File() { return Folder() + "/SavedGames/options.opt"; }
};

// Each value out of range is named once on standard error, with what is used instead.
TEST_F(PlayerFilesOptionsRunTest, EachValueOutOfRangeIsNamedOnce) {
    const std::string named = "Game: the options file " + File() + ": ";
    for (const std::string& line : {
             named + "the display mode 32767 x 32767 cannot be shown; 640 x 480 is used instead\n",
             named + "&m_options.m_brightness nan is out of range; 1.5 is used instead\n",
             named +
                 "70 key binding(s) of &m_control->m_inputActions lie outside the key space; their default "
                 "bindings are used instead\n",
         })
        EXPECT_EQ(CountOccurrences(Game().errors, line), 1u) << line << "\nin:\n" << Game().errors;
}

// The front end plays, Escape sets off its actions again, and every
// screenshot the script asks for is taken.
TEST_F(PlayerFilesOptionsRunTest, TheGameRunsOnWithTheMendedValues) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Has(LineIs("level lev_shell")));
    EXPECT_TRUE(c.Has(LineIs("action ControlActionMenuCancel")));
    for (int frame = 1; frame <= 10; ++frame)
        EXPECT_TRUE(c.Has(LineIs("screenshot shot" + std::to_string(frame) + ".tga"))) << frame;
}

// The mended values were written back.
TEST_F(PlayerFilesOptionsRunTest, TheMendedValuesAreWrittenBack) {
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(File()));
    ASSERT_NE(content, "<bad>");
    const std::string mode = FindOptionRecord(content, OptionHash("&m_options.m_resolution"));
    const std::string brightness = FindOptionRecord(content, OptionHash("&m_options.m_brightness"));
    const std::string bindings = FindOptionRecord(content, OptionHash("&m_control->m_inputActions"));
    EXPECT_EQ(ValueAt<uint32_t>(mode, 0), 0x81E00280u);  // 640 x 480, 32 bits
    EXPECT_FLOAT_EQ(ValueAt<float>(brightness, 0), 1.5f);
    ASSERT_EQ(bindings.size(), kBindingsSize);
    EXPECT_EQ(ValueAt<int32_t>(bindings, 0), 17);                   // move forward: W
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 28), 1);               // menu cancel: escape
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * (35 + 28)), 0x10005);  // and the second mouse button
}

// The next start is a clean one: it finds nothing to say.
TEST_F(PlayerFilesOptionsRunTest, TheNextStartFindsNothingToMend) {
    const GameRun next = RunGame(GAME_EXECUTABLE, Folder(), {}, {"GAME_QUIT_AFTER_FRAMES=2"});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(next.errors.find("Game: the options file"), std::string::npos) << next.errors;
    EXPECT_TRUE(ChannelReader(next.channel).Has(LineIs("level lev_shell")));
}

// An options file whose checksum holds but whose key bindings are every one
// the same controller button (every byte 0xFF) would keep the player from
// every menu, for good: the bindings are mended and said, the pointer and a
// click on "Quit" ask whether to quit, Return answers yes, and the defaults
// are what the file holds afterwards. Played once for the suite.
class PlayerFilesLockoutRunTest : public SharedRunTest<PlayerFilesLockoutRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        run.folder.WriteFile("SavedGames/options.opt",
                             SaveFileWriter::Build(OptionsWriter()
                                                       .Record(OptionHash("&m_control->m_inputActions"), 4,
                                                               std::string(kBindingsSize, '\xFF'))
                                                       .Content()));
        run.folder.WriteFile("keys.txt",
                             "after menu MainMenu\n5 pointer 0.5 0.125\n8 down Mouse1\n10 up Mouse1\n"
                             "after menu YesNo\n15 down Return\n17 up Return\n");
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {},
                    {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt",
                     "GAME_DEBUG_FIXED_STEP_MS=40"});
    }

  protected:
    static std::string File() { return Folder() + "/SavedGames/options.opt"; }
};

// The mended bindings are named once on standard error, with the one code they all held.
TEST_F(PlayerFilesLockoutRunTest, TheBindingsThatLockThePlayerOutAreNamedOnce) {
    EXPECT_EQ(CountOccurrences(Game().errors,
                               "Game: the options file " + File() +
                                   ": &m_control->m_inputActions binds every action to the one code -1 "
                                   "(KIV_INPUT_X_BUTTON); the default bindings are used instead\n"),
              1u)
        << Game().errors;
}

// A click on "Quit" asks whether to quit, and Return answers yes: the
// player quit, not the frame limit.
TEST_F(PlayerFilesLockoutRunTest, TheMenusAnswerThePointerAndReturn) {
    const ChannelReader& c = Channel();
    size_t at = 0;
    for (const char* line : {"level lev_shell", "menu MainMenu", "menu command 27 MainMenu", "menu YesNo",
                             "action ControlActionMenuSelect", "menu command 29 YesNo"}) {
        ASSERT_TRUE(c.Has(LineIs(line), at)) << "in order";
        at = c.Find(LineIs(line), at);
    }
    EXPECT_TRUE(c.HasNo(LineEnds("quit"))) << "the player quit, not the frame limit";
}

// The defaults are what the file holds afterwards.
TEST_F(PlayerFilesLockoutRunTest, TheDefaultBindingsAreWrittenBack) {
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(File()));
    ASSERT_NE(content, "<bad>");
    const std::string bindings = FindOptionRecord(content, OptionHash("&m_control->m_inputActions"));
    ASSERT_EQ(bindings.size(), kBindingsSize);
    EXPECT_EQ(ValueAt<int32_t>(bindings, 0), 17);                   // move forward: W
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 21), 1);               // pause: escape
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * 27), 0x10004);         // menu select: the first mouse button
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * (35 + 27)), 28);       // and return
    EXPECT_EQ(ValueAt<int32_t>(bindings, 4 * (35 + 28)), 0x10005);  // menu cancel: the second mouse button
    EXPECT_EQ(bindings.find(std::string(4, '\xFF')), std::string::npos) << "no button -1 is left";
}

// Sets a coordinate of every movable body record of a save's content: a
// record is its size word 144, flags and kind words, a zero word, the
// collision filter, then the position.
int PlaceEveryBody(std::string& content, float x) {
    int placed = 0;
    for (size_t at = 0; at + 36 <= content.size(); ++at) {
        if (ValueAt<uint32_t>(content, at) != 144u || ValueAt<uint32_t>(content, at + 4) > 7u ||
            ValueAt<uint32_t>(content, at + 12) != 0u)
            continue;
        const float y = ValueAt<float>(content, at + 24), z = ValueAt<float>(content, at + 28);
        if (!(std::fabs(ValueAt<float>(content, at + 20)) < 1e5f && std::fabs(y) < 1e5f && std::fabs(z) < 1e5f))
            continue;
        std::memcpy(&content[at + 20], &x, 4);
        ++placed;
    }
    return placed;
}

// Two copies of a fresh save, one with its bodies at no number and one at
// 3e38 (checksums made anew): the first is loaded from the command line, the
// second by the debug switch; each is refused and the mission starts again.
TEST(PlayerFilesRunTest, ASaveWhoseBodiesStandAtNoFinitePlaceIsRefusedAsDamaged) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    const GameRun save = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                 {"GAME_QUIT_AFTER_FRAMES=4", "GAME_DEBUG_SAVE=3:1"});
    ASSERT_EQ(save.exitCode, 0) << save.errors;
    ASSERT_TRUE(ChannelReader(save.channel).Has(LineIs("save 1 ok")));
    const std::string saved =
        SaveFileWriter::Inflate(ReadWholeFile(data.Path() + "/SavedGames/1__savegame.dat"));
    ASSERT_NE(saved, "<bad>");
    for (const auto& [slot, x] :
         {std::pair<std::string, float>{"nan", std::numeric_limits<float>::quiet_NaN()},
          std::pair<std::string, float>{"far", 3e38f}}) {
        std::string content = saved;
        ASSERT_GT(PlaceEveryBody(content, x), 0) << slot;
        data.WriteFile("SavedGames/" + slot + "__savegame.dat", SaveFileWriter::Build(content));
    }
    const GameRun load = RunGame(GAME_EXECUTABLE, data.Path(), {"-nan"},
                                 {"GAME_QUIT_AFTER_FRAMES=12", "GAME_DEBUG_LOAD=6:far"});
    ASSERT_EQ(load.exitCode, 0) << load.errors;
    const ChannelReader c(load.channel);
    // Each refusal starts the mission again (the level is reported before the
    // load's outcome), and the mission then runs on to the last frame.
    size_t previous = 0;
    for (const char* slot : {"nan", "far"}) {
        const std::string refused =
            std::string("load ") + slot +
            " failed: a saved body's position, rotation or velocity is not a finite number";
        EXPECT_EQ(c.Count(LineEnds(refused)), 1u) << slot << "\n" << c.LastOf("load ");
        const size_t at = c.Find(LineEnds(refused));
        ASSERT_TRUE(c.Has(LineEnds(refused)));
        const size_t restarted = c.FindLast(LineEnds("level lev_1_m1"), at);
        EXPECT_TRUE(restarted != ChannelReader::npos && restarted > previous) << slot << "\n" << c.Near(at);
        previous = at;
    }
    // The frame limit's lines, one right after the other.
    const size_t limit = c.FindLines({LineEnds("frames 12"), LineIs("quit")}, previous);
    ASSERT_NE(limit, ChannelReader::npos) << c.Near(previous) << c.LastOf("frames ");
    EXPECT_EQ(c.Frame(limit + 1), c.Frame(limit)) << c.Near(limit);
    EXPECT_TRUE(c.HasNo(LineHas(" at nan")));
    EXPECT_TRUE(c.HasNo(LineHas("e+38")));
}
#endif

}  // namespace
