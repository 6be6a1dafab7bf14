// Skin files: a model's meshes (positions optionally weighted to bones,
// normals, texture coordinates, primitives, bones with bind matrices, bone
// palettes, materials) and the hardware vertex and index records the graphics
// device turns into buffers. Same image scheme as animation files
// (anm_anim.h); the heap root is the ANM_Skin record:
//
//   ANM_Skin   0 4 bytes  4 u16  6 u16 owns its block  8 the image block  12 pointer  16 4 bytes
//              20 typed-record table  24 bone-name dictionary (name -> value; bones refer to
//              names by their number in its order)  28 dictionary of mesh dictionaries
//              32 default mesh dictionary  36-48 4 x u32  52 the name
//   mesh       152 bytes (ANM_SkinMesh)   primitive 44   bone 88   palette 24   material 100
//
//   ANM_LoadSkin            (block or null, heap, file name or null) -> the skin or null
//   ANM_FixupSkin           (context, root)  -> the walk (loading, and writing back)
//   ANM_RegisterSkinGeometry(device, skin, create/release)
//   ANM_CountTriangles / ANM_GetTriangleIndices / ANM_GetTrianglePositions / ANM_GetTriangleVertices4
//   ANM_GetVertexPosition / ANM_GetVertexUV / ANM_GetVertexUVs
//   ANM_GetMeshName (mesh)
//
// The walk checks every count, first + count range, bone number, palette
// index, material number and per-vertex index against the image and the
// arrays it indexes, so that every reader below may index without checking.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/anim/anm_anim.h"
#include "engine/gfx/d3d/gfx_vertex.h"

class GFX_Device;
struct ANM_Skin;
struct ANM_SkinMesh;

constexpr uint32_t ANM_MAX_WEIGHTS = 5;
constexpr uint32_t ANM_NO_PALETTE = 0xFFFFFFFFu;

// Bytes of a position element with k bones per vertex: 12, 16, 24, 32, 40, 48.
inline uint32_t ANM_PositionStride(uint32_t weights) {
    return weights == 0 ? 12 : 8 + 8 * weights;
}

struct ANM_Material {
    uint32_t word0;
    Ptr32<void> pointer4;
    uint32_t renderSlot;  // filled at run time by the renderer (its render mode)
    uint8_t fields[88];
};
static_assert(sizeof(ANM_Material) == 100);

struct ANM_Primitive {
    uint32_t word0;
    Ptr32<ANM_SkinMesh> mesh;
    uint32_t word8;
    uint32_t word12;
    uint32_t material;
    uint32_t firstVertex;
    uint32_t vertexCount;
    int32_t palette;  // -1: none
    uint32_t indexCount;
    Ptr32<GFX_HWTriangles> hwTriangles;
    Ptr32<uint32_t> triangles;  // indexCount vertex numbers, three per triangle
};
static_assert(sizeof(ANM_Primitive) == 44);

struct ANM_Bone {
    uint32_t word0;
    Ptr32<void> pointer4;
    uint16_t nameNumber;
    uint16_t word10;
    KIV_Matrix bind;
    uint8_t tail[8];
};
static_assert(sizeof(ANM_Bone) == 88 && offsetof(ANM_Bone, bind) == 12);

struct ANM_Palette {
    uint32_t word0;
    Ptr32<void> pointer4;
    uint32_t words[2];
    uint32_t count;
    Ptr32<uint16_t> bones;  // into the mesh's bone list
};
static_assert(sizeof(ANM_Palette) == 24);

struct ANM_SkinMesh {
    uint32_t word0;
    Ptr32<ANM_Skin> skin;
    uint32_t words[2];
    uint32_t positionCount;
    uint32_t normalCount;
    uint32_t valueCount;
    uint32_t uvCount;
    uint32_t word32;
    uint32_t weights;  // bones per position element, 0-5
    Ptr32<uint8_t> positions;
    Ptr32<float> normals;
    Ptr32<uint32_t> values;
    Ptr32<float> uvs;
    uint32_t word56;
    Ptr32<uint32_t> faceLists;
    uint32_t vertexCount;
    Ptr32<GFX_HWVertices> hwVertices;
    Ptr32<uint32_t> positionIndex;
    Ptr32<uint32_t> normalIndex;
    Ptr32<uint32_t> otherIndex[4];
    Ptr32<uint32_t> uvIndex[4];
    Ptr32<MAP_Dictionary> pointerDictionary;
    Ptr32<MAP_Dictionary> valueDictionary;
    uint32_t materialCount;
    Ptr32<ANM_Material> materials;
    uint32_t primitiveCount;
    Ptr32<ANM_Primitive> primitives;
    uint32_t boneCount;
    Ptr32<ANM_Bone> bones;
    uint32_t paletteCount;
    Ptr32<ANM_Palette> palettes;

    // The position element of a position index: position, bone numbers, weights.
    const float* Position(uint32_t index) const {
        return reinterpret_cast<const float*>(positions.Get() + size_t(index) * ANM_PositionStride(weights));
    }
    // Triangles over all primitives (face numbers run over them in order).
    uint32_t FaceCount() const;
};
static_assert(sizeof(ANM_SkinMesh) == 152 && offsetof(ANM_SkinMesh, hwVertices) == 68 &&
              offsetof(ANM_SkinMesh, uvIndex) == 96 && offsetof(ANM_SkinMesh, palettes) == 148);

struct ANM_TypedTable {
    uint32_t word0;
    Ptr32<void> pointer4;
    uint32_t words[2];
    uint32_t word16;
    uint32_t count;
    Ptr32<Ptr32<uint8_t>> records;
};

struct ANM_Skin {
    uint32_t word0;
    uint16_t exporterWord;
    uint16_t ownsData;
    Ptr32<uint8_t> image;
    Ptr32<void> pointer12;
    uint32_t word16;
    Ptr32<ANM_TypedTable> typedRecords;
    Ptr32<MAP_Dictionary> boneNames;
    Ptr32<MAP_Dictionary> meshDictionaries;
    Ptr32<MAP_Dictionary> defaultMeshes;
    uint32_t exporterWords[4];
    char name[4];  // zero-terminated, runs on
};
static_assert(offsetof(ANM_Skin, ownsData) == 6 && offsetof(ANM_Skin, image) == 8 &&
              offsetof(ANM_Skin, name) == 52);

ANM_Skin* ANM_LoadSkin(void* image, MAP_Heap* heap, const char* fileName);
bool ANM_FixupSkin(MAP_FixupContext* context, ANM_Skin* root);
bool ANM_FixupSkinWalk(MAP_FixupContext* context, void* root, void* user);

// Every mesh of every mesh dictionary, in dictionary order.
template <typename Visit>
void ANM_ForEachSkinMesh(const ANM_Skin* skin, Visit visit);

void ANM_RegisterSkinGeometry(GFX_Device* device, ANM_Skin* skin, bool create);
void ANM_RegisterMeshGeometry(GFX_Device* device, ANM_SkinMesh* mesh, bool create);

uint32_t ANM_CountTriangles(const ANM_Primitive* primitive);
bool ANM_GetTriangleIndices(const ANM_Primitive* primitive, uint32_t triangle, uint16_t* out);
bool ANM_GetTrianglePositions(const ANM_Primitive* primitive, uint32_t triangle, float (*out)[3]);
bool ANM_GetTriangleVertices4(const ANM_Primitive* primitive, uint32_t triangle, float (*out)[4]);
void ANM_GetVertexPosition(const ANM_SkinMesh* mesh, uint32_t vertex, float* out);
void ANM_GetVertexUV(const ANM_SkinMesh* mesh, float* out, uint32_t vertex, uint32_t channel);
// ANM_GetVertexUV of the vertices first..first + count - 1, the i-th written at out + i x stride (floats).
void ANM_GetVertexUVs(const ANM_SkinMesh* mesh, uint32_t first, uint32_t count, uint32_t channel, float* out,
                      size_t stride);
const char* ANM_GetMeshName(const ANM_SkinMesh* mesh);
// The name of a bone (its number in the skin's bone-name dictionary), or null.
const char* ANM_GetBoneName(const ANM_Skin* skin, const ANM_Bone* bone);

// --- Compressed vertex streams -------------------------------------------------------------
// One component of vertex v from the streams of a hardware vertex record: the
// descriptor {stream, byte offset, storage type} names where and how it is
// stored; the value is dequantised as value x scale + offset when both are
// given. A component that does not fit its stream's stride reads as zeros.
void ANM_DecodeVertexComponent(float* out, const GFX_VertexElementDesc* descriptor, const float* offset,
                               const GFX_VertexStream* streams, uint32_t vertex, const float* scale);
void ANM_DecodeVertexPair(const GFX_VertexElementDesc* descriptor, const GFX_VertexStream* streams,
                          float* out, const float* offset, uint32_t vertex, const float* scale);

template <typename Visit>
void ANM_ForEachSkinMesh(const ANM_Skin* skin, Visit visit) {
    const MAP_Dictionary* dictionaries = skin != nullptr ? skin->meshDictionaries.Get() : nullptr;
    for (uint32_t d = 0; d < ANM_DictionaryCount(dictionaries); ++d) {
        auto* meshes = static_cast<MAP_Dictionary*>(ANM_EntryPointer(ANM_DictionaryEntry(dictionaries, d)));
        for (uint32_t m = 0; m < ANM_DictionaryCount(meshes); ++m) {
            MAP_DictEntry* entry = ANM_DictionaryEntry(meshes, m);
            visit(static_cast<ANM_SkinMesh*>(ANM_EntryPointer(entry)), MAP_EntryName(entry));
        }
    }
}
