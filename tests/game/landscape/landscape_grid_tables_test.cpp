/*
 * Checks how ReadLandscapeGrid turns a landscape chunk into an extent and, for each mesh, a cell
 * table and a list of primitive indices. Chunks are built in memory by WriteLandscapeChunk from
 * one small spec, then read back whole, damaged in one respect, or with no cells. The reader
 * answers null for success and non-null for a refusal. Its tables and index lists point into the
 * block it was given, so that block has to outlive them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/landscape/landscape_system.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/little_endian.h"

namespace {

// A 3 x 2 x 1 grid over two meshes with three and two primitives, behind a
// stand-in skin image of 40 bytes.
LandscapeSpec TwoMeshes() {
    LandscapeSpec spec;
    spec.skinImage.assign(40, 0xAB);
    spec.nx = 3;
    spec.ny = 2;
    spec.nz = 1;
    spec.min[0] = -30.0f;
    spec.min[1] = -20.0f;
    spec.min[2] = -1.0f;
    spec.max[0] = 30.0f;
    spec.max[1] = 20.0f;
    spec.max[2] = 5.0f;
    // The cell size agrees with the counts and the extent: 60 / 20 = 3 cells along x, 40 / 20 = 2
    // along y, and the height of 6 fits in one.
    spec.cellSize = 20.0f;
    // One list per cell with x running fastest, so cell (x, y) is entry x + 3 * y. These six lists
    // hold 7 indices in all.
    spec.meshes.push_back({{{0, 1}, {1}, {}, {2}, {2, 0}, {1}}});
    spec.meshes.push_back({{{}, {1}, {0}, {}, {}, {0, 1}}});
    return spec;
}

// Primitives per mesh, which bound the indices: mesh 0 may name 0 to 2, mesh 1 only 0 and 1.
constexpr uint32_t kPrimitives[2] = {3, 2};

struct Read {
    const char* failure;
    LandscapeExtent extent;
    const LandscapeCellEntry* tables[2] = {};
    const uint32_t* indices[2] = {};
};

// Reads a payload as the loader does: the block is what follows the first word.
Read ReadPayload(std::vector<uint8_t> payload) {
    Read r{};
    uint32_t g = 0;
    std::memcpy(&g, payload.data(), 4);
    // Words rather than bytes keep the block aligned for the reader's 32-bit fields. The size
    // rounds up for payloads cut at an odd length. The payload must hold at least its first word,
    // or the subtraction wraps.
    std::vector<uint32_t> block((payload.size() - 4 + 3) / 4 + 1);
    std::memcpy(block.data(), payload.data() + 4, payload.size() - 4);
    r.failure =
        ReadLandscapeGrid(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(payload.size() - 4), g, 40,
                          kPrimitives, 2, &r.extent, r.tables, r.indices);
    // The addresses are only meaningful while the block lives: keep what the tests compare.
    return r;
}

TEST(LandscapeGridTablesTest, AWrittenChunkReadsBackItsExtentAndTables) {
    const std::vector<uint8_t> payload = WriteLandscapeChunk(TwoMeshes());
    // The block is held here instead of going through ReadPayload, because the checks below follow
    // pointers into it.
    std::vector<uint32_t> block((payload.size() - 4) / 4 + 1);
    std::memcpy(block.data(), payload.data() + 4, payload.size() - 4);
    LandscapeExtent extent;
    const LandscapeCellEntry* tables[2];
    const uint32_t* indices[2];
    ASSERT_EQ(ReadLandscapeGrid(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(payload.size() - 4),
                                40, 40, kPrimitives, 2, &extent, tables, indices),
              nullptr);
    EXPECT_EQ(extent.nx, 3);
    EXPECT_EQ(extent.ny, 2);
    EXPECT_EQ(extent.nz, 1);
    EXPECT_EQ(extent.min[0], -30.0f);
    EXPECT_EQ(extent.max[2], 5.0f);
    EXPECT_EQ(extent.cellSize, 20.0f);
    // Mesh 0, cell (1, 1): primitives 2 and 0.
    const LandscapeCellEntry& cell = tables[0][1 + 3 * 1];
    ASSERT_EQ(cell.count, 2u);
    EXPECT_EQ(indices[0][cell.first], 2u);
    EXPECT_EQ(indices[0][cell.first + 1], 0u);
    // Mesh 1 follows mesh 0's list; its last cell holds 0 and 1.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(tables[1]), reinterpret_cast<const uint8_t*>(indices[0] + 7));
    EXPECT_EQ(tables[1][5].count, 2u);
    EXPECT_EQ(indices[1][tables[1][5].first + 1], 1u);
}

TEST(LandscapeGridTablesTest, DamagedChunksAreRefused) {
    const std::vector<uint8_t> good = WriteLandscapeChunk(TwoMeshes());
    // These positions count from the start of the payload, whereas the offset stored in its first
    // word counts from the block, 4 bytes further on.
    const size_t header = LandscapeGridHeaderOffset(good);
    const size_t table0 = header + 44;
    const size_t list0 = table0 + 6 * 8;
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"grid header misaligned", [](auto& p) { Put32(p, 0, 42); }},
        {"grid header inside the skin", [](auto& p) { Put32(p, 0, 36); }},
        {"grid header past the end", [&](auto& p) { Put32(p, 0, uint32_t(p.size())); }},
        {"grid header cut short", [&](auto& p) { p.resize(header + 40); }},
        {"negative nx", [&](auto& p) { Put32(p, header + 4, 0xFFFFFFFFu); }},
        {"zero cell size", [&](auto& p) { PutFloat(p, header + 40, 0.0f); }},
        {"negative cell size", [&](auto& p) { PutFloat(p, header + 40, -2.0f); }},
        {"not-a-number cell size", [&](auto& p) { PutFloat(p, header + 40, std::nanf("")); }},
        {"infinite extent", [&](auto& p) { PutFloat(p, header + 28, INFINITY); }},
        {"extent backwards", [&](auto& p) { PutFloat(p, header + 28, -40.0f); }},
        {"cells beyond the chunk", [&](auto& p) { Put32(p, header + 8, 0x40000000u); }},
        {"cells overflowing 32 bits",
         [&](auto& p) {
             // 65536 * 65536 is 2^32, which is 0 in 32 bits, so a wrapped product would pass for
             // an empty grid.
             Put32(p, header + 4, 0x10000u);
             Put32(p, header + 8, 0x10000u);
         }},
        {"cells overflowing 64 bits",  // 2^22 cubed wraps to 0
         [&](auto& p) {
             for (size_t at : {header + 4, header + 8, header + 12}) Put32(p, at, 0x400000u);
         }},
        {"table cut short", [&](auto& p) { p.resize(table0 + 20); }},
        {"index list cut short", [&](auto& p) { p.resize(p.size() - 4); }},
        {"last entry beyond the chunk", [&](auto& p) { Put32(p, table0 + 5 * 8, 0x7FFFFFFFu); }},
        {"entry beyond its list", [&](auto& p) { Put32(p, table0 + 8 + 4, 9u); }},
        {"entry count overflowing",
         [&](auto& p) {
             // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would look like a range inside the
             // list.
             Put32(p, table0 + 8, 0xFFFFFFFFu);
             Put32(p, table0 + 8 + 4, 2u);
         }},
        {"primitive beyond its mesh", [&](auto& p) { Put32(p, list0 + 4, 3u); }},
    };
    // The undamaged chunk has to pass first, otherwise the refusals below would prove nothing.
    ASSERT_EQ(ReadPayload(good).failure, nullptr);
    for (const auto& c : cases) {
        // A fresh copy each time, so that a refusal comes from this case's damage alone.
        std::vector<uint8_t> payload = good;
        c.damage(payload);
        EXPECT_NE(ReadPayload(payload).failure, nullptr) << c.what;
    }
}

TEST(LandscapeGridTablesTest, AnEmptyGridHasEmptyTables) {
    LandscapeSpec spec = TwoMeshes();
    // 3 * 2 * 0 gives no cells, and a count of zero is valid where a negative one is refused.
    spec.nz = 0;
    const Read r = ReadPayload(WriteLandscapeChunk(spec));
    ASSERT_EQ(r.failure, nullptr);
    EXPECT_EQ(r.extent.nz, 0);
}

}  // namespace
