// The Direct3D 9 stand-in on OpenGL: pixels read back through the layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/engine/gfx/d3d9_test_device.h"

namespace {

// Both corners are read, so a clear that stops short of an edge fails. The three colour bytes
// differ from each other, so swapped channels would show as well.
TEST_F(LayerTest, ClearFillsTheTargetWithTheColour) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->ReadBackPixel(0, 0), 0xFF336699u);
    EXPECT_EQ(dev->ReadBackPixel(63, 63), 0xFF336699u);
}

// OpenGL counts window rows from the bottom and Direct3D from the top. Both halves of this test
// place something in the top rows only, so a missing or doubled flip moves it to where black is
// expected.
TEST_F(LayerTest, ViewportRowsCountFromTheTop) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    D3D9_Viewport top{0, 0, 64, 16, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(top), D3D_OK);
    // No rectangle is passed, yet the clear is held to the viewport: rows 0 to 15 turn red and row
    // 40 keeps the earlier black.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    EXPECT_EQ(dev->ReadBackPixel(5, 2), 0xFFFF0000u);
    EXPECT_EQ(dev->ReadBackPixel(5, 40), 0xFF000000u);
    // A transformed triangle at clip y = +1 lands in the top rows of the viewport.
    D3D9_Viewport whole{0, 0, 64, 64, 0.0f, 1.0f};
    dev->SetViewport(whole);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // In a 64 x 64 viewport the corners land at (0, 0), (64, 0) and (0, 32). Pixel (2, 2) is
    // therefore inside, while (2, 60) lies below the triangle and would turn green only if the
    // picture were upside down.
    struct V {
        float x, y, z;
        uint32_t c;
    } tri[3] = {{-1, 1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}, {-1, 0, 0.5f, 0xFF00FF00}};
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    EXPECT_EQ(dev->ReadBackPixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(dev->ReadBackPixel(2, 60), 0xFF000000u);
}

// A quad from 8 to 16 owns pixels 8 to 15: the left and top edges count, the right and bottom ones
// do not. Direct3D 9 puts pixel centres at whole coordinates and OpenGL at halves, so a half-pixel
// slip would show at (7, 8) or (16, 15).
TEST_F(LayerTest, PreTransformedQuadCoversExactlyItsPixels) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The pixels are compared with their alpha, so the alpha path has to deliver the diffuse value
    // too.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawQuad(8, 8, 16, 16, 0xFFFFFFFF);
    EXPECT_EQ(dev->ReadBackPixel(8, 8), 0xFFFFFFFFu);
    EXPECT_EQ(dev->ReadBackPixel(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(dev->ReadBackPixel(7, 8), 0xFF000000u);
    EXPECT_EQ(dev->ReadBackPixel(16, 15), 0xFF000000u);
}

// One row of the table below: a colour operation, its arguments and the RGB it must give for the
// three fixed inputs named beside the last field.
struct StageCase {
    const char* name;
    // arg0 is the third operand, which only the multiply-add and lerp rows use; the others leave
    // it at 0.
    uint32_t op, arg1, arg2, arg0;
    uint32_t expected;  // texel 0x80402010 (alpha 0x80), diffuse 0xFF808080, factor 0x40FF0000
};

// Worked by channel. Modulate: 0x40 x 0x80 / 0xFF = 0x20. Blend by the factor's alpha, 0x40 or
// about 0.25: red is 0.25 x 0xFF + 0.75 x 0x40 = 0x70. Multiply add is arg0 + arg1 x arg2, so red
// would be 0xFF + 0x20 and clamps to 0xFF. Lerp is arg0 x arg1 + (1 - arg0) x arg2 with arg0 =
// 0x80: red is 128 + 32 = 0xA0. Blending by the diffuse alpha 0xFF returns arg1 whole.
const StageCase kStageCases[] = {
    {"select texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x402010},
    {"select factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0, 0xFF0000},
    {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x201008},
    {"modulate 2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x402010},
    {"modulate 4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0x804020},
    {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0xC0A090},
    {"subtract", D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0, 0x406070},
    {"complement", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, 0, 0xBFDFEF},
    {"alpha replicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, 0, 0x808080},
    {"blend factor alpha", D3DTOP_BLENDFACTORALPHA, D3DTA_TFACTOR, D3DTA_TEXTURE, 0, 0x70180C},
    {"blend diffuse alpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR, 0, 0x402010},
    {"multiply add", D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, 0xFF1008},
    {"lerp", D3DTOP_LERP, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xA01008},
};

class StageOperationTest : public LayerTest, public ::testing::WithParamInterface<StageCase> {};

// The texel, texture factor and vertex colour stay the same for every row and only stage 0's
// colour operation changes, so a failure points at one operation. A change to any of the three
// inputs means working out the whole table again.
TEST_P(StageOperationTest, TexturedQuadThroughTheOperation) {
    const StageCase& c = GetParam();
    D3D9_Texture* tex = SolidTexture(0x80402010);
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0x40FF0000);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
    dev->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
    DrawQuad(0, 0, 64, 64, 0xFF808080);
    // Alpha is masked off because the table gives colours only, and Near leaves room for rounding
    // in the 8-bit products.
    EXPECT_TRUE(Near(dev->ReadBackPixel(30, 30) & 0xFFFFFF, c.expected))
        << std::hex << dev->ReadBackPixel(30, 30) << " expected " << c.expected;
    // The stage lets go of the texture before the test gives up its own reference.
    dev->SetTexture(0, nullptr);
    tex->Release();
}

INSTANTIATE_TEST_SUITE_P(Operations, StageOperationTest, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "modulate 2x" becomes "modulate_2x". The names must also
                             // stay unique within the table.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(LayerTest, TemporaryRegisterMixesTwoTexturesByAMask) {
    // The three-stage texture mix: P into TEMP, Q into CURRENT, then LERP by the mask.
    D3D9_Texture* p = SolidTexture(0xFFFF0000);
    D3D9_Texture* q = SolidTexture(0xFF0000FF);
    // The mask has the same value in each channel because LERP weighs red, green and blue
    // separately, each by its own channel of arg0.
    D3D9_Texture* mask = SolidTexture(0x40404040);
    dev->SetTexture(0, p);
    dev->SetTexture(1, q);
    dev->SetTexture(2, mask);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Without this, stage 0 would write to CURRENT and stage 1 would overwrite P before stage 2
    // could mix it.
    dev->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // A stage reads the coordinate set of its own number by default; stages 1 and 2 are both
    // pointed at set 0, the one stage 0 uses.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_LERP);
    // LERP takes its weight from arg0: arg1 (CURRENT, holding Q) gets the mask's share and arg2
    // (TEMP, holding P) the rest. Swapping arg1 and arg2 would give 0x4000BF instead of 0xBF0040.
    dev->SetTextureStageState(2, D3DTSS_COLORARG0, D3DTA_TEXTURE);
    dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TEMP);
    dev->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
    DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
    // mask 0x40: 25 % of Q (blue) and 75 % of P (red).
    EXPECT_TRUE(Near(dev->ReadBackPixel(20, 20) & 0xFFFFFF, 0xBF0040))
        << std::hex << dev->ReadBackPixel(20, 20);
    for (int s = 0; s < 3; ++s) dev->SetTexture(uint32_t(s), nullptr);
    p->Release();
    q->Release();
    mask->Release();
}

// The two quads sit on either side of the limit: 0x7F is discarded and leaves black, while 0x80
// equals the reference and passes. GREATER in place of GREATEREQUAL would lose the right half too.
TEST_F(LayerTest, AlphaTestDiscardsBelowTheReference) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The alpha test looks at the alpha that leaves the stages, so the vertex alpha must be passed
    // through stage 0 to reach it.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
    DrawQuad(0, 0, 32, 64, 0x7FFFFFFF);
    DrawQuad(32, 0, 64, 64, 0x80FFFFFF);
    EXPECT_EQ(dev->ReadBackPixel(10, 10) & 0xFFFFFF, 0u);
    EXPECT_EQ(dev->ReadBackPixel(50, 10) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(LayerTest, LinearTableFogMixesByEyeDepth) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Left-handed perspective: w = eye z.
    D3D9_Matrix proj{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.0f, 1, 0, 0, -0.5f, 0}};
    // With row vectors, a point at z = 5 gets clip z = 5 - 0.5 = 4.5 and w = 5. Its depth-buffer
    // value is 0.9, which as the fog distance would give only 9 % fog; w gives the 5 that the
    // expected half mix needs.
    dev->SetTransform(D3DTS_PROJECTION, proj);
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // Render states are 32-bit integers, so float values travel as their bit patterns. A plain
    // conversion of 10.0f would store the integer 10, which read as a float is almost zero.
    dev->SetRenderState(D3DRS_FOGSTART, Bits(0.0f));
    dev->SetRenderState(D3DRS_FOGEND, Bits(10.0f));
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    // After division by w = 5 the corners lie at -4 and +4, well outside the screen, so the quad
    // covers the centre pixel that is read.
    struct V {
        float x, y, z;
        uint32_t c;
    } quad[4] = {{-20, 20, 5, 0xFFFF0000},
                 {20, 20, 5, 0xFFFF0000},
                 {-20, -20, 5, 0xFFFF0000},
                 {20, -20, 5, 0xFFFF0000}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    // Depth 5 of 0..10: half fog.
    EXPECT_TRUE(Near(dev->ReadBackPixel(32, 32) & 0xFFFFFF, 0x800080))
        << std::hex << dev->ReadBackPixel(32, 32);
}

// One texture goes through three roles: drawn into and read back through system memory, sampled
// onto the back buffer, then filled by a copy. Only its top quarter is red, so a vertical flip at
// any of the first two steps is visible.
TEST_F(LayerTest, RenderTargetTextureIsDrawnAndCopiedBack) {
    D3D9_Texture* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    D3D9_Surface* level = nullptr;
    D3D9_Surface* back = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(&back), D3D_OK);
    // No viewport is set in this test. It relies on SetRenderTarget fitting the viewport to the
    // new surface, here 16 x 16 and later 64 x 64 again; a viewport left at 16 x 16 would miss the
    // pixel read at (30, 50).
    ASSERT_EQ(dev->SetRenderTarget(level), D3D_OK);
    // Depth is detached here and not attached again, and every clear in this test names the colour
    // target alone.
    dev->SetDepthStencilSurface(nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    DrawQuad(0, 0, 16, 4, 0xFFFF0000);  // the top four rows
    D3D9_Surface* mem = nullptr;
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem), D3D_OK);
    // The target's pixels are locked by way of a system-memory surface of the same size and
    // format, not directly.
    ASSERT_EQ(dev->GetRenderTargetData(level, mem), D3D_OK);
    D3D9_LockedRect r;
    ASSERT_EQ(mem->LockRect(&r, D3DLOCK_READONLY), D3D_OK);
    // Captures r by reference, so the same lambda serves the second lock below. It may be called
    // only between LockRect and UnlockRect, and the pitch is in bytes, hence the step through
    // uint8_t before the cast.
    auto px = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x];
    };
    EXPECT_EQ(px(3, 1), 0xFFFF0000u);
    EXPECT_EQ(px(3, 10), 0xFF00FF00u);
    mem->UnlockRect();
    // Back to the back buffer; the texture is drawn with the layer's orientation.
    dev->SetRenderTarget(back);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTexture(0, rt);
    // Only the colour argument moves to the texture. Alpha still comes from the quad's 0xFF
    // diffuse, so whole pixels can be compared.
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // The 16 rows are stretched fourfold, so the red rows 0 to 3 cover screen rows 0 to 15. Upside
    // down they would cover 48 to 63, and both reads would fail.
    DrawQuad(0, 0, 64, 64, 0xFFFFFFFF);
    EXPECT_EQ(dev->ReadBackPixel(30, 2), 0xFFFF0000u);
    EXPECT_EQ(dev->ReadBackPixel(30, 50), 0xFF00FF00u);
    // And the back buffer into the texture by a copy.
    dev->SetTexture(0, nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0);
    // Null rectangles mean the whole surfaces, so 64 x 64 shrinks to 16 x 16. The source has a
    // single colour, which keeps the expected pixel independent of how the scaling samples it.
    ASSERT_EQ(dev->StretchRect(back, nullptr, level, nullptr, false), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(level, mem), D3D_OK);
    mem->LockRect(&r, D3DLOCK_READONLY);
    EXPECT_EQ(px(8, 8), 0xFF123456u);
    mem->UnlockRect();
    mem->Release();
    back->Release();
    level->Release();
    rt->Release();
}

// A draw into a texture that samples that same texture is undefined in
// OpenGL; where draws are checked, the layer counts it. Only a texture the
// stages read counts (one merely bound does not), and a cube counts while
// any of its faces is drawn into.
struct FeedbackCase {
    const char* name;
    bool cube;
    bool sampleTarget;  // the target's texture on stage 0 (else another texture)
    uint32_t arg;       // what stage 0 reads
    uint64_t expected;
};

const FeedbackCase kFeedbackCases[] = {
    {"the target sampled", false, true, D3DTA_TEXTURE, 1},
    {"the target bound but not read", false, true, D3DTA_DIFFUSE, 0},
    {"another texture sampled", false, false, D3DTA_TEXTURE, 0},
    {"a cube sampled while a face is drawn", true, true, D3DTA_TEXTURE, 1},
};

class FeedbackTest : public LayerTest, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackTest, ADrawSamplingItsOwnTargetIsCounted) {
    // Without draw checks nothing is counted, and the rows that expect 1 could not pass.
    if (!D3D9_DrawChecksOn()) GTEST_SKIP() << "draws are not checked in this build";
    const FeedbackCase& c = GetParam();
    D3D9_Texture* target = nullptr;
    if (c.cube)
        ASSERT_EQ(dev->CreateCubeTexture(16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
                  D3D_OK);
    else
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
                  D3D_OK);
    D3D9_Texture* other = SolidTexture(0xFF204060);
    D3D9_Surface* face = nullptr;
    D3D9_Surface* back = nullptr;
    // The last argument picks the cube face. Face 3 is used so that a check which only looks at
    // the first face would miss the feedback.
    ASSERT_EQ(target->GetSurfaceLevel(0, &face, c.cube ? 3 : 0), D3D_OK);
    ASSERT_EQ(dev->GetBackBuffer(&back), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(face), D3D_OK);
    dev->SetDepthStencilSurface(nullptr);
    dev->SetTexture(0, c.sampleTarget ? target : other);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Reset after the setup, so that the counter covers only the draws that follow.
    dev->ResetCounters();
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_EQ(dev->GetCounters().feedbackDraws, c.expected);
    // Drawn into the back buffer, the texture is an ordinary source again.
    dev->SetRenderTarget(back);
    DrawQuad(0, 0, 16, 16, 0xFFFFFFFF);
    // The counter is not reset in between, so an unchanged total means that this second draw added
    // nothing, although the same texture is still bound to stage 0.
    EXPECT_EQ(dev->GetCounters().feedbackDraws, c.expected);
    dev->SetTexture(0, nullptr);
    back->Release();
    face->Release();
    other->Release();
    target->Release();
}

INSTANTIATE_TEST_SUITE_P(Draws, FeedbackTest, ::testing::ValuesIn(kFeedbackCases),
                         [](const ::testing::TestParamInfo<FeedbackCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Follows the counters through a chain of repeats: render state, texture bind, whole draw, then
// program cache. The later checks compare with a snapshot, so draws added in between would shift
// the expected numbers.
TEST_F(LayerTest, RepeatedStateIsNotSentAgain) {
    dev->ResetCounters();
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    uint64_t sent = dev->GetCounters().glStateCalls;
    // Exactly one GL call is expected, which needs alpha blending to be off when the test begins.
    EXPECT_EQ(sent, 1u);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    EXPECT_EQ(dev->GetCounters().glStateCalls, sent);
    // stateCalls counts what the caller asked for, repeats included, while glStateCalls counts
    // what was passed on to OpenGL.
    EXPECT_EQ(dev->GetCounters().stateCalls, 3u);

    D3D9_Texture* tex = SolidTexture(0xFFFFFFFF);
    dev->SetTexture(0, tex);
    dev->SetTexture(0, tex);
    EXPECT_EQ(dev->GetCounters().textureBinds, 1u);

    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    // A copy by value, so it keeps the totals as they were after the first draw while the device
    // goes on counting.
    D3D9_Counters after = dev->GetCounters();
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);  // nothing changed: no program, no uniforms
    EXPECT_EQ(dev->GetCounters().programBinds, after.programBinds);
    EXPECT_EQ(dev->GetCounters().uniformUploads, after.uniformUploads);
    EXPECT_EQ(dev->GetCounters().programsBuilt, after.programsBuilt);
    // A pipeline seen before comes from the cache.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    // MODULATE is stage 0's default and so what the first draw used. Returning to it must find
    // that program again: of the two switches only ADD builds one, hence the + 1.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    DrawQuad(0, 0, 8, 8, 0xFFFFFFFF);
    EXPECT_EQ(dev->GetCounters().programsBuilt, after.programsBuilt + 1);
    dev->SetTexture(0, nullptr);
    tex->Release();
}

// State that a stage's operations do not read (its texture, its coordinates,
// the arguments of a disabled alpha operation) shapes no program: the same
// one draws, with the same pixels.
TEST_F(LayerTest, StateTheStagesDoNotReadBuildsNoProgram) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    dev->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    dev->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080);
    DrawQuad(0, 0, 8, 8, 0xFF40C0FF);
    const uint32_t first = dev->ReadBackPixel(3, 3);
    // The factor 0x80 halves each colour: 0x40, 0xC0 and 0xFF become 0x20, 0x60 and 0x80. Alpha
    // stays 0xFF from stage 0 because stage 1's alpha operation is disabled.
    EXPECT_TRUE(Near(first, 0xFF206080, 2)) << std::hex << first;
    const uint64_t built = dev->GetCounters().programsBuilt;

    D3D9_Texture* tex = SolidTexture(0xFF00FF00);
    // The second round sets the same state again after it was undone, so both directions of the
    // change are checked for needless builds.
    for (int round = 0; round < 2; ++round) {
        dev->SetTexture(0, tex);
        dev->SetTexture(1, tex);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 3);
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        dev->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_SPECULAR);
        DrawQuad(8, 0, 16, 8, 0xFF40C0FF);
        // Compared exactly and not through Near: the same program with the same inputs has to give
        // the same bits.
        EXPECT_EQ(dev->ReadBackPixel(11, 3), first);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        dev->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    EXPECT_EQ(dev->GetCounters().programsBuilt, built);
    // A stage that does read its texture gets a program of its own.
    dev->SetTexture(1, tex);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    DrawQuad(16, 0, 24, 8, 0xFF40C0FF);
    EXPECT_EQ(dev->GetCounters().programsBuilt, built + 1);
    // The vertex colour 0x40C0FF times the green texel 0x00FF00 leaves only the green 0xC0.
    EXPECT_TRUE(Near(dev->ReadBackPixel(19, 3), 0xFF00C000, 2)) << std::hex << dev->ReadBackPixel(19, 3);
    dev->SetTexture(1, nullptr);
    tex->Release();
}

// Walks the Direct3D 9 loss sequence. While the device is lost, Present and Reset both fail; once
// it reports "not reset", Reset succeeds and the level returns to D3D_OK without another call to
// the hook.
TEST_F(LayerTest, CooperativeLevelHookAndReset) {
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    dev->SetTestCooperativeLevel(D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(), D3DERR_DEVICELOST);
    D3D9_PresentParams pp = dev->GetPresentParams();
    EXPECT_EQ(dev->Reset(pp), D3DERR_DEVICELOST);
    dev->SetTestCooperativeLevel(D3DERR_DEVICENOTRESET);
    // A new width makes it visible that Reset applied the parameters and did not merely clear the
    // error. The back buffer is fetched only afterwards, so no reference to the old one is held
    // across the reset.
    pp.backBufferWidth = 32;
    EXPECT_EQ(dev->Reset(pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    D3D9_Surface* back = nullptr;
    dev->GetBackBuffer(&back);
    D3D9_SurfaceDesc desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    back->Release();
}

TEST_F(LayerTest, ResetRefusesWhatCreationRefusesAndKeepsTheDevice) {
    D3D9_PresentParams pp = dev->GetPresentParams();
    // The size has to match a display mode only in full screen, so the request must leave windowed
    // mode to be refused.
    pp.windowed = false;
    pp.backBufferWidth = 12345;  // no display mode of this size
    pp.backBufferHeight = 7;
    EXPECT_EQ(dev->Reset(pp), D3DERR_INVALIDCALL);
    D3D9_Surface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(&back), D3D_OK);
    D3D9_SurfaceDesc desc;
    back->GetDesc(&desc);
    // A refused Reset must leave everything as it was: the old 64-pixel back buffer is still
    // there, and clearing and reading still work.
    EXPECT_EQ(desc.width, 64u);
    back->Release();
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->ReadBackPixel(5, 5), 0xFF112233u);
}

TEST_F(LayerTest, SizesBeyondTheTargetOrTheCapsAreRefused) {
    // x + width wraps around to 16, inside the 64-pixel target.
    const D3D9_Viewport wrapping{0xFFFFFFF0u, 0, 0x20, 16, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(wrapping), D3DERR_INVALIDCALL);
    const D3D9_Viewport wrappingDown{0, 0xFFFFFFF0u, 16, 0x20, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(wrappingDown), D3DERR_INVALIDCALL);
    // 48 + 16 and 60 + 4 both come to exactly 64, so a viewport that ends on the target's edge is
    // still accepted.
    const D3D9_Viewport edge{48, 60, 16, 4, 0.0f, 1.0f};
    EXPECT_EQ(dev->SetViewport(edge), D3D_OK);

    D3D9_Caps caps;
    ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
    D3D9_Surface* s = nullptr;
    EXPECT_EQ(
        dev->CreateOffscreenPlainSurface(caps.maxTextureWidth + 1, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(4, caps.maxTextureHeight + 1, D3DFMT_A8R8G8B8,
                                               D3DPOOL_SYSTEMMEM, &s),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreateDepthStencilSurface(caps.maxTextureWidth + 1, 4, D3DFMT_D24S8, &s),
              D3DERR_INVALIDCALL);
    // One pointer is passed to all three refused calls, and still being null shows that none of
    // them handed out a surface.
    EXPECT_EQ(s, nullptr);
}

// Lights are kept in view space: a new view must reach the lights as well as
// the normals, or a view-independent result changes.
TEST_F(LayerTest, DirectionalLightFollowsANewView) {
    dev->SetRenderState(D3DRS_LIGHTING, 1);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Everything not named stays zero, in the material as in the light, so the pixel is the
    // diffuse product alone: white material times red light.
    D3D9_Material m{};
    m.diffuse = {1, 1, 1, 1};
    dev->SetMaterial(m);
    D3D9_Light light{};
    light.type = D3DLIGHT_DIRECTIONAL;
    light.diffuse = {1, 0, 0, 1};
    // The light travels along +z and the normals point along -z, so the two face each other and
    // the diffuse term is 1.
    light.direction[2] = 1.0f;
    dev->SetLight(0, light);
    dev->LightEnable(0, true);
    struct V {
        float x, y, z;
        float nx, ny, nz;
    };
    // A triangle over the whole target, facing the viewer.
    const V tri[3] = {{-3, -1, 0.5f, 0, 0, -1}, {3, -1, 0.5f, 0, 0, -1}, {0, 5, 0.5f, 0, 0, -1}};
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    EXPECT_TRUE(Near(dev->ReadBackPixel(32, 32), 0xFFFF0000)) << std::hex << dev->ReadBackPixel(32, 32);
    // Turned half round about y and moved back: the same triangle, seen from behind its
    // old side, with the light turned the same way.
    D3D9_Matrix view{};
    view.m[0] = -1;
    view.m[5] = 1;
    view.m[10] = -1;
    // Moves the turned triangle back into the depth range: z = 0.5 becomes -0.5 + 1 = 0.5. Without
    // it the triangle would lie at -0.5 and be clipped.
    view.m[14] = 1;
    view.m[15] = 1;
    // Normal and light direction both flip in z, so their product stays 1. With a light left in
    // the old view it would be -1, clamped to 0, and the triangle would come out black. The turn
    // also mirrors x and so reverses the winding on screen; both draws can show only with culling
    // off, which this test does not set itself.
    dev->SetTransform(D3DTS_VIEW, view);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
    EXPECT_TRUE(Near(dev->ReadBackPixel(32, 32), 0xFFFF0000)) << std::hex << dev->ReadBackPixel(32, 32);
}

TEST_F(LayerTest, GammaRampAppliesWhenPresenting) {
    uint16_t ramp[256];
    // 257 x 255 = 65535, so the ramp runs over the full 16-bit range, from 65535 at level 0 down
    // to 0 at level 255.
    for (int i = 0; i < 256; ++i) ramp[i] = uint16_t((255 - i) * 257);  // inverting
    dev->SetGammaRamp(ramp, ramp, ramp);
    uint16_t r[256], g[256], b[256];
    dev->GetGammaRamp(r, g, b);
    EXPECT_EQ(r[0], 65535);
    EXPECT_EQ(b[255], 0);
    // Must be on before Present, since the ramp is applied to the presented picture and that is
    // what is read below. Each channel becomes 255 minus itself: 0x20 gives 0xDF, 0x40 gives 0xBF
    // and 0x60 gives 0x9F.
    dev->SetTestCapturePresent(true);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    ASSERT_EQ(dev->Present(), D3D_OK);
    EXPECT_TRUE(Near(dev->ReadPresentedPixel(10, 10) & 0xFFFFFF, 0xDFBF9F, 1))
        << std::hex << dev->ReadPresentedPixel(10, 10);
}

// Every 8-bit level of each channel in 4 x 4 blocks: red i, green 255 - i,
// blue 7i mod 256 in block i.
uint32_t LevelColour(int i) {
    return 0xFF000000u | uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t((i * 7) & 255);
}

// 16 x 16 blocks of 4 pixels fill the 64 x 64 target exactly. Level 37 is column 5, row 2, the
// rectangle from (20, 8) to (24, 12). The viewport must cover the whole target, because clears are
// cut to it.
void FillLevels(D3D9_Device* dev) {
    for (int i = 0; i < 256; ++i) {
        const D3D9_Rect r{(i % 16) * 4, (i / 16) * 4, (i % 16) * 4 + 4, (i / 16) * 4 + 4};
        dev->Clear(1, &r, D3DCLEAR_TARGET, LevelColour(i), 1.0f, 0);
    }
}

// A ramp as the graphics device's gamma makes it: 65535 x (i / 255)^(1 / g), truncated.
void PowerRamp(float g, uint16_t* ramp) {
    for (int i = 0; i < 256; ++i)
        ramp[i] = g == 0.0f ? (i == 255 ? 65535 : 0) : uint16_t(std::trunc(65535.0 * std::pow(i / 255.0, 1.0 / g)));
}

// What the window shows for every level through the ramps, against the ramps'
// own entries at 8 bits; the number of channel values off by more than the
// tolerance is returned.
int PresentedMisses(D3D9_Device* dev, const uint16_t* const* ramps, int tolerance) {
    dev->SetTestCapturePresent(true);
    FillLevels(dev);
    // An ASSERT cannot stand here: it returns without a value, which a function returning int does
    // not allow.
    EXPECT_EQ(dev->Present(), D3D_OK);
    int misses = 0;
    for (int i = 0; i < 256; ++i) {
        // Reads one pixel in from the left and two down from the top of each block, so
        // neighbouring levels do not touch the sample.
        const uint32_t in = LevelColour(i), out = dev->ReadPresentedPixel((i % 16) * 4 + 1, (i / 16) * 4 + 2);
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const int level = int((in >> shift) & 0xFF);
            // Scales the 16-bit entry to 8 bits with rounding: 21845 becomes 85.
            const int want = int(std::lround(ramps[c][level] * 255.0 / 65535.0));
            const int got = int((out >> shift) & 0xFF);
            if (std::abs(got - want) > tolerance) {
                ++misses;
                // Does not stop the test, so one run lists every channel and level that is off.
                ADD_FAILURE() << "channel " << c << " level " << level << ": " << got << ", want " << want;
            }
        }
    }
    return misses;
}

TEST_F(LayerTest, IdentityRampShowsTheBackBufferUnchanged) {
    uint16_t identity[256];
    // Multiplying by 257 repeats the byte in both halves, 0xAB to 0xABAB, which scales back to
    // exactly the same level. That is why a tolerance of 0 can be asked for.
    for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i * 257);
    dev->SetGammaRamp(identity, identity, identity);
    const uint16_t* ramps[3] = {identity, identity, identity};
    EXPECT_EQ(PresentedMisses(dev, ramps, 0), 0);
    // The back buffer itself is untouched by presenting.
    EXPECT_EQ(dev->ReadBackPixel(4 * 3 + 1, 1), LevelColour(3));
}

TEST_F(LayerTest, PowerCurveRampsPresentAsTheirEntries) {
    // Brightness below, above and at the top of the range, one per channel,
    // then a black channel (gamma 0) next to two curves.
    const float sets[2][3] = {{0.6f, 1.4f, 2.0f}, {1.7f, 0.0f, 0.9f}};
    for (const auto& g : sets) {
        uint16_t r[256], gr[256], b[256];
        PowerRamp(g[0], r);
        PowerRamp(g[1], gr);
        PowerRamp(g[2], b);
        dev->SetGammaRamp(r, gr, b);
        const uint16_t* ramps[3] = {r, gr, b};
        // One level of tolerance, unlike the exact ramps in the neighbouring tests, leaves room
        // for rounding along the curves.
        EXPECT_EQ(PresentedMisses(dev, ramps, 1), 0) << g[0] << " " << g[1] << " " << g[2];
    }
}

// None of the three shapes is a power curve: four flat steps at 8-bit levels 0, 85, 170 and 255, a
// falling line, and a slope of double steepness that reaches 254 at level 127 and then stays at
// 255. All must be met exactly.
TEST_F(LayerTest, ArbitraryRampsPresentThroughTheTable) {
    uint16_t steps[256], inverted[256], curveThenFlat[256];
    for (int i = 0; i < 256; ++i) {
        steps[i] = uint16_t((i / 64) * 21845);
        inverted[i] = uint16_t((255 - i) * 257);
        curveThenFlat[i] = i < 128 ? uint16_t(i * 2 * 257) : 65535;
    }
    dev->SetGammaRamp(steps, inverted, curveThenFlat);
    const uint16_t* ramps[3] = {steps, inverted, curveThenFlat};
    EXPECT_EQ(PresentedMisses(dev, ramps, 0), 0);
    // Back to the identity: the copy shows the levels again.
    uint16_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i * 257);
    // Setting the identity after the odd ramps checks that nothing of the earlier table lingers in
    // the next present.
    dev->SetGammaRamp(identity, identity, identity);
    const uint16_t* same[3] = {identity, identity, identity};
    EXPECT_EQ(PresentedMisses(dev, same, 0), 0);
}

TEST_F(LayerTest, LockedLevelsComeBackUnchanged) {
    for (uint32_t format :
         {uint32_t(D3DFMT_A8R8G8B8), uint32_t(D3DFMT_L8), uint32_t(D3DFMT_R5G6B5), uint32_t(D3DFMT_DXT1)}) {
        SCOPED_TRACE(format);
        D3D9_Texture* t = nullptr;
        ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, format, D3DPOOL_MANAGED, &t), D3D_OK);
        D3D9_LockedRect r;
        ASSERT_EQ(t->LockRect(0, &r, 0), D3D_OK);
        // DXT1 stores blocks of 4 x 4 pixels and its pitch spans one row of blocks, so 8 pixel
        // rows are only 2 rows of data. Using 8 here would write past the end of the level.
        uint32_t rows = format == D3DFMT_DXT1 ? 2 : 8;
        for (uint32_t i = 0; i < uint32_t(r.pitch) * rows; ++i)
            static_cast<uint8_t*>(r.bits)[i] = uint8_t(i * 7 + 1);
        t->UnlockRect(0);
        // The second lock fills r again, so the pointer and the pitch are taken from it and not
        // from the first one.
        ASSERT_EQ(t->LockRect(0, &r, D3DLOCK_READONLY), D3D_OK);
        bool same = true;
        // Compares every byte of each row, the whole pitch included, against the pattern written
        // before. The results are gathered in one flag, so a bad format reports once and not once
        // per byte.
        for (uint32_t i = 0; i < uint32_t(r.pitch) * rows; ++i)
            same &= static_cast<uint8_t*>(r.bits)[i] == uint8_t(i * 7 + 1);
        EXPECT_TRUE(same);
        t->UnlockRect(0);
        t->Release();
    }
}

}  // namespace
