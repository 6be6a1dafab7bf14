// PathingGrid: the navigation grid that computer-controlled characters walk on.
//
// So far the grid's cells: Build lays them over the landscape's extent, all
// free, and objects mark and clear the cells they stand on. Blocking the
// cells of steep and no-path geometry and the path search come with the
// pathing grid.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class PathingGrid {
  public:
    static constexpr float kCellSize = 10.0f;
    // A grid larger than this many cells is not built.
    static constexpr int64_t kMaxCells = 1 << 24;

    PathingGrid();
    ~PathingGrid();

    // Builds the cells from the landscape's collision meshes (landscape load).
    void Build();
    // Frees the cells (level unload).
    void Free();
    // False outside the grid (the minimum is exclusive, the maximum inclusive).
    bool WorldToCell(float x, float y, int32_t* column, int32_t* row) const;
    // The cell's world corner; false when there is no such cell.
    bool CellToWorld(int32_t column, int32_t row, float* x, float* y) const;
    // Sets or clears the given bits (two) of one cell; ignored outside the grid.
    void SetCellBits(int32_t row, int32_t column, uint32_t bits, bool set);
    bool IsCellFree(int32_t row, int32_t column) const;
    bool IsBuilt() const { return m_cells != nullptr; }

    // Paths of characters. The path search comes with the pathing grid: no
    // path is made yet, so a character stands where it is.
    void ClearPath(Object* object);
    // Sends the object to the goal, facing the direction when one is given.
    void GoTo(const float* goal, const float* facing, int32_t flag, int32_t zero, Object* object);
    void FollowPath(Object* object, int32_t zero);
    // True while path nodes remain.
    static bool HasPath(const AIPath* path) { return path != nullptr && path->path != nullptr; }

    // Re-plans the object's path towards its goal, at most every 0.5 s;
    // answers 0 when nothing was re-planned. No path is made yet: always 0.
    int32_t UpdatePath(Object* object);

  private:
    uint8_t* m_cells = nullptr;  // one byte per cell
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_originX = 0.0f;
    float m_originY = 0.0f;
};
