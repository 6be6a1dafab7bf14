// The real game program, run headless in the sample data folder: what its
// debug channel reports, and the pixels of its screenshots (the loading
// screen's text and bar, the fatal screen's banner).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/gfx/d3d/gfx_tga.h"
#include "tests/support/big_writer.h"
#include "tests/support/temp_dir.h"
#include "tools/sample_data.h"

extern char** environ;

namespace {

#ifdef GAME_EXECUTABLE

struct GameRun {
    int exitCode = -1;
    std::string channel;
};

// Runs the game in the folder with the arguments and the extra environment
// entries; answers its exit code (-1 on a timeout) and its channel's lines.
GameRun RunGame(const TempDir& folder, const std::vector<std::string>& args,
                const std::vector<std::string>& extra) {
    TempDir runtime;
    const std::string channel = folder.Path() + "/channel.txt";
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.Path(), "SDL_VIDEODRIVER=offscreen",
                                    "ALSOFT_DRIVERS=null", "GAME_DEBUG_CHANNEL=" + channel};
    env.insert(env.end(), extra.begin(), extra.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string s(*e);
        const std::string key = s.substr(0, s.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : env) replaced = replaced || mine.rfind(key, 0) == 0;
        if (!replaced) env.push_back(s);
    }
    std::vector<char*> envp, argv = {const_cast<char*>(GAME_EXECUTABLE)};
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = args;
    for (std::string& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    GameRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.Path().c_str()) != 0) _exit(98);
        execve(GAME_EXECUTABLE, argv.data(), envp.data());
        _exit(99);
    }
    if (pid < 0) return run;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(channel);
    run.channel.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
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
    const GameRun run = RunGame(
        folder, {}, {"GAME_QUIT_AFTER_FRAMES=3", "GAME_SCREENSHOT=shot.tga", "GAME_SCREENSHOT_FRAME=1"});
    ASSERT_EQ(run.exitCode, 0) << run.channel;
    for (const char* line : {"font fonts\\main 1\n", "level lev_shell\n", "screenshot shot.tga\n", "quit\n"})
        EXPECT_NE(run.channel.find(line), std::string::npos) << line << run.channel;
    EXPECT_NE(run.channel.find("shaders "), std::string::npos) << run.channel;
    EXPECT_EQ(run.channel.find("shaders 0\n"), std::string::npos) << run.channel;
    // The first frame ends on the last loading-screen draw: "Loading..." under a full bar.
    Shot shot(folder.Path() + "/shot.tga");
    ASSERT_TRUE(shot.ok);
    EXPECT_GT(shot.Count(0.11f, 0.17f, LightGreen), 100);
    EXPECT_GT(shot.Count(0.185f, 0.215f, [](uint32_t c) { return c == 0x00A100u; }), 1000);  // the bar
    EXPECT_EQ(shot.Count(0.3f, 1.0f, [](uint32_t c) { return c != 0; }), 0);
    EXPECT_FALSE(std::ifstream(folder.Path() + "/vshader.err").good())
        << "every key the screens use is there";
}

// The first mission's soldiers: their skin bound to both their animations,
// and both playing the walk.
TEST(GameRunTest, TheMissionsSoldiersAreSkinnedAndAnimated) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    const GameRun run = RunGame(folder, {"lev_1_m1"}, {"GAME_QUIT_AFTER_FRAMES=3"});
    ASSERT_EQ(run.exitCode, 0) << run.channel;
    EXPECT_NE(run.channel.find("level lev_1_m1\nobjects 9\nmodels 2\nanimated 2\n"), std::string::npos)
        << run.channel;
}

TEST(GameRunTest, AnUnreadableLevelEndsOnTheFatalBanner) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleData(folder.Path(), &error).empty()) << error;
    BigWriter cut;
    cut.Chunk(0x12345678u, "whole").RawChunk(0x12345678u, 4000, "cut short");
    cut.WriteArchives(folder.Path() + "/lev_cut", {"lev_cut.big"}, {});
    const GameRun run =
        RunGame(folder, {"lev_cut"},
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
