// A running Game whose render system draws skin parts on the real device
// (offscreen), for the render system's tests: a texture bank of solid
// colours, squares with the materials the test gives, and frames drawn
// through the pass function and read back.
//
// The squares are 2 units wide around the origin, facing +z, with positions,
// normals and one coordinate set in a hardware vertex record; the camera sits
// at the origin looking down -z with a 90-degree view, so a square at depth
// 5 covers the middle fifth of the screen.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/anm_skin.h"
#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/level/level_manager.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/world/game.h"
#include "tests/engine/anim/anm_test_util.h"
#include "tests/support/anm_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/shader_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tools/sample/sample_data.h"

// A square's mesh (2 units wide around the origin).
inline SknMeshSpec RenderSquare(const std::string& name, const SknMaterial& material) {
    return SknHWSquareMesh(name, material);
}

// A material drawing the named bank texture, lit only by its own colour (white).
inline SknMaterial TexturedMaterial(const std::string& texture, uint16_t flags = 0, uint8_t blendKind = 0,
                                    float opacity = 1.0f) {
    SknMaterial m;
    m.textures[0] = texture;
    m.flags = flags;
    m.blendKind = blendKind;
    m.opacity = opacity;
    m.colours[0] = 0xFFFFFFFFu;  // emissive: the texture's own colour with no light
    return m;
}

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<uint8_t> shaders = StandardShadersDat(SampleShaderKeys());
        m_folder.WriteFile("shaders.dat", std::string(shaders.begin(), shaders.end()));
        BeforeGame();
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();  // the game silences the log for the run; tests keep theirs
        m_device = m_game->GetDevice();
        m_renderer = m_game->m_render;
        ASSERT_NE(m_device, nullptr);
        ASSERT_NE(m_renderer, nullptr);
        Camera();  // the fog is set before the first draw applies it
    }
    void TearDown() override {
        for (auto& skin : m_skins) ReleaseSkin(skin.get());
        m_skins.clear();
        m_game.reset();
    }
    // Tests that make the device themselves do it here.
    virtual void BeforeGame() {}

    // The level's texture bank of solid colours.
    void LoadBank(const std::vector<std::pair<std::string, uint32_t>>& textures) {
        const std::string bank = WriteSolidTextureBank(textures);
        ASSERT_TRUE(m_renderer->LoadTexturesFromMemory(bank.data(), uint32_t(bank.size())));
    }
    // A skin of squares (one mesh each), its geometry registered and its
    // parts given render modes and sort keys as the skin loader does.
    struct Skin {
        SknImage image;
        std::unique_ptr<ImageBlock> block;
        ANM_Skin* skin = nullptr;
        std::vector<std::string> names;
    };
    Skin* MakeSkin(const std::vector<std::pair<std::string, SknMaterial>>& squares) {
        std::vector<SknMeshSpec> meshes;
        for (const auto& [name, material] : squares) meshes.push_back(RenderSquare(name, material));
        return MakeSkin(meshes);
    }
    // The same for meshes of the test's own (each with one part).
    Skin* MakeSkin(const std::vector<SknMeshSpec>& meshes) {
        SknDictionarySpec lod{"lod0", meshes};
        auto skin = std::make_unique<Skin>();
        for (const SknMeshSpec& mesh : meshes) skin->names.push_back(mesh.name);
        skin->image = WriteSknImage(SknNamed("models\\squares.skn", {lod}));
        skin->block = std::make_unique<ImageBlock>(skin->image.bytes);
        skin->skin = ANM_LoadSkin(skin->block->Data(), nullptr, nullptr);
        if (skin->skin == nullptr) return nullptr;
        ANM_RegisterSkinGeometry(m_device, skin->skin, true);
        for (const std::string& name : skin->names) {
            ANM_SkinMesh* mesh = Mesh(skin.get(), name);
            RenderSystem::CreateRenderMode(mesh->primitives.Get(), m_renderer);
            RenderSystem::UpdatePartSortKey(mesh->primitives.Get(), m_renderer, mesh, nullptr, 1.0f);
        }
        m_skins.push_back(std::move(skin));
        return m_skins.back().get();
    }
    ANM_SkinMesh* Mesh(Skin* skin, const std::string& name) {
        return skin->block->At<ANM_SkinMesh>(skin->image.meshes.at("lod0/" + name));
    }
    ANM_Primitive* Part(Skin* skin, const std::string& name) { return Mesh(skin, name)->primitives.Get(); }
    MeshMaterial* Material(Skin* skin, const std::string& name) {
        return reinterpret_cast<MeshMaterial*>(Mesh(skin, name)->materials.Get());
    }
    RenderMode* Mode(Skin* skin, const std::string& name) { return Material(skin, name)->renderMode.Get(); }
    void ReleaseSkin(Skin* skin) {
        if (skin == nullptr || skin->skin == nullptr) return;
        for (const std::string& name : skin->names)
            RenderSystem::ReleaseRenderPart(Part(skin, name), m_renderer);
        ANM_RegisterSkinGeometry(m_device, skin->skin, false);
    }

    // A world matrix placing a square at (x, y, -depth), kept for the frame.
    const KIV_Matrix* At(float x, float y, float depth) {
        auto matrix = std::make_unique<KIV_Matrix>();
        const float t[3] = {x, y, -depth};
        KIV_Matrix::SetTranslation(*matrix, t);
        m_matrices.push_back(std::move(matrix));
        return m_matrices.back().get();
    }
    void Queue(Skin* skin, const std::string& name, const KIV_Matrix* world, bool translucent = false,
               Object* object = nullptr) {
        RenderItem item{world, nullptr, Part(skin, name), nullptr, 0.0f, object};
        m_renderer->AddToRenderList(&item, object, translucent);
    }
    // The camera of the fixture, without fog.
    void Camera() {
        KIV_Matrix view, projection;
        KIV_Matrix::SetIdentity(view);
        GFX_SetupProjection(m_device, projection, 3.14159265f / 2.0f, 1.0f, 100.0f, 0.0f);
        m_device->SetView(view);
        m_device->SetProjection(projection);
        const float black[3] = {0, 0, 0};
        m_device->SetFog(1000.0f, 2000.0f, black);
    }
    // One frame: cleared to black, the camera set, the passes drawn.
    void Frame(uint32_t flags = RENDER_PASS_OBJECTS) {
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        Camera();
        m_renderer->DrawPasses(flags, 0.0f, 0);
        m_device->EndScene();
    }
    // Where (x, 0, -depth) lands across the screen through the fixture's camera.
    float ScreenX(float x, float depth) {
        Camera();
        const float point[3] = {x, 0.0f, -depth};
        float screen[3];
        GFX_ProjectToScreen(screen, m_device, point);
        return screen[0];
    }
    // The pixel at (x, y) of the screen in fractions, y upward; RGB.
    uint32_t Pixel(float x, float y) {
        const int w = m_game->GetWidth(), h = m_game->GetHeight();
        return m_device->GetD3DDevice()->ReadBackPixel(int(x * float(w)), int((1.0f - y) * float(h))) &
               0xFFFFFFu;
    }

    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    GFX_Device* m_device = nullptr;
    RenderSystem* m_renderer = nullptr;
    std::vector<std::unique_ptr<Skin>> m_skins;
    std::vector<std::unique_ptr<KIV_Matrix>> m_matrices;
};

inline bool ColourNear(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int s = 0; s < 24; s += 8) {
        const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

// The sample data written before the game starts, so that tests load the
// sample levels through the level loader (its texture chunk makes the bank
// the hut's material finds its texture in).
class SampleLevelRenderTest : public RenderTest {
  protected:
    void BeforeGame() override {
        InstallLoadingClock();
        ASSERT_FALSE(WriteSampleDataCached(m_folder.Path()).empty());
    }
    void TearDown() override {
        RenderTest::TearDown();
        RemoveLoadingClock();
    }
};
