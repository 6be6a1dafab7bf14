/*
 * Draws the full-screen effects through a chain of render targets, each half the size of the one
 * before. Create makes the targets and Release gives them back. The blur and colour methods open a
 * screen pass, shrink the frame down the chain with Downsample, draw chain levels back over the
 * view and close the pass; the afterburn draws only a plain tinted quad. Within a pass the helpers
 * share the pass's device and saved screen rectangle, so they depend on a pass being open. The
 * colour effect also keeps its last picture from call to call.
 */
#include "game/render/post_fx_buffers.h"

#include <cmath>
#include <cstring>

#include "engine/gfx/d3d/gfx_format.h"
#include "game/render/screen_pass.h"
#include "game/world/game.h"

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
// A ring takes two vertices per step, so the buffer is sized for up to kRingSteps + 32 steps.
constexpr uint32_t kScreenBufferVertices = 2 * PostFxBuffers::kRingSteps + 64;
// Sizes are powers of two. Both fall by one per level until the height would drop below 4, so the
// chain runs from 512 x 256 to at most 32 x 16, five targets.
constexpr int32_t kChainWidth = 9, kChainHeight = 8;  // 512 x 256
constexpr int32_t kSmallestHeight = 4;
constexpr uint16_t kTargetFlags = GFX_TEX_BACKBUFFER_FORMAT | GFX_TEX_RENDER_TARGET;
constexpr uint32_t kAfterburnFlags = 0x103A0;

float Saturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

uint32_t Byte(float v) {
    // Truncates, so 0.5 gives 127. Values outside 0 to 1 are bounded before the conversion to an
    // integer, and a NaN gives 0.
    const float t = std::trunc(v * 255.0f);
    return t >= 255.0f ? 255u : (t > 0.0f ? uint32_t(t) : 0u);
}

uint32_t Grey(uint32_t level) {
    // The level must not exceed 255, or its upper bits would spill into the next channel.
    return 0xFF000000u | level << 16 | level << 8 | level;
}

GFX_Texture RenderTarget(const char* name, int32_t w, int32_t h) {
    GFX_Texture t{};
    t.name = name;
    t.width = w;
    t.height = h;
    t.sourceFormat = t.deviceFormat = GFX_PF_A8R8G8B8;
    t.tag = 127;
    t.flags = kTargetFlags;
    return t;
}

}  // namespace

PostFxBuffers::PostFxBuffers() {
    // These records are patterns: the draw methods copy one and set the colour and texture on the
    // copy, so the members keep these values.
    m_copy = {0x130E4, kOpaqueWhite, nullptr, nullptr, nullptr, nullptr};
    m_colourCopy = {0x1E0E4, kOpaqueWhite, nullptr, nullptr, nullptr, nullptr};
    m_colourHistoryCopy = {0x1E6E4, 0x00FFFFFFu, nullptr, nullptr, nullptr, nullptr};
    m_colourUpsample = {0x131E4, kOpaqueWhite, nullptr, nullptr, nullptr, nullptr};
    m_colourResult = {0x151E4, 0x40404040u, nullptr, nullptr, nullptr, nullptr};
    m_blend = {0x133E4, kOpaqueWhite, nullptr, nullptr, nullptr, nullptr};
}

PostFxBuffers::~PostFxBuffers() {
    Release();
    // The device outlives the game's subsystems; it takes back what the screen pass used.
    if (GFX_Device::GetInstance() != nullptr) {
        // The buffer goes before the material that was set on it.
        if (m_screenBuffer != nullptr) m_screenBuffer->Destroy();
        delete m_screenMaterial;
    }
}

GFX_PrimBuffer* PostFxBuffers::ScreenBuffer(GFX_Device* device) {
    // Made at first use and then kept. If the device cannot make the buffer, the member stays null
    // and the next call tries again.
    if (m_screenBuffer == nullptr && device != nullptr) {
        m_screenBuffer = device->CreatePrimBuffer(0, kScreenBufferVertices, false);
        if (m_screenBuffer == nullptr) return nullptr;
        m_screenMaterial = device->CreateMaterial();
        m_screenBuffer->SetMaterial(m_screenMaterial);
    }
    return m_screenBuffer;
}

GFX_Device* PostFxBuffers::EffectDevice() const {
    Game* game = g_game;
    // Null when the option is off, which makes the two blurs and the colour effect do nothing.
    // DrawAfterburn takes its device straight from the game and ignores the option.
    return game != nullptr && game->m_options.m_enablePostFx ? game->GetDevice() : nullptr;
}

// --- Targets ---------------------------------------------------------------------------------------

bool PostFxBuffers::Create() {
    // Lets Create be called again without losing hold of the earlier targets.
    Release();
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : GFX_Device::GetInstance();
    if (device == nullptr) return false;
    for (int32_t w = kChainWidth, h = kChainHeight; h >= kSmallestHeight && m_chainCount < kMaxChain;
         --w, --h) {
        m_chain[m_chainCount] = RenderTarget("blur texture", w, h);
        // A failure only shortens the chain: the levels already made stay usable, and the methods
        // work with m_chainCount.
        if (!device->CreateTexture(&m_chain[m_chainCount])) break;
        ++m_chainCount;
    }
    m_afterburn = RenderTarget("afterburn texture", kChainWidth, kChainHeight);
    m_afterburnExists = device->CreateTexture(&m_afterburn) != 0;
    // The second chain shares every level but the first, which is the afterburn target when that
    // exists. The colour effect's picture can then outlast a blur, which writes m_chain[0].
    for (int i = 0; i < m_chainCount; ++i) m_second[i] = &m_chain[i];
    if (m_afterburnExists && m_chainCount > 0) m_second[0] = &m_afterburn;
    m_colourHistory = false;
    // Reports the afterburn target alone; the chain may be short or empty even when this is true.
    return m_afterburnExists;
}

void PostFxBuffers::Release() {
    GFX_Device* device = GFX_Device::GetInstance();
    for (int i = 0; i < m_chainCount; ++i) {
        if (device != nullptr) device->ReleaseTexture(&m_chain[i], false);
        m_chain[i] = GFX_Texture{};
        m_second[i] = nullptr;
    }
    m_chainCount = 0;
    if (device != nullptr) device->ReleaseTexture(&m_afterburn, false);
    m_afterburnExists = false;
    // The last colour picture went with its target, so the next colour effect must start without
    // one.
    m_colourHistory = false;
}

// --- Passes ------------------------------------------------------------------------------------------

void PostFxBuffers::SplitLevel(float amount, int n, int* level, float* fraction) {
    // For amount 0.5 and five levels x * n is 2.5, which gives level 2 and fraction 0.5. Amount 1
    // would give level 5, so it is held at 4 with fraction 1. With n = 0 both results are 0.
    const float x = Saturate(amount);
    int l = int(x * float(n));
    if (l > n - 1) l = n - 1;
    if (l < 0) l = 0;
    *level = l;
    *fraction = x * float(n) - float(l);
}

// The screen pass's view in pixels: the screen rectangle it began with (the
// letterboxed view over the world, the whole screen over a menu).
void PostFxBuffers::ViewSize(float* w, float* h) const {
    *w = 2.0f * m_savedRect[0];
    *h = 2.0f * m_savedRect[1];
}

// The back buffer is the target again, drawn into within the pass's view:
// making it the target gave the device's viewport the whole screen, bars
// and all.
void PostFxBuffers::BackToView() {
    if (m_screenDevice != nullptr && m_screenDevice->SetRenderTarget(nullptr, 0, 0, true))
        m_screenDevice->SetScreenRect(m_savedRect);
}

// The whole target, half a pixel up and to the left: the device puts pixel
// centres on whole coordinates as Direct3D does, so that each pixel then
// samples the source at its own texel centre (a copy down the chain neither
// shifts nor smears the picture). Drawn over the screen, the target is the
// pass's view. uvs (or the whole texture when null): the texture's corners.
bool PostFxBuffers::DrawRecord(const GFX_Shader& record, GFX_Texture* target, const float (*uvs)[2]) {
    float w = 0.0f, h = 0.0f;
    if (m_screenDevice != nullptr) {
        if (target != nullptr) {
            int tw = 0, th = 0;
            m_screenDevice->GetTextureSize(target, &tw, &th);
            w = float(tw);
            h = float(th);
        } else {
            ViewSize(&w, &h);
        }
    }
    const float dx = w > 0.0f ? 0.5f / w : 0.0f, dy = h > 0.0f ? 0.5f / h : 0.0f;
    // The corners run upper left, upper right, lower left, lower right, with y upward, and uvs
    // must follow the same order. A target 512 wide shifts by 0.5 / 512; with no size known there
    // is no shift.
    const float corners[4][2] = {{-dx, 1.0f + dy}, {1.0f - dx, 1.0f + dy}, {-dx, dy}, {1.0f - dx, dy}};
    return DrawScreenQuad(this, ScreenQuad{record.flags, record.cpack, record.tex1}, corners, target, uvs);
}

// Post-effect passes read their textures clamped at the edges (nothing
// wraps round from the far side); the screen pass's plain stages come back
// before it ends.
void PostFxBuffers::ClampStage(bool on) {
    if (m_screenDevice != nullptr) m_screenDevice->SetTextureStage(0, 0, 0, on ? 2 : 0, 0);
}

bool PostFxBuffers::Downsample(const GFX_Shader* first, GFX_Texture* source, int count,
                               const GFX_Shader* further, GFX_Texture* const* targets) {
    // Keeps the walk within the targets that exist, whichever of the two chains is passed in.
    if (count > m_chainCount) count = m_chainCount;
    if (count <= 0 || source == nullptr || m_screenDevice == nullptr) return false;
    GFX_Shader later = m_copy;
    later.cpack = kOpaqueWhite;
    if (further != nullptr) later = *further;
    // The screen's copy holds the whole back buffer: only the pass's view
    // goes down the chain, so that the blurs spread the view's picture
    // alone, neither darkened by the black bars round it nor over them.
    float view[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    if (source == m_source) {
        const float screenW = float(m_screenDevice->QueryCaps(1)),
                    screenH = float(m_screenDevice->QueryCaps(2));
        // Holds half the width, half the height, then the centre x and y. On a 640 x 480 screen, a
        // view of 320, 180, 320, 240 gives u from 0 to 1 and v from 0.125 to 0.875.
        const float* r = m_savedRect;
        if (screenW > 0.0f && screenH > 0.0f && r[0] > 0.0f && r[1] > 0.0f) {
            // The rectangle's y runs upward, the texture's rows from the top.
            const float u0 = (r[2] - r[0]) / screenW, u1 = (r[2] + r[0]) / screenW;
            const float v0 = (screenH - r[3] - r[1]) / screenH, v1 = (screenH - r[3] + r[1]) / screenH;
            const float corners[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
            std::memcpy(view, corners, sizeof(view));
        }
    }
    GFX_Texture* previous = source;
    bool drawn = false;
    for (int k = 0; k < count; ++k) {
        GFX_Texture* target = targets != nullptr ? targets[k] : &m_chain[k];
        if (target == nullptr) {
            drawn = false;
            break;
        }
        // Only the first pass uses the first record and the view's corners. Its target then holds
        // nothing but the view, so later passes read their whole source.
        GFX_Shader record = k == 0 ? (first != nullptr ? *first : later) : later;
        record.tex1 = previous;
        drawn = DrawRecord(record, target, k == 0 ? view : nullptr);
        // One failed pass makes the result false, and the callers then draw nothing from the
        // chain. The back buffer is made the target again either way.
        if (!drawn) break;
        previous = target;
    }
    BackToView();
    return drawn;
}

void PostFxBuffers::DrawBlur(float amount) {
    GFX_Device* device = EffectDevice();
    if (device == nullptr) return;
    GFX_Texture* source = BeginScreenPass(device, this, 1, 0);
    ClampStage(true);
    if (source != nullptr && m_chainCount > 0) {
        int level = 0;
        float fraction = 0.0f;
        SplitLevel(amount, m_chainCount, &level, &fraction);
        // Draws only as many levels as the amount needs. With five levels, amount 0.5 fills levels
        // 0 to 2, draws level 1 opaque and lays level 2 over it with alpha 127.
        if (Downsample(nullptr, source, level + 1, nullptr, nullptr)) {
            // 4-5: level - 1 (or the sharp frame) cross-faded toward the level.
            if (level > 0) {
                GFX_Shader sharper = m_copy;
                sharper.cpack = kOpaqueWhite;
                sharper.tex1 = &m_chain[level - 1];
                DrawRecord(sharper);
            }
            GFX_Shader blurrier = m_blend;
            blurrier.cpack = 0x00FFFFFFu | Byte(fraction) << 24;
            blurrier.tex1 = &m_chain[level];
            DrawRecord(blurrier);
            ++m_passesDrawn;
        }
    }
    // Runs even when nothing was drawn, so the clamped stage and the open pass do not outlive this
    // call.
    ClampStage(false);
    EndScreenPass(device, this);
}

void PostFxBuffers::ComputeTexelOffsets(GFX_Texture* texture, float* ox, float* oy) const {
    *ox = *oy = 0.0f;
    GFX_Device* device = m_screenDevice != nullptr ? m_screenDevice : GFX_Device::GetInstance();
    if (device == nullptr || texture == nullptr) return;
    int sw = 0, sh = 0;
    device->GetTextureSize(texture, &sw, &sh);
    float W = float(device->QueryCaps(1)), H = float(device->QueryCaps(2));
    if (m_screenDevice != nullptr) ViewSize(&W, &H);
    // This equals 1 / sw - 1 / W: a texture 512 wide in a view 1024 wide gives 1 / 1024, and equal
    // sizes give 0.
    if (sw > 0 && W > 0.0f) *ox = (1.0f - float(sw) / W) / float(sw);
    if (sh > 0 && H > 0.0f) *oy = (1.0f - float(sh) / H) / float(sh);
}

// Points (x, y) of unit screen coordinates with y downward; drawn at (x, 1 - y).
void PostFxBuffers::DrawRing(const GFX_Shader& record, const float* p, const float* q, uint32_t colourQ,
                             uint32_t colourP, int steps) {
    GFX_Device* device = m_screenDevice;
    GFX_PrimBuffer* buffer = device != nullptr ? ScreenBuffer(device) : nullptr;
    // Fewer than two steps would make the angle's divisor zero or negative.
    if (buffer == nullptr || steps < 2 || !device->SetRenderTarget(nullptr, 0, 0, true)) return;
    float su = 1.0f, sv = 1.0f, ox = 0.0f, oy = 0.0f;
    float W = 0.0f, H = 0.0f;
    ViewSize(&W, &H);
    const float dx = W > 0.0f ? 0.5f / W : 0.0f, dy = H > 0.0f ? 0.5f / H : 0.0f;
    if (record.tex1 != nullptr) {
        device->GetTextureScale(record.tex1, &su, &sv);
        ComputeTexelOffsets(record.tex1, &ox, &oy);
    }
    m_screenMaterial->SetFlags(record.flags, record.cpack, record.tex1);
    GFX_PrimWriter* writer = buffer->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    if (writer == nullptr) return;
    if (auto* v = static_cast<ScreenVertex*>(writer->Reserve(uint32_t(2 * steps)))) {
        // Divided by steps - 1 so that the last pair lands on the first and closes the strip. Five
        // steps stand at 0, 90, 180, 270 and 360 degrees.
        const float step = 2.0f * 3.14159265f / float(steps - 1);
        for (int k = 0; k < steps; ++k) {
            const float s = std::sin(float(k) * step), c = std::cos(float(k) * step);
            const float* circle[2] = {q, p};
            const uint32_t colour[2] = {colourQ, colourP};
            for (int e = 0; e < 2; ++e) {
                const float x = circle[e][0] + circle[e][2] * s, y = circle[e][1] + circle[e][2] * c;
                // Only the position turns y over; the texture coordinates keep it downward, so
                // each vertex reads the picture at the place it covers. The q vertex comes before
                // the p vertex, and their colours blend across the ring.
                v[2 * k + e] = {x - dx, 1.0f + dy - y, 0.0f, colour[e], (x + ox) * su, (y + oy) * sv};
            }
        }
    }
    buffer->Flush();
}

void PostFxBuffers::DrawRadialRings(int level, const float* p, const float* q) {
    // Does for a ring what DrawBlur does for the view: the sharper level opaque, then the blurrier
    // one over it. The alpha runs from q's amount at one edge to p's at the other. At level 0 the
    // sharp frame itself lies underneath.
    if (level < 0 || level >= m_chainCount) return;
    if (level > 0) {
        GFX_Shader sharper = m_copy;
        sharper.cpack = kOpaqueWhite;
        sharper.tex1 = &m_chain[level - 1];
        DrawRing(sharper, p, q, kOpaqueWhite, kOpaqueWhite);
    }
    GFX_Shader blurrier = m_blend;
    blurrier.tex1 = &m_chain[level];
    DrawRing(blurrier, p, q, 0x00FFFFFFu | Byte(q[3]) << 24, 0x00FFFFFFu | Byte(p[3]) << 24);
}

void PostFxBuffers::DrawRadialBlur(const float* circle1, const float* circle2) {
    GFX_Device* device = EffectDevice();
    if (device == nullptr || circle1 == nullptr || circle2 == nullptr) return;
    GFX_Texture* source = BeginScreenPass(device, this, 1, 0);
    ClampStage(true);
    // 2: F the circle with the smaller amount, S the other.
    const float* F = circle1[3] <= circle2[3] ? circle1 : circle2;
    const float* S = F == circle1 ? circle2 : circle1;
    int LF = 0, LS = 0;
    float fF = 0.0f, fS = 0.0f;
    SplitLevel(F[3], m_chainCount, &LF, &fF);
    SplitLevel(S[3], m_chainCount, &LS, &fS);
    // S has the larger amount, so a chain filled down to LS also holds every level that F needs.
    if (source != nullptr && m_chainCount > 0 && Downsample(nullptr, source, LS + 1, nullptr, nullptr)) {
        // 5: inside or outside F.
        if (fF != 0.0f && F[2] > 0.0f && F[2] < kCornerRadius) {
            // When F is the smaller circle the ring shrinks to its centre and fills it; otherwise
            // it reaches out to kCornerRadius and covers the area outside.
            const float w = F[2] < S[2] ? 0.0f : kCornerRadius;
            const float p[4] = {F[0], F[1], F[2], fF}, q[4] = {F[0], F[1], w, fF};
            DrawRadialRings(LF, p, q);
        }
        // 6: between the circles, a ring per whole level the blur passes.
        if (F[2] != S[2]) {
            float p[4] = {F[0], F[1], F[2], fF};
            for (int i = LF; i <= LS; ++i) {
                float t = 1.0f, amount = fS;
                if (i != LS) {
                    // The share of the way from F to S at which the blur completes level i.
                    // Amounts 0.3 and 0.7 over five levels split into 1 + 0.5 and 3 + 0.5, so
                    // rings end at t = 0.25, 0.75 and 1. The divisor is above zero because LS
                    // exceeds LF here and fF is below 1.
                    t = (float(i - LF) + 1.0f - fF) / (float(LS - LF) + fS - fF);
                    amount = 1.0f;
                }
                const float v[4] = {F[0] + (S[0] - F[0]) * t, F[1] + (S[1] - F[1]) * t,
                                    F[2] + (S[2] - F[2]) * t, amount};
                DrawRadialRings(i, p, v);
                p[0] = v[0];
                p[1] = v[1];
                p[2] = v[2];
                // The next ring starts its level at 0, which looks the same as the level before at
                // full amount, so no edge shows between rings.
                p[3] = 0.0f;
            }
        }
        // 7: inside or outside S.
        if (fS != 0.0f && S[2] > 0.0f && S[2] < kCornerRadius) {
            // The reverse of the choice for F: when S is the larger circle its constant blur
            // covers the outside, otherwise its inside.
            const float w = F[2] <= S[2] ? kCornerRadius : 0.0f;
            const float p[4] = {S[0], S[1], w, fS}, q[4] = {S[0], S[1], S[2], fS};
            DrawRadialRings(LS, p, q);
        }
        ++m_passesDrawn;
    }
    ClampStage(false);
    EndScreenPass(device, this);
}

// The addition is scaled by 0.25 once, here: the result record multiplies
// by four, so the frame gains the blurred picture times the addition.
void PostFxBuffers::DrawColour(float first, float second, float addition, float strength) {
    GFX_Device* device = EffectDevice();
    if (device == nullptr || device->QueryCaps(5) < 32) return;
    first = Saturate(first);
    second = Saturate(second);
    strength = Saturate(strength);
    // An addition of 1 becomes 0.25, which Byte turns into 63; from 4 upward the value stays at
    // its limit.
    const float added = Saturate(addition * 0.25f);
    GFX_Texture* source = BeginScreenPass(device, this, 1, 0);
    ClampStage(true);
    if (source != nullptr && m_chainCount > 0) {
        const uint32_t history = Byte(strength);
        // The first pass writes into m_second[0], which still holds the picture of the last call.
        // The history record is used only when that picture is valid and the strength does not
        // round down to 0; the strength then goes in as alpha.
        GFX_Shader firstRecord = m_colourHistory && history != 0 ? m_colourHistoryCopy : m_colourCopy;
        const uint32_t alpha = m_colourHistory && history != 0 ? history : 0u;
        const uint32_t f = Byte(first);
        firstRecord.cpack = alpha << 24 | f << 16 | f << 8 | f;
        GFX_Shader copy = m_copy;
        // The smaller levels are tinted by what the second multiplier leaves: 0.25 gives 191 in
        // each channel, and 1 gives black.
        copy.cpack = Grey(Byte(1.0f - second));
        if (Downsample(&firstRecord, source, m_chainCount, &copy, m_second)) {
            // Walks back from the smallest level to the largest, drawing each onto the next larger
            // one, so that m_second[0] gathers them all before the result is drawn.
            for (int i = m_chainCount - 1; i >= 1; --i) {
                GFX_Shader up = m_colourUpsample;
                up.cpack = kOpaqueWhite;
                up.tex1 = m_second[i];
                DrawRecord(up, m_second[i - 1]);
            }
            // The last upsample left m_second[0] as the target, and the result has to go to the
            // screen.
            BackToView();
            GFX_Shader result = m_colourResult;
            result.cpack = Grey(Byte(added));
            result.tex1 = m_second[0];
            DrawRecord(result);
            // Without the afterburn target m_second[0] is m_chain[0], which a blur overwrites, so
            // no history is claimed.
            if (m_afterburnExists) m_colourHistory = true;
            ++m_passesDrawn;
        }
    }
    ClampStage(false);
    EndScreenPass(device, this);
}

void PostFxBuffers::DrawAfterburn(uint32_t colour, float amount) {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    BeginScreenPass(device, this, 0, 0);
    // The colour's top byte is replaced by the amount: 0x00FF8000 at 0.5 becomes 0x7FFF8000. No
    // texture is read, so the stage needs no clamping here.
    const GFX_Shader flash{kAfterburnFlags, (colour & 0x00FFFFFFu) | Byte(Saturate(amount)) << 24,
                           nullptr,         nullptr,
                           nullptr,         nullptr};
    DrawRecord(flash);
    ++m_passesDrawn;
    EndScreenPass(device, this);
}
