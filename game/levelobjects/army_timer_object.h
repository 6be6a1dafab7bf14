// ArmyTimerObject ("army_timer"): a timer that also sends out platoons and
// changes the army's grunt limits on schedules of its own.
//
//   Init               the timer's; "platoon_name", "create_platoon_1".."_50"
//                      ("seconds/marker index/ladder index") and "grunt_limits_1".."_10"
//                      ("seconds/maximum grunts/unpause count"), each sorted by time
//   Update             the timer's, then the platoon and grunt-limit schedules; the
//                      end of any schedule without loop ends the object
//   FireScheduleEntry  a platoon, a grunt limit, or the timer's trigger
#pragma once
#include <cstdint>

#include "game/levelobjects/timer_object.h"

constexpr int ARMY_MAX_PLATOONS = 50;
constexpr int ARMY_MAX_GRUNT_LIMITS = 10;

class ArmyTimerObject : public TimerObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(ArmyTimerObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void FireScheduleEntry(uint32_t index) override;

    uint32_t GetPlatoonCount() const { return m_platoonCount; }
    float GetPlatoonTime(uint32_t index) const {
        return index < m_platoonCount ? m_platoonTimes[index] : 0.0f;
    }
    uint32_t GetGruntLimitCount() const { return m_limitCount; }

    static const SaveTableEntry CLASS(ArmyTimerObject)[];

  private:
    // Reads "<prefix><n>" for n = 1..capacity into times and two integer rows.
    uint32_t ReadSchedule(const void* propertyTable, const void* const* instanceValues, const char* prefix,
                          uint32_t capacity, float* times, int32_t* first, int32_t* second);

    char m_platoonName[32] = {};
    float m_platoonTimes[ARMY_MAX_PLATOONS] = {};
    int32_t m_platoonMarkers[ARMY_MAX_PLATOONS] = {};
    int32_t m_platoonLadders[ARMY_MAX_PLATOONS] = {};
    uint32_t m_platoonCount = 0;
    float m_platoonElapsed = 0.0f;
    float m_limitElapsed = 0.0f;
    float m_limitTimes[ARMY_MAX_GRUNT_LIMITS] = {};
    int32_t m_limitMaxGrunts[ARMY_MAX_GRUNT_LIMITS] = {};
    int32_t m_limitUnpause[ARMY_MAX_GRUNT_LIMITS] = {};
    uint32_t m_limitCount = 0;
    uint8_t m_firingPlatoons = 0;
    uint8_t m_firingLimits = 0;
};
