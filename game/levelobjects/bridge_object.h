// BridgeObject ("bridge_debri"): a prop that holds a grunt's bow, turned and
// scaled up from its placement, with switches for its ragdoll and its
// animations.
//
//   Init      placement x scale 3 x a 135-degree turn about z; the standing pose;
//             a "grunt_bow" locked from its "ref_hand_00" to this "ref_lhand"
//   PostInit  the animation reset is due; with a ragdoll, its reset too, and
//             its bodies are bound to the skeleton
//   Update    a due reset plays the standing pose again; with a ragdoll, the
//             simulation switch (m_simulationActive, kept in saved games) turns
//             the ragdoll on or off, and a due reset while it is on poses the
//             ragdoll afresh, joins it and flings it away from the player
//
// The directional test pose comes with directional animation layers; until
// then its flag is only kept.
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
