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
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
template <class T>
T At(const std::string& bytes, size_t offset) {
    T v{};
    if (offset + sizeof(T) <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

// One run repairs what it can; the next one finds nothing to say. The first
// run also takes a screenshot after each of its first ten frames: the input
// script takes as many as it is given.
TEST(PlayerFilesRunTest, AnOptionsFileOutOfRangeIsNamedMendedAndWrittenBack) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    // Every key code far outside the key space.
    int32_t garbage[kBindingsSize / 4];
    for (size_t i = 0; i < std::size(garbage); ++i)
        garbage[i] = int32_t(0x5A5A0000u + uint32_t(i) * 0x01010101u);
    const float noNumber = std::numeric_limits<float>::quiet_NaN();
    const std::string file = data.Path() + "/SavedGames/options.opt";
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter()
                                             .Int(OptionHash("&m_options.m_resolution"), int32_t(0x7FFF7FFF))
                                             .Float(OptionHash("&m_options.m_brightness"), noNumber)
                                             .Record(OptionHash("&m_control->m_inputActions"), 4,
                                                     Bytes(garbage, sizeof(garbage)))
                                             .Content()));
    std::string script = "12 down 1\n13 up 1\n";  // escape
    for (int frame = 1; frame <= 10; ++frame)
        script += std::to_string(frame) + " screenshot shot" + std::to_string(frame) + ".tga\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=14", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string named = "Game: the options file " + file + ": ";
    for (const std::string& line : {
             named + "the display mode 32767 x 32767 cannot be shown; 640 x 480 is used instead\n",
             named + "&m_options.m_brightness nan is out of range; 1.5 is used instead\n",
             named +
                 "70 key binding(s) of &m_control->m_inputActions lie outside the key space; their default "
                 "bindings are used instead\n",
         })
        EXPECT_EQ(CountOccurrences(run.errors, line), 1u) << line << "\nin:\n" << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    // Escape sets off its actions again.
    EXPECT_NE(run.channel.find("action ControlActionMenuCancel\n"), std::string::npos) << run.channel;
    for (int frame = 1; frame <= 10; ++frame)
        EXPECT_NE(run.channel.find("screenshot shot" + std::to_string(frame) + ".tga\n"), std::string::npos)
            << frame;

    // The mended values were written back.
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(file));
    ASSERT_NE(content, "<bad>");
    const std::string mode = FindOptionRecord(content, OptionHash("&m_options.m_resolution"));
    const std::string brightness = FindOptionRecord(content, OptionHash("&m_options.m_brightness"));
    const std::string bindings = FindOptionRecord(content, OptionHash("&m_control->m_inputActions"));
    EXPECT_EQ(At<uint32_t>(mode, 0), 0x81E00280u);  // 640 x 480, 32 bits
    EXPECT_FLOAT_EQ(At<float>(brightness, 0), 1.5f);
    ASSERT_EQ(bindings.size(), kBindingsSize);
    EXPECT_EQ(At<int32_t>(bindings, 0), 17);                   // move forward: W
    EXPECT_EQ(At<int32_t>(bindings, 4 * 28), 1);               // menu cancel: escape
    EXPECT_EQ(At<int32_t>(bindings, 4 * (35 + 28)), 0x10005);  // and the second mouse button

    const GameRun next = RunGame(GAME_EXECUTABLE, data.Path(), {}, {"GAME_QUIT_AFTER_FRAMES=2"});
    EXPECT_EQ(next.exitCode, 0) << next.errors;
    EXPECT_EQ(next.errors.find("Game: the options file"), std::string::npos) << next.errors;
    EXPECT_NE(next.channel.find("level lev_shell\n"), std::string::npos) << next.channel;
}

// An options file whose checksum holds but whose key bindings are every one
// the same controller button (every byte 0xFF) would keep the player from
// every menu, for good: the bindings are mended and said, the pointer and a
// click on "Quit" ask whether to quit, Return answers yes, and the defaults
// are what the file holds afterwards.
TEST(PlayerFilesRunTest, BindingsThatLockThePlayerOutAreMendedAndTheMenusAnswer) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    const std::string file = data.Path() + "/SavedGames/options.opt";
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter()
                                             .Record(OptionHash("&m_control->m_inputActions"), 4,
                                                     std::string(kBindingsSize, '\xFF'))
                                             .Content()));
    const std::string script =
        "after menu MainMenu\n5 pointer 0.5 0.125\n8 down 0x10004\n10 up 0x10004\n"
        "after menu YesNo\n15 down 28\n17 up 28\n";
    data.WriteFile("keys.txt", script);
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_DEBUG_FIXED_STEP_MS=40"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(
        CountOccurrences(run.errors, "Game: the options file " + file +
                                         ": &m_control->m_inputActions binds every action to the one code -1 "
                                         "(KIV_INPUT_X_BUTTON); the default bindings are used instead\n"),
        1u)
        << run.errors;
    const std::string& c = run.channel;
    size_t at = 0;
    for (const char* line : {"level lev_shell\n", "menu MainMenu\n", "menu command 27 MainMenu\n",
                             "menu YesNo\n", "action ControlActionMenuSelect\n", "menu command 29 YesNo\n"}) {
        const size_t found = c.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << line << "\" in order in:\n" << c;
        at = found;
    }
    EXPECT_EQ(c.find("quit\n"), std::string::npos) << "the player quit, not the frame limit\n" << c;

    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(file));
    ASSERT_NE(content, "<bad>");
    const std::string bindings = FindOptionRecord(content, OptionHash("&m_control->m_inputActions"));
    ASSERT_EQ(bindings.size(), kBindingsSize);
    EXPECT_EQ(At<int32_t>(bindings, 0), 17);                   // move forward: W
    EXPECT_EQ(At<int32_t>(bindings, 4 * 21), 1);               // pause: escape
    EXPECT_EQ(At<int32_t>(bindings, 4 * 27), 0x10004);         // menu select: the first mouse button
    EXPECT_EQ(At<int32_t>(bindings, 4 * (35 + 27)), 28);       // and return
    EXPECT_EQ(At<int32_t>(bindings, 4 * (35 + 28)), 0x10005);  // menu cancel: the second mouse button
    EXPECT_EQ(bindings.find(std::string(4, '\xFF')), std::string::npos) << "no button -1 is left";
}

// Sets a coordinate of every movable body record of a save's content: a
// record is its size word 144, flags and kind words, a zero word, the
// collision filter, then the position.
int PlaceEveryBody(std::string& content, float x) {
    int placed = 0;
    for (size_t at = 0; at + 36 <= content.size(); ++at) {
        if (At<uint32_t>(content, at) != 144u || At<uint32_t>(content, at + 4) > 7u ||
            At<uint32_t>(content, at + 12) != 0u)
            continue;
        const float y = At<float>(content, at + 24), z = At<float>(content, at + 28);
        if (!(std::fabs(At<float>(content, at + 20)) < 1e5f && std::fabs(y) < 1e5f && std::fabs(z) < 1e5f))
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
    ASSERT_NE(save.channel.find("save 1 ok\n"), std::string::npos) << save.channel;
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
    const std::string& c = load.channel;
    // Each refusal starts the mission again (the level is reported before the
    // load's outcome), and the mission then runs on to the last frame.
    size_t previous = 0;
    for (const char* slot : {"nan", "far"}) {
        const std::string refused =
            std::string("load ") + slot +
            " failed: a saved body's position, rotation or velocity is not a finite number\n";
        EXPECT_EQ(CountOccurrences(c, refused), 1u) << slot << "\n" << c;
        const size_t at = c.find(refused);
        ASSERT_NE(at, std::string::npos);
        const size_t restarted = c.rfind("level lev_1_m1\n", at);
        EXPECT_TRUE(restarted != std::string::npos && restarted > previous) << slot << "\n" << c;
        previous = at;
    }
    EXPECT_NE(c.find("frames 12\nquit\n", previous), std::string::npos) << c;
    EXPECT_EQ(c.find(" at nan"), std::string::npos) << c;
    EXPECT_EQ(c.find("e+38"), std::string::npos) << c;
}
#endif

}  // namespace
