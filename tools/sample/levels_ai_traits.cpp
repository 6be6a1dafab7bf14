// The AI levels of what the classes' traits let them do: "lev_ai_melee"
// (a soldier's blows hand to hand, a soldier's taunt), "lev_ai_captains" (captains' grenades, hit reactions,
// all fours and deaths), "lev_ai_posts" (a barricade, a machine gun a
// soldier walks to, a tower a soldier climbs), "lev_ai_barricades"
// (captains peeking and spraying over their walls) and "lev_ai_scale" (a
// soldier scaling a wall in a turret mission), with the helpers they share.
#include <tuple>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

// A pose of the soldier's skeleton held for the ticks while the node named
// after the animation (its mover, which a scripted animation places the
// character by) carries it through the keys (model space: forward is -y);
// notes at their ticks.
AnmImageSpec TraitMover(const std::string& name, int32_t ticks, std::vector<AnmKey> keys,
                        std::vector<AnmNotesKey> notes = {}) {
    AnmImageSpec pose = SoldierPose(name, ticks, nullptr, std::move(notes));
    AnmNodeSpec mover;
    mover.name = name;
    mover.positionTrack = {6, 0, 0, 0, std::move(keys), 0.0f};
    pose.trees[0].nodes.push_back(mover);
    return pose;
}

// Adds the soldier poses named (half a second each; a name of fires looses
// a shot a third of the way through) that the level does not have yet, and
// answers the names.
std::vector<std::string> AddTraitPoses(SampleLevel* level, const std::vector<std::string>& names,
                                       const std::vector<std::string>& fires = {}) {
    std::vector<std::string> all;
    const auto add = [&](const std::string& name, bool fire) {
        all.push_back(name);
        for (const AnmImageSpec& anim : level->anims)
            if (anim.name == "anims\\" + name + ".anm") return;
        std::vector<AnmNotesKey> notes;
        if (fire) notes = {{5, {{"pelvis", "fire"}}}};
        level->anims.push_back(SoldierPose(name, 15, nullptr, std::move(notes)));
    };
    for (const std::string& name : names) add(name, false);
    for (const std::string& name : fires) add(name, true);
    return all;
}

std::vector<std::string> Corners(const std::string& prefix) {
    std::vector<std::string> names;
    for (const char* corner : {"tl", "tr", "bl", "br"}) names.push_back(prefix + corner);
    return names;
}

// The soldiers' voice lines (their taunts among them).
void AddSoldierLines(SampleLevel* level) {
    for (const AudioDefSpec& sound : SoldierSounds())
        if (sound.name.rfind("gr", 0) == 0 || sound.name.rfind("GR", 0) == 0) level->sounds.push_back(sound);
}

// A captain's poses, half a second each (its aims' bottom-left fire looses a
// round a third of the way through; its grenade throw lets the grenade go
// from its right hand half way through, the note "throw"), with its dying
// and its all fours (bent double down to its knees, then lying, then up).
std::vector<std::string> AddCaptainPoses(SampleLevel* level) {
    std::vector<std::string> names = {
        "captain_turn",         "captain_run",          "captain_run_scan",        "captain_run_scared",
        "captain_march",        "captain_attention",    "captain_grenade_stuck_1", "captain_grenade_stuck_2",
        "captain_stand_scan_1", "captain_stand_scan_2", "captain_stand_scan_3",    "captain_stand_scan_4",
        "captain_taunt1",       "captain_taunt2",       "captain_taunt3",          "captain_hit_1",
        "captain_hit_2",        "captain_hit_mgun_3",   "captain_hit_mgun_4",      "captain_hit_small",
        "captain_hit_small_2",  "captain_hit_med",      "captain_hit_med_2",       "captain_hit_long",
        "captain_hit_long_2",   "captain_idle_base_1",  "captain_idle_base_2",     "captain_idle_base_3",
        "captain_fall",         "captain_hang_into",    "captain_hanging",         "captain_limp"};
    for (const std::string& name : Corners("captain_idle_")) names.push_back(name);
    for (const std::string& name : Corners("captain_reload_")) names.push_back(name);
    std::vector<std::string> all = AddTraitPoses(level, names);
    for (const std::string& corner : Corners("captain_fire_")) {
        all.push_back(corner);
        std::vector<AnmNotesKey> notes;
        if (corner == "captain_fire_bl") notes = {{5, {{"pelvis", "fire"}}}};
        level->anims.push_back(SoldierPose(corner, 15, nullptr, std::move(notes)));
    }
    level->anims.push_back(
        SoldierPose("captain_grenade_throw", 20, nullptr, {{10, {{"pelvis", "throw ref_rhand"}}}}));
    all.push_back("captain_grenade_throw");
    // Bent double (the pelvis turned forward about x) for the all fours, and
    // lying on its back for its deaths.
    const float bent[4] = {0.5f, 0.0f, 0.0f, 0.8660254f};
    const float lying[4] = {-0.70710677f, 0.0f, 0.0f, 0.70710677f};
    for (const char* name : {"captain_allfours_hit", "captain_allfours_breathe", "captain_allfours_stand_up"})
        level->anims.push_back(SoldierPose(name, 15, bent));
    for (const char* name : {"captain_allfours_death", "captain_death_1", "captain_death_2"})
        level->anims.push_back(SoldierPose(name, 20, lying));
    for (const char* name : {"captain_allfours_hit", "captain_allfours_breathe", "captain_allfours_stand_up",
                             "captain_allfours_death", "captain_death_1", "captain_death_2"})
        all.push_back(name);
    return all;
}

// A captain template (behaviour "captain", a coat of its own colour on the
// soldier's build and collision model) with the values given, armed with
// its gun ("captain_mg", weapon kind 16: rounds of 3 damage) and its
// grenades ("captain_grenade": a blast of 15 that reaches 6 units).
void AddTraitCaptain(SampleLevel* level, const std::string& name, uint32_t colour,
                     std::vector<PropValue> values, const std::vector<std::string>& moreAnims = {}) {
    bool armed = false;
    for (const TemplateSpec& t : level->templates) armed = armed || t.name == "captain_mg";
    if (!armed) {
        level->tables.push_back(
            {"captain_mg_props",
             {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
              PropValue::String("projectile_name", "captain_mg_round"),
              PropValue::String("hand_bone_name", "grip"),
              PropValue::String("emitter_bone_name", "muzzle")}});
        level->templates.push_back({"captain_mg", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "captain_mg_props"});
        level->tables.push_back(
            {"captain_mg_round_props",
             {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
              PropValue::Float("speed", 100.0f), PropValue::Float("damage", 3.0f)}});
        level->templates.push_back({"captain_mg_round", {}, {}, "captain_mg_round_props"});
        level->tables.push_back(
            {"captain_grenade_props",
             {PropValue::String("behavior", "proj_grenade"), PropValue::Float("collision_radius", 0.3f),
              PropValue::Float("speed", 30.0f), PropValue::Float("lifetime", 4.0f),
              PropValue::Float("area_damage", 15.0f), PropValue::Float("damage_radius_inner", 1.0f),
              PropValue::Float("damage_radius_outer", 6.0f)}});
        level->templates.push_back({"captain_grenade", {}, {}, "captain_grenade_props"});
    }
    level->textures.push_back({name + "_coat", colour});
    level->skins.push_back(SoldierSkin(name + "_lod0", name + "_coat"));
    std::vector<PropValue> props = {
        PropValue::String("behavior", "captain"), PropValue::String("ref_anim_name", "grunt_walk"),
        PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
        PropValue::Int("collision_lod_index", 1)};
    props.insert(props.end(), values.begin(), values.end());
    level->tables.push_back({name + "_props", props});
    std::vector<std::string> anims = AddCaptainPoses(level);
    anims.insert(anims.end(), moreAnims.begin(), moreAnims.end());
    anims.insert(anims.begin(), {"grunt_walk", "grunt_ref", "grunt_col"});
    level->templates.push_back({name, anims, {name + "_lod0", "grunt_col"}, name + "_props"});
}

// A captain's barricade poses, half a second each: hiding behind the wall,
// reloading there, peeking over it, and its spray over it, blind, which
// looses three rounds.
std::vector<std::string> AddCaptainBarricadePoses(SampleLevel* level) {
    std::vector<std::string> all =
        AddTraitPoses(level, {"captain_barricade_hide", "captain_barricade_reload", "captain_barricade_peek",
                              "captain_barricade_death"});
    level->anims.push_back(
        SoldierPose("captain_barricade_fire_spray", 15, nullptr,
                    {{3, {{"pelvis", "fire"}}}, {7, {{"pelvis", "fire"}}}, {11, {{"pelvis", "fire"}}}}));
    all.push_back("captain_barricade_fire_spray");
    return all;
}

// The rifle soldier ("Rifle_Soldier", behaviour "grunt_regular", 400
// health) in the soldier's uniform: its rifle (weapon kind 15, "grunt_rifle":
// rounds of 3 damage), its stances (the bottom-left fire looses a round),
// its barricade poses (hiding, reloading, peeking), its peeks from cover and
// its climb up a tower from the tower's foot (its mover
// "mover_grunt_tower_climb": up 12.5 units in two seconds, then 4.5 back
// over the edge, held while the body settles on top). The climber keeps
// the heading it had at the foot: in the posts' level it faces the player,
// its back to the tower, so the step over the edge is a step back.
void AddRifleSoldier(SampleLevel* level) {
    level->tables.push_back(
        {"grunt_rifle_props",
         {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "rifle_round"), PropValue::String("hand_bone_name", "grip"),
          PropValue::String("emitter_bone_name", "muzzle")}});
    level->templates.push_back({"grunt_rifle", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "grunt_rifle_props"});
    level->tables.push_back(
        {"rifle_round_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 3.0f)}});
    level->templates.push_back({"rifle_round", {}, {}, "rifle_round_props"});
    std::vector<std::string> names = {"grunt_run",
                                      "grunt_run_scan",
                                      "grunt_run_scared",
                                      "grunt_march",
                                      "grunt_attention",
                                      "grunt_turn",
                                      "grunt_stand_scan_1",
                                      "grunt_stand_scan_2",
                                      "grunt_barricade_breathe",
                                      "grunt_barricade_reload",
                                      "grunt_barricade_peek",
                                      "grunt_reload_hide",
                                      "grunt_peek_1",
                                      "grunt_peek_2",
                                      "grunt_hit_1",
                                      "grunt_hit_2",
                                      "grunt_hit_3",
                                      "grunt_die_1",
                                      "grunt_die_2",
                                      "grunt_die_3",
                                      "grunt_die_4",
                                      "grunt_die_5",
                                      "grunt_die_6",
                                      "grunt_barricade_death"};
    for (const std::string& name : Corners("grunt_stand_")) names.push_back(name);
    for (const std::string& name : Corners("grunt_reload_")) names.push_back(name);
    std::vector<std::string> anims = AddTraitPoses(level, names);
    for (const std::string& corner : Corners("grunt_fire_")) {
        anims.push_back(corner);
        std::vector<AnmNotesKey> notes;
        if (corner == "grunt_fire_bl") notes = {{5, {{"pelvis", "fire"}}}};
        level->anims.push_back(SoldierPose(corner, 15, nullptr, std::move(notes)));
    }
    level->anims.push_back(
        TraitMover("mover_grunt_tower_climb", 180,
                   {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(60, {0, 0, 12.5f}),
                    AnmFloatKey(90, {0, 4.5f, 12.5f}), AnmFloatKey(180, {0, 4.5f, 12.5f})}));
    anims.push_back("mover_grunt_tower_climb");
    for (const std::string& name : SoldierTraitPoses(level)) anims.push_back(name);
    anims.insert(anims.begin(), {"grunt_walk", "grunt_ref", "grunt_col"});
    std::vector<PropValue> values;
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "grunt_props") values = table.values;
    for (PropValue& value : values) {
        if (value.key == "behavior") value = PropValue::String("behavior", "grunt_regular");
        if (value.key == "max_health") value = PropValue::Float("max_health", 400.0f);
    }
    level->tables.push_back({"rifle_soldier_props", values});
    level->templates.push_back(
        {"Rifle_Soldier", anims, {"grunt_lod0", "grunt_col", "grunt_lod1"}, "rifle_soldier_props"});
}

// A barricade ("barracade", its tag given) at (x, y) facing +y: a stone wall
// 4 units wide and 1.6 high, with its guard place ("ref_exit") 1.5 units
// behind it, looking over it, and the way in ("ref_barracade") 4 behind it.
void AddBarricade(SampleLevel* level, float x, float y) {
    bool made = false;
    for (const TemplateSpec& t : level->templates) made = made || t.name == "post_barricade";
    if (!made) {
        level->skins.push_back(
            PropSkin("post_barricade", {Box(-2.0f, -0.3f, 0.0f, 2.0f, 0.3f, 1.6f)}, {Lit("stone")}));
        AnmTreeSpec wall = AnmChainTree("post_barricade", {"root"}, 0.0f);
        wall.nodes.push_back(FixedNode("ref_exit", "root", 0.0f, 1.5f, 0.0f));
        wall.nodes.push_back(FixedNode("ref_barracade", "root", 0.0f, 4.0f, 0.0f));
        for (const char* pose : {"post_barricade_idle", "post_barricade_ref"})
            level->anims.push_back(AnmNamed(std::string("anims\\") + pose + ".anm", 0, 30, 30, 1, {wall}));
        level->tables.push_back(
            {"post_barricade_props",
             {PropValue::String("behavior", "barracade"), PropValue::Bool("valid", true),
              PropValue::Float("collision_radius", 2.0f), PropValue::Bool("takes_damage", false)}});
        level->templates.push_back({"post_barricade",
                                    {"post_barricade_idle", "post_barricade_ref"},
                                    {"post_barricade_lod0"},
                                    "post_barricade_props"});
    }
    level->instances.push_back(FacingPlusY(PlaceInstance("post_barricade", x, y, 0.0f)));
}

// A machine gun without a gunner ("post_gun") at (x, y) facing +y: a post
// with a barrel, the seat its gunner takes ("ref_grunt_08") behind it, and
// the place a gunner climbs down to ("ref_grunt_exit") 10 behind. Its
// rounds are of 2 damage.
void AddFreeGun(SampleLevel* level, float x, float y) {
    level->tables.push_back(
        {"post_gun_round_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 2.0f)}});
    level->templates.push_back({"post_gun_round", {}, {}, "post_gun_round_props"});
    AddGunPost(level, "post_gun", "post_gun_round", true);
    level->instances.push_back(FacingPlusY(PlaceInstance("post_gun", x, y, 0.0f)));
}

// A stone tower ("post_tower", a building) at (x, y): 7 units wide (x), 4
// deep and 10 high, solid to stand on, with the place where a soldier
// climbs it ("ref_enter") 2.5 units off the foot of its side toward +y.
void AddClimbTower(SampleLevel* level, float x, float y) {
    level->skins.push_back(
        PropSkin("post_tower", {Box(-3.5f, -2.0f, 0.0f, 3.5f, 2.0f, 10.0f)}, {Lit("stone")}));
    AnmTreeSpec tower = AnmChainTree("post_tower", {"root"}, 0.0f);
    tower.nodes.push_back(FixedNode("ref_enter", "root", 0.0f, 4.5f, 0.0f));
    for (const char* pose : {"post_tower_idle", "post_tower_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + pose + ".anm", 0, 30, 30, 1, {tower}));
    level->tables.push_back(
        {"post_tower_props",
         {PropValue::String("behavior", "building"), PropValue::Bool("valid", true),
          PropValue::Bool("collide_poly", true), PropValue::Float("collision_radius", 2.0f),
          PropValue::Bool("takes_damage", false)}});
    level->templates.push_back(
        {"post_tower", {"post_tower_idle", "post_tower_ref"}, {"post_tower_lod0"}, "post_tower_props"});
    level->instances.push_back(PlaceInstance("post_tower", x, y, 0.0f));
}

}  // namespace

// The melee level, on grass 120 units square, where the soldiers taunt
// at once (the taunts' gap is half a second to a second). The player
// stands at the origin facing -y, tough enough to stand it all (3000
// health), and does not fire. Instances:
// - 4, a bow soldier at (0, 7) behind the player, facing it: within the
//   reach of its blows (10), it swings its bow at the player between its
//   bursts, each blow taking 50;
// - 5, a bow soldier at (24, -14), beyond the reach of hand to hand (20),
//   which fires its one clip at the player and then taunts it.
SampleLevel AIMeleeLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_melee", true, 12, -60.0f);
    level.tables[0].values.push_back(PropValue::Float("taunt_delay_min", 0.5f));
    level.tables[0].values.push_back(PropValue::Float("taunt_delay_max", 1.0f));
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 3000.0f));
    AddSampleSoldiers(&level, true);
    AddSoldierLines(&level);
    const std::vector<PropValue> tough = {PropValue::Float("max_health", 400.0f),
                                          PropValue::Float("fire_range_min", 40.0f),
                                          PropValue::Float("fire_range_max", 40.0f)};
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, 7.0f, 0.0f, tough));
    std::vector<PropValue> oneClip = tough;
    oneClip.push_back(PropValue::Int("fire_num_clips_min", 1));
    oneClip.push_back(PropValue::Int("fire_num_clips_max", 1));
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 24.0f, -14.0f, 0.0f, oneClip)));
    AddAILight(&level);
    return level;
}

// The captains' level, on grass 120 units square. The player stands at
// (0, 20) facing -y, tough enough to stand it all (3000 health); it fires
// its machine gun for two seconds from the start, and again from 10 s on.
// Instances:
// - 4, a captain at (0, 0) facing it, in its line of fire (200 health): the
//   bullets' hits shake it (light and long hit reactions), drive it to all
//   fours once its health falls to a fifth, where it lies while the player
//   holds its fire, and it gets up; the second burst kills it, and it dies
//   by its death, its body left lying a moment;
// - 5 and 6, captains at (16, 12) and (-16, 12), beside the line of fire,
//   each firing a clip of two rounds at the player between reloads (a fight
//   started anew each time, which may open with a grenade): their grenades
//   come down on the player and their blasts hurt it.
SampleLevel AICaptainsLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_captains", true, 12, -60.0f);
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 3000.0f));
    AddSampleSoldiers(&level, true);
    AddTraitCaptain(&level, "Captain_Target", 0xFF8A2020u,
                    {PropValue::Float("max_health", 95.0f), PropValue::Float("fire_range_min", 40.0f),
                     PropValue::Float("fire_range_max", 40.0f)});
    AddTraitCaptain(&level, "Captain_Grenadier", 0xFF208A8Au,
                    {PropValue::Float("max_health", 400.0f), PropValue::Float("fire_range_min", 40.0f),
                     PropValue::Float("fire_range_max", 40.0f), PropValue::Int("fire_num_clips_min", 1),
                     PropValue::Int("fire_num_clips_max", 1), PropValue::Int("fire_num_rounds_min", 2),
                     PropValue::Int("fire_num_rounds_max", 2)});
    level.instances.push_back(FacingPlusY(PlaceInstance("Captain_Target", 0.5f, 0.0f, 0.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("Captain_Grenadier", 16.0f, 12.0f, 0.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("Captain_Grenadier", -16.0f, 12.0f, 0.0f)));
    AddAILight(&level);
    return level;
}

// The posts' level, on grass 120 units square: what a level offers the
// soldiers to fight from. The player stands at (0, 30) facing -y, tough
// enough to stand it all (3000 health), and does not fire. Each soldier, once it has spent its
// clip, looks for a place to fight from:
// - a rifle soldier (instance 5) at (-25, 4) takes the barricade at
//   (-25, 11) (instance 4), whose guard place lies in the path grid's next
//   cell (the barricade's own is blocked): it goes to its guard place
//   behind the wall, reloads and hides there, rises to aim over it and
//   fights from it;
// - a bow soldier (instance 7) at (20, 16) walks to the machine gun at
//   (20, 12) (instance 6), mans it and fires it at the player;
// - a rifle soldier (instance 9) at (0, -2) climbs the tower at (0, -8)
//   (instance 8), from its entrance at the tower's foot to its top (10
//   up), and fights from up there.
SampleLevel AIPostsLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_posts", true, 12, -60.0f);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 3000.0f));
    AddSampleSoldiers(&level, true);
    AddRifleSoldier(&level);
    const std::vector<PropValue> oneClip = {
        PropValue::Int("fire_num_clips_min", 1), PropValue::Int("fire_num_clips_max", 1),
        PropValue::Float("fire_range_min", 40.0f), PropValue::Float("fire_range_max", 40.0f),
        PropValue::Float("scan_distance", 60.0f)};
    AddBarricade(&level, -25.0f, 11.0f);
    level.instances.push_back(FacingPlusY(PlaceInstance("Rifle_Soldier", -25.0f, 4.0f, 0.0f, oneClip)));
    AddFreeGun(&level, 20.0f, 12.0f);
    std::vector<PropValue> bow = oneClip;
    bow.push_back(PropValue::Float("max_health", 400.0f));
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 20.0f, 16.0f, 0.0f, bow)));
    AddClimbTower(&level, 0.0f, -8.0f);
    level.instances.push_back(FacingPlusY(PlaceInstance("Rifle_Soldier", 0.0f, -2.0f, 0.0f, oneClip)));
    AddAILight(&level);
    return level;
}

// The barricades' level, on grass 120 units square: a row of eight stone
// walls 10 units apart (x -35..35 at y 11), each with a captain 7 units
// behind it that, once it has spent its clip of two rounds, takes the wall
// and fights from behind it. Between its shots it hides there, and now and
// then, instead of rising to aim, it peeks over the wall or sprays its
// rounds over it blind. The player stands at (0, 30) facing -y, tough
// enough to stand it all (5000 health), and does not fire. Instances 4, 6,
// ..., 18 are the walls, 5, 7, ..., 19 the captains behind them.
SampleLevel AIBarricadesLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_barricades", true, 12, -60.0f);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 5000.0f));
    AddSampleSoldiers(&level, true);
    AddTraitCaptain(&level, "Captain_Barricade", 0xFF5A6A20u,
                    {PropValue::Float("max_health", 400.0f), PropValue::Float("fire_range_min", 60.0f),
                     PropValue::Float("fire_range_max", 60.0f), PropValue::Float("scan_distance", 80.0f),
                     PropValue::Int("fire_num_clips_min", 1), PropValue::Int("fire_num_clips_max", 1),
                     PropValue::Int("fire_num_rounds_min", 2), PropValue::Int("fire_num_rounds_max", 2)},
                    AddCaptainBarricadePoses(&level));
    for (int i = 0; i < 8; ++i) {
        const float x = -35.0f + 10.0f * float(i);
        AddBarricade(&level, x, 11.0f);
        level.instances.push_back(FacingPlusY(PlaceInstance("Captain_Barricade", x, 4.0f, 0.0f)));
    }
    AddAILight(&level);
    return level;
}

// The wall-scaling level, on grass 100 units square, played from the base
// turret: the player starts in it at (0, 0), on its wall along x, facing
// -y. Ahead a stone rampart 20 units long (x -10..10), 10 deep (y -30..-20)
// and 8 high stands between the turret and a soldier at (0, -45) facing
// it. By the rampart's foot, at (0.5, -31.5) facing +y, a marker ends where
// the wall is scaled ("ic_scale_base_wall"); the mission lets one soldier
// at a time scale it. The soldier, with no clear shot over the rampart,
// looks for a way on: it walks to the marker and scales the rampart (its
// scaling movers: up 10.5 units in two seconds, 12 forward across the top
// in two more, then 2 on and down to the ground behind it in one). The
// soldiers of a turret mission collide with the ground alone, so the climb
// carries the soldier over the rampart rather than onto it.
SampleLevel AIScaleLevel() {
    constexpr uint32_t kTurretTag = 680, kStart = 681, kScalePath = 682;
    SampleLevel level = AIBaseDefendLevel("lev_ai_scale", 10, -50.0f, kTurretTag, kStart,
                                          {PropValue::Int("army_max_scale", 1)});

    // The rampart.
    level.skins.push_back(
        PropSkin("scale_rampart", {Box(-10.0f, -5.0f, 0.0f, 10.0f, 5.0f, 8.0f)}, {Lit("stone")}));
    level.anims.push_back(PropPose("scale_rampart"));
    level.tables.push_back({"scale_rampart_props",
                            {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level.templates.push_back(
        {"scale_rampart", {"scale_rampart_ref"}, {"scale_rampart_lod0"}, "scale_rampart_props"});
    level.instances.push_back(PlaceInstance("scale_rampart", 0.0f, -25.0f, 0.0f));

    // The place where the rampart is scaled.
    level.tables.push_back({"scale_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"scale_marker", {}, {}, "scale_marker_props"});
    level.instances.push_back(FacingPlusY(
        PlaceInstance("scale_marker", 0.5f, -31.5f, 0.0f,
                      {PropValue::Int("marker_tag", int32_t(kScalePath)), PropValue::Int("sequence", 0),
                       PropValue::String("action", "ic_scale_base_wall")})));

    // The soldier, with its ladder run (which its class's climbing needs)
    // and its four scalings, all the same climb. (Bound in this order: with
    // the third of them bound after the others, its mover did not carry
    // the soldier.)
    std::vector<std::string>* soldier = nullptr;
    for (TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") soldier = &t.variants;
    soldier->push_back("grunt_ladder_run");
    level.anims.push_back(SoldierPose("grunt_ladder_run", 15));
    for (const char* name :
         {"mover_grunt_scale_3", "mover_grunt_scale", "mover_grunt_scale_2", "mover_grunt_scale_4"}) {
        level.anims.push_back(TraitMover(
            name, 180,
            {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(60, {0, 0, 10.5f}), AnmFloatKey(120, {0, -12.0f, 10.5f}),
             AnmFloatKey(150, {0, -14.0f, 0}), AnmFloatKey(180, {0, -14.0f, 0})}));
        soldier->push_back(name);
    }
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 0.0f, -45.0f, 0.0f)));
    AddAILight(&level);
    return level;
}
