/*
 * Turns a projectile's strike on one object into a finished damage record: the hit is counted for
 * the player, the amount is picked by the struck bone, and the record goes to the target last,
 * once kind, source and originator are filled in.
 */
#include "game/player/damage.h"

#include <strings.h>

#include "engine/anim/anm_anim.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/player/projectile.h"
#include "game/world/game.h"

namespace {

// Compares whole names without regard to case.
bool Is(const char* name, const char* a, const char* b) {
    return strcasecmp(name, a) == 0 || strcasecmp(name, b) == 0;
}

}  // namespace

void ApplyHitDamage(Object* target, Projectile* projectile, DamageRecord* record) {
    if (target == nullptr || projectile == nullptr || record == nullptr) return;
    Game* game = g_game;
    Object* originator = projectile->GetOriginator();
    // 1: the teammates' own hits are not the player's marksmanship.
    const int32_t type = target->GetTypeId();
    if (game != nullptr && originator != nullptr && originator == game->m_player && target->IsCharacter() &&
        type != OBJECT_TYPE_MOLMER && type != OBJECT_TYPE_Q111)
        ++game->m_statShotsHit;
    // 2: a direct hit also takes the blast's full amount.
    const float damage = projectile->GetDamage();
    record->amount = damage + projectile->GetAreaDamage().amount;
    const float head = projectile->GetHeadShotMultiplier(), torso = projectile->GetTorsoShotMultiplier();
    // One multiplier other than 1 opens the bone test for both zones, and a zone's amount replaces
    // the sum above, blast included. With damage 10, blast 4, head 3 and torso 1, a head hit gives
    // 30, a chest hit 10 and an arm 14.
    if (record->part != -1 && (head != 1.0f || torso != 1.0f)) {
        const auto* bone = static_cast<const ANM_Node*>(target->GetRagdollBone(record->part));
        const char* name = ANM_GetNodeName(bone);
        if (name != nullptr && Is(name, "head", "neck")) {
            if (game != nullptr) ++game->m_statHeadShots;
            record->flags |= DAMAGE_HEAD_SHOT;
            record->amount = head * damage;
        } else if (name != nullptr && Is(name, "chest", "belly")) {
            record->flags |= DAMAGE_TORSO_SHOT;
            record->amount = torso * damage;
        }
    }
    record->flags |= projectile->GetDamageKind();
    record->source = projectile;
    record->originator = originator;
    target->Damage(record);
}
