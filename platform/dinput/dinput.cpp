/*
 * Offers SDL's keyboard, mouse and game controllers through an interface in the style of
 * DirectInput. DI_Create gives a DI_Input, whose CreateDevice makes a DI_Device. A device must be
 * acquired before Poll and GetDeviceState work, and a controller also needs SetDataFormat to lay
 * out its state. While a DI_Script is set, device state and cursor position come from it instead
 * of SDL. The script pointer, the wheel count and the mouse hold are shared by all devices and
 * windows. The functions at the end hold, locate, capture and confine the mouse.
 */
#include "platform/dinput/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/win_window.h"

namespace {

// Borrowed from the caller of DI_SetScript and not freed here, so the script must outlive its use.
// Null means live input.
DI_Script* g_script = nullptr;
// Records what DI_HoldMouse was last asked for, even if SDL refused it.
bool g_mouseHeld = false;
int g_wheel = 0;  // wheel movement since the last mouse read, in notches
// Guards against adding the watch twice, which would count every notch double.
bool g_wheelWatch = false;

// The wheel only arrives as events, which the message pump takes: a watch
// sees each one as it is queued.
int WatchWheel(void*, SDL_Event* event) {
    // A flipped wheel reports the opposite sign, so it is negated to keep one meaning for g_wheel.
    if (event->type == SDL_MOUSEWHEEL)
        g_wheel += event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y;
    // SDL ignores what an event watch returns, and the event still reaches the queue.
    return 0;
}

// The controller's objects in enumeration order: four axes, one hat, twelve buttons.
constexpr SDL_GameControllerAxis kAxes[DI_CONTROLLER_AXES] = {
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_LEFTX};
// The input service reads a stick's vertical axis as growing upward (its
// "axis up" codes test the high end); SDL's grows downward.
constexpr bool kAxisUpward[DI_CONTROLLER_AXES] = {true, false, true, false};
// Indices into the button list, counted from 0. SDL reports triggers as axes, so kButtons has no
// SDL button in these two places; change both tables together.
constexpr int kTriggerButtons[2] = {8, 9};  // buttons 9 and 10 are the triggers
constexpr SDL_GameControllerButton kButtons[DI_CONTROLLER_BUTTONS] = {
    SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,      SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,   SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK};
// About half of a trigger's travel from 0 to 32767. The test is strictly greater, so exactly 16384
// still counts as up.
constexpr int16_t kTriggerDown = 16384;

// Gives hundredths of a degree, clockwise from up: up with right makes x = 1 and y = 1, so
// angles[2][2] = 4500. Opposite directions cancel out, so left and right together count as
// neither.
int32_t HatAngle(bool up, bool right, bool down, bool left) {
    int x = (right ? 1 : 0) - (left ? 1 : 0);
    int y = (up ? 1 : 0) - (down ? 1 : 0);
    if (x == 0 && y == 0) return DI_POV_CENTRED;
    // Rows go from down to up and columns from left to right. The -1 in the middle is never read,
    // because the centred case has already returned.
    static const int32_t angles[3][3] = {{22500, 18000, 13500}, {27000, -1, 9000}, {31500, 0, 4500}};
    return angles[y + 1][x + 1];
}

// DirectInput key numbers (the PC's set-1 scan codes, extended keys from 0x80) and SDL's scancodes.
constexpr DI_KeyEntry kKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE},       {0x02, SDL_SCANCODE_1},           {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},            {0x05, SDL_SCANCODE_4},           {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},            {0x08, SDL_SCANCODE_7},           {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},            {0x0B, SDL_SCANCODE_0},           {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},       {0x0E, SDL_SCANCODE_BACKSPACE},   {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},            {0x11, SDL_SCANCODE_W},           {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},            {0x14, SDL_SCANCODE_T},           {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},            {0x17, SDL_SCANCODE_I},           {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},            {0x1A, SDL_SCANCODE_LEFTBRACKET}, {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN},       {0x1D, SDL_SCANCODE_LCTRL},       {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},            {0x20, SDL_SCANCODE_D},           {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},            {0x23, SDL_SCANCODE_H},           {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},            {0x26, SDL_SCANCODE_L},           {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE},   {0x29, SDL_SCANCODE_GRAVE},       {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH},    {0x2C, SDL_SCANCODE_Z},           {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},            {0x2F, SDL_SCANCODE_V},           {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},            {0x32, SDL_SCANCODE_M},           {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},       {0x35, SDL_SCANCODE_SLASH},       {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY},  {0x38, SDL_SCANCODE_LALT},        {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},     {0x3B, SDL_SCANCODE_F1},          {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},           {0x3E, SDL_SCANCODE_F4},          {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},           {0x41, SDL_SCANCODE_F7},          {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},           {0x44, SDL_SCANCODE_F10},         {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK},   {0x47, SDL_SCANCODE_KP_7},        {0x48, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_KP_9},         {0x4A, SDL_SCANCODE_KP_MINUS},    {0x4B, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},         {0x4D, SDL_SCANCODE_KP_6},        {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_KP_1},         {0x50, SDL_SCANCODE_KP_2},        {0x51, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_KP_0},         {0x53, SDL_SCANCODE_KP_PERIOD},   {0x56, SDL_SCANCODE_NONUSBACKSLASH},
    {0x57, SDL_SCANCODE_F11},          {0x58, SDL_SCANCODE_F12},         {0x64, SDL_SCANCODE_F13},
    {0x65, SDL_SCANCODE_F14},          {0x66, SDL_SCANCODE_F15},         {0x8D, SDL_SCANCODE_KP_EQUALS},
    {0x9C, SDL_SCANCODE_KP_ENTER},     {0x9D, SDL_SCANCODE_RCTRL},       {0xB5, SDL_SCANCODE_KP_DIVIDE},
    {0xB7, SDL_SCANCODE_PRINTSCREEN},  {0xB8, SDL_SCANCODE_RALT},        {0xC5, SDL_SCANCODE_PAUSE},
    {0xC7, SDL_SCANCODE_HOME},         {0xC8, SDL_SCANCODE_UP},          {0xC9, SDL_SCANCODE_PAGEUP},
    {0xCB, SDL_SCANCODE_LEFT},         {0xCD, SDL_SCANCODE_RIGHT},       {0xCF, SDL_SCANCODE_END},
    {0xD0, SDL_SCANCODE_DOWN},         {0xD1, SDL_SCANCODE_PAGEDOWN},    {0xD2, SDL_SCANCODE_INSERT},
    {0xD3, SDL_SCANCODE_DELETE},       {0xDB, SDL_SCANCODE_LGUI},        {0xDC, SDL_SCANCODE_RGUI},
    {0xDD, SDL_SCANCODE_APPLICATION},
};

// Starts SDL's controller support on first need, so the program's own SDL setup does not have to
// include it. A failed start is tried again on the next call.
bool EnsureControllers() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

}  // namespace

// --- Keys ----------------------------------------------------------------------------------------

const DI_KeyEntry* DI_KeyTable(size_t* count) {
    // The table is static: the pointer stays valid and must not be freed. A null count is allowed.
    if (count != nullptr) *count = sizeof(kKeys) / sizeof(kKeys[0]);
    return kKeys;
}

// A linear search that answers SDL_SCANCODE_UNKNOWN for numbers outside the table; 0x1E gives
// SDL_SCANCODE_A.
int DI_KeyToScancode(int key) {
    for (const DI_KeyEntry& e : kKeys)
        if (e.key == key) return e.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

int DI_ScancodeToKey(int scancode) {
    for (const DI_KeyEntry& e : kKeys)
        if (e.scancode == scancode) return e.key;
    // No key in the table has the number 0, so it can stand for no match.
    return 0;
}

// --- Script ---------------------------------------------------------------------------------------

void DI_SetScript(DI_Script* script) { g_script = script; }

// Clearing everything leaves keys and buttons up, no device lost and no pointer set. Values whose
// resting state is not zero are filled in afterwards: a connected controller, sticks in the middle
// of 0 to 65535 and a centred hat. This does not install the script.
void DI_ResetScript(DI_Script* script) {
    std::memset(script, 0, sizeof(*script));
    script->controller = true;
    for (int32_t& a : script->axes) a = 32767;
    script->pov = DI_POV_CENTRED;
}

// --- Interface and devices ------------------------------------------------------------------------

DI_RESULT DI_Create(DI_Input** input) {
    if (input == nullptr) return DI_ERR_INVALID_PARAM;
    *input = new DI_Input();
    return DI_OK;
}

// Objects are not reference counted: one Release deletes the object, and the pointer must not be
// used again.
void DI_Input::Release() { delete this; }

DI_RESULT DI_Input::CreateDevice(DI_DeviceKind kind, DI_Device** device) {
    if (device == nullptr) return DI_ERR_INVALID_PARAM;
    *device = nullptr;
    void* controller = nullptr;
    if (kind == DI_CONTROLLER) {
        // A scripted controller keeps a null m_controller. If the script is removed later, reading
        // that device reports DI_ERR_INPUT_LOST.
        if (g_script != nullptr) {
            if (!g_script->controller) return DI_ERR_DEVICE_NOT_REGISTERED;
        } else {
            if (!EnsureControllers()) return DI_ERR_DEVICE_NOT_REGISTERED;
            // Takes the first game controller that opens and moves on past one that fails.
            // Joysticks that SDL does not know as game controllers are skipped.
            for (int i = 0; i < SDL_NumJoysticks() && controller == nullptr; ++i)
                if (SDL_IsGameController(i)) controller = SDL_GameControllerOpen(i);
            if (controller == nullptr) return DI_ERR_DEVICE_NOT_REGISTERED;
        }
    } else if (kind == DI_MOUSE && !g_wheelWatch) {
        // Added with the first mouse device, so wheel movement before that is not counted.
        SDL_AddEventWatch(&WatchWheel, nullptr);
        g_wheelWatch = true;
    }
    *device = new DI_Device(kind);
    (*device)->m_controller = controller;
    return DI_OK;
}

// Balances the SDL_GameControllerOpen in CreateDevice. The pointer is null for keyboards, mice and
// scripted controllers.
DI_Device::~DI_Device() {
    if (m_controller != nullptr) SDL_GameControllerClose(static_cast<SDL_GameController*>(m_controller));
}

void DI_Device::Release() { delete this; }

// The flags are only stored and the window is ignored; no SDL call follows from them here.
DI_RESULT DI_Device::SetCooperativeLevel(Win_Window*, uint32_t flags) {
    m_level = flags;
    return DI_OK;
}

// Only controllers have a layout to choose, as keyboard and mouse reads have a fixed size. All
// entries are checked before any is stored, so a refused call leaves the earlier layout in force.
DI_RESULT DI_Device::SetDataFormat(const DI_FormatEntry* entries, uint32_t count, uint32_t stateSize) {
    if (m_kind != DI_CONTROLLER || entries == nullptr || count > 24 || stateSize > 256) return DI_ERR_INVALID_PARAM;
    for (uint32_t i = 0; i < count; ++i) {
        // A button takes one byte, an axis or hat four, the same widths that ReadController
        // writes. In a state of 20 bytes an axis may start at 16 but not at 17.
        uint32_t width = entries[i].object.kind == DI_OBJECT_BUTTON ? 1 : 4;
        if (entries[i].offset + width > stateSize) return DI_ERR_INVALID_PARAM;
    }
    std::copy(entries, entries + count, m_format);
    m_formatCount = count;
    m_stateSize = stateSize;
    return DI_OK;
}

// With a script this also ends a simulated loss, so the usual recovery works: a read fails, the
// caller acquires again and the next read succeeds.
DI_RESULT DI_Device::Acquire() {
    m_acquired = true;
    if (g_script != nullptr) g_script->lost[m_kind] = false;
    return DI_OK;
}

DI_RESULT DI_Device::Unacquire() {
    m_acquired = false;
    return DI_OK;
}

DI_RESULT DI_Device::Poll() {
    if (!m_acquired) return DI_ERR_NOT_ACQUIRED;
    // Refreshes the pad values that ReadController fetches. Keyboard, mouse and scripted devices
    // have nothing to refresh.
    if (g_script == nullptr && m_controller != nullptr) SDL_GameControllerUpdate();
    return DI_OK;
}

// Counting goes on past capacity without writing, so passing null and 0 gives the size needed: 4
// axes + 1 hat + 12 buttons = 17. The indices are the ones that SetDataFormat entries refer to.
uint32_t DI_Device::EnumObjects(DI_Object* out, uint32_t capacity) const {
    if (m_kind != DI_CONTROLLER) return 0;
    uint32_t n = 0;
    auto add = [&](DI_ObjectKind kind, uint32_t index) {
        if (n < capacity && out != nullptr) out[n] = DI_Object{kind, index};
        ++n;
    };
    for (uint32_t i = 0; i < DI_CONTROLLER_AXES; ++i) add(DI_OBJECT_AXIS, i);
    add(DI_OBJECT_POV, 0);
    for (uint32_t i = 0; i < DI_CONTROLLER_BUTTONS; ++i) add(DI_OBJECT_BUTTON, i);
    return n;
}

DI_RESULT DI_Device::GetCapabilities(DI_Capabilities* caps) const {
    if (caps == nullptr) return DI_ERR_INVALID_PARAM;
    std::memset(caps, 0, sizeof(*caps));
    caps->size = sizeof(*caps);
    caps->deviceType = uint32_t(m_kind);
    if (m_kind == DI_CONTROLLER) {
        caps->axes = DI_CONTROLLER_AXES;
        caps->buttons = DI_CONTROLLER_BUTTONS;
        caps->povs = 1;
    } else if (m_kind == DI_MOUSE) {
        // Movement across, movement down and the wheel. Live reads fill only the first five of the
        // buttons.
        caps->axes = 3;
        caps->buttons = 8;
    } else {
        caps->buttons = 256;
    }
    return DI_OK;
}

// Works in two steps: it collects axes, hat and buttons in enumeration order from the script or
// the pad, then copies each to the offset that SetDataFormat gave it.
DI_RESULT DI_Device::ReadController(uint32_t size, uint8_t* out) {
    int32_t axes[DI_CONTROLLER_AXES];
    int32_t pov = DI_POV_CENTRED;
    uint8_t buttons[DI_CONTROLLER_BUTTONS] = {};
    if (g_script != nullptr) {
        std::copy(g_script->axes, g_script->axes + DI_CONTROLLER_AXES, axes);
        pov = g_script->pov;
        std::copy(g_script->buttons, g_script->buttons + DI_CONTROLLER_BUTTONS, buttons);
    } else {
        auto* pad = static_cast<SDL_GameController*>(m_controller);
        // Returns before out is touched, so an unplugged pad leaves the caller's buffer as it was.
        if (pad == nullptr || !SDL_GameControllerGetAttached(pad)) return DI_ERR_INPUT_LOST;
        for (int i = 0; i < DI_CONTROLLER_AXES; ++i) {
            int32_t v = SDL_GameControllerGetAxis(pad, kAxes[i]);
            // Shifts SDL's -32768 to 32767 into 0 to 65535. Upward axes are mirrored, so a stick
            // pushed fully up reads -32768 and gives 65535. At rest an upward axis gives 32767 and
            // the others 32768.
            axes[i] = kAxisUpward[i] ? 32767 - v : v + 32768;
        }
        for (int i = 0; i < DI_CONTROLLER_BUTTONS; ++i)
            if (kButtons[i] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(pad, kButtons[i]))
                buttons[i] = DI_DOWN;
        if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerDown)
            buttons[kTriggerButtons[0]] = DI_DOWN;
        if (SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerDown)
            buttons[kTriggerButtons[1]] = DI_DOWN;
        pov = HatAngle(SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP),
                       SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                       SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                       SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    }
    // Bytes that no entry claims, or whose entry names an axis or button the controller lacks,
    // read as zero.
    std::memset(out, 0, size);
    for (uint32_t i = 0; i < m_formatCount; ++i) {
        const DI_FormatEntry& e = m_format[i];
        if (e.offset >= size) continue;
        switch (e.object.kind) {
            case DI_OBJECT_AXIS:
                if (e.object.index < DI_CONTROLLER_AXES && e.offset + 4 <= size)
                    std::memcpy(out + e.offset, &axes[e.object.index], 4);
                break;
            case DI_OBJECT_POV:
                // The hat's index is not looked at, since there is only one.
                if (e.offset + 4 <= size) std::memcpy(out + e.offset, &pov, 4);
                break;
            case DI_OBJECT_BUTTON:
                if (e.object.index < DI_CONTROLLER_BUTTONS) out[e.offset] = buttons[e.object.index];
                break;
        }
    }
    return DI_OK;
}

DI_RESULT DI_Device::GetDeviceState(uint32_t size, void* out) {
    if (out == nullptr) return DI_ERR_INVALID_PARAM;
    if (!m_acquired) return DI_ERR_NOT_ACQUIRED;
    // A scripted loss also drops the acquisition, so the first read answers DI_ERR_INPUT_LOST and
    // later ones DI_ERR_NOT_ACQUIRED until Acquire is called.
    if (g_script != nullptr && g_script->lost[m_kind]) {
        m_acquired = false;
        return DI_ERR_INPUT_LOST;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    switch (m_kind) {
        case DI_KEYBOARD: {
            if (size != 256) return DI_ERR_INVALID_PARAM;
            if (g_script != nullptr) {
                std::memcpy(bytes, g_script->keys, 256);
                return DI_OK;
            }
            std::memset(bytes, 0, 256);
            int count = 0;
            // Without SDL's video part there is no keyboard state; all keys then read as up and
            // the call still succeeds.
            const Uint8* keys = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetKeyboardState(&count) : nullptr;
            if (keys == nullptr) return DI_OK;
            // Walks the table rather than SDL's array, so keys without a DirectInput number are
            // left out. The count keeps the index inside SDL's array.
            for (const DI_KeyEntry& e : kKeys)
                if (e.scancode < count && keys[e.scancode]) bytes[e.key] = DI_DOWN;
            return DI_OK;
        }
        case DI_MOUSE: {
            if (size != sizeof(DI_MouseState)) return DI_ERR_INVALID_PARAM;
            DI_MouseState state{};
            if (g_script != nullptr) {
                // Copied without being used up: scripted movement comes back on every read until
                // the script changes.
                state = g_script->mouse;
            } else if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
                int x = 0, y = 0;
                // SDL gives the movement since the previous call, so each read uses it up. The
                // wheel count works the same way, and two mouse devices would share both between
                // them.
                Uint32 mask = SDL_GetRelativeMouseState(&x, &y);
                state.x = x;
                state.y = y;
                state.z = g_wheel * DI_WHEEL_NOTCH;
                // DirectInput's button order: left, right, middle, then the side buttons.
                const Uint32 order[5] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK,
                                         SDL_BUTTON_X2MASK};
                for (int i = 0; i < 5; ++i) state.buttons[i] = (mask & order[i]) ? DI_DOWN : 0;
            }
            // Cleared on scripted reads too, so real wheel movement does not pile up and appear
            // once the script is gone.
            g_wheel = 0;
            std::memcpy(bytes, &state, sizeof(state));
            return DI_OK;
        }
        case DI_CONTROLLER:
            // The size must match the one given to SetDataFormat, since the stored offsets were
            // checked against it.
            if (size != m_stateSize) return DI_ERR_INVALID_PARAM;
            return ReadController(size, bytes);
    }
    return DI_ERR_INVALID_PARAM;
}

// --- Cursor -------------------------------------------------------------------------------------

void DI_HoldMouse(Win_Window* window, bool hold) {
    // Repeated requests do nothing and holds do not nest: a single release ends the hold, however
    // often it was asked for.
    if (hold == g_mouseHeld) return;
    g_mouseHeld = hold;
    // Only a window's mouse is held. Drivers without a relative mode (the
    // offscreen one) refuse it: the mouse then moves as far as the screen lets it.
    if (window != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_SetRelativeMouseMode(hold ? SDL_TRUE : SDL_FALSE);
}

bool DI_IsMouseHeld() { return g_mouseHeld; }

bool DI_GetCursorPosition(Win_Window* window, int* x, int* y, int* width, int* height) {
    int w = 0, h = 0;
    // The four outputs are written even when the answer is false, so none of the pointers may be
    // null. The position is then 0, 0.
    Win_GetClientSize(window, &w, &h);
    *x = *y = 0;
    *width = w;
    *height = h;
    if (window == nullptr || w <= 0 || h <= 0) return false;
    if (g_script != nullptr) {
        // The scripted pointer is a fraction of the client size: 0.25 across 640 pixels gives 160.
        // It is not clamped, so 1.0 gives 640, one past the last pixel.
        if (!g_script->pointerSet) return false;
        *x = int(std::lround(double(g_script->pointer[0]) * w));
        *y = int(std::lround(double(g_script->pointer[1]) * h));
        return true;
    }
    // SDL_GetMouseState measures from the window that has the mouse, so without this test the
    // position could belong to another window.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetMouseFocus() != Win_GetSDLWindow(window)) return false;
    SDL_GetMouseState(x, y);
    return true;
}

// While captured, SDL goes on reporting the mouse outside the window, as a drag past its edge
// needs. SDL_CaptureMouse takes no window, so the argument only has to be non-null.
void DI_CaptureMouse(Win_Window* window, bool capture) {
    if (window == nullptr || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
}

bool DI_ClipCursor(Win_Window* window, bool clip, int* rect) {
    SDL_Window* sdl = Win_GetSDLWindow(window);
    if (sdl == nullptr) return false;
    SDL_SetWindowMouseGrab(sdl, clip ? SDL_TRUE : SDL_FALSE);
    // Filled as left, top, right and bottom, whether clipping is turned on or off. A window of 800
    // by 600 at 100, 50 gives 100, 50, 900, 650, so the last two lie just outside it.
    if (rect != nullptr) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        SDL_GetWindowSize(sdl, &w, &h);
        rect[0] = x;
        rect[1] = y;
        rect[2] = x + w;
        rect[3] = y + h;
    }
    return true;
}
