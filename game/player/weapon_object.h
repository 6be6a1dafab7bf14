// WeaponObject: a weapon that hangs in a character's hand ("aiweapon"). It
// knows which projectile template it fires, from which bone, with which
// muzzle effect and how soon it may fire again; the AI aims and calls
// FireAt or FireAtAimPoint. PlayerWeapon (player_weapon.h) adds the clip,
// reload and the player's firing rules.
//
// m_flags: 0x1 two-handed, 0x2 rapid fire, 0x4 asked to fire this frame,
// 0x8 one quiet frame passed, 0x10 has a second emitter, 0x20 the next shot
// leaves from the first emitter. A rapid-fire muzzle effect stays while the
// weapon is asked to fire and ends at the second update without a request.
#pragma once
#include <cstdint>

#include "game/effects/fx_system.h"
#include "game/objects/object.h"

enum : uint32_t {
    WEAPON_TWO_HANDED = 0x1,
    WEAPON_RAPID_FIRE = 0x2,
    WEAPON_FIRE_REQUESTED = 0x4,
    WEAPON_QUIET_FRAME = 0x8,
    WEAPON_TWO_EMITTERS = 0x10,
    WEAPON_FIRST_EMITTER_NEXT = 0x20,
};

class WeaponObject : public Object {
  public:
    WeaponObject();
    ~WeaponObject() override;

    static const SaveTableEntry CLASS(WeaponObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(WeaponObject); }
    // A rapid-fire effect that has ended is forgotten before the walk; read
    // back, the handle names the restored effect.
    void SaveGather() override;
    void SaveRead() override;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void Update() override;
    void Remove() override;

    // --- Operations added after Object's, in slot order -------------------------------
    // Marks a firing request; true when the recycle time has passed since the
    // last shot (strictly) or there was none. The AI weapon always answers true.
    virtual bool CanFire();
    // The position and forward (the negated second column) of the emitter of the next shot.
    virtual void GetMuzzlePoint(float* point, float* direction);
    // Fires the weapon's own way; the AI weapon does nothing (false).
    virtual bool Fire();
    // Stamps the time of the shot.
    virtual void OnFired();
    virtual bool IsTwoHanded();
    virtual const char* GetHandBoneName();
    // Holds a reference on the owner until the weapon leaves play.
    virtual void SetOwner(Object* owner);
    // Starts the muzzle effect at the emitter's muzzle bone; false without effect or bone.
    virtual bool StartMuzzleFx();

    // The AI's firing entry: muzzle effect, then (unless a dry run) a
    // projectile from the emitter toward the point, alternating emitters,
    // homing on the target when one is given. False without a point.
    static bool FireAt(const float* point, WeaponObject* weapon, Object* target, const char* refPointName,
                       bool dryRun);
    // Fires at the auto-aim target's point, else at the crosshair point.
    static bool FireAtAimPoint(WeaponObject* weapon);
    // Ends the rapid-fire muzzle effect at once.
    void StopRapidFireFx();

    Object* GetOwner() const { return m_pOwner; }
    const char* GetProjectileName() const { return m_projectileName; }
    const char* GetEmitterBoneName() const { return m_emitterBoneName; }
    uint32_t GetWeaponFlags() const { return m_weaponFlags; }
    float GetRecycleTime() const { return m_recycleTime; }
    float GetLastFireTime() const { return m_lastFireTime; }
    const FxHandle& GetRapidFireFx() const { return m_fxRapidFire; }

  protected:
    // The shared firing permission.
    bool CanFireCore();
    // The emitter bone of the next shot.
    const char* NextEmitter() const;

    char m_projectileName[32] = {};
    char m_handBoneName[32] = {};
    char m_emitterBoneName[32] = {};
    char m_emitterBoneName2[32] = {};
    char m_muzzleFXName[32] = {};
    char m_muzzleBoneName[32] = {};
    char m_muzzleBoneName2[32] = {};
    float m_recycleTime = 1.0f;
    float m_lastFireTime = 0.0f;  // game time; 0: never fired
    uint32_t m_weaponFlags = 0;
    Object* m_pOwner = nullptr;
    FxHandle m_fxRapidFire;
};

// Whether the infinite-ammunition switch (a cheat) is on: no round or item is taken.
bool IsInfiniteAmmo();
// Plays a weapon's sound following the object.
void PlayWeaponSound(const char* sound, Object* owner);
