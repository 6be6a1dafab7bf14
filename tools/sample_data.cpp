#include "tools/sample_data.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/big_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/shader_writer.h"

namespace {

constexpr uint32_t kPropertyTag = 0x00BEADEDu;
constexpr uint32_t kTemplateTag = 0x00BADA55u;
constexpr uint32_t kInstanceTag = 0xBABEBABEu;
constexpr uint32_t kLayerZero = 0x001;  // spawned when the level starts in layer 0

constexpr uint32_t kSkinTag = 0x0BADF00Du;
constexpr uint32_t kAnimTag = 0x00C0FFEEu;

// What one level holds; its instances form a single group.
struct SampleLevel {
    std::string name;
    std::vector<SknImageSpec> skins;
    std::vector<AnmImageSpec> anims;
    std::vector<PropertyTableSpec> tables;
    std::vector<TemplateSpec> templates;
    std::vector<InstanceSpec> instances;
};

// The soldier's skeleton: pelvis, spine and head, a hand's breadth apart.
AnmTreeSpec SoldierSkeleton() {
    return AnmChainTree("body", {"pelvis", "spine", "head"}, 0.8f);
}

// The soldier's walk: two seconds in which the spine sways a quarter turn
// either way, with a step note on each foot.
AnmImageSpec SoldierWalk() {
    AnmTreeSpec body = SoldierSkeleton();
    const float s = 0.38268343f, c = 0.92387953f;  // an eighth of a turn about z, each way
    body.nodes[1].rotationTrack = {
        9,
        2,
        2,
        0,
        {AnmFloatKey(0, {0, 0, -s, c}), AnmFloatKey(30, {0, 0, s, c}), AnmFloatKey(60, {0, 0, -s, c})},
        0.0f};
    AnmImageSpec walk = AnmNamed("anims\\grunt_walk.anm", 0, 60, 30, 1, {body});
    walk.notes = {{15, {{"pelvis", "step_left"}}}, {45, {{"pelvis", "step_right"}}}};
    return walk;
}

// The soldier's skin: one quad per bone pair, weighted to them.
SknImageSpec SoldierSkin() {
    SknMeshSpec torso = SknQuadMesh("torso", "pelvis", "spine");
    SknMeshSpec head = SknQuadMesh("head", "spine", "head");
    for (SknPosition& p : head.positions) p.p[2] += 1.0f;
    return SknNamed("models\\grunt_lod0.skn", {{"lod0", {torso, head}}});
}

// An instance of the template at (x, y, z), unrotated: the translation is
// the last column of the three stored rows.
InstanceSpec Place(const std::string& templateName, float x, float y, float z,
                   std::vector<PropValue> values = {}) {
    InstanceSpec instance;
    instance.templateName = templateName;
    instance.spawnFlags = kLayerZero;
    instance.placement[3] = x;
    instance.placement[7] = y;
    instance.placement[11] = z;
    instance.values = std::move(values);
    return instance;
}

// The front end: a backdrop, a light and a marker for the camera to look at.
SampleLevel FrontEnd() {
    SampleLevel level;
    level.name = "lev_shell";
    level.tables = {
        {"backdrop_props", {PropValue::String("behavior", "background")}},
        {"sun_props", {PropValue::String("behavior", "light"), PropValue::Float("range", 500.0f)}},
    };
    level.templates = {
        {"shell_backdrop", {}, {}, "backdrop_props"},
        {"shell_sun", {}, {}, "sun_props"},
        {"marker", {}, {}, ""},  // no behaviour: the template's name picks the class
    };
    level.instances = {
        Place("shell_backdrop", 0.0f, 0.0f, 0.0f),
        Place("shell_sun", 0.0f, 100.0f, 0.0f),
        Place("marker", 0.0f, 2.0f, -10.0f),
    };
    return level;
}

// The first mission: its mission object, two soldiers, scenery and pickups.
SampleLevel FirstMission() {
    SampleLevel level;
    level.name = "lev_1_m1";
    level.skins = {SoldierSkin()};
    level.anims = {SoldierWalk(), AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {SoldierSkeleton()})};
    level.tables = {
        {"mission_props", {PropValue::String("behavior", "mission")}},
        {"grunt_props",
         {PropValue::String("behavior", "grunt"), PropValue::Float("max_health", 50.0f),
          PropValue::Word("tag", 1), PropValue::String("ref_anim_name", "grunt_walk")}},
        {"tree_props", {PropValue::String("behavior", "tree")}},
        {"hut_props", {PropValue::String("behavior", "building"), PropValue::Float("max_health", 400.0f)}},
        {"tea_props", {PropValue::String("behavior", "pickup_healthytea")}},
        {"sheep_props", {PropValue::String("behavior", "sheep")}},
    };
    level.templates = {
        {"mission_1", {}, {}, "mission_props"},
        {"Grunt_Soldier", {"grunt_walk", "grunt_ref"}, {"grunt_lod0"}, "grunt_props"},
        {"oak_tree", {}, {}, "tree_props"},
        {"hut", {}, {}, "hut_props"},
        {"tea_cup", {}, {}, "tea_props"},
        {"sheep", {}, {}, "sheep_props"},
        {"marker", {}, {}, ""},
    };
    level.instances = {
        Place("mission_1", 0.0f, 0.0f, 0.0f),
        Place("marker", 0.0f, 0.0f, 0.0f),  // where the player starts
        Place("Grunt_Soldier", 20.0f, 0.0f, 30.0f),
        Place("Grunt_Soldier", 24.0f, 0.0f, 32.0f, {PropValue::Float("max_health", 80.0f)}),
        Place("oak_tree", -15.0f, 0.0f, 12.0f),
        Place("oak_tree", -18.0f, 0.0f, 20.0f),
        Place("hut", 10.0f, 0.0f, -20.0f),
        Place("tea_cup", 5.0f, 0.5f, 5.0f),
        Place("sheep", -5.0f, 0.0f, 15.0f),
    };
    return level;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The level's chunks in the order the loaders need them: skins and
// animations before the templates that bind them, property tables before
// the templates that name them, templates before their instances.
std::string WriteLevel(const std::string& folder, const SampleLevel& level) {
    BigWriter writer;
    if (!level.skins.empty()) writer.Chunk(kSkinTag, AsText(WriteSkinChunk(level.skins)));
    if (!level.anims.empty()) writer.Chunk(kAnimTag, AsText(WriteAnimChunk(level.anims)));
    writer.Chunk(kPropertyTag, AsText(WritePropertyChunk(level.tables)));
    writer.Chunk(kTemplateTag, AsText(WriteTemplateChunk(level.templates)));
    writer.Chunk(kInstanceTag, AsText(WriteInstanceChunk({level.instances})));
    std::vector<std::string> written =
        writer.WriteArchives(folder + "/" + level.name, {level.name + ".big"}, {});
    if (written.size() != 1 || !std::filesystem::exists(written[0])) return {};
    return written[0];
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// What the game reads before any level: its shaders and its default font.
std::string WriteStartupFiles(const std::string& folder) {
    const std::vector<uint8_t> shaders = StandardShadersDat(SampleShaderKeys());
    if (!WriteFile(folder + "/shaders.dat", std::string(shaders.begin(), shaders.end())))
        return "shaders.dat";
    std::error_code code;
    std::filesystem::create_directories(folder + "/fonts", code);
    if (code || !WritePixelFont(folder + "/fonts/main")) return "fonts/main";
    return {};
}

}  // namespace

std::vector<std::string> WriteSampleData(const std::string& folder, std::string* error) {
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
    std::vector<std::string> written = {folder + "/shaders.dat", folder + "/fonts/main.abc",
                                        folder + "/fonts/main.tga"};
    for (const SampleLevel& level : {FrontEnd(), FirstMission()}) {
        std::string path = WriteLevel(folder, level);
        if (path.empty()) {
            if (error != nullptr) *error = "could not write " + level.name;
            return {};
        }
        written.push_back(path);
    }
    return written;
}
