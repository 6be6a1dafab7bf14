// PlayerObject: the player character, and the turret classes that the
// mission object calls.
//
// So far only what level objects and the camera call: the player keeps its
// voice handle, has no teammates yet and points the camera at its two camera
// bones; it carries a weapon bag, which it empties when it leaves play, but
// takes no weapons into it yet. Turrets start with the player and fail with the
// base-defence sequence once the turrets exist. The factory does not make
// these classes yet.
#pragma once
#include <cstdint>

#include "game/objects/object.h"
#include "game/player/weapon_bag.h"

class PlayerObject : public Object {
  public:
    bool IsPlayer() override { return true; }
    // Leaves play with its weapons.
    void Remove() override;
    // The teammate of class MolmerObject, or null.
    Object* GetMolmer() const { return nullptr; }
    // The teammate of class Q111Object, or null.
    Object* GetQ() const { return nullptr; }
    // Heals (or hurts) the player, up to its maximum health.
    void AddHealth(float amount) {
        m_curHealth += amount;
        if (m_curHealth > m_maxHealth) m_curHealth = m_maxHealth;
    }

    // While the player is alive, the camera follows it from its bones
    // "Camera_start" and "Camera_end".
    void ResetCamera();

    int32_t m_voiceHandle = 0;  // the player's current line
    WeaponBag m_weaponBag;
};

class TurretObject : public Object {
  public:
    // The level starts with the player in this turret.
    virtual void StartWithPlayer() {}
    // Takes over the tag and the death trigger of the building that made it.
    void InheritTag(uint32_t tag, uint32_t deathTrigger) {
        m_tag = tag;
        m_inheritedDeathTrigger = deathTrigger;
    }
    uint32_t GetInheritedDeathTrigger() const { return m_inheritedDeathTrigger; }

  private:
    uint32_t m_inheritedDeathTrigger = 0;
};

// The turret of a rocket tower; it holds a reference on its tower.
class RocketTowerTurret : public TurretObject {
  public:
    ~RocketTowerTurret() override {
        if (m_pTower != nullptr) m_pTower->DropReference();
    }
    void SetTower(Object* tower) {
        if (tower != nullptr) tower->AddReference();
        if (m_pTower != nullptr) m_pTower->DropReference();
        m_pTower = tower;
    }
    Object* GetTower() const { return m_pTower; }

  private:
    Object* m_pTower = nullptr;
};

class BaseDefendTurret : public TurretObject {
  public:
    // Starts the base-defence failure sequence.
    void StartFailureMode() {}
    // True while the turret plays its death animation.
    bool IsInDeathAnim() const { return false; }
};
