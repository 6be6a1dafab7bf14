// UIEarObject ("ui_ear"): turns triggers into mission texts and objective
// markers.
//
//   Init       five text triggers with the text keys they show (looked up
//              now, a visible failure text when missing), the display time,
//              five objective triggers with the objective tags they set; no
//              body, not drawn
//   OnTrigger  an objective trigger points the compass at its objective tag;
//              a text trigger shows its text as a mission text (flags 3), and
//              after an objective change asks for the victory music first and
//              makes the text the current objective (flags 0x13). The tag is
//              left for the other objects too.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class UIEarObject : public Object {
  public:
    static constexpr int kSlots = 5;

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;

    uint32_t GetTextTrigger(int i) const { return m_textTriggers[i]; }
    const char* GetTextKey(int i) const { return m_textKeys[i]; }
    const char16_t* GetText(int i) const { return m_texts[i]; }
    float GetDisplayTime() const { return m_displayTime; }
    uint32_t GetObjectiveTrigger(int i) const { return m_objectiveTriggers[i]; }
    uint32_t GetObjectiveTag(int i) const { return m_objectiveTags[i]; }

  private:
    uint32_t m_textTriggers[kSlots] = {};
    char m_textKeys[kSlots][32] = {};
    const char16_t* m_texts[kSlots] = {};
    float m_displayTime = 5.0f;
    uint32_t m_objectiveTriggers[kSlots] = {};
    uint32_t m_objectiveTags[kSlots] = {};
};
