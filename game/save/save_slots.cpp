// The slot the player chose and the state of quick saves and quick loads.
#include <string>

#include "game/save/progress.h"
#include "game/save/save_archive.h"
#include "game/save/save_game.h"
#include "game/save/savefile.h"
#include "game/ui/menu_system.h"
#include "game/world/game.h"

namespace {

// Has to match the spelling that IsScratchSlot compares, case included, or files of this slot
// would not get SAVEFILE's scratch flag.
const char16_t kScratchSlot[] = u"SCRATCH";

// The game's quick-save switch follows the save flags' quick save: a quick
// save needs a slot to go to.
void MirrorQuickSave(uint32_t saveFlags) {
    Game* game = g_game;
    if (game == nullptr) return;
    if ((saveFlags & SaveArchive::SAVE_FLAG_QUICK) != 0)
        game->m_gameFlags |= GAME_FLAG_QUICK_SAVE;
    else
        game->m_gameFlags &= uint8_t(~GAME_FLAG_QUICK_SAVE);
}

}  // namespace

// Drops the scratch files and the old choice. SAVE_FLAG_SCRATCH_QUICK survives the reset and
// decides what remains: quick saves into the scratch slot, or none until a slot is chosen. The
// zeroed m_saveLoadCount keeps QuickLoadAvailable false for now.
void SaveArchive::ResetSlotChoice() {
    DeleteSaveSlot(kScratchSlot);
    m_chosenSlot = 0;
    m_chosenSlotName.clear();
    m_quickSlotName.clear();
    m_saveFlags &= ~SAVE_FLAG_SLOT_CHOSEN;
    m_saveLoadCount = 0;
    if ((m_saveFlags & SAVE_FLAG_SCRATCH_QUICK) != 0) {
        m_saveFlags = (m_saveFlags | SAVE_FLAG_QUICK) & ~SAVE_FLAG_NO_QUICK_SLOT;
        m_quickSlotName = kScratchSlot;
    } else {
        m_saveFlags = (m_saveFlags & ~SAVE_FLAG_QUICK) | SAVE_FLAG_NO_QUICK_SLOT;
    }
    MirrorQuickSave(m_saveFlags);
    SetChosenProgressSlot(nullptr);
    ReadProgress(g_game, nullptr);
}

// A number outside 1 to 6 leaves just the reset state. With SAVE_FLAG_SCRATCH_QUICK the quick slot
// stays the scratch slot, and the choice only steers progress.
void SaveArchive::ChooseSlot(int number, const char16_t* name) {
    ResetSlotChoice();
    if (number < 1 || number > 6) return;
    m_chosenSlot = number;
    // A null or empty name falls back to the digit, so slot 3 is called "3"; one digit is enough
    // because of the range check above.
    m_chosenSlotName = name != nullptr && name[0] != 0 ? std::u16string(name) : std::u16string(1, char16_t(u'0' + number));
    if ((m_saveFlags & SAVE_FLAG_SCRATCH_QUICK) != 0) {
        m_saveFlags |= SAVE_FLAG_SLOT_CHOSEN;
    } else {
        m_saveLoadCount = 0;
        m_saveFlags |= SAVE_FLAG_SLOT_CHOSEN | SAVE_FLAG_QUICK;
        m_quickSlotName = m_chosenSlotName;
    }
    MirrorQuickSave(m_saveFlags);
    SetChosenProgressSlot(m_chosenSlotName.c_str());
    ReadProgress(g_game, nullptr);
}

bool SaveArchive::QuickLoadAvailable(char16_t* nameOut, size_t capacity, bool check) {
    if ((m_saveFlags & SAVE_FLAG_QUICK) == 0 || m_saveLoadCount == 0 || m_quickSlotName.empty()) return false;
    if (check && !CheckSave(m_quickSlotName.c_str())) return false;
    if (nameOut != nullptr && capacity > 0) {
        // Leaves room for the terminator: "SCRATCH" with capacity 4 is cut to "SCR".
        const size_t n = m_quickSlotName.size() < capacity - 1 ? m_quickSlotName.size() : capacity - 1;
        m_quickSlotName.copy(nameOut, n);
        nameOut[n] = 0;
    }
    return true;
}

void SaveArchive::QuickLoad() {
    Game* game = g_game;
    if (game == nullptr) return;
    if (QuickLoadAvailable(nullptr, 0, true)) {
        m_quickLoadLevel.clear();
        // The menu argument is a dash and the low byte of each character, so slot "3" gives "-3".
        m_quickLoadLevel.push_back('-');
        for (char16_t c : m_quickSlotName) m_quickLoadLevel.push_back(char(uint8_t(c)));
        if (game->m_menus != nullptr) game->m_menus->OpenMenu("Loading", m_quickLoadLevel.c_str());
        return;
    }
    ShowSaveNotice("ui_notify_badQuickload");
}
