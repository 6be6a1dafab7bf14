// The game's window on a real X display: on a bare X server of 1024 x 768
// (no window manager to lay a full-screen window over the screen) the game,
// which opens its window at its 640 x 480 start size in the middle of the
// screen, takes the display's one mode full screen and fills the screen from
// its top left corner, none of it hanging off the right or bottom edge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace {

#ifdef GAME_EXECUTABLE
// What xwininfo says of the window named name on the display.
std::string WindowInfo(const std::string& display, const std::string& name) {
    const std::string command = "DISPLAY=" + display + " xwininfo -name " + name + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

// The number after label in xwininfo's report, or -1.
int Field(const std::string& info, const std::string& label) {
    const size_t at = info.find(label);
    int value = -1;
    if (at != std::string::npos) std::sscanf(info.c_str() + at + label.size(), "%d", &value);
    return value;
}

// The front end's first page is the sign that the window is made, fitted
// and drawn into; the test then reads the window's place and size from the
// X server and ends the game (a few frames in all).
TEST(WindowRunTest, TheGameFillsA1024x768ScreenFromItsTopLeftCorner) {
    if (!HaveXvfb() || access("/usr/bin/xwininfo", X_OK) != 0)
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    XServer server("1024x768x24");
    if (!server.Running()) GTEST_SKIP() << "no X display can be made here";
    TempDir data, runtime;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    const std::string channel = runtime.Path() + "/channel.txt";
    // The X libraries and the GL driver keep allocations for the life of the process.
    const pid_t game =
        StartGameProcess(GAME_EXECUTABLE, {},
                         {"DISPLAY=" + server.Display(), "SDL_VIDEODRIVER=x11", "ALSOFT_DRIVERS=null",
                          "XDG_RUNTIME_DIR=" + runtime.Path(), "GAME_DEBUG_CHANNEL=" + channel,
                          "GAME_QUIT_AFTER_FRAMES=100000", "ASAN_OPTIONS=detect_leaks=0"},
                         data.Path());
    ASSERT_GT(game, 0);
    std::string report;
    int ended = -1;  // the exit status of a game that stopped by itself
    const auto limit = std::chrono::steady_clock::now() + kGameRunLimit;
    while (report.find("menu LegalText\n") == std::string::npos && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(game, &ended, WNOHANG) == game) break;
        ended = -1;
        report = runtime.ReadFile("channel.txt");
    }
    const std::string info = WindowInfo(server.Display(), "Game");
    const ChannelReader c(report);
    ASSERT_EQ(ended, -1) << "the game stopped by itself; its last lines:\n" << c.Near(c.Size(), 20);
    kill(game, SIGTERM);  // arrives as a close request
    EXPECT_EQ(WaitGameExit(game, kGameExitLimit), 0);
    ASSERT_TRUE(c.Has(LineIs("menu LegalText")));
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
    EXPECT_EQ(Field(info, "Absolute upper-left X:"), 0) << info;
    EXPECT_EQ(Field(info, "Absolute upper-left Y:"), 0) << info;
    EXPECT_EQ(Field(info, "Width:"), 1024) << info;
    EXPECT_EQ(Field(info, "Height:"), 768) << info;
}
#endif

}  // namespace
