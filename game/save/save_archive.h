// SaveArchive: writes and restores saved games.
//
// So far no saved game can be restored; the save-descriptor walking and the
// save and load flow come with the save archive.
#pragma once
#include <cstdint>

class SaveArchive {
  public:
    SaveArchive();
    ~SaveArchive();

    // Restores the saved game of the slot; false when there is none.
    bool LoadGame(const char* slotName);
    // Frees the string table of the last restore (level unload).
    void FreeStrings();
    // The restore state byte: bit 2 set and bit 1 clear while a saved game is being restored.
    const uint8_t* GetRestoreState() const { return &m_restoreState; }

  private:
    uint8_t m_restoreState = 0;
};
