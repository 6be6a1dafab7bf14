/*
 * Builds the game object, runs it once and takes it apart again. RunGame allocates the Game from
 * the engine's memory manager. The constructor then resets the player record, starts the engine,
 * creates the subsystems, loads shaders and font, and queues the first level. Device loss and
 * reset arrive as static callbacks with the Game as user pointer, and release and rebuild what the
 * subsystems hold on the graphics device. Changes to money and cheats go through RefreshPersist,
 * which reapplies the cheats and redraws the poster. The rest handles mission texts, activation
 * and bounded string copies.
 */
#include "game/world/game.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/maplib/map_memory.h"
#include "game/ai/pathing_grid.h"
#include "game/physics/physics_world.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/effects/fx_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_system.h"
#include "game/effects/streamer_system.h"
#include "game/save/save_archive.h"
#include "game/ui/cheats.h"
#include "game/ui/menu_system.h"
#include "game/ui/message_lines.h"
#include "game/ui/pub_screen.h"
#include "game/ui/subtitles.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/wanted_poster.h"
#include "game/world/debug_channel.h"
#include "game/landscape/landscape_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/music_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"

Game* g_game = nullptr;
// Null unless someone sets it; CreateSubsystem and DestroySubsystem test it before each call.
GameSubsystemObserver Game::s_observer = nullptr;

const float g_cosTwoDegrees[2] = {0.99939083f, 0.99939083f};

namespace {

constexpr uint32_t kInitialReward = 5000;
constexpr uint32_t kShaderFailureBanner = 0xFFFFFFFFu;
constexpr uint32_t kOutOfMemoryBanner = 0xFFFF8080u;

// log2 of the alignment an object of type T needs (at least 4 bytes).
template <class T>
constexpr int Log2Align() {
    // Starts at 2, so the result is never below 4-byte alignment. A type aligned to 16 bytes gives
    // 4, one aligned to 1 byte still gives 2. KIV_Memory's Alloc takes its alignment in this form.
    int n = 2;
    while ((size_t(1) << n) < alignof(T)) ++n;
    return n;
}

// Warnings of game code are handed here and ignored.
void DebugReport(const char*, ...) {}

// Warnings of the audio system ("not found", files that cannot be played):
// the log printer is silent for the whole run, so each distinct warning goes
// once to standard error and to the debug channel, on one line.
void ReportAudioWarning(const char* text) {
    char line[512];
    // Copying stops one short of the buffer, so at most 511 characters are kept and the terminator
    // fits. A null text gives an empty line.
    size_t n = 0;
    uint32_t hash = 2166136261u;
    for (const char* p = text; p != nullptr && *p != 0 && n + 1 < sizeof(line); ++p) {
        line[n++] = *p == '\n' || *p == '\r' ? ' ' : *p;
        // The hash runs over the original characters, before line breaks become spaces, and only
        // over the part that fits the line. Two texts that agree up to there count as the same
        // warning.
        hash = (hash ^ uint8_t(*p)) * 16777619u;
    }
    line[n] = 0;
    static uint32_t seen[256];
    static size_t seenCount = 0;
    for (size_t i = 0; i < seenCount; ++i)
        if (seen[i] == hash) return;
    // Once 256 hashes are stored, a new warning is still printed but no longer remembered, so its
    // repeats are printed too.
    if (seenCount < sizeof(seen) / sizeof(seen[0])) seen[seenCount++] = hash;
    std::fprintf(stderr, "Audio: %s\n", line);
    // The prefix takes 14 characters, the line at most 511 and the terminator 1. That makes 526,
    // within the 528 bytes here, so the note is never cut.
    char note[sizeof(line) + 16];
    std::snprintf(note, sizeof(note), "audio_warning %s", line);
    // The hook is installed before Game::Init opens the debug channel, so a warning may get here
    // first.
    DebugChannel_Init();
    DebugChannel_Note(note);
}

// The audio settings are an array of integers; this lets a callback's address travel in one of
// them.
template <class F>
uintptr_t AsSetting(F function) {
    return reinterpret_cast<uintptr_t>(function);
}

}  // namespace

// Installed with FreeAssetMemory as a pair by the constructor. Both must keep using the same
// memory manager, since what one hands out the other takes back. The 2 is a log2 alignment, thus 4
// bytes.
void* AllocAssetMemory(size_t size) {
    return KIV_Memory::Global().Alloc(KIV_MEM_MAPLIB, size, 2, "map managed memory");
}

void FreeAssetMemory(void* pointer) {
    KIV_Memory::Global().Free(pointer);
}

// --- Construction and destruction ----------------------------------------------------

template <class T>
T* Game::CreateSubsystem(const char* name) {
    // Storage and construction are separate steps because the memory comes from the engine's
    // manager; DestroySubsystem undoes them in the opposite order. When the allocation fails the
    // result is null and the observer hears nothing.
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(T), Log2Align<T>(), "new");
    if (memory == nullptr) return nullptr;
    T* object = new (memory) T();
    // Told only after the constructor has finished, so the observer never hears of a half-built
    // subsystem.
    if (s_observer != nullptr) s_observer(name, true);
    return object;
}

// Takes the pointer by reference to clear it, so a second call does nothing and later null tests
// see the subsystem as gone. The observer is told while the object is still intact.
template <class T>
void Game::DestroySubsystem(T*& object, const char* name) {
    if (object == nullptr) return;
    if (s_observer != nullptr) s_observer(name, false);
    object->~T();
    KIV_Memory::Global().Free(object);
    object = nullptr;
}

Game::Game(const char* commandLine, const char* title, const KIV_StartRecord* start)
    : KIV_PCApp(commandLine), m_start(start) {
    // Set first, because code reached from the rest of the constructor may need the game through
    // this pointer, as OnOutOfMemory does.
    g_game = this;

    // The list nodes of every subsystem come from the first size-class pool
    // whose items hold a list node.
    for (KIV_PoolDesc* pool = KIV_Memory::Global().GetGeneralPools(); pool != nullptr; pool = pool->next) {
        if (pool->itemSize >= sizeof(KIV_ListNode)) {
            m_listNodePool = pool;
            break;
        }
    }
    // The log stays silent for the rest of the run.
    KIV_DebugFlush();
    KIV_DebugQuietPush();
    KIV_SetReportHook(&ReportAudioWarning);

    // ResetGame below reaches IsPlayerInPlay by way of ApplyCheats, which reads the player and the
    // level manager. Both must be null by then, or it would follow pointers that were never set.
    m_player = nullptr;
    m_menus = nullptr;
    m_levelManager = nullptr;
    ResetGame(true, true);

    // The display mode must be known before the device exists.
    RegisterResolutionOption();
    // Creates the device and starts input and audio. The subsystems are created only afterwards,
    // and whether there is a device is tested further down.
    Init(nullptr, title, start);

    MAP_SetBaseAllocHooks(&AllocAssetMemory, &FreeAssetMemory);
    CreateGameSubsystems();
    // The physics world gets the address of a member of this Game. DestroySubsystems destroys the
    // world inside the Game's destructor, so the counter outlives its user.
    if (m_physics != nullptr) m_physics->SetStepCounter(&m_physicsStepCounter);

    m_subDelta = 1.0f / 60.0f;
    m_subSteps = 1;
    m_pendingLevel = 0;
    m_deferredCall = nullptr;
    m_deferredArgument = nullptr;

    RegisterOptions();
    FillWeaponTable();
    SetSlowMotion(1.0f, 0.0f);

    if (m_device == nullptr) {
        SetFatalLoadFile("the graphics device");
        SetFatalLoadReason("it cannot be created");
        ShowFatalScreen(kShaderFailureBanner);
    }
    if (!m_device->LoadShaders()) {
        SetFatalLoadFile("shaders.dat");
        // Opening the file again tells the two cases apart: if it opens, its content was the
        // trouble, otherwise the file itself.
        SetFatalLoadReason(FS_FileOpens("shaders.dat") ? "the file cannot be read"
                                                       : "the file is missing or cannot be opened");
        ShowFatalScreen(kShaderFailureBanner);
    }
    DebugChannel_Shaders(m_device->GetVertexShaderCount());
    // Unlike the shaders, a missing font does not stop the start; it is only logged and noted in
    // the debug channel.
    const bool font = m_render != nullptr && m_render->LoadDefaultFont();
    if (!font) KIV_DebugPrint("Game: the default font is missing\n");
    DebugChannel_Font(RenderSystem::kDefaultFont, font);
    QueueFirstLevel();

    // Zeroed last, so steps counted during construction do not carry over into the run.
    m_physicsStepCounter = 0;
}

Game::~Game() {
    // The level must go while the subsystems still exist. Without a level manager there is none to
    // unload.
    if (m_levelManager != nullptr) UnloadLevel();
    DestroySubsystems();
    // Cleared only after the subsystems are gone, so their destructors can still reach the game.
    // The test leaves the pointer alone if another Game has taken it over.
    if (g_game == this) {
        g_game = nullptr;
        KIV_SetReportHook(nullptr);
    }
}

void Game::CreateGameSubsystems() {
    m_physics = CreateSubsystem<PhysicsWorld>("PhysicsWorld");
    m_levelManager = CreateSubsystem<LevelManager>("LevelManager");
    m_landscape = CreateSubsystem<LandscapeSystem>("LandscapeSystem");
    m_camera = CreateSubsystem<CameraSystem>("CameraSystem");
    m_control = CreateSubsystem<ControlSystem>("ControlSystem");
    m_targeting = CreateSubsystem<TargetingSystem>("TargetingSystem");
    m_ui = CreateSubsystem<UIManager>("UIManager");
    m_pubScreen = CreateSubsystem<PubScreen>("PubScreen");
    m_render = CreateSubsystem<RenderSystem>("RenderSystem");
    m_decals = CreateSubsystem<DecalSystem>("DecalSystem");
    m_objects = CreateSubsystem<ObjectSystem>("ObjectSystem");
    m_music = CreateSubsystem<MusicManager>("MusicManager");
    m_fx = CreateSubsystem<FxSystem>("FxSystem");
    m_streamers = CreateSubsystem<StreamerSystem>("StreamerSystem");
    m_landscapeGrid = CreateSubsystem<LandscapeGrid>("LandscapeGrid");
    m_postFxBuffers = CreateSubsystem<PostFxBuffers>("PostFxBuffers");
    m_postFx = CreateSubsystem<PostFxSystem>("PostFxSystem");
    m_pathingGrid = CreateSubsystem<PathingGrid>("PathingGrid");
    m_menus = CreateSubsystem<MenuSystem>("MenuSystem");
    m_messageLines = CreateSubsystem<MessageLines>("MessageLines");
    m_textDatabase = CreateSubsystem<TextDatabase>("TextDatabase");
    m_saveArchive = CreateSubsystem<SaveArchive>("SaveArchive");
}

// Not the mirror image of the creation order. The object system outlives the renderer, the effects
// and the menus, and the physics world outlives the object system. Keep this in mind when adding a
// subsystem whose destructor uses another one.
void Game::DestroySubsystems() {
    DestroySubsystem(m_levelManager, "LevelManager");
    DestroySubsystem(m_landscape, "LandscapeSystem");
    DestroySubsystem(m_camera, "CameraSystem");
    DestroySubsystem(m_targeting, "TargetingSystem");
    DestroySubsystem(m_control, "ControlSystem");
    DestroySubsystem(m_ui, "UIManager");
    DestroySubsystem(m_pubScreen, "PubScreen");
    DestroySubsystem(m_render, "RenderSystem");
    DestroySubsystem(m_decals, "DecalSystem");
    DestroySubsystem(m_music, "MusicManager");
    DestroySubsystem(m_fx, "FxSystem");
    DestroySubsystem(m_streamers, "StreamerSystem");
    DestroySubsystem(m_postFxBuffers, "PostFxBuffers");
    DestroySubsystem(m_postFx, "PostFxSystem");
    DestroySubsystem(m_menus, "MenuSystem");
    DestroySubsystem(m_messageLines, "MessageLines");
    DestroySubsystem(m_objects, "ObjectSystem");
    DestroySubsystem(m_landscapeGrid, "LandscapeGrid");
    DestroySubsystem(m_pathingGrid, "PathingGrid");
    DestroySubsystem(m_physics, "PhysicsWorld");
    DestroySubsystem(m_textDatabase, "TextDatabase");
    DestroySubsystem(m_saveArchive, "SaveArchive");
}

// The configuration passed in is ignored; the one handed to the engine is put together here from
// the options.
bool Game::Init(const KIV_AppConfig*, const char* title, const KIV_StartRecord* start) {
    // The audio listener is given this matrix by address below, so it must hold a valid transform
    // before the engine starts.
    KIV_Matrix::SetIdentity(m_cameraMat);

    KIV_AppConfig config{};
    config.groups = KIV_CONFIG_DISPLAY | KIV_CONFIG_INPUT | KIV_CONFIG_AUDIO;
    config.displayFlags = KIV_DISPLAY_CREATE;
    config.width = DisplayModeWidth(m_options.m_resolution);
    config.height = DisplayModeHeight(m_options.m_resolution);
    config.depth = DisplayModeDepth(m_options.m_resolution);
    config.minWidth = 0;
    config.minHeight = 0;
    config.audio = 1;
    config.audioSetting1 = 0;
    config.audioSetting2 = 0.3048f;
    // Each callback is known to the audio system only by its slot number, so the order of these
    // entries must not change.
    config.audioSettings[0] = AsSetting(&GetOwnerAudioInfo);
    config.audioSettings[1] = 0;
    config.audioSettings[2] = AsSetting(&IsOwnerAlive);
    config.audioSettings[3] = AsSetting(&AddOwnerRef);
    config.audioSettings[4] = AsSetting(&ReleaseOwner);
    config.audioSettings[5] = AsSetting(&DebugReport);
    config.audioSettings[6] = AsSetting(&IsListenerObject);
    config.audioSettings[7] = AsSetting(&ShowSoundSubtitle);
    config.listener = &m_cameraMat;
    config.input = 1;
    config.rumbleCount = 0;
    config.confineCursor = 1;

    m_missionInfo = MissionInfo{};
    m_state = GameState{};

    // The debug channel's fixed step, read before the engine starts its
    // clock, drives that clock from its first reading: every run of a test
    // meets the same game times.
    DebugChannel_Init();
    bool ok = KIV_App::Init(&config, title, start);
    DebugChannel_SeedRandom();  // a test's fixed seed replaces the tick count's

    KIV_Memory::Global().SetOutOfMemoryCallback(&Game::OnOutOfMemory);
    // The Game itself is passed along and comes back as the user argument of both static
    // callbacks.
    if (m_device != nullptr) m_device->SetResetCallbacks(&Game::OnDeviceLost, &Game::OnDeviceReset, this);
    return ok;
}

// --- Device loss and reset -------------------------------------------------------------

void Game::OnDeviceLost(void* user) {
    auto* game = static_cast<Game*>(user);
    if (game == nullptr) return;
    // What is released here and in the next lines is brought back by OnDeviceReset. The flag pair
    // (true, false) stands for the release half and (false, true) for the restore half.
    if (game->m_postFxBuffers != nullptr) game->m_postFxBuffers->Release();
    if (game->m_objects != nullptr) game->m_objects->RestoreDeviceResources(true, false);
    if (game->m_landscape != nullptr) game->m_landscape->RestoreDeviceResources(true, false);
    ReleaseEnvironmentMaps();
    if (game->m_decals != nullptr) game->m_decals->InvalidateShadowTextures();
    if (game->m_input != nullptr) game->m_input->SetCursorCapture(false, true);
}

void Game::OnDeviceReset(void* user) {
    auto* game = static_cast<Game*>(user);
    if (game == nullptr) return;
    // The display is set up first; the resources after it are then created on a device that is
    // ready for them.
    game->SetupDisplay();
    if (game->m_objects != nullptr) game->m_objects->RestoreDeviceResources(false, true);
    if (game->m_landscape != nullptr) game->m_landscape->RestoreDeviceResources(false, true);
    if (game->m_postFxBuffers != nullptr) game->m_postFxBuffers->Create();
    if (game->m_fx != nullptr) game->m_fx->RestoreParticleBuffers();
    ReleaseEnvironmentMaps();
    if (game->m_decals != nullptr) game->m_decals->InvalidateShadowTextures();
    game->RefreshPersist(false);  // redraws the wanted-poster reward
    if (game->m_input != nullptr) game->m_input->SetCursorCapture(true, true);
    game->ApplyOptions(false);
    // Comes last, so the stored option ends up matching the mode the device really has.
    game->ReadDisplayModeBack();
}

void Game::ReadDisplayModeBack() {
    if (m_device == nullptr) return;
    uint32_t mode = PackDisplayMode(m_device->QueryCaps(1), m_device->QueryCaps(2), m_device->QueryCaps(5));
    // A mode without width or height is no usable answer, and the stored option stays as it was.
    if (DisplayModeWidth(mode) == 0 || DisplayModeHeight(mode) == 0) return;
    // A reset that keeps the mode leaves the changed mark alone.
    if (mode != m_options.m_resolution) {
        m_options.m_resolution = mode;
        m_options.m_changed = 1;
    }
}

void Game::OnOutOfMemory(size_t size, const char* tag) {
    SetFatalLoadFile("out of memory");  // no file is to blame, whatever was being read
    // The reason is built on the stack, because the heap has just failed. A long tag is cut to fit
    // the 128 bytes.
    char reason[128];
    std::snprintf(reason, sizeof(reason), "%zu bytes for \"%s\" could not be allocated", size,
                  tag != nullptr ? tag : "");
    SetFatalLoadReason(reason);
    if (g_game != nullptr) g_game->ShowFatalScreen(kOutOfMemoryBanner);
    std::fputs("Error loading file or level\n", stderr);
    // Ends the process at once, without destructors or exit handlers, which could need memory
    // again. The failed allocation therefore never returns to its caller from here.
    std::_Exit(1);
}

void Game::ShowFatalScreen(uint32_t bannerColour) {
    // The screen shows the file and reason recorded before, so callers set both first. The cast
    // keeps the colour's bits: 0xFFFF8080 becomes -32640.
    ShowFatalLoadError(int(bannerColour));
}

// --- Activation ----------------------------------------------------------------------------

void Game::Activate(bool active) {
    uint8_t value = active ? 1 : 0;
    // The clock and the cursor change only when the state does, so repeated calls with one value
    // do not pause the clock twice. Menus and gamma below are updated on each call.
    if (value != m_lastActive) {
        SetClockPaused(!active);
        // A paused game leaves the mouse to the user until it goes on.
        if (m_input != nullptr) m_input->SetCursorCapture(active && m_missionInfo.pauseCount == 0, true);
        m_lastActive = value;
    }
    m_active = active;  // the message pump blocks while inactive
    if (m_menus != nullptr) m_menus->OnActivateApp(active);
    if (m_device != nullptr) {
        // While inactive the gamma is the neutral 1.0; the player's brightness returns with
        // activation.
        float gamma = active ? m_options.m_brightness : 1.0f;
        m_device->SetGamma(gamma, gamma, gamma);
    }
}

// --- Game record and persistent player record -------------------------------------

void Game::ResetGame(bool resetDifficulty, bool resetPersist) {
    // Cheats and the old difficulty row are cleared first, and SetDifficulty then sets level 1 on
    // clean values.
    if (resetDifficulty) {
        m_cheatsActive = 0;
        m_difficulty = 0;
        std::memset(m_difficultyRow, 0, sizeof(m_difficultyRow));
        m_gameFlags = 0;
        SetDifficulty(1);
    }
    if (resetPersist) {
        m_persist.game[0] = kInitialReward;
        m_persist.game[1] = 0;
        m_persist.game[2] = 0;
        // The backup starts out equal to the record, so a RestorePersist before the first
        // BackupPersist gives the initial 5000 and not leftovers.
        std::memcpy(m_persist.game_EndOfLevelBackup, m_persist.game, sizeof(m_persist.game));
    }
    RefreshPersist(false);
}

void Game::BackupPersist() {
    std::memcpy(m_persist.game_EndOfLevelBackup, m_persist.game, sizeof(m_persist.game));
}

void Game::RestorePersist() {
    // Progress since the last backup is dropped: with 5000 saved and 5600 now, the record goes
    // back to 5000. The refresh passes false, as the backup already matches.
    std::memcpy(m_persist.game, m_persist.game_EndOfLevelBackup, sizeof(m_persist.game));
    RefreshPersist(false);
}

void Game::RefreshPersist(bool backup) {
    ApplyCheats();
    // The wanted poster's reward texture shows the money.
    UIWantedPoster::UpdateRewardTexture();
    // Pass true to make the present record the one RestorePersist returns to.
    if (backup) BackupPersist();
}

void Game::ApplyCheats() {
    // 1: godmode sets both switches.
    m_options.invincible = (m_cheatsActive & (CHEAT_GODMODE | CHEAT_INVINCIBLE)) != 0 ? 1 : 0;
    // Both switches are worked out anew on each call, so clearing a cheat's bit and refreshing
    // turns it off again.
    m_options.infiniteAmmo = (m_cheatsActive & (CHEAT_GODMODE | CHEAT_INFAMMO)) != 0 ? 1 : 0;
    // 2: the one-shot cheats.
    if (IsPlayerInPlay()) {
        if ((m_cheatsActive & CHEAT_FULLHEALTH) != 0) {
            if (auto* player = dynamic_cast<PlayerObject*>(m_player)) player->AddHealth(player->GetMaxHealth());
        }
        if ((m_cheatsActive & CHEAT_FULLAMMO) != 0) RefillPlayerAmmo();
    }
    // 3: they drop from the active set whether or not they were carried out.
    m_cheatsActive &= ~(CHEAT_FULLHEALTH | CHEAT_FULLAMMO);
}

void Game::ApplyFlipScreenCheat() {
    // Not part of ApplyCheats, so a change of this cheat needs its own call. Writing 0 when the
    // cheat is off undoes an earlier flip.
    if (m_device != nullptr) m_device->SetRenderState(4, (m_cheatsActive & CHEAT_FLIPSCREEN) != 0 ? 1 : 0);
}

// --- Mission texts ---------------------------------------------------------------------

void Game::ShowMissionText(const char16_t* text, uint32_t flags) {
    MissionInfo& mi = m_missionInfo;
    // Without a text the current objective is shown again.
    if (text == nullptr) text = mi.missionText.CurrentObjectiveText;
    DebugChannel_Text("mission_text ", text);
    if (flags & MISSION_TEXT_DELAY) {
        if (mi.missionText.delayed.pending != 0.0f) {
            // Show the waiting text first; the new one waits in its place. The
            // waiting text is copied out because its buffer is reused below.
            char16_t waiting[GAME_TEXT_CHARS];
            WideCopyBounded(mi.missionText.delayed.text, waiting, GAME_TEXT_CHARS);
            // The stored flags never contain the delay flag, because it is stripped below. The
            // nested call therefore shows its text at once and goes no deeper. With A waiting and
            // B arriving delayed, A is shown now and B takes its place.
            uint32_t waitingFlags = mi.missionText.delayed.flags;
            mi.missionText.delayed.pending = 0.0f;
            ShowMissionText(waiting, waitingFlags);
        }
        // The objective flag stays in the stored flags, so a delayed objective becomes the current
        // one only when its text is shown.
        mi.missionText.delayed.flags = flags & ~MISSION_TEXT_DELAY;
        WideCopyBounded(text, mi.missionText.delayed.text, GAME_TEXT_CHARS);
        mi.missionText.delayed.pending = 1.0f;
        return;
    }
    if (flags & MISSION_TEXT_OBJECTIVE) {
        SetObjectiveText(text);
        // Used up here, so it does not reach the flags kept with the shown text.
        flags &= ~MISSION_TEXT_OBJECTIVE;
    }
    WideCopyBounded(text, mi.missionText.shown, GAME_TEXT_CHARS);
    mi.missionText.pShown = mi.missionText.shown;
    mi.missionText.showing = 1;
    mi.missionText.shownFlags = uint16_t(flags);
    if (!(flags & MISSION_TEXT_NO_PAUSE)) Pause(true, true);
}

// Game::Unlock and Game::IsUnlocked are with the progress file (game/save/progress.cpp).

void Game::SetObjectiveText(const char16_t* text) {
    MissionInfo& mi = m_missionInfo;
    // Without a text the mission's own objective pointer is tried, and if that is null too the
    // objective becomes empty.
    if (text == nullptr) text = mi.pCurrentObjectiveText;
    if (text == nullptr) {
        mi.missionText.CurrentObjectiveText[0] = 0;
        return;
    }
    // ShowMissionText passes this very buffer when it is called without a text but with the
    // objective flag; there is nothing to copy then.
    if (text == mi.missionText.CurrentObjectiveText) return;
    WideCopyBounded(text, mi.missionText.CurrentObjectiveText, GAME_TEXT_CHARS);
}

bool Game::IsPlayerInPlay() const {
    // The null tests come before the calls they guard, so this may be asked at any time, even
    // during construction, where it answers false.
    return m_player != nullptr && !m_player->IsDead() && m_levelManager != nullptr &&
           m_levelManager->GetEndState() == LEVEL_END_PLAYING;
}

// --- Levels ------------------------------------------------------------------------------

void Game::QueueFirstLevel() {
    const char* commandLine = GetCommandLine();
    if (commandLine == nullptr || commandLine[0] == 0) {
        RequestLevel("lev_shell");
        return;
    }
    char name[GAME_NAME_CHARS + 1];
    // strncpy writes no terminator when the command line fills the whole length, hence the extra
    // character and the explicit zero. A longer command line is cut, and the cut name is what gets
    // checked and requested.
    std::strncpy(name, commandLine, GAME_NAME_CHARS);
    name[GAME_NAME_CHARS] = 0;
    if (IsSafeLevelName(name)) {
        RequestLevel(name);
    } else {
        // A level is a folder of the data folder: a name that would reach
        // outside it is not a level.
        ReportLevelNotLoaded(name, "the name would reach outside the data folder");
        RequestLevel("lev_shell");
    }
}

// RequestLevel, RequestLevelWide, LoadLevelNarrow, LoadLevel and UnloadLevel: level_switching.cpp.

// --- Process entry -------------------------------------------------------------------------

int RunGame(const KIV_StartRecord* start, const char* commandLine) {
    // The Game lives in the engine's memory, so it is built in place, and ends with an explicit
    // destructor call followed by Free.
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(Game), Log2Align<Game>(), "new");
    Game* game = new (memory) Game(commandLine, "Game", start);
    g_game = game;
    int exitCode = game->Run();
    // A nonzero result of Run wins; otherwise the game's own exit code is returned.
    if (exitCode == 0) exitCode = game->GetExitCode();
    // Must precede the destructor, since the options are members of the Game.
    game->SaveOptionsIfChanged();  // the options (key bindings among them) outlive the run
    game->~Game();
    KIV_Memory::Global().Free(memory);
    g_game = nullptr;
    return exitCode;
}

// --- Helpers ---------------------------------------------------------------------------------

int WideCopyUntil(const char16_t* source, char16_t* destination, char16_t stop, int capacity) {
    // Returns the number of characters copied, without the terminator. With stop '|', "ab|cd"
    // gives "ab" and 2; with a capacity of 2 it gives "a" and 1. A null source gives an empty
    // string.
    if (destination == nullptr || capacity <= 0) return 0;
    int n = 0;
    if (source != nullptr) {
        while (n < capacity - 1 && source[n] != 0 && source[n] != stop) {
            destination[n] = source[n];
            ++n;
        }
    }
    destination[n] = 0;
    return n;
}

int WideCopyBounded(const char16_t* source, char16_t* destination, int capacity) {
    // Returns 0 when the text fitted and -1 when it was cut or there is no destination. With a
    // capacity of 4, "abc" fits exactly, while "abcd" becomes "abc" with -1.
    if (destination == nullptr || capacity <= 0) return -1;
    if (source == nullptr) {
        destination[0] = 0;
        return 0;
    }
    for (int i = 0; i < capacity; ++i) {
        destination[i] = source[i];
        if (source[i] == 0) return 0;
    }
    // Overwrites the last character copied, so a cut text is still terminated.
    destination[capacity - 1] = 0;
    return -1;
}

bool IsSafeLevelName(const char* name) {
    if (name == nullptr || name[0] == 0) return false;
    // Looks one character past the limit to tell a name of exactly the permitted length from a
    // longer one, without scanning further.
    size_t length = strnlen(name, GAME_NAME_CHARS + 1);
    if (length > GAME_NAME_CHARS) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '\\' || c == '/' || c == ':') return false;
        // Reading one ahead stays inside the string: at the last character it meets the
        // terminator. A lone dot passes, so "lev.1" is accepted and "lev..1" is not.
        if (c == '.' && name[i + 1] == '.') return false;
    }
    return true;
}
