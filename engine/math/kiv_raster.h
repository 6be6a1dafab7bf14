// Fixed-point polygon rasteriser: reports every grid cell a convex polygon
// touches, row by row, through a span callback and a cell callback (used by the
// landscape object grid and by decals).
//
// Points are pairs of signed fixed-point coordinates with 5 fractional bits
// (32 units per cell). A cell (i, j) covers [32i, 32i + 32) x [32j, 32j + 32),
// so a point belongs to cell (x >> 5, y >> 5); a polygon touches every cell that
// holds at least one of its points, boundary included. The result does not
// depend on the polygon's winding.
//
// Flags: bit 0 makes spans run along coordinate 1 (rows along coordinate 0)
// instead of along coordinate 0; bit 1 makes the step along coordinate 0 equal
// -1, bit 2 the step along coordinate 1. Rows are visited in the step direction
// of the row coordinate, each row's cells in the step direction of the span
// coordinate. The span callback comes from a table of eight indexed by flags & 7.
#pragma once
#include <cstdint>

// Coordinates must lie in [-KIV_RASTER_COORD_LIMIT, KIV_RASTER_COORD_LIMIT): the
// range a position with 13 fractional bits holds in 32 bits (262144 cells
// either way). Polygons reaching beyond it are refused.
constexpr int32_t KIV_RASTER_COORD_LIMIT = 1 << 23;

constexpr uint32_t KIV_RASTER_SPANS_ALONG_1 = 1;
constexpr uint32_t KIV_RASTER_NEGATIVE_0 = 2;
constexpr uint32_t KIV_RASTER_NEGATIVE_1 = 4;

// Span-flags bit: set when rasterising starts and again before the last row.
constexpr uint32_t KIV_SPAN_EDGE_ROW = 2;

// Receives the two coordinates of one cell and the caller's user value.
using KIV_CellCallback = void (*)(const int32_t* cell, void* user);

struct KIV_SpanRecord {
    void* user;          // the caller's user value
    uint32_t flags;      // the caller's flags
    uint32_t spanFlags;  // KIV_SPAN_EDGE_ROW at the first row and the last; callbacks may change it
    int32_t length;      // cells in the span including both ends, times the step along it
    int32_t cell[2];     // the span's first cell
    int32_t step[2];     // +1 or -1 per coordinate
    int32_t along;       // index of the coordinate the span runs along
    int32_t across;      // the other index (the row coordinate)
    KIV_CellCallback cellCallback;
};

using KIV_SpanCallback = void (*)(KIV_SpanRecord* span);

// The default span callback: calls the cell callback for each cell of the span,
// moving the first cell along and taking the step off the length until it is 0.
void KIV_SpanWalk(KIV_SpanRecord* span);

// Rasterises the convex polygon of n fixed-point points. A null cell callback
// is replaced by one that does nothing, a null table by eight KIV_SpanWalk
// entries. Answers false (and reports it) for n < 1, null points or a
// coordinate outside the rasteriser's range; nothing is called then.
bool KIV_ScanPolygon(KIV_CellCallback cellCallback, void* user, const int32_t* points, uint32_t flags, int n,
                     const KIV_SpanCallback* spanTable);

// Converts n float points (two floats each, in cells) to fixed point: times 32,
// truncated toward zero. Values beyond the 32-bit range saturate and NaN becomes
// INT32_MIN, so that the rasteriser refuses them rather than wrapping.
void KIV_PointsToFixed(int n, const float* points, int32_t* out);
