// Object: the base of every game object.
//
// So far only what the application object relies on: a reference count,
// the lock parent, the alive query and the audio information relay. The
// configuration, placement, damage and save behaviour come with the object
// model.
#pragma once
#include <cstdint>

class Object {
  public:
    Object() = default;
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Position and velocity (three floats each) and the audio flags of the
    // sounds this object plays.
    virtual void GetAudioInfo(float* position, float* velocity, uint32_t* flags);
    virtual bool IsAlive() const { return !m_dead; }
    virtual bool IsDead() const { return m_dead; }

    // Counted references; dropping the last one of an object that is no
    // longer alive releases it (ReleaseObject).
    Object* AddReference() {
        ++m_refCount;
        return this;
    }
    void DropReference();
    int32_t GetRefCount() const { return m_refCount; }

    Object* GetLockParent() const { return m_lockParent; }
    void SetLockParent(Object* parent) { m_lockParent = parent; }
    void SetDead(bool dead) { m_dead = dead; }

  private:
    int32_t m_refCount = 0;
    Object* m_lockParent = nullptr;
    bool m_dead = false;
};

// Hands a released object to the object manager, which destroys it.
void ReleaseObject(Object* object);
