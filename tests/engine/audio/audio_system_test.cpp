// The audio system against a recording back end: handles, levels and
// frequencies handed down, channels, ducking, envelopes, pausing, chains,
// music segments and ambient emitters.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/kiv_random.h"
#include "tests/support/audio_writer.h"
#include "tests/support/recording_audio.h"

namespace {

using Owner = RecordingAudio::Owner;

// Drives the audio system by hand, without sound hardware or a clock, and checks what reaches a
// recording back end. A test writes its definitions as a chunk, loads them, starts sounds by name
// and steps time with Frame; the level, frequency and playing state are then read from the buffer
// behind a handle. Starting a sound and setting a volume act at once, while ducking, envelopes,
// emitters and the clearing away of ended voices need a Frame. Reports, the report hook and the
// random seed live outside the object, so the fixture sets them anew for each test.
AudioDefSpec Def(const std::string& name, uint32_t flags = 0, int32_t priority = 15) {
    AudioDefSpec d;
    d.name = name;
    d.flags = flags;
    d.priority = priority;
    d.data = Samples16(Ramp16(2205, 7));  // 0.1 s at 22050 Hz
    return d;
}

// Each test gets its own audio system, with handles counting from 1 and no definitions until it
// calls Load.
class AudioSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The list is static and would still hold the reports of earlier tests.
        RecordingAudio::s_reports.clear();
        KIV_SetReportHook(&RecordingReport);
        // A fixed seed makes the random choices, such as pitch variation, the same in each run.
        KIV_SRand(1);
        ASSERT_TRUE(audio.InitForTest());
    }
    void TearDown() override { KIV_SetReportHook(nullptr); }
    void Load(std::vector<AudioDefSpec> defs) { ASSERT_TRUE(audio.LoadChunkBytes(WriteAudioChunk(defs))); }
    // `dt` is in seconds; tests that follow a ramp pass their own step so that the expected values
    // come out round.
    void Frame(float dt = 1.0f / 60.0f) { audio.Update(nullptr, dt, true); }

    // Before the audio system: voices still playing at the end of a test let
    // go of their owner when the audio system is destroyed.
    Owner owner;
    RecordingAudio audio;
};

TEST_F(AudioSystemTest, HandlesCountFromOneAndSkipZeroAfterMinusOne) {
    Load({Def("shot")});
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), 1);
    // Sounds on an owner and 2D sounds draw from the same counter.
    EXPECT_EQ(audio.PlaySound("shot", &owner, false, 0, -1, 0), 2);
    audio.SetNextHandle(-1);
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), -1);
    // The counter would go from -1 to 0, but 0 means "no sound", so it moves on to 1.
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), 1);
    audio.SetNextHandle(INT32_MAX);
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), INT32_MAX);
    // Handles run on into the negative numbers. A failed start must therefore be tested with == 0;
    // `<= 0` would reject valid handles.
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), INT32_MIN);
}

TEST_F(AudioSystemTest, UnknownNamesAndHandlesAreReportedAndAnswerNothing) {
    Load({Def("shot")});
    // A miss answers 0 and makes exactly one report.
    EXPECT_EQ(audio.PlaySound2D("missing", nullptr, false, 0, -1, 0), 0);
    ASSERT_EQ(RecordingAudio::s_reports.size(), 1u);
    EXPECT_EQ(RecordingAudio::s_reports[0], "Audio : missing not found");
    EXPECT_STREQ(audio.GetSoundName(0), "0 handle, error");
    EXPECT_STREQ(audio.GetSoundName(77), "handle not found");
    int32_t h = audio.PlaySound2D("SHOT", nullptr, false, 0, -1, 0);  // names ignore case
    EXPECT_STREQ(audio.GetSoundName(h), "shot");
    EXPECT_EQ(audio.GetDefinition(nullptr, 5), nullptr);  // slot beyond the count
    EXPECT_FLOAT_EQ(audio.GetDefinitionDuration("shot", -1), 0.1f);
}

TEST_F(AudioSystemTest, OnePerOwnerReturnsOrRestarts) {
    // With 0x1 alone a second start on the same owner answers the handle already playing; with 0x3
    // the second start replaces the first.
    Load({Def("engine", 0x1), Def("horn", 0x3)});
    int32_t first = audio.PlaySound("engine", &owner, true, 0, -1, 0);
    EXPECT_EQ(audio.PlaySound("engine", &owner, true, 0, -1, 0), first);
    int32_t horn = audio.PlaySound("horn", &owner, false, 0, -1, 0);
    int32_t again = audio.PlaySound("horn", &owner, false, 0, -1, 0);
    EXPECT_NE(again, horn);
    // The replaced voice is looked at after an update, not straight after the new start.
    Frame();
    EXPECT_FALSE(audio.IsPlaying(horn));
    EXPECT_TRUE(audio.IsPlaying(again));
}

TEST_F(AudioSystemTest, OwnersHoldOneReferenceWhileTheirVoicePlays) {
    Load({Def("step")});
    // Hides the fixture's owner and is destroyed before `audio`, so no voice may still refer to it
    // at the end of the test; the last Frame sees to that.
    Owner owner;
    int32_t h = audio.PlaySound("step", &owner, false, 0, -1, 0);
    EXPECT_EQ(owner.refs, 1);
    audio.EndSound(h);
    // EndSound marks the end, and the update that clears the voice gives the reference back.
    Frame();
    EXPECT_EQ(owner.refs, 0);
    // A sound on an object needs the object.
    EXPECT_EQ(audio.PlaySound("step", nullptr, false, 0, -1, 0), 0);
    // A dead owner is let go by the next update; its voice plays on.
    h = audio.PlaySound("step", &owner, false, 0, -1, 0);
    // The voice drops its owner without being stopped, so the handle stays valid while the
    // reference count falls to 0.
    owner.alive = false;
    Frame();
    EXPECT_EQ(owner.refs, 0);
    EXPECT_TRUE(audio.IsPlaying(h));
}

// Both sounds carry 0x1000 and so compete for channel 1. On a tie the playing one stays, and a
// start that loses answers the handle of the sound that kept the channel, not 0.
TEST_F(AudioSystemTest, ChannelsKeepTheHigherOrEqualPriority) {
    struct Case {
        int32_t playing, incoming;
        bool incomingWins;
    };
    for (Case c : {Case{10, 10, false}, Case{10, 5, false}, Case{5, 10, true}, Case{-1, 3, true},
                   Case{3, -1, false}}) {
        SCOPED_TRACE(std::to_string(c.playing) + " vs " + std::to_string(c.incoming));
        // The cases count on the channel being empty after each Load: the third starts "a" at
        // priority 5, which would lose to the 10 still playing from the second.
        Load({Def("a", 0x1000, c.playing), Def("b", 0x1000, c.incoming)});
        int32_t a = audio.PlaySound2D("a", nullptr, false, 0, -1, 0);
        int32_t b = audio.PlaySound2D("b", nullptr, false, 0, -1, 0);
        EXPECT_EQ(b == a, !c.incomingWins);
        EXPECT_EQ(audio.GetChannelHandle(1), c.incomingWins ? b : a);
        Frame();
        // The loser is checked after a Frame, which lets its voice be cleared away.
        EXPECT_EQ(audio.IsPlaying(a), !c.incomingWins);
    }
}

// Flag 0x200 puts a sound under the speech volume and 0x2000000 under the music volume; without
// either it follows the effects volume.
TEST_F(AudioSystemTest, CategoryVolumesFollowTheCurveAndReachTheVoices) {
    Load({Def("shot"), Def("talk", 0x200), Def("song", 0x2000000)});
    // The curve is -15 t - 25 t^3, with t held between 0 and 1: at 0.2 that is -3 - 0.2 = -3.2, at
    // 1 it is -40.
    EXPECT_FLOAT_EQ(audio.AttenuationCurve(0.2f, 0.0f, 1.0f), -3.2f);
    EXPECT_FLOAT_EQ(audio.AttenuationCurve(-1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(audio.AttenuationCurve(2.0f, 0.0f, 1.0f), -40.0f);
    int32_t shot = audio.PlaySound2D("shot", nullptr, false, 0, -1, 0);
    int32_t talk = audio.PlaySound2D("talk", nullptr, false, 0, -1, 0);
    int32_t song = audio.PlaySound2D("song", nullptr, false, 0, -1, 0);
    // The curve takes what is missing from full volume: 0.8 gives t = 0.2 and so -3.2 dB, 0 gives
    // -40 and 1 gives 0. Voices already playing are changed at once, without a Frame.
    audio.SetSfxVolume(0.8f);
    audio.SetSpeechVolume(0.0f);
    audio.SetMusicVolume(1.0f);
    EXPECT_FLOAT_EQ(audio.BufferOf(shot)->db, -3.2f);
    EXPECT_FLOAT_EQ(audio.BufferOf(talk)->db, -40.0f);
    EXPECT_FLOAT_EQ(audio.BufferOf(song)->db, 0.0f);
    audio.SetSoundGain(shot, -2.0f);
    // A sound's own gain is added in decibels to its category's level: -3.2 - 2.
    EXPECT_FLOAT_EQ(audio.BufferOf(shot)->db, -5.2f);
}

TEST_F(AudioSystemTest, TimeScaleChangesEverythingButMusic) {
    Load({Def("shot"), Def("song", 0x2000000)});
    int32_t shot = audio.PlaySound2D("shot", nullptr, false, 0, -1, 0);
    int32_t song = audio.PlaySound2D("song", nullptr, false, 0, -1, 0);
    audio.SetTimeScale(0.25f);
    EXPECT_EQ(audio.BufferOf(shot)->hz, 5513u);  // 22050 / 4 rounded
    EXPECT_EQ(audio.BufferOf(song)->hz, 22050u);
    int32_t later = audio.PlaySound2D("shot", nullptr, false, 0, -1, 0);
    // A sound started after the change takes the scale from its first moment.
    EXPECT_EQ(audio.BufferOf(later)->hz, 5513u);
    audio.ShiftSoundFrequency(later, 100);
    // The shift is scaled with the base frequency: (22050 + 100) / 4 = 5537.5, rounded up. Added
    // after scaling it would have given 5613.
    EXPECT_EQ(audio.BufferOf(later)->hz, 5538u);
}

TEST_F(AudioSystemTest, PitchVariationStaysInsideItsRange) {
    AudioDefSpec d = Def("vary");
    d.pitchVariation = 0.8f;
    Load({d});
    // The range is not even on both sides: about 19845 to 26460 Hz, a tenth below the base and a
    // fifth above. Fifty draws make a value outside it likely to show.
    for (int i = 0; i < 50; ++i) {
        int32_t h = audio.PlaySound2D("vary", nullptr, false, 0, -1, 0);
        uint32_t hz = audio.BufferOf(h)->hz;
        EXPECT_GE(hz, uint32_t(22050 * 0.9f));
        EXPECT_LE(hz, uint32_t(22050 * 1.2f));
    }
}

// The offset moves in straight lines. An attack to -10 dB in 0.5 s is 20 dB a second, so 2 dB for
// each 0.1 s frame, and it stays at -10 once there. The release back to 0 in 1 s is 10 dB a
// second, so half a second brings it to -5.
TEST_F(AudioSystemTest, DuckingMovesAtItsRatesAndReleasesAfterTheEnd) {
    AudioDefSpec duck = Def("announce", 0x800000);
    duck.duck[0] = -10.0f;
    duck.duck[1] = 0.5f;  // attack
    duck.duck[2] = 1.0f;  // release
    Load({Def("shot"), duck});
    int32_t shot = audio.PlaySound2D("shot", nullptr, true, 0, -1, 0);
    int32_t a = audio.PlaySound2D("announce", nullptr, false, 0, -1, 0);
    const float expected[] = {-2.0f, -4.0f, -6.0f, -8.0f, -10.0f, -10.0f};
    for (float e : expected) {
        Frame(0.1f);
        EXPECT_NEAR(audio.GetDuckingOffset(), e, 1e-4);
        EXPECT_NEAR(audio.BufferOf(shot)->db, e, 1e-4);
        EXPECT_FLOAT_EQ(audio.BufferOf(a)->db, 0.0f);  // a ducking sound is not ducked by itself
    }
    audio.EndSound(a);
    Frame(0.5f);
    EXPECT_NEAR(audio.GetDuckingOffset(), -5.0f, 1e-4);
    EXPECT_EQ(audio.GetVoiceCount(), 2u);  // waits for its duck
    // The step is 0.1 s longer than the release still needs; the offset has to stop at 0 and not
    // go above it.
    Frame(0.6f);
    EXPECT_FLOAT_EQ(audio.GetDuckingOffset(), 0.0f);
    EXPECT_EQ(audio.GetVoiceCount(), 1u);
}

// Attack and release are left at 0, so a rate worked out as depth over time would divide by zero.
// One update has to reach the full depth, and the next both lifts the duck and lets the voice go.
TEST_F(AudioSystemTest, ZeroDuckTimesAreInstant) {
    AudioDefSpec duck = Def("slam", 0x800000);
    duck.duck[0] = -6.0f;
    Load({duck});
    int32_t h = audio.PlaySound2D("slam", nullptr, false, 0, -1, 0);
    Frame();
    EXPECT_FLOAT_EQ(audio.GetDuckingOffset(), -6.0f);
    audio.EndSound(h);
    Frame();
    EXPECT_FLOAT_EQ(audio.GetDuckingOffset(), 0.0f);
    EXPECT_EQ(audio.GetVoiceCount(), 0u);
}

TEST_F(AudioSystemTest, EnvelopeRisesHoldsDecaysAndReleases) {
    AudioDefSpec e = Def("swell", 0x200000);
    const float env[6] = {0.1f, 0.2f, 0.1f, 0.2f, 0.4f, 0.5f};  // delay attack hold decay release sustain
    std::copy(env, env + 6, e.envelope);
    Load({e});
    // The phases end at 0.1 s (delay), 0.3 (attack), 0.4 (hold) and 0.6 (decay); after that the
    // level stays at the sustain.
    int32_t h = audio.PlaySound2D("swell", nullptr, true, 0, -1, 0);
    // Envelope time after each frame of 0.05 s, and the level factor there.
    const float factors[] = {0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.5f};
    for (float f : factors) {
        Frame(0.05f);
        // A factor scales between -40 dB and 0 in decibels: 0.25 gives -30.
        EXPECT_NEAR(audio.BufferOf(h)->db, (1.0f - f) * -40.0f, 1e-3);
    }
    // StopSound clears the variable it is given, so a copy goes in and `h` can still be used to
    // watch the release.
    int32_t copy = h;
    audio.StopSound(&copy, false);
    EXPECT_EQ(copy, 0);
    // A quarter of the release has passed, so the factor is 0.5 * 0.75 = 0.375, or -25 dB.
    Frame(0.1f);  // the release: 0.3 s of 0.4 s left, sustain 0.5
    EXPECT_NEAR(audio.BufferOf(h)->db, (1.0f - 0.375f) * -40.0f, 1e-3);
    for (int i = 0; i < 5; ++i) Frame(0.1f);  // 0.3 s of release left, then the voice goes
    EXPECT_FALSE(audio.IsPlaying(h));
}

TEST_F(AudioSystemTest, ZeroEnvelopeTimesNeverGiveNaN) {
    AudioDefSpec e = Def("click", 0x200000);
    e.envelope[5] = 0.5f;  // every time 0
    Load({e});
    int32_t h = audio.PlaySound2D("click", nullptr, true, 0, -1, 0);
    // A step of zero puts the envelope at time 0 in phases of length 0, the spot where a plain
    // division would be 0 / 0.
    Frame(0.0f);
    Frame(0.05f);
    EXPECT_FALSE(std::isnan(audio.BufferOf(h)->db));
    // With no time in any phase the level is at once the sustain: half way to -40.
    EXPECT_NEAR(audio.BufferOf(h)->db, -20.0f, 1e-4);
    int32_t copy = h;
    audio.StopSound(&copy, false);  // no release time: stops at once
    EXPECT_FALSE(audio.BufferOf(h)->playing);
}

TEST_F(AudioSystemTest, AVoiceResumesOnlyWhenEveryPauseReasonIsGone) {
    Load({Def("loop")});
    int32_t h = audio.PlaySound2D("loop", nullptr, true, 0, -1, 0);
    Frame();
    // Handle 0 addresses all sounds; the next call pauses this one for a reason of its own.
    audio.PauseSound(0, true, false);
    audio.PauseSound(h, false, false);
    KIV_AudioVoice* v = audio.FindVoice(h);
    EXPECT_EQ(v->flags & 0x7800u, 0x1000u | 0x2000u | 0x4000u);
    // Pausing a single sound does not add to this count.
    EXPECT_EQ(audio.GetPauseAllCount(), 1);
    audio.ResumeSound(0, true, false);
    // Lifting the pause on all sounds clears just 0x2000. The other two bits stay until the
    // sound's own pause is lifted, and the buffer must not start before that.
    EXPECT_EQ(v->flags & 0x7800u, 0x1000u | 0x4000u);
    EXPECT_FALSE(audio.BufferOf(h)->playing);
    audio.ResumeSound(h, false, false);
    EXPECT_EQ(v->flags & 0x7800u, 0u);
    EXPECT_TRUE(audio.BufferOf(h)->playing);
    EXPECT_EQ(audio.GetPauseAllCount(), 0);
}

// Flag 0x20000 exempts a sound from the pause on all sounds, while the one without it stops.
TEST_F(AudioSystemTest, NeverPausedSoundsPlayThroughAPauseAll) {
    Load({Def("ui", 0x20000), Def("shot")});
    int32_t ui = audio.PlaySound2D("ui", nullptr, true, 0, -1, 0);
    int32_t shot = audio.PlaySound2D("shot", nullptr, true, 0, -1, 0);
    Frame();
    audio.PauseSound(0, true, false);
    EXPECT_TRUE(audio.BufferOf(ui)->playing);
    EXPECT_FALSE(audio.BufferOf(shot)->playing);
}

// Flag 0x10000000 with a `next` name starts that sound when this one ends. The new voice takes
// over the old handle, so a caller can go on waiting for or stopping the whole chain with the one
// number it was given.
TEST_F(AudioSystemTest, AChainedSoundKeepsTheCallersHandle) {
    AudioDefSpec first = Def("intro_line", 0x10000000);
    first.next = "second_line";
    Load({first, Def("second_line", 0x200)});
    int32_t h = audio.PlaySound2D("intro_line", nullptr, false, 0, -1, 0);
    Frame();
    audio.EndSound(h);
    Frame();
    EXPECT_TRUE(audio.IsPlaying(h));
    EXPECT_STREQ(audio.GetSoundName(h), "second_line");
    EXPECT_EQ(audio.GetVoiceCount(), 1u);
    // Just the second line carries 0x200, the speech flag, so the first leaves no subtitle.
    EXPECT_EQ(RecordingAudio::s_subtitles, std::vector<std::string>{"second_line"});
}

TEST_F(AudioSystemTest, AStartThatCannotMakeItsVoiceAnswersZero) {
    Load({Def("shot")});
    // Makes the back end refuse the buffer; the half-made voice must not stay in the list.
    audio.failCreate = true;
    EXPECT_EQ(audio.PlaySound2D("shot", nullptr, false, 0, -1, 0), 0);
    EXPECT_EQ(audio.GetVoiceCount(), 0u);
}

TEST_F(AudioSystemTest, StopAllKeepsTheMusicUnlessAskedAndSoundsStartedThisFrameStopAtOnce) {
    Load({Def("shot"), Def("song", 0x2000000)});
    int32_t song = audio.StartMusicStream("song", nullptr, true, 0);
    int32_t shot = audio.PlaySound2D("shot", nullptr, true, 0, -1, 0);
    // No Frame lies between start and stop, so the voice has to go at once and not at the next
    // update.
    audio.StopAll(false);
    EXPECT_FALSE(audio.IsPlaying(shot));
    EXPECT_TRUE(audio.IsPlaying(song));
    EXPECT_EQ(audio.GetMusicHandle(), song);
    audio.StopAll(true);
    EXPECT_EQ(audio.GetVoiceCount(), 0u);
    EXPECT_EQ(audio.GetMusicHandle(), 0);
}

TEST_F(AudioSystemTest, MusicRequestedWhilePlayingWaitsAsPending) {
    Load({Def("calm", 0x2000000), Def("battle", 0x2000000)});
    int32_t calm = audio.PlayMusicStream("calm", nullptr, true, false);
    // A request made while music plays answers the handle of the music still playing; the new
    // piece is kept aside as pending.
    EXPECT_EQ(audio.PlayMusicStream("battle", nullptr, true, true), calm);
    ASSERT_NE(audio.GetPendingMusic(), nullptr);
    EXPECT_STREQ(audio.GetPendingMusic()->name, "battle");
    // The definition has no such flag: it is added to the voice because it plays as music.
    EXPECT_NE(audio.FindVoice(calm)->flags & KIV_VOICE_NEVER_PAUSED, 0u);
    EXPECT_EQ(audio.PlayMusicStream(nullptr, nullptr, true, false), 0);
}

// --- Ambient emitters ----------------------------------------------------------------------------

TEST_F(AudioSystemTest, EmitterStartsItsLoopAtOnceAndItsOneShotAfterTheDelay) {
    Load({Def("wind"), Def("bird")});
    int32_t id = audio.AddEmitter(true, nullptr, false);
    audio.AddEmitterLoop(id, "wind");
    audio.AddEmitterOneShot(id, "bird");
    // Equal limits leave nothing to chance: the delay is exactly 1 s. The frames reach 0.5, 0.9
    // and 1.1 s, and the one-shot may appear at the last of them.
    audio.SetEmitterDelays(id, 1.0f, 1.0f);
    Frame(0.5f);
    EXPECT_EQ(audio.created, std::vector<std::string>{"wind"});
    Frame(0.4f);
    EXPECT_EQ(audio.created.size(), 1u);
    Frame(0.2f);
    EXPECT_EQ(audio.created, (std::vector<std::string>{"wind", "bird"}));
}

// With no loop and no delays set, the one-shot is not held back by a first waiting time.
TEST_F(AudioSystemTest, OneShotOnlyEmitterPlaysAtTheFirstUpdate) {
    Load({Def("bird")});
    int32_t id = audio.AddEmitter(true, nullptr, false);
    audio.AddEmitterOneShot(id, "bird");
    Frame();
    EXPECT_EQ(audio.created, std::vector<std::string>{"bird"});
}

TEST_F(AudioSystemTest, PlacedEmitterFadesStopsOutOfRangeAndRestartsOnReturn) {
    Load({Def("river")});
    const float at[3] = {100.0f, 0.0f, 0.0f};
    int32_t id = audio.AddEmitter(false, at, false);
    audio.AddEmitterLoop(id, "river");
    // Full level up to 10, silent beyond 50. At distance 30 that gives t = (30 - 10) / (50 - 10) =
    // 0.5.
    audio.SetEmitterRange(id, 10.0f, 50.0f);
    audio.SetListener(70.0f, 0.0f, 0.0f);  // 30 away: half way through the curve
    Frame();
    int32_t handle = audio.HandleOf("river");
    ASSERT_NE(handle, 0);
    // -15 t - 25 t^3 at t = 0.5
    EXPECT_NEAR(audio.BufferOf(handle)->db, -7.5f - 25.0f * 0.125f, 1e-4);
    audio.SetListener(0.0f, 0.0f, 0.0f);  // 100 away: beyond the range
    // Two updates, so that the loop can be stopped and its voice cleared away before the count.
    Frame();
    Frame();
    EXPECT_EQ(audio.GetVoiceCount(), 0u);
    audio.SetListener(100.0f, 0.0f, 0.0f);
    Frame();
    // The second entry shows that coming back starts a new voice.
    EXPECT_EQ(audio.created, (std::vector<std::string>{"river", "river"}));
}

// Ten additions, an eleventh and an unknown name still leave a single voice playing. The emitter
// has no position, so a listener a million units away hears it at full level.
TEST_F(AudioSystemTest, WorldEmitterNeverChangesTheGainAndTakesTenLoopsAtMost) {
    Load({Def("hum")});
    int32_t id = audio.AddEmitter(true, nullptr, false);
    for (int i = 0; i < 11; ++i) audio.AddEmitterLoop(id, "hum");
    audio.AddEmitterLoop(id, "unknown");
    audio.SetListener(1e6f, 0.0f, 0.0f);
    Frame();
    ASSERT_EQ(audio.GetVoiceCount(), 1u);
    EXPECT_FLOAT_EQ(audio.BufferOf(audio.HandleOf("hum"))->db, 0.0f);
}

TEST_F(AudioSystemTest, RemovingAnEmitterStopsItsSoundsAndClearsTheId) {
    Load({Def("wind")});
    int32_t id = audio.AddEmitter(true, nullptr, false);
    audio.AddEmitterLoop(id, "wind");
    Frame();
    ASSERT_EQ(audio.GetVoiceCount(), 1u);
    // Takes the address so that it can set the caller's id to 0; the voice is gone after the next
    // update.
    audio.RemoveEmitter(&id);
    EXPECT_EQ(id, 0);
    Frame();
    EXPECT_EQ(audio.GetVoiceCount(), 0u);
}

}  // namespace
