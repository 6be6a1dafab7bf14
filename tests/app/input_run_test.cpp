// Keys in the real game program: an input script feeds them frame by frame,
// the debug channel names the actions they set off, and the key bindings
// are kept in "options.opt", written when the program ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/shared_run.h"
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

// One run of the front end under a script that presses keys by their codes
// and by their names, with lines the parser refuses among them; the program
// writes the default bindings as it ends. Played once for the suite.
class InputScriptRunTest : public SharedRunTest<InputScriptRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        run.game = RunWithScript(run.folder.Path(),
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
    }
};

// Keys given by their codes set off the actions bound to them, in order.
TEST_F(InputScriptRunTest, KeysGivenByTheirCodesSetOffTheirActions) {
    const ChannelReader& c = Channel();
    const size_t forward = c.Find(LineIs("action ControlActionMoveForward"));
    const size_t fire = c.Find(LineIs("action ControlActionFire"));
    EXPECT_TRUE(c.Has(LineIs("action ControlActionMoveForward")));
    EXPECT_TRUE(c.Has(LineIs("action ControlActionFire")));
    EXPECT_LT(forward, fire) << c.Near(fire);
    EXPECT_TRUE(c.Has(LineIs("action ControlActionMenuSelect")));  // the same button
    EXPECT_TRUE(c.Has(LineIs("action ControlActionNRMStart")));
    EXPECT_TRUE(c.Has(LineIs("action ControlActionMenuCancel")));  // escape as well
    EXPECT_TRUE(c.HasNo(LineEnds("action ControlActionMoveBackward")));
}

// Keys named in the script act as their codes do.
TEST_F(InputScriptRunTest, KeysNamedInTheScriptActAsTheirCodesDo) {
    const ChannelReader& c = Channel();
    const size_t fire = c.Find(LineIs("action ControlActionFire"));
    const size_t right = c.Find(LineIs("action ControlActionMoveRight"));
    ASSERT_TRUE(c.Has(LineIs("action ControlActionMoveRight")));
    EXPECT_LT(fire, right) << c.Near(right);
    EXPECT_TRUE(c.Has(LineIs("action ControlActionTurboJump"), right));
}

// The refused lines are named, and the run goes on; a name that is no
// key's is named on standard error.
TEST_F(InputScriptRunTest, RefusedLinesAreNamedAndTheRunGoesOn) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Has(LineIs("input_script_error line 9")));
    EXPECT_TRUE(c.Has(LineIs("input_script_error line 10")));
    EXPECT_TRUE(c.Has(LineIs("input_script_error line 16")));
    EXPECT_TRUE(c.HasNo(LineEnds("input_script_error line 12")));
    EXPECT_NE(Game().errors.find("line 9"), std::string::npos) << Game().errors;
    EXPECT_NE(Game().errors.find("line 16 names no key: \"Banana\""), std::string::npos) << Game().errors;
}

// The default bindings, written at the end of the first run.
TEST_F(InputScriptRunTest, TheDefaultBindingsAreWrittenAtTheEnd) {
    const std::string content = SaveFileWriter::Inflate(ReadWholeFile(Folder() + "/SavedGames/options.opt"));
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

    const GameRun run = RunWithScript(data.Path(), "4 down C\n5 up C\n", 12);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(ChannelReader(run.channel).Has(LineIs("action ControlActionFire")));
    // Nothing changed the options: the file stays as it was written.
    EXPECT_EQ(SaveFileWriter::Inflate(ReadWholeFile(file)), content);
}

TEST(InputRunTest, AMissingInputScriptIsReportedAndTheGameRunsOn) {
    TempDir data;
    ASSERT_FALSE(WriteSampleDataCached(data.Path()).empty());
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {},
                                {"GAME_QUIT_AFTER_FRAMES=5", "GAME_INPUT_SCRIPT=" + data.Path() + "/nothing.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("input_script_error file")));
    // The frame limit's lines, one right after the other.
    const size_t limit = c.FindLines({LineIs("frames 5"), LineIs("quit")});
    ASSERT_NE(limit, ChannelReader::npos) << c.LastOf("frames ");
    EXPECT_EQ(c.Frame(limit + 1), c.Frame(limit)) << c.Near(limit);
}
#endif

}  // namespace
