/*
 * Checks starting a program through its App Paths registry entry, and finding the program's own
 * folder and loading libraries. The start tests write a registry file, name it in
 * WIN_REGISTRY_FILE and call Win_WinExec, where a result above 31 means started. The started
 * script runs on its own, so the test learns of it by polling for a file that the script leaves
 * behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win/win_module.h"
#include "platform/win/win_process.h"
#include "tests/preflight/support/preflight_files.h"
#include "tests/support/temp_dir.h"

namespace {

const char* const kAppPaths = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\DXDiag.exe";

// Waits for the started program's file. The limit only stops a program that
// never runs from holding the test: a busy machine may take seconds to start one.
bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a file that appeared during the final sleep.
    return access(path.c_str(), F_OK) == 0;
}

TEST(WinProcessTest, ConfiguredProgramStartsWithoutAShell) {
    TempDir dir;
    // A name a shell would take apart: started directly, it is just a file name.
    std::string program = dir.Path() + "/diag; touch injected $(id).sh";
    // The script writes its argument count to "ran" in its own folder, so the result shows both
    // that it ran and how it was called.
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/ran\"\n";
    // A script can only be started directly when its execute bit is set.
    chmod(program.c_str(), 0755);
    std::string registry = dir.Path() + "/registry.reg";
    RegistryWriter().String(kAppPaths, "", program).Write(registry);
    ScopedEnv env("WIN_REGISTRY_FILE", registry);
    EXPECT_GT(Win_WinExec("dxdiag.EXE", WIN_SW_SHOWNORMAL), 31u);
    ASSERT_TRUE(WaitForFile(dir.Path() + "/ran"));
    EXPECT_EQ(dir.ReadFile("ran"), "0\n");  // no arguments
    EXPECT_NE(access((dir.Path() + "/injected").c_str(), F_OK), 0);
}

TEST(WinProcessTest, UnconfiguredOrMissingProgramFails) {
    TempDir dir;
    std::string registry = dir.Path() + "/registry.reg";
    ScopedEnv env("WIN_REGISTRY_FILE", registry);
    // The registry file does not exist yet, so no path is configured; 2 is the Windows code for a
    // file not found.
    EXPECT_EQ(Win_WinExec("DXDiag.exe", WIN_SW_SHOWNORMAL), 2u);
    RegistryWriter().String(kAppPaths, "", dir.Path() + "/missing").Write(registry);
    // Now a path is configured but nothing lies there; any code up to 31 counts as a failure.
    EXPECT_LE(Win_WinExec("DXDiag.exe", WIN_SW_SHOWNORMAL), 31u);
}

TEST(WinModuleTest, ProgramFolderAndLibraries) {
    char file[4096], folder[4096];
    ASSERT_GT(Win_GetModuleFileName(file, sizeof(file)), 0u);
    ASSERT_GT(Win_GetModuleFolder(folder, sizeof(folder)), 0u);
    // Searching backwards from position 0 can only match at the start, so this tests that the
    // folder is a prefix of the file.
    EXPECT_EQ(std::string(file).rfind(std::string(folder) + "/", 0), 0u);
    // No further slash may follow, so the program lies directly in that folder.
    EXPECT_EQ(std::string(file).find('/', std::string(folder).size() + 1), std::string::npos);
    char tiny[4];
    // A folder that does not fit gives 0 rather than a cut path.
    EXPECT_EQ(Win_GetModuleFolder(tiny, sizeof(tiny)), 0u);

    EXPECT_EQ(Win_LoadLibrary("/nowhere/VroSetup.so"), nullptr);
    Win_Module* library = Win_LoadLibrary(VROSETUP_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(Win_GetProcAddress(library, "VroSetup_GetSetup"), nullptr);
    EXPECT_EQ(Win_GetProcAddress(library, "NoSuchEntry"), nullptr);
    Win_FreeLibrary(library);
}

}  // namespace
