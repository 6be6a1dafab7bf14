/*
 * Checks the polygon scan that lists which 32-unit grid cells a convex polygon touches. For small
 * coordinates a brute-force reference tests cells one by one for overlap and sorts the hits into
 * the order the flags ask for; the scan must report the same list for all eight flag values.
 * Callbacks receive their log through the user pointer, either cell by cell or as whole spans
 * through a table. Near the coordinate limit, worked-out cells or a per-row check replace the
 * reference, and the last test covers the conversion from floats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/math/kiv_raster.h"
#include "tests/support/debug_capture.h"

namespace {

using Cell = std::array<int32_t, 2>;
using Polygon = std::vector<int32_t>;  // x0, y0, x1, y1, ... in 1/32 cell units

// --- Brute-force reference ----------------------------------------------------------
// A polygon touches cell (i, j) when one of its points lies in the half-open
// square [32i, 32i + 32) x [32j, 32j + 32). With integer vertices below 512 in
// magnitude, any point of the polygon inside that square lies at least 1/4096
// unit inside its open sides, so scaling by 8192 and testing the closed square
// shrunk by one scaled unit is exact. The test itself is the separating-axis
// test for two convex sets.
constexpr int64_t kScale = 8192;

bool TouchesCell(const Polygon& p, int32_t i, int32_t j) {
    const int n = int(p.size() / 2);
    // One scaled unit is taken off the high sides only. Cell 0 spans 0 to 262143, so a vertex at
    // 32, scaled to 262144, falls in cell 1. That is why the 0..64 square touches three cells per
    // axis and the 0..63 square two.
    const int64_t box[4] = {32 * i * kScale, 32 * j * kScale, (32 * i + 32) * kScale - 1,
                            (32 * j + 32) * kScale - 1};
    // Projects both shapes on one axis. The shrunk square is closed, so intervals that just meet
    // count as touching and the comparisons are strict.
    auto separated = [&](int64_t nx, int64_t ny) {
        int64_t pmin = INT64_MAX, pmax = INT64_MIN, bmin = INT64_MAX, bmax = INT64_MIN;
        for (int k = 0; k < n; ++k) {
            int64_t d = nx * p[2 * k] * kScale + ny * p[2 * k + 1] * kScale;
            pmin = std::min(pmin, d);
            pmax = std::max(pmax, d);
        }
        for (int cx = 0; cx < 2; ++cx) {
            for (int cy = 0; cy < 2; ++cy) {
                int64_t d = nx * box[cx * 2] + ny * box[1 + cy * 2];
                bmin = std::min(bmin, d);
                bmax = std::max(bmax, d);
            }
        }
        return pmax < bmin || bmax < pmin;
    };
    if (separated(1, 0) || separated(0, 1)) return false;
    for (int k = 0; k < n; ++k) {
        int next = (k + 1) % n;
        int64_t dx = p[2 * next] - p[2 * k], dy = p[2 * next + 1] - p[2 * k + 1];
        if ((dx || dy) && separated(-dy, dx)) return false;
    }
    return true;
}

std::vector<Cell> ReferenceCells(const Polygon& p) {
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    for (size_t k = 0; k < p.size(); ++k) {
        // The shift rounds down for negative values too: -70 >> 5 is -3, where -70 / 32 would give
        // -2.
        lo[k & 1] = std::min(lo[k & 1], p[k] >> 5);
        hi[k & 1] = std::max(hi[k & 1], p[k] >> 5);
    }
    std::vector<Cell> cells;
    // The search goes one cell past the bounding box on each side, so the result rests on the
    // overlap test and not on these bounds.
    for (int32_t i = lo[0] - 1; i <= hi[0] + 1; ++i) {
        for (int32_t j = lo[1] - 1; j <= hi[1] + 1; ++j) {
            if (TouchesCell(p, i, j)) cells.push_back({i, j});
        }
    }
    return cells;
}

// The reference cells in the order the flags ask for: rows in the row step's
// direction, each row in the span step's direction.
std::vector<Cell> ExpectedOrder(std::vector<Cell> cells, uint32_t flags) {
    // Bit 0 picks the axis the spans run along, y when set; bits 1 and 2 reverse x and y. With
    // flags 3 the columns go from high x to low, each walked in rising y.
    const int along = (flags & 1) ? 1 : 0, across = 1 - along;
    const int step[2] = {(flags & 2) ? -1 : 1, (flags & 4) ? -1 : 1};
    std::sort(cells.begin(), cells.end(), [&](const Cell& a, const Cell& b) {
        if (a[across] != b[across]) return a[across] * step[across] < b[across] * step[across];
        return a[along] * step[along] < b[along] * step[along];
    });
    return cells;
}

void Collect(const int32_t* cell, void* user) {
    static_cast<std::vector<Cell>*>(user)->push_back({cell[0], cell[1]});
}

std::vector<Cell> Scan(const Polygon& p, uint32_t flags) {
    std::vector<Cell> cells;
    EXPECT_TRUE(KIV_ScanPolygon(Collect, &cells, p.data(), flags, int(p.size() / 2), nullptr));
    return cells;
}

Polygon Reversed(const Polygon& p) {
    Polygon r;
    for (size_t k = p.size(); k >= 2; k -= 2) {
        r.push_back(p[k - 2]);
        r.push_back(p[k - 1]);
    }
    return r;
}

Polygon RotatedStart(const Polygon& p, size_t by) {
    Polygon r;
    const size_t n = p.size() / 2;
    for (size_t k = 0; k < n; ++k) {
        r.push_back(p[2 * ((k + by) % n)]);
        r.push_back(p[2 * ((k + by) % n) + 1]);
    }
    return r;
}

// Convex hull (monotone chain) of random points: a convex polygon with no
// collinear vertices.
Polygon RandomConvex(std::mt19937& rng, int count, bool nearBoundaries) {
    // Both ranges stay inside the reference's limit of 512: 300 for free points, and 32 * 5 + 2 =
    // 162 for those placed within two units of a cell line, where rounding mistakes show.
    std::uniform_int_distribution<int> coord(-300, 300), cell(-5, 5), offset(-2, 2);
    std::vector<std::pair<int64_t, int64_t>> pts;
    for (int k = 0; k < count; ++k) {
        if (nearBoundaries) {
            pts.push_back({32 * cell(rng) + offset(rng), 32 * cell(rng) + offset(rng)});
        } else {
            pts.push_back({coord(rng), coord(rng)});
        }
    }
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<int64_t, int64_t>> hull(2 * pts.size());
    size_t k = 0;
    // Lower chain, from left to right. Popping on <= 0 drops collinear vertices as well as right
    // turns.
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The upper chain goes back from the last point but one. The bound t keeps the pops from
    // eating into the finished lower chain; with a single point the loop doesn't run.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    Polygon p;
    for (auto& h : hull) {
        p.push_back(int32_t(h.first));
        p.push_back(int32_t(h.second));
    }
    return p;
}

void ExpectMatchesReference(const Polygon& p, const char* name) {
    const std::vector<Cell> reference = ReferenceCells(p);
    // An empty reference would let a scan that reports nothing pass. ASSERT leaves this helper
    // only; the calling test goes on.
    ASSERT_FALSE(reference.empty()) << name;
    for (uint32_t flags = 0; flags < 8; ++flags) {
        EXPECT_EQ(Scan(p, flags), ExpectedOrder(reference, flags)) << name << " flags " << flags;
    }
}

// --- Cases --------------------------------------------------------------------------

TEST(RasterTest, SmallPolygonsCoverExactlyTheCellsTheyTouch) {
    struct Case {
        const char* name;
        Polygon p;
    };
    const Case cases[] = {
        {"triangle in one cell", {3, 3, 20, 5, 10, 25}},
        {"triangle", {5, 5, 150, 40, 60, 130}},
        {"square on cell lines", {0, 0, 64, 0, 64, 64, 0, 64}},
        {"square inside lines", {0, 0, 63, 0, 63, 63, 0, 63}},
        {"diamond", {64, 0, 128, 64, 64, 128, 0, 64}},
        {"diagonal through corners", {0, 0, 64, 64, 0, 64}},
        {"steep sliver", {0, 0, 3, 200, 4, 201}},
        {"flat sliver", {0, 0, 300, 33, 301, 34}},
        {"segment", {10, 10, 200, 90}},
        {"vertical segment", {40, 0, 40, 100}},
        {"point", {40, 40}},
        {"point on a corner", {64, 32}},
        {"collinear", {0, 0, 50, 25, 100, 50}},
        {"horizontal edges on row lines", {10, 32, 100, 32, 100, 96, 10, 96}},
        {"horizontal edges inside rows", {10, 40, 100, 40, 130, 80, 5, 80}},
        {"all in one row", {10, 50, 90, 50, 200, 50}},
        {"all in one row, spread", {10, 40, 90, 60, 200, 50}},
        {"negative", {-70, -10, 30, -90, 45, 60}},
        {"pentagon", {0, -40, 70, 0, 50, 80, -30, 90, -60, 10}},
        {"repeated vertex", {0, 0, 0, 0, 90, 10, 40, 70}},
    };
    for (const Case& c : cases) {
        ExpectMatchesReference(c.p, c.name);
        ExpectMatchesReference(Reversed(c.p), c.name);
        if (c.p.size() > 4) ExpectMatchesReference(RotatedStart(c.p, 1), c.name);
    }
}

TEST(RasterTest, RandomConvexPolygonsMatchTheReference) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> count(3, 9);
    for (int round = 0; round < 150; ++round) {
        Polygon p = RandomConvex(rng, count(rng), round % 2 == 0);
        ExpectMatchesReference(p, "random");
        ExpectMatchesReference(Reversed(p), "random reversed");
        // Stops at the first polygon that fails; otherwise one mistake could print up to 150
        // rounds of cell lists.
        if (HasFailure()) break;
    }
}

// Every span of the square 0..96 x 0..64 (cells 0..3 x 0..2), recorded through
// a table whose entries note their own index.
struct SpanLog {
    std::vector<KIV_SpanRecord> spans;
    std::vector<int> tableIndex;
};

// Each instantiation is a function of its own, so the index it logs tells which table slot the
// scan called.
template <int I>
void RecordSpan(KIV_SpanRecord* span) {
    auto* log = static_cast<SpanLog*>(span->user);
    log->spans.push_back(*span);
    log->tableIndex.push_back(I);
    span->spanFlags = 0;  // so that the next row shows whether it was set again
}

const KIV_SpanCallback kRecordTable[8] = {RecordSpan<0>, RecordSpan<1>, RecordSpan<2>, RecordSpan<3>,
                                          RecordSpan<4>, RecordSpan<5>, RecordSpan<6>, RecordSpan<7>};

TEST(RasterTest, SpanRecordsFollowTheFlags) {
    const Polygon square = {0, 0, 96, 0, 96, 64, 0, 64};
    struct Case {
        uint32_t flags;
        int along;
        int32_t firstCell[2];
        int32_t rowStep;
        // The length below is negative when the span runs toward lower cells, matching the step
        // along it. For flags 6 the walk starts at (3, 2) and covers four cells toward lower x,
        // hence -4, while the rows step by -1.
        int32_t length;
        int rows;
    };
    // The square's far edges lie on cell lines and belong to the next cell: 96 >> 5 = 3 and 64 >>
    // 5 = 2, giving 4 by 3 cells. Bit 0 swaps the roles, so 3 rows of 4 become 4 rows of 3.
    const Case cases[] = {
        {0, 0, {0, 0}, 1, 4, 3},   {1, 1, {0, 0}, 1, 3, 4},   {2, 0, {3, 0}, 1, -4, 3},
        {4, 0, {0, 2}, -1, 4, 3},  {3, 1, {3, 0}, -1, 3, 4},  {5, 1, {0, 2}, 1, -3, 4},
        {6, 0, {3, 2}, -1, -4, 3}, {7, 1, {3, 2}, -1, -3, 4},
    };
    for (const Case& c : cases) {
        SpanLog log;
        ASSERT_TRUE(KIV_ScanPolygon(nullptr, &log, square.data(), c.flags, 4, kRecordTable));
        ASSERT_EQ(int(log.spans.size()), c.rows) << c.flags;
        for (int r = 0; r < c.rows; ++r) {
            const KIV_SpanRecord& s = log.spans[r];
            EXPECT_EQ(log.tableIndex[r], int(c.flags));
            EXPECT_EQ(s.user, &log);
            EXPECT_EQ(s.flags, c.flags);
            EXPECT_EQ(s.along, c.along);
            EXPECT_EQ(s.across, 1 - c.along);
            EXPECT_EQ(s.step[0], (c.flags & 2) ? -1 : 1);
            EXPECT_EQ(s.step[1], (c.flags & 4) ? -1 : 1);
            EXPECT_EQ(s.cell[c.along], c.firstCell[c.along]) << c.flags;
            EXPECT_EQ(s.cell[1 - c.along], c.firstCell[1 - c.along] + r * c.rowStep) << c.flags;
            EXPECT_EQ(s.length, c.length) << c.flags;
            // Set at the start and again before the last row.
            EXPECT_EQ(s.spanFlags, (r == 0 || r == c.rows - 1) ? KIV_SPAN_EDGE_ROW : 0u)
                << c.flags << " " << r;
            EXPECT_NE(s.cellCallback, nullptr);  // an empty one stands in for null
        }
    }
}

TEST(RasterTest, SpanWalkVisitsEachCellOfTheSpan) {
    std::vector<Cell> cells;
    // Walks y from 9 with step -1 while the length goes from -3 to 0, so the cell ends at 6, one
    // past the last visited.
    KIV_SpanRecord span = {&cells, 0, 0, -3, {5, 9}, {1, -1}, 1, 0, Collect};
    KIV_SpanWalk(&span);
    EXPECT_EQ(cells, (std::vector<Cell>{{5, 9}, {5, 8}, {5, 7}}));
    EXPECT_EQ(span.length, 0);
    EXPECT_EQ(span.cell[1], 6);
    // A length against the step would never reach zero: nothing is visited.
    cells.clear();
    span.length = 2;
    KIV_SpanWalk(&span);
    EXPECT_TRUE(cells.empty());
}

TEST(RasterTest, NullCallbacksUseTheDefaults) {
    const Polygon tri = {5, 5, 150, 40, 60, 130};
    EXPECT_TRUE(KIV_ScanPolygon(nullptr, nullptr, tri.data(), 0, 3, nullptr));
}

TEST(RasterTest, CoordinatesOutsideTheRangeAreRefused) {
    constexpr int32_t L = KIV_RASTER_COORD_LIMIT;
    DebugCapture capture;
    struct Case {
        Polygon p;
        bool accepted;
    };
    // The range is half-open: -L is accepted, while L and -L - 1 are not. INT32_MIN has no
    // positive counterpart in int32_t, so a check by absolute value would overflow on it.
    const Case cases[] = {
        {{0, 0, L, 0, 0, 10}, false},
        {{0, 0, 10, -L - 1, 0, 10}, false},
        {{INT32_MIN, 0, 10, 10, 0, 10}, false},
        {{-L, -L, -L + 40, -L, -L, -L + 40}, true},
        {{0, 0}, true},
    };
    for (const Case& c : cases) {
        std::vector<Cell> cells;
        EXPECT_EQ(KIV_ScanPolygon(Collect, &cells, c.p.data(), 0, int(c.p.size() / 2), nullptr), c.accepted);
        EXPECT_EQ(cells.empty(), !c.accepted);
    }
    EXPECT_NE(capture.All().find("KIV_ScanPolygon"), std::string::npos);
    std::vector<Cell> cells;
    EXPECT_FALSE(KIV_ScanPolygon(Collect, &cells, nullptr, 0, 3, nullptr));
    EXPECT_FALSE(KIV_ScanPolygon(Collect, &cells, cases[4].p.data(), 0, 0, nullptr));
    EXPECT_TRUE(cells.empty());
}

TEST(RasterTest, CornerOfTheRangeIsExact) {
    constexpr int32_t L = KIV_RASTER_COORD_LIMIT;
    // The triangle's long side satisfies x + y = 2L - 34. Points of cell (top - 1, top - 1) have a
    // sum below 2L - 64, so that cell is missed and three remain, the lower row first.
    const Polygon corner = {L - 1, L - 1, L - 33, L - 1, L - 1, L - 33};
    const int32_t top = (L >> 5) - 1;
    EXPECT_EQ(Scan(corner, 0), (std::vector<Cell>{{top, top - 1}, {top - 1, top}, {top, top}}));
}

// A sliver along the whole diagonal of the range: every row once, in order,
// each span holding the diagonal cell and only a couple of neighbours.
struct DiagonalLog {
    int32_t nextRow;
    bool ok;
};

void CheckDiagonalSpan(KIV_SpanRecord* span) {
    auto* log = static_cast<DiagonalLog*>(span->user);
    // Flags 0 make the length positive, so last is first + length - 1. The ok flag can only go
    // from true to false, so one bad span fails the whole run.
    const int32_t row = span->cell[1], first = span->cell[0], last = first + span->length - 1;
    log->ok = log->ok && row == log->nextRow && first <= row && row <= last && span->length <= 3;
    ++log->nextRow;
}

TEST(RasterTest, FullRangeSliverStaysExact) {
    constexpr int32_t L = KIV_RASTER_COORD_LIMIT;
    const Polygon sliver = {-L, -L, L - 1, L - 1, L - 1, L - 33};
    const KIV_SpanCallback table[8] = {CheckDiagonalSpan, nullptr, nullptr, nullptr,
                                       nullptr,           nullptr, nullptr, nullptr};
    // nextRow starts at the row of -L and must end at L >> 5, one past the top row, which shows
    // that no row was left out at either end.
    DiagonalLog log = {-(L >> 5), true};
    ASSERT_TRUE(KIV_ScanPolygon(nullptr, &log, sliver.data(), 0, 3, table));
    EXPECT_TRUE(log.ok);
    EXPECT_EQ(log.nextRow, L >> 5);
}

TEST(RasterTest, PointsToFixedTruncatesAndSaturates) {
    const float in[] = {1.5f, -2.25f, 0.031f, -0.031f, 1e20f, -1e20f, NAN, 3.0f};
    int32_t out[8];
    KIV_PointsToFixed(4, in, out);
    // Values are multiplied by 32 and cut toward zero: -2.25 gives -72, and 0.031 * 32 = 0.992
    // gives 0 with either sign. NaN ends as INT32_MIN, which lies outside the scan's range just
    // like the overflowed values.
    const int32_t expected[8] = {48, -72, 0, 0, INT32_MAX, INT32_MIN, INT32_MIN, 96};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    // What saturated is refused rather than wrapped.
    std::vector<Cell> cells;
    EXPECT_FALSE(KIV_ScanPolygon(Collect, &cells, out, 0, 4, nullptr));
}

}  // namespace
