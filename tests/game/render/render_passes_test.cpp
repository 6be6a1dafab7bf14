// The frame's passes: what the render lists draw, in which order, and the
// pixels they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_format.h"
#include "game/level/level_manager.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/recording_device.h"
#include "tools/sample_data.h"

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

// The sample mission loaded through the level loader: its texture chunk
// makes the bank that the hut's material finds its texture in.
class SampleLevelRenderTest : public RenderTest {
  protected:
    static double SteppingTime() {
        static double now = 0.0;
        return now += 0.05;  // loading-screen fades end at once
    }
    void BeforeGame() override {
        LevelManager::SetRealTimeSource(&SteppingTime);
        ASSERT_FALSE(WriteSampleData(m_folder.Path()).empty());
    }
    void TearDown() override {
        RenderTest::TearDown();
        LevelManager::SetRealTimeSource(nullptr);
    }
};

// Drawing an object at once adds "no depth writes" and the object's own
// flags to the copy of the shader it draws with: the material's shared
// render mode stays as it was made.
TEST_F(SampleLevelRenderTest, AnImmediateDrawLeavesTheSharedRenderModeAlone) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
    EXPECT_EQ(m_renderer->GetTextureCount(), 5u);
    Object* hut = m_game->m_objects->FindObjectByInstance(7);
    ASSERT_NE(hut, nullptr);
    const float belowCamera[3] = {10.0f, 0.0f, -20.0f};  // the roof fills the test camera's view
    hut->SetPosition(false, belowCamera);
    std::vector<const RenderMode*> modes;
    ForEachDrawPart(hut->GetLodModel(hut->GetLod(), GetChannelVariant(hut, 0)), [&](const void* drawn) {
        const auto* part = static_cast<const ANM_Primitive*>(drawn);
        const ANM_SkinMesh* mesh = part->mesh.Get();
        modes.push_back(
            reinterpret_cast<const MeshMaterial*>(mesh->materials.Get() + part->material)->renderMode.Get());
    });
    ASSERT_EQ(modes.size(), 1u);
    ASSERT_NE(modes[0], nullptr);
    EXPECT_EQ(modes[0]->textures[0], m_renderer->FindTexture("HUT_WALL"));
    const uint32_t flags = modes[0]->shader.flags;
    EXPECT_EQ(flags & RENDER_SHADER_NO_DEPTH_WRITE, 0u);

    m_device->BeginScene();
    m_device->Clear(0xFF000000u);
    Camera();
    m_renderer->DrawObjectImmediate(hut);
    m_device->EndScene();
    EXPECT_EQ(modes[0]->shader.flags, flags);
    EXPECT_TRUE(ColourNear(Pixel(0.75f, 0.5f), 0xC08040u)) << std::hex << Pixel(0.75f, 0.5f);
}

}  // namespace
