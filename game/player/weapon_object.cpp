/*
 * Implements a weapon held in a character's hand, set up from template properties and fired
 * through FireAt. One shot starts the muzzle effect, launches a projectile from the next emitter,
 * switches emitters and stamps the time that CanFireCore compares with the clock. Firing requests,
 * the quiet-frame count and the emitter choice share m_weaponFlags, so the order of these steps
 * matters. Update uses the request bits to decide when a rapid-fire effect ends.
 */
#include "game/player/weapon_object.h"

#include "engine/core/kiv_clock.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/effects/fx_data.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_effects.h"
#include "game/world/game.h"

namespace {
// Weapons in hand touch nothing: the body's collision layer.
constexpr uint32_t kWeaponLayer = 0x4000;
}  // namespace

bool IsInfiniteAmmo() {
    const Game* game = g_game;
    return game != nullptr && game->m_options.infiniteAmmo != 0;
}

void PlayWeaponSound(const char* sound, Object* owner) {
    KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr;
    if (audio != nullptr) audio->PlaySound(sound, owner, false, 0, -1, 0);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Of the rapid-fire handle only the effect pointer is saved; SaveRead rebuilds the serial. The
// last shot is a clock reading and has the time entry kind instead of plain data.
const SaveTableEntry WeaponObject::CLASS(WeaponObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(WeaponObject), 1, Object::CLASSV(Object), "WeaponObject"},
    SAVE_MEMBER(WeaponObject, m_projectileName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_handBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_emitterBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_emitterBoneName2, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_muzzleFXName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_muzzleBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_muzzleBoneName2, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_recycleTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_lastFireTime, SAVE_TIME, nullptr),
    SAVE_MEMBER(WeaponObject, m_weaponFlags, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponObject, m_pOwner, SAVE_POINTER, nullptr),
    {SAVE_POINTER, uint32_t(offsetof(WeaponObject, m_fxRapidFire) + offsetof(FxHandle, fx)), sizeof(FxData*),
     1, FxData::CLASSV(FxData), "m_fxRapidFire"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

WeaponObject::WeaponObject() = default;

WeaponObject::~WeaponObject() = default;

void WeaponObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                        const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    const auto* table = static_cast<const KIV_HashTable*>(propertyTable);
    auto text = [&](const char* key, char* out) { GetStringProperty("", key, out, this, table, instanceValues); };
    text("projectile_name", m_projectileName);
    text("hand_bone_name", m_handBoneName);
    text("emitter_bone_name", m_emitterBoneName);
    text("emitter_bone_name_2", m_emitterBoneName2);
    text("muzzle_fx_name", m_muzzleFXName);
    text("muzzle_bone_name", m_muzzleBoneName);
    text("muzzle_bone_name_2", m_muzzleBoneName2);
    GetFloatProperty(1.0f, "recycle_time", &m_recycleTime, this, table, instanceValues);
    bool twoHanded = false, rapidFire = false;
    GetBoolProperty(false, "two_handed", &twoHanded, this, table, instanceValues);
    GetBoolProperty(false, "rapid_fire", &rapidFire, this, table, instanceValues);
    // Plain assignment drops earlier bits, so this must come before the emitter bits are added. A
    // two-handed weapon with a second emitter ends with 0x1 | 0x10 | 0x20 = 0x31.
    m_weaponFlags = (twoHanded ? WEAPON_TWO_HANDED : 0u) | (rapidFire ? WEAPON_RAPID_FIRE : 0u);
    if (m_emitterBoneName2[0] != 0) m_weaponFlags |= WEAPON_TWO_EMITTERS | WEAPON_FIRST_EMITTER_NEXT;
    // Zero stands for "never fired", so the first shot does not wait for the recycle time.
    m_lastFireTime = 0.0f;
}

void WeaponObject::SaveGather() {
    FxSystem* fx = g_game != nullptr ? g_game->m_fx : nullptr;
    // The save table follows this pointer, so a handle that no longer resolves has to be emptied
    // before the base class gathers.
    if (m_fxRapidFire.fx != nullptr && (fx == nullptr || fx->Resolve(m_fxRapidFire) == nullptr))
        m_fxRapidFire = {};
    Object::SaveGather();
}

void WeaponObject::SaveRead() {
    Object::SaveRead();
    // The serial is copied from the restored effect; without it the handle would not match that
    // effect.
    m_fxRapidFire.serial = m_fxRapidFire.fx != nullptr ? m_fxRapidFire.fx->serial : 0u;
}

void WeaponObject::SetupRigidBody(RigidBodyDesc* desc) {
    Object::SetupRigidBody(desc);
    // Set after the base call so that the weapon's layer replaces whatever Object put there.
    if (desc != nullptr) desc->collisionFilterInfo = kWeaponLayer;
}

// After a request, the first update clears the request bit, the second sets the quiet bit and the
// third releases the effect. Further quiet updates release an already empty handle, which does
// nothing more.
void WeaponObject::Update() {
    // A rapid-fire effect lives while shots are asked for and ends at the
    // second update without a request.
    if ((m_weaponFlags & WEAPON_FIRE_REQUESTED) != 0)
        m_weaponFlags &= ~WEAPON_FIRE_REQUESTED;
    else if ((m_weaponFlags & WEAPON_QUIET_FRAME) == 0)
        m_weaponFlags |= WEAPON_QUIET_FRAME;
    else
        ReleaseEffect(&m_fxRapidFire);
}

void WeaponObject::Remove() {
    ReleaseEffect(&m_fxRapidFire);
    Object::Remove();
    Object* owner = m_pOwner;
    // The member is cleared before the reference is dropped, so nothing run by the drop can reach
    // the owner through this weapon, and a second Remove drops nothing.
    m_pOwner = nullptr;
    if (owner != nullptr) owner->DropReference();
}

// The request is recorded even when the answer is no, which keeps a rapid-fire effect alive
// between shots. With a recycle time of 0.5 and a shot at 10.0, a call at 10.5 is refused and one
// at 10.75 is allowed.
bool WeaponObject::CanFireCore() {
    m_weaponFlags = (m_weaponFlags | WEAPON_FIRE_REQUESTED) & ~WEAPON_QUIET_FRAME;
    if (m_lastFireTime == 0.0f) return true;
    return g_kivClock.now - m_lastFireTime > m_recycleTime;
}

bool WeaponObject::CanFire() {
    // Called only for its request marking; the recycle answer is dropped.
    CanFireCore();
    return true;
}

const char* WeaponObject::NextEmitter() const {
    // Both bits are tested together: 0x10 alone picks the second emitter, 0x30 the first. Without
    // 0x10 the first is used whatever 0x20 says, so FireAt may flip that bit on a weapon with one
    // emitter.
    const bool second = (m_weaponFlags & (WEAPON_TWO_EMITTERS | WEAPON_FIRST_EMITTER_NEXT)) == WEAPON_TWO_EMITTERS;
    return second ? m_emitterBoneName2 : m_emitterBoneName;
}

void WeaponObject::GetMuzzlePoint(float* point, float* direction) {
    KIV_Matrix at;
    GetBoneTransform(this, NextEmitter(), &at, true, nullptr, nullptr, true, 0, false);
    if (point != nullptr) {
        // The matrix is stored in rows of four, so elements 3, 7 and 11 hold the position.
        point[0] = at.m[3];
        point[1] = at.m[7];
        point[2] = at.m[11];
    }
    if (direction != nullptr) {
        direction[0] = -at.m[1];
        direction[1] = -at.m[5];
        direction[2] = -at.m[9];
    }
}

bool WeaponObject::Fire() {
    return false;
}

void WeaponObject::OnFired() {
    m_lastFireTime = g_kivClock.now;
}

bool WeaponObject::IsTwoHanded() {
    return (m_weaponFlags & WEAPON_TWO_HANDED) != 0;
}

const char* WeaponObject::GetHandBoneName() {
    return m_handBoneName;
}

void WeaponObject::SetOwner(Object* owner) {
    // Adding before dropping keeps the object alive when the same owner is set again and this
    // weapon holds its last reference.
    if (owner != nullptr) owner->AddReference();
    if (m_pOwner != nullptr) m_pOwner->DropReference();
    m_pOwner = owner;
}

// True means that the effect and bone names are present, not that an effect was really started.
bool WeaponObject::StartMuzzleFx() {
    if (m_muzzleFXName[0] == 0 || m_muzzleBoneName[0] == 0) return false;
    if ((m_weaponFlags & WEAPON_RAPID_FIRE) != 0) {
        m_weaponFlags = (m_weaponFlags | WEAPON_FIRE_REQUESTED) & ~WEAPON_QUIET_FRAME;
        // A running effect is kept; starting one for every shot would pile up staying effects and
        // lose the earlier handles.
        if (!IsEffectRunning(m_fxRapidFire))
            m_fxRapidFire = StartStayingEffect(m_muzzleFXName, this, m_muzzleBoneName);
        return true;
    }
    // Same choice as NextEmitter, so the flash matches the barrel only while the emitter bit has
    // not yet been flipped for this shot.
    const bool second = (m_weaponFlags & (WEAPON_TWO_EMITTERS | WEAPON_FIRST_EMITTER_NEXT)) == WEAPON_TWO_EMITTERS;
    StartFollowingEffect(m_muzzleFXName, this, second ? m_muzzleBoneName2 : m_muzzleBoneName);
    return true;
}

void WeaponObject::StopRapidFireFx() {
    ReleaseEffect(&m_fxRapidFire);
    m_weaponFlags &= ~WEAPON_FIRE_REQUESTED;
}

bool WeaponObject::FireAt(const float* point, WeaponObject* weapon, Object* target, const char* refPointName,
                          bool dryRun) {
    if (point == nullptr || weapon == nullptr) return false;
    weapon->StartMuzzleFx();
    // A dry run still shows the muzzle effect and stamps the shot time, but launches nothing and
    // keeps the emitter.
    if (!dryRun) {
        float start[3];
        weapon->GetMuzzlePoint(start, nullptr);
        // Flipped only after the muzzle effect and start point have used the bit. With two
        // emitters the flags go 0x30, 0x10, 0x30, so shots leave from the first, second and first
        // emitter.
        weapon->m_weaponFlags ^= WEAPON_FIRST_EMITTER_NEXT;  // alternates when there is a second emitter
        Projectile* projectile = LaunchProjectileAt(start, point, weapon->m_pOwner, weapon->m_projectileName);
        if (projectile != nullptr && target != nullptr) projectile->SetTargetObject(target, refPointName);
    }
    weapon->OnFired();
    return true;
}

bool WeaponObject::FireAtAimPoint(WeaponObject* weapon) {
    TargetingSystem* targeting = g_game != nullptr ? g_game->m_targeting : nullptr;
    float point[3] = {0.0f, 0.0f, 0.0f};
    if (targeting != nullptr) {
        const TargetRecord* autoAim = targeting->GetAutoAimTarget();
        if (autoAim->object != nullptr) {
            for (int i = 0; i < 3; ++i) point[i] = autoAim->point[i];
        } else {
            targeting->GetCrosshairPoint(point);
        }
    }
    // No target object is passed on, so even an auto-aimed shot flies at the point and does not
    // home.
    return FireAt(point, weapon, nullptr, nullptr, false);
}
