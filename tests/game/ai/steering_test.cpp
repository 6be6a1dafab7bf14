// Steering routines and motion clips: the velocities and offsets they give,
// the ballistic launch (with its degenerate inputs), and the clip's length
// and shape.
#include "game/ai/steering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/ai/motion_clip.h"

namespace {

float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(Steering, ArriveSlowsInsideItsRadius) {
    const float position[3] = {0, 0, 0};
    float out[3];
    const float near[3] = {3, 4, 0};  // 5 units, inside the radius
    EXPECT_FLOAT_EQ(SteerArrive(near, out, position, 10.0f, 2.0f, 6.0f), 3.0f);
    EXPECT_FLOAT_EQ(out[0], 6.0f);
    EXPECT_FLOAT_EQ(out[1], 8.0f);
    const float far[3] = {30, 40, 0};  // 50 units: the speed is gain x radius
    SteerArrive(far, out, position, 10.0f, 2.0f, 6.0f);
    EXPECT_NEAR(Length(out), 20.0f, 1e-4f);
    EXPECT_FLOAT_EQ(SteerArrive(far, out, position, 10.0f, 0.0f, 6.0f), 0.0f);
    EXPECT_FLOAT_EQ(Length(out), 0.0f);
}

TEST(Steering, ApproachClampedKeepsTheRawOffsetInItsDeadZone) {
    struct Case {
        float distance, expectedLength;
        bool lengthWritten;
    };
    // minimum 2, maximum 8, factor 0.5, dead zone 1
    const Case cases[] = {{0.5f, 0.5f, false},
                          {1.0f, 1.0f, false},
                          {3.0f, 2.0f, true},
                          {10.0f, 5.0f, true},
                          {40.0f, 8.0f, true}};
    for (const Case& c : cases) {
        const float position[3] = {1, 1, 1}, target[3] = {1 + c.distance, 1, 1};
        float out[3], length = -1.0f;
        EXPECT_FLOAT_EQ(SteerApproachClamped(position, target, out, &length, 2.0f, 8.0f, 0.5f, 1.0f),
                        c.distance);
        EXPECT_FLOAT_EQ(out[0], c.expectedLength) << c.distance;
        EXPECT_FLOAT_EQ(length, c.lengthWritten ? c.expectedLength : -1.0f) << c.distance;
    }
}

TEST(Steering, SeekInConeWeighsTargetsAcrossTheFacing) {
    const float position[3] = {0, 0, 0}, facing[3] = {1, 0, 0};
    float out[3];
    const float ahead[3] = {10, 0, 0};
    EXPECT_FLOAT_EQ(SteerSeekInCone(ahead, out, position, facing, 0.0f, 2.0f, 4.0f, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(Length(out), 0.0f);
    const float across[3] = {0, 10, 0};
    SteerSeekInCone(across, out, position, facing, 0.0f, 2.0f, 4.0f, 1.0f);
    EXPECT_FLOAT_EQ(out[1], 20.0f);
    const float behind[3] = {-10, 0, 0};  // a negative dot product counts as across
    SteerSeekInCone(behind, out, position, facing, 0.0f, 2.0f, 4.0f, 1.0f);
    EXPECT_FLOAT_EQ(out[0], -20.0f);
    const float diagonal[3] = {10, 10, 0};  // s = sqrt(1/2), squared by the exponent
    SteerSeekInCone(diagonal, out, position, facing, 0.0f, 1.0f, 4.0f, 2.0f);
    EXPECT_NEAR(out[0], 5.0f, 1e-4f);
}

TEST(Steering, LaunchTowardAHighTargetMeetsItOnTheWayDown) {
    const float gravity = -64.3481f;
    const float start[3] = {0, 0, 0};
    const float high[3] = {100, 0, 200};
    float fixed[3], free[3];
    CalcLaunchVelocity(fixed, start, high, 50.0f, gravity, true);
    CalcLaunchVelocity(free, start, high, 50.0f, gravity, false);
    EXPECT_FLOAT_EQ(fixed[0], 50.0f);
    EXPECT_FLOAT_EQ(free[2], fixed[2]);  // the climb stays
    EXPECT_LT(free[0], 50.0f);
    // At the flight time of the lowered speed the shot is at the target's
    // height, falling.
    const float t = 100.0f / free[0];
    EXPECT_NEAR(free[2] * t + 0.5f * gravity * t * t, 200.0f, 0.05f);
    EXPECT_LT(free[2] + gravity * t, 0.0f);
    // Level with or below the start the fixed-speed answer stands.
    for (float z : {0.0f, -30.0f}) {
        const float target[3] = {60, 80, z};
        CalcLaunchVelocity(fixed, start, target, 40.0f, gravity, true);
        CalcLaunchVelocity(free, start, target, 40.0f, gravity, false);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(free[i], fixed[i]) << z;
        EXPECT_FLOAT_EQ(std::hypot(fixed[0], fixed[1]), 40.0f);
    }
}

TEST(Steering, LaunchWithNoFlightStaysFinite) {
    struct Case {
        const char* name;
        float target[3];
        float speed, gravity;
    };
    const Case cases[] = {
        {"straight above", {0, 0, 50}, 40.0f, -64.3481f},
        {"straight below", {0, 0, -50}, 40.0f, -64.3481f},
        {"speed zero", {30, 0, 10}, 0.0f, -64.3481f},
        {"gravity zero", {30, 0, 10}, 40.0f, 0.0f},
        {"all zero", {0, 0, 0}, 0.0f, 0.0f},
    };
    const float start[3] = {0, 0, 0};
    for (const Case& c : cases) {
        for (bool fixedSpeed : {true, false}) {
            float v[3];
            CalcLaunchVelocity(v, start, c.target, c.speed, c.gravity, fixedSpeed);
            for (float x : v) EXPECT_TRUE(std::isfinite(x)) << c.name;
        }
    }
    // Straight above: straight up, reaching the height at the top of the throw.
    float v[3];
    const float above[3] = {0, 0, 50};
    CalcLaunchVelocity(v, start, above, 40.0f, -64.3481f, false);
    EXPECT_FLOAT_EQ(v[0], 0.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[2] * v[2] / (2.0f * 64.3481f), 50.0f, 0.01f);
}

// --- Motion clips -----------------------------------------------------------------------------

TEST(MotionClip, AClipUnderHalfAUnitLastsOneMillisecond) {
    MotionClip clip{};
    const float start[3] = {0, 0, 0}, end[3] = {0.4f, 0, 0}, tangent[3] = {1, 0, 0};
    EXPECT_EQ(BuildClip(start, &clip, tangent, end, nullptr, tangent), 0u);
    EXPECT_EQ(clip.duration, 1u);
    float at[3];
    EvaluateClip(&clip, 5.0f, at);  // past its end: the end point
    EXPECT_NEAR(at[0], 0.4f, 1e-4f);
    FreeClip(&clip);
    EXPECT_EQ(clip.heap, nullptr);
}

TEST(MotionClip, AStraightClipRunsAUnitASecondFromStartToEnd) {
    MotionClip clip{};
    const float start[3] = {10, 20, 0}, end[3] = {10, 30.3f, 0}, tangent[3] = {0, 1, 0};
    EXPECT_EQ(BuildClip(start, &clip, tangent, end, nullptr, tangent), 10u);
    EXPECT_EQ(clip.duration, 10000u);
    float at[3];
    EvaluateClip(&clip, 0.0f, at);
    EXPECT_NEAR(at[1], 20.0f, 1e-3f);
    EvaluateClip(&clip, 10.0f, at);
    EXPECT_NEAR(at[1], 30.3f, 1e-3f);
    EvaluateClip(&clip, 5.0f, at);
    EXPECT_NEAR(at[0], 10.0f, 1e-3f);
    EXPECT_GT(at[1], 22.0f);
    EXPECT_LT(at[1], 28.3f);
    // Rebuilt in place: the clip's heap is reused.
    const float back[3] = {10, 20, 0}, down[3] = {0, -1, 0};
    EXPECT_EQ(BuildClip(end, &clip, down, back, nullptr, down), 10u);
    EvaluateClip(&clip, 10.0f, at);
    EXPECT_NEAR(at[1], 20.0f, 1e-3f);
    FreeClip(&clip);
}

TEST(MotionClip, ACurveLongerThanItsChordKeepsTheRoundedChordLength) {
    // Leaving backwards and shaped toward a next point: the clip bends, but a
    // clip of half a unit or more keeps 1000 ms per rounded unit.
    MotionClip clip{};
    const float start[3] = {0, 0, 0}, end[3] = {4, 0, 0}, back[3] = {-1, 0, 0}, next[3] = {4, 10, 0};
    EXPECT_EQ(BuildClip(start, &clip, back, end, next, nullptr), 4u);
    EXPECT_EQ(clip.duration, 4000u);
    float at[3];
    EvaluateClip(&clip, 4.0f, at);
    EXPECT_NEAR(at[0], 4.0f, 1e-3f);
    EXPECT_NEAR(at[1], 0.0f, 1e-3f);
    FreeClip(&clip);
}

// A loaded game gets back the clip's length and shape as saved: the clip
// made again from them runs through the very same points, bent curves too;
// a shape that is not a curve is refused, and a clip never built has no track.
TEST(MotionClip, AClipMadeAgainFromItsSavedShapeRunsThroughTheSamePoints) {
    MotionClip built{};
    const float start[3] = {-23.6f, -11.5f, 0}, end[3] = {-25.3f, 11.9f, 0}, leave[3] = {0.7f, 0.7f, 0},
                next[3] = {-30, 20, 0};
    ASSERT_GT(BuildClip(start, &built, leave, end, next, nullptr), 0u);
    MotionClip loaded{};
    loaded.duration = built.duration;
    std::memcpy(loaded.shape, built.shape, sizeof(loaded.shape));
    ASSERT_TRUE(RestoreClip(&loaded));
    for (float t = 0.0f; t <= 30.0f; t += 0.37f) {
        float a[3], b[3];
        EvaluateClip(&built, t, a);
        EvaluateClip(&loaded, t, b);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]) << t;
    }
    loaded.shape[4] = std::nanf("");
    EXPECT_FALSE(IsUsableClip(&loaded));
    EXPECT_FALSE(RestoreClip(&loaded));
    loaded.duration = 0;
    EXPECT_TRUE(IsUsableClip(&loaded));
    EXPECT_FALSE(RestoreClip(&loaded));
    EXPECT_EQ(loaded.track, nullptr);
    FreeClip(&built);
    FreeClip(&loaded);
}

}  // namespace
