/*
 * Maps game actions to keys, mouse and controller codes and answers whether an action is pressed,
 * down or up, or how far its axis is moved. Two binding columns hold a primary and a secondary
 * code per action, and both are filtered through the known code space before the input service is
 * asked. Queries go to the active controller, or scan all of them while none is active or
 * any-controller mode is on; a scan that finds a match makes that controller active. Suppressed
 * actions stay silent until Update sees their keys released, so Update has to run regularly.
 */
#include "game/player/control_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/kiv_input/kiv_input.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// Default bindings {action, primary key, secondary key}. Actions without a
// row (ToggleZoom, DecWeapon, DecSpecialWeapon) stay unbound.
struct DefaultBinding {
    // Index into both binding columns and into kActionNames. A code of 0 means no binding.
    int action;
    int32_t primary;
    int32_t secondary;
};

// Rows may stand in any order, since each carries its action. Row {4, 0x10002, 203} binds
// ControlActionTurnLeft to mouse left, with the left arrow as secondary. Codes may repeat between
// actions: 200 is the secondary of action 6 and the primary of action 23.
constexpr DefaultBinding kDefaultBindings[] = {
    {0, 17, 0},        {1, 31, 0},        {2, 30, 0},        {3, 32, 0},       {4, 0x10002, 203},
    {5, 0x10003, 205}, {6, 0x10000, 200}, {7, 0x10001, 208}, {8, 0x10004, 0},  {9, 0x10005, 0},
    {12, 19, 0},       {11, 44, 18},      {13, 57, 0x10006}, {14, 16, 0},      {16, 15, 0},
    {18, 2, 0},        {19, 4, 0},        {20, 45, 33},      {23, 200, 0},     {24, 208, 0},
    {25, 203, 0},      {26, 205, 0},      {27, 0x10004, 28}, {28, 1, 0x10005}, {21, 1, 0},
    {22, 1, 0},        {29, 15, 0},       {30, 2, 0},        {31, 14, 0},      {32, 1, 0},
    {33, 28, 0},       {34, 35, 0},
};

// Indexed by action number, so the order is fixed by the bindings and a new name cannot be put in
// the middle without renumbering. The names are also the lookup keys for the displayed text.
constexpr const char* kActionNames[CONTROL_ACTION_COUNT] = {
    "ControlActionMoveForward",      "ControlActionMoveBackward",   "ControlActionMoveLeft",
    "ControlActionMoveRight",        "ControlActionTurnLeft",       "ControlActionTurnRight",
    "ControlActionLookUp",           "ControlActionLookDown",       "ControlActionFire",
    "ControlActionFireSpecialWeapon", "ControlActionToggleZoom",    "ControlActionZoom",
    "ControlActionReload",           "ControlActionTurboJump",      "ControlActionIncWeapon",
    "ControlActionDecWeapon",        "ControlActionIncSpecialWeapon", "ControlActionDecSpecialWeapon",
    "ControlActionTeammatesSend",    "ControlActionTeammatesReturn", "ControlActionUse",
    "ControlActionNRMStart",         "ControlActionNRMEscape",      "ControlActionMenuUp",
    "ControlActionMenuDown",         "ControlActionMenuLeft",       "ControlActionMenuRight",
    "ControlActionMenuSelect",       "ControlActionMenuCancel",     "ControlActionRoamCam1",
    "ControlActionRoamCam2",         "ControlActionFastMovement",   "ControlActionMoveLiftUp",
    "ControlActionMoveLiftDown",     "ControlActionSpecialEvent",
};

// Pairs an input code with the key under which its displayed text is looked up.
struct KeyName {
    int32_t code;
    const char* name;
};

// Every code with a name of its own: keyboard keys by DirectInput key number,
// the mouse, then the game controller.
constexpr KeyName kKeyNames[] = {
    {1, "KIV_INPUT_VK_ESCAPE"}, {2, "KIV_INPUT_VK_1"}, {3, "KIV_INPUT_VK_2"}, {4, "KIV_INPUT_VK_3"},
    {5, "KIV_INPUT_VK_4"}, {6, "KIV_INPUT_VK_5"}, {7, "KIV_INPUT_VK_6"}, {8, "KIV_INPUT_VK_7"},
    {9, "KIV_INPUT_VK_8"}, {10, "KIV_INPUT_VK_9"}, {11, "KIV_INPUT_VK_0"}, {12, "KIV_INPUT_VK_MINUS"},
    {13, "KIV_INPUT_VK_EQUALS"}, {14, "KIV_INPUT_VK_BACK"}, {15, "KIV_INPUT_VK_TAB"}, {16, "KIV_INPUT_VK_Q"},
    {17, "KIV_INPUT_VK_W"}, {18, "KIV_INPUT_VK_E"}, {19, "KIV_INPUT_VK_R"}, {20, "KIV_INPUT_VK_T"},
    {21, "KIV_INPUT_VK_Y"}, {22, "KIV_INPUT_VK_U"}, {23, "KIV_INPUT_VK_I"}, {24, "KIV_INPUT_VK_O"},
    {25, "KIV_INPUT_VK_P"}, {26, "KIV_INPUT_VK_LBRACKET"}, {27, "KIV_INPUT_VK_RBRACKET"},
    {28, "KIV_INPUT_VK_RETURN"}, {29, "KIV_INPUT_VK_LCONTROL"}, {30, "KIV_INPUT_VK_A"},
    {31, "KIV_INPUT_VK_S"}, {32, "KIV_INPUT_VK_D"}, {33, "KIV_INPUT_VK_F"}, {34, "KIV_INPUT_VK_G"},
    {35, "KIV_INPUT_VK_H"}, {36, "KIV_INPUT_VK_J"}, {37, "KIV_INPUT_VK_K"}, {38, "KIV_INPUT_VK_L"},
    {39, "KIV_INPUT_VK_SEMICOLON"}, {40, "KIV_INPUT_VK_APOSTROPHE"}, {41, "KIV_INPUT_VK_GRAVE"},
    {42, "KIV_INPUT_VK_LSHIFT"}, {43, "KIV_INPUT_VK_BACKSLASH"}, {44, "KIV_INPUT_VK_Z"},
    {45, "KIV_INPUT_VK_X"}, {46, "KIV_INPUT_VK_C"}, {47, "KIV_INPUT_VK_V"}, {48, "KIV_INPUT_VK_B"},
    {49, "KIV_INPUT_VK_N"}, {50, "KIV_INPUT_VK_M"}, {51, "KIV_INPUT_VK_COMMA"}, {52, "KIV_INPUT_VK_PERIOD"},
    {53, "KIV_INPUT_VK_SLASH"}, {54, "KIV_INPUT_VK_RSHIFT"}, {55, "KIV_INPUT_VK_MULTIPLY"},
    {56, "KIV_INPUT_VK_LMENU"}, {57, "KIV_INPUT_VK_SPACE"}, {58, "KIV_INPUT_VK_CAPITAL"},
    {59, "KIV_INPUT_VK_F1"}, {60, "KIV_INPUT_VK_F2"}, {61, "KIV_INPUT_VK_F3"}, {62, "KIV_INPUT_VK_F4"},
    {63, "KIV_INPUT_VK_F5"}, {64, "KIV_INPUT_VK_F6"}, {65, "KIV_INPUT_VK_F7"}, {66, "KIV_INPUT_VK_F8"},
    {67, "KIV_INPUT_VK_F9"}, {68, "KIV_INPUT_VK_F10"}, {69, "KIV_INPUT_VK_NUMLOCK"},
    {70, "KIV_INPUT_VK_SCROLL"}, {71, "KIV_INPUT_VK_NUMPAD7"}, {72, "KIV_INPUT_VK_NUMPAD8"},
    {73, "KIV_INPUT_VK_NUMPAD9"}, {74, "KIV_INPUT_VK_SUBTRACT"}, {75, "KIV_INPUT_VK_NUMPAD4"},
    {76, "KIV_INPUT_VK_NUMPAD5"}, {77, "KIV_INPUT_VK_NUMPAD6"}, {78, "KIV_INPUT_VK_ADD"},
    {79, "KIV_INPUT_VK_NUMPAD1"}, {80, "KIV_INPUT_VK_NUMPAD2"}, {81, "KIV_INPUT_VK_NUMPAD3"},
    {82, "KIV_INPUT_VK_NUMPAD0"}, {83, "KIV_INPUT_VK_DECIMAL"}, {87, "KIV_INPUT_VK_F11"},
    {88, "KIV_INPUT_VK_F12"}, {100, "KIV_INPUT_VK_F13"}, {101, "KIV_INPUT_VK_F14"},
    {102, "KIV_INPUT_VK_F15"}, {112, "KIV_INPUT_VK_JPN_KANA"}, {115, "KIV_INPUT_VK_BZL_ABNT_C1"},
    {121, "KIV_INPUT_VK_JPN_CONVERT"}, {123, "KIV_INPUT_VK_JPN_NOCONVERT"}, {125, "KIV_INPUT_VK_JPN_YEN"},
    {126, "KIV_INPUT_VK_BZL_ABNT_C2"}, {141, "KIV_INPUT_VK_NUMEQUALS"}, {144, "KIV_INPUT_VK_PREVTRACK"},
    {145, "KIV_INPUT_VK_AT"}, {146, "KIV_INPUT_VK_COLON"}, {147, "KIV_INPUT_VK_UNDERLINE"},
    {148, "KIV_INPUT_VK_JPN_KANJI"}, {149, "KIV_INPUT_VK_STOP"}, {150, "KIV_INPUT_VK_JPN_AX"},
    {153, "KIV_INPUT_VK_NEXTTRACK"}, {156, "KIV_INPUT_VK_NUMENTER"}, {157, "KIV_INPUT_VK_RCONTROL"},
    {160, "KIV_INPUT_VK_MUTE"}, {161, "KIV_INPUT_VK_CALCULATOR"}, {162, "KIV_INPUT_VK_PLAYPAUSE"},
    {164, "KIV_INPUT_VK_MEDIASTOP"}, {174, "KIV_INPUT_VK_VOLDOWN"}, {176, "KIV_INPUT_VK_VOLUP"},
    {178, "KIV_INPUT_VK_WEBHOME"}, {179, "KIV_INPUT_VK_NUMPADCOMMA"}, {181, "KIV_INPUT_VK_DIVIDE"},
    {183, "KIV_INPUT_VK_SYSREQ"}, {184, "KIV_INPUT_VK_RMENU"}, {197, "KIV_INPUT_VK_PAUSE"},
    {199, "KIV_INPUT_VK_HOME"}, {200, "KIV_INPUT_VK_UP"}, {201, "KIV_INPUT_VK_PRIOR"},
    {203, "KIV_INPUT_VK_LEFT"}, {205, "KIV_INPUT_VK_RIGHT"}, {207, "KIV_INPUT_VK_END"},
    {208, "KIV_INPUT_VK_DOWN"}, {209, "KIV_INPUT_VK_NEXT"}, {210, "KIV_INPUT_VK_INSERT"},
    {211, "KIV_INPUT_VK_DELETE"}, {219, "KIV_INPUT_VK_LWIN"}, {220, "KIV_INPUT_VK_RWIN"},
    {221, "KIV_INPUT_VK_APPS"}, {222, "KIV_INPUT_VK_POWER"}, {223, "KIV_INPUT_VK_SLEEP"},
    {227, "KIV_INPUT_VK_WAKE"}, {229, "KIV_INPUT_VK_WEBSEARCH"}, {230, "KIV_INPUT_VK_WEBFAVE"},
    {231, "KIV_INPUT_VK_WEBREFRESH"}, {232, "KIV_INPUT_VK_WEBSTOP"}, {233, "KIV_INPUT_VK_WEBFWD"},
    {234, "KIV_INPUT_VK_WEBBACK"}, {235, "KIV_INPUT_VK_MYCOMPUTER"}, {236, "KIV_INPUT_VK_MAIL"},
    {237, "KIV_INPUT_VK_MEDIASLCT"}, {0x10000, "KIV_INPUT_MOUSE_UP"}, {0x10001, "KIV_INPUT_MOUSE_DOWN"},
    {0x10002, "KIV_INPUT_MOUSE_LEFT"}, {0x10003, "KIV_INPUT_MOUSE_RIGHT"}, {0x10004, "KIV_INPUT_MOUSE_1"},
    {0x10005, "KIV_INPUT_MOUSE_2"}, {0x10006, "KIV_INPUT_MOUSE_3"}, {0x10007, "KIV_INPUT_MOUSE_4"},
    {0x10008, "KIV_INPUT_MOUSE_5"}, {0x10009, "KIV_INPUT_MOUSE_6"}, {0x1000A, "KIV_INPUT_MOUSE_7"},
    {0x1000B, "KIV_INPUT_MOUSE_8"}, {0x1000C, "KIV_INPUT_MOUSE_SCROLL_UP"},
    {0x1000D, "KIV_INPUT_MOUSE_SCROLL_DOWN"}, {-1, "KIV_INPUT_X_BUTTON"}, {-2, "KIV_INPUT_Y_BUTTON"},
    {-3, "KIV_INPUT_WHITE_BUTTON"}, {-4, "KIV_INPUT_A_BUTTON"}, {-5, "KIV_INPUT_B_BUTTON"},
    {-6, "KIV_INPUT_BLACK_BUTTON"}, {-7, "KIV_INPUT_L2_TRIGGER"}, {-8, "KIV_INPUT_R2_TRIGGER"},
    {-9, "KIV_INPUT_L1_TRIGGER"}, {-10, "KIV_INPUT_R1_TRIGGER"}, {-11, "KIV_INPUT_SELECT"},
    {-12, "KIV_INPUT_START"}, {-33, "KIV_INPUT_DPAD_UP"}, {-34, "KIV_INPUT_DPAD_DOWN"},
    {-35, "KIV_INPUT_DPAD_LEFT"}, {-36, "KIV_INPUT_DPAD_RIGHT"}, {-37, "KIV_INPUT_LAXIS"},
    {-38, "KIV_INPUT_LAXIS_UP"}, {-39, "KIV_INPUT_LAXIS_DOWN"}, {-40, "KIV_INPUT_LAXIS_LEFT"},
    {-41, "KIV_INPUT_LAXIS_RIGHT"}, {-42, "KIV_INPUT_RAXIS"}, {-43, "KIV_INPUT_RAXIS_UP"},
    {-44, "KIV_INPUT_RAXIS_DOWN"}, {-45, "KIV_INPUT_RAXIS_LEFT"}, {-46, "KIV_INPUT_RAXIS_RIGHT"},
};
// A row added to or taken from the table needs the same change in the constant.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == CONTROL_KEY_NAME_COUNT);

// Given for a nonzero code that has no row, such as 84, so GetKeyName answers null for 0 alone.
constexpr char kUnknownKey[] = "KIV_INPUT_VK_UNKNOWN";

bool IsAction(int action) {
    return action >= 0 && action < CONTROL_ACTION_COUNT;
}

// The keyboard range takes in numbers without a name in the table; they still work as bindings. 0
// is in neither range, which lets it stand for unbound.
bool IsKeyboardOrMouse(int32_t code) {
    return (code >= 1 && code <= 255) || (code >= 0x10000 && code <= 0x1000D);
}

// Two runs with a gap: -13 to -32 are no controller codes, just as the name table has none there.
bool IsController(int32_t code) {
    return (code >= -12 && code <= -1) || (code >= -46 && code <= -33);
}

// A bound code of the input service's code space, else 0: codes come from
// the options file, and one outside the space reads as unbound.
int32_t Bound(int32_t code) {
    // For example 300 and -20 give 0, while 17 and -4 come back unchanged. The stored binding is
    // not altered; MendBindings does that.
    return IsKeyboardOrMouse(code) || IsController(code) ? code : 0;
}

const TextDatabase* Texts() {
    const Game* game = g_game;
    return game != nullptr ? game->m_textDatabase : nullptr;
}

}  // namespace

// The service may be null, in which case Input falls back on the game's. The controller count is
// read once, here, and bounds every later scan; without a service it is 0 and scans find nothing.
ControlSystem::ControlSystem(KIV_Input* input) : m_input(input) {
    KIV_Input* service = Input();
    m_numControllers = service != nullptr ? service->GetControllerCount() : 0;
    SetDefaultBindings(0);
}

ControlSystem::~ControlSystem() = default;

// Asks the input service directly instead of going through Ask, so that reporting cannot change
// the active controller. Suppressed actions are reported too. With no active controller it reads
// controller 0.
void ControlSystem::ReportPressedActions(KIV_Input* input) const {
    const int controller = m_activeController != -1 ? m_activeController : 0;
    for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) {
        const int32_t a = Bound(m_inputActions[0][action]), b = Bound(m_inputActions[1][action]);
        if ((a != 0 && input->WasPressed(controller, a, CONTROL_THRESHOLD)) ||
            (b != 0 && input->WasPressed(controller, b, CONTROL_THRESHOLD))) {
            char line[64];
            std::snprintf(line, sizeof(line), "action %s", kActionNames[action]);
            DebugChannel_Note(line);
        }
    }
}

// Looked up on each call, so a service the game gets later is found. One given to the constructor
// takes precedence.
KIV_Input* ControlSystem::Input() const {
    if (m_input != nullptr) return m_input;
    return g_game != nullptr ? g_game->GetInput() : nullptr;
}

// Replaces every binding in both columns; the argument is not used. The clearing matters because
// actions without a row would otherwise keep their old codes.
void ControlSystem::SetDefaultBindings(int) {
    std::memset(m_inputActions, 0, sizeof(m_inputActions));
    for (const DefaultBinding& b : kDefaultBindings) {
        m_inputActions[0][b.action] = b.primary;
        m_inputActions[1][b.action] = b.secondary;
    }
}

// Repairs bindings in three steps and reports what it changed. The order counts: bad codes are
// replaced first, so the later steps compare real codes, and a whole-set reset returns early
// because nothing custom is left to mend.
BindingMends ControlSystem::MendBindings() {
    int32_t defaults[2][CONTROL_ACTION_COUNT] = {};
    for (const DefaultBinding& b : kDefaultBindings) {
        defaults[0][b.action] = b.primary;
        defaults[1][b.action] = b.secondary;
    }
    BindingMends mends;
    // 1: codes outside the key space.
    for (int column = 0; column < 2; ++column)
        for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) {
            int32_t& code = m_inputActions[column][action];
            // Unbound is a legal choice and is left alone; a nonzero code that Bound turns to 0 is
            // replaced.
            if (code == 0 || Bound(code) != 0) continue;
            code = defaults[column][action];
            ++mends.outsideKeySpace;
        }
    // 2: one code for every action, or none at all, is no set of bindings.
    int32_t only = 0;
    // True once two different nonzero codes are met. If every entry is 17 or 0, only ends as 17,
    // the defaults come back and sharedCode is 17; with nothing bound sharedCode is 0.
    bool several = false;
    for (const auto& column : m_inputActions)
        for (int32_t code : column) {
            if (code == 0 || code == only) continue;
            several = only != 0;
            // Leaves the inner loop alone. The second column cannot undo the result, since only is
            // nonzero by then.
            if (several) break;
            only = code;
        }
    if (!several) {
        SetDefaultBindings(0);
        mends.wholeSet = true;
        mends.sharedCode = only;
        return mends;
    }
    // 3: every menu action needs a key or button of its own.
    const auto ownKey = [this](int action, int32_t code) {
        // Controller buttons do not count, so the menus stay usable from keyboard and mouse with
        // no controller attached.
        if (!IsKeyboardOrMouse(code)) return false;
        // CONTROL_NRM_START may share its key with other menu actions, and it is skipped below
        // when they are compared.
        if (action == CONTROL_NRM_START) return true;
        for (int other : CONTROL_MENU_ACTIONS) {
            if (other == action || other == CONTROL_NRM_START) continue;
            if (m_inputActions[0][other] == code || m_inputActions[1][other] == code) return false;
        }
        return true;
    };
    const auto hasOwnKey = [&](int action) {
        return ownKey(action, m_inputActions[0][action]) || ownKey(action, m_inputActions[1][action]);
    };
    bool stuck = false;
    for (int action : CONTROL_MENU_ACTIONS) {
        // Bindings are read as already mended. If two menu actions both hold 208 and the first one
        // visited has 200 as its free default, it moves to 200, and the second then owns 208 and
        // is left alone.
        if (hasOwnKey(action)) continue;
        int32_t key = 0;
        for (int column = 0; column < 2 && key == 0; ++column)
            if (ownKey(action, defaults[column][action])) key = defaults[column][action];
        // Both defaults are unbound, not a key, or held by another menu action. Mending one at a
        // time cannot settle that, so all menu actions go back to their defaults together.
        if (key == 0) {
            stuck = true;
            break;
        }
        // The key takes the place of a binding that is no key of its own;
        // a controller button stays where the other column has room.
        int32_t* columns[2] = {&m_inputActions[0][action], &m_inputActions[1][action]};
        const bool controller0 = IsController(*columns[0]), controller1 = IsController(*columns[1]);
        // With -4 as primary and nothing as secondary, the key goes into the secondary column and
        // the button survives. When both are controller buttons the primary gives way.
        int32_t* place = !controller0 ? columns[0] : !controller1 ? columns[1] : columns[0];
        *place = key;
        // One bit per action in 64 bits, because action numbers run past 31.
        mends.menuActions |= uint64_t(1) << action;
    }
    if (stuck) {
        for (int action : CONTROL_MENU_ACTIONS) {
            for (int column = 0; column < 2; ++column) {
                // Entries that already match are skipped, so this pass marks just the actions it
                // changes.
                if (m_inputActions[column][action] == defaults[column][action]) continue;
                m_inputActions[column][action] = defaults[column][action];
                mends.menuActions |= uint64_t(1) << action;
            }
        }
    }
    return mends;
}

// Swaps the two codes wherever they are bound, not just for looking. A second call restores the
// first state, so it must run once per change of the setting.
void ControlSystem::InvertMouseY() {
    for (auto& column : m_inputActions)
        for (int32_t& code : column) {
            if (code == CONTROL_KEY_MOUSE_UP)
                code = CONTROL_KEY_MOUSE_DOWN;
            else if (code == CONTROL_KEY_MOUSE_DOWN)
                code = CONTROL_KEY_MOUSE_UP;
        }
}

void ControlSystem::Update(float) {
    // 1: suppressed actions whose keys are both up are released. The bits
    // above action 34 are never cleared and never read.
    for (int action = 0; action < CONTROL_ACTION_COUNT; ++action) {
        // Suppression has to be ignored in this question: a suppressed action otherwise reads as
        // up and would be released at once, with its key still held. With no input service the
        // action also reads as up and is released.
        if (IsSuppressed(action) && IsActionUp(false, action, CONTROL_LOW_THRESHOLD))
            m_suppressed[action >> 5] &= ~(1u << (action & 31));
    }
    KIV_Input* input = Input();
    if (input == nullptr) return;
    if (DebugChannel_IsActive()) ReportPressedActions(input);
    Game* game = g_game;
    // 2: the active controller: its loss asks for the controller page, its input keeps the game awake.
    if (m_anyControllerCount == 0 && m_activeController != -1) {
        // While the active controller is missing, the request is repeated on every update and no
        // other controller is tried in its place.
        if (!input->IsControllerValid(m_activeController)) {
            if (game != nullptr && game->m_menus != nullptr) game->m_menus->RequestControllerCheck();
            return;
        }
        if (input->GetAnyInput(m_activeController) != 0 && game != nullptr) game->ResetIdleTime();
        return;
    }
    // 3: the first connected controller with input becomes the active one.
    for (int c = 0; c < m_numControllers; ++c) {
        if (input->IsControllerValid(c) && input->GetAnyInput(c) != 0) {
            m_activeController = c;
            if (game != nullptr) game->ResetIdleTime();
            return;
        }
    }
}

// Silences an action until its keys are let go, so that a key press already used for one thing
// does not trigger another. A number out of range is ignored.
void ControlSystem::SuppressAction(int action) {
    if (action == CONTROL_ACTION_ALL) {
        m_suppressed[0] = m_suppressed[1] = 0xFFFFFFFFu;
    } else if (IsAction(action)) {
        // The upper bits pick the word and the lower five the bit: action 34 is bit 2 of word 1.
        m_suppressed[action >> 5] |= 1u << (action & 31);
    }
}

bool ControlSystem::IsSuppressed(int action) const {
    if (!IsAction(action)) return false;
    return (m_suppressed[action >> 5] & (1u << (action & 31))) != 0;
}

// A nesting count: every enter needs one matching leave. Any value other than 0 makes the queries
// scan, so an unmatched leave, which gives -1, would also keep the scan on. Answers whether the
// mode is still on.
bool ControlSystem::PushAnyController(bool enter) {
    m_anyControllerCount += enter ? 1 : -1;
    return m_anyControllerCount > 0;
}

// A query can change state: in a scan the first controller to answer true becomes the active one,
// which later calls and GetActionAnalog then use. If none answers, the active one stays as it was.
template <class Query>
bool ControlSystem::Ask(Query query) {
    if (m_anyControllerCount == 0 && m_activeController != -1) return query(m_activeController);
    for (int c = 0; c < m_numControllers; ++c) {
        if (query(c)) {
            m_activeController = c;
            return true;
        }
    }
    return false;
}

// Either column is enough. A code of 0 is tested before the query, so the input service is not
// asked about an unbound key.
template <class KeyQuery>
bool ControlSystem::AnyBoundKey(bool respectSuppression, int action, KeyQuery query) {
    KIV_Input* input = Input();
    if (!IsAction(action) || input == nullptr) return false;
    if (respectSuppression && IsSuppressed(action)) return false;
    const int32_t a = Bound(m_inputActions[0][action]), b = Bound(m_inputActions[1][action]);
    return Ask([&](int c) { return (a != 0 && query(input, c, a)) || (b != 0 && query(input, c, b)); });
}

bool ControlSystem::WasActionPressed(bool respectSuppression, int action, float threshold) {
    return AnyBoundKey(respectSuppression, action, [threshold](KIV_Input* input, int c, int32_t key) {
        return input->WasPressed(c, key, threshold);
    });
}

bool ControlSystem::IsActionDown(bool respectSuppression, int action, float threshold) {
    return AnyBoundKey(respectSuppression, action, [threshold](KIV_Input* input, int c, int32_t key) {
        return input->IsDown(c, key, threshold);
    });
}

// Errs toward up: a bad action, a missing service or a respected suppression all answer true. It
// does not go through Ask, which would make an idle controller the active one; here a scan stops
// at the first controller with both keys up and changes nothing.
bool ControlSystem::IsActionUp(bool respectSuppression, int action, float threshold) {
    KIV_Input* input = Input();
    if (!IsAction(action) || input == nullptr) return true;
    if (respectSuppression && IsSuppressed(action)) return true;
    const int32_t a = Bound(m_inputActions[0][action]), b = Bound(m_inputActions[1][action]);
    // An unbound key never reads as down.
    auto up = [&](int c) {
        return (a == 0 || input->IsUp(c, a, threshold)) && (b == 0 || input->IsUp(c, b, threshold));
    };
    if (m_anyControllerCount == 0 && m_activeController != -1) return up(m_activeController);
    for (int c = 0; c < m_numControllers; ++c)
        if (up(c)) return true;
    return false;
}

// Takes the larger of the two bindings instead of their sum: 0.3 and 0.8 give 0.8. Starting from 0
// means a negative reading counts as none. Suppression is not looked at, so callers that need it
// must ask IsSuppressed.
float ControlSystem::GetActionAnalog(int action, float scale, float deadZone, float threshold) {
    KIV_Input* input = Input();
    if (!IsAction(action) || input == nullptr) return 0.0f;
    float value = 0.0f;
    for (const auto& column : m_inputActions) {
        const int32_t key = Bound(column[action]);
        if (key != 0)
            value = std::max(value, input->GetAxisValue(m_activeController, key, deadZone, threshold, scale));
    }
    return value;
}

// Limits the top end, as a reading may exceed scale: 1.6 at scale 1 gives 1. The lower end is
// already 0.
float ControlSystem::GetActionAnalogClamped(int action, float scale, float deadZone, float threshold) {
    return std::min(GetActionAnalog(action, scale, deadZone, threshold), scale);
}

// Takes a raw code instead of an action, so neither bindings nor suppression play a part. The code
// space is checked first, and in a scan a match still picks the active controller.
bool ControlSystem::IsKeyDown(int32_t key, float threshold) {
    KIV_Input* input = Input();
    if (Bound(key) == 0 || input == nullptr) return false;
    return Ask([&](int c) { return input->IsDown(c, key, threshold); });
}

bool ControlSystem::WasKeyPressed(int32_t key, float threshold) {
    KIV_Input* input = Input();
    if (Bound(key) == 0 || input == nullptr) return false;
    return Ask([&](int c) { return input->WasPressed(c, key, threshold); });
}

bool ControlSystem::AnyKeyPressed() {
    KIV_Input* input = Input();
    if (input == nullptr) return false;
    return Ask([&](int c) { return input->IsAnyKeyPressed(c); });
}

const char* ControlSystem::GetKeyName(int32_t key) {
    if (key == 0) return nullptr;
    for (const KeyName& k : kKeyNames)
        if (k.code == key) return k.name;
    return kUnknownKey;
}

const char* ControlSystem::GetActionName(int action) {
    return IsAction(action) ? kActionNames[action] : nullptr;
}

// Null for an unbound key or when there is no text database, so callers need a fallback.
const char16_t* ControlSystem::GetKeyText(int32_t key) const {
    const char* name = GetKeyName(key);
    const TextDatabase* texts = Texts();
    return name != nullptr && texts != nullptr ? texts->Lookup(name, false) : nullptr;
}

const char16_t* ControlSystem::GetActionText(int action) const {
    const char* name = GetActionName(action);
    const TextDatabase* texts = Texts();
    return name != nullptr && texts != nullptr ? texts->Lookup(name, false) : nullptr;
}

// The secondary steps in when the primary is unbound or outside the code space: 300 and 18 give
// 18. The answer is 0 when neither can be used.
int32_t ControlSystem::GetBoundKey(int action) const {
    if (!IsAction(action)) return 0;
    const int32_t primary = Bound(m_inputActions[0][action]);
    return primary != 0 ? primary : Bound(m_inputActions[1][action]);
}

const char16_t* ControlSystem::GetBoundKeyText(int action) const {
    const int32_t key = GetBoundKey(action);
    return key != 0 ? GetKeyText(key) : nullptr;
}
