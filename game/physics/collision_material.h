// Collision materials: the friction, restitution, density and ray flag of
// every collision surface, and the view of one side of a contact.
//
//   GetCollisionMaterial  reads "%s_friction", "%s_restitution", "%s_density" and
//                         "%s_rayCastDisable" of the level's "global_settings" template
//   ResolveMaterial       fills a skin part's material record on first use
//   FindPartMaterial      the material of a triangle, sub-part or part of an object's
//                         collision model (the landscape's without an object)
//   ResolveContactSide    one side of a new contact point: object, part, material,
//                         friction and restitution
//
// Skins are read through SkinCollisionModel views (skin_collision.h); a
// material record, once resolved, is shared by every later user.
#pragma once
#include <cstdint>

#include "game/physics/physics_body.h"

class PK_Collidable;
class PK_Shape;
struct SkinMaterialEntry;

struct CollisionMaterial {
    uint32_t flags;     // bit 0: resolved
    float density;      // -1 until resolved
    float restitution;  // -1 until resolved
    float friction;     // -1 until resolved
    const char* name;   // from the skin's names, or null
    uint8_t rayCastDisable;
};

constexpr uint32_t COLLISION_MATERIAL_RESOLVED = 0x1;

// What GetCollisionMaterial reads.
struct CollisionMaterialRecord {
    float density;
    float restitution;
    float friction;
    bool rayCastDisable;
};

// One side of a contact point.
struct ContactSide {
    int32_t part;
    int32_t subPart;
    int32_t triangle;    // for a triangle of a game mesh, else -1
    int32_t kitSubPart;  // for a triangle of a game mesh, else -1
    PhysicsBody* body;
    Object* object;
    const PK_Shape* shape;  // null for a mesh triangle
    int type;
    int dispatchType;
    CollisionMaterial* material;
    float friction;
    float restitution;
};

// Values not found stay as they were; without the template or its property
// table nothing changes.
void GetCollisionMaterial(const char* key, CollisionMaterialRecord* record, bool useDefaults);
// Null when the entry has no material record.
CollisionMaterial* ResolveMaterial(SkinMaterialEntry* entry, Object* object);
CollisionMaterial* FindPartMaterial(int32_t triangle, int32_t subPart, Object* object, int32_t part,
                                    int32_t kitSubPart);
void ResolveContactSide(const PK_Collidable& collidable, ContactSide* out);

// The high and low 16 bits of a user code, sign-extended.
inline int32_t UserCodePart(int32_t code) {
    return int32_t(int16_t(uint16_t(uint32_t(code) >> 16)));
}
inline int32_t UserCodeSubPart(int32_t code) {
    return int32_t(int16_t(uint16_t(uint32_t(code) & 0xFFFFu)));
}
