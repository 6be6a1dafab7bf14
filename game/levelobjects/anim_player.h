// AnimPlayer ("anim_player"): plays a named animation forwards or backwards
// on its two triggers; each direction plays once until the other is asked for.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// AnimPlayer::m_flags.
enum : uint32_t {
    ANIM_PLAYER_FORWARDS = 0x1,
    ANIM_PLAYER_BACKWARDS = 0x2,
};

class AnimPlayer : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(AnimPlayer); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;

    uint32_t GetPlayedFlags() const { return m_flags; }

    static const SaveTableEntry CLASS(AnimPlayer)[];

  private:
    uint32_t m_flags = 0;
    char m_animName[32] = {};
    uint32_t m_trigger = 0;
    uint32_t m_triggerBkwd = 0;
};
