#include "game/landscape/landscape_system.h"

#include <cmath>
#include <cstring>

#include "engine/math/kiv_raster.h"
#include "engine/math/kiv_vector.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

// --- Grid tables ----------------------------------------------------------------------------

const char* ReadLandscapeGrid(const uint8_t* block, uint32_t blockSize, uint32_t gridOffset,
                              uint32_t skinBytes, const uint32_t* primitiveCounts, uint32_t meshCount,
                              LandscapeExtent* extent, const LandscapeCellEntry** tables,
                              const uint32_t** indices) {
    constexpr uint32_t kHeaderBytes = 44;
    if (block == nullptr) return "no data";
    if (gridOffset % 4 != 0) return "the grid header is not aligned";
    if (gridOffset < skinBytes) return "the grid header lies inside the skin image";
    if (gridOffset > blockSize || blockSize - gridOffset < kHeaderBytes)
        return "the grid header lies outside the chunk";
    const uint8_t* header = block + gridOffset;
    int32_t counts[3];
    float values[7];
    std::memcpy(counts, header + 4, sizeof(counts));
    std::memcpy(values, header + 16, sizeof(values));
    if (counts[0] < 0 || counts[1] < 0 || counts[2] < 0) return "a negative cell count";
    for (float v : values)
        if (!std::isfinite(v)) return "the extent is not finite";
    if (!(values[6] > 0.0f)) return "the cell size is not above 0";
    if (values[3] < values[0] || values[4] < values[1] || values[5] < values[2])
        return "the extent runs backwards";
    const uint64_t cells = uint64_t(counts[0]) * uint64_t(counts[1]) * uint64_t(counts[2]);
    uint64_t at = uint64_t(gridOffset) + kHeaderBytes;
    for (uint32_t m = 0; m < meshCount; ++m) {
        if (cells > (blockSize - at) / sizeof(LandscapeCellEntry)) return "a cell table runs past the chunk";
        const auto* table = reinterpret_cast<const LandscapeCellEntry*>(block + at);
        at += cells * sizeof(LandscapeCellEntry);
        const uint64_t length = cells == 0 ? 0 : uint64_t(table[cells - 1].first) + table[cells - 1].count;
        if (length > (blockSize - at) / sizeof(uint32_t)) return "a primitive index list runs past the chunk";
        const auto* list = reinterpret_cast<const uint32_t*>(block + at);
        at += length * sizeof(uint32_t);
        for (uint64_t c = 0; c < cells; ++c)
            if (uint64_t(table[c].first) + table[c].count > length)
                return "a cell's primitives lie outside its list";
        for (uint64_t i = 0; i < length; ++i)
            if (list[i] >= primitiveCounts[m]) return "a primitive index beyond its mesh";
        tables[m] = table;
        indices[m] = list;
    }
    extent->nx = counts[0];
    extent->ny = counts[1];
    extent->nz = counts[2];
    for (int i = 0; i < 3; ++i) {
        extent->min[i] = values[i];
        extent->max[i] = values[3 + i];
    }
    extent->cellSize = values[6];
    return nullptr;
}

// --- View polygon ---------------------------------------------------------------------------

void BuildLandscapeViewPolygon(const LandscapeExtent& extent, const float* planes, int32_t planeCount,
                               const float* viewDirection, LandscapeViewPolygon* out) {
    out->count = 0;
    out->scanOrder = LandscapeSystem::ChooseScanOrder(viewDirection != nullptr ? viewDirection[0] : 0.0f,
                                                      viewDirection != nullptr ? viewDirection[1] : 0.0f);
    if (!(extent.cellSize > 0.0f)) return;
    // Points of three floats; a clip writes at most twice the points it reads.
    float buffers[2][3 * 2 * LANDSCAPE_VIEW_POLYGON_MAX];
    float* polygon = buffers[0];
    float* clipped = buffers[1];
    const float nx = float(extent.nx), ny = float(extent.ny);
    const float corners[8] = {0.0f, 0.0f, nx, 0.0f, nx, ny, 0.0f, ny};
    for (int i = 0; i < 4; ++i) {
        polygon[3 * i] = corners[2 * i];
        polygon[3 * i + 1] = corners[2 * i + 1];
        polygon[3 * i + 2] = 0.0f;
    }
    int n = 4;
    const float top = (extent.max[2] - extent.min[2]) / extent.cellSize;
    for (int32_t p = 0; planes != nullptr && p < planeCount && n > 0; ++p) {
        const float* plane = planes + 4 * p;
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (!(length > 0.0f)) {
            // Without a normal the plane keeps everything or nothing.
            if (!(plane[3] >= 0.0f)) n = 0;
            continue;
        }
        float cellPlane[4] = {
            plane[0] / length, plane[1] / length, plane[2] / length,
            (plane[0] * extent.min[0] + plane[1] * extent.min[1] + plane[2] * extent.min[2] + plane[3]) /
                (extent.cellSize * length)};
        if (p < 4) cellPlane[3] += 0.5f;  // half a cell of margin at the sides
        // A column stays when any height of it is inside: test its top against a
        // plane that faces up, its foot otherwise.
        const float z = cellPlane[2] > 0.0f ? top : 0.0f;
        for (int i = 0; i < n; ++i) polygon[3 * i + 2] = z;
        const int kept = KIV_ClipPolygonToPlane(n, polygon, clipped, cellPlane);
        // A convex polygon gains at most one point per plane; a rounding case
        // beyond the room keeps the plane's polygon unclipped (it only covers more).
        if (kept > LANDSCAPE_VIEW_POLYGON_MAX) continue;
        n = kept;
        float* swap = polygon;
        polygon = clipped;
        clipped = swap;
    }
    out->count = n;
    for (int i = 0; i < n; ++i) {
        out->points[2 * i] = polygon[3 * i];
        out->points[2 * i + 1] = polygon[3 * i + 1];
    }
}

// --- LandscapeSystem ------------------------------------------------------------------------

LandscapeSystem::LandscapeSystem() {
    Reset();
}

LandscapeSystem::~LandscapeSystem() {
    Unload();
}

void LandscapeSystem::Reset() {
    m_extent = LandscapeExtent{};
}

void LandscapeSystem::Unload() {
    Reset();
}

void LandscapeSystem::RestoreDeviceResources(bool, bool) {}

void LandscapeSystem::GetWorldBounds(float* bounds) const {
    for (int i = 0; i < 3; ++i) {
        bounds[i] = m_extent.min[i];
        bounds[3 + i] = m_extent.max[i];
    }
}

uint32_t LandscapeSystem::ChooseScanOrder(float x, float y) {
    uint32_t order = 0;
    if (y < 0.0f) order |= KIV_RASTER_NEGATIVE_1;
    if (x < 0.0f) order |= KIV_RASTER_NEGATIVE_0;
    if (std::fabs(x) > std::fabs(y)) order |= KIV_RASTER_SPANS_ALONG_1;
    return order;
}

void LandscapeSystem::BuildViewPolygon(const float* planes, int32_t planeCount,
                                       LandscapeViewPolygon* out) const {
    float direction[3] = {0.0f, 1.0f, 0.0f};
    const Game* game = g_game;
    if (game != nullptr && game->m_camera != nullptr) game->m_camera->GetCameraDirection(direction);
    BuildLandscapeViewPolygon(m_extent, planes, planeCount, direction, out);
}
