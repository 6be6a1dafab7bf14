// The first AI levels: "lev_ai_walk" (a soldier walking out of a
// barracks), "lev_ai_classes" (patrol, squad, IC character, peasants,
// monk), "lev_twiglets" (a twiglet swarm), "lev_ai_jet" (jet-pack hops),
// "lev_ai_drop", "lev_ai_fight" and "lev_ai_goliath"; and the flat grass
// level and the turn toward the player that the other AI levels start from.
#include <tuple>

#include "tests/support/anm_writer.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tools/sample/sample_parts.h"

// A level for the AI characters: a barracks on open ground releases one
// soldier when the mission starts; the soldier walks out through the
// barracks' exit and on into the open, on paths the pathing grid plans. A
// strip of the ground is rock that paths keep off.
SampleLevel AIWalk() {
    constexpr uint32_t kStart = 600;
    SampleLevel level;
    level.name = "lev_ai_walk";
    level.textures = {
        {"hut_wall", 0xFFC08040u}, {"hut_roof", 0xFF8C3A28u}, {"grass", 0xFF408030u}, {"uniform", 0xFF3050C8u}};
    level.skins = {SoldierSkin(), HutSkin()};
    level.anims = {SoldierWalk(), AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}),
                   BarracksPose("barracks_idle"), BarracksPose("barracks_ref"), IntroFlight(), IntroCue()};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart),
          PropValue::String("next_level_name", "lev_shell")}},
        {"grunt_props",
         {PropValue::String("behavior", "grunt"), PropValue::Float("max_health", 50.0f),
          PropValue::String("ref_anim_name", "grunt_walk"), PropValue::Float("collision_radius", 2.0f),
          PropValue::Bool("movable", true)}},
        {"barracks_props",
         {PropValue::String("behavior", "building"), PropValue::Bool("valid", true),
          PropValue::Float("collision_radius", 6.0f), PropValue::Bool("takes_damage", false),
          PropValue::Word("receive_trigger_activate", kStart), PropValue::Int("num_bow", 1),
          PropValue::Int("release_count", 1), PropValue::Int("release_amount", 1),
          PropValue::Float("release_time_min", 0.5f), PropValue::Float("release_time_max", 0.5f)}},
        // The mission's opening shot looks at the barracks.
        {"intro_camera_props",
         {PropValue::String("behavior", "camera_path"), PropValue::Bool("visible", false)}},
        {"intro_cue_props",
         {PropValue::String("behavior", "anim_player"), PropValue::Word("receive_trigger_activate", kStart),
          PropValue::String("anim", "intro_cue"), PropValue::Bool("visible", false)}},
    };
    level.templates = {
        {"mission_ai", {}, {}, "mission_props"},
        {"grunt", {"grunt_walk", "grunt_ref"}, {"grunt_lod0"}, "grunt_props"},  // the barracks' troops
        {"barracks", {"barracks_idle", "barracks_ref"}, {"hut_lod0"}, "barracks_props"},
        {"intro_camera", {"grunt_ref", "intro_fly"}, {"grunt_lod0"}, "intro_camera_props"},
        {"intro_cue", {"grunt_ref", "intro_cue"}, {"grunt_lod0"}, "intro_cue_props"},
        {"sun", {}, {}, "sun_props"},
        {"sky", {}, {}, "sky_props"},
    };
    level.tables.push_back(SunProps());
    level.tables.push_back(SkyProps());
    level.instances = {
        PlaceInstance("mission_ai", 0.0f, 0.0f, 0.0f),
        PlaceInstance("barracks", 0.0f, 0.0f, 0.0f),
        PlaceInstance("intro_camera", 0.0f, 0.0f, 0.0f),
        PlaceInstance("intro_cue", 0.0f, 0.0f, 0.0f),
        Sun(),
        PlaceInstance("sky", 0.0f, 0.0f, 50.0f),
    };
    // The ground: 120 x 120 units at height 0, from (-60, -60), in cells of
    // 10; a rock strip of three tiles along y at x -30 .. -20, and a rock wall
    // of seven along y at x 20 .. 30 (y -30 .. 40) across the soldier's way
    // into the open, which its path plans around.
    FlatLandscape ground;
    ground.nx = ground.ny = 12;
    ground.x0 = ground.y0 = -60.0f;
    ground.texture = "grass";
    ground.noPathTiles = {3 + 12 * 5, 3 + 12 * 6, 3 + 12 * 7};
    for (int row = 3; row <= 9; ++row) ground.noPathTiles.push_back(8 + 12 * row);
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    // The player watches from the south-west, 54 from the barracks, facing
    // north-east (a level with a player is played at once; without one the
    // front end's menus would open over it): the barracks stands left of the
    // middle of its view, and the open ground the soldier walks out into,
    // beyond the exit on the barracks' east side, lies ahead of it and right.
    AddSamplePlayer(&level, -20.0f, -50.0f, 0.0f, 2.35619449f);
    AddSampleSky(&level);
    return level;
}

// A level of the AI character classes: a rifle grunt patrols a marker
// spline of three markers from the mission's start, a squad seats two bow
// grunts and a goliath at its reference points, and a scripted IC character stands behind
// a "broadcast" trigger volume ahead of the player: when the player walks
// into the volume the character plays its IC animation (it falls back, lying
// on the ground). On the player's way there a peasant waits 5 units ahead,
// another 5 units to the side of the way (outside the reach of its volume);
// far off a monk waits for a trigger that never comes.
SampleLevel AIClasses() {
    constexpr uint32_t kStart = 700, kIC = 701, kNever = 799, kPatrolGroup = 5;
    SampleLevel level;
    level.name = "lev_ai_classes";
    level.textures = {{"grass", 0xFF408030u}, {"uniform", 0xFF3050C8u}, {"ic_robe", 0xFFE0E020u}};
    // The IC character wears yellow, so that its pose stands out in a picture.
    level.skins = {SoldierSkin(), SoldierSkin("ic_guard_lod0", "ic_robe"), SoldierCollisionSkin()};
    // The IC animation: fallen on its side, lying across the player's view.
    const float lying[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    level.anims = {SoldierWalk(), AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}),
                   SoldierPose("grunt_idle_tl", 15), SoldierPose("grunt_idle_tr", 15),
                   SoldierPose("grunt_idle_bl", 15), SoldierPose("grunt_idle_br", 15),
                   SoldierPose("grunt_attention", 15), SoldierPose("grunt_march", 30),
                   SoldierPose("ic_guard_fall", 300, lying), SoldierCollisionPose(),
                   SoldierPose("peasant_man_stand", 15)};
    // The squad's points: two seats a few units either side of its origin
    // and the goliath's behind them, on the soldier's skeleton (the squad
    // wears the soldier's skin, hidden).
    AnmTreeSpec seats = SoldierSkeleton();
    for (const auto& [name, x, y] : {std::tuple{"ref_grunt_00", -3.0f, 0.0f}, std::tuple{"ref_grunt_01", 3.0f, 0.0f},
                                     std::tuple{"ref_goliath_00", 0.0f, 5.0f}}) {
        AnmNodeSpec seat;
        seat.name = name;
        seat.parent = "pelvis";
        seat.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, 0.0f})}, 0.0f};
        seats.nodes.push_back(seat);
    }
    // Two animations: the template gets a node cache, which the seats are read through.
    level.anims.push_back(AnmNamed("anims\\squad_ref.anm", 0, 30, 30, 1, {seats}));
    level.anims.push_back(AnmNamed("anims\\squad_idle.anm", 0, 30, 30, 1, {seats}));
    const std::vector<std::string> soldierAnims = {"grunt_walk", "grunt_ref", "grunt_idle_tl", "grunt_idle_tr",
                                                   "grunt_idle_bl", "grunt_idle_br", "grunt_attention",
                                                   "grunt_march", "ic_guard_fall"};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart)}},
        {"patrol_props",
         {PropValue::String("behavior", "grunt_regular"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::String("mode", "trigger_marker"), PropValue::Int("receive_trigger_activate", int32_t(kStart)),
          PropValue::Word("marker_tag_min", kPatrolGroup), PropValue::Word("marker_tag_max", kPatrolGroup),
          PropValue::Bool("marker_patrol", true), PropValue::Bool("marker_looping", true),
          PropValue::Bool("marker_startloc", true), PropValue::Bool("trigger_los", false)}},
        {"bow_grunt_props",
         {PropValue::String("behavior", "grunt"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}},
        {"goliath_props",
         {PropValue::String("behavior", "goliath"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.5f), PropValue::Bool("movable", true)}},
        {"squad_props",
         {PropValue::String("behavior", "squad"), PropValue::String("ref_anim_name", "squad_ref"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Word("squad_tag", 9)}},
        {"ic_props",
         {PropValue::String("behavior", "object_ic"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Int("receive_trigger_activate", int32_t(kIC)),
          PropValue::String("generic_txt", "ic_guard_fall")}},
        {"volume_props",
         {PropValue::String("behavior", "broadcast"), PropValue::Int("sphere_radius", 4),
          PropValue::Word("on_enter", kIC), PropValue::Bool("one_shot", true),
          PropValue::Bool("ai_can_trigger", true)}},
        {"marker_props", {PropValue::String("behavior", "marker")}},
        // Peasants as in the mission: picked up by the player within 2 of them.
        {"peasant_props",
         {PropValue::String("behavior", "peasant"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Int("collision_lod_index", 1), PropValue::Float("collision_radius", 1.1f),
          PropValue::Bool("movable", true), PropValue::Int("sphere_radius", 2),
          PropValue::Float("max_health", 50.0f)}},
        {"monk_props",
         {PropValue::String("behavior", "monk"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::String("mode", "trigger_marker"), PropValue::Int("receive_trigger_activate", int32_t(kNever)),
          PropValue::Word("marker_tag_min", kPatrolGroup), PropValue::Word("marker_tag_max", kPatrolGroup),
          PropValue::Bool("trigger_los", false)}},
        SunProps(),
        SkyProps(),
    };
    level.templates = {
        {"mission_classes", {}, {}, "mission_props"},
        {"patrol_grunt", soldierAnims, {"grunt_lod0"}, "patrol_props"},
        {"grunt", soldierAnims, {"grunt_lod0"}, "bow_grunt_props"},  // the squad's troops
        {"goliath", soldierAnims, {"grunt_lod0"}, "goliath_props"},   // and its goliath
        {"camp_squad", {"squad_ref", "squad_idle"}, {"grunt_lod0"}, "squad_props"},
        {"ic_guard", soldierAnims, {"ic_guard_lod0"}, "ic_props"},
        {"ic_volume", {}, {}, "volume_props"},
        {"patrol_marker", {}, {}, "marker_props"},
        {"peasant_man", {"grunt_walk", "grunt_col", "peasant_man_stand"}, {"grunt_lod0", "grunt_col"},
         "peasant_props"},
        {"monk", soldierAnims, {"grunt_lod0"}, "monk_props"},
        {"sun", {}, {}, "sun_props"},
        {"sky", {}, {}, "sky_props"},
    };
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    level.instances.push_back(PlaceInstance("mission_classes", 0.0f, 0.0f, 0.0f));
    // The patrol's three markers, a triangle to the west.
    const float route[3][2] = {{-20.0f, -10.0f}, {-30.0f, -20.0f}, {-20.0f, -30.0f}};
    for (int i = 0; i < 3; ++i)
        level.instances.push_back(PlaceInstance("patrol_marker", route[i][0], route[i][1], 0.0f,
                                                {PropValue::Int("marker_tag", int32_t(kPatrolGroup)),
                                                 PropValue::Int("sequence", i)}));
    level.instances.push_back(PlaceInstance("patrol_grunt", -20.0f, -10.0f, 0.0f));
    level.instances.push_back(PlaceInstance("camp_squad", 20.0f, -25.0f, 0.0f));
    level.instances.push_back(PlaceInstance("ic_volume", 0.0f, -10.0f, 0.0f));
    // On the player's right, where the view over its right shoulder shows it beside the player.
    level.instances.push_back(PlaceInstance("ic_guard", -5.0f, -26.0f, 0.0f));
    level.instances.push_back(Sun());
    level.instances.push_back(PlaceInstance("sky", 0.0f, 0.0f, 50.0f));
    level.sounds = PeasantSounds();
    level.instances.push_back(PlaceInstance("peasant_man", 0.0f, -5.0f, 0.0f));
    level.instances.push_back(PlaceInstance("peasant_man", -5.0f, -5.0f, 0.0f));
    level.instances.push_back(PlaceInstance("monk", -40.0f, 40.0f, 0.0f));
    FlatLandscape ground;
    ground.nx = ground.ny = 12;
    ground.x0 = ground.y0 = -60.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    AddSampleSky(&level);
    return level;
}

// A level of a twiglet swarm: two generators 40 units in front of the
// player (who faces them), 20 apart, start releasing twiglets when the
// mission starts, three each, a new one every 0.1 to 0.25 s, each from the
// next of its three IC points. Each twiglet climbs out of the ground along
// its point's IC animation (its root rises from under the ground and carries
// it 8 units towards the player, to the left, straight on or to the right),
// then runs at the player. A hand-to-hand twiglet first pulls out a bomb
// (the note "get_bomb" of its animation makes one), runs up to the player
// and sets it off there (a small blast of 5 that reaches 12 units); a
// thrower stops within its throwing range and throws spears of 2 damage
// (the note "fire" of its toss animations) at the player. The
// twiglets wear the soldier's skin in orange and slide on the ground (no
// friction): their run's steering alone moves them.
SampleLevel TwigletSwarm() {
    constexpr uint32_t kStart = 800;
    SampleLevel level;
    level.name = "lev_twiglets";
    level.textures = {{"grass", 0xFF408030u}, {"twiglet_bark", 0xFFF08010u}};
    level.skins = {SoldierSkin("twiglet_lod0", "twiglet_bark")};
    // The IC animations: the root (the pelvis) comes up from 3 under the
    // ground to its feet within two thirds of a second, moving towards the
    // player (+y) as it climbs; by 1.5 s it stands 8 units out.
    const auto climbOut = [](const std::string& name, float side) {
        AnmTreeSpec body = SoldierSkeleton();
        body.nodes[0].positionTrack = {6,
                                       0,
                                       0,
                                       0,
                                       {AnmFloatKey(0, {0.0f, 0.0f, -3.0f}), AnmFloatKey(20, {side * 0.5f, 3.0f, 0.0f}),
                                        AnmFloatKey(45, {side, 8.0f, 0.0f})},
                                       0.0f};
        return AnmNamed("anims\\" + name + ".anm", 0, 45, 30, 1, {body});
    };
    level.anims = {AnmNamed("anims\\twiglet_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}),
                   SoldierPose("twiglet_stand", 30), SoldierPose("twiglet_run", 30),
                   SoldierPose("twiglet_run_with_bomb", 30),
                   SoldierPose("twiglet_get_bomb_out", 15, nullptr, {{8, {{"pelvis", "get_bomb"}}}}),
                   SoldierPose("twiglet_toss", 15, nullptr, {{7, {{"spine", "fire"}}}}),
                   SoldierPose("twiglet_jump_toss", 15, nullptr, {{7, {{"spine", "fire"}}}}),
                   climbOut("twiglet_out_0", -5.0f), climbOut("twiglet_out_1", 0.0f),
                   climbOut("twiglet_out_2", 5.0f)};
    const std::vector<std::string> twigletAnims = {
        "twiglet_ref",       "twiglet_stand", "twiglet_run",   "twiglet_run_with_bomb", "twiglet_get_bomb_out",
        "twiglet_toss",      "twiglet_jump_toss", "twiglet_out_0", "twiglet_out_1",      "twiglet_out_2"};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart),
          PropValue::String("next_level_name", "lev_shell")}},
        {"twiglet_props",
         {PropValue::String("behavior", "twiglet"), PropValue::String("ref_anim_name", "twiglet_ref"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::Float("max_health", 20.0f), PropValue::Float("move_speed", 20.0f),
          // They slide on the ground: their run's steering alone moves them.
          PropValue::Float("friction", 0.0f)}},
        {"twiglet_spear_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 60.0f), PropValue::Float("damage", 2.0f)}},
        {"twiglet_bomb_props",
         {PropValue::String("behavior", "fx_explosion"), PropValue::Float("area_damage", 5.0f),
          PropValue::Float("damage_radius_outer", 12.0f)}},
        {"generator_props",
         {PropValue::String("behavior", "twiglet_generator"), PropValue::Int("release_max", 3),
          PropValue::Word("trigger_activate", kStart), PropValue::String("initial_ic_0", "twiglet_out_0"),
          PropValue::String("initial_ic_1", "twiglet_out_1"), PropValue::String("initial_ic_2", "twiglet_out_2")}},
        SunProps(),
        SkyProps(),
    };
    level.templates = {
        {"mission_twiglets", {}, {}, "mission_props"},
        {"twiglet", twigletAnims, {"twiglet_lod0"}, "twiglet_props"},
        {"twiglet_bomb", {}, {}, "twiglet_bomb_props"},
        {"twiglet_spear", {}, {}, "twiglet_spear_props"},
        {"twiglet_generator", {}, {}, "generator_props"},
        {"sun", {}, {}, "sun_props"},
        {"sky", {}, {}, "sky_props"},
    };
    level.instances = {
        PlaceInstance("mission_twiglets", 0.0f, 0.0f, 0.0f),
        PlaceInstance("twiglet_generator", -10.0f, -40.0f, 0.0f),
        PlaceInstance("twiglet_generator", 10.0f, -40.0f, 0.0f),
        Sun(),
        PlaceInstance("sky", 0.0f, 0.0f, 50.0f),
    };
    FlatLandscape ground;
    ground.nx = ground.ny = 12;
    ground.x0 = ground.y0 = -60.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    // Facing -y, towards the generator.
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    AddSampleSky(&level);
    return level;
}

namespace {

// A stone block 8 units square and 3 high at (-60, -50), and on it a second
// jet-pack soldier facing the player (+y): advancing on the player from the
// block (standing on an object, not on the ground), it launches into a long
// glide that lands it near the player.
void AddJetPerch(SampleLevel* level) {
    level->textures.push_back({"stone", 0xFF8A8A8Au});
    level->skins.push_back(
        PropSkin("jet_perch", {Box(-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 3.0f)}, {Lit("stone")}));
    level->anims.push_back(PropPose("jet_perch"));
    level->tables.push_back(
        {"jet_perch_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level->templates.push_back({"jet_perch", {"jet_perch_ref"}, {"jet_perch_lod0"}, "jet_perch_props"});
    level->instances.push_back(PlaceInstance("jet_perch", -60.0f, -50.0f, 0.0f));
    InstanceSpec soldier = PlaceInstance("jet_soldier", -60.0f, -50.0f, 3.2f);
    soldier.placement[0] = soldier.placement[5] = -1.0f;
    level->instances.push_back(soldier);
}

// A third jet-pack soldier (instance 8) behind the player at (75, 75),
// with the jet-pack troops' own hop range (125 to 300 units: its kind sets
// no "jump_distance"), and a jump marker (instance 9) at (0, -30), 129
// units from it and 43 from the player (and within 55 units of the first
// soldier and its marker, too near for that one's hops): when it advances
// on the player after its first clip, it hops straight at the player, to
// that marker. A quick hop (twice its move speed of 60, so low: about 4.6
// units at the top) and a steep glide down from there (its glide's share of
// gravity is 1.0, halved), so that the clip of three rounds it starts as it
// turns to glide lasts until it lands.
void AddJetHopper(SampleLevel* level) {
    PropertyTableSpec hopper;
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "jet_soldier_props") hopper = table;
    hopper.name = "jet_hopper_props";
    std::erase_if(hopper.values, [](const PropValue& value) {
        return value.key == "jump_distance" || value.key == "move_speed" ||
               value.key.rfind("fire_num_rounds_", 0) == 0;
    });
    hopper.values.push_back(PropValue::Float("move_speed", 60.0f));
    hopper.values.push_back(PropValue::Float("turbo_glide_anti_gravity", 1.0f));
    hopper.values.push_back(PropValue::Int("fire_num_rounds_min", 3));
    hopper.values.push_back(PropValue::Int("fire_num_rounds_max", 3));
    level->tables.push_back(hopper);
    for (const TemplateSpec& t : level->templates)
        if (t.name == "jet_soldier") {
            TemplateSpec copy = t;
            copy.name = "jet_hopper";
            copy.properties = "jet_hopper_props";
            level->templates.push_back(copy);
            break;
        }
    level->instances.push_back(PlaceInstance("jet_hopper", 75.0f, 75.0f, 0.0f));
    level->instances.push_back(PlaceInstance("jump_marker", 0.0f, -30.0f, 0.0f));
}

}  // namespace

// The jet-pack level: on flat grass the player faces, 13 units ahead, a
// jet-pack soldier, and 60 units beyond it the jump marker it hops to when
// it advances on the player after the player's fire; the level's globals
// give the player's machine gun its clip and reach. A second jet-pack
// soldier stands on a stone block far off (instance 7), a third behind the
// player (instance 8, with its jump marker, instance 9).
SampleLevel JetLevel() {
    SampleLevel level;
    level.name = "lev_ai_jet";
    level.textures = {{"grass", 0xFF408030u}};
    level.tables.push_back({"mission_props", {PropValue::String("behavior", "mission")}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    level.tables.push_back({"globals_props",
                            {PropValue::String("behavior", "global_settings"),
                             PropValue::Int("machinegun_max_clip", 50), PropValue::Int("machinegun_max_ammo", 300),
                             PropValue::Float("machinegun_range", 40.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    // Facing -y, towards the soldier.
    AddSamplePlayer(&level, 0.0f, 13.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    AddSampleJetSoldier(&level, 0.0f, 0.0f, 0.0f, 0.0f, -60.0f);
    AddJetPerch(&level);
    AddJetHopper(&level);
    FlatLandscape ground;
    ground.nx = ground.ny = 16;
    ground.x0 = ground.y0 = -80.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    AddSampleSky(&level);
    return level;
}

// A level on flat grass of cells x cells tiles from (origin, origin) with
// the mission object (instance 1) and, for a fight, the level globals with
// the machine gun's clip, reserve and reach (instance 2).
SampleLevel AIGrassLevel(const std::string& name, bool fight, int cells, float origin) {
    SampleLevel level;
    level.name = name;
    level.textures = {{"grass", 0xFF408030u}};
    level.tables.push_back({"mission_props", {PropValue::String("behavior", "mission")}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    if (fight) {
        level.tables.push_back(
            {"globals_props",
             {PropValue::String("behavior", "global_settings"), PropValue::Int("machinegun_max_clip", 50),
              PropValue::Int("machinegun_max_ammo", 300), PropValue::Float("machinegun_range", 40.0f)}});
        level.templates.push_back({"level_globals", {}, {}, "globals_props"});
        level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    }
    FlatLandscape ground;
    ground.nx = ground.ny = cells;
    ground.x0 = ground.y0 = origin;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    return level;
}

SampleLevel AIBaseDefendLevel(const std::string& name, int cells, float origin, uint32_t turretTag,
                              uint32_t start, const std::vector<PropValue>& missionValues) {
    SampleLevel level = AIGrassLevel(name, true, cells, origin);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    level.tables[0].values.push_back(PropValue::Word("start_in_turret_tag", turretTag));
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", start));
    for (const PropValue& value : missionValues) level.tables[0].values.push_back(value);
    for (const char* key : {"base_x_min_1", "base_y_min_1"})
        level.tables[0].values.push_back(PropValue::Float(key, origin));
    for (const char* key : {"base_x_max_1", "base_y_max_1"})
        level.tables[0].values.push_back(PropValue::Float(key, -origin));
    AddSamplePlayer(&level, 0.0f, 8.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    AddSampleBaseTurret(&level, turretTag);
    level.instances.push_back(PlaceInstance("base_wall", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("base_turret", 0.0f, 0.0f, 0.0f));
    return level;
}

// The falling level: a bow soldier placed 60 units above the ground falls,
// lands and takes up again the state it fell from.
SampleLevel AIDropLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_drop", false, 4, -20.0f);
    AddSamplePlayer(&level, 15.0f, 15.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    level.instances.push_back(PlaceInstance("Grunt_Soldier", -10.0f, -10.0f, 60.0f));
    AddSampleSky(&level);
    return level;
}

// The fighting level: the player faces two bow soldiers 13 and 10 units
// ahead, within its machine gun's reach; the nearer one, tougher than most
// (120 health), always drops its pickup when it dies.
SampleLevel AIFightLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_fight", true, 4, -20.0f);
    AddSamplePlayer(&level, 0.0f, 13.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    level.instances.push_back(PlaceInstance(
        "Grunt_Soldier", 0.0f, 0.0f, 0.0f,
        {PropValue::Float("pickup_drop_percent", 100.0f), PropValue::Float("max_health", 120.0f)}));
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 6.0f, 3.0f, 0.0f));
    AddSampleSky(&level);
    return level;
}

// The goliath's level: a goliath standing guard 25 units ahead of the
// player, who stands turned a little so that the goliath stands off its
// back in the camera's view.
SampleLevel AIGoliathLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_goliath", false, 12, -60.0f);
    AddSamplePlayer(&level, 0.0f, 25.0f, 0.0f, 0.3f);
    AddSampleGoliath(&level, 0.0f, 0.0f);
    AddSampleSky(&level);
    return level;
}

// An instance turned half about z: placed as it stands it faces -y, as the
// player does; turned it faces +y, towards a player placed further along +y.
InstanceSpec FacingPlusY(InstanceSpec instance) {
    instance.placement[0] = instance.placement[5] = -1.0f;
    return instance;
}
