// Keys in the real game program: an input script feeds them frame by frame,
// the debug channel names the actions they set off, and the key bindings
// are kept in "options.opt", written when the program ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
uint32_t Get32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The offset of the data of the options file's one raw record of 280 bytes
// (the key bindings) in the content, or 0 when there is none.
size_t BindingsAt(const std::string& content) {
    size_t found = 0;
    for (size_t at = 4; at + 8 <= content.size();) {
        const uint16_t type = uint16_t(uint8_t(content[at + 4]) | uint8_t(content[at + 5]) << 8);
        const uint16_t length = uint16_t(uint8_t(content[at + 6]) | uint8_t(content[at + 7]) << 8);
        if (type == 4 && length == kBindingsSize) found = found == 0 ? at + 8 : SIZE_MAX;
        at += 8 + length;
    }
    return found == SIZE_MAX ? 0 : found;
}

GameRun RunWithScript(const std::string& folder, const std::string& script, int frames) {
    const std::string path = folder + "/keys.txt";
    std::ofstream(path) << script;
    return RunGame(GAME_EXECUTABLE, folder, {},
                   {"GAME_QUIT_AFTER_FRAMES=" + std::to_string(frames), "GAME_INPUT_SCRIPT=" + path});
}

TEST(InputRunTest, ScriptedKeysShowAsActionsAndTheBindingsAreWrittenAtTheEnd) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    const GameRun run = RunWithScript(data.Path(),
                                      "# W, the first mouse button, then escape\n"
                                      "5 down 17\n"
                                      "6 up 17\n"
                                      "8 down 0x10004\n"
                                      "\n"
                                      "9 up 0x10004\n"
                                      "12 down 1\n"
                                      "13 up 1\n"
                                      "14 sideways 2\n"
                                      "15 down 300\n"
                                      "# D and the space bar by name\n"
                                      "16 down d\n"
                                      "17 up D\n"
                                      "18 down Space\n"
                                      "19 up SPACE\n"
                                      "20 down Banana\n",
                                      30);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const std::string& c = run.channel;
    const size_t forward = c.find("action ControlActionMoveForward\n");
    const size_t fire = c.find("action ControlActionFire\n");
    EXPECT_NE(forward, std::string::npos) << c;
    EXPECT_NE(fire, std::string::npos) << c;
    EXPECT_LT(forward, fire);
    EXPECT_NE(c.find("action ControlActionMenuSelect\n"), std::string::npos) << c;  // the same button
    EXPECT_NE(c.find("action ControlActionNRMStart\n"), std::string::npos) << c;
    EXPECT_NE(c.find("action ControlActionMenuCancel\n"), std::string::npos) << c;  // escape as well
    EXPECT_EQ(c.find("action ControlActionMoveBackward\n"), std::string::npos) << c;
    // Keys named in the script act as their codes do.
    const size_t right = c.find("action ControlActionMoveRight\n");
    EXPECT_NE(right, std::string::npos) << c;
    EXPECT_LT(fire, right);
    EXPECT_NE(c.find("action ControlActionTurboJump\n", right), std::string::npos) << c;
    // The refused lines are named, and the run goes on; a name that is no
    // key's is named on standard error.
    EXPECT_NE(c.find("input_script_error line 9\n"), std::string::npos) << c;
    EXPECT_NE(c.find("input_script_error line 10\n"), std::string::npos) << c;
    EXPECT_NE(c.find("input_script_error line 16\n"), std::string::npos) << c;
    EXPECT_EQ(c.find("input_script_error line 12\n"), std::string::npos) << c;
    EXPECT_NE(run.errors.find("line 9"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("line 16 names no key: \"Banana\""), std::string::npos) << run.errors;

    // The default bindings, written at the end of the first run.
    const std::string content =
        SaveFileWriter::Inflate(ReadWholeFile(data.Path() + "/SavedGames/options.opt"));
    ASSERT_NE(content, "<bad>");
    const size_t at = BindingsAt(content);
    ASSERT_NE(at, 0u);
    auto code = [&](int column, int action) { return Get32(content, at + 4 * (35 * column + action)); };
    EXPECT_EQ(code(0, 0), 17u);        // move forward: W
    EXPECT_EQ(code(0, 8), 0x10004u);   // fire: the first mouse button
    EXPECT_EQ(code(1, 27), 28u);       // menu select: return as well
    EXPECT_EQ(code(0, 10), 0u);        // toggle zoom is not bound
    EXPECT_EQ(code(0, 34), 35u);       // special event: H
}

TEST(InputRunTest, TheBindingsOfTheOptionsFileDecideTheActions) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    ASSERT_EQ(RunWithScript(data.Path(), "", 5).exitCode, 0);  // writes the defaults
    const std::string file = data.Path() + "/SavedGames/options.opt";
    std::string content = SaveFileWriter::Inflate(ReadWholeFile(file));
    const size_t at = BindingsAt(content);
    ASSERT_NE(at, 0u);
    const uint32_t c = 46;  // fire on C, a key no default binds
    std::memcpy(&content[at + 4 * 8], &c, 4);
    std::ofstream(file, std::ios::binary) << SaveFileWriter::Build(content);

    const GameRun run = RunWithScript(data.Path(), "4 down 46\n5 up 46\n", 12);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("action ControlActionFire\n"), std::string::npos) << run.channel;
    // Nothing changed the options: the file stays as it was written.
    EXPECT_EQ(SaveFileWriter::Inflate(ReadWholeFile(file)), content);
}

TEST(InputRunTest, AMissingInputScriptIsReportedAndTheGameRunsOn) {
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path()).empty());
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=5", "GAME_INPUT_SCRIPT=" + data.Path() + "/nothing.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("input_script_error file\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("frames 5\nquit\n"), std::string::npos) << run.channel;
}
#endif

}  // namespace
