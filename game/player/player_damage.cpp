// The player's damage and death, the hit reaction, the damage direction the
// HUD shows, the call for help to the teammates, and the voice: hurt and
// help shouts, death cries, sniper warnings and the ambient chatter.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/teammate_object.h"
#include "game/levelobjects/music_manager.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/player_turret.h"
#include "game/player/weapon_object.h"

using namespace player_detail;

namespace {

constexpr float kHurtGap = 1.0f;
constexpr float kStillVoiceTime = 30.0f;
// The strength is impactForce times 10, so an ordinary hit reaches its cap at a force of 400 and a
// melee hit at 800. A force of 500 gives 5000: cut to 4000 for a bullet, left whole for a blow.
constexpr float kHitPush = 10.0f;
constexpr float kHitPushMax = 4000.0f;
constexpr float kMeleePushMax = 8000.0f;
constexpr float kHitPushTime = 0.1f;
constexpr int32_t kCapedEnvironment = 5;

// The lists are reordered as names are picked (no immediate repeats).
const char* g_deathLines[] = {"rom50063_Dead", "rom50064_Dead", "rom50065_Dead",
                              "rom50066_Dead", "rom50067_Dead", "rom50068_Dead"};
const char* g_helpLines[] = {"rom50059_Help", "rom50060_Help", "rom50061_Help", "rom50074_Hurt",
                             "rom50075_Hurt", "rom50076_Hurt", "rom50077_Hurt"};
// Const, unlike the lists around it: Damage picks from it by a plain index, so nothing reorders it
// and the same shout can come twice running.
const char* const kHurtLines[] = {"rom50069_Hurt", "rom50070_Hurt", "rom50071_Hurt", "rom50072_Hurt",
                                  "rom50073_Hurt"};
const char* g_meleeSounds[] = {"wpn_kungfu_hit_1",  "wpn_kungfu_hit_2",  "wpn_kungfu_hit_3",
                               "wpn_kungfu_hit_4",  "wpn_kungfu_hit_5",  "wpn_kungfu_hit_6",
                               "wpn_kungfu_hit_7",  "wpn_kungfu_hit_8",  "wpn_kungfu_kick_1",
                               "wpn_kungfu_kick_2", "wpn_kungfu_kick_3", "wpn_kungfu_kick_4"};
// The first letter of a name decides who says it in MayPlayAmbientLine: r the player, q m_q,
// anything else m_molmer. The _BaseDefend and _Spec parts of a name carry further conditions, so a
// new line must follow this naming.
const char* g_ambientLines[] = {
    "rom50044_Ambient",       "rom50047_Ambient",       "rom50048_Ambient",       "rom50049_Ambient",
    "rom50050_Ambient",       "rom50171_Ambient",       "rom50178_BaseDefendAmb", "rom50187_BaseDefendAmb",
    "rom50189_BaseDefendAmb", "rom50190_BaseDefendAmb", "rom50191_BaseDefendAmb", "q1150029_Idle",
    "q1150030_Idle",          "q1150027_Ambient",       "q1150031_Ambient",       "q1150033_Ambient",
    "q1150034_Ambient",       "q1150025_Ambient",       "q1150035_Ambient",       "q1150036_Ambient",
    "q1150037_Ambient",       "q1150041_Ambient",       "q1150048_Ambient",       "q1150049_Ambient",
    "q1154016_Ambient_Spec",  "q1150175_Ambient_Spec",  "q1150177_Ambient_Spec",  "q1154004_Ambient_Spec",
    "jon50034_Idle",          "jon50035_Idle",          "jon50036_Idle",          "jon50040_Idle",
    "jon50043_Idle",          "jon50027_Ambient",       "jon50030_Ambient",       "jon50031_Ambient",
    "jon50032_Ambient",       "jon50041_Ambient",       "jon50046_Ambient",       "jon50050_Ambient",
    "jon50051_Ambient",       "jon50052_Ambient",       "jon50053_Ambient",       "jon50054_Ambient",
    "jon50055_Ambient",       "jon50164_Ambient",       "jon50182_Ambient",       "jon50183_Ambient",
    "jon54001_Ambient_Spec",  "jon54012_Ambient_Spec",  "jon54014_Ambient_Spec",  "jon54017_Ambient_Spec",
    "jon54019_Ambient_Spec",  "jon50162_Ambient_Spec",  "jon54005_Ambient_Spec"};
// Adding or removing an ambient line means changing this count as well, or the build stops here.
static_assert(sizeof(g_ambientLines) / sizeof(g_ambientLines[0]) == 55);

// A gap {last time, current gap, minimum, maximum}: passed when the current
// gap has gone by since the last time; restarting draws a new gap.
bool GapPassed(const AITimer& gap) {
    return Now() - gap.start >= gap.nextDelay;
}
void RestartGap(AITimer* gap) {
    gap->start = Now();
    gap->nextDelay = RandomFloat(gap->minDelay, gap->maxDelay);
}

// A player's line: without a position of its own, its handle kept by the player.
void SayLine(PlayerObject* player, const char* line) {
    // Without audio the player's old voice handle stays as it was; otherwise the new sound's
    // handle replaces it.
    KIV_Audio* audio = GameAudio();
    if (audio == nullptr) return;
    float at[3];
    player->GetLocation(at);
    player->m_voiceHandle = audio->PlaySoundAt(line, at, nullptr, false, 0, -1, 0);
}

// What AcceptPlayerLine needs to judge a name, passed through PlayRandomSound as an untyped
// pointer. The help flag chooses between the help rules and the ambient rules.
struct PickContext {
    PlayerObject* player;
    bool help;
};

// The filter PlayRandomSound is given: false refuses the name, true accepts it after filling in
// who speaks, from where, and which handle receives the sound.
bool AcceptPlayerLine(const char* name, RandomSoundPlay* play, void* context) {
    auto* pick = static_cast<PickContext*>(context);
    PlayerObject* player = pick->player;
    if (pick->help) {
        if (!player->MayPlayHelpLine(name)) return false;
        play->owner = nullptr;
        play->handleOut = &player->m_voiceHandle;
    } else {
        Object* speaker = nullptr;
        int32_t* handle = nullptr;
        bool special = false;
        if (!player->MayPlayAmbientLine(name, &speaker, &handle, &special)) return false;
        play->handleOut = handle;
        if (speaker != player) {
            // A teammate says it, on itself.
            play->owner = speaker;
            play->twoD = false;
            play->position = nullptr;
            return true;
        }
        play->owner = nullptr;
    }
    // The location is stored inside play itself, because position is only a pointer and a local
    // array would be gone once this function returns.
    player->GetLocation(play->location);
    play->position = play->location;
    play->twoD = false;
    return true;
}

// Whether the teammate is there and not already speaking.
bool CanSpeak(TeamateObject* mate) {
    if (mate == nullptr || !mate->IsAlive() || mate->IsDead()) return false;
    KIV_Audio* audio = GameAudio();
    // A handle of 0 means no line was started. Without audio nobody can be speaking, so the answer
    // is yes.
    return audio == nullptr || mate->m_voiceHandle == 0 || !audio->IsPlaying(mate->m_voiceHandle);
}

}  // namespace

// --- Damage and death --------------------------------------------------------------------------

void PlayerObject::Damage(DamageRecord* record) {
    Game* game = g_game;
    if (record == nullptr || game == nullptr) return;
    // 1: what the player does not take.
    if (IsDead() || game->m_missionInfo.preSuccess != 0) return;
    Object* originator = record->originator;
    // A hit from the player's own side is dropped unless it carries DAMAGE_VINDALOO or its
    // originator may hurt its own side. A hit with no originator goes on.
    if ((record->flags & DAMAGE_VINDALOO) == 0 && originator != nullptr && originator->IsPlayerSide() &&
        !originator->CanHurtOwnSide())
        return;
    if ((m_animFlags & PLAYER_TOPSY_BITS) != 0) return;
    // 2: where the hurt came from, for the HUD.
    float forward[3];
    GetForward(forward);
    // The push points the way the hit travels, so a large positive d means it came from behind.
    // Only the horizontal part counts, and 0.7 is about the cosine of 45 degrees, which makes four
    // roughly equal quarters. Facing (0,1): push (0,1) gives d = 1 and bit 2; push (1,0) gives d =
    // 0 and a cross product of 1, so bit 8; push (-1,0) gives bit 4. A zero push also ends at 8.
    const float d = forward[0] * record->push[0] + forward[1] * record->push[1];
    // Bits are only added here, so hits from several sides show together until the flags are
    // cleared elsewhere.
    uint32_t& flash = game->m_missionInfo.playerDamageFlashFlags;
    if (d >= 0.7f)
        flash |= 2;
    else if (d <= -0.7f)
        flash |= 1;
    else
        flash |= (record->push[0] * forward[1] - record->push[1] * forward[0]) >= 0.0f ? 8 : 4;
    // Being hit counts as activity: the player's own ambient lines need m_idleVOTimer above 30, so
    // that wait starts again, even when invincibility spares the health.
    m_stationaryTimer = m_idleVOTimer = 0.0f;
    // 4: the invincibility cheat stops everything but a fall kill and crushing.
    const bool invincible =
        game->m_options.invincible != 0 && (record->flags & (DAMAGE_FALL | DAMAGE_CRUSHING)) == 0;
    // In a turret the player takes half: an amount of 30 costs 15. Invincibility skips only this
    // subtraction; the push, the teammates' reaction and the voice still follow.
    if (!invincible) m_curHealth -= game->m_state.turretMode != 0 ? record->amount * 0.5f : record->amount;
    if (m_curHealth <= 0.0f) {
        Kill(record);
    } else {
        // A negative amount would raise the health, so it is capped at the maximum.
        m_curHealth = std::min(m_curHealth, m_maxHealth);
        // While PLAYER_HIT is set, further hits still cost health but start no new push and leave
        // m_hurtAmount at the value of the hit that began the reaction.
        if (record->impactForce != 0.0f && (m_animFlags & PLAYER_HIT) == 0) {
            m_animFlags |= PLAYER_HIT;
            m_hurtAmount = record->amount;
            const float limit = (record->flags & DAMAGE_MELEE) != 0 ? kMeleePushMax : kHitPushMax;
            const float strength = std::min(record->impactForce * kHitPush, limit);
            // The upward part is 0.4 of the strength whatever the record's own vertical direction:
            // a strength of 4000 lifts with 1600.
            const float push[3] = {record->push[0] * strength, record->push[1] * strength, strength * 0.4f};
            QueueBodyForce(push, this, kHitPushTime, -1, 0.0f, 0);
            m_slidingTime = m_slidingTimer = 1.0f;
        }
    }
    // 6: the teammates turn on whoever did it.
    for (TeamateObject** link : {&m_molmer, &m_q}) {
        // The link points at the member itself, so Drop releases the reference and clears m_molmer
        // or m_q. This must come before the voice below, whose line rules take a non-null pointer
        // as a teammate who is there.
        if (*link != nullptr && !(*link)->IsAlive()) Drop(*link);
        if (*link != nullptr) (*link)->DefendPlayer(originator);
    }
    // 7: the voice.
    if (IsDead()) {
        PlayVoiceLine(g_deathLines, sizeof(g_deathLines) / sizeof(g_deathLines[0]), &m_voicePick[3], false);
        return;
    }
    if (originator == nullptr) return;
    // A melee hit adds its impact sound and goes on to the shouts below; a sniper bullet returns
    // even when its warning is not yet due, so it brings no ordinary hurt shout.
    if ((record->flags & DAMAGE_MELEE) != 0) {
        if (GameAudio() != nullptr)
            PlayRandomSound(&m_voicePick[4], nullptr, this, false, nullptr, nullptr, nullptr,
                            sizeof(g_meleeSounds) / sizeof(g_meleeSounds[0]), g_meleeSounds);
    } else if ((record->flags & DAMAGE_SNIPER_BULLET) != 0) {
        if (GapPassed(game->m_aiTimers.sniper)) {
            RestartGap(&game->m_aiTimers.sniper);
            // KIV_RandValue runs from 0 to 32767, so each warning has an even chance.
            SayLine(this, KIV_RandValue() < 16384 ? "ROM50103_Sniper" : "ROM50104_Sniper");
        }
        return;
    }
    // The call for help has its own random gap and goes first. It also stamps m_hurtLastTime, so a
    // plain shout does not follow on its heels: after a call at 100.0, a hit at 100.5 is silent
    // and one at 101.0 may shout.
    if (GapPassed(game->m_aiTimers.voice)) {
        RestartGap(&game->m_aiTimers.voice);
        m_hurtLastTime = Now();
        PlayVoiceLine(g_helpLines, sizeof(g_helpLines) / sizeof(g_helpLines[0]), &m_voicePick[5], true);
    } else if (Now() - m_hurtLastTime >= kHurtGap) {
        m_hurtLastTime = Now();
        // The 5 must match the number of entries in kHurtLines; RandomIndex gives 0 to 4.
        SayLine(this, kHurtLines[RandomIndex(5)]);
    }
}

void PlayerObject::Kill(DamageRecord* record) {
    Game* game = g_game;
    // Dead, the player has no health left: never less than none (a last
    // hit larger than what was left shows as an empty bar, not a negative one).
    m_curHealth = 0.0f;
    if (game != nullptr && game->m_music != nullptr) game->m_music->SetDefeat();
    ZoomOut(true);
    // 2: a player in a turret.
    if (game != nullptr && game->m_state.turretMode != 0 && game->m_state.pTurret != nullptr) {
        // In a turret mission the turret is killed along with the player. Elsewhere a PlayerTurret
        // gets Use instead, and any other kind is left alone.
        if (IsTurretMission())
            game->m_state.pTurret->Kill(nullptr);
        else if (auto* turret = dynamic_cast<PlayerTurret*>(game->m_state.pTurret))
            turret->Use();
    }
    // 3: the fling of the ragdoll.
    if (record != nullptr) {
        // The values are copied because the record belongs to the caller.
        std::memcpy(m_hitDir, record->push, sizeof(m_hitDir));
        m_hitScale = record->impactForce;
        m_hitBody = record->part;
    } else {
        // Without a record the fling has no direction, a scale of 1 and -1 for the body part.
        m_hitDir[0] = m_hitDir[1] = m_hitDir[2] = 0.0f;
        m_hitScale = 1.0f;
        m_hitBody = -1;
    }
}

// --- Voice -------------------------------------------------------------------------------------

void PlayerObject::PlayVoiceLine(const char** lines, uint32_t count, uint32_t* pick, bool help) {
    if (GameAudio() == nullptr) return;
    // The context lives on the stack, so it is valid only until PlayRandomSound returns.
    PickContext context{this, help};
    PlayRandomSound(pick, &m_voiceHandle, nullptr, false, nullptr, &AcceptPlayerLine, &context, count, lines);
}

bool PlayerObject::MayPlayHelpLine(const char* line) {
    if (line == nullptr) return false;
    // The call to both teammates needs both of them.
    if (strncasecmp(line, "rom50059_", 9) == 0) return m_molmer != nullptr && m_q != nullptr;
    return true;
}

// Decides whether a line may be said now and by whom. The speaker and handle are written only on
// success, while special is already set before the later checks can refuse. All three outputs may
// be null.
bool PlayerObject::MayPlayAmbientLine(const char* line, Object** speaker, int32_t** handle, bool* special) {
    Game* game = g_game;
    if (line == nullptr || game == nullptr) return false;
    const bool baseDefend = std::strstr(line, "_BaseDefend") != nullptr;
    // Turret missions take only the base-defence lines and other missions only the rest. Those
    // lines all begin with r, so the teammates have no ambient lines in turret missions.
    if (IsTurretMission() != baseDefend) return false;
    const bool spec = std::strstr(line, "_Spec") != nullptr;
    if (special != nullptr) *special = spec;
    const float now = Now();
    Object* who = nullptr;
    int32_t* slot = nullptr;
    switch (line[0]) {
        case 'r':
        case 'R':
            // UpdateAmbientVoice goes ahead once any one of the three has been still long enough,
            // so each speaker's own wait is checked again here.
            if (!(m_idleVOTimer > kStillVoiceTime)) return false;
            if (strncasecmp(line, "rom50171_", 9) == 0 && (m_molmer == nullptr || m_q == nullptr))
                return false;
            who = this;
            slot = &m_voiceHandle;
            break;
        case 'q':
        case 'Q':
            if (!CanSpeak(m_q) || !(now - m_teammateMovedTime[1] > kStillVoiceTime)) return false;
            // A _Spec line needs the other teammate present and the player not dead.
            if (spec && (IsDead() || m_molmer == nullptr)) return false;
            if (game->m_missionInfo.envType == kCapedEnvironment &&
                (strcasecmp(line, "q1150025_Ambient") == 0 || strcasecmp(line, "q1150035_Ambient") == 0))
                return false;
            who = m_q;
            slot = &m_q->m_voiceHandle;
            break;
        default:
            if (!CanSpeak(m_molmer) || !(now - m_teammateMovedTime[0] > kStillVoiceTime)) return false;
            // jon50182_Ambient lacks the _Spec mark but is held to the same condition.
            if ((spec || strcasecmp(line, "jon50182_Ambient") == 0) && (IsDead() || m_q == nullptr))
                return false;
            who = m_molmer;
            slot = &m_molmer->m_voiceHandle;
            break;
    }
    if (speaker != nullptr) *speaker = who;
    if (handle != nullptr) *handle = slot;
    return true;
}

void PlayerObject::UpdateAmbientVoice() {
    const float now = Now();
    // 1: when each teammate last moved (without one: now).
    TeamateObject* mates[2] = {m_molmer, m_q};
    // Index 0 is m_molmer and 1 is m_q, the order MayPlayAmbientLine relies on. A missing teammate
    // is stamped with the current time, so an empty place never counts as standing still.
    for (int i = 0; i < 2; ++i) {
        if (mates[i] == nullptr) {
            m_teammateMovedTime[i] = now;
            continue;
        }
        float at[3];
        mates[i]->GetLocation(at);
        // The comparison is byte for byte, so the slightest change of position restarts the
        // teammate's wait.
        if (std::memcmp(at, m_teammateLocation[i], sizeof(at)) != 0) {
            std::memcpy(m_teammateLocation[i], at, sizeof(at));
            m_teammateMovedTime[i] = now;
        }
    }
    const bool stillMate =
        now - m_teammateMovedTime[0] > kStillVoiceTime || now - m_teammateMovedTime[1] > kStillVoiceTime;
    if (!stillMate && !(m_idleVOTimer > kStillVoiceTime)) return;
    if (GameAudio() != nullptr) {
        PickContext context{this, false};
        PlayRandomSound(&m_voicePick[6], nullptr, nullptr, false, nullptr, &AcceptPlayerLine, &context,
                        sizeof(g_ambientLines) / sizeof(g_ambientLines[0]), g_ambientLines);
    }
    // All three waits restart after an attempt, even if no line was accepted or there is no audio.
    // This keeps the speakers from following one another at once and spares a new pick on every
    // update.
    m_teammateMovedTime[0] = m_teammateMovedTime[1] = now;
    m_idleVOTimer = 0.0f;
}
