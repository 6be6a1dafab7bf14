/*
 * Checks the Windows-style file calls against a real folder on a POSIX host: wildcard matching,
 * folder search, path resolution, open, read, write, seek, attributes and delete. The tests that
 * touch the disk build their files in a TempDir, then reach them through backslashes or another
 * letter case to prove that the stored spelling is found. Results are compared with the calls' own
 * return values, with the debug output, or with the names read straight from the disk. The
 * expectations rely on a case-sensitive file system, since some tests keep names side by side that
 * differ only in case.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/win_debug.h"
#include "platform/win/win_file.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Names in a folder as the OS has them, sorted byte-wise.
std::vector<std::string> RealNames(const std::string& folder) {
    std::vector<std::string> names;
    // Reads the disk directly instead of going through Win_FindFirstFile, so neither case folding
    // nor a cached listing can hide the stored spelling. A folder that cannot be opened gives an
    // empty list.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Turns a failed resolution into the text "<failed>", which no expected path equals, so a failure
// shows up as an ordinary mismatch with a readable value.
std::string Resolved(const std::string& path) {
    char out[1024];
    return Win_ResolvePath(path.c_str(), out, sizeof(out)) ? std::string(out) : std::string("<failed>");
}

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WinFileTest, WildcardTable) {
    const WildcardCase cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.big", true},
        {"*", "anything.at.all", true},
        {"*", ".hidden", true},
        {"*.big", "A.BIG", true},
        {"*.BIG", "town.big", true},
        {"*.big", "x.y.big", true},
        {"*.big", "a.bigger", false},
        {"*.big", "big", false},
        {"readme.*", "README", true},
        {"lev_*.*", "LEV_Town", true},
        {"lev_*.*", "lev_town.dat", true},
        {"lev_*.*", "level", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"a??", "a", true},
        {"a??", "abc", true},
        {"a??", "abcd", false},
        {"file?.txt", "file.txt", true},
        {"file?.txt", "File1.TXT", true},
        {"file?.txt", "file12.txt", false},
        {"a?c", "a.c", false},
        {"*a*b", "xAxxb", true},
        {"*a*b", "xbxa", false},
        {"*.b*", "a.b.c", true},
        {"town.big", "TOWN.BIG", true},
        {"town.big", "town.bi", false},
        {"*town*", "my_town_2", true},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(Win_MatchWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    }
}

TEST(WinFileTest, SearchSortsMatchesAndReportsKindAndSize) {
    TempDir dir;
    for (const char* name : {"b.big", "C.big", "a.big", "A.big", "_x.big", "skip.txt"})
        dir.WriteFile(name, "12345");
    // Writing a file beneath it makes Sub.BIG a folder whose own name fits the pattern, so the
    // search has to report both kinds.
    dir.WriteFile("Sub.BIG/inner", "");
    Win_FindData data;
    Win_Find* find = Win_FindFirstFile((dir.Path() + "\\*.big").c_str(), &data);
    ASSERT_NE(find, nullptr);
    std::vector<std::string> names;
    // The first call has already filled data with a match, so the body runs before the search is
    // advanced.
    do {
        names.push_back(data.m_fileName);
        bool folder = names.back() == "Sub.BIG";
        EXPECT_EQ(data.m_attributes, folder ? WIN_FILE_ATTRIBUTE_DIRECTORY : WIN_FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(data.m_fileSize, folder ? 0u : 5u);
    } while (Win_FindNextFile(find, &data));
    EXPECT_FALSE(Win_FindNextFile(find, &data));  // stays at the end
    Win_FindClose(find);
    // Letters sort by their lower-case form: "_" (0x5F) comes before "a" (0x61), whereas
    // upper-case letters would have put it last. Names equal apart from case fall back to byte
    // order, so "A.big" precedes "a.big".
    EXPECT_EQ(names, (std::vector<std::string>{"_x.big", "A.big", "a.big", "b.big", "C.big", "Sub.BIG"}));
}

TEST(WinFileTest, SearchWithoutMatchOrFolderFails) {
    TempDir dir;
    dir.WriteFile("a.txt", "");
    Win_FindData data;
    // Three ways to get no search at all: a folder without a match, a folder that does not exist,
    // and a path that ends in a slash and so has no pattern.
    EXPECT_EQ(Win_FindFirstFile((dir.Path() + "/*.big").c_str(), &data), nullptr);
    EXPECT_EQ(Win_FindFirstFile((dir.Path() + "/missing/*.*").c_str(), &data), nullptr);
    EXPECT_EQ(Win_FindFirstFile((dir.Path() + "/").c_str(), &data), nullptr);
}

TEST(WinFileTest, ComponentsResolveIgnoringCaseExactSpellingFirst) {
    TempDir dir;
    dir.WriteFile("Data/Levels/Town.big", "t");
    // Two names that differ only in case: a request spelled exactly like one of them must get that
    // one, not whichever is listed first.
    dir.WriteFile("Data/Levels/dup.txt", "lower");
    dir.WriteFile("Data/Levels/DUP.txt", "upper");
    const std::string real = dir.Path() + "/Data/Levels/";
    EXPECT_EQ(Resolved(dir.Path() + "\\data\\LEVELS\\town.BIG"), real + "Town.big");
    EXPECT_EQ(Resolved(dir.Path() + "/DATA/levels/dup.txt"), real + "dup.txt");
    EXPECT_EQ(Resolved(dir.Path() + "/DATA/levels/DUP.txt"), real + "DUP.txt");
    // Missing from the first unknown component on: kept as given.
    EXPECT_EQ(Resolved(dir.Path() + "/data/NEW/Name.txt"), dir.Path() + "/Data/NEW/Name.txt");
    // Dot components stay in the result and the doubled slash becomes one, while the named
    // components around them still take their stored spelling.
    EXPECT_EQ(Resolved(dir.Path() + "/data/./levels/../Levels//TOWN.big"),
              dir.Path() + "/Data/./Levels/../Levels/Town.big");
}

TEST(WinFileTest, FilesReadWriteSeekAndSize) {
    TempDir dir;
    dir.WriteFile("Folder/keep", "");
    const std::string path = dir.Path() + "\\FOLDER\\Made.bin";
    Win_File* out = Win_CreateFile(path.c_str(), WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS);
    ASSERT_NE(out, nullptr);
    uint32_t written = 0;
    EXPECT_TRUE(Win_WriteFile(out, "hello world", 11, &written));
    EXPECT_EQ(written, 11u);
    Win_CloseHandle(out);
    EXPECT_EQ(dir.ReadFile("Folder/Made.bin"), "hello world");  // the new name is kept as given

    Win_File* in =
        Win_CreateFile((dir.Path() + "/folder/made.BIN").c_str(), WIN_GENERIC_READ, WIN_OPEN_EXISTING);
    ASSERT_NE(in, nullptr);
    uint64_t size = 0;
    EXPECT_TRUE(Win_GetFileSize(in, &size));
    EXPECT_EQ(size, 11u);
    // Skips "hello " (6 bytes), leaving 5. The read below asks for 16 and still succeeds, with got
    // telling how many bytes arrived.
    EXPECT_EQ(Win_SetFilePointer(in, 6, WIN_FILE_BEGIN), 6);
    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_TRUE(Win_ReadFile(in, buffer, sizeof(buffer), &got));
    EXPECT_EQ(std::string(buffer, got), "world");
    // Two back from the end is 11 - 2 = 9. From there, -100 would land at -91, before the start of
    // the file, so the next seek returns -1.
    EXPECT_EQ(Win_SetFilePointer(in, -2, WIN_FILE_END), 9);
    EXPECT_EQ(Win_SetFilePointer(in, -100, WIN_FILE_CURRENT), -1);
    Win_CloseHandle(in);

    // A folder is not a file; a missing file is not opened for reading.
    EXPECT_EQ(Win_CreateFile((dir.Path() + "/FOLDER").c_str(), WIN_GENERIC_READ, WIN_OPEN_EXISTING), nullptr);
    EXPECT_EQ(Win_CreateFile((dir.Path() + "/none").c_str(), WIN_GENERIC_READ, WIN_OPEN_EXISTING), nullptr);
}

// Data files are regular files: a FIFO, a device or a link to one named like
// a data file is refused with a line on the debug output, and opening never
// waits for another program. Should an open hang, the test opens the FIFO's
// other end itself to free it, then fails.
TEST(WinFileTest, OnlyRegularFilesOpenAndOpeningNeverWaits) {
    TempDir dir;
    dir.WriteFile("data.big", "chunks");
    const std::string fifo = dir.Path() + "/pipe.big";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("data.big", (dir.Path() + "/link.big").c_str()), 0);
    ASSERT_EQ(symlink("pipe.big", (dir.Path() + "/pipelink.big").c_str()), 0);
    ASSERT_EQ(symlink("missing.big", (dir.Path() + "/broken.big").c_str()), 0);
    // A link to /dev/null provides a device under a data file name without the rights needed to
    // create a device node.
    ASSERT_EQ(symlink("/dev/null", (dir.Path() + "/device.big").c_str()), 0);
    // The field reported covers only the "not a regular file" message, so a case may fail to open
    // and still expect no such message.
    struct Case {
        const char* name;
        uint32_t access;
        Win_Disposition disposition;
        bool opens;
        bool reported;
    } cases[] = {
        {"data.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, true, false},
        {"LINK.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, true, false},
        {"pipe.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, false, true},
        {"pipelink.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, false, true},
        {"pipe.big", WIN_GENERIC_WRITE, WIN_OPEN_ALWAYS, false, false},  // no reader: refused at once
        {"pipe.big", WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS, false, false},
        {"broken.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, false, false},
        {"device.big", WIN_GENERIC_READ, WIN_OPEN_EXISTING, false, true},
    };
    std::string printed;
    void* previousContext = nullptr;
    // The sink writes into the local string through its context pointer, so the previous sink has
    // to be put back before this function returns. The loop therefore uses only checks that do not
    // leave the test early.
    Win_DebugSink previous =
        Win_SetDebugSink([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                         &printed, &previousContext);
    for (const Case& c : cases) {
        printed.clear();
        const std::string path = dir.Path() + "/" + c.name;
        std::promise<Win_File*> opened;
        std::future<Win_File*> result = opened.get_future();
        // The open runs on its own thread so that a hang can be noticed. The thread refers to
        // locals of this iteration, so both paths below join it before the iteration ends.
        std::thread opener([&] { opened.set_value(Win_CreateFile(path.c_str(), c.access, c.disposition)); });
        if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Opened for both reading and writing, the FIFO gains a reader and a writer at once,
            // which frees an open stuck in either direction. The descriptor is closed only after
            // the join, so the other end stays present until the stuck open has returned.
            int rescue = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            opener.join();
            close(rescue);
            Win_CloseHandle(result.get());
            ADD_FAILURE() << c.name << ": the open waited";
            continue;
        }
        opener.join();
        Win_File* file = result.get();
        EXPECT_EQ(file != nullptr, c.opens) << c.name;
        // Reading the string is in order here because the thread that appends to it has been
        // joined.
        EXPECT_EQ(printed.find("not a regular file") != std::string::npos, c.reported) << c.name << printed;
        if (file != nullptr) {
            char buffer[8] = {};
            uint32_t got = 0;
            EXPECT_TRUE(Win_ReadFile(file, buffer, sizeof(buffer), &got));
            EXPECT_EQ(std::string(buffer, got), "chunks");  // reads are blocking as before
            Win_CloseHandle(file);
        }
    }
    Win_SetDebugSink(previous, previousContext);
}

// A small text file read whole says why it could not be: a file too large
// for the reader is said once on the debug output, however often it is read.
TEST(WinFileTest, AFileReadWholeSaysWhyItCannotBeAndATooLargeOneOnce) {
    TempDir dir;
    dir.WriteFile("small.ini", "[a]\nb=1\n");
    // One byte over the limit of 64 passed below, the smallest size that must be refused.
    dir.WriteFile("large.ini", std::string(65, 'x'));
    ASSERT_EQ(mkdir((dir.Path() + "/folder.ini").c_str(), 0700), 0);
    struct Case {
        const char* name;
        bool read;
        Win_ReadFailure failure;
    } cases[] = {
        {"small.ini", true, WIN_READ_OK},          {"large.ini", false, WIN_READ_TOO_LARGE},
        {"large.ini", false, WIN_READ_TOO_LARGE},  // again: not said again
        {"gone.ini", false, WIN_READ_CANNOT_OPEN}, {"folder.ini", false, WIN_READ_CANNOT_OPEN},
    };
    DebugCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values that no case expects, so a call that left either
        // untouched would fail the checks.
        std::string text = "left over";
        Win_ReadFailure failure = WIN_READ_CANNOT_READ;
        EXPECT_EQ(Win_ReadWholeFile((dir.Path() + "/" + c.name).c_str(), 64, "probe", &text, &failure),
                  c.read);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(text, c.read ? "[a]\nb=1\n" : "");
    }
    // Comparing the entire output shows two things: the second read of large.ini added nothing,
    // and neither the missing file nor the folder printed a message.
    EXPECT_EQ(capture.All(),
              "probe: file too large, ignored (65 bytes, at most 64): " + dir.Path() + "/large.ini\n");
}

TEST(WinFileTest, FoldersAndAttributes) {
    TempDir dir;
    dir.WriteFile("File.txt", "x");
    EXPECT_TRUE(Win_CreateDirectory((dir.Path() + "/New").c_str()));
    EXPECT_FALSE(Win_CreateDirectory((dir.Path() + "/NEW").c_str()));  // exists, in another case
    EXPECT_FALSE(Win_CreateDirectory((dir.Path() + "/a/b").c_str()));  // parent missing
    EXPECT_EQ(Win_GetFileAttributes((dir.Path() + "/new").c_str()), WIN_FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Win_GetFileAttributes((dir.Path() + "/FILE.TXT").c_str()), WIN_FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Win_GetFileAttributes((dir.Path() + "/gone").c_str()), WIN_INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Win_DeleteFile((dir.Path() + "\\file.TXT").c_str()));
    EXPECT_FALSE(Win_DeleteFile((dir.Path() + "\\file.TXT").c_str()));
    // Besides the deleted file being gone, this shows that the refused calls left nothing behind:
    // no "NEW" beside "New", and no "a" from the failed "/a/b".
    EXPECT_EQ(RealNames(dir.Path()), (std::vector<std::string>{"New"}));
}

// A listing cached before a delete must not name the file that is made next:
// the new file keeps the spelling it was created with.
TEST(WinFileTest, CreatingOrDeletingDropsCachedListings) {
    TempDir dir;
    dir.WriteFile("Save/Slot.dat", "old");
    const std::string save = dir.Path() + "/save/";
    EXPECT_EQ(Resolved(save + "slot.DAT"), dir.Path() + "/Save/Slot.dat");  // lists Save
    ASSERT_TRUE(Win_DeleteFile((save + "SLOT.dat").c_str()));
    Win_File* file = Win_CreateFile((save + "SLOT.DAT").c_str(), WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS);
    ASSERT_NE(file, nullptr);
    Win_CloseHandle(file);
    // The names are read from the disk because a lookup through the Win_ calls ignores case and
    // would succeed with either spelling.
    EXPECT_EQ(RealNames(dir.Path() + "/Save"), (std::vector<std::string>{"SLOT.DAT"}));

    // A file made in a listed folder is found by another spelling at once.
    file = Win_CreateFile((save + "Extra.dat").c_str(), WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS);
    ASSERT_NE(file, nullptr);
    Win_CloseHandle(file);
    EXPECT_EQ(Win_GetFileAttributes((save + "EXTRA.DAT").c_str()), WIN_FILE_ATTRIBUTE_NORMAL);
}

// Four threads resolve the same eight files while the cached listings are repeatedly dropped under
// them. Every lookup must still return the stored spelling.
TEST(WinFileTest, ConcurrentResolutionAgrees) {
    TempDir dir;
    for (int i = 0; i < 8; ++i) dir.WriteFile("Shared/File" + std::to_string(i) + ".BIN", "x");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        // The rest is shared by reference and outlives them, as they are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Shifts each thread by its number so that they ask for different files in the
                // same round: in round 13, thread 2 takes (13 + 2) % 8 = 7, File7.BIN.
                int i = (round + t) % 8;
                std::string want = dir.Path() + "/Shared/File" + std::to_string(i) + ".BIN";
                if (Resolved(dir.Path() + "\\SHARED\\file" + std::to_string(i) + ".bin") != want) ++wrong;
                // Staggers the drops: thread 2 clears the listings in rounds 2, 12, 22, 32 and 42,
                // so each thread does it five times and lookups elsewhere can meet it at any
                // stage.
                if (round % 10 == t) Win_ForgetFolderListings();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
