// The sample mission's characters in the real game program, in one run in
// the thick of the fight: the teammates follow and turn on the soldiers
// shooting at the player, the land shark bites a soldier to death, the
// soldiers fight, the sheep grazes and bleats and the ragdoll soldier
// stands until it drops.
// Every animation any of them asks for on the way is in the level.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/shared_run.h"

namespace {

#ifdef GAME_EXECUTABLE
// Once the opening shot has handed the camera to the player: left and
// forward held until the token is picked up, then forward alone; a short
// burst of fire from the token's message, Q to the gurner, Q to the shark
// gun and fire held until its shark leaves at the soldier it locks on; Q
// twice more to the gurner and its fire held for 1.6 s. Frames of 20 ms,
// 18 s in all.
class MissionCharactersRunTest : public SharedRunTest<MissionCharactersRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(120.0f)) return;
        const std::string keys = run.folder.Path() + "/keys.txt";
        std::ofstream(keys) << "after camera target intro_camera bone Camera01 end - mode 0 path 1\n"
                               "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n"
                               "1 down A\n1 down W\nafter pickup pickup_token given 0\n1 up A\n"
                               "after mission_text Token 1 of 21<br>Unlocked: Replays (extra)\n"
                               "10 down Mouse1\n15 up Mouse1\n25 down Q\n29 up Q\n"
                               "after message Rome: Weapon: Gurner\n5 down Q\n9 up Q\n"
                               "after message Rome: Weapon: Shark gun\n1 down Mouse1\n40 up Mouse1\n"
                               "45 down Q\n49 up Q\n"
                               "after message Rome: Weapon: Machine gun\n5 down Q\n9 up Q\n"
                               "after message Rome: Weapon: Gurner\n11 down Mouse1\n92 up Mouse1\n";
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=900", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_DEBUG_RANDOM_SEED=1", "GAME_INPUT_SCRIPT=" + keys});
    }
};

// The fight went as planned: the shark's bite killed a soldier and both
// teammates turned on the soldiers shooting at the player, aiming at them.
TEST_F(MissionCharactersRunTest, TheSharkBitesASoldierAndTheTeammatesTurnOnTheSoldiers) {
    const ChannelReader& c = Channel();
    const size_t shark = c.Find(LineIs("hud ui_sharkgun_crosshair shown"));
    ASSERT_TRUE(c.Has(LineIs("hud ui_sharkgun_crosshair shown")));
    EXPECT_TRUE(c.Has(LineIs("kill Grunt_Soldier by trotter"), shark));
    for (const char* mate : {"molmer", "q111"})
        EXPECT_TRUE(c.Has(LineIs(std::string("teammate ") + mate + " state 3")));
}

// Standing, running, aiming and firing, bitten, grazing, bleating, looking
// about: no character of the mission asks for an animation its template
// lacks (the teammates, the soldiers, the sheep, the ragdoll soldier).
TEST_F(MissionCharactersRunTest, EveryAnimationACharacterAsksForIsInTheLevel) {
    EXPECT_TRUE(Channel().HasNo("anim_missing "));
}
#endif

}  // namespace
