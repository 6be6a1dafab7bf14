// Object ragdolls: one rigid body per part of the template's collision model,
// kept out of the world (or keyframed at the bones) while the object is
// animated and simulated when the ragdoll is switched on; the bodies of mesh
// collision; and the pushes given to ragdolls.
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/math/kiv_vector.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/physics/collision_material.h"
#include "game/physics/force_action.h"
#include "game/physics/mass_properties.h"
#include "game/physics/part_shapes.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/physics/shape_codes.h"
#include "game/physics/skin_collision.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_shape.h"
#include "platform/physkit/pk_world.h"

namespace {

// Gives an object one rigid body for each part of its collision model, in an array that ends at a
// record with a null body. SetRagdollSimulation is the switch: it binds bodies to skeleton nodes,
// adds them to the physics world, and then either poses them from the animation or writes their
// positions back into the skeleton. Body i, part i and the index taken by the push methods all
// mean the same thing, so the array must keep the model's part order. The rest builds combined
// shapes for mesh collision, queues forces on single bodies and turns the model's constraint
// records into physics constraints.
constexpr uint32_t kNoCollisionLayer = 0x4000;
constexpr uint32_t kKeyframedRagdollLayer = 0x80;
constexpr uint32_t kSimulatedRagdollLayer = 0x860020;

}  // namespace

// --- Bodies ------------------------------------------------------------------------------------

void Object::GetRagdollOrMainBody(int32_t index, PhysicsBody** out) const {
    if (out == nullptr) return;
    *out = nullptr;
    // A negative index selects the object's own body, so the -1 that GetBoneIndex returns for an
    // unknown bone addresses the main body here and not nothing.
    if (index < 0) {
        *out = m_body;
        return;
    }
    if (m_ragdollBodies == nullptr) return;
    // The array ends with a record whose body is null: an index past it has no body.
    for (int32_t i = 0; m_ragdollBodies[i].body != nullptr; ++i) {
        if (i == index) {
            *out = m_ragdollBodies[i].body;
            return;
        }
    }
}

// With a physics world the body is destroyed through it; without one only the reference is
// dropped. Null is accepted.
void Object::ReleaseRigidBody(PhysicsBody* body) {
    if (body == nullptr) return;
    PhysicsWorld* world = GamePhysics();
    if (world != nullptr)
        world->DestroyBody(body);
    else
        body->RemoveReference();
}

// Releases each body up to the null record and then the array made by CreateRagdollBodies. The
// pointer is passed by value, so a member that held the array still has to be cleared by the
// caller.
void Object::ReleaseRagdollBodies(RagdollBody* bodies) {
    if (bodies == nullptr) return;
    for (RagdollBody* b = bodies; b->body != nullptr; ++b) ReleaseRigidBody(b->body);
    delete[] bodies;
}

// Returns a new array that the caller owns and frees with ReleaseRagdollBodies, or null when there
// is no world, no model or no parts. Other methods here take a null array to mean that the object
// has no ragdoll.
RagdollBody* Object::CreateRagdollBodies(PhysicsWorld* world, bool convex, bool sweptBounds) {
    SkinCollisionModel* model = CollisionModelFor(this);
    if (model == nullptr || model->partCount == 0 || world == nullptr) return nullptr;
    // One record more than there are parts: a model with 15 parts gets 16 records, and the last
    // keeps its null body as the end mark.
    auto* bodies = new RagdollBody[model->partCount + 1];
    // All records are cleared before any body is created, so the array is properly ended wherever
    // the next loop stops. The identity offset places a bone exactly at its body until
    // PoseRagdollFromAnimation computes a real one.
    for (uint32_t i = 0; i < model->partCount + 1; ++i) {
        bodies[i].body = nullptr;
        bodies[i].word = 0;
        KIV_Matrix::SetIdentity(bodies[i].m_boneOffset);
    }
    for (uint32_t i = 0; i < model->partCount; ++i) {
        RigidBodyDesc desc;
        SetupPartCollision(this, int32_t(i), convex, false, &desc);
        desc.noSimulation = 1;
        desc.ragdollBody = 1;
        desc.sweptBounds = sweptBounds ? 1 : 0;
        // Body i stands for part i; a body the kit refuses ends the array there.
        bodies[i].body = CreateRigidBody(world, this, &desc);
        if (bodies[i].body == nullptr) break;
    }
    return bodies;
}

// Merges the parts' shapes into one list shape and their masses into one set of mass properties,
// both stored in desc. Of partFlags, bit 0x1 asks for convex shapes and bit 0x100 is passed on as
// the per-sub-part choice. A null model falls back to the object's own.
void Object::BuildMeshCollision(PhysicsWorld*, Object* object, SkinCollisionModel* model, uint32_t partFlags,
                                uint32_t, RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    if (model == nullptr) model = CollisionModelFor(object);
    std::vector<const PK_Shape*> shapes;
    std::vector<MassElement> masses;
    const bool convex = (partFlags & 0x1) != 0;
    const bool perSubPart = (partFlags & 0x100) != 0;
    for (uint32_t i = 0; model != nullptr && i < model->partCount; ++i) {
        RigidBodyDesc part;
        SetupPartCollision(object, int32_t(i), convex, perSubPart, &part, model);
        // A part without a shape is left out of both vectors, which keeps shapes and masses
        // matched entry by entry.
        if (part.shape == nullptr) continue;
        MassElement element;
        ClearMassElement(&element);
        element.properties = part.massProperties;
        // A part with a frame of its own lies at its placement in the model.
        if (const KIV_Matrix* placement = model->parts[i].placement) {
            PK_Transform at;
            float rotation[4];
            // The translation is the fourth column of a row-major 3x4 layout, hence elements 3, 7
            // and 11.
            const float position[3] = {placement->m[3], placement->m[7], placement->m[11]};
            KIV_Matrix::GetQuaternion(*placement, rotation);
            PK_SetTransform(at, rotation, position);
            auto* placed = new PK_TransformShape(part.shape, at);
            // The wrapper becomes the shape that is seen from outside, so it needs the part's user
            // code, or the part could no longer be told from the shape.
            placed->SetUserCode(part.shape->GetUserCode());
            part.shape->RemoveReference();
            part.shape = placed;
            // The mass element gets the same transform as the shape; otherwise the combined centre
            // of mass would ignore where the part lies.
            element.placement = at;
        }
        shapes.push_back(part.shape);
        masses.push_back(element);
        part.shape = nullptr;  // the list below takes it over
    }
    // A shape already in desc is released before it is replaced. If no part yields a shape, desc
    // is left with a null shape and cleared mass properties.
    if (desc->shape != nullptr) desc->shape->RemoveReference();
    desc->shape = nullptr;
    ClearMassProperties(&desc->massProperties);
    if (shapes.empty()) return;
    // A nonzero result means the masses could not be combined. The mass properties are then reset,
    // but the list shape is still built.
    if (CombineMassProperties(&desc->massProperties, masses.data(), int(masses.size())) != 0)
        ClearMassProperties(&desc->massProperties);
    auto* list = new PK_ListShape(shapes.data(), int(shapes.size()));
    list->SetUserCode(SHAPE_CODE_PART_LIST);
    // The references gathered in the loop are dropped only after the list has been constructed,
    // since the shapes must still be alive when it takes them.
    for (const PK_Shape* shape : shapes) shape->RemoveReference();
    desc->shape = list;
}

// --- Switching between animation and simulation -------------------------------------------

void Object::SetRagdollBodiesActive(bool add, bool keyframed, uint32_t layer) {
    PhysicsWorld* world = GamePhysics();
    if (m_ragdollBodies == nullptr || world == nullptr) return;
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    for (RagdollBody* r = m_ragdollBodies; r->body != nullptr; ++r) {
        PhysicsBody* body = r->body;
        // When adding, the caller's layer bits are combined with those of the motion type: layer 0
        // gives 0x860020 for simulated bodies and 0x80 for keyframed ones.
        if (add) {
            if (!world->IsBodyInWorld(body)) world->AddBody(body);
            world->SetBodyKeyframed(body, keyframed);
            world->WakeBody(body);
            SetCollisionLayer(layer | (keyframed ? kKeyframedRagdollLayer : kSimulatedRagdollLayer), body);
        } else {
            // When removing, the keyframed and layer arguments are ignored. Each body is stopped
            // and made keyframed before it leaves the world, so it carries no old speed when it is
            // added again.
            SetCollisionLayer(kNoCollisionLayer, body);
            world->SetBodyKeyframed(body, true);
            world->SetBodyLinearVelocity(body, kStill);
            world->SetBodyAngularVelocity(body, kStill);
            world->WakeBody(body);
            world->RemoveBody(body);
        }
    }
}

// Returns whether simulation was on before the call. Switching on twice repeats only the pose
// step, so a new layer has no effect until the ragdoll has been switched off; switching off when
// already off does nothing.
bool Object::SetRagdollSimulation(bool on, bool poseFromAnimation, bool reevaluate, uint32_t layer) {
    const bool previous = m_hkSimulateEnable != 0;
    PhysicsWorld* world = GamePhysics();
    if (on) {
        if (!previous) {
            // The skeleton's pose layers may have come after the bodies: the
            // bodies are bound to its bones before it follows them.
            BindRagdollBones();
            // The backups are taken once: a second switch-on keeps the first.
            m_hkSimulateCollisionGroupBackup = GetCollisionLayer(nullptr);
            // Both backups must be read before the calls below overwrite the keyframed state and
            // the layer, because switching off restores the object's body from them.
            m_hkSimulatePinnedBackup = IsKeyframed() ? 1 : 0;
            SetKeyframed(true);
            // The object's own body, keyframed now, would keep the speed it
            // had (a flung body's flight) and carry the object away from its
            // ragdoll: it stands still while the ragdoll bodies move.
            static const float kStill[3] = {0.0f, 0.0f, 0.0f};
            SetLinearVelocity(kStill);
            SetAngularVelocity(kStill);
            SetCollisionLayer(kNoCollisionLayer, nullptr);
            SetRagdollBodiesActive(true, false, layer);
            // Set before the pose step because PoseRagdollFromAnimation reads this flag to choose
            // which root transform it uses.
            m_hkSimulateEnable = 1;
        }
        if (poseFromAnimation)
            PoseRagdollFromAnimation(reevaluate, true);
        else
            FollowRagdollBodies();
    } else if (previous) {
        // The ragdoll bodies leave the world before the object's own body gets its motion type and
        // layer back, so the two do not collide with each other in between.
        SetRagdollBodiesActive(false, false, 0);
        if (world != nullptr && m_body != nullptr)
            world->SetBodyKeyframed(m_body, m_hkSimulatePinnedBackup != 0);
        SetCollisionLayer(m_hkSimulateCollisionGroupBackup, nullptr);
        m_hkSimulateEnable = 0;
    }
    return previous;
}

// --- Bones ---------------------------------------------------------------------------------------

int32_t Object::GetCollisionVariant(int32_t lod) const {
    ObjectSystem* system = System();
    return system != nullptr ? system->FindCollisionVariant(m_template, lod) : -1;
}

// Returns the bone node of a part. The test for a negative index comes before the unsigned
// comparison, and an index equal to partCount is already out of range.
const void* Object::GetRagdollBone(int32_t index) {
    SkinCollisionModel* model = CollisionModelFor(this);
    if (model == nullptr || index < 0 || uint32_t(index) >= model->partCount) return nullptr;
    return model->parts[index].boneNode;
}

// Stores each ragdoll body in the skeleton node of its part's bone. FindRagdollBody and the
// constraint code look bodies up through these links, so a bone that was never bound appears to
// have no body.
void Object::BindRagdollBones() {
    CacheSkeleton own(this);
    ObjectSkeleton* skeleton = GetObjectSkeleton(this, &own);
    SkinCollisionModel* model = CollisionModelFor(this);
    if (skeleton == nullptr || model == nullptr || m_ragdollBodies == nullptr) return;
    // Body i stands for part i: both the array and the model must have it.
    for (uint32_t i = 0; i < model->partCount && m_ragdollBodies[i].body != nullptr; ++i) {
        const int32_t node = skeleton->GetNodeIndex(model->parts[i].boneNode);
        if (node >= 0) skeleton->SetNodeBody(node, m_ragdollBodies[i].body);
    }
}

// Finds a body by bone name through the node links that BindRagdollBones sets. A null name means
// the "center" bone, and null comes back when the skeleton, the node or the link is absent.
PhysicsBody* Object::FindRagdollBody(const char* bone) {
    CacheSkeleton own(this);
    ObjectSkeleton* skeleton = GetObjectSkeleton(this, &own);
    if (skeleton == nullptr || skeleton->GetNodeCount() == 0) return nullptr;
    const int32_t node = skeleton->FindNode(bone != nullptr ? bone : "center");
    return node >= 0 ? skeleton->GetNodeBody(node) : nullptr;
}

int32_t Object::GetBoneIndex(const char* bone) {
    PhysicsBody* body = FindRagdollBody(bone);
    if (body == nullptr) return -1;
    // Ragdoll bodies carry the shape of their part: its code names the part.
    const int32_t part = UserCodePart(body->GetShape()->GetUserCode());
    // Any negative part code is reduced to -1, so callers have one value to test for.
    return part >= 0 ? part : -1;
}

// The node of a ragdoll body's part, -1 without one.
namespace {

int32_t PartNode(ObjectSkeleton* skeleton, SkinCollisionModel* model, uint32_t part) {
    if (skeleton == nullptr || model == nullptr || part >= model->partCount) return -1;
    return skeleton->GetNodeIndex(model->parts[part].boneNode);
}

// The matrix with its translation scaled component-wise (divided with divide set).
void ScaleTranslation(KIV_Matrix& m, const float* scale, bool divide) {
    // Dividing skips an axis whose scale is zero and leaves that component as it is, which avoids
    // infinities in the pose.
    for (int i = 0; i < 3; ++i) {
        if (!divide)
            m.m[i * 4 + 3] *= scale[i];
        else if (scale[i] != 0.0f)
            m.m[i * 4 + 3] /= scale[i];
    }
}

}  // namespace

// Moves each body to its bone's animated place. With offset set it also writes the bone's world
// matrix into the skeleton, and with reevaluate set it takes the pose from a fresh evaluation and
// recomputes the body-to-bone offsets that FollowRagdollBodies needs.
void Object::PoseRagdollFromAnimation(bool reevaluate, bool offset) {
    CacheSkeleton own(this);
    ObjectSkeleton* skeleton = GetObjectSkeleton(this, &own);
    SkinCollisionModel* model = CollisionModelFor(this);
    PhysicsWorld* world = GamePhysics();
    if (skeleton == nullptr || model == nullptr || m_ragdollBodies == nullptr || world == nullptr) return;
    // 1: a fresh pose of the collision variant on channels of its own, else the current pose.
    CollisionPose fresh(this, reevaluate);
    const KIV_Matrix root = m_hkSimulateEnable != 0 ? *GetTransformRef() : *GetRootTransformRef();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < model->partCount && m_ragdollBodies[i].body != nullptr; ++i) {
        const SkinCollisionPart& part = model->parts[i];
        const int32_t node = PartNode(skeleton, model, i);
        KIV_Matrix bone, boneWorld;
        // A part whose bone is not in the skeleton, or whose matrix cannot be read, is skipped and
        // its body stays where it was.
        if (node < 0) continue;
        if (!(fresh.IsValid() ? fresh.GetNodeMatrix(part.boneNode, &bone)
                              : skeleton->GetNodeMatrix(node, &bone)))
            continue;
        // 3: the bone in the world; the body sits at the part's frame on it.
        ScaleTranslation(bone, m_scale, false);
        // Multiply takes its result as the middle argument. The chain is root times bone for the
        // bone in the world, then that times the part's reference frame for the body.
        KIV_Matrix::Multiply(bone, boneWorld, root);
        KIV_Matrix reference, placed;
        KIV_Matrix::SetIdentity(reference);
        if (part.reference != nullptr) reference = *part.reference;
        ScaleTranslation(reference, m_scale, false);
        KIV_Matrix::Multiply(reference, placed, boneWorld);
        PhysicsBody* body = m_ragdollBodies[i].body;
        // Speeds are cleared before the move so that the body starts from the animated pose at
        // rest.
        world->SetBodyLinearVelocity(body, kStill);
        world->SetBodyAngularVelocity(body, kStill);
        float rotation[4], position[3];
        DecomposeTransform(placed, rotation, position);
        world->MoveBody(body, position, rotation);
        if (offset) {
            // The scale is divided out of the translation again, which is the same form that
            // FollowRagdollBodies writes to the node.
            ScaleTranslation(boneWorld, m_scale, true);
            skeleton->SetNodeMatrix(node, boneWorld, uint32_t(m_stamp));
        }
        // The offset is the inverse of the scaled reference frame, so body times offset gives the
        // bone back. With a reference that only shifts by 2 upwards the offset is -2, and a body
        // at height 10 puts its bone at 8. A frame that cannot be inverted falls back to identity.
        if (reevaluate && !KIV_Matrix::Invert(reference, m_ragdollBodies[i].m_boneOffset))
            KIV_Matrix::SetIdentity(m_ragdollBodies[i].m_boneOffset);
    }
}

// The reverse of PoseRagdollFromAnimation: reads where the simulation has put each body and writes
// the matching bone matrix into the skeleton. It depends on the m_boneOffset values left by the
// last pose with reevaluate set.
void Object::FollowRagdollBodies() {
    CacheSkeleton own(this);
    ObjectSkeleton* skeleton = GetObjectSkeleton(this, &own);
    SkinCollisionModel* model = CollisionModelFor(this);
    PhysicsWorld* world = GamePhysics();
    if (skeleton == nullptr || model == nullptr || m_ragdollBodies == nullptr || world == nullptr) return;
    for (uint32_t i = 0; i < model->partCount && m_ragdollBodies[i].body != nullptr; ++i) {
        const int32_t node = PartNode(skeleton, model, i);
        if (node < 0) continue;
        float rotation[4], position[3];
        world->GetBodyRotation(m_ragdollBodies[i].body, rotation);
        world->GetBodyPosition(m_ragdollBodies[i].body, position);
        KIV_Matrix body, bone;
        KIV_Matrix::SetFromQuaternion(body, rotation);
        body.m[3] = position[0];
        body.m[7] = position[1];
        body.m[11] = position[2];
        // The translation was filled in by hand after the rotation was set, so its flag must be
        // set by hand too for the matrix to count as having one.
        body.flags |= KIV_MATRIX_TRANSLATION;
        KIV_Matrix::Multiply(m_ragdollBodies[i].m_boneOffset, bone, body);
        ScaleTranslation(bone, m_scale, true);
        skeleton->SetNodeMatrix(node, bone, uint32_t(m_stamp));
    }
}

// --- Pushes --------------------------------------------------------------------------------------

void Object::SetRagdollVelocity(const float* velocity, float factor, int32_t bodyIndex) {
    PhysicsWorld* world = GamePhysics();
    if (m_ragdollBodies == nullptr || world == nullptr || velocity == nullptr) return;
    const float v[3] = {velocity[0] * factor, velocity[1] * factor, velocity[2] * factor};
    for (RagdollBody* r = m_ragdollBodies; r->body != nullptr; ++r) world->SetBodyLinearVelocity(r->body, v);
    PhysicsBody* chosen = nullptr;
    GetRagdollOrMainBody(bodyIndex, &chosen);
    if (chosen == nullptr) return;
    const float push = chosen->GetMass() * 7.0f;
    const float force[3] = {v[0] * push, v[1] * push, v[2] * push};
    QueueBodyForce(force, this, 0.5f, bodyIndex, 0.0f, 0);
}

void Object::ApplyClampedImpulse(float magnitude, const float* direction, int32_t bodyIndex) {
    PhysicsBody* body = nullptr;
    GetRagdollOrMainBody(bodyIndex, &body);
    if (body == nullptr || direction == nullptr) return;
    const float inverse = body->GetInverseMass();
    // An inverse mass of zero marks an immovable body. Its mass is taken as 0, which brings the
    // cap, and with it any positive strength, down to 0.
    const float mass = inverse > 0.0f ? 1.0f / inverse : 0.0f;
    float strength = magnitude * 0.5f;
    if (strength > 1200.0f * mass) strength = 1200.0f * mass;
    const float force[3] = {direction[0] * strength, direction[1] * strength, direction[2] * strength};
    QueueBodyForce(force, this, std::sqrt(0.08f), bodyIndex, 0.0f, 0);
}

void Object::FlingRagdollFromPlayer() {
    Game* game = g_game;
    PhysicsBody* chest = FindRagdollBody("chest");
    if (chest == nullptr || game == nullptr || game->m_player == nullptr) return;
    // Forces are queued by body index and not by pointer, so the chest's place in the array has to
    // be searched for.
    int32_t index = 0;
    while (m_ragdollBodies[index].body != nullptr && m_ragdollBodies[index].body != chest) ++index;
    float here[3], player[3];
    GetRootLocation(here);
    game->m_player->GetRootLocation(player);
    // Points from the player to the object with 15 added to the third component for lift. An
    // object 20 away along x at equal height gives (20, 0, 15), normalized to (0.8, 0, 0.6).
    float direction[3] = {here[0] - player[0], here[1] - player[1], here[2] - player[2] + 15.0f};
    KIV_Vec3NormalizeSafe(direction[0], direction[1], direction[2]);
    // Uses the mass of the object, not of the chest body: at mass 10 the force has length 2000.
    const float push = GetMass() * 200.0f;
    const float force[3] = {direction[0] * push, direction[1] * push, direction[2] * push};
    QueueBodyForce(force, this, 0.2f, index, 0.0f, 0);
}

// --- Constraints ---------------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.14159265f;

// Copies the bytes out, since a record is a plain byte array with no promise of alignment for a
// wider read.
uint32_t ReadWord(const uint8_t* record, size_t at) {
    uint32_t value;
    std::memcpy(&value, record + at, sizeof(value));
    return value;
}

float ReadFloat(const uint8_t* record, size_t at) {
    float value;
    std::memcpy(&value, record + at, sizeof(value));
    return value;
}

// The body of a side of a record: none for a side that names no bone;
// false for a bone the skeleton lacks, or one without a ragdoll body (the
// record then joins nothing).
bool SideBody(const char* bone, ObjectSkeleton* skeleton, PhysicsBody** body) {
    *body = nullptr;
    // A side without a bone name is valid and means the world, so it succeeds with a null body.
    if (bone == nullptr) return true;
    const int32_t node = skeleton != nullptr ? skeleton->FindNode(bone) : -1;
    *body = node >= 0 ? skeleton->GetNodeBody(node) : nullptr;
    return *body != nullptr;
}

// Counts a null body, or one with zero inverse mass, as mass 0, so that only movable bodies add to
// a constraint's strength.
float MassOf(const PhysicsBody* body) {
    const float inverse = body != nullptr ? body->GetInverseMass() : 0.0f;
    return inverse > 0.0f ? 1.0f / inverse : 0.0f;
}

}  // namespace

// Builds a physics constraint from each record of the object's collision model and adds it to the
// kit's world. The bodies must already be bound to the skeleton, because sides are found by bone
// name. A given frame replaces the object's own transform.
void Object::RigidBodiesAddConstraints(Object* object, const KIV_Matrix* frame) {
    if (object == nullptr) return;
    SkinCollisionModel* model = CollisionModelFor(object);
    PhysicsWorld* world = GamePhysics();
    PK_World* kit = world != nullptr ? world->GetKitWorld() : nullptr;
    if (model == nullptr || model->constraints == nullptr || kit == nullptr) return;
    CacheSkeleton own(object);
    ObjectSkeleton* skeleton = GetObjectSkeleton(object, &own);
    const KIV_Matrix transform = frame != nullptr ? *frame : *object->GetTransformRef();
    for (uint32_t c = 0; c < model->constraintCount; ++c) {
        uint8_t* record = model->constraints[c];
        if (record == nullptr) continue;
        PhysicsBody* a = nullptr;
        PhysicsBody* b = nullptr;
        // Bone names are stored in pairs: constraint 3 uses entries 6 and 7. Without a name table
        // both sides count as the world and the record is skipped below.
        const char* boneA = model->constraintBones != nullptr ? model->constraintBones[2 * c] : nullptr;
        const char* boneB = model->constraintBones != nullptr ? model->constraintBones[2 * c + 1] : nullptr;
        if (!SideBody(boneA, skeleton, &a) || !SideBody(boneB, skeleton, &b)) {
            KIV_DebugPrint("RigidBodiesAddConstraints: constraint %u of %s names a bone without a body\n", c,
                           object->GetTemplateName());
            continue;
        }
        // A side that is not set is the world; the kit needs its first body.
        if (a == nullptr) std::swap(a, b);
        if (a == nullptr) continue;
        // Strength grows with the masses joined: bodies of 5 and 3 give 20 * 8 = 160.
        const float strength = 20.0f * (MassOf(a) + MassOf(b));
        float pivot[3], axis[3];
        for (int i = 0; i < 3; ++i) {
            pivot[i] = ReadFloat(record, 28 + 4 * size_t(i)) * object->m_scale[i];
            axis[i] = ReadFloat(record, 40 + 4 * size_t(i));
        }
        // The pivot is a point and takes the whole transform; the axis is a direction and takes
        // only the 3x3 part, as a translation would bend it.
        KIV_Matrix::TransformPoints(pivot, 1, transform, pivot);
        KIV_Matrix::TransformPointsMasked(axis, 1, transform, axis, KIV_MATRIX_HAS_3X3);
        PK_Constraint* made = nullptr;
        // The word at byte 4 selects the constraint type, and the bytes from 52 on mean different
        // things for each type. In type 0 they begin with a second axis, in type 2 with the limit
        // switch.
        switch (int32_t(ReadWord(record, 4))) {
            case 0: {
                float twist[3];
                for (int i = 0; i < 3; ++i) twist[i] = ReadFloat(record, 52 + 4 * size_t(i));
                KIV_Matrix::TransformPointsMasked(twist, 1, transform, twist, KIV_MATRIX_HAS_3X3);
                made = PK_CreateRagdoll(a, b, pivot, twist, axis, std::cos(ReadFloat(record, 76)),
                                        std::sin(ReadFloat(record, 80)), std::sin(ReadFloat(record, 84)),
                                        std::sin(ReadFloat(record, 64)), std::sin(ReadFloat(record, 68)),
                                        strength);
                break;
            }
            case 1:
                KIV_DebugPrint("RigidBodiesAddConstraints: LimitedPoint2Point constraint not supported\n");
                break;
            case 2: {
                // The strength is written back into the model's own record, so the model data is
                // changed by this call.
                std::memcpy(record + 56, &strength, sizeof(strength));
                const bool limited = ReadWord(record, 52) != 0;
                // A plain hinge is made only when there is neither a limit nor a strength. A hinge
                // without limits but with a strength becomes a limited one that spans -pi to pi.
                if (!limited && strength == 0.0f)
                    made = PK_CreateHinge(a, b, pivot, axis);
                else
                    made = PK_CreateLimitedHinge(a, b, pivot, axis, limited ? ReadFloat(record, 60) : -kPi,
                                                 limited ? ReadFloat(record, 64) : kPi, strength);
                break;
            }
            default:
                break;
        }
        if (made == nullptr) continue;
        kit->AddConstraint(made);
        // The creation reference is dropped once the kit's world has the constraint, leaving the
        // world to keep it.
        made->RemoveReference();
    }
}
