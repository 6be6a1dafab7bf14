// The projectile kinds that differ from the base Projectile: each behaviour
// name of a projectile template makes one of these classes (the factory's
// table), and each overrides a few of the base's operations.
//
//   ProjectileVariant       plain bullets: ranged (machine gun, rifle), with a
//                           spread on the aim point (machine gun, base turret),
//                           or only an extra damage kind bit
//   SniperGunBullet         pierces enemies; a health reward for several kills
//   GurnerProjectile        ballistic to the aim point (also the mortars);
//   ForgeCannonProjectile   the same with a pass-by sound
//   RocketBudProjectile     ballistic at its own speed, pass-by sound
//   VindalooProjectile      homing; detonates when it passes its target
//   RocketTowerProjectile   homing that gives up close to a target it faces
//   ArrowProjectile         ballistic; sticks to what it hits and lingers
//   GrenadeProjectile       lobbed short; blasts when it is killed
//   CaptainRocket           steered toward its target; can be shot down
//   GuyFawkesProjectile     ballistic; a blast only
//   TwigletClusterProjectile  spawns twiglets around its impact
//   MonkBasketProjectile    dropped from above
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/player/projectile.h"

// Gravity of the ballistic kinds' launch plans (downward).
constexpr float PROJECTILE_GRAVITY = -64.3481f;
// Spawn flags of objects that projectiles make while the game runs.
constexpr uint16_t PROJECTILE_RUNTIME_SPAWN = 1023;

// The kinds that are plain projectiles with one or two differences.
enum class BulletVariant : uint8_t {
    Plain,
    MachineGun,   // ranged (machine gun range), spread growing with the firing time
    Rifle,        // ranged (rifle range)
    Stig,         // mounted machine-gun damage bit
    AiSniper,     // AI sniper damage bit
    BaseTurret,   // base-turret damage bit, spread when it has no target object
};

class ProjectileVariant : public Projectile {
  public:
    explicit ProjectileVariant(BulletVariant variant) : m_variant(variant) {}
    uint32_t GetDamageKind() override;
    float GetRange() override;
    bool HasRangeLimit() override;
    void SetTargetPoint(const float* point) override;

  private:
    BulletVariant m_variant;
};

class SniperGunBullet : public Projectile {
  public:
    float GetRange() override;
    bool HasRangeLimit() override { return true; }
    void SetOriginator(Object* originator) override;
    bool OnImpact(Object* hit, DamageRecord* record, const char* material) override;
    int32_t GetKills() const { return m_numKills; }

  private:
    int32_t m_numKills = 0;
};

// Ballistic: leaves the gravity-cancelled list, is launched on an arc that
// meets the aim point, and faces its velocity.
class GurnerProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(GurnerProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GurnerProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    void Update() override;

  protected:
    // The horizontal speed of the launch arc.
    virtual float ArcSpeed();
    // The pass-by sound started once when the player comes within 70 units ("" for none).
    virtual const char* PassBySound() { return ""; }
};

class ForgeCannonProjectile : public GurnerProjectile {
  public:
    static const SaveTableEntry CLASS(ForgeCannonProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ForgeCannonProjectile); }
    uint32_t GetDamageKind() override;

  protected:
    const char* PassBySound() override { return "wpn_rocket_passby_med_2"; }
};

class RocketBudProjectile : public GurnerProjectile {
  public:
    static const SaveTableEntry CLASS(RocketBudProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(RocketBudProjectile); }
    float GetRange() override { return 2000.0f; }

  protected:
    float ArcSpeed() override { return m_speed; }
    const char* PassBySound() override { return "wpn_rocket_passby_med_3"; }
};

class VindalooProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(VindalooProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(VindalooProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    uint32_t GetDamageKind() override;
    float GetRange() override;
    bool IsHoming() override { return true; }

  protected:
    // Steers toward the point (at the distance) at the speed its approach has
    // reached, with the gain.
    void SteerToward(const float* point, float distance, float gain);
    float m_maxSpeed = 0.0f;
    float m_startSpeed = 0.0f;
    float m_homingDelayDuration = 0.0f;
    float m_fullSpeedDist = 0.0f;
};

class RocketTowerProjectile : public VindalooProjectile {
  public:
    static const SaveTableEntry CLASS(RocketTowerProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(RocketTowerProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    uint32_t GetDamageKind() override { return Projectile::GetDamageKind(); }
    float GetRange() override { return 1000.0f; }

  private:
    float m_stopHomingProx = 0.0f;
    float m_turnPower = 1.0f;
};

class ArrowProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(ArrowProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ArrowProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    void Update() override;
    bool OnImpact(Object* hit, DamageRecord* record, const char* material) override;
    void Remove() override;
    bool IsLingering() const { return m_lingering; }

  private:
    float m_lingerLifeTime = 0.0f;
    bool m_lingering = false;
    KIV_Matrix m_mLingerOffset{};
    FxData* m_fxTrail = nullptr;
};

class GrenadeProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(GrenadeProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GrenadeProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    // Blasts where it is, then leaves play.
    void Kill(DamageRecord* record) override;
};

class CaptainRocket : public Projectile {
  public:
    CaptainRocket() { m_shootable = true; }
    static const SaveTableEntry CLASS(CaptainRocket)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(CaptainRocket); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetOriginator(Object* originator) override;
    void Update() override;
    void Damage(DamageRecord* record) override;

  private:
    float m_minSpeed = 0.0f;
    float m_maxSpeed = 0.0f;
    float m_turnPower = 0.0f;
    bool m_doDumbFire = false;
};

class GuyFawkesProjectile : public Projectile {
  public:
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool OnImpact(Object* hit, DamageRecord* record, const char* material) override;
    uint32_t GetDamageKind() override;
    // The blast radii handed to receivers as the blast's cause.
    const float* GetBlastRadii() const { return m_radii; }

  private:
    float m_radii[2] = {};
};

class TwigletClusterProjectile : public Projectile {
  public:
    bool OnImpact(Object* hit, DamageRecord* record, const char* material) override;
    int32_t GetTwigletsMade() const { return m_made; }

  private:
    int32_t m_made = 0;
};

class MonkBasketProjectile : public Projectile {
  public:
    static const SaveTableEntry CLASS(MonkBasketProjectile)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(MonkBasketProjectile); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;

  private:
    float m_startHeight = 0.0f;
};

// The factory type ids of the projectile kinds: the behaviour names of
// projectile templates map to these (object_factory.cpp), and
// MakeProjectileKind makes the class of each.
enum ProjectileKindId : int32_t {
    PROJ_KIND_BULLET = 1,                 // "proj_bullet"
    PROJ_KIND_MGUN_BULLET = 2,            // "proj_mgun_bullet"
    PROJ_KIND_STIG_BULLET = 3,            // "proj_stig_bullet"
    PROJ_KIND_SNIPERGUN_BULLET = 4,       // "proj_snipergun_bullet"
    PROJ_KIND_AI_SNIPER_BULLET = 5,       // "proj_ai_sniper_bullet"
    PROJ_KIND_RIFLE_BULLET = 6,           // "proj_rifle_bullet"
    PROJ_KIND_GURNER_ROCKET = 7,          // "proj_gurner_rocket"
    PROJ_KIND_SHARKGUN_PROJECTILE = 8,    // "proj_sharkgun_projectile"
    PROJ_KIND_VINDALOO_MISSILE = 9,       // "proj_vindaloo_missile" and "proj_forge_bullet"
    PROJ_KIND_ARROW = 10,                 // "proj_arrow"
    PROJ_KIND_FORGE_MORTAR = 11,          // "proj_forge_mortar"
    PROJ_KIND_BASE_MORTAR = 12,           // "proj_base_mortar" and "proj_colossus_mortar"
    PROJ_KIND_BASE_TURRET_BULLET = 13,    // "proj_base_turret_bullet"
    PROJ_KIND_BASE_HOMING_MORTAR = 14,    // "proj_base_homing_mortar"
    PROJ_KIND_STICKYBOMB = 15,            // "proj_stickybomb"
    PROJ_KIND_GRENADE = 16,               // "proj_grenade"
    PROJ_KIND_CAPTAIN_ROCKET = 17,        // "proj_captain_rocket"
    PROJ_KIND_ROCKET_TOWER = 18,          // "proj_rocket_tower"
    PROJ_KIND_ROCKET_BUD = 19,            // "proj_rocket_bud"
    PROJ_KIND_GUYFAWKES = 20,             // "proj_guyfawkes"
    PROJ_KIND_BLACKHOLE = 21,             // "proj_blackhole"
    PROJ_KIND_BLACKHOLE_BOX = 22,         // "proj_blackhole_box"
    PROJ_KIND_MONK_TWIGLET_CLUSTER = 23,  // "proj_monk_twiglet_cluster"
    PROJ_KIND_MONK_BASKET = 24,           // "proj_monk_basket"
    PROJ_KIND_LANDSHARK = 50,             // "landshark"
};

// Whether the factory type id is one of the projectile kinds.
constexpr bool IsProjectileKindId(int32_t typeId) {
    return (typeId >= PROJ_KIND_BULLET && typeId <= PROJ_KIND_MONK_BASKET) || typeId == PROJ_KIND_LANDSHARK;
}

// The projectile class of a projectile kind id, or null for another id.
Projectile* MakeProjectileKind(int32_t typeId);
