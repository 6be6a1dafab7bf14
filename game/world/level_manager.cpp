/*
 * Keeps the current level's name in two buffers and a loaded byte that follows whether the stored
 * name is empty.
 */
#include "game/world/level_manager.h"

#include <cstring>

LevelManager::LevelManager() = default;

LevelManager::~LevelManager() = default;

void LevelManager::UpdateMissionEnd() {}

void LevelManager::Unload() {
    m_levelLoaded = 0;
    m_levelName[0] = 0;
    m_levelName2[0] = 0;
}

void LevelManager::SetLevelName(const char* name) {
    if (name == nullptr) name = "";
    std::strncpy(m_levelName, name, sizeof(m_levelName) - 1);
    m_levelName[sizeof(m_levelName) - 1] = 0;
    // The second buffer is four bytes smaller, so this copy keeps at most 255 characters.
    std::strncpy(m_levelName2, name, sizeof(m_levelName2) - 1);
    m_levelName2[sizeof(m_levelName2) - 1] = 0;
    m_levelLoaded = m_levelName[0] != 0 ? 1 : 0;
}
