/*
 * Runs either a sorted list of timed triggers or a single animation; Init picks the mode from
 * anim_name. In schedule mode Update moves m_elapsed forward, fires what has come due and then
 * refreshes the on-screen time. In animation mode Update just watches for the end, while notes on
 * the animation can create platoons through OnAnimEvent. Both modes finish the same way, with the
 * optional end trigger followed by Remove. After that call the code returns without touching the
 * schedule or widget again.
 */
#include "game/levelobjects/timer_object.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_text_widget.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry TimerObject::CLASS(TimerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TimerObject), 1, Object::CLASSV(Object), "TimerObject"},
    SAVE_MEMBER(TimerObject, m_triggerActivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_animName, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_genText, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_triggerEnd, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_loop, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_running, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_animMode, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_display, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_times, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_tags, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_count, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_elapsed, SAVE_DATA, nullptr),
    SAVE_MEMBER(TimerObject, m_countdownTime, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

// For "12/3.5", before receives "12" and after points at "3.5" inside text itself, so text must
// outlive it. Without a slash neither output is written.
bool SplitAtSlash(const char* text, char* before, const char** after) {
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr) return false;
    // Capped at 31 so that the terminator still fits; before must have room for 32 bytes.
    const size_t length = size_t(slash - text) < 31 ? size_t(slash - text) : 31;
    std::memcpy(before, text, length);
    before[length] = 0;
    *after = slash + 1;
    return true;
}

void TimerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("receive_trigger_activate", 0, &m_triggerActivate);
    props.Byte("loop", false, &m_loop);
    props.String("anim_name", "none", m_animName);
    props.String("gen_text", "none", m_genText);
    props.Tag("send_end_trigger", 0, &m_triggerEnd);
    props.Byte("display", false, &m_display);
    props.Float("countdown_time", 0.0f, &m_countdownTime);
    m_elapsed = 0.0f;
    m_widget = nullptr;
    m_count = 0;

    m_animMode = std::strcmp(m_animName, "none") != 0 ? 1 : 0;
    if (m_animMode == 0) {
        for (int n = 1; n <= TIMER_MAX_ENTRIES; ++n) {
            char key[32];
            std::snprintf(key, sizeof(key), "send_trigger_time_%d", n);
            char value[32];
            // The first key for which String returns 0 ends the reading: with entries 1, 2 and 4
            // given, entry 4 is not reached.
            if (props.String(key, "Unknown", value) == 0) break;
            char tagText[32];
            const char* seconds = nullptr;
            if (!SplitAtSlash(value, tagText, &seconds)) {
                KIV_DebugPrint("Timer %s: %s \"%s\" has no '/'; skipped\n", GetTemplateName(), key, value);
                continue;
            }
            const uint32_t tag = uint32_t(std::strtol(tagText, nullptr, 10));
            // Text without a leading number also parses as 0. Skipped entries do not advance
            // m_count, so the arrays stay without gaps.
            if (tag == 0) continue;
            m_tags[m_count] = tag;
            m_times[m_count] = std::strtof(seconds, nullptr);
            ++m_count;
        }
        // AdvanceSchedule depends on ascending times, because it stops at the first entry that is
        // not yet due.
        SortSchedule(m_times, m_count, m_tags, nullptr, nullptr);
    }

    SetVisible(false);
    SetKeyframed(true);
    const char* anim = m_animMode != 0 ? m_animName : nullptr;
    const int32_t variant = m_animMode != 0 ? -1 : 0;
    // With an activate tag the timer waits: m_running stays 0 and Update returns at once until
    // OnTrigger sets it. An animation started here gets its loop flag only when OnTrigger restarts
    // it.
    if (m_triggerActivate != 0) {
        PlayAnimation(ANIM_RESTART | ANIM_HOLD, this, variant, anim, nullptr, 0.0f, 0.0f, false);
        m_running = 0;
    } else {
        const uint32_t flags =
            m_animMode != 0 ? ANIM_RESTART | (m_loop != 0 ? ANIM_LOOP : 0u) : ANIM_RESTART | ANIM_HOLD;
        PlayAnimation(flags, this, variant, anim, nullptr, 0.0f, 0.0f, false);
        m_running = 1;
    }
}

// Any row may be null and is then left out. The loop bound is written as i + 1 < count because
// count - 1 would wrap round for an empty schedule.
void TimerObject::SortSchedule(float* times, uint32_t count, uint32_t* rowsA, int32_t* rowsB,
                               int32_t* rowsC) {
    // A selection sort that takes only a strictly smaller time as the next
    // one, so equal times keep the order they were given in.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t smallest = i;
        for (uint32_t j = i + 1; j < count; ++j)
            if (times[j] < times[smallest]) smallest = j;
        if (smallest == i) continue;
        // Shift rather than swap: a swap would carry entry i past equal times.
        const float time = times[smallest];
        const uint32_t a = rowsA != nullptr ? rowsA[smallest] : 0;
        const int32_t b = rowsB != nullptr ? rowsB[smallest] : 0;
        const int32_t c = rowsC != nullptr ? rowsC[smallest] : 0;
        // For times 3a, 3b, 1 the shift gives 1, 3a, 3b; swapping the first and last would give 1,
        // 3b, 3a and reverse the equal entries.
        for (uint32_t k = smallest; k > i; --k) {
            times[k] = times[k - 1];
            if (rowsA != nullptr) rowsA[k] = rowsA[k - 1];
            if (rowsB != nullptr) rowsB[k] = rowsB[k - 1];
            if (rowsC != nullptr) rowsC[k] = rowsC[k - 1];
        }
        times[i] = time;
        if (rowsA != nullptr) rowsA[i] = a;
        if (rowsB != nullptr) rowsB[i] = b;
        if (rowsC != nullptr) rowsC[i] = c;
    }
}

bool TimerObject::OnTrigger(Object*, uint32_t tag) {
    if (tag == 0 || tag != m_triggerActivate) return false;
    if (m_animMode != 0)
        SetAnimation(-1, this, m_animName, ANIM_RESTART | (m_loop != 0 ? ANIM_LOOP : 0u), nullptr, 0.0f,
                     nullptr, 0.0f);
    m_running = 1;
    m_triggerActivate = 0;  // it starts the timer once
    return false;
}

// Walks the whole schedule every frame and uses the time window to tell which entries are due, so
// no index of the next entry is stored. For a loop with times 1 and 2, elapsed 1.9 and a frame of
// 0.2, entry 2 fires at 2.1, elapsed drops to 0.1, and the second walk stops at entry 1.
bool TimerObject::AdvanceSchedule(const float* times, uint32_t count, float* elapsed) {
    float previous = *elapsed;
    *elapsed += g_kivClock.dt;
    int loops = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Times before the window fired in earlier frames. The window's end is excluded, so a time
        // equal to the new elapsed value fires in the next frame and not twice.
        if (times[i] < previous) continue;
        if (!(times[i] < *elapsed)) break;
        FireScheduleEntry(i);
        // A receiver of the trigger may have removed this timer, so nothing more may be fired or
        // sent after that.
        if (!IsAlive()) return false;
        if (i + 1 < count) continue;
        if (m_loop == 0) {
            if (m_triggerEnd != 0) {
                if (ObjectSystem* system = System()) system->SendTrigger(this, m_triggerEnd);
            }
            Remove();
            return false;
        }
        // The last time in the sorted list is the length of one round.
        const float period = times[i];
        if (period <= 0.0f || ++loops >= TIMER_MAX_LOOPS_PER_FRAME) {
            // Without time passing, the round would start over for ever.
            *elapsed = 0.0f;
            return true;
        }
        *elapsed -= period;
        previous = 0.0f;
        // The unsigned index wraps: the loop's ++i turns it into 0. Resetting previous to 0 makes
        // the early entries due again.
        i = uint32_t(-1);  // the walk restarts at the first entry
    }
    return true;
}

// Virtual so that a derived timer can give the index another meaning. The bounds check matters
// because AdvanceSchedule takes its count from the caller, which need not be m_count.
void TimerObject::FireScheduleEntry(uint32_t index) {
    if (index >= m_count) return;
    if (ObjectSystem* system = System()) system->SendTrigger(this, m_tags[index]);
}

void TimerObject::Update() {
    if (m_running == 0) return;
    if (m_animMode != 0) {
        const AnimInfo* channel = GetAnimInfo(0);
        // A looping animation is never treated as ended here, so such a timer runs until something
        // else removes it.
        if (m_loop == 0 && channel != nullptr && (channel->animFlags & ANIM_ENDED) != 0) {
            if (m_triggerEnd != 0) {
                if (ObjectSystem* system = System()) system->SendTrigger(this, m_triggerEnd);
            }
            Remove();
        }
        return;
    }
    // False means that the timer is gone, so the countdown must not be touched.
    if (!AdvanceSchedule(m_times, m_count, &m_elapsed)) return;
    UpdateCountdown();
}

void TimerObject::SaveRead() {
    Object::SaveRead();
    // The widget pointer is not part of the save table; clearing it makes UpdateCountdown look the
    // widget up again.
    m_widget = nullptr;
    if (m_running != 0 && m_animMode == 0) UpdateCountdown();
}

void TimerObject::UpdateCountdown() {
    if (m_display != 0) {
        Game* game = g_game;
        if (m_widget == nullptr) {
            UIManager* ui = game != nullptr ? game->m_ui : nullptr;
            m_widget = ui != nullptr ? ui->FindTextWidget("ui_mission_timer") : nullptr;
            if (m_widget == nullptr) {
                // Turning the display off keeps the lookup from being repeated every frame when
                // the widget does not exist.
                m_display = 0;
                return;
            }
        }
        const float left = m_countdownTime - m_elapsed;
        // Without a countdown time it counts up from 0. With 30 set, it shows 17.5 after 12.5
        // seconds and stays at 0 once 30 have passed.
        m_widget->SetTimeText(m_countdownTime == 0.0f ? m_elapsed : (left > 0.0f ? left : 0.0f));
        m_widget->m_widgetFlags |= UI_WIDGET_SHOWN;
    } else if (m_widget != nullptr) {
        // Reached when the display was turned off after the widget had been found: it is hidden
        // once and then let go.
        m_widget->m_widgetFlags &= ~UI_WIDGET_SHOWN;
        m_widget = nullptr;
    }
}

void TimerObject::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) {
    // The keyword is matched without regard to case. Other notes, and calls without a keyword or
    // token index, go to the base class.
    if (keyword == nullptr || tokenIndex == nullptr || strcasecmp(keyword, "create_platoon") != 0) {
        Object::OnAnimEvent(anim, keyword, note, tokenIndex);
        return;
    }
    const auto* args = static_cast<const ParsedNote*>(note);
    char templateName[32];
    std::snprintf(templateName, sizeof(templateName), "%s", GetNoteArgString(args, tokenIndex));
    // The arguments share one token index, so they are read in separate statements. Inside a
    // single call, C++ would not fix the order in which they are evaluated.
    const int32_t markerIndex = GetNoteArgInt(args, tokenIndex);
    const int32_t ladderIndex = GetNoteArgInt(args, tokenIndex);
    CreatePlatoon(templateName, markerIndex, ladderIndex);
}

void TimerObject::CreatePlatoon(const char* templateName, int32_t markerIndex, int32_t ladderIndex) {
    Game* game = g_game;
    if (game == nullptr) return;
    // Both numbers come from animation data and index the tag arrays below, so they are checked
    // before anything is created.
    if (markerIndex < 0 || markerIndex >= ARMY_TAG_RANGES || ladderIndex < 0 ||
        ladderIndex >= ARMY_TAG_RANGES) {
        KIV_DebugPrint("Timer %s: platoon marker %d / ladder %d outside 0..%d; none made\n",
                       GetTemplateName(), markerIndex, ladderIndex, ARMY_TAG_RANGES - 1);
        return;
    }
    KIV_Matrix transform;
    GetTransform(&transform);
    Object* made = CreateObject(nullptr, templateName, System(), &transform, GetSpawnFlags(), nullptr,
                                nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (made == nullptr) return;
    // An object of another type stays in the world as created; it just gets no army tags,
    // animation or target.
    auto* platoon = dynamic_cast<FakeGruntObject*>(made);
    if (platoon == nullptr) {
        KIV_DebugPrint("Timer %s: \"%s\" makes no platoon; it is not sent out\n", GetTemplateName(),
                       templateName);
        return;
    }
    const AIGlobals& ai = game->m_aiGlobals;
    // The marker index selects one pair of lowest and highest tags and the ladder index another,
    // so the two can differ.
    platoon->SetArmyTags(ai.armyMarkerTagMin[markerIndex], ai.armyMarkerTagMax[markerIndex],
                         ai.armyLadderTagMin[ladderIndex], ai.armyLadderTagMax[ladderIndex]);
    platoon->PlayICAnim(m_genText, 0);
    platoon->SetTarget(game->m_player, 1);
}
