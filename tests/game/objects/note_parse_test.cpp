/*
 * Checks how a note's text is cut into tokens and how note commands read their arguments.
 * ParseNote ends each token inside the text itself and remembers the result through the caller's
 * slot, so the text must outlive the parsed note.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/maplib/map_arena.h"
#include "game/objects/note_tracks.h"

namespace {

// A note's text as an animation image holds it: in the arena, terminated.
char* ArenaText(const char* text) {
    auto* copy = static_cast<char*>(MAP_Arena::Alloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

class NoteParseTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Parsed notes go first, because their tokens point into the texts freed on the next line.
        FreeParsedNotes();
        for (char* text : m_texts) MAP_Arena::Free(text);
    }
    char* Text(const char* text) {
        m_texts.push_back(ArenaText(text));
        return m_texts.back();
    }
    std::vector<char*> m_texts;
};

TEST_F(NoteParseTest, TokensAreSplitAtWhiteSpaceAndTerminatedInPlace) {
    char* text = Text("  fx_locked\tfx_dust \n bone01  ");
    uint32_t slot = 0;
    ParsedNote* note = ParseNote(&slot, text, "Bip01");
    ASSERT_NE(note, nullptr);
    EXPECT_NE(slot, 0u);
    EXPECT_STREQ(note->nodeName, "Bip01");
    ASSERT_EQ(note->tokenCount, 3);
    EXPECT_STREQ(note->tokens[0], "fx_locked");
    EXPECT_STREQ(note->tokens[1], "fx_dust");
    EXPECT_STREQ(note->tokens[2], "bone01");
    // The tokens are the animation's own text.
    EXPECT_EQ(note->tokens[0], text + 2);
    EXPECT_EQ(CountParsedNotes(), 1u);
}

TEST_F(NoteParseTest, ANoteIsParsedOnce) {
    char* text = Text("trigger 5");
    uint32_t slot = 0;
    ParsedNote* first = ParseNote(&slot, text, nullptr);
    // The filled slot leads back to the first result. Parsing the text again would find it already
    // cut after "trigger" and count one token instead of 2.
    ParsedNote* again = ParseNote(&slot, text, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->tokenCount, 2);
    EXPECT_EQ(CountParsedNotes(), 1u);
    FreeParsedNotes();
    EXPECT_EQ(CountParsedNotes(), 0u);
}

TEST_F(NoteParseTest, AnEmptyNoteHasNoTokens) {
    uint32_t slot = 0;
    ParsedNote* note = ParseNote(&slot, Text(" \t "), nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->tokenCount, 0);
    uint32_t none = 0;
    // A null text gives no note and leaves the slot at 0, unlike a blank text, which gives a note
    // with no tokens.
    EXPECT_EQ(ParseNote(&none, nullptr, nullptr), nullptr);
    EXPECT_EQ(none, 0u);
}

TEST_F(NoteParseTest, ArgumentReadersStopAtTheLastToken) {
    uint32_t slot = 0;
    ParsedNote* note = ParseNote(&slot, Text("slow_time 0.25 3 -7 word"), nullptr);
    int32_t index = 1;
    EXPECT_FLOAT_EQ(GetNoteArgFloat(note, &index), 0.25f);
    EXPECT_FLOAT_EQ(GetNoteArgFloat(note, &index), 3.0f);
    EXPECT_EQ(GetNoteArgInt(note, &index), -7);
    EXPECT_EQ(GetNoteArgInt(note, &index), 0);  // "word" does not scan
    // A failed scan still uses up its token: starting at 1, four reads lead to 5. Reads past the
    // end return an empty value and go on counting, so three more lead to 8.
    EXPECT_EQ(index, 5);
    EXPECT_STREQ(GetNoteArgString(note, &index), "");
    EXPECT_EQ(GetNoteArgInt(note, &index), 0);
    EXPECT_EQ(GetNoteArgFloat(note, &index), 0.0f);
    EXPECT_EQ(index, 8);
}

}  // namespace
