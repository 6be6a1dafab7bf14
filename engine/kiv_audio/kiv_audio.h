// KIV_Audio: the engine's sound service. So far the process-wide service
// exists with the operations the application calls; playback comes with the
// audio system and its back end.
#pragma once
#include <cstdint>

#include "engine/core/kiv_use_counted.h"

struct Win_Window;

class KIV_Audio {
  public:
    virtual ~KIV_Audio() = default;
    // The ten settings of the start-up configuration, in order, and the window.
    virtual bool Init(int setting1, float setting2, const uintptr_t settings[8], Win_Window* window) = 0;
    virtual void Update(const void* listenerMatrix, float dt, bool commit) = 0;
    virtual void Release() = 0;
};

class KIV_PCAudio : public KIV_Audio {
  public:
    // The process-wide audio object, made on first use; each call adds one user.
    static KIV_Audio* Acquire();

    bool Init(int setting1, float setting2, const uintptr_t settings[8], Win_Window* window) override;
    void Update(const void* listenerMatrix, float dt, bool commit) override;
    void Release() override;

  private:
    friend class KIV_UseCounted<KIV_PCAudio>;
    int m_useCount = 0;
};
