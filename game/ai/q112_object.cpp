// The Q112 walker: a chain gun, bullets scaled down, an eye loop when hurt.
#include "game/ai/q112_object.h"

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/levelobjects/level_object_props.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Gives the walker its chain gun, softens bullets and runs a sound loop while it is badly hurt.
// Damage scales the hit, lets the base class apply it and then starts the loop if health has
// fallen under a quarter; Kill ends it. m_eyeLoop links the two, with zero meaning that no loop is
// playing.
const SaveTableEntry Q112Object::CLASS(Q112Object)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Q112Object), 1, GenericAIObject::CLASS(GenericAIObject), "Q112Object"},
    SAVE_MEMBER(Q112Object, m_bulletScale, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

using namespace ai_helpers;

namespace {

constexpr int32_t kChaingunKind = 19;

}  // namespace

void Q112Object::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    m_h2hMin = 25.0f;
    m_h2hMax = 35.0f;
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    Object::GetFloatProperty(0.5f, "bullet_scale", &m_bulletScale, this, nullptr, nullptr);
    if (!IsAlive()) return;
    GiveWeapon(m_weaponBag, this, "ref_chaingun", kChaingunKind);
    m_weaponBag.ShowWeapons(false);
    m_flags |= AI_AUTO_FIRE;
    EnableScentTrail(true);
}

void Q112Object::Damage(DamageRecord* record) {
    // Changes the caller's record in place, before the base class reads it: 40 at scale 0.5
    // arrives as 20.
    if (record != nullptr && (record->flags & DAMAGE_BULLET) != 0) record->amount *= m_bulletScale;
    GenericAIObject::Damage(record);
    // Tested after the base call so that it sees the new health. The zero check keeps later hits
    // from stacking a second loop.
    if (m_eyeLoop == 0 && IsAlive() && GetHealth() < 0.25f * GetMaxHealth()) {
        if (KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr)
            m_eyeLoop = audio->PlaySoundAuto(
                KIV_RandValue() < 16384 ? "fol_q112_eye_1_lp" : "fol_q112_eye_2_lp", this, true, 0, 0);
    }
}

void Q112Object::Kill(DamageRecord* record) {
    if (KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr)
        audio->StopSound(&m_eyeLoop, false);
    // Cleared even without audio, so no stale handle outlives the walker's death.
    m_eyeLoop = 0;
    GenericAIObject::Kill(record);
}
