// BridgeObject ("bridge_debri"): a prop that holds a grunt's bow, turned and
// scaled up from its placement, with switches for its ragdoll and its
// animations.
//
//   Init      placement x scale 3 x a 135-degree turn about z; the standing pose;
//             a "grunt_bow" locked from its "ref_hand_00" to this "ref_lhand"
//   PostInit  the animation reset is due; with a ragdoll, its reset too, and
//             its bodies are bound to the skeleton
//   Update    with the animation test on: the four directional idles blended
//             by weights that wander with a phase shared by every bridge;
//             else a due reset plays the standing pose again; with a ragdoll,
//             the simulation switch (m_simulationActive, kept in saved games)
//             turns the ragdoll on or off, and a due reset while it is on
//             poses the ragdoll afresh, joins it and flings it away from the player
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class BridgeObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(BridgeObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void PostInit() override;
    void Update() override;

    // Switches the directional test pose on or off (a debugging switch); the
    // next update starts the new pose afresh.
    void SetAnimationTest(bool on) {
        m_animationTest = on ? 1 : 0;
        m_animationReset = 1;
    }
    // The phase the test poses of all bridges share, in [0, 2 pi).
    static float GetAnimationTestPhase();

    static const SaveTableEntry CLASS(BridgeObject)[];

  private:
    void UpdateAnimationTest();

    uint8_t m_simulationActive = 0;
    uint8_t m_simulationReset = 0;
    uint8_t m_animationTest = 0;
    uint8_t m_animationReset = 0;
};
