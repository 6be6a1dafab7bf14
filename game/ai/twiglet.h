// Twiglet: the small swarm creature ("twiglet") that the monk's cluster and
// the twiglet generators release.
//
// So far only what its makers call exists, with the least behaviour: a
// twiglet takes its role and, when told to wait before it runs, stands for
// that long; it does not yet run at the player, throw or fight. The swarm's
// behaviour comes with the twiglet swarms.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// Twiglet::m_flags.
enum : uint32_t {
    TWIGLET_LONG_RANGE = 0x1,  // the thrower's role
};

// Twiglet states.
enum : int32_t {
    TWIGLET_STATE_NONE = 0,
    TWIGLET_STATE_STAND = 63,  // waits m_timer seconds before it runs
};

class Twiglet : public Object {
  public:
    // Sets or clears the long-range role; a twiglet that already has a state
    // keeps it. With a positive delay it stands for that long before it runs.
    virtual void StartRun(bool longRange, float delay) {
        if (longRange)
            m_flags |= TWIGLET_LONG_RANGE;
        else
            m_flags &= ~TWIGLET_LONG_RANGE;
        if (m_state != TWIGLET_STATE_NONE) return;
        if (delay > 0.0f) {
            m_timer = delay;
            m_state = TWIGLET_STATE_STAND;
        }
    }

    bool IsLongRange() const { return (m_flags & TWIGLET_LONG_RANGE) != 0; }
    int32_t GetState() const { return m_state; }
    float GetTimer() const { return m_timer; }

  private:
    uint32_t m_flags = 0;
    int32_t m_state = TWIGLET_STATE_NONE;
    float m_timer = 0.0f;
};
