/*
 * Runs a level's mission: reads its properties into the game-wide MissionInfo, AI globals and
 * timers, then turns trigger tags into success, failure, breach, alarm and peasant events. Init
 * comes first, because PostInit, Update and the trigger handlers work from what it stored;
 * OnMissionStart re-arms the startup sequence. Update sends the start trigger once, opens the
 * start movie, leads into ShowStartup and runs the ambient and group-kill timers. OnTrigger
 * compares a tag with the stored ones, and the handlers set flags, scores or the level manager's
 * end state. MissionInfo holds pointers into this object's text buffers, so Remove has to clear
 * them.
 */
#include "game/levelobjects/mission_object.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/peasant_object.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/levelobjects/marker_object.h"
#include "game/levelobjects/play_random_sound.h"
#include "game/levelobjects/weapon_kinds.h"
#include "game/objects/object_system.h"
#include "game/player/base_defend_turret.h"
#include "game/player/player_object.h"
#include "game/render/camera_system.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The startup flags and the start trigger are saved, so a loaded game does not repeat a step that
// was already done. A new member that must survive a load needs its own row before SAVE_END.
const SaveTableEntry MissionObject::CLASS(MissionObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(MissionObject), 1, Object::CLASSV(Object), "MissionObject"},
    SAVE_MEMBER(MissionObject, m_triggerStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_startTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_scoreValue, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_triggerReceiveSuccess, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_triggerReceivePreSuccess, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_triggerReceiveFailure, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_startTextLookup, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_successTextLookup, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_failureTextLookup, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_timeoutTextLookup, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_showedStartup, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_showedStartMovie, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_inputTriggerSent, SAVE_DATA, nullptr),
    SAVE_MEMBER(MissionObject, m_startupCameraPathAnim, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Update skips the start movie on this level even when the start_movie property names one.
constexpr const char* kNoStartMovieLevel = "lev_1_m1";
// Shortest time between two spoken drop-off remarks; the release sound is not held back by it.
constexpr float kPeasantRemarkSeconds = 10.0f;

// The dismay cues, picked by PlayRandomSound, which reorders them in place.
const char* g_dismayCues[MISSION_DISMAY_CUES] = {
    "ROM50039_Dismay", "ROM50040_Dismay", "ROM50062_Dismay",  "ROM50174_Dismay",
    "ROM50202_Dismay", "ROM50210_Dismay", "ROM50045_Ambient", "JON50023_Dismay",
    "JON50048_Dismay", "JON50049_Dismay", "JON50117_Dismay",  "JON50118_Dismay",
    "JON50119_Dismay", "JON50174_Dismay", "Q1150168_Dismay",  "Q1150115_Dismay",
};
// Handed to PlayRandomSound on every call. Like the cue array it lives at file scope, so the pick
// order carries over from one mission object to the next.
uint32_t g_dismayPickState = 0;

// Peasant drop-off remarks in bands of 100: 0..13 at the drop-off, 14..15 the
// player's, 16..18 the second teammate's, 19 the first teammate's.
const char* const kDropOffCues[20] = {
    "PE150051_PeasantDropOff", "PE150052_PeasantDropOff", "PM154001_PeasantDropOff",
    "PM154003_PeasantDropOff", "PM154005_PeasantDropOff", "PM154009_PeasantDropOff",
    "PM154011_PeasantDropOff", "PE250043_PeasantDropOff", "PE250044_PeasantDropOff",
    "PE250045_PeasantDropOff", "PM254002_PeasantDropOff", "PM254006_PeasantDropOff",
    "PM254008_PeasantDropOff", "PM254010_PeasantDropOff", "ROM50197_PeasantDropOff",
    "ROM50199_PeasantDropOff", "Q1150173_PeasantDropOff", "Q1150179_PeasantDropOff",
    "Q1150181_PeasantDropOff", "JON50185_PeasantDropOff",
};

// The start times in this file are readings of this clock, so elapsed time is always Now() minus a
// start.
float Now() {
    return g_kivClock.now;
}

// min + r (max - min) / 32768 for a fresh r.
float RandomDelay(float minimum, float maximum) {
    // With bounds 30 and 45 and r = 16384 this gives 30 + 16384 * 15 / 32768 = 37.5. Equal bounds,
    // such as the peasant defaults of 10 and 10, give that value for any r.
    return minimum + float(KIV_RandValue()) * (maximum - minimum) / 32768.0f;
}

// Clamps to 0..1 and scales to 0..255. The negated comparison also catches NaN, which fails every
// ordering test and would otherwise reach the integer conversion.
uint8_t ColourByte(float value) {
    // A colour outside 0..1 would spill into the neighbouring channel.
    if (!(value > 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    // The fraction is cut off, not rounded: 0.125 gives 31.875 and so 31.
    return uint8_t(value * 255.0f);
}

// Compares without regard to case. With no game or no level manager the name is empty, so no named
// level matches.
bool LevelIs(const char* name) {
    Game* game = g_game;
    const char* level =
        game != nullptr && game->m_levelManager != nullptr ? game->m_levelManager->GetLevelName(true) : "";
    return strcasecmp(level, name) == 0;
}

// Null when there is no game, no player, or a player object of another class; callers have to test
// for it.
PlayerObject* Player() {
    Game* game = g_game;
    return game != nullptr ? dynamic_cast<PlayerObject*>(game->m_player) : nullptr;
}

}  // namespace

// --- Init ------------------------------------------------------------------------------------

void MissionObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    Game* game = g_game;
    // Without a game only the base class is set up: no property is read and the object joins no
    // list.
    if (game == nullptr) return;
    MissionInfo& mi = game->m_missionInfo;
    AIGlobals& ai = game->m_aiGlobals;
    mi.preSuccess = 0;
    m_showedStartMovie = 0;
    m_showedStartup = 0;
    // Both timer blocks are cleared here, before the properties below write into m_aiTimers;
    // clearing them later would wipe the values just read.
    game->m_teammateTimers = TeammateTimers{};
    game->m_aiTimers = AITimers{};
    ai.armyBreach = 0;

    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("env_type", 0, &mi.envType);
    props.Tag("start_in_turret_tag", 0, &mi.startInTurretTag);
    props.Int("alarm_generator_max_troops", 10, &mi.alarmGeneratorMaxTroops);
    props.Tag("alarm_trigger_activate", 0, &mi.alarmTriggerActivate);
    props.Tag("alarm_trigger_deactivate", 0, &mi.alarmTriggerDeactivate);
    AITimers& timers = game->m_aiTimers;
    props.Float("alarm_min_delay", 1.0f, &timers.alarmMinDelay);
    props.Float("alarm_max_delay", 2.0f, &timers.alarmMaxDelay);
    // Keeps the range in order for a random pick: a minimum of 3 with a maximum of 2 becomes 2 and
    // 2.
    if (timers.alarmMinDelay > timers.alarmMaxDelay) {
        KIV_DebugPrint("Mission %s: alarm_min_delay %g above alarm_max_delay %g; set to the maximum\n",
                       GetTemplateName(), double(timers.alarmMinDelay), double(timers.alarmMaxDelay));
        timers.alarmMinDelay = timers.alarmMaxDelay;
    }
    props.Tag("send_trigger_start", 0, &m_triggerStart);
    props.Tag("receive_trigger_success", 0, &m_triggerReceiveSuccess);
    props.Tag("receive_trigger_pre_success", 0, &m_triggerReceivePreSuccess);
    props.String("start_text", "", m_startTextLookup);
    props.String("success_text", "", m_successTextLookup);
    props.String("timeout_text", "ui_timeout", m_timeoutTextLookup);
    props.String("start_movie", "", m_startMovie);
    props.String("success_movie", "", m_successMovie);
    // Failure kind 0 uses the keys without a number, so the numbered loop below starts at 1.
    props.Tag("receive_trigger_failure", 0, &m_triggerReceiveFailure[0]);
    props.String("failure_text", "", m_failureTextLookup[0]);
    // This and the other text pointers lead into this object's own buffers rather than to copies,
    // which ties them to its lifetime.
    mi.failureText = m_failureTextLookup[0];
    for (int n = 1; n < MISSION_FAILURE_KINDS; ++n) {
        char key[40];
        std::snprintf(key, sizeof(key), "receive_trigger_failure_%d", n);
        props.Tag(key, 0, &m_triggerReceiveFailure[n]);
        std::snprintf(key, sizeof(key), "failure_text_%d", n);
        props.String(key, "", m_failureTextLookup[n]);
        // Shifted by one because kind 0 has its own field: failure_text_1 lands in
        // failureTexts[0].
        mi.failureTexts[n - 1] = m_failureTextLookup[n];
    }
    int32_t value = 0;
    props.Int("ai_target_tag", 0, &value);
    game->m_aiTargetTag = uint32_t(value);
    props.Int("grunt_wall_counter_tag", 0, &mi.gruntWallCounterTag);
    props.String("camera_startup_path_anim", "", m_startupCameraPathAnim);
    props.Int("player_has_tickerbomb", 0, &value);
    mi.playerHasTickerbomb = value != 0 ? 1 : 0;
    props.Int("pause_at_end", 1, &value);
    mi.pauseAtEnd = value != 0 ? 1 : 0;
    props.Tag("compass_objective_tag", 0, &mi.compassObjectiveTag);
    props.Byte("player_has_jetpack", false, &mi.playerHasJetpack);

    // The loadout, by weapon kind.
    char key[48];
    for (const WeaponKindName& gun : kGunKinds) {
        std::snprintf(key, sizeof(key), "player_add_%s", gun.name);
        // The machine gun is the one gun whose default is to be added; the others need their
        // property set.
        props.Byte(key, gun.kind == WEAPON_MACHINEGUN, &mi.playerAddWeapon[gun.kind]);
        if (gun.kind == WEAPON_VINDALOO) props.Byte("vindaloo_is_upgraded", false, &mi.vindalooUpgraded);
    }
    for (const WeaponKindName& gun : kGunKinds) {
        std::snprintf(key, sizeof(key), "player_remove_%s", gun.name);
        props.Byte(key, false, &mi.playerRemoveWeapon[gun.kind]);
    }
    for (const WeaponKindName& gun : kGunKinds) {
        std::snprintf(key, sizeof(key), "player_set_ammo_%s", gun.name);
        // Guns and counted items share playerSetAmmo, indexed by kind, but have different
        // defaults: -2 here and -1 in the next loop. A kind listed in both tables would keep the
        // second value.
        props.Int(key, -2, &mi.playerSetAmmo[gun.kind]);
    }
    for (const WeaponKindName& counted : kCountedKinds) {
        std::snprintf(key, sizeof(key), "player_set_num_%s", counted.name);
        props.Int(key, -1, &mi.playerSetAmmo[counted.kind]);
    }

    props.Int("ai_max_fire", 0, &ai.maxFiring);
    props.Int("army_max_scale", 0, &ai.maxScale);
    props.Tag("army_breach_open_trigger", 0, &ai.armyBreachOpenTrigger);
    props.Tag("army_breach_close_trigger", 0, &ai.armyBreachCloseTrigger);
    props.Tag("army_breach_marker_tag", 0, &ai.armyBreachMarkerTag);
    props.Int("army_breach_run_max", 5, &ai.armyBreachRunMax);
    props.Tag("input_trigger_sent", 0, &m_inputTriggerSent);
    ReadTimers(propertyTable, instanceValues);
    props.Float("base_x_min_1", 0.0f, &ai.armyMin1[0]);
    props.Float("base_y_min_1", 0.0f, &ai.armyMin1[1]);
    props.Float("base_x_max_1", 0.0f, &ai.armyMax1[0]);
    props.Float("base_y_max_1", 0.0f, &ai.armyMax1[1]);
    props.Float("base_x_min_2", 0.0f, &ai.armyMin2[0]);
    props.Float("base_y_min_2", 0.0f, &ai.armyMin2[1]);
    props.Float("base_x_max_2", 0.0f, &ai.armyMax2[0]);
    props.Float("base_y_max_2", 0.0f, &ai.armyMax2[1]);
    props.Float("guy_fawkes_duration", 10.0f, &timers.guyFawkesDuration);
    props.Int("peasant_max_casualties", 0, &mi.peasantMaxCasualties);
    props.Int("peasant_max_saved", 0, &mi.peasantMaxSaved);
    props.Tag("peasant_saved_trigger", 0, &mi.peasantSavedTrigger);
    props.Tag("peasant_success_trigger", 0, &mi.peasantSuccessTrigger);
    props.Float("score_value", 0.0f, &m_scoreValue);

    // The voice-cue timers: each gets its first delay as it is read.
    const float now = Now();
    // One row per timer: the two property keys, their defaults and the timer they fill. A new
    // voice timer needs only a row, since readTimer does the rest.
    struct Delays {
        const char* minKey;
        const char* maxKey;
        float minDefault, maxDefault;
        AITimer* timer;
    };
    const Delays kDelays[] = {
        {"vo_delay_min", "vo_delay_max", 30.0f, 45.0f, &timers.voice},
        {"ambient_delay_min", "ambient_delay_max", 240.0f, 300.0f, &timers.ambient},
        {"sniper_delay_min", "sniper_delay_max", 240.0f, 300.0f, &timers.sniper},
        {"peasant_delay_min", "peasant_delay_max", 10.0f, 10.0f, &timers.peasant},
    };
    auto readTimer = [&](const Delays& d) {
        props.Float(d.minKey, d.minDefault, &d.timer->minDelay);
        props.Float(d.maxKey, d.maxDefault, &d.timer->maxDelay);
        // Both bounds must already be read, because the first delay is drawn from them at once.
        d.timer->nextDelay = RandomDelay(d.timer->minDelay, d.timer->maxDelay);
        d.timer->start = now;
    };
    for (const Delays& d : kDelays) readTimer(d);
    // Moves the start back by the whole delay: at now = 100 with a delay of 250 it becomes -150,
    // so the elapsed time already equals the delay.
    timers.sniper.start = now - timers.sniper.nextDelay;  // due at once
    props.Float("group_kill_decay_rate", 0.5f, &timers.groupKillDecayRate);
    props.Float("group_kill_needed", 3.0f, &timers.groupKillNeeded);
    props.Float("group_kill_delay_min", 30.0f, &timers.groupKillDelayMin);
    props.Float("group_kill_delay_max", 45.0f, &timers.groupKillDelayMax);
    timers.groupKillLevel = 0.0f;
    timers.groupKillTimer = 0.0f;
    const Delays kLaterDelays[] = {
        {"death_delay_min", "death_delay_max", 30.0f, 45.0f, &timers.death},
        {"bully_delay_min", "bully_delay_max", 60.0f, 75.0f, &timers.bully},
        {"taunt_delay_min", "taunt_delay_max", 300.0f, 360.0f, &timers.taunt},
    };
    for (const Delays& d : kLaterDelays) readTimer(d);

    // Texts: the keys stay here; the start text becomes the current objective.
    TextDatabase* texts = game->m_textDatabase;
    mi.pCurrentObjectiveText =
        texts != nullptr && m_startTextLookup[0] != 0 ? texts->Lookup(m_startTextLookup, false) : nullptr;
    mi.successText = m_successTextLookup;
    mi.timeoutText = m_timeoutTextLookup;
    // An empty movie name is published as null, so a reader can test the pointer alone. nextLevel
    // below differs: it always points to the buffer, which may hold an empty string.
    mi.startMovie = m_startMovie[0] != 0 ? m_startMovie : nullptr;
    mi.successMovie = m_successMovie[0] != 0 ? m_successMovie : nullptr;
    game->SetObjectiveText(nullptr);

    props.String("next_level_name", "", m_nextLevelName);
    mi.nextLevel = m_nextLevelName;
    // Each variable serves as both the default and the destination of its property.
    float red = 0.0f, green = 0.125f, blue = 0.25f, blend = 0.3f;
    props.Float("shadow_color_red", red, &red);
    props.Float("shadow_color_green", green, &green);
    props.Float("shadow_color_blue", blue, &blue);
    props.Float("shadow_color_blend", blend, &blend);
    // Packed from the high byte down as blend, red, green, blue. The defaults 0.3, 0, 0.125 and
    // 0.25 become 76, 0, 31 and 63, which is 0x4C001F3F.
    mi.shadowColour = uint32_t(ColourByte(blend)) << 24 | uint32_t(ColourByte(red)) << 16 |
                      uint32_t(ColourByte(green)) << 8 | uint32_t(ColourByte(blue));

    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_PAUSED));
    SetVisible(false);
}

// Uses the game without a null test, so it may be called only after Init has made that check.
void MissionObject::ReadTimers(const void* propertyTable, const void* const* instanceValues) {
    Game* game = g_game;
    const LevelProps props(this, propertyTable, instanceValues);
    AITimer& ladder = game->m_baseDefendTimers.ladder;
    props.Float("army_ladder_delay_min", 1.0f, &ladder.minDelay);
    props.Float("army_ladder_delay_max", 20.0f, &ladder.maxDelay);
    const float now = Now();
    ladder.nextDelay = RandomDelay(ladder.minDelay, ladder.maxDelay);
    ladder.start = now;
    // Init has just zeroed these blocks. Stamping the starts with the current time makes elapsed
    // time count from now instead of from clock zero.
    for (float& start : game->m_teammateTimers.starts) start = now;
    for (float& start : game->m_aiTimers.starts) start = now;
}

void MissionObject::Remove() {
    // MissionInfo must not keep pointing into a mission that is gone.
    if (Game* game = g_game) {
        MissionInfo& mi = game->m_missionInfo;
        const char* begin = reinterpret_cast<const char*>(this);
        const char* end = begin + sizeof(*this);
        // Tests the address, not the text, so only pointers into this object are cleared. If
        // another mission has already published its own buffers, those pointers stay as they are.
        auto inside = [&](const char* p) { return p >= begin && p < end; };
        // Keep this list in step with the buffers Init publishes; a new pointer into this object
        // must be added here. The current objective text is absent because it comes from the text
        // database.
        for (const char** p :
             {&mi.successText, &mi.failureText, &mi.failureTexts[0], &mi.failureTexts[1], &mi.failureTexts[2],
              &mi.timeoutText, &mi.startMovie, &mi.successMovie, &mi.nextLevel})
            if (inside(*p)) *p = nullptr;
    }
    Object::Remove();
}

// --- Start -----------------------------------------------------------------------------------

void MissionObject::PostInit() {
    Game* game = g_game;
    if (game == nullptr) return;
    const uint32_t turretTag = game->m_missionInfo.startInTurretTag;
    ObjectSystem* system = System();
    // A tag of 0 means no starting turret. The search finds only turrets already in the list, and
    // a missing tag or an object of another class leaves the player where he is.
    if (turretTag != 0 && system != nullptr) {
        auto* turret = dynamic_cast<TurretObject*>(FindByTag(system->GetList(OBJLIST_TURRETS), turretTag));
        if (turret != nullptr) turret->StartWithPlayer();
    }
    if (m_startupCameraPathAnim[0] != 0 && game->m_camera != nullptr)
        game->m_camera->PlayCameraPath(m_startupCameraPathAnim, 2, 0);
}

void MissionObject::OnMissionStart() {
    // Update holds the startup sequence back until the clock has moved past this time, and the two
    // cleared flags let the sequence run again.
    m_startTime = Now();
    m_showedStartMovie = 0;
    m_showedStartup = 0;
    if (Game* game = g_game) {
        MissionInfo& mi = game->m_missionInfo;
        mi.peasantNumCasualties = mi.peasantNumSaved = mi.peasantsCarried = 0;
    }
}

// Static with a void pointer so that it can be handed to DeferCall; Update also calls it directly.
// It returns without effect while a camera path plays or preventCrosshair is set, and since the
// flag is still 0 then, Update tries again on the next frame.
void MissionObject::ShowStartup(void* mission) {
    auto* self = static_cast<MissionObject*>(mission);
    Game* game = g_game;
    if (self == nullptr || game == nullptr || self->m_showedStartup != 0) return;
    if (game->m_camera != nullptr && game->m_camera->GetCameraPathAnim()) return;
    if (game->m_missionInfo.preventCrosshair != 0) return;
    // Set before the calls below, so that neither a second deferred call nor Update can show the
    // startup twice.
    self->m_showedStartup = 1;
    if (self->m_startTextLookup[0] != 0) game->ShowMissionText(nullptr, 1);
    if ((game->m_gameFlags & GAME_FLAG_UNLOCK_ON_START) != 0 && game->m_levelManager != nullptr)
        game->Unlock(game->m_levelManager->GetLevelName(true), 1, false);
    // Requested last, when m_showedStartup is already 1. That member is in the save table, so
    // loading this save does not bring the start text back.
    game->RequestQuickSave();
}

// --- Per frame -------------------------------------------------------------------------------

void MissionObject::Update() {
    Game* game = g_game;
    if (game == nullptr) return;
    if (m_triggerStart != 0) {
        // The tag is copied and the member cleared before sending, so the trigger goes out once
        // even if a receiver leads back here. This comes before the pause test, so a paused game
        // does not delay it.
        const uint32_t tag = m_triggerStart;
        m_triggerStart = 0;
        if (ObjectSystem* system = System()) system->SendTrigger(this, tag);
    }
    AITimers& timers = game->m_aiTimers;
    // Keeps the count of the frame just finished and restarts the counter. It must happen once per
    // Update, paused or not, or counts from several frames would add up.
    timers.lastFrameCounter = timers.frameCounter;
    timers.frameCounter = 0;
    if (game->IsPaused()) return;

    const float now = Now();
    if (now > m_startTime) {
        // The first pass sets the flag whether or not a movie opens, then defers ShowStartup.
        // Later frames take the other branch until ShowStartup has got past its own conditions.
        if (m_showedStartMovie == 0) {
            m_showedStartMovie = 1;
            if (!LevelIs(kNoStartMovieLevel) && m_startMovie[0] != 0 && game->m_menus != nullptr)
                game->m_menus->OpenMenu("PlayMovie", m_startMovie);
            game->DeferCall(&MissionObject::ShowStartup, this);
        } else if (m_showedStartup == 0) {
            ShowStartup(this);
        }
    }

    AITimer& ambient = timers.ambient;
    // The start moves to the current time, not forward by the old delay, so a very long frame
    // re-arms the timer once instead of several times.
    if (now - ambient.start >= ambient.nextDelay) {
        ambient.start = now;
        ambient.nextDelay = RandomDelay(ambient.minDelay, ambient.maxDelay);
    }

    timers.groupKillTimer -= g_kivClock.dt;
    // Two conditions must hold: the pause since the last cue is over and enough kills have built
    // up. The timer keeps falling below zero while the level is too low, so the cue then plays on
    // the first frame the level is reached.
    if (timers.groupKillTimer < 0.0f && timers.groupKillLevel >= timers.groupKillNeeded) {
        timers.groupKillTimer = RandomDelay(timers.groupKillDelayMin, timers.groupKillDelayMax);
        timers.groupKillLevel = 0.0f;
        PlayDismayCue();
    }
    // Decays after the test, so a level that has just reached the threshold counts before it
    // shrinks. At the default rate of 0.5 per second, a level of 2 is gone after four seconds; the
    // clamp stops a quiet spell from building up a debt.
    timers.groupKillLevel -= g_kivClock.dt * timers.groupKillDecayRate;
    if (timers.groupKillLevel < 0.0f) timers.groupKillLevel = 0.0f;
}

void MissionObject::PlayDismayCue() {
    PlayRandomSound(&g_dismayPickState, nullptr, nullptr, true, nullptr, &AcceptTeammateLine, nullptr,
                    MISSION_DISMAY_CUES, g_dismayCues);
}

// Plays the release sound each time, then at most one remark per ten seconds. The remark comes
// from a random number whose range depends on the peasant and on which teammates are present.
void MissionObject::PlayDropOffCue(PeasantObject* peasant, const float* position) {
    Game* game = g_game;
    KIV_Audio* audio = GameAudio();
    if (game == nullptr || audio == nullptr) return;
    audio->PlaySound("ui_peasant_release", this, false, 0, -1, 0);
    AITimer& timer = game->m_aiTimers.peasant;
    const float now = Now();
    // Init also stamps this start, so no remark is spoken in the first ten seconds after it. The
    // fixed constant decides here, not the timer's random delay.
    if (now - timer.start < kPeasantRemarkSeconds) return;
    timer.start = now;

    PlayerObject* player = Player();
    Object* q = player != nullptr ? player->GetQ() : nullptr;
    Object* molmer = player != nullptr ? player->GetMolmer() : nullptr;
    // A null peasant counts as not a man. Only men can draw bands 0 to 13; for others the range
    // starts at 1400, the player's first band.
    const bool man = peasant != nullptr && strcasecmp(peasant->GetTemplateName(), "peasant_man") == 0;
    const uint32_t low = man ? 0 : 1400;
    // Cuts off the bands of absent speakers: 2000 with both teammates, 1899 without the first,
    // 1699 without the second and 1599 with neither.
    const uint32_t high =
        q != nullptr ? (molmer != nullptr ? 2000 : 1899) : (molmer != nullptr ? 1699 : 1599);
    // Scales the random value to low..high inclusive. For low 1400, high 1599 and a random value
    // of 16384 this is 1400 + (16384 * 200 >> 15) = 1500, which is band 15.
    const uint32_t r = low + ((uint32_t(KIV_RandValue()) * (high - low + 1)) >> 15);
    uint32_t band = r / 100;
    // With both teammates present r can be exactly 2000, which would give band 20, one past the
    // end of the cue table.
    if (band > 19) band = 19;
    // With only the first teammate present, 1600 to 1699 gives band 16, which is redirected to
    // that teammate's own cue.
    if (q == nullptr && molmer != nullptr && band >= 16) band = 19;  // the second teammate's bands go

    const char* cue = kDropOffCues[band];
    Object* playerObject = game->m_player;
    // The limits above ensure that the chosen teammate is not null: bands 16 to 18 remain only
    // when the second is present, and band 19 only when the first is.
    if (band <= 13)
        audio->PlaySoundAt(cue, position, playerObject, false, 0, -1, 0);
    else if (band <= 15)
        audio->PlaySound2D(cue, playerObject, false, 0, -1, 0);
    else
        audio->PlaySound(cue, band <= 18 ? q : molmer, false, 0, -1, 0);
}

// --- Triggers --------------------------------------------------------------------------------

bool MissionObject::OnTrigger(Object* sender, uint32_t tag) {
    Game* game = g_game;
    // Unset tag properties are 0, so a zero tag has to be turned away here or it would match every
    // one of them.
    if (tag == 0 || game == nullptr) return false;
    MissionInfo& mi = game->m_missionInfo;
    AIGlobals& ai = game->m_aiGlobals;
    // A tag may stand for several of these at once: each one it names is handled, in this order.
    if (tag == m_triggerReceivePreSuccess) OnPreSuccess();
    // Pre-success is handled before this, so a tag naming both has preSuccess set by the time
    // success runs. The failure and breach steps below see that flag too.
    if (tag == m_triggerReceiveSuccess) OnSuccess();
    for (int kind = 0; kind < 4; ++kind) {
        if (tag != m_triggerReceiveFailure[kind]) continue;
        OnFailure(kind);
        break;  // the first failure kind of the tag
    }
    if (tag == mi.peasantSavedTrigger) OnPeasantSaved(sender);
    // Once pre-success is set, triggers can no longer open or close the breach.
    if (tag == ai.armyBreachOpenTrigger && mi.preSuccess == 0) ai.armyBreach = 1;
    if (tag == ai.armyBreachCloseTrigger && mi.preSuccess == 0) ai.armyBreach = 0;
    if (tag == mi.alarmTriggerActivate) mi.alarmTriggered = 1;
    if (tag == mi.alarmTriggerDeactivate) mi.alarmTriggered = 0;
    // False is returned whatever was handled, so the result does not tell a caller whether the tag
    // matched.
    return false;
}

void MissionObject::OnPreSuccess() {
    Game* game = g_game;
    MissionInfo& mi = game->m_missionInfo;
    // Other missions need only the flag; the marker search and the changes to the army and
    // characters are for turret missions.
    if (!IsTurretMission()) {
        mi.preSuccess = 1;
        return;
    }
    // The characters hide away from the pre-success marker's facing.
    float direction[3] = {0.0f, 1.0f, 0.0f};
    MarkerObject* marker = nullptr;
    ObjectSystem* system = System();
    KIV_List* markers = system != nullptr ? system->GetList(OBJLIST_MARKERS) : nullptr;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(markers, &it); value != nullptr && marker == nullptr;
         value = KIV_ListIterator::Next(&it)) {
        // The cast is unchecked and relies on this list holding only MarkerObject pointers.
        auto* candidate = static_cast<MarkerObject*>(value);
        // The sequence number -1 alone identifies the pre-success marker; its group is not looked
        // at, and the first match wins.
        if (candidate->GetIndex() == -1) {
            marker = candidate;
            KIV_ListIterator::Stop(&it);
        }
    }
    if (marker != nullptr)
        marker->GetForward(direction);
    else
        KIV_DebugPrint("Pre-Success Marker not found (marker_tag = -1)\n");
    mi.preSuccess = 1;
    AIGlobals& ai = game->m_aiGlobals;
    // Closes a breach that is still open. With preSuccess already set, OnTrigger cannot open it
    // again.
    ai.armyBreach = 0;
    ai.armyPauseCount = 0;
    ai.armyUnpauseCount = 0;
    KIV_List* characters = system != nullptr ? system->GetList(OBJLIST_AI) : nullptr;
    for (void* value = KIV_ListIterator::First(characters, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        if (auto* character = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value)))
            character->SetHideDirection(direction);
}

void MissionObject::OnSuccess() {
    Game* game = g_game;
    MissionInfo& mi = game->m_missionInfo;
    // These two levels add a fixed 1000 to score slot 2, apart from the mission's own
    // m_scoreValue, which goes to slot 3.
    if (LevelIs("lev_1_m1_b") || LevelIs("lev_2_m1")) mi.score[2] += 1000.0f;
    if (IsTurretMission()) {
        auto* turret = dynamic_cast<BaseDefendTurret*>(game->m_state.pTurret);
        // A defeat already under way wins over a late success: while the turret is dying or a
        // failure mode is set, the end state is left alone.
        if ((turret != nullptr && turret->IsInDeathAnim()) || mi.baseDefendFailureMode != 0) return;
    }
    mi.score[3] += m_scoreValue;
    if (game->m_levelManager != nullptr) game->m_levelManager->SetEndState(LEVEL_END_SUCCESS);
}

void MissionObject::OnFailure(int kind) {
    Game* game = g_game;
    // Pre-success makes the mission immune to failure triggers from then on.
    if (game->m_missionInfo.preSuccess != 0) return;
    // In this mode the level does not end here: the turret starts its failure mode instead, and
    // the return skips the end state even if the turret is of another class.
    if (game->m_state.turretMode == 1) {
        if (auto* turret = dynamic_cast<BaseDefendTurret*>(game->m_state.pTurret)) turret->StartFailureMode();
        return;
    }
    // The base failure is kind 4, failures 1 to 3 are kinds 5 to 7.
    if (game->m_levelManager != nullptr) game->m_levelManager->SetEndState(uint32_t(4 + kind));
}

void MissionObject::OnPeasantSaved(Object* sender) {
    Game* game = g_game;
    MissionInfo& mi = game->m_missionInfo;
    // With nobody carried the trigger is ignored completely, including the success check at the
    // end.
    if (mi.peasantsCarried == 0) return;
    if (sender != nullptr) {
        // The loop kills the sender, so this reference keeps the object valid for the IsAlive test
        // that follows; it is dropped once the loop is done.
        sender->AddReference();
        // At most the carried peasants: a drop-off that lives on after its
        // kill would otherwise take the same peasant for ever.
        for (uint32_t left = mi.peasantsCarried; left > 0 && sender->IsAlive(); --left) {
            PeasantObject* peasant = PeasantObject::FindLastCarried();
            if (peasant == nullptr) break;
            PeasantObject::Rescue(peasant);
            peasant->Kill(nullptr);
            float position[3];
            sender->GetLocation(position);
            position[2] += 5.0f;
            PlayDropOffCue(peasant, position);
            // Ends the loop once IsAlive turns false: with three peasants carried, a drop-off that
            // dies on the first pass takes one and leaves two.
            sender->Kill(nullptr);
        }
        sender->DropReference();
    }
    // Both counts are widened to 64 bits so that a difference in sign between their types cannot
    // distort the comparison. With the default maximum of 0 the condition already holds, and a
    // trigger of 0 sends nothing.
    if (mi.peasantSuccessTrigger != 0 && int64_t(mi.peasantNumSaved) >= int64_t(mi.peasantMaxSaved)) {
        // Copied because the field is cleared before the send; a receiver that leads back here
        // then finds 0 and cannot send it twice.
        const uint32_t tag = mi.peasantSuccessTrigger;
        mi.peasantSuccessTrigger = 0;  // sent once
        if (ObjectSystem* system = System()) system->SendTrigger(nullptr, tag);
    }
}
