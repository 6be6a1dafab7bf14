// The states of a body the AI no longer steers itself: the ragdoll that takes
// over from the animation, the glove's pull towards the player, and the
// flight to (and hold at) the object a kind-0x800 hit attached to the AI.
#include <algorithm>
#include <cmath>

#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/steering.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

// The ragdoll option of a body flung by a punch.
constexpr uint32_t kPunchRagdollOption = 0x10000;

}  // namespace

void GenericAIObject::StepRagdoll() {
    if (!IsAlive()) return;
    if (GetRagdollBodies() == nullptr || !(m_deathTimer > 0.0f)) {
        UpdateDeathFade();
        return;
    }
    if (!IsRagdollSimulating()) {
        // Frozen where it fell: the bodies take over from the animation.
        for (int c = 0; c < 4; ++c) GetAnimInfo(c)->animFlags |= ANIM_HOLD;
        const uint32_t option = (m_flags3 & AI3_PUNCH_FLUNG) != 0 ? kPunchRagdollOption : 0;
        SetRagdollSimulation(true, true, true, option);
        RigidBodiesAddConstraints(this);
        SetRagdollSimulation(true, false, false, option);
        if ((m_flags3 & AI3_PUNCHED) != 0)
            SetRagdollVelocity(m_hitDir, 1.0f, -1);
        else
            ApplyClampedImpulse(m_hitScale, m_hitDir, m_hitBody);
    } else {
        SetRagdollSimulation(true, false, false, 0);
    }
    UpdateDeathFade();
}

void GenericAIObject::StepPulled(float) {
    if ((m_flags3 & AI3_FLUNG) != 0) return;
    Game* game = g_game;
    Object* player = game != nullptr ? game->m_player : nullptr;
    if (player == nullptr) {
        // Nobody pulls: the body falls as it is and lands through the collision event.
        m_flags3 |= AI3_FLUNG;
        return;
    }
    float here[3], aim[3], velocity[3];
    GetLocation(here);
    GetAimPoint(aim, player, "ref_hit_00");
    // Gravity pulls down, as for the glove's throw.
    const float gravity = game->m_aiGlobals.bofGravityFactor * kGravity;
    CalcLaunchVelocity(velocity, here, aim, game->m_aiGlobals.bofSpeedFactor * m_moveSpeed, gravity, false);
    SetLinearVelocity(velocity);
    if (!HasContact()) m_flags3 |= AI3_FLUNG;
}

void GenericAIObject::StepWsbhFlee(float dt) {
    m_stateTimer -= dt;
    if (m_stateTimer <= 0.0f) PathingGrid::ClearPath(this);
    if (m_wsbh == nullptr || !m_wsbh->IsAlive() || m_wsbh->IsDead()) {
        Kill(nullptr);
        return;
    }
    if (PathingGrid* grid = ai_helpers::Grid()) grid->FollowPath(this, 0);
    if (PathingGrid::HasPath(this)) return;
    ScreamTopsy();
    m_stateTimer = RandRange(1.0f, 2.0f);
    if (const char* name = GetAnimTypeName(m_curAnimType[0]))
        Object::PlayAnimation(ANIM_RESTART, this, -1, name, nullptr, 0.25f, 0.0f, false);
    SetState(AI_STATE_WSBH_HOLD);
}

void GenericAIObject::StepWsbhHold(float dt) {
    if (m_wsbh == nullptr || !m_wsbh->IsAlive() || m_wsbh->IsDead()) {
        Kill(nullptr);
        return;
    }
    float here[3], there[3];
    GetLocation(here);
    m_wsbh->GetLocation(there);
    const float d[3] = {there[0] - here[0], there[1] - here[1], there[2] - here[2]};
    const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (distance <= 5.0f) {
        Kill(nullptr);
        return;
    }
    const float speed = m_moveSpeed * 1.5f / distance;
    float wanted[3] = {d[0] * speed, d[1] * speed, d[2] * speed};
    if (m_stateTimer > 0.0f) {
        wanted[2] = 0.0f;
        m_stateTimer -= dt;
        if (m_stateTimer <= 0.0f) {
            ScreamGeneral();
            PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
        }
    }
    const float mass = GetMass();
    SteerToVelocity(wanted, mass * mass * 5.0f, &m_moveForceIndex);
}
