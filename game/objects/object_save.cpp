// The save operations every game object shares: its table walked by the save
// archive, then its rigid bodies, ragdoll bodies and path nodes.
//
// Rigid-body record (little-endian; preceded in the stream by its u32 size,
// 0 for no body, 64 for a fixed body, 144 for a movable one):
//   0   u32 flags: 1 fixed, 2 keyframed, 4 held by the object's world anchor
//   4   u32 body word A: the body's dynamic kind
//   8   u32 body word B: its sleep state (1 awake, 2 never sleeps)
//   12  u32 collision filter
//   16  position (4 floats), 32 orientation quaternion (4 floats),
//   48  centre of mass in the body's space (4 floats)
//   64  motion state, 12 floats: mass, linear and angular damping, friction,
//       restitution, sleep timer, inertia tensor xx yy zz xy xz yz
//   112 linear velocity (4 floats), 128 angular velocity (4 floats)
// Applying a record gives the body back everything it describes, so that a
// body at rest stays at rest where it was and one in flight flies on.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/kiv_bytes.h"
#include "game/ai/pathing_grid.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/save/save_archive.h"
#include "game/world/game.h"
#include "platform/physkit/pk_body.h"

namespace {

constexpr uint32_t kBodyFixed = 0x1;
constexpr uint32_t kBodyKeyframed = 0x2;
constexpr uint32_t kBodyAnchored = 0x4;
constexpr uint32_t kSleepAwake = 0x1;
constexpr uint32_t kSleepNever = 0x2;
constexpr uint32_t kFixedRecordSize = 64;
constexpr uint32_t kMovableRecordSize = 144;
constexpr uint32_t kMaxRagdollRecords = 64;
constexpr uint32_t kMaxPathNodes = 4096;



void PutFloats(uint8_t* at, const float* v, int n) {
    std::memcpy(at, v, sizeof(float) * size_t(n));
}

// The centre of mass and the motion state are handed to the physics kit,
// which builds the body's principal frame from them: finite numbers, a mass
// and principal moments that are not negative.
bool IsSoundMotionState(const uint8_t* record) {
    float values[15];
    std::memcpy(values, record + 48, 12);
    std::memcpy(values + 3, record + 64, 48);
    for (float v : values)
        if (!std::isfinite(v)) return false;
    const float* motion = values + 3;
    return motion[0] >= 0.0f && motion[6] >= 0.0f && motion[7] >= 0.0f && motion[8] >= 0.0f;
}

uint32_t EncodeBody(const Object* owner, const PhysicsBody* body, uint8_t* out) {
    std::memset(out, 0, kMovableRecordSize);
    if (body == nullptr) return 0;
    uint32_t flags = 0;
    if (body->IsFixed()) flags |= kBodyFixed;
    if (body->IsKeyframed()) flags |= kBodyKeyframed;
    if (owner != nullptr && owner->GetBody() == body && owner->HasAnchor()) flags |= kBodyAnchored;
    KIV_PutU32(out, flags);
    KIV_PutU32(out + 4, uint32_t(body->GetDynamicKind()));
    uint32_t sleep = 0;
    if (body->IsActive()) sleep |= kSleepAwake;
    if (!body->GetDeactivation()) sleep |= kSleepNever;
    KIV_PutU32(out + 8, sleep);
    KIV_PutU32(out + 12, body->GetFilterInfo());
    float v[4] = {};
    body->GetPosition(v);
    PutFloats(out + 16, v, 4);
    body->GetRotation(v);
    PutFloats(out + 32, v, 4);
    float centre[4] = {};
    body->GetCentreOfMass(centre);
    PutFloats(out + 48, centre, 4);
    if (body->IsFixed()) return kFixedRecordSize;
    float inertia[9];
    body->GetInertia(inertia);
    const float motion[12] = {body->GetMass(),
                              body->GetLinearDamping(),
                              body->GetAngularDamping(),
                              body->GetFriction(),
                              body->GetRestitution(),
                              body->GetSleepTimer(),
                              inertia[0],
                              inertia[4],
                              inertia[8],
                              inertia[1],
                              inertia[2],
                              inertia[5]};
    PutFloats(out + 64, motion, 12);
    float velocity[4] = {};
    body->GetLinearVelocity(velocity);
    PutFloats(out + 112, velocity, 4);
    float spin[4] = {};
    body->GetAngularVelocity(spin);
    PutFloats(out + 128, spin, 4);
    return kMovableRecordSize;
}

void ApplyBody(Object* owner, PhysicsBody* body, const uint8_t* record, uint32_t size) {
    if (body == nullptr || size == 0) return;
    PhysicsWorld* world = GamePhysics();
    const uint32_t flags = KIV_GetU32(record);
    const bool mainBody = owner != nullptr && owner->GetBody() == body;
    // The anchor goes first: the body is placed free and held again afterwards.
    if (mainBody && ((flags & kBodyAnchored) == 0 || body->IsFixed())) owner->DetachAnchor();
    float position[4], rotation[4], centre[4];
    std::memcpy(position, record + 16, 16);
    std::memcpy(rotation, record + 32, 16);
    std::memcpy(centre, record + 48, 16);
    body->SetFilterInfo(KIV_GetU32(record + 12));
    body->SetDynamicKind(int(KIV_GetU32(record + 4)));
    if (world != nullptr && !body->IsFixed()) world->SetBodyKeyframed(body, (flags & kBodyKeyframed) != 0);
    const bool movable = size == kMovableRecordSize && !body->IsFixed();
    if (movable) {
        float motion[12];
        std::memcpy(motion, record + 64, sizeof(motion));
        const float inertia[9] = {motion[6],  motion[9],  motion[10], motion[9], motion[7],
                                  motion[11], motion[10], motion[11], motion[8]};
        // Rebuilding the mass properties takes the body out of the world and
        // back: only when the saved ones differ from the body's own.
        float haveCentre[3], haveInertia[9];
        body->GetCentreOfMass(haveCentre);
        body->GetInertia(haveInertia);
        if (body->GetMass() != motion[0] || std::memcmp(haveCentre, centre, 12) != 0 ||
            std::memcmp(haveInertia, inertia, sizeof(inertia)) != 0)
            body->SetMassProperties(motion[0], centre, inertia);
        body->SetDamping(motion[1], motion[2]);
        body->SetFriction(motion[3]);
        body->SetRestitution(motion[4]);
    }
    if (world != nullptr)
        world->MoveBody(body, position, rotation);
    else
        body->SetPositionAndRotation(position, rotation);
    if (movable) {
        float velocity[4], spin[4], timer = 0.0f;
        std::memcpy(velocity, record + 112, 16);
        std::memcpy(spin, record + 128, 16);
        std::memcpy(&timer, record + 64 + 20, 4);
        if (world != nullptr) {
            world->SetBodyLinearVelocity(body, velocity);
            world->SetBodyAngularVelocity(body, spin);
        } else {
            body->SetLinearVelocity(velocity);
            body->SetAngularVelocity(spin);
        }
        // Placing and pushing woke the body: its own sleep state last.
        const uint32_t sleep = KIV_GetU32(record + 8);
        body->SetDeactivation((sleep & kSleepNever) == 0);
        body->SetSleepTimer(timer);
        if ((sleep & kSleepAwake) == 0 && body->GetWorld() != nullptr) body->Sleep();
    }
    if (mainBody && (flags & kBodyAnchored) != 0 && !body->IsFixed() && !owner->HasAnchor())
        owner->AttachAnchor();
}

void WriteBody(SaveArchive& archive, const Object* owner, const PhysicsBody* body) {
    uint8_t record[kMovableRecordSize];
    const uint32_t size = EncodeBody(owner, body, record);
    archive.WriteU32(size);
    if (size != 0) archive.WriteBytes(record, size);
}

// A vector that can take part in the world's sums: every component finite,
// and their squares too (a coordinate of 3e38 is finite, its distance is not).
bool IsUsableVector(const float* v, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += v[i] * v[i];
    return std::isfinite(sum);
}

// The saved place, rotation and velocities of a body record: a damaged
// save must not put a body where the world's sums break.
bool IsUsableBodyRecord(const uint8_t* record, uint32_t size) {
    float v[4];
    for (uint32_t at : {16u, 32u, 112u, 128u}) {
        if (at >= size) break;
        std::memcpy(v, record + at, sizeof(v));
        if (!IsUsableVector(v, at == 32u ? 4 : 3)) return false;
    }
    return true;
}

// Reads one size-prefixed record and applies it to the body (none: dropped).
bool ReadBody(SaveArchive& archive, Object* owner, PhysicsBody* body) {
    uint32_t size = 0;
    if (!archive.ReadU32(&size)) return false;
    if (size != 0 && size != kFixedRecordSize && size != kMovableRecordSize) {
        archive.Fail("a saved rigid body of an unknown size");
        return false;
    }
    uint8_t record[kMovableRecordSize] = {};
    if (size != 0 && !archive.ReadBytes(record, size)) return false;
    if (!IsUsableBodyRecord(record, size)) {
        archive.Fail("a saved body's position, rotation or velocity is not a finite number");
        return false;
    }
    if (size == kMovableRecordSize && !IsSoundMotionState(record)) {
        archive.Fail("a saved rigid body's mass properties are no usable numbers");
        return false;
    }
    ApplyBody(owner, body, record, size);
    return true;
}

uint32_t RagdollCount(const RagdollBody* bodies) {
    uint32_t n = 0;
    while (bodies != nullptr && bodies[n].body != nullptr && n < kMaxRagdollRecords) ++n;
    return n;
}

}  // namespace

void Object::SaveGather() {
    if (SaveArchive* archive = SaveArchive::Active()) archive->GatherRecord(this, GetSaveTable());
}

void Object::SaveWrite() {
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    archive->WriteRecord(this, GetSaveTable());
    WriteBody(*archive, this, m_body);
    const uint32_t ragdolls = RagdollCount(m_ragdollBodies);
    archive->WriteU32(ragdolls);
    for (uint32_t i = 0; i < ragdolls; ++i) WriteBody(*archive, this, m_ragdollBodies[i].body);
    uint32_t nodes = 0;
    for (auto* node = static_cast<const PathNode*>(m_path.path); node != nullptr && nodes < kMaxPathNodes;
         node = node->next)
        ++nodes;
    if (nodes == 0) {
        archive->WriteU32(0);
        return;
    }
    std::vector<uint8_t> records(4 + size_t(nodes) * PATH_NODE_RECORD_SIZE);
    const uint32_t used = PathingGrid::WritePathRecords(this, records.data(), uint32_t(records.size()));
    if (used >= 4) {
        archive->WriteBytes(records.data(), used);
    } else {
        archive->WriteU32(0);
    }
}

void Object::SaveResolve() {
    if (SaveArchive* archive = SaveArchive::Active()) archive->PrepareRecord(this, GetSaveTable());
    // The saved memberships are restored from the save; the current ones go.
    RemoveFromAllLists();
    if (ObjectSystem* system = System()) system->TakeOffReferenceList(this);
}

void Object::SaveRead() {
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    // The path the new object may have is replaced by the saved one.
    if (m_path.path != nullptr) PathingGrid::ClearPath(this);
    archive->ReadRecord(this, GetSaveTable());
    if (!PathingGrid::HasUsableClip(this)) {
        archive->Fail("a saved path's motion clip is no usable curve");
        return;
    }
    if (!ReadBody(*archive, this, m_body)) return;
    uint32_t ragdolls = 0;
    if (!archive->ReadU32(&ragdolls)) return;
    if (ragdolls > kMaxRagdollRecords) {
        archive->Fail("more saved ragdoll bodies than an object has");
        return;
    }
    const uint32_t have = RagdollCount(m_ragdollBodies);
    for (uint32_t i = 0; i < ragdolls; ++i)
        if (!ReadBody(*archive, this, i < have ? m_ragdollBodies[i].body : nullptr)) return;
    uint32_t nodes = 0;
    if (!archive->ReadU32(&nodes)) return;
    if (nodes > kMaxPathNodes) {
        archive->Fail("a saved path longer than a path may be");
        return;
    }
    for (uint32_t i = 0; i < nodes; ++i) {
        uint8_t record[PATH_NODE_RECORD_SIZE];
        if (!archive->ReadBytes(record, PATH_NODE_RECORD_SIZE)) return;
        PathingGrid::RestorePathNode(this, record);
    }
    PathingGrid::RestorePathNode(this, nullptr);
    // The cached transform is rebuilt from the restored body.
    m_transformStamp = -1.0f;
    RefreshTransform();
    MarkSceneDirty();
    float at[3] = {};
    GetLocation(at);
    if (!IsUsableVector(at, 3)) archive->Fail("a saved object's position is not a finite number");
}
