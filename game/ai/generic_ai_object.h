// GenericAIObject: the base of every AI-driven character.
//
// So far it holds what the object manager and the object code ask of a
// character: the memory of its last contact (kept up to date by
// ObjectSystem::Update for the characters of list 5), the object it must not
// collide with, and the entry points of a scripted interaction and of its
// priority tags. Behaviour, paths and interactions come with the AI; the
// factory makes no characters yet.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// The last contact of a character, kept while it lasts and for a short time after.
struct AIContactMemory {
    float timer = 0.0f;
    const char* value = nullptr;  // collision material of the contact point
    Object* object = nullptr;     // referenced while remembered
    float normal[3] = {};
};

class GenericAIObject : public Object {
  public:
    ~GenericAIObject() override;
    bool IsCharacter() override { return true; }
    bool ShouldCollide(Object* other) override;
    // Lets go of the remembered contact and the no-collide object.
    void Remove() override;

    AIContactMemory& GetContactMemory() { return m_contact; }
    // Remembers the touched object (with a reference), the normal and the
    // contact value, for the memory time; the old object's reference goes.
    void RememberContact(Object* touched, const float* normal, const char* value, float seconds);
    // Drops the remembered object and clears the value.
    void ForgetContact();

    // Ignores collisions with the object (holding a reference), or collides with it again.
    void SetNoCollide(Object* object, bool ignore);
    Object* GetNoCollide() const { return m_noCollide; }
    // Starts a scripted interaction with the object; interactions come with the AI.
    void StartICSequence(Object* object, int32_t value1, int32_t value2, void* record, const char* name,
                         uint32_t tags, int32_t mode);
    // Sets the priority tags; answers the character.
    GenericAIObject* SetPriorityTags(uint32_t maximum, uint32_t minimum);
    uint32_t GetPriorityTagMin() const { return m_priorityTagMin; }
    uint32_t GetPriorityTagMax() const { return m_priorityTagMax; }

  private:
    AIContactMemory m_contact;
    Object* m_noCollide = nullptr;
    uint32_t m_priorityTagMin = 0;
    uint32_t m_priorityTagMax = 0;
};
