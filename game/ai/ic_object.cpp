// Scripted IC characters and the shrub patrol.
#include "game/ai/squad_object.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"

using namespace ai_helpers;

// --- ICObject -------------------------------------------------------------------------------------

void ICObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    LockRotationToZ(20000.0f * GetMass());
    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("receive_trigger_activate", 0, &m_triggerData);
    bool flag = false;
    props.Bool("trigger_los", false, &flag);
    if (flag) m_flags2 |= AI2_TRIGGER_LOS;
    props.String("generic_txt", "none", m_genTxt);
    props.Bool("invisible", false, &flag);
    if (flag) SetVisible(false);
    m_flags2 |= AI2_TRIGGER_IC;
    SetState(AI_STATE_WAIT_TRIGGER);
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
}

void ICObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    Object::SetupRigidBody(desc);
    if (desc != nullptr) desc->collisionFilterInfo = 256;
}

void ICObject::PlayICAnim(const char* name, int32_t nextState) {
    GenericAIObject::PlayICAnim(name, nextState);
    ResumeICPlayback();
}

void ICObject::StopICAnim(bool) {
    Remove();
}

// --- ShrubPatrol ----------------------------------------------------------------------------------

void ShrubPatrol::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    RemoveFromList(SystemList(OBJLIST_AI));
    AddToList(SystemList(OBJLIST_SQUAD));
    m_targetList = SystemList(OBJLIST_AI);
    m_ignoreList = SystemList(OBJLIST_SQUAD);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
    if (!IsAlive()) return;
    m_flags |= AI_AUTO_FIRE;
    m_weaponBag.SetOwner("ref_rhand", this, "ref_rhand", 0);
    m_weaponBag.AddWeapon(23);
    m_weaponBag.EquipWeapon(0);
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
