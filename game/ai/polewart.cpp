// The polewart: grazes until its trigger, then charges and flings what it
// crashes into.
#include "game/ai/polewart.h"

#include <cmath>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

// Plays random idle animations until the trigger, then hands movement to the shared AI update
// while contacts gather in m_hitList. KillHitList empties that list, hurling each victim forward
// and up. m_state steers both halves: in AI_STATE_WAIT_TRIGGER, Update stays with the idles and
// OnContact leaves contacts to the base class.
constexpr uint32_t kLoopAnim = 129, kOnceAnim = 128;

}  // namespace

void Polewart::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                    const void* propertyTable, const void* const* instanceValues) {
    m_timer = 0.0f;
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    m_stateTimer = RandRange(5.0f, 10.0f);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
}

void Polewart::Damage(DamageRecord* record) {
    // The negated test turns away a NaN health too, and the dead never reach Kill a second time
    // from here. A negative amount heals up to the maximum: health 30 of 100 with amount -90 gives
    // 120, stored as 100.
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

void Polewart::Update() {
    SetSpeedTrapStep();
    if (m_state != AI_STATE_WAIT_TRIGGER) {
        GenericAIObject::Update();
        return;
    }
    if (m_timer == 0.0f) {
        m_stateTimer -= Dt();
        if (m_stateTimer <= 0.0f) {
            // Scales a 15-bit random value to 0..299, a third for each idle: 16384 gives 150, the
            // scan.
            const int32_t draw = int32_t((int64_t(KIV_RandValue()) * 300) >> 15);
            const char* idle =
                draw < 100 ? "polewart_graze" : (draw < 200 ? "polewart_scan" : "polewart_chew");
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
    // Copied first because the loop below removes entries, which would disturb a running iterator.
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        victims.push_back(static_cast<Object*>(value));
    for (Object* victim : victims) {
        DamageRecord record{};
        record.flags = DAMAGE_AREA | DAMAGE_LAUNCH;
        record.part = victim->GetBoneIndex(nullptr);
        record.amount = victim->GetHealth();
        float push[3];
        GetForward(push);
        // Overwriting z makes the throw rise whatever the facing: forward (1, 0) with z 0.8 has
        // length 1.28 and becomes about (0.78, 0, 0.62).
        push[2] = RandRange(0.7f, 0.9f);
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (int i = 0; i < 3; ++i) record.push[i] = length > 0.0f ? push[i] / length : 0.0f;
        record.impactForce = RandRange(21666.666f, 43333.33f);
        record.originator = this;
        victim->Damage(&record);
        m_hitList->Remove(victim);
        // Comes last, since this reference may be what keeps the victim alive.
        victim->DropReference();
    }
}
