// PlayerObject: the player character, and the turret classes that the
// mission object calls.
//
// So far only what level objects call: the player keeps its voice handle
// and has no teammates yet; turrets start with the player and fail with the
// base-defence sequence once the turrets exist. The factory does not make
// these classes yet.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class PlayerObject : public Object {
  public:
    bool IsPlayer() override { return true; }
    // The teammate of class MolmerObject, or null.
    Object* GetMolmer() const { return nullptr; }
    // The teammate of class Q111Object, or null.
    Object* GetQ() const { return nullptr; }

    int32_t m_voiceHandle = 0;  // the player's current line
};

class TurretObject : public Object {
  public:
    // The level starts with the player in this turret.
    virtual void StartWithPlayer() {}
};

class BaseDefendTurret : public TurretObject {
  public:
    // Starts the base-defence failure sequence.
    void StartFailureMode() {}
    // True while the turret plays its death animation.
    bool IsInDeathAnim() const { return false; }
};
