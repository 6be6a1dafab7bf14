#include "game/world/frame_cost.h"

#include <time.h>
#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long kCapacity = 20000;  // frames kept

long g_first = 0, g_last = 0;
bool g_read = false, g_given = false;
bool g_sectionsWanted = true;  // the split into sections is timed
double g_wall[kCapacity], g_cpu[kCapacity], g_mainCpu[kCapacity];
long g_count = 0;
double g_lastWall = 0.0, g_lastCpu = 0.0, g_lastMainCpu = 0.0;
long g_lastFrame = -1;

// Sections: the one the main thread is in, since when, and the totals of the
// measured frames, in ticks of the processor's time-stamp counter where there
// is one (a section changes several times per character and frame, so its
// clock must cost next to nothing), turned into milliseconds against the
// monotonic clock over the measured span.
FrameCostSection g_section = FRAME_COST_OTHER;
uint64_t g_sectionSince = 0;
uint64_t g_sectionTotal[FRAME_COST_SECTION_COUNT] = {};
uint64_t g_firstTicks = 0;
double g_firstTicksWall = 0.0;
double g_waitTotal[FRAME_COST_SECTION_COUNT] = {};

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

uint64_t Ticks() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
#endif
}

// Closes the running stretch of the current section.
void SectionMark() {
    const uint64_t now = Ticks();
    g_sectionTotal[g_section] += now - g_sectionSince;
    g_sectionSince = now;
}

}  // namespace

bool g_frameCostSections = false;

void FrameCost_Enter(FrameCostSection section, FrameCostSection* outer, double* start) {
    SectionMark();
    *outer = g_section;
    g_section = section < FRAME_COST_SECTION_COUNT ? section : FRAME_COST_OTHER;
    if (start != nullptr) {
        start[0] = Milliseconds(CLOCK_MONOTONIC);
        start[1] = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    }
}

void FrameCost_Leave(FrameCostSection outer, const double* start) {
    if (start != nullptr) {
        const double wall = Milliseconds(CLOCK_MONOTONIC) - start[0];
        const double cpu = Milliseconds(CLOCK_THREAD_CPUTIME_ID) - start[1];
        if (wall > cpu) g_waitTotal[g_section] += wall - cpu;
    }
    SectionMark();
    g_section = outer;
}

void FrameCost_Init() {
    if (g_read) return;
    g_read = true;
    const char* text = std::getenv("GAME_FRAME_COST");
    if (text == nullptr || text[0] == 0) return;
    long first = 0, last = 0;
    char end = 0;
    const char* split = std::getenv("GAME_FRAME_COST_SECTIONS");
    const bool sections = split == nullptr || std::strcmp(split, "0") != 0;
    if (std::sscanf(text, "%ld-%ld%c", &first, &last, &end) == 2) FrameCost_Set(first, last, sections);
}

void FrameCost_Set(long first, long last, bool sections) {
    g_read = true;
    g_sectionsWanted = sections;
    g_first = g_last = 0;
    g_count = 0;
    g_given = false;
    g_lastFrame = -1;
    g_frameCostSections = false;
    g_section = FRAME_COST_OTHER;
    for (uint64_t& total : g_sectionTotal) total = 0;
    for (double& total : g_waitTotal) total = 0.0;
    g_firstTicks = 0;
    if (first < 1 || last < first) return;
    g_first = first;
    g_last = std::min(last, first + kCapacity - 1);
}

bool FrameCost_FrameEnded(long frame, char* line, size_t size, char* sections, size_t sectionsSize) {
    if (g_first == 0 || g_given) return false;
    // The frame's last stretch goes to the section it ended in (the frame's
    // own level: other); the next frame's sections count when it is measured.
    if (g_frameCostSections) SectionMark();
    g_section = FRAME_COST_OTHER;
    const bool wasOn = g_frameCostSections;
    g_frameCostSections = g_sectionsWanted && frame + 1 >= g_first && frame + 1 <= g_last;
    const double wall = Milliseconds(CLOCK_MONOTONIC), cpu = Milliseconds(CLOCK_PROCESS_CPUTIME_ID),
                 mainCpu = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    g_sectionSince = Ticks();
    if (g_frameCostSections && !wasOn) {
        g_firstTicks = g_sectionSince;
        g_firstTicksWall = wall;
    }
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
    return frame >= g_last && FrameCost_Summary(line, size, sections, sectionsSize);
}

bool FrameCost_Summary(char* line, size_t size, char* sections, size_t sectionsSize) {
    if (g_given || g_count == 0) return false;
    g_given = true;
    g_frameCostSections = false;
    // Before Summarise sorts the samples: the main thread's total.
    double mainTotal = 0.0;
    for (long i = 0; i < g_count; ++i) mainTotal += g_mainCpu[i];
    if (sections != nullptr && sectionsSize > 0) sections[0] = 0;
    if (sections != nullptr && sectionsSize > 0 && g_sectionsWanted) {
        // Milliseconds per tick, from the span the sections covered.
        const uint64_t ticks = Ticks() - g_firstTicks;
        const double span = Milliseconds(CLOCK_MONOTONIC) - g_firstTicksWall;
        const double perTick = ticks > 0 && g_firstTicks != 0 && span > 0.0 ? span / double(ticks) : 0.0;
        const double n = double(g_count);
        double ms[FRAME_COST_SECTION_COUNT], wait = 0.0, named = 0.0;
        for (int k = 0; k < FRAME_COST_SECTION_COUNT; ++k) {
            ms[k] = std::max(0.0, double(g_sectionTotal[k]) * perTick - g_waitTotal[k]) / n;
            wait += g_waitTotal[k] / n;
            if (k != FRAME_COST_OTHER) named += ms[k];
        }
        ms[FRAME_COST_OTHER] = std::max(0.0, mainTotal / n - named);
        std::snprintf(
            sections, sectionsSize,
            "frame_cost_sections ai_ms %.3f anim_ms %.3f physics_ms %.3f render_ms %.3f other_ms %.3f "
            "wait_ms %.3f",
            ms[FRAME_COST_AI], ms[FRAME_COST_ANIM], ms[FRAME_COST_PHYSICS], ms[FRAME_COST_RENDER],
            ms[FRAME_COST_OTHER], wait);
    }
    const Figures w = Summarise(g_wall, g_count), c = Summarise(g_cpu, g_count),
                  m = Summarise(g_mainCpu, g_count);
    std::snprintf(
        line, size,
        "frame_cost frames %ld wall_ms %.3f %.3f %.3f %.3f cpu_ms %.3f %.3f %.3f %.3f main_cpu_ms %.3f "
        "%.3f %.3f %.3f",
        g_count, w.mean, w.median, w.p95, w.max, c.mean, c.median, c.p95, c.max, m.mean, m.median, m.p95,
        m.max);
    return true;
}
