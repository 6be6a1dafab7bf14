/*
 * Builds one chunk in memory: the definitions' names go through WriteHashTableImage with their
 * positions as values, and the counts, the table and the fixed-size definitions follow in the
 * order the reader takes them.
 */
#include "tests/support/rumble_writer.h"

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

std::string WriteRumbleChunk(const std::vector<RumbleSpec>& rumbles) {
    std::vector<HashTableWriterItem> items;
    for (size_t i = 0; i < rumbles.size(); ++i) {
        std::vector<uint8_t> index(4);
        // Lowest byte first: position 258 becomes 02 01 00 00.
        for (int b = 0; b < 4; ++b) index[b] = uint8_t(i >> (8 * b));
        items.push_back({rumbles[i].name, index});
    }
    std::vector<uint8_t> table = WriteHashTableImage(items, uint32_t(rumbles.size() + 1), 0x2B, 4);
    std::string chunk;
    Put32(chunk, uint32_t(rumbles.size()));
    Put32(chunk, uint32_t(table.size()));
    chunk.append(table.begin(), table.end());
    for (const RumbleSpec& r : rumbles) {
        // Cut to 31 characters so that the 32-byte field ends in at least one NUL.
        std::string name = r.name.substr(0, 31);
        name.resize(32, '\0');
        chunk += name;
        for (const RumbleMotorSpec& m : r.motors) {
            for (float f : {m.delay, m.attack, m.hold, m.release, m.finalLevel, m.fadeOut, m.period, m.cycles,
                            m.amplitude})
                PutFloat(chunk, f);
            Put32(chunk, m.waveform);
            chunk.append(250 * 4, '\x7f');  // whatever the file holds here is replaced
        }
    }
    return chunk;
}
