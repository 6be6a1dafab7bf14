// The threaded file stream: name lists, failures, looping, reset during a
// read, sharing the disk and deferred deletion. Waits are bounded polls, so a
// fault shows as a failure rather than a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/kiv_debug.h"
#include "engine/streams/kiv_disk_queue.h"
#include "engine/streams/kiv_stream.h"
#include "tests/support/big_writer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls until done() or two seconds have passed.
template <typename F>
bool WaitFor(F done) {
    auto until = Clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Reads until the stream gives less than asked.
std::string ReadAll(KIV_Stream& stream, uint32_t step = 1000) {
    std::string all, piece(step, '\0');
    for (;;) {
        uint32_t got = stream.Read(step, piece.data());
        all.append(piece.data(), got);
        if (got < step) return all;
    }
}

class FileStreamTest : public ::testing::Test {
  protected:
    void TearDown() override {
        KIV_DeleteDeferredStreams(true);
        EXPECT_EQ(KIV_FileStream::CountLive(), 0);
        EXPECT_EQ(KIV_DiskQueueLength(), 0);
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        return dir.WriteFile(name, bytes);
    }

    TempDir dir;
};

void RecordProgress(void* user, uint32_t total) {
    *static_cast<uint32_t*>(user) = total;
}

TEST_F(FileStreamTest, NameListOfThreeFilesReadsAsOneStream) {
    std::string a = BigWriter::Pattern(5000, 1), b = BigWriter::Pattern(1, 2),
                c = BigWriter::Pattern(70000, 3);
    std::string pa = Write("a.bin", a), pb = Write("b.bin", b), pc = Write("c.bin", c);
    const char* names[] = {pa.c_str(), pb.c_str(), pc.c_str(), nullptr};
    // A small ring, so the files wrap it many times and the seams fall anywhere.
    auto* stream = new KIV_FileStream(8 * 2048, nullptr, 2048);
    uint32_t progress = 0;
    stream->SetProgressCallback(&RecordProgress, &progress);
    stream->SetNameList(names, 0);
    EXPECT_EQ(ReadAll(*stream, 777), a + b + c);
    EXPECT_TRUE(stream->IsFinished());
    EXPECT_EQ(stream->GetFlags() & KIV_STREAM_FAILURE, 0u);
    EXPECT_EQ(progress, a.size() + b.size() + c.size());
    stream->Release(false);
}

TEST_F(FileStreamTest, MissingMiddleFileFailsAfterTheEarlierData) {
    DebugCapture capture;
    std::string a = BigWriter::Pattern(30000, 4);
    std::string pa = Write("a.bin", a), pc = Write("c.bin", "never read");
    std::string missing = dir.Path() + "/missing.bin";
    const char* names[] = {pa.c_str(), missing.c_str(), pc.c_str(), nullptr};
    auto* stream = new KIV_FileStream(4 * 4096, nullptr, 4096);
    stream->SetNameList(names, 0);
    EXPECT_EQ(ReadAll(*stream), a);
    EXPECT_TRUE(stream->IsFinished());
    EXPECT_NE(stream->GetFlags() & KIV_STREAM_FAILURE, 0u);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("Failed to open "), std::string::npos) << capture.All();
    stream->Release(false);
}

TEST_F(FileStreamTest, LoopedStreamRewindsAndNeverFinishes) {
    std::string a = BigWriter::Pattern(3000, 5);
    std::string pa = Write("loop.bin", a);
    auto* stream = new KIV_FileStream(4 * 2048, nullptr, 2048);
    stream->Open(pa.c_str(), 3, true, false);
    EXPECT_EQ(stream->GetMode(), 1u);
    for (int round = 0; round < 10; ++round) {
        std::string got(a.size(), '\0');
        ASSERT_EQ(stream->Read(uint32_t(got.size()), got.data()), a.size()) << "round " << round;
        ASSERT_EQ(got, a) << "round " << round;
        EXPECT_FALSE(stream->IsFinished());
    }
    stream->Release(false);
}

// A range finder that answers bytes 1000 to 3499 of every file but "whole.bin".
bool MiddleRange(FS_File* file, uint64_t* start, uint64_t* count) {
    uint8_t first = 0;
    FS_Read(1, &first, nullptr, file);  // it may read the file; the worker seeks after it
    if (first == 'W') return false;
    *start = 1000;
    *count = 2500;
    return true;
}

TEST_F(FileStreamTest, ARangeFinderLimitsEachFileAndLoopsWithinTheRange) {
    std::string a = BigWriter::Pattern(5000, 8), whole = "W" + BigWriter::Pattern(3000, 9);
    std::string pa = Write("a.bin", a), pw = Write("whole.bin", whole);
    auto* stream = new KIV_FileStream(4 * 2048, nullptr, 2048);
    stream->SetRangeFinder(&MiddleRange);
    stream->Open(pa.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*stream, 333), a.substr(1000, 2500));
    stream->Open(pw.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*stream, 333), whole);
    stream->Open(pa.c_str(), 0, true, true);
    for (int round = 0; round < 3; ++round) {
        std::string got(2500, '\0');
        ASSERT_EQ(stream->Read(2500, got.data()), 2500u) << round;
        ASSERT_EQ(got, a.substr(1000, 2500)) << round;
    }
    stream->Release(false);
}

TEST_F(FileStreamTest, OpenWithResetReplacesTheFileBeingRead) {
    std::string a = BigWriter::Pattern(20000, 6), b = BigWriter::Pattern(3000, 7);
    std::string pa = Write("a.bin", a), pb = Write("b.bin", b);
    auto* stream = new KIV_FileStream(2 * 2048, nullptr, 2048);
    stream->Open(pa.c_str(), 0, false, false);
    std::string head(100, '\0');
    ASSERT_EQ(stream->Read(100, head.data()), 100u);
    stream->Open(pb.c_str(), 0, false, true);
    EXPECT_EQ(ReadAll(*stream), b);
    EXPECT_STREQ(stream->GetName(), pb.c_str());
    stream->Release(true);
}

TEST_F(FileStreamTest, ResetDuringAReadDiscardsWhatThatReadCommits) {
    std::string a = BigWriter::Pattern(6000, 8);
    std::string pa = Write("a.bin", a);
    auto* stream = new KIV_FileStream(4 * 2048, nullptr, 2048);

    // The test holds the disk and queues a second turn of its own behind the
    // worker's open: the worker opens the file, and its first read then
    // waits behind the test (the head of the queue is never overtaken).
    KIV_DiskQueueEntry self, again;
    ASSERT_TRUE(KIV_DiskQueueInsert(&self, 0));
    stream->Open(pa.c_str(), 0, false, false);
    ASSERT_TRUE(WaitFor([] { return KIV_DiskQueueLength() == 2; }));  // the open waits
    ASSERT_FALSE(KIV_DiskQueueInsert(&again, 1e300));
    KIV_DiskQueueLeave(&self);
    KIV_DiskQueueWaitTurn(&again);
    EXPECT_NE(stream->GetFlags() & KIV_STREAM_FILE_OPEN, 0u);
    ASSERT_TRUE(WaitFor([] { return KIV_DiskQueueLength() == 2; }));  // the read waits
    EXPECT_EQ(stream->GetAvailable(), 0u);

    stream->Reset();
    KIV_DiskQueueLeave(&again);
    ASSERT_TRUE(WaitFor([&] { return (stream->GetFlags() & KIV_STREAM_FILE_OPEN) == 0; }));
    EXPECT_EQ(stream->GetAvailable(), 0u);
    EXPECT_EQ(stream->GetTotalWritten(), 0u);
    EXPECT_TRUE(stream->IsFinished());
    std::string none(10, '\0');
    EXPECT_EQ(stream->Read(10, none.data()), 0u);

    // The stream is usable again, from the start of the file.
    stream->Open(pa.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*stream), a);
    stream->Release(false);
}

TEST_F(FileStreamTest, StreamsWaitForTheDiskAndTakeTurns) {
    std::string a = BigWriter::Pattern(40000, 9), b = BigWriter::Pattern(50000, 10);
    std::string pa = Write("a.bin", a), pb = Write("b.bin", b);
    // One-segment rings: each stream needs a disk turn for every 2 KiB.
    auto* first = new KIV_FileStream(2048, nullptr, 2048);
    auto* second = new KIV_FileStream(2048, nullptr, 2048);

    KIV_DiskQueueEntry self;
    ASSERT_TRUE(KIV_DiskQueueInsert(&self, 0));
    first->Open(pa.c_str(), 0, false, false);
    second->Open(pb.c_str(), 0, false, false);
    ASSERT_TRUE(WaitFor([] { return KIV_DiskQueueLength() == 3; }));
    // Neither may touch the disk while another holds it.
    EXPECT_NE(first->GetFlags() & KIV_STREAM_OPEN_PENDING, 0u);
    EXPECT_NE(second->GetFlags() & KIV_STREAM_OPEN_PENDING, 0u);
    KIV_DiskQueueLeave(&self);

    std::string gotA, gotB, piece(500, '\0');
    bool doneA = false, doneB = false;
    while (!doneA || !doneB) {
        if (!doneA) {
            uint32_t n = first->Read(500, piece.data());
            gotA.append(piece.data(), n);
            doneA = n < 500;
        }
        if (!doneB) {
            uint32_t n = second->Read(500, piece.data());
            gotB.append(piece.data(), n);
            doneB = n < 500;
        }
    }
    EXPECT_EQ(gotA, a);
    EXPECT_EQ(gotB, b);
    first->Release(false);
    second->Release(false);
}

TEST_F(FileStreamTest, RingSmallerThanOneSegmentStillStreams) {
    std::string a = BigWriter::Pattern(10000, 11);
    std::string pa = Write("a.bin", a);
    auto* own = new KIV_FileStream(1000, nullptr, 4096);
    EXPECT_EQ(own->GetSegmentCount(), 1u);
    own->Open(pa.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*own), a);
    own->Release(false);

    uint8_t ring[1000];
    auto* borrowed = new KIV_FileStream(sizeof(ring), ring, 4096);
    EXPECT_EQ(borrowed->GetSegmentCount(), 1u);
    EXPECT_EQ(borrowed->GetSegmentSize(), sizeof(ring));
    borrowed->Open(pa.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*borrowed), a);
    borrowed->Release(false);  // the ring is the caller's: deleted at once
    EXPECT_EQ(KIV_CountDeferredStreams(), 1);
}

// Tells the test when the stream is really gone.
class TrackedStream : public KIV_FileStream {
  public:
    TrackedStream(bool* deleted) : KIV_FileStream(4096, nullptr, 2048), m_deleted(deleted) {}
    ~TrackedStream() override { *m_deleted = true; }

  private:
    bool* m_deleted;
};

TEST_F(FileStreamTest, DeferredStreamIsDeletedOnlyAfterItsWorkerEnds) {
    std::string pa = Write("a.bin", "payload");
    bool deleted = false;
    auto* stream = new TrackedStream(&deleted);

    // The worker's open waits for the disk, which the test holds.
    KIV_DiskQueueEntry self;
    ASSERT_TRUE(KIV_DiskQueueInsert(&self, 0));
    stream->Open(pa.c_str(), 0, false, false);
    ASSERT_TRUE(WaitFor([] { return KIV_DiskQueueLength() == 2; }));

    stream->Release(false);
    EXPECT_EQ(KIV_CountDeferredStreams(), 1);
    KIV_DeleteDeferredStreams(false);
    EXPECT_FALSE(deleted) << "its worker still runs";
    EXPECT_EQ(KIV_CountDeferredStreams(), 1);

    KIV_DiskQueueLeave(&self);
    EXPECT_TRUE(WaitFor([&] {
        KIV_DeleteDeferredStreams(false);
        return deleted;
    }));
    EXPECT_EQ(KIV_CountDeferredStreams(), 0);
}

TEST_F(FileStreamTest, ImmediateReleaseWaitsForTheWorker) {
    bool deleted = false;
    auto* stream = new TrackedStream(&deleted);
    stream->Release(true);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(KIV_CountDeferredStreams(), 0);
}

TEST_F(FileStreamTest, OverlongNameFailsInsteadOfOpeningACutName) {
    std::string name = dir.Path() + "/" + std::string(300, 'n');
    // The file that the name cut to the stored length would open.
    std::string cut = name.substr(0, KIV_STREAM_NAME_SIZE - 1);
    Write(cut.substr(dir.Path().size() + 1), "wrong file");
    auto* stream = new KIV_FileStream(4096, nullptr, 2048);
    stream->Open(name.c_str(), 0, false, false);
    EXPECT_EQ(ReadAll(*stream), "");
    EXPECT_NE(stream->GetFlags() & KIV_STREAM_FAILURE, 0u);
    stream->Release(false);
}

}  // namespace
