/*
 * Stores named entries in chunks of memory and finds them by binary search through sorted arrays
 * of 32-bit pointers, one array per key. MAP_CreateDictionary builds the table, which the caller
 * keeps in a dictionary's m_table before adding or finding. An add searches the name first and
 * returns the entry it finds; otherwise it enlarges the arrays if they are full, carves an entry
 * from the current chunk and inserts it into each array. Entries do not move afterwards; only the
 * arrays are replaced. Each search leaves its position and result in the key's search record,
 * which the next step reads. MAP_FixupDictionary checks and converts a table that is part of an
 * image.
 */
#include "engine/maplib/map_dictionary.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/kiv_debug.h"

namespace {

// Compare functions by id (id = slot + 1). Stored search records keep the id.
constexpr uint32_t kCompareSlots = 32;
// Filled from slot 0 upwards and not cleared here, so an id stays good for the life of the process
// but means nothing in another one.
std::atomic<MAP_CompareFn> g_compares[kCompareSlots] = {};

// At 4 bytes per pointer this gives arrays of at most 0x3FFFFFFC bytes, which fits 32 bits and
// stays below the arena's largest request.
constexpr uint32_t kMaxCapacity = 0x0FFFFFFF;
constexpr uint32_t kMaxExtraBytes = 256;
constexpr uint32_t kMaxEntrySize = 0xFFFF;  // the entry's size field is 16 bits
// Largest chunk of entry space a table asks for at a time.
constexpr uint64_t kMaxGrowthChunk = uint64_t(16) << 20;
constexpr uint32_t kGrownChunkSpace = 1024;

// Returns the id of a compare function, registering it on first use without a lock. 0 means a null
// function or a full table, and callers treat it as failure.
uint32_t CompareId(MAP_CompareFn compare) {
    if (compare == nullptr) return 0;
    for (uint32_t slot = 0; slot < kCompareSlots; ++slot) {
        MAP_CompareFn current = g_compares[slot].load(std::memory_order_acquire);
        if (current == nullptr) {
            // When another thread takes the slot first, the failed exchange loads the winner into
            // current. The test below then still recognises the same function, so it does not get
            // a second id.
            if (g_compares[slot].compare_exchange_strong(current, compare, std::memory_order_acq_rel))
                return slot + 1;
        }
        if (current == compare) return slot + 1;
    }
    KIV_DebugPrint("Error MAP dictionary: too many compare functions\n");
    return 0;
}

MAP_CompareFn CompareById(uint32_t id) {
    if (id == 0 || id > kCompareSlots) return nullptr;
    return g_compares[id - 1].load(std::memory_order_acquire);
}

// Rounds up to a multiple of 4, for example 5 to 8 and 8 to 8. The sum is done in 64 bits so that
// adding 3 cannot wrap a 32-bit value.
inline uint32_t RoundUp4(uint64_t value) {
    return uint32_t((value + 3) & ~uint64_t(3));
}
// A 16-bit entry size followed by one 16-bit offset per key, rounded up: 4 bytes for one key, 6
// rounded to 8 for two. Key areas start behind it.
inline uint32_t EntryHeaderSize(uint32_t keys) {
    return RoundUp4(2 + 2 * uint64_t(keys));
}

MAP_SearchRecord* Records(MAP_DictTable* table) {
    return table->m_records.Get();
}

// Negative when a sorts before b. Bytes compare as signed values, so 0xE9 counts as -23 and sorts
// before every ASCII character and even before the terminator. Stored arrays are checked against
// this same order, so changing it would make existing images fail their check.
int NameOrder(const unsigned char* a, const unsigned char* b, bool ignoreCase) {
    for (;; ++a, ++b) {
        unsigned char ca = *a, cb = *b;
        if (ignoreCase) {
            // Folds ASCII letters only, and to upper case. That matters for the order: '_' (0x5F)
            // sorts after a folded 'A' (0x41) but before an unfolded 'a' (0x61), so an array
            // sorted one way cannot be searched the other way.
            if (ca >= 'a' && ca <= 'z') ca = uint8_t(ca - 'a' + 'A');
            if (cb >= 'a' && cb <= 'z') cb = uint8_t(cb - 'a' + 'A');
        }
        if (ca != cb) return int(int8_t(ca)) - int(int8_t(cb));
        if (ca == 0) return 0;
    }
}

// The key is a bare name, while the stored name starts m_extraBytes into its area, behind the
// entry's value. The result is key minus stored, the sign MAP_BinarySearch expects.
int CompareNames(const MAP_SearchRecord* record, const void* key, bool ignoreCase) {
    MAP_DictEntry* entry = MAP_SearchCurrent(record);
    return NameOrder(static_cast<const unsigned char*>(key),
                     MAP_EntryKeyArea(entry, 0) + record->m_extraBytes, ignoreCase);
}

uint16_t Value16(MAP_DictEntry* entry) {
    uint16_t value;
    std::memcpy(&value, MAP_EntryKeyArea(entry, 1) + 2, 2);
    return value;
}

// The array needs room for count + 1 pointers. The ranges overlap, hence memmove; with index equal
// to count nothing moves and the entry is appended.
void InsertAt(Ptr32<MAP_DictEntry>* array, uint32_t count, uint32_t index, MAP_DictEntry* entry) {
    std::memmove(array + index + 1, array + index, size_t(count - index) * sizeof(*array));
    array[index].Set(entry);
}

// Gives the table room for MAP_DICT_GROWTH more entries. The sorted arrays
// are replaced by larger copies; the entries stay where they are.
bool Grow(MAP_DictTable* table, const char* name) {
    uint32_t keys = table->m_keyCount;
    uint64_t capacity = uint64_t(table->m_capacity) + MAP_DICT_GROWTH;
    MAP_Heap* sub = table->m_heap.Get();
    Ptr32<MAP_DictEntry>* fresh[MAP_DICT_MAX_KEYS] = {};
    // All new arrays are allocated before the table is touched, so a failure for the second key
    // leaves the old arrays and capacity in use.
    bool made = capacity <= kMaxCapacity;
    for (uint32_t k = 0; made && k < keys; ++k) {
        fresh[k] = static_cast<Ptr32<MAP_DictEntry>*>(MAP_MemAlloc(sub, size_t(capacity) * 4, true, 2));
        made = fresh[k] != nullptr;
    }
    if (!made) {
        for (uint32_t k = 0; k < keys; ++k) MAP_MemFree(sub, fresh[k]);
        KIV_DebugPrint("Error : reallocating database name space %s\n", name);
        return false;
    }
    MAP_SearchRecord* records = Records(table);
    for (uint32_t k = 0; k < keys; ++k) {
        Ptr32<MAP_DictEntry>* old = records[k].m_sorted.Get();
        if (old != nullptr) {
            // Copying raw offsets is enough, since they count from the arena's base and not from
            // the field that holds them.
            std::memcpy(fresh[k], old, size_t(table->m_count) * 4);
            // Only an array that the sub-heap holds is given back to it; one that lies elsewhere
            // is just left behind.
            if (MAP_HeapHolds(sub, old)) MAP_MemFree(sub, old);
        }
        records[k].m_sorted.Set(fresh[k]);
    }
    table->m_capacity = uint32_t(capacity);
    // From the first growth on, new chunks are this size whatever was set at creation: 1028 bytes
    // with one key, 1032 with two.
    table->m_growthSize = EntryHeaderSize(keys) + kGrownChunkSpace;
    return true;
}

// Checks an entry named by a sorted array. With the first key's array it
// also claims the second key's area, which adds write later.
bool CheckEntry(MAP_FixupContext* context, MAP_DictEntry* entry, uint32_t keys, bool firstKey) {
    // The checks run from the outside in: header, then total size, then offsets, then name. Each
    // step reads only bytes that an earlier step has bounded.
    uint32_t header = EntryHeaderSize(keys);
    if (!MAP_FixupRead(context, entry, header)) return false;
    auto* bytes = reinterpret_cast<uint8_t*>(entry);
    uint32_t size = entry->m_size;
    if (size < header || uint64_t(bytes - context->m_image) + size > context->m_size) {
        return MAP_FixupFail(context, "a dictionary entry does not fit the image");
    }
    uint32_t nameArea = entry->m_keyOffsets[0];
    // The area holds a 4-byte value and at least the name's terminator, so with one key and the
    // area at 4 the smallest size accepted is 9.
    if (nameArea % 4 != 0 || nameArea < header || nameArea + 4 >= size) {
        return MAP_FixupFail(context, "a dictionary entry's name area is misaligned or lies outside it");
    }
    const uint8_t* name = bytes + nameArea + 4;
    // The search stops at the entry's own end, so an unterminated name cannot run into the next
    // entry.
    const void* end = std::memchr(name, 0, size - nameArea - 4);
    if (end == nullptr) return MAP_FixupFail(context, "a dictionary entry's name does not end inside it");
    if (!MAP_FixupRead(context, name, size_t(static_cast<const uint8_t*>(end) - name) + 1)) return false;
    if (keys == 2) {
        uint32_t countArea = entry->m_keyOffsets[1];
        if (countArea % 4 != 0 || countArea < header || countArea + 4 > size) {
            return MAP_FixupFail(context, "a dictionary entry's second key is misaligned or lies outside it");
        }
        // With two keys the same entry is reached again through the second array, so the claim is
        // made on the first pass only.
        if (firstKey && !MAP_FixupWrite(context, bytes + countArea, 4)) return false;
    }
    return true;
}

}  // namespace

int MAP_CompareName(const MAP_SearchRecord* record, const void* name) {
    return CompareNames(record, name, false);
}
int MAP_CompareNameNoCase(const MAP_SearchRecord* record, const void* name) {
    return CompareNames(record, name, true);
}

// The key is a whole second-key area, not a bare number. Bytes 0 and 1 hold the add count and
// bytes 2 and 3 the value compared, so counting an add never disturbs the sorted order.
int MAP_CompareValue16(const MAP_SearchRecord* record, const void* keyArea) {
    uint16_t sought, stored;
    std::memcpy(&sought, static_cast<const uint8_t*>(keyArea) + 2, 2);
    std::memcpy(&stored, MAP_EntryKeyArea(MAP_SearchCurrent(record), 1) + 2, 2);
    return int(sought) - int(stored);
}

// The 4 extra bytes are the entry's value, which sits directly before the name; MAP_EntryName
// depends on that distance.
MAP_KeyDesc MAP_NameKey(bool ignoreCase) {
    return {4, ignoreCase ? &MAP_CompareNameNoCase : &MAP_CompareName};
}
// Four bytes: the 16-bit add count, then the 16-bit value that the key sorts by.
MAP_KeyDesc MAP_CountKey() {
    return {4, &MAP_CompareValue16};
}

uint8_t* MAP_EntryKeyArea(MAP_DictEntry* entry, uint32_t key) {
    return reinterpret_cast<uint8_t*>(entry) + entry->m_keyOffsets[key];
}
void* MAP_EntryValue(MAP_DictEntry* entry) {
    return MAP_EntryKeyArea(entry, 0);
}
const char* MAP_EntryName(MAP_DictEntry* entry) {
    return reinterpret_cast<const char*>(MAP_EntryKeyArea(entry, 0) + 4);
}

uint16_t MAP_EntryAddCount(MAP_DictEntry* entry) {
    uint16_t count;
    std::memcpy(&count, MAP_EntryKeyArea(entry, 1), 2);
    return count;
}

// Valid only while m_index names a filled slot, so after a search of an empty array it must not be
// called.
MAP_DictEntry* MAP_SearchCurrent(const MAP_SearchRecord* record) {
    return record->m_sorted.Get()[record->m_index].Get();
}

// Leaves the last slot compared in m_index and the sign of key minus stored in m_result. The
// insert position is m_index, plus 1 when the result is positive. With 4 entries and a key above
// all of them the probes are 2 and 3, then 3 again, which ends the loop: index 3, result positive,
// insert at 4.
void MAP_BinarySearch(MAP_SearchRecord* record, const void* key) {
    uint32_t n = record->m_count;
    uint32_t index = n, probe = n / 2, low = 0, high = n;
    int result = -1;  // with nothing to search, the key goes first
    MAP_CompareFn compare = CompareById(record->m_compare);
    // An id without a function skips the loop, so the search answers "not found" with the index at
    // the count.
    if (compare == nullptr) probe = index;
    while (probe != index) {
        index = probe;
        record->m_index = index;
        result = compare(record, key);
        if (result == 0) break;
        if (result < 0) {
            high = index;
        } else {
            low = index;
        }
        probe = low + (high - low) / 2;
    }
    record->m_index = n == 0 ? 0 : index;
    record->m_result = result;
}

MAP_DictTable* MAP_CreateDictionary(MAP_Heap* heap, uint32_t capacity, uint32_t firstSpaceSize,
                                    uint32_t growthFactor, uint32_t chunkSpace, uint32_t keyCount,
                                    const MAP_KeyDesc* keys) {
    uint32_t ids[MAP_DICT_MAX_KEYS] = {};
    // Builds a table whose sorted arrays and entry space live in a sub-heap of their own, while
    // the table itself comes from the caller's heap. MAP_FreeDictionary relies on this split.
    bool sane = heap != nullptr && keys != nullptr && keyCount >= 1 && keyCount <= MAP_DICT_MAX_KEYS &&
                capacity <= kMaxCapacity;
    for (uint32_t k = 0; sane && k < keyCount; ++k) {
        ids[k] = CompareId(keys[k].m_compare);
        sane = ids[k] != 0 && keys[k].m_extraBytes <= kMaxExtraBytes;
    }
    // Bytes per later chunk: growthFactor entries of header plus rounded space. A factor of 16
    // with 30 bytes and one key gives 16 * (4 + 32) = 576.
    uint64_t growth = uint64_t(growthFactor) * (EntryHeaderSize(keyCount) + RoundUp4(chunkSpace));
    if (!sane || growth > kMaxGrowthChunk) {
        KIV_DebugPrint("Error MAP_CreateDictionary: bad parameters\n");
        return nullptr;
    }
    MAP_Heap* sub = MAP_InitHeap(nullptr, 2, heap);
    if (sub == nullptr) return nullptr;
    // The search records sit in the same block, directly behind the table, so they are freed with
    // it.
    auto* table = static_cast<MAP_DictTable*>(
        MAP_MemAlloc(heap, sizeof(MAP_DictTable) + keyCount * sizeof(MAP_SearchRecord), true, 2));
    bool made = table != nullptr;
    if (made) {
        table->m_heap.Set(sub);
        table->m_growthSize = uint32_t(growth);
        table->m_keyCount = keyCount;
        table->m_capacity = capacity;
        table->m_records.Set(reinterpret_cast<MAP_SearchRecord*>(table + 1));
    }
    for (uint32_t k = 0; made && k < keyCount; ++k) {
        MAP_SearchRecord& record = Records(table)[k];
        record.m_compare = ids[k];
        record.m_extraBytes = keys[k].m_extraBytes;
        // A capacity of 0 makes no arrays here. The first add then goes through Grow, which
        // accepts a null old array.
        if (capacity != 0) {
            void* array = MAP_MemAlloc(sub, size_t(capacity) * 4, true, 2);
            record.m_sorted.Set(static_cast<Ptr32<MAP_DictEntry>*>(array));
            made = array != nullptr;
        }
    }
    if (made && firstSpaceSize != 0) {
        auto* space = static_cast<uint8_t*>(MAP_MemAlloc(sub, firstSpaceSize, true, 2));
        made = space != nullptr;
        if (made) {
            table->m_spaceCursor.Set(space);
            table->m_spaceRemaining = firstSpaceSize;
            table->m_spaceSize = firstSpaceSize;
            table->m_chunkCount = 1;
        }
    }
    if (!made) {
        MAP_FreeAll(sub);
        MAP_MemFree(heap, table);
        return nullptr;
    }
    return table;
}

MAP_DictEntry* MAP_DictionaryFind(MAP_Dictionary* dictionary, const char* name) {
    if (dictionary == nullptr || name == nullptr) return nullptr;
    MAP_DictTable* table = dictionary->m_table.Get();
    if (table == nullptr || table->m_count == 0) return nullptr;
    // A lookup writes the count, index and result into the table's own record, so even finds on
    // one dictionary must not run at the same time.
    MAP_SearchRecord* record = Records(table);
    record->m_count = table->m_count;
    MAP_BinarySearch(record, name);
    return record->m_result == 0 ? MAP_SearchCurrent(record) : nullptr;
}

MAP_DictEntry* MAP_DictionaryAdd(MAP_Dictionary* dictionary, const char* name) {
    if (dictionary == nullptr || name == nullptr) return nullptr;
    MAP_DictTable* table = dictionary->m_table.Get();
    if (table == nullptr) return nullptr;
    const uint32_t keys = table->m_keyCount;
    const bool countAdds = (dictionary->m_flags & MAP_DICT_COUNT_ADDS) != 0 && keys >= 2;
    MAP_SearchRecord* records = Records(table);

    records[0].m_count = table->m_count;
    MAP_BinarySearch(&records[0], name);
    if (table->m_count != 0 && records[0].m_result == 0) {
        MAP_DictEntry* entry = MAP_SearchCurrent(&records[0]);
        if (countAdds) {
            uint8_t* area = MAP_EntryKeyArea(entry, 1);
            uint16_t count;
            std::memcpy(&count, area, 2);
            // Wraps from 65535 to 0. m_addCount is not touched on this path; it counts new entries
            // only.
            count = uint16_t(count + 1);
            std::memcpy(area, &count, 2);
        }
        return entry;
    }
    // Stays valid across Grow, which copies the pointers in the same order.
    uint32_t nameIndex = records[0].m_index + (records[0].m_result > 0 ? 1 : 0);

    // The entry: header, the name's area, then the other keys' areas.
    const uint32_t header = EntryHeaderSize(keys);
    // For "abc" with two keys and 4 extra bytes each: header 8, name area 4 + 3 + 1 = 8, second
    // area 4, so 20 bytes with the areas at 8 and 16.
    uint64_t size = header + RoundUp4(uint64_t(records[0].m_extraBytes) + std::strlen(name) + 1);
    for (uint32_t k = 1; k < keys; ++k) size += RoundUp4(records[k].m_extraBytes);
    if (size > kMaxEntrySize) {
        KIV_DebugPrint("Error : adding new name to dictionary %s\n", name);
        return nullptr;
    }
    // Must come before the inserts, which need a spare slot in each array. If the chunk allocation
    // below fails afterwards, the table merely keeps its larger capacity.
    if (table->m_count >= table->m_capacity && !Grow(table, name)) return nullptr;
    if (table->m_spaceRemaining < size) {
        // An entry larger than the usual chunk gets one of exactly its own size. Whatever was left
        // in the previous chunk is no longer used.
        uint32_t chunk = table->m_growthSize > size ? table->m_growthSize : uint32_t(size);
        auto* space = static_cast<uint8_t*>(MAP_MemAlloc(table->m_heap.Get(), chunk, true, 2));
        if (space == nullptr) {
            KIV_DebugPrint("Error : adding new name to dictionary %s\n", name);
            return nullptr;
        }
        table->m_spaceCursor.Set(space);
        table->m_spaceRemaining = chunk;
        table->m_spaceSize += chunk;
        table->m_chunkCount += 1;
    }
    uint8_t* bytes = table->m_spaceCursor.Get();
    table->m_spaceCursor.Set(bytes + size);
    table->m_spaceRemaining -= uint32_t(size);
    // The value, the second key and the padding must start as zero; the second key's search below
    // already reads its value from here.
    std::memset(bytes, 0, size);

    auto* entry = reinterpret_cast<MAP_DictEntry*>(bytes);
    entry->m_size = uint16_t(size);
    uint32_t at = header;
    entry->m_keyOffsets[0] = uint16_t(at);
    std::strcpy(reinterpret_cast<char*>(bytes + at + records[0].m_extraBytes), name);
    at += RoundUp4(uint64_t(records[0].m_extraBytes) + std::strlen(name) + 1);
    for (uint32_t k = 1; k < keys; ++k) {
        entry->m_keyOffsets[k] = uint16_t(at);
        at += RoundUp4(records[k].m_extraBytes);
    }

    InsertAt(records[0].m_sorted.Get(), table->m_count, nameIndex, entry);
    for (uint32_t k = 1; k < keys; ++k) {
        // The table's count is raised only after this loop, because the new entry is not yet in
        // the arrays still to be searched. An equal value ends the search at once and the entry
        // goes in front of it: 0 into 0, 0, 5 lands at index 1, which keeps the order.
        records[k].m_count = table->m_count;
        MAP_BinarySearch(&records[k], MAP_EntryKeyArea(entry, k));
        uint32_t index = records[k].m_index + (records[k].m_result > 0 ? 1 : 0);
        InsertAt(records[k].m_sorted.Get(), table->m_count, index, entry);
    }
    table->m_count += 1;
    dictionary->m_addCount += 1;
    if (countAdds) {
        uint16_t one = 1;
        std::memcpy(MAP_EntryKeyArea(entry, 1), &one, 2);
    }
    return entry;
}

void MAP_FreeDictionary(MAP_Dictionary* dictionary) {
    if (dictionary == nullptr) return;
    MAP_DictTable* table = dictionary->m_table.Get();
    if (table == nullptr) return;
    // The sub-heap goes first because its pointer is stored in the table. Entry pointers handed
    // out earlier are dead from here on.
    MAP_FreeAll(table->m_heap.Get());
    MAP_Heap* heap = dictionary->m_heap.Get();
    if (MAP_HeapHolds(heap, table)) MAP_MemFree(heap, table);
    // Clearing the field makes a second call return early and lets finds and adds answer null.
    dictionary->m_table.SetOffset(0);
}

int MAP_FixupDictionary(MAP_FixupContext* context, MAP_Dictionary* dictionary, MAP_FixupCallback payload,
                        MAP_FixupCallback entryCallback) {
    if (context->Failed()) return 0;
    if (dictionary == nullptr) return MAP_FixupFail(context, "a dictionary is missing");
    // Everything that adds write later is claimed for writing, so that no
    // other record of the image can share it.
    if (!MAP_FixupRead(context, &dictionary->m_flags, 4) ||
        !MAP_FixupWrite(context, &dictionary->m_addCount, 4)) {
        return 0;
    }
    if (MAP_FixupImageHeap(context, &dictionary->m_heap) == nullptr) return 0;
    MAP_DictTable* table = MAP_FixupTo(&dictionary->m_table, context);
    if (table == nullptr) return MAP_FixupFail(context, "a dictionary has no table");
    if (payload != nullptr && !payload(&dictionary->m_payload, context)) {
        return MAP_FixupFail(context, "a dictionary's payload was refused");
    }
    const bool ignoreCase = (dictionary->m_flags & MAP_DICT_IGNORE_CASE) != 0;

    if (!MAP_FixupWrite(context, &table->m_growthSize, 16) ||
        !MAP_FixupWrite(context, &table->m_capacity, 12))
        return 0;
    const uint32_t keys = table->m_keyCount;
    const uint32_t count = table->m_count;
    const uint32_t capacity = table->m_capacity;
    // Only a name and a 16-bit value can be given a compare function below, so more than two keys
    // cannot be handled. Counting adds writes the second key's area, so it needs both.
    if (keys < 1 || keys > 2 || ((dictionary->m_flags & MAP_DICT_COUNT_ADDS) != 0 && keys != 2)) {
        return MAP_FixupFail(context, "a dictionary's keys are not those of a name dictionary");
    }
    if (table->m_growthSize > kMaxGrowthChunk)
        return MAP_FixupFail(context, "a dictionary's growth size is absurd");
    if (count > capacity) return MAP_FixupFail(context, "a dictionary holds more entries than its capacity");
    // Each slot takes 4 bytes, so a 4096-byte image allows at most 1024. As count is no larger
    // than capacity, this also bounds the reserve below.
    if (capacity > context->m_size / 4)
        return MAP_FixupFail(context, "a dictionary's capacity does not fit the image");
    auto* records = MAP_FixupTo(&table->m_records, context, keys * sizeof(MAP_SearchRecord));
    if (records == nullptr) return MAP_FixupFail(context, "a dictionary has no search records");
    if (MAP_FixupHeap(context, &table->m_heap, context->m_heapOffset) == nullptr) return 0;
    const uint32_t remaining = table->m_spaceRemaining;
    void* cursor = MAP_FixupSlot(context, &table->m_spaceCursor, remaining, 4);
    if (context->Failed()) return 0;
    // A null cursor is accepted only when no free space is recorded.
    if (remaining != 0 && (cursor == nullptr || !MAP_FixupWrite(context, cursor, remaining))) {
        return MAP_FixupFail(context, "a dictionary's free name space lies outside the image");
    }

    const uint32_t header = EntryHeaderSize(keys);
    std::vector<MAP_DictEntry*> firstOrder;
    firstOrder.reserve(count);
    for (uint32_t k = 0; k < keys; ++k) {
        MAP_SearchRecord* record = &records[k];
        if (!MAP_FixupWrite(context, &record->m_count, 16) ||
            !MAP_FixupWrite(context, &record->m_extraBytes, 8)) {
            return 0;
        }
        // The compare and the extra bytes come from the key descriptors, never
        // from the file, whatever the capacity; the stored form keeps no
        // compare (ids are the process's own).
        if (!context->m_loading) {
            record->m_compare = 0;
        } else if (!context->m_checking) {
            MAP_CompareFn compare =
                k == 0 ? (ignoreCase ? &MAP_CompareNameNoCase : &MAP_CompareName) : &MAP_CompareValue16;
            record->m_compare = CompareId(compare);
            // Must equal the distance that CheckEntry and MAP_EntryName use, or searches would
            // start comparing at the wrong byte of the area.
            record->m_extraBytes = 4;
        }
        auto* sorted = static_cast<Ptr32<MAP_DictEntry>*>(
            MAP_FixupSlot(context, &record->m_sorted, size_t(capacity) * 4, 4));
        if (context->Failed()) return 0;
        if (sorted == nullptr) {
            // With a capacity of 0 the count is 0 too, so there is nothing to check for this key.
            if (capacity != 0) return MAP_FixupFail(context, "a dictionary key has no sorted array");
            continue;
        }
        // Adds write the free part of the array later.
        if (capacity > count && !MAP_FixupWrite(context, sorted + count, size_t(capacity - count) * 4))
            return 0;
        MAP_DictEntry* previous = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            auto* entry = static_cast<MAP_DictEntry*>(MAP_FixupSlot(context, &sorted[i], header, 4));
            if (entry == nullptr) return MAP_FixupFail(context, "a dictionary's sorted array has a hole");
            if (!CheckEntry(context, entry, keys, k == 0)) return 0;
            if (k == 0) firstOrder.push_back(entry);
            // Searches and adds rely on the order: names strictly ascending,
            // second-key values never descending.
            if (previous != nullptr) {
                // The strict test for names also rejects an entry listed twice. Equal second-key
                // values are normal, since new entries start at 0.
                bool ordered =
                    k == 0 ? NameOrder(reinterpret_cast<const unsigned char*>(MAP_EntryName(previous)),
                                       reinterpret_cast<const unsigned char*>(MAP_EntryName(entry)),
                                       ignoreCase) < 0
                           : Value16(previous) <= Value16(entry);
                if (!ordered) return MAP_FixupFail(context, "a dictionary's sorted array is out of order");
            }
            previous = entry;
        }
    }
    // Values are handled only after all arrays have passed, and from the first key's list, so the
    // callback sees each entry once.
    for (MAP_DictEntry* entry : firstOrder) {
        void* slot = reinterpret_cast<uint8_t*>(entry) + entry->m_keyOffsets[0];
        if (entryCallback != nullptr && !entryCallback(slot, context)) {
            return MAP_FixupFail(context, "a dictionary entry's value");
        }
    }
    // A callback may have marked the context as failed while still returning success, so its state
    // decides the answer.
    return context->Failed() ? 0 : 1;
}
