// Handles of the physics kit that game objects hold: rigid bodies and the
// constraints that anchor them to the world.
//
// A body carries its owning game object (the kit's body property 0), so the
// contact and trigger listeners can hand both objects to the object code. The
// world (PhysicsWorld) makes, steps and destroys them; objects only keep the
// handles and ask the world about them.
#pragma once
#include <cstdint>

class Object;

struct PhysicsBody {
    Object* m_owner = nullptr;  // body property 0
    bool m_inWorld = false;     // set and cleared by PhysicsWorld as the body enters and leaves
};

// A point-to-point constraint between the world's fixed body and one body.
struct PhysicsConstraint {
    PhysicsBody* m_body = nullptr;
    float m_pivot[3] = {};  // world-space pivot the body is held at
};

// The best upward-facing contact point of a body (see PhysicsWorld::GetBodyContact).
struct PhysicsContact {
    Object* m_object = nullptr;            // the touched game object; null for landscape and statics
    float m_normal[3] = {};                // normalised, pointing up
    const char* m_materialName = nullptr;  // collision material the listener stored with the point
};
