// The states of an AI that is not walking under its own control: falling
// (with a parachute for those allowed one), jet-pack approaches, hops and
// glides, the run with a sticky bomb, the squad formation, the topsy-turvy
// float and hang, and the monk's arrival, basket throw and summons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/steering.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/hiding_object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/force_action.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/sticky_bomb.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr float kTwoPi = 6.2831853f;
// Z points up, so falling is negative. The value serves both as the speed beyond which the
// parachute branch acts and as the sink speed it steers to.
constexpr float kParachuteSpeed = -25.0f;
constexpr int32_t kParachuteAnim = 98;
constexpr int32_t kHangAnim = 114;
constexpr int32_t kBlownUpAnim = 115;
constexpr int32_t kSummonAnim = 37;

// Leaves the vertical part out, so a body going straight up or down counts as having no speed.
float XYSpeed(const float* velocity) {
    return std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
}

// "ai <n> flight at <x> <y> <z>" each frame of a jet-pack flight.
void ReportFlight(GenericAIObject* ai) {
    // Tested first, so that a flight costs no text formatting while the channel is inactive.
    if (!DebugChannel_IsActive()) return;
    float at[3];
    ai->GetLocation(at);
    char line[96];
    std::snprintf(line, sizeof(line), "ai %u flight at %.2f %.2f %.2f", unsigned(ai->GetDebugNumber()),
                  double(at[0]), double(at[1]), double(at[2]));
    DebugChannel_Note(line);
}

// Accepts a null pack and then does nothing, so callers need not test for one.
void StartJetFx(Object* jetpack) {
    if (jetpack == nullptr) return;
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = jetpack;
    params.parentBone = "chest";
    FxCreate(false, g_game != nullptr ? g_game->m_fx : nullptr, "FX_turbo_Launch_captain", &params);
}

}  // namespace

// --- Shared pieces ---------------------------------------------------------------------------------

void GenericAIObject::SteerToVelocity(const float* wanted, float power, int32_t* index) {
    float velocity[3], force[3];
    GetLinearVelocity(velocity);
    // SteerArrive fills in the force and returns how long it is to act. The caller's index is
    // passed in and overwritten with the new one, so ground moves (m_moveForceIndex) and flight
    // (m_jumpForceIndex) must each keep handing in their own.
    const float duration = SteerArrive(wanted, force, velocity, 0.0f, power, GetMass());
    *index = QueueForce(force, FORCE_END_IMPULSE, this, *index, duration, -1, 0.0f);
}

// Faces the way the AI is travelling. False means either that it is too slow to have a direction
// or that Face has not reported success yet, so a caller cannot tell the two apart.
bool GenericAIObject::TurnToVelocity(float minimumSpeed) {
    float velocity[3], here[3];
    GetLinearVelocity(velocity);
    // The comparison is strict, so with a minimum of 0 an AI at rest is not asked to face its own
    // position. Written as a negation, it also turns away a speed that is not a number.
    if (!(XYSpeed(velocity) > minimumSpeed)) return false;
    GetLocation(here);
    // The point lies one second of travel ahead but at the AI's own height, so climbing or sinking
    // does not enter into the facing.
    const float point[3] = {here[0] + velocity[0], here[1] + velocity[1], here[2]};
    return Face(point);
}

// --- Falling ---------------------------------------------------------------------------------------

void GenericAIObject::StepFalling(float dt) {
    StopTurning();
    // 2: still in the air.
    if (!HasContact()) {
        // While this animation plays the rest of the fall waits: no braking, no parachute, and the
        // fall timer stands still.
        if (IsPlayingICAnim()) return;
        float velocity[3];
        GetLinearVelocity(velocity);
        // Falling at -40 with the flag set is steered back to -25 with the horizontal speed kept;
        // at -10 nothing is done. The braking does not depend on a parachute object having been
        // made.
        if ((m_flags3 & AI3_MAY_PARACHUTE) != 0 && velocity[2] < kParachuteSpeed) {
            const float mass = GetMass();
            const float wanted[3] = {velocity[0], velocity[1], kParachuteSpeed};
            SteerToVelocity(wanted, mass * mass * 50.0f, &m_moveForceIndex);
            if (m_parachute == nullptr) OpenParachute();
        }
        // The timer also runs under an open parachute. Landing leaves it at 0, so whatever starts
        // another fall must set it first, or the first airborne frame to reach this line with time
        // elapsed kills the AI.
        m_fallTimer -= dt;
        if (m_fallTimer < 0.0f) Kill(nullptr);
        return;
    }
    // 3: landed.
    if (PathingGrid* grid = ai_helpers::Grid()) grid->UpdatePath(this);
    m_fallTimer = 0.0f;
    // What plays on landing belongs to the state being entered. It loops, except for these two
    // states, where it plays once.
    const bool loop = m_nextState != AI_STATE_BULLY_ALERT && m_nextState != AI_STATE_BULLY_END;
    const int32_t* types = m_nextAnimType;
    // Four equal types mean one animation for the whole body; any difference needs the layered
    // call.
    if (types[0] == types[1] && types[1] == types[2] && types[2] == types[3])
        PlayAnimType(types[0], loop, false, false, false, 0);
    else
        PlayAnimTypeLayered(types[0], types[1], types[2], types[3], loop, 0, 0.5f, 0.5f);
    // m_nextState and m_nextAnimType must have been filled in before the fall began, since landing
    // takes both as they stand.
    SetState(m_nextState);
    m_flags3 &= ~AI3_MAY_PARACHUTE;
    // The prologue removes the parachute once its closing animation has played.
    if (m_parachute != nullptr)
        Object::PlayAnimation(ANIM_RESTART, m_parachute, -1, "parachute_close", nullptr, 0.25f, 0.0f, false);
}

// StepFalling calls this while m_parachute is null and the AI sinks too fast. If creation fails
// the pointer stays null, so the attempt is repeated on later frames that meet the same test.
void GenericAIObject::OpenParachute() {
    Object* chute = CreateObject(nullptr, "captain_parachute", System(), nullptr, GetSpawnFlags(), nullptr,
                                 nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    // A level without the parachute template goes on falling without one.
    if (chute == nullptr) return;
    Hold<Object>(m_parachute, chute);
    Object::LockObject("ref_parachute", this, chute, nullptr, 1, 0);
    Object::PlayAnimation(ANIM_RESTART, chute, -1, "parachute_open", nullptr, 0.0f, 0.0f, false);
    // Reached only with a parachute in place, so an AI that got none keeps its falling animation.
    PlayAnimType(kParachuteAnim, true, false, false, false, 0);
}

// --- Jet pack --------------------------------------------------------------------------------------

void GenericAIObject::StepJetTurn(float) {
    if (!Face(m_hideLoc)) return;
    if (PathingGrid* grid = ai_helpers::Grid())
        grid->SetGoal(this, m_hideLoc, nullptr, false, true, false, false);
    // Limits the run-up: StepJetApproach counts this timer down and launches when it is spent,
    // even if the goal is still far off.
    m_stateTimer = RandRange(1.0f, 2.0f);
    PlayMoveAnim();
    SetState(182);
}

// Runs along the path until one of four things triggers the launch: contact is lost, the path
// ends, the timer runs out, or the goal is both near and roughly ahead.
void GenericAIObject::StepJetApproach(float dt) {
    // Zeroing the timer makes the test below launch in this same frame. State 181 is exempt and
    // may go on without contact.
    if (m_state != 181 && !IsTouchingObject()) m_stateTimer = 0.0f;
    // Followed before HasPath is asked, so a path that ends on this step launches now and not a
    // frame later.
    if (PathingGrid* grid = ai_helpers::Grid()) grid->FollowPath(this, 0);
    m_stateTimer -= dt;
    bool launch = !PathingGrid::HasPath(this) || m_stateTimer <= 0.0f;
    if (!launch) {
        float here[3], forward[3];
        GetLocation(here);
        GetForward(forward);
        const float d2 = XYDistanceSquared(here, m_hideLoc);
        // 5625 is 75 squared, which saves the square root for distant goals. A goal 60 ahead and
        // 30 to the side gives 4500, a length of about 67 and a dot of about 0.89, so the AI
        // launches; one at right angles gives 0 and it runs on.
        if (d2 < 5625.0f) {
            const float length = std::sqrt(d2);
            // The cosine of the horizontal angle to the goal; 0.65 is about 49 degrees. Standing
            // exactly on the goal counts as facing it, which avoids dividing by zero.
            const float dot =
                length > 0.0f
                    ? (forward[0] * (m_hideLoc[0] - here[0]) + forward[1] * (m_hideLoc[1] - here[1])) / length
                    : 1.0f;
            launch = dot > 0.65f;
        }
    }
    if (launch) JetpackLaunch();
}

void GenericAIObject::StepJetLaunch(float) {
    ReportFlight(this);
    Face(m_hideLoc);
    float velocity[3], here[3];
    GetLinearVelocity(velocity);
    GetLocation(here);
    // The glide begins once the AI hangs almost still horizontally and is more than 5 above the
    // goal. Until both hold it just keeps turning towards the goal.
    if (!(XYSpeed(velocity) < 0.1f) || !(here[2] > m_hideLoc[2] + 5.0f)) return;
    // The flag and the glider sound are switched on together here; StepJetCruise switches both off
    // on arrival, using the same sound handle.
    m_flags |= AI_JET_GLIDE;
    PlayGliderSound(m_jetpack, this, &m_gunLoopSound, true);
    PlayAnimTypeLayered(111, 112, 109, 110, true, 0, 0.5f, 0.5f);
    if (m_jetpack != nullptr)
        Object::PlayAnimation(ANIM_LOOP, m_jetpack, -1, "turbo_forward_cycle", nullptr, 0.25f, 0.0f, false);
    SetState(185);
}

void GenericAIObject::StepJetCruise(float) {
    ReportFlight(this);
    float forward[3], velocity[3], here[3];
    GetForward(forward);
    GetLinearVelocity(velocity);
    // Forward speed follows the current facing, while the vertical speed may only sink, and no
    // faster than m_turboGlideZVel. With a limit of 20, -35 becomes -20 and +8 becomes 0. The
    // limit must not be negative, because std::clamp needs its lower bound to be no greater than
    // its upper one.
    const float wanted[3] = {forward[0] * m_turboGlideXYVel, forward[1] * m_turboGlideXYVel,
                             std::clamp(velocity[2], -m_turboGlideZVel, 0.0f)};
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * m_turboGlidePower, &m_jumpForceIndex);
    Face(m_hideLoc);
    GetLocation(here);
    // Within 2 units of the goal, measured horizontally; the height left to lose is ignored.
    if (XYDistanceSquared(here, m_hideLoc) >= 4.0f) return;
    m_flags &= ~AI_JET_GLIDE;
    PlayGliderSound(m_jetpack, this, &m_gunLoopSound, false);
    PlayAnimType(kJetFlyAnim, true, false, false, false, 0);
    if (m_jetpack != nullptr)
        Object::PlayAnimation(ANIM_LOOP, m_jetpack, -1, "turbo_idle", nullptr, 0.25f, 0.0f, false);
    SetState(186);
}

void GenericAIObject::StepJetDescend(float) {
    ReportFlight(this);
    float velocity[3];
    GetLinearVelocity(velocity);
    // Asks for no horizontal speed but gives the vertical speed back unchanged, so the steering
    // takes out sideways drift and leaves the descent alone.
    const float wanted[3] = {0.0f, 0.0f, velocity[2]};
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * m_movePower, &m_jumpForceIndex);
}

void GenericAIObject::StepJetGlide(float) {
    ReportFlight(this);
    // Without a target the AI looks where it is going; with one it looks at the target, whichever
    // way it drifts.
    if (m_target == nullptr) {
        TurnToVelocity(0.01f);
        return;
    }
    float at[3];
    m_target->GetLocation(at);
    Face(at);
    if ((m_flags & AI_WEAPON_READY) != 0) FireAtTarget(true, true, false, true, true);
}

void GenericAIObject::StepJetSteer(float) {
    if (!Face(m_hideLoc)) return;
    float forward[3], velocity[3];
    GetForward(forward);
    GetLinearVelocity(velocity);
    const float speed = XYSpeed(velocity);
    // Swings the horizontal velocity round to the facing without changing its size: (3, 4) while
    // facing along x becomes (5, 0). The vertical speed is kept.
    const float turned[3] = {forward[0] * speed, forward[1] * speed, velocity[2]};
    SetLinearVelocity(turned);
}

void GenericAIObject::StepJetGlideLand(float) {
    if (!m_animationFinished) {
        Stop();
        return;
    }
    if (PathingGrid* grid = ai_helpers::Grid())
        grid->SetGoal(this, m_hideLoc, nullptr, false, true, false, false);
    PlayMoveAnim();
    // Whoever started the landing must have stored the state to go on to.
    SetState(m_nextState);
}

void GenericAIObject::StepJetLand(float) {
    if (!m_animationFinished) {
        Stop();
        return;
    }
    PlayReloadStance();
    SetState(AI_STATE_COVER_RELOAD);
}

void GenericAIObject::StepCoverReload(float) {
    Anchor();
    AimTorso(45.0f);
    PlayReloadStance();
    if (!m_animationFinished) return;
    ResetFireCounts();
    m_stateTimer = 0.0f;
    if (m_target == nullptr) {
        ChooseNextAction(1, nullptr);
        return;
    }
    // A target beyond twice the scan distance is given up altogether; a nearer one is kept even
    // when it cannot be shot at now.
    if (!IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        DropTarget();
        ChooseNextAction(1, nullptr);
        return;
    }
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    // The cheap distance test comes first, so the line of fire is checked only for a target within
    // firing range.
    if (XYDistanceSquaredTo(m_target) < m_firingRange * m_firingRange &&
        HasClearShot(eye, m_target, nullptr)) {
        ResumeFight(true);
        return;
    }
    // The AI cannot fire from here, so this spot is dropped before it either looks for another or
    // moves on the target, at about even odds.
    ForgetHideSpot();
    if (RandInt(0, 99) >= 50)
        FindHidingSpot(1, 0, 0);
    else
        AdvanceOnTarget();
}

void GenericAIObject::StepJetResume(float) {
    // Fighting on takes both a ready weapon and a target; lacking either, the AI goes to the
    // reload stance.
    if ((m_flags & AI_WEAPON_READY) == 0 || m_target == nullptr) {
        SetState(AI_STATE_RELOAD_STANCE);
        return;
    }
    StartFight(true);
}

void GenericAIObject::StepJetHopToTarget(float) {
    ReportFlight(this);
    float velocity[3];
    GetLinearVelocity(velocity);
    // Still rising or at the top of the hop: nothing is aimed until the AI starts to sink, because
    // the fall time below is reckoned from the height at that moment.
    if (velocity[2] >= 0.0f) {
        TurnToVelocity(0.0f);
        return;
    }
    m_flags &= ~AI_WEAPON_READY;
    ResetFireCounts();
    float here[3];
    GetLocation(here);
    // The horizontal speed that reaches the landing point as the AI sinks to
    // its height. A landing level with the AI or no anti-gravity gives no
    // fall time: the AI flies on as it is.
    const float fallTime =
        std::sqrt(std::fabs(2.0f * (here[2] - m_hideLoc[2]) / (m_turboGlideAntiGravity * kGravity)));
    // If the drop is 50 and anti-gravity times gravity comes to 25, the fall takes the root of 2 *
    // 50 / 25, or 2 seconds; a landing point 60 away then needs a horizontal speed of 30.
    const float dx = m_hideLoc[0] - here[0], dy = m_hideLoc[1] - here[1];
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (std::isfinite(fallTime) && fallTime > 0.0f && distance > 0.0f) {
        const float speed = distance / fallTime;
        const float aimed[3] = {dx / distance * speed, dy / distance * speed, velocity[2]};
        // A very small fall time can push the quotient to infinity, and such a speed must not
        // reach the body.
        if (std::isfinite(speed)) SetLinearVelocity(aimed);
    }
    PlayGliderSound(m_jetpack, this, &m_gunLoopSound, true);
    m_flags |= AI_JET_FLIGHT | AI_JET_GLIDE;
    PlayAnimTypeLayered(111, 112, 109, 110, true, 0, 0.5f, 0.5f);
    if (m_jetpack != nullptr)
        Object::PlayAnimation(ANIM_LOOP, m_jetpack, -1, "turbo_forward_cycle", nullptr, 0.25f, 0.0f, false);
    // Stored before the glide state is entered, as the state to follow it.
    m_nextState = 195;
    SetState(AI_STATE_JET_GLIDE);
}

void GenericAIObject::StepJetHop(float) {
    ReportFlight(this);
    TurnToVelocity(0.01f);
}

// --- Sticky bomb -----------------------------------------------------------------------------------

void GenericAIObject::StepFleeScare(float dt) {
    // A cast of a null or different object gives null, so from here on a null bomb simply means
    // running scared without one.
    auto* bomb = dynamic_cast<StickyBombProjectile*>(m_stickyBomb);
    // With a bomb attached the timer is left alone and the bomb's own linger time matters instead.
    // The timer must still be above zero on entry, since the run below tests it in both cases.
    if (bomb == nullptr) m_stateTimer -= dt;
    if (PathingGrid* grid = ai_helpers::Grid()) grid->FollowPath(this, 0);
    if (PathingGrid::HasPath(this) && m_stateTimer > 0.0f) {
        if (m_jetpack != nullptr && bomb != nullptr && bomb->GetLingerTimer() < 2.5f) {
            // Scaled by mass, so the change in speed is half of m_turboForce for light and heavy
            // AIs alike.
            const float impulse[3] = {0.0f, 0.0f, GetMass() * m_turboForce * 0.5f};
            ApplyImpulse(impulse, nullptr);
            StartJetFx(m_jetpack);
            // Joins the extra gravity list for the flight; the topsy float and the monk's arrival
            // take an AI off this same list when they end.
            AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
            m_flags |= AI_JET_FLIGHT;
            PlayAnimType(kJetFlyAnim, true, false, false, false, 0);
            SetState(201);
        }
        return;
    }
    // The run is over with the bomb still attached, so it goes off now. The calm-down below is for
    // an AI without a bomb.
    if (bomb != nullptr) {
        bomb->Detonate();
        return;
    }
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_crySound, false);
    m_flags &= ~AI_SCARED_RUN;
    AlertToTarget(m_target);
}

void GenericAIObject::StepStuckBombPanic(float) {
    Anchor();
}

// --- Squad -----------------------------------------------------------------------------------------

void GenericAIObject::StepSquadSit(float) {
    float goal[3];
    // Starts as the AI's own position, so with no controller, or when the bone lookup fails, it
    // steers to where it already is.
    GetLocation(goal);
    if (m_squadController != nullptr) {
        // The seat in the world: the point's matrix carried by the squad's root.
        KIV_Matrix point;
        if (Object::GetBoneTransform(m_squadController, m_squadRefPt, &point, true, nullptr, nullptr, true, 0,
                                     false)) {
            // The matrix holds its translation in elements 3, 7 and 11.
            goal[0] = point.m[3], goal[1] = point.m[7], goal[2] = point.m[11];
        }
    }
    float here[3], wanted[3], length = 0.0f;
    GetLocation(here);
    // Allowing up to twice the walking speed lets a member that fell behind catch up with its
    // place.
    SteerApproachClamped(here, goal, wanted, &length, 0.0f, 2.0f * m_moveSpeed, 1.0f, 0.0f);
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * 50.0f, &m_moveForceIndex);
    float velocity[3];
    GetLinearVelocity(velocity);
    if (XYSpeed(velocity) > 0.0f) {
        // A timer still running is cut to almost nothing as long as the AI moves. One at or below
        // zero is left alone, so moving does not start it again.
        if (m_alertTimer > 0.0f) m_alertTimer = 0.001f;
        TurnToVelocity(0.0f);
    } else {
        StopTurning();
    }
}

void GenericAIObject::StepSquadStand(float) {
    Anchor();
}

// --- Topsy-turvy -----------------------------------------------------------------------------------

void GenericAIObject::ReleaseTopsy() {
    if (KIV_Audio* audio = GameAudio()) audio->StopSound(&m_crySound, false);
    if (m_icData.m_pLockedObject == nullptr) Unlock();
    SetHealth(0.0f);
    SetState(232);
}

void GenericAIObject::StepTopsyFloat(float dt) {
    // When the blown-up animation ends, one of two flung loops takes over. The type test keeps
    // this from choosing again once the loop has replaced it.
    if (m_animationFinished && m_curAnimType[0] == kBlownUpAnim)
        PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    m_topsyDuration -= dt;
    if (m_topsyDuration <= 0.0f) {
        RemoveFromList(SystemList(OBJLIST_EXTRA_GRAVITY));
        // An AI with a jet pack that was not punched gets a short delay in state 234, in which to
        // try a landing; the others start their last fall at once.
        if (m_jetpack == nullptr || (m_flags2 & AI2_PUNCHED) != 0) {
            SetNoCollide(m_cObj, false);
            ReleaseTopsy();
        } else {
            m_stateTimer = RandRange(0.5f, 1.5f);
            SetState(234);
        }
    }
    float velocity[3];
    GetLinearVelocity(velocity);
    // Sinking is cancelled and rising capped at 100: -12 becomes 0 and 140 becomes 100. This still
    // runs in the frame in which the float ends.
    const float wanted[3] = {velocity[0], velocity[1], std::clamp(velocity[2], 0.0f, 100.0f)};
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * m_movePower, &m_jumpForceIndex);
}

void GenericAIObject::StepTopsyFall(float dt) {
    if (m_animationFinished && m_curAnimType[0] == kBlownUpAnim)
        PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    float velocity[3], here[3];
    GetLinearVelocity(velocity);
    // The reverse of the float: upward speed is cancelled and the fall capped at 100, so +8
    // becomes 0 and -140 becomes -100.
    const float wanted[3] = {velocity[0], velocity[1], std::clamp(velocity[2], -100.0f, 0.0f)};
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * m_movePower, &m_jumpForceIndex);
    GetLocation(here);
    // Death waits until the AI is down at m_topsyZLoc, and then until what is left of m_stateTimer
    // has run out.
    if (here[2] > m_topsyZLoc) return;
    if (m_stateTimer > 0.0f) {
        m_stateTimer -= dt;
        return;
    }
    // An empty record, since no particular hit caused this death. The death handling runs before
    // Kill.
    DamageRecord record{};
    HandleDeath(&record);
    Kill(nullptr);
}

void GenericAIObject::StepTopsyHang(float dt) {
    Stop();
    if (m_animationFinished) PlayAnimType(kHangAnim, true, false, false, false, 0);
    // On the player's side the countdown does not run, so the hang does not end from here.
    if (IsPlayerSide()) return;
    m_topsyTimer -= dt;
    if (m_topsyTimer <= 0.0f) StartTopsyTurvy(false);
}

void GenericAIObject::StepTopsyJetpackFall(float dt) {
    float velocity[3];
    GetLinearVelocity(velocity);
    // The delay counts only while the AI is sinking, so time spent still rising is not held
    // against it.
    if (velocity[2] < 0.0f) {
        m_stateTimer -= dt;
        // No landing spot for the pack: the flight gives out.
        if (m_stateTimer < 0.0f && !JetpackHop(true)) ReleaseTopsy();
    }
    // Tested last because the state may have just changed: after ReleaseTopsy it is 232, and the
    // fall carries on in the same frame.
    if (m_state == 232 || m_state == 234) StepTopsyFall(dt);
}

// --- The monk's moves ------------------------------------------------------------------------------

void GenericAIObject::StepArriveFading(float dt) {
    TurnToVelocity(0.0f);
    m_stateTimer -= dt;
    if (m_stateTimer > 0.0f) {
        // A timer of 1.75 gives a fade of 0.75 and a timer of 1 gives 0; during the last second
        // the value passed is negative.
        SetFade(m_stateTimer - 1.0f);
        return;
    }
    float here[3];
    GetLocation(here);
    // The flag makes this happen once per arrival. The full distance must stay fixed, because
    // progress, speed and the cap on d are all measured against it.
    if ((m_flags3 & AI3_ARRIVAL_MEASURED) == 0) {
        m_flags3 |= AI3_ARRIVAL_MEASURED;
        m_initialDist = std::sqrt(XYDistanceSquared(here, m_hideLoc));
    }
    SetFade(0.0f);
    // The distance now includes height while the starting one does not, hence the cap. With 100 to
    // go and 30 of height d would be about 104 and progress negative; capped at 100, progress
    // starts at 0.5.
    const float d = std::min(std::sqrt(DistanceSquared(here, m_hideLoc)), m_initialDist);
    // A monk that starts straight above its point has no way to go: it arrives now.
    if (d >= 8.0f && m_initialDist > 0.0f) {
        // Scales the steering power from 0.5 at the start towards 100 near the goal; halfway it is
        // 50.5.
        const float progress = (1.0f - d / m_initialDist) * 100.0f + 0.5f;
        // Fades back in on the last stretch: 0 at a distance of 20, 0.5 at 10 and 0.6 at 8, after
        // which arrival sets it to 1.
        if (d < 20.0f) SetFade((20.0f - d) * 0.05f);
        const float travelled = d < m_initialDist ? m_initialDist - d : 0.0f;
        // The two factors cancel out, so the speed is 60 plus the distance covered: halfway along
        // 100 units it is 110.
        const float speed = travelled * 0.0666667f * 15.0f + 60.0f;
        float wanted[3], length = 0.0f;
        SteerApproachClamped(here, m_hideLoc, wanted, &length, speed, speed, 1.0f, 0.0f);
        const float mass = GetMass();
        SteerToVelocity(wanted, mass * mass * progress, &m_moveForceIndex);
        return;
    }
    SetFade(1.0f);
    SetCollisionLayer(0x170001, nullptr);
    SetPosition(false, m_hideLoc);
    auto* cover = dynamic_cast<HidingObject*>(m_hideObj);
    // At a spot of kind 4 the monk stays at the exact height of the point. Elsewhere, or when
    // m_hideObj is not a hiding object, it is dropped to the ground.
    if (cover == nullptr || cover->GetSpotKind(m_hideRef) != 4) DropToGround(5.0f, 10.0f);
    PlayAnimType(AI_ANIM_STAND_BL, true, false, false, false, 0);
    Anchor();
    // The steering force of earlier frames may still be queued, so it is cancelled along with the
    // turn before the velocity is cleared; otherwise it could push the monk off its spot.
    CancelMoveForce();
    CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    RemoveFromList(SystemList(OBJLIST_EXTRA_GRAVITY));
    m_flags &= ~AI_WEAPON_READY;
    ResetFireCounts();
    if (m_target == nullptr) {
        m_stateTimer = 0.0f;
        SetState(AI_STATE_IDLE);
        return;
    }
    StartFight(false);
}

void GenericAIObject::StepThrowBaskets(float) {
    Stop();
    if (!m_animationFinished) return;
    float forward[3];
    GetForward(forward);
    // Five points 72 degrees apart on a circle of 40 around the target's last known place, the
    // first in the direction the monk faces. Facing along x, the second is offset by about (12.4,
    // 38.0).
    for (int i = 0; i < 5; ++i) {
        const float angle = float(i) * 0.2f * kTwoPi;
        const float c = std::cos(angle), s = std::sin(angle);
        const float target[3] = {m_targetLastLoc[0] + 40.0f * (forward[0] * c - forward[1] * s),
                                 m_targetLastLoc[1] + 40.0f * (forward[0] * s + forward[1] * c),
                                 m_targetLastLoc[2]};
        // A basket falls from high above the point it is thrown at: its
        // launch matrix stands on that point, not at the monk's hand.
        KIV_Matrix placement;
        KIV_Matrix::SetFacing(forward, nullptr, target, placement);
        LaunchProjectile(&placement, this, "monk_basket");
    }
    FindHidingSpot(1, 0, 0);
}

void GenericAIObject::StepSummonTurn(float) {
    if (m_twiglets <= 0) {
        FindHidingSpot(1, 0, 0);
        return;
    }
    float forward[3], here[3];
    GetForward(forward);
    GetLocation(here);
    // Up to a quarter turn to either side of the present facing.
    const float angle = RandRange(-1.5707964f, 1.5707964f);
    const float c = std::cos(angle), s = std::sin(angle);
    const float direction[3] = {forward[0] * c - forward[1] * s, forward[0] * s + forward[1] * c, forward[2]};
    // Each axis draws its own distance, so the point strays a little from the chosen direction:
    // for (0.6, 0.8) x moves by 18 to 24 and y by 24 to 32. StepSummon then faces this point.
    for (int i = 0; i < 3; ++i) m_hideLoc[i] = here[i] + direction[i] * RandRange(30.0f, 40.0f);
    PlayAnimType(kSummonAnim, false, false, false, false, 0);
    SetState(243);
}

void GenericAIObject::StepSummon(float) {
    Anchor();
    Face(m_hideLoc);
    if (!m_animationFinished) return;
    // Drawn once for all five: a stretches the ring along world x and b along world y, so the
    // twiglets stand on an ellipse that differs from one summons to the next.
    const float a = RandRange(7.0f, 20.0f), b = RandRange(7.0f, 20.0f);
    float forward[3], here[3];
    GetForward(forward);
    GetLocation(here);
    PathingGrid* grid = ai_helpers::Grid();
    for (int i = 0; i < 5; ++i) {
        const float angle = float(i) * 0.2f * kTwoPi;
        const float c = std::cos(angle), s = std::sin(angle);
        const float point[3] = {here[0] + (forward[0] * c - forward[1] * s) * a,
                                here[1] + (forward[0] * s + forward[1] * c) * b, here[2]};
        // Without a grid no point counts as walkable and nothing is made; the monk still goes off
        // to hide.
        if (grid == nullptr || !grid->IsWalkableAt(point[0], point[1])) continue;
        KIV_Matrix at;
        GetTransform(&at);
        // Takes over the monk's rotation and replaces just the position, so the twiglets start out
        // facing as it does.
        at.m[3] = point[0], at.m[7] = point[1], at.m[11] = point[2];
        Object* made = CreateObject(nullptr, "twiglet", System(), &at, GetSpawnFlags(), nullptr, nullptr,
                                    nullptr, 0, OBJECT_TYPE_NONE, 0);
        if (made == nullptr) continue;
        // The point was taken at the monk's own height, so the new twiglet has to be brought down
        // to the ground beneath it before it runs.
        made->DropToGround(1000.0f, 10000.0f);
        made->SetCollisionLayer(0x20000, nullptr);
        if (auto* twiglet = dynamic_cast<Twiglet*>(made)) twiglet->StartRun(RandInt(0, 99) < 15, 0.0f);
    }
    FindHidingSpot(1, 0, 0);
}

void GenericAIObject::StepLevitateEnd(float dt) {
    m_topsyDuration -= dt;
    if (m_topsyDuration > 0.0f) return;
    // Cleared before the AI leaves for cover, so no hanging time is left over from this
    // levitation.
    m_topsyTimer = 0.0f;
    PlayStand();
    FindHidingSpot(0, 1, 0);
}
