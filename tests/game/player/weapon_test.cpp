// Weapons in hand: firing permission, clip and reload, the player's weapon
// variants, the AI's firing entry, and special weapons.
#include <gtest/gtest.h>

#include <set>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/objects/object_factory.h"
#include "game/player/player_weapon.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "game/player/weapon_bag.h"
#include "game/render/camera_system.h"
#include "game/ui/message_lines.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/support/fx_writer.h"

namespace {

// Tests weapons from the trigger to the projectile: when they may fire, what a shot costs, where
// it starts and what it aims at. SetUp registers the templates, gives the guns one shared skeleton
// and makes the player; InHand then loads a kind into the player's bag and returns the weapon
// object made for it. To find what a shot launched, a test takes Shots before firing and passes
// that set to NewShots afterwards. Time moves through g_kivClock, Run and Frame, or through the
// bag's UpdateTimers, depending on what is being timed.
class WeaponTest : public CombatTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because the templates, skeletons and player below are made
        // through the combat fixture.
        CombatTest::SetUp();
        // Builds the properties that the player's guns have in common and appends those of the
        // single gun. The vindaloo's own projectile_name thus comes after the shared one.
        auto gun = [](const char* behaviour, std::vector<PropValue> more) {
            std::vector<PropValue> values = {PropValue::String("behavior", behaviour),
                                             PropValue::String("projectile_name", "bullet"),
                                             PropValue::String("hand_bone_name", "grip"),
                                             PropValue::String("emitter_bone_name", "muzzle")};
            values.insert(values.end(), more.begin(), more.end());
            return values;
        };
        // There is deliberately no guy fawkes template here: a later test needs a throw that
        // cannot be launched. The rifle's recycle time of 0.5 is likewise relied on by the firing
        // test.
        Templates({{"trotter", {}},
                   {"bullet",
                    {PropValue::String("behavior", "proj_bullet"), PropValue::Float("collision_radius", 0.2f)}},
                   {"missile",
                    {PropValue::String("behavior", "proj_vindaloo_missile"),
                     PropValue::Float("collision_radius", 0.2f)}},
                   {"player_rifle", gun("player_rifle", {PropValue::Float("recycle_time", 0.5f)})},
                   {"player_machinegun",
                    gun("player_machinegun", {PropValue::Bool("rapid_fire", true),
                                              PropValue::String("muzzle_fx_name", "flash"),
                                              PropValue::String("muzzle_bone_name", "muzzle")})},
                   {"player_snipergun", gun("player_snipergun", {})},
                   {"player_sharkgun", gun("player_sharkgun", {})},
                   {"player_rlvindaloo",
                    gun("player_rlvindaloo", {PropValue::String("projectile_name", "missile")})},
                   {"ai_gun",
                    {PropValue::String("behavior", "aiweapon"), PropValue::String("projectile_name", "bullet"),
                     PropValue::String("emitter_bone_name", "e1"), PropValue::String("emitter_bone_name_2", "e2"),
                     PropValue::String("muzzle_fx_name", "flash"), PropValue::String("muzzle_bone_name", "m1"),
                     PropValue::String("muzzle_bone_name_2", "m2")}},
                   {"player_sticky_bomb",
                    {PropValue::String("behavior", "proj_stickybomb"),
                     PropValue::Float("collision_radius", 0.3f)}}});
        for (const char* name : {"player_rifle", "player_machinegun", "player_snipergun", "player_sharkgun",
                                 "player_rlvindaloo", "ai_gun"})
            PointsFor(name, &m_gunPoints);
        // The player comes last, when the templates and skeletons its weapons need are in place.
        m_player = Player();
    }
    // Puts the kind into the player's bag with the ammunition and takes it in hand.
    template <class T = PlayerWeapon>
    T* InHand(int32_t kind, int32_t clip, uint32_t reserve = 0) {
        WeaponBag& bag = m_player->m_weaponBag;
        bag.AddWeapon(kind);
        bag.SetAmmo(clip, kind);
        // This overwrites whatever SetAmmo put into the reserve, so both counts are exactly those
        // the caller asked for.
        bag.m_ammoCounts[kind].reserve = reserve;
        bag.EquipWeaponKind(kind);
        auto* weapon = dynamic_cast<T*>(bag.GetCurrentWeapon());
        // A googletest ASSERT needs a function returning void, so this only records the failure.
        // The callers stop on a null result themselves.
        EXPECT_NE(weapon, nullptr);
        return weapon;
    }
    // The projectiles in flight that were not there before.
    std::vector<Projectile*> NewShots(const std::set<void*>& before) {
        // Shots are recognised by address, and the result keeps the order of the projectile list.
        std::vector<Projectile*> made;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(List(OBJLIST_PROJECTILES), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (before.count(v) == 0) made.push_back(static_cast<Projectile*>(v));
        return made;
    }
    std::set<void*> Shots() {
        std::set<void*> all;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(List(OBJLIST_PROJECTILES), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            all.insert(v);
        return all;
    }

    // The level's effects: a muzzle flash that lasts long.
    void Effects() {
        // The script pauses for 100 and then ends, so a flash that disappears within a few frames
        // was stopped by the weapon and did not run out.
        const std::vector<uint8_t> chunk =
            WriteFxChunk({{"flash", FxScriptWriter().Pause(100.0f).End().Bytes()}});
        ASSERT_TRUE(m_game->m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    }
    // The bone the newest running effect follows.
    std::string NewestEffectBone() {
        FxData* newest = nullptr;
        // The walk keeps the last effect it meets, so it takes the running effects to be listed in
        // the order they were started. With none running the name is empty.
        for (FxData* fx = m_game->m_fx->GetFirstRunning(); fx != nullptr; fx = m_game->m_fx->GetNextRunning(fx))
            newest = fx;
        return newest != nullptr ? newest->gameLockParentName : "";
    }

    PlayerObject* m_player = nullptr;
    // e1 and e2 lie at opposite x, 0.5 and -0.5, so the start of a projectile tells which emitter
    // fired it.
    PointSkeleton m_gunPoints{{{"grip", 0.0f, 0.0f, 0.0f},
                               {"muzzle", 0.0f, -1.0f, 0.0f},
                               {"e1", 0.5f, -1.0f, 0.0f},
                               {"e2", -0.5f, -1.0f, 0.0f}}};
};

TEST_F(WeaponTest, TheRecycleTimeMustHavePassedStrictly) {
    auto* rifle = InHand<PlayerRifle>(WEAPON_RIFLE, 5);
    ASSERT_NE(rifle, nullptr);
    g_kivClock.now = 10.0f;
    EXPECT_TRUE(rifle->CanFire());  // never fired
    ASSERT_TRUE(rifle->Fire());
    EXPECT_EQ(m_player->m_weaponBag.GetClipAmmo(WEAPON_RIFLE), 4u);
    EXPECT_FLOAT_EQ(rifle->GetLastFireTime(), 10.0f);
    // Exactly 0.5 after the shot at 10.0 is not enough for a recycle time of 0.5; the wait must be
    // longer, as at 10.51.
    g_kivClock.now = 10.5f;
    EXPECT_FALSE(rifle->CanFire());
    g_kivClock.now = 10.51f;
    EXPECT_TRUE(rifle->CanFire());
}

TEST_F(WeaponTest, TheRifleReloadsWithoutTakingFromItsReserve) {
    auto* rifle = InHand<PlayerRifle>(WEAPON_RIFLE, 0, 1);
    ASSERT_NE(rifle, nullptr);
    EXPECT_TRUE(rifle->IsClipEmpty());
    EXPECT_FALSE(rifle->CanFire());
    ASSERT_TRUE(rifle->StartReload());
    EXPECT_TRUE(rifle->IsReloading());
    // The reload is still running after 1.0 and done after 1.6 in all, so these two runs bracket
    // its length without fixing it.
    Run(1.0f);
    EXPECT_TRUE(rifle->IsReloading());
    Run(0.6f);
    EXPECT_FALSE(rifle->IsReloading());
    // The one round in reserve limits the refill to 1 although the clip holds 10, and the reserve
    // keeps that round.
    EXPECT_EQ(m_player->m_weaponBag.GetClipAmmo(WEAPON_RIFLE), 1u);
    EXPECT_EQ(m_player->m_weaponBag.GetAmmo(WEAPON_RIFLE), 1u);
    EXPECT_TRUE(rifle->CanReload());  // ready to reload again when the clip runs empty
}

TEST_F(WeaponTest, OtherWeaponsReloadFromTheReserveAndTheCheatKeepsTheClip) {
    auto* gun = InHand<PlayerMachineGun>(WEAPON_MACHINEGUN, 5, 25);
    ASSERT_NE(gun, nullptr);
    // The clip need not be empty for a reload. 15 rounds bring it from 5 to 20, and they come out
    // of the reserve: 25 - 15 = 10.
    ASSERT_TRUE(gun->StartReload());
    Run(1.6f);
    EXPECT_EQ(m_player->m_weaponBag.GetClipAmmo(WEAPON_MACHINEGUN), 20u);
    EXPECT_EQ(m_player->m_weaponBag.GetAmmo(WEAPON_MACHINEGUN), 10u);
    EXPECT_FALSE(gun->CanReload());  // the clip is full
    m_game->m_options.infiniteAmmo = 1;
    // OnFired is where a shot is paid for; with the cheat on, it leaves the clip at 20.
    gun->OnFired();
    EXPECT_EQ(m_player->m_weaponBag.GetClipAmmo(WEAPON_MACHINEGUN), 20u);
    // The cheat also makes a clip of 0 count as not empty. The answer follows the option at each
    // call, so turning it off brings the true count back.
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].clip = 0;
    EXPECT_FALSE(gun->IsClipEmpty());
    m_game->m_options.infiniteAmmo = 0;
    EXPECT_TRUE(gun->IsClipEmpty());
}

TEST_F(WeaponTest, TheVindalooFiresAtItsLocksAndTheUpgradeDoublesTheMissiles) {
    // Four rounds cover the three salvos below, since a salvo costs one round however many
    // missiles it launches.
    auto* launcher = InHand<PlayerVindaloo>(WEAPON_VINDALOO, 4);
    ASSERT_NE(launcher, nullptr);
    // The start pitch is 6 degrees, held in radians: 6 * 0.017453292 is about 0.105.
    EXPECT_NEAR(launcher->GetStartPitch(), 6.0f * 0.017453292f, 1e-6f);
    TargetingSystem* targeting = m_game->m_targeting;
    HitTarget* enemy = Target(0.0f, -50.0f, 0.0f);
    TargetRecord& lock = targeting->GetLockTargets()[0];
    // Without hasRefPoint the lock gives the missiles a fixed point, so they are checked against
    // its y and z and not against the enemy object.
    lock.object = enemy;
    lock.point[1] = -50.0f;
    lock.point[2] = 3.0f;

    std::set<void*> before = Shots();
    ASSERT_TRUE(launcher->Fire());
    std::vector<Projectile*> shots = NewShots(before);
    ASSERT_EQ(shots.size(), 2u);
    for (Projectile* shot : shots) {
        EXPECT_FLOAT_EQ(shot->GetTargetPoint()[1], -50.0f);
        EXPECT_FLOAT_EQ(shot->GetTargetPoint()[2], 3.0f);
    }
    EXPECT_EQ(m_game->m_statShotsFired, 1u);
    EXPECT_EQ(m_player->m_weaponBag.GetClipAmmo(WEAPON_VINDALOO), 3u);  // one round for the salvo
    // The two leave at mirrored yaws: their forward x differ in sign.
    float a[3], b[3];
    shots[0]->GetForward(a);
    shots[1]->GetForward(b);
    // A negative product means that one x is positive and the other negative; the size of the yaw
    // is not checked.
    EXPECT_LT(a[0] * b[0], 0.0f);

    // The upgrade is set while the launcher is already in hand, so it must be read when firing and
    // not when the weapon is made.
    m_game->m_missionInfo.vindalooUpgraded = 1;
    lock.hasRefPoint = true;  // a homing lock on the reference point
    before = Shots();
    ASSERT_TRUE(launcher->Fire());
    shots = NewShots(before);
    ASSERT_EQ(shots.size(), 4u);
    for (Projectile* shot : shots) {
        EXPECT_EQ(shot->GetTargetObject(), enemy);
        EXPECT_STREQ(shot->GetTargetRefPointName(), "ref_hit_00");
    }
    // Four more missiles take the count from 1 to 4, a rise of 3. The count is therefore neither
    // one per salvo nor one per missile.
    EXPECT_EQ(m_game->m_statShotsFired, 4u);

    // No lock at all: every missile flies to the crosshair point.
    lock.object = nullptr;
    targeting->GetCrosshairTarget()->point[0] = 7.0f;
    before = Shots();
    ASSERT_TRUE(launcher->Fire());
    for (Projectile* shot : NewShots(before)) EXPECT_FLOAT_EQ(shot->GetTargetPoint()[0], 7.0f);
}

TEST_F(WeaponTest, TheAiWeaponAlternatesItsEmittersAndAlwaysMayFire) {
    Effects();
    auto* gun = dynamic_cast<WeaponObject*>(
        CreateObject(nullptr, "ai_gun", m_objects, nullptr, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0));
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->GetTypeId(), OBJECT_TYPE_AI_WEAPON);
    HitTarget* owner = Target(0.0f, 0.0f, 0.0f);
    gun->SetOwner(owner);
    g_kivClock.now = 5.0f;
    const float point[3] = {0.0f, -100.0f, 0.0f};
    // Without a point to shoot at, FireAt refuses even though the weapon is valid.
    EXPECT_FALSE(WeaponObject::FireAt(nullptr, gun, nullptr, nullptr, false));
    float starts[3] = {};
    for (int shot = 0; shot < 3; ++shot) {
        const std::set<void*> before = Shots();
        // The owner is passed as the target too, which is why the originator and the target object
        // below are the same. The clock stays at 5.0 for all three shots.
        ASSERT_TRUE(WeaponObject::FireAt(point, gun, owner, "ref_hit_00", false));
        const std::vector<Projectile*> made = NewShots(before);
        ASSERT_EQ(made.size(), 1u);
        float at[3];
        made[0]->GetLocation(at);
        starts[shot] = at[0];
        EXPECT_EQ(made[0]->GetOriginator(), owner);
        EXPECT_EQ(made[0]->GetTargetObject(), owner);
        // The flash is at the muzzle of the emitter that fired.
        EXPECT_EQ(NewestEffectBone(), shot == 1 ? "m2" : "m1");
    }
    EXPECT_FLOAT_EQ(starts[0], 0.5f);
    EXPECT_FLOAT_EQ(starts[1], -0.5f);
    EXPECT_FLOAT_EQ(starts[2], 0.5f);
    EXPECT_TRUE(gun->CanFire());  // the AI decides when to shoot
    // The argument-free Fire that the player's weapons use launches nothing here; an AI weapon
    // shoots through FireAt.
    EXPECT_FALSE(gun->Fire());
    // A dry run launches nothing but counts as a shot.
    g_kivClock.now = 6.0f;
    const std::set<void*> before = Shots();
    EXPECT_TRUE(WeaponObject::FireAt(point, gun, nullptr, nullptr, true));
    EXPECT_TRUE(NewShots(before).empty());
    EXPECT_FLOAT_EQ(gun->GetLastFireTime(), 6.0f);
}

TEST_F(WeaponTest, ARapidFireFlashOutlivesOneQuietFrameAndEndsAtTheSecond) {
    Effects();
    auto* gun = InHand<PlayerMachineGun>(WEAPON_MACHINEGUN, 20);
    ASSERT_NE(gun, nullptr);
    g_kivClock.now = 3.0f;
    ASSERT_TRUE(gun->CanFire());
    ASSERT_TRUE(gun->Fire());
    // The handle is copied so that this very flash can be resolved later. Resolve gives null once
    // the effect has ended.
    const FxHandle flash = gun->GetRapidFireFx();
    ASSERT_NE(m_game->m_fx->Resolve(flash), nullptr);
    EXPECT_EQ(NewestEffectBone(), "muzzle");
    Frame();  // the frame of the shot
    // Firing on keeps the one flash.
    gun->CanFire();
    // Starting the flash while it runs renews it and makes no second one, so the count of quiet
    // frames begins again after the next Frame.
    gun->StartMuzzleFx();
    EXPECT_EQ(gun->GetRapidFireFx().fx, flash.fx);
    Frame();
    Frame();  // the first quiet frame
    EXPECT_NE(m_game->m_fx->Resolve(flash), nullptr);
    Frame();  // the second
    EXPECT_EQ(m_game->m_fx->Resolve(flash), nullptr);
    // A new burst starts a new flash; stopping ends it at once.
    gun->StartMuzzleFx();
    ASSERT_NE(m_game->m_fx->Resolve(gun->GetRapidFireFx()), nullptr);
    // The copy is taken before the stop so that the check does not depend on what the gun's own
    // handle holds afterwards.
    const FxHandle second = gun->GetRapidFireFx();
    // The bag passes the stop on to the weapon in hand, and no quiet frames need to go by.
    m_player->m_weaponBag.StopRapidFireFx();
    EXPECT_EQ(m_game->m_fx->Resolve(second), nullptr);
}

TEST_F(WeaponTest, TheSharkGunFiresOnlyAtALiveAutoAimTarget) {
    auto* shark = InHand<PlayerSharkGun>(WEAPON_SHARKGUN, 5);
    ASSERT_NE(shark, nullptr);
    EXPECT_FALSE(shark->CanFire());
    HitTarget* fish = Target(0.0f, -30.0f, 2.0f);
    TargetRecord* aim = m_game->m_targeting->GetAutoAimTarget();
    aim->object = fish;
    aim->point[1] = -30.0f;
    EXPECT_TRUE(shark->CanFire());
    // The auto-aim option has not been turned on here; unlike the rifle, the shark gun does not
    // wait for it.
    EXPECT_TRUE(shark->IsAutoAimAllowed());
    const std::set<void*> before = Shots();
    ASSERT_TRUE(shark->Fire());
    ASSERT_EQ(NewShots(before).size(), 1u);
    EXPECT_FLOAT_EQ(NewShots(before)[0]->GetTargetPoint()[1], -30.0f);
    // The record still points at the fish, so the refusal shows that CanFire looks at whether the
    // target is alive and not just whether there is one.
    fish->Remove();
    EXPECT_FALSE(shark->CanFire());
    // The record is cleared so that it does not keep pointing at the removed fish after the test.
    aim->object = nullptr;
}

TEST_F(WeaponTest, AutoAimOfTheRifleFollowsTheOptionTheDifficultyAndTheZoom) {
    auto* rifle = InHand<PlayerRifle>(WEAPON_RIFLE, 5);
    ASSERT_NE(rifle, nullptr);
    EXPECT_FALSE(rifle->IsAutoAimAllowed());
    m_game->m_options.m_autoAim = true;
    EXPECT_TRUE(rifle->IsAutoAimAllowed());
    m_game->m_difficulty = 2;
    EXPECT_FALSE(rifle->IsAutoAimAllowed());
    // The difficulty goes back below 2 so that the zoom is the condition being tested.
    m_game->m_difficulty = 1;
    m_game->m_camera->ZoomIn("Camera_rifle");
    EXPECT_FALSE(rifle->IsAutoAimAllowed());
}

TEST_F(WeaponTest, TheSniperGunShootsAlongTheCameraLineFromLevelWithItsMuzzle) {
    auto* sniper = InHand<PlayerSniperGun>(WEAPON_SNIPERGUN, 5);
    ASSERT_NE(sniper, nullptr);
    // One frame is run before anything is measured, so that the muzzle has followed the hand and
    // the camera is in place.
    Frame();
    float eye[3], view[3], muzzle[3];
    GetCameraPosition(eye);
    GetCameraDirection(view);
    KIV_Matrix m;
    ASSERT_TRUE(Object::GetBoneTransform(sniper, "muzzle", &m, true, nullptr, nullptr, true, 0, false));
    // The matrix keeps its translation in the fourth column, at elements 3, 7 and 11.
    muzzle[0] = m.m[3], muzzle[1] = m.m[7], muzzle[2] = m.m[11];
    float ahead = 0.0f;
    // The dot product is the distance along the view line at which it is level with the muzzle.
    // With the eye at 0, a view of (0, -1, 0) and the muzzle at (0.3, -2, -0.2), ahead is 2 and
    // the shot starts at (0, -2, 0), on the line and not at the muzzle.
    for (int i = 0; i < 3; ++i) ahead += view[i] * (muzzle[i] - eye[i]);
    const std::set<void*> before = Shots();
    ASSERT_TRUE(sniper->Fire());
    const std::vector<Projectile*> made = NewShots(before);
    ASSERT_EQ(made.size(), 1u);
    float at[3];
    made[0]->GetLocation(at);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(at[i], eye[i] + ahead * view[i], 1e-3f) << i;
        // The target point lies another 100 along the same line, so the bullet flies parallel to
        // the view and does not converge from the side.
        EXPECT_NEAR(made[0]->GetTargetPoint()[i], at[i] + 100.0f * view[i], 1e-3f) << i;
    }
}

TEST_F(WeaponTest, AThrowThatCannotBeLaunchedIsDroppedAndSpecialsStayUsable) {
    WeaponBag& bag = m_player->m_weaponBag;
    bag.SetAmmo(3, WEAPON_GUYFAWKES);
    bag.SetAmmo(3, WEAPON_STICKYBOMB);
    bag.EquipSpecialWeaponKind(WEAPON_GUYFAWKES);
    ASSERT_TRUE(bag.CanUseSpecial());
    // UseSpecial only starts the throw; launching is tried when UpdateTimers has run its delay
    // down. Until then CanUseSpecial refuses a second use.
    bag.UseSpecial();  // this level has no guy fawkes template
    EXPECT_TRUE(bag.IsThrowing());
    EXPECT_FALSE(bag.CanUseSpecial());
    bag.UpdateTimers(0.5f);
    EXPECT_FALSE(bag.IsThrowing());
    // The item is paid for at the launch and not at UseSpecial, so a failed launch costs nothing
    // and the throw state is cleared for the next try.
    EXPECT_EQ(bag.GetSpecialAmmo(WEAPON_GUYFAWKES), 3u);  // no item taken
    EXPECT_TRUE(bag.CanUseSpecial());

    // With a template the throw leaves the throw bone and takes an item.
    bag.EquipSpecialWeaponKind(WEAPON_STICKYBOMB);
    bag.UseSpecial();
    const std::set<void*> before = Shots();
    // Nothing has left after 0.3, and the bomb is out after 0.5 in all, so the delay ends between
    // the two.
    bag.UpdateTimers(0.3f);
    EXPECT_TRUE(NewShots(before).empty());
    bag.UpdateTimers(0.2f);
    const std::vector<Projectile*> thrown = NewShots(before);
    ASSERT_EQ(thrown.size(), 1u);
    float at[3];
    thrown[0]->GetLocation(at);
    EXPECT_NEAR(at[1], -1.0f, 1e-4f);
    EXPECT_NEAR(at[2], 3.0f, 1e-4f);
    EXPECT_EQ(thrown[0]->GetOriginator(), m_player);
    EXPECT_EQ(bag.GetSpecialAmmo(WEAPON_STICKYBOMB), 2u);
    EXPECT_FALSE(bag.IsThrowing());
}

TEST_F(WeaponTest, TheTopsyTurvyTurnsEveryoneAroundThePlayer) {
    m_game->m_aiGlobals.topsyTurvyRadius = 10.0f;
    HitTarget* near = Target(6.0f, 0.0f, 0.0f);
    HitTarget* far = Target(16.0f, 0.0f, 0.0f);
    WeaponBag& bag = m_player->m_weaponBag;
    bag.SetAmmo(2, WEAPON_TOPSYTURVY);
    bag.SetAmmo(1, WEAPON_BUNCHOFFIVES);
    bag.EquipSpecialWeaponKind(WEAPON_TOPSYTURVY);
    ASSERT_TRUE(bag.CanUseSpecial());
    // Unlike a thrown item this one acts within the call, so the records are checked without
    // running any timers.
    bag.UseSpecial();
    ASSERT_EQ(near->records.size(), 1u);
    EXPECT_FLOAT_EQ(near->records[0].amount, 1.0f);
    EXPECT_EQ(near->records[0].flags, DAMAGE_TOPSY_TURVY | DAMAGE_AREA);
    EXPECT_EQ(near->records[0].originator, m_player);
    // The radius is 10: the target at x 6 is hit once and the one at x 16 not at all.
    EXPECT_TRUE(far->records.empty());
    EXPECT_EQ(bag.GetSpecialAmmo(WEAPON_TOPSYTURVY), 1u);
    // The glove takes an item; the blow itself is the player's.
    bag.m_special.pendingIndex = bag.m_special.Find(WEAPON_BUNCHOFFIVES);
    EXPECT_EQ(bag.CompleteSpecialSwitch(), bag.m_special.Find(WEAPON_BUNCHOFFIVES));
    bag.UseSpecial();
    EXPECT_EQ(bag.GetSpecialAmmo(WEAPON_BUNCHOFFIVES), 0u);
    // The only glove is spent, so the special in hand can no longer be used.
    EXPECT_FALSE(bag.CanUseSpecial());
}

TEST_F(WeaponTest, ASwitchTellsThePlayerInTheMessageLines) {
    InHand(WEAPON_RIFLE, 5);
    WeaponBag& bag = m_player->m_weaponBag;
    bag.AddWeapon(WEAPON_MACHINEGUN);
    bag.SetAmmo(5, WEAPON_MACHINEGUN);
    ASSERT_EQ(bag.m_weapon.SelectNext(0.5f), 1);
    // Exactly the delay of 0.5 has passed, and that is enough: a switch is due when the remaining
    // time reaches zero.
    bag.UpdateTimers(0.5f);
    ASSERT_TRUE(bag.IsSwitchDue());
    const int before = m_game->m_messageLines->GetLineCount();
    EXPECT_EQ(bag.CompleteWeaponSwitch(), 1);
    EXPECT_FALSE(bag.IsSwitchPending());
    ASSERT_EQ(m_game->m_messageLines->GetLineCount(), before + 1);
    // Lines are added at the end, so the old count is the index of the new line.
    const std::u16string line = m_game->m_messageLines->GetLine(before);
    // rfind with position 0 matches only at the start. The test fixes the speaker's prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(line.rfind(u"Rome: ", 0), 0u);
    EXPECT_EQ(m_game->m_messageLines->GetColour(before), 2);
}

}  // namespace
