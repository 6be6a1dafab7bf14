// The AI levels of what soldiers do in a fight: "lev_ai_cover" (cover,
// alert groups, a bully, hearing), "lev_ai_tower" (the bomb expert's tower
// walk), "lev_ai_window", "lev_ai_turret" (overrun and a gunner),
// "lev_ai_hits" (hit reactions and a barracks tossing soldiers),
// "lev_ai_specials" (guy fawkes and black hole), "lev_ai_retreat",
// "lev_ai_ladder", "lev_ai_climb" (a soldier climbing the ladder a
// platoon's soldier planted, in a level played from a turret) and
// "lev_ai_villagers" (villagers thrown out of their
// house on their chairs).
#include <algorithm>

#include "tests/support/anm_writer.h"
#include "tests/support/fx_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// A shed in the cover level: a building 6 units wide, 2 deep and 6 high at
// (-34, 1.5), turned to face the player (+y), with one ground hiding spot 4
// units behind it at (-34, -2.5), out of the player's sight, facing the
// player and in the next ground cell of the path grid (the shed's own is
// blocked); and a bow soldier at (-34, 14) facing the player (instances 8
// and 9). With one
// clip spent, the soldier runs to the spot (30), takes cover there (51) and
// waits in it (52), the shed too high to shoot over. A soldier takes the
// nearest free spot that shields it, and whichever of the two soldiers
// spends its clip first chooses first: the shed stands far enough west that
// its spot lies farther from the oak's fighter than the oak's own spot (20
// beyond the tree, 26 from the fighter) and nearer to the shed's soldier than
// the oak's, so each takes its own cover whatever the order.
void AddCoverShed(SampleLevel* level) {
    level->textures.push_back({"planks", 0xFF8A6A4Au});
    level->skins.push_back(PropSkin("shed", {Box(-3.0f, -1.0f, 0.0f, 3.0f, 1.0f, 6.0f)}, {Lit("planks")}));
    AnmTreeSpec shed = AnmChainTree("shed", {"root"}, 0.0f);
    AnmNodeSpec spot;
    spot.name = "ref_ground_00";
    spot.parent = "root";
    spot.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, 4, 0}), AnmFloatKey(30, {0, 4, 0})}, 0.0f};
    shed.nodes.push_back(spot);
    // Its pose and the idle that a building plays, both with the spot.
    for (const char* pose : {"anims\\shed_idle.anm", "anims\\shed_ref.anm"})
        level->anims.push_back(AnmNamed(pose, 0, 30, 30, 1, {shed}));
    level->tables.push_back({"cover_shed_props",
                             {PropValue::String("behavior", "building"), PropValue::Bool("valid", true),
                              PropValue::Float("collision_radius", 3.0f), PropValue::Bool("takes_damage", false)}});
    level->templates.push_back({"shed", {"shed_idle", "shed_ref"}, {"shed_lod0"}, "cover_shed_props"});
    level->instances.push_back(FacingPlusY(PlaceInstance("shed", -34.0f, 1.5f, 0.0f)));
    // A stone wall 3 high along the shed's back: a hiding spot counts as
    // cover when something besides its own building stands between it and
    // the threat.
    level->textures.push_back({"stone", 0xFF8A8A8Au});
    AddStoneBlock(level, "shed_wall", Box(-3.5f, -0.2f, 0.0f, 3.5f, 0.2f, 3.0f));
    level->instances.push_back(PlaceInstance("shed_wall", -34.0f, 0.2f, 0.0f));
    level->instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", -34.0f, 14.0f, 0.0f,
                      {PropValue::Float("max_health", 400.0f), PropValue::Int("fire_num_clips_min", 1),
                       PropValue::Int("fire_num_clips_max", 1)})));
}

// A bully in the cover level: a villager at (22, -3) and a bow soldier of
// alert group 3 at (22, 0) that bullies it, both out of the player's sight
// (instances 11 and 12). When its group's fighter sees the player the bully
// leaves the villager and goes for the player.
void AddCoverBully(SampleLevel* level) {
    constexpr uint32_t kVictim = 630;
    level->anims.push_back(SoldierPose("peasant_man_stand", 15));
    level->anims.push_back(SoldierPose("Peasant_man_scare", 15));
    level->tables.push_back({"villager_props",
                             {PropValue::String("behavior", "peasant"),
                              PropValue::String("ref_anim_name", "grunt_walk"),
                              PropValue::Int("collision_lod_index", 1), PropValue::Float("collision_radius", 1.1f),
                              PropValue::Bool("movable", true), PropValue::Float("max_health", 50.0f)}});
    level->templates.push_back({"peasant_man",
                                {"grunt_walk", "grunt_col", "peasant_man_stand", "Peasant_man_scare"},
                                {"grunt_lod0", "grunt_col"},
                                "villager_props"});
    level->sounds.insert(level->sounds.end(), PeasantSounds().begin(), PeasantSounds().end());
    level->instances.push_back(PlaceInstance("peasant_man", 22.0f, -3.0f, 0.0f, {PropValue::Word("tag", kVictim)}));
    level->instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", 22.0f, 0.0f, 0.0f,
                      {PropValue::String("mode", "bully"), PropValue::Word("obj_tag", kVictim),
                       PropValue::Int("alert_group", 3), PropValue::Float("scan_distance", 30.0f),
                       PropValue::Float("fire_range_min", 20.0f), PropValue::Float("fire_range_max", 20.0f)})));
}

}  // namespace

// The cover level, on flat grass 100 units square. The player stands at
// (0, 30) facing -y, its machine gun firing, and steps from side to side
// (a target that moves), with 300 health to stand the fire of the soldiers
// that go for it for as long as the run lasts. Ahead of it a bow soldier at (0, 0), tough enough
// to outlast the player's fire (400 health), fights it with one clip and
// then runs for cover at the oak at (0, -6); a hit of 10 is above its lowest
// hit level (5), so the player's bullets give it medium hit reactions. Two
// soldiers whose sight (30 and 20 units; a firing range of 20) does not
// reach the player stand 49 units from it, at (20, -15) and (-20, -15): the
// first, of the fighter's alert group, is alerted by it and goes for the
// player; the other, of no group, stands idle. All face the player.
SampleLevel AICoverLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_cover", true, 10, -50.0f);
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 300.0f));
    AddSampleSoldiers(&level, true);
    level.textures.push_back({"bark", 0xFF5A3A20u});
    level.textures.push_back({"leaves", 0xFF206020u});
    level.skins.push_back(PropSkin(
        "oak", {Box(-0.4f, -0.4f, 0.0f, 0.4f, 0.4f, 3.0f), Box(-2.0f, -2.0f, 3.0f, 2.0f, 2.0f, 6.5f, 1)},
        {Lit("bark"), Lit("leaves")}));
    level.anims.push_back(PropPose("oak"));
    level.tables.push_back(
        {"cover_tree_props",
         {PropValue::String("behavior", "tree"), PropValue::Float("collision_radius", 1.5f)}});
    level.templates.push_back({"oak_tree", {"oak_ref"}, {"oak_lod0"}, "cover_tree_props"});
    level.instances.push_back(PlaceInstance("oak_tree", 0.0f, -6.0f, 0.0f));
    level.instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", 0.0f, 0.0f, 0.0f,
                      {PropValue::Int("alert_group", 3), PropValue::Float("max_health", 400.0f),
                       PropValue::Int("fire_num_clips_min", 1), PropValue::Int("fire_num_clips_max", 1),
                       PropValue::Float("hit_level_1", 5.0f)})));
    const std::vector<PropValue> shortSight = {PropValue::Float("scan_distance", 30.0f),
                                               PropValue::Float("fire_range_min", 20.0f),
                                               PropValue::Float("fire_range_max", 20.0f)};
    std::vector<PropValue> grouped = shortSight;
    grouped.push_back(PropValue::Int("alert_group", 3));
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 20.0f, -15.0f, 0.0f, grouped)));
    // The lone soldier's hearing (twice its sight) does not reach the player
    // either: sight 20 units.
    level.instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", -20.0f, -15.0f, 0.0f,
                      {PropValue::Float("scan_distance", 20.0f), PropValue::Float("fire_range_min", 20.0f),
                       PropValue::Float("fire_range_max", 20.0f)})));
    AddCoverShed(&level);
    AddCoverBully(&level);
    // The player's shots raise points of interest where they end; a soldier
    // of no group at (32, 12), 37 units from the player (beyond its sight of
    // 30, within its hearing of 60) and too far from the oak and the shed to
    // take cover there, hears them and goes for the player (instance 13).
    level.tables.push_back({"ai_interest_props", {PropValue::String("behavior", "ai_interest")}});
    level.templates.push_back({"ai_interest", {}, {}, "ai_interest_props"});
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 32.0f, 12.0f, 0.0f, shortSight)));
    AddAILight(&level);
    return level;
}

// The bomb expert's tower level, on flat grass 80 units square. The player
// stands at (0, -20) facing +y; the bomb expert ("molmer") beside it at
// (-6, -18). A stone tower, 4 units square and 12 high, stands at (25, 25)
// (its path-grid cell, x and y 20 to 30, is blocked); the tower marker at
// (17, 17), by its foot in the next free cell, faces it. The mission's start
// sends the bomb expert on its tower walk: it runs to the marker (6), takes
// the marker's place and plants the bomb on the tower (7), then stays in
// its bomb loop (8). Instances: 3 the bomb expert, 4 the tower, 5 the marker.
SampleLevel AITowerLevel() {
    constexpr uint32_t kStart = 640, kTowerMarker = 8, kTower = 641;
    SampleLevel level = AIGrassLevel("lev_ai_tower", false, 8, -40.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    AddSamplePlayer(&level, 0.0f, -20.0f, 0.0f);
    level.instances.back().placement[0] = level.instances.back().placement[5] = -1.0f;  // facing +y
    AddSampleSoldiers(&level, true);
    level.anims.push_back(SoldierPose("mover_molmer_plant_bomb", 30));
    level.anims.push_back(SoldierPose("mover_molmer_bomb_loop", 30));
    level.tables.push_back({"molmer_props",
                            {PropValue::String("behavior", "molmer"),
                             PropValue::String("ref_anim_name", "grunt_walk"),
                             PropValue::Float("collision_radius", 1.1f), PropValue::Float("max_health", 100.0f),
                             PropValue::Bool("movable", true), PropValue::Float("formation_distance", 12.0f),
                             PropValue::Float("formation_angle", 160.0f),
                             PropValue::Float("delay_distance", 20.0f)}});
    level.templates.push_back(
        {"molmer",
         {"grunt_walk", "grunt_ref", "mover_molmer_plant_bomb", "mover_molmer_bomb_loop"},
         {"grunt_lod0"},
         "molmer_props"});
    InstanceSpec expert = PlaceInstance("molmer", -6.0f, -18.0f, 0.0f,
                                        {PropValue::Int("receive_trigger_activate", int32_t(kStart)),
                                         PropValue::Word("tower_marker_tag", kTowerMarker),
                                         PropValue::Word("obj_tag", kTower)});
    expert.placement[0] = expert.placement[5] = -1.0f;
    level.instances.push_back(expert);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddStoneBlock(&level, "tower", Box(-2.0f, -2.0f, 0.0f, 2.0f, 2.0f, 12.0f));
    level.instances.push_back(PlaceInstance("tower", 25.0f, 25.0f, 0.0f, {PropValue::Word("tag", kTower)}));
    level.tables.push_back({"tower_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"tower_marker", {}, {}, "tower_marker_props"});
    // Turned to face the tower (+x +y): its forward (-y) turned 135 degrees about z.
    InstanceSpec marker = PlaceInstance("tower_marker", 17.0f, 17.0f, 0.0f,
                                        {PropValue::Int("marker_tag", int32_t(kTowerMarker)),
                                         PropValue::Int("sequence", 0)});
    const float c = -0.70710677f, sn = 0.70710677f;
    marker.placement[0] = c;
    marker.placement[1] = -sn;
    marker.placement[4] = sn;
    marker.placement[5] = c;
    level.instances.push_back(marker);
    AddAILight(&level);
    return level;
}

// The window level, on flat grass 80 units square: the player stands at
// (0, 20) facing -y, its machine gun firing. Ahead of it a house 8 units
// wide, 4 deep and 9 high at (0, 0), turned to face the player, with a
// window 1.5 units up on its front ("ref_window_00", at (0, 2.6)); a bow
// soldier stands in the window (mode "ready_window"). The player's bullets
// kill it there and it is blown out of the window (404), falling to the
// ground. Instances: 3 the house, 4 the soldier.
SampleLevel AIWindowLevel() {
    constexpr uint32_t kHouse = 650;
    SampleLevel level = AIGrassLevel("lev_ai_window", true, 8, -40.0f);
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    level.textures.push_back({"house_wall", 0xFFB8A890u});
    level.skins.push_back(PropSkin("house", {Box(-4.0f, -2.0f, 0.0f, 4.0f, 2.0f, 9.0f)}, {Lit("house_wall")}));
    AnmTreeSpec house = AnmChainTree("house", {"root"}, 0.0f);
    AnmNodeSpec window;
    window.name = "ref_window_00";
    window.parent = "root";
    window.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, -2.6f, 1.5f}), AnmFloatKey(30, {0, -2.6f, 1.5f})}, 0.0f};
    house.nodes.push_back(window);
    for (const char* pose : {"anims\\house_idle.anm", "anims\\house_ref.anm"})
        level.anims.push_back(AnmNamed(pose, 0, 30, 30, 1, {house}));
    level.tables.push_back({"house_props",
                            {PropValue::String("behavior", "building"), PropValue::Bool("valid", true),
                             PropValue::Float("collision_radius", 4.0f), PropValue::Bool("takes_damage", false)}});
    level.templates.push_back({"house", {"house_idle", "house_ref"}, {"house_lod0"}, "house_props"});
    level.instances.push_back(FacingPlusY(PlaceInstance("house", 0.0f, 0.0f, 0.0f, {PropValue::Word("tag", kHouse)})));
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, 2.6f, 1.5f,
                                            {PropValue::String("mode", "ready_window"),
                                             PropValue::Word("obj_tag", kHouse),
                                             PropValue::String("generic_txt", "ref_window_00")}));
    AddAILight(&level);
    return level;
}

// The turret level: the player starts in the base turret at (0, 0), on its
// wall along x, facing -y. The mission's start sets the turret overrun: at
// once a regular soldier jumps onto it (and is gone when its leap ends).
// Ahead, at (5, -25) (the middle of a path-grid cell), a soldier mans a
// machine gun turned towards the wall; when the player rolls the turret far
// enough along the wall (D held), it leaves the gun's arc and the gunner
// climbs down and walks off behind its gun (to (5, -35)), then fights on foot.
SampleLevel AITurretLevel() {
    constexpr uint32_t kTurretTag = 630, kGunTag = 631, kStart = 632;
    SampleLevel level = AIBaseDefendLevel("lev_ai_turret", 10, -50.0f, kTurretTag, kStart);
    for (PropertyTableSpec& table : level.tables)
        if (table.name == "base_turret_props") table.values.push_back(PropValue::Word("overrun", kStart));
    // The regular soldier the overrun makes: the soldier with its two leaps
    // onto the turret. Held at the turret's foot, it springs up from in front
    // of the gun and to one side (its body 3 units ahead of the foot and 3
    // aside) onto the side of the gun's top (3 above the foot) over the
    // leap's second and a half, in the view over the wall.
    std::vector<std::string> regular;
    for (const TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") regular = t.variants;
    for (const char* leap : {"grunt_turret_jump_on", "grunt_turret_jump_on_1"}) {
        AnmImageSpec pose = SoldierPose(leap, 45);
        pose.trees[0].nodes[0].positionTrack = {
            6,
            0,
            0,
            0,
            {AnmFloatKey(0, {-3.0f, -3.0f, 0.8f}), AnmFloatKey(15, {-3.0f, -2.0f, 3.0f}),
             AnmFloatKey(30, {-3.0f, -0.5f, 3.8f}), AnmFloatKey(45, {-2.0f, 0.0f, 3.0f})},
            0.0f};
        level.anims.push_back(pose);
        regular.push_back(leap);
    }
    level.templates.push_back({"grunt_regular", regular, {"grunt_lod0", "grunt_col"}, "grunt_props"});
    AddSampleGunner(&level, 5.0f, -25.0f, kGunTag);
    const size_t n = level.instances.size();
    level.instances[n - 2] = FacingPlusY(level.instances[n - 2]);
    level.instances[n - 1] = FacingPlusY(level.instances[n - 1]);
    AddAILight(&level);
    return level;
}

namespace {

// A villagers' house in the hit-and-death level at (-20, -10), brought down
// by the mission's start: as it falls it throws out one to three villagers,
// men and women ("peasantgenai"), each sitting on its chair (a seat and a
// back, locked under the villager's middle), flung away through the air.
// They sit in the chair's pose; the chair flies with them until they die
// where they come down and it comes loose.
void AddVillagersHouse(SampleLevel* level, uint32_t killTrigger) {
    level->skins.push_back(
        PropSkin("villagers_house", {Box(-3.0f, -3.0f, 0.0f, 3.0f, 3.0f, 4.0f)}, {Lit("stone")}));
    level->anims.push_back(PropPose("villagers_house"));
    level->tables.push_back(
        {"villagers_house_props",
         {PropValue::String("behavior", "building"), PropValue::Float("max_health", 100.0f),
          PropValue::Float("collision_radius", 3.0f), PropValue::Bool("zeppelin_death", true),
          PropValue::Bool("toss_peasants", true), PropValue::Word("receive_trigger_kill", killTrigger)}});
    level->templates.push_back(
        {"villagers_house", {"villagers_house_ref"}, {"villagers_house_lod0"}, "villagers_house_props"});
    level->instances.push_back(PlaceInstance("villagers_house", -20.0f, -10.0f, 0.0f));
    // The chair hangs from the villager's middle (2.5 above its feet): its
    // seat 1.3 to 1.6 below that, its back behind.
    level->textures.push_back({"chair_wood", 0xFF7A5230u});
    level->skins.push_back(
        PropSkin("villager_chair",
                 {Box(-0.8f, -0.8f, -1.6f, 0.8f, 0.8f, -1.3f), Box(-0.8f, 0.6f, -1.3f, 0.8f, 0.8f, 0.4f),
                  Box(-0.8f, -0.8f, -2.5f, -0.6f, -0.6f, -1.6f), Box(0.6f, -0.8f, -2.5f, 0.8f, -0.6f, -1.6f)},
                 {Lit("chair_wood")}));
    level->anims.push_back(PropPose("villager_chair"));
    level->tables.push_back({"villager_chair_props",
                             {PropValue::String("behavior", "defaultgameobject"),
                              PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true)}});
    level->templates.push_back(
        {"prop_peasant_chair", {"villager_chair_ref"}, {"villager_chair_lod0"}, "villager_chair_props"});
    // Seated: the thighs forward, the shins down.
    for (const char* name : {"Peasant_blown_up_chair", "Peasant_blown_up_chair_2"})
        level->anims.push_back(SoldierPose(name, 15));
    for (const auto& [name, colour] :
         {std::pair<const char*, uint32_t>{"peasant_man", 0xFF6A7A3Au}, {"peasant_woman", 0xFF9A4A6Au}}) {
        level->textures.push_back({std::string(name) + "_coat", colour});
        level->skins.push_back(SoldierSkin(std::string(name) + "_lod0", std::string(name) + "_coat"));
        level->tables.push_back(
            {std::string(name) + "_props",
             {PropValue::String("behavior", "peasantgenai"), PropValue::String("ref_anim_name", "grunt_walk"),
              PropValue::Int("collision_lod_index", 1), PropValue::Float("collision_radius", 1.1f),
              PropValue::Bool("movable", true), PropValue::Float("max_health", 50.0f)}});
        level->templates.push_back(
            {name,
             {"grunt_walk", "grunt_col", "Peasant_blown_up_chair", "Peasant_blown_up_chair_2"},
             {std::string(name) + "_lod0", "grunt_col"},
             std::string(name) + "_props"});
    }
}

}  // namespace

// The hit-and-death level, on grass 140 units square: the player at (0,
// 13) facing -y, its machine gun firing from the start. Ahead of it a
// soldier at (0, 5) whose hit levels lie below the machine gun's 10 (every
// hit a heavy one) and behind that one a jet-pack soldier at (0, -2) whose
// jump marker lies 60 units further on: its hop takes it through the
// player's fire. The mission's start brings down a barracks at (20, -10)
// built to let out a soldier as it falls, and the soldier leaps at the
// player; the falling barracks also tosses one to three regular soldiers
// out, killed by the throw.
SampleLevel AIHitsLevel() {
    constexpr uint32_t kStart = 660;
    SampleLevel level = AIGrassLevel("lev_ai_hits", true, 14, -70.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddSamplePlayer(&level, 0.0f, 13.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    level.instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", 0.0f, 5.0f, 0.0f,
                      {PropValue::Float("max_health", 60.0f), PropValue::Float("hit_level_1", 2.0f),
                       PropValue::Float("hit_level_2", 5.0f)})));
    AddSampleJetSoldier(&level, 0.0f, -2.0f, 0.0f, 0.0f, -62.0f);
    level.instances[level.instances.size() - 2] = FacingPlusY(level.instances[level.instances.size() - 2]);
    // The barracks: the mission's start kills it, and as it falls it lets
    // out a regular soldier that leaps at the player and tosses others out.
    level.skins.push_back(
        PropSkin("hits_barracks", {Box(-3.0f, -3.0f, 0.0f, 3.0f, 3.0f, 3.0f)}, {Lit("stone")}));
    level.anims.push_back(PropPose("hits_barracks"));
    level.tables.push_back(
        {"hits_barracks_props",
         {PropValue::String("behavior", "building"), PropValue::Float("max_health", 100.0f),
          PropValue::Float("collision_radius", 3.0f), PropValue::Bool("zeppelin_death", true),
          PropValue::Bool("toss_grunts", true), PropValue::Word("receive_trigger_kill", kStart)}});
    level.templates.push_back(
        {"hits_barracks", {"hits_barracks_ref"}, {"hits_barracks_lod0"}, "hits_barracks_props"});
    level.instances.push_back(PlaceInstance("hits_barracks", 20.0f, -10.0f, 0.0f));
    std::vector<std::string> regular;
    for (const TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") regular = t.variants;
    level.templates.push_back({"grunt_regular", regular, {"grunt_lod0", "grunt_col"}, "grunt_props"});
    AddAILight(&level);
    return level;
}

// The specials level, on grass 120 units square: the player at (0, 20)
// facing -y carries one guy fawkes and one black hole. Soldiers stand at
// (-8, 4), (3, 2) and (0, -30); the guy fawkes thrown at once comes down
// about 7 units from the second, within its blast's reach (10 units) but
// not its middle (2), and turns that one; a sheep grazes at (-10, 0), out
// of the blast's reach, and runs from the black hole thrown next, which
// draws it back. Both specials have their own small settings here.
SampleLevel AISpecialsLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_specials", true, 12, -60.0f);
    level.tables[0].values.push_back(PropValue::Int("player_set_num_guyfawkes", 1));
    level.tables[0].values.push_back(PropValue::Int("player_set_num_blackhole", 1));
    level.tables[1].values.push_back(PropValue::Int("guyfawkes_max_ammo", 1));
    level.tables[1].values.push_back(PropValue::Float("guy_fawkes_range", 20.0f));
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", -8.0f, 4.0f, 0.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 3.0f, 2.0f, 0.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 0.0f, -30.0f, 0.0f)));
    level.tables.push_back({"specials_sheep_props",
                            {PropValue::String("behavior", "sheep"),
                             PropValue::Float("collision_radius", 1.5f), PropValue::Bool("movable", true)}});
    level.templates.push_back({"sheep", {}, {}, "specials_sheep_props"});
    level.instances.push_back(PlaceInstance("sheep", -10.0f, 0.0f, 0.0f));
    level.tables.push_back(
        {"guy_fawkes_props",
         {PropValue::String("behavior", "proj_guyfawkes"), PropValue::Float("collision_radius", 0.3f),
          PropValue::Float("speed", 30.0f), PropValue::Float("area_damage", 1.0f),
          PropValue::Float("damage_radius_inner", 2.0f), PropValue::Float("damage_radius_outer", 10.0f)}});
    level.templates.push_back({"player_guyfawkes_bomb", {}, {}, "guy_fawkes_props"});
    level.tables.push_back(
        {"specials_box_props",
         {PropValue::String("behavior", "proj_blackhole_box"), PropValue::Float("collision_radius", 0.5f),
          PropValue::Float("lifetime", 6.0f)}});
    level.tables.push_back(
        {"specials_hole_props",
         {PropValue::String("behavior", "proj_blackhole"), PropValue::Float("final_height", 10.0f),
          PropValue::Float("start_delay", 0.5f), PropValue::Float("suction_lifetime", 2.0f),
          PropValue::Float("lifetime", 5.0f), PropValue::Float("area_damage", 1.0f),
          PropValue::Float("damage_radius_inner", 20.0f), PropValue::Float("damage_radius_outer", 20.0f)}});
    level.templates.push_back({"player_blackhole_box", {}, {}, "specials_box_props"});
    level.templates.push_back({"player_blackhole", {}, {}, "specials_hole_props"});
    AddAILight(&level);
    return level;
}

// The retreat level, on grass 200 units square: the player starts in the
// base turret at (0, 0) on its wall, facing -y, and two soldiers at (-10,
// -40) and (10, -40) face it. The mission's start is also its pre-success,
// and the level's pre-success marker (sequence -1) at (0, -60) faces -y:
// each soldier gets that direction to retreat along and, within a second,
// runs off along it.
SampleLevel AIRetreatLevel() {
    constexpr uint32_t kTurretTag = 670, kStart = 671;
    SampleLevel level = AIBaseDefendLevel("lev_ai_retreat", 20, -100.0f, kTurretTag, kStart,
                                          {PropValue::Word("receive_trigger_pre_success", kStart)});
    for (float x : {-10.0f, 10.0f})
        level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", x, -40.0f, 0.0f)));
    level.tables.push_back({"retreat_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"retreat_marker", {}, {}, "retreat_marker_props"});
    level.instances.push_back(
        PlaceInstance("retreat_marker", 0.0f, -60.0f, 0.0f, {PropValue::Int("sequence", -1)}));
    AddAILight(&level);
    return level;
}

namespace {

// The ladder a soldier carries: two rails leaning from its top (the
// object's origin, where the planting puts it against the wall's top edge)
// down to its foot 24 units back and 12.9 below, where the carrier stood;
// drawn as short steps of rail.
SknImageSpec LadderSkin() {
    std::vector<SknBox> rails;
    constexpr int kSteps = 12;
    for (int i = 0; i < kSteps; ++i) {
        const float y0 = 24.0f * float(i) / kSteps, y1 = 24.0f * float(i + 1) / kSteps;
        const float z1 = -12.9f * float(i) / kSteps, z0 = -12.9f * float(i + 1) / kSteps;
        for (float x : {-0.6f, 0.45f}) rails.push_back(Box(x, y0, z0, x + 0.15f, y1, z1));
    }
    return PropSkin("grunt_ladder", rails, {Lit("ladder_wood")});
}

// A soldier's scripted move: its pose held for the ticks while the mover
// node named after the animation carries it through the keys (model space:
// forward is -y).
AnmImageSpec SoldierMover(const std::string& name, int32_t ticks, std::vector<AnmKey> keys) {
    AnmImageSpec pose = SoldierPose(name, ticks);
    AnmNodeSpec mover;
    mover.name = name;
    mover.positionTrack = {6, 0, 0, 0, std::move(keys), 0.0f};
    pose.trees[0].nodes.push_back(mover);
    return pose;
}

}  // namespace

namespace {

// A timer (the template named) at (x, y) facing +y that, when the trigger
// comes, makes a ladder platoon there with the army's marker tags of the
// index given and its first ladder tags, and sends it off at once. Its
// reference pose is the soldier's, so that what it shows until then is
// that pose, not its cue played over and over.
void AddPlatoonTimer(SampleLevel* level, const std::string& name, uint32_t trigger, int markerIndex, float x,
                     float y) {
    AnmImageSpec cue = AnmNamed("anims\\" + name + "_cue.anm", 0, 30, 30, 1, {SoldierSkeleton()});
    cue.notes = {{3, {{"", "create_platoon ladder_platoon " + std::to_string(markerIndex) + " 1"}}}};
    level->anims.push_back(cue);
    level->tables.push_back(
        {name + "_props",
         {PropValue::String("behavior", "timer"), PropValue::String("ref_anim_name", "grunt_ref"),
          PropValue::String("anim_name", name + "_cue"), PropValue::String("gen_text", "ladder_platoon_go"),
          PropValue::Word("receive_trigger_activate", trigger)}});
    level->templates.push_back({name, {"grunt_ref", name + "_cue"}, {"grunt_lod0"}, name + "_props"});
    level->instances.push_back(FacingPlusY(PlaceInstance(name, x, y, 0.0f)));
}

// The soldier a ladder platoon makes ("grunt": the soldier with its ladder
// run, its planting, in which it stands still a second, and its climb
// through the keys), the ladder it carries, and the platoon of one such
// soldier at (x, y) facing +y with the timer whose cue makes it (with the
// army's first ladder tags) and sends it off at once; the timer waits for
// the start trigger. The soldier sees 20 units.
void AddLadderPlatoon(SampleLevel* level, uint32_t start, float x, float y, std::vector<AnmKey> climb) {
    level->textures.push_back({"ladder_wood", 0xFFC08040u});
    std::vector<std::string> grunt;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier") grunt = t.variants;
    level->anims.push_back(SoldierPose("grunt_ladder_run", 15));
    level->anims.push_back(SoldierMover("mover_grunt_ladder_plant", 30,
                                        {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(30, {0, 0, 0})}));
    const int32_t climbTicks = climb.back().time;
    level->anims.push_back(SoldierMover("mover_grunt_ladder_climb", climbTicks, std::move(climb)));
    for (const char* name : {"grunt_ladder_run", "mover_grunt_ladder_plant", "mover_grunt_ladder_climb"})
        grunt.push_back(name);
    PropertyTableSpec props;
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "grunt_props") props = table;
    props.name = "ladder_grunt_props";
    props.values.push_back(PropValue::Float("scan_distance", 20.0f));
    level->tables.push_back(props);
    level->templates.push_back({"grunt", grunt, {"grunt_lod0", "grunt_col"}, "ladder_grunt_props"});

    // The ladder.
    level->skins.push_back(LadderSkin());
    AnmTreeSpec ladder = AnmChainTree("grunt_ladder", {"root"}, 0.0f);
    for (const char* pose : {"grunt_ladder_ref", "ladder_run"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + pose + ".anm", 0, 30, 30, 1, {ladder}));
    // Planted, it stands where it was put for a second.
    AnmNodeSpec planted;
    planted.name = "mover_ladder_plant";
    planted.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(30, {0, 0, 0})}, 0.0f};
    ladder.nodes.push_back(planted);
    level->anims.push_back(AnmNamed("anims\\mover_ladder_plant.anm", 0, 30, 30, 1, {ladder}));
    level->tables.push_back({"grunt_ladder_props",
                             {PropValue::String("behavior", "grunt_ladder"),
                              PropValue::String("ref_anim_name", "grunt_ladder_ref"),
                              PropValue::Float("collision_radius", 0.5f)}});
    level->templates.push_back({"grunt_ladder",
                                {"grunt_ladder_ref", "ladder_run", "mover_ladder_plant"},
                                {"grunt_ladder_lod0"},
                                "grunt_ladder_props"});

    // The platoon of one soldier and its timer.
    AnmTreeSpec points = SoldierSkeleton();
    AnmNodeSpec point;
    point.name = "ref_grunt_00";
    point.parent = "pelvis";
    point.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0.0f, 0.0f, 0.0f})}, 0.0f};
    points.nodes.push_back(point);
    // Two poses: the template gets a node cache, which the points are read through.
    level->anims.push_back(AnmNamed("anims\\ladder_platoon_ref.anm", 0, 30, 30, 1, {points}));
    level->anims.push_back(AnmNamed("anims\\ladder_platoon_idle.anm", 0, 30, 30, 1, {points}));
    AnmImageSpec go = AnmNamed("anims\\ladder_platoon_go.anm", 0, 30, 30, 1, {points});
    go.notes = {{3, {{"", "release_platoon"}}}};
    level->anims.push_back(go);
    level->tables.push_back({"ladder_platoon_props",
                             {PropValue::String("behavior", "grunt_fake"),
                              PropValue::String("ref_anim_name", "ladder_platoon_ref"),
                              PropValue::Float("collision_radius", 1.0f)}});
    level->templates.push_back({"ladder_platoon",
                                {"ladder_platoon_ref", "ladder_platoon_idle"},
                                {"grunt_lod0"},
                                "ladder_platoon_props"});
    AddPlatoonTimer(level, "ladder_platoon_timer", start, 0, x, y);
    // The platoon shows its members as particles until it sends them off:
    // the effect system's pools, made when the level's effects load.
    level->patterns.push_back(ParticleSheet("n_fx_bank_2"));
    level->effects = WriteFxChunk({});
}

// A marker of a path (the group tag, its place in it) at (x, y) facing +y,
// with its action when one is given.
void AddLadderMarker(SampleLevel* level, uint32_t tag, int32_t sequence, float x, float y,
                     const char* action) {
    if (std::none_of(level->templates.begin(), level->templates.end(),
                     [](const TemplateSpec& t) { return t.name == "ladder_marker"; })) {
        level->tables.push_back({"ladder_marker_props", {PropValue::String("behavior", "marker")}});
        level->templates.push_back({"ladder_marker", {}, {}, "ladder_marker_props"});
    }
    std::vector<PropValue> values = {PropValue::Int("marker_tag", int32_t(tag)),
                                     PropValue::Int("sequence", sequence)};
    if (action != nullptr) values.push_back(PropValue::String("action", action));
    level->instances.push_back(FacingPlusY(PlaceInstance("ladder_marker", x, y, 0.0f, values)));
}

}  // namespace

// The ladder level, on flat grass 80 units square. A stone wall 20 units
// long, 10 deep and 12.5 high stands across y 24.5 to 34.5. A timer makes,
// a moment after the start, a platoon of one grunt at (0, -12) that its cue
// releases at once; the grunt takes the level's one ladder path (marker
// tag 660: from (0, -8) to the planting point (0, 0), facing the wall),
// runs there with a ladder, plants it against the wall's top edge and
// climbs it onto the wall. The player stands far off at (-30, -30), out of
// the grunt's sight.
SampleLevel AILadderLevel() {
    constexpr uint32_t kLadderPath = 660, kStart = 661;
    SampleLevel level = AIGrassLevel("lev_ai_ladder", true, 8, -40.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    level.tables[0].values.push_back(PropValue::Float("army_ladder_delay_min", 0.0f));
    level.tables[0].values.push_back(PropValue::Float("army_ladder_delay_max", 0.0f));
    level.tables[1].values.push_back(PropValue::Word("army_ladder1_tag_min", kLadderPath));
    level.tables[1].values.push_back(PropValue::Word("army_ladder1_tag_max", kLadderPath));
    AddSamplePlayer(&level, -24.0f, -6.0f, 0.0f, 2.4f);  // facing the ladder
    AddSampleSoldiers(&level, true);
    level.textures.push_back({"stone", 0xFF8A8A8Au});

    // The wall.
    AddStoneBlock(&level, "ladder_wall", Box(-10.0f, -5.0f, 0.0f, 10.0f, 5.0f, 12.5f));
    level.instances.push_back(PlaceInstance("ladder_wall", 0.0f, 29.5f, 0.0f));

    // The grunt climbs up the ladder's slope in three seconds, steps onto
    // the wall, and is held while it settles there.
    AddLadderPlatoon(
        &level, kStart, 0.0f, -12.0f,
        {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(90, {0, -22.5f, 12.0f}), AnmFloatKey(120, {0, -22.5f, 14.5f}),
         AnmFloatKey(150, {0, -27.0f, 14.0f}), AnmFloatKey(210, {0, -27.0f, 14.0f})});

    // The ladder path: its start and, facing the wall (+y), the planting point.
    AddLadderMarker(&level, kLadderPath, 0, 0.0f, -8.0f, nullptr);
    AddLadderMarker(&level, kLadderPath, 1, 0.0f, 0.0f, "ic_plant_ladder");
    AddAILight(&level);
    return level;
}

// The climbing level, played from the base turret at (0, 0) on grass 140
// units square. A stone rampart 6 deep and 12.5 high stands across y -26
// to -20 between the player and the army, whose troops live on their side
// of it and up to its near face (y -70 to -25, where a planted ladder's
// top stands: a troop found elsewhere dies at the next check). A
// timer makes, a moment after the start, a platoon of one soldier at (20,
// -58) that its cue releases at once; the soldier takes the level's ladder
// path (marker tag 692: one marker at (20, -50) facing the rampart, where
// the ladder is planted), runs there with a ladder, plants it against the
// rampart's top edge and climbs it: up the ladder in two seconds, over the
// top, and down on the player's side, where it stands and soon dies.
// Its death makes a second platoon of one soldier at (34, -66), which finds
// the ladder path taken and runs the army's path instead (marker tag 694:
// to (20, -66), then to (20, -56), where it looks for cover); in a level
// played from a turret that is the planted ladder, free once the planter
// is gone (170), and the soldier climbs it the same way.
SampleLevel AIClimbLevel() {
    constexpr uint32_t kTurretTag = 690, kStart = 691, kLadderPath = 692, kPlanterDown = 693, kArmyPath = 694;
    SampleLevel level = AIBaseDefendLevel(
        "lev_ai_climb", 14, -70.0f, kTurretTag, kStart,
        {PropValue::Int("army_max_scale", 1), PropValue::Float("army_ladder_delay_min", 0.0f),
         PropValue::Float("army_ladder_delay_max", 0.0f)});
    for (PropValue& value : level.tables[0].values)
        if (value.key == "base_y_max_1") value = PropValue::Float("base_y_max_1", -25.0f);
    for (const char* key : {"army_ladder1_tag_min", "army_ladder1_tag_max"})
        level.tables[1].values.push_back(PropValue::Word(key, kLadderPath));
    for (const char* key : {"army_marker1_tag_min", "army_marker1_tag_max"})
        level.tables[1].values.push_back(PropValue::Word(key, kArmyPath));

    // The rampart.
    AddStoneBlock(&level, "climb_rampart", Box(-70.0f, -3.0f, 0.0f, 70.0f, 3.0f, 12.5f));
    level.instances.push_back(PlaceInstance("climb_rampart", 0.0f, -23.0f, 0.0f));

    // The climb (the body follows the mover a little behind it): 24 units
    // ahead and 14 up in two seconds, the ladder's top; a step up, where it
    // waits a second for the body to come up over the rampart; 7 units
    // across the top; 2 more and down to the ground behind it, where it is
    // held for two seconds while the body settles.
    AddLadderPlatoon(
        &level, kStart, 20.0f, -58.0f,
        {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(60, {0, -24.0f, 14.0f}), AnmFloatKey(70, {0, -24.0f, 16.0f}),
         AnmFloatKey(100, {0, -24.0f, 16.0f}), AnmFloatKey(130, {0, -31.0f, 16.0f}),
         AnmFloatKey(150, {0, -33.0f, 0}), AnmFloatKey(210, {0, -33.0f, 0})});
    AddLadderMarker(&level, kLadderPath, 0, 20.0f, -50.0f, "ic_plant_ladder");
    for (PropertyTableSpec& table : level.tables)
        if (table.name == "ladder_grunt_props")
            table.values.push_back(PropValue::Word("send_trigger_on_death", kPlanterDown));
    AddPlatoonTimer(&level, "climb_platoon_timer", kPlanterDown, 1, 34.0f, -66.0f);
    AddLadderMarker(&level, kArmyPath, 0, 20.0f, -66.0f, nullptr);
    AddLadderMarker(&level, kArmyPath, 1, 20.0f, -56.0f, "hide");
    AddAILight(&level);
    return level;
}

// The villagers' level, on grass 140 units square: the player at the
// origin facing -y, and a villagers' house at (-20, -10) that the mission's
// start brings down. It throws one to three villagers out, each on its
// chair, through the air to 40 to 60 units from the player, away from it or
// past it; each dies where it comes down, flung from its chair, which flies
// on, a little higher.
SampleLevel AIVillagersLevel() {
    constexpr uint32_t kStart = 670;
    SampleLevel level = AIGrassLevel("lev_ai_villagers", true, 14, -70.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddSamplePlayer(&level, 0.0f, 0.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    AddVillagersHouse(&level, kStart);
    AddAILight(&level);
    return level;
}
