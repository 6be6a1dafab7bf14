/*
 * Serialises effect scripts and packs them into one chunk. FxScriptWriter appends words and padded
 * strings to a byte buffer, each call returning the writer so that calls chain. WriteFxChunk()
 * lays the scripts out in the command area first, because the name index stores their offsets,
 * then joins index size, index and area.
 */
#include "tests/support/fx_writer.h"

#include <algorithm>
#include <cstring>

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

namespace {

void PutPadded(std::vector<uint8_t>& out, const std::string& text) {
    const size_t at = out.size();
    // The padding always leaves at least one NUL: 5 characters take 32 bytes, while 32 characters
    // take 64.
    out.resize(at + FxPaddedLength(text.size()), 0);
    std::memcpy(out.data() + at, text.data(), text.size());
}

std::vector<uint8_t> OffsetPayload(int32_t offset) {
    std::vector<uint8_t> payload;
    // The cast keeps the bit pattern, so a negative offset reads back unchanged as an i32.
    Put32(payload, uint32_t(offset));
    return payload;
}

}  // namespace

FxScriptWriter& FxScriptWriter::Op(uint32_t op) {
    return Word(op);
}

FxScriptWriter& FxScriptWriter::Word(uint32_t value) {
    Put32(m_bytes, value);
    return *this;
}

FxScriptWriter& FxScriptWriter::Float(float value) {
    uint32_t word;
    // Copies the float's bits, not its value: 1.0f becomes the word 0x3F800000.
    std::memcpy(&word, &value, 4);
    return Word(word);
}

FxScriptWriter& FxScriptWriter::Range(float min, float max) {
    return Float(min).Float(max);
}

FxScriptWriter& FxScriptWriter::String(const std::string& text) {
    PutPadded(m_bytes, text);
    return *this;
}

FxScriptWriter& FxScriptWriter::NameList(const std::vector<std::string>& names) {
    Word(uint32_t(names.size()));
    for (const std::string& name : names) String(name);
    return *this;
}

FxScriptWriter& FxScriptWriter::Ramp(const std::vector<float>& values) {
    Word(uint32_t(values.size()));
    for (float v : values) Float(v);
    return *this;
}

std::vector<uint8_t> WriteFxChunk(const std::vector<FxScriptSpec>& scripts,
                                  const std::vector<FxIndexOnlyEntry>& indexOnly, FxChunkLayout* layout,
                                  uint32_t bucketCount, uint32_t seed) {
    FxChunkLayout where;
    std::vector<uint8_t> area;
    std::vector<HashTableWriterItem> items;
    for (const FxScriptSpec& script : scripts) {
        // Taken before the name is appended, so the offset points at the name and not at the
        // commands. With a first script "fire" of 8 command bytes, its entry is 0, its commands
        // start at 32 and the next entry is 40.
        const auto entry = uint32_t(area.size());
        where.entryOffsets.push_back(entry);
        PutPadded(area, script.name);
        where.commandOffsets.push_back(uint32_t(area.size()));
        area.insert(area.end(), script.commands.begin(), script.commands.end());
        items.push_back({script.name, OffsetPayload(int32_t(entry))});
    }
    // These names get an index item but add nothing to the area, and their offsets are stored
    // unchecked.
    for (const FxIndexOnlyEntry& entry : indexOnly) items.push_back({entry.name, OffsetPayload(entry.offset)});
    const std::vector<uint8_t> index = WriteHashTableImage(items, bucketCount, seed, 4);
    where.indexSize = uint32_t(index.size());
    where.areaStart = 4 + where.indexSize;
    std::vector<uint8_t> chunk(where.areaStart + area.size());
    // The size goes in low byte first. An index of 100 bytes puts the area at 104, so entry offset
    // 40 lies at chunk byte 144.
    for (int i = 0; i < 4; ++i) chunk[i] = uint8_t(where.indexSize >> (8 * i));
    std::copy(index.begin(), index.end(), chunk.begin() + 4);
    std::copy(area.begin(), area.end(), chunk.begin() + where.areaStart);
    if (layout != nullptr) *layout = where;
    return chunk;
}
