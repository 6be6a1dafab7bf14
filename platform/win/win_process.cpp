/*
 * Looks up a program's path in the registry, spawns it and returns at once, leaving a detached
 * thread to wait for its end. A name that is not configured and a spawn that fails give the same
 * error code.
 */
#include "platform/win/win_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

#include "platform/win/win_registry.h"

extern char** environ;

namespace {
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kStarted = 33;

bool ConfiguredProgram(const char* name, std::string* path) {
    std::string key = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + name;
    Win_RegistryKey* opened = nullptr;
    if (Win_RegOpenKeyEx(WIN_HKEY_LOCAL_MACHINE, key.c_str(), WIN_KEY_READ, &opened) != WIN_ERROR_SUCCESS)
        return false;
    char buffer[4096];
    // One byte is held back for the terminator added below; a longer value makes the query fail
    // and the program counts as not configured.
    uint32_t size = sizeof(buffer) - 1;
    uint32_t type = 0;
    bool ok = Win_RegQueryValueEx(opened, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size) ==
                  WIN_ERROR_SUCCESS &&
              (type == WIN_REG_SZ || type == WIN_REG_EXPAND_SZ);
    Win_RegCloseKey(opened);
    if (!ok) return false;
    buffer[size] = '\0';  // the value need not end in a terminator
    path->assign(buffer);
    return !path->empty();
}
}  // namespace

uint32_t Win_WinExec(const char* name, uint32_t /*show*/) {
    std::string program;
    if (name == nullptr || !ConfiguredProgram(name, &program)) return kFileNotFound;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn, unlike posix_spawnp, does not search PATH, so the configured text must itself
    // be a usable path.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return kFileNotFound;
    // The program runs on its own; its end is collected so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return kStarted;
}
