/*
 * Makes a hiding place findable by putting it on the object system's OBJLIST_HIDING list during
 * Init. When asked where to approach a spot, it answers with the transform of the spot itself.
 */
#include "game/levelobjects/hiding_object.h"

#include "game/objects/object_system.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry HidingObject::CLASS(HidingObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(HidingObject), 1, Object::CLASSV(Object), "HidingObject"},
    SAVE_MEMBER(HidingObject, m_flags, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void HidingObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    m_flags = 0;
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Joins the list after the base Init, and not at all when there is no object system.
    if (ObjectSystem* system = System()) AddToList(system->GetList(OBJLIST_HIDING));
}

void HidingObject::GetSpotApproachTransform(float* position, float* facing, int32_t index, int32_t unused1,
                                            int32_t unused2, Object* approaching, KIV_Matrix* matrix) {
    // Approach and final position are therefore the same.
    GetSpotTransform(position, facing, index, unused1, unused2, approaching, matrix);
}
