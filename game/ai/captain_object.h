// CaptainObject: the army's captain (plain or with rockets), and the sniper
// captain that fires from a fixed spot. Their animation names are in
// ai_anim_tables.cpp, their voice cues in ai_voice.cpp.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// A captain of the army; note commands arm some of them with rockets.
class CaptainObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_CAPTAIN; }
    static const SaveTableEntry CLASS(CaptainObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(CaptainObject); }
    // "rocket_captain" arms it with rockets, else the captain's gun.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // The firing range: the maximum in a turret mission, else drawn.
    void PostInit() override;
    bool CanBeSharked() override { return SharkableNow(); }
    bool IsPunchable() override { return PunchableNow(); }
    // The rocket tuning from the template; while alive the rocket launcher
    // replaces the weapons and the rocket animations are used.
    virtual void SetupRocketLauncher();

    bool SayAttack() override;
    void SayFight() override;
    void SaySpotted() override;
    void SayHurt() override;
    bool SayHurtDamage() override;
    bool SayDead() override;
    void SayDeadAlt() override;
    void SayTaunt() override;
    void ScreamGeneral() override;
    void ScreamSticky() override;
    void ScreamTopsy() override;
    void SayClimbTaunt() override;
    void SayLadderPlaced() override;
    void SayOpenGate() override;
    bool MaySpeak() override;
    void SayAmbient() override;
    void SayHelp() override;
    // The captain's animation names (ai_anim_tables.cpp): rocket, glide and plain sets.
    const char* GetAnimTypeName(int32_t type) override;
    const SpeedInfo* GetAnimTypeOffset(int32_t type) override;

  protected:
    int32_t VoiceIndex() const override;
    float HurtGap() const override { return 1.0f; }
    static constexpr uint32_t kSniperAttached = 0x4000000;  // m_flags2: a sniper attached to its target
};

// "captain_sniper": fires from a fixed spot, attaching to its target.
class SniperCaptain : public CaptainObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_SNIPER_CAPTAIN; }
    static const SaveTableEntry CLASS(SniperCaptain)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(SniperCaptain); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Giving a target attaches, clearing it detaches (state 260 both ways).
    void SetTarget(Object* target, int32_t alert) override;
    // Its own aim, fire, reload and scan names; the captain's for the rest.
    const char* GetAnimTypeName(int32_t type) override;
};
