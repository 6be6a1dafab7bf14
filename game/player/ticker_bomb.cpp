/*
 * Runs a bomb that the player arms by holding the use control close to it, and that blows up when
 * a countdown ends. StartArming stamps a start time; from then on Update fills the progress bar,
 * cancels, or calls Arm once the hold is long enough. After that Update only counts down and
 * finally calls Explode. The active flag and the countdown live in the game's mission info rather
 * than in the bomb, so one armed bomb stops StartArming on the others.
 */
#include "game/player/ticker_bomb.h"

#include <cstdio>

#include "engine/kiv_audio/kiv_audio.h"
#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_internal.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_widget.h"
#include "game/world/debug_channel.h"

using namespace player_detail;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Arming state and level properties have rows here, but the windup sound handle and the bar
// fraction do not. The countdown is not listed either, since it belongs to the mission info.
const SaveTableEntry PlayerTickerBomb::CLASS(PlayerTickerBomb)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PlayerTickerBomb), 1, Object::CLASSV(Object), "PlayerTickerBomb"},
    SAVE_MEMBER(PlayerTickerBomb, m_armed, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_startArmingTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_armDuration, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerSet, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerNonEnabled, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerEnable, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerExplode, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerExplode2, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_triggerExplode3, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_impactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_messageRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_lockParentTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerTickerBomb, m_lockParentBone, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Answers null without a game, a UI or loaded level data, so callers must be ready for no widget
// at all.
UIWidget* Widget(const char* name) {
    UIManager* ui = g_game != nullptr ? g_game->m_ui : nullptr;
    return ui != nullptr && ui->HasLevelData() ? ui->FindWidget(nullptr, name) : nullptr;
}

void ShowWidget(const char* name, bool show) {
    UIWidget* widget = Widget(name);
    if (widget == nullptr) return;
    if (show)
        widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    else
        widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
}

// Tag 0 means that no trigger is configured, so callers can pass a property without testing it.
void Send(Object* sender, uint32_t tag) {
    if (tag == 0) return;
    if (ObjectSystem* system = Object::System()) system->SendTrigger(sender, tag);
}

}  // namespace

bool IsMissionPreSuccess() {
    return g_game != nullptr && g_game->m_missionInfo.preSuccess != 0;
}

PlayerTickerBomb::PlayerTickerBomb() = default;

PlayerTickerBomb::~PlayerTickerBomb() {
    KIV_Audio* audio = GameAudio();
    // The handle is lost with the object, so a windup sound that is still playing has to be
    // stopped here.
    if (audio != nullptr && m_windupHandle != 0) audio->StopSound(&m_windupHandle, true);
}

void PlayerTickerBomb::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("arm_time", 2.0f, &m_armDuration);
    props.Tag("send_trigger_set", 0, &m_triggerSet);
    props.Tag("send_trigger_non_enabled", 0, &m_triggerNonEnabled);
    props.Tag("receive_trigger_enable", 0, &m_triggerEnable);
    props.Tag("send_trigger_explode", 0, &m_triggerExplode);
    props.Tag("send_trigger_explode2", 0, &m_triggerExplode2);
    props.Tag("send_trigger_explode3", 0, &m_triggerExplode3);
    props.Float("impact_force", 2010.0f, &m_impactForce);
    float amount = 0.0f, inner = 0.0f, outer = 0.0f;
    props.Float("area_damage", 0.0f, &amount);
    props.Float("damage_radius_inner", 0.0f, &inner);
    props.Float("damage_radius_outer", 0.0f, &outer);
    m_areaDamage = AreaDamage::Make(amount, inner, outer);
    int32_t radius = 10;
    props.Int("message_radius", 10, &radius);
    // Clamps before the cast, because a negative radius would wrap to a huge unsigned one: -5
    // gives 0, not 4294967291.
    m_messageRadius = radius > 0 ? uint32_t(radius) : 0u;
    props.Tag("lock_parent_tag", 0, &m_lockParentTag);
    props.String("lock_parent_bone", "", m_lockParentBone);
    for (int list : {OBJLIST_BOMBS_TURRETS, OBJLIST_BOMBS})
        if (KIV_List* l = List(list)) AddToList(l);
    m_armed = false;
    float falloff = 0.3f;
    props.Float("unarmed_falloff", 0.3f, &falloff);
    // An unarmed bomb is drawn with this fade value; Arm sets it to 1.
    SetFade(falloff);
    m_startArmingTime = 0.0f;
    m_windupHandle = 0;
}

void PlayerTickerBomb::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    // Set after the base call, so that nothing the base writes into the description can override
    // it.
    desc->startKeyframed = 1;
}

void PlayerTickerBomb::PostInit() {
    Object::PostInit();
    if (m_lockParentTag == 0) return;
    Object* parent = FindByTag(List(OBJLIST_ALL), m_lockParentTag);
    // The bomb must not be locked to itself, which could happen if its own tag matched. An empty
    // bone name is passed as null.
    if (parent != nullptr && parent != this)
        LockObject(m_lockParentBone[0] != 0 ? m_lockParentBone : nullptr, parent, this, nullptr, 1, 0);
}

bool PlayerTickerBomb::OnTrigger(Object* sender, uint32_t tag) {
    // The tag doubles as state: receiving the enable trigger clears it to 0, the same value as a
    // bomb configured without one. Since the field is in the save table, the change is saved too.
    if (tag != 0 && tag == m_triggerEnable) m_triggerEnable = 0;
    return Object::OnTrigger(sender, tag);
}

void PlayerTickerBomb::SendNonEnabledTrigger() {
    Send(this, m_triggerNonEnabled);
}

void PlayerTickerBomb::StartArming() {
    Game* game = g_game;
    if (game == nullptr) return;
    // Tested before m_armed, so using the armed bomb itself also brings up the patience message.
    if (game->m_missionInfo.tickerBombActive != 0) {
        ShowWidget("ui_tickerbomb_patience", true);
        return;
    }
    if (m_armed) return;
    m_startArmingTime = Now();
    m_armFraction = 0.0f;
    // The start time is already stamped, so arming goes on without the widget; only the sound and
    // the bar are skipped.
    if (Widget("ui_tickerbomb_set") != nullptr) {
        KIV_Audio* audio = GameAudio();
        // A nonzero handle means the windup is already playing, so a repeated call restarts the
        // timing but not the sound.
        if (audio != nullptr && m_windupHandle == 0)
            m_windupHandle = audio->PlaySound2D("wpn_ticker_windup_lp", nullptr, true, 0, -1, 0);
        ShowWidget("ui_tickerbomb_set", true);
        if (UIManager* ui = g_game->m_ui) ui->SetHudValue("ui_tickerbomb_set", 0.0f);
    }
}

void PlayerTickerBomb::CancelArming() {
    if (m_armed) return;
    ShowWidget("ui_tickerbomb_set", false);
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && m_windupHandle != 0) audio->StopSound(&m_windupHandle, false);
    // Zeroed even without audio, otherwise the next StartArming would skip the sound.
    m_windupHandle = 0;
    if (g_game != nullptr) g_game->m_missionInfo.tickerBombActive = 0;
    m_startArmingTime = 0.0f;
    m_armFraction = 0.0f;
}

void PlayerTickerBomb::Arm() {
    Game* game = g_game;
    if (m_armed || game == nullptr) return;
    ShowWidget("ui_tickerbomb_set", false);
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && m_windupHandle != 0) audio->StopSound(&m_windupHandle, false);
    m_windupHandle = 0;
    Play2D("wpn_ticker");
    // Scales a 15-bit random value to 0 to 99 and splits it evenly: 16384 gives 50 and the first
    // line, 16383 gives 49 and the second.
    Play2D(((int64_t(KIV_RandValue()) * 100) >> 15) >= 50 ? "ROM50212_TickerArmed" : "ROM50211_TickerArmed");
    m_armed = true;
    game->m_missionInfo.tickerBombActive = 1;
    Send(this, m_triggerSet);
    SetFade(1.0f);
    if (UIWidget* clock = Widget("ui_clock")) {
        Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, clock, -1, "ui_clock", nullptr, 0.0f, 0.0f, false);
        clock->m_widgetFlags |= UI_WIDGET_SHOWN;
    }
    game->m_missionInfo.tickerBombExplodeTimer = TICKER_BOMB_SECONDS;
    // Tag searches no longer find an armed bomb.
    m_tag = 0;
    DebugChannel_Note("tickerbomb armed");
}

// Needs a valid g_game, which Update has checked. The timer and active flag are cleared before the
// trigger goes out, so its receivers already see no active bomb. The location is read before Kill.
void PlayerTickerBomb::Explode() {
    Game* game = g_game;
    game->m_missionInfo.tickerBombExplodeTimer = 0.0f;
    game->m_missionInfo.tickerBombActive = 0;
    DebugChannel_Note("tickerbomb explode");
    Send(this, m_triggerExplode);
    float at[3];
    GetLocation(at);
    // The blast has no originator: its kills are nobody's.
    ApplyAreaDamage(&m_areaDamage, nullptr, at, nullptr, m_impactForce, nullptr, 0, nullptr);
    Kill(nullptr);
    ShowWidget("ui_tickerbomb_patience", false);
}

void PlayerTickerBomb::Update() {
    Game* game = g_game;
    if (game == nullptr) return;
    const float dt = g_kivClock.dt;
    if (m_armed) {
        game->m_missionInfo.tickerBombExplodeTimer -= dt;
        if (game->m_missionInfo.tickerBombExplodeTimer > 0.0f) return;
        Explode();
        return;
    }
    // A start time of 0 means that nobody is arming the bomb.
    if (m_startArmingTime == 0.0f) return;
    Object* player = game->m_player;
    bool inReach = false;
    if (player != nullptr && !player->IsDead()) {
        float here[3], there[3];
        GetLocation(here);
        player->GetLocation(there);
        const float r = float(m_messageRadius);
        // Compares squares to avoid a root; the edge counts as inside. With radius 10, a player
        // offset by (6, 8, 0) gives 100 <= 100 and is in reach.
        inReach = KIV_Vec3DistanceSq(here, there) <= r * r;
    }
    // Letting go, walking away or dying drops all progress, and a new StartArming begins from
    // zero.
    if (!inReach || !Held(CONTROL_USE)) {
        CancelArming();
        return;
    }
    // With an arm time of 2, holding for 0.5 seconds shows a quarter of the bar, and Arm runs in
    // the first update where the hold reaches 2.
    const float held = Now() - m_startArmingTime;
    // An arm time of 0 arms at once with a full bar.
    m_armFraction = m_armDuration > 0.0f ? held / m_armDuration : 1.0f;
    ShowWidget("ui_tickerbomb_set", true);
    if (g_game != nullptr && g_game->m_ui != nullptr && g_game->m_ui->HasLevelData())
        g_game->m_ui->SetHudValue("ui_tickerbomb_set", m_armFraction);
    if (held >= m_armDuration) {
        Arm();
        m_startArmingTime = 0.0f;
    }
}
