// What the object code asks of an object's skeleton and animated model: a
// bone's matrix in the current pose, the pose evaluated for drawing, the
// variant playing on a channel and the parts of a model to draw.
//
// Skins are not yet bound to animations, so no object has a skeleton: no
// bone is found, there is no pose, the channel variant is the object's model
// variant, and a model has no parts to draw. The object code calls these
// helpers so that each works as soon as skins and animation channels exist.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/math/kiv_matrix.h"

class Object;
struct ObjectRefMat;

// The bone (or reference point of the object's reference animation) named,
// in the object's space, through the reference matrix when one is given;
// false when the object has no such bone.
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
// The ragdoll body that the node cache's body table holds for the named bone, or null.
class PK_Body;
PK_Body* FindNodeBody(Object* object, const char* bone);
// The skeleton follows the simulated ragdoll bodies.
void FollowRagdollBodies(Object* object);
// The ragdoll bodies are moved to the bones of the animation pose.
void PoseBodiesFromSkeleton(Object* object, bool reevaluate, bool offset);
