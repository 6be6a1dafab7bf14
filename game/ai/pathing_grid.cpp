#include "game/ai/pathing_grid.h"

#include <cmath>
#include <cstring>

#include "engine/core/kiv_memory.h"
#include "game/landscape/landscape_system.h"
#include "game/world/game.h"

PathingGrid::PathingGrid() = default;

PathingGrid::~PathingGrid() {
    Free();
}

void PathingGrid::Build() {
    Free();
    // Cells of 10 units over the landscape's x-y extent, the origin moved down
    // to the grid's spacing (a negative minimum by 1 to 10 units).
    const Game* game = g_game;
    const LandscapeSystem* landscape = game != nullptr ? game->m_landscape : nullptr;
    if (landscape == nullptr || !landscape->IsLoaded()) return;
    float bounds[6];
    landscape->GetWorldBounds(bounds);
    auto origin = [](float minimum) {
        const int64_t whole = int64_t(minimum);
        return minimum >= 0.0f ? minimum - float(whole % 10) : minimum - float(10 - (-whole) % 10);
    };
    m_originX = origin(bounds[0]);
    m_originY = origin(bounds[1]);
    const double width = 1.0 + std::floor((double(bounds[3]) - m_originX) / kCellSize);
    const double height = 1.0 + std::floor((double(bounds[4]) - m_originY) / kCellSize);
    if (!(width >= 1.0 && height >= 1.0 && width * height <= double(kMaxCells))) return;
    m_width = int32_t(width);
    m_height = int32_t(height);
    m_cells = static_cast<uint8_t*>(
        KIV_Memory::Global().Alloc(KIV_MEM_PATH, size_t(m_width) * size_t(m_height), 2, "pathing grid"));
    if (m_cells == nullptr) {
        m_width = m_height = 0;
        return;
    }
    std::memset(m_cells, 0, size_t(m_width) * size_t(m_height));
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
