// Builds the payload of the landscape chunk (tag 0xFADEBACC):
//
//   0       u32 G: where the grid header starts, counted from offset 4
//   4       the landscape's skin image
//   4 + G   grid header: reserved, nx, ny, nz, min x, min y, min z, max x,
//           max y, max z, cell size (u32 words, then floats)
//   48 + G  per mesh of the skin (default mesh dictionary order): a table of
//           nx * ny * nz {u32 first, u32 count}, cell (x, y, z) at
//           x + nx * (y + ny * z), then the mesh's primitive indices (u32)
//
// Primitives are listed per cell in the order given; the writer packs each
// mesh's lists one after another. G is the skin image's size rounded up to 4.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/anm_writer.h"

struct LandscapeMeshCells {
    // One list of primitive indices per cell (nx * ny * nz lists; missing
    // lists at the end are empty).
    std::vector<std::vector<uint32_t>> cells;
};

struct LandscapeSpec {
    std::vector<uint8_t> skinImage;
    int32_t nx = 1, ny = 1, nz = 1;
    float min[3] = {};
    float max[3] = {1.0f, 1.0f, 1.0f};
    float cellSize = 1.0f;
    std::vector<LandscapeMeshCells> meshes;
};

std::vector<uint8_t> WriteLandscapeChunk(const LandscapeSpec& spec);

// Byte offsets of parts of a written payload, for tests that damage them.
uint32_t LandscapeGridHeaderOffset(const std::vector<uint8_t>& payload);

// A flat ground: one mesh "ground" of nx x ny square tiles of the cell size
// at height z, from (x0, y0); tile (i, j) is primitive i + nx * j (two
// triangles, four vertices of its own) and is listed in its cell. The grid
// has one layer from z - 1 to z + height. With a texture name the tiles
// also carry a hardware mesh drawn with that bank texture (facing up, in the
// material's own colour, so no light is needed).
struct FlatLandscape {
    int32_t nx = 4, ny = 4;
    float x0 = 0.0f, y0 = 0.0f, z = 0.0f;
    float cellSize = 10.0f;
    float height = 10.0f;
    std::string name = "models\\ground.skn";
    std::string texture;
    // Tiles (i + nx * j) drawn with a second material named "rock_nonpath",
    // which keeps paths off them (with a texture only).
    std::vector<int32_t> noPathTiles;
    // The textured tiles' material is lit by the level's lights (ambient and
    // diffuse) instead of showing its texture in its own colour.
    bool lit = false;
};
SknMeshSpec FlatGroundMesh(const FlatLandscape& ground);
LandscapeSpec FlatLandscapeSpec(const FlatLandscape& ground);
