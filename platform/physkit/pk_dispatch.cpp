// The collision dispatch: Bullet's algorithms for the pairs the kit leaves to
// Bullet, and the kit's agents (the game's included) for the pairs of the
// kit's dispatch table.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btEmptyCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physkit/pk_bullet.h"
#include "platform/physkit/pk_contacts.h"

namespace {

// A shape without a kit counterpart still gets a type: Bullet's triangle, such as one a mesh hands
// out, takes the kit's triangle type, and any other foreign shape falls to 0. That 0 is a valid
// index of the dispatch table, so wildcard registrations reach such shapes too.
int DispatchTypeOf(const btCollisionShape* shape) {
    if (const PK_Shape* own = PK_ShapeOf(shape)) return own->GetDispatchType();
    return shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE ? int(PK_SHAPE_TRIANGLE) : 0;
}

// Kit shapes answer for themselves, so their answer can differ from what Bullet thinks of the same
// shape; FindFactory and PlainKey both go by this answer.
bool IsConvexShape(const btCollisionShape* shape) {
    if (const PK_Shape* own = PK_ShapeOf(shape)) return own->IsConvex();
    return shape->isConvex();
}

bool IsTriangleSource(int type) {
    return type == PK_SHAPE_BV_TREE || type == PK_SHAPE_MESH;
}

// Looks for an agent from the most particular table entry to the most general and returns null
// when the pair is to be left to Bullet. The order of the two types matters, since the table holds
// a separate entry for each order.
PK_AgentFactory FindFactory(const PK_Dispatcher& dispatcher, int typeA, bool convexA, int typeB,
                            bool convexB) {
    // Bullet hands a convex shape a tree's triangles (convex) itself. A shape
    // that is not convex meets the tree as the entry of the convex class:
    // its agent then collides its own convex parts with the tree.
    if (!convexA && IsTriangleSource(typeB)) convexB = true;
    // This reads convexB as the line before may have changed it. For a mesh A against a tree B,
    // convexB has just become true, so A keeps its own type and the entries tried are (mesh, tree)
    // and then (mesh, convex).
    if (!convexB && IsTriangleSource(typeA)) convexA = true;
    // A shape that does not count as convex has its own type as its class, so some of the four
    // lookups below repeat; that costs a table read and changes nothing.
    const int classA = convexA ? int(PK_SHAPE_CONVEX) : typeA;
    const int classB = convexB ? int(PK_SHAPE_CONVEX) : typeB;
    // For two convex shapes of types s and t the order is (s, t), (convex, t), (s, convex),
    // (convex, convex). An agent registered for an exact pair therefore wins over one registered
    // for the convex class.
    if (PK_AgentFactory f = dispatcher.GetAgentFactory(typeA, typeB)) return f;
    if (PK_AgentFactory f = dispatcher.GetAgentFactory(classA, typeB)) return f;
    if (PK_AgentFactory f = dispatcher.GetAgentFactory(typeA, classB)) return f;
    return dispatcher.GetAgentFactory(classA, classB);
}

// Closest points of a Bullet algorithm: the nearest point it reports.
class ClosestResult : public btManifoldResult {
  public:
    // The distance threshold is handed to Bullet so that its algorithms also report points of
    // shapes still apart, up to the caller's limit; without it they would work for touching
    // shapes.
    ClosestResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, PK_ClosestPoints& out)
        : btManifoldResult(a, b), m_out(out) {
        m_closestPointDistanceThreshold = out.maxDistance;
    }
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
        // The limit is inclusive, but a new point must be strictly nearer than the best so far, so
        // the first of equals stays. With maxDistance 0.5 and distance 0.2, a point at 0.2 is
        // dropped and one at 0.1 is taken. The caller's starting distance takes part in this test.
        if (depth > m_out.maxDistance || depth >= m_out.distance) return;
        btVector3 normal = normalOnB;
        btVector3 point = pointOnB;
        // The algorithm reports in its manifold's order; the caller wants B = the second view.
        if (m_manifoldPtr != nullptr && m_manifoldPtr->getBody0() != m_body0Wrap->getCollisionObject()) {
            // Moving along the normal by the signed distance gives the matching point on the other
            // body, and the normal turns round with it. With the point at the origin, normal (0,
            // 1, 0) and depth 0.25, the result is (0, 0.25, 0) with normal (0, -1, 0).
            point = pointOnB + normalOnB * depth;
            normal = -normalOnB;
        }
        m_out.found = true;
        // The stored distance is the bar that the next reported point must beat, so one result
        // object can take any number of points.
        m_out.distance = depth;
        PK_FromBt(point, m_out.position);
        PK_FromBt(normal, m_out.normal);
    }

  private:
    // The caller's own struct, written in place; it has to outlive this result object.
    PK_ClosestPoints& m_out;
};

// A kit agent as a Bullet algorithm.
class AgentAlgorithm : public btCollisionAlgorithm {
  public:
    // Takes ownership of the agent. A null agent is accepted: the pair then has an algorithm that
    // does nothing.
    AgentAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, PK_Agent* agent)
        : btCollisionAlgorithm(ci), m_agent(agent) {}
    ~AgentAlgorithm() override { delete m_agent; }
    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        if (m_agent == nullptr) return;
        // The collidables are built anew from the wrappers at each call, so the agent sees the
        // shapes and places of the present step.
        const PK_Collidable ca = PK_Collidable::FromWrapper(a);
        const PK_Collidable cb = PK_Collidable::FromWrapper(b);
        PK_ProcessInput input;
        input.stepLength = info.m_timeStep;
        input.info = &info;
        // A distance query is told from a simulation step by the type of the result object alone,
        // since Bullet calls both through this same method.
        input.query = dynamic_cast<ClosestResult*>(result) != nullptr;
        PK_ProcessOutput output(result);
        m_agent->ProcessCollision(ca, cb, input, output);
    }
    // A fraction of 1 means that the whole step can be taken, so a pair run by a kit agent never
    // shortens a body's motion here.
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1.0f;
    }
    // Manifolds held by an agent are not shown to an enclosing algorithm, so a compound's refresh
    // does not reach them. An agent that keeps one has to refresh it itself, as MultiRayAgent
    // does.
    void getAllContactManifolds(btManifoldArray&) override {}
    PK_Agent* GetAgent() const { return m_agent; }

  private:
    PK_Agent* m_agent;
};

// The object must be ended by an explicit destructor call followed by the dispatcher's
// freeCollisionAlgorithm, as the owners in this code do. A plain delete would not match the
// aligned allocation.
template <class T, class... Args>
T* NewAlgorithm(Args&&... args) {
    // Not from the dispatcher's pool (its slots may be smaller); the
    // dispatcher frees anything outside its pool with btAlignedFree.
    void* memory = btAlignedAlloc(sizeof(T), 16);
    return new (memory) T(std::forward<Args>(args)...);
}

// A part of a body's list shape that has no filter word of its own, when
// another part of the list has one: the broad phase may have paired its body
// for that other part alone.
bool IsPlainPartBesideFiltered(const btCollisionObjectWrapper* w) {
    // Only a list (a compound to Bullet) has parts; a mesh's triangles are no parts of one.
    if (w == nullptr || w->m_parent == nullptr || !w->m_parent->getCollisionShape()->isCompound())
        return false;
    // The word itself is not used; what counts is whether the part has one. A part without a kit
    // shape counts as having none.
    uint32_t info = 0;
    const PK_Shape* own = PK_ShapeOf(w->getCollisionShape());
    if (own != nullptr && own->GetPartFilterInfo(&info)) return false;
    return PK_HasFilteredParts(PK_ShapeOf(w->m_parent->getCollisionShape()));
}

// The algorithm of a plain part as above: it collides only while the world's
// filter lets the two bodies' own filter words collide, asked every step (a
// body's word changes while the pair lives).
class PlainPartAlgorithm : public btCollisionAlgorithm {
  public:
    // Takes over the child algorithm and frees it in the destructor. The world pointer is borrowed
    // for the filter question at each step.
    PlainPartAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, PK_World* world,
                       btCollisionAlgorithm* child)
        : btCollisionAlgorithm(ci), m_world(world), m_child(child) {}
    ~PlainPartAlgorithm() override {
        if (m_child == nullptr) return;
        // The destructor runs first because the dispatcher's free call gives back the memory
        // without destroying the object.
        m_child->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(m_child);
    }
    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        if (m_child == nullptr) return;
        // A refusal leaves the child in place, so when a filter word changes back the pair goes on
        // with the same algorithm rather than a new one.
        if (!m_world->IsCollisionEnabled(PK_Collidable::FromWrapper(a), PK_Collidable::FromWrapper(b)))
            return;
        m_child->processCollision(a, b, info, result);
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* result) override {
        return m_child != nullptr ? m_child->calculateTimeOfImpact(a, b, info, result) : btScalar(1.0f);
    }
    // Passed through so that an enclosing compound algorithm can find and refresh the child's
    // manifolds in spite of this layer.
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (m_child != nullptr) m_child->getAllContactManifolds(manifolds);
    }

  private:
    PK_World* m_world;
    btCollisionAlgorithm* m_child;
};

// A compound of one child against another shape: the child's own algorithm,
// run as a compound algorithm runs it (the child where the compound's place
// puts it, the same box test that starts and ends it, the child's manifolds
// refreshed first) without the compound's lists and second box test. Bodies'
// shapes nest such compounds (a body's centre-of-mass offset around a kit
// transform around the shape), and every level of a full compound algorithm
// costs as much again. The kit's compounds never change after they are made.
class OneChildAlgorithm : public btActivatingCollisionAlgorithm {
  public:
    // Expects a compound on the side that swapped names, which HasOneChild has established before
    // this is made. It then takes one compound layer off; if the child is such a compound again,
    // findAlgorithm comes back here for the next layer.
    OneChildAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                      const btCollisionObjectWrapper* b, bool swapped)
        : btActivatingCollisionAlgorithm(ci, a, b), m_swapped(swapped), m_sharedManifold(ci.m_manifold) {
        const btCollisionObjectWrapper* own = swapped ? b : a;
        const btCollisionObjectWrapper* other = swapped ? a : b;
        const auto* compound = static_cast<const btCompoundShape*>(own->getCollisionShape());
        // Made at once, as a compound algorithm makes its children's (at the compound's own place).
        btCollisionObjectWrapper child(own, compound->getChildShape(0), own->getCollisionObject(),
                                       own->getWorldTransform(), -1, 0);
        // The child is passed first and the other shape second, even when swapped is set.
        // processCollision must use the same order, because an algorithm is made for the order of
        // its two shapes. The answer may be null.
        m_child = m_dispatcher->findAlgorithm(&child, other, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
    }
    ~OneChildAlgorithm() override { FreeChild(); }

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* result) override {
        const btCollisionObjectWrapper* own = m_swapped ? b : a;
        const btCollisionObjectWrapper* other = m_swapped ? a : b;
        const auto* compound = static_cast<const btCompoundShape*>(own->getCollisionShape());
        // The rest of the method reads child 0 alone, so any other number of children ends the
        // call here.
        if (compound->getNumChildShapes() != 1) return;
        const btCollisionShape* shape = compound->getChildShape(0);
        // Contacts kept from earlier steps are brought to the bodies' present places before
        // anything new is added. This comes before the pair callback and the box test, so old
        // points are refreshed even when one of these ends the call.
        if (m_child != nullptr) {
            m_manifolds.resize(0);
            m_child->getAllContactManifolds(m_manifolds);
            for (int m = 0; m < m_manifolds.size(); ++m) {
                if (m_manifolds[m]->getNumContacts() == 0) continue;
                // refreshContactPoints works on the manifold currently set in the result, so each
                // one is set in turn. It is cleared again so that the child's algorithm starts
                // without a leftover manifold.
                result->setPersistentManifold(m_manifolds[m]);
                result->refreshContactPoints();
                result->setPersistentManifold(nullptr);
            }
        }
        // Bullet's global hook may refuse the pair of child shapes. The child algorithm stays
        // alive then, unlike when the boxes are apart.
        if (gCompoundChildShapePairCallback != nullptr &&
            !gCompoundChildShapePairCallback(other->getCollisionShape(), shape))
            return;
        const btTransform& childPlace = compound->getChildTransform(0);
        // The compound's world place comes first and the child's local place second; the reverse
        // would turn the child's offset about the wrong origin.
        const btTransform place = own->getWorldTransform() * childPlace;
        btVector3 lo0, hi0, lo1, hi1;
        shape->getAabb(place, lo0, hi0);
        other->getCollisionShape()->getAabb(other->getWorldTransform(), lo1, hi1);
        // Zero in an ordinary step and the query's distance otherwise. Growing one box is enough
        // to admit a gap up to the reach: with reach 0.1, a box ending at 1.0 is tested as ending
        // at 1.1 and so still meets one starting at 1.08.
        const btScalar reach = result->m_closestPointDistanceThreshold;
        const btVector3 extend(reach, reach, reach);
        if (!TestAabbAgainstAabb2(lo0 - extend, hi0 + extend, lo1, hi1)) {
            // Apart: the child's algorithm (with its contacts) ends.
            FreeChild();
            return;
        }
        // A transform already gathered by an outer layer is kept and combined with this child's
        // place, so nested compounds hand down the whole chain rather than the last step of it.
        const btTransform pre =
            own->m_preTransform != nullptr ? childPlace * *own->m_preTransform : childPlace;
        // This wrapper lives on the stack, so nothing may hold on to it after the call; the
        // result's wrapper is put back below for that reason.
        btCollisionObjectWrapper child(own, shape, own->getCollisionObject(), place, pre, -1, 0);
        btCollisionAlgorithm* algorithm = nullptr;
        // A query gets a fresh algorithm without the shared manifold, used once and freed below,
        // so that it leaves the kept child and its contacts alone.
        const bool query = reach > 0;
        if (query) {
            algorithm = m_dispatcher->findAlgorithm(&child, other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
        } else {
            // The kept algorithm may have been freed while the boxes were apart, so it is made
            // again on their first meeting, with the same order of shapes as in the constructor.
            if (m_child == nullptr)
                m_child =
                    m_dispatcher->findAlgorithm(&child, other, m_sharedManifold, BT_CONTACT_POINT_ALGORITHMS);
            algorithm = m_child;
        }
        if (algorithm == nullptr) return;
        // The side is found by comparing collision objects and not from m_swapped, because the
        // result can hold the two bodies in another order than the arguments of this call.
        const bool first = result->getBody0Internal() == own->getCollisionObject();
        // The wrapper found here goes back after the child has run, since the caller goes on using
        // the same result object.
        const btCollisionObjectWrapper* keep = first ? result->getBody0Wrap() : result->getBody1Wrap();
        // The result must see the child's wrapper while contacts are added, because it takes the
        // shape and its place from there. The identifiers -1 and 0 match those given to the
        // wrapper: no part, child index 0.
        if (first) {
            result->setBody0Wrap(&child);
            result->setShapeIdentifiersA(-1, 0);
        } else {
            result->setBody1Wrap(&child);
            result->setShapeIdentifiersB(-1, 0);
        }
        algorithm->processCollision(&child, other, info, result);
        if (first)
            result->setBody0Wrap(keep);
        else
            result->setBody1Wrap(keep);
        if (query) {
            // The temporary algorithm is destroyed and its memory returned here, as nothing else
            // knows of it.
            algorithm->~btCollisionAlgorithm();
            m_dispatcher->freeCollisionAlgorithm(algorithm);
            // A query reaches beyond the boxes; the kept algorithm lives only while they meet.
            if (!TestAabbAgainstAabb2(lo0, hi0, lo1, hi1)) FreeChild();
        }
    }
    btScalar calculateTimeOfImpact(btCollisionObject* a, btCollisionObject* b, const btDispatcherInfo& info,
                                   btManifoldResult* result) override {
        return m_child != nullptr ? m_child->calculateTimeOfImpact(a, b, info, result) : btScalar(1.0f);
    }
    // Together with the refresh loop in processCollision this lets the outermost layer reach the
    // manifolds of the innermost algorithm through any depth of one-child compounds.
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (m_child != nullptr) m_child->getAllContactManifolds(manifolds);
    }

  private:
    // Sets the pointer to null afterwards, so it can be called again without harm, and the next
    // contact step with meeting boxes makes a new child.
    void FreeChild() {
        if (m_child == nullptr) return;
        m_child->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(m_child);
        m_child = nullptr;
    }

    bool m_swapped;
    // Borrowed from whoever asked for this algorithm and possibly null; it is passed on each time
    // the child is made and is not released here.
    btPersistentManifold* m_sharedManifold;
    btCollisionAlgorithm* m_child = nullptr;
    // A scratch list for the refresh loop, kept as a member so that its storage is used again in
    // later steps.
    btManifoldArray m_manifolds;
};

// The cast holds only because isCompound is tested first. An empty compound gives false and goes
// to Bullet's compound algorithm.
bool HasOneChild(const btCollisionShape* shape) {
    return shape->isCompound() && static_cast<const btCompoundShape*>(shape)->getNumChildShapes() == 1;
}

// Bullet's maker for every pair, which hands the pairs of the kit's table to the kit's agents.
class KitCreateFunc : public btCollisionAlgorithmCreateFunc {
  public:
    // The dispatcher owns this object through m_owned, so the back pointer stays good for as long
    // as the object is in use.
    KitCreateFunc(PK_BulletDispatcher* dispatcher) : m_dispatcher(dispatcher) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* a,
                                                   const btCollisionObjectWrapper* b) override {
        // Most algorithms asked for are a convex shape's against one triangle
        // of a mesh, made anew for every triangle it nears, every step: a
        // pair of plain shapes that Bullet's own maker took goes to that
        // maker again at once, while the kit's table stays as it was.
        const uint32_t keyA = PlainKey(a), keyB = PlainKey(b);
        // Each accepted RegisterAgent raises this number, so entries remembered under an earlier
        // state of the table no longer match and their pairs are looked up afresh.
        const uint32_t generation = m_dispatcher->GetKitWorld()->GetDispatcher()->GetGeneration();
        Known* known = nullptr;
        if (keyA != 0 && keyB != 0) {
            // The top four bits of the mixed keys choose one of sixteen slots. The two multipliers
            // differ so that (A, B) and (B, A) are not bound to share a slot. Two pairs that do
            // share one push each other out; as the full keys are compared, that costs a lookup
            // and cannot give a wrong maker.
            known = &m_known[((keyA * 0x9E3779B1u) ^ (keyB * 0x85EBCA77u)) >> (32 - kKnownBits)];
            if (known->a == keyA && known->b == keyB && known->generation == generation)
                return known->make->CreateCollisionAlgorithm(ci, a, b);
        }
        // Create fills this in only when it ends at Bullet's own maker. Pairs that went to a kit
        // agent or a compound algorithm leave it null and are not remembered.
        btCollisionAlgorithmCreateFunc* plain = nullptr;
        btCollisionAlgorithm* algorithm = Create(ci, a, b, &plain);
        if (known != nullptr && plain != nullptr) *known = {keyA, keyB, generation, plain};
        // The quick path above cannot skip this wrapping: a part of a compound has key 0, so a
        // pair containing one always comes this way.
        if (algorithm == nullptr || !(IsPlainPartBesideFiltered(a) || IsPlainPartBesideFiltered(b)))
            return algorithm;
        return NewAlgorithm<PlainPartAlgorithm>(ci, m_dispatcher->GetKitWorld(), algorithm);
    }

  private:
    // What decides a pair of shapes that are no compounds and no parts of
    // one: the Bullet shape type, the kit's dispatch type and convexity (a
    // kit shape's never change). Zero for any other shape.
    static uint32_t PlainKey(const btCollisionObjectWrapper* w) {
        const btCollisionShape* shape = w->getCollisionShape();
        if (shape->isCompound()) return 0;
        // The parent matters because a part may need the filter wrapper, which depends on its
        // neighbours in the list and not on its own shape.
        if (w->m_parent != nullptr && w->m_parent->getCollisionShape()->isCompound()) return 0;
        const uint32_t type = uint32_t(shape->getShapeType());
        const uint32_t dispatch = uint32_t(DispatchTypeOf(shape));
        // Each number gets eight bits of the key. A larger one, or a negative dispatch type that
        // turns huge when made unsigned, would spill into other fields, so such a shape is left
        // out of the memory.
        if (type > 0xff || dispatch > 0xff) return 0;
        // Bit 24 is set in every usable key, which keeps it apart from the 0 that means no key.
        // Shape type 0 with dispatch type 3, convex, gives 0x01010300.
        return type | (dispatch << 8) | (IsConvexShape(shape) ? 1u << 16 : 0u) | (1u << 24);
    }

    // Decides in a fixed order: Bullet's own compounds are opened, then the kit's table is asked,
    // then kit compounds are opened, and what remains goes to Bullet's maker. Asking the table
    // before opening a kit compound lets an agent take a whole list shape as one.
    btCollisionAlgorithm* Create(btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* a,
                                 const btCollisionObjectWrapper* b, btCollisionAlgorithmCreateFunc** plain) {
        const btCollisionShape* sa = a->getCollisionShape();
        const btCollisionShape* sb = b->getCollisionShape();
        // A compound of Bullet's own (a body's centre-of-mass offset) is taken apart first.
        const bool rootA = sa->isCompound() && PK_ShapeOf(sa) == nullptr;
        const bool rootB = sb->isCompound() && PK_ShapeOf(sb) == nullptr;
        // Opening the offset compound first brings the kit shape inside it back here through
        // findAlgorithm, where the table can see its type; the compound itself has no kit type. If
        // both sides are such compounds, A is opened now and B on the next round.
        if (rootA) return Compound(ci, a, b, false);
        if (rootB) return Compound(ci, a, b, true);
        PK_World* world = m_dispatcher->GetKitWorld();
        PK_AgentFactory factory = FindFactory(*world->GetDispatcher(), DispatchTypeOf(sa), IsConvexShape(sa),
                                              DispatchTypeOf(sb), IsConvexShape(sb));
        if (factory != nullptr) {
            PK_Agent* agent =
                factory(PK_Collidable::FromWrapper(a), PK_Collidable::FromWrapper(b), world->GetDispatcher());
            // The agent is wrapped even when the factory returned null, so a factory can answer
            // that the pair is to do nothing without Bullet's algorithm taking over.
            return NewAlgorithm<AgentAlgorithm>(ci, agent);
        }
        // With compounds on both sides A is taken apart first; B is still whole when A's child is
        // dispatched and is opened then.
        if (sa->isCompound() && sb->isCompound()) return Compound(ci, a, b, false);
        // Bullet's own makers take a compound apart before anything else.
        if (sa->isCompound()) return Compound(ci, a, b, false);
        if (sb->isCompound()) return Compound(ci, a, b, true);
        *plain = Default(sa->getShapeType(), sb->getShapeType());
        return (*plain)->CreateCollisionAlgorithm(ci, a, b);
    }

    // Bullet's own maker for a pair of its shape types, asked of the
    // configuration once: a convex body on a mesh makes an algorithm for
    // every triangle it nears, every step.
    btCollisionAlgorithmCreateFunc* Default(int type0, int type1) {
        // A reference into the table, so the assignment below fills the entry for later calls. The
        // table is separate for each order of the two types.
        btCollisionAlgorithmCreateFunc*& known = m_defaults[type0][type1];
        if (known == nullptr) known = m_dispatcher->GetDefault(type0, type1, false);
        return known;
    }

    // The compound algorithm for the compound on side A (or B when swapped).
    btCollisionAlgorithm* Compound(btCollisionAlgorithmConstructionInfo& ci,
                                   const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                                   bool swapped) {
        // The one-child form is chosen on the number of children at this moment, which the
        // algorithm relies on from then on.
        if (HasOneChild((swapped ? b : a)->getCollisionShape()))
            return NewAlgorithm<OneChildAlgorithm>(ci, a, b, swapped);
        return swapped ? m_swappedCompound.CreateCollisionAlgorithm(ci, a, b)
                       : m_compound.CreateCollisionAlgorithm(ci, a, b);
    }

    PK_BulletDispatcher* m_dispatcher;
    btCompoundCollisionAlgorithm::CreateFunc m_compound;
    btCompoundCollisionAlgorithm::SwappedCreateFunc m_swappedCompound;
    // Null means not asked yet; entries are filled by Default on first use.
    btCollisionAlgorithmCreateFunc* m_defaults[MAX_BROADPHASE_COLLISION_TYPES]
                                              [MAX_BROADPHASE_COLLISION_TYPES] = {};
    // Pairs of plain shapes known to go to Bullet's own maker, by their keys.
    struct Known {
        // An unused slot has keys 0, which no lookup carries, so it cannot match even when the
        // generation is 0 as well.
        uint32_t a = 0, b = 0;
        uint32_t generation = 0;
        btCollisionAlgorithmCreateFunc* make = nullptr;
    };
    // Sets both the number of slots (1 << 4 = 16) and the shift of the hash (32 - 4 = 28); both
    // uses have to follow this one constant so that the index stays in range.
    static constexpr int kKnownBits = 4;
    Known m_known[1 << kKnownBits];
};

// A Bullet algorithm (which may itself hold a kit agent) as a kit agent.
class BulletAgent : public PK_Agent {
  public:
    // Takes ownership of the algorithm, which may be null when the dispatcher had none to give.
    BulletAgent(PK_World* world, btCollisionAlgorithm* algorithm) : m_world(world), m_algorithm(algorithm) {}
    ~BulletAgent() override {
        if (m_algorithm == nullptr) return;
        // The memory goes back through the world's dispatcher, so the agent has to be deleted
        // while the world and its dispatcher still exist.
        btCollisionDispatcher* dispatcher = m_world->GetBulletDispatcher();
        m_algorithm->~btCollisionAlgorithm();
        dispatcher->freeCollisionAlgorithm(m_algorithm);
    }
    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput& input,
                          PK_ProcessOutput& output) override {
        btManifoldResult* result = output.GetBulletResult();
        // Without a result to write to or Bullet's step data there is nothing the algorithm could
        // work with, so the call is dropped quietly.
        if (m_algorithm == nullptr || result == nullptr || input.info == nullptr) return;
        PK_WithWrappers(a, b, [&](const btCollisionObjectWrapper* wa, const btCollisionObjectWrapper* wb) {
            // The result belongs to an outer call that may be working on a compound or another
            // part. Its wrappers are swapped for the ones of this pair and put back before the
            // lambda ends.
            const btCollisionObjectWrapper* keep0 = result->getBody0Wrap();
            const btCollisionObjectWrapper* keep1 = result->getBody1Wrap();
            result->setBody0Wrap(wa);
            result->setBody1Wrap(wb);
            m_algorithm->processCollision(wa, wb, *input.info, result);
            result->setBody0Wrap(keep0);
            result->setBody1Wrap(keep1);
        });
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        // A kit agent answers distance questions itself. With any other algorithm, or none at all,
        // Bullet is asked for a separate closest-point algorithm instead, and the kept contact
        // algorithm is not run.
        if (auto* kit = dynamic_cast<AgentAlgorithm*>(m_algorithm)) {
            if (kit->GetAgent() != nullptr) kit->GetAgent()->GetClosestPoints(a, b, out);
            return;
        }
        btCollisionDispatcher* dispatcher = m_world->GetBulletDispatcher();
        PK_WithWrappers(a, b, [&](const btCollisionObjectWrapper* wa, const btCollisionObjectWrapper* wb) {
            // Made for this question alone and freed below; the null manifold keeps it away from
            // the contacts of the simulation.
            btCollisionAlgorithm* query =
                dispatcher->findAlgorithm(wa, wb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
            if (query == nullptr) return;
            // Writes straight into the caller's struct, so a maxDistance and distance already in
            // it act as limits.
            ClosestResult result(wa, wb, out);
            query->processCollision(wa, wb, m_world->GetBulletWorld()->getDispatchInfo(), &result);
            query->~btCollisionAlgorithm();
            dispatcher->freeCollisionAlgorithm(query);
        });
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        PK_ClosestPoints points;
        GetClosestPoints(a, b, points);
        // The distance is signed and the test is strict: -0.01 counts as penetrating, while exact
        // touching at 0 does not.
        return points.found && points.distance < 0.0f;
    }

  private:
    PK_World* m_world;
    btCollisionAlgorithm* m_algorithm;
};

// --- The kit's own agents ------------------------------------------------------------------

// Bounding volume against another collidable: overlaps go to the phantom.
class BoundingVolumeAgent : public PK_Agent {
  public:
    // With mirrored set the volume is the second collidable of every call. The flag is fixed here
    // because the table entry that made the agent already tells the order.
    BoundingVolumeAgent(bool mirrored, PK_Dispatcher* dispatcher)
        : m_mirrored(mirrored), m_dispatcher(dispatcher) {}
    ~BoundingVolumeAgent() override {
        // A pair that ends while still overlapping gets its leave call here, with the bodies
        // remembered from the last change, as no collidables are at hand. It must come before the
        // reference is dropped, since that may end the phantom.
        if (m_inside && m_phantom != nullptr) m_phantom->PhantomLeave(m_volumeBody, m_otherBody);
        if (m_phantom != nullptr) m_phantom->RemoveReference();
    }
    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput&,
                          PK_ProcessOutput&) override {
        const PK_Collidable& volume = m_mirrored ? b : a;
        const PK_Collidable& other = m_mirrored ? a : b;
        const bool overlapping = Overlaps(volume, other);
        // The phantom hears of changes alone. For overlap states no, yes, yes, no over four steps
        // it gets one enter at the second and one leave at the fourth.
        if (overlapping == m_inside) return;
        auto* shape = static_cast<const PK_BoundingVolumeShape*>(volume.GetShape());
        // The phantom is fetched at the first change and then held by a reference, so the later
        // leave goes to the same phantom as the enter. The shape is not null here: without one
        // Overlaps gives false, which is no change while m_phantom is still null.
        if (m_phantom == nullptr) {
            m_phantom = shape->GetPhantom();
            // m_inside is still false at this point, so a volume without a phantom is asked again
            // at the next step in which it overlaps.
            if (m_phantom == nullptr) return;
            m_phantom->AddReference();
        }
        // The state is stored before the callback, so it already holds the new value while the
        // phantom's code runs.
        m_inside = overlapping;
        m_volumeBody = volume.GetBody();
        m_otherBody = other.GetBody();
        if (overlapping)
            m_phantom->PhantomEnter(m_volumeBody, m_otherBody);
        else
            m_phantom->PhantomLeave(m_volumeBody, m_otherBody);
    }
    void GetClosestPoints(const PK_Collidable& a, const PK_Collidable& b, PK_ClosestPoints& out) override {
        const PK_Collidable& volume = m_mirrored ? b : a;
        const PK_Collidable& other = m_mirrored ? a : b;
        auto* shape = static_cast<const PK_BoundingVolumeShape*>(volume.GetShape());
        if (shape == nullptr || shape->GetBoundingShape() == nullptr) return;
        // The bounding shape stands in for the volume at the same place and with the same filter
        // word, so the world can treat the pair as ordinary shapes.
        const PK_Collidable bounding = volume.WithShape(shape->GetBoundingShape(), volume.GetFilterInfo());
        PK_ClosestPoints points = out;
        // The order of the caller's a and b is kept in both cases, so position and normal in the
        // answer refer to the side the caller expects.
        m_dispatcher->GetWorld()->GetClosestPoints(m_mirrored ? other : bounding,
                                                   m_mirrored ? bounding : other, points);
        out = points;
    }
    bool ArePenetrating(const PK_Collidable& a, const PK_Collidable& b) override {
        PK_ClosestPoints points;
        GetClosestPoints(a, b, points);
        return points.found && points.distance < 0.0f;
    }

  private:
    bool Overlaps(const PK_Collidable& volume, const PK_Collidable& other) {
        auto* shape = static_cast<const PK_BoundingVolumeShape*>(volume.GetShape());
        if (shape == nullptr || shape->GetBoundingShape() == nullptr) return false;
        const PK_Collidable bounding = volume.WithShape(shape->GetBoundingShape(), volume.GetFilterInfo());
        PK_ClosestPoints points;
        m_dispatcher->GetWorld()->GetClosestPoints(bounding, other, points);
        // Touching at distance 0 already counts as inside, unlike in ArePenetrating, where the
        // distance must be below 0.
        return points.found && points.distance <= 0.0f;
    }

    bool m_mirrored;
    PK_Dispatcher* m_dispatcher;
    // Stays null until the first overlap change; once set, this agent holds one reference to it.
    const PK_PhantomCallbackShape* m_phantom = nullptr;
    PK_Body* m_volumeBody = nullptr;
    PK_Body* m_otherBody = nullptr;
    // True only after an enter that was not yet followed by a leave, and then m_phantom is set.
    bool m_inside = false;
};

// Rays against another collidable: where a ray crosses its surface, a contact
// keeps the ray's end at the surface.
class MultiRayAgent : public PK_Agent {
  public:
    MultiRayAgent(bool mirrored, PK_World* world) : m_mirrored(mirrored), m_world(world) {}
    ~MultiRayAgent() override {
        // The manifold is this agent's own and is shown to no enclosing algorithm, so it is
        // released here; its remaining contacts end with it.
        if (m_manifold != nullptr) m_world->GetBulletDispatcher()->releaseManifold(m_manifold);
    }
    void ProcessCollision(const PK_Collidable& a, const PK_Collidable& b, const PK_ProcessInput&,
                          PK_ProcessOutput& output) override {
        btManifoldResult* result = output.GetBulletResult();
        if (result == nullptr || a.GetBody() == nullptr || b.GetBody() == nullptr) return;
        const PK_Collidable& rays = m_mirrored ? b : a;
        const PK_Collidable& other = m_mirrored ? a : b;
        auto* shape = static_cast<const PK_MultiRayShape*>(rays.GetShape());
        if (shape == nullptr || other.GetShape() == nullptr) return;
        // Made at the first processed step and kept for the agent's life, so that points can
        // persist between steps. Its bodies stand in the order a, b, which is also the order of
        // the wrappers set below.
        if (m_manifold == nullptr)
            m_manifold = m_world->GetBulletDispatcher()->getNewManifold(a.GetBody()->GetBulletBody(),
                                                                        b.GetBody()->GetBulletBody());
        PK_WithWrappers(a, b, [&](const btCollisionObjectWrapper* wa, const btCollisionObjectWrapper* wb) {
            const btCollisionObjectWrapper* keep0 = result->getBody0Wrap();
            const btCollisionObjectWrapper* keep1 = result->getBody1Wrap();
            result->setBody0Wrap(wa);
            result->setBody1Wrap(wb);
            // Both calls below work on the manifold set here, and they need the wrappers of this
            // pair to turn world points into the bodies' own places.
            result->setPersistentManifold(m_manifold);
            AddRayContacts(shape, rays, other, result);
            // Refreshing after the new points are in drops kept points whose ends have moved
            // apart, such as that of a ray which no longer hits anything.
            result->refreshContactPoints();
            result->setBody0Wrap(keep0);
            result->setBody1Wrap(keep1);
        });
    }
    // Leaves the caller's struct untouched, so a query that starts with nothing found ends that
    // way.
    void GetClosestPoints(const PK_Collidable&, const PK_Collidable&, PK_ClosestPoints&) override {}
    bool ArePenetrating(const PK_Collidable&, const PK_Collidable&) override { return false; }

  private:
    void AddRayContacts(const PK_MultiRayShape* shape, const PK_Collidable& rays, const PK_Collidable& other,
                        btManifoldResult* result) {
        PK_Transform rayPlace, otherPlace;
        rays.GetTransform(&rayPlace);
        other.GetTransform(&otherPlace);
        for (int r = 0; r < shape->GetRayCount(); ++r) {
            // A ray is six floats in the shape's own space, the start in the first three and the
            // end in the last three.
            const float* ray = shape->GetRay(r);
            float from[3], to[3];
            PK_TransformPoint(rayPlace, ray, from);
            PK_TransformPoint(rayPlace, ray + 3, to);
            PK_RayInput local;
            // The other shape casts in its own space, so the ends go from the rays' space to the
            // world and from there into the other's space. The fraction is the same in both
            // spaces, which lets the hit be placed on the world ray below.
            PK_InverseTransformPoint(otherPlace, from, local.from);
            PK_InverseTransformPoint(otherPlace, to, local.to);
            PK_RayHit hit;
            // A miss adds nothing; the contact an earlier hit left behind is dealt with by the
            // refresh that follows.
            if (!other.GetShape()->CastRay(local, hit)) continue;
            float n[3];
            PK_RotateVector(otherPlace, hit.normal, n);
            const btVector3 start = PK_ToBt(from), end = PK_ToBt(to);
            const btVector3 surface = start + (end - start) * hit.fraction;
            const btVector3 normal = PK_ToBt(n);
            // How far the ray's end lies past the surface, measured along the normal and negative
            // when inside. A ray from height 2 to height 0 that meets a floor at height 1 has
            // fraction 0.5, normal (0, 1, 0) and depth 0 - 1 = -1.
            const btScalar depth = (end - surface).dot(normal);
            // Bullet wants the point and normal of the second body. Unmirrored that is the struck
            // surface. Mirrored it is the ray, so the normal is reversed and the point moves to
            // the ray's end depth: in the floor example from height 1 by -1 to height 0.
            if (!m_mirrored)
                result->addContactPoint(normal, surface, depth);
            else
                result->addContactPoint(-normal, surface + normal * depth, depth);
        }
    }

    bool m_mirrored;
    PK_World* m_world;
    btPersistentManifold* m_manifold = nullptr;
};

}  // namespace

// The collidables are not needed when the agent is made, as they come again with each call; the
// two makers differ just in which side holds the volume.
PK_Agent* PK_CreateBoundingVolumeAgent(const PK_Collidable&, const PK_Collidable&,
                                       PK_Dispatcher* dispatcher) {
    return new BoundingVolumeAgent(false, dispatcher);
}

PK_Agent* PK_CreateBoundingVolumeAgentMirrored(const PK_Collidable&, const PK_Collidable&,
                                               PK_Dispatcher* dispatcher) {
    return new BoundingVolumeAgent(true, dispatcher);
}

PK_Agent* PK_CreateMultiRayAgent(const PK_Collidable&, const PK_Collidable&, PK_Dispatcher* dispatcher) {
    // The world is read here once, so the dispatcher must have one already when a ray agent is
    // made.
    return new MultiRayAgent(false, dispatcher->GetWorld());
}

PK_Agent* PK_CreateMultiRayAgentMirrored(const PK_Collidable&, const PK_Collidable&,
                                         PK_Dispatcher* dispatcher) {
    return new MultiRayAgent(true, dispatcher->GetWorld());
}

// --- Dispatcher --------------------------------------------------------------------------------

PK_BulletDispatcher::PK_BulletDispatcher(btCollisionConfiguration* configuration, PK_World* world,
                                         float tolerance)
    : btCollisionDispatcher(configuration),
      m_world(world),
      m_configuration(configuration),
      m_tolerance(tolerance) {
    // One maker takes over every pair of Bullet's contact-point table. Requests for closest-point
    // algorithms use a second table in the base class, which this call does not change.
    auto* kit = new KitCreateFunc(this);
    m_owned.push_back(kit);
    for (int i = 0; i < MAX_BROADPHASE_COLLISION_TYPES; ++i)
        for (int j = 0; j < MAX_BROADPHASE_COLLISION_TYPES; ++j) registerCollisionCreateFunc(i, j, kit);
}

PK_BulletDispatcher::~PK_BulletDispatcher() {
    // Bullet's dispatcher does not delete the makers registered with it, so the kit's are freed
    // here.
    for (btCollisionAlgorithmCreateFunc* f : m_owned) delete f;
}

btPersistentManifold* PK_BulletDispatcher::getNewManifold(const btCollisionObject* b0,
                                                          const btCollisionObject* b1) {
    btPersistentManifold* manifold = btCollisionDispatcher::getNewManifold(b0, b1);
    // The base class has just set a threshold of its own choosing, so the world's tolerance has to
    // be written after it. It decides how far a kept point may drift before a refresh drops it.
    manifold->setContactBreakingThreshold(m_tolerance);
    m_world->ManifoldsChanged();
    return manifold;
}

void PK_BulletDispatcher::releaseManifold(btPersistentManifold* manifold) {
    // The world is told while the manifold still exists; after the base call the pointer is no
    // longer valid.
    m_world->ManifoldsChanged();
    btCollisionDispatcher::releaseManifold(manifold);
}

// Asks the configuration and not the dispatcher's own table, where every entry is now the kit's
// maker: looking there would lead Create back to itself without end. The configuration has to be
// Bullet's default one or derived from it.
btCollisionAlgorithmCreateFunc* PK_BulletDispatcher::GetDefault(int type0, int type1, bool closest) const {
    auto* configuration = static_cast<btDefaultCollisionConfiguration*>(m_configuration);
    return closest ? configuration->getClosestPointsAlgorithmCreateFunc(type0, type1)
                   : configuration->getCollisionAlgorithmCreateFunc(type0, type1);
}

// Later lines overwrite earlier ones where they cross. Rays against a bounding volume thus go to
// the ray agent in either order, and two bounding volumes get the mirrored agent, which takes the
// second as the volume.
void PK_Dispatcher::RegisterStandardAgents() {
    RegisterAgent(PK_SHAPE_BOUNDING_VOLUME, PK_SHAPE_ANY, &PK_CreateBoundingVolumeAgent);
    RegisterAgent(PK_SHAPE_ANY, PK_SHAPE_BOUNDING_VOLUME, &PK_CreateBoundingVolumeAgentMirrored);
    RegisterAgent(PK_SHAPE_MULTI_RAY, PK_SHAPE_ANY, &PK_CreateMultiRayAgent);
    RegisterAgent(PK_SHAPE_ANY, PK_SHAPE_MULTI_RAY, &PK_CreateMultiRayAgentMirrored);
}

void PK_Dispatcher::RegisterAgent(int typeA, int typeB, PK_AgentFactory factory) {
    auto valid = [](int t) { return t == PK_SHAPE_ANY || (t >= 0 && t < PK_SHAPE_TYPE_COUNT); };
    // A type outside the table makes the whole call have no effect; the generation then stays as
    // it was.
    if (!valid(typeA) || !valid(typeB)) return;
    // Makes every pair remembered by KitCreateFunc out of date, since a pair that used to go to
    // Bullet may now have an agent.
    ++m_generation;
    for (int a = 0; a < PK_SHAPE_TYPE_COUNT; ++a) {
        // A wildcard is spread over the whole row or column at once, so a lookup needs no wildcard
        // rule, and a later registration for an exact pair replaces just its own entry.
        if (typeA != PK_SHAPE_ANY && a != typeA) continue;
        for (int b = 0; b < PK_SHAPE_TYPE_COUNT; ++b) {
            if (typeB != PK_SHAPE_ANY && b != typeB) continue;
            m_table[a][b] = factory;
        }
    }
}

PK_AgentFactory PK_Dispatcher::GetAgentFactory(int typeA, int typeB) const {
    // Null means that no agent is registered, and FindFactory then goes on to the next, more
    // general entry.
    if (typeA < 0 || typeA >= PK_SHAPE_TYPE_COUNT || typeB < 0 || typeB >= PK_SHAPE_TYPE_COUNT)
        return nullptr;
    return m_table[typeA][typeB];
}

// Makes an agent through the same dispatch as the simulation, so it may hold a kit agent inside.
// The caller owns the result; null comes back when the world, a body or a shape is absent.
PK_Agent* PK_Dispatcher::CreateAgent(const PK_Collidable& a, const PK_Collidable& b) {
    if (m_world == nullptr || a.GetBody() == nullptr || b.GetBody() == nullptr) return nullptr;
    if (a.GetShape() == nullptr || b.GetShape() == nullptr) return nullptr;
    btCollisionAlgorithm* algorithm = nullptr;
    PK_BulletDispatcher* dispatcher = m_world->GetBulletDispatcher();
    PK_WithWrappers(a, b, [&](const btCollisionObjectWrapper* wa, const btCollisionObjectWrapper* wb) {
        algorithm = dispatcher->findAlgorithm(wa, wb, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    });
    // An agent is returned even when no algorithm was found; BulletAgent then ignores
    // ProcessCollision calls.
    return new BulletAgent(m_world, algorithm);
}

PK_Agent* PK_Dispatcher::CreateConvexAgent(const PK_Collidable& a, const PK_Collidable& b) {
    if (m_world == nullptr || a.GetBody() == nullptr || b.GetBody() == nullptr) return nullptr;
    if (a.GetShape() == nullptr || b.GetShape() == nullptr) return nullptr;
    btCollisionAlgorithm* algorithm = nullptr;
    PK_BulletDispatcher* dispatcher = m_world->GetBulletDispatcher();
    // Bullet's maker for two hulls is used whatever the types of the shapes, past the kit's table.
    // An agent registered for this pair can therefore call this to get a plain convex test without
    // being handed another copy of itself.
    btCollisionAlgorithmCreateFunc* convex =
        dispatcher->GetDefault(CONVEX_HULL_SHAPE_PROXYTYPE, CONVEX_HULL_SHAPE_PROXYTYPE, false);
    PK_WithWrappers(a, b, [&](const btCollisionObjectWrapper* wa, const btCollisionObjectWrapper* wb) {
        btCollisionAlgorithmConstructionInfo ci;
        // Filled in by hand because findAlgorithm is not used: the maker takes its memory from
        // this dispatcher, and with a null manifold the algorithm gets its own.
        ci.m_dispatcher1 = dispatcher;
        ci.m_manifold = nullptr;
        algorithm = convex->CreateCollisionAlgorithm(ci, wa, wb);
    });
    return new BulletAgent(m_world, algorithm);
}

// --- World ----------------------------------------------------------------------------------------

PK_BulletWorld::PK_BulletWorld(PK_World* world, btDispatcher* dispatcher, btBroadphaseInterface* broadPhase,
                               btConstraintSolver* solver, btCollisionConfiguration* configuration,
                               float tolerance)
    : btDiscreteDynamicsWorld(dispatcher, broadPhase, solver, configuration),
      m_kitWorld(world),
      m_margin(tolerance * 0.5f) {
    // The boxes of sleeping bodies stay as they are unless the body was
    // placed or reshaped (PK_Body::m_boxStale); fixed bodies sleep.
    m_forceUpdateAllAabbs = false;
}

namespace {

// The copies below move 12 bytes for three numbers; with double-precision scalars they would cut
// each vector short.
static_assert(sizeof(btScalar) == sizeof(float), "kept places and boxes are floats");

// The twelve numbers of a transform (rotation rows, then origin) into out.
void KeepPlace(const btTransform& t, float* out) {
    const btMatrix3x3& r = t.getBasis();
    // A Bullet vector holds four scalars, and only the first three are copied, so the unused
    // fourth cannot make equal places look different.
    for (int row = 0; row < 3; ++row) std::memcpy(out + row * 3, static_cast<const btScalar*>(r[row]), 12);
    std::memcpy(out + 9, static_cast<const btScalar*>(t.getOrigin()), 12);
}

// The transform is the kept one bit for bit.
bool IsKeptPlace(const float* kept, const btTransform& t) {
    const btMatrix3x3& r = t.getBasis();
    for (int row = 0; row < 3; ++row)
        if (std::memcmp(kept + row * 3, static_cast<const btScalar*>(r[row]), 12) != 0) return false;
    return std::memcmp(kept + 9, static_cast<const btScalar*>(t.getOrigin()), 12) == 0;
}

}  // namespace

void PK_BulletWorld::UpdateAabb(btCollisionObject* object) {
    // Null for an object that is no body of the kit; its box is then computed every time and
    // nothing is kept.
    PK_Body* body = PK_BodyOf(object);
    // For a moving rigid body under continuous collision the box has to cover the predicted place
    // as well as the present one, so that the broad phase finds what lies between.
    const bool swept = getDispatchInfo().m_useContinuous &&
                       object->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
                       !object->isStaticOrKinematicObject();
    // A box of the place alone, made for the body's present shape and
    // motion type at the places the body still holds, would come out as the
    // kept one: the broad phase is handed that box again. Most awake bodies
    // of a crowd stand still from step to step.
    if (body != nullptr && body->m_boxOfPlace && body->m_boxOfPlaceOnly && !body->m_boxStale &&
        body->m_keptSwept == swept && IsKeptPlace(body->m_keptPlace, object->getWorldTransform()) &&
        (!swept || IsKeptPlace(body->m_keptSweptPlace, object->getInterpolationWorldTransform()))) {
        btVector3 lo, hi;
        std::memcpy(static_cast<btScalar*>(lo), body->m_keptBoxMin, sizeof(body->m_keptBoxMin));
        std::memcpy(static_cast<btScalar*>(hi), body->m_keptBoxMax, sizeof(body->m_keptBoxMax));
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), lo, hi, m_dispatcher1);
        return;
    }
    btVector3 lo, hi;
    // The box is computed in full here because the place, shape or kind of motion may have changed
    // since the last one.
    object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
    // m_margin is half the tolerance. Both bodies' boxes grow by it, so two boxes meet from a gap
    // of the whole tolerance on: with 0.02 each grows by 0.01.
    const btVector3 margin(m_margin, m_margin, m_margin);
    lo -= margin;
    hi += margin;
    if (swept) {
        btVector3 lo2, hi2;
        object->getCollisionShape()->getAabb(object->getInterpolationWorldTransform(), lo2, hi2);
        // The two boxes are merged into the smallest one that holds both, each with its margin.
        lo.setMin(lo2 - margin);
        hi.setMax(hi2 + margin);
    }
    if (body != nullptr) body->m_boxStale = false;
    // The limit is on the squared diagonal, so a box may be up to 1e6 units across. A box with NaN
    // in it fails the comparison too and is kept out of the broad phase.
    if ((hi - lo).length2() < btScalar(1e12) && object->getBroadphaseHandle() != nullptr) {
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), lo, hi, m_dispatcher1);
        // The box is stored together with the places it was made from; all of them have to change
        // together, since the shortcut above trusts the box once the places match.
        if (body != nullptr && body->m_keepBox) {
            body->m_boxOfPlace = true;
            std::memcpy(body->m_keptBoxMin, static_cast<const btScalar*>(lo), sizeof(body->m_keptBoxMin));
            std::memcpy(body->m_keptBoxMax, static_cast<const btScalar*>(hi), sizeof(body->m_keptBoxMax));
            KeepPlace(object->getWorldTransform(), body->m_keptPlace);
            // The predicted place is stored for swept boxes alone. m_keptSwept records which kind
            // this was, so that a stale predicted place is not compared later.
            if (swept) KeepPlace(object->getInterpolationWorldTransform(), body->m_keptSweptPlace);
            body->m_keptSwept = swept;
        } else if (body != nullptr) {
            // Without this an older record could match the place by chance and bring back a box
            // that no longer holds.
            body->m_boxOfPlace = false;
        }
    } else {
        if (body != nullptr) body->m_boxOfPlace = false;
        // A box that large holds nothing sensible; the body leaves the simulation.
        object->setActivationState(DISABLE_SIMULATION);
    }
}

void PK_BulletWorld::RestateBodyBox(btCollisionObject* object) {
    btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (proxy == nullptr) return;
    // Copied first because setAabb takes references and writes these very fields of the proxy.
    const btVector3 lo = proxy->m_aabbMin, hi = proxy->m_aabbMax;
    m_broadphasePairCache->setAabb(proxy, lo, hi, m_dispatcher1);
}

void PK_BulletWorld::updateAabbs() {
    for (int i = 0; i < m_collisionObjects.size(); ++i) {
        btCollisionObject* object = m_collisionObjects[i];
        const PK_Body* body = PK_BodyOf(object);
        // Resting bodies are passed over unless their box was marked stale. An object without a
        // kit body has no such mark and is updated while active, or when all updates are forced.
        if (m_forceUpdateAllAabbs || object->isActive() || (body != nullptr && body->m_boxStale))
            UpdateAabb(object);
    }
}

void PK_BulletWorld::UpdateAllAabbs() {
    // Takes sleeping bodies in as well; bodies whose kept box still matches go through the quick
    // path of UpdateAabb.
    for (int i = 0; i < m_collisionObjects.size(); ++i) UpdateAabb(m_collisionObjects[i]);
}

void PK_BulletWorld::performDiscreteCollisionDetection() {
    btCollisionWorld::performDiscreteCollisionDetection();
    // Runs after the near phase has stored all points of the step and before Bullet builds islands
    // and solves, so what the listeners change in a contact still counts in the same step.
    // m_points is storage used again each step.
    PK_ProcessContacts(m_kitWorld, m_dispatcher1, m_points);
}

// --- Constraint solving ---------------------------------------------------------------------------

int PK_IslandSolver::IslandOf(const btTypedConstraint* constraint) {
    // A body that belongs to no island, such as a static one, has a negative tag, so the other
    // body decides. Tags -1 and 4 give island 4; two negative tags give a negative result.
    const int a = constraint->getRigidBodyA().getIslandTag();
    return a >= 0 ? a : constraint->getRigidBodyB().getIslandTag();
}

void PK_IslandSolver::Setup(btConstraintSolver* solver, btDispatcher* dispatcher,
                            const btContactSolverInfo* info, btIDebugDraw* drawer, btTypedConstraint** sorted,
                            int count) {
    // The pointers are borrowed, so the sorted list and the solver info must stay in place until
    // the last Flush.
    m_solver = solver;
    m_drawer = drawer;
    m_dispatcher = dispatcher;
    m_info = info;
    m_sorted = sorted;
    m_count = count;
    m_islandOf.resize(size_t(count));
    // One island number for each constraint, at the same index as in the sorted list. The numbers
    // must rise from front to back, because processIsland searches them by halves.
    for (int i = 0; i < count; ++i) m_islandOf[size_t(i)] = IslandOf(sorted[i]);
    m_bodies.resize(0);
    m_manifolds.resize(0);
    m_constraints.resize(0);
}

void PK_IslandSolver::processIsland(btCollisionObject** bodies, int numBodies,
                                    btPersistentManifold** manifolds, int numManifolds, int islandId) {
    if (islandId < 0) {
        // Islands not split: everything in one group.
        m_solver->solveGroup(bodies, numBodies, manifolds, numManifolds, m_sorted, m_count, *m_info, m_drawer,
                             m_dispatcher);
        return;
    }
    const auto islands = m_islandOf.begin(), end = m_islandOf.end();
    // The constraints of an island lie side by side. With numbers 0, 0, 2, 2, 2, 5 and island 2,
    // the search gives index 2 and a count of 3; for island 3 it gives index 5 and a count of 0.
    const auto from = std::lower_bound(islands, end, islandId);
    const int count = int(std::upper_bound(from, end, islandId) - from);
    btTypedConstraint** first = m_sorted + (from - islands);
    // Without batching each island is solved at once and the gathered lists stay empty.
    if (m_info->m_minimumSolverBatchSize <= 1) {
        m_solver->solveGroup(bodies, numBodies, manifolds, numManifolds, count > 0 ? first : nullptr, count,
                             *m_info, m_drawer, m_dispatcher);
        return;
    }
    // The pointers are copied because the arrays passed in belong to the island builder, while the
    // batch may be solved during a later call or after the last one.
    for (int i = 0; i < numBodies; ++i) m_bodies.push_back(bodies[i]);
    for (int i = 0; i < numManifolds; ++i) m_manifolds.push_back(manifolds[i]);
    for (int i = 0; i < count; ++i) m_constraints.push_back(first[i]);
    // Small islands are gathered until their constraints and manifolds together exceed the batch
    // size: with 128, a total of 128 waits for more and 129 is solved.
    if (m_constraints.size() + m_manifolds.size() > m_info->m_minimumSolverBatchSize) Flush();
}

void PK_IslandSolver::Flush() {
    // Element 0 of an empty array must not be touched, so an empty list is passed as null with
    // count 0. This happens in the closing Flush when nothing is left over.
    m_solver->solveGroup(m_bodies.size() > 0 ? &m_bodies[0] : nullptr, m_bodies.size(),
                         m_manifolds.size() > 0 ? &m_manifolds[0] : nullptr, m_manifolds.size(),
                         m_constraints.size() > 0 ? &m_constraints[0] : nullptr, m_constraints.size(),
                         *m_info, m_drawer, m_dispatcher);
    // Emptying the lists keeps their storage and makes sure that no island is solved twice.
    m_bodies.resize(0);
    m_manifolds.resize(0);
    m_constraints.resize(0);
}

void PK_BulletWorld::solveConstraints(btContactSolverInfo& solverInfo) {
    const int count = m_constraints.size();
    m_sortedConstraints.resize(count);
    // The sort works on a copy, so the world's own list keeps its order.
    for (int i = 0; i < count; ++i) m_sortedConstraints[i] = m_constraints[i];
    // Bullet's own sort, so that each island's constraints keep Bullet's order.
    m_sortedConstraints.quickSort([](const btTypedConstraint* a, const btTypedConstraint* b) {
        // Must order by the same function that fills m_islandOf in Setup; another key would break
        // the search in processIsland.
        return PK_IslandSolver::IslandOf(a) < PK_IslandSolver::IslandOf(b);
    });
    m_islands.Setup(m_constraintSolver, getDispatcher(), &solverInfo, getDebugDrawer(),
                    count > 0 ? &m_sortedConstraints[0] : nullptr, count);
    // The solver's calls have to come in this order: prepareSolve, any number of solveGroup calls
    // through m_islands, then allSolved.
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), getDispatcher()->getNumManifolds());
    m_islandManager->buildAndProcessIslands(getDispatcher(), this, &m_islands);
    // Solves the islands still waiting in a batch that never grew past the limit; without it their
    // contacts and constraints would go unsolved in this step.
    m_islands.Flush();
    m_constraintSolver->allSolved(solverInfo, m_debugDrawer);
}
