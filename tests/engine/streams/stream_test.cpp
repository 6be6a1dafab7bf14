// The ring of a plain stream: segment layout, commit and read bookkeeping,
// write runs, and caller-supplied segments.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/streams/kiv_stream.h"

namespace {

// Commits text through the write pointer, one run at a time; answers the bytes taken.
uint32_t Produce(KIV_Stream& stream, const std::string& text) {
    // One run may end at the ring's last segment or at a busy one before all the text is placed,
    // so each pass asks for a run, fills it and commits it before asking again.
    uint32_t done = 0;
    while (done < text.size()) {
        uint8_t* to = nullptr;
        uint32_t room = stream.GetWritePointer(&to, 0);
        // A full ring answers 0; without this exit the loop would spin for ever. The caller sees
        // it as a count below the text's size.
        if (room == 0) break;
        uint32_t n = std::min<uint32_t>(room, uint32_t(text.size()) - done);
        std::memcpy(to, text.data() + done, n);
        stream.Commit(n);
        done += n;
    }
    return done;
}

std::string Consume(KIV_Stream& stream, uint32_t count) {
    std::string out(count, '\0');
    // Read answers how many bytes it gave; cutting to that count keeps the filler zeros of a short
    // read out of the comparison.
    out.resize(stream.Read(count, out.data()));
    return out;
}

struct LayoutCase {
    const char* what;
    uint32_t ringSize;
    bool callerBuffer;
    uint32_t segmentSize;
    uint32_t expectCount;
    uint32_t expectSegmentSize;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.what;
}

class StreamLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StreamLayoutTest, SegmentCountAndSize) {
    const LayoutCase& c = GetParam();
    // The spare byte keeps the vector non-empty, so data() is a real pointer even for a ring size
    // of 0. Declared before the stream, the memory also outlives it.
    std::vector<uint8_t> memory(c.ringSize + 1);
    KIV_Stream stream(c.ringSize, c.callerBuffer ? memory.data() : nullptr, c.segmentSize);
    EXPECT_EQ(stream.GetSegmentCount(), c.expectCount) << c.what;
    EXPECT_EQ(stream.GetSegmentSize(), c.expectSegmentSize) << c.what;
    // The flag needs both sizes above 0 as well: the "no ring" case passes no caller memory
    // either, yet there is no buffer to own.
    EXPECT_EQ((stream.GetFlags() & KIV_STREAM_OWNS_BUFFER) != 0,
              !c.callerBuffer && c.ringSize > 0 && c.segmentSize > 0)
        << c.what;
    // Whatever the layout, a ring with room takes bytes and gives them back.
    if (stream.HasRoom() && c.expectSegmentSize > 0 && c.ringSize > 0) {
        std::string text(c.expectSegmentSize, 'q');
        EXPECT_EQ(Produce(stream, text), text.size()) << c.what;
        EXPECT_EQ(Consume(stream, uint32_t(text.size())), text) << c.what;
    }
}

// 65536 / 4096 gives 16 segments, and 1 << 20 would give 256 but is held at 16. A ring of 1000
// bytes grows to one full segment when the stream owns it; caller memory cannot grow, so there the
// segment shrinks to 1000. With a size of 0 the count still reads 16.
INSTANTIATE_TEST_SUITE_P(
    Rings, StreamLayoutTest,
    ::testing::Values(LayoutCase{"even ring", 65536, false, 4096, 16, 4096},
                      LayoutCase{"more than sixteen segments", 1 << 20, false, 4096, 16, 4096},
                      LayoutCase{"two segments", 8192, true, 4096, 2, 4096},
                      LayoutCase{"own ring below one segment grows", 1000, false, 4096, 1, 4096},
                      LayoutCase{"caller ring below one segment", 1000, true, 4096, 1, 1000},
                      LayoutCase{"no ring", 0, false, 0, 16, 0},
                      LayoutCase{"segment size 0", 4096, true, 0, 16, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return "Case" + std::to_string(info.index); });

TEST(StreamTest, BytesComeBackInOrderAcrossTheWrap) {
    KIV_Stream stream(4 * 256, nullptr, 256);
    std::string expected, got;
    // Pieces run from 300 to 433 bytes, so each takes two of the four 256-byte segments and
    // writing is back at the ring's start every second round.
    for (int round = 0; round < 20; ++round) {
        std::string piece(300 + round * 7, char('a' + round));
        // The repeating 0, 1, 2 offset makes neighbouring bytes differ, so a shift inside a piece
        // shows up too.
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(piece[i] + i % 3);
        expected += piece;
        ASSERT_EQ(Produce(stream, piece), piece.size());
        got += Consume(stream, uint32_t(piece.size()));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(stream.GetAvailable(), 0u);
    EXPECT_EQ(stream.GetTotalConsumed(), expected.size());
}

TEST(StreamTest, WriteRunStopsAtLimitAtBusySegmentsAndAtTheRingsEnd) {
    KIV_Stream stream(4 * 1024, nullptr, 1024);
    uint8_t* to = nullptr;
    EXPECT_EQ(stream.GetWritePointer(&to, 0), 4096u);
    EXPECT_EQ(stream.GetWritePointer(&to, 2048), 2048u);
    EXPECT_EQ(stream.GetWritePointer(&to, 1), 1024u);  // a whole segment at least
    stream.Commit(1500);                               // segments 0 and 1
    uint8_t* second = nullptr;
    // 1500 bytes use up segments 0 and 1 whole: the 548 bytes left in segment 1 are not offered,
    // and the next run starts at 2048.
    EXPECT_EQ(stream.GetWritePointer(&second, 0), 2048u);
    EXPECT_EQ(second, to + 2048);
    EXPECT_EQ(Consume(stream, 1500).size(), 1500u);
    // Segments 0 and 1 are free again, but a run never wraps past the last segment.
    EXPECT_EQ(stream.GetWritePointer(&second, 0), 2048u);
    EXPECT_EQ(second, to + 2048);
    stream.Commit(2048);
    // Segments 2 and 3 are now full, so writing wraps to segment 0 and the run ends before busy
    // segment 2.
    EXPECT_EQ(stream.GetWritePointer(&second, 0), 2048u);
    EXPECT_EQ(second, to);
    stream.Commit(1024);
    EXPECT_EQ(stream.GetWritePointer(&second, 0), 1024u) << "segment 2 holds unread data";
}

TEST(StreamTest, ReadWithoutDestinationSkipsAndShortReadStopsAtTheEnd) {
    KIV_Stream stream(2048, nullptr, 1024);
    Produce(stream, "0123456789");
    // A null destination still moves the read position, so the next read starts at "4".
    EXPECT_EQ(stream.Read(4, nullptr), 4u);
    EXPECT_EQ(Consume(stream, 100), "456789");
    EXPECT_EQ(stream.GetAvailable(), 0u);
}

TEST(StreamTest, CommitBeyondTheFreeRoomKeepsUnreadData) {
    KIV_Stream stream(2 * 1024, nullptr, 1024);
    std::string first(1024, 'x');
    Produce(stream, first);
    // The stream holds 1024 bytes and has 1024 free, so 5000 is cut to 1024 and the count ends at
    // 2048, not 6024.
    stream.Commit(5000);  // only the one free segment takes bytes
    EXPECT_EQ(stream.GetAvailable(), 2048u);
    EXPECT_EQ(Consume(stream, 1024), first);
}

TEST(StreamTest, ResetEmptiesTheRingAndSetsEnd) {
    KIV_Stream stream(2048, nullptr, 1024);
    Produce(stream, "abc");
    stream.Reset();
    // A reset stream reads as ended, not merely as empty, and its written total starts again from
    // 0.
    EXPECT_TRUE(stream.IsFinished());
    EXPECT_EQ(stream.GetAvailable(), 0u);
    EXPECT_EQ(stream.GetTotalWritten(), 0u);
    EXPECT_EQ(Consume(stream, 3), "");
}

TEST(StreamTest, PlainStreamCannotOpenFiles) {
    KIV_Stream stream(2048, nullptr, 1024);
    EXPECT_EQ(stream.GetName(), nullptr);
    stream.Open("anything", 0, false, false);
    // The refused open is reported through the failure flag, and the end is set with it so that a
    // reader stops.
    EXPECT_NE(stream.GetFlags() & KIV_STREAM_FAILURE, 0u);
    EXPECT_TRUE(stream.IsFinished());
}

TEST(StreamTest, SetBufferHandsOutCallerMemoryOnlyOnRinglessStreams) {
    KIV_Stream ringless(0, nullptr, 0);
    std::string samples = "sample data";
    ASSERT_TRUE(ringless.SetBuffer(uint32_t(samples.size()), samples.data()));
    // The whole caller buffer becomes one segment, here 11 bytes, and the read of 100 below stops
    // at its end.
    EXPECT_EQ(ringless.GetSegmentSize(), samples.size());
    EXPECT_EQ(Consume(ringless, 100), samples);
    uint8_t* to = nullptr;
    EXPECT_EQ(ringless.GetWritePointer(&to, 0), 0u) << "a ringless stream has no write room of its own";
    EXPECT_FALSE(ringless.SetBuffer(0, samples.data()));
    EXPECT_FALSE(ringless.SetBuffer(4, nullptr));

    KIV_Stream ring(2048, nullptr, 1024);
    EXPECT_FALSE(ring.SetBuffer(4, samples.data()));
}

}  // namespace
