// LevelManager: turns a level name into a loaded level and runs its mission.
//
//   LevelManager::Load             (name) -> true: folder and title, loading screen, physics world,
//                                  loader record, hull cache, every archive's chunks by tag to their owners
//   LevelManager::Unload           the level's subsystems reset in a fixed order, with timed log lines
//   LevelManager::StartMission     (layer, from a saved game): spawns the layer and starts the mission
//   LevelManager::UpdateMissionEnd per frame: turns a success or failure into its end screens
//   LevelManager::EndOfMissionStep the deferred steps of the success sequence
//   Loading screen                 ShowLoadingScreen / FadeLoadingScreen / DrawLoadingScreen
//
// Free functions: the loader's callbacks (DispatchLevelChunk, ReportLoadProgress,
// ShowFatalLoadError, AcceptLevelFile, ReportRefusedChunk), ResolveLevelPaths,
// LevelExists, EnumerateLevelFolders, the level fingerprint of saved games and
// HashName, the program-wide name hash.
//
// Everything here runs on the main thread; the chunk readers, the progress
// callback and the loading screen run inside the chunk stream's read loop.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/render/screen_pass.h"

struct BIG_Loader;
struct HullCache;

// End states: 0 none, 1 playing, 2 success, 3..8 failure kinds, 9 failure screen shown,
// 10..14 steps of the success sequence.
enum : uint32_t {
    LEVEL_END_NONE = 0,
    LEVEL_END_PLAYING = 1,
    LEVEL_END_SUCCESS = 2,
    LEVEL_END_FAILURE_SHOWN = 9,
    LEVEL_END_SUCCESS_TEXT = 10,
    LEVEL_END_STATS = 11,
    LEVEL_END_MOVIE = 12,
    LEVEL_END_NEXT = 13,
    LEVEL_END_CREDITS = 14,
};

constexpr int LEVEL_NAME_FIELD = 256;    // level name fields: 255 characters and a terminator
constexpr int LEVEL_FOLDER_FIELD = 260;  // base folder joined with the level name
constexpr int LEVEL_TITLE_FIELD = 128;   // wide title characters, terminator included
constexpr uint32_t LEVEL_SPRITE_FLAGS = 0x130E4;
constexpr uint32_t LEVEL_BAR_FLAGS = 0x103A0;
constexpr uint32_t LEVEL_FATAL_WHITE = 0xFFFFFFFFu;
constexpr uint32_t LEVEL_FATAL_OUT_OF_MEMORY = 0xFFFF8080u;
// The last level of the game: its success rolls the credits.
constexpr const char* LEVEL_LAST = "lev_5_m5";
constexpr const char* LEVEL_FRONT_END = "lev_shell";

// A screen quad as the screen pass draws it: flags word (0 = none), colour, texture.
using LevelScreenQuad = ScreenQuad;

class LevelManager {
  public:
    LevelManager();
    ~LevelManager();

    // Reads the level; a level that cannot be read shows the fatal screen.
    // False only when a quit signal stopped the load (the level is then
    // partly loaded and is unloaded as usual).
    bool Load(const char* levelName);
    void Unload();

    void StartMission(int layer, bool fromSavedGame);
    void UpdateMissionEnd();
    static void EndOfMissionStep(void* levelManager);

    void SetEndState(uint32_t state);
    uint32_t GetEndState() const { return m_endState; }
    bool IsMissionOver() const { return m_endState > LEVEL_END_PLAYING; }
    int GetLayer() const { return m_layer; }

    // Loading screen.
    void ShowLoadingScreen(bool show);
    void FadeLoadingScreen(float seconds);
    void DrawLoadingScreen(float progress, float fade, bool force);
    bool IsLoadingScreenShowing() const { return m_sprite.flags != 0; }
    float GetProgress() const { return m_progress; }

    void CreateLoader();
    void DestroyLoader();
    BIG_Loader* GetLoader() const { return m_loader; }

    bool IsLoading() const { return m_loader != nullptr || m_busy != 0; }
    bool IsBusy() const { return m_busy != 0; }
    bool HasLevel() const { return m_levelLoaded != 0; }
    bool IsLevelLoaded() const { return m_levelLoaded != 0; }
    // The level name (true) or its second copy (false); empty when no level is loaded.
    const char* GetLevelName(bool first) const { return first ? m_levelName : m_levelName2; }
    const char* GetLevelFolder() const { return m_levelFolder; }
    // With a name: that level's title; else the loaded level's title. Null buffer: the stored title.
    const char16_t* GetLevelTitle(const char* levelName, char16_t* buffer) const;
    HullCache* GetHullCache() const { return m_hullCache; }
    uint32_t GetLastChunkTag() const { return m_lastChunkTag; }
    void SetLastChunkTag(uint32_t tag) { m_lastChunkTag = tag; }
    // The file a failed load was reading: the archive at the chunk stream's
    // position while one is read, else the level's folder. False (and an
    // empty text) when no level is being loaded.
    bool NameFailedFile(char* out, size_t size);
    // Why the level's archives failed to load, in words for people; null when unknown.
    const char* GetLoadFailureReason() const;
    // The front end is nothing but its menus: when its user-interface chunk
    // was refused (and no later one taken), the fatal screen names the archive
    // and the reason. Called after the front end's Load.
    void RequireFrontEndMenus();
    // The refusal callback's note of a refused user-interface chunk.
    void NoteRefusedInterface(const char* file, const char* reason);

    // How many loading screens this process has shown.
    static int GetLoadingScreenCount();

    // Test hooks. The real-time source of the loading screen (null: the
    // performance counter), and an observer told about every drawn loading
    // screen (progress, fade).
    using RealTimeSource = double (*)();
    using DrawObserver = void (*)(float progress, float fade, bool hasImage);
    static void SetRealTimeSource(RealTimeSource source);
    static void SetDrawObserver(DrawObserver observer);

  private:
    void RunPendingStep();

    uint32_t m_lastChunkTag = 0xFFFFFFFFu;
    BIG_Loader* m_loader = nullptr;
    int m_layer = 0;
    uint32_t m_endState = LEVEL_END_NONE;
    uint8_t m_busy = 0;
    uint8_t m_levelLoaded = 0;
    LevelScreenQuad m_sprite{};
    GFX_Texture m_loadingImage{};
    double m_lastDrawTime = 0.0;
    float m_progress = 0.0f;
    char m_levelName[LEVEL_NAME_FIELD] = {};
    char m_levelName2[LEVEL_NAME_FIELD] = {};
    char m_levelFolder[LEVEL_FOLDER_FIELD] = {};
    char16_t m_levelTitle[LEVEL_TITLE_FIELD] = {};
    HullCache* m_hullCache = nullptr;
    // The last user-interface chunk refused while the level loaded: its archive and why.
    char m_refusedInterfaceFile[LEVEL_FOLDER_FIELD + 64] = {};
    char m_refusedInterfaceReason[160] = {};

    // The success sequence runs a bounded number of steps per frame; the
    // rest waits for the next frame.
    int m_stepsThisFrame = 0;
    bool m_stepWaiting = false;
};

// Notes the calling thread as the one that owns the window and makes the
// fatal screen's banner ready, so that showing it later allocates nothing.
void PrepareFatalScreen();

// Names the file whose failure the fatal screen is about to show ("shaders.dat",
// the default font's file, a hull cache); null or empty: none named, and the
// screen names the level archive being read, if any. Keeps a copy; allocates nothing.
void SetFatalLoadFile(const char* file);
// Says why that file failed ("a chunk's size runs past the end of the level
// data"); null or empty: the reason the level loader gives, if any. Keeps a
// copy; allocates nothing.
void SetFatalLoadReason(const char* reason);

// The loader's callbacks.
int DispatchLevelChunk(uint32_t tag, uint32_t size);
void ReportLoadProgress(float fraction);
// The fatal screen: says which file failed and why (see SetFatalLoadFile and
// SetFatalLoadReason) on standard error, the debug output and the debug
// channel, and under the banner.
[[noreturn]] void ShowFatalLoadError(int colour);
bool AcceptLevelFile(const char* fileName);
// The loader's refusal callback: a chunk its owner refused is said once, with
// its reason, on standard error and on the debug channel, whatever the quiet
// log (the level goes on without the chunk unless its reader fails the load).
void ReportRefusedChunk(uint32_t tag, const char* archive, const char* reason);
// A chunk whose tag no owner knows is skipped; it is said on standard error
// and on the debug channel ("chunk_unknown <tag>").
void ReportUnknownChunk(uint32_t tag, uint32_t size, const char* archive);
// Copies a path for people to read: '\\' becomes '/'; cut to fit size.
void CopyDisplayPath(char* out, size_t size, const char* path);

// Copies the name into the name buffers, builds the folder (the file layer's
// first base folder joined with the name) and the title (the text database's
// entry for the name, else the name widened). Every output may be null; the
// buffers are LEVEL_FOLDER_FIELD, LEVEL_NAME_FIELD, LEVEL_NAME_FIELD and
// LEVEL_TITLE_FIELD long. False, with empty outputs, for a name that would
// leave the data folder or does not fit its fields.
bool ResolveLevelPaths(char* folder, char* name, char* name2, const char* levelName, char16_t* title);
// True when the level's folder holds at least one "*.big" file; empty
// (optional) is set when every one of them is a file that holds no byte.
bool LevelExists(const char* levelName, bool* empty = nullptr);

// Chunk readers: (loader, payload size, owner). Each reads its payload through BIG_ReadChunkData.
using LevelChunkReader = void (*)(BIG_Loader* loader, uint32_t size, void* owner);
class Game;

struct LevelChunkOwner {
    uint32_t tag;
    const char* content;
    LevelChunkReader reader;
    void* (*owner)(Game* game);  // the object the reader is handed
};
// The 13 tags and their owners' readers, in tag order.
const LevelChunkOwner* GetLevelChunkOwners(int* count);
// Test hook: replaces the reader of a known tag; answers the one it replaced (null for an unknown tag).
LevelChunkReader SetLevelChunkReader(uint32_t tag, LevelChunkReader reader);

// Calls callback (user, folder name) for every level folder matching the
// pattern (null: "lev_*.*") in the first base folder, else the second; with
// onlyWithArchives, only folders holding a "*.big" file. Answers the count.
using LevelFolderCallback = void (*)(void* user, const char* folderName);
int EnumerateLevelFolders(const char* pattern, LevelFolderCallback callback, void* user,
                          bool onlyWithArchives);

uint32_t ComputeLevelFingerprint(const char* levelName);
bool CheckLevelFingerprint(const uint32_t* expected, const char* levelName);
bool CheckLevelFingerprintWide(const char16_t* levelName, const uint32_t* expected);
uint32_t HashName(const char* text);

// True for the front end's name, ignoring case.
bool IsFrontEndLevel(const char* name);
