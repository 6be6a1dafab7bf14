/*
 * Lays out a hash table as one flat byte image: header, bucket heads, then fixed-size entries.
 * WriteHashTableImage first sorts the items into per-bucket lists with HashTableWriterHash, then
 * walks the buckets in order, so each chain becomes one unbroken run. HashTableWriterPut32 serves
 * both to append and to overwrite fields.
 */
#include "tests/support/hash_table_writer.h"

#include <algorithm>

uint32_t HashTableWriterHash(const std::string& name, uint32_t seed, uint32_t bucketCount) {
    if (bucketCount == 0) return 0;
    uint32_t sum = 0;
    for (char ch : name) {
        int32_t c = static_cast<signed char>(ch);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        sum += seed ^ static_cast<uint32_t>(c);
    }
    return sum % bucketCount;
}

void HashTableWriterPut32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    // A write that ends past the image grows it first, which is how the header comes out of an
    // empty vector.
    if (image.size() < offset + 4) image.resize(offset + 4);
    for (int i = 0; i < 4; ++i) image[offset + i] = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> WriteHashTableImage(const std::vector<HashTableWriterItem>& items, uint32_t bucketCount,
                                         uint32_t seed, uint32_t payloadSize) {
    std::vector<std::vector<const HashTableWriterItem*>> buckets(bucketCount);
    if (bucketCount != 0) {
        for (const auto& item : items)
            buckets[HashTableWriterHash(item.name, seed, bucketCount)].push_back(&item);
    }
    std::vector<uint8_t> image;
    HashTableWriterPut32(image, 0, bucketCount);
    HashTableWriterPut32(image, 4, seed);
    HashTableWriterPut32(image, 8, payloadSize);
    size_t entriesStart = 12 + size_t(bucketCount) * 4;
    image.resize(entriesStart);
    size_t entrySize = 4 + size_t(payloadSize);
    // Counts entries across all buckets, not within one. Chains of 2, 0 and 1 items give heads 0,
    // -1, 2 and next words 1, -1, -1.
    uint32_t index = 0;
    for (uint32_t b = 0; b < bucketCount; ++b) {
        const auto& chain = buckets[b];
        HashTableWriterPut32(image, 12 + size_t(b) * 4, chain.empty() ? 0xFFFFFFFFu : index);
        for (size_t i = 0; i < chain.size(); ++i, ++index) {
            size_t at = entriesStart + size_t(index) * entrySize;
            // The zero fill pads payloads shorter than payloadSize; the copy below cuts longer
            // ones.
            image.resize(at + entrySize, 0);
            HashTableWriterPut32(image, at, i + 1 < chain.size() ? index + 1 : 0xFFFFFFFFu);
            const auto& payload = chain[i]->payload;
            std::copy_n(payload.begin(), std::min<size_t>(payload.size(), payloadSize),
                        image.begin() + at + 4);
        }
    }
    return image;
}
