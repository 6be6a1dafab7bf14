#include "game/levelobjects/bridge_object.h"

#include <cmath>

#include "engine/core/kiv_clock.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry BridgeObject::CLASS(BridgeObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(BridgeObject), 1, Object::CLASSV(Object), "BridgeObject"},
    SAVE_MEMBER(BridgeObject, m_simulationActive, SAVE_DATA, nullptr),
    SAVE_MEMBER(BridgeObject, m_simulationReset, SAVE_DATA, nullptr),
    SAVE_MEMBER(BridgeObject, m_animationTest, SAVE_DATA, nullptr),
    SAVE_MEMBER(BridgeObject, m_animationReset, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kBridgeScale = 3.0f;
constexpr float kBridgeTurn = 2.3561945f;  // 135 degrees
constexpr uint32_t kStandFlags = ANIM_RESTART | ANIM_LOOP;
constexpr float kResetBlend = 0.2f;
constexpr float kTestPhaseRate = 0.31415927f;  // radians a second
constexpr float kTestPhaseWrap = 6.2831855f;
constexpr uint32_t kTestFlags = ANIM_NO_BLEND | ANIM_LOOP;
const char* const kTestIdles[4] = {"grunt_bow_idle_bl", "grunt_bow_idle_br", "grunt_bow_idle_tl",
                                   "grunt_bow_idle_tr"};

// The phase of the test pose, shared by every bridge (each one's update moves it on).
float g_testPhase = 0.0f;

}  // namespace

float BridgeObject::GetAnimationTestPhase() {
    return g_testPhase;
}

void BridgeObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    // P x S x R: a point is turned first, then scaled, then placed.
    KIV_Matrix turned;
    if (placement != nullptr) {
        KIV_Matrix scale, turn, turnedScaled;
        const float factors[3] = {kBridgeScale, kBridgeScale, kBridgeScale};
        KIV_Matrix::SetScale(scale, factors);
        KIV_Matrix::SetRotationZ(turn, kBridgeTurn);
        KIV_Matrix::Multiply(turn, turnedScaled, scale);
        KIV_Matrix::Multiply(turnedScaled, turned, *placement);
    }
    Object::Init(objectTemplate, placement != nullptr ? &turned : nullptr, propertyTable, instanceValues);
    SetAnimation(-1, this, "grunt_bow_stand", kStandFlags, nullptr, 0.0f, nullptr, 0.0f);
    Object* bow = CreateObject(nullptr, "grunt_bow", System(), nullptr, 1023, nullptr, nullptr, nullptr, 0,
                               OBJECT_TYPE_NONE, 0);
    if (bow != nullptr) LockObject("ref_lhand", this, bow, "ref_hand_00", 0x1, 0);
}

void BridgeObject::PostInit() {
    m_animationTest = 0;
    m_animationReset = 1;
    if (GetRagdollBodies() != nullptr) {
        m_simulationActive = 0;
        m_simulationReset = 1;
        BindRagdollBones();
    }
}

void BridgeObject::Update() {
    if (m_animationTest != 0)
        UpdateAnimationTest();
    else if (m_animationReset != 0)
        SetAnimation(-1, this, "grunt_bow_stand", kStandFlags, nullptr, kResetBlend, nullptr, 0.0f);
    if (GetRagdollBodies() != nullptr) {
        if (m_simulationActive != 0 && m_simulationReset != 0) {
            // Posed afresh and joined, then the skeleton follows the bodies,
            // flung away from the player.
            SetRagdollSimulation(true, true, true, 0);
            RigidBodiesAddConstraints(this);
            SetRagdollSimulation(true, false, false, 0);
            FlingRagdollFromPlayer();
        } else {
            SetRagdollSimulation(m_simulationActive != 0, false, false, 0);
        }
    }
    m_simulationReset = 0;
    m_animationReset = 0;
}

// The four idles blended by two weights that wander between 0 and 1 at
// different rates, so every mix of the directions shows in turn.
void BridgeObject::UpdateAnimationTest() {
    g_testPhase += kTestPhaseRate * g_kivClock.dt;
    while (g_testPhase >= kTestPhaseWrap) g_testPhase -= kTestPhaseWrap;
    const float x = (std::sin(7.0f * g_testPhase) + 1.0f) * 0.5f;
    const float y = (std::cos(3.0f * g_testPhase) + 1.0f) * 0.5f;
    SetDirectionalAnimations(m_animationReset != 0 ? kStandFlags : kTestFlags, kTestIdles, nullptr, x, y,
                             kResetBlend);
}

// A moving bridge: a keyframed body that carries what stands on it.
void BridgeObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    SetMovable();
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x70001;
    desc->startKeyframed = 1;
}
