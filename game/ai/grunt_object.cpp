// The grunts' hand-to-hand partnering, the fake platoon (a platoon drawn as
// one model) and the ladder a trooper carries.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/ai/squad_object.h"
#include "game/ai/ai_helpers.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/game.h"

using namespace ai_helpers;

// --- Grunt partners -------------------------------------------------------------------------------

bool GruntObject::AcceptFightPartner(Object* attacker) {
    if (IsDead()) return false;
    if ((m_flags & (AI_LEDGE_DEATH | AI_HAND_TO_HAND | AI_TURRET_GUNNER | AI_BEHIND_BARRICADE | AI_SCARED_RUN)) != 0)
        return false;
    if ((m_flags2 & (AI2_TOWER | AI2_WINDOW)) != 0 || (m_flags3 & AI3_STUNNED) != 0) return false;
    if (m_icData.m_pTarget != nullptr || m_parachute != nullptr || !HasContact()) return false;
    m_flags |= AI_HAND_TO_HAND;
    CancelMoveForce();
    CancelTurnForce();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(kStill);
    Anchor();
    StopTurning();
    if (dynamic_cast<BowGruntObject*>(this) != nullptr) SetKeyframed(true);
    Hold(m_icData.m_pTarget, attacker);
    PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0, 0.5f, 0.5f);
    SetState(AI_STATE_FIGHT_DONE);
    return true;
}

// --- FakeGruntObject ------------------------------------------------------------------------------

namespace {

const char* const kMemberPrefix[4] = {"ref_grunt_0", "ref_regular_0", "ref_captain_0", "ref_torch_0"};
const char* const kMemberDeathFx[4] = {"FX_platoon_grunt_die", "FX_platoon_regular_die",
                                       "FX_platoon_captain_die", "FX_platoon_torch_die"};
constexpr uint32_t kPlatoonDeathTrigger = 27;

FxSystem* Effects() {
    return g_game != nullptr ? g_game->m_fx : nullptr;
}

}  // namespace

FakeGruntObject::~FakeGruntObject() {
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
}

void FakeGruntObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    m_numCaptains = m_numGrunts = m_numRegular = m_numTorch = m_total = 0;
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
    std::memset(m_memberAlive, 0, sizeof(m_memberAlive));
    SetMovable();
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    AddToList(SystemList(OBJLIST_TARGETS_10));
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    // The platoon turns about z only; a body without a finite mass (static
    // or keyframed) keeps the inertia it has.
    const float mass = GetMass();
    if (std::isfinite(mass) && mass > 0.0f) LockRotationToZ(20000.0f * mass);
    LevelProps(this, propertyTable, instanceValues).Float("kill_range", 60.0f, &m_killRange);
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    SetVisible(false);
    m_firstTimeslice = 1;
}

void FakeGruntObject::SetupRigidBody(RigidBodyDesc* desc) {
    float radius = 0.0f;
    if (Object::GetFloatProperty(0.0f, "collision_radius", &radius, this, nullptr, nullptr) != 0) {
        m_collisionRadius = radius;
    } else {
        float minimum[3] = {}, maximum[3] = {};
        GetBoundingBox(minimum, maximum);
        m_collisionRadius = 0.5f * ((maximum[0] - minimum[0]) + (maximum[1] - minimum[1]));
    }
    Object::SetupRigidBody(desc);
    if (desc != nullptr) desc->collisionFilterInfo = 0x4000;
}

void FakeGruntObject::SetMemberCounts(int32_t grunts, int32_t regular, int32_t captains, int32_t total) {
    m_numGrunts = grunts;
    m_numRegular = regular;
    m_numCaptains = captains;
    m_total = total < 0 ? 0 : (total > kMaxMembers ? kMaxMembers : total);
    m_numTorch = m_total - grunts - regular - captains;
    if (m_numTorch < 0) m_numTorch = 0;
    for (int i = 0; i < kMaxMembers; ++i) m_memberAlive[i] = i < m_total;
}

FakeGruntObject::MemberKind FakeGruntObject::GetMemberKind(int32_t index) const {
    if (index < m_numGrunts) return MEMBER_GRUNT;
    if (index < m_numGrunts + m_numRegular) return MEMBER_REGULAR;
    if (index < m_numGrunts + m_numRegular + m_numCaptains) return MEMBER_CAPTAIN;
    return MEMBER_TORCH;
}

void FakeGruntObject::GetMemberRefName(int32_t index, char* out) const {
    const MemberKind kind = GetMemberKind(index);
    int32_t within = index;
    if (kind >= MEMBER_REGULAR) within -= m_numGrunts;
    if (kind >= MEMBER_CAPTAIN) within -= m_numRegular;
    if (kind >= MEMBER_TORCH) within -= m_numCaptains;
    // The digit is written as a character: past 9 it becomes the character
    // after '9', a name no model has.
    std::snprintf(out, 32, "%s%c", kMemberPrefix[kind], char('0' + within));
}

void FakeGruntObject::Damage(DamageRecord* record) {
    if (record == nullptr || IsDead()) return;
    for (int32_t i = 0; i < m_total; ++i) {
        if (!m_memberAlive[i]) continue;
        char name[32];
        GetMemberRefName(i, name);
        KIV_Matrix at;
        if (!GetBoneTransform(this, name, &at, true, nullptr, nullptr, true, 0, false)) continue;
        const float point[3] = {at.m[3], at.m[7], at.m[11]};
        if (DistanceSquared(point, record->point) > m_killRange * m_killRange) continue;
        m_memberAlive[i] = false;
        FreeParticle(i);
        FxCreateParams params;
        params.flags = FX_PLACE_MATRIX;
        KIV_Matrix::SetIdentity(params.matrix);
        float away[3] = {point[0] - record->point[0], point[1] - record->point[1], 0.0f};
        const float length = std::sqrt(away[0] * away[0] + away[1] * away[1]);
        if (length > 0.0f) {
            // The effect's forward (its -y) points away from the hit.
            params.matrix.m[1] = -away[0] / length;
            params.matrix.m[5] = -away[1] / length;
            params.matrix.m[0] = -away[1] / length;
            params.matrix.m[4] = away[0] / length;
        }
        params.matrix.m[3] = point[0];
        params.matrix.m[7] = point[1];
        params.matrix.m[11] = point[2];
        FxCreate(false, Effects(), kMemberDeathFx[GetMemberKind(i)], &params);
        if (ObjectSystem* system = System()) system->SendTrigger(this, kPlatoonDeathTrigger);
    }
}

void FakeGruntObject::Remove() {
    for (int32_t i = 0; i < kMaxMembers; ++i) FreeParticle(i);
    GenericAIObject::Remove();
}

// --- GruntLadderObject ----------------------------------------------------------------------------

void GruntLadderObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    for (int list : {OBJLIST_TARGETS_8, OBJLIST_AI, OBJLIST_TARGETS_12, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10,
                     OBJLIST_TARGETS_14})
        RemoveFromList(SystemList(list));
    if (GetBody() != nullptr) SetCollisionLayer(0x4000, nullptr);
}

void GruntLadderObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    Object::SetupRigidBody(desc);
    if (desc != nullptr) desc->collisionFilterInfo = 0x4000;
}

void GruntLadderObject::Kill(DamageRecord* record) {
    Object::Kill(record);
}
