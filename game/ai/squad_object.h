// The character classes on GenericAIObject that the factory makes from
// behaviour names: each reads a few properties of its own, arms itself,
// joins or leaves object lists and overrides a handful of operations. The
// grunts (ai_anim_tables.h), the captain and the fake platoon
// (generic_ai_object.h) are declared beside their animation tables.
//
//   captain_object.cpp   captains, the sniper captain, the Q112
//   grunt_object.cpp     grunt hand-to-hand partners, the fake platoon, the grunt ladder
//   goliath_object.cpp   the Goliath and its fireball, the polewart
//   squad_object.cpp     squads and their troops
//   monk_object.cpp      the monk
//   ic_object.cpp        scripted IC characters and the shrub patrol
#pragma once
#include <cstdint>
#include <vector>

#include "game/ai/grunt_object.h"
#include "game/ai/generic_ai_object.h"
#include "game/player/area_damage.h"

class KIV_List;

// "captain_sniper": fires from a fixed spot, attaching to its target.
class SniperCaptain : public CaptainObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Giving a target attaches, clearing it detaches (state 260 both ways).
    void SetTarget(Object* target, int32_t alert) override;
};

// "q112": a chain-gun walker that shrugs off bullets.
class Q112Object : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Bullet damage (flag 0x400) is scaled by m_bulletScale; a badly hurt
    // walker starts an eye loop.
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    float GetBulletScale() const { return m_bulletScale; }
    int32_t GetEyeLoop() const { return m_eyeLoop; }

  private:
    float m_bulletScale = 0.5f;
    int32_t m_eyeLoop = 0;  // unsaved: the damaged-eye sound loop
};

// "grunt_ladder": the ladder a trooper carries; it only rides on its carrier.
class GruntLadderObject : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void Kill(DamageRecord* record) override;
    void Damage(DamageRecord*) override {}
};

class GoliathFireball;

// "goliath": a giant that throws fireballs; dormant until its trigger.
class GoliathObject : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Remove() override;
    void Damage(DamageRecord* record) override;
    bool IsTargetInRange(Object* target, float range) override;
    void AttackTarget(Object* object, int32_t alert, int32_t startFight) override;
    // The fireball-throwing cycle in Guard; elsewhere the shared update.
    void Update() override;
    // In Guard it sees everything.
    bool IsInViewCone(Object* other, float angleDegrees) override;
    // "create_fireball", "turn" and "fire" of its throwing animations; the
    // other names go to the shared handler.
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    int32_t GetLocalState() const { return m_localState; }
    // Moves the throwing cycle on to the step, reported on the debug channel.
    void SetLocalState(int32_t state);
    Object* GetFireball() const { return m_fireball; }
    void SetFireball(Object* fireball) { Hold(m_fireball, fireball); }

  private:
    // The fireball in its hand, made when it holds none; null when the level has none.
    GoliathFireball* EnsureFireball();

    int32_t m_localState = 0;
    float m_forward[3] = {};
    Object* m_fireball = nullptr;
};

// "goliath_fireball": the Goliath's thrown fireball.
class GoliathFireball : public GenericAIObject {
  public:
    ~GoliathFireball() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void GetAntiGravity(float* out) override;
    void Remove() override;
    void Damage(DamageRecord*) override {}
    // Only its blast, once it has struck (state 2).
    void Update() override;
    void SetOwner(Object* owner) { Hold(m_owner, owner); }
    Object* GetOwner() const { return m_owner; }
    float GetSpeed() const { return m_speed; }
    int32_t GetFireballState() const { return m_fireballState; }
    const AreaDamage& GetAreaDamage() const { return m_areaDamage; }

  private:
    int32_t m_fireballState = 1;
    AreaDamage m_areaDamage{};
    float m_impactForce = 2010.0f;
    float m_gravity = 1.0f;
    float m_speed = 80.0f;
    Object* m_owner = nullptr;
};

// "polewart": a creature that crashes into what it meets.
class Polewart : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Damage(DamageRecord* record) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void GetMoveSpeeds(float* speed, float* speed2, float* acceleration) override;
    bool IsTargetInRange(Object*, float) override { return false; }
    // Its grazing idles while it waits for its trigger, else the shared update.
    void Update() override;
    // Everything it crashed into is flung and killed.
    void KillHitList() override;

  private:
    float m_timer = 0.0f;
};

// "squad": an invisible controller that seats troops at its reference points.
class SquadObject : public GenericAIObject {
  public:
    ~SquadObject() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Remove() override;
    void Damage(DamageRecord*) override {}
    void StartFight(bool) override { Remove(); }
    // The resume check (a fallen goliath makes every troop charge), then the shared update.
    void Update() override;
    // The squad alert: every squad of the tag from this one's sequence on
    // turns on the target; some troops charge.
    void SetTarget(Object* target, int32_t alert) override;

    uint32_t GetSquadTag() const { return m_squadTag; }
    uint32_t GetSquadSequence() const { return m_squadSequence; }
    void SetChargeTimer(float seconds) { m_stateTimer2 = seconds; }
    KIV_List* GetTroopList() const { return m_troopList; }
    Object* GetGoliath() const { return m_goliath; }

  private:
    // Makes a troop of the template at the reference point and seats it.
    GenericAIObject* SpawnTroop(const char* templateName, const char* refPoint, bool sit, bool goliath);
    void ReleaseTroops();
    // The troops of the list now (the list may change while they are walked).
    std::vector<Object*> TroopsNow() const;

    uint32_t m_squadTag = 0;
    uint32_t m_squadSequence = 0;
    float m_resumeDelayMin = 10.0f, m_resumeDelayMax = 20.0f;
    float m_chargeDelayMin = 5.0f, m_chargeDelayMax = 10.0f;
    int32_t m_chargeCountMin = 1, m_chargeCountMax = 1;
    KIV_List* m_troopList = nullptr;
    Object* m_goliath = nullptr;
};

// "monk": a caster of lightning and twiglet clusters that vanishes in smoke.
class MonkObject : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth, bool loop, uint32_t flag,
                             float u, float v) override;
    void ForgetHideSpot() override;
    void LeaveHideSpot(bool flag) override;
    void Damage(DamageRecord* record) override;
    // Counts down to an attack: a twiglet cluster (state 242) or a lightning strike (241).
    void ChooseAttack();
    // Without lightning left, vanishes to a walkable spot near the player.
    bool FindHidingSpot(int32_t needTarget, int32_t always, int32_t stay) override;
    void ResetHide();
    void InterruptIC();
    // Levitating: lands in LevitateEnd once it touches something.
    void Update() override;
    int32_t GetLightning() const { return m_lightning; }
    void SetLightning(int32_t count) { m_lightning = count; }

  private:
    int32_t m_lightning = 1;
    float m_strikeAt[3] = {};
};

// "object_ic": a scripted character that only plays IC animations.
class ICObject : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // The animation starts on the model at once.
    void PlayICAnim(const char* name, int32_t nextState) override;
    void Damage(DamageRecord*) override {}
    // The scene is over: the character goes.
    void StopICAnim(bool zeroVelocity) override;
};

// "shrubpatrol": fights on the player's side, hidden until its trigger.
class ShrubPatrol : public GenericAIObject {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void SetCollisionLayer(uint32_t value, PhysicsBody* body) override;
    // Its speed trap looks ahead one physics substep; then the shared update.
    void Update() override;
    bool IsSpeedTrap(float* factor) override {
        if (factor != nullptr) *factor = 0.0f;
        return true;
    }
};
