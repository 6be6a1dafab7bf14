// PlayerWeapon: the player's weapons. Each takes its ammunition from the
// player's weapon bag record of the weapon kind whose definition names its
// template, fires through the clip and reloads from the reserve.
//
//   PlayerWeapon       "player_rlgurner", "player_rabbiter", "player_topsyturvy",
//                      "player_punchingglove", "landshark_fin": no auto-aim
//   PlayerMachineGun   "player_machinegun": auto-aim by the option
//   PlayerRifle        "player_rifle": auto-aim by the option; reloading keeps the reserve
//   PlayerSniperGun    "player_snipergun": fires along the camera line
//   PlayerSharkGun     "player_sharkgun": fires only at a live auto-aim target
//   PlayerVindaloo     "player_rlvindaloo": two or four missiles at the lock targets
//
// A weapon whose template is not in the weapon table has no ammunition
// record: it is never empty, never reloads and takes no round.
#pragma once
#include <cstdint>

#include "game/player/weapon_object.h"

struct AmmoCount;

class PlayerWeapon : public WeaponObject {
  public:
    static const SaveTableEntry CLASS(PlayerWeapon)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(PlayerWeapon); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Remove() override;

    bool CanFire() override;
    // Launches from the emitter bone toward the aim point; answers whether a projectile was made.
    bool Fire() override;
    // Takes one round from the clip unless the infinite-ammunition switch is on.
    void OnFired() override;
    void SetOwner(Object* owner) override;

    // --- Operations added by the player's weapons, in slot order -----------------------
    virtual bool IsClipEmpty();
    virtual bool CanReload();
    virtual bool StartReload();
    virtual bool IsReloading();
    virtual bool FinishReload();
    virtual bool IsAutoAimAllowed();

    int32_t GetWeaponKind() const { return m_weaponDescriptor; }
    AmmoCount* GetAmmo() const { return m_pAmmoCount; }
    float GetReloadTimer() const { return m_reloadTimer; }

  protected:
    // The auto-aim rule of the machine gun and the rifle.
    static bool AutoAimByOption();
    // Finds the ammunition record in the player's bag.
    void BindAmmo();
    // Reloading moves rounds from the reserve (the rifle keeps its reserve).
    virtual bool ReloadTakesReserve() { return true; }

    int32_t m_weaponDescriptor = -1;
    float m_clipReloadTime = 1.5f;
    float m_reloadTimer = 0.0f;
    AmmoCount* m_pAmmoCount = nullptr;
};

class PlayerMachineGun : public PlayerWeapon {
  public:
    bool IsAutoAimAllowed() override { return AutoAimByOption(); }
};

class PlayerRifle : public PlayerWeapon {
  public:
    bool IsAutoAimAllowed() override { return AutoAimByOption(); }

  protected:
    bool ReloadTakesReserve() override { return false; }
};

class PlayerSniperGun : public PlayerWeapon {
  public:
    // Along the camera line, starting level with the muzzle (5 ahead of the
    // camera without an emitter bone), as far as the sniper gun's range.
    bool Fire() override;
};

class PlayerSharkGun : public PlayerWeapon {
  public:
    bool CanFire() override;
    bool Fire() override;
    bool IsAutoAimAllowed() override { return true; }
};

class PlayerVindaloo : public PlayerWeapon {
  public:
    static const SaveTableEntry CLASS(PlayerVindaloo)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(PlayerVindaloo); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool Fire() override;
    bool IsAutoAimAllowed() override { return true; }

    float GetStartPitch() const { return m_startPitch; }
    float GetStartYaw() const { return m_startYaw; }

  private:
    float m_startPitch = 0.0f;  // radians
    float m_startYaw = 0.0f;    // radians
};
