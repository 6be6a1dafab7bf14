/*
 * Shows and edits the keys of one player action on a menu line, working directly on the control
 * system's key table. Setup turns a code and line into an action; SetAction and UpdateText turn
 * that into label and value text. StartCapture suspends the menus' input, then Update polls for a
 * key while the line is drawn, until Escape or an accepted key leads to EndCapture, which hands
 * the input back. AssignKey goes through UnbindKey before it stores anything. m_shownKeys records
 * what the text was built from, so lines sharing the table notice each other's changes.
 */
#include "game/ui/key_binding_control.h"

#include <cmath>

#include "engine/kiv_input/kiv_input.h"
#include "game/player/control_system.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using ui_services::Control;

namespace {

constexpr int kPageLines = KeyBindingControl::kLines;
// Fills the lines after a page's ten actions; SetAction turns it down, which keeps those lines
// hidden.
constexpr int N = KeyBindingControl::kNoAction;

// The actions of the two controls pages, line by line.
constexpr int kPageActions[2][kPageLines] = {
    {CONTROL_MOVE_FORWARD, CONTROL_MOVE_BACKWARD, CONTROL_MOVE_LEFT, CONTROL_MOVE_RIGHT, CONTROL_TURN_LEFT,
     CONTROL_TURN_RIGHT, CONTROL_LOOK_UP, CONTROL_LOOK_DOWN, CONTROL_FIRE, CONTROL_FIRE_SPECIAL, N, N},
    {CONTROL_TURBO_JUMP, CONTROL_INC_WEAPON, CONTROL_DEC_WEAPON, CONTROL_INC_SPECIAL, CONTROL_DEC_SPECIAL,
     CONTROL_RELOAD, CONTROL_ZOOM, CONTROL_TEAMMATES_SEND, CONTROL_TEAMMATES_RETURN, CONTROL_USE, N, N},
};

// Codes the capture polls when the input service reports no key: the
// mouse's buttons, its four directions and its wheel.
constexpr int32_t kPolledCodes[] = {0x10004, 0x10005, 0x10006, 0x10007, 0x10008, 0x10009, 0x1000a,
                                    0x1000b, 0x10000, 0x10001, 0x10002, 0x10003, 0x1000c, 0x1000d};
constexpr int32_t kEscapeKey = 1;
constexpr float kPollThreshold = 0.5f;
// In pixels of a 640-wide screen; UpdateLayout divides by that width.
constexpr float kCaptureHalfWidth = 128.0f;

MenuSystem* Menus() {
    return g_game != nullptr ? g_game->m_menus : nullptr;
}
const char16_t* Lookup(const char* key) {
    TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
    return texts != nullptr ? texts->Lookup(key, false) : nullptr;
}

}  // namespace

int KeyBindingControl::ActionOfLine(int32_t code, int32_t line) {
    if ((code != 44 && code != 45) || line < 0 || line >= kPageLines) return kNoAction;
    return kPageActions[code - 44][line];
}

void KeyBindingControl::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    UITextOption::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_action = kNoAction;
    SetValueScale(kValueScale);
}

void KeyBindingControl::Setup(int32_t line, int32_t code) {
    // Off first, so that a line outside the table stays off; SetAction turns the widget on again
    // when the table has an action for it.
    m_widgetFlags |= UI_WIDGET_DISABLED;
    m_visibility &= ~1u;
    const float* a = GetAnchor();
    SetAnchor(a[0], a[1], 1.0f, GetAlignment()[1]);
    if (line >= 0 && line < kPageLines) SetAction(ActionOfLine(code, line));
}

void KeyBindingControl::SetAction(int action) {
    m_action = action;
    if (action < 0 || action >= CONTROL_ACTION_COUNT) {
        m_action = kNoAction;
        m_widgetFlags |= UI_WIDGET_DISABLED;
        m_visibility &= ~1u;
        return;
    }
    m_widgetFlags &= ~UI_WIDGET_DISABLED;
    m_visibility |= 1u;
    ControlSystem* control = Control();
    SetText(control != nullptr ? control->GetActionText(action) : nullptr);
    UpdateText();
}

void KeyBindingControl::UpdateText() {
    ControlSystem* control = Control();
    const bool valid = control != nullptr && m_action >= 0 && m_action < CONTROL_ACTION_COUNT;
    // An invalid action or an absent control system gives two zeros. The branches below use
    // control only when a key is non-zero, so they need no null test of their own.
    m_shownKeys[0] = valid ? control->m_inputActions[0][m_action] : 0;
    m_shownKeys[1] = valid ? control->m_inputActions[1][m_action] : 0;
    m_capturing = false;
    if (m_shownKeys[0] != 0 && m_shownKeys[1] != 0) {
        // The database's "a or b" text is a format from data: only through the checked formatter.
        const KIV_FormatArg args[] = {KIV_FormatArg::Wide(control->GetKeyText(m_shownKeys[0])),
                                      KIV_FormatArg::Wide(control->GetKeyText(m_shownKeys[1]))};
        char16_t text[kValueChars];
        TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
        if (texts != nullptr)
            texts->FormatText("KIV_INPUT_AORB", text, kValueChars, args, 2);
        else
            text[0] = 0;
        SetValueTextWide(text);
    } else if (m_shownKeys[0] != 0 || m_shownKeys[1] != 0) {
        SetValueTextWide(control->GetKeyText(m_shownKeys[0] != 0 ? m_shownKeys[0] : m_shownKeys[1]));
    } else {
        SetValueTextWide(Lookup("KIV_INPUT_UNASSIGNED"));
    }
}

void KeyBindingControl::StartCapture() {
    if (MenuSystem* menus = Menus()) {
        // Both switches are undone in EndCapture, not in UpdateText, which clears just the capture
        // mark. A capture that ends any other way would leave the menus without input.
        menus->SetNoMenuInput(true);
        menus->SuspendInput(true);
    }
    if (g_game != nullptr && g_game->m_ui != nullptr) g_game->m_ui->SetShowCursor(false);
    SetValueTextWide(Lookup("KIV_INPUT_ASSIGNKEY"));
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY | UI_WIDGET_HIGHLIGHT_BOX;
    m_capturing = true;
    // The key that selected this line may still be down on the next frames, so Update waits for a
    // frame without a key before it accepts one.
    m_released = false;
}

void KeyBindingControl::EndCapture() {
    // Rebuilds the value text from the table in place of the prompt; after Escape this brings the
    // old keys back.
    UpdateText();
    m_capturing = false;
    m_widgetFlags &= ~UI_WIDGET_HIGHLIGHT_BOX;
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
    if (MenuSystem* menus = Menus()) {
        menus->SetNoMenuInput(false);
        menus->SuspendInput(false);
    }
    if (g_game != nullptr && g_game->m_ui != nullptr) g_game->m_ui->SetShowCursor(true);
    // The key that ended the capture does nothing else until it is let go.
    if (ControlSystem* control = Control()) control->SuppressAction(CONTROL_ACTION_ALL);
}

int32_t KeyBindingControl::PollKey() const {
    ControlSystem* control = Control();
    if (control == nullptr) return 0;
    KIV_Input* input = control->GetInput();
    const int controller = control->GetActiveController() > 0 ? control->GetActiveController() : 0;
    if (input != nullptr)
        if (int32_t key = input->GetAnyKey(controller)) return key;
    // The first code over the threshold wins, so the order of kPolledCodes decides when several
    // are down at once.
    for (int32_t code : kPolledCodes)
        if (control->IsKeyDown(code, kPollThreshold)) return code;
    return 0;
}

void KeyBindingControl::Update() {
    UITextOption::Update();
    if (g_game == nullptr || !IsDrawn(g_game->IsPaused())) return;
    ControlSystem* control = Control();
    // 1: the keys changed elsewhere (a reset, another line's capture).
    if (control != nullptr && m_action >= 0 && m_action < CONTROL_ACTION_COUNT && !m_capturing &&
        (control->m_inputActions[0][m_action] != m_shownKeys[0] ||
         control->m_inputActions[1][m_action] != m_shownKeys[1]))
        UpdateText();
    if (!m_capturing || control == nullptr) return;
    // Reached only while the line is drawn, so an open capture neither polls nor ends while its
    // page is hidden.
    const int32_t key = PollKey();
    if (key == 0) {
        m_released = true;
        return;
    }
    // 4: the key that began the capture is not taken.
    if (!m_released) return;
    MenuSystem* menus = Menus();
    // Tested after the release check, so an Escape already held when the capture began does not
    // cancel it at once.
    if (key == kEscapeKey) {
        if (menus != nullptr) menus->PlayMenuSound(MENU_SOUND_CANCEL);
        EndCapture();
        return;
    }
    // 6: the keys of the pause and escape actions stay theirs.
    for (int action : {CONTROL_NRM_START, CONTROL_NRM_ESCAPE})
        if (control->m_inputActions[0][action] == key || control->m_inputActions[1][action] == key) return;
    // A refused key has returned above with the capture still open, so the player can press
    // another.
    AssignKey(key);
    if (menus != nullptr) menus->PlayMenuSound(MENU_SOUND_COMMAND);
    EndCapture();
    DebugChannel_Note("key binding changed");
}

bool KeyBindingControl::UnbindKey(int32_t key) {
    ControlSystem* control = Control();
    if (control == nullptr || key == 0) return false;
    bool own = false;
    for (const auto& page : kPageActions) {
        for (int action : page) {
            if (action == kNoAction) continue;
            int32_t& primary = control->m_inputActions[0][action];
            int32_t& secondary = control->m_inputActions[1][action];
            // The secondary slot is cleared before the primary is tested. With keys A and B,
            // taking A moves B up and empties the second slot; with A in both slots, both end at
            // zero instead of A moving up into the primary.
            if (secondary == key) {
                secondary = 0;
                own = own || action == m_action;
            }
            // A primary key taken from this action counts as its own as
            // well: selecting it again must leave it unbound.
            if (primary == key) {
                primary = secondary;
                secondary = 0;
                own = own || action == m_action;
            }
        }
    }
    // Runs even when no action held the key; AssignKey applies the options again after storing its
    // own change.
    if (g_game != nullptr) g_game->ApplyOptions(true);
    return own;
}

void KeyBindingControl::AssignKey(int32_t key) {
    ControlSystem* control = Control();
    if (control == nullptr || m_action < 0 || m_action >= CONTROL_ACTION_COUNT) return;
    const bool own = UnbindKey(key);
    // When the key was this action's own, UnbindKey has already done the whole job, and storing it
    // again would undo the unbinding.
    if (!own) {
        int32_t& primary = control->m_inputActions[0][m_action];
        int32_t& secondary = control->m_inputActions[1][m_action];
        if (primary == 0) {
            primary = key;
        } else if (secondary == 0) {
            secondary = key;
        } else {
            // With both slots full the primary drops out: keys A and B with a new key C become B
            // and C.
            primary = secondary;
            secondary = key;
        }
    }
    UpdateText();
    if (g_game != nullptr) g_game->ApplyOptions(true);
}

void KeyBindingControl::UpdateLayout() {
    UITextOption::UpdateLayout();
    if (!m_capturing) return;
    const float x = GetAnchor()[0];
    // 128 / 640 is 0.2 to each side, so an anchor at 0.5 gives at least 0.3 to 0.7. The minimum
    // and maximum can only widen the rectangle, so a longer text keeps its own edges.
    m_rect[0] = std::fmin(m_rect[0], x - kCaptureHalfWidth / 640.0f);
    m_rect[1] = std::fmax(m_rect[1], x + kCaptureHalfWidth / 640.0f);
}
