// Fighting: a soldier fires burst after burst, reloads and fires again; a
// fighter takes only a facing character near by as its hand-to-hand partner; the mounted gun
// turns to its target and an AI turned by the guy fawkes turns back; the
// interest points raised by the other side draw the search; the sticky-bomb
// rush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/math/kiv_matrix.h"
#include "game/ai/ai_interest.h"
#include "game/ai/bow_grunt_object.h"
#include "game/ai/grunt_object.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/anm_writer.h"

namespace {

// A bow soldier whose fire counts the tests read.
class FiringAI : public BowGruntObject {
  public:
    using GenericAIObject::m_burstCount;
    using GenericAIObject::m_clipCount;
    using GenericAIObject::m_flags;
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_roundCount;
};

// An AI whose search timer and scan the tests set and read.
class SearchingAI : public ProbeAI {
  public:
    using GenericAIObject::m_scanDistance;
    using GenericAIObject::m_stateTimer;
};

// The player's side, as far as the AI asks.
class PlayerSideObject : public Object {
  public:
    bool IsPlayerSide() override { return true; }
};

// A fighter of a class with kill moves.
class PairingAI : public GenericAIObject {
  public:
    bool CanFightPartner() override { return true; }
};

class FightTest : public AITest {
  protected:
    // The bow soldier's stances: half-second poses, the bottom-left aim
    // loosing its shot on its fifth tick.
    void SoldierAnimations() {
        std::vector<AnmImageSpec> anims;
        std::vector<std::string> names;
        for (const char* corner : {"tl", "tr", "bl", "br"}) {
            for (const char* kind : {"grunt_bow_idle_", "grunt_bow_reload_", "grunt_bow_fire_"}) {
                const std::string name = std::string(kind) + corner;
                AnmImageSpec anim = AnmNamed("anims\\" + name + ".anm", 0, 15, 30, 1,
                                             {AnmChainTree("body", {"pelvis", "spine"}, 0.8f)});
                if (name == "grunt_bow_fire_bl") anim.notes = {{5, {{"pelvis", "fire"}}}};
                anims.push_back(anim);
                names.push_back(name);
            }
        }
        const auto chunk = WriteAnimChunk(anims);
        ASSERT_TRUE(m_objects->LoadAnimsFromMemory(chunk.data(), uint32_t(chunk.size())));
        std::vector<PropValue> values = {PropValue::String("behavior", "grunt"),
                                         PropValue::Float("collision_radius", 2.0f),
                                         PropValue::Bool("movable", true),
                                         PropValue::Float("max_health", 50.0f),
                                         PropValue::Int("fire_num_clips_min", 2),
                                         PropValue::Int("fire_num_clips_max", 2),
                                         PropValue::Int("fire_num_rounds_min", 4),
                                         PropValue::Int("fire_num_rounds_max", 4),
                                         PropValue::Int("fire_num_bursts_min", 2),
                                         PropValue::Int("fire_num_bursts_max", 2),
                                         PropValue::Float("fire_burst_delay_min", 0.2f),
                                         PropValue::Float("fire_burst_delay_max", 0.2f),
                                         PropValue::Float("fire_clip_delay_min", 0.0f),
                                         PropValue::Float("fire_clip_delay_max", 0.0f)};
        ASSERT_TRUE(
            LoadTemplates({{"soldier_props", values}, {"target_props", {}}},
                          {{"soldier", names, {}, "soldier_props"}, {"target", {}, {}, "target_props"}}));
    }
};

// In its fire stance a soldier fires its clip of four rounds in two bursts of
// two, reloads, and fires its second clip the same way: the stance kept
// every frame still lets each cycle end, so the next round starts.
TEST_F(FightTest, ASoldierFiresBurstAfterBurstReloadsAndFiresAgain) {
    SoldierAnimations();
    auto* soldier = Make<FiringAI>("soldier", 0, 0);
    auto* target = Make<Object>("target", 0, -30, 0);  // ahead (the soldier faces -y)
    soldier->SetTarget(target, 0);
    soldier->StartFight(false);
    ASSERT_EQ(soldier->GetState(), AI_STATE_FIRE_FROM_STANCE);
    int32_t rounds = soldier->m_roundCount, fired = 0, firedBeforeReload = -1;
    std::vector<int32_t> states = {soldier->GetState()};
    ASSERT_NE(soldier->m_flags & AI_WEAPON_READY, 0u);
    // Until the fire pattern ends (its clips are spent).
    for (int frame = 0; frame < 30 * 12 && (soldier->m_flags & AI_WEAPON_READY) != 0; ++frame) {
        // The animation step of a model's frame (the soldier has no model to draw).
        Object::UpdateAnimation(soldier, g_kivClock.dt, false);
        Step(soldier);
        if (soldier->m_roundCount < rounds) fired += rounds - soldier->m_roundCount;
        rounds = soldier->m_roundCount;
        if (soldier->GetState() != states.back()) {
            states.push_back(soldier->GetState());
            if (soldier->GetState() == AI_STATE_RELOAD_STANCE && firedBeforeReload < 0)
                firedBeforeReload = fired;
        }
    }
    // A whole clip before the reload, the other after it.
    EXPECT_EQ(firedBeforeReload, 4);
    EXPECT_EQ(fired, 8);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], AI_STATE_FIRE_FROM_STANCE);
    EXPECT_EQ(states[1], AI_STATE_RELOAD_STANCE);
    EXPECT_EQ(states[2], AI_STATE_FIRE_FROM_STANCE);
    EXPECT_EQ(soldier->m_flags & AI_WEAPON_READY, 0u) << "both clips are spent";
    soldier->Remove();
    target->Remove();
}

// A soldier firing while it waits for a slot, and reloading when another
// leaves its slot, is not called into the fight halfway through its reload:
// it finishes the reload and then fires its whole second clip.
TEST_F(FightTest, ASoldierReloadingWhenAFiringSlotFreesFinishesTheReloadAndFiresAWholeClip) {
    SoldierAnimations();
    auto* soldier = Make<FiringAI>("soldier", 0, 0);
    auto* leaver = Make<FiringAI>("soldier", 20, 0);
    auto* target = Make<Object>("target", 0, -30, 0);
    soldier->SetTarget(target, 0);
    leaver->SetTarget(target, 0);
    soldier->StartFight(false);
    ASSERT_EQ(soldier->GetState(), AI_STATE_FIRE_FROM_STANCE);
    soldier->m_flags2 |= AI2_WAITING_FOR_SLOT;
    int32_t rounds = soldier->m_roundCount, fired = 0, firedAfterReload = 0;
    bool reloaded = false, calledIn = false;
    for (int frame = 0; frame < 30 * 12 && (soldier->m_flags & AI_WEAPON_READY) != 0; ++frame) {
        Object::UpdateAnimation(soldier, g_kivClock.dt, false);
        Step(soldier);
        if (soldier->m_roundCount < rounds) {
            fired += rounds - soldier->m_roundCount;
            if (reloaded) firedAfterReload += rounds - soldier->m_roundCount;
        }
        rounds = soldier->m_roundCount;
        if (soldier->GetState() == AI_STATE_RELOAD_STANCE && !calledIn) {
            // The other soldier leaves its slot in the middle of this reload.
            calledIn = true;
            leaver->LeaveFiringSlot();
            EXPECT_EQ(soldier->GetState(), AI_STATE_RELOAD_STANCE) << "the reload goes on";
        }
        if (calledIn && soldier->GetState() == AI_STATE_FIRE_FROM_STANCE) reloaded = true;
    }
    ASSERT_TRUE(calledIn);
    EXPECT_EQ(fired, 8);
    EXPECT_EQ(firedAfterReload, 4) << "a whole clip after the reload";
    soldier->Remove();
    leaver->Remove();
    target->Remove();
}

// A fighter takes its target as a hand-to-hand partner only when its class
// has kill moves, it does not hold its position, and the target is a living
// character within 50 units that faces it; otherwise it goes on fighting as
// it was, with no partner and no path.
TEST_F(FightTest, OnlyAFacingCharacterNearByIsTakenAsAPartner) {
    Templates({{"fighter", {}}, {"grunt", {}}, {"crate", {}}});
    Grid({"........", "........", "........", "........", "........", "........", "........", "........"});
    struct Case {
        const char* why;
        bool killMoves;
        bool holding;
        float targetY;
        float heading;  // the target's, radians about z (0: facing -y, as the fighter)
        bool character;
    };
    const Case cases[] = {
        {"a class without kill moves", false, false, 5.0f, 3.14159265f, true},
        {"holding its position", true, true, 5.0f, 3.14159265f, true},
        {"turned away", true, false, 5.0f, 0.0f, true},
        {"too far", true, false, -40.0f, 3.14159265f, true},
        {"not a character", true, false, 5.0f, 3.14159265f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GenericAIObject* fighter = c.killMoves
                                       ? static_cast<GenericAIObject*>(Make<PairingAI>("fighter", 40, 20))
                                       : static_cast<GenericAIObject*>(Make<GruntObject>("fighter", 40, 20));
        if (c.holding) fighter->HoldPosition(0, 1);
        Object* target = c.character ? static_cast<Object*>(Make<GruntObject>("grunt", 40, c.targetY))
                                     : Make<Object>("crate", 40, c.targetY);
        KIV_Matrix turned;
        target->GetTransform(&turned);
        const float cs = std::cos(c.heading), sn = std::sin(c.heading);
        turned.m[0] = cs, turned.m[1] = -sn, turned.m[4] = sn, turned.m[5] = cs;
        target->SetTransform(false, &turned);
        fighter->SetTarget(target, 0);
        const int32_t state = fighter->GetState();
        for (int attempt = 0; attempt < 20; ++attempt) EXPECT_FALSE(fighter->TryPartnerFight());
        EXPECT_EQ(fighter->GetState(), state);
        EXPECT_EQ(fighter->GetICData().m_pTarget, nullptr);
        EXPECT_FALSE(PathingGrid::HasPath(fighter));
        fighter->Remove();
        target->Remove();
    }
}

// An AI turned by the guy fawkes stays on the player's side for the effect's
// duration and then turns back: its lists swap back and the player is its
// target again.
TEST_F(FightTest, AnAITurnedByTheGuyFawkesTurnsBackWhenTheEffectEnds) {
    Grunt();
    auto* player = MakeAI(30, 30);
    m_game->m_player = player;
    m_game->m_aiTimers.guyFawkesDuration = 2.0f;
    auto* ai = MakeAI(5, 5);
    KIV_List* targets = ai->GetTargetList();
    KIV_List* ignored = ai->GetIgnoreList();
    ai->OnGuyFawkes(nullptr, 10.0f);
    ASSERT_NE(ai->GetAIFlags2() & AI2_TURNED_SIDES, 0u);
    EXPECT_EQ(ai->GetTargetList(), ignored);
    for (int frame = 0; frame < 45; ++frame) Step(ai);  // 1.5 s: still turned
    EXPECT_NE(ai->GetAIFlags2() & AI2_TURNED_SIDES, 0u);
    for (int frame = 0; frame < 30; ++frame) Step(ai);
    EXPECT_EQ(ai->GetAIFlags2() & AI2_TURNED_SIDES, 0u);
    EXPECT_EQ(ai->GetTargetList(), targets);
    EXPECT_EQ(ai->GetIgnoreList(), ignored);
    EXPECT_FALSE(ai->IsInList(targets)) << "it left the list it joined";
    EXPECT_EQ(ai->GetTarget(), player);
    ai->Remove();
    m_game->m_player = nullptr;
    player->Remove();
}

// The interest pass: an interest point the player raised within the AI's
// hearing makes the player the AI's find, though the player stands behind it
// out of sight; without the interest the AI finds nothing.
TEST_F(FightTest, AnInterestPointDrawsTheSearchToItsOwner) {
    Templates({{"grunt", {PropValue::Float("scan_distance", 200.0f)}}, {"ai_interest", {}}});
    auto* player = Make<PlayerSideObject>(nullptr, 5, 150, 0, 3);  // behind the AI (it faces -y), far
    m_game->m_player = player;
    auto* ai = Make<SearchingAI>("grunt", 5, 5);
    struct Case {
        float range;  // of the interest around the AI
        bool found;
    };
    for (const Case& c : {Case{0.0f, false}, Case{30.0f, true}}) {
        SCOPED_TRACE(c.range);
        AIInterestObject* interest = nullptr;
        if (c.range > 0.0f) {
            const float point[3] = {5.0f, 20.0f, 0.0f};
            interest = Make<AIInterestObject>("ai_interest", 5, 20);
            interest->Set(player, nullptr, c.range, 5.0f, point);
        }
        ai->m_stateTimer = 0.0f;
        EXPECT_EQ(ai->FindTarget(200.0f, nullptr, false) == player, c.found);
        ai->m_stateTimer = 0.0f;
        EXPECT_EQ(ai->FindTarget(200.0f, nullptr, true), nullptr) << "the pass skipped";
        if (interest != nullptr) interest->Remove();
    }
    ai->Remove();
    m_game->m_player = nullptr;
    player->Remove();
}

// The sticky-bomb rush: at the target given, or at the player when the AI
// has none; scared, with a long scan, on a path to the target.
TEST_F(FightTest, ARushGoesForTheTargetOrElseThePlayer) {
    Grunt();
    Grid({"........", "........", "........", "........", "........", "........", "........", "........"});
    auto* player = MakeAI(60, 60);
    auto* other = MakeAI(20, 60);
    m_game->m_player = player;
    struct Case {
        ProbeAI* given;
        ProbeAI* expected;
    };
    for (const Case& c : {Case{other, other}, Case{nullptr, player}}) {
        auto* ai = Make<SearchingAI>("grunt", 20, 20);
        ai->RushToTarget(c.given);
        EXPECT_EQ(ai->GetTarget(), c.expected);
        EXPECT_EQ(ai->GetState(), AI_STATE_STICKY_BOMB_RUSH);
        EXPECT_NE(ai->m_flags & AI_SCARED_RUN, 0u);
        EXPECT_FLOAT_EQ(ai->m_scanDistance, 5000.0f);
        float end[3];
        ASSERT_TRUE(PathingGrid::GetPathEnd(ai, end));
        float there[3];
        c.expected->GetLocation(there);
        EXPECT_NEAR(end[0], there[0], 10.0f);
        EXPECT_NEAR(end[1], there[1], 10.0f);
        ai->Remove();
    }
    m_game->m_player = nullptr;
    other->Remove();
    player->Remove();
}

// A character with a mounted gun.
class GunnerAI : public GenericAIObject {
  public:
    using GenericAIObject::m_flags2;
    using GenericAIObject::m_weaponBag;
};

// The mounted gun turns toward its target a share of the way each frame
// (four frame times of the turn) until it points at the target's aim point.
TEST_F(FightTest, AMountedGunTurnsToItsTarget) {
    Templates({{"gunner", {}}, {"mounted_gun", {PropValue::String("behavior", "aiweapon")}}});
    std::snprintf(m_game->m_globalWeapons[22].templateName, sizeof(m_game->m_globalWeapons[22].templateName),
                  "mounted_gun");
    auto* ai = Make<GunnerAI>("gunner", 0, 0);
    ai->m_weaponBag.SetOwner("ref_turret", ai, "ref_turret", 2);
    ai->m_weaponBag.AddWeapon(22);
    ai->m_weaponBag.EquipWeapon(0);
    Object* gun = ai->m_weaponBag.GetCurrentWeapon();
    ASSERT_NE(gun, nullptr);
    auto* target = Make<ProbeAI>("gunner", 40, 0);  // off to +x; the gun faces -y
    ai->SetTarget(target, 0);
    ai->m_flags2 |= AI2_MOUNTED_GUN;
    auto angleToTarget = [&] {
        float forward[3], from[3], to[3];
        gun->GetForward(forward);
        gun->GetLocation(from);
        target->GetLocation(to);
        const float d[2] = {to[0] - from[0], to[1] - from[1]};
        const float c = (forward[0] * d[0] + forward[1] * d[1]) /
                        (std::hypot(forward[0], forward[1]) * std::hypot(d[0], d[1]));
        return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
    };
    const float before = angleToTarget();
    EXPECT_NEAR(before, 90.0f, 1.0f);
    ai->TurnMountedGun();
    // One frame turns it by 4 x 1/30 of the way.
    EXPECT_NEAR(angleToTarget(), before * (1.0f - 4.0f / 30.0f), 1.0f);
    for (int frame = 0; frame < 90; ++frame) ai->TurnMountedGun();
    EXPECT_LT(angleToTarget(), 1.0f);
    ai->Remove();
    target->Remove();
}

}  // namespace
