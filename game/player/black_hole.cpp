/*
 * Throws a box that lands, opens and creates a black hole, then runs that hole from its rise to
 * its end. The box sweeps its path for a hit and, once down, waits on its opening animation. The
 * hole waits out a start delay, sends one suction blast and stands in the object system's
 * black-hole list until its suction time is over. Box and hole share the game's black-hole count,
 * which they join in Init and leave in Remove.
 */
#include "game/player/black_hole.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_vector.h"
#include "game/ai/steering.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/player/projectile_kinds.h"
#include "game/render/camera_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// The easing closes 5 percent of the gap per update and would not quite reach zero, so arrival is
// a distance. From 40 units the gap is about 2.04 after 58 updates and 1.94 after 59, when the
// hole is hidden.
constexpr float kSettled = 2.0f;
// Parks the suction timer after the hole has left the list: a frame's dt is too small to change a
// float of this size.
constexpr float kNever = 1e20f;
constexpr const char* kOpenAnimation = "player_blackhole_box_open";
// Animation flags of the box's opening: restart and hold, restart, hold.
constexpr uint32_t kOpenThrown = 0x90;
constexpr uint32_t kOpenLanded = 0x80;
constexpr uint32_t kOpenHeld = 0x10;

KIV_List* Holes() {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(OBJLIST_BLACK_HOLES) : nullptr;
}

// Call it after the list has changed, so that the number noted is the new one.
void ReportActive() {
    if (!DebugChannel_IsActive()) return;
    KIV_List* holes = Holes();
    char line[48];
    std::snprintf(line, sizeof(line), "blackhole active %u", holes != nullptr ? unsigned(holes->GetCount()) : 0u);
    DebugChannel_Note(line);
}

// The object's own flag makes repeat calls harmless: nothing is added or taken twice for one
// object. Without a game the flag stays as it was. The count is unsigned, so the test against 0
// keeps it from wrapping.
void Count(bool* counted, bool on) {
    if (g_game == nullptr || *counted == on) return;
    *counted = on;
    uint32_t& count = g_game->m_state.blackHoleCount;
    if (on)
        ++count;
    else if (count > 0)
        --count;
}

}  // namespace

// --- Black hole ------------------------------------------------------------------------------

void BlackHoleProjectile::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                               const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(40.0f, "final_height", &m_finalHeight, this, table, instanceValues);
    GetFloatProperty(10.0f, "suction_lifetime", &m_suctionLifetime, this, table, instanceValues);
    GetFloatProperty(2.0f, "start_delay", &m_suctionDelay, this, table, instanceValues);
    m_suctionTimer = m_suctionLifetime;
    Count(&m_counted, true);
    SetOriginator(g_game != nullptr ? g_game->m_player : nullptr);
    OnLaunched();
    GetLocation(m_vLocation);
    m_vWantLoc[0] = m_vLocation[0];
    m_vWantLoc[1] = m_vLocation[1];
    // The rise is along z from the spawn point: a hole put at z 12 with the default height of 40
    // wants z 52.
    m_vWantLoc[2] = m_vLocation[2] + m_finalHeight;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);
    SetKeyframed(true);
}

uint32_t BlackHoleProjectile::GetDamageKind() {
    return Projectile::GetDamageKind() | DAMAGE_SUCTION;
}

// Being in the list is itself the sucking state, so there is no second flag to keep in step. The
// cast is there because IsInList is called on a non-const object.
bool BlackHoleProjectile::IsSucking() const {
    KIV_List* holes = Holes();
    return holes != nullptr && const_cast<BlackHoleProjectile*>(this)->IsInList(holes);
}

void BlackHoleProjectile::Update() {
    if (!IsAlive()) return;
    const float dt = g_kivClock.dt;
    m_lifeTime -= dt;
    if (m_lifeTime <= 0.0f) {
        Kill(nullptr);
        return;
    }
    // It eases up to its height and vanishes into its effect once there.
    GetLocation(m_vLocation);
    for (int i = 0; i < 3; ++i) m_vLocation[i] = 0.95f * m_vLocation[i] + 0.05f * m_vWantLoc[i];
    SetPosition(false, m_vLocation);
    if (!m_arrived && KIV_Vec3DistanceSq(m_vLocation, m_vWantLoc) < kSettled * kSettled) {
        m_arrived = true;
        SetVisible(false);
    }
    // The update in which the delay crosses zero sends the blast and joins the list; later ones
    // skip this block. With 0.03 left and a dt of 0.02, the first update leaves 0.01 and returns,
    // the second reaches -0.01 and fires.
    if (m_suctionDelay > 0.0f) {
        m_suctionDelay -= dt;
        if (m_suctionDelay > 0.0f) return;
        // Everything damageable in range is told to be sucked in.
        Object* player = g_game != nullptr ? g_game->m_player : nullptr;
        ApplyAreaDamage(&m_areaDamage, nullptr, m_vWantLoc, player, 0.0f, player, DAMAGE_SUCTION, this);
        AddToList(Holes());
        ReportActive();
        return;
    }
    // Suction time starts after the delay, while m_lifeTime runs from the first update and can end
    // the hole sooner.
    m_suctionTimer -= dt;
    if (m_suctionTimer <= 0.0f && IsSucking()) {
        RemoveFromList(Holes());
        m_suctionTimer = kNever;
        ReportActive();
    }
}

void BlackHoleProjectile::Kill(DamageRecord*) {
    if (!IsAlive()) return;
    m_curHealth = 0.0f;
    Blast(nullptr);
    OnEnded(nullptr, nullptr);
    Projectile::Kill(nullptr);
}

void BlackHoleProjectile::Remove() {
    // Asked before the base removal, because membership may be gone afterwards.
    const bool sucking = IsSucking();
    Count(&m_counted, false);
    Projectile::Remove();
    if (sucking) ReportActive();
}

// --- The box it comes in ---------------------------------------------------------------------

void BlackHoleBox::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Projectile::Init(objectTemplate, placement, propertyTable, instanceValues);
    GetFloatProperty(20.0f, "initial_arc_distance", &m_arcDist, this,
                     static_cast<const KIV_HashTable*>(propertyTable), instanceValues);
    FallUnderGravity();
    Count(&m_counted, true);
}

void BlackHoleBox::Launch(const KIV_Matrix* matrix, Object* originator) {
    if (!PlaceForLaunch(matrix, originator)) return;
    float view[3];
    GetCameraDirection(view);
    float aim[3];
    // The arc is aimed at a point m_arcDist along the camera's view, whatever stands there.
    for (int i = 0; i < 3; ++i) aim[i] = m_vLocation[i] + view[i] * m_arcDist;
    std::memcpy(m_vTarget, aim, sizeof(aim));
    m_speed = 50.0f;
    float velocity[3];
    CalcLaunchVelocity(velocity, m_vLocation, aim, m_speed, PROJECTILE_GRAVITY, true);
    SetLinearVelocity(velocity);
    OnLaunched();
    PlayAnimation(kOpenThrown, this, -1, kOpenAnimation, nullptr, 0.0f, 0.0f, false);
}

void BlackHoleBox::Update() {
    if (!IsAlive()) return;
    m_lifeTime -= g_kivClock.dt;
    if (m_lifeTime <= 0.0f) {
        Kill(nullptr);
        return;
    }
    if (!m_hitGround) {
        GetLocation(m_vLocation);
        // The ray covers the whole move since the last update, so a fast box cannot skip over thin
        // ground. A move of zero length is left out, as it has no direction and would divide by
        // zero below.
        const float step[3] = {m_vLocation[0] - m_vLastLocation[0], m_vLocation[1] - m_vLastLocation[1],
                               m_vLocation[2] - m_vLastLocation[2]};
        const float length = KIV_Vec3Length(step);
        m_totalDist = length;
        float distance = 0.0f;
        if (length > 0.0f && CastRaySimple(nullptr, m_vLastLocation, step, 1.0f, &distance)) {
            float at[3];
            // Back to the point of contact: a hit at distance 4 on a move of 10 puts the box 0.4
            // of the way along.
            for (int i = 0; i < 3; ++i) at[i] = m_vLastLocation[i] + step[i] * (distance / length);
            SetPosition(false, at);
            DropToGround(5.0f, 10.0f);
            m_hitGround = true;
            const float still[3] = {0.0f, 0.0f, 0.0f};
            SetLinearVelocity(still);
            SetKeyframed(true);
            PlayAnimation(kOpenLanded, this, -1, kOpenAnimation, nullptr, 0.0f, 0.0f, true);
            GetLocation(m_vLocation);
        }
        std::memcpy(m_vLastLocation, m_vLocation, sizeof(m_vLocation));
        return;
    }
    if (m_opened) return;
    // Opened (a box without the animation opens at once): the black hole comes out, once.
    const AnimInfo* open = GetAnimInfo(4);
    const bool finished = open == nullptr || open->curAnimType < 0 || (open->animFlags & ANIM_ENDED) != 0;
    if (!finished) return;
    PlayAnimation(kOpenHeld, this, -1, kOpenAnimation, nullptr, 0.0f, 0.0f, true);
    KIV_Matrix root;
    GetRootTransform(&root);
    Object* hole = CreateObject(nullptr, "player_blackhole", System(), &root, PROJECTILE_RUNTIME_SPAWN, nullptr,
                                nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    // A refused black hole leaves the box spent all the same.
    m_opened = true;
    // The reference keeps the pointer valid for GetBlackHole until Remove drops it.
    m_hole = hole != nullptr ? hole->AddReference() : nullptr;
}

void BlackHoleBox::Remove() {
    // The member is cleared first and the reference dropped last, so nothing run by the base
    // removal can reach the hole through this box.
    Object* hole = m_hole;
    m_hole = nullptr;
    Count(&m_counted, false);
    Projectile::Remove();
    if (hole != nullptr) hole->DropReference();
}
