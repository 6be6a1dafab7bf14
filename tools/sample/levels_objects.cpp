// The level objects' level "lev_objects": on open grass, the player at
// (0, -12) facing +y with a stone barricade across its way 8 ahead; an army
// timer that sends out a platoon; a rocket tower off to the right of the
// player's way that fires homing rockets at it; a camera effect that
// grades the picture for half a second; a giant statue of a bow soldier on
// the left of the way, holding its bow; and a teammate marker on the way,
// which the player walks into before it reaches the barricade.
#include "tests/support/fx_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

constexpr uint32_t kObjectsStart = 720, kBarricadeDown = 721, kCameraGrade = 722, kArmyPath = 723;

// The reference pose and the idle (the same pose) of a prop with points of
// its own: with two animations its template gets the node cache the points
// are read through.
void AddPointedPose(SampleLevel* level, const std::string& name, const AnmTreeSpec& tree) {
    for (const char* pose : {"_ref", "_idle"})
        level->anims.push_back(AnmNamed("anims\\" + name + pose + ".anm", 0, 30, 30, 1, {tree}));
}

// The barricade: a stone wall 12 wide, 1 thick and 3 high across x at
// y = -4, one ground spot behind it. A timer knocks it down 4 s in, and it
// leaves a heap of rubble a quarter of a unit high in its place.
void AddBarricade(SampleLevel* level) {
    AnmTreeSpec wall{"objects_barricade", "", {}};
    wall.nodes = {FixedNode("root", "", 0, 0, 0), FixedNode("ref_exit", "root", 0, 1.5f, 0),
                  FixedNode("ref_barracade", "root", 0, 1.0f, 0)};
    AddPointedPose(level, "objects_barricade", wall);
    level->skins.push_back(
        PropSkin("objects_barricade", {Box(-6.0f, -0.5f, 0.0f, 6.0f, 0.5f, 3.0f)}, {Lit("stone")}));
    level->skins.push_back(
        PropSkin("objects_rubble", {Box(-6.0f, -1.5f, 0.0f, 6.0f, 1.5f, 0.25f)}, {Lit("stone")}));
    level->anims.push_back(PropPose("objects_rubble"));
    level->tables.push_back(
        {"objects_barricade_props",
         {PropValue::String("behavior", "barracade"), PropValue::Float("max_health", 300.0f),
          PropValue::Bool("collide_poly", true), PropValue::String("husk", "objects_rubble"),
          PropValue::Word("receive_trigger_kill", kBarricadeDown), PropValue::Bool("toss_grunts", false)}});
    level->tables.push_back(
        {"objects_rubble_props",
         {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level->templates.push_back({"objects_barricade",
                                {"objects_barricade_ref", "objects_barricade_idle"},
                                {"objects_barricade_lod0"},
                                "objects_barricade_props"});
    level->templates.push_back(
        {"objects_rubble", {"objects_rubble_ref"}, {"objects_rubble_lod0"}, "objects_rubble_props"});
    level->instances.push_back(PlaceInstance("objects_barricade", 0.0f, -4.0f, 0.0f));
}

// The army timer: two seconds in, it sends out a platoon of four soldiers
// in a row, shown at its reference points, from (-16, 8); the platoon's
// order lets them go at once, one after another, and each walks the army's
// first marker path to (-30, 24), away from the player.
void AddArmyTimer(SampleLevel* level) {
    AnmTreeSpec points = SoldierSkeleton();
    for (int i = 0; i < 4; ++i) {
        AnmNodeSpec node;
        node.name = "ref_grunt_0" + std::to_string(i);
        node.parent = "pelvis";
        node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {-4.5f + 3.0f * float(i), 0.0f, 0.0f})}, 0.0f};
        points.nodes.push_back(node);
    }
    AddPointedPose(level, "objects_platoon", points);
    AnmImageSpec go = AnmNamed("anims\\objects_platoon_go.anm", 0, 30, 30, 1, {points});
    go.notes = {{3, {{"", "release_platoon"}}}};
    level->anims.push_back(go);
    level->patterns.push_back(ParticleSheet("n_fx_bank_2"));  // the members' sprites
    level->tables.push_back({"objects_platoon_props",
                             {PropValue::String("behavior", "grunt_fake"),
                              PropValue::String("ref_anim_name", "objects_platoon_ref"),
                              PropValue::Float("collision_radius", 1.0f)}});
    level->templates.push_back({"objects_platoon",
                                {"objects_platoon_ref", "objects_platoon_idle", "objects_platoon_go"},
                                {"grunt_lod0"},
                                "objects_platoon_props"});
    level->tables.push_back(
        {"objects_army_props",
         {PropValue::String("behavior", "army_timer"), PropValue::String("platoon_name", "objects_platoon"),
          PropValue::String("gen_text", "objects_platoon_go"),
          PropValue::String("create_platoon_1", "2/1/0")}});
    level->templates.push_back({"objects_army", {}, {}, "objects_army_props"});
    level->instances.push_back(PlaceInstance("objects_army", -16.0f, 8.0f, 0.0f));
    // The troops: the level's bow soldiers.
    TemplateSpec troop;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier") troop = t;
    troop.name = "grunt";
    level->templates.push_back(troop);
    level->tables[1].values.push_back(PropValue::Word("army_marker1_tag_min", kArmyPath));
    level->tables[1].values.push_back(PropValue::Word("army_marker1_tag_max", kArmyPath));
    level->tables.push_back({"objects_army_marker_props", {PropValue::String("behavior", "marker")}});
    level->templates.push_back({"objects_army_marker", {}, {}, "objects_army_marker_props"});
    for (int i = 0; i < 2; ++i)
        level->instances.push_back(
            PlaceInstance("objects_army_marker", -16.0f - 14.0f * float(i), 8.0f + 16.0f * float(i), 0.0f,
                          {PropValue::Int("marker_tag", int32_t(kArmyPath)), PropValue::Int("sequence", i)}));
}

// The rocket tower at (16, 20): a stone column 8 high, its turret on top
// (a dark block with two launch points either side, facing -y) firing a
// pair of homing rockets every three seconds at the player within 40 units.
// A rocket does 4 damage where it strikes.
void AddRocketTower(SampleLevel* level) {
    AnmTreeSpec tower{
        "objects_tower", "", {FixedNode("root", "", 0, 0, 0), FixedNode("ref_turret", "root", 0, 0, 8.0f)}};
    AddPointedPose(level, "objects_tower", tower);
    level->skins.push_back(
        PropSkin("objects_tower", {Box(-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 8.0f)}, {Lit("stone")}));
    AnmTreeSpec turret{"objects_turret",
                       "",
                       {FixedNode("root", "", 0, 0, 0), FixedNode("launch_left", "root", -1.2f, -1.5f, 0.8f),
                        FixedNode("launch_right", "root", 1.2f, -1.5f, 0.8f)}};
    AddPointedPose(level, "objects_turret", turret);
    level->skins.push_back(
        PropSkin("objects_turret", {Box(-1.5f, -1.0f, 0.0f, 1.5f, 1.0f, 1.6f)}, {Lit("turret_iron")}));
    level->textures.push_back({"turret_iron", 0xFF303848u});
    level->skins.push_back(
        PropSkin("objects_rocket", {Box(-0.2f, -0.6f, -0.2f, 0.2f, 0.6f, 0.2f)}, {Lit("rocket_red")}));
    level->textures.push_back({"rocket_red", 0xFFD02020u});
    level->anims.push_back(PropPose("objects_rocket"));
    level->tables.push_back(
        {"objects_tower_props",
         {PropValue::String("behavior", "v_rockettower"), PropValue::Float("max_health", 500.0f),
          PropValue::Bool("collide_poly", true)}});
    level->tables.push_back(
        {"objects_turret_props",
         {PropValue::String("behavior", "rocket_tower_turret"),
          PropValue::String("projectile_name", "objects_rocket"),
          PropValue::String("emitter_bone_name_1", "launch_left"),
          PropValue::String("emitter_bone_name_2", "launch_right"), PropValue::Float("recycle_time", 3.0f),
          PropValue::Float("active_range", 40.0f), PropValue::Float("max_health", 200.0f)}});
    level->tables.push_back(
        {"objects_rocket_props",
         {PropValue::String("behavior", "proj_rocket_tower"), PropValue::Float("collision_radius", 0.3f),
          PropValue::Float("damage", 4.0f), PropValue::Float("start_speed", 5.0f),
          PropValue::Float("max_speed", 10.0f), PropValue::Float("homing_delay_duration", 0.2f),
          PropValue::Float("stop_homing_proximity", 3.0f), PropValue::Float("lifetime", 6.0f)}});
    level->templates.push_back({"v_rockettower",
                                {"objects_tower_ref", "objects_tower_idle"},
                                {"objects_tower_lod0"},
                                "objects_tower_props"});
    level->templates.push_back({"v_rockettower_turret",
                                {"objects_turret_ref", "objects_turret_idle"},
                                {"objects_turret_lod0"},
                                "objects_turret_props"});
    level->templates.push_back(
        {"objects_rocket", {"objects_rocket_ref"}, {"objects_rocket_lod0"}, "objects_rocket_props"});
    level->instances.push_back(PlaceInstance("v_rockettower", 16.0f, 20.0f, 0.0f));
    // The rockets' whoosh as they pass, and the turret's turning while the player is out of its reach.
    level->sounds.push_back(Tone("wpn_rocket_passby_med_1", 700.0f, 0.3f, 2500.0f));
    level->sounds.push_back(Tone("wpn_rocket_passby_med_2", 640.0f, 0.3f, 2500.0f));
    level->sounds.push_back(Tone("wpn_rocket_tower_turn_lp", 120.0f, 0.5f, 1500.0f));
}

// The camera effect, placed 200 units ahead where no camera comes: one
// second in, a timer starts it, and it carries with the camera half a
// second of a colour grade (each channel of the picture gains what it has
// above a tenth of full) that fades out between 4 and 8 units from the
// camera; left where it was placed, it would not show.
void AddCameraGrade(SampleLevel* level) {
    level->tables.push_back(
        {"objects_camera_fx_props",
         {PropValue::String("behavior", "camera_fx"), PropValue::String("fx_name", "camera_grade"),
          PropValue::Word("trigger_start", kCameraGrade)}});
    level->templates.push_back({"objects_camera_fx", {}, {}, "objects_camera_fx_props"});
    level->templates.push_back({"fx_camera_grade", {}, {}, ""});
    level->instances.push_back(PlaceInstance("objects_camera_fx", 0.0f, 200.0f, 0.0f));
    FxScriptWriter grade;
    grade.Create("fx_camera_grade").Push().Op(8).Range(2.0f, 2.0f);
    grade.Op(91).Float(0.1f).Float(1.0f).Float(1.0f).Float(0.0f).Op(94).Float(0.0f).Float(0.5f).Float(0.0f);
    grade.Op(95).Float(4.0f).Float(8.0f);
    level->effects = WriteFxChunk({{"camera_grade", grade.Pop().End().Bytes()}});
}

// The statue at (-9, -3), left of the player's way just in front of the
// wall's end: a bow soldier in the soldiers' skin, made three times its size
// (its template's one scale) and turned by its class, standing, with a
// soldier's bow in its left hand.
void AddStatue(SampleLevel* level) {
    level->anims.push_back(SoldierPose("grunt_bow_stand", 15));
    level->tables.push_back({"objects_statue_props",
                             {PropValue::String("behavior", "bridge_debri"), PropValue::Int("scale_total", 1),
                              PropValue::Float("scale_value_0", 3.0f)}});
    level->templates.push_back(
        {"objects_statue", {"grunt_ref", "grunt_bow_stand"}, {"grunt_lod0"}, "objects_statue_props"});
    level->instances.push_back(PlaceInstance("objects_statue", -9.0f, -3.0f, 0.0f));
}

// The teammate marker on the player's way at (0, -8), 4 ahead of where the
// player starts: the player is within its radius of 1.5 from y -9.5 on.
void AddTeammateMarker(SampleLevel* level) {
    level->tables.push_back(
        {"objects_waypoint_props",
         {PropValue::String("behavior", "teammate_marker"), PropValue::Float("radius", 1.5f)}});
    level->templates.push_back({"objects_waypoint", {}, {}, "objects_waypoint_props"});
    level->instances.push_back(PlaceInstance("objects_waypoint", 0.0f, -8.0f, 0.0f));
}

}  // namespace

SampleLevel ObjectsLevel() {
    SampleLevel level = AIGrassLevel("lev_objects", true, 8, -40.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kObjectsStart));
    level.tables[1].values.push_back(PropValue::Float("vindaloo_range", 100.0f));
    AddSamplePlayer(&level, 0.0f, -12.0f, 0.0f, 3.14159265f);
    AddSampleSoldiers(&level, true);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddBarricade(&level);
    AddArmyTimer(&level);
    AddRocketTower(&level);
    AddCameraGrade(&level);
    AddStatue(&level);
    AddTeammateMarker(&level);
    level.tables.push_back(
        {"objects_timer_props",
         {PropValue::String("behavior", "timer"), PropValue::Word("receive_trigger_activate", kObjectsStart),
          PropValue::String("send_trigger_time_1", TriggerAt(kCameraGrade, 1.0f)),
          PropValue::String("send_trigger_time_2", TriggerAt(kBarricadeDown, 4.0f))}});
    level.templates.push_back({"objects_timer", {}, {}, "objects_timer_props"});
    level.instances.push_back(PlaceInstance("objects_timer", 0.0f, 0.0f, 0.0f));
    AddAILight(&level);
    AddSampleMissionInterface(&level);
    return level;
}
