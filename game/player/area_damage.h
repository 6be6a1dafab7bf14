// Blast damage: every damageable object within a blast's outer radius is
// hurt by one damage record, the full amount inside the inner radius and a
// linear falloff beyond it.
//
// So far the blast hurts nobody: the weapons and their damage come with the
// combat code.
#pragma once
#include <cstdint>

class Object;

// A blast: amount, inner and outer radius, and the falloff beyond the inner
// radius (1 / (outer - inner)).
struct AreaDamage {
    float amount;
    float inner;
    float outer;
    float falloff;
};

// excluded1 and excluded2 are never hurt; kindBits go into every record and
// cause is copied into it.
void ApplyAreaDamage(const AreaDamage* area, Object* excluded1, const float* centre, Object* excluded2,
                     float impactForce, Object* originator, uint32_t kindBits, void* cause);
