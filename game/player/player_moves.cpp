// The player's special moves: the jet pack with its thrust, glider wings
// and turbo-boost charge, the four special weapons fired with
// FireSpecialWeapon (Guy Fawkes, bunch of fives, topsy-turvy, black hole),
// and the sequences of the punching glove and the topsy-turvy.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/kiv_audio/kiv_audio.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/objects/object_factory.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"
#include "game/player/weapon_object.h"
#include "game/world/debug_channel.h"

using namespace player_detail;

namespace {

constexpr uint16_t kRunTimeSpawnFlags = 1023;
constexpr uint32_t kAttachedLayer = 256;
constexpr float kGuyFawkesSeconds = 10.0f;
constexpr float kLaunched = 100000.0f;  // a target's timer once it was told to rise
constexpr float kTurnSoundGap = 0.2f;

Object* Create(const char* behaviour, const char* templateName, uint16_t spawnFlags) {
    return CreateObject(behaviour, templateName, Object::System(), nullptr, spawnFlags, nullptr, nullptr,
                        nullptr, 0, OBJECT_TYPE_NONE, 0);
}

// An object made to hang on another: out of the list where pickups wait,
// in the layer of attached objects, with one reference kept by the caller.
void Attach(Object* made, Object* parent, const char* bone) {
    made->SetCollisionLayer(kAttachedLayer, nullptr);
    Object::LockObject(bone, parent, made, bone, 1, 0);
    if (KIV_List* waiting = List(OBJLIST_PICKUPS)) made->RemoveFromList(waiting);
}

void RemoveHeld(Object** slot) {
    Object* held = *slot;
    if (held == nullptr) return;
    held->Unlock();
    held->Remove();
    Drop(*slot);
}

void PlayOn(const char* sound, Object* owner) {
    if (KIV_Audio* audio = GameAudio()) audio->PlaySound(sound, owner, false, 0, -1, 0);
}

bool Living(const Object* object) {
    return object != nullptr && object->IsAlive() && !object->IsDead();
}

TargetRecord* LockRecords() {
    return g_game != nullptr && g_game->m_targeting != nullptr ? g_game->m_targeting->GetLockTargets()
                                                               : nullptr;
}

// "bof <step> [<instance>]" on the debug channel: the glove's sequence as it runs.
void ReportGlove(const char* step, const Object* target) {
    if (!DebugChannel_IsActive()) return;
    char line[64];
    if (target != nullptr)
        std::snprintf(line, sizeof(line), "bof %s %u", step, unsigned(target->GetDebugNumber()));
    else
        std::snprintf(line, sizeof(line), "bof %s", step);
    DebugChannel_Note(line);
}

}  // namespace

// --- The jet pack ------------------------------------------------------------------------------

void AttachJetpack(bool on, Object** slot, Object* owner, uint16_t spawnFlags, float scale) {
    if (slot == nullptr) return;
    if (!on) {
        RemoveHeld(slot);
        return;
    }
    if (*slot != nullptr || owner == nullptr) return;
    Object* pack = Create(nullptr, "turbo", spawnFlags);
    if (pack == nullptr) return;
    pack->SetFlags(OBJ_INERT, true);
    if (scale != 0.0f) {
        const float uniform[3] = {scale, scale, scale};
        pack->SetScale(uniform);
    }
    pack->SetKeyframed(true);
    Hold(*slot, pack);
    Attach(pack, owner, "chest");
    Object::PlayAnimation(0x80, pack, -1, "turbo_idle", nullptr, 0.0f, 0.0f, false);
}

void PlayGliderSound(Object* jetpack, Object* owner, int32_t* handle, bool open) {
    KIV_Audio* audio = GameAudio();
    if (jetpack == nullptr || audio == nullptr || handle == nullptr) return;
    if (open) {
        audio->PlaySound("veh_jumper_wings_out", owner, false, 0, -1, 0);
        if (*handle != 0) audio->StopSound(handle, false);
        *handle = audio->PlaySound("veh_jumper_glide_lp", owner, true, 0, -1, 0);
    } else {
        audio->PlaySound("veh_jumper_wings_in", owner, false, 0, -1, 0);
        if (*handle != 0) audio->StopSound(handle, false);
        *handle = 0;
    }
}

void PlayerObject::SetJetpack(bool on) {
    if (!on) SetTurboBoost(false);
    AttachJetpack(on, &m_jetpack, this, GetSpawnFlags(), 0.0f);
}

void PlayerObject::SetTurboBoost(bool on) {
    if (!on) {
        RemoveHeld(&m_pTurboBoost);
        return;
    }
    if (m_pTurboBoost != nullptr || m_jetpack == nullptr) return;
    Object* charge = Create("pickup_turbo_boost", "default", kRunTimeSpawnFlags);
    if (charge == nullptr) return;
    Hold(m_pTurboBoost, charge);
    Attach(charge, m_jetpack, "ref_turbo");
}

void PlayerObject::PlayGliderSoundOf(bool open) {
    PlayGliderSound(m_jetpack, this, &m_turboSoundHandle, open);
}

void PlayerObject::StartJetpackFx(const char* effect) {
    if (m_jetpack != nullptr) StartFollowingEffect(effect, m_jetpack, "chest");
}

void PlayerObject::PlayTurboAnimation(float x, float y, float z, float turn) {
    if (m_jetpack == nullptr) return;
    // 1: turning in the air is shown as a sideways glide.
    if ((m_animFlags & PLAYER_AIRBORNE) != 0 && turn != 0.0f) {
        x = -turn;
        y = z = 0.0f;
    }
    // 2-3: the direction by the dominant axis.
    const char* cycle = "turbo_up_cycle";
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (x != 0.0f || y != 0.0f || z != 0.0f) {
        if (ay >= ax) {
            if (ax >= az) cycle = y > 0.0f ? "turbo_forward_cycle" : "turbo_backward_cycle";
        } else if (ay >= az) {
            cycle = x > 0.0f ? "turbo_left_cycle" : "turbo_right_cycle";
        }
    }
    // 4: only while gliding off the ground.
    const bool gliding = (m_animFlags & PLAYER_GLIDING) != 0 && m_platTimer == 0.0f;
    if (!gliding) cycle = "turbo_idle";
    Object::PlayAnimation(gliding ? 0x81 : 0x80, m_jetpack, -1, cycle, nullptr, gliding ? 0.25f : 0.0f, 0.0f,
                          false);
    TellAnimationName(m_jetpack, 0, cycle);
    // 5: a turn in the air starts with a whoosh.
    if ((m_animFlags & PLAYER_AIRBORNE) != 0 && turn != 0.0f && m_turningTimer <= 0.0f) {
        static const char* whoosh[] = {"veh_jumper_turn_1", "veh_jumper_turn_2"};
        if (GameAudio() != nullptr)
            PlayRandomSound(&m_voicePick[7], nullptr, this, false, nullptr, nullptr, nullptr, 2, whoosh);
    }
    if (turn != 0.0f)
        m_turningTimer = kTurnSoundGap;
    else
        m_turningTimer = std::max(0.0f, m_turningTimer - g_kivClock.dt);
}

// --- Special weapons ---------------------------------------------------------------------------

bool PlayerObject::UseSpecialWeapon() {
    Game* game = g_game;
    if (game == nullptr) return false;
    WeaponBag& bag = m_weaponBag;
    switch (bag.GetCurrentSpecialKind()) {
        case WEAPON_GUYFAWKES:
            if (game->m_state.guyFawkesTimer != 0.0f) return false;
            game->m_state.guyFawkesTimer = kGuyFawkesSeconds;
            bag.UseSpecial();
            return true;
        case WEAPON_BUNCHOFFIVES: {
            if ((m_animFlags & 0xFF) >= 64) return false;
            TargetRecord* locks = LockRecords();
            int32_t living = 0;
            for (int i = 0; locks != nullptr && i < TARGET_LOCK_COUNT; ++i)
                if (Living(locks[i].object)) ++living;
            game->m_aiGlobals.bofNumTargets = living;
            if (living == 0) return false;
            PlayOn("wpn_puncher_glove_on", this);
            PlayOn("wpn_puncher_ding", this);
            const float reference = game->m_targeting->GetLockReferenceDistance();
            for (int i = 0, n = 0; i < TARGET_LOCK_COUNT; ++i) {
                float& timer = game->m_aiGlobals.bofLaunchTimers[i];
                timer = kLaunched;
                if (!Living(locks[i].object)) continue;
                float speed = 0.0f;
                locks[i].object->OnGrabStart(&speed);
                // A target that cannot say how fast it flies rises in its turn.
                const float wait = speed > 0.0f ? (reference - locks[i].distance) / speed : 0.0f;
                timer = std::max(0.0f, float(n + 1) + wait);
                ++n;
            }
            game->m_aiGlobals.isBOFMode = 1;
            game->m_aiGlobals.justLeftBOFMode = 0;
            bag.ShowWeapons(false);
            Object* glove = Create(nullptr, "player_punchingglove", kProjectileSpawnFlags);
            if (glove != nullptr) {
                Hold(m_pPunchingGlove, glove);
                Object::LockObject(game->m_aiGlobals.bofGloveParentBone, this, glove,
                                   game->m_aiGlobals.bofGloveChildBone, 1, 0);
            }
            m_animFlags |= PLAYER_GLOVE_WINDUP;
            bag.UseSpecial();
            ReportGlove("glove_on", nullptr);
            return true;
        }
        case WEAPON_TOPSYTURVY:
            if ((m_animFlags & 0xFF) >= 64 || m_surfaceObj != nullptr) return false;
            m_animFlags |= PLAYER_TOPSY_INTO;
            return true;
        case WEAPON_BLACKHOLE:
            if (game->m_state.blackHoleCount != 0) return false;
            bag.UseSpecial();
            return true;
        case WEAPON_STICKYBOMB:
            bag.UseSpecial();
            return true;
        default:
            return false;
    }
}

void PlayerObject::UpdateSpecialSequences(float dt) {
    Game* game = g_game;
    TargetRecord* locks = LockRecords();
    if (game == nullptr) return;
    // 1: each target rises when its timer runs out.
    bool pending = false;
    for (int i = 0; locks != nullptr && i < TARGET_LOCK_COUNT; ++i) {
        if (!Living(locks[i].object)) continue;
        pending = true;
        float& timer = game->m_aiGlobals.bofLaunchTimers[i];
        if (timer >= kLaunched) continue;
        timer -= dt;
        if (timer <= 0.0f) {
            ReportGlove("rise", locks[i].object);
            locks[i].object->OnGrabThrow(true);
            timer = kLaunched;
        }
    }
    if (pending) return;
    // 2: every target dealt with: the glove goes.
    if ((m_animFlags & PLAYER_GLOVE_WINDUP) == 0) return;
    RemoveHeld(&m_pPunchingGlove);
    m_weaponBag.ShowWeapons(true);
    m_animFlags &= ~PLAYER_GLOVE_BITS;
    game->m_aiGlobals.isBOFMode = 0;
    game->m_aiGlobals.justLeftBOFMode = 1;
    ReportGlove("glove_off", nullptr);
}

void PlayerObject::UpdateGloveContact(Object* other) {
    TargetRecord* locks = LockRecords();
    if (other == nullptr || locks == nullptr) return;
    int hit = -1;
    for (int i = 0; i < TARGET_LOCK_COUNT; ++i)
        if (locks[i].object == other) hit = i;
    if (hit < 0) return;
    float direction[3] = {0.0f, -1.0f, 0.0f};
    GetCameraDirection(direction);
    const float strength = GetMass() * (g_game != nullptr ? g_game->m_aiGlobals.bofHitForceFactor : 0.0f);
    const float fling[3] = {direction[0] * strength, direction[1] * strength, direction[2] * strength};
    const bool punching = (m_animFlags & (PLAYER_PUNCH_1 | PLAYER_PUNCH_2 | PLAYER_PUNCH_3)) != 0;
    ReportGlove(punching ? "punched" : "hit", other);
    other->OnGrabFling(true, fling, nullptr);
    locks[hit].object = nullptr;
    if (punching) {
        PlayOn(m_punchRoll <= 32   ? "wpn_puncher_hit_1"
               : m_punchRoll <= 65 ? "wpn_puncher_hit_2"
                                   : "wpn_puncher_hit_3",
               this);
        PlayOn("wpn_puncher_cheer", this);
        return;
    }
    // Struck during the wind-up: the others are let go.
    for (int i = 0; i < TARGET_LOCK_COUNT; ++i) {
        if (locks[i].object == nullptr) continue;
        ReportGlove("let_go", locks[i].object);
        locks[i].object->OnGrabRelease();
        locks[i].object = nullptr;
    }
}

// --- Animation events --------------------------------------------------------------------------

void PlayerObject::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) {
    Object::OnAnimEvent(anim, keyword, note, tokenIndex);
    if (keyword == nullptr || strcasecmp(keyword, "topsy_create") != 0) return;
    if ((m_animFlags & PLAYER_TOPSY_TURN) == 0 || m_pTopsy != nullptr) return;
    Object* topsy = Create(nullptr, "player_topsyturvy", kProjectileSpawnFlags);
    if (topsy == nullptr) return;
    Hold(m_pTopsy, topsy);
    const char* child = g_game != nullptr ? g_game->m_aiGlobals.topsyTurvyChildBone : "";
    Object::LockObject(m_weaponBag.GetHandBoneName(0), this, topsy, child[0] != 0 ? child : nullptr, 1, 0);
    m_weaponBag.ShowWeapons(false);
}
