#include <gtest/gtest.h>

#include "game/ai/generic_ai_object.h"

namespace {

// A failing check on a state names it with its number, as the channel's
// "ai <n> state <s>" lines give the number alone.
TEST(AIStateNamesTest, StatesPrintWithTheirNamesAndNumbers) {
    EXPECT_EQ(testing::PrintToString(AI_STATE_IDLE), "AI_STATE_IDLE (1)");
    EXPECT_EQ(testing::PrintToString(AI_STATE_FIRE_FROM_STANCE), "AI_STATE_FIRE_FROM_STANCE (10)");
    EXPECT_EQ(testing::PrintToString(AI_STATE_WSBH_HOLD), "AI_STATE_WSBH_HOLD (413)");
    EXPECT_EQ(testing::PrintToString(AIState(999)), "no AI state (999)");
    EXPECT_STREQ(AIStateName(AI_STATE_DEATH_ANIM), "AI_STATE_DEATH_ANIM");
    EXPECT_EQ(AIStateName(3), nullptr);
}

}  // namespace
