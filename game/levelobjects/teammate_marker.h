// TeammateMarker ("teammate_marker"): a trigger volume that notes when the
// player has reached it; teammates read it.
//
//   Init             "radius" (100); the trigger volume's set-up; joins the
//                    teammate markers (list 31)
//   SetupRigidBody   no body of the world: nothing collides with it
//   OnTriggerVolume  the player entering marks it activated (kept in saved
//                    games); "teammate_marker <instance> activated at <x> <y>
//                    <z>" (the player's place) on the debug channel
//   Update           the volume's pending triggers; as the marker has no body
//                    for the physics world to report entries with, the player
//                    is noticed entering by its distance: within the radius
#pragma once
#include <cstdint>

#include "game/levelobjects/trigger_object.h"

class TeammateMarker : public TriggerObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(TeammateMarker); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void OnTriggerVolume(bool entered, Object* other) override;
    void Update() override;

    bool IsActivated() const { return m_activated != 0; }
    float GetRadius() const { return m_radius; }

    static const SaveTableEntry CLASS(TeammateMarker)[];

  private:
    uint8_t m_activated = 0;
    float m_radius = 100.0f;
};
