/*
 * Turns vertex layouts into the form Direct3D takes and fixes up stored geometry records in place.
 * A layout comes either from a flexible-vertex-format code, which is spread over the element
 * slots, or from descriptors already in the record; compiling then derives the remaining fields,
 * with the hash last because it covers them. The built-in formats go through the same path once
 * and are shared by reference. The two fix-up functions work through a MAP_FixupContext and stop
 * at the first failure.
 */
#include "engine/gfx/d3d/gfx_vertex.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/maplib/map_image.h"
#include "platform/d3d9/d3d9_types.h"

namespace {

// Indexed by storage type code, so the order is part of the stored format. Codes can share a
// declaration type and differ only in component count: 1 to 4 are all UBYTE4N in 4 bytes, and the
// count is what tells how many of the bytes carry data.
const GFX_VertexTypeInfo kTypes[GFX_VERTEX_TYPES] = {
    {D3DDECLTYPE_UNUSED, 0, 0},   {D3DDECLTYPE_UBYTE4N, 1, 4}, {D3DDECLTYPE_UBYTE4N, 2, 4},
    {D3DDECLTYPE_UBYTE4N, 3, 4},  {D3DDECLTYPE_UBYTE4N, 4, 4}, {D3DDECLTYPE_SHORT2, 1, 4},
    {D3DDECLTYPE_SHORT2, 2, 4},   {D3DDECLTYPE_SHORT4, 3, 8},  {D3DDECLTYPE_SHORT4, 4, 8},
    {D3DDECLTYPE_SHORT2N, 1, 4},  {D3DDECLTYPE_SHORT2N, 2, 4}, {D3DDECLTYPE_SHORT4N, 3, 8},
    {D3DDECLTYPE_SHORT4N, 4, 8},  {D3DDECLTYPE_FLOAT1, 1, 4},  {D3DDECLTYPE_FLOAT2, 2, 8},
    {D3DDECLTYPE_FLOAT3, 3, 12},  {D3DDECLTYPE_FLOAT4, 4, 16}, {D3DDECLTYPE_DEC3N, 3, 4},
    {D3DDECLTYPE_D3DCOLOR, 1, 4},
};

// The usage and usage index of each slot; slots 6-8 are not used.
const uint8_t kSlotUsage[GFX_VERTEX_SLOTS][2] = {
    {D3DDECLUSAGE_POSITION, 0},
    {D3DDECLUSAGE_BLENDWEIGHT, 0},
    {D3DDECLUSAGE_NORMAL, 0},
    {D3DDECLUSAGE_COLOR, 0},
    {D3DDECLUSAGE_COLOR, 1},
    {D3DDECLUSAGE_FOG, 0},
    {0xFF, 0},
    {0xFF, 0},
    {0xFF, 0},
    {D3DDECLUSAGE_TEXCOORD, 0},
    {D3DDECLUSAGE_TEXCOORD, 1},
    {D3DDECLUSAGE_TEXCOORD, 2},
    {D3DDECLUSAGE_TEXCOORD, 3},
    {D3DDECLUSAGE_BLENDINDICES, 0},
    {D3DDECLUSAGE_BINORMAL, 0},
    {D3DDECLUSAGE_TANGENT, 0},
};

// The built-in formats: code and stride.
const uint32_t kBuiltin[GFX_BUILTIN_FORMATS][2] = {
    {0x142, 24}, {0x152, 36}, {0x42, 16},  {0xc2, 20},     {0x10142, 28},      {0x112, 32}, {0x212, 40},
    {0x312, 48}, {0x412, 56}, {0x1d2, 40}, {0x150342, 52}, {GFX_FVF_MODEL, 0}, {0x442, 48},
};

}  // namespace

const GFX_VertexTypeInfo& GFX_GetVertexTypeInfo(uint32_t type) {
    return kTypes[type < uint32_t(GFX_VERTEX_TYPES) ? type : 0];
}

uint32_t GFX_VertexFormatHash(const GFX_VertexFormat& format) {
    GFX_VertexFormat copy = format;
    // Both fields are zeroed in a copy, so a record hashes the same before and after it is
    // registered. All other bytes count, including the stride and the descriptors of absent
    // elements.
    copy.hash = 0;
    copy.declaration = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
    uint32_t h = 0, s = 0;
    for (size_t i = 0; i < sizeof(copy); ++i) {
        // The rotation runs 0, 7, 14, 21, 4 and so on, which makes the hash depend on byte order.
        // Bytes 1, 2, 3 from the start would give 1, then 2 + (1 << 7) = 130, then 3 + (130 << 14)
        // = 2129923.
        h = bytes[i] + std::rotl(h, int(s));
        s = (s + 7) % 24;
    }
    return h;
}

bool GFX_CompileVertexFormat(GFX_VertexFormat* f) {
    // All descriptors are checked before anything is written, so a refused record keeps its old
    // contents.
    for (const GFX_VertexElementDesc& e : f->elements)
        if (e.present && (e.type == 0 || e.type >= GFX_VERTEX_TYPES || e.stream > 1)) return false;
    uint32_t mask = 0, textureSets = 0, boneWeights = 0;
    GFX_DeclElement list[17] = {};
    int count = 0;
    for (int slot = 0; slot < GFX_VERTEX_SLOTS; ++slot) {
        const GFX_VertexElementDesc& e = f->elements[slot];
        if (!e.present || kSlotUsage[slot][0] == 0xFF) continue;
        mask |= 1u << slot;
        // This is the highest set present plus one, not a count: a format with only set 2 reports
        // 3.
        if (slot >= GFX_SLOT_TEXCOORD0 && slot < GFX_SLOT_TEXCOORD0 + 4)
            textureSets = uint32_t(slot - GFX_SLOT_TEXCOORD0) + 1;
        // The weight count comes from the type of the bone indices, not of the weights: type code
        // 2 has two components and gives 2.
        if (slot == GFX_SLOT_BLENDINDICES) boneWeights = kTypes[e.type].components;
        list[count++] = {e.stream,           e.offset, kTypes[e.type].declType, 0, kSlotUsage[slot][0],
                         kSlotUsage[slot][1]};
    }
    std::stable_sort(list, list + count, [](const GFX_DeclElement& a, const GFX_DeclElement& b) {
        return a.stream != b.stream ? a.stream < b.stream : a.offset < b.offset;
    });
    // The end marker Direct3D expects. At most 13 slots have a usage, so it fits in the 17
    // entries, and the zeroed entries after it keep the hash repeatable.
    list[count] = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    f->elementMask = mask;
    f->textureSets = uint8_t(textureSets);
    f->boneWeights = uint8_t(boneWeights);
    std::memcpy(f->declElements, list, sizeof(list));
    f->hash = GFX_VertexFormatHash(*f);
    return true;
}

// Elements are packed in the order of the put calls, each at the running offset. Code 0x152 gives
// position 12, normal 12, colour 4 and one set of two floats 8, a stride of 36. The model code
// returns early with no elements, since such geometry carries its own format.
GFX_VertexFormat GFX_VertexFormatFromFVF(uint32_t fvf) {
    GFX_VertexFormat f{};
    f.fvf = fvf;
    if (fvf == GFX_FVF_MODEL) return f;
    uint32_t offset = 0;
    auto put = [&](int slot, uint8_t type) {
        f.elements[slot] = {0, uint8_t(offset), type, 1};
        offset += kTypes[type].bytes;
    };
    put(GFX_SLOT_POSITION, 15);
    if (fvf & D3DFVF_NORMAL) put(GFX_SLOT_NORMAL, 15);
    if (fvf & D3DFVF_DIFFUSE) put(GFX_SLOT_COLOUR0, 18);
    if (fvf & D3DFVF_SPECULAR) put(GFX_SLOT_COLOUR1, 18);
    const uint32_t sets = std::min<uint32_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 4);
    static const uint8_t kSetTypes[4] = {14, 15, 16, 13};  // by the two size bits: 2, 3, 4, 1 floats
    for (uint32_t i = 0; i < sets; ++i)
        put(GFX_SLOT_TEXCOORD0 + int(i), kSetTypes[(fvf >> (16 + 2 * i)) & 3]);
    f.stride = offset;
    GFX_CompileVertexFormat(&f);
    return f;
}

// The table is built on the first call. An index out of range, GFX_FORMAT_NONE included, gives
// format 0.
const GFX_VertexFormat& GFX_BuiltinVertexFormat(uint32_t index) {
    static const struct Table {
        GFX_VertexFormat formats[GFX_BUILTIN_FORMATS];
        Table() {
            for (int i = 0; i < GFX_BUILTIN_FORMATS; ++i) {
                formats[i] = GFX_VertexFormatFromFVF(kBuiltin[i][0]);
                formats[i].stride = kBuiltin[i][1];
                // The stride has just been set from the table and is part of the hash; the model
                // format also left GFX_VertexFormatFromFVF without one.
                formats[i].hash = GFX_VertexFormatHash(formats[i]);
            }
        }
    } table;
    return table.formats[index < uint32_t(GFX_BUILTIN_FORMATS) ? index : 0];
}

bool GFX_FixupHWVertices(MAP_FixupContext* context, GFX_HWVertices* record) {
    MAP_FixupSlot(context, &record->first, 1, 1);
    MAP_FixupSlot(context, &record->second, 1, 1);
    if (context->Failed() ||
        !MAP_FixupWrite(context, &record->flags,
                        offsetof(GFX_HWVertices, streams) - offsetof(GFX_HWVertices, flags)))
        return false;
    for (GFX_VertexStream& stream : record->streams) {
        if (!MAP_FixupWrite(context, &stream.stride, sizeof(stream) - 4)) return false;
        // The product is taken in 64 bits: 0x10000000 vertices of 16 bytes would wrap to 0 in 32
        // bits and pass the size test below.
        const uint64_t bytes = uint64_t(record->vertexCount) * stream.stride;
        if (bytes > context->m_size)
            return MAP_FixupFail(context, "a vertex stream is larger than its image");
        const void* data = MAP_FixupSlot(context, &stream.data, bytes == 0 ? 1 : size_t(bytes), 1);
        if (context->Failed()) return false;
        if (data != nullptr && bytes != 0 && !MAP_FixupRead(context, data, size_t(bytes))) return false;
    }
    return MAP_FixupWrite(context, &record->format, sizeof(record->format));
}

bool GFX_FixupHWTriangles(MAP_FixupContext* context, GFX_HWTriangles* record, const void* primitive) {
    if (!MAP_FixupWrite(context, &record->word0, 4)) return false;
    const void* owner = MAP_FixupSlot(context, &record->primitive, 1, 4);
    if (context->Failed()) return false;
    // The owner is compared only while the context is checking, and a null owner is let through.
    if (context->m_checking && owner != nullptr && owner != primitive)
        return MAP_FixupFail(context, "a triangle record belongs to another primitive");
    if (!MAP_FixupWrite(context, &record->flags,
                        offsetof(GFX_HWTriangles, indices) - offsetof(GFX_HWTriangles, flags)))
        return false;
    const uint64_t bytes = uint64_t(record->indexCount) * 2;
    if (bytes > context->m_size) return MAP_FixupFail(context, "a strip is larger than its image");
    const void* indices = MAP_FixupSlot(context, &record->indices, bytes == 0 ? 1 : size_t(bytes), 2);
    if (context->Failed()) return false;
    // Null indices are accepted only for a strip with an index count of 0.
    if (indices == nullptr && bytes != 0) return MAP_FixupFail(context, "a strip's indices are missing");
    return indices == nullptr || bytes == 0 || MAP_FixupRead(context, indices, size_t(bytes));
}
