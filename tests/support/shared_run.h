// One game run shared by the tests of a suite: the suite's SetUpTestSuite
// plays it once (its Play writes the data and runs the game), and each test
// checks one outcome of it, so that CTest and a failure name the outcome,
// and an outcome that fails hides no other.
//
//   class MissionRunTest : public SharedRunTest<MissionRunTest> {
//     public:
//       static void Play(SharedRun& run);  // fills run.game (run.error when the data cannot be written)
//   };
//   TEST_F(MissionRunTest, TheSoldierDies) { EXPECT_TRUE(Channel().Has("ai 4 state 401")); }
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"

struct SharedRun {
    TempDir folder;     // the data folder the game ran in
    std::string error;  // why the run could not be made; empty when it was
    GameRun game;
    ChannelReader channel;

    // Writes the sample data (WriteSampleDataCached) into the folder; false,
    // with the error, when it cannot.
    bool WriteSampleData(float missionSeconds = kSampleMissionSeconds) {
        if (!WriteSampleDataCached(folder.Path(), &error, 0, missionSeconds).empty()) return true;
        if (error.empty()) error = "the sample data could not be written";
        return false;
    }
};

template <class Suite>
class SharedRunTest : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        s_run = std::make_unique<SharedRun>();
        Suite::Play(*s_run);
        s_run->channel = ChannelReader(s_run->game.channel);
    }
    static void TearDownTestSuite() { s_run.reset(); }

  protected:
    // Every test needs the run to have ended well.
    void SetUp() override {
        ASSERT_TRUE(s_run->error.empty()) << s_run->error;
        ASSERT_EQ(s_run->game.exitCode, 0) << s_run->game.errors;
    }
    static const ChannelReader& Channel() { return s_run->channel; }
    static const GameRun& Game() { return s_run->game; }
    static std::string Folder() { return s_run->folder.Path(); }
    // The sounds and voice lines the run asked for and its level lacks ("" when none).
    static std::string MissingSounds() { return SoundsNotFound(s_run->game.channel); }

  private:
    static inline std::unique_ptr<SharedRun> s_run;
};
