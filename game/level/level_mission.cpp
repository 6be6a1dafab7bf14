// The mission: its start, its end state and the end-of-mission screens; the
// level-folder scan, the level fingerprint of saved games and HashName.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_debug.h"
#include "engine/filesys/fs_file.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/music_manager.h"
#include "game/objects/object_system.h"
#include "game/render/render_system.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// At most this many end-of-mission steps run in one frame; the next waits
// for the following frame, so screens that close at once cannot spin.
constexpr int kMaxStepsPerFrame = 8;

// Shows a mission text given by its text key (or, when the database has no
// such key, the text itself).
void ShowMissionTextByKey(Game* game, const char* key, uint32_t flags) {
    // Without a text database the key is treated like an unknown one: it is widened into the local
    // buffer and shown as it stands, so a mission may carry plain text in place of a key.
    const char16_t* text =
        game->m_textDatabase != nullptr ? game->m_textDatabase->Lookup(key, true) : nullptr;
    char16_t widened[GAME_TEXT_CHARS];
    if (text == nullptr) {
        KIV_StrToWide(GAME_TEXT_CHARS, widened, key);
        text = widened;
    }
    game->ShowMissionText(text, flags);
}

// Null and empty both count as unset, so a mission leaves out a text or movie either way.
bool IsSet(const char* text) {
    return text != nullptr && text[0] != 0;
}

void StopSoundsButMusic(Game* game) {
    if (game->GetAudio() != nullptr) game->GetAudio()->StopAll(false);
}

}  // namespace

// --- Mission start and end ---------------------------------------------------------------

void LevelManager::StartMission(int layer, bool fromSavedGame) {
    Game* game = g_game;
    m_layer = layer;
    m_endState = LEVEL_END_PLAYING;
    m_busy = 1;
    m_stepWaiting = false;
    if (game != nullptr) {
        // The layer is cleared before anything is spawned into it, so starting a mission again
        // does not double its objects. For a saved game nothing is spawned here, yet PostInitAll
        // and the OnMissionStart pass below still run.
        if (game->m_objects != nullptr) game->m_objects->RemoveLayer(layer);
        if (game->m_ui != nullptr) game->m_ui->SetupLevel();
        if (!fromSavedGame && game->m_objects != nullptr) game->m_objects->SpawnLayer(layer);
        if (game->m_objects != nullptr) game->m_objects->PostInitAll();
    }
    // Cleared before the OnMissionStart pass: objects asking IsBusy() get true while they are
    // spawned and post-initialised, and false once the mission starts.
    m_busy = 0;
    if (game != nullptr && game->m_objects != nullptr)
        game->m_objects->ForEachObject([](Object* object) { object->OnMissionStart(); });
    // A saved game's world is read after this: its first picture is made then.
    if (!fromSavedGame && game != nullptr && game->m_render != nullptr) game->m_render->PrepareFirstPicture();
}

// Until UpdateMissionEnd has acted, a later call replaces an earlier one: 2 followed by 4 ends as
// a failure. Once the state is 9 or more, 2..8 are refused, while 0, 1 and values from 9 up still
// pass, so the state can be reset.
void LevelManager::SetEndState(uint32_t state) {
    // Once the end-of-mission screens run, level objects (a mission timer
    // that fires every frame, say) cannot start them over.
    if (m_endState >= LEVEL_END_FAILURE_SHOWN && state >= LEVEL_END_SUCCESS &&
        state < LEVEL_END_FAILURE_SHOWN) {
        KIV_DebugPrint("LevelManager: end state %u ignored while the end screens run (%u)\n", state,
                       m_endState);
        return;
    }
    // Repeating the current state is not reported. The end-screen steps below assign m_endState
    // directly and so do not pass through here.
    if (state != m_endState) DebugChannel_EndStateSet();
    m_endState = state;
}

void LevelManager::UpdateMissionEnd() {
    Game* game = g_game;
    // Runs ahead of the level-name test below, so an active debug channel gets its frame even when
    // no level is loaded, and can ask the game to quit then too.
    if (game != nullptr && DebugChannel_IsActive()) {
        const char* top = game->m_menus != nullptr ? game->m_menus->GetTopPage() : nullptr;
        if (DebugChannel_Frame(m_levelName2, m_endState, top)) game->RequestQuit();
    }
    // The count is reset before the waiting step is queued again, so that step starts with this
    // frame's full allowance.
    m_stepsThisFrame = 0;
    if (game == nullptr || m_levelName2[0] == 0) return;
    if (m_stepWaiting) RunPendingStep();

    const MissionInfo& mi = game->m_missionInfo;
    switch (m_endState) {
        case LEVEL_END_SUCCESS:
            StopSoundsButMusic(game);
            if (game->m_music != nullptr) game->m_music->SetVictory(0);
            if (IsSet(mi.successText)) ShowMissionTextByKey(game, mi.successText, 1);
            // Leaving state 2 at once makes this case run a single time; on later frames the
            // switch takes its default branch and the deferred steps carry the sequence on.
            m_endState = LEVEL_END_SUCCESS_TEXT;
            game->DeferCall(&LevelManager::EndOfMissionStep, this);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: {
            const char* key = mi.failureText;
            // States 5, 6 and 7 have texts of their own at index 0, 1 and 2, so state 6 picks
            // failureTexts[1]. States 3, 4 and 8 keep the general failureText.
            if (m_endState >= 5 && m_endState <= 7) key = mi.failureTexts[m_endState - 5];
            StopSoundsButMusic(game);
            if (game->m_music != nullptr) game->m_music->SetDefeat();
            if (game->m_menus != nullptr) game->m_menus->OpenMenu("MissionFailed", key);
            // State 9 stops the menu from being opened again next frame and makes SetEndState
            // refuse further results.
            m_endState = LEVEL_END_FAILURE_SHOWN;
            break;
        }
        default:
            break;
    }
}

void LevelManager::RunPendingStep() {
    // Cleared before the call is queued, because the step may set it again when it runs out of
    // allowance.
    m_stepWaiting = false;
    if (g_game != nullptr) g_game->DeferCall(&LevelManager::EndOfMissionStep, this);
}

// Runs one step, chosen by m_endState, and queues itself again when another is to follow. It is
// static and takes the manager as a void pointer because DeferCall is given a plain function and
// its argument.
void LevelManager::EndOfMissionStep(void* levelManager) {
    auto* self = static_cast<LevelManager*>(levelManager);
    Game* game = g_game;
    if (self == nullptr || game == nullptr) return;
    // Steps 1 to 8 of a frame run; the ninth only raises m_stepWaiting. The state is left
    // untouched, so the next frame resumes at the same step.
    if (++self->m_stepsThisFrame > kMaxStepsPerFrame) {
        self->m_stepWaiting = true;
        return;
    }
    MenuSystem* menus = game->m_menus;
    const MissionInfo& mi = game->m_missionInfo;
    switch (self->m_endState) {
        case LEVEL_END_SUCCESS_TEXT:
            if (menus != nullptr) menus->OpenMenu("Stats", nullptr);
            self->m_endState = LEVEL_END_STATS;
            game->DeferCall(&LevelManager::EndOfMissionStep, self);
            return;
        case LEVEL_END_STATS:
            // Set before the movie is looked at: with a movie, the next call enters at
            // LEVEL_END_MOVIE; without one, control falls through and moves on to the next level
            // in this same call.
            self->m_endState = LEVEL_END_MOVIE;
            if (IsSet(mi.successMovie)) {
                if (game->m_music != nullptr) game->m_music->Reset();
                StopSoundsButMusic(game);
                if (menus != nullptr) menus->OpenMenu("PlayMovie", mi.successMovie);
                game->DeferCall(&LevelManager::EndOfMissionStep, self);
                return;
            }
            [[fallthrough]];
        case LEVEL_END_MOVIE:
        case LEVEL_END_NEXT:
            // Ignores case. Every level but the last ends its sequence here: nothing more is
            // deferred and the state stays as it is.
            if (strcasecmp(self->m_levelName2, LEVEL_LAST) != 0) {
                game->BackupPersist();
                const char* next = (game->m_gameFlags & GAME_FLAG_REPLAY) ? nullptr : mi.nextLevel;
                // Null and empty names skip the check and are handed on unchanged.
                if (next != nullptr && next[0] != 0 && !IsSafeLevelName(next)) {
                    // A level is a folder of the data folder; this name would leave it.
                    KIV_DebugPrint("LevelManager: next level refused: %.259s\n", next);
                    next = nullptr;
                }
                if (menus != nullptr) {
                    menus->SetPendingLevel(next);
                    menus->OpenMenu("Loading", nullptr);
                }
            } else {
                if (menus != nullptr) menus->OpenMenu("Credits", nullptr);
                self->m_endState = LEVEL_END_CREDITS;
                game->DeferCall(&LevelManager::EndOfMissionStep, self);
            }
            return;
        case LEVEL_END_CREDITS:
            if (menus != nullptr) {
                menus->SetPendingLevel(nullptr);
                menus->OpenMenu("Loading", nullptr);
            }
            return;
        default:
            return;
    }
}

// --- Level folders and fingerprints ------------------------------------------------------

int EnumerateLevelFolders(const char* pattern, LevelFolderCallback callback, void* user,
                          bool onlyWithArchives) {
    if (pattern == nullptr) pattern = "lev_*.*";
    FS_Find find;
    const char* name = nullptr;
    if (!FS_FindFirstInBases(&find, &name, pattern)) return 0;
    int count = 0;
    do {
        // In a do-while loop, continue jumps to the FS_FindNext condition, so a skipped entry
        // still advances the search.
        if ((find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (onlyWithArchives) {
            char archives[FS_MAX_PATH];
            // No separator is put between the two parts, so m_folder has to end with one. A path
            // that would be cut is skipped rather than searched in shortened form.
            int n = std::snprintf(archives, sizeof(archives), "%s%s\\*.big", find.m_folder, name);
            if (n < 0 || n >= int(sizeof(archives))) continue;
            FS_Find inner;
            bool any = FS_FindFirst(&inner, archives, nullptr);
            if (any) FS_FindClose(&inner);
            if (!any) continue;
        }
        // Counted with or without a callback, so a null callback simply counts the folders.
        ++count;
        if (callback != nullptr) callback(user, name);
    } while (FS_FindNext(&find, &name));
    FS_FindClose(&find);
    return count;
}

// Built from the names and sizes of the level's archives; their contents are not opened. The
// result is 0 when the name is refused, the path does not fit or no archive is found.
uint32_t ComputeLevelFingerprint(const char* levelName) {
    char folder[LEVEL_FOLDER_FIELD];
    if (!ResolveLevelPaths(folder, nullptr, nullptr, levelName, nullptr)) return 0;
    char pattern[FS_MAX_PATH];
    int n = std::snprintf(pattern, sizeof(pattern), "%s\\*.big", folder);
    if (n < 0 || n >= int(sizeof(pattern))) return 0;
    FS_Find find;
    const char* name = nullptr;
    if (!FS_FindFirst(&find, pattern, &name)) return 0;
    uint32_t v = 0;
    do {
        if ((find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        uint32_t s = HashName(name) & 31u;
        uint32_t x = uint32_t(find.m_data.m_fileSize);
        // XOR makes the result independent of the order in which the search lists the files. With
        // s = 4 and x = 0x80000001 the parts are 0x8 and 0x10, giving 0x18. The mask keeps the
        // right shift below 32, since shifting a 32-bit value by 32 is undefined.
        v ^= (x >> ((32u - s) & 31u)) ^ (x << s);
    } while (FS_FindNext(&find, &name));
    FS_FindClose(&find);
    return v;
}

// A null expectation passes without touching the disk.
bool CheckLevelFingerprint(const uint32_t* expected, const char* levelName) {
    return expected == nullptr || ComputeLevelFingerprint(levelName) == *expected;
}

bool CheckLevelFingerprintWide(const char16_t* levelName, const uint32_t* expected) {
    char narrow[GAME_NAME_CHARS + 1];
    KIV_WideToStr(narrow, levelName, sizeof(narrow));
    return CheckLevelFingerprint(expected, narrow);
}

// Letter case (ASCII only) and slash direction do not matter. For "ab" or "AB": 'a' gives 0x61,
// which is rotated by 7 to 0x3080, and adding 'b' gives 0x30E2. Null and empty text both give 0.
// Saved fingerprints depend on this function, so changing it changes them.
uint32_t HashName(const char* text) {
    uint32_t h = 0;
    uint32_t s = 0;
    if (text == nullptr) return 0;
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c == '/') c = '\\';
        // The zero case is split off because h >> 32 would be undefined; s is 0 at the first
        // character and again after every 32.
        uint32_t rotated = s == 0 ? h : (h << s) | (h >> (32u - s));
        // The explicit signed char gives bytes from 0x80 up the same negative value whether or not
        // plain char is signed: 0xE9 adds -23, modulo 2^32.
        h = rotated + uint32_t(int32_t(static_cast<signed char>(c)));
        s = (s + 7u) & 31u;
    }
    return h;
}
