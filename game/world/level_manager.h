// LevelManager: level loading and the mission's flow.
//
// So far it holds the level name, the loaded and busy bytes and the
// mission's end state with the end-of-mission step that the frame runs;
// reading a level's archives and the end-of-mission screens come with level
// loading and mission flow.
#pragma once
#include <cstdint>

// End states: 0 none, 1 playing, 2 success, 3..8 failure kinds, 9..14 end screens.
enum : uint32_t { LEVEL_END_NONE = 0, LEVEL_END_PLAYING = 1, LEVEL_END_SUCCESS = 2 };

class LevelManager {
  public:
    LevelManager();
    ~LevelManager();

    // Per frame (the game's update): runs the end-of-mission screens.
    void UpdateMissionEnd();
    // Forgets the level: clears the name and the loaded byte.
    void Unload();
    // Stores the name of the level that is now loaded (at most 259 characters).
    void SetLevelName(const char* name);

    void SetEndState(uint32_t state) { m_endState = state; }
    uint32_t GetEndState() const { return m_endState; }
    bool IsMissionOver() const { return m_endState > LEVEL_END_PLAYING; }
    // The level name (true) or its second copy (false); empty when no level is loaded.
    const char* GetLevelName(bool first) const { return first ? m_levelName : m_levelName2; }
    bool IsLevelLoaded() const { return m_levelLoaded != 0; }
    bool IsLoading() const { return m_loading != 0; }
    bool IsBusy() const { return m_busy != 0; }

  private:
    char m_levelName[260] = {};
    char m_levelName2[256] = {};
    uint8_t m_levelLoaded = 0;
    uint8_t m_loading = 0;
    uint8_t m_busy = 0;
    uint32_t m_endState = LEVEL_END_NONE;
};
