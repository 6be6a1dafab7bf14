// Game: the one application object of the program, the game side of the spine.
//
//   RunGame                 (start record, command line) -> 0: makes, runs and destroys the Game
//   Game::Game / ~Game      creates the 22 subsystems in a fixed order, registers and loads the
//                           options, queues the first level; destroys them in its own fixed order
//   Game::Init              fills the engine's start-up configuration and starts the engine
//   Game::Update            one frame (game_frame.cpp)
//   Game::Render            draws one frame into the letterboxed world view, then the interface
//   Game::Pause             nested pause of the game; the outermost resume runs the deferred call
//   Game::DeferCall         a call held back until the game is not paused
//   Game::SetSlowMotion     slow motion, handed to the clock and the audio only when it changes
//   Game::RegisterOptions   the options block and the option store (game_options.cpp)
//   Game::ApplyOptions      pushes the options into the engine
//
// The Game derives from KIV_PCApp and overrides Init, Update and Activate. Every
// subsystem reaches it through the global game pointer g_game, which is valid from
// the start of the constructor to the end of the destructor.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/kiv_app.h"
#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"

class Object;
class PubObject;
class PhysicsWorld;
class LevelManager;
class LandscapeSystem;
class CameraSystem;
class ControlSystem;
class TargetingSystem;
class UIManager;
class PubScreen;
class RenderSystem;
class DecalSystem;
class ObjectSystem;
class MusicManager;
class FxSystem;
class StreamerSystem;
class LandscapeGrid;
class PostFxBuffers;
class PostFxSystem;
class PathingGrid;
class MenuSystem;
class MessageLines;
class TextDatabase;
class SaveArchive;
struct KIV_PoolDesc;

// Level and user-visible names hold at most this many characters and a terminator.
constexpr int GAME_NAME_CHARS = 259;
constexpr int GAME_TEXT_CHARS = 1024;             // mission texts: at most 1,023 characters are kept
constexpr uint32_t GAME_LOCALE_TAG = 0x64666C74;  // 'dflt'
constexpr int GAME_WEAPON_COUNT = 28;
constexpr int GAME_DIFFICULTY_COUNT = 4;
constexpr int GAME_UNLOCK_CATEGORIES = 5;
constexpr int GAME_UNLOCKS_PER_CATEGORY = 32;

// Packed display mode: bits 0..15 width, bits 16..30 height, bit 31 set for
// any depth other than 16 bits per pixel.
constexpr uint32_t PackDisplayMode(int width, int height, int bitsPerPixel) {
    return (uint32_t(width) & 0xFFFFu) | ((uint32_t(height) & 0x7FFFu) << 16) |
           (bitsPerPixel != 16 ? 0x80000000u : 0u);
}
constexpr int DisplayModeWidth(uint32_t mode) {
    return int(mode & 0xFFFFu);
}
constexpr int DisplayModeHeight(uint32_t mode) {
    return int((mode >> 16) & 0x7FFFu);
}
constexpr int DisplayModeDepth(uint32_t mode) {
    return (mode & 0x80000000u) != 0 ? 32 : 16;
}
constexpr uint32_t GAME_DEFAULT_RESOLUTION = PackDisplayMode(640, 480, 32);

// The user options, registered as "&m_options." followed by the member name.
struct GameOptions {
    uint8_t invincible;    // set from the cheats
    uint8_t infiniteAmmo;  // set from the cheats
    bool m_Subtitles;
    bool m_SubtitlesGame;
    uint32_t m_numUnlocked[GAME_UNLOCK_CATEGORIES];
    uint32_t m_unlocked[GAME_UNLOCK_CATEGORIES][GAME_UNLOCKS_PER_CATEGORY];
    uint32_t m_cheatsKnown;
    float m_soundVolume;
    float m_voiceVolume;
    float m_musicVolume;
    int32_t m_textureQuality;
    int32_t m_textureLod;
    int32_t m_modelLod;
    uint32_t m_resolution;
    int32_t m_maxTextures;
    float m_drawDistance;
    float m_brightness;
    float m_mouseSensitivity;
    bool m_enablePostFx;
    bool m_enableBumpMapping;
    bool m_enableShadows;
    bool m_enableDecals;
    bool m_enablePixelShaders;
    bool m_skinHQ;
    bool m_autoAim;
    uint8_t m_changed;       // written at the next SaveOptionsIfChanged
    uint8_t m_failedToLoad;  // "options.opt" exists but could not be read
};

// One weapon kind: ten names of 32 bytes and the limits the level fills.
struct GameWeapon {
    char templateName[32];
    char weaponName[32];
    char shopInfo[32];
    char shopAwardKey[32];
    char shopAward[32];
    char hudText[32];
    char crosshair[32];
    char fireAnim[32];
    char camera[32];
    char pickup[32];
    int32_t maxClip;
    int32_t maxAmmo;
    float range;
    float spreadPercent;
};

struct GameState {
    uint32_t turretMode;
    Object* pTurret;
    float slowMotionFactor;  // 1.0 = off
    float slowMotionTimer;   // seconds; 0 = no limit
    uint32_t reserved0;
    uint32_t blackHoleCount;
    float guyFawkesTimer;
    uint32_t reserved1;
};

// The weapon kinds of the weapon table, as the mission's loadout and the
// level's weapon limits index them.
enum : int {
    WEAPON_MACHINEGUN = 0,
    WEAPON_SNIPERGUN = 1,
    WEAPON_RIFLE = 2,
    WEAPON_VINDALOO = 3,
    WEAPON_GURNER = 4,
    WEAPON_SHARKGUN = 5,
    WEAPON_GUYFAWKES = 6,
    WEAPON_BUNCHOFFIVES = 7,
    WEAPON_TOPSYTURVY = 8,
    WEAPON_BLACKHOLE = 9,
    WEAPON_STICKYBOMB = 10,
    WEAPON_BASE_DEFEND = 24,
    WEAPON_LOADOUT_KINDS = 11,
};

constexpr int ARMY_TAG_RANGES = 4;  // entry 0 and the three the level names

// The AI tuning record that the mission object and the level's global
// settings fill, and the AI and the music manager read. Cleared at every level load.
struct AIGlobals {
    // Mission object.
    int32_t maxFiring;
    int32_t maxScale;
    uint32_t armyBreachOpenTrigger;
    uint32_t armyBreachCloseTrigger;
    uint32_t armyBreachMarkerTag;
    int32_t armyBreachRunMax;
    int32_t armyBreachRunCount;  // troops in the breach run now (kept by the AI)
    uint8_t armyBreach;
    float armyMin1[2];
    float armyMax1[2];
    float armyMin2[2];
    float armyMax2[2];
    // Level globals.
    int32_t armyMaxGrunts;
    int32_t armyPauseCount;
    int32_t armyUnpauseCount;
    uint32_t armyMarkerTagMin[ARMY_TAG_RANGES];
    uint32_t armyMarkerTagMax[ARMY_TAG_RANGES];
    uint32_t armyLadderTagMin[ARMY_TAG_RANGES];
    uint32_t armyLadderTagMax[ARMY_TAG_RANGES];
    float pickupDropFactor;
    float pickupLowHealthThreshold;
    float pickupHealthPct_Low;
    float pickupHealthPct_Normal;
    float pickupCurWeaponPct;
    float pickupNonCurWeaponPct;
    float pickupStickyBombPct;
    float topsyTurvyDuration;
    float topsyTurvyRadius;
    char topsyTurvyChildBone[32];
    int32_t topsyTurvyFallPCT;
    char bofGloveChildBone[32];
    char bofGloveParentBone[32];
    float bofSpeedFactor;
    float bofGravityFactor;
    float bofHitForceFactor;
    float bofUpForcePunch1;
    float bofUpForcePunch2;
    float bofUpForcePunch3;
    float cameraFalloff;
    float cameraFadeInRate;
    float cameraFadeOutRate;
    float damageFlashDuration;
    char teammateCommandFX[32];
    float twigletMaxDistance;
    float alarmAIMaxDistance;
    int32_t musicSuspense;
    int32_t musicBattle;
    float musicNearbyRange;
    float musicAgroRange;
    float musicPlayTime;
    float musicPlayDelayMin;
    float musicPlayDelayMax;
    // Written by the music manager: when the last skirmish and stealth tracks started.
    float musicSkirmLastTime;
    float musicSuspenseLastTime;
    // Written by the weapons: while the topsy-turvy weapon or the boxing
    // gloves are in play, buildings release no troops.
    float topsyTurvyTimer;
    uint8_t isBOFMode;
    // Written by the player: the bunch-of-fives sequence (Fire does nothing
    // after it until released), its locked targets and their launch timers,
    // how long the machine gun has been fired without a pause.
    uint8_t justLeftBOFMode;
    int32_t bofNumTargets;
    float bofLaunchTimers[4];
    float machineGunFiringTimer;
    // Written by the twiglets: how many hang on the player (each slows it by a quarter).
    int32_t twigletAttachCount;
    // Written by the twiglets: the game time a twiglet last jumped to get a bomb out.
    float twigletJumpLastTime;
};

// A timer of the AI and teammate timer blocks: when it started, the delay to
// its next event and the range that delay is drawn from.
struct AITimer {
    float start;
    float nextDelay;
    float minDelay;
    float maxDelay;
};

// The AI's timers, filled by the mission object.
struct AITimers {
    uint32_t frameCounter;      // counted during a frame
    uint32_t lastFrameCounter;  // the count of the frame before
    float alarmMinDelay;
    float alarmMaxDelay;
    float guyFawkesDuration;
    AITimer voice;
    AITimer ambient;
    AITimer sniper;
    AITimer peasant;
    AITimer death;
    AITimer bully;
    AITimer taunt;
    float groupKillLevel;  // raised by kills, decays over time
    float groupKillDecayRate;
    float groupKillNeeded;
    float groupKillTimer;  // counts down to the next group dismay cue
    float groupKillDelayMin;
    float groupKillDelayMax;
    float starts[3];  // further timers that start with the mission
    // Kept by the AI characters.
    int32_t aiDeathCount;    // AI deaths that were not silent
    float enemyKillCount;    // enemies killed
    float lastLaunchTime;    // game time of the last body launched away from an attacker
    float lastLeapTime;      // game time of the last leap at the player
    float nextLeapDelay;     // seconds until the next leap may come
    float lastPlatoonCharge; // game time of the last platoon's charge cry
    float guyFawkesTime;     // game time of the last guy fawkes effect on an AI
};

struct TeammateTimers {
    float starts[2];
};

struct BaseDefendTimers {
    AITimer ladder;  // the army's ladder timer
};

struct MissionText {
    uint32_t flags;
    char16_t text[GAME_TEXT_CHARS];
    float pending;  // 1.0 while a delayed text waits
};

// The mission state block, cleared at every level load.
struct MissionInfo {
    uint8_t playerHasTickerbomb;
    uint8_t alarmTriggered;
    uint8_t baseDefendFailureMode;
    uint8_t preventCrosshair;
    uint8_t tickerBombActive;
    uint8_t vindalooUpgraded;
    uint8_t turretUpgraded;
    uint8_t preSuccess;
    uint8_t tickerBombTextShowing;
    struct {
        MissionText delayed;
        uint8_t showing;
        uint16_t shownFlags;
        char16_t shown[GAME_TEXT_CHARS];
        const char16_t* pShown;
        char16_t CurrentObjectiveText[GAME_TEXT_CHARS];
    } missionText;
    float tickerBombExplodeTimer;
    uint32_t compassObjectiveTag;
    const char16_t* pCurrentObjectiveText;
    // The mission's text keys, movie names and next level (null when none),
    // kept by the mission object, which clears them when it leaves play.
    const char* successText;
    const char* failureText;
    const char* failureTexts[3];
    const char* timeoutText;
    const char* startMovie;
    const char* successMovie;
    const char* nextLevel;
    // Written by the mission object.
    int32_t envType;  // selects the music track table
    uint32_t startInTurretTag;
    int32_t alarmGeneratorMaxTroops;
    uint32_t alarmTriggerActivate;
    uint32_t alarmTriggerDeactivate;
    int32_t gruntWallCounterTag;
    uint8_t pauseAtEnd;
    uint8_t playerHasJetpack;
    uint8_t playerAddWeapon[WEAPON_LOADOUT_KINDS];     // by weapon kind
    uint8_t playerRemoveWeapon[WEAPON_LOADOUT_KINDS];  // by weapon kind
    int32_t playerSetAmmo[WEAPON_LOADOUT_KINDS];       // ammunition or count by weapon kind; negative: keep
    int32_t peasantMaxCasualties;
    int32_t peasantMaxSaved;
    uint32_t peasantSavedTrigger;
    uint32_t peasantSuccessTrigger;
    uint32_t shadowColour;  // ARGB
    uint32_t pauseCount;
    float pauseStartTime;
    uint32_t playerDamageFlashFlags;
    uint32_t peasantNumCasualties;
    uint32_t peasantNumSaved;
    uint32_t peasantsCarried;
    uint32_t stats[6];
    float score[4];
};

// ShowMissionText flags.
enum : uint32_t {
    MISSION_TEXT_DELAY = 0x2,
    MISSION_TEXT_NO_PAUSE = 0x8,
    MISSION_TEXT_OBJECTIVE = 0x10,
};

// Game flag byte.
enum : uint8_t {
    GAME_FLAG_INTRO_SHOWN = 0x02,
    GAME_FLAG_REPLAY = 0x04,
    GAME_FLAG_QUICK_SAVE = 0x08,
    GAME_FLAG_UNLOCK_ON_START = 0x20,
};

using GameCall = void (*)(void* argument);
// Test and tool hook: told about every subsystem object the Game creates
// (created true) and destroys (created false), in order.
using GameSubsystemObserver = void (*)(const char* name, bool created);

class Game : public KIV_PCApp {
  public:
    Game(const char* commandLine, const char* title, const KIV_StartRecord* start);
    ~Game() override;

    bool Init(const KIV_AppConfig* config, const char* title, const KIV_StartRecord* start) override;
    // The engine's frame, after the debug channel's input script has set the coming frame's keys.
    void Frame() override;
    void Update(float dt) override;
    void Activate(bool active) override;

    static uint32_t GetLocaleTag() { return GAME_LOCALE_TAG; }
    static void OnDeviceLost(void* game);
    static void OnDeviceReset(void* game);
    [[noreturn]] static void OnOutOfMemory(size_t size, const char* tag);
    // The fatal screen: never returns.
    [[noreturn]] void ShowFatalScreen(uint32_t bannerColour);

    // Persistent player record and the game record.
    void ResetGame(bool resetDifficulty, bool resetPersist);
    void BackupPersist();
    void RestorePersist();
    void RefreshPersist(bool backup);
    void ApplyCheats();
    void ApplyFlipScreenCheat();

    // Mission texts (wide; null: the current objective text).
    // The lists of unlocked names (0 movies, 1 levels, 2 tokens, 3 bonus
    // levels, 4 features; game/save/progress.h): adds the name when the
    // category accepts it and has room; with save, writes where the category
    // is kept. Tokens run the token rewards afterwards.
    void Unlock(const char* name, int category, bool save);
    // True when the category accepts the name and it is in its list.
    bool IsUnlocked(const char* name, int category) const;
    // The timing value each token message raises by 2500.0 (nothing else uses it yet).
    double m_tokenTiming = 0.0;

    void ShowMissionText(const char16_t* text, uint32_t flags);
    void SetObjectiveText(const char16_t* text);
    bool IsPlayerInPlay() const;

    // Levels: queued by name and loaded at the start of the next frame.
    void RequestLevel(const char* name);
    void RequestLevelWide(const char16_t* name);
    bool LoadLevelNarrow(const char* name, int layer, bool restoring);
    bool LoadLevel(const char16_t* name, int layer, bool restoring);
    // Loads the queued level; a request that leaves no level to play in (a
    // saved game that cannot be read, a command) brings up the front end.
    void LoadPendingLevel();
    void UnloadLevel();
    bool HasPendingLevel() const { return m_pendingLevel != 0; }
    const char16_t* GetPendingLevel() const { return m_pendingLevelName; }

    // Frame (game_frame.cpp).
    void Render();
    void Pause(bool pause, bool greyOut);
    bool IsPaused() const { return m_missionInfo.pauseCount != 0; }
    void SetPauseGreyOut(bool on);
    void DeferCall(GameCall function, void* argument);
    void RunDeferredCall();
    void SetSlowMotion(float factor, float seconds);
    void UpdateSlowMotion(float dt);
    void RequestQuickSave();
    static void OpenQuickSaveMenu(void* name);
    // Substeps of a frame of dt seconds: n = 1 + trunc(20 dt), at most 5; each at most 0.05 s.
    static void ComputeSubsteps(float dt, int32_t* subSteps, float* subDelta);
    // The band the 3-D world is drawn in: full width, 11.25 % to 88.75 % of the height.
    static void ComputeWorldViewport(int width, int height, int* x, int* y, int* viewWidth, int* viewHeight);

    // Options (game_options.cpp).
    void RegisterResolutionOption();
    void RegisterOptions();
    void ApplyOptions(bool changed);
    // The options' sound, voice and music volumes into the audio system: a
    // level loads silent and is heard from the end of its first frame.
    void ApplyVolumes();
    void SaveOptionsIfChanged();
    void SetDifficulty(uint32_t level);
    void FillWeaponTable();
    // Brings every option into its range (the display mode into what the
    // display can show, key codes into the key space); true when one changed.
    // Each change is said on standard error with the options file's name.
    bool ValidateOptions();
    // The display mode alone, said on standard error only with report.
    bool ValidateDisplayMode(bool report);

    static void SetSubsystemObserver(GameSubsystemObserver observer) { s_observer = observer; }
    uint32_t GetPhysicsStepCounter() const { return m_physicsStepCounter; }
    // The game time the level's physics has been given since the level loaded.
    double GetPhysicsClock() const { return m_physicsClock; }
    KIV_PoolDesc* GetListNodePool() const { return m_listNodePool; }
    void SetSkipPhysicsOnce() { m_skipPhysicsOnce = 1; }
    // The player entered the pub: its shop opens at the end of the update.
    void RequestShop(PubObject* pub) {
        m_shopPub = pub;
        m_openShop = 1;
    }
    PubObject* GetShopPub() const { return m_shopPub; }
    void ClearShopRequest() {
        m_shopPub = nullptr;
        m_openShop = 0;
    }
    // The pub-screen open mark: set while the shop's screen is open.
    bool IsPubScreenOpen() const { return m_pubScreenOpen != 0; }
    void SetPubScreenOpen(bool open) { m_pubScreenOpen = open ? 1 : 0; }
    bool IsLevelJustLoaded() const { return m_levelJustLoaded != 0; }
    bool HasDeferredCall() const { return m_deferredCall != nullptr; }
    // The process's exit code once Run ends: 0, or 1 when the start could load nothing.
    int GetExitCode() const { return m_exitCode; }
    // The world viewport of the last drawn frame (x, y, width, height).
    const int* GetLastWorldViewport() const { return m_lastWorldViewport; }

    GameOptions m_options{};
    uint32_t m_cheatsActive = 0;
    uint32_t m_difficulty = 1;
    float m_difficultyRow[5] = {};
    uint8_t m_gameFlags = 0;
    uint8_t m_hudOff = 0;       // the HUD's weapon and select widgets stay hidden
    uint8_t m_poseRefresh = 0;  // while set, every posed object takes its pose again each frame
    struct {
        uint32_t game[3];
        uint32_t game_EndOfLevelBackup[3];
    } m_persist{};
    KIV_Matrix m_cameraMat{};
    Object* m_player = nullptr;

    PhysicsWorld* m_physics = nullptr;
    LevelManager* m_levelManager = nullptr;
    LandscapeSystem* m_landscape = nullptr;
    CameraSystem* m_camera = nullptr;
    ControlSystem* m_control = nullptr;
    TargetingSystem* m_targeting = nullptr;
    UIManager* m_ui = nullptr;
    PubScreen* m_pubScreen = nullptr;
    RenderSystem* m_render = nullptr;
    DecalSystem* m_decals = nullptr;
    ObjectSystem* m_objects = nullptr;
    MusicManager* m_music = nullptr;
    FxSystem* m_fx = nullptr;
    StreamerSystem* m_streamers = nullptr;
    LandscapeGrid* m_landscapeGrid = nullptr;
    PostFxBuffers* m_postFxBuffers = nullptr;
    PostFxSystem* m_postFx = nullptr;
    PathingGrid* m_pathingGrid = nullptr;
    MenuSystem* m_menus = nullptr;
    MessageLines* m_messageLines = nullptr;
    TextDatabase* m_textDatabase = nullptr;
    SaveArchive* m_saveArchive = nullptr;

    GameState m_state{};
    uint32_t m_aiTargetTag = 0;
    BaseDefendTimers m_baseDefendTimers{};
    TeammateTimers m_teammateTimers{};
    AITimers m_aiTimers{};
    AIGlobals m_aiGlobals{};
    MissionInfo m_missionInfo{};
    float m_autoAimFactor[2] = {};
    float m_autoAimMultiFactor[2] = {};
    float m_autoAimBaseFactor[2] = {};
    float m_autoAimBOFFactor[2] = {};
    float m_autoAimStickyBombFactor[2] = {};
    float m_autoAimGurnerFactor[2] = {};
    float m_autoAimSharkGunFactor[2] = {};
    float m_cameraZoomTime = 0.0f;
    // Shot statistics of the stats page.
    uint32_t m_statShotsFired = 0;
    uint32_t m_statShotsHit = 0;
    uint32_t m_statHeadShots = 0;
    // The mission's token was collected in this play (cleared when a level is switched to).
    bool m_tokenFound = false;
    GameWeapon m_globalWeapons[GAME_WEAPON_COUNT] = {};
    float m_subDelta = 1.0f / 60.0f;
    int32_t m_subSteps = 1;

    // The Game's saved members (game_save_table.cpp), saved with the camera
    // system, and the tables of the records among them.
    static const SaveTableEntry CLASSP(Game)[];
    static const SaveTableEntry CLASS(GameState)[];
    static const SaveTableEntry CLASS(AIGlobals)[];
    static const SaveTableEntry CLASS(MissionInfo)[];
    static const SaveTableEntry CLASS(AITimer)[];
    static const SaveTableEntry CLASS(AITimers)[];

  private:
    template <class T>
    T* CreateSubsystem(const char* name);
    template <class T>
    void DestroySubsystem(T*& object, const char* name);
    void CreateGameSubsystems();
    void DestroySubsystems();
    void QueueFirstLevel();
    // Reads the device's display mode back; a different one is stored and marked changed.
    void ReadDisplayModeBack();
    static void OnInputActionsOption(void* context, int event, const char* name, int type, void* storage,
                                     uint32_t size);

    static GameSubsystemObserver s_observer;

    const KIV_StartRecord* m_start = nullptr;
    KIV_PoolDesc* m_listNodePool = nullptr;
    uint32_t m_physicsStepCounter = 0;
    // The game time the level's physics has been given (the frames it could step in).
    double m_physicsClock = 0.0;
    uint8_t m_levelJustLoaded = 0;
    uint8_t m_pendingLevel = 0;
    uint8_t m_skipPhysicsOnce = 0;
    uint8_t m_openShop = 0;
    PubObject* m_shopPub = nullptr;
    uint8_t m_pubScreenOpen = 0;
    uint8_t m_lastActive = 1;
    char16_t m_pendingLevelName[GAME_NAME_CHARS + 1] = {};
    GameCall m_deferredCall = nullptr;
    void* m_deferredArgument = nullptr;
    int m_lastWorldViewport[4] = {};
    int m_exitCode = 0;
};

extern Game* g_game;

// The running game's physics world and sound system; null before the game made them.
inline PhysicsWorld* GamePhysics() {
    Game* game = g_game;
    return game != nullptr ? game->m_physics : nullptr;
}
inline KIV_Audio* GameAudio() {
    Game* game = g_game;
    return game != nullptr ? game->GetAudio() : nullptr;
}
// The running game's effects system; null before the game made it.
inline FxSystem* GameEffects() {
    Game* game = g_game;
    return game != nullptr ? game->m_fx : nullptr;
}
// True while the running game is paused.
inline bool GamePaused() {
    const Game* game = g_game;
    return game != nullptr && game->IsPaused();
}

// The cosine of 2 degrees, twice: the facing tolerance of the game's angle tests.
extern const float g_cosTwoDegrees[2];

int RunGame(const KIV_StartRecord* start, const char* commandLine);

// The asset images' allocation callbacks that the Game installs: pool memory
// of category 8, 4-byte aligned, tagged "map managed memory". The process
// entry installs its own allocation first and shares the free.
void* AllocAssetMemory(size_t size);
void FreeAssetMemory(void* pointer);

// Copies up to the stop character or the end and terminates the copy;
// answers the number of characters copied. At most capacity - 1 characters
// are copied, so the terminator always fits.
int WideCopyUntil(const char16_t* source, char16_t* destination, char16_t stop, int capacity);
// Copies at most capacity characters and always terminates (a cut copy loses
// its last character to the terminator); 0, or -1 when the source did not fit.
int WideCopyBounded(const char16_t* source, char16_t* destination, int capacity);
// True for a level name that stays inside the data folder: not empty, at most
// 259 characters, no '\', '/' or ':' and no "..".
bool IsSafeLevelName(const char* name);
// Says on standard error and on the debug channel that the named level cannot
// be loaded, and why, as the front end is loaded in its place.
void ReportLevelNotLoaded(const char* name, const char* reason);
