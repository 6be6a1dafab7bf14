// TeammateMarker ("teammate_marker"): a trigger volume that notes when the
// player has reached it; teammates read it.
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

    bool IsActivated() const { return m_activated != 0; }
    float GetRadius() const { return m_radius; }

    static const SaveTableEntry CLASS(TeammateMarker)[];

  private:
    uint8_t m_activated = 0;
    float m_radius = 100.0f;
};
