#include "engine/containers/kiv_hashtable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"

namespace {

constexpr size_t kHeaderSize = 12;

// Payload of the first entry of the attached table's chain that the compare
// callback accepts. Attach has checked every chain; the bound on the image
// size still keeps a walk inside the image should its owner have written over
// a next field since.
void* FindAttached(const KIV_HashTable* table, uint32_t bucket, const char* name) {
    const uint8_t* image = table->m_image;
    int32_t head = KIV_GetI32(image + kHeaderSize + size_t(bucket) * 4);
    if (head < 0) return nullptr;
    size_t entrySize = size_t(table->m_payloadSize) + 4;
    size_t offset = kHeaderSize + size_t(table->m_bucketCount) * 4 + size_t(head) * entrySize;
    while (offset <= table->m_imageSize && table->m_imageSize - offset >= entrySize) {
        uint8_t* payload = table->m_image + offset + 4;
        if (table->m_compare(table->m_userData, name, payload) != 0) return payload;
        if (KIV_GetI32(image + offset) == -1) break;
        offset += entrySize;
    }
    return nullptr;
}

}  // namespace

uint32_t KIV_HashTable::Hash(const char* name, const KIV_HashTable* table) {
    if (table == nullptr || table->m_bucketCount == 0 || name == nullptr) return 0;
    uint32_t sum = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        // Characters count as signed bytes, so those above 127 add negative numbers.
        int32_t c = static_cast<int8_t>(*p);
        if (c >= 'A' && c <= 'Z') c += 32;
        sum += table->m_seed ^ static_cast<uint32_t>(c);
    }
    return sum % table->m_bucketCount;
}

void* KIV_HashTable::Find(const KIV_HashTable* table, const char* name) {
    if (table == nullptr || name == nullptr || table->m_compare == nullptr || table->m_bucketCount == 0) {
        return nullptr;
    }
    uint32_t bucket = Hash(name, table);
    if (table->m_attached) return table->m_image != nullptr ? FindAttached(table, bucket, name) : nullptr;
    if (table->m_buckets == nullptr) return nullptr;
    for (KIV_HashEntry* entry = table->m_buckets[bucket]; entry != nullptr; entry = entry->m_next) {
        if (table->m_compare(table->m_userData, name, entry->Payload()) != 0) return entry->Payload();
    }
    return nullptr;
}

int32_t KIV_HashTable::FindIndex(const char* name, const KIV_HashTable* table) {
    void* payload = Find(table, name);
    // A payload shorter than a word holds no index.
    if (payload == nullptr || table->m_payloadSize < 4) return -1;
    return KIV_GetI32(static_cast<const uint8_t*>(payload));
}

bool KIV_HashTable::Clear(KIV_HashTable* table) {
    // The entries of an attached table belong to its image.
    if (table == nullptr || table->m_attached) return false;
    if (table->m_buckets == nullptr) return true;
    KIV_Memory& memory = KIV_Memory::Global();
    bool mayOwn = table->m_payloadSize >= sizeof(void*);
    for (uint32_t i = 0; i < table->m_bucketCount; ++i) {
        KIV_HashEntry* entry = table->m_buckets[i];
        table->m_buckets[i] = nullptr;
        while (entry != nullptr) {
            KIV_HashEntry* next = entry->m_next;
            if (mayOwn) {
                void* owned;
                std::memcpy(&owned, entry->Payload(), sizeof(owned));
                memory.Free(owned);
            }
            memory.Free(entry);
            entry = next;
        }
    }
    return true;
}

size_t KIV_HashTable::Attach(void* image, size_t imageSize, KIV_HashTable* table) {
    if (table == nullptr || image == nullptr) {
        KIV_DebugPrint("KIV_HashTable::Attach: no table or no image\n");
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (imageSize < kHeaderSize) {
        KIV_DebugPrint("KIV_HashTable::Attach: image of %zu bytes is shorter than its header\n", imageSize);
        return 0;
    }
    uint32_t bucketCount = KIV_GetU32(bytes);
    uint32_t seed = KIV_GetU32(bytes + 4);
    uint32_t payloadSize = KIV_GetU32(bytes + 8);
    // 64-bit arithmetic: neither the head array's size nor the entry size can wrap.
    uint64_t entriesStart = kHeaderSize + uint64_t(bucketCount) * 4;
    if (entriesStart > imageSize) {
        KIV_DebugPrint("KIV_HashTable::Attach: %u buckets do not fit in an image of %zu bytes\n", bucketCount,
                       imageSize);
        return 0;
    }
    if (payloadSize > UINT32_MAX - 4) {
        KIV_DebugPrint("KIV_HashTable::Attach: payload size %u is too large\n", payloadSize);
        return 0;
    }
    uint64_t entrySize = uint64_t(payloadSize) + 4;
    uint64_t entryCount = (imageSize - entriesStart) / entrySize;  // whole entries the image holds

    std::vector<uint32_t> heads;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        int32_t head = KIV_GetI32(bytes + kHeaderSize + size_t(i) * 4);
        if (head == -1) continue;
        if (head < 0 || uint64_t(head) >= entryCount) {
            KIV_DebugPrint("KIV_HashTable::Attach: bucket %u starts at entry %d, outside the image\n", i,
                           head);
            return 0;
        }
        heads.push_back(uint32_t(head));
    }

    // Walking the runs in the order of their first entries, each must start
    // after the previous one ended: runs never share an entry, every entry is
    // visited at most once, and a chain can only run forward, so it either
    // ends or leaves the image.
    std::sort(heads.begin(), heads.end());
    uint64_t end = 0;  // one past the last entry of the runs seen so far
    for (uint32_t head : heads) {
        if (head < end) {
            KIV_DebugPrint("KIV_HashTable::Attach: two chains share entry %u\n", head);
            return 0;
        }
        uint64_t i = head;
        for (;;) {
            if (i >= entryCount) {
                KIV_DebugPrint("KIV_HashTable::Attach: the chain from entry %u runs past the image's end\n",
                               head);
                return 0;
            }
            int32_t next = KIV_GetI32(bytes + entriesStart + i * entrySize);
            ++i;
            if (next == -1) break;
        }
        end = i;
    }

    table->m_bucketCount = bucketCount;
    table->m_seed = seed;
    table->m_payloadSize = payloadSize;
    table->m_attached = 1;
    table->m_buckets = nullptr;
    table->m_image = static_cast<uint8_t*>(image);
    table->m_imageSize = imageSize;
    return size_t(entriesStart + end * entrySize);
}

bool KIV_HashTable::CheckIndices(const KIV_HashTable& table, size_t used, uint32_t limit) {
    if (table.m_image == nullptr) return true;
    if (table.m_payloadSize < 4) return false;
    const size_t start = kHeaderSize + size_t(table.m_bucketCount) * 4;
    const size_t entrySize = size_t(table.m_payloadSize) + 4;
    for (size_t at = start; at + entrySize <= used && at + entrySize <= table.m_imageSize; at += entrySize) {
        if (KIV_GetU32(table.m_image + at + 4) >= limit) return false;
    }
    return true;
}
