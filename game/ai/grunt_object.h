// GruntObject: the grunt with the rifle, and GruntClass, what it shares with
// the bow grunt. Their animation names are in ai_anim_tables.cpp, their voice
// cues (and the draw of the voice) in ai_voice.cpp.
#pragma once
#include "game/ai/generic_ai_object.h"

class BowGruntObject;

// What the two grunt classes share: their speeds, traits, hand-to-hand
// partner, voice cues and arming. The rifle grunt and the bow grunt each
// derive from GenericAIObject through their own instance of it (Self is
// the class itself), so neither is a kind of the other.
template <class Self>
class GruntClass : public GenericAIObject {
  public:
    const SpeedInfo* GetAnimTypeOffset(int32_t type) override;
    bool CanBeSharked() override { return SharkableNow(); }
    bool IsPunchable() override { return PunchableNow(); }
    // Takes the attacker as hand-to-hand partner when free to fight.
    bool AcceptFightPartner(Object* attacker) override;

    // Voice cues (ai_voice.cpp): three voices, drawn once at Init.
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

  protected:
    // Arms the grunt with the weapon kind at the bone, then draws its voice.
    void Arm(int32_t kind, const char* bone);
    int32_t VoiceIndex() const override;
    void DrawVoice();
};

// The grunt with the rifle ("grunt_regular").
class GruntObject : public GruntClass<GruntObject> {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_GRUNT; }
    static const SaveTableEntry CLASS(GruntObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(GruntObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    const char* GetAnimTypeName(int32_t type) override;
    const char* GetICAnimName(int32_t use, int32_t* nextState) override;
};
