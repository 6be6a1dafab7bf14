/*
 * Runs guns that choose a target, fire it down in clips and may stop moving while they do so. Init
 * reads the properties and ends with the class's ArmGun, which may override what the shared set-up
 * chose; PostInit then turns the tags into objects. Each frame Update runs TargetingStep before
 * the shared AI update, and FireAtTarget does the shooting. The two work through shared fields:
 * m_clipDelay and m_target decide when a new target may be chosen, m_lostLOS asks for a new
 * choice, and m_closeCount carries the finished clips to the halt test.
 */
#include "game/ai/turret_gun.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The table chains to GenericAIObject's, so only members declared in TurretGun belong here.
// m_gunState has to be saved because a gun stored while halted (3) is released by TargetingStep
// only if that value comes back.
const SaveTableEntry TurretGun::CLASS(TurretGun)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TurretGun), 1, GenericAIObject::CLASS(GenericAIObject), "TurretGun"},
    SAVE_MEMBER(TurretGun, m_gunState, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_targetTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_priorityTargetTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_stopAndFire, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_alarm, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_lostLOS, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_stopCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(TurretGun, m_localTargetList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(TurretGun, m_priorityTarget, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry ZeppelinObject::CLASS(ZeppelinObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ZeppelinObject), 1, TurretGun::CLASS(TurretGun), "ZeppelinObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry SaucerObject::CLASS(SaucerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SaucerObject), 1, TurretGun::CLASS(TurretGun), "SaucerObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry ColossusObject::CLASS(ColossusObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ColossusObject), 1, TurretGun::CLASS(TurretGun), "ColossusObject"},
    SAVE_MEMBER(ColossusObject, m_bulletScale, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
const SaveTableEntry Q112Boss::CLASS(Q112Boss)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Q112Boss), 1, TurretGun::CLASS(TurretGun), "Q112Boss"},
    SAVE_MEMBER(Q112Boss, m_bulletScale, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Entered when a hit reaction's animation has finished.
constexpr int32_t kStateBossMove = 271;
// The firing state. A gun that uses pathing gets past the checks in TargetingStep only in this
// state; other guns enter it when they halt outside an IC animation.
constexpr int32_t kStateBossFire = 272;
constexpr uint32_t kExtraGravityList = OBJLIST_EXTRA_GRAVITY;

// The fallback is also the starting value, so the result is defined even if the lookup leaves
// value untouched.
bool TemplateBool(const Object* object, const char* key, bool fallback) {
    bool value = fallback;
    Object::GetBoolProperty(fallback, key, &value, object, nullptr, nullptr);
    return value;
}

}  // namespace

// Remove has normally released both members already and set them to null, so this only acts on a
// gun destroyed without it. The priority target is a counted reference and is dropped, while the
// list is owned and is deleted.
TurretGun::~TurretGun() {
    if (m_priorityTarget != nullptr) m_priorityTarget->DropReference();
    m_priorityTarget = nullptr;
    delete m_localTargetList;
    m_localTargetList = nullptr;
}

// Draws the shots of the next clip evenly from m_burstMin to m_burstMax, both included. With 3 and
// 5 and a random value of 16384, 16384 * 3 >> 15 is 1, which gives 4 shots. The 64-bit product
// keeps large ranges from overflowing.
void TurretGun::RedrawBursts() {
    m_burstCount = m_burstMin + int32_t((int64_t(KIV_RandValue()) * (int64_t(m_burstMax) - m_burstMin + 1)) >> 15);
}

void TurretGun::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                     const void* const* instanceValues) {
    m_alarmFx = FxHandle{};
    m_alarm = 0;
    // Hold swaps the counted reference, so a repeated Init does not keep the old target.
    Hold(m_priorityTarget, static_cast<Object*>(nullptr));
    m_lostLOS = 1;
    const LevelProps props(this, propertyTable, instanceValues);
    for (int i = 0; i < kTargetTags; ++i) {
        char key[24];
        // The keys count from 1 while the array counts from 0: target_tag_1 fills m_targetTag[0],
        // target_tag_10 the last entry.
        std::snprintf(key, sizeof(key), "target_tag_%d", i + 1);
        props.Tag(key, 0, &m_targetTag[i]);
    }
    props.Tag("target_tag_priority", 0, &m_priorityTargetTag);
    m_stopAndFire = TemplateBool(this, "stop_and_fire", false) ? 1 : 0;
    int32_t stopCount = 3;
    Object::GetIntProperty(3, "stop_volley_count", &stopCount, this, nullptr, nullptr);
    // Clamped because the member is a single byte: 300 becomes 255 instead of wrapping to 44, and
    // -1 becomes 0. Zero turns the halt by clip count off.
    m_stopCount = uint8_t(stopCount < 0 ? 0 : (stopCount > 255 ? 255 : stopCount));
    // 3-4: the shared set-up gives every character the player's side as its
    // targets; the gun's own list takes its place after it.
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (m_localTargetList == nullptr)
        m_localTargetList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    // m_targetList only borrows the list that m_localTargetList owns, so Remove has to clear it
    // before the list is deleted.
    m_targetList = m_localTargetList;
    m_ignoreList = SystemList(OBJLIST_AI);
    Object::GetFloatProperty(200.0f, "fire_range_min", &m_firingRangeMin, this, nullptr, nullptr);
    Object::GetFloatProperty(350.0f, "fire_range_max", &m_firingRangeMax, this, nullptr, nullptr);
    m_firingRange = m_scanDistance = RandRange(m_firingRangeMin, m_firingRangeMax);
    // The burst delays left by the shared set-up become the pause between clips. They must be
    // copied before the fire_delay properties overwrite them with the pause between single shots.
    m_clipDelayMin = m_burstDelayMin;
    m_clipDelayMax = m_burstDelayMax;
    Object::GetFloatProperty(0.25f, "fire_delay_min", &m_burstDelayMin, this, nullptr, nullptr);
    Object::GetFloatProperty(0.5f, "fire_delay_max", &m_burstDelayMax, this, nullptr, nullptr);
    m_clipDelay = RandRange(m_clipDelayMin, m_clipDelayMax);
    RedrawBursts();
    m_closeCount = 0;
    // The colossus and the Q112 boss leave this list again in ArmGun, which is one reason why
    // ArmGun comes last.
    AddToList(SystemList(kExtraGravityList));
    m_flags3 |= AI3_MOUNTED_GUN;
    m_gunState = 1;
    ArmGun();
}

void TurretGun::MountWeapon(const char* bone, int32_t kind) {
    if (!IsAlive()) return;
    m_weaponBag.SetOwner(bone, this, bone, 2);
    m_weaponBag.AddWeapon(kind);
    m_weaponBag.EquipWeapon(0);
    if (Object* weapon = m_weaponBag.GetCurrentWeapon()) {
        // Gives the weapon the gun's orientation but keeps its own position: elements 3, 7 and 11
        // of the matrix are the translation, and they are replaced by the weapon's location.
        KIV_Matrix at;
        GetTransform(&at);
        float where[3];
        weapon->GetLocation(where);
        at.m[3] = where[0];
        at.m[7] = where[1];
        at.m[11] = where[2];
        weapon->SetTransform(false, &at);
    }
    m_projSpeed = 450.0f;
}

void TurretGun::PostInit() {
    GenericAIObject::PostInit();
    for (uint32_t tag : m_targetTag) {
        if (tag == 0) continue;
        Object* found = FindByTag(nullptr, tag);
        // A tag without an object is only reported, and the gun goes on with the targets that were
        // found.
        if (found != nullptr && m_localTargetList != nullptr)
            m_localTargetList->AddTail(found);
        else
            KIV_DebugPrint("TurretGun %s: no object of target tag %u\n", GetTemplateName(), unsigned(tag));
    }
    if (m_priorityTargetTag != 0) {
        Object* found = FindByTag(nullptr, m_priorityTargetTag);
        if (found != nullptr)
            Hold(m_priorityTarget, found);
        else
            KIV_DebugPrint("TurretGun %s: no object of priority tag %u\n", GetTemplateName(),
                           unsigned(m_priorityTargetTag));
    }
}

void TurretGun::Remove() {
    if (g_game != nullptr && g_game->m_fx != nullptr) g_game->m_fx->ReleaseFx(&m_alarmFx);
    // The borrowed pointer is cleared before the list goes, so the shared Remove below does not
    // meet a deleted list.
    if (m_localTargetList != nullptr) {
        if (m_targetList == m_localTargetList) m_targetList = nullptr;
        delete m_localTargetList;
        m_localTargetList = nullptr;
    }
    Hold(m_priorityTarget, static_cast<Object*>(nullptr));
    GenericAIObject::Remove();
}

void TurretGun::Damage(DamageRecord* record) {
    if (record == nullptr) return;
    // Scaled before the shared damage code sees the record: a bullet of 20 against a scale of 0.5
    // arrives as 10. The caller's record itself is changed.
    if ((record->flags & DAMAGE_BULLET) != 0) record->amount *= BulletScale();
    // The originator comes first, so the gun turns on whoever is behind the hit, and on the direct
    // source only when no originator is given.
    Object* source = record->originator != nullptr ? record->originator : record->source;
    if ((m_flags2 & AI2_TURNED_SIDES) == 0 && source != nullptr && source != this && source->IsAlive() &&
        source->IsPlayerSide() != IsPlayerSide() && (m_target == nullptr || m_target != m_priorityTarget))
        SetTarget(source, 0);
    GenericAIObject::Damage(record);
}

void TurretGun::Kill(DamageRecord* record) {
    if (DiesAsCharacter()) {
        // The character's death keeps the books (death trigger, kill
        // statistic) once; the gun says its last line first.
        if (record == nullptr || (record->flags & DAMAGE_LEFT_WORLD) == 0)
            if (!SayDead()) SayDeadAlt();
        // A gun that leaves a husk drops its pickup once, when its death
        // animation is over (the update), not as it starts to die.
        const float chance = m_dropPickupPct;
        // A husk named "null", in any letter case, counts as no husk. The chance is zeroed only
        // for the shared Kill and put back afterwards, because Update still calls DropPickup
        // later.
        if (GetHusk()[0] != '\0' && strcasecmp(GetHusk(), "null") != 0) m_dropPickupPct = 0.0f;
        GenericAIObject::Kill(record);
        m_dropPickupPct = chance;
        return;
    }
    if (m_triggerDeath != 0 && System() != nullptr) System()->SendTrigger(this, m_triggerDeath);
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[0];
    Die(record);
}

void ZeppelinObject::Kill(DamageRecord* record) {
    static const char* const kLines[3] = {"ROM50206_Zeppelin", "ROM50208_Zeppelin", "ROM50209_Zeppelin"};
    Game* game = g_game;
    if (game != nullptr && game->m_player != nullptr && VoiceGatePassed(SpeechGap()))
        if (KIV_Audio* audio = game->GetAudio())
            audio->PlaySoundAuto(kLines[RandInt(0, 2)], game->m_player, false, 0, 0);
    TurretGun::Kill(record);
}

void TurretGun::Update() {
    SetSpeedTrapStep();
    const float dt = Dt();
    if (!IsAlive()) return;
    // A dying gun still passes the IsAlive test above, and this branch carries it through its
    // death animation.
    if (IsDead()) {
        if (GetHusk()[0] != '\0' && strcasecmp(GetHusk(), "null") != 0) {
            Anchor();
            StopTurning();
            if (AnimationFinished()) {
                DropPickup();
                // Calls the base class directly, so the death trigger, statistic and voice line of
                // this class's Kill do not run a second time.
                Object::Kill(nullptr);
            }
            return;
        }
        GenericAIObject::Update();
        return;
    }
    // Relies on the hit states being contiguous in the enum. Until the animation ends neither
    // targeting nor the shared update runs, so the target timer stands still too.
    if (m_state >= AI_STATE_ALL_FOURS_HIT && m_state <= AI_STATE_LONG_HIT_RECOVER) {
        Anchor();
        StopTurning();
        if (AnimationFinished()) {
            PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
            SetState(kStateBossMove);
        }
        return;
    }
    TargetingStep(dt);
    GenericAIObject::Update();
}

void TurretGun::TargetingStep(float dt) {
    m_stateTimer -= dt;
    // No new choice is made while a clip is being fired, that is with a target and no clip delay
    // left. The timer keeps falling below zero meanwhile, so the choice is due as soon as the clip
    // ends.
    if (m_stateTimer <= 0.0f && !(m_clipDelay <= 0.0f && m_target != nullptr)) {
        // For a gun without pathing, a target found here clears m_lostLOS, the next expiry only
        // sets it again, and the one after that chooses anew. A found target is thus kept for two
        // timer periods, while a gun that found nothing searches at every expiry.
        if ((m_lostLOS != 0 && (!UsesPathing() || m_state == kStateBossFire)) || m_state == AI_STATE_BOSS_WAIT) {
            bool shotFailed = false;
            float eye[3];
            GetAimPoint(eye, this, "ref_hit_00");
            auto lose = [&]() {
                DropTarget();
                m_lostLOS = 1;
                m_closeCount = 0;
                RedrawBursts();
            };
            if (m_target != nullptr && !IsTargetInRange(m_target, m_firingRange)) {
                lose();
            } else if (m_target != nullptr && m_target == m_priorityTarget && !HasClearShot(eye, m_target, nullptr)) {
                lose();
                // Keeps the priority target, just dropped for want of a clear shot, from being
                // tried again in the same pass; the general search gets its turn.
                shotFailed = true;
            }
            if (m_priorityTarget == nullptr || m_target != m_priorityTarget) {
                bool handled = false;
                if (m_priorityTarget != nullptr && !shotFailed && m_priorityTarget->IsAlive() &&
                    IsTargetInRange(m_priorityTarget, m_firingRange)) {
                    Object* looker = m_weaponBag.GetCurrentWeapon();
                    if (looker == nullptr) looker = this;
                    if (!looker->IsInViewCone(m_priorityTarget, 180.0f)) {
                        handled = true;  // outside the cone nothing changes
                    } else if (HasClearShot(eye, m_priorityTarget, nullptr)) {
                        SetTarget(m_priorityTarget, 0);
                        m_lostLOS = 0;
                        handled = true;
                    }
                }
                if (!handled) {
                    if (Object* found = FindTarget(m_firingRange, nullptr, true)) {
                        if (found != m_target) SetTarget(found, 0);
                        m_lostLOS = 0;
                    }
                }
            }
        } else {
            m_lostLOS = 1;
        }
        // Between 1 and just under 2 seconds, so guns do not all search in the same frame.
        m_stateTimer = 1.0f + float(KIV_RandValue()) / 32768.0f;
    }
    if (m_target == nullptr) {
        m_flags2 &= ~0x1000u;
        // Undoes the halt made at the end of this method: the gun is no longer keyframed and goes
        // back to its IC state.
        if (m_gunState == 3) {
            SetKeyframed(false);
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f,
                                0.5f);
            SetState(AI_STATE_PLAY_IC);
            m_gunState = 2;
        }
        return;
    }
    if (UsesPathing() && m_state != kStateBossFire) return;
    m_flags2 |= 0x1800u;
    // Already halted or firing. A gun with pathing that got this far is in the firing state and
    // returns here, so the halt below concerns only guns without pathing.
    if (m_state == AI_STATE_IC_PAUSE || m_state == kStateBossFire) return;
    // With the default count of 3, the gun moves on at 0, 1 and 2 finished clips and halts at 3.
    // The stop_and_fire property halts it at the first target.
    if (m_stopAndFire == 0 && (m_stopCount == 0 || m_closeCount < m_stopCount)) return;
    // Both the pending forces and the present velocities have to go, or the halted gun would drift
    // on.
    CancelMoveForce();
    CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    SetAngularVelocity(kStill);
    if (IsPlayingICAnim()) {
        SetKeyframed(true);
        SetState(AI_STATE_IC_PAUSE);
        m_gunState = 3;
    } else {
        PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f,
                            0.5f);
        SetState(kStateBossFire);
    }
}

bool TurretGun::FireAtTarget(bool, bool, bool, bool, bool) {
    const float dt = Dt();
    if (m_target == nullptr) return true;
    const bool walker = UsesPathing();
    if (walker) AimTorso(45.0f);
    // The frame that brings the delay to zero or below still returns false, so firing starts one
    // frame later at the earliest.
    if (m_clipDelay > 0.0f) {
        if (walker)
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, m_u,
                                m_v);
        m_clipDelay -= dt;
        return false;
    }
    if (walker)
        PlayAnimTypeLayered(AI_ANIM_FIRE_BL, AI_ANIM_FIRE_BR, AI_ANIM_FIRE_TL, AI_ANIM_FIRE_TR, true, 0, m_u, m_v);
    m_flags |= AI_WEAPON_READY;
    if (m_burstDelay > 0.0f) {
        m_burstDelay -= dt;
        return false;
    }
    FireShot(m_target, 0, !walker, false);
    ++m_shotsFired;
    if (DebugChannel_IsActive()) {
        char line[64];
        std::snprintf(line, sizeof(line), "turret_gun %u fire %d", unsigned(GetDebugNumber()), int(m_shotsFired));
        DebugChannel_Note(line);
    }
    // A count of 3 gives two shots followed by a burst delay and a third that ends the clip. The
    // delay has run out by then, so the next clip's first shot waits only for the clip delay.
    if (--m_burstCount > 0) {
        m_burstDelay = RandRange(m_burstDelayMin, m_burstDelayMax);
        return false;
    }
    if (walker) {
        // With no clip delay and no target, TargetingStep must choose again before this gun can
        // fire its next clip.
        m_clipDelay = 0.0f;
        m_lostLOS = 1;
        DropTarget();
        m_closeCount = 0;
    } else {
        // The new delay also reopens the target choice in TargetingStep, and the count brings the
        // gun closer to its halt.
        m_clipDelay = RandRange(m_clipDelayMin, m_clipDelayMax);
        ++m_closeCount;
    }
    RedrawBursts();
    return true;
}

// --- The four guns ---------------------------------------------------------------------------------

void ZeppelinObject::ArmGun() {
    m_alarm = 1;
    SetCollisionLayer(256, nullptr);
    if (!IsAlive()) return;
    MountWeapon("ref_turret", 20);
    m_torsoRotation = 360.0f;
}

void SaucerObject::ArmGun() {
    SetCollisionLayer(256, nullptr);
    if (!IsAlive()) return;
    MountWeapon("ref_turret", 21);
    m_torsoRotation = 360.0f;
}

void ColossusObject::ArmGun() {
    // Replaces the range drawn at random in Init.
    m_firingRange = m_scanDistance = 400.0f;
    Object::GetFloatProperty(0.5f, "bullet_scale", &m_bulletScale, this, nullptr, nullptr);
    RemoveFromList(SystemList(kExtraGravityList));
    SetCollisionLayer(0x20000, nullptr);
    if (!IsAlive()) return;
    MountWeapon("ref_turret", 22);
    m_torsoRotation = 360.0f;
}

void Q112Boss::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    m_h2hMin = 35.0f;
    m_h2hMax = 25.0f;
    TurretGun::Init(objectTemplate, placement, propertyTable, instanceValues);
}

void Q112Boss::ArmGun() {
    Object::GetFloatProperty(0.5f, "bullet_scale", &m_bulletScale, this, nullptr, nullptr);
    if (IsAlive()) {
        MountWeapon("ref_chaingun", 19);
        // Hidden only after mounting, since MountWeapon is what equips it.
        m_weaponBag.ShowWeapons(false);
    }
    m_flags |= AI_AUTO_FIRE;
    RemoveFromList(SystemList(kExtraGravityList));
    // The same 45 that FireAtTarget passes to AimTorso; keep the two in step.
    m_torsoRotation = 45.0f;
    PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f, 0.5f);
}
