// Name dictionaries: sorted tables of named entries that live inside an
// asset-image heap and are relocated with it.
//
//   MAP_CreateDictionary (heap, capacity, first space, growth factor, chunk space, keys)
//                                          -> table: its sub-heap, search records, sorted
//                                             arrays and first entry-space chunk
//   MAP_DictionaryFind   (dictionary, name) -> entry or null
//   MAP_DictionaryAdd    (dictionary, name) -> entry (the existing one for a known name) or null
//   MAP_FixupDictionary  (context, dictionary, payload callback, entry callback)
//                                          -> checks and relocates a dictionary inside an image
//   MAP_FreeDictionary   (dictionary)      -> frees the table and its name space
//   MAP_BinarySearch     (search record, key)
//
// Layout (every field 32 bits; pointers are Ptr32):
//   dictionary  heap, table, flags (byte), payload (the owner's), count of names added
//   table       sub-heap, growth chunk size, chunk count, space size, space remaining,
//               space cursor, capacity, entry count, key count n, search records -> n records
//   search rec  entries to search, compare id, current index, last result, sorted array
//               (capacity entry pointers), extra bytes in front of the key's data, sought key
//   entry       u16 total size, n x u16 offset of each key's area (header padded to 4 bytes),
//               then per key its extra bytes and its data, each padded to 4 bytes
// The first key of a name dictionary is the name: 4 extra bytes (a value word
// for the dictionary's user, left 0) then the zero-terminated name. A second
// key has a 4-byte area {u16 add count, u16 value} and sorts by the value.
//
// What survives growth: a full table grows its sorted arrays by 256 entries
// in place. Entries are never moved or copied, so entry pointers, names and
// value words handed out earlier stay valid, and so do the dictionary and
// table records. Only the sorted arrays move (they belong to the table).
// Entries live until the table is freed.
//
// MAP_FixupDictionary checks, before anything is relocated: the dictionary
// names the image's heap and a table inside it; one or two keys (two exactly
// when adds are counted); count <= capacity; growth chunks of at most 16 MiB;
// the sub-heap (a heap whose parent is the image's heap) and its block list;
// free name space, search records and sorted arrays (capacity long) inside
// the image; every listed entry inside, its key areas 4-aligned within it,
// its name ending within it; names strictly ascending in the dictionary's
// compare (second-key values never descending); no entry listed twice.
//
// 64-bit forms: a search record keeps a small id of its compare function (a
// function address does not fit its 32-bit field), and the sought key is
// handed to MAP_BinarySearch and the compare by native pointer; the stored
// key field stays 0.
#pragma once
#include <cstdint>

#include "engine/maplib/map_image.h"
#include "engine/maplib/map_memory.h"

struct MAP_SearchRecord;
struct MAP_DictTable;

// An entry; its key areas follow the header.
struct MAP_DictEntry {
    uint16_t m_size;
    uint16_t m_keyOffsets[1];  // really one per key
};

// Compares the sought key with the entry at the record's current index:
// negative when the key sorts before it, 0 on a match.
using MAP_CompareFn = int (*)(const MAP_SearchRecord* record, const void* key);

struct MAP_SearchRecord {
    uint32_t m_count;
    uint32_t m_compare;  // id of the compare function (0: none)
    uint32_t m_index;
    int32_t m_result;
    Ptr32<Ptr32<MAP_DictEntry>> m_sorted;
    uint32_t m_extraBytes;
    uint32_t m_key;  // stays 0 (the sought key is passed natively)
};
static_assert(sizeof(MAP_SearchRecord) == 28);

struct MAP_DictTable {
    Ptr32<MAP_Heap> m_heap;  // the sub-heap that holds the arrays and the entry space
    uint32_t m_growthSize;
    uint32_t m_chunkCount;
    uint32_t m_spaceSize;
    uint32_t m_spaceRemaining;
    Ptr32<uint8_t> m_spaceCursor;
    uint32_t m_capacity;
    uint32_t m_count;
    uint32_t m_keyCount;
    Ptr32<MAP_SearchRecord> m_records;
    // the key count's search records follow
};
static_assert(sizeof(MAP_DictTable) == 40);

enum MAP_DictionaryFlags : uint8_t {
    MAP_DICT_COUNT_ADDS = 1,   // every add raises the 16-bit count in the entry's second key area
    MAP_DICT_IGNORE_CASE = 2,  // names compare ignoring case
};

struct MAP_Dictionary {
    Ptr32<MAP_Heap> m_heap;
    Ptr32<MAP_DictTable> m_table;
    uint8_t m_flags;
    uint8_t m_pad[3];
    Ptr32<void> m_payload;
    uint32_t m_addCount;  // names added (new entries)
};
static_assert(sizeof(MAP_Dictionary) == 20);

struct MAP_KeyDesc {
    uint32_t m_extraBytes;
    MAP_CompareFn m_compare;
};

constexpr uint32_t MAP_DICT_MAX_KEYS = 4;
constexpr uint32_t MAP_DICT_GROWTH = 256;  // entries added to a full table's capacity

// Name compares: byte by byte, the difference of the first differing
// characters as signed 8-bit values; the second reads 'a'..'z' as upper case.
int MAP_CompareName(const MAP_SearchRecord* record, const void* name);
int MAP_CompareNameNoCase(const MAP_SearchRecord* record, const void* name);
// Second key: the 16-bit value 2 bytes into the key area; the sought key is
// another entry's second key area.
int MAP_CompareValue16(const MAP_SearchRecord* record, const void* keyArea);
// The first key of a name dictionary.
MAP_KeyDesc MAP_NameKey(bool ignoreCase);
// The second key of a dictionary that counts its adds.
MAP_KeyDesc MAP_CountKey();

void MAP_BinarySearch(MAP_SearchRecord* record, const void* key);

MAP_DictTable* MAP_CreateDictionary(MAP_Heap* heap, uint32_t capacity, uint32_t firstSpaceSize,
                                    uint32_t growthFactor, uint32_t chunkSpace, uint32_t keyCount,
                                    const MAP_KeyDesc* keys);
MAP_DictEntry* MAP_DictionaryFind(MAP_Dictionary* dictionary, const char* name);
MAP_DictEntry* MAP_DictionaryAdd(MAP_Dictionary* dictionary, const char* name);
void MAP_FreeDictionary(MAP_Dictionary* dictionary);
int MAP_FixupDictionary(MAP_FixupContext* context, MAP_Dictionary* dictionary, MAP_FixupCallback payload,
                        MAP_FixupCallback entry);

// Entry access.
uint8_t* MAP_EntryKeyArea(MAP_DictEntry* entry, uint32_t key);
// The value word in front of a name (the first key's extra bytes).
void* MAP_EntryValue(MAP_DictEntry* entry);
const char* MAP_EntryName(MAP_DictEntry* entry);
// The 16-bit add count of a dictionary that counts its adds.
uint16_t MAP_EntryAddCount(MAP_DictEntry* entry);
// The entry at a search record's current index.
MAP_DictEntry* MAP_SearchCurrent(const MAP_SearchRecord* record);
