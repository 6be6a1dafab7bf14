/*
 * Runs trails from pooled memory: blocks supply streamers, and each streamer moves between a free
 * and an active list through intrusive links. AddPoint stamps ring points with the streamer's own
 * clock, Update advances that clock and expires points from the old end, and rendering turns the
 * survivors into a strip, two vertices a point. Age divided by lifetime drives width, colour and u
 * alike, so the lifetime has to stay above 0; CreateStreamer and SetLength both enforce this.
 * FreeAll releases the blocks under both lists, so no Streamer pointer may be used after it.
 */
#include "game/effects/streamer_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "game/effects/fx_device_sink.h"
#include "game/effects/particle_pool.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

void StreamerDef::SetDefaults(StreamerDef* d) {
    *d = StreamerDef{};
    d->shader.flags = 0x133A0;
    d->shader.cpack = 0xFFFFFFFFu;
    d->lifetime = 1.0f;
    d->thickness[0] = d->thickness[1] = d->thickness[2] = 1.0f;
    d->thickness[3] = 0.0f;
    // Together with the fourth entry this keeps the colour white while only alpha falls, along 1 -
    // t^3: at half the lifetime alpha is 0.875, which Byte turns into 223.
    d->color[0] = d->color[1] = d->color[2] = 0xFFFFFFFFu;
    d->color[3] = 0x00FFFFFFu;
    d->UV[0] = d->UV[1] = 0.0f;
    d->UV[2] = d->UV[3] = 1.0f;
}

namespace {
StreamerDef MakeDefaultStreamerDef() {
    StreamerDef d;
    StreamerDef::SetDefaults(&d);
    return d;
}

constexpr uint32_t kTexturedFlags = 0x4u | 0x8u;
constexpr uint32_t kBlendBits = 0xF00u;
constexpr float kSwitchAxis = 0.6f;

// A cubic Bezier curve of four control points in power form: c[0] t^3 + c[1] t^2 + c[2] t + c[3].
struct Cubic {
    float c[4];
    // Only the first and last control points lie on the curve; the middle two pull it. The default
    // thickness 1, 1, 1, 0 gives c = {-1, 0, 0, 1}, which is 1 - t^3.
    explicit Cubic(const float* p)
        : c{-p[0] + 3.0f * p[1] - 3.0f * p[2] + p[3], 3.0f * p[0] - 6.0f * p[1] + 3.0f * p[2],
            -3.0f * p[0] + 3.0f * p[1], p[0]} {}
    float At(float t) const { return ((c[0] * t + c[1]) * t + c[2]) * t + c[3]; }
};

// The curve of one byte (shift 24 alpha, 16 red, 8 green, 0 blue) of the four colours, 0..1.
Cubic ColourCurve(const uint32_t* colours, int shift) {
    float p[4];
    for (int i = 0; i < 4; ++i) p[i] = float((colours[i] >> shift) & 0xFFu) / 255.0f;
    return Cubic(p);
}

// Truncates rather than rounds; the clamp keeps rounding errors of the curve from spilling into
// the neighbouring byte of the packed colour.
uint32_t Byte(float value) {
    return uint32_t(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Coincident points give a zero vector instead of a division by zero.
void UnitFromTo(const float* from, const float* to, float* out) {
    float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) out[k] = length > 0.0f ? d[k] / length : 0.0f;
}

}  // namespace

StreamerDef g_defaultStreamerDef = MakeDefaultStreamerDef();

// --- Streamer ----------------------------------------------------------------------------------

void Streamer::AddPoint(const float* position) {
    if ((flags & STREAMER_ATTACHED) == 0 || points == nullptr) return;
    StreamerPoint* point = &points[writeidx];
    std::memcpy(point->position, position, sizeof(point->position));
    point->time = currentTime;
    // The fade depends on the streamer's age when the point is added, not on the point's age, so
    // the start of a trail stays narrow for good. With a lifetime of 2 the quarter is 0.5; a point
    // added at 0.25 has x = 0.5 and keeps half its width.
    const float quarter = 0.25f * definition.lifetime;
    if (currentTime < quarter) {
        const float x = currentTime / quarter;
        point->fadeIn = 3.0f * x * x - 2.0f * x * x * x;
    } else {
        point->fadeIn = 1.0f;
    }
    StreamerPoint* last = lastPointsAdded[0];
    // With a single earlier point, that point stands in for its own predecessor, so both
    // directions come out the same.
    StreamerPoint* secondLast = lastPointsAdded[1] != nullptr ? lastPointsAdded[1] : last;
    if (last != nullptr) {
        // The previous point's direction is redone now that both its neighbours are known, which
        // smooths corners: for (0,0,0), (1,0,0), (1,1,0) the middle one becomes about (0.71, 0.71,
        // 0).
        UnitFromTo(secondLast->position, point->position, last->direction);
        UnitFromTo(last->position, point->position, point->direction);
    } else {
        point->direction[0] = point->direction[1] = point->direction[2] = 0.0f;
    }
    // The mask wraps the index, 63 + 1 giving 0, which works only while the ring size is a power
    // of two.
    writeidx = uint16_t((writeidx + 1) & nPointsMask);
    if (nPoints > nPointsMask)
        startidx = uint16_t((startidx + 1) & nPointsMask);  // the ring was full: the oldest is overwritten
    else
        ++nPoints;
    lastPointsAdded[1] = last;
    lastPointsAdded[0] = point;
}

void Streamer::SetTexture(GFX_Texture* texture) {
    definition.shader.tex1 = texture;
    if (texture != nullptr)
        definition.shader.flags |= kTexturedFlags;
    else
        definition.shader.flags &= ~0x4u;
}

void Streamer::SetUV(float headU, float firstV, float tailU, float secondV) {
    definition.UV[0] = headU;
    definition.UV[1] = firstV;
    definition.UV[2] = tailU;
    definition.UV[3] = secondV;
}

void Streamer::SetTransparency(uint32_t mode) {
    // Mode 0 gives 0x300, the same blend bits as the default flags; every other mode gives 0x100.
    definition.shader.flags = (definition.shader.flags & ~kBlendBits) | 0x100u | (mode == 0 ? 0x200u : 0u);
}

void Streamer::SetThickness(const float* ramp) {
    std::memcpy(definition.thickness, ramp, sizeof(definition.thickness));
}

void Streamer::SetColourRamp(int channel, const float* ramp) {
    if (channel < 0 || channel > 3) return;
    // Channel 0 shifts by 24 and channel 3 by 0, so one ramp replaces one byte in each control
    // colour and leaves the other three alone.
    const int shift = 24 - 8 * channel;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = uint32_t(std::clamp(ramp[i] * 255.0f, 0.0f, 255.0f));
        definition.color[i] = (definition.color[i] & ~(0xFFu << shift)) | byte << shift;
    }
}

bool Streamer::SetLength(float lifetime) {
    // Ages are divided by the length: a trail of no length cannot be drawn.
    if (!(lifetime > 0.0f) || !std::isfinite(lifetime)) {
        KIV_DebugPrint("Streamer : length %f refused (it must be above 0)\n", double(lifetime));
        return false;
    }
    // Takes effect on points already in the trail: the next unpaused Update drops those older than
    // a shortened length.
    definition.lifetime = lifetime;
    return true;
}

// --- System ------------------------------------------------------------------------------------

struct StreamerSystem::Block {
    Block* next;
    Streamer streamers[STREAMERS_PER_BLOCK];
    StreamerPoint points[STREAMERS_PER_BLOCK][STREAMER_POINTS];
};

StreamerSystem::StreamerSystem() = default;

StreamerSystem::~StreamerSystem() {
    FreeAll();
}

// The back pointer refers to either the list head or the previous streamer's next, so removal
// needs neither the head nor a search. A null link marks a streamer on no list.
void StreamerSystem::Unlink(Streamer* s) {
    if (s->link == nullptr) return;
    *s->link = s->next;
    if (s->next != nullptr) s->next->link = s->link;
    s->next = nullptr;
    s->link = nullptr;
}

void StreamerSystem::LinkFront(Streamer* s, Streamer** head) {
    s->next = *head;
    if (*head != nullptr) (*head)->link = &s->next;
    *head = s;
    s->link = head;
}

void StreamerSystem::AddBlock() {
    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_GFX, sizeof(Block), 4, "Streamers");
    std::memset(memory, 0, sizeof(Block));
    auto* block = static_cast<Block*>(memory);
    block->next = m_blocks;
    m_blocks = block;
    ++m_blockCount;
    for (uint32_t i = 0; i < STREAMERS_PER_BLOCK; ++i) {
        Streamer* s = &block->streamers[i];
        s->points = block->points[i];
        LinkFront(s, &m_free);
    }
}

Streamer* StreamerSystem::CreateStreamer(const StreamerDef* definition) {
    if (m_free == nullptr) AddBlock();
    // The points pointer is not reset below: it was set when the block was made and must survive
    // reuse.
    Streamer* s = m_free;
    Unlink(s);
    s->flags = STREAMER_VISIBLE | STREAMER_ATTACHED;
    s->definition = definition != nullptr ? *definition : g_defaultStreamerDef;
    if (!(s->definition.lifetime > 0.0f) || !std::isfinite(s->definition.lifetime))
        s->definition.lifetime = g_defaultStreamerDef.lifetime;
    for (const char*& text : s->UserString) text = nullptr;
    s->startidx = s->writeidx = 0;
    s->nPointsMask = uint16_t(STREAMER_POINTS - 1);
    s->nPoints = 0;
    s->currentTime = 0.0f;
    s->lastPointsAdded[0] = s->lastPointsAdded[1] = nullptr;
    LinkFront(s, &m_active);
    return s;
}

void StreamerSystem::Update(float dt) {
    if (GamePaused()) return;
    Streamer* s = m_active;
    while (s != nullptr) {
        // Fetched first, because relinking to the free list overwrites s->next.
        Streamer* next = s->next;
        s->currentTime += dt;
        const float oldest = s->currentTime - s->definition.lifetime;
        // Points lie in the ring in order of time, so the loop can stop at the first one young
        // enough. A point exactly as old as the lifetime stays, at t = 1.
        while (s->nPoints > 0 && s->points[s->startidx].time < oldest) {
            s->startidx = uint16_t((s->startidx + 1) & s->nPointsMask);
            --s->nPoints;
        }
        // Without this the next point would take its direction from a point that has already
        // expired.
        if (s->nPoints == 0) s->lastPointsAdded[0] = s->lastPointsAdded[1] = nullptr;
        if ((s->flags & STREAMER_ATTACHED) == 0 && s->nPoints == 0) {
            Unlink(s);
            s->flags = 0;
            LinkFront(s, &m_free);
        }
        s = next;
    }
}

void StreamerSystem::Render() {
    if (m_active == nullptr) return;
    KIV_Matrix view;
    GetCameraMatrix(&view);
    FxDeviceSink sink(g_game);
    Render(FxCameraFrameFromView(view), &sink);
}

void StreamerSystem::Render(const FxCameraFrame& camera, FxDrawSink* sink) {
    if (sink == nullptr) return;
    for (const Streamer* s = m_active; s != nullptr; s = s->next)
        if ((s->flags & STREAMER_VISIBLE) != 0 && s->nPoints >= 2) RenderOne(*s, camera, sink);
}

void StreamerSystem::RenderOne(const Streamer& s, const FxCameraFrame& camera, FxDrawSink* sink) {
    const StreamerDef& d = s.definition;
    const Cubic thickness(d.thickness);
    const Cubic alpha = ColourCurve(d.color, 24), red = ColourCurve(d.color, 16), green = ColourCurve(d.color, 8),
                blue = ColourCurve(d.color, 0);
    if (!sink->Begin(d.shader, true)) return;
    const uint32_t count = 2u * s.nPoints;
    FxVertex* out = sink->Lock(count);
    if (out == nullptr) {
        // A Begin that succeeded is closed even when there is no room for vertices.
        sink->End();
        return;
    }
    const float* reference = camera.forward;
    const float* other = camera.up;
    for (uint32_t i = 0; i < s.nPoints; ++i) {
        const StreamerPoint& p = s.points[(s.startidx + i) & s.nPointsMask];
        const float along = p.direction[0] * reference[0] + p.direction[1] * reference[1] +
                            p.direction[2] * reference[2];
        // The side vector is a cross product and shrinks as the direction nears the reference.
        // Past 0.6 (about 39 degrees from the axis) the perpendicular axis takes over; its squared
        // dot product is then below 0.4, so the side keeps at least about 0.77 of its length. The
        // swap holds for the following points until they line up with the new reference.
        if (along * along > kSwitchAxis) std::swap(reference, other);
        const float t = (s.currentTime - p.time) / d.lifetime;
        const float w = thickness.At(t) * p.fadeIn;
        // Added on one edge and subtracted on the other, so the thickness curve gives half the
        // ribbon's width. A point with a zero direction pinches the strip to no width.
        const float side[3] = {(p.direction[1] * reference[2] - p.direction[2] * reference[1]) * w,
                               (p.direction[2] * reference[0] - p.direction[0] * reference[2]) * w,
                               (p.direction[0] * reference[1] - p.direction[1] * reference[0]) * w};
        const float u = d.UV[0] + (d.UV[2] - d.UV[0]) * t;
        const uint32_t colour =
            Byte(alpha.At(t)) << 24 | Byte(red.At(t)) << 16 | Byte(green.At(t)) << 8 | Byte(blue.At(t));
        FxVertex& a = out[2 * i];
        FxVertex& b = out[2 * i + 1];
        a = {p.position[0] + side[0], p.position[1] + side[1], p.position[2] + side[2], colour, u, d.UV[1]};
        b = {p.position[0] - side[0], p.position[1] - side[1], p.position[2] - side[2], colour, u, d.UV[3]};
    }
    sink->DrawStrip(count);
    sink->End();
}

void StreamerSystem::FreeAll() {
    while (m_blocks != nullptr) {
        Block* next = m_blocks->next;
        KIV_Memory::Global().Free(m_blocks);
        m_blocks = next;
    }
    m_blockCount = 0;
    m_active = nullptr;
    m_free = nullptr;
}

uint32_t StreamerSystem::GetActiveCount() const {
    uint32_t n = 0;
    for (const Streamer* s = m_active; s != nullptr; s = s->next) ++n;
    return n;
}
