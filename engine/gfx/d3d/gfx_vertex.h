// Vertex formats and the records of model geometry.
//
// A vertex format names up to 16 elements in fixed slots, each with its
// stream, byte offset, storage type and a presence byte; compiling it derives
// the element mask, the bone-weight and texture-set counts, the element list
// Direct3D takes and a hash. The same record is stored inside skin files, so
// its layout is fixed (224 bytes):
//
//   0   u32 hash                  16  u8 bone weights        20   16 x {stream, offset, type, present}
//   4   u32 stride                17  u8 texture sets        84   u32 declaration (filled at registration)
//   8   u32 flexible-format code  18  2 bytes                88   17 x 8 bytes element list
//   12  u32 element mask
//
// Model geometry (skins) comes in two records, also stored in skin files:
//
//   hardware vertices (376 bytes)            hardware triangles (64 bytes)
//   0    pointer                              4    pointer to the owning primitive
//   4    pointer (relocated)                  8    flags: 1 registered, 2 channels examined,
//   8    flags: 1 registered                       4 not to be drawn
//   12   vertex count                         16   index count (one triangle strip)
//   16   96 bytes of decoding constants       24   index buffer (filled at registration)
//   112  2 x {data, stride, buffer, 8 bytes}  60   pointer to the 16-bit strip indices
//   152  the vertex format
//
// The 32-bit slots that hold device objects (declaration, buffers) keep a
// number of the device's object table, never an address.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/maplib/map_arena.h"

struct MAP_FixupContext;

constexpr int GFX_VERTEX_SLOTS = 16;
constexpr int GFX_VERTEX_TYPES = 19;
constexpr int GFX_BUILTIN_FORMATS = 13;
constexpr uint32_t GFX_FORMAT_NONE = 13;   // "no format yet"
constexpr uint32_t GFX_FORMAT_MODEL = 11;  // model geometry with its own format
constexpr uint32_t GFX_FVF_MODEL = 0x80000000u;

// Element slots.
enum : int {
    GFX_SLOT_POSITION = 0,
    GFX_SLOT_BLENDWEIGHT = 1,
    GFX_SLOT_NORMAL = 2,
    GFX_SLOT_COLOUR0 = 3,
    GFX_SLOT_COLOUR1 = 4,
    GFX_SLOT_FOG = 5,
    GFX_SLOT_TEXCOORD0 = 9,  // to 12 for sets 0-3
    GFX_SLOT_BLENDINDICES = 13,
    GFX_SLOT_BINORMAL = 14,
    GFX_SLOT_TANGENT = 15,
};

struct GFX_VertexElementDesc {
    uint8_t stream;
    uint8_t offset;
    uint8_t type;  // 0-18
    uint8_t present;
};

struct GFX_DeclElement {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    uint8_t usageIndex;
};

struct GFX_VertexFormat {
    uint32_t hash;
    uint32_t stride;
    uint32_t fvf;
    uint32_t elementMask;
    uint8_t boneWeights;
    uint8_t textureSets;
    uint8_t unused[2];
    GFX_VertexElementDesc elements[GFX_VERTEX_SLOTS];
    uint32_t declaration;  // the device's number of its declaration; 0 none
    GFX_DeclElement declElements[17];
};
static_assert(sizeof(GFX_VertexFormat) == 224 && offsetof(GFX_VertexFormat, declaration) == 84);

struct GFX_VertexStream {
    Ptr32<uint8_t> data;
    uint32_t stride;
    uint32_t buffer;  // the device's number of the vertex buffer; 0 none
    uint8_t unused[8];
};

enum : uint32_t {
    GFX_HW_REGISTERED = 1,
    GFX_HW_CHANNELS_EXAMINED = 2,
    GFX_HW_NOT_DRAWN = 4,
};

struct GFX_HWVertices {
    Ptr32<void> first;
    Ptr32<void> second;
    uint32_t flags;
    uint32_t vertexCount;
    float decode[24];  // c16-c21: position scale, position offset, per channel (u, v scale, u, v offset)
    GFX_VertexStream streams[2];
    GFX_VertexFormat format;
};
static_assert(sizeof(GFX_HWVertices) == 376 && offsetof(GFX_HWVertices, format) == 152);

struct GFX_HWTriangles {
    uint32_t word0;
    Ptr32<void> primitive;  // its first vertex (u32 at 20) and vertex count (u32 at 24) bound the draw
    uint32_t flags;
    uint32_t word12;
    uint32_t indexCount;
    uint32_t word20;
    uint32_t buffer;  // the device's number of the index buffer; 0 none
    uint8_t unused[32];
    Ptr32<uint16_t> indices;
};
static_assert(sizeof(GFX_HWTriangles) == 64 && offsetof(GFX_HWTriangles, indices) == 60);

// Storage type codes: the Direct3D declaration type, component count and bytes.
struct GFX_VertexTypeInfo {
    uint8_t declType;
    uint8_t components;
    uint8_t bytes;
};
const GFX_VertexTypeInfo& GFX_GetVertexTypeInfo(uint32_t type);

// Derives the mask, the counts, the element list (sorted by stream, then
// offset) and the hash of a record from its descriptors; false (the record
// unchanged) when a present descriptor has an unknown type or a stream other than 0 and 1.
bool GFX_CompileVertexFormat(GFX_VertexFormat* format);
// The hash over the whole record with its hash and declaration fields taken as 0.
uint32_t GFX_VertexFormatHash(const GFX_VertexFormat& format);
// The built-in format 0-12 (compiled, without a declaration): its code and stride.
const GFX_VertexFormat& GFX_BuiltinVertexFormat(uint32_t index);
// The descriptors a flexible-vertex-format code gives (positions, normals,
// colours, coordinate sets, all in stream 0), compiled.
GFX_VertexFormat GFX_VertexFormatFromFVF(uint32_t fvf);

// Skin images hold both records; the skin's walk (map_image.h) hands each to
// these. Relocated: the record's two pointers and the streams' vertex data
// (each must hold vertex count x stride bytes of the image); the triangles'
// owning primitive (which must be the given one) and its strip indices.
// Registration writes the flags, the format and the buffer numbers later, so
// those are claimed for writing.
bool GFX_FixupHWVertices(MAP_FixupContext* context, GFX_HWVertices* record);
bool GFX_FixupHWTriangles(MAP_FixupContext* context, GFX_HWTriangles* record, const void* primitive);
