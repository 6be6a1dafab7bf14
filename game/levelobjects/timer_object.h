// TimerObject ("timer"): sends triggers at given times, or plays an
// animation whose note tracks do the work; can show a countdown on the HUD.
//
//   Init               schedule mode: "send_trigger_time_1".."_10" ("tag/seconds"),
//                      sorted by time; animation mode when "anim_name" is given.
//                      Runs at once, or from its activate trigger.
//   OnTrigger          the activate tag starts it (once)
//   Update             animation mode: ends with its animation; schedule mode:
//                      advances the schedule and the HUD countdown
//   FireScheduleEntry  sends the entry's tag; the army timer fires its own schedules
//
// A schedule entry fires in the frame in which its time lies in
// [time before the frame, time after it). The end of a schedule sends the end
// tag and removes the timer; a looping one starts again, keeping the overshoot.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class UITextWidget;

constexpr int TIMER_MAX_ENTRIES = 10;
// A looping schedule restarts at most this often in one frame (a schedule
// whose last time is 0 or less restarts only once); the time left over
// then is dropped.
constexpr int TIMER_MAX_LOOPS_PER_FRAME = 16;

class TimerObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(TimerObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    // A restored running countdown shows its time at once: the game comes
    // back paused, and the widget would otherwise stay empty until play goes on.
    void SaveRead() override;
    // "create_platoon <template> <marker index> <ladder index>" on the
    // timer's animation makes a platoon.
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;

    // Fires entry index of the schedule being advanced.
    virtual void FireScheduleEntry(uint32_t index);

    bool IsRunning() const { return m_running != 0; }
    bool IsAnimationMode() const { return m_animMode != 0; }
    uint32_t GetScheduleCount() const { return m_count; }
    float GetScheduleTime(uint32_t index) const { return index < m_count ? m_times[index] : 0.0f; }
    uint32_t GetScheduleTag(uint32_t index) const { return index < m_count ? m_tags[index] : 0; }
    float GetElapsed() const { return m_elapsed; }

    static const SaveTableEntry CLASS(TimerObject)[];

  protected:
    // Advances one schedule by the frame time, firing its due entries in
    // order; false when the schedule ended and the timer was removed.
    bool AdvanceSchedule(const float* times, uint32_t count, float* elapsed);
    // Sorts a schedule by time, ascending; equal times keep their order.
    // Each row of values (count entries each) moves with its time.
    static void SortSchedule(float* times, uint32_t count, uint32_t* rowsA, int32_t* rowsB, int32_t* rowsC);
    // Makes a platoon of the template at this timer and sends it out with
    // the army's tag ranges at the marker and ladder index.
    void CreatePlatoon(const char* templateName, int32_t markerIndex, int32_t ladderIndex);

    uint32_t m_triggerActivate = 0;
    char m_animName[32] = {};
    char m_genText[32] = {};
    uint32_t m_triggerEnd = 0;
    uint8_t m_loop = 0;
    uint8_t m_running = 0;
    uint8_t m_animMode = 0;
    uint8_t m_display = 0;
    float m_times[TIMER_MAX_ENTRIES] = {};
    uint32_t m_tags[TIMER_MAX_ENTRIES] = {};
    uint32_t m_count = 0;
    float m_elapsed = 0.0f;
    float m_countdownTime = 0.0f;
    UITextWidget* m_widget = nullptr;  // not saved

  private:
    void UpdateCountdown();
};

// Splits "a/b" at its first '/': the part before it into before (up to 31
// characters), the rest after it. False without a '/'.
bool SplitAtSlash(const char* text, char* before, const char** after);
