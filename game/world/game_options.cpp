// The Game's options block, the difficulty table and the weapon table.
#include <cmath>
#include <cstring>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "game/player/control_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/save/option_registry.h"
#include "game/world/game.h"
#include "game/world/game_services.h"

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

template <class T>
bool Clamp(T& value, T low, T high) {
    if (value < low) {
        value = low;
        return true;
    }
    if (value > high) {
        value = high;
        return true;
    }
    return false;
}

// A float outside [low, high] is clamped; one that is not a number takes the default.
bool ClampFloat(float& value, float low, float high, float fallback) {
    if (!std::isfinite(value)) {
        value = fallback;
        return true;
    }
    return Clamp(value, low, high);
}

}  // namespace

void Game::RegisterResolutionOption() {
    OptionRegistry& store = OptionRegistry::Global();
    m_options = GameOptions{};
    store.Clear();
    store.AddInt("&m_options.m_resolution", reinterpret_cast<int32_t*>(&m_options.m_resolution),
                 int32_t(GAME_DEFAULT_RESOLUTION));
    if (!store.Load()) m_options.m_failedToLoad = 1;
    if (ValidateOptions()) m_options.m_changed = 1;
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
    if (!store.Load()) o.m_failedToLoad = 1;
    // The first run has no options file: the defaults are written at the next save.
    if (!store.FileFound()) o.m_changed = 1;
    bool clamped = ValidateOptions();
    ReadDisplayModeBack();
    ApplyOptions(clamped);
}

bool Game::ValidateOptions() {
    GameOptions& o = m_options;
    bool changed = false;
    // A display mode without a width or a height cannot be opened.
    if (DisplayModeWidth(o.m_resolution) == 0 || DisplayModeHeight(o.m_resolution) == 0) {
        o.m_resolution = GAME_DEFAULT_RESOLUTION;
        changed = true;
    }
    // Each unlock category holds at most 32 names.
    for (uint32_t& count : o.m_numUnlocked) changed |= Clamp<uint32_t>(count, 0, GAME_UNLOCKS_PER_CATEGORY);
    changed |= Clamp<int32_t>(o.m_textureLod, 0, 4);
    changed |= Clamp<int32_t>(o.m_textureQuality, 0, 2);
    changed |= Clamp<int32_t>(o.m_modelLod, 0, 4);
    changed |= Clamp<int32_t>(o.m_maxTextures, 1, 4);
    changed |= ClampFloat(o.m_soundVolume, 0.0f, 1.0f, 0.8f);
    changed |= ClampFloat(o.m_voiceVolume, 0.0f, 1.0f, 0.8f);
    changed |= ClampFloat(o.m_musicVolume, 0.0f, 1.0f, 0.8f);
    changed |= ClampFloat(o.m_drawDistance, 0.25f, 1.0f, 1.0f);
    changed |= ClampFloat(o.m_brightness, 0.0f, 2.0f, 1.5f);
    changed |= ClampFloat(o.m_mouseSensitivity, 0.0f, 1.0f, 0.5f);
    return changed;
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
    if (m_input != nullptr) game_services::SetMouseSensitivity(m_input, o.m_mouseSensitivity + 0.5f);
    if (m_audio != nullptr) {
        m_audio->SetSfxVolume(o.m_soundVolume);
        m_audio->SetSpeechVolume(o.m_voiceVolume);
        m_audio->SetMusicVolume(o.m_musicVolume);
    }
    if (changed) o.m_changed = 1;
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
