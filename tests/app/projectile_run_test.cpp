// Projectiles in the real game program: in the sample mission the player,
// its camera looking past it at the target dummy ahead, fires the machine
// gun at the dummy (a flash at the muzzle, every aimed bullet striking the
// dummy for its damage, holes where they strike), switches to the gurner
// and fires rockets (one seen in flight with its trail), then throws a sticky bomb that sticks and blows up
// (its blast seen) and a black hole that rises out of its box, sucks for a
// while and is gone. (The shark gun's shark: player_mission_run_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct EndLine {
    float x, y, z;
    std::string hit;
};

// The "projectile end <template> at <x y z> hit <template|->" lines of the
// template in [from, to).
std::vector<EndLine> Ends(const ChannelReader& c, const std::string& templateName, size_t from = 0) {
    std::vector<EndLine> ends;
    const std::string prefix = "projectile end " + templateName + " at ";
    for (size_t i : c.FindAll(prefix, from)) {
        const std::vector<float> at = c.Numbers(i, prefix);
        const std::string hit = c.Word(i, " hit ");
        if (at.size() >= 3 && !hit.empty()) ends.push_back({at[0], at[1], at[2], hit});
    }
    return ends;
}

// The pixels of the picture around (x, y) (y upward) within r that the test accepts.
template <class F>
int Around(const Screenshot& shot, float x, float y, int r, F accept) {
    return shot.Count(int(x) - r, int(x) + r, int(y) - r, int(y) + r, accept);
}

// The "decals active <n>" of a screenshot's report; -1 without one.
int DecalsInShot(const ChannelReader& c, const std::string& shot) {
    const size_t at = c.Shot(shot);
    return at == ChannelReader::npos ? -1 : int(c.Number(c.ShotEnd(at), "decals active ", -1.0f));
}

// The sample mission, frames of 1/30 s, once the opening shot has handed the
// camera to the player: a picture of the first view once the camera has
// eased in behind the player; the first mouse button held for a second (a
// picture during it), Q to the gurner and a second of its fire (a picture
// of its first rocket on its way); tab twice to the sticky bombs and the second button
// throws one; a picture every eight frames from 40 frames on, through its
// blast; then tab twice more to the black hole and throw it. Played once for
// the suite.
class ProjectileMissionRunTest : public SharedRunTest<ProjectileMissionRunTest> {
  public:
    static void Play(SharedRun& run) {
        const std::string data = run.folder.Path();
        if (!run.WriteSampleData(60.0f)) return;
        std::string script =
            "after camera target intro_camera bone Camera01 end - mode 0 path 1\n"
            "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n"
            "32 screenshot first.tga\n40 down Mouse1\n67 screenshot firing_a.tga\n70 screenshot firing.tga\n"
            "73 screenshot firing_b.tga\n100 up Mouse1\n"
            "110 down Q\n115 up Q\n120 down Mouse1\n132 screenshot rocket.tga\n150 up Mouse1\n"
            "160 down Tab\n165 up Tab\n175 down Tab\n180 up Tab\n190 down Mouse2\n195 up Mouse2\n";
        for (int frame = 230; frame <= 270; frame += 8)
            script += std::to_string(frame) + " screenshot bomb" + std::to_string(frame) + ".tga\n";
        script += "350 down Tab\n355 up Tab\n365 down Tab\n370 up Tab\n380 down Mouse2\n385 up Mouse2\n";
        std::ofstream(data + "/keys.txt") << script;
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_DEBUG_FIXED_STEP_MS=33",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                           "projectile end player_blackhole ");
    }

  protected:
    // The pictures before and during the burst.
    void SetUp() override {
        SharedRunTest::SetUp();
        if (HasFatalFailure()) return;
        first = Screenshot(Folder() + "/first.tga");
        firing = Screenshot(Folder() + "/firing.tga");
        ASSERT_FALSE(first.Empty() || firing.Empty());
    }
    // Within the picture, in front of the camera.
    bool InView(float x, float y, float depth) const {
        const int top = int(0.88f * float(first.height)), bottom = int(0.12f * float(first.height));
        return depth > 0.0f && x > 0.0f && x < float(first.width) && y > float(bottom) && y < float(top);
    }
    Screenshot first, firing;
};

// The dummies, the glass case and the other props are default game objects
// on purpose: the level names no behaviour the factory lacks.
TEST_F(ProjectileMissionRunTest, TheLevelNamesNoUnknownBehaviour) {
    EXPECT_TRUE(Channel().HasNo("object unknown behaviour"));
}

// The player stands at (-2, 3) facing +y, the first dummy 47 ahead and a
// little to its left (at x -2.5): the view over the player's right shoulder
// centres on it, the crosshair's point lies on its face, and every bullet
// goes there. Each hit takes the bullet's 10 from the dummy's 5000; the clip
// runs down as it fires.
TEST_F(ProjectileMissionRunTest, EveryAimedBulletStrikesTheDummysFace) {
    const ChannelReader& c = Channel();
    const std::vector<EndLine> bullets = Ends(c, "proj_mgun_bullet");
    ASSERT_GE(bullets.size(), 10u) << c.LastOf("projectile end ");
    int struck = 0;
    for (const EndLine& b : bullets) {
        if (b.hit != "target_dummy") continue;
        ++struck;
        EXPECT_NEAR(b.y, 49.0f, 0.5f);  // the dummy's face
        EXPECT_NEAR(b.x, -2.5f, 0.5f);
        EXPECT_GT(b.z, 1.0f);
    }
    EXPECT_GE(struck, int(bullets.size()) - 1) << c.LastOf("projectile end proj_mgun_bullet ", 20);
    const std::string hit = "projectile hit proj_mgun_bullet on target_dummy damage ";
    EXPECT_EQ(c.Count(LineHas(hit)), size_t(struck)) << c.LastOf(LineHas(hit));
    const size_t firstHit = c.Find(hit);
    ASSERT_TRUE(c.Has(hit));
    EXPECT_FLOAT_EQ(c.Number(firstHit, " damage "), 10.0f) << c.Line(firstHit);
    EXPECT_FLOAT_EQ(c.Number(firstHit, " health "), 4990.0f) << c.Line(firstHit);
    unsigned fullest = 0, emptiest = 1000;
    for (float clip : c.ValuesAfter("player ammo 0 clip ")) {
        fullest = std::max(fullest, unsigned(clip));
        emptiest = std::min(emptiest, unsigned(clip));
    }
    EXPECT_EQ(fullest, 50u) << c.LastOf("player ammo ");
    EXPECT_LE(emptiest, 50u - unsigned(struck) / 2) << c.LastOf("player ammo ");
}

// The first view, once the camera has eased in behind the player: the player
// stands left of the picture's centre, its red coat seen whole (the hut
// behind it, between it and the camera, faded away); the two soldiers ahead
// and both dummies lie within the picture, in front of the camera, the
// soldiers' blue seen where they stand. Beyond the far edge of the ground
// ahead (57 away) lies the sky: from the horizon up the band is its pale
// haze and blue (the trees' trunks and the HUD aside), no black void.
TEST_F(ProjectileMissionRunTest, TheFirstViewShowsThePlayerTheSoldiersTheDummiesAndTheSky) {
    const ChannelReader& c = Channel();
    ShotPoint chest;
    ASSERT_TRUE(c.ShotBone("first.tga", "trotter", "chest", &chest)) << c.LastOf("shot_bone trotter ");
    EXPECT_TRUE(InView(chest.x, chest.y, chest.depth)) << chest.x << " " << chest.y;
    EXPECT_LT(chest.x, float(first.width) / 2.0f);
    const auto coat = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return r > 0x90 && r > 3 * g && r > 3 * b;
    };
    EXPECT_GT(Around(first, chest.x, chest.y, 12, coat), 200) << chest.x << " " << chest.y;
    const auto blue = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return b > 0x40 && b > 2 * r && b > 2 * g;  // lit, or its shaded side (a soldier turned away)
    };
    int soldiers = 0;
    for (const ShotPoint& o : c.ShotObjects("first.tga", "Grunt_Soldier")) {
        if (!InView(o.x, o.y, o.depth)) continue;
        ++soldiers;
        EXPECT_GT(Around(first, o.x, o.y, 8, blue), 3) << "a soldier at " << o.x << " " << o.y;
    }
    EXPECT_GE(soldiers, 2) << c.LastOf("shot_object Grunt_Soldier ");
    const std::vector<ShotPoint> dummies = c.ShotObjects("first.tga", "target_dummy");
    ASSERT_EQ(dummies.size(), 2u) << c.LastOf("shot_object target_dummy ");
    for (const ShotPoint& o : dummies) EXPECT_TRUE(InView(o.x, o.y, o.depth)) << o.x << " " << o.y;
    const auto sky = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return std::min({r, g, b}) > 0x90 && b >= r;
    };
    const int horizon = first.height / 2 + first.height / 50, above = int(0.7f * float(first.height));
    EXPECT_GT(first.Count(0, first.width, horizon, above, sky), first.width * (above - horizon) * 8 / 10);
}

// One picture a second into the burst: the muzzle flash, bright fire at the
// gun (its grip; the muzzle lies a few pixels on), beside the player's arm
// (none in the first view); every bullet in flight shows its yellow tracer,
// none hidden by the player (the follow camera looks over its right
// shoulder); each bullet leaves a hole where it strikes. Where they strike, a
// foot and a half up the far dummy's face (under the crosshair): its hole,
// near black, shows round the crosshair on the brown wood, and pale sparks
// fly out round it (each bullet's sparks scatter at random: of three
// pictures a tenth of a second apart, at least one shows them plainly);
// neither is there before the burst. (The tracers' yellow has less blue than
// the sparks'.)
TEST_F(ProjectileMissionRunTest, TheBurstShowsItsFlashTracersHolesAndSparks) {
    const ChannelReader& c = Channel();
    const auto flash = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xF0 && (v >> 8 & 0xFF) > 0xC0; };
    ShotPoint gun;
    ASSERT_TRUE(c.ShotObject("firing.tga", "player_machinegun", &gun)) << c.LastOf("shot_object ");
    EXPECT_GT(Around(firing, gun.x, gun.y, 32, flash), 20);
    EXPECT_LT(Around(first, gun.x, gun.y, 32, flash), 5);
    const std::vector<ShotPoint> inFlight = c.ShotObjects("firing.tga", "proj_mgun_bullet");
    EXPECT_FALSE(inFlight.empty()) << c.LastOf("shot_object ");
    for (const ShotPoint& b : inFlight)
        EXPECT_GT(Around(firing, b.x, b.y, 6, flash), 2) << "a tracer at " << b.x << " " << b.y;
    EXPECT_GT(DecalsInShot(c, "firing.tga"), DecalsInShot(c, "first.tga") + 5) << c.LastOf("decals active ");
    const std::vector<ShotPoint> targets = c.ShotObjects("firing.tga", "target_dummy");
    ASSERT_EQ(targets.size(), 2u) << c.LastOf("shot_object target_dummy ");
    const ShotPoint far = targets[0].depth > targets[1].depth ? targets[0] : targets[1];
    const auto hole = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return std::max({r, g, b}) < 0x30 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
    };
    const auto spark = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return r > 0xC0 && g > 0xB0 && b > 0x78 && r > b + 0x28;
    };
    const int fx = int(far.x), fy = int(far.y);
    for (const Screenshot* shot : {&first, &firing}) {
        const int holes = shot->Count(fx - 8, fx + 9, fy + 2, fy + 40, hole);
        const int sparks = shot->Count(fx - 20, fx + 21, fy - 10, fy + 40, spark);
        if (shot == &first) {
            EXPECT_LT(holes, 2) << "no hole before the burst";
            EXPECT_LT(sparks, 2) << "no sparks before the burst";
        } else {
            // (The crosshair's square and the special weapon's dots cover its middle.)
            EXPECT_GT(holes, 3) << "the hole round the crosshair at " << fx << " " << fy;
            int most = sparks;
            for (const char* name : {"firing_a.tga", "firing_b.tga"}) {
                const Screenshot near(Folder() + "/" + name);
                ASSERT_FALSE(near.Empty()) << name;
                most = std::max(most, near.Count(fx - 20, fx + 21, fy - 10, fy + 40, spark));
            }
            EXPECT_GT(most, 8) << "sparks round the point struck at " << fx << " " << fy;
        }
    }
}

// The gurner's rockets arc along the same line to the crosshair's point on
// the far dummy's face, and blast where they come down. A third of a second
// into the gurner's fire its rocket climbs away from the camera: its grey body, seen from behind, where it
// projects, and below it its trail, a white ribbon (widest at the rocket) in grey smoke.
TEST_F(ProjectileMissionRunTest, TheGurnersRocketsArcOutWithTheirTrails) {
    const ChannelReader& c = Channel();
    const std::vector<EndLine> rockets = Ends(c, "proj_gurner_rocket");
    ASSERT_FALSE(rockets.empty()) << c.LastOf("projectile end ");
    EXPECT_NEAR(rockets[0].y, 49.0f, 1.0f) << c.LastOf("projectile end proj_gurner_rocket ");
    EXPECT_NEAR(rockets[0].x, -2.5f, 1.0f) << c.LastOf("projectile end proj_gurner_rocket ");
    const Screenshot rocketShot(Folder() + "/rocket.tga");
    ASSERT_FALSE(rocketShot.Empty());
    const auto body = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 0x40 && r < 0x90;
    };
    const auto ribbon = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0;
    };
    int rocketsSeen = 0;
    for (const ShotPoint& r : c.ShotObjects("rocket.tga", "proj_gurner_rocket")) {
        if (!InView(r.x, r.y, r.depth)) continue;
        const int x = int(r.x), y = int(r.y);
        if (rocketShot.Count(x - 4, x + 4, y - 4, y + 4, body) >= 4 &&
            rocketShot.Count(x - 8, x + 8, y - 40, y, ribbon) > 150)
            ++rocketsSeen;
    }
    EXPECT_GE(rocketsSeen, 1) << c.LastOf("shot_object proj_gurner_rocket ");
}

// The sticky bomb flew out from the hand toward a point 30 ahead, stuck where
// it came down and blew up: in the first picture after its end the blast's
// fire fills part of the view that it did not before.
TEST_F(ProjectileMissionRunTest, TheStickyBombBlowsUpInView) {
    const ChannelReader& c = Channel();
    const std::vector<EndLine> bombs = Ends(c, "player_sticky_bomb");
    ASSERT_FALSE(bombs.empty()) << c.LastOf("projectile end ");
    EXPECT_GT(std::hypot(bombs[0].x + 2.9f, bombs[0].y - 3.6f), 5.0f)
        << c.LastOf("projectile end player_sticky_bomb ");
    const size_t blown = c.Find("projectile end player_sticky_bomb ");
    const size_t shot = c.Find("screenshot bomb", blown);
    ASSERT_TRUE(c.Has("screenshot bomb", blown)) << "no picture after the blast";
    const std::string name = c.Line(shot).substr(11);
    const Screenshot blast(Folder() + "/" + name);
    ASSERT_FALSE(blast.Empty()) << name;
    const auto fire = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) > 0xC0 && (v & 0xFF) < 0xA0;
    };
    const int view[4] = {0, blast.width, int(0.12f * float(blast.height)), int(0.88f * float(blast.height))};
    EXPECT_GT(blast.Count(view[0], view[1], view[2], view[3], fire) -
                  first.Count(view[0], view[1], view[2], view[3], fire),
              blast.width * blast.height / 2000)
        << name;
}

// The black hole: it starts and stops sucking, and ends 10 above its box,
// which came down ahead of the player.
TEST_F(ProjectileMissionRunTest, TheBlackHoleSucksAWhileAboveItsBox) {
    const ChannelReader& c = Channel();
    const size_t on = c.Find(LineIs("blackhole active 1"));
    ASSERT_TRUE(c.Has(LineIs("blackhole active 1")));
    EXPECT_TRUE(c.Has(LineIs("blackhole active 0"), on));
    const std::vector<EndLine> holes = Ends(c, "player_blackhole");
    ASSERT_EQ(holes.size(), 1u) << c.LastOf("projectile end player_blackhole ");
    EXPECT_GT(holes[0].y, 8.0f);
    EXPECT_NEAR(holes[0].z, 10.0f, 1.0f);
}
#endif

}  // namespace
