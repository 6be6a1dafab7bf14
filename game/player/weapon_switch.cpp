// The weapon bag's switch completion and the use of special weapons: the
// part of the bag that the owner's update drives.
#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/player/area_damage.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/player/weapon_object.h"
#include "game/ui/message_lines.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"

namespace {

constexpr int kMessageKind = 2;
constexpr float kThrowSeconds = 0.4f;
constexpr uint32_t kTopsyTurvyBits = DAMAGE_TOPSY_TURVY;


// Tells the player which weapon is in hand: the text of the format key
// (a format of one text, from the level's data) with the weapon's name.
void Announce(const char* formatKey, int32_t kind) {
    Game* game = g_game;
    // An empty current slot gives kind -1, which must be stopped here before it indexes the weapon
    // table.
    if (game == nullptr || game->m_textDatabase == nullptr || game->m_messageLines == nullptr ||
        !IsWeaponKind(kind))
        return;
    const char16_t* format = game->m_textDatabase->Lookup(formatKey, false);
    if (format == nullptr) return;
    const KIV_FormatArg name = KIV_FormatArg::Wide(game->m_textDatabase->Lookup(game->m_globalWeapons[kind].weaponName, false));
    char16_t line[MessageLines::kLineSize];
    if (!KIV_FormatChecked(line, MessageLines::kLineSize, format, &name, 1))
        KIV_DebugPrint("Text %s is not a format of one text\n", formatKey);
    game->m_messageLines->AddSpeakerText("Rome", line, kMessageKind);
}

}  // namespace

// Does not check that a switch is due; the owner asks IsSwitchDue first. With nothing pending, the
// slot -1 is refused by EquipWeapon, yet the announcement and sounds would still go out for the
// weapon already in hand.
int32_t WeaponBag::CompleteWeaponSwitch() {
    EquipWeapon(m_weapon.pendingIndex);
    m_weapon.pendingIndex = -1;
    m_weapon.switchTimer = 0.0f;
    // Read after equipping, so the text and sound belong to the new weapon.
    const int32_t kind = GetCurrentWeaponKind();
    Announce("ui_change_weapon", kind);
    if (kind == WEAPON_SHARKGUN) PlayWeaponSound("wpn_armed_jaws_weapons", m_pOwner);
    PlayWeaponSound("ui_weapon_put_away", m_pOwner);
    if (g_game != nullptr && g_game->m_targeting != nullptr) g_game->m_targeting->SetCrosshairState(CROSSHAIR_REFRESH);
    return m_weapon.currentIndex;
}

// The special counterpart, with the same precondition: IsSpecialSwitchDue comes first. The pending
// index is cleared only after it has been used to select the slot.
int32_t WeaponBag::CompleteSpecialSwitch() {
    SelectSpecialSlot(m_special.pendingIndex);
    m_special.pendingIndex = -1;
    m_special.switchTimer = 0.0f;
    Announce("ui_change_special_weapon", GetCurrentSpecialKind());
    PlayWeaponSound("ui_weapon_put_away", m_pOwner);
    return m_special.currentIndex;
}

// Switch timers only count down here, possibly below zero, and the owner completes the switch. A
// throw is released from here instead: with 0.4 seconds and steps of 0.25 the timer goes to 0.15,
// then -0.1, and the second call launches.
void WeaponBag::UpdateTimers(float dt) {
    if (m_weapon.pendingIndex != -1) m_weapon.switchTimer -= dt;
    if (m_special.pendingIndex != -1) m_special.switchTimer -= dt;
    if (m_throwReleaseTimer > 0.0f) {
        m_throwReleaseTimer -= dt;
        if (m_throwReleaseTimer <= 0.0f) {
            m_throwReleaseTimer = 0.0f;
            ReleaseThrow();
        }
    }
}

void WeaponBag::StopRapidFireFx() {
    // The slot holds a plain Object pointer; the cast gives null for an empty hand or another
    // class, and then nothing happens.
    if (auto* weapon = dynamic_cast<WeaponObject*>(GetCurrentWeapon())) weapon->StopRapidFireFx();
}

bool WeaponBag::CanThrow(int32_t kind) {
    // One throw at a time: a pending one blocks the next until ReleaseThrow clears the kind.
    return !IsThrowing() && GetSpecialAmmo(kind) != 0;
}

bool WeaponBag::CanUseSpecial() {
    const int32_t kind = GetCurrentSpecialKind();
    switch (kind) {
        case WEAPON_BUNCHOFFIVES:
        case WEAPON_TOPSYTURVY:
            return GetSpecialAmmo(kind) != 0;
        case WEAPON_GUYFAWKES:
        case WEAPON_BLACKHOLE:
        case WEAPON_STICKYBOMB:
            return CanThrow(kind);
        // Also reached with -1, when the current special slot is empty.
        default:
            return false;
    }
}

void WeaponBag::TakeSpecialItem(int32_t kind) {
    // The reserve is unsigned, so taking from 0 would wrap round to 4294967295; the test prevents
    // that.
    if (IsWeaponKind(kind) && !IsInfiniteAmmo() && m_ammoCounts[kind].reserve > 0) --m_ammoCounts[kind].reserve;
}

// Stock and pending throws are not checked here, so CanUseSpecial has to be asked first.
void WeaponBag::UseSpecial() {
    const int32_t kind = GetCurrentSpecialKind();
    switch (kind) {
        case WEAPON_GUYFAWKES:
        case WEAPON_BLACKHOLE:
        case WEAPON_STICKYBOMB:
            // No item is taken yet; ReleaseThrow does that once the projectile exists.
            StartThrow(kind, kThrowSeconds);
            break;
        case WEAPON_BUNCHOFFIVES:  // the blow itself is the owner's
            TakeSpecialItem(kind);
            break;
        case WEAPON_TOPSYTURVY: {
            const Game* game = g_game;
            if (m_pOwner != nullptr && game != nullptr) {
                const float radius = game->m_aiGlobals.topsyTurvyRadius;
                const AreaDamage area{1.0f, radius, radius, 1.0f};
                float at[3];
                m_pOwner->GetLocation(at);
                ApplyAreaDamage(&area, nullptr, at, nullptr, 1.0f, m_pOwner, kTopsyTurvyBits, nullptr);
            }
            TakeSpecialItem(kind);
            break;
        }
        default:
            break;
    }
}

// The seconds must be above zero: UpdateTimers releases only a timer that was positive, so with 0
// the throw would stay pending until ReleaseThrow is called directly.
void WeaponBag::StartThrow(int32_t kind, float seconds) {
    if (!IsWeaponKind(kind)) return;
    m_throwThingDescriptor = kind;
    m_throwReleaseTimer = m_throwReleaseTime = seconds;
}

bool WeaponBag::ReleaseThrow() {
    // Copied first because the member is cleared before the checks, which leaves the bag free for
    // a new throw on every return path.
    const int32_t kind = m_throwThingDescriptor;
    m_throwReleaseTimer = 0.0f;
    // A throw that cannot be launched is dropped, not kept pending: a kept
    // one would block every special weapon for the rest of the level.
    m_throwThingDescriptor = -1;
    const Game* game = g_game;
    if (m_pOwner == nullptr || game == nullptr || !IsWeaponKind(kind)) return false;
    Projectile* thrown = LaunchProjectileFromBone(m_throwBoneName, game->m_globalWeapons[kind].templateName,
                                                  m_pOwner, m_pOwner, kind == WEAPON_STICKYBOMB);
    if (thrown == nullptr) return false;
    // Taken only after a successful launch, so a failed throw costs nothing.
    TakeSpecialItem(kind);
    if (GetCurrentSpecialKind() == WEAPON_BLACKHOLE) PlayWeaponSound("wpn_black_hole_fire", m_pOwner);
    return true;
}
