/*
 * Runs one menu page: opening sets up its widgets and picks a selection, and each update turns the
 * menu input into a move, a command or a step back. Open pushes the widget visibility, shows the
 * page, selects through SelectDefaultWidget and then activates; closing deactivates, drops the
 * selection and pops the visibility. Update passes the input word to the pointer, then to the
 * special widget, then to the current one, and what is left decides between OnCommand and GoBack.
 * These paths share m_current, which SelectWidget sets and Open clears. The game's subsystems are
 * looked up on each call instead of being kept.
 */
#include "game/ui/menu_page.h"

#include <cstdio>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/levelobjects/music_manager.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/render/screen_pass.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/game.h"

using ui_services::kLeftMouseKey;
using ui_services::kClickThreshold;

namespace {

constexpr uint32_t kVersionColour = 0xffc0c0c0u;
constexpr int kVersionMajor = 1, kVersionMinor = 0;

UIManager* Ui() {
    return g_game != nullptr ? g_game->m_ui : nullptr;
}

// Calls f for every widget on the page index, in list order, until it answers true.
template <class F>
void ForEachPageWidget(int32_t pageIndex, F f) {
    ObjectSystem* objects = g_game != nullptr ? g_game->m_objects : nullptr;
    KIV_List* list = objects != nullptr ? objects->GetList(OBJLIST_WIDGETS) : nullptr;
    if (list == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr; value = KIV_ListIterator::Next(&it)) {
        // The list hands out void pointers, which have no dynamic type, so the value becomes an
        // Object pointer before dynamic_cast can pick out the widgets.
        auto* widget = dynamic_cast<UIWidget*>(static_cast<Object*>(value));
        if (widget != nullptr && widget->GetPageIndex() == pageIndex && f(widget)) return;
    }
}

}  // namespace

void MenuSplitId(int32_t id, int32_t* code, int32_t* line) {
    int32_t c = id / 100, l = id % 100;
    if (id <= 0 || c < 1 || c > 99) c = l = 0;
    if (code != nullptr) *code = c;
    if (line != nullptr) *line = l;
}

// The two low bits are state kept by Open and SetActive, so they are stripped from the caller's
// flags and a new page starts closed and inactive.
MenuPage::MenuPage(const char* name, const char* widgetPage, uint32_t flags) : m_flags(flags & ~3u) {
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
    std::snprintf(m_widgetPage, sizeof(m_widgetPage), "%s", widgetPage != nullptr ? widgetPage : "");
}

MenuPage::~MenuPage() = default;

bool MenuPage::SelectWidget(UIWidget* widget) {
    if (widget == nullptr || !widget->CanBeSelected()) return false;
    // A refused widget has already returned, which leaves the old selection and its highlight as
    // they were.
    if (m_current != nullptr && m_current != widget) m_current->SetHighlighted(false);
    m_current = widget;
    widget->SetHighlighted(true);
    return true;
}

void MenuPage::SelectDefaultWidget(bool firstTime) {
    if (m_widgetPage[0] == 0) return;
    UIManager* ui = Ui();
    const int32_t index = ui != nullptr ? ui->GetPageIndex(m_widgetPage) : -1;
    if (index < 0) {
        KIV_DebugPrint("Cannot find menu %s - you should rebuild this level\n", m_widgetPage);
        return;
    }
    UIWidget* choice = nullptr;
    // Answering false keeps the walk going to the end, and GetWidgetValue stands before the test
    // of choice, so each widget is set up even after one has been preferred. The first preferred
    // widget wins, while the last one flagged special becomes m_special.
    ForEachPageWidget(index, [&](UIWidget* widget) {
        if (GetWidgetValue(widget, firstTime) && choice == nullptr) choice = widget;
        if ((widget->m_widgetFlags & UI_WIDGET_SPECIAL) != 0) m_special = widget;
        return false;
    });
    if (choice == nullptr) {
        ForEachPageWidget(index, [&](UIWidget* widget) {
            if (!widget->CanBeSelected()) return false;
            choice = widget;
            return true;
        });
    }
    if (firstTime || m_current == nullptr)
        SelectWidget(choice);
    else
        SelectWidget(m_current);
}

void MenuPage::Open(const void* argument, bool open) {
    Game* game = g_game;
    UIManager* ui = Ui();
    ControlSystem* control = game != nullptr ? game->m_control : nullptr;
    if (open) {
        if (ui != nullptr) {
            ui->PushVisibility((m_flags & MENU_PAGE_KEEP_WIDGETS) != 0);
            if (m_widgetPage[0] != 0) ui->ShowPage(m_widgetPage, true, true);
        }
        // m_special is not cleared on closing, so it is reset here; otherwise a page that finds no
        // special widget this time would go on sending its input to the old one.
        m_current = m_special = nullptr;
        m_argument = argument;
        SelectDefaultWidget(true);
        // The selection has just been made with firstTime true, so activation is told not to
        // repeat it.
        SetActive(true, false);
        m_flags |= MENU_PAGE_OPEN;
        if ((m_flags & MENU_PAGE_ANY_CONTROLLER) != 0 && control != nullptr) control->PushAnyController(true);
        if ((m_flags & MENU_PAGE_MISSION_TEXT) != 0 && game != nullptr) game->ShowMissionText(nullptr, 12);
        return;
    }
    SetActive(false, false);
    if (m_current != nullptr) m_current->SetHighlighted(false);
    m_current = nullptr;
    if (ui != nullptr) ui->PopVisibility();
    m_flags &= ~MENU_PAGE_OPEN;
    if ((m_flags & MENU_PAGE_ANY_CONTROLLER) != 0 && control != nullptr) control->PushAnyController(false);
}

void MenuPage::SetActive(bool active, bool selectDefault) {
    // Acting only on a real change makes Pause and Resume run once for each switch. The timers
    // restart on leaving as well as on entering, so m_timeOpen counts from the last switch.
    if (IsActive() == active) return;
    m_timeOpen = 0.0f;
    m_timeShown = 0.0f;
    m_idleTime = 0.0f;
    Game* game = g_game;
    MusicManager* music = game != nullptr ? game->m_music : nullptr;
    if (active) {
        m_flags |= MENU_PAGE_ACTIVE;
        if (UIManager* ui = Ui()) ui->SetShowCursor((m_flags & MENU_PAGE_NO_CURSOR) == 0);
        if (game != nullptr && game->m_menus != nullptr) game->m_menus->ResetRepeatTimers();
        if ((m_flags & MENU_PAGE_PAUSE_MUSIC) != 0 && music != nullptr) music->Pause();
        if (selectDefault) SelectDefaultWidget(false);
        return;
    }
    m_flags &= ~MENU_PAGE_ACTIVE;
    if ((m_flags & MENU_PAGE_PAUSE_MUSIC) != 0 && music != nullptr) music->Resume();
}

void MenuPage::OnActivateApp(bool) {}

void MenuPage::GoBack(MenuSystem* menus) {
    if (menus == nullptr) return;
    menus->PlayMenuSound(MENU_SOUND_CANCEL);
    menus->Back();
}

void MenuPage::Update(MenuSystem* menus, uint32_t input) {
    const float dt = g_kivClock.dt;
    m_timeOpen += dt;
    m_idleTime = input != 0 ? 0.0f : m_idleTime + dt;
    if (menus == nullptr) return;
    input = UpdatePointer(menus, input);
    // Tested after the pointer step: a click on empty space has lost its select bit by then and,
    // with nothing else pressed, does not close the page.
    if ((m_flags & MENU_PAGE_ANY_INPUT_BACK) != 0 && input != 0) {
        GoBack(menus);
        return;
    }
    // If this count has risen after Navigate, the widget made its own sound and the move sound is
    // left out.
    const uint32_t soundsBefore = menus->GetSoundsStarted();
    // 4: the special widget sees the input first.
    if (m_special != nullptr && m_special != m_current && m_special->Navigate(this, input)) {
        if (menus->GetSoundsStarted() == soundsBefore) menus->PlayMenuSound(MENU_SOUND_MOVE);
        return;
    }
    // A widget may take bits out of the input (a click that a list box used).
    input &= menus->GetInput();
    if (m_current != nullptr && m_current->Navigate(this, input)) {
        if (menus->GetSoundsStarted() == soundsBefore) menus->PlayMenuSound(MENU_SOUND_MOVE);
        // Navigate is given the page and can change its selection, so m_current is read again
        // here.
        if (m_current != nullptr) m_current->SetHighlighted(true);
        return;
    }
    input &= menus->GetInput();
    // Select runs the current widget's command; with no current widget it acts as cancel and obeys
    // the same flag.
    if ((input & UI_INPUT_SELECT) != 0) {
        if (m_current != nullptr) {
            OnCommand(menus, m_current);
            return;
        }
        if ((m_flags & MENU_PAGE_NO_CANCEL) == 0) {
            GoBack(menus);
            return;
        }
    }
    if ((input & UI_INPUT_CANCEL) != 0 && (m_flags & MENU_PAGE_NO_CANCEL) == 0) GoBack(menus);
}

uint32_t MenuPage::UpdatePointer(MenuSystem* menus, uint32_t input) {
    Game* game = g_game;
    UIManager* ui = Ui();
    KIV_Input* device = game != nullptr ? game->GetInput() : nullptr;
    float at[2];
    if (ui == nullptr || !ui->IsCursorShown() || device == nullptr || !device->GetCursorPosition(&at[0], &at[1]))
        return input;
    const float* last = menus->GetMousePosition();
    const bool moved = !menus->IsMousePositionKnown() || at[0] != last[0] || at[1] != last[1];
    menus->SetMousePosition(at);
    const float place[3] = {at[0], at[1], 0.0f};
    ui->SetCursorPosition(place);
    ControlSystem* control = game->m_control;
    const bool click = control != nullptr && control->IsKeyDown(kLeftMouseKey, kClickThreshold);
    // A resting pointer leaves the selection alone, so other input can move it away from the
    // widget under the cursor.
    if (!moved && !click) return input;
    UIWidget* under = ui->FindMenuWidgetAt(at[0], at[1]);
    if (under != nullptr && under != m_current && SelectWidget(under)) menus->PlayMenuSound(MENU_SOUND_MOVE);
    // SelectWidget has already run, so a click on a selectable widget finds it current and keeps
    // the select bit: one press both selects it and runs its command.
    if (click && (under == nullptr || under != m_current)) {
        // A click on nothing, or on what cannot be chosen (a disabled item),
        // chooses nothing: it would otherwise run the current item's command.
        menus->RemoveInput(UI_INPUT_SELECT);
        // Update goes on with the returned copy as well as the menus' word, so the bit has to
        // leave both.
        input &= ~UI_INPUT_SELECT;
    }
    return input;
}

void MenuPage::Render() {
    if ((m_flags & MENU_PAGE_VERSION) == 0) return;
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    char narrow[16];
    // The minor number is padded to two digits, so 1 and 0 give v1.00.
    std::snprintf(narrow, sizeof(narrow), "v%d.%02d", kVersionMajor, kVersionMinor);
    char16_t text[16];
    KIV_StrToWide(16, text, narrow);
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    device->BeginText(0);
    DrawScreenText(text, 0.8f, 0.9f, 0.1f, 1.0f, 0.0f, 0, kVersionColour);
    device->EndText();
    EndScreenPass(device, game->m_postFxBuffers);
}
