// The steps of the states in which an AI follows what the level placed for
// it: marker splines and breach runs, scripted (IC) animations and waits,
// manned turrets (the machine gun and the cannon), barricades and windows,
// ladders and climbs, pickups, the marker boss and the bully of a peasant.
// Also the turret queries; the turret's burst is fired in ai_fighting.cpp.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/anm_anim.h"
#include "engine/anim/anm_eval.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/squad_object.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/player/pickup_object.h"
#include "game/player/player_turret.h"
#include "game/player/turret_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

// The machine gunner's four-way types (bottom left, bottom right, top left, top right).
constexpr int32_t kStigFire[4] = {133, 134, 131, 132};
// Corner order matches kStigFire and the turret clip tables: bottom left, bottom right, top left,
// top right. Elements 0 to 3 go to PlayAnimTypeLayered by position, so reordering one table alone
// would make gunner and gun point different ways.
constexpr int32_t kStigIdle[4] = {137, 138, 135, 136};
// The cannon's gunner has one sitting and one firing type instead of four corners. StepManTurret
// repeats them four times where the burst code wants a four-way table.
constexpr int32_t kForgeSit = 105;
constexpr int32_t kForgeFire = 106;

// The gun's own clips, blended with the same m_u and m_v as the gunner's types so that the two
// move together.
const char* const kStigTurretIdle[4] = {"stig_mgun_idle_bl", "stig_mgun_idle_br", "stig_mgun_idle_tl",
                                        "stig_mgun_idle_tr"};
const char* const kStigTurretFire[4] = {"stig_mgun_fire_bl", "stig_mgun_fire_br", "stig_mgun_fire_tl",
                                        "stig_mgun_fire_tr"};

// Reload, peek and spray are waited out with AnimationFinished in their steps. The hide type is
// left through m_stateTimer2 or the loss of the barricade instead.
constexpr int32_t kBarricadeHide = 101;
constexpr int32_t kBarricadeReload = 102;
constexpr int32_t kBarricadePeek = 103;
constexpr int32_t kBarricadeSpray = 104;
constexpr int32_t kBullyTaunt = 125;

// Zeroes the velocities but leaves steering forces alone, which is why callers first run
// CancelMoveForce and CancelTurnForce. Otherwise a force still in place could set the body moving
// again.
void StopDead(Object* object) {
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    object->SetLinearVelocity(kStill);
    object->SetAngularVelocity(kStill);
}

// Gives null both for a null object and for one that is not a turret, so a single null test covers
// both cases.
TurretObject* AsTurret(Object* object) {
    return dynamic_cast<TurretObject*>(object);
}

}  // namespace

// --- Turret queries ------------------------------------------------------------------------------

int32_t GenericAIObject::TurretKind() const {
    // 0 means no turret. StepManTurret treats kind 1 as the machine gun and any other kind as the
    // cannon, while CanTurretEngage limits kind 2 alone.
    TurretObject* turret = AsTurret(m_turret);
    return turret != nullptr ? turret->GetTurretKind() : 0;
}

// Kinds other than 2 accept whatever they are given, even a null target. For kind 2 the distance
// is compared squared and height is ignored: a target 60 by 80 units off gives 3600 + 6400 = 10000
// and is just far enough.
bool GenericAIObject::CanTurretEngage(Object* target) {
    if (m_turret == nullptr) return false;
    if (TurretKind() != 2) return true;
    // The close-range cannon: only ahead (the 180-degree view) and 100 units away or more in x-y.
    if (target == nullptr) return false;
    return IsInViewCone(target, 180.0f) && XYDistanceSquaredTo(target) >= 10000.0f;
}

// --- Marker splines, building exits and breach runs -----------------------------------------------

void GenericAIObject::StepStartSpline(float) {
    FollowSplineGroup(m_markerTagMin, m_markerTagMax, m_markerSequenceMin, m_markerSequenceMax);
}

// True means a target was found and the caller must end its step at once. An AI for which the
// spline has a key is not broken off, nor is a squad without troops.
bool GenericAIObject::BreakOffSpline(float dt) {
    if (m_spline == nullptr || m_spline->GetSplineKey(this) != nullptr) return false;
    if (auto* squad = dynamic_cast<SquadObject*>(this)) {
        KIV_List* troops = squad->GetTroopList();
        if (troops == nullptr || troops->GetCount() == 0) return false;
    }
    if (!LookForTarget(dt, false, true)) return false;
    // Strict patrols and squad leaders keep their spline and marker even though a target was
    // found. The others free the marker first and then let go of the spline, since freeing it
    // needs the pointer.
    if ((m_flags2 & (AI2_STRICT_PATROL | AI2_SQUAD_LEADER)) == 0) {
        FreeSplineMarker();
        Hold<MarkerObject>(m_spline, nullptr);
    }
    return true;
}

// The flag records that this AI occupies the marker, so an AI without it cannot clear another's
// claim. Clearing it here makes a second call harmless.
void GenericAIObject::FreeSplineMarker() {
    if ((m_flags & AI_OWNS_MARKER) != 0) {
        m_flags &= ~AI_OWNS_MARKER;
        if (m_spline != nullptr) m_spline->SetOccupied(false);
    }
}

// The marker has to be freed while m_spline is still set; after the Hold to null there would be
// nothing left to call SetOccupied on.
void GenericAIObject::EndSpline() {
    m_flags &= ~AI_SCARED_RUN;
    FreeSplineMarker();
    m_flags2 &= ~AI2_STRICT_PATROL;
    Hold<MarkerObject>(m_spline, nullptr);
}

// Where to go when the spline has vanished: an AI that holds its place stands and goes to the
// guard state, the others look for cover.
void GenericAIObject::SplineLost() {
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else {
        FindHidingSpot(0, 0, 0);
    }
}

void GenericAIObject::StepGoToSpline(float dt) {
    Game* game = g_game;
    // A breach run is given up as soon as the level's breach count is zero. The flag is cleared
    // together with the decrement, so one runner is subtracted from armyBreachRunCount once.
    if ((m_flags2 & AI2_BREACH_RUN) != 0 && (game == nullptr || game->m_aiGlobals.armyBreach == 0)) {
        m_flags2 &= ~AI2_BREACH_RUN;
        if (game != nullptr) --game->m_aiGlobals.armyBreachRunCount;
        FindHidingSpot(1, 0, 0);
        return;
    }
    if (m_spline == nullptr) {
        SplineLost();
        return;
    }
    if (BreakOffSpline(dt)) return;
    if (!FollowPathStep()) return;
    // Sets the first wait before StepOnSpline may switch a running AI to the scanning run.
    m_stateTimer2 = RandRange(3.0f, 7.0f);
    SetState(AI_STATE_ON_SPLINE);
    // The state is set before FollowSpline, so a state chosen during that call survives. The
    // patrol is ended here only if the call returns 0 while the spline and the state are both
    // still in place.
    if (m_spline->FollowSpline(this, (m_flags2 & AI2_MARKER_LOOPING) != 0) == 0 && m_spline != nullptr &&
        m_state == AI_STATE_ON_SPLINE) {
        EndSpline();
        PlayStand();
        SetState(AI_STATE_IDLE);
    }
}

// Every way out of this step stores the current place in m_startLoc, so the start location travels
// along the spline with the AI instead of staying where the patrol began.
void GenericAIObject::StepOnSpline(float dt) {
    if (m_spline == nullptr) {
        SplineLost();
        GetLocation(m_startLoc);
        return;
    }
    if (BreakOffSpline(dt)) {
        GetLocation(m_startLoc);
        return;
    }
    // Alternates plain running and the scanning run: after 3 to 7 seconds of running the scan
    // plays once through, then one of the two run types is picked and the wait is drawn again.
    // Strict patrols do not start a scan.
    const int32_t main = m_curAnimType[0];
    if ((main == AI_ANIM_RUN || main == AI_ANIM_RUN_2) && (m_flags2 & AI2_STRICT_PATROL) == 0) {
        m_stateTimer2 -= dt;
        if (m_stateTimer2 < 0.0f) PlayAnimType(AI_ANIM_RUN_SCAN, true, false, false, false, 0);
    } else if (main == AI_ANIM_RUN_SCAN && AnimationFinished()) {
        m_stateTimer2 = RandRange(3.0f, 7.0f);
        m_curAnimType[0] = 0;
        PlayAnimType(AI_ANIM_RUN + RandInt(0, 1), true, false, false, false, 0);
    }
    // Same guard as in StepGoToSpline: a call that drops the spline or changes the state has
    // already decided what comes next, and going idle here would overwrite it.
    if (m_spline->UpdateSplineFollow(this, (m_flags2 & AI2_MARKER_LOOPING) != 0) == 0 && m_spline != nullptr &&
        m_state == AI_STATE_ON_SPLINE) {
        EndSpline();
        Anchor();
        PlayStand();
        SetState(AI_STATE_IDLE);
    }
    GetLocation(m_startLoc);
}

// Both timers run down, but m_stateTimer alone ends the hold. m_nextState must be set before this
// state is entered, because it is where the AI goes afterwards.
void GenericAIObject::StepTimedHold(float dt) {
    Stop();
    m_stateTimer -= dt;
    m_stateTimer2 -= dt;
    if (m_stateTimer > 0.0f) return;
    SetTarget(nullptr, 0);
    SetFriction(0.0f);
    SetState(m_nextState);
}

// --- Scripted animations and interactions ---------------------------------------------------------

void GenericAIObject::StepPlayIC(float dt) {
    // The intro flag is cleared as the looping animation starts; left set, the loop could be
    // restarted whenever AnimationFinished reports true.
    if (AnimationFinished() && (m_flags2 & AI2_IC_INTRO) != 0) {
        m_flags2 &= ~AI2_IC_INTRO;
        Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, this, -1, m_nextAnim, nullptr, kPoseBlend, 0.0f, false);
    }
    m_icData.m_time += dt;
    bool place = true;
    // An unbound interaction ends when ICData::Update returns true, a bound one when its animation
    // finishes. With AI3_IC_NO_EVENTS an unbound one is not updated, so it is not ended from here.
    // After StopICAnim the placing is skipped, as the interaction is over.
    if ((m_icData.m_icFlags & IC_BOUND) == 0) {
        if ((m_flags3 & AI3_IC_NO_EVENTS) == 0 && ICData::Update(&m_icData, this)) {
            StopICAnim(true);
            place = false;
        }
    } else if (AnimationFinished()) {
        StopICAnim(true);
        place = false;
    }
    if (place && !IsDead()) PlaceByICAnim();
    // Face the way it moves.
    float velocity[3];
    GetLinearVelocity(velocity);
    if ((m_flags2 & AI2_IC_STOPPED) != 0) {
        // This case turns along the full velocity, the other along its x-y part alone. For (3, 4,
        // 12) the first divides by 13, the second by 5 and faces (0.6, 0.8, 0). At zero length the
        // old facing is kept, which also avoids dividing by zero.
        const float length =
            std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
        if (length > 0.0f) {
            for (int i = 0; i < 3; ++i) m_dirWant[i] = velocity[i] / length;
            TurnTowards(m_dirWant, 16.0f);
        }
    } else if ((m_flags3 & AI3_IC_FACE_XY) != 0) {
        const float length = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
        if (length > 0.0f) {
            m_dirWant[0] = velocity[0] / length;
            m_dirWant[1] = velocity[1] / length;
            m_dirWant[2] = 0.0f;
            TurnTowards(m_dirWant, 16.0f);
        }
    }
}

// Moves the body along the animation by velocity instead of setting its position. The named node
// is evaluated at the current time and combined with the start transform; the rotation is applied
// directly, and the gap to the animated point becomes the velocity. If the animation, node, cache
// or result is missing, the body is left as it is.
void GenericAIObject::PlaceByICAnim() {
    const ANM_Anim* anim = m_icData.m_pAnim;
    if (anim == nullptr) return;
    ANM_Node* node = ANM_FindNode(anim, nullptr, m_icData.m_animName);
    ANM_Cache* cache = GetAnimInstance();
    // The node must belong to the skeleton whose cache evaluates it.
    if (node == nullptr || cache == nullptr || node->cacheIndex >= cache->count) return;
    const ANM_Transform* local = ANM_EvaluateNodeLocal(cache, node, NoteTick(anim, m_icData.m_time));
    if (local == nullptr) return;
    KIV_Matrix nodeMatrix;
    KIV_Matrix::SetFromTransform(nodeMatrix, *local);
    // The node's matrix first, then the start transform.
    KIV_Matrix::Multiply(nodeMatrix, m_icData.m_instanceTransform, m_icData.m_startTransform);
    // Elements 3, 7 and 11 hold the translation. They are copied now because the same elements are
    // overwritten below with the body's own location.
    const float animated[3] = {m_icData.m_instanceTransform.m[3], m_icData.m_instanceTransform.m[7],
                               m_icData.m_instanceTransform.m[11]};
    // The body's own location: while the animation is bound the AI's
    // location query answers the instance transform.
    float here[3];
    Object::GetLocation(here);
    // The rotation is the animation's; the position stays, and the velocity
    // carries the body to the animated point.
    m_icData.m_instanceTransform.m[3] = here[0];
    m_icData.m_instanceTransform.m[7] = here[1];
    m_icData.m_instanceTransform.m[11] = here[2];
    SetTransform(false, &m_icData.m_instanceTransform);
    // The gap is used as the velocity as it stands: a point 2 units ahead gives a speed of 2, and
    // the speed reaches zero once the body is on the point.
    const float velocity[3] = {animated[0] - here[0], animated[1] - here[1], animated[2] - here[2]};
    SetLinearVelocity(velocity);
    m_icData.m_timeLast = m_icData.m_time;
}

// A one-step state: forces are cancelled before the velocities are zeroed, then the place reached
// becomes the new start location and the AI goes idle.
void GenericAIObject::StepStopIC(float) {
    Stop();
    CancelMoveForce();
    CancelTurnForce();
    StopDead(this);
    GetLocation(m_startLoc);
    PlayStand();
    SetState(AI_STATE_IDLE);
}

void GenericAIObject::StepTurretBoard(float) {
    if (AnimationFinished()) Remove();
}

// While the object is intact, or there is none, the AI waits, optionally looks for a target and
// fidgets. Once m_icObject is dead the rest runs and the AI dies with it.
void GenericAIObject::StepWaitTrigger(float dt) {
    if (m_icObject == nullptr || !m_icObject->IsDead()) {
        Stop();
        if ((m_flags2 & AI2_TRIGGER_LOS) != 0) {
            if (Object* found = FindTarget(m_scanDistance, nullptr, false)) {
                SetTarget(found, 1);
                TriggerActivate(found);
                // TriggerActivate may have moved the AI to another state; going on would play a
                // waiting idle over it.
                if (m_state != AI_STATE_WAIT_TRIGGER) return;
            }
        }
        m_stateTimer2 -= dt;
        // The running animation is allowed to finish before the next idle. After that a fidgeting
        // AI moves on at once, the others when their 15 to 24 second wait is over.
        if (AnimationFinished() && ((m_flags & AI_FIDGETING) != 0 || m_stateTimer2 <= 0.0f)) {
            PlayAttentionIdle();
            m_stateTimer2 = RandRange(15.0f, 24.0f);
        }
        return;
    }
    // The object the AI stood on or leaned against was destroyed: it is thrown off.
    Object* object = m_icObject;
    // Keeps the object alive to the end of the step. Hold to null gives up the AI's own reference,
    // yet the damage record still points at the object when DieFlung reads it.
    object->AddReference();
    SetKeyframed(false);
    float here[3], there[3];
    GetLocation(here);
    object->GetLocation(there);
    float away[2] = {here[0] - there[0], here[1] - there[1]};
    const float length = std::sqrt(away[0] * away[0] + away[1] * away[1]);
    // If both stand on the same x-y point the direction stays zero and the throw goes straight up.
    // Otherwise the flat part has length 1, so the upward 0.7 to 0.9 tilts the push by about 35 to
    // 42 degrees.
    if (length > 0.0f) {
        away[0] /= length;
        away[1] /= length;
    }
    DamageRecord record{};
    record.flags = DAMAGE_AREA | DAMAGE_LAUNCH | DAMAGE_CARTOON_DEATH;
    record.part = -1;
    // The amount is whatever health remains, so the damage matches the AI's state at that moment
    // rather than a fixed value.
    record.amount = GetHealth();
    record.push[0] = away[0];
    record.push[1] = away[1];
    record.push[2] = RandRange(0.7f, 0.9f);
    record.impactForce = RandRange(21666.666f, 43333.33f);
    record.originator = g_game != nullptr ? g_game->m_player : nullptr;
    record.source = object;
    std::memcpy(record.point, there, sizeof(record.point));
    // Collision is switched back on only if this object is the one being ignored; an exemption for
    // some other object stays.
    if (GetNoCollide() == object) SetNoCollide(object, false);
    Hold<Object>(m_icObject, nullptr);
    DieFlung(&record, false);
    object->DropReference();
}

// Shared by the walk to a ladder and the walk to another climb. The state on arrival decides: a
// planted ladder is climbed directly, anything else goes through AI_STATE_CLIMB_IC.
void GenericAIObject::StepGoToClimb(float) {
    if (!FollowPathStep()) return;
    SayClimbTaunt();
    if (m_state == AI_STATE_GO_TO_LADDER)
        ClimbPlantedLadder(false);
    else
        SetState(AI_STATE_CLIMB_IC);
}

void GenericAIObject::StepPlaceLadder(float) {
    SayLadderPlaced();
    ClimbPlantedLadder(false);
}

// Stops the body completely before the climbing interaction starts, since leftover speed or force
// would carry it off the start point.
void GenericAIObject::StepClimbIC(float) {
    CancelMoveForce();
    CancelTurnForce();
    StopDead(this);
    m_weaponBag.ShowWeapons(true);
    int32_t next = 0;
    const char* name = GetICAnimName(2, &next);
    PlayICAnim(name, next);
    // If the interaction did not start, nothing is bound.
    if (!IsPlayingICAnim()) return;
    Object::PlayAnimation(0x80, this, -1, m_icData.m_animName, nullptr, kPoseBlend, 0.0f, false);
    // Marks the interaction as bound, so StepPlayIC ends it when the animation finishes rather
    // than through ICData::Update.
    m_icData.m_icFlags |= IC_BOUND;
}

void GenericAIObject::StepFlee(float) {
    // The flight's goal lies far off, so its path ends where the ground
    // does: there the AI stops and stands, with nowhere further to run.
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    if (!PathingGrid::HasPath(this)) {
        CancelMoveForce();
        SetLinearVelocity(kStill);
        return;
    }
    if (!FollowPathStep()) return;
    CancelMoveForce();
    SetLinearVelocity(kStill);
    Anchor();
    PlayStand();
}

// Ends when the path is used up or the pickup is gone. Both cases clear the AI grab mark while the
// pointer is still held, so that the pickup does not stay reserved for an AI that has turned to
// cover.
void GenericAIObject::StepGoToPickup(float) {
    FollowPathStep();
    if (PathingGrid::HasPath(this) && m_pickup != nullptr && m_pickup->IsAlive() && !m_pickup->IsDead()) return;
    if (auto* pickup = dynamic_cast<PickupObject*>(m_pickup)) pickup->SetAIGrab(false);
    Hold<Object>(m_pickup, nullptr);
    FindHidingSpot(1, 0, 0);
}

// --- Turrets -------------------------------------------------------------------------------------

void GenericAIObject::StepGoToTurret(float) {
    auto* turret = dynamic_cast<PlayerTurret*>(m_turret);
    if (turret == nullptr || !turret->IsAlive() || turret->IsDead() || turret->IsAIOccupied()) {
        LeaveTurret();
        LeaveHideSpot(false);
        ResumeAfterCover();
        return;
    }
    if (!FollowPathStep()) return;
    MountTurret(turret);
}

// Fixes the AI to the turret: it is locked on, its forces and speeds are removed, and it becomes
// keyframed without collision against the turret, so that physics does not push the two apart. The
// blend starts at 0.5, 0.5, the middle of the four corners.
void GenericAIObject::MountTurret(TurretObject* turret) {
    Hold<Object>(m_turret, turret);
    Object::LockObject("ref_grunt_08", turret, this, nullptr, 1, 4);
    CancelMoveForce();
    CancelTurnForce();
    StopDead(this);
    HoldPosition(0, 1);
    SetKeyframed(true);
    SetNoCollide(turret, true);
    m_weaponBag.ShowWeapons(false);
    m_flags |= AI_TURRET_GUNNER;
    turret->AIEnter(this);
    Hold<Object>(m_altICObject, turret);
    m_flags &= ~AI_WEAPON_READY;
    ResetFireCounts();
    PlayAnimTypeLayered(kStigIdle[0], kStigIdle[1], kStigIdle[2], kStigIdle[3], true, 0, 0.5f, 0.5f);
    turret->SetDirectionalAnimations(ANIM_LOOP, kStigTurretIdle, nullptr, 0.5f, 0.5f, kPoseBlend);
    m_stateTimer2 = RandRange(m_stigFireDelayMin, m_stigFireDelayMax);
    // Zero makes the first StepManTurret search for a target at once, while m_stateTimer2
    // separately holds back the first burst.
    m_stateTimer = 0.0f;
    SetState(AI_STATE_MAN_TURRET);
}

void GenericAIObject::StepWalkFromTurret(float) {
    if (!FollowPathStep()) return;
    m_flags &= ~AI_WEAPON_READY;
    FindHidingSpot(1, 0, 0);
}

// Runs in a fixed order: drop an unfit target, search, aim, perhaps leave, then wait or fire, and
// last make the turret copy the gunner. The aim values m_u and m_v must be current before the
// later parts use them.
void GenericAIObject::StepManTurret(float dt) {
    TurretObject* turret = AsTurret(m_turret);
    if (turret == nullptr) return;
    const bool stig = turret->GetTurretKind() == 1;
    const float arc = stig ? 65.0f : 55.0f;
    const int32_t typeBefore = m_curAnimType[0];
    // A target is kept up to twice the scan distance, although new ones are sought within one:
    // with a scan distance of 1000 it is dropped beyond 2000. The margin stops a target at the
    // edge from being lost and found again.
    if (m_target != nullptr &&
        (!IsTargetInRange(m_target, 2.0f * m_scanDistance) || !CanTurretEngage(m_target))) {
        DropTarget();
        m_stateTimer = 0.0f;
        m_flags3 &= ~AI3_TURRET_FIRE;
    }
    // A target outside the arc ends the wait for the next search, so a better one can be found in
    // this same step.
    if (!UpdateAimBlend(arc)) m_stateTimer = 0.0f;
    Object* before = m_target;
    m_stateTimer -= dt;
    if (m_stateTimer <= 0.0f) {
        // A new find replaces the target; without one the old target stays.
        Object* found = FindTarget(m_scanDistance, nullptr, false);
        if (found != nullptr && found != m_target) SetTarget(found, 1);
    }
    // The aim may jump to a new direction, so gunner and turret both blend over from their old
    // pose, and the fire flag of the old target is cleared.
    if (m_target != before) {
        m_flags3 &= ~AI3_TURRET_FIRE;
        StartPoseBlend(this, 0.5f);
        StartPoseBlend(turret, 0.5f);
    }
    // Computed again because the search may have changed the target since the first call.
    bool inArc = UpdateAimBlend(arc);
    // A burst already under way counts as in the arc, so a target slipping out of it neither
    // interrupts the fire nor makes the gunner leave.
    const bool bursting =
        (m_flags3 & AI3_TURRET_FIRE) != 0 && (m_roundCount > 0 || m_burstCount > 0 || m_clipCount > 0);
    if (bursting) inArc = true;
    // Only the machine gunner walks away from a target outside the arc. AI_STAYS prevents it until
    // the first time fire is opened, where that flag is cleared.
    if (!bursting && stig && m_target != nullptr && !inArc && (m_flags & AI_STAYS) == 0 && turret->CanAILeave()) {
        KIV_Matrix exit;
        float goal[3];
        // The exit point is read while the gunner still has the turret. Without the exit bone, the
        // turret's own location is the goal.
        if (GetBoneTransform(turret, "ref_grunt_exit", &exit, true, nullptr, nullptr, true, 0, false)) {
            goal[0] = exit.m[3];
            goal[1] = exit.m[7];
            goal[2] = exit.m[11];
        } else {
            turret->GetLocation(goal);
        }
        LeaveTurret();
        if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
        PlayMoveAnim();
        SetState(AI_STATE_WALK_FROM_TURRET);
        return;
    }
    bool shot = false;
    if (m_stateTimer2 > 0.0f || m_target == nullptr || !inArc) {
        m_stateTimer2 -= dt;
        if (m_stateTimer2 <= 0.0f) {
            // The counts are tested before ResetFireCounts, which may change them. In the other
            // order the flag would no longer depend on whether the last burst was used up.
            if (stig && m_clipCount <= 0 && m_roundCount <= 0 && m_burstCount <= 0) m_flags3 |= AI3_TURRET_FIRE;
            ResetFireCounts();
        }
        if (stig)
            PlayAnimTypeLayered(kStigIdle[0], kStigIdle[1], kStigIdle[2], kStigIdle[3], true, 0, m_u, m_v);
        else
            PlayAnimType(kForgeSit, true, false, false, false, 0);
    } else {
        m_flags &= ~AI_STAYS;
        static const int32_t kForgeFires[4] = {kForgeFire, kForgeFire, kForgeFire, kForgeFire};
        static const int32_t kForgeSits[4] = {kForgeSit, kForgeSit, kForgeSit, kForgeSit};
        shot = stig ? FireTurretBurst(kStigFire, kStigIdle, m_u, m_v) : FireTurretBurst(kForgeFires, kForgeSits, m_u, m_v);
        // A pause is drawn once no clips are left. With m_stateTimer2 above zero, the next step
        // takes the waiting branch; until then the burst goes on.
        if (m_clipCount < 1)
            m_stateTimer2 = stig ? RandRange(m_stigFireDelayMin, m_stigFireDelayMax)
                                 : RandRange(m_forgeFireDelayMin, m_forgeFireDelayMax);
    }
    // 8: the turret follows its gunner.
    if (!stig) {
        float yawMin = 0.0f, yawMax = 0.0f, pitchMin = 0.0f, pitchMax = 0.0f;
        turret->GetAimLimits(&yawMin, &yawMax, &pitchMin, &pitchMax);
        const float a = yawMax, b = pitchMax;
        // Maps the blend range 0 to 1 onto plus to minus the limit. With a yaw limit of 30, m_u =
        // 0.5 gives 0, 0.25 gives 15 and 1 gives -30; pitch works the same with m_v.
        turret->SetAim(-(2.0f * m_u * a - a), -(2.0f * m_v * b - b));
        // The cannon's animation is touched only when the gunner's type changed during this step,
        // so a shot starts the recoil clip once instead of restarting it on every step.
        if (m_curAnimType[0] != typeBefore) {
            const AnimInfo* channel = turret->GetAnimInfo(0);
            if (shot)
                Object::PlayAnimation(0x80, turret, -1, "forge_cannon_fire", nullptr, 0.0f, 0.0f, false);
            else if ((channel->animFlags & ANIM_ENDED) != 0 && channel->curAnimType >= 0)
                Object::PlayAnimation(ANIM_RESTART, turret, channel->curAnimType, nullptr, nullptr, 0.0f, 0.0f,
                                      true);
        }
    } else if (shot) {
        turret->SetDirectionalAnimations(ANIM_LOOP, kStigTurretFire, nullptr, m_u, m_v, 0.0f);
    } else {
        turret->SetDirectionalAnimations(ANIM_LOOP, kStigTurretIdle, nullptr, m_u, m_v, kPoseBlend);
    }
}

// --- Barricades and windows ------------------------------------------------------------------------

bool GenericAIObject::BarricadeLost() {
    if (IsCoverIntact(m_hideObj)) return false;
    LeaveHideSpot(false);
    ResumeAfterCover();
    return true;
}

void GenericAIObject::ScanFromBarricade() {
    // The barricade blocks the shot tests while the AI looks out from behind it.
    ScanForTargets(m_scanDistance, m_hideObj);
}

// Works in two stages. The first arrival asks for the exact spot and direction and sets a short
// second path; the next arrival, with the state changed, goes on to the reload.
void GenericAIObject::StepGoToBarricade(float) {
    if (BarricadeLost()) return;
    if (!FollowPathStep()) return;
    Anchor();
    if (m_state == AI_STATE_GO_TO_BARRICADE) {
        if (auto* hiding = dynamic_cast<HidingObject*>(m_hideObj))
            hiding->GetSpotTransform(m_hideLoc, m_hideDir, m_hideRef, 0, 0, this, nullptr);
        // Collision with the barricade is turned off before the final approach, as the spot may
        // lie close enough for the two to touch.
        SetNoCollide(m_hideObj, true);
        if (PathingGrid* grid = Grid()) grid->SetExactGoal(this, m_hideLoc, m_hideDir, false, true, false);
        SetState(AI_STATE_ENTER_BARRICADE);
        return;
    }
    if (m_target == nullptr) {
        m_stateTimer = 0.0f;
        if (Object* found = FindTarget(m_scanDistance, m_hideObj, false)) SetTarget(found, 1);
    }
    m_flags |= AI_BEHIND_BARRICADE;
    PlayAnimType(kBarricadeReload, false, false, false, false, 0);
    SetState(AI_STATE_BARRICADE_RELOAD);
}

// Faces a point one m_hideDir away at the AI's own height, so a slope in the direction does not
// tilt the body.
void GenericAIObject::FaceHideDirection() {
    float here[3];
    GetLocation(here);
    const float point[3] = {here[0] + m_hideDir[0], here[1] + m_hideDir[1], here[2]};
    Face(point);
}

void GenericAIObject::StepBarricadeReload(float) {
    Anchor();
    FaceHideDirection();
    ScanFromBarricade();
    if (!AnimationFinished()) return;
    m_flags &= ~AI_WEAPON_READY;
    ResetFireCounts();
    // The cover is checked when the reload ends, not during it, so the animation plays out even if
    // the barricade falls meanwhile.
    if (IsCoverIntact(m_hideObj)) {
        m_stateTimer2 = RandRange(1.0f, 6.0f);
        PlayAnimType(kBarricadeHide, true, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_HIDE);
    } else {
        LeaveHideSpot(false);
        ResumeAfterCover();
    }
}

bool GenericAIObject::SeesTargetFromBarricade() {
    if (m_target == nullptr) return false;
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    return HasClearShot(eye, m_target, m_hideObj);
}

void GenericAIObject::StepBarricadeHide(float dt) {
    if (BarricadeLost()) return;
    Anchor();
    FaceHideDirection();
    ScanFromBarricade();
    if (m_target == nullptr) m_flags |= AI_BARRICADE_NO_TARGET;
    const bool sees = SeesTargetFromBarricade();
    // An AI that is free to move does not sit out the wait when it cannot see its target; it
    // chooses its next action in this step.
    if ((m_flags & AI_STAYS) == 0 && !sees) m_stateTimer2 = 0.0f;
    m_stateTimer2 -= dt;
    if (m_stateTimer2 <= 0.0f) {
        // The first roll passes for 100 of 1000 values, about one time in ten; in the other cases
        // the AI usually stands up to aim.
        const bool peekOrSpray =
            RandInt(0, 999) < 100 || ((m_flags & AI_BARRICADE_NO_TARGET) != 0 && m_target != nullptr && sees);
        if (peekOrSpray) {
            // Half of these cases peek. The other half spray, but fall back to peeking without a
            // target or a spray animation.
            if (RandInt(0, 99) < 50 || m_target == nullptr || !HasBarricadeSpray()) {
                PlayAnimType(kBarricadePeek, false, false, false, false, 0);
                SetState(AI_STATE_BARRICADE_PEEK);
            } else {
                PlayAnimType(kBarricadeSpray, false, false, false, false, 0);
                SetState(AI_STATE_BARRICADE_SPRAY);
            }
        } else {
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, false, 0,
                                m_u, m_v);
            SetState(AI_STATE_BARRICADE_AIM);
        }
    }
    m_flags &= ~AI_BARRICADE_NO_TARGET;
}

void GenericAIObject::StepBarricadeAim(float) {
    if (BarricadeLost()) return;
    if (AnimationFinished()) {
        // Zero asks for a fresh scan before the choice between fighting and reloading, so the
        // choice does not rest on an old result.
        m_stateTimer = 0.0f;
        ScanFromBarricade();
        if (m_target != nullptr) {
            StartFight(true);
        } else {
            PlayAnimType(kBarricadeReload, false, false, false, false, 0);
            SetState(AI_STATE_BARRICADE_RELOAD);
        }
        return;
    }
    ScanFromBarricade();
    AimTorso(45.0f);
    PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, false, 0, m_u, m_v);
}

void GenericAIObject::StepBarricadePeek(float) {
    if (BarricadeLost()) return;
    ScanFromBarricade();
    Anchor();
    // This step also handles the spray state, in which the body must not be turned back to the
    // hiding direction.
    if (m_state == AI_STATE_BARRICADE_SPRAY)
        StopTurning();
    else
        FaceHideDirection();
    if (!AnimationFinished()) return;
    // With a ready weapon and rounds left the AI goes straight back to hiding; otherwise it has to
    // reload first.
    if ((m_flags & AI_WEAPON_READY) != 0 && m_roundCount > 0) {
        ResetFireCounts();
        m_stateTimer2 = RandRange(1.0f, 6.0f);
        PlayAnimType(kBarricadeHide, true, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_HIDE);
    } else {
        m_flags &= ~AI_WEAPON_READY;
        PlayAnimType(kBarricadeReload, false, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_RELOAD);
    }
}

// --- Marker patrols, the marker boss and the bully ------------------------------------------------

void GenericAIObject::StepFawkesGather(float) {
    if (!FollowPathStep()) return;
    m_stateTimer = 0.0f;
    ScanForTargets(m_scanDistance, nullptr);
    if (m_target == nullptr) {
        PlayStand();
        SetState(AI_STATE_IDLE);
        return;
    }
    // Stores where the target is now, before the advance that follows is planned.
    m_target->GetLocation(m_targetLastLoc);
    AdvanceOnTarget();
}

void GenericAIObject::StepWaitThenTarget(float) {
    Stop();
    if (!AnimationFinished()) return;
    SetTarget(m_target, 1);
    PlayStand();
}

void GenericAIObject::StepBossWait(float) {
    if (m_target == nullptr) {
        Stop();
        return;
    }
    MarkerBossNextPoint();
    PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
    SetState(AI_STATE_BOSS_MOVE);
}

// Runs along the path and asks for the next point when it is used up. Without pathing the run
// simply goes on; with it the boss stops and starts shooting.
void GenericAIObject::StepBossMove(float) {
    PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
    if (PathingGrid* grid = Grid()) grid->FollowPath(this, 0);
    if (PathingGrid::HasPath(this)) return;
    MarkerBossNextPoint();
    if (!UsesPathing()) return;
    CancelMoveForce();
    CancelTurnForce();
    StopDead(this);
    m_stateTimer = 0.0f;
    m_clipDelay = 0.01f;
    PlayStand();
    SetState(AI_STATE_BOSS_SHOOT);
}

// Losing the target sends the boss back to running, and the end of that run brings it here again.
void GenericAIObject::StepBossShoot(float) {
    Anchor();
    if (m_target == nullptr) {
        PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
        SetState(AI_STATE_BOSS_MOVE);
        return;
    }
    AimTorso(m_torsoRotation);
}

// Picks a voice line and reports through byPeasant who speaks it, so the caller plays it from the
// right body. About 70 in 100 lines are the peasant's; a missing template or one other than
// peasant_man gets a single fixed line.
const char* GenericAIObject::BullyLine(bool* byPeasant) {
    *byPeasant = RandInt(0, 99) < 70;
    if (*byPeasant) {
        const char* name = m_bully != nullptr ? m_bully->GetTemplateName() : nullptr;
        if (name == nullptr || strcasecmp(name, "peasant_man") != 0) return "PW150004_PeasantCaptured";
        static const char* const kMan[7] = {"OLM50003_Mission",         "OLM50007_Bullied", "OLW50002_Bullied",
                                            "OLW50004_Mission",         "PE150038_PeasantCaptured",
                                            "PE250004_Bullied",         "PE250032_PeasantCaptured"};
        // Dividing 0 to 699 by 100 gives an index from 0 to 6, one for each of the seven lines; a
        // roll of 350 picks index 3.
        return kMan[RandInt(0, 699) / 100];
    }
    if ((m_flags & AI_VOICE_VARIANT) != 0) return "GR150015_Ambient";
    if ((m_flags2 & AI2_VOICE_CAPTAIN) != 0) return "GR350016_Taunt";
    return RandInt(0, 199) < 100 ? "GR250013_Ambient" : "GR250019_Ambient";
}

// A peasant who is gone, dead or in ragdoll ends the scene: the AI releases it and turns to alert.
void GenericAIObject::StepBullyPeasant(float dt) {
    if (m_bully == nullptr || !m_bully->IsAlive() || m_bully->IsDead() || m_bully->IsRagdollSimulating()) {
        m_flags2 &= ~AI2_BULLY;
        Hold<Object>(m_bully, nullptr);
        AlertToTarget(nullptr);
        return;
    }
    m_stateTimer2 -= dt;
    // The timer stays at or below zero during the taunt, so later steps can notice its end, return
    // both to standing and draw a new wait of 10 to 30 seconds. If the shared voice gate refuses,
    // the next step tries again.
    if (m_stateTimer2 <= 0.0f) {
        if (m_curAnimType[0] == AI_ANIM_STAND_BL) {
            // 3: the line, when the shared ambient gap allows one.
            Game* game = g_game;
            if (game != nullptr && VoiceGatePassed(&game->m_aiTimers.ambient)) {
                bool byPeasant = false;
                const char* line = BullyLine(&byPeasant);
                KIV_Audio* audio = game->GetAudio();
                if (audio != nullptr) audio->PlaySoundAuto(line, byPeasant ? m_bully : this, false, 0, 0);
                m_lastLine = line;
                PlayAnimType(kBullyTaunt, false, false, false, false, 0);
                Object::PlayAnimation(ANIM_RESTART, m_bully, -1, "Peasant_man_scare", nullptr, kPoseBlend, 0.0f,
                                      false);
            }
        } else if (AnimationFinished()) {
            m_stateTimer2 = RandRange(10.0f, 30.0f);
            PlayStand();
            Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, m_bully, -1, "peasant_man_stand", nullptr, 0.0f, 0.0f,
                                  false);
        }
    }
    // The search for a real target goes on throughout the scene; the AI is held in place only
    // while none is found.
    if (!LookForTarget(dt, AnimationFinished(), false)) Stop();
}

void GenericAIObject::StepBullyAlert(float) {
    if (AnimationFinished()) AlertToTarget(nullptr);
}

void GenericAIObject::StepBullyEnd(float) {
    if (!AnimationFinished()) return;
    PlayStand();
    SetState(AI_STATE_BOSS_WAIT);
}
