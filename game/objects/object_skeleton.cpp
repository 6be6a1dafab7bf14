#include "game/objects/object_skeleton.h"

#include "game/objects/object.h"

bool EvaluateObjectBone(Object*, const char*, ObjectRefMat*, uint32_t, KIV_Matrix*) {
    return false;
}

void UpdateObjectSkeleton(Object*, const void*, uint32_t, uint32_t, float, void*) {}

const void* GetObjectPose(Object*) {
    return nullptr;
}

int32_t GetChannelVariant(Object* object, int32_t) {
    return object != nullptr ? object->GetModelVariant() : 0;
}

void ApplyCheatBoneScales(Object*) {}

void ForEachDrawPart(const void*, const std::function<void(const void*)>&) {}

PK_Body* FindNodeBody(Object*, const char*) {
    return nullptr;
}

void FollowRagdollBodies(Object*) {}

void PoseBodiesFromSkeleton(Object*, bool, bool) {}
