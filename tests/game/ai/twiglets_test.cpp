// Twiglet swarms: the controller's spawning (the most alive at once, the
// one-IC generator not used twice in a row, the hand-to-hand share), a
// twiglet whose bomb went off, one that wandered too far, a twiglet carried
// along by its IC animation's root, and the time of the last jump for a bomb.
#include <gtest/gtest.h>

#include "engine/core/kiv_random.h"
#include "game/ai/twiglets.h"
#include "game/objects/object_system.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/support/anm_writer.h"

namespace {

class TwigletTest : public AITest {
  protected:
    void SetUp() override {
        AITest::SetUp();
        Templates({{"twiglet", {}},
                   {"generator", {PropValue::Int("release_max", 1000)}},
                   {"one_ic_generator", {PropValue::Int("release_max", 1000),
                                         PropValue::String("initial_ic_0", "twiglet_out")}}});
        TwigletControllerData::Reset(true);
        m_controller = Make<TwigletController>("twiglet", 0, 0);
    }
    void TearDown() override {
        for (Object* t : Twiglets()) t->Remove();
        m_controller->Remove();
        TwigletControllerData::Reset(true);
        AITest::TearDown();
    }
    std::vector<Twiglet*> Twiglets() {
        std::vector<Twiglet*> all;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(m_objects->GetList(OBJLIST_TWIGLETS), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            if (auto* t = dynamic_cast<Twiglet*>(static_cast<Object*>(v))) all.push_back(t);
        return all;
    }
    // One spawn decision of the controller.
    void Tick() {
        TwigletControllerData::Get()->m_timer = 0.0f;
        m_controller->Update();
    }
    TwigletController* m_controller = nullptr;
};

TEST_F(TwigletTest, AtTheMostAliveNothingSpawns) {
    auto* generator = Make<TwigletGenerator>("generator", 50, 50);
    TwigletController::Register(generator);
    TwigletControllerData::Get()->m_maxTwiglets = 3;
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(Twiglets().size(), 3u);
    EXPECT_EQ(generator->GetMaxTwiglets(), 997);
    EXPECT_FALSE(m_controller->IsSwarmSounding());
    generator->Remove();
}

TEST_F(TwigletTest, AOneICGeneratorIsNotUsedTwiceInARowWhileAnotherIsActive) {
    auto* single = Make<TwigletGenerator>("one_ic_generator", 50, 50);
    auto* other = Make<TwigletGenerator>("generator", 90, 50);
    ASSERT_EQ(single->GetICCount(), 1);
    TwigletController::Register(single);
    TwigletController::Register(other);
    Object* last = nullptr;
    for (int i = 0; i < 12; ++i) {
        Tick();
        Object* used = m_controller->GetLastUsed();
        ASSERT_NE(used, nullptr);
        if (used == single) EXPECT_NE(last, single) << i;
        last = used;
    }
    EXPECT_LT(single->GetMaxTwiglets(), 1000);  // it was used, just never twice in a row
    single->Remove();
    other->Remove();
}

TEST_F(TwigletTest, TheSwarmKeepsItsHandToHandShare) {
    KIV_SRand(4242);
    auto* generator = Make<TwigletGenerator>("generator", 50, 50);
    TwigletController::Register(generator);
    for (int i = 0; i < 50; ++i) Tick();
    const std::vector<Twiglet*> all = Twiglets();
    ASSERT_EQ(all.size(), 50u);
    int handToHand = 0;
    for (Twiglet* t : all) handToHand += t->IsLongRange() ? 0 : 1;
    // The first twiglet of an empty swarm throws; from then on the share stays near 60 %.
    EXPECT_NEAR(double(handToHand) / double(all.size()), 0.6, 0.05);
    generator->Remove();
}

TEST_F(TwigletTest, ATwigletWhoseBombWentOffDiesAtItsNextUpdate) {
    auto* twiglet = Make<Twiglet>("twiglet", 20, 20);
    twiglet->AddReference();  // looked at after it is gone
    Object* bomb = Make<Object>(nullptr, 20, 20, 2);
    twiglet->SetBomb(bomb);
    Frame();
    EXPECT_TRUE(twiglet->IsAlive());
    bomb->Remove();
    Frame();
    EXPECT_FALSE(twiglet->IsAlive());
    twiglet->DropReference();
}

TEST_F(TwigletTest, ATwigletTooFarFromItsStartDiesAtTheNextCheck) {
    m_game->m_aiGlobals.twigletMaxDistance = 50.0f;
    const float start[3] = {-30.0f, 20.0f, 0.0f};
    auto* near = Make<Twiglet>("twiglet", -20, 20);
    auto* far = Make<Twiglet>("twiglet", 30, 20);
    for (Twiglet* t : {near, far}) {
        t->AddReference();  // looked at after it may be gone
        t->SetStartLocation(start);
        t->SetKeyframed(true);  // held where it stands: only the distance counts
    }
    Run(10.5f);
    EXPECT_FALSE(far->IsAlive());
    EXPECT_TRUE(near->IsAlive());
    for (Twiglet* t : {near, far}) t->DropReference();
}

// The IC animation's root runs 30 along x in its second, 6 up halfway; the
// twiglet follows it at that speed, is placed where it ends, then runs.
TEST_F(TwigletTest, ATwigletIsCarriedAlongItsICAnimationsRoot) {
    AnmTreeSpec body = AnmChainTree("body", {"pelvis", "spine"}, 0.8f);
    body.nodes[0].positionTrack.keys = {AnmFloatKey(0, {0.0f, 0.0f, 0.0f}), AnmFloatKey(15, {15.0f, 0.0f, 6.0f}),
                                        AnmFloatKey(30, {30.0f, 0.0f, 0.0f})};
    const auto chunk = WriteAnimChunk({AnmNamed("anims\\twiglet_out.anm", 0, 30, 30, 1, {body})});
    ASSERT_TRUE(m_objects->LoadAnimsFromMemory(chunk.data(), uint32_t(chunk.size())));
    Object* player = Make<Object>(nullptr, 200, 200, 0, 3);
    m_game->m_player = player;
    auto* twiglet = Make<Twiglet>("twiglet", 0, 0);
    twiglet->AddReference();
    KIV_Matrix start;
    KIV_Matrix::SetIdentity(start);
    start.m[3] = 10.0f;
    start.m[7] = 20.0f;
    start.m[11] = 1.0f;
    twiglet->StartIC("twiglet_out", start);
    ASSERT_EQ(twiglet->GetState(), TWIGLET_STATE_IC);
    g_kivClock.dt = 0.25f;  // steps that add up to the animation's ticks exactly
    for (int f = 0; f < 2; ++f) Step(twiglet);
    float at[3], body_at[3], velocity[3];
    twiglet->GetLocation(at);
    EXPECT_NEAR(at[0], 25.0f, 0.01f);
    EXPECT_NEAR(at[1], 20.0f, 0.01f);
    EXPECT_NEAR(at[2], 7.0f, 0.01f);
    // The body is there too, moving at the root's speed (30 a second along x).
    twiglet->Object::GetLocation(body_at);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(body_at[i], at[i], 0.01f) << i;
    twiglet->GetLinearVelocity(velocity);
    EXPECT_NEAR(velocity[0], 30.0f, 3.0f);  // the animation is read at whole ticks
    // Its model is drawn from the start transform, which the animation's root moves.
    EXPECT_FLOAT_EQ(twiglet->GetRootTransformRef()->m[3], 10.0f);
    for (int f = 0; f < 4 && twiglet->GetState() == TWIGLET_STATE_IC; ++f) Step(twiglet);
    EXPECT_NE(twiglet->GetState(), TWIGLET_STATE_IC);
    EXPECT_EQ(twiglet->GetICData().m_icFlags, 0u);
    twiglet->GetLocation(at);
    EXPECT_NEAR(at[0], 40.0f, 0.01f);
    EXPECT_NEAR(at[1], 20.0f, 0.01f);
    twiglet->Remove();
    twiglet->DropReference();
    player->Remove();
}

// A hand-to-hand twiglet without a bomb jumps to get one out: far from the
// player the jump's time is noted in the AI globals; within 10 units it gets
// the bomb out without a jump.
TEST_F(TwigletTest, ATwigletFarFromThePlayerNotesTheTimeOfItsJumpForABomb) {
    Object* player = Make<Object>(nullptr, 0, 0, 0, 3);
    m_game->m_player = player;
    struct Case {
        float x;
        bool jumps;
    };
    for (const Case& c : {Case{60.0f, true}, Case{5.0f, false}}) {
        SCOPED_TRACE(c.x);
        m_game->m_aiGlobals.twigletJumpLastTime = -1.0f;
        auto* twiglet = Make<Twiglet>("twiglet", c.x, 0);
        twiglet->StartRun(false, 0.0f);
        ASSERT_EQ(twiglet->GetState(), TWIGLET_STATE_RUN);
        Step(twiglet);
        EXPECT_EQ(twiglet->GetState(), TWIGLET_STATE_GET_BOMB);
        if (c.jumps)
            EXPECT_FLOAT_EQ(m_game->m_aiGlobals.twigletJumpLastTime, g_kivClock.now);
        else
            EXPECT_FLOAT_EQ(m_game->m_aiGlobals.twigletJumpLastTime, -1.0f);
        twiglet->Remove();
    }
    player->Remove();
}

}  // namespace
