// The ladder a trooper carries: it rides on its carrier and takes no damage.
#include "game/ai/grunt_ladder_object.h"

#include "game/ai/ai_helpers.h"
#include "game/physics/rigid_body_desc.h"

// The carried ladder saves nothing of its own beyond the AI's record.
const SaveTableEntry GruntLadderObject::CLASS(GruntLadderObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GruntLadderObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "GruntLadderObject"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

using namespace ai_helpers;

void GruntLadderObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    for (int list : {OBJLIST_TARGETS_8, OBJLIST_AI, OBJLIST_TARGETS_12, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10,
                     OBJLIST_TARGETS_14})
        RemoveFromList(SystemList(list));
    if (GetBody() != nullptr) SetCollisionLayer(0x4000, nullptr);
}

void GruntLadderObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    Object::SetupRigidBody(desc);
    if (desc != nullptr) desc->collisionFilterInfo = 0x4000;
}

void GruntLadderObject::Kill(DamageRecord* record) {
    Object::Kill(record);
}

void GruntLadderObject::StopICAnim(bool zeroVelocity) {
    const bool planting = IsPlayingICAnim();
    GenericAIObject::StopICAnim(zeroVelocity);
    if (!planting || IsDead() || IsLocked()) return;
    // It collides with nothing, the ground included: left to its weight it
    // would sink out of the world.
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    SetAngularVelocity(kStill);
    SetKeyframed(true);
    if (GetBody() != nullptr) SetCollisionLayer(0x4000, nullptr);
}
