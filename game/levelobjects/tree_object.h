// TreeObject ("tree"): a hiding place for one AI character. It offers a spot
// on the far side of the tree from whoever approaches, is an obstacle on the
// navigation grid, and can release up to three scripted grunts that slide
// down from it.
#pragma once
#include <cstdint>

#include "game/levelobjects/hiding_object.h"

class TreeObject : public HidingObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(TreeObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // The Object description, fixed in collision layer 5.
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // The Object answer, centred on the root location.
    void GetInnerSphere(float* centre, float* radius, bool world) override;
    // The occupant is given back.
    void Remove() override;

    int32_t GetHidingKind() override { return HIDING_TREE; }
    int32_t GetHiderCount() override { return m_hiders; }
    int32_t GetMaxHiders() override { return m_maxHiders; }
    int32_t GetSpotCount() override { return 1; }
    bool IsSpotFree(int32_t) override { return m_occupant == nullptr; }
    // With an approaching object: 20 units beyond the tree on the far side
    // from it; without one: behind the tree, radius away.
    void GetSpotTransform(float* position, float* facing, int32_t index, int32_t unused1, int32_t unused2,
                          Object* approaching, KIV_Matrix* matrix) override;
    // The far side, always radius away, with a look-at matrix.
    void GetSpotApproachTransform(float* position, float* facing, int32_t index, int32_t unused1,
                                  int32_t unused2, Object* approaching, KIV_Matrix* matrix) override;
    int32_t GetSpotKind(int32_t) override { return SPOT_GROUND; }
    void OccupySpot(Object* occupant, int32_t index) override;
    // Only the current occupant gives the spot back.
    void ReleaseSpot(Object* occupant, int32_t index) override;
    // The tree is offered no more (it leaves the hiding places).
    void BlockSpot(int32_t index) override;

    Object* GetOccupant() const { return m_occupant; }
    float GetRadius() const { return m_radius; }

    static const SaveTableEntry CLASS(TreeObject)[];

  private:
    // The facing and place of the spot, distance units from the tree.
    void SpotPlace(Object* approaching, float distance, float* position, float* facing);

    float m_radius = 5.0f;
    int32_t m_maxHiders = 1;
    int32_t m_hiders = 0;
    Object* m_occupant = nullptr;
};
