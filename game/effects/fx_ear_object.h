// FxEarObject ("fx_ear"): a level-placed effect source that its trigger
// starts and stops.
//
//   Init       "fx_name", "trigger_id", "delay_repeat", the initial delay's two
//              bounds, "looping_fx", "one_shot", "lock_fx"; without a trigger or an
//              effect ("none") it leaves play at once, else it hides and waits
//   OnTrigger  its own trigger (never taken from others): a paused loop resumes; a
//              running effect goes off; a pending delay is cancelled; once the
//              repeat lock-out has passed a random initial delay starts (none: at
//              once); within the lock-out a looping source pauses
//   Update     the delay runs out into Fire; the lock-out counts down
//   Fire       a running effect is ended (a one-shot source then ignores its trigger
//              for good); otherwise the effect starts at the object (following it
//              with "lock_fx"); a looping effect stays until ended, a one shot clears
//              its trigger; the lock-out starts again
#pragma once
#include <cstdint>

#include "game/effects/fx_system.h"
#include "game/objects/object.h"

// FxEarObject::m_flags.
enum : uint32_t {
    FX_EAR_LOOPING = 0x1,
    FX_EAR_ONE_SHOT = 0x2,
    FX_EAR_PAUSED = 0x4,
    FX_EAR_LOCK = 0x8,  // the effect follows the object
};

class FxEarObject : public Object {
  public:
    ~FxEarObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(FxEarObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    void Remove() override;

    void Fire();
    // The running effect, or null.
    FxData* GetRunningEffect() const;

    static const SaveTableEntry CLASS(FxEarObject)[];

    uint32_t m_trigger = 0;
    float m_repeatDelay = 0.0f;
    float m_delayMin = 0.0f;
    float m_delayMax = 0.0f;
    char m_fxName[32] = {};
    float m_delayTimer = 0.0f;  // above 0: the initial delay runs
    float m_timer = 0.0f;       // the repeat lock-out left
    FxHandle m_fx{};
    uint32_t m_flags = 0;  // FX_EAR_... (the object's own flag word is Object's)
};
