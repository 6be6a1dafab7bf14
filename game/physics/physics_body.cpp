#include "game/physics/physics_body.h"

#include "platform/physkit/pk_body.h"

Object* GetBodyObject(const PhysicsBody* body) {
    uintptr_t value = 0;
    if (body == nullptr || !body->GetProperty(BODY_PROPERTY_OBJECT, &value)) return nullptr;
    return reinterpret_cast<Object*>(value);
}

void SetBodyObject(PhysicsBody* body, Object* object) {
    if (body != nullptr) body->SetProperty(BODY_PROPERTY_OBJECT, reinterpret_cast<uintptr_t>(object));
}

bool IsBodySwept(const PhysicsBody* body) {
    uintptr_t value = 0;
    return body != nullptr && body->GetProperty(BODY_PROPERTY_SWEPT, &value) && value != 0;
}
