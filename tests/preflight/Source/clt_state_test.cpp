/*
 * Checks the building blocks that the set-up program keeps its state in: a string that shares its
 * text until written, checked formatting, a hashed table of pairs, the named values of
 * Environment, and the registry and folder readers. The string tests look at share counts and
 * addresses as well as text, because sharing is part of what is promised. Environment reports
 * through a trace callback and message boxes, so its tests install their own receivers and compare
 * what arrives. The reader tests get their registry and drives from files in a temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/mfc_msgbox.h"
#include "preflight/Source/clt_state.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CltStringTest, CopiesShareUntilOneWrites) {
    CltString a = "text";
    CltString b = a;
    // Both strings hold one block here; the append gives b a block of its own, which brings the
    // count for a back to 1.
    EXPECT_EQ(a.ShareCount(), 2);
    b += "!";
    EXPECT_STREQ(a.c_str(), "text");
    EXPECT_STREQ(b.c_str(), "text!");
    EXPECT_EQ(a.ShareCount(), 1);
    CltString empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_STREQ(empty.c_str(), "");
    // An empty string holds no counted block.
    EXPECT_EQ(empty.ShareCount(), 0);
    // The source lies inside the block being replaced, so its text must be taken before that block
    // is released or overwritten.
    a = a.c_str() + 1;  // from its own text
    EXPECT_STREQ(a.c_str(), "ext");
    // The same hazard when growing: the appended text must survive a move of the block that holds
    // it.
    b.Append(b.c_str());
    EXPECT_STREQ(b.c_str(), "text!text!");
}

TEST(CltStringTest, ConstantsAndLockedBuffersAreCopiedBeforeWrites) {
    static const char kText[] = "constant";
    CltString c = CltString::Constant(kText);
    // This compares addresses, not texts: the string must point at kText itself until the first
    // write.
    EXPECT_EQ(c.c_str(), kText);  // not copied while only read
    c.MakeUpper();
    EXPECT_STREQ(c.c_str(), "CONSTANT");
    EXPECT_STREQ(kText, "constant");

    CltString s = "ab";
    // Room for 10 characters, to which the copy below adds the terminator as an eleventh byte.
    char* buffer = s.GetBuffer(10);
    // The copy is made while the buffer is open for writing, so it needs its own "ab"; sharing
    // would let the strcpy below change it too.
    CltString shared = s;  // a locked block is not shared
    std::strcpy(buffer, "0123456789");
    // No length is given, so it is found from the terminator: 10.
    s.ReleaseBuffer();
    EXPECT_STREQ(s.c_str(), "0123456789");
    EXPECT_EQ(s.Length(), 10);
    EXPECT_STREQ(shared.c_str(), "ab");
}

struct JoinCase {
    const char* first;
    const char* second;
    const char* joined;
};

TEST(CltStringTest, JoinPutsOneBackslashBetween) {
    // One backslash joins the parts whether neither or both bring one. An empty first part adds
    // none in front, a bare drive gains one at its end, and a folder loses its last one. An empty
    // second part leaves the joining backslash at the end.
    const JoinCase cases[] = {
        {"D:", "DirectX", "D:\\DirectX"},        {"D:\\", "\\DirectX", "D:\\DirectX"},
        {"D:\\", "DirectX", "D:\\DirectX"},      {"", "D:", "D:\\"},
        {"", "C:\\Games\\", "C:\\Games"},        {"C:\\Games", "", "C:\\Games\\"},
        {"/mnt/cd", "DirectX", "/mnt/cd\\DirectX"},
    };
    for (const JoinCase& c : cases)
        EXPECT_STREQ(CltString(c.first).Join(c.second).c_str(), c.joined) << c.first << " + " << c.second;
}

struct FormatCase {
    const char* format;
    std::vector<CltFormatArg> args;
    const char* text;
    // False when at least one conversion was left standing as written.
    bool clean;
};

TEST(CltStringTest, CheckedFormatsTakeOnlyFittingArguments) {
    // A refused conversion still uses up its argument: in "%s of %d" with 3 and 7, the %s stays
    // but takes the 3, so %d prints 7.
    const FormatCase cases[] = {
        {"%d of %d failed", {3, 7}, "3 of 7 failed", true},
        {"Install DirectX %s", {"9.0b"}, "Install DirectX 9.0b", true},
        {"%5d|%-3s|%x|%%", {42, "a", 255}, "   42|a  |ff|%", true},
        {"%s of %d", {3, 7}, "%s of 7", false},          // a number where a text is asked for
        {"%d %d %d", {1, 2}, "1 2 %d", false},           // one argument short
        {"%n%p%ld", {1, 2}, "%n%p%ld", false},           // conversions never taken
        {"%9999d", {1}, "%9999d", false},                // widths past three digits
        {"trailing %", {}, "trailing %", false},
        {nullptr, {}, "", true},
    };
    for (const FormatCase& c : cases) {
        CltString s;
        bool clean = false;
        // The arguments are passed as a braced list, whose length is fixed in the source, so each
        // count needs its own call. A row with more than three arguments would need another case,
        // as the last one passes just three.
        switch (c.args.size()) {
            case 0: clean = s.FormatChecked(c.format, {}); break;
            case 1: clean = s.FormatChecked(c.format, {c.args[0]}); break;
            case 2: clean = s.FormatChecked(c.format, {c.args[0], c.args[1]}); break;
            default: clean = s.FormatChecked(c.format, {c.args[0], c.args[1], c.args[2]}); break;
        }
        EXPECT_STREQ(s.c_str(), c.text) << (c.format != nullptr ? c.format : "(null)");
        EXPECT_EQ(clean, c.clean) << (c.format != nullptr ? c.format : "(null)");
    }
    CltString longText;
    // 2000 characters are asked for and the text is cut, with one place kept for the terminator.
    // The temporary strings live until the call is over, so their pointers stay valid during it.
    longText.FormatChecked("%s%s", {std::string(1000, 'a').c_str(), std::string(1000, 'b').c_str()});
    EXPECT_EQ(longText.Length(), CltString::kFormatCapacity - 1);
}

TEST(CltPairTableTest, DumpFollowsBucketsThenInsertionOrder) {
    // "A" lies in bucket 65; "Aa" and "B@" hash alike (2242), so they share bucket 194.
    CltPairTable table;
    EXPECT_EQ(CltPairTable::Hash("A") % 1024, 65u);
    // Stops the test if the two keys no longer collide, because the order expected below would
    // then prove nothing about keys within a bucket.
    ASSERT_EQ(CltPairTable::Hash("Aa") % 1024, CltPairTable::Hash("B@") % 1024);
    table.Set("B@", "second");
    table.Set("Aa", "third");
    table.Set("A", "first");
    // Setting a key again changes its value but keeps its place, so B@ still comes before Aa in
    // the dump.
    table.Set("B@", "changed");
    EXPECT_STREQ(table.Dump().c_str(), "A: first\nB@: changed\nAa: third\n");
    ASSERT_NE(table.Find("Aa"), nullptr);
    EXPECT_EQ(table.Find("aa"), nullptr);  // the table itself is case-sensitive
}

// The callback captures nothing, so it reaches its output through this global.
std::vector<std::string> g_traced;

TEST(EnvironmentTest, NamesAreUpperCasedAndTraced) {
    CltSetTraceCallback([](const char* text) { g_traced.push_back(text); });
    g_traced.clear();
    Environment environment;
    // Constructing an Environment makes it the current one.
    EXPECT_EQ(Environment::Current(), &environment);
    environment.Set("SourceDir", "D:", true);
    environment.Set("Empty", "", false);
    EXPECT_STREQ(environment.Get("sourcedir").c_str(), "D:");
    // An unknown name gives this marker text, which tells it apart from a value set to empty.
    EXPECT_STREQ(environment.Get("Nothing").c_str(), "[Undefined]");
    EXPECT_EQ(g_traced, (std::vector<std::string>{"SOURCEDIR is [D:]\n", "EMPTY is empty.\n"}));
    // Unset again so that later tests do not add to g_traced.
    CltSetTraceCallback(nullptr);
}

TEST(EnvironmentDeathTest, EmptyRequiredValueIsAFailedAssertionThatExitsNonZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        std::vector<std::string> boxes;
        Mfc_SetMessageBoxScript([&](const char* text, const char* caption, uint32_t) {
            boxes.push_back(std::string(caption) + "|" + text);
            // The failure shows two boxes, the assertion and then the environment dump. They go to
            // stderr because the death test matches only that stream.
            if (boxes.size() == 2) {
                fprintf(stderr, "%s\n%s\n", boxes[0].c_str(), boxes[1].c_str());
            }
            // Retry is answered, and the process must still end with the assertion's exit code.
            return MFC_IDRETRY;
        });
        Environment environment;
        environment.Set("SourceDir", "", true);
    };
    // run() takes place in a child process, so the script and its reference to the local boxes
    // never reach the later tests. The pattern contains the assertion's own source position, so
    // moving the assertion means changing it here.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(kAssertionExitCode),
                "Guru meditation failure!\\|Assertion Failed: \"!strSecond.empty\\(\\)\"!.*Source\\\\clt_State\n"
                "Line:\t147(.|\n)*Environment Dump\\|__UNDEFINED: \\[Undefined\\]");
}

TEST(CltRegistryTest, ReadersBoundTheirValues) {
    TempDir dir;
    const char* key = "HKEY_LOCAL_MACHINE\\Software\\Halden Arts\\Game\\1.0";
    // Type 4 is a DWORD, stored here with a single byte, and type 1 is a text, stored here without
    // its terminator. The readers must accept both.
    RegistryWriter()
        .Dword(key, "Installed", 2)
        .Raw(key, "Short", 4, std::string("\x07", 1))
        .Raw(key, "CDPath", 1, "E:\\cd")  // no terminator
        .String(key, "Long", std::string(1024, 'x'))
        .Write(dir.Path() + "/registry.reg");
    ScopedEnv env("WIN_REGISTRY_FILE", dir.Path() + "/registry.reg");
    const char* sub = "Software\\Halden Arts\\Game\\1.0";
    uint32_t value = 99;
    EXPECT_TRUE(ReadRegistryDword(WIN_HKEY_LOCAL_MACHINE, sub, "Installed", &value));
    EXPECT_EQ(value, 2u);
    EXPECT_TRUE(ReadRegistryDword(WIN_HKEY_LOCAL_MACHINE, sub, "Short", &value));
    // The one stored byte is the lowest, and the absent bytes count as zero.
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(ReadRegistryDword(WIN_HKEY_LOCAL_MACHINE, sub, "Missing", &value));
    CltString text = "old";
    EXPECT_TRUE(ReadRegistryString(WIN_HKEY_LOCAL_MACHINE, sub, "CDPath", &text));
    EXPECT_STREQ(text.c_str(), "E:\\cd");
    // A text that does not fit is refused as a whole, not cut.
    EXPECT_FALSE(ReadRegistryString(WIN_HKEY_LOCAL_MACHINE, sub, "Long", &text));  // 1025 bytes with its terminator
    EXPECT_FALSE(ReadRegistryString(WIN_HKEY_LOCAL_MACHINE, "Software\\None", "CDPath", &text));
}

TEST(CltFolderTest, DirectoryExistsOnlyLooks) {
    TempDir dir;
    dir.WriteFile("Setup/DirectX/file.txt", "x");
    // Entering a folder would also show that it exists, but would move the whole process; the
    // current folder is compared after each call to rule that out.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    // Drive C has the Setup folder as its root, so C:\DirectX means Setup/DirectX. D has no entry
    // and does not exist.
    IniWriter().Set("Drives", "C", "fixed,100," + dir.Path() + "/Setup").Write(dir.Path() + "/facts.ini");
    ScopedEnv env("WIN_MACHINE_FACTS", dir.Path() + "/facts.ini");
    struct Case {
        std::string path;
        bool exists;
    };
    // Mixed slashes and another letter case still find the folder, while a file of the right name
    // is not a folder.
    const Case cases[] = {{dir.Path() + "/Setup\\directx", true}, {dir.Path() + "/Setup/DirectX/file.txt", false},
                          {dir.Path() + "/none", false},          {"C:\\DirectX", true},
                          {"c:", true},                           {"D:\\DirectX", false},
                          {"", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryExists(c.path.c_str()), c.exists) << c.path;
        char now[4096];
        ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
        EXPECT_STREQ(now, before);
    }
}

}  // namespace
