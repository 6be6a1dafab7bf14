// The save and load screens: the slot widget "ui_saveslot" and the pages
// that show six of them ("SaveGame", "LoadGame", "ChooseGame"), and the
// saving pages ("Saving", "QuickSave") that write the game.
//
// A slot widget shows what its slot holds: the save's thumbnail, level,
// difficulty, date and token count, or that the slot is empty or damaged.
// Selecting it saves here (a new game's slot), overwrites, deletes or loads.
//
// A save belongs to slot n (1..6) when the only number in its slot name is
// n ("Slot 1" is slot 1; "Slot 12" and "SCRATCH" belong to none), so that
// deleting or overwriting a slot never touches another slot's save.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/ui/menu_page.h"
#include "game/ui/ui_text_widget.h"

class MenuSystem;
class SaveSlotPage;

constexpr uint32_t UI_TYPE_SAVESLOT = 0x800;
constexpr int SAVE_SLOT_COUNT = 6;
constexpr int SAVE_SLOT_NAME_CHARS = 64;

// The slot a save's name belongs to: 1..6, or 0 when the name holds no
// number, more than one, or another number.
int SaveSlotOfName(const char16_t* name);

// Finds the save of slot 1..6 (-1: of any slot) in the saves folder and
// copies its slot name out. Without one the name is the default name of the
// slot (the text "ui_savegame_slot" formatted with the number; the number
// itself when that text would not name the slot or a file) and the answer
// false; any other number gives an empty name and false. The file system is
// marked busy during the search.
bool FindSaveSlotName(int slot, char16_t* name, size_t capacity);

// The date text of a save's time (FILETIME, UTC) in local time:
// month/day/year mod 100 hour:minute:second.
void FormatSaveDate(uint64_t fileTime, char16_t* out, size_t capacity);

class UISaveSlot : public UITextWidget {
  public:
    static constexpr float kHalfWidth = 96.0f, kHeight = 184.0f;  // virtual pixels
    static constexpr uint32_t kFrameColour = 0x800A2532u, kFrameLitColour = 0xE00A2532u;

    UISaveSlot();
    ~UISaveSlot() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Releases the thumbnail, then leaves play.
    void Remove() override;
    void Render() override;
    // The slot's place in the 3 x 2 grid around its page point, and its box.
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return uint32_t(UI_TYPE_TEXT) | UI_TYPE_SAVESLOT; }

    // Looks at the slot's save again (the page's set-up, and after a delete).
    void Refresh(bool saveMode);
    // The player selected the slot on its page.
    void Select(MenuSystem* menus, SaveSlotPage* page);

    int GetSlotNumber() const;
    const char16_t* GetSlotName() const { return m_slotName; }
    bool IsEmpty() const { return m_empty; }
    bool IsDamaged() const { return m_damaged; }
    bool IsSaveMode() const { return m_saveMode; }
    bool HasSpace() const { return m_space; }
    uint64_t GetSaveTime() const { return m_saveTime; }
    // The key of the action hint for the slot's state and mode (null: none).
    const char* GetStatusKey() const;
    const char16_t* GetLevelText() const { return m_levelText; }
    const char16_t* GetDifficultyText() const { return m_difficultyText; }
    const char16_t* GetDateText() const { return m_dateText; }
    const char16_t* GetTokenText() const { return m_tokenText; }
    GFX_Texture* GetThumbnail() { return (m_thumbnail.flags & GFX_TEX_CREATED) != 0 ? &m_thumbnail : nullptr; }

  private:
    void ReleaseThumbnail();
    void DrawTexts(bool blinkOn);

    char16_t m_slotName[SAVE_SLOT_NAME_CHARS] = {};
    bool m_empty = true;
    bool m_damaged = false;
    bool m_saveMode = false;
    bool m_space = false;
    uint64_t m_saveTime = 0;
    GFX_Texture m_thumbnail{};
    char16_t m_levelText[64] = {};
    char16_t m_difficultyText[64] = {};
    char16_t m_dateText[32] = {};
    char16_t m_tokenText[64] = {};
    uint32_t m_frame = 0;
};

// "SaveGame", "LoadGame" and "ChooseGame": six slot widgets on the page
// "pui_savegame". The argument names the page that follows a chosen slot
// (none: back). The file system is marked busy while the page is open.
class SaveSlotPage : public MenuPage {
  public:
    SaveSlotPage(const char* name, uint32_t flags);
    void Open(const void* argument, bool open) override;
    // The base set-up, and the page's title (save or load).
    bool GetWidgetValue(UIWidget* widget, bool firstTime) override;
    void OnCommand(MenuSystem* menus, UIWidget* widget) override;
    // "Continue without saving": the slot choice is reset and the page moves on.
    void ResetPage() override;
    bool IsSaveMode() const;
    // A slot was chosen (null: no slot, the choice is reset): its number
    // and name become the game's slot choice; then the page that follows.
    void SlotChosen(MenuSystem* menus, UISaveSlot* slot);
    // The slot the page's set-up picked for the focus (null: none).
    static UISaveSlot* GetFocusCandidate();
    static void OfferFocus(UISaveSlot* slot, bool saveMode);

  private:
    char m_next[kNameSize] = {};
    bool m_busy = false;
};

// "Saving" and "QuickSave": after half a second and one more frame the game
// is saved into the quick-save slot and the slot's progress written; a save
// that fails is told to the player and not counted. Once the page has been
// open 1 s (a page over the world) or 3 s it gives way to the pause menu.
class SavingPage : public MenuPage {
  public:
    static constexpr float kSaveAfter = 0.5f;

    SavingPage(const char* name, uint32_t flags);
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
    int GetState() const { return m_state; }
    bool Succeeded() const { return m_saved; }

  private:
    char16_t m_slot[SAVE_SLOT_NAME_CHARS] = {};
    int m_state = 0;
    bool m_saved = false;
    bool m_left = false;
};
