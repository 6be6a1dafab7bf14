// Target selection: the auto-aim walk (cone, line of sight, range), the
// multi-lock records and their screen markers, the crosshair pick with its
// wanted state, and the range rule for empty weapon slots.
#include <gtest/gtest.h>

#include "game/player/player_weapon.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_widget.h"
#include "tests/game/player/combat_fixture.h"

namespace {

// A character the punching glove may take or not.
class PunchableTarget : public HitTarget {
  public:
    bool IsPunchable() override { return punchable; }
    bool punchable = true;
};

class TargetingTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        auto gun = [](const char* behaviour) {
            return std::vector<PropValue>{PropValue::String("behavior", behaviour),
                                          PropValue::String("projectile_name", "bullet"),
                                          PropValue::String("hand_bone_name", "grip"),
                                          PropValue::String("emitter_bone_name", "muzzle")};
        };
        Templates({{"trotter", {}},
                   {"bullet", {PropValue::String("behavior", "proj_bullet")}},
                   {"player_machinegun", gun("player_machinegun")},
                   {"player_rlvindaloo", gun("player_rlvindaloo")}});
        m_game->m_options.m_autoAim = true;
        m_game->m_difficulty = 1;
        for (float* factors : {m_game->m_autoAimFactor, m_game->m_autoAimMultiFactor})
            factors[0] = factors[1] = 0.3f;
        m_game->m_globalWeapons[WEAPON_MACHINEGUN].range = 100.0f;
        m_game->m_globalWeapons[WEAPON_VINDALOO].range = 100.0f;
        m_player = Player();
        LookAlongMinusY(0.0f, 0.0f, 4.0f);
        m_targeting = m_game->m_targeting;
    }
    void TearDown() override {
        m_targeting->Reset();
        CombatTest::TearDown();
    }

    // The camera at the point, looking along -y with z up.
    void LookAlongMinusY(float x, float y, float z) {
        KIV_Matrix world;
        KIV_Matrix::SetIdentity(world);
        float* m = world.m;
        m[0] = -1.0f, m[4] = 0.0f, m[8] = 0.0f;  // side
        m[1] = 0.0f, m[5] = 0.0f, m[9] = 1.0f;   // up
        m[2] = 0.0f, m[6] = 1.0f, m[10] = 0.0f;  // backward
        m[3] = x, m[7] = y, m[11] = z;
        world.flags = 0x11;
        KIV_Matrix::Invert(world, m_game->m_cameraMat);
    }
    void InHand(int32_t kind) {
        WeaponBag& bag = m_player->m_weaponBag;
        bag.AddWeapon(kind);
        bag.SetAmmo(5, kind);
        bag.EquipWeaponKind(kind);
        ASSERT_NE(dynamic_cast<PlayerWeapon*>(bag.GetCurrentWeapon()), nullptr);
    }
    // An enemy with a box body, in the auto-aim and multi-lock lists.
    HitTarget* Enemy(float x, float y, float z) {
        HitTarget* enemy = Target(x, y, z, 0.5f);
        enemy->innerRadius = 0.5f;
        enemy->AddToList(List(OBJLIST_TARGETS_8));
        enemy->AddToList(List(OBJLIST_TARGETS_12));
        enemy->AddToList(List(OBJLIST_TARGETS_14));
        return enemy;
    }
    // A solid block that hides what is behind it.
    void Wall(float x, float y, float z) {
        HitTarget* wall = Target(x, y, z, 1.0f);
        wall->AddToList(List(OBJLIST_SOLIDS));
    }

    PlayerObject* m_player = nullptr;
    TargetingSystem* m_targeting = nullptr;
};

TEST_F(TargetingTest, TheNearestVisibleEnemyInTheConeIsAutoAimed) {
    InHand(WEAPON_MACHINEGUN);
    HitTarget* hidden = Enemy(-1.5f, -20.0f, 4.0f);
    Wall(-1.5f, -15.0f, 4.0f);
    HitTarget* visible = Enemy(1.5f, -30.0f, 4.0f);
    Enemy(25.0f, -20.0f, 4.0f);  // outside the cone
    Enemy(0.0f, 20.0f, 4.0f);    // behind the eye
    m_targeting->Update();
    const TargetRecord* aim = m_targeting->GetAutoAimTarget();
    EXPECT_EQ(aim->object, visible);
    EXPECT_NE(aim->object, hidden);
    EXPECT_NEAR(aim->distance, std::sqrt(1.5f * 1.5f + 30.0f * 30.0f), 0.01f);
    EXPECT_FALSE(aim->hasRefPoint);
    EXPECT_EQ(aim->part, -1) << "its own body, no part";
    // Nobody is in the cone once the camera turns away.
    LookAlongMinusY(0.0f, -100.0f, 4.0f);
    m_targeting->Reset();
    m_targeting->Update();
    EXPECT_EQ(m_targeting->GetAutoAimTarget()->object, nullptr);
}

TEST_F(TargetingTest, AnEnemyBeyondTheWeaponsRangeEndsTheWalk) {
    InHand(WEAPON_MACHINEGUN);
    Enemy(-1.5f, -20.0f, 4.0f);
    Wall(-1.5f, -15.0f, 4.0f);
    HitTarget* far = Enemy(5.0f, -150.0f, 4.0f);
    m_targeting->Update();
    EXPECT_EQ(m_targeting->GetAutoAimTarget()->object, nullptr);
    // With the range to reach it, the same walk takes it.
    m_game->m_globalWeapons[WEAPON_MACHINEGUN].range = 200.0f;
    m_targeting->Update();
    EXPECT_EQ(m_targeting->GetAutoAimTarget()->object, far);
}

// The candidate list built at the first update serves 19 more: an enemy
// that comes after it is first aimed at in the 21st update, when the list
// is built again.
TEST_F(TargetingTest, TheCandidatesAreGatheredAgainEveryTwentyUpdates) {
    InHand(WEAPON_MACHINEGUN);
    m_targeting->Update();
    HitTarget* late = Enemy(1.5f, -30.0f, 4.0f);
    for (int update = 2; update <= 20; ++update) {
        m_targeting->Update();
        ASSERT_EQ(m_targeting->GetAutoAimTarget()->object, nullptr) << update;
    }
    m_targeting->Update();
    EXPECT_EQ(m_targeting->GetAutoAimTarget()->object, late);
}

// The auto-aim record keeps the body part its line of sight struck.
TEST_F(TargetingTest, TheAutoAimRecordKeepsTheStruckPart) {
    InHand(WEAPON_MACHINEGUN);
    HitTarget* enemy = Target(1.5f, -30.0f, 4.0f);
    GiveBox(enemy, 0.5f, 3 << 16);  // part 3, its first piece
    enemy->innerRadius = 0.5f;
    enemy->AddToList(List(OBJLIST_TARGETS_8));
    m_targeting->Update();
    ASSERT_EQ(m_targeting->GetAutoAimTarget()->object, enemy);
    EXPECT_EQ(m_targeting->GetAutoAimTarget()->part, 3);
}

// The glove's strike takes only the characters that answer that they may
// be punched, nearest first; a character that may not is passed over.
TEST_F(TargetingTest, TheGloveTakesOnlyPunchableCharacters) {
    m_game->m_autoAimBOFFactor[0] = m_game->m_autoAimBOFFactor[1] = 0.3f;
    m_game->m_globalWeapons[WEAPON_BUNCHOFFIVES].range = 100.0f;
    auto character = [&](float y, bool punchable) {
        auto* target = Make<PunchableTarget>(nullptr, 0.0f, y, 4.0f);
        GiveBox(target, 0.5f);
        target->character = true;
        target->innerRadius = 0.5f;
        target->punchable = punchable;
        target->AddToList(List(OBJLIST_AI));
        return target;
    };
    PunchableTarget* nearest = character(-10.0f, false);
    PunchableTarget* next = character(-20.0f, true);
    PunchableTarget* far = character(-30.0f, true);
    m_targeting->SelectGloveTargets();
    EXPECT_EQ(m_targeting->GetTrackedTarget(0)->object, next);
    EXPECT_EQ(m_targeting->GetTrackedTarget(1)->object, far);
    EXPECT_EQ(m_targeting->GetTrackedTarget(2)->object, nullptr);
    for (int i = 0; i < TARGET_TRACKED_COUNT; ++i)
        EXPECT_NE(m_targeting->GetTrackedTarget(i)->object, nearest);
}

// In the base turret the lock walk follows the weapon in hand: the machine
// gun locks on only with the auto-aim option on.
TEST_F(TargetingTest, TheBaseTurretLocksOnlyWhenTheWeaponAllowsAutoAim) {
    InHand(WEAPON_MACHINEGUN);
    m_game->m_autoAimBaseFactor[0] = m_game->m_autoAimBaseFactor[1] = 0.3f;
    m_game->m_state.turretMode = 1;
    HitTarget* enemy = Enemy(1.5f, -30.0f, 4.0f);
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        m_game->m_options.m_autoAim = option;
        m_targeting->Reset();
        m_targeting->Update();
        EXPECT_EQ(m_targeting->GetLockTargets()[0].object, option ? enemy : nullptr);
    }
    m_game->m_state.turretMode = 0;
}

TEST_F(TargetingTest, EmptySlotsAndTableKindsAreOutOfRange) {
    EXPECT_FALSE(m_targeting->IsInRange(-1, 1.0f));
    EXPECT_FALSE(m_targeting->IsInRange(28, 1.0f));
    EXPECT_FALSE(m_targeting->IsInRange(WEAPON_RIFLE, 1.0f));  // no range in its definition
    EXPECT_TRUE(m_targeting->IsInRange(WEAPON_MACHINEGUN, 100.0f));
    EXPECT_FALSE(m_targeting->IsInRange(WEAPON_MACHINEGUN, 100.5f));
    m_game->m_state.turretMode = 4;
    EXPECT_TRUE(m_targeting->IsInRange(-1, 1e6f));
    m_game->m_state.turretMode = 0;
    // Without a weapon in hand the crosshair reaches 5000.
    m_targeting->Update();
    EXPECT_FLOAT_EQ(m_targeting->GetCrosshairTarget()->distance, 5000.0f);
    EXPECT_FALSE(m_targeting->GetCrosshairTarget()->hit);
}

TEST_F(TargetingTest, TheVindalooLocksThreeEnemiesAndShowsTwoMarkersUnlessUpgraded) {
    InHand(WEAPON_VINDALOO);
    HitTarget* a = Enemy(-2.0f, -20.0f, 4.0f);
    HitTarget* b = Enemy(2.0f, -25.0f, 4.0f);
    HitTarget* c = Enemy(0.0f, -30.0f, 4.0f);
    UIWidget* markers[TARGET_LOCK_COUNT];
    for (UIWidget*& marker : markers) {
        marker = Held(Make<UIWidget>(nullptr));
        m_game->m_ui->AddLockMarker(marker);
    }
    auto shown = [&](int i) { return (markers[i]->m_widgetFlags & UI_WIDGET_SHOWN) != 0; };
    m_targeting->Update();
    const TargetRecord* locks = m_targeting->GetLockTargets();
    EXPECT_EQ(locks[0].object, a);
    EXPECT_EQ(locks[1].object, b);
    EXPECT_EQ(locks[2].object, c);
    EXPECT_EQ(locks[3].object, nullptr);
    EXPECT_NEAR(m_targeting->GetLockReferenceDistance(), 30.0f, 0.01f);
    m_targeting->UpdateScreenMarkers();
    EXPECT_TRUE(shown(0));
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_FALSE(shown(3));
    // The first record lies right of the screen centre (the camera looks
    // along -y, so -x is to its right), in the middle of the letterboxed band.
    EXPECT_GT(locks[0].screen[0], 0.5f);
    EXPECT_NEAR(locks[0].screen[1], 0.5f, 0.01f);

    m_game->m_missionInfo.vindalooUpgraded = 1;
    m_targeting->Update();
    m_targeting->UpdateScreenMarkers();
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(3));

    // A lock near the screen's edge keeps its record, its marker hidden.
    TargetRecord* edge = m_targeting->GetLockTargets();
    edge[2].point[0] = 0.0f;
    m_targeting->UpdateScreenMarkers();
    EXPECT_TRUE(shown(2));
    edge[2].point[0] = -0.95f * 30.0f;  // far to the side: x beyond 0.92
    m_targeting->UpdateScreenMarkers();
    EXPECT_GT(edge[2].screen[0], 0.92f);
    EXPECT_EQ(edge[2].object, c);
    EXPECT_FALSE(shown(2));
}

// While the punching glove runs its sequence the vindaloo's locks are not
// walked again: each record keeps its target until that target dies or leaves the lockable targets.
TEST_F(TargetingTest, TheGlovesLocksStayWhileItsSequenceRunsUntilTheirTargetsGo) {
    InHand(WEAPON_VINDALOO);
    HitTarget* a = Enemy(-2.0f, -20.0f, 4.0f);
    HitTarget* b = Enemy(2.0f, -25.0f, 4.0f);
    HitTarget* c = Enemy(0.0f, -30.0f, 4.0f);
    m_targeting->Update();
    const TargetRecord* locks = m_targeting->GetLockTargets();
    ASSERT_EQ(locks[2].object, c);
    m_game->m_aiGlobals.isBOFMode = 1;
    // A nearer enemy comes into view: a fresh walk would lock it first.
    HitTarget* late = Enemy(0.0f, -15.0f, 4.0f);
    m_targeting->Update();
    EXPECT_EQ(locks[0].object, a);
    EXPECT_EQ(locks[1].object, b);
    EXPECT_EQ(locks[2].object, c);
    EXPECT_EQ(locks[3].object, nullptr);
    EXPECT_NEAR(m_targeting->GetLockReferenceDistance(), 30.0f, 0.01f);
    // One dies, one leaves the lockable targets: both records are let go.
    b->SetHealth(0.0f);
    c->RemoveFromList(List(OBJLIST_TARGETS_14));
    m_targeting->Update();
    EXPECT_EQ(locks[0].object, a);
    EXPECT_EQ(locks[1].object, nullptr);
    EXPECT_EQ(locks[2].object, nullptr);
    // With the sequence over the walk locks afresh.
    m_game->m_aiGlobals.isBOFMode = 0;
    m_targeting->Reset();
    m_targeting->Update();
    EXPECT_EQ(locks[0].object, late);
}

TEST_F(TargetingTest, TheCrosshairRecordsWhatItsRayHitsAndWhetherItIsHostile) {
    InHand(WEAPON_MACHINEGUN);
    HitTarget* enemy = Enemy(0.0f, -40.0f, 4.0f);
    m_targeting->Update();
    const TargetRecord* crosshair = m_targeting->GetCrosshairTarget();
    EXPECT_EQ(crosshair->object, enemy);
    EXPECT_TRUE(crosshair->hit);
    // The ray starts 20 ahead of the camera and stops at the box's face.
    EXPECT_NEAR(crosshair->distance, 40.0f - 20.0f - 0.5f, 0.05f);
    EXPECT_NEAR(crosshair->point[1], -39.5f, 0.05f);
    EXPECT_EQ(m_targeting->GetWantedCrosshairState(), 1);
    EXPECT_EQ(m_targeting->GetLastEnemyTarget()->object, enemy);
    EXPECT_FALSE(m_targeting->IsFriendlyUnderCrosshair());
    float point[3];
    m_targeting->GetCrosshairPoint(point);
    EXPECT_FLOAT_EQ(point[1], crosshair->point[1]);
}

}  // namespace
