// The AI levels of what the classes' traits let them do: "lev_ai_melee"
// (a soldier's blows hand to hand, a soldier's taunt), "lev_ai_captains" (captains' grenades, hit reactions,
// all fours and deaths) and "lev_ai_posts" (a barricade, a machine gun a
// soldier walks to, a tower a soldier climbs), with the helpers they share.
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

// A mover that stands still for the ticks.
AnmImageSpec StillMover(const std::string& name, int32_t ticks, std::vector<AnmNotesKey> notes = {}) {
    return TraitMover(name, ticks, {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(ticks, {0, 0, 0})},
                      std::move(notes));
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

// The variants of the level's template named, or none.
std::vector<std::string> VariantsOf(const SampleLevel& level, const std::string& name) {
    for (const TemplateSpec& t : level.templates)
        if (t.name == name) return t.variants;
    return {};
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
                     std::vector<PropValue> values) {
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
    anims.insert(anims.begin(), {"grunt_walk", "grunt_ref", "grunt_col"});
    level->templates.push_back({name, anims, {name + "_lod0", "grunt_col"}, name + "_props"});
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
