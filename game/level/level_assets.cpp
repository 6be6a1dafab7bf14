/*
 * Turns five level chunks (skins, animations, property tables, object templates and placed
 * instances) into the tables of one LevelAssets record, and answers ObjectSystem's lookups in them
 * by name, number or address. The level stream and payloads in memory run through the same chunk
 * bodies by way of a ChunkSource. A body copies its payload into a block, checks sizes and offsets
 * before following them, binds the hash images where they lie and sets its loaded flag last; a
 * refusal halfway frees what the chunk had built. Templates find skins, animations and property
 * tables by name, so those three chunks must be loaded before them. The tables point into the
 * blocks and into each other, which is why unloading takes the templates before the data they use.
 */
#include "game/level/level_assets.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/anim/anm_eval.h"
#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/big_chunk_source.h"
#include "engine/maplib/map_image.h"
#include "engine/maplib/map_memory.h"
#include "game/level/level_collision.h"
#include "game/physics/part_shapes.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

// Everything the five chunks leave behind, freed by ObjectSystem::UnloadAssetTables.
struct LevelAssets {
    // The table is bound to skinHashImage and carries the address of this LevelAssets as compare
    // data. Image and table are therefore dropped together, and the record must not move while a
    // table is in use; animTable and objdefTable depend on it in the same way.
    KIV_HashTable skinTable{};
    uint8_t* skinHashImage = nullptr;
    uint8_t* skinBlock = nullptr;  // arena, 32-byte aligned
    std::vector<ANM_Skin*> skins;
    bool skinsLoaded = false;

    KIV_HashTable animTable{};
    uint8_t* animHashImage = nullptr;
    uint8_t* animBlock = nullptr;  // arena: "anim image data"
    // Payload bytes without the padding; the limit for the animation offsets that saved games
    // bring back.
    uint32_t animBlockSize = 0;
    std::vector<ANM_Anim*> anims;
    bool animsLoaded = false;

    KIV_HashTable tableNames{};
    uint8_t* propertyBlock = nullptr;
    PropertyTable* tables = nullptr;  // arena: objdefs keep 32-bit offsets of them
    uint32_t tableCount = 0;
    bool propertiesLoaded = false;

    KIV_HashTable objdefTable{};
    uint8_t* templateBlock = nullptr;               // arena: the records are relocated in place
    // This set owns the bindings. The model tables in the records hold plain pointers, so a
    // pointer is freed when it is taken out of the set, and once only.
    std::unordered_set<ANM_SkinBinding*> bindings;  // every binding a model table holds
    ObjectTemplate* templates = nullptr;
    uint32_t templateCount = 0;
    std::vector<void*> templateArena;  // variant tables, variant data, scale data
    uint32_t groupCount = 0;
    // One cache pointer and one stamp per animation group, zeroed at load. Other code reaches them
    // by address through GetSharedCacheSlot and GetSharedStampSlot, so the arrays stay in place
    // until FreeTemplates, which destroys the caches too.
    void** sharedCaches = nullptr;
    uint32_t* sharedStamps = nullptr;
    // Collision models by template index - 1 (null: none), over the skins' collision views.
    std::vector<std::unique_ptr<CollisionModelStore>> collisionModels;
    std::unordered_map<const ANM_Skin*, std::unique_ptr<SkinCollision>> skinCollisions;
    bool templatesLoaded = false;

    // A placed instance as loading checked it: its key table is bound to the
    // record's key image once, and spawning reads the record in place.
    struct Instance {
        const uint8_t* record;
        KIV_HashTable keys;   // compares through itself, so it never moves (a deque keeps it)
        uint32_t firstValue;  // its value pointers in instanceValues
    };
    uint8_t* instanceBlock = nullptr;  // followed by LEVEL_CHUNK_PADDING zeroed bytes
    std::deque<Instance> instances;    // by instance number - 1
    std::vector<const void*> instanceValues;
    bool instancesLoaded = false;
};

namespace {

using ErrorCallback = void (*)(int);

// Memory comes back zeroed, and the loaders count on it: offsets and pointers that are not filled
// in yet read as none. A request for 0 bytes takes 1, so that null means out of memory and nothing
// else. The alignment is a power of two: 5 gives 32 bytes, 4 gives 16.
void* ArenaAlloc(size_t size, int log2Align) {
    void* memory = MAP_TopLevelAlloc(size == 0 ? 1 : size, log2Align);
    if (memory != nullptr) std::memset(memory, 0, size == 0 ? 1 : size);
    return memory;
}

void ArenaFree(void* memory) {
    if (memory != nullptr) MAP_TopLevelFree(memory);
}

// Same rules as ArenaAlloc, from the general heap: zeroed, and at least one byte. Used for data
// that needs no 32-bit arena offset.
void* HeapAlloc(size_t size, const char* tag) {
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_TEMPLATE, size == 0 ? 1 : size, 4, tag);
    if (memory != nullptr) std::memset(memory, 0, size == 0 ? 1 : size);
    return memory;
}

void HeapFree(void* memory) {
    if (memory != nullptr) KIV_Memory::Global().Free(memory);
}

// A chunk's payload, read from the level stream or from memory.
using ChunkSource = BIG_ChunkSource;

// Reports a refused chunk (to the level loader too, which tells the player
// and ends the load with the reason through the loader's error callback).
bool Refuse(const ChunkSource& source, ErrorCallback callback, const char* loader, const char* reason) {
    // The answer is false in every case, so that a chunk body can clean up and return this call.
    // With a loader the reason goes to the loader and the callback is left alone; without one the
    // callback hears -1.
    KIV_DebugPrint("ObjectSystem::%s: chunk refused: %s\n", loader, reason);
    if (source.loader != nullptr)
        BIG_FailChunk(source.loader, reason);
    else if (callback != nullptr)
        callback(-1);
    return false;
}

// --- Hash-table compare rules ----------------------------------------------------------

// The stored file path of a skin or animation: its base after the last
// backslash, compared over its length without the four-character extension.
// A base shorter than an extension is compared whole.
int CompareStoredPath(const char* name, const char* path) {
    // For a stored path "chars\Hero.skn" the base is "Hero.skn", 8 characters long; less 4 for the
    // extension, the first 4 characters are compared, so the name "hero" matches. A null path
    // matches nothing.
    if (path == nullptr) return 0;
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\') base = p + 1;
    size_t length = std::strlen(base);
    if (length >= 4) length -= 4;
    return strncasecmp(name, base, length) == 0 ? 1 : 0;
}

// The hash table's payload is just an index; the text to compare lives in the skin itself. The
// bound is tested here as well, because the table and the vector are separate data.
int CompareSkin(void* userData, const char* name, const void* payload) {
    auto* assets = static_cast<LevelAssets*>(userData);
    uint32_t index = KIV_GetU32(static_cast<const uint8_t*>(payload));
    if (index >= assets->skins.size()) return 0;
    return CompareStoredPath(name, SkinName(assets->skins[index]));
}

int CompareAnim(void* userData, const char* name, const void* payload) {
    auto* assets = static_cast<LevelAssets*>(userData);
    uint32_t index = KIV_GetU32(static_cast<const uint8_t*>(payload));
    if (index >= assets->anims.size()) return 0;
    return CompareStoredPath(name, AnimName(assets->anims[index]));
}

int CompareObjdef(void* userData, const char* name, const void* payload) {
    auto* assets = static_cast<LevelAssets*>(userData);
    uint32_t index = KIV_GetU32(static_cast<const uint8_t*>(payload));
    if (index >= assets->templateCount) return 0;
    const ObjectDef* def = assets->templates[index].m_objdef.Get();
    return def != nullptr && strncasecmp(name, def->m_name, sizeof(def->m_name)) == 0 ? 1 : 0;
}

// The compare data is the objdef, whose name field must already hold an arena offset when a lookup
// runs. 32 is the full width of a stored name.
int CompareVariant(void* userData, const char* name, const void* payload) {
    auto* def = static_cast<const ObjectDef*>(userData);
    const char* variant = ObjDefVariantName(def, KIV_GetU32(static_cast<const uint8_t*>(payload)));
    return variant != nullptr && strncasecmp(name, variant, 32) == 0 ? 1 : 0;
}

// Binds a table to a hash image whose payloads are indices and has CheckIndices test them against
// the limit, so that a found index can be used on an array of that many entries. On failure the
// table is left empty, never half bound.
bool AttachIndexTable(KIV_HashTable* table, uint8_t* image, size_t imageSize, uint32_t limit,
                      KIV_HashCompare compare, void* userData) {
    *table = KIV_HashTable{};
    size_t used = KIV_HashTable::Attach(image, imageSize, table);
    if (used == 0 || !KIV_HashTable::CheckIndices(*table, used, limit)) {
        *table = KIV_HashTable{};
        return false;
    }
    table->m_compare = compare;
    table->m_userData = userData;
    return true;
}

// --- Skin and animation images ----------------------------------------------------------

GFX_Device* Device() {
    // Without a game there is no device or renderer, and null is handed on to the calls below.
    return g_game != nullptr ? g_game->GetDevice() : nullptr;
}

RenderSystem* Renderer() {
    return g_game != nullptr ? g_game->m_render : nullptr;
}

// Base name of a path: no folder, no extension.
void BaseName(const char* path, char* out, size_t capacity) {
    // Cuts at the last dot and at either kind of slash, so "chars/guard.v2.skn" gives "guard.v2".
    // The result is always terminated; with a capacity of 64, at most 63 characters are kept.
    out[0] = '\0';
    if (path == nullptr || capacity == 0) return;
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    size_t length = std::strlen(base);
    const char* dot = std::strrchr(base, '.');
    if (dot != nullptr) length = size_t(dot - base);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, base, length);
    out[length] = '\0';
}

// The length in seconds from the animation root's start and end times and its
// two time-scale factors; a zero factor gives 0 rather than a division by zero.
// The property readers on a PropertyTable (null tables read nothing).
bool TableWord(const PropertyTable* table, const char* key, uint32_t* out) {
    // When the key is missing the output keeps its old value. Callers use that: they set a default
    // first and may ignore the answer.
    return table != nullptr && ObjectSystem::GetPropertyWord(&table->m_keys, key, table->m_values, out);
}

// The output needs room for 32 bytes, the most that GetPropertyString writes.
bool TableString(const PropertyTable* table, const char* key, char* out) {
    return table != nullptr && ObjectSystem::GetPropertyString(&table->m_keys, key, table->m_values, out);
}

bool TableBool(const PropertyTable* table, const char* key, bool* out) {
    return table != nullptr && ObjectSystem::GetPropertyBool(&table->m_keys, key, table->m_values, out);
}

// The record is made by whichever chunk comes first, and the later chunks add to the same one
// until UnloadAssetTables deletes it.
LevelAssets* Assets(ObjectSystem* system, LevelAssets*& slot) {
    if (slot == nullptr) slot = new LevelAssets;
    (void)system;
    return slot;
}

}  // namespace

// Start and end lie at bytes 20 and 24 of the root, the two factors at 28 and 32. A span from 0 to
// 4800 with factors 30 and 160 gives 4800 / 4800 = 1.0. Difference and product are taken in 64
// bits, where 32-bit inputs cannot overflow them.
float AnimLength(const ANM_Anim* anim) {
    const auto* root = reinterpret_cast<const uint8_t*>(anim);
    int64_t span = int64_t(KIV_GetI32(root + 24)) - int64_t(KIV_GetI32(root + 20));
    int64_t scale = int64_t(KIV_GetI32(root + 28)) * int64_t(KIV_GetI32(root + 32));
    return scale == 0 ? 0.0f : float(span) / float(scale);
}

// The full set-up of a skin for drawing: device geometry first, then for every primitive its
// render mode, its sort key and the mesh check. Object skins come with a null transform and a sort
// value of 1.0. ReleaseSkinRenderData is the counterpart and must run while the skin's memory is
// still there.
void CreateSkinRenderData(ANM_Skin* skin, const KIV_Matrix* transform, float sortValue) {
    ANM_RegisterSkinGeometry(Device(), skin, true);
    RenderSystem* renderer = Renderer();
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
        ANM_Primitive* parts = mesh->primitives.Get();
        for (uint32_t i = 0; i < mesh->primitiveCount; ++i) {
            RenderSystem::CreateRenderMode(&parts[i], renderer);
            RenderSystem::UpdatePartSortKey(&parts[i], renderer, mesh, transform, sortValue);
            RenderSystem::CheckSkinMesh(&parts[i], renderer);
        }
    });
}

// The lighter pair to the set-up above, for device buffers alone: render modes and sort keys of
// the primitives stay as they are. On release nothing is left to check, so it stops after the
// geometry.
void RegisterSkinGeometry(ANM_Skin* skin, bool create) {
    ANM_RegisterSkinGeometry(Device(), skin, create);
    if (!create) return;
    RenderSystem* renderer = Renderer();
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
        ANM_Primitive* parts = mesh->primitives.Get();
        for (uint32_t i = 0; i < mesh->primitiveCount; ++i) RenderSystem::CheckSkinMesh(&parts[i], renderer);
    });
}

// Takes back both halves of CreateSkinRenderData. It walks the meshes inside the skin image, so
// the image block may be freed only afterwards.
void ReleaseSkinRenderData(ANM_Skin* skin) {
    ANM_RegisterSkinGeometry(Device(), skin, false);
    RenderSystem* renderer = Renderer();
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char*) {
        ANM_Primitive* parts = mesh->primitives.Get();
        for (uint32_t i = 0; i < mesh->primitiveCount; ++i)
            RenderSystem::ReleaseRenderPart(&parts[i], renderer);
    });
}

// --- Public helpers ------------------------------------------------------------------------

KIV_HashTable* ObjDefVariantTable(const ObjectDef* def) {
    // The pointer words of an objdef are 32-bit arena offsets once LoadTemplateChunk has rewritten
    // them. Before that they count bytes within the record, and this helper and those below would
    // give wrong addresses.
    return def != nullptr ? static_cast<KIV_HashTable*>(MAP_Arena::FromOffset(def->m_variantTable)) : nullptr;
}

// Names are fixed fields of 32 bytes: index 3 starts at byte 96. An index at or past the count
// answers null, so callers need no test of their own.
const char* ObjDefVariantName(const ObjectDef* def, uint32_t index) {
    if (def == nullptr || index >= def->m_variantCount || def->m_variantNames == 0) return nullptr;
    return static_cast<const char*>(MAP_Arena::FromOffset(def->m_variantNames)) + size_t(index) * 32;
}

const char* ObjDefLodName(const ObjectDef* def, uint32_t index) {
    if (def == nullptr || index >= def->m_lodCount || def->m_lodNames == 0) return nullptr;
    return static_cast<const char*>(MAP_Arena::FromOffset(def->m_lodNames)) + size_t(index) * 32;
}

// The table has one row per variant with a column per LOD. With 3 LODs, variant 2 at LOD 1 is
// entry 2 * 3 + 1 = 7. Null also stands for a pair that has no binding.
void* ObjDefModel(const ObjectDef* def, uint32_t variant, uint32_t lod) {
    if (def == nullptr || variant >= def->m_variantCount || lod >= def->m_lodCount || def->m_models == 0)
        return nullptr;
    const auto* table = static_cast<const Ptr32<void>*>(MAP_Arena::FromOffset(def->m_models));
    return table[size_t(variant) * def->m_lodCount + lod].Get();
}

// Zero is stored when the record names no known property table, and readers take the resulting
// null as a table without values.
PropertyTable* ObjDefProperties(const ObjectDef* def) {
    return def != nullptr ? static_cast<PropertyTable*>(MAP_Arena::FromOffset(def->m_properties)) : nullptr;
}

const uint32_t* ObjDefLodCutoffs(const ObjectDef* def) {
    return def != nullptr ? static_cast<const uint32_t*>(MAP_Arena::FromOffset(def->m_lodCutoffs)) : nullptr;
}

TemplateVariant* TemplateVariants(const ObjectTemplate* objectTemplate) {
    return objectTemplate != nullptr
               ? static_cast<TemplateVariant*>(MAP_Arena::FromOffset(objectTemplate->m_variants))
               : nullptr;
}

// Three floats (x, y, z) per scale variant, so index 2 starts at float 6.
const float* TemplateScale(const ObjectTemplate* objectTemplate, uint32_t index) {
    if (objectTemplate == nullptr || index >= objectTemplate->m_scaleCount) return nullptr;
    const auto* scales = static_cast<const float*>(MAP_Arena::FromOffset(objectTemplate->m_scaleVariants));
    return scales != nullptr ? scales + size_t(index) * 3 : nullptr;
}

// The name is part of the root record, so the pointer is good for as long as the animation block
// is.
const char* AnimName(const ANM_Anim* anim) {
    return anim != nullptr ? reinterpret_cast<const char*>(anim) + ANM_ROOT_NAME_OFFSET : nullptr;
}

const char* SkinName(const ANM_Skin* skin) {
    return skin != nullptr ? reinterpret_cast<const char*>(skin) + ANM_ROOT_NAME_OFFSET : nullptr;
}

// A payload is a 4-byte value index followed by the key text in the remaining bytes; a payload of
// 36 bytes leaves 32 for the text. Letters are folded by hand, for A to Z alone, so the locale
// plays no part. The loop ends at the first difference or at a common terminator and so never
// reads past the end of the name.
int ComparePropertyKey(void* userData, const char* name, const void* payload) {
    const auto* table = static_cast<const KIV_HashTable*>(userData);
    if (table == nullptr || table->m_payloadSize <= 4) return 0;
    const char* stored = static_cast<const char*>(payload) + 4;
    const size_t capacity = table->m_payloadSize - 4;
    for (size_t i = 0; i < capacity; ++i) {
        char a = name[i], b = stored[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return 0;
        if (a == '\0') return 1;
    }
    // Reached when all stored characters matched and none was a terminator. The name is then at
    // least as long as the field, and it is equal only if it ends right here.
    return name[capacity] == '\0' ? 1 : 0;  // the stored name fills its payload
}

// As AttachIndexTable, for images that keep the key text in their payloads. The limit is the
// number of values the table's indices may address; GetPropertyRaw relies on this check and
// indexes without one of its own.
bool AttachKeyTable(KIV_HashTable* table, void* image, size_t imageSize, uint32_t limit, size_t* used) {
    *table = KIV_HashTable{};
    size_t bytes = KIV_HashTable::Attach(image, imageSize, table);
    if (bytes == 0 || !KIV_HashTable::CheckIndices(*table, bytes, limit)) {
        if (bytes != 0) KIV_DebugPrint("Key table indexes a value beyond its %u values\n", limit);
        *table = KIV_HashTable{};
        return false;
    }
    table->m_compare = &ComparePropertyKey;
    // The compare callback needs the payload size, so the table is its own compare data. A table
    // bound here must not be copied or moved, or the callback would read the old place.
    table->m_userData = table;
    if (used != nullptr) *used = bytes;
    return true;
}

bool ParseInstanceValues(const uint8_t* record, uint32_t size, uint32_t* imageSize, uint32_t* count,
                         const uint32_t** offsets, const uint8_t** data, uint32_t* dataSize) {
    // The least a record can be: the fixed part, an empty key image, and the value count and data
    // size of 4 bytes each.
    if (size < sizeof(InstanceRecord) + 8) return false;
    // Byte 88 holds the size of the key image that follows the fixed part. The sum is made in 64
    // bits, so a huge size cannot wrap round and pass the test below.
    const uint64_t tableAt = uint64_t(sizeof(InstanceRecord)) + KIV_GetU32(record + 88);
    if (tableAt + 8 > size) return false;
    const uint32_t n = KIV_GetU32(record + tableAt);
    const uint32_t d = KIV_GetU32(record + tableAt + 4);
    // Behind the two words come n offsets of 4 bytes and then d bytes of value data. With n = 3
    // the data starts 8 + 12 = 20 bytes after the table.
    const uint64_t valuesAt = tableAt + 8 + uint64_t(n) * 4;
    if (valuesAt + d > size) return false;
    // An offset must be below the data size, so every value has at least its first byte inside the
    // record. A record with values but no data is refused by the same test.
    for (uint32_t i = 0; i < n; ++i) {
        if (KIV_GetU32(record + tableAt + 8 + uint64_t(i) * 4) >= d) return false;
    }
    *imageSize = uint32_t(tableAt - sizeof(InstanceRecord));
    *count = n;
    *offsets = reinterpret_cast<const uint32_t*>(record + tableAt + 8);
    *data = record + valuesAt;
    *dataSize = d;
    return true;
}

// --- Chunk readers for the dispatcher ------------------------------------------------------

void ReadSkinChunk(BIG_Loader* loader, uint32_t size, void* owner) {
    // Without an object system the payload is still read, with no destination, so that the stream
    // stands at the next chunk. The four readers below do the same for their chunks.
    if (owner != nullptr)
        static_cast<ObjectSystem*>(owner)->LoadSkins(loader, size);
    else if (size > 0)
        BIG_ReadChunkData(loader, size, nullptr);
}
void ReadAnimChunk(BIG_Loader* loader, uint32_t size, void* owner) {
    if (owner != nullptr)
        static_cast<ObjectSystem*>(owner)->LoadAnims(loader, size);
    else if (size > 0)
        BIG_ReadChunkData(loader, size, nullptr);
}
void ReadPropertyChunk(BIG_Loader* loader, uint32_t size, void* owner) {
    if (owner != nullptr)
        static_cast<ObjectSystem*>(owner)->LoadProperties(loader, size);
    else if (size > 0)
        BIG_ReadChunkData(loader, size, nullptr);
}
void ReadTemplateChunk(BIG_Loader* loader, uint32_t size, void* owner) {
    if (owner != nullptr)
        static_cast<ObjectSystem*>(owner)->LoadTemplates(loader, size);
    else if (size > 0)
        BIG_ReadChunkData(loader, size, nullptr);
}
void ReadInstanceChunk(BIG_Loader* loader, uint32_t size, void* owner) {
    if (owner != nullptr)
        static_cast<ObjectSystem*>(owner)->LoadInstances(loader, size);
    else if (size > 0)
        BIG_ReadChunkData(loader, size, nullptr);
}

// --- Loaders ---------------------------------------------------------------------------------

namespace {

// A loader body: reads the payload from the source, answers false when refused.
using ChunkBody = bool (*)(ObjectSystem* system, LevelAssets* assets, ChunkSource& source,
                           ErrorCallback error);

// Frees what a refused or unloaded skin chunk left.
void FreeSkins(LevelAssets* a) {
    // The list holds skins whose render data was made, so a load refused at the third image
    // releases the first two. This comes before the block is freed, since the skins lie in it.
    for (ANM_Skin* skin : a->skins) ReleaseSkinRenderData(skin);
    HeapFree(a->skinHashImage);
    ArenaFree(a->skinBlock);
    a->skinHashImage = nullptr;
    a->skinBlock = nullptr;
    a->skins.clear();
    a->skinTable = KIV_HashTable{};
    a->skinsLoaded = false;
}

void FreeAnims(LevelAssets* a) {
    // The parsed note tracks belong to the animations.
    FreeParsedNotes();
    // The name table and the animations point into these two pieces of memory, which is why all of
    // them are cleared together. Loading can then start afresh after a refusal.
    HeapFree(a->animHashImage);
    ArenaFree(a->animBlock);
    a->animHashImage = nullptr;
    a->animBlock = nullptr;
    a->animBlockSize = 0;
    a->anims.clear();
    a->animTable = KIV_HashTable{};
    a->animsLoaded = false;
}

void FreeProperties(LevelAssets* a) {
    if (a->tables != nullptr) {
        // The count is set before the tables are filled, and the array starts zeroed. After a
        // refusal halfway, the tables not yet reached hold null here, which HeapFree skips.
        for (uint32_t i = 0; i < a->tableCount; ++i) HeapFree(a->tables[i].m_values);
    }
    ArenaFree(a->tables);
    HeapFree(a->propertyBlock);
    a->tables = nullptr;
    a->tableCount = 0;
    a->propertyBlock = nullptr;
    a->tableNames = KIV_HashTable{};
    a->propertiesLoaded = false;
}

void FreeTemplates(LevelAssets* a) {
    // The models are built over the skins' collision views and go first; the views follow, before
    // the skins they were made from can be freed.
    a->collisionModels.clear();
    a->skinCollisions.clear();
    for (ANM_SkinBinding* binding : a->bindings) ANM_FreeSkinBinding(binding);
    a->bindings.clear();
    // A refusal may come before the cache array exists, so the array is tested in the loop
    // condition. The bindings are already gone at this point, and the template memory follows.
    for (uint32_t g = 0; a->sharedCaches != nullptr && g < a->groupCount; ++g)
        ANM_DestroyCache(static_cast<ANM_Cache*>(a->sharedCaches[g]));
    for (void* memory : a->templateArena) ArenaFree(memory);
    a->templateArena.clear();
    ArenaFree(a->templates);
    ArenaFree(a->templateBlock);
    HeapFree(a->sharedCaches);
    HeapFree(a->sharedStamps);
    a->templates = nullptr;
    a->templateBlock = nullptr;
    a->templateCount = 0;
    a->sharedCaches = nullptr;
    a->sharedStamps = nullptr;
    a->groupCount = 0;
    a->objdefTable = KIV_HashTable{};
    a->templatesLoaded = false;
}

void FreeInstances(LevelAssets* a) {
    HeapFree(a->instanceBlock);
    a->instanceBlock = nullptr;
    a->instances.clear();
    a->instanceValues.clear();
    a->instancesLoaded = false;
}

// Reads u32 N and the N-byte hash image that open the skin and animation
// chunks, then the count that follows; answers null, or why it failed.
const char* ReadHashImage(ChunkSource& source, uint8_t** image, uint32_t* imageSize, uint32_t* count,
                          const char* tag) {
    // The size is held against what is left of the payload before it is used for an allocation.
    // The image goes straight into the owner's field, so on failure the caller's Free function
    // finds and releases it.
    uint32_t n = 0;
    if (!source.Read(&n, 4) || n > source.size - source.position) return "the payload ends before its images";
    *image = static_cast<uint8_t*>(HeapAlloc(n, tag));
    if (*image == nullptr) return "no memory for the name table";
    *imageSize = n;
    if (!source.Read(*image, n) || !source.Read(count, 4)) return "the payload ends before its images";
    return nullptr;
}

// Payload: the hash image with its size, the skin count, then the images, each starting on a
// 32-byte boundary. The skins are loaded in place, so the block must live as long as they do.
bool SkinBody(ObjectSystem* system, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    const char* name = "LoadSkins";
    if (a->skinsLoaded) return Refuse(source, error, name, "skins are already loaded");
    uint32_t hashSize = 0, count = 0;
    if (const char* reason = ReadHashImage(source, &a->skinHashImage, &hashSize, &count, "skin hash")) {
        FreeSkins(a);
        return Refuse(source, error, name, reason);
    }
    const uint32_t rest = source.size - source.position;
    // Each image takes at least its header and the step to the next 32-byte boundary.
    if (count > rest / MAP_IMAGE_MIN_TOTAL + 1) {
        FreeSkins(a);
        return Refuse(source, error, name, "more skins than the payload can hold");
    }
    // The block's own start is 32-byte aligned, so a multiple of 32 within it gives an image that
    // alignment in memory as well.
    a->skinBlock = static_cast<uint8_t*>(ArenaAlloc(size_t(rest) + LEVEL_CHUNK_PADDING, 5));
    if (a->skinBlock == nullptr || !source.Read(a->skinBlock, rest)) {
        FreeSkins(a);
        return Refuse(source, error, name, "the skin images cannot be read");
    }
    uint64_t at = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + MAP_IMAGE_HEADER > rest) {
            FreeSkins(a);
            return Refuse(source, error, name, "a skin image starts beyond the payload");
        }
        const uint32_t total = KIV_GetU32(a->skinBlock + at);
        // The header was found to lie inside the payload just above, so the subtraction cannot go
        // below zero.
        if (total < MAP_IMAGE_MIN_TOTAL || total > rest - at) {
            FreeSkins(a);
            return Refuse(source, error, name, "a skin image's size does not fit the payload");
        }
        ANM_Skin* skin = ANM_LoadSkin(a->skinBlock + at, nullptr, nullptr);
        if (skin == nullptr) {
            FreeSkins(a);
            return Refuse(source, error, name, "a skin image was refused");
        }
        // Render data is made before the skin enters the list. FreeSkins releases render data for
        // everything in the list, so the two must stay in step.
        CreateSkinRenderData(skin, nullptr, 1.0f);
        a->skins.push_back(skin);
        // The step goes to the next boundary beyond the image, a whole 32 bytes further even when
        // the size is a multiple already: 100 gives 96 + 32 = 128, and 64 gives 96. After the last
        // image the position may lie past the payload, which does no harm, as it is tested before
        // use.
        at += (total & ~uint64_t(31)) + 32;
    }
    if (!AttachIndexTable(&a->skinTable, a->skinHashImage, hashSize, count, &CompareSkin, a)) {
        FreeSkins(a);
        return Refuse(source, error, name, "the skin name table is malformed");
    }
    a->skinsLoaded = true;
    // The object system keeps the address of the vector's data. The vector must not grow after
    // this; the loaded flag prevents a second load from doing so.
    system->SetSkinTable(a->skins.data(), count);
    return true;
}

// Payload as for skins, except that the images follow each other without gaps.
// ObjectSystem::GetAnimIndex depends on that order in memory.
bool AnimBody(ObjectSystem*, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    const char* name = "LoadAnims";
    if (a->animsLoaded) return Refuse(source, error, name, "animations are already loaded");
    uint32_t hashSize = 0, count = 0;
    if (const char* reason = ReadHashImage(source, &a->animHashImage, &hashSize, &count, "anim hash")) {
        FreeAnims(a);
        return Refuse(source, error, name, reason);
    }
    const uint32_t rest = source.size - source.position;
    // Without gaps an image takes at least MAP_IMAGE_MIN_TOTAL bytes, so the quotient is the most
    // that can fit. The test keeps a damaged count from driving the loop.
    if (count > rest / MAP_IMAGE_MIN_TOTAL) {
        FreeAnims(a);
        return Refuse(source, error, name, "more animations than the payload can hold");
    }
    a->animBlock = static_cast<uint8_t*>(ArenaAlloc(size_t(rest) + LEVEL_CHUNK_PADDING, 5));
    a->animBlockSize = rest;
    if (a->animBlock == nullptr) {
        FreeAnims(a);
        return Refuse(source, error, name, "no arena memory for the animation images");
    }
    // From the level stream each animation is read and loaded on its own; a
    // payload in memory is taken whole first.
    if (source.loader == nullptr && !source.Read(a->animBlock, rest)) {
        FreeAnims(a);
        return Refuse(source, error, name, "the animation images cannot be read");
    }
    uint64_t at = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (at + MAP_IMAGE_HEADER > rest) {
            FreeAnims(a);
            return Refuse(source, error, name, "an animation starts beyond the payload");
        }
        ANM_Anim* anim = nullptr;
        if (source.loader != nullptr) {
            // Every failure is reported through the loader's error callback.
            anim = ANM_LoadAnimFromStream(source.loader, a->animBlock + at, uint32_t(rest - at));
            if (anim == nullptr) {
                source.position = source.size;  // the level reader skips what is left
                FreeAnims(a);
                KIV_DebugPrint("ObjectSystem::%s: chunk refused: animation %u could not be read\n", name,
                               k + 1);
                // The loader's error callback has already been told of the failed read, so this
                // path returns by itself instead of going through Refuse.
                BIG_RefuseChunk(source.loader, "an animation image could not be read");
                return false;
            }
            // The stream loader read the image past the ChunkSource, so the source's position has
            // to be moved by hand. Otherwise SkipRest would skip bytes that are already read.
            source.position += KIV_GetU32(a->animBlock + at);
        } else {
            const uint32_t total = KIV_GetU32(a->animBlock + at);
            if (total < MAP_IMAGE_MIN_TOTAL || total > rest - at) {
                FreeAnims(a);
                return Refuse(source, error, name, "an animation's size does not fit the payload");
            }
            anim = ANM_LoadAnim(a->animBlock + at, nullptr, nullptr);
            if (anim == nullptr) {
                FreeAnims(a);
                return Refuse(source, error, name, "an animation image was refused");
            }
        }
        // Appending in file order keeps the list sorted by address, which the binary search in
        // AnimIndexAt requires.
        a->anims.push_back(anim);
        at += KIV_GetU32(a->animBlock + at);
    }
    if (!AttachIndexTable(&a->animTable, a->animHashImage, hashSize, count, &CompareAnim, a)) {
        FreeAnims(a);
        return Refuse(source, error, name, "the animation name table is malformed");
    }
    a->animsLoaded = true;
    return true;
}

// Payload: size and image of the table names, the table count, then per table a key image with its
// size, a value count n, a data size d, n offsets and d data bytes. Keys and values are used where
// they lie, so the block stays until FreeProperties.
bool PropertyBody(ObjectSystem*, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    const char* name = "LoadProperties";
    if (a->propertiesLoaded) return Refuse(source, error, name, "property tables are already loaded");
    const uint32_t size = source.size;
    // The zeroed padding behind the payload gives a reader of the last value zero bytes to run
    // into, since a value is only known to begin inside its data.
    a->propertyBlock = static_cast<uint8_t*>(HeapAlloc(size_t(size) + LEVEL_CHUNK_PADDING, "property data"));
    if (a->propertyBlock == nullptr) return Refuse(source, error, name, "no memory for the property chunk");
    if (!source.Read(a->propertyBlock, size)) {
        FreeProperties(a);
        return false;  // the stream reported it
    }
    uint8_t* block = a->propertyBlock;
    // Written with subtractions so that no sum can wrap. For a payload of 20 bytes, a name image
    // of 12 leaves exactly the 4 bytes of the count, while 13 leaves 3 and is refused.
    if (size < 4 || KIV_GetU32(block) > size - 4 || size - 4 - KIV_GetU32(block) < 4) {
        FreeProperties(a);
        return Refuse(source, error, name,
                      "the table-name image or the table count lies outside the payload");
    }
    const uint32_t namesSize = KIV_GetU32(block);
    const uint32_t count = KIV_GetU32(block + 4 + namesSize);
    uint64_t at = 8 + uint64_t(namesSize);
    // A table without keys and values still has three words, hence the 12 bytes.
    if (count > (size - at) / 12) {
        FreeProperties(a);
        return Refuse(source, error, name, "more property tables than the payload can hold");
    }
    a->tables = static_cast<PropertyTable*>(ArenaAlloc(sizeof(PropertyTable) * (count == 0 ? 1 : count), 4));
    if (a->tables == nullptr) {
        FreeProperties(a);
        return Refuse(source, error, name, "no memory for the property tables");
    }
    // Set before the tables are filled, so that a refusal further down also frees the value arrays
    // made so far.
    a->tableCount = count;
    for (uint32_t t = 0; t < count; ++t) {
        PropertyTable& table = a->tables[t];
        // The size word is read only if it lies inside the payload; the test after it refuses the
        // other case. The 12 bytes added there are the size word, the value count and the data
        // size.
        const uint32_t keySize = at + 4 <= size ? KIV_GetU32(block + at) : 0;
        if (at + 4 > size || uint64_t(keySize) + 12 > size - at) {
            FreeProperties(a);
            return Refuse(source, error, name, "a property table's key image does not fit the payload");
        }
        const uint32_t n = KIV_GetU32(block + at + 4 + keySize);
        const uint32_t d = KIV_GetU32(block + at + 8 + keySize);
        const uint64_t offsetsAt = at + 12 + keySize;
        if (uint64_t(n) * 4 + d > size - offsetsAt) {
            FreeProperties(a);
            return Refuse(source, error, name, "a property table's values do not fit the payload");
        }
        // The table is bound at its final place in the array, as it refers to itself. With n as
        // the limit, a key cannot lead beyond the value pointers made below.
        if (!AttachKeyTable(&table.m_keys, block + at + 4, keySize, n, nullptr)) {
            FreeProperties(a);
            return Refuse(source, error, name, "a property table's key image is malformed");
        }
        const uint8_t* data = block + offsetsAt + uint64_t(n) * 4;
        table.m_image = block + at + 4;
        table.m_count = n;
        table.m_values =
            static_cast<const void**>(HeapAlloc(sizeof(void*) * (n == 0 ? 1 : n), "property values"));
        if (table.m_values == nullptr) {
            FreeProperties(a);
            return Refuse(source, error, name, "no memory for a property table's values");
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t offset = KIV_GetU32(block + offsetsAt + uint64_t(i) * 4);
            if (offset >= d) {
                FreeProperties(a);
                return Refuse(source, error, name, "a value offset lies beyond its table's value data");
            }
            // Plain pointers into the chunk's block, with no copy of the values.
            table.m_values[i] = data + offset;
        }
        // A key image of 40 bytes with 3 values and 20 bytes of data takes 12 + 40 + 12 + 20 = 84
        // bytes in all.
        at = offsetsAt + uint64_t(n) * 4 + d;
    }
    if (!AttachKeyTable(&a->tableNames, block + 4, namesSize, count, nullptr)) {
        FreeProperties(a);
        return Refuse(source, error, name, "the table-name image is malformed");
    }
    a->propertiesLoaded = true;
    return true;
}

// Payload: a group count, then per group a record count and the records, whose first word is their
// own size. The groups leave no trace in the result: instances are numbered through from 1 in the
// order they lie in the chunk.
bool InstanceBody(ObjectSystem*, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    const char* name = "LoadInstances";
    if (a->instancesLoaded) return Refuse(source, error, name, "instances are already loaded");
    const uint32_t size = source.size;
    a->instanceBlock = static_cast<uint8_t*>(HeapAlloc(size_t(size) + LEVEL_CHUNK_PADDING, "instance data"));
    if (a->instanceBlock == nullptr) return Refuse(source, error, name, "no memory for the instance chunk");
    if (!source.Read(a->instanceBlock, size)) {
        FreeInstances(a);
        return false;
    }
    const uint8_t* block = a->instanceBlock;
    if (size < 4) {
        FreeInstances(a);
        return Refuse(source, error, name, "the payload has no group count");
    }
    const uint32_t groups = KIV_GetU32(block);
    uint64_t at = 4;
    // The group count needs no limit of its own. A group uses up at least 4 bytes, so a false
    // count soon runs into the size test.
    for (uint32_t g = 0; g < groups; ++g) {
        if (at + 4 > size) {
            FreeInstances(a);
            return Refuse(source, error, name, "a group starts beyond the payload");
        }
        const uint32_t count = KIV_GetU32(block + at);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            if (a->instances.size() >= LEVEL_MAX_INSTANCES) {
                FreeInstances(a);
                return Refuse(source, error, name,
                              "more than 1023 placed instances (their save ids would collide)");
            }
            // The size word belongs to the record, so the record starts at this word and the next
            // one begins exactly that many bytes later. A size of 0 is refused by
            // ParseInstanceValues, so the position cannot stand still.
            const uint32_t recordSize = at + 4 <= size ? KIV_GetU32(block + at) : 0;
            if (at + 4 > size || recordSize > size - at) {
                FreeInstances(a);
                return Refuse(source, error, name, "an instance record does not fit the payload");
            }
            uint32_t imageSize = 0, n = 0, d = 0;
            const uint32_t* offsets = nullptr;
            const uint8_t* data = nullptr;
            // The entry is made first and its key table bound in place, because the table keeps
            // its own address. Growing a deque at its end leaves the existing entries where they
            // are.
            LevelAssets::Instance& instance = a->instances.emplace_back();
            instance.record = block + at;
            // An index and not a pointer, since the shared value vector may move while later
            // instances are added.
            instance.firstValue = uint32_t(a->instanceValues.size());
            // The key image follows the fixed part of the record directly. The value count n found
            // by the first call is the limit for the second, so the order of the two matters.
            if (!ParseInstanceValues(block + at, recordSize, &imageSize, &n, &offsets, &data, &d) ||
                !AttachKeyTable(&instance.keys, const_cast<uint8_t*>(block + at + sizeof(InstanceRecord)),
                                imageSize, n, nullptr)) {
                FreeInstances(a);
                return Refuse(source, error, name,
                              "an instance record's key image or value table is malformed");
            }
            // The value pointers; an instance without values still has a slot, so
            // that its pointer array is never null.
            for (uint32_t k = 0; k < n; ++k)
                a->instanceValues.push_back(data + KIV_GetU32(reinterpret_cast<const uint8_t*>(offsets + k)));
            if (n == 0) a->instanceValues.push_back(nullptr);
            at += recordSize;
        }
    }
    a->instancesLoaded = true;
    return true;
}

}  // namespace

// --- Templates -------------------------------------------------------------------------------

namespace {

// True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte.
bool Overlaps(uint64_t a, uint64_t aBytes, uint64_t b, uint64_t bBytes) {
    // The ends are exclusive: ranges 0 to 4 and 4 to 8 do not overlap, as 4 < 4 fails. An empty
    // range overlaps nothing, even in the middle of another.
    return aBytes != 0 && bBytes != 0 && a < b + bBytes && b < a + aBytes;
}

// Loading writes into a record after its variant hash image was checked: the
// names are terminated, the model table is cleared and the cut-offs are
// stored. None of these may share a byte with the image's used part, or the
// checked indices could change behind the check.
bool VariantImageStaysApart(uint8_t* record, uint32_t size, const char** reason) {
    // The offsets in a record count from the byte after its size word, hence the 4 added to each:
    // a stored 100 means byte 104. TemplateRecordFits has bounded them all before it calls this.
    const uint64_t v = KIV_GetU32(record + 36), l = KIV_GetU32(record + 40);
    const uint64_t hashAt = 4 + uint64_t(KIV_GetU32(record + 44));
    KIV_HashTable probe;
    // The record does not say how long the image is, and the loader later binds it with all bytes
    // up to the record's end. A trial binding finds the part really used; the other regions may
    // lie behind that.
    const size_t used = KIV_HashTable::Attach(record + hashAt, size - hashAt, &probe);
    if (used == 0) {
        *reason = "its variant hash image is malformed";
        return false;
    }
    const uint64_t variantsAt = 4 + uint64_t(KIV_GetU32(record + 48));
    const uint64_t lodsAt = 4 + uint64_t(KIV_GetU32(record + 52));
    const uint64_t modelsAt = 4 + uint64_t(KIV_GetU32(record + 56));
    if (Overlaps(variantsAt, v * 32, hashAt, used) || Overlaps(lodsAt, l * 32, hashAt, used))
        *reason = "its variant or LOD names overlap its variant hash image";
    else if (Overlaps(modelsAt, v * l * 4 + 32 + l * 4, hashAt, used))
        *reason = "its model table, property name or cut-offs overlap its variant hash image";
    else
        return true;
    return false;
}

// The order of the tests matters. Once the variant and LOD names are known to fit, both counts are
// at most size / 32, so the product of the two in the model table test cannot overflow 64 bits.
// The overlap test comes last because it reads the image at an offset that must have been checked.
bool TemplateRecordFits(uint8_t* record, uint32_t size, const char** reason) {
    const uint32_t v = KIV_GetU32(record + 36), l = KIV_GetU32(record + 40);
    const uint64_t hashAt = 4 + uint64_t(KIV_GetU32(record + 44));
    const uint64_t variantsAt = 4 + uint64_t(KIV_GetU32(record + 48));
    const uint64_t lodsAt = 4 + uint64_t(KIV_GetU32(record + 52));
    // Three things lie one after the other here: the model table of variants times LODs words, a
    // 32-byte property table name and one cut-off word per LOD. With 3 variants and 2 LODs that is
    // 24 + 32 + 8 = 64 bytes.
    const uint64_t modelsAt = 4 + uint64_t(KIV_GetU32(record + 56));
    // The header is rewritten at load (its pointer words), so none of the
    // regions may start inside it.
    if (hashAt < sizeof(ObjectDef) || variantsAt < sizeof(ObjectDef) || lodsAt < sizeof(ObjectDef) ||
        modelsAt < sizeof(ObjectDef))
        *reason = "one of its regions overlaps its header";
    else if (hashAt >= size)
        *reason = "its variant hash image lies outside the record";
    else if (variantsAt + uint64_t(v) * 32 > size)
        *reason = "its variant names lie outside the record";
    else if (lodsAt + uint64_t(l) * 32 > size)
        *reason = "its LOD names lie outside the record";
    else if (modelsAt % 4 != 0)
        *reason = "its model table is not word-aligned";
    else if (modelsAt + uint64_t(v) * l * 4 + 32 + uint64_t(l) * 4 > size)
        *reason = "its model table, property name or cut-offs lie outside the record";
    else
        return VariantImageStaysApart(record, size, reason);
    return false;
}

void Terminate(char* field) {
    field[31] = '\0';
}

// Finds a group root with path halving.
uint32_t GroupRoot(std::vector<uint32_t>& parent, uint32_t i) {
    // With 5 pointing to 4 and 4 to the root 2, the first pass sets 5 to point to 2 directly, so
    // later searches from 5 are shorter. The caller's vector is changed by this, but no group is.
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// The box of a mesh part: the bounds of its vertices; false when it has none.
bool PrimitiveBox(const ANM_Primitive& part, float* boxMin, float* boxMax) {
    const ANM_SkinMesh* mesh = part.mesh.Get();
    if (mesh == nullptr || part.vertexCount == 0) return false;
    // The box starts from the first vertex and not from zero, so it does not take in the origin
    // unless the part does.
    ANM_GetVertexPosition(mesh, part.firstVertex, boxMin);
    std::memcpy(boxMax, boxMin, 3 * sizeof(float));
    for (uint32_t v = part.firstVertex + 1; v < part.firstVertex + part.vertexCount; ++v) {
        float p[3];
        ANM_GetVertexPosition(mesh, v, p);
        for (int k = 0; k < 3; ++k) {
            boxMin[k] = std::min(boxMin[k], p[k]);
            boxMax[k] = std::max(boxMax[k], p[k]);
        }
    }
    return true;
}

int AddNodeName(ANM_Node*, const char* name, void* user) {
    MAP_DictionaryAdd(static_cast<MAP_Dictionary*>(user), name);
    return 1;
}

// The node-slot count of every animation group (step 5 of the template chunk).
std::vector<uint32_t> IndexGroups(const ObjectSystem* system, LevelAssets* a,
                                  const std::vector<int32_t>& groupOf, uint32_t groups) {
    // Groups are given by animation index; this turns them round into a list of animations per
    // group. Animations that no template uses have group -1 and are left out.
    std::vector<std::vector<ANM_Anim*>> members(groups);
    for (size_t k = 0; k < groupOf.size(); ++k) {
        if (groupOf[k] >= 0) members[size_t(groupOf[k])].push_back(a->anims[k]);
    }
    // The reference animations' node names, gathered per group in a heap of the moment.
    MAP_Heap* names = MAP_InitHeap(nullptr, 2, nullptr);
    std::vector<MAP_Dictionary*> filters(groups, nullptr);
    const MAP_KeyDesc key = MAP_NameKey(true);
    for (uint32_t i = 0; i < a->templateCount && names != nullptr; ++i) {
        const ObjectTemplate& t = a->templates[i];
        const ObjectDef* def = t.m_objdef.Get();
        const TemplateVariant* variants = TemplateVariants(&t);
        if (def == nullptr || variants == nullptr || def->m_variantCount < 2) continue;
        // Variant 1 stands for the whole template, as all animations of one template were put in
        // the same group. A template whose variant 1 has no animation adds no names.
        const int32_t anim = system->GetAnimIndex(variants[1].m_anim.Get());
        if (anim < 0 || groupOf[size_t(anim)] < 0) continue;
        char refName[40];
        // The property decides; without it the name is derived, so a template called "guard" looks
        // for a variant "guard_ref".
        if (!TableString(ObjDefProperties(def), "ref_anim_name", refName))
            std::snprintf(refName, sizeof(refName), "%s_ref", def->m_name);
        const int32_t ref = KIV_HashTable::FindIndex(refName, ObjDefVariantTable(def));
        const ANM_Anim* refAnim = ref >= 0 ? variants[ref].m_anim.Get() : nullptr;
        if (refAnim == nullptr) continue;
        // A reference into the group's slot, so the dictionary made below is shared by all
        // templates of the group and their reference names add up in it.
        MAP_Dictionary*& filter = filters[size_t(groupOf[size_t(anim)])];
        if (filter == nullptr) {
            filter = static_cast<MAP_Dictionary*>(MAP_MemAlloc(names, sizeof(MAP_Dictionary), true, 2));
            if (filter == nullptr) continue;
            filter->m_heap.Set(names);
            filter->m_flags = MAP_DICT_IGNORE_CASE;
            filter->m_table.Set(MAP_CreateDictionary(names, 64, 1024, 1, 1024, 1, &key));
            if (!filter->m_table) {
                // The slot goes back to null, so the group counts as unfiltered and not as one
                // with a dictionary that has no table.
                filter = nullptr;
                continue;
            }
        }
        ANM_ForEachNode(refAnim, &AddNodeName, filter);
    }
    static const char* const kSharedPrefixes[] = {"mover_", nullptr};
    std::vector<uint32_t> slots(groups, 0);
    for (uint32_t g = 0; g < groups; ++g) {
        // The returned node-slot count ends up in the low half of the templates' animation-cache
        // words. The prefix list is passed along with a filter only.
        slots[g] = ANM_BuildNodeIndex(filters[g], nullptr, filters[g] != nullptr ? kSharedPrefixes : nullptr,
                                      members[g].data(), uint32_t(members[g].size()));
    }
    // The filters live in this heap, so it can go only when the last group has been indexed.
    if (names != nullptr) MAP_FreeAll(names);
    return slots;
}

// The collision model of every template that has a model at its collision
// level of detail (the first without one) and collision variant (the first
// without one); templates that collide with their polygons or have a
// collision model get their part shapes at once, unscaled and at every scale.
void BuildCollisionModels(ObjectSystem* system, LevelAssets* a) {
    a->collisionModels.clear();
    a->collisionModels.resize(a->templateCount);
    for (uint32_t i = 0; i < a->templateCount; ++i) {
        const ObjectTemplate& t = a->templates[i];
        const ObjectDef* def = t.m_objdef.Get();
        // A template without LODs has no model to collide with and keeps a null entry, which
        // GetCollisionModel answers as null.
        if (def == nullptr || def->m_lodCount == 0) continue;
        const uint32_t lod = t.m_collisionLod >= 0 ? uint32_t(t.m_collisionLod) : 0u;
        const int32_t variant = system->FindCollisionVariant(&t, t.m_collisionLod);
        const auto* binding = static_cast<const ANM_SkinBinding*>(
            ObjDefModel(def, variant >= 0 ? uint32_t(variant) : 0u, lod));
        const ANM_Skin* skin = binding != nullptr ? binding->skin.Get() : nullptr;
        if (skin == nullptr) continue;
        // Templates that use the same skin share one collision view of it; the first of them makes
        // it.
        std::unique_ptr<SkinCollision>& view = a->skinCollisions[skin];
        if (view == nullptr) view = std::make_unique<SkinCollision>(skin);
        auto store = std::make_unique<CollisionModelStore>();
        view->MakeModel(binding, store.get());
        // Bit 0 is collide_poly and bit 2 says that the template has a collision variant. Bit 1,
        // tested below, is concave.
        if ((t.m_collisionFlags & 0x5) != 0) {
            // The inner loop starts at -1 for the unscaled shape, so a template with 2 scales gets
            // 3 shapes per part. The convex flag is set anew each time, because it is passed by
            // address and may be changed.
            for (uint32_t p = 0; p < store->model.partCount; ++p)
                for (int32_t k = -1; k < int32_t(t.m_scaleCount); ++k) {
                    bool convex = (t.m_collisionFlags & 0x2) == 0;
                    BuildPartShape(&t, &store->model.parts[p], -1, int32_t(p), &convex, k);
                }
        }
        // Stored under the template's position in the table, which is its index minus 1;
        // GetCollisionModel subtracts in the same way.
        a->collisionModels[i] = std::move(store);
    }
}

// Works in passes over the records. All are checked first; then names, offsets and model tables
// are set up per template; then animations are gathered into groups over all templates; last come
// the values that need those groups or the bound models. The record bytes are rewritten in place,
// so the block serves as the table of objdefs from then on.
bool LoadTemplateChunk(ObjectSystem* system, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    const char* name = "LoadTemplates";
    if (a->templatesLoaded) return Refuse(source, error, name, "templates are already loaded");
    const uint32_t size = source.size;
    a->templateBlock = static_cast<uint8_t*>(ArenaAlloc(size_t(size) + LEVEL_CHUNK_PADDING, 4));
    if (a->templateBlock == nullptr)
        return Refuse(source, error, name, "no arena memory for the template chunk");
    if (!source.Read(a->templateBlock, size)) {
        FreeTemplates(a);
        return false;
    }
    uint8_t* block = a->templateBlock;
    // Frees everything the chunk has made so far, at whatever point it failed, before it reports
    // the reason.
    auto fail = [&](const char* reason) {
        FreeTemplates(a);
        return Refuse(source, error, name, reason);
    };
    if (size < 4 || KIV_GetU32(block) > size - 4 || size - 4 - KIV_GetU32(block) < 4)
        return fail("the objdef hash image or the template count lies outside the payload");
    const uint32_t hashSize = KIV_GetU32(block);
    // The records are used as structures of 32-bit words. The block is 16-byte aligned, so the
    // first record is word-aligned if the hash image is a multiple of 4 long, and the test on each
    // record's size keeps the ones after it aligned.
    if (hashSize % 4 != 0) return fail("the objdef hash image leaves the records unaligned");
    const uint32_t count = KIV_GetU32(block + 4 + hashSize);
    if (count > OBJECT_MAX_TEMPLATES) return fail("more than 511 templates (their save ids would collide)");
    uint64_t at = 8 + uint64_t(hashSize);
    if (uint64_t(count) * sizeof(ObjectDef) > size - at)
        return fail("more templates than the payload can hold");

    // First every record is checked; nothing is written before all of them passed.
    std::vector<uint8_t*> records;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + sizeof(ObjectDef) > size) return fail("a template record starts beyond the payload");
        const uint32_t recordSize = KIV_GetU32(block + at);
        if (recordSize < sizeof(ObjectDef) || recordSize % 4 != 0 || recordSize > size - at)
            return fail("a template record's size does not fit the payload");
        const char* reason = nullptr;
        if (!TemplateRecordFits(block + at, recordSize, &reason)) {
            KIV_DebugPrint("ObjectSystem::LoadTemplates: template %u: %s\n", i + 1, reason);
            return fail("a template record's offsets do not fit it");
        }
        records.push_back(block + at);
        at += recordSize;
    }

    a->templates =
        static_cast<ObjectTemplate*>(ArenaAlloc(sizeof(ObjectTemplate) * (count == 0 ? 1 : count), 4));
    if (a->templates == nullptr) return fail("no arena memory for the templates");
    a->templateCount = count;

    // 1-3: per template, its tables, LOD words and cut-offs, variant data and models.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = records[i];
        const uint32_t recordSize = KIV_GetU32(record);
        auto* def = reinterpret_cast<ObjectDef*>(record);
        ObjectTemplate& t = a->templates[i];
        const uint32_t v = def->m_variantCount, l = def->m_lodCount;
        // These addresses must be worked out before the header's offset words are overwritten
        // below, as they come from the old record-relative values. With 2 variants and 3 LODs the
        // property table name starts 24 bytes after the model table, and the cut-offs 32 bytes
        // after that.
        uint8_t* hashImage = record + 4 + def->m_variantImage;
        const size_t hashBytes = recordSize - 4 - size_t(def->m_variantImage);
        char* variantNames = reinterpret_cast<char*>(record + 4 + def->m_variantNames);
        char* lodNames = reinterpret_cast<char*>(record + 4 + def->m_lodNames);
        uint8_t* models = record + 4 + def->m_models;
        char* tableName = reinterpret_cast<char*>(models + uint64_t(v) * l * 4);
        uint8_t* cutoffs = reinterpret_cast<uint8_t*>(tableName) + 32;

        // Names are fixed 32-byte fields: a full one is cut to 31 characters.
        Terminate(def->m_name);
        for (uint32_t k = 0; k < v; ++k) Terminate(variantNames + size_t(k) * 32);
        for (uint32_t k = 0; k < l; ++k) Terminate(lodNames + size_t(k) * 32);
        Terminate(tableName);

        // The table lives in the arena because the objdef has one 32-bit word to refer to it. It
        // goes on the list at once, so a refusal right after frees it.
        auto* variantTable = static_cast<KIV_HashTable*>(ArenaAlloc(sizeof(KIV_HashTable), 4));
        if (variantTable == nullptr) return fail("no arena memory for a variant table");
        a->templateArena.push_back(variantTable);
        new (variantTable) KIV_HashTable();
        // The image is given all bytes up to the record's end. VariantImageStaysApart has made
        // sure that the writes to this record do not touch the part in use.
        if (!AttachIndexTable(variantTable, hashImage, hashBytes, v, &CompareVariant, def)) {
            KIV_DebugPrint("ObjectSystem::LoadTemplates: template %u (%s)\n", i + 1, def->m_name);
            return fail("a variant hash image is malformed");
        }
        // From here on the words are arena offsets, as the ObjDef helpers expect. CompareVariant
        // reads the names through them, so no variant may be looked up before this is done.
        def->m_variantTable = MAP_Arena::OffsetOf(variantTable);
        def->m_variantImage = MAP_Arena::OffsetOf(hashImage);
        def->m_variantNames = MAP_Arena::OffsetOf(variantNames);
        def->m_lodNames = MAP_Arena::OffsetOf(lodNames);
        def->m_models = MAP_Arena::OffsetOf(models);
        // An empty or unknown name gives null, stored as 0. The template then works with defaults,
        // because the property readers accept a null table.
        PropertyTable* properties = system->FindPropertyTable(tableName);
        def->m_properties = properties != nullptr ? MAP_Arena::OffsetOf(properties) : 0;
        def->m_lodCutoffs = MAP_Arena::OffsetOf(cutoffs);

        t.m_animCacheWord = 0;
        t.m_objdef.Set(def);
        t.m_collisionLod = -1;
        t.m_shadowLod = -1;
        uint32_t word = 0;
        if (TableWord(properties, "collision_lod_index", &word)) t.m_collisionLod = int32_t(word);
        if (TableWord(properties, "shadow_lod_index", &word)) t.m_shadowLod = int32_t(word);
        // Any index outside 0..L-1 is none (a negative one would index before the tables).
        if (t.m_collisionLod < 0 || uint32_t(t.m_collisionLod) >= l) t.m_collisionLod = -1;
        if (t.m_shadowLod < 0 || uint32_t(t.m_shadowLod) >= l) t.m_shadowLod = -1;

        for (uint32_t k = 0; k < l; ++k) {
            uint32_t cutoff;
            // The last LOD has no upper limit, and no property is read for it.
            if (k + 1 == l) {
                cutoff = 0xFFFFFFFFu;
            } else {
                // The collision and shadow LODs also start without a limit, the others at 0, and a
                // property replaces either. With 3 LODs and collision LOD 1, the cut-offs are 0,
                // 0xFFFFFFFF and 0xFFFFFFFF unless "lodcutoff_0" or "lodcutoff_1" says otherwise.
                const bool special = int32_t(k) == t.m_collisionLod || int32_t(k) == t.m_shadowLod;
                cutoff = special ? 0xFFFFFFFFu : 0;
                char key[32];
                std::snprintf(key, sizeof(key), "lodcutoff_%u", k);
                TableWord(properties, key, &cutoff);
            }
            std::memcpy(cutoffs + size_t(k) * 4, &cutoff, 4);
        }

        if (v > 0) {
            void* variants = ArenaAlloc(sizeof(TemplateVariant) * v, 4);
            if (variants == nullptr) return fail("no arena memory for template animation data");
            a->templateArena.push_back(variants);
            t.m_variants = MAP_Arena::OffsetOf(variants);
        }
        // Needs the objdef, its arena offsets, the collision LOD and the variant array, all set
        // above. It fills in the animations that the grouping below starts from.
        system->BuildModelTable(&t, nullptr, nullptr);
    }
    if (!AttachIndexTable(&a->objdefTable, block + 4, hashSize, count, &CompareObjdef, a))
        return fail("the objdef hash image is malformed");

    // 4: animations of one template share a group; groups that share an animation merge.
    const uint32_t animCount = uint32_t(a->anims.size());
    std::vector<uint32_t> parent(animCount);
    std::vector<uint8_t> used(animCount, 0);
    // Every animation starts as a group of its own, with itself as the root.
    for (uint32_t k = 0; k < animCount; ++k) parent[k] = k;
    for (uint32_t i = 0; i < count; ++i) {
        const ObjectTemplate& t = a->templates[i];
        TemplateVariant* variants = TemplateVariants(&t);
        int32_t first = -1;
        for (uint32_t g = 0; variants != nullptr && g < t.m_objdef->m_variantCount; ++g) {
            int32_t index = system->GetAnimIndex(variants[g].m_anim.Get());
            if (index < 0) continue;
            used[uint32_t(index)] = 1;
            // The template's first animation collects the others by joining their roots. If one
            // template uses animations 3 and 5 and another 5 and 8, all three end up under one
            // root.
            if (first < 0)
                first = index;
            else
                parent[GroupRoot(parent, uint32_t(index))] = GroupRoot(parent, uint32_t(first));
        }
    }
    std::vector<int32_t> groupOf(animCount, -1);
    uint32_t groups = 0;
    for (uint32_t k = 0; k < animCount; ++k) {
        if (!used[k]) continue;
        uint32_t root = GroupRoot(parent, k);
        // Group numbers are given in the order of each group's lowest animation, without gaps, so
        // they can index the cache and stamp arrays.
        if (groupOf[root] < 0) groupOf[root] = int32_t(groups++);
        groupOf[k] = groupOf[root];
    }
    // 5: each group's node index over all its animations; the node names of
    // the templates' reference animations filter it, and "mover_" nodes share a slot.
    std::vector<uint32_t> slots = IndexGroups(system, a, groupOf, groups);
    a->groupCount = groups;
    a->sharedCaches =
        static_cast<void**>(HeapAlloc(sizeof(void*) * (groups == 0 ? 1 : groups), "shared cache ptrs"));
    a->sharedStamps =
        static_cast<uint32_t*>(HeapAlloc(sizeof(uint32_t) * (groups == 0 ? 1 : groups), "shared stamps"));
    if (a->sharedCaches == nullptr || a->sharedStamps == nullptr)
        return fail("no memory for the shared animation groups");

    for (uint32_t i = 0; i < count; ++i) {
        ObjectTemplate& t = a->templates[i];
        ObjectDef* def = t.m_objdef.Get();
        PropertyTable* properties = ObjDefProperties(def);
        // 7: the animation-cache word.
        if (def->m_variantCount >= 2) {
            const int32_t anim = system->GetAnimIndex(TemplateVariants(&t)[1].m_anim.Get());
            if (anim >= 0 && groupOf[uint32_t(anim)] >= 0) {
                // The low 16 bits take the group's slot count. A template of exactly two variants
                // whose variant 1 is the reference animation also gets bit 31 and the group number
                // in bits 16 to 30: group 3 with 40 slots gives 0x80030028.
                const uint32_t group = uint32_t(groupOf[uint32_t(anim)]);
                t.m_animCacheWord = slots[group] & 0xFFFF;
                char refName[40];
                if (!TableString(properties, "ref_anim_name", refName))
                    std::snprintf(refName, sizeof(refName), "%s_ref", def->m_name);
                if (def->m_variantCount == 2 &&
                    KIV_HashTable::FindIndex(refName, ObjDefVariantTable(def)) == 1)
                    t.m_animCacheWord |= 0x80000000u | ((group & 0x7FFF) << 16);
            }
        }
        // 8: bounds, the union of the boxes of variant 0's bound models.
        float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
        // False until the first box is found. That box replaces the zeros, so the origin is not
        // drawn into the bounds; a template without any vertices keeps the zero box.
        bool boxed = false;
        for (uint32_t o = 0; o < def->m_lodCount; ++o) {
            const auto* binding = static_cast<const ANM_SkinBinding*>(ObjDefModel(def, 0, o));
            for (uint32_t m = 0; binding != nullptr && m < binding->meshCount; ++m) {
                const ANM_SkinMesh* mesh = binding->meshes[m]->mesh.Get();
                for (uint32_t p = 0; p < mesh->primitiveCount; ++p) {
                    float partMin[3], partMax[3];
                    if (!PrimitiveBox(mesh->primitives.Get()[p], partMin, partMax)) continue;
                    for (int k = 0; k < 3; ++k) {
                        boxMin[k] = boxed ? std::min(boxMin[k], partMin[k]) : partMin[k];
                        boxMax[k] = boxed ? std::max(boxMax[k], partMax[k]) : partMax[k];
                    }
                    boxed = true;
                }
            }
        }
        for (int k = 0; k < 3; ++k) {
            t.m_boxMin[k] = boxMin[k];
            t.m_boxMax[k] = boxMax[k];
            t.m_centre[k] = (boxMin[k] + boxMax[k]) * 0.5f;
        }
        // Corner minus centre gives half the box in each direction, and the radius is the distance
        // from centre to corner. Half sizes of 3, 4 and 12 give a radius of 13 and a smallest half
        // extent of 3.
        float dx = boxMax[0] - t.m_centre[0], dy = boxMax[1] - t.m_centre[1], dz = boxMax[2] - t.m_centre[2];
        t.m_radius = std::sqrt(dx * dx + dy * dy + dz * dz);
        float half = dx < dy ? dx : dy;
        t.m_smallestHalfExtent = half < dz ? half : dz;

        // 9: scale variants.
        uint32_t word = 0;
        // A missing property means no scales. The range is tested before the count is used for an
        // allocation, and a value outside it is reported and treated as 0, without refusing the
        // chunk.
        int32_t scales = TableWord(properties, "scale_total", &word) ? int32_t(word) : 0;
        if (scales < 0 || scales > TEMPLATE_MAX_SCALES) {
            KIV_DebugPrint("ObjectSystem::LoadTemplates: %s: scale_total %d ignored\n", def->m_name, scales);
            scales = 0;
        }
        t.m_scaleCount = uint32_t(scales);
        if (scales > 0) {
            auto* table = static_cast<float*>(ArenaAlloc(sizeof(float) * 3 * size_t(scales), 4));
            if (table == nullptr) return fail("no arena memory for template scale data");
            a->templateArena.push_back(table);
            t.m_scaleVariants = MAP_Arena::OffsetOf(table);
            for (int32_t j = 0; j < scales; ++j) {
                char key[48];
                // Two steps per scale: one value for all axes, then a value per axis that replaces
                // it. "scale_value_0" = 2 with "scale_z_0" = 3 gives (2, 2, 3), and without either
                // property an axis gets 1.
                float uniform = 1.0f;
                std::snprintf(key, sizeof(key), "%s%d", "scale_value_", j);
                if (TableWord(properties, key, &word)) uniform = KIV_WordToFloat(word);
                static const char* const kAxes[3] = {"scale_x_", "scale_y_", "scale_z_"};
                for (int k = 0; k < 3; ++k) {
                    float value = uniform;
                    std::snprintf(key, sizeof(key), "%s%d", kAxes[k], j);
                    if (TableWord(properties, key, &word)) value = KIV_WordToFloat(word);
                    table[size_t(j) * 3 + size_t(k)] = value;
                }
            }
        }
        // The big-part cheats whose bones the template has.
        t.m_cheatMask = GetCheatBoneMask(&t);

        // 10: collision flags. Part shapes are built with the collision shapes
        // of the physics code, from the bound models.
        t.m_collisionFlags = 0;
        // Bit 0 is collide_poly, bit 1 concave, and bit 2 is set when the collision LOD has a
        // variant named like its skin. The last needs the model table, as FindCollisionVariant
        // asks for variant 0's binding.
        if (properties != nullptr) {
            bool on = false;
            if (TableBool(properties, "concave", &on) && on) t.m_collisionFlags |= 2;
            if (TableBool(properties, "collide_poly", &on) && on) t.m_collisionFlags |= 1;
            if (t.m_collisionLod >= 0 && system->FindCollisionVariant(&t, t.m_collisionLod) >= 0)
                t.m_collisionFlags |= 4;
        }
    }
    // Only now that nothing can be refused any more (a refusal frees the table)
    // may the object system index the templates by their save index.
    system->SetTemplateTable(a->templates, count);
    // Comes after the loop because it reads the collision flags and scale counts that the loop has
    // set.
    BuildCollisionModels(system, a);
    a->templatesLoaded = true;
    return true;
}

bool TemplateBody(ObjectSystem* system, LevelAssets* a, ChunkSource& source, ErrorCallback error) {
    return LoadTemplateChunk(system, a, source, error);
}

// The body takes the payload through the source, which counts how much has been used. The result
// is returned after the skip, for accepted and refused chunks alike.
bool RunFromLoader(ObjectSystem* system, LevelAssets* a, BIG_Loader* loader, uint32_t size, ChunkBody body) {
    ChunkSource source;
    source.loader = loader;
    source.size = size;
    bool ok = body(system, a, source, loader != nullptr ? loader->m_errorCallback : nullptr);
    // A refused chunk still leaves the stream on the next chunk's boundary.
    source.SkipRest();
    return ok;
}

// A null payload counts as an empty one, which none of the bodies accepts. The bodies copy what
// they read, so the caller may free its data afterwards.
bool RunFromMemory(ObjectSystem* system, LevelAssets* a, const void* data, uint32_t size, ErrorCallback error,
                   ChunkBody body) {
    ChunkSource source;
    source.data = static_cast<const uint8_t*>(data);
    source.size = data != nullptr ? size : 0;
    return body(system, a, source, error);
}

}  // namespace

// The result is not passed on: a refusal reaches the loader through its error callback, and the
// lookups go on answering as if the chunk had not come. The other four loaders behave alike.
void ObjectSystem::LoadSkins(BIG_Loader* loader, uint32_t size) {
    RunFromLoader(this, Assets(this, m_assets), loader, size, &SkinBody);
}
void ObjectSystem::LoadAnims(BIG_Loader* loader, uint32_t size) {
    RunFromLoader(this, Assets(this, m_assets), loader, size, &AnimBody);
}
void ObjectSystem::LoadProperties(BIG_Loader* loader, uint32_t size) {
    RunFromLoader(this, Assets(this, m_assets), loader, size, &PropertyBody);
}
void ObjectSystem::LoadTemplates(BIG_Loader* loader, uint32_t size) {
    RunFromLoader(this, Assets(this, m_assets), loader, size, &TemplateBody);
}
void ObjectSystem::LoadInstances(BIG_Loader* loader, uint32_t size) {
    RunFromLoader(this, Assets(this, m_assets), loader, size, &InstanceBody);
}

bool ObjectSystem::LoadSkinsFromMemory(const void* data, uint32_t size, void (*errorCallback)(int)) {
    return RunFromMemory(this, Assets(this, m_assets), data, size, errorCallback, &SkinBody);
}
bool ObjectSystem::LoadAnimsFromMemory(const void* data, uint32_t size, void (*errorCallback)(int)) {
    return RunFromMemory(this, Assets(this, m_assets), data, size, errorCallback, &AnimBody);
}
bool ObjectSystem::LoadPropertiesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int)) {
    return RunFromMemory(this, Assets(this, m_assets), data, size, errorCallback, &PropertyBody);
}
bool ObjectSystem::LoadTemplatesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int)) {
    return RunFromMemory(this, Assets(this, m_assets), data, size, errorCallback, &TemplateBody);
}
bool ObjectSystem::LoadInstancesFromMemory(const void* data, uint32_t size, void (*errorCallback)(int)) {
    return RunFromMemory(this, Assets(this, m_assets), data, size, errorCallback, &InstanceBody);
}

// What refers to other data goes first: the templates hold bindings and caches over skins and
// animations, and offsets of property tables. Skins and animations, which the bindings were made
// from, come last. Without any loaded chunk there is nothing to do, and a second call is harmless.
void ObjectSystem::UnloadAssetTables() {
    if (m_assets == nullptr) return;
    FreeInstances(m_assets);
    FreeTemplates(m_assets);
    FreeProperties(m_assets);
    FreeSkins(m_assets);
    FreeAnims(m_assets);
    delete m_assets;
    m_assets = nullptr;
    // These point into memory that is now freed, set earlier by SetTemplateTable and SetSkinTable,
    // so they must not outlive it.
    m_templates = nullptr;
    m_templateCount = 0;
    m_skins = nullptr;
    m_skinCount = 0;
}

// --- Lookups -------------------------------------------------------------------------------

ObjectTemplate* ObjectSystem::FindTemplate(const char* name) const {
    // The loaded flag keeps a half-built table out of reach while the chunk is still being read.
    if (m_assets == nullptr || name == nullptr || !m_assets->templatesLoaded) return nullptr;
    int32_t index = KIV_HashTable::FindIndex(name, &m_assets->objdefTable);
    return index >= 0 && uint32_t(index) < m_assets->templateCount ? &m_assets->templates[index] : nullptr;
}

// Answers false for a null template, a template without property table or a missing key, and
// leaves the output as it was. The output needs 32 bytes.
bool ObjectSystem::GetTemplateString(const ObjectTemplate* objectTemplate, const char* key, char* out) {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    const PropertyTable* table = ObjDefProperties(def);
    return table != nullptr && GetPropertyString(&table->m_keys, key, table->m_values, out);
}

// Found by file name without folder and extension, in any case, as CompareStoredPath compares it.
// Null before the skin chunk is loaded, which is why template loading depends on the chunk order.
ANM_Skin* ObjectSystem::FindSkin(const char* name) const {
    if (m_assets == nullptr || name == nullptr || !m_assets->skinsLoaded) return nullptr;
    int32_t index = KIV_HashTable::FindIndex(name, &m_assets->skinTable);
    return index >= 0 && size_t(index) < m_assets->skins.size() ? m_assets->skins[size_t(index)] : nullptr;
}

ANM_Anim* ObjectSystem::FindAnim(const char* name) const {
    if (m_assets == nullptr || name == nullptr || !m_assets->animsLoaded) return nullptr;
    int32_t index = KIV_HashTable::FindIndex(name, &m_assets->animTable);
    return index >= 0 && size_t(index) < m_assets->anims.size() ? m_assets->anims[size_t(index)] : nullptr;
}

namespace {

// The index of the animation whose root record is at this address, or -1.
// Animation images lie back to back in the block and each root lies inside
// its image, so the roots ascend with their indices.
int32_t AnimIndexAt(const LevelAssets* a, const void* at) {
    if (a == nullptr || at == nullptr) return -1;
    const auto address = reinterpret_cast<uintptr_t>(at);
    // The search finds the first root at or after the address, and only an exact hit counts. With
    // roots at 100, 500 and 900, the address 500 gives 1, while 501 finds 900 and gives -1.
    auto found = std::lower_bound(
        a->anims.begin(), a->anims.end(), address,
        [](ANM_Anim* anim, uintptr_t key) { return reinterpret_cast<uintptr_t>(anim) < key; });
    if (found == a->anims.end() || reinterpret_cast<uintptr_t>(*found) != address) return -1;
    return int32_t(found - a->anims.begin());
}

}  // namespace

// Works by address alone and never reads through the pointer, so a null pointer or one that is no
// animation simply gives -1.
int32_t ObjectSystem::GetAnimIndex(const ANM_Anim* anim) const {
    return AnimIndexAt(m_assets, anim);
}

ANM_Anim* ObjectSystem::GetAnimByIndex(int32_t index) const {
    if (m_assets == nullptr || index < 0 || size_t(index) >= m_assets->anims.size()) return nullptr;
    return m_assets->anims[size_t(index)];
}

uint32_t ObjectSystem::GetAnimCount() const {
    return m_assets != nullptr ? uint32_t(m_assets->anims.size()) : 0;
}

// Offsets are from the start of the animation block, so they hold when the block lies elsewhere
// the next time. 0 stands for no animation, and AnimOffsetToPointer turns it back into null.
uint32_t ObjectSystem::AnimPointerToOffset(const ANM_Anim* anim) const {
    if (anim == nullptr || m_assets == nullptr || m_assets->animBlock == nullptr) return 0;
    const auto* at = reinterpret_cast<const uint8_t*>(anim);
    if (at < m_assets->animBlock || at >= m_assets->animBlock + m_assets->animBlockSize) return 0;
    return uint32_t(at - m_assets->animBlock);
}

ANM_Anim* ObjectSystem::AnimOffsetToPointer(uint32_t offset) const {
    // Offsets come back from saved games: only the start of an animation's
    // root record gives a pointer, anything else (outside the block too) null.
    if (offset == 0 || m_assets == nullptr || m_assets->animBlock == nullptr ||
        offset >= m_assets->animBlockSize)
        return nullptr;
    const int32_t index = AnimIndexAt(m_assets, m_assets->animBlock + offset);
    return index >= 0 ? m_assets->anims[size_t(index)] : nullptr;
}

// An empty name is refused before the lookup, since a template record may leave its table name
// empty.
PropertyTable* ObjectSystem::FindPropertyTable(const char* name) const {
    if (name == nullptr || name[0] == '\0' || m_assets == nullptr || !m_assets->propertiesLoaded)
        return nullptr;
    int32_t index = KIV_HashTable::FindIndex(name, &m_assets->tableNames);
    return index >= 0 && uint32_t(index) < m_assets->tableCount ? &m_assets->tables[index] : nullptr;
}

namespace {

// The variant named like the skin file of the LOD (no folder, no extension), or -1.
int32_t VariantNamedLikeLodSkin(const ObjectSystem* system, const ObjectDef* def, int32_t lod) {
    // If the skin of the LOD is stored as "chars\guard_col.skn", the variant called "guard_col" is
    // the one. The LOD name finds the skin, but it is the skin's own file name that is compared.
    if (def == nullptr || lod < 0 || uint32_t(lod) >= def->m_lodCount) return -1;
    const ANM_Skin* skin = system->FindSkin(ObjDefLodName(def, uint32_t(lod)));
    if (skin == nullptr) return -1;
    char base[64];
    BaseName(SkinName(skin), base, sizeof(base));
    return KIV_HashTable::FindIndex(base, ObjDefVariantTable(def));
}

}  // namespace

// Usable only after BuildModelTable has run for the template: without a binding of variant 0 at
// this LOD there is nothing to collide with, and the answer is -1.
int32_t ObjectSystem::FindCollisionVariant(const ObjectTemplate* objectTemplate, int32_t lod) const {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr || lod < 0 || uint32_t(lod) >= def->m_lodCount) return -1;
    // Variant 0's binding at the LOD is made from that LOD's skin.
    if (ObjDefModel(def, 0, uint32_t(lod)) == nullptr) return -1;
    return VariantNamedLikeLodSkin(this, def, lod);
}

// Binds each variant's animation to each LOD's skin and stores the results in the record's model
// table. It may run again later with a tree name or a variant name. With a variant name only
// variant 0 and that variant are bound, and since the whole table is cleared first, the other rows
// stay empty.
void ObjectSystem::BuildModelTable(ObjectTemplate* objectTemplate, const char* treeName,
                                   const char* variantName) {
    ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr) return;
    const uint32_t v = def->m_variantCount, l = def->m_lodCount;
    TemplateVariant* variants = TemplateVariants(objectTemplate);
    // 1: the collision variant is named like the collision LOD's skin file.
    const int32_t collisionVariant = VariantNamedLikeLodSkin(this, def, objectTemplate->m_collisionLod);
    // 2: the model table starts empty (bindings made for it before are freed).
    auto* models = static_cast<Ptr32<void>*>(MAP_Arena::FromOffset(def->m_models));
    std::unordered_set<ANM_SkinBinding*>* bindings = m_assets != nullptr ? &m_assets->bindings : nullptr;
    for (size_t i = 0; models != nullptr && bindings != nullptr && i < size_t(v) * l; ++i) {
        auto* old = static_cast<ANM_SkinBinding*>(models[i].Get());
        // Taking the pointer out of the owning set decides whether it is freed. Null entries and
        // pointers that are not in the set are passed over.
        if (bindings->erase(old) != 0) ANM_FreeSkinBinding(old);
    }
    if (models != nullptr) std::memset(static_cast<void*>(models), 0, size_t(v) * l * 4);
    PropertyTable* properties = ObjDefProperties(def);
    for (uint32_t g = 0; g < v; ++g) {
        const char* gName = ObjDefVariantName(def, g);
        if (g != 0 && variantName != nullptr && strcasecmp(variantName, gName) != 0) continue;
        // 3: the variant's animation and its length.
        ANM_Anim* anim = FindAnim(gName);
        if (variants != nullptr) {
            variants[g].m_anim.Set(anim);
            // Without an animation the length keeps its earlier value; after loading that is the
            // zero of the fresh array.
            if (anim != nullptr) variants[g].m_length = AnimLength(anim);
        }
        // 4: one binding per LOD.
        for (uint32_t o = 0; o < l && models != nullptr; ++o) {
            ANM_Skin* skin = FindSkin(ObjDefLodName(def, o));
            if (skin == nullptr) continue;
            // The collision variant is bound at the collision LOD alone. With 3 LODs and collision
            // LOD 2, its entries for LODs 0 and 1 stay null.
            if (int32_t(g) == collisionVariant && int32_t(o) != objectTemplate->m_collisionLod) continue;
            char tree[32] = {};
            const char* useTree = treeName;
            // A tree name from the caller wins. Otherwise an animation whose file name starts with
            // "mover_" may name its tree in a property that is called like the file; without that
            // property the name stays null.
            if (useTree == nullptr && anim != nullptr) {
                char base[64];
                BaseName(AnimName(anim), base, sizeof(base));
                if (strncasecmp(base, "mover_", 6) == 0 && TableString(properties, base, tree))
                    useTree = tree;
            }
            // The animation may be null here, as a variant without one still gets a binding for
            // each skin found. A binding enters the owning set before its pointer goes into the
            // table, so that FreeTemplates finds it.
            ANM_SkinBinding* binding = ANM_BindSkin(anim, useTree, skin);
            if (binding != nullptr && bindings != nullptr) bindings->insert(binding);
            models[size_t(g) * l + o].Set(binding);
        }
    }
}

SkinCollisionModel* ObjectSystem::GetCollisionModel(const ObjectTemplate* objectTemplate) const {
    // Index 0 means that the pointer is no template of the table; the models are stored from 0,
    // hence the subtraction below.
    const uint32_t index = GetTemplateIndex(objectTemplate);
    if (m_assets == nullptr || index == 0 || index > m_assets->collisionModels.size()) return nullptr;
    CollisionModelStore* store = m_assets->collisionModels[index - 1].get();
    return store != nullptr ? &store->model : nullptr;
}

uint32_t ObjectSystem::GetBoundModelCount() const {
    return m_assets != nullptr ? uint32_t(m_assets->bindings.size()) : 0;
}

uint32_t ObjectSystem::GetSharedGroupCount() const {
    return m_assets != nullptr ? m_assets->groupCount : 0;
}

// Gives the address of the slot, not its content, so that the caller can store a cache there. It
// is valid until the templates are freed.
void** ObjectSystem::GetSharedCacheSlot(uint32_t group) const {
    if (m_assets == nullptr || group >= m_assets->groupCount) return nullptr;
    return &m_assets->sharedCaches[group];
}

uint32_t* ObjectSystem::GetSharedStampSlot(uint32_t group) const {
    if (m_assets == nullptr || group >= m_assets->groupCount) return nullptr;
    return &m_assets->sharedStamps[group];
}

// --- Property readers ------------------------------------------------------------------------

bool ObjectSystem::GetPropertyRaw(const KIV_HashTable* table, const char* key, const void* const* values,
                                  const void** out) {
    // The index is used on the value array without a bound, because AttachKeyTable checked all
    // indices against the number of values. Keys and values passed in must therefore belong to the
    // same table. With a null output the call just tells whether the key exists.
    if (table == nullptr || values == nullptr || key == nullptr) return false;
    int32_t index = KIV_HashTable::FindIndex(key, table);
    if (index < 0) return false;
    if (out != nullptr) *out = values[index];
    return true;
}

// Copies at most 31 characters and always ends the text, so the output must have 32 bytes; a text
// of 40 characters is cut to its first 31.
bool ObjectSystem::GetPropertyString(const KIV_HashTable* table, const char* key, const void* const* values,
                                     char* out) {
    const void* value = nullptr;
    if (!GetPropertyRaw(table, key, values, &value)) return false;
    if (out != nullptr) {
        const char* text = static_cast<const char*>(value);
        size_t n = 0;
        while (n < 31 && text[n] != '\0') {
            out[n] = text[n];
            ++n;
        }
        out[n] = '\0';
    }
    return true;
}

bool ObjectSystem::GetPropertyWord(const KIV_HashTable* table, const char* key, const void* const* values,
                                   uint32_t* out) {
    const void* value = nullptr;
    if (!GetPropertyRaw(table, key, values, &value)) return false;
    // Copied byte by byte, because a value may start at any offset of its data and need not be
    // word-aligned.
    if (out != nullptr) std::memcpy(out, value, sizeof(*out));
    return true;
}

// Any word other than 0 counts as true. A missing key answers false and leaves the output alone,
// which differs from a key whose value is 0.
bool ObjectSystem::GetPropertyBool(const KIV_HashTable* table, const char* key, const void* const* values,
                                   bool* out) {
    uint32_t word = 0;
    if (!GetPropertyWord(table, key, values, &word)) return false;
    if (out != nullptr) *out = word != 0;
    return true;
}

// --- Instances -------------------------------------------------------------------------------

uint32_t ObjectSystem::GetInstanceCount() const {
    return m_assets != nullptr ? uint32_t(m_assets->instances.size()) : 0;
}

// Instance numbers start at 1, and 0 means none. The record lies in the instance block and is
// valid until UnloadAssetTables.
const InstanceRecord* ObjectSystem::FindInstanceRecord(uint32_t instanceNumber) const {
    if (m_assets == nullptr || instanceNumber == 0 || instanceNumber > m_assets->instances.size())
        return nullptr;
    return reinterpret_cast<const InstanceRecord*>(m_assets->instances[instanceNumber - 1].record);
}

// Keys and values belong together: the index found in the keys counts from the returned value
// pointer. Both outputs are written on success only, and neither may be null.
bool ObjectSystem::GetInstanceValues(uint32_t instanceNumber, const KIV_HashTable** keys,
                                     const void* const** values) const {
    if (m_assets == nullptr || instanceNumber == 0 || instanceNumber > m_assets->instances.size())
        return false;
    const LevelAssets::Instance& instance = m_assets->instances[instanceNumber - 1];
    *keys = &instance.keys;
    *values = m_assets->instanceValues.data() + instance.firstValue;
    return true;
}
