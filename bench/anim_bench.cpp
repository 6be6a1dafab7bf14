// A 60-bone, 5,000-vertex character: the per-frame cost of evaluating its
// skeleton and skinning it, and the software skinning side by side with a
// plain reference loop over the same skin matrices (gathered once a frame,
// three weights inline): both must give the same vertices bit for bit, or
// their runs fail. Target: the software skinning at least as fast as the
// plain loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "tests/support/anm_writer.h"

namespace {

// The tens in Skeleton split these 60 bones into its limbs. The mesh's bones, its palette and
// Reference::bones are sized by the same number, so bone b means the same bone in all of them.
constexpr int kBones = 60;
constexpr int kVertices = 5000;
// Character writes three bone numbers and two weights by hand for each vertex, so a change here
// needs the same change there.
constexpr uint32_t kWeights = 3;

// Six limbs of ten bones from a root; every bone turns and moves a little over a second.
AnmImageSpec Skeleton() {
    AnmTreeSpec tree{"body", "", {}};
    for (int b = 0; b < kBones; ++b) {
        AnmNodeSpec node;
        node.name = "bone" + std::to_string(b);
        // Bones 0, 10, 20 and so on name no parent and start a limb; the others hang from the bone
        // before. Bone 13 gets the parent bone12 and a step of 0.3.
        if (b % 10 != 0) node.parent = "bone" + std::to_string(b - 1);
        const float step = 0.1f * float(b % 10);
        node.positionTrack = {ANM_KEY_VECTOR_LINEAR,
                              2,
                              2,
                              0,
                              {AnmFloatKey(0, {step, 0, 0.5f}), AnmFloatKey(30, {step, 0.1f, 0.5f})},
                              0.0f};
        // With w last, the keys run from no turn to sin and cos of 22.5 degrees, which is a 45
        // degree turn about y.
        node.rotationTrack = {ANM_KEY_QUAT_SLERP,
                              2,
                              2,
                              0,
                              {AnmFloatKey(0, {0, 0, 0, 1}), AnmFloatKey(30, {0, 0.3826834f, 0, 0.9238795f})},
                              0.0f};
        tree.nodes.push_back(node);
    }
    return AnmNamed("anims\\character.anm", 0, 30, 30, 1, {tree});
}

SknImageSpec Character() {
    // The fixed seed gives every Rig in a build the same mesh, so the separate benchmarks skin the
    // same vertices.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> bone(0, kBones - 1);
    SknMeshSpec mesh;
    mesh.name = "body";
    mesh.weights = kWeights;
    for (int v = 0; v < kVertices; ++v) {
        SknPosition p;
        for (float& c : p.p) c = coordinate(random);
        // The three draws are independent, so a vertex may name one bone twice; its shares then
        // simply add up.
        p.bones = {bone(random), bone(random), bone(random)};
        // Only two weights are stored. The third is what is left of one, here 1 - 0.5 - 0.3 = 0.2.
        p.weights = {0.5f, 0.3f};
        mesh.positions.push_back(p);
        mesh.normals.push_back({0.0f, 0.0f, 1.0f});
        // Each vertex has its own position and normal under its own number, which lets
        // Reference::Skin step through both arrays by v without reading the indices.
        mesh.positionIndex.push_back(uint32_t(v));
        mesh.normalIndex.push_back(uint32_t(v));
    }
    std::vector<uint16_t> palette;
    for (int b = 0; b < kBones; ++b) {
        mesh.bones.push_back(SknBone{"bone" + std::to_string(b)});
        // The palette maps every number to itself, so a vertex's bone number also picks the right
        // row of Reference::bones.
        palette.push_back(uint16_t(b));
    }
    mesh.palettes = {palette};
    SknPrimitive primitive;
    primitive.count = kVertices;
    primitive.palette = 0;
    mesh.primitives = {primitive};
    return SknNamed("models\\character.skn", {{"lod0", {mesh}}});
}

// Holds one loaded character with its cache and output arrays. It owns the two blocks, the binding
// and the cache through raw pointers that the destructor releases, so a Rig must not be copied.
struct Rig {
    std::vector<uint8_t> animBytes, skinBytes;
    uint8_t* animBlock;
    uint8_t* skinBlock;
    ANM_Anim* anim;
    ANM_Skin* skin;
    ANM_SkinBinding* binding;
    ANM_Cache* cache;
    std::vector<float> positions, normals;
    int32_t time = 0;

    Rig() : animBytes(WriteAnmImage(Skeleton()).bytes), skinBytes(WriteSknImage(Character()).bytes) {
        animBlock = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, animBytes.size(), false, 4));
        skinBlock = static_cast<uint8_t*>(MAP_MemAlloc(nullptr, skinBytes.size(), false, 4));
        std::memcpy(animBlock, animBytes.data(), animBytes.size());
        std::memcpy(skinBlock, skinBytes.data(), skinBytes.size());
        anim = ANM_LoadAnim(animBlock, nullptr, nullptr);
        skin = ANM_LoadSkin(skinBlock, nullptr, nullptr);
        binding = ANM_BindSkin(anim, nullptr, skin);
        ANM_Anim* anims[1] = {anim};
        // Gather reads the cache's skin matrices directly, so they have to be among those asked
        // for here.
        cache = ANM_CreateCache(ANM_BuildNodeIndex(nullptr, nullptr, nullptr, anims, 1), nullptr,
                                ANM_CACHE_NODE_MATRICES | ANM_CACHE_SKIN_MATRICES);
        // Skin writes through bare pointers, so both arrays need their full three floats a vertex
        // beforehand.
        positions.resize(kVertices * 3);
        normals.resize(kVertices * 3);
    }
    ~Rig() {
        ANM_FreeSkinBinding(binding);
        ANM_DestroyCache(cache);
        MAP_MemFree(nullptr, animBlock);
        MAP_MemFree(nullptr, skinBlock);
    }
    // Character builds a single mesh, so entry 0 is the whole character.
    const ANM_MeshBinding* Mesh() const { return binding->meshes[0].Get(); }
    void Evaluate() {
        ANM_Channel channel{};
        channel.binding = binding;
        // Time runs 1, 2, ... 29, 0 and round again, so successive calls evaluate different poses
        // and the key at 30 is approached but not reached.
        channel.time = time = (time + 1) % 30;
        ANM_ComputeSkinMatrices(&channel, 1, cache, ANM_NewStamp(cache), 0.0f, 0);
    }
    // Works from the matrices the last Evaluate left in the cache, so Evaluate must have run at
    // least once. Each call overwrites the previous output.
    void Skin() {
        ANM_SkinAllVertices(Mesh()->mesh.Get(), &Mesh()->bound, cache, positions.data(), normals.data());
    }
};

void BM_EvaluateAndSkinAFrame(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.Evaluate();
        rig.Skin();
        benchmark::DoNotOptimize(rig.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_EvaluateAndSkinAFrame);

// The same deformation written plainly: the skin matrices gathered once per
// frame, then an inline loop over the vertices and their three weights.
struct Reference {
    // Three rows of four floats for each bone, with the translation in the fourth place of each
    // row (3, 7 and 11).
    float bones[kBones][12];
    // Goes from bone number to bound node, from node to its place in the cache, and copies the
    // first 12 floats found there. Being a copy, it goes stale at the next Evaluate and must then
    // be gathered again.
    void Gather(const Rig& rig) {
        const ANM_BoundNodes& nodes = rig.Mesh()->bound;
        for (int b = 0; b < kBones; ++b) {
            const KIV_Matrix& m = rig.cache->skinMatrices[rig.cache->Index(nodes.nodes[b].Get())].matrix;
            std::memcpy(bones[b], m.m, sizeof(bones[b]));
        }
    }
    void Skin(const Rig& rig, float* positions, float* normals) const {
        const ANM_SkinMesh* mesh = rig.Mesh()->mesh.Get();
        const float* meshNormals = mesh->normals.Get();
        for (int v = 0; v < kVertices; ++v) {
            const float* element = mesh->Position(uint32_t(v));
            // An element is x, y, z, then three bone numbers, then two weights: floats 0 to 2,
            // words 3 to 5 and floats 6 to 7.
            const auto* boneNumbers = reinterpret_cast<const uint32_t*>(element + 3);
            const float* weights = element + 3 + kWeights;
            const float x = element[0], y = element[1], z = element[2];
            const float* normal = meshNormals + 3 * v;
            float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            float rest = 1.0f;
            for (uint32_t i = 0; i < kWeights; ++i) {
                // The last bone takes the remainder instead of reading a weight past the two
                // stored. For 0.5 and 0.3, rest goes 1, 0.5, 0.2, and the third bone gets 0.2.
                const float w = i + 1 < kWeights ? weights[i] : rest;
                rest -= w;
                const float* m = bones[boneNumbers[i]];
                // Float sums depend on their order, so regrouping these terms can change the last
                // bits and fail the exact comparison in SameVertices.
                p[0] += w * (m[0] * x + m[1] * y + m[2] * z + m[3]);
                p[1] += w * (m[4] * x + m[5] * y + m[6] * z + m[7]);
                p[2] += w * (m[8] * x + m[9] * y + m[10] * z + m[11]);
                // Normals leave out the translation, as directions do, and are not brought back to
                // unit length after blending.
                n[0] += w * (m[0] * normal[0] + m[1] * normal[1] + m[2] * normal[2]);
                n[1] += w * (m[4] * normal[0] + m[5] * normal[1] + m[6] * normal[2]);
                n[2] += w * (m[8] * normal[0] + m[9] * normal[1] + m[10] * normal[2]);
            }
            std::memcpy(positions + 3 * v, p, sizeof(p));
            std::memcpy(normals + 3 * v, n, sizeof(n));
        }
    }
};

// Both loops must give the same vertices, bit for bit; a run whose loops
// differ fails.
bool SameVertices(Rig& rig, benchmark::State& state) {
    Reference reference;
    reference.Gather(rig);
    std::vector<float> positions(kVertices * 3), normals(kVertices * 3);
    reference.Skin(rig, positions.data(), normals.data());
    rig.Skin();
    float difference = 0.0f;
    // The largest difference is only reported. It cannot decide the result: 0.0 and -0.0 differ by
    // zero though their bits differ, and a NaN never replaces the maximum. The byte comparison
    // below catches both.
    for (size_t i = 0; i < positions.size(); ++i)
        difference = std::max({difference, std::fabs(positions[i] - rig.positions[i]),
                               std::fabs(normals[i] - rig.normals[i])});
    const bool same =
        std::memcmp(positions.data(), rig.positions.data(), positions.size() * sizeof(float)) == 0 &&
        std::memcmp(normals.data(), rig.normals.data(), normals.size() * sizeof(float)) == 0;
    state.counters["max_difference"] = difference;
    if (!same) state.SkipWithError("the reference loop deforms differently");
    return same;
}

void BM_SoftwareSkinning(benchmark::State& state) {
    Rig rig;
    // One pose is evaluated before the loop, so the timed part is skinning alone.
    rig.Evaluate();
    // The run is already marked as failed at this point, so it leaves without timing anything.
    if (!SameVertices(rig, state)) return;
    for (auto _ : state) {
        rig.Skin();
        benchmark::DoNotOptimize(rig.positions.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SoftwareSkinning);

void BM_ReferenceSkinning(benchmark::State& state) {
    Rig rig;
    rig.Evaluate();
    if (!SameVertices(rig, state)) return;
    Reference reference;
    std::vector<float> positions(kVertices * 3), normals(kVertices * 3);
    for (auto _ : state) {
        // Gathering is timed along with the loop because a real frame would need it again for each
        // new pose.
        reference.Gather(rig);
        reference.Skin(rig, positions.data(), normals.data());
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ReferenceSkinning);

}  // namespace
