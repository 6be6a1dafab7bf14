// Sound in the real game program: the sample data's music streams from its
// WAV file without a warning, and a warning of the audio system reaches
// standard error and the debug channel.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(SoundRunTest, TheMissionsMusicStreamsFromItsWavFileWithoutAWarning) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // The music manager starts its track a second after the start; the run
    // goes on past the end of the two-second segment, which follows itself.
    // (The front end's world waits behind its menus.)
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=400"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("level lev_1_m1")));
    // The ambient track, or the battle track when the guards ahead have seen the player first.
    EXPECT_GT(c.Count(LineIs("music l2amb")) + c.Count(LineIs("music l2bat")), 0u) << c.LastOf("music ");
    EXPECT_TRUE(c.HasNo(LineHas("audio_warning")));
    EXPECT_EQ(run.errors.find("Audio"), std::string::npos) << run.errors;
}

TEST(SoundRunTest, AnAudioWarningIsReportedOnceOnStandardErrorAndTheChannel) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // A level whose crate hums a loop its audio chunk does not hold.
    SampleLevel level;
    level.name = "lev_hum";
    level.tables = {{"crate_props",
                     {PropValue::String("behavior", "crate"), PropValue::String("attach_audio_loop", "crate_hum_lp")}}};
    level.templates = {{"crate", {}, {}, "crate_props"}, {"marker", {}, {}, ""}};
    level.instances = {PlaceInstance("crate", 0.0f, 0.0f, 0.0f), PlaceInstance("crate", 4.0f, 0.0f, 0.0f),
                       PlaceInstance("marker", 0.0f, 0.0f, 0.0f)};
    AudioDefSpec tick;
    tick.name = "tick";
    tick.data = Samples16(Ramp16(2205, 7));
    level.sounds = {tick};
    // A player, so that the level is played (without one the front end's menus open over it).
    AddSamplePlayer(&level, 30.0f, 30.0f, 0.0f);
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_hum"}, {"GAME_QUIT_AFTER_FRAMES=60"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineIs("level lev_hum")));
    // Both crates ask for the missing loop: the warning comes once.
    EXPECT_EQ(c.Count(LineEnds("audio_warning Audio : crate_hum_lp not found")), 1u)
        << c.LastOf(LineHas("audio_warning"));
    EXPECT_EQ(CountOccurrences(run.errors, "Audio : crate_hum_lp not found\n"), 1u) << run.errors;
}
#endif

}  // namespace
