// AI interest: the points of the world that draw the attention of AI
// characters, raised by the player's noise (a launched or exploding
// projectile). Each is a short-lived level object on the interest list
// (list 29) that AI characters look at when they search for a target.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// "ai_interest": one point of interest. It follows its interest object while
// that lives; a positive timer counts down to its removal; a zero timer
// lasts as long as its interest object (or for good without one). It goes
// when its owner dies.
class AIInterestObject : public Object {
  public:
    static const SaveTableEntry CLASS(AIInterestObject)[];
    ~AIInterestObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(AIInterestObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Remove() override;

    // Fills the point: range, time, owner, and the interest object's location
    // (else the point, else the owner's location).
    void Set(Object* owner, Object* interest, float range, float time, const float* point);
    // The owner, the range and the location.
    Object* Get(float* range, float* location) const;
    Object* GetInterest() const { return m_interest; }
    float GetTimer() const { return m_timer; }

  private:
    void DropHeld();

    float m_timer = 0.0f;
    float m_range = 0.0f;
    float m_loc[3] = {};
    Object* m_interest = nullptr;
    Object* m_owner = nullptr;
};

// Raises interest for the owner's enemies within the range for the time (0:
// while the interest object lives), at the interest object (refreshing its
// point) or at the point. Only the living player raises interest, and never
// in a turret mission. Answers the interest point, or null.
Object* RaiseAIInterest(Object* owner, float range, float time, Object* interest, const float* point);
