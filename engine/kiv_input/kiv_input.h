// KIV_Input: the engine's input service (keyboard, mouse, first controller),
// and the controller rumbles it plays (kiv_rumble.h).
//
// Every key, mouse button or movement, controller button, hat direction and
// stick direction has one integer code:
//
//   1 .. 255            keyboard keys by DirectInput key number
//   65536 .. 65539      mouse moved up, down, left, right
//   65540 .. 65547      mouse buttons 0 to 7
//   65548, 65549        mouse wheel forward, back
//   -1 .. -12           controller buttons 1 to 12
//   -33 .. -36          controller hat: east, south, west, north quarters
//   -38 .. -46          controller stick directions (four stick values)
//   anything else       never down
//
// Keys step through 0 up, 1 just pressed, 2 held, 3 just released. Codes come
// from options files too, so every code is range-checked before it reaches
// device state.
#pragma once
#include <cstdint>

#include "engine/core/kiv_use_counted.h"
#include "engine/kiv_input/kiv_rumble.h"

struct Win_Window;
class DI_Input;
class DI_Device;

constexpr int32_t KIV_INPUT_MOUSE_FIRST = 65536;
constexpr int32_t KIV_INPUT_MOUSE_LAST = 65549;

enum : uint8_t { KIV_KEY_UP = 0, KIV_KEY_PRESSED = 1, KIV_KEY_HELD = 2, KIV_KEY_RELEASED = 3 };

struct KIV_MouseState {
    float x, y, z;
    float prevX, prevY, prevZ;
    uint32_t buttons, prevButtons;
    uint32_t pressed, released;
};

// The controller's 52-byte state in the custom format.
struct KIV_ControllerState {
    int32_t axes[4];  // offsets 0, 4, 8, 12
    int32_t pov;      // offset 16; -1 centred
    uint8_t buttons[12];  // offsets 20..31, bit 7 down
    uint8_t unused[20];
};
static_assert(sizeof(KIV_ControllerState) == 52);

class KIV_Input {
  public:
    KIV_Input() = default;
    KIV_Input(const KIV_Input&) = delete;
    KIV_Input& operator=(const KIV_Input&) = delete;

    // The operations in slot order.
    virtual void Release() = 0;
    virtual bool Init(int rumbleCount, int a, int b, int c, int d, bool clipCursor, Win_Window* window) = 0;
    virtual bool IsControllerValid(int controller) = 0;
    virtual bool Reserved3(int, int) { return false; }
    virtual int GetControllerCount() = 0;
    virtual int Reserved5() { return 0; }
    virtual int Reserved6() { return 1; }
    virtual void Update(float dt) = 0;
    virtual void ReleaseRumbles();
    virtual void SetMouseSensitivity(float value) = 0;
    // Captures the mouse (or lets it go) and, with clip, confines the cursor;
    // while both are asked the game holds the mouse: its raw motion, no cursor.
    virtual void SetCursorCapture(bool clip, bool capture) = 0;
    virtual int32_t GetAnyInput(int controller);
    virtual int32_t GetAnyPadInput(int controller);
    virtual int32_t GetAnyMouseInput(int controller);
    virtual int32_t GetAnyKey(int controller) = 0;
    virtual int32_t GetAnyPadButtonKeyOrMouseButton(int controller);
    virtual int32_t GetAnyPadButtonOrHat(int controller);
    virtual int32_t GetAnyMouseButton(int controller);
    virtual int32_t GetAnyKeyPadButtonOrMouseButton(int controller);
    virtual int32_t GetAnyPadButton(int controller);
    virtual int32_t GetAnyStickOrMouseMove(int controller);
    virtual int32_t GetAnyStickDirection(int controller);
    virtual int32_t GetAnyMouseMove(int controller);
    virtual int32_t GetAnyPadExtraStickOrMouseMove(int controller);
    virtual int32_t GetAnyPadExtra(int) { return 0; }
    virtual const char* GetButtonName(int32_t code);
    virtual bool WasPressed(int controller, int32_t code, float threshold) = 0;
    virtual bool IsDown(int controller, int32_t code, float threshold) = 0;
    virtual bool WasReleased(int controller, int32_t code, float threshold) = 0;
    virtual bool IsUp(int controller, int32_t code, float threshold);
    virtual float GetAxisValue(int controller, int32_t code, float deadZone, float threshold, float scale) = 0;
    virtual bool IsMouseCode(int32_t code);
    virtual bool Reserved34(int32_t) { return false; }
    virtual bool Reserved35(int32_t) { return false; }
    // The PC device sends nothing to the motors.
    virtual void SetMotors(int controller, float motor1, float motor2);
    // The system cursor over the window's client area, for pointing in
    // menus: x from the left and y from the bottom, clamped to the area and
    // divided by its size. False when it is not known (no window, or the
    // cursor over no window of the program).
    virtual bool GetCursorPosition(float* x, float* y);

    virtual ~KIV_Input();

    KIV_Rumbles& Rumbles() { return m_rumbles; }
    // True when a key, mouse button or controller button went down in this update.
    bool IsAnyKeyPressed(int controller);

  protected:
    KIV_Rumbles m_rumbles;
};

class KIV_PCInput : public KIV_Input {
  public:
    // The process-wide service, made on first use; each call adds one user.
    static KIV_Input* Create();

    void Release() override;
    bool Init(int rumbleCount, int a, int b, int c, int d, bool clipCursor, Win_Window* window) override;
    bool IsControllerValid(int) override { return true; }
    int GetControllerCount() override { return 1; }
    void Update(float dt) override;
    void SetMouseSensitivity(float value) override { m_mouseSensitivity = value; }
    void SetCursorCapture(bool clip, bool capture) override;
    int32_t GetAnyKey(int controller) override;
    bool WasPressed(int controller, int32_t code, float threshold) override;
    bool IsDown(int controller, int32_t code, float threshold) override;
    bool WasReleased(int controller, int32_t code, float threshold) override;
    float GetAxisValue(int controller, int32_t code, float deadZone, float threshold, float scale) override;
    bool GetCursorPosition(float* x, float* y) override;

    // State for tests and tools.
    uint8_t GetKeyState(int key) const { return key > 0 && key < 256 ? m_keys[key] : 0; }
    const KIV_MouseState& GetMouse() const { return m_mouse; }
    float GetStickValue(int index) const { return index >= 0 && index < 4 ? m_sticks[index] : 0.0f; }
    bool HasController() const { return m_controller != nullptr; }
    // Whether the game holds the mouse (SetCursorCapture with clip and capture).
    bool HoldsMouse() const { return m_holdsMouse != 0; }

  protected:
    KIV_PCInput() = default;
    ~KIV_PCInput() override;

  private:
    friend class KIV_UseCounted<KIV_PCInput>;
    void SetUpController();
    void ReadKeyboard();
    void ReadMouse(float dt);
    void ReadController();
    // Whether the code is down in this update (previous = false) or the one before.
    bool DownIn(bool previous, int32_t code, float threshold) const;

    uint8_t m_initialised = 0;
    DI_Device* m_mouseDevice = nullptr;
    KIV_MouseState m_mouse{};
    DI_Device* m_keyboardDevice = nullptr;
    uint8_t m_keys[256] = {};
    DI_Input* m_directInput = nullptr;
    DI_Device* m_controller = nullptr;
    uint8_t m_caps[44] = {};
    KIV_ControllerState m_pad{};
    KIV_ControllerState m_prevPad{};
    float m_sticks[4] = {};
    float m_prevSticks[4] = {};
    Win_Window* m_window = nullptr;
    float m_mouseSensitivity = 1.0f;
    uint8_t m_clipCursor = 0;
    uint8_t m_holdsMouse = 0;
    int m_useCount = 0;
};
