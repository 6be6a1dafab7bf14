// KIV_Input: the engine's input service (keyboard, mouse, first controller).
// So far the process-wide service exists with the operations the application
// calls; device reading comes with the input devices.
#pragma once
#include <cstdint>

#include "engine/core/kiv_use_counted.h"

struct Win_Window;

class KIV_Input {
  public:
    virtual ~KIV_Input() = default;
    virtual bool Init(int rumbleCount, int a, int b, int c, int d, bool clipCursor, Win_Window* window) = 0;
    virtual void Update(float dt) = 0;
    virtual void SetCursorCapture(bool clip, bool capture) = 0;
    // One user fewer; the last destroys the service.
    virtual void Release() = 0;
};

class KIV_PCInput : public KIV_Input {
  public:
    // The process-wide service, made on first use; each call adds one user.
    static KIV_Input* Create();

    bool Init(int rumbleCount, int a, int b, int c, int d, bool clipCursor, Win_Window* window) override;
    void Update(float dt) override;
    void SetCursorCapture(bool clip, bool capture) override;
    void Release() override;

  private:
    friend class KIV_UseCounted<KIV_PCInput>;
    int m_useCount = 0;
    bool m_initialised = false;
    bool m_clipCursor = false;
    Win_Window* m_window = nullptr;
};
