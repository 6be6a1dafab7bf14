// MusicManager: picks the level's music by the state of play.
//
// Once per frame it counts the enemies near the player and those fighting,
// and moves between silence, an ambient track, a stealth track, two skirmish
// tracks and a battle track, with victory and defeat tracks on request. The
// tracks are the audio system's music streams, chosen from a table by the
// level's environment type; every switch holds for a while, the skirmish and
// stealth tracks return only three minutes after they last started, and
// music that has played long enough falls silent for a while. The thresholds
// come from the level's global settings (AIGlobals).
//
//   Update        the choice above (Algorithms of the music manager)
//   Reset         silence; called at level load and unload and before a success movie
//   Pause/Resume  nested; the outermost pause pauses the track
//   SetVictory / SetDefeat   ask for the victory or defeat track
//
// While the game is paused with a player in the level the choice rests,
// except for the tracks that play on through pauses: the end of a mission
// asks for its victory (variant 0) or defeat track in the frame whose text
// or page pauses the game, and they start there, at once, over whatever
// played (also when the track was chosen before, at the player's death, and
// still waits for the end of a segment).
#pragma once
#include <cstdint>

// MusicManager states.
enum : int32_t {
    MUSIC_SILENCE = -1,
    MUSIC_AMBIENT = 0,
    MUSIC_STEALTH = 1,
    MUSIC_SKIRMISH_2 = 2,
    MUSIC_BATTLE = 3,
    MUSIC_SKIRMISH_1 = 4,
    MUSIC_VICTORY = 5,
    MUSIC_DEFEAT = 6,
};

constexpr int MUSIC_ENVIRONMENTS = 5;  // environment types 1 to 5 have tracks
constexpr int MUSIC_STATES = 7;
// How long one track choice holds (seconds).
constexpr float MUSIC_HOLD = 10.0f;
constexpr float MUSIC_HOLD_FOREVER = 600000.0f;
constexpr float MUSIC_HOLD_AFTER_END = 5.0f;
// A skirmish or stealth track returns only this long after it last started.
constexpr float MUSIC_REPEAT_SECONDS = 180.0f;

class MusicManager {
  public:
    MusicManager();
    ~MusicManager();

    void Update(float dt);
    void Reset();
    void Pause();
    void Resume();
    void SetVictory(int variant);
    void SetDefeat();

    int32_t GetState() const { return m_state; }
    int32_t GetMusicHandle() const { return m_musicHandle; }
    uint32_t GetBattleCount() const { return m_battleCount; }
    uint32_t GetNearbyCount() const { return m_nearbyCount; }
    float GetHoldTimer() const { return m_holdTimer; }
    // The track of a state in an environment type (1 to 5), or null.
    static const char* GetTrack(int32_t envType, int32_t state);

  private:
    // Counts the enemies near the player and those fighting.
    void CountEnemies();
    // The candidate state of a scan, by the state table.
    int32_t ScanCandidate(bool playing, float now);
    // The quiet-down rule of the skirmish and battle states.
    int32_t QuietDown(int32_t candidate, float now);
    void Switch(int32_t candidate);
    // Whether the victory (variant 0) or defeat track, the tracks that play
    // on through pauses, is asked for and not yet heard: not chosen yet, or
    // chosen and waiting behind the track that plays; *kept is that state.
    bool KeptTrackWaits(int32_t* kept) const;
    // While paused: starts that track, first stopping the one that plays.
    void StartKeptTrack();

    float m_scanTimer = 0.0f;
    float m_playTime = 0.0f;
    float m_holdTimer = 0.0f;
    int32_t m_musicHandle = 0;
    uint8_t m_victoryRequested = 0;
    uint8_t m_victoryVariant = 0;
    uint8_t m_defeatRequested = 0;
    uint32_t m_battleCount = 0;
    uint32_t m_nearbyCount = 0;
    int32_t m_state = MUSIC_SILENCE;
    uint32_t m_pauseCount = 0;
};
