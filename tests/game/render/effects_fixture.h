// A small level for the decal, shadow and environment-map tests, loaded
// through the level loader on the real device (offscreen): a flat grey ground
// of 8 x 8 tiles of 10 units around the origin, and "plate" objects (red
// squares 2 units wide facing up, rigid, casting shadows) at the instances the
// test gives. Frames are drawn from a camera looking straight down.
#pragma once
#include <string>
#include <vector>

#include "game/landscape/landscape_grid.h"
#include "game/level/level_manager.h"
#include "game/objects/object_system.h"
#include "game/render/decal_system.h"
#include "game/ui/menu_system.h"
#include "tests/game/render/render_fixture.h"
#include "tools/sample/sample_data.h"

constexpr uint32_t kGroundGrey = 0xFF808080u;
constexpr uint32_t kPlateRed = 0xFFFF0000u;
constexpr uint32_t kScorchBlue = 0xFF0000FFu;

class EffectsLevelTest : public RenderTest {
  protected:
    void BeforeGame() override { InstallLoadingClock(); }
    void TearDown() override {
        RenderTest::TearDown();
        RemoveLoadingClock();
    }

    // The level with the extra templates, tables and instances, loaded.
    void LoadLevel(std::vector<InstanceSpec> instances, std::vector<PropertyTableSpec> tables = {},
                   std::vector<TemplateSpec> templates = {}) {
        SampleLevel level;
        level.name = "lev_effects";
        level.textures = {{"ground", kGroundGrey}, {"plate", kPlateRed}, {"scorch", kScorchBlue}};
        SknMaterial plate = TexturedMaterial("textures\\plate.tga", m_plateFlags);
        SknMeshSpec plateMesh = SknHWSquareMesh("plate", plate, 1.0f);
        if (m_plateFlags != 0) plateMesh.hw.fvf = 0x112;  // drawn with its normal, which a reflection needs
        level.skins = {SknNamed("models\\plate_lod0.skn", {{"lod0", {plateMesh}}})};
        level.anims = {
            AnmNamed("anims\\plate_ref.anm", 0, 30, 30, 1, {AnmChainTree("plate", {"root"}, 0.0f)})};
        level.tables = {{"plate_props",
                         {PropValue::String("behavior", "plate"), PropValue::Bool("shadow_enable", true),
                          PropValue::Int("shadow_exponent", 7), PropValue::Float("collision_radius", 1.0f)}}};
        for (auto& t : tables) level.tables.push_back(std::move(t));
        level.templates = {{"plate", {"plate_ref"}, {"plate_lod0"}, "plate_props"}};
        for (auto& t : templates) level.templates.push_back(std::move(t));
        level.instances = std::move(instances);
        FlatLandscape ground;
        ground.nx = ground.ny = 8;
        ground.x0 = ground.y0 = -40.0f;
        ground.cellSize = 10.0f;
        ground.height = 20.0f;
        ground.texture = "ground";
        level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
        ASSERT_FALSE(WriteSampleLevel(m_folder.Path(), level).empty());
        ASSERT_TRUE(m_game->LoadLevelNarrow("lev_effects", 0, false));
        m_game->m_menus->Reset();  // the menus a level without a player opens pause the game
        m_decals = m_game->m_decals;
        // A black shadow at half strength (a mission object would give its own).
        m_game->m_missionInfo.shadowColour = 0x80000000u;
    }
    Object* Find(const char* templateName) {
        KIV_List* all = m_game->m_objects->GetList(OBJLIST_ALL);
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(all, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* o = static_cast<Object*>(v);
            if (std::string(o->GetTemplateName()) == templateName) {
                KIV_ListIterator::Stop(&it);
                return o;
            }
        }
        return nullptr;
    }
    // The camera `height` above (x, y), looking straight down (-z), +y up on the screen.
    void LookDown(float x, float y, float height) {
        Camera();
        KIV_Matrix view;
        const float t[3] = {-x, -y, -height};
        KIV_Matrix::SetTranslation(view, t);
        m_device->SetView(view);
        m_game->m_cameraMat = view;
    }
    // One frame from that camera: cleared to black, the passes drawn.
    void FrameFrom(float x, float y, float height, uint32_t flags) {
        m_game->m_landscapeGrid->Update();  // objects that moved are binned again
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        LookDown(x, y, height);
        m_renderer->DrawPasses(flags, 0.0f, 0);
        m_device->EndScene();
    }
    // An unrotated decal matrix at the point.
    static KIV_Matrix At(float x, float y, float z) {
        KIV_Matrix m;
        const float t[3] = {x, y, z};
        KIV_Matrix::SetTranslation(m, t);
        return m;
    }

    DecalSystem* m_decals = nullptr;
    // The plates' material flags (e.g. 0x0004: a grey-level material, which
    // reflects the nearest environment map).
    uint16_t m_plateFlags = 0;
};
