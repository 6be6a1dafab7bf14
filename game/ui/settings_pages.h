// The settings of the options pages ("Options", "GfxOpt", "SfxOpt",
// "ShowControls"): the set-up and the commands of the codes the page base
// class leaves to them (menu_commands.cpp hands every code it does not know
// on to here).
//
// Sound and control values are edited live on the Game's options. Graphics
// values are edited on a pending copy of the options, taken when the
// graphics page opens, and reach the options together through Apply (code
// 76): the display mode first, then the rest. The brightness bar previews
// its value on the screen at once; leaving the page without applying puts
// the stored brightness back.
#pragma once
#include <cstdint>

#include "game/ui/menu_page.h"
#include "game/world/game.h"

class MenuSystem;
class UIWidget;
struct GFX_DisplayMode;

constexpr int SETTINGS_MAX_DISPLAY_MODES = 64;

// Keeps the device's modes the options can offer: 16 or 32 bits per pixel,
// 640 to 1600 wide, 16:9, 4:3 or 5:4, each packed mode once, at most
// capacity of them. Answers how many were written.
int BuildDisplayModeList(const GFX_DisplayMode* modes, int count, uint32_t* out, int capacity);

// Sets a widget up for a settings code; disables and hides it for a code
// the settings do not know. Answers whether it is the preferred selection.
bool SettingsGetWidgetValue(MenuPage* page, UIWidget* widget, int32_t code, int32_t line);
// Carries out a settings code (nothing for codes without a command).
void SettingsOnCommand(MenuPage* page, MenuSystem* menus, UIWidget* widget, int32_t code);

// The graphics page's pending options and display mode, and the display
// modes its code 48 offers (filled when that widget is set up).
GameOptions& SettingsPendingOptions();
uint32_t SettingsPendingDisplayMode();
int SettingsDisplayModeCount();
uint32_t SettingsDisplayMode(int index);
// Copies the Game's options into the pending copy; the pending display
// mode becomes the stored resolution.
void SettingsTakePendingCopy();
// Apply (code 76): the mode change first: when it fails, "ui_notify_badres"
// takes the page's place and nothing else is applied, and the stored
// resolution stays the mode that works. Then the pending graphics values are
// stored, the options applied, and the page left. False when the mode change failed.
bool SettingsApplyGraphics(MenuSystem* menus);

// "GfxOpt": takes the pending copy as it opens, so that every widget of the
// page starts from the current options; as it closes the stored options are
// applied again, which takes back an unapplied brightness preview.
class GraphicsOptionsPage : public MenuPage {
  public:
    GraphicsOptionsPage();
    void Open(const void* argument, bool open) override;
};
