// Environment cube maps: markers read their size and format, draw one face
// a frame (all six when the cube is made), the most overdue marker first,
// and the faces show the scene around the marker, but for what reflects the
// cube itself.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "game/render/camera_system.h"
#include "game/render/env_map_object.h"
#include "tests/game/render/effects_fixture.h"

namespace {

class EnvMapTest : public EffectsLevelTest {
  protected:
    // The level with markers at the instances (template "env").
    void LoadMarkers(std::vector<InstanceSpec> markers) {
        LoadLevel(std::move(markers), {{"env_props", {PropValue::String("behavior", "EnvMapMarker")}}},
                  {{"env", {}, {}, "env_props"}});
    }
    std::vector<EnvMapObject*> Markers() {
        std::vector<EnvMapObject*> found;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_game->m_objects->GetList(OBJLIST_ENV_MAPS), &it);
             v != nullptr; v = KIV_ListIterator::Next(&it))
            found.push_back(static_cast<EnvMapObject*>(v));
        return found;
    }
    // One frame at 60 per second: the markers step, then the chosen one draws.
    void Step() {
        g_kivClock.dt = 1.0f / 60.0f;
        g_kivClock.now += g_kivClock.dt;
        for (EnvMapObject* m : Markers()) m->Process();
        m_device->BeginScene();
        RenderEnvironmentMaps(0);
        m_device->EndScene();
    }
    // The RGB of the middle texel of the face of a cube 32 texels a side.
    uint32_t FaceCentre(GFX_Texture* cube, int face) {
        GFX_Texture copy{"copy",
                         nullptr,
                         0,
                         nullptr,
                         32,
                         32,
                         GFX_PF_A8R8G8B8,
                         GFX_PF_A8R8G8B8,
                         0,
                         0,
                         uint16_t(GFX_TEX_LOCKABLE | GFX_TEX_PIXEL_SIZE)};
        uint32_t centre = 0;
        void* bits = nullptr;
        int pitch = 0;
        if (m_device->CopyTexture(cube, &copy, face, 0) &&
            m_device->LockTextureReadOnly(&copy, &bits, &pitch) != 0) {
            std::memcpy(&centre, static_cast<const uint8_t*>(bits) + 16 * pitch + 16 * 4, 4);
            m_device->UnlockTexture(&copy);
        }
        m_device->ReleaseTexture(&copy, false);
        return centre & 0xFFFFFF;
    }
    // The face mask the frame drew (0 for none).
    uint32_t StepMask() {
        const uint32_t before = m_renderer->GetCubeFacesDrawn();
        Step();
        uint32_t mask = 0;
        GetLastDrawnEnvironmentMap(&mask);
        return m_renderer->GetCubeFacesDrawn() == before ? 0u : mask;
    }
};

TEST_F(EnvMapTest, AMarkerReadsItsCubeSizeAndFormat) {
    const int largest = m_device->GetCaps().maxTextureWidth > 0
                            ? std::bit_width(m_device->GetCaps().maxTextureWidth) - 1
                            : 12;
    const struct {
        int32_t size, bits;
        int32_t exponent;
        uint32_t format;
    } cases[] = {{100, 32, 6, GFX_PF_A8R8G8B8},
                 {1, 32, 0, GFX_PF_A8R8G8B8},
                 {0, 16, 0, GFX_PF_R5G6B5},
                 {-300, 16, 8, GFX_PF_R5G6B5},
                 {1 << 30, 32, largest, GFX_PF_A8R8G8B8}};
    std::vector<InstanceSpec> markers;
    for (const auto& c : cases)
        markers.push_back(
            PlaceInstance("env", float(markers.size()), 0, 5,
                          {PropValue::Int("EnvMapSize", c.size), PropValue::Int("EnvMapBpp", c.bits)}));
    LoadMarkers(markers);
    const std::vector<EnvMapObject*> found = Markers();
    ASSERT_EQ(found.size(), std::size(cases));
    for (size_t i = 0; i < found.size(); ++i) {
        float at[3];
        found[i]->GetLocation(at);
        const auto& c = cases[size_t(at[0] + 0.5f)];
        const GFX_Texture& cube = found[i]->GetCubeRecord();
        EXPECT_EQ(cube.width, c.exponent) << c.size;
        EXPECT_EQ(cube.height, c.exponent) << c.size;
        EXPECT_EQ(cube.sourceFormat, c.format) << c.size;
        EXPECT_EQ(cube.flags, GFX_TEX_CUBE | GFX_TEX_RENDER_TARGET);
        EXPECT_STREQ(cube.name, "cubemap_texture");
        EXPECT_FLOAT_EQ(found[i]->GetNearClip(), 2.5f);
        EXPECT_FLOAT_EQ(found[i]->GetRate(), 60.0f);
        EXPECT_FALSE(found[i]->IsVisible());
    }
}

TEST_F(EnvMapTest, ANewCubeDrawsEveryFaceThenOneFaceAFrame) {
    LoadMarkers({PlaceInstance("env", 0, 0, 5, {PropValue::Int("EnvMapSize", 32)})});
    ASSERT_EQ(Markers().size(), 1u);
    std::vector<uint32_t> masks;
    for (int i = 0; i < 13; ++i) masks.push_back(StepMask());
    const std::vector<uint32_t> expected = {63, 62, 60, 56, 48, 32, 1, 2, 4, 8, 16, 32, 1};
    EXPECT_EQ(masks, expected);
    // A device reset takes the cube: it is made anew, and starts over.
    ReleaseEnvironmentMaps();
    EXPECT_EQ(Markers()[0]->GetCube(), nullptr);
    masks.clear();
    for (int i = 0; i < 3; ++i) masks.push_back(StepMask());
    EXPECT_EQ(masks, (std::vector<uint32_t>{63, 62, 60}));
    EXPECT_NE(GetEnvironmentMapTexture(Markers()[0]), nullptr);
}

// A slow marker (a cycle every 10 s) that loses its cube to a device reset
// makes it anew on the next frame, not when its timer next comes round.
TEST_F(EnvMapTest, ASlowMarkerRedrawsAtOnceAfterADeviceReset) {
    LoadMarkers({PlaceInstance("env", 0, 0, 5,
                               {PropValue::Int("EnvMapSize", 32), PropValue::Float("EnvMapFreq", 0.1f)})});
    ASSERT_EQ(Markers().size(), 1u);
    std::vector<uint32_t> masks;
    for (int i = 0; i < 8; ++i) masks.push_back(StepMask());
    // The first cycle (started by Init), then nothing until the timer comes round.
    EXPECT_EQ(masks, (std::vector<uint32_t>{63, 62, 60, 56, 48, 32, 0, 0}));
    ReleaseEnvironmentMaps();
    masks.clear();
    for (int i = 0; i < 7; ++i) masks.push_back(StepMask());
    EXPECT_EQ(masks, (std::vector<uint32_t>{63, 62, 60, 56, 48, 32, 0}));
    EXPECT_NE(Markers()[0]->GetCube(), nullptr);
}

// The faces show the scene around the marker: the grey ground below, nothing
// above. The lookup vector's z is the world's negated, so face 4 (+z) holds
// what lies below and face 5 what lies above.
TEST_F(EnvMapTest, TheFacesShowTheSceneAroundTheMarker) {
    LoadMarkers({PlaceInstance("env", 0, 0, 5, {PropValue::Int("EnvMapSize", 32)})});
    // The scene's own camera and matrices are left as they were.
    LookDown(0, 0, 20);
    const KIV_Matrix view = m_device->GetView();
    const float lens = m_game->m_camera->GetNearClip();
    Step();
    EXPECT_EQ(std::memcmp(m_device->GetView().m, view.m, sizeof(view.m)), 0);
    EXPECT_FLOAT_EQ(m_game->m_camera->GetNearClip(), lens);
    GFX_Texture* cube = Markers()[0]->GetCube();
    ASSERT_NE(cube, nullptr);
    const struct {
        int face;
        uint32_t colour;
    } faces[] = {{4, kGroundGrey & 0xFFFFFF}, {5, 0}};
    for (const auto& f : faces) {
        const uint32_t centre = FaceCentre(cube, f.face);
        EXPECT_TRUE(ColourNear(centre, f.colour)) << f.face << " " << std::hex << centre;
    }
}

// A plate under the marker shows in the face below it; a plate that reflects
// the marker's cube is left out of the cube's faces (the ground shows where
// it lies), so that no draw samples the cube it draws into.
TEST_F(EnvMapTest, APartReflectingTheCubeIsLeftOutOfItsFaces) {
    const struct {
        const char* name;
        uint16_t flags;
        uint32_t below;
    } cases[] = {{"plain plate", 0, kPlateRed & 0xFFFFFF},
                 {"reflecting plate", 0x0004, kGroundGrey & 0xFFFFFF}};
    for (const auto& c : cases) {
        m_plateFlags = c.flags;
        LoadMarkers({PlaceInstance("env", 0, 0, 5, {PropValue::Int("EnvMapSize", 32)}),
                     PlaceInstance("plate", 0, 0, 0)});
        LookDown(0, 0, 20);
        m_game->m_landscapeGrid->Update();  // the plate binned where it stands
        m_device->GetD3DDevice()->ResetCounters();
        Step();
        GFX_Texture* cube = Markers()[0]->GetCube();
        ASSERT_NE(cube, nullptr) << c.name;
        const uint32_t centre = FaceCentre(cube, 4);
        EXPECT_TRUE(ColourNear(centre, c.below)) << c.name << " " << std::hex << centre;
        EXPECT_EQ(m_device->GetD3DDevice()->GetCounters().feedbackDraws, 0u) << c.name;
    }
}

// Of two markers the more overdue one draws; both keep their cubes fresh.
TEST_F(EnvMapTest, TheMostOverdueMarkerDraws) {
    LoadMarkers({PlaceInstance("env", -10, 0, 5, {PropValue::Int("EnvMapSize", 16)}),
                 PlaceInstance("env", 10, 0, 5, {PropValue::Int("EnvMapSize", 16)}),
                 PlaceInstance("plate", 8, 0, 0)});
    const std::vector<EnvMapObject*> markers = Markers();
    ASSERT_EQ(markers.size(), 2u);
    int drawn[2] = {};
    for (int frame = 0; frame < 40; ++frame) {
        g_kivClock.dt = 1.0f / 60.0f;
        g_kivClock.now += g_kivClock.dt;
        for (EnvMapObject* m : markers) m->Process();
        float timer[2] = {markers[0]->GetTimer(), markers[1]->GetTimer()};
        bool cycling[2] = {markers[0]->IsCycling(), markers[1]->IsCycling()};
        const uint32_t before = m_renderer->GetCubeFacesDrawn();
        m_device->BeginScene();
        RenderEnvironmentMaps(0);
        m_device->EndScene();
        ASSERT_GT(m_renderer->GetCubeFacesDrawn(), before) << frame;
        const int which = GetLastDrawnEnvironmentMap(nullptr) == markers[0] ? 0 : 1;
        ++drawn[which];
        EXPECT_TRUE(cycling[which]);
        if (cycling[1 - which]) {
            EXPECT_GE(timer[which], timer[1 - which]) << frame;
        }
    }
    EXPECT_GT(drawn[0], 6);
    EXPECT_GT(drawn[1], 6);
    // The nearest marker to an object, the first for none.
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(GetNearestEnvironmentMap(plate), markers[1]);
    EXPECT_EQ(GetNearestEnvironmentMap(nullptr), markers[0]);
}

TEST_F(EnvMapTest, ALevelWithoutMarkersHasNoEnvironmentMap) {
    LoadLevel({});
    EXPECT_EQ(GetNearestEnvironmentMap(nullptr), nullptr);
    EXPECT_EQ(GetEnvironmentMapTexture(nullptr), nullptr);
    const uint32_t before = m_renderer->GetCubeFacesDrawn();
    RenderEnvironmentMaps(0);
    EXPECT_EQ(m_renderer->GetCubeFacesDrawn(), before);
}

}  // namespace
