/*
 * Turns the physics world's enter and leave reports into level triggers. An entry only sets a
 * pending bit in m_triggerFlags, which Update later turns into the enter trigger, while the exit
 * trigger goes out within the report itself. A one-shot volume is spent by zeroing the stored tag,
 * since a tag of 0 means nothing to send. OnTrigger switches the enabled bit that both paths test.
 */
#include "game/levelobjects/trigger_object.h"

#include "engine/math/kiv_vector.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The run-time state is saved as well: a spent tag is stored as 0, and the pending and enabled
// bits travel in m_triggerFlags.
const SaveTableEntry TriggerObject::CLASS(TriggerObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TriggerObject), 1, Object::CLASSV(Object), "TriggerObject"},
    SAVE_MEMBER(TriggerObject, m_triggerEnter, SAVE_DATA, nullptr),
    SAVE_MEMBER(TriggerObject, m_triggerExit, SAVE_DATA, nullptr),
    SAVE_MEMBER(TriggerObject, m_triggerEnable, SAVE_DATA, nullptr),
    SAVE_MEMBER(TriggerObject, m_triggerDisable, SAVE_DATA, nullptr),
    SAVE_MEMBER(TriggerObject, m_sphereRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(TriggerObject, m_triggerFlags, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

void Send(Object* sender, uint32_t tag) {
    if (ObjectSystem* system = Object::System()) system->SendTrigger(sender, tag);
}

}  // namespace

void TriggerObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    m_triggerFlags = 0;
    const LevelProps props(this, propertyTable, instanceValues);
    bool on = false;
    props.Bool("one_shot", false, &on);
    if (on) m_triggerFlags |= TRIGGER_ONE_SHOT;
    props.Bool("door_mat", false, &on);
    if (on) m_triggerFlags |= TRIGGER_DOOR_MAT;
    props.Int("sphere_radius", 0, &m_sphereRadius);
    props.Tag("on_enter", 0, &m_triggerEnter);
    props.Tag("on_exit", 0, &m_triggerExit);
    props.Tag("enable", 0, &m_triggerEnable);
    // A volume with an enable tag starts disabled and waits for that tag; one without starts
    // enabled.
    if (m_triggerEnable == 0) m_triggerFlags |= TRIGGER_ENABLED;
    props.Tag("disable", 0, &m_triggerDisable);
    props.Bool("ai_can_trigger", false, &on);
    if (on) m_triggerFlags |= TRIGGER_AI_CAN_TRIGGER;
    // The radius and flags are read before the base set-up because SetupRigidBody depends on them.
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    props.Bool("visible", false, &on);
    if (!on) SetVisible(false);
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_TRIGGERS));
}

void TriggerObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    desc->radius = float(m_sphereRadius);
    desc->triggerVolume = 1;
    Object::SetupRigidBody(desc);
    // Chosen after the base call, so that the base cannot overwrite the layer.
    desc->collisionFilterInfo = (m_triggerFlags & TRIGGER_AI_CAN_TRIGGER) != 0 ? 24u : 8u;
}

void TriggerObject::OnTriggerVolume(bool entered, Object* other) {
    if (other == nullptr || (m_triggerEnter == 0 && m_triggerExit == 0)) return;
    if (entered) {
        m_triggerFlags |= TRIGGER_ENTER_PENDING;
        return;
    }
    // Leaving before Update has run cancels the waiting enter trigger; the exit trigger can still
    // go out.
    m_triggerFlags &= ~TRIGGER_ENTER_PENDING;
    if (m_triggerExit == 0 || (m_triggerFlags & TRIGGER_ENABLED) == 0) return;
    const uint32_t tag = m_triggerExit;
    // The tag is copied and cleared before sending, so anything the trigger sets off already finds
    // this volume spent.
    if ((m_triggerFlags & TRIGGER_ONE_SHOT) != 0) m_triggerExit = 0;
    Send(this, tag);
}

void TriggerObject::Update() {
    if ((m_triggerFlags & TRIGGER_ENTER_PENDING) == 0) return;
    if (m_triggerEnter == 0) {
        m_triggerFlags &= ~TRIGGER_ENTER_PENDING;
        return;
    }
    // While disabled the trigger waits: it goes out once the volume is
    // enabled with the object still inside.
    if ((m_triggerFlags & TRIGGER_ENABLED) == 0) return;
    const uint32_t tag = m_triggerEnter;
    m_triggerFlags &= ~TRIGGER_ENTER_PENDING;
    // The door mat flag keeps the enter tag of a one-shot volume: 0x1 alone clears it, but 0x1
    // with 0x10 masks to 0x11 and does not. The exit tag has no such exception.
    if ((m_triggerFlags & (TRIGGER_ONE_SHOT | TRIGGER_DOOR_MAT)) == TRIGGER_ONE_SHOT) m_triggerEnter = 0;
    Send(this, tag);
}

bool TriggerObject::OnTrigger(Object*, uint32_t tag) {
    // Unset tags are 0, so a trigger of 0 would otherwise match both of them. If enable and
    // disable share a tag, the volume ends up disabled.
    if (tag == 0) return false;
    if (tag == m_triggerEnable) m_triggerFlags |= TRIGGER_ENABLED;
    if (tag == m_triggerDisable) m_triggerFlags &= ~TRIGGER_ENABLED;
    return false;
}

void TriggerObject::Kill(DamageRecord* record) {
    if ((m_triggerFlags & TRIGGER_ONE_SHOT) != 0) Object::Kill(record);
}

bool TriggerObject::ReachesVolume(Object* other) {
    if (m_sphereRadius <= 0 || other == nullptr) return false;
    float here[3], there[3];
    GetLocation(here);
    here[2] += float(m_sphereRadius);
    other->GetLocation(there);
    // The compare is on squares: radius 4 and a collision radius of 1 give a reach of 5, so a
    // squared distance up to 25 counts.
    const float reach = float(m_sphereRadius) + other->GetCollisionRadius();
    return KIV_Vec3DistanceSq(here, there) <= reach * reach;
}
