// LandscapeSystem: the level's landscape.
//
//   BuildViewPolygon   a view volume as a convex polygon in cell units, with
//                      the scan order that visits its cells front to back
//   GetWorldBounds     the landscape's extent
//
// Cells are cubes of the cell size from the landscape's minimum corner; the
// grid has nx x ny columns of nz layers.
#pragma once
#include <cstdint>

// The landscape's cell grid: its size, extent and cell size.
struct LandscapeExtent {
    int32_t nx = 0, ny = 0, nz = 0;
    float min[3] = {};
    float max[3] = {};
    float cellSize = 0.0f;
};

// Room for the rectangle clipped by a few dozen planes: clipping a convex
// polygon adds at most one point per plane.
constexpr int32_t LANDSCAPE_VIEW_POLYGON_MAX = 32;

// A convex polygon in cell units (x, y pairs) and the rasteriser flags
// (kiv_raster.h) of its scan order.
struct LandscapeViewPolygon {
    int32_t count = 0;
    uint32_t scanOrder = 0;
    float points[2 * LANDSCAPE_VIEW_POLYGON_MAX] = {};
};

// The polygon of the planes (a, b, c, d each, inside where a x + b y + c z + d
// >= 0) over the extent's rectangle (0, 0) - (nx, ny), with the scan order of
// the view direction (x, y). See landscape_system.cpp.
void BuildLandscapeViewPolygon(const LandscapeExtent& extent, const float* planes, int32_t planeCount,
                               const float* viewDirection, LandscapeViewPolygon* out);

// One cell of a mesh's cell table: the cell's primitives are the entries
// first to first + count - 1 of the mesh's primitive index list.
struct LandscapeCellEntry {
    uint32_t first;
    uint32_t count;
};

// Checks the grid part of a landscape data block (the chunk's payload after
// its first word) and finds the tables in it: the grid header at gridOffset
// (after the skin image's skinBytes), then per mesh a cell table and its
// primitive index list. Every size, range and primitive index (against the
// mesh's primitive count) is checked against the block. Answers null with the
// extent and the meshCount table and index addresses filled, or the reason
// the block is refused.
const char* ReadLandscapeGrid(const uint8_t* block, uint32_t blockSize, uint32_t gridOffset,
                              uint32_t skinBytes, const uint32_t* primitiveCounts, uint32_t meshCount,
                              LandscapeExtent* extent, const LandscapeCellEntry** tables,
                              const uint32_t** indices);

class LandscapeSystem {
  public:
    LandscapeSystem();
    ~LandscapeSystem();

    void Reset();
    // Frees the level's landscape (level unload).
    void Unload();
    // Releases and / or re-creates the landscape skin's device buffers
    // (the game's device-lost and device-reset handling).
    void RestoreDeviceResources(bool release, bool recreate);
    // min x, y, z then max x, y, z; an empty landscape answers a zero box.
    void GetWorldBounds(float* bounds) const;
    // World units per cell edge; 0 for an empty landscape.
    float GetCellSize() const { return m_extent.cellSize; }
    const LandscapeExtent& GetExtent() const { return m_extent; }

    // The view polygon of the planes, scanned in the order of the camera's view direction.
    void BuildViewPolygon(const float* planes, int32_t planeCount, LandscapeViewPolygon* out) const;
    // Rasteriser flags from a view direction (x, y): bit 2 when y is negative,
    // bit 1 when x is negative, bit 0 when |x| is greater than |y|.
    static uint32_t ChooseScanOrder(float x, float y);

  private:
    LandscapeExtent m_extent;
};
