// Level loading and unloading, the loader record and the chunk dispatcher.
#include "game/level/level_manager.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_shared.h"
#include "engine/filesys/big_archive.h"
#include "engine/filesys/fs_file.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/ai/pathing_grid.h"
#include "game/landscape/landscape_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/level/hull_cache.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/music_manager.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/effects/fx_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/effects/streamer_system.h"
#include "game/save/save_archive.h"
#include "game/ui/menu_system.h"
#include "game/ui/subtitles.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"
#include "platform/win/win_window.h"

namespace {

// --- Chunk owners ---------------------------------------------------------------------
//
// Each owner reads its chunk through BIG_ReadChunkData; a reader without an
// owner skips the payload, so the stream stays on the chunk boundaries.

void SkipPayload(BIG_Loader* loader, uint32_t size) {
    // An empty chunk needs no read. Otherwise the null destination drops the bytes and still moves
    // the stream past them.
    if (size > 0) BIG_ReadChunkData(loader, size, nullptr);
}

void ReadRumbleDefinitions(BIG_Loader* loader, uint32_t size, void* input) {
    LoadRumbles(loader, size, static_cast<KIV_Input*>(input));
}
// The audio system is the process-wide service, not a Game subsystem: its reader takes no owner.
void ReadAudioDefinitions(BIG_Loader* loader, uint32_t size, void*) {
    // The table hands this reader a null owner, so the service is fetched here. Without a game or
    // without audio the definitions are dropped and the load goes on.
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (audio != nullptr)
        audio->LoadDefinitionsChunk(loader, size);
    else
        SkipPayload(loader, size);
}
void ReadLandscape(BIG_Loader* loader, uint32_t size, void* landscape) {
    // The owner is null when the game has no landscape system; the payload must still be consumed.
    if (landscape != nullptr)
        static_cast<LandscapeSystem*>(landscape)->Load(loader, size);
    else
        SkipPayload(loader, size);
}

// The owner object each tag's reader gets.
void* UserInterfaceOwner(Game* game) {
    // The owner functions read the game's pointer at the moment a chunk arrives. The table itself
    // is static and could not hold pointers to subsystems that are created later.
    return game->m_ui;
}
void* ObjectsOwner(Game* game) {
    // Skins, animations, property tables, templates and instances all go to the object system, so
    // these five readers share one owner.
    return game->m_objects;
}
void* EffectsOwner(Game* game) {
    return game->m_fx;
}
void* InputOwner(Game* game) {
    return game->GetInput();
}
void* RenderOwner(Game* game) {
    return game->m_render;
}
void* TextOwner(Game* game) {
    return game->m_textDatabase;
}
void* NoOwner(Game*) {
    // The dispatcher calls the owner function without a null test, so a row whose reader wants no
    // owner still needs a function here.
    return nullptr;
}
void* LandscapeOwner(Game* game) {
    return game->m_landscape;
}

// Each row ties a tag to the text used in refusal messages, the reader, and the function that
// finds the reader's owner. The table is not const because SetLevelChunkReader replaces readers in
// it. A new chunk kind needs only a new row, since the searches run over the whole array.
LevelChunkOwner g_chunkOwners[] = {
    {UIManager::kChunkTag, "user-interface data", &UIManager::ReadUserInterfaceChunk, &UserInterfaceOwner},
    {0x00BADA55u, "object templates", &ReadTemplateChunk, &ObjectsOwner},
    {0x00BEADEDu, "property tables", &ReadPropertyChunk, &ObjectsOwner},
    {0x00C0FFEEu, "animations", &ReadAnimChunk, &ObjectsOwner},
    {FX_CHUNK_TAG, "compiled effect scripts", &FxSystem::ReadEffectChunk, &EffectsOwner},
    {0x00FFDBACu, "controller rumble definitions", &ReadRumbleDefinitions, &InputOwner},
    {0x0ADDBEEFu, "font", &RenderSystem::ReadFontChunk, &RenderOwner},
    {0x0B00B1E5u, "textures", &RenderSystem::ReadTextureChunk, &RenderOwner},
    {0x0BADF00Du, "skins", &ReadSkinChunk, &ObjectsOwner},
    {0xBABEBABEu, "placed instances", &ReadInstanceChunk, &ObjectsOwner},
    {TextDatabase::kChunkTag, "text database", &TextDatabase::ReadTextChunk, &TextOwner},
    {0xDEAFDEAFu, "audio definitions", &ReadAudioDefinitions, &NoOwner},
    {0xFADEBACCu, "landscape", &ReadLandscape, &LandscapeOwner},
};
constexpr int kChunkOwnerCount = int(sizeof(g_chunkOwners) / sizeof(g_chunkOwners[0]));

LevelManager* CurrentLevelManager() {
    // The loader's callbacks are plain functions without a context argument, so they find the
    // manager through the global game. The result is null when there is no game, and callers have
    // to test it.
    return g_game != nullptr ? g_game->m_levelManager : nullptr;
}

double Now() {
    return KIV_GetRealTime();
}

void Stamp(const char* format) {
    // The format must hold exactly one floating-point conversion, as the time is the only
    // argument. A time of 12.5 under "%2.2f" prints as 12.50.
    KIV_DebugPrint(format, Now());
}

bool EndsWithIgnoringCase(const char* text, const char* ending) {
    size_t n = std::strlen(text);
    size_t m = std::strlen(ending);
    // The length test comes first, so the pointer cannot fall before the start of the text. For
    // "grid.DAT" and ".dat" the lengths are 8 and 4, and the comparison starts at offset 4.
    return n >= m && strcasecmp(text + n - m, ending) == 0;
}

}  // namespace

// --- Chunk dispatch -----------------------------------------------------------------------

const LevelChunkOwner* GetLevelChunkOwners(int* count) {
    // The count is optional; the returned array is the live table, so later reader changes show
    // through it.
    if (count != nullptr) *count = kChunkOwnerCount;
    return g_chunkOwners;
}

// Returns the reader that was in place, so that the caller can put it back afterwards. Null means
// that no row has the tag, or that its row had no reader. Setting null keeps the tag known: the
// dispatcher still answers 1 for it but calls nothing.
LevelChunkReader SetLevelChunkReader(uint32_t tag, LevelChunkReader reader) {
    for (LevelChunkOwner& owner : g_chunkOwners) {
        if (owner.tag == tag) {
            LevelChunkReader previous = owner.reader;
            owner.reader = reader;
            return previous;
        }
    }
    return nullptr;
}

// The loader calls this for the chunks it meets during BIG_Open. The answer is 1 for a tag in the
// table, even if its reader could not be called, and also when a quit signal ends the load; it is
// 0 only for an unknown tag.
int DispatchLevelChunk(uint32_t tag, uint32_t size) {
    LevelManager* manager = CurrentLevelManager();
    BIG_Loader* loader = manager != nullptr ? manager->GetLoader() : nullptr;
    if (loader != nullptr && Win_QuitSignalled()) {
        // The program is to end: the rest of the level is not read. Closing
        // the loader ends the chunk stream's read loop after this chunk.
        BIG_Close(loader);
        return 1;
    }
    // Noted before the reader runs, so that the tag is already there if the reader fails.
    if (manager != nullptr) manager->SetLastChunkTag(tag);
    for (const LevelChunkOwner& owner : g_chunkOwners) {
        if (owner.tag != tag) continue;
        // Without a game the reader is still called, with a null owner, and has to cope with that
        // itself.
        if (owner.reader != nullptr && loader != nullptr)
            owner.reader(loader, size, g_game != nullptr ? owner.owner(g_game) : nullptr);
        return 1;
    }
    // No owner knows the tag (a newer tool's chunk, or a damaged tag): it is
    // skipped, and said, since whatever it held is missing from the level.
    ReportUnknownChunk(tag, size, loader != nullptr ? BIG_CurrentArchive(loader) : nullptr);
    return 0;
}

void ReportUnknownChunk(uint32_t tag, uint32_t size, const char* archive) {
    LevelManager* manager = CurrentLevelManager();
    const char* level = manager != nullptr ? manager->GetLevelName(true) : "";
    // Leaves 64 characters beyond a level folder for the archive's own name; a longer path is cut,
    // which only affects the message.
    char file[LEVEL_FOLDER_FIELD + 64];
    CopyDisplayPath(file, sizeof(file), archive != nullptr ? archive : "its archives");
    std::fprintf(stderr, "Level %s: a chunk of unknown tag %08X (%u bytes) in %s was skipped\n", level, tag,
                 unsigned(size), file);
    char line[64];
    // The tag is padded to eight digits, so 0xBADF00D is noted as 0BADF00D. The whole line takes
    // 22 characters.
    std::snprintf(line, sizeof(line), "chunk_unknown %08X", tag);
    DebugChannel_Note(line);
}

void ReportRefusedChunk(uint32_t tag, const char* archive, const char* reason) {
    // Stays in place for a tag that has no row, so the messages below always have a text to print.
    const char* content = "unknown";
    for (const LevelChunkOwner& owner : g_chunkOwners) {
        if (owner.tag == tag) content = owner.content;
    }
    LevelManager* manager = CurrentLevelManager();
    const char* level = manager != nullptr ? manager->GetLevelName(true) : "";
    char file[LEVEL_FOLDER_FIELD + 64];
    CopyDisplayPath(file, sizeof(file), archive != nullptr ? archive : "its archives");
    // Replaced before the first use, because a null must not reach a %s. It also means that the
    // note kept for the interface chunk is never null.
    if (reason == nullptr) reason = "no reason given";
    std::fprintf(stderr, "Level %s: the %s chunk (%08X) in %s was refused: %s\n", level, content, tag, file,
                 reason);
    // A refusal does not stop the load here. The interface's refusal alone is remembered, because
    // RequireFrontEndMenus may later have to treat it as fatal.
    if (tag == UIManager::kChunkTag && manager != nullptr) manager->NoteRefusedInterface(file, reason);
    char line[400];
    // A long reason is cut to the buffer; the tag and the content come first and so survive.
    std::snprintf(line, sizeof(line), "chunk_refused %08X %s: %s", tag, content, reason);
    DebugChannel_Note(line);
}

// Copies a path with forward slashes for messages, cut to the buffer and always terminated. With a
// size of 5, "a\bcdef" becomes "a/bc". A null path gives an empty string, and a missing or
// zero-sized buffer is left alone.
void CopyDisplayPath(char* out, size_t size, const char* path) {
    if (out == nullptr || size == 0) return;
    size_t n = 0;
    for (; path != nullptr && path[n] != 0 && n + 1 < size; ++n) out[n] = path[n] == '\\' ? '/' : path[n];
    out[n] = 0;
}

void ReportLoadProgress(float fraction) {
    LevelManager* manager = CurrentLevelManager();
    // The loader reports progress from inside BIG_Open, so this redraw is what moves the loading
    // screen while the archives are read.
    if (manager != nullptr) manager->DrawLoadingScreen(fraction, 1.0f, false);
}

bool AcceptLevelFile(const char* fileName) {
    if (fileName == nullptr) return false;
    LevelManager* manager = CurrentLevelManager();
    const char* level = manager != nullptr ? manager->GetLevelName(true) : "";
    // An empty level name has to be excluded, since strstr finds an empty string in every text and
    // all files would be accepted. The name may stand anywhere in the file name, but its case must
    // match, whereas the endings below are compared without regard to case.
    if (level[0] != 0 && std::strstr(fileName, level) != nullptr) return true;
    return EndsWithIgnoringCase(fileName, ".rawcmp") || EndsWithIgnoringCase(fileName, ".dat");
}

// --- Names and folders ----------------------------------------------------------------

bool ResolveLevelPaths(char* folder, char* name, char* name2, const char* levelName, char16_t* title) {
    // The outputs are emptied first, so after a failure the caller finds empty strings; Load
    // relies on this when it tests the folder. For the same reason levelName must not be one of
    // the output buffers, or it would be erased before it is read. Any output may be null when it
    // is not wanted.
    if (folder != nullptr) folder[0] = 0;
    if (name != nullptr) name[0] = 0;
    if (name2 != nullptr) name2[0] = 0;
    if (title != nullptr) title[0] = 0;
    // A level is a folder of the data folder: names that would leave it, or
    // that do not fit the name fields whole, name no level.
    if (levelName == nullptr || !IsSafeLevelName(levelName) || std::strlen(levelName) >= LEVEL_NAME_FIELD) {
        return false;
    }
    char joined[LEVEL_FOLDER_FIELD];
    // The two parts are joined as they are, so the base folder has to bring its own separator.
    int n = std::snprintf(joined, sizeof(joined), "%s%s", FS_GetFirstBase(), levelName);
    // snprintf returns the length it needed, so a result at or above the buffer size means a cut
    // path. That is refused, because a shortened path could name a different folder.
    if (n < 0 || n >= int(sizeof(joined))) return false;
    if (folder != nullptr) std::memcpy(folder, joined, size_t(n) + 1);
    // The length check above guarantees that the name and its terminator fit the LEVEL_NAME_FIELD
    // characters these buffers must have.
    if (name != nullptr) std::strcpy(name, levelName);
    if (name2 != nullptr) std::strcpy(name2, levelName);
    if (title != nullptr) {
        const char16_t* text = nullptr;
        if (g_game != nullptr && g_game->m_textDatabase != nullptr)
            text = g_game->m_textDatabase->Lookup(levelName, true);
        if (text != nullptr) {
            WideCopyBounded(text, title, LEVEL_TITLE_FIELD);
        } else {
            // Without a text for the level the name itself, widened, serves as its title.
            KIV_StrToWide(LEVEL_TITLE_FIELD, title, levelName);
        }
    }
    return true;
}

bool LevelExists(const char* levelName, bool* empty) {
    // Set before the first return, so a level that is not found is never called empty.
    if (empty != nullptr) *empty = false;
    char folder[LEVEL_FOLDER_FIELD];
    if (!ResolveLevelPaths(folder, nullptr, nullptr, levelName, nullptr)) return false;
    char pattern[FS_MAX_PATH];
    int n = std::snprintf(pattern, sizeof(pattern), "%s\\*.big", folder);
    if (n < 0 || n >= int(sizeof(pattern))) return false;
    FS_Find find;
    const char* match = nullptr;
    if (!FS_FindFirst(&find, pattern, &match)) return false;
    bool found = false, allEmpty = true;
    do {
        // In a do loop, continue goes to the condition, so the search still advances to the next
        // match. A folder that happens to be named like an archive does not count.
        if ((find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        found = true;
        // Without a caller asking about emptiness, the first archive settles the answer.
        if (empty == nullptr) break;
        if (find.m_data.m_fileSize != 0) {
            allEmpty = false;
            break;
        }
        // Only a file that opens holds no byte for certain: one that does not
        // (a FIFO, a broken link) is for the load to fail on and name.
        char path[FS_MAX_PATH];
        FS_File file;
        // The length is tested before the open, so a cut path is never opened; such a file counts
        // as not empty.
        if (std::snprintf(path, sizeof(path), "%s%s", find.m_folder, match) >= int(sizeof(path)) ||
            !FS_OpenRead(&file, path)) {
            allEmpty = false;
            break;
        }
        FS_Close(&file);
    } while (FS_FindNext(&find, &match));
    FS_FindClose(&find);
    // Both flags are needed: when only folders matched, allEmpty is still true although no archive
    // was seen.
    if (empty != nullptr) *empty = found && allEmpty;
    return found;
}

bool IsFrontEndLevel(const char* name) {
    return name != nullptr && strcasecmp(name, LEVEL_FRONT_END) == 0;
}

// --- LevelManager -----------------------------------------------------------------------

LevelManager::LevelManager() {
    DebugChannel_Init();
    PrepareFatalScreen();
}

LevelManager::~LevelManager() {
    // Frees what an interrupted or never unloaded level left behind; both pointers may be null
    // here.
    DestroyLoader();
    if (m_hullCache != nullptr) {
        HullCache::Free(m_hullCache);
        m_hullCache = nullptr;
    }
}

const char16_t* LevelManager::GetLevelTitle(const char* levelName, char16_t* buffer) const {
    // With no buffer the answer is the current level's own title, which the next Load or Unload
    // overwrites. With a buffer it is filled either from the given name or, for a null name, from
    // the current title. A name that ResolveLevelPaths refuses leaves the buffer empty.
    if (buffer == nullptr) return m_levelTitle;
    if (levelName != nullptr) {
        ResolveLevelPaths(nullptr, nullptr, nullptr, levelName, buffer);
    } else {
        WideCopyBounded(m_levelTitle, buffer, LEVEL_TITLE_FIELD);
    }
    return buffer;
}

void LevelManager::CreateLoader() {
    // A second call keeps the loader that exists.
    if (m_loader != nullptr) return;
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(BIG_Loader), 3, "new");
    // On failure m_loader stays null, and Load then treats the level as unreadable.
    if (memory == nullptr) return;
    m_loader = new (memory) BIG_Loader();
    // All callbacks are set before BIG_Open can run. From then on the loader drives the rest:
    // chunks go to the dispatcher, refusals and errors to the reports, and file names through
    // AcceptLevelFile.
    m_loader->m_errorCallback = &ShowFatalLoadError;
    m_loader->m_chunkCallback = &DispatchLevelChunk;
    m_loader->m_fileSystem = KIV_FileSystem::Acquire();
    m_loader->m_progressCallback = &ReportLoadProgress;
    m_loader->m_localeTag = Game::GetLocaleTag();
    m_loader->m_acceptFile = &AcceptLevelFile;
    m_loader->m_refusalCallback = &ReportRefusedChunk;
}

void LevelManager::DestroyLoader() {
    if (m_loader == nullptr) return;
    // The archives are closed while the record is still valid. The memory came from KIV_Memory
    // with placement new, so the destructor is called by hand and the block goes back to the same
    // allocator; a plain delete would not match.
    BIG_Close(m_loader);
    m_loader->~BIG_Loader();
    KIV_Memory::Global().Free(m_loader);
    m_loader = nullptr;
}

bool LevelManager::NameFailedFile(char* out, size_t size) {
    if (out != nullptr && size > 0) out[0] = 0;
    if (m_loader == nullptr || out == nullptr || size == 0) return false;
    const char* archive = BIG_CurrentArchive(m_loader);
    // Falls back to the level folder when no archive is current, for example before the first one
    // is opened. An answer is only possible between CreateLoader and DestroyLoader.
    CopyDisplayPath(out, size, archive != nullptr ? archive : m_levelFolder);
    return out[0] != 0;
}

const char* LevelManager::GetLoadFailureReason() const {
    return BIG_FailureReason(m_loader);
}

void LevelManager::NoteRefusedInterface(const char* file, const char* reason) {
    // The texts are copied because ReportRefusedChunk passes a buffer on its own stack. Null
    // becomes an empty string, and an empty reason means that nothing was refused.
    std::snprintf(m_refusedInterfaceFile, sizeof(m_refusedInterfaceFile), "%s", file != nullptr ? file : "");
    std::snprintf(m_refusedInterfaceReason, sizeof(m_refusedInterfaceReason), "%s",
                  reason != nullptr ? reason : "");
}

void LevelManager::RequireFrontEndMenus() {
    const UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    // Only a noted refusal together with missing interface data is fatal. Load clears the note at
    // its start, so a refusal in an earlier level has no effect here.
    if (ui == nullptr || ui->HasLevelData() || m_refusedInterfaceReason[0] == 0) return;
    // Without its menus the front end is a dead screen that cannot even be left.
    char reason[sizeof(m_refusedInterfaceReason) + 64];
    // The fixed text takes 33 characters, so the 64 extra ones leave room for the whole stored
    // reason.
    std::snprintf(reason, sizeof(reason), "its interface chunk was refused: %s",
                  m_refusedInterfaceReason);
    // The file and the reason are set before the screen is shown, as it takes neither as an
    // argument.
    SetFatalLoadFile(m_refusedInterfaceFile[0] != 0 ? m_refusedInterfaceFile : m_levelFolder);
    SetFatalLoadReason(reason);
    ShowFatalLoadError(-1);
}

// Runs the whole load in a fixed order: names and folder first, since the loading screen, the hull
// cache and the file filter depend on them, then physics and caches, then the archives, and last
// the resets that need the loaded data. The result only tells whether a quit signal cut the load
// short; it is not a report of a failed read.
bool LevelManager::Load(const char* levelName) {
    Game* game = g_game;
    PrepareFatalScreen();  // the menu system's banner exists by now
    m_refusedInterfaceFile[0] = m_refusedInterfaceReason[0] = 0;
    // 1. Folder, names and title.
    ResolveLevelPaths(m_levelFolder, m_levelName, m_levelName2, levelName, m_levelTitle);
    // 2. Loading screen.
    ShowLoadingScreen(true);
    // 3. The level's physics world.
    if (game != nullptr && game->m_physics != nullptr) game->m_physics->Create();
    // 4. The loader record.
    CreateLoader();
    // 5. The hull cache: the level's ".jit", else an empty cache for the load.
    if (m_hullCache != nullptr) HullCache::Free(m_hullCache);
    // With the pointer null and the result at "no file", a path that is empty or too long simply
    // leads to the empty cache below.
    m_hullCache = nullptr;
    char jit[FS_MAX_PATH];
    HullCacheReadResult readResult = HULL_CACHE_NO_FILE;
    // For a folder ending in "harbor" and the level name "harbor" this gives
    // "...\harbor\harbor.jit".
    int n = std::snprintf(jit, sizeof(jit), "%s\\%s.jit", m_levelFolder, m_levelName);
    const char* refusal = nullptr;
    if (m_levelFolder[0] != 0 && n > 0 && n < int(sizeof(jit)))
        m_hullCache = HullCache::Read(jit, nullptr, &readResult, &refusal);
    // The outcomes are treated differently: an unreadable cache is fatal, a refused one is
    // reported and replaced, and an absent one is replaced silently.
    if (readResult == HULL_CACHE_READ_FAILED) {
        SetFatalLoadFile(jit);
        SetFatalLoadReason("the hull cache cannot be read");
        ShowFatalLoadError(-1);
    }
    if (readResult == HULL_CACHE_REFUSED) {
        // The level goes on with an empty cache; its shapes are built anew.
        char file[FS_MAX_PATH];
        CopyDisplayPath(file, sizeof(file), jit);
        std::fprintf(stderr, "Level %s: the hull cache %s was refused: %s\n", m_levelName, file,
                     refusal != nullptr ? refusal : "no reason given");
        char line[400];
        std::snprintf(line, sizeof(line), "hull_cache_refused: %s", refusal != nullptr ? refusal : "");
        DebugChannel_Note(line);
    }
    // Remembered because after the next line the pointer no longer shows where the cache came
    // from. A cache read from the file is kept until Unload, while one made here goes at step 8.
    bool emptyCache = m_hullCache == nullptr;
    if (emptyCache) m_hullCache = HullCache::MakeEmpty();
    // 6. Every chunk of the level's archives goes to its owner. A failed read
    // has shown the fatal screen through the error callback; one that failed
    // without reaching it (no archive left to read) shows it here, unless a
    // quit signal stopped the load.
    const bool read = m_loader != nullptr && m_levelFolder[0] != 0 && BIG_Open(m_loader, m_levelFolder);
    // Asked once and after the read, so that the error check below and the return value agree even
    // if a signal arrives in between. An interrupted read also makes BIG_Open fail, and must not
    // be shown as a damaged level.
    const bool abandoned = Win_QuitSignalled();
    if (!read && !abandoned) {
        // A reason already recorded by the loader is more exact and is not overwritten.
        if (BIG_FailureReason(m_loader) == nullptr) SetFatalLoadReason("no archive of the level can be read");
        ShowFatalLoadError(-1);
    }
    // 7. The level's own text database is loaded now: its title can be found.
    ResolveLevelPaths(nullptr, nullptr, nullptr, m_levelName, m_levelTitle);
    // 8. An empty cache only served the load.
    if (emptyCache && m_hullCache != nullptr) {
        HullCache::Free(m_hullCache);
        m_hullCache = nullptr;
    }
    // 9. The loading screen fades.
    ShowLoadingScreen(false);
    // 10. Render data and post-effect targets for the level.
    if (game != nullptr && game->m_render != nullptr) game->m_render->ResetForLevel();
    if (game != nullptr && game->m_postFxBuffers != nullptr) game->m_postFxBuffers->Create();
    // Kept until here because the fatal screen's file name and failure reason are taken from the
    // loader.
    DestroyLoader();
    m_layer = -1;
    m_levelLoaded = 1;
    if (game != nullptr && game->m_music != nullptr) game->m_music->Reset();
    // 13. Silent while the level loads: the end of its first frame (or a
    // pause or an options change before it) restores the volumes.
    if (game != nullptr && game->GetAudio() != nullptr) {
        game->GetAudio()->SetSfxVolume(0.0f);
        game->GetAudio()->SetSpeechVolume(0.0f);
        game->GetAudio()->SetMusicVolume(0.0f);
    }
    return !abandoned;
}

void LevelManager::Unload() {
    Game* game = g_game;
    // Every subsystem is tested separately here and below, so a game that was only partly set up
    // can be unloaded too.
    if (game != nullptr && game->GetDevice() != nullptr) game->GetDevice()->ResetStateCache();
    if (game != nullptr && game->m_camera != nullptr) game->m_camera->Reset();
    // Each START line is paired with an END line, so the log shows how long a stage took and which
    // one was running if the program stopped.
    Stamp("%2.2f\tSTART Audio reset\n");
    if (game != nullptr && game->m_music != nullptr) game->m_music->Reset();
    if (game != nullptr && game->GetAudio() != nullptr) game->GetAudio()->GlobalReset();
    Stamp("%2.2f\tEND   Audio reset\n");
    Stamp("%2.2f\tSTART Misc reset\n");
    if (game != nullptr) {
        if (game->m_menus != nullptr) game->m_menus->Reset();
        if (game->GetInput() != nullptr) game->GetInput()->ReleaseRumbles();
        if (game->m_decals != nullptr) game->m_decals->DeleteAll();
        if (game->m_ui != nullptr) {
            // The interface is reset before its level data is freed, so the reset still finds the
            // data in place.
            game->m_ui->Reset();
            game->m_ui->FreeLevelData();
        }
        if (game->m_targeting != nullptr) game->m_targeting->Reset();
        // Objects go before the physics step further down, which is what takes their removed
        // bodies out of the world.
        if (game->m_objects != nullptr) game->m_objects->UnloadLevel();
        if (game->m_fx != nullptr) game->m_fx->Clear();
        if (game->m_streamers != nullptr) game->m_streamers->FreeAll();
        if (game->m_postFx != nullptr) game->m_postFx->RemoveAll();
        if (game->m_postFxBuffers != nullptr) game->m_postFxBuffers->Release();
        if (game->m_render != nullptr) game->m_render->Unload();
        if (game->m_pathingGrid != nullptr) game->m_pathingGrid->Free();
        if (game->m_landscape != nullptr) game->m_landscape->Unload();
        ClearSubtitleTracks();
        if (game->m_textDatabase != nullptr) game->m_textDatabase->Unload();
        if (game->m_landscapeGrid != nullptr) game->m_landscapeGrid->Release();
        if (game->m_saveArchive != nullptr) game->m_saveArchive->FreeStrings();
    }
    Stamp("%2.2f\tEND   Shell reset\n");
    // 4. One empty step lets the removed bodies leave the world.
    Stamp("%2.2f\tSTART Havok step\n");
    // A single step of zero seconds, so nothing is moved by it.
    if (game != nullptr && game->m_physics != nullptr) game->m_physics->Step(1, 0.0f);
    // Freed only after the step, when the removed bodies have left. The pointer is null if the
    // level ran without a stored cache, because Load has already freed the empty one.
    if (m_hullCache != nullptr) {
        HullCache::Free(m_hullCache);
        m_hullCache = nullptr;
    }
    Stamp("%2.2f\tEND   Havok step\n");
    // The names are cleared last; emptying the first character is enough, as they are all read as
    // terminated text. GetLevelTitle gives an empty title from here until the next Load.
    m_levelLoaded = 0;
    m_levelName[0] = 0;
    m_levelName2[0] = 0;
    m_levelFolder[0] = 0;
    m_levelTitle[0] = 0;
}
