// The real game program runs the sample mission's effects: its effect chunk
// loads with the level; the creek's mist effect keeps running and makes a
// mist object every second; the start trigger blows the first powder keg,
// whose blast sets off the second 4.2 s later, and starts the spark source;
// and the second keg's blast is seen as the opening shot ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/gfx/d3d/gfx_tga.h"
#include "tests/support/game_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// The game time of a keg's explosion on the channel, or -1.
float ExplosionTime(const std::string& report, const std::string& keg) {
    const size_t at = report.find("fx_explosion " + keg + " at ");
    float seconds = -1.0f;
    if (at != std::string::npos) std::sscanf(report.c_str() + at + 17 + keg.size(), "%f", &seconds);
    return seconds;
}

TEST(EffectsRunTest, TheMissionsEffectsRunMakeTheirObjectsAndEmitParticles) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=200000"},
                                "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    EXPECT_NE(report.find("level lev_1_m1\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fx scripts 3\n"), std::string::npos) << report;
    // The kegs: the first at the start, the second its 4.2 s fuse later.
    const float first = ExplosionTime(report, "powder_keg_a");
    const float second = ExplosionTime(report, "powder_keg_b");
    ASSERT_GE(first, 0.0f) << report;
    ASSERT_GE(second, 0.0f) << report;
    EXPECT_NEAR(second - first, 4.2f, 0.3f) << report;
    // At the mission's end, five seconds of game time in: the one looping
    // effect, the second keg's smoke and the sparks in the pools, and the mist
    // objects, one a second, with the spark source's object.
    const size_t end = report.find("end_state 2\n");
    ASSERT_NE(end, std::string::npos) << report;
    const size_t line = report.find("fx running ", end);
    ASSERT_NE(line, std::string::npos) << report;
    unsigned running = 0, pools[3] = {}, streamers = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + line, "fx running %u particles %u %u %u streamers %u", &running, &pools[0],
                          &pools[1], &pools[2], &streamers),
              5)
        << report;
    EXPECT_EQ(running, 1u);
    EXPECT_GT(pools[1], 0u) << "smoke";
    EXPECT_GT(pools[2], 0u) << "sparks";
    const size_t at = report.find("fx objects ", end);
    ASSERT_NE(at, std::string::npos) << report;
    unsigned objects = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + at, "fx objects %u", &objects), 1) << report;
    EXPECT_GE(objects, 4u) << report;
    EXPECT_LE(objects, 8u) << report;
}

// 0.4 s after the second keg goes off, looking down on the grass where the
// hut stood: the blast's fire (yellow) and smoke (grey) and the sparks
// beside it, all within the letterboxed view.
TEST(EffectsRunTest, TheSecondKegsBlastIsSeenAsTheOpeningShotEnds) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_SCREENSHOT=blast.tga", "GAME_SCREENSHOT_TIME=4.6"},
                "screenshot blast.tga");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_LT(ExplosionTime(run.channel, "powder_keg_b"), 4.6f) << run.channel;
    std::ifstream in(folder.Path() + "/blast.tga", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    GFX_Image image{};
    ASSERT_TRUE(GFX_ReadTGA(bytes.data(), bytes.size(), &image));
    ASSERT_EQ(image.m_format, uint32_t(GFX_PF_A8R8G8B8));
    int fire = 0, smoke = 0, outsideView = 0;
    const int rows = image.m_height;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < image.m_width; ++x) {
            uint32_t c;
            std::memcpy(&c, image.PixelAt(x, y), 4);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            // The view spans 11.25 % to 88.75 % of the height.
            if (y < rows * 11 / 100 || y >= rows * 89 / 100) {
                outsideView += (c & 0xFFFFFFu) != 0 ? 1 : 0;
                continue;
            }
            if (r > 0xC0 && g > 0xC0 && b < 0xA0) ++fire;
            if (std::abs(r - g) < 16 && std::abs(g - b) < 16 && r > 0x50 && r < 0xB0) ++smoke;
        }
    }
    GFX_FreeImagePixels(&image);
    const int pixels = image.m_width * rows;
    EXPECT_GT(fire, pixels / 200) << fire;
    EXPECT_GT(smoke, pixels / 200) << smoke;
    EXPECT_EQ(outsideView, 0) << "the black bars stay black";
}
#endif

}  // namespace
