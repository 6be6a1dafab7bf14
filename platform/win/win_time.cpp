/*
 * Derives the counter and the tick count from one nanosecond clock, so both advance together.
 */
#include "platform/win/win_time.h"

#include <sched.h>
#include <time.h>

namespace {
int64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

int64_t Win_QueryPerformanceCounter() { return MonotonicNanoseconds(); }

int64_t Win_QueryPerformanceFrequency() { return 1000000000LL; }

// The cast keeps the low 32 bits, so the count restarts at 0 after about 49.7 days.
uint32_t Win_GetTickCount() { return uint32_t(MonotonicNanoseconds() / 1000000LL); }

void Win_Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early with the remaining time in ts, which the next round sleeps.
    while (nanosleep(&ts, &ts) != 0) {
    }
}
