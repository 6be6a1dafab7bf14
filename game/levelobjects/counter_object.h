// CounterObject ("counter"): sends a trigger after a number of triggers.
//
//   Init       reads its tags and count; hidden
//   OnTrigger  the activate tag counts up; at the target the send tag goes out and
//              the counter starts again ("infinite") or leaves play; the deactivate
//              tag ends it. Every trigger is passed on (answers false).
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class CounterObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(CounterObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;

    uint32_t GetCount() const { return m_count; }

    static const SaveTableEntry CLASS(CounterObject)[];

  private:
    uint32_t m_triggerActivate = 0;
    uint32_t m_triggerDeactivate = 0;
    uint32_t m_triggerSend = 0;
    uint32_t m_count = 0;
    int32_t m_target = 1;
    uint8_t m_infinite = 0;
    uint8_t m_deactivated = 0;
};
