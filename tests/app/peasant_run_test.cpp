// Peasants in the real game program: the sample mission's player runs
// forward (the key held from the first frame) into the two peasants on its
// way, picks both up, drags them behind itself on their ragdolls and runs on
// into the drop-off, which saves them; the HUD's objective pointer turns to
// the bullseye hut once no peasant is left to be found; the HUD counts the
// peasants still out, carried and saved.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// One run of the sample mission with W held from the first frame, until
// both peasants are saved; a picture a few frames after the second pick-up,
// the chain behind the player. Played once for the suite.
class PeasantRunTest : public SharedRunTest<PeasantRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        // A mission long enough not to end by itself first.
        if (!run.WriteSampleData(120.0f)) return;
        std::ofstream(data + "/keys.txt")
            << "1 down W\nafter peasants carried 1 saved 0 casualties 0\n8 screenshot one.tga\n"
               "after peasants carried 2 saved 0 casualties 0\n8 screenshot chain.tga\n";
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                           "peasants carried 0 saved 2 casualties 0\n");
    }

  protected:
    // The first pick-up and the second (npos when missing).
    static size_t First() { return Channel().Find(LineEnds("peasants carried 1 saved 0 casualties 0")); }
    static size_t Second() {
        const size_t first = First();
        return first == ChannelReader::npos
                   ? first
                   : Channel().Find(LineEnds("peasants carried 2 saved 0 casualties 0"), first);
    }
};

// One at a time, then both saved together at the drop-off; none is lost.
TEST_F(PeasantRunTest, ThePeasantsArePickedUpOneAtATimeAndSavedTogether) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineEnds("peasants carried 1 saved 0 casualties 0")));
    ASSERT_TRUE(c.Has(LineEnds("peasants carried 2 saved 0 casualties 0"), First()));
    EXPECT_TRUE(c.Has(LineEnds("peasants carried 0 saved 2 casualties 0"), Second()));
    EXPECT_TRUE(c.HasNo(LineHas("casualties 1")));
}

// The objective's pointer: the mission's tagged crate, nearer than the
// peasants still to be found; once both are picked up, the hut with the
// bullseye, nearer than the crate.
TEST_F(PeasantRunTest, TheObjectivePointerTurnsFromTheCrateToTheHutOnceBothAreCarried) {
    const ChannelReader& c = Channel();
    const size_t first = First(), second = Second();
    ASSERT_NE(second, ChannelReader::npos) << c.LastOf(LineHas("peasants carried "));
    const size_t hut = c.Find(LineHas("hud ui_compass_objective target hut "));
    ASSERT_TRUE(c.Has(LineHas("hud ui_compass_objective target hut ")));
    EXPECT_GT(hut, second) << c.Near(hut) << c.Near(second);
    EXPECT_LT(c.Find(LineHas("hud ui_compass_objective target crate ")), first)
        << c.Near(first) << c.LastOf(LineHas("hud ui_compass_objective "));
}

// Every cue and line the pick-ups and the drop-off played is in the sample's data.
TEST_F(PeasantRunTest, EveryCueTheyPlayedIsInTheSampleData) {
    EXPECT_TRUE(Channel().HasNo(LineHas("audio_warning")));
}

// The picture shows both carried peasants behind the player.
TEST_F(PeasantRunTest, ThePictureShowsBothCarriedPeasants) {
    const ChannelReader& c = Channel();
    const size_t shot = c.Shot("chain.tga");
    ASSERT_TRUE(c.Has(LineIs("screenshot chain.tga")));
    const Screenshot picture(Folder() + "/chain.tga");
    ASSERT_FALSE(picture.Empty());
    int inView = 0;
    for (const ShotPoint& p : c.ShotObjects("chain.tga", "peasant_man"))
        if (p.x >= 0 && p.x < float(picture.width) && p.y >= 0 && p.y < float(picture.height) && p.depth > 0)
            ++inView;
    EXPECT_EQ(inView, 2) << c.LastOf("shot_object peasant_man ", 10, shot, c.ShotEnd(shot));
}
// The HUD's peasant counters, top left, in white digits: with one peasant
// picked up and then both, the count still to be found (1, then 0) and the
// count carried (1, then 2) are drawn anew; the count saved (0 both times)
// stays as it was.
TEST_F(PeasantRunTest, TheHudCountsThePeasantsStillOutCarriedAndSaved) {
    EXPECT_TRUE(Channel().Has(LineIs("hud ui_peasant shown")));
    const Screenshot one(Folder() + "/one.tga"), both(Folder() + "/chain.tga");
    ASSERT_FALSE(one.Empty());
    ASSERT_FALSE(both.Empty());
    auto white = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0; };
    auto digits = [&](const Screenshot& s, int y) {
        const float sx = float(s.width) / 640.0f, sy = float(s.height) / 480.0f;
        return s.Count(int(56 * sx), int(84 * sx), int((y - 10) * sy), int((y + 10) * sy), white);
    };
    for (int y : {400, 372, 344}) {
        EXPECT_GT(digits(one, y), 5) << y;
        EXPECT_GT(digits(both, y), 5) << y;
    }
    EXPECT_NE(digits(one, 400), digits(both, 400)) << "still to be found: 1, then 0";
    EXPECT_NE(digits(one, 372), digits(both, 372)) << "carried: 1, then 2";
    EXPECT_EQ(digits(one, 344), digits(both, 344)) << "saved: 0 both times";
}

#endif

}  // namespace
