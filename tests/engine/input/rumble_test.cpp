// Controller rumble: chunk reading, waveforms, envelopes and the motor sums
// seen through a device that records SetMotors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/core/kiv_random.h"
#include "engine/kiv_input/kiv_input.h"
#include "platform/dinput/dinput.h"
#include "tests/support/audio_writer.h"
#include "tests/support/rumble_writer.h"

namespace {

// The PC device with the motors it is handed written down.
class MotorRecorder : public KIV_PCInput {
  public:
    MotorRecorder() = default;
    ~MotorRecorder() override = default;
    // Nothing reaches a real motor: the levels that Update worked out are kept in order for the
    // tests to read.
    void SetMotors(int controller, float a, float b) override { calls.push_back({controller, a, b}); }
    struct Call {
        int controller;
        float motor1, motor2;
    };
    // An update that drives a controller adds a call, so back() is the level after the latest
    // Update.
    std::vector<Call> calls;
};

// A test writes rumbles to a chunk in memory, loads it into the device's own rumble set, starts
// them by name or index and lets Update move time on.
class RumbleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DI_ResetScript(&script);
        DI_SetScript(&script);
        // A fixed seed starts the random sequence at the same place for every test.
        KIV_SRand(7);
    }
    void TearDown() override { DI_SetScript(nullptr); }
    bool Load(const std::vector<RumbleSpec>& rumbles) { return LoadBytes(WriteRumbleChunk(rumbles)); }
    // The reader just points at the bytes, which therefore have to outlive the load but nothing
    // more. Their size goes along as the chunk's length, so a cut string is a chunk that ends
    // early.
    bool LoadBytes(const std::string& bytes) {
        ChunkBytes reader{&bytes};
        return KIV_LoadRumbles(&ReadChunkBytes, &reader, uint32_t(bytes.size()), &input.Rumbles());
    }
    // A flat wave of level 1 for the given period.
    static RumbleSpec Flat(const std::string& name, float period) {
        RumbleSpec r;
        r.name = name;
        r.motors[0].period = period;
        r.motors[0].waveform = KIV_WAVE_SQUARE;
        r.motors[0].cycles = 0.0f;  // the square never toggles: always the amplitude
        // A final level of 1 keeps the envelope at full for as long as the rumble lasts, so a
        // change in the motor value comes from scale, pause or fade.
        r.motors[0].finalLevel = 1.0f;
        r.motors[0].fadeOut = 0.5f;
        return r;
    }

    DI_Script script;
    MotorRecorder input;
};

TEST_F(RumbleTest, EnvelopeRisesHoldsAndFalls) {
    KIV_RumbleMotor m{};
    // The phases follow one another: silent to 0.1, rising to 0.3, full to 0.6, falling to 1.0,
    // then 0.2 for good. At 0.2 the rise is half done, 0.5; at 0.8 the fall from 1 to 0.2 is half
    // done, 0.6.
    m.delay = 0.1f, m.attack = 0.2f, m.hold = 0.3f, m.release = 0.4f, m.finalLevel = 0.2f, m.fadeOut = 1.0f;
    struct Case {
        float t, level;
    };
    for (Case c : {Case{0.05f, 0.0f}, Case{0.2f, 0.5f}, Case{0.4f, 1.0f}, Case{0.8f, 0.6f}, Case{5.0f, 0.2f}})
        EXPECT_NEAR(KIV_RumbleEnvelope(m, c.t, 0.0f), c.level, 1e-5) << c.t;
    // Time 0.4 is in the hold, where the level would be 1. A third argument other than 0 takes
    // over and scales the final level instead.
    EXPECT_NEAR(KIV_RumbleEnvelope(m, 0.4f, 0.25f), 0.2f * 0.25f, 1e-6);  // stopping
}

TEST_F(RumbleTest, WaveformsAreMadeAtLoad) {
    RumbleSpec r;
    r.name = "waves";
    r.motors[0] = {0, 0, 0, 0, 1, 0, 1.0f, 2.0f, 1.0f, KIV_WAVE_RISING_SAW};
    r.motors[1] = {0, 0, 0, 0, 1, 0, 1.0f, 1.0f, 0.5f, KIV_WAVE_SINE};
    ASSERT_TRUE(Load({r}));
    const KIV_RumbleDefinition& d = input.Rumbles().definitions[0];
    EXPECT_FLOAT_EQ(d.motors[0].samples[0], 0.0f);
    // Two cycles over 250 samples make one rise of 125 samples, so sample 10 is 10 / 125 and
    // sample 130 is 5 / 125.
    EXPECT_NEAR(d.motors[0].samples[10], 0.08f, 1e-5);
    EXPECT_NEAR(d.motors[0].samples[130], 0.04f, 1e-4);  // wrapped after 125 samples
    EXPECT_NEAR(d.motors[1].samples[0], 0.0f, 1e-6);     // the sine starts at its trough
    EXPECT_NEAR(d.motors[1].samples[125], 0.5f, 1e-3);   // and peaks half way
    KIV_RumbleMotor square{};
    square.waveform = KIV_WAVE_SQUARE;
    square.amplitude = 2.0f;
    square.cycles = 5.0f;  // toggles every 25 samples
    KIV_SynthesiseWaveform(&square);
    // The square starts in its high half: 24 is the last sample of it, 25 the first low one, and
    // 50 begins the next cycle.
    EXPECT_EQ(square.samples[24], 2.0f);
    EXPECT_EQ(square.samples[25], 0.0f);
    EXPECT_EQ(square.samples[50], 2.0f);
}

TEST_F(RumbleTest, StartingByNameOrIndex) {
    ASSERT_TRUE(Load({Flat("thud", 1.0f)}));
    EXPECT_EQ(StartRumble(0, "missing", &input, 0, false, false), 0);
    // Without a name the index counts, and -1 and 1 lie on either side of the single definition.
    // The answer 0 means that nothing was started.
    EXPECT_EQ(StartRumble(-1, nullptr, &input, 0, false, false), 0);
    EXPECT_EQ(StartRumble(1, nullptr, &input, 0, false, false), 0);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 0u);
    // Names are matched without regard to case.
    EXPECT_EQ(StartRumble(0, "THUD", &input, 0, false, false), 1);
    // Ids may run through the negative numbers, but 0 means no rumble, so the one after -1 is 1.
    input.Rumbles().nextId = -1;
    EXPECT_EQ(StartRumble(0, nullptr, &input, 0, false, false), -1);
    EXPECT_EQ(StartRumble(0, nullptr, &input, 0, false, false), 1);
}

TEST_F(RumbleTest, AOneShotRumblesForItsPeriodThenLeaves) {
    ASSERT_TRUE(Load({Flat("thud", 0.1f), Flat("off", 0.0f)}));
    StartRumble(0, "off", &input, 0, false, false);
    StartRumble(0, "thud", &input, 3, false, false);
    input.Update(0.05f);
    // The rumble without a period leaves in this first update and causes no call for its
    // controller 0.
    ASSERT_EQ(input.calls.size(), 1u);
    EXPECT_EQ(input.calls[0].controller, 3);
    EXPECT_FLOAT_EQ(input.calls[0].motor1, 1.0f);
    EXPECT_FLOAT_EQ(input.calls[0].motor2, 0.0f);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 1u);  // both periods 0: gone at once
    // 0.05 + 0.1 is past the period of 0.1. The count is read after one more short update, by
    // which time the rumble has left the list.
    input.Update(0.1f);
    input.Update(0.01f);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 0u);
}

TEST_F(RumbleTest, ALoopRunsUntilStoppedThenFades) {
    ASSERT_TRUE(Load({Flat("engine", 0.1f)}));
    int32_t id = StartRumble(0, "engine", &input, 0, true, false);
    // 30 steps of 0.05 are 1.5 s, fifteen times the period, and the loop is still active.
    for (int i = 0; i < 30; ++i) input.Update(0.05f);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 1u);
    EXPECT_FLOAT_EQ(input.calls.back().motor1, 1.0f);
    SetRumbleScale(&input, id, 0.5f);
    input.Update(0.05f);
    EXPECT_FLOAT_EQ(input.calls.back().motor1, 0.5f);
    // StopRumble clears the handle it is given, so the caller cannot use the id again by mistake.
    // The rumble itself stays active until its fade is over.
    int32_t handle = id;
    StopRumble(&input, &handle);
    EXPECT_EQ(handle, 0);
    input.Update(0.25f);  // half of the 0.5 s fade left
    // The scale of 0.5 still applies during the fade, of which half is left: 0.25.
    EXPECT_NEAR(input.calls.back().motor1, 0.5f * 0.5f, 1e-5);
    input.Update(0.3f);
    input.Update(0.01f);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 0u);
}

TEST_F(RumbleTest, APausedRumbleKeepsItsTimeAndAddsNothing) {
    ASSERT_TRUE(Load({Flat("buzz", 1.0f)}));
    StartRumble(0, "buzz", &input, 0, false, false);
    input.Update(0.1f);
    PauseRumbles(&input, true);
    // Five seconds are far beyond the period of 1.0, so the rumble would be gone if its time ran
    // on while paused. The motors are still written, with 0, or they would keep their last level.
    input.Update(5.0f);
    EXPECT_FLOAT_EQ(input.calls.back().motor1, 0.0f);
    PauseRumbles(&input, false);
    // Pauses are counted. If the count went to -1 here, the next pause would just bring it back to
    // 0 and not take effect.
    PauseRumbles(&input, false);  // not below 0
    input.Update(0.1f);
    EXPECT_FLOAT_EQ(input.calls.back().motor1, 1.0f);
    EXPECT_EQ(KIV_ActiveRumbleCount(input.Rumbles()), 1u);
}

TEST_F(RumbleTest, TheLastSampleStandsForTheEndOfThePeriod) {
    RumbleSpec r = Flat("saw", 0.3f);
    // With a single falling cycle the last sample is far from the first, so an index that wrapped
    // to the start would show.
    r.motors[0].waveform = KIV_WAVE_FALLING_SAW;
    r.motors[0].cycles = 1.0f;
    ASSERT_TRUE(Load({r}));
    StartRumble(0, "saw", &input, 0, true, false);
    input.Update(0.3f - 1e-7f);  // t / period rounds to 1: index 250 is cut to 249
    EXPECT_NEAR(input.calls.back().motor1, input.Rumbles().definitions[0].motors[0].samples[249], 1e-6);
}

TEST_F(RumbleTest, ChunksThatDoNotAddUpLoadNothing) {
    const std::string good = WriteRumbleChunk({Flat("a", 1.0f), Flat("b", 1.0f)});
    // Overwrites four bytes, low byte first, in a copy of the good chunk, so every case has a
    // single fault.
    auto with = [&](size_t at, uint32_t value) {
        std::string bad = good;
        for (int i = 0; i < 4; ++i) bad[at + i] = char(value >> (8 * i));
        return bad;
    };
    // The name table's payload (at 16) must hold a definition's index.
    for (const std::string& bad :
         {with(0, 3), with(0, 0x7FFFFFFFu), with(4, 0xFFFFFFF0u), with(4, 4), with(16, 0), with(16, 2),
          good.substr(0, good.size() - 1), good.substr(0, 6)}) {
        EXPECT_FALSE(LoadBytes(bad));
        // A refused chunk leaves neither definitions nor names behind, not even the part read
        // before the fault.
        EXPECT_EQ(input.Rumbles().count, 0u);
        EXPECT_EQ(StartRumble(0, "a", &input, 0, false, false), 0);
    }
    // The same device accepts a good chunk after all those refusals.
    EXPECT_TRUE(LoadBytes(good));
    input.ReleaseRumbles();
    EXPECT_EQ(input.Rumbles().count, 0u);
}

}  // namespace
