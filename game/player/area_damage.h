// Blast damage: every damageable object within a blast's outer radius is
// hurt by one damage record, the full amount inside the inner radius and a
// linear falloff beyond it.
#pragma once
#include <cstdint>

class Object;

// A blast: amount at the centre, full damage up to the inner radius, none
// beyond the outer radius, and the falloff in between (1 / (outer - inner)).
struct AreaDamage {
    float amount;
    float inner;
    float outer;
    float falloff;

    // The blast of the amount and radii, with its falloff: 1 / (outer -
    // inner) when outer > 0.01 and outer > inner, else 1. Owners compute it
    // once when they read their properties.
    static AreaDamage Make(float amount, float inner, float outer);
};

// Hurts every live object of the damageable-objects list whose inner sphere
// reaches within the outer radius of the centre, except excluded1 and
// excluded2 (either may be null). Each gets a record of its own: kindBits
// with DAMAGE_AREA, the centre as the point, its "center" body as the part,
// the push away from the centre tilted upward, the impact force, the
// originator and the cause. A blast of amount 0 or with an empty or inverted
// radius band hurts nobody.
void ApplyAreaDamage(const AreaDamage* area, Object* excluded1, const float* centre, Object* excluded2,
                     float impactForce, Object* originator, uint32_t kindBits, void* cause);
