// The sample data folder as a whole: the files the game reads before any
// level (shaders, font, music, credits, the opening movie), the list of
// levels in the order they are written, the characters' weight, and the
// writing of one level's archive.
#include "tools/sample/sample_data.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/audio_writer.h"
#include "tests/support/big_writer.h"
#include "tests/support/file_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/movie_writer.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/shader_writer.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_parts.h"

namespace {

// The tags of a level archive's chunks.
constexpr uint32_t kPropertyTag = 0x00BEADEDu;
constexpr uint32_t kTemplateTag = 0x00BADA55u;
constexpr uint32_t kInstanceTag = 0xBABEBABEu;
constexpr uint32_t kRumbleTag = 0x00FFDBACu;
constexpr uint32_t kSkinTag = 0x0BADF00Du;
constexpr uint32_t kAnimTag = 0x00C0FFEEu;
constexpr uint32_t kTextureTag = 0x0B00B1E5u;
constexpr uint32_t kFontTag = 0x0ADDBEEFu;
constexpr uint32_t kLandscapeTag = 0xFADEBACCu;
constexpr uint32_t kEffectTag = 0x00EFFEC5u;

constexpr uint32_t kLayerZero = 0x001;  // spawned when the level starts in layer 0

}  // namespace

// A timer's "<trigger>/<seconds>" value.
std::string TriggerAt(uint32_t trigger, float seconds) {
    char text[48];
    std::snprintf(text, sizeof(text), "%u/%g", trigger, double(seconds));
    return text;
}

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

namespace {

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteWholeFile(path, bytes);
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
    if (code) return "music";
    for (const auto& [path, bytes] : MusicFiles())
        if (!WriteFile(folder + "/" + path, bytes)) return path;
    if (!WriteFile(folder + "/credits.txt", CreditsText())) return "credits.txt";
    // The opening movie the front end plays on the first start: three
    // seconds of a bar crossing the picture over a steady tone (its
    // subtitles are in the front end).
    std::filesystem::create_directories(folder + "/movies", code);
    std::string movieError;
    MovieSpec opening;
    opening.width = 128;
    opening.height = 96;
    opening.frames = 75;
    opening.movingBar = true;
    opening.sampleRate = 22050;
    if (code || !WriteTestMovie(folder + "/movies/pre_1_1_opening.pcv", opening, &movieError))
        return "movies/pre_1_1_opening.pcv";
    return {};
}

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
    // The level's own font after the bank that holds its page.
    if (!level.font.empty()) writer.Chunk(kFontTag, level.font);
    if (!level.skins.empty()) writer.Chunk(kSkinTag, AsText(WriteSkinChunk(level.skins)));
    if (!level.anims.empty()) writer.Chunk(kAnimTag, AsText(WriteAnimChunk(level.anims)));
    if (!level.landscape.empty()) writer.Chunk(kLandscapeTag, AsText(level.landscape));
    const std::vector<AudioDefSpec> sounds = WithCastSounds(level);
    if (!sounds.empty()) writer.Chunk(AUDIO_CHUNK_TAG, WriteAudioChunk(sounds));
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

std::string WriteSampleMission(const std::string& folder, int extraCharacters, float missionSeconds) {
    return WriteSampleLevel(folder, FirstMission(extraCharacters, missionSeconds));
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
    std::vector<std::string> written = {folder + "/shaders.dat", folder + "/font.abc", folder + "/font.tga"};
    for (const auto& music : MusicFiles()) written.push_back(folder + "/" + music.first);
    written.push_back(folder + "/credits.txt");
    written.push_back(folder + "/movies/pre_1_1_opening.pcv");
    for (const SampleLevel& level : {FrontEnd(),       FirstMission(extraCharacters, missionSeconds),
                                     AIWalk(),         AIClasses(),
                                     TwigletSwarm(),   JetLevel(),
                                     AIDropLevel(),    AIFightLevel(),
                                     AIGoliathLevel(), AIOthersLevel(),
                                     AIBossesLevel(),  AICoverLevel(),
                                     AITowerLevel(),   AIWindowLevel(),
                                     AITopsyLevel(),   AITurretLevel(),
                                     AIHitsLevel(),    AISpecialsLevel(),
                                     AIRetreatLevel(), AILadderLevel(),
                                     AIMeleeLevel(),   AICaptainsLevel(),
                                     AIPostsLevel(),   AIBarricadesLevel(),
                                     AIChargeLevel(),  AIVillagersLevel(),
                                     AIScaleLevel(),   AIClimbLevel()}) {
        std::string path = WriteSampleLevel(folder, level);
        if (path.empty()) {
            if (error != nullptr) *error = "could not write " + level.name;
            return {};
        }
        written.push_back(path);
    }
    for (const SampleLevel& level : BonusLevels()) {
        std::string path = WriteSampleLevel(folder, level);
        if (path.empty()) {
            if (error != nullptr) *error = "could not write " + level.name;
            return {};
        }
        written.push_back(path);
    }
    for (const SampleLevel& level : {FxShadowLevel(), ObjectsLevel()}) {
        std::string path = WriteSampleLevel(folder, level);
        if (path.empty()) {
            if (error != nullptr) *error = "could not write " + level.name;
            return {};
        }
        written.push_back(path);
    }
    return written;
}
