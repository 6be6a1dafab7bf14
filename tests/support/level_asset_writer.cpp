/*
 * Serialises skins, animations, property tables, templates and instances into level chunk
 * payloads. All but the instance chunk open with the size of a hash image, the image itself and a
 * record count; the image maps each name to its record's position, so names and records must be
 * written in the same order. Variable-length parts are appended, and sizes or offsets known only
 * afterwards are patched into space reserved at the record's start. Property values use the same
 * key image and value table in property tables and in instances.
 */
#include "tests/support/level_asset_writer.h"

#include <cstring>

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

namespace {

// Bucket count and seed are stored in each image's header, so a reader takes them from there.
constexpr uint32_t kBuckets = 7;
constexpr uint32_t kSeed = 0x2F;
// A 4-byte index followed by 32 bytes of name.
constexpr uint32_t kNamePayload = 36;

// Grows then copies: GCC 12 reports false array-bounds warnings for a
// vector insert of a range in optimised builds.
void AppendBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    // An empty vector may give a null data pointer, which memcpy must not get even for 0 bytes.
    if (count == 0) return;
    size_t at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, count);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    AppendBytes(out, bytes.data(), bytes.size());
}

// Always adds 32 bytes: a shorter name is padded with zeros, a longer one is cut, and one of 32 or
// more has no terminator.
void AppendName(std::vector<uint8_t>& out, const std::string& name) {
    std::vector<uint8_t> field(32, 0);
    std::memcpy(field.data(), name.data(), name.size() < 32 ? name.size() : 32);
    Append(out, field);
}

std::vector<uint8_t> Index(uint32_t index) {
    std::vector<uint8_t> payload;
    Put32(payload, index);
    return payload;
}

// The payload holds the whole name without a terminator; WriteHashTableImage then pads or cuts it,
// so at most 32 characters are kept.
std::vector<uint8_t> IndexAndName(uint32_t index, const std::string& name) {
    std::vector<uint8_t> payload = Index(index);
    AppendBytes(payload, name.data(), name.size());
    return payload;
}

// Only a backslash separates folders, and only the last extension goes: "anims\\a.b.anm" gives
// "a.b".
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// A name table whose payload is the position of each name.
std::vector<uint8_t> IndexImage(const std::vector<std::string>& names) {
    std::vector<HashTableWriterItem> items;
    // Duplicate names are all kept. They land in one bucket, with the lowest index first in the
    // chain.
    for (uint32_t i = 0; i < names.size(); ++i) items.push_back({names[i], Index(i)});
    return WriteHashTableImage(items, kBuckets, kSeed, 4);
}

std::vector<uint8_t> NamedIndexImage(const std::vector<std::string>& names) {
    std::vector<HashTableWriterItem> items;
    for (uint32_t i = 0; i < names.size(); ++i) items.push_back({names[i], IndexAndName(i, names[i])});
    return WriteHashTableImage(items, kBuckets, kSeed, kNamePayload);
}

}  // namespace

// Unlike HashTableWriterPut32 this never grows the vector, so offset + 4 must lie within it.
void LevelAssetPut32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

uint32_t LevelAssetGet32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    // Widened to 32 bits before the shift, so that a top byte of 0x80 or more does not shift into
    // the sign of an int.
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[offset + size_t(i)]) << (8 * i);
    return v;
}

std::vector<uint8_t> WriteSkinChunk(const std::vector<SknImageSpec>& skins) {
    std::vector<std::string> names;
    for (const SknImageSpec& s : skins) names.push_back(BaseName(s.name));
    std::vector<uint8_t> image = IndexImage(names);
    std::vector<uint8_t> out;
    Put32(out, uint32_t(image.size()));
    Append(out, image);
    Put32(out, uint32_t(skins.size()));
    // Image steps are counted from here, not from the chunk's start, whose name table can have any
    // length.
    const size_t imagesAt = out.size();
    for (const SknImageSpec& s : skins) {
        std::vector<uint8_t> skin = WriteSknImage(s).bytes;
        const size_t at = out.size() - imagesAt;
        Append(out, skin);
        // The next image starts at this one's size with the low five bits cleared, plus 32.
        const size_t next = at + (skin.size() & ~size_t(31)) + 32;
        // The step is always longer than the image, so this only ever adds zeros: 100 bytes step
        // to 128, and so do 96, which gain a full 32 bytes of padding.
        out.resize(imagesAt + next, 0);
    }
    return out;
}

std::vector<uint8_t> WriteAnimChunk(const std::vector<AnmImageSpec>& anims) {
    std::vector<std::string> names;
    for (const AnmImageSpec& a : anims) names.push_back(BaseName(a.name));
    std::vector<uint8_t> image = IndexImage(names);
    std::vector<uint8_t> out;
    Put32(out, uint32_t(image.size()));
    Append(out, image);
    Put32(out, uint32_t(anims.size()));
    for (const AnmImageSpec& a : anims) Append(out, WriteAnmImage(a).bytes);
    return out;
}

PropValue PropValue::Word(const std::string& key, uint32_t word) {
    PropValue v{key, {}};
    Put32(v.bytes, word);
    return v;
}

PropValue PropValue::Float(const std::string& key, float value) {
    uint32_t word;
    // Copies the float's bits unchanged, so 1.0 is stored as 0x3F800000 and not as the integer 1.
    std::memcpy(&word, &value, 4);
    return Word(key, word);
}

PropValue PropValue::String(const std::string& key, const std::string& text) {
    PropValue v{key, std::vector<uint8_t>(text.begin(), text.end())};
    // The terminator counts as data, so an empty string still takes one byte.
    v.bytes.push_back(0);
    return v;
}

// A key's index is its position in values, the same position that WriteValueTable uses for its
// offsets; both must get the same list in the same order.
std::vector<uint8_t> WriteKeyImage(const std::vector<PropValue>& values) {
    std::vector<std::string> keys;
    for (const PropValue& v : values) keys.push_back(v.key);
    return NamedIndexImage(keys);
}

std::vector<uint8_t> WriteValueTable(const std::vector<PropValue>& values) {
    std::vector<uint8_t> data, out;
    std::vector<uint32_t> offsets;
    for (const PropValue& v : values) {
        // Offsets count from the start of the data block, and values are packed without alignment:
        // a word, the string "ab" and another word get 0, 4 and 7, with 11 bytes in all.
        offsets.push_back(uint32_t(data.size()));
        Append(data, v.bytes);
    }
    Put32(out, uint32_t(values.size()));
    Put32(out, uint32_t(data.size()));
    for (uint32_t o : offsets) Put32(out, o);
    Append(out, data);
    return out;
}

std::vector<uint8_t> WritePropertyChunk(const std::vector<PropertyTableSpec>& tables) {
    std::vector<std::string> names;
    for (const PropertyTableSpec& t : tables) names.push_back(t.name);
    std::vector<uint8_t> image = NamedIndexImage(names);
    std::vector<uint8_t> out;
    Put32(out, uint32_t(image.size()));
    Append(out, image);
    Put32(out, uint32_t(tables.size()));
    for (const PropertyTableSpec& t : tables) {
        // Only the key image has its size written before it; the value table's length follows from
        // its own two counts.
        std::vector<uint8_t> keys = WriteKeyImage(t.values);
        Put32(out, uint32_t(keys.size()));
        Append(out, keys);
        Append(out, WriteValueTable(t.values));
    }
    return out;
}

std::vector<uint8_t> WriteObjdefRecord(const TemplateSpec& spec) {
    const uint32_t v = uint32_t(spec.variants.size()), l = uint32_t(spec.lods.size());
    std::vector<uint8_t> variantImage = IndexImage(spec.variants);
    // The fixed part is 68 bytes: size, 32-byte name, two counts and four offsets, filled in below
    // as each part is appended. The words at 60 and 64 stay zero.
    std::vector<uint8_t> out(68, 0);
    std::memcpy(out.data() + 4, spec.name.data(), spec.name.size() < 32 ? spec.name.size() : 32);
    LevelAssetPut32(out, 36, v);
    LevelAssetPut32(out, 40, l);
    // Offsets are counted from the record's offset 4.
    LevelAssetPut32(out, 44, uint32_t(out.size() - 4));
    Append(out, variantImage);
    LevelAssetPut32(out, 48, uint32_t(out.size() - 4));
    for (const std::string& n : spec.variants) AppendName(out, n);
    LevelAssetPut32(out, 52, uint32_t(out.size() - 4));
    for (const std::string& n : spec.lods) AppendName(out, n);
    LevelAssetPut32(out, 56, uint32_t(out.size() - 4));
    // Reserves one zero word for each pair of variant and lod.
    out.resize(out.size() + size_t(v) * l * 4, 0);
    // No header word points at this name: it lies 4 * v * l bytes after the part whose offset is
    // stored at 56. With 2 variants and 1 lod that is 8 bytes.
    AppendName(out, spec.properties);
    out.resize(out.size() + size_t(l) * 4, 0);
    // Written last, once the length is final; it includes these four bytes.
    LevelAssetPut32(out, 0, uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> WriteTemplateChunk(const std::vector<TemplateSpec>& templates) {
    std::vector<std::string> names;
    for (const TemplateSpec& t : templates) names.push_back(t.name);
    std::vector<uint8_t> image = IndexImage(names);
    std::vector<uint8_t> out;
    Put32(out, uint32_t(image.size()));
    Append(out, image);
    Put32(out, uint32_t(templates.size()));
    for (const TemplateSpec& t : templates) Append(out, WriteObjdefRecord(t));
    return out;
}

std::vector<uint8_t> WriteInstanceRecord(const InstanceSpec& spec) {
    // The fixed part: size at 0, template name at 4, flags at 36, twelve placement floats from 40
    // to 87 and the key image's size at 88.
    std::vector<uint8_t> out(92, 0);
    std::memcpy(out.data() + 4, spec.templateName.data(),
                spec.templateName.size() < 32 ? spec.templateName.size() : 32);
    LevelAssetPut32(out, 36, spec.spawnFlags);
    std::memcpy(out.data() + 40, spec.placement, sizeof(spec.placement));
    std::vector<uint8_t> keys = WriteKeyImage(spec.values);
    LevelAssetPut32(out, 88, uint32_t(keys.size()));
    Append(out, keys);
    Append(out, WriteValueTable(spec.values));
    LevelAssetPut32(out, 0, uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> WriteInstanceChunk(const std::vector<std::vector<InstanceSpec>>& groups) {
    std::vector<uint8_t> out;
    Put32(out, uint32_t(groups.size()));
    for (const auto& group : groups) {
        // Groups carry no names, only their order; an empty one still writes its count of 0, which
        // keeps the later groups in place.
        Put32(out, uint32_t(group.size()));
        for (const InstanceSpec& spec : group) Append(out, WriteInstanceRecord(spec));
    }
    return out;
}
