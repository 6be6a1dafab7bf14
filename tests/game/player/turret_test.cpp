// Turrets: the player's entry and exit, damage with the AI kick-out,
// firing permission, the zeppelin's gun and the forge cannon's mortar, the
// automatic launchers and their blind fire, the base-defence turret's target
// choice, trolley and removal, and the player's ticker bomb.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "game/ai/generic_ai_object.h"
#include "game/level/level_manager.h"
#include "game/objects/object_factory.h"
#include "game/player/base_defend_turret.h"
#include "game/player/control_system.h"
#include "game/player/projectile_kinds.h"
#include "game/player/targeting_system.h"
#include "game/player/ticker_bomb.h"
#include "game/player/auto_turret.h"
#include "game/player/forge_turret.h"
#include "game/player/player_turret.h"
#include "game/player/stig_turret.h"
#include "game/player/turret_object.h"
#include "game/player/zeppelin_turret.h"
#include "game/render/camera_system.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/game/player/fake_input.h"

namespace {

class TurretTest : public CombatTest {
  protected:
    static constexpr int32_t kUse = 45, kFire = 0x10004, kFireSpecial = 0x10005;

    void SetUp() override {
        CombatTest::SetUp();
        Templates({{"trotter", {PropValue::Float("collision_radius", 1.0f)}},
                   {"bullet", {PropValue::String("behavior", "proj_bullet")}},
                   {"gun",
                    {PropValue::String("behavior", "stig_mgun_turret"), PropValue::String("projectile_name", "bullet"),
                     PropValue::String("ai_projectile_name", "bullet"), PropValue::String("emitter_bone_name", "muzzle"),
                     PropValue::String("muzzle_bone_name", "muzzle"), PropValue::String("camera_bone_name", "eye"),
                     PropValue::String("player_bone_name", "seat"), PropValue::Float("max_health", 100.0f),
                     PropValue::Float("recycle_time", 0.5f)}},
                   {"seatless_gun", {PropValue::String("behavior", "stig_mgun_turret")}},
                   {"tower",
                    {PropValue::String("behavior", "rocket_tower_turret"), PropValue::String("projectile_name", "bullet"),
                     PropValue::String("emitter_bone_name_1", "muzzle"), PropValue::Float("recycle_time", 0.1f)}},
                   {"bud",
                    {PropValue::String("behavior", "rocket_bud_turret"), PropValue::String("projectile_name", "bullet"),
                     PropValue::String("muzzle_bone_name", "muzzle"), PropValue::Float("recycle_time", 0.1f)}},
                   {"base", {PropValue::String("behavior", "base_turret"), PropValue::Int("max_non_locking", 2),
                             PropValue::Int("min_non_locking", 2), PropValue::String("projectile_name", "bullet")}},
                   {"bomb",
                    {PropValue::String("behavior", "player_tickerbomb"), PropValue::Word("tag", 77),
                     PropValue::Word("send_trigger_explode", 901), PropValue::Word("send_trigger_set", 900),
                     PropValue::Float("area_damage", 500.0f), PropValue::Float("damage_radius_outer", 10.0f)}},
                   {"quick_bomb", {PropValue::String("behavior", "player_tickerbomb"), PropValue::Float("arm_time", 0.0f)}},
                   {"base_turret_l5_m5_window",
                    {PropValue::Float("max_health", 30.0f), PropValue::Bool("takes_damage", true)}},
                   {"manned_base",
                    {PropValue::String("behavior", "base_turret"), PropValue::Word("tag", 31),
                     PropValue::String("camera_bone_name", "eye"), PropValue::String("player_bone_name", "seat")}},
                   {"fortress_wall", {PropValue::Word("tag", 31)}},
                   {"climber", {PropValue::Float("collision_radius", 1.0f), PropValue::Float("max_health", 50.0f)}},
                   {"zeppelin", {PropValue::Word("tag", 12)}},
                   {"zeppelin_gun",
                    {PropValue::String("behavior", "zeppelin_turret"), PropValue::Word("tag", 12),
                     PropValue::String("projectile_name", "bullet"), PropValue::String("emitter_bone_name", "muzzle"),
                     PropValue::String("emitter_bone_name_2", "eye"), PropValue::String("camera_bone_name", "eye"),
                     PropValue::String("player_bone_name", "seat"), PropValue::String("mortar_projectile_name", "shell"),
                     PropValue::String("mortar_emitter_bone_name", "muzzle"), PropValue::Float("recycle_time", 0.5f)}},
                   {"forge",
                    {PropValue::String("behavior", "forge_cannon"), PropValue::String("mortar_projectile_name", "shell"),
                     PropValue::String("mortar_emitter_bone_name", "muzzle")}},
                   {"shell",
                    {PropValue::String("behavior", "proj_forge_mortar"), PropValue::Float("speed", 40.0f),
                     PropValue::Float("collision_radius", 0.3f)}},
                   {"late_bomb",
                    {PropValue::String("behavior", "player_tickerbomb"), PropValue::Word("receive_trigger_enable", 905)}}});
        for (const char* name : {"gun", "tower", "bud", "base", "zeppelin_gun", "forge", "manned_base"})
            PointsFor(name, &m_gunPoints);
        PointsFor("fortress_wall", &m_trackPoints);
        m_saved = m_game->m_control;
        m_control = std::make_unique<ControlSystem>(&m_input);
        m_game->m_control = m_control.get();
        FlatGround();
        m_player = Player(0.0f, 5.0f, 0.0f);
        m_player->SetHealth(100.0f);
    }
    void TearDown() override {
        if (auto* turret = dynamic_cast<PlayerTurret*>(m_game->m_state.pTurret)) turret->Use();
        m_game->m_control = m_saved;
        CombatTest::TearDown();
    }
    template <class T>
    T* Made(const char* name, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        KIV_Matrix at;
        const float position[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, position);
        auto* made = dynamic_cast<T*>(
            CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0));
        EXPECT_NE(made, nullptr) << name;
        return Held(made);
    }
    void Step(float dt = 1.0f / 30.0f) {
        m_control->Update(dt);
        Frame(dt);
        m_input.NextFrame();
    }
    size_t Shots() { return List(OBJLIST_PROJECTILES)->GetCount(); }
    // The projectiles in flight made from the template.
    std::vector<Projectile*> Flying(const char* templateName) {
        std::vector<Projectile*> found;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(List(OBJLIST_PROJECTILES), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it)) {
            auto* projectile = dynamic_cast<Projectile*>(static_cast<Object*>(v));
            if (projectile != nullptr && std::strcmp(projectile->GetTemplateName(), templateName) == 0)
                found.push_back(projectile);
        }
        KIV_ListIterator::Stop(&it);
        return found;
    }

    PointSkeleton m_gunPoints{{{"muzzle", 0.0f, -2.0f, 2.0f}, {"eye", 0.0f, 1.0f, 3.0f}, {"seat", 0.0f, 1.0f, 1.0f}}};
    PointSkeleton m_trackPoints{{{"ref_base_turret", 0.0f, 0.0f, 0.0f}}};
    FakeInput m_input{1};
    std::unique_ptr<ControlSystem> m_control;
    ControlSystem* m_saved = nullptr;
    PlayerObject* m_player = nullptr;
};

TEST_F(TurretTest, UseNearAMountedGunMansItAndUseAgainLeaves) {
    auto* gun = Made<StigTurret>("gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_TRUE(gun->IsInList(List(OBJLIST_TURRETS)));
    EXPECT_EQ(gun->GetTurretKind(), 1);
    Step();
    EXPECT_TRUE(gun->IsPlayerNearAndFree());
    ASSERT_TRUE(gun->Use());
    EXPECT_EQ(m_game->m_state.turretMode, TURRET_MODE_STIG);
    EXPECT_EQ(m_game->m_state.pTurret, gun);
    EXPECT_EQ(m_game->m_camera->GetTarget(), gun);
    EXPECT_STREQ(m_game->m_camera->GetStartBone(), "eye");
    EXPECT_FALSE(m_player->IsVisible());
    EXPECT_EQ(m_player->GetLockParent(), gun);
    EXPECT_EQ(gun->GetController(), m_player);
    EXPECT_TRUE(gun->IsPlayerInside());
    // Manned by the player, it fires at most once per recycle time.
    const size_t before = Shots();
    m_input.Press(0, kFire);
    for (int i = 0; i < 15; ++i) Step();  // half a second
    const size_t fired = Shots() - before;
    EXPECT_GE(fired, 1u);
    EXPECT_LE(fired, 2u);
    m_input.Release(0, kFire);

    ASSERT_TRUE(gun->Use());
    EXPECT_EQ(m_game->m_state.turretMode, TURRET_MODE_NONE);
    EXPECT_EQ(m_game->m_state.pTurret, nullptr);
    EXPECT_TRUE(m_player->IsVisible());
    EXPECT_EQ(m_player->GetLockParent(), nullptr);
    EXPECT_EQ(gun->GetController(), nullptr);
    EXPECT_EQ(m_game->m_camera->GetTarget(), m_player);

    // A turret without seat and camera bones is not entered.
    auto* seatless = Made<StigTurret>("seatless_gun");
    EXPECT_FALSE(seatless->Use());
    EXPECT_EQ(m_game->m_state.pTurret, nullptr);
}

// The zeppelin's gun rides the zeppelin that carries its tag; manned, it
// fires both barrels at once, and its mortar on the special-weapon button.
TEST_F(TurretTest, AZeppelinGunRidesItsZeppelinAndFiresBothBarrelsAndItsMortar) {
    auto* zeppelin = Made<Object>("zeppelin", 0.0f, 0.0f, 30.0f);
    auto* gun = Made<ZeppelinTurret>("zeppelin_gun");
    ASSERT_NE(gun, nullptr);
    Step();
    EXPECT_EQ(gun->GetZeppelin(), zeppelin);
    EXPECT_EQ(gun->GetLockParent(), zeppelin);
    ASSERT_TRUE(gun->Use());
    EXPECT_EQ(m_game->m_state.turretMode, TURRET_MODE_ZEPPELIN);
    const size_t before = Shots();
    m_input.Press(0, kFire);
    Step();
    m_input.Release(0, kFire);
    EXPECT_EQ(Shots() - before, 2u);
    EXPECT_TRUE(Flying("shell").empty());
    const uint32_t counted = m_game->m_statShotsFired;
    m_input.Press(0, kFireSpecial);
    Step();
    m_input.Release(0, kFireSpecial);
    EXPECT_EQ(Flying("shell").size(), 1u);
    EXPECT_EQ(m_game->m_statShotsFired, counted + 1);
}

// The forge cannon's mortar (an AI gunner's shot) is a forge shell: it
// falls under gravity along its arc, carries the forge mortar's damage bit
// and ends where it comes down.
TEST_F(TurretTest, TheForgeCannonsMortarShellArcsDownAndEnds) {
    auto* forge = Made<ForgeTurret>("forge", 0.0f, 0.0f, 10.0f);
    ASSERT_NE(forge, nullptr);
    EXPECT_EQ(forge->GetTurretKind(), 2);
    ASSERT_TRUE(forge->CanFire(true));
    ASSERT_TRUE(forge->Fire(true, nullptr));
    const std::vector<Projectile*> shells = Flying("shell");
    ASSERT_EQ(shells.size(), 1u);
    auto* shell = dynamic_cast<ForgeCannonProjectile*>(shells[0]);
    ASSERT_NE(shell, nullptr);
    Held(static_cast<Object*>(shell));
    EXPECT_NE(shell->GetDamageKind() & DAMAGE_FORGE_MORTAR, 0u);
    EXPECT_FALSE(shell->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    // The next shot waits for the mortar's recycle time.
    EXPECT_FALSE(forge->CanFire(true));
    for (int i = 0; i < 150 && shell->IsAlive(); ++i) Step();
    EXPECT_FALSE(shell->IsAlive());
    EXPECT_LT(Z(shell), 1.0f);
}

TEST_F(TurretTest, AMannedTurretPassesHitsToThePlayerAndAnEmptyOneIgnoresThem) {
    auto* gun = Made<StigTurret>("gun");
    DamageRecord hit{};
    hit.amount = 20.0f;
    hit.part = -1;
    gun->Damage(&hit);
    EXPECT_FLOAT_EQ(gun->GetHealth(), 100.0f);  // empty
    ASSERT_TRUE(gun->Use());
    gun->Damage(&hit);
    EXPECT_FLOAT_EQ(gun->GetHealth(), 100.0f);
    EXPECT_FLOAT_EQ(m_player->GetHealth(), 90.0f);  // half in a turret
}

TEST_F(TurretTest, AnAIGunnerIsThrownOutWhenTheHealthCrossesHalfAndStaysOut) {
    auto* gun = Made<StigTurret>("gun");
    HitTarget* gunner = Held(Target(3.0f, 0.0f, 0.0f));
    gunner->SetHealth(40.0f);
    ASSERT_TRUE(gun->CanAIEnter(false));
    ASSERT_TRUE(gun->AIEnter(gunner));
    EXPECT_FALSE(gun->IsPlayerSide());  // manned by an AI, it is a target
    EXPECT_FALSE(gun->CanAIEnter(false));
    EXPECT_FALSE(gun->IsPlayerNearAndFree());
    // An AI fires every time it is asked.
    EXPECT_TRUE(gun->CanFire(false));
    EXPECT_TRUE(gun->CanFire(false));
    DamageRecord hit{};
    hit.part = -1;
    hit.amount = 40.0f;
    gun->Damage(&hit);  // 100 -> 60: above half
    EXPECT_TRUE(gunner->records.empty());
    hit.amount = 15.0f;
    gun->Damage(&hit);  // 60 -> 45: across half
    ASSERT_EQ(gunner->records.size(), 1u);
    const DamageRecord& out = gunner->records[0];
    EXPECT_EQ(out.flags, DAMAGE_AREA);
    EXPECT_FLOAT_EQ(out.amount, gunner->GetMaxHealth());
    EXPECT_FLOAT_EQ(out.impactForce, 6000.0f);
    EXPECT_GT(out.push[0], 0.0f);  // away from the turret
    EXPECT_GT(out.push[2], 0.0f);
    EXPECT_EQ(out.originator, m_player);
    EXPECT_FLOAT_EQ(gun->GetKickoutStayoutTimer(), 10.0f);

    // The next gunner of a turret already below half is not thrown out.
    gun->AIExit();
    EXPECT_FALSE(gun->CanAIEnter(false));  // staying out
    Run(10.1f);
    ASSERT_TRUE(gun->CanAIEnter(false));
    HitTarget* second = Held(Target(-3.0f, 0.0f, 0.0f));
    gun->AIEnter(second);
    hit.amount = 5.0f;
    gun->Damage(&hit);
    EXPECT_TRUE(second->records.empty());
    hit.amount = 100.0f;
    gun->Damage(&hit);
    EXPECT_FALSE(gun->IsAlive());
}

// Rays meet bodies of a character's skin only, and the test's player has
// none: the tower turns and stops without seeing it, and so holds its fire.
TEST_F(TurretTest, TheRocketTowerTurnsWhileThePlayerIsAwayAndStopsWhenItComes) {
    m_player->SetPosition(false, std::array<float, 3>{600.0f, 0.0f, 0.0f}.data());
    auto* tower = Made<RocketTowerTurret>("tower");
    ASSERT_NE(tower, nullptr);
    EXPECT_TRUE(tower->IsInList(List(OBJLIST_TARGETS_14)));
    Run(1.0f);
    EXPECT_FALSE(tower->IsInRange());
    EXPECT_NEAR(tower->GetSpinSpeed(), 0.5f, 1e-4f);  // at its top speed
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    Step();
    EXPECT_TRUE(tower->IsInRange());
    EXPECT_GT(tower->GetSpinSpeed(), 0.0f);  // still turning
    EXPECT_EQ(tower->GetLastFireTime(), 0.0f);  // ready to fire at once
    Run(1.0f);
    EXPECT_EQ(tower->GetSpinSpeed(), 0.0f);
    EXPECT_FALSE(tower->HasLineOfSight());
}

// An automatic launcher that has just lost sight of the player: it keeps
// firing blind for its blind-fire time (the bud 10 s, the tower 1 s), then stops.
template <class T>
class BlindLauncher : public T {
  public:
    void LoseSight() {
        this->m_haveLOS = false;
        this->m_lastLOSTime = g_kivClock.now;
        this->m_checkLOSTimer = 1000.0f;  // no new look during the test
    }
};

TEST_F(TurretTest, AutomaticLaunchersFireBlindForTheirBlindFireTime) {
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    auto* bud = Make<BlindLauncher<RocketBudTurret>>("bud");
    auto* tower = Make<BlindLauncher<RocketTowerTurret>>("tower", 30.0f, 0.0f, 0.0f);
    Step();  // the tower comes into range and its spin stops
    const float lost = g_kivClock.now;
    bud->LoseSight();
    tower->LoseSight();
    const struct {
        TurretObject* launcher;
        float blind;
    } cases[] = {{bud, 10.0f}, {tower, 1.0f}};
    for (float t = 0.0f; t < 11.0f; t += 1.0f / 30.0f) Step();
    for (const auto& c : cases) {
        // The last shot came shortly before the blind time ran out, none after it.
        EXPECT_LE(c.launcher->GetLastFireTime(), lost + c.blind + 1e-3f);
        EXPECT_GT(c.launcher->GetLastFireTime(), lost + c.blind - 0.2f);
    }
    bud->Remove();
    tower->Remove();
}

TEST_F(TurretTest, WithoutAPlayerTheAutomaticLaunchersIdle) {
    auto* tower = Made<RocketTowerTurret>("tower");
    auto* bud = Made<RocketBudTurret>("bud", 5.0f, 0.0f, 0.0f);
    ASSERT_NE(bud, nullptr);
    m_game->m_player = nullptr;
    const size_t before = Shots();
    Run(3.0f);
    EXPECT_EQ(Shots(), before);
    EXPECT_FALSE(tower->IsInRange());
    m_game->m_player = m_player;
}

// --- The base-defence turret ------------------------------------------------------------------

TEST_F(TurretTest, BaseDefenceShotsGoToTheCrosshairUntilTheNonLockingCountRunsOut) {
    auto* base = Made<BaseDefendTurret>("base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetNonLockingCount(), 2);
    TargetingSystem* targeting = m_game->m_targeting;
    HitTarget* a = Held(Target(0.0f, -40.0f, 0.0f));
    HitTarget* b = Held(Target(5.0f, -40.0f, 0.0f));
    TargetRecord* locks = targeting->GetLockTargets();
    locks[0].object = a;
    locks[1].object = b;
    float point[3];
    EXPECT_EQ(base->ChooseTarget(point), nullptr);
    EXPECT_EQ(base->ChooseTarget(point), nullptr);
    for (int i = 0; i < 10; ++i) {
        Object* target = base->ChooseTarget(point);
        EXPECT_TRUE(target == a || target == b);
    }
    // No lock records: a new count is drawn and the crosshair point is used.
    locks[0].object = locks[1].object = nullptr;
    EXPECT_EQ(base->ChooseTarget(point), nullptr);
    EXPECT_EQ(base->GetNonLockingCount(), 2);
    // The shot counts even when its projectile cannot be made; the barrels alternate.
    const uint32_t shots = m_game->m_statShotsFired;
    const bool left = base->IsFireLeft();
    EXPECT_TRUE(base->Fire(false, nullptr));
    EXPECT_EQ(m_game->m_statShotsFired, shots + 1);
    EXPECT_NE(base->IsFireLeft(), left);
}

TEST_F(TurretTest, TheTrolleyBrakesStopsAtTheTrackEndsAndHoldsWithoutARate) {
    auto* base = Made<BaseDefendTurret>("base");
    const float dt = 0.1f;
    // Both inputs equal: no gain and no braking.
    base->SetTrackSpeed(50.0f);
    base->StepTrolley(dt, 100.0f, 100.0f, false, 0.0f, 3000.0f, 30.0f);
    EXPECT_FLOAT_EQ(base->GetTrackSpeed(), 50.0f);
    // Released: braking by 500 a second, not past 0.
    base->StepTrolley(dt, 0.0f, 0.0f, false, 0.0f, 3000.0f, 30.0f);
    EXPECT_FLOAT_EQ(base->GetTrackSpeed(), 0.0f);
    // Pushed right: limited to 400.
    for (int i = 0; i < 10; ++i) base->StepTrolley(dt, 0.0f, 100.0f, false, 0.0f, 30000.0f, 30.0f);
    EXPECT_FLOAT_EQ(base->GetTrackSpeed(), 400.0f);
    EXPECT_NEAR(base->GetTrackFrame(), 345.0f, 1e-2f);  // 5 before, then 10 + 20 + 30 + 7 x 40
    // At the end of the track it stops there.
    const float frame = base->StepTrolley(10.0f, 0.0f, 100.0f, false, 0.0f, 30000.0f, 30.0f);
    EXPECT_FLOAT_EQ(frame, 30000.0f);
    EXPECT_FLOAT_EQ(base->GetTrackSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(base->GetTrackFrame(), 1000.0f);
    // A track of rate 0 holds the trolley instead of dividing by it.
    const float held = base->StepTrolley(dt, 0.0f, 100.0f, false, 0.0f, 30000.0f, 0.0f);
    EXPECT_FLOAT_EQ(held, 0.0f);
    EXPECT_FLOAT_EQ(base->GetTrackSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(base->GetTrackFrame(), 1000.0f);
}

// A troop that climbs (plays an interaction animation) and keeps its hits.
class Climber : public GenericAIObject {
  public:
    void Climb() { m_icData.m_icFlags |= IC_PLAYING; }
    void Damage(DamageRecord* record) override { hits.push_back(*record); }
    void Update() override {}
    std::vector<DamageRecord> hits;
};

// Manned, the base turret knocks off a troop climbing within 15 units of
// it (within the height band); one farther off, or one that only stands
// there, is left alone.
TEST_F(TurretTest, TheBaseTurretKnocksOffATroopClimbingBesideIt) {
    Made<Object>("fortress_wall");
    auto* base = Made<BaseDefendTurret>("manned_base");
    ASSERT_NE(base, nullptr);
    auto* near = Make<Climber>("climber", 10.0f, 0.0f, 5.0f);
    auto* far = Make<Climber>("climber", 20.0f, 0.0f, 5.0f);
    auto* standing = Make<Climber>("climber", -10.0f, 0.0f, 5.0f);
    near->Climb();
    far->Climb();
    ASSERT_TRUE(base->Use());
    ASSERT_EQ(m_game->m_state.turretMode, TURRET_MODE_BASE);
    for (int i = 0; i < 3; ++i) Step();  // the check comes every third update
    ASSERT_EQ(near->hits.size(), 1u);
    const DamageRecord& knock = near->hits[0];
    EXPECT_EQ(knock.flags, 0x200u);
    EXPECT_FLOAT_EQ(knock.amount, 1000.0f);
    EXPECT_FLOAT_EQ(knock.impactForce, 300000.0f);
    EXPECT_EQ(knock.source, base);
    EXPECT_NEAR(std::hypot(knock.push[0], knock.push[1]), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(knock.push[2], 0.0f);
    EXPECT_TRUE(far->hits.empty());
    EXPECT_TRUE(standing->hits.empty());
    for (Object* o : std::vector<Object*>{near, far, standing}) o->Remove();
}

TEST_F(TurretTest, LosingTheBaseTurretFailsARunningMissionOnly) {
    LevelManager* level = m_game->m_levelManager;
    auto* base = Made<BaseDefendTurret>("base");
    base->Remove();
    EXPECT_EQ(level->GetEndState(), 3u);
    level->SetEndState(LEVEL_END_SUCCESS);
    auto* other = Made<BaseDefendTurret>("base");
    other->Remove();
    EXPECT_EQ(level->GetEndState(), uint32_t(LEVEL_END_SUCCESS));
}

// --- The ticker bomb --------------------------------------------------------------------------

TEST_F(TurretTest, TheTickerBombArmsWhileUseIsHeldAndExplodesSixSecondsLater) {
    m_game->m_missionInfo.playerHasTickerbomb = 1;
    auto* bomb = Made<PlayerTickerBomb>("bomb", 0.0f, 0.0f, 0.0f);
    ASSERT_NE(bomb, nullptr);
    HitTarget* near = Held(Target(3.0f, 0.0f, 0.0f));
    near->SetHealth(100.0f);
    EXPECT_TRUE(bomb->IsInList(List(OBJLIST_BOMBS)));
    EXPECT_NEAR(bomb->GetFade(), 0.3f, 1e-6f);
    // Released at 1.9 of 2.0 seconds: cancelled, and the next press starts from 0.
    m_input.Press(0, kUse);
    bomb->StartArming();
    for (int i = 0; i < 57; ++i) Step();
    EXPECT_TRUE(bomb->IsArming());
    EXPECT_NEAR(bomb->GetArmFraction(), 0.95f, 0.03f);
    m_input.Release(0, kUse);
    Step();
    EXPECT_FALSE(bomb->IsArming());
    EXPECT_FALSE(bomb->IsArmed());
    m_input.Press(0, kUse);
    bomb->StartArming();
    Step();
    EXPECT_LT(bomb->GetArmFraction(), 0.1f);
    // Walking out of the radius cancels too.
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 30.0f, 0.0f}.data());
    Step();
    EXPECT_FALSE(bomb->IsArming());
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 5.0f, 0.0f}.data());
    bomb->StartArming();
    for (int i = 0; i < 61; ++i) Step();
    ASSERT_TRUE(bomb->IsArmed());
    EXPECT_EQ(bomb->GetTagValue(), 0u);
    EXPECT_EQ(m_game->m_missionInfo.tickerBombActive, 1);
    EXPECT_FLOAT_EQ(bomb->GetFade(), 1.0f);
    // Another bomb cannot start while this one ticks.
    auto* second = Made<PlayerTickerBomb>("bomb", 2.0f, 0.0f, 0.0f);
    second->StartArming();
    EXPECT_FALSE(second->IsArming());
    Run(5.8f);
    EXPECT_TRUE(bomb->IsAlive());
    EXPECT_FLOAT_EQ(near->Taken(), 0.0f);
    Run(0.3f);
    EXPECT_FALSE(bomb->IsAlive());
    ASSERT_FALSE(near->records.empty());
    EXPECT_EQ(near->records[0].originator, nullptr);  // nobody's kill
    EXPECT_EQ(m_game->m_missionInfo.tickerBombActive, 0);
}

TEST_F(TurretTest, ABombWithoutArmTimeArmsAtOnce) {
    auto* bomb = Made<PlayerTickerBomb>("quick_bomb");
    m_input.Press(0, kUse);
    bomb->StartArming();
    Step();
    EXPECT_TRUE(bomb->IsArmed());
    m_input.Release(0, kUse);
    // Without a player a waiting bomb stops arming.
    auto* other = Made<PlayerTickerBomb>("bomb", 1.0f, 0.0f, 0.0f);
    m_game->m_missionInfo.tickerBombActive = 0;
    other->StartArming();
    m_game->m_player = nullptr;
    Step();
    EXPECT_FALSE(other->IsArming());
    m_game->m_player = m_player;
}

TEST_F(TurretTest, TheBaseTurretsWindowTakesTheHitsUntilItBreaks) {
    auto* base = Made<BaseDefendTurret>("base");
    Object* window = base->GetWindow();
    ASSERT_NE(window, nullptr);
    base->AIEnter(Held(Target(2.0f, 0.0f, 0.0f)));  // a gunner, so that the turret itself could be hurt
    DamageRecord hit{};
    hit.part = -1;
    hit.amount = 10.0f;
    base->Damage(&hit);
    EXPECT_FLOAT_EQ(base->GetHealth(), 100.0f);
    EXPECT_FLOAT_EQ(window->GetHealth(), 20.0f);
    hit.amount = 30.0f;
    base->Damage(&hit);  // breaks the window
    EXPECT_FLOAT_EQ(base->GetHealth(), 100.0f);
    base->Damage(&hit);  // the window is gone: the turret takes it
    EXPECT_EQ(base->GetWindow(), nullptr);
    EXPECT_FLOAT_EQ(base->GetHealth(), 70.0f);
}

TEST_F(TurretTest, ADisabledBombWaitsForItsTrigger) {
    auto* bomb = Made<PlayerTickerBomb>("late_bomb");
    EXPECT_FALSE(bomb->IsEnabled());
    m_objects->SendTrigger(nullptr, 905);
    EXPECT_TRUE(bomb->IsEnabled());
    m_game->m_missionInfo.preSuccess = 1;
    EXPECT_TRUE(IsMissionPreSuccess());
    m_game->m_missionInfo.preSuccess = 0;
    EXPECT_FALSE(IsMissionPreSuccess());
}

}  // namespace
