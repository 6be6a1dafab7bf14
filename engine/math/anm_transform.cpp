/*
 * Blends two animation transforms part by part, with the rotation left to KIV_QuatSlerp.
 */
#include "engine/math/anm_transform.h"

#include "engine/math/kiv_quat.h"

void ANM_LerpTransform(const ANM_Transform& a, ANM_Transform& out, const ANM_Transform& b, float t) {
    const float u = 1.0f - t;
    // Kept apart from out, which may be the very record the slerp reads.
    float rotation[4];
    KIV_QuatSlerp(a.rotation, b.rotation, rotation, t);
    for (int i = 0; i < 3; ++i) {
        out.position[i] = u * b.position[i] + t * a.position[i];
        out.scale[i] = u * b.scale[i] + t * a.scale[i];
    }
    for (int i = 0; i < 4; ++i) out.rotation[i] = rotation[i];
    out.flags = a.flags | b.flags;
}
