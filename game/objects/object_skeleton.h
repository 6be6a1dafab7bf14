// What the object code asks of an object's skeleton and animated model.
//
//   ObjectSkeleton       the skeleton of one object: its nodes by name, a node
//                        pointer of the skin checked against it, a node's matrix
//                        in the current pose (object space), the pose a ragdoll
//                        writes back, and the node cache's table from node to
//                        ragdoll body
//   CacheSkeleton        the skeleton of an object's node cache and pose layers
//   GetObjectSkeleton    the source's skeleton when one is installed (tests),
//                        else the object's own
//
// The drawing helpers evaluate the pose for drawing and answer the variant a
// channel plays; a model's parts reach the renderer once skin parts have
// render modes, so a model has no parts to draw yet.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/anim/anm_eval.h"
#include "engine/math/kiv_matrix.h"
#include "game/physics/physics_body.h"

class Object;
struct ObjectTemplate;
struct ANM_Cache;
struct ANM_Channel;
struct ANM_Node;
struct ANM_RefMat;
using ObjectRefMat = ANM_RefMat;

class ObjectSkeleton {
  public:
    virtual ~ObjectSkeleton() = default;
    virtual int32_t GetNodeCount() const = 0;
    // The node of the name (compared ignoring case), -1 when there is none.
    virtual int32_t FindNode(const char* name) const = 0;
    // The node that the skin's data points at, by its name; -1 for an address
    // that is not a node the object's animations hold.
    virtual int32_t GetNodeIndex(const void* node) const = 0;
    // The node's matrix in the object's space, in the current pose.
    virtual bool GetNodeMatrix(int32_t node, KIV_Matrix* objectSpace) = 0;
    // Sets the node's matrix (object space) for the stamp and marks it current.
    virtual void SetNodeMatrix(int32_t node, const KIV_Matrix& objectSpace, uint32_t stamp) = 0;
    virtual PhysicsBody* GetNodeBody(int32_t node) const = 0;
    virtual void SetNodeBody(int32_t node, PhysicsBody* body) = 0;
};

// The skeleton of the tree that the object's first pose layer plays, with the
// object's node cache: node i is the tree's i-th entry; its matrix, pose and
// body live in the cache entry of its cache index.
class CacheSkeleton : public ObjectSkeleton {
  public:
    explicit CacheSkeleton(Object* object);
    int32_t GetNodeCount() const override;
    int32_t FindNode(const char* name) const override;
    int32_t GetNodeIndex(const void* node) const override;
    bool GetNodeMatrix(int32_t node, KIV_Matrix* objectSpace) override;
    void SetNodeMatrix(int32_t node, const KIV_Matrix& objectSpace, uint32_t stamp) override;
    PhysicsBody* GetNodeBody(int32_t node) const override;
    void SetNodeBody(int32_t node, PhysicsBody* body) override;

  private:
    ANM_Node* Node(int32_t index) const;
    ANM_Cache* m_cache;
    ANM_Channel* m_layers;
    uint32_t m_layerCount;
    void* m_tree;  // the first layer's ANM_Tree, or null
};

// A fresh pose of the object's collision variant (Object::GetCollisionVariant
// at its template's collision level of detail): the variant's animation held
// at its start on a channel of its own, evaluated under a new stamp of the
// object's node cache, so that the object's own channels are not touched.
// Not valid when not asked for, or without the variant, its model or a cache
// (reported: a stamp needs a cache).
class CollisionPose {
  public:
    CollisionPose(Object* object, bool wanted);
    bool IsValid() const { return m_valid; }
    // The node's matrix (an ANM_Node of any of the object's animations, by
    // its name) in the object's space; false when the pose lacks the node.
    bool GetNodeMatrix(const void* node, KIV_Matrix* objectSpace);

  private:
    ANM_Channel m_channel{};
    ANM_Cache* m_cache = nullptr;
    uint32_t m_stamp = 0;
    bool m_valid = false;
};

using ObjectSkeletonSource = ObjectSkeleton* (*)(Object* object);
// Tests stand a skeleton of their own in for objects (null: every object's own).
void SetObjectSkeletonSource(ObjectSkeletonSource source);
// The source's skeleton of the object, or else the object's own in storage;
// null when neither has nodes.
ObjectSkeleton* GetObjectSkeleton(Object* object, CacheSkeleton* storage);

// The bone named, in the object's space, through the reference matrix when
// one is given (its name and node slots are kept); false when the object has
// no such bone.
bool EvaluateObjectBone(Object* object, const char* name, ObjectRefMat* refMat, uint32_t stamp,
                        KIV_Matrix* objectSpace);
// Evaluates the skin matrices of the object's node cache for drawing.
void UpdateObjectSkeleton(Object* object, uint32_t stamp, float morph);
// The node cache whose bone matrices the object is drawn with, or null.
const void* GetObjectPose(Object* object);
// The template variant playing on the channel (0 to 3), -1 for none.
int32_t GetChannelVariant(Object* object, int32_t channel);
// The big-part cheats: the skin matrices of the drawing take the active
// cheats' head, hand and foot bones scaled up (what hangs from them follows);
// the pose itself is left as it was.
void ApplyCheatBoneScales(Object* object);
// The big-part cheat bits whose bones the template's models (the variants
// from the second on) contain.
uint32_t GetCheatBoneMask(const ObjectTemplate* objectTemplate);
// Calls the function for every mesh part (an ANM_Primitive) of every mesh of the model (a skin binding).
void ForEachDrawPart(const void* model, const std::function<void(const void*)>& function);
