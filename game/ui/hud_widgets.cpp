/*
 * Turns the game's state into the in-game display: counts, hints, compasses, health bars, markers
 * and the mission text. Update methods run their base class first, then commonly work out a shown
 * state and pass it to HudSetShown, which also reports changes to the debug channel. Several
 * widgets are tied together by shared fields of the mission info, above all tickerBombTextShowing,
 * by which one text holds back the vehicle hints. What outlives a single update, such as the flag
 * reference or the sniper blur, is given back in Remove.
 */
#include "game/ui/hud_widgets.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/ai/peasant_object.h"
#include "game/effects/fx_system.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/pub_object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/player/ticker_bomb.h"
#include "game/player/player_turret.h"
#include "game/player/weapon_bag.h"
#include "game/render/camera_system.h"
#include "game/render/post_fx.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kNoAction = 35;
constexpr int32_t kEndlessReserveKind = 2;
constexpr uint32_t kRestartFlags = ANIM_PHASE | ANIM_HOLD;

// Null without a game, or when the game's player is of another class. A result that is not null
// therefore also proves that g_game is set, and callers below rely on this.
PlayerObject* Player() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

bool HudOn() {
    return g_game != nullptr && g_game->m_hudOff == 0;
}

// Combines the widget's own state with the game's pause state, so a text hidden by a pause does
// not count as drawn.
bool Drawn(const UIWidget* widget) {
    return widget->IsDrawn(g_game != nullptr && g_game->IsPaused());
}

void ShowNumber(UITextWidget* widget, int32_t value) {
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(value)};
    widget->SetTextFormat(u"%d", args, 1);
}

// Sets the animation channel 4 time and restarts the animation.
// The dial's channel takes the time as a fraction of its animation; the
// restart (phase and hold) turns it into the frame and holds it there.
void SetDialTime(UIWidget* widget, float time) {
    // A widget without this channel is left as it is.
    AnimInfo* channel = widget->GetAnimInfo(4);
    if (channel == nullptr) return;
    channel->curFrame = time;
    Object::SetAnimChannel(0, kRestartFlags, widget, channel->curAnimType, time, nullptr, 0.0f);
}

}  // namespace

// Safe to call with the same state in every frame, since a note is sent only when the flag
// changes. A null widget is ignored, so the result of a search can be passed straight in, and a
// null behaviour name changes the flag without a note.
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
    // The kind is checked against the table size before it is used as an index; -1 stands for no
    // player. A weapon whose maxClip is 0 has no clip to count, and the widget is hidden.
    const GameWeapon* weapon = kind >= 0 && kind < GAME_WEAPON_COUNT ? &g_game->m_globalWeapons[kind] : nullptr;
    const bool shown = bag != nullptr && HudOn() && weapon != nullptr && weapon->maxClip > 0;
    HudSetShown(this, "ui_ammo_count", shown);
    if (!shown) return;
    const KIV_FormatArg args[] = {KIV_FormatArg::Int(int32_t(bag->GetClipAmmo(WEAPON_KIND_CURRENT))),
                                  KIV_FormatArg::Int(int32_t(bag->GetAmmo(WEAPON_KIND_CURRENT)))};
    // With 7 in the clip and 40 in reserve the text is "7/40"; for the endless kind it is "7/",
    // the second argument being left out.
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
    // A negative kind means no special weapon is chosen, which shows as 0 instead of hiding the
    // widget.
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
    // The timer starts on the change from not drawn to drawn, so something else can start the text
    // just by setting its shown flag. While it stays drawn the timer is not restarted.
    if (drawn && !m_wasDrawn) m_timer = kSeconds;
    m_wasDrawn = drawn;
    m_timer -= g_kivClock.dt;
    // The timer alone decides from here on. Once the text is hidden, the next update records it as
    // not drawn, and a later showing starts the full time again.
    HudSetShown(this, GetTextKey(), m_timer > 0.0f);
    // Tells the vehicle hints that another text occupies the screen; they stay hidden while this
    // is set.
    if (drawn && g_game != nullptr) g_game->m_missionInfo.tickerBombTextShowing = 1;
}

void UITeammateText::Update() {
    UITextWidget::Update();
    const bool drawn = Drawn(this);
    if (drawn && !m_wasDrawn) {
        // Set before the shown state is worked out at the end of the method, which would otherwise
        // hide the text again at once.
        m_timer = kTeammateSeconds;
        // Shown by the teammates from outside, which the report did not see.
        m_widgetFlags &= ~UI_WIDGET_SHOWN;
        HudSetShown(this, GetTextKey(), true);
        // The newest teammate text replaces the others at once.
        UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
        for (const char* key : {"ui_teammate_defend_player", "ui_teammate_defend_loc", "ui_teammate_attack",
                                "ui_teammate_return"}) {
            // The search may find nothing, or a widget of another class; the cast turns both into
            // null. This widget's own key is in the list too, hence the test against this.
            auto* other = dynamic_cast<UITeammateText*>(ui != nullptr ? ui->FindTextWidget(key) : nullptr);
            if (other != nullptr && other != this) other->GiveWay();
        }
    }
    m_wasDrawn = drawn;
    m_timer -= g_kivClock.dt;
    HudSetShown(this, GetTextKey(), m_timer > 0.0f);
}

// Hiding alone would not do: with time left the text would show itself
// again at its next update and, newly drawn, push the newer text away in
// turn, the two flickering for as long as they keep restarting each other.
void UITeammateText::GiveWay() {
    m_timer = 0.0f;
    m_wasDrawn = false;
    HudSetShown(this, GetTextKey(), false);
}

void UIVehicleExitHint::Update() {
    UIHidePausedTextWidget::Update();
    Game* game = g_game;
    PlayerObject* player = Player();
    // Needs the player in a turret and no competing text. A missing player object does not hide
    // the hint, whereas one that cannot be controlled does.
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
    // Equals 0.5 plus the angle over a full turn. Facing along +x gives 0.5, along +y 0.75 and
    // along -y 0.25; the jump between 0 and 1 lies at -x.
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
    // Falls evenly from 1 at no distance through 0.5 at 250 units to 0 at 500, and stays 0 beyond
    // that.
    return 1.0f - std::fmin(distance * 0.002f, 1.0f);
}

namespace {

// The member of the list nearest the point (all of them, or those carrying
// the tag when it is not 0); best keeps the distance of the one found.
Object* NearestIn(KIV_List* list, const float* point, uint32_t tag, float* best) {
    Object* nearest = nullptr;
    if (list == nullptr) return nullptr;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(v);
        // Tag 0 switches the filter off, so a caller that looks for a tagged object must rule out
        // 0 itself, as FindTarget does.
        if (tag != 0 && object->GetTagValue() != tag) continue;
        float at[3];
        object->GetLocation(at);
        const float d = std::hypot(at[0] - point[0], at[1] - point[1], at[2] - point[2]);
        // The first candidate is taken whatever best holds, so callers need not preset it with a
        // large number. At equal distance the earlier member stays, and with no candidate best is
        // left untouched.
        if (nearest == nullptr || d < *best) {
            nearest = object;
            *best = d;
        }
    }
    return nearest;
}

}  // namespace

Object* UIObjectiveCompass::FindTarget(const float* camera, float* distance) {
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    if (objects == nullptr) return nullptr;
    // The peasants still to be found come first; without them, the buildings
    // with a bullseye on them.
    float best = 0.0f;
    Object* target = nullptr;
    KIV_List* waiting = objects->GetList(OBJLIST_PEASANTS_36);
    KIV_List* bullseyes = objects->GetList(OBJLIST_BUILDINGS_38);
    if (waiting != nullptr && waiting->GetCount() != 0)
        target = NearestIn(waiting, camera, 0, &best);
    else if (bullseyes != nullptr && bullseyes->GetCount() != 0)
        target = NearestIn(bullseyes, camera, 0, &best);
    // The mission's objective wins when it is nearer.
    const uint32_t tag = game->m_missionInfo.compassObjectiveTag;
    // Looks through all objects for the tag. With a peasant at 120 and the objective at 80 the
    // objective is taken; at equal distance the first choice stays.
    if (tag != 0) {
        float tagged = 0.0f;
        Object* objective = NearestIn(objects->GetList(OBJLIST_ALL), camera, tag, &tagged);
        if (objective != nullptr && (target == nullptr || tagged < best)) {
            target = objective;
            best = tagged;
        }
    }
    // Holds 0 when there is no target, so callers must test the returned object and not the
    // distance.
    if (distance != nullptr) *distance = best;
    return target;
}

void UIObjectiveCompass::Update() {
    UIWidget::Update();
    float camera[3] = {};
    GetCameraPosition(camera);
    float best = 0.0f;
    Object* target = FindTarget(camera, &best);
    HudSetShown(this, "ui_compass_objective", target != nullptr);
    // Compares by address so that a note goes out when the target changes, not in every update.
    if (target != m_reported) {
        // Only compared, never followed: the object may have left play since.
        m_reported = target;
        if (target != nullptr && DebugChannel_IsActive()) {
            char line[128];
            std::snprintf(line, sizeof(line), "hud ui_compass_objective target %s %u", target->GetTemplateName(),
                          unsigned(target->GetDebugNumber()));
            DebugChannel_Note(line);
        }
    }
    if (target == nullptr) return;
    float at[3];
    target->GetLocation(at);
    float forward[3] = {0.0f, 1.0f, 0.0f};
    GetCameraDirection(forward);
    // The target's bearing less the camera's heading, both in the horizontal plane. A target
    // straight ahead gives 0, which makes the rotation below the identity.
    const float angle = std::atan2(at[1] - camera[1], at[0] - camera[0]) - std::atan2(forward[1], forward[0]);
    // A turn about the vertical axis, the place kept.
    KIV_Matrix m = *GetTransformRef();
    const float c = std::cos(angle), s = std::sin(angle);
    // The rotation part is written whole and not multiplied onto the old one, so turns do not
    // build up from update to update. Elements 3, 7 and 11 keep the position.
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
    // Gives a horizontal texture offset, used by BindMaterialTextures. The limits belong to the
    // lower band: exactly 0.25 gives 0.5, 0.3 gives 0.25, and anything above 0.5 gives 0.
    if (fraction <= 0.25f) return 0.5f;
    if (fraction <= 0.5f) return 0.25f;
    return 0.0f;
}

float UIHealthBar::Fraction(float health, float maximum) {
    // A subject without a maximum has no health to show.
    if (!(maximum > 0.0f)) return 0.0f;
    // Not limited at the top: 120 of 100 gives 1.2. The texture offset is clamped later, in
    // VOffset.
    return health / maximum;
}

void UIHealthBar::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetFadeFlag(true);
    const char* name = GetTemplateName();
    // The template name picks whose health is shown, without regard to case. A missing or unlisted
    // name falls back to 0, the player.
    m_subject = name == nullptr                                   ? 0
                : strcasecmp(name, "ui_health_enemy") == 0      ? 1
                : strcasecmp(name, "ui_health_q") == 0          ? 2
                : strcasecmp(name, "ui_health_jonesy") == 0     ? 3
                                                                : 0;
    m_fraction = 1.0f;
    m_blink = 1.0f;
}

// Takes the health fraction and the elapsed time, and leaves the texture row and the blink value
// for Update and BindMaterialTextures to use.
void UIHealthBar::Step(float fraction, float dt) {
    m_fraction = fraction;
    m_row = ColourRow(fraction);
    // Above a fifth the blink is reset to fully visible, so a bar that recovers in the middle of a
    // blink does not stay half faded.
    if (fraction > 0.2f) {
        m_blinking = false;
        m_blink = 1.0f;
        return;
    }
    // Low health blinks: down by 2 a second to 0, up by 8 a second to 1.
    if (!m_blinking) {
        // Every new spell of low health starts by fading out, whatever direction the last one
        // ended in.
        m_blinking = true;
        m_rising = false;
    }
    if (m_rising) {
        // A full blink takes 0.5 s down and 0.125 s up. With steps of 0.05 s the value falls by
        // 0.1 at a time, then rises through 0.4 and 0.8 to 1.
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
    } else if (player != nullptr) {
        // The player's two teammates.
        subject = m_subject == 2 ? static_cast<Object*>(player->GetQ()) : static_cast<Object*>(player->GetMolmer());
    }
    // The player is tested first, which also guarantees a game before its mission info is read. A
    // missing teammate or enemy target hides the bar.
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
    // Each name maps to its own bit of the shared damage flags. A name outside the four gives 0,
    // which matches no flag, so such a widget does not react to hits.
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
    // A reference, because the indicator clears its own bit in the game's state and must leave
    // those of the other directions.
    uint32_t& flags = game->m_missionInfo.playerDamageFlashFlags;
    if ((flags & m_direction) != 0) {
        // Consuming the bit makes one hit count once. A further hit while the indicator is shown
        // sets the timer back to its full duration.
        flags &= ~m_direction;
        m_timer = game->m_aiGlobals.damageFlashDuration;
        HudSetShown(this, GetTemplateName(), true);
        return;
    }
    // Returning here when no time is left means the hiding below happens once, in the update where
    // the timer crosses 0.
    if (m_timer <= 0.0f) return;
    m_timer -= g_kivClock.dt;
    if (m_timer <= 0.0f) HudSetShown(this, GetTemplateName(), false);
}

namespace {

// The row of the named animation in the template's variants, or -1.
int32_t LookVariant(const ObjectTemplate* objectTemplate, const char* name) {
    // A missing template, definition or table gives -1, the same as a name that is not found, so
    // callers have one value to test.
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    KIV_HashTable* table = def != nullptr ? ObjDefVariantTable(def) : nullptr;
    return table != nullptr ? KIV_HashTable::FindIndex(name, table) : -1;
}

}  // namespace

void UICrosshair::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
    ObjectSystem* system = g_game != nullptr ? g_game->m_objects : nullptr;
    // Taken off the paused list, and also marked above as hidden during a pause.
    if (system != nullptr) RemoveFromList(system->GetList(OBJLIST_PAUSED));
    m_reportedShown = false;
    // Differs from both real looks, so the first update of a model with looks reports its state.
    m_reportedLook = kLookUnknown;
    // A model with looks starts open: the neutral look.
    if (HasLooks()) PlayOutAnimation();
}

// Only observes: the shown flag and the look are set from elsewhere, and this method sends a note
// when either differs from what it last reported.
void UICrosshair::Update() {
    UIWidget::Update();
    const bool shown = (m_widgetFlags & UI_WIDGET_SHOWN) != 0;
    char line[96];
    if (shown != m_reportedShown) {
        m_reportedShown = shown;
        std::snprintf(line, sizeof(line), "hud %s %s", GetTemplateName(), shown ? "shown" : "hidden");
        DebugChannel_Note(line);
    }
    // The look the targeting system last gave it: its in animation is the hostile one.
    if (!HasLooks()) return;
    const AnimInfo* channel = GetAnimInfo(0);
    std::snprintf(line, sizeof(line), "%s_in", GetTemplateName());
    // The test for 0 or more is needed because LookVariant answers -1 for a missing animation;
    // without it, a channel playing nothing would match that and count as hostile.
    const int look = channel != nullptr && channel->curAnimType >= 0 &&
                             channel->curAnimType == LookVariant(GetTemplate(), line)
                         ? kLookHostile
                         : kLookNeutral;
    if (look == m_reportedLook) return;
    m_reportedLook = look;
    std::snprintf(line, sizeof(line), "hud %s %s", GetTemplateName(),
                  look == kLookHostile ? "hostile" : "neutral");
    DebugChannel_Note(line);
}

// --- Mission text and its background ---------------------------------------------------------------------

namespace {

// Mission-text flags the briefing reads.
constexpr uint32_t kMissionTextBig = 0x1;    // drawn with the device's text-box option 8
constexpr uint32_t kMissionTextStats = 0x4;  // ends with the line telling which key goes on

UIManager* Manager() {
    return g_game != nullptr ? g_game->m_ui : nullptr;
}

// The loop stops at the first difference or at the end of the first text. The last comparison then
// tells which it was, as two equal texts both stand at their zero.
bool SameText(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The capacity must be at least 1, as the ending zero is written in any case. With a capacity of
// 4, "HELLO" becomes "HEL".
void CopyText(char16_t* out, size_t capacity, const char16_t* text) {
    size_t n = 0;
    for (; n + 1 < capacity && text[n] != 0; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace

void UITextBackground::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
    // Registers itself with the manager, from which the mission briefing later draws and hides it
    // without knowing this class.
    if (UIManager* ui = Manager()) ui->SetLinkedHudWidget(this);
}

void UIMultiLock::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                       const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (UIManager* ui = Manager()) ui->AddLockMarker(this);
    m_widgetFlags &= ~UI_WIDGET_SCALE_AFTER;
    m_widgetFlags |= UI_WIDGET_SHOWN;
    // Agrees with the flag set above, so the first update stays silent unless the marker has been
    // hidden in the meantime.
    m_reportedShown = true;
}

void UIMultiLock::Update() {
    UIWidget::Update();
    const bool shown = (m_widgetFlags & UI_WIDGET_SHOWN) != 0;
    if (shown == m_reportedShown) return;
    m_reportedShown = shown;
    // Elements 3 and 7 of the matrix hold the marker's x and y.
    const KIV_Matrix* at = GetTransformRef();
    char line[96];
    std::snprintf(line, sizeof(line), "hud ui_multi_lock %s at %.3f %.3f", shown ? "shown" : "hidden",
                  at->m[3], at->m[7]);
    DebugChannel_Note(line);
}

// Adds a formatted line below the message, within the same buffer. "Done" with the format "Press
// %s" and the key "Enter" becomes "Done<br><br>Press Enter". On a missing argument or a bad format
// it answers false and the message stays as it was.
bool UIMissionBriefing::AppendStatsLine(char16_t* message, size_t capacity, const char16_t* format,
                                        const char16_t* keyName) {
    if (message == nullptr || capacity == 0 || format == nullptr) return false;
    // The line comes from the text database: it is used as a format only through the checked formatter.
    char16_t line[256];
    const KIV_FormatArg key[] = {KIV_FormatArg::Wide(keyName)};
    if (!KIV_FormatChecked(line, 256, format, key, 1)) return false;
    // Joined in a buffer of its own, because the message is both a source and the destination. It
    // goes in as an argument, so a percent sign in it is plain text.
    char16_t joined[GAME_TEXT_CHARS];
    const KIV_FormatArg parts[] = {KIV_FormatArg::Wide(message), KIV_FormatArg::Wide(line)};
    KIV_FormatChecked(joined, GAME_TEXT_CHARS, u"%s<br><br>%s", parts, 2);
    CopyText(message, capacity, joined);
    return true;
}

// Runs in three stages: count down a delayed text, take over a text that is new, then draw the
// box. The widget keeps a copy of the last text it took over, so the work on new texts is not
// repeated in each frame.
void UIMissionBriefing::Update() {
    UITextWidget::Update();
    Game* game = g_game;
    if (game == nullptr) return;
    auto& text = game->m_missionInfo.missionText;
    UIManager* ui = Manager();
    const bool showing = text.showing != 0 && text.pShown != nullptr;
    if (!showing) {
        // A delayed text waits out its delay in game time, then opens the box.
        if (text.delayed.pending > 0.0f && !game->IsPaused()) {
            text.delayed.pending -= g_kivClock.dt;
            if (text.delayed.pending <= 0.0f) {
                text.delayed.pending = 0.0f;
                // A local copy is handed over, so that the argument does not point into the
                // mission-text state that the call works on.
                char16_t waiting[GAME_TEXT_CHARS];
                CopyText(waiting, GAME_TEXT_CHARS, text.delayed.text);
                game->ShowMissionText(waiting, text.delayed.flags);
            }
        }
        // Tested again because the call above may just have opened the box; in that case the text
        // is taken over and drawn in this same update.
        if (text.showing == 0 || text.pShown == nullptr) {
            m_wasShowing = false;
            HudSetShown(this, "ui_mission_briefing", false);
            // The null name hides the background without a note of its own; the briefing's note
            // stands for both.
            if (ui != nullptr) HudSetShown(ui->GetLinkedHudWidget(), nullptr, false);
            return;
        }
    }
    char16_t* message = text.shown;
    // Compares the contents, so a different text put into the same buffer is noticed even when the
    // box never closed in between.
    if (!m_wasShowing || !SameText(message, m_seen)) {
        if ((text.shownFlags & kMissionTextStats) != 0) {
            const char16_t* format =
                game->m_textDatabase != nullptr ? game->m_textDatabase->Lookup("ui_stats_ok", true) : nullptr;
            const char16_t* key =
                game->m_control != nullptr ? game->m_control->GetBoundKeyText(CONTROL_MENU_SELECT) : nullptr;
            AppendStatsLine(message, GAME_TEXT_CHARS, format, key != nullptr ? key : u"");
            // Clearing the flag keeps the line from being added twice to the same message.
            text.shownFlags = uint16_t(text.shownFlags & ~kMissionTextStats);
        }
        // Copied after the stats line is appended; an earlier copy would differ from the message
        // in the next update and count as a new text.
        CopyText(m_seen, sizeof(m_seen) / sizeof(m_seen[0]), message);
        SetText(message);
        m_wasShowing = true;
    }
    const bool big = (text.shownFlags & kMissionTextBig) != 0;
    if (big)
        m_widgetFlags |= UI_WIDGET_TEXT_SHORT;
    else
        m_widgetFlags &= ~UI_WIDGET_TEXT_SHORT;
    if (ui != nullptr) ui->DrawLinkedHudWidget(message, GetAnchor(), big);
    HudSetShown(this, "ui_mission_briefing", true);
}

// --- Bunch-of-fives hint -------------------------------------------------------------------------------

namespace {

uint8_t* BofHintMark(Game* game) {
    // Stops the build if the mark would fall outside the saved game block that it is written into.
    static_assert(UIBofHint::kPersistByte < sizeof(game->m_persist.game));
    return reinterpret_cast<uint8_t*>(game->m_persist.game) + UIBofHint::kPersistByte;
}

}  // namespace

// Reads the saved mark, so the answer holds for the whole saved game and not just for this
// widget's life.
bool UIBofHint::WasShown() {
    return g_game != nullptr && *BofHintMark(g_game) != 0;
}

void UIBofHint::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                     const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    ObjectSystem* system = g_game != nullptr ? g_game->m_objects : nullptr;
    if (system != nullptr) RemoveFromList(system->GetList(OBJLIST_PAUSED));
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

void UIBofHint::Update() {
    UITextWidget::Update();
    Game* game = g_game;
    if (game == nullptr || game->m_aiGlobals.isBOFMode == 0 || WasShown()) return;
    // Once a game: the mark is kept with the player's money and saved with it.
    *BofHintMark(game) = 1;
    game->RefreshPersist(false);
    // Must come before GetText below: it builds the text with the fire action's key that is then
    // shown as mission text.
    SetActionHintText(CONTROL_FIRE, kNoAction);
    game->ShowMissionText(GetText(), kMissionTextBig);
}

// --- Peasant counters -------------------------------------------------------------------------------------

bool HudPeasantCountersOn() {
    return g_game != nullptr && g_game->m_missionInfo.peasantMaxSaved > 0;
}

// Type 106 gives the saved peasants and 107 the carried ones; any other id gives those still out.
// Peasant objects with counts 2, 1 and 4 while 3 are carried give 7 - 3 = 4.
int32_t UIPeasantCount::CountFor(int32_t typeId) {
    Game* game = g_game;
    if (game == nullptr) return 0;
    const MissionInfo& mi = game->m_missionInfo;
    if (typeId == 106) return int32_t(mi.peasantNumSaved);
    if (typeId == 107) return int32_t(mi.peasantsCarried);
    // The peasants still out in the level: every peasant's count, less those carried.
    int64_t sum = 0;
    KIV_List* peasants = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_PEASANTS_35) : nullptr;
    if (peasants != nullptr) {
        KIV_ListIterator it;
        // An object can stand for several peasants, so the counts are added up and not the
        // objects. Members of another class are passed over, and the 64-bit sum is narrowed after
        // the subtraction.
        for (void* v = KIV_ListIterator::First(peasants, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
            if (auto* peasant = dynamic_cast<PeasantObject*>(static_cast<Object*>(v))) sum += peasant->GetCount();
    }
    return int32_t(sum - int64_t(mi.peasantsCarried));
}

void UIPeasantCount::Update() {
    UITextWidget::Update();
    if (!HudPeasantCountersOn()) return;
    ShowNumber(this, CountFor(GetTypeId()));
    // The names follow the same type ids as CountFor: 105 reports as captured, 106 as safe and the
    // rest as return.
    HudSetShown(this, GetTypeId() == 105 ? "ui_captured_count" : GetTypeId() == 106 ? "ui_safe_count"
                                                                                     : "ui_return_count",
                true);
}

void UIPeasantIcon::Update() {
    UIWidget::Update();
    HudSetShown(this, "ui_peasant", HudPeasantCountersOn());
}

// --- Ticker bomb ------------------------------------------------------------------------------------------

namespace {

KIV_List* ObjectList(int index) {
    return g_game != nullptr && g_game->m_objects != nullptr ? g_game->m_objects->GetList(index) : nullptr;
}

bool Holds(float radius, const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    // Compares squares, which spares a square root. The edge counts as inside: radius 5 and an
    // offset of 3, 4, 0 give 25 on both sides.
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}

void ShowText(const char* key, bool shown) {
    UIManager* ui = Manager();
    // HudSetShown ignores null, so a key without a widget does nothing.
    if (ui != nullptr) HudSetShown(ui->FindTextWidget(key), key, shown);
}

}  // namespace

void UITickerBombHint::Update() {
    UIHidePausedTextWidget::Update();
    // The search runs on the first update and then on every sixth, so the hint can lag by up to
    // five updates. The base class still runs each time.
    if (m_frame++ % 6 != 0) return;
    Game* game = g_game;
    if (game == nullptr) return;
    MissionInfo& mi = game->m_missionInfo;
    // Cleared before the search and set again below if a bomb text is shown. This reset is what
    // lets the vehicle hints return.
    mi.tickerBombTextShowing = 0;
    PlayerObject* player = Player();
    if (player != nullptr && !player->IsControllable()) {
        HudSetShown(this, "ui_tickerbomb_hint", false);
        ShowText("ui_tickerbomb_patience", false);
        ShowText("ui_tickerbomb_none", false);
        return;
    }
    KIV_List* spots = ObjectList(OBJLIST_BOMBS);
    if (player != nullptr && mi.tickerBombActive == 0 && spots != nullptr) {
        float at[3];
        player->GetLocation(at);
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(spots, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* spot = dynamic_cast<PlayerTickerBomb*>(static_cast<Object*>(v));
            // Spots already armed need no hint.
            if (spot == nullptr || spot->IsArmed()) continue;
            float here[3];
            spot->GetLocation(here);
            if (!Holds(spot->GetMessageRadius(), here, at)) continue;
            // The loop is left early from here on, so the iterator has to be stopped by hand; the
            // loops that run to the end of their list do without it.
            KIV_ListIterator::Stop(&it);
            // The first spot in reach decides among three outcomes: no bomb carried shows the text
            // saying so, an enabled spot shows the hint, and a spot not yet enabled is sent its
            // trigger.
            if (mi.playerHasTickerbomb == 0) {
                ShowText("ui_tickerbomb_none", true);
                mi.tickerBombTextShowing = 1;
            } else if (spot->IsEnabled()) {
                ShowText("ui_tickerbomb_patience", false);
                ShowText("ui_tickerbomb_none", false);
                HudSetShown(this, "ui_tickerbomb_hint", true);
                SetActionHintText(CONTROL_USE, kNoAction);
                mi.tickerBombTextShowing = 1;
                // Returns past the last line, which would hide the hint again.
                return;
            } else {
                spot->SendNonEnabledTrigger();
            }
            break;
        }
    }
    // Reached when no spot is near, when a bomb is already active, or when the spot found does not
    // call for this hint.
    HudSetShown(this, "ui_tickerbomb_hint", false);
}

void UITickerBombIcon::Update() {
    UIWidget::Update();
    KIV_List* spots = ObjectList(OBJLIST_BOMBS);
    // Both are needed: a bomb in the player's hands and at least one spot in the level to put it.
    HudSetShown(this, "ui_tickerbomb",
                g_game != nullptr && g_game->m_missionInfo.playerHasTickerbomb != 0 && spots != nullptr &&
                    spots->GetCount() != 0);
}

void UIClock::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                   const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (KIV_List* paused = ObjectList(OBJLIST_PAUSED)) RemoveFromList(paused);
    m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

void UIClock::Update() {
    UIWidget::Update();
    const AnimInfo* channel = GetAnimInfo(4);
    // The clock hides itself once the animation on its channel 4 has ended.
    if (channel != nullptr && (channel->animFlags & ANIM_ENDED) != 0) HudSetShown(this, "ui_clock", false);
}

// --- Turret entry -----------------------------------------------------------------------------------------

void UIVehicleEntryHint::Update() {
    UIHidePausedTextWidget::Update();
    Game* game = g_game;
    PlayerObject* player = Player();
    bool shown = false;
    KIV_List* vehicles = ObjectList(OBJLIST_TURRETS_22);
    if (game != nullptr && player != nullptr && game->m_state.turretMode == 0 &&
        game->m_missionInfo.tickerBombTextShowing == 0 && player->IsControllable() && vehicles != nullptr) {
        float at[3];
        player->GetLocation(at);
        KIV_ListIterator it;
        // Runs through the whole list even after a turret is found, because the others must have
        // their near mark cleared. Stopping early could leave an old mark on a turret further
        // down.
        for (void* v = KIV_ListIterator::First(vehicles, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* turret = dynamic_cast<PlayerTurret*>(static_cast<Object*>(v));
            if (turret == nullptr) continue;
            // Only the first free turret in reach is the one Use enters.
            bool mark = false;
            // An occupied turret is not considered, whether the AI or the player sits in it, and
            // no later turret is once one has been chosen.
            if (!shown && (turret->GetTurretFlags() & (TURRET_AI_INSIDE | TURRET_PLAYER_INSIDE)) == 0) {
                float here[3];
                turret->GetLocation(here);
                mark = Holds(turret->GetMessageRadius(), here, at);
            }
            turret->SetPlayerNear(mark);
            shown = shown || mark;
        }
    }
    HudSetShown(this, "ui_vehicle_entry", shown);
    if (shown) SetActionHintText(CONTROL_USE, kNoAction);
}

// --- Pub doorway -----------------------------------------------------------------------------------------

void UIPubEntryHint::Update() {
    UIHidePausedTextWidget::Update();
    Game* game = g_game;
    PlayerObject* player = Player();
    bool shown = false;
    KIV_List* pubs = ObjectList(OBJLIST_PUBS);
    if (game != nullptr && player != nullptr && game->m_hudOff == 0 && game->m_state.turretMode == 0 &&
        player->IsControllable() && pubs != nullptr) {
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(pubs, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* pub = dynamic_cast<PubObject*>(static_cast<Object*>(v));
            if (pub == nullptr) continue;
            float doorway[3];
            pub->GetDoorwayLocation(doorway);
            const float radius = pub->GetDoorwayEntryRadius();
            if (!Holds(radius, player->GetFrameLocation(), doorway)) continue;
            // The first pub whose doorway holds the player decides.
            KIV_ListIterator::Stop(&it);
            // The position of the frame before tells an arrival from a stay: with radius 2, going
            // from 2.1 to 1.9 away counts as coming in. The failure trigger is thus sent on
            // entering and not in each frame spent in the doorway.
            const bool justCameIn = !Holds(radius, player->GetLastFrameLocation(), doorway);
            if (justCameIn && !pub->IsOpen()) {
                pub->SendFailureEntryTrigger();
                ShowText("ui_pub_fail", true);
            } else if (pub->IsOpen()) {
                shown = true;
                UIManager* ui = Manager();
                // An open pub withdraws the failure text at once, by clearing the flag directly
                // and so without a note.
                if (UIWidget* fail = ui != nullptr ? ui->FindTextWidget("ui_pub_fail") : nullptr)
                    fail->m_widgetFlags &= ~UI_WIDGET_SHOWN;
            }
            // Overlapping doorways do not compete: the first pub in the list that holds the player
            // ends the search, open or not.
            break;
        }
    }
    HudSetShown(this, "ui_pub_entry_hint", shown);
    if (IsDrawn(false)) SetActionHintText(CONTROL_USE, kNoAction);
}

// --- Texture-matrix bars ----------------------------------------------------------------------------------

namespace {

constexpr uint32_t kTextureTransform2D = 1;  // stage transform mode: two coordinates

}  // namespace

float UIMeterWidget::VOffset(float value) {
    // A full bar gives 0, a half-full one 0.25 and an empty one 0.5. Values outside 0 to 1 are
    // held at the ends, so health of 1.2 still gives 0.
    const float v = (1.0f - value) * 0.5f;
    return v < 0.0f ? 0.0f : v > 0.5f ? 0.5f : v;
}

bool UIMeterWidget::BindOffsetTexture(const MeshMaterial* material, const char* texture, float u, float v) {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    const RenderMode* mode = material != nullptr ? material->renderMode.Get() : nullptr;
    // Acts only when the material's first texture is the named one; other materials of the same
    // model keep their coordinates and get false. As the slot is tested for null first, a texture
    // that cannot be found does not match an empty slot.
    if (device == nullptr || mode == nullptr || game->m_render == nullptr || mode->textures[0] == nullptr ||
        mode->textures[0] != game->m_render->FindTexture(texture))
        return false;
    KIV_Matrix m;
    KIV_Matrix::SetIdentity(m);
    // For two texture coordinates the third column is the shift, so u and v slide the image
    // without scaling or turning it.
    m.m[2] = u;
    m.m[6] = v;
    device->SetTextureMatrix(m, 0);
    device->SetTextureStage(0, kTextureTransform2D, 0, 0, 0);
    return true;
}

void UIMeterWidget::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetFadeFlag(true);
    if (GetTypeId() == 120) {
        // The ticker bomb's arming bar: filled by the bomb, hidden while paused.
        m_texture = "ui_tickerbomb_set";
        if (KIV_List* paused = ObjectList(OBJLIST_PAUSED)) RemoveFromList(paused);
        m_widgetFlags |= UI_WIDGET_HIDE_PAUSED;
        // The bomb's bar begins empty, while the other kinds begin full.
        m_value = 0.0f;
    } else {
        m_texture = "Blah01";
        m_value = 1.0f;
    }
}

void UIMeterWidget::BindMaterialTextures(const MeshMaterial* material) {
    UIWidget::BindMaterialTextures(material);
    // The arming bar sets no offset while it is not drawn; the other kinds do so without this
    // test.
    if (GetTypeId() == 120 && !Drawn(this)) return;
    BindOffsetTexture(material, m_texture, 0.0f, VOffset(m_value));
}

void UIHealthBar::BindMaterialTextures(const MeshMaterial* material) {
    UIWidget::BindMaterialTextures(material);
    // Both offsets come from Step: the row picks the colour along u and the fraction slides the
    // fill along v. A fraction of 0.4 gives u 0.25 and v 0.3.
    UIMeterWidget::BindOffsetTexture(material, m_subject == 0 ? "b_health_level1" : "blah", m_row,
                                     UIMeterWidget::VOffset(m_fraction));
}

// --- Sniper scope -----------------------------------------------------------------------------------------

void UISniperOverlay::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_on = false;
}

void UISniperOverlay::Update() {
    UIWidget::Update();
    PlayerObject* player = Player();
    // The overlay needs both the zoom and weapon kind 1 in hand, so changing weapon while zoomed
    // ends it as well.
    const bool on = player != nullptr && player->IsZoomMode() && player->m_weaponBag.GetCurrentWeaponKind() == 1;
    HudSetShown(this, "ui_sniper", on);
    // The blur is added or taken away on a change only; without this test it would be added again
    // in each update of a zoom.
    if (on == m_on) return;
    m_on = on;
    PostFxSystem* post = g_game != nullptr ? g_game->m_postFx : nullptr;
    if (post == nullptr) return;
    if (on) {
        // The view blurs outward from a clear circle in the middle of the scope.
        const float circles[8] = {0.5f, 0.5f, 0.1f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f};
        post->AddRadialBlur(kBlurId, circles);
        post->SetTiming(true, kBlurId, 0.25f, -1.0f, 0.5f);
    } else {
        post->Remove(kBlurId, false);
    }
}

void UISniperOverlay::Remove() {
    // Takes the blur away if the widget is removed during a zoom, as no later update would do it.
    if (m_on && g_game != nullptr && g_game->m_postFx != nullptr) g_game->m_postFx->Remove(kBlurId, true);
    m_on = false;
    UIWidget::Remove();
}

// --- Shop slots -------------------------------------------------------------------------------------------

void UISlot::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                  const void* const* instanceValues) {
    UIWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_slotValue = 0;
    // -1 marks both indices as not set.
    m_slotIndex[0] = m_slotIndex[1] = -1;
}

void UISlot::UpdateLayout() {
    m_widgetFlags &= ~UI_WIDGET_LAYOUT_DIRTY;
    UIManager* ui = Manager();
    const char* reference = ui != nullptr ? ui->GetReferenceName(m_referenceIndex) : nullptr;
    // A slot on this reference keeps the rectangle it has; the dirty flag is cleared all the same,
    // so the layout is not asked for again.
    if (reference != nullptr && strcasecmp(reference, "ref_mission_bombs") == 0) return;
    const KIV_Matrix* at = GetTransformRef();
    // A fixed box of 0.16 by 0.14 of the screen around the widget's position: a slot in the middle
    // of the virtual width spans 0.42 to 0.58.
    m_rect[0] = at->m[3] / float(UI_VIRTUAL_WIDTH) - 0.08f;
    m_rect[1] = m_rect[0] + 0.16f;
    m_rect[2] = at->m[7] / float(UI_VIRTUAL_HEIGHT) - 0.07f;
    m_rect[3] = m_rect[2] + 0.14f;
}

// --- Flag base --------------------------------------------------------------------------------------------

void UIFlagBaseLink::Find() {
    // Gives back an earlier reference first, so a second mission start does not leak it.
    Drop();
    Game* game = g_game;
    const uint32_t tag = game != nullptr ? uint32_t(game->m_missionInfo.gruntWallCounterTag) : 0;
    KIV_List* all = ObjectList(OBJLIST_ALL);
    // Tag 0 means the mission names no object, and it must not be compared with objects that carry
    // no tag.
    if (tag == 0 || all == nullptr) return;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(all, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(v);
        if (object->GetTagValue() != tag) continue;
        KIV_ListIterator::Stop(&it);
        // The link owns this reference until Drop; without it the pointer could outlast the object
        // between updates.
        m_flag = object->AddReference();
        return;
    }
}

void UIFlagBaseLink::Drop() {
    if (m_flag == nullptr) return;
    Object* flag = m_flag;
    // Cleared before the reference is dropped, so nothing reached from that call can find the old
    // pointer here.
    m_flag = nullptr;
    flag->DropReference();
}

// Lets go of a dead object at the first request after its death and answers null from then on.
// Updates go through this and not through m_flag; the caller borrows the result and must not drop
// it.
Object* UIFlagBaseLink::Current() {
    if (m_flag != nullptr && m_flag->IsDead()) Drop();
    return m_flag;
}

float UIFlagBase::DialFraction(float health, float maximum) {
    // 30 of 120 gives 0.25. A maximum of 0 gives 0 and avoids the division.
    return maximum > 0.0f ? health / maximum : 0.0f;
}

void UIFlagBase::OnMissionStart() {
    UIWidget::OnMissionStart();
    // The effect below is tied to the object found here, so the search has to come first.
    Find();
    if (m_flag == nullptr || g_game == nullptr) return;
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED | FX_PLACE_HUD;
    params.object = m_flag;
    params.parentBone = "ref_flag";
    FxCreate(false, g_game->m_fx, "fx_red_flag", &params);
}

void UIFlagBase::Update() {
    UIWidget::Update();
    Object* flag = Current();
    const bool hidden = g_game != nullptr && g_game->m_missionInfo.preventCrosshair != 0;
    HudSetShown(this, "ui_flag_base", flag != nullptr && !hidden);
    if (flag == nullptr) return;
    // The dial follows the health even while the widget is hidden, so it is right when it comes
    // back.
    SetDialTime(this, DialFraction(flag->GetHealth(), flag->GetMaxHealth()));
}

void UIFlagBase::Remove() {
    // The reference is given back before the base class removes the widget.
    Drop();
    UIWidget::Remove();
}

void UIOverWallCount::OnMissionStart() {
    UITextWidget::OnMissionStart();
    Find();
}

void UIOverWallCount::Update() {
    UITextWidget::Update();
    Object* flag = Current();
    const bool hidden = g_game != nullptr && g_game->m_missionInfo.preventCrosshair != 0;
    HudSetShown(this, "ui_grunt_over_wall_count", flag != nullptr && !hidden);
    // The object's health serves as the count, cut to a whole number: 12.7 shows as 12.
    if (flag != nullptr) ShowNumber(this, int32_t(flag->GetHealth()));
}

void UIOverWallCount::Remove() {
    Drop();
    UITextWidget::Remove();
}
