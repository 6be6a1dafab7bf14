// Cheats: twelve flag bits, each with a text key (also the key of its display
// name) and an eight-letter code typed on the "Cheats" page.
//
// Two sets sit side by side: the known set (the option m_cheatsKnown, kept
// with the options across runs; codes and collected tokens add to it) and
// the active set (Game::m_cheatsActive, for the whole run, never saved). A
// code typed on the page makes its cheat known and toggles it in the active
// set; Game::ApplyCheats turns the active set into the game's switches.
//
// The page holds one CheatEntryBox ("ui_cheatbox", command 65) that reads the
// letters and twelve CheatToggleButton descriptions ("ui_cheatdesc", command
// 64, lines 0 to 11) that show the known or active cheats in three columns;
// clicking one enters its code.
#pragma once
#include <cstdint>

#include "game/ui/ui_text_widget.h"

enum : uint32_t {
    CHEAT_GODMODE = 0x1,
    CHEAT_BIGHEAD = 0x2,
    CHEAT_BIGHANDS = 0x4,
    CHEAT_BIGBOOTS = 0x8,
    CHEAT_INFAMMO = 0x10,
    CHEAT_INVINCIBLE = 0x20,
    CHEAT_SHOWALL = 0x80,
    CHEAT_FULLAMMO = 0x100,
    CHEAT_FULLHEALTH = 0x200,
    CHEAT_UNLOCKLEVELS = 0x800,
    CHEAT_UNLOCKMOVIES = 0x1000,
    CHEAT_FLIPSCREEN = 0x4000,
};

constexpr int CHEAT_COUNT = 12;
constexpr int CHEAT_CODE_LETTERS = 8;

struct CheatRow {
    const char* key;        // text key of the display name
    const char16_t* code;   // eight letters
    uint32_t flag;
};

// The row (0..11) or null.
const CheatRow* GetCheatRow(int row);
// The row whose code equals the text without regard to case, or null.
const CheatRow* MatchCheatCode(const char16_t* text);
// The flag of the row whose key equals the key without regard to case; 0 when none.
uint32_t FindCheatFlag(const char* key);
bool IsCheatKnown(const char* key);
// A key not in the table does nothing. A cheat not yet known becomes known
// and the options are applied and marked for saving; with activate its flag
// joins the active set and the persistent state is refreshed.
void UnlockCheat(const char* key, bool activate);
// Fills the ammunition of every weapon the player carries (main and special slots).
void RefillPlayerAmmo();
// The cheat box's first set-up: a widget of the cheat-box kind is cleared.
void ResetCheatEntryBox(UIWidget* widget);

// The type-flag bits of the two widgets.
constexpr uint32_t UI_TYPE_CHEATBOX = 0x80;
constexpr uint32_t UI_TYPE_CHEATDESC = 0x100;

class CheatEntryBox : public UITextWidget {
  public:
    static constexpr int kBufferChars = 26;
    static constexpr float kCheckDelay = 0.5f;
    static constexpr float kStatusTime = 1.0f;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void UpdateLayout() override;
    // Every frame while the page is open: mouse clicks on descriptions, the
    // pending check or status message, typed letters, and leaving the page.
    bool Navigate(UIWidgetPage* page, uint32_t input) override;
    uint32_t GetTypeFlags() override { return UI_TYPE_TEXT | UI_TYPE_CHEATBOX; }

    // No text, no pending check, no letters.
    void Clear();

    int GetLetterCount() const { return m_count; }
    const char16_t* GetLetters() const { return m_letters; }
    float GetCheckTimer() const { return m_timer; }

  private:
    // One key event of this frame; true when a key was used.
    bool ReadKeys();
    // Compares the letters with the codes and shows the outcome.
    void CheckCode(UIWidgetPage* page);

    int32_t m_count = 0;
    char16_t m_letters[kBufferChars + 1] = {};
    float m_timer = 0.0f;
};

class CheatToggleButton : public UITextWidget {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Render() override;
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return UI_TYPE_TEXT | UI_TYPE_CHEATDESC; }

    // The page's set-up of every opening and after each check: Place, then Bind.
    void SetUp();
    // On the page's reference point, in three columns and four rows by the line.
    void Place();
    // Takes the row of its line; shown when known, active or all are shown; grey unless active.
    void Bind();

    const CheatRow* GetRow() const { return m_row; }

  private:
    const CheatRow* m_row = nullptr;
    float m_home[2] = {};  // the anchor before any placing
};
