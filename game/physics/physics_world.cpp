/*
 * Runs the kit's world for the game and carries its events to game objects. Create starts the kit,
 * builds the world and plugs in the filter, pair hook and contact listener; Destroy takes it down.
 * Step and Settle re-filter pairs if m_filterUpdatePending is set, then let the kit work, which
 * calls back into the filter and listener. These find the objects through body property 0 and ask
 * them whether to collide or keep a contact. Body and anchor calls accept null handles and a
 * missing world.
 */
#include "game/physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/collision_material.h"
#include "game/physics/filtered_shape.h"
#include "game/physics/force_action.h"
#include "game/physics/shape_codes.h"
#include "game/physics/speed_trap_shape.h"
#include "game/physics/swept_bounds_shape.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"
#include "platform/physkit/pk_base.h"
#include "platform/physkit/pk_constraint.h"

namespace {

void ReportKit(const char* text) {
    KIV_DebugPrint("%s", text);
}

bool IsRemoved(const Object* object) {
    return (object->GetFlags() & OBJ_REMOVED) != 0;
}

bool IsPinned(const PK_Body* body) {
    return body != nullptr && (body->IsFixed() || body->IsKeyframed());
}

struct BestContact {
    float minNormalZ;
    bool found = false;
    float bestZ = 0.0f;
    PhysicsContact contact;
};

void VisitContact(void* user, const PK_BodyContact& c) {
    auto* best = static_cast<BestContact*>(user);
    float n[3] = {c.normal[0], c.normal[1], c.normal[2]};
    if (n[2] < 0.0f)
        for (float& v : n) v = -v;
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.0f)
        for (float& v : n) v /= length;
    // The negated comparisons refuse a NaN normal as well. A zero-length normal keeps z at 0 and
    // passes only a negative minimum.
    if (!(n[2] > best->minNormalZ) || (best->found && !(n[2] > best->bestZ))) return;
    best->found = true;
    best->bestZ = n[2];
    best->contact.m_object = GetBodyObject(c.other);
    for (int i = 0; i < 3; ++i) best->contact.m_normal[i] = n[i];
    // The cast matches what OnContactPointAdded stores in userValue; the name is borrowed from the
    // material, not copied.
    const auto* material = static_cast<const CollisionMaterial*>(c.userValue);
    best->contact.m_materialName = material != nullptr ? material->name : nullptr;
}

}  // namespace

PhysicsWorld::PhysicsWorld() : m_defaultShape(new PK_SphereShape(1.0f)) {
    ClearMassProperties(&m_defaultMass);
    SphereMassProperties(1.0f, 1.0f, &m_defaultMass);
}

PhysicsWorld::~PhysicsWorld() {
    Destroy();
    m_defaultShape->RemoveReference();
}

void PhysicsWorld::Create() {
    Destroy();
    // Set before the world exists, so that Destroy still shuts the base system down when
    // PK_World::Create fails.
    m_created = 1;
    m_simulatedTime = 0.0;
    PK_BaseSystemStart(&ReportKit);
    PK_SilenceReport("hkMultiRayConvexAgent", 168);
    PK_SilenceReport("hkfpuquaternion", 61);
    PK_SilenceReport("hkCollidable", 21);
    PK_SilenceReport("hkKeyframedRigidMotion", 84);
    PK_SilenceReport("hkCollideTriangleUtil", 48);
    PK_SilenceReport("hkCollideTriangleUtil", 210);
    PK_WorldDesc desc;
    desc.gravity[0] = desc.gravity[1] = 0.0f;
    desc.gravity[2] = -PHYSICS_GRAVITY;
    const float lo[3] = {-5000.0f, -5000.0f, -1100.0f}, hi[3] = {5000.0f, 5000.0f, 2000.0f};
    for (int i = 0; i < 3; ++i) {
        desc.broadPhaseMin[i] = lo[i];
        desc.broadPhaseMax[i] = hi[i];
    }
    desc.collisionTolerance = 0.2f;
    desc.solverTau = 0.6f;
    desc.solverDamping = 1.0f;
    desc.solverIterations = 4;
    m_world = PK_World::Create(desc, PK_VERSION);
    if (m_world == nullptr) return;
    PK_Dispatcher* dispatcher = m_world->GetDispatcher();
    dispatcher->RegisterStandardAgents();
    RegisterFilteredShapeAgents(dispatcher);
    RegisterSpeedTrapAgents(dispatcher);
    dispatcher->RegisterAgent(SHAPE_TYPE_SWEPT_BOUNDS, PK_SHAPE_CONVEX, &SweptBoundsAgentFactory);
    dispatcher->RegisterAgent(PK_SHAPE_CONVEX, SHAPE_TYPE_SWEPT_BOUNDS, &SweptBoundsAgentFactory);
    dispatcher->RegisterAgent(SHAPE_TYPE_SWEPT_BOUNDS, SHAPE_TYPE_SWEPT_BOUNDS, &SweptBoundsAgentFactory);
    m_world->EnablePenetrationRecovery();
    new SweptBoundsListener(m_world);  // dies with the world
    m_world->SetPairHook(new PenetrationPairHook());
    m_contactListener = new ContactListener();
    m_world->AddCollisionListener(m_contactListener);
    auto* filter = new CollisionFilter();
    m_world->SetCollisionFilter(filter);
    filter->RemoveReference();
    m_filterUpdatePending = 0;
}

void PhysicsWorld::Destroy() {
    if (m_created == 0) return;
    if (m_world != nullptr) {
        // The listener goes before the world is released, so that teardown cannot call a deleted
        // object, and the base system stops last because the world is still using it until then.
        m_world->RemoveCollisionListener(m_contactListener);
        delete m_contactListener;
        m_contactListener = nullptr;
        m_world->RemoveReference();
        m_world = nullptr;
    }
    PK_BaseSystemQuit();
    m_created = 0;
}

const PK_CollisionFilter* PhysicsWorld::GetCollisionFilter() const {
    return m_world != nullptr ? m_world->GetCollisionFilter() : nullptr;
}

void PhysicsWorld::Step(int32_t subSteps, float subDelta) {
    if (m_stepCounter != nullptr) ++*m_stepCounter;
    m_lastSubSteps = subSteps;
    m_lastSubDelta = subDelta;
    // A NaN fails the comparison and becomes the minimum too, so the isfinite test below is left
    // to stop infinity. Raising a short delta moves time further than asked: 3 sub-steps of 0
    // advance by 3 times PHYSICS_MIN_SUBSTEP.
    const float dt = subDelta >= PHYSICS_MIN_SUBSTEP ? subDelta : PHYSICS_MIN_SUBSTEP;
    if (m_world == nullptr || subSteps <= 0 || !std::isfinite(dt)) return;
    Game* game = g_game;
    ObjectSystem* objects = game != nullptr ? game->m_objects : nullptr;
    for (int32_t i = 0; i < subSteps; ++i) {
        ApplyExtraGravity();
        if (objects != nullptr && objects->GetForceQueue() != nullptr) objects->GetForceQueue()->Apply(dt);
        // Comes before the step so that its contacts follow the new rules; a request made during
        // one sub-step is met at the start of the next.
        if (m_filterUpdatePending != 0) {
            m_world->RefilterAllPairs();
            m_filterUpdatePending = 0;
        }
        m_world->Step(dt, 1.0f / dt);
        m_simulatedTime += dt;
    }
}

void PhysicsWorld::Settle() {
    if (m_stepCounter != nullptr) ++*m_stepCounter;
    if (m_world == nullptr) return;
    if (m_filterUpdatePending != 0) {
        m_world->RefilterAllPairs();
        m_filterUpdatePending = 0;
    }
    // Contacts are found without moving m_simulatedTime on. The flag is raised just for this call,
    // during which the listener may run.
    m_settling = true;
    m_world->FindContacts();
    m_settling = false;
}

// --- Bodies -----------------------------------------------------------------------------------

bool PhysicsWorld::AddBody(PhysicsBody* body) {
    if (body == nullptr || m_world == nullptr) return false;
    // Touching pairs are walked only for objects that listen to them.
    Object* object = GetBodyObject(body);
    body->SetContactProcessReports(object != nullptr && object->WantsCollisionReports());
    return m_world->AddBody(body);
}

void PhysicsWorld::RemoveBody(PhysicsBody* body) {
    if (IsBodyInWorld(body)) m_world->RemoveBody(body);
}

bool PhysicsWorld::IsBodyInWorld(const PhysicsBody* body) const {
    return body != nullptr && m_world != nullptr && body->GetWorld() == m_world;
}

bool PhysicsWorld::IsBodyActive(const PhysicsBody* body) const {
    return IsBodyInWorld(body) && body->IsActive();
}

void PhysicsWorld::GetBodyPosition(const PhysicsBody* body, float* position) const {
    if (position == nullptr) return;
    if (body == nullptr) {
        position[0] = position[1] = position[2] = 0.0f;
        return;
    }
    body->GetPosition(position);
}

void PhysicsWorld::GetBodyRotation(const PhysicsBody* body, float* rotation) const {
    if (rotation == nullptr) return;
    if (body == nullptr) {
        rotation[0] = rotation[1] = rotation[2] = 0.0f;
        rotation[3] = 1.0f;
        return;
    }
    body->GetRotation(rotation);
}

void PhysicsWorld::GetBodyLinearVelocity(const PhysicsBody* body, float* velocity) const {
    if (velocity == nullptr) return;
    if (body == nullptr) {
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
        return;
    }
    body->GetLinearVelocity(velocity);
}

void PhysicsWorld::GetBodyAngularVelocity(const PhysicsBody* body, float* velocity) const {
    if (velocity == nullptr) return;
    if (body == nullptr) {
        velocity[0] = velocity[1] = velocity[2] = 0.0f;
        return;
    }
    body->GetAngularVelocity(velocity);
}

void PhysicsWorld::SetBodyLinearVelocity(PhysicsBody* body, const float* velocity) {
    if (body == nullptr || velocity == nullptr) return;
    // Woken first, because a sleeping body would not be moved by its new velocity. A body outside
    // the world is not woken but still takes it.
    WakeBody(body);
    body->SetLinearVelocity(velocity);
}

void PhysicsWorld::SetBodyAngularVelocity(PhysicsBody* body, const float* velocity) {
    if (body == nullptr || velocity == nullptr) return;
    WakeBody(body);
    body->SetAngularVelocity(velocity);
}

void PhysicsWorld::WakeBody(PhysicsBody* body) {
    if (IsBodyInWorld(body) && !body->IsActive()) body->Activate();
}

void PhysicsWorld::MoveBody(PhysicsBody* body, const float* position, const float* rotation) {
    if (body == nullptr || position == nullptr) return;
    FrameCostScope physics(FRAME_COST_PHYSICS);
    // A fixed body is taken out of the world for the move and put back (the
    // kit moves it where it is when that changes nothing more).
    if (body->IsFixed() && IsBodyInWorld(body)) {
        m_world->MoveFixedBody(body, position, rotation);
        return;
    }
    if (rotation != nullptr)
        body->SetPositionAndRotation(position, rotation);
    else
        body->SetPosition(position);
}

void PhysicsWorld::SetBodyKeyframed(PhysicsBody* body, bool keyframed) {
    if (body == nullptr || body->IsFixed() || body->IsKeyframed() == keyframed) return;
    body->SetMotionType(keyframed ? PK_MOTION_KEYFRAMED : PK_MOTION_DYNAMIC);
    // While keyframed, the body's pairs with fixed bodies were refused by CollisionFilter. Without
    // a new filter pass they would stay refused and the body could fall through fixed ground;
    // without Activate it could hang where the key frames left it.
    if (!keyframed && IsBodyInWorld(body)) {
        m_world->RefilterBody(body);
        body->Activate();
    }
}

bool PhysicsWorld::IsBodyKeyframed(const PhysicsBody* body) const {
    return body != nullptr && body->IsKeyframed();
}

bool PhysicsWorld::GetBodyContact(const PhysicsBody* body, float minNormalZ, PhysicsContact* contact) const {
    if (!IsBodyInWorld(body)) return false;
    FrameCostScope physics(FRAME_COST_PHYSICS);
    BestContact best;
    best.minNormalZ = minNormalZ;
    m_world->GetBodyContacts(body, &VisitContact, &best);
    if (best.found && contact != nullptr) *contact = best.contact;
    return best.found;
}

// Uses up the caller's reference, so the handle must not be used afterwards. Removal is skipped
// for a body not in the world, but the reference is still dropped.
void PhysicsWorld::DestroyBody(PhysicsBody* body) {
    if (body == nullptr) return;
    RemoveBody(body);
    body->RemoveReference();
}

PhysicsConstraint* PhysicsWorld::CreateAnchor(PhysicsBody* body, const float* pivot) {
    if (!IsBodyInWorld(body) || pivot == nullptr) return nullptr;
    // The world's fixed body is side A and the given body side B, which is the side MoveAnchor
    // compares. On success the caller owns the reference and gives it back with DestroyAnchor.
    PK_Constraint* anchor = PK_CreatePointToPoint(m_world->GetFixedBody(), body, pivot);
    if (anchor == nullptr) return nullptr;
    if (!m_world->AddConstraint(anchor)) {
        anchor->RemoveReference();
        return nullptr;
    }
    return anchor;
}

bool PhysicsWorld::MoveAnchor(PhysicsConstraint* constraint, PhysicsBody* body, const float* pivot) {
    if (constraint == nullptr || pivot == nullptr || !IsBodyInWorld(body) || !constraint->IsInWorld() ||
        constraint->GetBodyB() != body)
        return false;
    return constraint->SetPivot(pivot);
}

void PhysicsWorld::DestroyAnchor(PhysicsConstraint* constraint) {
    if (constraint == nullptr) return;
    if (m_world != nullptr) m_world->RemoveConstraint(constraint);
    constraint->RemoveReference();
}

// --- Filter and hook -------------------------------------------------------------------------

bool CollisionFilter::IsCollisionEnabled(const PK_Collidable& a, const PK_Collidable& b) const {
    PK_Body* ba = a.GetBody();
    PK_Body* bb = b.GetBody();
    Object* oa = GetBodyObject(ba);
    Object* ob = GetBodyObject(bb);
    // Two bodies without objects compare equal as null and are refused. Two bodies of one object
    // pass only if it collides with itself.
    if (oa == ob && (oa == nullptr || !oa->CollidesWithSelf())) return false;
    const bool fixedA = ba != nullptr && ba->IsFixed(), fixedB = bb != nullptr && bb->IsFixed();
    const bool keyA = ba != nullptr && ba->IsKeyframed(), keyB = bb != nullptr && bb->IsKeyframed();
    // Neither side of such a pair can be pushed, so contacts would have no effect. Two keyframed
    // bodies get past this test.
    if ((fixedA && (fixedB || keyB)) || (fixedB && keyA)) return false;
    const uint32_t fa = a.GetFilterInfo(), fb = b.GetFilterInfo();
    // The low 16 bits are matched against the other side's high 16, and one matching direction is
    // enough. 0x00010001 against 0x00020002 matches neither way and is refused; 0x00010001 against
    // 0x00010002 goes on, since bit 0 of the first is in the second's high half. Info 0 on either
    // side skips the test.
    if ((fa & (fb >> 16)) == 0 && (fb & (fa >> 16)) == 0 && fa != 0 && fb != 0) return false;
    if (oa == nullptr || ob == nullptr) return true;
    return oa->ShouldCollide(ob) && ob->ShouldCollide(oa);
}

bool PenetrationPairHook::Accepts(const PK_Collidable& a, const PK_Collidable& b) const {
    // Needs at least one fixed or keyframed body, and then on either side an object that is
    // simulating as a ragdoll or whose body is swept. A swept body without an object does not
    // count.
    if (!IsPinned(a.GetBody()) && !IsPinned(b.GetBody())) return false;
    if (Object* oa = GetBodyObject(a.GetBody())) {
        if (oa->IsRagdollSimulating() || IsBodySwept(a.GetBody())) return true;
    }
    Object* ob = GetBodyObject(b.GetBody());
    if (ob == nullptr) return false;
    return ob->IsRagdollSimulating() || IsBodySwept(b.GetBody());
}

// --- Contacts --------------------------------------------------------------------------------

void ContactListener::OnContactPointAdded(PK_ContactPointAdded& event) {
    ContactSide a, b;
    ResolveContactSide(*event.a, &a);
    ResolveContactSide(*event.b, &b);
    // A side whose numbers went wrong must not poison the solver.
    event.friction = std::sqrt(std::max(0.0f, a.friction * b.friction));
    // Both combined values are geometric means: 0.2 and 0.8 give 0.4. The argument order matters:
    // with 0.0f first, std::max returns 0 for a NaN product, while the other way round it would
    // return the NaN.
    event.restitution = std::sqrt(std::max(0.0f, a.restitution * b.restitution));
    event.userValue = a.material != nullptr ? a.material : b.material;
    bool reject = false;
    // A removed object on either side silences both calls, and the point is then not rejected
    // here. Otherwise both objects are asked even if the first refuses, so that each hears of the
    // contact.
    if (a.object != nullptr && !IsRemoved(a.object) && (b.object == nullptr || !IsRemoved(b.object))) {
        if (!a.object->OnContact(b.object, event.position, event.normal, event.projectedVelocity, b.material))
            reject = true;
    }
    if (b.object != nullptr && !IsRemoved(b.object) && (a.object == nullptr || !IsRemoved(a.object))) {
        // Side b gets the normal turned round and side a's material, so each object sees the
        // contact from its own side.
        const float normal[3] = {-event.normal[0], -event.normal[1], -event.normal[2]};
        if (!b.object->OnContact(a.object, event.position, normal, event.projectedVelocity, a.material))
            reject = true;
    }
    if (reject) event.reject = true;
}

void ContactListener::OnContactPointRemoved(const PK_ContactPointRemoved& event) {
    Object* a = GetBodyObject(event.a);
    Object* b = GetBodyObject(event.b);
    if (a != nullptr) a->OnContactRemoved(b, event.position, event.normal);
    if (b != nullptr) {
        const float normal[3] = {-event.normal[0], -event.normal[1], -event.normal[2]};
        b->OnContactRemoved(a, event.position, normal);
    }
}

void ContactListener::OnContactProcess(const PK_ContactProcess& event) {
    Object* a = GetBodyObject(event.a);
    Object* b = GetBodyObject(event.b);
    if (a == nullptr && b == nullptr) return;
    // Each point goes to both sides: 4 points between two objects make 8 OnCollision calls.
    for (int i = 0; i < event.count; ++i) {
        const PK_ContactPoint& p = event.points[i];
        if (a != nullptr) a->OnCollision(b, p.position, p.normal, 0);
        if (b != nullptr) {
            const float normal[3] = {-p.normal[0], -p.normal[1], -p.normal[2]};
            b->OnCollision(a, p.position, normal, 0);
        }
    }
}

// Both sides are told, the volume's object first; each gets null when the other body has no
// object.
void TriggerVolumeShape::PhantomEnter(PK_Body* volume, PK_Body* other) const {
    Object* v = GetBodyObject(volume);
    Object* o = GetBodyObject(other);
    if (v != nullptr) v->OnTriggerVolume(true, o);
    if (o != nullptr) o->OnTriggerVolume(true, v);
}

void TriggerVolumeShape::PhantomLeave(PK_Body* volume, PK_Body* other) const {
    Object* v = GetBodyObject(volume);
    Object* o = GetBodyObject(other);
    if (v != nullptr) v->OnTriggerVolume(false, o);
    if (o != nullptr) o->OnTriggerVolume(false, v);
}
