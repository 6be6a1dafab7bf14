// The shrub patrol: fights on the player's side, hidden and keyframed until
// its trigger.
#include "game/ai/shrub_patrol.h"

#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/world/game.h"

// The patrol saves nothing of its own beyond the AI's record.
const SaveTableEntry ShrubPatrol::CLASS(ShrubPatrol)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ShrubPatrol), 1, GenericAIObject::CLASS(GenericAIObject), "ShrubPatrol"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

using namespace ai_helpers;

void ShrubPatrol::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    RemoveFromList(SystemList(OBJLIST_AI));
    AddToList(SystemList(OBJLIST_SQUAD));
    m_targetList = SystemList(OBJLIST_AI);
    m_ignoreList = SystemList(OBJLIST_SQUAD);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
    if (IsAlive()) {
        m_flags |= AI_AUTO_FIRE;
        m_weaponBag.SetOwner("ref_rhand", this, "ref_rhand", 0);
        m_weaponBag.AddWeapon(23);
        m_weaponBag.EquipWeapon(0);
    }
    // Out of sight and out of the simulation until its trigger, alive or not.
    SetKeyframed(true);
    SetVisible(false);
}

bool ShrubPatrol::OnTrigger(Object* sender, uint32_t tag) {
    const bool activation = tag != 0 && int32_t(tag) == m_triggerData;
    if (activation) {
        SetKeyframed(false);
        SetVisible(true);
        m_flags2 |= AI2_WINDOW;
    }
    const bool result = GenericAIObject::OnTrigger(sender, tag);
    if (activation) m_triggerData = 0;
    return result;
}

void ShrubPatrol::SetCollisionLayer(uint32_t value, PhysicsBody* body) {
    const bool exempt = value == 0x4000 || value == 256;
    if (IsTurretMission()) {
        if (m_state != AI_STATE_RAGDOLL && !exempt) value = 0x30000;
    } else if (IsAlive() && !exempt && m_state != 410) {
        value |= 0x400000;
    }
    Object::SetCollisionLayer(value, body);
}
