/*
 * Moves the level's music between states and starts or stops the stream that belongs to each.
 * Update runs the timers and, when no hold or pending stream blocks it, forms a candidate from the
 * play-time limit, a victory or defeat request, or ScanCandidate, which counts enemies first.
 * Switch turns the candidate into a stream or a silence and sets the next hold. The times that
 * space out skirmish and stealth tracks live in the game's AIGlobals, where 0 means not started
 * yet.
 */
#include "game/levelobjects/music_manager.h"

#include <strings.h>

#include <cstdio>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/objects/object_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Tracks by environment type (1 to 5) and state (0 to 6).
const char* const kTracks[MUSIC_ENVIRONMENTS][MUSIC_STATES] = {
    {"l1amb", "stealth", "skirm2", "l1bat", "skirm1", "l1vic", "l1def"},
    {"l2amb", "stealth", "skirm2", "l2bat", "skirm1", "l2vic", "l2def"},
    {"l3amb", "stealth", "skirm2", "l3bat", "skirm1", "l3vic", "l3def"},
    {"l4amb", "stealth", "skirm2", "l4bat", "skirm1", "l4vic", "l4def"},
    {"l5amb", "stealth", "skirm2", "l5bat", "skirm1", "l5vic", "l5def"},
};
constexpr const char* kTurretTrack = "basedefend";
constexpr const char* kFrontEndTrack = "l2amb";

// The music stream plays and has not been asked to end.
bool IsMusicPlaying(KIV_Audio* audio) {
    if (audio == nullptr) return false;
    const int32_t handle = audio->GetMusicHandle();
    if (handle == 0 || !audio->IsPlaying(handle)) return false;
    const KIV_AudioVoice* voice = audio->FindVoice(handle);
    return voice != nullptr && (voice->stream.flags & KIV_STREAM_STATE_ENDING) == 0;
}

// At least the repeat time has passed since the time (0: never).
bool LongSince(float now, float time) {
    // With time 0 this turns true once the clock reads 180, so callers that must tell "not
    // started" apart test for 0 themselves.
    return now - MUSIC_REPEAT_SECONDS >= time;
}

}  // namespace

MusicManager::MusicManager() {
    m_musicHandle = 0;
    Reset();
}

MusicManager::~MusicManager() = default;

const char* MusicManager::GetTrack(int32_t envType, int32_t state) {
    // Types count from 1 and states from 0: type 3 with MUSIC_BATTLE reads kTracks[2][3], "l3bat".
    // MUSIC_SILENCE is -1 and gets null.
    if (envType < 1 || envType > MUSIC_ENVIRONMENTS || state < 0 || state >= MUSIC_STATES) return nullptr;
    return kTracks[envType - 1][state];
}

void MusicManager::Reset() {
    m_state = MUSIC_SILENCE;
    m_scanTimer = 0.0f;
    m_playTime = 0.0f;
    m_holdTimer = 1.0f;
    m_battleCount = m_nearbyCount = 0;
    m_victoryRequested = m_victoryVariant = m_defeatRequested = 0;
    m_pauseCount = 0;
    if (Game* game = g_game)
        game->m_aiGlobals.musicSkirmLastTime = game->m_aiGlobals.musicSuspenseLastTime = 0.0f;
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && m_musicHandle != 0) audio->StopSound(&m_musicHandle, true);
    m_musicHandle = 0;
}

void MusicManager::Pause() {
    KIV_Audio* audio = GameAudio();
    // Only the step from 0 to 1 reaches the audio system: two Pause and two Resume calls count 1,
    // 2, 1, 0 and pause and resume the track once.
    if (m_pauseCount++ == 0 && audio != nullptr && m_musicHandle != 0)
        audio->PauseSound(m_musicHandle, false, false);
}

void MusicManager::Resume() {
    if (m_pauseCount == 0) return;
    KIV_Audio* audio = GameAudio();
    if (--m_pauseCount == 0 && audio != nullptr && m_musicHandle != 0)
        audio->ResumeSound(m_musicHandle, false, false);
}

void MusicManager::SetVictory(int variant) {
    m_victoryRequested = 1;
    m_victoryVariant = uint8_t(variant);
    // Ending the hold lets the next Update look at the request instead of waiting out the hold of
    // the current track.
    m_holdTimer = 0.0f;
}

void MusicManager::SetDefeat() {
    m_defeatRequested = 1;
    m_holdTimer = 0.0f;
}

void MusicManager::Update(float dt) {
    Game* game = g_game;
    if (game == nullptr || m_pauseCount != 0) return;
    int32_t kept = m_state;
    if (game->IsPaused() && (game->m_player != nullptr || KeptTrackWaits(&kept))) {
        StartKeptTrack();
        return;
    }
    KIV_Audio* audio = GameAudio();
    const bool playing = IsMusicPlaying(audio);
    // Returning before the timers run means the hold set for a silence counts only from the end of
    // the old track.
    if (m_state == MUSIC_SILENCE && playing) return;  // silence waits for the last track to end

    m_scanTimer -= dt;
    m_playTime = playing ? m_playTime + dt : 0.0f;
    if (m_holdTimer > 0.0f) {
        m_holdTimer -= dt;
        return;
    }
    // While a chosen stream still waits to take over, the hold is renewed and nothing new is
    // chosen, a victory or defeat request included.
    if (audio != nullptr && audio->GetPendingMusic() != nullptr) {
        m_holdTimer = MUSIC_HOLD;
        return;
    }

    const AIGlobals& ai = game->m_aiGlobals;
    int32_t candidate = m_state;
    // A limit of 0 or less turns this off. The scan timer is set to 1 so that the scan below
    // cannot replace the silence in this frame; a request still can.
    if (ai.musicPlayTime > 0.0f && m_playTime >= ai.musicPlayTime) {
        m_scanTimer = 1.0f;  // the music has played long enough
        candidate = MUSIC_SILENCE;
    }
    bool requested = false;
    // Requests need a track that plays, so one made during silence stays set until a scan has
    // started music. Defeat is tested first and wins when both are set.
    if (playing && m_state != MUSIC_VICTORY && m_state != MUSIC_DEFEAT && !IsTurretMission()) {
        if (m_defeatRequested != 0) {
            m_scanTimer = 1.0f;
            candidate = MUSIC_DEFEAT;
            requested = true;
        } else if (m_victoryRequested != 0) {
            m_scanTimer = 1.0f;
            candidate = MUSIC_VICTORY;
            requested = true;
        }
    }
    if (!requested && m_scanTimer <= 0.0f) candidate = ScanCandidate(playing, g_kivClock.now);
    Switch(candidate);
}

bool MusicManager::KeptTrackWaits(int32_t* kept) const {
    if (IsTurretMission()) return false;
    if (m_defeatRequested != 0)
        *kept = MUSIC_DEFEAT;
    else if (m_victoryRequested != 0 && m_victoryVariant == 0)
        *kept = MUSIC_VICTORY;
    else
        return false;
    // Once the state is chosen, only a match with the pending stream counts as waiting, so a track
    // already heard is not started again on every paused frame.
    if (m_state != *kept) return true;
    // Chosen before the pause: it may still wait behind the track that plays.
    KIV_Audio* audio = GameAudio();
    const KIV_AudioDefinition* pending = audio != nullptr ? audio->GetPendingMusic() : nullptr;
    const char* track = g_game != nullptr ? GetTrack(g_game->m_missionInfo.envType, *kept) : nullptr;
    return pending != nullptr && track != nullptr && strcasecmp(pending->name, track) == 0;
}

void MusicManager::StartKeptTrack() {
    int32_t kept = m_state;
    if (!KeptTrackWaits(&kept)) return;
    // A new track takes over where the segment that plays ends, which a
    // track paused with the game never reaches, and which the stream, reading
    // ahead, may reach only many seconds later: the track that plays stops at
    // once, and the requested one starts once the audio system's next update
    // has let it go.
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && audio->GetMusicHandle() != 0) {
        int32_t playing = audio->GetMusicHandle();
        audio->StopSound(&playing, true);
        m_musicHandle = 0;
        // Back in silence, KeptTrackWaits answers true again in the next paused frame and Switch
        // sees a change of state; left at the end track's state, Switch would return early.
        m_state = MUSIC_SILENCE;
        return;
    }
    m_scanTimer = 1.0f;
    Switch(kept);
}

void MusicManager::CountEnemies() {
    m_battleCount = m_nearbyCount = 0;
    Game* game = g_game;
    Object* player = game->m_player;
    KIV_List* characters = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_AI) : nullptr;
    if (player == nullptr || characters == nullptr) return;
    const AIGlobals& ai = game->m_aiGlobals;
    // Squared ranges spare a square root: for a range of 30, an offset of 10, 20, 20 gives 900
    // against 900 and still counts as inside.
    const float agro = ai.musicAgroRange * ai.musicAgroRange;
    const float nearby = ai.musicNearbyRange * ai.musicNearbyRange;
    float here[3];
    player->GetLocation(here);
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(characters, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->IsPlayerSide() || !object->IsEnemySide() || object->IsDead()) continue;
        float there[3];
        object->GetLocation(there);
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i) d2 += (there[i] - here[i]) * (there[i] - here[i]);
        // A character counts as fighting when it has a target, whatever that is, and stands within
        // the agro range; any other enemy object counts by being nearby. One object can raise both
        // counts.
        if (object->IsCharacter()) {
            auto* character = dynamic_cast<GenericAIObject*>(object);
            if (character != nullptr && character->GetTarget() != nullptr && d2 <= agro) ++m_battleCount;
        } else if (d2 <= nearby) {
            ++m_battleCount;
        }
        if (d2 <= nearby) ++m_nearbyCount;
    }
}

int32_t MusicManager::QuietDown(int32_t candidate, float now) {
    float& suspense = g_game->m_aiGlobals.musicSuspenseLastTime;
    // This is tested before the counts, so stealth can follow a fight even when no enemy is left;
    // its own scan then finds nobody nearby and falls silent.
    if (suspense > 0.0f && LongSince(now, suspense)) {
        suspense = now;
        return MUSIC_STEALTH;
    }
    return m_nearbyCount == 0 && m_battleCount == 0 ? MUSIC_SILENCE : candidate;
}

int32_t MusicManager::ScanCandidate(bool playing, float now) {
    Game* game = g_game;
    if (IsTurretMission() || game->m_player == nullptr) return MUSIC_AMBIENT;
    m_scanTimer = 0.5f + 0.5f * float(KIV_RandValue()) / 32768.0f;
    CountEnemies();
    AIGlobals& ai = game->m_aiGlobals;
    float& skirmish = ai.musicSkirmLastTime;
    float& suspense = ai.musicSuspenseLastTime;
    const int64_t battle = ai.musicBattle, near = ai.musicSuspense;
    const int64_t e = m_battleCount, f = m_nearbyCount;
    const int32_t unchanged = m_state;

    auto battleStart = [&]() {
        // The first fight stamps the time and gets the battle track. With a stamp of 100, a fight
        // at 200 gets battle again and leaves the stamp; one at 280 or later gets skirmish 2 and
        // renews it.
        if (skirmish > 0.0f && LongSince(now, skirmish)) {
            skirmish = now;
            return int32_t(MUSIC_SKIRMISH_2);
        }
        if (skirmish == 0.0f) skirmish = now;
        return int32_t(MUSIC_BATTLE);
    };
    switch (m_state) {
        case MUSIC_SILENCE:
            if (e >= battle) return battleStart();
            if (f >= near) {
                if (suspense > 0.0f && LongSince(now, suspense)) {
                    suspense = now;
                    return MUSIC_STEALTH;
                }
                if (suspense == 0.0f) suspense = now;
            }
            return MUSIC_AMBIENT;
        case MUSIC_AMBIENT:
            if (e >= battle) return battleStart();
            if (f >= near && LongSince(now, suspense)) {
                suspense = now;
                return MUSIC_STEALTH;
            }
            return unchanged;
        case MUSIC_STEALTH:
            if (e >= battle) return battleStart();
            return f == 0 ? MUSIC_SILENCE : unchanged;
        case MUSIC_SKIRMISH_2:
        case MUSIC_SKIRMISH_1:
        case MUSIC_BATTLE:
            // Half the starting threshold keeps fight music from flickering: with 5, it starts at
            // five and lasts down to two, as 5 / 2 is 2. Every 180 seconds it changes between
            // battle and a skirmish track.
            if (e >= battle / 2) {
                if (!LongSince(now, skirmish)) return unchanged;
                skirmish = now;
                return m_state == MUSIC_BATTLE ? MUSIC_SKIRMISH_1 : MUSIC_BATTLE;
            }
            return QuietDown(unchanged, now);
        case MUSIC_VICTORY:
        case MUSIC_DEFEAT:
            if (playing) return unchanged;
            m_victoryRequested = m_defeatRequested = 0;
            m_holdTimer = MUSIC_HOLD_AFTER_END;
            return MUSIC_SILENCE;
        default:
            return unchanged;
    }
}

void MusicManager::Switch(int32_t candidate) {
    if (candidate == m_state) return;
    m_state = candidate;
    Game* game = g_game;
    KIV_Audio* audio = GameAudio();
    const AIGlobals& ai = game->m_aiGlobals;
    if (candidate == MUSIC_SILENCE) {
        // The silence lasts as long as the music played, within the limits: with limits of 20 and
        // 60, 45 seconds of play give 45, 5 give 20 and 200 give 60.
        float hold = m_playTime;
        if (hold < ai.musicPlayDelayMin) hold = ai.musicPlayDelayMin;
        if (hold > ai.musicPlayDelayMax) hold = ai.musicPlayDelayMax;
        m_holdTimer = hold;
        const bool atOnce = game->m_player != nullptr && !IsTurretMission();
        if (audio != nullptr && m_musicHandle != 0) audio->StopSound(&m_musicHandle, atOnce);
        return;
    }
    const char* track = nullptr;
    if (IsTurretMission()) {
        track = kTurretTrack;
        m_holdTimer = MUSIC_HOLD_FOREVER;
    } else if (game->m_player == nullptr) {
        track = kFrontEndTrack;  // the front end
        m_holdTimer = MUSIC_HOLD_FOREVER;
    } else {
        m_holdTimer = MUSIC_HOLD;
        track = GetTrack(game->m_missionInfo.envType, candidate);
    }
    // An environment type without tracks still changes the state and sets the hold; the stream
    // that plays is left as it is.
    if (track == nullptr || audio == nullptr) return;
    // KeptTrackWaits applies the same rule for the tracks that play on through pauses, so the two
    // must change together.
    const bool keep = candidate == MUSIC_DEFEAT || (candidate == MUSIC_VICTORY && m_victoryVariant == 0);
    m_musicHandle = audio->PlayMusicStream(track, nullptr, true, keep);
    char line[48];
    std::snprintf(line, sizeof(line), "music %s", track);
    DebugChannel_Note(line);
}
