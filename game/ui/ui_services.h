// The game's services as the interface's files reach them, and the input
// codes the menus share.
#pragma once
#include <cstdint>

#include "game/world/game.h"

class ControlSystem;
class GFX_Device;
class KIV_MovieManager;

namespace ui_services {

// The left mouse button's key code, and how far an action must be pressed to count as a click.
constexpr int32_t kLeftMouseKey = 0x10004;
constexpr float kClickThreshold = 0.5f;
// The spawn flags of objects the interface makes at run time.
constexpr uint16_t kRunTimeSpawn = 1023;
// The screen pass's untextured blend.
constexpr uint32_t kFlatFlags = 0x103A0u;

inline ControlSystem* Control() {
    return g_game != nullptr ? g_game->m_control : nullptr;
}
inline KIV_MovieManager* Movies() {
    return g_game != nullptr ? g_game->GetMovieManager() : nullptr;
}
inline GFX_Device* Device() {
    return g_game != nullptr ? g_game->GetDevice() : nullptr;
}

}  // namespace ui_services
