#include "game/landscape/landscape_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/math/kiv_raster.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/world/game.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"

namespace {

// An object whose world bounding sphere and movement the test sets.
class Ball : public Object {
  public:
    void GetBoundingSphere(float* centre, float* radius, bool) override {
        for (int i = 0; i < 3; ++i) centre[i] = m_centre[i];
        *radius = m_radius;
    }
    void GetMoveSpeeds(float* a, float* b, float* c) override {
        if (a != nullptr) *a = 0.0f;
        if (b != nullptr) *b = moving ? 1.0f : 0.0f;
        if (c != nullptr) *c = 1.0f;
    }
    void Place(float x, float y, float radius) {
        m_centre[0] = x;
        m_centre[1] = y;
        m_radius = radius;
    }
    void SetOverflowFlag() { SetFlags(OBJ_GRID_OVERFLOW, true); }
    bool moving = false;

  private:
    float m_centre[3] = {};
    float m_radius = 0.0f;
};

// A running Game whose grid covers [0, 10] x [0, 8] in unit cells (11 x 9
// cells, the overflow cell at 99).
class LandscapeGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        m_grid = m_game->m_landscapeGrid;
        ASSERT_TRUE(m_grid->Init(0.0f, 0.0f, 0.0f, 10.0f, 8.0f, 5.0f, 1.0f));
    }
    void TearDown() override {
        for (Ball* b : m_balls)
            if (b->IsAlive()) b->Remove();
        m_game->m_objects->Update(0.0f);
        m_game.reset();
    }
    Ball* MakeBall(float x, float y, float radius) {
        auto* b = new Ball();
        m_balls.push_back(b);
        b->Place(x, y, radius);
        b->SetSceneFlags(true, SCENE_VISIBLE);  // queues it for re-binning
        return b;
    }
    // The cells the object is linked to, in the object's own order.
    static std::vector<int32_t> Cells(Object* o) {
        std::vector<int32_t> cells;
        for (const LandscapeGridLink* l = o->GetSceneManagement()->links; l != nullptr; l = l->objectNext)
            cells.push_back(l->cell);
        return cells;
    }
    bool CellHolds(int32_t cell, Object* o) const {
        for (const LandscapeGridLink* l = m_grid->GetCellLinks(cell); l != nullptr; l = l->cellNext)
            if (l->object == o) return true;
        return false;
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    LandscapeGrid* m_grid = nullptr;
    std::vector<Ball*> m_balls;
};

TEST_F(LandscapeGridTest, InitSizesTheGridWithItsOverflowCell) {
    EXPECT_EQ(m_grid->GetCellsX(), 11);
    EXPECT_EQ(m_grid->GetCellsY(), 9);
    EXPECT_EQ(m_grid->GetOverflowIndex(), 99);
    EXPECT_EQ(LandscapeGrid::GetPoolUsers(), 1);
}

TEST_F(LandscapeGridTest, InitRefusesBadExtents) {
    const float nan = std::nanf("");
    const struct {
        float min, max, cell;
    } cases[] = {{0, 10, 0}, {0, 10, -1}, {10, 0, 1}, {0, nan, 1}, {0, 10, nan}, {-1e9f, 1e9f, 1e-3f}};
    for (const auto& c : cases) {
        LandscapeGrid grid;
        EXPECT_FALSE(grid.Init(c.min, c.min, 0, c.max, c.max, 1, c.cell))
            << c.min << " " << c.max << " " << c.cell;
        EXPECT_TRUE(grid.IsEmpty());
    }
    EXPECT_EQ(LandscapeGrid::GetPoolUsers(), 1);
}

// Spheres inside the extent, partly and far outside it, and objects that
// always go to the overflow cell.
TEST_F(LandscapeGridTest, ObjectsAreLinkedToTheCellsTheirSphereCovers) {
    const struct {
        float x, y, r;
        bool overflowFlag;
        std::vector<int32_t> cells;
    } cases[] = {
        {2.5f, 3.5f, 0.2f, false, {2 + 11 * 3}},                                              // one cell
        {4.0f, 4.5f, 0.7f, false, {3 + 11 * 3, 4 + 11 * 3, 3 + 44, 4 + 44, 3 + 55, 4 + 55}},  // 2 x 3
        {0.5f, 0.5f, 1.5f, false, {0, 1, 2, 11, 12, 13, 22, 23, 24, 99}},  // partly outside
        {0.5f, 0.5f, 0.9f, false, {0, 1, 11, 12}},   // less than a cell outside truncates to cell 0
        {50.0f, -40.0f, 1.0f, false, {10, 99}},      // far outside
        {2.5f, 3.5f, 0.2f, true, {2 + 11 * 3, 99}},  // flag 0x8000
    };
    for (const auto& c : cases) {
        Ball* b = MakeBall(c.x, c.y, c.r);
        if (c.overflowFlag) b->SetOverflowFlag();
        m_grid->Update();
        EXPECT_EQ(Cells(b), c.cells) << c.x << " " << c.y << " " << c.r;
        for (int32_t cell : c.cells) EXPECT_TRUE(CellHolds(cell, b)) << cell;
        b->Remove();
        EXPECT_TRUE(Cells(b).empty());
    }
    EXPECT_EQ(m_grid->CountLinks(), 0u);
}

// An object destroyed while still binned (or queued) takes its links with it.
TEST_F(LandscapeGridTest, AnObjectDestroyedWhileBinnedLeavesNoLink) {
    Ball* binned = MakeBall(2.5f, 3.5f, 0.7f);
    m_grid->Update();
    ASSERT_GT(m_grid->CountLinks(), 0u);
    Ball* queued = MakeBall(6.5f, 3.5f, 0.7f);  // queued, not yet binned
    m_balls.clear();
    delete binned;
    delete queued;
    EXPECT_EQ(m_grid->CountLinks(), 0u);
    m_grid->Update();  // would read the queued object
    EXPECT_EQ(m_grid->CountLinks(), 0u);
}

TEST_F(LandscapeGridTest, MovingKeepsTheLinksOfCellsThatStay) {
    Ball* b = MakeBall(2.0f, 2.0f, 0.5f);  // cells x 1-2, y 1-2
    m_grid->Update();
    const LandscapeGridLink* kept = b->GetSceneManagement()->links->objectNext->objectNext->objectNext;
    ASSERT_EQ(kept->cell, 2 + 22);
    b->Place(2.8f, 2.8f, 0.5f);  // cells x 2-3, y 2-3
    b->MarkSceneDirty();
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{2 + 22, 3 + 22, 2 + 33, 3 + 33}));
    EXPECT_EQ(b->GetSceneManagement()->links, kept);
    EXPECT_EQ(m_grid->CountLinks(), 4u);
}

// Two rectangles whose corner cells pack into the same 32-bit key (on a grid
// 1024 cells wide) are still told apart.
TEST_F(LandscapeGridTest, RebinningComparesTheWholeRectangle) {
    ASSERT_TRUE(m_grid->Init(0.0f, 0.0f, 0.0f, 1023.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_EQ(m_grid->GetCellsX(), 1024);
    Ball* b = MakeBall(1.5f, 1.0f, 1.4f);  // x 0-2, y 0-1, overflow
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{0, 1, 2, 1024, 1025, 1026, 2048}));
    b->Place(1.9f, 2.5f, 1.4f);  // x 0-3, y 1, overflow
    b->MarkSceneDirty();
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{1024, 1025, 1026, 1027, 2048}));
}

TEST_F(LandscapeGridTest, HidingGivesTheLinksBackAndShowingBinsAgain) {
    Ball* b = MakeBall(5.5f, 5.5f, 0.2f);
    m_grid->Update();
    const uint32_t free = LandscapeGrid::GetPoolFreeLinks();
    b->SetVisible(false);
    m_grid->Update();
    EXPECT_TRUE(Cells(b).empty());
    EXPECT_EQ(LandscapeGrid::GetPoolFreeLinks(), free + 1);
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
    b->SetVisible(true);
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{5 + 55}));
}

TEST_F(LandscapeGridTest, AnObjectThatStopsMovingIsBinnedOnceMoreThenLeavesTheList) {
    Ball* b = MakeBall(1.5f, 1.5f, 0.2f);
    b->moving = true;
    m_grid->Update();
    EXPECT_EQ(m_grid->GetRebinCount(), 1u);
    b->Place(3.5f, 1.5f, 0.2f);
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{3 + 11}));
    b->moving = false;
    b->Place(6.5f, 1.5f, 0.2f);
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{6 + 11}));
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
    b->Place(8.5f, 1.5f, 0.2f);  // unmarked: not re-binned
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{6 + 11}));
}

TEST_F(LandscapeGridTest, AnObjectCarriedByAMovingParentStaysQueued) {
    Ball* parent = MakeBall(1.5f, 1.5f, 0.2f);
    Ball* child = MakeBall(1.5f, 1.5f, 0.2f);
    parent->moving = true;
    Object::LockObject(nullptr, parent, child, nullptr, 0, 0);
    m_grid->Update();
    EXPECT_EQ(m_grid->GetRebinCount(), 2u);
    parent->moving = false;
    m_grid->Update();
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
    child->Unlock();
}

TEST_F(LandscapeGridTest, RemovedObjectsLeaveTheGridAndAreNotQueuedAgain) {
    Ball* b = MakeBall(1.5f, 1.5f, 0.2f);
    m_grid->Update();
    b->MarkSceneDirty();
    EXPECT_EQ(m_grid->GetRebinCount(), 1u);
    b->Remove();
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
    EXPECT_EQ(m_grid->CountLinks(), 0u);
    b->MarkSceneDirty();
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
}

TEST_F(LandscapeGridTest, ReleaseUnlinksEveryObjectAndTheNextInitBinsThemAfresh) {
    Ball* b = MakeBall(1.5f, 1.5f, 0.2f);
    m_grid->Update();
    m_grid->Release();
    EXPECT_TRUE(m_grid->IsEmpty());
    EXPECT_EQ(b->GetSceneManagement()->links, nullptr);
    EXPECT_EQ(LandscapeGrid::GetPoolUsers(), 0);
    EXPECT_EQ(LandscapeGrid::GetPoolLinks(), 0u);
    b->MarkSceneDirty();  // an empty grid takes nothing
    EXPECT_EQ(m_grid->GetRebinCount(), 0u);
    ASSERT_TRUE(m_grid->Init(0.0f, 0.0f, 0.0f, 10.0f, 8.0f, 5.0f, 1.0f));
    b->MarkSceneDirty();
    m_grid->Update();
    EXPECT_EQ(Cells(b), (std::vector<int32_t>{1 + 11}));
}

TEST_F(LandscapeGridTest, ThePoolGrowsByBlocksAndReusesFreedLinks) {
    std::vector<Ball*> balls;
    for (int i = 0; i < 200; ++i) balls.push_back(MakeBall(0.5f + float(i % 10), 0.5f + float(i / 25), 0.1f));
    m_grid->Update();
    EXPECT_EQ(LandscapeGrid::GetPoolLinks(), 2 * (LANDSCAPE_LINKS_PER_BLOCK - 1));
    for (Ball* b : balls) b->Remove();
    const uint32_t links = LandscapeGrid::GetPoolLinks();
    EXPECT_EQ(LandscapeGrid::GetPoolFreeLinks(), links);
    Ball* again = MakeBall(2.5f, 2.5f, 0.1f);
    m_grid->Update();
    EXPECT_EQ(Cells(again).size(), 1u);
    EXPECT_EQ(LandscapeGrid::GetPoolLinks(), links);
}

struct Visits {
    std::vector<std::pair<int32_t, int32_t>> cells;
    std::vector<Object*> objects;
};

void CountCell(const int32_t* cell, void* user) {
    static_cast<Visits*>(user)->cells.emplace_back(cell[0], cell[1]);
}
void CountObject(Object* object, void* user) {
    static_cast<Visits*>(user)->objects.push_back(object);
}

TEST_F(LandscapeGridTest, AVisitReportsEachCellAndObjectOnce) {
    Ball* wide = MakeBall(3.0f, 3.0f, 1.5f);      // many cells
    Ball* outside = MakeBall(-5.0f, 3.0f, 1.0f);  // border cell and overflow
    Ball* far = MakeBall(9.5f, 7.5f, 0.2f);       // not in the spans
    m_grid->Update();
    LandscapeSpanList spans{};
    spans.axis = 0;
    // Overlapping rows, a repeated row, and spans that reach beyond the grid.
    const LandscapeSpan list[] = {{-3, 4, 2}, {1, 5, 2}, {0, 20, 3}, {2, 3, 3}, {0, 4, 9}, {-5, -2, 1}};
    for (const LandscapeSpan& s : list) spans.spans[spans.count++] = s;
    Visits v;
    LandscapeGrid::VisitRegion(m_grid, &spans, &CountCell, &CountObject, &v);
    std::set<std::pair<int32_t, int32_t>> unique(v.cells.begin(), v.cells.end());
    EXPECT_EQ(unique.size(), v.cells.size());
    EXPECT_EQ(v.cells.size(), 6u + 11u);  // row 2: x 0-5; row 3: x 0-10
    EXPECT_EQ(v.objects.size(), 2u);
    EXPECT_NE(std::find(v.objects.begin(), v.objects.end(), wide), v.objects.end());
    EXPECT_NE(std::find(v.objects.begin(), v.objects.end(), outside), v.objects.end());
    EXPECT_EQ(std::find(v.objects.begin(), v.objects.end(), far), v.objects.end());
    // Spans along y, cells only.
    spans.axis = 1;
    spans.count = 1;
    spans.spans[0] = {0, 8, 10};
    Visits column;
    LandscapeGrid::VisitRegion(m_grid, &spans, &CountCell, nullptr, &column);
    EXPECT_EQ(column.cells.size(), 9u);
    EXPECT_EQ(column.cells.front(), std::make_pair(10, 0));
    EXPECT_TRUE(column.objects.empty());
    // Without any callback nothing is visited (and no stamp is spent).
    LandscapeGrid::VisitRegion(m_grid, &spans, nullptr, nullptr, &column);
}

TEST_F(LandscapeGridTest, TheOverflowCellIsVisitedLastWithAnObjectCallback) {
    MakeBall(2.5f, 2.5f, 0.2f);
    Ball* outside = MakeBall(20.0f, 20.0f, 1.0f);
    m_grid->Update();
    LandscapeSpanList spans{};
    spans.count = 1;
    spans.spans[0] = {2, 2, 2};
    Visits v;
    LandscapeGrid::VisitRegion(m_grid, &spans, nullptr, &CountObject, &v);
    ASSERT_EQ(v.objects.size(), 2u);
    EXPECT_EQ(v.objects.back(), outside);
}

// --- Region scans ---------------------------------------------------------------------------

LandscapeExtent Extent(int32_t nx, int32_t ny, float cell) {
    LandscapeExtent e;
    e.nx = nx;
    e.ny = ny;
    e.nz = 2;
    e.min[0] = -50.0f;
    e.min[1] = -30.0f;
    e.min[2] = -5.0f;
    e.max[0] = e.min[0] + cell * float(nx);
    e.max[1] = e.min[1] + cell * float(ny);
    e.max[2] = e.min[2] + cell * 2.0f;
    e.cellSize = cell;
    return e;
}

// Inside a set of planes as the scan means it: a point of the column (sampled
// on a fine lattice, at its foot and its top) lies inside every plane, with
// half a cell of margin on the first four, and slack cells more on all.
bool ColumnInside(const LandscapeExtent& e, const std::vector<float>& planes, int32_t x, int32_t y,
                  float slack) {
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (float wz : {e.min[2], e.max[2]}) {
                const float wx = e.min[0] + e.cellSize * (float(x) + float(i) / kSteps);
                const float wy = e.min[1] + e.cellSize * (float(y) + float(j) / kSteps);
                bool inside = true;
                for (size_t p = 0; p < planes.size() / 4 && inside; ++p) {
                    const float* pl = &planes[4 * p];
                    const float length = std::sqrt(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2]);
                    const float margin = ((p < 4 ? 0.5f : 0.0f) + slack) * e.cellSize;
                    inside = (pl[0] * wx + pl[1] * wy + pl[2] * wz + pl[3]) / length + margin >= 0.0f;
                }
                if (inside) return true;
            }
    return false;
}

std::set<std::pair<int32_t, int32_t>> Scan(const LandscapeExtent& e, const std::vector<float>& planes,
                                           const float* direction, LandscapeSpanList* spans) {
    LandscapeViewPolygon polygon;
    BuildLandscapeViewPolygon(e, planes.data(), int32_t(planes.size() / 4), direction, &polygon);
    ScanLandscapePolygon(polygon, spans);
    std::set<std::pair<int32_t, int32_t>> cells;
    for (uint32_t i = 0; i < spans->count; ++i)
        for (int32_t c = spans->spans[i].first; c <= spans->spans[i].last; ++c)
            cells.insert(spans->axis == 0 ? std::make_pair(c, spans->spans[i].row)
                                          : std::make_pair(spans->spans[i].row, c));
    return cells;
}

// Four side planes of a view from (ex, ey) looking along (dx, dy) with the
// half angle, a near and a far plane.
std::vector<float> Frustum(float ex, float ey, float dx, float dy, float halfAngle, float nearD, float farD) {
    const float length = std::sqrt(dx * dx + dy * dy);
    dx /= length;
    dy /= length;
    std::vector<float> planes;
    for (float side : {-1.0f, 1.0f}) {
        // The side plane's inward normal: the view direction turned by 90 - half angle.
        const float a = side * (90.0f - halfAngle) * float(M_PI) / 180.0f;
        const float nx = dx * std::cos(a) - dy * std::sin(a);
        const float ny = dx * std::sin(a) + dy * std::cos(a);
        planes.insert(planes.end(), {nx, ny, 0.0f, -(nx * ex + ny * ey)});
    }
    planes.insert(planes.end(), {0.0f, 0.0f, 1.0f, 1000.0f});   // below: everything
    planes.insert(planes.end(), {0.0f, 0.0f, -1.0f, 1000.0f});  // above: everything
    planes.insert(planes.end(), {dx, dy, 0.0f, -(dx * ex + dy * ey) - nearD});
    planes.insert(planes.end(), {-dx, -dy, 0.0f, (dx * ex + dy * ey) + farD});
    return planes;
}

TEST(LandscapeScanTest, ViewSpansCoverExactlyTheColumnsInsideTheFrustum) {
    const LandscapeExtent e = Extent(40, 30, 2.0f);
    // One view for each of the eight scan orders.
    const struct {
        float ex, ey, dx, dy, half, nearD, farD;
        uint32_t order;
    } views[] = {
        {-50.0f, -30.0f, 1.0f, 1.0f, 30.0f, 1.0f, 60.0f, 0},
        {-40.0f, 0.0f, 1.0f, 0.3f, 30.0f, 1.0f, 50.0f, 1},
        {10.0f, -25.0f, -0.3f, 1.0f, 30.0f, 1.0f, 50.0f, 2},
        {0.0f, 0.0f, -1.0f, 0.2f, 20.0f, 1.0f, 40.0f, 3},
        {10.0f, 10.0f, 0.3f, -1.0f, 45.0f, 1.0f, 35.0f, 4},
        {-45.0f, 20.0f, 1.0f, -0.4f, 30.0f, 1.0f, 60.0f, 5},
        {-10.0f, 25.0f, -0.2f, -1.0f, 35.0f, 1.0f, 45.0f, 6},
        {40.0f, 40.0f, -1.0f, -0.7f, 25.0f, 5.0f, 100.0f, 7},
    };
    for (const auto& view : views) {
        EXPECT_EQ(LandscapeSystem::ChooseScanOrder(view.dx, view.dy), view.order);
        const std::vector<float> planes =
            Frustum(view.ex, view.ey, view.dx, view.dy, view.half, view.nearD, view.farD);
        const float direction[3] = {view.dx, view.dy, 0.0f};
        LandscapeSpanList spans{};
        const auto scanned = Scan(e, planes, direction, &spans);
        // Every column inside is scanned (the polygon's points are kept to
        // 1/32 of a cell, so columns that only graze it by less may go), and
        // every scanned column lies within a cell of the inside.
        int missing = 0, extra = 0;
        for (int32_t x = 0; x < e.nx; ++x)
            for (int32_t y = 0; y < e.ny; ++y)
                if (ColumnInside(e, planes, x, y, -0.05f) && !scanned.count({x, y})) ++missing;
        for (const auto& cell : scanned)
            if (!ColumnInside(e, planes, cell.first, cell.second, 1.0f)) ++extra;
        EXPECT_EQ(missing, 0) << view.ex << " " << view.ey;
        EXPECT_EQ(extra, 0) << view.ex << " " << view.ey;
        EXPECT_GT(scanned.size(), 20u);
        EXPECT_EQ(spans.axis, std::fabs(view.dx) > std::fabs(view.dy) ? 1u : 0u);
        // One span per row, the rows front to back along the view direction.
        const bool backwards = spans.axis == 0 ? view.dy < 0.0f : view.dx < 0.0f;
        for (uint32_t i = 1; i < spans.count; ++i)
            EXPECT_EQ(spans.spans[i].row - spans.spans[i - 1].row, backwards ? -1 : 1) << view.order;
    }
}

TEST(LandscapeScanTest, TheScanOrderFollowsTheViewDirection) {
    const struct {
        float x, y;
        uint32_t order;
    } cases[] = {{0.2f, 1.0f, 0},  {1.0f, 0.2f, 1},  {-0.2f, 1.0f, 2},  {-1.0f, 0.2f, 3},
                 {0.2f, -1.0f, 4}, {1.0f, -0.2f, 5}, {-0.2f, -1.0f, 6}, {-1.0f, -0.2f, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(LandscapeSystem::ChooseScanOrder(c.x, c.y), c.order) << c.x << " " << c.y;
    // Rows come front to back: looking towards -y, the first span is the highest row.
    const LandscapeExtent e = Extent(10, 10, 1.0f);
    const float down[3] = {0.2f, -1.0f, 0.0f};
    LandscapeSpanList spans{};
    Scan(e, {}, down, &spans);
    ASSERT_EQ(spans.count, 11u);  // rows 0 to 10: the rectangle's far edge touches row 10
    EXPECT_EQ(spans.spans[0].row, 10);
    EXPECT_EQ(spans.spans[10].row, 0);
}

TEST(LandscapeScanTest, PlanesThatLeaveFewerThanThreePointsGiveNoSpans) {
    const LandscapeExtent e = Extent(10, 10, 1.0f);
    const float direction[3] = {0.0f, 1.0f, 0.0f};
    LandscapeSpanList spans{};
    // The whole landscape is behind the plane (x < -1000).
    EXPECT_TRUE(Scan(e, {-1.0f, 0.0f, 0.0f, -1000.0f}, direction, &spans).empty());
    EXPECT_EQ(spans.count, 0u);
    // Three planes that leave a sliver of two points at most.
    LandscapeViewPolygon polygon;
    const float sliver[12] = {1, 0, 0, -0.5f, -1, 0, 0, 0.5f, 0, 1, 0, -1000.0f};
    BuildLandscapeViewPolygon(e, sliver, 3, direction, &polygon);
    EXPECT_LT(polygon.count, 3);
    ScanLandscapePolygon(polygon, &spans);
    EXPECT_EQ(spans.count, 0u);
}

TEST(LandscapeScanTest, SpansBeyondTheHundredAndTwentyEighthAreDropped) {
    const LandscapeExtent e = Extent(20, 200, 1.0f);
    const float direction[3] = {0.0f, 1.0f, 0.0f};
    LandscapeSpanList spans{};
    Scan(e, {}, direction, &spans);
    EXPECT_EQ(spans.count, LANDSCAPE_MAX_SPANS);
    EXPECT_EQ(spans.spans[LANDSCAPE_MAX_SPANS - 1].row, int32_t(LANDSCAPE_MAX_SPANS - 1));
}

}  // namespace
