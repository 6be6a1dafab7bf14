#include "game/render/cloth_object.h"

#include <cstdio>
#include <cstring>

#include "engine/anim/anm_eval.h"
#include "engine/core/kiv_debug.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry ClothObject::CLASS(BoneDefI)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ClothObject::BoneDefI), 1, nullptr, "ClothObject::BoneDefI"},
    {SAVE_DATA, offsetof(ClothObject::BoneDefI, name), sizeof(ClothObject::BoneDefI::name), 1, nullptr,
     "name"},
    {SAVE_DATA, offsetof(ClothObject::BoneDefI, flags), sizeof(uint32_t), 1, nullptr, "flags"},
    {SAVE_DATA, offsetof(ClothObject::BoneDefI, offsetMat), sizeof(KIV_Matrix), 1, nullptr, "offsetMat"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

const SaveTableEntry ClothObject::CLASS(ClothObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ClothObject), 1, Object::CLASSV(Object), "ClothObject"},
    {SAVE_STRUCT, uint32_t(offsetof(ClothObject, m_boneDefs)), sizeof(BoneDefI), kMaxBoneDefs,
     CLASS(BoneDefI), "m_boneDefs"},
    SAVE_MEMBER(ClothObject, m_boneDefTotal, SAVE_DATA, nullptr),
    SAVE_MEMBER(ClothObject, m_attachmentObject, SAVE_POINTER, nullptr),
    SAVE_MEMBER(ClothObject, m_attachmentStiffness, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kLayer128 = 128;
constexpr uint32_t kLayer256 = 256;

}  // namespace

void ClothObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetBoneDefs(nullptr);
    SetOwner(nullptr);
    m_attachmentStiffness = kStiffness;
    m_simulated = 0;
}

// A movable ragdoll of its own, bound to its skeleton.
void ClothObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    SetMovable();
    desc->ragdollBody = 1;
    desc->ragdollSweptBounds = 0;
    Object::SetupRigidBody(desc);
    if (GetRagdollBodies() != nullptr) BindRagdollBones();
}

void ClothObject::Remove() {
    if (!IsAlive()) return;
    SetOwner(nullptr);
    SetBoneDefs(nullptr);
    Object::Remove();
}

void ClothObject::SetBoneDefs(const BoneDefPair* pairs) {
    m_boneDefTotal = 0;
    for (const BoneDefPair* p = pairs; p != nullptr && p->name != nullptr; ++p) {
        if (m_boneDefTotal == kMaxBoneDefs) {
            KIV_DebugPrint("Cloth %s: more than %u bone definitions, the rest ignored\n", GetTemplateName(),
                           kMaxBoneDefs);
            break;
        }
        BoneDefI& def = m_boneDefs[m_boneDefTotal++];
        std::snprintf(def.name, sizeof(def.name), "%s", p->name);
        def.flags = p->flags;
        KIV_Matrix::SetIdentity(def.offsetMat);
    }
    for (uint32_t i = m_boneDefTotal; i < kMaxBoneDefs; ++i) m_boneDefs[i] = BoneDefI{};
}

void ClothObject::SetOwner(Object* owner) {
    if (owner == m_attachmentObject) return;
    Object* old = m_attachmentObject;
    m_attachmentObject = owner != nullptr ? owner->AddReference() : nullptr;
    if (old != nullptr) old->DropReference();
}

float ClothObject::DriveGain(int32_t subSteps, float subDelta, float stiffness) {
    const float time = float(subSteps) * subDelta;
    return time > 0.0f && 1.0f / time < stiffness ? 1.0f / time : stiffness;
}

// The cloth placed with its first bone on the owner's bone of that name,
// and the ragdoll switched on with the joints that hold it together.
void ClothObject::StartSimulation() {
    Object* owner = m_attachmentObject;
    // The skeleton may have been made after the bodies: the bones must know
    // their bodies before the pinned ones are looked up.
    BindRagdollBones();
    // A pinned body's offset from the owner's bone. Where ragdoll bodies
    // keep the object's frame, that offset is the inverse of the cloth's own
    // bone transform (the object placed so that its bone lies on the owner's).
    // Here a ragdoll body lies in its own bone's frame (its transform is the
    // bone's world transform), so the same target, read in the body's frame,
    // is the owner's bone itself: the offset is the identity.
    for (uint32_t i = 0; i < m_boneDefTotal; ++i)
        if ((m_boneDefs[i].flags & BONE_PINNED) && FindRagdollBody(m_boneDefs[i].name) != nullptr)
            KIV_Matrix::SetIdentity(m_boneDefs[i].offsetMat);
    // The garment's own pose taken back from its first bone, then onto the
    // owner's (a bone either lacks leaves the cloth where it is).
    KIV_Matrix place;
    if (PlaceOnOwner(&place)) SetTransform(false, &place);
    SetRagdollSimulation(true, true, false, 0);
    // The joints that hold the garment's pieces together.
    RigidBodiesAddConstraints(this);
    for (int channel = 0; channel < 4; ++channel)
        if (AnimInfo* info = GetAnimInfo(channel)) info->animFlags |= ANIM_HOLD;
    // The garment swings about its owner: the landscape grid keeps it in its
    // overflow cell rather than re-binning it every frame.
    SetFlags(OBJ_GRID_OVERFLOW, true);
    m_simulated = 1;
    if (DebugChannel_IsActive()) {
        int bodies = 0, pinned = 0;
        for (const RagdollBody* b = GetRagdollBodies(); b != nullptr && b->body != nullptr; ++b) ++bodies;
        for (uint32_t i = 0; i < m_boneDefTotal; ++i)
            if ((m_boneDefs[i].flags & BONE_PINNED) && FindRagdollBody(m_boneDefs[i].name) != nullptr)
                ++pinned;
        float at[3];
        GetLocation(at);
        char line[160];
        std::snprintf(line, sizeof(line), "cloth %s on %s bodies %d pinned %d at %.1f %.1f %.1f",
                      GetTemplateName(), owner->GetTemplateName(), bodies, pinned, double(at[0]),
                      double(at[1]), double(at[2]));
        DebugChannel_Note(line);
    }
}

bool ClothObject::PlaceOnOwner(KIV_Matrix* place) {
    KIV_Matrix own, back, ownerBone;
    if (m_boneDefTotal == 0 ||
        !GetBoneTransform(this, m_boneDefs[0].name, &own, false, nullptr, nullptr, false, 0, false) ||
        !KIV_Matrix::Invert(own, back) ||
        !GetBoneTransform(m_attachmentObject, m_boneDefs[0].name, &ownerBone, true, nullptr, nullptr, true, 0,
                          false))
        return false;
    KIV_Matrix::Multiply(back, *place, ownerBone);
    return true;
}

void ClothObject::ResumeSimulation() {
    BindRagdollBones();
    if (PhysicsWorld* world = GamePhysics())
        for (const RagdollBody* r = GetRagdollBodies(); r != nullptr && r->body != nullptr; ++r)
            if (!world->IsBodyInWorld(r->body)) world->AddBody(r->body);
    KIV_Matrix place;
    RigidBodiesAddConstraints(this, PlaceOnOwner(&place) ? &place : nullptr);
    m_simulated = 1;
}

void ClothObject::Update() {
    Object* owner = m_attachmentObject;
    if (owner == nullptr) return;
    if (!owner->IsAlive()) {
        Remove();
        return;
    }
    owner->Process();
    if (!m_simulated) {
        if ((GetFlags() & OBJ_GRID_OVERFLOW) != 0)
            ResumeSimulation();
        else
            StartSimulation();
    }
    PhysicsWorld* world = GamePhysics();
    Game* game = g_game;
    const float gain = DriveGain(game != nullptr ? game->m_subSteps : 1,
                                 game != nullptr ? game->m_subDelta : 0.0f, m_attachmentStiffness);
    for (uint32_t i = 0; i < m_boneDefTotal; ++i) {
        BoneDefI& def = m_boneDefs[i];
        PhysicsBody* body = FindRagdollBody(def.name);
        if (body == nullptr) continue;
        if (def.flags & BONE_KEYFRAMED) {
            if (world != nullptr) world->SetBodyKeyframed(body, true);
            def.flags &= ~BONE_KEYFRAMED;
        }
        if (def.flags & BONE_LAYER_128) {
            if (GetCollisionLayer(body) != kLayer128) SetCollisionLayer(kLayer128, body);
            def.flags &= ~BONE_LAYER_128;
        }
        if (def.flags & BONE_LAYER_256) {
            if (GetCollisionLayer(body) != kLayer256) SetCollisionLayer(kLayer256, body);
            def.flags &= ~BONE_LAYER_256;
        }
        KIV_Matrix ownerBone, target;
        if ((def.flags & BONE_PINNED) && world != nullptr &&
            GetBoneTransform(owner, def.name, &ownerBone, true, nullptr, nullptr, true, 0, false)) {
            KIV_Matrix::Multiply(def.offsetMat, target, ownerBone);
            float rotation[4], position[3];
            DecomposeTransform(target, rotation, position);
            world->DriveKeyframed(body, position, rotation, gain);
        }
    }
    // The garment is drawn where its bodies are.
    FollowRagdollBodies();
}

// A caller that reads one of the garment's bones evaluates it from the
// garment's animation under a stamp of its own (an older one included),
// which knows nothing of the bodies: the pinned chest comes back at its rest
// place taken as a world place, near the world's origin, and the drawing
// would take it so. Play puts the bodies' pose back at the next update; while
// the game stands still (paused, the saving page and its thumbnail, the pause
// after a load) there is none. So each drawing takes the bodies' pose again
// under a new stamp (a handful of bones).
void ClothObject::Render() {
    ANM_Cache* cache = GetAnimInstance();
    if (m_simulated && cache != nullptr) {
        m_stamp = int32_t(ANM_NewStamp(cache));
        FollowRagdollBodies();
    }
    Object::Render();
}
