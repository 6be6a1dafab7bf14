/*
 * Holds the kit's process-wide report and line-drawing state. A report passes three gates before
 * it is formatted: a handler, a format and a site that is not silenced. The user count decides
 * when the report handler and the silenced sites are dropped; the line handler stands apart from
 * it and stays set after the last quit.
 */
#include "platform/physkit/pk_base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Site {
    std::string file;
    int line;
};

int g_users = 0;
PK_ReportHandler g_reporter = nullptr;
PK_LineHandler g_lines = nullptr;
std::vector<Site> g_silenced;

}  // namespace

void PK_BaseSystemStart(PK_ReportHandler handler) {
    // The first user sets the handler even to null; later users replace it only with a non-null
    // one.
    if (g_users++ == 0 || handler != nullptr) g_reporter = handler;
}

void PK_BaseSystemQuit() {
    if (g_users == 0) return;
    if (--g_users == 0) {
        g_reporter = nullptr;
        g_silenced.clear();
    }
}

bool PK_BaseSystemIsRunning() {
    return g_users > 0;
}

void PK_SilenceReport(const char* file, int line) {
    if (file == nullptr) return;
    for (const Site& s : g_silenced)
        if (s.line == line && s.file == file) return;
    g_silenced.push_back({file, line});
}

bool PK_Report(const char* file, int line, const char* format, ...) {
    if (g_reporter == nullptr || format == nullptr) return false;
    for (const Site& s : g_silenced)
        if (s.line == line && file != nullptr && s.file == file) return false;
    char text[512];
    int n = std::snprintf(text, sizeof(text), "%s(%d): ", file != nullptr ? file : "?", line);
    if (n < 0) n = 0;
    // snprintf answers the length it wanted: a prefix of 600 characters gives 600, cut to 511 so
    // that the terminator still fits.
    if (n > int(sizeof(text)) - 1) n = int(sizeof(text)) - 1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + n, sizeof(text) - size_t(n), format, args);
    va_end(args);
    g_reporter(text);
    return true;
}

void PK_SetLineHandler(PK_LineHandler handler) {
    g_lines = handler;
}

void PK_DisplayLine(const float* from, const float* to, uint32_t colour) {
    if (g_lines != nullptr && from != nullptr && to != nullptr) g_lines(from, to, colour);
}
