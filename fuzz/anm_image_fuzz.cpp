// Loads arbitrary animation images and, when one is accepted, uses all of
// it: every node is found by name and named back, evaluated at several times
// through a node cache (world matrices, blends of two channels), the notes
// are triggered forwards and backwards, and the image is written back and
// loaded again. A refused image must come back exactly as it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/anim/anm_eval.h"
#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_image.h"

namespace {

int Visit(ANM_Node* node, const char* name, void* user) {
    const auto* anim = static_cast<const ANM_Anim*>(user);
    if (ANM_GetNodeName(node) == nullptr) std::abort();
    ANM_FindNode(anim, nullptr, name);
    return 1;
}

int Evaluate(ANM_Node* node, const char*, void* user) {
    auto* cache = static_cast<ANM_Cache*>(user);
    const int32_t times[] = {-100, 0, 7, 1000, 123456};
    for (int32_t time : times) {
        ANM_GetNodeMatrix(node, time, cache, ANM_NewStamp(cache), 0.25f, 0);
        ANM_EvaluateCurve(node, time);
        ANM_Channel channels[2] = {};
        channels[0].node = node;
        channels[0].time = time;
        channels[0].weight = 0.5f;
        channels[1].node = node->parent.Get();
        channels[1].time = time + 3;
        channels[1].layerKey = (time & 1) != 0 ? 1 : 0x41;
        ANM_GetBlendedNodeMatrix(2, cache, channels, ANM_NewStamp(cache), 0.0f, 0);
    }
    return 1;
}

void Use(ANM_Anim* anim) {
    ANM_ForEachNode(anim, &Visit, anim);
    ANM_Anim* anims[1] = {anim};
    const char* prefixes[] = {"mover_", nullptr};
    const uint32_t count = ANM_BuildNodeIndex(nullptr, nullptr, prefixes, anims, 1);
    ANM_Cache* cache = ANM_CreateCache(count, nullptr, 31);
    if (cache != nullptr) ANM_ForEachNode(anim, &Evaluate, cache);
    ANM_DestroyCache(cache);
    ANM_TriggerNotes(anim, -50, 500, nullptr, nullptr);
    ANM_TriggerNotes(anim, 500, -50, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // refusals and note dumps by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < MAP_IMAGE_HEADER || size > (size_t(1) << 20)) return 0;
    uint8_t* image = FuzzImageBlock(data, size);
    const std::vector<uint8_t> read(image, image + size);

    ANM_Anim* anim = ANM_LoadAnim(image, nullptr, nullptr);
    if (anim == nullptr) {
        if (std::memcmp(image, read.data(), size) != 0) std::abort();
    } else {
        Use(anim);
        // What loaded writes back and loads again.
        if (!MAP_WriteImage(image, &ANM_FixupAnimWalk, nullptr)) std::abort();
        if (ANM_LoadAnim(image, nullptr, nullptr) == nullptr) std::abort();
    }
    MAP_MemFree(nullptr, image);
    return 0;
}
