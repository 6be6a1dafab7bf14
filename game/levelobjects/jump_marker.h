// JumpMarker ("jump_marker"): a one-place hiding spot for AI jumps, at the
// marker itself. One occupant at a time holds it, with a reference.
#pragma once
#include <cstdint>

#include "game/levelobjects/hiding_object.h"

// Answers the hiding-spot questions for exactly one place, so the spot index is ignored
// throughout. Count and freedom are both worked out from m_owner, which leaves no separate counter
// to fall out of step. Tag and range are plain tuning values set by Init and read through the
// getters.
class JumpMarker : public HidingObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(JumpMarker); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // An occupant is given back first.
    void Remove() override;

    int32_t GetHidingKind() override { return HIDING_JUMP_MARKER; }
    int32_t GetHiderCount() override { return m_owner != nullptr ? 1 : 0; }
    int32_t GetMaxHiders() override { return 1; }
    int32_t GetSpotCount() override { return 1; }
    bool IsSpotFree(int32_t) override { return m_owner == nullptr; }
    void GetSpotTransform(float* position, float* facing, int32_t index, int32_t unused1, int32_t unused2,
                          Object* approaching, KIV_Matrix* matrix) override;
    int32_t GetSpotKind(int32_t) override { return SPOT_GROUND; }
    void OccupySpot(Object* occupant, int32_t index) override;
    void ReleaseSpot(Object* occupant, int32_t index) override;
    // Without an occupant there is nothing to store in m_owner, so a block request leaves the spot
    // as it was.
    void BlockSpot(int32_t) override {}

    Object* GetOwner() const { return m_owner; }
    uint32_t GetMarkerTag() const { return m_markerTag; }
    float GetMarkerRange() const { return m_markerRange; }

    static const SaveTableEntry CLASS(JumpMarker)[];

  private:
    uint32_t m_markerTag = 0;
    // Holds one reference from OccupySpot until ReleaseSpot; null means the spot is free.
    Object* m_owner = nullptr;
    float m_markerRange = 50.0f;
};
