// PaddedSphereShape: a kit sphere whose bounding box is larger than the
// sphere and can be shifted, so that the broad phase pairs (and ray casts
// find) a character's sphere over the space its whole body occupies. Its
// collisions and ray tests are the kit sphere's.
#pragma once
#include "platform/physkit/pk_shape.h"

class PaddedSphereShape : public PK_SphereShape {
  public:
    // Padding = radius, offset 0.
    explicit PaddedSphereShape(float radius);
    // Half the size of the bounding cube before the tolerance.
    void SetPadding(float padding) { m_padding = padding; }
    float GetPadding() const { return m_padding; }
    void SetOffset(const float* offset);
    const float* GetOffset() const { return m_offset; }
    // With h = tolerance + padding and p the transform's translation:
    // p - (h, h, h) + offset .. p + (h, h, h) + offset.
    void GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const override;

  private:
    float m_offset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_padding;
};
