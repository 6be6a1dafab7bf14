// The kit's inside on Bullet: conversions, the Bullet-side twins of the kit's
// shapes, and the world, dispatcher and contact store. Kit code only; nothing
// outside platform/physkit includes this header.
#pragma once
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

// Bullet's shape-type slots the kit's own shapes take: custom convex shapes
// are convex to Bullet; every other kit shape Bullet knows nothing of (lists
// are Bullet compounds) takes a slot that no Bullet algorithm handles, so the
// kit's dispatch decides alone.
constexpr int PK_BT_CUSTOM_CONVEX = CUSTOM_CONVEX_SHAPE_TYPE;
constexpr int PK_BT_CUSTOM = HFFLUID_BUOYANT_CONVEX_SHAPE_PROXYTYPE;

inline btVector3 PK_ToBt(const float* v) {
    return btVector3(v[0], v[1], v[2]);
}

inline void PK_FromBt(const btVector3& v, float* out) {
    out[0] = v.x();
    out[1] = v.y();
    out[2] = v.z();
}

inline btTransform PK_ToBt(const PK_Transform& t) {
    const float* m = t.m;
    return btTransform(btMatrix3x3(m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]),
                       btVector3(m[3], m[7], m[11]));
}

inline PK_Transform PK_FromBt(const btTransform& t) {
    PK_Transform out;
    const btMatrix3x3& r = t.getBasis();
    for (int row = 0; row < 3; ++row) {
        out.m[row * 4 + 0] = r[row].x();
        out.m[row * 4 + 1] = r[row].y();
        out.m[row * 4 + 2] = r[row].z();
    }
    out.m[3] = t.getOrigin().x();
    out.m[7] = t.getOrigin().y();
    out.m[11] = t.getOrigin().z();
    return out;
}

inline const PK_Shape* PK_ShapeOf(const btCollisionShape* shape) {
    return shape != nullptr ? static_cast<const PK_Shape*>(shape->getUserPointer()) : nullptr;
}

inline PK_Body* PK_BodyOf(const btCollisionObject* object) {
    return object != nullptr ? static_cast<PK_Body*>(object->getUserPointer()) : nullptr;
}

// A compound whose box is always that of its children where they are now, so
// that children which grow with their body's motion are never culled by a
// stale box. Kit lists, transforms and the centre-of-mass offset of bodies use it.
class PK_BtCompound : public btCompoundShape {
  public:
    PK_BtCompound() : btCompoundShape(false) {}
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
};

// The place where a body's shape sits: the body's place in shape space.
btTransform PK_ShapePlace(const PK_Body* body);

class PK_BulletDispatcher : public btCollisionDispatcher {
  public:
    PK_BulletDispatcher(btCollisionConfiguration* configuration, PK_World* world, float tolerance);
    ~PK_BulletDispatcher() override;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    PK_World* GetKitWorld() const { return m_world; }
    btCollisionConfiguration* GetConfiguration() const { return m_configuration; }
    // Bullet's own algorithm maker for a pair of Bullet shape types.
    btCollisionAlgorithmCreateFunc* GetDefault(int type0, int type1, bool closest) const;

  private:
    PK_World* m_world;
    btCollisionConfiguration* m_configuration;
    float m_tolerance;
    std::vector<btCollisionAlgorithmCreateFunc*> m_owned;
};

// Hands the constraint solver the islands the island manager finds, with
// each island's constraints, gathered into batches of at least the solver
// info's minimum batch size, as Bullet's own world does. An island's
// constraints are found in the array sorted by island by a binary search:
// with one island and one constraint per body (characters anchored to the
// world), a walk over the whole array per island grows with their square.
// The islands of the sorted constraints are read once into an array of their
// own, which the searches then read instead of each constraint's bodies.
class PK_IslandSolver : public btSimulationIslandManager::IslandCallback {
  public:
    void Setup(btConstraintSolver* solver, btDispatcher* dispatcher, const btContactSolverInfo* info,
               btIDebugDraw* drawer, btTypedConstraint** sorted, int count);
    void processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                       int numManifolds, int islandId) override;
    // Solves the batch gathered so far.
    void Flush();
    // The island of a constraint: its first body's, or its second's when the
    // first is in none (a fixed body).
    static int IslandOf(const btTypedConstraint* constraint);

  private:
    btConstraintSolver* m_solver = nullptr;
    btDispatcher* m_dispatcher = nullptr;
    const btContactSolverInfo* m_info = nullptr;
    btIDebugDraw* m_drawer = nullptr;
    btTypedConstraint** m_sorted = nullptr;
    int m_count = 0;
    std::vector<int> m_islandOf;  // the island of each sorted constraint
    btAlignedObjectArray<btCollisionObject*> m_bodies;
    btAlignedObjectArray<btPersistentManifold*> m_manifolds;
    btAlignedObjectArray<btTypedConstraint*> m_constraints;
};

class PK_BulletWorld : public btDiscreteDynamicsWorld {
  public:
    PK_BulletWorld(PK_World* world, btDispatcher* dispatcher, btBroadphaseInterface* broadPhase,
                   btConstraintSolver* solver, btCollisionConfiguration* configuration, float tolerance);
    void updateAabbs() override;
    void performDiscreteCollisionDetection() override;
    // Makes every box current at once (after pairs were re-filtered).
    void UpdateAllAabbs();
    // Makes one body's box current at once.
    void UpdateBodyBox(btCollisionObject* object) { UpdateAabb(object); }
    // Hands the broad phase the box it holds for the body again, as a move
    // that leaves the box as it is does.
    void RestateBodyBox(btCollisionObject* object);

  protected:
    void solveConstraints(btContactSolverInfo& solverInfo) override;

  private:
    void UpdateAabb(btCollisionObject* object);
    PK_IslandSolver m_islands;
    PK_World* m_kitWorld;
    float m_margin;
    std::vector<PK_ContactPoint> m_points;
};

// Whether Bullet's objects of a pair collide at all by the world's filter.
bool PK_PairCollides(const PK_World* world, const btCollisionObject* a, const btCollisionObject* b);
// A list shape with a part that has a filter word of its own.
bool PK_HasFilteredParts(const PK_Shape* shape);

// The near phase of one pair: the kit's contact store sees every point.
void PK_NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

// Contact records: each accepted point carries one, so that its removal can be reported.
bool PK_ContactDestroyed(void* userPersistentData);

// Runs f(wrapperA, wrapperB) with Bullet wrappers standing for the two views.
template <class F>
void PK_WithWrappers(const PK_Collidable& a, const PK_Collidable& b, F&& f);

// A ray against a Bullet shape in its own space (convex shapes).
bool PK_CastRayBullet(const btCollisionShape* shape, const PK_RayInput& ray, PK_RayHit& hit);

// Ray-triangle test used by meshes without a tree; updates hit for a closer hit.
bool PK_RayTriangle(const float* from, const float* to, const float* a, const float* b, const float* c,
                    PK_RayHit& hit);

// The kit's own agents.
PK_Agent* PK_CreateBoundingVolumeAgent(const PK_Collidable& a, const PK_Collidable& b,
                                       PK_Dispatcher* dispatcher);
PK_Agent* PK_CreateBoundingVolumeAgentMirrored(const PK_Collidable& a, const PK_Collidable& b,
                                               PK_Dispatcher* dispatcher);
PK_Agent* PK_CreateMultiRayAgent(const PK_Collidable& a, const PK_Collidable& b, PK_Dispatcher* dispatcher);
PK_Agent* PK_CreateMultiRayAgentMirrored(const PK_Collidable& a, const PK_Collidable& b,
                                         PK_Dispatcher* dispatcher);

// --- Template definitions ---------------------------------------------------------------

// A wrapper for one view: the view's own when it still shows the same
// shape, else a new child wrapper at the same place.
template <class F>
void PK_WithWrapper(const PK_Collidable& view, F&& f) {
    const btCollisionObjectWrapper* own = view.GetWrapper();
    const btCollisionShape* shape = view.GetShape() != nullptr ? view.GetShape()->GetBulletShape() : nullptr;
    if (own != nullptr && (shape == nullptr || own->getCollisionShape() == shape)) {
        f(own);
        return;
    }
    PK_Body* body = view.GetBody();
    const btCollisionObject* object = body != nullptr ? body->GetBulletBody() : nullptr;
    PK_Transform place;
    view.GetTransform(&place);
    const btTransform transform = PK_ToBt(place);
    btCollisionObjectWrapper wrapper(own, shape, object, transform, -1, -1);
    f(&wrapper);
}

template <class F>
void PK_WithWrappers(const PK_Collidable& a, const PK_Collidable& b, F&& f) {
    PK_WithWrapper(a, [&](const btCollisionObjectWrapper* wa) {
        PK_WithWrapper(b, [&](const btCollisionObjectWrapper* wb) { f(wa, wb); });
    });
}
