// Movement choices: facing a point, stopping and holding a position, the
// move and idle animations, wandering, turning in place, falling, and the
// marker spline an AI follows.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/world/game.h"

using namespace ai_helpers;

// --- Holding a position --------------------------------------------------------------------------

bool GenericAIObject::Face(const float* point) {
    // Only the horizontal offset counts. For an AI at (0, 0) and a point at (3, 4), length is 5
    // and m_dirWant becomes (0.6, 0.8, 0). A point straight above or below gives length 0, so the
    // division is skipped and the turn goes on towards the direction wanted before.
    float here[3];
    GetLocation(here);
    float d[2] = {point[0] - here[0], point[1] - here[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (length > 0.0f) {
        m_dirWant[0] = d[0] / length;
        m_dirWant[1] = d[1] / length;
        m_dirWant[2] = 0.0f;
    }
    return TurnTowards(m_dirWant, 16.0f);
}

void GenericAIObject::Stop() {
    Anchor();
    StopTurning();
}

void GenericAIObject::HoldPosition(int32_t attention, int32_t play) {
    Anchor();
    StopTurning();
    GetLocation(m_startLoc);
    m_flags |= AI_HOLDING;
    // Lasts from 15 to just under 24 seconds: a draw of 16384 gives 15 + 4.5 = 19.5.
    m_stateTimer2 = 15.0f + float(KIV_RandValue()) * 9.0f / 32768.0f;
    if (play != 0) {
        if (attention != 0)
            PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
        else
            PlayStand();
    }
    SetState(AI_STATE_GUARD);
}

// --- Movement ------------------------------------------------------------------------------------

void GenericAIObject::PlayMoveAnim() {
    // The tests below form a priority list in which the first match wins, so callers must set or
    // clear the flags, the spline and the path before calling.
    auto loop = [this](int32_t type) { PlayAnimType(type, true, false, false, false, 0); };
    if (m_icData.m_pLockedObject != nullptr) {
        loop(AI_ANIM_LADDER_RUN);
        return;
    }
    const auto* head = static_cast<const PathNode*>(GetPath()->path);
    if (head != nullptr &&
        (head->flags & (PATH_NODE_REACHED | PATH_NODE_FACING)) == (PATH_NODE_REACHED | PATH_NODE_FACING)) {
        PlayStand();
    } else if ((m_flags & AI_LIMPING) != 0) {
        loop(AI_ANIM_LIMP);
    } else if (m_state == AI_STATE_STICKY_BOMB_RUSH) {
        loop(AI_ANIM_RUN_SCARED_2);
    } else if (m_spline != nullptr && (m_flags2 & AI2_MARKER_PATROL) != 0) {
        loop(AI_ANIM_MARCH);
    } else if ((m_flags & AI_SCARED_RUN) != 0) {
        loop(AI_ANIM_RUN_SCARED);
    } else if (m_curAnimType[0] < AI_ANIM_RUN || m_curAnimType[0] > AI_ANIM_RUN_SCAN) {
        // Reached only while the main layer is outside the run range, so repeated calls leave a
        // run that is already playing alone instead of drawing a new variant.
        loop(AI_ANIM_RUN + RandInt(0, 1));
    }
}

// Steps through three idles in a ring, so one already in the ring moves on to its neighbour: base
// + 1, base + 2, then base again. From any other animation it enters at a random one.
void GenericAIObject::PlayIdleBase() {
    const int32_t main = m_curAnimType[0];
    int32_t next;
    if (main >= AI_ANIM_IDLE_BASE && main <= AI_ANIM_IDLE_BASE + 2)
        next = main == AI_ANIM_IDLE_BASE + 2 ? AI_ANIM_IDLE_BASE : main + 1;
    else
        next = AI_ANIM_IDLE_BASE + RandInt(0, 2);
    PlayAnimType(next, false, false, false, false, 0);
}

// Alternates between the attention loop and one of nine fidgets, with AI_FIDGETING remembering
// which half is due. With the flag clear and another animation on the main layer it does nothing.
void GenericAIObject::PlayAttentionIdle() {
    if ((m_flags & AI_FIDGETING) != 0) {
        m_flags &= ~AI_FIDGETING;
        PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
    } else if (m_curAnimType[0] == AI_ANIM_ATTENTION) {
        PlayAnimType(AI_ANIM_FIDGET + int32_t((KIV_RandValue() * 9) >> 15), false, false, false, false, 0);
        m_flags |= AI_FIDGETING;
    }
}

void GenericAIObject::WanderAhead(float minimum, float maximum) {
    float forward[3], here[3];
    GetForward(forward);
    GetLocation(here);
    // A yaw within 45 degrees either side of straight ahead: a draw of 0 gives -0.785 radians and
    // 16384 gives 0.
    const float yaw = float(KIV_RandValue()) * 1.5707964f / 32768.0f - 0.78539819f;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float direction[3] = {forward[0] * c - forward[1] * s, forward[0] * s + forward[1] * c, forward[2]};
    float goal[3];
    for (int i = 0; i < 3; ++i) goal[i] = here[i] + direction[i] * RandRange(minimum, maximum);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
    // The spline has to go before PlayMoveAnim, which would otherwise choose the march for an AI
    // still flagged as a marker patrol.
    Hold<MarkerObject>(m_spline, nullptr);
    m_flags2 &= ~AI2_STRICT_PATROL;
    PlayMoveAnim();
    SetState(AI_STATE_WANDER_WALK);
}

void GenericAIObject::UpdateTurnInPlace() {
    if ((m_flags & AI_TURNING) == 0 || !CanTurnInPlace() || IsPlayingICAnim()) return;
    const int32_t main = m_curAnimType[0];
    if (main == AI_ANIM_STAND_BL || main == AI_ANIM_ATTENTION || (main >= 18 && main <= 32)) {
        float forward[3];
        GetForward(forward);
        // The dot product falls from 1 when facing the wanted way to -1 when facing away, so 0.7
        // and -0.7 put the limits near 45 and 135 degrees. Smaller errors start no turn animation.
        const float d = forward[0] * m_dirWant[0] + forward[1] * m_dirWant[1];
        if (d < -0.7f) {
            PlayAnimType(AI_ANIM_TURN_180, false, false, false, false, 0);
        } else if (d < 0.7f) {
            const float cross = m_dirWant[0] * forward[1] - m_dirWant[1] * forward[0];
            PlayAnimType(cross > 0.0f ? AI_ANIM_TURN_LEFT : AI_ANIM_TURN_RIGHT, false, false, false, false,
                         0);
        }
    } else if (main >= AI_ANIM_TURN_180 && main <= AI_ANIM_TURN_RIGHT && AnimationFinished()) {
        // The finished turn is overwritten first, so the main layer no longer reads as a turn when
        // PlayStand runs.
        m_curAnimType[0] = AI_ANIM_ATTENTION;
        PlayStand();
    }
}

void GenericAIObject::CheckFalling() {
    if (m_state == AI_STATE_FALLING || (m_flags2 & (AI2_WINDOW | AI2_TOWER)) != 0) return;
    if (IsLocked()) {
        m_fallTimer = 0.0f;
        return;
    }
    // 3: a fall already counting keeps its count through a scripted animation.
    if (IsPlayingICAnim() || !CanFall() || IsDead()) return;
    float velocity[3];
    GetLinearVelocity(velocity);
    if (!(velocity[2] < -20.0f) || HasContact()) {
        m_fallTimer = 0.0f;
        return;
    }
    // The first call that sees a fall only arms the 0.2 seconds. With a Dt of 0.1 the second call
    // leaves 0.1 and the third starts the fall.
    if (m_fallTimer <= 0.0f) {
        m_fallTimer = 0.2f;
        return;
    }
    static const int32_t kNoCountdown[] = {181, 184, 185, 186, 189, 190, 191, 196, 197, 231,
                                           232, 234, 240, 402, 403, 405, 407, 411, 412, 413};
    // In these states the armed timer stands still: it is neither reduced nor reset.
    for (int32_t s : kNoCountdown)
        if (m_state == s) return;
    m_fallTimer -= Dt();
    if (m_fallTimer > 0.0f) return;
    // State and animations are saved before the calls below replace them. The timer then gets a
    // new value, which this function leaves alone because it returns at once in AI_STATE_FALLING.
    m_nextState = m_state;
    std::memcpy(m_nextAnimType, m_curAnimType, sizeof(m_nextAnimType));
    m_fallTimer = 5.0f;
    PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
    SetState(AI_STATE_FALLING);
}

void GenericAIObject::SetSpline(MarkerObject* head) {
    // The old marker is freed before the new one is taken, so passing the current marker again
    // leaves it occupied.
    if ((m_flags & AI_OWNS_MARKER) != 0) {
        if (m_spline != nullptr) m_spline->SetOccupied(false);
        if (head != nullptr) head->SetOccupied(true);
    }
    Hold(m_spline, head);
}
