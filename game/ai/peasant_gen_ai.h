// PeasantGenAI ("peasantgenai"): a villager flung out of a destroyed peasant
// house, still tied to the chair it sat on.
//
// The character keeps its chair (with a reference), fades with it, flings it
// when it dies flung and takes it out of play with itself.
#pragma once

#include "game/ai/generic_ai_object.h"

class PeasantGenAI : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_PEASANT; }
    static const SaveTableEntry CLASS(PeasantGenAI)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(PeasantGenAI); }
    ~PeasantGenAI() override;
    // The chair starts as none; then the character's Init. Peasants are no
    // targets: they leave lists 9, 10, 4 and 14.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // One of its two chair animations, drawn each time.
    const char* GetAnimTypeName(int32_t type) override;
    // The chair is removed and released, then the character.
    void Remove() override;
    // The chair fades with the character.
    void SetFade(float opacity) override;
    // The chair comes loose and flies with the character, a little higher.
    void DieFlung(DamageRecord* record, bool noFling) override;

    // Keeps the chair, holding a reference (the old one's goes).
    void SetChair(Object* chair);
    Object* GetChair() const { return m_chair; }

  private:
    Object* m_chair = nullptr;
};
