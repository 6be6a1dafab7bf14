// Decals: cut out of the ground and of rigid objects, textured across their
// cube, recycled from a pool of 160, faded by lifetime, pool pressure and
// removed receivers, and drawn in the decal pass.
#include <gtest/gtest.h>

#include <cmath>

#include "game/render/shadow_texture.h"
#include "tests/game/render/effects_fixture.h"

namespace {

constexpr uint32_t kGroundAndDecals = RENDER_PASS_LANDSCAPE | RENDER_PASS_DECALS;

TEST_F(EffectsLevelTest, ADecalLiesOnTheGroundInItsTextureAndHidesWhenDecalsAreSwitchedOff) {
    LoadLevel({});
    ASSERT_EQ(m_decals->GetFreeDecalCount(), 160u);
    const KIV_Matrix at = At(0, 0, 0);
    Decal* decal = m_decals->AddDecal(&at, 1.0f, "scorch", nullptr, 0);
    ASSERT_NE(decal, nullptr);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 1u);
    ASSERT_GT(decal->nVertices, 0u);
    // The cube's two wide axes run the texture once across.
    float lo = 1.0f, hi = 0.0f;
    for (uint32_t i = 0; i < decal->nVertices; ++i) {
        EXPECT_NEAR(decal->vertices[i].z, 0.0f, 1e-4f);
        for (int k = 0; k < 2; ++k) {
            lo = std::fmin(lo, decal->texCoords[2 * i + k]);
            hi = std::fmax(hi, decal->texCoords[2 * i + k]);
        }
    }
    EXPECT_NEAR(lo, 0.0f, 1e-4f);
    EXPECT_NEAR(hi, 1.0f, 1e-4f);

    // The camera 5 above: the decal covers the middle fifth of the screen's height.
    FrameFrom(0, 0, 5, kGroundAndDecals);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kScorchBlue & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.8f), kGroundGrey & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.8f);
    // Switched off, only decals that do not age stay.
    m_decals->m_decalsOn = false;
    FrameFrom(0, 0, 5, kGroundAndDecals);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kGroundGrey & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
    decal->m_age = -1.0f;
    FrameFrom(0, 0, 5, kGroundAndDecals);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kScorchBlue & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
}

TEST_F(EffectsLevelTest, ADecalThatMeetsNothingOrHasNoSizeIsNotPlacedAndStaysFree) {
    LoadLevel({});
    const KIV_Matrix air = At(0, 0, 30), ground = At(0, 0, 0);
    EXPECT_EQ(m_decals->AddDecal(&air, 1.0f, "scorch", nullptr, 0), nullptr);
    EXPECT_EQ(m_decals->AddDecal(&ground, 0.0f, "scorch", nullptr, 0), nullptr);
    EXPECT_EQ(m_decals->AddDecal(&ground, -1.0f, "scorch", nullptr, 0), nullptr);
    EXPECT_EQ(m_decals->GetFreeDecalCount(), 160u);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 0u);
    EXPECT_EQ(m_decals->GetCount().inUse, 0u);
    // A texture the bank lacks leaves the decal untextured, but placed.
    Decal* plain = m_decals->AddDecal(&ground, 1.0f, "no_such_texture", nullptr, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->shader.tex1, nullptr);
}

// The mesh budget cuts a big decal off at the first polygon that does not fit.
TEST_F(EffectsLevelTest, ABigDecalKeepsToItsMeshBudget) {
    LoadLevel({});
    const KIV_Matrix at = At(3, 3, 0);
    Decal* decal = m_decals->AddDecal(&at, 35.0f, "scorch", nullptr, 0);
    ASSERT_NE(decal, nullptr);
    EXPECT_GT(decal->nVertices, 100u);
    EXPECT_LE(decal->nVertices, Decal::kMaxVertices);
    EXPECT_LE(decal->nIndices, Decal::kMaxIndices);
    for (uint32_t i = 0; i < decal->nIndices; ++i) EXPECT_LT(decal->indices[i], decal->nVertices);
}

TEST_F(EffectsLevelTest, WithNoneFreeTheOldestDecalIsTakenAtOnce) {
    LoadLevel({});
    std::vector<Decal*> placed;
    for (int i = 0; i < 160; ++i) {
        const KIV_Matrix at = At(-30.0f + float(i % 16) * 4.0f, -30.0f + float(i / 16) * 4.0f, 0.0f);
        Decal* d = m_decals->AddDecal(&at, 0.5f, "scorch", nullptr, 0);
        ASSERT_NE(d, nullptr) << i;
        d->m_age = float(i % 7);
        placed.push_back(d);
    }
    placed[37]->m_age = 100.0f;
    EXPECT_EQ(m_decals->GetFreeDecalCount(), 0u);
    const KIV_Matrix at = At(0.5f, 0.5f, 0.0f);
    Decal* d = m_decals->AddDecal(&at, 0.5f, "scorch", nullptr, 0);
    EXPECT_EQ(d, placed[37]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_age, 0.0f);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 160u);
    EXPECT_EQ(m_decals->GetCount().inUse, 160u);
    // Short of free decals, one old decal a frame is pushed into a fade,
    // ever shorter; with enough free again the fade time grows back.
    const float before = m_decals->GetFadeTime();
    m_decals->Render(0.0f, 0);
    EXPECT_EQ(m_decals->GetCount().fadesStarted, 1u);
    EXPECT_LT(m_decals->GetFadeTime(), before);
    for (int i = 0; i < 400; ++i) m_decals->Render(0.05f, 0);
    EXPECT_GE(m_decals->GetFreeDecalCount(), 32u);
    const DecalCount& c = m_decals->GetCount();
    EXPECT_EQ(c.created - c.inUse + c.fadesStarted, m_decals->GetFreeDecalCount() + c.fadesStarted);
}

TEST_F(EffectsLevelTest, ALifetimeEndsInALinearFadeAndANegativeLifetimeNever) {
    LoadLevel({});
    const KIV_Matrix a = At(-5, 0, 0), b = At(5, 0, 0);
    Decal* timed = m_decals->AddDecal(&a, 1.0f, "scorch", nullptr, 0);
    Decal* bullseye = m_decals->AddDecal(&b, 1.0f, "scorch", nullptr, 0);
    ASSERT_NE(timed, nullptr);
    ASSERT_NE(bullseye, nullptr);
    timed->m_lifetime = 5.0f;
    bullseye->m_lifetime = -1.0f;
    while (!timed->IsFading() && timed->m_age < 10.0f) m_decals->Render(0.25f, 0);
    ASSERT_TRUE(timed->IsFading());
    EXPECT_GT(timed->m_age, 5.0f);
    EXPECT_LE(timed->m_age, 5.5f);
    const float length = timed->m_fadeoutTime;
    ASSERT_GT(length, 0.0f);
    m_decals->Render(length * 0.5f, 0);
    EXPECT_NEAR(float(timed->shader.cpack >> 24), 127.0f, 2.0f);
    EXPECT_EQ(timed->shader.cpack & 0xFFFFFFu, 0xFFFFFFu);
    m_decals->Render(length, 0);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 1u);
    EXPECT_FALSE(bullseye->IsFading());
    for (int i = 0; i < 100; ++i) m_decals->Render(1.0f, 0);
    EXPECT_FALSE(bullseye->IsFading());
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 1u);
    const DecalCount& c = m_decals->GetCount();
    EXPECT_EQ(c.inUse, 1u);
    EXPECT_EQ(c.fadesStarted, 0u);
}

// A fade shortened while it runs counts once, so the counters come back
// even; a decal asked to go goes at the next update whether it fades or not.
TEST_F(EffectsLevelTest, FadeCountersStayEvenAndAnInstantDeleteNeedsNoFade) {
    LoadLevel({});
    const KIV_Matrix at = At(0, 0, 0);
    Decal* d = m_decals->AddDecal(&at, 1.0f, "scorch", nullptr, 0);
    ASSERT_NE(d, nullptr);
    d->StartFade(1.0f);
    d->StartFade(0.5f);
    d->OnReceiverRemoved();
    EXPECT_FLOAT_EQ(d->m_fadeoutTime, 0.1f);
    EXPECT_EQ(m_decals->GetCount().fadesStarted, 1u);
    d->Release();
    DecalCount c = m_decals->GetCount();
    EXPECT_EQ(c.inUse, 0u);
    EXPECT_EQ(c.fadesStarted, 0u);
    EXPECT_EQ(m_decals->GetFreeDecalCount(), 160u);

    Decal* e = m_decals->AddDecal(&at, 1.0f, "scorch", nullptr, 0);
    ASSERT_NE(e, nullptr);
    e->m_instantDelete = 1;
    m_decals->Render(0.0f, 0);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 0u);
    EXPECT_EQ(m_decals->GetCount().inUse, 0u);
}

TEST_F(EffectsLevelTest, ADecalOnAnObjectFadesWithinATenthOfASecondOnceTheObjectGoes) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    const KIV_Matrix at = At(0, 0, 3);
    Decal* d = m_decals->AddDecal(&at, 0.5f, "scorch", plate, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->nReceivingObjects, 1u);
    EXPECT_EQ(d->receivingObjects[0], plate);
    EXPECT_NE(plate->GetShadowFlags() & 0x40000000u, 0u);
    for (uint32_t i = 0; i < d->nVertices; ++i) EXPECT_NEAR(d->vertices[i].z, 3.0f, 1e-4f);
    FrameFrom(0, 0, 8, kGroundAndDecals | RENDER_PASS_OBJECTS);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), kScorchBlue & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.56f), kPlateRed & 0xFFFFFF)) << std::hex << Pixel(0.5f, 0.56f);

    plate->Remove();
    EXPECT_EQ(plate->GetShadowFlags() & SHADOW_RECEIVER_BITS, 0u);
    ASSERT_TRUE(d->IsFading());
    EXPECT_LE(d->m_fadeoutTime, 0.1f);
    m_decals->Render(0.05f, 0);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 1u);
    m_decals->Render(0.06f, 0);
    EXPECT_EQ(m_decals->GetActiveDecalCount(), 0u);
}

// The parts' boxes are measured once, when the level's skins load: placing
// decals on the ground and on an object, cutting a shadow's receivers and
// drawing frames only read them.
TEST_F(EffectsLevelTest, PartBoxesAreMeasuredOnceAtLoad) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3)});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    const uint32_t atLoad = m_renderer->GetPartBoundsScans();
    EXPECT_GT(atLoad, 0u);
    for (int i = 0; i < 10; ++i) {
        const KIV_Matrix ground = At(-10.0f + 2.0f * float(i), 5.0f, 0.0f);
        ASSERT_NE(m_decals->AddDecal(&ground, 1.0f, "scorch", nullptr, 0), nullptr) << i;
    }
    const KIV_Matrix onPlate = At(0, 0, 3);
    ASSERT_NE(m_decals->AddDecal(&onPlate, 0.5f, "scorch", plate, 0), nullptr);
    for (int i = 0; i < 3; ++i)
        FrameFrom(0, -3, 10,
                  RENDER_PASS_LANDSCAPE | RENDER_PASS_OBJECTS | RENDER_PASS_DECALS | RENDER_PASS_SHADOWS);
    ASSERT_NE(plate->GetShadowTexture(), nullptr);
    EXPECT_GT(plate->GetShadowTexture()->nVertices, 0u);
    EXPECT_EQ(m_renderer->GetPartBoundsScans(), atLoad);
}

// A moving object receives nothing, and loses its receive bits.
TEST_F(EffectsLevelTest, AMovingObjectReceivesNoDecal) {
    LoadLevel({PlaceInstance("plate", 0, 0, 3, {PropValue::Bool("movable", true)})});
    Object* plate = Find("plate");
    ASSERT_NE(plate, nullptr);
    const KIV_Matrix at = At(0, 0, 3);
    EXPECT_EQ(m_decals->AddDecal(&at, 0.5f, "scorch", plate, 0), nullptr);
    EXPECT_EQ(plate->GetShadowFlags() & (SHADOW_RECEIVE_DECALS | SHADOW_RECEIVE), 0u);
}

// On a steep face the coordinates spread so that the decal keeps its size.
TEST(DecalTexCoordsTest, FlatAndSteepFacesAreMappedAcrossTheCube) {
    DecalSystem system;
    Decal decal(&system);
    KIV_Matrix at;
    KIV_Matrix::SetIdentity(at);
    const struct {
        const char* what;
        float z;       // height at the corner (1, 1)
        float corner;  // its u and v
    } cases[] = {{"flat", 0.0f, 1.0f}, {"slope", 1.0f, 0.5f + 0.5f * std::sqrt(1.5f)}};
    for (const auto& c : cases) {
        const float corners[4][3] = {{-1, -1, -c.z}, {1, -1, -c.z}, {1, 1, c.z}, {-1, 1, c.z}};
        decal.nVertices = 4;
        for (int i = 0; i < 4; ++i) decal.vertices[i] = {corners[i][0], corners[i][1], corners[i][2], 0.0f};
        decal.MakeTexCoords(at, 1.0f);
        EXPECT_NEAR(decal.texCoords[4], c.corner, 1e-4f) << c.what;
        EXPECT_NEAR(decal.texCoords[5], c.corner, 1e-4f) << c.what;
        EXPECT_NEAR(decal.texCoords[0], 1.0f - c.corner, 1e-4f) << c.what;
    }
}

TEST(DecalLitColourTest, WeightsScaleTheColourAndClampEachByte) {
    const struct {
        uint32_t colour;
        float weight;
        uint32_t lit;
    } cases[] = {{0x80FF8040u, 0.5f, 0x807F4020u},
                 {0x80FF8040u, 1.0f, 0x80FF8040u},
                 {0x40408020u, 3.0f, 0x40C0FF60u},
                 {0xFFFFFFFFu, -1.0f, 0xFF000000u}};
    for (const auto& c : cases) EXPECT_EQ(DecalObject::LitColour(c.colour, c.weight), c.lit) << c.weight;
}

}  // namespace
