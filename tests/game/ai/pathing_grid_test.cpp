// The pathing grid: cells built from mesh triangles by their material class,
// the cell queries, and the A* search with its line test, tie rules and
// smoothing, on small grids drawn as text.
#include "game/ai/pathing_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A grid whose cell (column c, row r) is the text's line r, character c:
// '#' blocked by level geometry, anything else free. Origin (0, 0).
void Draw(PathingGrid* grid, const std::vector<std::string>& rows) {
    const float width = float(rows[0].size()), height = float(rows.size());
    const float bounds[6] = {0.0f, 0.0f, 0.0f, 10.0f * width - 1.0f, 10.0f * height - 1.0f, 10.0f};
    ASSERT_TRUE(grid->BeginBuild(bounds));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#') grid->SetCellBits(int32_t(r), int32_t(c), 1, true);
    grid->EndBuild();
    ASSERT_EQ(grid->GetWidth(), int32_t(width));
    ASSERT_EQ(grid->GetHeight(), int32_t(height));
}

// The centre of a cell.
std::vector<float> Centre(int column, int row) {
    return {10.0f * float(column) + 5.0f, 10.0f * float(row) + 5.0f, 0.0f};
}

struct Search {
    int32_t result = 0;
    int32_t count = 0;
    PathWaypoint waypoints[PathingGrid::kMaxWaypoints] = {};
};

Search Find(PathingGrid* grid, const std::vector<float>& start, const std::vector<float>& goal,
            int32_t maximum = PathingGrid::kMaxWaypoints) {
    Search s;
    s.result = grid->FindPath(goal.data(), start.data(), maximum, &s.count, s.waypoints);
    return s;
}

// Triangles of a 5 x 5 grid over (0, 0) .. (49, 49).
using Triangle = float[3][3];
const float kBounds5[6] = {0.0f, 0.0f, 0.0f, 49.0f, 49.0f, 10.0f};
// Within cell (2, 2): a vertical face, and a flat floor.
const Triangle kSteepInCell = {{22, 22, 0}, {28, 22, 0}, {25, 22, 8}};
const Triangle kFloorInCell = {{21, 21, 0}, {29, 21, 0}, {25, 29, 0}};

// --- Build ------------------------------------------------------------------------------------

TEST(PathingGridBuild, MeshClassesDecideTheCellWhateverTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<const Triangle*, const char*>> meshes;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"steep face alone", {{&kSteepInCell, nullptr}}, true},
        {"flat ordinary floor", {{&kFloorInCell, "grass"}}, false},
        {"walkable after steep", {{&kSteepInCell, "rock"}, {&kFloorInCell, "ground_path_1"}}, false},
        {"walkable before steep", {{&kFloorInCell, "path_road"}, {&kSteepInCell, "rock"}}, false},
        {"no-path alone, flat", {{&kFloorInCell, "pit_nonpath"}}, true},
        {"no-path before walkable", {{&kFloorInCell, "nonpath_x"}, {&kFloorInCell, "path_y"}}, true},
        {"no-path after walkable", {{&kFloorInCell, "path_y"}, {&kFloorInCell, "nonpath_x"}}, true},
    };
    for (const Case& c : cases) {
        PathingGrid grid;
        ASSERT_TRUE(grid.BeginBuild(kBounds5));
        for (const auto& [triangle, material] : c.meshes) grid.AddTriangle(*triangle, material);
        grid.EndBuild();
        EXPECT_EQ(!grid.IsCellFree(2, 2), c.blocked) << c.name;
        EXPECT_EQ(grid.CountBlockedCells(), c.blocked ? 1u : 0u) << c.name;
    }
}

TEST(PathingGridBuild, ASteepFaceBlocksOnlyTheCellsItsFootprintCovers) {
    // A steep slope over the lower-right half of the grid: below the diagonal y = x.
    const Triangle slope = {{5, 5, 0}, {45, 5, 0}, {45, 45, 100}};
    PathingGrid grid;
    ASSERT_TRUE(grid.BeginBuild(kBounds5));
    grid.AddTriangle(slope, nullptr);
    grid.EndBuild();
    EXPECT_FALSE(grid.IsCellFree(0, 0));
    EXPECT_FALSE(grid.IsCellFree(0, 4));
    EXPECT_FALSE(grid.IsCellFree(2, 2));
    EXPECT_FALSE(grid.IsCellFree(1, 3));
    EXPECT_TRUE(grid.IsCellFree(2, 0));  // above the diagonal
    EXPECT_TRUE(grid.IsCellFree(4, 0));
    EXPECT_TRUE(grid.IsCellFree(4, 1));
}

TEST(PathingGridBuild, OriginSizeAndTheEdgesOfTheGrid) {
    struct Case {
        float minimum, maximum;
        float origin;
        int32_t cells;
    };
    const std::vector<Case> cases = {
        {0.0f, 49.0f, 0.0f, 5},    {12.5f, 40.0f, 10.5f, 3},
        {-3.5f, 20.0f, -10.5f, 4}, {-60.0f, 60.0f, -70.0f, 14},  // a negative minimum always moves down
        {-7.0f, -1.0f, -10.0f, 1},
    };
    for (const Case& c : cases) {
        PathingGrid grid;
        const float bounds[6] = {c.minimum, c.minimum, 0.0f, c.maximum, c.maximum, 1.0f};
        ASSERT_TRUE(grid.BeginBuild(bounds));
        grid.EndBuild();
        EXPECT_FLOAT_EQ(grid.GetOriginX(), c.origin) << c.minimum;
        EXPECT_FLOAT_EQ(grid.GetOriginY(), c.origin) << c.minimum;
        EXPECT_EQ(grid.GetWidth(), c.cells) << c.minimum;
        const uint8_t* bits = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(grid.GetBits(&bits, &size));
        EXPECT_EQ(size, uint32_t(c.cells * c.cells / 4 + 1));
    }
    PathingGrid grid;
    ASSERT_TRUE(grid.BeginBuild(kBounds5));
    grid.EndBuild();
    int32_t column = -1, row = -1;
    EXPECT_FALSE(grid.WorldToCell(0.0f, 20.0f, &column, &row));  // on originX: outside
    EXPECT_FALSE(grid.WorldToCell(20.0f, 0.0f, &column, &row));
    EXPECT_TRUE(grid.WorldToCell(49.0f, 49.0f, &column, &row));  // on maxX: inside
    EXPECT_EQ(column, 4);
    EXPECT_EQ(row, 4);
    EXPECT_FALSE(grid.WorldToCell(49.01f, 20.0f, &column, &row));
    EXPECT_TRUE(grid.WorldToCell(0.01f, 10.0f, &column, &row));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(grid.IsWalkableAt(0.0f, 5.0f));
    EXPECT_TRUE(grid.IsWalkableAt(5.0f, 5.0f));
}

TEST(PathingGridBuild, TwoBitsACellPackedFourToAByte) {
    PathingGrid grid;
    ASSERT_TRUE(grid.BeginBuild(kBounds5));
    grid.EndBuild();
    grid.SetCellBits(1, 2, 2, true);  // cell index 7: byte 1, bits 6-7
    grid.SetCellBits(0, 0, 7, true);  // masked to both bits
    const uint8_t* bits = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(grid.GetBits(&bits, &size));
    EXPECT_EQ(bits[0], 0x03);
    EXPECT_EQ(bits[1], 0x80);
    EXPECT_FALSE(grid.IsCellFree(1, 2));
    EXPECT_EQ(grid.CountBlockedCells(), 1u);  // the occupied mark is not level geometry
    grid.SetCellBits(1, 2, 2, false);
    EXPECT_TRUE(grid.IsCellFree(1, 2));
    grid.SetCellBits(9, 9, 1, true);  // outside: ignored
    grid.SetCellBits(-1, 0, 1, true);
    EXPECT_FALSE(grid.IsCellFree(9, 9));
}

TEST(PathingGridBuild, BoundsTooWideOrNotFiniteGiveNoGridAndQueriesAnswerOutside) {
    PathingGrid grid;
    const float wide[6] = {0.0f, 0.0f, 0.0f, 10.0f * 16384.0f + 5.0f, 100.0f, 1.0f};
    EXPECT_FALSE(grid.BeginBuild(wide));
    grid.EndBuild();
    EXPECT_FALSE(grid.IsBuilt());
    const float nan[6] = {std::nanf(""), 0.0f, 0.0f, 100.0f, 100.0f, 1.0f};
    EXPECT_FALSE(grid.BeginBuild(nan));
    int32_t column = 0, row = 0;
    EXPECT_FALSE(grid.WorldToCell(5.0f, 5.0f, &column, &row));
    EXPECT_FALSE(grid.IsWalkableAt(5.0f, 5.0f));
    EXPECT_FALSE(grid.GetBits(nullptr, nullptr));
    Search s = Find(&grid, {5, 5, 0}, {25, 5, 0});
    EXPECT_EQ(s.result, PATH_FAILED);
    EXPECT_EQ(s.count, 0);
    const float widest[6] = {0.0f, 0.0f, 0.0f, 10.0f * 16383.0f, 5.0f, 1.0f};
    EXPECT_TRUE(grid.BeginBuild(widest));
    grid.EndBuild();
    EXPECT_EQ(grid.GetWidth(), 16384);
}

// --- Search -----------------------------------------------------------------------------------

TEST(PathingGridSearch, OpenLineOfSightGivesTheExactGoalWithoutASearch) {
    PathingGrid grid;
    Draw(&grid, {".....", ".....", "....."});
    const std::vector<float> goal = {43.5f, 27.25f, 3.0f};
    Search s = Find(&grid, {6, 4, 0}, goal);
    EXPECT_EQ(s.result, PATH_FOUND);
    ASSERT_EQ(s.count, 1);
    EXPECT_FLOAT_EQ(s.waypoints[0].x, 43.5f);
    EXPECT_FLOAT_EQ(s.waypoints[0].y, 27.25f);
    EXPECT_FLOAT_EQ(s.waypoints[0].z, 3.0f);
    // Start and goal in one cell.
    s = Find(&grid, {21, 21, 0}, {28, 28, 0});
    EXPECT_EQ(s.result, PATH_FOUND);
    EXPECT_EQ(s.count, 1);
}

TEST(PathingGridSearch, ABlockedGoalCellMovesTheGoalToTheLastFreeCellOnTheLine) {
    PathingGrid grid;
    Draw(&grid, {".....", "....#", "....."});
    Search s = Find(&grid, {5, 15, 0}, {45, 15, 0});
    EXPECT_EQ(s.result, PATH_NEAREST);
    ASSERT_EQ(s.count, 1);
    EXPECT_FLOAT_EQ(s.waypoints[0].x, 35.0f);
    EXPECT_FLOAT_EQ(s.waypoints[0].y, 15.0f);
    EXPECT_EQ(s.waypoints[0].column, 3);
}

TEST(PathingGridSearch, ARouteAroundAWallIsSmoothedToItsCorners) {
    PathingGrid grid;
    Draw(&grid, {".#...", ".#...", ".#...", "....."});
    const std::vector<float> goal = {24.0f, 3.0f, 1.0f};
    Search s = Find(&grid, Centre(0, 0), goal);
    EXPECT_EQ(s.result, PATH_FOUND);
    ASSERT_EQ(s.count, 4);
    const float expected[4][2] = {{5, 25}, {15, 35}, {25, 35}, {24, 3}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s.waypoints[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(s.waypoints[i].y, expected[i][1]) << i;
    }
    EXPECT_FLOAT_EQ(s.waypoints[3].z, 1.0f);  // the goal's own point
    // At most the asked number of waypoints, from the start.
    s = Find(&grid, Centre(0, 0), goal, 2);
    ASSERT_EQ(s.count, 2);
    EXPECT_FLOAT_EQ(s.waypoints[1].x, 15.0f);
    EXPECT_FLOAT_EQ(s.waypoints[1].y, 35.0f);
}

TEST(PathingGridSearch, AmongEqualCostsTheLatestPushIsExpandedFirst) {
    // Two equal routes round the block: the +y neighbour, pushed after the
    // -y one with the same cost, comes out first and its side wins.
    PathingGrid grid;
    Draw(&grid, {"...", ".#.", "..."});
    Search s = Find(&grid, Centre(0, 1), Centre(2, 1));
    EXPECT_EQ(s.result, PATH_FOUND);
    ASSERT_EQ(s.count, 3);
    EXPECT_FLOAT_EQ(s.waypoints[0].x, 15.0f);
    EXPECT_FLOAT_EQ(s.waypoints[0].y, 25.0f);
    EXPECT_FLOAT_EQ(s.waypoints[1].x, 25.0f);
    EXPECT_FLOAT_EQ(s.waypoints[1].y, 25.0f);
    EXPECT_FLOAT_EQ(s.waypoints[2].y, 15.0f);
}

TEST(PathingGridSearch, AnUnreachableGoalGivesTheNearestReachedCell) {
    PathingGrid grid;
    Draw(&grid, {"......", "....##", "....#."});
    Search s = Find(&grid, Centre(0, 0), Centre(5, 2));
    EXPECT_EQ(s.result, PATH_NEAREST);
    ASSERT_GE(s.count, 1);
    const PathWaypoint& last = s.waypoints[s.count - 1];
    // The nearest free cells reachable are two cells from the goal.
    const float dc = float(last.column - 5), dr = float(last.row - 2);
    EXPECT_FLOAT_EQ(std::sqrt(dc * dc + dr * dr), 2.0f);
    EXPECT_FLOAT_EQ(last.x, 10.0f * float(last.column) + 5.0f);
    // A start walled in on every side reaches nothing.
    PathingGrid closed;
    Draw(&closed, {".#...", "##..."});
    s = Find(&closed, Centre(0, 0), Centre(4, 1));
    EXPECT_EQ(s.result, PATH_FAILED);
    EXPECT_EQ(s.count, 0);
}

TEST(PathingGridSearch, ARouteOfMoreThan400CellsEndsAtACellCentre) {
    // A corridor out along row 0 and back along row 2, the wall between:
    // 503 cells from start to goal.
    std::string top(251, '.'), wall(251, '#'), bottom(251, '.');
    wall[250] = '.';
    PathingGrid grid;
    Draw(&grid, {top, wall, bottom});
    const std::vector<float> goal = {3.0f, 27.0f, 0.0f};
    Search s = Find(&grid, Centre(0, 0), goal);
    EXPECT_EQ(s.result, PATH_FOUND);
    ASSERT_GE(s.count, 1);
    const PathWaypoint& last = s.waypoints[s.count - 1];
    // The first 400 cells: 251 along row 0, two down, 147 back along row 2.
    EXPECT_EQ(last.row, 2);
    EXPECT_EQ(last.column, 103);
    EXPECT_FLOAT_EQ(last.x, 1035.0f);
    EXPECT_FLOAT_EQ(last.y, 25.0f);
}

TEST(PathingGridSearch, PointsOffTheGridTakeItsNearestCells) {
    PathingGrid grid;
    Draw(&grid, {".....", ".###.", "....."});
    // Far off in every direction: clamped, never keyed outside the grid.
    Search s = Find(&grid, {-1e7f, 15.0f, 0.0f}, {1e9f, 15.0f, 0.0f});
    EXPECT_NE(s.result, PATH_FAILED);
    ASSERT_GE(s.count, 1);
    EXPECT_EQ(s.waypoints[s.count - 1].column, 4);
    s = Find(&grid, {5.0f, 5.0f, 0.0f}, {std::nanf(""), 5.0f, 0.0f});
    EXPECT_EQ(s.result, PATH_FAILED);
}

}  // namespace
