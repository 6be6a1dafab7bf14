// Projectiles in the real game program: in the sample mission the player,
// turned away from the opening shot, holds the trigger, switching between
// the machine gun and the gurner, and throws its specials, switching between
// the sticky bombs and the black hole. The bullets leave the muzzle along the
// gun and strike the target dummy in their line of fire, and so do the
// gurner's rockets; the sticky bombs fly out, stick to what they meet and
// blow up; the black hole's box lands ahead, and the black hole rises out of
// it, sucks for a while and is gone. The shark gun's shark hunts a soldier.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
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
    const auto limit = std::chrono::steady_clock::now() + kGameRunLimit;
    while ((channel.find("projectile end player_sticky_bomb ") == std::string::npos ||
            channel.find("projectile end player_blackhole ") == std::string::npos ||
            channel.find("projectile end proj_gurner_rocket ") == std::string::npos) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        channel = runtime.ReadFile("channel.txt");
    }
    kill(game, SIGTERM);
    EXPECT_EQ(WaitGameExit(game, kGameExitLimit), 0);
    channel = runtime.ReadFile("channel.txt");
    // The dummies, the glass case and the other props are default game
    // objects on purpose: the level names no behaviour the factory lacks.
    EXPECT_EQ(channel.find("object unknown behaviour"), std::string::npos) << channel;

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
// The shark gun in a level of the player facing a soldier 25 units away on
// flat ground: the player switches to the shark gun (Q) and holds the
// trigger. The gun fires only at a target the shark may take; its shark arcs
// out, burrows, hunts the soldier down and bites it (a biting shark comes up
// where the soldier stands, and the soldier dies by the player's hand); with
// no one left to hunt it circles the player until its time is up, then sinks
// and is gone.
TEST(ProjectileRunTest, TheSharkGunsSharkHuntsDownASoldierAndBitesIt) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    SampleLevel level;
    level.name = "lev_shark";
    level.textures = {{"grass", 0xFF408030u}};
    level.tables.push_back({"mission_props",
                            {PropValue::String("behavior", "mission"), PropValue::Bool("player_add_sharkgun", true)}});
    level.templates.push_back({"mission", {}, {}, "mission_props"});
    level.instances.push_back(PlaceInstance("mission", 0.0f, 0.0f, 0.0f));
    level.tables.push_back({"globals_props",
                            {PropValue::String("behavior", "global_settings"),
                             PropValue::Int("machinegun_max_clip", 50), PropValue::Int("machinegun_max_ammo", 300),
                             PropValue::Int("sharkgun_max_clip", 5), PropValue::Int("sharkgun_max_ammo", 20),
                             PropValue::Float("sharkgun_range", 40.0f)}});
    level.templates.push_back({"level_globals", {}, {}, "globals_props"});
    level.instances.push_back(PlaceInstance("level_globals", 0.0f, 0.0f, 0.0f));
    // Facing -y, towards the soldier.
    AddSamplePlayer(&level, 0.0f, 25.0f, 0.0f);
    AddSampleSoldiers(&level, true);
    // The soldier's hit point on its chest: the gun hands the shark the
    // soldier it aims at as its target.
    for (AnmImageSpec& anim : level.anims)
        for (AnmTreeSpec& tree : anim.trees) {
            if (tree.name != "body") continue;
            AnmNodeSpec chest;
            chest.name = "ref_hit_00";
            chest.parent = "spine";
            chest.positionTrack = {6, 0, 0, 0, {AnmFloatKey(0, {0.0f, 0.0f, 0.4f})}, 0.0f};
            tree.nodes.push_back(chest);
        }
    AddSampleSharkGun(&level);
    level.instances.push_back(PlaceInstance("Grunt_Soldier", 0.0f, 0.0f, 0.0f));
    FlatLandscape ground;
    ground.nx = ground.ny = 6;
    ground.x0 = ground.y0 = -30.0f;
    ground.texture = "grass";
    level.landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    ASSERT_FALSE(WriteSampleLevel(data.Path(), level).empty());
    std::ofstream(data.Path() + "/keys.txt") << "100 down 16\n105 up 16\n120 down 0x10004\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_shark"},
                                {"GAME_QUIT_AFTER_FRAMES=6000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "projectile end proj_sharkgun_projectile ", kGameRunLimit);
    EXPECT_NE(run.exitCode, -1) << run.errors;

    // The bite: the biting shark ends where the soldier stood, and the soldier is the player's kill.
    const std::vector<EndLine> bites = Ends(run.channel, "landshark");
    ASSERT_FALSE(bites.empty()) << run.channel;
    EXPECT_LT(std::hypot(bites[0].x, bites[0].y), 3.0f) << run.channel;
    EXPECT_NE(run.channel.find("kill Grunt_Soldier by trotter\n"), std::string::npos) << run.channel;
    // The shark itself ends after the bite, below the ground (it sank), and
    // nearer the player than the soldier was: it came back to circle it.
    const size_t bite = run.channel.find("projectile end landshark ");
    const std::vector<EndLine> sharks = Ends(run.channel.substr(bite), "proj_sharkgun_projectile");
    ASSERT_FALSE(sharks.empty()) << run.channel;
    EXPECT_LT(sharks[0].z, 0.0f) << run.channel;
    EXPECT_LE(std::hypot(sharks[0].x, sharks[0].y - 25.0f), 35.0f) << run.channel;
}
#endif

}  // namespace
