// The text database: the level's text chunk, its look-ups and their visible
// failures, the checks that refuse a damaged chunk, and the formatter that
// texts used as formats go through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ui/text_database.h"
#include "tests/support/hash_table_writer.h"
#include "tests/support/text_writer.h"

namespace {

std::u16string Text(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string(u"(null)");
}

const std::vector<TextChunkEntry> kTexts = {
    {"ui_title", u"Halden \u00c4rts"},
    {"ui_yesno_quitgame", u"Quit the game?"},
    {"lev_1_m1", u"The Creek"},
    {"ui_change_weapon", u"Weapon: %s"},
    {std::string(32, 'k'), u"thirty-two"},
};

TEST(TextDatabaseTest, KeysFindTheirTextsWhateverTheirCase) {
    TextDatabase texts;
    const std::vector<uint8_t> chunk = WriteTextChunk(kTexts);
    ASSERT_TRUE(texts.LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    EXPECT_EQ(texts.GetStringCount(), 5u);
    EXPECT_EQ(texts.GetKeyCount(), 5u);
    EXPECT_EQ(Text(texts.Lookup("ui_title", true)), u"Halden \u00c4rts");
    EXPECT_EQ(Text(texts.Lookup("UI_YesNo_QuitGame", false)), u"Quit the game?");
    EXPECT_EQ(Text(texts.Lookup("LEV_1_M1", true)), u"The Creek");
    // A key of the full 32 bytes has no terminator and still matches; a longer name does not.
    EXPECT_EQ(Text(texts.Lookup(std::string(32, 'k').c_str(), true)), u"thirty-two");
    EXPECT_EQ(texts.Lookup(std::string(33, 'k').c_str(), true), nullptr);
    texts.Unload();
    EXPECT_FALSE(texts.IsLoaded());
    EXPECT_EQ(texts.Lookup("ui_title", true), nullptr);
}

TEST(TextDatabaseTest, FailuresAreVisibleAndShareOneBuffer) {
    TextDatabase texts;
    EXPECT_EQ(Text(texts.Lookup("ui_title", false)), u"Text lookup failure: no text loaded");
    EXPECT_EQ(texts.Lookup("ui_title", true), nullptr);
    const std::vector<uint8_t> chunk = WriteTextChunk(kTexts);
    ASSERT_TRUE(texts.LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    EXPECT_EQ(Text(texts.Lookup(nullptr, false)), u"Text lookup failure: null lookup");
    EXPECT_EQ(Text(texts.Lookup("", false)), u"Text lookup failure: null lookup");
    // A caller that kept the first failure sees the second: the buffer is shared.
    const char16_t* first = texts.Lookup("ui_missing_one", false);
    EXPECT_EQ(Text(first), u"Text lookup failure: ui_missing_one");
    const char16_t* second = texts.Lookup("ui_missing_two", false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Text(first), u"Text lookup failure: ui_missing_two");
    EXPECT_EQ(texts.Lookup("ui_missing_three", true), nullptr);
    // A long key is cut to the buffer's 80 characters.
    const std::u16string cut = Text(texts.Lookup(std::string(200, 'z').c_str(), false));
    EXPECT_EQ(cut.size(), size_t(TextDatabase::kFallbackChars - 1));
    EXPECT_EQ(cut.substr(0, 21), u"Text lookup failure: ");
}

// Each damage refuses the chunk: the database keeps no texts and every look-up fails.
TEST(TextDatabaseTest, DamagedChunksAreRefusedWhole) {
    TextChunkLayout layout;
    const std::vector<uint8_t> good = WriteTextChunk(kTexts, 3, 7, &layout);
    const uint32_t firstEntry = 4 + 12 + 3 * 4;  // the chunk's size word, the table header, three heads
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    auto edited = [&](const char* what, uint32_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        HashTableWriterPut32(bytes, offset, value);
        cases.push_back({what, bytes});
    };
    cases.push_back({"empty", {}});
    cases.push_back({"three bytes", {1, 2, 3}});
    edited("a table larger than the chunk", 0, uint32_t(good.size()));
    edited("a table that leaves no room for the count", 0, uint32_t(good.size() - 8));
    edited("a bucket head past the entries", 4 + 12, 1000);
    edited("entries too small for an index", 4 + 8, 32);
    edited("a key naming a string past the count", firstEntry + 4 + 32, 5);
    edited("more strings than offsets fit", layout.countOffset, 0x40000000u);
    edited("a string past the end", layout.offsetsStart + 4, uint32_t(good.size()));
    edited("a string off its 16-bit boundary", layout.offsetsStart, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextDatabase texts;
        EXPECT_FALSE(texts.LoadFromMemory(c.bytes.data(), uint32_t(c.bytes.size())));
        EXPECT_FALSE(texts.IsLoaded());
        EXPECT_EQ(Text(texts.Lookup("ui_title", false)), u"Text lookup failure: no text loaded");
    }
}

// The last string without a terminator ends at the chunk's end; an empty table still loads.
TEST(TextDatabaseTest, AnUnterminatedLastStringEndsAtTheChunksEnd) {
    std::vector<uint8_t> chunk = WriteTextChunk({{"ui_a", u"abc"}, {"ui_b", u"tail"}});
    chunk.resize(chunk.size() - 2);  // the last terminator goes
    TextDatabase texts;
    ASSERT_TRUE(texts.LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    EXPECT_EQ(Text(texts.Lookup("ui_b", true)), u"tail");
    EXPECT_EQ(Text(texts.Lookup("ui_a", true)), u"abc");

    const std::vector<uint8_t> none = WriteTextChunk({});
    ASSERT_TRUE(texts.LoadFromMemory(none.data(), uint32_t(none.size())));
    EXPECT_TRUE(texts.IsLoaded());
    EXPECT_EQ(Text(texts.Lookup("ui_a", false)), u"Text lookup failure: ui_a");
}

// Texts used as formats are checked against the caller's arguments.
TEST(TextDatabaseTest, FormatTextSubstitutesOnlyWhatTheTextAsksFor) {
    TextDatabase texts;
    const std::vector<uint8_t> chunk =
        WriteTextChunk({{"ui_change_weapon", u"Weapon: %s"}, {"ui_bad", u"%s and %n"}, {"ui_count", u"%d left"}});
    ASSERT_TRUE(texts.LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    char16_t out[64];
    const KIV_FormatArg rifle[] = {KIV_FormatArg::Wide(u"Rifle")};
    EXPECT_TRUE(texts.FormatText("ui_change_weapon", out, 64, rifle, 1));
    EXPECT_EQ(Text(out), u"Weapon: Rifle");
    EXPECT_FALSE(texts.FormatText("ui_bad", out, 64, rifle, 1));
    EXPECT_EQ(Text(out), u"%s and %n");
    EXPECT_FALSE(texts.FormatText("ui_count", out, 64, rifle, 1));  // a text where a number belongs
    EXPECT_EQ(Text(out), u"%d left");
    texts.FormatText("ui_nothing", out, 64, rifle, 1);
    EXPECT_EQ(Text(out), u"Text lookup failure: ui_nothing");
}

}  // namespace
