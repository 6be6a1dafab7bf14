/*
 * Reads a hull cache image from a file or makes an empty one on a heap of its own, frees either
 * kind, and looks entries up by key text. Read takes the framing header first, then the rest of
 * the image into one block from the parent heap, and lets MAP_LoadImage relocate it through
 * FixupRoot, which checks the root record and runs FixupHullEntry over the dictionary's values. A
 * cache's record, dictionary and heap belong together: Free needs the heap, image and origin that
 * FixupRoot or MakeEmpty stored in the record. Callers must end both kinds with Free.
 */
#include "game/level/hull_cache.h"

#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/fs_file.h"

namespace {

constexpr uint32_t kEmptyCapacity = 256;
constexpr uint32_t kEmptyNameSpace = 1024;

struct ReadState {
    bool wrongKind = false;
};

// A stored shape is an object of another physics kit in that kit's memory
// layout. Our kit has no stored form of its shapes, so no entry can be handed
// out: the lookup misses and the shape builder makes the shape itself.
bool KitCanUse(const HullEntry& entry) {
    (void)entry;
    return false;
}

// The value of a name in the cache's dictionary: a pointer to a hull entry,
// whose shape and data-block pointers are relocated too. The shape bytes are
// never turned into an object.
int FixupHullEntry(void* slot, MAP_FixupContext* context) {
    HullEntry* entry = MAP_FixupTo(static_cast<Ptr32<HullEntry>*>(slot), context);
    if (context->Failed()) return 0;
    // A name whose entry pointer is null is accepted here; Find treats such a name as a miss.
    if (entry == nullptr) return 1;
    if (!MAP_FixupRead(context, &entry->m_kind, 4)) return 0;
    if (entry->m_kind != HULL_ENTRY_PLAIN && entry->m_kind != HULL_ENTRY_SHAPE) {
        return MAP_FixupFail(context, "a hull entry is of an unknown kind");
    }
    // The entry's own pointers are followed after its kind has passed. Their results are not
    // looked at one by one: a failure stays recorded in the context, and the return line reads it
    // once for both.
    MAP_FixupTo(&entry->m_shape, context);
    MAP_FixupTo(&entry->m_data, context);
    return context->Failed() ? 0 : 1;
}

bool FixupRoot(MAP_FixupContext* context, void* root, void* user) {
    auto* cache = static_cast<HullCache*>(root);
    if (cache == nullptr) return MAP_FixupFail(context, "the image has no root record");
    if (!MAP_FixupRead(context, &cache->m_kind, 4)) return false;
    if (cache->m_kind != HULL_CACHE_KIND) {
        // Read cannot tell from the null heap alone why loading stopped. This flag lets it choose
        // between "it is not a hull cache" and "its image was refused".
        static_cast<ReadState*>(user)->wrongKind = true;
        return MAP_FixupFail(context, "the root record is not a hull cache");
    }
    // These fields are announced to the context as written before any of them is stored, as the
    // image and file marks further down are set just when the context is not checking.
    if (!MAP_FixupWrite(context, &cache->m_image, 4) ||
        MAP_FixupImageHeap(context, &cache->m_heap) == nullptr) {
        return false;
    }
    MAP_Dictionary* dictionary = MAP_FixupTo(&cache->m_dictionary, context);
    if (dictionary == nullptr) return MAP_FixupFail(context, "the hull cache has no dictionary");
    if (!MAP_FixupWrite(context, &cache->m_fromFile, 4)) return false;
    MAP_FixupValue(context, &cache->m_fromFile, 1);
    if (!MAP_FixupDictionary(context, dictionary, &MAP_FixupNothing, &FixupHullEntry)) return false;
    // A checking run must leave the image as it is, so the block's address and the file mark are
    // stored in the other run. Free later depends on both to give the block back to the parent
    // heap.
    if (!context->m_checking) {
        cache->m_image.Set(context->m_image);
        cache->m_fromFile = 1;
    }
    return true;
}

}  // namespace

HullCache* HullCache::Read(const char* fileName, MAP_Heap* parent, HullCacheReadResult* result,
                           const char** reasonOut) {
    HullCacheReadResult outcome = HULL_CACHE_NO_FILE;
    if (reasonOut != nullptr) *reasonOut = nullptr;
    HullCache* cache = nullptr;
    FS_File file;
    // A name that is null or cannot be opened leaves the outcome at HULL_CACHE_NO_FILE, with no
    // reason and no message. A file shorter than the header ends the same way, since no branch
    // below changes the outcome.
    if (fileName != nullptr && FS_OpenRead(&file, fileName)) {
        MAP_ImageHeader header;
        bool failed = false;
        uint32_t got = FS_Read(sizeof(header), &header, &failed, &file);
        const char* reason = nullptr;
        if (failed) {
            outcome = HULL_CACHE_READ_FAILED;
            reason = "the file could not be read";
        } else if (got == sizeof(header)) {
            outcome = HULL_CACHE_REFUSED;
            reason = MAP_CheckImageHeader(header);
            // The size is compared before memory is taken: a header that says 5000 in a file of
            // 4000 bytes counts as a failed read, and no block is allocated for it.
            if (reason == nullptr && header.m_total > FS_GetFileSize(&file)) {
                outcome = HULL_CACHE_READ_FAILED;
                reason = "the file is shorter than its header says";
            }
        }
        uint8_t* block = nullptr;
        if (reason == nullptr && outcome != HULL_CACHE_NO_FILE) {
            block =
                static_cast<uint8_t*>(MAP_MemAlloc(parent, header.m_total, false, int(header.m_log2Align)));
            if (block == nullptr) reason = "no memory for its image";
        }
        if (block != nullptr) {
            std::memcpy(block, &header, sizeof(header));
            // The total counts the header too, so a total of 1000 with the 12-byte header leaves
            // 988 bytes to read behind the copied header.
            uint32_t rest = header.m_total - uint32_t(sizeof(header));
            got = FS_Read(rest, block + sizeof(header), &failed, &file);
            if (failed || got != rest) {
                outcome = HULL_CACHE_READ_FAILED;
                reason = "the file could not be read";
            } else {
                ReadState state;
                MAP_Heap* heap = MAP_LoadImage(block, parent, &FixupRoot, &state);
                if (heap != nullptr) {
                    cache = static_cast<HullCache*>(heap->m_root.Get());
                    outcome = HULL_CACHE_READ;
                } else {
                    reason = state.wrongKind ? "it is not a hull cache" : "its image was refused";
                }
            }
            // A loaded cache keeps the block until Free; in every other case nothing refers to it
            // any more and it goes back here.
            if (cache == nullptr) MAP_MemFree(parent, block);
        }
        FS_Close(&file);
        if (reason != nullptr) KIV_DebugPrint("Error HullCache %s: %s\n", fileName, reason);
        if (reasonOut != nullptr) *reasonOut = reason;
    }
    if (result != nullptr) *result = outcome;
    return cache;
}

HullCache* HullCache::MakeEmpty() {
    MAP_Heap* heap = MAP_InitHeap(nullptr, 2, nullptr);
    if (heap == nullptr) return nullptr;
    auto* cache = static_cast<HullCache*>(MAP_MemAlloc(heap, sizeof(HullCache), true, 2));
    auto* dictionary = static_cast<MAP_Dictionary*>(MAP_MemAlloc(heap, sizeof(MAP_Dictionary), true, 2));
    MAP_KeyDesc key = MAP_NameKey(true);
    MAP_DictTable* table =
        MAP_CreateDictionary(heap, kEmptyCapacity, kEmptyNameSpace, 1, kEmptyNameSpace, 1, &key);
    // One test covers the three allocations, because freeing the heap takes back whichever of them
    // succeeded.
    if (cache == nullptr || dictionary == nullptr || table == nullptr) {
        MAP_FreeAll(heap);
        return nullptr;
    }
    dictionary->m_heap.Set(heap);
    dictionary->m_table.Set(table);
    dictionary->m_flags = MAP_DICT_IGNORE_CASE;
    cache->m_kind = HULL_CACHE_KIND;
    cache->m_heap.Set(heap);
    cache->m_dictionary.Set(dictionary);
    heap->m_root.Set(cache);
    return cache;
}

void HullCache::Free(HullCache* cache) {
    if (cache == nullptr) return;
    // The record lies in memory that the calls below release, so all that is needed afterwards is
    // copied out first. The dictionary goes before the heap it was made in, and the image block
    // last, because the heap record of a file cache lies inside it.
    MAP_Heap* heap = cache->m_heap.Get();
    bool fromFile = cache->m_fromFile != 0;
    void* image = cache->m_image.Get();
    MAP_Heap* parent = heap->m_parent.Get();
    MAP_FreeDictionary(cache->m_dictionary.Get());
    // An image heap's blocks are unlinked only; the image goes back as one block.
    MAP_FreeAll(heap);
    if (fromFile) MAP_MemFree(parent, image);
}

bool HullCache::IsEmpty(const HullCache* cache) {
    // FixupRoot stores the image address, while MakeEmpty sets none; that difference is the test.
    return cache == nullptr || !cache->m_image;
}

bool HullCache::Find(const HullCache* cache, const char* key, HullCacheHit* out) {
    if (cache == nullptr || key == nullptr || out == nullptr) return false;
    MAP_DictEntry* entry = MAP_DictionaryFind(cache->m_dictionary.Get(), key);
    if (entry == nullptr) return false;
    // The value slot of a name holds a 32-bit pointer to the entry, not the entry itself, so one
    // more step is needed. The output record is written after all tests, so a miss leaves it
    // untouched.
    HullEntry* hull = static_cast<Ptr32<HullEntry>*>(MAP_EntryValue(entry))->Get();
    if (hull == nullptr || !KitCanUse(*hull)) return false;
    out->m_kind = hull->m_kind;
    out->m_shape = hull->m_shape.Get();
    out->m_data = hull->m_data.Get();
    out->m_after = MAP_EntryName(entry);
    return true;
}
