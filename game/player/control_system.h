// ControlSystem: the input action map.
//
// Game code asks about 35 named actions, never about keys. Each action is
// bound to two key codes of the input service (a primary and a secondary
// column); a query answers for either key.
//
//   SetDefaultBindings / InvertMouseY    the bindings
//   Update                               once a frame: releases suppressions, watches the controller
//   SuppressAction                       an action reads as idle until its keys are released
//   PushAnyController                    while entered, every controller answers, not only the active one
//   WasActionPressed / IsActionDown / IsActionUp       digital queries
//   GetActionAnalog / GetActionAnalogClamped           how far an action is pushed
//   IsKeyDown / WasKeyPressed / AnyKeyPressed          raw key queries
//   GetKeyName / GetActionName / ...Text / GetBoundKey names and display texts
//
// Answering controller: with no any-controller nesting and a controller
// chosen, only that controller is asked; otherwise the controllers are asked
// in order and the first that answers true becomes the active one (IsActionUp
// answers for the first controller whose keys are both up and chooses none).
// Analog queries ask the active controller.
//
// Action ids outside 0..34 are no action: queries answer idle, names null.
// Key codes come from the options file too: a bound code outside the input
// service's code space (1..255, 0x10000..0x1000D, -1..-12, -33..-46) reads
// as unbound, and has no name of its own.
#pragma once
#include <cstdint>

class KIV_Input;

constexpr int CONTROL_ACTION_COUNT = 35;
constexpr int CONTROL_ACTION_ALL = 35;  // SuppressAction: every action; elsewhere no action

// The actions; the name of action n is "ControlAction" + its name.
enum ControlAction : int {
    CONTROL_MOVE_FORWARD = 0,
    CONTROL_MOVE_BACKWARD = 1,
    CONTROL_MOVE_LEFT = 2,
    CONTROL_MOVE_RIGHT = 3,
    CONTROL_TURN_LEFT = 4,
    CONTROL_TURN_RIGHT = 5,
    CONTROL_LOOK_UP = 6,
    CONTROL_LOOK_DOWN = 7,
    CONTROL_FIRE = 8,
    CONTROL_FIRE_SPECIAL = 9,
    CONTROL_TOGGLE_ZOOM = 10,
    CONTROL_ZOOM = 11,
    CONTROL_RELOAD = 12,
    CONTROL_TURBO_JUMP = 13,
    CONTROL_INC_WEAPON = 14,
    CONTROL_DEC_WEAPON = 15,
    CONTROL_INC_SPECIAL = 16,
    CONTROL_DEC_SPECIAL = 17,
    CONTROL_TEAMMATES_SEND = 18,
    CONTROL_TEAMMATES_RETURN = 19,
    CONTROL_USE = 20,
    CONTROL_NRM_START = 21,
    CONTROL_NRM_ESCAPE = 22,
    CONTROL_MENU_UP = 23,
    CONTROL_MENU_DOWN = 24,
    CONTROL_MENU_LEFT = 25,
    CONTROL_MENU_RIGHT = 26,
    CONTROL_MENU_SELECT = 27,
    CONTROL_MENU_CANCEL = 28,
    CONTROL_ROAM_CAM1 = 29,
    CONTROL_ROAM_CAM2 = 30,
    CONTROL_FAST_MOVEMENT = 31,
    CONTROL_MOVE_LIFT_UP = 32,
    CONTROL_MOVE_LIFT_DOWN = 33,
    CONTROL_SPECIAL_EVENT = 34,
};
constexpr int CONTROL_ACTION_PAUSE = CONTROL_NRM_START;

// Every caller reads analog actions with this dead zone and threshold.
constexpr float CONTROL_DEAD_ZONE = 0.21f;
constexpr float CONTROL_THRESHOLD = 0.5f;
// Teammate commands and the release of suppressed actions.
constexpr float CONTROL_LOW_THRESHOLD = 0.25f;

// Mouse direction codes that InvertMouseY swaps.
constexpr int32_t CONTROL_KEY_MOUSE_UP = 0x10000;
constexpr int32_t CONTROL_KEY_MOUSE_DOWN = 0x10001;

// Key codes that have a name of their own (GetKeyName).
constexpr int CONTROL_KEY_NAME_COUNT = 182;

// The actions that reach the menus: the pause key and the six menu actions.
constexpr int CONTROL_MENU_ACTIONS[] = {CONTROL_NRM_START,  CONTROL_MENU_UP,    CONTROL_MENU_DOWN,
                                        CONTROL_MENU_LEFT,  CONTROL_MENU_RIGHT, CONTROL_MENU_SELECT,
                                        CONTROL_MENU_CANCEL};

// What ControlSystem::MendBindings changed, in the order it looks:
// 1. every code outside the key space takes the default binding of its place;
// 2. a set that binds every action to one code, or to none, is replaced by
//    the default bindings;
// 3. a menu action left without a keyboard key or mouse button of its own
//    (one that no other of the six menu actions also answers to; for the pause
//    key any keyboard key or mouse button) takes a default key of its own, in
//    place of a binding that is no key of its own, a game-controller button
//    kept where there is room; when no default key is free, the menu actions
//    all take their default bindings.
struct BindingMends {
    int outsideKeySpace = 0;   // codes replaced in step 1
    bool wholeSet = false;     // step 2
    int32_t sharedCode = 0;    // the one code of step 2 (0: no action was bound)
    uint64_t menuActions = 0;  // step 3: a bit per action that was given a key

    bool Any() const { return outsideKeySpace > 0 || wholeSet || menuActions != 0; }
};

class ControlSystem {
  public:
    // Reads the Game's input service unless one is given (tests).
    explicit ControlSystem(KIV_Input* input = nullptr);
    ~ControlSystem();
    ControlSystem(const ControlSystem&) = delete;
    ControlSystem& operator=(const ControlSystem&) = delete;

    // Fills both binding columns from the one default table (the set index is not used).
    void SetDefaultBindings(int set);
    // Mends bindings from an options file that would lock the player out
    // (see BindingMends); answers what it changed.
    BindingMends MendBindings();
    // Swaps mouse up and mouse down in both columns; other codes stay.
    void InvertMouseY();

    void Update(float dt);
    void ClearInputSeen() { m_inputSeen = 0; }

    // Action 35 suppresses every action; a suppressed action reads as not
    // pressed, not held and up for queries that respect suppression, until
    // Update finds both of its keys up.
    void SuppressAction(int action);
    bool IsSuppressed(int action) const;
    // Enter raises the nesting, leave lowers it; answers whether it is above 0.
    bool PushAnyController(bool enter);

    bool WasActionPressed(bool respectSuppression, int action, float threshold);
    bool IsActionDown(bool respectSuppression, int action, float threshold);
    bool IsActionUp(bool respectSuppression, int action, float threshold);
    // The larger value of the two keys (KIV_Input::GetAxisValue) on the active controller.
    float GetActionAnalog(int action, float scale, float deadZone, float threshold);
    // The same, never above the scale.
    float GetActionAnalogClamped(int action, float scale, float deadZone, float threshold);

    bool IsKeyDown(int32_t key, float threshold);
    bool WasKeyPressed(int32_t key, float threshold);
    bool AnyKeyPressed();

    // "KIV_INPUT_..." for a named code, null for 0, "KIV_INPUT_VK_UNKNOWN" otherwise.
    static const char* GetKeyName(int32_t key);
    // "ControlAction..." for 0..34, null otherwise.
    static const char* GetActionName(int action);
    // The text database's display texts of those names (null without a name).
    const char16_t* GetKeyText(int32_t key) const;
    const char16_t* GetActionText(int action) const;
    // The primary key, or the secondary when the primary is 0; 0 for no action.
    int32_t GetBoundKey(int action) const;
    // GetKeyText of the bound key; null when the action is unbound.
    const char16_t* GetBoundKeyText(int action) const;

    int32_t GetActiveController() const { return m_activeController; }
    // The input service the actions are read from (key capture asks it for any key).
    KIV_Input* GetInput() const { return Input(); }
    int32_t GetControllerCount() const { return m_numControllers; }

    // Two columns of 35 key codes: the option "&m_control->m_inputActions".
    int32_t m_inputActions[2][CONTROL_ACTION_COUNT] = {};
    uint32_t m_inputSeen = 0;

  private:
    KIV_Input* Input() const;
    // The debug channel's "action <name>" for every action whose key went down.
    void ReportPressedActions(KIV_Input* input) const;
    // Asks the controllers by the answering-controller rule.
    template <class Query>
    bool Ask(Query query);
    // Whether either bound key of the action answers the query (input, controller, key).
    template <class KeyQuery>
    bool AnyBoundKey(bool respectSuppression, int action, KeyQuery query);

    KIV_Input* m_input = nullptr;  // given at construction, else the Game's
    int32_t m_numControllers = 0;
    int32_t m_activeController = -1;
    uint32_t m_suppressed[2] = {};
    int32_t m_anyControllerCount = 0;
};
