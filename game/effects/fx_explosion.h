// FxExplosion ("fx_explosion"): an explosive prop (a powder keg). It blows up
// with area damage when killed and sets off its neighbours in a chain: a keg
// caught in another keg's blast counts down the delay the blast hands on
// (at least its minimum) and then goes off, handing on its own delay times
// its acceleration rate, so that a row of kegs goes off faster and faster.
//
//   Init       "block_path", "IC_powder_1".."_3" (a grunt at the keg's bone for a scripted
//              interaction), "start_delay" 1.0, "acceleration_rate" 0.75, "min_delay" 0.1,
//              "player_damage" (on), "teammate_damage", "badguy_damage",
//              "send_trigger_on_death", "receive_trigger_kill", "impact_force" 2010,
//              "area_damage", "damage_radius_inner", "damage_radius_outer". A placed keg
//              is key-framed on collision layer 1; one made at run time is movable on
//              layer 0x20000. Every keg joins the lists the AI searches (9, 10, 12, 13).
//   Damage     the player's, a teammate's and an enemy's damage count only when the
//              keg takes that side's damage (mortar and stig rounds always count)
//   Kill       a chained blast starts the countdown; anything else explodes it
//   Update     the countdown runs out into the explosion
//   OnTrigger  its kill trigger explodes it at once
#pragma once
#include <cstdint>

#include "game/objects/object.h"
#include "game/player/area_damage.h"

class FxExplosion : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(FxExplosion); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;

    bool HasExploded() const { return m_exploded != 0; }
    // The delay its blast hands on (valid once it has exploded).
    float GetChainDelay() const { return m_chainDelay; }

    static const SaveTableEntry CLASS(FxExplosion)[];

    float m_timer = 0.0f;  // above 0: the countdown runs
    AreaDamage m_areaDamage{};
    float m_impactForce = 2010.0f;
    float m_startDelay = 1.0f;
    float m_accelerationRate = 0.75f;
    float m_minDelay = 0.1f;
    uint8_t m_playerDamage = 1;
    uint8_t m_teammateDamage = 0;
    uint8_t m_badguyDamage = 0;
    uint32_t m_triggerDeath = 0;
    uint32_t m_triggerKill = 0;

  private:
    void Explode(DamageRecord* record, bool byCountdown);

    uint8_t m_placed = 0;       // a level instance (else made at run time)
    uint8_t m_blocksPath = 0;
    uint8_t m_exploded = 0;
    float m_chainDelay = 0.0f;
};
