// Projectiles in flight: launch, lifetime, range, the flight ray and its
// impact, blast and direct hit, black holes, and the spawn helpers' aim.
#include "game/player/projectile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "engine/containers/kiv_list.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/world/debug_channel.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/support/fx_writer.h"

namespace {

// A projectile that counts its end effects and may have a range.
class CountingProjectile : public Projectile {
  public:
    bool OnEnded(Object* hit, const char* material) override {
        ++ended;
        return Projectile::OnEnded(hit, material);
    }
    bool HasRangeLimit() override { return range > 0.0f; }
    float GetRange() override { return range; }
    int ended = 0;
    float range = 0.0f;
};

// A projectile that passes through what it hits, and one that never stops.
class PiercingProjectile : public Projectile {
  public:
    bool OnImpact(Object* hit, DamageRecord* record, const char*) override {
        ++impacts;
        if (endless) return true;
        if (hit == nullptr) return false;
        hit->Damage(record);
        Reject(hit);
        return true;
    }
    int impacts = 0;
    bool endless = false;
};

class ProjectileTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        Templates({{"trotter", {}},
                   {"bullet",
                    {PropValue::String("behavior", "proj_bullet"), PropValue::Float("collision_radius", 0.2f),
                     PropValue::Float("speed", 100.0f), PropValue::Float("damage", 10.0f),
                     PropValue::String("fx_end", "boom")}},
                   {"slow_bullet",
                    {PropValue::String("behavior", "proj_bullet"), PropValue::Float("collision_radius", 0.2f),
                     PropValue::Float("speed", 5.0f), PropValue::Float("lifetime", 4.0f),
                     PropValue::String("fx_end", "boom")}},
                   {"rocket",
                    {PropValue::String("behavior", "proj_gurner_rocket"),
                     PropValue::Float("collision_radius", 0.2f), PropValue::Float("speed", 100.0f),
                     PropValue::Float("damage", 10.0f), PropValue::Float("area_damage", 50.0f),
                     PropValue::Float("damage_radius_inner", 4.0f),
                     PropValue::Float("damage_radius_outer", 8.0f)}}});
    }
    // A projectile of the template flying along +x from the point.
    template <class T = CountingProjectile>
    T* Launched(const char* templateName, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        auto* p = Held(Make<T>(templateName));
        KIV_Matrix along;
        const float forward[3] = {1.0f, 0.0f, 0.0f}, at[3] = {x, y, z};
        KIV_Matrix::SetFacing(forward, nullptr, at, along);
        p->Launch(&along, nullptr);
        return p;
    }
    uint32_t Flying() { return List(OBJLIST_PROJECTILES)->GetCount(); }
    // The level's effects: an end effect that lasts long.
    void Effects() {
        const std::vector<uint8_t> chunk = WriteFxChunk({{"boom", FxScriptWriter().Pause(100.0f).End().Bytes()}});
        ASSERT_TRUE(m_game->m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    }
    // The running effects of the name, and where the last of them was placed.
    int Running(const char* name, float* at = nullptr) {
        int n = 0;
        for (FxData* fx = m_game->m_fx->GetFirstRunning(); fx != nullptr; fx = m_game->m_fx->GetNextRunning(fx)) {
            if (std::string(fx->fxName) != name) continue;
            ++n;
            if (at != nullptr)
                for (int i = 0; i < 3; ++i) at[i] = fx->pos[i];
        }
        return n;
    }
};

TEST_F(ProjectileTest, TheLaunchSetsItOffAtItsSpeedAlongTheMatrix) {
    auto* p = Launched("bullet", 0.0f, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ(p->GetSpeed(), 300.0f);  // three times the property
    EXPECT_FLOAT_EQ(p->GetLifeTime(), 4.0f);
    EXPECT_TRUE(p->IsInList(List(OBJLIST_PROJECTILES)));
    EXPECT_TRUE(p->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    // The body touches nothing; the flight ray does the hitting.
    EXPECT_EQ(p->GetCollisionLayer(nullptr), 0x4000u);
    Frame();
    Frame();
    float v[3], at[3];
    p->GetLinearVelocity(v);
    p->GetLocation(at);
    EXPECT_NEAR(v[0], 300.0f, 1.0f);
    EXPECT_NEAR(v[2], 0.0f, 0.5f);  // flying objects carry their own gravity: none
    EXPECT_GT(at[0], 10.0f);
    // The distance is measured at the update, before the frame's physics step.
    EXPECT_NEAR(p->GetTotalDistance(), at[0] - 10.0f, 0.5f);
}

TEST_F(ProjectileTest, ALifetimeWithoutAHitEndsWithoutAnEndEffect) {
    Effects();
    auto* p = Launched("slow_bullet", 0.0f, 0.0f, 100.0f);
    int frames = 0;
    while (p->IsAlive() && frames < 1000) {
        Frame();
        ++frames;
    }
    EXPECT_NEAR(frames, 120, 1);  // 4 s of 1/30 s frames
    EXPECT_EQ(p->ended, 0);
    EXPECT_EQ(Running("boom"), 0);
}

TEST_F(ProjectileTest, ARangedShotEndsAtTheFirstUpdateItHasFlownItsRange) {
    auto* p = Held(Make<CountingProjectile>("slow_bullet"));
    p->range = 10.0f;
    KIV_Matrix along;
    const float forward[3] = {1.0f, 0.0f, 0.0f}, at[3] = {0.0f, 0.0f, 50.0f};
    KIV_Matrix::SetFacing(forward, nullptr, at, along);
    p->Launch(&along, nullptr);
    // A wall beyond the range is never reached.
    HitTarget* wall = Target(12.0f, 0.0f, 50.0f, 1.0f);
    float before = 0.0f;
    while (p->IsAlive()) {
        before = p->GetTotalDistance();
        Frame();
    }
    EXPECT_LT(before, 10.0f);
    EXPECT_GE(p->GetTotalDistance(), 10.0f);
    EXPECT_TRUE(wall->records.empty());
    EXPECT_EQ(p->ended, 0);
}

// A bullet fast enough to fly its whole range in one update still meets what
// lies within the range on that update's segment, and nothing beyond it.
TEST_F(ProjectileTest, AFastRangedShotStillHitsWhatLiesWithinItsRange) {
    const struct {
        float wallX;
        bool struck;
    } cases[] = {{12.0f, true}, {16.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallX);
        HitTarget* wall = Target(c.wallX, 0.0f, 0.0f, 1.0f);
        auto* p = Held(Make<CountingProjectile>("bullet"));  // 10 units an update
        p->range = 14.0f;
        KIV_Matrix along;
        const float forward[3] = {1.0f, 0.0f, 0.0f}, at[3] = {0.0f, 0.0f, 0.0f};
        KIV_Matrix::SetFacing(forward, nullptr, at, along);
        p->Launch(&along, nullptr);
        Run(0.2f);
        EXPECT_FALSE(p->IsAlive());
        EXPECT_EQ(wall->records.size(), c.struck ? 1u : 0u);
        if (!c.struck) {
            EXPECT_LE(p->GetTotalDistance(), 20.0f + 1e-3f);
        }
        wall->Remove();
    }
}

// Before anything has looked along the camera, the crosshair has no point:
// a shot from a bone leaves along the bone, not toward the world's origin.
TEST_F(ProjectileTest, AShotWithoutACrosshairPointLeavesAlongItsBone) {
    PlayerObject* player = Player(0.0f, 50.0f, 0.0f);
    Projectile* p = LaunchProjectileFromBone("rhand", "bullet", player, player, false);
    ASSERT_NE(p, nullptr);
    // The hand is at (1, 50, 2); the player's forward (and the bone's) is -y.
    EXPECT_NEAR(p->GetTargetPoint()[0], 1.0f, 1e-3f);
    EXPECT_NEAR(p->GetTargetPoint()[1], 50.0f - 1000.0f, 1e-2f);
    EXPECT_NEAR(p->GetTargetPoint()[2], 2.0f, 1e-3f);
    HitTarget* wall = Target(1.0f, 20.0f, 2.0f, 2.0f);
    Run(0.5f);
    ASSERT_EQ(wall->records.size(), 1u);
    EXPECT_NEAR(wall->records[0].point[1], 22.0f, 1e-3f);
}

TEST_F(ProjectileTest, AWallHitLandsOnTheFlownSegment) {
    Effects();
    HitTarget* wall = Target(20.0f, 0.0f, 0.0f, 5.0f);
    auto* p = Launched("bullet", 0.0f, 1.0f, 0.5f);
    Run(0.5f);
    EXPECT_FALSE(p->IsAlive());
    EXPECT_EQ(p->ended, 1);
    ASSERT_EQ(wall->records.size(), 1u);
    const DamageRecord& r = wall->records[0];
    EXPECT_NEAR(r.point[0], 15.0f, 1e-3f);  // the wall's face, not a unit past the segment's start
    EXPECT_NEAR(r.point[1], 1.0f, 1e-3f);
    EXPECT_NEAR(r.point[2], 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(r.amount, 10.0f);
    EXPECT_EQ(r.source, p);
    EXPECT_EQ(r.part, -1);
    EXPECT_FLOAT_EQ(r.impactForce, 2010.0f);
    EXPECT_EQ(r.flags, DAMAGE_CARTOON_DEATH | DAMAGE_BULLET);
    float at[3];
    p->GetLocation(at);
    EXPECT_NEAR(at[0], 15.0f, 1e-3f);  // moved to the hit
    float boom[3] = {};
    ASSERT_EQ(Running("boom", boom), 1);  // the end effect, where it ended
    EXPECT_NEAR(boom[0], 15.0f, 1e-3f);
}

TEST_F(ProjectileTest, ADirectRocketHitTakesTheBlastWithItAndNeighboursTheBlastAlone) {
    HitTarget* hit = Target(20.0f, 0.0f, 0.0f, 1.0f);
    hit->character = true;
    HitTarget* near = Target(19.0f, 3.0f, 0.0f);
    HitTarget* far = Target(19.0f, 30.0f, 0.0f);
    auto* p = Launched("rocket");
    Run(0.5f);
    EXPECT_FALSE(p->IsAlive());
    ASSERT_EQ(hit->records.size(), 1u);
    EXPECT_FLOAT_EQ(hit->records[0].amount, 60.0f);
    ASSERT_EQ(near->records.size(), 1u);
    EXPECT_FLOAT_EQ(near->records[0].amount, 50.0f);  // inside the inner radius
    EXPECT_NE(near->records[0].flags & DAMAGE_AREA, 0u);
    EXPECT_EQ(near->records[0].source, nullptr);
    EXPECT_TRUE(far->records.empty());
}

TEST_F(ProjectileTest, TheFlightTestGoesOnWhileTheImpactLetsIt) {
    HitTarget* first = Target(12.0f, 0.0f, 0.0f, 1.0f);
    HitTarget* second = Target(16.0f, 0.0f, 0.0f, 1.0f);
    auto* p = Launched<PiercingProjectile>("bullet");
    Frame();  // joins the world
    Frame();  // flies 0 to 10
    EXPECT_EQ(p->impacts, 0);
    Frame();  // flies 10 to 20 through both
    EXPECT_EQ(p->impacts, 2);
    ASSERT_EQ(first->records.size(), 1u);
    ASSERT_EQ(second->records.size(), 1u);
    EXPECT_NEAR(first->records[0].point[0], 11.0f, 1e-3f);
    EXPECT_NEAR(second->records[0].point[0], 15.0f, 1e-3f);
    // A kind that keeps answering "go on" without passing through still ends the update.
    p->endless = true;
    Target(25.0f, 0.0f, 0.0f, 1.0f);
    Frame();
    EXPECT_EQ(p->impacts, 2 + 32);
    EXPECT_TRUE(p->IsAlive());
    p->Remove();
}

TEST_F(ProjectileTest, TheOriginatorIsNeverHitByItsOwnShot) {
    HitTarget* shooter = Target(2.0f, 0.0f, 0.0f, 1.0f);
    HitTarget* wall = Target(20.0f, 0.0f, 0.0f, 1.0f);
    auto* p = Held(Make<CountingProjectile>("bullet"));
    KIV_Matrix along;
    const float forward[3] = {1.0f, 0.0f, 0.0f}, at[3] = {0.0f, 0.0f, 0.0f};
    KIV_Matrix::SetFacing(forward, nullptr, at, along);
    p->Launch(&along, shooter);
    EXPECT_EQ(p->GetOriginator(), shooter);
    Run(0.5f);
    EXPECT_TRUE(shooter->records.empty());
    ASSERT_EQ(wall->records.size(), 1u);
    EXPECT_EQ(wall->records[0].originator, shooter);
}

TEST_F(ProjectileTest, AnActiveBlackHoleBendsEveryFlightTowardItAtSeventyUnitsASecond) {
    auto* hole = Make<HitTarget>(nullptr, 0.0f, 400.0f, 0.0f);
    hole->AddToList(List(OBJLIST_BLACK_HOLES));
    auto* p = Launched("slow_bullet");  // 15 units a second along +x
    Run(3.0f);
    ASSERT_TRUE(p->IsAlive());
    float v[3], at[3], hole_at[3];
    p->GetLinearVelocity(v);
    p->GetLocation(at);
    hole->GetLocation(hole_at);
    const float to[3] = {hole_at[0] - at[0], hole_at[1] - at[1], hole_at[2] - at[2]};
    const float distance = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
    const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_NEAR(speed, 70.0f, 7.0f);
    EXPECT_GT((v[0] * to[0] + v[1] * to[1] + v[2] * to[2]) / (speed * distance), 0.95f);
    // It turns to face where it flies.
    float forward[3];
    p->GetForward(forward);
    EXPECT_GT((forward[0] * v[0] + forward[1] * v[1]) / speed, 0.9f);
}

TEST_F(ProjectileTest, SpawnHelpersAimAtTheCrosshairOrTheAutoAimTarget) {
    PlayerObject* player = Player();
    TargetingSystem* targeting = m_game->m_targeting;
    // Without auto-aim: toward the crosshair point.
    targeting->GetCrosshairTarget()->point[0] = 1.0f;
    targeting->GetCrosshairTarget()->point[1] = -40.0f;
    targeting->GetCrosshairTarget()->point[2] = 2.0f;
    targeting->GetCrosshairTarget()->distance = 40.0f;  // as a pick along the camera leaves it
    Projectile* p = LaunchProjectileFromBone("rhand", "bullet", player, player, false);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetTargetPoint()[1], -40.0f);
    EXPECT_NEAR(p->GetInitialDistance(), 40.0f, 1e-3f);
    float forward[3];
    p->GetForward(forward);
    EXPECT_NEAR(forward[1], -1.0f, 1e-4f);
    // With auto-aim at a live target without a reference point: its point.
    HitTarget* enemy = Target(30.0f, 0.0f, 2.0f);
    TargetRecord* aim = targeting->GetAutoAimTarget();
    aim->object = enemy;
    aim->point[0] = 31.0f;
    aim->point[1] = 0.0f;
    aim->point[2] = 2.0f;
    p = LaunchProjectileFromBone("rhand", "bullet", player, player, true);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->GetTargetPoint()[0], 31.0f);
    EXPECT_NEAR(p->GetInitialDistance(), 30.0f, 1e-3f);
    EXPECT_EQ(p->GetTargetObject(), nullptr);  // not a homing kind
    // A dead target is no target.
    enemy->Remove();
    p = LaunchProjectileFromBone("rhand", "bullet", player, player, true);
    EXPECT_FLOAT_EQ(p->GetTargetPoint()[1], -40.0f);
    aim->object = nullptr;
    // Without the bone, or the template, nothing is made and nothing stays.
    const uint32_t flying = Flying();
    EXPECT_EQ(LaunchProjectileFromBone("no_bone", "bullet", player, player, false), nullptr);
    EXPECT_EQ(LaunchProjectileFromBone("rhand", "no_template", player, player, false), nullptr);
    EXPECT_EQ(LaunchProjectileFromBoneMatrix("no_bone", player, player, "bullet"), nullptr);
    EXPECT_EQ(Flying(), flying);
    // Looking at a target, the camera's mode takes the bone's matrix as it is.
    m_game->m_camera->SetMode(CAMERA_MODE_LOOK_AT);
    p = LaunchProjectileFromBone("rhand", "bullet", player, player, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetInitialDistance(), 0.0f);
    float at[3];
    p->GetLocation(at);
    EXPECT_NEAR(at[0], 1.0f, 1e-4f);
    EXPECT_NEAR(at[2], 2.0f, 1e-4f);
}

TEST_F(ProjectileTest, ShotsStraightUpAndAtTheirOwnStartStillHaveARotation) {
    const float start[3] = {0.0f, 0.0f, 0.0f}, above[3] = {0.0f, 0.0f, 50.0f};
    Projectile* up = Held(LaunchProjectileAt(start, above, nullptr, "bullet"));
    ASSERT_NE(up, nullptr);
    float forward[3];
    up->GetForward(forward);
    EXPECT_NEAR(forward[2], 1.0f, 1e-4f);
    Projectile* still = LaunchProjectileAt(start, start, nullptr, "bullet");
    ASSERT_NE(still, nullptr);
    still->GetForward(forward);
    EXPECT_NEAR(forward[1], -1.0f, 1e-4f);  // the facing matrix's default
    Frame();
    float at[3];
    up->GetLocation(at);
    EXPECT_TRUE(std::isfinite(at[0]) && std::isfinite(at[2]));
    EXPECT_GT(at[2], 1.0f);
}

TEST_F(ProjectileTest, TheEndOfAFlightIsReportedOnTheDebugChannel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    DebugChannel_Open(fds[1], 0);
    Target(20.0f, 0.0f, 0.0f, 5.0f);
    Launched("bullet");
    Run(0.5f);
    Launched("slow_bullet", 0.0f, 100.0f, 0.0f);
    Run(4.5f);
    DebugChannel_Close();
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_NE(text.find("projectile end bullet at 15.00 0.00 0.00 hit -\n"), std::string::npos) << text;
    EXPECT_NE(text.find("projectile end slow_bullet at "), std::string::npos) << text;
}

}  // namespace
