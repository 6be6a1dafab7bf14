// The per-frame updates of the AI classes that replace or wrap the shared
// GenericAIObject update: the fake platoon's cycle, the squad's resume
// check, the polewart's grazing, the goliath's fireball throwing, the
// fireball's blast, the monk's levitation and the shrub patrol's speed trap.
// The turret guns' update is with their class (turret_gun.cpp).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/squad_object.h"
#include "game/ai/ai_helpers.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/level/level_manager.h"
#include "game/objects/object_factory.h"
#include "game/physics/speed_trap_shape.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr int32_t kStatePlayIC = 100;
constexpr uint32_t kPlatoonReleased = 0x40000000u;
constexpr uint32_t kTroopLayer = 0x120000;
constexpr int kPlatoonPool = 2;
constexpr uint32_t kLoopAnim = 129, kOnceAnim = 128;

const char* const kPointPrefix[4] = {"ref_grunt_0", "ref_regular_0", "ref_captain_0", "ref_torch_0"};
const char* const kTroopTemplate[4] = {"grunt", "grunt_regular", "captain", "grunt"};

ParticlePool* PlatoonPool() {
    Game* game = g_game;
    FxSystem* fx = game != nullptr ? game->m_fx : nullptr;
    return fx != nullptr ? fx->GetParticlePool(kPlatoonPool) : nullptr;
}

int32_t ArmyPauseCount() {
    Game* game = g_game;
    return game != nullptr ? game->m_aiGlobals.armyPauseCount : 0;
}

}  // namespace

// --- FakeGruntObject ------------------------------------------------------------------------------

void FakeGruntObject::FreeParticle(int32_t index) {
    if (index < 0 || index >= kMaxMembers || m_particles[index] == nullptr) return;
    if (ParticlePool* pool = PlatoonPool()) pool->FreeParticle(m_particles[index]);
    m_particles[index] = nullptr;
}

bool FakeGruntObject::PointAt(int32_t index, float* out) {
    const MemberKind kind = GetMemberKind(index);
    int32_t within = index;
    if (kind >= MEMBER_REGULAR) within -= m_numGrunts;
    if (kind >= MEMBER_CAPTAIN) within -= m_numRegular;
    if (kind >= MEMBER_TORCH) within -= m_numCaptains;
    char name[40];
    std::snprintf(name, sizeof(name), "%s%d", kPointPrefix[kind], int(within));
    KIV_Matrix at;
    if (!GetBoneTransform(this, name, &at, true, nullptr, nullptr, true, 0, false)) return false;
    out[0] = at.m[3];
    out[1] = at.m[7];
    out[2] = at.m[11];
    return true;
}

void FakeGruntObject::SetUpPoints() {
    // Count the points of each kind, from the stored counts upwards while the
    // bone exists; a platoon keeps at most kMaxMembers points.
    int32_t* counts[4] = {&m_numGrunts, &m_numRegular, &m_numCaptains, &m_numTorch};
    int32_t total = 0;
    for (int kind = 0; kind < 4; ++kind) {
        int32_t& count = *counts[kind];
        if (count < 0) count = 0;
        if (total + count > kMaxMembers) count = kMaxMembers - total;
        while (total + count < kMaxMembers) {
            char name[40];
            std::snprintf(name, sizeof(name), "%s%d", kPointPrefix[kind], int(count));
            if (!HasBone(name)) break;
            ++count;
        }
        total += count;
    }
    m_total = total;
    if (m_total == 0) {
        KIV_DebugPrint("Fake Grunt has no valid ref points\nDeactivating\n'%s'", GetTemplateName());
        Remove();
        return;
    }
    ParticlePool* pool = PlatoonPool();
    for (int32_t i = 0; i < m_total; ++i) {
        T_Particle* p = pool != nullptr ? pool->NewParticle() : nullptr;
        if (p == nullptr) {
            m_total = i;
            break;
        }
        float at[3] = {};
        if (!PointAt(i, at)) GetLocation(at);
        std::memcpy(p->position, at, sizeof(at));
        std::memcpy(p->lastposition, at, sizeof(at));
        p->lifetime = 31104000.0f;
        p->size = 8.0f;
        p->cpack = 0x0FFFFFFFu;
        p->cpack_value = 1.0f;
        if (GetMemberKind(i) == MEMBER_CAPTAIN) {
            p->uLeft = 0.25f, p->uRight = 0.375f, p->vTop = 0.51f, p->vBottom = 0.624f;
        } else {
            p->uLeft = 0.0f, p->uRight = 0.25f, p->vTop = 0.625f, p->vBottom = 0.875f;
        }
        m_particles[i] = p;
    }
    for (int32_t i = 0; i < kMaxMembers; ++i) m_memberAlive[i] = i < m_total;
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "platoon %s points %d", GetTemplateName(), int(m_total));
        DebugChannel_Note(line);
    }
}

void FakeGruntObject::ReleaseTroop() {
    Game* game = g_game;
    int32_t index = 0;
    while (index < m_total && m_particles[index] == nullptr) ++index;
    if (index < m_total) {
        float at[3] = {};
        if (!PointAt(index, at)) std::memcpy(at, m_particles[index]->position, sizeof(at));
        const MemberKind kind = GetMemberKind(index);
        FreeParticle(index);
        m_memberAlive[index] = false;
        KIV_Matrix placement;
        GetTransform(&placement);
        placement.m[3] = at[0];
        placement.m[7] = at[1];
        placement.m[11] = at[2];
        Object* made = CreateObject(nullptr, kTroopTemplate[kind], System(), &placement, GetSpawnFlags(), nullptr,
                                    nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
        // A refused troop gets no orders.
        if (auto* troop = dynamic_cast<GenericAIObject*>(made)) {
            if (game != nullptr) ++game->m_missionInfo.stats[1];
            troop->AddToList(SystemList(OBJLIST_ARMY));
            uint32_t ladder = 0;
            if (kind == MEMBER_GRUNT || kind == MEMBER_REGULAR)
                ladder = troop->PickLadderPath(m_armyTags[2], m_armyTags[3]);
            if (ladder != 0) {
                troop->GoPlantLadder(ladder);
            } else {
                troop->FollowSplineGroup(m_armyTags[0], m_armyTags[1], 0, 0);
                troop->SetCollisionLayer(kTroopLayer, nullptr);
                troop->DropToGround(1000.0f, 10000.0f);
            }
        } else if (made != nullptr && game != nullptr) {
            ++game->m_missionInfo.stats[1];
        }
    }
    bool more = false;
    for (int32_t i = 0; i < m_total; ++i) more = more || m_particles[i] != nullptr;
    if (more)
        m_stateTimer = RandRange(0.1f, 0.2f);
    else
        Remove();
}

void FakeGruntObject::Update() {
    if (IsDead()) return;
    const float dt = Dt();
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    // 1
    if (m_firstTimeslice != 0) {
        m_firstTimeslice = 0;
        SetUpPoints();
        return;
    }
    // 2
    if (m_state == AI_STATE_IC_PAUSE) {
        if (CountArmyTroops() < ArmyPauseCount()) {
            if (g_game != nullptr) g_game->m_aiGlobals.armyPauseCount = g_game->m_aiGlobals.armyMaxGrunts;
            SetKeyframed(false);
            SetState(kStatePlayIC);
        }
        return;
    }
    // 3
    if ((m_flags & kPlatoonReleased) == 0) {
        if (CountArmyTroops() >= ArmyPauseCount()) {
            SetLinearVelocity(kStill);
            if (g_game != nullptr) g_game->m_aiGlobals.armyPauseCount = g_game->m_aiGlobals.armyUnpauseCount;
            SetKeyframed(true);
            SetState(AI_STATE_IC_PAUSE);
            return;
        }
        GenericAIObject::Update();
        if (IsDead()) return;
        if ((m_flags & kPlatoonReleased) != 0) SetLinearVelocity(kStill);
        for (int32_t i = 0; i < m_total; ++i) {
            T_Particle* p = m_particles[i];
            float at[3];
            if (p == nullptr || !PointAt(i, at)) continue;
            std::memcpy(p->position, at, sizeof(at));
            std::memcpy(p->lastposition, at, sizeof(at));
        }
        return;
    }
    // 4
    if (CountArmyTroops() >= ArmyPauseCount()) return;
    m_stateTimer -= dt;
    if (m_stateTimer <= 0.0f) ReleaseTroop();
}

// After the shared data: the number of points, the points of each kind, the
// army's tags, then each point's particle as its position in pool 2's
// active list (-1 for a point whose troop has left).
void FakeGruntObject::SaveWrite() {
    GenericAIObject::SaveWrite();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    ParticlePool* pool = PlatoonPool();
    archive->WriteU32(uint32_t(m_total));
    for (int32_t count : {m_numGrunts, m_numRegular, m_numCaptains, m_numTorch}) archive->WriteU32(uint32_t(count));
    for (uint32_t tag : m_armyTags) archive->WriteU32(tag);
    for (int32_t i = 0; i < m_total; ++i)
        archive->WriteU32(uint32_t(pool != nullptr ? pool->IndexOf(m_particles[i]) : -1));
}

void FakeGruntObject::SaveRead() {
    GenericAIObject::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr || archive->Failed()) return;
    uint32_t total = 0, counts[4] = {};
    if (!archive->ReadU32(&total)) return;
    for (uint32_t& count : counts)
        if (!archive->ReadU32(&count)) return;
    if (total > uint32_t(kMaxMembers) || counts[0] > total || counts[1] > total || counts[2] > total ||
        counts[3] > total || counts[0] + counts[1] + counts[2] + counts[3] != total) {
        archive->Fail("a platoon of more points than a platoon may have");
        return;
    }
    for (uint32_t& tag : m_armyTags)
        if (!archive->ReadU32(&tag)) return;
    m_total = int32_t(total);
    m_numGrunts = int32_t(counts[0]);
    m_numRegular = int32_t(counts[1]);
    m_numCaptains = int32_t(counts[2]);
    m_numTorch = int32_t(counts[3]);
    ParticlePool* pool = PlatoonPool();
    for (int32_t i = 0; i < kMaxMembers; ++i) {
        m_particles[i] = nullptr;
        m_memberAlive[i] = false;
    }
    for (int32_t i = 0; i < m_total; ++i) {
        uint32_t position = 0;
        if (!archive->ReadU32(&position)) return;
        m_particles[i] = pool != nullptr ? pool->GetAt(int32_t(position), true) : nullptr;
        m_memberAlive[i] = m_particles[i] != nullptr;
    }
}

// --- SquadObject ----------------------------------------------------------------------------------

void SquadObject::Update() {
    Game* game = g_game;
    const float dt = Dt();
    // 1
    if (game != nullptr && game->m_levelManager != nullptr && game->m_levelManager->IsLoading()) return;
    if (IsDead()) return;
    // 2: the goliath fell: every troop charges the player at once.
    if (m_goliath != nullptr && m_goliath->IsDead()) {
        Hold(m_goliath, static_cast<Object*>(nullptr));
        const int32_t count = m_troopList != nullptr ? int32_t(TroopsNow().size()) : 0;
        m_chargeCountMin = m_chargeCountMax = count;
        m_stateTimer = m_stateTimer2 = 0.0f;
        SetTarget(game != nullptr ? game->m_player : nullptr, 1);
    }
    // 3
    if ((m_troopList == nullptr || m_troopList->GetCount() == 0) && m_goliath == nullptr) {
        Remove();
        return;
    }
    // 4
    if (m_state == AI_STATE_SQUAD_LEAD && m_stateTimer - dt <= 0.0f && m_troopList != nullptr) {
        for (Object* object : TroopsNow()) {
            auto* troop = dynamic_cast<GenericAIObject*>(object);
            if (troop == nullptr || troop->IsDead()) {
                m_troopList->Remove(object);
                object->DropReference();
                continue;
            }
            if (troop->GetTarget() == nullptr && troop->GetState() != AI_STATE_FIRE_FROM_STANCE) continue;
            m_stateTimer = RandRange(m_resumeDelayMin, m_resumeDelayMax);
            std::vector<SquadObject*> others;
            KIV_ListIterator it;
            for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI_FAMILY), &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                auto* other = dynamic_cast<SquadObject*>(static_cast<Object*>(value));
                if (other != nullptr && other != this && other->m_squadTag == m_squadTag &&
                    other->m_squadSequence >= m_squadSequence)
                    others.push_back(other);
            }
            for (SquadObject* other : others) other->m_stateTimer = m_stateTimer;
            if (Object* target = troop->GetTarget()) {
                for (SquadObject* other : others) other->GenericAIObject::AlertToTarget(target);
            }
            break;
        }
    }
    // 5
    GenericAIObject::Update();
}

// --- Polewart -------------------------------------------------------------------------------------

void Polewart::Update() {
    if (m_state != AI_STATE_WAIT_TRIGGER) {
        GenericAIObject::Update();
        return;
    }
    if (m_timer == 0.0f) {
        m_stateTimer -= Dt();
        if (m_stateTimer <= 0.0f) {
            const int32_t draw = int32_t((int64_t(KIV_RandValue()) * 300) >> 15);
            const char* idle = draw < 100 ? "polewart_graze" : (draw < 200 ? "polewart_scan" : "polewart_chew");
            Object::PlayAnimation(kOnceAnim, this, -1, idle, nullptr, 0.25f, 0.0f, false);
            m_stateTimer = RandRange(5.0f, 10.0f);
        }
    } else if (AnimationFinished()) {
        Object::PlayAnimation(kLoopAnim, this, -1, "polewart_stand", nullptr, 0.25f, 0.0f, false);
    }
}

void Polewart::KillHitList() {
    if (m_hitList == nullptr) return;
    std::vector<Object*> victims;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr; value = KIV_ListIterator::Next(&it))
        victims.push_back(static_cast<Object*>(value));
    for (Object* victim : victims) {
        DamageRecord record{};
        record.flags = DAMAGE_AREA | DAMAGE_LAUNCH;
        record.part = victim->GetBoneIndex(nullptr);
        record.amount = victim->GetHealth();
        float push[3];
        GetForward(push);
        push[2] = RandRange(0.7f, 0.9f);
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (int i = 0; i < 3; ++i) record.push[i] = length > 0.0f ? push[i] / length : 0.0f;
        record.impactForce = RandRange(21666.666f, 43333.33f);
        record.originator = this;
        victim->Damage(&record);
        m_hitList->Remove(victim);
        victim->DropReference();
    }
}

// --- GoliathObject --------------------------------------------------------------------------------

void GoliathObject::Update() {
    const float dt = Dt();
    if (IsTurretMission()) {
        if (m_state == AI_STATE_IC_PAUSE) {
            if (AnimationFinished()) {
                Object::PlayAnimation(kLoopAnim, this, -1, "goliath_walk", nullptr, 0.25f, 0.0f, false);
                SetKeyframed(false);
                SetState(kStatePlayIC);
            }
            return;
        }
        GenericAIObject::Update();
        return;
    }
    if (m_state != AI_STATE_GUARD) {
        // The alert timer is scaled by half the frame time, as the game always did.
        m_alertTimer *= 0.5f * dt;
        GenericAIObject::Update();
        return;
    }
    Anchor();
    ScanForTargets(m_scanDistance, nullptr);
    const float side[3] = {m_forward[1], -m_forward[0], m_forward[2]};
    const bool finished = AnimationFinished();
    switch (m_localState) {
        case 1:
            TurnTowards(side, 4.0f);
            if (finished) {
                Object::PlayAnimation(kOnceAnim, this, -1, "goliath_fireball_throw", nullptr, 0.25f, 0.0f, false);
                SetLocalState(2);
            }
            break;
        case 2: {
            float toward[3] = {m_forward[0], m_forward[1], m_forward[2]};
            if (m_target != nullptr) {
                float here[3], there[3];
                GetLocation(here);
                m_target->GetLocation(there);
                for (int i = 0; i < 3; ++i) toward[i] = there[i] - here[i];
            }
            if (TurnTowards(toward, 4.0f)) StopTurning();
            if (m_target == nullptr) ScanForTargets(m_scanDistance, nullptr);
            break;
        }
        case 3:
            TurnTowards(side, 4.0f);
            if (finished) {
                Object::PlayAnimation(kLoopAnim, this, -1, "goliath_stand", nullptr, 0.25f, 0.0f, false);
                m_stateTimer2 = RandRange(1.0f, 3.0f);
                SetLocalState(4);
            }
            break;
        case 4:
        case 5:
            TurnTowards(side, 4.0f);
            m_stateTimer2 -= dt;
            if (m_stateTimer2 <= 0.0f && finished && m_target != nullptr) {
                Object::PlayAnimation(kOnceAnim, this, -1, "goliath_fireball_pickup", nullptr, 0.25f, 0.0f, false);
                SetLocalState(1);
            }
            break;
        default:
            break;
    }
}

bool GoliathObject::IsInViewCone(Object* other, float angleDegrees) {
    if (m_state == AI_STATE_GUARD) return true;
    return Object::IsInViewCone(other, angleDegrees);
}

// --- GoliathFireball ------------------------------------------------------------------------------

void GoliathFireball::Update() {
    if (IsDead() || m_fireballState != 2) return;
    float here[3];
    GetLocation(here);
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "fireball %u blast at %.1f %.1f %.1f",
                      unsigned(GetInstanceNumber()), double(here[0]), double(here[1]), double(here[2]));
        DebugChannel_Note(line);
    }
    ApplyAreaDamage(&m_areaDamage, this, here, nullptr, m_impactForce, m_owner, 0, nullptr);
    Remove();
}

// --- MonkObject -----------------------------------------------------------------------------------

void MonkObject::Update() {
    if (m_topsyTimer > 0.0f && m_state != 244) {
        if (HasContact()) {
            Game* game = g_game;
            m_topsyDuration = (game != nullptr ? game->m_aiGlobals.topsyTurvyDuration : 0.0f) + 1.0f;
            PlayAnimType(114, true, false, false, false, 0);
            SetState(244);
        } else {
            // The shared prologue takes the frame time off again: the timer holds.
            m_topsyTimer += Dt();
        }
    }
    GenericAIObject::Update();
}

// --- ShrubPatrol ----------------------------------------------------------------------------------

void ShrubPatrol::Update() {
    if (hkSpeedTrapShape* trap = GetSpeedTrapShape())
        trap->m_step = g_game != nullptr ? g_game->m_subDelta : 1.0f / 60.0f;
    GenericAIObject::Update();
}
