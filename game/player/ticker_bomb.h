// PlayerTickerBomb ("player_tickerbomb"): a timed charge the player plants by
// holding Use beside it. Arming takes "arm_time" seconds of Use held within
// the bomb's radius, with a bar on the HUD; once armed it ticks for six
// seconds, then blasts its surroundings and sends its explode trigger. Only
// one bomb ticks at a time (MissionInfo::tickerBombActive); a bomb may wait
// disabled for a trigger, and may ride on another object.
#pragma once
#include <cstdint>

#include "game/objects/object.h"
#include "game/player/area_damage.h"

constexpr float TICKER_BOMB_SECONDS = 6.0f;

class PlayerTickerBomb : public Object {
  public:
    PlayerTickerBomb();
    ~PlayerTickerBomb() override;

    const SaveTableEntry* GetSaveTable() override { return CLASS(PlayerTickerBomb); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void PostInit() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;

    bool IsEnabled() const { return m_triggerEnable == 0; }
    bool IsArmed() const { return m_armed; }
    bool IsArming() const { return m_startArmingTime != 0.0f; }
    // The player's Use on the nearest bomb in reach.
    void StartArming();
    void Arm();
    void CancelArming();
    // The HUD prompt at a disabled bomb.
    void SendNonEnabledTrigger();
    float GetMessageRadius() const { return float(m_messageRadius); }
    float GetArmDuration() const { return m_armDuration; }
    // The arming bar's value: the share of the arm time Use has been held.
    float GetArmFraction() const { return m_armFraction; }

    static const SaveTableEntry CLASS(PlayerTickerBomb)[];

  private:
    void Explode();

    bool m_armed = false;
    float m_startArmingTime = 0.0f;  // 0: not arming
    float m_armDuration = 2.0f;
    uint32_t m_triggerSet = 0;
    uint32_t m_triggerNonEnabled = 0;
    uint32_t m_triggerEnable = 0;
    uint32_t m_triggerExplode = 0;
    uint32_t m_triggerExplode2 = 0;
    uint32_t m_triggerExplode3 = 0;
    float m_impactForce = 2010.0f;
    AreaDamage m_areaDamage{};
    uint32_t m_messageRadius = 10;
    uint32_t m_lockParentTag = 0;
    char m_lockParentBone[32] = {};
    int32_t m_windupHandle = 0;  // not saved
    float m_armFraction = 0.0f;  // not saved
};

// The mission-state queries: IsTurretMission (game/objects/object_system.h) and:
// the mission has reached its pre-success state (the player then takes no damage).
bool IsMissionPreSuccess();
