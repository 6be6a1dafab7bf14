/*
 * Puts a cube around the sphere's position, sized by padding and tolerance alone; the transform's
 * rotation does not turn the offset.
 */
#include "game/physics/padded_sphere_shape.h"

PaddedSphereShape::PaddedSphereShape(float radius) : PK_SphereShape(radius), m_padding(radius) {}

void PaddedSphereShape::SetOffset(const float* offset) {
    // A null offset sets every component to 0.
    for (int i = 0; i < 4; ++i) m_offset[i] = offset != nullptr ? offset[i] : 0.0f;
}

void PaddedSphereShape::GetAabb(const PK_Transform& t, float tolerance, float* min, float* max) const {
    const float h = tolerance + m_padding;
    const float p[3] = {t.m[3], t.m[7], t.m[11]};
    for (int i = 0; i < 3; ++i) {
        min[i] = p[i] - h + m_offset[i];
        max[i] = p[i] + h + m_offset[i];
    }
}
