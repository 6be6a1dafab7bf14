// Q111Object ("q111"): the caped companion. A teammate with one weapon who
// wears a cloth cape (made from the level's "q111_cape" template when there
// is one) and hands the nearly dead player a health tea.
#pragma once
#include <cstdint>

#include "game/ai/teammate_object.h"

class Q111Object : public TeamateObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_Q111; }
    static const SaveTableEntry CLASS(Q111Object)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(Q111Object); }

    // Starts on the other formation side with weapon kind 13, and makes the cape.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Removes the cape with the companion.
    void Remove() override;
    int32_t GetKillMoveAnim() override;
    const char* GetAnimTypeName(int32_t type) override;

    void SayFight() override;
    // Marks the caped companion's last activity for the player's ambient chatter.
    bool MaySpeak() override;

    // The cape from the "q111_cape" template (none without it).
    void MakeCape(uint16_t spawnFlags);
    Object* GetCape() const { return m_clothObject; }

  protected:
    const TeammateVoice* Voice() const override;
    bool TryHealthHelp() override;
    void StepHealthTea(float dt) override;

  private:
    Object* m_clothObject = nullptr;
};
