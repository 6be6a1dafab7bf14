/*
 * Implements a single spot that one character at a time can hold while jumping. OccupySpot stores
 * the occupant with a reference, and ReleaseSpot hands that reference back, so m_owner alone
 * decides whether the place is taken. Remove goes through ReleaseSpot before the base removal.
 */
#include "game/levelobjects/jump_marker.h"

#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry JumpMarker::CLASS(JumpMarker)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(JumpMarker), 1, HidingObject::CLASS(HidingObject), "JumpMarker"},
    SAVE_MEMBER(JumpMarker, m_markerTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(JumpMarker, m_owner, SAVE_POINTER, nullptr),
    SAVE_MEMBER(JumpMarker, m_markerRange, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void JumpMarker::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    // Object::Init is called directly, bypassing HidingObject::Init, so the marker joins the jump
    // marker list and not the hiding places.
    m_owner = nullptr;
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_JUMP_MARKERS));
    SetVisible(false);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("marker_tag", 0, &m_markerTag);
    props.Float("marker_range", 50.0f, &m_markerRange);
}

void JumpMarker::GetSpotTransform(float* position, float* facing, int32_t, int32_t, int32_t, Object*,
                                  KIV_Matrix* matrix) {
    if (position != nullptr) GetLocation(position);
    if (facing != nullptr) GetForward(facing);
    if (matrix != nullptr) GetTransform(matrix);
}

void JumpMarker::OccupySpot(Object* occupant, int32_t) {
    // A second taker is turned away silently; the caller can compare GetOwner with itself to learn
    // whether it got the place.
    if (occupant == nullptr || m_owner != nullptr) return;
    m_owner = occupant->AddReference();
}

void JumpMarker::ReleaseSpot(Object* occupant, int32_t) {
    if (!IsAlive() || occupant == nullptr || occupant != m_owner) return;
    // Cleared before the drop, since the drop may release the occupant and m_owner must not point
    // at it by then.
    m_owner = nullptr;
    occupant->DropReference();  // a dead occupant whose last reference this was is released
}

void JumpMarker::Remove() {
    // ReleaseSpot does nothing on a marker that is no longer alive, so it runs before the base
    // removal.
    ReleaseSpot(m_owner, 0);
    Object::Remove();
}

// A marker: no body in the world.
void JumpMarker::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = 0x4000;
    desc->startKeyframed = 1;
    desc->noSimulation = 1;
}
