// Projected shadows: the pool of 24 textures matched to each caster's wanted
// size, the light camera, the silhouette drawn into the texture, the receiver
// mesh cut from the ground and the shadow drawn onto it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "game/render/shadow_texture.h"
#include "tests/game/render/effects_fixture.h"

namespace {

constexpr uint32_t kScene = RENDER_PASS_LANDSCAPE | RENDER_PASS_OBJECTS | RENDER_PASS_SHADOWS;

float Distance(const float* a, const float* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Where the texture matrix takes a world point: texture (u, v) and depth.
void Project(const KIV_Matrix& m, const float* p, float* out) {
    float v[4] = {p[0], p[1], p[2], 1.0f};
    KIV_Matrix::TransformVectors4(m, 1, v, v);
    out[0] = v[0] / v[3];
    out[1] = v[1] / v[3];
    out[2] = v[2] / v[3];
}

class ShadowTest : public EffectsLevelTest {
  protected:
    void Light(float x, float y, float z) {
        D3D9_Light light{};
        light.type = D3DLIGHT_DIRECTIONAL;
        light.direction[0] = x;
        light.direction[1] = y;
        light.direction[2] = z;
        m_device->SetLight(0, true, &light);
    }
};

TEST_F(ShadowTest, EachCasterGetsTheNearestSizeOfTheTexturesLeft) {
    std::vector<InstanceSpec> plates;
    for (int i = 0; i < 25; ++i) plates.push_back(PlaceInstance("plate", -30.0f + 2.5f * float(i), 0, 3));
    LoadLevel(plates);
    std::vector<Object*> casters;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_game->m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
         v = KIV_ListIterator::Next(&it))
        casters.push_back(static_cast<Object*>(v));
    ASSERT_EQ(casters.size(), 25u);
    EXPECT_EQ(m_decals->GetFreeShadowCount(), 24u);
    auto assign = [&](size_t i, int32_t wanted) {
        casters[i]->SetShadowExponent(wanted);
        ShadowTexture* t = m_decals->AssignShadowTexture(casters[i]);
        if (t != nullptr) {
            EXPECT_EQ(t->GetCaster(), casters[i]);
            EXPECT_EQ(casters[i]->GetShadowTexture(), t);
            EXPECT_EQ(m_decals->AssignShadowTexture(casters[i]), t) << "kept";
        }
        return t != nullptr ? t->GetExponent() : -1;
    };
    size_t next = 0;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(assign(next++, 6), 6);
    EXPECT_EQ(assign(next++, 6), 7) << "a larger size costs 3 a step, the next larger 6";
    EXPECT_EQ(assign(next++, 9), 8) << "a smaller size costs 2 a step";
    for (int i = 0; i < 9; ++i) EXPECT_EQ(assign(next++, 7), 7);
    EXPECT_EQ(assign(next++, 6), 8) << "with no 128 left, a 256";
    EXPECT_EQ(assign(next++, 8), 8);
    EXPECT_EQ(assign(next++, 7), 8);
    EXPECT_EQ(assign(next++, 7), -1) << "none left";
    EXPECT_EQ(m_decals->GetActiveShadowCount(), 24u);
    // A freed texture goes back to the pool and its caster forgets it.
    ShadowTexture* freed = casters[0]->GetShadowTexture();
    freed->SetCaster(nullptr);
    EXPECT_EQ(casters[0]->GetShadowTexture(), nullptr);
    EXPECT_EQ(assign(24, 7), 6);
}

TEST_F(ShadowTest, ACasterDarkensTheGroundBeneathAlongTheLight) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    // Light 0 off: the light travels along (0, -1, -1), so the shadow of the
    // plate 3 above the ground falls 3 toward -y, around (0, -3, 0).
    FrameFrom(0, -3, 10, kScene);
    ShadowTexture* shadow = plate->GetShadowTexture();
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->GetCasterDraws(), 1u);
    const uint32_t shaded = Pixel(0.5f, 0.5f);
    EXPECT_TRUE(ColourNear(shaded, 0x404040, 12)) << std::hex << shaded;
    EXPECT_TRUE(ColourNear(Pixel(0.2f, 0.5f), kGroundGrey & 0xFFFFFF)) << std::hex << Pixel(0.2f, 0.5f);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.1f), kGroundGrey & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.1f);
    EXPECT_FALSE(std::ifstream(m_folder.Path() + "/vshader.err").good())
        << "every key the shadows use is there";

    // The receivers lie beyond the cut plane, upright through the plate half
    // its radius toward the light; their weights fall with the square of the
    // distance from it, to nothing 100 + r beyond.
    float centre[3], r = 0.0f;
    plate->GetBoundingSphere(centre, &r, true);
    const float(*planes)[4] = shadow->GetPlanes();
    EXPECT_NEAR(planes[5][0], 0.0f, 1e-4f);
    EXPECT_NEAR(planes[5][1], -1.0f, 1e-4f);
    EXPECT_NEAR(planes[5][2], 0.0f, 1e-4f);
    ASSERT_GT(shadow->nVertices, 0u);
    const float reach = shadow->GetFar() - shadow->GetNear();
    EXPECT_NEAR(reach, 100.0f + r, 1e-3f);
    for (uint32_t i = 0; i < shadow->nVertices; ++i) {
        const DecalObject::Vertex& v = shadow->vertices[i];
        const float w = centre[1] + 0.5f * r - v.y;
        EXPECT_GE(w, -1e-3f);
        EXPECT_NEAR(v.weight, std::fmax(0.0f, 1.0f - w * w / (reach * reach)), 1e-4f);
    }
    // A static caster is drawn into its texture once.
    FrameFrom(0, -3, 10, kScene);
    EXPECT_EQ(shadow->GetCasterDraws(), 1u);
}

// Two plates, each held 3 above another plate and 3 toward +y, so that the
// light along (0, -1, -1) throws its shadow onto the lower one: the caster
// that casts onto objects (left) lists the plate below among its
// receivers, the other (right) only the ground.
TEST_F(ShadowTest, OnlyACasterThatCastsOntoObjectsShadowsTheObjectsBelow) {
    LoadLevel({PlaceInstance("plate", -4, 0, 3),
               PlaceInstance("plate", -4, 3, 6, {PropValue::Bool("shadow_castontoobjects", true)}),
               PlaceInstance("plate", 4, 0, 3), PlaceInstance("plate", 4, 3, 6)});
    Object* plates[2][2] = {};  // [left, right][below, caster]
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(m_game->m_objects->GetList(OBJLIST_ALL), &it); v != nullptr;
         v = KIV_ListIterator::Next(&it)) {
        auto* o = static_cast<Object*>(v);
        float at[3];
        o->GetLocation(at);
        plates[at[0] > 0.0f ? 1 : 0][at[2] > 4.5f ? 1 : 0] = o;
    }
    for (auto& pair : plates) ASSERT_TRUE(pair[0] != nullptr && pair[1] != nullptr);
    EXPECT_NE(plates[0][1]->GetShadowFlags() & SHADOW_CAST_ONTO_OBJECTS, 0u);
    EXPECT_EQ(plates[1][1]->GetShadowFlags() & SHADOW_CAST_ONTO_OBJECTS, 0u);
    FrameFrom(0, 0, 20, kScene);
    for (int side = 0; side < 2; ++side) {
        ShadowTexture* shadow = plates[side][1]->GetShadowTexture();
        ASSERT_NE(shadow, nullptr) << side;
        bool below = false;
        for (uint32_t i = 0; i < shadow->nReceivingObjects; ++i)
            below = below || shadow->receivingObjects[i] == plates[side][0];
        EXPECT_EQ(below, side == 0) << side;
        EXPECT_GT(shadow->nVertices, 0u) << "the ground still receives";
    }
}

// A light low over the ground throws the shadow far; beyond the reach the
// ground is untouched, and no weight falls below 0.
TEST_F(ShadowTest, AGrazingLightFadesTheShadowOutOverItsReach) {
    LoadLevel({PlaceInstance("plate", 0, 30, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    Light(0.0f, -1.0f, -0.06f);
    FrameFrom(0, 0, 10, kScene);
    ShadowTexture* shadow = plate->GetShadowTexture();
    ASSERT_NE(shadow, nullptr);
    ASSERT_GT(shadow->nVertices, 0u);
    float lowest = 1.0f, highest = 0.0f;
    for (uint32_t i = 0; i < shadow->nVertices; ++i) {
        lowest = std::fmin(lowest, shadow->vertices[i].weight);
        highest = std::fmax(highest, shadow->vertices[i].weight);
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LT(lowest, 0.75f * highest);
    EXPECT_LE(highest, 1.0f);
}

TEST_F(ShadowTest, TheLightCameraLooksAlongAUnitDirectionWhateverTheLight) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    const float big[3] = {20.0f, 20.0f, 20.0f};
    const struct {
        const char* what;
        bool on;
        float d[3];
        bool scaled;
    } cases[] = {{"light off", false, {}, false},
                 {"zero direction", true, {0, 0, 0}, false},
                 {"straight down", true, {0, 0, -1}, false},
                 {"not unit", true, {0, -3, -3}, false},
                 {"a large caster", false, {}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.on)
            Light(c.d[0], c.d[1], c.d[2]);
        else
            m_device->SetLight(0, false, nullptr);
        if (c.scaled) plate->SetScale(big);
        ShadowTexture* shadow = m_decals->AssignShadowTexture(plate);
        ASSERT_NE(shadow, nullptr);
        shadow->ComputeLightCamera();
        float centre[3], r = 0.0f;
        plate->GetBoundingSphere(centre, &r, true);
        const float a = r * ShadowTexture::kCotHalfFov;
        EXPECT_NEAR(Distance(shadow->GetEye(), centre), a, a * 1e-4f);
        float at[3];
        Project(shadow->GetTextureMatrix(), centre, at);
        EXPECT_NEAR(at[0], 0.5f, 1e-3f);
        EXPECT_NEAR(at[1], 0.5f, 1e-3f);
        EXPECT_GT(at[2], 0.0f);
        EXPECT_LT(at[2], 1.0f) << "the caster lies before the far plane";
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(shadow->GetPlanes()[p][k]));
    }
    // Straight down, the near plane stays the sixth.
    Light(0, 0, -1);
    const float one[3] = {1.0f, 1.0f, 1.0f};
    plate->SetScale(one);
    ShadowTexture* shadow = plate->GetShadowTexture();
    shadow->ComputeLightCamera();
    EXPECT_NEAR(shadow->GetPlanes()[5][2], -1.0f, 1e-4f);
}

// After a device reset every active shadow draws its caster again; so does
// one whose texture the device lost.
// The shared state's three stages: the silhouette, then the shadow through
// the frame's alpha, its strength (lit: grey of blend x factor) and its colour
// (unlit: the mission's shadow colour word); each draws with its own flags.
TEST_F(ShadowTest, TheThreeSharedStagesGiveTheSilhouetteTheMaskAndTheColour) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    FrameFrom(0, -3, 10, kScene);
    ShadowTexture* shadow = plate->GetShadowTexture();
    ASSERT_NE(shadow, nullptr);
    const uint32_t colour = m_game->m_missionInfo.shadowColour;
    const GFX_Shader stages[3] = {g_shadowState.StageShader(0, nullptr),
                                  g_shadowState.StageShader(1, shadow->GetTexture()),
                                  g_shadowState.StageShader(2, shadow->GetTexture())};
    const struct {
        uint32_t flags, colour;
    } expected[3] = {{0x20A3060u, 0x80FFFFFFu}, {0x6047A4u, 0xFF404040u}, {0x1038A0u, colour}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stages[i].flags, expected[i].flags) << i;
        EXPECT_EQ(stages[i].cpack, expected[i].colour) << i;
    }
    EXPECT_EQ(stages[0].tex1, nullptr) << "a flat silhouette";
    const uint32_t grey = uint32_t(std::trunc(float(colour >> 24) * plate->GetShadowFactor()));
    shadow->Draw(&stages[1], true);
    EXPECT_EQ(shadow->shader.cpack, 0xFF000000u | grey << 16 | grey << 8 | grey);
    shadow->Draw(&stages[2], false);
    EXPECT_EQ(shadow->shader.cpack, colour);
}

TEST_F(ShadowTest, ShadowsAreDrawnAgainAfterADeviceReset) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    FrameFrom(0, -3, 10, kScene);
    ShadowTexture* shadow = Find("plate")->GetShadowTexture();
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->GetCasterDraws(), 1u);
    m_decals->InvalidateShadowTextures();
    FrameFrom(0, -3, 10, kScene);
    EXPECT_EQ(shadow->GetCasterDraws(), 2u);
    m_device->ReleaseTexture(shadow->GetTexture(), false);
    FrameFrom(0, -3, 10, kScene);
    EXPECT_EQ(shadow->GetCasterDraws(), 3u);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0x404040, 12)) << std::hex << Pixel(0.5f, 0.5f);
    // Shadows switched off draw nothing.
    m_decals->m_shadowsOn = false;
    FrameFrom(0, -3, 10, kScene);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kGroundGrey & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
}

}  // namespace
