// The player object: its health and difficulty, the stick's response curve,
// falls and deaths, what its Damage takes and refuses, the drop pickups, the
// special-move refusals and the animation table's records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "engine/core/kiv_random.h"
#include "game/level/level_manager.h"
#include "tests/game/player/player_fixture.h"

namespace {

// An originator on the player's side that may or may not hurt its own side.
class SideObject : public Object {
  public:
    // Stays true for both settings of the flag below, so the two held originators differ only in
    // whether they may hurt their own side.
    bool IsPlayerSide() override { return true; }
    bool CanHurtOwnSide() override { return friendlyFire; }
    bool friendlyFire = false;
};

// The factor goes into the difficulty row before the player is made, and both the maximum and the
// current health must carry it: 2.0 gives 200, 0.5 gives 50.
TEST_F(PlayerTest, StartingHealthFollowsTheDifficultysFactor) {
    for (float factor : {2.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE(factor);
        m_game->m_difficultyRow[0] = factor;
        PlayerObject* player = Player();
        EXPECT_FLOAT_EQ(player->GetMaxHealth(), 100.0f * factor);
        EXPECT_FLOAT_EQ(player->GetHealth(), 100.0f * factor);
        // Each pass takes its player away again, so the next factor is tested on a newly made one.
        player->Remove();
    }
}

// 80 + 50 would be 130, so the sum is cut to 100 and still counts as healing. At full health the
// call returns false, which tells a caller that nothing was gained.
TEST_F(PlayerTest, AddHealthFillsUpToTheMaximumAndSaysWhetherItDid) {
    PlayerObject* player = Player();
    player->SetHealth(80.0f);
    EXPECT_TRUE(player->AddHealth(50.0f));
    EXPECT_FLOAT_EQ(player->GetHealth(), 100.0f);
    EXPECT_FALSE(player->AddHealth(10.0f));
    EXPECT_FLOAT_EQ(player->GetHealth(), 100.0f);
}

TEST_F(PlayerTest, TheResponseCurveSquaresTheStickByDefault) {
    const float normal[2] = {2.0f, 0.0f};
    const float biased[2] = {2.0f, 0.5f};
    const struct {
        const float* coefficients;
        float in, out;
    } cases[] = {{normal, 0.3f, 0.09f}, {normal, 0.5f, 0.25f}, {normal, -0.5f, -0.25f},
                 {normal, 1.0f, 1.0f},  {biased, 1.0f, 1.0f},  {biased, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(PlayerObject::ResponseCurve(c.in, c.coefficients), c.out, 1e-5f);
    }
}

TEST_F(PlayerTest, TheStickJumpsAheadPastASmallDeflection) {
    const float normal[2] = {2.0f, 0.0f};
    const struct {
        float x, y, length;
    } cases[] = {{0.0f, 0.3f, 0.09f}, {0.0f, 0.5f, 0.65f}, {0.3f, 0.4f, 0.65f},
                 {0.0f, 0.0f, 0.0f},  {3.0f, 4.0f, 1.0f},  {-0.8f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y));
        float move[2] = {c.x, c.y};
        EXPECT_NEAR(PlayerObject::ShapeMoveInput(move, normal), c.length, 1e-5f);
        EXPECT_NEAR(std::sqrt(move[0] * move[0] + move[1] * move[1]), c.length, 1e-5f);
        // A stick at rest has no direction to compare, so the zero case checks the length alone.
        if (c.length > 0.0f) {
            EXPECT_NEAR(std::atan2(move[0], move[1]), std::atan2(c.x, c.y), 1e-5f) << "the direction stays";
        }
    }
}

// Fall speeds are negative going down. A landing at exactly 40 does no harm, 120 costs 174 and 300
// is held at 200. With a maximum speed of 0 there is no range to scale over, so a speed just past
// the threshold, 41, already costs the full 200.
TEST_F(PlayerTest, LandingsHurtBetweenTheirSpeedsAndAZeroMaximumSpeedIsNoDivision) {
    const struct {
        float fallSpeed;
        const char* player;  // "trotter_no_max_speed": "landing_damage_max_speed" 0
        float hurt;
    } cases[] = {{-40.0f, "trotter_tough", 0.0f},          {-30.0f, "trotter_tough", 0.0f},
                 {-120.0f, "trotter_tough", 174.0f},       {-300.0f, "trotter_tough", 200.0f},
                 {-41.0f, "trotter_no_max_speed", 200.0f}, {-40.0f, "trotter_no_max_speed", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.player) + " " + std::to_string(c.fallSpeed));
        auto* player = Make<PlayerObject>(c.player);
        player->ApplyFallDamage(false, c.fallSpeed);
        // The loss is measured from 1000, so both named bodies must start with that much health.
        // It also keeps a 200-point landing from killing, which would hide the amount.
        EXPECT_NEAR(1000.0f - player->GetHealth(), c.hurt, 1e-3f);
        player->Remove();
    }
}

TEST_F(PlayerTest, FallingOutOfTheWorldKillsAndTheMissionFailsFiveSecondsLater) {
    PlayerObject* player = Player(0.0f, 0.0f, -1001.0f);
    // The ground check is what notices the fall below the world: at z = -1001 a single call is
    // enough to kill.
    player->UpdateGroundContact(1.0f / 30.0f);
    EXPECT_TRUE(player->IsDead());
    // Set after the death, so the later change to 3 can only come from the frames that follow.
    m_game->m_levelManager->SetEndState(LEVEL_END_PLAYING);
    for (int i = 0; i < 30 * 4; ++i) Frame();
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_PLAYING)) << "not before 5 s";
    // Together with the 120 frames before, this makes 180, or six seconds at 30 frames a second:
    // one second of slack on each side of the five.
    for (int i = 0; i < 30 * 2; ++i) Frame();
    EXPECT_EQ(m_game->m_levelManager->GetEndState(), 3u);
}

// The 40 points are halved to 20, which leaves 80 of 100. The mode is read from the game's state,
// not from the player.
TEST_F(PlayerTest, DamageInTurretModeTakesHalf) {
    PlayerObject* player = Player();
    m_game->m_state.turretMode = 1;
    DamageRecord r = Hit(40.0f);
    player->Damage(&r);
    EXPECT_FLOAT_EQ(player->GetHealth(), 80.0f);
    m_game->m_state.turretMode = 0;
}

// 99 points leave exactly 1, so the next hit of 2 overshoots by one. Health must end at 0 and not
// at -1.
TEST_F(PlayerTest, AHitLargerThanTheHealthLeftKillsAndLeavesNone) {
    PlayerObject* player = Player();
    DamageRecord r = Hit(99.0f);
    player->Damage(&r);
    ASSERT_FLOAT_EQ(player->GetHealth(), 1.0f);
    r = Hit(2.0f);
    player->Damage(&r);
    EXPECT_TRUE(player->IsDead());
    EXPECT_FLOAT_EQ(player->GetHealth(), 0.0f);
}

// Each case hits a new player for 30, so 70 left means the damage was taken and 100 means it was
// refused. A null originator counts as hostile. Invincibility stops a projectile but not damage
// flagged DAMAGE_FALL, and any one of the three topsy-turvy bits is enough to refuse a hit.
TEST_F(PlayerTest, WhatDamageIsRefused) {
    auto* friendly = Held(Make<SideObject>(nullptr));
    auto* careless = Held(Make<SideObject>(nullptr));
    careless->friendlyFire = true;
    const struct {
        const char* what;
        Object* originator;
        uint32_t flags;
        bool invincible;
        uint32_t animFlags;
        float left;
    } cases[] = {
        {"an enemy's projectile", nullptr, 0, false, 0, 70.0f},
        {"a friendly projectile", friendly, 0, false, 0, 100.0f},
        {"a friend that may hurt its side", careless, 0, false, 0, 70.0f},
        {"invincible, a projectile", nullptr, 0, true, 0, 100.0f},
        {"invincible, a fall kill", nullptr, DAMAGE_FALL, true, 0, 70.0f},
        {"topsy-turvy, going in", nullptr, 0, false, PLAYER_TOPSY_INTO, 100.0f},
        {"topsy-turvy, hanging", nullptr, 0, false, PLAYER_TOPSY_HANGING, 100.0f},
        {"topsy-turvy, coming back", nullptr, 0, false, PLAYER_TOPSY_BACK, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerObject* player = Player();
        // The option belongs to the game and outlives the player, so every pass writes it, whether
        // on or off.
        m_game->m_options.invincible = c.invincible ? 1 : 0;
        player->SetAnimFlags(c.animFlags);
        DamageRecord r = Hit(30.0f, c.originator, c.flags);
        player->Damage(&r);
        EXPECT_FLOAT_EQ(player->GetHealth(), c.left);
        player->Remove();
    }
    m_game->m_options.invincible = 0;
}

// Two limits are at work: the player's own second between hurt shouts, and the game-wide voice
// timer for help calls. After the shout at 0, hurts at 0.5 and 0.9 are too early; 1.2 shouts
// again; 1.5 is only 0.3 after that one and leaves the time alone. The one-point hits keep the
// player alive throughout.
TEST_F(PlayerTest, HurtShoutsComeAtMostOnceASecondAndHelpShoutsWaitForTheVoiceGap) {
    PlayerObject* player = Player();
    auto* enemy = Held(Make<HitTarget>(nullptr));
    AITimer& gap = m_game->m_aiTimers.voice;
    // A length of 100 seconds covers all the hurts in the table, so none of them can turn into a
    // call for help.
    gap = {g_kivClock.now, 100.0f, 100.0f, 100.0f};  // the global gap runs
    const float start = g_kivClock.now;
    const struct {
        float at;         // seconds after the start
        float shoutedAt;  // when the last shout was, after this hurt
    } hurts[] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.9f, 0.0f}, {1.2f, 1.2f}, {1.5f, 1.2f}};
    for (const auto& h : hurts) {
        SCOPED_TRACE(h.at);
        // The clock is set by hand from the fixed start, so no game time has to run and rounding
        // doesn't add up between hurts.
        g_kivClock.now = start + h.at;
        DamageRecord r = Hit(1.0f, enemy);
        player->Damage(&r);
        EXPECT_FLOAT_EQ(PlayerAccess::HurtLastTime(*player), start + h.shoutedAt);
    }
    // Once the gap has passed a hurt calls for help at once, and the gap starts again.
    g_kivClock.now = start + 101.0f;
    DamageRecord r = Hit(1.0f, enemy);
    player->Damage(&r);
    EXPECT_FLOAT_EQ(PlayerAccess::HurtLastTime(*player), start + 101.0f);
    // The restarted gap shows that this was the help call: an ordinary hurt shout would have left
    // the timer's start where it was.
    EXPECT_FLOAT_EQ(gap.start, start + 101.0f);
}

TEST_F(PlayerTest, AHitFromTheFrontFlashesTheFrontAndStartsAHitReaction) {
    PlayerObject* player = Player();
    float forward[3];
    player->GetForward(forward);
    DamageRecord r = Hit(10.0f);
    // The push is set to the player's own forward vector, and this is the direction that must
    // raise the front flash.
    std::memcpy(r.push, forward, sizeof(forward));
    // Cleared first because the check below compares the whole value, not a single bit.
    m_game->m_missionInfo.playerDamageFlashFlags = 0;
    player->Damage(&r);
    EXPECT_EQ(m_game->m_missionInfo.playerDamageFlashFlags, 2u);
    EXPECT_NE(player->GetAnimFlags() & PLAYER_HIT, 0u);
}

// Kill accepts a null record. The hit data must then hold neutral values, with -1 meaning no body
// was hit, so that nothing from an earlier hit remains.
TEST_F(PlayerTest, AKillWithoutARecordFlingsWithScaleOneAndNoDirection) {
    PlayerObject* player = Player();
    player->Kill(nullptr);
    EXPECT_FLOAT_EQ(player->GetHitScale(), 1.0f);
    EXPECT_EQ(player->GetHitBody(), -1);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(player->GetHitDirection()[i], 0.0f);
}

TEST_F(PlayerTest, DropPickupsFollowTheWeights) {
    GameWeapon* w = m_game->m_globalWeapons;
    std::strcpy(w[WEAPON_MACHINEGUN].pickup, "pickup_mgun");
    std::strcpy(w[WEAPON_RIFLE].pickup, "pickup_rifle");
    std::strcpy(w[WEAPON_VINDALOO].pickup, "pickup_vindaloo");
    std::strcpy(w[WEAPON_STICKYBOMB].pickup, "pickup_sticky");
    AIGlobals& ai = m_game->m_aiGlobals;
    PlayerObject* player = Player();
    ASSERT_TRUE(player->m_weaponBag.AddWeapon(WEAPON_MACHINEGUN));
    ASSERT_TRUE(player->m_weaponBag.AddWeapon(WEAPON_VINDALOO));
    // Makes the machine gun the current weapon and leaves the vindaloo as the only other one, so
    // each weapon branch has exactly one possible answer.
    player->m_weaponBag.EquipWeaponKind(WEAPON_MACHINEGUN);

    // Every weight 0: the sticky bomb.
    ai.pickupHealthPct_Low = ai.pickupHealthPct_Normal = ai.pickupCurWeaponPct = 0.0f;
    ai.pickupNonCurWeaponPct = ai.pickupStickyBombPct = 0.0f;
    // With nothing to weigh, the choice must still give a name, and it falls to the sticky bomb.
    EXPECT_STREQ(player->ChooseDropPickup(), "pickup_sticky");

    // Weights 1 : 2 : 3 : 4 (sticky, current, other, health) over many draws.
    ai.pickupStickyBombPct = 0.1f;
    ai.pickupCurWeaponPct = 0.2f;
    ai.pickupNonCurWeaponPct = 0.3f;
    ai.pickupHealthPct_Normal = 0.4f;
    // The player is at full health, well above a quarter, so the normal health weight applies and
    // the low one, still 0, plays no part.
    ai.pickupLowHealthThreshold = 0.25f;
    // A fixed seed makes the 4000 draws the same on every run.
    KIV_SRand(7);
    std::map<std::string, int> seen;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) ++seen[player->ChooseDropPickup()];
    // The allowance is 120 draws either way. The widest spread, for a weight of 0.4, has a
    // standard deviation of about 31, so the bounds are loose for chance but still tell the four
    // weights apart. A name that was never drawn reads as 0 and fails.
    EXPECT_NEAR(seen["pickup_sticky"], draws * 0.1, draws * 0.03);
    EXPECT_NEAR(seen["pickup_mgun"], draws * 0.2, draws * 0.03);
    EXPECT_NEAR(seen["pickup_vindaloo"], draws * 0.3, draws * 0.03);
    EXPECT_NEAR(seen["pickup_health_1"], draws * 0.4, draws * 0.03);

    // With only a rifle, neither weapon branch offers it.
    player->m_weaponBag.Reset();
    ASSERT_TRUE(player->m_weaponBag.AddWeapon(WEAPON_RIFLE));
    player->m_weaponBag.EquipWeaponKind(WEAPON_RIFLE);
    // The weights from above still hold, so half of the total lies on the two weapon branches. If
    // either could offer the rifle, 200 draws would be all but certain to show it.
    for (int i = 0; i < 200; ++i) EXPECT_STRNE(player->ChooseDropPickup(), "pickup_rifle");

    player->Kill(nullptr);
    // A dead player drops nothing and the result is null, so a caller has to check it before using
    // the name.
    EXPECT_EQ(player->ChooseDropPickup(), nullptr);
}

TEST_F(PlayerTest, SpecialMovesThatAreRefused) {
    PlayerObject* player = Player();
    WeaponBag& bag = player->m_weaponBag;
    // A second Guy Fawkes while the first one's ten seconds run.
    bag.SetAmmo(3, WEAPON_GUYFAWKES);
    bag.SelectSpecialSlot(0);
    ASSERT_EQ(bag.GetCurrentSpecialKind(), WEAPON_GUYFAWKES);
    EXPECT_TRUE(player->UseSpecialWeapon());
    EXPECT_FLOAT_EQ(m_game->m_state.guyFawkesTimer, 10.0f);
    // Run down by hand so a refusal can be told from a restart: a second use that went through
    // would put the timer back to 10.
    m_game->m_state.guyFawkesTimer = 4.0f;
    EXPECT_FALSE(player->UseSpecialWeapon());
    EXPECT_FLOAT_EQ(m_game->m_state.guyFawkesTimer, 4.0f);
    // Bunch of fives without a locked target uses nothing.
    bag.Reset();
    bag.SetAmmo(2, WEAPON_BUNCHOFFIVES);
    bag.SelectSpecialSlot(0);
    ASSERT_EQ(bag.GetCurrentSpecialKind(), WEAPON_BUNCHOFFIVES);
    // The refusal must come before anything is spent or started: the ammo stays at 2, no glove
    // exists and no glove animation bit is set.
    EXPECT_FALSE(player->UseSpecialWeapon());
    EXPECT_EQ(bag.GetAmmo(WEAPON_BUNCHOFFIVES), 2u);
    EXPECT_EQ(player->GetPunchingGlove(), nullptr);
    EXPECT_EQ(player->GetAnimFlags() & PLAYER_GLOVE_BITS, 0u);
}

TEST_F(PlayerTest, TheAnimationTableFallsBackAndBlendsByClass) {
    // Firing while running: row 9 column 1 points at column 0.
    const PlayerObject::AnimRecord* fire = PlayerObject::GetAnimRecord(9, 1);
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->kind, 0);
    EXPECT_EQ(fire->column, 0);
    const PlayerObject::AnimRecord* aim = PlayerObject::GetAnimRecord(9, 0);
    EXPECT_STREQ(aim->name, "trotter_run_aim");
    EXPECT_EQ(aim->kind, 2);
    // "none" has no record: the first choice blends from nothing.
    EXPECT_EQ(PlayerObject::GetAnimRecord(PLAYER_ANIM_ROWS, 0), nullptr);
    // The row and column counts are one past the last valid index, so both give null instead of
    // reading beyond the table.
    EXPECT_EQ(PlayerObject::GetAnimRecord(0, PLAYER_ANIM_COLUMNS), nullptr);
    EXPECT_FLOAT_EQ(PlayerObject::GetBlendTime(8, 2), 0.5f);
    EXPECT_FLOAT_EQ(PlayerObject::GetBlendTime(0, 12), 0.0f);
    EXPECT_FLOAT_EQ(PlayerObject::GetBlendTime(6, 6), 0.5f);
}

// The blend is the pitch plus 0.5, held between 0 and 1: -0.25 gives 0.25, level gives the middle,
// and anything beyond half a radian either way stays at the end.
TEST_F(PlayerTest, ThePitchBlendsTheLookingAnimations) {
    const struct {
        float pitch, blend;
    } cases[] = {{-1.5f, 0.0f}, {-0.5f, 0.0f}, {-0.25f, 0.25f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.2f, 1.0f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(PlayerObject::PitchBlend(c.pitch), c.blend) << c.pitch;
}

// The arguments are the two bone lengths and the distance to span. By the law of cosines, lengths
// 1 and 1 over a distance of 2 give a cosine of (1 + 1 - 4) / 2 = -1, a straight leg. A bone of
// length 0 would make the divisor 0, hence the refusal.
TEST_F(PlayerTest, TheKneeSolveClampsAndRefusesBonesOfNoLength) {
    float angle = -1.0f;
    EXPECT_FALSE(SolveKneeAngle(0.0f, 1.0f, 1.0f, &angle));
    EXPECT_FALSE(SolveKneeAngle(1.0f, 0.0f, 1.0f, &angle));
    // Straight, folded, and out of reach (clamped to straight).
    ASSERT_TRUE(SolveKneeAngle(1.0f, 1.0f, 2.0f, &angle));
    EXPECT_NEAR(angle, 3.14159265f, 1e-3f);
    ASSERT_TRUE(SolveKneeAngle(1.0f, 1.0f, 0.0f, &angle));
    EXPECT_NEAR(angle, 0.0f, 1e-3f);
    // A distance of 5 gives a cosine of -11.5, for which acos has no real answer. It has to be
    // clamped to -1 first, or the result would be NaN.
    ASSERT_TRUE(SolveKneeAngle(1.0f, 1.0f, 5.0f, &angle));
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_NEAR(angle, 3.14159265f, 1e-3f);
}

TEST_F(PlayerInputTest, ThePlayerRestsOnTheGround) {
    float at[3], v[3];
    m_player->GetLocation(at);
    m_player->GetLinearVelocity(v);
    for (float c : at) EXPECT_TRUE(std::isfinite(c));
    EXPECT_NEAR(at[2], 1.0f, 0.2f) << "a sphere of radius 1 on the ground";
    EXPECT_LT(std::fabs(v[2]), 0.1f);
    EXPECT_NE(m_player->GetAnimFlags() & PLAYER_ON_GROUND, 0u);
    EXPECT_GT(m_player->GetPlatformTimer(), 0.0f);
}

TEST_F(PlayerInputTest, ForwardWalksAlongTheFacing) {
    float before[3], after[3], forward[3];
    m_player->GetLocation(before);
    m_player->GetForward(forward);
    m_input.Press(0, kW);
    for (int i = 0; i < 30; ++i) Step();
    m_player->GetLocation(after);
    // The dot product with the facing counts only movement along it, so sliding sideways can't
    // pass for walking forward.
    const float along = (after[0] - before[0]) * forward[0] + (after[1] - before[1]) * forward[1];
    EXPECT_GT(along, 5.0f) << "about 10 units a second";
    EXPECT_LT(along, 12.0f);
    EXPECT_NEAR(after[2], before[2], 0.2f) << "on the ground";
}

// MoveRight goes to the player's right: facing -y with +z up, that is -x,
// the side of its right hand and the right of the screen behind it.
TEST_F(PlayerInputTest, MovingRightGoesToTheRightOfTheFacing) {
    float before[3], after[3], forward[3];
    m_player->GetLocation(before);
    m_player->GetForward(forward);
    // For a facing of (0, -1) this gives (-1, 0), which is -x.
    const float right[2] = {forward[1], -forward[0]};  // forward x up
    m_input.Press(0, kD);
    for (int i = 0; i < 30; ++i) Step();
    m_player->GetLocation(after);
    const float across = (after[0] - before[0]) * right[0] + (after[1] - before[1]) * right[1];
    EXPECT_GT(across, 2.0f);
}

TEST_F(PlayerInputTest, PitchStaysWithinItsLimitHoweverLongLookIsHeld) {
    CameraSystem* camera = m_game->m_camera;
    ASSERT_NE(camera, nullptr);
    m_input.Press(0, kCursorUp);
    float highest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Step();
        // The peak is taken after every step, so a view that passes the limit briefly and comes
        // back is caught too.
        highest = std::max(highest, std::fabs(camera->GetPitch()));
    }
    EXPECT_GT(highest, 1.0f) << "looking up raises the view";
    EXPECT_LE(highest, 1.5607964f);
}

// The share left is 1 - 0.25 per twiglet, held at 0. Without that floor, six of them would give
// -0.5 and turn the player the wrong way.
TEST_F(PlayerInputTest, TwigletsTakeAQuarterOfTheTurningEach) {
    const struct {
        int32_t twiglets;
        float share;
    } cases[] = {{0, 1.0f}, {2, 0.5f}, {4, 0.0f}, {6, 0.0f}};
    float normal = 0.0f;
    m_input.Press(0, kCursorRight);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twiglets);
        m_game->m_aiGlobals.twigletAttachCount = c.twiglets;
        const float before = Heading();
        Step();
        // The remainder brings the difference into the range from -pi to pi. A turn from 3.1 to
        // -3.1 then reads as about 0.08 and not as -6.2.
        float turned = std::remainder(Heading() - before, 2.0f * 3.14159265f);
        // The case without twiglets is the measure for the others, so it must stay first in the
        // table.
        if (c.twiglets == 0) normal = turned;
        EXPECT_NEAR(turned, normal * c.share, std::fabs(normal) * 0.01f + 1e-6f);
    }
    // If the key didn't turn the player at all, every comparison above would hold with zeros, so
    // this check gives them their meaning.
    EXPECT_NE(normal, 0.0f);
    m_game->m_aiGlobals.twigletAttachCount = 0;
}

// While a pub's shop screen is open the keys work its menu: the player
// neither walks nor turns; closed again, the same keys move it.
TEST_F(PlayerInputTest, AnOpenShopScreenTakesTheMoveAndTurnKeys) {
    // Runs the same key presses with the screen open or closed and returns the horizontal distance
    // moved and the size of the turn. The keys are released before it returns, so one run doesn't
    // carry into the next.
    const auto held = [&](bool shopOpen) {
        m_game->SetPubScreenOpen(shopOpen);
        float before[3], after[3];
        m_player->GetLocation(before);
        const float heading = Heading();
        m_input.Press(0, kW);
        m_input.Press(0, kCursorRight);
        for (int i = 0; i < 15; ++i) Step();
        m_input.Release(0, kW);
        m_input.Release(0, kCursorRight);
        m_player->GetLocation(after);
        return std::array<float, 2>{std::hypot(after[0] - before[0], after[1] - before[1]),
                                    std::fabs(std::remainder(Heading() - heading, 2.0f * 3.14159265f))};
    };
    const std::array<float, 2> shop = held(true);
    for (int i = 0; i < 30; ++i) Step();  // standing still again
    const std::array<float, 2> free = held(false);
    // Index 0 is the distance and 1 the turning; both must be nearly nothing with the shop open
    // and clearly present without it.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(shop[k], 0.01f);
        EXPECT_GT(free[k], 0.05f);
    }
}

TEST_F(PlayerInputTest, AStandingJumpWaitsForTheAirborneBitARunningOneLeavesAtOnce) {
    const float dt = 1.0f / 30.0f;
    float v[3];
    // Standing: the jump is requested, its impulse waits for the airborne bit
    // (which the end of the jump's first animation sets).
    m_input.Press(0, kSpace);
    // The parts of a frame are called one by one here, in order: control raises the request,
    // ground contact is refreshed, then UpdateJump acts on both. This lets the flags be read
    // between the steps.
    m_control->Update(dt);
    m_player->UpdateGroundContact(dt);
    m_player->UpdateJump(nullptr);
    EXPECT_EQ(m_player->GetAnimFlags() & (PLAYER_JUMP_REQUESTED | PLAYER_AIRBORNE), PLAYER_JUMP_REQUESTED);
    m_input.NextFrame();
    m_control->Update(dt);
    m_player->UpdateJump(nullptr);
    m_player->GetLinearVelocity(v);
    EXPECT_LT(v[2], 1.0f) << "no impulse yet";
    // Stands in for the animation's end. The bit is added to the current flags because the pending
    // jump request must survive for the next call to act on.
    m_player->SetAnimFlags(m_player->GetAnimFlags() | PLAYER_AIRBORNE);
    m_player->UpdateJump(nullptr);
    m_player->GetLinearVelocity(v);
    EXPECT_NEAR(v[2], 10.0f, 1.0f) << "the jump impulse over the mass";
    // Applying the impulse uses up the request and raises the just-jumped bit, so the same press
    // can't push twice.
    EXPECT_EQ(m_player->GetAnimFlags() & (PLAYER_JUMP_REQUESTED | PLAYER_JUST_JUMPED), PLAYER_JUST_JUMPED);
    m_input.Release(0, kSpace);

    // A fresh player running faster than 20 leaves at once.
    m_player->Remove();
    m_player = Make<PlayerObject>("trotter_body", 0.0f, 50.0f, 1.0f);
    // The game's own pointer must follow to the new player, since the old one has been removed.
    m_game->m_player = m_player;
    // Gives the new player a second to settle on the ground before the jump.
    Run(1.0f);
    const float fast[3] = {0.0f, -25.0f, 0.0f};
    // Set right before the update, so nothing can slow the player from 25 to below the limit of 20
    // in between.
    m_player->SetLinearVelocity(fast);
    m_input.NextFrame();
    m_input.Press(0, kSpace);
    m_control->Update(dt);
    m_player->UpdateGroundContact(dt);
    m_player->UpdateJump(nullptr);
    // A single pass raises the airborne bit with no animation involved. The request is still up as
    // well, unlike after the standing jump's impulse.
    EXPECT_EQ(m_player->GetAnimFlags() & (PLAYER_JUMP_REQUESTED | PLAYER_AIRBORNE),
              PLAYER_JUMP_REQUESTED | PLAYER_AIRBORNE);
}

}  // namespace
