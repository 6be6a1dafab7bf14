/*
 * Exercises the debug output path: text is printed at once or collected in a buffer, prefixed by
 * an indent, muted by a quiet counter, and optionally appended to a file. A capture object records
 * each flush separately, so the tests can tell when output happened as well as what it was.
 * Buffering, indent and quiet level are shared by the whole program, so the fixture sets them back
 * around each test. The last test covers the naming of DirectX result codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/fs_file.h"
#include "platform/d3d9/d3d9_result.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temp_dir.h"

namespace {

class DebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        KIV_DebugSetBuffering(false);
        KIV_DebugSetIndent(0);
    }
    // The quiet levels are popped first because a flush does nothing while quiet, and leftover
    // text would then reach the next test.
    void TearDown() override {
        while (KIV_DebugGetQuiet() > 0) KIV_DebugQuietPop();
        KIV_DebugSetBuffering(false);
        KIV_DebugFlush();
        KIV_DebugSetIndent(0);
    }
    DebugCapture capture;
};

TEST_F(DebugTest, UnbufferedPrintsReachOutputAtOnce) {
    KIV_DebugPrint("a %d\n", 1);
    KIV_DebugPrint("b\n");
    ASSERT_EQ(capture.Flushes().size(), 2u);
    EXPECT_EQ(capture.Flushes()[0], "a 1\n");
    EXPECT_EQ(KIV_DebugPending(), 0);
}

TEST_F(DebugTest, BufferedFlushesOnlyWhenLessThan512BytesRemain) {
    KIV_DebugSetBuffering(true);
    std::string line(99, 'x');
    line += '\n';  // 100 bytes
    // 158 lines fill 15,800 bytes: 584 remain, still no flush.
    for (int i = 0; i < 158; ++i) KIV_DebugPrint("%s", line.c_str());
    EXPECT_TRUE(capture.Flushes().empty());
    // The room is checked before the text is added: this print still finds 584 bytes, so it is
    // stored without a flush.
    KIV_DebugPrint("%s", line.c_str());  // 15,900 used: 484 left
    EXPECT_TRUE(capture.Flushes().empty());
    KIV_DebugPrint("%s", line.c_str());  // less than 512 left: flush first
    ASSERT_EQ(capture.Flushes().size(), 1u);
    EXPECT_EQ(capture.Flushes()[0].size(), 15900u);
    // Only the line that triggered the flush is left in the buffer.
    EXPECT_EQ(KIV_DebugPending(), 100);
}

TEST_F(DebugTest, LongTextIsCutAtBufferEnd) {
    KIV_DebugSetBuffering(true);
    std::string big(20000, 'y');
    KIV_DebugPrint("%s", big.c_str());
    EXPECT_EQ(KIV_DebugPending(), KIV_DEBUG_BUFFER_SIZE - 1);
}

TEST_F(DebugTest, IndentPrecedesEveryText) {
    KIV_DebugSetIndent(3);
    KIV_DebugPrint("z");
    ASSERT_EQ(capture.Flushes().size(), 1u);
    // Indent and text arrive in one flush, with one space per indent step.
    EXPECT_EQ(capture.Flushes()[0], "   z");
}

TEST_F(DebugTest, QuietCounterMutesPrintAndFlush) {
    KIV_DebugSetBuffering(true);
    KIV_DebugPrint("kept\n");
    KIV_DebugQuietPush();
    KIV_DebugPrint("dropped\n");
    // A muted flush must keep the buffered text, not discard it; "kept" comes out after the pop.
    KIV_DebugFlush();
    EXPECT_TRUE(capture.Flushes().empty());
    KIV_DebugQuietPop();
    KIV_DebugFlush();
    EXPECT_EQ(capture.All(), "kept\n");
}

TEST_F(DebugTest, PercentSignsPassUnchanged) {
    // The argument holds conversions of its own; using the finished text as a format again would
    // look for a missing %d argument.
    KIV_DebugPrintf("%s", "100% sure %d");
    EXPECT_EQ(capture.All(), "100% sure %d");
}

TEST_F(DebugTest, WriteFileAppendsInSecondBaseEvenWhenQuiet) {
    TempDir dir;
    std::string second = dir.Path() + "/";
    FS_SetBaseFolders("", second.c_str());
    EXPECT_TRUE(KIV_DebugWriteFile("skinmesh.err", "first %d%%\n", 1));
    // Quiet mutes only the echo to the debug output, so the second line is in the file but not in
    // the capture.
    KIV_DebugQuietPush();
    EXPECT_TRUE(KIV_DebugWriteFile("skinmesh.err", "%s", "second\n"));
    KIV_DebugQuietPop();
    // The base folders are global, so they must not keep pointing at this test's folder.
    FS_SetBaseFolders("", "");
    EXPECT_EQ(dir.ReadFile("skinmesh.err"), "first 1%\nsecond\n");
    EXPECT_EQ(capture.All(), "first 1%\n");
}

TEST_F(DebugTest, ConcurrentPrintsKeepEachTextWhole) {
    KIV_DebugSetBuffering(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Each text is exactly 7 characters, such as "<2:007>". All 2000 take 14,000 bytes,
            // which leaves more than 512 free, so nothing is flushed before the joins.
            for (int i = 0; i < 500; ++i) KIV_DebugPrint("<%d:%03d>", t, i);
        });
    for (auto& th : threads) th.join();
    KIV_DebugFlush();
    std::string all = capture.All();
    EXPECT_EQ(all.size(), 4u * 500u * 7u);
    // Threads may interleave whole texts in any order, but a split one would move a '<' off its
    // multiple of 7.
    for (size_t i = 0; i < all.size(); i += 7) ASSERT_EQ(all[i], '<') << i;
}

TEST(DXErrorTest, NamesKnownCodesAndFallsBack) {
    struct Case {
        int32_t code;
        const char* name;
    };
    for (Case k : {Case{D3D_OK, "D3D_OK"}, Case{E_FAIL, "E_FAIL"}, Case{D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
                   Case{D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"}, Case{D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN"},
                   Case{D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"}, Case{12345, "Unknown DirectX error"}})
        EXPECT_STREQ(GFX_DXErrorName(k.code), k.name);
    // This test does not use the fixture, so it needs its own capture and turns buffering off
    // itself.
    DebugCapture capture;
    KIV_DebugSetBuffering(false);
    GFX_DXError(0x7777, "CreateTexture");
    EXPECT_EQ(capture.All(), "Error Unknown DirectX error in DX function CreateTexture\n");
}

}  // namespace
