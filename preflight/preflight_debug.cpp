/*
 * Chooses a report channel and a screenshot path from the environment and writes report lines to
 * that channel. The state hangs on g_fd: PreflightDebug_Init sets it, and while it is negative
 * lines are dropped. Init has to run first, because the other functions never read the environment
 * themselves.
 */
#include "preflight/preflight_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool g_initialised = false;
int g_fd = -1;
std::string g_screenshot;
}  // namespace

void PreflightDebug_Init() {
    if (g_initialised) return;
    g_initialised = true;
    if (const char* shot = std::getenv("PREFLIGHT_SCREENSHOT"); shot != nullptr) g_screenshot = shot;
    const char* channel = std::getenv("PREFLIGHT_DEBUG_CHANNEL");
    if (channel == nullptr || *channel == '\0') return;
    if (std::strcmp(channel, "stderr") == 0) {
        g_fd = 2;
    } else if (std::strcmp(channel, "stdout") == 0) {
        g_fd = 1;
    } else if (std::strncmp(channel, "fd:", 3) == 0) {
        g_fd = std::atoi(channel + 3);
    } else {
        g_fd = open(channel, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
}

bool PreflightDebug_IsActive() {
    return g_fd >= 0;
}

void PreflightDebug_Line(const char* text) {
    if (g_fd < 0) return;
    std::string line = std::string(text != nullptr ? text : "") + "\n";
    // A write may take only part of the line, so the loop resumes at done; an error or zero drops
    // the rest.
    for (size_t done = 0; done < line.size();) {
        ssize_t n = write(g_fd, line.data() + done, line.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

const char* PreflightDebug_ScreenshotPath() {
    return g_screenshot.empty() ? nullptr : g_screenshot.c_str();
}
