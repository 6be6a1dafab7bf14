// The sample world's models: the soldier's body (skeleton, poses, walk,
// deaths, near and far skins, collision pose and ragdoll model), which most
// characters wear; the rigid props' skins and poses (boxes of lit bank
// textures); the mission's hut, barracks, gun, glass case, table and shots;
// and the opening shot's camera flight.
#include <cmath>
#include <cstring>
#include <tuple>

#include "tests/support/anm_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

float g_soldierSize = 1.0f;

}  // namespace

float SoldierSize() {
    return g_soldierSize;
}

SoldierSizeScope::SoldierSizeScope(float size) : m_previous(g_soldierSize) {
    g_soldierSize = size;
}

SoldierSizeScope::~SoldierSizeScope() {
    g_soldierSize = m_previous;
}

// The soldier's skeleton: pelvis, spine and head, a hand's breadth apart,
// the hands its weapon hangs from, either side of the spine, and its limbs:
// the thighs at the top of the legs and the upper arms at the shoulders. Its
// measures are those of a unit body, SoldierSize() times over. The man-sized
// body also carries the points shots and aims go for ("ref_hit_00" on the
// chest, the rest on the head, the hips, the shoulders and the thighs); the
// small one keeps its eye at its feet, where the AI levels' fights were laid
// out for it.
AnmTreeSpec SoldierSkeleton() {
    const float k = SoldierSize();
    AnmTreeSpec tree = AnmChainTree("body", {"pelvis", "spine", "head"}, 0.8f * k);
    const std::tuple<const char*, const char*, float, float, float> kLimbs[] = {
        {"ref_lhand", "spine", 0.6f, -0.4f, 0.0f},    {"ref_rhand", "spine", -0.6f, -0.4f, 0.0f},
        {"l_thigh", "pelvis", 0.18f, 0.0f, 0.85f},    {"r_thigh", "pelvis", -0.18f, 0.0f, 0.85f},
        {"l_upperarm", "spine", 0.55f, 0.0f, 0.62f},  {"r_upperarm", "spine", -0.55f, 0.0f, 0.62f},
        {"ref_hit_00", "spine", 0.0f, 0.0f, 0.3f},    {"ref_hit_01", "head", 0.0f, 0.0f, 0.2f},
        {"ref_hit_02", "pelvis", 0.0f, 0.0f, 0.6f},   {"ref_hit_03", "spine", 0.45f, 0.0f, 0.5f},
        {"ref_hit_04", "spine", -0.45f, 0.0f, 0.5f},  {"ref_hit_05", "pelvis", 0.18f, 0.0f, 0.35f},
        {"ref_hit_06", "pelvis", -0.18f, 0.0f, 0.35f}};
    for (const auto& [name, parent, x, y, z] : kLimbs) {
        if (k <= 1.0f && std::strncmp(name, "ref_hit_", 8) == 0) continue;
        AnmNodeSpec limb;
        limb.name = name;
        limb.parent = parent;
        limb.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x * k, y * k, z * k})}, 0.0f};
        tree.nodes.push_back(limb);
    }
    return tree;
}

// A pose of the soldier held for the ticks: its pelvis turned by the
// quaternion (upright without one); notes at their ticks on the pelvis.
AnmImageSpec SoldierPose(const std::string& name, int32_t ticks, const float* rotation,
                         std::vector<AnmNotesKey> notes) {
    AnmTreeSpec body = SoldierSkeleton();
    if (rotation != nullptr)
        body.nodes[0].rotationTrack = {
            9, 0, 0, 0, {AnmFloatKey(0, {rotation[0], rotation[1], rotation[2], rotation[3]})}, 0.0f};
    AnmImageSpec pose = AnmNamed("anims\\" + name + ".anm", 0, ticks, 30, 1, {body});
    pose.notes = std::move(notes);
    return pose;
}

// The bow soldier's animations: stands, aims (the bottom-left aim looses
// a shot a third of the way through), reloads, idles and hits upright, and
// dies falling onto its back.
std::vector<std::string> SoldierPoseNames(SampleLevel* level) {
    std::vector<std::string> names;
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
        for (const char* kind : {"grunt_bow_idle_", "grunt_bow_reload_"})
            names.push_back(std::string(kind) + corner);
        const std::string fire = std::string("grunt_bow_fire_") + corner;
        std::vector<AnmNotesKey> notes;
        if (std::string(corner) == "bl") notes = {{5, {{"pelvis", "fire"}}}};
        level->anims.push_back(SoldierPose(fire, 15, nullptr, notes));
    }
    for (const char* name : {"grunt_bow_attention", "grunt_bow_run", "grunt_bow_run_2", "grunt_bow_hit_small",
                             "grunt_bow_hit_small_2", "grunt_bow_hit_med", "grunt_bow_hit_1", "grunt_hit_mgun_2",
                             "grunt_hit_mgun_3", "grunt_hit_4", "grunt_hit_long", "grunt_idle_base_1",
                             "grunt_idle_base_2", "grunt_idle_base_3"})
        names.push_back(name);
    for (const std::string& name : names) level->anims.push_back(SoldierPose(name, 15));
    // Standing on the lookout, the head turns to one side and to the other.
    for (const auto& [name, side] :
         {std::pair{"grunt_bow_attention_scan", 1.0f}, std::pair{"grunt_bow_attention_scan_2", -1.0f}}) {
        level->anims.push_back(SoldierScan(name, side));
        names.push_back(name);
    }
    // Idling on guard: a cough (bent over, a hand up to the mouth), a sneeze
    // (the head thrown back, then down), swatting at a fly round the head
    // and blowing the nose (both hands up to the face).
    const std::vector<BoneTurn> handUp = {Swing("r_upperarm", 2.0f), Lean("head", 0.3f)};
    const std::vector<BoneTurn> bentCough = {Lean("spine", 0.4f), Swing("r_upperarm", 2.2f), Lean("head", 0.5f)};
    level->anims.push_back(KeyedAnimation("grunt_idle_cough", SoldierSkeleton(), 45, false,
                                          {{0, {}}, {8, handUp}, {15, bentCough}, {22, handUp},
                                           {30, bentCough}, {45, {}}}));
    level->anims.push_back(KeyedAnimation("grunt_idle_sneeze", SoldierSkeleton(), 40, false,
                                          {{0, {}}, {15, {Lean("spine", -0.2f), Lean("head", -0.6f)}},
                                           {20, {Lean("spine", 0.5f), Lean("head", 0.7f)}}, {40, {}}}));
    level->anims.push_back(KeyedAnimation("grunt_idle_fly_buzz", SoldierSkeleton(), 60, false,
                                          {{0, {}}, {10, {Swing("l_upperarm", 2.6f), Twist("head", 0.5f)}},
                                           {20, {Swing("l_upperarm", 1.4f), Twist("head", -0.3f)}},
                                           {30, {Swing("l_upperarm", 2.6f), Twist("head", 0.5f)}},
                                           {45, {Twist("head", -0.6f)}}, {60, {}}}));
    level->anims.push_back(KeyedAnimation("grunt_idle_blow_nose", SoldierSkeleton(), 60, false,
                                          {{0, {}}, {15, {Swing("l_upperarm", 2.0f), Swing("r_upperarm", 2.0f),
                                                          Lean("head", 0.3f)}},
                                           {40, {Swing("l_upperarm", 2.1f), Swing("r_upperarm", 2.1f),
                                                 Lean("head", 0.45f)}},
                                           {60, {}}}));
    for (const char* name : {"grunt_idle_cough", "grunt_idle_sneeze", "grunt_idle_fly_buzz", "grunt_idle_blow_nose"})
        names.push_back(name);
    // Bitten by the land shark: the soldier throws its arms up and writhes
    // in the jaws for the second the bite lasts.
    const std::vector<BoneTurn> caught = {Lean("spine", -0.4f), Swing("l_upperarm", 2.6f),
                                          Swing("r_upperarm", 2.2f), Lean("head", -0.5f)};
    const std::vector<BoneTurn> writhing = {Lean("spine", -0.2f), Twist("spine", 0.5f),
                                            Swing("l_upperarm", 1.6f), Swing("r_upperarm", 2.8f),
                                            Twist("head", -0.4f)};
    const std::vector<BoneTurn> writhingBack = {Lean("spine", -0.3f), Twist("spine", -0.5f),
                                                Swing("l_upperarm", 2.8f), Swing("r_upperarm", 1.6f),
                                                Twist("head", 0.4f)};
    level->anims.push_back(
        KeyedAnimation("grunt_sharkbite", SoldierSkeleton(), 30, false,
                       {{0, {}}, {5, caught}, {12, writhing}, {19, writhingBack}, {30, caught}}));
    names.push_back("grunt_sharkbite");
    // Dying: the soldier topples over backwards, its arms flung out and its
    // legs buckling on the way down, and lies still on its back (the upright
    // pelvis turned a quarter turn about x), each death its own way.
    const float side[3] = {0.6f, -0.5f, 0.9f};
    for (int death = 0; death < 3; ++death) {
        const std::string name = "grunt_bow_die_" + std::to_string(death + 1);
        const float s = side[death];
        const std::vector<BoneTurn> falling = {
            Lean("pelvis", -0.7f),         Swing("l_upperarm", -1.8f * s - 0.4f),
            Swing("r_upperarm", s - 1.2f), Swing("l_thigh", -0.7f),
            Swing("r_thigh", 0.3f * s),    Lean("head", 0.5f)};
        const std::vector<BoneTurn> down = {Lean("pelvis", -1.5707964f),  Spread("l_upperarm", -1.1f),
                                            Spread("r_upperarm", 0.9f),   Swing("l_upperarm", -0.6f * s),
                                            Spread("l_thigh", -0.3f * s), Spread("r_thigh", 0.35f),
                                            Twist("head", -0.6f * s)};
        level->anims.push_back(
            KeyedAnimation(name, SoldierSkeleton(), 20, false, {{0, {}}, {3, falling}, {8, down}, {20, down}}));
        names.push_back(name);
    }
    for (const char* corner : {"tl", "tr", "bl", "br"})
        names.push_back(std::string("grunt_bow_fire_") + corner);
    for (const std::string& name : SoldierTraitPoses(level)) names.push_back(name);
    return names;
}

// What the bow soldier's class traits play: its taunts, its blows hand to
// hand (each deals its blow a third of the way through: the note "hit"),
// the panic of a grenade stuck on it, its turns on the spot, the run with a
// ladder, the topsy-turvy hang, the fall, and its seats at a machine gun
// (a fifth of a second each, whose bottom-left fire looses a round) and at a
// cannon (whose fire does).
// A level that has one of them already keeps its own.
std::vector<std::string> SoldierTraitPoses(SampleLevel* level) {
    std::vector<std::string> names;
    const auto add = [&](const std::string& name, std::vector<AnmNotesKey> notes, int32_t ticks = 15) {
        names.push_back(name);
        for (const AnmImageSpec& anim : level->anims)
            if (anim.name == "anims\\" + name + ".anm") return;
        level->anims.push_back(SoldierPose(name, ticks, nullptr, std::move(notes)));
    };
    for (const char* name :
         {"grunt_bow_taunt1", "grunt_bow_taunt2", "grunt_grenade_stuck_1", "grunt_grenade_stuck_2",
          "grunt_turn_180", "grunt_turn_left_90", "grunt_turn_right_90", "grunt_ladder_run",
          "grunt_hang_into", "grunt_hanging", "grunt_bow_fall", "grunt_fcannon_sit"})
        add(name, {});
    for (const char* name : {"grunt_bow_hand_to_hand", "grunt_bow_hand_to_hand_2"})
        add(name, {{5, {{"pelvis", "hit"}}}});
    add("grunt_fcannon_fire", {{5, {{"pelvis", "fire"}}}});
    for (const char* kind : {"grunt_stig_mgun_idle_", "grunt_stig_mgun_fire_"})
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            const std::string name = std::string(kind) + corner;
            std::vector<AnmNotesKey> notes;
            if (name == "grunt_stig_mgun_fire_bl") notes = {{2, {{"pelvis", "fire"}}}};
            add(name, std::move(notes), 6);
        }
    return names;
}

// The captain's animations, each named as the captain's animation table
// names it: its stances, idles and scans, taunts and cover poses held still;
// its runs, march and limp striding; its machine gun's four aims, the
// bottom-left one (the one that counts) letting off a round two ticks into
// each of its short cycles, as do its rocket, glide and spray fires; its
// grenade throw letting go from its right hand. Hit, it rocks back on its
// heels, the harder the hit the longer; it dies pitching forward onto its
// face (its first death) or crumpling backwards with a twist (its second).
std::vector<std::string> CaptainPoseNames(SampleLevel* level) {
    std::vector<std::string> names;
    const auto add = [&](AnmImageSpec anim, const std::string& name) {
        level->anims.push_back(std::move(anim));
        names.push_back(name);
    };
    const std::vector<AnmNotesKey> fire = {{2, {{"pelvis", "fire"}}}};
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
        const bool main = std::string(corner) == "bl";
        for (const char* kind : {"captain_fire_", "captain_rocket_fire_", "captain_jumper_glide_fire_"}) {
            const std::string name = std::string(kind) + corner;
            add(SoldierPose(name, 8, nullptr, main ? fire : std::vector<AnmNotesKey>{}), name);
        }
        for (const char* kind :
             {"captain_idle_", "captain_rocket_", "captain_jumper_glide_", "captain_reload_"}) {
            const std::string name = std::string(kind) + corner;
            add(SoldierPose(name, 15), name);
        }
    }
    add(SoldierPose("captain_barricade_fire_spray", 8, nullptr, fire), "captain_barricade_fire_spray");
    add(SoldierPose("captain_grenade_throw", 15, nullptr, {{9, {{"pelvis", "throw ref_rhand"}}}}),
        "captain_grenade_throw");
    for (const char* name : {"captain_turn",
                             "captain_attention",
                             "captain_grenade_stuck_1",
                             "captain_grenade_stuck_2",
                             "captain_idle_shiver",
                             "captain_idle_cough",
                             "captain_idle_sneeze",
                             "captain_idle_ball_adjust",
                             "captain_idle_check_time",
                             "captain_stand_scan_1",
                             "captain_stand_scan_2",
                             "captain_stand_scan_3",
                             "captain_stand_scan_4",
                             "captain_taunt1",
                             "captain_taunt2",
                             "captain_taunt3",
                             "captain_allfours_hit",
                             "captain_allfours_breathe",
                             "captain_allfours_stand_up",
                             "captain_hit_window",
                             "captain_sharkbite",
                             "captain_jumper_hit_ground",
                             "captain_jumper_hit_ground_get_up",
                             "captain_jumper_fall",
                             "captain_fall",
                             "captain_parachute",
                             "captain_barricade_hide",
                             "captain_barricade_reload",
                             "captain_barricade_peek",
                             "captain_jumper_forward",
                             "captain_jumper_land",
                             "captain_hang_into",
                             "captain_hanging",
                             "captain_blown_up",
                             "captain_blown_up_2",
                             "captain_blown_up_into",
                             "captain_idle_base_1",
                             "captain_idle_base_2",
                             "captain_idle_base_3"})
        add(SoldierPose(name, 15), name);
    for (const char* name :
         {"captain_run", "captain_run_scan", "captain_run_scared", "captain_march", "captain_limp"})
        add(SoldierWalk(name), name);
    // Rocked back by a hit, and upright again at its end.
    const struct {
        const char* name;
        int32_t ticks;
        float rock;
    } kHits[] = {{"captain_hit_1", 12, 0.3f},        {"captain_hit_2", 12, 0.3f},
                 {"captain_hit_mgun_3", 12, 0.3f},   {"captain_hit_mgun_4", 12, 0.3f},
                 {"captain_hit_small", 15, 0.45f},   {"captain_hit_small_2", 15, 0.45f},
                 {"captain_hit_med", 20, 0.6f},      {"captain_hit_med_2", 20, 0.6f},
                 {"captain_hit_long", 45, 0.7f},     {"captain_hit_long_2", 45, 0.7f},
                 {"captain_hit_in_back", 20, -0.6f}, {"captain_hit_fall_1", 20, 0.6f},
                 {"captain_hit_fall_2", 20, 0.6f},   {"captain_hit_fall_3", 20, 0.6f},
                 {"captain_hit_fall_4", 20, 0.6f}};
    for (const auto& hit : kHits) {
        const std::vector<BoneTurn> rocked = {Lean("spine", -hit.rock), Lean("head", -0.5f * hit.rock),
                                              Swing("l_upperarm", 0.8f * hit.rock),
                                              Swing("r_upperarm", 0.8f * hit.rock)};
        add(KeyedAnimation(hit.name, SoldierSkeleton(), hit.ticks, false,
                           {{0, {}}, {hit.ticks / 3, rocked}, {hit.ticks, {}}}),
            hit.name);
    }
    // Dying: down onto its knees and forward onto its face, arms out in
    // front; or back and round, arms flung wide, and it lies still.
    const std::vector<BoneTurn> kneeling = {Lean("pelvis", 0.5f), Swing("l_thigh", 1.2f),
                                            Swing("r_thigh", 1.2f), Lean("head", 0.4f)};
    const std::vector<BoneTurn> onItsFace = {Lean("pelvis", 1.5707964f), Swing("l_upperarm", 2.6f),
                                             Swing("r_upperarm", 2.4f), Lean("head", -0.3f)};
    add(KeyedAnimation("captain_death_1", SoldierSkeleton(), 24, false,
                       {{0, {}}, {8, kneeling}, {16, onItsFace}, {24, onItsFace}}),
        "captain_death_1");
    const std::vector<BoneTurn> reeling = {Lean("pelvis", -0.6f), Twist("pelvis", 0.5f),
                                           Spread("l_upperarm", 1.2f), Spread("r_upperarm", -1.2f)};
    const std::vector<BoneTurn> onItsBack = {Lean("pelvis", -1.5707964f), Twist("pelvis", 0.8f),
                                             Spread("l_upperarm", 1.4f),  Spread("r_upperarm", -1.4f),
                                             Spread("l_thigh", 0.3f),     Twist("head", -0.7f)};
    add(KeyedAnimation("captain_death_2", SoldierSkeleton(), 24, false,
                       {{0, {}}, {8, reeling}, {16, onItsBack}, {24, onItsBack}}),
        "captain_death_2");
    for (const char* name : {"captain_allfours_death", "captain_barricade_death", "captain_window_blown_out"})
        add(KeyedAnimation(name, SoldierSkeleton(), 20, false,
                           {{0, kneeling}, {10, onItsFace}, {20, onItsFace}}),
            name);
    return names;
}

// The soldier's walk: two seconds in which the spine sways a quarter turn
// either way and the legs stride with the arms swinging against them, with
// a step note on each foot.
AnmImageSpec SoldierWalk(const std::string& name, AnmTreeSpec body) {
    const float sway = 0.7853982f, stride = 0.5f, swing = 0.4f;
    auto key = [&](int32_t tick, float phase) {
        return BodyKey{tick,
                       {Twist("spine", sway * phase), Swing("l_thigh", -stride * phase),
                        Swing("r_thigh", stride * phase), Swing("l_upperarm", swing * phase),
                        Swing("r_upperarm", -swing * phase)}};
    };
    AnmImageSpec walk = KeyedAnimation(name, body, 60, true, {key(0, 1.0f), key(30, -1.0f), key(60, 1.0f)});
    walk.notes = {{15, {{"pelvis", "step_left"}}}, {45, {{"pelvis", "step_right"}}}};
    return walk;
}

// The soldier's run: a one-second cycle of long strides, leaning into the
// run with the arms pumping against the legs, a step note on each foot.
AnmImageSpec SoldierRun(const std::string& name, AnmTreeSpec body) {
    const float sway = 0.3f, stride = 0.9f, swing = 0.8f;
    auto key = [&](int32_t tick, float phase) {
        return BodyKey{tick,
                       {Lean("spine", 0.25f), Twist("spine", sway * phase), Swing("l_thigh", -stride * phase),
                        Swing("r_thigh", stride * phase), Swing("l_upperarm", swing * phase),
                        Swing("r_upperarm", -swing * phase)}};
    };
    AnmImageSpec run = KeyedAnimation(name, body, 30, true, {key(0, 1.0f), key(15, -1.0f), key(30, 1.0f)});
    run.notes = {{7, {{"pelvis", "step_left"}}}, {22, {{"pelvis", "step_right"}}}};
    return run;
}

// Standing and looking about: two seconds in which the head turns to one
// side (side 1 its left, -1 its right), then to the other, and back.
AnmImageSpec SoldierScan(const std::string& name, float side, AnmTreeSpec body) {
    const float look = 0.8f * side;
    return KeyedAnimation(name, body, 60, true,
                          {{0, {}}, {15, {Twist("head", look)}}, {45, {Twist("head", -look)}}, {60, {}}});
}

// A material of the bank texture lit by the level's lights.
SknMaterial Lit(const std::string& texture) {
    SknMaterial material;
    material.textures[0] = "textures\\" + texture + ".tga";
    return material;
}

// A box from (x0, y0, z0) to (x1, y1, z1) of the mesh's material m.
SknBox Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t m) {
    SknBox box;
    box.min[0] = x0, box.min[1] = y0, box.min[2] = z0;
    box.max[0] = x1, box.max[1] = y1, box.max[2] = z1;
    box.material = m;
    return box;
}

// A bone of the soldier's skin at (x, y, z) of the rest pose (its bind
// matrix takes bind space back by that, so that the rest pose keeps the
// body where it is modelled).
SknBone BoneAt(const std::string& name, float z, float x, float y) {
    SknBone bone{name};
    bone.bind[3] = -x;
    bone.bind[7] = -y;
    bone.bind[11] = -z;
    bone.bindFlags = 0x10;  // a translation
    return bone;
}

// A soldier's skin of boxes (each on one bone of its seven) in the texture.
// It has no hardware mesh: the renderer skins it on the processor.
SknImageSpec SoldierBoxSkin(const std::string& model, const std::vector<std::pair<SknBox, uint32_t>>& boxes,
                            const std::string& texture) {
    const float k = SoldierSize();
    std::vector<SknBox> onBones;
    for (auto [box, bone] : boxes) {
        for (int i = 0; i < 3; ++i) box.min[i] *= k, box.max[i] *= k;
        box.lowerBone = box.upperBone = bone;
        onBones.push_back(box);
    }
    const SknMeshSpec body =
        SknBoxMesh("body", onBones, {Lit(texture)},
                   {BoneAt("pelvis", 0.0f), BoneAt("spine", 0.8f * k), BoneAt("head", 1.6f * k),
                    BoneAt("l_thigh", 0.85f * k, 0.18f * k), BoneAt("r_thigh", 0.85f * k, -0.18f * k),
                    BoneAt("l_upperarm", 1.42f * k, 0.55f * k), BoneAt("r_upperarm", 1.42f * k, -0.55f * k)},
                   false, SknBoxParts::kEachMaterial);
    return SknNamed("models\\" + model + ".skn", {{"lod0", {body}}});
}

// The soldier's skin: a leg on each thigh, a torso on the spine, an arm on
// each upper arm and a head on the head bone, in a blue uniform, facing -y.
SknImageSpec SoldierSkin(const std::string& model, const std::string& texture) {
    return SoldierBoxSkin(model,
                          {{Box(0.02f, -0.2f, 0.0f, 0.35f, 0.2f, 0.9f), 3},
                           {Box(-0.35f, -0.2f, 0.0f, -0.02f, 0.2f, 0.9f), 4},
                           {Box(-0.4f, -0.25f, 0.9f, 0.4f, 0.25f, 1.5f), 1},
                           {Box(0.42f, -0.15f, 0.85f, 0.62f, 0.15f, 1.45f), 5},
                           {Box(-0.62f, -0.15f, 0.85f, -0.42f, 0.15f, 1.45f), 6},
                           {Box(-0.25f, -0.22f, 1.52f, 0.25f, 0.22f, 2.05f), 2}},
                          texture);
}

// The soldier's coarser level of detail, drawn from afar: the same legs and
// head, the torso and both arms one block on the spine (24 faces, not 36).
SknImageSpec SoldierFarSkin() {
    return SoldierBoxSkin("grunt_lod1",
                          {{Box(0.02f, -0.2f, 0.0f, 0.35f, 0.2f, 0.9f), 3},
                           {Box(-0.35f, -0.2f, 0.0f, -0.02f, 0.2f, 0.9f), 4},
                           {Box(-0.62f, -0.25f, 0.85f, 0.62f, 0.25f, 1.5f), 1},
                           {Box(-0.25f, -0.22f, 1.52f, 0.25f, 0.22f, 2.05f), 2}},
                          "uniform");
}

// The soldier's collision pose: its skeleton leaning forward by 20 degrees
// from the feet, the pose its ragdoll starts in.
constexpr float kLean = 0.34906585f;
AnmImageSpec SoldierCollisionPose() {
    AnmTreeSpec body = SoldierSkeleton();
    body.nodes[0].rotation[0] = std::sin(kLean / 2.0f);
    body.nodes[0].rotation[3] = std::cos(kLean / 2.0f);
    body.nodes[0].flags = 1;  // the stored rotation counts
    return AnmNamed("anims\\grunt_col.anm", 0, 30, 30, 1, {body});
}

// The soldier's collision model: a box on each bone of its skeleton (hips
// and legs, chest, head), each moved by its bone, joined by a hinge at the
// waist and a ragdoll joint at the neck where the collision pose puts them.
SknImageSpec SoldierCollisionSkin() {
    const float k = SoldierSize();
    const float rise = 0.8f * k;  // the skeleton's bones stand this far apart
    float boxes[3][6] = {{-0.35f, -0.25f, 0.0f, 0.35f, 0.25f, 0.8f},
                         {-0.4f, -0.25f, 0.0f, 0.4f, 0.25f, 0.8f},
                         {-0.25f, -0.25f, 0.0f, 0.25f, 0.25f, 0.6f}};
    for (auto& box : boxes)
        for (float& v : box) v *= k;
    const char* bones[3] = {"pelvis", "spine", "head"};
    std::vector<SknMeshSpec> parts;
    for (int i = 0; i < 3; ++i) {
        const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, rise * float(i), 0, 0, 0, 1};
        parts.push_back(SknBoneBoxMesh("part_" + std::to_string(i), bones[i], boxes[i], boxes[i] + 3, world));
    }
    SknImageSpec skin = SknNamed("models\\grunt_col.skn", {{"collision", parts}});
    // Leaning about x: up (0, 0, 1) becomes (0, -sin, cos).
    const float up[3] = {0.0f, -std::sin(kLean), std::cos(kLean)}, x[3] = {1.0f, 0.0f, 0.0f};
    const float waist[3] = {rise * up[0], rise * up[1], rise * up[2]};
    const float neck[3] = {2.0f * waist[0], 2.0f * waist[1], 2.0f * waist[2]};
    skin.constraints = {SknHinge("pelvis", "spine", waist, x, -0.8f, 0.8f),
                        SknRagdollJoint("spine", "head", neck, up, x)};
    return skin;
}

// The hut: stone walls 8 x 6 units and 4.5 high around its origin's x and
// above its y, under a red roof a little wider, drawn through the hardware path.
SknImageSpec HutSkin() {
    const SknMeshSpec hut = SknBoxMesh(
        "hut", {Box(-4.0f, 0.0f, 0.0f, 4.0f, 6.0f, 4.5f), Box(-4.5f, -0.5f, 4.5f, 4.5f, 6.5f, 5.3f, 1)},
        {Lit("hut_wall"), Lit("hut_roof")}, {}, true);
    return SknNamed("models\\hut_lod0.skn", {{"lod0", {hut}}});
}

namespace {

// The guns' blued steel, in its texture's own colour (it needs no light):
// dark and cold against the player's red coat.
SknMaterial GunMetal() {
    SknMaterial metal = Lit("gun_metal");
    metal.colours[0] = 0xFFFFFFFFu;
    return metal;
}

}  // namespace

// The machine gun in the player's and every soldier's hand: a bar from its
// grip to its muzzle, one part without a hardware mesh, so that the guns of
// all the soldiers in view are drawn together (each in its own hardware mesh,
// every gun would be a draw of its own).
SknImageSpec GunSkin() {
    const SknMeshSpec gun = SknBoxMesh("gun", {Box(-0.15f, -1.6f, -0.15f, 0.15f, 0.2f, 0.15f)}, {GunMetal()},
                                       {}, false, SknBoxParts::kEachMaterial);
    return SknNamed("models\\gun_lod0.skn", {{"lod0", {gun}}});
}

namespace {

// The mission's shots as the player sees them fly, each along its forward
// (-y) with its tail at the origin: the machine-gun bullet's tracer, a
// yellow streak 3 long behind it; the gurner's rocket, a grey body with a
// red nose and the bone "tail" its smoke leaves from; the sticky bomb, a
// red lump.
SknImageSpec ShotSkin(const std::string& name, const std::vector<SknBox>& boxes,
                      const std::vector<SknMaterial>& materials) {
    const SknMeshSpec mesh = SknBoxMesh(name, boxes, materials, {}, true);
    return SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {mesh}}});
}
SknMaterial Glowing(const std::string& texture) {
    SknMaterial material = Lit(texture);
    material.colours[0] = 0xFFFFFFFFu;  // its own colour: bright whatever the light
    return material;
}

}  // namespace

// A skin of one rigid mesh of boxes, drawn through the processor.
SknImageSpec PropSkin(const std::string& name, const std::vector<SknBox>& boxes,
                      const std::vector<SknMaterial>& materials) {
    return SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknBoxMesh(name, boxes, materials)}}});
}

// The stone table: a slab 4 units wide whose top stands 3 above the ground,
// that things dropped on it stand on (it collides with its polygons).
SknImageSpec TableSkin() {
    return PropSkin("table", {Box(-2.0f, -2.0f, 2.6f, 2.0f, 2.0f, 3.0f)}, {Lit("stone")});
}

namespace {

// A half-transparent pane's material in its texture's own colour.
SknMaterial Glass(const std::string& texture) {
    SknMaterial material = Lit(texture);
    material.flags = 0x0010;  // translucent
    material.blendKind = 2;   // blended by alpha
    material.opacity = 0.5f;
    material.colours[0] = 0xFFFFFFFFu;
    return material;
}

// A square pane of the material, 3.5 units a side, standing `depth` in
// front of its mesh's z = 0 plane and facing +z, drawn through the hardware path.
SknMeshSpec Pane(const std::string& name, const SknMaterial& material, float depth) {
    SknMeshSpec pane = SknHWSquareMesh(name, material, 1.75f);
    for (SknPosition& p : pane.positions) p.p[2] = depth;
    for (uint32_t v = 0; v < pane.hw.vertexCount; ++v) std::memcpy(&pane.hw.data[0][32 * v + 8], &depth, 4);
    return pane;
}

}  // namespace

// A glass case of two panes 1.2 units apart: a red one in front (+z) and a
// blue one behind, each a translucent part; the front one comes first in
// the skin. The case is placed turned so that its +z faces -y.
SknImageSpec GlassSkin() {
    return SknNamed(
        "models\\glass_case_lod0.skn",
        {{"lod0", {Pane("front", Glass("glass_red"), 0.6f), Pane("back", Glass("glass_blue"), -0.6f)}}});
}

// The reference pose of a rigid prop: one bone at its origin.
AnmImageSpec PropPose(const std::string& name) {
    return AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(name, {"root"}, 0.0f)});
}

void AddStoneBlock(SampleLevel* level, const std::string& name, const SknBox& box) {
    level->skins.push_back(PropSkin(name, {box}, {Lit("stone")}));
    level->anims.push_back(PropPose(name));
    level->tables.push_back(
        {name + "_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level->templates.push_back({name, {name + "_ref"}, {name + "_lod0"}, name + "_props"});
}

// The hut's reference pose (and its idle, the same pose): its wall, and the
// point on the front wall (facing the opening shot, right of the glass case and
// high enough that the soldiers in front leave most of it in view)
// where the building paints its bullseye target. With two animations the
// hut gets a node cache.
AnmImageSpec HutPose(const std::string& name) {
    AnmTreeSpec hut = AnmChainTree("hut", {"wall"}, 0.0f);
    AnmNodeSpec bullseye;
    bullseye.name = "Ref_bullseye";
    bullseye.parent = "wall";
    bullseye.positionTrack = {
        6, 0, 0, 0, {AnmFloatKey(0, {2.2f, 0, 2.9f}), AnmFloatKey(30, {2.2f, 0, 2.9f})}, 0.0f};
    hut.nodes.push_back(bullseye);
    return AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {hut});
}

// The barracks' pose: the hut's, with the exit its troops walk out through,
// 12 units to one side of its origin.
AnmImageSpec BarracksPose(const std::string& name) {
    AnmTreeSpec hut = AnmChainTree("hut", {"wall"}, 0.0f);
    AnmNodeSpec exit;
    exit.name = "ref_exit_00";
    exit.parent = "wall";
    exit.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {12, 0, 0}), AnmFloatKey(30, {12, 0, 0})}, 0.0f};
    hut.nodes.push_back(exit);
    return AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {hut});
}

// The mission's opening shot: a camera bone "Camera01" that looks across
// the ground and comes down towards the soldiers over four seconds, to 10
// above the ground and about 12 from the nearer soldier: it looks over the
// man-sized guards at what lies beyond them.
AnmImageSpec IntroFlight() {
    AnmTreeSpec body = SoldierSkeleton();
    AnmNodeSpec camera;
    camera.name = "Camera01";
    camera.parent = "pelvis";
    camera.kind = 1;  // a camera node
    camera.fov = 1.0f;
    camera.nearClip = 0.5f;
    camera.farClip = 2000.0f;
    // Linear vector keys (type 6).
    camera.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, -40, 12}), AnmFloatKey(120, {0, -26, 10})}, 0.0f};
    // Turned from looking down to looking along +y, 24 degrees below the
    // horizon, across the ground (node rotations are stored as their conjugate).
    const float half = 0.5f * 66.0f * 3.14159265f / 180.0f;
    camera.rotationTrack = {9, 0, 0, 0, {AnmFloatKey(0, {-std::sin(half), 0, 0, std::cos(half)})}, 0.0f};
    body.nodes.push_back(camera);
    return AnmNamed("anims\\intro_fly.anm", 0, 120, 30, 1, {body});
}

// What starts the opening shot: a note at its first frame that plays the
// camera path on the level's path object.
AnmImageSpec IntroCue() {
    AnmImageSpec cue = AnmNamed("anims\\intro_cue.anm", 0, 30, 30, 1, {SoldierSkeleton()});
    cue.notes = {{0, {{"", "camera_path_absolute intro_fly"}}}};
    return cue;
}

// The shots' models (ShotSkin) and their poses.
void AddMissionShotModels(SampleLevel* level) {
    level->skins.push_back(
        ShotSkin("tracer", {Box(-0.12f, 0.0f, -0.12f, 0.12f, 3.0f, 0.12f)}, {Glowing("tracer")}));
    level->skins.push_back(ShotSkin(
        "rocket",
        {Box(-0.15f, -0.3f, -0.15f, 0.15f, 1.0f, 0.15f), Box(-0.1f, -0.6f, -0.1f, 0.1f, -0.3f, 0.1f, 1)},
        {Lit("rocket"), Glowing("sticky_bomb")}));
    level->skins.push_back(
        ShotSkin("sticky_bomb", {Box(-0.3f, -0.3f, -0.3f, 0.3f, 0.3f, 0.3f)}, {Glowing("sticky_bomb")}));
    level->anims.push_back(PropPose("tracer"));
    level->anims.push_back(PropPose("sticky_bomb"));
    AnmTreeSpec rocket{"rocket", "", {FixedNode("root", "", 0, 0, 0), FixedNode("tail", "root", 0, 1.0f, 0)}};
    level->anims.push_back(AnmNamed("anims\\rocket_ref.anm", 0, 30, 30, 1, {rocket}));
}
