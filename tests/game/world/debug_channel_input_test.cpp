#include <gtest/gtest.h>

#include <cstdint>

#include "game/world/debug_channel.h"

namespace {

// The keys an input script may name: the key bindings' codes as numbers, and
// their names without case, prefixes or underscores; anything else is no key.
struct ScriptKeyCase {
    const char* text;
    int32_t code;  // 0: refused
};

const ScriptKeyCase kScriptKeys[] = {
    // Codes, decimal or hexadecimal, as before names were known.
    {"17", 17},
    {"1", 1},  // Escape's code, not the digit key
    {"255", 255},
    {"0x10004", 0x10004},
    {"65547", 0x1000B},
    // Codes outside the keyboard's and the mouse buttons' ranges.
    {"0", 0},
    {"256", 0},
    {"300", 0},
    {"-1", 0},
    {"0x10003", 0},  // the mouse moving right, not a button
    {"0x1000C", 0},  // the wheel
    // Names, in any case.
    {"A", 30},
    {"a", 30},
    {"Q", 16},
    {"W", 17},
    {"Space", 57},
    {"SPACE", 57},
    {"Escape", 1},
    {"Return", 28},
    {"Tab", 15},
    {"Up", 200},
    {"Down", 208},
    {"Left", 203},
    {"Right", 205},
    {"F1", 59},
    {"f10", 68},
    {"F12", 88},
    {"LShift", 42},
    {"LControl", 29},
    {"Numpad7", 71},
    // The mouse buttons: 1 is the left one.
    {"Mouse1", 0x10004},
    {"mouse2", 0x10005},
    {"MOUSE_8", 0x1000B},
    // The digit keys by a prefixed name; the bindings' full names.
    {"VK_1", 2},
    {"vk_0", 11},
    {"KIV_INPUT_VK_SPACE", 57},
    {"KIV_INPUT_MOUSE_1", 0x10004},
    // No key's name.
    {"", 0},
    {"Banana", 0},
    {"Mouse9", 0},
    {"Mouse", 0},
    {"MouseUp", 0},  // a motion, not a button
    {"Unknown", 0},
    {"VK_", 0},
    {"KIV_INPUT_", 0},
    {"17abc", 0},
    {"F", 33},  // the letter
};

TEST(DebugChannelInputTest, ScriptKeysAreCodesOrTheKeyBindingsNames) {
    for (const ScriptKeyCase& c : kScriptKeys) EXPECT_EQ(DebugChannel_ScriptKey(c.text), c.code) << c.text;
    EXPECT_EQ(DebugChannel_ScriptKey(nullptr), 0);
}

// An "after" text meets the line that is the same text; one ending in '*'
// meets every line that starts with the text before it, and nothing else.
struct AnchorCase {
    const char* anchor;
    const char* line;
    bool met;
};

const AnchorCase kAnchors[] = {
    {"kill captain by trotter", "kill captain by trotter", true},
    {"kill captain by trotter", "kill captain by trotter 2", false},
    {"kill captain by trotter", "kill captain by", false},
    {"kill captain by trotter", "Kill captain by trotter", false},
    // A '*' anywhere but at the end is a character like any other.
    {"kill * by trotter", "kill captain by trotter", false},
    {"kill * by trotter", "kill * by trotter", true},
    // A trailing '*': the line starts with what comes before it.
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 31 auto - -1", true},
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 31 auto grunt 7", true},
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 31 ", true},
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 31", false},
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 310 auto - -1", false},
    {"target crosshair peasant_man 31 *", "target crosshair peasant_man 30 auto - -1", false},
    {"*", "", true},
    {"*", "any line", true},
    {"", "", true},
    {"", "a line", false},
};

TEST(DebugChannelInputTest, AnAnchorIsMetByItsLineOrByALineThatStartsWithItsTextBeforeAStar) {
    for (const AnchorCase& c : kAnchors)
        EXPECT_EQ(DebugChannel_AnchorMatches(c.anchor, c.line), c.met) << c.anchor << " / " << c.line;
    EXPECT_FALSE(DebugChannel_AnchorMatches(nullptr, "a line"));
    EXPECT_FALSE(DebugChannel_AnchorMatches("a line", nullptr));
}

}  // namespace
