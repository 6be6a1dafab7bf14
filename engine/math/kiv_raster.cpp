#include "engine/math/kiv_raster.h"

#include <cmath>
#include <cstdint>

#include "engine/core/kiv_debug.h"

namespace {

// A point with its coordinate along the spans (s) and its row coordinate (r).
struct Point {
    int32_t s;
    int32_t r;
};

// Floor division for a positive divisor.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b < 0) --q;
    return q;
}

inline void Include(int64_t cell, int32_t& lo, int32_t& hi) {
    if (cell < lo) lo = int32_t(cell);
    if (cell > hi) hi = int32_t(cell);
}

// One edge evaluated row by row, in either row direction. Where the edge
// crosses the row boundary r, its span coordinate in cells is N(r) / D with
// N(r) = top.s * dy + dx * (r - top.r) and D = 32 * dy. N is kept as quotient
// and remainder, so every row is exact however long the edge runs and boundary
// cells are never lost to rounding: one division to start, one for the step.
class EdgeRows {
  public:
    // Starts the edge a-b at `row`; N then describes the row's upper boundary.
    void Begin(Point a, Point b, int32_t row) {
        m_top = (a.r <= b.r) ? a : b;
        m_bottom = (a.r <= b.r) ? b : a;
        m_topRow = m_top.r >> 5;
        m_bottomRow = m_bottom.r >> 5;
        if (m_topRow == m_bottomRow) return;  // inside one row (horizontal edges too): no division
        m_dx = int64_t(m_bottom.s) - m_top.s;
        const int64_t dy = int64_t(m_bottom.r) - m_top.r;
        m_d = 32 * dy;
        const int64_t n = int64_t(m_top.s) * dy + m_dx * (int64_t(row) * 32 - m_top.r);
        m_q = FloorDiv(n, m_d);
        m_rem = n - m_q * m_d;
        const int64_t step = 32 * m_dx;
        m_stepQ = FloorDiv(step, m_d);
        m_stepRem = step - m_stepQ * m_d;
    }

    // Widens [lo, hi] by the cells the edge reaches in `row`.
    void AddRow(int32_t row, int32_t& lo, int32_t& hi) const {
        if (m_topRow == m_bottomRow || row < m_topRow || row > m_bottomRow) {
            // Within one row the end points are the extremes. (Rows outside the
            // edge only come from a polygon that is not convex; its vertices are
            // the best this walk can give.)
            Include(m_top.s >> 5, lo, hi);
            Include(m_bottom.s >> 5, lo, hi);
            return;
        }
        // Upper end of the piece in this row: the top vertex, or the exact
        // crossing of the row's upper boundary (which belongs to this row).
        Include(row == m_topRow ? (m_top.s >> 5) : m_q, lo, hi);
        if (row == m_bottomRow) {
            Include(m_bottom.s >> 5, lo, hi);
            return;
        }
        // Lower end: the lower boundary belongs to the next row, so the piece only
        // approaches its crossing. Coming from below a cell boundary, the piece
        // stays in the cell before it.
        int64_t q = m_q + m_stepQ;
        int64_t rem = m_rem + m_stepRem;
        if (rem >= m_d) {
            rem -= m_d;
            ++q;
        }
        if (m_dx > 0 && rem == 0) --q;
        Include(q, lo, hi);
    }

    // Moves N to the upper boundary of the next row in direction dir.
    void Step(int32_t dir) {
        if (dir > 0) {
            m_q += m_stepQ;
            m_rem += m_stepRem;
            if (m_rem >= m_d) {
                m_rem -= m_d;
                ++m_q;
            }
        } else {
            m_q -= m_stepQ;
            m_rem -= m_stepRem;
            if (m_rem < 0) {
                m_rem += m_d;
                --m_q;
            }
        }
    }

  private:
    Point m_top{}, m_bottom{};
    int32_t m_topRow = 0, m_bottomRow = 0;
    int64_t m_dx = 0, m_d = 1;
    int64_t m_q = 0, m_rem = 0;
    int64_t m_stepQ = 0, m_stepRem = 0;
};

// One boundary chain: the polygon's points walked in one list direction from
// the first row's vertex to the last row's vertex.
class Chain {
  public:
    Chain(const int32_t* points, int n, int32_t along, int start, int end, int listDir)
        : m_points(points), m_n(n), m_along(along), m_current(start), m_end(end), m_listDir(listDir) {}

    // Widens [lo, hi] by the chain's cells in `row`, then leaves the chain on the
    // edge that continues into the next row.
    void AddRow(int32_t row, int32_t rowDir, int32_t& lo, int32_t& hi) {
        while (m_current != m_end) {
            int next = m_current + m_listDir;
            if (next == m_n) next = 0;
            if (next < 0) next = m_n - 1;
            const Point b = At(next);
            if (!m_live) {
                m_edge.Begin(At(m_current), b, row);
                m_live = true;
            }
            m_edge.AddRow(row, lo, hi);
            const int32_t bRow = b.r >> 5;
            if (rowDir > 0 ? bRow > row : bRow < row) {
                m_edge.Step(rowDir);
                return;
            }
            m_current = next;
            m_live = false;
        }
    }

  private:
    Point At(int i) const { return {m_points[2 * i + m_along], m_points[2 * i + (1 - m_along)]}; }

    const int32_t* m_points;
    int m_n;
    int32_t m_along;
    int m_current;
    int m_end;
    int m_listDir;
    bool m_live = false;
    EdgeRows m_edge;
};

void EmptyCell(const int32_t*, void*) {}

const KIV_SpanCallback kDefaultSpanTable[8] = {KIV_SpanWalk, KIV_SpanWalk, KIV_SpanWalk, KIV_SpanWalk,
                                               KIV_SpanWalk, KIV_SpanWalk, KIV_SpanWalk, KIV_SpanWalk};

}  // namespace

void KIV_SpanWalk(KIV_SpanRecord* span) {
    const int32_t along = span->along & 1;
    const int32_t step = span->step[along];
    // A length whose sign disagrees with the step would never reach 0.
    while (step > 0 ? span->length > 0 : (step < 0 && span->length < 0)) {
        span->cellCallback(span->cell, span->user);
        span->cell[along] += step;
        span->length -= step;
    }
}

bool KIV_ScanPolygon(KIV_CellCallback cellCallback, void* user, const int32_t* points, uint32_t flags, int n,
                     const KIV_SpanCallback* spanTable) {
    if (!points || n < 1) {
        KIV_DebugPrint("KIV_ScanPolygon: no points\n");
        return false;
    }
    for (int i = 0; i < 2 * n; ++i) {
        if (points[i] < -KIV_RASTER_COORD_LIMIT || points[i] >= KIV_RASTER_COORD_LIMIT) {
            KIV_DebugPrint("KIV_ScanPolygon: point %d (%d, %d) is outside the grid range\n", i / 2,
                           points[i & ~1], points[i | 1]);
            return false;
        }
    }

    const int32_t along = (flags & KIV_RASTER_SPANS_ALONG_1) ? 1 : 0;
    const int32_t across = 1 - along;
    const int32_t step0 = (flags & KIV_RASTER_NEGATIVE_0) ? -1 : 1;
    const int32_t step1 = (flags & KIV_RASTER_NEGATIVE_1) ? -1 : 1;
    const int32_t stepAlong = along ? step1 : step0;
    const int32_t rowDir = along ? step0 : step1;
    KIV_SpanCallback spanCallback = (spanTable ? spanTable : kDefaultSpanTable)[flags & 7];
    if (!spanCallback) spanCallback = KIV_SpanWalk;

    // The first vertex on the smallest row coordinate and the last on the
    // largest: distinct whenever n > 1, so the two chains cover every edge even
    // when all points share one row.
    int minIndex = 0, maxIndex = 0;
    for (int i = 1; i < n; ++i) {
        if (points[2 * i + across] < points[2 * minIndex + across]) minIndex = i;
        if (points[2 * i + across] >= points[2 * maxIndex + across]) maxIndex = i;
    }
    const int start = rowDir > 0 ? minIndex : maxIndex;
    const int end = rowDir > 0 ? maxIndex : minIndex;
    // Walking both ways round and taking the extremes of both chains makes the
    // result independent of the polygon's winding.
    Chain forward(points, n, along, start, end, 1);
    Chain backward(points, n, along, start, end, -1);
    const int32_t firstRow = points[2 * start + across] >> 5;
    const int32_t lastRow = points[2 * end + across] >> 5;

    KIV_SpanRecord span;
    span.user = user;
    span.flags = flags;
    span.spanFlags = KIV_SPAN_EDGE_ROW;
    span.cellCallback = cellCallback ? cellCallback : EmptyCell;
    for (int32_t row = firstRow;; row += rowDir) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        if (row == firstRow) Include(points[2 * start + along] >> 5, lo, hi);
        forward.AddRow(row, rowDir, lo, hi);
        backward.AddRow(row, rowDir, lo, hi);
        if (lo <= hi) {
            const int32_t first = stepAlong > 0 ? lo : hi;
            const int32_t last = stepAlong > 0 ? hi : lo;
            // Span callbacks may scribble on the record; only the span flags carry over.
            span.step[0] = step0;
            span.step[1] = step1;
            span.along = along;
            span.across = across;
            span.cell[along] = first;
            span.cell[across] = row;
            span.length = last - first + stepAlong;
            if (row == lastRow) span.spanFlags |= KIV_SPAN_EDGE_ROW;
            spanCallback(&span);
        }
        if (row == lastRow) break;
    }
    return true;
}

void KIV_PointsToFixed(int n, const float* points, int32_t* out) {
    for (int i = 0; i < 2 * n; ++i) {
        const float v = points[i] * 32.0f;
        if (std::isnan(v)) {
            out[i] = INT32_MIN;
        } else if (v >= 2147483648.0f) {
            out[i] = INT32_MAX;
        } else if (v <= -2147483648.0f) {
            out[i] = INT32_MIN;
        } else {
            out[i] = int32_t(v);
        }
    }
}
