/*
 * Keeps game data in the kit's numbered body properties, the owning object as a pointer stored in
 * an integer. A null body is accepted throughout.
 */
#include "game/physics/physics_body.h"

#include "game/objects/object.h"
#include "platform/physkit/pk_body.h"

Object* GetBodyObject(const PhysicsBody* body) {
    uintptr_t value = 0;
    if (body == nullptr || !body->GetProperty(BODY_PROPERTY_OBJECT, &value)) return nullptr;
    return reinterpret_cast<Object*>(value);
}

void SetBodyObject(PhysicsBody* body, Object* object) {
    if (body == nullptr) return;
    body->SetProperty(BODY_PROPERTY_OBJECT, reinterpret_cast<uintptr_t>(object));
    // Asked now, and again by PhysicsWorld::AddBody, so a change of the object's answer in between
    // is picked up.
    body->SetContactProcessReports(object != nullptr && object->WantsCollisionReports());
}

bool IsBodySwept(const PhysicsBody* body) {
    uintptr_t value = 0;
    return body != nullptr && body->GetProperty(BODY_PROPERTY_SWEPT, &value) && value != 0;
}

void SetBodySetting(PhysicsBody* body, uint32_t key, uintptr_t value) {
    if (body != nullptr) body->SetProperty(key, value);
}

bool GetBodySetting(const PhysicsBody* body, uint32_t key, uintptr_t* value) {
    return body != nullptr && body->GetProperty(key, value);
}
