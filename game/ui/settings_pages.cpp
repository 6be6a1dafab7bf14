/*
 * Ties the widgets of the options pages to their settings by numeric code and carries out the
 * commands behind them. SettingsGetWidgetValue gives a value bar its callback and, except for the
 * display mode, a pointer to the field it edits; the callback writes through that pointer and
 * renews the label. Pointers into the Game's options make an edit live, pointers into
 * g_settings.pending hold it back until SettingsApplyGraphics copies it over. The pending copy has
 * to be taken before the widgets are bound, because they start from its values.
 */
#include "game/ui/settings_pages.h"

#include <cstdio>

#include "engine/gfx/d3d/gfx_device.h"
#include "game/player/control_system.h"
#include "game/ui/key_binding_control.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_services.h"
#include "game/world/debug_channel.h"

using ui_services::Device;

namespace {

// Both ends are allowed: 640 and 1600 pass, 639 and 1601 do not.
constexpr int kMinModeWidth = 640, kMaxModeWidth = 1600;

// Bound widgets keep pointers into pending, so it has static storage and is refilled in place. The
// chosen mode lives in pendingMode, not in pending.m_resolution, and only the first modeCount
// entries of modes are valid.
struct SettingsState {
    GameOptions pending{};
    uint32_t pendingMode = GAME_DEFAULT_RESOLUTION;
    uint32_t modes[SETTINGS_MAX_DISPLAY_MODES] = {};
    int modeCount = 0;
};
SettingsState g_settings;

// Undoes both halves of DisableAndHide, so a widget hidden by an earlier set-up comes back.
void Enable(UIWidget* w) {
    w->m_widgetFlags &= ~UI_WIDGET_DISABLED;
    w->m_visibility |= 1u;
}
// Switching off leaves the visibility bit as it was: an option the hardware lacks is disabled here
// but not hidden.
void EnableIf(UIWidget* w, bool on) {
    if (on)
        Enable(w);
    else
        w->m_widgetFlags |= UI_WIDGET_DISABLED;
}
void DisableAndHide(UIWidget* w) {
    w->m_widgetFlags |= UI_WIDGET_DISABLED;
    w->m_visibility &= ~1u;
}

// "%d" of a fraction in percent, rounded.
void PercentLabel(UIValueBar* bar, float value) {
    // The cast cuts off the fraction, so the added half rounds values from 0 up: 0.454 gives 45
    // and 0.456 gives 46.
    char label[16];
    std::snprintf(label, sizeof(label), "%d", int(value * 100.0f + 0.5f));
    bar->SetLabelNarrow(label);
}

// The text of the key made from the stem and the index ("ui_gfxmenu_lod%d").
void IndexedTextLabel(UIValueBar* bar, const char* stem, int index) {
    // The stem "ui_gfxmenu_lod" with index 3 makes "ui_gfxmenu_lod3"; a longer stem has to fit the
    // 32 characters with its number, or the key is cut.
    char key[32];
    std::snprintf(key, sizeof(key), "%s%d", stem, index);
    TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
    bar->SetLabel(texts != nullptr ? texts->Lookup(key, false) : nullptr);
}

// --- Value callbacks: each stores the bar's value in its field and sets the label -------------------

void OnBrightness(UIValueBar* bar, void* argument) {
    auto* target = static_cast<float*>(argument);
    const float value = bar->GetValue();
    // An unchanged value leaves the device's gamma alone, but the label below is still written, so
    // a first call with the stored value also gets its text.
    if (*target != value) {
        *target = value;
        // A live preview: the screen shows the value before it is applied.
        if (GFX_Device* device = Device()) device->SetGamma(value, value, value);
    }
    char label[16];
    std::snprintf(label, sizeof(label), "%1.1f", double(value));
    bar->SetLabelNarrow(label);
}

void OnDrawDistance(UIValueBar* bar, void* argument) {
    *static_cast<float*>(argument) = bar->GetValue();
    char label[16];
    std::snprintf(label, sizeof(label), "%d%%", int(bar->GetValue() * 100.0f));
    bar->SetLabelNarrow(label);
}

// Serves both the texture and the model detail bars; the argument decides which pending field is
// written.
void OnLevelOfDetail(UIValueBar* bar, void* argument) {
    *static_cast<int32_t*>(argument) = bar->GetIndex();
    IndexedTextLabel(bar, "ui_gfxmenu_lod", bar->GetIndex());
}

void OnTextureQuality(UIValueBar* bar, void* argument) {
    *static_cast<int32_t*>(argument) = bar->GetIndex();
    IndexedTextLabel(bar, "ui_gfxmenu_tq", bar->GetIndex());
}

// Bar positions count from 0 and textures from 1: position 0 stores 1. The set-up of code 80
// subtracts the 1 again for the starting position.
void OnMaxTextures(UIValueBar* bar, void* argument) {
    *static_cast<int32_t*>(argument) = bar->GetIndex() + 1;
    char label[16];
    std::snprintf(label, sizeof(label), "%d", bar->GetIndex() + 1);
    bar->SetLabelNarrow(label);
}

void OnMouseSensitivity(UIValueBar* bar, void* argument) {
    auto* target = static_cast<float*>(argument);
    // The field belongs to the live options, so a change is applied at once; the comparison avoids
    // applying them again for the same value.
    if (*target != bar->GetValue()) {
        *target = bar->GetValue();
        if (g_game != nullptr) g_game->ApplyOptions(true);
    }
    PercentLabel(bar, bar->GetValue());
}

// The volumes: the command sound plays at the volume just set.
template <int VolumeKind>
void OnVolume(UIValueBar* bar, void* argument) {
    auto* target = static_cast<float*>(argument);
    if (*target != bar->GetValue()) {
        *target = bar->GetValue();
        // The options are applied before the sound is played; the other way round it would be
        // heard at the old volume.
        if (g_game != nullptr) {
            g_game->ApplyOptions(true);
            if (g_game->m_menus != nullptr) g_game->m_menus->PlayMenuSound(MENU_SOUND_COMMAND, VolumeKind);
        }
    }
    PercentLabel(bar, bar->GetValue());
}

void OnDisplayMode(UIValueBar* bar, void*) {
    SettingsState& s = g_settings;
    // A list shorter than the bar's two positions keeps to its entries.
    if (s.modeCount > 0) {
        // With one listed mode and the bar at position 1, the index falls back to 0. With an empty
        // list the pending mode stays, and the label shows that one.
        const int index = bar->GetIndex() < s.modeCount ? bar->GetIndex() : s.modeCount - 1;
        s.pendingMode = s.modes[index];
    }
    char label[16];
    std::snprintf(label, sizeof(label), "%dx%dx%d", DisplayModeWidth(s.pendingMode), DisplayModeHeight(s.pendingMode),
                  DisplayModeDepth(s.pendingMode));
    bar->SetLabelNarrow(label);
}

void FillDisplayModes() {
    SettingsState& s = g_settings;
    // Cleared first, so that without a device the list is empty instead of left over from an
    // earlier set-up.
    s.modeCount = 0;
    GFX_Device* device = Device();
    if (device == nullptr) return;
    GFX_DisplayMode* modes = nullptr;
    const int count = device->GetDisplayModes(&modes);
    s.modeCount = BuildDisplayModeList(modes, count, s.modes, SETTINGS_MAX_DISPLAY_MODES);
    // The packed modes are copies, so the device's array can be released here.
    device->FreeDisplayModes(modes);
}

// Looks for the stored resolution, not the pending one. A resolution that is not listed gives
// position 0.
int CurrentModeIndex() {
    const uint32_t current = g_game != nullptr ? g_game->m_options.m_resolution : 0;
    for (int i = 0; i < g_settings.modeCount; ++i)
        if (g_settings.modes[i] == current) return i;
    return 0;
}

// --- The dialogs' answers -----------------------------------------------------------------------------

bool ResetControls(const char*, const void*) {
    Game* game = g_game;
    if (game == nullptr) return true;
    // Bindings and sensitivity are both reset before the one ApplyOptions call, so they take
    // effect together.
    if (game->m_control != nullptr) game->m_control->SetDefaultBindings(0);
    game->m_options.m_mouseSensitivity = 0.5f;
    game->ApplyOptions(true);
    if (game->m_menus != nullptr) game->m_menus->Notify("ui_notify_resetcontrols", nullptr, false, nullptr, nullptr);
    return true;
}

}  // namespace

int BuildDisplayModeList(const GFX_DisplayMode* modes, int count, uint32_t* out, int capacity) {
    int n = 0;
    for (int i = 0; modes != nullptr && i < count && n < capacity; ++i) {
        const GFX_DisplayMode& m = modes[i];
        // 64-bit values keep the products of the ratio test from overflowing. The width and ratio
        // tests also bound both sizes before they are cast to int for packing.
        const uint64_t w = m.width, h = m.height;
        if (m.bitsPerPixel != 16 && m.bitsPerPixel != 32) continue;
        if (w < uint64_t(kMinModeWidth) || w > uint64_t(kMaxModeWidth)) continue;
        // Ratios are compared by cross-multiplying, without rounding. 1280x720 passes as 16:9
        // (11520 on both sides) and 1280x1024 as 5:4 (5120 on both sides); 1366x768 fails, since
        // 16 * 768 is 12288 but 9 * 1366 is 12294.
        if (16 * h != 9 * w && 4 * h != 3 * w && 5 * h != 4 * w) continue;
        const uint32_t packed = PackDisplayMode(int(w), int(h), int(m.bitsPerPixel));
        bool listed = false;
        // A device may list one size several times with different refresh rates. The rate is not
        // packed, so such entries become equal and the first one is kept.
        for (int j = 0; j < n && !listed; ++j) listed = out[j] == packed;
        if (!listed) out[n++] = packed;
    }
    return n;
}

GameOptions& SettingsPendingOptions() {
    return g_settings.pending;
}

uint32_t SettingsPendingDisplayMode() {
    return g_settings.pendingMode;
}

int SettingsDisplayModeCount() {
    return g_settings.modeCount;
}

// An index outside the filled part of the list answers 0.
uint32_t SettingsDisplayMode(int index) {
    return index >= 0 && index < g_settings.modeCount ? g_settings.modes[index] : 0;
}

// Overwrites unapplied graphics edits. Without a game the old copy stays.
void SettingsTakePendingCopy() {
    if (g_game == nullptr) return;
    g_settings.pending = g_game->m_options;
    g_settings.pendingMode = g_game->m_options.m_resolution;
}

bool SettingsApplyGraphics(MenuSystem* menus) {
    Game* game = g_game;
    if (game == nullptr) return false;
    GameOptions& o = game->m_options;
    const GameOptions& p = g_settings.pending;
    const uint32_t mode = g_settings.pendingMode;
    // 1: the mode first. Only a mode the device took is stored, so that the
    // options file never names a mode that does not work.
    if (mode != o.m_resolution) {
        GFX_Device* device = game->GetDevice();
        // Stays true when there is no device or QueryCaps(0) answers 0; the mode is then stored
        // without a change being tried.
        bool changed = true;
        if (device != nullptr && device->QueryCaps(0) != 0)
            changed = device->ChangeDisplayMode(DisplayModeWidth(mode), DisplayModeHeight(mode),
                                                DisplayModeDepth(mode), false);
        if (!changed) {
            DebugChannel_Note("settings display mode refused");
            if (menus != nullptr) menus->Notify("ui_notify_badres", nullptr, false, nullptr, nullptr);
            return false;
        }
        o.m_resolution = mode;
    }
    // Copied field by field, because the pending copy also holds sound and control values from
    // when the page opened; assigning it whole would undo later live edits and the resolution
    // stored above. A new graphics option needs its own line here.
    o.m_modelLod = p.m_modelLod;
    o.m_textureLod = p.m_textureLod;
    o.m_textureQuality = p.m_textureQuality;
    o.m_drawDistance = p.m_drawDistance;
    o.m_brightness = p.m_brightness;
    o.m_enablePostFx = p.m_enablePostFx;
    o.m_enableBumpMapping = p.m_enableBumpMapping;
    o.m_enableShadows = p.m_enableShadows;
    o.m_enableDecals = p.m_enableDecals;
    o.m_enablePixelShaders = p.m_enablePixelShaders;
    o.m_skinHQ = p.m_skinHQ;
    o.m_maxTextures = p.m_maxTextures;
    game->ApplyOptions(true);
    // Comes after the copy, because closing the graphics page applies the stored options again,
    // and by now these are the new ones.
    if (menus != nullptr) menus->Back();
    return true;
}

bool SettingsGetWidgetValue(MenuPage*, UIWidget* widget, int32_t code, int32_t line) {
    Game* game = g_game;
    if (widget == nullptr) return false;
    if (game == nullptr) {
        DisableAndHide(widget);
        return false;
    }
    // Which of these two a case binds to decides how its edits act: o changes the running game, p
    // waits for Apply.
    GameOptions& o = game->m_options;
    GameOptions& p = g_settings.pending;
    GFX_Device* device = game->GetDevice();
    switch (code) {
        case 44:
        case 45:
            // These codes need a key binding widget; one of another class is hidden, since it has
            // no Setup to call.
            if (auto* binding = dynamic_cast<KeyBindingControl*>(widget))
                binding->Setup(line, code);
            else
                DisableAndHide(widget);
            return false;
        case 46:
        case 76:
        case 78:
            Enable(widget);
            return false;
        case 47:
            BindValueBar(widget, "ui_gfxmenu_brightness", 11, true, &OnBrightness, &p.m_brightness, 1.0f, 2.0f,
                         p.m_brightness);
            Enable(widget);
            return false;
        case 48:
            // The list must be filled before the binding, which takes both its number of choices
            // and its starting position from it.
            FillDisplayModes();
            BindChoice(widget, "ui_gfxmenu_resolution", g_settings.modeCount, true, &OnDisplayMode, nullptr,
                       CurrentModeIndex());
            Enable(widget);
            return false;
        case 49:
            BindChoice(widget, "ui_gfxmenu_texturelod", 5, true, &OnLevelOfDetail, &p.m_textureLod, p.m_textureLod);
            Enable(widget);
            return false;
        case 50:
            BindChoice(widget, "ui_gfxmenu_modellod", 5, true, &OnLevelOfDetail, &p.m_modelLod, p.m_modelLod);
            Enable(widget);
            return false;
        case 51:
            BindCheckbox(widget, "ui_gfxmenu_blur", &p.m_enablePostFx, false);
            Enable(widget);
            return false;
        case 53:
            BindCheckbox(widget, "ui_gfxmenu_bumpmap", &p.m_enableBumpMapping, false);
            // Without a device the capability is unknown and the box is disabled, just as when it
            // is missing.
            EnableIf(widget, device != nullptr && device->GetCapability(0) != 0);
            return false;
        case 55:
            BindCheckbox(widget, "ui_gfxmenu_shadows", &p.m_enableShadows, false);
            Enable(widget);
            return false;
        case 59:
            BindCheckbox(widget, "ui_gfxmenu_decals", &p.m_enableDecals, false);
            Enable(widget);
            return false;
        case 60:
            BindCheckbox(widget, "ui_gfxmenu_pixelshaders", &p.m_enablePixelShaders, false);
            EnableIf(widget, device != nullptr && device->GetCapability(1) != 0);
            return false;
        case 56:
            BindValueBar(widget, "ui_sfxmenu_soundvolume", 21, false, &OnVolume<MENU_VOLUME_SFX>, &o.m_soundVolume,
                         0.0f, 1.0f, o.m_soundVolume);
            Enable(widget);
            return false;
        case 57:
            BindValueBar(widget, "ui_sfxmenu_musicvolume", 21, false, &OnVolume<MENU_VOLUME_MUSIC>, &o.m_musicVolume,
                         0.0f, 1.0f, o.m_musicVolume);
            Enable(widget);
            return false;
        case 58:
            BindValueBar(widget, "ui_sfxmenu_voicevolume", 21, false, &OnVolume<MENU_VOLUME_VOICE>, &o.m_voiceVolume,
                         0.0f, 1.0f, o.m_voiceVolume);
            Enable(widget);
            return false;
        case 68:
            BindValueBar(widget, "ui_controls_mousescale", 21, true, &OnMouseSensitivity, &o.m_mouseSensitivity, 0.0f,
                         1.0f, o.m_mouseSensitivity);
            Enable(widget);
            return false;
        case 77:
            BindCheckbox(widget, "ui_gfxmenu_skinquality", &p.m_skinHQ, false);
            Enable(widget);
            return false;
        case 79:
            // Aiming help cannot be switched on in the middle of a hard game.
            BindCheckbox(widget, "ui_controls_autoaim", &o.m_autoAim, false);
            // The box is disabled both ways: in such a game aiming help cannot be switched off
            // here either.
            EnableIf(widget, !(game->IsPlayerInPlay() && game->m_difficulty > 1));
            return false;
        case 80: {
            // At least two choices are offered, even without a device: a limit of 1 gives 1 and 2,
            // a limit of 4 gives 1 to 4.
            const int limit = device != nullptr ? device->GetTextureStageCount(true) : 0;
            BindChoice(widget, "ui_gfxmenu_maxtextures", limit >= 3 ? limit : 2, true, &OnMaxTextures,
                       &p.m_maxTextures, p.m_maxTextures - 1);
            Enable(widget);
            return false;
        }
        case 81:
            BindChoice(widget, "ui_gfxmenu_texturequality", 3, true, &OnTextureQuality, &p.m_textureQuality,
                       p.m_textureQuality);
            Enable(widget);
            return false;
        case 82:
            BindValueBar(widget, "ui_gfxmenu_drawdistance", 16, true, &OnDrawDistance, &p.m_drawDistance, 0.25f, 1.0f,
                         p.m_drawDistance);
            Enable(widget);
            return false;
        default:
            DisableAndHide(widget);
            return false;
    }
}

void SettingsOnCommand(MenuPage*, MenuSystem* menus, UIWidget* widget, int32_t code) {
    Game* game = g_game;
    if (menus == nullptr || game == nullptr) return;
    switch (code) {
        case 44:
        case 45:
            if (auto* binding = dynamic_cast<KeyBindingControl*>(widget)) binding->StartCapture();
            break;
        case 46:
            menus->YesNo("ui_yesno_resetcontrols", nullptr, true, nullptr, &ResetControls, nullptr, nullptr, nullptr);
            break;
        case 76:
            // The result is not needed, since the call itself leaves the page or shows the notice.
            SettingsApplyGraphics(menus);
            break;
        case 78:
            menus->Back();
            // The stored options again: an unapplied brightness preview is taken back.
            game->ApplyOptions(false);
            break;
        default:
            break;
    }
}

GraphicsOptionsPage::GraphicsOptionsPage() : MenuPage("GfxOpt", "pui_gfxopt", 0) {}

void GraphicsOptionsPage::Open(const void* argument, bool open) {
    if (open) SettingsTakePendingCopy();
    MenuPage::Open(argument, open);
    // This also runs after a successful Apply, when the stored options already hold the new
    // values.
    if (!open && g_game != nullptr) g_game->ApplyOptions(false);
}
