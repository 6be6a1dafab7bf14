/*
 * Runs a physics world on top of Bullet: it owns Bullet's dispatcher, broad phase and solver, and
 * keeps its own lists of bodies and constraints beside them. A new overlap passes from PairCache
 * to OverlapFilter and PK_PairCollides, which ask the world's filter; a pair that starts or ends
 * is then counted on both its bodies. While m_locked is set, adds and removes of bodies wait in
 * m_pending, and ApplyPending carries them out once Bullet has finished. Contacts are read back
 * from the dispatcher's manifolds through an index that is rebuilt when its stamp is out of date.
 */
#include "platform/physkit/pk_world.h"

#include <LinearMath/btPoolAllocator.h>

#include <algorithm>

#include "platform/physkit/pk_base.h"
#include "platform/physkit/pk_bullet.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_contacts.h"

namespace {

// The broad phase's pairs. The broad phase offers every overlap of a moving
// box again each step; a pair it already holds stays as it is (only
// re-filtering ends one): it is found with one look-up, and the world's
// filter is asked only of a new pair, not once per step.
class PairCache : public btHashedOverlappingPairCache {
  public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override {
        if (btBroadphasePair* held = findPair(proxy0, proxy1)) return held;
        return btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    }
};

// The pair filter: the world's collision filter on the two bodies of a new pair.
class OverlapFilter : public btOverlapFilterCallback {
  public:
    explicit OverlapFilter(const PK_World* world) : m_world(world) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override {
        return Collides(proxy0, proxy1);
    }
    // Refilter asks this directly about pairs already held, while Bullet asks
    // needBroadphaseCollision about new ones; both must give the same answer.
    bool Collides(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const {
        return PK_PairCollides(m_world, static_cast<const btCollisionObject*>(proxy0->m_clientObject),
                               static_cast<const btCollisionObject*>(proxy1->m_clientObject));
    }

  private:
    const PK_World* m_world;
};

// Hands each kit body whose box the ray meets to the collector. The base class's ray fields,
// filled in by the constructor, steer Bullet's walk through the tree.
class RayCallback : public btBroadphaseRayCallback {
  public:
    RayCallback(const btVector3& from, const btVector3& to, PK_RayCollector& collector)
        : m_collector(collector) {
        btVector3 direction = to - from;
        const btScalar length = direction.length();
        // The two ends must differ, or this divides by zero; CastRay turns such rays away
        // beforehand.
        direction /= length;
        for (int i = 0; i < 3; ++i) {
            // A zero component gets Bullet's large constant in place of a division by zero. A ray
            // from (0,0,0) to (0,0,-4) has length 4 and direction (0,0,-1), so the inverses are
            // large, large and -1, the signs 0, 0 and 1, and m_lambda_max is 4.
            m_rayDirectionInverse[i] = direction[i] == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
        }
        m_lambda_max = length;
    }
    bool process(const btBroadphaseProxy* proxy) override {
        PK_Body* body = PK_BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // Once m_done is set the remaining boxes are passed over without asking the collector.
        if (body == nullptr || m_done) return true;
        const float fraction = m_collector.OnCollidable(PK_Collidable(body));
        // Only an answer of 0 or less ends the reports; after 0.5, say, the boxes that follow are
        // still handed over.
        if (fraction <= 0.0f) m_done = true;
        return true;
    }

  private:
    PK_RayCollector& m_collector;
    bool m_done = false;
};

// Offers the pair cache a pair of one proxy with every box it is run against. Pairs already held
// stay as they are, and new ones go through the filter.
class PairsOfBody : public btBroadphaseAabbCallback {
  public:
    PairsOfBody(btBroadphaseProxy* own, btOverlappingPairCache* cache) : m_own(own), m_cache(cache) {}
    bool process(const btBroadphaseProxy* proxy) override {
        // The tree holds the proxy's own box too, which overlaps itself, so it is left out.
        if (proxy != m_own) m_cache->addOverlappingPair(m_own, const_cast<btBroadphaseProxy*>(proxy));
        return true;
    }

  private:
    btBroadphaseProxy* m_own;
    btOverlappingPairCache* m_cache;
};

}  // namespace

// The broad phase tells it of every pair it starts and ends: each body knows
// how many pairs hold it.
class PK_PairCounter : public btOverlappingPairCallback {
  public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override {
        Count(proxy0, 1);
        Count(proxy1, 1);
        // The pair itself lives in the pair cache; this callback only counts, and so has none to
        // give back.
        return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                btDispatcher*) override {
        Count(proxy0, -1);
        Count(proxy1, -1);
        return nullptr;
    }
    // Nothing to count here: Bullet's hashed cache ends a proxy's pairs one by one through
    // removeOverlappingPair, which has its own callback above.
    void removeOverlappingPairsContainingProxy(btBroadphaseProxy*, btDispatcher*) override {}

  private:
    // Every start must be matched by one end, since MoveFixedBody takes m_pairs of 0 to mean that
    // no pair holds the body. An object without a kit body is not counted.
    static void Count(btBroadphaseProxy* proxy, int change) {
        PK_Body* body = PK_BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (body != nullptr) body->m_pairs += change;
    }
};

namespace {

// Bullet's collision configuration holds no state of a world: one serves
// every world of the process, so its pools are set up once rather than at
// every level load.
btDefaultCollisionConfiguration* SharedConfiguration() {
    // Made at the first call and never deleted, which is why the world's destructor leaves
    // m_configuration alone.
    static btDefaultCollisionConfiguration* configuration = new btDefaultCollisionConfiguration();
    return configuration;
}

// Hands a pool's items out in address order again once none is in use.
// Bullet's pools give back the item freed last first: after a world has
// come and gone the free list lies scattered over the pool, and a new world's
// manifolds and pair algorithms, walked every step, would be scattered the
// same way.
void OrderFreeItems(btPoolAllocator* pool) {
    // With an item still in use the pool must not be touched: the loop below frees every slot, the
    // live one included.
    if (pool == nullptr || pool->getUsedCount() != 0) return;
    const int size = pool->getElementSize();
    // Empties the free list first, so that each slot can then be freed exactly once. A freed item
    // goes to the head of the list, hence the backward loop: of three slots, 2, 1 and 0 are freed
    // in turn, and the next allocations give 0, 1, 2.
    while (pool->allocate(size) != nullptr) {
    }
    unsigned char* first = pool->getPoolAddress();
    for (int i = pool->getMaxCount(); i-- > 0;) pool->freeMemory(first + size_t(i) * size_t(size));
}

bool IsDynamic(const PK_Body* body) {
    return body != nullptr && body->GetMotionType() == PK_MOTION_DYNAMIC;
}

}  // namespace

// --- Collidables ---------------------------------------------------------------------------

PK_Collidable::PK_Collidable(PK_Body* body)
    : m_body(body),
      m_shape(body != nullptr ? body->GetShape() : nullptr),
      m_filterInfo(body != nullptr ? body->GetFilterInfo() : 0u) {}

int PK_Collidable::GetDispatchType() const {
    // The triangle of a mesh has no kit shape, so its type is kept in m_triangleType.
    if (m_shape != nullptr) return m_shape->GetDispatchType();
    return m_triangleType;
}

void PK_Collidable::GetTransform(PK_Transform* out) const {
    // Only FromWrapper clears m_bodyPlace. The wrapper's place is then used because a child or
    // triangle may lie elsewhere than its body.
    if (!m_bodyPlace && m_wrapper != nullptr) {
        *out = PK_FromBt(m_wrapper->getWorldTransform());
    } else if (m_body != nullptr) {
        m_body->GetTransform(out);
    } else {
        PK_SetIdentity(*out);
    }
}

// The copy keeps the body, the wrapper and the choice between their places. The triangle fields
// are cleared because they described the old shape.
PK_Collidable PK_Collidable::WithShape(const PK_Shape* shape, uint32_t filterInfo) const {
    PK_Collidable c = *this;
    c.m_shape = shape;
    c.m_filterInfo = filterInfo;
    c.m_mesh = nullptr;
    c.m_triangleType = 0;
    c.m_subPart = c.m_triangle = -1;
    return c;
}

PK_Collidable PK_Collidable::FromWrapper(const btCollisionObjectWrapper* wrapper) {
    PK_Collidable c;
    c.m_wrapper = wrapper;
    c.m_body = PK_BodyOf(wrapper->getCollisionObject());
    c.m_filterInfo = c.m_body != nullptr ? c.m_body->GetFilterInfo() : 0u;
    const btCollisionShape* shape = wrapper->getCollisionShape();
    // A shape that the kit knows stands for itself, at the wrapper's place.
    if (const PK_Shape* own = PK_ShapeOf(shape)) {
        c.m_shape = own;
        c.m_bodyPlace = false;
    } else if (shape->isCompound() && c.m_body != nullptr) {
        // The compound that puts a body's shape off its centre of mass.
        c.m_shape = c.m_body->GetShape();
        // The wrapper's transform is that of the compound, not of the body's shape within it, so
        // GetTransform has to ask the body instead.
        c.m_bodyPlace = true;
    } else {
        c.m_bodyPlace = false;
        if (shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
            c.m_triangleType = PK_SHAPE_TRIANGLE;
            c.m_subPart = wrapper->m_partId;
            c.m_triangle = wrapper->m_index;
            const PK_Shape* parent =
                wrapper->m_parent != nullptr ? PK_ShapeOf(wrapper->m_parent->getCollisionShape()) : nullptr;
            // The tree is only a wrapper round the mesh; it is opened so that GetMesh gives the
            // mesh shape itself. With any other parent m_mesh stays null, though the sub-part and
            // index are still set.
            if (parent != nullptr && parent->GetType() == PK_SHAPE_BV_TREE)
                parent = static_cast<const PK_BvTreeShape*>(parent)->GetMesh();
            if (parent != nullptr && parent->GetType() == PK_SHAPE_MESH) c.m_mesh = parent;
        }
    }
    return c;
}

void PK_CollisionFilter::RemoveReference() const {
    // The count starts at 1 for whoever made the filter. It is mutable, so a const filter can be
    // held and released too.
    if (--m_references == 0) delete this;
}

namespace {

// Whether a part of a's list shape that has a filter word of its own
// collides with b under that word.
bool PartCollides(const PK_World* world, const PK_Collidable& a, const PK_Collidable& b) {
    // Only direct children of a list are looked at. PK_HasFilteredParts makes the same choice of
    // shapes and children, so the two need to change together.
    const PK_Shape* shape = a.GetShape();
    if (shape == nullptr || shape->GetType() != PK_SHAPE_LIST) return false;
    for (int i = 0; i < shape->GetChildCount(); ++i) {
        const PK_Shape* part = shape->GetChild(i);
        uint32_t info = 0;
        if (part == nullptr) continue;
        // Parts without a word of their own are passed over: they go by the body's word, which
        // PK_PairCollides has already seen refused. The part is tested at a's place, with only its
        // shape and filter word exchanged.
        if (part->GetPartFilterInfo(&info) && world->IsCollisionEnabled(a.WithShape(part, info), b))
            return true;
    }
    return false;
}

}  // namespace

bool PK_PairCollides(const PK_World* world, const btCollisionObject* a, const btCollisionObject* b) {
    PK_Body* ba = PK_BodyOf(a);
    PK_Body* bb = PK_BodyOf(b);
    // The world's filter works on kit bodies, so a pair with any other object is let through
    // unasked.
    if (ba == nullptr || bb == nullptr) return true;
    const PK_Collidable ca(ba), cb(bb);
    if (world->IsCollisionEnabled(ca, cb)) return true;
    // A part with a filter word of its own may collide where its body does
    // not (a trigger sphere on a body that only meets the ground): the pair
    // is made, and the body's other parts are held to the body's word when
    // their agents are made (the dispatcher's plain-part algorithm).
    return PartCollides(world, ca, cb) || PartCollides(world, cb, ca);
}

bool PK_HasFilteredParts(const PK_Shape* shape) {
    if (shape == nullptr || shape->GetType() != PK_SHAPE_LIST) return false;
    for (int i = 0; i < shape->GetChildCount(); ++i) {
        uint32_t info = 0;
        if (const PK_Shape* part = shape->GetChild(i); part != nullptr && part->GetPartFilterInfo(&info))
            return true;
    }
    return false;
}

// --- World -----------------------------------------------------------------------------------

PK_World* PK_World::Create(const PK_WorldDesc& desc, int version) {
    if (version != PK_VERSION) {
        PK_Report(__FILE__, __LINE__, "The kit was built as version %d, the caller asked for %d\n",
                  PK_VERSION, version);
        return nullptr;
    }
    return new PK_World(desc);
}

PK_World::PK_World(const PK_WorldDesc& desc) : m_desc(desc) {
    m_configuration = SharedConfiguration();
    // Done before this world has a dispatcher to draw from the pools. If another world still has
    // items in use, the pool is left in the order it has.
    OrderFreeItems(m_configuration->getPersistentManifoldPool());
    OrderFreeItems(m_configuration->getCollisionAlgorithmPool());
    m_bulletDispatcher = new PK_BulletDispatcher(m_configuration, this, desc.collisionTolerance);
    m_pairCache = new PairCache();
    // A broad phase that is given its pair cache does not delete it, so the destructor does.
    m_broadPhase = new btDbvtBroadphase(m_pairCache);
    m_solver = new btSequentialImpulseConstraintSolver();
    m_world = new PK_BulletWorld(this, m_bulletDispatcher, m_broadPhase, m_solver, m_configuration,
                                 desc.collisionTolerance);
    m_world->setGravity(PK_ToBt(desc.gravity));
    btContactSolverInfo& solver = m_world->getSolverInfo();
    solver.m_tau = desc.solverTau;
    solver.m_damping = desc.solverDamping;
    solver.m_numIterations = desc.solverIterations;
    m_overlapFilter = new OverlapFilter(this);
    m_broadPhase->getOverlappingPairCache()->setOverlapFilterCallback(m_overlapFilter);
    m_pairCounter = new PK_PairCounter();
    // The filter and the counter are in place before any body enters, so no pair starts unfiltered
    // or uncounted.
    m_broadPhase->getOverlappingPairCache()->setInternalGhostPairCallback(m_pairCounter);
    m_bulletDispatcher->setNearCallback(&PK_NearCallback);
    m_dispatcher.m_world = this;
    m_dispatcher.RegisterStandardAgents();
    // These four are globals of Bullet, shared by every world in the process. Each new world sets
    // them again, and the destructor does not put them back.
    gContactDestroyedCallback = &PK_ContactDestroyed;
    gContactAddedCallback = PK_ContactAddedHook();
    gCalculateCombinedFrictionCallback = &PK_CombineFriction;
    gCalculateCombinedRestitutionCallback = &PK_CombineRestitution;

    // The world's own fixed body, for constraints that hold a body to the world.
    auto* point = new PK_SphereShape(0.01f);
    PK_BodyDesc fixed;
    fixed.shape = point;
    fixed.motion = PK_MOTION_FIXED;
    // This body stays out of m_bodies and is never given to Bullet's world here: AddBody refuses
    // it, while AddConstraint accepts it as an end.
    m_fixedBody = PK_Body::Create(fixed);
    point->RemoveReference();
}

PK_World::~PK_World() {
    // A copy is walked, so a listener that takes itself off the list while being told does not
    // upset the loop. The world is still whole at this point.
    std::vector<PK_WorldDeletionListener*> deletion = m_deletionListeners;
    for (auto it = deletion.rbegin(); it != deletion.rend(); ++it) (*it)->WorldDeleted(this);
    m_locked = false;
    // Settles the references held by queued entries. A body still waiting to be added goes in here
    // and is taken out again by the loop below, which drops its reference.
    ApplyPending();
    while (!m_constraints.empty()) RemoveConstraint(m_constraints.back());
    while (!m_bodies.empty()) {
        PK_Body* body = m_bodies.back();
        // Cleared before the removal, as in RemoveBody, so whatever runs during it sees a body
        // that has already left its world.
        body->m_world = nullptr;
        RemoveBodyNow(body);
        body->RemoveReference();
    }
    PK_ContactStore_Free(this);
    // Users are deleted before what they use: Bullet's world refers to the solver, broad phase and
    // dispatcher, and the broad phase to the pair cache. All bodies are out by now, so no pair is
    // left to need the filter or the counter.
    delete m_world;
    delete m_overlapFilter;
    delete m_pairCounter;
    delete m_solver;
    delete m_broadPhase;
    delete m_pairCache;
    delete m_bulletDispatcher;
    if (m_filter != nullptr) m_filter->RemoveReference();
    delete m_hook;
    m_fixedBody->RemoveReference();
}

void PK_World::RemoveReference() {
    if (--m_references == 0) delete this;
}

// --- Bodies ------------------------------------------------------------------------------------

bool PK_World::AddBody(PK_Body* body) {
    if (body == nullptr || body->m_world != nullptr || body == m_fixedBody) return false;
    body->AddReference();
    // Set at once even when the add is only queued. That makes a second AddBody fail, and lets
    // RemoveBody accept the body before it has reached m_bodies.
    body->m_world = this;
    if (m_locked) {
        m_pending.push_back({body, true});
        return true;
    }
    AddBodyNow(body);
    return true;
}

void PK_World::RemoveBody(PK_Body* body) {
    if (body == nullptr || body->m_world != this) return;
    body->m_world = nullptr;
    if (m_locked) {
        // The world's reference is kept until ApplyPending reaches this entry, so the body
        // outlives the step. Until then it is still listed in m_bodies, with m_world null.
        m_pending.push_back({body, false});
        return;
    }
    RemoveBodyNow(body);
    body->RemoveReference();
}

void PK_World::MoveFixedBody(PK_Body* body, const float* position, const float* rotation) {
    if (body == nullptr || position == nullptr || body->m_world != this || !body->IsFixed()) return;
    const bool inPlace = m_locked || !body->m_inBullet || (body->m_pairs == 0 && body->m_constraints.empty());
    // A body fresh from BulletAdd does not pass this test, because BulletAdd clears m_boxOfPlace;
    // it goes through the full move below.
    if (inPlace && !m_locked && body->m_inBullet && !body->m_boxStale && body->m_boxOfPlace &&
        body->m_boxOfPlaceOnly) {
        float kept[4];
        if (rotation == nullptr) body->GetRotation(kept);
        PK_Transform place;
        PK_SetTransform(place, rotation != nullptr ? rotation : kept, position);
        if (body->IsAtBulletTransform(place)) {
            // A body moved to where it is: its box would come out as the one
            // the broad phase holds. The broad phase is handed that box
            // again, as the move would hand it, so that its own bookkeeping
            // goes as it would.
            m_world->RestateBodyBox(body->m_body);
            return;
        }
    }
    // The world's reference goes with the removal: hold the body meanwhile.
    body->AddReference();
    // Never queued, since inPlace is true whenever the world is locked. The body leaves before its
    // place changes, so its contacts end while it is still at the old place.
    if (!inPlace) RemoveBody(body);
    if (rotation != nullptr)
        body->SetPositionAndRotation(position, rotation);
    else
        body->SetPosition(position);
    if (!inPlace) {
        AddBody(body);
    } else if (!m_locked && body->m_inBullet) {
        // A body outside Bullet has no box to remake; it gets one when BulletAdd puts it in.
        m_world->UpdateBodyBox(body->m_body);
    }
    body->RemoveReference();
}

void PK_World::AddBodyNow(PK_Body* body) {
    BulletAdd(body);
    m_bodies.push_back(body);
}

void PK_World::RemoveBodyNow(PK_Body* body) {
    // Constraints go first, because Bullet's constraints refer to the rigid body that is about to
    // leave. Dropping the world's reference is left to the caller.
    DetachConstraintsOf(body);
    BulletRemove(body);
    auto it = std::find(m_bodies.begin(), m_bodies.end(), body);
    if (it != m_bodies.end()) m_bodies.erase(it);
}

void PK_World::BulletAdd(PK_Body* body) {
    if (body->m_inBullet) return;
    // The two -1 values set every group and mask bit, so Bullet's own masks keep no pair apart and
    // the choice is left to OverlapFilter.
    m_world->addRigidBody(body->m_body, -1, -1);
    body->m_inBullet = true;
    body->m_boxStale = false;  // made as it went in
    body->m_boxOfPlace = false;  // by Bullet, not as UpdateAabb makes it
    // BulletRemove goes by this copy rather than by m_processReports, so m_processReporters loses
    // exactly what was added even if the wish has changed in between.
    body->m_countedReporter = body->m_processReports;
    if (body->m_countedReporter) ++m_processReporters;
    if (body->GetMotionType() == PK_MOTION_DYNAMIC) body->m_body->setGravity(m_world->getGravity());
}

bool PK_World::BulletRemove(PK_Body* body) {
    if (!body->m_inBullet) return false;
    m_world->removeRigidBody(body->m_body);
    body->m_inBullet = false;
    if (body->m_countedReporter) --m_processReporters;
    body->m_countedReporter = false;
    return true;
}

void PK_World::ApplyPending() {
    std::vector<Pending> pending;
    // Swapped out, so that nothing done below can lengthen the list being walked.
    pending.swap(m_pending);
    for (const Pending& p : pending) {
        const bool listed = std::find(m_bodies.begin(), m_bodies.end(), p.body) != m_bodies.end();
        // Entries run in the order they were made. Added then removed in one step: m_world is
        // null, so the add is skipped, and the remove only drops the reference. Removed then
        // added: the body is taken out, the old reference is dropped, and it goes in again under
        // the new one.
        if (p.add) {
            if (p.body->m_world == this && !listed) AddBodyNow(p.body);
        } else {
            if (listed) RemoveBodyNow(p.body);
            p.body->RemoveReference();
        }
    }
}

// --- Constraints ------------------------------------------------------------------------------

bool PK_World::AddConstraint(PK_Constraint* constraint) {
    if (constraint == nullptr || constraint->m_inWorld) return false;
    // An end may be null, the world's fixed body or a body of this world. A body whose add is
    // still queued counts, as its m_world is already set.
    auto here = [this](const PK_Body* b) { return b == nullptr || b == m_fixedBody || b->m_world == this; };
    if (!here(constraint->m_a) || !here(constraint->m_b)) return false;
    constraint->AddReference();
    // False leaves collisions between the two linked bodies on; whether they meet stays with the
    // filter.
    m_world->addConstraint(constraint->m_constraint, false);
    constraint->m_inWorld = true;
    m_constraints.push_back(constraint);
    // Each body lists its constraints so that DetachConstraintsOf can find them. The fixed body is
    // left out, as it never goes through RemoveBody.
    for (PK_Body* b : {constraint->m_a, constraint->m_b})
        if (b != nullptr && b != m_fixedBody) b->m_constraints.push_back(constraint);
    return true;
}

void PK_World::RemoveConstraint(PK_Constraint* constraint) {
    if (constraint == nullptr || !constraint->m_inWorld) return;
    // m_inWorld does not say which world, so the search makes sure that it is this one.
    auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    if (it == m_constraints.end()) return;
    m_constraints.erase(it);
    m_world->removeConstraint(constraint->m_constraint);
    constraint->m_inWorld = false;
    for (PK_Body* b : {constraint->m_a, constraint->m_b}) {
        if (b == nullptr) continue;
        auto own = std::find(b->m_constraints.begin(), b->m_constraints.end(), constraint);
        if (own != b->m_constraints.end()) b->m_constraints.erase(own);
    }
    // Last, because this may delete the constraint.
    constraint->RemoveReference();
}

void PK_World::DetachConstraintsOf(PK_Body* body) {
    // Copied because RemoveConstraint erases from body->m_constraints while the loop runs.
    std::vector<PK_Constraint*> held = body->m_constraints;
    for (PK_Constraint* c : held) RemoveConstraint(c);
}

// --- Stepping ---------------------------------------------------------------------------------

void PK_World::MoveKeyframedBodies(float dt) {
    // Keyframed bodies are kinematic to Bullet, which lists them with the
    // dynamic ones: its bodies are read here, the kit's only for those.
    btAlignedObjectArray<btRigidBody*>& moving = m_world->getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i) {
        if (!moving[i]->isKinematicObject()) continue;
        PK_Body* body = PK_BodyOf(moving[i]);
        if (body == nullptr || body->GetMotionType() != PK_MOTION_KEYFRAMED) continue;
        const float* v = body->m_keyframedVelocity;
        // A keyframed body with no velocity is left alone, so it is not woken every step.
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f && v[4] == 0.0f && v[5] == 0.0f)
            continue;
        btRigidBody* rb = body->m_body;
        btTransform moved;
        // The first three values are the linear velocity and the last three the angular. At 2
        // units a second along x and a dt of 0.05 the body moves 0.1.
        btTransformUtil::integrateTransform(rb->getWorldTransform(), PK_ToBt(v), PK_ToBt(v + 3), dt, moved);
        rb->setWorldTransform(moved);  // the step derives the body's velocity from the move
        body->m_boxOfPlace = false;
        // Bullet ignores a plain activate on a kinematic object; true forces it.
        rb->activate(true);
    }
}

void PK_World::Step(float dt, float invDt) {
    (void)invDt;
    // Written this way round so that a NaN is refused along with zero and negative lengths.
    if (!(dt > 0.0f)) return;
    m_stepLength = dt;
    MoveKeyframedBodies(dt);
    m_locked = true;
    // With a maximum of 0 substeps Bullet takes a single step of exactly dt and carries no
    // remainder over to the next call.
    m_world->stepSimulation(dt, 0, dt);
    m_locked = false;
    ApplyPending();
}

void PK_World::FindContacts() {
    // The same lock as in Step: body changes asked for during detection wait until Bullet's loops
    // are done. m_stepLength keeps the value of the last step.
    m_locked = true;
    m_world->performDiscreteCollisionDetection();
    m_locked = false;
    ApplyPending();
}

void PK_World::GetGravity(float* out) const {
    PK_FromBt(m_world->getGravity(), out);
}

// --- Listeners, filter, hook -------------------------------------------------------------------

void PK_World::AddCollisionListener(PK_CollisionListener* listener) {
    // Duplicates are not looked for: a listener added twice is called twice, and each removal
    // takes out one entry.
    if (listener != nullptr) m_listeners.push_back(listener);
}

void PK_World::RemoveCollisionListener(PK_CollisionListener* listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

void PK_World::AddDeletionListener(PK_WorldDeletionListener* listener) {
    if (listener != nullptr) m_deletionListeners.push_back(listener);
}

void PK_World::RemoveDeletionListener(PK_WorldDeletionListener* listener) {
    auto it = std::find(m_deletionListeners.begin(), m_deletionListeners.end(), listener);
    if (it != m_deletionListeners.end()) m_deletionListeners.erase(it);
}

void PK_World::NotifyContactAdded(PK_ContactPointAdded& event) {
    // All listeners share one event, so each sees what those before it wrote, and the first added
    // has the last word on friction, restitution and reject.
    for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->ContactPointAdded(event);
}

void PK_World::NotifyContactRemoved(const PK_ContactPointRemoved& event) {
    for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->ContactPointRemoved(event);
}

void PK_World::NotifyContactProcess(const PK_ContactProcess& event) {
    for (size_t i = m_listeners.size(); i-- > 0;) m_listeners[i]->ContactProcess(event);
}

void PK_World::SetCollisionFilter(PK_CollisionFilter* filter) {
    // The new filter is held before the old one is released; otherwise setting the same filter
    // again could delete it. Pairs already made are not looked at again until a Refilter call.
    if (filter != nullptr) filter->AddReference();
    if (m_filter != nullptr) m_filter->RemoveReference();
    m_filter = filter;
}

void PK_World::SetPairHook(PK_PairHook* hook) {
    // Setting the same hook again must not delete it.
    if (hook == m_hook) return;
    delete m_hook;
    m_hook = hook;
}

void PK_World::EnablePenetrationRecovery() {
    btContactSolverInfo& solver = m_world->getSolverInfo();
    solver.m_splitImpulse = 1;
    // Depths are negative distances. With the default of -0.03, a contact at -0.05 is pushed apart
    // separately from the velocity solution, while one at -0.01 is handled within it.
    solver.m_splitImpulsePenetrationThreshold = m_desc.penetrationAllowance;
}

bool PK_World::IsCollisionEnabled(const PK_Collidable& a, const PK_Collidable& b) const {
    // A filter replaces the default entirely, so it also decides about pairs in which neither body
    // is dynamic.
    if (m_filter != nullptr) return m_filter->IsCollisionEnabled(a, b);
    return IsDynamic(a.GetBody()) || IsDynamic(b.GetBody());
}

void PK_World::Refilter(PK_Body* only) {
    btBroadphaseProxy* own = only != nullptr ? only->m_body->getBroadphaseHandle() : nullptr;
    // Without this check a body that has no proxy would leave own null, which below means every
    // pair of the world.
    if (only != nullptr && own == nullptr) return;
    btOverlappingPairCache* cache = m_broadPhase->getOverlappingPairCache();
    // Pairs that no longer collide end (with their agents and contacts).
    btBroadphasePairArray& pairs = cache->getOverlappingPairArray();
    // Walked from the end because removing a pair moves the last one into its slot. With four
    // pairs, removing index 1 puts pair 3 there, and that one has already been checked.
    for (int i = pairs.size() - 1; i >= 0; --i) {
        // One removal may shrink the array by more than a single pair, so the index is checked
        // again.
        if (i >= pairs.size()) continue;
        btBroadphaseProxy* p0 = pairs[i].m_pProxy0;
        btBroadphaseProxy* p1 = pairs[i].m_pProxy1;
        if (own != nullptr && p0 != own && p1 != own) continue;
        if (!static_cast<OverlapFilter*>(m_overlapFilter)->Collides(p0, p1))
            cache->removeOverlappingPair(p0, p1, m_bulletDispatcher);
    }
    // Pairs that now collide start: each box against the broad phase's tree.
    auto start = [&](btBroadphaseProxy* proxy) {
        // A body that is not in Bullet's world has no proxy, and so no box to test.
        if (proxy == nullptr) return;
        PairsOfBody callback(proxy, cache);
        m_broadPhase->aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, callback);
    };
    if (own != nullptr) {
        start(own);
        return;
    }
    // Two overlapping bodies find each other twice, once from either side; the second time
    // PairCache returns the pair it holds.
    for (PK_Body* body : m_bodies) start(body->m_body->getBroadphaseHandle());
}

void PK_World::RefilterAllPairs() {
    Refilter(nullptr);
}

void PK_World::RefilterBody(PK_Body* body) {
    // A body whose add is queued has m_world set but is not in Bullet yet; its pairs are filtered
    // when it goes in.
    if (body == nullptr || body->m_world != this || !body->m_inBullet) return;
    Refilter(body);
}

// --- Queries --------------------------------------------------------------------------------------

void PK_World::CastRay(const float* from, const float* to, PK_RayCollector& collector) const {
    const btVector3 a = PK_ToBt(from), b = PK_ToBt(to);
    // A ray without length has no direction, so nothing is reported.
    if ((b - a).length2() <= 0.0f) return;
    RayCallback callback(a, b, collector);
    m_broadPhase->rayTest(a, b, callback);
}

void PK_World::IndexContacts() const {
    // Remembers which state of the manifolds the index shows. GetBodyContacts compares the stamps
    // and rebuilds only when they differ.
    m_contactIndexStamp = m_manifoldStamp;
    const int manifolds = m_bulletDispatcher->getNumManifolds();
    btPersistentManifold* const* all = m_bulletDispatcher->getInternalManifoldPointer();
    // Count each body's manifolds, then give each body its run and fill the
    // runs in the dispatcher's order.
    auto bodyOf = [](const btCollisionObject* object) -> const PK_Body* { return PK_BodyOf(object); };
    for (int m = 0; m < manifolds; ++m)
        for (const PK_Body* body : {bodyOf(all[m]->getBody0()), bodyOf(all[m]->getBody1())}) {
            if (body == nullptr) continue;
            // A body's old count and run are reset when it is first met under the new stamp, so
            // bodies without manifolds need no visit at all.
            if (body->m_contactStamp != m_contactIndexStamp) {
                body->m_contactStamp = m_contactIndexStamp;
                body->m_contactCount = 0;
                body->m_contactFirst = -1;
            }
            ++body->m_contactCount;
        }
    int used = 0;
    // Two entries per manifold is the most there can be. Objects without a kit body take none,
    // which leaves unused entries at the end.
    m_contactIndex.resize(size_t(manifolds) * 2);
    for (int m = 0; m < manifolds; ++m)
        for (const PK_Body* body : {bodyOf(all[m]->getBody0()), bodyOf(all[m]->getBody1())}) {
            if (body == nullptr) continue;
            // A first of -1 means that the run is not yet placed. The count then restarts as the
            // fill position and ends at the same total. For manifolds M0 of A and B and M1 of A
            // and C, A gets entries 0 and 1, B entry 2 and C entry 3, so the index reads M0, M1,
            // M0, M1.
            if (body->m_contactFirst < 0) {
                body->m_contactFirst = used;
                used += body->m_contactCount;
                body->m_contactCount = 0;
            }
            m_contactIndex[size_t(body->m_contactFirst + body->m_contactCount++)] = all[m];
        }
}

void PK_World::GetBodyContacts(const PK_Body* body, PK_BodyContactVisitor visitor, void* user) const {
    if (body == nullptr || visitor == nullptr || body->m_world != this) return;
    // m_manifoldStamp starts at 1 and the index's stamp at 0, so the first call always builds the
    // index.
    if (m_contactIndexStamp != m_manifoldStamp) IndexContacts();
    if (body->m_contactStamp != m_contactIndexStamp) return;  // no manifold holds it
    const btCollisionObject* own = body->m_body;
    const int first = body->m_contactFirst, count = body->m_contactCount;
    for (int m = first; m < first + count; ++m) {
        const btPersistentManifold* manifold = m_contactIndex[size_t(m)];
        const bool isA = manifold->getBody0() == own;
        if (!isA && manifold->getBody1() != own) continue;
        PK_Body* other = PK_BodyOf(isA ? manifold->getBody1() : manifold->getBody0());
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& cp = manifold->getContactPoint(i);
            PK_BodyContact contact;
            contact.other = other;
            PK_FromBt(cp.getPositionWorldOnB(), contact.position);
            // Bullet's normal points from B to A. With the ground as B and a normal of (0,0,1),
            // the body standing on it gets (0,0,1), and the ground, asked about itself, gets
            // (0,0,-1).
            PK_FromBt(isA ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB, contact.normal);
            contact.distance = cp.getDistance();
            contact.userValue = PK_ContactUserValue(cp);
            // Called in the middle of the walk over the manifold and the index, so a visitor must
            // not do anything that makes or ends manifolds.
            visitor(user, contact);
        }
    }
}

PK_World::Counts PK_World::GetCounts() const {
    Counts c;
    c.pairs = m_broadPhase->getOverlappingPairCache()->getNumOverlappingPairs();
    c.manifolds = m_bulletDispatcher->getNumManifolds();
    for (int m = 0; m < c.manifolds; ++m) {
        const int n = m_bulletDispatcher->getInternalManifoldPointer()[m]->getNumContacts();
        c.points += n;
        // A manifold can exist without points, so touching may be lower than manifolds.
        c.touching += n > 0 ? 1 : 0;
    }
    for (const PK_Body* body : m_bodies)
        if (body->GetMotionType() == PK_MOTION_DYNAMIC && body->m_body->isActive()) ++c.awake;
    return c;
}

void PK_World::GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) {
    PK_Agent* agent = m_dispatcher.CreateAgent(a, b);
    // Without an agent out stays as the caller set it, so found should be false beforehand.
    // maxDistance is read from out as well.
    if (agent == nullptr) return;
    agent->GetClosestPoints(a, b, out);
    // The agent serves this one query and belongs to the caller of CreateAgent, so nothing is kept
    // for the next call.
    delete agent;
}
