// The animation transform record: a node's placement as position, rotation
// quaternion and scale, with the same flag bits as a matrix so that building
// the matrix can skip what is trivial.
#pragma once
#include <cstdint>

struct ANM_Transform {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
    float scale[3];
    uint32_t flags;  // 1 rotation, 2 scale, 8 reflection, 0x10 translation
};
static_assert(sizeof(ANM_Transform) == 44, "ANM_Transform is stored in animation data");

// Blends two transforms: position and scale (1 - t) * b + t * a, rotation along
// the shorter arc from b (t = 0) to a (t = 1), flags a | b. out may alias a or b.
void ANM_LerpTransform(const ANM_Transform& a, ANM_Transform& out, const ANM_Transform& b, float t);
