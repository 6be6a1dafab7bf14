// Frame cost: the wall-clock and processor time of each game frame over a
// range of frames, summed up as one line of the debug channel.
//
//   GAME_FRAME_COST=<first>-<last>   measure frames first..last (counted as the
//                                    debug channel counts them, from 1)
//
// Frames are counted by the debug channel, which counts them whenever it is
// in use (a channel target, a frame limit, screenshots or an input script).
// When frame `last` ends (or the frame limit comes first) the channel (or,
// when no channel target is open, standard error) gets
// "frame_cost frames <n> wall_ms <mean> <median> <p95> <max> cpu_ms <mean>
// <median> <p95> <max> main_cpu_ms <mean> <median> <p95> <max>": the times
// between the ends of consecutive frames, the processor time of the whole
// process (every thread, the software rasteriser's included) and that of the
// main thread alone, in milliseconds. Nothing is measured without the variable.
//
// Within the measured frames the main thread's processor time is also split
// into sections, given after it as "frame_cost_sections ai_ms <mean> anim_ms
// <mean> physics_ms <mean> render_ms <mean> other_ms <mean> wait_ms <mean>"
// (per frame): the characters' own updates, animation and skinning, the
// physics world's step with the contact queries and body moves of the object
// update, drawing, and the rest of the frame (main_cpu_ms less the others);
// wait_ms is the wall-clock time the drawing spent waiting for the graphics
// driver's threads (not processor time). A section opened inside another
// takes its time out of the outer one. Sections are timed with the
// processor's time-stamp counter, which is cheap enough to change sections
// several times per character; the drawing, which may block, is timed on the
// thread's processor clock as well, once a frame, to tell its waits apart.
// The timing is not free (two counter reads per change of section, several
// per character and frame), so GAME_FRAME_COST_SECTIONS=0 leaves it out and
// the line with it: the totals are then those of the game alone.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads the environment; later calls do nothing.
void FrameCost_Init();
// Tests: measure frames first..last (0, 0: nothing), split into sections or not.
void FrameCost_Set(long first, long last, bool sections = true);
// The end of frame n (n = 1, 2, ...). True when the summary is due now: it
// is then in line, and the sections' line in sections (when not null).
bool FrameCost_FrameEnded(long frame, char* line, size_t size, char* sections = nullptr,
                          size_t sectionsSize = 0);
// The summary of what was measured so far, when anything was and it was not
// given yet; true when it is in line. The sections' line follows in
// sections (when not null) with the same answer.
bool FrameCost_Summary(char* line, size_t size, char* sections = nullptr, size_t sectionsSize = 0);

enum FrameCostSection : uint8_t {
    FRAME_COST_OTHER,
    FRAME_COST_AI,
    FRAME_COST_ANIM,
    FRAME_COST_PHYSICS,
    FRAME_COST_RENDER,
    FRAME_COST_SECTION_COUNT,
};

// True while the frames being measured run.
extern bool g_frameCostSections;
// start (when not null): the wall-clock and processor times, set on entry and read on leaving.
void FrameCost_Enter(FrameCostSection section, FrameCostSection* outer, double* start);
void FrameCost_Leave(FrameCostSection outer, const double* start);

// Time spent inside the scope goes to the section. Costs a flag test when
// nothing is measured.
class FrameCostScope {
  public:
    // waits: the scope may block; its wall-clock time beyond its processor time is a wait.
    explicit FrameCostScope(FrameCostSection section, bool waits = false) {
        if (g_frameCostSections) {
            m_on = true;
            m_waits = waits;
            FrameCost_Enter(section, &m_outer, waits ? m_start : nullptr);
        }
    }
    ~FrameCostScope() {
        if (m_on) FrameCost_Leave(m_outer, m_waits ? m_start : nullptr);
    }
    FrameCostScope(const FrameCostScope&) = delete;
    FrameCostScope& operator=(const FrameCostScope&) = delete;

  private:
    bool m_on = false;
    bool m_waits = false;
    FrameCostSection m_outer = FRAME_COST_OTHER;
    double m_start[2] = {};  // wall-clock and thread processor time at entry
};
