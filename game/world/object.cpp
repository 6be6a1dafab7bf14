/*
 * Gives the base object's silent audio answer and the reference drop that lets go of a dead object
 * at count zero.
 */
#include "game/world/object.h"

#include "game/world/object_system.h"

void Object::GetAudioInfo(float* position, float* velocity, uint32_t* flags) {
    for (int i = 0; i < 3; ++i) {
        if (position != nullptr) position[i] = 0.0f;
        if (velocity != nullptr) velocity[i] = 0.0f;
    }
    if (flags != nullptr) *flags = 0;
}

void Object::DropReference() {
    if (m_refCount > 0) --m_refCount;
    // ReleaseObject may delete this object at once, so no member may be used after it.
    if (m_refCount == 0 && !IsAlive()) ReleaseObject(this);
}
