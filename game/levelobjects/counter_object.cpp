/*
 * Counts matching triggers and sends one of its own when the count reaches the target. Init reads
 * the tags and target from the level properties and OnTrigger does all the later work. The save
 * table stores the tags, the count and both flags, so a half-finished count can be restored.
 */
#include "game/levelobjects/counter_object.h"

#include "engine/core/kiv_debug.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry CounterObject::CLASS(CounterObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CounterObject), 1, Object::CLASSV(Object), "CounterObject"},
    SAVE_MEMBER(CounterObject, m_triggerActivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_triggerDeactivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_triggerSend, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_count, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_target, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_infinite, SAVE_DATA, nullptr),
    SAVE_MEMBER(CounterObject, m_deactivated, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void CounterObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    m_deactivated = 0;
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("receive_trigger_activate", 0, &m_triggerActivate);
    props.Tag("receive_trigger_deactivate", 0, &m_triggerDeactivate);
    props.Tag("send_trigger", 0, &m_triggerSend);
    props.Int("count", 1, &m_target);
    props.Byte("infinite", false, &m_infinite);
    if (m_triggerSend == 0) KIV_DebugPrint("Counter Sending 0 Trigger\n%s", GetTemplateName());
    m_count = 0;
    SetVisible(false);
}

bool CounterObject::OnTrigger(Object*, uint32_t tag) {
    // Tag 0 stands for "no trigger". Properties that were not set hold 0 too, so without this test
    // a zero tag would match them.
    if (tag == 0) return false;
    if (tag == m_triggerActivate && m_deactivated == 0) {
        ++m_count;
        // Widening both sides keeps a negative target from matching a large unsigned count. With a
        // target of 3, the third activation fires.
        if (int64_t(m_count) == int64_t(m_target)) {
            if (ObjectSystem* system = System()) system->SendTrigger(this, m_triggerSend);
            if (m_infinite != 0)
                m_count = 0;
            else
                Remove();
        }
    } else if (tag == m_triggerDeactivate) {
        // Set before Remove, so activate tags arriving afterwards no longer count.
        m_deactivated = 1;
        Remove();
    }
    return false;
}
