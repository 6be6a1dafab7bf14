#include "game/objects/object_skeleton.h"

#include "game/objects/object.h"

namespace {

ObjectSkeletonSource g_source = nullptr;

}  // namespace

void SetObjectSkeletonSource(ObjectSkeletonSource source) {
    g_source = source;
}

ObjectSkeleton* GetObjectSkeleton(Object* object) {
    return g_source != nullptr && object != nullptr ? g_source(object) : nullptr;
}

bool EvaluateObjectBone(Object* object, const char* name, ObjectRefMat* refMat, uint32_t,
                        KIV_Matrix* objectSpace) {
    ObjectSkeleton* skeleton = GetObjectSkeleton(object);
    if (skeleton == nullptr || name == nullptr) return false;
    const int32_t node = skeleton->FindNode(name);
    if (node < 0 || !skeleton->GetNodeMatrix(node, objectSpace)) return false;
    if (refMat != nullptr) refMat->matrix = *objectSpace;
    return true;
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
