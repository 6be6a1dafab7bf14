// The projectile kinds: piercing sniper bullets and their reward, homing
// missiles, the captain's rocket that can be shot down, machine-gun spread,
// the monk's twiglet cluster, the grenade's two blasts, the land shark, the
// sticky bomb and the black hole.
#include "game/player/projectile_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/containers/kiv_list.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/twiglets.h"
#include "game/objects/object_factory.h"
#include "game/player/black_hole.h"
#include "game/player/land_shark.h"
#include "game/player/sticky_bomb.h"
#include "tests/game/player/combat_fixture.h"

namespace {

float Distance2D(const float* a, const float* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// An enemy the shark may bite; it records what reaches it and lives on.
class Bait : public GenericAIObject {
  public:
    bool CanBeSharked() override { return true; }
    void Damage(DamageRecord* record) override { flags.push_back(record->flags); }
    void Update() override {}
    std::vector<uint32_t> flags;
};

class ProjectileKindsTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        auto radius = PropValue::Float("collision_radius", 0.2f);
        Templates({
            {"trotter", {}},
            {"sniper", {PropValue::String("behavior", "proj_snipergun_bullet"), radius,
                        PropValue::Float("speed", 100.0f)}},
            {"pickup_health_1", {PropValue::String("behavior", "pickup_health")}},
            {"pickup_health_2", {PropValue::String("behavior", "pickup_health")}},
            {"vindaloo", {PropValue::String("behavior", "proj_vindaloo_missile"), radius,
                          PropValue::Float("start_speed", 20.0f), PropValue::Float("max_speed", 20.0f),
                          PropValue::Float("homing_delay_duration", 0.0f), PropValue::Float("lifetime", 10.0f)}},
            {"tower", {PropValue::String("behavior", "proj_rocket_tower"), radius,
                       PropValue::Float("start_speed", 20.0f), PropValue::Float("max_speed", 20.0f),
                       PropValue::Float("homing_delay_duration", 0.0f), PropValue::Float("lifetime", 10.0f)}},
            {"captain_rocket", {PropValue::String("behavior", "proj_captain_rocket"), radius,
                                PropValue::Float("max_health", 10.0f), PropValue::Float("area_damage", 20.0f),
                                PropValue::Float("damage_radius_inner", 10.0f),
                                PropValue::Float("damage_radius_outer", 10.0f)}},
            {"mgun", {PropValue::String("behavior", "proj_mgun_bullet"), radius}},
            {"arrow", {PropValue::String("behavior", "proj_arrow"), radius, PropValue::Float("speed", 20.0f),
                       PropValue::Float("linger_lifetime", 1.0f)}},
            {"guyfawkes", {PropValue::String("behavior", "proj_guyfawkes"), radius, PropValue::Float("speed", 100.0f),
                           PropValue::Float("damage", 99.0f),
                           PropValue::Float("area_damage", 40.0f), PropValue::Float("damage_radius_inner", 2.0f),
                           PropValue::Float("damage_radius_outer", 8.0f)}},
            {"cluster", {PropValue::String("behavior", "proj_monk_twiglet_cluster"), radius,
                         PropValue::Float("speed", 50.0f)}},
            {"twiglet", {PropValue::String("behavior", "twiglet")}},
            {"grenade", {PropValue::String("behavior", "proj_grenade"), radius, PropValue::Float("damage", 10.0f),
                         PropValue::Float("area_damage", 50.0f), PropValue::Float("damage_radius_inner", 10.0f),
                         PropValue::Float("damage_radius_outer", 10.0f)}},
            {"shark", {PropValue::String("behavior", "proj_sharkgun_projectile"), radius,
                       PropValue::Float("lifetime", 3.0f)}},
            {"landshark_fin", {PropValue::String("behavior", "landshark_fin")}},
            {"landshark", {PropValue::String("behavior", "landshark")}},
            {"sticky", {PropValue::String("behavior", "proj_stickybomb"), radius, PropValue::Float("max_health", 5.0f),
                        PropValue::Float("damage", 15.0f), PropValue::Float("area_damage", 30.0f),
                        PropValue::Float("damage_radius_inner", 10.0f), PropValue::Float("damage_radius_outer", 10.0f),
                        PropValue::Float("lifetime", 20.0f), PropValue::Float("linger_lifetime", 1.0f)}},
            {"box", {PropValue::String("behavior", "proj_blackhole_box"), radius, PropValue::Float("lifetime", 5.0f)}},
            {"blackhole", {PropValue::String("behavior", "proj_blackhole"), PropValue::Float("start_delay", 0.1f),
                           PropValue::Float("lifetime", 30.0f), PropValue::Float("final_height", 5.0f), PropValue::Float("area_damage", 1.0f),
                           PropValue::Float("damage_radius_inner", 30.0f),
                           PropValue::Float("damage_radius_outer", 30.0f)}},
        });
    }
    // Makes the projectile of the template by its behaviour, as the game does.
    template <class T>
    T* Create(const char* templateName) {
        Object* made = CreateObject(nullptr, templateName, m_objects, nullptr, 1024, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        auto* kind = dynamic_cast<T*>(made);
        EXPECT_NE(kind, nullptr) << templateName;
        return Held(kind);
    }
    // The projectile launched from the start toward the point.
    template <class T>
    T* LaunchAt(const char* templateName, const float* start, const float* target, Object* originator = nullptr) {
        auto* p = dynamic_cast<T*>(LaunchProjectileAt(start, target, originator, templateName));
        EXPECT_NE(p, nullptr) << templateName;
        return Held(p);
    }
    void Enemy(HitTarget* target) {
        target->character = true;
        target->AddToList(List(OBJLIST_TARGETS_8));
    }
    static void At(Object* o, float* out) { o->GetLocation(out); }
};

// --- Bullets ---------------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, ASniperBulletPiercesEnemiesInALineAndRewardsThePlayer) {
    PlayerObject* player = Player(0.0f, -60.0f, 0.0f);
    HitTarget* enemies[3] = {Target(10.0f, 0.0f, 0.0f, 0.5f), Target(15.0f, 0.0f, 0.0f, 0.5f),
                             Target(20.0f, 0.0f, 0.0f, 0.5f)};
    for (HitTarget* e : enemies) Enemy(e);
    HitTarget* wall = Target(40.0f, 0.0f, 0.0f, 2.0f);
    const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {100.0f, 0.0f, 0.0f};
    auto* bullet = LaunchAt<SniperGunBullet>("sniper", start, end, player);
    Run(0.5f);
    EXPECT_FALSE(bullet->IsAlive());
    for (HitTarget* e : enemies) {
        ASSERT_EQ(e->records.size(), 1u);  // each once: after its hit the ray passes it
        EXPECT_EQ(e->records[0].source, bullet);
    }
    ASSERT_EQ(wall->records.size(), 1u);
    EXPECT_EQ(bullet->GetKills(), 3);
    // The reward: 15 ahead of the player (its forward is -y) and 4 up.
    const std::vector<Object*> big = Live("pickup_health_2");
    ASSERT_EQ(big.size(), 1u);
    float at[3];
    At(big[0], at);
    EXPECT_NEAR(at[0], 0.0f, 1e-3f);
    EXPECT_NEAR(at[1], -75.0f, 1e-3f);
    EXPECT_NEAR(at[2], 4.0f, 1e-3f);
    EXPECT_TRUE(Live("pickup_health_1").empty());

    // Two kills give the small reward; the shooter is never hit.
    Enemy(Target(10.0f, 10.0f, 0.0f, 0.5f));
    Enemy(Target(20.0f, 10.0f, 0.0f, 0.5f));
    Target(40.0f, 10.0f, 0.0f, 2.0f);
    const float from[3] = {0.0f, 10.0f, 0.0f}, to[3] = {100.0f, 10.0f, 0.0f};
    LaunchAt<SniperGunBullet>("sniper", from, to, player);
    Run(0.5f);
    EXPECT_EQ(Live("pickup_health_1").size(), 1u);
    EXPECT_EQ(Live("pickup_health_2").size(), 1u);
}

TEST_F(ProjectileKindsTest, WithoutAPlayerASniperRewardIsNotMade) {
    HitTarget* enemies[2] = {Target(10.0f, 0.0f, 0.0f, 0.5f), Target(15.0f, 0.0f, 0.0f, 0.5f)};
    for (HitTarget* e : enemies) Enemy(e);
    Target(40.0f, 0.0f, 0.0f, 2.0f);
    const float start[3] = {0.0f, 0.0f, 0.0f}, end[3] = {100.0f, 0.0f, 0.0f};
    LaunchAt<SniperGunBullet>("sniper", start, end);
    Run(0.5f);
    EXPECT_EQ(enemies[1]->records.size(), 1u);
    EXPECT_TRUE(Live("pickup_health_1").empty());
}

TEST_F(ProjectileKindsTest, MachineGunSpreadGrowsWithTheFiringTimeUpToItsFullWidth) {
    m_game->m_globalWeapons[WEAPON_MACHINEGUN].spreadPercent = 2.0f;
    const struct {
        float firingTime, width;
    } cases[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {1.0f, 2.0f}, {3.0f, 2.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firingTime);
        m_game->m_aiGlobals.machineGunFiringTimer = c.firingTime;
        float widest = 0.0f;
        for (int shot = 0; shot < 200; ++shot) {
            auto* bullet = Create<ProjectileVariant>("mgun");
            bullet->SetDistances(100.0f);  // the spread is a share of the aim distance
            const float aim[3] = {100.0f, 0.0f, 0.0f};
            bullet->SetTargetPoint(aim);
            for (int i = 0; i < 3; ++i) widest = std::max(widest, std::fabs(bullet->GetTargetPoint()[i] - aim[i]));
            bullet->Remove();
        }
        EXPECT_LE(widest, c.width);
        EXPECT_GE(widest, 0.8f * c.width);
    }
}

// --- Homing ----------------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, AVindalooThatPassesItsTargetGoesOffAndStillHitsIt) {
    HitTarget* target = Target(40.0f, 6.0f, 0.0f);  // no body: the flight ray never meets it
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {40.0f, 0.0f, 0.0f};
    auto* missile = LaunchAt<VindalooProjectile>("vindaloo", start, aim);
    missile->SetTargetObject(target, nullptr);
    Run(0.3f);
    ASSERT_TRUE(missile->IsAlive());
    EXPECT_TRUE(target->records.empty());
    // The target is suddenly behind it: the distance grows, and it goes off where it is.
    const float behind[3] = {-30.0f, 6.0f, 0.0f};
    target->SetPosition(false, behind);
    Frame();
    EXPECT_FALSE(missile->IsAlive());
    ASSERT_EQ(target->records.size(), 1u);
    EXPECT_EQ(target->records[0].source, missile);
    EXPECT_EQ(target->records[0].part, -1);
    EXPECT_NE(target->records[0].flags & DAMAGE_VINDALOO, 0u);
}

// The vindaloo's steering strength is its progress in percent (at least
// 0.5); its force acts for 1 / strength seconds and ends in one impulse, so
// past 4.5% of the way it turns onto its target within a frame, while at the
// start (strength 0.5) it bends only a little each frame.
TEST_F(ProjectileKindsTest, AVindalooTurnsOntoItsTargetAtOnceOnceUnderWay) {
    HitTarget* target = Target(60.0f, 0.0f, 0.0f);  // no body: the flight ray never meets it
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {60.0f, 0.0f, 0.0f};
    auto* missile = LaunchAt<VindalooProjectile>("vindaloo", start, aim);
    missile->SetTargetObject(target, nullptr);
    const auto towardTarget = [&] {
        float v[3], at[3], to[3];
        missile->GetLinearVelocity(v);
        At(missile, at);
        target->GetLocation(to);
        const float d[2] = {to[0] - at[0], to[1] - at[1]};
        return (v[0] * d[0] + v[1] * d[1]) / (std::hypot(v[0], v[1]) * std::hypot(d[0], d[1]));
    };
    // At the start: the target steps aside; the next frame's course is still off it.
    const float aside[3] = {55.0f, 25.0f, 0.0f};
    target->SetPosition(false, aside);
    Frame();
    EXPECT_LT(towardTarget(), 0.95f);
    // Under way (a fifth of the way nearer): a step aside is followed within the frame.
    target->SetPosition(false, aim);
    Run(0.6f);
    ASSERT_TRUE(missile->IsAlive());
    const float across[3] = {50.0f, -15.0f, 0.0f};
    target->SetPosition(false, across);
    Frame();
    Frame();
    ASSERT_TRUE(missile->IsAlive());
    EXPECT_GT(towardTarget(), 0.999f);
}

TEST_F(ProjectileKindsTest, ARocketTowerMissileOnCourseStopsSteeringAndMissesATargetThatStepsAside) {
    HitTarget* target = Target(100.0f, 0.0f, 0.0f);
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {100.0f, 0.0f, 0.0f};
    auto* missile = LaunchAt<RocketTowerProjectile>("tower", start, aim);
    missile->SetTargetObject(target, nullptr);
    Frame();
    Frame();
    EXPECT_EQ(missile->GetTargetObject(), nullptr);  // facing it within 200: it flies on straight
    const float aside[3] = {100.0f, 30.0f, 0.0f};
    target->SetPosition(false, aside);
    Run(2.0f);
    float at[3];
    At(missile, at);
    EXPECT_NEAR(at[1], 0.0f, 0.5f);
    EXPECT_GT(at[0], 50.0f);
    EXPECT_TRUE(target->records.empty());
}

TEST_F(ProjectileKindsTest, AnActiveBlackHoleTakesOverFromHoming) {
    auto* hole = Make<BlackHoleProjectile>("blackhole", 0.0f, 150.0f, 0.0f);
    Held(hole);
    HitTarget* target = Target(200.0f, 0.0f, 0.0f);
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {200.0f, 0.0f, 0.0f};
    auto* missile = LaunchAt<VindalooProjectile>("vindaloo", start, aim);
    missile->SetTargetObject(target, nullptr);
    Run(0.3f);
    ASSERT_TRUE(hole->IsSucking());
    EXPECT_EQ(List(OBJLIST_BLACK_HOLES)->GetCount(), 1u);
    Run(2.5f);
    ASSERT_TRUE(missile->IsAlive());
    float v[3], at[3], holeAt[3];
    missile->GetLinearVelocity(v);
    At(missile, at);
    At(hole, holeAt);
    const float to[2] = {holeAt[0] - at[0], holeAt[1] - at[1]};
    EXPECT_GT((v[0] * to[0] + v[1] * to[1]) / (std::hypot(v[0], v[1]) * std::hypot(to[0], to[1])), 0.9f);
}

// Targets at the launch point, shots straight up: the homing and arc plans
// divide by distances and speeds that are 0 there; the flight stays finite.
TEST_F(ProjectileKindsTest, DegenerateAimsKeepTheFlightFinite) {
    const float start[3] = {0.0f, 0.0f, 5.0f}, above[3] = {0.0f, 0.0f, 40.0f};
    const struct {
        const char* templateName;
        const float* target;
    } cases[] = {{"vindaloo", start}, {"arrow", above}, {"arrow", start}, {"grenade", above}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templateName);
        Projectile* p = Held(LaunchProjectileAt(start, c.target, nullptr, c.templateName));
        ASSERT_NE(p, nullptr);
        Run(0.3f);
        float at[3];
        At(p, at);
        EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]));
        if (p->IsAlive()) p->Remove();
    }
}

// --- Arrow and guy fawkes rocket ------------------------------------------------------------

TEST_F(ProjectileKindsTest, AnArrowSticksWhereItHitsFollowsItsTargetAndLingers) {
    HitTarget* target = Held(Target(20.0f, 0.0f, 0.0f, 1.0f));
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {20.0f, 0.0f, 0.0f};
    auto* arrow = LaunchAt<ArrowProjectile>("arrow", start, aim);
    for (int frame = 0; frame < 60 && !arrow->IsLingering(); ++frame) Frame();
    ASSERT_TRUE(arrow->IsLingering());
    ASSERT_EQ(target->records.size(), 1u);
    EXPECT_EQ(arrow->GetLockParent(), target);
    float stuck[3];
    At(arrow, stuck);
    EXPECT_NEAR(stuck[0], 19.0f, 0.1f);  // on the face it struck
    // The target moves: the arrow keeps its place on it.
    const float moved[3] = {20.0f, 10.0f, 5.0f};
    target->SetPosition(false, moved);
    Frame();
    float now[3];
    At(arrow, now);
    EXPECT_NEAR(now[0], stuck[0], 0.05f);
    EXPECT_NEAR(now[1], stuck[1] + 10.0f, 0.05f);
    EXPECT_NEAR(now[2], stuck[2] + 5.0f, 0.05f);
    Run(1.1f);
    EXPECT_FALSE(arrow->IsAlive());  // its linger time is over
}

TEST_F(ProjectileKindsTest, AGuyFawkesRocketHurtsOnlyByItsBlastAndHandsOnItsRadii) {
    HitTarget* struck = Target(10.0f, 0.0f, 3.0f, 3.0f);
    const float start[3] = {0.0f, 0.0f, 5.0f}, aim[3] = {10.0f, 0.0f, 5.0f};
    auto* rocket = LaunchAt<GuyFawkesProjectile>("guyfawkes", start, aim);
    EXPECT_FALSE(rocket->IsInList(List(OBJLIST_EXTRA_GRAVITY)));  // it falls as it flies
    Run(0.5f);
    EXPECT_FALSE(rocket->IsAlive());
    ASSERT_EQ(struck->records.size(), 1u);
    const DamageRecord& r = struck->records[0];
    EXPECT_NE(r.flags & DAMAGE_AREA, 0u);
    EXPECT_NE(r.flags & DAMAGE_GUY_FAWKES, 0u);
    EXPECT_GT(r.amount, 0.0f);
    EXPECT_LE(r.amount, 40.0f);  // the blast alone: no direct hit of 99
    ASSERT_EQ(r.cause, rocket->GetBlastRadii());
    EXPECT_FLOAT_EQ(rocket->GetBlastRadii()[0], 2.0f);
    EXPECT_FLOAT_EQ(rocket->GetBlastRadii()[1], 8.0f);
}

// --- Captain's rocket ------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, ACaptainRocketIgnoresItsOwnSideAndIsShotDownByThePlayer) {
    HitTarget* captain = Target(-50.0f, 0.0f, 0.0f);
    HitTarget* bystander = Target(30.0f, 3.0f, 20.0f);
    const float start[3] = {0.0f, 0.0f, 20.0f}, aim[3] = {200.0f, 0.0f, 20.0f};
    auto* rocket = LaunchAt<CaptainRocket>("captain_rocket", start, aim, captain);
    EXPECT_TRUE(rocket->IsInList(List(OBJLIST_TARGETS_9)));  // shots find it
    Run(0.3f);
    DamageRecord friendly{};
    friendly.amount = 100.0f;
    friendly.originator = Target(-60.0f, 0.0f, 0.0f);  // another of the captain's side
    rocket->Damage(&friendly);
    EXPECT_TRUE(rocket->IsAlive());
    EXPECT_FLOAT_EQ(rocket->GetHealth(), 10.0f);
    // The player's shot brings it down where it flies: its blast reaches the bystander.
    float at[3];
    At(rocket, at);
    bystander->SetPosition(false, at);
    DamageRecord shot{};
    shot.amount = 100.0f;
    shot.originator = Player(0.0f, -80.0f, 0.0f);
    rocket->Damage(&shot);
    EXPECT_FALSE(rocket->IsAlive());
    ASSERT_EQ(bystander->records.size(), 1u);
    EXPECT_NE(bystander->records[0].flags & DAMAGE_AREA, 0u);
}

// --- Grenade ---------------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, AGrenadeBlastsOnceWithItsImpactAndOnceMoreAsItDies) {
    HitTarget* struck = Held(Target(10.0f, 0.0f, 1.0f, 1.0f));  // kept to be looked at once it falls
    HitTarget* beside = Held(Target(10.0f, 4.0f, 1.0f));
    const float start[3] = {0.0f, 0.0f, 1.0f}, aim[3] = {10.0f, 0.0f, 1.0f};
    auto* grenade = LaunchAt<GrenadeProjectile>("grenade", start, aim);
    Run(1.5f);
    EXPECT_FALSE(grenade->IsAlive());
    // The struck dummy: the direct hit (with the blast's amount), then the second blast.
    EXPECT_FLOAT_EQ(struck->Taken(), 10.0f + 50.0f + 50.0f);
    ASSERT_EQ(struck->records.size(), 2u);
    // The other: both blasts.
    ASSERT_EQ(beside->records.size(), 2u);
    EXPECT_FLOAT_EQ(beside->Taken(), 100.0f);
}

// --- Monk's cluster --------------------------------------------------------------------------

class ClusterTest : public ProjectileKindsTest {
  protected:
    void TearDown() override {
        m_game->m_pathingGrid->Free();
        ProjectileKindsTest::TearDown();
    }
    // The game's grid, 10 x 10 cells of 10 from the origin, every cell blocked or none.
    void Grid(bool blocked) {
        PathingGrid* grid = m_game->m_pathingGrid;
        const float bounds[6] = {0.0f, 0.0f, 0.0f, 99.0f, 99.0f, 10.0f};
        ASSERT_TRUE(grid->BeginBuild(bounds));
        for (int r = 0; r < 10 && blocked; ++r)
            for (int c = 0; c < 10; ++c) grid->SetCellBits(r, c, 1, true);
        grid->EndBuild();
    }
    int32_t Burst() {
        Target(50.0f, 50.0f, 0.0f, 1.0f);
        const float start[3] = {50.0f, 30.0f, 0.0f}, aim[3] = {50.0f, 50.0f, 0.0f};
        auto* cluster = LaunchAt<TwigletClusterProjectile>("cluster", start, aim);
        Run(0.5f);
        EXPECT_FALSE(cluster->IsAlive());
        return cluster->GetTwigletsMade();
    }
};

TEST_F(ClusterTest, OnOpenGroundAClusterMakesFiveTwigletsThatStartRunningASecondApart) {
    Grid(false);
    const uint32_t enemies = m_game->m_missionInfo.stats[1];
    EXPECT_EQ(Burst(), 5);
    const std::vector<Object*> made = Live("twiglet");
    ASSERT_EQ(made.size(), 5u);
    // Each counts among the mission's enemies and stands one second longer
    // than the one made before it, in the hand-to-hand role.
    EXPECT_EQ(m_game->m_missionInfo.stats[1], enemies + 5u);
    std::vector<float> delays;
    for (Object* object : made) {
        auto* twiglet = dynamic_cast<Twiglet*>(object);
        ASSERT_NE(twiglet, nullptr);
        EXPECT_EQ(twiglet->GetState(), TWIGLET_STATE_STAND);
        EXPECT_FALSE(twiglet->IsLongRange());
        delays.push_back(twiglet->GetTimer());
    }
    // They have been standing since the burst: the delays have all run down as long.
    std::sort(delays.begin(), delays.end());
    EXPECT_GT(delays[0], 0.0f);
    EXPECT_LE(delays[0], 1.0f);
    for (size_t i = 1; i < delays.size(); ++i) EXPECT_NEAR(delays[i] - delays[i - 1], 1.0f, 1e-4f) << i;
}

TEST_F(ClusterTest, OnARoofAClusterMakesNoTwiglet) {
    Grid(true);
    EXPECT_EQ(Burst(), 0);
    EXPECT_TRUE(Live("twiglet").empty());
}

// --- Land shark ------------------------------------------------------------------------------

class SharkTest : public ProjectileKindsTest {
  protected:
    SharkGunProjectile* Fire(float z, PlayerObject* player) {
        KIV_Matrix along;
        const float forward[3] = {1.0f, 0.0f, 0.0f}, at[3] = {0.0f, 0.0f, z};
        KIV_Matrix::SetFacing(forward, nullptr, at, along);
        auto* shark = dynamic_cast<SharkGunProjectile*>(LaunchProjectile(&along, player, "shark"));
        EXPECT_NE(shark, nullptr);
        return Held(shark);
    }
};

TEST_F(SharkTest, WithNoEnemyAboutTheSharkCirclesThePlayerThenSinksAndLeaves) {
    FlatGround();
    PlayerObject* player = Player(0.0f, 0.0f, 0.0f);
    SharkGunProjectile* shark = Fire(3.0f, player);
    Run(1.0f);
    ASSERT_TRUE(shark->IsHunting());
    ASSERT_NE(shark->GetFin(), nullptr);
    Object* fin = Held(shark->GetFin());
    Run(1.0f);  // it settles onto its circle
    float home[3];
    At(player, home);
    // It chases a point going round at its radius (15 to 30, drawn at
    // random), cutting inside: the point outruns it on the smaller circles.
    const float radius = shark->GetCircleRadius();
    EXPECT_GE(radius, 15.0f);
    EXPECT_LE(radius, 30.0f);
    float first[3];
    At(shark, first);
    for (int frame = 0; frame < 20 && shark->IsAlive(); ++frame) {
        Frame();
        float at[3];
        At(shark, at);
        EXPECT_GE(Distance2D(at, home), 0.4f * radius);
        EXPECT_LE(Distance2D(at, home), radius + 3.0f);
    }
    float last[3];
    At(shark, last);
    EXPECT_GT(Distance2D(first, last), 5.0f);  // and it keeps going round
    Run(4.0f);
    EXPECT_FALSE(shark->IsAlive());
    EXPECT_FALSE(fin->IsAlive());
}

TEST_F(SharkTest, AfterSixBitesTheSharkSinks) {
    FlatGround();
    PlayerObject* player = Player(0.0f, 0.0f, 0.0f);
    auto* bait = Held(Make<Bait>(nullptr, 30.0f, 0.0f, 0.0f));
    bait->DropBody();
    GiveBox(bait, 6.0f);  // a body the player's line of sight meets, 5 above its feet
    bait->SetCollisionLayer(0x170001, nullptr);  // a character's: projectiles' bodies pass it
    bait->AddToList(List(OBJLIST_AI));
    m_game->m_globalWeapons[WEAPON_SHARKGUN].range = 200.0f;
    SharkGunProjectile* shark = Fire(3.0f, player);
    for (int frame = 0; frame < 900 && shark->IsAlive(); ++frame) Frame();
    EXPECT_FALSE(shark->IsAlive());
    EXPECT_EQ(shark->GetKills(), 6);
    int bites = 0;
    for (uint32_t f : bait->flags) bites += (f & DAMAGE_SHARK_BITE) != 0 ? 1 : 0;
    EXPECT_EQ(bites, 6);
    ASSERT_FALSE(bait->flags.empty());
    EXPECT_NE(bait->flags.front() & DAMAGE_SHARK_FIN, 0u);  // marked before it is bitten
}

TEST_F(SharkTest, AnArcIntoTheAbyssHuntsAtItsFloor) {
    PlayerObject* player = Player(0.0f, 0.0f, -790.0f);
    SharkGunProjectile* shark = Fire(-790.0f, player);
    for (int frame = 0; frame < 120 && !shark->IsHunting(); ++frame) Frame();
    ASSERT_TRUE(shark->IsHunting());
    EXPECT_TRUE(shark->IsFakeGround());
    Run(0.5f);
    ASSERT_TRUE(shark->IsAlive());
    EXPECT_GE(Z(shark), -811.0f);
    EXPECT_LE(Z(shark), -799.0f);
}

// --- Sticky bomb -----------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, AStickyBombSticksToWhatItHitsAndBlowsAfterItsLingerTime) {
    HitTarget* victim = Target(20.0f, 0.0f, 0.0f, 1.0f);
    HitTarget* near = Target(20.0f, 5.0f, 0.0f);
    const float start[3] = {0.0f, 0.0f, 0.0f}, aim[3] = {20.0f, 0.0f, 0.0f};
    auto* bomb = LaunchAt<StickyBombProjectile>("sticky", start, aim);
    bomb->SetTargetObject(victim, nullptr);  // as the sticky target's record gives it
    EXPECT_EQ(std::string(bomb->GetTargetRefPointName()).rfind("ref_hit_0", 0), 0u);
    for (int frame = 0; frame < 90 && !bomb->IsStuck(); ++frame) Frame();
    ASSERT_TRUE(bomb->IsStuck());
    EXPECT_EQ(bomb->GetStuckTo(), victim);
    EXPECT_TRUE(victim->records.empty());
    Run(1.2f);
    EXPECT_FALSE(bomb->IsAlive());
    // The direct hit (its damage with the blast's amount); the neighbour the blast.
    ASSERT_EQ(victim->records.size(), 1u);
    EXPECT_FLOAT_EQ(victim->records[0].amount, 45.0f);
    ASSERT_EQ(near->records.size(), 1u);
    EXPECT_NE(near->records[0].flags & DAMAGE_AREA, 0u);
}

TEST_F(ProjectileKindsTest, AStickyBombInABlastFollowsWithinAChainDelayAndAShotSetsItOffAtOnce) {
    const float start[3] = {0.0f, 0.0f, 50.0f}, aim[3] = {500.0f, 0.0f, 50.0f};
    auto* chained = LaunchAt<StickyBombProjectile>("sticky", start, aim);
    DamageRecord blast{};
    blast.flags = DAMAGE_AREA;
    blast.amount = 10.0f;
    chained->Damage(&blast);
    EXPECT_GT(chained->GetDeathTimer(), 0.0f);
    EXPECT_LT(chained->GetDeathTimer(), 0.7f);
    Run(0.7f);
    EXPECT_FALSE(chained->IsAlive());

    auto* shot = LaunchAt<StickyBombProjectile>("sticky", start, aim);
    DamageRecord bullet{};
    bullet.amount = 10.0f;
    shot->Damage(&bullet);  // shot in flight: nothing stuck, no direct hit to give
    EXPECT_FALSE(shot->IsAlive());
}

TEST_F(ProjectileKindsTest, AStickyBombPastItsAimPointWithoutATargetDropsAndSticksToTheGround) {
    FlatGround();
    const float start[3] = {0.0f, 0.0f, 20.0f}, aim[3] = {30.0f, 0.0f, 20.0f};
    auto* bomb = LaunchAt<StickyBombProjectile>("sticky", start, aim);
    for (int frame = 0; frame < 120 && !bomb->IsFalling(); ++frame) Frame();
    ASSERT_TRUE(bomb->IsFalling());
    EXPECT_FALSE(bomb->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    for (int frame = 0; frame < 200 && !bomb->IsStuck(); ++frame) Frame();
    ASSERT_TRUE(bomb->IsStuck());
    EXPECT_EQ(bomb->GetStuckTo(), nullptr);
    Run(1.2f);
    EXPECT_FALSE(bomb->IsAlive());  // blew up on the ground without a direct hit
}

// --- Black hole ------------------------------------------------------------------------------

TEST_F(ProjectileKindsTest, ABlackHoleCountsItselfRisesAndSucksForItsTime) {
    FlatGround();
    HitTarget* victim = Target(10.0f, 0.0f, 0.0f);
    auto* hole = Held(Make<BlackHoleProjectile>("blackhole", 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_game->m_state.blackHoleCount, 1u);
    EXPECT_FALSE(hole->IsSucking());
    Run(0.3f);
    EXPECT_TRUE(hole->IsSucking());
    ASSERT_EQ(victim->records.size(), 1u);
    EXPECT_NE(victim->records[0].flags & DAMAGE_SUCTION, 0u);
    EXPECT_EQ(victim->records[0].cause, hole);
    Run(4.0f);
    EXPECT_GT(Z(hole), 4.0f);  // eased up to its height
    Run(7.0f);
    EXPECT_FALSE(hole->IsSucking());  // its suction time is over
    hole->Kill(nullptr);
    EXPECT_EQ(m_game->m_state.blackHoleCount, 0u);
    EXPECT_EQ(List(OBJLIST_BLACK_HOLES)->GetCount(), 0u);
}

// The box lands and opens; the black hole it lets out is made from the
// "player_blackhole" template, which this level lacks: the box is spent all
// the same, and the count comes back down when it goes.
TEST_F(ProjectileKindsTest, ABlackHoleBoxLandsAndOpensEvenWhenNoBlackHoleCanBeMade) {
    FlatGround();
    auto* box = Held(Make<BlackHoleBox>("box"));
    KIV_Matrix along;
    const float forward[3] = {0.0f, -1.0f, 0.0f}, at[3] = {0.0f, 0.0f, 3.0f};
    KIV_Matrix::SetFacing(forward, nullptr, at, along);
    box->Launch(&along, nullptr);
    EXPECT_EQ(m_game->m_state.blackHoleCount, 1u);
    for (int frame = 0; frame < 90 && !box->HasLanded(); ++frame) Frame();
    ASSERT_TRUE(box->HasLanded());
    EXPECT_NEAR(Z(box), 0.0f, 0.5f);
    Run(0.5f);
    EXPECT_EQ(box->GetBlackHole(), nullptr);
    EXPECT_TRUE(box->IsAlive());
    Run(5.0f);
    EXPECT_FALSE(box->IsAlive());
    EXPECT_EQ(m_game->m_state.blackHoleCount, 0u);
}

}  // namespace
