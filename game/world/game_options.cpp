// The Game's options block, the difficulty table and the weapon table.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/player/control_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/save/option_registry.h"
#include "game/save/savefile.h"
#include "game/ui/cheats.h"
#include "game/world/game.h"

namespace {

// Health of player-side objects, health of enemy-side objects, health given
// by a health pickup, pickup drop factor, score values on the statistics screen.
constexpr float kDifficultyRows[GAME_DIFFICULTY_COUNT][5] = {
    {2.0f, 0.5f, 2.0f, 2.0f, 0.5f},
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1.0f, 2.0f, 0.75f, 0.75f, 1.2f},
    {0.5f, 2.0f, 0.6f, 0.5f, 1.5f},
};

struct WeaponNames {
    const char* names[10];
};

// Template, weapon, shop info, shop award key, shop award, HUD, crosshair,
// fire animation, camera, pickup; null = empty.
constexpr WeaponNames kWeapons[GAME_WEAPON_COUNT] = {
    {{"player_machinegun", "weap_machinegun", "pub_info_machinegun", nullptr, nullptr, "ui_player_mg",
      "ui_mg_crosshair", "trotter_fire_mgun", "Camera_machinegun", "pickup_mgun_bullets"}},
    {{"player_snipergun", "weap_snipergun", "pub_info_snipergun", nullptr, nullptr, "ui_player_sniper",
      "ui_sniper_crosshair", "trotter_fire_single", "Camera_sniper", "pickup_sniper_bullets"}},
    {{"player_rifle", "weap_rifle", "pub_info_rifle", nullptr, nullptr, "ui_player_rifle", "ui_crosshair",
      "trotter_fire_single", "Camera_rifle", "pickup_rifle_bullets"}},
    {{"player_rlvindaloo", "weap_rlvindaloo", "pub_info_rlvindaloo", nullptr, nullptr, "ui_player_rlvindaloo",
      "ui_vindaloo_crosshair", "trotter_fire_gurner", "camera_vindaloo", "pickup_vindaloo_mortars"}},
    {{"player_rlgurner", "weap_rlgurner", "pub_info_rlgurner", nullptr, nullptr, "ui_player_rlgurner",
      "ui_gurner_crosshair", "trotter_fire_gurner", "camera_gurner", "pickup_gurner_rockets"}},
    {{"player_sharkgun", "weap_sharkgun", "pub_info_sharkgun", nullptr, nullptr, "ui_player_sharkgun",
      "ui_sharkgun_crosshair", "trotter_fire_gurner", "camera_gurner", "pickup_sharkgun_rockets"}},
    {{"player_guyfawkes_bomb", "weap_guyfawkes", "pub_info_guyfawkes", "ui_pub_award_guyfawkes",
      "pub_award_guyfawkes", "ui_player_guyfawkes", nullptr, nullptr, nullptr, "pickup_guyfawkes"}},
    {{"player_rabbiter", "weap_bunchoffives", "pub_info_bunchoffives", "ui_pub_award_bof", "pub_award_bof",
      "ui_player_bunchoffives", nullptr, "trotter_fire_gurner", nullptr, "pickup_bunchoffives"}},
    {{"player_topsyturvy", "weap_topsyturvy", "pub_info_topsyturvy", "ui_pub_award_topsy", "pub_award_topsy",
      "ui_player_topsy", nullptr, "trotter_fire_single", nullptr, "pickup_topsyturvy"}},
    {{"player_blackhole_box", "weap_blackhole", "pub_info_blackhole", "ui_pub_award_blackhole",
      "pub_award_blackhole", "ui_player_blackhole", nullptr, "trotter_fire_gurner", nullptr,
      "pickup_blackhole"}},
    {{"player_sticky_bomb", "weap_stickybomb", "pub_info_sticky", "ui_pub_award_stickybomb",
      "pub_award_stickybomb", "ui_player_grenades", nullptr, nullptr, nullptr, "pickup_sticky_bombs"}},
    {{nullptr, nullptr, nullptr, "ui_pub_award_tickerbomb", "pub_award_tickerbomb", "ui_tickerbomb", nullptr,
      nullptr, nullptr, nullptr}},
    {{"molmer_pistol"}},
    {{"q_chaingun"}},
    {{"grunt_bow"}},
    {{"grunt_rifle"}},
    {{"captain_mg"}},
    {{"captain_rocketlauncher"}},
    {{"captain_snipergun"}},
    {{"q112_chaingun"}},
    {{"saucer_missile_launcher"}},
    {{"mini_zeppelin_turret"}},
    {{"colossus_turret"}},
    {{"shrubpatrolgun"}},
    {{}},
    {{"monk_gun"}},
    {{"monk_gun2"}},
    {{}},
};

void CopyName(char* destination, const char* source) {
    if (source == nullptr) return;
    std::strncpy(destination, source, 31);
    destination[31] = 0;
}

// The options file as people read it ("/" between folders).
void OptionsFilePath(char* out, size_t size) {
    char path[SAVEFILE_PATH_CAPACITY];
    if (!SlotPath(false, nullptr, OPTIONS_FILE_NAME, path))
        std::snprintf(path, sizeof(path), "%s", OPTIONS_FILE_NAME);
    size_t n = 0;
    for (; path[n] != 0 && n + 1 < size; ++n) out[n] = path[n] == '\\' ? '/' : path[n];
    out[n] = 0;
}

// The log is silent: a value of the options file that could not be used is
// said on standard error, with the file, so that the player knows where the
// setting went.
void ReportOption(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportOption(const char* format, ...) {
    char file[SAVEFILE_PATH_CAPACITY];
    OptionsFilePath(file, sizeof(file));
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof(what), format, args);
    va_end(args);
    std::fprintf(stderr, "Game: the options file %s: %s\n", file, what);
}

// The range checks of the options; each one that changes a value says so.
struct OptionChecker {
    bool changed = false;

    template <class T>
    void Int(const char* name, T& value, T low, T high) {
        if (value >= low && value <= high) return;
        const T was = value;
        value = value < low ? low : high;
        changed = true;
        ReportOption("%s %lld is out of range; %lld is used instead", name, static_cast<long long>(was),
                     static_cast<long long>(value));
    }

    // A float outside [low, high] is clamped; one that is not a number takes the default.
    void Float(const char* name, float& value, float low, float high, float fallback) {
        if (value >= low && value <= high) return;
        const float was = value;
        value = !std::isfinite(value) ? fallback : value < low ? low : high;
        changed = true;
        ReportOption("%s %g is out of range; %g is used instead", name, double(was), double(value));
    }
};

// Mends the key bindings and says what was mended; true when anything was.
bool MendKeyBindings(ControlSystem& control) {
    const BindingMends mends = control.MendBindings();
    if (mends.outsideKeySpace > 0)
        ReportOption(
            "%d key binding(s) of &m_control->m_inputActions lie outside the key space; their default "
            "bindings are used instead",
            mends.outsideKeySpace);
    if (mends.wholeSet && mends.sharedCode == 0)
        ReportOption(
            "&m_control->m_inputActions binds no action to any key; the default bindings are used instead");
    if (mends.wholeSet && mends.sharedCode != 0)
        ReportOption(
            "&m_control->m_inputActions binds every action to the one code %d (%s); the default bindings are "
            "used instead",
            int(mends.sharedCode), ControlSystem::GetKeyName(mends.sharedCode));
    for (int action : CONTROL_MENU_ACTIONS) {
        if (((mends.menuActions >> action) & 1) == 0) continue;
        const int32_t primary = control.m_inputActions[0][action],
                      secondary = control.m_inputActions[1][action];
        ReportOption(
            "&m_control->m_inputActions leaves %s without a key or mouse button of its own; it is bound to "
            "%s%s%s now",
            ControlSystem::GetActionName(action), primary != 0 ? ControlSystem::GetKeyName(primary) : "",
            primary != 0 && secondary != 0 ? " and " : "",
            secondary != 0 ? ControlSystem::GetKeyName(secondary) : "");
    }
    return mends.Any();
}

}  // namespace

void Game::RegisterResolutionOption() {
    OptionRegistry& store = OptionRegistry::Global();
    m_options = GameOptions{};
    store.Clear();
    store.AddInt("&m_options.m_resolution", reinterpret_cast<int32_t*>(&m_options.m_resolution),
                 int32_t(GAME_DEFAULT_RESOLUTION));
    if (!store.Load()) m_options.m_failedToLoad = 1;
    // Only the display mode is read yet; the whole file is checked when
    // every option is registered.
    if (ValidateDisplayMode(true)) m_options.m_changed = 1;
}

void Game::OnInputActionsOption(void* context, int event, const char*, int, void*, uint32_t) {
    auto* game = static_cast<Game*>(context);
    if (event == OPTION_EVENT_DEFAULT && game != nullptr && game->m_control != nullptr)
        game->m_control->SetDefaultBindings(0);
}

void Game::RegisterOptions() {
    OptionRegistry& store = OptionRegistry::Global();
    GameOptions& o = m_options;
    o = GameOptions{};
    store.Clear();
    store.AddBool("&m_options.m_Subtitles", &o.m_Subtitles, false);
    store.AddBool("&m_options.m_SubtitlesGame", &o.m_SubtitlesGame, false);
    store.AddBlob("&m_options.m_numUnlocked", o.m_numUnlocked, sizeof(o.m_numUnlocked));
    store.AddBlob("&m_options.m_unlocked", o.m_unlocked, sizeof(o.m_unlocked));
    store.AddInt("&m_options.m_cheatsKnown", reinterpret_cast<int32_t*>(&o.m_cheatsKnown), 0);
    store.AddBool("&m_options.m_autoAim", &o.m_autoAim, false);
    if (m_control != nullptr)
        store.AddBlob("&m_control->m_inputActions", m_control->m_inputActions,
                      sizeof(m_control->m_inputActions), &Game::OnInputActionsOption, this);
    store.AddFloat("&m_options.m_drawDistance", &o.m_drawDistance, 1.0f);
    store.AddFloat("&m_options.m_brightness", &o.m_brightness, 1.5f);
    store.AddBool("&m_options.m_enablePostFx", &o.m_enablePostFx, false);
    store.AddBool("&m_options.m_enableBumpMapping", &o.m_enableBumpMapping, true);
    store.AddBool("&m_options.m_enableShadows", &o.m_enableShadows, true);
    store.AddBool("&m_options.m_enableDecals", &o.m_enableDecals, true);
    store.AddBool("&m_options.m_enablePixelShaders", &o.m_enablePixelShaders, true);
    store.AddInt("&m_options.m_modelLod", &o.m_modelLod, 4);
    store.AddInt("&m_options.m_textureLod", &o.m_textureLod, 4);
    store.AddInt("&m_options.m_textureQuality", &o.m_textureQuality, 2);
    store.AddFloat("&m_options.m_mouseSensitivity", &o.m_mouseSensitivity, 0.5f);
    store.AddInt("&m_options.m_resolution", reinterpret_cast<int32_t*>(&o.m_resolution),
                 int32_t(GAME_DEFAULT_RESOLUTION));
    store.AddBool("&m_options.m_skinHQ", &o.m_skinHQ, true);
    store.AddInt("&m_options.m_maxTextures", &o.m_maxTextures, 4);
    store.AddFloat("&m_options.m_soundVolume", &o.m_soundVolume, 0.8f);
    store.AddFloat("&m_options.m_musicVolume", &o.m_musicVolume, 0.8f);
    store.AddFloat("&m_options.m_voiceVolume", &o.m_voiceVolume, 0.8f);
    if (!store.Load()) {
        // A file that cannot be read changes no option: the defaults stand,
        // and are written in its place at the next save.
        o.m_failedToLoad = 1;
        o.m_changed = 1;
        ReportOption("it cannot be read or is damaged; the default options are used and it is written anew");
    }
    // The first run has no options file: the defaults are written at the next save.
    if (!store.FileFound()) o.m_changed = 1;
    bool clamped = ValidateOptions();
    ReadDisplayModeBack();
    ApplyOptions(clamped);
}

bool Game::ValidateDisplayMode(bool report) {
    // A display mode the display cannot show would open no window (or one
    // larger than the screen) on every start: the default mode takes its place.
    const int width = DisplayModeWidth(m_options.m_resolution),
              height = DisplayModeHeight(m_options.m_resolution);
    if (GFX_DisplayCanShow(uint32_t(width), uint32_t(height))) return false;
    if (report)
        ReportOption("the display mode %d x %d cannot be shown; %d x %d is used instead", width, height,
                     DisplayModeWidth(GAME_DEFAULT_RESOLUTION), DisplayModeHeight(GAME_DEFAULT_RESOLUTION));
    m_options.m_resolution = GAME_DEFAULT_RESOLUTION;
    return true;
}

bool Game::ValidateOptions() {
    GameOptions& o = m_options;
    OptionChecker check;
    // The display mode was said when it was read before the window opened.
    check.changed = ValidateDisplayMode(false);
    // Each unlock category holds at most 32 names.
    for (uint32_t& count : o.m_numUnlocked)
        check.Int<uint32_t>("&m_options.m_numUnlocked", count, 0, GAME_UNLOCKS_PER_CATEGORY);
    // Only the cheats that exist can be known.
    uint32_t cheats = 0;
    for (int i = 0; i < CHEAT_COUNT; ++i)
        if (const CheatRow* row = GetCheatRow(i)) cheats |= row->flag;
    if ((o.m_cheatsKnown & ~cheats) != 0) {
        ReportOption("&m_options.m_cheatsKnown names cheats that do not exist (%#x); they are dropped",
                     o.m_cheatsKnown & ~cheats);
        o.m_cheatsKnown &= cheats;
        check.changed = true;
    }
    check.Int<int32_t>("&m_options.m_textureLod", o.m_textureLod, 0, 4);
    check.Int<int32_t>("&m_options.m_textureQuality", o.m_textureQuality, 0, 2);
    check.Int<int32_t>("&m_options.m_modelLod", o.m_modelLod, 0, 4);
    check.Int<int32_t>("&m_options.m_maxTextures", o.m_maxTextures, 1, 4);
    check.Float("&m_options.m_soundVolume", o.m_soundVolume, 0.0f, 1.0f, 0.8f);
    check.Float("&m_options.m_voiceVolume", o.m_voiceVolume, 0.0f, 1.0f, 0.8f);
    check.Float("&m_options.m_musicVolume", o.m_musicVolume, 0.0f, 1.0f, 0.8f);
    check.Float("&m_options.m_drawDistance", o.m_drawDistance, 0.25f, 1.0f, 1.0f);
    check.Float("&m_options.m_brightness", o.m_brightness, 0.0f, 2.0f, 1.5f);
    check.Float("&m_options.m_mouseSensitivity", o.m_mouseSensitivity, 0.0f, 1.0f, 0.5f);
    // Bindings that would keep the player from every menu (codes outside the
    // key space, one code or none for all, menu actions without a key) could
    // not be mended from the menus.
    if (m_control != nullptr) check.changed = MendKeyBindings(*m_control) || check.changed;
    return check.changed;
}

void Game::ApplyOptions(bool changed) {
    GameOptions& o = m_options;
    SetPauseGreyOut(IsPaused());
    if (m_decals != nullptr) {
        m_decals->m_shadowsOn = o.m_enableShadows;
        m_decals->m_decalsOn = o.m_enableDecals;
    }
    if (m_camera != nullptr) m_camera->SetDrawDistance(o.m_drawDistance);
    if (GFX_Device* d = m_device; d != nullptr) {
        d->SetGamma(o.m_brightness, o.m_brightness, o.m_brightness);
        d->SetRenderState(0, o.m_enableBumpMapping ? 1 : 0);
        d->SetRenderState(1, o.m_enablePixelShaders ? 1 : 0);
        d->SetSkinWeightLimit(o.m_skinHQ ? 3 : 1);
        d->SetTextureQuality(uint32_t(4 - o.m_textureLod));  // ValidateOptions keeps both in range
        d->SetTextureDetail(uint32_t(o.m_textureQuality));
        int maxStages = d->GetTextureStageCount(true);
        if (o.m_maxTextures > maxStages) {
            o.m_maxTextures = maxStages;
            o.m_changed = 1;
        }
        d->SetTextureStageCount(o.m_maxTextures);
    }
    if (m_input != nullptr) m_input->SetMouseSensitivity(o.m_mouseSensitivity + 0.5f);
    ApplyVolumes();
    if (changed) o.m_changed = 1;
}

void Game::ApplyVolumes() {
    if (m_audio == nullptr) return;
    m_audio->SetSfxVolume(m_options.m_soundVolume);
    m_audio->SetSpeechVolume(m_options.m_voiceVolume);
    m_audio->SetMusicVolume(m_options.m_musicVolume);
}

void Game::SaveOptionsIfChanged() {
    if (!m_options.m_changed) return;
    // A failed write keeps the mark, so the next chance writes them again.
    if (OptionRegistry::Global().Save()) m_options.m_changed = 0;
}

void Game::SetDifficulty(uint32_t level) {
    if (level >= GAME_DIFFICULTY_COUNT) level = 1;
    m_difficulty = level;
    std::memcpy(m_difficultyRow, kDifficultyRows[level], sizeof(m_difficultyRow));
}

void Game::FillWeaponTable() {
    std::memset(m_globalWeapons, 0, sizeof(m_globalWeapons));
    for (int i = 0; i < GAME_WEAPON_COUNT; ++i) {
        GameWeapon& w = m_globalWeapons[i];
        char* fields[10] = {w.templateName, w.weaponName, w.shopInfo, w.shopAwardKey, w.shopAward,
                            w.hudText,      w.crosshair,  w.fireAnim, w.camera,       w.pickup};
        for (int f = 0; f < 10; ++f) CopyName(fields[f], kWeapons[i].names[f]);
    }
}
