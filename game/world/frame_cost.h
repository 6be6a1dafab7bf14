// Frame cost: the wall-clock and processor time of each game frame over a
// range of frames, summed up as one line of the debug channel.
//
//   GAME_FRAME_COST=<first>-<last>   measure frames first..last (counted as the
//                                    debug channel counts them, from 1)
//
// When frame `last` ends (or the frame limit comes first) the channel gets
// "frame_cost frames <n> wall_ms <mean> <median> <p95> <max> cpu_ms <mean>
// <median> <p95> <max> main_cpu_ms <mean> <median> <p95> <max>": the times
// between the ends of consecutive frames, the processor time of the whole
// process (every thread, the software rasteriser's included) and that of the
// main thread alone, in milliseconds. Nothing is measured without the variable.
#pragma once
#include <cstddef>

// Reads the environment; later calls do nothing.
void FrameCost_Init();
// Tests: measure frames first..last (0, 0: nothing).
void FrameCost_Set(long first, long last);
// The end of frame n (n = 1, 2, ...). True when the summary is due now: it
// is then in line.
bool FrameCost_FrameEnded(long frame, char* line, size_t size);
// The summary of what was measured so far, when anything was and it was not
// given yet; true when it is in line.
bool FrameCost_Summary(char* line, size_t size);
