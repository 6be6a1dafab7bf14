// MenuSystem: the front-end and in-game menu pages.
//
// So far a stack of open page names: a page opens at once when asked (no
// page commands, fades or drawing yet), and the world is always drawn. The
// pages themselves come with the menu system. The error banner of the fatal
// screen is the fatal message drawn with the current font until the menus'
// own banner image comes with them.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"

// The packed colours of the menu widgets.
extern const uint32_t g_menuWidgetColours[5];

class MenuSystem {
  public:
    static constexpr int kMaxPages = 8;
    static constexpr int kNameSize = 32;

    MenuSystem();
    ~MenuSystem();

    void Update();
    // After the HUD.
    void Render();
    // The top page's own drawing (no fade): the shop's backdrop under the HUD.
    void RenderTopPage();
    // Opens the page (a name of at most 31 characters) with its argument.
    void OpenMenu(const char* name, const void* argument);
    // True while that page is open.
    bool HasMenu(const char* name) const;
    // True while a page is open.
    bool IsActive() const { return m_pageCount > 0; }
    // True while the open page lets the 3-D world be drawn.
    bool IsWorldVisible() const { return true; }
    void OnActivateApp(bool active);
    // The control system lost the active controller: the controller page is wanted.
    void RequestControllerCheck() { m_controllerCheck = true; }
    bool IsControllerCheckRequested() const { return m_controllerCheck; }
    // Closes every page (level unload).
    void Reset();
    // The level that "Loading" loads; null or empty gives "lev_shell".
    void SetPendingLevel(const char* name);
    // The record of the fatal screen's error banner (256 x 64), made once; null without a device.
    GFX_Texture* GetBannerTexture(int which);

    int GetPageCount() const { return m_pageCount; }
    const char* GetTopPage() const { return m_pageCount > 0 ? m_pages[m_pageCount - 1] : nullptr; }
    const void* GetTopArgument() const { return m_pageCount > 0 ? m_arguments[m_pageCount - 1] : nullptr; }
    const char16_t* GetPendingLevel() const { return m_pendingLevel; }

  private:
    char m_pages[kMaxPages][kNameSize] = {};
    const void* m_arguments[kMaxPages] = {};
    int m_pageCount = 0;
    char16_t m_pendingLevel[260] = {};
    GFX_Texture m_banner{};
    bool m_controllerCheck = false;
};
