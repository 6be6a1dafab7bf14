#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/win/win_profile.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const kProfile =
    "\xEF\xBB\xBF; a comment\r\n"
    "[Syscheck]\r\n"
    "  RAM = 256  \r\n"
    "ram=999\r\n"
    "CPUSpeed=12abc\r\n"
    "Words=abc\r\n"
    "Negative=-5\r\n"
    "Huge=99999999999\r\n"
    "Empty=\r\n"
    "Quoted=\" MB\"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "NoEquals\r\n"
    "; Hidden=1\r\n"
    "[ Startup ]\n"
    "AppType=Demo\n"
    "[syscheck]\n"
    "Later=1\n";

struct TextCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST(WinProfileTest, TextsFollowTheWindowsRules) {
    TempDir dir;
    std::string file = dir.WriteFile("Setup.ini", kProfile);
    const TextCase cases[] = {
        {"Syscheck", "RAM", "256"},         // trimmed
        {"SYSCHECK", "ram", "256"},         // case-insensitive, first match
        {"Syscheck", "Quoted", " MB"},      // quotes kept the blank
        {"Syscheck", "Single", "x"},
        {"Syscheck", "Half", "\"open"},     // unmatched quote stays
        {"Syscheck", "Empty", ""},          // present but empty: not the default
        {"Syscheck", "Hidden", "dflt"},     // comment
        {"Syscheck", "NoEquals", "dflt"},
        {"Startup", "AppType", "Demo"},     // section name trimmed
        {"Syscheck", "Later", "dflt"},      // only the first section of a name is searched
        {"Missing", "RAM", "dflt"},
    };
    for (const TextCase& c : cases) {
        char out[64];
        uint32_t n = Win_GetPrivateProfileString(c.section, c.key, "dflt", out, sizeof(out), file.c_str());
        EXPECT_STREQ(out, c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(n, std::string(c.expected).size());
    }
}

struct IntCase {
    const char* key;
    int expected;
};

TEST(WinProfileTest, IntegersTakeTheLeadingDigits) {
    TempDir dir;
    std::string file = dir.WriteFile("Setup.ini", kProfile);
    const IntCase cases[] = {{"RAM", 256},      {"CPUSpeed", 12},     {"Words", 0},  {"Negative", -5},
                             {"Huge", INT_MAX}, {"Empty", 77},        {"Missing", 77}};
    for (const IntCase& c : cases)
        EXPECT_EQ(Win_GetPrivateProfileInt("Syscheck", c.key, 77, file.c_str()), c.expected) << c.key;
}

TEST(WinProfileTest, MissingFileAnswersDefaultsAndLongValuesAreCut) {
    TempDir dir;
    char out[4];
    EXPECT_EQ(Win_GetPrivateProfileString("A", "B", "default", out, sizeof(out), (dir.Path() + "/none.ini").c_str()),
              3u);
    EXPECT_STREQ(out, "def");
    EXPECT_EQ(Win_GetPrivateProfileInt("A", "B", 5, (dir.Path() + "/none.ini").c_str()), 5);
    EXPECT_EQ(Win_GetPrivateProfileString("A", "B", nullptr, out, sizeof(out), nullptr), 0u);
    EXPECT_STREQ(out, "");
}

TEST(WinProfileTest, FileNameMayUseBackslashesAndAnyCase) {
    TempDir dir;
    dir.WriteFile("Game/Setup.ini", "[Startup]\nAppType=WEB DEMO\n");
    std::string path = dir.Path() + "\\GAME\\setup.INI";
    char out[32];
    Win_GetPrivateProfileString("startup", "apptype", "", out, sizeof(out), path.c_str());
    EXPECT_STREQ(out, "WEB DEMO");
}

// Files written on Windows: a line that is not UTF-8 is Windows-1252, each
// line on its own, and texts come back as UTF-8 that is never cut inside a
// character.
TEST(WinProfileTest, LinesThatAreNotUtf8AreReadAsWindows1252) {
    TempDir dir;
    std::string file = dir.WriteFile("Setup.ini",
                                     "[Startup]\n"
                                     "Utf8=Pr\xC3\xBC" "fung \xE2\x82\xAC" "5\n"  // UTF-8 as it stands
                                     "Ansi=Pr\xFC" "fung \x80" "5 \x93q\x94\n"      // Windows-1252
                                     "Broken=\xC3(\n"                               // a lone lead byte
                                     "Overlong=\xC0\xAF\n"                         // not UTF-8 either
                                     "Unassigned=\x81\n");
    const TextCase cases[] = {
        {"Startup", "Utf8", "Pr\xC3\xBC" "fung \xE2\x82\xAC" "5"},
        {"Startup", "Ansi", "Pr\xC3\xBC" "fung \xE2\x82\xAC" "5 \xE2\x80\x9Cq\xE2\x80\x9D"},
        {"Startup", "Broken", "\xC3\x83("},
        {"Startup", "Overlong", "\xC3\x80\xC2\xAF"},
        {"Startup", "Unassigned", "\xC2\x81"},
    };
    for (const TextCase& c : cases) {
        char out[64];
        Win_GetPrivateProfileString(c.section, c.key, "", out, sizeof(out), file.c_str());
        EXPECT_STREQ(out, c.expected) << c.key;
    }
    // Cut to fit: never inside a character ("Pr\xC3" and "Prüfung \xE2" would be broken texts).
    char cut[16];
    EXPECT_EQ(Win_GetPrivateProfileString("Startup", "Utf8", "", cut, 4, file.c_str()), 2u);
    EXPECT_STREQ(cut, "Pr");
    EXPECT_EQ(Win_GetPrivateProfileString("Startup", "Ansi", "", cut, 11, file.c_str()), 9u);
    EXPECT_STREQ(cut, "Pr\xC3\xBC" "fung ");
}

}  // namespace
