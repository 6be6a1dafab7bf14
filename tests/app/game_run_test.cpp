// The real game program, started headless in a data folder: what it reports
// on its debug channel and standard error, how it ends, and the pixels of its
// screenshots (the loading screen's text and bar, the fatal screen's banner).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/gfx/d3d/gfx_tga.h"
#include "tests/support/big_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/game_process.h"
#include "tests/support/shader_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
// Runs the game in folder with a frame limit (see RunGame).
GameRun RunGameIn(const std::string& folder, long quitAfterFrames, const std::string& signalAfter = "") {
    return RunGame(GAME_EXECUTABLE, folder, {}, {"GAME_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames)},
                   signalAfter);
}

TEST(GameRunTest, TheSampleDataLoadsTheFrontEndAndTheFrameLimitEndsTheRun) {
    TempDir data;
    ASSERT_FALSE(WriteSampleData(data.Path()).empty());
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("frames 10\nquit\n"), std::string::npos) << run.channel;
}

TEST(GameRunTest, TheFrontEndLoadsWithItsSoundsAndRumblesAndItsAmbientSoundsPlay) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleData(data.Path(), &error).empty()) << error;
    const GameRun run = RunGameIn(data.Path(), 120);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_shell\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("sound_definitions 3\nrumble_definitions 2\n"), std::string::npos)
        << run.channel;
    // The ambient emitter's loop starts at once, its bird call a second later.
    EXPECT_NE(run.channel.find("sounds_started 1\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("quit\n"), std::string::npos) << run.channel;
}

TEST(GameRunTest, ATerminationSignalEndsTheRunCleanly) {
    TempDir data;
    ASSERT_FALSE(WriteSampleData(data.Path()).empty());
    const GameRun run = RunGameIn(data.Path(), 1000000, "level lev_shell\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.channel.find("quit\n"), std::string::npos) << "ended by the signal, not the frame limit";
}

TEST(GameRunTest, WithoutTheFrontEndTheStartFailsAndSaysWhy) {
    TempDir data;
    ASSERT_TRUE(WriteGameStartFiles(data.Path()));  // all the game needs but the front end
    const GameRun run = RunGameIn(data.Path(), 10);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("\"lev_shell\" is missing"), std::string::npos) << run.errors;
}

// An archive that cannot be opened, whichever way: the load fails to the
// fatal screen (which the frame limit closes) instead of passing for an empty
// level. A FIFO must not make the opening wait for a writer either.
TEST(GameRunTest, AnArchiveThatCannotBeOpenedFailsTheLoad) {
    struct Case {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO", true}, {"a broken link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        ASSERT_TRUE(WriteGameStartFiles(data.Path()));
        const std::string archive = data.Path() + "/lev_shell/lev_shell.big";
        ASSERT_EQ(mkdir((data.Path() + "/lev_shell").c_str(), 0700), 0);
        ASSERT_EQ(c.fifo ? mkfifo(archive.c_str(), 0600) : symlink("gone.big", archive.c_str()), 0);
        const GameRun run = RunGameIn(data.Path(), 5);
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.channel.find("fatal\n"), std::string::npos) << run.channel;
        EXPECT_EQ(run.channel.find("level lev_shell"), std::string::npos) << run.channel;
        if (c.fifo) {
            EXPECT_NE(run.errors.find("not a regular file"), std::string::npos) << run.errors;
        }
    }
}

// The screenshot, bottom row first as the TGA reader lays images out: pixel
// (x, y) with y upward from the bottom, RGB.
struct Shot {
    GFX_Image image{};
    bool ok = false;
    explicit Shot(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = GFX_ReadTGA(bytes.data(), bytes.size(), &image) && image.m_format == GFX_PF_A8R8G8B8;
    }
    ~Shot() { GFX_FreeImagePixels(&image); }
    uint32_t At(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, image.PixelAt(x, y), 4);
        return v & 0xFFFFFFu;
    }
    // Pixels in the band of heights [from, to) (fractions, upward) that the test accepts.
    template <class F>
    int Count(float from, float to, F accept) const {
        int n = 0;
        for (int y = int(from * float(image.m_height)); y < int(to * float(image.m_height)); ++y)
            for (int x = 0; x < image.m_width; ++x)
                if (accept(At(x, y))) ++n;
        return n;
    }
};

bool LightGreen(uint32_t c) {
    const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return g > 0x80 && r == b && r < g;
}

TEST(GameRunTest, TheFrontEndLoadsBehindALoadingScreenWithItsTextAndBar) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {},
                {"GAME_QUIT_AFTER_FRAMES=3", "GAME_SCREENSHOT=shot.tga", "GAME_SCREENSHOT_FRAME=1"});
    ASSERT_EQ(run.exitCode, 0) << run.channel;
    for (const char* line : {"font font 1\n", "level lev_shell\n", "screenshot shot.tga\n", "quit\n"})
        EXPECT_NE(run.channel.find(line), std::string::npos) << line << run.channel;
    EXPECT_NE(run.channel.find("shaders "), std::string::npos) << run.channel;
    EXPECT_EQ(run.channel.find("shaders 0\n"), std::string::npos) << run.channel;
    // The first frame ends on the last loading-screen draw, which has faded
    // "Loading..." and its full bar out to black (the unit tests of the
    // loading screen look at the text, the bar and the fade).
    Shot shot(folder.Path() + "/shot.tga");
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.Count(0.11f, 0.17f, LightGreen), 0);
    EXPECT_EQ(shot.Count(0.0f, 1.0f, [](uint32_t c) { return c != 0; }), 0);
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good())
        << "every key the screens use is there";
}

// The first mission's soldiers: their skin bound to both their animations,
// and both playing the walk (beside the opening shot's path and cue); the
// hut bound to its idle and reference pose, the boulder to its own, the
// player to its poses and its machine gun to its two.
TEST(GameRunTest, TheMissionsSoldiersAreSkinnedAndAnimated) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=3"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("level lev_1_m1\nobjects 19\nmodels 26\nanimated 8\n"), std::string::npos)
        << run.channel;
}

// The first mission's hut and crate fall to the timer's first tick and score
// for the mission; the boulder stays. The report at the mission's end shows
// what is left standing (the boulder rests on the channel's ground).
TEST(GameRunTest, TheMissionsBuildingAndPropsFallToTheirTrigger) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_DEBUG_PHYSICS_GROUND=0"}, "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::string& report = run.channel;
    EXPECT_NE(report.find("level_objects default 2 buildings 1 score 0 0\n"), std::string::npos) << report;
    const size_t end = report.find("end_state 2\n");
    ASSERT_NE(end, std::string::npos) << report;
    EXPECT_NE(report.find("level_objects default 1 buildings 0 score 125 0\n", end), std::string::npos)
        << report;
}

// The first mission drawn: its texture bank loaded, its landscape and objects
// queued and drawn every frame, and at frame 90, from the opening shot's
// camera looking down, the grass on the left and the hut's roof on the right,
// each in its bank colour, between two black bars.
TEST(GameRunTest, TheMissionsWorldIsDrawnInTheLetterboxedView) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=91", "GAME_SCREENSHOT=world.tga", "GAME_SCREENSHOT_FRAME=90"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.channel.find("screenshot world.tga\n"), std::string::npos) << run.channel;
    const size_t at = run.channel.find("render frames ");
    ASSERT_NE(at, std::string::npos) << run.channel;
    unsigned frames = 0, textures = 0, parts = 0;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + at, "render frames %u textures %u parts %u", &frames,
                          &textures, &parts),
              3);
    EXPECT_GT(frames, 80u);
    EXPECT_EQ(textures, 5u);   // with the player's coat
    EXPECT_GE(parts, frames);  // the hut and ground tiles, every frame
    Shot shot(folder.Path() + "/world.tga");
    ASSERT_TRUE(shot.ok);
    auto near = [](uint32_t c, int r0, int g0, int b0) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return std::abs(r - r0) < 12 && std::abs(g - g0) < 12 && std::abs(b - b0) < 12;
    };
    auto roof = [&](uint32_t c) { return near(c, 0xC0, 0x80, 0x40); };
    auto grass = [&](uint32_t c) { return near(c, 0x40, 0x80, 0x30); };
    const int width = shot.image.m_width;
    const int rows = int(0.7f * float(shot.image.m_height));  // [0.15, 0.85)
    EXPECT_GT(shot.Count(0.15f, 0.85f, roof), rows * width * 30 / 100);
    EXPECT_GT(shot.Count(0.15f, 0.85f, grass), rows * width * 30 / 100);
    EXPECT_EQ(shot.Count(0.0f, 0.09f, [](uint32_t c) { return c != 0; }), 0) << "a black bar above";
    EXPECT_EQ(shot.Count(0.91f, 1.0f, [](uint32_t c) { return c != 0; }), 0) << "a black bar below";
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good()) << "every key the world uses is there";
}

// The first mission opens on its camera path: the start trigger's cue sends
// the camera along the path object's "Camera01", which then places the view.
TEST(GameRunTest, TheMissionsOpeningShotDrivesTheCamera) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const std::string shot = "camera target intro_camera bone Camera01 end - mode 0 path 1\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=300"});
    const size_t start = run.channel.find(shot);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_NE(start, std::string::npos) << run.channel;
    // The frame after, the camera stands near the path's start.
    const size_t at = run.channel.find("camera at ", start);
    ASSERT_NE(at, std::string::npos) << run.channel;
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + at, "camera at %f %f %f", &x, &y, &z), 3) << run.channel;
    // On the path from (0, -40, 12) to (0, -20, 8).
    EXPECT_NEAR(x, 0.0f, 0.01f);
    EXPECT_GE(y, -40.0f);
    EXPECT_LE(y, -20.0f);
    EXPECT_NEAR(z, 12.0f - (y + 40.0f) / 5.0f, 0.02f);
}

TEST(GameRunTest, AnUnreadableLevelEndsOnTheFatalBanner) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    BigWriter cut;
    cut.Chunk(0x12345678u, "whole").RawChunk(0x12345678u, 4000, "cut short");
    cut.WriteArchives(folder.Path() + "/lev_cut", {"lev_cut.big"}, {});
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_cut"},
                {"GAME_QUIT_AFTER_FRAMES=4", "GAME_SCREENSHOT=fatal.tga", "GAME_SCREENSHOT_FRAME=2"});
    EXPECT_EQ(run.exitCode, 1) << run.channel;
    EXPECT_NE(run.channel.find("fatal\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("screenshot fatal.tga\n"), std::string::npos) << run.channel;
    // The banner's message in white (softened where the banner is stretched
    // to the screen), between 11/30 and 19/30 of the height; black elsewhere.
    Shot shot(folder.Path() + "/fatal.tga");
    ASSERT_TRUE(shot.ok);
    auto white = [](uint32_t c) {
        return (c & 0xFF) > 0xC0 && c >> 16 == (c & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
    };
    EXPECT_GT(shot.Count(0.4f, 0.6f, white), 200);
    EXPECT_EQ(shot.Count(0.7f, 1.0f, [](uint32_t c) { return c != 0; }), 0);
}

#endif

}  // namespace
