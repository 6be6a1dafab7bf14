// Projectiles in the real game program: in the sample mission the player,
// turned away from the opening shot, holds the trigger, switching between
// the machine gun and the gurner, and throws its specials, switching between
// the sticky bombs and the black hole. The bullets leave the muzzle along the
// gun and strike the target dummy in their line of fire, and so do the
// gurner's rockets; the sticky bombs fly out, stick to what they meet and
// blow up; the black hole's box lands ahead, and the black hole rises out of
// it, sucks for a while and is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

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
        if (std::sscanf(channel.c_str() + at + prefix.size(), "%f %f %f hit %63s", &e.x, &e.y, &e.z, hit) == 4) {
            e.hit = hit;
            ends.push_back(e);
        }
    }
    return ends;
}

TEST(ProjectileRunTest, BulletsAndRocketsStrikeTheDummyStickyBombsBlowAndABlackHoleSucks) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error, 0, 60.0f).empty()) << error;
    // Fire (first mouse button) held from the first frame; the special
    // weapon (second button) tapped every forty frames, the next special
    // (tab) twenty frames after each, the next weapon (Q) every 160 frames.
    // Keys count once the opening shot has ended.
    std::string script = "1 down 0x10004\n";
    for (int frame = 2; frame < 40000; frame += 40) {
        script += std::to_string(frame) + " down 0x10005\n" + std::to_string(frame + 5) + " up 0x10005\n";
        script += std::to_string(frame + 20) + " down 15\n" + std::to_string(frame + 25) + " up 15\n";
        if (frame % 160 == 2)
            script += std::to_string(frame + 30) + " down 16\n" + std::to_string(frame + 35) + " up 16\n";
    }
    std::ofstream(data.Path() + "/keys.txt") << script;
    TempDir runtime;
    const pid_t game = StartGameProcess(
        GAME_EXECUTABLE, {"lev_1_m1"},
        {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
         "GAME_DEBUG_CHANNEL=" + runtime.Path() + "/channel.txt", "GAME_QUIT_AFTER_FRAMES=2000000",
         "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
        data.Path());
    ASSERT_GT(game, 0);
    // Until a rocket, a sticky bomb and the black hole have ended.
    std::string channel;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while ((channel.find("projectile end player_sticky_bomb ") == std::string::npos ||
            channel.find("projectile end player_blackhole ") == std::string::npos ||
            channel.find("projectile end proj_gurner_rocket ") == std::string::npos) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        channel = runtime.ReadFile("channel.txt");
    }
    kill(game, SIGTERM);
    EXPECT_EQ(WaitGameExit(game, std::chrono::seconds(30)), 0);
    channel = runtime.ReadFile("channel.txt");

    // The player stands at (-2, 3) facing +y, the gun's muzzle about 2 ahead and
    // 4 up; the first dummy stands 47 ahead, in the line of fire.
    const std::vector<EndLine> bullets = Ends(channel, "proj_mgun_bullet");
    ASSERT_FALSE(bullets.empty()) << channel;
    int struck = 0;
    for (const EndLine& b : bullets) {
        EXPECT_GT(std::hypot(b.x, b.y), 5.0f) << "a bullet that ends at the origin never left the gun";
        if (b.hit == "target_dummy") {
            ++struck;
            EXPECT_NEAR(b.y, 49.0f, 0.5f);  // the dummy's face
            EXPECT_GT(b.z, 1.0f);
        }
    }
    EXPECT_GT(struck, 0) << channel;

    // The gurner's rockets arc along the same line, down onto the crosshair's
    // point on the ground ahead or into the dummy.
    const std::vector<EndLine> rockets = Ends(channel, "proj_gurner_rocket");
    ASSERT_FALSE(rockets.empty()) << channel;
    EXPECT_TRUE(rockets[0].hit == "target_dummy" || rockets[0].hit == "-") << channel;
    EXPECT_GT(rockets[0].y, 10.0f) << channel;
    EXPECT_NEAR(rockets[0].x, -2.0f, 3.0f) << channel;

    // A sticky bomb flew out from the hand (at about (-2.9, 3.6)) toward a
    // point 30 ahead, stuck where it came down (a black hole may bend it)
    // and blew up.
    const std::vector<EndLine> bombs = Ends(channel, "player_sticky_bomb");
    ASSERT_FALSE(bombs.empty()) << channel;
    EXPECT_GT(std::hypot(bombs[0].x + 2.9f, bombs[0].y - 3.6f), 5.0f) << channel;

    // The black hole: it starts and stops sucking, and ends 10 above its
    // box, which came down about 11 ahead of the player.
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
