/*
 * Checks how a skin is bound to an animation, how the bone matrices are computed and cached, and
 * how vertices and normals are deformed with them. Binding matches the skin's bones to animation
 * nodes by name, computing fills the cache's matrices for those nodes under a stamp, and only then
 * can the skinning calls read the matrices through the binding. The fixture keeps that order and
 * owns the images that everything else points into. Expected values come from arithmetic worked by
 * hand or from a plain weighted sum done in the test. The last test needs no animation and derives
 * normals from positions it supplies.
 */
#include "engine/anim/anm_skinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/anim/anm_test_util.h"
#include "tests/support/anm_writer.h"

namespace {

template <typename T>
struct Loaded {
    std::vector<uint8_t> bytes;
    std::unique_ptr<ImageBlock> block;
    T* root = nullptr;
};

// pelvis at (1, 0, 0); spine 2 above it, turned a quarter about z (the key
// holds the conjugate: node rotations are stored negated).
AnmImageSpec Skeleton(bool withSpine = true) {
    AnmImageSpec spec;
    spec.name = "anims\\soldier_ref.anm";
    AnmNodeSpec pelvis, spine;
    pelvis.name = "pelvis";
    pelvis.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {1, 0, 0})}};
    spine.name = "spine";
    spine.parent = "pelvis";
    spine.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {0, 0, 2})}};
    spine.rotationTrack = {ANM_KEY_QUAT_SLERP, 0, 0, 0, {AnmFloatKey(0, {0, 0, -kRootHalf, kRootHalf})}};
    spec.trees = {
        {"body", "", withSpine ? std::vector<AnmNodeSpec>{pelvis, spine} : std::vector<AnmNodeSpec>{pelvis}}};
    return spec;
}

// One mesh: vertex 0 weighted 0.25 to pelvis and 0.75 to spine (whose bind
// matrix moves bind space down by 2), vertex 1 wholly on spine.
SknImageSpec WeightedSkin(int32_t palette = 0) {
    SknMeshSpec mesh;
    mesh.name = "body";
    mesh.weights = 2;
    SknPosition a, b;
    a.p[0] = 1, a.p[2] = 2;
    a.bones = {0, 1};
    // An element stores one weight fewer than it has bones, and the last bone gets what is left of
    // 1. Here 0.25 is stored for bone 0 and bone 1 receives 0.75.
    a.weights = {0.25f};
    b.p[0] = 1, b.p[2] = 2;
    // The bones are listed in the other order, so the stored weight 1 goes to the spine and the
    // pelvis is left with 0.
    b.bones = {1, 0};
    b.weights = {1.0f};
    mesh.positions = {a, b};
    mesh.normals = {{1, 0, 0}, {0, 1, 0}};
    mesh.positionIndex = {0, 1};
    mesh.normalIndex = {0, 1};
    SknPrimitive primitive;
    primitive.count = 2;
    primitive.palette = palette;
    mesh.primitives = {primitive};
    SknBone spine{"spine"};
    // Elements 3, 7 and 11 of the 3 x 4 matrix are the x, y and z translation, so this is -2 along
    // z.
    spine.bind[11] = -2.0f;
    spine.bindFlags = 0x10;
    mesh.bones = {SknBone{"pelvis"}, spine};
    mesh.palettes = {{0, 1}};
    SknImageSpec spec;
    spec.name = "models\\soldier.skn";
    spec.dictionaries = {{"lod0", {mesh}}};
    return spec;
}

// Holds a loaded animation and skin, the binding between them and a cache. The binding may be
// null, which tests assert on first. The binding and cache refer to nodes and meshes inside the
// two blocks, so the blocks have to outlive both.
struct Rig {
    AnmImage animImage;
    SknImage skinImage;
    std::unique_ptr<ImageBlock> animBlock, skinBlock;
    ANM_Anim* anim = nullptr;
    ANM_Skin* skin = nullptr;
    ANM_SkinBinding* binding = nullptr;
    ANM_Cache* cache = nullptr;

    explicit Rig(const AnmImageSpec& animSpec = Skeleton(), const SknImageSpec& skinSpec = WeightedSkin())
        : animImage(WriteAnmImage(animSpec)), skinImage(WriteSknImage(skinSpec)) {
        animBlock = std::make_unique<ImageBlock>(animImage.bytes);
        skinBlock = std::make_unique<ImageBlock>(skinImage.bytes);
        anim = ANM_LoadAnim(animBlock->Data(), nullptr, nullptr);
        skin = ANM_LoadSkin(skinBlock->Data(), nullptr, nullptr);
        // No tree name is given, so the animation's default tree is used. Both images must be
        // loaded by now.
        binding = ANM_BindSkin(anim, nullptr, skin);
        ANM_Anim* anims[1] = {anim};
        // The node index gives the animation's nodes their places in the cache's arrays. The cache
        // is asked for both kinds of matrix, as a skin matrix is built from the matrix of its
        // node.
        cache = ANM_CreateCache(ANM_BuildNodeIndex(nullptr, nullptr, nullptr, anims, 1), nullptr,
                                ANM_CACHE_NODE_MATRICES | ANM_CACHE_SKIN_MATRICES);
    }
    // A destructor's body runs before the members are destroyed, so the binding and cache are
    // released while the blocks they refer to still exist.
    ~Rig() {
        ANM_FreeSkinBinding(binding);
        ANM_DestroyCache(cache);
    }
    ANM_MeshBinding* Mesh() const { return binding->meshes[0].Get(); }
    // Computes the matrices at time 0 under a new stamp, so entries from an earlier call do not
    // count as current. The stamp is returned for tests that want to repeat the call under it.
    uint32_t Skin() {
        ANM_Channel channel{};
        channel.binding = binding;
        const uint32_t stamp = ANM_NewStamp(cache);
        ANM_ComputeSkinMatrices(&channel, 1, cache, stamp, 0.0f, 0);
        return stamp;
    }
};

TEST(AnmSkinningTest, BindingResolvesEveryBoneOfTheDefaultMeshes) {
    Rig rig;
    ASSERT_NE(rig.binding, nullptr);
    EXPECT_EQ(rig.binding->anim.Get(), rig.anim);
    EXPECT_EQ(rig.binding->tree.Get(), rig.anim->defaultTree.Get());
    EXPECT_EQ(rig.binding->meshCount, 1u);
    EXPECT_EQ(rig.binding->positionCount, 2u);
    const ANM_MeshBinding* mesh = rig.Mesh();
    ASSERT_EQ(mesh->bound.count, 2u);
    // The slots follow the mesh's bone order, which is what the bone numbers in its vertices and
    // palettes refer to.
    EXPECT_EQ(mesh->bound.nodes[0].Get(), ANM_FindNode(rig.anim, nullptr, "pelvis"));
    EXPECT_EQ(mesh->bound.nodes[1].Get(), ANM_FindNode(rig.anim, nullptr, "spine"));
    // Without an animation: no bones.
    ANM_SkinBinding* still = ANM_BindSkin(nullptr, nullptr, rig.skin);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->meshes[0]->bound.count, 0u);
    EXPECT_EQ(still->meshes[0]->tree.Get(), nullptr);
    ANM_FreeSkinBinding(still);
    ANM_FreeSkinBinding(nullptr);
    SknImageSpec empty;
    const SknImage emptyImage = WriteSknImage(empty);
    ImageBlock block(emptyImage.bytes);
    // A skin without a single mesh in its default dictionary has nothing to bind and gives null.
    EXPECT_EQ(ANM_BindSkin(rig.anim, nullptr, ANM_LoadSkin(block.Data(), nullptr, nullptr)), nullptr);
}

TEST(AnmSkinningTest, SkinnedPositionsAndNormalsMatchTheHandComputation) {
    Rig rig;
    ASSERT_NE(rig.binding, nullptr);
    rig.Skin();
    float positions[6] = {}, normals[6] = {};
    ANM_SkinAllVertices(rig.Mesh()->mesh.Get(), &rig.Mesh()->bound, rig.cache, positions, normals);
    // Pelvis: + (1, 0, 0) -> (2, 0, 2). Spine: down 2, a quarter turn, then to (1, 0, 2) -> (1, 1, 2).
    const float expected[6] = {0.25f * 2 + 0.75f * 1, 0.75f, 2, 1, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(positions[i], expected[i], 1e-5f) << i;
    // Normals turn by the 3 x 3 parts and are not renormalised.
    const float expectedNormals[6] = {0.25f, 0.75f, 0, -1, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(normals[i], expectedNormals[i], 1e-5f) << i;
}

// Every weight count from 1 to 5: each vertex's bones and weights are read
// from its own element and its output lands at its own indices (positions
// and normals stored out of order), with or without normals.
TEST(AnmSkinningTest, EveryWeightCountDeformsAsTheWeightedSum) {
    for (uint32_t k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        SknImageSpec spec = WeightedSkin();
        SknMeshSpec& mesh = spec.dictionaries[0].meshes[0];
        mesh.weights = k;
        const float points[3][3] = {{1, 0, 2}, {0, 1, 1}, {2, -1, 0.5f}};
        mesh.positions.clear();
        for (int v = 0; v < 3; ++v) {
            SknPosition p;
            for (int c = 0; c < 3; ++c) p.p[c] = points[v][c];
            // The two bones alternate, starting with a different one for neighbouring positions,
            // so reading a neighbour's element gives a wrong sum.
            for (uint32_t i = 0; i < k; ++i) p.bones.push_back((uint32_t(v) + i) % 2);
            // The stored weights are 0.1, 0.2 and so on for all bones but the last. With k = 4
            // they add up to 0.6 and leave 0.4; with k = 1 none is stored and the only bone gets
            // 1; with k = 5 almost nothing is left for the last.
            for (uint32_t i = 0; i + 1 < k; ++i) p.weights.push_back(0.1f * float(i + 1));
            mesh.positions.push_back(p);
        }
        mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        // Vertex 0 uses position 2 but normal 1. Since the two orders differ, output written by
        // vertex number, or by the other array's index, lands in the wrong place.
        mesh.positionIndex = {2, 0, 1};
        mesh.normalIndex = {1, 2, 0};
        mesh.primitives[0].count = 3;
        Rig rig(Skeleton(), spec);
        ASSERT_NE(rig.binding, nullptr);
        rig.Skin();
        float positions[9] = {}, normals[9] = {}, alone[9] = {};
        ANM_SkinAllVertices(rig.Mesh()->mesh.Get(), &rig.Mesh()->bound, rig.cache, positions, normals);
        ANM_SkinAllVertices(rig.Mesh()->mesh.Get(), &rig.Mesh()->bound, rig.cache, alone, nullptr);
        for (uint32_t v = 0; v < 3; ++v) {
            const uint32_t at = mesh.positionIndex[v], n = mesh.normalIndex[v];
            float p[3] = {0, 0, 0}, q[3] = {0, 0, 0}, rest = 1.0f;
            for (uint32_t i = 0; i < k; ++i) {
                // Takes the stored weight for all bones but the last, which gets the remainder,
                // just as the elements imply it.
                const float w = i + 1 < k ? mesh.positions[at].weights[i] : rest;
                rest -= w;
                const ANM_Node* node = rig.Mesh()->bound.nodes[mesh.positions[at].bones[i]].Get();
                const KIV_Matrix& m = rig.cache->skinMatrices[rig.cache->Index(node)].matrix;
                float tp[3], tn[3];
                KIV_Matrix::TransformPoints(points[at], 1, m, tp);
                // Normals are turned by the 3 x 3 part only; the mask keeps the bone's translation
                // out of them.
                KIV_Matrix::TransformPointsMasked(mesh.normals[n].data(), 1, m, tn, KIV_MATRIX_HAS_3X3);
                for (int c = 0; c < 3; ++c) {
                    p[c] += w * tp[c];
                    q[c] += w * tn[c];
                }
            }
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(positions[3 * at + c], p[c], 1e-5f) << v << " " << c;
                EXPECT_NEAR(normals[3 * n + c], q[c], 1e-5f) << v << " " << c;
                // The pass without normals must give exactly the same positions, so this compares
                // without a tolerance.
                EXPECT_EQ(alone[3 * at + c], positions[3 * at + c]) << v << " " << c;
            }
        }
    }
}

// A mesh drawn part by part: each part is deformed by the bones its own
// vertices name, whichever part was skinned before it, with up to 64 bones
// and past them. A bone weighted 0 still takes part: an infinite matrix on
// it makes its vertex's coordinate not a number, as the weighted sum does.
TEST(AnmSkinningTest, EachPartIsDeformedByTheBonesItsVerticesName) {
    // The sizes lie below, at and above 64 bones, so that a limit at that number is crossed.
    for (uint32_t bones : {2u, 64u, 70u}) {
        SCOPED_TRACE(bones);
        // Node i stands at (i, 0, 0); bone i of the mesh is node i.
        AnmImageSpec anim;
        anim.name = "anims\\rack.anm";
        anim.trees = {{"body", "", {}}};
        SknMeshSpec mesh;
        mesh.name = "body";
        mesh.weights = 2;
        for (uint32_t i = 0; i < bones; ++i) {
            AnmNodeSpec node;
            node.name = "b" + std::to_string(i);
            node.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {float(i), 0, 0})}};
            // The nodes have no parent, so node i really stands at x = i and one bone's matrix
            // does not depend on another's.
            anim.trees[0].nodes.push_back(node);
            mesh.bones.push_back(SknBone{node.name});
        }
        // Part 0: wholly on the last bone, 0 on the first; part 1: halves of the two last.
        SknPosition a, b;
        a.p[1] = 1;
        a.bones = {bones - 1, 0};
        a.weights = {1.0f};
        b.p[2] = 1;
        b.bones = {bones - 2, bones - 1};
        b.weights = {0.5f};
        mesh.positions = {a, b};
        mesh.positionIndex = {0, 1};
        SknPrimitive first, second;
        first.count = second.count = 1;
        second.first = 1;
        first.palette = second.palette = 0;
        mesh.primitives = {first, second};
        // With two bones, bones - 2 is 0 and the palette lists bone 0 twice, which has to be
        // accepted as well.
        mesh.palettes = {{0, uint16_t(bones - 2), uint16_t(bones - 1)}};
        SknImageSpec skin;
        skin.name = "models\\rack.skn";
        skin.dictionaries = {{"lod0", {mesh}}};
        Rig rig(anim, skin);
        ASSERT_NE(rig.binding, nullptr);
        rig.Skin();
        const ANM_SkinMesh* skinMesh = rig.Mesh()->mesh.Get();
        const ANM_Primitive* parts = skinMesh->primitives.Get();
        const float last = float(bones - 1);
        // With 70 bones, part 0 moves by 69 and part 1 by halves of 68 and 69, which is 68.5. Bone
        // numbers mixed up between the parts would show in x.
        const float onPart0[3] = {last, 1, 0}, onPart1[3] = {last - 0.5f, 0, 1};
        // Part 1 is skinned first and again after part 0, so anything part 0 leaves behind would
        // change the second result.
        for (uint32_t part : {1u, 0u, 1u}) {
            float positions[6] = {};
            // Skinning one part still writes at the vertex's position index within the whole mesh,
            // which is why the result is read from 3 * part.
            ANM_SkinVertices(&rig.Mesh()->bound, &parts[part], rig.cache, positions, nullptr);
            const float* expected = part == 0 ? onPart0 : onPart1;
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(positions[3 * part + c], expected[c]) << part << c;
        }
        const ANM_Node* zeroWeighted = rig.Mesh()->bound.nodes[0].Get();
        KIV_Matrix& infinite = rig.cache->skinMatrices[rig.cache->Index(zeroWeighted)].matrix;
        // The cached matrix is changed directly, and the next call uses it because skinning does
        // not recompute matrices. Infinity times the weight 0 is not a number, so skipping bones
        // of weight 0 would give an ordinary value instead.
        infinite.m[3] = INFINITY;
        // Node 0 stands at the origin, so its matrix may be marked as having no translation.
        // Without the flag the infinite value could be passed over.
        infinite.flags |= KIV_MATRIX_TRANSLATION;
        float positions[6] = {};
        ANM_SkinVertices(&rig.Mesh()->bound, &parts[0], rig.cache, positions, nullptr);
        EXPECT_TRUE(std::isnan(positions[0]));
        EXPECT_FLOAT_EQ(positions[1], 1.0f);
    }
}

TEST(AnmSkinningTest, SkinMatricesAreComputedOncePerStamp) {
    Rig rig;
    ASSERT_NE(rig.binding, nullptr);
    const uint32_t stamp = rig.Skin();
    ANM_MatrixEntry& spine = rig.cache->skinMatrices[ANM_FindNode(rig.anim, nullptr, "spine")->cacheIndex];
    EXPECT_EQ(spine.stamp, stamp);
    // A value the computation would not produce serves as a marker: as long as 42 is there, the
    // entry has not been rebuilt.
    spine.matrix.m[3] = 42.0f;
    ANM_Channel channel{};
    channel.binding = rig.binding;
    // The entry already carries this stamp, so the call leaves it alone.
    ANM_ComputeSkinMatrices(&channel, 1, rig.cache, stamp, 0.0f, 0);
    EXPECT_FLOAT_EQ(spine.matrix.m[3], 42.0f);
    // The stamp is new, but the flag leaves out skin matrices, so the marker stays again.
    ANM_ComputeSkinMatrices(&channel, 1, rig.cache, ANM_NewStamp(rig.cache), 0.0f, ANM_EVAL_NO_SKIN);
    EXPECT_FLOAT_EQ(spine.matrix.m[3], 42.0f);
    rig.Skin();
    // The bind shift of -2 along z cancels the spine's height and x comes from the pelvis, so the
    // rebuilt translation is (1, 0, 0).
    EXPECT_NEAR(spine.matrix.m[3], 1.0f, 1e-5f);
}

// Primitives that share a palette: a later primitive's pass over it is left
// out only once an earlier pass has skinned every bone. Here the first pass
// fails the deepest bone (its chain is one node too long) but makes its
// ancestor, the palette's next bone, which shortens that chain: the second
// primitive's pass over the same palette must still make it.
TEST(AnmSkinningTest, ASharedPaletteIsWalkedAgainUntilEveryBoneIsSkinned) {
    std::vector<std::string> names;
    // The loop includes its upper bound, so the chain has ANM_MAX_CHAIN + 1 nodes, one more than
    // can be climbed at once.
    for (uint32_t i = 0; i <= ANM_MAX_CHAIN; ++i) names.push_back("n" + std::to_string(i));
    AnmImageSpec chain;
    chain.name = "anims\\chain.anm";
    chain.trees = {AnmChainTree("body", names, 1.0f)};
    SknImageSpec spec = WeightedSkin();
    SknMeshSpec& mesh = spec.dictionaries[0].meshes[0];
    // The order matters: the palette meets the deepest bone first, while none of its ancestors has
    // been computed, and n2 second.
    mesh.bones = {SknBone{names.back()}, SknBone{"n2"}};
    mesh.weights = 1;
    for (SknPosition& position : mesh.positions) {
        position.bones.resize(1);
        // With one bone per vertex, no weight is stored.
        position.weights.clear();
    }
    SknPrimitive second = mesh.primitives[0];
    // The two vertices are split over two primitives with the same palette, which leads to two
    // passes over it in one call.
    mesh.primitives[0].count = 1;
    second.first = 1;
    second.count = 1;
    mesh.primitives.push_back(second);
    for (const uint32_t flags : {0u, uint32_t(ANM_EVAL_NO_SKIN)}) {
        SCOPED_TRACE(flags);
        DebugCapture capture;
        Rig rig(chain, spec);
        ASSERT_NE(rig.binding, nullptr);
        ASSERT_EQ(rig.Mesh()->mesh->primitiveCount, 2u);
        ANM_Channel channel{};
        channel.binding = rig.binding;
        const uint32_t stamp = ANM_NewStamp(rig.cache);
        ANM_ComputeSkinMatrices(&channel, 1, rig.cache, stamp, 0.0f, flags);
        const ANM_Node* deepest = ANM_FindNode(rig.anim, nullptr, names.back().c_str());
        const ANM_MatrixEntry& world = rig.cache->nodeMatrices[rig.cache->Index(deepest)];
        const ANM_MatrixEntry& skin = rig.cache->skinMatrices[rig.cache->Index(deepest)];
        // The first pass could not have set this stamp. In the second, the climb from the deepest
        // bone ends at n2, whose matrix is already current, and so stays within the limit.
        EXPECT_EQ(world.stamp, stamp);
        // Each node stands 1 above its parent and n0 is at 0, so the last one's height equals its
        // number.
        EXPECT_FLOAT_EQ(world.matrix.m[11], float(ANM_MAX_CHAIN));
        // Without skin matrices the node matrices still have to be finished, so the second pass is
        // needed under both flags.
        EXPECT_EQ(skin.stamp == stamp, flags == 0);
        if (flags == 0) EXPECT_FLOAT_EQ(skin.matrix.m[11], float(ANM_MAX_CHAIN));
        // The first pass's failure is reported once, and nothing fails after it.
        const std::string printed = capture.Printed();
        const size_t report = printed.find("parent chain is longer");
        ASSERT_NE(report, std::string::npos);
        EXPECT_EQ(printed.find("parent chain is longer", report + 1), std::string::npos);
    }
}

TEST(AnmSkinningTest, AMissingBoneIsReportedAndFollowsTheIdentity) {
    // The capture has to exist before the fixture, because the reports are printed while its
    // constructor binds the skin.
    DebugCapture capture;
    Rig rig(Skeleton(false));
    ASSERT_NE(rig.binding, nullptr);
    const std::string printed = capture.Printed();
    EXPECT_NE(
        printed.find("Error binding : The SKN \"models\\soldier.skn\" references (but can't find) the bone "
                     "\"spine\"\n"),
        std::string::npos);
    EXPECT_NE(
        printed.find("Error binding : The SKN \"models\\soldier.skn\" with ANM \"anims\\soldier_ref.anm\" "
                     "under the default tree\n"),
        std::string::npos);
    // The missing bone keeps its slot with a null node, so the numbers of the other bones still
    // fit.
    EXPECT_EQ(rig.Mesh()->bound.nodes[1].Get(), nullptr);
    rig.Skin();
    float positions[6] = {};
    ANM_SkinAllVertices(rig.Mesh()->mesh.Get(), &rig.Mesh()->bound, rig.cache, positions, nullptr);
    // The bone's own bind shift is not applied either: vertex 1 keeps z = 2 where the shift would
    // have made it 0.
    EXPECT_FLOAT_EQ(positions[3], 1.0f);  // vertex 1 stays where it is
    EXPECT_FLOAT_EQ(positions[5], 2.0f);
    capture.Clear();
    // An unknown tree name is reported, and the binding falls back to the default tree instead of
    // failing.
    ANM_SkinBinding* named = ANM_BindSkin(rig.anim, "no_tree", rig.skin);
    EXPECT_NE(capture.Printed().find("Can't find tree \"no_tree\" in ANM \"anims\\soldier_ref.anm\"\n"),
              std::string::npos);
    EXPECT_EQ(named->tree.Get(), rig.anim->defaultTree.Get());
    ANM_FreeSkinBinding(named);
}

TEST(AnmSkinningTest, APrimitiveWithoutPaletteIsCopiedRigidly) {
    Rig rig(Skeleton(), WeightedSkin(-1));
    ASSERT_NE(rig.binding, nullptr);
    rig.Skin();
    float positions[6] = {}, normals[6] = {};
    ANM_SkinAllVertices(rig.Mesh()->mesh.Get(), &rig.Mesh()->bound, rig.cache, positions, normals);
    // The skin matrices have been computed, yet the output equals the stored arrays, so neither
    // bone has moved the vertices.
    EXPECT_EQ(std::vector<float>(positions, positions + 6), (std::vector<float>{1, 0, 2, 1, 0, 2}));
    EXPECT_EQ(std::vector<float>(normals, normals + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
    // Its hardware palette is every bone of the mesh.
    const KIV_Matrix* palette[4] = {};
    const ANM_Primitive* primitive = &rig.Mesh()->mesh->primitives.Get()[0];
    EXPECT_EQ(ANM_BuildBonePalette(palette, 4, &rig.Mesh()->bound, primitive, rig.cache), 2u);
    EXPECT_EQ(palette[1],
              &rig.cache->skinMatrices[ANM_FindNode(rig.anim, nullptr, "spine")->cacheIndex].matrix);
}

TEST(AnmSkinningTest, PalettesAboveSeventeenBonesWarnAndStayInTheCallersArray) {
    SknImageSpec spec = WeightedSkin();
    SknMeshSpec& mesh = spec.dictionaries[0].meshes[0];
    std::vector<uint16_t> big;
    for (uint16_t b = 0; b < 18; ++b) {
        // Bones 2 to 17 exist in the skin only, so 16 of the 18 remain without a node.
        if (b >= 2) mesh.bones.push_back(SknBone{"extra" + std::to_string(b)});
        big.push_back(b);
    }
    mesh.palettes = {big};
    Rig rig(Skeleton(), spec);
    ASSERT_NE(rig.binding, nullptr);
    // One slot more than the function is told about, and all null, so a write beyond the given 17
    // would be seen without leaving the array.
    const KIV_Matrix* palette[18] = {};
    DebugCapture capture;
    // The result is the palette's full size, even when it exceeds the capacity passed in. A caller
    // has to limit its own loop to the capacity.
    EXPECT_EQ(ANM_BuildBonePalette(palette, 17, &rig.Mesh()->bound, &rig.Mesh()->mesh->primitives.Get()[0],
                                   rig.cache),
              18u);
    EXPECT_NE(capture.Printed().find("Warning bone palette size greater than 17\n"), std::string::npos);
    EXPECT_NE(palette[0], nullptr);
    EXPECT_EQ(palette[2], nullptr);   // a bone the animation lacks
    EXPECT_EQ(palette[17], nullptr);  // beyond the caller's 17: not written
}

TEST(AnmSkinningTest, FaceAndVertexNormalsFollowTheDeformedPositions) {
    SknMeshSpec mesh = SknQuadMesh("quad", "a", "b");
    mesh.primitives[0].triangles = {0, 1, 2, 0, 0, 3};  // the second is degenerate
    mesh.normals = {{0, 0, 1}, {0, 0, 1}};
    // Each list names the faces that meet at one stored normal: normal 0 takes faces 0 and 1,
    // normal 1 only face 1.
    mesh.faceLists = {{0, 1}, {1}};
    SknImageSpec spec;
    spec.name = "models\\flat.skn";
    spec.dictionaries = {{"lod0", {mesh}}};
    const SknImage image = WriteSknImage(spec);
    ImageBlock block(image.bytes);
    ANM_Skin* skin = ANM_LoadSkin(block.Data(), nullptr, nullptr);
    ASSERT_NE(skin, nullptr);
    const auto* loaded = block.At<ANM_SkinMesh>(image.meshes.at("lod0/quad"));
    const float positions[12] = {0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2};  // stood up in the x-z plane
    float faces[6] = {}, normals[6] = {};
    DebugCapture capture;
    ANM_ComputeFaceNormals(faces, loaded, positions);
    EXPECT_EQ(
        capture.Printed(),
        "Skin \"models\\flat.skn\", mesh \"quad\" has a degenerate triangle (0.000000, 0.000000, 0.000000), "
        "(0.000000, 0.000000, 0.000000), (0.000000, 0.000000, 2.000000)\n");
    // The edges (2, 0, 0) and (2, 0, 2) have the cross product (0, -4, 0), which gives (0, -1, 0)
    // at unit length. The degenerate face has no direction of its own and gets (0, 0, 1), so no
    // division by zero reaches the vertex normals.
    EXPECT_EQ(std::vector<float>(faces, faces + 6), (std::vector<float>{0, -1, 0, 0, 0, 1}));
    ANM_ComputeVertexNormals(loaded, normals, faces, true);
    // Normal 0 adds up (0, -1, 0) and (0, 0, 1) to (0, -1, 1), whose length is the root of 2.
    // Scaled to 1, both parts have the size of the root of one half.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(normals[1], -h, 1e-6f);
    EXPECT_NEAR(normals[2], h, 1e-6f);
    EXPECT_EQ(std::vector<float>(normals + 3, normals + 6), (std::vector<float>{0, 0, 1}));
    ANM_ComputeVertexNormals(loaded, normals, nullptr, true);  // nothing to do
}

}  // namespace
