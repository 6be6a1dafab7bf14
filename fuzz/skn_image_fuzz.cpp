// Loads arbitrary skin images and, when one is accepted, reads all of it:
// mesh and bone names, every triangle of every primitive (and a few past the
// end), every vertex's position and texture coordinates, software skinning
// with every bone at the identity, bone palettes, face and vertex normals;
// then the image is written back and loaded again. A refused image must come
// back exactly as it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_image.h"

namespace {

void UseMesh(ANM_SkinMesh* mesh) {
    ANM_GetMeshName(mesh);
    float p[3], uv[2];
    for (uint32_t v = 0; v < mesh->vertexCount + 2; ++v) {
        ANM_GetVertexPosition(mesh, v, p);
        for (uint32_t c = 0; c < 5; ++c) ANM_GetVertexUV(mesh, uv, v, c);
    }
    const ANM_Primitive* primitives = mesh->primitives.Get();
    for (uint32_t i = 0; i < mesh->primitiveCount; ++i) {
        const uint32_t triangles = ANM_CountTriangles(&primitives[i]);
        float corners[3][4];
        for (uint32_t t = 0; t < triangles + 3 && t < 4096; ++t)
            ANM_GetTriangleVertices4(&primitives[i], t, corners);
    }
    for (uint32_t b = 0; b < mesh->boneCount; ++b) ANM_GetBoneName(mesh->skin.Get(), &mesh->bones.Get()[b]);

    // Every bone bound to nothing: identity matrices (a cache without entries to name).
    std::vector<uint8_t> nodeList(8 + size_t(mesh->boneCount) * 4, 0);
    auto* nodes = reinterpret_cast<ANM_BoundNodes*>(nodeList.data());
    nodes->count = mesh->boneCount;
    ANM_Cache* cache = ANM_CreateCache(1, nullptr, ANM_CACHE_SKIN_MATRICES);
    std::vector<float> positions(size_t(mesh->positionCount) * 3 + 3),
        normals(size_t(mesh->normalCount) * 3 + 3);
    ANM_SkinAllVertices(mesh, nodes, cache, positions.data(), normals.data());
    ANM_SkinAllVertices(mesh, nullptr, nullptr, positions.data(), normals.data());
    const KIV_Matrix* palette[32];
    for (uint32_t i = 0; i < mesh->primitiveCount; ++i)
        ANM_BuildBonePalette(palette, 32, nodes, &primitives[i], cache);
    ANM_DestroyCache(cache);
    std::vector<float> faces(size_t(mesh->FaceCount()) * 3 + 3);
    ANM_ComputeFaceNormals(faces.data(), mesh, positions.data());
    ANM_ComputeVertexNormals(mesh, normals.data(), faces.data(), true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < MAP_IMAGE_HEADER || size > (size_t(1) << 20)) return 0;
    uint8_t* image = FuzzImageBlock(data, size);
    const std::vector<uint8_t> read(image, image + size);

    ANM_Skin* skin = ANM_LoadSkin(image, nullptr, nullptr);
    if (skin == nullptr) {
        if (std::memcmp(image, read.data(), size) != 0) std::abort();
    } else {
        ANM_ForEachSkinMesh(skin, [](ANM_SkinMesh* mesh, const char*) { UseMesh(mesh); });
        ANM_FreeSkinBinding(ANM_BindSkin(nullptr, nullptr, skin));
        if (!MAP_WriteImage(image, &ANM_FixupSkinWalk, nullptr)) std::abort();
        if (ANM_LoadSkin(image, nullptr, nullptr) == nullptr) std::abort();
    }
    MAP_MemFree(nullptr, image);
    return 0;
}
