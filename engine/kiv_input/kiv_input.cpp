/*
 * Turns keyboard, mouse and controller state into answers about integer input codes. Init opens
 * the devices; Update then copies their state into current and previous snapshots and steps the
 * rumbles. DownIn looks a code up in either snapshot, and the pressed and released queries use it
 * for codes whose change is not already stored. The searches of the base class go through the
 * virtual queries, so they depend on no particular device. Call Update once per frame and ask
 * afterwards: a second call moves a newly pressed key on to held, and WasPressed no longer sees
 * the press.
 */
#include "engine/kiv_input/kiv_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "platform/dinput/dinput.h"

namespace {

constexpr int32_t kMouseUp = 65536, kMouseDown = 65537, kMouseLeft = 65538, kMouseRight = 65539;
constexpr int32_t kMouseButton0 = 65540, kMouseButton7 = 65547;
constexpr int32_t kWheelForward = 65548, kWheelBack = 65549;
// Centre and half range of a raw axis at once: raw 0 becomes -1, 32255 becomes 0 and 64510 becomes
// +1. Nothing clamps the result, so a larger raw value goes past +1.
constexpr float kStickCentre = 32255.0f;

// Hat quarters in hundredths of a degree; each angle belongs to one code only.
bool HatIn(int32_t code, int32_t angle) {
    if (angle < 0 || angle >= 36000) return false;  // centred (or out of range)
    switch (code) {
        case -33:
            return angle >= 4500 && angle < 13500;
        case -34:
            return angle >= 13500 && angle < 22500;
        case -35:
            return angle >= 22500 && angle < 31500;
        case -36:
            // This quarter spans the wrap at 0, so it needs an "or": 35000 and 1000 both belong to
            // it, while 4500 already belongs to -33.
            return angle < 4500 || angle >= 31500;
        default:
            return false;
    }
}

// Stick codes: which stick value, and its direction (+1: at or above +threshold).
bool StickOf(int32_t code, int* index, int* direction) {
    // The codes -37 and -42 name no stick. On false the outputs keep their old values, so the
    // answer must be tested before they are used.
    switch (code) {
        case -38: *index = 1, *direction = +1; return true;
        case -39: *index = 1, *direction = -1; return true;
        case -40: *index = 0, *direction = -1; return true;
        case -41: *index = 0, *direction = +1; return true;
        case -43: *index = 3, *direction = +1; return true;
        case -44: *index = 3, *direction = -1; return true;
        case -45: *index = 2, *direction = -1; return true;
        case -46: *index = 2, *direction = +1; return true;
        default: return false;
    }
}

struct ButtonName {
    int32_t code;
    const char* name;
};
// The texts the game shows for codes; kept as they are, some pairs included.
constexpr ButtonName kNames[] = {
    {2, "KBD 1"},          {3, "KBD 2"},           {4, "KBD 3"},            {5, "KBD 4"},
    {6, "KBD 5"},          {7, "KBD 6"},           {8, "KBD 7"},            {9, "KBD 8"},
    {10, "KBD 9"},         {11, "KBD 0"},          {16, "KBD Q"},           {17, "KBD W"},
    {18, "KBD E"},         {19, "KBD R"},          {20, "KBD T"},           {21, "KBD Y"},
    {22, "KBD U"},         {23, "KBD I"},          {24, "KBD O"},           {25, "KBD P"},
    {30, "KBD A"},         {31, "KBD S"},          {32, "KBD D"},           {33, "KBD F"},
    {34, "KBD G"},         {35, "KBD H"},          {36, "KBD J"},           {37, "KBD K"},
    {38, "KBD L"},         {44, "KBD Z"},          {45, "KBD X"},           {46, "KBD C"},
    {47, "KBD V"},         {48, "KBD B"},          {49, "KBD N"},           {50, "KBD M"},
    {-1, "1 Button"},      {-2, "2 Button"},       {-3, "3 Button"},        {-4, "4 Button"},
    {-5, "5 Button"},      {-6, "6 Button"},       {-7, "7 Button"},        {-8, "8 Button"},
    {-9, "Left Trigger"},  {-10, "Right Trigger"}, {-11, "Rumble On/Off"},  {-12, "Profile Editor"},
    {-33, "DPad Up"},      {-34, "DPad Down"},     {-35, "DPad Left"},      {-36, "DPad Right"},
    {-38, "Left Axis Up"}, {-39, "Left Axis Down"}, {-40, "Left Axis Left"}, {-41, "Left Axis Right"},
    {-43, "Left Axis Up"}, {-44, "Right Axis Down"}, {-45, "Right Axis Left"}, {-46, "Right Axis Right"},
};

// The first code of the list that is down at the threshold, else 0.
template <size_t N>
int32_t FirstDown(KIV_Input* input, int controller, const int32_t (&codes)[N], float threshold) {
    // The order of the list settles ties when several codes are down at once, so reordering a list
    // changes which input is reported.
    for (int32_t code : codes)
        if (input->IsDown(controller, code, threshold)) return code;
    return 0;
}

}  // namespace

// --- The base service ------------------------------------------------------------------------

KIV_Input::~KIV_Input() { KIV_FreeRumbles(&m_rumbles); }

// The PC service calls this from its destructor and the base destructor frees again;
// KIV_FreeRumbles nulls what it frees, so the second pass finds nothing to do.
void KIV_Input::ReleaseRumbles() { KIV_FreeRumbles(&m_rumbles); }

void KIV_Input::SetMotors(int, float, float) {}

// Built on WasPressed, so an input held since an earlier update does not count. Hat directions,
// sticks, wheel and mouse movement are left out.
bool KIV_Input::IsAnyKeyPressed(int controller) {
    if (!IsControllerValid(controller)) return false;
    for (int32_t code = 1; code <= 255; ++code)
        if (WasPressed(controller, code, 0.5f)) return true;
    for (int32_t code = kMouseButton0; code <= kMouseButton7; ++code)
        if (WasPressed(controller, code, 0.5f)) return true;
    for (int32_t code = -12; code <= -1; ++code)
        if (WasPressed(controller, code, 0.5f)) return true;
    return false;
}

// Controller first, then mouse, then keyboard; the first device with something down hides the
// others. 0 means nothing is down, which works because no input has the code 0.
int32_t KIV_Input::GetAnyInput(int controller) {
    if (!IsControllerValid(controller)) return 0;
    if (int32_t c = GetAnyPadInput(controller)) return c;
    if (int32_t c = GetAnyMouseInput(controller)) return c;
    return GetAnyKey(controller);
}

int32_t KIV_Input::GetAnyPadInput(int controller) {
    if (!IsControllerValid(controller)) return 0;
    if (int32_t c = GetAnyPadButtonOrHat(controller)) return c;
    return GetAnyStickDirection(controller);
}

int32_t KIV_Input::GetAnyMouseInput(int controller) {
    if (int32_t c = GetAnyMouseButton(controller)) return c;
    return GetAnyMouseMove(controller);
}

int32_t KIV_Input::GetAnyPadButtonKeyOrMouseButton(int controller) {
    if (int32_t c = GetAnyPadButtonOrHat(controller)) return c;
    if (int32_t c = GetAnyKey(controller)) return c;
    return GetAnyMouseButton(controller);
}

int32_t KIV_Input::GetAnyPadButtonOrHat(int controller) {
    if (int32_t c = GetAnyPadButton(controller)) return c;
    return GetAnyPadExtra(controller);
}

int32_t KIV_Input::GetAnyMouseButton(int controller) {
    // The last two codes are the wheel, so a wheel step counts as a button here.
    static constexpr int32_t codes[] = {65540, 65541, 65542, 65543, 65544, 65545, 65546, 65547, 65548, 65549};
    return FirstDown(this, controller, codes, 0.5f);
}

int32_t KIV_Input::GetAnyKeyPadButtonOrMouseButton(int controller) {
    if (int32_t c = GetAnyKey(controller)) return c;
    if (int32_t c = GetAnyPadButton(controller)) return c;
    return GetAnyMouseButton(controller);
}

int32_t KIV_Input::GetAnyPadButton(int controller) {
    // Searched from -12 up to -1, so the highest button number wins: with buttons 1 and 8 down the
    // answer is -8. The hat is tried after all buttons.
    static constexpr int32_t buttons[] = {-12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1};
    static constexpr int32_t hats[] = {-36, -35, -34, -33};
    if (int32_t c = FirstDown(this, controller, buttons, 0.5f)) return c;
    return FirstDown(this, controller, hats, 0.5f);
}

int32_t KIV_Input::GetAnyStickOrMouseMove(int controller) {
    if (int32_t c = GetAnyStickDirection(controller)) return c;
    return GetAnyMouseMove(controller);
}

int32_t KIV_Input::GetAnyStickDirection(int controller) {
    // A diagonal push reports one direction, the earlier in this list: -40 wins over -38. The 0.75
    // threshold keeps a stick resting somewhat off centre from being taken for a choice.
    static constexpr int32_t codes[] = {-40, -41, -38, -39, -45, -46, -43, -44};
    return FirstDown(this, controller, codes, 0.75f);
}

int32_t KIV_Input::GetAnyMouseMove(int controller) {
    static constexpr int32_t codes[] = {kMouseUp, kMouseDown, kMouseLeft, kMouseRight};
    return FirstDown(this, controller, codes, 0.5f);
}

int32_t KIV_Input::GetAnyPadExtraStickOrMouseMove(int controller) {
    if (int32_t c = GetAnyPadExtra(controller)) return c;
    if (int32_t c = GetAnyStickDirection(controller)) return c;
    return GetAnyMouseMove(controller);
}

const char* KIV_Input::GetButtonName(int32_t code) {
    for (const ButtonName& n : kNames)
        if (n.code == code) return n.name;
    return "Unknown Button";
}

bool KIV_Input::IsUp(int controller, int32_t code, float threshold) { return !IsDown(controller, code, threshold); }

bool KIV_Input::IsMouseCode(int32_t code) { return code >= KIV_INPUT_MOUSE_FIRST && code <= KIV_INPUT_MOUSE_LAST; }

// --- The PC service --------------------------------------------------------------------------

KIV_Input* KIV_PCInput::Create() { return KIV_UseCounted<KIV_PCInput>::Acquire(); }

void KIV_PCInput::Release() { KIV_UseCounted<KIV_PCInput>::Release(this); }

// Answers true even if DirectInput or a device cannot be opened; the reads and queries test the
// device pointers. A repeated call while DirectInput exists keeps the devices and takes over the
// new window and clip setting.
bool KIV_PCInput::Init(int, int, int, int, int, bool clipCursor, Win_Window* window) {
    m_window = window;
    m_clipCursor = clipCursor ? 1 : 0;
    if (m_directInput == nullptr && DI_Create(&m_directInput) == DI_OK) {
        if (m_directInput->CreateDevice(DI_MOUSE, &m_mouseDevice) == DI_OK) {
            // Foreground access ends when the window loses the focus, which is why the reads below
            // acquire the device again after a failed read.
            m_mouseDevice->SetCooperativeLevel(window, DI_FOREGROUND | DI_NONEXCLUSIVE);
            m_mouseDevice->Acquire();
        }
        if (m_directInput->CreateDevice(DI_KEYBOARD, &m_keyboardDevice) == DI_OK) {
            m_keyboardDevice->SetCooperativeLevel(window, DI_FOREGROUND | DI_NONEXCLUSIVE | DI_NOWINKEY);
            m_keyboardDevice->Acquire();
        }
        SetUpController();
    }
    // Comes after the devices are made, because SetCursorCapture returns at once without a mouse
    // device.
    SetCursorCapture(true, true);
    m_initialised = 1;
    return true;
}

void KIV_PCInput::SetUpController() {
    if (m_directInput->CreateDevice(DI_CONTROLLER, &m_controller) != DI_OK) return;
    m_controller->SetCooperativeLevel(m_window, DI_EXCLUSIVE | DI_BACKGROUND);
    auto* caps = reinterpret_cast<DI_Capabilities*>(m_caps);
    m_controller->GetCapabilities(caps);
    // The custom format: the axes from offset 12 down to 0 in enumeration
    // order, the first hat at 16, twelve buttons from 20.
    DI_Object objects[32];
    uint32_t count = std::min<uint32_t>(m_controller->EnumObjects(objects, 32), 32);
    DI_FormatEntry format[24];
    uint32_t n = 0, axes = 0, hats = 0, buttons = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const DI_Object& o = objects[i];
        // The axis counter advances only when an entry is written, so the first axis goes to
        // offset 12, the second to 8 and the fourth to 0.
        if (o.kind == DI_OBJECT_AXIS && axes < 4)
            format[n++] = {o, 12 - 4 * axes++};
        else if (o.kind == DI_OBJECT_POV && hats++ == 0)
            format[n++] = {o, 16};
        else if (o.kind == DI_OBJECT_BUTTON && buttons < 12)
            format[n++] = {o, 20 + buttons++};
    }
    m_controller->SetDataFormat(format, n, sizeof(KIV_ControllerState));
    // Zero would be a real angle, inside the quarter of -36, and would show that direction as down
    // until the first read.
    m_pad.pov = m_prevPad.pov = -1;
    m_controller->Acquire();
}

KIV_PCInput::~KIV_PCInput() {
    ReleaseRumbles();
    // Each device is unacquired before it is released, and the DirectInput object that created
    // them goes last.
    if (m_controller != nullptr) {
        m_controller->Unacquire();
        m_controller->Release();
    }
    if (m_mouseDevice != nullptr) {
        DI_HoldMouse(m_window, false);
        DI_CaptureMouse(m_window, true);
        if (m_clipCursor) DI_ClipCursor(m_window, false, nullptr);
        m_mouseDevice->Unacquire();
        m_mouseDevice->Release();
    }
    if (m_keyboardDevice != nullptr) {
        m_keyboardDevice->Unacquire();
        m_keyboardDevice->Release();
    }
    if (m_directInput != nullptr) m_directInput->Release();
}

void KIV_PCInput::SetCursorCapture(bool clip, bool capture) {
    if (m_mouseDevice == nullptr) return;
    DI_CaptureMouse(m_window, capture);
    // The game has the mouse while it captures and clips it (active, not paused).
    m_holdsMouse = clip && capture ? 1 : 0;
    DI_HoldMouse(m_window, m_holdsMouse != 0);
    if (!m_clipCursor) return;
    int rect[4];
    if (clip && DI_ClipCursor(m_window, true, rect))
        KIV_DebugPrintf("Cursor clipped from (%d,%d) to (%d,%d)\n", rect[0], rect[1], rect[2], rect[3]);
    else if (!clip)
        DI_ClipCursor(m_window, false, nullptr);
}

bool KIV_Input::GetCursorPosition(float* x, float* y) {
    *x = *y = 0.5f;
    return false;
}

// The window measures y downwards and the answer upwards, hence h - py: in an 800 by 600 area the
// point (200, 150) gives 0.25 and 0.75. A cursor left of the area gives x = 0. When the position
// is unknown, both are set to 0.5.
bool KIV_PCInput::GetCursorPosition(float* x, float* y) {
    int px = 0, py = 0, w = 0, h = 0;
    if (!DI_GetCursorPosition(m_window, &px, &py, &w, &h)) {
        *x = *y = 0.5f;
        return false;
    }
    *x = float(std::clamp(px, 0, w)) / float(w);
    *y = float(h - std::clamp(py, 0, h)) / float(h);
    return true;
}

// --- Reading the devices ---------------------------------------------------------------------

void KIV_PCInput::ReadKeyboard() {
    if (m_keyboardDevice == nullptr) return;
    uint8_t state[256];
    if (m_keyboardDevice->GetDeviceState(sizeof(state), state) != DI_OK) {
        m_keyboardDevice->Acquire();  // this update's keys are skipped
        return;
    }
    // A key down for three updates and then let go reads 1, 2, 2, 3, 0: pressed and released each
    // last one update, which makes them usable as edges.
    for (int k = 0; k < 256; ++k) {
        uint8_t& s = m_keys[k];
        if (state[k] & DI_DOWN)
            s = (s == KIV_KEY_UP || s == KIV_KEY_RELEASED) ? KIV_KEY_PRESSED : KIV_KEY_HELD;
        else
            s = (s == KIV_KEY_PRESSED || s == KIV_KEY_HELD) ? KIV_KEY_RELEASED : KIV_KEY_UP;
    }
}

void KIV_PCInput::ReadMouse(float dt) {
    if (m_mouseDevice == nullptr) return;
    DI_MouseState raw{};
    if (m_mouseDevice->GetDeviceState(sizeof(raw), &raw) != DI_OK) {
        m_mouseDevice->Acquire();
        if (m_mouseDevice->GetDeviceState(sizeof(raw), &raw) != DI_OK) return;
    }
    KIV_MouseState& m = m_mouse;
    m.prevX = m.x;
    m.prevY = m.y;
    m.prevZ = m.z;
    m.prevButtons = m.buttons;
    // Movement per 30th of a second, whatever the frame time.
    float scale = dt != 0.0f ? (1.0f / 30.0f) / dt : 1.0f;
    // The scale makes a hand speed read the same at any frame rate: 20 counts in 1/30 s and 10
    // counts in 1/60 s both give 2.0. The wheel below is left unscaled.
    m.x = scale * float(raw.x) * 0.1f;
    m.y = scale * float(raw.y) * 0.1f;
    m.z = float(raw.z);
    m.buttons = 0;
    for (int i = 0; i < 8; ++i)
        if (raw.buttons[i] & DI_DOWN) m.buttons |= 1u << i;
    // With buttons 0 and 1 down before and 1 and 2 down now, the masks are 0b011 and 0b110:
    // pressed is 0b100 and released is 0b001.
    m.pressed = m.buttons & ~m.prevButtons;
    m.released = m.prevButtons & ~m.buttons;
}

void KIV_PCInput::ReadController() {
    if (m_controller == nullptr) return;
    m_controller->Poll();
    // Read into a local first, so a failed read leaves the current and previous snapshots
    // untouched.
    KIV_ControllerState state;
    if (m_controller->GetDeviceState(sizeof(state), &state) != DI_OK) {
        m_controller->Acquire();
        if (m_controller->GetDeviceState(sizeof(state), &state) != DI_OK) return;
    }
    m_prevPad = m_pad;
    m_pad = state;
    for (int i = 0; i < 4; ++i) {
        m_prevSticks[i] = m_sticks[i];
        m_sticks[i] = (float(m_pad.axes[i]) - kStickCentre) * (1.0f / kStickCentre);
    }
}

void KIV_PCInput::Update(float dt) {
    ReadKeyboard();
    ReadMouse(dt);
    ReadController();
    StepRumbles(this, dt);
}

// --- Queries ---------------------------------------------------------------------------------

bool KIV_PCInput::DownIn(bool previous, int32_t code, float threshold) const {
    if (code >= 1 && code <= 255) {
        uint8_t s = m_keys[code];
        // The state also tells the update before: a held or just released key was down then, a
        // just pressed one was not. No second key array is needed.
        return previous ? (s == KIV_KEY_HELD || s == KIV_KEY_RELEASED) : (s == KIV_KEY_PRESSED || s == KIV_KEY_HELD);
    }
    if (code >= KIV_INPUT_MOUSE_FIRST && code <= KIV_INPUT_MOUSE_LAST) {
        const KIV_MouseState& m = m_mouse;
        float x = previous ? m.prevX : m.x, y = previous ? m.prevY : m.y, z = previous ? m.prevZ : m.z;
        switch (code) {
            case kMouseUp: return y < -threshold;
            case kMouseDown: return y > threshold;
            case kMouseLeft: return x < -threshold;
            case kMouseRight: return x > threshold;
            case kWheelForward: return z > threshold;
            case kWheelBack: return z < -threshold;
            default: {
                uint32_t bit = 1u << (code - kMouseButton0);
                return ((previous ? m.prevButtons : m.buttons) & bit) != 0;
            }
        }
    }
    if (m_controller == nullptr) return false;
    const KIV_ControllerState& pad = previous ? m_prevPad : m_pad;
    // -1 maps to buttons[0] and -12 to buttons[11]; the range test keeps other codes off the
    // array.
    if (code >= -12 && code <= -1) return (pad.buttons[-code - 1] & DI_DOWN) != 0;
    if (code >= -36 && code <= -33) return HatIn(code, pad.pov);
    int index = 0, direction = 0;
    if (StickOf(code, &index, &direction)) {
        float v = previous ? m_prevSticks[index] : m_sticks[index];
        // The threshold itself counts as down, unlike for the mouse. At threshold 0 a centred
        // stick is down in both directions.
        return direction > 0 ? v >= threshold : v <= -threshold;
    }
    return false;
}

bool KIV_PCInput::IsDown(int, int32_t code, float threshold) { return DownIn(false, code, threshold); }

bool KIV_PCInput::WasPressed(int, int32_t code, float threshold) {
    if (code >= 1 && code <= 255) return m_keys[code] == KIV_KEY_PRESSED;
    if (code >= kMouseButton0 && code <= kMouseButton7) return (m_mouse.pressed >> (code - kMouseButton0)) & 1u;
    // The rest have no stored edge, so both snapshots are compared at the same threshold: a stick
    // going from 0.4 to 0.8 is pressed at 0.5 but not at 0.3.
    return DownIn(false, code, threshold) && !DownIn(true, code, threshold);
}

bool KIV_PCInput::WasReleased(int, int32_t code, float threshold) {
    if (code >= 1 && code <= 255) return m_keys[code] == KIV_KEY_RELEASED;
    if (code >= kMouseButton0 && code <= kMouseButton7) return (m_mouse.released >> (code - kMouseButton0)) & 1u;
    return DownIn(true, code, threshold) && !DownIn(false, code, threshold);
}

int32_t KIV_PCInput::GetAnyKey(int) {
    // Starts at 1, since 0 is the answer for no key. The lowest key number wins.
    for (int k = 1; k < 256; ++k)
        if (m_keys[k] == KIV_KEY_PRESSED || m_keys[k] == KIV_KEY_HELD) return k;
    return 0;
}

// Each mouse or stick code answers for its own direction and gives 0 for the opposite one, so a
// full axis takes two codes. The dead zone applies to sticks only, the threshold to codes that are
// simply down or up, and the sensitivity to the mouse alone.
float KIV_PCInput::GetAxisValue(int controller, int32_t code, float deadZone, float threshold, float scale) {
    const KIV_MouseState& m = m_mouse;
    switch (code) {
        case kMouseUp: return scale * std::fmax(-m.y, 0.0f) * m_mouseSensitivity;
        case kMouseDown: return scale * std::fmax(m.y, 0.0f) * m_mouseSensitivity;
        case kMouseLeft: return scale * std::fmax(-m.x, 0.0f) * m_mouseSensitivity;
        case kMouseRight: return scale * std::fmax(m.x, 0.0f) * m_mouseSensitivity;
        case kWheelForward: return scale * std::fmax(m.z, 0.0f) * m_mouseSensitivity;
        case kWheelBack: return scale * std::fmax(-m.z, 0.0f) * m_mouseSensitivity;
        default: break;
    }
    int index = 0, direction = 0;
    if (StickOf(code, &index, &direction)) {
        // A dead zone of 1 would divide by zero below; the negated test refuses NaN as well.
        if (m_controller == nullptr || !(deadZone < 1.0f)) return 0.0f;
        float v = m_sticks[index] * float(direction);
        // Rescales what lies past the dead zone, so the value rises from 0 without a jump: with
        // dead zone 0.2 a stick at 0.6 gives (0.6 - 0.2) / 0.8 = 0.5 of scale.
        return v > deadZone ? scale * (v - deadZone) / (1.0f - deadZone) : 0.0f;
    }
    return IsDown(controller, code, threshold) ? scale : 0.0f;
}
