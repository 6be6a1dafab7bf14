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
        char out[40];
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(KIV_GetBaseName(c.path, out, c.capacity), c.fits);
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(out[c.capacity], '#') << "wrote past the capacity";
    }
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
    const Case cases[] = {
        {"hello", 1, u""}, {"hello", 4, u"hel"},         {"hello", 6, u"hello"}, {"hello", 32, u"hello"},
        {"", 8, u""},      {"caf\xE9", 8, u"caf\u00E9"},  // bytes widen as unsigned values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        char16_t out[40];
        std::fill(std::begin(out), std::end(out), u'#');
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

}  // namespace
