/*
 * Turns the player's fire and reload requests into projectiles and ammunition changes. Init finds
 * the weapon kind by template name and binds the ammunition record in the player's bag; SetOwner
 * tries again if that failed. A shot runs from Fire through a launch helper to OnFired, which
 * takes the round; Fire does not ask CanFire, so the caller has to. StartReload sets a timer,
 * Update counts it down and FinishReload moves the rounds. The sniper gun, shark gun and Vindaloo
 * launcher replace the firing step but share this ammunition and reload path.
 */
#include "game/player/player_weapon.h"

#include <strings.h>

#include <algorithm>

#include "engine/core/kiv_clock.h"
#include "engine/math/kiv_matrix.h"
#include "engine/math/kiv_vector.h"
#include "game/player/player_internal.h"
#include "game/player/player_object.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

using player_detail::kDegreesToRadians;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The ammunition record lies in the owner's weapon bag: saved as its place
// in the owner's record.
const SaveTableEntry PlayerWeapon::CLASS(PlayerWeapon)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PlayerWeapon), 1, WeaponObject::CLASS(WeaponObject), "PlayerWeapon"},
    SAVE_MEMBER(PlayerWeapon, m_weaponDescriptor, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerWeapon, m_clipReloadTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerWeapon, m_reloadTimer, SAVE_DATA, nullptr),
    {SAVE_POINTER_OFFSETS, uint32_t(offsetof(PlayerWeapon, m_pAmmoCount)), sizeof(AmmoCount*), 1,
     reinterpret_cast<const SaveTableEntry*>(uintptr_t(offsetof(PlayerWeapon, m_pOwner))), "m_pAmmoCount"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The header entry chains to PlayerWeapon's table, so the ammunition and reload fields are
// described there. Both angles are stored as Init leaves them, already in radians, and must not be
// converted again after a load.
const SaveTableEntry PlayerVindaloo::CLASS(PlayerVindaloo)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PlayerVindaloo), 1, PlayerWeapon::CLASS(PlayerWeapon), "PlayerVindaloo"},
    SAVE_MEMBER(PlayerVindaloo, m_startPitch, SAVE_DATA, nullptr),
    SAVE_MEMBER(PlayerVindaloo, m_startYaw, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Without an emitter bone the sniper's shot starts this far ahead of the camera.
constexpr float kSniperStartAhead = 5.0f;


// Answers 0 without a game, for an invalid kind or for a limit of zero or less. CanReload is then
// false, since no clip count is below 0, and such a weapon cannot begin a reload.
uint32_t MaxClipOf(int32_t kind) {
    const Game* game = g_game;
    if (game == nullptr || !IsWeaponKind(kind)) return 0;
    const int32_t limit = game->m_globalWeapons[kind].maxClip;
    return limit > 0 ? uint32_t(limit) : 0u;
}

}  // namespace

// --- PlayerWeapon ----------------------------------------------------------------------------

void PlayerWeapon::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    WeaponObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(1.5f, "clip_reload_time", &m_clipReloadTime, this, table, instanceValues);
    m_reloadTimer = 0.0f;
    // The weapon kind whose definition names this template.
    m_weaponDescriptor = -1;
    const Game* game = g_game;
    const char* name = GetTemplateName();
    // Case is ignored and the first match wins. A template without a name is kept out of the
    // search, so that it cannot match a table entry whose name is empty too.
    for (int32_t kind = 0; game != nullptr && name[0] != 0 && kind < WEAPON_KIND_COUNT; ++kind) {
        if (strcasecmp(game->m_globalWeapons[kind].templateName, name) == 0) {
            m_weaponDescriptor = kind;
            break;
        }
    }
    // Must follow the search, because the record is looked up by m_weaponDescriptor.
    BindAmmo();
}

// Looks in the bag of the game's current player, not of m_pOwner, so it can run before an owner is
// set. The old pointer is cleared first: without a game, a player or a valid kind the weapon ends
// up unbound rather than tied to an earlier record.
void PlayerWeapon::BindAmmo() {
    m_pAmmoCount = nullptr;
    const Game* game = g_game;
    auto* player = game != nullptr ? dynamic_cast<PlayerObject*>(game->m_player) : nullptr;
    if (player != nullptr && IsWeaponKind(m_weaponDescriptor))
        m_pAmmoCount = player->m_weaponBag.GetAmmoCount(m_weaponDescriptor);
}

void PlayerWeapon::SetOwner(Object* owner) {
    WeaponObject::SetOwner(owner);
    // A second chance for a weapon whose Init ran before the game had a player. A record that is
    // already bound is kept, whoever the new owner is.
    if (m_pAmmoCount == nullptr) BindAmmo();
}

void PlayerWeapon::Update() {
    WeaponObject::Update();
    if (!IsReloading()) return;
    m_reloadTimer -= g_kivClock.dt;
    if (m_reloadTimer <= 0.0f) {
        // Cleared before the call, because FinishReload returns early without touching the timer
        // when CanReload no longer holds. The reload then ends with no rounds moved.
        m_reloadTimer = 0.0f;
        FinishReload();
    }
}

void PlayerWeapon::Remove() {
    m_pAmmoCount = nullptr;  // the bag's record may go with its owner
    WeaponObject::Remove();
}

bool PlayerWeapon::CanFire() {
    if (IsReloading() || IsClipEmpty()) return false;
    return CanFireCore();
}

bool PlayerWeapon::Fire() {
    if (m_pOwner == nullptr) return false;
    Projectile* made =
        LaunchProjectileFromBone(m_emitterBoneName, m_projectileName, this, m_pOwner, IsAutoAimAllowed());
    // The muzzle effect starts even when nothing was launched, but a round is taken only for a
    // projectile that exists.
    StartMuzzleFx();
    if (made != nullptr) OnFired();
    return made != nullptr;
}

void PlayerWeapon::OnFired() {
    WeaponObject::OnFired();
    if (m_pAmmoCount != nullptr && m_pAmmoCount->clip > 0 && !IsInfiniteAmmo()) --m_pAmmoCount->clip;
}

bool PlayerWeapon::IsClipEmpty() {
    return m_pAmmoCount != nullptr && m_pAmmoCount->clip == 0 && !IsInfiniteAmmo();
}

// FinishReload depends on the clip being below the limit here: it subtracts the clip from an
// unsigned limit, which would wrap to a huge number if the clip were larger. The rifle needs a
// non-empty reserve too, although it does not spend it.
bool PlayerWeapon::CanReload() {
    return m_pAmmoCount != nullptr && m_pAmmoCount->reserve != 0 &&
           m_pAmmoCount->clip < MaxClipOf(m_weaponDescriptor);
}

bool PlayerWeapon::StartReload() {
    if (!CanReload()) return false;
    // No rounds move yet. Until the timer has run out IsReloading holds and CanFire refuses;
    // another call meanwhile sets the wait back to its full length.
    m_reloadTimer = m_clipReloadTime;
    return true;
}

bool PlayerWeapon::IsReloading() {
    return m_reloadTimer > 0.0f;
}

bool PlayerWeapon::FinishReload() {
    if (!CanReload()) return false;
    // With a limit of 10, a clip of 3 and a reserve of 4, moved is min(4, 10 - 3) = 4, leaving a
    // clip of 7 and a reserve of 0. The rifle's reserve would stay at 4: it caps what one reload
    // adds without being used up.
    const uint32_t moved = std::min(m_pAmmoCount->reserve, MaxClipOf(m_weaponDescriptor) - m_pAmmoCount->clip);
    m_pAmmoCount->clip += moved;
    if (ReloadTakesReserve()) m_pAmmoCount->reserve -= moved;
    m_reloadTimer = 0.0f;
    return true;
}

bool PlayerWeapon::IsAutoAimAllowed() {
    return false;
}

// The option counts only at difficulty 1 or lower and while the camera is not zooming; otherwise
// auto-aim is off whatever the player chose.
bool PlayerWeapon::AutoAimByOption() {
    const Game* game = g_game;
    if (game == nullptr) return false;
    if (game->m_camera != nullptr && game->m_camera->IsZooming()) return false;
    if (game->m_difficulty > 1) return false;
    return game->m_options.m_autoAim;
}

// --- Sniper gun ------------------------------------------------------------------------------

bool PlayerSniperGun::Fire() {
    if (m_pOwner == nullptr) return false;
    float eye[3], view[3];
    GetCameraPosition(eye);
    GetCameraDirection(view);
    // The shot follows the camera line, starting level with the muzzle.
    float ahead = kSniperStartAhead;
    KIV_Matrix emitter;
    // The muzzle is projected onto the view line, which drops its sideways offset. With the eye at
    // the origin, a view of (0, 1, 0) and the muzzle at (0.3, 1.2, -0.2), ahead is 1.2 and the
    // shot starts at (0, 1.2, 0). This relies on the view direction having length 1.
    if (m_emitterBoneName[0] != 0 &&
        GetBoneTransform(this, m_emitterBoneName, &emitter, true, nullptr, nullptr, true, 0, false)) {
        const float at[3] = {emitter.m[3], emitter.m[7], emitter.m[11]};
        ahead = (view[0] * at[0] + view[1] * at[1] + view[2] * at[2]) -
                (view[0] * eye[0] + view[1] * eye[1] + view[2] * eye[2]);
    }
    // The range counts from the start point, not from the eye.
    const float range = g_game != nullptr ? g_game->m_globalWeapons[WEAPON_SNIPERGUN].range : 0.0f;
    float start[3], end[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = eye[i] + ahead * view[i];
        end[i] = start[i] + view[i] * range;
    }
    Projectile* made = LaunchProjectileAt(start, end, m_pOwner, m_projectileName);
    if (made == nullptr) return false;
    StartMuzzleFx();
    OnFired();
    return true;
}

// --- Shark gun -------------------------------------------------------------------------------

bool PlayerSharkGun::CanFire() {
    // A live target in the auto-aim record is required before the reload and clip rules are asked,
    // so without a targeting system the gun does not fire.
    TargetingSystem* targeting = g_game != nullptr ? g_game->m_targeting : nullptr;
    const Object* target = targeting != nullptr ? targeting->GetAutoAimTarget()->object : nullptr;
    if (target == nullptr || !target->IsAlive()) return false;
    return PlayerWeapon::CanFire();
}

bool PlayerSharkGun::Fire() {
    if (m_pOwner == nullptr) return false;
    Projectile* made = LaunchProjectileFromBone(m_emitterBoneName, m_projectileName, this, m_pOwner, true);
    StartMuzzleFx();
    PlayWeaponSound("wpn_shark_fire", this);
    if (made != nullptr) OnFired();
    return made != nullptr;
}

// --- Vindaloo launcher -----------------------------------------------------------------------

void PlayerVindaloo::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    PlayerWeapon::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    GetFloatProperty(6.0f, "start_angle_pitch", &m_startPitch, this, table, instanceValues);
    GetFloatProperty(6.0f, "start_angle_yaw", &m_startYaw, this, table, instanceValues);
    // The properties are in degrees while Fire works in radians: the default of 6 becomes about
    // 0.105.
    m_startPitch *= kDegreesToRadians;
    m_startYaw *= kDegreesToRadians;
}

bool PlayerVindaloo::Fire() {
    Game* game = g_game;
    KIV_Matrix emitter;
    if (m_pOwner == nullptr || game == nullptr || m_emitterBoneName[0] == 0 ||
        !GetBoneTransform(this, m_emitterBoneName, &emitter, true, nullptr, nullptr, true, 0, false))
        return false;
    // 1: the crosshair point and the four lock records, the empty ones filled from the others.
    float crosshair[3] = {0.0f, 0.0f, 0.0f};
    TargetRecord locks[4] = {};
    if (game->m_targeting != nullptr) {
        game->m_targeting->GetCrosshairPoint(crosshair);
        for (int i = 0; i < 4; ++i) locks[i] = game->m_targeting->GetLockTargets()[i];
    }
    // With only A and B in the first two records, the four missiles get A, B, B, A; with A alone,
    // all four get A. An empty first record stays empty, and its missile takes the crosshair
    // point.
    if (locks[3].object == nullptr) locks[3] = locks[0];
    if (locks[2].object == nullptr) locks[2] = locks[1].object != nullptr ? locks[1] : locks[0];
    if (locks[1].object == nullptr) locks[1] = locks[0];
    // 2: a downward view lifts the missiles' pitch.
    float view[3];
    GetCameraDirection(view);
    // A view whose z is -0.5 adds 0.5 to each pitch; a level or upward view adds nothing. With the
    // default angles and no bias, the first pair gets about 0.105 and the second about -0.052.
    const float bias = view[2] < 0.0f ? -view[2] : 0.0f;
    const float yaw[4] = {m_startYaw, -m_startYaw, m_startYaw, -m_startYaw};
    const float pitch[4] = {bias + m_startPitch, bias + m_startPitch, bias - 0.5f * m_startPitch,
                            bias - 0.5f * m_startPitch};
    int count = 2;
    if (game->m_missionInfo.vindalooUpgraded != 0) {
        count = 4;
        game->m_statShotsFired += 3;
        PlayWeaponSound("wpn_rome_vindaloo_fire_4", this);
    } else {
        game->m_statShotsFired += 1;
        PlayWeaponSound("wpn_rome_vindaloo_fire_2", this);
    }
    const float position[3] = {emitter.m[3], emitter.m[7], emitter.m[11]};
    Projectile* made = nullptr;
    for (int i = 0; i < count; ++i) {
        KIV_Matrix yawRotation, pitchRotation, turn, aimed;
        KIV_Matrix::SetRotationZ(yawRotation, yaw[i]);
        KIV_Matrix::SetRotationX(pitchRotation, pitch[i]);
        // Multiply(a, out, b) yields b x a, so aimed is emitter x pitch x yaw: the forward axis is
        // yawed, then pitched, both within the emitter's own frame. Swapping the operands of the
        // second product would turn the missile about the world's axes instead.
        KIV_Matrix::Multiply(yawRotation, turn, pitchRotation);
        KIV_Matrix::Multiply(turn, aimed, emitter);
        const float direction[3] = {-aimed.m[1], -aimed.m[5], -aimed.m[9]};
        // Launching along a direction names no target, so each missile is given its own below,
        // after the launch.
        made = LaunchProjectileAlong(position, direction, nullptr, m_pOwner, m_projectileName);
        if (made == nullptr) continue;
        const TargetRecord& lock = locks[i];
        if (lock.object == nullptr)
            made->SetTargetPoint(crosshair);
        else if (!lock.hasRefPoint)
            made->SetTargetPoint(lock.point);
        else
            made->SetTargetObject(lock.object, "ref_hit_00");
    }
    StartMuzzleFx();
    // A volley takes at most one round from the clip, whether it has two missiles or four.
    if (made != nullptr) OnFired();
    return made != nullptr;
}
