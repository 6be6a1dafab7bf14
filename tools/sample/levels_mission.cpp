// The levels a player plays: the front end "lev_shell" (a backdrop, a
// light and its menus) and the mission "lev_1_m1", with the mission's
// colours, alarm and platoon.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/anm_writer.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// The level's textures: solid colours and the ground's checker.
std::vector<std::pair<std::string, uint32_t>> MissionColours() {
    return {{"hut_wall", 0xFFB8A890u},   {"hut_roof", 0xFF8C3A28u}, {"uniform", 0xFF3050C8u},
            {"crate_wood", 0xFF9A6A3Au}, {"stone", 0xFF8A8A8Au},    {"glass_red", 0xFFFF2020u},
            {"glass_blue", 0xFF2020FFu}, {"bark", 0xFF5A3A20u},     {"leaves", 0xFF2A6A5Au},
            {"tracer", 0xFFFFE070u},     {"rocket", 0xFF707070u},   {"sticky_bomb", 0xFFC02020u}};
}

// The glass case at (x, y, z), turned a quarter about x so that its panes
// face the opening shot's camera (-y) and stand upright.
InstanceSpec GlassCase(float x, float y, float z) {
    InstanceSpec glass = PlaceInstance("glass_case", x, y, z);
    const float rows[12] = {1, 0, 0, x, 0, 0, -1, y, 0, 1, 0, z};
    std::memcpy(glass.placement, rows, sizeof(rows));
    return glass;
}

constexpr uint32_t kSpeech = 0x200;  // a spoken line: its text is a subtitle

// The tag of the mission's objective, which the objective compass points at.
constexpr uint32_t kObjectiveTag = 90;

}  // namespace

// The front end: a backdrop, a light and a marker for the camera to look at.
SampleLevel FrontEnd() {
    SampleLevel level;
    level.name = "lev_shell";
    level.tables = {
        {"backdrop_props", {PropValue::String("behavior", "background")}},
        {"sun_props", {PropValue::String("behavior", "light"), PropValue::Float("range", 500.0f)}},
        {"ambience_props",
         {PropValue::String("behavior", "ambient"), PropValue::Int("world", 1),
          PropValue::String("loop1", "amb_wind_lp"), PropValue::String("oneshot1", "amb_bird"),
          PropValue::Float("min_delay", 1.0f)}},
    };
    level.templates = {
        {"shell_backdrop", {}, {}, "backdrop_props"},
        {"shell_sun", {}, {}, "sun_props"},
        {"marker", {}, {}, ""},  // no behaviour: the template's name picks the class
        {"shell_ambience", {}, {}, "ambience_props"},
    };
    level.instances = {
        PlaceInstance("shell_backdrop", 0.0f, 0.0f, 0.0f),
        PlaceInstance("shell_sun", 0.0f, 100.0f, 0.0f),
        PlaceInstance("marker", 0.0f, 2.0f, -10.0f),
        PlaceInstance("shell_ambience", 0.0f, 0.0f, 0.0f),
    };
    level.sounds = LevelSounds();
    const std::vector<AudioDefSpec> menuSounds = MenuSounds();
    level.sounds.insert(level.sounds.end(), menuSounds.begin(), menuSounds.end());
    FrontEndInterface(level);
    return level;
}

namespace {

// The alarm: it sounds from the mission's start, and its two generators,
// beside the pub behind the player's right shoulder, send reinforcements
// (two at most: a bow grunt from the first, a captain from the second, in
// turn) out of the player's sight, the first some 18 to 20 s after the start
// and each next as long after: they walk to the generators' exit and on
// along a marker whose key sets the hut's siren off, from where they have a
// clear line to a player who has not moved. The player's noise raises
// interest points. Placed after the player and the soldiers.
void AddSampleAlarm(SampleLevel* level, uint32_t startTag) {
    constexpr uint32_t kAlarmMarkers = 30, kHutTag = 31;
    for (PropertyTableSpec& table : level->tables) {
        if (table.name == "mission_props") {
            table.values.push_back(PropValue::Int("alarm_generator_max_troops", 2));
            table.values.push_back(PropValue::Word("alarm_trigger_activate", startTag));
            table.values.push_back(PropValue::Float("alarm_min_delay", 18.0f));
            table.values.push_back(PropValue::Float("alarm_max_delay", 20.0f));
        } else if (table.name == "hut_props") {
            table.values.push_back(PropValue::Word("tag", kHutTag));
        }
    }
    // The troops are the mission's soldiers without their tag.
    const PropertyTableSpec* soldier = nullptr;
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "grunt_props") soldier = &table;
    PropertyTableSpec troop{"alarm_grunt_props", {}};
    if (soldier != nullptr)
        for (const PropValue& value : soldier->values)
            if (value.key != "tag") troop.values.push_back(value);
    level->tables.push_back(troop);
    level->tables.push_back(
        {"alarm_generator_props",
         {PropValue::String("behavior", "alarm_generator"), PropValue::Int("num_bow", 1),
          PropValue::Int("num_regular", 0), PropValue::Int("num_captain", 1), PropValue::Bool("max_distance", true),
          PropValue::Word("marker_tag_min", kAlarmMarkers), PropValue::Word("marker_tag_max", kAlarmMarkers)}});
    // The captains: the soldiers' values under the captain's behaviour, with
    // the captain's own animations and gun.
    AddSampleCaptain(level);
    // The alarm's captain fights with its machine gun alone: its template
    // binds no grenade throw and no going on all fours.
    for (TemplateSpec& t : level->templates)
        if (t.name == "captain")
            std::erase_if(t.variants, [](const std::string& name) {
                return name == "captain_grenade_throw" || name.rfind("captain_allfours_", 0) == 0;
            });
    level->tables.push_back({"ai_interest_props", {PropValue::String("behavior", "ai_interest")}});
    std::vector<std::string> soldierAnims, skins;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier") soldierAnims = t.variants, skins = t.lods;
    level->templates.push_back({"grunt", soldierAnims, skins, "alarm_grunt_props"});
    level->templates.push_back({"alarm_generator", {}, {}, "alarm_generator_props"});
    level->templates.push_back({"ai_interest", {}, {}, "ai_interest_props"});
    level->instances.push_back(
        PlaceInstance("alarm_generator", 15.0f, 0.0f, 0.0f, {PropValue::Int("num_captain", 0)}));
    level->instances.push_back(
        PlaceInstance("alarm_generator", 15.0f, -2.0f, 0.0f, {PropValue::Int("num_bow", 0)}));
    level->instances.push_back(
        PlaceInstance("marker", 14.0f, -1.0f, 0.0f,
                      {PropValue::Int("marker_tag", int32_t(kAlarmMarkers)), PropValue::Int("sequence", 0),
                       PropValue::Word("alarm_tag", kHutTag)}));
}

// A second timer, out of the player's way behind the stone table, plays a
// cue from the mission's start whose note makes a platoon of two grunts and
// a captain there; the platoon shows its members as sprites at its reference
// points and waits (nothing releases it).
void AddSamplePlatoon(SampleLevel* level, uint32_t startTag) {
    AnmTreeSpec points = SoldierSkeleton();
    const struct {
        const char* name;
        float x, y;
    } kPoints[] = {{"ref_grunt_00", -3.0f, 0.0f}, {"ref_grunt_01", 3.0f, 0.0f}, {"ref_captain_00", 0.0f, 3.0f}};
    for (const auto& point : kPoints) {
        AnmNodeSpec node;
        node.name = point.name;
        node.parent = "pelvis";
        node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {point.x, point.y, 0.0f})}, 0.0f};
        points.nodes.push_back(node);
    }
    // Two animations: the template gets a node cache, which the points are read through.
    level->anims.push_back(AnmNamed("anims\\platoon_ref.anm", 0, 30, 30, 1, {points}));
    level->anims.push_back(AnmNamed("anims\\platoon_idle.anm", 0, 30, 30, 1, {points}));
    AnmImageSpec cue = AnmNamed("anims\\platoon_cue.anm", 0, 30, 30, 1, {SoldierSkeleton()});
    cue.notes = {{15, {{"", "create_platoon platoon 0 0"}}}};
    level->anims.push_back(cue);
    level->tables.push_back({"platoon_props",
                             {PropValue::String("behavior", "grunt_fake"), PropValue::String("ref_anim_name", "platoon_ref"),
                              PropValue::Float("collision_radius", 1.0f)}});
    level->tables.push_back({"platoon_timer_props",
                             {PropValue::String("behavior", "timer"), PropValue::String("anim_name", "platoon_cue"),
                              PropValue::Word("receive_trigger_activate", startTag)}});
    level->templates.push_back({"platoon", {"platoon_ref", "platoon_idle"}, {"grunt_lod0"}, "platoon_props"});
    level->templates.push_back({"platoon_timer", {"grunt_ref", "platoon_cue"}, {"grunt_lod0"}, "platoon_timer_props"});
    level->instances.push_back(PlaceInstance("platoon_timer", -50.0f, -50.0f, 0.0f));
}

}  // namespace

// The first mission: its mission object, the logic that ends it, the
// level's global settings (its surfaces' friction among them), the player,
// two soldiers and a third that the timer's first tick drops as a ragdoll,
// scenery, pickups and ambience. The
// mission's start trigger starts a timer whose two ticks fill a counter, and
// the counter sends the mission's success trigger: the mission ends five
// seconds of game time after it starts, time for its soldiers, cup and sheep
// to fall to the ground and come to rest. The start trigger also plays the
// opening shot: a hidden cue whose note sends the camera along the hidden
// camera-path object's "Camera01", which looks across the checkered ground
// at the two soldiers (drawn skinned), the hut with the glass case in front
// of it and a bullseye painted on its wall, the crate, the boulder with its
// shadow and the trees, under a sun from the left and a soft ambient light.
// Over the creek, an effect makes a mist object every second. Two powder
// kegs stand 6 apart: the start trigger blows the first, whose blast sets
// the second's 3.6 s fuse, so that the second goes off in view before the
// shot ends and the camera turns to the player; a fountain of sparks beside it, started by the same trigger, runs
// from the third second. Each blast leaves a scorch mark.
// A radio speaks a line every second (a message line while in-game
// subtitles are on). The HUD counts the timer down from five seconds, and
// the start trigger's "ui_ear" tells of the radio in a mission text.
//
// Right of the player stands a mounted gun aimed at the soldier that drops
// as a ragdoll, behind it a timed bomb the player may arm, and beside the
// bomb a health generator that its blast switches on.
//
// Extra characters (for measuring frame cost against object count) stand on
// a square grid 6 units apart around the origin, above the ground.
SampleLevel FirstMission(int extraCharacters, float missionSeconds) {
    // Its characters are man-sized.
    const SoldierSizeScope manSized(kSoldierSize);
    constexpr uint32_t kStart = 400, kTick = 401, kSuccess = 500, kPeasantSaved = 402;
    SampleLevel level;
    level.name = "lev_1_m1";
    level.textures = MissionColours();
    // The ground: a checker of two greens, four squares a side on each tile.
    level.patterns = {PixelTexture("grass", 6, CheckerTexels(6, 16, 0xFF4E9E3Eu, 0xFF2A5E22u)),
                      ParticleSheet("n_fx_bank_1"),
                      ParticleSheet("n_fx_bank_2"),
                      ScorchTexture(),
                      BullseyeTexture(),
                      BulletHoleTexture()};
    level.skins = {
        SoldierSkin(),
        SoldierFarSkin(),
        HutSkin(),
        GlassSkin(),
        PropSkin("crate", {Box(-0.8f, -0.8f, 0.0f, 0.8f, 0.8f, 1.6f)}, {Lit("crate_wood")}),
        PropSkin("boulder", {Box(-1.2f, -1.0f, 0.0f, 1.2f, 1.0f, 1.8f)}, {Lit("stone")}),
        // An oak as tall as two men: its canopy (above the player's head and
        // the follow camera, which stand under it) on a trunk 7 high.
        PropSkin("oak",
                 {Box(-0.5f, -0.5f, 0.0f, 0.5f, 0.5f, 7.0f), Box(-2.5f, -2.5f, 7.0f, 2.5f, 2.5f, 11.0f, 1)},
                 {Lit("bark"), Lit("leaves")}),
        SoldierCollisionSkin(),
        TableSkin(),
        PropSkin("dummy", {Box(-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 10.0f)}, {Lit("crate_wood")})};
    level.anims = {
        SoldierWalk(),          AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}),
        HutPose("hut_idle"),    HutPose("hut_ref"),
        IntroFlight(),          IntroCue(),
        PropPose("glass_case"), PropPose("crate"),
        PropPose("boulder"),    PropPose("oak"),
        SoldierCollisionPose(), PropPose("table"),
        PropPose("dummy"),      SoldierPose("peasant_man_stand", 15)};
    // The ragdoll soldier's one animation (see its template).
    level.anims.push_back(SoldierPose("genericAI_error_anim", 15));
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart),
          PropValue::Word("receive_trigger_success", kSuccess), PropValue::Int("env_type", 2),
          PropValue::String("next_level_name", "lev_shell"), PropValue::Int("player_has_tickerbomb", 1),
          PropValue::String("failure_text", "ui_m1_failed"),
          // The player carries two topsy-turvies, three sticky bombs and a
          // black hole, and the gurner and the shark gun besides its machine gun.
          PropValue::Int("player_set_num_topsyturvy", 2), PropValue::Int("player_set_num_stickybomb", 3),
          PropValue::Int("player_set_num_blackhole", 1), PropValue::Bool("player_add_gurner", true),
          PropValue::Bool("player_add_sharkgun", true),
          PropValue::Word("peasant_saved_trigger", kPeasantSaved),
          // The HUD's objective compass points at the crate.
          PropValue::Word("compass_objective_tag", kObjectiveTag),
          // Both peasants brought to the drop-off win the mission at once.
          PropValue::Int("peasant_max_saved", 2), PropValue::Word("peasant_success_trigger", kSuccess),
          // Two soldiers at a time fire for real; the others wait their turn.
          PropValue::Int("ai_max_fire", 2)}},
        {"timer_props",
         {PropValue::String("behavior", "timer"), PropValue::Word("receive_trigger_activate", kStart),
          PropValue::String("send_trigger_time_1", TriggerAt(kTick, missionSeconds / 2)),
          PropValue::String("send_trigger_time_2", TriggerAt(kTick, missionSeconds)),
          PropValue::Bool("display", true), PropValue::Float("countdown_time", missionSeconds)}},
        {"counter_props",
         {PropValue::String("behavior", "counter"), PropValue::Word("receive_trigger_activate", kTick),
          PropValue::Int("count", 2), PropValue::Word("send_trigger", kSuccess)}},
        // The level's weapon limits: clip and reserve of the guns, items of the specials.
        {"globals_props",
         {PropValue::String("behavior", "global_settings"), PropValue::Float("fog_far", 2000.0f),
          PropValue::Int("machinegun_max_clip", 50), PropValue::Int("machinegun_max_ammo", 300),
          PropValue::Int("rifle_max_clip", 10), PropValue::Int("rifle_max_ammo", 60),
          PropValue::Int("snipergun_max_clip", 5), PropValue::Int("snipergun_max_ammo", 30),
          PropValue::Int("gurner_max_clip", 4), PropValue::Int("gurner_max_ammo", 20),
          PropValue::Int("sharkgun_max_clip", 5), PropValue::Int("sharkgun_max_ammo", 20),
          PropValue::Int("vindaloo_max_clip", 4), PropValue::Int("vindaloo_max_ammo", 24),
          PropValue::Int("stickybomb_max_ammo", 6), PropValue::Int("guyfawkes_max_ammo", 3),
          PropValue::Float("machinegun_range", 60.0f), PropValue::Float("sticky_bomb_range", 30.0f),
          PropValue::Float("sharkgun_range", 40.0f),
          // The gurner's crosshair reaches the soldiers ahead: its rockets
          // come down where it lies.
          PropValue::Float("gurner_range", 60.0f),
          // What stands between the follow camera and the player all but vanishes.
          PropValue::Float("camera_falloff", 0.1f)}},
        // The level's surfaces: what every material takes where it names no value.
        {"surface_props",
         {PropValue::Float("default_friction", 0.6f), PropValue::Float("default_restitution", 0.2f)}},
        // A soldier the timer's first tick kills: it drops as a ragdoll.
        {"ragdoll_grunt_props",
         {PropValue::String("behavior", "genericai"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Int("collision_lod_index", 1), PropValue::Float("hit_ragdoll", 0.0f),
          PropValue::Word("receive_trigger_kill", kTick), PropValue::Float("collision_radius", 1.1f),
          PropValue::Float("max_health", 50.0f), PropValue::Float("scan_distance", 0.0f)}},
        // The characters, the cup and the sheep move and fall to the ground;
        // trees and the hut are fixed where they stand. A soldier's collision
        // sphere is as tall as the soldier.
        {"intro_camera_props",
         {PropValue::String("behavior", "camera_path"), PropValue::Bool("visible", false)}},
        {"intro_cue_props",
         {PropValue::String("behavior", "anim_player"), PropValue::Word("receive_trigger_activate", kStart),
          PropValue::String("anim", "intro_cue"), PropValue::Bool("visible", false)}},
        // A tree collides with its polygons, its trunk and its canopy: the
        // camera's rays meet the leaves (and fade them) rather than pass into them.
        {"tree_props",
         {PropValue::String("behavior", "tree"), PropValue::Float("collision_radius", 1.5f),
          PropValue::Bool("collide_poly", true)}},
        // The hut falls to the timer's first tick and is gone a second later;
        // the crate, a default game object, falls to the same tick; the
        // boulder, another one, drops at half gravity and casts a shadow. The
        // hut paints a bullseye on its front wall. Its polygons are its
        // collision, which the camera's rays meet: it fades when it stands
        // between the camera and the player.
        {"hut_props",
         {PropValue::String("behavior", "building"), PropValue::Float("max_health", 400.0f),
          PropValue::Float("collision_radius", 6.0f), PropValue::Word("receive_trigger_kill", kTick),
          PropValue::Float("score_value", 100.0f), PropValue::Float("death_delay", 1.0f),
          PropValue::Bool("toss_grunts", false), PropValue::Bool("Bullseye", true),
          PropValue::Float("BullsEyeSize", 1.55f), PropValue::Bool("collide_poly", true)}},
        {"crate_props",
         {PropValue::String("behavior", "crate"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("takes_damage", true), PropValue::Word("receive_trigger_kill", kTick),
          PropValue::Float("score_value", 25.0f)}},
        {"boulder_props",
         {PropValue::String("behavior", "boulder"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("movable", true), PropValue::Float("gravity", 0.5f),
          PropValue::Bool("pinned", false), PropValue::Bool("shadow_enable", true),
          PropValue::Bool("shadow_castontoobjects", true)}},
        // Out of the opening shot's view, a stone table (fixed, colliding with
        // its polygons) with a second cup dropped onto its top.
        {"table_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}},
        // The cups heal 25 within 1 of them, stay for the whole mission and
        // barely hop when they appear.
        {"tea_props",
         {PropValue::String("behavior", "pickup_healthytea"), PropValue::Float("collision_radius", 0.5f),
          PropValue::Bool("movable", true), PropValue::Int("num_health", 25),
          PropValue::Int("sphere_radius", 1), PropValue::Float("linger_time", 100000.0f),
          PropValue::Float("upward_force", 0.5f)}},
        {"sheep_props",
         {PropValue::String("behavior", "sheep"), PropValue::String("ref_anim_name", "sheep_ref"),
          PropValue::Float("collision_radius", 1.5f), PropValue::Bool("movable", true)}},
        // Peasants wear the soldier's skin and collision, so that a carried
        // one hangs on its ragdoll; the player picks one up within 2 of it.
        {"peasant_props",
         {PropValue::String("behavior", "peasant"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Int("collision_lod_index", 1), PropValue::Float("collision_radius", 1.1f),
          PropValue::Bool("movable", true), PropValue::Int("sphere_radius", 2),
          PropValue::Float("max_health", 50.0f), PropValue::Float("saved_score_value", 10.0f)}},
        // The drop-off: the player walking in saves the peasants it carries.
        // The AI characters leave it alone: a companion wandering through
        // would otherwise save the chain wherever the player stood.
        {"dropoff_props",
         {PropValue::String("behavior", "broadcast"), PropValue::Int("sphere_radius", 4),
          PropValue::Word("on_enter", kPeasantSaved)}},
        {"creek_props",
         {PropValue::String("behavior", "ambient"), PropValue::String("loop1", "amb_wind_lp"),
          PropValue::String("oneshot1", "vo_radio_check"), PropValue::Float("min_delay", 1.0f),
          PropValue::Float("min_distance", 20.0f), PropValue::Float("max_distance", 200.0f),
          PropValue::String("fx_origin_start", "creek_mist")}},
        // Blasts of 1000 that reach 8: the next keg, 6 away, takes 250.
        {"keg_props",
         {PropValue::String("behavior", "fx_explosion"), PropValue::String("fx_death", "keg_blast"),
          PropValue::Word("send_trigger_on_death", kKegBlownTrigger),
          PropValue::Float("area_damage", 1000.0f), PropValue::Float("damage_radius_outer", 8.0f)}},
        {"ear_props",
         {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "ear_sparks"),
          PropValue::Word("trigger_id", kStart), PropValue::Bool("one_shot", true),
          PropValue::Float("delay_initial_min", 3.0f), PropValue::Float("delay_initial_max", 3.0f)}},
        SunProps(),
        SkyProps(),
        // The glass case, a default game object, stands where it is placed; its
        // collision sphere (its radius in front of it, as the case is turned)
        // leaves room for the soldier beside it.
        {"glass_props",
         {PropValue::String("behavior", "glass_case"), PropValue::Float("collision_radius", 0.5f)}},
        // Two dummies behind the player, where the opening shot does not
        // look: one in the machine gun's line of fire, one where a thrown
        // sticky bomb comes down. They take bullets and blasts and last.
        {"dummy_props",
         {PropValue::String("behavior", "target_dummy"), PropValue::Bool("takes_damage", true),
          PropValue::Bool("takes_bullet_damage", true), PropValue::Float("max_health", 5000.0f),
          PropValue::Bool("collide_poly", true), PropValue::Bool("block_path", false)}},
        // The player's sticky bomb: it sticks, and a second later it blows.
        {"sticky_bomb_props",
         {PropValue::String("behavior", "proj_stickybomb"), PropValue::Float("collision_radius", 0.3f),
          PropValue::Float("lifetime", 10.0f), PropValue::Float("damage", 20.0f),
          PropValue::Float("area_damage", 40.0f), PropValue::Float("damage_radius_outer", 6.0f),
          PropValue::Float("linger_lifetime", 1.0f), PropValue::String("fx_end", "keg_blast")}},
        // The gurner: the machine gun's model firing rockets that arc to the aim point and blast.
        {"gurner_props",
         {PropValue::String("behavior", "player_rlgurner"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_gurner_rocket"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Float("recycle_time", 0.5f), PropValue::String("muzzle_fx_name", "gurner_flash"),
          PropValue::String("muzzle_bone_name", "muzzle")}},
        {"gurner_rocket_props",
         {PropValue::String("behavior", "proj_gurner_rocket"), PropValue::Float("collision_radius", 0.3f),
          PropValue::Float("speed", 60.0f), PropValue::Float("damage", 20.0f),
          PropValue::Float("area_damage", 40.0f), PropValue::Float("damage_radius_inner", 2.0f),
          PropValue::Float("damage_radius_outer", 6.0f), PropValue::String("fx_start", "rocket_trail"),
          PropValue::String("fx_start_bone_name", "tail"), PropValue::String("fx_end", "keg_blast")}},
        // The black hole: its box lands and opens at once (it has no opening
        // animation); the hole rises 10, sucks for two seconds from half a
        // second on, and is gone after four.
        {"black_hole_box_props",
         {PropValue::String("behavior", "proj_blackhole_box"), PropValue::Float("collision_radius", 0.5f),
          PropValue::Float("lifetime", 6.0f)}},
        {"black_hole_props",
         {PropValue::String("behavior", "proj_blackhole"), PropValue::Float("final_height", 10.0f),
          PropValue::Float("start_delay", 0.5f), PropValue::Float("suction_lifetime", 2.0f),
          PropValue::Float("lifetime", 4.0f), PropValue::Float("area_damage", 1.0f),
          PropValue::Float("damage_radius_inner", 20.0f), PropValue::Float("damage_radius_outer", 20.0f)}},
        {"radio_ear_props",
         {PropValue::String("behavior", "ui_ear"), PropValue::Word("text_trigger_receive_01", kStart),
          PropValue::String("text_display_01", "ui_m1_radio")}},
    };
    level.templates = {
        {"mission_1", {}, {}, "mission_props"},
        {"mission_timer", {}, {}, "timer_props"},
        {"mission_counter", {}, {}, "counter_props"},
        {"level_globals", {}, {}, "globals_props"},
        {"global_settings", {}, {}, "surface_props"},
        // A plain generic AI names one animation for every row it plays (it
        // stands to attention when placed): the ragdoll soldier stands upright in it.
        {"Grunt_Ragdoll",
         {"grunt_walk", "grunt_col", "genericAI_error_anim"},
         {"grunt_lod0", "grunt_col"},
         "ragdoll_grunt_props"},
        {"intro_camera", {"grunt_ref", "intro_fly"}, {"grunt_lod0"}, "intro_camera_props"},
        {"intro_cue", {"grunt_ref", "intro_cue"}, {"grunt_lod0"}, "intro_cue_props"},
        {"oak_tree", {"oak_ref"}, {"oak_lod0"}, "tree_props"},
        {"hut", {"hut_idle", "hut_ref"}, {"hut_lod0"}, "hut_props"},
        {"crate", {"crate_ref"}, {"crate_lod0"}, "crate_props"},
        {"boulder", {"boulder_ref"}, {"boulder_lod0"}, "boulder_props"},
        {"tea_cup", {}, {}, "tea_props"},
        {"stone_table", {"table_ref"}, {"table_lod0"}, "table_props"},
        {"table_cup", {}, {}, "tea_props"},
        {"sheep", {"sheep_ref", "sheep_graze", "sheep_scan", "sheep_bleat"}, {"sheep_lod0"}, "sheep_props"},
        {"peasant_man",
         {"grunt_walk", "grunt_col", "peasant_man_stand"},
         {"grunt_lod0", "grunt_col"},
         "peasant_props"},
        {"peasant_dropoff", {}, {}, "dropoff_props"},
        {"marker", {}, {}, ""},
        {"creek", {}, {}, "creek_props"},
        {"sun", {}, {}, "sun_props"},
        {"sky", {}, {}, "sky_props"},
        {"glass_case", {"glass_case_ref"}, {"glass_case_lod0"}, "glass_props"},
        {"fx_mist", {}, {}, ""},
        {"powder_keg_a", {}, {}, "keg_props"},
        {"powder_keg_b", {}, {}, "keg_props"},
        {"spark_ear", {}, {}, "ear_props"},
        {"fx_blast", {}, {}, ""},
        {"fx_sparks", {}, {}, ""},
        {"radio_ear", {}, {}, "radio_ear_props"},
        {"target_dummy", {"dummy_ref"}, {"dummy_lod0"}, "dummy_props"},
        {"player_sticky_bomb", {"sticky_bomb_ref"}, {"sticky_bomb_lod0"}, "sticky_bomb_props"},
        {"player_blackhole_box", {}, {}, "black_hole_box_props"},
        {"player_blackhole", {}, {}, "black_hole_props"},
        {"player_rlgurner", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "gurner_props"},
        {"proj_gurner_rocket", {"rocket_ref"}, {"rocket_lod0"}, "gurner_rocket_props"},
        {"fx_flash", {}, {}, ""},
        {"fx_hit", {}, {}, ""},
        {"fx_trail", {}, {}, ""},
    };
    level.instances = {
        PlaceInstance("mission_1", 0.0f, 0.0f, 0.0f),
        PlaceInstance("marker", 0.0f, 0.0f, 0.0f),  // where the player starts
        // The first soldier drops its pickup for certain when it dies. The
        // two face -y, away from where the player starts, and alert each
        // other: the first hears the player behind it, the second hears
        // less far and joins the fight on the first one's alert.
        PlaceInstance("Grunt_Soldier", -4.0f, -12.0f, 0.0f,
                      {PropValue::Float("pickup_drop_percent", 100.0f), PropValue::Int("alert_group", 1)}),
        PlaceInstance("Grunt_Soldier", 3.0f, -15.0f, 0.0f,
                      {PropValue::Float("max_health", 80.0f), PropValue::Int("alert_group", 1),
                       PropValue::Float("hear_distance", 8.0f)}),
        PlaceInstance("oak_tree", -12.0f, -3.0f, 0.0f),
        PlaceInstance("oak_tree", -16.0f, 4.0f, 0.0f),
        PlaceInstance("hut", -2.0f, -7.0f, 0.0f),
        PlaceInstance("tea_cup", 5.0f, 3.0f, 1.0f),
        PlaceInstance("sheep", -5.0f, 0.0f, 0.0f),
        PlaceInstance("creek", 30.0f, 0.0f, 0.0f),
        PlaceInstance("mission_timer", 0.0f, 0.0f, 0.0f),
        PlaceInstance("mission_counter", 0.0f, 0.0f, 0.0f),
        PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f),
        PlaceInstance("crate", 7.0f, -18.0f, 0.0f, {PropValue::Word("tag", kObjectiveTag)}),
        PlaceInstance("boulder", 5.0f, -13.0f, 0.0f),
        PlaceInstance("intro_camera", 0.0f, 0.0f, 0.0f),
        PlaceInstance("intro_cue", 0.0f, 0.0f, 0.0f),
        // Right of the hut, clear of the soldiers, the glass case and the boulder's shadow.
        PlaceInstance(
            "powder_keg_a", 7.0f, 1.0f, 0.0f,
            {PropValue::Word("receive_trigger_kill", kStart), PropValue::Float("start_delay", 3.6f)}),
        PlaceInstance("powder_keg_b", kSecondKegPlace[0], kSecondKegPlace[1], kSecondKegPlace[2]),
        PlaceInstance("spark_ear", 10.0f, -4.0f, 0.0f),
        Sun(),
        PlaceInstance("sky", 0.0f, 0.0f, 50.0f),
        // In front of the hut's wall, right of the first soldier.
        GlassCase(-1.5f, -10.0f, 1.8f),
        PlaceInstance("radio_ear", 0.0f, 0.0f, 0.0f),
        PlaceInstance("Grunt_Ragdoll", 12.0f, 8.0f, 0.0f),
        PlaceInstance("stone_table", -45.0f, -55.0f, 0.0f),
        PlaceInstance("table_cup", -45.0f, -55.0f, 5.0f),
        // The first far along the player's line of fire (where the view over
        // its right shoulder centres), where the player running ahead has not
        // yet come when it saves, the second off its path.
        PlaceInstance("target_dummy", -2.5f, 50.0f, 0.0f),
        PlaceInstance("target_dummy", -7.0f, 34.0f, 0.0f),
        // Two peasants beside the player's way ahead, within its reach as it
        // runs by but left of its line of fire, and the drop-off beyond them.
        PlaceInstance("peasant_man", -4.5f, 11.0f, 0.0f),
        PlaceInstance("peasant_man", -4.5f, 17.0f, 0.0f),
        PlaceInstance("peasant_dropoff", -2.0f, 27.0f, 0.0f),
    };
    AddSampleTurretAndBomb(&level);
    AddSamplePub(&level);
    // The player stands beside the marker, turned away from the opening shot,
    // out of reach of the powder kegs' blasts (8 units).
    AddSamplePlayer(&level, -2.0f, 3.0f, 0.0f, 3.14159265f);
    // Here the machine gun flashes at its muzzle and its bullets fly as
    // tracers that spark and leave a hole where they strike.
    AddMissionShotModels(&level);
    for (PropertyTableSpec& table : level.tables) {
        if (table.name == "machinegun_props") {
            table.values.push_back(PropValue::String("muzzle_fx_name", "mgun_flash"));
            table.values.push_back(PropValue::String("muzzle_bone_name", "muzzle"));
        } else if (table.name == "bullet_props") {
            table.values.push_back(PropValue::String("fx_end", "bullet_hit"));
        }
    }
    for (TemplateSpec& t : level.templates)
        if (t.name == "proj_mgun_bullet") t = {t.name, {"tracer_ref"}, {"tracer_lod0"}, t.properties};
    AddSampleSoldiers(&level, false);
    // The level has the soldier's collision model already (the ragdoll's):
    // the soldiers take it, so that shots hit their bones.
    for (PropertyTableSpec& table : level.tables)
        if (table.name == "grunt_props") table.values.push_back(PropValue::Int("collision_lod_index", 1));
    // The mission's bow soldiers fight from range: their template binds no
    // blows hand to hand and no taunts, so they neither club the player nor
    // stop their fire to taunt it.
    for (TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") {
            t.variants.insert(t.variants.begin() + 2, "grunt_col");
            t.lods.insert(t.lods.begin() + 1, "grunt_col");
            std::erase_if(t.variants, [](const std::string& name) {
                return name.find("hand_to_hand") != std::string::npos ||
                       name.find("taunt") != std::string::npos;
            });
        }
    AddSampleSharkGun(&level);
    AddSampleAlarm(&level, kStart);
    AddSamplePlatoon(&level, kStart);
    AddSampleTeammates(&level);
    AddSampleSheep(&level);
    // Two more soldiers on guard ahead of the player, either side of its
    // way to the dummies: the first view after the opening shot has them in it.
    // The first drops its pickup for certain when it dies.
    level.instances.push_back(
        PlaceInstance("Grunt_Soldier", -16.0f, 38.0f, 0.0f, {PropValue::Float("pickup_drop_percent", 100.0f)}));
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 12.0f, 44.0f, 0.0f));
    AddEffectShowcase(&level, kStart);
    // The mirror ball ahead of the player: left of the mounted gun and clear
    // of its sights, and right of the line from the camera behind the player
    // to the caped companion, whose back it would hide.
    AddMirrorBall(&level, 0.0f, 10.0f);
    // A token ahead and to the left of where the player starts, off the ways
    // straight ahead and to the side (collecting it pauses the game for its
    // message): collected for good.
    level.tables.push_back({"token_props",
                            {PropValue::String("behavior", "pickup_token"), PropValue::Float("collision_radius", 0.3f),
                             PropValue::Bool("movable", true), PropValue::Int("sphere_radius", 1),
                             PropValue::Float("linger_time", 100000.0f), PropValue::Float("upward_force", 0.5f)}});
    level.templates.push_back({"pickup_token", {}, {}, "token_props"});
    level.instances.push_back(PlaceInstance("pickup_token", -8.0f, 9.0f, 0.5f));
    // The extra soldiers stand on the ground in a square grid, six units
    // apart, row by row; a place within four units of something the level
    // already holds (the player's start, a building, a soldier) is skipped.
    const int side = int(std::ceil(std::sqrt(double(std::max(extraCharacters, 0)))));
    const size_t placedBefore = level.instances.size();
    for (int cell = 0, added = 0; added < extraCharacters; ++cell) {
        const float x = 6.0f * float(cell % side - side / 2), y = 6.0f * float(cell / side - side / 2);
        bool clear = true;
        for (size_t k = 0; k < placedBefore && clear; ++k) {
            const float dx = level.instances[k].placement[3] - x, dy = level.instances[k].placement[7] - y;
            clear = dx * dx + dy * dy >= 16.0f;
        }
        if (!clear) continue;
        level.instances.push_back(PlaceInstance("Grunt_Soldier", x, y, 0.0f));
        ++added;
    }
    for (const std::vector<AudioDefSpec>& set : {LevelSounds(), SoldierSounds(), MenuSounds()})
        level.sounds.insert(level.sounds.end(), set.begin(), set.end());
    level.sounds.insert(level.sounds.end(), PeasantSounds().begin(), PeasantSounds().end());
    AudioDefSpec radio = Tone("vo_radio_check", 330.0f, 0.5f, 3000.0f);
    radio.flags = kSpeech;
    level.sounds.push_back(radio);
    // What the mounted gun, the timed bomb, the health pickup, a thrown body,
    // the companion and the black hole play.
    for (const char* name : {"wpn_stig_mount", "wpn_ticker", "ROM50212_TickerArmed", "ui_pickup_health",
                             "fol_body_whoosh_2", "jon50162_Ambient_Spec", "wpn_black_hole_fire"}) {
        level.sounds.push_back(Tone(name, name[0] == 'R' || name[0] == 'j' ? 220.0f : 520.0f, 0.2f, 2000.0f));
    }
    MissionInterface(level);
    // The ground: 120 x 120 units at height 0, from (-60, -60), in cells of 10.
    FlatLandscape ground;
    ground.nx = ground.ny = 12;
    ground.x0 = ground.y0 = -60.0f;
    ground.cellSize = 10.0f;
    ground.height = 50.0f;
    ground.texture = "grass";
    ground.lit = true;
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    level.effects = MissionEffects();
    AddSampleSky(&level);
    return level;
}
