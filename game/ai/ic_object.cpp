// Scripted IC characters: they only play IC animations and go when the
// scene is over.
#include "game/ai/ic_object.h"

#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"

// The scripted character saves nothing of its own beyond the AI's record.
const SaveTableEntry ICObject::CLASS(ICObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ICObject), 1, GenericAIObject::CLASS(GenericAIObject), "ICObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

using namespace ai_helpers;

void ICObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    // Calls Object's Init and not GenericAIObject's, so the trigger, state and lists the character
    // needs are set by hand below.
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Scaled by mass, so heavy and light characters are held upright alike: a mass of 80 gives
    // 1,600,000.
    LockRotationToZ(20000.0f * GetMass());
    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("receive_trigger_activate", 0, &m_triggerData);
    bool flag = false;
    props.Bool("trigger_los", false, &flag);
    if (flag) m_flags2 |= AI2_TRIGGER_LOS;
    props.String("generic_txt", "none", m_genTxt);
    props.Bool("invisible", false, &flag);
    // Hidden before it starts waiting for its trigger.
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
    // Written after Object's setup, which could otherwise overwrite it.
    if (desc != nullptr) desc->collisionFilterInfo = 256;
}

void ICObject::PlayICAnim(const char* name, int32_t nextState) {
    GenericAIObject::PlayICAnim(name, nextState);
    // Resumed after the base has set the animation up, so there is something to play.
    ResumeICPlayback();
}

void ICObject::StopICAnim(bool) {
    // The end of its animation is the end of the character: it is removed, and the velocity
    // argument plays no part.
    Remove();
}
