// Time services: the performance counter, the millisecond tick count and
// yielding the processor. Backed by the monotonic clock, so game time never
// jumps when the wall clock is changed.
#pragma once
#include <cstdint>

int64_t Win_QueryPerformanceCounter();
int64_t Win_QueryPerformanceFrequency();
// Milliseconds since an arbitrary start, wrapping at 2^32 like the original tick count.
uint32_t Win_GetTickCount();
// Sleep(0) gives up the rest of the time slice; other values sleep that many milliseconds.
void Win_Sleep(uint32_t milliseconds);
