// MenuPage: one page of the menu system (the base class of every page).
//
// A page carries its name, the name of the level interface's page whose
// widgets it uses (empty for pages that draw themselves), its flags and its
// state. While open it shows its widget page's widgets over (or instead of)
// the HUD, keeps one of them as the current selection, moves the selection
// with the menu input and turns the selected widget's id into a menu command
// (id = command x 100 + line; menu_commands.cpp).
#pragma once
#include <cstdint>

#include "game/ui/ui_widget.h"

class MenuSystem;

// Page flags (the low two bits are the page's state).
enum : uint32_t {
    MENU_PAGE_OPEN = 0x1,
    MENU_PAGE_ACTIVE = 0x2,
    MENU_PAGE_WORLD = 0x4,           // the world is drawn behind it; opened from the world without a fade-out
    MENU_PAGE_KEEP_WIDGETS = 0x8,    // the level's visible widgets stay (it lies over the HUD)
    MENU_PAGE_ANY_INPUT_BACK = 0x10,  // any input goes back
    MENU_PAGE_NO_CANCEL = 0x20,      // cancel (and select without a widget) does nothing
    MENU_PAGE_ANY_CONTROLLER = 0x80,
    MENU_PAGE_HOLD_LIMIT = 0x100,    // the run-time limit is held; no controller check
    MENU_PAGE_NO_CURSOR = 0x200,
    MENU_PAGE_NO_DRAW = 0x400,
    MENU_PAGE_VERSION = 0x800,
    MENU_PAGE_MISSION_TEXT = 0x1000,
    MENU_PAGE_PAUSE_MUSIC = 0x2000,
    MENU_PAGE_NO_INPUT = 0x4000,
    MENU_PAGE_WIDE_MOVIE = 0x8000,
};

class MenuPage : public UIWidgetPage {
  public:
    static constexpr int kNameSize = 32;

    MenuPage(const char* name, const char* widgetPage, uint32_t flags);
    ~MenuPage() override;
    MenuPage(const MenuPage&) = delete;
    MenuPage& operator=(const MenuPage&) = delete;

    // The page's frame with this frame's menu input word.
    virtual void Update(MenuSystem* menus, uint32_t input);
    virtual void Open(const void* argument, bool open);
    virtual void SetActive(bool active, bool selectDefault);
    virtual void OnActivateApp(bool active);
    // Sets a widget of the page up for its command; true when it is the
    // page's preferred selection (menu_commands.cpp).
    virtual bool GetWidgetValue(UIWidget* widget, bool firstTime);
    // Carries out the command of the selected widget (menu_commands.cpp).
    virtual void OnCommand(MenuSystem* menus, UIWidget* widget);
    virtual void Render();
    // The page's own reset (the save pages'); nothing here.
    virtual void ResetPage() {}

    // A disabled, skipped or unselectable widget is refused; otherwise it
    // becomes the current one, highlighted.
    bool SelectWidget(UIWidget* widget) override;
    // Sets up every widget of the widget page and selects the first the set-up
    // prefers, else the first selectable one (first time), or re-selects the current one.
    void SelectDefaultWidget(bool firstTime);

    const char* GetName() const { return m_name; }
    const char* GetWidgetPage() const { return m_widgetPage; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsOpen() const { return (m_flags & MENU_PAGE_OPEN) != 0; }
    bool IsActive() const { return (m_flags & MENU_PAGE_ACTIVE) != 0; }
    const void* GetArgument() const { return m_argument; }
    UIWidget* GetCurrentWidget() const { return m_current; }
    UIWidget* GetSpecialWidget() const { return m_special; }
    float GetTimeOpen() const { return m_timeOpen; }
    // The time the page has been on the screen since it became active: the
    // time open and the fades the menus draw over it while it is on top.
    float GetTimeShown() const { return m_timeShown; }
    void AddTimeShown(float dt) { m_timeShown += dt; }
    float GetIdleTime() const { return m_idleTime; }
    float GetPageValue() const { return m_pageValue; }
    void SetPageValue(float value) { m_pageValue = value; }

  protected:
    // Goes back (command 2) with the cancel sound.
    void GoBack(MenuSystem* menus);
    // While the cursor shows: the menu pointer follows the system cursor and
    // moves the cursor widget; the selectable widget under it, when it moved
    // or the left button is held, becomes the selection. A click on no
    // widget takes select out of the input (the input that is left).
    uint32_t UpdatePointer(MenuSystem* menus, uint32_t input);

    char m_name[kNameSize] = {};
    char m_widgetPage[kNameSize] = {};
    uint32_t m_flags = 0;
    float m_timeOpen = 0.0f;
    float m_timeShown = 0.0f;
    float m_idleTime = 0.0f;
    float m_pageValue = 0.0f;
    const void* m_argument = nullptr;
    UIWidget* m_special = nullptr;
    UIWidget* m_current = nullptr;
};

// The command code and line of a widget id: code in 1..99, else 0 and 0.
void MenuSplitId(int32_t id, int32_t* code, int32_t* line);
