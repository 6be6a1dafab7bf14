// The AI levels of the character classes with behaviours of their own:
// "lev_ai_others" (penguin, sniper captain, Q112, monk, polewart, shrub
// patrol, villager, train), "lev_ai_bosses" (zeppelin, saucer, colossus,
// the Q112 boss), "lev_ai_charge" (a polewart's charge) and "lev_ai_topsy" (the topsy-turvy on soldiers and a
// monk), with the helpers that make a class: its skeleton, poses, weapon,
// template, voice lines and fire values.
#include <tuple>
#include <utility>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

// The skeleton of the classes' bodies: the soldier's, with the reference
// points their weapons, effects and flights hang from.
AnmTreeSpec ClassSkeleton() {
    AnmTreeSpec body = SoldierSkeleton();
    const std::tuple<const char*, const char*, float, float, float> kPoints[] = {
        {"ref_chest", "spine", 0.0f, -0.4f, 0.3f},      {"ref_chaingun", "spine", -0.6f, -0.6f, 0.0f},
        {"ref_shoot_00", "spine", 0.0f, -0.8f, 0.6f},   {"ref_turret", "pelvis", 0.0f, -1.0f, 0.4f},
        {"ref_hit_00", "spine", 0.0f, 0.0f, 0.3f},      {"ref_hit_01", "spine", 0.0f, 0.0f, 0.3f},
        {"ref_sleeve_00", "spine", 0.6f, -0.3f, 0.2f},  {"ref_sleeve_01", "spine", -0.6f, -0.3f, 0.2f},
        {"ref_body_00", "pelvis", 0.0f, 0.0f, 0.2f},    {"ref_body_01", "spine", 0.0f, 0.0f, 0.2f},
        {"ref_body_02", "head", 0.0f, 0.0f, 0.1f},      {"ref_parachute", "spine", 0.0f, 0.0f, 0.8f}};
    for (const auto& [name, parent, x, y, z] : kPoints) body.nodes.push_back(FixedNode(name, parent, x, y, z));
    return body;
}

// The poses of a class, half a second each on the class skeleton, named as
// its animation table names them; each name of fires looses a shot a
// third of the way through (its "fire" note). Names the level already has
// are not added twice. Answers the names, for the class's template.
std::vector<std::string> AddClassPoses(SampleLevel* level, const std::vector<std::string>& names,
                                       const std::vector<std::string>& fires = {}) {
    std::vector<std::string> all;
    const auto add = [&](const std::string& name, bool fire) {
        all.push_back(name);
        const std::string file = "anims\\" + name + ".anm";
        for (const AnmImageSpec& anim : level->anims)
            if (anim.name == file) return;
        AnmImageSpec pose = AnmNamed(file, 0, 15, 30, 1, {ClassSkeleton()});
        if (fire) pose.notes = {{5, {{"pelvis", "fire"}}}};
        level->anims.push_back(std::move(pose));
    };
    for (const std::string& name : names) add(name, false);
    for (const std::string& name : fires) add(name, true);
    return all;
}

// An AI's weapon: the player's gun model (add the player first) loosing the
// projectile named.
void AddAIWeapon(SampleLevel* level, const std::string& name, const std::string& projectile) {
    for (const TemplateSpec& t : level->templates)
        if (t.name == name) return;
    level->tables.push_back(
        {name + "_props",
         {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", projectile), PropValue::String("hand_bone_name", "grip"),
          PropValue::String("emitter_bone_name", "muzzle")}});
    level->templates.push_back({name, {"gun_idle", "gun_ref"}, {"gun_lod0"}, name + "_props"});
}

// The rounds of the classes' own weapons, each its speed and its damage:
// the sniper captain's rifle hits hard from afar, the Q112's chain gun
// spits light rounds, the monk's bolts, the shrub patrol's thorns, the
// missile launcher's slow missiles, the small turret's rounds and the
// colossus's shells. (The zeppelin mounts the missile launcher, the saucer
// the small turret.)
struct ClassRound {
    const char* weapon;
    const char* round;
    float speed, damage;
};
constexpr ClassRound kClassRounds[] = {
    {"captain_snipergun", "sniper_round", 200.0f, 8.0f},
    {"q112_chaingun", "chaingun_round", 120.0f, 3.0f},
    {"monk_gun", "monk_bolt", 100.0f, 5.0f},
    {"monk_gun2", "monk_bolt", 100.0f, 5.0f},
    {"shrubpatrolgun", "shrub_thorn", 80.0f, 4.0f},
    {"mini_zeppelin_turret", "zeppelin_round", 100.0f, 6.0f},
    {"saucer_missile_launcher", "saucer_missile", 40.0f, 12.0f},
    {"colossus_turret", "colossus_shell", 60.0f, 10.0f},
};

// The class weapon named (one of kClassRounds) with its own rounds.
void AddClassWeapon(SampleLevel* level, const std::string& weapon) {
    for (const ClassRound& r : kClassRounds) {
        if (weapon != r.weapon) continue;
        bool made = false;
        for (const TemplateSpec& t : level->templates) made = made || t.name == r.round;
        if (!made) {
            level->tables.push_back(
                {std::string(r.round) + "_props",
                 {PropValue::String("behavior", "proj_mgun_bullet"),
                  PropValue::Float("collision_radius", 0.2f), PropValue::Float("speed", r.speed),
                  PropValue::Float("damage", r.damage)}});
            level->templates.push_back({r.round, {}, {}, std::string(r.round) + "_props"});
        }
        AddAIWeapon(level, weapon, r.round);
    }
}

using ClassBody = std::vector<std::pair<SknBox, uint32_t>>;

// The bodies of the classes that are no soldiers, in model space (forward
// is -y), each box on a bone of the class skeleton (the body as one piece
// on the pelvis, legs on the thighs): a picture tells them apart by their
// outline. A class not named here is built as the soldier.
ClassBody ShapeOfClass(const std::string& name) {
    if (name == "zeppelin")  // a long envelope broadside on over a small gondola
        return {{Box(-3.2f, -0.9f, 0.8f, 3.2f, 0.9f, 2.6f), 0},
                {Box(-0.8f, -0.3f, 0.0f, 0.8f, 0.3f, 0.7f), 0}};
    if (name == "saucer")  // a flat disc under a low dome
        return {{Box(-2.6f, -2.6f, 0.5f, 2.6f, 2.6f, 0.9f), 0},
                {Box(-1.0f, -1.0f, 0.9f, 1.0f, 1.0f, 1.6f), 0}};
    if (name == "colossus")  // a giant twice a soldier's height
        return {
            {Box(0.1f, -0.5f, 0.0f, 0.9f, 0.5f, 2.0f), 3},  {Box(-0.9f, -0.5f, 0.0f, -0.1f, 0.5f, 2.0f), 4},
            {Box(-1.4f, -0.8f, 2.0f, 1.4f, 0.8f, 3.8f), 1}, {Box(-0.5f, -0.5f, 3.8f, 0.5f, 0.5f, 4.6f), 2},
            {Box(1.4f, -0.3f, 2.2f, 1.9f, 0.3f, 3.7f), 5},  {Box(-1.9f, -0.3f, 2.2f, -1.4f, 0.3f, 3.7f), 6}};
    if (name == "q112" || name == "q112_boss")  // a squat round body on two short legs
        return {{Box(0.2f, -0.3f, 0.0f, 0.6f, 0.3f, 0.8f), 3},
                {Box(-0.6f, -0.3f, 0.0f, -0.2f, 0.3f, 0.8f), 4},
                {Box(-1.1f, -1.1f, 0.8f, 1.1f, 1.1f, 2.3f), 1}};
    if (name == "penguin")  // a small upright body and head
        return {{Box(-0.35f, -0.3f, 0.0f, 0.35f, 0.3f, 0.9f), 0},
                {Box(-0.2f, -0.35f, 0.9f, 0.2f, 0.2f, 1.25f), 2}};
    if (name == "polewart")  // a beast on four legs, its body along its heading
        return {
            {Box(-0.6f, -1.5f, 0.9f, 0.6f, 1.5f, 1.7f), 0}, {Box(-0.4f, -2.2f, 1.3f, 0.4f, -1.5f, 2.0f), 2},
            {Box(0.2f, -1.3f, 0.0f, 0.5f, -1.0f, 0.9f), 3}, {Box(-0.5f, -1.3f, 0.0f, -0.2f, -1.0f, 0.9f), 4},
            {Box(0.2f, 1.0f, 0.0f, 0.5f, 1.3f, 0.9f), 0},   {Box(-0.5f, 1.0f, 0.0f, -0.2f, 1.3f, 0.9f), 0}};
    if (name == "train")  // a long engine with its chimney ahead
        return {{Box(-1.2f, -5.0f, 0.0f, 1.2f, 5.0f, 2.4f), 0},
                {Box(-0.35f, -4.4f, 2.4f, 0.35f, -3.7f, 3.6f), 0}};
    return {};
}

// A character class of the AI levels: the soldier's skeleton in a colour
// of its own, in the class's own shape (ShapeOfClass) or else the
// soldier's build, with the soldier's collision model (the level has the
// soldiers: shots hit its bones), its poses, and its property table
// ("behavior", the ref pose and the common values before the given ones).
void AddClassTemplate(SampleLevel* level, const std::string& name, const std::string& behaviour,
                      uint32_t colour, const std::vector<std::string>& poses, std::vector<PropValue> values) {
    level->textures.push_back({name + "_coat", colour});
    const ClassBody shape = ShapeOfClass(name);
    level->skins.push_back(shape.empty() ? SoldierSkin(name + "_lod0", name + "_coat")
                                         : SoldierBoxSkin(name + "_lod0", shape, name + "_coat"));
    std::vector<PropValue> props = {PropValue::String("behavior", behaviour),
                                    PropValue::String("ref_anim_name", poses.front()),
                                    PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
                                    PropValue::Int("collision_lod_index", 1)};
    props.insert(props.end(), values.begin(), values.end());
    level->tables.push_back({name + "_props", props});
    std::vector<std::string> anims = poses;
    anims.push_back("grunt_col");
    level->templates.push_back({name, anims, {name + "_lod0", "grunt_col"}, name + "_props"});
}

// The classes' levels let every speaker be heard at once: the lines whose
// speakers share a gap of 30 to 45 s (the mission's speech and death gaps)
// come without one.
void AddNoVoiceGaps(SampleLevel* level) {
    for (const char* key : {"vo_delay_min", "vo_delay_max", "death_delay_min", "death_delay_max"})
        level->tables[0].values.push_back(PropValue::Float(key, 0.0f));
}

// Short tones standing for the voice lines named.
void AddVoiceLines(SampleLevel* level, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) level->sounds.push_back(Tone(line, 330.0f, 0.1f, 2000.0f));
}

// The fire values that make a class shoot at the player within a range (60
// units unless given): clips of two rounds.
std::vector<PropValue> CloseFire(std::vector<PropValue> values, float range = 60.0f) {
    for (PropValue value :
         {PropValue::Float("fire_range_min", range), PropValue::Float("fire_range_max", range),
          PropValue::Int("fire_num_rounds_min", 2), PropValue::Int("fire_num_rounds_max", 2),
          PropValue::Float("fire_inaccuracy_angle", 1.0f), PropValue::Float("fire_inaccuracy_height", 0.5f)})
        values.push_back(value);
    return values;
}

// The twiglets a monk summons ("twiglet", as in the twiglet swarm's level,
// without its climbing out of the ground): orange soldiers' bodies that run
// at the player and throw spears at it or carry bombs to it.
void AddSummonedTwiglets(SampleLevel* level) {
    level->textures.push_back({"twiglet_bark", 0xFFF08010u});
    level->skins.push_back(SoldierSkin("twiglet_lod0", "twiglet_bark"));
    level->anims.push_back(AnmNamed("anims\\twiglet_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}));
    for (const char* name : {"twiglet_stand", "twiglet_run", "twiglet_run_with_bomb"})
        level->anims.push_back(SoldierPose(name, 30));
    level->anims.push_back(SoldierPose("twiglet_get_bomb_out", 15, nullptr, {{8, {{"pelvis", "get_bomb"}}}}));
    level->anims.push_back(SoldierPose("twiglet_toss", 15, nullptr, {{7, {{"spine", "fire"}}}}));
    level->anims.push_back(SoldierPose("twiglet_jump_toss", 15, nullptr, {{7, {{"spine", "fire"}}}}));
    level->tables.push_back(
        {"twiglet_props",
         {PropValue::String("behavior", "twiglet"), PropValue::String("ref_anim_name", "twiglet_ref"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::Float("max_health", 20.0f), PropValue::Float("move_speed", 20.0f),
          PropValue::Float("friction", 0.0f)}});
    level->tables.push_back(
        {"twiglet_spear_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 60.0f), PropValue::Float("damage", 2.0f)}});
    level->tables.push_back(
        {"twiglet_bomb_props",
         {PropValue::String("behavior", "fx_explosion"), PropValue::Float("area_damage", 5.0f),
          PropValue::Float("damage_radius_outer", 12.0f)}});
    level->templates.push_back({"twiglet",
                                {"twiglet_ref", "twiglet_stand", "twiglet_run", "twiglet_run_with_bomb",
                                 "twiglet_get_bomb_out", "twiglet_toss", "twiglet_jump_toss"},
                                {"twiglet_lod0"},
                                "twiglet_props"});
    level->templates.push_back({"twiglet_bomb", {}, {}, "twiglet_bomb_props"});
    level->templates.push_back({"twiglet_spear", {}, {}, "twiglet_spear_props"});
}

}  // namespace

// The level of the characters with behaviours of their own, on flat grass
// 280 units square. The player stands at (0, 20) facing -y, its machine gun
// ready, with 300 health to stand the classes' fire. In front of it:
// - a sniper captain at (-12, -10) holding its post, which takes aim at the
//   player when it sees it (attaching to its target);
// - a Q112 at (12, -15) and a monk at (0, -50), who fight the player from
//   where they stand, their reach (100 units) taking in the player;
// - a penguin grazing on a rock 0.8 high at (0, -25), in the monk's line of
//   fire and beyond the reach of the player's gun (40 units): the monk's
//   bolts, rising from its gun towards the player's chest, pass through it
//   there and fall short of the player; a bolt kills it and flings it, 40
//   to 60 units from the monk, either short of the player or past the monk
//   (25 units away, high enough to clear it);
// - a polewart at (-25, 10) grazing while it waits for a trigger that never
//   comes.
// Behind the player a shrub patrol at (4, 26), hidden until the mission's
// start shows it, fights on the player's side; beside it a villager on a
// chair ("peasantgenai") at (-8, 24) stands idle, and a train at (20, 24)
// turns its engine on the nearest of the player's side, the shrub patrol,
// and stands so (it has no firing animation and looses no shot).
SampleLevel AIOthersLevel() {
    constexpr uint32_t kStart = 610, kNever = 619;
    constexpr float kOthersReach = 100.0f;
    // Grass 280 units square: a body flung past the monk lands on it.
    SampleLevel level = AIGrassLevel("lev_ai_others", true, 28, -140.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    AddNoVoiceGaps(&level);
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Float("max_health", 300.0f));
    AddSampleSoldiers(&level, true);
    for (const char* weapon : {"captain_snipergun", "q112_chaingun", "monk_gun", "monk_gun2", "shrubpatrolgun"})
        AddClassWeapon(&level, weapon);
    // The monk's baskets, its lightning: dropped from 400 units above a ring
    // 40 units about the player, they fall for two to three seconds and burst
    // where they land, their blasts reaching the player at the ring's centre.
    level.tables.push_back({"monk_basket_props",
                            {PropValue::String("behavior", "proj_monk_basket"),
                             PropValue::Float("collision_radius", 0.4f), PropValue::Float("velocity_min", 150.0f),
                             PropValue::Float("velocity_max", 200.0f), PropValue::Float("lifetime", 10.0f),
                             PropValue::Float("damage", 5.0f), PropValue::Float("area_damage", 10.0f),
                             PropValue::Float("damage_radius_inner", 2.0f),
                             PropValue::Float("damage_radius_outer", 50.0f)}});
    level.templates.push_back({"monk_basket", {}, {}, "monk_basket_props"});

    const auto aims = [](const std::string& prefix) {
        std::vector<std::string> names;
        for (const char* corner : {"tl", "tr", "bl", "br"}) names.push_back(prefix + corner);
        return names;
    };
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The penguin grazes (its scans) until it is shot.
    AddClassTemplate(&level, "penguin", "penguin", 0xFF202020u,
                     AddClassPoses(&level, {"pngn_stand", "pngn_walk", "pngn_run", "pngn_salute", "pngn_scan_chat",
                                            "pngn_scan_chat1", "pngn_blown_up", "pngn_land_dead"}),
                     {PropValue::Float("max_health", 10.0f)});
    AddVoiceLines(&level, {"ctr_penguin_scream_1", "ctr_penguin_scream_2", "ctr_penguin_scream_3",
                           "ctr_penguin_scream_4", "ctr_penguin_surprise_1", "ctr_penguin_surprise_2"});
    // The sniper captain.
    AddClassTemplate(
        &level, "captain_sniper", "captain_sniper", 0xFF606060u,
        AddClassPoses(&level,
                      join(join({"captain_sniper_stand", "Captain_sniper_attach", "Captain_sniper_detach",
                                 "captain_turn", "captain_run", "captain_run_scan", "captain_sniper_scan_1",
                                 "captain_sniper_scan_2", "captain_hit_small", "captain_hit_med",
                                 "captain_death_1", "captain_death_2"},
                                aims("Captain_sniper_aim_")),
                           aims("captain_sniper_reload_")),
                      aims("Captain_sniper_fire_")),
        CloseFire({PropValue::String("mode", "ready_guard"), PropValue::Float("max_health", 80.0f)},
                  kOthersReach));
    AddVoiceLines(&level, {"CA150004_Fight", "CA250004_Fight", "CA150001_Fight", "CA250001_Fight",
                           "CA150014_Spotted", "CA250014_Spotted"});
    // The Q112.
    AddClassTemplate(
        &level, "q112", "q112", 0xFF8060A0u,
        AddClassPoses(&level,
                      join(join({"q112_stand_attention", "q112_turn", "q112_run", "q112_walk",
                                 "q112_walk_scan", "q112_stand_scan_1", "q112_stand_scan_2",
                                 "q112_stand_scan_3", "q112_hit_med", "q112_hit_big", "q112_die"},
                                aims("q112_aim_")),
                           aims("q112_reload_")),
                      aims("q112_fire_")),
        CloseFire({PropValue::Float("max_health", 200.0f)}, kOthersReach));
    AddVoiceLines(&level, {"Q1250006_Fight", "q1250014_Hurt", "q1250015_Dead", "fol_q112_eye_1_lp"});
    // The monk.
    AddClassTemplate(&level, "monk", "monk", 0xFFC0A070u,
                     AddClassPoses(&level,
                                   {"monk_stand", "monk_walk", "monk_scan_1", "monk_scan_2", "monk_scan_3",
                                    "monk_cast_spell_1", "monk_cast_spell_2", "monk_hit_head_shot",
                                    "monk_die_1", "monk_fall", "monk_turbo", "monk_hanging"},
                                   {"monk_fire"}),
                     CloseFire({PropValue::Float("max_health", 150.0f)}, kOthersReach));
    AddVoiceLines(&level, {"MO150001_Taunt", "MO150011_Hurt", "MO150005_Dead", "MO150002_Ambient",
                           "fol_monk_bamf_1", "fol_monk_bamf_2"});
    // The polewart.
    AddClassTemplate(&level, "polewart", "polewart", 0xFF70A040u,
                     AddClassPoses(&level, {"polewart_stand", "polewart_graze", "polewart_scan", "polewart_chew",
                                            "polewart_charge"}),
                     {PropValue::String("mode", "trigger_charge"),
                      PropValue::Int("receive_trigger_activate", int32_t(kNever)),
                      PropValue::Bool("trigger_los", false)});
    // The shrub patrol, on the player's side.
    AddClassTemplate(&level, "shrubpatrol", "shrubpatrol", 0xFF30A030u,
                     AddClassPoses(&level,
                                   join(join({"shrubpatrol_stand", "shrubpatrol_scan_1", "shrubpatrol_scan_2"},
                                             aims("shrubpatrol_aim_")),
                                        aims("shrubpatrol_reload_")),
                                   aims("shrubpatrol_fire_")),
                     CloseFire({PropValue::String("mode", "trigger_charge"),
                                PropValue::Int("receive_trigger_activate", int32_t(kStart)),
                                PropValue::Bool("trigger_los", false)}));
    AddVoiceLines(&level, {"SP150001_Taunt", "SP250001_Taunt", "SP150018_FriendlyFire", "SP250021_FriendlyFire"});
    // The villager on a chair and the train.
    AddClassTemplate(&level, "peasant_chair", "peasantgenai", 0xFFB08050u,
                     AddClassPoses(&level, {"Peasant_blown_up_chair", "Peasant_blown_up_chair_2"}),
                     {PropValue::String("mode", "ready_roaming")});
    AddClassTemplate(&level, "train", "train", 0xFF904020u, AddClassPoses(&level, {"train_ref"}), {});

    // Those ahead of the player face it (+y): turned half about z.
    for (const auto& [name, x, y, z] :
         {std::tuple<const char*, float, float, float>{"penguin", 0.0f, -25.0f, 0.8f},
          {"captain_sniper", -12.0f, -10.0f, 0.0f},
          {"q112", 12.0f, -15.0f, 0.0f},
          {"monk", 0.0f, -50.0f, 0.0f},
          {"polewart", -25.0f, 10.0f, 0.0f}})
        level.instances.push_back(FacingPlusY(PlaceInstance(name, x, y, z)));
    level.instances.push_back(PlaceInstance("shrubpatrol", 4.0f, 26.0f, 0.0f));
    level.instances.push_back(PlaceInstance("peasant_chair", -8.0f, 24.0f, 0.0f));
    level.instances.push_back(PlaceInstance("train", 20.0f, 24.0f, 0.0f));
    AddSummonedTwiglets(&level);
    AddAILight(&level);
    // The penguin's rock, placed last so that the characters keep their numbers.
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    AddStoneBlock(&level, "penguin_rock", Box(-1.2f, -1.2f, 0.0f, 1.2f, 1.2f, 0.8f));
    level.instances.push_back(PlaceInstance("penguin_rock", 0.0f, -25.0f, 0.0f));
    return level;
}

// The charge level, on flat grass 120 units square: the player stands at
// (0, 30) facing -y and does not fire. A polewart at (0, -10) faces it,
// grazing until the mission's start sets it off: then it charges along its
// markers (tag 631: (0, -6), (0, 20), (0, 45)), straight at the player,
// crashes into it and flings it.
SampleLevel AIChargeLevel() {
    constexpr uint32_t kStart = 630, kCharge = 631;
    SampleLevel level = AIGrassLevel("lev_ai_charge", true, 12, -60.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    AddSampleSoldiers(&level, true);  // the classes' collision model
    AddClassTemplate(&level, "polewart", "polewart", 0xFF70A040u,
                     AddClassPoses(&level, {"polewart_stand", "polewart_graze", "polewart_scan",
                                            "polewart_chew", "polewart_charge"}),
                     {PropValue::String("mode", "trigger_marker"),
                      PropValue::Int("receive_trigger_activate", int32_t(kStart)),
                      PropValue::Word("marker_tag_min", kCharge), PropValue::Word("marker_tag_max", kCharge),
                      PropValue::Bool("trigger_los", false), PropValue::Float("move_speed", 30.0f)});
    level.instances.push_back(FacingPlusY(PlaceInstance("polewart", 0.0f, -10.0f, 0.0f)));
    level.tables.push_back({"charge_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"charge_marker", {}, {}, "charge_marker_props"});
    const float route[3] = {-6.0f, 20.0f, 45.0f};
    for (int i = 0; i < 3; ++i)
        level.instances.push_back(
            PlaceInstance("charge_marker", 0.0f, route[i], 0.0f,
                          {PropValue::Int("marker_tag", int32_t(kCharge)), PropValue::Int("sequence", i)}));
    AddAILight(&level);
    return level;
}

namespace {

// A drop point of the bosses' level, placed after its other instances: an
// invisible scripted character at (30, -10), turned to face the player at
// (0, 30), whose scene, set off by the mission's start, lets fall from 60
// units up first a Q112 (its point "ref_drop", straight above it) and, half
// a second later, a second Q112 boss bound for the boss's markers (tag,
// sequences 0 to 2) from its point "ref_drop_boss" 8 units ahead of it,
// towards the player and the markers, so that the boss comes down on the
// ground beside the walker, not on its back: the notes "q112" and
// "q112_marker" of the scene's animation. Both come down facing the player,
// as a drop is laid out to bring them into the fight: a boss that lands with
// its gun's clip spent looks for the player only within its view.
void AddBossesDropPoint(SampleLevel* level, uint32_t markerTag, uint32_t start) {
    const auto corners = [](const std::string& prefix) {
        std::vector<std::string> names;
        for (const char* corner : {"tl", "tr", "bl", "br"}) names.push_back(prefix + corner);
        return names;
    };
    std::vector<std::string> poses = {
        "q112_stand_attention", "q112_turn",         "q112_run",          "q112_walk",
        "q112_walk_scan",       "q112_stand_scan_1", "q112_stand_scan_2", "q112_stand_scan_3",
        "q112_hit_med",         "q112_hit_big",      "q112_die"};
    for (const std::string& name : corners("q112_aim_")) poses.push_back(name);
    for (const std::string& name : corners("q112_reload_")) poses.push_back(name);
    AddClassTemplate(level, "q112", "q112", 0xFF8060A0u, AddClassPoses(level, poses, corners("q112_fire_")),
                     CloseFire({PropValue::Float("max_health", 200.0f)}));
    AnmTreeSpec body = ClassSkeleton();
    body.nodes.push_back(FixedNode("ref_drop", "pelvis", 0.0f, 0.0f, 60.0f));
    body.nodes.push_back(FixedNode("ref_drop_boss", "pelvis", 0.0f, -8.0f, 60.0f));
    AnmImageSpec scene = AnmNamed("anims\\q112_drop_scene.anm", 0, 60, 30, 1, {body});
    scene.notes = {{15, {{"pelvis", "q112 ref_drop"}}},
                   {33, {{"pelvis", "q112_marker ref_drop_boss " + std::to_string(markerTag) + " 2"}}}};
    level->anims.push_back(scene);
    level->tables.push_back(
        {"q112_drop_props",
         {PropValue::String("behavior", "object_ic"), PropValue::String("ref_anim_name", "q112_stand"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("invisible", true),
          PropValue::Int("receive_trigger_activate", int32_t(start)),
          PropValue::String("generic_txt", "q112_drop_scene")}});
    level->templates.push_back(
        {"q112_drop", {"q112_stand", "q112_drop_scene"}, {"grunt_lod0"}, "q112_drop_props"});
    // Its forward (-y) turned toward the player: along (-0.6, 0.8).
    InstanceSpec drop = PlaceInstance("q112_drop", 30.0f, -10.0f, 0.0f);
    drop.placement[0] = drop.placement[5] = -0.8f;
    drop.placement[1] = 0.6f;
    drop.placement[4] = -0.6f;
    level->instances.push_back(drop);
}

}  // namespace

// The bosses' level, on flat grass 160 units square: the player at (0, 30)
// facing -y (1000 health), tagged so that the turret guns take it for their target, and
// within the reach of their shots (40 units). A zeppelin hovers 12 units up
// at (-15, 0), a saucer 10 up at (15, 0), a colossus stands at (0, -5), and
// a Q112 boss, set off by the mission's start, walks between three markers
// around (0, 0), halting at each to shoot. They fire bursts of three shots
// a quarter of a second apart, a second or so between bursts. A drop point
// at (30, -10) drops a Q112 and a second Q112 boss from the sky.
SampleLevel AIBossesLevel() {
    constexpr uint32_t kPlayerTag = 620, kBossMarkers = 6, kStart = 621;
    SampleLevel level = AIGrassLevel("lev_ai_bosses", true, 16, -80.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    AddNoVoiceGaps(&level);
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Word("tag", kPlayerTag));
    level.instances.back().values.push_back(PropValue::Float("max_health", 1000.0f));
    AddSampleSoldiers(&level, true);
    for (const char* weapon : {"q112_chaingun", "saucer_missile_launcher", "mini_zeppelin_turret", "colossus_turret"})
        AddClassWeapon(&level, weapon);
    const std::vector<PropValue> aimAtPlayer = {PropValue::Word("target_tag_1", kPlayerTag),
                                                PropValue::Float("fire_range_min", 120.0f),
                                                PropValue::Float("fire_range_max", 120.0f),
                                                PropValue::Float("fire_inaccuracy_angle", 1.0f),
                                                PropValue::Float("fire_inaccuracy_height", 0.5f),
                                                PropValue::Int("fire_num_bursts_min", 3),
                                                PropValue::Int("fire_num_bursts_max", 3),
                                                PropValue::Float("fire_burst_delay_min", 1.0f),
                                                PropValue::Float("fire_burst_delay_max", 1.5f),
                                                PropValue::Float("fire_delay_min", 0.25f),
                                                PropValue::Float("fire_delay_max", 0.25f),
                                                PropValue::Float("max_health", 300.0f)};
    AddClassTemplate(&level, "zeppelin", "zeppelin", 0xFFA0A0A0u, AddClassPoses(&level, {"mini_zeppelin_ref"}),
                     aimAtPlayer);
    AddClassTemplate(&level, "saucer", "saucer", 0xFF40C0C0u, AddClassPoses(&level, {"saucer_hover_low"}),
                     aimAtPlayer);
    AddClassTemplate(&level, "colossus", "colossus", 0xFF806040u,
                     AddClassPoses(&level, {"colossus_stand", "colossus_walk", "colussus_scan", "colussus_run_fire",
                                            "colossus_hit_med", "colossus_hit_large", "colossus_blow_up"}),
                     aimAtPlayer);
    std::vector<PropValue> boss = aimAtPlayer;
    for (PropValue value : {PropValue::String("mode", "marker_boss"), PropValue::Word("marker_tag_min", kBossMarkers),
                            PropValue::Int("receive_trigger_activate", int32_t(kStart)),
                            PropValue::Word("marker_tag_max", kBossMarkers),
                            PropValue::Int("marker_sequence_max", 2), PropValue::Float("move_speed", 20.0f)})
        boss.push_back(value);
    std::vector<std::string> q112 = {"q112_stand", "q112_turn", "q112_walk", "q112_stand_scan_1",
                                     "q112_stand_scan_2", "q112_stand_scan_3", "q112_die"};
    for (const char* corner : {"tl", "tr", "bl", "br"}) q112.push_back(std::string("q112_aim_") + corner);
    std::vector<std::string> fires;
    for (const char* corner : {"tl", "tr", "bl", "br"}) fires.push_back(std::string("q112_fire_") + corner);
    AddClassTemplate(&level, "q112_boss", "q112_boss", 0xFF6040A0u, AddClassPoses(&level, q112, fires), boss);
    AddVoiceLines(&level, {"q1250014_Hurt", "q1250015_Dead", "ROM50206_Zeppelin"});
    level.tables.push_back({"boss_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"boss_marker", {}, {}, "boss_marker_props"});
    const float markers[3][2] = {{-10.0f, 0.0f}, {10.0f, 0.0f}, {0.0f, 8.0f}};
    for (int i = 0; i < 3; ++i)
        level.instances.push_back(PlaceInstance("boss_marker", markers[i][0], markers[i][1], 0.0f,
                                                {PropValue::Int("marker_tag", int32_t(kBossMarkers)),
                                                 PropValue::Int("sequence", i)}));
    // All of them face the player (+y).
    level.instances.push_back(FacingPlusY(PlaceInstance("zeppelin", -15.0f, 0.0f, 12.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("saucer", 15.0f, 0.0f, 10.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("colossus", 0.0f, -5.0f, 0.0f)));
    level.instances.push_back(FacingPlusY(PlaceInstance("q112_boss", 0.0f, 0.0f, 0.0f)));
    AddAILight(&level);
    AddBossesDropPoint(&level, kBossMarkers, kStart);
    return level;
}

namespace {

// A monk (instance 7) 15 units behind the player, at (0, 35), facing it:
// the topsy-turvy does not throw it; it hangs where it stands (244) a
// second longer than the topsy-turvy lasts, then fights on.
void AddTopsyMonk(SampleLevel* level) {
    AddClassWeapon(level, "monk_gun");
    AddClassWeapon(level, "monk_gun2");
    AddClassTemplate(level, "monk", "monk", 0xFFC0A070u,
                     AddClassPoses(level,
                                   {"monk_stand", "monk_walk", "monk_scan_1", "monk_scan_2", "monk_scan_3",
                                    "monk_cast_spell_1", "monk_cast_spell_2", "monk_hit_head_shot",
                                    "monk_die_1", "monk_fall", "monk_turbo", "monk_hanging"},
                                   {"monk_fire"}),
                     CloseFire({PropValue::Float("max_health", 150.0f)}));
    level->instances.push_back(PlaceInstance("monk", 0.0f, 35.0f, 0.0f));
}

}  // namespace

// The topsy-turvy level, on flat grass 80 units square: the player at (0,
// 20) facing -y carries one topsy-turvy; ahead of it, facing it, a bow
// soldier at (8, 0) and a jet-pack soldier at (-8, 0) whose jump marker
// lies 40 units behind it. The level's topsy-turvy lifts for two seconds:
// the soldiers float up, fall back and are hurt when they land (the jet-pack
// soldier a moment later, its jet pack slowing its fall).
SampleLevel AITopsyLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_topsy", true, 8, -40.0f);
    level.tables[0].values.push_back(PropValue::Int("player_set_num_topsyturvy", 1));
    level.tables[1].values.push_back(PropValue::Float("topsy_turvy_duration", 2.0f));
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    // The soldiers' topsy-turvy screams and death lines.
    for (const AudioDefSpec& sound : SoldierSounds())
        if (sound.name.rfind("gr", 0) == 0 || sound.name.rfind("GR", 0) == 0) level.sounds.push_back(sound);
    level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", 8.0f, 0.0f, 0.0f)));
    AddSampleJetSoldier(&level, -8.0f, 0.0f, 0.0f, -8.0f, -40.0f);
    level.instances[level.instances.size() - 2] = FacingPlusY(level.instances[level.instances.size() - 2]);
    AddTopsyMonk(&level);
    AddAILight(&level);
    return level;
}
