#include "game/effects/streamer_system.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/kiv_matrix.h"
#include "game/effects/particle_pool.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fx_recording_sink.h"

namespace {

// The identity view: the camera looks down -z, right +x, up +y.
FxCameraFrame IdentityCamera() {
    KIV_Matrix view;
    KIV_Matrix::SetIdentity(view);
    return FxCameraFrameFromView(view);
}

void Add(Streamer* s, float x, float y, float z) {
    const float at[3] = {x, y, z};
    s->AddPoint(at);
}

TEST(StreamerTest, ANewStreamerTakesTheDefaultsOrItsDefinition) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    EXPECT_EQ(s->flags, uint32_t(STREAMER_VISIBLE | STREAMER_ATTACHED));
    EXPECT_EQ(s->definition.shader.flags, 0x133A0u);
    EXPECT_EQ(s->definition.color[3], 0x00FFFFFFu);
    EXPECT_FLOAT_EQ(s->definition.UV[2], 1.0f);
    EXPECT_EQ(s->nPointsMask, 63);
    StreamerDef own;
    StreamerDef::SetDefaults(&own);
    own.lifetime = 3.0f;
    EXPECT_FLOAT_EQ(system.CreateStreamer(&own)->definition.lifetime, 3.0f);
    own.lifetime = 0.0f;  // a trail of no length cannot be drawn
    EXPECT_FLOAT_EQ(system.CreateStreamer(&own)->definition.lifetime, 1.0f);
    EXPECT_EQ(system.GetActiveCount(), 3u);
    EXPECT_EQ(system.GetBlockCount(), 1u);
    for (int i = 0; i < 30; ++i) system.CreateStreamer(nullptr);
    EXPECT_EQ(system.GetBlockCount(), 2u) << "a new block of 32 when none is free";
}

// The ring holds 64 points: the 65th overwrites the oldest.
TEST(StreamerTest, The65thPointOverwritesTheOldest) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    for (int i = 0; i < 65; ++i) Add(s, float(i), 0, 0);
    EXPECT_EQ(s->nPoints, 64);
    EXPECT_EQ(s->startidx, 1);
    EXPECT_EQ(s->writeidx, 1);
    EXPECT_FLOAT_EQ(s->points[s->startidx].position[0], 1.0f) << "the oldest left is the second point";
    EXPECT_FLOAT_EQ(s->points[0].position[0], 64.0f);
    EXPECT_EQ(s->lastPointsAdded[0], &s->points[0]);
}

// Each point's direction is the unit vector from the point before; the very
// first point's is zero until a second point turns it.
TEST(StreamerTest, PointsPointFromTheirPredecessor) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    Add(s, 0, 0, 0);
    EXPECT_EQ(s->points[0].direction[0], 0.0f);
    Add(s, 0, 3, 0);
    EXPECT_FLOAT_EQ(s->points[0].direction[1], 1.0f);
    EXPECT_FLOAT_EQ(s->points[1].direction[1], 1.0f);
    Add(s, 4, 3, 0);
    EXPECT_FLOAT_EQ(s->points[1].direction[0], 0.8f) << "from the second-last to the new point";
    EXPECT_FLOAT_EQ(s->points[1].direction[1], 0.6f);
    EXPECT_FLOAT_EQ(s->points[2].direction[0], 1.0f);
    Add(s, 4, 3, 0);  // no move: no direction
    EXPECT_EQ(s->points[3].direction[0], 0.0f);
}

// A streamer widens smoothly over the first quarter of its lifetime.
TEST(StreamerTest, TheFirstQuarterOfTheLifetimeWidensSmoothly) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    const float expected[] = {0.0f, 0.15625f, 0.5f, 0.84375f, 1.0f, 1.0f};
    for (float weight : expected) {
        Add(s, s->currentTime, 0, 0);
        EXPECT_NEAR(s->lastPointsAdded[0]->fadeIn, weight, 1e-5f) << s->currentTime;
        system.Update(0.0625f);
    }
}

// Points expire after the lifetime; a detached streamer whose last point has
// gone returns to the free list and is used again. While the game is paused
// (no game here) nothing would age.
TEST(StreamerTest, ADetachedStreamerFadesOutAndIsFreed) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    for (int i = 0; i < 4; ++i) {
        Add(s, float(i), 0, 0);
        system.Update(0.25f);
    }
    EXPECT_EQ(s->nPoints, 4);
    s->Detach();
    Add(s, 9, 0, 0);
    EXPECT_EQ(s->nPoints, 4) << "a detached streamer takes no points";
    system.Update(0.3f);
    EXPECT_EQ(s->nPoints, 2);
    EXPECT_EQ(system.GetActiveCount(), 1u);
    system.Update(0.5f);
    EXPECT_EQ(system.GetActiveCount(), 0u);
    EXPECT_EQ(s->flags, 0u);
    EXPECT_EQ(system.CreateStreamer(nullptr), s);
    // An attached one keeps living without points.
    system.Update(5.0f);
    EXPECT_EQ(system.GetActiveCount(), 1u);
}

TEST(StreamerTest, SettersChangeTheLookAndAZeroLengthIsRefused) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    GFX_Texture texture{};
    s->SetTexture(&texture);
    EXPECT_EQ(s->definition.shader.tex1, &texture);
    EXPECT_EQ(s->definition.shader.flags & 0xCu, 0xCu);
    s->SetTexture(nullptr);
    EXPECT_EQ(s->definition.shader.flags & 0x4u, 0u);
    s->SetTransparency(0);
    EXPECT_EQ(s->definition.shader.flags & 0xF00u, 0x300u);
    s->SetTransparency(2);
    EXPECT_EQ(s->definition.shader.flags & 0xF00u, 0x100u);
    const float alpha[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    s->SetColourRamp(0, alpha);
    EXPECT_EQ(s->definition.color[1], 0x7FFFFFFFu);
    const float red[4] = {0.0f, 0.0f, 0.0f, 2.0f};
    s->SetColourRamp(1, red);
    EXPECT_EQ(s->definition.color[3], 0x00FFFFFFu);
    EXPECT_EQ(s->definition.color[0], 0xFF00FFFFu);
    DebugCapture capture;
    for (float bad : {0.0f, -1.0f, std::nanf("")}) EXPECT_FALSE(s->SetLength(bad)) << bad;
    EXPECT_FLOAT_EQ(s->definition.lifetime, 1.0f);
    EXPECT_TRUE(s->SetLength(2.0f));
    EXPECT_FLOAT_EQ(s->definition.lifetime, 2.0f);
}

// A streamer is drawn as one strip of two vertices a point, oldest first:
// each pair across the direction, as far apart as the thickness curve says
// at the point's age, with the colour curve's colour.
TEST(StreamerTest, AStreamerIsDrawnAsAStripAcrossItsDirection) {
    StreamerSystem system;
    Streamer* s = system.CreateStreamer(nullptr);
    const float thickness[4] = {2.0f, 2.0f, 2.0f, 2.0f};
    s->SetThickness(thickness);
    system.Update(1.0f);  // full width from the start
    Add(s, 0, 0, -5);
    system.Update(0.5f);
    Add(s, 3, 0, -5);
    Streamer* single = system.CreateStreamer(nullptr);
    Add(single, 0, 0, 0);  // one point: nothing to draw
    FxRecordingSink sink;
    system.Render(IdentityCamera(), &sink);
    ASSERT_EQ(sink.draws.size(), 1u);
    const FxRecordingSink::Draw& d = sink.draws[0];
    EXPECT_TRUE(d.strip);
    ASSERT_EQ(d.vertices.size(), 4u);
    // Direction +x, camera forward -z: the side is +y, half-width 2.
    EXPECT_FLOAT_EQ(d.vertices[0].y, 2.0f);
    EXPECT_FLOAT_EQ(d.vertices[1].y, -2.0f);
    EXPECT_FLOAT_EQ(d.vertices[2].x, 3.0f);
    // The older point is half a lifetime old: u halfway, alpha from the curve (1, 1, 1, 0) at 0.5.
    EXPECT_FLOAT_EQ(d.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(d.vertices[2].u, 0.0f);
    EXPECT_FLOAT_EQ(d.vertices[0].v, 0.0f);
    EXPECT_FLOAT_EQ(d.vertices[1].v, 1.0f);
    EXPECT_EQ(d.vertices[0].colour >> 24, uint32_t(0.875f * 255.0f));
    EXPECT_EQ(d.vertices[2].colour, 0xFFFFFFFFu);
}

}  // namespace
