// Things placed beside the characters: the mirror ball with its
// environment-map marker, the mounted gun with the timed bomb and the
// health generator, the pub with its reward poster, the player's shark gun,
// and the base turret on its fortress wall.
#include <algorithm>
#include <cmath>

#include "tests/support/anm_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/bodies.h"
#include "tools/sample/sample_parts.h"

namespace {

// A ball of the given radius about its origin, lifted so that it rests on
// the ground: bands of a triangle strip each, from the top down, drawn
// through the hardware path, its normals pointing out.
SknMeshSpec BallMesh(const std::string& name, const SknMaterial& material, float radius) {
    constexpr int kAround = 24, kBands = 12;
    SknMeshSpec mesh;
    mesh.name = name;
    mesh.materialSpecs = {material};
    const float pi = 3.14159265f;
    for (int ring = 0; ring <= kBands; ++ring) {
        const float down = pi * float(ring) / float(kBands), z = std::cos(down), r = std::sin(down);
        for (int a = 0; a <= kAround; ++a) {
            const float east = 2.0f * pi * float(a) / float(kAround);
            const float normal[3] = {r * std::cos(east), r * std::sin(east), z};
            SknPosition p;
            for (int k = 0; k < 3; ++k) p.p[k] = radius * normal[k];
            p.p[2] += radius;
            const float uv[2] = {float(a) / float(kAround), float(ring) / float(kBands)};
            const uint32_t index = uint32_t(mesh.positions.size());
            mesh.positions.push_back(p);
            mesh.normals.push_back({normal[0], normal[1], normal[2]});
            mesh.positionIndex.push_back(index);
            mesh.normalIndex.push_back(index);
            SknAddHWVertex(mesh, p.p, normal, uv);
        }
    }
    SknFinishHWRecord(mesh);
    mesh.hw.fvf = 0x112;  // a position, a normal and one coordinate set: drawn with its normals
    const uint32_t row = kAround + 1;
    for (int band = 0; band < kBands; ++band) {
        SknPrimitive part;
        part.first = uint32_t(band) * row;
        part.count = 2 * row;
        part.hwTriangles = true;
        for (uint32_t a = 0; a < row; ++a) {
            const uint32_t top = part.first + a, bottom = top + row;
            part.strip.push_back(uint16_t(top));
            part.strip.push_back(uint16_t(bottom));
            if (a + 1 < row) {
                // Seen from outside, east to the right and up: both turn the same way.
                part.triangles.insert(part.triangles.end(),
                                      {top, bottom, top + 1, top + 1, bottom, bottom + 1});
            }
        }
        mesh.primitives.push_back(part);
    }
    return mesh;
}

}  // namespace

// A mirror ball beside the player's way: a dark ball 2.4 across that
// reflects what is round it (a grey-level material, stage 0 the cube map of
// the nearest environment-map marker), and the marker a unit above it (at
// its middle the faces would show the ball's inside), redrawing its six
// faces every two seconds, 64 texels a side. The ball takes no part in the
// physics (inert), so nothing bumps into it or sees it in the way.
void AddMirrorBall(SampleLevel* level, float x, float y) {
    constexpr float kRadius = 1.2f;
    // The reflection scaled by the grey level, plus the near-black base
    // texture as lit.
    level->patterns.push_back(PixelTexture("mirror_base", 2, std::vector<uint32_t>(16, 0xFF141414u)));
    SknMaterial mirror = Lit("mirror_base");
    mirror.flags = 0x0004;  // grey level: the reflection
    mirror.grey = 0.9f;
    level->skins.push_back(
        SknNamed("models\\mirror_ball_lod0.skn", {{"lod0", {BallMesh("mirror_ball", mirror, kRadius)}}}));
    level->anims.push_back(PropPose("mirror_ball"));
    level->tables.push_back({"mirror_ball_props", {PropValue::Bool("inert", true)}});
    level->templates.push_back(
        {"mirror_ball", {"mirror_ball_ref"}, {"mirror_ball_lod0"}, "mirror_ball_props"});
    level->instances.push_back(PlaceInstance("mirror_ball", x, y, 0.0f));
    level->tables.push_back(
        {"env_marker_props",
         {PropValue::String("behavior", "EnvMapMarker"), PropValue::Int("EnvMapSize", 64),
          PropValue::Float("EnvMapFreq", 0.5f), PropValue::Float("EnvMapNearClip", 0.5f)}});
    level->templates.push_back({"env_marker", {}, {}, "env_marker_props"});
    level->instances.push_back(PlaceInstance("env_marker", x, y, 2.0f * kRadius + 1.0f));
}

// The mounted gun, the timed bomb and the health the bomb's blast calls up.
// The gun stands right of the player's start, within its use radius (9) of
// it, turned to point along +x at the soldier that the timer drops as a
// ragdoll (its collision bodies are what rays meet); its camera sits 14
// behind and 5 above its pivot, looking over the barrel 15 degrees down. The
// player leaves it 12 behind it, out of its reach and beside the bomb; the
// bomb's blast (which hurts the player) switches on a generator there,
// which drops a health pickup onto the player.
void AddSampleTurretAndBomb(SampleLevel* level) {
    constexpr uint32_t kExplode = 520;
    // Looking along -y, 15 degrees down (a half turn about (0, sin 37.3, cos 37.3)).
    const float look[4] = {0.0f, 0.6060f, 0.7955f, 0.0f};
    AnmTreeSpec gun{"stig_gun", "", {}};
    gun.nodes = {FixedNode("root", "", 0, 0, 0), FixedNode("pivot", "root", 0, 0, 2.0f),
                 FixedNode("muzzle", "pivot", 0, -2.5f, 0.2f), FixedNode("seat", "root", 0, 1.5f, 0),
                 FixedNode("exit", "root", 0, 12.0f, 0),
                 FixedNode("gun_eye", "pivot", 0, 14.0f, 5.0f, 1.0f, look)};
    for (const char* name : {"stig_gun_idle", "stig_gun_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {gun}));
    level->skins.push_back(PropSkin("stig_gun",
                                    {Box(-0.3f, -0.3f, 0.0f, 0.3f, 0.3f, 2.0f),
                                     Box(-0.2f, -2.5f, 1.9f, 0.2f, 0.5f, 2.3f)},
                                    {Lit("stone")}));
    level->tables.push_back(
        {"stig_props",
         {PropValue::String("behavior", "stig_mgun_turret"), PropValue::String("projectile_name", "proj_mgun_bullet"),
          PropValue::String("emitter_bone_name", "muzzle"), PropValue::String("muzzle_bone_name", "muzzle"),
          PropValue::String("camera_bone_name", "gun_eye"), PropValue::String("player_bone_name", "seat"),
          PropValue::String("player_exit_bone_name", "exit"), PropValue::String("pivot_bone_name", "pivot"),
          PropValue::Int("message_radius", 9), PropValue::Float("recycle_time", 0.2f),
          PropValue::Float("max_health", 200.0f), PropValue::Float("collision_radius", 1.0f)}});
    level->tables.push_back(
        {"tickerbomb_props",
         {PropValue::String("behavior", "player_tickerbomb"), PropValue::Int("message_radius", 10),
          PropValue::Float("area_damage", 10.0f), PropValue::Float("damage_radius_outer", 6.0f),
          PropValue::Float("impact_force", 0.0f), PropValue::Word("send_trigger_explode", kExplode),
          PropValue::Float("collision_radius", 0.8f)}});
    level->tables.push_back(
        {"generator_props",
         {PropValue::String("behavior", "pickup_generator"), PropValue::Word("listen_activate_trigger", kExplode),
          PropValue::String("generated_ammo_name", "health_pack"), PropValue::Float("delay_time", 30.0f)}});
    level->tables.push_back(
        {"health_props",
         {PropValue::String("behavior", "pickup_health"), PropValue::Int("num_health", 25),
          PropValue::Int("sphere_radius", 3), PropValue::Float("collision_radius", 0.5f),
          PropValue::Float("linger_time", 20.0f), PropValue::Bool("movable", true),
          PropValue::Float("upward_force", 0.5f)}});
    level->templates.push_back({"mounted_gun", {"stig_gun_idle", "stig_gun_ref"}, {"stig_gun_lod0"}, "stig_props"});
    level->templates.push_back({"player_tickerbomb", {"crate_ref"}, {"crate_lod0"}, "tickerbomb_props"});
    level->templates.push_back({"health_generator", {}, {}, "generator_props"});
    level->templates.push_back({"health_pack", {}, {}, "health_props"});
    // Its forward (-y of its own) along +x: a quarter turn about z.
    InstanceSpec gunAt = PlaceInstance("mounted_gun", 4.0f, 8.0f, 0.0f);
    gunAt.placement[0] = 0.0f;
    gunAt.placement[1] = -1.0f;
    gunAt.placement[4] = 1.0f;
    gunAt.placement[5] = 0.0f;
    level->instances.push_back(gunAt);
    level->instances.push_back(PlaceInstance("player_tickerbomb", -8.0f, 11.0f, 0.0f));
    level->instances.push_back(PlaceInstance("health_generator", -8.0f, 8.0f, 0.0f));
}

// The pub: a small building of the hut's walls whose doorway (radius 3)
// opens toward the player's start, with its exit point a little beyond it.
// It offers the gurner (which the player carries, so not shown) and the
// rifle, the guy fawkes as its special weapon, and a pool of 30 health.
// Its wall carries the reward poster, whose picture is the texture
// "b_wanted_reward". Its polygons are its collision, which the camera's rays
// meet: it fades while the camera looks past it at the player at its doorway.
constexpr float kPubX = 20.0f, kPubY = -3.0f;

namespace {

// The reward poster's picture: a parchment, 64 texels a side, framed by a
// dark border 3 texels wide with a thin inner rule, and a dark band across
// its upper part; the money is written into the free space below it.
TextureBankEntry WantedPosterTexture() {
    constexpr int kSize = 64;
    std::vector<uint32_t> texels(kSize * kSize, 0xFFE8D8A0u);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int edge = std::min(std::min(x, y), std::min(kSize - 1 - x, kSize - 1 - y));
            const bool band = y >= 12 && y < 16 && x >= 10 && x < kSize - 10;
            if (edge < 3 || edge == 5 || band) texels[size_t(y) * kSize + size_t(x)] = 0xFF3A2410u;
        }
    return PixelTexture("b_wanted_reward", 6, texels);
}

}  // namespace

void AddSamplePub(SampleLevel* level) {
    AnmTreeSpec pub{"pub", "", {}};
    pub.nodes = {FixedNode("root", "", 0, 0, 0), FixedNode("doorway", "root", 0, 5.0f, 0),
                 FixedNode("exit", "root", 0, 8.0f, 0)};
    for (const char* name : {"pub_idle", "pub_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {pub}));
    level->skins.push_back(PropSkin("pub", {Box(-3.0f, -3.0f, 0.0f, 3.0f, 3.0f, 3.5f), Box(-3.5f, -3.5f, 3.5f, 3.5f, 3.5f, 4.5f, 1)},
                                    {Lit("hut_wall"), Lit("hut_roof")}));
    level->tables.push_back(
        {"pub_props",
         {PropValue::String("behavior", "pub"), PropValue::Bool("has_gurner", true), PropValue::Bool("has_rifle", true),
          PropValue::Bool("has_guyfawkes", true), PropValue::Int("health_pool", 30),
          PropValue::String("doorway_bone_name", "doorway"), PropValue::Float("doorway_entry_radius", 3.0f),
          PropValue::String("player_exit_bone_name", "exit"), PropValue::Bool("collide_poly", true)}});
    level->templates.push_back({"pub", {"pub_idle", "pub_ref"}, {"pub_lod0"}, "pub_props"});
    // The poster: a thin board on the pub's front wall.
    level->patterns.push_back(WantedPosterTexture());
    level->skins.push_back(PropSkin("prop_rewardposter", {Box(-1.0f, 0.0f, 0.0f, 1.0f, 0.1f, 1.4f)},
                                    {Lit("b_wanted_reward")}));
    level->anims.push_back(PropPose("prop_rewardposter"));
    level->templates.push_back({"prop_rewardposter", {"prop_rewardposter_ref"}, {"prop_rewardposter_lod0"}, ""});
    // Its sounds: the loop outside, the bustle inside, the shop's cues and the landlord's lines.
    level->sounds.push_back(Tone("amb_pub_exterior_lp", 180.0f, 1.0f, 2000.0f));
    level->sounds.push_back(Tone("amb_pub_busy", 240.0f, 1.0f, 2000.0f));
    const std::pair<const char*, float> cues[] = {{"ui_pub_enter", 500.0f},   {"ui_pub_exit", 400.0f},
                                                  {"ui_pub_move_1", 800.0f},  {"ui_pub_move_2", 900.0f},
                                                  {"ui_pub_pickup", 700.0f},  {"ui_pub_putdown", 600.0f}};
    for (const auto& [name, hz] : cues) level->sounds.push_back(Tone(name, hz, 0.15f, 3000.0f));
    for (const char* line :
         {"PE150013_Pub_Once_Intro", "PE150015_Pub_Once_Sniper", "PE150020_Pub_Once_Vindaloo",
          "PE150018_Pub_Once_Topsy", "PE150016_Pub_Ambient_Vindaloo", "PE150021_Pub_Ambient_Sticky",
          "PE150022_Pub_Ambient_l1_l2", "PE150023_Pub_Ambient_l3_l4_l5", "PE150024_Pub_Ambient_l2_3_4_5",
          "PE150014_Pub_Ambient", "PE150025_Pub_Ambient", "PE150056_Pub_Ambient", "PE150057_Pub_Ambient",
          "PE150059_Pub_Ambient", "PE150060_Pub_Ambient", "PE250014_Pub_Ambient", "PE250015_Pub_Ambient",
          "PE250016_Pub_Ambient", "PE250017_Pub_Ambient", "PE250018_Pub_Ambient", "PE250051_Pub_Ambient",
          "JON50081_Ambient", "JON50045_Ambient", "ROM50169_Pub"})
        level->sounds.push_back(Tone(line, 200.0f, 0.4f, 2500.0f));
    level->instances.push_back(PlaceInstance("pub", kPubX, kPubY, 0.0f));
    // Turned half a turn, so that the face its picture reads upright on faces
    // away from the wall, toward the doorway's side.
    InstanceSpec poster = PlaceInstance("prop_rewardposter", kPubX + 1.8f, kPubY + 3.1f, 1.2f);
    poster.placement[0] = poster.placement[5] = -1.0f;
    level->instances.push_back(poster);
}

namespace {

// The shark's colours: a blue-grey back, a pale belly and the dark of its mouth.
SknMaterial SharkSkin() {
    return Lit("shark_skin");
}
SknMaterial SharkBelly() {
    return Lit("shark_belly");
}
SknMaterial SharkMouth() {
    SknMaterial mouth = Lit("shark_mouth");
    mouth.colours[0] = 0xFFFFFFFFu;  // dark whatever the light
    return mouth;
}

// Boxes of a rigid model moved by its one bone "root" (the biting shark rises on it).
SknImageSpec RootSkin(const std::string& name, std::vector<SknBox> boxes,
                      const std::vector<SknMaterial>& materials) {
    for (SknBox& box : boxes) box.lowerBone = box.upperBone = 0;
    return SknNamed(
        "models\\" + name + "_lod0.skn",
        {{"lod0",
          {SknBoxMesh(name, boxes, materials, {BoneAt("root", 0.0f)}, false, SknBoxParts::kEachMaterial)}}});
}

}  // namespace

// The shark gun fires a land shark: a shark 5 long (nose along -y) that
// arcs out of the gun, burrows where it comes down and swims under the
// ground, its fin cutting through the grass (the fin's model stands 5 high
// on the swimming shark, 3 to 10 below the ground: out of it by up to 2
// while it swims near the surface, under it once it dives to bite); the
// bite is a shark of its own that shoots up out of the ground round its
// victim, jaws wide, and sinks back within a second. It dives for the bite
// 12 from its victim, so that the fin is seen coming.
void AddSampleSharkGun(SampleLevel* level) {
    level->textures.push_back({"shark_skin", 0xFF5E7486u});
    level->textures.push_back({"shark_belly", 0xFFD8D8D0u});
    level->textures.push_back({"shark_mouth", 0xFF401018u});
    level->skins.push_back(PropSkin("landshark_flying",
                                    {Box(-0.5f, -2.5f, -0.5f, 0.5f, 2.0f, 0.5f),        // body
                                     Box(-0.45f, -2.3f, -0.7f, 0.45f, 1.5f, -0.5f, 1),  // belly
                                     Box(-0.08f, -0.3f, 0.5f, 0.08f, 0.8f, 1.6f),       // fin
                                     Box(-0.08f, 2.0f, -0.7f, 0.08f, 2.7f, 1.0f),       // tail
                                     Box(-1.3f, -1.0f, -0.2f, 1.3f, -0.4f, -0.05f)},    // side fins
                                    {SharkSkin(), SharkBelly()}));
    level->skins.push_back(
        PropSkin("landshark_fin",
                 {Box(-0.12f, -1.4f, 0.0f, 0.12f, 1.2f, 3.5f), Box(-0.1f, -0.6f, 3.5f, 0.1f, 1.2f, 4.4f),
                  Box(-0.08f, 0.2f, 4.4f, 0.08f, 1.3f, 5.0f)},
                 {SharkSkin()}));
    // The biting shark stands on its tail, its open jaws (round a mouth wide
    // enough for a soldier) at the top.
    level->skins.push_back(RootSkin("landshark",
                                    {Box(-1.8f, -1.8f, -7.0f, 1.8f, 1.8f, 0.0f),  // body
                                     Box(-1.9f, -2.0f, 0.0f, 1.9f, -1.4f, 2.8f),  // upper jaw
                                     Box(-1.9f, 1.4f, 0.0f, 1.9f, 2.0f, 2.0f),    // lower jaw
                                     Box(-2.0f, -1.4f, 0.0f, -1.4f, 1.4f, 2.3f),  // the jaws' sides
                                     Box(1.4f, -1.4f, 0.0f, 2.0f, 1.4f, 2.3f),
                                     Box(-1.4f, -1.4f, -0.2f, 1.4f, 1.4f, 0.0f, 1)},  // the mouth
                                    {SharkSkin(), SharkMouth()}));
    level->anims.push_back(PropPose("landshark_flying"));
    level->anims.push_back(PropPose("landshark_fin"));
    const AnmTreeSpec bite{"landshark", "", {FixedNode("root", "", 0, 0, 0)}};
    level->anims.push_back(AnmNamed("anims\\landshark_ref.anm", 0, 30, 30, 1, {bite}));
    // Up out of the ground round its victim in a third of a second, the jaws
    // held there, and down again: a second in all.
    const std::vector<BodyKey> rise = {{0, {}, -7.5f}, {8, {}, 1.5f}, {20, {}, 1.5f}, {30, {}, -7.5f}};
    for (const char* name : {"sharkbite_grunt", "sharkbite_captain"})
        level->anims.push_back(KeyedAnimation(name, bite, 30, false, rise));
    level->tables.push_back(
        {"sharkgun_props",
         {PropValue::String("behavior", "player_sharkgun"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_sharkgun_projectile"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Float("recycle_time", 1.0f)}});
    // The shark hunts for four seconds after its arc, then sinks away.
    level->tables.push_back(
        {"shark_props",
         {PropValue::String("behavior", "proj_sharkgun_projectile"),
          PropValue::Float("collision_radius", 0.5f), PropValue::Float("lifetime", 4.0f),
          PropValue::Float("speed", 50.0f), PropValue::Float("submerge_attack_distance", 12.0f)}});
    level->tables.push_back({"shark_fin_props", {PropValue::String("behavior", "landshark_fin")}});
    level->tables.push_back(
        {"shark_bite_props",
         {PropValue::String("behavior", "landshark"), PropValue::String("ref_anim_name", "landshark_ref")}});
    level->templates.push_back({"player_sharkgun", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "sharkgun_props"});
    level->templates.push_back(
        {"proj_sharkgun_projectile", {"landshark_flying_ref"}, {"landshark_flying_lod0"}, "shark_props"});
    level->templates.push_back(
        {"landshark_fin", {"landshark_fin_ref"}, {"landshark_fin_lod0"}, "shark_fin_props"});
    level->templates.push_back({"landshark",
                                {"landshark_ref", "sharkbite_grunt", "sharkbite_captain"},
                                {"landshark_lod0"},
                                "shark_bite_props"});
}

void AddSampleBaseTurret(SampleLevel* level, uint32_t tag) {
    // The gun: two barrels either side of its pivot and the mortar between
    // them, all pointing along -y; the gunner's seat behind, the camera 12
    // behind and 4 above the pivot, looking along -y 10 degrees down.
    const float look[4] = {0.0f, 0.6593f, 0.7518f, 0.0f};
    AnmTreeSpec gun{"base_gun", "", {}};
    gun.nodes = {FixedNode("root", "", 0, 0, 0),
                 FixedNode("pivot", "root", 0, 0, 2.0f),
                 FixedNode("muzzle_l", "pivot", -0.8f, -2.5f, 0.2f),
                 FixedNode("muzzle_r", "pivot", 0.8f, -2.5f, 0.2f),
                 FixedNode("mortar", "pivot", 0, -1.5f, 1.0f),
                 FixedNode("seat", "root", 0, 1.5f, 0),
                 FixedNode("gun_eye", "pivot", 0, 12.0f, 4.0f, 1.0f, look)};
    for (const char* name : {"base_gun_idle", "base_gun_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {gun}));
    // The gunner's way in: half a second before the gun answers the controls.
    level->anims.push_back(AnmNamed("anims\\base_turret_enter.anm", 0, 15, 30, 1, {gun}));
    level->skins.push_back(PropSkin("base_gun",
                                    {Box(-1.2f, -0.6f, 0.0f, 1.2f, 0.6f, 2.0f),
                                     Box(-1.0f, -2.5f, 1.9f, -0.6f, 0.5f, 2.3f),
                                     Box(0.6f, -2.5f, 1.9f, 1.0f, 0.5f, 2.3f)},
                                    {Lit("stone")}));
    // The wall's track: "ref_base_turret" runs from x -250 to x 250 over
    // 500 seconds of the animation (one unit a second); the trolley enters
    // it halfway, where the wall stands.
    AnmTreeSpec wall{"base_wall", "", {}};
    AnmNodeSpec track;
    track.name = "ref_base_turret";
    track.parent = "root";
    track.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {-250, 0, 0}), AnmFloatKey(15000, {250, 0, 0})}, 0.0f};
    wall.nodes = {FixedNode("root", "", 0, 0, 0), track};
    level->anims.push_back(AnmNamed("anims\\base_defend_wall_ref.anm", 0, 15000, 30, 1, {wall}));
    level->anims.push_back(AnmNamed("anims\\base_wall_idle.anm", 0, 30, 30, 1, {wall}));
    level->skins.push_back(PropSkin("base_wall", {Box(-30.0f, 1.0f, 0.0f, 30.0f, 2.0f, 1.5f)}, {Lit("stone")}));
    level->tables.push_back(
        {"base_turret_props",
         {PropValue::String("behavior", "base_turret"), PropValue::Word("tag", tag),
          PropValue::String("projectile_name", "proj_base_turret_bullet"),
          PropValue::String("emitter_bone_name", "muzzle_l"), PropValue::String("emitter_bone_name_2", "muzzle_r"),
          PropValue::String("muzzle_bone_name", "muzzle_l"), PropValue::String("muzzle_bone_name_2", "muzzle_r"),
          PropValue::String("mortar_projectile_name", "proj_base_mortar"),
          PropValue::String("mortar_emitter_bone_name", "mortar"), PropValue::String("camera_bone_name", "gun_eye"),
          PropValue::String("player_bone_name", "seat"), PropValue::String("pivot_bone_name", "pivot"),
          PropValue::Float("recycle_time", 0.25f), PropValue::Float("mortar_recycle_time", 1.0f),
          PropValue::Float("side_max_speed", 20.0f), PropValue::Float("side_accel", 40.0f),
          PropValue::Float("side_stop_accel", 40.0f), PropValue::Float("max_health", 500.0f),
          PropValue::Float("collision_radius", 1.5f)}});
    level->tables.push_back(
        {"base_wall_props", {PropValue::String("behavior", "fortress_wall"), PropValue::Word("tag", tag)}});
    level->tables.push_back(
        {"base_bullet_props",
         {PropValue::String("behavior", "proj_base_turret_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 150.0f), PropValue::Float("damage", 10.0f)}});
    level->tables.push_back(
        {"base_mortar_props",
         {PropValue::String("behavior", "proj_base_mortar"), PropValue::Float("collision_radius", 0.4f),
          PropValue::Float("speed", 60.0f), PropValue::Float("damage", 30.0f), PropValue::Float("area_damage", 40.0f),
          PropValue::Float("damage_radius_inner", 2.0f), PropValue::Float("damage_radius_outer", 8.0f)}});
    level->templates.push_back(
        {"base_turret", {"base_gun_idle", "base_gun_ref", "base_turret_enter"}, {"base_gun_lod0"}, "base_turret_props"});
    level->templates.push_back(
        {"base_wall", {"base_wall_idle", "base_defend_wall_ref"}, {"base_wall_lod0"}, "base_wall_props"});
    level->templates.push_back({"proj_base_turret_bullet", {}, {}, "base_bullet_props"});
    level->templates.push_back({"proj_base_mortar", {}, {}, "base_mortar_props"});
}
