#include "tools/sample_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

#include "tests/support/audio_writer.h"
#include "tests/support/big_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/fx_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/movie_writer.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/shader_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample_bodies.h"

namespace {

constexpr uint32_t kPropertyTag = 0x00BEADEDu;
constexpr uint32_t kTemplateTag = 0x00BADA55u;
constexpr uint32_t kInstanceTag = 0xBABEBABEu;
constexpr uint32_t kLayerZero = 0x001;  // spawned when the level starts in layer 0
constexpr uint32_t kSoundRate = 22050;
constexpr uint32_t kRumbleTag = 0x00FFDBACu;

// A mono tone of the given length, fading in and out so it starts and ends quietly.
AudioDefSpec Tone(const std::string& name, float hz, float seconds, float amplitude) {
    const size_t count = size_t(seconds * kSoundRate);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double fade = std::min(1.0, std::min(double(i), double(count - i)) / 500.0);
        samples[i] = int16_t(amplitude * fade * std::sin(2.0 * M_PI * hz * double(i) / kSoundRate));
    }
    AudioDefSpec d;
    d.name = name;
    d.rate = kSoundRate;
    d.data = Samples16(samples);
    return d;
}

// The controller rumbles every level carries: a short thud and a humming loop.
std::vector<RumbleSpec> Rumbles() {
    RumbleSpec thud;
    thud.name = "rumble_thud";
    thud.motors[0] = {0.0f, 0.05f, 0.1f, 0.2f, 0.0f, 0.1f, 0.35f, 1.0f, 1.0f, 1};
    RumbleSpec hum;
    hum.name = "rumble_engine_lp";
    hum.motors[1] = {0.0f, 0.2f, 0.0f, 0.0f, 0.6f, 0.5f, 1.0f, 4.0f, 0.5f, 2};
    return {thud, hum};
}

// The music track the music manager starts while there is no player: a
// segment streamed from a WAV file (with a chunk of text before its samples,
// as sound tools write them) that follows itself.
constexpr char kMusicFile[] = "music\\l2amb.wav";

std::string MusicWav() {
    return RiffBuilder()
        .Chunk("LIST", std::string("INFOISFT\x0c\0\0\0sample data\0", 24))
        .Format(1, 1, kSoundRate, 16)
        .Chunk("data", Tone("l2amb", 220.0f, 2.0f, 2000.0f).data)
        .Build();
}

// The sounds every level carries: a wind loop and a bird call for its
// ambient emitter, and the music track.
std::vector<AudioDefSpec> LevelSounds() {
    constexpr uint32_t kStreamedMusic = 0x40 | 0x2000000;
    AudioDefSpec music;
    music.name = "l2amb";
    music.flags = kStreamedMusic;
    music.streamName = kMusicFile;
    music.follow = {"l2amb"};
    // The victory and defeat tracks play the same segment once.
    AudioDefSpec victory = music, defeat = music;
    victory.name = "l2vic";
    defeat.name = "l2def";
    victory.follow.clear();
    defeat.follow.clear();
    return {Tone("amb_wind_lp", 110.0f, 2.0f, 3000.0f), Tone("amb_bird", 1760.0f, 0.2f, 6000.0f), music,
            victory, defeat};
}

// The menus' sounds: the selection moving, the one-entry select, the three
// command sounds one of which plays at random, and going back.
std::vector<AudioDefSpec> MenuSounds() {
    return {Tone("ui_move", 660.0f, 0.05f, 2500.0f),     Tone("ui_select", 880.0f, 0.08f, 2500.0f),
            Tone("ui_select_1", 784.0f, 0.08f, 2500.0f), Tone("ui_select_2", 831.0f, 0.08f, 2500.0f),
            Tone("ui_select_3", 880.0f, 0.08f, 2500.0f), Tone("ui_cancel", 392.0f, 0.1f, 2500.0f)};
}

// The peasants' cues and lines: picked up, dropped off, and what the
// peasant, the player and a companion say then; and the sheep's cries; short tones.
const std::vector<AudioDefSpec>& PeasantSounds() {
    static const std::vector<AudioDefSpec> sounds = [] {
        std::vector<AudioDefSpec> list = {Tone("ui_peasant_pickup", 660.0f, 0.2f, 3000.0f),
                                          Tone("ui_peasant_release", 520.0f, 0.2f, 3000.0f),
                                          Tone("ctr_sheep_scream_1", 900.0f, 0.3f, 3000.0f),
                                          Tone("ctr_sheep_scream_2", 950.0f, 0.3f, 3000.0f),
                                          Tone("ctr_sheep_scream_3", 1000.0f, 0.3f, 3000.0f)};
        for (const char* name :
             {"PE150042_PeasantPickUp", "PE150044_PeasantPickUp", "PE150045_PeasantPickUp",
              "PE150046_PeasantPickUp", "PE150047_PeasantPickUp", "PE150048_PeasantPickUp",
              "PE150049_PeasantPickUp", "PE150050_PeasantPickUp", "PE150053_PeasantPickUp",
              "PE150054_PeasantPickUp", "PE150055_PeasantPickUp", "PE250035_PeasantPickUp",
              "PE250037_PeasantPickUp", "PE250038_PeasantPickUp", "PE250039_PeasantPickUp",
              "PE250040_PeasantPickUp", "PE250041_PeasantPickUp", "PE250042_PeasantPickUp",
              "PE250046_PeasantPickUp", "PE250047_PeasantPickUp", "PE250048_PeasantPickUp",
              "ROM50195_PeasantPickUp", "ROM50196_PeasantPickUp", "ROM50198_PeasantPickUp",
              "Q1150178_PeasantPickUp", "Q1150180_PeasantPickUp", "PE150051_PeasantDropOff",
              "PE150052_PeasantDropOff", "PM154001_PeasantDropOff", "PM154003_PeasantDropOff",
              "PM154005_PeasantDropOff", "PM154009_PeasantDropOff", "PM154011_PeasantDropOff",
              "PE250043_PeasantDropOff", "PE250044_PeasantDropOff", "PE250045_PeasantDropOff",
              "PM254002_PeasantDropOff", "PM254006_PeasantDropOff", "PM254008_PeasantDropOff",
              "PM254010_PeasantDropOff", "ROM50197_PeasantDropOff", "ROM50199_PeasantDropOff",
              "Q1150173_PeasantDropOff", "Q1150179_PeasantDropOff", "Q1150181_PeasantDropOff",
              "JON50185_PeasantDropOff"})
            list.push_back(Tone(name, 440.0f, 0.3f, 2000.0f));
        return list;
    }();
    return sounds;
}

// The sounds the player makes: its breath, its own voice lines, the jet
// pack's wings and turns, the punching glove, melee hits and the dry fire of
// each weapon; short tones, a voice an octave below the others.
std::vector<AudioDefSpec> PlayerSounds() {
    std::vector<std::string> names = {
        "fol_breath_light_short_1", "fol_breath_light_short_2", "fol_breath_heavy_short_1",
        "fol_breath_heavy_short_2", "veh_jumper_wings_out",     "veh_jumper_wings_in",
        "veh_jumper_glide_lp",      "veh_jumper_turn_1",        "veh_jumper_turn_2",
        "wpn_puncher_glove_on",     "wpn_puncher_ding",         "wpn_puncher_cheer",
        "wpn_machgun_dry_fire_1",   "wpn_rifle_dry_fire_1",     "wpn_rifle_dry_fire_2",
        "wpn_rocket_dry_fire_2",    "wpn_mortar_dry_fire",      "ROM50103_Sniper",
        "ROM50104_Sniper",          "ui_pickup_health"};
    auto numbered = [&names](const char* format, int first, int last) {
        for (int n = first; n <= last; ++n) {
            char name[48];
            std::snprintf(name, sizeof(name), format, n);
            names.push_back(name);
        }
    };
    numbered("fol_breath_heavy_%d", 1, 4);
    numbered("wpn_puncher_hit_%d", 1, 3);
    numbered("wpn_kungfu_hit_%d", 1, 8);
    numbered("wpn_kungfu_kick_%d", 1, 4);
    numbered("rom500%d_Dead", 63, 68);
    numbered("rom500%d_Help", 59, 61);
    numbered("rom500%d_Hurt", 69, 77);
    for (const char* line : {"rom50044_Ambient", "rom50047_Ambient", "rom50048_Ambient", "rom50049_Ambient",
                             "rom50050_Ambient", "rom50171_Ambient"})
        names.push_back(line);
    std::vector<AudioDefSpec> sounds;
    for (const std::string& name : names) {
        const bool voice = name[0] == 'r' || name[0] == 'R';
        sounds.push_back(Tone(name, voice ? 220.0f : 440.0f, 0.1f, 2000.0f));
    }
    return sounds;
}

// The soldiers' screams when the player turns them upside down (five lines
// for each of their three voices) and their death lines (eight a voice, the
// usual three and the five others), the captains' too; and the battle music that the fighting
// starts, the music track's segment following itself.
std::vector<AudioDefSpec> SoldierSounds() {
    std::vector<AudioDefSpec> sounds;
    const auto line = [&](const char* format, int voice, int number) {
        char name[48];
        std::snprintf(name, sizeof(name), format, voice, number);
        sounds.push_back(Tone(name, 196.0f, 0.1f, 2000.0f));
    };
    for (int voice = 1; voice <= 3; ++voice) {
        for (int number = voice < 3 ? 79 : 78, last = number + 4; number <= last; ++number)
            line(voice < 3 ? "gr%d500%d_topsy_scream" : "GR%d500%d_Topsy_Scream", voice, number);
        const int first = voice < 3 ? 21 : 20;
        for (int number = first; number <= first + 7; ++number)
            line(voice < 3 ? "gr%d500%d_Dead" : "GR%d500%d_Dead", voice, number);
    }
    // The captains (of the alarm's troops): screams of their one voice and
    // death lines of both.
    for (int number = 81; number <= 85; ++number) line("ca%d500%d_topsy_scream", 1, number);
    for (int voice = 1; voice <= 2; ++voice)
        for (int number = 21; number <= 26; ++number) line("ca%d500%d_Dead", voice, number);
    line("ca%d500%d_Dead", 1, 36);
    AudioDefSpec battle = LevelSounds()[2];
    battle.name = "l2bat";
    battle.follow = {"l2bat"};
    sounds.push_back(battle);
    return sounds;
}

constexpr uint32_t kSkinTag = 0x0BADF00Du;
constexpr uint32_t kAnimTag = 0x00C0FFEEu;
constexpr uint32_t kTextureTag = 0x0B00B1E5u;
constexpr uint32_t kLandscapeTag = 0xFADEBACCu;
constexpr uint32_t kEffectTag = 0x00EFFEC5u;

// The soldier's skeleton: pelvis, spine and head, a hand's breadth apart,
// the hands its weapon hangs from, either side of the spine, and its limbs:
// the thighs at the top of the legs and the upper arms at the shoulders.
AnmTreeSpec SoldierSkeleton() {
    AnmTreeSpec tree = AnmChainTree("body", {"pelvis", "spine", "head"}, 0.8f);
    const std::tuple<const char*, const char*, float, float, float> kLimbs[] = {
        {"ref_lhand", "spine", 0.6f, -0.4f, 0.0f},   {"ref_rhand", "spine", -0.6f, -0.4f, 0.0f},
        {"l_thigh", "pelvis", 0.18f, 0.0f, 0.85f},   {"r_thigh", "pelvis", -0.18f, 0.0f, 0.85f},
        {"l_upperarm", "spine", 0.55f, 0.0f, 0.62f}, {"r_upperarm", "spine", -0.55f, 0.0f, 0.62f}};
    for (const auto& [name, parent, x, y, z] : kLimbs) {
        AnmNodeSpec limb;
        limb.name = name;
        limb.parent = parent;
        limb.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
        tree.nodes.push_back(limb);
    }
    return tree;
}

// A pose of the soldier held for the ticks: its pelvis turned by the
// quaternion (upright without one); notes at their ticks on the pelvis.
AnmImageSpec SoldierPose(const std::string& name, int32_t ticks, const float* rotation = nullptr,
                         std::vector<AnmNotesKey> notes = {}) {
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
    // Dying: the soldier topples over, its arms flung out and its legs
    // buckling on the way down, and lies still (the upright pelvis turned a
    // quarter turn about x), each death its own way.
    const float side[3] = {0.6f, -0.5f, 0.9f};
    for (int death = 0; death < 3; ++death) {
        const std::string name = "grunt_bow_die_" + std::to_string(death + 1);
        const float s = side[death];
        const std::vector<BoneTurn> falling = {
            Lean("pelvis", 0.7f),   Swing("l_upperarm", 1.8f * s + 0.4f), Swing("r_upperarm", 1.2f - s),
            Swing("l_thigh", 0.7f), Swing("r_thigh", -0.3f * s),          Lean("head", -0.5f)};
        const std::vector<BoneTurn> down = {Lean("pelvis", 1.5707964f),  Spread("l_upperarm", 1.1f),
                                            Spread("r_upperarm", -0.9f), Swing("l_upperarm", 0.6f * s),
                                            Spread("l_thigh", 0.3f * s), Spread("r_thigh", -0.35f),
                                            Twist("head", 0.6f * s)};
        level->anims.push_back(
            KeyedAnimation(name, SoldierSkeleton(), 20, false, {{0, {}}, {3, falling}, {8, down}, {20, down}}));
        names.push_back(name);
    }
    for (const char* corner : {"tl", "tr", "bl", "br"}) names.push_back(std::string("grunt_bow_fire_") + corner);
    return names;
}

// The soldier's walk: two seconds in which the spine sways a quarter turn
// either way and the legs stride with the arms swinging against them, with
// a step note on each foot.
AnmImageSpec SoldierWalk(const std::string& name = "grunt_walk", AnmTreeSpec body = SoldierSkeleton()) {
    const float sway = 0.7853982f, stride = 0.5f, swing = 0.4f;
    auto key = [&](int32_t tick, float phase) {
        return BodyKey{tick,
                       {Twist("spine", -sway * phase), Swing("l_thigh", stride * phase),
                        Swing("r_thigh", -stride * phase), Swing("l_upperarm", -swing * phase),
                        Swing("r_upperarm", swing * phase)}};
    };
    AnmImageSpec walk = KeyedAnimation(name, body, 60, true, {key(0, 1.0f), key(30, -1.0f), key(60, 1.0f)});
    walk.notes = {{15, {{"pelvis", "step_left"}}}, {45, {{"pelvis", "step_right"}}}};
    return walk;
}

// A material of the bank texture lit by the level's lights.
SknMaterial Lit(const std::string& texture) {
    SknMaterial material;
    material.textures[0] = "textures\\" + texture + ".tga";
    return material;
}

// A box from (x0, y0, z0) to (x1, y1, z1) of the mesh's material m.
SknBox Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t m = 0) {
    SknBox box;
    box.min[0] = x0, box.min[1] = y0, box.min[2] = z0;
    box.max[0] = x1, box.max[1] = y1, box.max[2] = z1;
    box.material = m;
    return box;
}

// A bone of the soldier's skin at (x, y, z) of the rest pose (its bind
// matrix takes bind space back by that, so that the rest pose keeps the
// body where it is modelled).
SknBone BoneAt(const std::string& name, float z, float x = 0.0f, float y = 0.0f) {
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
    std::vector<SknBox> onBones;
    for (auto [box, bone] : boxes) {
        box.lowerBone = box.upperBone = bone;
        onBones.push_back(box);
    }
    const SknMeshSpec body =
        SknBoxMesh("body", onBones, {Lit(texture)},
                   {BoneAt("pelvis", 0.0f), BoneAt("spine", 0.8f), BoneAt("head", 1.6f),
                    BoneAt("l_thigh", 0.85f, 0.18f), BoneAt("r_thigh", 0.85f, -0.18f),
                    BoneAt("l_upperarm", 1.42f, 0.55f), BoneAt("r_upperarm", 1.42f, -0.55f)},
                   false, SknBoxParts::kEachMaterial);
    return SknNamed("models\\" + model + ".skn", {{"lod0", {body}}});
}

// The soldier's skin: a leg on each thigh, a torso on the spine, an arm on
// each upper arm and a head on the head bone, in a blue uniform, facing -y.
SknImageSpec SoldierSkin(const std::string& model = "grunt_lod0", const std::string& texture = "uniform") {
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
    const float rise = 0.8f;  // the skeleton's bones stand 0.8 apart
    const float boxes[3][6] = {{-0.35f, -0.25f, 0.0f, 0.35f, 0.25f, 0.8f},
                               {-0.4f, -0.25f, 0.0f, 0.4f, 0.25f, 0.8f},
                               {-0.25f, -0.25f, 0.0f, 0.25f, 0.25f, 0.6f}};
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

// --- The player ---------------------------------------------------------------------------

// The player's coat, in its texture's own colour (it needs no light).
SknMaterial Coat() {
    SknMaterial coat = Lit("trotter_coat");
    coat.colours[0] = 0xFFFFFFFFu;
    return coat;
}

// The machine gun in the player's and every soldier's hand: a bar from its
// grip to its muzzle, one part without a hardware mesh, so that the guns of
// all the soldiers in view are drawn together (each in its own hardware mesh,
// every gun would be a draw of its own).
SknImageSpec GunSkin() {
    const SknMeshSpec gun = SknBoxMesh("gun", {Box(-0.15f, -1.6f, -0.15f, 0.15f, 0.2f, 0.15f)}, {Coat()}, {},
                                       false, SknBoxParts::kEachMaterial);
    return SknNamed("models\\gun_lod0.skn", {{"lod0", {gun}}});
}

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

// The light of the level: a sun shining along d (travelling to the right of
// the opening shot's camera, away from it and down, so that shadows fall to
// the right of what casts them) and an ambient light.
InstanceSpec Sun() {
    InstanceSpec sun = PlaceInstance("sun", 0.0f, 0.0f, 50.0f);
    // The light shines along the negated third column of its placement.
    const float d[3] = {0.7f, 0.35f, -0.62f};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float z[3] = {-d[0] / length, -d[1] / length, -d[2] / length};
    float x[3] = {z[1], -z[0], 0.0f};  // up x z, level
    const float lx = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    x[0] /= lx;
    x[1] /= lx;
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    for (int r = 0; r < 3; ++r) {
        sun.placement[4 * r + 0] = x[r];
        sun.placement[4 * r + 1] = y[r];
        sun.placement[4 * r + 2] = z[r];
    }
    return sun;
}

// The hut's reference pose (and its idle, the same pose): its wall, and the
// point on the front wall (facing the opening shot, right of the glass case)
// where the building paints its bullseye target. With two animations the
// hut gets a node cache.
AnmImageSpec HutPose(const std::string& name) {
    AnmTreeSpec hut = AnmChainTree("hut", {"wall"}, 0.0f);
    AnmNodeSpec bullseye;
    bullseye.name = "Ref_bullseye";
    bullseye.parent = "wall";
    bullseye.positionTrack = {
        6, 0, 0, 0, {AnmFloatKey(0, {2.2f, 0, 2.25f}), AnmFloatKey(30, {2.2f, 0, 2.25f})}, 0.0f};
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
// the ground and comes down towards the soldiers over four seconds.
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
    camera.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, -40, 12}), AnmFloatKey(120, {0, -20, 8})}, 0.0f};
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

// The particle textures: one 64 x 64 sheet of four soft round sprites, each
// 32 x 32 and fading to nothing at its rim: fire (yellow to orange) at the
// top left, smoke (grey) at the top right, a spark (pale yellow, small) at
// the bottom left, a white puff at the bottom right. Every pool draws from it.
TextureBankEntry ParticleSheet(const std::string& name) {
    constexpr int kSide = 64, kCell = 32;
    struct Sprite {
        float inner[3], outer[3];  // colour at the centre and at the rim
        float reach;               // radius as a fraction of the cell's half
        float opacity;
    };
    const Sprite sprites[4] = {{{255, 235, 140}, {255, 100, 20}, 1.0f, 1.0f},
                               {{130, 130, 130}, {90, 90, 90}, 1.0f, 0.8f},
                               {{255, 255, 210}, {255, 220, 120}, 0.6f, 1.0f},
                               {{255, 255, 255}, {255, 255, 255}, 1.0f, 0.9f}};
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const Sprite& s = sprites[(y / kCell) * 2 + x / kCell];
            const float dx = (float(x % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float dy = (float(y % kCell) + 0.5f) / (kCell * 0.5f) - 1.0f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / s.reach);
            const float alpha = (1.0f - r * r) * (1.0f - r * r) * s.opacity;
            uint32_t argb = uint32_t(alpha * 255.0f) << 24;
            for (int k = 0; k < 3; ++k)
                argb |= uint32_t(s.inner[k] + (s.outer[k] - s.inner[k]) * r) << (16 - 8 * k);
            texels[size_t(y * kSide + x)] = argb;
        }
    }
    return PixelTexture(name, 6, texels);
}

// A blast's scorch mark: 32 x 32, near-black at the middle, fading out
// towards a ragged rim.
TextureBankEntry ScorchTexture() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float rim = 0.9f + 0.06f * std::sin(9.0f * std::atan2(dy, dx));
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / rim);
            const float alpha = (1.0f - r * r) * 0.9f;
            texels[size_t(y * kSide + x)] = uint32_t(alpha * 255.0f) << 24 | 0x1A140Eu;
        }
    }
    return PixelTexture("Fx_scorch", 5, texels);
}

// The hut's bullseye: 32 x 32, two red rings and a red centre on white,
// clear outside the outer ring.
TextureBankEntry BullseyeTexture() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const int ring = int(r * 5.0f);  // 0 centre, 1 white, 2 red, 3 white, 4 red
            const uint32_t colour = ring == 0 || ring == 2 || ring == 4 ? 0xFFD02020u : 0xFFF0F0F0u;
            texels[size_t(y * kSide + x)] = r < 1.0f ? colour : 0x00F0F0F0u;
        }
    }
    return PixelTexture("Fx_bullseye", 5, texels);
}

// A bullet's mark: 16 x 16, a dark round hole whose rim softens over its
// outer third.
TextureBankEntry BulletHoleTexture() {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const float dx = (float(x) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float dy = (float(y) + 0.5f) / (kSide * 0.5f) - 1.0f;
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            const float alpha = std::min(1.0f, (1.0f - r) * 3.0f);
            texels[size_t(y * kSide + x)] = uint32_t(alpha * 240.0f) << 24 | 0x141010u;
        }
    }
    return PixelTexture("Fx_bullet_hole", 4, texels);
}

// The sky's textures: the walls' from deep blue at the top through a pale
// haze at the horizon (their middle) to the far land's dusky green below it,
// and the ceiling's one blue.
std::vector<TextureBankEntry> SkyTextures() {
    constexpr int kSide = 32;
    std::vector<uint32_t> texels(kSide * kSide);
    const float top[3] = {40, 90, 190}, haze[3] = {200, 220, 235}, land[3] = {60, 90, 60};
    for (int y = 0; y < kSide; ++y) {
        // Row 0 is the wall's top.
        const float t = (float(y) + 0.5f) / float(kSide);
        float c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = t < 0.5f ? top[k] + (haze[k] - top[k]) * std::sqrt(t * 2.0f)
                            : haze[k] + (land[k] - haze[k]) * std::min(1.0f, (t - 0.5f) * 6.0f);
        for (int x = 0; x < kSide; ++x)
            texels[size_t(y * kSide + x)] =
                0xFF000000u | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    }
    return {PixelTexture("sky_wall", 5, texels),
            PixelTexture("sky_top", 2, std::vector<uint32_t>(16, 0xFF285ABEu))};
}

// A sky around the level: four walls 3000 across standing 1500 from the
// origin and a ceiling 1500 up, background objects drawn before the scene
// (beyond the camera's far clip, in the background pass's own), in their
// textures' own colours whatever the level's lights. Below the horizon the
// walls show far land, so the ground's edge meets no black.
void AddSampleSky(SampleLevel* level) {
    constexpr float kReach = 1500.0f;
    for (TextureBankEntry& texture : SkyTextures()) level->patterns.push_back(texture);
    for (const char* name : {"sky_wall", "sky_top"}) {
        SknMaterial own;
        own.textures[0] = std::string("textures\\") + name + ".tga";
        own.colours[0] = 0xFFFFFFFFu;  // its own colour: it needs no light
        level->skins.push_back(SknNamed(std::string("models\\") + name + "_lod0.skn",
                                        {{"lod0", {SknHWSquareMesh(name, own, kReach)}}}));
        level->anims.push_back(PropPose(name));
        level->templates.push_back(
            {name, {std::string(name) + "_ref"}, {std::string(name) + "_lod0"}, "sky_background_props"});
    }
    level->tables.push_back({"sky_background_props", {PropValue::String("behavior", "background")}});
    // Each square faces +z: the walls are turned to face the origin with their
    // y axis up, the ceiling to face down.
    const float outward[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    for (const auto& n : outward) {
        InstanceSpec wall = PlaceInstance("sky_wall", n[0] * kReach, n[1] * kReach, 0.0f);
        const float z[3] = {-n[0], -n[1], 0.0f}, y[3] = {0.0f, 0.0f, 1.0f};
        const float x[3] = {y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0]};
        for (int r = 0; r < 3; ++r) {
            wall.placement[4 * r + 0] = x[r];
            wall.placement[4 * r + 1] = y[r];
            wall.placement[4 * r + 2] = z[r];
        }
        level->instances.push_back(wall);
    }
    InstanceSpec ceiling = PlaceInstance("sky_top", 0.0f, 0.0f, kReach);
    const float rows[12] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, kReach};
    std::memcpy(ceiling.placement, rows, sizeof(rows));
    level->instances.push_back(ceiling);
}

// A particle emitter on the pushed object: pool, interval, the ranges of
// speed, cone, life span, size and gravity, the sprite of the particle sheet
// (0 fire, 1 smoke, 2 spark, 3 puff) and the fade in and out.
void Particles(FxScriptWriter& w, uint32_t pool, float interval, const float (&ranges)[10], int sprite,
               const float (&fade)[3]) {
    w.Op(31).Word(pool).Range(interval, interval);  // from the object's place, up
    const uint32_t ops[5] = {36, 38, 37, 33, 72};   // speed, cone, life span, size, gravity
    for (int i = 0; i < 5; ++i) w.Op(ops[i]).Float(ranges[2 * i]).Float(ranges[2 * i + 1]);
    const float u = 0.5f * float(sprite % 2), v = 0.5f * float(sprite / 2);
    w.Op(43).Float(u).Float(u + 0.5f).Float(v).Float(v + 0.5f);
    w.Op(73);
    for (float f : fade) w.Float(f);
}

// --- The effect showcase -----------------------------------------------------------------------

// A keg blast's flash (an orange afterburn over the screen) and a radial
// blur sharp at the middle and blurred towards the edges, both gone within a
// fifth of a second; the colour grade a blast's death trigger starts: for a
// second and a half the picture's channels gain part of what they have above
// 0.55 of full, so the bright sky and flash glow.
void AddBlastPostEffects(FxScriptWriter& w) {
    w.Create("fx_blast").Push().Op(8).Range(0.3f, 0.3f);
    w.Op(119).Word(255).Word(170).Word(60).Float(0.45f).Op(94).Float(0.0f).Float(0.05f).Float(0.15f);
    w.Pop().Create("fx_blast").Push().Op(8).Range(0.3f, 0.3f);
    w.Op(93).Float(0.15f).Float(0.0f).Float(0.6f).Float(0.7f).Op(94).Float(0.0f).Float(0.05f).Float(0.15f);
    w.Pop();
}

std::vector<uint8_t> ColourGradeEffect() {
    FxScriptWriter w;
    w.Create("fx_show").Push().Op(8).Range(2.2f, 2.2f);
    w.Op(91).Float(0.55f).Float(0.8f).Float(0.3f).Float(0.6f);
    w.Op(94).Float(0.3f).Float(1.2f).Float(0.5f);
    return w.Pop().End().Bytes();
}

// A child effect the showcase's emitters, attachments and hits start: a
// short-lived effect object.
std::vector<uint8_t> ShowcaseChild() {
    FxScriptWriter w;
    return w.Create("fx_show").Push().Op(8).Range(0.2f, 0.3f).Pop().End().Bytes();
}

// An effect object locked to the effect's followed object (the lock ear).
std::vector<uint8_t> ShowcaseLocked() {
    FxScriptWriter w;
    w.Op(260).NameList({"root"}).Op(19).String("fx_show").Push().Op(8).Range(0.3f, 0.3f).Pop();
    return w.End().Bytes();
}

// The showcase: one effect that runs every command of the script language
// once, at a corner of the mission's ground, in its first half second: an
// object with life, fades and scale curves, a light and its fades, scene
// light and fog fades that end where they start, sounds, a rumble, a short
// shake, UV and texture animation, streamers, post effects; particles of
// every emitter kind with every setting; emitters of child effects; motion,
// hits and a death effect; a background object and a decal; child effects
// by name, at a point and attached; a breath of slow motion; the opening
// shot's camera path asked for again as it starts. It ends waiting, held by
// its ear.
// The impulse that throws the showcase's ribbon-trailing object (a body of
// the least mass, 0.05).
constexpr float kThrow[3] = {-3.0f, 2.5f, 1.5f};
std::vector<uint8_t> ShowcaseEffect() {
    FxScriptWriter w;
    w.Op(116).String("intro_fly").Op(115).String("intro_fly");  // as the cue plays it, in the same frame
    w.Op(114).Float(0.5f).Float(0.02f);
    // Looks, light, fog, sound, post effects.
    w.Create("fx_show").Push().Op(20);
    w.Op(8).Range(0.6f, 0.6f).Op(9).Range(0.0f, 0.05f).Range(0.1f, 0.15f).Op(10).Range(0.4f, 0.4f);
    w.Op(11).Range(1.0f, 1.0f).Op(12).Range(1.0f, 1.0f).Range(2.0f, 2.0f);
    w.Op(13).Range(1.0f, 1.0f).Range(2.0f, 2.0f).Op(14).Range(1.0f, 1.0f).Range(2.0f, 2.0f);
    // (Inert here, on an object without a body: an inert body never joins the world.)
    for (uint32_t op : {46u, 75u, 76u, 110u, 111u, 117u, 62u, 121u}) w.Op(op);
    w.Op(260).NameList({"root"}).Op(74).Float(40.0f).Float(30.0f).Float(20.0f);
    w.Op(88).Float(10.0f).Float(10.0f).Float(10.0f).Op(89).Float(5.0f).Float(5.0f).Float(5.0f).Op(90).Float(4.0f);
    for (uint32_t op : {103u, 104u, 105u}) w.Op(op).Word(7).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(0.0f, 0.0f);
    for (uint32_t op : {107u, 108u, 109u}) w.Op(op).Float(255).Float(255).Float(255).Float(10.0f).Float(2000.0f);
    w.Op(59).Float(0.05f).Float(4.0f).Float(0.1f);
    w.Op(63).String("rumble_thud").Word(0).Word(0).Float(0.0f).Float(30.0f);
    w.Op(56).NameList({"amb_bird"}).Word(0);
    w.Op(260).NameList({"root"}).Op(57).NameList({"amb_bird"}).Word(0);
    w.Op(58).NameList({"amb_bird"}).Word(1);
    w.Op(64).Word(1).Float(10.0f).Float(1.0f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Op(65).Word(1).Float(1.0f).Float(1.0f).Float(2.0f).Float(2.0f);
    for (uint32_t op : {66u, 67u, 68u}) w.Op(op).Word(2).Float(1.0f).Float(1.0f).Float(2.0f).Float(2.0f).Float(1.0f);
    w.Op(69).Word(3).Float(0.5f).Float(0.0f).Float(0.25f).Float(0.0f);
    w.Op(99).String("").Word(1).Word(2).Float(10.0f).Word(1);
    w.Op(101).Word(0).Word(0).String("Fx_scorch");
    w.Op(260).NameList({"root"}).Op(78);
    w.Op(91).Float(0.9f).Float(0.95f).Float(0.05f).Float(0.2f).Op(94).Float(0.0f).Float(0.1f).Float(0.2f);
    w.Op(95).Float(1000.0f).Float(2000.0f).Op(97).Float(1000.0f).Float(2000.0f);
    w.Op(92).Float(0.1f).Op(112).Float(0.1f);
    w.Op(93).Float(0.2f).Float(0.0f).Float(0.6f).Float(0.2f).Op(113).Float(0.2f).Float(0.0f).Float(0.6f).Float(0.2f);
    w.Op(119).Word(255).Word(255).Word(255).Float(0.1f).Op(96);
    w.Op(22).Pop();
    // Particles: every emitter kind and setting.
    w.Create("fx_show").Push().Op(8).Range(0.5f, 0.5f);
    w.Op(39).Word(0).Range(0.05f, 0.05f);
    w.Op(32).Float(0.5f).Float(1.0f).Op(33).Float(0.1f).Float(0.2f).Op(34).Float(0.2f).Float(0.1f);
    w.Op(35).Float(0.5f).Float(1.0f).Op(36).Float(2.0f).Float(4.0f).Op(37).Float(0.3f).Float(0.5f);
    w.Op(38).Float(10.0f).Float(30.0f).Op(72).Float(0.1f).Float(0.2f);
    w.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f).Op(44).Float(255).Float(255).Float(200).Float(120);
    w.Op(70).Float(0.0f).Float(0.0f).Float(45.0f).Op(73).Float(0.0f).Float(0.1f).Float(0.2f);
    w.Op(260).NameList({"root"}).Op(40).Word(1).Range(0.1f, 0.1f).Op(71).Float(30.0f).Float(0.0f).Float(0.0f);
    w.Op(41).Word(2).Range(0.1f, 0.1f).Op(37).Float(0.3f).Float(0.4f);
    w.Op(45).Word(0).Range(0.1f, 0.1f).Float(0.0f).Float(0.0f).Float(1.0f).Float(0.0f).Float(0.0f).Float(1.0f);
    w.Op(37).Float(0.3f).Float(0.4f);
    w.Op(31).Word(1).Range(0.1f, 0.1f).Op(37).Float(0.3f).Float(0.4f).Op(102);
    w.Pop();
    // Emitters of child effects, motion, hits, death, on an object with a
    // body (a sphere without a model) thrown up and across towards the
    // middle of the ground, trailing a ribbon that fades over two seconds.
    w.Create("fx_thrown").Push().Op(8).Range(0.5f, 0.5f);
    w.Op(77).Op(85).String("Fx_streak").Op(86).Float(0.0f).Float(1.0f).Float(0.0f).Float(1.0f).Op(87).Word(0);
    w.Op(79).Ramp({1.0f, 0.0f}).Op(80).Ramp({1.0f}).Op(81).Ramp({1.0f, 0.8f, 0.6f, 0.4f});
    w.Op(82).Ramp({1.0f, 0.5f}).Op(83).Ramp({0.5f}).Op(84).Float(2.0f);
    w.Op(23).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(24).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(260).NameList({"root"}).Op(25).String("show_child").Range(0.2f, 0.2f);
    w.Op(260).NameList({"root"}).Op(260).NameList({"root"}).Op(48).String("show_child").Range(0.2f, 0.2f);
    w.Op(54).String("show_child").Range(0.2f, 0.2f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Float(10.0f).Float(10.0f).Float(90.0f).Op(42).Range(0.3f, 0.3f);
    w.Op(29).String("show_child");
    // The throw: (x, y, z) of its impulse (ranges of one value each).
    w.Op(16).Range(0.0f, 0.0f).Op(30).Range(0.0f, 0.0f);
    w.Op(100).Range(kThrow[0], kThrow[0]).Range(kThrow[1], kThrow[1]).Range(kThrow[2], kThrow[2]);
    w.Op(17).Range(1.0f, 1.0f).Op(26).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(0.0f, 0.0f);
    w.Op(49).Range(0.0f, 0.0f).Range(0.0f, 0.0f).Range(90.0f, 90.0f).Op(28).Range(0.5f, 0.5f);
    for (uint32_t op : {50u, 61u, 60u, 51u, 52u}) w.Op(op);
    w.Op(53).String("show_child").Word(1).Float(0.1f);
    w.Op(118).Float(0.0f).Float(0.0f).Float(0.0f).Float(0.0f);
    w.Op(106).Float(1.5f).String("Fx_scorch");
    w.Op(15).String("show_child").Op(47).String("show_child");
    w.Pop();
    // A background object, and child effects by name.
    w.Op(55).String("fx_show").Push().Op(8).Range(0.3f, 0.3f).Op(98).Word(0).Word(0).Pop();
    w.Create("fx_show").Op(120).String("show_child");
    w.Op(27).String("show_child").Range(40.0f, 40.0f).Range(-40.0f, -40.0f).Range(1.0f, 1.0f);
    w.Pause(0.1f).Wait();
    return w.Bytes();
}

void AddShowcaseEffects(std::vector<FxScriptSpec>* scripts) {
    scripts->push_back({"showcase", ShowcaseEffect()});
    scripts->push_back({"show_child", ShowcaseChild()});
    scripts->push_back({"show_locked", ShowcaseLocked()});
    scripts->push_back({"colour_grade", ColourGradeEffect()});
}

// The showcase's ears, at a corner of the ground away from the opening shot
// and the player's way: one starts the showcase with the mission (and holds
// it while it waits), one the locked object, one the colour grade when a
// powder keg blows.
constexpr uint32_t kKegBlownTrigger = 403;
void AddEffectShowcase(SampleLevel* level, uint32_t startTrigger) {
    level->tables.push_back({"showcase_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "showcase"),
                              PropValue::Word("trigger_id", startTrigger), PropValue::Bool("looping_fx", true)}});
    level->tables.push_back({"locked_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "show_locked"),
                              PropValue::Word("trigger_id", startTrigger), PropValue::Bool("one_shot", true),
                              PropValue::Bool("lock_fx", true)}});
    level->tables.push_back({"grade_ear_props",
                             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "colour_grade"),
                              PropValue::Word("trigger_id", kKegBlownTrigger), PropValue::Bool("one_shot", true)}});
    for (const char* name : {"showcase_ear", "locked_ear", "grade_ear"}) {
        level->templates.push_back({name, {}, {}, std::string(name) + "_props"});
        level->instances.push_back(PlaceInstance(name, 40.0f, -40.0f, 0.0f));
    }
    level->templates.push_back({"fx_show", {}, {}, ""});
    // The thrown object's body: a small sphere (it has no model to size one).
    level->tables.push_back({"fx_thrown_props", {PropValue::Float("collision_radius", 0.2f)}});
    level->templates.push_back({"fx_thrown", {}, {}, "fx_thrown_props"});
    // Its ribbon's texture: white, opaque across the middle and fading to
    // clear at both edges.
    constexpr int kSide = 8;
    std::vector<uint32_t> texels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            texels[size_t(y * kSide + x)] =
                uint32_t(255.0f * std::sin(3.14159265f * (float(y) + 0.5f) / kSide)) << 24 | 0xFFFFFFu;
    level->patterns.push_back(PixelTexture("Fx_streak", 3, texels));
}

// --- The mirror ball ---------------------------------------------------------------------------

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

// The player's death: a cloud of dust puffs out round the body as it drops.
std::vector<uint8_t> TrotterDeathEffect() {
    FxScriptWriter death;
    death.Create("fx_hit").Push().Op(8).Range(0.5f, 0.5f);
    Particles(death, 1, 0.01f, {2, 4, 60, 90, 0.8f, 1.2f, 0.6f, 1.0f, -0.02f, -0.01f}, 3, {0.0f, 0.2f, 0.8f});
    death.Pop().End();
    return death.Bytes();
}

// A bullet's impact, seen from the follow camera 50 away: a burst of
// large pale sparks thrown out a unit or so round the point struck, and a
// hole wide enough to show round the crosshair drawn over that point. (As
// many sparks as ever: each draws on the game's shared random numbers.)
std::vector<uint8_t> BulletImpactEffect() {
    FxScriptWriter hit;
    hit.Create("fx_hit").Push().Op(8).Range(0.1f, 0.1f);
    hit.Op(106).Float(0.9f).String("Fx_bullet_hole");
    Particles(hit, 2, 0.008f, {4, 8, 40, 90, 0.3f, 0.45f, 0.6f, 0.9f, 0.3f, 0.3f}, 2, {0.0f, 0.0f, 0.2f});
    hit.Pop().End();
    return hit.Bytes();
}

// The mission's effects: mist rising over the creek (one object that
// breathes out slow white puffs); a powder keg's blast (a burst of fire
// falling back, then slow smoke), which also ends the gurner's rockets and
// the sticky bombs; a fountain of sparks for three seconds. A blast leaves a
// scorch mark 6 wide on the ground under it. The weapons: the machine gun's
// muzzle flash, a burst of fire at the muzzle for as long as it fires (the
// flash object is logged, so that it goes when the gun lets the effect go);
// the gurner's, one short burst; a bullet's impact, a spray of sparks and a
// bullet hole; a rocket's trail, smoke and a ribbon behind its tail.
std::vector<uint8_t> MissionEffects() {
    FxScriptWriter mist;
    mist.Create("fx_mist").Push();
    Particles(mist, 1, 0.15f, {0.3f, 0.8f, 0, 50, 3.0f, 4.0f, 1.5f, 2.5f, -0.02f, -0.01f}, 3,
              {0.0f, 1.0f, 2.0f});
    mist.Pop().End();
    FxScriptWriter blast;
    blast.Create("fx_blast").Push().Op(8).Range(0.15f, 0.15f);
    blast.Op(106).Float(3.0f).String("Fx_scorch");
    Particles(blast, 0, 0.002f, {6, 12, 30, 80, 0.6f, 1.0f, 0.4f, 0.7f, 0.4f, 0.6f}, 0, {0.0f, 0.0f, 0.4f});
    blast.Pop().Create("fx_blast").Push().Op(8).Range(0.4f, 0.4f);
    Particles(blast, 1, 0.02f, {1, 2, 0, 60, 2.0f, 3.0f, 0.8f, 1.4f, -0.02f, -0.01f}, 1, {0.0f, 0.3f, 1.2f});
    blast.Pop();
    AddBlastPostEffects(blast);
    blast.End();
    FxScriptWriter sparks;
    sparks.Create("fx_sparks").Push().Op(8).Range(3.0f, 3.0f);
    Particles(sparks, 2, 0.01f, {9, 13, 0, 12, 0.8f, 1.1f, 0.12f, 0.2f, 0.5f, 0.5f}, 2, {0.0f, 0.0f, 0.6f});
    sparks.Pop().End();
    // Op 19 makes the object locked to the muzzle bone the weapon names; op 39
    // emits from it along its axis; op 20 logs it.
    FxScriptWriter flash;
    flash.Op(19).String("fx_flash").Push().Op(20);
    flash.Op(39).Word(0).Range(0.01f, 0.01f);
    // Speed, cone angle, life span, size and gravity of the flames: the
    // machine gun's are large and live long enough to read at the follow
    // camera's distance, beside the player's arm.
    const uint32_t ops[5] = {36, 38, 37, 33, 72};
    const float flashRanges[10] = {3, 6, 0, 25, 0.04f, 0.07f, 0.5f, 0.8f, 0, 0};
    const float gunFlashRanges[10] = {3, 6, 0, 25, 0.07f, 0.1f, 1.0f, 1.4f, 0, 0};
    for (int i = 0; i < 5; ++i) flash.Op(ops[i]).Float(gunFlashRanges[2 * i]).Float(gunFlashRanges[2 * i + 1]);
    flash.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f);
    flash.Op(73).Float(0.0f).Float(0.0f).Float(0.03f);
    flash.Pop().End();
    FxScriptWriter shortFlash;
    shortFlash.Op(19).String("fx_flash").Push().Op(8).Range(0.12f, 0.12f);
    shortFlash.Op(39).Word(0).Range(0.005f, 0.005f);
    for (int i = 0; i < 5; ++i) shortFlash.Op(ops[i]).Float(flashRanges[2 * i]).Float(flashRanges[2 * i + 1]);
    shortFlash.Op(43).Float(0.0f).Float(0.5f).Float(0.0f).Float(0.5f);
    shortFlash.Op(73).Float(0.0f).Float(0.0f).Float(0.05f);
    shortFlash.Pop().End();
    std::vector<uint8_t> hit = BulletImpactEffect();
    FxScriptWriter trail;
    trail.Op(19).String("fx_trail").Push().Op(8).Range(3.0f, 3.0f);
    Particles(trail, 1, 0.02f, {0.2f, 0.6f, 0, 180, 0.6f, 1.0f, 0.5f, 0.8f, -0.01f, -0.005f}, 1,
              {0.0f, 0.1f, 0.6f});
    trail.Op(77).Op(79).Ramp({0.4f, 0.05f}).Op(80).Ramp({1.0f, 0.0f});
    trail.Pop().End();
    // A sounding alarm's siren: a looping sound on an effect object at the
    // alarm, kept (and logged) until the effect is ended.
    FxScriptWriter siren;
    siren.Create("fx_sparks").Push().Op(20).Op(58).NameList({"amb_wind_lp"}).Word(1);
    siren.Pop().Wait();
    std::vector<FxScriptSpec> scripts = {{"creek_mist", mist.Bytes()},         {"keg_blast", blast.Bytes()},
                                         {"ear_sparks", sparks.Bytes()},       {"mgun_flash", flash.Bytes()},
                                         {"gurner_flash", shortFlash.Bytes()}, {"bullet_hit", hit},
                                         {"rocket_trail", trail.Bytes()},      {"fx_siren", siren.Bytes()}};
    scripts.push_back({"fx_trotter_death", TrotterDeathEffect()});
    AddShowcaseEffects(&scripts);
    return WriteFxChunk(scripts);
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

// --- The interface ---------------------------------------------------------------------------

constexpr uint32_t kSpeech = 0x200;  // a spoken line: its text is a subtitle
constexpr uint32_t kTitleColour = 0xFFE0C060u;
constexpr uint32_t kTimerColour = 0xFFFFFFFFu;
constexpr uint32_t kMenuColour = 0xFFB0B0B0u;
constexpr uint32_t kCompassColour = 0xFF8080A0u;
constexpr uint32_t kObjectiveColour = 0xFFF09020u;
constexpr uint32_t kHitColour = 0xFFFF4040u;
constexpr uint32_t kCrosshairColour = 0xFF40FF40u;
constexpr uint32_t kFriendlyColour = 0xFF4080FFu;
constexpr uint32_t kFailedColour = 0xFFE03020u;
// The tag of the mission's objective, which the objective compass points at.
constexpr uint32_t kObjectiveTag = 90;

// A page of the interface: a page object whose reference points lie on the
// 640 x 480 virtual screen. Its skin only binds the points; it is never drawn.
void AddPage(SampleLevel& level, const std::string& page, const std::vector<UiPoint>& points) {
    SknMaterial plain;
    plain.colours[0] = 0xFFFFFFFFu;
    level.skins.push_back(SknNamed("models\\" + page + "_lod0.skn", {{"lod0", {SknHWSquareMesh("page", plain, 1.0f)}}}));
    const AnmTreeSpec tree = UiPageTree(page, points);
    level.anims.push_back(AnmNamed("anims\\" + page + ".anm", 0, 30, 30, 1, {tree}));
    level.anims.push_back(AnmNamed("anims\\" + page + "_ref.anm", 0, 30, 30, 1, {tree}));
    level.templates.push_back({page, {page, page + "_ref"}, {page + "_lod0"}, ""});
}

// The HUD page "pui_main" and the template of the texts.
void AddHudPage(SampleLevel& level, const std::vector<UiPoint>& points) {
    AddPage(level, "pui_main", points);
    level.templates.push_back({"ui_text", {}, {}, ""});
}

UiTextRecord HudText(UiChunkSpec& spec, const std::string& key, const std::string& reference, float scale,
                     uint32_t colour, const std::string& page = "pui_main") {
    UiTextRecord text;
    text.key = uint32_t(UiNameIndex(spec.textKeys, key));
    text.page = UiNameIndex(spec.pages, page);
    text.reference = UiNameIndex(spec.references, reference);
    text.scale = scale;
    text.colour = colour;
    return text;
}

// A menu item: a text on the page at the reference point carrying its
// command id, and its neighbours above and below (-1: none).
UiTextRecord MenuText(UiChunkSpec& spec, const std::string& page, const std::string& key,
                      const std::string& reference, int32_t id, int32_t up, int32_t down) {
    UiTextRecord text = HudText(spec, key, reference, 1.5f, kMenuColour, page);
    text.id = id;
    text.up = up;
    text.down = down;
    return text;
}

// The options pages of the front end: "Options" leads to the sound page
// (three volume bars), the controls page (the key bindings of the four
// movements and the mouse scale) and the graphics page (brightness,
// resolution and draw distance, applied together); each has a way back.
// Their records go into the front end's UI chunk, their texts into its text chunk.
void OptionsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_options", {{"ref_options_title", 320, 360}, {"ref_options_1", 320, 260},
                                   {"ref_options_2", 320, 220}, {"ref_options_3", 320, 180},
                                   {"ref_options_4", 320, 140}, {"ref_options_5", 320, 100}});
    AddPage(level, "pui_sfxopt", {{"ref_sfx_title", 320, 360}, {"ref_sfx_1", 200, 260}, {"ref_sfx_2", 200, 220},
                                  {"ref_sfx_3", 200, 180}, {"ref_sfx_back", 320, 120}});
    AddPage(level, "pui_showcontrols", {{"ref_controls_title", 320, 360}, {"ref_controls_keys", 320, 300},
                                        {"ref_controls_mouse", 200, 180}, {"ref_controls_back", 320, 120}});
    AddPage(level, "pui_gfxopt", {{"ref_gfx_title", 320, 360}, {"ref_gfx_1", 200, 300}, {"ref_gfx_2", 200, 260},
                                  {"ref_gfx_3", 200, 220}, {"ref_gfx_apply", 320, 160}, {"ref_gfx_back", 320, 130}});
    for (const char* page : {"pui_options", "pui_sfxopt", "pui_showcontrols", "pui_gfxopt"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    const auto title = [&](const std::string& page, const std::string& key, const std::string& reference) {
        spec.texts.push_back(HudText(spec, key, reference, 1.8f, kTitleColour, page));
    };
    // "Options": sound (54), controls (10), graphics (52), back (5), cheats (66).
    title("pui_options", "ui_options_title", "ref_options_title");
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_sound", "ref_options_1", 5400, -1, 1000));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_controls", "ref_options_2", 1000, 5400, 5200));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_graphics", "ref_options_3", 5200, 1000, 500));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_back", "ref_options_4", 500, 5200, 6600));
    spec.texts.push_back(MenuText(spec, "pui_options", "ui_options_cheats", "ref_options_5", 6600, 500, -1));
    // The sound page: the volumes of sounds (56), music (57) and voices (58).
    title("pui_sfxopt", "ui_sfxopt_title", "ref_sfx_title");
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_1", 5600, -1, 5700));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_2", 5700, 5600, 5800));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_progressbar", "ref_sfx_3", 5800, 5700, 500));
    spec.texts.push_back(MenuText(spec, "pui_sfxopt", "ui_back", "ref_sfx_back", 500, 5800, -1));
    // The controls page: four key-binding lines (44), the mouse scale (68).
    title("pui_showcontrols", "ui_controls_title", "ref_controls_title");
    for (int32_t line = 0; line < 4; ++line)
        spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_keymapping", "ref_controls_keys", 4400 + line,
                                      line > 0 ? 4400 + line - 1 : -1, line < 3 ? 4400 + line + 1 : 6800));
    spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_progressbar", "ref_controls_mouse", 6800, 4403, 500));
    spec.texts.push_back(MenuText(spec, "pui_showcontrols", "ui_back", "ref_controls_back", 500, 6800, -1));
    // The graphics page: brightness (47), resolution (48), draw distance (82), apply (76), back unapplied (78).
    title("pui_gfxopt", "ui_gfxopt_title", "ref_gfx_title");
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_progressbar", "ref_gfx_1", 4700, -1, 4800));
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_progressbar", "ref_gfx_2", 4800, 4700, 8200));
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_progressbar", "ref_gfx_3", 8200, 4800, 7600));
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_gfxmenu_apply", "ref_gfx_apply", 7600, 8200, 7800));
    spec.texts.push_back(MenuText(spec, "pui_gfxopt", "ui_back", "ref_gfx_back", 7800, 7600, -1));
    const std::vector<TextChunkEntry> more = {
        {"ui_options_title", WideText("Options")},
        {"ui_options_sound", WideText("Sound")},
        {"ui_options_controls", WideText("Controls")},
        {"ui_options_graphics", WideText("Graphics")},
        {"ui_back", WideText("Back")},
        {"ui_sfxopt_title", WideText("Sound")},
        {"ui_sfxmenu_soundvolume", WideText("Effects")},
        {"ui_sfxmenu_musicvolume", WideText("Music")},
        {"ui_sfxmenu_voicevolume", WideText("Voices")},
        {"ui_controls_title", WideText("Controls")},
        {"ui_controls_mousescale", WideText("Mouse")},
        {"ControlActionMoveForward", WideText("Forward")},
        {"ControlActionMoveBackward", WideText("Back")},
        {"ControlActionMoveLeft", WideText("Left")},
        {"ControlActionMoveRight", WideText("Right")},
        {"KIV_INPUT_VK_W", WideText("W")},
        {"KIV_INPUT_VK_A", WideText("A")},
        {"KIV_INPUT_VK_S", WideText("S")},
        {"KIV_INPUT_VK_D", WideText("D")},
        {"KIV_INPUT_VK_I", WideText("I")},
        {"KIV_INPUT_AORB", WideText("%s or %s")},
        {"KIV_INPUT_UNASSIGNED", WideText("-")},
        {"KIV_INPUT_ASSIGNKEY", WideText("Press a key")},
        {"ui_gfxopt_title", WideText("Graphics")},
        {"ui_gfxmenu_brightness", WideText("Brightness")},
        {"ui_gfxmenu_resolution", WideText("Resolution")},
        {"ui_gfxmenu_drawdistance", WideText("Distance")},
        {"ui_gfxmenu_apply", WideText("Apply")},
        {"ui_options_cheats", WideText("Cheats")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
}

// The cheats page of the front end: its title, the entry box the codes are
// typed into (command 65) and the twelve cheat descriptions (command 64,
// three columns of four below the list's point); the status texts, the
// cheats' names and the names of the letter keys the box reads.
void CheatsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_cheats", {{"ref_cheats_title", 320, 400}, {"ref_cheats_box", 320, 320},
                                  {"ref_cheats_list", 320, 260}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_cheats")));
    spec.texts.push_back(HudText(spec, "ui_cheats_title", "ref_cheats_title", 1.8f, kTitleColour, "pui_cheats"));
    spec.texts.push_back(MenuText(spec, "pui_cheats", "ui_cheatbox", "ref_cheats_box", 6500, -1, -1));
    for (int32_t line = 0; line < 12; ++line) {
        UiTextRecord description = HudText(spec, "ui_cheatdesc", "ref_cheats_list", 0.8f, kMenuColour, "pui_cheats");
        description.id = 6400 + line;
        spec.texts.push_back(description);
    }
    const std::vector<TextChunkEntry> more = {
        {"ui_cheats_title", WideText("Cheats")},
        {"ui_cheaton", WideText("%s on")},
        {"ui_cheatoff", WideText("%s off")},
        {"ui_cheatunknown", WideText("Unknown code")},
        {"ui_cheat_fullammo", WideText("Full ammo")},
        {"ui_cheat_fullhealth", WideText("Full health")},
        {"ui_cheat_bighead", WideText("Big head")},
        {"ui_cheat_bighands", WideText("Big hands")},
        {"ui_cheat_bigboots", WideText("Big boots")},
        {"ui_cheat_infammo", WideText("Endless ammo")},
        {"ui_cheat_invincible", WideText("Invincible")},
        {"ui_cheat_godmode", WideText("God mode")},
        {"ui_cheat_unlocklevels", WideText("All levels")},
        {"ui_cheat_unlockmovies", WideText("All movies")},
        {"ui_cheat_flipscreen", WideText("Flip screen")},
        {"ui_cheat_showall", WideText("Show all")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
    // The letters the options' key names do not already hold.
    for (char letter : std::string("BCEFGHJKLMNOPQRTUVXYZ"))
        texts.push_back({std::string("KIV_INPUT_VK_") + letter, WideText(std::string(1, letter))});
}

// The menu pages a game's saving and loading goes through, in the level's
// interface: the dialogs ("pui_yesno": the question, Yes and No;
// "pui_notify": the message and OK), the saving page and, with slots, the
// slot page "pui_savegame" (its title, six "ui_saveslot" widgets around one
// point, three to a row, and the line that goes on without saving). Their
// texts go into texts.
void SaveMenuInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts, bool slots) {
    AddPage(level, "pui_yesno", {{"ref_yesno_text", 320, 300}, {"ref_yes", 320, 220}, {"ref_no", 320, 180}});
    AddPage(level, "pui_notify", {{"ref_notify_text", 320, 300}, {"ref_ok", 320, 200}});
    AddPage(level, "pui_saving", {{"ref_saving", 320, 240}});
    for (const char* page : {"pui_yesno", "pui_notify", "pui_saving"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    // The dialog's question is the page's argument (command 30).
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_yesno_text", "ref_yesno_text", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_yes", "ref_yes", 2900, -1, 2800));
    spec.texts.push_back(MenuText(spec, "pui_yesno", "ui_no", "ref_no", 2800, 2900, -1));
    spec.texts.push_back(MenuText(spec, "pui_notify", "ui_yesno_text", "ref_notify_text", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_notify", "ui_ok", "ref_ok", 2900, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_saving", "ui_saving", "ref_saving", 9900, -1, -1));
    for (auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"ui_yes", "Yes"}, {"ui_no", "No"}, {"ui_ok", "OK"}, {"ui_saving", "Saving..."},
             {"ui_yesno_quitgame", "Leave the mission?"}, {"ui_notify_savefailed", "The game could not be saved."},
             {"ui_savegame_slot", "Slot %d"}, {"ui_yesno_exitgame", "Quit the game?"},
             {"ui_yesno_loadgame", "Load the quick save?"}, {"ui_yesno_restart", "Start the mission again?"},
             {"ui_yesno_reset", "Forget all progress?"}, {"ui_notify_reset", "All progress is forgotten."},
             {"ui_yesno_resetcontrols", "Put the controls back as they were?"},
             {"ui_notify_resetcontrols", "The controls are back as they were."},
             {"ui_notify_badres", "That resolution cannot be used."},
             {"ui_corruptcontent", "The level or saved game is damaged."},
             {"ui_notify_badLoad", "The game could not be loaded."},
             {"ui_notify_badQuickload", "The quick save could not be loaded."}})
        texts.push_back({key, WideText(text)});
    if (!slots) return;
    AddPage(level, "pui_savegame", {{"ref_save_title", 320, 455}, {"ref_slots", 320, 240}, {"ref_save_skip", 320, 24}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_savegame")));
    level.tables.push_back({"saveslot_props", {PropValue::String("behavior", "ui_saveslot")}});
    level.templates.push_back({"ui_saveslot", {}, {}, "saveslot_props"});
    spec.texts.push_back(HudText(spec, "ui_savemenu_title", "ref_save_title", 1.8f, kTitleColour, "pui_savegame"));
    // Slots 1-3 on the upper row, 4-6 below; command 72, the line is the slot.
    for (int32_t line = 0; line < 6; ++line) {
        UiWidgetRecord slot;
        slot.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_saveslot"));
        slot.page = UiNameIndex(spec.pages, "pui_savegame");
        slot.reference = UiNameIndex(spec.references, "ref_slots");
        slot.id = 7200 + line;
        const int32_t column = line % 3, row = line / 3;
        slot.left = column > 0 ? slot.id - 1 : -1;
        slot.right = column < 2 ? slot.id + 1 : -1;
        slot.up = row > 0 ? slot.id - 3 : -1;
        slot.down = row == 0 ? slot.id + 3 : 7300;
        spec.widgets.push_back(slot);
    }
    // Command 73: on the save page, start without saving.
    spec.texts.push_back(MenuText(spec, "pui_savegame", "ui_tcrc42_nosave", "ref_save_skip", 7300, 7204, -1));
    for (auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
             {"ui_savemenu_title", "Save Game"}, {"ui_loadmenu_title", "Load Game"},
             {"ui_tcrc42_nosave", "Play without saving"}, {"ui_savegame_continue", "Continue"},
             {"ui_savegame_empty", "Empty"}, {"ui_savegame_damaged", "Damaged"},
             {"ui_savegame_tokens", "Tokens %d/%d"}, {"ui_savegame_create", "%s: save here"},
             {"ui_savegame_needspace", "No room to save"}, {"ui_savegame_overwrite", "%s: save over it"},
             {"ui_savegame_delete", "%s: delete it"}, {"ui_savegame_load", "%s: load it"},
             {"ui_yesno_overwrite", "Save over this game?"}, {"ui_yesno_delete", "Delete this game?"},
             {"ui_diff_1", "Easy"}, {"ui_diff_2", "Normal"}, {"ui_diff_3", "Hard"}, {"ui_diff_4", "Insane"}})
        texts.push_back({key, WideText(text)});
}

// The menus' mouse cursor "ui_mouse_cursor": a white arrow with a dark rim,
// 16 virtual pixels a side, its tip at the widget's place (the pointer), on
// every page; the menus draw it while a page shows the cursor.
void CursorWidget(SampleLevel& level, UiChunkSpec& spec) {
    constexpr int kSide = 16;
    std::vector<uint32_t> texels(kSide * kSide, 0u);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // A wedge from the top left corner: inside x <= y and x + y / 2 < 16.
            const bool inside = x <= y && 2 * x + y < 2 * kSide - 2;
            const bool rim = inside && (x == 0 || x == y || 2 * x + y >= 2 * kSide - 4 || y == kSide - 1);
            if (inside) texels[size_t(y * kSide + x)] = rim ? 0xFF202020u : 0xFFFFFFFFu;
        }
    level.patterns.push_back(PixelTexture("ui_mouse_cursor", 4, texels));
    SknMaterial arrow;
    arrow.textures[0] = "textures\\ui_mouse_cursor.tga";
    arrow.colours[0] = 0xFFFFFFFFu;
    arrow.flags = 0x0210;  // translucent by the texture's alpha: the texels outside the arrow are clear
    arrow.blendKind = 2;
    level.skins.push_back(SknNamed("models\\ui_mouse_cursor_lod0.skn",
                                   {{"lod0", {SknHWSquareMesh("arrow", arrow, 8.0f, 8.0f, -8.0f)}}}));
    const AnmTreeSpec tree = AnmChainTree("ui_mouse_cursor", {"arrow"}, 0.0f);
    level.anims.push_back(AnmNamed("anims\\ui_mouse_cursor.anm", 0, 30, 30, 1, {tree}));
    level.anims.push_back(AnmNamed("anims\\ui_mouse_cursor_ref.anm", 0, 30, 30, 1, {tree}));
    level.templates.push_back({"ui_mouse_cursor", {"ui_mouse_cursor", "ui_mouse_cursor_ref"},
                               {"ui_mouse_cursor_lod0"}, ""});
    UiWidgetRecord cursor;
    cursor.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_mouse_cursor"));
    spec.widgets.push_back(cursor);
}

// The front end's extras: "Extras" (the credits, the movies seen and the
// levels to play again, the last two locked until unlocked), the level
// lists of "ReplayLevel" (the missions and the bonus levels) and the movie
// list of "MovieSelect", each with a way back.
void ExtrasInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_extrasmenu", {{"ref_extras_title", 320, 360}, {"ref_extras_1", 320, 260},
                                      {"ref_extras_2", 320, 220}, {"ref_extras_3", 320, 180},
                                      {"ref_extras_4", 320, 140}});
    AddPage(level, "pui_levelselect", {{"ref_levels_title", 320, 420}, {"ref_levels_missions", 320, 380},
                                       {"ref_levels_bonus", 320, 150}, {"ref_levels_back", 320, 40}});
    AddPage(level, "pui_movieselect", {{"ref_movies_title", 320, 420}, {"ref_movies_list", 320, 380},
                                       {"ref_movies_back", 320, 40}});
    for (const char* page : {"pui_extrasmenu", "pui_levelselect", "pui_movieselect"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    const auto title = [&](const std::string& page, const std::string& key, const std::string& reference) {
        spec.texts.push_back(HudText(spec, key, reference, 1.8f, kTitleColour, page));
    };
    // "Extras": credits (18), movies (11), replay a level (41), back (5).
    title("pui_extrasmenu", "ui_extrasmenu_title", "ref_extras_title");
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_credits", "ref_extras_1", 1800, -1, 1100));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_movies", "ref_extras_2", 1100, 1800, 4100));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_extrasmenu_replay", "ref_extras_3", 4100, 1100, 500));
    spec.texts.push_back(MenuText(spec, "pui_extrasmenu", "ui_back", "ref_extras_4", 500, 4100, -1));
    // "ReplayLevel": the missions (6) and the bonus levels (42).
    title("pui_levelselect", "ui_levelselect_title", "ref_levels_title");
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_listbox", "ref_levels_missions", 600, -1, 4200));
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_listbox", "ref_levels_bonus", 4200, 600, 500));
    spec.texts.push_back(MenuText(spec, "pui_levelselect", "ui_back", "ref_levels_back", 500, 4200, -1));
    // "MovieSelect": the movies (12).
    title("pui_movieselect", "ui_movieselect_title", "ref_movies_title");
    spec.texts.push_back(MenuText(spec, "pui_movieselect", "ui_listbox", "ref_movies_list", 1200, -1, 500));
    spec.texts.push_back(MenuText(spec, "pui_movieselect", "ui_back", "ref_movies_back", 500, 1200, -1));
    const std::vector<TextChunkEntry> more = {
        {"ui_mainmenu_extras", WideText("Extras")},
        {"ui_extrasmenu_title", WideText("Extras")},
        {"ui_extrasmenu_credits", WideText("Credits")},
        {"ui_extrasmenu_movies", WideText("Movies")},
        {"ui_extrasmenu_replay", WideText("Play a Level Again")},
        {"ui_levelselect_title", WideText("Levels")},
        {"ui_listbox_missionlist", WideText("Missions")},
        {"ui_listbox_bonusmissions", WideText("Bonus Levels")},
        {"ui_movieselect_title", WideText("Movies")},
        {"ui_listbox_movielist", WideText("Movies")},
        {"pre_1_1_opening.vid", WideText("The Opening")},
        {"KIV_INPUT_MOUSE_1", WideText("the left mouse button")},
        {"KIV_INPUT_VK_RETURN", WideText("Return")},
    };
    texts.insert(texts.end(), more.begin(), more.end());
}

// The opening movie's subtitles: the track "pre_1_1_opening" of two cues,
// spoken by "InfoLow" (shown low in the picture even with movie subtitles off).
void OpeningSubtitles(UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    const uint32_t speaker = uint32_t(UiNameIndex(spec.textKeys, "InfoLow"));
    spec.tracks.push_back({"pre_1_1_opening", 2, uint32_t(spec.cues.size())});
    spec.cues.push_back({0.1f, 1.4f, speaker, uint32_t(UiNameIndex(spec.textKeys, "sub_opening_1"))});
    spec.cues.push_back({1.6f, 2.9f, speaker, uint32_t(UiNameIndex(spec.textKeys, "sub_opening_2"))});
    texts.push_back({"sub_opening_1", WideText("Long ago, by a quiet creek...")});
    texts.push_back({"sub_opening_2", WideText("...soldiers came.")});
}

// The legal notice "b_legal" shown at the first start: 64 x 64 texels, a
// gold frame around dark blue with three pale lines of "text".
TextureBankEntry LegalPicture() {
    constexpr int kSide = 64;
    std::vector<uint32_t> texels(kSide * kSide, 0xFF102040u);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool frame = x < 3 || y < 3 || x >= kSide - 3 || y >= kSide - 3;
            const bool line = (y >= 20 && y < 24 && x >= 10 && x < 54) || (y >= 30 && y < 34 && x >= 14 && x < 50) ||
                              (y >= 40 && y < 44 && x >= 18 && x < 46);
            if (frame) texels[size_t(y * kSide + x)] = kTitleColour;
            if (line) texels[size_t(y * kSide + x)] = 0xFFD0D0D0u;
        }
    return PixelTexture("b_legal", 6, texels);
}

// The front end's HUD page (the logo and the title) and its menu pages: the
// main menu (new game, options, quit), the difficulty choice (the first two
// open, the others locked until unlocked) and the loading page; the menus'
// and the levels' texts.
void FrontEndInterface(SampleLevel& level) {
    AddHudPage(level, {{"ref_logo", 320, 300}, {"ref_title", 320, 200}});
    AddPage(level, "pui_mainmenu", {{"ref_menu_logo", 320, 380}, {"ref_menu_title", 320, 300},
                                    {"ref_menu_1", 320, 220}, {"ref_menu_2", 320, 180}, {"ref_menu_3", 320, 140},
                                    {"ref_menu_4", 320, 100}, {"ref_menu_5", 320, 60}});
    AddPage(level, "pui_difficulty", {{"ref_difficulty_title", 320, 320}, {"ref_difficulty", 320, 250}});
    AddPage(level, "pui_loading", {{"ref_loading", 320, 240}});
    SknMaterial logo;
    logo.textures[0] = "textures\\ui_logo.tga";
    logo.colours[0] = 0xFFFFFFFFu;
    level.textures.push_back({"ui_logo", kTitleColour});
    level.skins.push_back(SknNamed("models\\ui_logo_lod0.skn", {{"lod0", {SknHWSquareMesh("logo", logo, 48.0f)}}}));
    level.anims.push_back(AnmNamed("anims\\ui_logo.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}));
    level.anims.push_back(AnmNamed("anims\\ui_logo_ref.anm", 0, 30, 30, 1, {AnmChainTree("ui_logo", {"logo"}, 0.0f)}));
    level.templates.push_back({"ui_logo", {"ui_logo", "ui_logo_ref"}, {"ui_logo_lod0"}, ""});
    UiChunkSpec spec;
    for (const char* page : {"pui_main", "pui_mainmenu", "pui_difficulty", "pui_loading"})
        spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, page)));
    for (const auto& [page, reference] : {std::pair<std::string, std::string>{"pui_main", "ref_logo"},
                                          {"pui_mainmenu", "ref_menu_logo"}}) {
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, "ui_logo"));
        widget.page = UiNameIndex(spec.pages, page);
        widget.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(widget);
    }
    spec.texts.push_back(HudText(spec, "ui_shell_title", "ref_title", 2.0f, kTitleColour));
    // The main menu: new game (command 1), load game (2, while there is a
    // save), options (3), extras (36) and quit (27).
    spec.texts.push_back(HudText(spec, "ui_shell_title", "ref_menu_title", 2.0f, kTitleColour, "pui_mainmenu"));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_newgame", "ref_menu_1", 100, -1, 200));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_loadgame", "ref_menu_2", 200, 100, 300));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_options", "ref_menu_3", 300, 200, 3600));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_extras", "ref_menu_4", 3600, 300, 2700));
    spec.texts.push_back(MenuText(spec, "pui_mainmenu", "ui_mainmenu_quit", "ref_menu_5", 2700, 3600, -1));
    // The difficulties (command 71, one line each), under their title.
    spec.texts.push_back(HudText(spec, "ui_difficulty_title", "ref_difficulty_title", 1.8f, kTitleColour,
                                 "pui_difficulty"));
    for (int32_t line = 0; line < 4; ++line)
        spec.texts.push_back(MenuText(spec, "pui_difficulty", "ui_difficulty_" + std::to_string(line + 1),
                                      "ref_difficulty", 7100 + line, line > 0 ? 7100 + line - 1 : -1,
                                      line < 3 ? 7100 + line + 1 : -1));
    // The loading page's text: shown, never selected.
    spec.texts.push_back(MenuText(spec, "pui_loading", "ui_loading", "ref_loading", 9900, -1, -1));
    std::vector<TextChunkEntry> texts = {{"ui_shell_title", WideText("HALDEN ARTS")},
                                  {"lev_shell", WideText("Front End")},
                                  {"lev_1_m1", WideText("The Creek")},
                                  {"ui_mainmenu_newgame", WideText("New Game")},
                                  {"ui_mainmenu_options", WideText("Options")},
                                  {"ui_mainmenu_quit", WideText("Quit")},
                                  {"ui_difficulty_title", WideText("Difficulty")},
                                  {"ui_difficulty_1", WideText("Easy")},
                                  {"ui_difficulty_2", WideText("Normal")},
                                  {"ui_difficulty_3", WideText("Hard")},
                                  {"ui_difficulty_4", WideText("Insane")},
                                  {"ui_loading", WideText("Loading...")},
                                  {"ui_mainmenu_loadgame", WideText("Load Game")}};
    OptionsInterface(level, spec, texts);
    CheatsInterface(level, spec, texts);
    SaveMenuInterface(level, spec, texts, true);
    ExtrasInterface(level, spec, texts);
    OpeningSubtitles(spec, texts);
    CursorWidget(level, spec);
    level.patterns.push_back(LegalPicture());
    level.ui = WriteUiChunk(spec);
    level.texts = WriteTextChunk(texts);
}

// A model widget template: a square of the colour, half as wide as given (virtual pixels).
void AddSquareWidgetTemplate(SampleLevel& level, const std::string& name, const std::string& texture,
                             uint32_t colour, float half) {
    SknMaterial plain;
    plain.textures[0] = "textures\\" + texture + ".tga";
    plain.colours[0] = 0xFFFFFFFFu;
    if (texture == name) level.textures.push_back({name, colour});
    level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknHWSquareMesh("bar", plain, half)}}}));
    level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
    level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
    level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
}

// The pub's shop page "pui_pub": a dark interior, the three weapon slots
// down the left, the five special slots and the ticker bomb's slot along
// the bottom, the five offer slots down the right, the two bars at the top,
// the weapons' descriptions and the notices in the middle. The slots carry
// ids 1-14 and lead to each other left, right, up and down. The items are
// coloured squares, one colour per weapon; the cursor is a yellow square a
// little larger than a slot, under the item it marks. On the HUD, the
// doorway's hint and the closed pub's notice.
void PubInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    std::vector<UiPoint> points = {{"ref_pub_interior", 320, 240}, {"ref_pub_health", 220, 440},
                                   {"ref_pub_pool", 420, 440},     {"ref_pub_title", 320, 410},
                                   {"ref_pub_info", 320, 250},     {"ref_pub_notice", 320, 210},
                                   {"ref_mission_bombs", 560, 70}};
    for (int i = 0; i < 3; ++i) points.push_back({"ref_weapon_0" + std::to_string(i + 1), 100, 340.0f - 80.0f * i});
    for (int i = 0; i < 5; ++i) points.push_back({"ref_sp_weapon_0" + std::to_string(i + 1), 100.0f + 80.0f * i, 70});
    for (int i = 0; i < 5; ++i) points.push_back({"ref_slot_0" + std::to_string(i + 1), 540, 370.0f - 60.0f * i});
    AddPage(level, "pui_pub", points);
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_pub")));
    AddSquareWidgetTemplate(level, "ui_pub_interior", "ui_pub_interior", 0xFF3A2818u, 300.0f);
    AddSquareWidgetTemplate(level, "ui_slot", "ui_slot", 0xFF6A5238u, 24.0f);
    AddSquareWidgetTemplate(level, "ui_pub_cursor", "ui_pub_cursor", 0xFFF0D020u, 30.0f);
    // Both bars draw the texture the shop's bars move.
    level.textures.push_back({"Blah01", 0xFFD02020u});
    AddSquareWidgetTemplate(level, "ui_pub_health", "Blah01", 0, 14.0f);
    AddSquareWidgetTemplate(level, "ui_pub_healthpool", "Blah01", 0, 14.0f);
    for (const auto& [name, colour] : {std::pair<std::string, uint32_t>{"ui_player_mg", 0xFF3070F0u},
                                       {"ui_player_rifle", 0xFF20C0C0u},
                                       {"ui_player_rlgurner", 0xFFE06020u},
                                       {"ui_player_sharkgun", 0xFF9040E0u},
                                       {"ui_player_guyfawkes", 0xFFF0F0F0u},
                                       {"ui_player_topsy", 0xFF40E040u},
                                       {"ui_player_blackhole", 0xFF202020u},
                                       {"ui_player_grenades", 0xFFE04080u},
                                       {"ui_tickerbomb", 0xFFC0C0C0u},
                                       {"ui_pub_award_guyfawkes", 0xFFF0F0F0u}})
        AddSquareWidgetTemplate(level, name, name, colour, 16.0f);
    auto widget = [&](const std::string& name, const std::string& reference, int32_t id = -1) {
        UiWidgetRecord r;
        r.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        r.page = UiNameIndex(spec.pages, "pui_pub");
        r.reference = UiNameIndex(spec.references, reference);
        r.id = id;
        return r;
    };
    spec.widgets.push_back(widget("ui_pub_interior", "ref_pub_interior"));
    spec.widgets.push_back(widget("ui_pub_cursor", "ref_weapon_01"));
    spec.widgets.push_back(widget("ui_pub_health", "ref_pub_health"));
    spec.widgets.push_back(widget("ui_pub_healthpool", "ref_pub_pool"));
    spec.widgets.push_back(widget("ui_pub_award_guyfawkes", "ref_pub_interior"));
    // Weapon slots 1-3 (right: the offer), specials 4-8 and the ticker bomb's 9
    // along the bottom, offers 10-14 (left: the weapons).
    for (int i = 0; i < 3; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_weapon_0" + std::to_string(i + 1), 1 + i);
        r.up = i > 0 ? i : -1;
        r.down = i < 2 ? 2 + i : 4;
        r.right = 10 + i;
        spec.widgets.push_back(r);
    }
    for (int i = 0; i < 5; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_sp_weapon_0" + std::to_string(i + 1), 4 + i);
        r.left = i > 0 ? 3 + i : -1;
        r.right = 5 + i;
        r.up = 3;
        spec.widgets.push_back(r);
    }
    UiWidgetRecord bombs = widget("ui_slot", "ref_mission_bombs", 9);
    bombs.left = 8;
    bombs.up = 14;
    spec.widgets.push_back(bombs);
    for (int i = 0; i < 5; ++i) {
        UiWidgetRecord r = widget("ui_slot", "ref_slot_0" + std::to_string(i + 1), 10 + i);
        r.up = i > 0 ? 9 + i : -1;
        r.down = i < 4 ? 11 + i : 9;
        r.left = 1 + std::min(i, 2);
        spec.widgets.push_back(r);
    }
    spec.texts.push_back(HudText(spec, "pub_title", "ref_pub_title", 2.0f, kTitleColour, "pui_pub"));
    for (const char* key : {"pub_info_machinegun", "pub_info_rifle", "pub_info_rlgurner", "pub_info_sharkgun",
                            "pub_info_guyfawkes", "pub_info_topsyturvy", "pub_info_blackhole", "pub_info_sticky"})
        spec.texts.push_back(HudText(spec, key, "ref_pub_info", 1.2f, 0xFFFFFFFFu, "pui_pub"));
    for (const char* key : {"pub_notice_newweapon", "pub_notice_select", "pub_notice_replace", "pub_award_guyfawkes"})
        spec.texts.push_back(HudText(spec, key, "ref_pub_notice", 1.2f, kTitleColour, "pui_pub"));
    spec.texts.push_back(HudText(spec, "ui_pub_entry_hint", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    spec.texts.push_back(HudText(spec, "ui_pub_fail", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    const std::vector<TextChunkEntry> pubTexts = {
        {"pub_title", WideText("The Pub")},
        {"pub_info_machinegun", WideText("Machine gun: many rounds, quickly")},
        {"pub_info_rifle", WideText("Rifle: one careful shot at a time")},
        {"pub_info_rlgurner", WideText("Gurner: rockets that arc")},
        {"pub_info_sharkgun", WideText("Shark gun: it bites")},
        {"pub_info_guyfawkes", WideText("Guy fawkes: a bang")},
        {"pub_info_topsyturvy", WideText("Topsy-turvy")},
        {"pub_info_blackhole", WideText("Black hole")},
        {"pub_info_sticky", WideText("Sticky bombs")},
        {"pub_notice_newweapon", WideText("A new weapon is on offer")},
        {"pub_notice_select", WideText("Pick a weapon")},
        {"pub_notice_replace", WideText("Choose the weapon to give up")},
        {"pub_award_guyfawkes", WideText("The landlord gives you a guy fawkes: %s")},
        {"ui_pub_entry_hint", WideText("%s: into the pub")},
        {"KIV_INPUT_VK_X", WideText("X")},  // the Use key the hints name
        {"ui_pub_fail", WideText("The pub is closed")}};
    texts.insert(texts.end(), pubTexts.begin(), pubTexts.end());
}

// The end-of-mission page "pui_stats": its title, the four counted rows
// (value bars with ids 9904-9907) and the four money rows (text options,
// ids 9911-9914) down the left, and the wanted poster on the right, which
// shows the texture "b_wanted_reward" with the player's money on it. The
// rows share one reference point: each stands 24 virtual pixels a line
// below it (the line is the id's last two digits).
void StatsInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_stats",
            {{"ref_stats_title", 320, 440}, {"ref_stats_rows", 180, 430}, {"ref_stats_poster", 540, 250}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_stats")));
    spec.texts.push_back(HudText(spec, "ui_stats_title", "ref_stats_title", 1.8f, kTitleColour, "pui_stats"));
    // The rows are shown but never selected: no neighbours.
    for (int i = 0; i < 4; ++i) {
        spec.texts.push_back(MenuText(spec, "pui_stats", "ui_progressbar", "ref_stats_rows", 9904 + i, -1, -1));
        spec.texts.push_back(MenuText(spec, "pui_stats", "ui_textoption", "ref_stats_rows", 9911 + i, -1, -1));
    }
    spec.texts.push_back(HudText(spec, "ui_wantedposter", "ref_stats_poster", 1.0f, 0xFFFFFFFFu, "pui_stats"));
    const std::vector<TextChunkEntry> statsTexts = {{"ui_stats_title", WideText("Mission complete")},
                                                    {"ui_stats_shotsfired", WideText("Shots fired")},
                                                    {"ui_stats_shotshit", WideText("Shots on target")},
                                                    {"ui_stats_enemieskilled", WideText("Enemies killed")},
                                                    {"ui_stats_headshots", WideText("Head shots")},
                                                    {"ui_stats_kills", WideText("Bounty")},
                                                    {"ui_stats_accidents", WideText("Accidents")},
                                                    {"ui_stats_saved", WideText("Rescues")},
                                                    {"ui_stats_loot", WideText("Loot")},
                                                    {"ui_stats_ok", WideText("Press %s")},
                                                    {"KIV_INPUT_VK_RETURN", WideText("Return")}};
    texts.insert(texts.end(), statsTexts.begin(), statsTexts.end());
}

// A bar 2 x halfWidth by 2 x halfHeight virtual pixels around (0, y) whose
// texture coordinates run v 0 to 0.5 from left to right and u 0.05 to 0.2
// from top to bottom: a health texture's window, that the bar's texture
// matrix slides (u: the colour row, v: the part filled).
SknMeshSpec HealthBarMesh(const std::string& name, const SknMaterial& material, float halfWidth, float halfHeight,
                          float y) {
    SknMeshSpec mesh;
    mesh.name = name;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        SknPosition p;
        p.p[0] = halfWidth * corners[i][0];
        p.p[1] = y + halfHeight * corners[i][1];
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(uint32_t(i));
        mesh.normalIndex.push_back(0);
        const float normal[3] = {0, 0, 1};
        const float uv[2] = {0.125f - 0.075f * corners[i][1], 0.25f + 0.25f * corners[i][0]};
        SknAddHWVertex(mesh, p.p, normal, uv);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    SknPrimitive part;
    part.count = 4;
    part.triangles = {0, 1, 2, 0, 2, 3};
    part.hwTriangles = true;
    part.strip = {0, 1, 3, 2};
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// The health bars at the top left: the player's ("ui_player_health", 40
// wide, on the texture "b_health_level1") and below it the two teammates'
// ("ui_health_q", "ui_health_jonesy", 32 wide, on "blah"). Both textures
// hold the colour rows across (green, yellow, red) and the filled half above
// the empty one; the bars' texture matrices pick the row and the part filled.
void HealthBars(SampleLevel& level, UiChunkSpec& spec) {
    for (const auto& [texture, dim] : {std::pair<std::string, bool>{"b_health_level1", false}, {"blah", true}}) {
        std::vector<uint32_t> texels(64);
        const uint32_t rows[4] = {0xFF30D040u, 0xFFE0C020u, 0xFFE02020u, 0xFFE02020u};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint32_t colour = rows[x / 2];
                // The empty half: the colour at a quarter (the teammates' full half a little dimmer).
                const uint32_t full = dim ? (colour & 0xFF000000u) | (((colour >> 1) & 0x7F7F7Fu) + 0x202020u) : colour;
                texels[size_t(y * 8 + x)] = y < 4 ? full : (colour & 0xFF000000u) | ((colour >> 2) & 0x3F3F3Fu);
            }
        level.patterns.push_back(PixelTexture(texture, 3, texels));
    }
    const struct {
        const char* name;
        const char* texture;
        float halfWidth, y;
    } bars[3] = {{"ui_player_health", "b_health_level1", 20.0f, 0.0f},
                 {"ui_health_q", "blah", 16.0f, -12.0f},
                 {"ui_health_jonesy", "blah", 16.0f, -20.0f}};
    for (const auto& bar : bars) {
        SknMaterial material;
        material.textures[0] = std::string("textures\\") + bar.texture + ".tga";
        material.colours[0] = 0xFFFFFFFFu;
        const std::string name = bar.name;
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn",
                                       {{"lod0", {HealthBarMesh("bar", material, bar.halfWidth,
                                                                name == "ui_player_health" ? 4.0f : 3.0f, bar.y)}}}));
        const AnmTreeSpec tree = AnmChainTree(name, {"bar"}, 0.0f);
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {tree}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, "ref_health");
        spec.widgets.push_back(widget);
    }
}

// The page a failed mission shows over the world: its title, the reason
// (the mission's failure text, given to the page when it opens) and the way
// back to the front end.
void FailedInterface(SampleLevel& level, UiChunkSpec& spec, std::vector<TextChunkEntry>& texts) {
    AddPage(level, "pui_missionfailed",
            {{"ref_failed_title", 320, 300}, {"ref_failed_reason", 320, 250}, {"ref_failed_quit", 320, 180}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_missionfailed")));
    spec.texts.push_back(
        HudText(spec, "ui_failed_title", "ref_failed_title", 2.5f, kFailedColour, "pui_missionfailed"));
    spec.texts.push_back(MenuText(spec, "pui_missionfailed", "ui_failed_reason", "ref_failed_reason", 3000, -1, -1));
    spec.texts.push_back(MenuText(spec, "pui_missionfailed", "ui_pause_quit", "ref_failed_quit", 800, -1, -1));
    texts.push_back({"ui_failed_title", WideText("Mission failed")});
    texts.push_back({"ui_m1_failed", WideText("The creek is lost.")});
}

// The crosshairs, all in the middle of the view, each a model of two looks
// drawn by its own pair of bones: the neutral one in the neutral colour and
// the hostile one in the hostile colour, the same shape. Its animations
// bring one pair to the middle and send the other far off the screen: the
// "_out" one (and the model's own) the neutral look, the "_in" one the
// hostile look. The machine gun's is a small green square turning red, the
// gurner's and the shark gun's wider brackets, the mounted gun's and the
// cannon's (used while manning them) a cross, the base turret's a frame,
// the special weapon's a small diamond of four dots below the middle; the
// friendly one (over a friend or a peasant) blue in both looks.
void CrosshairWidgets(SampleLevel& level, UiChunkSpec& spec) {
    const uint32_t kHostile = 0xFFFF3030u;
    auto square = [](float half) { return std::vector<SknBox>{Box(-half, -half, -0.1f, half, half, 0.1f)}; };
    auto frame = [](float half, float width) {
        return std::vector<SknBox>{Box(-half, half - width, -0.1f, half, half, 0.1f),
                                   Box(-half, -half, -0.1f, half, -half + width, 0.1f),
                                   Box(-half, -half, -0.1f, -half + width, half, 0.1f),
                                   Box(half - width, -half, -0.1f, half, half, 0.1f)};
    };
    auto cross = [](float half, float width) {
        return std::vector<SknBox>{Box(-half, -width, -0.1f, half, width, 0.1f),
                                   Box(-width, -half, -0.1f, width, half, 0.1f)};
    };
    const std::vector<SknBox> dots = {
        Box(-1.0f, -7.0f, -0.1f, 1.0f, -5.0f, 0.1f), Box(-1.0f, -13.0f, -0.1f, 1.0f, -11.0f, 0.1f),
        Box(-4.0f, -10.0f, -0.1f, -2.0f, -8.0f, 0.1f), Box(2.0f, -10.0f, -0.1f, 4.0f, -8.0f, 0.1f)};
    const struct {
        const char* name;
        uint32_t neutral, hostile;
        std::vector<SknBox> shape;
    } crosshairs[] = {
        {"ui_mg_crosshair", kCrosshairColour, kHostile, square(3.0f)},
        {"ui_crosshair", kCrosshairColour, kHostile, square(2.0f)},
        {"ui_gurner_crosshair", kCrosshairColour, kHostile, frame(8.0f, 1.5f)},
        {"ui_sharkgun_crosshair", kCrosshairColour, kHostile, frame(12.0f, 2.0f)},
        {"ui_stig_mg_crosshair", kCrosshairColour, kHostile, cross(10.0f, 1.0f)},
        {"ui_forge_crosshair", kCrosshairColour, kHostile, cross(14.0f, 1.5f)},
        {"ui_bd_crosshair", kCrosshairColour, kHostile, frame(16.0f, 1.5f)},
        {"ui_special_crosshair", kCrosshairColour, kHostile, dots},
        {"ui_crosshair_friendly", kFriendlyColour, kFriendlyColour, frame(5.0f, 1.0f)},
    };
    constexpr float kAway = 4000.0f;  // far off the screen
    for (const auto& c : crosshairs) {
        const std::string name = c.name;
        level.textures.push_back({name + "_neutral", c.neutral});
        level.textures.push_back({name + "_hostile", c.hostile});
        SknMaterial neutral, hostile;
        neutral.textures[0] = "textures\\" + name + "_neutral.tga";
        hostile.textures[0] = "textures\\" + name + "_hostile.tga";
        neutral.colours[0] = hostile.colours[0] = 0xFFFFFFFFu;
        std::vector<SknBox> boxes;
        for (uint32_t look = 0; look < 2; ++look)
            for (SknBox box : c.shape) {
                box.material = look;
                box.lowerBone = box.upperBone = look;
                boxes.push_back(box);
            }
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn",
                                       {{"lod0",
                                         {SknBoxMesh("look", boxes, {neutral, hostile},
                                                     {BoneAt("neutral", 0.0f), BoneAt("hostile", 0.0f)})}}}));
        auto pose = [&](const std::string& anim, bool hostileLook) {
            const AnmTreeSpec tree{name,
                                   "",
                                   {FixedNode("neutral", "", hostileLook ? kAway : 0.0f, 0.0f, 0.0f),
                                    FixedNode("hostile", "", hostileLook ? 0.0f : kAway, 0.0f, 0.0f)}};
            level.anims.push_back(AnmNamed("anims\\" + anim + ".anm", 0, 30, 30, 1, {tree}));
        };
        pose(name, false);
        pose(name + "_ref", false);
        pose(name + "_out", false);
        pose(name + "_in", true);
        level.templates.push_back(
            {name, {name, name + "_ref", name + "_out", name + "_in"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, "ref_crosshair");
        spec.widgets.push_back(widget);
    }
    // The four lock markers: orange frames the targeting system places over
    // what the shark gun and the multi-lock weapons are locked on.
    const std::string marker = "ui_multi_lock";
    level.textures.push_back({marker, kObjectiveColour});
    SknMaterial plain;
    plain.textures[0] = "textures\\" + marker + ".tga";
    plain.colours[0] = 0xFFFFFFFFu;
    level.skins.push_back(SknNamed("models\\" + marker + "_lod0.skn",
                                   {{"lod0", {SknBoxMesh("frame", frame(6.0f, 1.0f), {plain})}}}));
    level.anims.push_back(
        AnmNamed("anims\\" + marker + ".anm", 0, 30, 30, 1, {AnmChainTree(marker, {"frame"}, 0.0f)}));
    level.anims.push_back(
        AnmNamed("anims\\" + marker + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(marker, {"frame"}, 0.0f)}));
    level.templates.push_back({marker, {marker, marker + "_ref"}, {marker + "_lod0"}, ""});
    for (int i = 0; i < 4; ++i) {
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, marker));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        widget.reference = UiNameIndex(spec.references, "ref_crosshair");
        spec.widgets.push_back(widget);
    }
}

// A flat triangle of three corners (virtual pixels), drawn through the hardware path.
SknMeshSpec TriangleMesh(const std::string& name, const SknMaterial& material, const float (&corners)[3][2]) {
    SknMeshSpec mesh;
    mesh.name = name;
    const float normal[3] = {0, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        SknPosition p;
        p.p[0] = corners[i][0];
        p.p[1] = corners[i][1];
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(i);
        mesh.normalIndex.push_back(0);
        const float uv[2] = {0.5f, 0.5f};
        SknAddHWVertex(mesh, p.p, normal, uv);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    SknPrimitive part;
    part.count = 3;
    part.triangles = {0, 1, 2};
    part.hwTriangles = true;
    part.strip = {0, 1, 2};
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// The weapon part of the HUD, right of the ammunition: a dark background
// ("ui_weapon_bkd") behind the icon of the weapon in hand (the pub's item
// squares, "ui_player_mg" and the others), the icon of the special weapon
// chosen below it, the infinity marker (two white rings) after the rifle's
// endless count, and the eight select arrows: grey triangles left and right
// of the weapon (another weapon to choose) and above and below the special
// weapon, each with a yellow twin drawn over it while its key is held.
void WeaponHud(SampleLevel& level, UiChunkSpec& spec) {
    auto model = [&](const std::string& name, const std::vector<SknMeshSpec>& meshes) {
        level.skins.push_back(SknNamed("models\\" + name + "_lod0.skn", {{"lod0", meshes}}));
        const AnmTreeSpec tree = AnmChainTree(name, {"bar"}, 0.0f);
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {tree}));
        level.anims.push_back(AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {tree}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
    };
    auto material = [&](const std::string& texture, uint32_t colour) {
        level.textures.push_back({texture, colour});
        SknMaterial plain;
        plain.textures[0] = "textures\\" + texture + ".tga";
        plain.colours[0] = 0xFFFFFFFFu;
        return plain;
    };
    auto widget = [&](const std::string& name, const std::string& reference) {
        UiWidgetRecord r;
        r.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        r.page = UiNameIndex(spec.pages, "pui_main");
        r.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(r);
    };
    AddSquareWidgetTemplate(level, "ui_weapon_bkd", "ui_weapon_bkd", 0xFF283038u, 20.0f);
    widget("ui_weapon_bkd", "ref_weapon");
    for (const char* icon : {"ui_player_mg", "ui_player_rifle", "ui_player_rlgurner", "ui_player_sharkgun"})
        widget(icon, "ref_weapon");
    for (const char* icon :
         {"ui_player_guyfawkes", "ui_player_topsy", "ui_player_blackhole", "ui_player_grenades"})
        widget(icon, "ref_special");
    const SknMaterial ring = material("ui_ammo_infinity", kTimerColour);
    std::vector<SknBox> rings;
    for (float x : {-4.0f, 4.0f})
        for (const SknBox& b : {Box(x - 4, 3, -0.1f, x + 4, 4, 0.1f), Box(x - 4, -4, -0.1f, x + 4, -3, 0.1f),
                                Box(x - 4, -4, -0.1f, x - 3, 4, 0.1f), Box(x + 3, -4, -0.1f, x + 4, 4, 0.1f)})
            rings.push_back(b);
    model("ui_ammo_infinity", {SknBoxMesh("bar", rings, {ring})});
    widget("ui_ammo_infinity", "ref_ammo");
    const SknMaterial off = material("ui_select_off", 0xFF707070u),
                      on = material("ui_select_on", 0xFFF0D020u);
    const struct {
        const char* way;
        const char* reference;
        float corners[3][2];
    } arrows[4] = {{"up", "ref_special", {{-6, 18}, {6, 18}, {0, 24}}},
                   {"down", "ref_special", {{6, -18}, {-6, -18}, {0, -24}}},
                   {"left", "ref_weapon", {{-24, 6}, {-24, -6}, {-30, 0}}},
                   {"right", "ref_weapon", {{24, -6}, {24, 6}, {30, 0}}}};
    for (const char* state : {"off", "on"})
        for (const auto& arrow : arrows) {
            const std::string name = std::string("ui_select_") + arrow.way + "_" + state;
            model(name, {TriangleMesh("bar", state[1] == 'n' ? on : off, arrow.corners)});
            widget(name, arrow.reference);
        }
}

// The mission's HUD page: the three chat lines low in the middle and the
// mission timer in the top right corner; the mission's texts and the radio's
// spoken line.
void MissionInterface(SampleLevel& level) {
    AddHudPage(level, {{"ref_chat_1", 320, 100}, {"ref_chat_2", 320, 86}, {"ref_chat_3", 320, 72},
                       {"ref_timer", 580, 400}, {"ref_health", 200, 400}, {"ref_compass", 320, 400},
                       {"ref_ammo", 440, 400}, {"ref_objective", 320, 372}, {"ref_grenades", 440, 372},
                       {"ref_hit_top", 320, 300}, {"ref_hit_bottom", 320, 180}, {"ref_hit_left", 250, 240},
                       {"ref_hit_right", 390, 240}, {"ref_crosshair", 320, 240}, {"ref_teammate", 320, 330},
                       {"ref_weapon", 518, 404}, {"ref_special", 518, 352}});
    UiChunkSpec spec;
    spec.pageObjects = {uint32_t(UiNameIndex(spec.pages, "pui_main"))};
    for (int i = 1; i <= 3; ++i)
        spec.texts.push_back(HudText(spec, "ui_chat_0" + std::to_string(i), "ref_chat_" + std::to_string(i), 1.5f,
                                     0xFFFFFFFFu));
    spec.texts.push_back(HudText(spec, "ui_mission_timer", "ref_timer", 2.0f, kTimerColour));
    // Along the top of the view: the player's health bar (a small red
    // square) and the compass (a small grey dial in the middle) with the
    // objective's pointer (orange) below it, each a model widget of its own
    // kind, and the ammunition of the weapon in hand with the special
    // weapon's count below it. Around the middle: the machine gun's crosshair
    // (green) and the four hit indicators (light red), lit by a hit from
    // their side.
    for (const auto& [name, colour, half] :
         {std::tuple<std::string, uint32_t, float>{"ui_compass", kCompassColour, 6.0f},
          {"ui_compass_objective", kObjectiveColour, 4.0f},
          {"ui_hit_top", kHitColour, 5.0f},
          {"ui_hit_bottom", kHitColour, 5.0f},
          {"ui_hit_left", kHitColour, 5.0f},
          {"ui_hit_right", kHitColour, 5.0f}}) {
        SknMaterial plain;
        plain.textures[0] = "textures\\" + name + ".tga";
        plain.colours[0] = 0xFFFFFFFFu;
        level.textures.push_back({name, colour});
        level.skins.push_back(
            SknNamed("models\\" + name + "_lod0.skn", {{"lod0", {SknHWSquareMesh("bar", plain, half)}}}));
        level.anims.push_back(AnmNamed("anims\\" + name + ".anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
        level.anims.push_back(
            AnmNamed("anims\\" + name + "_ref.anm", 0, 30, 30, 1, {AnmChainTree(name, {"bar"}, 0.0f)}));
        level.templates.push_back({name, {name, name + "_ref"}, {name + "_lod0"}, ""});
        UiWidgetRecord widget;
        widget.templateIndex = uint32_t(UiNameIndex(spec.templates, name));
        widget.page = UiNameIndex(spec.pages, "pui_main");
        const std::string reference = name == "ui_player_health"       ? "ref_health"
                                      : name == "ui_compass"           ? "ref_compass"
                                      : name == "ui_compass_objective" ? "ref_objective"
                                                                       : "ref" + name.substr(2);
        widget.reference = UiNameIndex(spec.references, reference);
        spec.widgets.push_back(widget);
    }
    HealthBars(level, spec);
    CrosshairWidgets(level, spec);
    WeaponHud(level, spec);
    spec.texts.push_back(HudText(spec, "ui_ammo_count", "ref_ammo", 2.0f, kTimerColour));
    spec.texts.push_back(HudText(spec, "ui_grenade_count", "ref_grenades", 1.5f, kTimerColour));
    // The first bunch of fives of a game names the Fire key in the mission's message box.
    spec.texts.push_back(HudText(spec, "ui_bof_hint", "ref_teammate", 1.5f, 0xFFFFFFFFu));
    // What the teammates answer to the player's commands, each shown for a while.
    for (const char* key :
         {"ui_teammate_defend_player", "ui_teammate_defend_loc", "ui_teammate_attack", "ui_teammate_return"})
        spec.texts.push_back(HudText(spec, key, "ref_teammate", 1.5f, 0xFFFFFFFFu));
    // The pause menu: back to the mission (command 5), save (7, once a slot
    // was chosen), leave for the front end (8) and start the mission again (69).
    AddPage(level, "pui_pausemenu", {{"ref_pause_title", 320, 320}, {"ref_pause_1", 320, 250},
                                     {"ref_pause_2", 320, 210}, {"ref_pause_3", 320, 170},
                                     {"ref_pause_4", 320, 130}});
    spec.pageObjects.push_back(uint32_t(UiNameIndex(spec.pages, "pui_pausemenu")));
    spec.texts.push_back(HudText(spec, "ui_pause_title", "ref_pause_title", 1.8f, kTitleColour, "pui_pausemenu"));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_resume", "ref_pause_1", 500, -1, 700));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_save", "ref_pause_2", 700, 500, 800));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_quit", "ref_pause_3", 800, 700, 6900));
    spec.texts.push_back(MenuText(spec, "pui_pausemenu", "ui_pause_restart", "ref_pause_4", 6900, 800, -1));
    std::vector<TextChunkEntry> texts = {
        {"lev_1_m1", WideText("The Creek")},
        {"ui_m1_radio", WideText("The radio crackles: soldiers by the creek.")},
        {"vo_radio_check", WideText("Radio: all quiet at the creek.")},
        // What the message lines say when the player switches weapons.
        {"ui_change_weapon", WideText("Weapon: %s")},
        {"ui_change_special_weapon", WideText("Special: %s")},
        {"weap_machinegun", WideText("Machine gun")},
        {"weap_rlgurner", WideText("Gurner")},
        {"weap_stickybomb", WideText("Sticky bombs")},
        {"weap_blackhole", WideText("Black hole")},
        {"weap_topsyturvy", WideText("Topsy-turvy")},
        {"weap_sharkgun", WideText("Shark gun")},
        {"weap_rifle", WideText("Rifle")},
        {"ui_pause_title", WideText("Paused")},
        {"ui_pause_resume", WideText("Resume")},
        {"ui_pause_save", WideText("Save Game")},
        {"ui_pause_quit", WideText("Quit Mission")},
        {"ui_pause_restart", WideText("Start Again")},
        {"ui_teammate_defend_player", WideText("Teammates: guarding you")},
        {"ui_teammate_defend_loc", WideText("Teammates: holding that spot")},
        {"ui_teammate_attack", WideText("Teammates: attack!")},
        {"ui_teammate_return", WideText("Teammates: back to me")},
        {"ui_bof_hint", WideText("Bunch of fives! Press %s to punch them")},
        {"KIV_INPUT_MOUSE_1", WideText("the left mouse button")},
        {"token_got", WideText("Token %d of %d")},
        {"token_justunlocked", WideText("Unlocked: %s (%s)")},
        {"token_feature", WideText("extra")},
        {"ui_extrasmenu_replay", WideText("Replays")}};
    PubInterface(level, spec, texts);
    StatsInterface(level, spec, texts);
    CursorWidget(level, spec);
    FailedInterface(level, spec, texts);
    SaveMenuInterface(level, spec, texts, false);
    level.ui = WriteUiChunk(spec);
    level.texts = WriteTextChunk(texts);
}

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
// A timer's "<trigger>/<seconds>" value.
std::string TriggerAt(uint32_t trigger, float seconds) {
    char text[48];
    std::snprintf(text, sizeof(text), "%u/%g", trigger, double(seconds));
    return text;
}

// White sunlight on the surfaces that face it, and a soft light everywhere.
PropertyTableSpec SunProps() {
    return {"sun_props",
            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
             PropValue::Float("Intensity", 0.8f), PropValue::Int("AffectDiffuse", 1)}};
}
PropertyTableSpec SkyProps() {
    return {"sky_props",
            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
             PropValue::Float("Intensity", 1.0f), PropValue::Int("AmbientOnly", 1)}};
}

// The alarm: it sounds from the mission's start, and the one generator,
// behind the player and the soldiers, sends reinforcements (two at most, a
// bow grunt or a captain each) out of the player's sight; they walk to its
// exit and on along a marker whose key sets the hut's siren off. The
// player's noise raises interest points. Placed after the player and the
// soldiers.
void AddSampleAlarm(SampleLevel* level, uint32_t startTag) {
    constexpr uint32_t kAlarmMarkers = 30, kHutTag = 31;
    for (PropertyTableSpec& table : level->tables) {
        if (table.name == "mission_props") {
            table.values.push_back(PropValue::Int("alarm_generator_max_troops", 2));
            table.values.push_back(PropValue::Word("alarm_trigger_activate", startTag));
            table.values.push_back(PropValue::Float("alarm_min_delay", 0.5f));
            table.values.push_back(PropValue::Float("alarm_max_delay", 1.0f));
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
    // The captains: the same soldiers under the captain's behaviour.
    PropertyTableSpec captain{"alarm_captain_props", {PropValue::String("behavior", "captain")}};
    for (const PropValue& value : troop.values)
        if (value.key != "behavior") captain.values.push_back(value);
    level->tables.push_back(captain);
    level->tables.push_back({"ai_interest_props", {PropValue::String("behavior", "ai_interest")}});
    std::vector<std::string> soldierAnims, skins;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier") soldierAnims = t.variants, skins = t.lods;
    level->templates.push_back({"grunt", soldierAnims, skins, "alarm_grunt_props"});
    level->templates.push_back({"captain", soldierAnims, skins, "alarm_captain_props"});
    level->templates.push_back({"alarm_generator", {}, {}, "alarm_generator_props"});
    level->templates.push_back({"ai_interest", {}, {}, "ai_interest_props"});
    level->instances.push_back(PlaceInstance("alarm_generator", 40.0f, -45.0f, 0.0f));
    level->instances.push_back(PlaceInstance("marker", 30.0f, -30.0f, 0.0f,
                                             {PropValue::Int("marker_tag", int32_t(kAlarmMarkers)),
                                              PropValue::Int("sequence", 0),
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

// The two teammates ahead of the player's start, in the soldiers' model and
// facing the way the player faces: the bomb expert ("molmer") on its left
// and the caped companion ("q111") on its right, each where its side of the
// formation puts it (12 units out, 20 degrees off the player's facing), so
// that joining the player at mission start does not move them; out of reach
// of the powder kegs' blasts, and wide of the player's path when it runs
// ahead. The companion wears a magenta cape on its back ("q111_cape", a
// cloth object placed at it on its first frame), and hands out
// "pickup_healthytea" when the player is nearly dead.

// Where the cape hangs, in the companion's space at rest (it faces -y, so its
// back is +y): the chest bone on its upper back and a shoulder either side,
// and below the chest the cape's two hanging pieces.
constexpr float kCapeChest[3] = {0.0f, 0.3f, 1.4f};
constexpr float kShoulder = 0.45f;
constexpr float kCapePiece = 0.5f;  // the length of each hanging piece

AnmNodeSpec OffsetNode(const std::string& name, const std::string& parent, float x, float y, float z) {
    AnmNodeSpec node;
    node.name = name;
    node.parent = parent;
    node.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {x, y, z})}, 0.0f};
    return node;
}

// The caped companion's skeleton: the soldier's, with the chest and the two
// shoulders its cape is pinned to.
AnmTreeSpec CompanionSkeleton() {
    AnmTreeSpec tree = SoldierSkeleton();
    const float rise = 0.8f;  // the spine stands this far above the pelvis
    tree.nodes.push_back(OffsetNode("chest", "spine", kCapeChest[0], kCapeChest[1], kCapeChest[2] - rise));
    tree.nodes.push_back(OffsetNode("l_shoulder", "chest", kShoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("r_shoulder", "chest", -kShoulder, 0.0f, 0.0f));
    return tree;
}

// The cape's skeleton, laid out as on the companion at rest: the chest and
// shoulders (pinned to the wearer's bones of the same names) and the two
// pieces hanging one below the other ("cape_mid", "cape_low").
AnmTreeSpec CapeSkeleton() {
    AnmTreeSpec tree{"cape", "", {}};
    tree.nodes.push_back(OffsetNode("chest", "", kCapeChest[0], kCapeChest[1], kCapeChest[2]));
    tree.nodes.push_back(OffsetNode("l_shoulder", "chest", kShoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("r_shoulder", "chest", -kShoulder, 0.0f, 0.0f));
    tree.nodes.push_back(OffsetNode("cape_mid", "chest", 0.0f, 0.0f, -kCapePiece));
    tree.nodes.push_back(OffsetNode("cape_low", "cape_mid", 0.0f, 0.0f, -kCapePiece));
    return tree;
}

// A cape bone's bind: the bone's rest place (x, y, z) taken back to the origin.
SknBone CapeBone(const std::string& name, float x, float y, float z) {
    SknBone bone{name};
    bone.bind[3] = -x;
    bone.bind[7] = -y;
    bone.bind[11] = -z;
    bone.bindFlags = 0x10;  // a translation
    return bone;
}

// The cape as drawn: a magenta panel a little wider than the wearer's back,
// from the shoulders to just above the ground, in three pieces each moved by
// its bone.
SknImageSpec CapeSkin() {
    const float x = 0.55f, y0 = kCapeChest[1] + 0.02f, y1 = kCapeChest[1] + 0.1f, top = kCapeChest[2] + 0.1f;
    const float mid = kCapeChest[2] - kCapePiece, low = mid - kCapePiece;
    SknBox upper = Box(-x, y0, mid, x, y1, top);
    SknBox middle = Box(-x, y0, low, x, y1, mid);
    middle.lowerBone = middle.upperBone = 1;
    SknBox lower = Box(-x, y0, low - 0.3f, x, y1, low);
    lower.lowerBone = lower.upperBone = 2;
    const SknMeshSpec cape = SknBoxMesh("cape", {upper, middle, lower}, {Lit("cape_cloth")},
                                        {CapeBone("chest", kCapeChest[0], kCapeChest[1], kCapeChest[2]),
                                         CapeBone("cape_mid", kCapeChest[0], kCapeChest[1], mid),
                                         CapeBone("cape_low", kCapeChest[0], kCapeChest[1], low)});
    return SknNamed("models\\cape_lod0.skn", {{"lod0", {cape}}});
}

// The cape's collision model, its ragdoll: a thin box on each bone, the
// pieces hung from the chest and from each other by hinges across the back,
// so that they swing behind the wearer.
SknImageSpec CapeCollisionSkin() {
    const float c[3] = {kCapeChest[0], kCapeChest[1], kCapeChest[2]};
    const float mid = c[2] - kCapePiece, low = mid - kCapePiece;
    const struct {
        const char* bone;
        float x, z;        // the bone's rest place (its y is the chest's)
        float box[6];      // in the bone's space
    } parts[] = {{"chest", 0.0f, c[2], {-0.4f, 0.02f, -kCapePiece + 0.05f, 0.4f, 0.1f, 0.1f}},
                 {"l_shoulder", kShoulder, c[2], {-0.1f, 0.02f, -0.1f, 0.1f, 0.1f, 0.1f}},
                 {"r_shoulder", -kShoulder, c[2], {-0.1f, 0.02f, -0.1f, 0.1f, 0.1f, 0.1f}},
                 {"cape_mid", 0.0f, mid, {-0.5f, 0.02f, -kCapePiece + 0.05f, 0.5f, 0.1f, 0.0f}},
                 {"cape_low", 0.0f, low, {-0.5f, 0.02f, -0.3f, 0.5f, 0.1f, 0.0f}}};
    std::vector<SknMeshSpec> meshes;
    int i = 0;
    for (const auto& part : parts) {
        const float world[16] = {1, 0, 0, part.x, 0, 1, 0, c[1], 0, 0, 1, part.z, 0, 0, 0, 1};
        meshes.push_back(SknBoneBoxMesh("part_" + std::to_string(i++), part.bone, part.box, part.box + 3, world));
    }
    SknImageSpec skin = SknNamed("models\\cape_col.skn", {{"collision", meshes}});
    const float across[3] = {1.0f, 0.0f, 0.0f};
    const float top[3] = {c[0], c[1], mid}, bottom[3] = {c[0], c[1], low};
    skin.constraints = {SknHinge("chest", "cape_mid", top, across, -1.2f, 1.2f),
                        SknHinge("cape_mid", "cape_low", bottom, across, -1.2f, 1.2f)};
    return skin;
}

}  // namespace

void AddSampleTeammates(SampleLevel* level) {
    level->textures.push_back({"cape_cloth", 0xFFC020C0u});
    level->skins.push_back(CapeSkin());
    level->skins.push_back(CapeCollisionSkin());
    level->anims.push_back(AnmNamed("anims\\cape_ref.anm", 0, 30, 30, 1, {CapeSkeleton()}));
    level->anims.push_back(AnmNamed("anims\\cape_col.anm", 0, 30, 30, 1, {CapeSkeleton()}));
    level->anims.push_back(SoldierWalk("q111_walk", CompanionSkeleton()));
    level->anims.push_back(AnmNamed("anims\\q111_ref.anm", 0, 30, 30, 1, {CompanionSkeleton()}));
    for (const char* name : {"molmer", "q111"})
        level->tables.push_back(
            {std::string(name) + "_props",
             {PropValue::String("behavior", name),
              PropValue::String("ref_anim_name", std::string(name) == "q111" ? "q111_walk" : "grunt_walk"),
              PropValue::Float("collision_radius", 1.1f), PropValue::Float("max_health", 100.0f),
              PropValue::Bool("movable", true), PropValue::Float("formation_distance", 12.0f),
              PropValue::Float("formation_angle", 160.0f), PropValue::Float("delay_distance", 20.0f)}});
    level->tables.push_back(
        {"cape_props",
         {PropValue::String("behavior", "cloth"), PropValue::String("ref_anim_name", "cape_ref"),
          PropValue::Int("collision_lod_index", 1)}});
    level->templates.push_back({"molmer", {"grunt_walk", "grunt_ref"}, {"grunt_lod0"}, "molmer_props"});
    level->templates.push_back({"q111", {"q111_walk", "q111_ref"}, {"grunt_lod0"}, "q111_props"});
    level->templates.push_back({"q111_cape", {"cape_ref", "cape_col"}, {"cape_lod0", "cape_col"}, "cape_props"});
    level->templates.push_back({"pickup_healthytea", {}, {}, "tea_props"});
    for (const auto& [name, x] : {std::pair{"molmer", -6.10f}, std::pair{"q111", 2.10f}}) {
        InstanceSpec mate = PlaceInstance(name, x, 14.28f, 0.0f);
        mate.placement[0] = mate.placement[5] = -1.0f;  // turned half about z, as the player
        level->instances.push_back(mate);
    }
}

namespace {

SampleLevel FirstMission(int extraCharacters, float missionSeconds) {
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
        PropSkin("oak",
                 {Box(-0.4f, -0.4f, 0.0f, 0.4f, 0.4f, 3.0f), Box(-2.0f, -2.0f, 3.0f, 2.0f, 2.0f, 6.5f, 1)},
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
          PropValue::Float("max_health", 50.0f)}},
        // The characters, the cup and the sheep move and fall to the ground;
        // trees and the hut are fixed where they stand. A soldier's collision
        // sphere is as tall as the soldier.
        {"intro_camera_props",
         {PropValue::String("behavior", "camera_path"), PropValue::Bool("visible", false)}},
        {"intro_cue_props",
         {PropValue::String("behavior", "anim_player"), PropValue::Word("receive_trigger_activate", kStart),
          PropValue::String("anim", "intro_cue"), PropValue::Bool("visible", false)}},
        {"tree_props", {PropValue::String("behavior", "tree"), PropValue::Float("collision_radius", 1.5f)}},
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
          PropValue::Float("BullsEyeSize", 1.5f), PropValue::Bool("collide_poly", true)}},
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
         {PropValue::String("behavior", "sheep"), PropValue::Float("collision_radius", 1.5f),
          PropValue::Bool("movable", true)}},
        // Peasants wear the soldier's skin and collision, so that a carried
        // one hangs on its ragdoll; the player picks one up within 2 of it.
        {"peasant_props",
         {PropValue::String("behavior", "peasant"), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Int("collision_lod_index", 1), PropValue::Float("collision_radius", 1.1f),
          PropValue::Bool("movable", true), PropValue::Int("sphere_radius", 2),
          PropValue::Float("max_health", 50.0f), PropValue::Float("saved_score_value", 10.0f)}},
        // The drop-off: the player walking in saves the peasants it carries.
        {"dropoff_props",
         {PropValue::String("behavior", "broadcast"), PropValue::Int("sphere_radius", 4),
          PropValue::Word("on_enter", kPeasantSaved), PropValue::Bool("ai_can_trigger", true)}},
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
        {"Grunt_Ragdoll", {"grunt_walk", "grunt_col"}, {"grunt_lod0", "grunt_col"}, "ragdoll_grunt_props"},
        {"intro_camera", {"grunt_ref", "intro_fly"}, {"grunt_lod0"}, "intro_camera_props"},
        {"intro_cue", {"grunt_ref", "intro_cue"}, {"grunt_lod0"}, "intro_cue_props"},
        {"oak_tree", {"oak_ref"}, {"oak_lod0"}, "tree_props"},
        {"hut", {"hut_idle", "hut_ref"}, {"hut_lod0"}, "hut_props"},
        {"crate", {"crate_ref"}, {"crate_lod0"}, "crate_props"},
        {"boulder", {"boulder_ref"}, {"boulder_lod0"}, "boulder_props"},
        {"tea_cup", {}, {}, "tea_props"},
        {"stone_table", {"table_ref"}, {"table_lod0"}, "table_props"},
        {"table_cup", {}, {}, "tea_props"},
        {"sheep", {}, {}, "sheep_props"},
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
        PlaceInstance("powder_keg_b", 7.0f, -5.0f, 0.0f),
        PlaceInstance("spark_ear", 10.0f, -4.0f, 0.0f),
        Sun(),
        PlaceInstance("sky", 0.0f, 0.0f, 50.0f),
        // In front of the hut's wall, with the first soldier in front of its left edge.
        GlassCase(-3.0f, -10.0f, 1.8f),
        PlaceInstance("radio_ear", 0.0f, 0.0f, 0.0f),
        PlaceInstance("Grunt_Ragdoll", 12.0f, 8.0f, 0.0f),
        PlaceInstance("stone_table", -45.0f, -55.0f, 0.0f),
        PlaceInstance("table_cup", -45.0f, -55.0f, 5.0f),
        // The first far along the player's line of fire (where the view over
        // its right shoulder centres), where the player running ahead has not
        // yet come when it saves, the second off its path.
        PlaceInstance("target_dummy", -2.5f, 50.0f, 0.0f),
        PlaceInstance("target_dummy", -7.0f, 34.0f, 0.0f),
        // Two peasants on the player's way ahead, and the drop-off beyond them.
        PlaceInstance("peasant_man", -2.0f, 11.0f, 0.0f),
        PlaceInstance("peasant_man", -2.0f, 17.0f, 0.0f),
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
    for (TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") {
            t.variants.insert(t.variants.begin() + 2, "grunt_col");
            t.lods.insert(t.lods.begin() + 1, "grunt_col");
        }
    AddSampleSharkGun(&level);
    AddSampleAlarm(&level, kStart);
    AddSamplePlatoon(&level, kStart);
    AddSampleTeammates(&level);
    // Two more soldiers on guard ahead of the player, either side of its
    // way to the dummies: the first view after the opening shot has them in it.
    // The first drops its pickup for certain when it dies.
    level.instances.push_back(
        PlaceInstance("Grunt_Soldier", -16.0f, 38.0f, 0.0f, {PropValue::Float("pickup_drop_percent", 100.0f)}));
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 12.0f, 44.0f, 0.0f));
    AddEffectShowcase(&level, kStart);
    AddMirrorBall(&level, 4.0f, 8.0f);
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

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// The credits page's text: 16-bit little-endian, one credit a line.
std::string CreditsText() {
    std::string bytes;
    for (char c : std::string("HALDEN ARTS\r\n\r\nDesign\r\nThe sample data's makers\r\n\r\nThanks for playing\r\n")) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// What the game reads before any level: its shaders, its default font, the
// music and the credits.
std::string WriteStartupFiles(const std::string& folder) {
    const std::vector<uint8_t> shaders = StandardShadersDat(SampleShaderKeys());
    if (!WriteFile(folder + "/shaders.dat", std::string(shaders.begin(), shaders.end())))
        return "shaders.dat";
    if (!WritePixelFont(folder + "/font")) return "font";
    std::error_code code;
    std::filesystem::create_directories(folder + "/music", code);
    if (code || !WriteFile(folder + "/music/l2amb.wav", MusicWav())) return "music";
    if (!WriteFile(folder + "/credits.txt", CreditsText())) return "credits.txt";
    // The opening movie the front end plays on the first start: three
    // seconds of a bar crossing the picture (its subtitles are in the front end).
    std::filesystem::create_directories(folder + "/movies", code);
    std::string movieError;
    MovieSpec opening;
    opening.width = 128;
    opening.height = 96;
    opening.frames = 75;
    opening.movingBar = true;
    if (code || !WriteTestMovie(folder + "/movies/pre_1_1_opening.pcv", opening, &movieError))
        return "movies/pre_1_1_opening.pcv";
    return {};
}

}  // namespace

InstanceSpec PlaceInstance(const std::string& templateName, float x, float y, float z,
                           std::vector<PropValue> values) {
    // The translation is the last column of the three stored rows.
    InstanceSpec instance;
    instance.templateName = templateName;
    instance.spawnFlags = kLayerZero;
    instance.placement[3] = x;
    instance.placement[7] = y;
    instance.placement[11] = z;
    instance.values = std::move(values);
    return instance;
}

void AddSampleMissionInterface(SampleLevel* level) {
    MissionInterface(*level);
}

void AddSamplePlayer(SampleLevel* level, float x, float y, float z, float heading) {
    for (const auto& colour : TrotterColours()) level->textures.push_back(colour);
    const std::vector<AudioDefSpec> sounds = PlayerSounds();
    level->sounds.insert(level->sounds.end(), sounds.begin(), sounds.end());
    level->skins.push_back(TrotterSkin());
    level->skins.push_back(TrotterCollisionSkin());
    level->skins.push_back(GunSkin());
    // Its animations, the collision pose "trotter_col" among them: the
    // collision model's variant, which makes the player a ragdoll.
    std::vector<std::string> poses;
    for (AnmImageSpec& anim : TrotterAnimations()) {
        poses.push_back(anim.name.substr(6, anim.name.size() - 10));  // "anims\\<name>.anm"
        level->anims.push_back(std::move(anim));
    }
    AnmTreeSpec gun{"gun", "", {FixedNode("grip", "", 0, 0, 0), FixedNode("muzzle", "grip", 0, -1.6f, 0)}};
    // With two animations the gun gets a node cache, which its muzzle bone is read through.
    for (const char* name : {"gun_idle", "gun_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {gun}));
    level->tables.push_back(
        {"trotter_props",
         {PropValue::String("behavior", "trotter"), PropValue::Float("max_health", 100.0f),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("morphcache", true),
          PropValue::Bool("shadow_enable", true), PropValue::Int("collision_lod_index", 1)}});
    level->tables.push_back(
        {"machinegun_props",
         {PropValue::String("behavior", "player_machinegun"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_mgun_bullet"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Bool("rapid_fire", true), PropValue::Float("recycle_time", 0.1f)}});
    level->tables.push_back(
        {"bullet_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 10.0f)}});
    level->templates.push_back({"trotter", poses, {"trotter_lod0", "trotter_col"}, "trotter_props"});
    level->templates.push_back(
        {"player_machinegun", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "machinegun_props"});
    level->templates.push_back({"proj_mgun_bullet", {}, {}, "bullet_props"});
    // What holds the player upside down while the world turns.
    level->templates.push_back({"player_topsyturvy", {}, {}, ""});
    InstanceSpec player = PlaceInstance("trotter", x, y, z);
    const float c = std::cos(heading), s = std::sin(heading);
    player.placement[0] = c;
    player.placement[1] = -s;
    player.placement[4] = s;
    player.placement[5] = c;
    level->instances.push_back(player);
}

void AddSampleSoldiers(SampleLevel* level, bool withModel) {
    if (withModel) {
        level->textures.push_back({"uniform", 0xFF3050C8u});
        level->skins.push_back(SoldierSkin());
        level->skins.push_back(SoldierCollisionSkin());
        level->skins.push_back(SoldierFarSkin());
        level->anims.push_back(SoldierWalk());
        level->anims.push_back(AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()}));
        level->anims.push_back(SoldierCollisionPose());
    }
    // They fire clips of three to five rounds in bursts of one or two, close
    // to where they aim, and one of them in two drops a pickup when it dies.
    level->tables.push_back(
        {"grunt_props",
         {PropValue::String("behavior", "grunt"), PropValue::Float("max_health", 50.0f),
          PropValue::Word("tag", 1), PropValue::String("ref_anim_name", "grunt_walk"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
          PropValue::Int("fire_num_clips_min", 3), PropValue::Int("fire_num_clips_max", 3),
          PropValue::Int("fire_num_rounds_min", 3), PropValue::Int("fire_num_rounds_max", 5),
          PropValue::Int("fire_num_bursts_min", 1), PropValue::Int("fire_num_bursts_max", 2),
          PropValue::Float("fire_burst_delay_min", 0.2f), PropValue::Float("fire_burst_delay_max", 0.4f),
          PropValue::Float("fire_inaccuracy_angle", 1.0f), PropValue::Float("fire_inaccuracy_height", 0.5f),
          PropValue::Float("pickup_drop_percent", 50.0f), PropValue::Float("score_value", 25.0f),
          PropValue::String("pickup_drop_specific", "pickup_health_1"),
          // From a projected size of 10 on (about 17 units away in the
          // default view) the soldier is drawn at its coarser level.
          PropValue::Int("lodcutoff_0", 10)}});
    // With the model, the soldiers' collision model: shots hit their bones.
    if (withModel) level->tables.back().values.push_back(PropValue::Int("collision_lod_index", 1));
    std::vector<std::string> soldierAnims = {"grunt_walk", "grunt_ref"};
    if (withModel) soldierAnims.push_back("grunt_col");
    for (const std::string& name : SoldierPoseNames(level)) soldierAnims.push_back(name);
    // Its levels of detail: the near model, the collision model (without the
    // model here, a level that has it puts it second) and the far model.
    std::vector<std::string> skins = {"grunt_lod0"};
    if (withModel) skins.push_back("grunt_col");
    skins.push_back("grunt_lod1");
    level->templates.push_back({"Grunt_Soldier", soldierAnims, skins, "grunt_props"});
    level->tables.push_back(
        {"bow_props",
         {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "grunt_arrow"), PropValue::String("hand_bone_name", "grip"),
          PropValue::String("emitter_bone_name", "muzzle")}});
    level->templates.push_back({"grunt_bow", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "bow_props"});
    level->tables.push_back(
        {"arrow_props",
         {PropValue::String("behavior", "proj_mgun_bullet"), PropValue::Float("collision_radius", 0.2f),
          PropValue::Float("speed", 100.0f), PropValue::Float("damage", 2.0f)}});
    level->templates.push_back({"grunt_arrow", {}, {}, "arrow_props"});
    level->tables.push_back({"health_pickup_props",
                             {PropValue::String("behavior", "pickup_healthytea"),
                              PropValue::Float("collision_radius", 0.5f), PropValue::Bool("movable", true)}});
    level->templates.push_back({"pickup_health_1", {}, {}, "health_pickup_props"});
}

void AddSampleJetSoldier(SampleLevel* level, float x, float y, float z, float markerX, float markerY) {
    const PropertyTableSpec* soldier = nullptr;
    for (const PropertyTableSpec& table : level->tables)
        if (table.name == "grunt_props") soldier = &table;
    // Hops of 55 units and more: the marker is taken from that distance on.
    // A hop flies at twice the move speed under the share of the world's
    // gravity that the anti-gravity gives (half the property: 1.0 gives half
    // the world's gravity), so that a hop of 60 units at 40 units a second
    // rises about 9 units. Two short clips: it reloads (and advances) after
    // the first. It takes a burst.
    PropertyTableSpec jet{"jet_soldier_props",
                          {PropValue::Bool("jumper_captain", true), PropValue::Float("jump_distance", 55.0f),
                           PropValue::Float("move_speed", 20.0f), PropValue::Float("turbo_anti_gravity", 1.0f),
                           PropValue::Float("max_health", 400.0f),
                           PropValue::Int("fire_num_clips_min", 2), PropValue::Int("fire_num_clips_max", 2),
                           PropValue::Int("fire_num_rounds_min", 2), PropValue::Int("fire_num_rounds_max", 2)}};
    if (soldier != nullptr)
        for (const PropValue& value : soldier->values)
            if (value.key != "tag" && value.key != "max_health" && value.key != "move_speed" &&
                value.key.rfind("fire_num_", 0) != 0)
                jet.values.push_back(value);
    level->tables.push_back(jet);
    level->tables.push_back({"jump_marker_props", {PropValue::String("behavior", "jump_marker")}});
    std::vector<std::string> soldierAnims, skins;
    for (const TemplateSpec& t : level->templates)
        if (t.name == "Grunt_Soldier") soldierAnims = t.variants, skins = t.lods;
    level->templates.push_back({"turbo", {}, {}, ""});
    level->templates.push_back({"jet_soldier", soldierAnims, skins, "jet_soldier_props"});
    level->templates.push_back({"jump_marker", {}, {}, "jump_marker_props"});
    level->instances.push_back(PlaceInstance("jet_soldier", x, y, z));
    level->instances.push_back(PlaceInstance("jump_marker", markerX, markerY, 0.0f));
}

void AddSampleGoliath(SampleLevel* level, float x, float y) {
    // The soldier's skeleton with the throwing hand raised high to its right,
    // clear of its body, where the fireball sits until it is thrown.
    const auto pose = [](const std::string& name, int32_t ticks, std::vector<AnmNotesKey> notes) {
        AnmTreeSpec body = SoldierSkeleton();
        body.nodes.push_back(FixedNode("ref_shoot_00", "spine", -2.2f, 0.0f, 1.6f));
        AnmImageSpec anim = AnmNamed("anims\\" + name + ".anm", 0, ticks, 30, 1, {body});
        anim.notes = std::move(notes);
        return anim;
    };
    level->anims.push_back(pose("goliath_ref", 30, {}));
    level->anims.push_back(pose("goliath_stand", 30, {}));
    level->anims.push_back(pose("goliath_walk", 30, {}));
    level->anims.push_back(pose("goliath_fireball_pickup", 30, {{10, {{"pelvis", "create_fireball"}}}}));
    level->anims.push_back(
        pose("goliath_fireball_throw", 30, {{10, {{"pelvis", "fire"}}}, {24, {{"pelvis", "turn"}}}}));
    level->anims.push_back(PropPose("goliath_fireball"));
    level->textures.push_back({"goliath_hide", 0xFF6A4A30u});
    level->textures.push_back({"fireball", 0xFFFF7010u});
    level->skins.push_back(SoldierSkin("goliath_lod0", "goliath_hide"));
    // The fireball glows: its own colour, whatever the light.
    SknMaterial glow = Lit("fireball");
    glow.colours[0] = 0xFFFFFFFFu;
    level->skins.push_back(
        PropSkin("goliath_fireball", {Box(-0.6f, -0.6f, -0.6f, 0.6f, 0.6f, 0.6f)}, {glow}));
    level->tables.push_back(
        {"goliath_props",
         {PropValue::String("behavior", "goliath"), PropValue::String("ref_anim_name", "goliath_ref"),
          PropValue::String("mode", "ready_guard"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("movable", true), PropValue::Float("max_health", 500.0f)}});
    level->tables.push_back(
        {"goliath_fireball_props",
         {PropValue::String("behavior", "goliath_fireball"),
          PropValue::String("ref_anim_name", "goliath_fireball_ref"),
          PropValue::Float("collision_radius", 0.6f), PropValue::Float("speed", 30.0f),
          PropValue::Float("area_damage", 10.0f), PropValue::Float("damage_radius_inner", 1.0f),
          PropValue::Float("damage_radius_outer", 4.0f)}});
    level->templates.push_back({"goliath",
                                {"goliath_ref", "goliath_stand", "goliath_walk", "goliath_fireball_pickup",
                                 "goliath_fireball_throw"},
                                {"goliath_lod0"},
                                "goliath_props"});
    level->templates.push_back(
        {"goliath_fireball", {"goliath_fireball_ref"}, {"goliath_fireball_lod0"}, "goliath_fireball_props"});
    level->instances.push_back(PlaceInstance("goliath", x, y, 0.0f));
}

void AddSampleGunner(SampleLevel* level, float x, float y, uint32_t tag) {
    // The gun: a post with a barrel along -y, the seat behind it.
    AnmTreeSpec gun{"gunner_gun", "", {}};
    // The muzzle lies just beyond the barrel: the gunner's rounds are its own
    // and would meet the barrel.
    gun.nodes = {FixedNode("root", "", 0, 0, 0),
                 FixedNode("pivot", "root", 0, 0, 2.0f),
                 FixedNode("muzzle", "pivot", 0, -3.5f, 0.2f),
                 FixedNode("seat", "root", 0, 1.5f, 0),
                 FixedNode("exit", "root", 0, 12.0f, 0),
                 FixedNode("ref_grunt_exit", "root", 0, 10.0f, 0)};
    for (const char* name : {"gunner_gun_idle", "gunner_gun_ref"})
        level->anims.push_back(AnmNamed(std::string("anims\\") + name + ".anm", 0, 30, 30, 1, {gun}));
    level->skins.push_back(PropSkin("gunner_gun",
                                    {Box(-0.3f, -0.3f, 0.0f, 0.3f, 0.3f, 2.0f),
                                     Box(-0.2f, -2.5f, 1.9f, 0.2f, 0.5f, 2.3f)},
                                    {Lit("stone")}));
    level->tables.push_back(
        {"gunner_gun_props",
         {PropValue::String("behavior", "stig_mgun_turret"), PropValue::String("projectile_name", "grunt_arrow"),
          PropValue::String("ai_projectile_name", "grunt_arrow"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::String("muzzle_bone_name", "muzzle"), PropValue::String("player_bone_name", "seat"),
          PropValue::String("player_exit_bone_name", "exit"), PropValue::String("pivot_bone_name", "pivot"),
          PropValue::Float("max_health", 200.0f), PropValue::Float("collision_radius", 1.0f)}});
    level->templates.push_back({"gunner_gun", {"gunner_gun_idle", "gunner_gun_ref"}, {"gunner_gun_lod0"},
                                "gunner_gun_props"});
    // The gunner's four aims and four fires; the bottom-left fire (the main
    // channel's) looses a round two ticks into its fifth of a second.
    std::vector<std::string> anims = {"grunt_walk", "grunt_ref"};
    for (const char* kind : {"grunt_stig_mgun_idle_", "grunt_stig_mgun_fire_"}) {
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            const std::string name = std::string(kind) + corner;
            std::vector<AnmNotesKey> notes;
            if (name == "grunt_stig_mgun_fire_bl") notes = {{2, {{"pelvis", "fire"}}}};
            level->anims.push_back(SoldierPose(name, 6, nullptr, notes));
            anims.push_back(name);
        }
    }
    level->templates.push_back({"Grunt_Gunner", anims, {"grunt_lod0"}, "grunt_props"});
    InstanceSpec at = PlaceInstance("gunner_gun", x, y, 0.0f, {PropValue::Word("tag", tag)});
    level->instances.push_back(at);
    level->instances.push_back(PlaceInstance(
        "Grunt_Gunner", x, y, 0.0f,
        {PropValue::String("mode", "turret"), PropValue::Word("obj_tag", tag), PropValue::Word("tag", 0),
         PropValue::Int("stig_fire_num_clips_min", 2), PropValue::Int("stig_fire_num_clips_max", 2),
         PropValue::Int("stig_fire_num_rounds_min", 6), PropValue::Int("stig_fire_num_rounds_max", 6),
         PropValue::Int("stig_fire_num_bursts_min", 3), PropValue::Int("stig_fire_num_bursts_max", 3),
         PropValue::Float("stig_fire_burst_delay_min", 0.3f), PropValue::Float("stig_fire_burst_delay_max", 0.3f),
         PropValue::Float("stig_fire_clip_delay_min", 0.5f), PropValue::Float("stig_fire_clip_delay_max", 0.5f),
         PropValue::Float("stig_fire_delay_min", 1.0f), PropValue::Float("stig_fire_delay_max", 1.0f)}));
}

void AddSampleSharkGun(SampleLevel* level) {
    level->tables.push_back(
        {"sharkgun_props",
         {PropValue::String("behavior", "player_sharkgun"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", "proj_sharkgun_projectile"),
          PropValue::String("hand_bone_name", "grip"), PropValue::String("emitter_bone_name", "muzzle"),
          PropValue::Float("recycle_time", 1.0f)}});
    // The shark hunts for four seconds after its arc, then sinks away.
    level->tables.push_back(
        {"shark_props",
         {PropValue::String("behavior", "proj_sharkgun_projectile"), PropValue::Float("collision_radius", 0.5f),
          PropValue::Float("lifetime", 4.0f), PropValue::Float("speed", 50.0f)}});
    level->tables.push_back({"shark_fin_props", {PropValue::String("behavior", "landshark_fin")}});
    level->tables.push_back({"shark_bite_props", {PropValue::String("behavior", "landshark")}});
    level->templates.push_back({"player_sharkgun", {"gun_idle", "gun_ref"}, {"gun_lod0"}, "sharkgun_props"});
    level->templates.push_back({"proj_sharkgun_projectile", {}, {}, "shark_props"});
    level->templates.push_back({"landshark_fin", {}, {}, "shark_fin_props"});
    level->templates.push_back({"landshark", {}, {}, "shark_bite_props"});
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

// --- The AI sample levels of the character classes -------------------------------------------------

namespace {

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

// The sun and the sky of the AI levels, placed after their characters (so
// the characters keep their instance numbers): the characters' coats are
// lit materials, black without a light; round the level the sample
// mission's sky.
void AddAILight(SampleLevel* level) {
    level->templates.push_back({"sun", {}, {}, "sun_props"});
    level->templates.push_back({"sky", {}, {}, "sky_props"});
    level->tables.push_back(SunProps());
    level->tables.push_back(SkyProps());
    level->instances.push_back(Sun());
    level->instances.push_back(PlaceInstance("sky", 0.0f, 0.0f, 50.0f));
    AddSampleSky(level);
}

// An instance turned half about z: placed as it stands it faces -y, as the
// player does; turned it faces +y, towards a player placed further along +y.
InstanceSpec FacingPlusY(InstanceSpec instance) {
    instance.placement[0] = instance.placement[5] = -1.0f;
    return instance;
}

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
    level->tables.push_back(
        {name + "_props",
         {PropValue::String("behavior", "aiweapon"), PropValue::String("ref_anim_name", "gun_ref"),
          PropValue::String("projectile_name", projectile), PropValue::String("hand_bone_name", "grip"),
          PropValue::String("emitter_bone_name", "muzzle")}});
    level->templates.push_back({name, {"gun_idle", "gun_ref"}, {"gun_lod0"}, name + "_props"});
}

// A character class of the AI levels: the soldier's build in a colour of
// its own, with the soldier's collision model (the level has the soldiers:
// shots hit its bones), its poses, and its property table ("behavior", the
// ref pose and the common values before the given ones).
void AddClassTemplate(SampleLevel* level, const std::string& name, const std::string& behaviour,
                      uint32_t colour, const std::vector<std::string>& poses, std::vector<PropValue> values) {
    level->textures.push_back({name + "_coat", colour});
    level->skins.push_back(SoldierSkin(name + "_lod0", name + "_coat"));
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

// Short tones standing for the voice lines named.
void AddVoiceLines(SampleLevel* level, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) level->sounds.push_back(Tone(line, 330.0f, 0.1f, 2000.0f));
}

// The fire values that make a class shoot at the player within 60 units:
// clips of two rounds.
std::vector<PropValue> CloseFire(std::vector<PropValue> values) {
    for (PropValue value :
         {PropValue::Float("fire_range_min", 60.0f), PropValue::Float("fire_range_max", 60.0f),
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

// The level of the characters with behaviours of their own, on flat grass
// 200 units square. The player stands at (0, 20) facing -y, its machine gun
// ready. In front of it:
// - a penguin grazing 6 units ahead, in its line of fire;
// - a sniper captain at (-12, -10) holding its post, which takes aim at the
//   player when it sees it (attaching to its target);
// - a Q112 at (12, -15) and a monk at (0, -25), who fight the player;
// - a polewart at (-25, 10) grazing while it waits for a trigger that never
//   comes.
// Behind the player a shrub patrol at (4, 26), hidden until the mission's
// start shows it, fights on the player's side; beside it a villager on a
// chair ("peasantgenai") at (-8, 24) and a train at (20, 24) stand idle.
SampleLevel AIOthersLevel() {
    constexpr uint32_t kStart = 610, kNever = 619;
    // Grass 200 units square: a body flung past the monk lands on it.
    SampleLevel level = AIGrassLevel("lev_ai_others", true, 20, -100.0f);
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    AddSamplePlayer(&level, 0.0f, 20.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    for (const char* weapon : {"captain_snipergun", "q112_chaingun", "monk_gun", "monk_gun2", "shrubpatrolgun"})
        AddAIWeapon(&level, weapon, "grunt_arrow");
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
        CloseFire({PropValue::String("mode", "ready_guard"), PropValue::Float("max_health", 80.0f)}));
    AddVoiceLines(&level, {"CA150004_Fight", "CA250004_Fight", "CA150001_Fight", "CA250001_Fight",
                           "CA150014_Spotted", "CA250014_Spotted"});
    // The Q112.
    AddClassTemplate(&level, "q112", "q112", 0xFF8060A0u,
                     AddClassPoses(&level,
                                   join(join({"q112_stand_attention", "q112_turn", "q112_run", "q112_walk",
                                              "q112_walk_scan", "q112_stand_scan_1", "q112_stand_scan_2",
                                              "q112_stand_scan_3", "q112_hit_med", "q112_hit_big", "q112_die"},
                                             aims("q112_aim_")),
                                        aims("q112_reload_")),
                                   aims("q112_fire_")),
                     CloseFire({PropValue::Float("max_health", 200.0f)}));
    AddVoiceLines(&level, {"Q1250006_Fight", "q1250014_Hurt", "q1250015_Dead", "fol_q112_eye_1_lp"});
    // The monk.
    AddClassTemplate(&level, "monk", "monk", 0xFFC0A070u,
                     AddClassPoses(&level,
                                   {"monk_stand", "monk_walk", "monk_scan_1", "monk_scan_2", "monk_scan_3",
                                    "monk_cast_spell_1", "monk_cast_spell_2", "monk_hit_head_shot", "monk_die_1",
                                    "monk_fall", "monk_turbo", "monk_hanging"},
                                   {"monk_fire"}),
                     CloseFire({PropValue::Float("max_health", 150.0f)}));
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
    for (const auto& [name, x, y] : {std::tuple<const char*, float, float>{"penguin", 0.0f, 14.0f},
                                     {"captain_sniper", -12.0f, -10.0f},
                                     {"q112", 12.0f, -15.0f},
                                     {"monk", 0.0f, -25.0f},
                                     {"polewart", -25.0f, 10.0f}})
        level.instances.push_back(FacingPlusY(PlaceInstance(name, x, y, 0.0f)));
    level.instances.push_back(PlaceInstance("shrubpatrol", 4.0f, 26.0f, 0.0f));
    level.instances.push_back(PlaceInstance("peasant_chair", -8.0f, 24.0f, 0.0f));
    level.instances.push_back(PlaceInstance("train", 20.0f, 24.0f, 0.0f));
    AddSummonedTwiglets(&level);
    AddAILight(&level);
    return level;
}

// A drop point of the bosses' level, placed after its other instances: an
// invisible scripted character at (30, -10) whose scene, set off by the
// mission's start, lets fall from 60 units up (its point "ref_drop") first
// a Q112 and, half a second later, a second Q112 boss bound for the boss's
// markers (tag, sequences 0 to 2): the notes "q112" and "q112_marker" of
// the scene's animation.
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
    AnmImageSpec scene = AnmNamed("anims\\q112_drop_scene.anm", 0, 60, 30, 1, {body});
    scene.notes = {{15, {{"pelvis", "q112 ref_drop"}}},
                   {33, {{"pelvis", "q112_marker ref_drop " + std::to_string(markerTag) + " 2"}}}};
    level->anims.push_back(scene);
    level->tables.push_back(
        {"q112_drop_props",
         {PropValue::String("behavior", "object_ic"), PropValue::String("ref_anim_name", "q112_stand"),
          PropValue::Float("collision_radius", 1.0f), PropValue::Bool("invisible", true),
          PropValue::Int("receive_trigger_activate", int32_t(start)),
          PropValue::String("generic_txt", "q112_drop_scene")}});
    level->templates.push_back(
        {"q112_drop", {"q112_stand", "q112_drop_scene"}, {"grunt_lod0"}, "q112_drop_props"});
    level->instances.push_back(PlaceInstance("q112_drop", 30.0f, -10.0f, 0.0f));
}

// The bosses' level, on flat grass 160 units square: the player at (0, 30)
// facing -y, tagged so that the turret guns take it for their target, and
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
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
    level.instances.back().values.push_back(PropValue::Word("tag", kPlayerTag));
    AddSampleSoldiers(&level, true);
    for (const char* weapon : {"q112_chaingun", "saucer_missile_launcher", "mini_zeppelin_turret", "colossus_turret"})
        AddAIWeapon(&level, weapon, "grunt_arrow");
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

// A shed in the cover level: a building 6 units wide, 2 deep and 6 high at
// (-14, 1.5), turned to face the player (+y), with one ground hiding spot 4
// units behind it at (-14, -2.5), out of the player's sight, facing the
// player and in the next ground cell of the path grid (the shed's own is
// blocked); and a bow soldier at (-14, 14) facing the player (instances 8
// and 9). With one
// clip spent, the soldier runs to the spot (30), takes cover there (51) and
// waits in it (52), the shed too high to shoot over.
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
    level->instances.push_back(FacingPlusY(PlaceInstance("shed", -14.0f, 1.5f, 0.0f)));
    // A stone wall 3 high along the shed's back: a hiding spot counts as
    // cover when something besides its own building stands between it and
    // the threat.
    level->skins.push_back(PropSkin("shed_wall", {Box(-3.5f, -0.2f, 0.0f, 3.5f, 0.2f, 3.0f)}, {Lit("stone")}));
    level->anims.push_back(PropPose("shed_wall"));
    level->textures.push_back({"stone", 0xFF8A8A8Au});
    level->tables.push_back(
        {"shed_wall_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level->templates.push_back({"shed_wall", {"shed_wall_ref"}, {"shed_wall_lod0"}, "shed_wall_props"});
    level->instances.push_back(PlaceInstance("shed_wall", -14.0f, 0.2f, 0.0f));
    level->instances.push_back(FacingPlusY(
        PlaceInstance("Grunt_Soldier", -14.0f, 14.0f, 0.0f,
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

// The cover level, on flat grass 80 units square. The player stands at
// (0, 30) facing -y, its machine gun firing, and steps from side to side
// (a target that moves). Ahead of it a bow soldier at (0, 0), tough enough
// to outlast the player's fire (400 health), fights it with one clip and
// then runs for cover at the oak at (0, -6); a hit of 10 is above its lowest
// hit level (5), so the player's bullets give it medium hit reactions. Two
// soldiers whose sight (30 and 20 units; a firing range of 20) does not
// reach the player stand 49 units from it, at (20, -15) and (-20, -15): the
// first, of the fighter's alert group, is alerted by it and goes for the
// player; the other, of no group, stands idle. All face the player.
SampleLevel AICoverLevel() {
    SampleLevel level = AIGrassLevel("lev_ai_cover", true, 8, -40.0f);
    AddSamplePlayer(&level, 0.0f, 30.0f, 0.0f);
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
    level.skins.push_back(PropSkin("tower", {Box(-2.0f, -2.0f, 0.0f, 2.0f, 2.0f, 12.0f)}, {Lit("stone")}));
    level.anims.push_back(PropPose("tower"));
    level.tables.push_back(
        {"tower_props", {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level.templates.push_back({"tower", {"tower_ref"}, {"tower_lod0"}, "tower_props"});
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

}  // namespace

// --- The topsy-turvy level ----------------------------------------------------------------------

namespace {

// A monk (instance 7) 15 units behind the player, at (0, 35), facing it:
// the topsy-turvy does not throw it; it hangs where it stands (244) a
// second longer than the topsy-turvy lasts, then fights on.
void AddTopsyMonk(SampleLevel* level) {
    AddAIWeapon(level, "monk_gun", "grunt_arrow");
    AddAIWeapon(level, "monk_gun2", "grunt_arrow");
    AddClassTemplate(level, "monk", "monk", 0xFFC0A070u,
                     AddClassPoses(level,
                                   {"monk_stand", "monk_walk", "monk_scan_1", "monk_scan_2", "monk_scan_3",
                                    "monk_cast_spell_1", "monk_cast_spell_2", "monk_hit_head_shot",
                                    "monk_die_1", "monk_fall", "monk_turbo", "monk_hanging"},
                                   {"monk_fire"}),
                     CloseFire({PropValue::Float("max_health", 150.0f)}));
    level->instances.push_back(PlaceInstance("monk", 0.0f, 35.0f, 0.0f));
}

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

}  // namespace

// --- The AI turret level ------------------------------------------------------------------------

namespace {

// The turret level: the player starts in the base turret at (0, 0), on its
// wall along x, facing -y. The mission's start sets the turret overrun: at
// once a regular soldier jumps onto it (and is gone when its leap ends).
// Ahead, at (5, -25) (the middle of a path-grid cell), a soldier mans a
// machine gun turned towards the wall; when the player rolls the turret far
// enough along the wall (D held), it leaves the gun's arc and the gunner
// climbs down and walks off behind its gun (to (5, -35)), then fights on foot.
SampleLevel AITurretLevel() {
    constexpr uint32_t kTurretTag = 630, kGunTag = 631, kStart = 632;
    SampleLevel level = AIGrassLevel("lev_ai_turret", true, 10, -50.0f);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    level.tables[0].values.push_back(PropValue::Word("start_in_turret_tag", kTurretTag));
    level.tables[0].values.push_back(PropValue::Word("send_trigger_start", kStart));
    // The army's ground, where the soldiers may stand: the whole level.
    for (const char* key : {"base_x_min_1", "base_y_min_1"})
        level.tables[0].values.push_back(PropValue::Float(key, -50.0f));
    for (const char* key : {"base_x_max_1", "base_y_max_1"})
        level.tables[0].values.push_back(PropValue::Float(key, 50.0f));
    AddSamplePlayer(&level, 0.0f, 8.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    AddSampleBaseTurret(&level, kTurretTag);
    for (PropertyTableSpec& table : level.tables)
        if (table.name == "base_turret_props") table.values.push_back(PropValue::Word("overrun", kStart));
    level.instances.push_back(PlaceInstance("base_wall", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("base_turret", 0.0f, 0.0f, 0.0f));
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

// --- The AI hit-and-death level -------------------------------------------------------------------

namespace {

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

}  // namespace

// --- The AI level of the player's guy fawkes and black hole -------------------------------------

namespace {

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
          PropValue::Float("lifetime", 4.0f), PropValue::Float("area_damage", 1.0f),
          PropValue::Float("damage_radius_inner", 20.0f), PropValue::Float("damage_radius_outer", 20.0f)}});
    level.templates.push_back({"player_blackhole_box", {}, {}, "specials_box_props"});
    level.templates.push_back({"player_blackhole", {}, {}, "specials_hole_props"});
    AddAILight(&level);
    return level;
}

}  // namespace

// --- The AI level of a retreat from the turret -----------------------------------------------------

namespace {

// The retreat level, on grass 200 units square: the player starts in the
// base turret at (0, 0) on its wall, facing -y, and two soldiers at (-10,
// -40) and (10, -40) face it. The mission's start is also its pre-success,
// and the level's pre-success marker (sequence -1) at (0, -60) faces -y:
// each soldier gets that direction to retreat along and, within a second,
// runs off along it.
SampleLevel AIRetreatLevel() {
    constexpr uint32_t kTurretTag = 670, kStart = 671;
    SampleLevel level = AIGrassLevel("lev_ai_retreat", true, 20, -100.0f);
    level.textures.push_back({"stone", 0xFF8A8A8Au});
    for (PropValue value :
         {PropValue::Word("start_in_turret_tag", kTurretTag), PropValue::Word("send_trigger_start", kStart),
          PropValue::Word("receive_trigger_pre_success", kStart)})
        level.tables[0].values.push_back(value);
    // The army's ground, where the soldiers may stand: the whole level.
    for (const char* key : {"base_x_min_1", "base_y_min_1"})
        level.tables[0].values.push_back(PropValue::Float(key, -100.0f));
    for (const char* key : {"base_x_max_1", "base_y_max_1"})
        level.tables[0].values.push_back(PropValue::Float(key, 100.0f));
    AddSamplePlayer(&level, 0.0f, 8.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    AddSampleBaseTurret(&level, kTurretTag);
    level.instances.push_back(PlaceInstance("base_wall", 0.0f, 0.0f, 0.0f));
    level.instances.push_back(PlaceInstance("base_turret", 0.0f, 0.0f, 0.0f));
    for (float x : {-10.0f, 10.0f})
        level.instances.push_back(FacingPlusY(PlaceInstance("Grunt_Soldier", x, -40.0f, 0.0f)));
    level.tables.push_back({"retreat_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"retreat_marker", {}, {}, "retreat_marker_props"});
    level.instances.push_back(
        PlaceInstance("retreat_marker", 0.0f, -60.0f, 0.0f, {PropValue::Int("sequence", -1)}));
    AddAILight(&level);
    return level;
}

}  // namespace

// --- The AI ladder level ------------------------------------------------------------------------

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
    level.textures.push_back({"ladder_wood", 0xFFC08040u});

    // The wall.
    level.skins.push_back(
        PropSkin("ladder_wall", {Box(-10.0f, -5.0f, 0.0f, 10.0f, 5.0f, 12.5f)}, {Lit("stone")}));
    level.anims.push_back(PropPose("ladder_wall"));
    level.tables.push_back({"ladder_wall_props",
                            {PropValue::String("behavior", "table"), PropValue::Bool("collide_poly", true)}});
    level.templates.push_back(
        {"ladder_wall", {"ladder_wall_ref"}, {"ladder_wall_lod0"}, "ladder_wall_props"});
    level.instances.push_back(PlaceInstance("ladder_wall", 0.0f, 29.5f, 0.0f));

    // The grunt the platoon makes: the soldier with its ladder run, its
    // planting (it stands still a second) and its climb (up the ladder's
    // slope in three seconds, a step onto the wall, then held while it
    // settles there).
    std::vector<std::string> grunt;
    for (const TemplateSpec& t : level.templates)
        if (t.name == "Grunt_Soldier") grunt = t.variants;
    level.anims.push_back(SoldierPose("grunt_ladder_run", 15));
    level.anims.push_back(SoldierMover("mover_grunt_ladder_plant", 30,
                                       {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(30, {0, 0, 0})}));
    level.anims.push_back(SoldierMover(
        "mover_grunt_ladder_climb", 210,
        {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(90, {0, -22.5f, 12.0f}), AnmFloatKey(120, {0, -22.5f, 14.5f}),
         AnmFloatKey(150, {0, -27.0f, 14.0f}), AnmFloatKey(210, {0, -27.0f, 14.0f})}));
    for (const char* name : {"grunt_ladder_run", "mover_grunt_ladder_plant", "mover_grunt_ladder_climb"})
        grunt.push_back(name);
    PropertyTableSpec props;
    for (const PropertyTableSpec& table : level.tables)
        if (table.name == "grunt_props") props = table;
    props.name = "ladder_grunt_props";
    props.values.push_back(PropValue::Float("scan_distance", 20.0f));
    level.tables.push_back(props);
    level.templates.push_back({"grunt", grunt, {"grunt_lod0", "grunt_col"}, "ladder_grunt_props"});

    // The ladder.
    level.skins.push_back(LadderSkin());
    AnmTreeSpec ladder = AnmChainTree("grunt_ladder", {"root"}, 0.0f);
    for (const char* pose : {"grunt_ladder_ref", "ladder_run"})
        level.anims.push_back(AnmNamed(std::string("anims\\") + pose + ".anm", 0, 30, 30, 1, {ladder}));
    // Planted, it stands where it was put for a second.
    AnmNodeSpec planted;
    planted.name = "mover_ladder_plant";
    planted.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0, 0, 0}), AnmFloatKey(30, {0, 0, 0})}, 0.0f};
    ladder.nodes.push_back(planted);
    level.anims.push_back(AnmNamed("anims\\mover_ladder_plant.anm", 0, 30, 30, 1, {ladder}));
    level.tables.push_back({"grunt_ladder_props",
                            {PropValue::String("behavior", "grunt_ladder"),
                             PropValue::String("ref_anim_name", "grunt_ladder_ref"),
                             PropValue::Float("collision_radius", 0.5f)}});
    level.templates.push_back({"grunt_ladder",
                               {"grunt_ladder_ref", "ladder_run", "mover_ladder_plant"},
                               {"grunt_ladder_lod0"},
                               "grunt_ladder_props"});

    // The ladder path: its start and, facing the wall (+y), the planting point.
    level.tables.push_back({"ladder_marker_props", {PropValue::String("behavior", "marker")}});
    level.templates.push_back({"ladder_marker", {}, {}, "ladder_marker_props"});
    level.instances.push_back(FacingPlusY(
        PlaceInstance("ladder_marker", 0.0f, -8.0f, 0.0f,
                      {PropValue::Int("marker_tag", int32_t(kLadderPath)), PropValue::Int("sequence", 0)})));
    level.instances.push_back(FacingPlusY(
        PlaceInstance("ladder_marker", 0.0f, 0.0f, 0.0f,
                      {PropValue::Int("marker_tag", int32_t(kLadderPath)), PropValue::Int("sequence", 1),
                       PropValue::String("action", "ic_plant_ladder")})));

    // The platoon of one grunt, and the timer whose cue makes it (with the
    // army's first ladder tags) and sends it off at once.
    AnmTreeSpec points = SoldierSkeleton();
    AnmNodeSpec point;
    point.name = "ref_grunt_00";
    point.parent = "pelvis";
    point.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0.0f, 0.0f, 0.0f})}, 0.0f};
    points.nodes.push_back(point);
    // Two poses: the template gets a node cache, which the points are read through.
    level.anims.push_back(AnmNamed("anims\\ladder_platoon_ref.anm", 0, 30, 30, 1, {points}));
    level.anims.push_back(AnmNamed("anims\\ladder_platoon_idle.anm", 0, 30, 30, 1, {points}));
    AnmImageSpec go = AnmNamed("anims\\ladder_platoon_go.anm", 0, 30, 30, 1, {points});
    go.notes = {{3, {{"", "release_platoon"}}}};
    level.anims.push_back(go);
    AnmImageSpec cue = AnmNamed("anims\\ladder_platoon_cue.anm", 0, 30, 30, 1, {SoldierSkeleton()});
    cue.notes = {{3, {{"", "create_platoon ladder_platoon 0 1"}}}};
    level.anims.push_back(cue);
    level.tables.push_back({"ladder_platoon_props",
                            {PropValue::String("behavior", "grunt_fake"),
                             PropValue::String("ref_anim_name", "ladder_platoon_ref"),
                             PropValue::Float("collision_radius", 1.0f)}});
    level.tables.push_back(
        {"ladder_platoon_timer_props",
         {PropValue::String("behavior", "timer"), PropValue::String("anim_name", "ladder_platoon_cue"),
          PropValue::String("gen_text", "ladder_platoon_go"),
          PropValue::Word("receive_trigger_activate", kStart)}});
    level.templates.push_back({"ladder_platoon",
                               {"ladder_platoon_ref", "ladder_platoon_idle"},
                               {"grunt_lod0"},
                               "ladder_platoon_props"});
    level.templates.push_back({"ladder_platoon_timer",
                               {"grunt_ref", "ladder_platoon_cue"},
                               {"grunt_lod0"},
                               "ladder_platoon_timer_props"});
    level.instances.push_back(FacingPlusY(PlaceInstance("ladder_platoon_timer", 0.0f, -12.0f, 0.0f)));
    // The platoon shows its members as particles until it sends them off:
    // the effect system's pools, made when the level's effects load.
    level.patterns.push_back(ParticleSheet("n_fx_bank_2"));
    level.effects = WriteFxChunk({});
    AddAILight(&level);
    return level;
}

}  // namespace

// --- Screen effects under a still camera ------------------------------------------------------

// Half a second of a colour grade, at once and gone at once: each channel
// of the picture gains what it has above a tenth of full (the threshold 0.1
// subtracted, the second multiplier 1 keeping the smaller copies out, the
// addition 1 adding the rest back whole).
std::vector<uint8_t> ScreenGradeEffect() {
    FxScriptWriter w;
    w.Create("fx_scorch_mark").Push().Op(8).Range(2.0f, 2.0f);
    w.Op(91).Float(0.1f).Float(1.0f).Float(1.0f).Float(0.0f).Op(94).Float(0.0f).Float(0.5f).Float(0.0f);
    return w.Pop().End().Bytes();
}

// Half a second of a radial blur: sharp within a tenth of the screen of its
// middle, fully blurred from 0.6 out.
std::vector<uint8_t> ScreenBlurEffect() {
    FxScriptWriter w;
    w.Create("fx_scorch_mark").Push().Op(8).Range(2.0f, 2.0f);
    w.Op(93).Float(0.1f).Float(0.0f).Float(0.6f).Float(1.0f).Op(94).Float(0.0f).Float(0.5f).Float(0.0f);
    return w.Pop().End().Bytes();
}

// The shadow level's timer starts the grade 1.2 s in and the radial blur
// 1.9 s in, each through an effect source on its trigger, while the camera
// stays where it is.
void AddStillScreenEffects(SampleLevel* level) {
    constexpr uint32_t kGrade = 601, kBlur = 602;
    level->tables.push_back({"screen_timer_props",
                             {PropValue::String("behavior", "timer"),
                              PropValue::String("send_trigger_time_1", TriggerAt(kGrade, 1.2f)),
                              PropValue::String("send_trigger_time_2", TriggerAt(kBlur, 1.9f))}});
    level->templates.push_back({"screen_timer", {}, {}, "screen_timer_props"});
    level->instances.push_back(PlaceInstance("screen_timer", 0.0f, 0.0f, 0.0f));
    const std::pair<const char*, uint32_t> ears[2] = {{"screen_grade", kGrade}, {"screen_blur", kBlur}};
    for (const auto& [effect, trigger] : ears) {
        const std::string name = std::string(effect) + "_ear";
        level->tables.push_back(
            {name + "_props",
             {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", effect),
              PropValue::Word("trigger_id", trigger), PropValue::Bool("one_shot", true)}});
        level->templates.push_back({name, {}, {}, name + "_props"});
        level->instances.push_back(PlaceInstance(name, 0.0f, 0.0f, -10.0f));
    }
}

// --- Shadows on objects, decals switched off ----------------------------------------------------

// The shadow level, seen from the default camera (at the origin, looking
// straight down): on grass 20 below, a wide crate whose top stands 1.5 above
// the grass and, held 0.8 above the middle of its top, a stone block that
// casts its shadow onto objects as well as the ground; the sun (the AI
// levels' sun, shining to +x and +y and down) lays that shadow on the
// crate's top beside the block. The mission's start sets off an effect left
// of the crate that burns a scorch mark into the grass under it and lights
// the grass round it red.
SampleLevel FxShadowLevel() {
    constexpr uint32_t kStart = 600;
    constexpr float kGround = -20.0f;
    SampleLevel level;
    level.name = "lev_fx_shadows";
    level.textures = {{"crate_wood", 0xFF9A6A3Au}, {"stone", 0xFF8A8A8Au}};
    level.patterns = {PixelTexture("grass", 6, CheckerTexels(6, 16, 0xFF4E9E3Eu, 0xFF2A5E22u)),
                      ScorchTexture()};
    level.skins = {PropSkin("wide_crate", {Box(-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 1.5f)}, {Lit("crate_wood")}),
                   PropSkin("stone_block", {Box(-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.6f)}, {Lit("stone")})};
    level.anims = {PropPose("wide_crate"), PropPose("stone_block")};
    level.tables = {
        {"mission_props",
         {PropValue::String("behavior", "mission"), PropValue::Word("send_trigger_start", kStart)}},
        {"wide_crate_props",
         {PropValue::String("behavior", "crate"), PropValue::Float("collision_radius", 4.0f)}},
        {"stone_block_props",
         {PropValue::String("behavior", "boulder"), PropValue::Float("collision_radius", 1.0f),
          PropValue::Bool("shadow_enable", true), PropValue::Bool("shadow_castontoobjects", true)}},
        {"scorch_ear_props",
         {PropValue::String("behavior", "fx_ear"), PropValue::String("fx_name", "scorch_mark"),
          PropValue::Word("trigger_id", kStart), PropValue::Bool("one_shot", true)}},
        // A player without a body or a model, far out of sight: the level is
        // played, and the camera keeps its default place.
        {"hero_props", {PropValue::String("behavior", "trotter")}}};
    level.templates = {{"mission", {}, {}, "mission_props"},
                       {"wide_crate", {"wide_crate_ref"}, {"wide_crate_lod0"}, "wide_crate_props"},
                       {"stone_block", {"stone_block_ref"}, {"stone_block_lod0"}, "stone_block_props"},
                       {"scorch_ear", {}, {}, "scorch_ear_props"},
                       {"fx_scorch_mark", {}, {}, ""},
                       {"hero", {}, {}, "hero_props"}};
    level.instances = {PlaceInstance("mission", 0.0f, 0.0f, 0.0f),
                       PlaceInstance("wide_crate", 0.0f, 0.0f, kGround),
                       PlaceInstance("stone_block", 0.0f, 0.0f, kGround + 2.3f),
                       PlaceInstance("scorch_ear", -8.0f, 0.0f, kGround + 1.0f),
                       PlaceInstance("hero", 38.0f, 38.0f, kGround)};
    // The AI levels' sun, under a dimmer sky than theirs, so that the red
    // light shows on what it lights.
    level.tables.push_back(SunProps());
    level.tables.push_back({"dim_sky_props",
                            {PropValue::String("behavior", "light"), PropValue::Float("RedValue", 255.0f),
                             PropValue::Float("GreenValue", 255.0f), PropValue::Float("BlueValue", 255.0f),
                             PropValue::Float("Intensity", 0.4f), PropValue::Int("AmbientOnly", 1)}});
    level.templates.push_back({"sun", {}, {}, "sun_props"});
    level.templates.push_back({"dim_sky", {}, {}, "dim_sky_props"});
    level.instances.push_back(Sun());
    level.instances.push_back(PlaceInstance("dim_sky", 0.0f, 0.0f, 50.0f));
    FxScriptWriter scorch;
    scorch.Create("fx_scorch_mark").Push().Op(8).Range(0.2f, 0.2f).Op(106).Float(3.0f).String("Fx_scorch");
    scorch.Pop().Create("fx_scorch_mark").Push().Op(8).Range(100.0f, 100.0f);
    scorch.Op(74).Float(255.0f).Float(40.0f).Float(40.0f).Pop().End();
    AddStillScreenEffects(&level);
    level.effects = WriteFxChunk({{"scorch_mark", scorch.Bytes()},
                                  {"screen_grade", ScreenGradeEffect()},
                                  {"screen_blur", ScreenBlurEffect()}});
    FlatLandscape ground;
    ground.nx = ground.ny = 8;
    ground.x0 = ground.y0 = -40.0f;
    ground.z = kGround;
    ground.texture = "grass";
    ground.lit = true;
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    return level;
}

}  // namespace

// --- The characters' weight ------------------------------------------------------------------------

namespace {

// A character's mass is the sum of its collision model's parts, each its
// volume times the character's density. The soldier's collision model (hips,
// chest and head, 0.75 cubic units) at this density weighs about 120: thrown
// out of a falling building (an impulse of 3250 to 6500) a soldier flies
// off at 27 to 54 units a second, a few units up and some tens away.
constexpr float kCharacterDensity = 160.0f;

// The property tables with the density given to every character that is
// made of the soldier's collision model, unless its table sets its own. The
// model's part shapes are shared and weighed once, by the first character
// made of them, so every such character must weigh the same.
std::vector<PropertyTableSpec> WeighedTables(const SampleLevel& level) {
    std::vector<PropertyTableSpec> tables = level.tables;
    for (const TemplateSpec& t : level.templates) {
        if (std::find(t.lods.begin(), t.lods.end(), "grunt_col") == t.lods.end()) continue;
        for (PropertyTableSpec& table : tables) {
            if (table.name != t.properties) continue;
            const bool own = std::any_of(table.values.begin(), table.values.end(),
                                         [](const PropValue& v) { return v.key == "density"; });
            if (!own) table.values.push_back(PropValue::Float("density", kCharacterDensity));
        }
    }
    return tables;
}

}  // namespace

std::string WriteSampleLevel(const std::string& folder, const SampleLevel& level) {
    BigWriter writer;
    // The texture bank before the skins whose materials name its textures;
    // skins and animations before the templates that bind them, property
    // tables before the templates that name them, templates before their instances.
    std::vector<TextureBankEntry> textures;
    for (const auto& [name, argb] : level.textures)
        textures.push_back(PixelTexture(name, 2, std::vector<uint32_t>(16, argb)));
    textures.insert(textures.end(), level.patterns.begin(), level.patterns.end());
    if (!textures.empty()) writer.Chunk(kTextureTag, WriteTextureBank(textures));
    if (!level.skins.empty()) writer.Chunk(kSkinTag, AsText(WriteSkinChunk(level.skins)));
    if (!level.anims.empty()) writer.Chunk(kAnimTag, AsText(WriteAnimChunk(level.anims)));
    if (!level.landscape.empty()) writer.Chunk(kLandscapeTag, AsText(level.landscape));
    if (!level.sounds.empty()) writer.Chunk(AUDIO_CHUNK_TAG, WriteAudioChunk(level.sounds));
    writer.Chunk(kRumbleTag, WriteRumbleChunk(Rumbles()));
    // Effects before the instances whose set-up may start them.
    if (!level.effects.empty()) writer.Chunk(kEffectTag, AsText(level.effects));
    // The interface and its texts before the instances that look texts up.
    if (!level.ui.empty()) writer.Chunk(UI_CHUNK_TAG, AsText(level.ui));
    if (!level.texts.empty()) writer.Chunk(TEXT_CHUNK_TAG, AsText(level.texts));
    writer.Chunk(kPropertyTag, AsText(WritePropertyChunk(WeighedTables(level))));
    writer.Chunk(kTemplateTag, AsText(WriteTemplateChunk(level.templates)));
    writer.Chunk(kInstanceTag, AsText(WriteInstanceChunk({level.instances})));
    std::vector<std::string> written =
        writer.WriteArchives(folder + "/" + level.name, {level.name + ".big"}, {});
    if (written.size() != 1 || !std::filesystem::exists(written[0])) return {};
    return written[0];
}

std::vector<std::string> WriteSampleData(const std::string& folder, std::string* error, int extraCharacters,
                                         float missionSeconds) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        if (error != nullptr) *error = "cannot create " + folder + ": " + code.message();
        return {};
    }
    const std::string failed = WriteStartupFiles(folder);
    if (!failed.empty()) {
        if (error != nullptr) *error = "could not write " + failed;
        return {};
    }
    std::vector<std::string> written = {folder + "/shaders.dat", folder + "/font.abc", folder + "/font.tga",
                                        folder + "/music/l2amb.wav", folder + "/credits.txt",
                                        folder + "/movies/pre_1_1_opening.pcv"};
    for (const SampleLevel& level :
         {FrontEnd(), FirstMission(extraCharacters, missionSeconds), AIWalk(), AIClasses(), TwigletSwarm(),
          JetLevel(), AIDropLevel(), AIFightLevel(), AIGoliathLevel(), AIOthersLevel(), AIBossesLevel(),
          AICoverLevel(), AITowerLevel(), AIWindowLevel(), AITopsyLevel(), AITurretLevel(), AIHitsLevel(),
          AISpecialsLevel(), AIRetreatLevel(), AILadderLevel()}) {
        std::string path = WriteSampleLevel(folder, level);
        if (path.empty()) {
            if (error != nullptr) *error = "could not write " + level.name;
            return {};
        }
        written.push_back(path);
    }
    const std::string shadows = WriteSampleLevel(folder, FxShadowLevel());
    if (shadows.empty()) {
        if (error != nullptr) *error = "could not write lev_fx_shadows";
        return {};
    }
    written.push_back(shadows);
    return written;
}
