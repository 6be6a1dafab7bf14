// HullCache: the level's cache of ready-made collision shapes, a ".jit" file
// named after the level in its folder.
//
//   HullCache::Read      (file name, parent heap) -> the cache read from the file, or null
//   HullCache::MakeEmpty ()                       -> an empty cache
//   HullCache::Free      (cache)
//   HullCache::IsEmpty   (cache)                  -> true when it holds no image
//   HullCache::Find      (cache, key, out)        -> true on a hit it can hand out
//
// File layout (little-endian): the asset-image framing (map_image.h) and the image.
//
//   offset 0   u32  total size: these 12 bytes plus the image
//          4   u32  log2 alignment of the image's block (at most 12)
//          8   u32  offset of the image's heap record
//          12  ...  the image; its root is the cache's root record below, and the
//                   dictionary maps key texts "*%s*%d*%d*%d" (skin name, part, sub-part,
//                   scale variant) to hull entries through the names' value words
//
// Root record {u32 kind (9), image, heap, dictionary, u8 from file}; hull
// entry {u32 kind (0 plain, 1 shape), shape, shape's data block}.
//
// The shapes that a cache stores are objects of another physics kit, laid out
// in that kit's own memory format. Our kit cannot take them, and no physics
// object is ever brought to life from file bytes: a cache is read, checked
// and relocated like every image (its shapes' pointers included), and every
// lookup misses, so the shape builder builds each shape itself. A missing
// file, a header under 12 bytes, a bad framing, a refused image or a root of
// another kind answers null and the level goes on with an empty cache.
#pragma once
#include <cstdint>

#include "engine/maplib/map_dictionary.h"

constexpr uint32_t HULL_CACHE_KIND = 9;

enum HullEntryKind : uint32_t {
    HULL_ENTRY_PLAIN = 0,
    HULL_ENTRY_SHAPE = 1,
};

struct HullEntry {
    uint32_t m_kind;
    Ptr32<void> m_shape;
    Ptr32<void> m_data;
};
static_assert(sizeof(HullEntry) == 12);

// What Find fills in on a hit.
struct HullCacheHit {
    uint32_t m_kind;
    void* m_shape;
    void* m_data;
    const char* m_after;  // the bytes after the entry's value slot (its key text)
};

// How Read ended.
enum HullCacheReadResult {
    HULL_CACHE_READ = 0,        // the cache was read
    HULL_CACHE_NO_FILE = 1,     // no file, or fewer than 12 bytes in it
    HULL_CACHE_REFUSED = 2,     // a bad framing, a refused image, or not a hull cache
    HULL_CACHE_READ_FAILED = 3  // the read call failed, or the file is shorter than its header says
};

struct HullCache {
    uint32_t m_kind;
    Ptr32<void> m_image;  // the loaded block; null for an empty cache
    Ptr32<MAP_Heap> m_heap;
    Ptr32<MAP_Dictionary> m_dictionary;
    uint8_t m_fromFile;
    uint8_t m_pad[3];

    // result and reason (optional; a lasting text, null when none) tell the
    // level manager why no cache came from the file.
    static HullCache* Read(const char* fileName, MAP_Heap* parent, HullCacheReadResult* result = nullptr,
                           const char** reason = nullptr);
    static HullCache* MakeEmpty();
    static void Free(HullCache* cache);
    static bool IsEmpty(const HullCache* cache);
    static bool Find(const HullCache* cache, const char* key, HullCacheHit* out);
};
static_assert(sizeof(HullCache) == 20);
