// Peasants in the real game program: the sample mission's player runs
// forward (the key held from the first frame) into the two peasants on its
// way, picks both up, drags them behind itself on their ragdolls and runs on
// into the drop-off, which saves them; the HUD's objective pointer turns to
// the bullseye hut once no peasant is left to be found; the HUD counts the
// peasants still out, carried and saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
TEST(PeasantRunTest, ThePlayerCarriesTwoPeasantsToTheDropOff) {
    TempDir data;
    std::string error;
    // A mission long enough not to end by itself first.
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, 120.0f).empty()) << error;
    // W held; a picture a few frames after the second pick-up, the chain behind the player.
    const std::string script =
        "1 down 17\nafter peasants carried 1 saved 0 casualties 0\n8 screenshot one.tga\n"
        "after peasants carried 2 saved 0 casualties 0\n8 screenshot chain.tga\n";
    std::ofstream(data.Path() + "/keys.txt") << script;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=20000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "peasants carried 0 saved 2 casualties 0\n");
    const std::string& c = run.channel;
    // One at a time, then both saved together at the drop-off.
    const size_t first = c.find("peasants carried 1 saved 0 casualties 0\n");
    ASSERT_NE(first, std::string::npos) << c;
    const size_t second = c.find("peasants carried 2 saved 0 casualties 0\n", first);
    ASSERT_NE(second, std::string::npos) << c;
    EXPECT_NE(c.find("peasants carried 0 saved 2 casualties 0\n", second), std::string::npos) << c;
    EXPECT_EQ(c.find("casualties 1"), std::string::npos) << c;
    // The objective's pointer: the mission's tagged crate, nearer than the
    // peasants still to be found; once both are picked up, the hut with the
    // bullseye, nearer than the crate.
    const size_t hut = c.find("hud ui_compass_objective target hut ");
    ASSERT_NE(hut, std::string::npos) << c;
    EXPECT_GT(hut, second) << c;
    EXPECT_LT(c.find("hud ui_compass_objective target crate "), first) << c;
    // Every cue and line the pick-ups and the drop-off played is in the sample's data.
    EXPECT_EQ(c.find("audio_warning"), std::string::npos) << c;

    // The picture shows both carried peasants behind the player.
    const size_t shot = c.find("screenshot chain.tga\n");
    ASSERT_NE(shot, std::string::npos) << c;
    const Screenshot picture(data.Path() + "/chain.tga");
    ASSERT_FALSE(picture.Empty());
    int inView = 0;
    for (size_t at = c.find("shot_object peasant_man ", shot); at != std::string::npos;
         at = c.find("shot_object peasant_man ", at + 1)) {
        unsigned instance = 0;
        float x = 0, y = 0, depth = 0;
        if (std::sscanf(c.c_str() + at, "shot_object peasant_man %u %f %f %f", &instance, &x, &y, &depth) != 4)
            continue;
        if (x >= 0 && x < float(picture.width) && y >= 0 && y < float(picture.height) && depth > 0) ++inView;
    }
    EXPECT_EQ(inView, 2) << c.substr(shot, 4000);

    // The HUD's peasant counters, top left, in white digits: with one
    // peasant picked up and then both, the count still to be found (1, then
    // 0) and the count carried (1, then 2) are drawn anew; the count saved
    // (0 both times) stays as it was.
    EXPECT_NE(c.find("hud ui_peasant shown\n"), std::string::npos) << c;
    const Screenshot one(data.Path() + "/one.tga");
    ASSERT_FALSE(one.Empty());
    auto white = [](uint32_t v) { return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0; };
    auto digits = [&](const Screenshot& s, int y) {
        const float sx = float(s.width) / 640.0f, sy = float(s.height) / 480.0f;
        return s.Count(int(56 * sx), int(84 * sx), int((y - 10) * sy), int((y + 10) * sy), white);
    };
    for (int y : {400, 372, 344}) {
        EXPECT_GT(digits(one, y), 5) << y;
        EXPECT_GT(digits(picture, y), 5) << y;
    }
    EXPECT_NE(digits(one, 400), digits(picture, 400)) << "still to be found: 1, then 0";
    EXPECT_NE(digits(one, 372), digits(picture, 372)) << "carried: 1, then 2";
    EXPECT_EQ(digits(one, 344), digits(picture, 344)) << "saved: 0 both times";
}
#endif

}  // namespace
