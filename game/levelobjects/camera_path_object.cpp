/*
 * Sets up a level object that adds one saved matrix, m_mOffset, to what Object already provides.
 */
#include "game/levelobjects/camera_path_object.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry CameraPathObject::CLASS(CameraPathObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(CameraPathObject), 1, Object::CLASSV(Object), "CameraPathObject"},
    SAVE_MEMBER(CameraPathObject, m_mOffset, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

void CameraPathObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Identity means no offset: until other values are written, applying the matrix changes
    // nothing. Init resets it on each call.
    KIV_Matrix::SetIdentity(m_mOffset);
    SetFlags(OBJ_DERIVED_40000, true);
}
