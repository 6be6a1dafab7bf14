// The physics kit's world: bodies, constraints, the collision pipeline and its
// hooks, ray casts.
//
//   PK_World::Create      from a description and the kit version number
//   AddBody/RemoveBody    (made during a step: queued and applied after it)
//   Step                  one step of dt seconds (the caller does its own substeps)
//   collision filter      decides which pairs of collidables collide; pairs are
//                         re-checked on RefilterAllPairs / RefilterBody
//   pair hook             asked about a pair by the game's own listeners
//   collision listeners   contact point added (writable friction, restitution,
//                         user value, reject), removed, and every touching pair
//                         processed each step; called last-added first
//   dispatcher            collision agents per pair of dispatch types; the game
//                         registers its own agents and makes child agents
//   CastRay               every collidable whose box the ray crosses goes to a collector
//
// A collidable (PK_Collidable) is one shape of a body at its place in the world:
// the body's own shape, or a part of it (a child of a list, a triangle of a
// mesh) that a collision agent is working on. Listeners, filters, hooks and
// agents run inside the step, the pair refresh and body removal; none of them
// may add or remove bodies or listeners.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_math.h"
#include "platform/physkit/pk_shape.h"

class PK_World;
class PK_Dispatcher;
struct PK_ContactStore;
class PK_BulletWorld;
class PK_BulletDispatcher;
class btBroadphaseInterface;
class btOverlappingPairCache;
class btSequentialImpulseConstraintSolver;
class btDefaultCollisionConfiguration;
class btOverlapFilterCallback;
class btOverlappingPairCallback;
class btPersistentManifold;
class btRigidBody;
struct btCollisionObjectWrapper;
class btManifoldResult;
struct btDispatcherInfo;

constexpr int PK_VERSION = 200102;

struct PK_WorldDesc {
    float gravity[3] = {0.0f, 0.0f, -9.81f};
    float broadPhaseMin[3] = {-1000.0f, -1000.0f, -1000.0f};
    float broadPhaseMax[3] = {1000.0f, 1000.0f, 1000.0f};
    float collisionTolerance = 0.1f;  // contact points are made below this distance
    float solverTau = 0.6f;
    float solverDamping = 1.0f;
    int solverIterations = 4;
    float penetrationAllowance = -0.03f;  // depth below which recovery pushes bodies apart
    float penetrationGrowth = 0.3f;
    int broadPhaseQuerySize = 512;
};

// One shape of a body where it is. A view: valid during the call that hands it out.
class PK_Collidable {
  public:
    // The body's whole shape at the body's place.
    explicit PK_Collidable(PK_Body* body);
    PK_Body* GetBody() const { return m_body; }
    // Null for the triangle of a mesh (see GetMesh).
    const PK_Shape* GetShape() const { return m_shape; }
    int GetShapeType() const { return m_shape != nullptr ? m_shape->GetType() : m_triangleType; }
    int GetDispatchType() const;
    uint32_t GetFilterInfo() const { return m_filterInfo; }
    void GetTransform(PK_Transform* out) const;
    // For a triangle of a mesh: the mesh shape (a PK_MeshShape) and the
    // triangle's sub-part and index in it.
    const PK_Shape* GetMesh() const { return m_mesh; }
    int GetSubPart() const { return m_subPart; }
    int GetTriangle() const { return m_triangle; }
    // The same place with another shape and filter word: the child of a wrapper shape.
    PK_Collidable WithShape(const PK_Shape* shape, uint32_t filterInfo) const;

    // Kit code only.
    static PK_Collidable FromWrapper(const btCollisionObjectWrapper* wrapper);
    const btCollisionObjectWrapper* GetWrapper() const { return m_wrapper; }

  private:
    PK_Collidable() = default;
    PK_Body* m_body = nullptr;
    const PK_Shape* m_shape = nullptr;
    uint32_t m_filterInfo = 0;
    const btCollisionObjectWrapper* m_wrapper = nullptr;  // the kit's own view it came from, if any
    bool m_bodyPlace = true;                              // at the body's place (else at the wrapper's)
    const PK_Shape* m_mesh = nullptr;
    int m_triangleType = 0;
    int m_subPart = -1;
    int m_triangle = -1;
};

// Decides whether two collidables collide (reference-counted).
class PK_CollisionFilter {
  public:
    void AddReference() const { ++m_references; }
    void RemoveReference() const;
    virtual bool IsCollisionEnabled(const PK_Collidable& a, const PK_Collidable& b) const = 0;

  protected:
    PK_CollisionFilter() = default;
    virtual ~PK_CollisionFilter() = default;

  private:
    mutable int m_references = 1;
};

// A test on two collidables the world keeps for the game's listeners; the world owns it.
class PK_PairHook {
  public:
    virtual ~PK_PairHook() = default;
    virtual bool Accepts(const PK_Collidable& a, const PK_Collidable& b) const = 0;
};

struct PK_ContactPointAdded {
    const PK_Collidable* a;
    const PK_Collidable* b;
    float position[3];        // on B's surface
    float normal[3];          // unit, from B towards A
    float distance;           // negative when the shapes overlap
    float projectedVelocity;  // (velocity of A - velocity of B) at the point, along the normal
    float friction;           // writable: the point's contact material
    float restitution;        // writable
    void* userValue;          // writable: kept with the point
    bool reject;              // writable: the point is dropped at once
};

struct PK_ContactPointRemoved {
    PK_Body* a;
    PK_Body* b;
    float position[3];
    float normal[3];
    void* userValue;
};

struct PK_ContactPoint {
    float position[3];
    float normal[3];  // from B towards A
    float distance;
    void* userValue;
};

struct PK_ContactProcess {
    PK_Body* a;
    PK_Body* b;
    int count;
    const PK_ContactPoint* points;
};

class PK_CollisionListener {
  public:
    virtual ~PK_CollisionListener() = default;
    virtual void ContactPointAdded(PK_ContactPointAdded&) {}
    virtual void ContactPointRemoved(const PK_ContactPointRemoved&) {}
    virtual void ContactProcess(const PK_ContactProcess&) {}
};

class PK_WorldDeletionListener {
  public:
    virtual ~PK_WorldDeletionListener() = default;
    virtual void WorldDeleted(PK_World* world) = 0;
};

// --- Collision agents ----------------------------------------------------------------------

struct PK_ProcessInput {
    float stepLength = 0.0f;
    bool allowCachedData = true;  // an agent may reuse what it learnt in the last step
    // A closest-points query (an overlap test, a distance): the agent reports
    // where the shapes meet and leaves the bodies as they are.
    bool query = false;
    const btDispatcherInfo* info = nullptr;  // kit code only
};

// Where an agent's contact points go (kit code reaches the contact store through it).
class PK_ProcessOutput {
  public:
    explicit PK_ProcessOutput(btManifoldResult* result) : m_result(result) {}
    btManifoldResult* GetBulletResult() const { return m_result; }

  private:
    btManifoldResult* m_result;
};

// The closest points of two collidables, kept while below the maximum distance.
struct PK_ClosestPoints {
    float maxDistance = 0.0f;
    bool found = false;
    float distance = 3.4028235e38f;
    float position[3] = {};  // on B
    float normal[3] = {};    // from B towards A
};

// The collision of one pair of collidables over its life: made by a factory
// when the pair starts, destroyed (clean-up) when the pair ends.
class PK_Agent {
  public:
    virtual ~PK_Agent() = default;
    virtual void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b,
                                  const PK_ProcessInput& input, PK_ProcessOutput& output) = 0;
    virtual void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) = 0;
    virtual bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) = 0;
};

using PK_AgentFactory = PK_Agent* (*)(const PK_Collidable& a, const PK_Collidable& b,
                                      PK_Dispatcher* dispatcher);

class PK_Dispatcher {
  public:
    // The kit's own agents (already in place when a world is made).
    void RegisterStandardAgents();
    // The factory for the ordered pair of dispatch types (PK_SHAPE_ANY: every type);
    // a later registration replaces an earlier one. A pair without its own entry
    // uses the entry of the convex class (PK_SHAPE_CONVEX) for a convex side.
    void RegisterAgent(int typeA, int typeB, PK_AgentFactory factory);
    PK_AgentFactory GetAgentFactory(int typeA, int typeB) const;
    // A child agent for two collidables, made by whatever handles their pair.
    PK_Agent* CreateAgent(const PK_Collidable& a, const PK_Collidable& b);
    // The kit's convex-convex agent for two convex collidables.
    PK_Agent* CreateConvexAgent(const PK_Collidable& a, const PK_Collidable& b);
    PK_World* GetWorld() const { return m_world; }
    // Counts the registrations: what was decided from the table holds while it stays the same.
    uint32_t GetGeneration() const { return m_generation; }

  private:
    friend class PK_World;
    PK_World* m_world = nullptr;
    uint32_t m_generation = 0;
    PK_AgentFactory m_table[PK_SHAPE_TYPE_COUNT][PK_SHAPE_TYPE_COUNT] = {};
};

// The broad phase's ray: every collidable whose box the ray crosses.
class PK_RayCollector {
  public:
    virtual ~PK_RayCollector() = default;
    // Answers the fraction beyond which nothing more is wanted (1 for all).
    virtual float OnCollidable(const PK_Collidable& collidable) = 0;
};

// What a body touches, from the body's side.
struct PK_BodyContact {
    PK_Body* other;
    float position[3];
    float normal[3];  // from the other body towards this one
    float distance;
    void* userValue;
};
using PK_BodyContactVisitor = void (*)(void* user, const PK_BodyContact& contact);

class PK_World {
  public:
    // Null (after a report) for a version other than PK_VERSION. One reference.
    static PK_World* Create(const PK_WorldDesc& desc, int version);
    PK_World(const PK_World&) = delete;
    PK_World& operator=(const PK_World&) = delete;
    void AddReference() { ++m_references; }
    // The last reference tells the deletion listeners, takes every body and
    // constraint out and deletes the world.
    void RemoveReference();

    // --- Bodies and constraints ---------------------------------------------------------
    // The world takes a reference. False when the body is in a world already
    // (or queued for this one).
    bool AddBody(PK_Body* body);
    // Takes the body (and its constraints) out and drops the world's reference.
    void RemoveBody(PK_Body* body);
    // Places a fixed body of this world elsewhere (rotation may be null: kept).
    // A fixed body moves only by leaving the world and coming back, which ends
    // its constraints and its pairs (their contacts are removed) and starts
    // the pairs of the new place; a body that holds neither is moved where it
    // is, its box made at once, which ends and starts the same (nothing).
    // Outside a step only (during one the body is moved where it is and its
    // box waits for the next step).
    void MoveFixedBody(PK_Body* body, const float* position, const float* rotation);
    int GetBodyCount() const { return int(m_bodies.size()); }
    PK_Body* GetBody(int index) const { return m_bodies[size_t(index)]; }
    // False when a body of it is missing from this world.
    bool AddConstraint(PK_Constraint* constraint);
    void RemoveConstraint(PK_Constraint* constraint);
    int GetConstraintCount() const { return int(m_constraints.size()); }
    PK_Constraint* GetConstraint(int index) const { return m_constraints[size_t(index)]; }

    // --- Stepping ----------------------------------------------------------------------------
    void Step(float dt, float invDt);
    // The contacts of the bodies where they are, with the listeners told of
    // new points, as a step finds them, but no time passes: nothing moves.
    void FindContacts();
    bool IsLocked() const { return m_locked; }
    // The length of the current (or last) step.
    float GetStepLength() const { return m_stepLength; }
    void GetGravity(float* out) const;
    float GetCollisionTolerance() const { return m_desc.collisionTolerance; }
    const PK_WorldDesc& GetDesc() const { return m_desc; }

    // --- Collision pipeline ---------------------------------------------------------------
    PK_Dispatcher* GetDispatcher() { return &m_dispatcher; }
    void AddCollisionListener(PK_CollisionListener* listener);
    void RemoveCollisionListener(PK_CollisionListener* listener);
    void AddDeletionListener(PK_WorldDeletionListener* listener);
    void RemoveDeletionListener(PK_WorldDeletionListener* listener);
    // The world takes a reference and drops the previous filter's.
    void SetCollisionFilter(PK_CollisionFilter* filter);
    PK_CollisionFilter* GetCollisionFilter() const { return m_filter; }
    // The world owns the hook.
    void SetPairHook(PK_PairHook* hook);
    PK_PairHook* GetPairHook() const { return m_hook; }
    // Deep new contacts are pushed apart beyond the penetration allowance.
    void EnablePenetrationRecovery();
    // Every pair of the world (awake or asleep) is run through the filter
    // again: pairs that now collide start, pairs that no longer do end.
    void RefilterAllPairs();
    // The same for the pairs of one body.
    void RefilterBody(PK_Body* body);
    // True when the two collidables collide by the world's filter (or by the
    // kit's default: not when both are fixed or keyframed).
    bool IsCollisionEnabled(const PK_Collidable& a, const PK_Collidable& b) const;

    // --- Queries ----------------------------------------------------------------------------
    void CastRay(const float* from, const float* to, PK_RayCollector& collector) const;
    void GetBodyContacts(const PK_Body* body, PK_BodyContactVisitor visitor, void* user) const;
    // The closest points of two collidables within the maximum distance (out.found).
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out);
    // The world's own fixed body (constraints to the world).
    PK_Body* GetFixedBody() const { return m_fixedBody; }
    // What the last step left: pairs in the broad phase, contact manifolds
    // (and those holding points), contact points, and awake dynamic bodies.
    struct Counts {
        int pairs = 0;
        int manifolds = 0;
        int touching = 0;
        int points = 0;
        int awake = 0;
    };
    Counts GetCounts() const;

    // Kit code only.
    PK_BulletWorld* GetBulletWorld() const { return m_world; }
    PK_BulletDispatcher* GetBulletDispatcher() const { return m_bulletDispatcher; }
    void NotifyContactAdded(PK_ContactPointAdded& event);
    void NotifyContactRemoved(const PK_ContactPointRemoved& event);
    void NotifyContactProcess(const PK_ContactProcess& event);
    void DetachConstraintsOf(PK_Body* body);
    PK_ContactStore*& ContactStore() { return m_contacts; }
    // A manifold was made or released: the index of GetBodyContacts is stale.
    void ManifoldsChanged() { ++m_manifoldStamp; }
    // Bodies on the Bullet side that want their touching pairs reported.
    int ProcessReporters() const { return m_processReporters; }

  private:
    explicit PK_World(const PK_WorldDesc& desc);
    ~PK_World();
    void AddBodyNow(PK_Body* body);
    void RemoveBodyNow(PK_Body* body);
    // Bullet's side alone: the body keeps its place in the kit's lists.
    void BulletAdd(PK_Body* body);
    // True when the body was in Bullet's world.
    bool BulletRemove(PK_Body* body);
    void MoveKeyframedBodies(float dt);
    void ApplyPending();
    // The pairs of one body, or of every body for null, through the filter again.
    void Refilter(PK_Body* only);
    friend class PK_Body;

    int m_references = 1;
    PK_WorldDesc m_desc;
    btDefaultCollisionConfiguration* m_configuration = nullptr;
    PK_BulletDispatcher* m_bulletDispatcher = nullptr;
    btOverlappingPairCache* m_pairCache = nullptr;  // the broad phase's, owned here
    btBroadphaseInterface* m_broadPhase = nullptr;
    btSequentialImpulseConstraintSolver* m_solver = nullptr;
    btOverlapFilterCallback* m_overlapFilter = nullptr;
    PK_BulletWorld* m_world = nullptr;
    PK_Dispatcher m_dispatcher;
    std::vector<PK_Body*> m_bodies;
    std::vector<PK_Constraint*> m_constraints;
    struct Pending {
        PK_Body* body;
        bool add;
    };
    std::vector<Pending> m_pending;  // adds and removes made during a step
    std::vector<PK_CollisionListener*> m_listeners;
    std::vector<PK_WorldDeletionListener*> m_deletionListeners;
    PK_CollisionFilter* m_filter = nullptr;
    PK_PairHook* m_hook = nullptr;
    PK_Body* m_fixedBody = nullptr;
    int m_processReporters = 0;
    PK_ContactStore* m_contacts = nullptr;               // records of the contact points (pk_contacts.cpp)
    btOverlappingPairCallback* m_pairCounter = nullptr;  // keeps each body's count of pairs
    // The manifolds grouped by body (each manifold under both its bodies, in
    // the dispatcher's order), made again by GetBodyContacts when a manifold
    // came or went since: a body's contacts are then found without a pass
    // over every manifold of the world.
    uint64_t m_manifoldStamp = 1;
    mutable uint64_t m_contactIndexStamp = 0;
    mutable std::vector<const btPersistentManifold*> m_contactIndex;
    void IndexContacts() const;
    bool m_locked = false;
    float m_stepLength = 1.0f / 60.0f;
};
