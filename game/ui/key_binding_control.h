// KeyBindingControl ("ui_keymapping"): one line of the controls pages. Its
// label names a player action, its value text the keys bound to it (the
// control system keeps a primary and a secondary key per action).
// Selecting the line captures the next key pressed and binds it; a key
// belongs to one listed action at a time, so binding it takes it from any
// other listed action, and selecting a key the action holds unbinds it.
//
// While capturing, the menus get no input and the mouse cursor is off; the
// capture takes a key only after every key was up once, Escape ends it
// without a change, and the keys of the pause and escape actions are refused.
#pragma once
#include <cstdint>

#include "game/ui/menu_widgets.h"

// The key-mapping kind bit of the type flags.
constexpr uint32_t UI_TYPE_KEYMAPPING = 0x40;

class KeyBindingControl : public UITextOption {
  public:
    static constexpr int kNoAction = 35;
    static constexpr int kLines = 12;
    static constexpr float kValueScale = 0.8f;

    // The action of a line of the first (code 44) or second (code 45) page; 35 for none.
    static int ActionOfLine(int32_t code, int32_t line);

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void UpdateLayout() override;
    uint32_t GetTypeFlags() override { return UITextOption::GetTypeFlags() | UI_TYPE_KEYMAPPING; }

    // Set-up of codes 44 and 45: disabled and hidden, the label ending at the
    // anchor; a line of the table gets its action.
    void Setup(int32_t line, int32_t code);
    // An action above 34 leaves the widget disabled and hidden; otherwise it
    // shows the action's name and its keys.
    void SetAction(int action);
    // The value text from the bound keys; ends the capture mark.
    void UpdateText();
    // Begins capturing a key (the command of codes 44 and 45).
    void StartCapture();
    // Binds the key to this action as a key press during the capture does.
    void AssignKey(int32_t key);
    // Takes the key from every listed action (a primary's secondary moves
    // up); true when this widget's action held it.
    bool UnbindKey(int32_t key);

    int GetAction() const { return m_action; }
    bool IsCapturing() const { return m_capturing; }

  private:
    void EndCapture();
    // The key pressed this frame: the input service's, else a held mouse code; 0 for none.
    int32_t PollKey() const;

    int m_action = kNoAction;
    int32_t m_shownKeys[2] = {};
    bool m_capturing = false;
    bool m_released = false;
};
