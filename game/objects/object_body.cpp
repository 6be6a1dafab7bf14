// Object rigid bodies: the description an object gives of its body, the
// collision Init completes, body creation with its delayed entry into the
// world, the body operations, contacts, the anchor to the world, and the
// queued forces and steering that push the body over time.
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/steering.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/physics/filtered_shape.h"
#include "game/physics/force_action.h"
#include "game/physics/mass_properties.h"
#include "game/physics/padded_sphere_shape.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "game/physics/speed_trap_shape.h"
#include "game/physics/swept_bounds_shape.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

namespace {

// Null without an object system; the queueing methods that return an index then give -1.
ApplyForceAction* ForceQueue() {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetForceQueue() : nullptr;
}

const PK_CollisionFilter* WorldFilter() {
    PhysicsWorld* world = GamePhysics();
    return world != nullptr ? world->GetCollisionFilter() : nullptr;
}

// The largest finite float. Used as an inertia, it makes the body's answer to torque about that
// axis practically nothing.
constexpr float kInfiniteInertia = 3.4028235e38f;
constexpr float kMinimumMass = 0.05f;
constexpr float kSphereVolumeFactor = 4.1887903f;  // 4/3 pi
constexpr uint32_t kNoCollisionLayer = 0x4000;
constexpr float kSweptLimit = 20.0f;
constexpr float kAnchorHeight = 10.0f;

// Template collision flags.
constexpr uint32_t kCollidePolygons = 0x1;
constexpr uint32_t kConcave = 0x2;
constexpr uint32_t kHasCollisionModel = 0x4;

// The shape placed by a transform (the description's shape takes the new one's reference).
PK_Shape* Placed(PK_Shape* child, const float* at, int32_t code) {
    // Takes over the caller's reference to child: the transform shape holds its own, so the one
    // passed in is released here. The caller receives one reference to the result and must not
    // release child again.
    PK_Transform place;
    PK_SetTransform(place, nullptr, at);
    auto* shape = new PK_TransformShape(child, place);
    child->RemoveReference();
    shape->SetUserCode(code);
    return shape;
}

// The shape joins the description's: a list of both when there is one.
void JoinShape(RigidBodyDesc* desc, PK_Shape* shape) {
    if (desc->shape == nullptr) {
        desc->shape = shape;
        return;
    }
    // The existing shape has to stay first in the list, because FindOwnSphere follows child 0 at
    // each level. Both incoming references are given up once the list holds its own; an empty
    // description simply takes over the new shape's.
    const PK_Shape* both[2] = {desc->shape, shape};
    auto* list = new PK_ListShape(both, 2);
    list->SetUserCode(SHAPE_CODE_BODY);
    desc->shape->RemoveReference();
    shape->RemoveReference();
    desc->shape = list;
}

// A shape made only for the broad phase and rays: wrapped in the layer that collides with nothing.
PK_Shape* NonColliding(PK_Shape* shape) {
    // Consumes the reference to shape and returns one to the wrapper, so calls can be nested as in
    // JoinShape(desc, NonColliding(Placed(...))) without any release in between.
    auto* filtered = new FilteredShape(shape, kNoCollisionLayer, WorldFilter());
    shape->RemoveReference();
    filtered->SetUserCode(SHAPE_CODE_BODY_2);
    return filtered;
}

// The object's own padded sphere inside the wrappers SetupRigidBody puts
// around it (filter, trigger volume, transform, the player's list, speed trap).
PaddedSphereShape* FindOwnSphere(const PK_Shape* shape) {
    // Descends through first children, at most eight levels. Any other shape type, such as a plain
    // sphere or a box, ends the search with null. No reference is added, so the result lasts as
    // long as the shape that contains it.
    for (int depth = 0; shape != nullptr && depth < 8; ++depth) {
        if (auto* sphere = dynamic_cast<const PaddedSphereShape*>(shape))
            return const_cast<PaddedSphereShape*>(sphere);
        switch (shape->GetType()) {
            case SHAPE_TYPE_FILTERED:
            case SHAPE_TYPE_SPEED_TRAP:
            case PK_SHAPE_TRANSFORM:
            case PK_SHAPE_BOUNDING_VOLUME:
            case PK_SHAPE_LIST:
                shape = shape->GetChild(0);
                break;
            default:
                return nullptr;
        }
    }
    return nullptr;
}

// The source rows are four floats apart and the target rows three: row 1, column 2 moves from
// index 6 to index 5.
void ToKitInertia(const MassProperties& mass, float* inertia) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) inertia[r * 3 + c] = mass.inertia[r * 4 + c];
}

}  // namespace

// --- Description -------------------------------------------------------------------------------

void Object::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    PhysicsWorld* world = GamePhysics();
    const uint32_t collision = m_template != nullptr ? m_template->m_collisionFlags : 0u;
    // The ragdoll comes first because the mass below is summed from its bodies. An object that
    // already has one keeps it when it is described again.
    if ((collision & kHasCollisionModel) != 0 && IsMoving() && m_ragdollBodies == nullptr) {
        m_ragdollBodies = CreateRagdollBodies(world, true, desc->ragdollSweptBounds != 0);
        // The skeleton finds the bodies by bone from now on.
        BindRagdollBones();
    }
    if ((collision & kCollidePolygons) != 0) {
        // 2: the model's polygons are the collision (mesh bodies).
        const uint32_t partFlags = ((collision & kConcave) == 0 ? 1u : 0u) | ((collision >> 9) << 8);
        // Bit 0 is set for a mesh that is not concave, and the template bits from 9 upwards move
        // down by one: flags 0x201 give 0x101.
        BuildMeshCollision(world, this, nullptr, partFlags, 0, desc);
    } else {
        float r = 0.0f;
        float centre[3] = {0.0f, 0.0f, 0.0f};
        // The radius comes from the first source that has one: the description, the bounding
        // sphere, the collision_radius property, or the mean of the outer and inner spheres, so
        // 1.0 and 0.6 give 0.8. Just the bounding sphere supplies a centre as well.
        if (desc->radius > 0.0f) {
            r = desc->radius;
        } else if (desc->useBoundingSphere != 0) {
            GetBoundingSphere(centre, &r, false);
        } else if (GetFloatProperty(0.0f, "collision_radius", &r, this, nullptr, nullptr, true) == 0) {
            float outer = 0.0f, inner = 0.0f, unused[3];
            GetBoundingSphere(unused, &outer, false);
            GetInnerSphere(unused, &inner, false);
            r = 0.5f * (outer + inner);
        }
        // Kept for CompleteCollision, which adds its extra shape just when this is positive.
        m_collisionRadius = r;
        float mass = 0.0f;
        if (m_ragdollBodies != nullptr) {
            // The ragdoll array ends with an entry whose body is null.
            for (const RagdollBody* b = m_ragdollBodies; b->body != nullptr; ++b) mass += b->body->GetMass();
        } else {
            // Volume times density: a radius of 0.5 at density 1000 gives about 524.
            mass = kSphereVolumeFactor * r * r * r * m_density;
        }
        // Written as a negated comparison so that a NaN mass falls back to the minimum as well.
        if (!(mass >= kMinimumMass)) mass = kMinimumMass;
        m_speedTrapShape = nullptr;
        // With no radius no sphere is made and the description keeps the shape it came with. If
        // that is null, CompleteCollision turns simulation off.
        if (r > 0.0f) {
            desc->motionType = 2;
            auto* sphere = new PaddedSphereShape(r);
            sphere->SetUserCode(SHAPE_CODE_BODY);
            if (desc->boundsFactor > 0.0f) sphere->SetPadding(desc->boundsFactor * r);
            ClearMassProperties(&desc->massProperties);
            SphereMassProperties(r, 1.0f, &desc->massProperties);
            ScaleMassProperties(&desc->massProperties, mass);
            // Without a bounding sphere the centre is raised by the radius, so the sphere rests on
            // the object's origin. The centre of mass gets the same point, keeping it in the
            // middle of the placed shape.
            const float at[3] = {centre[0], centre[1], desc->useBoundingSphere != 0 ? centre[2] : r};
            for (int i = 0; i < 3; ++i) desc->massProperties.centreOfMass[i] = at[i];
            PK_Shape* shape = sphere;
            float factor = 0.0f;
            if (IsSpeedTrap(&factor)) {
                // m_speedTrapShape is a plain pointer with no reference of its own, good just
                // while the body's shape holds the trap. It was cleared above so that no earlier
                // trap stays behind.
                hkSpeedTrapShape* trap = CreateSpeedTrapShape(sphere, &m_speedTrapShape);
                trap->m_radius = r + 0.3f;
                trap->m_bounce = 1;
                sphere->RemoveReference();
                shape = trap;
            }
            // 7: the player's ground probe reaches 0.1 below the object's origin.
            if (IsPlayer()) {
                // The ray is relative to the sphere's centre, and Placed later lifts both
                // together. With radius 0.4 it runs 0.5 down from height 0.4 and ends at -0.1. The
                // sphere goes first in the list, where FindOwnSphere looks.
                const float ray[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -(r + 0.1f)};
                auto* probe = new PK_MultiRayShape(ray, 1);
                probe->SetUserCode(SHAPE_CODE_BODY_3);
                const PK_Shape* both[2] = {shape, probe};
                auto* list = new PK_ListShape(both, 2);
                list->SetUserCode(SHAPE_CODE_BODY);
                shape->RemoveReference();
                probe->RemoveReference();
                shape = list;
            }
            // A shape already in the description is dropped here, so whatever should be joined to
            // the sphere has to be added after this method.
            if (desc->shape != nullptr) desc->shape->RemoveReference();
            desc->shape = Placed(shape, at, SHAPE_CODE_BODY);
        }
    }
    if (desc->shape != nullptr && desc->triggerVolume != 0) {
        // The wrappers go on from the inside out: trigger volume, then filter. Each copies the
        // user code of what it encloses, so the outermost shape still reports the original code,
        // and each takes over the description's reference.
        auto* phantom = new TriggerVolumeShape();
        auto* volume = new PK_BoundingVolumeShape(desc->shape, phantom);
        volume->SetUserCode(desc->shape->GetUserCode());
        phantom->RemoveReference();
        desc->shape->RemoveReference();
        desc->shape = volume;
    }
    if (desc->shape != nullptr && desc->filterWrapper != 0) {
        auto* filtered = new FilteredShape(desc->shape, desc->collisionFilterInfo, WorldFilter());
        filtered->SetUserCode(desc->shape->GetUserCode());
        desc->shape->RemoveReference();
        desc->shape = filtered;
    }
    // Has to follow the filter wrapper, which read the caller's filter value from this field. With
    // a wrapper the value now lives in the shape and the body gets 0; without one the body goes on
    // the layer that collides with nothing.
    desc->collisionFilterInfo = desc->filterWrapper != 0 ? 0u : kNoCollisionLayer;
    if (m_ragdollBodies != nullptr) SetRagdollBodiesActive(false, false, 0);
}

// Runs after SetupRigidBody and relies on the radius and sphere it left. It gives a simulated
// object that does not use its polygons a volume covering the whole model, as a separate
// non-colliding shape or as padding on its own sphere.
void Object::CompleteCollision(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    const uint32_t collision = m_template != nullptr ? m_template->m_collisionFlags : 0u;
    if ((m_flags & OBJ_INERT) != 0) {
        desc->noSimulation = 1;
    } else if (desc->noSimulation == 0 && (collision & kCollidePolygons) == 0 &&
               desc->noExtraCollision == 0 && m_collisionRadius > 0.0f) {
        if (desc->boxCollision != 0) {
            float lo[3], hi[3];
            GetBoundingBox(lo, hi);
            // Corners (-1, -1, 0) and (1, 1, 4) give half sizes (1, 1, 2) and a centre of (0, 0,
            // 2). A model flat along any axis gets no box.
            const float half[3] = {(hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f};
            if (half[0] > 0.0f && half[1] > 0.0f && half[2] > 0.0f) {
                const float centre[3] = {lo[0] + half[0], lo[1] + half[1], lo[2] + half[2]};
                auto* box = new PK_BoxShape(half);
                box->SetUserCode(SHAPE_CODE_BODY_2);
                JoinShape(desc, NonColliding(Placed(box, centre, SHAPE_CODE_BODY_2)));
            }
        } else {
            float centre[3], radius = 0.0f;
            GetBoundingSphere(centre, &radius, false);
            if (radius > 0.0f) {
                PaddedSphereShape* own = FindOwnSphere(desc->shape);
                if (own != nullptr) {
                    // Its box covers the whole model, centred on the bounding sphere.
                    own->SetPadding(radius);
                    // The offset is measured from the own sphere, whose centre stands one radius
                    // above the origin: a bounding centre at height 1.0 and an own radius of 0.4
                    // give 0.6.
                    const float offset[4] = {centre[0], centre[1], centre[2] - own->GetRadius(), 0.0f};
                    own->SetOffset(offset);
                } else {
                    auto* sphere = new PK_SphereShape(radius);
                    sphere->SetUserCode(SHAPE_CODE_BODY_2);
                    JoinShape(desc, NonColliding(Placed(sphere, centre, SHAPE_CODE_BODY_2)));
                }
            }
        }
    }
    // The two markers are kept in step: an object without a shape is not simulated, and OBJ_INERT
    // remembers it, so a later description of the same object starts out unsimulated.
    if (desc->shape == nullptr) desc->noSimulation = 1;
    if (desc->noSimulation != 0) m_flags |= OBJ_INERT;
    // 6: fast mesh bodies are swept instead of trapped.
    if ((m_flags & OBJ_SPEED_TRAP) != 0 && (collision & kCollidePolygons) != 0) desc->sweptBounds = 1;
}

void Object::DropBody() {
    if (m_body == nullptr) return;
    KIV_Matrix at = m_originTransform;
    // The transform is read while the body still exists and written back once m_body is null, so
    // the object stays where its body had taken it. Leaving the waiting list comes before the
    // release; otherwise a freed body could still be added to the world.
    GetTransform(&at);
    if (ObjectSystem* system = System()) RemoveFromList(system->GetList(OBJLIST_BODIES_TO_ADD));
    ReleaseRigidBody(m_body);
    m_body = nullptr;
    SetTransform(true, &at);
}

// Builds the body but does not set m_body; SetBody makes that link. Once past the null checks, the
// description's shape reference is used up even if creation fails, and desc->shape is null
// afterwards.
PhysicsBody* Object::CreateRigidBody(PhysicsWorld* world, Object* object, RigidBodyDesc* desc) {
    if (world == nullptr || desc == nullptr) return nullptr;
    PK_BodyDesc kit;
    float rotation[4], position[3];
    DecomposeTransform(desc->placement, rotation, position);
    PK_SetTransform(kit.transform, rotation, position);
    const PK_Shape* shape = desc->shape;
    MassProperties mass = desc->massProperties;
    kit.filterInfo = desc->collisionFilterInfo;
    if (shape == nullptr) {
        // The default shape belongs to the world, which is why the release further down tests
        // desc->shape and not shape.
        shape = world->GetDefaultShape();
        mass = world->GetDefaultMassProperties();
        kit.filterInfo = kNoCollisionLayer;
    }
    // Written back into the description, because the keyframe test below reads it too. An
    // unsimulated object is left as described.
    if (object != nullptr && !object->IsMoving() && desc->noSimulation == 0) desc->fixed = 1;
    if (desc->fixed != 0) {
        kit.motion = PK_MOTION_FIXED;
    } else {
        // A missing, negative or NaN mass takes the world's default properties as a whole, so
        // mass, centre and inertia still match each other.
        if (!(mass.mass > 0.0f)) mass = world->GetDefaultMassProperties();
        kit.motion = PK_MOTION_DYNAMIC;
        kit.dynamicKind = desc->motionType;
        kit.mass = mass.mass;
        for (int i = 0; i < 3; ++i) kit.centreOfMass[i] = mass.centreOfMass[i];
        ToKitInertia(mass, kit.inertia);
    }
    kit.shape = shape;
    PhysicsBody* body = PK_Body::Create(kit);
    if (desc->shape != nullptr) desc->shape->RemoveReference();
    desc->shape = nullptr;
    if (body == nullptr) return nullptr;
    if (desc->sweptBounds != 0) {
        const PK_Shape* child = body->GetShape();
        // A list with a single child is bypassed so that the swept shape wraps the child directly.
        // SetShape holds its own reference, hence the release of the local one.
        if (child->GetType() == PK_SHAPE_LIST && child->GetChildCount() == 1) child = child->GetChild(0);
        auto* swept = new SweptBoundsShape(child, body, kSweptLimit);
        swept->SetUserCode(child->GetUserCode());
        body->SetShape(swept);
        swept->RemoveReference();
        body->SetProperty(BODY_PROPERTY_SWEPT, 1);
    }
    // The body is created dynamic and then switched, so its mass and inertia are in place for the
    // day it is released. A fixed body stays fixed.
    if (desc->startKeyframed != 0 && desc->fixed == 0) body->SetMotionType(PK_MOTION_KEYFRAMED);
    if (desc->neverSleep != 0) body->SetDeactivation(false);
    // 7: the kit reports touching pairs every step.
    SetBodyObject(body, object);
    if (desc->noSimulation != 0) return body;
    ObjectSystem* system = System();
    // A new body normally waits in the list, so IsBodyInWorld is false for a while after creation.
    // It enters at once when there is no object to queue, no object system, or a saved game is
    // being restored.
    if (object == nullptr || RestoringSavedGame() || system == nullptr)
        world->AddBody(body);
    else
        object->AddToList(system->GetList(OBJLIST_BODIES_TO_ADD));
    return body;
}

// Polygon bodies are excluded even with the flag set; CompleteCollision gives them swept bounds
// instead. The factor is 1 or 0, matching the result.
bool Object::IsSpeedTrap(float* factor) {
    const uint32_t collision = m_template != nullptr ? m_template->m_collisionFlags : 0u;
    const bool trap = (m_flags & OBJ_SPEED_TRAP) != 0 && (collision & kCollidePolygons) == 0;
    if (factor != nullptr) *factor = trap ? 1.0f : 0.0f;
    return trap;
}

hkSpeedTrapShape* Object::CreateSpeedTrapShape(const PK_Shape* child, hkSpeedTrapShape** out) {
    auto* trap = new hkSpeedTrapShape(child);
    trap->SetUserCode(SHAPE_CODE_BODY);
    if (out != nullptr) *out = trap;
    return trap;
}

void Object::AddCollisionSphere(RigidBodyDesc* desc, float radius, uint32_t filterInfo) {
    // The negated test also refuses a NaN radius.
    if (desc == nullptr || !(radius > 0.0f)) return;
    const float at[3] = {0.0f, 0.0f, radius};
    auto* sphere = new PK_SphereShape(radius);
    PK_Shape* placed = Placed(sphere, at, SHAPE_CODE_BODY_2);
    auto* phantom = new TriggerVolumeShape();
    // Each layer is released as soon as the next one holds it, so the finished chain has a single
    // owner: the description, through JoinShape. The filter is outermost, so filterInfo governs
    // the whole added volume and not the body's main shape.
    auto* volume = new PK_BoundingVolumeShape(placed, phantom);
    phantom->RemoveReference();
    placed->RemoveReference();
    auto* filtered = new FilteredShape(volume, filterInfo, WorldFilter());
    volume->RemoveReference();
    filtered->SetUserCode(SHAPE_CODE_BODY_2);
    JoinShape(desc, filtered);
}

// --- Body operations ---------------------------------------------------------------------------

void Object::SetBody(PhysicsBody* body) {
    // A body held before is neither released nor unlinked; DropBody does that and should come
    // first.
    m_body = body;
    SetBodyObject(body, this);
}

bool Object::IsBodyInWorld() const {
    PhysicsWorld* world = GamePhysics();
    return m_body != nullptr && world != nullptr && world->IsBodyInWorld(m_body);
}

bool Object::IsKeyframed() const {
    PhysicsWorld* world = GamePhysics();
    return m_body != nullptr && world != nullptr && world->IsBodyKeyframed(m_body);
}

void Object::SetKeyframed(bool keyframed) {
    PhysicsWorld* world = GamePhysics();
    if (m_body != nullptr && world != nullptr) world->SetBodyKeyframed(m_body, keyframed);
}

float Object::GetMass() const {
    if (m_body == nullptr) return 0.0f;
    // The inverse mass of an immovable body is 0, and the result is then 0 rather than infinity.
    // Steering limits scaled by this value vanish with it.
    const float inverse = m_body->GetInverseMass();
    return inverse > 0.0f ? 1.0f / inverse : 0.0f;
}

float Object::GetFriction() const {
    // An object without a body still answers with a middle value, 0.5 here and 0.4 for
    // restitution, so these getters cannot tell whether a body exists.
    return m_body != nullptr ? m_body->GetFriction() : 0.5f;
}

void Object::SetFriction(float friction) {
    if (m_body != nullptr) m_body->SetFriction(friction);
}

float Object::GetRestitution() const {
    return m_body != nullptr ? m_body->GetRestitution() : 0.4f;
}

void Object::SetRestitution(float restitution) {
    if (m_body != nullptr) m_body->SetRestitution(restitution);
}

void Object::SetInertia(const float* inertia) {
    if (m_body == nullptr || inertia == nullptr || m_body->IsFixed()) return;
    // The kit keeps the dynamic motion aside while keyframed: set it there.
    const bool keyframed = m_body->IsKeyframed();
    if (keyframed) m_body->SetMotionType(PK_MOTION_DYNAMIC);
    m_body->SetInertia(inertia);
    if (keyframed) m_body->SetMotionType(PK_MOTION_KEYFRAMED);
}

void Object::LockRotationToZ(float z) {
    // Huge inertia about x and y keeps the body upright while it can still turn about z. A z of 0
    // locks that axis too. SetInertia ignores an object without a body, so this has to be called
    // after the body is made.
    const float inertia[9] = {kInfiniteInertia,
                              0.0f,
                              0.0f,
                              0.0f,
                              kInfiniteInertia,
                              0.0f,
                              0.0f,
                              0.0f,
                              z != 0.0f ? z : kInfiniteInertia};
    SetInertia(inertia);
}

void Object::ApplyForce(const float* force) {
    ApplyBodyForce(m_body, force);
}

void Object::ApplyImpulse(const float* impulse, const float* point) {
    if (m_body == nullptr || impulse == nullptr) return;
    if (point == nullptr) {
        ApplyBodyLinearImpulse(m_body, impulse);
        return;
    }
    // The body is woken by hand because the impulse at a point goes straight to the kit body
    // instead of through a helper of this class.
    if (GamePhysics() != nullptr) GamePhysics()->WakeBody(m_body);
    m_body->ApplyImpulseAtPoint(impulse, point);
}

void Object::SetLinearVelocity(const float* velocity) {
    SetBodyLinearVelocity(m_body, velocity);
}

void Object::SetAngularVelocity(const float* velocity) {
    SetBodyAngularVelocity(m_body, velocity);
}

void Object::SetBodyLinearVelocity(PhysicsBody* body, const float* velocity) {
    PhysicsWorld* world = GamePhysics();
    if (body != nullptr && world != nullptr) world->SetBodyLinearVelocity(body, velocity);
}

void Object::SetBodyAngularVelocity(PhysicsBody* body, const float* velocity) {
    PhysicsWorld* world = GamePhysics();
    if (body != nullptr && world != nullptr) world->SetBodyAngularVelocity(body, velocity);
}

void Object::SetBodyPositionAndRotation(PhysicsBody* body, const float* position, const float* rotation) {
    PhysicsWorld* world = GamePhysics();
    if (body == nullptr || world == nullptr) return;
    world->WakeBody(body);
    // A fixed body can be placed until it enters the world; after that the call wakes it but does
    // not move it.
    if (body->IsFixed() && world->IsBodyInWorld(body)) return;
    world->MoveBody(body, position, rotation);
}

void Object::SetCollisionLayer(uint32_t value, PhysicsBody* body) {
    if (body == nullptr) body = m_body;
    if (body == nullptr) return;
    body->SetFilterInfo(value);
    PhysicsWorld* world = GamePhysics();
    // Outside the world there are no pairs to refresh, so storing the value is enough.
    if (world == nullptr || !world->IsBodyInWorld(body)) return;
    PK_World* kit = world->GetKitWorld();
    // Pairs are refreshed at once when that is safe, else by the next substep.
    if (!body->IsFixed() && !world->IsFilterUpdatePending() && kit != nullptr && !kit->IsLocked())
        kit->RefilterBody(body);
    else
        world->SetFilterUpdatePending(true);
}

void Object::RefilterCollisions() {
    // Every pair is asked again before the next substep (the answer may
    // change inside a step, when no pair may be ended), so that the world
    // holds exactly the pairs the filter allows, as a loaded world does.
    if (PhysicsWorld* world = GamePhysics(); world != nullptr && m_body != nullptr)
        world->SetFilterUpdatePending(true);
}

uint32_t Object::GetCollisionLayer(const PhysicsBody* body) const {
    if (body == nullptr) body = m_body;
    return body != nullptr ? body->GetFilterInfo() : 0u;
}

// --- Contacts ------------------------------------------------------------------------------------

bool Object::OnContact(Object* other, const float*, const float*, float, const void*) {
    // A path follower that runs into something standing still looks for
    // another way; not for the contacts a load finds again where the bodies
    // were saved, which the saved game had met already.
    const PhysicsWorld* world = GamePhysics();
    if (world != nullptr && world->IsSettling()) return true;
    // A null other is something without an object, such as the landscape, and counts as standing
    // still. Moving objects are ignored because they may clear the way themselves.
    if (m_path.path != nullptr && (other == nullptr || !other->IsMoving())) {
        Game* game = g_game;
        if (game != nullptr && game->m_pathingGrid != nullptr) game->m_pathingGrid->UpdatePath(this);
    }
    return true;
}

// True with a null object is a valid answer: the body touches something that belongs to no object.
// Each output is optional, and all of them stay untouched when the result is false.
bool Object::GetContact(Object** object, float* normal, const char** materialName, float minNormalZ) {
    PhysicsWorld* world = GamePhysics();
    if (m_body == nullptr || world == nullptr || !world->IsBodyInWorld(m_body)) return false;
    PhysicsContact contact;
    if (!world->GetBodyContact(m_body, minNormalZ, &contact)) return false;
    if (object != nullptr) *object = contact.m_object;
    if (normal != nullptr)
        for (int i = 0; i < 3; ++i) normal[i] = contact.m_normal[i];
    if (materialName != nullptr) *materialName = contact.m_materialName;
    return true;
}

bool Object::HasContact() {
    return GetContact(nullptr, nullptr, nullptr, 0.0f);
}

bool Object::IsTouchingWorld() {
    Object* other = nullptr;
    // Judges the one contact GetContact reports. A body resting on both the ground and a crate is
    // therefore described by whichever of the two comes back.
    return GetContact(&other, nullptr, nullptr, 0.0f) && other == nullptr;
}

bool Object::IsTouchingObject() {
    return GetContactObject() != nullptr;
}

Object* Object::GetContactObject() {
    Object* other = nullptr;
    return GetContact(&other, nullptr, nullptr, 0.0f) ? other : nullptr;
}

bool Object::IsPenetrating() {
    Game* game = g_game;
    PhysicsWorld* world = GamePhysics();
    PK_World* kit = world != nullptr ? world->GetKitWorld() : nullptr;
    PhysicsBody* landscape =
        game != nullptr && game->m_landscape != nullptr ? game->m_landscape->GetBody() : nullptr;
    if (m_body == nullptr || kit == nullptr || landscape == nullptr) return false;
    PK_ClosestPoints closest;
    // The search reaches just as far as the tolerance, and a gap smaller than that already counts:
    // with a tolerance of 0.1, a distance of 0.05 gives true. Only the landscape is tested, not
    // other objects.
    closest.maxDistance = kit->GetCollisionTolerance();
    kit->GetClosestPoints(PK_Collidable(m_body), PK_Collidable(landscape), closest);
    return closest.found && closest.distance < kit->GetCollisionTolerance();
}

// --- Anchor --------------------------------------------------------------------------------------

void Object::AttachAnchor() {
    float pivot[3];
    if (IsBodyInWorld()) {
        GetLocation(pivot);
        pivot[2] += kAnchorHeight;
        // Touching objects are anchored anew every frame: the anchor they
        // hold is moved rather than made again.
        if (m_anchorConstraint != nullptr && GamePhysics()->MoveAnchor(m_anchorConstraint, m_body, pivot))
            return;
    }
    // Reached when the body has left the world or the old anchor could not be moved. The second
    // world test matters because pivot has a value just when the body is in the world.
    DetachAnchor();
    if (!IsBodyInWorld()) return;
    m_anchorConstraint = GamePhysics()->CreateAnchor(m_body, pivot);
}

void Object::DetachAnchor() {
    if (m_anchorConstraint == nullptr) return;
    PhysicsWorld* world = GamePhysics();
    // Without a world to take the constraint out of, the object still has to give up its own
    // reference. Clearing the pointer makes a second call harmless.
    if (world != nullptr)
        world->DestroyAnchor(m_anchorConstraint);
    else
        m_anchorConstraint->RemoveReference();
    m_anchorConstraint = nullptr;
}

// --- Queued forces -------------------------------------------------------------------------------

int32_t Object::QueueForce(const float* vector, uint32_t kind, Object* object, int32_t replace,
                           float duration, int32_t bodyIndex, float delay) {
    ApplyForceAction* queue = ForceQueue();
    if (queue == nullptr) return -1;
    // The result is the index to hand back as replace on the next call, so that a force renewed
    // every frame takes over its old entry; -1 asks for a new one. MoveTowards and TurnTowards
    // keep theirs in members this way.
    return queue->Add(replace, vector, object, bodyIndex, duration, delay, kind | FORCE_KEPT);
}

int32_t Object::QueueTorque(const float* vector, uint32_t kind, Object* object, int32_t replace,
                            float duration, int32_t bodyIndex, float delay) {
    ApplyForceAction* queue = ForceQueue();
    if (queue == nullptr) return -1;
    return queue->Add(replace, vector, object, bodyIndex, duration, delay,
                      kind | FORCE_KEPT | FORCE_ROTATIONAL);
}

void Object::QueueTransientTorque(const float* vector, uint32_t kind, Object* object, float duration,
                                  int32_t bodyIndex, float delay) {
    ApplyForceAction* queue = ForceQueue();
    // Without FORCE_KEPT and with no index returned, the caller cannot replace or cancel this
    // torque later.
    if (queue != nullptr) queue->Add(-1, vector, object, bodyIndex, duration, delay, kind | FORCE_ROTATIONAL);
}

int32_t Object::QueueBodyForce(const float* vector, Object* object, float duration, int32_t bodyIndex,
                               float delay, uint32_t flags) {
    ApplyForceAction* queue = ForceQueue();
    if (queue == nullptr) return -1;
    // The flags go in exactly as given: unlike QueueForce, this adds no FORCE_KEPT, and it cannot
    // replace an earlier entry.
    return queue->Add(-1, vector, object, bodyIndex, duration, delay, flags);
}

int32_t Object::CancelForce(int32_t index) {
    ApplyForceAction* queue = ForceQueue();
    return queue != nullptr ? queue->Release(index, true) : -1;
}

// --- Steering ------------------------------------------------------------------------------------

void Object::StopRotation(int32_t* index) {
    // The caller owns the index and should start it at -1. It is passed in as the entry to replace
    // and overwritten with the new one, so repeated calls renew one torque instead of piling them
    // up.
    if (index == nullptr) return;
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    float spin[3], torque[3];
    GetAngularVelocity(spin);
    const float mass = GetMass();
    const float duration = SteerArrive(kStill, torque, spin, 0.0f, 800000.0f * mass, 20000.0f * mass);
    *index = QueueTorque(torque, FORCE_END_IMPULSE, this, *index, duration, -1, 0.0f);
}

void Object::MoveTowards(const float* target, float minimum, float maximum, float deadZone) {
    if (target == nullptr) return;
    float here[3], step[3], velocity[3], force[3];
    GetLocation(here);
    SteerApproachClamped(here, target, step, nullptr, minimum, maximum, 0.2f, deadZone);
    GetLinearVelocity(velocity);
    // Upward speed is hidden from SteerArrive, so the force does not try to brake a rising body;
    // falling speed is still seen.
    if (velocity[2] > 0.0f) velocity[2] = 0.0f;
    const float mass = GetMass();
    // The limits grow with the mass, so heavy and light bodies answer alike: a mass of 80 gives
    // 4000 and 80.
    const float duration = SteerArrive(step, force, velocity, 0.0f, 50.0f * mass, mass);
    m_moveForceIndex = QueueForce(force, FORCE_END_IMPULSE, this, m_moveForceIndex, duration, -1, 0.0f);
}

bool Object::TurnTowards(const float* direction, float rate) {
    if (direction == nullptr) return false;
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Too short a horizontal direction, or a NaN one, has no heading to turn to: nothing is queued
    // and the result is false.
    if (!(length >= 0.001f)) return false;
    const float d[2] = {direction[0] / length, direction[1] / length};
    float forward[3];
    GetForward(forward);
    // For level unit vectors c is the cosine of the angle between them and the cross product its
    // signed sine. At 30 degrees the turn is half of rate, and it fades to zero as the object
    // lines up. Beyond about 168 degrees the sine would be small again, hence the fixed value.
    const float c = forward[0] * d[0] + forward[1] * d[1];
    // Straight behind, the cross product says nothing: turn one way at full rate.
    const float turn = (c < -0.98f ? 1.0f : forward[0] * d[1] - forward[1] * d[0]) * rate;
    const float wanted[3] = {0.0f, 0.0f, turn};
    float spin[3], torque[3];
    GetAngularVelocity(spin);
    const float mass = GetMass();
    const float duration = SteerArrive(wanted, torque, spin, 0.0f, 200000.0f * mass, 20000.0f * mass);
    m_turnForceIndex = QueueTorque(torque, FORCE_END_IMPULSE, this, m_turnForceIndex, duration, -1, 0.0f);
    // True within about 11.5 degrees of the direction. The torque is queued in that case too, so
    // the object goes on lining up.
    return c >= 0.98f;
}
