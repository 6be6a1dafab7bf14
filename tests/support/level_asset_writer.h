// Builds the payloads of the five level asset chunks: skins, animations,
// property tables, object templates and placed instances (the layouts are
// drawn in game/level/level_assets.h).
//
// Name tables are stored hash images (hash_table_writer.h). Skins,
// animations, objdefs and variants store a 4-byte index payload; property
// table names and keys store {u32 index, name} in a 36-byte payload.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"

// Skins: full images (anm_writer.h) at 32-byte steps as the loader walks
// them; each is found by the base name of its stored path.
std::vector<uint8_t> WriteSkinChunk(const std::vector<SknImageSpec>& skins);
// Animations back to back, found by the base names of their stored paths
// (e.g. "anims\\grunt_ref.anm").
std::vector<uint8_t> WriteAnimChunk(const std::vector<AnmImageSpec>& anims);

// A property value: a 32-bit word or a zero-terminated string.
struct PropValue {
    std::string key;
    std::vector<uint8_t> bytes;
    static PropValue Word(const std::string& key, uint32_t word);
    static PropValue Int(const std::string& key, int32_t value) { return Word(key, uint32_t(value)); }
    static PropValue Float(const std::string& key, float value);
    static PropValue Bool(const std::string& key, bool value) { return Word(key, value ? 1u : 0u); }
    static PropValue String(const std::string& key, const std::string& text);
};

// One property table (or an instance's value table): key image, n, d, offsets, data.
std::vector<uint8_t> WriteKeyImage(const std::vector<PropValue>& values);
std::vector<uint8_t> WriteValueTable(const std::vector<PropValue>& values);

struct PropertyTableSpec {
    std::string name;
    std::vector<PropValue> values;
};
std::vector<uint8_t> WritePropertyChunk(const std::vector<PropertyTableSpec>& tables);

struct TemplateSpec {
    std::string name;
    std::vector<std::string> variants;  // animation names
    std::vector<std::string> lods;      // skin names
    std::string properties;             // property table name ("" for none)
};
std::vector<uint8_t> WriteObjdefRecord(const TemplateSpec& spec);
std::vector<uint8_t> WriteTemplateChunk(const std::vector<TemplateSpec>& templates);

struct InstanceSpec {
    std::string templateName;
    uint32_t spawnFlags = 1;
    float placement[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::vector<PropValue> values;
};
std::vector<uint8_t> WriteInstanceRecord(const InstanceSpec& spec);
std::vector<uint8_t> WriteInstanceChunk(const std::vector<std::vector<InstanceSpec>>& groups);

void LevelAssetPut32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t LevelAssetGet32(const std::vector<uint8_t>& bytes, size_t offset);
