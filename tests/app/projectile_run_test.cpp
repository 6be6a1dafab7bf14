// Projectiles in the real game program: in the sample mission the player,
// turned away from the opening shot, holds the machine gun's trigger and
// throws sticky bombs. The bullets leave the muzzle along the gun and strike
// the target dummy in their line of fire; the sticky bombs fly out, stick to
// what they meet and blow up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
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

TEST(ProjectileRunTest, BulletsStrikeTheDummyAndStickyBombsFlyOutAndBlow) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error, 0, 60.0f).empty()) << error;
    // Fire (first mouse button) held from the first frame; the special
    // weapon (second button) tapped every forty frames. Keys count once the
    // opening shot has ended.
    std::string script = "1 down 0x10004\n";
    for (int frame = 2; frame < 40000; frame += 40)
        script += std::to_string(frame) + " down 0x10005\n" + std::to_string(frame + 5) + " up 0x10005\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=2000000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "projectile end player_sticky_bomb", std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    // The player stands at (-2, 3) facing +y, the gun's muzzle about 2 ahead and
    // 4 up; the first dummy stands 22 along, in the line of fire.
    const std::vector<EndLine> bullets = Ends(run.channel, "proj_mgun_bullet");
    ASSERT_FALSE(bullets.empty()) << run.channel;
    int struck = 0;
    for (const EndLine& b : bullets) {
        EXPECT_GT(std::hypot(b.x, b.y), 5.0f) << "a bullet that ends at the origin never left the gun";
        if (b.hit == "target_dummy") {
            ++struck;
            EXPECT_NEAR(b.y, 21.0f, 0.5f);  // the dummy's face
            EXPECT_GT(b.z, 1.0f);
        }
    }
    EXPECT_GT(struck, 0) << run.channel;

    // A sticky bomb flew on from the hand, about 30 units ahead, and blew up.
    const std::vector<EndLine> bombs = Ends(run.channel, "player_sticky_bomb");
    ASSERT_FALSE(bombs.empty()) << run.channel;
    EXPECT_GT(bombs[0].y, 20.0f) << run.channel;
}
#endif

}  // namespace
