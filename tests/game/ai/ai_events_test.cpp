// The animation events of the AI characters, the grunt tables, the shot
// spread and the tag ranges from data.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "game/ai/bow_grunt_object.h"
#include "game/ai/captain_object.h"
#include "game/ai/fake_grunt_object.h"
#include "game/ai/goliath_object.h"
#include "game/ai/grunt_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/polewart.h"
#include "game/ai/q112_object.h"
#include "game/ai/shrub_patrol.h"
#include "game/ai/squad_object.h"
#include "game/ai/turret_gun.h"
#include "game/objects/note_tracks.h"
#include "tests/game/ai/ai_fixture.h"

namespace {

// Opens the fire counters, the animation type and the tag range, so the tests can set up a moment
// directly instead of playing the character up to it.
class EventAI : public ProbeAI {
  public:
    using GenericAIObject::m_burstCount;
    using GenericAIObject::m_curAnimType;
    using GenericAIObject::m_priorityTagMax;
    using GenericAIObject::m_priorityTagMin;
    using GenericAIObject::m_projectile;
    using GenericAIObject::m_roundCount;
};

// The event is sent three times and changes the counters once. A shot takes one from the rounds
// and one from the bursts, 3 to 2 and 2 to 1; the other two events fail one condition each, first
// the animation, then the rounds.
TEST_F(AITest, FireCountsARoundOnlyDuringAFiringAnimationWithRoundsLeft) {
    Grunt();
    auto* ai = Make<EventAI>("grunt", 5, 5);
    ai->m_roundCount = 3;
    ai->m_burstCount = 2;
    ai->m_curAnimType[0] = AI_ANIM_STAND_BL;  // not firing: nothing
    Send(ai, "fire");
    EXPECT_EQ(ai->m_roundCount, 3);
    ai->m_curAnimType[0] = AI_ANIM_FIRE_BL;
    // The capitals are deliberate: event names must match whatever their case.
    Send(ai, "FIRE");
    EXPECT_EQ(ai->m_roundCount, 2);
    EXPECT_EQ(ai->m_burstCount, 1);
    // A burst is still left at this point, so it is the empty round count that stops the shot.
    // Neither counter may move, and the rounds must not fall below zero.
    ai->m_roundCount = 0;  // none left: nothing
    Send(ai, "fire");
    EXPECT_EQ(ai->m_roundCount, 0);
    EXPECT_EQ(ai->m_burstCount, 1);
    ai->Remove();
}

// The event names the template to create, so spear has to be loaded beside the character's own.
// The second event must leave the held object in place, since replacing it would lose the first
// one.
TEST_F(AITest, AHeldProjectileIsNotMadeAgain) {
    Templates({{"grunt", {}}, {"spear", {}}});
    auto* ai = Make<EventAI>("grunt", 5, 5);
    Send(ai, "create_projectile spear null null");
    Object* first = ai->m_projectile;
    // Has to stop the test here: with no projectile at all, the comparison below would find null
    // equal to null and pass.
    ASSERT_NE(first, nullptr);
    Send(ai, "create_projectile spear null null");
    EXPECT_EQ(ai->m_projectile, first);
    ai->Remove();
}

// One soldier is in the army list. With a limit of 1 the army is full and the event creates
// nothing; with a limit of 2 there is room and the object count grows by one.
TEST_F(AITest, ReinforcementsStopAtTheArmysLimit) {
    Templates({{"grunt", {}}, {"trooper", {}}});
    auto* ai = Make<EventAI>("grunt", 5, 5);
    auto* troop = Make<EventAI>("grunt", 15, 5);
    troop->AddToList(m_objects->GetList(OBJLIST_ARMY));
    m_game->m_aiGlobals.armyMaxGrunts = 1;
    // Taken after both characters exist, so any difference later comes from the events.
    const uint32_t before = m_objects->GetList(OBJLIST_ALL)->GetCount();
    Send(ai, "create_object_sl trooper");
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), before);
    m_game->m_aiGlobals.armyMaxGrunts = 2;
    Send(ai, "create_object_sl trooper");
    EXPECT_EQ(m_objects->GetList(OBJLIST_ALL)->GetCount(), before + 1);
    ai->Remove();
    troop->Remove();
}

// The player stands at height 0, one leaper 50 above and one 50 below. The upper one has the
// player beneath it and is removed instead of leaping; the lower one lives and enters the leap
// state.
TEST_F(AITest, ALeapAtAPlayerBelowRemovesTheLeaper) {
    Grunt();
    auto* player = MakeAI(5, 5, 0);
    auto* above = MakeAI(20, 5, 50);
    auto* below = MakeAI(35, 5, -50);
    // Must come before the leaps, which find their goal through the game's player pointer.
    m_game->m_player = player;
    above->LeapAtPlayer();
    EXPECT_FALSE(above->IsAlive());
    below->LeapAtPlayer();
    EXPECT_TRUE(below->IsAlive());
    EXPECT_EQ(below->GetState(), AI_STATE_LEAP);
    below->Remove();
    player->Remove();
}

// A range read from data may be absurdly wide. The start of 10 is kept and the end is cut to 73,
// which is 10 + 63, so the range covers at most 64 tags.
TEST_F(AITest, TagRangesFromDataAreBounded) {
    Grunt();
    auto* ai = Make<EventAI>("grunt", 5, 5);
    Send(ai, "freefall_attack_village 10 2000000000");
    EXPECT_EQ(ai->m_priorityTagMin, 10u);
    EXPECT_EQ(ai->m_priorityTagMax, 73u);
    // For 7 and 3 the answer is 7, so an end that lies before its start cannot make a backward
    // range.
    EXPECT_EQ(GenericAIObject::BoundedTagMax(7, 3), 7u);
    ai->Remove();
}

// The round limits are given as 5 and 2, the larger first, and the draw must still land from 2 to
// 5. The bursts are fixed at 9, more than any possible round count, so they are cut to the rounds:
// a draw of 4 rounds gives 4 bursts.
TEST_F(AITest, FireCountsFromBoundsTheWrongWayRoundStayBetweenThem) {
    Grunt({PropValue::Int("fire_num_rounds_min", 5), PropValue::Int("fire_num_rounds_max", 2),
           PropValue::Int("fire_num_bursts_min", 9), PropValue::Int("fire_num_bursts_max", 9)});
    // Repeated because the count is drawn at random when the character is made; a single draw
    // could fall between the bounds by luck.
    for (int i = 0; i < 20; ++i) {
        auto* ai = Make<EventAI>("grunt", 5.0f * float(i), 5);
        EXPECT_GE(ai->m_roundCount, 2);
        EXPECT_LE(ai->m_roundCount, 5);
        EXPECT_EQ(ai->m_burstCount, ai->m_roundCount);  // never more bursts than rounds
        ai->Remove();
    }
}

// A plain test without the fixture, since the function is static and needs no game. It takes the
// squared distance, which is why the call multiplies, while the near and far limits are passed as
// plain distances.
TEST(AIShotSpreadTest, TheSpreadShrinksNearTheTarget) {
    struct Case {
        float distance, scale;
    };
    // Between the limits the scale grows with the squares: at 130 it is (16900 - 2500) / (22500 -
    // 2500) = 0.72. At 60 the same sum gives 0.055, which the floor raises to 0.1. From 150 on it
    // stays at 1.
    const Case cases[] = {{10.0f, 0.1f}, {50.0f, 0.1f}, {60.0f, 0.1f}, {130.0f, 0.72f}, {150.0f, 1.0f}, {400.0f, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(GenericAIObject::ShotSpreadScale(c.distance * c.distance, 50.0f, 150.0f), c.scale, 1e-4f)
            << c.distance;
}

// The same type gives each class its own name. A type without an entry, whether a gap such as 13
// or a number far outside such as 200, answers the class's error name instead of null.
TEST_F(AITest, GruntTablesAnswerTheirNames) {
    Grunt();
    auto* grunt = Make<GruntObject>("grunt", 5, 5);
    auto* bow = Make<BowGruntObject>("grunt", 15, 5);
    EXPECT_STREQ(grunt->GetAnimTypeName(35), "grunt_fire_bl");
    EXPECT_STREQ(bow->GetAnimTypeName(35), "grunt_bow_fire_bl");
    EXPECT_STREQ(grunt->GetAnimTypeName(13), "grunt_anim_error");
    EXPECT_STREQ(bow->GetAnimTypeName(200), "grunt_bow_anim_error");
    // Type 18 names another idle, never itself.
    const std::string scan = grunt->GetAnimTypeName(18);
    EXPECT_NE(scan, "grunt_anim_error");
    // An input and output value: a known entry overwrites it with the type to follow, here 171,
    // while an unknown one must leave it alone. The starting 55 shows which happened, so it is set
    // again before the second call.
    int32_t next = 55;
    EXPECT_STREQ(grunt->GetICAnimName(0, &next), "mover_grunt_ladder_plant");
    EXPECT_EQ(next, 171);
    next = 55;
    EXPECT_STREQ(bow->GetICAnimName(9, &next), "bow_grunt_ic_type_unkown");
    EXPECT_EQ(next, 55);
    grunt->Remove();
    bow->Remove();
}

// The names depend on the state as well as the type. Before the state is set the captain answers
// from its ordinary names, afterwards from the glide names, and a type outside them still gets the
// error name.
TEST_F(AITest, ACaptainGlidingAnswersItsGlideNames) {
    Grunt();
    auto* captain = Make<CaptainObject>("grunt", 5, 5);
    EXPECT_STREQ(captain->GetAnimTypeName(0), "captain_idle_tl");
    EXPECT_STREQ(captain->GetAnimTypeName(35), "captain_fire_bl");
    captain->SetState(189);
    EXPECT_STREQ(captain->GetAnimTypeName(1), "captain_jumper_glide_tr");
    EXPECT_STREQ(captain->GetAnimTypeName(36), "captain_jumper_glide_fire_br");
    EXPECT_STREQ(captain->GetAnimTypeName(200), "captain_error_anim");
    captain->Remove();
}

// Every class's table, spot values: class, type, name (and the speed
// record answered for the type: the class's move record, or none).
TEST_F(AITest, EachClassTableAnswersItsNames) {
    // The squad needs its own template because its name is not fixed in the class: it answers the
    // ref_anim_name given here, as its row below expects.
    Templates({{"ai", {}}, {"squad", {PropValue::String("ref_anim_name", "squad_ref")}}});
    using Maker = std::function<GenericAIObject*()>;
    // The argument is a null pointer used for its type alone, from which the lambda deduces the
    // class to make; it is never followed.
    auto make = [this](auto* tag, const char* name) -> Maker {
        using T = std::remove_pointer_t<decltype(tag)>;
        // Returns a function instead of a character, so filling the table creates nothing. Each
        // character is made when its row is reached and removed before the next.
        return [this, name] { return static_cast<GenericAIObject*>(Make<T>(name, 5, 5)); };
    };
    struct Case {
        const char* kind;
        Maker maker;
        int32_t type;
        const char* name;
        bool moveRecord;
    };
    // Names are compared letter by letter, case included, so captain_ and Captain_ or colossus_
    // and colussus_ are different answers and must stay as the tables have them. Rows ending in an
    // error name hold the fallback for a type the class does not have.
    const Case cases[] = {
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 0, "captain_sniper_stand", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 15, "Captain_sniper_stand", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 34, "Captain_sniper_fire_tr", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 42, "captain_sniper_reload_bl", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 24, "captain_sniper_scan_2", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 25, "captain_stand_scan_3", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 107, "sniper_captain_error_anim", false},
        {"sniper", make((SniperCaptain*)nullptr, "ai"), 9, "captain_run", true},
        {"q112", make((Q112Object*)nullptr, "ai"), 10, "q112_walk_scan", false},
        {"q112", make((Q112Object*)nullptr, "ai"), 77, "q112_hit_knees_breathe", false},
        {"q112", make((Q112Object*)nullptr, "ai"), 84, "q112_die_2", false},
        {"q112", make((Q112Object*)nullptr, "ai"), 99, "q112_land", false},
        {"q112", make((Q112Object*)nullptr, "ai"), 100, "q112_anim_error", false},
        {"q112_boss", make((Q112Boss*)nullptr, "ai"), 9, "q112_walk", true},
        {"q112_boss", make((Q112Boss*)nullptr, "ai"), 89, "q112_stand", true},
        {"q112_boss", make((Q112Boss*)nullptr, "ai"), 4, "q112_turn", false},
        {"q112_boss", make((Q112Boss*)nullptr, "ai"), 98, "q112_fall", false},
        {"shrub", make((ShrubPatrol*)nullptr, "ai"), 98, "shrubpatrol_stand", false},
        {"shrub", make((ShrubPatrol*)nullptr, "ai"), 22, "shrubpatrol_scan_2", false},
        {"shrub", make((ShrubPatrol*)nullptr, "ai"), 43, "shrubpatrol_reload_br", false},
        {"shrub", make((ShrubPatrol*)nullptr, "ai"), 8, "shrubpatrol_animation_error", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 42, "monk_stand", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 89, "monk_walk", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 37, "monk_cast_spell_2", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 93, "monk_die_3", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 107, "monk_turbo", false},
        {"monk", make((MonkObject*)nullptr, "ai"), 5, "monk_anim_error", false},
        {"colossus", make((ColossusObject*)nullptr, "ai"), 4, "colossus_walk", true},
        {"colossus", make((ColossusObject*)nullptr, "ai"), 26, "colussus_scan", false},
        {"colossus", make((ColossusObject*)nullptr, "ai"), 47, "colussus_run_fire", true},
        {"colossus", make((ColossusObject*)nullptr, "ai"), 91, "colossus_blow_up", false},
        {"colossus", make((ColossusObject*)nullptr, "ai"), 0, "colossus_stand", false},
        {"polewart", make((Polewart*)nullptr, "ai"), 14, "polewart_charge", false},
        {"polewart", make((Polewart*)nullptr, "ai"), 10, "polewart_stand", false},
        {"goliath", make((GoliathObject*)nullptr, "ai"), 89, "goliath_walk", false},
        {"goliath", make((GoliathObject*)nullptr, "ai"), 35, "goliath_stand", false},
        {"saucer", make((SaucerObject*)nullptr, "ai"), 8, "saucer_hover_low", false},
        {"zeppelin", make((ZeppelinObject*)nullptr, "ai"), 80, "mini_zeppelin_ref", false},
        {"squad", make((SquadObject*)nullptr, "squad"), 3, "squad_ref", false},
        {"fake", make((FakeGruntObject*)nullptr, "ai"), 35, "4_fake_grunts", false},
        {"generic", make((ProbeAI*)nullptr, "ai"), 35, "genericAI_error_anim", false},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so a failure would not tell which one it was; this adds
        // the class and type to the message.
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.type));
        GenericAIObject* ai = c.maker();
        EXPECT_STREQ(ai->GetAnimTypeName(c.type), c.name);
        // The generic row is left out of the speed record check, so its moveRecord value is not
        // used. The std::string is needed to compare the text, as two plain char pointers would be
        // compared by address.
        if (c.kind != std::string("generic"))
            EXPECT_EQ(ai->GetAnimTypeOffset(c.type) != nullptr, c.moveRecord);
        ai->Remove();
    }
    // The sniper with a target aims; the peasant draws one of its two chair falls.
    auto* sniper = Make<SniperCaptain>("ai", 5, 5);
    auto* target = Make<ProbeAI>("ai", 50, 5);
    // The target must be set before the name is asked, since having one is what turns the stance
    // into an aim.
    sniper->SetTarget(target, 0);
    EXPECT_STREQ(sniper->GetAnimTypeName(2), "Captain_sniper_aim_bl");
    auto* peasant = Make<PeasantGenAI>("ai", 25, 5);
    // Asked once and kept, because the fall is drawn at random: a second call inside the
    // comparison could give the other name and fail although both are right.
    const std::string chair = peasant->GetAnimTypeName(0);
    EXPECT_TRUE(chair == "Peasant_blown_up_chair" || chair == "Peasant_blown_up_chair_2") << chair;
    peasant->Remove();
    sniper->Remove();
    target->Remove();
}

}  // namespace
