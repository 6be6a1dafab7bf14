// The level objects' level in the real game program: the player walks
// straight ahead into a stone barricade, which holds it until a timer
// knocks it down and leaves rubble the player walks over; an army timer
// sends out a platoon two seconds in, whose soldiers walk the army's path;
// a rocket tower fires homing rockets that strike the player; and a camera
// effect placed far off travels with the camera and brightens the picture
// for half a second.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// One run of 9 s of game time in frames of 20 ms, with post effects on: the player holds the
// forward key from its tenth frame on. Pictures just before the camera
// effect (0.8 s), during it (1.2 s) and after it (1.8 s), with the
// barricade standing (3.5 s) and fallen (4.3 s).
class LevelObjectsRunTest : public SharedRunTest<LevelObjectsRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData()) return;
        std::ofstream(data + "/keys.txt") << "10 down W\n";
        std::filesystem::create_directories(data + "/SavedGames");
        std::ofstream(data + "/SavedGames/options.opt", std::ios::binary) << SaveFileWriter::Build(
            OptionsWriter().Bool(OptionHash("&m_options.m_enablePostFx"), true).Content());
        run.game =
            RunGame(GAME_EXECUTABLE, data, {"lev_objects"},
                    {"GAME_QUIT_AFTER_FRAMES=450", "GAME_DEBUG_FIXED_STEP_MS=20",
                     "GAME_SCREENSHOT=before.tga,grade.tga,after.tga,standing.tga,fallen.tga",
                     "GAME_SCREENSHOT_TIME=0.8,1.2,1.8,3.5,4.3", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }

  protected:
    static Screenshot Picture(const std::string& name) { return Screenshot(Folder() + "/" + name); }
    // The picture's average brightness (0 to 765) over its middle half.
    static double Brightness(const Screenshot& shot) {
        double sum = 0.0;
        int n = 0;
        for (int y = shot.height / 4; y < 3 * shot.height / 4; ++y)
            for (int x = shot.width / 4; x < 3 * shot.width / 4; ++x, ++n) {
                const uint32_t p = shot.At(x, y);
                sum += double((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
            }
        return n > 0 ? sum / n : 0.0;
    }
};

TEST_F(LevelObjectsRunTest, TheBarricadeHoldsThePlayerUntilItFallsAndThePlayerWalksOn) {
    const ChannelReader& c = Channel();
    const size_t fallen = c.Find(LineIs("screenshot standing.tga"));
    ASSERT_NE(fallen, ChannelReader::npos);
    const std::vector<PlaceReport> before = c.PlayerReports(0, fallen);
    ASSERT_GE(before.size(), 3u) << c.LastOf("player at ");
    // Walking from y -12, it comes up against the wall's near face (-4.5) and stays there.
    EXPECT_GT(before.back().y, -6.0f) << c.LastOf("player at ");
    for (const PlaceReport& r : before) EXPECT_LT(r.y, -4.5f) << c.Line(r.line);
    // Once the wall is down, it walks on over the rubble.
    const std::vector<PlaceReport> after = c.PlayerReports(c.Find(LineIs("screenshot fallen.tga")));
    ASSERT_FALSE(after.empty()) << c.LastOf("player at ");
    EXPECT_GT(after.back().y, 2.0f) << c.LastOf("player at ");
    // The pictures show the wall standing, then the rubble in its place.
    ShotPoint at;
    EXPECT_TRUE(c.ShotObject("standing.tga", "objects_barricade", &at)) << c.Near(fallen, 30);
    EXPECT_FALSE(c.ShotObject("fallen.tga", "objects_barricade", &at));
    EXPECT_TRUE(c.ShotObject("fallen.tga", "objects_rubble", &at)) << c.Near(c.Shot("fallen.tga"), 30);
}

// Two seconds in (between the pictures at 1.8 s and 3.5 s) the army timer
// makes its platoon of four; the platoon lets them go, and each walks the
// army's marker path from the platoon's row at (-16, 8) to its end at
// (-30, 24).
TEST_F(LevelObjectsRunTest, TheArmyTimerSendsOutAPlatoonWhoseSoldiersWalkTheArmysPath) {
    const ChannelReader& c = Channel();
    const size_t sent = c.Find(LineIs("platoon objects_platoon points 4"));
    ASSERT_NE(sent, ChannelReader::npos) << c.LastOf("platoon ");
    EXPECT_LT(c.Find(LineIs("screenshot after.tga")), sent);
    EXPECT_LT(sent, c.Find(LineIs("screenshot standing.tga")));
    EXPECT_EQ(c.Count(LineHas("platoon objects_platoon ")), 1u);
    const auto reports = c.AllAIReports();
    int soldiers = 0;
    for (const std::string& ai : c.RunTimeAIs()) {
        const auto found = reports.find(ai);
        if (found == reports.end() || found->second.empty() || found->second.front().line < sent) continue;
        const std::vector<PlaceReport>& walk = found->second;
        if (walk.front().x == -16.0f && walk.front().y == 8.0f) continue;  // the platoon itself
        SCOPED_TRACE("soldier " + ai);
        ++soldiers;
        EXPECT_FLOAT_EQ(walk.front().health, 50.0f);
        EXPECT_NEAR(walk.back().x, -30.0f, 3.0f) << c.LastOf("ai " + ai + " at ");
        EXPECT_NEAR(walk.back().y, 24.0f, 3.0f) << c.LastOf("ai " + ai + " at ");
    }
    EXPECT_EQ(soldiers, 4);
}

// The tower made its turret at its top, whose rockets fly at the player:
// each that strikes it takes 4 health, and those that miss blow up on the
// ground.
TEST_F(LevelObjectsRunTest, TheRocketTowerStrikesThePlayerWithItsRockets) {
    const ChannelReader& c = Channel();
    ShotPoint tower, turret;
    ASSERT_TRUE(c.ShotObject("before.tga", "v_rockettower", &tower)) << c.Near(c.Shot("before.tga"), 20);
    ASSERT_TRUE(c.ShotObject("before.tga", "v_rockettower_turret", &turret))
        << c.Near(c.Shot("before.tga"), 20);
    EXPECT_NEAR(turret.x, tower.x, 10.0f);
    EXPECT_GT(turret.y, tower.y + 40.0f);
    EXPECT_EQ(MissingSounds(), "");
    const std::vector<size_t> hits = c.FindAll(LineHas("projectile hit objects_rocket on trotter "));
    ASSERT_GE(hits.size(), 2u) << c.LastOf("projectile ");
    float health = 100.0f;
    for (size_t i : hits) {
        EXPECT_FLOAT_EQ(c.Number(i, "damage"), 4.0f) << c.Line(i);
        health -= 4.0f;
        EXPECT_FLOAT_EQ(c.Number(i, "health"), health) << c.Line(i);
    }
    for (size_t i : c.FindAll(LineHas("projectile end objects_rocket "))) {
        const std::string hit = c.Word(i, "hit");
        EXPECT_TRUE(hit == "trotter" || hit == "-") << c.Line(i);
        const std::vector<float> at = c.Numbers(i, "at");
        ASSERT_GE(at.size(), 3u) << c.Line(i);
        if (hit == "-") EXPECT_NEAR(at[2], 0.0f, 0.5f) << c.Line(i);
    }
    // The player's last report counts the strikes before it.
    const std::vector<PlaceReport> reports = c.PlayerReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_FLOAT_EQ(reports.back().health,
                    100.0f - 4.0f * float(c.Count(LineHas("projectile hit objects_rocket on trotter "), 0,
                                                  reports.back().line)))
        << c.LastOf("player at ");
}

// The camera effect stands 200 units ahead, but its grade, which fades out
// beyond 8 units from the camera, lights the picture: it travels with the
// camera. Half a second later the picture is as before.
TEST_F(LevelObjectsRunTest, TheCameraEffectTravelsWithTheCameraAndBrightensThePictureForHalfASecond) {
    const Screenshot before = Picture("before.tga"), grade = Picture("grade.tga"),
                     after = Picture("after.tga");
    ASSERT_FALSE(before.Empty());
    ASSERT_FALSE(grade.Empty());
    ASSERT_FALSE(after.Empty());
    EXPECT_GT(Brightness(grade), Brightness(before) * 1.3);
    EXPECT_LT(Brightness(after), Brightness(grade) / 1.2);
}
#endif

}  // namespace
