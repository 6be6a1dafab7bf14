// MolmerObject ("molmer"): the bomb expert. A teammate with a weapon in each
// hand who throws dynamite, and on tower missions walks to a marker and
// plants the player's timed bomb on a tagged object.
#pragma once
#include <cstdint>

#include "game/ai/teammate_object.h"

class MolmerObject : public TeamateObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_MOLMER; }
    static const SaveTableEntry CLASS(MolmerObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(MolmerObject); }

    // Two hands of weapon kind 12 and automatic fire.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // "make_bomb", "plant_bomb", "make_tnt" and "Fire_tnt" (each with a bone
    // name); any other word is the AI's.
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    // Lets go of the bomb and the stick it holds.
    void Remove() override;
    int32_t GetKillMoveAnim() override;
    // A held stick goes when the AI state changes.
    void SetState(int32_t state) override;
    const char* GetAnimTypeName(int32_t type) override;
    const SpeedInfo* GetAnimTypeOffset(int32_t type) override;

    void SayFight() override;
    // Marks the bomb expert's last activity for the player's ambient chatter.
    bool MaySpeak() override;

    Object* GetBomb() const { return m_bomb; }
    Object* GetTnt() const { return m_tnt; }

  protected:
    const TeammateVoice* Voice() const override;
    void StepTower(float dt) override;

  private:
    // Takes the stick out of the hand (removed while this teammate lives) and shows the weapons.
    void DropTnt();

    Object* m_bomb = nullptr;
    Object* m_tnt = nullptr;
};
