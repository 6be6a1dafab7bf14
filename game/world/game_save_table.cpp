// The Game's save-descriptor tables: the members a saved game brings back
// (the camera matrix, the player, the game state, the AI and mission state,
// the timer blocks, the auto-aim factors, the weapon table, the physics step
// and the persistent words). The pause state and the text on screen are not
// saved: a game is saved and loaded from its menus, and the pause belongs to them.
#include <cstddef>

#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

constexpr SaveTableEntry kEnd = {SAVE_END, 0, 0, 0, nullptr, nullptr};

// A run of plain members, first to last inclusive.
#define SAVE_RANGE(cls, first, last, name)                                                          \
    {                                                                                               \
        SAVE_DATA, uint32_t(offsetof(cls, first)), 1,                                               \
            uint32_t(offsetof(cls, last) + sizeof(cls::last) - offsetof(cls, first)), nullptr, name \
    }

}  // namespace

const SaveTableEntry Game::CLASS(GameState)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GameState), 1, nullptr, "GameState"},
    SAVE_MEMBER(GameState, turretMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(GameState, pTurret, SAVE_POINTER, nullptr),
    SAVE_RANGE(GameState, slowMotionFactor, reserved1, "numbers"),
    kEnd,
};

// Timers that started at a moment of game time keep their span to now.
const SaveTableEntry Game::CLASS(AITimer)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AITimer), 1, nullptr, "AITimer"},
    SAVE_MEMBER(AITimer, start, SAVE_TIME, nullptr),
    SAVE_RANGE(AITimer, nextDelay, maxDelay, "delays"),
    kEnd,
};

const SaveTableEntry Game::CLASS(AITimers)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AITimers), 1, nullptr, "AITimers"},
    SAVE_RANGE(AITimers, frameCounter, guyFawkesDuration, "numbers"),
    {SAVE_STRUCT, uint32_t(offsetof(AITimers, voice)), sizeof(AITimer), 7, Game::CLASS(AITimer), "timers"},
    SAVE_RANGE(AITimers, groupKillLevel, starts, "groupKill"),
    SAVE_MEMBER(AITimers, guyFawkesTime, SAVE_TIME, nullptr),
    kEnd,
};

const SaveTableEntry Game::CLASS(AIGlobals)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AIGlobals), 1, nullptr, "AIGlobals"},
    {SAVE_DATA, 0, sizeof(AIGlobals), 1, nullptr, "all"},
    kEnd,
};

// The mission state without its pointers (the mission object sets them up
// when the level starts) and without the pause and the text on screen.
const SaveTableEntry Game::CLASS(MissionInfo)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MissionInfo), 1, nullptr, "MissionInfo"},
    SAVE_RANGE(MissionInfo, playerHasTickerbomb, tickerBombTextShowing, "flags"),
    SAVE_RANGE(MissionInfo, tickerBombExplodeTimer, compassObjectiveTag, "ticker"),
    SAVE_RANGE(MissionInfo, envType, shadowColour, "mission"),
    SAVE_RANGE(MissionInfo, playerDamageFlashFlags, score, "progress"),
    kEnd,
};

const SaveTableEntry Game::CLASSP(Game)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Game), 1, nullptr, "Game"},
    SAVE_MEMBER(Game, m_cameraMat, SAVE_DATA, nullptr),
    SAVE_MEMBER(Game, m_player, SAVE_POINTER, nullptr),
    {SAVE_STRUCT, uint32_t(offsetof(Game, m_state)), sizeof(GameState), 1, Game::CLASS(GameState), "m_state"},
    SAVE_MEMBER(Game, m_aiTargetTag, SAVE_DATA, nullptr),
    {SAVE_STRUCT, uint32_t(offsetof(Game, m_baseDefendTimers)), sizeof(AITimer), 1, Game::CLASS(AITimer),
     "m_baseDefendTimers"},
    SAVE_MEMBER(Game, m_teammateTimers, SAVE_DATA, nullptr),
    {SAVE_STRUCT, uint32_t(offsetof(Game, m_aiTimers)), sizeof(AITimers), 1, Game::CLASS(AITimers),
     "m_aiTimers"},
    {SAVE_STRUCT, uint32_t(offsetof(Game, m_aiGlobals)), sizeof(AIGlobals), 1, Game::CLASS(AIGlobals),
     "m_aiGlobals"},
    {SAVE_STRUCT, uint32_t(offsetof(Game, m_missionInfo)), sizeof(MissionInfo), 1, Game::CLASS(MissionInfo),
     "m_missionInfo"},
    SAVE_RANGE(Game, m_autoAimFactor, m_cameraZoomTime, "autoAim"),
    SAVE_MEMBER(Game, m_globalWeapons, SAVE_DATA, nullptr),
    SAVE_MEMBER(Game, m_subDelta, SAVE_DATA, nullptr),
    SAVE_MEMBER(Game, m_subSteps, SAVE_DATA, nullptr),
    SAVE_MEMBER(Game, m_persist, SAVE_DATA, nullptr),
    kEnd,
};

#pragma GCC diagnostic pop
