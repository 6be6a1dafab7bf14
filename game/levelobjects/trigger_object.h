// TriggerObject ("broadcast"): a sphere volume that sends triggers when
// something enters or leaves it. Also the base of the teammate marker and,
// with the AI and pickups, of peasants and pickups.
//
//   Init             flags and tags; joins the trigger volumes (list 23)
//   SetupRigidBody   a trigger-volume sphere of "sphere_radius", in layer 24
//                    when AI characters may set it off, else 8
//   OnTriggerVolume  the physics world's enter / leave report: entering marks the
//                    enter trigger pending, leaving sends the exit trigger
//   Update           sends a pending enter trigger once the volume is enabled
//   OnTrigger        the enable and disable tags; every trigger is passed on
//   Kill             only a one-shot volume can be killed
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// TriggerObject::m_triggerFlags.
enum : uint32_t {
    TRIGGER_ONE_SHOT = 0x1,
    TRIGGER_AI_CAN_TRIGGER = 0x2,
    TRIGGER_ENTER_PENDING = 0x4,  // something is inside and the enter trigger waits
    TRIGGER_ENABLED = 0x8,
    TRIGGER_DOOR_MAT = 0x10,
};

class TriggerObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(TriggerObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void OnTriggerVolume(bool entered, Object* other) override;
    void Update() override;
    void Kill(DamageRecord* record) override;

    uint32_t GetTriggerFlags() const { return m_triggerFlags; }
    int32_t GetSphereRadius() const { return m_sphereRadius; }

    static const SaveTableEntry CLASS(TriggerObject)[];

  protected:
    // Whether the object's collision sphere reaches into the volume, a sphere
    // of "sphere_radius" centred that far above this object's origin (no
    // volume: never). Used by kinds that notice the player by distance.
    bool ReachesVolume(Object* other);

    uint32_t m_triggerEnter = 0;
    uint32_t m_triggerExit = 0;
    uint32_t m_triggerEnable = 0;
    uint32_t m_triggerDisable = 0;
    int32_t m_sphereRadius = 0;
    uint32_t m_triggerFlags = 0;
};
