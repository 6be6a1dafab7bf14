/*
 * Lays out a text chunk in one pass: a hashed key table, then the string count, the offsets and
 * the strings. An entry's position in the input links its key to its string.
 */
#include "tests/support/text_writer.h"

#include <algorithm>

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

std::u16string WideText(const std::string& text) {
    std::u16string wide;
    // Going through uint8_t keeps a byte such as 0xE9 at 0x00E9 where char is signed.
    for (char c : text) wide.push_back(char16_t(uint8_t(c)));
    return wide;
}

std::vector<uint8_t> WriteTextChunk(const std::vector<TextChunkEntry>& entries, uint32_t bucketCount,
                                    uint32_t seed, TextChunkLayout* layout) {
    // Five entries get 2 buckets, a single entry gets 1.
    if (bucketCount == 0) bucketCount = std::max<uint32_t>(1, uint32_t(entries.size() / 2));
    std::vector<HashTableWriterItem> items;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<uint8_t> payload(36, 0);
        // At most 32 bytes of the key go into the payload, so the index behind it is not
        // overwritten.
        std::copy_n(entries[i].key.begin(), std::min<size_t>(entries[i].key.size(), 32), payload.begin());
        for (int b = 0; b < 4; ++b) payload[32 + b] = uint8_t(uint32_t(i) >> (8 * b));
        items.push_back({entries[i].key, payload});
    }
    const std::vector<uint8_t> table = WriteHashTableImage(items, bucketCount, seed, 36);
    std::vector<uint8_t> out;
    Put32(out, uint32_t(table.size()));
    out.insert(out.end(), table.begin(), table.end());
    TextChunkLayout where;
    where.tableSize = uint32_t(table.size());
    where.countOffset = uint32_t(out.size());
    Put32(out, uint32_t(entries.size()));
    Put32(out, 0);
    where.offsetsStart = uint32_t(out.size());
    uint32_t offset = 0;
    for (const TextChunkEntry& e : entries) {
        Put32(out, offset);
        // Counts the terminator and two bytes per unit: after "Hi" the next string starts 6 bytes
        // further on.
        offset += uint32_t(e.text.size() + 1) * 2;
    }
    where.stringsStart = uint32_t(out.size());
    for (const TextChunkEntry& e : entries) {
        for (char16_t c : e.text) {
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    }
    if (layout != nullptr) *layout = where;
    return out;
}
