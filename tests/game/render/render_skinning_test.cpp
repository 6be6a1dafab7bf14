// Parts without a hardware mesh: skinned on the processor from the pose's
// skin matrices (positions and normals) and drawn through the primitive buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "game/objects/object_system.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/level_asset_writer.h"

namespace {

const float kPi = 3.14159265f;

// A square of 2 units around (x, y) in its mesh's z = 0 plane, facing +z,
// without a hardware record; weighted wholly to the bone when one is named,
// else unweighted.
SknMeshSpec SoftwareSquare(const std::string& name, const std::string& bone, float x, float y,
                           const SknMaterial& material) {
    SknMeshSpec mesh;
    mesh.name = name;
    mesh.weights = bone.empty() ? 0 : 1;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        SknPosition p;
        p.p[0] = x + corners[i][0];
        p.p[1] = y + corners[i][1];
        if (!bone.empty()) p.bones = {0};
        mesh.positions.push_back(p);
        mesh.positionIndex.push_back(i);
        mesh.normalIndex.push_back(0);
        mesh.uvIndex[0].push_back(i);
        mesh.uvs.push_back({0.5f + 0.5f * corners[i][0], 0.5f - 0.5f * corners[i][1]});
    }
    mesh.normals = {{0, 0, 1}};
    SknPrimitive part;
    part.count = 4;
    part.triangles = {0, 1, 2, 0, 2, 3};
    if (!bone.empty()) {
        part.palette = 0;
        mesh.bones = {SknBone{bone}};
        mesh.palettes = {{0}};
    }
    mesh.primitives = {part};
    mesh.materialSpecs = {material};
    return mesh;
}

// Vertices 4-7: the mesh's first square again, 3 units to its right (for a
// second part to draw).
void AddSquareToTheRight(SknMeshSpec* mesh) {
    for (uint32_t i = 0; i < 4; ++i) {
        SknPosition p = mesh->positions[i];
        p.p[0] += 3.0f;
        mesh->positions.push_back(p);
        mesh->positionIndex.push_back(4 + i);
        mesh->normalIndex.push_back(0);
        mesh->uvIndex[0].push_back(i);
    }
}

// Lit by the lights only: no emissive or ambient colour, a white diffuse one.
SknMaterial LitMaterial(const std::string& texture) {
    SknMaterial m;
    m.textures[0] = texture;
    m.colours[0] = 0;
    m.colours[1] = 0;
    m.colours[2] = 0xFFFFFFFFu;
    return m;
}

// A bone of the pose: placed at (x, 0, 0), tilted by angle about x.
AnmNodeSpec Bone(const std::string& name, float x, float angle) {
    AnmNodeSpec node;
    node.name = name;
    node.positionTrack = {ANM_KEY_VECTOR_LINEAR, 0, 0, 0, {AnmFloatKey(0, {x, 0, 0})}};
    // Node rotations are stored as their conjugate.
    node.rotationTrack = {
        ANM_KEY_QUAT_SLERP, 0, 0, 0, {AnmFloatKey(0, {-std::sin(angle / 2), 0, 0, std::cos(angle / 2)})}};
    return node;
}

class SoftwareSkinningTest : public RenderTest {
  protected:
    void TearDown() override {
        if (m_skin != nullptr) {
            ANM_ForEachSkinMesh(m_skin, [&](ANM_SkinMesh* mesh, const char*) {
                RenderSystem::ReleaseRenderPart(mesh->primitives.Get(), m_renderer);
            });
        }
        ANM_FreeSkinBinding(m_binding);
        if (m_cache != nullptr) ANM_DestroyCache(m_cache);
        RenderTest::TearDown();
    }
    // The skin bound to the pose, its parts given render modes, and the
    // pose's skin matrices computed for a new stamp.
    void Load(const std::vector<SknMeshSpec>& meshes, const std::vector<AnmNodeSpec>& bones) {
        m_skinImage = WriteSknImage(SknNamed("models\\soft.skn", {{"lod0", meshes}}));
        AnmImageSpec pose = AnmNamed("anims\\soft_ref.anm", 0, 30, 30, 1, {{"body", "", bones}});
        m_animImage = WriteAnmImage(pose);
        m_skinBlock = std::make_unique<ImageBlock>(m_skinImage.bytes);
        m_animBlock = std::make_unique<ImageBlock>(m_animImage.bytes);
        m_skin = ANM_LoadSkin(m_skinBlock->Data(), nullptr, nullptr);
        ANM_Anim* anim = ANM_LoadAnim(m_animBlock->Data(), nullptr, nullptr);
        ASSERT_NE(m_skin, nullptr);
        ASSERT_NE(anim, nullptr);
        ANM_ForEachSkinMesh(m_skin, [&](ANM_SkinMesh* mesh, const char*) {
            RenderSystem::CreateRenderMode(mesh->primitives.Get(), m_renderer);
        });
        m_binding = ANM_BindSkin(anim, nullptr, m_skin);
        ASSERT_NE(m_binding, nullptr);
        ANM_Anim* anims[1] = {anim};
        m_cache = ANM_CreateCache(ANM_BuildNodeIndex(nullptr, nullptr, nullptr, anims, 1), nullptr,
                                  ANM_CACHE_NODE_MATRICES | ANM_CACHE_SKIN_MATRICES);
        ANM_Channel channel{};
        channel.binding = m_binding;
        ANM_ComputeSkinMatrices(&channel, 1, m_cache, ANM_NewStamp(m_cache), 0.0f, 0);
        m_renderer->ResetForLevel();
    }
    // Every part of the bound skin queued at the world matrix.
    void QueueAll(const KIV_Matrix* world) {
        for (uint32_t m = 0; m < m_binding->meshCount; ++m) {
            RenderItem item{world,   m_binding, m_binding->meshes[m].Get()->mesh.Get()->primitives.Get(),
                            m_cache, 0.0f,      nullptr};
            m_renderer->AddToRenderList(&item, nullptr, false);
        }
    }
    // A white light shining along -z, from the camera's side.
    void Light() {
        D3D9_Light light{};
        light.type = D3DLIGHT_DIRECTIONAL;
        light.diffuse = {1, 1, 1, 1};
        light.direction[2] = -1.0f;
        light.range = 1000000.0f;
        ASSERT_EQ(m_renderer->SetLight(0, &light), 0);
    }

    SknImage m_skinImage;
    AnmImage m_animImage;
    std::unique_ptr<ImageBlock> m_skinBlock, m_animBlock;
    ANM_Skin* m_skin = nullptr;
    ANM_SkinBinding* m_binding = nullptr;
    ANM_Cache* m_cache = nullptr;
};

// Three squares drawn from their bind positions at the middle of the view:
// one moved left by its bone, one moved right and tilted 60 degrees away
// from the light (so its skinned normal takes half the light), and an
// unweighted one copied as it stands, above the middle. Nothing is left at
// the bind position.
TEST_F(SoftwareSkinningTest, PartsWithoutAHardwareMeshAreSkinnedOnTheProcessor) {
    LoadBank({{"red", 0xFFFF0000u}});
    Load({SoftwareSquare("left", "left_hand", 0, 0, LitMaterial("red")),
          SoftwareSquare("right", "right_hand", 0, 0, LitMaterial("red")),
          SoftwareSquare("still", "", 0, 2.5f, LitMaterial("red"))},
         {Bone("left_hand", -2.5f, 0.0f), Bone("right_hand", 2.5f, kPi / 3)});
    Light();
    QueueAll(At(0, 0, 6));
    Frame();
    auto red = [](uint32_t c) { return int(c >> 16 & 0xFF); };
    const uint32_t left = Pixel(ScreenX(-2.5f, 6), 0.5f), right = Pixel(ScreenX(2.5f, 6), 0.5f),
                   still = Pixel(0.5f, 0.5f + 2.5f / 12);
    EXPECT_TRUE(ColourNear(left, 0xFF0000u, 8)) << std::hex << left;
    EXPECT_TRUE(ColourNear(still, 0xFF0000u, 8)) << std::hex << still;
    EXPECT_EQ(right & 0x00FFFFu, 0u) << std::hex << right;
    EXPECT_NEAR(red(right), 128, 16) << std::hex << right;
    EXPECT_EQ(Pixel(0.5f, 0.5f), 0u) << "nothing stays at the bind position";
    EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
}

// Two parts of one mesh with one material, a square each (the second 3
// units right of the first), are drawn as one draw: under one world matrix,
// and under matrices of their own, where the second one's also tilts its
// square 60 degrees away from the light, so that its normal, taken through
// the matrix, gets half the light.
TEST_F(SoftwareSkinningTest, PartsOfOneMaterialAreDrawnTogether) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknMeshSpec mesh = SoftwareSquare("pair", "", 0, 0, LitMaterial("red"));
    AddSquareToTheRight(&mesh);
    SknPrimitive second = mesh.primitives[0];
    second.first = 4;
    second.triangles = {4, 5, 6, 4, 6, 7};
    mesh.primitives.push_back(second);
    Load({mesh}, {Bone("unused", 0, 0)});
    Light();
    const ANM_Primitive* parts = m_binding->meshes[0].Get()->mesh.Get()->primitives.Get();
    KIV_Matrix tilted;
    KIV_Matrix::SetRotationX(tilted, kPi / 3);
    tilted.m[11] = -6.0f;
    tilted.flags |= KIV_MATRIX_TRANSLATION;
    const D3D9_Counters& counters = m_device->GetD3DDevice()->GetCounters();
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "one matrix" : "a matrix each");
        const KIV_Matrix* world = At(0, 0, 6);
        for (int p = 0; p < 2; ++p) {
            RenderItem item{shared || p == 0 ? world : &tilted, m_binding, &parts[p], m_cache, 0.0f, nullptr};
            m_renderer->AddToRenderList(&item, nullptr, false);
        }
        const uint64_t before = counters.draws;
        Frame();
        EXPECT_EQ(counters.draws - before, 1u);
        EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u, 8));
        const uint32_t right = Pixel(ScreenX(3.0f, 6), 0.5f);
        EXPECT_EQ(right & 0x00FFFFu, 0u) << std::hex << right;
        EXPECT_NEAR(int(right >> 16 & 0xFF), shared ? 255 : 128, 16) << std::hex << right;
        EXPECT_EQ(Pixel(ScreenX(1.5f, 6), 0.5f), 0u) << "the gap between the squares";
        EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
    }
}

// The software path draws only a part's own vertices: a triangle that names
// a vertex of another part is left out, the rest of the part is drawn.
TEST_F(SoftwareSkinningTest, TrianglesOutsideTheirPartAreLeftOut) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknMeshSpec two = SoftwareSquare("two", "", 0, 0, LitMaterial("red"));
    // The same square again, 3 units to the right, as a second part whose
    // second triangle reaches back into the first part's vertices.
    AddSquareToTheRight(&two);
    SknPrimitive second;
    second.first = 4;
    second.count = 4;
    second.triangles = {4, 5, 6, 4, 6, 1};
    two.primitives.push_back(second);
    Load({two}, {Bone("unused", 0, 0)});
    Light();
    const KIV_Matrix* world = At(0, 0, 6);
    const ANM_Primitive* parts = m_binding->meshes[0].Get()->mesh.Get()->primitives.Get();
    for (int p = 0; p < 2; ++p) {
        RenderItem item{world, m_binding, &parts[p], m_cache, 0.0f, nullptr};
        m_renderer->AddToRenderList(&item, nullptr, false);
    }
    Frame();
    // The second part's own triangle (lower right of its square) is there,
    // its other one (which would reach into the gap between the squares) is not.
    EXPECT_TRUE(ColourNear(Pixel(ScreenX(3.5f, 6), 0.5f - 0.5f / 12), 0xFF0000u, 8));
    EXPECT_EQ(Pixel(ScreenX(2.33f, 6), 0.5f - 0.33f / 12), 0u);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u, 8));
}

}  // namespace

namespace {

// Every part drawn through the hardware path is checked against the
// coordinate sets its shader reads when its skin loads, and again after the
// device is reset (the reset registers the geometry anew, which forgets the
// verdict): a part whose mesh lacks the set is reported and not drawn.
TEST_F(RenderTest, HardwarePartsAreCheckedAgainstTheirChannelsAtLoadAndAfterAReset) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknMaterial secondSet = TexturedMaterial("textures\\red.tga");
    secondSet.channels = 1;  // stage 0 reads coordinate set 1, which the square lacks
    const std::vector<uint8_t> chunk = WriteSkinChunk({SknNamed(
        "models\\check.skn",
        {{"lod0",
          {RenderSquare("bad", secondSet), RenderSquare("good", TexturedMaterial("textures\\red.tga"))}}})});
    ASSERT_TRUE(m_game->m_objects->LoadSkinsFromMemory(chunk.data(), uint32_t(chunk.size())));
    ANM_Skin* skin = m_game->m_objects->FindSkin("check");
    ASSERT_NE(skin, nullptr);
    std::map<std::string, GFX_HWTriangles*> parts;
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* mesh, const char* name) {
        parts[name] = mesh->primitives.Get()->hwTriangles.Get();
    });
    ASSERT_NE(parts["bad"], nullptr);
    ASSERT_NE(parts["good"], nullptr);
    auto verdicts = [&]() {
        SCOPED_TRACE("verdicts");
        EXPECT_EQ(parts["bad"]->flags & (GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN),
                  uint32_t(GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN));
        EXPECT_EQ(parts["good"]->flags & (GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN),
                  uint32_t(GFX_HW_CHANNELS_EXAMINED));
    };
    verdicts();
    Game::OnDeviceLost(m_game.get());
    Game::OnDeviceReset(m_game.get());
    verdicts();
    std::ifstream in(m_folder.Path() + "/skinmesh.err");
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string line =
        "(Skin,Mesh,Mat) (models\\check.skn,bad,red) has no texture co-ordinates for expected channel 1\r\n";
    EXPECT_EQ(report, line + line);
}

}  // namespace
