#include "game/ui/hud_widgets.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/camera_system.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kNoAction = 35;
constexpr int32_t kEndlessReserveKind = 2;
constexpr uint32_t kRestartFlags = 528;

PlayerObject* Player() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

bool HudOn() {
    return g_game != nullptr && g_game->m_hudOff == 0;
}

bool Drawn(const UIWidget* widget) {
    return widget->IsDrawn(g_game != nullptr && g_game->IsPaused());
}

void ShowNumber(UITextWidget* widget, int32_t value) {
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(value)};
    widget->SetTextFormat(u"%d", args, 1);
}

// Sets the animation channel 4 time and restarts the animation.
void SetDialTime(UIWidget* widget, float time) {
    const AnimInfo* channel = widget->GetAnimInfo(4);
    if (channel == nullptr) return;
    Object::SetAnimChannel(0, kRestartFlags, widget, channel->curAnimType, time, nullptr, 0.0f);
}

}  // namespace

void HudSetShown(UIWidget* widget, const char* behaviour, bool shown) {
    if (widget == nullptr) return;
    const bool was = (widget->m_widgetFlags & UI_WIDGET_SHOWN) != 0;
    if (shown)
        widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    else
        widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
    if (was == shown || behaviour == nullptr) return;
    char line[96];
    std::snprintf(line, sizeof(line), "hud %s %s", behaviour, shown ? "shown" : "hidden");
    DebugChannel_Note(line);
}

// --- Counts ---------------------------------------------------------------------------------------------

void UIAmmoCount::Update() {
    UITextWidget::Update();
    PlayerObject* player = Player();
    const WeaponBag* bag = player != nullptr ? &player->m_weaponBag : nullptr;
    const int32_t kind = bag != nullptr ? bag->GetCurrentWeaponKind() : -1;
    const GameWeapon* weapon = kind >= 0 && kind < GAME_WEAPON_COUNT ? &g_game->m_globalWeapons[kind] : nullptr;
    const bool shown = bag != nullptr && HudOn() && weapon != nullptr && weapon->maxClip > 0;
    HudSetShown(this, "ui_ammo_count", shown);
    if (!shown) return;
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(int32_t(bag->GetClipAmmo(WEAPON_KIND_CURRENT))),
                                  KIV_FormatArg::Int(int32_t(bag->GetAmmo(WEAPON_KIND_CURRENT)))};
    if (kind == kEndlessReserveKind)
        SetTextFormat(u"%d/", args, 1);
    else
        SetTextFormat(u"%d/%d", args, 2);
}

void UIGrenadeCount::Update() {
    UITextWidget::Update();
    PlayerObject* player = Player();
    const bool shown = player != nullptr && HudOn();
    HudSetShown(this, "ui_grenade_count", shown);
    if (!shown) return;
    const int32_t special = player->m_weaponBag.GetCurrentSpecialKind();
    ShowNumber(this, special >= 0 ? int32_t(player->m_weaponBag.GetAmmo(special)) : 0);
}

// --- Flash and teammate texts ---------------------------------------------------------------------------

void UIFlashText::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_timer = 0.0f;
    m_wasDrawn = false;
}

void UIFlashText::Update() {
    UITextWidget::Update();
    const bool drawn = Drawn(this);
    if (drawn && !m_wasDrawn) m_timer = kSeconds;
    m_wasDrawn = drawn;
    m_timer -= g_kivClock.dt;
    HudSetShown(this, GetTextKey(), m_timer > 0.0f);
    if (drawn && g_game != nullptr) g_game->m_missionInfo.tickerBombTextShowing = 1;
}

void UITeammateText::Update() {
    UITextWidget::Update();
    const bool drawn = Drawn(this);
    if (drawn && !m_wasDrawn) {
        m_timer = kTeammateSeconds;
        // The newest teammate text replaces the others at once.
        UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
        for (const char* key : {"ui_teammate_defend_player", "ui_teammate_defend_loc", "ui_teammate_attack",
                                "ui_teammate_return"}) {
            UITextWidget* other = ui != nullptr ? ui->FindTextWidget(key) : nullptr;
            if (other != nullptr && other != this) HudSetShown(other, key, false);
        }
    }
    m_wasDrawn = drawn;
    m_timer -= g_kivClock.dt;
    HudSetShown(this, GetTextKey(), m_timer > 0.0f);
}

void UIVehicleExitHint::Update() {
    UIHidePausedTextWidget::Update();
    Game* game = g_game;
    PlayerObject* player = Player();
    const bool shown = game != nullptr && HudOn() && game->m_state.turretMode != 0 &&
                       game->m_missionInfo.tickerBombTextShowing == 0 &&
                       (player == nullptr || player->IsControllable());
    HudSetShown(this, "ui_vehicle_exit", shown);
    if (shown) SetActionHintText(CONTROL_USE, kNoAction);
}

void UIMissionTimer::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

// --- Compasses ------------------------------------------------------------------------------------------

float UICompass::DialTime(float x, float y) {
    return 1.0f - (kPi - std::atan2(y, x)) / (2.0f * kPi);
}

void UICompass::Update() {
    UIWidget::Update();
    HudSetShown(this, "ui_compass", true);
    float forward[3] = {0.0f, 1.0f, 0.0f};
    GetCameraDirection(forward);
    m_dial = DialTime(forward[0], forward[1]);
    SetDialTime(this, m_dial);
}

float UIObjectiveCompass::DistanceTime(float distance) {
    return 1.0f - std::fmin(distance * 0.002f, 1.0f);
}

void UIObjectiveCompass::Update() {
    UIWidget::Update();
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    const uint32_t tag = game != nullptr ? game->m_missionInfo.compassObjectiveTag : 0;
    float camera[3] = {};
    GetCameraPosition(camera);
    // The nearest object carrying the mission's objective tag.
    Object* target = nullptr;
    float best = 0.0f;
    KIV_List* all = objects != nullptr && tag != 0 ? objects->GetList(OBJLIST_ALL) : nullptr;
    if (all != nullptr) {
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(all, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(v);
            if (object->GetTagValue() != tag) continue;
            float at[3];
            object->GetLocation(at);
            const float d = std::hypot(at[0] - camera[0], at[1] - camera[1], at[2] - camera[2]);
            if (target == nullptr || d < best) {
                target = object;
                best = d;
            }
        }
    }
    HudSetShown(this, "ui_compass_objective", target != nullptr);
    if (target == nullptr) return;
    float at[3];
    target->GetLocation(at);
    float forward[3] = {0.0f, 1.0f, 0.0f};
    GetCameraDirection(forward);
    const float angle = std::atan2(at[1] - camera[1], at[0] - camera[0]) - std::atan2(forward[1], forward[0]);
    // A turn about the vertical axis, the place kept.
    KIV_Matrix m = *GetTransformRef();
    const float c = std::cos(angle), s = std::sin(angle);
    m.m[0] = c;
    m.m[1] = -s;
    m.m[2] = 0.0f;
    m.m[4] = s;
    m.m[5] = c;
    m.m[6] = 0.0f;
    m.m[8] = 0.0f;
    m.m[9] = 0.0f;
    m.m[10] = 1.0f;
    Place(m);
    m_distance = DistanceTime(best);
    SetDialTime(this, m_distance);
}

// --- Health bars ----------------------------------------------------------------------------------------

float UIHealthBar::ColourRow(float fraction) {
    if (fraction <= 0.25f) return 0.5f;
    if (fraction <= 0.5f) return 0.25f;
    return 0.0f;
}

float UIHealthBar::Fraction(float health, float maximum) {
    // A subject without a maximum has no health to show.
    if (!(maximum > 0.0f)) return 0.0f;
    return health / maximum;
}

void UIHealthBar::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetFadeFlag(true);
    const char* name = GetTemplateName();
    m_subject = name == nullptr                                   ? 0
                : strcasecmp(name, "ui_health_enemy") == 0      ? 1
                : strcasecmp(name, "ui_health_q") == 0          ? 2
                : strcasecmp(name, "ui_health_jonesy") == 0     ? 3
                                                                : 0;
    m_fraction = 1.0f;
    m_blink = 1.0f;
}

void UIHealthBar::Step(float fraction, float dt) {
    m_fraction = fraction;
    m_row = ColourRow(fraction);
    if (fraction > 0.2f) {
        m_blinking = false;
        m_blink = 1.0f;
        return;
    }
    // Low health blinks: down by 2 a second to 0, up by 8 a second to 1.
    if (!m_blinking) {
        m_blinking = true;
        m_rising = false;
    }
    if (m_rising) {
        m_blink = std::fmin(1.0f, m_blink + 8.0f * dt);
        if (m_blink >= 1.0f) m_rising = false;
    } else {
        m_blink = std::fmax(0.0f, m_blink - 2.0f * dt);
        if (m_blink <= 0.0f) m_rising = true;
    }
}

void UIHealthBar::Update() {
    UIWidget::Update();
    Game* game = g_game;
    PlayerObject* player = Player();
    Object* subject = nullptr;
    if (m_subject == 0) {
        subject = player;
    } else if (m_subject == 1 && game != nullptr && game->m_targeting != nullptr) {
        subject = game->m_targeting->GetLastEnemyTarget()->object;
    }
    // The teammates' bars wait for the teammates.
    const bool shown = player != nullptr && subject != nullptr && game->m_missionInfo.preventCrosshair == 0;
    HudSetShown(this, GetTemplateName(), shown);
    if (!shown) return;
    Step(Fraction(subject->GetHealth(), subject->GetMaxHealth()), g_kivClock.dt);
    SetFade(m_blink);
}

// --- Hits and crosshairs --------------------------------------------------------------------------------

void UIHitIndicator::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    const char* name = GetTemplateName();
    m_direction = name == nullptr                              ? 0
                  : strcasecmp(name, "ui_hit_top") == 0      ? 1
                  : strcasecmp(name, "ui_hit_bottom") == 0   ? 2
                  : strcasecmp(name, "ui_hit_left") == 0     ? 4
                  : strcasecmp(name, "ui_hit_right") == 0    ? 8
                                                             : 0;
    m_timer = 0.0f;
}

void UIHitIndicator::Update() {
    UIWidget::Update();
    Game* game = g_game;
    if (game == nullptr) return;
    uint32_t& flags = game->m_missionInfo.playerDamageFlashFlags;
    if ((flags & m_direction) != 0) {
        flags &= ~m_direction;
        m_timer = game->m_aiGlobals.damageFlashDuration;
        HudSetShown(this, GetTemplateName(), true);
        return;
    }
    if (m_timer <= 0.0f) return;
    m_timer -= g_kivClock.dt;
    if (m_timer <= 0.0f) HudSetShown(this, GetTemplateName(), false);
}

void UICrosshair::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
    ObjectSystem* system = g_game != nullptr ? g_game->m_objects : nullptr;
    if (system != nullptr) RemoveFromList(system->GetList(OBJLIST_PAUSED));
}
