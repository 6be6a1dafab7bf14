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
    uint32_t GetDamageKind() override;

  protected:
    const char* PassBySound() override { return "wpn_rocket_passby_med_2"; }
};

class RocketBudProjectile : public GurnerProjectile {
  public:
    float GetRange() override { return 2000.0f; }

  protected:
    float ArcSpeed() override { return m_speed; }
    const char* PassBySound() override { return "wpn_rocket_passby_med_3"; }
};

class VindalooProjectile : public Projectile {
  public:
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
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;
    // Blasts where it is, then leaves play.
    void Kill(DamageRecord* record) override;
};

class CaptainRocket : public Projectile {
  public:
    CaptainRocket() { m_shootable = true; }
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
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Launch(const KIV_Matrix* matrix, Object* originator) override;

  private:
    float m_startHeight = 0.0f;
};

// The projectile class of a factory type id (1 to 24, 50), or null for another id.
Projectile* MakeProjectileKind(int32_t typeId);
