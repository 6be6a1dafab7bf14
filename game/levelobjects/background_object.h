// BackgroundObject ("background"): scenery drawn before the scene (sky,
// distant landscape): it leaves the normal scene for the renderer's
// background list, is always in view and draws itself at once.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class BackgroundObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(BackgroundObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool IsInFrustum() override { return true; }
    void Render() override;

    int32_t GetSortOrder() const { return m_sortOrder; }
    // Sets or clears the fog bit of every mesh part of the template's models.
    static void SetTemplateFog(const ObjectTemplate* objectTemplate, bool on);

    static const SaveTableEntry CLASS(BackgroundObject)[];

  private:
    int32_t m_sortOrder = 10;
};
