// Builds the level's effect chunk (tag 0x00EFFEC5) and the scripts in it:
//
//   u32 S, S bytes name index (a stored hash table: name -> i32 offset of the
//   effect's entry in the command area, 4-byte payloads), then the command
//   area: per effect its name (NUL, zero bytes to (length + 32) & ~31) and
//   its commands.
//
// FxScriptWriter writes commands: a u32 opcode and its operands (floats,
// words, ranges of two floats, padded strings, name lists of a count and
// padded strings, ramps of a count and floats). Tests that need damage edit
// the bytes; FxChunkLayout tells where the parts are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class FxScriptWriter {
  public:
    FxScriptWriter& Op(uint32_t op);
    FxScriptWriter& Word(uint32_t value);
    FxScriptWriter& Float(float value);
    FxScriptWriter& Range(float min, float max);
    FxScriptWriter& String(const std::string& text);
    FxScriptWriter& NameList(const std::vector<std::string>& names);
    FxScriptWriter& Ramp(const std::vector<float>& values);
    // Common commands.
    FxScriptWriter& End() { return Op(4); }
    FxScriptWriter& Create(const std::string& templateName) { return Op(5).String(templateName); }
    FxScriptWriter& Push() { return Op(6); }
    FxScriptWriter& Pop() { return Op(7); }
    FxScriptWriter& Attach(const std::string& effect) { return Op(15).String(effect); }
    FxScriptWriter& Pause(float seconds) { return Op(18).Range(seconds, seconds); }
    FxScriptWriter& Wait() { return Op(21); }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

  private:
    std::vector<uint8_t> m_bytes;
};

// Bytes a padded name or string takes for a text of the length.
inline uint32_t FxPaddedLength(size_t length) {
    return uint32_t((length + 32) & ~size_t(31));
}

struct FxScriptSpec {
    std::string name;
    std::vector<uint8_t> commands;
};

// An index entry without an effect behind it (its offset, negative for "absent").
struct FxIndexOnlyEntry {
    std::string name;
    int32_t offset;
};

struct FxChunkLayout {
    uint32_t indexSize = 0;
    uint32_t areaStart = 0;                 // of the command area in the payload
    std::vector<uint32_t> entryOffsets;     // of each effect's entry, from the command area's start
    std::vector<uint32_t> commandOffsets;   // of each effect's first command, likewise
};

std::vector<uint8_t> WriteFxChunk(const std::vector<FxScriptSpec>& scripts,
                                  const std::vector<FxIndexOnlyEntry>& indexOnly = {},
                                  FxChunkLayout* layout = nullptr, uint32_t bucketCount = 7, uint32_t seed = 0x3C);
