// What the object code asks of an object's skeleton and animated model.
//
//   ObjectSkeleton       the skeleton of one object: its nodes by name, a node
//                        pointer of the skin checked against it, a node's matrix
//                        in the current pose (object space), the pose a ragdoll
//                        writes back, and the node cache's table from node to
//                        ragdoll body
//   GetObjectSkeleton    asks the source installed with SetObjectSkeletonSource
//
// Skins are not yet bound to animations: no source is installed, so no object
// has a skeleton (no bone is found, locks sit on their parent's root, ragdolls
// keep their bodies' places). The remaining helpers draw and pose nothing yet:
// there is no pose to draw with, a channel's variant is the object's model
// variant and a model has no parts to draw. The object code calls all of them
// so that each works as soon as skins and animation channels exist.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/math/kiv_matrix.h"
#include "game/physics/physics_body.h"

class Object;
struct ObjectRefMat;

class ObjectSkeleton {
  public:
    virtual ~ObjectSkeleton() = default;
    virtual int32_t GetNodeCount() const = 0;
    // The node of the name (compared ignoring case), -1 when there is none.
    virtual int32_t FindNode(const char* name) const = 0;
    // The index of a node that the skin's data points at; -1 for an address
    // that is not a node of this skeleton.
    virtual int32_t GetNodeIndex(const void* node) const = 0;
    // The node's matrix in the object's space, in the current pose.
    virtual bool GetNodeMatrix(int32_t node, KIV_Matrix* objectSpace) = 0;
    // Sets the node's matrix (object space) for the stamp and marks it current.
    virtual void SetNodeMatrix(int32_t node, const KIV_Matrix& objectSpace, uint32_t stamp) = 0;
    virtual PhysicsBody* GetNodeBody(int32_t node) const = 0;
    virtual void SetNodeBody(int32_t node, PhysicsBody* body) = 0;
};

using ObjectSkeletonSource = ObjectSkeleton* (*)(Object* object);
void SetObjectSkeletonSource(ObjectSkeletonSource source);
// The object's skeleton, or null.
ObjectSkeleton* GetObjectSkeleton(Object* object);

// The bone named, in the object's space, through the reference matrix when
// one is given; false when the object has no such bone.
bool EvaluateObjectBone(Object* object, const char* name, ObjectRefMat* refMat, uint32_t stamp,
                        KIV_Matrix* objectSpace);
// Evaluates the bone matrices of the object's node cache for drawing.
void UpdateObjectSkeleton(Object* object, const void* nodes, uint32_t stamp, uint32_t nodeCount, float morph,
                          void* extra);
// The bone matrices drawn with, or null.
const void* GetObjectPose(Object* object);
// The template variant playing on the channel (0 to 3).
int32_t GetChannelVariant(Object* object, int32_t channel);
// The big-part cheat scales the head, hand and foot bones.
void ApplyCheatBoneScales(Object* object);
// Calls the function for every mesh part of the model whose material draws and has render items.
void ForEachDrawPart(const void* model, const std::function<void(const void*)>& function);
