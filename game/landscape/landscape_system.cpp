#include "game/landscape/landscape_system.h"

#include <cmath>
#include <cstring>

#include "engine/math/kiv_raster.h"
#include "engine/math/kiv_vector.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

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
