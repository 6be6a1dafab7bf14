/*
 * Keeps the weapons a character carries: a main and a special slot list, ammunition counts per
 * kind, and the weapon objects in the hands. The lists hold only kinds; EquipWeapon turns the kind
 * in a main slot into a live object, attaches it to the owner's hand bone and holds a reference
 * until ReleaseWeaponObject gives it up. Ammunition is indexed by kind, not by slot, so it
 * outlasts a weapon's removal from the main list. The lists point back to the bag to read those
 * counts when they look for a usable weapon.
 */
#include "game/player/weapon_bag.h"

#include <algorithm>
#include <cstring>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/weapon_object.h"
#include "game/world/game.h"

namespace {

// The spawn flags of objects made while the game runs.
constexpr uint16_t kRunTimeSpawnFlags = 1023;

// Null when there is no game or the kind is out of range, which includes reading an empty slot, so
// callers must test the result.
const GameWeapon* Definition(int32_t kind) {
    const Game* game = g_game;
    return game != nullptr && IsWeaponKind(kind) ? &game->m_globalWeapons[kind] : nullptr;
}

// The definition's limits; a negative limit from the level's data holds nothing.
uint32_t MaxClip(int32_t kind) {
    const GameWeapon* def = Definition(kind);
    return def != nullptr && def->maxClip > 0 ? uint32_t(def->maxClip) : 0u;
}
uint32_t MaxAmmo(int32_t kind) {
    const GameWeapon* def = Definition(kind);
    return def != nullptr && def->maxAmmo > 0 ? uint32_t(def->maxAmmo) : 0u;
}

// A null name leaves the old text in place. The target must hold 32 bytes: a name of 40 characters
// is cut to its first 31.
void CopyName(char* out, const char* name) {
    if (name == nullptr) return;
    std::strncpy(out, name, 31);
    // strncpy writes no terminator when the name fills all 31 characters.
    out[31] = 0;
}

}  // namespace

// --- Save tables -------------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry WeaponBookkeeping::CLASS(WeaponBookkeeping)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(WeaponBookkeeping), 1, nullptr, "WeaponBookkeeping"},
    {SAVE_HOOK_POINTER, offsetof(WeaponBookkeeping, m_pBag), sizeof(WeaponBag*), 1, nullptr, "m_pBag"},
    SAVE_MEMBER(WeaponBookkeeping, descriptors, SAVE_DATA, nullptr),
    {SAVE_POINTER, offsetof(WeaponBookkeeping, pCurWeapon), sizeof(Object*), 2, nullptr, "pCurWeapon"},
    SAVE_MEMBER(WeaponBookkeeping, maxWeapons, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBookkeeping, currentIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBookkeeping, pendingIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBookkeeping, switchTimer, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// The hooks come first: the lists' bag pointers name the bag, whose address is its first list's.
const SaveTableEntry WeaponBag::CLASS(WeaponBag)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(WeaponBag), 1, nullptr, "WeaponBag"},
    {SAVE_ADD_HOOK, offsetof(WeaponBag, m_weapon), sizeof(WeaponBookkeeping), 1, nullptr, "m_weapon"},
    {SAVE_ADD_HOOK, offsetof(WeaponBag, m_special), sizeof(WeaponBookkeeping), 1, nullptr, "m_special"},
    {SAVE_ADD_HOOK, offsetof(WeaponBag, m_ammoCounts), sizeof(m_ammoCounts), 1, nullptr, "m_ammoCounts"},
    {SAVE_STRUCT, offsetof(WeaponBag, m_weapon), sizeof(WeaponBookkeeping), 1,
     WeaponBookkeeping::CLASS(WeaponBookkeeping), "m_weapon"},
    {SAVE_STRUCT, offsetof(WeaponBag, m_special), sizeof(WeaponBookkeeping), 1,
     WeaponBookkeeping::CLASS(WeaponBookkeeping), "m_special"},
    SAVE_MEMBER(WeaponBag, m_ammoCounts, SAVE_DATA, nullptr),
    {SAVE_POINTER, offsetof(WeaponBag, m_pCurWeapon), sizeof(Object*), 2, nullptr, "m_pCurWeapon"},
    SAVE_MEMBER(WeaponBag, m_pCurSpecialWeapon, SAVE_POINTER, nullptr),
    SAVE_MEMBER(WeaponBag, m_hand, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_pOwner, SAVE_POINTER, nullptr),
    SAVE_MEMBER(WeaponBag, m_throwThingDescriptor, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_rBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_lBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_throwBoneName, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_curFalloff, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_throwReleaseTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(WeaponBag, m_throwReleaseTime, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

// --- One slot list ---------------------------------------------------------------------------

void WeaponBookkeeping::Init(WeaponBag* bag, int32_t slots) {
    // Only clears the pointers and releases no objects, so anything held must be released
    // separately, as Reset does for the bag's own weapon pointers.
    m_pBag = bag;
    for (int32_t& d : descriptors) d = WEAPON_SLOT_EMPTY;
    pCurWeapon[0] = pCurWeapon[1] = nullptr;
    // maxWeapons bounds the loops over descriptors, so it must not exceed the array's capacity.
    maxWeapons = std::clamp(slots, 0, WEAPON_SLOT_CAPACITY);
    currentIndex = 0;
    pendingIndex = -1;
    switchTimer = 0.0f;
}

int32_t WeaponBookkeeping::Find(int32_t kind) const {
    if (!IsWeaponKind(kind)) return -1;
    for (int32_t i = 0; i < maxWeapons; ++i)
        if (descriptors[i] == kind) return i;
    return -1;
}

// Takes the lowest empty slot, so a gap left by Remove is filled first. Duplicates are not checked
// here; the bag's methods call Contains before adding.
bool WeaponBookkeeping::Add(int32_t kind) {
    if (!IsWeaponKind(kind)) return false;
    for (int32_t i = 0; i < maxWeapons; ++i) {
        if (descriptors[i] == WEAPON_SLOT_EMPTY) {
            descriptors[i] = kind;
            return true;
        }
    }
    return false;
}

// The result says whether the current slot was emptied, not whether the kind was found.
// currentIndex stays on the empty slot, and the caller has to choose a new one.
bool WeaponBookkeeping::Remove(int32_t kind) {
    const int32_t slot = Find(kind);
    if (slot == -1) return false;
    descriptors[slot] = WEAPON_SLOT_EMPTY;
    return slot == currentIndex;
}

// Walks from the slot beside the current one and wraps at both ends: with four slots and current
// slot 0, a step of -1 goes to 3, then 2, 1 and 0. The current slot comes up last in a round, so
// it can be the result when no other weapon has ammunition.
int32_t WeaponBookkeeping::FindWithAmmo(int step) const {
    if (maxWeapons <= 0 || m_pBag == nullptr) return -1;
    int32_t i = currentIndex;
    bool found = false;
    // Init limits maxWeapons to the capacity, so this many single steps visit every slot at least
    // once; shorter lists are merely walked again.
    for (int n = 0; n < WEAPON_SLOT_CAPACITY; ++n) {
        i += step;
        if (i >= maxWeapons) i = 0;
        if (i < 0) i = maxWeapons - 1;
        const int32_t kind = descriptors[i];
        // Must come before the lookup below, since an empty slot's value is no index into the
        // counts.
        if (!IsWeaponKind(kind)) continue;
        const AmmoCount& ammo = m_pBag->m_ammoCounts[kind];
        if (ammo.clip != 0 || ammo.reserve != 0) {
            found = true;
            break;
        }
    }
    return found ? i : -1;
}

// Only records the wish and its delay; currentIndex does not move here. When no other slot has
// ammunition, a switch that was already pending is cancelled too.
int32_t WeaponBookkeeping::Select(int step, float delay) {
    const int32_t slot = FindWithAmmo(step);
    if (slot == -1 || slot == currentIndex) {
        pendingIndex = -1;
        return -1;
    }
    pendingIndex = slot;
    switchTimer = delay;
    return slot;
}

int32_t WeaponBookkeeping::GetCurrentKind() const {
    // The index can lie outside the list, for example 0 in a list initialised with no slots.
    return IsSlot(currentIndex) ? descriptors[currentIndex] : WEAPON_SLOT_EMPTY;
}

int32_t WeaponBookkeeping::Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < maxWeapons; ++i)
        if (descriptors[i] != WEAPON_SLOT_EMPTY) ++n;
    return n;
}

// Checks the whole descriptor array, including entries past maxWeapons, and accepts -1 as no
// pending switch.
bool WeaponBookkeeping::IsConsistent(int32_t slots) const {
    if (maxWeapons != slots) return false;
    for (int32_t d : descriptors)
        if (d != WEAPON_SLOT_EMPTY && !IsWeaponKind(d)) return false;
    return IsSlot(currentIndex) && (pendingIndex == -1 || IsSlot(pendingIndex));
}

// --- The bag ---------------------------------------------------------------------------------

WeaponBag::WeaponBag() {
    m_weapon.Init(this, WEAPON_MAIN_SLOTS);
    m_special.Init(this, WEAPON_SPECIAL_SLOTS);
    // Each record stores its own index as its kind, which IsConsistent later relies on.
    for (int32_t kind = 0; kind < WEAPON_KIND_COUNT; ++kind) m_ammoCounts[kind] = AmmoCount{0, 0, kind};
}

WeaponBag::~WeaponBag() = default;

void WeaponBag::SetOwner(const char* rightBone, Object* owner, const char* leftBone, uint32_t extraFlags) {
    m_pOwner = owner;
    CopyName(m_rBoneName, rightBone);
    CopyName(m_lBoneName, leftBone);
    // Flags are added to those already set; calling again with fewer flags clears none.
    m_flags |= extraFlags;
}

void WeaponBag::SetThrowBoneName(const char* name) {
    CopyName(m_throwBoneName, name);
}

void WeaponBag::SetHand(int32_t hand) {
    // Other values are ignored because m_hand indexes the pair of held weapons. A weapon already
    // held stays in its old hand.
    if (hand == 0 || hand == 1) m_hand = hand;
}

void WeaponBag::SetFade(float value) {
    for (Object* weapon : {m_pCurWeapon[0], m_pCurWeapon[1], m_pCurSpecialWeapon})
        if (weapon != nullptr) weapon->SetFade(value);
    // Kept even with empty hands, since EquipWeapon gives this value to the next weapon it makes.
    m_curFalloff = value;
}

void WeaponBag::ShowWeapons(bool show) {
    const bool hidden = (m_flags & WEAPON_BAG_HIDDEN) != 0;
    // Equal means the weapons are already in the wanted state: show true with hidden false
    // compares true with true and returns.
    if (show == !hidden) return;
    for (Object* weapon : {m_pCurWeapon[0], m_pCurWeapon[1], m_pCurSpecialWeapon})
        if (weapon != nullptr) weapon->SetVisible(show);
    m_flags = show ? (m_flags & ~WEAPON_BAG_HIDDEN) : (m_flags | WEAPON_BAG_HIDDEN);
}

// Only enters the kind in the list; no object appears until the slot is equipped.
bool WeaponBag::AddWeapon(int32_t kind) {
    if (!IsWeaponKind(kind) || IsSpecialWeaponKind(kind) || m_weapon.Contains(kind)) return false;
    return m_weapon.Add(kind);
}

void WeaponBag::RemoveWeapon(int32_t kind) {
    if (!IsWeaponKind(kind) || IsSpecialWeaponKind(kind)) return;
    // False covers both an unknown kind and a weapon that was not current; in either case the hand
    // keeps what it holds.
    if (!m_weapon.Remove(kind)) return;
    // The current weapon went: the previous one that still has ammunition
    // takes its place; with none the hand is emptied, as the slot is.
    const int32_t slot = m_weapon.FindWithAmmo(-1);
    if (slot != -1)
        EquipWeapon(slot);
    else
        ReleaseHandWeapon();
}

void WeaponBag::ReplaceWeapon(int32_t newKind, int32_t oldKind) {
    const int32_t slot = m_weapon.Find(oldKind);
    // With no old weapon to replace, the new one is simply added, under AddWeapon's own checks.
    if (slot == -1) {
        AddWeapon(newKind);
        return;
    }
    if (!IsWeaponKind(newKind) || IsSpecialWeaponKind(newKind)) return;
    m_weapon.descriptors[slot] = newKind;
    // Rebuilds the hand's object from the current slot even when another slot was replaced.
    EquipWeapon(m_weapon.currentIndex);
}

void WeaponBag::EquipWeapon(int32_t slot) {
    if (!m_weapon.IsSlot(slot)) return;
    // The old object goes before the new one is known to exist, so an empty slot, a missing
    // template name or a failed creation leaves the hand empty with currentIndex already moved.
    ReleaseHandWeapon();
    m_weapon.currentIndex = slot;
    const GameWeapon* def = Definition(m_weapon.descriptors[slot]);
    if (def == nullptr || def->templateName[0] == 0) return;
    KIV_Matrix placement;
    // The owner's scale goes into the placement, so the weapon is created at the owner's size.
    if (m_pOwner != nullptr)
        KIV_Matrix::SetScale(placement, m_pOwner->GetScale());
    else
        KIV_Matrix::SetIdentity(placement);
    Object* made = CreateObject(nullptr, def->templateName, Object::System(), &placement, kRunTimeSpawnFlags,
                                nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    if (made == nullptr) return;
    // This reference belongs to the bag and is given back in ReleaseWeaponObject.
    m_pCurWeapon[m_hand] = made->AddReference();
    // A new object knows nothing of the bag's fade and hidden state, so both are applied here.
    made->SetFade(m_curFalloff);
    if ((m_flags & WEAPON_BAG_HIDDEN) != 0) made->SetVisible(false);
    auto* weapon = dynamic_cast<WeaponObject*>(made);
    // An object of another class is still held and released by the bag, but it gets no owner and
    // is not attached.
    if (m_pOwner == nullptr || weapon == nullptr) return;
    weapon->SetOwner(m_pOwner);
    const char* handBone = weapon->GetHandBoneName();
    if (handBone == nullptr || handBone[0] == 0) return;
    ObjectSystem* system = Object::System();
    if (system != nullptr) made->AddToList(system->GetList(OBJLIST_EXTRA_GRAVITY));
    // Hand 0 uses the right bone and hand 1 the left.
    const char* bone = m_hand == 0 ? m_rBoneName : m_lBoneName;
    if ((m_flags & WEAPON_BAG_ALT_LOCK) != 0)
        Object::LockObject(bone, m_pOwner, made, handBone, 0, LOCK_POSITION_ONLY);
    else
        Object::LockObject(bone, m_pOwner, made, handBone, 1, 0);
}

void WeaponBag::EquipWeaponKind(int32_t kind) {
    const int32_t slot = m_weapon.Find(kind);
    if (slot != -1) EquipWeapon(slot);
}

void WeaponBag::EquipSpecialWeaponKind(int32_t kind) {
    const int32_t slot = m_special.Find(kind);
    if (slot != -1) SelectSpecialSlot(slot);
}

void WeaponBag::SelectSpecialSlot(int32_t slot) {
    if (!m_special.IsSlot(slot)) return;
    // Drops the object of the former choice; no new one is made here.
    ReleaseWeaponObject(&m_pCurSpecialWeapon);
    m_special.currentIndex = slot;
}

// Clears the caller's pointer before touching the object, so the bag no longer names it while it
// is being removed. The reference is dropped last because the object may not survive that.
void WeaponBag::ReleaseWeaponObject(Object** slot) {
    Object* weapon = *slot;
    if (weapon == nullptr) return;
    *slot = nullptr;
    weapon->Unlock();
    weapon->Remove();
    weapon->DropReference();
}

void WeaponBag::ReleaseHandWeapon() {
    // Any value but 1 counts as hand 0, which keeps the index within the pair.
    ReleaseWeaponObject(&m_pCurWeapon[m_hand == 1 ? 1 : 0]);
}

// Empties the lists and both hands and leaves hand 0 selected. The ammunition counts are not
// touched.
void WeaponBag::Reset() {
    m_weapon.Init(this, WEAPON_MAIN_SLOTS);
    m_special.Init(this, WEAPON_SPECIAL_SLOTS);
    // ReleaseHandWeapon works on the selected hand only, so each hand is selected in turn.
    m_hand = 1;
    ReleaseHandWeapon();
    m_hand = 0;
    ReleaseHandWeapon();
    ReleaseWeaponObject(&m_pCurSpecialWeapon);
}

// --- Ammunition ------------------------------------------------------------------------------

AmmoCount* WeaponBag::GetAmmoCount(int32_t kind) {
    if (kind == WEAPON_KIND_CURRENT) kind = GetCurrentWeaponKind();
    return IsWeaponKind(kind) ? &m_ammoCounts[kind] : nullptr;
}

bool WeaponBag::AddAmmo(int32_t amount, int32_t kind) {
    // 0 and -1 add nothing; below -2 there is no meaning (the counts are unsigned).
    if (amount == 0 || amount == -1 || amount < WEAPON_AMMO_FULL || !IsWeaponKind(kind)) return false;
    AmmoCount& ammo = m_ammoCounts[kind];
    // 64-bit limits keep the sums below from wrapping around before they are cut to the maximum.
    const uint64_t maxAmmo = MaxAmmo(kind), maxClip = MaxClip(kind);
    const bool fill = amount == WEAPON_AMMO_FULL;
    if (IsSpecialWeaponKind(kind)) {
        if (!m_special.Contains(kind)) m_special.Add(kind);  // a full list keeps the items anyway
        // False means nothing was added to the count, though the kind may just have entered the
        // list. Special kinds use only the reserve, never the clip.
        if (ammo.reserve >= maxAmmo) return false;
        ammo.reserve = uint32_t(fill ? maxAmmo : std::min<uint64_t>(uint64_t(ammo.reserve) + uint64_t(amount), maxAmmo));
        return true;
    }
    if (ammo.reserve >= maxAmmo && ammo.clip >= maxClip) return false;
    if (fill) {
        // SetAmmo can leave a reserve above the limit; filling up must not lower it.
        ammo.reserve = uint32_t(std::max<uint64_t>(ammo.reserve, maxAmmo));
        ammo.clip = uint32_t(maxClip);
        return true;
    }
    // Whatever the reserve cannot take goes into the clip, up to its limit.
    const uint64_t room = ammo.reserve < maxAmmo ? maxAmmo - ammo.reserve : 0;
    // With a reserve of 95 out of 100, a clip of 4 out of 10 and an amount of 20, 5 go to the
    // reserve and 15 are left for the clip, which stops at 10; the other 9 are lost.
    const uint64_t moved = std::min<uint64_t>(room, uint64_t(amount));
    ammo.reserve = uint32_t(ammo.reserve + moved);
    ammo.clip = uint32_t(std::min<uint64_t>(uint64_t(ammo.clip) + (uint64_t(amount) - moved), maxClip));
    return true;
}

void WeaponBag::SetAmmo(int32_t amount, int32_t kind) {
    // Unlike AddAmmo, 0 is accepted here and empties the kind.
    if (amount == -1 || amount < WEAPON_AMMO_FULL || !IsWeaponKind(kind)) return;
    AmmoCount& ammo = m_ammoCounts[kind];
    const uint32_t maxAmmo = MaxAmmo(kind), maxClip = MaxClip(kind);
    if (IsSpecialWeaponKind(kind)) {
        if (amount == 0) {
            // A special item exists only while some are left, so a zero count also frees its slot.
            m_special.Remove(kind);
            ammo.reserve = 0;
            return;
        }
        if (!m_special.Contains(kind)) m_special.Add(kind);
        ammo.reserve = amount == WEAPON_AMMO_FULL ? maxAmmo : std::min(uint32_t(amount), maxAmmo);
        return;
    }
    if (amount == WEAPON_AMMO_FULL) {
        ammo.clip = maxClip;
        ammo.reserve = maxAmmo;
        return;
    }
    // The reserve is not limited here.
    ammo.clip = std::min(uint32_t(amount), maxClip);
    // An amount of 250 with a clip limit of 30 gives a clip of 30 and a reserve of 220, even if
    // maxAmmo is 200.
    ammo.reserve = uint32_t(amount) - ammo.clip;
}

uint32_t WeaponBag::GetClipAmmo(int32_t kind) const {
    if (kind == WEAPON_KIND_CURRENT) kind = GetCurrentWeaponKind();
    return IsWeaponKind(kind) ? m_ammoCounts[kind].clip : 0u;
}

// Counts the reserve alone; the rounds in the clip come from GetClipAmmo.
uint32_t WeaponBag::GetAmmo(int32_t kind) const {
    if (kind == WEAPON_KIND_CURRENT) kind = GetCurrentWeaponKind();
    return IsWeaponKind(kind) ? m_ammoCounts[kind].reserve : 0u;
}

uint32_t WeaponBag::GetMaxClip(int32_t kind) const {
    if (kind == WEAPON_KIND_CURRENT) kind = GetCurrentWeaponKind();
    return MaxClip(kind);
}

uint32_t WeaponBag::GetSpecialAmmo(int32_t kind) const {
    // Here the current kind is that of the special list, whereas GetAmmo resolves it through the
    // main list.
    if (kind == WEAPON_KIND_CURRENT) kind = GetCurrentSpecialKind();
    return IsWeaponKind(kind) ? m_ammoCounts[kind].reserve : 0u;
}

bool WeaponBag::IsConsistent() const {
    if (!m_weapon.IsConsistent(WEAPON_MAIN_SLOTS) || !m_special.IsConsistent(WEAPON_SPECIAL_SLOTS)) return false;
    // Both lists name this bag (a restored hook could name another record).
    if (m_weapon.m_pBag != this || m_special.m_pBag != this) return false;
    // Lookups go by index, so a record whose stored kind differs from its position means the
    // counts are out of order.
    for (int32_t kind = 0; kind < WEAPON_KIND_COUNT; ++kind)
        if (m_ammoCounts[kind].kind != kind) return false;
    // A throw descriptor of -1 is valid and stands for none.
    return (m_hand == 0 || m_hand == 1) && (m_throwThingDescriptor == -1 || IsWeaponKind(m_throwThingDescriptor));
}
