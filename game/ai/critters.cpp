/*
 * Runs the sheep and the penguin on a small state word and timer laid over GenericAIObject. Init
 * leaves the critter running or grazing; Update then times those two states and the salute itself,
 * and hands the other states to the shared update. Bomb hits, damage and grabs change the state
 * word from outside, and the next Update acts on it. The penguin runs the same logic and swaps
 * only the tables returned by the virtual Names() and DeadAltList(), so names must be fetched
 * through those two.
 */
#include "game/ai/critters.h"

#include <cmath>

#include "engine/anim/anm_eval.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/physics/ray_cast.h"
#include "game/player/sticky_bomb.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry SheepObject::CLASS(SheepObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SheepObject), 1, GenericAIObject::CLASS(GenericAIObject), "SheepObject"},
    SAVE_MEMBER(SheepObject, m_critterState, SAVE_DATA, nullptr),
    SAVE_MEMBER(SheepObject, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(SheepObject, m_canWander, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The penguin adds no fields, so its table is only a header that points to the sheep's.
const SaveTableEntry PenguinObject::CLASS(PenguinObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PenguinObject), 1, SheepObject::CLASS(SheepObject), "PenguinObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Animation types the critter plays.
constexpr int32_t kTypeWalk = 8;
constexpr int32_t kTypeSalute = 13;
constexpr int32_t kTypeGraze = 23;
constexpr int32_t kTypeScan = 24;
constexpr int32_t kTypeBleat = 25;
// How far a saluting critter looks for someone to run at, and the height of the eyes.
constexpr float kCritterTargetRange = 500.0f;
constexpr float kCritterEyeHeight = 3.0f;
// The bomb waits while the critter salutes, and goes off soon after it flees.
constexpr float kSaluteLinger = 300.0f;

const char* const kSheepCries[] = {"ctr_sheep_scream_1", "ctr_sheep_scream_2", "ctr_sheep_scream_3"};
const char* const kPenguinCries[] = {"ctr_penguin_scream_1", "ctr_penguin_scream_2", "ctr_penguin_scream_3",
                                     "ctr_penguin_scream_4"};
const char* g_sheepDeadAlt[] = {"ctr_sheep_scream_1", "ctr_sheep_scream_2", "ctr_sheep_scream_3"};
const char* g_penguinDeadAlt[] = {"ctr_penguin_scream_1",   "ctr_penguin_scream_2",  "ctr_penguin_scream_3",
                                  "ctr_penguin_scream_4",   "ctr_penguin_surprise_1", "ctr_penguin_surprise_2"};
// One pick state for all sheep, not one per critter: two sheep dying in turn draw from the same
// list where the other left off.
uint32_t g_sheepDeadAltState = 0;
uint32_t g_penguinDeadAltState = 0;

}  // namespace

// Filled by position, so the order must follow the CritterNames fields. The last number must equal
// the length of the cries array, because Cry picks its index from it.
const SheepObject::CritterNames& SheepObject::Names() const {
    static const CritterNames names = {"sheep_turn",      "sheep_walk",      "sheep_run_human",
                                       "sheep_salute",    "sheep_graze",     "sheep_scan",
                                       "sheep_bleat",     "sheep_blown_up",  "sheep_land_dead",
                                       "sheep_error_anim", kSheepCries,      3};
    return names;
}

// Graze and bleat share pngn_scan_chat here, so 67 of the 100 rolls in PlayRandomIdle show it and
// 33 show pngn_scan_chat1.
const SheepObject::CritterNames& PenguinObject::Names() const {
    static const CritterNames names = {"pngn_stand",        "pngn_walk",      "pngn_run",
                                       "pngn_salute",       "pngn_scan_chat", "pngn_scan_chat1",
                                       "pngn_scan_chat",    "pngn_blown_up",  "pngn_land_dead",
                                       "penguin_error_anim", kPenguinCries,   4};
    return names;
}

const char** SheepObject::DeadAltList(uint32_t* count, uint32_t** pickState) {
    *count = 3;
    *pickState = &g_sheepDeadAltState;
    return g_sheepDeadAlt;
}

// The count must match the array's length. The penguin's list has six names because two surprise
// sounds stand beside its four screams.
const char** PenguinObject::DeadAltList(uint32_t* count, uint32_t** pickState) {
    *count = 6;
    *pickState = &g_penguinDeadAltState;
    return g_penguinDeadAlt;
}

// The shared state machine asks with its own type numbers, so ranges of types fall together on the
// few animations a critter has. A type without one, such as 5, gets the error name and not null.
const char* SheepObject::GetAnimTypeName(int32_t type) {
    const CritterNames& n = Names();
    if (type >= 0 && type <= 3) return n.turn;
    if (type >= 8 && type <= 10) return n.walk;
    if (type == 11 || type == 12) return n.run;
    if (type == kTypeSalute) return n.salute;
    if (type == kTypeGraze) return n.graze;
    if (type == kTypeScan) return n.scan;
    if (type == kTypeBleat) return n.bleat;
    if (type == 73 || type == 74 || type == 97) return n.blownUp;
    if (type == 93) return n.landDead;
    return n.error;
}

// Calls Object::Init directly and skips GenericAIObject::Init, so the properties, lists and first
// state a critter needs must be set here.
void SheepObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const float mass = GetMass();
    // The lock scales with the mass, so a body with zero or non-finite mass is left as it is.
    if (std::isfinite(mass) && mass > 0.0f) LockRotationToZ(20000.0f * mass);
    const LevelProps props(this, propertyTable, instanceValues);
    m_canWander = 0;
    // Only a generic_txt that was read, in a turret mission, lets the critter wander. Otherwise
    // the flag stays 0 and the grazing timer never starts a run.
    if (props.String("generic_txt", "none", m_genTxt) != 0) {
        m_canWander = IsTurretMission() ? 1 : 0;
        PlayICAnim(m_genTxt, 0);
    }
    props.Float("move_speed", 35.0f, &m_moveSpeed);
    props.Float("move_power", 30.0f, &m_movePower);
    props.Float("hit_ragdoll", 50.0f, &m_ragdollDamage);
    props.Float("bof_anti_gravity", 0.5f, &m_bofAntiGravity);
    props.Float("score_value", 0.0f, &m_scoreValue);
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_8})
        if (KIV_List* l = SystemList(list)) AddToList(l);
    // Targets come from the AI list and the squad's list is ignored, the reverse of what the fake
    // platoon sets up.
    m_targetList = SystemList(OBJLIST_AI);
    m_ignoreList = SystemList(OBJLIST_SQUAD);
    SetActorFlag(false);
    if (m_canWander != 0 && Percent(50))
        StartRunning();
    else
        StartGrazing();
    // 6: a critter that may wander starts where its IC animation's root
    // stands at the animation's time, on the ground.
    if (m_canWander != 0) PlaceAtICRoot();
}

// Reads m_icData, so Init calls it after PlayICAnim and last of all, once the first state is set.
void SheepObject::PlaceAtICRoot() {
    // The pose must be evaluated afresh.
    if (ANM_Cache* cache = GetAnimInstance())
        m_stamp = int32_t(ANM_NewStamp(cache));
    else
        KIV_DebugPrint("Error: Can't generate stamp code, no cache\n");
    KIV_Matrix root;
    // Without its animation (a warning was given) the critter stays where it was put.
    if (m_icData.m_pAnim != nullptr) {
        m_icData.GetRootMatrix(m_icData.m_time, &root);
        // The root's matrix first, then the start transform.
        KIV_Matrix::Multiply(root, m_icData.m_instanceTransform, m_icData.m_startTransform);
        SetTransform(false, &m_icData.m_instanceTransform);
    }
    // Also reached without an animation, so a critter left where it was put still ends up on the
    // ground.
    DropToGround(1000.0f, 10000.0f);
}

// The state is called running but plays the walk animation. The body must stop being keyframed,
// because the shared update moves it during this state.
void SheepObject::StartRunning() {
    SetKeyframed(false);
    m_timer = RandRange(5.0f, 10.0f);
    PlayAnimType(kTypeWalk, true, false, false, false, 0);
    m_critterState = CRITTER_RUNNING;
}

// A grazing body is keyframed and Update does not call the shared update for it, so it stays in
// place until the state changes.
void SheepObject::StartGrazing() {
    SetKeyframed(true);
    m_timer = RandRange(20.0f, 35.0f);
    PlayAnimType(kTypeGraze, true, false, false, false, 0);
    m_critterState = CRITTER_GRAZING;
}

// Rolls 0 to 32 give the scan, 33 to 65 the graze and 66 to 99 the bleat; a roll of 40 grazes.
void SheepObject::PlayRandomIdle() {
    const int32_t roll = RandInt(0, 99);
    PlayAnimType(roll < 33 ? kTypeScan : roll < 66 ? kTypeGraze : kTypeBleat, true, false, false, false, 0);
}

// A missing channel or one playing nothing counts as finished too, so a critter that lost its
// animation gets a new one and does not wait forever.
bool SheepObject::ChannelFinished() {
    const AnimInfo* channel = GetAnimInfo(4);
    return channel == nullptr || channel->curAnimType < 0 || (channel->animFlags & ANIM_ENDED) != 0;
}

void SheepObject::Update() {
    SetSpeedTrapStep();
    switch (m_critterState) {
        case CRITTER_RUNNING:
            m_timer -= Dt();
            if (m_timer <= 0.0f) {
                SetKeyframed(true);
                PlayAnimType(kTypeGraze, true, false, false, false, 0);
                m_timer = RandRange(20.0f, 35.0f);
                m_critterState = CRITTER_GRAZING;
                return;
            }
            GenericAIObject::Update();
            return;
        case CRITTER_GRAZING:
            m_timer -= Dt();
            // The timer runs on during an idle but is only acted on when the animation has ended.
            // With 2 seconds left and an idle lasting 5 more, it stands near -3 when the critter
            // may start to run.
            if (!ChannelFinished()) return;
            if (m_timer >= 0.0f) {
                PlayRandomIdle();
            } else if (m_canWander != 0) {
                StartRunning();
            } else {
                // A critter that may not wander just starts another wait, so it goes from idle to
                // idle.
                PlayRandomIdle();
                m_timer = RandRange(20.0f, 35.0f);
            }
            return;
        case CRITTER_SALUTING: {
            if (!ChannelFinished()) return;
            // The bomb may have stuck while the critter grazed as a keyframed body; it must be
            // freed before it can rush or flee.
            SetKeyframed(false);
            if (Object* target = FindCritterTarget()) {
                RushToTarget(target);
                PlayMoveAnim();
            } else {
                // With no one to run at, the long wait set in OnHitBy is cut to 3 to 6 seconds.
                // The shared OnHitBy is named explicitly because the critter's own returns at once
                // while m_stickyBomb is set.
                if (auto* bomb = dynamic_cast<StickyBombProjectile*>(m_stickyBomb))
                    bomb->SetLingerTimer(RandRange(3.0f, 6.0f));
                int32_t tell = 1;
                GenericAIObject::OnHitBy(m_stickyBomb, nullptr, &tell);
            }
            m_critterState = CRITTER_SHARED;
            return;
        }
        // Update never leaves these states by itself. The way back to running or grazing is
        // OnGrabRelease, from the grabbed state.
        case CRITTER_DEAD:
        case CRITTER_SHARED:
        case CRITTER_GRABBED:
        case CRITTER_PULLED:
        case CRITTER_SUCTION:
        case CRITTER_TOPSY:
            GenericAIObject::Update();
            return;
        default:
            return;
    }
}

void SheepObject::OnHitBy(void* bomb, void*, void*) {
    if (m_stickyBomb != nullptr || bomb == nullptr) return;
    Object* sticky = static_cast<Object*>(bomb);
    // The held bomb is also the guard tested above, and Update needs it again when the salute has
    // ended.
    Hold(m_stickyBomb, sticky);
    if (auto* projectile = dynamic_cast<StickyBombProjectile*>(sticky)) projectile->SetLingerTimer(kSaluteLinger);
    PlayAnimType(kTypeSalute, false, false, false, false, 0);
    m_critterState = CRITTER_SALUTING;
}

void SheepObject::Damage(DamageRecord* record) {
    if (record == nullptr || IsDead()) return;
    // Tested before suction, so a free critter hit with both flags goes topsy-turvy. If it is not
    // free, the hit falls through to the tests below and, without the suction flag, kills.
    if ((record->flags & DAMAGE_TOPSY_TURVY) != 0 && IsFree()) {
        m_critterState = CRITTER_TOPSY;
        SetKeyframed(false);
        GenericAIObject::Damage(record);
        return;
    }
    if ((record->flags & DAMAGE_SUCTION) != 0) {
        m_critterState = CRITTER_SUCTION;
        SetKeyframed(false);
        GenericAIObject::Damage(record);
        return;
    }
    SetHealth(0.0f);
    // The body must not be keyframed when DieFlung throws it.
    SetKeyframed(false);
    m_critterState = CRITTER_DEAD;
    DieFlung(record, false);
}

bool SheepObject::OnGrabStart(float* holdDistance) {
    m_critterState = CRITTER_GRABBED;
    return GenericAIObject::OnGrabStart(holdDistance);
}

void SheepObject::OnGrabThrow(bool force) {
    m_critterState = CRITTER_PULLED;
    GenericAIObject::OnGrabThrow(force);
}

// After a throw the state is already CRITTER_PULLED, so a release that follows is ignored.
// m_canWander is not asked here: even a critter that otherwise only grazes may run for 5 to 10
// seconds.
void SheepObject::OnGrabRelease() {
    if (m_critterState != CRITTER_GRABBED) return;
    if (Percent(50))
        StartRunning();
    else
        StartGrazing();
}

void SheepObject::Cry() {
    KIV_Audio* audio = GameAudio();
    if (audio == nullptr) return;
    if (m_cryHandle != 0 && audio->IsPlaying(m_cryHandle)) return;
    const CritterNames& n = Names();
    // Scales the random value to hundredths of a cry. With 3 cries a value of 16384 gives 16384 *
    // 300 >> 15 = 150, and 150 / 100 picks index 1. The test on the next line keeps a larger value
    // inside the table.
    const uint32_t pick = (uint32_t(KIV_RandValue()) * (n.cryCount * 100u)) >> 15;
    const char* cry = n.cries[pick / 100u < n.cryCount ? pick / 100u : n.cryCount - 1];
    m_cryHandle = audio->PlaySound(cry, this, false, 0, -1, 0);
    m_lastCry = cry;
}

void SheepObject::SayDeadAlt() {
    uint32_t count = 0;
    uint32_t* state = nullptr;
    const char** names = DeadAltList(&count, &state);
    // Uses the same handle that Cry checks, so both kinds of sound share one slot per critter.
    PlayRandomSound(state, &m_cryHandle, this, false, nullptr, nullptr, nullptr, count, names);
}

Object* SheepObject::FindCritterTarget() {
    float eye[3];
    GetLocation(eye);
    eye[2] += kCritterEyeHeight;
    Object* best = nullptr;
    float bestDistance = kCritterTargetRange * kCritterTargetRange;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (other == nullptr || other == this || !other->AttractsCritters()) continue;
        if (other->IsTouchingObject() || !other->IsTouchingWorld()) continue;
        float there[3];
        other->GetLocation(there);
        const float d = DistanceSquared(eye, there);
        // Tested before the ray cast, so only a candidate that would become the new best costs a
        // cast. One at exactly the limit still passes.
        if (d > bestDistance) continue;
        there[2] += kCritterEyeHeight;
        float direction[3] = {there[0] - eye[0], there[1] - eye[1], there[2] - eye[2]};
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        // Two critters at the same spot give no direction to cast along; the candidate then counts
        // as seen.
        if (length > 0.0f) {
            for (float& c : direction) c /= length;
            RayCastQuery query(true);
            // Other characters must not block the view, so the whole AI list is ignored and the
            // candidate alone is put back for the ray to hit.
            query.IgnoreListTrees(SystemList(OBJLIST_AI));
            query.IgnoreListTrees(SystemList(OBJLIST_TARGETS_12));
            query.IncludeObject(other);
            for (int i = 0; i < 3; ++i) {
                query.m_start[i] = eye[i];
                query.m_direction[i] = direction[i];
            }
            query.m_length = length;
            // A ray that hits nothing counts as a clear view; only a hit on something else rules
            // the candidate out.
            if (query.Cast() && query.m_hitObject != other) continue;
        }
        best = other;
        bestDistance = d;
    }
    if (best != nullptr) SetTarget(best, 0);
    return best;
}
