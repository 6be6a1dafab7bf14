/*
 * Writes save files through the slot functions and the streaming SAVEFILE class, then checks the
 * bytes on disk, what reads back and which files are refused. The fixture holds a save folder
 * where tests plant raw files with Put and fetch them with Saved, while SaveFileWriter builds and
 * decodes the same container on its own, so the two sides check each other. A stream goes through
 * Create, Open, Read or Write, Close and Destroy. A writer fills a ".tmp" file beside the target
 * and the target changes at Close, which later tests stress with obstacles, a killed process and
 * damaged input.
 */
#include "game/save/savefile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "platform/win/win_debug.h"
#include "tests/game/save/save_test_env.h"
#include "tests/support/debug_capture.h"
#include "tests/support/savefile_writer.h"

namespace {

// Bytes that do not compress, from a fixed xorshift sequence.
std::string Noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // A xorshift state of zero stays zero through each step, so the low bit is forced on. An even
    // seed therefore gives the same bytes as the odd one after it.
    uint32_t x = seed | 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    return out;
}

// Reads a whole slot file into a string. ReadSlotFile hands over a buffer that the caller must
// give back to the global KIV_Memory. On failure the result is an empty string, so callers have to
// look at ok, and the buffer must have stayed null; that check runs for each refused file in the
// tests below.
std::string ReadBack(const char16_t* slot, const char* name, bool* ok) {
    void* buffer = nullptr;
    uint32_t size = 0;
    *ok = ReadSlotFile(slot, name, &buffer, &size);
    std::string out;
    // The size is passed on because the content may hold NUL bytes, which would end a plain C
    // string early.
    if (*ok) out.assign(static_cast<char*>(buffer), size);
    if (!*ok) {
        EXPECT_EQ(buffer, nullptr);
    }
    KIV_Memory::Global().Free(buffer);
    return out;
}

// GoogleTest builds a new fixture object for each test, so m_folder is set up before the test body
// starts and torn down after it ends.
class SaveFileTest : public ::testing::Test {
  protected:
    SaveFolderScope m_folder;
};

TEST_F(SaveFileTest, WholeFilesRoundTripAndMatchTheIndependentFormat) {
    // The one-byte content has its top bit set, and the noise is 17 bytes longer than three
    // blocks, so its compressed form cannot end neatly on a block border. Each round saves over
    // the file of the round before, so replacing a longer or shorter file is covered as well.
    const std::vector<std::string> contents = {
        std::string(1, '\x80'), "options and progress",
        Noise(3 * SAVEFILE_BLOCK_SIZE + 17, 7),  // several output blocks
        std::string(200000, 'z'),                // compresses far below one block
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        ASSERT_TRUE(WriteSlotFile(u"1", "savegame.dat", content.data(), uint32_t(content.size())));
        bool ok = false;
        EXPECT_EQ(ReadBack(u"1", "savegame.dat", &ok), content);
        EXPECT_TRUE(ok);
        // The bytes on disk are the container as described, nothing more.
        std::string file = m_folder.Saved("1__savegame.dat");
        ASSERT_GE(file.size(), 8u);
        // The container is an 8-byte header, checksum first and uncompressed length second, four
        // bytes each, followed by the zlib stream. The checksum covers the stream alone, not the
        // length field.
        std::string body = file.substr(8);
        uint32_t checksum = 0;
        uint32_t length = 0;
        std::memcpy(&checksum, file.data(), 4);
        std::memcpy(&length, file.data() + 4, 4);
        EXPECT_EQ(checksum, SaveFileWriter::Checksum(body));
        EXPECT_EQ(length, content.size());
        EXPECT_EQ(SaveFileWriter::Inflate(file), content);
        // Comparing the compressed bytes, not just the inflated content, pins the deflate
        // settings: another level, window or memory level could still read back correctly and yet
        // change the files.
        EXPECT_EQ(body, SaveFileWriter::Deflate(content)) << "level 9, window 15, memory level 8";
    }
    // The reader takes files made by the independent writer too.
    m_folder.Put("2__progress.dat", SaveFileWriter::Build("made elsewhere"));
    bool ok = false;
    EXPECT_EQ(ReadBack(u"2", "progress.dat", &ok), "made elsewhere");
    EXPECT_TRUE(ok);
}

TEST_F(SaveFileTest, ChecksumSignExtendsBytesAndCountsThem) {
    EXPECT_EQ(SaveFileWriter::Checksum(""), 0u);
    SaveFileChecksum sum;
    EXPECT_EQ(sum.Final(), 0u);  // 0 ^ rotl(0, 0)
    const uint8_t ff = 0xFF;
    // The byte is read as signed: -1 widens to 0xFFFFFFFF, and the count of 1 rotated left by 1 is
    // 2, which makes 0xFFFFFFFD. Unsigned bytes would give 0xFF ^ 2 = 0xFD. Final was already
    // called on this object, so it must leave the running sum fit for more input.
    sum.Add(&ff, 1);
    EXPECT_EQ(sum.Final(), 0xFFFFFFFFu ^ 2u);  // 0xFF counts as 0xFFFFFFFF; then rotl(1, 1)
    std::string bytes = Noise(100, 3);
    SaveFileChecksum running;
    // Cutting 100 bytes into 40 and 60 must give the same sum as one pass, because a streamed save
    // adds its data piece by piece.
    running.Add(bytes.data(), 40);
    running.Add(bytes.data() + 40, 60);
    EXPECT_EQ(running.Final(), SaveFileWriter::Checksum(bytes));
}

TEST_F(SaveFileTest, StreamedWritesAndReadsWithSkipping) {
    SAVEFILE* out = SAVEFILE::Create(u"SCRATCH", "savegame.dat", true);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->IsScratch());
    ASSERT_TRUE(out->Open());
    std::string first = Noise(5000, 11);
    std::string second = "tail";
    ASSERT_TRUE(out->Write(first.data(), uint32_t(first.size())));
    ASSERT_TRUE(out->Write(second.data(), uint32_t(second.size())));
    EXPECT_TRUE(out->Close());
    EXPECT_FALSE(out->Write("x", 1)) << "closed";
    // Close finishes the file but does not free the object, so Destroy is still needed after it.
    SAVEFILE::Destroy(out);

    SAVEFILE* in = SAVEFILE::Create(u"SCRATCH", "savegame.dat", false);
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(in->Read(nullptr, 1)) << "not open yet";
    ASSERT_TRUE(in->Open());
    EXPECT_TRUE(in->Open()) << "already open";
    // The length covers both writes together, 5000 + 4 = 5004 bytes; where one Write ended and the
    // next began is not kept in the file.
    EXPECT_EQ(in->GetUncompressedLength(), first.size() + second.size());
    EXPECT_FALSE(in->Write("x", 1)) << "a reader does not write";
    // A null destination means skip. The stream must still be inflated up to that point, so the
    // next read starts at byte 5000, the first of "tail".
    ASSERT_TRUE(in->Read(nullptr, uint32_t(first.size())));  // skipped through the scratch buffer
    char tail[4];
    ASSERT_TRUE(in->Read(tail, 4));
    EXPECT_EQ(std::string(tail, 4), second);
    // All 5004 bytes are used up by now, so even one more byte must fail instead of coming back
    // short.
    EXPECT_FALSE(in->Read(tail, 1)) << "more than was stored";
    SAVEFILE::Destroy(in);
}

// Flips the lowest and the highest bit of each byte in turn, which takes in all three parts of the
// file. A change in the stored checksum or in the stream makes the two disagree. The length field
// lies outside the checksum, so a change there, such as 26 becoming 27, has to be caught by
// comparing it with what the stream really inflates to.
TEST_F(SaveFileTest, EveryFlippedByteFailsTheOpen) {
    std::string content = "brightness 1.5, volume 0.8";
    ASSERT_TRUE(WriteSlotFile(u"3", "progress.dat", content.data(), uint32_t(content.size())));
    const std::string good = m_folder.Saved("3__progress.dat");
    for (size_t at = 0; at < good.size(); ++at) {
        for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80)}) {
            std::string bad = good;
            bad[at] = char(bad[at] ^ mask);
            m_folder.Put("3__progress.dat", bad);
            // Create succeeds even for a damaged file; the damage must show at Open, before a
            // caller can read a single byte.
            SAVEFILE* in = SAVEFILE::Create(u"3", "progress.dat", false);
            ASSERT_NE(in, nullptr);
            EXPECT_FALSE(in->Open()) << "byte " << at << " mask " << int(mask);
            SAVEFILE::Destroy(in);
            EXPECT_EQ(m_folder.Saved("3__progress.dat"), bad) << "a reader never changes the file";
        }
    }
}

TEST_F(SaveFileTest, DamagedOrHostileFilesReadAsAbsent) {
    const std::string body = SaveFileWriter::Deflate("twelve bytes");
    struct Case {
        const char* what;
        const char* name;
        std::string file;
    };
    // "twelve bytes" is 12 bytes long, so the lengths 11 and 13 miss by one on either side. The
    // cut, padded and non-zlib cases carry a checksum worked out over their altered bytes, so the
    // checksum agrees and a later check has to refuse them. The 5000 repeated letters shrink to a
    // small file, so their size on disk gives nothing away and the 4096-byte limit for
    // progress.dat must act on the content.
    const std::vector<Case> cases = {
        {"empty file", "progress.dat", ""},
        {"header cut", "progress.dat", std::string("\0\0\0\0\0", 5)},
        {"header only", "progress.dat", SaveFileWriter::Raw(0, 0, "")},
        {"length 0 of an empty stream", "progress.dat", SaveFileWriter::Build("")},
        {"length 0 over real data", "progress.dat", SaveFileWriter::BuildWithLength("twelve bytes", 0)},
        {"length short of the stream", "progress.dat", SaveFileWriter::BuildWithLength("twelve bytes", 11)},
        {"length beyond the stream", "progress.dat", SaveFileWriter::BuildWithLength("twelve bytes", 13)},
        {"length beyond the kind's limit", "options.opt", SaveFileWriter::BuildWithLength("x", 0xFFFFFFF0u)},
        {"stream beyond the kind's limit", "progress.dat", SaveFileWriter::Build(std::string(5000, 'p'))},
        {"stream cut", "progress.dat",
         SaveFileWriter::Raw(SaveFileWriter::Checksum(body.substr(0, body.size() - 3)), 12,
                             body.substr(0, body.size() - 3))},
        {"bytes after the stream", "progress.dat",
         SaveFileWriter::Raw(SaveFileWriter::Checksum(body + "junk"), 12, body + "junk")},
        {"not a zlib stream", "progress.dat",
         SaveFileWriter::Raw(SaveFileWriter::Checksum("plain text"), 10, "plain text")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder.Put(std::string("4__") + c.name, c.file);
        bool ok = true;
        ReadBack(u"4", c.name, &ok);
        EXPECT_FALSE(ok);
    }
    // The cases above only planted progress.dat and options.opt in slot 4, so this name has no
    // file at all.
    bool ok = true;
    ReadBack(u"4", "savegame.dat", &ok);
    EXPECT_FALSE(ok) << "missing file";
}

TEST_F(SaveFileTest, AFileLargerThanItsKindCanCompressToIsRefusedUnread) {
    // Incompressible content at the kind's limit is the largest honest file.
    const std::string full = Noise(4096, 13);
    // Noise does not shrink, so with the zlib framing and the 8-byte header this file takes more
    // than 4096 bytes on disk. The size limit must leave room for that overhead, or a full but
    // valid save would be refused.
    ASSERT_TRUE(WriteSlotFile(u"8", "progress.dat", full.data(), uint32_t(full.size())));
    bool ok = false;
    EXPECT_EQ(ReadBack(u"8", "progress.dat", &ok), full);
    EXPECT_TRUE(ok);

    // A short valid stream padded to a megabyte is turned away on its size.
    const std::string body = SaveFileWriter::Deflate("twelve bytes") + std::string(1 << 20, 'j');
    // Checksum and length are both right for this file, which leaves its size as the reason to
    // refuse it. The two searches in the captured text tell the reasons apart: "holds " belongs to
    // the size check and "damaged" to a stream that was read.
    m_folder.Put("8__progress.dat", SaveFileWriter::Raw(SaveFileWriter::Checksum(body), 12, body));
    DebugCapture capture;
    ReadBack(u"8", "progress.dat", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(capture.All().find("holds "), std::string::npos) << capture.All();
    EXPECT_EQ(capture.All().find("damaged"), std::string::npos) << "refused before the stream is read";
}

TEST_F(SaveFileTest, SlotPathsStayInsideTheSaveFolder) {
    // The path built by SlotPath joins the folder and the file name with a backslash, so the
    // expected base ends in one.
    const std::string base = m_folder.Dir().Path() + "/SavedGames\\";
    char path[SAVEFILE_PATH_CAPACITY];
    struct Case {
        const char16_t* slot;
        const char* name;
        const char* expected;  // null: refused
    };
    // A slot becomes a prefix, "1" giving "1__savegame.dat"; a null slot gives the bare name,
    // while an empty one still gets the two underscores. Unsafe characters have to be looked for
    // after narrowing: U+012F is no separator as a wide character, but its low byte 0x2F is '/',
    // and U+0100 would end the path at a NUL.
    const Case cases[] = {
        {u"1", "savegame.dat", "1__savegame.dat"},
        {nullptr, "options.opt", "options.opt"},
        {u"", "progress.dat", "__progress.dat"},
        {u"\u0131\u0232", "progress.dat", "12__progress.dat"},  // narrowed to the low bytes
        {u"..\\up", "progress.dat", nullptr},
        {u"a/b", "progress.dat", nullptr},
        {u"\u012F", "progress.dat", nullptr},  // narrows to '/'
        {u"c:", "progress.dat", nullptr},
        {u"*", "progress.dat", nullptr},
        {u"\u0100", "progress.dat", nullptr},  // narrows to a NUL
        {u"1", "../options.opt", nullptr},
        {u"1", "", nullptr},
        {u"1", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected != nullptr ? c.expected : "refused");
        bool built = SlotPath(false, c.slot, c.name, path);
        EXPECT_EQ(built, c.expected != nullptr);
        // EXPECT_EQ does not stop the test, so a refused name that was built by mistake still gets
        // here, and adding a null expected name to a string would crash.
        if (built && c.expected != nullptr) {
            EXPECT_EQ(std::string(path), base + c.expected);
        }
    }
    std::u16string longSlot(300, u'a');
    EXPECT_FALSE(SlotPath(false, longSlot.c_str(), "savegame.dat", path)) << "never a cut path";
    // The name has to be checked before the folder is made, otherwise the refused Create would
    // leave an empty SavedGames behind.
    EXPECT_EQ(SAVEFILE::Create(u"a/b", "savegame.dat", true), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Dir().Path() + "/SavedGames"))
        << "nothing made for a bad name";
}

// Called by ListSaveSlots for one slot after another. It records the slot in the vector behind
// user, and returning true picks the slot and ends the listing.
bool PickSlotTwo(const char16_t* slot, const char* path, void* user) {
    auto* seen = static_cast<std::vector<std::string>*>(user);
    std::string narrow;
    for (; *slot != 0; ++slot) narrow.push_back(char(*slot));
    seen->push_back(narrow);
    EXPECT_TRUE(FS_FileExists(path));
    return narrow == "Slot 2";
}

TEST_F(SaveFileTest, ListsExistsAndDeletesSlots) {
    const std::string data = "data";
    for (const char16_t* slot : {u"1", u"Slot 2", u"Slot 3"}) {
        ASSERT_TRUE(WriteSlotFile(slot, "savegame.dat", data.data(), 4));
        ASSERT_TRUE(WriteSlotFile(slot, "progress.dat", data.data(), 4));
    }
    ASSERT_TRUE(WriteSlotFile(nullptr, "options.opt", data.data(), 4));
    EXPECT_TRUE(SlotFileExists(u"Slot 2", "progress.dat"));
    EXPECT_FALSE(SlotFileExists(u"Slot 4", "progress.dat"));

    std::vector<std::string> seen;
    char16_t slot[16] = {};
    char path[FS_MAX_PATH] = {};
    EXPECT_TRUE(ListSaveSlots(PickSlotTwo, &seen, slot, 16, path, sizeof(path)));
    // "Slot 3" is missing because the listing stopped at the pick. Each slot appears once although
    // it holds two files, and options.opt, which has no slot, does not appear.
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "Slot 2"}));
    EXPECT_EQ(std::u16string(slot), u"Slot 2");
    EXPECT_NE(std::string(path).find("Slot 2__savegame.dat"), std::string::npos);

    EXPECT_TRUE(DeleteSaveSlot(u"Slot 2"));
    EXPECT_FALSE(SlotFileExists(u"Slot 2", "savegame.dat"));
    EXPECT_FALSE(SlotFileExists(u"Slot 2", "progress.dat"));
    EXPECT_TRUE(SlotFileExists(u"Slot 3", "savegame.dat"));
    EXPECT_TRUE(SlotFileExists(nullptr, "options.opt"));
    seen.clear();
    // With "Slot 2" deleted the callback accepts nothing, so the listing runs to its end and
    // returns false. Null outputs with zero sizes are allowed here.
    EXPECT_FALSE(ListSaveSlots(PickSlotTwo, &seen, nullptr, 0, nullptr, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "Slot 3"}));
}

TEST_F(SaveFileTest, CompressionMemoryComesFromTheEnginePools) {
    KIV_Memory& memory = KIV_Memory::Global();
    // The file layer keeps the names of the folders it has looked through (as
    // many as the temporary folder holds): a first file made and dropped
    // leaves that listing behind before the count.
    SAVEFILE* first = SAVEFILE::Create(u"1", "savegame.dat", true);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->Open());
    SAVEFILE::Destroy(first);
    size_t before = memory.CountBigBlocks();
    SAVEFILE* out = SAVEFILE::Create(u"1", "savegame.dat", true);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->Open());
    EXPECT_GT(memory.CountBigBlocks(), before) << "deflate's window and tables are engine blocks";
    // The writer is destroyed without Close, so Destroy itself must hand back the compressor's
    // blocks; the count on the next line would catch one left behind.
    SAVEFILE::Destroy(out);
    EXPECT_EQ(memory.CountBigBlocks(), before);
}

TEST_F(SaveFileTest, AnOpenWriterLeavesTheOldFileInPlace) {
    const std::string oldContent = "old progress";
    ASSERT_TRUE(WriteSlotFile(u"5", "progress.dat", oldContent.data(), uint32_t(oldContent.size())));
    SAVEFILE* out = SAVEFILE::Create(u"5", "progress.dat", true);
    ASSERT_TRUE(out->Open());
    std::string newContent = Noise(3000, 5);
    ASSERT_TRUE(out->Write(newContent.data(), uint32_t(newContent.size())));
    bool ok = false;
    // The writer is still open and has taken 3000 bytes, yet a reader sees the old file, because
    // those bytes go to the temporary name until Close.
    EXPECT_EQ(ReadBack(u"5", "progress.dat", &ok), oldContent);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(out->Close());
    SAVEFILE::Destroy(out);
    EXPECT_EQ(ReadBack(u"5", "progress.dat", &ok), newContent);
    EXPECT_FALSE(std::filesystem::exists(m_folder.Dir().Path() + "/SavedGames/5__progress.dat.tmp"));
}

// A leftover temporary name that is not a file of ours (a crash's empty
// folder, a link, a FIFO) is cleared out of the way, never followed; what
// cannot be removed fails the save and is reported once, however often the
// save is tried.
TEST_F(SaveFileTest, WhatStandsInTheWayOfTheTemporaryFileGoesWhenItIsOurs) {
    const std::string folder = m_folder.Dir().Path() + "/SavedGames";
    const std::string temp = folder + "/options.opt.tmp";
    const std::string elsewhere = m_folder.Dir().WriteFile("elsewhere.txt", "keep me");
    // Each case puts something under the temporary name with block; saves tells whether a save can
    // clear it away.
    struct Case {
        const char* what;
        std::function<void()> block;
        bool saves;
    } cases[] = {
        {"an empty folder", [&] { mkdir(temp.c_str(), 0700); }, true},
        {"a link to another file", [&] { symlink(elsewhere.c_str(), temp.c_str()); }, true},
        {"a broken link", [&] { symlink("nowhere", temp.c_str()); }, true},
        {"a FIFO", [&] { mkfifo(temp.c_str(), 0600); }, true},
        {"a file", [&] { m_folder.Put("options.opt.tmp", "half written"); }, true},
        {"a folder with content", [&] { m_folder.Put("options.opt.tmp/inside", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a link itself and not its target, so elsewhere.txt survives the
        // cleanup between cases. The folder is then made again, since mkdir, symlink and mkfifo
        // fail without their parent.
        std::filesystem::remove_all(temp);
        std::filesystem::create_directories(folder);
        c.block();
        std::string printed;
        void* previousContext = nullptr;
        // A lambda without captures converts to a plain function pointer, so the string travels
        // through the context argument. Nothing before the sink is put back may leave the loop
        // early, as an ASSERT would, or the sink would keep pointing at a dead local string.
        Win_DebugSink previous = Win_SetDebugSink(
            [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &printed,
            &previousContext);
        const std::string content = "options";
        // Three tries show that a blocked save fails each time but prints its message once. In the
        // cases that save, the first try clears the obstacle and the others find the way free.
        for (int attempt = 0; attempt < 3; ++attempt)
            EXPECT_EQ(WriteSlotFile(nullptr, "options.opt", content.data(), uint32_t(content.size())),
                      c.saves);
        Win_SetDebugSink(previous, previousContext);
        bool ok = false;
        if (c.saves) {
            EXPECT_EQ(ReadBack(nullptr, "options.opt", &ok), content);
            // symlink_status looks at the link itself. A plain exists follows links, so a broken
            // link still lying there would pass as gone.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp)));
            EXPECT_TRUE(printed.empty()) << printed;
        } else {
            size_t first = printed.find("is in the way");
            EXPECT_NE(first, std::string::npos) << printed;
            EXPECT_EQ(printed.find("is in the way", first + 1), std::string::npos) << "reported once";
            EXPECT_EQ(m_folder.Saved("options.opt.tmp/inside"), "x");
        }
        EXPECT_EQ(m_folder.Dir().ReadFile("elsewhere.txt"), "keep me");
    }
}

// A writer killed in the middle of a large save leaves the previous save
// loadable, and the next save goes through.
TEST_F(SaveFileTest, AKilledWriterLeavesTheOldFileLoadable) {
    const std::string oldContent = Noise(20000, 9);
    ASSERT_TRUE(WriteSlotFile(u"6", "savegame.dat", oldContent.data(), uint32_t(oldContent.size())));
    const std::string temp = m_folder.Dir().Path() + "/SavedGames/6__savegame.dat.tmp";

    // The pipe lets the child say that part of the save has reached the disk. Without it the kill
    // could come before the temporary file held anything.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        SAVEFILE* out = SAVEFILE::Create(u"6", "savegame.dat", true);
        // The child leaves through _exit, which skips the destructors and exit handlers it
        // inherited from the test process. The codes 2, 3 and 4 mark where it gave up.
        if (out == nullptr || !out->Open()) _exit(2);
        bool told = false;
        for (int i = 0; i < 100000; ++i) {
            std::string block = Noise(SAVEFILE_BLOCK_SIZE, 21 + i);  // a fresh block each time: no matches
            if (!out->Write(block.data(), uint32_t(block.size()))) _exit(3);
            struct stat info;
            // Waits until more than 16384 bytes are on disk, so the kill lands inside a save that
            // is well under way; told keeps the signal to one byte.
            if (!told && stat(temp.c_str(), &info) == 0 && info.st_size > 4 * 4096) {
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(4);
                told = true;
            }
            // With a pause of at least 1 ms per block, 100000 rounds last at least 100 seconds,
            // ample time for the parent to act.
            usleep(1000);
        }
        _exit(0);  // never reached in time: the parent kills it first
    }
    // The parent must close its copy of the write end. Otherwise a child that died early would
    // leave the read below waiting forever instead of returning 0.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer never got going";
    close(ready[0]);
    // SIGKILL cannot be caught, so no cleanup runs in the child. Waiting for it before looking at
    // the files makes sure that it has stopped writing.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(temp)) << "the half-written file stayed aside";

    bool ok = false;
    EXPECT_EQ(ReadBack(u"6", "savegame.dat", &ok), oldContent);
    EXPECT_TRUE(ok);

    const std::string newContent = "after the crash";
    // This save finds the dead writer's temporary file in its way and must replace it, then move
    // its own into place.
    ASSERT_TRUE(WriteSlotFile(u"6", "savegame.dat", newContent.data(), uint32_t(newContent.size())));
    EXPECT_EQ(ReadBack(u"6", "savegame.dat", &ok), newContent);
    EXPECT_FALSE(std::filesystem::exists(temp));
}

// An empty save is a valid container: it is written, opens and reports length 0. ReadSlotFile
// still returns false for it, so callers of the whole-file functions see it just like a missing
// file.
TEST_F(SaveFileTest, ZeroLengthReadsAsNoData) {
    ASSERT_TRUE(WriteSlotFile(u"7", "progress.dat", "", 0));
    SAVEFILE* in = SAVEFILE::Create(u"7", "progress.dat", false);
    ASSERT_TRUE(in->Open());
    EXPECT_EQ(in->GetUncompressedLength(), 0u);
    SAVEFILE::Destroy(in);
    bool ok = true;
    ReadBack(u"7", "progress.dat", &ok);
    EXPECT_FALSE(ok);
}

}  // namespace
