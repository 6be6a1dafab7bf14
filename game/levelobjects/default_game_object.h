// DefaultGameObject: the general-purpose level prop (rolling boulders, the
// window props of buildings and the like), configured entirely by level
// properties. It can be pinned in place or simulated, take damage of selected
// kinds, damage what it touches or crushes, show a hit effect on impacts,
// roll with a sound, block the AI's path grid, heal the player or unlock a
// level when destroyed, and send a trigger on death.
//
// The factory makes it for "captain_rocket" and for every behaviour it does
// not know; TurretUpgradeObject ("turret_upgrade") differs only in Damage,
// and RocketTowerBuilding ("v_rockettower") makes a turret at its
// "ref_turret" point that dies with it.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class KIV_List;

// DefaultGameObject::m_defFlags.
enum : uint32_t {
    DEF_TAKES_DAMAGE = 0x1,
    DEF_TAKES_BULLET_DAMAGE = 0x2,
    DEF_COLLIDE_BARRIER = 0x4,
    DEF_NO_COLLIDE = 0x8,
    DEF_HIT_DEATH = 0x10,    // any contact kills it
    DEF_HIT_FX = 0x20,       // a valid "on_hit_fx" with hits left
    DEF_HIT_DAMAGE = 0x40,   // damages objects it touches
    DEF_KILL_WANTED = 0x80,  // performed by the next update
    DEF_HIT_FX_PENDING = 0x100,
    DEF_CRUSH = 0x200,  // damages objects it hits fast enough
    DEF_CELL_MARKED = 0x400,
    DEF_MARK_WANTED = 0x800,
    DEF_TAKES_CRUSHING_DAMAGE = 0x1000,
    DEF_BLOCKS_PATH = 0x2000,
    DEF_LIGHT_BLOCK = 0x4000,  // "object_block" off: the lighter blocking bit
    DEF_BOULDER_SOUND = 0x8000,
    DEF_KILLED = 0x10000,  // its death has been processed
    DEF_LOOP_SOUND = 0x20000,
    DEF_IMPACT_PENDING = 0x40000,
};

class DefaultGameObject : public Object {
  public:
    ~DefaultGameObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(DefaultGameObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void GetAntiGravity(float* out) override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    // Once only: score, death trigger, blast; the next Update performs the base kill.
    void Kill(DamageRecord* record) override;
    void Remove() override;
    bool CanHurtOwnSide() override { return true; }
    bool IsPlayerSide() override { return true; }
    // mark: non-zero marks, zero unmarks; the bits follow the object's own flags.
    void MarkPathObstacle(int32_t mark, int32_t bits) override;
    bool IsDefaultGameObject() override { return true; }

    // Makes the object this prop belongs to (with a reference): the prop dies with it.
    void SetOwner(Object* owner);
    Object* GetOwner() const { return m_owner; }
    uint32_t GetDefFlags() const { return m_defFlags; }
    float GetGravityScale() const { return m_gravityScale; }
    int32_t GetMaxHits() const { return m_maxHits; }
    const char* GetHitFx() const { return m_hitFX; }
    float GetHitDelay() const { return m_hitDelay; }
    uint32_t GetContactCount() const;
    const float* GetAreaDamage() const { return m_areaDamage; }
    int32_t GetMarkedCell(int32_t* row) const {
        if (row != nullptr) *row = m_iy;
        return m_ix;
    }

    static const SaveTableEntry CLASS(DefaultGameObject)[];

  protected:
    // Adds the object to the contact list once, with a reference.
    void AddContact(Object* other);
    void DropContacts();

    float m_scoreValue = 0.0f;
    float m_gravityScale = 1.0f;
    float m_ddImpactForce = 0.0f;
    float m_ddDamage = 0.0f;
    char m_hitFX[32] = {};
    float m_hitLastTime = 0.0f;
    float m_hitDelay = 0.0f;
    int32_t m_maxHits = 0;
    float m_contactLoc[3] = {};
    KIV_List* m_contactList = nullptr;
    float m_crushSpeed = 10.0f;
    float m_unpinHealthPCT = 0.0f;
    float m_playerHealthOnDeath = 0.0f;
    int32_t m_unlockLevelOnDeath = 0;
    float m_deathTimeout = 0.0f;
    float m_deathTimer = 0.0f;
    uint32_t m_triggerReceive = 0;
    uint32_t m_triggerReceiveDeactivate = 0;
    uint32_t m_triggerReceiveStartBlocking = 0;
    uint32_t m_defFlags = 0;
    float m_areaDamage[4] = {};  // amount, inner radius, outer radius, falloff
    float m_impactForce = 2010.0f;
    uint32_t m_deathTriggerSent = 0;
    int32_t m_ix = 0;
    int32_t m_iy = 0;
    char m_sndLoopName[32] = {};
    int32_t m_loopHandle = 0;
    int32_t m_rollHandle = 0;
    float m_boulderTimer = 0.0f;
    Object* m_owner = nullptr;
};

// "turret_upgrade": a default game object whose death marks the turret upgraded.
class TurretUpgradeObject : public DefaultGameObject {
  public:
    void Damage(DamageRecord* record) override;
};

// "v_rockettower": makes its rocket turret at "ref_turret"; the turret dies with it.
class RocketTowerBuilding : public DefaultGameObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(RocketTowerBuilding); }
    void PostInit() override;
    void Kill(DamageRecord* record) override;
    void Remove() override;

    Object* GetTurret() const { return m_pTurret; }

    static const SaveTableEntry CLASS(RocketTowerBuilding)[];

  private:
    Object* m_pTurret = nullptr;
};
