// ControlSystem: the input action map.
//
// So far it holds the two binding columns with the default bindings, the
// suppression mask and the input-seen word; reading the bound keys through
// the input service comes with the control system, so no action reads as
// pressed yet.
#pragma once
#include <cstdint>

constexpr int CONTROL_ACTION_COUNT = 35;
constexpr int CONTROL_ACTION_ALL = 35;  // SuppressAction: every action
constexpr int CONTROL_ACTION_PAUSE = 21;

class ControlSystem {
  public:
    ControlSystem();
    ~ControlSystem();

    // Fills both binding columns from the default table.
    void SetDefaultBindings(int set);
    void Update(float dt);
    void ClearInputSeen() { m_inputSeen = 0; }
    // Action 35 suppresses every action; a suppressed action is ignored
    // until its keys are released.
    void SuppressAction(int action);
    bool IsSuppressed(int action) const;
    bool WasActionPressed(bool respectSuppression, int action, float threshold);
    // How far the action is pushed: the larger of its two keys' values
    // (KIV_Input::GetAxisValue with the scale, dead zone and threshold).
    float GetActionAnalog(int action, float scale, float deadZone, float threshold);

    // Two columns of 35 key codes: the option "&m_control->m_inputActions".
    int32_t m_inputActions[2][CONTROL_ACTION_COUNT] = {};
    uint32_t m_inputSeen = 0;

  private:
    uint32_t m_suppressed[2] = {};
};
