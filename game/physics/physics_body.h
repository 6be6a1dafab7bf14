// Handles of the physics kit that game objects hold: rigid bodies and the
// constraints that anchor them to the world.
//
// A body carries its owning game object under the kit's body property 0, so
// that the contact and trigger listeners can hand both objects to the object
// code; property 1 marks a body whose shape is wrapped in a swept-bounds
// shape. The world (PhysicsWorld) adds, steps and removes them; objects keep
// the handles and ask the world about them.
#pragma once
#include <cstdint>

class Object;
class PK_Body;
class PK_Constraint;

using PhysicsBody = PK_Body;
using PhysicsConstraint = PK_Constraint;

enum : uint32_t {
    BODY_PROPERTY_OBJECT = 0,   // the owning Object
    BODY_PROPERTY_SWEPT = 1,    // 1: the shape is wrapped in a SweptBoundsShape
    BODY_PROPERTY_GEN_AI = 45,  // 1: the body of a villager flung out of a peasant house
};

// The best upward-facing contact point of a body (see PhysicsWorld::GetBodyContact).
struct PhysicsContact {
    Object* m_object = nullptr;            // the touched game object; null for landscape and statics
    float m_normal[3] = {};                // normalised, pointing up
    const char* m_materialName = nullptr;  // collision material the listener stored with the point
};

// The object of a body (property 0); null without a body or without the property.
Object* GetBodyObject(const PhysicsBody* body);
void SetBodyObject(PhysicsBody* body, Object* object);
// Property 1 is set.
bool IsBodySwept(const PhysicsBody* body);
// Another of the kit's body properties by its key; false (value untouched)
// when the body has none of that key.
void SetBodySetting(PhysicsBody* body, uint32_t key, uintptr_t value);
bool GetBodySetting(const PhysicsBody* body, uint32_t key, uintptr_t* value);
