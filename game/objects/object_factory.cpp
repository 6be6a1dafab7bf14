/*
 * Turns a behaviour name, a template name or a bare type id into a configured game object.
 * RegisterTypes copies the name table into the registry of ObjectSystem and has to run before
 * CreateObject can find a registered name. CreateObject reduces its arguments to one type id, asks
 * kClasses whether that id makes anything, lets Construct allocate the class, then sets the
 * identity and calls Init and, when nothing is loading or restoring, PostInit. kRegistrations,
 * kClasses and the switch in Construct are kept in step by hand. Id 0 means both "name not found"
 * and the default class.
 */
#include "game/objects/object_factory.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/goliath_fireball.h"
#include "game/ai/goliath_object.h"
#include "game/ai/grunt_ladder_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/ic_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/polewart.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/squad_object.h"
#include "game/ai/ai_interest.h"
#include "game/ai/alarm_generator.h"
#include "game/ai/turret_gun.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/molmer_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/peasant_object.h"
#include "game/ai/critters.h"
#include "game/ai/q111_object.h"
#include "game/ai/twiglets.h"
#include "game/effects/fx_ear_object.h"
#include "game/effects/fx_explosion.h"
#include "game/effects/fx_object.h"
#include "game/level/level_assets.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/ambient_object.h"
#include "game/levelobjects/anim_player.h"
#include "game/levelobjects/army_timer_object.h"
#include "game/levelobjects/background_object.h"
#include "game/levelobjects/bridge_object.h"
#include "game/levelobjects/building_object.h"
#include "game/levelobjects/camera_fx_object.h"
#include "game/levelobjects/camera_path_object.h"
#include "game/levelobjects/counter_object.h"
#include "game/levelobjects/default_game_object.h"
#include "game/levelobjects/jump_marker.h"
#include "game/levelobjects/level_globals_object.h"
#include "game/levelobjects/light_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/levelobjects/mission_object.h"
#include "game/levelobjects/pub_object.h"
#include "game/levelobjects/sound_ear.h"
#include "game/levelobjects/teammate_marker.h"
#include "game/levelobjects/timer_object.h"
#include "game/levelobjects/train_object.h"
#include "game/levelobjects/tree_object.h"
#include "game/levelobjects/trigger_object.h"
#include "game/objects/object_system.h"
#include "game/player/stig_turret.h"
#include "game/player/zeppelin_turret.h"
#include "game/ui/cheats.h"
#include "game/ui/hud_widgets.h"
#include "game/ui/key_binding_control.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/save_pages.h"
#include "game/objects/object_template.h"
#include "game/player/auto_turret.h"
#include "game/player/base_defend_turret.h"
#include "game/player/forge_turret.h"
#include "game/player/pickup_object.h"
#include "game/player/player_object.h"
#include "game/player/player_weapon.h"
#include "game/player/projectile.h"
#include "game/player/projectile_kinds.h"
#include "game/render/cloth_object.h"
#include "game/render/env_map_object.h"
#include "game/save/save_archive.h"
#include "game/ui/ui_ear.h"
#include "game/ui/ui_text_widget.h"
#include "game/ui/wanted_poster.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// One row of the name table. Several rows may carry the same id, as "pickup_health" and
// "pickup_healthytea" both carry 37, so a name leads to one id but an id does not lead back to one
// name.
struct Registration {
    const char* name;
    // No row may use 0, because CreateObject reads 0 from the registry as an unknown name. The
    // value is unsigned here and is cast to int32_t before the range checks.
    uint32_t typeId;
};

// The behaviour registry: 197 registrations of 196 names on the type ids 1
// to 169. "genericai" is registered a second time, with the same id, at the end.
const Registration kRegistrations[] = {
    {"proj_bullet", PROJ_KIND_BULLET},
    {"proj_mgun_bullet", PROJ_KIND_MGUN_BULLET},
    {"proj_stig_bullet", PROJ_KIND_STIG_BULLET},
    {"proj_snipergun_bullet", PROJ_KIND_SNIPERGUN_BULLET},
    {"proj_ai_sniper_bullet", PROJ_KIND_AI_SNIPER_BULLET},
    {"proj_rifle_bullet", PROJ_KIND_RIFLE_BULLET},
    {"proj_gurner_rocket", PROJ_KIND_GURNER_ROCKET},
    {"proj_sharkgun_projectile", PROJ_KIND_SHARKGUN_PROJECTILE},
    {"proj_vindaloo_missile", PROJ_KIND_VINDALOO_MISSILE},
    {"proj_forge_bullet", PROJ_KIND_VINDALOO_MISSILE},
    {"proj_arrow", PROJ_KIND_ARROW},
    {"proj_forge_mortar", PROJ_KIND_FORGE_MORTAR},
    {"proj_base_mortar", PROJ_KIND_BASE_MORTAR},
    {"proj_colossus_mortar", PROJ_KIND_BASE_MORTAR},
    {"proj_base_turret_bullet", PROJ_KIND_BASE_TURRET_BULLET},
    {"proj_base_homing_mortar", PROJ_KIND_BASE_HOMING_MORTAR},
    {"proj_stickybomb", PROJ_KIND_STICKYBOMB},
    {"proj_grenade", PROJ_KIND_GRENADE},
    {"proj_captain_rocket", PROJ_KIND_CAPTAIN_ROCKET},
    {"proj_rocket_tower", PROJ_KIND_ROCKET_TOWER},
    {"proj_rocket_bud", PROJ_KIND_ROCKET_BUD},
    {"proj_guyfawkes", PROJ_KIND_GUYFAWKES},
    {"proj_blackhole", PROJ_KIND_BLACKHOLE},
    {"proj_blackhole_box", PROJ_KIND_BLACKHOLE_BOX},
    {"proj_monk_twiglet_cluster", PROJ_KIND_MONK_TWIGLET_CLUSTER},
    {"proj_monk_basket", PROJ_KIND_MONK_BASKET},
    {"pickup_mgun_bullets", 25},
    {"pickup_rifle_bullets", 26},
    {"pickup_sniper_bullets", 27},
    {"pickup_vindaloo_mortars", 28},
    {"pickup_gurner_rockets", 29},
    {"pickup_sharkgun_rockets", 30},
    {"pickup_guyfawkes", 31},
    {"pickup_bunchoffives", 32},
    {"pickup_topsy_weapon", 33},
    {"pickup_blackhole", 34},
    {"pickup_sticky_bombs", 35},
    {"pickup_upgrade_weapon", 36},
    {"pickup_health", 37},
    {"pickup_healthytea", 37},
    {"turret_upgrade", 38},
    {"pickup_vindaloo_weapon", 39},
    {"pickup_jumper_pack", 40},
    {"pickup_turbo_boost", 41},
    {"pickup_token", 42},
    {"player_rabbiter", 43},
    {"player_topsyturvy", 43},
    {"player_punchingglove", 43},
    {"landshark_fin", 43},
    {"player_snipergun", 44},
    {"player_rifle", 45},
    {"player_machinegun", 46},
    {"player_rlgurner", 47},
    {"player_sharkgun", 48},
    {"player_rlvindaloo", 49},
    {"landshark", PROJ_KIND_LANDSHARK},
    {"pickup_generator", 51},
    {"player_tickerbomb", 52},
    {"peasant", 53},
    {"teammate_marker", 54},
    {"pub", 55},
    {"fx", 56},
    {"ai_interest", 57},
    {"twiglet", 58},
    {"grunt_regular", 59},
    {"grunt", 60},
    {"captain", 61},
    {"captain_sniper", 62},
    {"captain_rocket", 63},
    {"q112", 64},
    {"q112_boss", 65},
    {"sound_ear", 66},
    {"peasantgenai", 67},
    {"grunt_fake", 68},
    {"aiweapon", 69},
    {"grunt_ladder", 70},
    {"colossus", 71},
    {"goliath", 72},
    {"goliath_fireball", 73},
    {"polewart", 74},
    {"marker", 75},
    {"monk", 76},
    {"base_turret", 77},
    {"stig_mgun_turret", 78},
    {"forge_cannon", 79},
    {"zeppelin_turret", 80},
    {"rocket_tower_turret", 81},
    {"v_rockettower", 82},
    {"rocket_bud_turret", 83},
    {"train", 84},
    {"zeppelin", 85},
    {"saucer", 86},
    {"sheep", 87},
    {"penguin", 88},
    {"squad", 89},
    {"fx_explosion", 90},
    {"bridge_debri", 91},
    {"EnvMapMarker", 92},
    {"light", 93},
    {"ambient", 94},
    {"background", 95},
    {"ui", 96},
    {"ui_text_bkd", 97},
    {"ui_listbox", 98},
    {"ui_slider", 99},
    {"ui_checkbox", 100},
    {"ui_multi_lock", 101},
    {"ui_text", 102},
    {"ui_ammo_count", 103},
    {"ui_grenade_count", 104},
    {"ui_captured_count", 105},
    {"ui_safe_count", 106},
    {"ui_return_count", 107},
    {"ui_mission_briefing", 108},
    {"ui_bof_hint", 109},
    {"ui_tickerbomb_hint", 110},
    {"ui_tickerbomb_patience", 111},
    {"ui_tickerbomb_none", 111},
    {"ui_pub_fail", 111},
    {"ui_teammate_defend_player", 112},
    {"ui_teammate_defend_loc", 112},
    {"ui_teammate_attack", 112},
    {"ui_teammate_return", 112},
    {"ui_pause_text", 113},
    {"ui_vehicle_entry", 114},
    {"ui_vehicle_exit", 115},
    {"ui_pub_entry_hint", 116},
    {"ui_compass", 117},
    {"ui_compass_objective", 118},
    {"ui_tickerbomb", 119},
    {"ui_tickerbomb_set", 120},
    {"ui_clock", 121},
    {"ui_player_health", 122},
    {"ui_health_enemy", 122},
    {"ui_health_jonesy", 122},
    {"ui_health_q", 122},
    {"ui_hit_top", 123},
    {"ui_hit_bottom", 123},
    {"ui_hit_left", 123},
    {"ui_hit_right", 123},
    {"ui_pub_health", 124},
    {"ui_pub_healthpool", 125},
    {"ui_crosshair", 126},
    {"ui_sniper_crosshair", 126},
    {"ui_mg_crosshair", 126},
    {"ui_stig_mg_crosshair", 126},
    {"ui_forge_crosshair", 126},
    {"ui_bd_crosshair", 126},
    {"ui_sharkgun_crosshair", 126},
    {"ui_gurner_crosshair", 126},
    {"ui_vindaloo_crosshair", 126},
    {"ui_special_crosshair", 126},
    {"ui_crosshair_friendly", 126},
    {"ui_sniper", 127},
    {"ui_slot", 128},
    {"ui_peasant", 129},
    {"ui_flag_base", 130},
    {"ui_grunt_over_wall_count", 131},
    {"counter", 132},
    {"timer", 133},
    {"army_timer", 134},
    {"camera_path", 135},
    {"mission", 136},
    {"global_settings", 137},
    {"broadcast", 138},
    {"building", 139},
    {"alarm_generator", 140},
    {"barracade", 141},
    {"jump_marker", 142},
    {"tree", 143},
    {"object_ic", 144},
    {"twiglet_generator", 145},
    {"twiglet_controller", 146},
    {"alarm_generator_controller", 147},
    {"anim_player", 148},
    {"fx_ear", 149},
    {"ui_ear", 150},
    {"camera_fx", 151},
    {"shrubpatrol", 152},
    {"molmer", 153},
    {"q111", 154},
    {"cloth", 155},
    {"genericai", 156},
    {"ui_kiosk_timer", 157},
    {"ui_memory_warning", 158},
    {"director", 159},
    {"actor", 160},
    {"trotter", 161},
    {"ui_progressbar", 162},
    {"ui_keymapping", 163},
    {"ui_cheatbox", 164},
    {"ui_cheatdesc", 165},
    {"ui_wantedposter", 166},
    {"ui_textoption", 167},
    {"ui_saveslot", 168},
    {"ui_mission_timer", 169},
    {"genericai", 156},
};
// This counts rows, so the repeated "genericai" counts twice. A new row means raising the number
// here. A new id also needs its entry in kClasses, which is filled by position, and a case in
// Construct unless one of the family tests in the default branch claims it.
static_assert(sizeof(kRegistrations) / sizeof(kRegistrations[0]) == 197, "197 registrations");

// The class each type id makes, indexed by the id (Construct below makes
// it). Until a class exists, its ids make the nearest class that does (the
// plain model or text widget for the interface's kinds, else the base
// Object) and are marked as stand-ins here; an entry with no class makes nothing.
const ObjectClassEntry kClasses[OBJECT_TYPE_COUNT] = {
    /* 0 */ {"DefaultGameObject", false},
    /* 1 */ {"ProjectileVariant", false},
    /* 2 */ {"ProjectileVariant", false},
    /* 3 */ {"ProjectileVariant", false},
    /* 4 */ {"SniperGunBullet", false},
    /* 5 */ {"ProjectileVariant", false},
    /* 6 */ {"ProjectileVariant", false},
    /* 7 */ {"GurnerProjectile", false},
    /* 8 */ {"SharkGunProjectile", false},
    /* 9 */ {"VindalooProjectile", false},
    /* 10 */ {"ArrowProjectile", false},
    /* 11 */ {"ForgeCannonProjectile", false},
    /* 12 */ {"GurnerProjectile", false},
    /* 13 */ {"ProjectileVariant", false},
    /* 14 */ {"ProjectileVariant", false},
    /* 15 */ {"StickyBombProjectile", false},
    /* 16 */ {"GrenadeProjectile", false},
    /* 17 */ {"CaptainRocket", false},
    /* 18 */ {"RocketTowerProjectile", false},
    /* 19 */ {"RocketBudProjectile", false},
    /* 20 */ {"GuyFawkesProjectile", false},
    /* 21 */ {"BlackHoleProjectile", false},
    /* 22 */ {"BlackHoleBox", false},
    /* 23 */ {"TwigletClusterProjectile", false},
    /* 24 */ {"MonkBasketProjectile", false},
    /* 25 */ {"PickupObject", false},
    /* 26 */ {"PickupObject", false},
    /* 27 */ {"PickupObject", false},
    /* 28 */ {"PickupObject", false},
    /* 29 */ {"PickupObject", false},
    /* 30 */ {"PickupObject", false},
    /* 31 */ {"PickupObject", false},
    /* 32 */ {"PickupObject", false},
    /* 33 */ {"PickupObject", false},
    /* 34 */ {"PickupObject", false},
    /* 35 */ {"PickupObject", false},
    /* 36 */ {"PickupObject", false},
    /* 37 */ {"PickupObject", false},
    /* 38 */ {"TurretUpgradeObject", false},
    /* 39 */ {"PickupObject", false},
    /* 40 */ {"PickupObject", false},
    /* 41 */ {"PickupObject", false},
    /* 42 */ {"PickupObject", false},
    /* 43 */ {"PlayerWeapon variant", false},
    /* 44 */ {"PlayerWeapon variant", false},
    /* 45 */ {"PlayerWeapon variant", false},
    /* 46 */ {"PlayerWeapon variant", false},
    /* 47 */ {"PlayerWeapon variant", false},
    /* 48 */ {"PlayerWeapon variant", false},
    /* 49 */ {"PlayerVindaloo", false},
    /* 50 */ {"LandSharkBite", false},
    /* 51 */ {"PickupGenerator", false},
    /* 52 */ {"PlayerTickerBomb", false},
    /* 53 */ {"PeasantObject", false},
    /* 54 */ {"TeammateMarker", false},
    /* 55 */ {"PubObject", false},
    /* 56 */ {"FxObject", false},
    /* 57 */ {"AIInterestObject", false},
    /* 58 */ {"Twiglet", false},
    /* 59 */ {"GruntObject", false},
    /* 60 */ {"BowGruntObject", false},
    /* 61 */ {"CaptainObject", false},
    /* 62 */ {"SniperCaptain", false},
    /* 63 */ {"DefaultGameObject", false},
    /* 64 */ {"Q112Object", false},
    /* 65 */ {"Q112Boss", false},
    /* 66 */ {"SoundEar", false},
    /* 67 */ {"PeasantGenAI", false},
    /* 68 */ {"FakeGruntObject", false},
    /* 69 */ {"WeaponObject", false},
    /* 70 */ {"GruntLadderObject", false},
    /* 71 */ {"ColossusObject", false},
    /* 72 */ {"GoliathObject", false},
    /* 73 */ {"GoliathFireball", false},
    /* 74 */ {"Polewart", false},
    /* 75 */ {"MarkerObject", false},
    /* 76 */ {"MonkObject", false},
    /* 77 */ {"BaseDefendTurret", false},
    /* 78 */ {"StigTurret", false},
    /* 79 */ {"ForgeTurret", false},
    /* 80 */ {"ZeppelinTurret", false},
    /* 81 */ {"RocketTowerTurret", false},
    /* 82 */ {"RocketTowerBuilding", false},
    /* 83 */ {"RocketBudTurret", false},
    /* 84 */ {"TrainObject", false},
    /* 85 */ {"ZeppelinObject", false},
    /* 86 */ {"SaucerObject", false},
    /* 87 */ {"SheepObject", false},
    /* 88 */ {"PenguinObject", false},
    /* 89 */ {"SquadObject", false},
    /* 90 */ {"FxExplosion", false},
    /* 91 */ {"BridgeObject", false},
    /* 92 */ {"EnvMapObject", false},
    /* 93 */ {"LightObject", false},
    /* 94 */ {"AmbientObject", false},
    /* 95 */ {"BackgroundObject", false},
    /* 96 */ {"UIWidget", false},
    /* 97 */ {"UITextBackground", false},
    /* 98 */ {"UIListBox", false},
    /* 99 */ {"UISlider", false},
    /* 100 */ {"UICheckbox", false},
    /* 101 */ {"UIMultiLock", false},
    /* 102 */ {"UITextWidget", false},
    /* 103 */ {"UIAmmoCount", false},
    /* 104 */ {"UIGrenadeCount", false},
    /* 105 */ {"UIPeasantCount", false},
    /* 106 */ {"UIPeasantCount", false},
    /* 107 */ {"UIPeasantCount", false},
    /* 108 */ {"UIMissionBriefing", false},
    /* 109 */ {"UIBofHint", false},
    /* 110 */ {"UITickerBombHint", false},
    /* 111 */ {"UIFlashText", false},
    /* 112 */ {"UITeammateText", false},
    /* 113 */ {nullptr, false},  // makes nothing
    /* 114 */ {"UIVehicleEntryHint", false},
    /* 115 */ {"UIVehicleExitHint", false},
    /* 116 */ {"UIPubEntryHint", false},
    /* 117 */ {"UICompass", false},
    /* 118 */ {"UIObjectiveCompass", false},
    /* 119 */ {"UITickerBombIcon", false},
    /* 120 */ {"UIMeterWidget", false},
    /* 121 */ {"UIClock", false},
    /* 122 */ {"UIHealthBar", false},
    /* 123 */ {"UIHitIndicator", false},
    /* 124 */ {"UIMeterWidget", false},
    /* 125 */ {"UIMeterWidget", false},
    /* 126 */ {"UICrosshair", false},
    /* 127 */ {"UISniperOverlay", false},
    /* 128 */ {"UISlot", false},
    /* 129 */ {"UIPeasantIcon", false},
    /* 130 */ {"UIFlagBase", false},
    /* 131 */ {"UIOverWallCount", false},
    /* 132 */ {"CounterObject", false},
    /* 133 */ {"TimerObject", false},
    /* 134 */ {"ArmyTimerObject", false},
    /* 135 */ {"CameraPathObject", false},
    /* 136 */ {"MissionObject", false},
    /* 137 */ {"LevelGlobalsObject", false},
    /* 138 */ {"TriggerObject", false},
    /* 139 */ {"BuildingObject", false},
    /* 140 */ {"AlarmGenerator", false},
    /* 141 */ {"BarricadeObject", false},
    /* 142 */ {"JumpMarker", false},
    /* 143 */ {"TreeObject", false},
    /* 144 */ {"ICObject", false},
    /* 145 */ {"TwigletGenerator", false},
    /* 146 */ {"TwigletController", false},
    /* 147 */ {"AlarmGeneratorController", false},
    /* 148 */ {"AnimPlayer", false},
    /* 149 */ {"FxEarObject", false},
    /* 150 */ {"UIEarObject", false},
    /* 151 */ {"CameraFXObject", false},
    /* 152 */ {"ShrubPatrol", false},
    /* 153 */ {"MolmerObject", false},
    /* 154 */ {"Q111Object", false},
    /* 155 */ {"ClothObject", false},
    /* 156 */ {"GenericAIObject", false},
    /* 157 */ {nullptr, false},  // makes nothing
    /* 158 */ {nullptr, false},  // makes nothing
    /* 159 */ {nullptr, false},  // makes nothing
    /* 160 */ {nullptr, false},  // makes nothing
    /* 161 */ {"PlayerObject", false},
    /* 162 */ {"UIValueBar", false},
    /* 163 */ {"KeyBindingControl", false},
    /* 164 */ {"CheatEntryBox", false},
    /* 165 */ {"CheatToggleButton", false},
    /* 166 */ {"UIWantedPoster", false},
    /* 167 */ {"UITextOption", false},
    /* 168 */ {"UISaveSlot", false},
    /* 169 */ {"UIMissionTimer", false},
    /* 170 */ {nullptr, false},  // makes nothing
};

}  // namespace

// True only while bit 2 of the restore state is set and bit 1 is clear: a state of 2 gives true,
// while 0, 1 and 3 give false. Without a game, an archive or a state the answer is false, so
// object creation then goes on as normal. CreateObject asks twice, first to refuse unforced calls
// and later to hold back PostInit.
bool RestoringSavedGame() {
    Game* game = g_game;
    if (game == nullptr || game->m_saveArchive == nullptr) return false;
    const uint8_t* state = game->m_saveArchive->GetRestoreState();
    return state != nullptr && (*state & 2) != 0 && (*state & 1) == 0;
}

namespace {

// Without a game or a level manager nothing counts as loading, so an object made that early gets
// its PostInit at once inside CreateObject.
bool LevelLoading() {
    Game* game = g_game;
    return game != nullptr && game->m_levelManager != nullptr && game->m_levelManager->IsLoading();
}

// The behaviour names that mean a plain DefaultGameObject: the code's own
// "defaultgameobject" and the names levels give their props. The registry
// does not hold them, so each makes a DefaultGameObject, as every unknown name
// does; these are meant to, and are not reported.
const char* const kDefaultObjectBehaviours[] = {"defaultgameobject", "target_dummy", "glass_case",
                                                "boulder",           "crate",        "fortress_wall",
                                                "plate",             "roof",         "table"};

// A behaviour name the registry does not hold makes a DefaultGameObject;
// unless it names a plain prop it is reported in the log and on the debug channel.
void ReportUnknownBehaviour(const char* behaviourName, const char* templateName) {
    // The whole name has to match, in any case: "Crate" returns silently, while "crate2" is
    // reported. The test comes before both outputs, so a plain prop name reaches neither of them.
    for (const char* prop : kDefaultObjectBehaviours)
        if (strcasecmp(prop, behaviourName) == 0) return;
    // No record is kept of names already seen, so an unknown name is logged again for each object
    // made with it.
    KIV_DebugPrint("CreateObject : Unknown behaviour\n%s", behaviourName);
    // The line is formatted only when the channel is active; the log entry above does not depend
    // on it.
    if (DebugChannel_IsActive()) {
        char line[128];
        // snprintf cuts the text to the buffer and still ends it with a zero. The fixed words take
        // 35 characters, which leaves 92 for the two names together; a longer pair loses the end
        // of the template name first.
        std::snprintf(line, sizeof(line), "object unknown behaviour %s template %s", behaviourName,
                      templateName != nullptr ? templateName : "-");
        // The note is passed from a buffer on the stack, which is gone once this block ends.
        DebugChannel_Note(line);
    }
}

// The HUD kinds that draw a model, and the kinds that draw a text (HUD texts and menu widgets).
bool IsModelWidgetKind(int32_t typeId) {
    // Shares no id with IsTextWidgetKind: 97 and 101 lie on either side of its 98 to 100, and 117
    // to 130 lies between its 116 and 131. The order in which Construct asks the two therefore
    // does not matter, and a changed range should keep it so.
    return typeId == 97 || typeId == 101 || (typeId >= 117 && typeId <= 130);
}

// 113 is cut out of the run 103 to 116 because kClasses gives it no class. 102 is not listed
// either, since it is the plain text widget itself and has its own case in Construct.
bool IsTextWidgetKind(int32_t typeId) {
    return (typeId >= 98 && typeId <= 100) || (typeId >= 103 && typeId <= 116 && typeId != 113) ||
           typeId == 131 || (typeId >= 162 && typeId <= 169);
}

// Allocates and constructs the class of the type id (the stand-in while the
// class does not exist). The factory is the only place that constructs game objects.
Object* Construct(int32_t typeId) {
    // The caller has to check the id first. Ids whose entry in kClasses has no class, such as 113
    // or 159, have no case here and would drop into the default branch instead of making nothing.
    // The constructors called by the cases take no arguments, so where ids share a class the
    // object learns which one it is only from SetIdentity, and a constructor cannot depend on it.
    switch (typeId) {
        // 0 is what an unknown behaviour name ends up with. 63, registered for "captain_rocket",
        // makes the same class but keeps 63 as its type id, so code that tests the id can still
        // tell the two apart.
        case 0:
        case 63:
            return new DefaultGameObject();
        // 38 lies among the pickup ids 25 to 42 but has a class of its own. A case is decided
        // before the default branch asks IsPickupKind, so this one takes precedence whatever that
        // test says.
        case 38:
            return new TurretUpgradeObject();
        // 82 is the building registered as "v_rockettower"; the turret registered as
        // "rocket_tower_turret" is 81 and has its own case further down.
        case 82:
            return new RocketTowerBuilding();
        case 84:
            return new TrainObject();
        case 139:
            return new BuildingObject();
        // The registry spells this behaviour "barracade", and data has to use that spelling.
        // "barricade" is not registered and would end as a reported default object.
        case 141:
            return new BarricadeObject();
        case 143:
            return new TreeObject();
        case 54:
            return new TeammateMarker();
        case 55:
            return new PubObject();
        case 66:
            return new SoundEar();
        case 75:
            return new MarkerObject();
        case 67:
            return new PeasantGenAI();
        case 53:
            return new PeasantObject();
        case 87:
            return new SheepObject();
        case 88:
            return new PenguinObject();
        // The name "grunt_regular" leads here. The shorter name "grunt" is id 60 and makes the
        // BowGruntObject of the next case, so the two are easily swapped when editing the tables.
        case 59:
            return new GruntObject();
        case 60:
            return new BowGruntObject();
        case 156:
            return new GenericAIObject();
        case 61:
            return new CaptainObject();
        case 62:
            return new SniperCaptain();
        case 64:
            return new Q112Object();
        case 68:
            return new FakeGruntObject();
        case 70:
            return new GruntLadderObject();
        case 72:
            return new GoliathObject();
        case 73:
            return new GoliathFireball();
        case 74:
            return new Polewart();
        case 76:
            return new MonkObject();
        case 89:
            return new SquadObject();
        case 57:
            return new AIInterestObject();
        case 65:
            return new Q112Boss();
        case 71:
            return new ColossusObject();
        case 85:
            return new ZeppelinObject();
        case 86:
            return new SaucerObject();
        case 140:
            return new AlarmGenerator();
        case 147:
            return new AlarmGeneratorController();
        case 144:
            return new ICObject();
        case 152:
            return new ShrubPatrol();
        case 153:
            return new MolmerObject();
        case 154:
            return new Q111Object();
        case 58:
            return new Twiglet();
        case 145:
            return new TwigletGenerator();
        case 146:
            return new TwigletController();
        case 91:
            return new BridgeObject();
        case 93:
            return new LightObject();
        case 94:
            return new AmbientObject();
        case 95:
            return new BackgroundObject();
        case 132:
            return new CounterObject();
        case 133:
            return new TimerObject();
        case 134:
            return new ArmyTimerObject();
        case 135:
            return new CameraPathObject();
        case 136:
            return new MissionObject();
        case 137:
            return new LevelGlobalsObject();
        // 138 is registered as "broadcast", so a search for the class name will not find its
        // behaviour name in the table.
        case 138:
            return new TriggerObject();
        case 142:
            return new JumpMarker();
        case 148:
            return new AnimPlayer();
        case 151:
            return new CameraFXObject();
        case 56:
            return new FxObject();
        case 90:
            return new FxExplosion();
        case 149:
            return new FxEarObject();
        // 43 stands for four names, among them "player_rabbiter" and "landshark_fin", and 47 for
        // "player_rlgurner". Both use PlayerWeapon itself, while 44, 45, 46 and 48 make classes of
        // their own. kClasses labels all six "PlayerWeapon variant", so its text does not say
        // which class is really made.
        case 43:
        case 47:
            return new PlayerWeapon();
        case 44:
            return new PlayerSniperGun();
        case 45:
            return new PlayerRifle();
        case 46:
            return new PlayerMachineGun();
        case 48:
            return new PlayerSharkGun();
        case 49:
            return new PlayerVindaloo();
        case OBJECT_TYPE_AI_WEAPON:
            return new WeaponObject();
        case 96:
            return new UIWidget();
        case 102:
            return new UITextWidget();
        case 150:
            return new UIEarObject();
        // Constructing the player does not make it the current one. CreateObject stores the
        // pointer in g_game->m_player; an object got through ConstructObjectOfType is not stored
        // there.
        case OBJECT_TYPE_PLAYER:
            return new PlayerObject();
        case 51:
            return new PickupGenerator();
        case 52:
            return new PlayerTickerBomb();
        case 77:
            return new BaseDefendTurret();
        case 78:
            return new StigTurret();
        case 79:
            return new ForgeTurret();
        case 80:
            return new ZeppelinTurret();
        case 81:
            return new RocketTowerTurret();
        case 83:
            return new RocketBudTurret();
        case 92:
            return new EnvMapObject();
        case 155:
            return new ClothObject();
        case 103:
            return new UIAmmoCount();
        case 104:
            return new UIGrenadeCount();
        // Three names share 111: "ui_tickerbomb_patience", "ui_tickerbomb_none" and "ui_pub_fail".
        // Neither the class nor the type id tells them apart afterwards.
        case 111:
            return new UIFlashText();
        case 112:
            return new UITeammateText();
        case 115:
            return new UIVehicleExitHint();
        case 117:
            return new UICompass();
        case 118:
            return new UIObjectiveCompass();
        case 122:
            return new UIHealthBar();
        case 123:
            return new UIHitIndicator();
        // Eleven crosshair names share 126. CreateObject does not hand the behaviour name on to
        // the object, so what sets one crosshair apart from another has to come through the
        // template record or the property values given to Init.
        case 126:
            return new UICrosshair();
        case 169:
            return new UIMissionTimer();
        case 97:
            return new UITextBackground();
        case 101:
            return new UIMultiLock();
        // 105, 106 and 107 are the captured, safe and return counts. They make the same class but
        // stay separate ids, so the type id given in SetIdentity still distinguishes them.
        case 105:
            return new UIPeasantCount();
        case 106:
            return new UIPeasantCount();
        case 107:
            return new UIPeasantCount();
        case 108:
            return new UIMissionBriefing();
        case 109:
            return new UIBofHint();
        case 110:
            return new UITickerBombHint();
        case 116:
            return new UIPubEntryHint();
        case 114:
            return new UIVehicleEntryHint();
        case 119:
            return new UITickerBombIcon();
        // 120, 124 and 125 all make UIMeterWidget. As with the other shared classes, the id is not
        // passed to the constructor.
        case 120:
            return new UIMeterWidget();
        case 121:
            return new UIClock();
        case 124:
            return new UIMeterWidget();
        case 125:
            return new UIMeterWidget();
        case 127:
            return new UISniperOverlay();
        case 128:
            return new UISlot();
        case 129:
            return new UIPeasantIcon();
        case 130:
            return new UIFlagBase();
        case 131:
            return new UIOverWallCount();
        case 98:
            return new UIListBox();
        case 99:
            return new UISlider();
        case 100:
            return new UICheckbox();
        case 162:
            return new UIValueBar();
        case 167:
            return new UITextOption();
        case 163:
            return new KeyBindingControl();
        case 164:
            return new CheatEntryBox();
        case 165:
            return new CheatToggleButton();
        case 166:
            return new UIWantedPoster();
        case 168:
            return new UISaveSlot();
        default:
            // Widget kinds without a class of their own yet make the plain
            // widget of their family: a model widget, or a text widget.
            if (IsModelWidgetKind(typeId)) return new UIWidget();
            if (IsTextWidgetKind(typeId)) return new UITextWidget();
            // Most pickup ids have no case above and are settled by this test. For example
            // "pickup_health" is registered as 37, matches no case and neither widget range, and
            // arrives here.
            if (IsPickupKind(typeId)) return new PickupObject();
            // The projectile kinds.
            if (IsProjectileKindId(typeId)) return MakeProjectileKind(typeId);
            // The last resort for an id that no case or family test claims. It gives a plain base
            // Object and not null, which matters because CreateObject uses the result without
            // testing it.
            return new Object();
    }
}

}  // namespace

// Never returns null. An id outside the table, such as -1 or OBJECT_TYPE_COUNT, gives the entry of
// the default class, while an id inside it gives its own entry even if that has a null className,
// as 113 does. Callers that want to know whether an id makes anything must look at className. The
// entry belongs to a constant table and stays valid for the whole run.
const ObjectClassEntry* GetObjectClassEntry(int32_t typeId) {
    if (typeId < 0 || typeId >= OBJECT_TYPE_COUNT) return &kClasses[0];
    return &kClasses[typeId];
}

// Gives a bare object: no identity, no Init, no PostInit and no entry in g_game->m_player. A
// caller that needs a working object in the game goes through CreateObject. Unlike CreateObject,
// which turns an id out of range into 0, this returns null for one.
Object* ConstructObjectOfType(int32_t typeId) {
    // The range has to be tested here as well. For -1 GetObjectClassEntry answers with entry 0,
    // whose className is set, so the null test alone would let -1 through to Construct.
    if (typeId < 0 || typeId >= OBJECT_TYPE_COUNT || GetObjectClassEntry(typeId)->className == nullptr)
        return nullptr;
    return Construct(typeId);
}

// The number of rows, and so the upper limit for the index of GetRegisteredName. It is 197 and not
// the 196 different names, because "genericai" is counted twice.
uint32_t GetRegistrationCount() {
    return uint32_t(sizeof(kRegistrations) / sizeof(kRegistrations[0]));
}

// Reads the table by row, not by type id: index 0 is "proj_bullet" with its id, and index 196 is
// the second "genericai" with 156. A walk over all rows therefore meets that name twice. typeId
// may be null when only the name is wanted, and past the end the result is null and *typeId is
// left as it was. The name is a string literal, so it must not be freed.
const char* GetRegisteredName(uint32_t index, uint32_t* typeId) {
    if (index >= GetRegistrationCount()) return nullptr;
    if (typeId != nullptr) *typeId = kRegistrations[index].typeId;
    return kRegistrations[index].name;
}

// Rebuilds the registry from nothing, so a second call does not add to the first, and types
// registered by other means before it have to be registered again.
void ObjectSystem::RegisterTypes() {
    // The tree is reset first because AddNodes fills its free list. Resetting it after that step
    // would throw the list away and leave RegisterType without nodes.
    m_registry = HashTree{};
    // The nodes are cleared as raw memory, before they go to the free list; clearing them later
    // would wipe whatever AddNodes had stored in them. The cast to void* tells the compiler that
    // overwriting the objects bytewise is intended.
    std::memset(static_cast<void*>(m_registryNodes), 0, sizeof(m_registryNodes));
    // All nodes come from this fixed array, so OBJECT_REGISTRY_NODES has to leave room when rows
    // are added to the table.
    HashTree::AddNodes(OBJECT_REGISTRY_NODES, &m_registry.m_freeList, m_registryNodes);
    // Rows go in by table order. The repeated "genericai" carries the same id both times, so a
    // lookup gives 156 whichever of the two it meets.
    for (const Registration& r : kRegistrations) RegisterType(r.name, r.typeId);
}

// A template name replaces both templateRecord and typeId, whatever the caller passed. A behaviour
// name alone replaces typeId but keeps templateRecord. Only with neither name do both arguments
// count. The result is null for an unforced call during a restore, for a template that is not
// found and for an id without a class, so callers must be ready for null. A husk from
// SpawnDeathEffects, for instance, gives only a template name and force 0, and so is not made
// during a restore.
Object* CreateObject(const char* behaviourName, const char* templateName, ObjectSystem* system,
                     const KIV_Matrix* placement, uint16_t spawnFlags, const ObjectTemplate* templateRecord,
                     const KIV_HashTable* instanceTable, const void* const* instanceValues,
                     uint16_t instanceNumber, int32_t typeId, uint8_t force) {
    // 1: a saved game being restored makes its objects itself.
    if (force == 0 && RestoringSavedGame()) return nullptr;
    // The system of the running game wins, and the argument is used only when there is none.
    // Passing a different system therefore has no effect while g_game->m_objects is set. With
    // neither, no name can be looked up: a template name then fails, and a behaviour name gives id
    // 0 without a report.
    ObjectSystem* objects = g_game != nullptr && g_game->m_objects != nullptr ? g_game->m_objects : system;
    if (templateName != nullptr) {
        // 2: the template, and the behaviour from the properties or the template's name.
        templateRecord = objects != nullptr ? objects->FindTemplate(templateName) : nullptr;
        // A missing template stops the creation, while an unknown behaviour still makes a default
        // object.
        if (templateRecord == nullptr) {
            KIV_DebugPrint("CreateObject : Unable to find template\n%s", templateName);
            return nullptr;
        }
        // behaviourName may point into this buffer from here on. The buffer ends with this branch,
        // so the name must not be read after it; the steps below work from typeId alone.
        char behaviour[32];
        // A template without a behaviour of its own is named after what it
        // is: its name makes a default game object without a report.
        bool named = behaviourName != nullptr;
        // A behaviour name passed by the caller goes before the properties, which are then not
        // read at all.
        if (behaviourName == nullptr) {
            const ObjectDef* def = templateRecord->m_objdef.Get();
            const PropertyTable* table = ObjDefProperties(def);
            // The values of the single instance are asked before those of its template, and the
            // second lookup is skipped once the first succeeds. If the instance says "sheep" and
            // the template "penguin", the object is a sheep with id 87.
            named = ObjectSystem::GetPropertyString(instanceTable, "behavior", instanceValues, behaviour) ||
                    (table != nullptr &&
                     ObjectSystem::GetPropertyString(&table->m_keys, "behavior", table->m_values, behaviour));
            // The template's name is tried as a behaviour too. A template called "peasant" with no
            // "behavior" property finds id 53 and makes a PeasantObject, while one called "barrel"
            // finds nothing and becomes a default object.
            behaviourName = named ? behaviour : templateName;
        }
        typeId = objects != nullptr ? int32_t(objects->FindTypeId(behaviourName)) : 0;
        // Only a name that somebody chose is worth a report. "crate" from a property also arrives
        // here with id 0, but is dropped by the prop list inside ReportUnknownBehaviour; a
        // misspelt "gruntt" goes through to the log.
        if (typeId == 0 && named && objects != nullptr) ReportUnknownBehaviour(behaviourName, templateName);
    } else if (behaviourName != nullptr) {
        // 3: the behaviour name alone.
        typeId = objects != nullptr ? int32_t(objects->FindTypeId(behaviourName)) : 0;
        // With no template to name, the debug channel shows "-" in its place.
        if (typeId == 0 && objects != nullptr) ReportUnknownBehaviour(behaviourName, nullptr);
    }
    // 4: neither name: the type id and the template record as given.

    // 5: the class; ids without one make nothing, unknown ids a default game object.
    // An unknown id is kept as 0 in the identity as well, not only for the class.
    if (typeId < 0 || typeId >= OBJECT_TYPE_COUNT) typeId = 0;
    const ObjectClassEntry& entry = *GetObjectClassEntry(typeId);
    // Has to come before Construct, which would make an object for such an id. Some registered
    // names end here, among them "director" (159) and "ui_pause_text" (113). They are known to the
    // registry, so nothing is reported and the caller just gets null.
    if (entry.className == nullptr) return nullptr;

    // 6-7: construct, and the identity the object keeps.
    Object* object = Construct(typeId);
    // The pointer is set before Init, so code that runs during Init already finds the new player
    // there, though not yet configured. A later player object replaces an earlier one.
    if (typeId == OBJECT_TYPE_PLAYER && g_game != nullptr) g_game->m_player = object;
    // The identity comes before Init, so Init can already rely on the type id and spawn flags.
    // templateRecord may still be null here, when the object was made from a behaviour name or an
    // id alone.
    object->SetIdentity(templateRecord, typeId, spawnFlags, instanceNumber);

    // 8: configuration.
    object->Init(templateRecord, placement, instanceTable, instanceValues);

    // 9: outside loading and restoring, the second step runs at once; objects
    // made while a level loads get it from PostInitAll.
    if (!LevelLoading() && !RestoringSavedGame()) {
        // Both conditions are needed: a forced call gets past the first check during a restore,
        // yet its object must not take this step here. Whoever creates objects while a level loads
        // gets them back with Init done but PostInit still to come.
        object->PostInit();
        // Set after the call, so the flag is not yet up while PostInit itself runs. It marks the
        // objects that have had the second step, as against those still waiting for it.
        object->SetFlags(OBJ_POST_INIT, true);
    }
    return object;
}
