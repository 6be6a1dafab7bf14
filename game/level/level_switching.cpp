// Level switching: every change of level goes through the Game. A level is
// queued by name and loaded at the start of the next frame, or loaded at
// once; the same entry point restores saved games ('-') and carries console
// commands ('!').
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/streams/kiv_stream.h"
#include "game/level/level_manager.h"
#include "game/physics/physics_world.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/save/save_archive.h"
#include "game/save/save_debug.h"
#include "game/ui/menu_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"
#include "platform/win/win_time.h"

namespace {

constexpr char16_t kFrontEndWide[] = u"lev_shell";
// The introduction of the first front-end load of a run.
const char kIntroMovies[] = "HaldenAnim,zd_logo,pre_1_1_opening";

}  // namespace

// Standard error and the debug channel, because the log is silent.
void ReportLevelNotLoaded(const char* name, const char* reason) {
    char shown[GAME_NAME_CHARS + 1];
    size_t n = 0;
    for (; name[n] != 0 && n < GAME_NAME_CHARS; ++n) shown[n] = uint8_t(name[n]) < 0x20 ? '?' : name[n];
    shown[n] = 0;
    std::fprintf(stderr, "Game: the level \"%s\" cannot be loaded (%s); loading \"%s\" instead\n", shown,
                 reason, LEVEL_FRONT_END);
    char line[GAME_NAME_CHARS + 128];
    std::snprintf(line, sizeof(line), "level_not_loaded %s: %s", shown, reason);
    DebugChannel_Note(line);
}

void Game::RequestLevel(const char* name) {
    if (name == nullptr) name = LEVEL_FRONT_END;
    KIV_StrToWide(GAME_NAME_CHARS + 1, m_pendingLevelName, name);
    m_pendingLevel = 1;
}

void Game::RequestLevelWide(const char16_t* name) {
    WideCopyBounded(name != nullptr ? name : kFrontEndWide, m_pendingLevelName, GAME_NAME_CHARS + 1);
    m_pendingLevel = 1;
}

bool Game::LoadLevelNarrow(const char* name, int layer, bool restoring) {
    char16_t wide[GAME_NAME_CHARS + 1];
    KIV_StrToWide(GAME_NAME_CHARS + 1, wide, name);
    return LoadLevel(wide, layer, restoring);
}

bool Game::LoadLevel(const char16_t* name, int layer, bool restoring) {
    // The first frame after this is not drawn and resumes the clock at its end.
    m_levelJustLoaded = 1;
    SetClockPaused(true);
    m_physicsClock = 0.0;  // the new level's world starts with the game's time

    char narrow[GAME_NAME_CHARS + 1];
    KIV_WideToStr(narrow, name, sizeof(narrow));

    // A saved game: the rest of the name is its slot.
    if (narrow[0] == '-') {
        const char* slot = narrow + 1;
        if (!IsSafeLevelName(slot)) {
            KIV_DebugPrint("Game: saved-game name refused: %s\n", slot);
            return false;
        }
        bool ok = m_saveArchive != nullptr && m_saveArchive->LoadGame(slot);
        SaveDebug_Loaded(slot, ok);
        if (ok && m_menus != nullptr) m_menus->OpenMenu("PauseMenu", nullptr);
        return ok;
    }
    // A console command: "!command", optionally blanks and an argument.
    if (narrow[0] == '!') {
        char command[LEVEL_FOLDER_FIELD];
        std::strncpy(command, narrow + 1, sizeof(command) - 1);
        command[sizeof(command) - 1] = 0;
        char* argument = nullptr;
        char* blank = std::strchr(command, ' ');
        if (blank != nullptr) {
            char* p = blank;
            while (*p == ' ') *p++ = 0;
            if (*p != 0) argument = p;
        }
        HandleCommand(command, argument);
        return true;
    }

    UnloadLevel();
    m_aiGlobals = AIGlobals{};
    m_missionInfo = MissionInfo{};
    m_state = GameState{};
    m_tokenFound = false;

    bool safe = narrow[0] != 0 && IsSafeLevelName(narrow);
    if (narrow[0] != 0 && !safe) KIV_DebugPrint("Game: level name refused: %s\n", narrow);
    // Archives without a byte hold no chunk: such a level would be an empty world.
    bool empty = false;
    const bool exists = safe && LevelExists(narrow, &empty);
    if (exists && !empty && m_levelManager != nullptr) {
        if (!m_levelManager->Load(narrow)) {
            // A quit signal stopped the load: the program ends instead.
            RequestQuit();
            return false;
        }
        if (IsFrontEndLevel(narrow)) m_levelManager->RequireFrontEndMenus();
        if (m_decals != nullptr) m_decals->Reset();
        m_levelManager->StartMission(layer, restoring);
        if (m_camera != nullptr) m_camera->SetDrawDistance(m_options.m_drawDistance);
        SetSlowMotion(1.0f, 0.0f);
        if (!restoring && (m_player == nullptr || IsFrontEndLevel(narrow))) {
            if (m_menus != nullptr) m_menus->OpenMenu("MainMenu", nullptr);
            if (!(m_gameFlags & GAME_FLAG_INTRO_SHOWN)) {
                if (m_menus != nullptr) {
                    m_menus->OpenMenu("PlayMovie", kIntroMovies);
                    m_menus->OpenMenu("LegalText", nullptr);
                }
                m_gameFlags |= GAME_FLAG_INTRO_SHOWN;
            }
            ResetGame(false, true);
        }
        RestorePersist();
        DebugChannel_Level(narrow);
        return true;
    }

    // No such level: the front end instead; without the front end the program ends.
    if (!IsFrontEndLevel(narrow)) {
        ReportLevelNotLoaded(narrow, narrow[0] == 0 ? "no name was given"
                                     : !safe        ? "the name would reach outside the data folder"
                                     : !exists      ? "its folder holds no archive"
                                     : empty        ? "its archives are empty"
                                                    : "no level manager");
        return LoadLevelNarrow(LEVEL_FRONT_END, 0, false);
    }
    // A start that can load nothing is a failure, and says why even though the log is silent.
    std::fprintf(stderr, "Game: the front end \"%s\" is %s; quitting\n", LEVEL_FRONT_END,
                 empty ? "empty (its archives hold no byte)" : "missing from the data folder");
    DebugChannel_Note("missing lev_shell");
    m_exitCode = 1;
    RequestQuit();
    return false;
}

void Game::LoadPendingLevel() {
    char narrow[GAME_NAME_CHARS + 1];
    KIV_WideToStr(narrow, m_pendingLevelName, sizeof(narrow));
    LoadLevel(m_pendingLevelName, 0, false);
    // A request that leaves the game without a level (nothing loaded before
    // it, nothing loaded by it) would leave an empty world that never ends.
    if (IsQuitRequested() || m_levelManager == nullptr || m_levelManager->HasLevel() ||
        m_levelManager->IsLoading() || IsFrontEndLevel(narrow))
        return;
    const char* reason = "it loads no level";
    char why[160];
    if (narrow[0] == '-' && !IsSafeLevelName(narrow + 1)) {
        reason = "the saved game's name would reach outside the data folder";
    } else if (narrow[0] == '-') {
        std::snprintf(why, sizeof(why), "no saved game could be restored: %s",
                      m_saveArchive != nullptr && m_saveArchive->GetError()[0] != 0
                          ? m_saveArchive->GetError()
                          : "the name is not a slot");
        reason = why;
    } else if (narrow[0] == '!') {
        reason = "a command loads no level";
    }
    ReportLevelNotLoaded(narrow, reason);
    LoadLevelNarrow(LEVEL_FRONT_END, 0, false);
}

void Game::UnloadLevel() {
    DeferCall(nullptr, nullptr);
    if (m_levelManager != nullptr && !m_levelManager->IsLoading() && m_levelManager->HasLevel()) {
        if (m_decals != nullptr) m_decals->DeleteAll();
        m_levelManager->Unload();
        m_player = nullptr;
        Win_Sleep(0);
        KIV_DeleteDeferredStreams(true);
        KIV_Memory::Global().Trim();
    }
    if (m_physics != nullptr) m_physics->Destroy();
}
