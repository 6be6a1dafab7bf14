// The real Preflight program, run on an Xvfb server in a folder of its own.
#include <errno.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

extern char** environ;

namespace {

// Runs argv on the server's display in folder with extra environment (its
// standard error into errorsFile when one is named);
// answers the program's exit status, -1 when it could not run, died on a
// signal or hung (still running after four minutes: only a program that
// waits for a user that never comes gets there).
int RunOnDisplay(const XServer& server, const std::string& folder, std::vector<std::string> argv,
                 std::vector<std::string> env, const std::string& errorsFile = "") {
    env.push_back("DISPLAY=" + server.Display());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& ours : env) replaced = replaced || entry.compare(0, ours.find('=') + 1, ours, 0, ours.find('=') + 1) == 0;
        if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (!errorsFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // a hung program goes with its children
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program alone in dir/bin, and the setup library with its texts in
// dir/<libraryFolder> ("bin" beside the program, "." in the folder it starts in).
void CopyProgram(const TempDir& dir, const std::string& libraryFolder) {
    std::filesystem::create_directories(dir.Path() + "/bin");
    std::filesystem::copy_file(PREFLIGHT_EXECUTABLE, dir.Path() + "/bin/Preflight");
    std::filesystem::permissions(dir.Path() + "/bin/Preflight", std::filesystem::perms::owner_all);
    const std::string to = dir.Path() + "/" + libraryFolder;
    std::filesystem::copy_file(VROSETUP_LIBRARY, to + "/VroSetup.so");
    std::filesystem::copy_file(std::filesystem::path(VROSETUP_LIBRARY).parent_path() / "VroSetupTexts.ini",
                               to + "/VroSetupTexts.ini");
}

// GTK and the drivers keep allocations for the life of the process.
const char* const kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// Each test starts the real program on an X server of its own.
class PreflightProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        m_server.emplace();
        if (!m_server->Running()) GTEST_SKIP() << "no X display can be made here";
    }
    int Run(const std::string& folder, std::vector<std::string> argv, std::vector<std::string> env,
            const std::string& errorsFile = "") {
        return RunOnDisplay(*m_server, folder, std::move(argv), std::move(env), errorsFile);
    }

  private:
    std::optional<XServer> m_server;
};

TEST_F(PreflightProgramTest, DialogShowsTheChecksAndIsScreenshotted) {
    TempDir dir;
    IniWriter()
        .Set("Syscheck", "RAM", 256)
        .Set("Syscheck", "Require3DCard", 1)
        .Set("Syscheck", "Require3DTnL", 1)
        .Set("Installsizes", "Minimum", 1000)
        .Set("Startup", "DirectX", 0x900)
        .Set("Startup", "DirectXVer", 9)
        .Set("Startup", "AppType", "Demo")
        .Write(dir.Path() + "/Setup.ini");
    IniWriter()
        .Set("Memory", "TotalMB", 239)
        .Set("Drives", "C", "fixed,40000")
        .Set("Drives", "D", "fixed,200")
        .Set("Drives", "E", "cdrom")
        .Set("Display", "Status", 1)
        .Set("Display", "Adapter1", "Screen Card,0")
        .Write(dir.Path() + "/facts.ini");
    std::string channel = dir.Path() + "/channel.txt";
    std::string shot = dir.Path() + "/dialog.png";
    int code = Run(dir.Path(), {PREFLIGHT_EXECUTABLE},
                   {"PREFLIGHT_DEBUG_CHANNEL=" + channel, "PREFLIGHT_SCREENSHOT=" + shot,
                    "WIN_MACHINE_FACTS=" + dir.Path() + "/facts.ini",
                    "WIN_REGISTRY_FILE=" + dir.Path() + "/registry.reg", kNoLeakCheck});
    ASSERT_EQ(code, 0);

    std::string lines = dir.ReadFile("channel.txt");
    for (const char* expected : {
             "row\tMemory\t256 MB\t240 MB\tFail\n",
             "row\tFree disk space\t1000 MB\tC:\\ 40000 MB\tPass\n",
             "row\t\t1000 MB\tD:\\ 200 MB\tFail\n",
             "row\t3D hardware\tDisplay device\tScreen Card\tPass\n",
             "row\t\tHardware transform and lighting\tNo\tFail\n",
             "summary\t3 of 8 requirements are not met.\\nThe game may not run, or may run poorly, on this computer.\n",
             "buttons\tok=1 install=0 diagnostics=1\n",
             "\tok\nend\n",
         })
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\nin:\n" << lines;

    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(image, nullptr) << (error != nullptr ? error->message : "");
    int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    EXPECT_GT(width, 351);  // dialog units are larger than pixels
    EXPECT_GT(height, 226);
    std::set<uint32_t> colours;
    const guchar* pixels = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 3) {
            const guchar* p = pixels + y * stride + x * channels;
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 8u);  // text, frames and buttons, not an empty window
    g_object_unref(image);
}

TEST_F(PreflightProgramTest, LibraryComesOnlyFromTheProgramsFolder) {
    TempDir dir;
    // The program alone in a folder; a setup library planted in the folder it starts in.
    CopyProgram(dir, ".");
    std::string channel = dir.Path() + "/channel.txt";
    int code = Run(dir.Path(), {dir.Path() + "/bin/Preflight"},
                   {"PREFLIGHT_DEBUG_CHANNEL=" + channel, "PREFLIGHT_SCREENSHOT=" + dir.Path() + "/x.png",
                    kNoLeakCheck});
    EXPECT_EQ(code, 1);
    EXPECT_EQ(dir.ReadFile("channel.txt"), "");  // no dialog
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/x.png"));
}

// Texts from outside: a title written in Windows-1252 and a DirectX version
// of 1,023 characters. The caption comes out as UTF-8, the install button
// keeps its place (its caption is cut, not the dialog widened) and the
// dialog keeps its size.
TEST_F(PreflightProgramTest, HostileTextsKeepTheDialogInShape) {
    TempDir dir;
    CopyProgram(dir, "bin");
    std::string texts = dir.ReadFile("bin/VroSetupTexts.ini");
    const std::string shippedTitle = "A001=Halden Arts Preflight";
    ASSERT_NE(texts.find(shippedTitle), std::string::npos);
    texts.replace(texts.find(shippedTitle), shippedTitle.size(), "A001=Halden Arts Pr\xFC" "flight");
    dir.WriteFile("bin/VroSetupTexts.ini", texts);
    const std::string version = "9.0c " + std::string(1018, 'x');
    IniWriter().Set("Startup", "DirectXVerInstall", version).Write(dir.Path() + "/Setup.ini");
    IniWriter()
        .Set("Memory", "TotalMB", 512)
        .Set("Drives", "C", "fixed,40000")
        .Set("Display", "Status", 1)
        .Set("Display", "Adapter1", "Screen Card,1")
        .Write(dir.Path() + "/facts.ini");
    std::string shot = dir.Path() + "/dialog.png";
    int code = Run(dir.Path(), {dir.Path() + "/bin/Preflight"},
                   {"PREFLIGHT_DEBUG_CHANNEL=" + dir.Path() + "/channel.txt", "PREFLIGHT_SCREENSHOT=" + shot,
                    "WIN_MACHINE_FACTS=" + dir.Path() + "/facts.ini",
                    "WIN_REGISTRY_FILE=" + dir.Path() + "/registry.reg", kNoLeakCheck});
    ASSERT_EQ(code, 0);
    std::string lines = dir.ReadFile("channel.txt");
    for (const char* expected : {"title\tHalden Arts Pr\xC3\xBC" "flight\n",
                                 "install\t&Install DirectX 9.0c xxxxxxxxxxxxxxxxxxxx", "\tok\nend\n"})
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\nin:\n" << lines;

    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(image, nullptr) << (error != nullptr ? error->message : "");
    // 351 x 226 dialog units: a few hundred pixels, whatever the texts say.
    EXPECT_LT(gdk_pixbuf_get_width(image), 1000);
    EXPECT_LT(gdk_pixbuf_get_height(image), 700);
    g_object_unref(image);
}

// A "Setup.ini" that is there but is no readable file reads as no
// requirements, as a missing one does, and the dialog says so; a FIFO, or a
// file too large for a profile, is refused once on standard error, however
// many keys are read.
TEST_F(PreflightProgramTest, ASetupIniThatCannotBeReadIsSaidOnTheDialog) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* problem;
        const char* refusal;  // said once on standard error; null: nothing is refused
    } cases[] = {
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); },
         "it is not a regular file, or cannot be read", "Refused to open "},
        {"200 MB",
         [](const std::string& path) {
             std::ofstream(path) << "[Syscheck]\nRAM=64\n";
             ASSERT_EQ(truncate(path.c_str(), 200 << 20), 0);  // a sparse file: no disk is used
         },
         "it is too large (more than 16 MB)", "file too large, ignored"},
        {"UTF-16",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary)
                 << std::string("\xFF\xFE[\0S\0y\0s\0c\0h\0e\0c\0k\0]\0", 20);
         },
         "it is not text in UTF-8 or Windows-1252", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir.Path() + "/Setup.ini");
        IniWriter()
            .Set("Memory", "TotalMB", 512)
            .Set("Drives", "C", "fixed,40000")
            .Write(dir.Path() + "/facts.ini");
        const std::string errors = dir.Path() + "/errors.txt";
        int code = Run(dir.Path(), {PREFLIGHT_EXECUTABLE},
                       {"PREFLIGHT_DEBUG_CHANNEL=" + dir.Path() + "/channel.txt",
                        "PREFLIGHT_SCREENSHOT=" + dir.Path() + "/dialog.png",  // and then it closes
                        "WIN_MACHINE_FACTS=" + dir.Path() + "/facts.ini",
                        "WIN_REGISTRY_FILE=" + dir.Path() + "/registry.reg", kNoLeakCheck},
                       errors);
        ASSERT_EQ(code, 0);
        const std::string lines = dir.ReadFile("channel.txt");
        const std::string said = std::string("summary\tSetup.ini could not be read (") + c.problem +
                                 "); no requirement was set.\\n";
        EXPECT_NE(lines.find(said), std::string::npos) << said << "\nin:\n" << lines;
        EXPECT_NE(lines.find("row\tMemory\t0 MB\t"), std::string::npos) << lines;  // no requirement
        const std::string stderrText = dir.ReadFile("errors.txt");
        for (const char* refusal : {"Refused to open ", "file too large, ignored"}) {
            size_t refusals = 0;
            for (size_t at = stderrText.find(refusal); at != std::string::npos;
                 at = stderrText.find(refusal, at + 1))
                ++refusals;
            const bool expected = c.refusal != nullptr && std::string(c.refusal) == refusal;
            EXPECT_EQ(refusals, expected ? 1u : 0u) << refusal << "\nin:\n" << stderrText;
        }
    }
}

}  // namespace
