// The level chunk stream: which archives make up a level, in what order,
// chunks across archive boundaries, skipping, and cut or lying archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/kiv_shared.h"
#include "engine/filesys/big_archive.h"
#include "engine/streams/kiv_stream.h"
#include "tests/support/big_writer.h"
#include "tests/support/temp_dir.h"

namespace {

const uint32_t kSkip = BigWriter::Tag("SKIP");    // the callback leaves these payloads unread
const uint32_t kOver = BigWriter::Tag("OVER");    // the callback reads 100 bytes past these payloads
const uint32_t kHalf = BigWriter::Tag("HALF");    // the callback reads half of these payloads and answers 1
const uint32_t kRefuse = BigWriter::Tag("RFSE");  // the callback reads these payloads and refuses them twice

// What the callbacks saw. The loader's callbacks take no context, so the
// test's record is reached through one pointer.
struct Seen {
    std::vector<uint32_t> tags;
    std::vector<std::string> payloads;  // read through BIG_ReadChunkData; empty for skipped chunks
    std::vector<float> progress;
    int errors = 0;
    std::vector<std::string> errorArchives;  // the file name of the archive being read at each error
    std::vector<std::string> refusals;       // "<tag> <archive's file name> <reason>"
};

std::string FileName(const char* path) {
    if (path == nullptr) return "(none)";
    const std::string text(path);
    const size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}
Seen* g_seen = nullptr;
BIG_Loader* g_loader = nullptr;

int OnChunk(uint32_t tag, uint32_t size) {
    g_seen->tags.push_back(tag);
    if (tag == kSkip) {
        g_seen->payloads.emplace_back();
        return 0;
    }
    if (tag == kOver) size += 100;
    if (tag == kHalf) size /= 2;
    std::string payload(size, '\0');
    payload.resize(BIG_ReadChunkData(g_loader, size, payload.data()));
    g_seen->payloads.push_back(payload);
    if (tag == kRefuse) {
        BIG_RefuseChunk(g_loader, "bad payload");
        BIG_RefuseChunk(g_loader, "said again");
    }
    return 1;
}
void OnError(int code) {
    EXPECT_EQ(code, -1);
    ++g_seen->errors;
    g_seen->errorArchives.push_back(FileName(BIG_CurrentArchive(g_loader)));
}
void OnRefusal(uint32_t tag, const char* archive, const char* reason) {
    g_seen->refusals.push_back(std::to_string(tag) + " " + FileName(archive) + " " + reason);
}
// When set, the first progress report (made before the first header is
// read) waits until the stream has failed: the failure then comes first.
bool g_waitForFailure = false;
void OnProgress(float fraction) {
    g_seen->progress.push_back(fraction);
    if (!g_waitForFailure || g_seen->progress.size() != 1 || g_loader->m_stream == nullptr) return;
    for (int i = 0; i < 500 && (g_loader->m_stream->GetFlags() & KIV_STREAM_FAILURE) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(g_loader->m_stream->GetFlags() & KIV_STREAM_FAILURE, 0u);
}

class BigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen = &seen;
        g_loader = &loader;
        loader.m_errorCallback = &OnError;
        loader.m_chunkCallback = &OnChunk;
        loader.m_progressCallback = &OnProgress;
        loader.m_refusalCallback = &OnRefusal;
        loader.m_fileSystem = KIV_FileSystem::Acquire();
    }
    void TearDown() override {
        BIG_Close(&loader);
        EXPECT_EQ(loader.m_fileSystem, nullptr);
        KIV_DeleteDeferredStreams(true);
        EXPECT_EQ(KIV_FileStream::CountLive(), 0);
        g_seen = nullptr;
        g_loader = nullptr;
    }
    std::string Level() const { return dir.Path() + "/lev_test"; }
    // One archive in the level folder holding one chunk tagged with its own name's first four letters.
    void Archive(const std::string& name, uint32_t tag) {
        BigWriter w;
        w.Chunk(tag, name);
        BigWriteFile(Level(), name, w.Stream());
    }

    TempDir dir;
    BIG_Loader loader;
    Seen seen;
};

TEST_F(BigTest, ArchiveNamedAfterTheLevelIsReadAlone) {
    BigWriter w;
    w.Chunk(1, "first").Chunk(kSkip, "skipped").Chunk(2, "");
    BigWriteFile(Level(), "LEV_TEST.big", w.Stream());
    Archive("other.big", 9);
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{1, kSkip, 2}));
    EXPECT_EQ(seen.payloads, (std::vector<std::string>{"first", "", ""}));
    EXPECT_EQ(seen.errors, 0);
    EXPECT_EQ(loader.m_totalBytes, w.Stream().size());
    EXPECT_EQ(loader.m_stream, nullptr);
    EXPECT_EQ(loader.m_streamUseCount, 0u);
}

struct ChoiceCase {
    const char* what;
    std::vector<std::string> files;  // each holds one chunk tagged with its index
    uint32_t locale;
    std::vector<uint32_t> expect;  // indices of the files read, in order
};
void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.what;
}

class BigChoiceTest : public BigTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BigChoiceTest, ArchivesAndTheirOrder) {
    const ChoiceCase& c = GetParam();
    for (uint32_t i = 0; i < c.files.size(); ++i) Archive(c.files[i], i);
    loader.m_localeTag = c.locale;
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, c.expect);
    EXPECT_EQ(seen.errors, 0);
}

std::vector<std::string> ManyNames() {
    // Byte-wise, upper case sorts before lower case; the folder lists them
    // case-folded, so a cap taken in listing order would keep other archives.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
        char a[16], b[16];
        std::snprintf(a, sizeof(a), "a%02d.big", i);
        std::snprintf(b, sizeof(b), "B%02d.big", i);
        names.push_back(a);
        names.push_back(b);
    }
    return names;
}
std::vector<uint32_t> ManyExpected() {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < 20; ++i) order.push_back(2 * i + 1);  // B00..B19
    for (uint32_t i = 0; i < 11; ++i) order.push_back(2 * i);      // a00..a10
    return order;
}

const uint32_t kXxxx = BigWriter::Tag("xxxx");

INSTANTIATE_TEST_SUITE_P(
    Folders, BigChoiceTest,
    ::testing::Values(
        ChoiceCase{"tagged archive replaces its default", {"A.big", "B.big", "B@xxxx.big"}, kXxxx, {0, 2}},
        ChoiceCase{
            "default locale drops nothing", {"A.big", "B.big", "B@xxxx.big"}, BIG_DEFAULT_LOCALE, {0, 1}},
        ChoiceCase{"other locales only: nothing read", {"A@frfr.big", "B@dede.big"}, kXxxx, {}},
        ChoiceCase{
            "replacement ignores case and neighbours", {"b.big", "B1.big", "B@xxxx.big"}, kXxxx, {1, 2}},
        ChoiceCase{"byte-wise order", {"a.big", "B.big", "_.big", "notes.txt", "C.BIG"}, kXxxx, {1, 4, 2, 0}},
        ChoiceCase{"at most 31, after sorting", ManyNames(), kXxxx, ManyExpected()}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(BigTest, ChunksSpanArchivesAndSkippedPayloadsSpanToo) {
    BigWriter w;
    std::string big = BigWriter::Pattern(300000, 1), mid = BigWriter::Pattern(5000, 2);
    w.Chunk(1, "head").Chunk(kSkip, big).Chunk(2, mid).Chunk(3, "").Chunk(4, "tail");
    size_t skipStart = 12;  // header of the skipped chunk
    size_t midStart = skipStart + 8 + big.size();
    // Cuts inside a header, inside a skipped payload and inside a read payload.
    std::vector<size_t> cuts = {skipStart + 3, skipStart + 100000, midStart + 8 + 1234};
    ASSERT_EQ(w.WriteArchives(Level(), {"p1.big", "p2.big", "p3.big", "p4.big"}, cuts).size(), 4u);
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{1, kSkip, 2, 3, 4}));
    EXPECT_EQ(seen.payloads, (std::vector<std::string>{"head", "", mid, "", "tail"}));
    EXPECT_EQ(seen.errors, 0);
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress.front(), 0.0f);
    EXPECT_FLOAT_EQ(seen.progress.back(), 1.0f);
    for (size_t i = 1; i < seen.progress.size(); ++i) EXPECT_GE(seen.progress[i], seen.progress[i - 1]);
}

TEST_F(BigTest, WhatACallbackLeavesUnreadIsSkipped) {
    BigWriter w;
    std::string half = BigWriter::Pattern(70000, 3);
    w.Chunk(kHalf, half).Chunk(2, "next").Chunk(kHalf, "abcd").Chunk(3, "last");
    ASSERT_EQ(w.WriteArchives(Level(), {"p1.big", "p2.big"}, {20000}).size(), 2u);
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{kHalf, 2, kHalf, 3}));
    EXPECT_EQ(seen.payloads, (std::vector<std::string>{half.substr(0, 35000), "next", "ab", "last"}));
    EXPECT_EQ(seen.errors, 0);
}

TEST_F(BigTest, ZeroLengthChunksReachTheCallbackWithSizeZero) {
    BigWriter w;
    w.Chunk(7, "").Chunk(kSkip, "").Chunk(8, "x").Chunk(9, "");
    BigWriteFile(Level(), "z.big", w.Stream());
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{7, kSkip, 8, 9}));
    EXPECT_EQ(seen.payloads, (std::vector<std::string>{"", "", "x", ""}));
}

struct CutCase {
    const char* what;
    std::string bytes;
    std::vector<uint32_t> expectTags;  // chunks handed on before the failure
    const char* reason;                // BIG_FailureReason afterwards
};
void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.what;
}

std::string Stream(BigWriter w) {
    return w.Stream();
}

class BigCutTest : public BigTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(BigCutTest, CutOrLyingArchiveFailsTheLoad) {
    const CutCase& c = GetParam();
    // Split over two archives, so the fault lies beyond an archive boundary.
    BigWriter w;
    w.Bytes(c.bytes);
    ASSERT_EQ(w.WriteArchives(Level(), {"a.big", "b.big"}, {c.bytes.size() / 2}).size(), 2u);
    EXPECT_FALSE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, c.expectTags);
    EXPECT_GE(seen.errors, 1);
    EXPECT_STREQ(BIG_FailureReason(&loader), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BigCutTest,
    ::testing::Values(CutCase{"header cut short",
                              Stream(BigWriter().Chunk(1, "abc").Bytes("\x05\0\0")),
                              {1},
                              "the level data ends inside a chunk header"},
                      CutCase{"skipped payload beyond the data",
                              Stream(BigWriter().Chunk(1, "abc").RawChunk(kSkip, 100, "short")),
                              {1},
                              "a chunk's size runs past the end of the level data"},
                      CutCase{"read payload beyond the data",
                              Stream(BigWriter().Chunk(1, "abc").RawChunk(2, 100, "short")),
                              {1},
                              "a chunk's size runs past the end of the level data"},
                      CutCase{"callback reads past the end",
                              Stream(BigWriter().Chunk(1, "abc").Chunk(kOver, "last")),
                              {1, kOver},
                              "the level data ends inside a chunk"},
                      CutCase{"callback reads into the next chunk",
                              Stream(BigWriter().Chunk(kOver, "first").Chunk(2, BigWriter::Pattern(200, 4))),
                              {kOver},
                              "a chunk's reader read past the chunk's end"},
                      CutCase{"size beyond the data is never handed on",
                              Stream(BigWriter().Chunk(1, "abc").RawChunk(2, 0xFFFFFFF0u, "x")),
                              {1},
                              "a chunk's size runs past the end of the level data"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(BigTest, NamedArchiveThatFailsPartWayIsNotReadAgainThroughTheFolder) {
    BigWriter w;
    w.Chunk(1, "once").RawChunk(2, 50, "cut");
    BigWriteFile(Level(), "lev_test.big", w.Stream());
    Archive("other.big", 9);
    EXPECT_FALSE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{1}));
    EXPECT_GE(seen.errors, 1);
}

// An archive of the list that cannot be opened (a broken link, a FIFO) fails
// the load through the error callback exactly once, whether the stream had
// already failed before the first header was read or fails during a read.
TEST_F(BigTest, AnArchiveThatCannotBeOpenedFailsTheLoadThroughTheErrorCallback) {
    struct Case {
        const char* what;
        bool goodArchiveFirst;
        bool fifo;
        bool failureFirst;
    } cases[] = {
        {"broken link, failed before the first read", false, false, true},
        {"broken link, failing during the read", false, false, false},
        {"FIFO, failed before the first read", false, true, true},
        {"broken link after a good archive, failed before the first read", true, false, true},
        {"broken link after a good archive, failing during the read", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string level = folder.Path() + "/lev_test";
        if (c.goodArchiveFirst) {
            BigWriter w;
            w.Chunk(1, "good");
            BigWriteFile(level, "a.big", w.Stream());
        } else {
            ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
        }
        const std::string bad = level + "/b.big";
        ASSERT_EQ(c.fifo ? mkfifo(bad.c_str(), 0600) : symlink("gone.big", bad.c_str()), 0);
        seen = Seen{};
        g_waitForFailure = c.failureFirst;
        EXPECT_FALSE(BIG_Open(&loader, level.c_str()));
        g_waitForFailure = false;
        EXPECT_EQ(seen.errors, 1);
        for (uint32_t tag : seen.tags) EXPECT_EQ(tag, 1u);  // at most the good archive's chunk
        EXPECT_EQ(loader.m_stream, nullptr);
        KIV_DeleteDeferredStreams(true);
    }
}

// A refusal does not fail the load; its callback hears of each refused chunk
// once, with the archive the chunk begins in, also when the chunk goes on in
// the next archive.
TEST_F(BigTest, RefusalsAreHeardOncePerChunkWithTheArchiveTheChunkBeginsIn) {
    BigWriter w;
    w.Chunk(kRefuse, "first")
        .Chunk(kRefuse, BigWriter::Pattern(40, 5))
        .Chunk(1, "kept")
        .Chunk(kRefuse, "last");
    const size_t secondStart = 8 + 5;
    ASSERT_EQ(w.WriteArchives(Level(), {"a.big", "b.big"}, {secondStart + 8 + 20}).size(), 2u);
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_EQ(seen.tags, (std::vector<uint32_t>{kRefuse, kRefuse, 1, kRefuse}));
    EXPECT_EQ(seen.errors, 0);
    const std::string tag = std::to_string(kRefuse);
    EXPECT_EQ(seen.refusals, (std::vector<std::string>{tag + " a.big bad payload", tag + " a.big bad payload",
                                                       tag + " b.big bad payload"}));
    BIG_RefuseChunk(nullptr, "no loader");  // a payload from memory: nothing to tell
    EXPECT_EQ(seen.refusals.size(), 3u);
}

// The error callback can name the archive a failed read was reading: where a
// chunk runs past the data, where the next archive cannot be opened, or the
// archive named after the level.
TEST_F(BigTest, AFailedReadNamesTheArchiveItWasReading) {
    struct Case {
        const char* what;
        std::vector<std::string> names;  // archives; "@link" makes a broken link of the last
        std::string stream;
        std::vector<size_t> cuts;
        std::string expect;
        bool failureFirst = false;  // the stream has failed before the first header is read
    } cases[] = {
        {"a chunk in the second archive runs past the data",
         {"a.big", "b.big"},
         Stream(BigWriter().Chunk(1, "abc").RawChunk(2, 100, "short")),
         {11},
         "b.big"},
        {"the second archive cannot be opened",
         {"a.big", "b.big@link"},
         Stream(BigWriter().Chunk(1, "abc")),
         {},
         "b.big"},
        {"the second archive cannot be opened, found before the first is read",
         {"a.big", "b.big@link"},
         Stream(BigWriter().Chunk(1, "abc")),
         {},
         "b.big",
         true},
        {"the level's own archive is cut",
         {"lev_test.big"},
         Stream(BigWriter().Chunk(1, "x").RawChunk(2, 50, "c")),
         {},
         "lev_test.big"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string level = folder.Path() + "/lev_test";
        std::vector<std::string> names = c.names;
        const bool link = names.back().size() > 5 && names.back().substr(names.back().size() - 5) == "@link";
        if (link) names.pop_back();
        BigWriter w;
        w.Bytes(c.stream);
        ASSERT_EQ(w.WriteArchives(level, names, c.cuts).size(), names.size());
        if (link) {
            ASSERT_EQ(symlink("gone.big", (level + "/" + c.names.back().substr(0, 5)).c_str()), 0);
        }
        seen = Seen{};
        g_waitForFailure = c.failureFirst;
        EXPECT_FALSE(BIG_Open(&loader, level.c_str()));
        g_waitForFailure = false;
        EXPECT_EQ(seen.errorArchives, (std::vector<std::string>{c.expect}));
        EXPECT_EQ(BIG_CurrentArchive(&loader), nullptr) << "only while the archives are read";
        KIV_DeleteDeferredStreams(true);
    }
}

TEST_F(BigTest, EmptyFolderAndEmptyArchives) {
    EXPECT_FALSE(BIG_Open(&loader, (dir.Path() + "/no_such_level").c_str()));
    BigWriteFile(Level(), "empty.big", "");
    ASSERT_TRUE(BIG_Open(&loader, Level().c_str()));
    EXPECT_TRUE(seen.tags.empty());
    EXPECT_EQ(loader.m_totalBytes, 0u);
    for (float f : seen.progress) EXPECT_EQ(f, 0.0f) << "no division by a total of 0";
}

TEST_F(BigTest, ReadChunkDataWithoutAStreamReadsNothing) {
    char buffer[4];
    EXPECT_EQ(BIG_ReadChunkData(&loader, 4, buffer), 0u);
    EXPECT_EQ(BIG_ReadChunkData(nullptr, 4, buffer), 0u);
    EXPECT_EQ(seen.errors, 0);
}

struct TagCase {
    const char* name;
    uint32_t tag;
    uint32_t baseLength;
};

TEST(BigLocaleTagTest, TagAndBaseNameFromTheArchiveName) {
    const TagCase cases[] = {
        {"B.big", BIG_DEFAULT_LOCALE, 1},
        {"B@frfr.big", BigWriter::Tag("frfr"), 1},
        {"levels\\x\\Town@dede.BIG", BigWriter::Tag("dede"), 4},
        {"@abcd.big", BIG_DEFAULT_LOCALE, 5},  // a base name of 5 characters carries no tag
        {"B@tlfd.big", BIG_DEFAULT_LOCALE, 1},
        {"B@dflt.big", 0x746C6664, 1},
        {"B@frfrx.big", BIG_DEFAULT_LOCALE, 7},
        {"noext@wxyz", BigWriter::Tag("wxyz"), 5},
    };
    for (const TagCase& c : cases) {
        uint32_t base = 0;
        EXPECT_EQ(BIG_LocaleTagOfName(c.name, &base), c.tag) << c.name;
        EXPECT_EQ(base, c.baseLength) << c.name;
    }
}

}  // namespace
