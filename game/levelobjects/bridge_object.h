// BridgeObject ("bridge_debri"): a prop that holds a grunt's bow, turned and
// scaled up from its placement, with switches for its ragdoll and its
// animations.
//
//   Init      placement x scale 3 x a 135-degree turn about z; the standing pose;
//             a "grunt_bow" locked from its "ref_hand_00" to this "ref_lhand"
//   PostInit  the animation reset is due
//   Update    a due reset plays the standing pose again
//
// The ragdoll switches and the directional test pose come with ragdolls and
// directional animation layers; until then their flags are only kept.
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

    static const SaveTableEntry CLASS(BridgeObject)[];

  private:
    uint8_t m_simulationActive = 0;
    uint8_t m_simulationReset = 0;
    uint8_t m_animationTest = 0;
    uint8_t m_animationReset = 0;
};
