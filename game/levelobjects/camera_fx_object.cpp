/*
 * Reads an effect name and two trigger tags from the level properties, joins one of two camera
 * lists and creates the effect through the effect system. Creation happens either inside Init or
 * later in OnTrigger; both go through StartEffect, which relies on m_fxName having been read. The
 * save table keeps the name and both tags.
 */
#include "game/levelobjects/camera_fx_object.h"

#include <cstddef>

#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/effects/fx_system.h"
#include "game/world/game.h"

namespace {
// Added to the sort depth so that the effect's parts come last in the translucent pass.
constexpr float kDrawnLast = 10000.0f;
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry CameraFXObject::CLASS(CameraFXObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CameraFXObject), 1, Object::CLASSV(Object), "CameraFXObject"},
    SAVE_MEMBER(CameraFXObject, m_fxName, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraFXObject, m_triggerStart, SAVE_DATA, nullptr),
    SAVE_MEMBER(CameraFXObject, m_triggerKill, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void CameraFXObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    SetFlags(OBJ_MOVABLE, true);
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    int32_t positionOnly = 0;
    props.Int("position_only", 0, &positionOnly);
    props.String("fx_name", "", m_fxName);
    props.Tag("trigger_start", 0, &m_triggerStart);
    props.Tag("receive_trigger_kill", 0, &m_triggerKill);
    ObjectSystem* system = System();
    // The choice is not kept in a member: 0, the default, selects OBJLIST_CAMERAS_24, other values
    // OBJLIST_CAMERAS_25.
    if (system != nullptr)
        AddToList(system->GetList(positionOnly == 0 ? OBJLIST_CAMERAS_24 : OBJLIST_CAMERAS_25));
    // OnTrigger drops tag 0, so without a start tag no trigger could start the effect; it has to
    // start here, after the name is read.
    if (m_triggerStart == 0) StartEffect();
    if (system != nullptr) AddToList(system->GetList(OBJLIST_PAUSED));
}

void CameraFXObject::SetupRigidBody(RigidBodyDesc* desc) {
    Object::SetupRigidBody(desc);
    // As scenery in the background: no body of its own.
    if (desc != nullptr) {
        desc->fixed = 1;
        desc->noSimulation = 1;
    }
}

bool CameraFXObject::OnTrigger(Object*, uint32_t tag) {
    if (tag == 0) return false;
    // The start tag is tested first, so if both tags are equal the trigger starts the effect and
    // does not kill.
    if (tag == m_triggerStart)
        StartEffect();
    else if (tag == m_triggerKill)
        Kill(nullptr);
    return false;
}

// A base depth of 50 becomes 10050, which keeps the order among this object's own parts.
float CameraFXObject::GetSortDepth(const KIV_Matrix* view, const KIV_Matrix* objectTransform, const void* part) {
    return Object::GetSortDepth(view, objectTransform, part) + kDrawnLast;
}

void CameraFXObject::StartEffect() {
    Game* game = g_game;
    FxCreateParams record;
    record.flags = FX_PLACE_LOCKED;
    record.object = this;
    FxCreate(false, game != nullptr ? game->m_fx : nullptr, m_fxName, &record);
}
