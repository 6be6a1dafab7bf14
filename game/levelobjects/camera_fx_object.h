// CameraFXObject ("camera_fx"): an effect that travels with the camera,
// carried along with the camera's matrix or, with "position_only", only its
// position. It starts its effect at once or on its start trigger, dies on its
// kill trigger, and lets every trigger go on to the other objects. Its parts
// sort behind everything else of the translucent pass, so they are drawn last.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class CameraFXObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(CameraFXObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    float GetSortDepth(const KIV_Matrix* view, const KIV_Matrix* objectTransform, const void* part) override;

    // Starts the effect, locked to this object.
    void StartEffect();
    const char* GetFxName() const { return m_fxName; }

    static const SaveTableEntry CLASS(CameraFXObject)[];

  private:
    char m_fxName[32] = {};
    uint32_t m_triggerStart = 0;
    uint32_t m_triggerKill = 0;
};
