// Vertex formats, primitive buffers, index pools and model geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "tests/engine/gfx/gfx_draw_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

TEST(VertexFormats, BuiltInFormatsHaveTheirCodesAndStrides) {
    const uint32_t expected[13][2] = {
        {0x142, 24}, {0x152, 36}, {0x42, 16},  {0xc2, 20},     {0x10142, 28},   {0x112, 32}, {0x212, 40},
        {0x312, 48}, {0x412, 56}, {0x1d2, 40}, {0x150342, 52}, {0x80000000, 0}, {0x442, 48}};
    for (uint32_t i = 0; i < 13; ++i) {
        const GFX_VertexFormat& f = GFX_BuiltinVertexFormat(i);
        EXPECT_EQ(f.fvf, expected[i][0]) << i;
        EXPECT_EQ(f.stride, expected[i][1]) << i;
        // The elements end where the stride says.
        uint32_t end = 0;
        for (const GFX_VertexElementDesc& e : f.elements)
            if (e.present) end = std::max<uint32_t>(end, e.offset + GFX_GetVertexTypeInfo(e.type).bytes);
        EXPECT_EQ(end, f.stride) << i;
        EXPECT_EQ(f.hash, GFX_VertexFormatHash(f)) << i;
    }
    EXPECT_EQ(GFX_BuiltinVertexFormat(10).textureSets, 3);
    EXPECT_EQ(GFX_BuiltinVertexFormat(10).elements[GFX_SLOT_TEXCOORD0 + 2].type, 15);  // three floats
}

TEST(VertexFormats, CompilingDerivesMaskCountsSortedElementsAndHash) {
    GFX_VertexFormat f{};
    f.elements[GFX_SLOT_POSITION] = {0, 0, 11, 1};       // four normalised shorts
    f.elements[GFX_SLOT_TEXCOORD0 + 2] = {1, 4, 10, 1};  // channel 2 in stream 1
    f.elements[GFX_SLOT_TEXCOORD0] = {1, 0, 10, 1};
    f.elements[GFX_SLOT_BLENDINDICES] = {0, 8, 3, 1};  // three normalised bytes: three bone weights
    f.elements[GFX_SLOT_NORMAL] = {0, 12, 17, 1};
    ASSERT_TRUE(GFX_CompileVertexFormat(&f));
    EXPECT_EQ(f.elementMask, 1u | 1u << 2 | 1u << 9 | 1u << 11 | 1u << 13);
    EXPECT_EQ(f.boneWeights, 3);
    EXPECT_EQ(f.textureSets, 3);
    const uint16_t order[6][2] = {{0, 0}, {0, 8}, {0, 12}, {1, 0}, {1, 4}, {0xFF, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.declElements[i].stream, order[i][0]) << i;
        EXPECT_EQ(f.declElements[i].offset, order[i][1]) << i;
    }
    EXPECT_EQ(f.declElements[2].type, D3DDECLTYPE_DEC3N);
    EXPECT_EQ(f.declElements[3].usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(f.declElements[4].usageIndex, 2);
    const uint32_t hash = f.hash;
    f.declaration = 7;  // filled at registration: not part of the hash
    EXPECT_EQ(GFX_VertexFormatHash(f), hash);
    f.elements[GFX_SLOT_NORMAL].offset = 16;
    EXPECT_NE(GFX_VertexFormatHash(f), hash);
    GFX_VertexFormat bad = f;
    bad.elements[GFX_SLOT_FOG] = {2, 0, 13, 1};  // a third stream
    EXPECT_FALSE(GFX_CompileVertexFormat(&bad));
    bad.elements[GFX_SLOT_FOG] = {0, 0, 19, 1};  // an unknown type
    EXPECT_FALSE(GFX_CompileVertexFormat(&bad));
}

using PrimBufferTest = GfxDrawTest;

TEST_F(PrimBufferTest, FormatChangeKeepsTheBytePositionOfTheCursors) {
    GFX_PrimBuffer* b = device->CreatePrimBuffer(0, 300, true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetByteSize(), 300u * 24);
    ASSERT_NE(b->GetIndexMemory(), nullptr);
    GFX_PrimWriter* w = b->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
    ASSERT_NE(w->Reserve(100), nullptr);
    b->SetFormat(5);  // stride 32
    EXPECT_EQ(b->GetWriteCursor(), 75u);
    EXPECT_EQ(b->GetCapacity(), 300u * 24 / 32);
    b->End();
    b->Destroy();
}

TEST_F(PrimBufferTest, ReservingFillsTheBufferThenStartsTheNextOfTheRing) {
    GFX_PrimBuffer* b = device->CreatePrimBuffer(2, 12, false);
    device->BeginScene();
    GFX_PrimWriter* w = b->Begin(2, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
    ASSERT_NE(w, nullptr);
    const int ring = b->GetRingPosition();
    EXPECT_NE(b->GetLastLockFlags() & D3DLOCK_DISCARD, 0u);  // the first lock of a frame
    ASSERT_NE(w->Reserve(6), nullptr);
    w->Draw();
    EXPECT_NE(b->GetLastLockFlags() & D3DLOCK_NOOVERWRITE, 0u);  // appending while the first draws
    EXPECT_EQ(b->GetRingPosition(), ring);
    ASSERT_NE(w->Reserve(6), nullptr);  // exactly what remains
    EXPECT_EQ(b->GetWriteCursor(), 12u);
    ASSERT_NE(w->Reserve(3), nullptr);  // one batch too many: the next buffer, from its start
    EXPECT_EQ(b->GetRingPosition(), (ring + 1) % 3);
    EXPECT_EQ(b->GetWriteCursor(), 3u);
    EXPECT_NE(b->GetLastLockFlags() & D3DLOCK_DISCARD, 0u);
    EXPECT_EQ(w->Reserve(13), nullptr);  // more than the whole buffer
    EXPECT_EQ(b->GetWriteCursor(), 0u);
    // Misuse is refused and reported.
    DebugCapture log;
    EXPECT_EQ(b->Begin(2, GFX_PRIM_TRIANGLES, GFX_MODE_LIST), nullptr);
    b->End();
    b->GetDirect()->Unlock(3);
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("already in use by an existing interface"), std::string::npos);
    EXPECT_NE(log.All().find("Error unreserve from a unlocked vertex buffer!"), std::string::npos);
    device->EndScene();
    b->Destroy();
}

TEST_F(PrimBufferTest, StripsKeepTheirLengthsAndAStripGivenBackGoes) {
    GFX_PrimBuffer* b = device->CreatePrimBuffer(2, 64, false);
    GFX_PrimWriter* w = b->Begin(2, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    w->Reserve(4);
    w->Reserve(5);
    w->Unreserve(2);
    EXPECT_EQ(b->GetStripLengths(), (std::vector<uint16_t>{4, 3}));
    w->Unreserve(3);
    EXPECT_EQ(b->GetStripLengths(), (std::vector<uint16_t>{4}));
    b->End();
    b->Destroy();
}

TEST_F(PrimBufferTest, ListsStripsAndIndexedBatchesDraw) {
    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);  // untextured, the vertex colour
    Frame();
    DrawQuad(m, 0xFFFF0000, 0, 0, 0.5f, 1);
    // A strip over the right half, and an indexed quad over the top right corner.
    GFX_PrimWriter* w = Buffer()->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP);
    auto* v = static_cast<GfxVertex0*>(w->Reserve(4));
    const float strip[4][2] = {{0.5f, 0}, {1, 0}, {0.5f, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {strip[i][0], strip[i][1], 0, 0xFF00FF00, 0, 0};
    Buffer()->Flush();
    w = Buffer()->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
    v = static_cast<GfxVertex0*>(w->Reserve(4));
    const float corner[4][2] = {{0.75f, 0.75f}, {1, 0.75f}, {0.75f, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {corner[i][0], corner[i][1], 0, 0xFF0000FF, 0, 0};
    const uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    EXPECT_TRUE(w->DrawIndexed32(indices, 6));
    // A 32-bit index that 16 bits cannot hold is refused, not cut.
    v = static_cast<GfxVertex0*>(w->Reserve(3));
    const uint32_t tooLarge[3] = {0, 1, 65536 + 2};
    DebugCapture log;
    EXPECT_FALSE(w->DrawIndexed32(tooLarge, 3));
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("does not fit 16 bits"), std::string::npos);
    Buffer()->End();
    device->EndScene();
    EXPECT_EQ(Pixel(0.25f, 0.5f), 0xFF0000u);
    EXPECT_EQ(Pixel(0.6f, 0.5f), 0x00FF00u);
    EXPECT_EQ(Pixel(0.9f, 0.9f), 0x0000FFu);
}

TEST_F(PrimBufferTest, IndexPoolsAppendWrapAndRefuse) {
    GFX_IndexPool* pool = device->CreateIndexPool(10);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->Reserve(6), nullptr);
    DebugCapture log;
    EXPECT_EQ(pool->Reserve(2), nullptr);  // still locked
    pool->Unlock();
    pool->Unreserve(1);
    ASSERT_NE(pool->Reserve(4), nullptr);  // 6 + 4 fits exactly
    EXPECT_EQ(pool->GetStart(), 6u);
    pool->Unlock();
    ASSERT_NE(pool->Reserve(3), nullptr);  // past the end: starts again at 0
    EXPECT_EQ(pool->GetStart(), 0u);
    pool->Unlock();
    EXPECT_EQ(pool->Reserve(11), nullptr);
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Error locking index buffer, already locked!"), std::string::npos);
    EXPECT_NE(log.All().find("Error unreserve from a unlocked index buffer!"), std::string::npos);
    pool->Destroy();
}

// Model geometry: a quad as a strip over four vertices of one stream.
struct ModelQuad {
    GfxVertex0 vertices[4];
    uint16_t indices[4] = {0, 1, 2, 3};
    alignas(4) uint8_t primitive[44] = {};
    alignas(4) uint8_t mesh[152] = {};
    alignas(4) uint8_t skin[96] = {};
    GFX_HWVertices* hw = nullptr;
    GFX_HWTriangles* tri = nullptr;

    ModelQuad() {
        const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) vertices[i] = {corners[i][0], corners[i][1], 0, 0xFFFFFF00, 0, 0};
    }
};

// Records and the memory they point into live in the image arena, as skins do.
template <class T>
T* InArena(const T& value) {
    void* p = MAP_Arena::Alloc(sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    return static_cast<T*>(p);
}

// The quad's vertex record: its one stream of four vertices, decoded as written.
GFX_HWVertices QuadVertices(ModelQuad* q) {
    GFX_HWVertices hw{};
    hw.vertexCount = 4;
    hw.format = GFX_BuiltinVertexFormat(0);
    hw.streams[0].data.Set(reinterpret_cast<uint8_t*>(q->vertices));
    hw.streams[0].stride = sizeof(GfxVertex0);
    const float decode[24] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    std::memcpy(hw.decode, decode, sizeof(decode));
    return hw;
}

TEST_F(PrimBufferTest, ModelGeometryRegistersOnceAndDrawsItsStrip) {
    ModelQuad* q = InArena(ModelQuad());
    const GFX_HWVertices hw = QuadVertices(q);
    GFX_HWTriangles tri{};
    tri.indexCount = 4;
    tri.indices.Set(q->indices);
    tri.primitive.Set(q->primitive);
    const uint32_t range[2] = {0, 4};
    std::memcpy(q->primitive + 20, range, 8);
    GFX_HWVertices* vertices = InArena(hw);
    GFX_HWTriangles* triangles = InArena(tri);

    ASSERT_TRUE(device->RegisterHWVertices(vertices, true));
    const uint32_t buffer = vertices->streams[0].buffer;
    DebugCapture log;
    EXPECT_FALSE(device->RegisterHWVertices(vertices, true));  // twice: the first buffers stay
    EXPECT_EQ(vertices->streams[0].buffer, buffer);
    ASSERT_TRUE(device->RegisterHWTriangles(triangles, true));
    EXPECT_FALSE(device->RegisterHWTriangles(triangles, true));
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Attempting to register HWVertices twice!!"), std::string::npos);
    EXPECT_NE(log.All().find("Attempting to register HWTriangles twice!!"), std::string::npos);

    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);
    Frame();
    Buffer()->SetMaterial(m);
    GFX_PrimWriter* w = Buffer()->GetDirect();
    ASSERT_TRUE(w->SetHWVertices(vertices));
    EXPECT_FALSE(w->DrawHWTriangles(triangles));  // one pass: nothing follows
    device->EndScene();
    EXPECT_EQ(Pixel(0.5f, 0.5f), 0xFFFF00u);

    // A strip naming a vertex outside its primitive's range fails once and is never tried again.
    q->indices[3] = 9;
    ASSERT_TRUE(device->RegisterHWTriangles(triangles, false));
    ASSERT_TRUE(device->RegisterHWTriangles(triangles, true));
    Frame();
    EXPECT_FALSE(w->DrawHWTriangles(triangles));
    EXPECT_NE(triangles->flags & GFX_HW_NOT_DRAWN, 0u);
    device->EndScene();

    // Triangles whose indices cannot be had are not marked registered.
    GFX_HWTriangles* broken = InArena(GFX_HWTriangles{});
    broken->indexCount = 3;
    EXPECT_FALSE(device->RegisterHWTriangles(broken, true));
    EXPECT_EQ(broken->flags & GFX_HW_REGISTERED, 0u);

    EXPECT_TRUE(device->RegisterHWVertices(vertices, false));
    EXPECT_EQ(vertices->flags & GFX_HW_REGISTERED, 0u);
    device->RegisterHWTriangles(triangles, false);
    MAP_Arena::Free(broken);
    MAP_Arena::Free(triangles);
    MAP_Arena::Free(vertices);
    MAP_Arena::Free(q);
}

// A strip drawn again with the indices it had draws them from where the
// pool holds them: nothing is written or sent again. Other indices of the
// same length, and the same indices after the pool started again from its
// beginning (writing over them), are written and sent anew. Each draw shows
// its own triangle: the lower-left or the upper-right half of the quad.
TEST_F(PrimBufferTest, AStripDrawnAgainDrawsTheIndicesThePoolHolds) {
    ModelQuad* q = InArena(ModelQuad());
    const GFX_HWVertices hw = QuadVertices(q);
    GFX_HWVertices* vertices = InArena(hw);
    ASSERT_TRUE(device->RegisterHWVertices(vertices, true));
    GFX_Material* m = device->CreateMaterial();
    m->SetFlags(0x80, 0, nullptr);
    GFX_IndexPool* pool = device->GetDefaultIndexPool();
    ASSERT_NE(pool, nullptr);

    const uint16_t lowerLeft[3] = {0, 1, 2}, upperRight[3] = {1, 3, 2};
    const struct Step {
        const char* what;
        const uint16_t* strip;
        bool overwritePool;  // the pool starts again from its beginning and is filled with zeros first
        bool written;        // the indices are written to the pool and sent
    } steps[] = {
        {"first draw", lowerLeft, false, true},
        {"the same indices again", lowerLeft, false, false},
        {"other indices of the same length", upperRight, false, true},
        {"the first indices after the others", lowerLeft, false, true},
        {"the same again", lowerLeft, false, false},
        {"the same after the pool was written over", lowerLeft, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.overwritePool) {
            uint16_t* all = pool->Reserve(pool->GetCapacity());
            ASSERT_NE(all, nullptr);
            std::memset(all, 0, size_t(pool->GetCapacity()) * 2);
            pool->Unlock();
        }
        Frame();
        Buffer()->SetMaterial(m);
        GFX_PrimWriter* w = Buffer()->GetDirect();
        ASSERT_TRUE(w->SetHWVertices(vertices));
        const uint32_t end = pool->GetEnd();
        const uint64_t sent = device->GetD3DDevice()->GetCounters().bufferBytesSent;
        ASSERT_TRUE(w->DrawHWStrip(step.strip, 3, 0, 4));
        device->EndScene();
        const bool lower = step.strip == lowerLeft;
        EXPECT_EQ(Pixel(0.2f, 0.2f), lower ? 0xFFFF00u : 0u);
        EXPECT_EQ(Pixel(0.8f, 0.8f), lower ? 0u : 0xFFFF00u);
        if (step.written) {
            EXPECT_GE(device->GetD3DDevice()->GetCounters().bufferBytesSent, sent + 6);
        } else {
            EXPECT_EQ(pool->GetEnd(), end);
            EXPECT_EQ(device->GetD3DDevice()->GetCounters().bufferBytesSent, sent);
        }
    }
    EXPECT_TRUE(device->RegisterHWVertices(vertices, false));
    MAP_Arena::Free(vertices);
    MAP_Arena::Free(q);
}

TEST_F(PrimBufferTest, AMeshWithoutAnExpectedChannelIsReportedOnceAndNotDrawn) {
    ModelQuad* q = InArena(ModelQuad());
    GFX_HWVertices* vertices = InArena(GFX_HWVertices{});
    vertices->format = GFX_BuiltinVertexFormat(0);  // coordinate channel 0 only
    GFX_HWTriangles* triangles = InArena(GFX_HWTriangles{});
    triangles->primitive.Set(q->primitive);
    // primitive -> mesh (offset 4), mesh -> skin (4) and hardware vertices (68); the skin's name at 52.
    auto put = [](uint8_t* record, uint32_t offset, void* target) {
        Ptr32<void> p;
        p.Set(target);
        std::memcpy(record + offset, &p, 4);
    };
    put(q->primitive, 4, q->mesh);
    put(q->mesh, 4, q->skin);
    put(q->mesh, 68, vertices);
    std::strcpy(reinterpret_cast<char*>(q->skin + 52), "soldier");
    GFX_Shader shader{0x8, 0, Texture(0xFFFFFFFF), Texture(0xFFFFFFFF), nullptr, nullptr};
    const int expected[4] = {0, 1, -1, -1};
    EXPECT_FALSE(device->CheckSkinMesh(triangles, &shader, expected, "cloth"));
    EXPECT_FALSE(device->CheckSkinMesh(triangles, &shader, expected, "cloth"));  // kept, not checked again
    EXPECT_EQ(triangles->flags & (GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN),
              uint32_t(GFX_HW_CHANNELS_EXAMINED | GFX_HW_NOT_DRAWN));
    EXPECT_EQ(
        ReadFile("skinmesh.err"),
        "(Skin,Mesh,Mat) (soldier,unknown,cloth) has no texture co-ordinates for expected channel 1\r\n");
    const int onlyZero[4] = {0, -1, -1, -1};
    triangles->flags = 0;
    EXPECT_TRUE(device->CheckSkinMesh(triangles, &shader, onlyZero, nullptr));
    MAP_Arena::Free(triangles);
    MAP_Arena::Free(vertices);
    MAP_Arena::Free(q);
}

}  // namespace
