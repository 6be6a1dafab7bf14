/*
 * Runs two timed schedules on top of the base timer: one creates platoons, the other changes the
 * army's grunt limits in the game's AIGlobals. Init parses both from numbered properties through
 * ReadSchedule, and Update advances them after the base timer. All the schedules share
 * FireScheduleEntry, which receives only an index, so m_firingPlatoons and m_firingLimits tell it
 * which table that index belongs to.
 */
#include "game/levelobjects/army_timer_object.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/kiv_debug.h"
#include "game/levelobjects/level_object_props.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry ArmyTimerObject::CLASS(ArmyTimerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ArmyTimerObject), 1, TimerObject::CLASS(TimerObject), "ArmyTimerObject"},
    SAVE_MEMBER(ArmyTimerObject, m_platoonName, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_platoonTimes, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_platoonMarkers, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_platoonLadders, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_platoonCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_platoonElapsed, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_limitElapsed, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_limitTimes, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_limitMaxGrunts, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_limitUnpause, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_limitCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_firingPlatoons, SAVE_DATA, nullptr),
    SAVE_MEMBER(ArmyTimerObject, m_firingLimits, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void ArmyTimerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    TimerObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.String("platoon_name", "noPlatoonNameGive", m_platoonName);
    m_platoonCount = ReadSchedule(propertyTable, instanceValues, "create_platoon_", ARMY_MAX_PLATOONS,
                                  m_platoonTimes, m_platoonMarkers, m_platoonLadders);
    // A platoon takes its tag ranges from one of the army's entries; others name none.
    uint32_t kept = 0;
    // Compacts the three rows in place. kept never passes i, so no unread entry is overwritten and
    // the time order from ReadSchedule survives. With three platoons of which the second is out of
    // range, the third moves to slot 1 and the count becomes 2.
    for (uint32_t i = 0; i < m_platoonCount; ++i) {
        if (m_platoonMarkers[i] < 0 || m_platoonMarkers[i] >= ARMY_TAG_RANGES || m_platoonLadders[i] < 0 ||
            m_platoonLadders[i] >= ARMY_TAG_RANGES) {
            KIV_DebugPrint("Army timer %s: platoon %u names marker %d / ladder %d outside 0..%d; dropped\n",
                           GetTemplateName(), i + 1, m_platoonMarkers[i], m_platoonLadders[i],
                           ARMY_TAG_RANGES - 1);
            continue;
        }
        m_platoonTimes[kept] = m_platoonTimes[i];
        m_platoonMarkers[kept] = m_platoonMarkers[i];
        m_platoonLadders[kept] = m_platoonLadders[i];
        ++kept;
    }
    m_platoonCount = kept;
    m_limitCount = ReadSchedule(propertyTable, instanceValues, "grunt_limits_", ARMY_MAX_GRUNT_LIMITS,
                                m_limitTimes, m_limitMaxGrunts, m_limitUnpause);
    m_platoonElapsed = m_limitElapsed = 0.0f;
    m_firingPlatoons = m_firingLimits = 0;
}

// Fills three parallel rows from numbered properties and answers how many entries were kept. A
// value such as "12.5/3/4" gives time 12.5, first 3 and second 4. The caller's rows must hold at
// least capacity entries.
uint32_t ArmyTimerObject::ReadSchedule(const void* propertyTable, const void* const* instanceValues,
                                       const char* prefix, uint32_t capacity, float* times, int32_t* first,
                                       int32_t* second) {
    const LevelProps props(this, propertyTable, instanceValues);
    uint32_t count = 0;
    for (uint32_t n = 1; n <= capacity; ++n) {
        char key[40];
        std::snprintf(key, sizeof(key), "%s%u", prefix, n);
        char value[32];
        // The first missing number ends the list: with 1, 2 and 4 present, 4 is never read. A
        // malformed entry is only skipped, and the numbers after it are still read.
        if (props.String(key, "", value) == 0) break;
        char secondsText[32], firstText[32];
        const char* rest = nullptr;
        const char* last = nullptr;
        if (!SplitAtSlash(value, secondsText, &rest) || !SplitAtSlash(rest, firstText, &last)) {
            KIV_DebugPrint("Army timer %s: %s \"%s\" needs two '/'; dropped\n", GetTemplateName(), key,
                           value);
            continue;
        }
        const float seconds = std::strtof(secondsText, nullptr);
        // Written as a negated comparison so that NaN is dropped too, along with zero, negative
        // times and text that strtof reads as 0.
        if (!(seconds > 0.0f)) continue;
        times[count] = seconds;
        first[count] = int32_t(std::strtol(firstText, nullptr, 10));
        second[count] = int32_t(std::strtol(last, nullptr, 10));
        ++count;
    }
    // The properties may be numbered in any time order. Both integer rows go along with the times
    // so that each entry keeps its own values.
    SortSchedule(times, count, nullptr, first, second);
    return count;
}

void ArmyTimerObject::Update() {
    TimerObject::Update();
    // The base update may have ended the object or left the timer stopped; the army's schedules
    // then stand still as well.
    if (!IsAlive() || m_running == 0) return;
    // The flag is up only while the platoon schedule advances. Left set, it would make the base
    // timer's own entries create platoons at the next update.
    m_firingPlatoons = 1;
    const bool going = AdvanceSchedule(m_platoonTimes, m_platoonCount, &m_platoonElapsed);
    m_firingPlatoons = 0;
    // Once the platoon schedule reports that it is not going on, the grunt limits are not advanced
    // in this update.
    if (!going) return;
    m_firingLimits = 1;
    AdvanceSchedule(m_limitTimes, m_limitCount, &m_limitElapsed);
    m_firingLimits = 0;
}

void ArmyTimerObject::FireScheduleEntry(uint32_t index) {
    Game* game = g_game;
    if (m_firingPlatoons != 0) {
        if (index < m_platoonCount)
            CreatePlatoon(m_platoonName, m_platoonMarkers[index], m_platoonLadders[index]);
    } else if (m_firingLimits != 0) {
        if (index >= m_limitCount || game == nullptr) return;
        AIGlobals& ai = game->m_aiGlobals;
        // Compares with the old maximum, so this must come before armyMaxGrunts is overwritten.
        // With an old maximum of 8 and an entry of maximum 12 and unpause count 5, a pause count
        // of 8 becomes 12, while a pause count of 3 becomes 5.
        ai.armyPauseCount =
            ai.armyPauseCount == ai.armyMaxGrunts ? m_limitMaxGrunts[index] : m_limitUnpause[index];
        ai.armyMaxGrunts = m_limitMaxGrunts[index];
        ai.armyUnpauseCount = m_limitUnpause[index];
    } else {
        TimerObject::FireScheduleEntry(index);
    }
}
