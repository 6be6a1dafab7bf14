#include "game/world/frame_cost.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kCapacity = 20000;  // frames kept

long g_first = 0, g_last = 0;
bool g_read = false, g_given = false;
double g_wall[kCapacity], g_cpu[kCapacity], g_mainCpu[kCapacity];
long g_count = 0;
double g_lastWall = 0.0, g_lastCpu = 0.0, g_lastMainCpu = 0.0;
long g_lastFrame = -1;

double Milliseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1.0e6;
}

struct Figures {
    double mean, median, p95, max;
};

// Sorts the samples in place.
Figures Summarise(double* samples, long n) {
    std::sort(samples, samples + n);
    double sum = 0.0;
    for (long i = 0; i < n; ++i) sum += samples[i];
    const long p95 = std::min(n - 1, long(double(n) * 0.95));
    return {sum / double(n), samples[n / 2], samples[p95], samples[n - 1]};
}

}  // namespace

void FrameCost_Init() {
    if (g_read) return;
    g_read = true;
    const char* text = std::getenv("GAME_FRAME_COST");
    if (text == nullptr || text[0] == 0) return;
    long first = 0, last = 0;
    char end = 0;
    if (std::sscanf(text, "%ld-%ld%c", &first, &last, &end) == 2) FrameCost_Set(first, last);
}

void FrameCost_Set(long first, long last) {
    g_read = true;
    g_first = g_last = 0;
    g_count = 0;
    g_given = false;
    g_lastFrame = -1;
    if (first < 1 || last < first) return;
    g_first = first;
    g_last = std::min(last, first + kCapacity - 1);
}

bool FrameCost_FrameEnded(long frame, char* line, size_t size) {
    if (g_first == 0 || g_given) return false;
    const double wall = Milliseconds(CLOCK_MONOTONIC), cpu = Milliseconds(CLOCK_PROCESS_CPUTIME_ID),
                 mainCpu = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    // A frame's cost runs from the end of the one before it.
    if (frame >= g_first && frame <= g_last && g_lastFrame == frame - 1) {
        g_wall[g_count] = wall - g_lastWall;
        g_cpu[g_count] = cpu - g_lastCpu;
        g_mainCpu[g_count] = mainCpu - g_lastMainCpu;
        ++g_count;
    }
    g_lastFrame = frame;
    g_lastWall = wall;
    g_lastCpu = cpu;
    g_lastMainCpu = mainCpu;
    return frame >= g_last && FrameCost_Summary(line, size);
}

bool FrameCost_Summary(char* line, size_t size) {
    if (g_given || g_count == 0) return false;
    g_given = true;
    const Figures w = Summarise(g_wall, g_count), c = Summarise(g_cpu, g_count),
                  m = Summarise(g_mainCpu, g_count);
    std::snprintf(line, size,
                  "frame_cost frames %ld wall_ms %.3f %.3f %.3f %.3f cpu_ms %.3f %.3f %.3f %.3f main_cpu_ms %.3f "
                  "%.3f %.3f %.3f",
                  g_count, w.mean, w.median, w.p95, w.max, c.mean, c.median, c.p95, c.max, m.mean, m.median,
                  m.p95, m.max);
    return true;
}
