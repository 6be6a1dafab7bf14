/*
 * Feeds the frame clock from a single file-wide tick count, which all FakeClock objects share and
 * each construction resets to zero.
 */
#include "tests/support/fake_clock.h"

#include "engine/core/kiv_clock.h"

namespace {
constexpr int64_t kFrequency = 1000000;  // microseconds
int64_t g_ticks = 0;
int64_t Counter() { return g_ticks; }
int64_t Frequency() { return kFrequency; }
}  // namespace

FakeClock::FakeClock() {
    g_ticks = 0;
    KIV_ClockSetCounterSource(&Counter, &Frequency);
}

FakeClock::~FakeClock() { KIV_ClockSetCounterSource(nullptr, nullptr); }

// Adding 0.5 before the truncating cast rounds non-negative times to the nearest microsecond:
// 0.0000016 s gives 2.1, so 2 ticks.
void FakeClock::SetSeconds(double seconds) { g_ticks = int64_t(seconds * kFrequency + 0.5); }

void FakeClock::Advance(double seconds) { g_ticks += int64_t(seconds * kFrequency + 0.5); }

double FakeClock::Seconds() const { return double(g_ticks) / kFrequency; }
