// KIV_HashTable: a map from a name to a fixed-size payload through hashed
// buckets.
//
//   Hash       (name, table)              -> bucket of the name (0 when the table has no buckets)
//   Find       (table, name)              -> payload of the first chain entry the compare callback
//                                            accepts, or null
//   FindIndex  (name, table)              -> that payload's first word as an integer, or -1
//   Clear      (table)                    -> frees a built table's entries and the data they own;
//                                            false for an attached table
//   Attach     (image, image size, table) -> bytes of the image used, or 0 when it is refused
//   CheckIndices (table, used, limit)     -> every stored index of an attached table below limit
//
// A table is one of two kinds:
//  - built at run time: m_buckets holds m_bucketCount chain heads of
//    KIV_HashEntry records (allocated through KIV_Memory), each a next
//    pointer followed by the payload. When a payload's first word is not
//    null it points to data the entry owns.
//  - attached to a stored image that level chunks carry and use in place:
//
//      offset 0        u32       bucket count n
//             4        u32       seed
//             8        u32       payload size s
//             12       n x i32   per bucket: index of its first entry (counted in entries of
//                                4 + s bytes from the first one), or -1 when the bucket is empty
//             12 + 4n  entries   i32 next (-1 ends the chain; any other value: the chain goes on
//                                with the entry that follows directly), then s payload bytes
//
//    Each chain is one run of consecutive entries. The image's 32-bit indices
//    cannot hold addresses, so the table keeps the image as it is and resolves
//    them while it walks a chain; payloads are handed out in place, inside the
//    caller's image. Attach checks the whole image before it binds the table.
//
// Names hash case-insensitively ('A'..'Z' fold onto 'a'..'z'); whether two
// names match is the compare callback's decision alone. A table without a
// compare callback or without buckets finds nothing.
#pragma once
#include <cstddef>
#include <cstdint>

// Answers non-zero when the payload belongs to the name.
using KIV_HashCompare = int (*)(void* userData, const char* name, const void* payload);

// Chain entry of a table built at run time; the payload follows the record.
struct KIV_HashEntry {
    KIV_HashEntry* m_next;

    void* Payload() { return this + 1; }
};

struct KIV_HashTable {
    uint32_t m_bucketCount = 0;
    uint32_t m_seed = 0;
    uint32_t m_payloadSize = 0;  // bytes
    uint8_t m_attached = 0;
    KIV_HashCompare m_compare = nullptr;
    void* m_userData = nullptr;
    uint32_t m_reserved = 0;
    KIV_HashEntry** m_buckets = nullptr;  // built tables: m_bucketCount chain heads
    // Attached tables: the stored image and its size in bytes.
    uint8_t* m_image = nullptr;
    size_t m_imageSize = 0;

    static uint32_t Hash(const char* name, const KIV_HashTable* table);
    static void* Find(const KIV_HashTable* table, const char* name);
    static int32_t FindIndex(const char* name, const KIV_HashTable* table);
    static bool Clear(KIV_HashTable* table);
    // Binds the table to the image: takes bucket count, seed and payload size
    // from it and sets the attached flag. Answers the bytes from the image's
    // start to the end of its last entry (12 + 4n when every bucket is empty),
    // so that the caller can read what follows the table. A malformed image is
    // reported and answers 0, leaving the table as it was.
    static size_t Attach(void* image, size_t imageSize, KIV_HashTable* table);
    // For an attached table whose payloads are indices: true when the payload
    // holds at least a word and the first word of every entry up to used
    // (Attach's answer) is below limit. A payload shorter than a word holds no
    // index, and a compare callback would read past it: such a table fails.
    static bool CheckIndices(const KIV_HashTable& table, size_t used, uint32_t limit);
};
