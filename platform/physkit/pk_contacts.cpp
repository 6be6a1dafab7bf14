/*
 * Follows each contact point of Bullet's near phase from the moment it is stored to the moment it
 * is dropped, and tells the world's listeners at both ends. PK_NearCallback runs a pair's
 * algorithm with a ContactResult, whose hook reports each new point and, unless a listener rejects
 * it, ties a pooled record to it through the point's persistent user pointer. That pointer also
 * carries a flag for points with a material of their own, so it must be masked before it is
 * followed. PK_ContactDestroyed later turns the pointer back into the record, reports the removal
 * and returns the record to the world's pool. PK_ProcessContacts separately walks the manifolds
 * and reports the points they hold.
 */
#include "platform/physkit/pk_contacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// A world's pool of records. The blocks own the memory; the free list only threads through records
// inside them by their next field, so a record is never deleted alone.
struct PK_ContactStore {
    std::vector<PK_ContactRecord*> blocks;
    PK_ContactRecord* free = nullptr;
    int live = 0;
};

namespace {

constexpr int kBlock = 256;

// The near phase's result: Bullet's own, plus the kit's listeners on every
// new point. Bullet hands each point it stores (new or refreshed) to the
// contact-added hook right where it put it in the manifold, so the result
// deals with that one point and never scans the manifold.
class ContactResult : public btManifoldResult {
  public:
    ContactResult(PK_World* world, const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
        : btManifoldResult(a, b), m_world(world) {}

    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
        if (m_manifoldPtr == nullptr) return;
        // Bullet's hook is a plain function with no argument for the result at work, so the result
        // is left in t_current for the length of the call. The outer one is put back afterwards,
        // which keeps nested calls right.
        ContactResult* outer = t_current;
        t_current = this;
        btManifoldResult::addContactPoint(normalOnB, pointOnB, depth);
        t_current = outer;
    }

    // Bullet's contact-added hook (bodies of the kit ask for it): a refreshed
    // point whose listeners gave it a material of its own takes it back (any
    // other comes out of Bullet's combination as its listeners left it); a
    // new one (no record yet) goes to the listeners.
    static bool PointStored(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                            const btCollisionObjectWrapper*, int, int) {
        const auto link = reinterpret_cast<uintptr_t>(cp.m_userPersistentData);
        if (link != 0) {
            if ((link & PK_OWN_MATERIAL) != 0) {
                const auto* record = reinterpret_cast<const PK_ContactRecord*>(link & ~PK_OWN_MATERIAL);
                cp.m_combinedFriction = record->friction;
                cp.m_combinedRestitution = record->restitution;
            }
            return false;
        }
        ContactResult* self = t_current;
        // The hook is given the point but not its index. The manifold keeps its points in one
        // array, so the distance from point 0 is the index: the third point gives 2.
        if (self != nullptr)
            self->NewPoint(self->m_manifoldPtr, int(&cp - &self->m_manifoldPtr->getContactPoint(0)));
        return false;
    }

  private:
    // Out of line: the hook runs for every point stored, inside Bullet's
    // collision loops, and its refresh path (by far the most common) stays
    // a few instructions long, leaving room in the instruction cache for
    // Bullet's own code.
    __attribute__((noinline)) void NewPoint(btPersistentManifold* manifold, int index) {
        btManifoldPoint& cp = manifold->getContactPoint(index);
        // The manifold may hold the pair in the other order than the wrappers. Listeners get the
        // manifold's order, the same one PK_ProcessContacts reports.
        const bool swapped = manifold->getBody0() != m_body0Wrap->getCollisionObject();
        const PK_Collidable a = PK_Collidable::FromWrapper(swapped ? m_body1Wrap : m_body0Wrap);
        const PK_Collidable b = PK_Collidable::FromWrapper(swapped ? m_body0Wrap : m_body1Wrap);
        PK_ContactPointAdded event;
        event.a = &a;
        event.b = &b;
        PK_FromBt(cp.getPositionWorldOnB(), event.position);
        PK_FromBt(cp.m_normalWorldOnB, event.normal);
        event.distance = cp.getDistance();
        float va[3] = {0, 0, 0}, vb[3] = {0, 0, 0}, pa[3];
        PK_FromBt(cp.getPositionWorldOnA(), pa);
        // Each body's velocity is taken at its own end of the contact; a side without a body
        // counts as still.
        if (a.GetBody() != nullptr) a.GetBody()->GetPointVelocity(pa, va);
        if (b.GetBody() != nullptr) b.GetBody()->GetPointVelocity(event.position, vb);
        // The speed of a relative to b along the normal. With a moving at (0, -3, 0), b at rest
        // and the normal (0, 1, 0), it is -3.
        event.projectedVelocity = (va[0] - vb[0]) * event.normal[0] + (va[1] - vb[1]) * event.normal[1] +
                                  (va[2] - vb[2]) * event.normal[2];
        event.friction = cp.m_combinedFriction;
        event.restitution = cp.m_combinedRestitution;
        event.userValue = nullptr;
        event.reject = false;
        m_world->NotifyContactAdded(event);
        // A rejected point leaves before it has a record, so no removal is reported for it.
        // Removal can move another point into this slot, so cp must not be used after it.
        if (event.reject) {
            manifold->removeContactPoint(index);
            return;
        }
        PK_ContactRecord* record = PK_ContactStore_Take(m_world);
        record->manifold = manifold;
        record->a = a.GetBody();
        record->b = b.GetBody();
        record->friction = event.friction;
        record->restitution = event.restitution;
        record->userValue = event.userValue;
        // Bit for bit: a material the listeners left as it came needs no putting back.
        const bool own = std::memcmp(&event.friction, &cp.m_combinedFriction, sizeof(float)) != 0 ||
                         std::memcmp(&event.restitution, &cp.m_combinedRestitution, sizeof(float)) != 0;
        // Written only after the comparison above, which needs Bullet's own values. If 0.5 came in
        // and a listener made it 0.9, the flag is set and PointStored puts 0.9 back at each
        // refresh.
        cp.m_combinedFriction = event.friction;
        cp.m_combinedRestitution = event.restitution;
        cp.m_userPersistentData =
            reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(record) | (own ? PK_OWN_MATERIAL : 0));
    }

    PK_World* m_world;
    static thread_local ContactResult* t_current;
};

thread_local ContactResult* ContactResult::t_current = nullptr;

}  // namespace

ContactAddedCallback PK_ContactAddedHook() {
    return &ContactResult::PointStored;
}

// Makes the store on first use and adds a block of 256 when the free list is empty. Only world and
// next are set here; the other fields may hold values from an earlier use, so the caller must fill
// them.
PK_ContactRecord* PK_ContactStore_Take(PK_World* world) {
    PK_ContactStore*& store = world->ContactStore();
    if (store == nullptr) store = new PK_ContactStore();
    if (store->free == nullptr) {
        auto* block = new PK_ContactRecord[kBlock];
        store->blocks.push_back(block);
        for (int i = 0; i < kBlock; ++i) {
            block[i].next = store->free;
            store->free = &block[i];
        }
    }
    PK_ContactRecord* record = store->free;
    store->free = record->next;
    record->world = world;
    record->next = nullptr;
    ++store->live;
    return record;
}

// Finds the pool through the record's world, so that world's store must still exist. The record
// goes to the head of the list and is the next one taken.
void PK_ContactStore_Give(PK_ContactRecord* record) {
    PK_ContactStore* store = record->world->ContactStore();
    record->next = store->free;
    store->free = record;
    --store->live;
}

// Frees live records along with free ones, so points that still link to a record must be gone
// first. The world's pointer is cleared through the reference, which makes a second call harmless.
void PK_ContactStore_Free(PK_World* world) {
    PK_ContactStore*& store = world->ContactStore();
    if (store == nullptr) return;
    for (PK_ContactRecord* block : store->blocks) delete[] block;
    delete store;
    store = nullptr;
}

namespace {

PK_ContactRecord* RecordOf(const void* link) {
    return reinterpret_cast<PK_ContactRecord*>(reinterpret_cast<uintptr_t>(link) & ~PK_OWN_MATERIAL);
}

// The geometric mean: 0.4 and 0.9 give 0.6, and a zero on either side gives zero. A negative
// product is raised to zero, since its root would be NaN.
btScalar CombineSqrt(btScalar a, btScalar b) {
    return std::sqrt(std::max(btScalar(0), a * b));
}

}  // namespace

btScalar PK_CombineFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return CombineSqrt(a->getFriction(), b->getFriction());
}

btScalar PK_CombineRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return CombineSqrt(a->getRestitution(), b->getRestitution());
}

void* PK_ContactUserValue(const btManifoldPoint& point) {
    const PK_ContactRecord* record = RecordOf(point.m_userPersistentData);
    return record != nullptr ? record->userValue : nullptr;
}

// Finds the point by its whole link, flag included, as the manifold stores it. If no point
// matches, the event goes out with position and normal at zero.
bool PK_ContactDestroyed(void* userPersistentData) {
    PK_ContactRecord* record = RecordOf(userPersistentData);
    if (record == nullptr) return false;
    PK_ContactPointRemoved event;
    event.a = record->a;
    event.b = record->b;
    // Bullet lets go of a point while it still lies in its manifold: its
    // last place is read there.
    for (int k = 0; k < 3; ++k) event.position[k] = event.normal[k] = 0.0f;
    const btPersistentManifold* manifold = record->manifold;
    for (int i = 0; i < manifold->getNumContacts(); ++i) {
        const btManifoldPoint& cp = manifold->getContactPoint(i);
        if (cp.m_userPersistentData != userPersistentData) continue;
        PK_FromBt(cp.getPositionWorldOnB(), event.position);
        PK_FromBt(cp.m_normalWorldOnB, event.normal);
        break;
    }
    event.userValue = record->userValue;
    record->world->NotifyContactRemoved(event);
    // Given back only after the listeners have run, so a record taken meanwhile cannot be this
    // one.
    PK_ContactStore_Give(record);
    return true;
}

void PK_NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                     const btDispatcherInfo& info) {
    auto* object0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* object1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    if (!dispatcher.needsCollision(object0, object1)) return;
    btCollisionObjectWrapper wrap0(nullptr, object0->getCollisionShape(), object0,
                                   object0->getWorldTransform(), -1, -1);
    btCollisionObjectWrapper wrap1(nullptr, object1->getCollisionShape(), object1,
                                   object1->getWorldTransform(), -1, -1);
    // The algorithm stays with the pair for later steps. When none is found the pair is skipped,
    // and the search is made again the next time.
    if (pair.m_algorithm == nullptr)
        pair.m_algorithm = dispatcher.findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
    if (pair.m_algorithm == nullptr) return;
    PK_World* world = static_cast<PK_BulletDispatcher&>(dispatcher).GetKitWorld();
    ContactResult result(world, &wrap0, &wrap1);
    pair.m_algorithm->processCollision(&wrap0, &wrap1, info, &result);
}

// One event for each manifold that has points, a kit body on both sides and at least one body that
// asks for reports. The manifold count is read once, so listeners must not add or release
// manifolds.
void PK_ProcessContacts(PK_World* world, btDispatcher* dispatcher, std::vector<PK_ContactPoint>& scratch) {
    if (world->ProcessReporters() == 0) return;
    const int manifolds = dispatcher->getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        const int n = manifold->getNumContacts();
        if (n == 0) continue;
        PK_Body* a = PK_BodyOf(manifold->getBody0());
        PK_Body* b = PK_BodyOf(manifold->getBody1());
        if (a == nullptr || b == nullptr) continue;
        if (!a->GetContactProcessReports() && !b->GetContactProcessReports()) continue;
        scratch.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const btManifoldPoint& cp = manifold->getContactPoint(i);
            PK_ContactPoint& p = scratch[size_t(i)];
            PK_FromBt(cp.getPositionWorldOnB(), p.position);
            PK_FromBt(cp.m_normalWorldOnB, p.normal);
            p.distance = cp.getDistance();
            p.userValue = PK_ContactUserValue(cp);
        }
        // The event points into scratch, which the next manifold overwrites; a listener must copy
        // what it wants to keep.
        PK_ContactProcess event{a, b, n, scratch.data()};
        world->NotifyContactProcess(event);
    }
}
