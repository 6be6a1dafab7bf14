// GenericAIObject::Update: the per-frame behaviour of an AI character. A
// common prologue (collisions, obstacle mark, alerts, timers, scripted
// partners, retreat, the turret mission's area check), one step of the state
// selected by m_state, and a common epilogue (falling, the bump bit).
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/hiding_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/physics/speed_trap_shape.h"
#include "game/world/game.h"

namespace {

bool InRange(float x, float minimum, float maximum) {
    return x >= minimum && x <= maximum;
}

}  // namespace

using namespace ai_helpers;

// The step of every state; states without an entry do nothing.
const GenericAIObject::StateEntry GenericAIObject::kStateSteps[] = {
    {AI_STATE_IDLE, &GenericAIObject::StepIdle},
    {AI_STATE_WAIT_AT_LAST_SEEN, &GenericAIObject::StepWaitAtLastSeen},
    {AI_STATE_FIRE_FROM_STANCE, &GenericAIObject::StepFireFromStance},
    {AI_STATE_HAND_TO_HAND, &GenericAIObject::StepHandToHand},
    {AI_STATE_GO_TO_FIGHT_PARTNER, &GenericAIObject::StepGoToFightPartner},
    {AI_STATE_GO_TO_FIGHT_SPOT, &GenericAIObject::StepGoToFightPartner},
    {AI_STATE_APPROACH_FIGHT_SPOT, &GenericAIObject::StepApproachFightSpot},
    {AI_STATE_FIGHT_DONE, &GenericAIObject::StepFightDone},
    {AI_STATE_THROW_GRENADE, &GenericAIObject::StepThrowGrenade},
    {AI_STATE_WAIT_FOR_FIRING_SLOT, &GenericAIObject::StepWaitForFiringSlot},
    {AI_STATE_ALERTED, &GenericAIObject::StepAlerted},
    {AI_STATE_WANDER, &GenericAIObject::StepWander},
    {AI_STATE_RUN_TO_COVER, &GenericAIObject::StepRunToCover},
    {AI_STATE_RUN_TO_COVER_SPOT, &GenericAIObject::StepRunToCover},
    {AI_STATE_RUN_TO_HIDE_POINT, &GenericAIObject::StepRunToCover},
    {AI_STATE_RUN_TO_COVER_STAY, &GenericAIObject::StepRunToCover},
    {AI_STATE_RUN_TO_CLIMB, &GenericAIObject::StepRunToCover},
    {AI_STATE_ENTER_COVER, &GenericAIObject::StepEnterCover},
    {AI_STATE_RELOAD_STANCE, &GenericAIObject::StepReloadStance},
    {AI_STATE_TAKE_COVER, &GenericAIObject::StepTakeCover},
    {AI_STATE_IN_COVER, &GenericAIObject::StepInCover},
    {AI_STATE_ADVANCE, &GenericAIObject::StepAdvance},
    {AI_STATE_WANDER_WALK, &GenericAIObject::StepWanderWalk},
    {AI_STATE_STICKY_BOMB_RUSH, &GenericAIObject::StepStickyBombRush},
    {AI_STATE_RETURN_TO_START, &GenericAIObject::StepReturnToStart},
    {AI_STATE_TAUNT, &GenericAIObject::StepTaunt},
    {AI_STATE_HOLD, &GenericAIObject::StepHold},
    {AI_STATE_GUARD, &GenericAIObject::StepGuard},
    {AI_STATE_ALERT_GUARD, &GenericAIObject::StepGuard},
    {AI_STATE_GUARD_FALL, &GenericAIObject::StepGuardFall},
    {AI_STATE_STAND, &GenericAIObject::StepStand},
    {AI_STATE_TURN_TO_STAND, &GenericAIObject::StepTurnToStand},
    // The marker, turret, building and scripted states.
    {AI_STATE_START_SPLINE, &GenericAIObject::StepStartSpline},
    {AI_STATE_LEAVE_BUILDING, &GenericAIObject::StepLeaveBuilding},
    {AI_STATE_WALK_FROM_BUILDING, &GenericAIObject::StepWalkFromBuilding},
    {100, &GenericAIObject::StepPlayIC},
    {101, &GenericAIObject::StepStopIC},
    {103, &GenericAIObject::StepTurretBoard},
    {123, &GenericAIObject::StepGoToTurret},
    {124, &GenericAIObject::StepWalkFromTurret},
    {125, &GenericAIObject::StepManTurret},
    {140, &GenericAIObject::StepWaitTrigger},
    {150, &GenericAIObject::StepGoToSpline},
    {151, &GenericAIObject::StepOnSpline},
    {152, &GenericAIObject::StepTimedHold},
    {160, &GenericAIObject::StepGoToBarricade},
    {161, &GenericAIObject::StepGoToBarricade},
    {162, &GenericAIObject::StepBarricadeReload},
    {163, &GenericAIObject::StepBarricadeHide},
    {164, &GenericAIObject::StepBarricadeAim},
    {165, &GenericAIObject::StepBarricadePeek},
    {166, &GenericAIObject::StepBarricadePeek},
    {170, &GenericAIObject::StepGoToClimb},
    {171, &GenericAIObject::StepPlaceLadder},
    {172, &GenericAIObject::StepGoToClimb},
    {173, &GenericAIObject::StepClimbIC},
    {174, &GenericAIObject::StepFlee},
    {210, &GenericAIObject::StepGoToPickup},
    {250, &GenericAIObject::StepFawkesGather},
    {260, &GenericAIObject::StepWaitThenTarget},
    {270, &GenericAIObject::StepBossWait},
    {271, &GenericAIObject::StepBossMove},
    {272, &GenericAIObject::StepBossShoot},
    {280, &GenericAIObject::StepBullyPeasant},
    {281, &GenericAIObject::StepBullyAlert},
    {282, &GenericAIObject::StepBullyEnd},
    // The airborne, jet-pack, squad, topsy-turvy, hit and death states.
    {AI_STATE_FALLING, &GenericAIObject::StepFalling},
    {180, &GenericAIObject::StepJetTurn},
    {181, &GenericAIObject::StepJetApproach},
    {182, &GenericAIObject::StepJetApproach},
    {184, &GenericAIObject::StepJetLaunch},
    {185, &GenericAIObject::StepJetCruise},
    {186, &GenericAIObject::StepJetDescend},
    {188, &GenericAIObject::StepJetApproach},
    {189, &GenericAIObject::StepJetGlide},
    {190, &GenericAIObject::StepJetSteer},
    {191, &GenericAIObject::StepJetGlideLand},
    {192, &GenericAIObject::StepJetLand},
    {193, &GenericAIObject::StepCoverReload},
    {195, &GenericAIObject::StepJetResume},
    {196, &GenericAIObject::StepJetHopToTarget},
    {197, &GenericAIObject::StepJetHop},
    {200, &GenericAIObject::StepFleeScare},
    {202, &GenericAIObject::StepStuckBombPanic},
    {220, &GenericAIObject::StepSquadSit},
    {222, &GenericAIObject::StepSquadStand},
    {231, &GenericAIObject::StepTopsyFloat},
    {232, &GenericAIObject::StepTopsyFall},
    {233, &GenericAIObject::StepTopsyHang},
    {234, &GenericAIObject::StepTopsyJetpackFall},
    {235, &GenericAIObject::StepTopsyHang},
    {240, &GenericAIObject::StepArriveFading},
    {241, &GenericAIObject::StepThrowBaskets},
    {242, &GenericAIObject::StepSummonTurn},
    {243, &GenericAIObject::StepSummon},
    {244, &GenericAIObject::StepLevitateEnd},
    {300, &GenericAIObject::StepAllFoursHit},
    {301, &GenericAIObject::StepDown},
    {302, &GenericAIObject::StepGetUp},
    {303, &GenericAIObject::StepHitLight},
    {304, &GenericAIObject::StepHitHeavy},
    {305, &GenericAIObject::StepHitHeavy},
    {306, &GenericAIObject::StepLongHitRecover},
    {401, &GenericAIObject::StepDeathAnim},
    {402, &GenericAIObject::StepLeap},
    {403, &GenericAIObject::StepLeapFall},
    {404, &GenericAIObject::StepDeathFall},
    {405, &GenericAIObject::StepFlung},
    {407, &GenericAIObject::StepFlung},
    {411, &GenericAIObject::StepPulled},
    {412, &GenericAIObject::StepWsbhFlee},
    {413, &GenericAIObject::StepWsbhHold},
};

// --- The frame -----------------------------------------------------------------------------------

void GenericAIObject::Update() {
    // Done before the ragdoll check, so the shape gets its step in that state too. A ragdoll skips
    // the prologue and epilogue, alert and retreat timers included.
    SetSpeedTrapStep();
    const float dt = g_kivClock.dt;
    if (m_state == AI_STATE_RAGDOLL) {
        StepRagdoll();
        return;
    }
    // False means the prologue has already settled the frame, for instance by a death or a stopped
    // IC animation: the state step, the falling check and the clearing of AI_BUMPED are skipped.
    if (!UpdatePrologue(dt)) return;
    DispatchState(dt);
    UpdateEpilogue();
}

void GenericAIObject::SetSpeedTrapStep() {
    if (hkSpeedTrapShape* trap = GetSpeedTrapShape())
        trap->m_step = g_game != nullptr ? g_game->m_subDelta : 1.0f / 60.0f;
}

bool GenericAIObject::UpdatePrologue(float dt) {
    Game* game = g_game;
    HandleCollisionEvent();
    KillHitList();
    // Cleared at the start of the frame, which is why the standing steps below call Anchor every
    // time they run.
    SetAnchorFlag(false);
    // Sampled once per frame ahead of the step, so what the steps read is the clip as it stood
    // when the frame began.
    m_animationFinished = AnimationFinished();

    // 2: a destroyed window takes the AI with it.
    if (m_windowObject != nullptr && m_windowObject->IsDead()) {
        SetNoCollide(m_windowObject, false);
        Hold<Object>(m_windowObject, nullptr);
        DamageRecord record{};
        record.flags = DAMAGE_AREA | DAMAGE_LAUNCH | DAMAGE_CARTOON_DEATH;
        record.part = GetBoneIndex(nullptr);
        record.amount = GetHealth();
        float push[3];
        GetForward(push);
        // The upward part is at least 0.7, so the length cannot be zero. Facing along x with 0.8
        // upward, the length is 1.28 and the push becomes (0.78, 0, 0.62).
        push[2] = RandRange(0.7f, 0.9f);
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (int i = 0; i < 3; ++i) record.push[i] = push[i] / length;
        record.impactForce = 21666.666f + float(KIV_RandValue()) * 21666.666f / 32768.0f;
        record.originator = game != nullptr ? game->m_player : nullptr;
        DieFlung(&record, false);
        return false;
    }

    MarkPathObstacle(HasContact() ? 1 : 0, 2);

    if (m_parachute != nullptr) {
        const AnimInfo* chute = m_parachute->GetAnimInfo(0);
        // The chute is removed once its one-shot clip has ended; the end of a looping clip does
        // not count.
        if (chute != nullptr && (chute->animFlags & ANIM_ENDED) != 0 && (chute->animFlags & ANIM_LOOP) == 0) {
            m_parachute->Remove();
            Hold<Object>(m_parachute, nullptr);
        }
    }

    // 5: a delayed alert from the AI's group.
    if (m_alertTimer > 0.0f && !IsDead()) {
        m_alertTimer -= dt;
        if (m_alertTimer <= 0.0f && m_alertTarget != nullptr) {
            if (m_alertTarget != m_target) {
                // AttackTarget may refuse, within 10 seconds of its last change or from cover, and
                // the alert is used up all the same. Alert 0 keeps this answer from alerting the
                // group again.
                AttackTarget(m_alertTarget, 0, 1);
            } else if (m_state == AI_STATE_SQUAD_SIT || m_state == AI_STATE_SQUAD_STAND) {
                HoldPosition(0, 1);
                SetState(AI_STATE_ALERT_GUARD);
            }
            Hold<Object>(m_alertTarget, nullptr);
        }
    }

    if (m_topsyTimer > 0.0f && !IsDead()) {
        m_topsyTimer -= dt;
        if (m_topsyTimer <= 0.0f)
            StartTopsyTurvy(false);
        else
            m_topsyDuration -= dt;
    }

    // In the step table 300 to 306 are the hit and get-up states; the gun is not updated during
    // them.
    if (m_state < 300 || m_state > 306) UpdateMountedGun();

    // 8: scripted partners that died.
    if (m_altICObject != nullptr && m_altICObject->IsDead()) {
        if (m_state == AI_STATE_ENTER_COVER) return false;
        // StopICAnim does nothing unless an IC animation plays, so the hold is ended here in
        // either case and the branch does not repeat. The state step is skipped for this frame.
        StopICAnim(false);
        Hold<Object>(m_altICObject, nullptr);
        return false;
    }
    // m_icObject stays held after its death; the playing test is what keeps this from ending the
    // frame early every time.
    if (m_icObject != nullptr && m_icObject->IsDead() && IsPlayingICAnim()) {
        StopICAnim(false);
        return false;
    }

    // 9: a delayed retreat.
    if (m_retreatTimer > 0.0f) {
        m_retreatTimer -= dt;
        if (m_retreatTimer <= 0.0f) {
            m_retreatTimer = 0.0f;
            // The timer is already spent, so an AI that is dead, falling, in an IC animation or on
            // the player's side at this moment loses the retreat instead of getting it later.
            if (!IsDead() && !IsPlayingICAnim() && m_state != AI_STATE_FALLING && !IsPlayerSide()) {
                m_flags2 |= AI2_WAITING_FOR_SLOT;
                float here[3], far[3], goal[3];
                GetLocation(here);
                for (int i = 0; i < 3; ++i) far[i] = here[i] + 2000.0f * m_hideDir[i];
                // The run ends where the ground does, not past its edge.
                if (PathingGrid* grid = Grid()) {
                    grid->KeepOnGround(here, far, goal);
                    grid->SetGoal(this, goal, nullptr, false, true, false, false);
                }
                if (Percent(20)) {
                    m_flags |= AI_SCARED_RUN;
                    ScreamGeneral();
                }
                PlayMoveAnim();
                SetState(AI_STATE_RETREAT);
            }
        }
    }

    // 10: in a turret mission, troops outside both army areas die at the next check.
    if (IsTurretMission() && !IsDead() && !IsPlayingICAnim() && !IsWaitingForICTrigger() && !IsLocked()) {
        m_baseDefendTimer -= dt;
        if (m_baseDefendTimer <= 0.0f) {
            // The check comes every 3 to 5 seconds, so crossing a gap between the areas is fatal
            // only if one falls due meanwhile. The limits are inclusive and height is not looked
            // at.
            m_baseDefendTimer = 3.0f + float(KIV_RandValue()) / 16384.0f;
            const AIGlobals& ai = game->m_aiGlobals;
            float here[3];
            GetLocation(here);
            const bool inFirst = InRange(here[0], ai.armyMin1[0], ai.armyMax1[0]) &&
                                 InRange(here[1], ai.armyMin1[1], ai.armyMax1[1]);
            const bool inSecond = InRange(here[0], ai.armyMin2[0], ai.armyMax2[0]) &&
                                  InRange(here[1], ai.armyMin2[1], ai.armyMax2[1]);
            if (!inFirst && !inSecond) Kill(nullptr);
        }
    }
    return true;
}

void GenericAIObject::DispatchState(float dt) {
    for (const StateEntry& entry : kStateSteps) {
        if (entry.state == m_state) {
            (this->*entry.step)(dt);
            // The step may have changed m_state. Going on through the table could then match a
            // later entry and run a second step in the same frame, for example 150 followed by
            // 151.
            return;
        }
    }
}

void GenericAIObject::UpdateEpilogue() {
    CheckFalling();
    // Cleared after the step has had its chance to see it, so a bump does not carry over into the
    // next frame's step.
    m_flags &= ~AI_BUMPED;
}

// --- Shared pieces of the steps ------------------------------------------------------------------

bool GenericAIObject::FollowPathStep() {
    // The result is true when no path is left, which is also the case when none was found. It is
    // no proof of arrival; StepAdvance and the walk to a fight partner measure the distance
    // themselves.
    if (PathingGrid* grid = Grid()) grid->FollowPath(this, 0);
    PlayMoveAnim();
    return !PathingGrid::HasPath(this);
}

void GenericAIObject::LoseTarget() {
    Object* lost = m_target;
    // ChooseNextAction still asks the lost target whether it is dead and for its tag after the
    // hold has ended, so an extra reference keeps it valid until then.
    if (lost != nullptr) lost->AddReference();
    DropTarget();
    ChooseNextAction(1, lost);
    if (lost != nullptr) lost->DropReference();
}

void GenericAIObject::ReleaseFightPartner() {
    Hold<Object>(m_icData.m_pTarget, nullptr);
    m_flags &= ~AI_HAND_TO_HAND;
}

bool GenericAIObject::FightSpot(Object* partner, float* out) {
    float there[3], point[3];
    partner->GetLocation(there);
    KIV_Matrix at;
    if (!GetBoneTransform(partner, "ref_fight_00", &at, true, nullptr, nullptr, true, 0, false)) return false;
    point[0] = at.m[3];
    point[1] = at.m[7];
    point[2] = at.m[11];
    // The bone's point is mirrored through the partner's location to the far side. A partner at
    // (100, 0, 0) with the bone at (110, 5, 0) gives (90, -5, 0). Without the bone the result is
    // false and out stays unset, so callers use the partner's location.
    for (int i = 0; i < 3; ++i) out[i] = 2.0f * there[i] - point[i];
    return true;
}

void GenericAIObject::DetonateStickyBomb() {
    // Only a bomb the AI still carries goes off.
    if (m_stickyBomb == nullptr) return;
    Object* bomb = m_stickyBomb;
    bomb->AddReference();
    // Cleared before Kill, so a second call, even one made while the bomb goes off, finds nothing
    // to set off. The extra reference keeps the bomb valid through Kill.
    Hold<Object>(m_stickyBomb, nullptr);
    bomb->Kill(nullptr);
    bomb->DropReference();
}

// True means that a new state has been set, and the caller must not choose another. A barricade
// wins over holding here; ChooseNextAction tests them the other way round.
bool GenericAIObject::HoldBehindCover() {
    if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
        PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_RELOAD);
        return true;
    }
    if ((m_flags & AI_HOLDING) == 0) return false;
    PlayStand();
    SetState(AI_STATE_GUARD_FALL);
    return true;
}

// The end of a hand-to-hand move or a grenade: guard, or back to cover.
void GenericAIObject::ReturnAfterMove() {
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else {
        ResumeAfterCover();
    }
}

// --- States --------------------------------------------------------------------------------------

void GenericAIObject::StepIdle(float dt) {
    if (!LookForTarget(dt, m_animationFinished, false)) Stop();
}

void GenericAIObject::StepWaitAtLastSeen(float dt) {
    if (LookForTarget(dt, false, false)) return;
    // StepAdvance sets this to 5 to 15 seconds when it arrives at its goal and has no path
    // further.
    m_lastLocTimer -= dt;
    if (m_lastLocTimer >= 0.0f) {
        Stop();
        return;
    }
    PlayAnimType(AI_ANIM_RUN_SCAN, true, false, false, false, 0);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, m_startLoc, nullptr, false, true, false, false);
    SetState(AI_STATE_RETURN_TO_START);
}

void GenericAIObject::StepFireFromStance(float) {
    if (IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        Anchor();
        FireAtTarget(true, true, true, false, true);
        return;
    }
    // The slot is given back before LoseTarget, which may start another fight or send the AI away.
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
    LoseTarget();
}

void GenericAIObject::StepHandToHand(float) {
    if (!IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        LoseTarget();
        return;
    }
    Anchor();
    float there[3], here[3];
    m_target->GetLocation(there);
    GetLocation(here);
    Face(there);
    // A target inside m_h2hMax keeps the AI here even after the clip has ended; it leaves once the
    // target is at that distance or farther.
    if (!m_animationFinished || DistanceSquared(here, there) < m_h2hMax * m_h2hMax) return;
    // A guard that swung at the end of its clips reloads before it fires
    // again: from a stand its next fire step would end the spent clips at
    // once and swing again, and it would never reload.
    if ((m_flags & (AI_BEHIND_BARRICADE | AI_HOLDING | AI_WEAPON_READY)) == AI_HOLDING) {
        // The mask above tests three flags at once: holding is set, barricade and ready weapon are
        // not.
        PlayReloadStance();
        SetState(AI_STATE_GUARD_FALL);
        return;
    }
    if (!HoldBehindCover()) ResumeAfterCover();
}

void GenericAIObject::StepGoToFightPartner(float dt) {
    Object* partner = m_icData.m_pTarget;
    // The approach step ends with the handling of a partner that is gone, so a dead or missing one
    // is passed on to it.
    if (partner == nullptr || partner->IsDead()) {
        StepApproachFightSpot(dt);
        return;
    }
    if (!FollowPathStep()) return;
    CancelMoveForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    float spot[3], here[3];
    if (!FightSpot(partner, spot)) partner->GetLocation(spot);
    GetLocation(here);
    // The walk narrows in stages: a path to the partner, an exact path to the spot, then direct
    // movement in StepApproachFightSpot. Being within 1 unit skips the rest, and a spot still
    // farther away after the exact path is left to the direct movement.
    if (DistanceSquared(here, spot) > 1.0f) {
        if (m_state == AI_STATE_GO_TO_FIGHT_PARTNER) {
            if (PathingGrid* grid = Grid()) grid->SetExactGoal(this, spot, nullptr, false, true, false);
            SetCollisionLayer(0x120000, nullptr);
            SetState(AI_STATE_GO_TO_FIGHT_SPOT);
        } else {
            SetState(AI_STATE_APPROACH_FIGHT_SPOT);
        }
        return;
    }
    StepApproachFightSpot(dt);
}

void GenericAIObject::StepApproachFightSpot(float) {
    Object* partner = m_icData.m_pTarget;
    if (partner != nullptr && !partner->IsDead()) {
        float spot[3], here[3];
        if (!FightSpot(partner, spot)) partner->GetLocation(spot);
        GetLocation(here);
        // The distance is flat here, while the walk before measured it in space: a difference in
        // height alone does not hold up the move.
        if (XYDistanceSquared(here, spot) > 1.0f) {
            MoveTowards(spot, m_moveSpeed, m_moveSpeed, 5.0f);
            return;
        }
        float there[3];
        partner->GetLocation(there);
        // The moves wait until Face reports true; until then the step simply runs again next
        // frame.
        if (!Face(there)) return;
        CancelTurnForce();
        StopTurning();
        SetCollisionLayer(0x120000, nullptr);
        // The kill move's type: the attacker plays its own move, the partner
        // the answer its own table gives the same type (the way it dies).
        const int32_t move = GetKillMoveAnim();
        // A negative type means there is no move; nothing is played and the step asks again next
        // frame. Otherwise the partner's answer leads to state 101, StepStopIC in the table.
        if (move >= 0) {
            PlayICAnim(GetAnimTypeName(move), 50);
            if (auto* other = dynamic_cast<GenericAIObject*>(partner))
                other->PlayICAnim(other->GetAnimTypeName(move), 101);
        }
        return;
    }
    // The partner is gone.
    Anchor();
    ReleaseFightPartner();
    AimTorso(45.0f);
    if ((m_flags & AI_WEAPON_READY) == 0) {
        PlayReloadStance();
        SetState(AI_STATE_RELOAD_STANCE);
    } else if (!HoldBehindCover()) {
        float eye[3];
        GetAimPoint(eye, this, "ref_hit_00");
        // Reached with a ready weapon and no post to go back to: a living target with a clear line
        // means a fight, anything else goes to ResumeAfterCover.
        if (m_target != nullptr && !m_target->IsDead() && HasClearShot(eye, m_target, nullptr))
            StartFight(false);
        else
            ResumeAfterCover();
    }
}

void GenericAIObject::StepFightDone(float) {
    StopTurning();
    auto* partner = dynamic_cast<GenericAIObject*>(m_icData.m_pTarget);
    // Waits while the partner is itself walking up to fight this AI. The range test relies on the
    // numbers of the fight walk states, with GO_TO_FIGHT_PARTNER lowest and APPROACH_FIGHT_SPOT
    // highest.
    if (partner != nullptr && !partner->IsDead() && partner->m_state >= AI_STATE_GO_TO_FIGHT_PARTNER &&
        partner->m_state <= AI_STATE_APPROACH_FIGHT_SPOT && partner->m_icData.m_pTarget == this)
        return;
    ReleaseFightPartner();
    if (IsDead()) return;
    DropTarget();
    SetKeyframed(false);
    ChooseNextAction(1, nullptr);
}

void GenericAIObject::StepThrowGrenade(float) {
    if (!IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        LoseTarget();
        return;
    }
    Anchor();
    float there[3];
    m_target->GetLocation(there);
    Face(there);
    if (!m_animationFinished) return;
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else if ((m_flags & AI_WEAPON_READY) != 0 && !Percent(50)) {
        // With a ready weapon the AI fights on half of the time; the other half, and an AI that
        // must reload, go to ResumeAfterCover.
        StartFight(false);
    } else {
        ResumeAfterCover();
    }
}

void GenericAIObject::StepWaitForFiringSlot(float) {
    Anchor();
    // A waiting soldier would rather run the army's breach than stand.
    if (JoinBreachRun()) return;
    // A slot that is free (its holder left it and the one it woke did not
    // take it up, or the limit was raised) is taken at once: else the
    // soldier would wait for good.
    if (m_target != nullptr && FiringSlotFree()) {
        StartFight(false);
        return;
    }
    if (m_target != nullptr) {
        float there[3];
        m_target->GetLocation(there);
        Face(there);
    }
    if (m_animationFinished) PlayIdleBase();
}

void GenericAIObject::StepAlerted(float) {
    // With null the AI keeps the target it has, and only without one does it turn to the player.
    AlertToTarget(nullptr);
}

void GenericAIObject::StepWander(float) {
    // The free fall that ends here keeps the wander distances in the marker tags.
    WanderAhead(float(m_markerTagMin), float(m_markerTagMax));
}

void GenericAIObject::StepRunToCover(float dt) {
    // A null or dead target fails the range test, so m_target can be used below once this is
    // passed. AI_STAYS keeps its hiding place even when the target is lost.
    if (m_hideObj == nullptr || !IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        if (!((m_flags & AI_STAYS) != 0 && m_hideObj != nullptr)) LeaveHideSpot(false);
        LoseTarget();
        return;
    }
    if (!m_hideObj->IsDead()) {
        if (m_target == nullptr) {
            SetTarget(FindTarget(m_scanDistance, nullptr, false), 1);
        } else {
            m_stateTimer -= dt;
            m_stateTimer2 -= dt;
            const float d2 = XYDistanceSquaredTo(m_target);
            float here[3], there[3];
            GetLocation(here);
            m_target->GetLocation(there);
            const bool timed = (m_stateTimer <= 0.0f && m_state != AI_STATE_RUN_TO_COVER_STAY &&
                                m_state != AI_STATE_RUN_TO_CLIMB) ||
                               (m_stateTimer2 < 0.0f && d2 < 50.0f * 50.0f);
            // Two clocks can stop the run for a shot: m_stateTimer in the ordinary runs, and
            // m_stateTimer2 in any of them when the target is within 50 units. At 40 units d2 is
            // 1600, below 2500. The target must also be within firing range, and the cover itself
            // is left out of the shot test.
            if (timed && DistanceSquared(here, there) <= m_firingRange * m_firingRange) {
                m_stateTimer = RandRange(0.75f, 1.25f);
                float eye[3];
                GetAimPoint(eye, this, "ref_hit_00");
                if (HasClearShot(eye, m_target, m_hideObj)) {
                    if ((m_flags & AI_WEAPON_READY) != 0) {
                        LeaveHideSpot(false);
                        StartFight(true);
                        return;
                    }
                    // A weapon that is not ready stops the run only for a target this close;
                    // farther off the AI runs on and reloads behind cover.
                    if (m_stateTimer2 < 0.0f && d2 < 50.0f * 50.0f) {
                        LeaveHideSpot(false);
                        AimTorso(45.0f);
                        PlayReloadStance();
                        SetState(AI_STATE_RELOAD_STANCE);
                        return;
                    }
                }
            }
        }
    }
    // A dead cover object skips the shot checks above but not the walk: the AI still runs its path
    // to the end.
    if (!FollowPathStep()) return;
    auto* hiding = dynamic_cast<HidingObject*>(m_hideObj);
    auto hidePoint = [&](uint32_t layer, int32_t next) {
        float point[3];
        // GetSpotTransform also receives m_hideDir, the direction StepTakeCover and StepInCover
        // later face. Another kind of object gives its location and leaves the direction as it
        // was.
        if (hiding != nullptr)
            hiding->GetSpotTransform(point, m_hideDir, m_hideRef, 0, 0, this, nullptr);
        else
            m_hideObj->GetLocation(point);
        if (layer != 0) SetCollisionLayer(layer, nullptr);
        if (PathingGrid* grid = Grid()) grid->SetExactGoal(this, point, nullptr, false, true, false);
        SetState(next);
    };
    // RUN_TO_COVER_SPOT goes on to RUN_TO_HIDE_POINT, which comes back to this step and takes the
    // last branch; RUN_TO_CLIMB goes on to StepEnterCover.
    if (m_state == AI_STATE_RUN_TO_COVER_SPOT) {
        Anchor();
        hidePoint(0, AI_STATE_RUN_TO_HIDE_POINT);
    } else if (m_state == AI_STATE_RUN_TO_CLIMB) {
        hidePoint(0x20000, AI_STATE_ENTER_COVER);
    } else {
        Anchor();
        if ((m_flags & AI_WEAPON_READY) == 0) {
            if (HasPeekAnims()) {
                PlayAnimType(AI_ANIM_PEEK_RELOAD, false, false, false, false, 0);
            } else {
                StartPoseBlend(this, kPoseBlend);
                m_u = m_v = 0.5f;
                PlayReloadStance();
            }
            SetState(AI_STATE_TAKE_COVER);
        } else {
            m_stateTimer = RandRange(1.0f, 4.0f);
            m_stateTimer2 = RandRange(0.75f, 1.25f);
            PlayStand();
            SetState(AI_STATE_IN_COVER);
        }
    }
}

void GenericAIObject::StepEnterCover(float) {
    if (!FollowPathStep()) return;
    // Holding the cover as m_altICObject ties the climb to it: if it is destroyed on the way up,
    // UpdatePrologue stops the animation.
    Hold(m_altICObject, m_hideObj);
    PlayICAnim(GetAnimTypeName(AI_ANIM_TOWER_CLIMB), AI_STATE_TURN_TO_STAND);
}

void GenericAIObject::StepReloadStance(float) {
    Anchor();
    AimTorso(45.0f);
    PlayReloadStance();
    if (!m_animationFinished) return;
    ResetFireCounts();
    if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
        StartFight(true);
        return;
    }
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
        return;
    }
    m_stateTimer = 0.0f;
    if (m_target == nullptr) {
        ChooseNextAction(1, nullptr);
        return;
    }
    // With preferred tags set, about one reload in four drops a target that does not carry the
    // first of them, and LoseTarget then searches again.
    const bool rejected = m_priorityTagMin != 0 && Percent(25) && m_target->GetTagValue() != m_priorityTagMin;
    if (rejected || !IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        LoseTarget();
        return;
    }
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    // The cover is left out of the shot test, so it must not be forgotten before this point. An AI
    // with a jet pack skips the shot and advances instead.
    if (m_jetpack == nullptr && XYDistanceSquaredTo(m_target) <= m_firingRange * m_firingRange &&
        HasClearShot(eye, m_target, m_hideObj)) {
        StartFight(true);
        return;
    }
    if (m_hideObj != nullptr) ForgetHideSpot();
    if (m_jetpack != nullptr || Percent(50))
        AdvanceOnTarget();
    else
        FindHidingSpot(1, 0, 0);
}

void GenericAIObject::StepTakeCover(float) {
    if (m_hideObj != nullptr && m_hideObj->IsDead()) LeaveHideSpot(false);
    float toward[3];
    GetLocation(toward);
    // The point to face lies one m_hideDir away in x and y, at the AI's own height.
    for (int i = 0; i < 2; ++i) toward[i] += m_hideDir[i];
    Face(toward);
    Anchor();
    if (!m_animationFinished) return;
    ResetFireCounts();
    if (m_hideObj == nullptr) {
        // With no cover left there is nothing to wait for, and zeroed timers let StepInCover act
        // as soon as it runs.
        m_stateTimer = m_stateTimer2 = 0.0f;
        SetState(AI_STATE_IN_COVER);
        return;
    }
    m_stateTimer = RandRange(1.0f, 4.0f);
    m_stateTimer2 = RandRange(0.75f, 1.25f);
    // The random clips are picked by a shift: times 2 and shifted by 15, a value of 16383 gives 0
    // and 16384 gives 1, so both peek clips are equally likely. The scan clips are picked the same
    // way from four.
    if ((m_flags & AI_STAYS) != 0)
        PlayStand();
    else if (HasPeekAnims())
        PlayAnimType(AI_ANIM_PEEK + int32_t((KIV_RandValue() * 2) >> 15), false, false, false, false, 0);
    else
        PlayAnimType(AI_ANIM_SCAN + int32_t((KIV_RandValue() * 4) >> 15), true, false, false, false, 0);
    SetState(AI_STATE_IN_COVER);
}

void GenericAIObject::StepInCover(float dt) {
    if (m_hideObj == nullptr) m_stateTimer = 0.0f;
    float toward[3];
    GetLocation(toward);
    for (int i = 0; i < 2; ++i) toward[i] += m_hideDir[i];
    Face(toward);
    Anchor();
    m_stateTimer -= dt;
    const bool stays = (m_flags & AI_STAYS) != 0;
    // The wait goes on here while time is left, though an AI with peek clips does so only in its
    // standing clip; during a peek it waits for the timer further down. AI_STAYS takes this branch
    // whatever the timer says and so does not reach the part below.
    if ((m_stateTimer > 0.0f && (!HasPeekAnims() || m_curAnimType[0] == AI_ANIM_STAND_BL)) || stays) {
        if (m_hideObj != nullptr && m_hideObj->IsDead()) {
            m_stateTimer = m_stateTimer2 = 0.0f;
            // The destroyed cover is replaced by whatever the AI is in contact with, and the
            // zeroed m_stateTimer2 makes the shot test due.
            Hold(m_hideObj, GetContactObject());
        }
        m_stateTimer2 -= dt;
        if (m_stateTimer2 >= 0.0f) return;
        if (IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
            float eye[3];
            if (m_hideObj != nullptr) {
                if (auto* hiding = dynamic_cast<HidingObject*>(m_hideObj))
                    hiding->GetSpotTransform(eye, nullptr, m_hideRef, 0, 0, this, nullptr);
                else
                    m_hideObj->GetLocation(eye);
            } else {
                GetLocation(eye);
            }
            // HasClearShot raises its start by another 5, so the ray leaves 10 units above the
            // spot.
            eye[2] += 5.0f;
            if (HasClearShot(eye, m_target, m_hideObj)) {
                LeaveHideSpot(false);
                AdvanceOnTarget();
                // Overrides the delay AdvanceOnTarget has just set, so StepAdvance makes its shot
                // test the next time it runs.
                m_stateTimer = 0.0f;
            } else {
                m_stateTimer2 = RandRange(0.75f, 1.25f);
            }
        } else {
            LoseTarget();
        }
        return;
    }
    if (m_stateTimer > 0.0f) return;
    m_stateTimer = RandRange(1.0f, 4.0f);
    if (m_target != nullptr) {
        const bool wanted =
            m_priorityTagMin == 0 || !Percent(25) || m_target->GetTagValue() == m_priorityTagMin;
        if (wanted && IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
            if (m_hideObj != nullptr) {
                ForgetHideSpot();
                // A change of cover uses up one of m_hideCount; at zero the AI advances instead.
                if ((m_flags & AI_CHANGING_COVER) != 0 && m_hideCount >= 1) {
                    --m_hideCount;
                    FindHidingSpot(1, 0, 0);
                } else {
                    AdvanceOnTarget();
                }
            }
            // Replaces the delay AdvanceOnTarget may have set. Limping stretches the range by
            // 1.35: 0.75 becomes 1.0125 and 1.25 becomes 1.6875.
            m_stateTimer =
                (m_flags & AI_LIMPING) != 0 ? RandRange(1.0125f, 1.6875f) : RandRange(0.75f, 1.25f);
        } else {
            Object* before = m_target;
            LoseTarget();
            if (stays && m_target != nullptr && m_target != before) return;
        }
    }
    // The branches above may have started another state, whose clip must not be overwritten. Still
    // in cover, an AI with peek clips alternates between standing and a peek.
    if (m_state != AI_STATE_IN_COVER) return;
    if (m_curAnimType[0] == AI_ANIM_STAND_BL && HasPeekAnims())
        PlayAnimType(AI_ANIM_PEEK + int32_t((KIV_RandValue() * 2) >> 15), false, false, false, false, 0);
    else
        PlayStand();
}

void GenericAIObject::StepAdvance(float dt) {
    if (!IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        LoseTarget();
        return;
    }
    m_stateTimer -= dt;
    if (m_stateTimer > 0.0f) {
        if (XYDistanceSquaredTo(m_target) < 50.0f * 50.0f) m_stateTimer = 0.0f;
    }
    if (m_stateTimer <= 0.0f) {
        float aim[3], eye[3];
        GetAimPoint(aim, m_target, "ref_hit_00");
        GetAimPoint(eye, this, "ref_hit_00");
        const float distance = std::sqrt(XYDistanceSquaredTo(m_target));
        // A firing range of 500 allows a shot from 450 units inward. CanFireWhileAdvancing lifts
        // that margin, but the final test below still wants the distance under the full range.
        if ((CanFireWhileAdvancing() || distance <= 0.9f * m_firingRange) && !IsTurretMission()) {
            float direction[3] = {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]};
            const float length = std::sqrt(DistanceSquared(eye, aim));
            if (length > 0.0f) {
                for (float& d : direction) d /= length;
                Game* game = g_game;
                // What the player is locked to is ignored below, so that it does not count as
                // standing in the way of a player riding on it.
                Object* mount =
                    game != nullptr && game->m_player != nullptr ? game->m_player->GetLockParent() : nullptr;
                // The world first, then the objects in the way.
                RayCastQuery world(true);
                std::memcpy(world.m_start, eye, sizeof(eye));
                std::memcpy(world.m_direction, direction, sizeof(direction));
                world.m_length = length;
                world.m_hitLevelGeometry = 1;
                // No object list is added to the first cast; the second, which adds all objects,
                // runs only if the first finds nothing in the way.
                if (!world.Cast()) {
                    RayCastQuery objects(true);
                    std::memcpy(objects.m_start, eye, sizeof(eye));
                    std::memcpy(objects.m_direction, direction, sizeof(direction));
                    objects.m_length = length;
                    objects.m_hitLevelGeometry = 1;
                    objects.IgnoreObjectTree(this);
                    objects.IgnoreListTrees(m_ignoreList);
                    objects.IgnoreObjectTree(mount);
                    objects.IncludeList(Object::System() != nullptr ? Object::System()->GetList(OBJLIST_ALL)
                                                                    : nullptr);
                    const bool hit = objects.Cast();
                    Object* blocker = hit ? objects.m_hitObject : nullptr;
                    if (blocker != nullptr && blocker != m_target) {
                        // The grenade is for one case: the object in the way is the one the AI
                        // itself is in contact with. Another blocker just costs the wait for the
                        // next test.
                        if (CanThrowGrenade() && blocker == GetContactObject() &&
                            (m_flags & AI_MAY_THROW) != 0) {
                            PlayAnimType(AI_ANIM_GRENADE_THROW, false, false, false, false, 0);
                            SetState(AI_STATE_THROW_GRENADE);
                            return;
                        }
                    } else if (distance < m_firingRange && HasClearShot(eye, m_target, m_hideObj)) {
                        // The fight's first step asks for the same clear shot:
                        // without it the fight would be lost at once and the
                        // soldier would bounce between the two states every frame.
                        StartFight(true);
                        return;
                    }
                }
            }
        }
        // Reached after a test without result as well, so the rays are cast every 0.2 to 0.4
        // seconds, or 0.27 to 0.54 when limping, and not every frame.
        m_stateTimer = (m_flags & AI_LIMPING) != 0 ? RandRange(0.27f, 0.54f) : RandRange(0.2f, 0.4f);
    }
    if (FollowPathStep()) {
        float here[3];
        GetLocation(here);
        // The 100 is a squared distance, so within 10 units counts as there.
        const bool arrived = XYDistanceSquared(here, m_hideLoc) <= 100.0f;
        bool path = false;
        PathingGrid* grid = Grid();
        if (!arrived) {
            path = grid != nullptr &&
                   grid->SetGoal(this, m_hideLoc, nullptr, false, true, false, false) != 0 &&
                   PathingGrid::HasPath(this);
            if (!path) {
                PathingGrid::ClearPath(this);
                // Once more, along the oldest point of the trail it follows.
                float scent[3];
                if (grid != nullptr && GetScentPoint(0, scent))
                    path = grid->SetGoal(this, scent, nullptr, false, true, false, false) != 0 &&
                           PathingGrid::HasPath(this);
            }
        }
        // FindHidingSpot is asked only when the goal was not reached and no path was found, since
        // && stops early. The state is looked at again right after, before the AI settles down to
        // wait.
        if (!path && !(!arrived && FindHidingSpot(0, 0, 1))) {
            if (m_state != AI_STATE_ADVANCE) return;
            if (arrived) {
                Anchor();
                m_lastLocTimer = RandRange(5.0f, 15.0f);
                PlayStand();
                SetState(AI_STATE_WAIT_AT_LAST_SEEN);
                return;
            }
            // Out of ways forward, the AI holds its ground. With a scent trail or in a turret
            // mission it stays in this state and tries again next frame.
            if (!IsTurretMission() && m_scentTrail == nullptr) {
                HoldPosition(0, 1);
                return;
            }
        }
    }
    // 4: the trail grows toward a target that has drawn away.
    if (m_scentTrail != nullptr && m_target != nullptr && XYDistanceSquaredTo(m_target) > 14400.0f) {
        float there[3];
        m_target->GetLocation(there);
        AddScentPoint(there);
    }
}

void GenericAIObject::StepWanderWalk(float) {
    if (!FollowPathStep()) return;
    // The end of the walk becomes the new start, the place RETURN_TO_START later goes back to.
    GetLocation(m_startLoc);
    PlayStand();
    SetState(AI_STATE_IDLE);
}

void GenericAIObject::StepStickyBombRush(float) {
    if (!IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        DetonateStickyBomb();
        return;
    }
    float here[3], there[3];
    GetLocation(here);
    m_target->GetLocation(there);
    // The bomb goes off at once within 15 units, and within 20 when the path has run out: at 17
    // the AI detonates at the end of its path, at 25 it gets a new goal where the target is now. A
    // target lost or dead sets it off on the spot.
    if (DistanceSquared(here, there) < 15.0f * 15.0f) {
        DetonateStickyBomb();
        return;
    }
    if (!FollowPathStep()) return;
    if (DistanceSquared(here, there) >= 20.0f * 20.0f) {
        if (PathingGrid* grid = Grid()) grid->SetGoal(this, there, nullptr, false, true, false, false);
    } else {
        DetonateStickyBomb();
    }
}

void GenericAIObject::StepReturnToStart(float dt) {
    if (LookForTarget(dt, false, true)) return;
    if (!FollowPathStep()) return;
    Anchor();
    PlayStand();
    LeaveHideSpot(false);
    SetState(AI_STATE_IDLE);
}

void GenericAIObject::StepTaunt(float) {
    // A taunt is picked only if none is the current clip, so it is not restarted each frame; the
    // shift turns the random value into 0, 1 or 2.
    if (m_curAnimType[0] < AI_ANIM_TAUNT || m_curAnimType[0] > AI_ANIM_TAUNT + 2)
        PlayAnimType(AI_ANIM_TAUNT + int32_t((KIV_RandValue() * 3) >> 15), false, false, false, false, 0);
    Anchor();
    if (m_target != nullptr && !IsTargetInRange(m_target, 2.0f * m_scanDistance)) DropTarget();
    if (m_target != nullptr) {
        float there[3];
        m_target->GetLocation(there);
        Face(there);
    }
    if (!m_animationFinished || TryHandToHand()) return;
    ReturnAfterMove();
}

void GenericAIObject::StepHold(float) {
    HoldPosition(0, 1);
}

void GenericAIObject::StepGuard(float dt) {
    // 1: a squad member whose controller stopped leading marches on.
    if (auto* controller = dynamic_cast<GenericAIObject*>(m_squadController)) {
        if (controller->m_state != AI_STATE_SQUAD_LEAD) {
            ClearHoldFlag();
            SetFriction(0.0f);
            PlayAnimType(AI_ANIM_MARCH, true, false, false, false, 0);
            SetState(AI_STATE_SQUAD_SIT);
            return;
        }
    }
    Anchor();
    ScanForTargets(m_scanDistance, nullptr);
    // As long as the reload runs the guard neither fires nor fidgets; a target chosen by the scan
    // waits.
    if (m_curAnimType[0] == AI_ANIM_RELOAD_BL && (m_flags & AI_WEAPON_READY) == 0) {
        AimTorso(45.0f);
        PlayReloadStance();
        if (m_animationFinished) ResetFireCounts();
        return;
    }
    if (m_target == nullptr) {
        AimTorso(45.0f);
        m_stateTimer2 -= dt;
        if (m_animationFinished) {
            // While m_stateTimer2 has time left, a strict patroller goes back to its spline at the
            // end of a clip. When it has run out, or with AI_FIDGETING set, an attention idle
            // plays and the wait is 15 to 24 seconds again.
            if ((m_flags & AI_FIDGETING) == 0 && m_stateTimer2 > 0.0f) {
                if ((m_flags2 & AI2_STRICT_PATROL) != 0) {
                    PlayMoveAnim();
                    m_stateTimer2 = RandRange(3.0f, 7.0f);
                    SetState(AI_STATE_ON_SPLINE);
                    return;
                }
            } else {
                PlayAttentionIdle();
                m_stateTimer2 = RandRange(15.0f, 24.0f);
            }
        }
        if (m_animationFinished && !IsPlayerSide() &&
            (m_curAnimType[0] == AI_ANIM_RELOAD_BL || m_curAnimType[0] == AI_ANIM_FIRE_BL))
            PlayStand();
        return;
    }
    const bool hold = (m_flags2 & AI2_STUNNED_HOLD) != 0 ? FireAtTarget(true, false, false, false, false)
                                                         : FireAtTarget(true, true, false, true, true);
    // A true from FireAtTarget leads to a hand-to-hand try and, failing that, to the reload
    // stance, which the branch above carries on in later frames.
    if (hold && !TryHandToHand()) PlayReloadStance();
}

void GenericAIObject::StepGuardFall(float dt) {
    if (!HasContact() && (m_flags2 & (AI2_WINDOW | AI2_TOWER)) == 0 && m_squadController == nullptr) {
        m_nextAnimType[0] = m_nextAnimType[1] = AI_ANIM_ATTENTION;
        m_nextAnimType[2] = m_nextAnimType[3] = AI_ANIM_ATTENTION;
        // Names this same state as the one to follow the fall, so the guard can take up its post
        // again.
        m_nextState = AI_STATE_GUARD_FALL;
        m_fallTimer = 5.0f;
        PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
        SetState(AI_STATE_FALLING);
        return;
    }
    StepGuard(dt);
}

void GenericAIObject::StepStand(float) {
    SetCollisionLayer(0x170001, nullptr);
    // Tells StepGuardFall that a missing contact is no fall here, and lets AttackTarget act
    // although the AI has a hide object.
    m_flags2 |= AI2_TOWER;
    CancelMoveForce();
    CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    SetAngularVelocity(kStill);
    HoldPosition(0, 1);
}

void GenericAIObject::StepTurnToStand(float) {
    m_flags2 |= AI2_TOWER;
    PlayAnimType(AI_ANIM_TURN, true, false, false, false, 0);
    AimTorso(15.0f);
    if ((m_flags & AI_TURNING) == 0) SetState(AI_STATE_STAND);
}

void GenericAIObject::StepLeaveBuilding(float) {
    if (!FollowPathStep()) return;
    SetCollisionLayer(0x170001, nullptr);
    // A charge outranks a marker route; with neither, the AI walks a short way out.
    if ((m_flags2 & AI2_TRIGGER_CHARGE) != 0) {
        AlertToTarget(nullptr);
        return;
    }
    if (m_markerTagMin != 0) {
        LeaveHideSpot(false);
        FollowSplineGroup(m_markerTagMin, m_markerTagMax, m_markerSequenceMin, m_markerSequenceMax);
        return;
    }
    // Out into the open: ahead within 45 degrees, 20 to 50 units on each axis.
    float forward[3], here[3], goal[3];
    GetForward(forward);
    GetLocation(here);
    const float yaw = RandRange(-0.785398f, 0.785398f);
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float direction[3] = {forward[0] * c - forward[1] * s, forward[0] * s + forward[1] * c, forward[2]};
    // Each axis draws its own distance, so the walk bends away from the chosen yaw. Facing along x
    // with a yaw of 45 degrees and draws of 20 and 50, the offset is about 14 by 35 units.
    for (int i = 0; i < 3; ++i) goal[i] = here[i] + direction[i] * RandRange(20.0f, 50.0f);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
    SetState(AI_STATE_WALK_FROM_BUILDING);
}

void GenericAIObject::StepWalkFromBuilding(float) {
    if (!FollowPathStep()) return;
    // From now on this place is the AI's start, where RETURN_TO_START would take it.
    GetLocation(m_startLoc);
    if ((m_flags2 & AI2_ANSWERING_ALARM) != 0) {
        AlertToTarget(nullptr);
        return;
    }
    Anchor();
    PlayStand();
    LeaveHideSpot(false);
    SetState(AI_STATE_IDLE);
}
