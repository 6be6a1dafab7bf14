#include "game/ai/pathing_grid.h"

#include "engine/core/kiv_memory.h"

PathingGrid::PathingGrid() = default;

PathingGrid::~PathingGrid() {
    Free();
}

void PathingGrid::Build() {
    Free();
}

void PathingGrid::Free() {
    if (m_cells != nullptr) KIV_Memory::Global().Free(m_cells);
    m_cells = nullptr;
    m_width = m_height = 0;
}

bool PathingGrid::WorldToCell(float x, float y, int32_t* column, int32_t* row) const {
    if (m_cells == nullptr) return false;
    float maxX = m_originX + kCellSize * float(m_width);
    float maxY = m_originY + kCellSize * float(m_height);
    if (!(x > m_originX && x <= maxX && y > m_originY && y <= maxY)) return false;
    int32_t c = int32_t((x - m_originX) * 0.1f);
    int32_t r = int32_t((y - m_originY) * 0.1f);
    if (c >= m_width) c = m_width - 1;
    if (r >= m_height) r = m_height - 1;
    *column = c;
    *row = r;
    return true;
}

bool PathingGrid::CellToWorld(int32_t column, int32_t row, float* x, float* y) const {
    if (column < 0 || row < 0 || column >= m_width || row >= m_height) return false;
    *x = m_originX + kCellSize * float(column);
    *y = m_originY + kCellSize * float(row);
    return true;
}

void PathingGrid::SetCellBits(int32_t row, int32_t column, uint32_t bits, bool set) {
    if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return;
    uint8_t& cell = m_cells[size_t(row) * size_t(m_width) + size_t(column)];
    cell = set ? uint8_t(cell | (bits & 3u)) : uint8_t(cell & ~(bits & 3u));
}

int32_t PathingGrid::UpdatePath(Object*) {
    return 0;
}

bool PathingGrid::IsCellFree(int32_t row, int32_t column) const {
    if (m_cells == nullptr || column < 0 || row < 0 || column >= m_width || row >= m_height) return false;
    return (m_cells[size_t(row) * size_t(m_width) + size_t(column)] & 3u) == 0;
}

void PathingGrid::ClearPath(Object*) {}
void PathingGrid::GoTo(const float*, const float*, int32_t, int32_t, Object*) {}
void PathingGrid::FollowPath(Object*, int32_t) {}
