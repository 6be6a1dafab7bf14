// The level objects' level in the real game program: the player walks
// straight ahead into a stone barricade, which holds it until a timer
// knocks it down and leaves rubble the player walks over; an army timer
// sends out a platoon two seconds in, whose soldiers walk the army's path;
// a rocket tower fires homing rockets that strike the player; and a camera
// effect placed far off travels with the camera and brightens the picture
// for half a second. A second run: a giant statue stands by the way with
// its bow in its left hand, and a teammate marker on the way notes that the
// player walked into it, which a save and a load keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// A second run of the level, 5.2 s of game time in frames of 20 ms: the
// player holds the forward key from its tenth frame on and walks into the
// teammate marker in the first second or so. The world is dumped after
// frames 5 and 150, saved after frame 200 and loaded after frame 230; a
// picture at 0.5 s.
class LevelObjectsSaveRunTest : public SharedRunTest<LevelObjectsSaveRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData()) return;
        std::ofstream(data + "/keys.txt") << "10 down W\n";
        run.game =
            RunGame(GAME_EXECUTABLE, data, {"lev_objects"},
                    {"GAME_QUIT_AFTER_FRAMES=260", "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_DEBUG_DUMP=5,150",
                     "GAME_DEBUG_SAVE=200:1", "GAME_DEBUG_LOAD=230:1", "GAME_SCREENSHOT=statue.tga",
                     "GAME_SCREENSHOT_TIME=0.5", "GAME_INPUT_SCRIPT=" + data + "/keys.txt"});
    }

  protected:
    struct Dumped {
        size_t line = ChannelReader::npos;
        float at[3] = {}, velocity[3] = {};
        int state = 0;
    };
    // The dump lines of the template in the dump block that ends at or
    // after line from.
    static std::vector<Dumped> DumpOf(size_t from, const std::string& name) {
        const ChannelReader& c = Channel();
        std::vector<Dumped> found;
        if (from == ChannelReader::npos) return found;
        const size_t end = c.Find(LineIs("dump end"), from);
        const size_t previous = c.FindLast(LineIs("dump end"), end);
        const size_t start = previous == ChannelReader::npos ? 0 : previous + 1;
        for (size_t i : c.FindAll(LineHas(" " + name + " at "), start, end)) {
            const std::vector<float> at = c.Numbers(i, " at "), velocity = c.Numbers(i, " vel ");
            if (c.Line(i).rfind("dump ", 0) != 0 || at.size() < 3 || velocity.size() < 3) continue;
            Dumped d;
            d.line = i;
            for (int k = 0; k < 3; ++k) {
                d.at[k] = at[k];
                d.velocity[k] = velocity[k];
            }
            d.state = int(c.Number(i, " state ", -1.0f));
            found.push_back(d);
        }
        return found;
    }
    // The dump blocks: after frame 5, after frame 150, the world as saved
    // (the block before "save 1 ok") and as read back by the load.
    static std::vector<std::pair<std::string, size_t>> Dumps() {
        const ChannelReader& c = Channel();
        const size_t saved = c.Find(LineIs("save 1 ok"));
        return {{"frame 5", c.Find(LineIs("dump at 5"))},
                {"frame 150", c.Find(LineIs("dump at 150"))},
                {"saved", saved == ChannelReader::npos ? saved : c.FindLast(LineIs("dump end"), saved)},
                {"restored", c.Find(LineIs("restored"))}};
    }
};

// Where the statue's bow is: the soldier's left hand ("ref_lhand") stands
// 0.6 to its left, 0.4 ahead (-y) and 0.8 up from its pelvis, at its
// origin; the statue, placed unturned at (-9, -3, 0), is that three times
// over, turned 135 degrees about z.
constexpr float kStatueAt[3] = {-9.0f, -3.0f, 0.0f};
void StatueHand(float* out) {
    const float hand[3] = {0.6f * 3.0f, -0.4f * 3.0f, 0.8f * 3.0f};
    const float c = std::cos(2.3561945f), s = std::sin(2.3561945f);
    out[0] = kStatueAt[0] + c * hand[0] - s * hand[1];
    out[1] = kStatueAt[1] + s * hand[0] + c * hand[1];
    out[2] = kStatueAt[2] + hand[2];
}

// In every dump (before and after the platoon comes out, as saved and as
// read back) the statue stands where it was placed, still, and a bow is
// where a statue of three times a soldier's size, turned 135 degrees, holds
// it in its left hand. Its standing pose is its own; nothing makes it a
// ragdoll.
TEST_F(LevelObjectsSaveRunTest, TheStatueStandsStillThreeTimesASoldiersSizeWithTheBowInItsLeftHand) {
    const ChannelReader& c = Channel();
    ASSERT_TRUE(c.Has(LineIs("save 1 ok")));
    ASSERT_TRUE(c.Has(LineIs("load 1 ok")));
    float hand[3];
    StatueHand(hand);
    for (const auto& [what, block] : Dumps()) {
        SCOPED_TRACE(what);
        ASSERT_NE(block, ChannelReader::npos);
        const std::vector<Dumped> statue = DumpOf(block, "objects_statue");
        ASSERT_EQ(statue.size(), 1u) << c.Near(block, 20);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(statue[0].at[k], kStatueAt[k], 0.01f) << c.Line(statue[0].line);
            EXPECT_NEAR(statue[0].velocity[k], 0.0f, 0.01f) << c.Line(statue[0].line);
        }
        // The soldiers of the platoon hold bows too: the statue's is the one at its hand.
        const Dumped* bow = nullptr;
        float nearest = 1e9f;
        for (const Dumped& d : DumpOf(block, "grunt_bow")) {
            const float gap = std::hypot(d.at[0] - hand[0], d.at[1] - hand[1], d.at[2] - hand[2]);
            if (gap < nearest) {
                nearest = gap;
                bow = &d;
            }
        }
        ASSERT_NE(bow, nullptr) << c.Near(block, 20);
        EXPECT_LT(nearest, 0.02f) << c.Line(bow->line) << "\nhand " << hand[0] << " " << hand[1] << " "
                                  << hand[2];
    }
    EXPECT_TRUE(c.HasNo(LineIs("anim_missing objects_statue grunt_bow_stand")));
    EXPECT_TRUE(c.HasNo(LineHas("ragdoll objects_statue ")));
}

// The picture at 0.5 s shows the statue left of the player's way, upright
// (its head straight above its hips) and in the soldiers' blue from hips to
// head, and its bow, in the guns' blued steel, sticking out by its left hand.
TEST_F(LevelObjectsSaveRunTest, ThePictureShowsTheStatueUprightWithItsBow) {
    const ChannelReader& c = Channel();
    const Screenshot shot(Folder() + "/statue.tga");
    ASSERT_FALSE(shot.Empty());
    const size_t report = c.Shot("statue.tga");
    ShotPoint statue, pelvis, spine, head, bow, player;
    ASSERT_TRUE(c.ShotObject("statue.tga", "objects_statue", &statue)) << c.Near(report, 30);
    ASSERT_TRUE(c.ShotBone("statue.tga", "objects_statue", "pelvis", &pelvis)) << c.Near(report, 30);
    ASSERT_TRUE(c.ShotBone("statue.tga", "objects_statue", "spine", &spine)) << c.Near(report, 30);
    ASSERT_TRUE(c.ShotBone("statue.tga", "objects_statue", "head", &head)) << c.Near(report, 30);
    ASSERT_TRUE(c.ShotObject("statue.tga", "grunt_bow", &bow)) << c.Near(report, 30);
    ASSERT_TRUE(c.ShotObject("statue.tga", "trotter", &player)) << c.Near(report, 30);
    EXPECT_LT(statue.x, player.x - 100.0f);
    EXPECT_GT(head.y - pelvis.y, 3.0f * std::fabs(head.x - pelvis.x));
    // The bow's grip between the statue's hips and head, within its reach.
    EXPECT_GT(bow.y, pelvis.y);
    EXPECT_LT(bow.y, head.y);
    EXPECT_LT(std::fabs(bow.x - spine.x), 0.5f * (head.y - pelvis.y));
    const auto blue = [](uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return b > r + 20 && b > g + 20;
    };
    for (const ShotPoint& bone : {pelvis, spine, head})
        EXPECT_TRUE(blue(shot.At(int(bone.x), int(bone.y))))
            << std::hex << shot.At(int(bone.x), int(bone.y)) << std::dec << " at " << bone.x << " " << bone.y;
    // The steel is drawn in its texture's own colour, 0x4A5662.
    const auto steel = [](uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return std::abs(r - 0x4A) <= 16 && std::abs(g - 0x56) <= 16 && std::abs(b - 0x62) <= 16;
    };
    const int x = int(bow.x), y = int(bow.y);
    EXPECT_GT(shot.Count(x - 30, x + 30, y - 30, y + 30, steel), 20);
}

// Dumped after frame 5, before the player moves, the marker is not
// activated; the player walks into its radius of 1.5 about (0, -8, 0) and
// it is, once, as it steps in; the dump after frame 150 shows it so.
TEST_F(LevelObjectsSaveRunTest, TheTeammateMarkerIsActivatedWhenThePlayerWalksIntoIt) {
    const ChannelReader& c = Channel();
    const std::vector<Dumped> early = DumpOf(c.Find(LineIs("dump at 5")), "objects_waypoint");
    ASSERT_EQ(early.size(), 1u) << c.Near(c.Find(LineIs("dump at 5")), 20);
    EXPECT_EQ(early[0].state, 0) << c.Line(early[0].line);
    EXPECT_NEAR(early[0].at[1], -8.0f, 0.01f) << c.Line(early[0].line);
    const std::vector<size_t> activated = c.FindAll(LineHas(" activated at "));
    ASSERT_EQ(activated.size(), 1u) << c.LastOf(LineHas("teammate_marker "));
    EXPECT_GT(activated[0], early[0].line);
    const std::vector<float> at = c.Numbers(activated[0], " at ");
    ASSERT_GE(at.size(), 3u) << c.Line(activated[0]);
    // Noticed as the player stepped in: at the edge of the radius (a frame's
    // walk is about a tenth of a unit), once it had started walking.
    EXPECT_LE(std::hypot(at[0], at[1] + 8.0f, at[2]), 1.5f) << c.Line(activated[0]);
    EXPECT_GT(std::hypot(at[0], at[1] + 8.0f, at[2]), 1.2f) << c.Line(activated[0]);
    EXPECT_GT(c.Frame(activated[0]), 10) << c.Line(activated[0]);
    // The player's reports before it: still outside.
    for (const PlaceReport& r : c.PlayerReports(0, activated[0]))
        EXPECT_GT(std::hypot(r.x, r.y + 8.0f, r.z), 1.5f) << c.Line(r.line);
    const std::vector<Dumped> later = DumpOf(c.Find(LineIs("dump at 150")), "objects_waypoint");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].state, 1) << c.Line(later[0].line);
}

// Saved after the player reached it and loaded again, the marker comes back
// activated, and loading it does not announce it again.
TEST_F(LevelObjectsSaveRunTest, TheTeammateMarkerStaysActivatedThroughASaveAndALoad) {
    const ChannelReader& c = Channel();
    const size_t saved = c.Find(LineIs("save 1 ok"));
    ASSERT_NE(saved, ChannelReader::npos) << c.LastOf("save ");
    ASSERT_TRUE(c.Has(LineIs("load 1 ok"), saved));
    for (const auto& [what, block] : Dumps()) {
        if (what != "saved" && what != "restored") continue;
        SCOPED_TRACE(what);
        const std::vector<Dumped> marker = DumpOf(block, "objects_waypoint");
        ASSERT_EQ(marker.size(), 1u) << c.Near(block, 20);
        EXPECT_EQ(marker[0].state, 1) << c.Line(marker[0].line);
    }
    EXPECT_TRUE(c.HasNo(LineHas(" activated at "), saved));
}
#endif

}  // namespace
