/*
 * Carries an explosive prop from its level properties to its blast. Damage filters records by the
 * side that dealt them before the base class sees them; Kill either starts a countdown, which
 * Update runs down, or goes straight to Explode. Explode sends its delay along with the area
 * damage, marked DAMAGE_CHAINED, and the Kill of the next keg reads it through the record's cause.
 * Two pieces of state steer this: m_timer above 0 means a countdown is running, and m_exploded
 * makes Kill ignore whatever comes after the blast.
 */
#include "game/effects/fx_explosion.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/kiv_clock.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The entries hold member offsets in a class with virtual functions, which is why the offsetof
// warning is switched off around the table.
const SaveTableEntry FxExplosion::CLASS(FxExplosion)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxExplosion), 1, Object::CLASSV(Object), "FxExplosion"},
    SAVE_MEMBER(FxExplosion, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_impactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_startDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_accelerationRate, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_minDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_playerDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_teammateDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_badguyDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_triggerDeath, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxExplosion, m_triggerKill, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr uint32_t kPlacedLayer = 1;
constexpr uint32_t kLooseLayer = 0x20000;
constexpr uint32_t kAlwaysCounts = 0x180000;  // mortar and mounted-gun rounds
constexpr int32_t kPathBlocked = 2;           // the grid cells' full blocking bit
constexpr int kPowderGrunts = 3;

}  // namespace

void FxExplosion::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    // Level instances come with their property table; kegs made at run time have none.
    m_placed = propertyTable != nullptr ? 1 : 0;
    // m_placed is set before this call so that SetupRigidBody, which chooses by it, finds the
    // right value however early it runs.
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    auto flag = [&](const char* key, bool fallback, uint8_t* out) {
        bool value = fallback;
        GetBoolProperty(fallback, key, &value, this, table, instanceValues);
        *out = value ? 1 : 0;
    };
    uint8_t blockPath = 0;
    flag("block_path", false, &blockPath);
    GetFloatProperty(1.0f, "start_delay", &m_startDelay, this, table, instanceValues);
    GetFloatProperty(0.75f, "acceleration_rate", &m_accelerationRate, this, table, instanceValues);
    GetFloatProperty(0.1f, "min_delay", &m_minDelay, this, table, instanceValues);
    flag("player_damage", true, &m_playerDamage);
    flag("teammate_damage", false, &m_teammateDamage);
    flag("badguy_damage", false, &m_badguyDamage);
    GetTagProperty(0, "send_trigger_on_death", &m_triggerDeath, this, table, instanceValues);
    GetTagProperty(0, "receive_trigger_kill", &m_triggerKill, this, table, instanceValues);
    GetFloatProperty(2010.0f, "impact_force", &m_impactForce, this, table, instanceValues);
    float amount = 0.0f, inner = 0.0f, outer = 0.0f;
    GetFloatProperty(0.0f, "area_damage", &amount, this, table, instanceValues);
    GetFloatProperty(0.0f, "damage_radius_inner", &inner, this, table, instanceValues);
    GetFloatProperty(0.0f, "damage_radius_outer", &outer, this, table, instanceValues);
    m_areaDamage = AreaDamage::Make(amount, inner, outer);
    m_timer = 0.0f;
    m_exploded = 0;
    if (ObjectSystem* system = System()) {
        for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_SOLIDS})
            AddToList(system->GetList(list));
    }
    if (blockPath != 0) {
        // Remembered so that Explode takes the mark off the path grid only if it was put there.
        m_blocksPath = 1;
        MarkPathObstacle(kPathBlocked, 1);
    }
    // Grunts that work the keg: each at its bone, in its scripted interaction.
    for (int i = 1; i <= kPowderGrunts; ++i) {
        char key[16], bone[32], interaction[32];
        std::snprintf(key, sizeof(key), "IC_powder_%d", i);
        int32_t value = 0;
        GetIntProperty(0, key, &value, this, table, instanceValues);
        // A property of 0 or a missing one spawns no grunt. For i = 2, "IC_powder_2" leads to the
        // bone "ref_grunt_powder_2" and the interaction "Mover_grunt_powder_2".
        if (value == 0) continue;
        std::snprintf(bone, sizeof(bone), "ref_grunt_powder_%d", i);
        std::snprintf(interaction, sizeof(interaction), "Mover_grunt_powder_%d", i);
        SpawnAtBone(bone, this, "grunt_regular", interaction, value, 0, nullptr, 0, 0);
    }
}

void FxExplosion::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    if (m_placed == 0) {
        SetMovable();
        SetFlags(OBJ_SPEED_TRAP, true);
    }
    // The descriptor fields are written after the base call so that it cannot overwrite them.
    Object::SetupRigidBody(desc);
    if (m_placed != 0) {
        desc->startKeyframed = 1;
        desc->collisionFilterInfo = kPlacedLayer;
    } else {
        desc->collisionFilterInfo = kLooseLayer;
    }
}

void FxExplosion::Damage(DamageRecord* record) {
    if (record == nullptr) return;
    // Who dealt it: the one who fired (or the hitting object itself). Only the
    // player and characters have a side; blasts of kegs and props always count.
    if ((record->flags & kAlwaysCounts) == 0) {
        Object* by = record->originator != nullptr ? record->originator : record->source;
        // Damage without a known dealer, or dealt by the keg itself, skips the side tests and
        // counts.
        if (by != nullptr && by != this) {
            if (by->IsPlayer()) {
                if (m_playerDamage == 0) return;
            } else if (by->IsCharacter() && by->IsPlayerSide()) {
                if (m_teammateDamage == 0) return;
            } else if (by->IsCharacter() && by->IsEnemySide()) {
                if (m_badguyDamage == 0) return;
            }
        }
    }
    Object::Damage(record);
}

// A keg that is already counting down goes off at once on a further kill, chained or not.
void FxExplosion::Kill(DamageRecord* record) {
    if (m_exploded != 0) return;
    // Caught in another keg's blast: the countdown of the delay it hands on.
    if (record != nullptr && (record->flags & DAMAGE_CHAINED) != 0 && !(m_timer > 0.0f)) {
        // The cause points at a local of the sender's Explode, so the value is copied here and the
        // pointer is not kept. Without a cause the minimum delay applies.
        const float carried = record->cause != nullptr ? *static_cast<const float*>(record->cause) : 0.0f;
        m_timer = std::max(m_minDelay, carried);
        // The delay becomes this keg's own, so the next one shrinks from it. With the defaults, a
        // first keg that is shot hands on 1.0; the second waits 1.0 and hands on 0.75; the third
        // waits 0.75 and hands on 0.5625.
        m_startDelay = m_timer;
        return;
    }
    Explode(record, false);
}

void FxExplosion::Explode(DamageRecord* record, bool byCountdown) {
    // Set before the trigger and the blast go out: either may come back to this keg, and Kill must
    // then return at once.
    m_exploded = 1;
    m_timer = 0.0f;
    m_chainDelay = byCountdown ? m_startDelay * m_accelerationRate : m_startDelay;
    if (m_blocksPath != 0) MarkPathObstacle(kPathBlocked, 0);
    m_blocksPath = 0;
    ObjectSystem* system = System();
    if (m_triggerDeath != 0 && system != nullptr) system->SendTrigger(this, m_triggerDeath);
    char line[96];
    std::snprintf(line, sizeof(line), "fx_explosion %s at %.3f", GetTemplateName(), double(g_kivClock.now));
    DebugChannel_Note(line);
    float at[3];
    // Read before Object::Kill, while the keg is sure to be in play; the blast is centred here.
    GetLocation(at);
    Object::Kill(record);
    // A local copy whose address travels with the blast; it has to stay valid until
    // ApplyAreaDamage returns.
    float chain = m_chainDelay;
    ApplyAreaDamage(&m_areaDamage, this, at, this, m_impactForce, this, DAMAGE_CHAINED, &chain);
}

void FxExplosion::Update() {
    if (!(m_timer > 0.0f)) return;
    m_timer -= g_kivClock.dt;
    if (m_timer <= 0.0f) Explode(nullptr, true);
}

bool FxExplosion::OnTrigger(Object*, uint32_t tag) {
    // Tag 0 stands for no trigger and must not match an unset m_triggerKill. Without a record,
    // Kill skips the countdown and explodes.
    if (tag != 0 && tag == m_triggerKill) Kill(nullptr);
    return false;
}
