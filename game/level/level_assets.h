// The level's asset tables: skins, animations, property tables, object
// templates and placed instances, loaded from their chunks and used in place.
//
// Chunk payloads (little-endian 32-bit words, offsets in bytes):
//
//   skins       0x0BADF00D   u32 N, N bytes name hash image, u32 S, S skin images; image k+1
//                            starts at image k + (its size & ~31) + 32
//   animations  0x00C0FFEE   u32 N, N bytes name hash image, u32 A, A animation images back to back
//   properties  0x00BEADED   u32 N, N bytes table-name hash image, u32 T, T tables of
//                            {u32 K, K bytes key hash image, u32 n, u32 d, n x u32 value offsets
//                            (from the end of the offset array), d bytes of values}
//   templates   0x00BADA55   u32 N, N bytes objdef hash image, u32 C, C objdef records
//   instances   0xBABEBABE   u32 G, G x {u32 count, count instance records}
//
// Objdef record (offsets 44 to 56 are counted from the record's offset 4):
//
//   0  u32 size   4 char[32] name   36 u32 V   40 u32 L
//   44 variant hash image   48 V x char[32] variant names   52 L x char[32] LOD (skin) names
//   56 model table of V x L words, then char[32] property table name, then L u32 LOD cut-offs
//   60, 64  written at load
//
// After loading, the record's words 0, 44, 48, 52, 56, 60 and 64 hold 32-bit
// arena offsets (Ptr32): the variant hash table, the three name arrays, the
// model table, the PropertyTable and the cut-off array. Everything those
// words can point at is allocated in the image arena.
//
// Hash image payloads: the names of skins, animations, objdefs and variants
// are compared with the records the payload's first word indexes; the
// payloads of property-table names and property keys are {u32 index, name
// bytes up to the end of the payload}. Every index is checked against its
// table's count when the chunk is loaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/containers/kiv_hashtable.h"
#include "engine/maplib/map_arena.h"
#include "game/objects/object_template.h"

struct BIG_Loader;
struct ANM_Anim;
struct ANM_Skin;
struct KIV_Matrix;

// One property table of the property chunk.
struct PropertyTable {
    KIV_HashTable m_keys;    // bound to m_image
    const uint8_t* m_image;  // the key hash image inside the chunk
    const void** m_values;   // per value index its address in the chunk
    uint32_t m_count;        // n
};

// A placed instance as stored; the key hash image follows at offset 92.
struct InstanceRecord {
    uint32_t m_size;
    char m_templateName[32];
    uint32_t m_spawnFlags;
    float m_placement[12];        // rows 0 to 2 of the placement matrix
    uint32_t m_valueTableOffset;  // from offset 92
};
static_assert(sizeof(InstanceRecord) == 92, "instance records have a 92-byte header");

// Per variant of a template: animation length in seconds, a word 0 at load, the animation.
struct TemplateVariant {
    float m_length;
    uint32_t m_word;
    Ptr32<ANM_Anim> m_anim;
};
static_assert(sizeof(TemplateVariant) == 12);

// Names of the root records of skin and animation images: the name text at offset 52.
constexpr uint32_t ANM_ROOT_NAME_OFFSET = 52;
// Largest "scale_total" accepted (a template's scale table is allocated from it).
constexpr int32_t TEMPLATE_MAX_SCALES = 1024;
// Largest number of placed instances (an instance number has 10 bits in a save id).
constexpr uint32_t LEVEL_MAX_INSTANCES = 1023;
// Zeroed bytes kept behind every chunk block, so that a value read near the
// end of the data (a word, or a string cut at 31 characters) stays in the block.
constexpr uint32_t LEVEL_CHUNK_PADDING = 32;

// The loaders as the level's chunk dispatcher calls them (owner: the ObjectSystem).
void ReadSkinChunk(BIG_Loader* loader, uint32_t size, void* owner);
void ReadAnimChunk(BIG_Loader* loader, uint32_t size, void* owner);
void ReadPropertyChunk(BIG_Loader* loader, uint32_t size, void* owner);
void ReadTemplateChunk(BIG_Loader* loader, uint32_t size, void* owner);
void ReadInstanceChunk(BIG_Loader* loader, uint32_t size, void* owner);

// Objdef members after loading.
KIV_HashTable* ObjDefVariantTable(const ObjectDef* def);
// Variant i's name (32-byte field, terminated at load), or null past the count.
const char* ObjDefVariantName(const ObjectDef* def, uint32_t index);
const char* ObjDefLodName(const ObjectDef* def, uint32_t index);
// Model table entry [variant x L + lod], or null.
void* ObjDefModel(const ObjectDef* def, uint32_t variant, uint32_t lod);
PropertyTable* ObjDefProperties(const ObjectDef* def);
const uint32_t* ObjDefLodCutoffs(const ObjectDef* def);
// Template members after loading.
TemplateVariant* TemplateVariants(const ObjectTemplate* objectTemplate);
const float* TemplateScale(const ObjectTemplate* objectTemplate, uint32_t index);

// An animation's length in seconds: (end - start) / (the two time-scale factors); 0 without a scale.
float AnimLength(const struct ANM_Anim* anim);

// A loaded skin's render data: its geometry on the device, a render mode per
// mesh part and the parts' sort keys (object skins sort with the value 1.0,
// the landscape with 50.0). Released before the skin goes away.
void CreateSkinRenderData(ANM_Skin* skin, const KIV_Matrix* transform, float sortValue);
void ReleaseSkinRenderData(ANM_Skin* skin);
// A skin's geometry made on the device again after a reset (or released
// before one). Made, every shaded part is checked against its render mode's
// texture channels again (parts whose mesh lacks a coordinate set its shader
// reads are reported in "skinmesh.err" and not drawn).
void RegisterSkinGeometry(ANM_Skin* skin, bool create);

// The name stored in a skin or animation root record.
const char* AnimName(const ANM_Anim* anim);
const char* SkinName(const ANM_Skin* skin);

// Compare callback of key tables: payload {u32 index, name}; user data is the table.
int ComparePropertyKey(void* userData, const char* name, const void* payload);
// Binds the table to a key hash image and checks that every entry's index is
// below limit; false (reported) when the image is refused.
bool AttachKeyTable(KIV_HashTable* table, void* image, size_t imageSize, uint32_t limit, size_t* used);
// Checks an instance record of the given size (the bytes from the record's
// start) and answers its key image, image size, value count n, and the start
// of its values; false when a size or offset does not fit.
bool ParseInstanceValues(const uint8_t* record, uint32_t size, uint32_t* imageSize, uint32_t* count,
                         const uint32_t** offsets, const uint8_t** data, uint32_t* dataSize);
