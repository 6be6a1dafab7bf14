// LandscapeSystem: the level's landscape.
//
// One skin (the landscape model) with a 3-D grid of cells that lists, per
// cell, the primitives of each mesh that lie in it. The grid lets the
// renderer draw only the cells inside the view and lets decals and shadows
// find the primitives of a region. At load the landscape also becomes one
// fixed body of the physics world, the source of the navigation grid, and it
// sets up the object grid (LandscapeGrid) over its extent.
//
//   Load / LoadFromMemory   chunk 0xFADEBACC (layout in tests/support/landscape_writer.h)
//   Unload                  the body, the tables, the skin and its data (level unload)
//   BuildViewPolygon        a view volume as a convex polygon in cell units, with
//                           the scan order that visits its cells front to back
//   DrawCell / CollectCell  the cell callbacks of LandscapeGrid::VisitRegion
//   GetWorldBounds / GetCellSize / GetBody / GetCollisionModel
//
// Cells are cubes of the cell size from the landscape's minimum corner; the
// grid has nx x ny columns of nz layers. The chunk's data stays in one block
// in the image arena: the skin is loaded in place at its start, and the cell
// tables are read where they lie.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/kiv_matrix.h"
#include "game/physics/physics_body.h"
#include "game/level/level_collision.h"
#include "game/physics/skin_collision.h"

struct ANM_Skin;
struct ANM_SkinBinding;
struct ANM_Primitive;
struct BIG_Loader;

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

// What CollectCell hands the primitives to: the callback is the record's first
// member; the users (decals, shadow receivers) keep their own data after it.
struct LandscapeCollector {
    void (*callback)(const ANM_Primitive* primitive, LandscapeCollector* collector);
};

// The sort depth of landscape parts: drawn behind everything else of their render mode.
constexpr float LANDSCAPE_SORT_DEPTH = 9999999.0f;
// The sort value of the landscape skin's parts (objects use 1.0).
constexpr float LANDSCAPE_SORT_VALUE = 50.0f;
// The landscape body's collision filter info.
constexpr uint32_t LANDSCAPE_COLLISION_FILTER = 2;

class PK_Body;

class LandscapeSystem {
  public:
    LandscapeSystem();
    ~LandscapeSystem();
    LandscapeSystem(const LandscapeSystem&) = delete;
    LandscapeSystem& operator=(const LandscapeSystem&) = delete;

    // Every member empty, the transform the identity.
    void Reset();
    // The chunk reader: reads the payload through the loader and loads it (a
    // read failure has gone to the loader's error callback; a refused payload
    // is told to the loader with its reason). False when the level has no
    // landscape after it.
    bool Load(BIG_Loader* loader, uint32_t size);
    // The same on a payload in memory (copied).
    bool LoadFromMemory(const void* payload, uint32_t size);
    // Frees the level's landscape (level unload).
    void Unload();
    // Releases and / or re-creates the landscape skin's device buffers
    // (the game's device-lost and device-reset handling).
    void RestoreDeviceResources(bool release, bool recreate);

    bool IsLoaded() const { return m_skin != nullptr; }
    // min x, y, z then max x, y, z; an empty landscape answers a zero box.
    void GetWorldBounds(float* bounds) const;
    // World units per cell edge; 0 for an empty landscape.
    float GetCellSize() const { return m_extent.cellSize; }
    const LandscapeExtent& GetExtent() const { return m_extent; }
    PhysicsBody* GetBody() const { return m_body; }
    // Takes over a body made elsewhere (its reference) in place of the
    // landscape's own; Unload takes it out of the world and releases it.
    void SetBody(PhysicsBody* body);
    ANM_Skin* GetSkin() const { return m_skin; }
    uint32_t GetMeshCount() const { return m_meshCount; }
    const KIV_Matrix& GetTransform() const { return m_transform; }
    // The collision view of the skin's meshes (one part per mesh), or null
    // without a landscape. CollisionModelFor(null) answers it.
    SkinCollisionModel* GetCollisionModel() { return m_skin != nullptr ? &m_collision.model : nullptr; }

    // The view polygon of the planes, scanned in the order of the camera's view direction.
    void BuildViewPolygon(const float* planes, int32_t planeCount, LandscapeViewPolygon* out) const;
    // Rasteriser flags from a view direction (x, y): bit 2 when y is negative,
    // bit 1 when x is negative, bit 0 when |x| is greater than |y|.
    static uint32_t ChooseScanOrder(float x, float y);

    // Queues the primitives of the column (x, y) that lie in the view
    // frustum for drawing; nothing outside nx, ny.
    void DrawCell(const int32_t* cell);
    // Hands every primitive of the column (x, y) to the collector, in mesh,
    // layer and list order; nothing outside nx, ny.
    void CollectCell(const int32_t* cell, LandscapeCollector* collector);
    // As VisitRegion cell callbacks: user is the landscape / the collector
    // (the Game's landscape collects).
    static void DrawCellCallback(const int32_t* cell, void* landscape);
    static void CollectCellCallback(const int32_t* cell, void* collector);

  private:
    // Loads the data block whose grid header lies at gridOffset; null, or
    // why the block is refused (it is then freed).
    const char* Build(uint32_t gridOffset);
    // The collision model of the bound meshes.
    void BuildCollisionModel();
    void FreeCollisionModel();
    // visit(primitive) for every primitive of every mesh and layer of the
    // column (x, y), in mesh, layer and list order.
    template <class F>
    void ForEachColumnPrimitive(int32_t x, int32_t y, F&& visit) const;
    // The primitives of cell (x, y, z) of mesh m, or false outside the grid.
    bool CellPrimitives(uint32_t mesh, int32_t x, int32_t y, int32_t z, const uint32_t** list,
                        uint32_t* count) const;


    PhysicsBody* m_body = nullptr;
    uint8_t* m_data = nullptr;  // the payload after its first word, in the image arena
    uint32_t m_dataSize = 0;
    LandscapeExtent m_extent;
    const LandscapeCellEntry** m_gridArrays = nullptr;  // per mesh
    const uint32_t** m_indexArrays = nullptr;           // per mesh
    uint32_t m_meshCount = 0;
    ANM_Skin* m_skin = nullptr;
    uint8_t* m_skinImage = nullptr;
    KIV_Matrix m_transform;
    ANM_SkinBinding* m_binding = nullptr;
    std::unique_ptr<SkinCollision> m_collisionSkin;
    CollisionModelStore m_collision;
};
