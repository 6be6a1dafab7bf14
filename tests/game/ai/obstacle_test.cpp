// Objects marking the pathing grid: a standing object's footprint, a moving
// object's one cell, an AI character's own cell, and a building's ground
// spots checked against the cells at its start.
#include <gtest/gtest.h>

#include <vector>

#include "game/levelobjects/default_game_object.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

class ObstacleTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        ASSERT_TRUE(LoadTemplates(
            {{"crate_props", {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("pinned", false)}},
             {"cart_props",
              {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
               PropValue::Bool("pinned", false)}},
             {"grunt_props", {PropValue::Float("collision_radius", 2.0f)}}},
            {{"crate", {}, {}, "crate_props"},
             {"cart", {}, {}, "cart_props"},
             {"grunt", {}, {}, "grunt_props"}}));
        m_grid = Grid(std::vector<std::string>(6, "......"));
    }
    // The cells (column, row) with the occupied bit.
    std::vector<std::pair<int, int>> Occupied() const {
        std::vector<std::pair<int, int>> cells;
        for (int r = 0; r < m_grid->GetHeight(); ++r)
            for (int c = 0; c < m_grid->GetWidth(); ++c)
                if ((m_grid->GetCellBits(r, c) & 2u) != 0) cells.emplace_back(c, r);
        return cells;
    }
    PathingGrid* m_grid = nullptr;
};

using Cells = std::vector<std::pair<int, int>>;

TEST_F(ObstacleTest, AStandingObjectMarksItsFootprintUntilItGoes) {
    // A box 12 wide round (25, 25): x and y 19 .. 31, columns and rows 1 to 3.
    BoxModel box({{-6, -6, 0, 6, 6, 5}});
    auto* crate = Make<DefaultGameObject>("crate", 25.0f, 25.0f, 0.0f, 1023, &box.model);
    Cells expected;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) expected.emplace_back(c, r);
    EXPECT_EQ(Occupied(), expected);
    EXPECT_EQ(m_grid->CountBlockedCells(), 0u);  // objects occupy; only level geometry blocks
    crate->Remove();
    EXPECT_EQ(Occupied(), Cells{});
}

TEST_F(ObstacleTest, AMovingObjectMarksTheOneCellItStandsOn) {
    auto* cart = Make<DefaultGameObject>("cart", 43.0f, 17.0f, 0.0f);
    Frame();  // in the world, moving: its update marks where it is
    ASSERT_TRUE(cart->IsMoving());
    EXPECT_EQ(Occupied(), (Cells{{4, 1}}));
    // Elsewhere the next frame: the old cell is let go.
    const float moved[3] = {12.0f, 52.0f, 0.0f};
    cart->SetPosition(false, moved);
    Frame();
    EXPECT_EQ(Occupied(), (Cells{{1, 5}}));
    cart->MarkPathObstacle(0, 2);
    EXPECT_EQ(Occupied(), Cells{});
    cart->Remove();
}

TEST_F(ObstacleTest, AnAIMarksItsCellWhileItTouchesSomethingAndFreesItOnRemoval) {
    ProbeAI* ai = MakeAI(35.0f, 35.0f);
    ai->MarkPathObstacle(1, 2);
    EXPECT_EQ(Occupied(), (Cells{{3, 3}}));
    EXPECT_NE(ai->GetAIFlags() & AI_OBSTACLE_MARKED, 0u);
    // A cell already taken is left to its owner.
    ProbeAI* other = MakeAI(36.0f, 34.0f);
    other->MarkPathObstacle(1, 2);
    EXPECT_EQ(other->GetAIFlags() & AI_OBSTACLE_MARKED, 0u);
    other->Remove();
    EXPECT_EQ(Occupied(), (Cells{{3, 3}}));
    ai->Remove();
    EXPECT_EQ(Occupied(), Cells{});
}

}  // namespace
