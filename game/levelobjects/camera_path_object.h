// CameraPathObject ("camera_path"): the level's one object whose animations
// carry the camera bone "Camera01" for scripted camera moves. The camera
// system plays a path on it; for a path that moves the game camera by the
// bone's motion it keeps the inverse of the bone's matrix at the start.
#pragma once
#include "game/objects/object.h"

class CameraPathObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(CameraPathObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;

    KIV_Matrix m_mOffset{};  // saved

    static const SaveTableEntry CLASS(CameraPathObject)[];
};
