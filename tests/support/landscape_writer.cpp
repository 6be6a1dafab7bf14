/*
 * Turns a grid description into landscape chunk bytes, and makes a flat or evenly sloping ground
 * to feed it. FlatLandscapeSpec packs the mesh of FlatGroundMesh as the skin image and lists one
 * tile per cell; WriteLandscapeChunk then writes skin, grid header and cell tables in one forward
 * pass. The number i + nx * j ties mesh and grid together: primitives, cells and no-path tiles all
 * count that way. Both flat-ground functions work out the slope's rise on their own, so a change
 * to one needs the same in the other.
 */
#include "tests/support/landscape_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/little_endian.h"

std::vector<uint8_t> WriteLandscapeChunk(const LandscapeSpec& spec) {
    const uint32_t skinBytes = uint32_t(spec.skinImage.size());
    // Rounds up to a multiple of 4: 5 bytes give 8, and 8 stay 8. The resize below fills the gap
    // with zeros.
    const uint32_t g = (skinBytes + 3u) & ~3u;
    std::vector<uint8_t> out;
    Put32(out, g);
    out.insert(out.end(), spec.skinImage.begin(), spec.skinImage.end());
    out.resize(4 + size_t(g), 0);
    Put32(out, 0);  // reserved
    Put32(out, uint32_t(spec.nx));
    Put32(out, uint32_t(spec.ny));
    Put32(out, uint32_t(spec.nz));
    for (int i = 0; i < 3; ++i) PutFloat(out, spec.min[i]);
    for (int i = 0; i < 3; ++i) PutFloat(out, spec.max[i]);
    PutFloat(out, spec.cellSize);
    // A negative dimension counts as 0 cells here, as the bare cast would give a huge number; the
    // header above still carries the value as given.
    const size_t cells = size_t(spec.nx > 0 ? spec.nx : 0) * size_t(spec.ny > 0 ? spec.ny : 0) *
                         size_t(spec.nz > 0 ? spec.nz : 0);
    for (const LandscapeMeshCells& mesh : spec.meshes) {
        // Starts empty for each mesh, so first counts from that mesh's own index list. Cell lists
        // {5}, {}, {7, 8} write the pairs (0, 1), (1, 0), (1, 2) and then the indices 5, 7, 8.
        std::vector<uint32_t> indices;
        for (size_t c = 0; c < cells; ++c) {
            const std::vector<uint32_t>* list = c < mesh.cells.size() ? &mesh.cells[c] : nullptr;
            Put32(out, uint32_t(indices.size()));
            Put32(out, list != nullptr ? uint32_t(list->size()) : 0u);
            if (list != nullptr) indices.insert(indices.end(), list->begin(), list->end());
        }
        for (uint32_t index : indices) Put32(out, index);
    }
    return out;
}

uint32_t LandscapeGridHeaderOffset(const std::vector<uint8_t>& payload) {
    uint32_t g = 0;
    // A payload too short to hold G is read as G = 0, which answers 4.
    if (payload.size() >= 4) std::memcpy(&g, payload.data(), 4);
    return 4 + g;
}

SknMeshSpec FlatGroundMesh(const FlatLandscape& ground) {
    SknMeshSpec mesh;
    mesh.name = "ground";
    mesh.normals = {{0.0f, 0.0f, 1.0f}};
    // Slope is in degrees and the ground climbs along x only: 45 degrees with 10-unit cells lifts
    // each next column by about 10.
    const float rise = std::tan(ground.slope * 3.14159265f / 180.0f);
    auto height = [&](float x) { return ground.z + (x - ground.x0) * rise; };
    for (int32_t j = 0; j < ground.ny; ++j) {
        for (int32_t i = 0; i < ground.nx; ++i) {
            // Tiles share no vertices, so tile k starts at vertex 4 * k.
            const uint32_t first = uint32_t(mesh.positionIndex.size());
            const float x = ground.x0 + ground.cellSize * float(i),
                        y = ground.y0 + ground.cellSize * float(j);
            const float corners[4][2] = {{x, y},
                                         {x + ground.cellSize, y},
                                         {x + ground.cellSize, y + ground.cellSize},
                                         {x, y + ground.cellSize}};
            for (const auto& corner : corners) {
                SknPosition p;
                p.p[0] = corner[0];
                p.p[1] = corner[1];
                p.p[2] = height(corner[0]);
                mesh.positionIndex.push_back(uint32_t(mesh.positions.size()));
                mesh.positions.push_back(p);
                mesh.normalIndex.push_back(0);
            }
            SknPrimitive tile;
            tile.first = first;
            tile.count = 4;
            // Splits the tile along the diagonal from corner 0 to corner 2, both triangles running
            // counter-clockwise seen from above.
            tile.triangles = {first, first + 1, first + 2, first, first + 2, first + 3};
            if (!ground.texture.empty()) {
                // Position, normal (up) and texture coordinates, 32 bytes a vertex.
                static constexpr float kCornerUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
                static constexpr float kUp[3] = {0, 0, 1};
                for (int c = 0; c < 4; ++c) {
                    const float at[3] = {corners[c][0], corners[c][1], height(corners[c][0])};
                    // Adds the four corners in the same order as the positions above, so first
                    // numbers the tile's hardware vertices too.
                    SknAddHWVertex(mesh, at, kUp, kCornerUV[c]);
                }
                tile.hwTriangles = true;
                for (int32_t blocked : ground.noPathTiles)
                    if (blocked == i + ground.nx * j) tile.material = 1;
                // Strip order swaps the last two corners, so the two triangles cover the whole
                // square. The indices are 16 bits wide, which suits grounds of up to 16384 tiles
                // (65536 vertices).
                tile.strip = {uint16_t(first), uint16_t(first + 1), uint16_t(first + 3), uint16_t(first + 2)};
            }
            mesh.primitives.push_back(tile);
        }
    }
    if (!ground.texture.empty()) {
        SknFinishHWRecord(mesh);
        SknMaterial material;
        material.textures[0] = "textures\\" + ground.texture + ".tga";
        if (!ground.lit) material.colours[0] = 0xFFFFFFFFu;  // else no emissive colour: the lights show it
        mesh.materialSpecs = {material};
        // The second material copies the first, so blocked tiles look the same and differ by name
        // only. It must be the second in the list, because those tiles were given material 1
        // above.
        if (!ground.noPathTiles.empty()) {
            material.name = "rock_nonpath";
            mesh.materialSpecs.push_back(material);
            mesh.materials = 2;
        }
    }
    if (!ground.material.empty()) {
        // A ground without a texture has no material yet, so one is made to carry the collision
        // name. With two materials, only the first gets it.
        if (mesh.materialSpecs.empty()) mesh.materialSpecs.resize(1);
        mesh.materialSpecs[0].collision = ground.material;
    }
    return mesh;
}

LandscapeSpec FlatLandscapeSpec(const FlatLandscape& ground) {
    LandscapeSpec spec;
    const float rise = std::tan(ground.slope * 3.14159265f / 180.0f);
    spec.skinImage = WriteSknImage(SknNamed(ground.name, {{"default", {FlatGroundMesh(ground)}}})).bytes;
    spec.nx = ground.nx;
    spec.ny = ground.ny;
    spec.nz = 1;
    spec.min[0] = ground.x0;
    spec.min[1] = ground.y0;
    // A falling slope lowers the floor and a rising one lifts the ceiling by the whole climb, so
    // the box still encloses the mesh. At 45 degrees, 4 cells of 10 add about 40 to max z and
    // leave min z alone.
    spec.min[2] = ground.z - 1.0f + std::min(0.0f, rise * ground.cellSize * float(ground.nx));
    spec.max[0] = ground.x0 + ground.cellSize * float(ground.nx);
    spec.max[1] = ground.y0 + ground.cellSize * float(ground.ny);
    spec.max[2] = ground.z + ground.height + std::max(0.0f, rise * ground.cellSize * float(ground.nx));
    spec.cellSize = ground.cellSize;
    LandscapeMeshCells cells;
    // With one layer, cell x + nx * y has the same number as its tile, so cell c lists just
    // primitive c.
    for (int32_t c = 0; c < ground.nx * ground.ny; ++c) cells.cells.push_back({uint32_t(c)});
    spec.meshes.push_back(cells);
    return spec;
}
