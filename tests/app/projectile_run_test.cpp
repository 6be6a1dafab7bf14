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
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct EndLine {
    float x, y, z;
    std::string hit;
};

// The "projectile end <template> at <x y z> hit <template|->" lines of the template.
std::vector<EndLine> Ends(const std::string& channel, const std::string& templateName) {
    std::vector<EndLine> ends;
    const std::string prefix = "projectile end " + templateName + " at ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        EndLine e{};
        char hit[64] = {};
        if (std::sscanf(channel.c_str() + at + prefix.size(), "%f %f %f hit %63s", &e.x, &e.y, &e.z, hit) ==
            4) {
            e.hit = hit;
            ends.push_back(e);
        }
    }
    return ends;
}

// The pixels of the picture around (x, y) (y upward) within r that the test accepts.
template <class F>
int Around(const Screenshot& shot, float x, float y, int r, F accept) {
    return shot.Count(int(x) - r, int(x) + r, int(y) - r, int(y) + r, accept);
}

// Where the channel's report of a screenshot says the first object whose
// line starts with the words given projects.
bool ObjectInShot(const std::string& channel, const std::string& shot, const std::string& object, float* x,
                  float* y) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return false;
    const size_t end = channel.find("decals active ", at);
    const std::string prefix = "shot_object " + object + " ";
    const size_t line = channel.find(prefix, at);
    return line != std::string::npos && line < end &&
           std::sscanf(channel.c_str() + line + prefix.size(), "%*d %f %f", x, y) == 2;
}

struct ShotObject {
    float x, y, depth;
};

// Where every object of the template projects in a screenshot's report.
std::vector<ShotObject> ObjectsInShot(const std::string& channel, const std::string& shot,
                                      const std::string& object) {
    std::vector<ShotObject> found;
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return found;
    const size_t end = channel.find("decals active ", at);
    const std::string prefix = "shot_object " + object + " ";
    for (size_t line = channel.find(prefix, at); line < end; line = channel.find(prefix, line + 1)) {
        ShotObject o{};
        if (std::sscanf(channel.c_str() + line + prefix.size(), "%*d %f %f %f", &o.x, &o.y, &o.depth) == 3)
            found.push_back(o);
    }
    return found;
}

// Where a bone of the first object of the template projects in a screenshot's report.
bool BoneInShot(const std::string& channel, const std::string& shot, const std::string& object,
                const std::string& bone, float* x, float* y, float* depth) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return false;
    const size_t end = channel.find("decals active ", at);
    const std::string prefix = "shot_bone " + object + " ";
    for (size_t line = channel.find(prefix, at); line < end; line = channel.find(prefix, line + 1)) {
        char name[32] = {};
        if (std::sscanf(channel.c_str() + line + prefix.size(), "%*d %31s %f %f %f", name, x, y, depth) ==
                4 &&
            bone == name)
            return true;
    }
    return false;
}

// The "decals active <n>" of a screenshot's report.
int DecalsInShot(const std::string& channel, const std::string& shot) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    const size_t line = at != std::string::npos ? channel.find("decals active ", at) : std::string::npos;
    int decals = -1;
    if (line != std::string::npos) std::sscanf(channel.c_str() + line, "decals active %d", &decals);
    return decals;
}

TEST(ProjectileRunTest, AimedFireStrikesTheDummyStickyBombsBlowAndABlackHoleSucks) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 60.0f).empty()) << error;
    // Frames of 1/30 s, once the opening shot has handed the camera to the
    // player: a picture of the first view once the camera has eased in
    // behind the player; the first mouse button held for a second (a
    // picture during it), Q to the gurner and a second of its fire (a
    // picture of its first rocket on its way); tab twice to the sticky bombs and the second
    // button throws one; a picture every eight frames from 40 frames on,
    // through its blast; then tab twice more to the black hole and throw it.
    std::string script =
        "after camera target intro_camera bone Camera01 end - mode 0 path 1\n"
        "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n"
        "32 screenshot first.tga\n40 down 0x10004\n70 screenshot firing.tga\n100 up 0x10004\n"
        "110 down 16\n115 up 16\n120 down 0x10004\n132 screenshot rocket.tga\n150 up 0x10004\n"
        "160 down 15\n165 up 15\n175 down 15\n180 up 15\n190 down 0x10005\n195 up 0x10005\n";
    for (int frame = 230; frame <= 270; frame += 8)
        script += std::to_string(frame) + " screenshot bomb" + std::to_string(frame) + ".tga\n";
    script += "350 down 15\n355 up 15\n365 down 15\n370 up 15\n380 down 0x10005\n385 up 0x10005\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=2000", "GAME_DEBUG_FIXED_STEP_MS=33",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "projectile end player_blackhole ");
    const std::string& channel = run.channel;
    // The dummies, the glass case and the other props are default game
    // objects on purpose: the level names no behaviour the factory lacks.
    EXPECT_EQ(channel.find("object unknown behaviour"), std::string::npos) << channel;

    // The player stands at (-2, 3) facing +y, the first dummy 47 ahead and
    // a little to its left (at x -2.5): the view over the player's right
    // shoulder centres on it, the crosshair's point lies on its face, and
    // every bullet goes there.
    const std::vector<EndLine> bullets = Ends(channel, "proj_mgun_bullet");
    ASSERT_GE(bullets.size(), 10u) << channel;
    int struck = 0;
    for (const EndLine& b : bullets) {
        if (b.hit != "target_dummy") continue;
        ++struck;
        EXPECT_NEAR(b.y, 49.0f, 0.5f);  // the dummy's face
        EXPECT_NEAR(b.x, -2.5f, 0.5f);
        EXPECT_GT(b.z, 1.0f);
    }
    EXPECT_GE(struck, int(bullets.size()) - 1) << channel;
    // Each hit takes the bullet's 10 from the dummy's 5000.
    const std::string hit = "projectile hit proj_mgun_bullet on target_dummy damage ";
    EXPECT_EQ(CountOccurrences(channel, hit), size_t(struck)) << channel;
    float damage = 0.0f, health = 0.0f;
    const size_t firstHit = channel.find(hit);
    ASSERT_NE(firstHit, std::string::npos) << channel;
    ASSERT_EQ(std::sscanf(channel.c_str() + firstHit + hit.size(), "%f health %f", &damage, &health), 2);
    EXPECT_FLOAT_EQ(damage, 10.0f);
    EXPECT_FLOAT_EQ(health, 4990.0f);
    // The clip runs down as it fires.
    unsigned fullest = 0, emptiest = 1000;
    for (size_t at = channel.find("player ammo 0 clip "); at != std::string::npos;
         at = channel.find("player ammo 0 clip ", at + 1)) {
        unsigned clip = 0;
        if (std::sscanf(channel.c_str() + at, "player ammo 0 clip %u", &clip) != 1) continue;
        fullest = std::max(fullest, clip);
        emptiest = std::min(emptiest, clip);
    }
    EXPECT_EQ(fullest, 50u) << channel;
    EXPECT_LE(emptiest, 50u - unsigned(struck) / 2) << channel;

    // The first view, once the camera has eased in behind the player: the
    // player stands left of the picture's centre, its red coat seen whole
    // (the hut behind it, between it and the camera, faded away); the two
    // soldiers ahead and both dummies lie within the picture, in front of
    // the camera, the soldiers' blue seen where they stand.
    const Screenshot first(data.Path() + "/first.tga"), firing(data.Path() + "/firing.tga");
    ASSERT_FALSE(first.Empty() || firing.Empty());
    const int top = int(0.88f * float(first.height)), bottom = int(0.12f * float(first.height));
    const auto inView = [&](float x, float y, float depth) {
        return depth > 0.0f && x > 0.0f && x < float(first.width) && y > float(bottom) && y < float(top);
    };
    float px = 0.0f, py = 0.0f, depth = 0.0f;
    ASSERT_TRUE(BoneInShot(channel, "first.tga", "trotter", "chest", &px, &py, &depth)) << channel;
    EXPECT_TRUE(inView(px, py, depth)) << px << " " << py;
    EXPECT_LT(px, float(first.width) / 2.0f);
    const auto coat = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 0x90 && r > 3 * g && r > 3 * b;
    };
    EXPECT_GT(Around(first, px, py, 12, coat), 200) << px << " " << py;
    const auto blue = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return b > 0x40 && b > 2 * r && b > 2 * g;  // lit, or its shaded side (a soldier turned away)
    };
    int soldiers = 0;
    for (const ShotObject& o : ObjectsInShot(channel, "first.tga", "Grunt_Soldier")) {
        if (!inView(o.x, o.y, o.depth)) continue;
        ++soldiers;
        EXPECT_GT(Around(first, o.x, o.y, 8, blue), 3) << "a soldier at " << o.x << " " << o.y;
    }
    EXPECT_GE(soldiers, 2) << channel;
    const std::vector<ShotObject> dummies = ObjectsInShot(channel, "first.tga", "target_dummy");
    ASSERT_EQ(dummies.size(), 2u) << channel;
    for (const ShotObject& o : dummies) EXPECT_TRUE(inView(o.x, o.y, o.depth)) << o.x << " " << o.y;
    // Beyond the far edge of the ground ahead (57 away) lies the sky: from
    // the horizon up the band is its pale haze and blue (the trees' trunks
    // and the HUD aside), no black void.
    const auto sky = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::min({r, g, b}) > 0x90 && b >= r;
    };
    const int horizon = first.height / 2 + first.height / 50, above = int(0.7f * float(first.height));
    EXPECT_GT(first.Count(0, first.width, horizon, above, sky), first.width * (above - horizon) * 8 / 10);

    // One picture a second into the burst: the muzzle flash, bright fire at
    // the gun (its grip; the muzzle lies a few pixels on), beside the
    // player's arm (none in the first view); every bullet in flight shows
    // its yellow tracer, none hidden by the player (the follow camera looks
    // over its right shoulder); each bullet leaves a hole where it strikes.
    const auto flash = [](uint32_t c) { return (c >> 16 & 0xFF) > 0xF0 && (c >> 8 & 0xFF) > 0xC0; };
    float gx = 0.0f, gy = 0.0f;
    ASSERT_TRUE(ObjectInShot(channel, "firing.tga", "player_machinegun", &gx, &gy)) << channel;
    EXPECT_GT(Around(firing, gx, gy, 32, flash), 20);
    EXPECT_LT(Around(first, gx, gy, 32, flash), 5);
    const std::vector<ShotObject> inFlight = ObjectsInShot(channel, "firing.tga", "proj_mgun_bullet");
    EXPECT_FALSE(inFlight.empty()) << channel;
    for (const ShotObject& b : inFlight)
        EXPECT_GT(Around(firing, b.x, b.y, 6, flash), 2) << "a tracer at " << b.x << " " << b.y;
    EXPECT_GT(DecalsInShot(channel, "firing.tga"), DecalsInShot(channel, "first.tga") + 5) << channel;
    // Where they strike, a foot and a half up the far dummy's face (under the
    // crosshair): its hole, near black, shows round the crosshair on the
    // brown wood, and pale sparks fly out round it; neither is there before
    // the burst. (The tracers' yellow has less blue than the sparks'.)
    const std::vector<ShotObject> targets = ObjectsInShot(channel, "firing.tga", "target_dummy");
    ASSERT_EQ(targets.size(), 2u) << channel;
    const ShotObject far = targets[0].depth > targets[1].depth ? targets[0] : targets[1];
    const auto hole = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::max({r, g, b}) < 0x30 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
    };
    const auto spark = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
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
            EXPECT_GT(sparks, 8) << "sparks round the point struck at " << fx << " " << fy;
        }
    }

    // The gurner's rockets arc along the same line to the crosshair's point
    // on the far dummy's face, and blast where they come down.
    const std::vector<EndLine> rockets = Ends(channel, "proj_gurner_rocket");
    ASSERT_FALSE(rockets.empty()) << channel;
    EXPECT_NEAR(rockets[0].y, 49.0f, 1.0f) << channel;
    EXPECT_NEAR(rockets[0].x, -2.5f, 1.0f) << channel;
    // A third of a second into the gurner's fire its rocket climbs away from
    // the camera: its grey body, seen from behind, where it projects, and
    // below it its trail, a white ribbon (widest at the rocket) in grey smoke.
    const Screenshot rocketShot(data.Path() + "/rocket.tga");
    ASSERT_FALSE(rocketShot.Empty());
    const auto body = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 0x40 && r < 0x90;
    };
    const auto ribbon = [](uint32_t c) {
        return (c >> 16 & 0xFF) > 0xE0 && (c >> 8 & 0xFF) > 0xE0 && (c & 0xFF) > 0xE0;
    };
    int rocketsSeen = 0;
    for (const ShotObject& r : ObjectsInShot(channel, "rocket.tga", "proj_gurner_rocket")) {
        if (!inView(r.x, r.y, r.depth)) continue;
        const int x = int(r.x), y = int(r.y);
        if (rocketShot.Count(x - 4, x + 4, y - 4, y + 4, body) >= 4 &&
            rocketShot.Count(x - 8, x + 8, y - 40, y, ribbon) > 150)
            ++rocketsSeen;
    }
    EXPECT_GE(rocketsSeen, 1) << channel.substr(channel.find("screenshot rocket.tga"), 6000);

    // The sticky bomb flew out from the hand toward a point 30 ahead, stuck
    // where it came down and blew up: in the first picture after its end the
    // blast's fire fills part of the view that it did not before.
    const std::vector<EndLine> bombs = Ends(channel, "player_sticky_bomb");
    ASSERT_FALSE(bombs.empty()) << channel;
    EXPECT_GT(std::hypot(bombs[0].x + 2.9f, bombs[0].y - 3.6f), 5.0f) << channel;
    const size_t blown = channel.find("projectile end player_sticky_bomb ");
    const size_t shot = channel.find("screenshot bomb", blown);
    ASSERT_NE(shot, std::string::npos) << "no picture after the blast\n" << channel;
    const std::string name = channel.substr(shot + 11, channel.find('\n', shot) - shot - 11);
    const Screenshot blast(data.Path() + "/" + name);
    ASSERT_FALSE(blast.Empty()) << name;
    const auto fire = [](uint32_t c) {
        return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) < 0xA0;
    };
    const int view[4] = {0, blast.width, int(0.12f * float(blast.height)), int(0.88f * float(blast.height))};
    EXPECT_GT(blast.Count(view[0], view[1], view[2], view[3], fire) -
                  first.Count(view[0], view[1], view[2], view[3], fire),
              blast.width * blast.height / 2000)
        << name;

    // The black hole: it starts and stops sucking, and ends 10 above its
    // box, which came down ahead of the player.
    const size_t on = channel.find("blackhole active 1\n");
    ASSERT_NE(on, std::string::npos) << channel;
    EXPECT_NE(channel.find("blackhole active 0\n", on), std::string::npos) << channel;
    const std::vector<EndLine> holes = Ends(channel, "player_blackhole");
    ASSERT_EQ(holes.size(), 1u) << channel;
    EXPECT_GT(holes[0].y, 8.0f);
    EXPECT_NEAR(holes[0].z, 10.0f, 1.0f);
}
#endif

}  // namespace
