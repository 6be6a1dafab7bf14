// Builds stored string hash table images, the form in which level chunks
// carry KIV_HashTable data:
//
//   offset 0        u32       bucket count n
//          4        u32       seed
//          8        u32       payload size s
//          12       n x i32   per bucket: index of its first entry, or -1 when empty
//          12 + 4n  entries   i32 next (-1 ends the chain; the writer stores the index of the
//                             following entry otherwise), then s payload bytes
//
// Entries are written bucket by bucket, each chain as one run in the order the
// names were given. The writer hashes with its own copy of the engine's rule
// so that tests check one against the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HashTableWriterItem {
    std::string name;
    std::vector<uint8_t> payload;  // cut or zero-padded to the table's payload size
};

// Bucket of the name: sum over its characters (signed bytes, 'A'..'Z' folded
// to lower case) of seed XOR character, modulo the bucket count.
uint32_t HashTableWriterHash(const std::string& name, uint32_t seed, uint32_t bucketCount);

// The image of a table holding the items. A bucket count of 0 writes the
// header alone (no bucket can hold anything).
std::vector<uint8_t> WriteHashTableImage(const std::vector<HashTableWriterItem>& items, uint32_t bucketCount,
                                         uint32_t seed, uint32_t payloadSize);

// Little-endian field access for tests that edit images.
void HashTableWriterPut32(std::vector<uint8_t>& image, size_t offset, uint32_t value);
