// The frame's passes: what the render lists draw, in which order, and the
// pixels they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "game/level/level_manager.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/render/shadow_texture.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/recording_device.h"
#include "tools/sample/sample_data.h"

namespace {

constexpr uint16_t kTranslucent = MESH_MATERIAL_TRANSLUCENT;
constexpr uint8_t kAlphaBlend = 2;

// A 32 x 32 A8R8G8B8 texture record of the kind (render target, lockable).
GFX_Texture Texture32(const char* name, uint16_t kind) {
    return GFX_Texture{name,
                       nullptr,
                       0,
                       nullptr,
                       32,
                       32,
                       GFX_PF_A8R8G8B8,
                       GFX_PF_A8R8G8B8,
                       0,
                       0,
                       uint16_t(kind | GFX_TEX_PIXEL_SIZE)};
}

TEST_F(RenderTest, AnOpaqueSquareShowsItsBankTextureAndTheListsEmpty) {
    LoadBank({{"red", 0xFFFF0000u}});
    Skin* skin = MakeSkin({{"a", TexturedMaterial("textures\\red.tga")}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    Queue(skin, "a", At(0, 0, 5));
    EXPECT_EQ(m_renderer->GetQueuedCount(), 1u);
    Frame();
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_EQ(Pixel(0.05f, 0.05f), 0u);
    EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);  // drawn and back in the pool
    // Flags 0 draw nothing and keep the last frustum.
    const float* planes = nullptr;
    ASSERT_EQ(m_renderer->GetFrustumPlanes(&planes), 5);
    const float far[4] = {planes[16], planes[17], planes[18], planes[19]};
    m_device->SetView(*At(0, 0, -50));
    m_renderer->DrawPasses(0, 0.0f, 0);
    EXPECT_EQ(m_renderer->GetFrustumPlanes(&planes), 5);
    EXPECT_FLOAT_EQ(planes[19], far[3]);
}

// Hardware parts of one mesh and material under one matrix, one after
// another in their list, are drawn as one strip. Between a square (a strip of four), a triangle (three) and
// two more squares the joined strip keeps every triangle's facing: the
// squares wound toward the camera are seen, the one wound away is culled.
// Alike after a batch of parts drawn in world space (one draw more), and for
// the parts of one object that fades (its fade is the same for all of them).
TEST_F(RenderTest, HardwarePartsOfOneMaterialFollowingEachOtherAreDrawnAsOneStrip) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknMeshSpec mesh;
    mesh.name = "row";
    const float normal[3] = {0, 0, 1};
    auto add = [&](float x, float y) {
        SknPosition p;
        p.p[0] = x;
        p.p[1] = y;
        mesh.positionIndex.push_back(uint32_t(mesh.positions.size()));
        mesh.normalIndex.push_back(0);
        mesh.positions.push_back(p);
        const float uv[2] = {0.5f, 0.5f};
        SknAddHWVertex(mesh, p.p, normal, uv);
    };
    // Parts: a square around x -4.5, a triangle around x -1.5, a square around
    // 1.5 and one around 4.5 wound the other way.
    const float centres[4] = {-4.5f, -1.5f, 1.5f, 4.5f};
    for (int q = 0; q < 4; ++q) {
        SknPrimitive part;
        part.first = uint32_t(mesh.positions.size());
        part.hwTriangles = true;
        const uint16_t f = uint16_t(part.first);
        if (q == 1) {
            add(centres[q] - 1, -1);
            add(centres[q] + 1, -1);
            add(centres[q], 1);
            part.count = 3;
            part.triangles = {f, f + 1u, f + 2u};
            part.strip = {f, uint16_t(f + 1), uint16_t(f + 2)};
        } else {
            add(centres[q] - 1, -1);
            add(centres[q] + 1, -1);
            add(centres[q] + 1, 1);
            add(centres[q] - 1, 1);
            part.count = 4;
            part.triangles = {f, f + 1u, f + 2u, f, f + 2u, f + 3u};
            part.strip = {f, uint16_t(f + 1), uint16_t(f + 3), uint16_t(f + 2)};
            if (q == 3) part.strip = {f, uint16_t(f + 3), uint16_t(f + 1), uint16_t(f + 2)};
        }
        mesh.primitives.push_back(part);
    }
    mesh.normals = {{0, 0, 1}};
    SknFinishHWRecord(mesh);
    mesh.materialSpecs = {TexturedMaterial("textures\\red.tga")};
    // A box skinned on the processor, of the same material, six parts.
    SknBox box;
    box.min[0] = box.min[1] = box.min[2] = -0.5f;
    box.max[0] = box.max[1] = box.max[2] = 0.5f;
    const SknMeshSpec crate = SknBoxMesh("crate", {box}, {TexturedMaterial("textures\\red.tga")});
    Skin* skin = MakeSkin(std::vector<SknMeshSpec>{mesh, crate});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    const KIV_Matrix* world = At(0, 0, 8);
    const KIV_Matrix* above = At(0, 3, 8);
    ANM_Primitive* parts = Part(skin, "row");
    ANM_Primitive* crateParts = Part(skin, "crate");
    // The game's pass draws with culling off; this one culls faces wound away.
    GFX_PrimBuffer* pass = m_game->BeginRenderPass();
    ASSERT_NE(pass, nullptr);
    pass->GetMaterial()->SetCullMode(1);
    m_game->EndRenderPass();
    Object fading;
    fading.SetFadeFlag(true);
    const struct {
        const char* name;
        bool crateFirst;
        Object* owner;
        uint64_t draws;
    } cases[] = {
        {"the row alone", false, nullptr, 1},
        {"after a batch in world space", true, nullptr, 2},
        {"a fading object's row", false, &fading, 1},
    };
    const D3D9_Counters& counters = m_device->GetD3DDevice()->GetCounters();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.crateFirst)
            for (int f = 0; f < 6; ++f) {
                RenderItem item{above, nullptr, &crateParts[f], nullptr, 0.0f, nullptr};
                m_renderer->AddToRenderList(&item, nullptr, false);
            }
        for (int q = 0; q < 4; ++q) {
            RenderItem item{world, nullptr, &parts[q], nullptr, 0.0f, c.owner};
            m_renderer->AddToRenderList(&item, c.owner, false);
        }
        const uint64_t before = counters.draws;
        Frame();
        EXPECT_EQ(counters.draws - before, c.draws);
        for (int q = 0; q < 4; ++q) {
            SCOPED_TRACE(q);
            const uint32_t colour = Pixel(ScreenX(centres[q], 8), 0.5f - 0.3f / 8);
            if (q == 3)
                EXPECT_EQ(colour, 0u) << std::hex << colour;
            else
                EXPECT_TRUE(ColourNear(colour, 0xFF0000u)) << std::hex << colour;
        }
        EXPECT_EQ(Pixel(ScreenX(0.0f, 8), 0.5f), 0u) << "between the triangle and the square";
        if (c.crateFirst) EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f + 0.5f * 3.0f / 8.0f), 0xFF0000u));
        EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
    }
}

// The game draws with culling off. A closed opaque part (a box of one part)
// seen from outside leaves out the triangles facing away from the eye: they
// are hidden behind its own. Through a mirroring matrix alike. Nothing is
// left out of a box open on the side facing the camera (its inside shows),
// of one the eye is in or near, or of a translucent one. The box's red shows
// in the middle of the screen every time.
TEST_F(RenderTest, AClosedOpaquePartSeenFromOutsideLeavesOutTheTrianglesFacingAway) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknBox cube;
    cube.min[0] = cube.min[1] = cube.min[2] = -1.0f;
    cube.max[0] = cube.max[1] = cube.max[2] = 1.0f;
    const SknMaterial red = TexturedMaterial("textures\\red.tga");
    const SknMeshSpec closed = SknBoxMesh("closed", {cube}, {red}, {}, false, SknBoxParts::kEachMaterial);
    ASSERT_EQ(closed.primitives.size(), 1u);
    ASSERT_EQ(closed.primitives[0].triangles.size(), 36u);
    // The fifth face is the one toward +z, the camera's side.
    SknMeshSpec open = closed;
    open.name = "open";
    open.primitives[0].triangles.erase(open.primitives[0].triangles.begin() + 24,
                                       open.primitives[0].triangles.begin() + 30);
    SknMeshSpec glass = closed;
    glass.name = "glass";
    glass.materialSpecs = {TexturedMaterial("textures\\red.tga", kTranslucent, kAlphaBlend)};
    Skin* skin = MakeSkin(std::vector<SknMeshSpec>{closed, open, glass});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    auto scaled = [&](float x, float y, float z, float depth) {
        KIV_Matrix* world = const_cast<KIV_Matrix*>(At(0, 0, depth));
        world->m[0] = x;
        world->m[5] = y;
        world->m[10] = z;
        world->flags |= KIV_MATRIX_SCALE | (x * y * z < 0.0f ? KIV_MATRIX_REFLECTION : 0u);
        return world;
    };
    const struct {
        const char* name;
        const char* mesh;
        const KIV_Matrix* world;
        uint64_t leftOut;
    } cases[] = {
        {"closed, from outside", "closed", At(0, 0, 8), 10},
        {"closed, mirrored", "closed", scaled(-1, 1, 1, 8), 10},
        {"open toward the camera", "open", At(0, 0, 8), 0},
        {"the eye inside", "closed", scaled(10, 10, 10, 0), 0},
        {"the eye within four near distances", "closed", At(0, 0, 4.5f), 0},
        {"translucent", "glass", At(0, 0, 8), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = m_renderer->GetFacesLeftOut();
        Queue(skin, c.mesh, c.world);
        Frame();
        EXPECT_EQ(m_renderer->GetFacesLeftOut() - before, c.leftOut);
        EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u, 40)) << std::hex << Pixel(0.5f, 0.5f);
    }
}

// Software parts of one material in world space are drawn together whatever
// object they belong to, while the objects keep their materials' look: with
// no fade, or faded wholly opaque (each soldier's gun is, by its weapon bag).
// The parts of objects half faded are each drawn with their own fade.
TEST_F(RenderTest, ObjectsThatKeepTheirMaterialsLookAreDrawnTogether) {
    LoadBank({{"red", 0xFFFF0000u}});
    SknBox box;
    box.min[0] = box.min[1] = box.min[2] = -0.5f;
    box.max[0] = box.max[1] = box.max[2] = 0.5f;
    Skin* skin = MakeSkin(std::vector<SknMeshSpec>{SknBoxMesh(
        "crate", {box}, {TexturedMaterial("textures\\red.tga")}, {}, false, SknBoxParts::kEachMaterial)});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    const D3D9_Counters& counters = m_device->GetD3DDevice()->GetCounters();
    const struct {
        const char* name;
        bool faded;
        float opacity;
        uint64_t draws;
    } cases[] = {
        {"no fade", false, 1.0f, 1}, {"faded wholly opaque", true, 1.0f, 1}, {"half faded", true, 0.5f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Object left, right;
        for (Object* object : {&left, &right})
            if (c.faded) object->SetFade(c.opacity);
        Queue(skin, "crate", At(-2, 0, 8), false, &left);
        Queue(skin, "crate", At(2, 0, 8), false, &right);
        const uint64_t before = counters.draws;
        Frame();
        EXPECT_EQ(counters.draws - before, c.draws);
        for (const float x : {-2.0f, 2.0f}) {
            const uint32_t colour = Pixel(ScreenX(x, 8), 0.5f);
            EXPECT_GT(int(colour >> 16 & 0xFF), 100) << x << " " << std::hex << colour;
            EXPECT_LT(int(colour & 0xFFFF), 0x2020) << x << " " << std::hex << colour;
        }
    }
}

// A material met before the level's texture chunk (or in a level without
// one) still gets a render mode: its parts go to the list of parts without a
// bank texture and are drawn in the material's own colour.
TEST_F(RenderTest, AMaterialBeforeTheTextureBankIsDrawnUntextured) {
    SknMaterial plain = TexturedMaterial("red");
    plain.colours[0] = 0xFF0000FFu;  // emissive red (ABGR)
    Skin* skin = MakeSkin({{"a", plain}});
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(Mode(skin, "a"), nullptr);
    EXPECT_EQ(Mode(skin, "a")->textures[0], nullptr);
    EXPECT_NE(Mode(skin, "a")->list, nullptr);
    m_renderer->ResetForLevel();
    Queue(skin, "a", At(0, 0, 5));
    Frame();
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u)) << std::hex << Pixel(0.5f, 0.5f);
}

// A translucent square over an opaque one is blended with it; two
// translucent squares at one depth are drawn in the order they were queued.
TEST_F(RenderTest, TranslucentPartsBlendOverOpaqueOnesAndEqualDepthsKeepTheirOrder) {
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}, {"blue", 0xFF0000FFu}});
    Skin* skin = MakeSkin({
        {"opaque", TexturedMaterial("red")},
        {"half", TexturedMaterial("green", kTranslucent, kAlphaBlend, 0.5f)},
        {"green", TexturedMaterial("green", kTranslucent, kAlphaBlend)},
        {"blue", TexturedMaterial("blue", kTranslucent, kAlphaBlend)},
    });
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    EXPECT_EQ(Mode(skin, "half")->list, nullptr);  // the translucent tree
    // The half-transparent square is queued first although it is nearer.
    Queue(skin, "half", At(0, 0, 4));
    Queue(skin, "opaque", At(0, 0, 5));
    Frame();
    const uint32_t mixed = Pixel(0.5f, 0.5f);
    EXPECT_TRUE(ColourNear(mixed, 0x808000u, 12)) << std::hex << mixed;

    const struct {
        const char* first;
        const char* second;
        uint32_t seen;
    } cases[] = {{"green", "blue", 0x0000FFu}, {"blue", "green", 0x00FF00u}};
    for (const auto& c : cases) {
        Queue(skin, c.first, At(0, 0, 5));
        Queue(skin, c.second, At(0, 0, 5));
        Frame();
        EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), c.seen)) << c.first << " then " << c.second;
    }
}

// A square whose vertices lie at the depth in front of its mesh's origin
// (z = -depth), so that its world matrix does not tell where it is.
SknMeshSpec SquareAtDepth(const std::string& name, const SknMaterial& material, float depth) {
    SknMeshSpec mesh = RenderSquare(name, material);
    const float z = -depth;
    for (SknPosition& p : mesh.positions) p.p[2] = z;
    for (uint32_t v = 0; v < mesh.hw.vertexCount; ++v) std::memcpy(&mesh.hw.data[0][32 * v + 8], &z, 4);
    return mesh;
}

// Translucent parts sort by the centre of their own box, not by where their
// world matrix stands: two half-transparent squares at depths 4 (green) and
// 8 (blue) that share the identity matrix, queued near one first, are drawn
// far one first, so the green lies over the blue. Alike for parts without an
// object (the landscape's) and for the parts of one object.
TEST_F(RenderTest, TranslucentPartsSortByTheirOwnBoxesCentre) {
    LoadBank({{"green", 0xFF00FF00u}, {"blue", 0xFF0000FFu}});
    Skin* skin = MakeSkin(std::vector<SknMeshSpec>{
        SquareAtDepth("near", TexturedMaterial("green", kTranslucent, kAlphaBlend, 0.5f), 4.0f),
        SquareAtDepth("far", TexturedMaterial("blue", kTranslucent, kAlphaBlend, 0.5f), 8.0f)});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    Object owner;
    for (Object* object : {static_cast<Object*>(nullptr), &owner}) {
        SCOPED_TRACE(object != nullptr ? "one object's parts" : "parts without an object");
        const KIV_Matrix* identity = At(0, 0, 0);
        Queue(skin, "near", identity, false, object);
        Queue(skin, "far", identity, false, object);
        Frame();
        const uint32_t c = Pixel(0.5f, 0.5f);
        EXPECT_NEAR(int(c >> 8 & 0xFF), 128, 16) << std::hex << c;  // half the green
        EXPECT_NEAR(int(c & 0xFF), 64, 16) << std::hex << c;        // a quarter of the blue
    }
}

// The eight hardware light slots: a free slot is the first one that is off;
// none above 7; the level's unload switches off the lights it handed out.
TEST_F(RenderTest, LightsTakeTheFirstFreeSlotOfEight) {
    D3D9_Light light{};
    light.type = D3DLIGHT_DIRECTIONAL;
    light.diffuse = {1, 1, 1, 1};
    for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(m_renderer->SetLight(slot, &light), slot);
    EXPECT_EQ(m_renderer->SetLight(-1, &light), 3);
    m_renderer->DisableLight(1);
    EXPECT_EQ(m_renderer->SetLight(-1, &light), 1);
    EXPECT_EQ(m_renderer->SetLight(8, &light), -1);
    m_renderer->DisableLight(9);  // ignored
    for (int32_t slot = 4; slot < 8; ++slot) EXPECT_EQ(m_renderer->SetLight(-1, &light), slot);
    EXPECT_EQ(m_renderer->SetLight(-1, &light), -1);
    m_renderer->Unload();
    for (int32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(m_device->GetLight(slot, nullptr), 0) << slot;
}

// The real device with a recorder in front, for the order of a frame's calls.
class RecordedRenderTest : public RenderTest {
  protected:
    void BeforeGame() override {
        m_recorder = RecordingDevice::Create(m_window.window, 64, 64);
        ASSERT_NE(m_recorder, nullptr);
    }
    // The world matrices set while recording, by their x.
    std::vector<std::string> Worlds() const {
        std::vector<std::string> worlds;
        for (const std::string& e : m_recorder->events)
            if (e.rfind("world ", 0) == 0) worlds.push_back(e.substr(6));
        return worlds;
    }

    GfxTestWindow m_window;
    RecordingDevice* m_recorder = nullptr;
};

// Opaque parts are drawn grouped by their bank texture, whatever the order
// they came in, then the translucent ones farthest first; the background
// pass draws with its far projection before any part and puts the frame's back.
TEST_F(RecordedRenderTest, PassesRunInOrderAndOpaquePartsGroupByTexture) {
    ASSERT_EQ(m_device, m_recorder);
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}});
    Skin* skin = MakeSkin({
        {"r", TexturedMaterial("red")},
        {"g", TexturedMaterial("green")},
        {"glass", TexturedMaterial("red", kTranslucent, kAlphaBlend, 0.5f)},
    });
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    const char* order[] = {"r", "g", "r", "g"};
    for (int i = 0; i < 4; ++i) Queue(skin, order[i], At(float(i + 1), 0, 20));
    Queue(skin, "glass", At(5, 0, 3));
    Queue(skin, "glass", At(6, 0, 8));
    m_recorder->recording = true;
    Frame(RENDER_PASS_ALL);
    m_recorder->recording = false;

    const std::vector<std::string>& events = m_recorder->events;
    // The background projection reaches a million (as far as a float's depths tell).
    const auto background = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("projection ", 0) == 0 && std::stod(e.substr(11)) > 999000.0;
    });
    const auto restored = std::find(background, events.end(), "projection 100");
    const auto firstWorld = std::find_if(events.begin(), events.end(),
                                         [](const std::string& e) { return e.rfind("world ", 0) == 0; });
    ASSERT_NE(background, events.end()) << ::testing::PrintToString(events);
    EXPECT_LT(restored, firstWorld) << ::testing::PrintToString(events);
    const std::vector<std::string> worlds = Worlds();
    ASSERT_EQ(worlds.size(), 6u);
    // Two groups of one texture each (red at 1 and 3, green at 2 and 4).
    const std::vector<std::string> opaque(worlds.begin(), worlds.begin() + 4);
    const std::vector<std::vector<std::string>> grouped = {{"1", "3", "2", "4"}, {"2", "4", "1", "3"}};
    EXPECT_NE(std::find(grouped.begin(), grouped.end(), opaque), grouped.end())
        << ::testing::PrintToString(opaque);
    EXPECT_EQ(worlds[4], "6");  // the farther translucent part first
    EXPECT_EQ(worlds[5], "5");
    EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
}

}  // namespace

// The lists drawn one at a time, with what the passes in between do.
struct RenderSystemAccess {
    static void DrawOpaque(RenderSystem* renderer) {
        renderer->DrawOpaqueLists(renderer->BeginRenderPass());
        renderer->EndRenderPass();
    }
    static void DrawTranslucent(RenderSystem* renderer) {
        renderer->DrawTranslucentTree(renderer->BeginRenderPass());
        renderer->EndRenderPass();
    }
    // The items of every non-empty opaque list, list by list, in list order.
    static std::vector<std::vector<const RenderItem*>> OpaqueItems(RenderSystem* renderer) {
        std::vector<std::vector<const RenderItem*>> lists;
        for (uint32_t i = 0; i < renderer->m_listCount; ++i) {
            const std::vector<RenderItem*>& items = renderer->m_renderLists[i]->items;
            if (!items.empty()) lists.emplace_back(items.begin(), items.end());
        }
        return lists;
    }
};

namespace {

// The lists give their items back as they are drawn, list by list; the next
// frame's parts still take items that follow each other through memory, in
// every list, so that walking a list reads forward.
TEST_F(RenderTest, EachFramesListsTakeTheirItemsInAddressOrder) {
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}, {"blue", 0xFF0000FFu}});
    Skin* skin = MakeSkin({{"r", TexturedMaterial("red")}, {"g", TexturedMaterial("green")},
                           {"b", TexturedMaterial("blue")}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    const char* names[3] = {"r", "g", "b"};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Parts of the three materials in turn, a different turn each frame.
        for (int n = 0; n < 60; ++n) Queue(skin, names[(n + frame) % 3], At(float(n % 5) - 2.0f, 0, 8));
        const auto lists = RenderSystemAccess::OpaqueItems(m_renderer);
        ASSERT_EQ(lists.size(), 3u);
        for (const auto& items : lists) {
            ASSERT_EQ(items.size(), 20u);
            for (size_t i = 1; i < items.size(); ++i) EXPECT_LT(items[i - 1], items[i]) << i;
        }
        Frame();
        EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
    }
}

// The decal pass between the opaque lists and the translucent tree sets
// world matrices of its own: a translucent part that shares the last opaque
// part's matrix is still drawn at that matrix, over the opaque part.
TEST_F(RenderTest, TheTranslucentTreeSetsItsMatrixAfterTheDecalPass) {
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}});
    Skin* skin = MakeSkin({{"wall", TexturedMaterial("red")},
                           {"glass", TexturedMaterial("green", kTranslucent, kAlphaBlend, 0.5f)}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    const KIV_Matrix* shared = At(0, 0, 5);
    Queue(skin, "wall", shared);
    Queue(skin, "glass", shared);
    m_device->BeginScene();
    m_device->Clear(0xFF000000u);
    Camera();
    RenderSystemAccess::DrawOpaque(m_renderer);
    m_device->SetWorld(*At(100, 0, 5));  // as a decal would
    RenderSystemAccess::DrawTranslucent(m_renderer);
    m_device->EndScene();
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0x808000u, 16)) << std::hex << Pixel(0.5f, 0.5f);
}

// The texture mix of an environment material (its first texture and its
// third, by its fourth as the mask) takes two passes on a device with two
// texture stages and one with four.
class MultiPassRenderTest : public RecordedRenderTest {
  protected:
    void BeforeGame() override {
        RecordedRenderTest::BeforeGame();
        // The mix reads coordinate set 0 on its first two or three stages.
        std::vector<uint32_t> keys = SampleShaderKeys();
        for (uint32_t stages : {0x110u, 0x1110u}) keys.push_back(stages | 1u << 20 | 1u << 23);
        const std::vector<uint8_t> shaders = StandardShadersDat(keys);
        m_folder.WriteFile("shaders.dat", std::string(shaders.begin(), shaders.end()));
    }
    static SknMaterial Mix(uint16_t flags = 0) {
        SknMaterial m = TexturedMaterial("red");
        m.textures[2] = "green";
        m.textures[3] = "white";  // the mask: all of the third texture
        m.flags = uint16_t(0x2000 | flags);
        return m;
    }
};

// Opaque lists are swept once per pass: the first sweep draws pass 0 of every
// part of the list, the second starts at the first part with a further pass
// and draws pass 1 of those alone. Two passes leave the picture one pass
// leaves. A part on the translucent tree draws all its passes at once.
TEST_F(MultiPassRenderTest, MultiPassPartsAreDrawnPassByPassOverTheirList) {
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}, {"white", 0xFFFFFFFFu}});
    Skin* skin = MakeSkin(
        {{"mix", Mix()}, {"plain", TexturedMaterial("red")}, {"glass", Mix(MESH_MATERIAL_ENV_TRANSLUCENT)}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    ASSERT_EQ(Mode(skin, "mix")->list, Mode(skin, "plain")->list);
    auto frame = [&](int stages, bool glass) {
        m_device->SetTextureStageCount(stages);
        Queue(skin, "mix", At(-4, 0, 10));
        Queue(skin, "plain", At(0, 0, 10));
        Queue(skin, "mix", At(4, 0, 10));
        if (glass) Queue(skin, "glass", At(8, 0, 30));
        m_recorder->events.clear();
        m_recorder->recording = true;
        Frame();
        m_recorder->recording = false;
        return Worlds();
    };
    const std::vector<std::string> one = frame(4, false);
    const uint32_t mixed = Pixel(ScreenX(4, 10), 0.5f), plain = Pixel(0.5f, 0.5f);
    EXPECT_EQ(one, (std::vector<std::string>{"-4", "0", "4"}));
    EXPECT_TRUE(ColourNear(plain, 0xFF0000u)) << std::hex << plain;
    EXPECT_GT(int(mixed >> 8 & 0xFF), int(mixed >> 16 & 0xFF) + 64) << std::hex << mixed;  // the green

    const std::vector<std::string> two = frame(2, true);
    EXPECT_EQ(two, (std::vector<std::string>{"-4", "0", "4", "-4", "4", "8"}));
    EXPECT_TRUE(ColourNear(Pixel(ScreenX(4, 10), 0.5f), mixed, 8)) << std::hex << Pixel(ScreenX(4, 10), 0.5f);
    EXPECT_TRUE(ColourNear(Pixel(ScreenX(-4, 10), 0.5f), mixed, 8));
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), plain));
    EXPECT_EQ(m_renderer->GetQueuedCount(), 0u);
}

// A thumbnail drawn into a render target keeps its picture while the next
// frame is drawn; the passes it runs draw into the target only, and the
// back buffer and the screen-flip state are as they were.
TEST_F(RecordedRenderTest, AThumbnailIsDrawnIntoItsTargetAndStaysIntact) {
    LoadBank({{"red", 0xFFFF0000u}, {"green", 0xFF00FF00u}});
    Skin* skin = MakeSkin({{"r", TexturedMaterial("red")}, {"g", TexturedMaterial("green")}});
    ASSERT_NE(skin, nullptr);
    m_renderer->ResetForLevel();
    GFX_Texture thumb = Texture32("thumb", GFX_TEX_RENDER_TARGET);
    m_device->SetRenderState(4, 1);
    Camera();
    Queue(skin, "r", At(0, 0, 5));
    m_recorder->recording = true;
    ASSERT_TRUE(m_renderer->RenderSceneToTarget(&thumb, true, false));
    m_recorder->recording = false;
    EXPECT_EQ(m_device->GetRenderState(4), 1);
    ASSERT_GE(m_recorder->events.size(), 3u);
    EXPECT_EQ(m_recorder->events.front(), "target thumb");
    EXPECT_EQ(m_recorder->events[1], "clear");
    EXPECT_EQ(m_recorder->events.back(), "target back");
    for (size_t i = 1; i + 1 < m_recorder->events.size(); ++i)
        EXPECT_NE(m_recorder->events[i], "target back") << "nothing drawn into the back buffer";

    Queue(skin, "g", At(0, 0, 5));
    Frame();
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0x00FF00u));
    GFX_Texture copy = Texture32("copy", GFX_TEX_LOCKABLE);
    ASSERT_TRUE(m_device->CopyTexture(&thumb, &copy, 0, 0));
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_NE(m_device->LockTextureReadOnly(&copy, &bits, &pitch), 0);
    const auto* row = static_cast<const uint8_t*>(bits) + 16 * pitch;
    uint32_t centre = 0, corner = 0;
    std::memcpy(&centre, row + 16 * 4, 4);
    std::memcpy(&corner, bits, 4);
    m_device->UnlockTexture(&copy);
    EXPECT_TRUE(ColourNear(centre & 0xFFFFFFu, 0xFF0000u)) << std::hex << centre;
    EXPECT_EQ(corner & 0xFFFFFFu, 0u);
    m_device->ReleaseTexture(&copy, false);
    m_device->ReleaseTexture(&thumb, false);
}

// A level whose background object carries a sky: a blue square 2000 units
// wide, 500 units in front of the test camera (beyond its far clip of 100).
class BackgroundRenderTest : public RenderTest {
  protected:
    void BeforeGame() override {
        SampleLevel level;
        level.name = "lev_sky";
        level.textures = {{"sky", 0xFF0000FFu}, {"red", 0xFFFF0000u}};
        level.skins = {
            SknNamed("models\\sky_lod0.skn",
                     {{"lod0", {SknHWSquareMesh("sky", TexturedMaterial("textures\\sky.tga"), 1000.0f)}}})};
        level.anims = {AnmNamed("anims\\sky_ref.anm", 0, 30, 30, 1, {AnmChainTree("sky", {"root"}, 0.0f)})};
        level.tables = {{"sky_props", {PropValue::String("behavior", "background")}}};
        level.templates = {{"sky", {"sky_ref"}, {"sky_lod0"}, "sky_props"}};
        level.instances = {PlaceInstance("sky", 0.0f, 0.0f, -500.0f)};
        ASSERT_FALSE(WriteSampleLevel(m_folder.Path(), level).empty());
    }
};

// The background pass draws the background objects' models under a far clip
// of a million before the scene, without depth writes: the sky shows beyond
// the camera's far clip and the scene's parts are drawn over it. Without the
// pass flag the sky is not drawn.
TEST_F(BackgroundRenderTest, TheBackgroundPassDrawsItsModelsBeyondTheFarClipBehindTheScene) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_sky", 0, false));
    ASSERT_EQ(m_renderer->GetBackgroundObjectCount(), 1u);
    Skin* skin = MakeSkin({{"wall", TexturedMaterial("red")}});
    ASSERT_NE(skin, nullptr);
    Queue(skin, "wall", At(0, 0, 5));
    Frame(RENDER_PASS_BACKGROUND | RENDER_PASS_OBJECTS);
    EXPECT_TRUE(ColourNear(Pixel(0.1f, 0.1f), 0x0000FFu)) << std::hex << Pixel(0.1f, 0.1f);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u)) << std::hex << Pixel(0.5f, 0.5f);
    Queue(skin, "wall", At(0, 0, 5));
    Frame(RENDER_PASS_OBJECTS);
    EXPECT_EQ(Pixel(0.1f, 0.1f), 0u);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0xFF0000u));
}

// Drawing an object at once adds "no depth writes" and the object's own
// flags to the copy of the shader it draws with: the material's shared
// render mode stays as it was made.
TEST_F(SampleLevelRenderTest, AnImmediateDrawLeavesTheSharedRenderModeAlone) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
    // With the particle sheets, the scorch, the player's coat, trousers and face and its gun's steel, the
    // HUD's seventeen, the cape's cloth, the sky's two, the shots' three, the land shark's three, the
    // reward poster's picture, the shop page's fifteen, the rest of the mission's scenery, the crosshairs'
    // looks and the lock markers, the showcase ribbon's streak, the mirror ball's dark base, the alarm
    // captain's coat and the sheep's wool and face.
    EXPECT_EQ(m_renderer->GetTextureCount(), 88u);
    Object* hut = m_game->m_objects->FindObjectByInstance(7);
    ASSERT_NE(hut, nullptr);
    const float belowCamera[3] = {10.0f, 0.0f, -20.0f};  // the roof right of the test camera's middle
    hut->SetPosition(false, belowCamera);
    std::vector<const RenderMode*> modes;
    ForEachDrawPart(hut->GetLodModel(hut->GetLod(), GetChannelVariant(hut, 0)), [&](const void* drawn) {
        const auto* part = static_cast<const ANM_Primitive*>(drawn);
        const ANM_SkinMesh* mesh = part->mesh.Get();
        modes.push_back(
            reinterpret_cast<const MeshMaterial*>(mesh->materials.Get() + part->material)->renderMode.Get());
    });
    // Six faces of wall, then six of roof.
    ASSERT_EQ(modes.size(), 12u);
    for (const RenderMode* mode : modes) ASSERT_NE(mode, nullptr);
    EXPECT_EQ(modes[0]->textures[0], m_renderer->FindTexture("HUT_WALL"));
    EXPECT_EQ(modes[11]->textures[0], m_renderer->FindTexture("HUT_ROOF"));
    const uint32_t flags = modes[0]->shader.flags;
    EXPECT_EQ(flags & RENDER_SHADER_NO_DEPTH_WRITE, 0u);

    m_device->BeginScene();
    m_device->Clear(0xFF000000u);
    Camera();
    m_renderer->DrawObjectImmediate(hut);
    m_device->EndScene();
    EXPECT_EQ(modes[0]->shader.flags, flags);
    // The roof's top, 14.7 below the camera, drawn last: red under the level's light.
    const uint32_t roof = Pixel(ScreenX(10.0f, 14.7f), 0.6f);
    EXPECT_GT(int(roof >> 16 & 0xFF), int(roof >> 8 & 0xFF) + 40) << std::hex << roof;
    EXPECT_GT(int(roof >> 16 & 0xFF), int(roof & 0xFF) + 40) << std::hex << roof;
}

// An object drawn at once or as a shadow's silhouette draws its software
// parts together under its matrix, one draw for each run of parts of one
// material: the player's body of boxes (each face a part) takes a handful of
// draws instead of one a face, and is still seen where it stands.
TEST_F(SampleLevelRenderTest, AnObjectsPartsOfOneMaterialAreDrawnTogether) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
    Object* player = m_game->m_player;
    ASSERT_NE(player, nullptr);
    const float belowCamera[3] = {10.0f, 0.0f, -20.0f};
    player->SetPosition(false, belowCamera);
    uint32_t parts = 0, runs = 0;
    const void* last = nullptr;
    ForEachDrawPart(player->GetLodModel(player->GetLod(), GetChannelVariant(player, 0)),
                    [&](const void* drawn) {
                        const auto* part = static_cast<const ANM_Primitive*>(drawn);
                        const ANM_SkinMesh* mesh = part->mesh.Get();
                        ASSERT_EQ(mesh->hwVertices.Get(), nullptr)
                            << "the sample characters are skinned on the processor";
                        const void* material = mesh->materials.Get() + part->material;
                        ++parts;
                        if (material != last) ++runs;
                        last = material;
                    });
    ASSERT_GT(parts, 4 * runs);
    const D3D9_Counters& counters = m_device->GetD3DDevice()->GetCounters();
    const GFX_Shader silhouette = g_shadowState.StageShader(0, nullptr);
    for (const bool asShadow : {false, true}) {
        SCOPED_TRACE(asShadow ? "silhouette" : "at once");
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        Camera();
        const uint64_t before = counters.draws;
        if (asShadow)
            m_renderer->DrawShadowCaster(player, silhouette);
        else
            m_renderer->DrawObjectImmediate(player);
        EXPECT_EQ(counters.draws - before, runs);
        m_device->EndScene();
        uint32_t lit = 0;
        for (float y = 0.3f; y <= 0.9f; y += 0.01f)
            for (float x = 0.55f; x <= 0.9f; x += 0.01f) lit += (Pixel(x, y) & 0xFFFFFFu) != 0;
        EXPECT_GT(lit, 20u);
        EXPECT_EQ(Pixel(0.1f, 0.5f) & 0xFFFFFFu, 0u) << "nothing left of the middle";
    }
}

}  // namespace
