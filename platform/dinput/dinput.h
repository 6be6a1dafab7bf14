// Our DirectInput 8 stand-in on SDL2: the system keyboard, the system mouse
// and the first game controller, read as device states the way the input
// service was written against them.
//
//   DI_Create                  the interface
//   DI_Input::CreateDevice     keyboard, mouse or the first controller (none: DI_ERR_DEVICE_NOT_REGISTERED)
//   DI_Device                  cooperative level, acquire / unacquire, poll, state, objects, data format
//
// States:
//   keyboard    256 bytes, one per DirectInput key number, 0x80 when down (the
//               numbers come from SDL scancodes through one table, below;
//               options files store these numbers)
//   mouse       DI_MouseState: relative x and y since the last read, the
//               wheel in 120 per notch, 8 button bytes; raw motion that no
//               screen edge stops while the game holds the mouse (SDL's
//               relative mode, DI_HoldMouse)
//   controller  the caller's data format over its objects: four absolute axes
//               0..65535, one POV hat in hundredths of a degree (-1 centred),
//               12 buttons (0x80 down)
//
// A scripted back end (DI_SetScript) replaces the devices for tests: whatever
// the script holds is what the devices read, lost devices included.
#pragma once
#include <cstddef>
#include <cstdint>

struct Win_Window;

using DI_RESULT = int32_t;
constexpr DI_RESULT DI_OK = 0;
constexpr DI_RESULT DI_ERR_INVALID_PARAM = DI_RESULT(0x80070057u);
constexpr DI_RESULT DI_ERR_NOT_ACQUIRED = DI_RESULT(0x8007000Cu);
constexpr DI_RESULT DI_ERR_INPUT_LOST = DI_RESULT(0x8007001Eu);
constexpr DI_RESULT DI_ERR_DEVICE_NOT_REGISTERED = DI_RESULT(0x80040154u);

enum DI_DeviceKind : int { DI_KEYBOARD = 0, DI_MOUSE = 1, DI_CONTROLLER = 2 };

// Cooperative-level flags.
enum : uint32_t {
    DI_EXCLUSIVE = 0x1,
    DI_NONEXCLUSIVE = 0x2,
    DI_FOREGROUND = 0x4,
    DI_BACKGROUND = 0x8,
    DI_NOWINKEY = 0x10,
};

constexpr uint8_t DI_DOWN = 0x80;
constexpr int32_t DI_POV_CENTRED = -1;
constexpr int32_t DI_WHEEL_NOTCH = 120;
constexpr int DI_CONTROLLER_AXES = 4;
constexpr int DI_CONTROLLER_BUTTONS = 12;

struct DI_MouseState {
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t buttons[8];
};

// One object of a controller, in enumeration order.
enum DI_ObjectKind : uint32_t { DI_OBJECT_AXIS = 1, DI_OBJECT_POV = 2, DI_OBJECT_BUTTON = 3 };
struct DI_Object {
    DI_ObjectKind kind;
    uint32_t index;  // among the objects of its kind
};
// Where the state of one object goes in the caller's format.
struct DI_FormatEntry {
    DI_Object object;
    uint32_t offset;
};

struct DI_Capabilities {
    uint32_t size;
    uint32_t flags;
    uint32_t deviceType;
    uint32_t axes;
    uint32_t buttons;
    uint32_t povs;
    uint32_t reserved[5];
};
static_assert(sizeof(DI_Capabilities) == 44);

class DI_Device {
  public:
    DI_RESULT SetCooperativeLevel(Win_Window* window, uint32_t flags);
    // Controllers only: the layout of the state; keyboard and mouse have fixed ones.
    DI_RESULT SetDataFormat(const DI_FormatEntry* entries, uint32_t count, uint32_t stateSize);
    DI_RESULT Acquire();
    DI_RESULT Unacquire();
    DI_RESULT Poll();
    // The state in the device's format; DI_ERR_NOT_ACQUIRED or DI_ERR_INPUT_LOST
    // (the device is then unacquired) when it cannot be read.
    DI_RESULT GetDeviceState(uint32_t size, void* out);
    // The objects in enumeration order.
    uint32_t EnumObjects(DI_Object* out, uint32_t capacity) const;
    DI_RESULT GetCapabilities(DI_Capabilities* caps) const;
    void Release();

    DI_DeviceKind Kind() const { return m_kind; }
    bool IsAcquired() const { return m_acquired; }
    uint32_t CooperativeLevel() const { return m_level; }

  private:
    friend class DI_Input;
    explicit DI_Device(DI_DeviceKind kind) : m_kind(kind) {}
    ~DI_Device();
    DI_RESULT ReadController(uint32_t size, uint8_t* out);

    DI_DeviceKind m_kind;
    uint32_t m_level = 0;
    bool m_acquired = false;
    void* m_controller = nullptr;  // SDL_GameController
    DI_FormatEntry m_format[24] = {};
    uint32_t m_formatCount = 0;
    uint32_t m_stateSize = 0;
};

class DI_Input {
  public:
    DI_RESULT CreateDevice(DI_DeviceKind kind, DI_Device** device);
    void Release();

  private:
    friend DI_RESULT DI_Create(DI_Input** input);
    DI_Input() = default;
};

DI_RESULT DI_Create(DI_Input** input);

// --- The scripted back end ----------------------------------------------------------------

struct DI_Script {
    uint8_t keys[256];
    DI_MouseState mouse;  // deltas of the next read
    bool controller;      // a controller is attached
    int32_t axes[DI_CONTROLLER_AXES];  // 0..65535, in enumeration order
    int32_t pov;
    uint8_t buttons[DI_CONTROLLER_BUTTONS];
    bool lost[3];  // by DI_DeviceKind: the next read reports the device lost
    // The system cursor over the window's client area, as fractions of its
    // size from the top left; pointerSet false: the cursor is not over it.
    float pointer[2];
    bool pointerSet;
};
// Installs the script (null: back to SDL). The devices read it from then on.
void DI_SetScript(DI_Script* script);
// A script with nothing pressed, a centred controller attached and its hat centred.
void DI_ResetScript(DI_Script* script);

// --- DirectInput key numbers and SDL scancodes ---------------------------------------------

struct DI_KeyEntry {
    uint8_t key;       // DirectInput key number
    int scancode;      // SDL_Scancode
};
// The one table; every key number in it maps to one scancode and back.
const DI_KeyEntry* DI_KeyTable(size_t* count);
int DI_KeyToScancode(int key);      // 0 (SDL_SCANCODE_UNKNOWN) when none
int DI_ScancodeToKey(int scancode);  // 0 when none

// --- The cursor ----------------------------------------------------------------------------

// Keeps mouse input with the window (or lets it go).
void DI_CaptureMouse(Win_Window* window, bool capture);
// While the game holds the mouse the cursor is hidden and the mouse reports
// its raw motion (SDL's relative mode); let go, the cursor is the user's again.
void DI_HoldMouse(Win_Window* window, bool hold);
bool DI_IsMouseHeld();
// Where the system cursor stands over the window's client area: pixels from
// its top left (outside the area when the cursor is) and the area's size.
// False without a window, or when the cursor is over no window of the program.
bool DI_GetCursorPosition(Win_Window* window, int* x, int* y, int* width, int* height);
// Confines the cursor to the window's client area (rect out: left, top,
// right, bottom in screen coordinates), or frees it. False without a window.
bool DI_ClipCursor(Win_Window* window, bool clip, int* rect);
