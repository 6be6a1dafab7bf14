// Movement aids beyond walking: ladders carried to marker splines, planted
// and climbed, walls scaled a limited number at a time, turrets boarded or
// stormed, and jet packs that launch, glide and hop between jump markers.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/grunt_ladder_object.h"
#include "game/ai/steering.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/player/turret_object.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr int32_t kLadderCarriedState = 102;
constexpr int32_t kGoToLadderState = 170;
constexpr int32_t kGoToScalePointState = 172;
constexpr int32_t kJetLaunchState = 184;
constexpr int32_t kJetHopToTargetState = 196;
constexpr int32_t kJetResumeState = 195;
constexpr int32_t kJetHopState = 197;
constexpr int32_t kLadderRunAnim = 49;
// More tags than this in one ladder pick are refused as bad data.
constexpr int64_t kMaxLadderTags = 4096;

// The turret-attack animation counter and the jump-on toggle of the run.
int32_t g_turretAttackCount = 0;
// Shared by all characters, as is the counter above, so the animations vary from one character to
// the next until ResetTurretAnimCounters starts them over.
bool g_turretJumpToggle = false;

// The callers pass m_jetpack, so a character without a pack gets no effect.
void SpawnChestFx(Object* owner) {
    if (owner == nullptr) return;
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = owner;
    params.parentBone = "chest";
    FxCreate(false, g_game != nullptr ? g_game->m_fx : nullptr, "FX_turbo_Launch_captain", &params);
}

KIV_List* Scalers() {
    return SystemList(OBJLIST_AI_MARKERS);
}

}  // namespace

void GenericAIObject::ResetTurretAnimCounters() {
    g_turretAttackCount = 0;
    g_turretJumpToggle = false;
}

// --- Ladders --------------------------------------------------------------------------------------

uint32_t GenericAIObject::PickLadderPath(uint32_t firstTag, uint32_t lastTag) {
    Game* game = g_game;
    if (game == nullptr) return 0;
    AITimer& timer = game->m_baseDefendTimers.ladder;
    const float now = g_kivClock.now;
    // The timer belongs to the game, not to the character, so one successful pick holds back the
    // next pick by anyone. A result of 0 means that nothing was picked.
    if (now - timer.start < timer.nextDelay) return 0;
    // 2: one entry per tag; a range from data the wrong way round or too
    // wide is refused rather than allocated.
    const int64_t count = int64_t(lastTag) - int64_t(firstTag) + 1;
    // The count is made in 64 bits so that it cannot wrap: tags 10 to 12 give 3, while 12 to 10
    // give -1 and are refused.
    if (count <= 0 || count > kMaxLadderTags) return 0;
    std::vector<MarkerObject*> free;
    free.reserve(size_t(count));
    for (uint32_t tag = firstTag;; ++tag) {
        MarkerObject* marker = MarkerObject::FindMarker(0, tag);
        if (marker != nullptr && !marker->IsInteractionBusy() && !marker->IsOccupied()) free.push_back(marker);
        // The end is tested after the tag is used, not in the loop condition, because a last tag
        // at the top of the uint32_t range would wrap to 0 and never end the loop.
        if (tag == lastTag) break;
    }
    if (free.empty()) return 0;
    // Scales a 15-bit random value to an index: with 3 free markers, 20000 gives 60000 >> 15,
    // which is 1. The index stays below the size as long as the random value is below 32768.
    MarkerObject* chosen = free[(free.size() * size_t(KIV_RandValue())) >> 15];
    // Marking the marker occupied keeps later picks and GoToScalingMarker away from it;
    // AI_OWNS_MARKER below records the claim on the character.
    chosen->SetOccupied(true);
    timer.start = now;
    // Only a successful pick draws a new delay, between the two limits: with 4 and 10, a random
    // value of 16384 gives 7 seconds.
    timer.nextDelay = timer.minDelay + float(KIV_RandValue()) * (timer.maxDelay - timer.minDelay) / 32768.0f;
    m_flags |= AI_OWNS_MARKER;
    return chosen->GetGroup();
}

void GenericAIObject::GoPlantLadder(uint32_t tag) {
    FollowSplineGroup(tag, tag, 0, 0, false, true);
    // Checked again because the character may no longer be alive after the call above; a dead one
    // must not be given a ladder.
    if (!IsAlive()) return;
    m_weaponBag.ShowWeapons(false);
    PlayAnimType(kLadderRunAnim, true, false, false, false, 0);
    DropToGround(1000.0f, 10000.0f);
    SpawnLadder();
    // SpawnLadder leaves the ladder in this field; when none is held there is nothing to animate.
    if (m_icData.m_pLockedObject != nullptr)
        Object::PlayAnimation(ANIM_LOOP, m_icData.m_pLockedObject, -1, "ladder_run", nullptr, 0.0f, 0.0f, false);
}

void GenericAIObject::SpawnLadder() {
    Object* made = CreateObject(nullptr, "grunt_ladder", System(), nullptr, 1023, nullptr, nullptr, nullptr, 0, 170, 0);
    // Anything but a ladder character is not carried: it is given back.
    auto* ladder = dynamic_cast<GruntLadderObject*>(made);
    if (ladder == nullptr) {
        if (made != nullptr) made->Remove();
        return;
    }
    // The ladder is held before it is attached, so the character has its reference by the time the
    // ladder changes state.
    Hold<Object>(m_icData.m_pLockedObject, ladder);
    AttachLadder(nullptr, ladder, nullptr);
}

void GenericAIObject::AttachLadder(const char* ladderBone, Object* ladder, const char* bone) {
    if (ladder == nullptr) return;
    Object::LockObject(bone, this, ladder, ladderBone, 1, 0);
    ladder->SetCollisionLayer(0x4000, nullptr);
    // Only a ladder that is itself a GenericAIObject has a state to set; another kind of object is
    // just locked on and moved to the collision layer.
    if (auto* carried = dynamic_cast<GenericAIObject*>(ladder)) carried->SetState(kLadderCarriedState);
}

// Finds the nearest free marker in scan range, claims it and sends the character there. The claim
// has several parts: the marker is occupied, AI_OWNS_MARKER is set, and the character joins the
// scalers list with AI2_SCALING_SLOT. Nothing is changed when it answers false.
bool GenericAIObject::GoToScalingMarker(bool ladder) {
    if (!CanUseLadders()) return false;
    const int32_t limit = g_game != nullptr ? g_game->m_aiGlobals.maxScale : 0;
    KIV_List* scalers = Scalers();
    // The length of the list is the number of slots in use: with a limit of 2, a third character
    // is refused until one leaves. Without a game the limit is 0, so everyone is refused.
    if (scalers == nullptr || int32_t(scalers->GetCount()) >= limit) return false;
    float here[3];
    GetLocation(here);
    MarkerObject* best = nullptr;
    // Starting from the squared scan distance makes the nearest-marker test reject markers out of
    // range as well.
    float bestD2 = m_scanDistance * m_scanDistance;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_MARKERS), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* marker = dynamic_cast<MarkerObject*>(static_cast<Object*>(value));
        if (marker == nullptr || marker->IsOccupied()) continue;
        // A ladder climb wants a marker whose interaction is busy, the reverse of PickLadderPath,
        // which accepts only markers that are not. A wall climb looks only at where the marker
        // ends.
        if (ladder ? !marker->IsInteractionBusy() : !marker->EndsAtScaleWall()) continue;
        float there[3];
        marker->GetLocation(there);
        const float d2 = XYDistanceSquared(here, there);
        // Written as a negation so that a distance that is not a number is skipped too; on a tie
        // the earlier marker stays.
        if (!(d2 < bestD2)) continue;
        best = marker;
        bestD2 = d2;
    }
    if (best == nullptr) return false;
    float there[3], forward[3];
    best->GetLocation(there);
    best->GetForward(forward);
    if (PathingGrid* grid = Grid()) grid->SetExactGoal(this, there, forward, false, true, false);
    best->GetMarkerFrame(&m_icData.m_startTransform, m_hideDir, m_hideLoc);
    m_flags |= AI_OWNS_MARKER;
    SetSpline(best);
    best->SetOccupied(true);
    PlayMoveAnim();
    SetState(ladder ? kGoToLadderState : kGoToScalePointState);
    AddToList(scalers);
    m_flags2 |= AI2_SCALING_SLOT;
    return true;
}

bool GenericAIObject::GoClimbLadder() {
    return GoToScalingMarker(true);
}

bool GenericAIObject::GoScaleWall() {
    return GoToScalingMarker(false);
}

void GenericAIObject::LeaveScalers() {
    m_flags2 &= ~AI2_SCALING_SLOT;
    // The slot must be free before the others are asked, or GoToScalingMarker would still count
    // this character against the limit.
    RemoveFromList(Scalers());
    KIV_ListIterator it;
    // Candidates are gathered first so that no list is being walked while the calls below change
    // states and list membership.
    std::vector<GenericAIObject*> others;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (other != nullptr && other != this) others.push_back(other);
    }
    for (GenericAIObject* other : others) {
        if (!other->CanTakeOverSlot()) continue;
        // Tried in order of preference, ladder, wall, then breach run. The first character to
        // accept ends the search, so one freed slot is passed to at most one character.
        if (other->GoClimbLadder() || other->GoScaleWall() || other->JoinBreachRun()) return;
    }
}

// --- Turrets --------------------------------------------------------------------------------------

void GenericAIObject::LeaveTurret() {
    if (auto* turret = dynamic_cast<TurretObject*>(m_turret)) {
        // A gunner has to exit the turret, while a character that never took the gun only gives
        // back its reservation. The flag is read here, before it is cleared below.
        if ((m_flags & AI_TURRET_GUNNER) != 0) {
            if (turret->GetTurretKind() == 1) {
                static const char* const kIdle[4] = {"stig_mgun_idle_bl", "stig_mgun_idle_br", "stig_mgun_idle_tl",
                                                     "stig_mgun_idle_tr"};
                turret->SetDirectionalAnimations(ANIM_LOOP, kIdle, nullptr, 0.5f, 0.5f, 0.25f);
            }
            turret->AIExit();
        } else {
            turret->SetReserved(false);
        }
    }
    // From here on the cleanup runs even when no turret was held, so the character ends up
    // unlocked with its weapons shown in every case.
    m_flags &= ~AI_TURRET_GUNNER;
    m_flags2 &= ~AI2_MOUNTED_GUN;
    m_flags3 &= ~AI3_TURRET_FIRE;
    Hold<Object>(m_turret, nullptr);
    ClearHoldFlag();
    m_weaponBag.ShowWeapons(true);
    SetAnchorFlag(false);
    Unlock();
    SetKeyframed(false);
}

void GenericAIObject::BoardTurret(Object* turret, const char* animation) {
    Object::LockObject(nullptr, turret, this, nullptr, 1, 0);
    Object::PlayAnimation(0x80, this, -1, animation, nullptr, 0.0f, 0.0f, false);
    SetCollisionLayer(0x4000, nullptr);
    // Off these lists, the character is no longer found by code that walks them; LeaveScalers, for
    // one, will not offer it a freed slot while it boards.
    for (int list : {OBJLIST_TARGETS_10, OBJLIST_TARGETS_9, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14, OBJLIST_AI,
                     OBJLIST_TARGETS_8})
        RemoveFromList(SystemList(list));
    m_weaponBag.ShowWeapons(false);
    SetState(AI_STATE_TURRET_BOARD);
}

bool GenericAIObject::AttackTurret(Object* turret) {
    if (turret == nullptr) return false;
    static const char* const kAttacks[6] = {"grunt_turret_attack",   "grunt_turret_attack_1", "grunt_turret_attack_2",
                                            "grunt_turret_attack_3", "grunt_turret_attack_4", "grunt_turret_attack_5"};
    // The first five attacks after a reset use entries 0 to 4, and every later one uses entry 5.
    const int32_t index = g_turretAttackCount < 5 ? g_turretAttackCount : 5;
    ++g_turretAttackCount;
    BoardTurret(turret, kAttacks[index]);
    return true;
}

bool GenericAIObject::JumpOnTurret(Object* turret) {
    if (turret == nullptr) return false;
    // The toggle starts out false, so the first jump after a reset plays the variant ending in _1,
    // and the two then alternate.
    const char* animation = g_turretJumpToggle ? "grunt_turret_jump_on" : "grunt_turret_jump_on_1";
    g_turretJumpToggle = !g_turretJumpToggle;
    BoardTurret(turret, animation);
    return true;
}

// --- Jet packs ------------------------------------------------------------------------------------

void GenericAIObject::SetJetpack(bool on) {
    const bool had = m_jetpack != nullptr;
    if (on && m_jetpack == nullptr) {
        Object* pack = CreateObject(nullptr, "turbo", System(), nullptr, 1023, nullptr, nullptr, nullptr, 0, 170, 0);
        if (pack != nullptr) {
            Object::LockObject("chest", this, pack, nullptr, 1, 0);
            Hold(m_jetpack, pack);
        }
    } else if (!on && m_jetpack != nullptr) {
        Object* pack = m_jetpack;
        // This extra reference keeps the pack valid after Hold lets go of it, so that it can still
        // be asked whether it is alive and be removed.
        pack->AddReference();
        Hold<Object>(m_jetpack, nullptr);
        if (pack->IsAlive()) pack->Remove();
        pack->DropReference();
    }
    // The firing range follows the pack: read again when it came or went
    // (Init reads it itself; a character being removed keeps it).
    if ((m_jetpack != nullptr) == had || (m_flags3 & AI3_REMOVED) != 0 || GetTemplate() == nullptr) return;
    float minimum = 0.0f, maximum = 0.0f;
    if (m_jetpack != nullptr) {
        Object::GetFloatProperty(400.0f, "jumper_fire_range_min", &minimum, this, nullptr, nullptr);
        Object::GetFloatProperty(450.0f, "jumper_fire_range_max", &maximum, this, nullptr, nullptr);
    } else {
        Object::GetFloatProperty(200.0f, "fire_range_min", &minimum, this, nullptr, nullptr);
        Object::GetFloatProperty(350.0f, "fire_range_max", &maximum, this, nullptr, nullptr);
    }
    // Picks a point between the two limits: with 200 and 350, a random value of 16384 gives 275.
    m_firingRange = minimum + float(KIV_RandValue()) * (maximum - minimum) / 32768.0f;
}

void GenericAIObject::JetpackLaunch() {
    SetAnchorFlag(false);
    CancelMoveForce();
    CancelTurnForce();
    float here[3];
    GetLocation(here);
    // Read before SetState below replaces the state; it decides between a glide and a plain launch
    // for the rest of the method.
    const bool advancing = m_state == AI_STATE_JET_ADVANCE;
    // Only the horizontal distance counts: a hide location 30 and 40 units away is exactly 50 off
    // and still gets the vertical launch.
    if (XYDistanceSquared(here, m_hideLoc) <= 50.0f * 50.0f) {
        // 2: straight up.
        static const float kStill[3] = {0.0f, 0.0f, 0.0f};
        SetLinearVelocity(kStill);
        // Scaling by the mass makes the speed gained the same for light and heavy characters, a
        // quarter of m_turboForce.
        const float impulse[3] = {0.0f, 0.0f, 0.25f * GetMass() * m_turboForce};
        ApplyImpulse(impulse, nullptr);
    } else {
        float velocity[3];
        if (advancing) {
            // The glide has its own speed and gravity scale, and the flight must be worked out
            // with the values that match its flag; the other branch clears the flag for the same
            // reason.
            CalcLaunchVelocity(velocity, here, m_hideLoc, m_turboGlideXYVel, m_turboGlideAntiGravity * kGravity, false);
            m_flags |= AI_JET_GLIDE;
            PlayAnimTypeLayered(111, 112, 109, 110, true, 0, 0.5f, 0.5f);
            if (m_jetpack != nullptr)
                Object::PlayAnimation(ANIM_LOOP, m_jetpack, -1, "turbo_forward_cycle", nullptr, 0.25f, 0.0f, false);
        } else {
            CalcLaunchVelocity(velocity, here, m_hideLoc, m_moveSpeed, m_turboAntiGravity * kGravity, false);
            m_flags &= ~AI_JET_GLIDE;
        }
        SetLinearVelocity(velocity);
    }
    SpawnChestFx(m_jetpack);
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    m_flags |= AI_JET_FLIGHT;
    PlayAnimType(kJetFlyAnim, true, false, false, false, 0);
    // A glide lands through JetGlideLand, which goes on to the fight.
    if (advancing) m_nextState = kJetResumeState;
    SetState(advancing ? AI_STATE_JET_GLIDE : kJetLaunchState);
}

// Answers false only when noFallback is set and no marker fits. Otherwise it answers true, whether
// the character hops or is sent to FindHidingSpot instead.
bool GenericAIObject::JetpackHop(bool noFallback) {
    float targetAt[3] = {};
    if (m_target != nullptr) {
        m_target->GetLocation(targetAt);
    } else if (!noFallback) {
        FindHidingSpot(0, 0, 1);
        return true;
    }
    float here[3];
    GetLocation(here);
    const float selfToTarget = m_target != nullptr ? XYDistanceSquared(here, targetAt) : 0.0f;
    HidingObject* chosen = nullptr;
    float chosenU = 0.0f;
    bool found = false;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_JUMP_MARKERS), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        // Passing over the last two hiding objects keeps the character from hopping back and forth
        // between the same markers.
        auto* marker = dynamic_cast<HidingObject*>(static_cast<Object*>(value));
        if (marker == nullptr || marker == m_lastHideObj || marker == m_lastHideObj2 || !marker->IsSpotFree(0))
            continue;
        const uint32_t tag = marker->GetTagValue();
        // A tag of 0 on either side matches anything; two tags that are not 0 must be equal.
        if (!(tag == 0 || m_jumpTag == 0 || tag == m_jumpTag)) continue;
        float there[3];
        marker->GetLocation(there);
        const float m = XYDistanceSquared(here, there);
        if (m < m_jumpMinDistance * m_jumpMinDistance) continue;
        // Markers below the minimum distance are dropped outright, but one beyond the maximum is
        // only ranked lower and can still be chosen if nothing better turns up.
        const bool tooFar = m > m_jumpMaxDistance * m_jumpMaxDistance;
        const float u = m_target != nullptr ? XYDistanceSquared(targetAt, there) : 0.0f;
        const bool nearer = u < selfToTarget;
        // Until a marker is both within reach and nearer the target than the character, almost any
        // choice is provisional. Take a character 600 from its target with a firing range of 400
        // and markers within reach: one 800 from the target is taken provisionally, one at 500
        // replaces it and sets found, one at 450 is then refused as outside firing range, and one
        // at 300 wins.
        if (!found) {
            if (chosen == nullptr || u < chosenU || !tooFar) {
                chosen = marker;
                chosenU = u;
                if (nearer && !tooFar) found = true;
            }
        } else if (u < chosenU && u <= m_firingRange * m_firingRange && nearer && !tooFar) {
            chosen = marker;
            chosenU = u;
        }
    }
    if (chosen == nullptr) {
        if (noFallback) return false;
        FindHidingSpot(0, 0, 1);
        return true;
    }
    // The old spot is given up while m_hideObj still refers to it; Hold then replaces the
    // reference.
    if (m_hideObj != nullptr) ForgetHideSpot();
    Hold<Object>(m_hideObj, chosen);
    m_hideRef = 0;
    chosen->OccupySpot(this, 0);
    // Fills m_hideLoc with the landing point, which the launch velocity below is computed from, so
    // this has to come first.
    chosen->GetSpotTransform(m_hideLoc, nullptr, 0, 0, 0, this, nullptr);
    float velocity[3];
    CalcLaunchVelocity(velocity, here, m_hideLoc, 2.0f * m_moveSpeed, m_turboAntiGravity * kGravity, false);
    // The hop must leave the ground: a computed vertical speed of -3 becomes 5, while a small
    // positive one such as 2 is kept.
    if (velocity[2] <= 0.0f) velocity[2] = 5.0f;
    m_flags &= ~AI_JET_GLIDE;
    SetAnchorFlag(false);
    CancelMoveForce();
    CancelTurnForce();
    m_jumpForceIndex = Object::CancelForce(m_jumpForceIndex);
    SetLinearVelocity(velocity);
    m_flags |= AI_JET_FLIGHT | AI_CHANGING_COVER;
    SpawnChestFx(m_jetpack);
    PlayAnimType(kJetFlyAnim, true, false, false, false, 0);
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    // Where the landing (JetGlideLand) goes on to: back into the fight. A hop
    // at the target sets it again when it turns into a glide.
    m_nextState = kJetResumeState;
    // Without a target no marker counts as nearer, so found stays false and the hop is a plain
    // one.
    SetState(found ? kJetHopToTargetState : kJetHopState);
    return true;
}
