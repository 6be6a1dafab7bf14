/*
 * Exercises the file layer against real temporary folders: opening, reading, writing, existence
 * checks, folder creation, path joining and searching. The fixture installs two base folders
 * before a test and clears them afterwards, because the layer keeps them outside the fixture. A
 * test usually plants files through one route and checks them through the other: files written by
 * the temporary folder helper are read back through the layer under other spellings, and what the
 * layer creates is checked with plain stat or the helper. That split matters, since a mistake in
 * the layer's own name matching could otherwise hide itself.
 */
#include "engine/filesys/fs_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Asks the system directly instead of the layer, so the spelling must match exactly on a
// case-sensitive disk. The tests need that to tell "saved" from "Saved".
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path as the layer stores it: every '/' turned into '\'.
std::string Backslashed(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

// Reads a whole file through the layer; "<closed>" when it does not open.
std::string ReadThrough(const std::string& name) {
    FS_File file;
    // The marker keeps a file that did not open apart from an empty one, which gives an empty
    // string.
    if (!FS_OpenRead(&file, name.c_str())) return "<closed>";
    std::string text(FS_GetFileSize(&file), '\0');
    // Starts as true so that the check below passes only if the read itself clears it.
    bool failed = true;
    uint32_t got = FS_Read(uint32_t(text.size()), text.data(), &failed, &file);
    FS_Close(&file);
    EXPECT_FALSE(failed);
    // A short read shortens the text, so the caller's comparison fails instead of seeing padding
    // zeros.
    text.resize(got);
    return text;
}

// Both base folders are temporary folders written the way the application
// writes its start folder: with a trailing backslash.
class FsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against leftover base folders.
        ASSERT_TRUE(FS_SetBaseFolders((first.Path() + "\\").c_str(), (second.Path() + "\\").c_str()));
    }
    void TearDown() override { FS_SetBaseFolders("", ""); }

    TempDir first;
    TempDir second;
};

TEST_F(FsFileTest, ForwardAndBackSlashesOpenTheSameFile) {
    first.WriteFile("Levels/Town/notes.txt", "same");
    EXPECT_EQ(ReadThrough("Levels\\Town\\notes.txt"), "same");
    EXPECT_EQ(ReadThrough("Levels/Town/notes.txt"), "same");
    EXPECT_EQ(ReadThrough("Levels/Town\\notes.txt"), "same");

    FS_File file;
    ASSERT_TRUE(FS_OpenRead(&file, "Levels/Town/notes.txt"));
    // The stored path is the joined one, with the slashes of the temporary folder's own path
    // turned as well.
    EXPECT_EQ(file.m_path, Backslashed(first.Path() + "/Levels/Town/notes.txt"));
    FS_Close(&file);
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FsFileTest, MixedCaseNamesAndFoldersResolve) {
    first.WriteFile("Levels/Town/Town.BIG", "chunks");
    EXPECT_EQ(ReadThrough("LEVELS\\town\\town.big"), "chunks");
    EXPECT_TRUE(FS_FileExists((first.Path() + "\\levels\\TOWN").c_str()));
    EXPECT_FALSE(FS_FileExists((first.Path() + "\\levels\\TOWN\\missing.big").c_str()));
    // A pattern is accepted too: it exists when something in the folder matches, here Town.BIG in
    // another case.
    EXPECT_TRUE(FS_FileExists((first.Path() + "\\levels\\TOWN\\*.big").c_str()));
}

TEST_F(FsFileTest, FileExistsFindsFoldersAsWellAsFiles) {
    first.WriteFile("Levels/Town/town.big", "chunks");
    ASSERT_EQ(mkdir((first.Path() + "/Levels/Empty").c_str(), 0755), 0);
    const std::string root = first.Path();
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {root + "\\Levels", true},
        {root + "\\levels\\EMPTY", true},  // an empty folder, named in another case
        {root + "/Levels/Empty", true},
        {root + "\\Levels\\Town\\town.big", true},
        {root + "\\Levels\\Empty\\nothing", false},
        {root + "\\Levels\\Gone", false},
    };
    for (const Case& c : cases) EXPECT_EQ(FS_FileExists(c.path.c_str()), c.exists) << c.path;
}

TEST_F(FsFileTest, OpenReadPrefersFirstBaseThenSecondThenNameAsGiven) {
    first.WriteFile("both.txt", "first");
    second.WriteFile("both.txt", "second");
    second.WriteFile("only2.txt", "second only");
    TempDir elsewhere;
    std::string absolute = elsewhere.WriteFile("Abs/outside.txt", "outside");
    EXPECT_EQ(ReadThrough("both.txt"), "first");
    EXPECT_EQ(ReadThrough("ONLY2.TXT"), "second only");
    EXPECT_EQ(ReadThrough(absolute), "outside");
    EXPECT_EQ(ReadThrough(elsewhere.Path() + "\\abs\\OUTSIDE.txt"), "outside");
    EXPECT_EQ(ReadThrough("missing.txt"), "<closed>");
    EXPECT_EQ(ReadThrough(""), "<closed>");  // the base folder itself is not a file

    EXPECT_TRUE(FS_FileExists(absolute.c_str()));
    // The search falls back to the name as given just as opening does, and hands back the last
    // part of the path alone.
    FS_Find find;
    const char* name = nullptr;
    ASSERT_TRUE(FS_FindFirstInBases(&find, &name, absolute.c_str()));
    EXPECT_STREQ(name, "outside.txt");
    FS_FindClose(&find);
}

TEST_F(FsFileTest, MakeDirectoriesCreatesEveryLevelIntoExistingCase) {
    first.WriteFile("Saved/keep", "");
    EXPECT_TRUE(FS_MakeDirectories((first.Path() + "\\saved\\Slots\\One").c_str()));
    EXPECT_TRUE(IsFolder(first.Path() + "/Saved/Slots/One"));
    // Had the new path been made as spelled, a second folder "saved" would now stand beside
    // "Saved".
    EXPECT_FALSE(Exists(first.Path() + "/saved"));
    EXPECT_TRUE(FS_MakeDirectories((first.Path() + "/SAVED/slots/one/").c_str()));  // all there already

    EXPECT_TRUE(FS_EnsureSecondDirectory("SavedGames\\"));
    EXPECT_TRUE(IsFolder(second.Path() + "/SavedGames"));
}

TEST_F(FsFileTest, MakeDirectoriesStopsAtAFileInTheMiddle) {
    first.WriteFile("a/file", "not a folder");
    EXPECT_FALSE(FS_MakeDirectories((first.Path() + "\\a\\file\\b\\c").c_str()));
    EXPECT_FALSE(Exists(first.Path() + "/a/file/b"));
    EXPECT_EQ(first.ReadFile("a/file"), "not a folder");
    EXPECT_FALSE(
        FS_MakeDirectories((first.Path() + "\\a\\FILE").c_str()));  // the last one must be a folder too
}

TEST_F(FsFileTest, OpenAppendCreatesThenAppends) {
    FS_File file;
    ASSERT_TRUE(FS_OpenAppendInSecond("log.err", &file));
    EXPECT_EQ(FS_Write(4, "one\n", &file), 4u);
    FS_Close(&file);
    // Reopened under another spelling, the append must land in the existing file; a separate
    // LOG.ERR would leave only "one" in log.err.
    ASSERT_TRUE(FS_OpenAppend((second.Path() + "\\LOG.ERR").c_str(), &file));
    EXPECT_EQ(FS_Write(4, "two\n", &file), 4u);
    FS_Close(&file);
    EXPECT_EQ(second.ReadFile("log.err"), "one\ntwo\n");
}

TEST_F(FsFileTest, OpenWriteTruncatesAndDeleteRemoves) {
    second.WriteFile("Slot.dat", "long old contents");
    FS_File file;
    // Without truncation the three bytes written below would leave "newg old contents".
    ASSERT_TRUE(FS_OpenWrite((second.Path() + "/slot.DAT").c_str(), &file));
    EXPECT_EQ(FS_Write(3, "new", &file), 3u);
    FS_Close(&file);
    EXPECT_EQ(second.ReadFile("Slot.dat"), "new");
    EXPECT_TRUE(FS_DeleteFile((second.Path() + "\\SLOT.dat").c_str()));
    EXPECT_FALSE(Exists(second.Path() + "/Slot.dat"));
    EXPECT_FALSE(FS_DeleteFile((second.Path() + "\\SLOT.dat").c_str()));
}

TEST_F(FsFileTest, ReadSeekAndSize) {
    first.WriteFile("data.bin", "0123456789");
    FS_File file;
    ASSERT_TRUE(FS_OpenRead(&file, "data.bin"));
    char buffer[8] = {};
    bool failed = true;
    EXPECT_EQ(FS_Read(2, buffer, &failed, &file), 2u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(FS_GetFileSize(&file), 10u);
    // Two bytes were read before the size was asked for, so the next three start at offset 2.
    EXPECT_EQ(FS_Read(3, buffer, nullptr, &file), 3u);  // the size left the position alone
    EXPECT_EQ(std::string(buffer, 3), "234");
    // Two back from the end of 10 bytes is offset 8, which leaves two bytes for the read of 8 that
    // follows.
    EXPECT_EQ(FS_Seek(&file, -2, FS_SEEK_END), 8);
    EXPECT_EQ(FS_Read(8, buffer, &failed, &file), 2u);  // short at the end, not a failure
    EXPECT_FALSE(failed);
    EXPECT_EQ(FS_Seek(&file, 0, FS_SEEK_SET), 0);
    FS_Close(&file);

    // The flag is false from the last good read, so finding it true proves that this call set it.
    EXPECT_EQ(FS_Read(4, buffer, &failed, &file), 0u);  // closed
    EXPECT_TRUE(failed);
    EXPECT_EQ(FS_GetFileSize(&file), 0u);
    EXPECT_EQ(FS_Seek(&file, 0, FS_SEEK_SET), -1);
}

TEST_F(FsFileTest, JoinsOf256CharactersOrMoreFail) {
    // Short fixed bases replace the temporary ones, so that the joined lengths can be counted
    // exactly.
    FS_SetBaseFolders("base\\", "base\\");
    char out[FS_MAX_PATH];
    std::string name(FS_JOIN_LIMIT - 1 - 5, 'n');  // "base\" + name = 255 characters
    EXPECT_TRUE(FS_MakePath(name.c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), "base\\" + name);
    EXPECT_FALSE(FS_MakePath((name + "x").c_str(), out, sizeof(out)));
    EXPECT_STREQ(out, "");
    // The joined name has 8 characters and needs a ninth byte for the terminator.
    EXPECT_FALSE(FS_MakePath("abc", out, 8));  // "base\abc" does not fit 8 bytes

    // Three characters and the terminator just fill the 4 bytes; one more character fails and
    // leaves an empty string.
    EXPECT_TRUE(FS_NormalizePath("a/b", out, 4));
    EXPECT_STREQ(out, "a\\b");
    EXPECT_FALSE(FS_NormalizePath("a/bc", out, 4));
    EXPECT_STREQ(out, "");
}

TEST_F(FsFileTest, TooLongNamesCreateNothing) {
    std::string base = second.Path() + "\\";
    // The temporary path must be shorter than the limit, or this unsigned subtraction wraps round.
    std::string name(FS_JOIN_LIMIT - base.size(), 'n');  // joined: exactly 256 characters
    FS_File file;
    EXPECT_FALSE(FS_OpenAppendInSecond(name.c_str(), &file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(FS_EnsureSecondDirectory(name.c_str()));
    FS_Find find;
    EXPECT_FALSE(FS_FindFirst(&find, (base + std::string(FS_MAX_PATH, 'n')).c_str(), nullptr));
    // A folder path that fits only without the "*.*" it would need.
    EXPECT_FALSE(FS_FindFirst(&find, (base + std::string(FS_MAX_PATH - 3 - base.size(), 'n') + "\\").c_str(),
                              nullptr));
    Win_FindData data;
    // Lists the second base after the refused calls: a file or folder created under a shortened
    // name would turn up here.
    Win_Find* any = Win_FindFirstFile((second.Path() + "/*").c_str(), &data);
    EXPECT_EQ(any, nullptr) << data.m_fileName;
    Win_FindClose(any);
}

TEST_F(FsFileTest, FindWalksSortedMatchesAndGivesTheFolderPart) {
    first.WriteFile("Level/b.big", "bb");
    first.WriteFile("Level/A.big", "a");
    first.WriteFile("Level/readme", "");
    FS_Find find;
    const char* name = nullptr;
    // A path ending in a slash searches the whole folder, and names without a dot, such as
    // "readme", match too.
    ASSERT_TRUE(FS_FindFirst(&find, (first.Path() + "/level/").c_str(), &name));
    EXPECT_EQ(find.m_folder, Backslashed(first.Path() + "/level/"));
    std::vector<std::string> names;
    // The first match is already in hand from the call above, so the body runs before asking for
    // the next.
    do {
        names.push_back(name);
        // Folder part and name join without a separator because the folder part ends in one. A
        // file that failed to open would give the 8 characters of the marker, which matches none
        // of the sizes 1, 2 and 0.
        EXPECT_EQ(ReadThrough(std::string(find.m_folder) + name).size(), find.m_data.m_fileSize);
    } while (FS_FindNext(&find, &name));
    // Asking again after the end must keep answering false.
    EXPECT_FALSE(FS_FindNext(&find, &name));
    FS_FindClose(&find);
    EXPECT_EQ(find.m_handle, nullptr);
    EXPECT_EQ(names, (std::vector<std::string>{"A.big", "b.big", "readme"}));

    // In the bases: the second is searched when the first has no match.
    second.WriteFile("lev_town/x.big", "");
    // The match is the folder itself, not the file in it, and its name has no dot although the
    // pattern does.
    ASSERT_TRUE(FS_FindFirstInBases(&find, &name, "lev_*.*"));
    EXPECT_STREQ(name, "lev_town");
    EXPECT_EQ(find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY, WIN_FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(find.m_folder, Backslashed(second.Path() + "/"));
    FS_FindClose(&find);
    EXPECT_FALSE(FS_FindFirstInBases(&find, &name, "nothing*.big"));
}

// Opening a mixed-case name lists its folder; a file created there afterwards
// must be found under any spelling.
TEST_F(FsFileTest, FileCreatedInAListedFolderIsFound) {
    second.WriteFile("Saves/old.dat", "old");
    EXPECT_EQ(ReadThrough("SAVES\\OLD.DAT"), "old");
    FS_File file;
    ASSERT_TRUE(FS_OpenWrite((second.Path() + "\\saves\\New.dat").c_str(), &file));
    FS_Write(3, "new", &file);
    FS_Close(&file);
    // A folder listing kept from the first read and not renewed would miss the new file and give
    // the marker.
    EXPECT_EQ(ReadThrough("saves\\NEW.DAT"), "new");
    EXPECT_EQ(second.ReadFile("Saves/New.dat"), "new");
}

}  // namespace
