// GoliathFireball: the fireball a Goliath throws.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"
#include "game/player/area_damage.h"

// "goliath_fireball": the Goliath's thrown fireball.
class GoliathFireball : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_GOLIATH_FIREBALL; }
    static const SaveTableEntry CLASS(GoliathFireball)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GoliathFireball); }
    ~GoliathFireball() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Records a strike and leaves the blast to Update, so no damage is dealt or object removed
    // inside the contact callback.
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    // Gives the gravity scale, not an acceleration: the thrower multiplies it by kGravity, so 0.5
    // means half the usual pull.
    void GetAntiGravity(float* out) override;
    void Remove() override;
    // Hits on the fireball are dropped, so shooting it neither hurts it nor sets it off.
    void Damage(DamageRecord*) override {}
    // Only its blast, once it has struck (state 2).
    void Update() override;
    void SetOwner(Object* owner) { Hold(m_owner, owner); }
    Object* GetOwner() const { return m_owner; }
    float GetSpeed() const { return m_speed; }
    int32_t GetFireballState() const { return m_fireballState; }
    const AreaDamage& GetAreaDamage() const { return m_areaDamage; }

  private:
    // 1 from Init until it strikes, then 2; saved with the object.
    int32_t m_fireballState = 1;
    AreaDamage m_areaDamage{};
    float m_impactForce = 2010.0f;
    float m_gravity = 1.0f;
    float m_speed = 80.0f;
    // Held through Hold: change it by SetOwner, not by plain assignment.
    Object* m_owner = nullptr;
};
