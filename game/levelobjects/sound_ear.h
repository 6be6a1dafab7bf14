// SoundEar ("sound_ear"): makes a nearby character speak a line when it
// receives its trigger.
//
//   Init       the lines of the player, the two teammates and one AI object (each
//              counts only when the placed instance itself gives it); without any
//              line or trigger the ear is reported and removed
//   OnTrigger  its trigger: one eligible speaker (the player always, the others
//              within range) says its line; the ear then leaves play unless "reapeat"
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class SoundEar : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(SoundEar); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;

    static const SaveTableEntry CLASS(SoundEar)[];

  private:
    uint32_t m_trigger = 0;
    char m_playerSound[32] = {};
    char m_qSound[32] = {};
    char m_jonseySound[32] = {};
    char m_aiSound[32] = {};
    float m_maxDistance = 300.0f;
    uint8_t m_repeat = 0;
    uint8_t m_qGiven = 0;
    uint8_t m_playerGiven = 0;
    uint8_t m_jonseyGiven = 0;
    uint8_t m_aiGiven = 0;
    uint32_t m_aiTag = 0;
};
