#include <gtest/gtest.h>

#include "engine/core/kiv_clock.h"
#include "tests/support/fake_clock.h"

namespace {

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.SetSeconds(10.0);
        KIV_ClockReset();
    }
    // Advances real time and steps the clock once.
    void Frame(double seconds) {
        fake.Advance(seconds);
        KIV_ClockStep();
    }
    FakeClock fake;
    KIV_Clock& c = g_kivClock;
};

TEST_F(ClockTest, ResetSetsInitialValues) {
    EXPECT_FLOAT_EQ(c.dt, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(c.timeScale, 1.0f);
    EXPECT_EQ(c.pauseCount, 0u);
    EXPECT_FLOAT_EQ(c.now, 0.0f);  // real time counts from the reset
}

TEST_F(ClockTest, NormalFramesAdvanceByRealTime) {
    Frame(0.1);
    EXPECT_NEAR(c.dt, 0.1f, 1e-5);
    EXPECT_NEAR(c.now, 0.1f, 1e-5);
    Frame(0.02);
    EXPECT_NEAR(c.dt, 0.02f, 1e-5);
    EXPECT_NEAR(c.now, 0.12f, 1e-5);
}

TEST_F(ClockTest, HitchIsCappedAndForgotten) {
    Frame(0.1);
    Frame(2.0);
    EXPECT_NEAR(c.dt, 0.25f, 1e-5);
    EXPECT_NEAR(c.now, 0.35f, 1e-5);
    Frame(0.05);  // the next normal frame has a normal dt again
    EXPECT_NEAR(c.dt, 0.05f, 1e-5);
    EXPECT_NEAR(c.now, 0.40f, 1e-5);
}

TEST_F(ClockTest, NestedPausesAddOnlyTheOutermostSpan) {
    Frame(0.1);
    KIV_ClockPause(true);
    fake.Advance(0.5);
    KIV_ClockPause(true);
    fake.Advance(0.5);
    KIV_ClockStep();
    EXPECT_EQ(c.dt, 0.0f);  // while paused, dt is exactly 0 and now keeps its value
    EXPECT_NEAR(c.now, 0.1f, 1e-5);
    KIV_ClockPause(false);
    fake.Advance(0.5);
    KIV_ClockStep();
    EXPECT_EQ(c.dt, 0.0f);  // still paused once
    KIV_ClockPause(false);
    Frame(0.1);
    EXPECT_NEAR(c.dt, 0.1f, 1e-5);  // no jump for the 1.5 s paused stretch
    EXPECT_NEAR(c.now, 0.2f, 1e-5);
    KIV_ClockPause(false);  // a resume without a pause changes nothing
    EXPECT_EQ(c.pauseCount, 0u);
}

TEST_F(ClockTest, SlowMotionScalesTime) {
    struct Case {
        float factor;
        float expected;
    };
    // A negative factor is turned into 0.2 by the game before it reaches the clock.
    for (Case k : {Case{0.5f, 0.05f}, Case{0.2f, 0.02f}, Case{1.0f, 0.1f}}) {
        KIV_ClockReset();
        c.slowMotionOn = true;
        c.slowFactor = k.factor;
        Frame(0.1);
        EXPECT_NEAR(c.dt, k.expected, 1e-5) << k.factor;
        EXPECT_NEAR(c.now, k.expected, 1e-5) << k.factor;
    }
}

TEST_F(ClockTest, TimeScaleMultipliesDtButNotNow) {
    c.timeScale = 2.0f;
    Frame(0.2);
    EXPECT_NEAR(c.dt, 0.25f, 1e-5);  // 0.4 capped
    EXPECT_NEAR(c.now, 0.2f, 1e-5);
}

}  // namespace
