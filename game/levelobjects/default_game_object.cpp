/*
 * Runs level props whose behaviour is chosen by flags that Init builds from properties. OnContact
 * and OnTrigger mostly record what happened, and Update acts on it: it starts sounds and effects,
 * damages the queued contacts and carries out deaths. Death takes two steps, since Kill here only
 * pays out its effects and sets DEF_KILLED, and a later Update calls the base Kill. The contact
 * list and the owner pointer hold references that Remove or the destructor must give back. The
 * rocket tower adds a turret, held by reference, to the same life cycle.
 */
#include "game/levelobjects/default_game_object.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/pathing_grid.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/player/area_damage.h"
#include "game/player/auto_turret.h"
#include "game/player/player_object.h"
#include "game/effects/fx_system.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The contact list and the owner are saved as objects, not as raw data. The two sound handles are
// not listed here; Update starts a loop when it finds its handle at 0.
const SaveTableEntry DefaultGameObject::CLASS(DefaultGameObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(DefaultGameObject), 1, Object::CLASSV(Object), "DefaultGameObject"},
    SAVE_MEMBER(DefaultGameObject, m_scoreValue, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_gravityScale, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_ddImpactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_ddDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_hitFX, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_hitLastTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_hitDelay, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_maxHits, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_contactLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_contactList, SAVE_OBJECT_LIST, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_crushSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_unpinHealthPCT, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_playerHealthOnDeath, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_unlockLevelOnDeath, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_deathTimeout, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_deathTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_triggerReceive, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_triggerReceiveDeactivate, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_triggerReceiveStartBlocking, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_defFlags, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_areaDamage, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_impactForce, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_deathTriggerSent, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_ix, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_iy, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_sndLoopName, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_boulderTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(DefaultGameObject, m_owner, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// Chains to the DefaultGameObject table, so the tower's own entry is just the turret pointer.
const SaveTableEntry RocketTowerBuilding::CLASS(RocketTowerBuilding)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RocketTowerBuilding), 1, DefaultGameObject::CLASS(DefaultGameObject),
     "RocketTowerBuilding"},
    SAVE_MEMBER(RocketTowerBuilding, m_pTurret, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kRollSpeedSquared = 16.0f;  // horizontal speed above 4
constexpr float kRollSoundLinger = 0.5f;
constexpr float kImpactFallSpeed = 50.0f;
constexpr float kCrushAgainst = -0.2f;
constexpr uint32_t kMeshCollision = 0x1;  // ObjectTemplate::m_collisionFlags

float Length(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The unit vector, or zero for a zero-length one.
void Normalise(const float* v, float* out) {
    const float length = Length(v);
    for (int i = 0; i < 3; ++i) out[i] = length > 0.0f ? v[i] / length : 0.0f;
}

void StartEffect(const char* name, const float* position) {
    Game* game = g_game;
    FxCreateParams record;
    record.flags = FX_PLACE_POSITION;
    std::memcpy(record.position, position, sizeof(record.position));
    FxCreate(false, game != nullptr ? game->m_fx : nullptr, name, &record);
}

// The handle is zeroed even when there is no audio system, so a later start never sees a stale
// value.
void StopLoop(int32_t* handle) {
    KIV_Audio* audio = LevelAudio();
    if (*handle != 0 && audio != nullptr) audio->StopSound(handle, false);
    *handle = 0;
}

}  // namespace

// The references must be dropped while the list still exists. After Remove the list and the owner
// are already null, so nothing is released twice.
DefaultGameObject::~DefaultGameObject() {
    DropContacts();
    delete m_contactList;
    if (m_owner != nullptr) m_owner->DropReference();
}

void DefaultGameObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    // An existing list is kept, so a second Init does not leak the first one.
    if (m_contactList == nullptr)
        m_contactList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);
    // The flags below are only added with |=, so they have to start from zero.
    m_defFlags = 0;
    m_loopHandle = m_rollHandle = 0;
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);

    const LevelProps props(this, propertyTable, instanceValues);
    props.String("attach_audio_loop", "", m_sndLoopName);
    if (m_sndLoopName[0] != 0) m_defFlags |= DEF_LOOP_SOUND;
    bool pinned = true;
    props.Bool("pinned", true, &pinned);
    props.Float("gravity", 1.0f, &m_gravityScale);
    // Any gravity of its own unpins the object and has the physics step apply it.
    if (m_gravityScale != 1.0f) {
        pinned = false;
        AddToList(LevelList(OBJLIST_EXTRA_GRAVITY));
    }
    // This has the last word on pinning. A prop with gravity 0.5 and an unpin share of 0.3 starts
    // pinned, though it is already on the extra gravity list, and Damage lets it go later.
    props.Float("unpin_health_pct", 0.0f, &m_unpinHealthPCT);
    if (m_unpinHealthPCT > 0.0f) pinned = true;
    bool flag = false;
    props.Bool("on_hit_damage", false, &flag);
    if (flag) {
        m_defFlags |= DEF_HIT_DAMAGE;
        props.Float("direct_damage", 0.0f, &m_ddDamage);
        props.Float("direct_damage_force", 0.0f, &m_ddImpactForce);
    }
    char hitFx[32];
    if (props.String("on_hit_fx", "none", hitFx) != 0) {
        // effect/count/interval
        const char* first = std::strchr(hitFx, '/');
        // Both slashes are required. For example "spark/5/0.25" gives the effect "spark", at most
        // 5 showings and at least 0.25 between them, in the clock's units.
        const char* second = first != nullptr ? std::strchr(first + 1, '/') : nullptr;
        if (second == nullptr) {
            KIV_DebugPrint("on_hit_fx is invalid\n%s\n%s", hitFx, GetTemplateName());
        } else {
            // The name ends before a slash inside a buffer as large as m_hitFX, so the name and
            // its terminator fit.
            const size_t length = size_t(first - hitFx);
            std::memcpy(m_hitFX, hitFx, length);
            m_hitFX[length] = 0;
            m_maxHits = std::atoi(first + 1);
            m_hitDelay = float(std::atof(second + 1));
            m_hitLastTime = g_kivClock.now - m_hitDelay;  // the first hit may show at once
            if (m_maxHits > 0) m_defFlags |= DEF_HIT_FX;
        }
    }
    props.Bool("crush", false, &flag);
    if (flag) {
        // Crushing replaces plain touch damage. With both flags set, OnContact would queue each
        // touched object whatever its speed.
        m_defFlags = (m_defFlags | DEF_CRUSH) & ~DEF_HIT_DAMAGE;
        props.Float("crush_speed", 10.0f, &m_crushSpeed);
    }
    props.Tag("receive_trigger_kill", 0, &m_triggerReceive);
    props.Tag("receive_trigger_deactivate", 0, &m_triggerReceiveDeactivate);
    struct FlagKey {
        const char* key;
        bool fallback;
        uint32_t bit;
    };
    static const FlagKey kFirstFlags[] = {
        {"takes_damage", false, DEF_TAKES_DAMAGE},
        {"takes_crushing_damage", true, DEF_TAKES_CRUSHING_DAMAGE},
        {"takes_bullet_damage", false, DEF_TAKES_BULLET_DAMAGE},
    };
    for (const FlagKey& f : kFirstFlags) {
        props.Bool(f.key, f.fallback, &flag);
        if (flag) m_defFlags |= f.bit;
    }
    bool blocksProjectiles = false;
    props.Bool("blocks_projectiles", false, &blocksProjectiles);
    props.Bool("no_collide", false, &flag);
    if (flag) m_defFlags |= DEF_NO_COLLIDE;
    props.Bool("play_boulder_sound", false, &flag);
    if (flag) m_defFlags |= DEF_BOULDER_SOUND;
    props.Float("on_death_player_health", 0.0f, &m_playerHealthOnDeath);
    props.Int("on_death_unlock_level", 0, &m_unlockLevelOnDeath);
    props.Float("death_timeout", 0.0f, &m_deathTimeout);
    // A timeout of 0 leaves the timer off, because Update only counts down a positive value.
    m_deathTimer = m_deathTimeout;
    bool barrier = false, platform = true, blockPath = true, objectBlock = false;
    props.Bool("collide_barrier", false, &barrier);
    props.Tag("receive_trigger_start_blocking", 0, &m_triggerReceiveStartBlocking);
    props.Bool("platform", true, &platform);
    props.Bool("block_path", true, &blockPath);
    props.Bool("object_block", false, &objectBlock);
    props.Bool("on_hit_death", false, &flag);
    if (flag) m_defFlags |= DEF_HIT_DEATH;
    props.Float("impact_force", 2010.0f, &m_impactForce);
    props.Float("area_damage", 0.0f, &m_areaDamage[0]);
    props.Float("damage_radius_inner", 0.0f, &m_areaDamage[1]);
    props.Float("damage_radius_outer", 0.0f, &m_areaDamage[2]);
    const float span = m_areaDamage[2] - m_areaDamage[1];
    // The falloff is the reciprocal of the distance between the two radii: inner 2 and outer 6
    // give 1 / 4 = 0.25. A tiny outer radius or an empty span gives 1, which avoids dividing by
    // zero.
    m_areaDamage[3] = m_areaDamage[2] <= 0.01f || span <= 0.0f ? 1.0f : 1.0f / span;
    props.Tag("send_trigger_on_death", 0, &m_deathTriggerSent);
    props.Float("score_value", 0.0f, &m_scoreValue);

    if (pinned) SetKeyframed(true);

    // Collision and path blocking.
    const bool mesh = m_template != nullptr && (m_template->m_collisionFlags & kMeshCollision) != 0;
    bool block = true;
    if (barrier) {
        m_defFlags |= DEF_COLLIDE_BARRIER;
        // A barrier with a start tag waits on another layer until OnTrigger moves it to layer 64.
        // Without a tag it is on layer 64 from the start.
        if (m_triggerReceiveStartBlocking != 0) {
            SetCollisionLayer(0x4000, nullptr);
        } else {
            SetCollisionLayer(64, nullptr);
            SetShadowFlags(SHADOW_RECEIVE_DECALS | SHADOW_RECEIVE, false);
        }
        m_defFlags &= ~DEF_BLOCKS_PATH;
        block = false;
    } else {
        const bool noCollide = (m_defFlags & DEF_NO_COLLIDE) != 0;
        if (noCollide) {
            block = false;
        } else {
            SetCollisionLayer(mesh ? (platform ? 5u : 1u) : (platform ? 0x70001u : 0x30001u), nullptr);
            AddToList(LevelList(OBJLIST_TARGETS_12));
        }
        const bool takesDamage = (m_defFlags & DEF_TAKES_DAMAGE) != 0;
        // "no_collide" wins over both other settings, so such a prop joins none of these lists
        // even if it takes damage.
        if ((takesDamage || blocksProjectiles) && !noCollide) {
            AddToList(LevelList(OBJLIST_TARGETS_9));
            AddToList(LevelList(OBJLIST_TARGETS_10));
            AddToList(LevelList(OBJLIST_SOLIDS));
            if (takesDamage) AddToList(LevelList(OBJLIST_TARGETS_14));
        }
        block = blockPath;
    }
    if ((m_flags & OBJ_INERT) == 0 && block) {
        m_defFlags |= DEF_BLOCKS_PATH;
        // This flag has to be settled before the marking call, since MarkPathObstacle chooses its
        // bits from it.
        if ((IsKeyframed() || mesh) && !objectBlock) m_defFlags |= DEF_LIGHT_BLOCK;
        MarkPathObstacle(1, 2);
    }
}

void DefaultGameObject::GetAntiGravity(float* out) {
    if (out != nullptr) *out = m_gravityScale;
}

uint32_t DefaultGameObject::GetContactCount() const {
    return m_contactList != nullptr ? m_contactList->GetCount() : 0;
}

void DefaultGameObject::SetOwner(Object* owner) {
    if (owner == m_owner) return;
    // The new reference is taken before the old one is dropped, so neither object can vanish
    // halfway through the change.
    if (owner != nullptr) owner->AddReference();
    Object* old = m_owner;
    m_owner = owner;
    if (old != nullptr) old->DropReference();
}

void DefaultGameObject::AddContact(Object* other) {
    // Each object is listed once however many contacts it reports, so it holds one reference and
    // is damaged once per update.
    if (m_contactList == nullptr || other == nullptr || m_contactList->Contains(other) != nullptr) return;
    m_contactList->AddTail(other->AddReference());
}

void DefaultGameObject::DropContacts() {
    for (Object* object : TakeObjects(m_contactList)) object->DropReference();
}

// The second argument is ignored: the bits are 1 for a light block and 2 otherwise. A request to
// unmark a light block returns at once, so its marks stay. Objects at rest use the base marking,
// while moving ones track a single cell in m_ix and m_iy.
void DefaultGameObject::MarkPathObstacle(int32_t mark, int32_t) {
    const uint32_t bits = (m_defFlags & DEF_LIGHT_BLOCK) != 0 ? 1u : 2u;
    if (mark == 0 && (m_defFlags & DEF_LIGHT_BLOCK) != 0) return;
    if (!IsMoving()) {
        Object::MarkPathObstacle(mark, int32_t(bits));
        return;
    }
    // A moving object marks the one cell it stands on.
    Game* game = g_game;
    PathingGrid* grid = game != nullptr ? game->m_pathingGrid : nullptr;
    if (mark != 0) {
        // The old cell must be cleared before m_ix and m_iy are overwritten, as they remember only
        // one. The inner call also takes off DEF_MARK_WANTED, which is why that flag is set
        // afterwards.
        if ((m_defFlags & DEF_CELL_MARKED) != 0) MarkPathObstacle(0, 2);
        m_defFlags |= DEF_MARK_WANTED;
        float at[3];
        GetLocation(at);
        int32_t column = 0, row = 0;
        // Off the grid nothing is marked, but DEF_MARK_WANTED stays set.
        if (grid == nullptr || !grid->WorldToCell(at[0], at[1], &column, &row)) return;
        m_defFlags |= DEF_CELL_MARKED;
        m_ix = column;
        m_iy = row;
        // SetCellBits takes the row first, while WorldToCell gives the column first.
        grid->SetCellBits(row, column, bits, true);
        return;
    }
    m_defFlags &= ~DEF_MARK_WANTED;
    if ((m_defFlags & DEF_CELL_MARKED) == 0) return;
    m_defFlags &= ~DEF_CELL_MARKED;
    if (grid != nullptr) grid->SetCellBits(m_iy, m_ix, bits, false);
}

// A contact with an object may queue it for damage; a contact without one, but with a position,
// feeds the hit effect and the boulder sounds. Nothing is damaged or killed here. Update does that
// later, outside the contact callback.
bool DefaultGameObject::OnContact(Object* other, const float* position, const float* normal,
                                  float projectedVelocity, const void* material) {
    if (other != nullptr) {
        if (IsAlive()) {
            if ((m_defFlags & DEF_HIT_DAMAGE) != 0) AddContact(other);
            if ((m_defFlags & DEF_CRUSH) != 0) {
                float v[3], w[3], d[3];
                GetLinearVelocity(v);
                other->GetLinearVelocity(w);
                for (int i = 0; i < 3; ++i) d[i] = v[i] - w[i];
                const float speed = Length(v);
                // Both the prop's own speed and the speed relative to the other object must reach
                // the limit. With a limit of 10, a boulder at 12 passes this test against someone
                // standing still, but not against someone moving the same way at 5, where the
                // difference is only 7.
                if (Length(d) >= m_crushSpeed && speed >= m_crushSpeed) {
                    float dn[3], vn[3];
                    Normalise(d, dn);
                    Normalise(v, vn);
                    const float against = dn[0] * vn[0] + dn[1] * vn[1] + dn[2] * vn[2];
                    if (Length(w) < m_crushSpeed || against < kCrushAgainst) AddContact(other);
                }
            }
        }
    } else if (position != nullptr) {
        const float now = g_kivClock.now;
        if ((m_defFlags & DEF_HIT_FX) != 0 && now - m_hitLastTime >= m_hitDelay) {
            std::memcpy(m_contactLoc, position, sizeof(m_contactLoc));
            m_hitLastTime = now;
            m_defFlags |= DEF_HIT_FX_PENDING;
            // m_maxHits counts the showings left. The last one still appears, because its pending
            // flag is separate from DEF_HIT_FX.
            if (--m_maxHits <= 0) m_defFlags &= ~DEF_HIT_FX;
        }
        if ((m_defFlags & DEF_BOULDER_SOUND) != 0) {
            float v[3];
            GetLinearVelocity(v);
            // Only a fast fall counts as an impact: a vertical speed of -60 starts the effect, -40
            // does not.
            if (v[2] < -kImpactFallSpeed) {
                std::memcpy(m_contactLoc, position, sizeof(m_contactLoc));
                m_defFlags |= DEF_IMPACT_PENDING;
            }
        }
    }
    if ((m_defFlags & DEF_HIT_DEATH) != 0) {
        // The kill is left to the next Update, and the base contact handling is skipped.
        m_defFlags |= DEF_KILL_WANTED;
        return false;
    }
    return Object::OnContact(other, position, normal, projectedVelocity, material);
}

// Deaths are dealt with before rolling sounds, path marks, effects and contact damage, so a prop
// that is already dying does none of these. Contacts and effects gathered since the last update
// are then used up in one go.
void DefaultGameObject::Update() {
    KIV_Audio* audio = LevelAudio();
    const float dt = g_kivClock.dt;
    if ((m_defFlags & DEF_LOOP_SOUND) != 0 && m_loopHandle == 0) {
        m_loopHandle = audio != nullptr ? audio->PlaySound(m_sndLoopName, this, true, 0, -1, 0) : 0;
        // Giving up after a failed start avoids asking for the same sound on every update.
        if (m_loopHandle == 0) m_defFlags &= ~DEF_LOOP_SOUND;
    }
    // 2-3: the prop dies with its owner.
    if (m_owner != nullptr && m_owner->IsDead()) m_defFlags |= DEF_KILL_WANTED;
    // Second step of a death: Kill has already set this flag, in an earlier update or between
    // updates, and now the base class finishes the job.
    if ((m_defFlags & DEF_KILLED) != 0) {
        Object::Kill(nullptr);
        return;
    }
    if ((m_defFlags & DEF_KILL_WANTED) != 0) {
        Kill(nullptr);
        return;
    }
    if ((m_defFlags & DEF_BOULDER_SOUND) != 0) {
        float v[3];
        GetLinearVelocity(v);
        if (v[0] * v[0] + v[1] * v[1] > kRollSpeedSquared && HasContact()) {
            // Starts the loop when there is none, or again when the audio system has stopped it.
            if ((m_rollHandle == 0 || (audio != nullptr && !audio->IsPlaying(m_rollHandle))) &&
                audio != nullptr)
                m_rollHandle = audio->PlaySound("imp_boulder_roll_lp", this, true, 0, -1, 0);
            // Renewed while the prop rolls, so a short bounce or slowdown of under half a second
            // does not cut the sound.
            m_boulderTimer = kRollSoundLinger;
        } else {
            m_boulderTimer -= dt;
            if (m_boulderTimer <= 0.0f) StopLoop(&m_rollHandle);
        }
    }
    const bool mesh = m_template != nullptr && (m_template->m_collisionFlags & kMeshCollision) != 0;
    // A simulated prop may have moved since the last update, so its mark is renewed to follow it.
    if (!IsKeyframed() && !mesh && (m_defFlags & DEF_BLOCKS_PATH) != 0) MarkPathObstacle(1, 2);
    if ((m_defFlags & DEF_IMPACT_PENDING) != 0) {
        StartEffect("fx_boulder_impact", m_contactLoc);
        m_defFlags &= ~DEF_IMPACT_PENDING;
    }
    if ((m_defFlags & DEF_HIT_FX_PENDING) != 0) {
        StartEffect(m_hitFX, m_contactLoc);
        m_defFlags &= ~DEF_HIT_FX_PENDING;
    }
    // 7: one record for every object touched since the last update.
    if (GetContactCount() != 0) {
        DamageRecord record{};
        record.amount = m_ddDamage;
        record.impactForce = m_ddImpactForce;
        record.source = this;
        record.part = -1;
        GetLocation(record.point);
        float v[3];
        GetLinearVelocity(v);
        // The push follows the prop's own motion, and is zero when it stands still.
        Normalise(v, record.push);
        for (Object* victim : TakeObjects(m_contactList)) {
            if ((m_defFlags & DEF_CRUSH) != 0) {
                record.flags |= DAMAGE_CRUSHING;
                // A crushing hit is worth all the health the victim has left, in place of
                // "direct_damage". It is worked out anew for each victim, as the record is shared.
                record.amount = victim->GetHealth();
            }
            victim->Damage(&record);
            // The reference taken by AddContact is held until here, which keeps the victim valid
            // throughout its Damage call.
            victim->DropReference();
        }
    }
    // Runs out once only, because a timer at or below zero no longer enters this block. The Kill
    // here marks the prop, and the base kill follows in the next update.
    if (m_deathTimer > 0.0f) {
        m_deathTimer -= dt;
        if (m_deathTimer <= 0.0f) Kill(nullptr);
    }
}

// Drops hits from the prop itself, hits after death has begun, and bullet or crushing hits the
// prop does not accept. A prop without DEF_TAKES_DAMAGE skips the base call but still goes through
// the health checks below.
void DefaultGameObject::Damage(DamageRecord* record) {
    if (record == nullptr || record->source == this) return;
    if ((m_defFlags & (DEF_KILL_WANTED | DEF_KILLED)) != 0) return;
    if ((record->flags & DAMAGE_BULLET) != 0 && (m_defFlags & DEF_TAKES_BULLET_DAMAGE) == 0) return;
    if ((record->flags & DAMAGE_CRUSHING) != 0 && (m_defFlags & DEF_TAKES_CRUSHING_DAMAGE) == 0) return;
    if ((m_defFlags & DEF_TAKES_DAMAGE) != 0) Object::Damage(record);
    Game* game = g_game;
    if (m_curHealth <= 0.0f) {
        Object* source = record->source;
        // Only a kill by a player earns the health and the unlock.
        if (source == nullptr || !source->IsPlayer()) return;
        if (m_playerHealthOnDeath != 0.0f) {
            if (auto* player = dynamic_cast<PlayerObject*>(source)) player->AddHealth(m_playerHealthOnDeath);
        }
        // The property only switches the unlock on; which level is unlocked comes from the level
        // manager's current answer, not from the number.
        if (m_unlockLevelOnDeath != 0 && game != nullptr && game->m_levelManager != nullptr) {
            const char* level = game->m_levelManager->GetLevelName(true);
            if (!game->IsUnlocked(level, 2)) {
                game->Unlock(level, 2, true);
                // Replaces the low byte with 1 and keeps the other bits: 0x1205 becomes 0x1201.
                game->m_missionInfo.stats[5] = (game->m_missionInfo.stats[5] & ~0xFFu) | 1u;
            }
        }
        return;
    }
    // Below its share of the maximum health the prop breaks loose.
    if (m_unpinHealthPCT * m_maxHealth > m_curHealth) {
        SetCollisionLayer(0x70001, nullptr);
        SetKeyframed(false);
    }
}

void DefaultGameObject::Kill(DamageRecord*) {
    if ((m_defFlags & DEF_KILLED) != 0) return;
    Game* game = g_game;
    // Negative values are added to slot 1 and all others to slot 0, so penalties and gains are
    // kept apart.
    if (game != nullptr) game->m_missionInfo.score[m_scoreValue < 0.0f ? 1 : 0] += m_scoreValue;
    ObjectSystem* system = System();
    if (m_deathTriggerSent != 0 && system != nullptr) system->SendTrigger(this, m_deathTriggerSent);
    if (m_areaDamage[0] != 0.0f) {
        const AreaDamage area{m_areaDamage[0], m_areaDamage[1], m_areaDamage[2], m_areaDamage[3]};
        float at[3];
        GetLocation(at);
        ApplyAreaDamage(&area, this, at, this, m_impactForce, this, 0, nullptr);
    }
    m_defFlags |= DEF_KILLED;
}

void DefaultGameObject::Remove() {
    Object::Remove();
    SetOwner(nullptr);
    // False only for a prop that has DEF_NO_COLLIDE without being a barrier; its path marks are
    // left as they are.
    const bool collides = (m_defFlags & (DEF_COLLIDE_BARRIER | DEF_NO_COLLIDE)) != DEF_NO_COLLIDE;
    if ((m_defFlags & DEF_BLOCKS_PATH) != 0 && collides) MarkPathObstacle(0, 2);
    DropContacts();
    delete m_contactList;
    // The null pointer makes AddContact refuse new entries and GetContactCount answer 0 once the
    // prop has been removed.
    m_contactList = nullptr;
    StopLoop(&m_rollHandle);
    StopLoop(&m_loopHandle);
}

// Each tag is set to 0 once used, so it works a single time, and the test for 0 keeps spent tags
// from matching. The checks are independent: one tag given to several properties sets off all of
// them.
bool DefaultGameObject::OnTrigger(Object*, uint32_t tag) {
    if (tag == 0) return false;
    if (tag == m_triggerReceive) {
        Kill(nullptr);
        m_triggerReceive = 0;
    }
    if (tag == m_triggerReceiveDeactivate) {
        Remove();
        m_triggerReceiveDeactivate = 0;
    }
    // Completes what Init began for a barrier with a start tag: it moves to the layer other
    // barriers have from the start.
    if (tag == m_triggerReceiveStartBlocking) {
        SetCollisionLayer(64, nullptr);
        AddToList(LevelList(OBJLIST_TARGETS_9));
        m_triggerReceiveStartBlocking = 0;
    }
    return false;
}

void TurretUpgradeObject::Damage(DamageRecord* record) {
    DefaultGameObject::Damage(record);
    Game* game = g_game;
    // Tested after the base handling, so the hit that kills the prop already counts.
    if (IsDead() && game != nullptr) game->m_missionInfo.turretUpgraded = 1;
}

void RocketTowerBuilding::PostInit() {
    DefaultGameObject::PostInit();
    KIV_Matrix at;
    // Without this bone in the model the building simply stays without a turret.
    if (!GetBoneTransform(this, "ref_turret", &at, false, nullptr, nullptr, true, 0, false)) return;
    Object* turret = CreateObject(nullptr, "v_rockettower_turret", System(), &at, 1023, nullptr, nullptr,
                                  nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (turret == nullptr) return;
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    // The tower keeps its own reference, which Kill or Remove gives back.
    m_pTurret = turret->AddReference();
    if (auto* rocket = dynamic_cast<RocketTowerTurret*>(turret)) rocket->SetTower(this);
    if (auto* gun = dynamic_cast<TurretObject*>(turret)) gun->InheritTag(m_tag, m_deathTriggerSent);
    // Cleared only now, because InheritTag above still needs the value to hand it to the turret.
    m_tag = 0;
}

void RocketTowerBuilding::Kill(DamageRecord* record) {
    DefaultGameObject::Kill(record);
    Object* turret = m_pTurret;
    if (turret == nullptr) return;
    // Cleared before the turret is killed, so a call that comes back to the tower, or a second
    // Kill, finds no turret to release again.
    m_pTurret = nullptr;
    if (turret->IsAlive()) turret->Kill(nullptr);
    turret->DropReference();
}

// Gives up the reference without killing the turret; only Kill takes the turret down with the
// building.
void RocketTowerBuilding::Remove() {
    DefaultGameObject::Remove();
    Object* turret = m_pTurret;
    m_pTurret = nullptr;
    if (turret != nullptr) turret->DropReference();
}
