// LightObject ("light"): a hardware light set from its properties: colour
// and intensity, which of diffuse, specular and ambient it lights, and a
// linear attenuation that makes it a point light (without one it is
// directional, shining down the object's negated up axis).
#pragma once
#include <cstdint>

#include "game/objects/object.h"
#include "platform/d3d9/d3d9_types.h"

class LightObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(LightObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // Switches its hardware light off.
    void Remove() override;

    const D3D9_Light& GetLight() const { return m_light; }
    int32_t GetLightIndex() const { return m_index; }

    static const SaveTableEntry CLASS(LightObject)[];

  private:
    D3D9_Light m_light{};
    int32_t m_index = -1;  // hardware light slot, -1 for none
};
