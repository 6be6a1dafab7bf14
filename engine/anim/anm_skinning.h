// Skin binding and skinning: the bones of a skin's meshes resolved to the
// nodes of one tree of one animation, skin matrices (node world x bind
// matrix) once per stamp, bone palettes for the graphics device, software
// skinning of positions and normals, and face and vertex normals.
//
//   ANM_BindSkin (animation, tree name or null, skin) -> binding, or null without meshes
//   ANM_BindMesh (tree, mesh)                          -> per-mesh binding
//   ANM_FreeSkinBinding
//   ANM_ComputeSkinMatrices / ANM_ComputeMeshSkinMatrices / ANM_ComputePrimitiveSkinMatrices
//   ANM_BuildBonePalette (out, capacity, bound nodes, primitive, cache) -> palette size
//   ANM_SkinVertices / ANM_SkinAllVertices
//   ANM_ComputeFaceNormals / ANM_ComputeVertexNormals
//
// Bindings live in the image arena (the level's model tables keep them as
// 32-bit offsets).
#pragma once
#include <cstdint>

#include "engine/anim/anm_eval.h"
#include "engine/anim/anm_skin.h"

// The bone count and one node per bone of the mesh, in bone order (null: not found).
struct ANM_BoundNodes {
    uint32_t count;
    Ptr32<ANM_Node> nodes[1];  // really count of them
};

struct ANM_MeshBinding {
    Ptr32<ANM_Tree> tree;
    Ptr32<ANM_SkinMesh> mesh;
    ANM_BoundNodes bound;  // runs on
};

struct ANM_SkinBinding {
    uint32_t word0;
    Ptr32<ANM_Tree> tree;  // null when the animation has none
    Ptr32<ANM_Anim> anim;
    Ptr32<ANM_Skin> skin;
    uint32_t positionCount;  // over all meshes
    uint32_t meshCount;
    Ptr32<ANM_MeshBinding> meshes[1];  // really meshCount of them
};

// The graphics device's limit; larger palettes are reported.
constexpr uint32_t ANM_PALETTE_LIMIT = 17;

ANM_SkinBinding* ANM_BindSkin(ANM_Anim* anim, const char* treeName, ANM_Skin* skin);
ANM_MeshBinding* ANM_BindMesh(ANM_Tree* tree, ANM_SkinMesh* mesh);
void ANM_FreeSkinBinding(ANM_SkinBinding* binding);

void ANM_ComputeSkinMatrices(ANM_Channel* channels, uint32_t channelCount, ANM_Cache* cache, uint32_t stamp,
                             float blendWeight, uint32_t flags);
void ANM_ComputeMeshSkinMatrices(uint32_t meshIndex, ANM_Channel* channels, uint32_t channelCount,
                                 ANM_Cache* cache, uint32_t stamp, float blendWeight, uint32_t flags);
void ANM_ComputePrimitiveSkinMatrices(uint32_t primitiveIndex, ANM_Channel* channels, uint32_t channelCount,
                                      ANM_Cache* cache, uint32_t stamp, float blendWeight, uint32_t flags);

// Entry i: the skin matrix of palette bone i's node, or null. At most
// capacity entries are written; the answer is the palette's whole size.
uint32_t ANM_BuildBonePalette(const KIV_Matrix** out, uint32_t capacity, const ANM_BoundNodes* nodes,
                              const ANM_Primitive* primitive, const ANM_Cache* cache);

// Outputs are indexed by position index and normal index: the position
// output holds the mesh's position count of 3-float entries, the normal
// output its normal count. Either may be null.
void ANM_SkinVertices(const ANM_BoundNodes* nodes, const ANM_Primitive* primitive, const ANM_Cache* cache,
                      float* positions, float* normals);
void ANM_SkinAllVertices(const ANM_SkinMesh* mesh, const ANM_BoundNodes* nodes, const ANM_Cache* cache,
                         float* positions, float* normals);

// One 3-float normal per triangle of the mesh's triangle lists, in order;
// positions are indexed by position index.
void ANM_ComputeFaceNormals(float* out, const ANM_SkinMesh* mesh, const float* positions);
void ANM_ComputeVertexNormals(const ANM_SkinMesh* mesh, float* normals, const float* faceNormals,
                              bool normalise);
