/*
 * Stores text keys with plain pointers in chained hash buckets whose number is fixed at
 * construction. SetAt and Lookup pick a bucket with HashKey and walk its chain; new entries come
 * from blocks that live as long as the map. The pointers stored as values are never freed here.
 */
#include "platform/mfc/mfc_map.h"

#include <cstring>

Mfc_MapStringToPtr::Mfc_MapStringToPtr(int blockSize, int hashTableSize)
    : m_blockSize(blockSize > 0 ? blockSize : 10), m_table(size_t(hashTableSize > 0 ? hashTableSize : 17), nullptr) {}

unsigned Mfc_MapStringToPtr::HashKey(const char* key) const {
    unsigned h = 0;
    // Each step is h * 33 plus the byte: "AB" gives 65 * 33 + 66 = 2211, which falls in bucket 1
    // of 17.
    for (; *key != '\0'; ++key) h = (h << 5) + h + unsigned(static_cast<unsigned char>(*key));
    return h % unsigned(m_table.size());
}

Mfc_MapStringToPtr::Assoc* Mfc_MapStringToPtr::NewAssoc() {
    if (m_blocks.empty() || m_usedInBlock == m_blockSize) {
        // Earlier blocks do not move when another is added, so the chain pointers into them stay
        // valid.
        m_blocks.emplace_back(new Assoc[size_t(m_blockSize)]);
        m_usedInBlock = 0;
    }
    return &m_blocks.back()[size_t(m_usedInBlock++)];
}

void Mfc_MapStringToPtr::SetAt(const char* key, void* value) {
    if (key == nullptr) return;
    Assoc*& head = m_table[HashKey(key)];
    for (Assoc* a = head; a != nullptr; a = a->m_next) {
        if (a->m_key == key) {
            a->m_value = value;
            return;
        }
    }
    Assoc* a = NewAssoc();
    a->m_key = key;
    a->m_value = value;
    // New entries go to the front of the chain.
    a->m_next = head;
    head = a;
    ++m_count;
}

bool Mfc_MapStringToPtr::Lookup(const char* key, void** value) const {
    if (key == nullptr) return false;
    for (Assoc* a = m_table[HashKey(key)]; a != nullptr; a = a->m_next) {
        if (a->m_key == key) {
            if (value != nullptr) *value = a->m_value;
            return true;
        }
    }
    return false;
}
