// The weapon bag: slot lists and their switch walks, ammunition, the hand
// weapon it makes and locks, and what it refuses.
#include "game/player/weapon_bag.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstring>

#include "game/player/player_weapon.h"
#include "game/player/targeting_system.h"
#include "tests/game/player/combat_fixture.h"

namespace {

// Exercises the weapon bag from two sides. Most tests drive m_bag, a bare bag without a player,
// whose slot lists, counts and timers can be set and read directly. The tests that need a weapon
// object first register templates with WeaponTemplates and then use the bag inside a PlayerObject,
// which gives the made weapon an owner and a hand to lock to. A switch runs in a fixed order:
// SelectNext or SelectPrev picks a slot and starts a delay, UpdateTimers runs it down, and
// CompleteWeaponSwitch exchanges the weapon in hand.
class WeaponBagTest : public CombatTest {
  protected:
    // Weapon templates with a grip and a muzzle.
    void WeaponTemplates() {
        // The rifle and the machine gun are the only weapons registered here; the test that equips
        // the gurner depends on its template being absent.
        Templates({{"trotter", {}},
                   {"player_rifle",
                    {PropValue::String("behavior", "player_rifle"), PropValue::String("hand_bone_name", "grip")}},
                   {"player_machinegun",
                    {PropValue::String("behavior", "player_machinegun"),
                     PropValue::String("hand_bone_name", "grip")}}});
        PointsFor("player_rifle", &m_weaponPoints);
        PointsFor("player_machinegun", &m_weaponPoints);
    }
    static uint32_t Clip(const WeaponBag& bag, int32_t kind) { return bag.GetClipAmmo(kind); }

    WeaponBag m_bag;
    PointSkeleton m_weaponPoints{{{"grip", 0.0f, 0.0f, 0.0f}, {"muzzle", 0.0f, -1.0f, 0.0f}}};
};

TEST_F(WeaponBagTest, AmmunitionFillsTheReserveFirstAndAFullKindRefusesMore) {
    AmmoCount& mg = m_bag.m_ammoCounts[WEAPON_MACHINEGUN];
    mg.reserve = 90;
    mg.clip = 5;
    // Ten of the 30 bring the reserve from 90 to its limit of 100, and the other 20 go on to the
    // clip.
    EXPECT_TRUE(m_bag.AddAmmo(30, WEAPON_MACHINEGUN));
    EXPECT_EQ(mg.reserve, 100u);
    EXPECT_EQ(mg.clip, 20u);  // 5 + 20 cut to the clip's size
    EXPECT_FALSE(m_bag.AddAmmo(30, WEAPON_MACHINEGUN));
    EXPECT_FALSE(m_bag.AddAmmo(0, WEAPON_RIFLE));
    EXPECT_FALSE(m_bag.AddAmmo(-1, WEAPON_RIFLE));
    // A main kind is not put into a slot by its ammunition.
    EXPECT_FALSE(m_bag.m_weapon.Contains(WEAPON_MACHINEGUN));

    m_bag.SetAmmo(WEAPON_AMMO_FULL, WEAPON_RIFLE);
    EXPECT_EQ(Clip(m_bag, WEAPON_RIFLE), 10u);
    EXPECT_EQ(m_bag.GetAmmo(WEAPON_RIFLE), 50u);
    // SetAmmo replaces both counts and fills the clip first, the reverse of AddAmmo: 7 fits into
    // the clip of 10, so nothing is left for the reserve and it drops from 50 to 0.
    m_bag.SetAmmo(7, WEAPON_RIFLE);
    EXPECT_EQ(Clip(m_bag, WEAPON_RIFLE), 7u);
    EXPECT_EQ(m_bag.GetAmmo(WEAPON_RIFLE), 0u);
}

TEST_F(WeaponBagTest, SpecialItemsJoinTheSpecialListAndZeroTakesThemOut) {
    m_bag.SetAmmo(3, WEAPON_STICKYBOMB);
    EXPECT_TRUE(m_bag.m_special.Contains(WEAPON_STICKYBOMB));
    EXPECT_EQ(m_bag.GetSpecialAmmo(WEAPON_STICKYBOMB), 3u);
    // An amount above the kind's limit is cut to it, here 5, and not refused.
    m_bag.SetAmmo(99, WEAPON_STICKYBOMB);
    EXPECT_EQ(m_bag.GetSpecialAmmo(WEAPON_STICKYBOMB), 5u);
    m_bag.SetAmmo(0, WEAPON_STICKYBOMB);
    EXPECT_FALSE(m_bag.m_special.Contains(WEAPON_STICKYBOMB));
    EXPECT_EQ(m_bag.GetSpecialAmmo(WEAPON_STICKYBOMB), 0u);
    // A full special list keeps the items all the same.
    for (int32_t kind : {6, 7, 8, 9, 10}) ASSERT_TRUE(m_bag.m_special.Add(kind));
    m_bag.m_special.Remove(WEAPON_GUYFAWKES);
    m_bag.m_special.Add(WEAPON_STICKYBOMB);  // the list is full again, without the rocket
    // The count is kept apart from the slot list, so the items are stored although no slot is free
    // for their kind.
    EXPECT_TRUE(m_bag.AddAmmo(2, WEAPON_GUYFAWKES));
    EXPECT_EQ(m_bag.GetSpecialAmmo(WEAPON_GUYFAWKES), 2u);
    EXPECT_FALSE(m_bag.m_special.Contains(WEAPON_GUYFAWKES));
    // 2 + 5 is cut to the limit of 3. The call still succeeds because one item was taken; with the
    // count at its limit the next call returns false.
    EXPECT_TRUE(m_bag.AddAmmo(5, WEAPON_GUYFAWKES));
    EXPECT_EQ(m_bag.GetSpecialAmmo(WEAPON_GUYFAWKES), 3u);
    EXPECT_FALSE(m_bag.AddAmmo(1, WEAPON_GUYFAWKES));
}

TEST_F(WeaponBagTest, AmountsThatWouldWrapTheCountsAreRefused) {
    AmmoCount& rifle = m_bag.m_ammoCounts[WEAPON_RIFLE];
    rifle.clip = 4;
    rifle.reserve = 6;
    // -2 is missing from these amounts because it is WEAPON_AMMO_FULL. SetAmmo reports no result
    // here, so the unchanged counts of 4 and 6 below are what show its refusal.
    for (int32_t amount : {-3, -100, INT_MIN}) {
        EXPECT_FALSE(m_bag.AddAmmo(amount, WEAPON_RIFLE)) << amount;
        m_bag.SetAmmo(amount, WEAPON_RIFLE);
    }
    m_bag.SetAmmo(-1, WEAPON_RIFLE);
    EXPECT_EQ(rifle.clip, 4u);
    EXPECT_EQ(rifle.reserve, 6u);
    // SetAmmo leaves the reserve unlimited; adding then finds no room in it
    // and goes to the clip instead of wrapping the room below zero.
    m_bag.SetAmmo(500, WEAPON_RIFLE);
    // The 500 split into 10 for the clip and 490 for the reserve, far above the 50 that
    // WEAPON_AMMO_FULL gives the rifle.
    EXPECT_EQ(rifle.clip, 10u);
    EXPECT_EQ(rifle.reserve, 490u);
    // A clip of 2 has room for 8 more, so the 5 rounds added next fit whole and make 7.
    rifle.clip = 2;
    EXPECT_TRUE(m_bag.AddAmmo(5, WEAPON_RIFLE));
    EXPECT_EQ(rifle.reserve, 490u);
    EXPECT_EQ(rifle.clip, 7u);
    // -2 fills to the limits.
    rifle.clip = 0;
    EXPECT_TRUE(m_bag.AddAmmo(WEAPON_AMMO_FULL, WEAPON_RIFLE));
    EXPECT_EQ(rifle.clip, 10u);
}

TEST_F(WeaponBagTest, KindsAndSlotsOutsideTheTablesAreRefused) {
    // 28 is WEAPON_KIND_CURRENT, an alias that the reading calls resolve through the current slot.
    // It cannot itself be stored in a slot, so AddWeapon and Add refuse it like the others.
    for (int32_t kind : {-1, 28, 29, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(m_bag.AddWeapon(kind));
        m_bag.RemoveWeapon(kind);
        EXPECT_FALSE(m_bag.m_special.Add(kind));
        EXPECT_EQ(m_bag.m_weapon.Find(kind), -1);
        m_bag.SetAmmo(5, kind);
        m_bag.EquipWeaponKind(kind);
        m_bag.StartThrow(kind, 0.4f);
        EXPECT_FALSE(m_bag.IsThrowing());
        // The alias is swapped for kind 27, whose clip limit is 0, so that the same expectation
        // holds on each pass.
        EXPECT_EQ(m_bag.GetMaxClip(kind == WEAPON_KIND_CURRENT ? 27 : kind), 0u);
        if (kind == WEAPON_KIND_CURRENT) continue;  // 28 is the current kind below
        EXPECT_FALSE(m_bag.AddAmmo(5, kind));
        EXPECT_EQ(m_bag.GetClipAmmo(kind), 0u);
        EXPECT_EQ(m_bag.GetAmmo(kind), 0u);
        EXPECT_EQ(m_bag.GetSpecialAmmo(kind), 0u);
        EXPECT_EQ(m_bag.GetAmmoCount(kind), nullptr);
    }
    // 28 with the current slot empty is nothing.
    EXPECT_EQ(m_bag.GetClipAmmo(WEAPON_KIND_CURRENT), 0u);
    EXPECT_EQ(m_bag.GetAmmoCount(WEAPON_KIND_CURRENT), nullptr);
    // The first weapon goes into slot 0, which is already the current index, so the alias resolves
    // to the rifle without a call to EquipWeapon.
    m_bag.AddWeapon(WEAPON_RIFLE);
    m_bag.SetAmmo(3, WEAPON_RIFLE);
    EXPECT_EQ(m_bag.GetClipAmmo(WEAPON_KIND_CURRENT), 3u);
    // Slots outside the lists.
    for (int32_t slot : {-1, 3, 5, INT_MAX}) {
        m_bag.EquipWeapon(slot);
        // The weapon list has three slots and the special list five. Slot 3 is therefore out of
        // range above but valid here, and 5 takes its place.
        m_bag.SelectSpecialSlot(slot == 3 ? 5 : slot);
    }
    EXPECT_EQ(m_bag.m_weapon.currentIndex, 0);
    EXPECT_EQ(m_bag.m_special.currentIndex, 0);
    EXPECT_TRUE(m_bag.IsConsistent());
}

TEST_F(WeaponBagTest, ARestoredBagWithNumbersOutOfRangeIsNotConsistent) {
    EXPECT_TRUE(m_bag.IsConsistent());
    // What the entries break: a slot may not hold the alias 28 or a negative such as -2, an index
    // must stay below its list's slot count, the weapon list cannot claim six slots, and
    // ammunition record 4 may not carry kind 9.
    const std::function<void(WeaponBag&)> damages[] = {
        [](WeaponBag& b) { b.m_weapon.descriptors[1] = 28; },
        [](WeaponBag& b) { b.m_special.descriptors[4] = -2; },
        [](WeaponBag& b) { b.m_weapon.currentIndex = 3; },
        [](WeaponBag& b) { b.m_special.pendingIndex = 5; },
        [](WeaponBag& b) { b.m_weapon.maxWeapons = 6; },
        [](WeaponBag& b) { b.m_ammoCounts[4].kind = 9; },
        [](WeaponBag& b) { b.SetHand(1), b.StartThrow(WEAPON_GUYFAWKES, 1.0f), b.m_weapon.pendingIndex = -7; },
    };
    for (const auto& damage : damages) {
        // Each damage gets a new bag. On a shared one the first damage would keep IsConsistent
        // false and hide a missing check for the later ones.
        WeaponBag bag;
        damage(bag);
        EXPECT_FALSE(bag.IsConsistent());
    }
}

TEST_F(WeaponBagTest, SwitchingWalksToTheNextSlotWithAmmunition) {
    // Only the rifle, empty: nothing to switch to.
    m_bag.AddWeapon(WEAPON_RIFLE);
    EXPECT_EQ(m_bag.m_weapon.SelectNext(0.5f), -1);
    EXPECT_EQ(m_bag.m_weapon.SelectPrev(0.5f), -1);
    EXPECT_FALSE(m_bag.IsSwitchPending());
    // Rifle, machine gun (empty), sniper gun (loaded).
    m_bag.AddWeapon(WEAPON_MACHINEGUN);
    m_bag.AddWeapon(WEAPON_SNIPERGUN);
    EXPECT_FALSE(m_bag.AddWeapon(WEAPON_GURNER));  // three slots
    EXPECT_FALSE(m_bag.AddWeapon(WEAPON_RIFLE));   // carried already
    EXPECT_FALSE(m_bag.AddWeapon(WEAPON_STICKYBOMB));
    // A reserve alone makes a slot eligible; the sniper gun's clip is still empty.
    m_bag.m_ammoCounts[WEAPON_SNIPERGUN].reserve = 4;
    EXPECT_EQ(m_bag.m_weapon.SelectNext(0.5f), 2);
    EXPECT_TRUE(m_bag.IsSwitchPending());
    EXPECT_FALSE(m_bag.IsSwitchDue());
    m_bag.UpdateTimers(0.3f);
    EXPECT_FALSE(m_bag.IsSwitchDue());
    // 0.3 + 0.3 exceeds the delay of 0.5. Due only means that the switch may be completed; the
    // current slot has not changed yet.
    m_bag.UpdateTimers(0.3f);
    EXPECT_TRUE(m_bag.IsSwitchDue());
    EXPECT_EQ(m_bag.m_weapon.SelectPrev(0.0f), 2);  // backward, past the empty machine gun
    m_bag.m_ammoCounts[WEAPON_MACHINEGUN].clip = 1;
    // The walk starts at the current index, still 0 because no switch was completed, and not at
    // the pending slot. Backward from 0 it wraps to slot 2, so the machine gun's new round makes
    // no difference in this direction.
    EXPECT_EQ(m_bag.m_weapon.SelectPrev(0.0f), 2);
    EXPECT_EQ(m_bag.m_weapon.SelectNext(0.0f), 1);
    EXPECT_EQ(m_bag.CountWeapons(), 3);
}

TEST_F(WeaponBagTest, TheHandWeaponIsMadeFromItsKindAndLockedToTheOwnersHand) {
    WeaponTemplates();
    PlayerObject* player = Player();
    WeaponBag& bag = player->m_weaponBag;
    ASSERT_TRUE(bag.AddWeapon(WEAPON_RIFLE));
    ASSERT_TRUE(bag.AddWeapon(WEAPON_MACHINEGUN));
    bag.SetAmmo(5, WEAPON_RIFLE);
    bag.SetAmmo(5, WEAPON_MACHINEGUN);
    bag.EquipWeapon(0);
    auto* rifle = dynamic_cast<PlayerRifle*>(bag.GetCurrentWeapon());
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->GetOwner(), player);
    EXPECT_EQ(rifle->GetLockParent(), player);
    EXPECT_TRUE(rifle->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    EXPECT_EQ(rifle->GetWeaponKind(), WEAPON_RIFLE);
    // The weapon points at the bag's own record and holds no copy, so rounds it uses show up in
    // the bag at once.
    EXPECT_EQ(rifle->GetAmmo(), &bag.m_ammoCounts[WEAPON_RIFLE]);
    Frame();
    float at[3];
    rifle->GetLocation(at);
    EXPECT_NEAR(at[0], 1.0f, 1e-4f);  // the grip on the right hand
    EXPECT_NEAR(at[2], 2.0f, 1e-4f);

    bag.ShowWeapons(false);
    EXPECT_FALSE(rifle->IsVisible());
    EXPECT_TRUE(bag.AreWeaponsHidden());
    bag.ShowWeapons(true);
    EXPECT_TRUE(rifle->IsVisible());

    // Switching makes the machine gun and lets the rifle go.
    bag.m_weapon.SelectNext(0.0f);
    // The return value is the slot now current, not the weapon kind.
    EXPECT_EQ(bag.CompleteWeaponSwitch(), 1);
    EXPECT_FALSE(rifle->IsAlive());
    ASSERT_NE(dynamic_cast<PlayerMachineGun*>(bag.GetCurrentWeapon()), nullptr);
    EXPECT_EQ(m_game->m_targeting->GetCrosshairState(), CROSSHAIR_REFRESH);
    // Removing the current weapon takes up the previous one that has ammunition.
    Object* gun = bag.GetCurrentWeapon();
    // The pointer was taken beforehand because the bag lets go of the gun here. The rifle still
    // has its 5 rounds, so it is the one taken up.
    bag.RemoveWeapon(WEAPON_MACHINEGUN);
    EXPECT_FALSE(gun->IsAlive());
    EXPECT_EQ(bag.GetCurrentWeaponKind(), WEAPON_RIFLE);
    EXPECT_NE(dynamic_cast<PlayerRifle*>(bag.GetCurrentWeapon()), nullptr);
    // The player leaves play with its weapons.
    Object* held = bag.GetCurrentWeapon();
    // Leaving play also empties the bag: the held weapon dies, the bag's pointer to it is cleared
    // and the slots are given up.
    player->Remove();
    EXPECT_FALSE(held->IsAlive());
    EXPECT_EQ(bag.GetCurrentWeapon(), nullptr);
    EXPECT_EQ(bag.CountWeapons(), 0);
}

TEST_F(WeaponBagTest, ReplacingAndEquippingAKindWithoutTemplateLeavesTheHandEmpty) {
    WeaponTemplates();
    PlayerObject* player = Player();
    WeaponBag& bag = player->m_weaponBag;
    bag.AddWeapon(WEAPON_RIFLE);
    bag.EquipWeapon(0);
    ASSERT_NE(bag.GetCurrentWeapon(), nullptr);
    // The new kind comes first, the old one second. The new kind takes over the old one's slot,
    // and as that slot was in hand, the weapon object is made anew too.
    bag.ReplaceWeapon(WEAPON_MACHINEGUN, WEAPON_RIFLE);
    EXPECT_EQ(bag.GetWeaponSlots()[0], WEAPON_MACHINEGUN);
    EXPECT_NE(dynamic_cast<PlayerMachineGun*>(bag.GetCurrentWeapon()), nullptr);
    bag.ReplaceWeapon(WEAPON_GURNER, WEAPON_SNIPERGUN);  // not carried: added
    EXPECT_EQ(bag.GetWeaponSlots()[1], WEAPON_GURNER);
    bag.EquipWeaponKind(WEAPON_GURNER);  // no such template in this level
    EXPECT_EQ(bag.GetCurrentWeapon(), nullptr);
    // The slot and the object are separate: the gurner is current although no object could be
    // made, so a current kind does not promise a weapon pointer.
    EXPECT_EQ(bag.GetCurrentWeaponKind(), WEAPON_GURNER);
}

TEST_F(WeaponBagTest, BoneNamesAreCutToTheirBuffers) {
    // 40 characters exceed the bone name buffers, which keep the first 31 and the terminator.
    const std::string longName(40, 'b');
    m_bag.SetOwner(longName.c_str(), nullptr, nullptr, WEAPON_BAG_ALT_LOCK);
    m_bag.SetThrowBoneName(longName.c_str());
    EXPECT_EQ(std::string(m_bag.GetHandBoneName(0)), longName.substr(0, 31));
    EXPECT_EQ(std::string(m_bag.GetThrowBoneName()), longName.substr(0, 31));
    EXPECT_STREQ(m_bag.GetHandBoneName(1), "");  // a null name keeps the old one
    EXPECT_EQ(m_bag.GetFlags(), WEAPON_BAG_ALT_LOCK);
}

}  // namespace
