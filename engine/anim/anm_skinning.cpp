#include "engine/anim/anm_skinning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/kiv_debug.h"

namespace {

// A matrix as 12 plain floats (rows of the 3 x 4 part), its flags applied: a
// matrix without a linear part has the identity there, one without a
// translation has none.
struct Affine {
    float m[12];
};

Affine Dense(const KIV_Matrix& mat) {
    Affine a;
    const bool linear = (mat.flags & KIV_MATRIX_HAS_3X3) != 0;
    const bool moves = (mat.flags & KIV_MATRIX_TRANSLATION) != 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a.m[4 * r + c] = linear ? mat.m[4 * r + c] : (r == c ? 1.0f : 0.0f);
        a.m[4 * r + 3] = moves ? mat.m[4 * r + 3] : 0.0f;
    }
    return a;
}

const Affine kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The name of the tree a binding uses, as the messages quote it.
void ReportUnbound(const ANM_Skin* skin, const ANM_Anim* anim, const char* treeName) {
    if (treeName != nullptr)
        KIV_DebugPrint("Error binding : The SKN \"%s\" with ANM \"%s\" under tree \"%s\"\n", skin->name,
                       anim->name, treeName);
    else
        KIV_DebugPrint("Error binding : The SKN \"%s\" with ANM \"%s\" under the default tree\n", skin->name,
                       anim->name);
}

}  // namespace

ANM_Tree* ANM_ChannelTree(const ANM_Channel* channel) {
    return channel != nullptr && channel->binding != nullptr ? channel->binding->tree.Get() : nullptr;
}

const ANM_Anim* ANM_ChannelAnim(const ANM_Channel* channel) {
    return channel != nullptr && channel->binding != nullptr ? channel->binding->anim.Get() : nullptr;
}

namespace {

// A mesh binding; without bones (no animation) its node list is empty.
ANM_MeshBinding* BindMeshBones(ANM_Tree* tree, ANM_SkinMesh* mesh, bool withBones) {
    if (mesh == nullptr) return nullptr;
    const uint32_t bones = withBones ? mesh->boneCount : 0;
    const size_t bytes = offsetof(ANM_MeshBinding, bound.nodes) + size_t(bones) * 4 + 4;
    auto* binding = static_cast<ANM_MeshBinding*>(MAP_MemAlloc(nullptr, bytes, true, 2));
    if (binding == nullptr) return nullptr;
    binding->tree.Set(tree);
    binding->mesh.Set(mesh);
    binding->bound.count = bones;
    const ANM_Skin* skin = mesh->skin.Get();
    const ANM_Bone* list = mesh->bones.Get();
    for (uint32_t b = 0; b < bones; ++b) {
        const char* name = ANM_GetBoneName(skin, &list[b]);
        auto* node = name != nullptr && tree != nullptr
                         ? static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, name)))
                         : nullptr;
        if (node == nullptr)
            KIV_DebugPrint("Error binding : The SKN \"%s\" references (but can't find) the bone \"%s\"\n",
                           skin != nullptr ? skin->name : "", OrEmpty(name));
        binding->bound.nodes[b].Set(node);
    }
    return binding;
}

}  // namespace

ANM_MeshBinding* ANM_BindMesh(ANM_Tree* tree, ANM_SkinMesh* mesh) {
    return BindMeshBones(tree, mesh, true);
}

ANM_SkinBinding* ANM_BindSkin(ANM_Anim* anim, const char* treeName, ANM_Skin* skin) {
    MAP_Dictionary* meshes = skin != nullptr ? skin->defaultMeshes.Get() : nullptr;
    const uint32_t count = ANM_DictionaryCount(meshes);
    if (count == 0) return nullptr;
    auto* binding = static_cast<ANM_SkinBinding*>(
        MAP_MemAlloc(nullptr, offsetof(ANM_SkinBinding, meshes) + size_t(count) * 4, true, 2));
    if (binding == nullptr) return nullptr;
    ANM_Tree* tree = anim != nullptr ? anim->defaultTree.Get() : nullptr;
    const char* usedName = nullptr;
    if (anim != nullptr && treeName != nullptr) {
        if (ANM_Tree* named = ANM_FindTree(anim, treeName)) {
            tree = named;
            usedName = treeName;
        } else {
            KIV_DebugPrint("Can't find tree \"%s\" in ANM \"%s\"\n", treeName, anim->name);
        }
    }
    binding->tree.Set(tree);
    binding->anim.Set(anim);
    binding->skin.Set(skin);
    binding->meshCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        auto* mesh = static_cast<ANM_SkinMesh*>(ANM_EntryPointer(ANM_DictionaryEntry(meshes, i)));
        ANM_MeshBinding* meshBinding = BindMeshBones(anim != nullptr ? tree : nullptr, mesh, anim != nullptr);
        if (meshBinding == nullptr) {
            ANM_FreeSkinBinding(binding);
            return nullptr;
        }
        binding->meshes[i].Set(meshBinding);
        binding->positionCount += mesh->positionCount;
        if (anim == nullptr) continue;
        bool missing = false;
        for (uint32_t b = 0; b < meshBinding->bound.count; ++b)
            missing = missing || !meshBinding->bound.nodes[b];
        if (missing) ReportUnbound(skin, anim, usedName);
    }
    return binding;
}

void ANM_FreeSkinBinding(ANM_SkinBinding* binding) {
    if (binding == nullptr) return;
    for (uint32_t i = 0; i < binding->meshCount; ++i) {
        if (ANM_MeshBinding* mesh = binding->meshes[i].Get()) MAP_MemFree(nullptr, mesh);
    }
    MAP_MemFree(nullptr, binding);
}

// --- Skin matrices -------------------------------------------------------------------------------

namespace {

// Each channel's current node: the node its mesh binding binds to the bone.
void PointChannels(ANM_Channel* channels, uint32_t channelCount, uint32_t bone) {
    for (uint32_t c = 0; c < channelCount; ++c) {
        const ANM_MeshBinding* binding = channels[c].meshBinding;
        channels[c].node =
            binding != nullptr && bone < binding->bound.count ? binding->bound.nodes[bone].Get() : nullptr;
    }
}

// True when every bone of the palette has a node whose skin matrix carries the stamp.
bool PaletteSkinned(const ANM_Palette& palette, const ANM_Channel* channels, const ANM_Cache* cache,
                    uint32_t stamp, uint32_t flags) {
    const ANM_MeshBinding* binding = channels[0].meshBinding;
    if ((flags & ANM_EVAL_NO_SKIN) != 0 || cache->skinMatrices == nullptr || binding == nullptr) return false;
    const uint16_t* bones = palette.bones.Get();
    for (uint32_t i = 0; i < palette.count; ++i) {
        const ANM_Node* node = bones[i] < binding->bound.count ? binding->bound.nodes[bones[i]].Get() : nullptr;
        if (node == nullptr || cache->skinMatrices[cache->Index(node)].stamp != stamp) return false;
    }
    return true;
}

}  // namespace

void ANM_ComputeSkinMatrices(ANM_Channel* channels, uint32_t channelCount, ANM_Cache* cache, uint32_t stamp,
                             float blendWeight, uint32_t flags) {
    if (channels == nullptr || channelCount == 0 || channels[0].binding == nullptr) return;
    for (uint32_t m = 0; m < channels[0].binding->meshCount; ++m)
        ANM_ComputeMeshSkinMatrices(m, channels, channelCount, cache, stamp, blendWeight, flags);
}

void ANM_ComputeMeshSkinMatrices(uint32_t meshIndex, ANM_Channel* channels, uint32_t channelCount,
                                 ANM_Cache* cache, uint32_t stamp, float blendWeight, uint32_t flags) {
    if (channels == nullptr || channelCount == 0) return;
    for (uint32_t c = 0; c < channelCount; ++c) {
        const ANM_SkinBinding* binding = channels[c].binding;
        channels[c].meshBinding =
            binding != nullptr && meshIndex < binding->meshCount ? binding->meshes[meshIndex].Get() : nullptr;
    }
    const ANM_MeshBinding* first = channels[0].meshBinding;
    const ANM_SkinMesh* mesh = first != nullptr ? first->mesh.Get() : nullptr;
    if (mesh == nullptr) return;
    // Primitives of one mesh usually share its palette. Once every bone of a
    // palette holds its skin matrix under this stamp, another pass over the
    // palette would skip each bone (only the pass over a palette writes skin
    // matrices, and always under the stamp), so it is not made: only the
    // channels' current nodes are left as that pass would leave them.
    const ANM_Primitive* primitives = mesh->primitives.Get();
    const ANM_Palette* palettes = mesh->palettes.Get();
    const bool skins = cache != nullptr && mesh->boneCount != 0 && mesh->weights != 0;
    uint64_t skinned = 0;  // palettes below 64 whose every bone is up to date
    int32_t pending = -1;  // a palette whose pass was left out since the last pass made
    for (uint32_t p = 0; p < mesh->primitiveCount; ++p) {
        const int32_t palette = primitives[p].palette;
        const bool known = skins && palette >= 0 && palette < 64;
        if (known && (skinned >> palette & 1) != 0) {
            pending = palette;
            continue;
        }
        ANM_ComputePrimitiveSkinMatrices(p, channels, channelCount, cache, stamp, blendWeight, flags);
        if (skins && palette >= 0 && palettes[palette].count != 0) pending = -1;
        if (known && PaletteSkinned(palettes[palette], channels, cache, stamp, flags))
            skinned |= uint64_t(1) << palette;
    }
    if (pending >= 0 && palettes[pending].count != 0)
        PointChannels(channels, channelCount, palettes[pending].bones.Get()[palettes[pending].count - 1]);
}

void ANM_ComputePrimitiveSkinMatrices(uint32_t primitiveIndex, ANM_Channel* channels, uint32_t channelCount,
                                      ANM_Cache* cache, uint32_t stamp, float blendWeight, uint32_t flags) {
    if (channels == nullptr || channelCount == 0 || cache == nullptr) return;
    const ANM_MeshBinding* first = channels[0].meshBinding;
    const ANM_SkinMesh* mesh = first != nullptr ? first->mesh.Get() : nullptr;
    if (mesh == nullptr || primitiveIndex >= mesh->primitiveCount || mesh->boneCount == 0 ||
        mesh->weights == 0)
        return;
    const ANM_Primitive& primitive = mesh->primitives.Get()[primitiveIndex];
    if (primitive.palette < 0) return;
    const ANM_Palette& palette = mesh->palettes.Get()[primitive.palette];
    const uint16_t* bones = palette.bones.Get();
    const ANM_Bone* boneList = mesh->bones.Get();
    for (uint32_t i = 0; i < palette.count; ++i) {
        const uint32_t bone = bones[i];
        PointChannels(channels, channelCount, bone);
        // A bone shared by primitives is computed once: its skin matrix
        // carries this stamp only when its world matrix was made with it, so
        // neither needs making again.
        const bool skins =
            (flags & ANM_EVAL_NO_SKIN) == 0 && cache->skinMatrices != nullptr && channels[0].node != nullptr;
        if (skins && cache->skinMatrices[cache->Index(channels[0].node)].stamp == stamp) continue;
        const ANM_MatrixEntry* world =
            ANM_GetBlendedNodeMatrix(channelCount, cache, channels, stamp, blendWeight, flags);
        if (!skins || world == nullptr) continue;
        ANM_MatrixEntry& entry = cache->skinMatrices[cache->Index(channels[0].node)];
        entry.stamp = stamp;
        KIV_Matrix::Multiply(boneList[bone].bind, entry.matrix, world->matrix);
    }
}

uint32_t ANM_BuildBonePalette(const KIV_Matrix** out, uint32_t capacity, const ANM_BoundNodes* nodes,
                              const ANM_Primitive* primitive, const ANM_Cache* cache) {
    const ANM_SkinMesh* mesh = primitive != nullptr ? primitive->mesh.Get() : nullptr;
    if (mesh == nullptr) return 0;
    const uint16_t* list = nullptr;
    uint32_t size = mesh->boneCount;
    if (primitive->palette >= 0) {
        const ANM_Palette& palette = mesh->palettes.Get()[primitive->palette];
        list = palette.bones.Get();
        size = palette.count;
    }
    const bool bound = nodes != nullptr && nodes->count != 0 && mesh->weights != 0 && cache != nullptr &&
                       cache->skinMatrices != nullptr;
    for (uint32_t i = 0; i < size && i < capacity; ++i) {
        const uint32_t bone = list != nullptr ? list[i] : i;
        const ANM_Node* node = bound && bone < nodes->count ? nodes->nodes[bone].Get() : nullptr;
        out[i] = node != nullptr ? &cache->skinMatrices[cache->Index(node)].matrix : nullptr;
    }
    if (size > ANM_PALETTE_LIMIT)
        KIV_DebugPrint("Warning bone palette size greater than %d\n", ANM_PALETTE_LIMIT);
    return size;
}

// --- Software skinning ---------------------------------------------------------------------------

namespace {

// A bone's skin matrix by its columns, four lanes each (the fourth unused):
// the images of the x, y and z axes and the translation. One vertex's
// position is then column x * x + column y * y + column z * z + the
// translation, which gives each lane exactly the sum a row of the matrix
// gives in that order, three coordinates at once.
using Lanes = float __attribute__((vector_size(16)));
struct BoneColumns {
    Lanes axis[3];
    Lanes move;
};

BoneColumns Columns(const Affine& a) {
    const float* m = a.m;
    return {{{m[0], m[4], m[8], 0.0f}, {m[1], m[5], m[9], 0.0f}, {m[2], m[6], m[10], 0.0f}},
            {m[3], m[7], m[11], 0.0f}};
}

Lanes Splat(float v) {
    return Lanes{v, v, v, v};
}

void StoreThree(const Lanes& v, float* out) {
    float lanes[4];
    std::memcpy(lanes, &v, sizeof(lanes));
    std::memcpy(out, lanes, 12);
}

// The deformation of vertices first..end with K weights per vertex: each
// vertex's bones and weights are read from its position element, the last
// weight being what the others leave of 1. The weight count is a constant, so
// the loop over weights unrolls; positions or normals may be left out. Each
// coordinate comes out as the weighted sum of the rows' products, bit for
// bit, in the same order.
template <uint32_t K, bool Normals>
void SkinRange(const ANM_SkinMesh* mesh, const BoneColumns* bones, uint32_t first, uint32_t end,
               float* positions, float* normals) {
    const uint32_t* positionIndex = mesh->positionIndex.Get();
    const uint32_t* normalIndex = mesh->normalIndex.Get();
    const float* meshNormals = mesh->normals.Get();
    for (uint32_t v = first; v < end; ++v) {
        const uint32_t at = positionIndex[v];
        const float* element = mesh->Position(at);
        const auto* boneNumbers = reinterpret_cast<const uint32_t*>(element + 3);
        const float* weights = element + 3 + K;
        const Lanes x = Splat(element[0]), y = Splat(element[1]), z = Splat(element[2]);
        Lanes p = Splat(0.0f), n = Splat(0.0f), nx{}, ny{}, nz{};
        if constexpr (Normals) {
            const float* normal = meshNormals + size_t(normalIndex[v]) * 3;
            nx = Splat(normal[0]);
            ny = Splat(normal[1]);
            nz = Splat(normal[2]);
        }
        float rest = 1.0f;
        for (uint32_t i = 0; i < K; ++i) {
            const float w = i + 1 < K ? weights[i] : rest;
            rest -= w;
            const BoneColumns& b = bones[boneNumbers[i]];
            p += Splat(w) * (b.axis[0] * x + b.axis[1] * y + b.axis[2] * z + b.move);
            if constexpr (Normals) n += Splat(w) * (b.axis[0] * nx + b.axis[1] * ny + b.axis[2] * nz);
        }
        if (positions != nullptr) StoreThree(p, positions + size_t(at) * 3);
        if constexpr (Normals) StoreThree(n, normals + size_t(normalIndex[v]) * 3);
    }
}

template <uint32_t K>
void SkinWith(const ANM_SkinMesh* mesh, const BoneColumns* bones, uint32_t first, uint32_t end,
              float* positions, float* normals) {
    if (normals != nullptr)
        SkinRange<K, true>(mesh, bones, first, end, positions, normals);
    else
        SkinRange<K, false>(mesh, bones, first, end, positions, nullptr);
}

}  // namespace

void ANM_SkinVertices(const ANM_BoundNodes* nodes, const ANM_Primitive* primitive, const ANM_Cache* cache,
                      float* positions, float* normals) {
    const ANM_SkinMesh* mesh = primitive != nullptr ? primitive->mesh.Get() : nullptr;
    if (mesh == nullptr) return;
    const uint32_t* positionIndex = mesh->positionIndex.Get();
    const uint32_t* normalIndex = mesh->normalIndex.Get();
    const float* meshNormals = mesh->normals.Get();
    const uint32_t first = primitive->firstVertex, end = first + primitive->vertexCount;
    const uint32_t k = mesh->weights;
    const bool hasPositions = positionIndex != nullptr && mesh->positions;
    if (!hasPositions) positions = nullptr;
    if (normalIndex == nullptr || meshNormals == nullptr) normals = nullptr;
    if (positions == nullptr && normals == nullptr) return;

    if (nodes == nullptr || nodes->count == 0 || k == 0 || cache == nullptr ||
        cache->skinMatrices == nullptr || primitive->palette < 0) {
        for (uint32_t v = first; v < end; ++v) {
            if (positions != nullptr)
                std::memcpy(positions + size_t(positionIndex[v]) * 3, mesh->Position(positionIndex[v]), 12);
            if (normals != nullptr)
                std::memcpy(normals + size_t(normalIndex[v]) * 3, meshNormals + size_t(normalIndex[v]) * 3,
                            12);
        }
        return;
    }
    // Normals are skinned through the position elements' bones: without
    // positions (the loader refuses such weighted meshes) nothing is written.
    if (!hasPositions) return;
    // The skin matrix of each bone, the identity for a bone without a node.
    // A part usually hangs from one or two of its mesh's bones, and a mesh is
    // drawn part by part: a part of fewer vertices than its mesh has bones
    // has only the bones its vertices name (a zero weight included: its
    // product is still taken) made, found in a pass over them; any other has
    // every bone's made, which costs less than that pass.
    const uint32_t weights = std::min<uint32_t>(k, 5);
    thread_local std::vector<BoneColumns> bones;
    bones.resize(mesh->boneCount);
    auto load = [&](uint32_t b) {
        const ANM_Node* node = b < nodes->count ? nodes->nodes[b].Get() : nullptr;
        bones[b] =
            Columns(node != nullptr ? Dense(cache->skinMatrices[cache->Index(node)].matrix) : kIdentity);
    };
    if (mesh->boneCount <= 64 && end - first < mesh->boneCount) {
        uint64_t named = 0;
        for (uint32_t v = first; v < end; ++v) {
            const auto* boneNumbers = reinterpret_cast<const uint32_t*>(mesh->Position(positionIndex[v]) + 3);
            for (uint32_t i = 0; i < weights; ++i) named |= uint64_t(1) << boneNumbers[i];
        }
        for (; named != 0; named &= named - 1) load(uint32_t(std::countr_zero(named)));
    } else {
        for (uint32_t b = 0; b < mesh->boneCount; ++b) load(b);
    }
    using SkinFunction =
        void (*)(const ANM_SkinMesh*, const BoneColumns*, uint32_t, uint32_t, float*, float*);
    static constexpr SkinFunction kByWeights[] = {SkinWith<1>, SkinWith<2>, SkinWith<3>, SkinWith<4>,
                                                  SkinWith<5>};
    kByWeights[weights - 1](mesh, bones.data(), first, end, positions, normals);
}

void ANM_SkinAllVertices(const ANM_SkinMesh* mesh, const ANM_BoundNodes* nodes, const ANM_Cache* cache,
                         float* positions, float* normals) {
    const ANM_Primitive* primitives = mesh != nullptr ? mesh->primitives.Get() : nullptr;
    for (uint32_t p = 0; primitives != nullptr && p < mesh->primitiveCount; ++p)
        ANM_SkinVertices(nodes, &primitives[p], cache, positions, normals);
}

// --- Normals -------------------------------------------------------------------------------------

void ANM_ComputeFaceNormals(float* out, const ANM_SkinMesh* mesh, const float* positions) {
    if (out == nullptr || mesh == nullptr || positions == nullptr) return;
    const uint32_t* positionIndex = mesh->positionIndex.Get();
    const ANM_Primitive* primitives = mesh->primitives.Get();
    if (positionIndex == nullptr || primitives == nullptr) return;
    for (uint32_t p = 0; p < mesh->primitiveCount; ++p) {
        const uint32_t* triangles = primitives[p].triangles.Get();
        const uint32_t count = triangles != nullptr ? primitives[p].indexCount / 3 : 0;
        for (uint32_t t = 0; t < count; ++t, out += 3) {
            const float* p0 = positions + size_t(positionIndex[triangles[3 * t]]) * 3;
            const float* p1 = positions + size_t(positionIndex[triangles[3 * t + 1]]) * 3;
            const float* p2 = positions + size_t(positionIndex[triangles[3 * t + 2]]) * 3;
            const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                a[0] * b[1] - a[1] * b[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (length > 1e-10f) {
                for (int i = 0; i < 3; ++i) out[i] = n[i] / length;
                continue;
            }
            const ANM_Skin* skin = mesh->skin.Get();
            KIV_DebugPrint(
                "Skin \"%s\", mesh \"%s\" has a degenerate triangle (%f, %f, %f), (%f, %f, %f), (%f, %f, "
                "%f)\n",
                skin != nullptr ? skin->name : "", OrEmpty(ANM_GetMeshName(mesh)), p0[0], p0[1], p0[2], p1[0],
                p1[1], p1[2], p2[0], p2[1], p2[2]);
            out[0] = 0.0f;
            out[1] = 0.0f;
            out[2] = 1.0f;
        }
    }
}

void ANM_ComputeVertexNormals(const ANM_SkinMesh* mesh, float* normals, const float* faceNormals,
                              bool normalise) {
    if (mesh == nullptr || normals == nullptr || faceNormals == nullptr) return;
    const uint32_t* at = mesh->faceLists.Get();
    if (at == nullptr) return;
    for (uint32_t j = 0; j < mesh->normalCount; ++j) {
        const uint32_t n = *at++;
        float sum[3] = {0, 0, 0};
        for (uint32_t i = 0; i < n; ++i) {
            const float* face = faceNormals + size_t(at[i]) * 3;
            for (int c = 0; c < 3; ++c) sum[c] += face[c];
        }
        if (normalise) {
            const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            if (length < 1e-10f) {
                if (n > 0) std::memcpy(sum, faceNormals + size_t(at[n - 1]) * 3, 12);
            } else {
                for (float& c : sum) c /= length;
            }
        }
        std::memcpy(normals + size_t(j) * 3, sum, 12);
        at += n;
    }
}
