// The Goliath, its fireball and the polewart.
#include <strings.h>

#include <cmath>
#include <cstdio>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/squad_object.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/steering.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr int32_t kGoliathHitState = 102;
constexpr int32_t kGoliathReadyState = 100;
constexpr float kGravity = -64.3481f;
constexpr const char* kFireballTemplate = "goliath_fireball";
// Where the fireball sits in the goliath's hand until it is thrown.
constexpr const char* kFireballBone = "ref_shoot_00";

}  // namespace

// --- GoliathObject --------------------------------------------------------------------------------

void GoliathObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Hold<Object>(m_fireball, nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
    if (m_state == AI_STATE_WAIT_TRIGGER) {
        RemoveFromList(SystemList(OBJLIST_TARGETS_9));
        RemoveFromList(SystemList(OBJLIST_TARGETS_10));
        SetKeyframed(true);
        SetVisible(false);
        if ((m_flags2 & AI2_TRIGGER_IC) != 0) RemoveFromList(SystemList(OBJLIST_AI));
    } else {
        Object::PlayAnimation(129, this, -1, "goliath_stand", nullptr, 0.0f, 0.0f, false);
        m_stateTimer2 = RandRange(1.0f, 3.0f);
    }
    m_localState = 4;
    GetForward(m_forward);
}

void GoliathObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    GenericAIObject::SetupRigidBody(desc);
    if (desc != nullptr && m_state == AI_STATE_WAIT_TRIGGER) desc->collisionFilterInfo = 0x20000;
}

bool GoliathObject::OnTrigger(Object* sender, uint32_t tag) {
    if (tag != 0 && int32_t(tag) == m_triggerData) {
        AddToList(SystemList(OBJLIST_TARGETS_9));
        AddToList(SystemList(OBJLIST_TARGETS_10));
        SetVisible(true);
    }
    return GenericAIObject::OnTrigger(sender, tag);
}

void GoliathObject::Remove() {
    if (Object* fireball = m_fireball) {
        fireball->AddReference();
        Hold<Object>(m_fireball, nullptr);
        if (fireball->IsAlive()) fireball->Remove();
        fireball->DropReference();
    }
    GenericAIObject::Remove();
}

void GoliathObject::Damage(DamageRecord* record) {
    if (record == nullptr) return;
    if (IsTurretMission()) {
        Object::Damage(record);
        Game* game = g_game;
        const bool breach = game != nullptr && game->m_aiGlobals.armyBreach != 0;
        if (IsAlive() && m_state == kGoliathReadyState && !breach && (m_icData.m_icFlags & IC_PAIRED) == 0 &&
            record->amount > m_hitLevel2) {
            if (KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr) {
                audio->StopSound(&m_voiceHandle, false);
                m_voiceHandle = audio->PlaySoundAuto("GOL50005_Hurt", this, false, 0, 0);
            }
            SetKeyframed(true);
            Object::PlayAnimation(128, this, -1, "goliath_hit_med", nullptr, 0.25f, 0.0f, false);
            static const float kStill[3] = {0.0f, 0.0f, 0.0f};
            SetLinearVelocity(kStill);
            SetState(kGoliathHitState);
        }
        return;
    }
    if (m_squadController == nullptr) GenericAIObject::Damage(record);
}

bool GoliathObject::IsTargetInRange(Object* target, float range) {
    if (m_squadController != nullptr) return false;
    return GenericAIObject::IsTargetInRange(target, range);
}

void GoliathObject::AttackTarget(Object* object, int32_t alert, int32_t startFight) {
    if (m_squadController == nullptr) GenericAIObject::AttackTarget(object, alert, startFight);
}

void GoliathObject::SetLocalState(int32_t state) {
    if (state == m_localState) return;
    m_localState = state;
    if (DebugChannel_IsActive()) {
        char line[64];
        std::snprintf(line, sizeof(line), "goliath %u throw %d", unsigned(GetInstanceNumber()), int(state));
        DebugChannel_Note(line);
    }
}

GoliathFireball* GoliathObject::EnsureFireball() {
    if (auto* held = dynamic_cast<GoliathFireball*>(m_fireball)) return held;
    Object* made = CreateObject(nullptr, kFireballTemplate, System(), nullptr, GetSpawnFlags(), nullptr, nullptr,
                                nullptr, 0, OBJECT_TYPE_NONE, 0);
    auto* fireball = dynamic_cast<GoliathFireball*>(made);
    if (fireball == nullptr) {
        // A level without the template (or one of another class) throws nothing.
        if (made != nullptr) made->Remove();
        return nullptr;
    }
    Hold<Object>(m_fireball, fireball);
    fireball->SetOwner(this);
    Object::LockObject(kFireballBone, this, fireball, nullptr, 1, LOCK_RELEASE_BODY);
    return fireball;
}

void GoliathObject::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) {
    if (keyword != nullptr && strcasecmp(keyword, "create_fireball") == 0) {
        EnsureFireball();
        return;
    }
    if (keyword != nullptr && strcasecmp(keyword, "turn") == 0) {
        SetLocalState(3);
        return;
    }
    if (keyword == nullptr || strcasecmp(keyword, "fire") != 0) {
        GenericAIObject::OnAnimEvent(anim, keyword, note, tokenIndex);
        return;
    }
    GoliathFireball* fireball = EnsureFireball();
    if (fireball == nullptr) return;
    fireball->Unlock();
    fireball->AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    float from[3], goal[3];
    fireball->GetLocation(from);
    if (m_target != nullptr) {
        m_target->GetLocation(goal);
    } else {
        float forward[3];
        GetLocation(goal);
        GetForward(forward);
        goal[0] += forward[0] * m_firingRange;
        goal[1] += forward[1] * m_firingRange;
        goal[2] = from[2];
    }
    float antiGravity = 1.0f;
    fireball->GetAntiGravity(&antiGravity);
    float velocity[3];
    CalcLaunchVelocity(velocity, from, goal, fireball->GetSpeed(), antiGravity * kGravity, false);
    fireball->SetLinearVelocity(velocity);
    if (DebugChannel_IsActive()) {
        char line[160];
        std::snprintf(line, sizeof(line), "fireball %u launch at %.1f %.1f %.1f goal %.1f %.1f %.1f",
                      unsigned(fireball->GetInstanceNumber()), double(from[0]), double(from[1]),
                      double(from[2]), double(goal[0]), double(goal[1]), double(goal[2]));
        DebugChannel_Note(line);
    }
    m_flags &= ~(AI_JET_FLIGHT | AI_JET_GLIDE);
    Hold<Object>(m_fireball, nullptr);
}

// --- GoliathFireball ------------------------------------------------------------------------------

GoliathFireball::~GoliathFireball() {
    Hold<Object>(m_owner, nullptr);
}

void GoliathFireball::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                           const void* propertyTable, const void* const* instanceValues) {
    Hold<Object>(m_owner, nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("gravity_scale", 1.0f, &m_gravity);
    props.Float("speed", 80.0f, &m_speed);
    props.Float("impact_force", 2010.0f, &m_impactForce);
    float amount = 0.0f, inner = 0.0f, outer = 0.0f;
    props.Float("area_damage", 0.0f, &amount);
    props.Float("damage_radius_inner", 0.0f, &inner);
    props.Float("damage_radius_outer", 0.0f, &outer);
    m_areaDamage = AreaDamage::Make(amount, inner, outer);
    m_fireballState = 1;
    for (int list : {OBJLIST_TARGETS_8, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10}) RemoveFromList(SystemList(list));
}

bool GoliathFireball::OnContact(Object* other, const float*, const float*, float, const void*) {
    if (IsLocked()) return false;
    if (other == nullptr || strcasecmp(other->GetTemplateName(), "goliath_cart_spill") != 0) m_fireballState = 2;
    return false;
}

void GoliathFireball::GetAntiGravity(float* out) {
    if (out != nullptr) *out = m_gravity;
}

void GoliathFireball::Remove() {
    Hold<Object>(m_owner, nullptr);
    GenericAIObject::Remove();
}

// --- Polewart -------------------------------------------------------------------------------------

void Polewart::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                    const void* const* instanceValues) {
    m_timer = 0.0f;
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    m_stateTimer = RandRange(5.0f, 10.0f);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
}

void Polewart::Damage(DamageRecord* record) {
    if (record == nullptr || !(GetHealth() > 0.0f)) return;
    float health = GetHealth() - record->amount;
    if (health > GetMaxHealth()) health = GetMaxHealth();
    SetHealth(health);
    if (health <= 0.0f) Kill(record);
}

bool Polewart::OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                         const void* material) {
    if (IsDead()) return false;
    if (other == nullptr || m_state == AI_STATE_WAIT_TRIGGER)
        return GenericAIObject::OnContact(other, position, normal, projectedVelocity, material);
    AddToHitList(other);
    return false;
}

void Polewart::GetMoveSpeeds(float* speed, float* speed2, float* acceleration) {
    if (speed != nullptr) *speed = m_moveSpeed;
    if (speed2 != nullptr) *speed2 = m_moveSpeed;
    if (acceleration != nullptr) *acceleration = 1.0f;
}
