/*
 * Deals the damage of a blast to the living objects of one target list that lie within its outer
 * radius. Distance is measured to the surface of an object's inner sphere, and the amount falls
 * linearly from the inner to the outer radius. Nothing here tests what stands between the blast
 * and the object.
 */
#include "game/player/area_damage.h"

#include "engine/containers/kiv_list.h"
#include "engine/math/kiv_vector.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"

namespace {
// How far the push of a blast is tilted upward before it is made unit length.
constexpr float kPushTilt = 0.7f;
}  // namespace

AreaDamage AreaDamage::Make(float amount, float inner, float outer) {
    // With inner 2 and outer 6 the falloff is 0.25. When both radii are equal the 1 is never
    // applied: what lies beyond inner is beyond outer as well.
    const float falloff = outer > 0.01f && outer > inner ? 1.0f / (outer - inner) : 1.0f;
    return AreaDamage{amount, inner, outer, falloff};
}

void ApplyAreaDamage(const AreaDamage* area, Object* excluded1, const float* centre, Object* excluded2,
                     float impactForce, Object* originator, uint32_t kindBits, void* cause) {
    if (area == nullptr || centre == nullptr) return;
    if (area->outer < 0.01f || area->outer < area->inner || area->amount == 0.0f) return;
    ObjectSystem* system = Object::System();
    KIV_List* list = system != nullptr ? system->GetList(OBJLIST_TARGETS_10) : nullptr;
    if (list == nullptr) return;
    // The walk defers the removal of the node it stands on: a Damage call may
    // remove objects, the current one included.
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr; value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object == excluded1 || object == excluded2 || !object->IsAlive()) continue;
        float c[3], r = 0.0f;
        object->GetInnerSphere(c, &r, true);
        float d[3] = {c[0] - centre[0], c[1] - centre[1], c[2] - centre[2]};
        const float length = KIV_Vec3Normalize(d, d);  // a zero vector stays zero
        // Negative when the centre lies inside the object's sphere.
        const float distance = length - r;
        if (distance > area->outer) continue;

        DamageRecord record{};
        record.flags = kindBits | DAMAGE_AREA;
        record.point[0] = centre[0];
        record.point[1] = centre[1];
        record.point[2] = centre[2];
        record.part = object->GetBoneIndex("center");
        record.push[0] = d[0];
        record.push[1] = d[1];
        // The height difference is replaced by the tilt: a level target to the side is pushed
        // about 35 degrees upward, one straight above or below goes straight up.
        record.push[2] = kPushTilt;
        KIV_Vec3Normalize(record.push, record.push);
        record.impactForce = impactForce;
        record.originator = originator;
        record.cause = cause;
        // With amount 100, inner 2 and outer 6, distance 5 gives 100 * (1 - 3 * 0.25) = 25.
        record.amount = distance <= area->inner
                            ? area->amount
                            : area->amount * (1.0f - (distance - area->inner) * area->falloff);
        object->Damage(&record);
    }
}
