/*
 * Runs the text helpers through tables of inputs, concentrating on what happens when the
 * destination is too small. The copying helpers write into a buffer larger than the capacity they
 * are told, prefilled with '#', so both the text and the first element past the capacity can be
 * checked. The formatting tests add a second concern: a format string is accepted only if its
 * conversions match the supplied arguments.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/containers/kiv_text.h"

namespace {

TEST(KivText, GetBaseName) {
    struct Case {
        const char* path;
        size_t capacity;
        const char* expected;
        bool fits;
    };
    const Case cases[] = {
        {"data\\textures\\rock.tga", 32, "rock", true},
        {"rock.tga", 32, "rock", true},
        {"rock", 32, "rock", true},
        {"a\\b.c.d", 32, "b.c", true},      // only the last '.' cuts
        {"dir.x\\file", 32, "file", true},  // a '.' in a folder name does not
        {"dir\\", 32, "", true},
        {".tga", 32, "", true},
        {"rock.tga", 5, "rock", true},      // exactly fits with its terminator
        {"boulder.tga", 5, "boul", false},  // cut and terminated
        {"x\\boulder", 1, "", false},
        {"", 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Larger than the biggest capacity in the table, so out[c.capacity] is a valid element to
        // inspect.
        char out[40];
        // With no zero in the buffer beforehand, the terminator found below must come from the
        // call.
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(KIV_GetBaseName(c.path, out, c.capacity), c.fits);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[c.capacity], '#') << "wrote past the capacity";
    }
    // At capacity 0 there is no room even for a terminator, so a single character is enough to
    // reveal a write.
    char untouched = '#';
    EXPECT_FALSE(KIV_GetBaseName("rock", &untouched, 0));
    EXPECT_EQ(untouched, '#');
}

TEST(KivText, StrToWide) {
    struct Case {
        const char* text;
        size_t capacity;
        std::u16string expected;
    };
    // Sign extension would turn the byte 0xE9 into 0xFFE9 instead of 0x00E9.
    const Case cases[] = {
        {"hello", 1, u""}, {"hello", 4, u"hel"},         {"hello", 6, u"hello"}, {"hello", 32, u"hello"},
        {"", 8, u""},      {"caf\xE9", 8, u"caf\u00E9"},  // bytes widen as unsigned values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char16_t out[40];
        std::fill(std::begin(out), std::end(out), u'#');
        // The result counts the characters written without the terminator, not the source length:
        // "hello" with capacity 4 gives "hel" and 3.
        EXPECT_EQ(KIV_StrToWide(c.capacity, out, c.text), c.expected.size());
        EXPECT_EQ(std::u16string(out), c.expected);
        EXPECT_EQ(out[c.capacity], u'#') << "wrote past the capacity";
    }
    char16_t none = u'#';
    EXPECT_EQ(KIV_StrToWide(0, &none, "x"), 0u);
    EXPECT_EQ(none, u'#');
}

TEST(KivText, WideToStr) {
    struct Case {
        std::u16string text;
        size_t capacity;
        std::string expected;
    };
    // U+0141 keeps only 0x41, which is 'A'. The expected literal is split because a hex escape
    // would take the following 'A' as another digit.
    const Case cases[] = {
        {u"level", 32, "level"},
        {u"level", 3, "le"},
        {u"level", 1, ""},
        {u"\u0141A\u00E9", 8,
         "\x41"
         "A\xE9"},  // only the low byte of each character stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char out[40];
        std::memset(out, '#', sizeof(out));
        // The destination comes first and the capacity last here, whereas KIV_StrToWide takes the
        // capacity first.
        KIV_WideToStr(out, c.text.c_str(), c.capacity);
        EXPECT_EQ(std::string(out), c.expected);
        EXPECT_EQ(out[c.capacity], '#') << "wrote past the capacity";
    }
}

TEST(KivText, StrFind) {
    struct Case {
        const char* text;
        const char* part;
        int at;  // -1: not found
    };
    // The search is case-sensitive, and an empty part is found at the start of any text, even an
    // empty one.
    const Case cases[] = {
        {"lev_shell", "shell", 4},  {"lev_shell", "lev", 0}, {"aab", "ab", 1}, {"abc", "", 0},
        {"lev_shell", "Shell", -1}, {"ab", "abc", -1},       {"", "a", -1},    {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.part);
        const char* found = KIV_StrFind(c.text, c.part);
        if (c.at < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, c.text + c.at);
    }
}

// Formats from data are checked against the arguments before anything is
// substituted; a refused format comes back as it stands.
TEST(KivText, FormatCheckedSubstitutesOnlyWhatTheArgumentsGive) {
    const KIV_FormatArg weapon[] = {KIV_FormatArg::Wide(u"Rifle")};
    const KIV_FormatArg counts[] = {KIV_FormatArg::Int(7), KIV_FormatArg::Int(-3)};
    // A null wide string is a valid argument and substitutes nothing, which gives the "[]" below.
    const KIV_FormatArg narrow[] = {KIV_FormatArg::Text("abc"), KIV_FormatArg::Wide(nullptr)};
    struct Case {
        const char16_t* format;
        const KIV_FormatArg* args;
        size_t count;
        bool accepted;
        const char16_t* expected;
    };
    // Acceptance covers the whole format: "%s and %s" with one argument comes back untouched,
    // without its first %s replaced. Unused arguments are no reason to refuse, as "No name" shows.
    const Case cases[] = {
        {u"Weapon: %s", weapon, 1, true, u"Weapon: Rifle"},
        {u"%s is 100%% ready", weapon, 1, true, u"Rifle is 100% ready"},
        {u"No name", weapon, 1, true, u"No name"},
        {u"%d (%i%%)", counts, 2, true, u"7 (-3%)"},
        {u"[%s][%s]", narrow, 2, true, u"[abc][]"},
        {u"%s and %s", weapon, 1, false, u"%s and %s"},   // a conversion beyond the arguments
        {u"%n%s", weapon, 1, false, u"%n%s"},             // a conversion nobody may ask for
        {u"%d", weapon, 1, false, u"%d"},                 // of the wrong kind
        {u"%10s", weapon, 1, false, u"%10s"},             // widths are refused too
        {u"50%", weapon, 1, false, u"50%"},               // a lone '%' at the end
        {u"%s", nullptr, 0, false, u"%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string(c.format).size());
        char16_t out[64];
        EXPECT_EQ(KIV_FormatChecked(out, 64, c.format, c.args, c.count), c.accepted);
        EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
    }
}

TEST(KivText, FormatCheckedStaysInsideItsBuffer) {
    const KIV_FormatArg name[] = {KIV_FormatArg::Wide(u"a very long weapon name indeed")};
    char16_t out[12];
    for (char16_t& c : out) c = u'#';
    // Seven characters and a terminator fill the 8 units. Unlike KIV_GetBaseName, cutting the text
    // does not make the result false.
    EXPECT_TRUE(KIV_FormatChecked(out, 8, u"Got %s!", name, 1));
    EXPECT_EQ(std::u16string(out), u"Got a v");
    EXPECT_EQ(out[8], u'#');
    EXPECT_FALSE(KIV_FormatChecked(out, 0, u"x", nullptr, 0));
    EXPECT_EQ(out[0], u'G');  // nothing written without room
    // A null format is refused, but since there is room the buffer is still terminated, leaving an
    // empty string.
    EXPECT_FALSE(KIV_FormatChecked(out, 8, nullptr, name, 1));
    EXPECT_EQ(out[0], u'\0');
}

}  // namespace
