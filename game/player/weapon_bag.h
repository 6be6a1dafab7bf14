// WeaponBag: the weapon inventory of a character (the player and every AI
// character embed one).
//
// Two slot lists — three main weapons and five special (thrown or one-shot)
// weapons — hold weapon kinds, indices 0..27 of the Game's weapon table;
// every kind has an ammunition record. The bag creates the weapon object of
// the current main slot from the kind's template and locks it to the owner's
// hand bone. Switching is two steps: a selection makes a slot pending with a
// delay, and the owner completes the switch once it is due.
//
//   WeaponBookkeeping                one slot list: find, add, remove, select next/previous
//   AddWeapon / RemoveWeapon / ReplaceWeapon / EquipWeapon / SelectSpecialSlot / Reset
//   AddAmmo / SetAmmo / Get...Ammo   ammunition (kind 28 = the current kind)
//   CompleteWeaponSwitch ...         switch completion and special weapons (weapon_switch.cpp)
//
// Kinds outside 0..27 (28 where "current" is allowed) and slots outside a
// list are refused by every entry. The bag holds one counted reference on
// each weapon object it made; the objects belong to the object system.
#pragma once
#include <cstdint>

#include "game/objects/object_save_table.h"

class Object;
class WeaponBag;

constexpr int WEAPON_KIND_COUNT = 28;
constexpr int WEAPON_KIND_CURRENT = 28;  // ammunition queries: the current kind
constexpr int32_t WEAPON_SLOT_EMPTY = -1;
constexpr int WEAPON_SLOT_CAPACITY = 5;
constexpr int WEAPON_MAIN_SLOTS = 3;
constexpr int WEAPON_SPECIAL_SLOTS = 5;
constexpr int WEAPON_FIRST_SPECIAL = 6;
constexpr int WEAPON_LAST_SPECIAL = 10;
// SetAmmo and AddAmmo: fill clip and reserve to their limits.
constexpr int32_t WEAPON_AMMO_FULL = -2;

// WeaponBag::m_flags.
enum : uint32_t {
    WEAPON_BAG_HIDDEN = 0x1,
    WEAPON_BAG_ALT_LOCK = 0x2,  // weapons follow the hand's position only
};

inline bool IsWeaponKind(int32_t kind) {
    return kind >= 0 && kind < WEAPON_KIND_COUNT;
}
inline bool IsSpecialWeaponKind(int32_t kind) {
    return kind >= WEAPON_FIRST_SPECIAL && kind <= WEAPON_LAST_SPECIAL;
}

// The ammunition of one weapon kind.
struct AmmoCount {
    uint32_t clip;     // rounds in the clip
    uint32_t reserve;  // rounds or special items in reserve
    int32_t kind;      // its own index
};

// One slot list.
struct WeaponBookkeeping {
    WeaponBag* m_pBag;
    int32_t descriptors[WEAPON_SLOT_CAPACITY];  // kind per slot, -1 empty
    Object* pCurWeapon[2];                      // null: the bag keeps its weapon objects itself
    int32_t maxWeapons;                         // slots in use
    int32_t currentIndex;
    int32_t pendingIndex;  // slot selected for a switch, -1 none
    float switchTimer;     // seconds until the pending switch is due

    // All slots empty, current 0, nothing pending.
    void Init(WeaponBag* bag, int32_t slots);
    // The slot holding the kind, or -1.
    int32_t Find(int32_t kind) const;
    bool Contains(int32_t kind) const { return Find(kind) != -1; }
    // The kind in the first empty slot; false when none is empty (or the kind is refused).
    bool Add(int32_t kind);
    // Empties the kind's slot; true only when it was the current slot.
    bool Remove(int32_t kind);
    // The next (previous) slot, wrapping, whose kind has ammunition, made
    // pending with the delay; -1 (nothing pending) when there is none or it
    // is the current slot.
    int32_t SelectNext(float delay) { return Select(1, delay); }
    int32_t SelectPrev(float delay) { return Select(-1, delay); }
    int32_t Select(int step, float delay);
    // The walk of SelectNext (step 1) or SelectPrev (step -1) without touching the pending slot.
    int32_t FindWithAmmo(int step) const;
    // The kind of the current slot, -1 when it is empty.
    int32_t GetCurrentKind() const;
    bool IsSlot(int32_t slot) const { return slot >= 0 && slot < maxWeapons; }
    int32_t Count() const;
    // The list's own numbers are in range (a restored list).
    bool IsConsistent(int32_t slots) const;

    // Saved with its bag: the bag as a hook of the archive, the kinds, slots and timer.
    static const SaveTableEntry CLASS(WeaponBookkeeping)[];
};

class WeaponBag {
  public:
    WeaponBag();
    ~WeaponBag();
    WeaponBag(const WeaponBag&) = delete;
    WeaponBag& operator=(const WeaponBag&) = delete;

    // The owner and its hand bones (a null name keeps the old one); extra
    // flags join m_flags.
    void SetOwner(const char* rightBone, Object* owner, const char* leftBone, uint32_t extraFlags);
    void SetThrowBoneName(const char* name);
    void SetHand(int32_t hand);
    // Fades every held weapon object and remembers the value for new ones.
    void SetFade(float value);
    // Hides or shows every held weapon.
    void ShowWeapons(bool show);
    bool AreWeaponsHidden() const { return (m_flags & WEAPON_BAG_HIDDEN) != 0; }

    // Main kinds only; false for a special kind or one already carried.
    bool AddWeapon(int32_t kind);
    // Empties the kind's main slot; when it was current, equips the previous
    // slot with ammunition (none: nothing is equipped).
    void RemoveWeapon(int32_t kind);
    // The old kind's slot takes the new kind and the current slot is equipped
    // again; without the old kind, the new one is added.
    void ReplaceWeapon(int32_t newKind, int32_t oldKind);
    // Releases the hand weapon, makes the slot current and creates its weapon
    // object locked to the owner's hand.
    void EquipWeapon(int32_t slot);
    void EquipWeaponKind(int32_t kind);
    void EquipSpecialWeaponKind(int32_t kind);
    // Releases the special weapon object and makes the special slot current.
    void SelectSpecialSlot(int32_t slot);
    void ReleaseHandWeapon();
    // Empties both lists and releases both hand weapons; the hand ends at 0.
    void Reset();

    // Ammunition. AddAmmo answers whether anything could be added (a full
    // kind answers false); -2 fills to the limits.
    bool AddAmmo(int32_t amount, int32_t kind);
    void SetAmmo(int32_t amount, int32_t kind);
    uint32_t GetClipAmmo(int32_t kind) const;
    uint32_t GetAmmo(int32_t kind) const;
    uint32_t GetMaxClip(int32_t kind) const;
    uint32_t GetSpecialAmmo(int32_t kind) const;
    // The kind's record (28: the current main kind), or null.
    AmmoCount* GetAmmoCount(int32_t kind);

    Object* GetCurrentWeapon() const { return m_pCurWeapon[m_hand == 1 ? 1 : 0]; }
    Object* GetSpecialWeapon() const { return m_pCurSpecialWeapon; }
    int32_t GetCurrentWeaponKind() const { return m_weapon.GetCurrentKind(); }
    int32_t GetCurrentSpecialKind() const { return m_special.GetCurrentKind(); }
    const int32_t* GetWeaponSlots() const { return m_weapon.descriptors; }
    const int32_t* GetSpecialSlots() const { return m_special.descriptors; }
    int32_t CountWeapons() const { return m_weapon.Count(); }
    int32_t CountSpecialWeapons() const { return m_special.Count(); }
    bool IsSwitchPending() const { return m_weapon.pendingIndex != -1; }
    bool IsSwitchDue() const { return m_weapon.pendingIndex != -1 && m_weapon.switchTimer <= 0.0f; }
    bool IsSpecialSwitchPending() const { return m_special.pendingIndex != -1; }
    bool IsSpecialSwitchDue() const { return m_special.pendingIndex != -1 && m_special.switchTimer <= 0.0f; }
    Object* GetOwner() const { return m_pOwner; }
    int32_t GetHand() const { return m_hand; }
    uint32_t GetFlags() const { return m_flags; }
    int32_t GetThrowKind() const { return m_throwThingDescriptor; }
    float GetThrowReleaseTimer() const { return m_throwReleaseTimer; }
    const char* GetHandBoneName(int32_t hand) const { return hand == 1 ? m_lBoneName : m_rBoneName; }
    const char* GetThrowBoneName() const { return m_throwBoneName; }

    // Switching and special weapons (weapon_switch.cpp).
    // Equips the pending main slot, tells the player; answers the new current slot.
    int32_t CompleteWeaponSwitch();
    int32_t CompleteSpecialSwitch();
    // Once per frame: the switch timers and the pending throw.
    void UpdateTimers(float dt);
    // Ends the current hand weapon's rapid-fire muzzle effect at once.
    void StopRapidFireFx();
    bool CanUseSpecial();
    void UseSpecial();
    bool CanThrow(int32_t kind);
    void StartThrow(int32_t kind, float seconds);
    bool IsThrowing() const { return m_throwThingDescriptor != -1; }
    // Launches the pending throw from the throw bone; a throw that cannot be
    // launched is dropped (no item taken) so that specials stay usable.
    bool ReleaseThrow();

    // A restored bag: every saved kind, slot, hand and throw kind is in
    // range. The save archive marks a save whose bag fails this as damaged.
    bool IsConsistent() const;

    WeaponBookkeeping m_weapon;
    WeaponBookkeeping m_special;
    AmmoCount m_ammoCounts[WEAPON_KIND_COUNT];

    // Saved with its owner: both slot lists, the ammunition, the weapon
    // objects in hand and the throw state. The two lists and the ammunition
    // are hooks of the archive (a list names its bag through one).
    static const SaveTableEntry CLASS(WeaponBag)[];

  private:
    // Takes one special item of the kind unless the infinite-ammunition switch is on.
    void TakeSpecialItem(int32_t kind);
    static void ReleaseWeaponObject(Object** slot);

    Object* m_pCurWeapon[2] = {};
    Object* m_pCurSpecialWeapon = nullptr;
    int32_t m_hand = 0;
    Object* m_pOwner = nullptr;
    int32_t m_throwThingDescriptor = -1;
    char m_rBoneName[32] = {};
    char m_lBoneName[32] = {};
    char m_throwBoneName[32] = {};
    float m_curFalloff = 1.0f;
    uint32_t m_flags = 0;
    float m_throwReleaseTimer = 0.0f;
    float m_throwReleaseTime = 1.5f;
};
