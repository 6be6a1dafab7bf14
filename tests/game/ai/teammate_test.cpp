// The teammates: the player's two commands, the formation at a commanded
// spot, defending the player, the command banter with one or two teammates,
// the caped companion's health tea and cape, and the bomb expert's bomb and
// dynamite from animation events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_random.h"
#include "game/ai/molmer_object.h"
#include "game/ai/q111_object.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object_factory.h"
#include "game/player/control_system.h"
#include "game/player/targeting_system.h"
#include "game/render/cloth_object.h"
#include "game/world/debug_channel.h"
#include "tests/game/ai/ai_fixture.h"
#include "tests/game/player/fake_input.h"

namespace {

// Makes two inherited members public so that a test can set the tag which decides what a planted
// bomb locks to, and the last-update time that DefendPlayer weighs against the clock. Objects of
// this type come from Make, not from the factory.
class OpenMolmer : public MolmerObject {
  public:
    using GenericAIObject::m_objTag;
    using GenericAIObject::m_updateLastTime;
};

// The debug channel's lines while the object lives.
class ChannelCapture {
  public:
    // The channel gets the write end of a pipe and this object keeps the read end. Nothing drains
    // the pipe until Text is called, so a capture has to stay within what the pipe can hold. If
    // pipe fails, the channel is not opened and Text returns an empty string.
    ChannelCapture() {
        if (pipe(m_fds) == 0) DebugChannel_Open(m_fds[1], 0);
    }
    // Going through Text closes the channel and both descriptors even when a test never asked for
    // the lines; after an earlier call it changes nothing.
    ~ChannelCapture() { Text(); }
    std::string Text() {
        // The write descriptor doubles as the "still capturing" mark. The first call ends the
        // capture and collects the lines, and later calls return the stored text, so a test must
        // call this after the last action whose output it wants to see.
        if (m_fds[1] >= 0) {
            DebugChannel_Close();
            // The write end has to be closed before the loop below: read reports the end of a pipe
            // with 0 only once no writer is left, and would otherwise wait for more data.
            close(m_fds[1]);
            m_fds[1] = -1;
            char buffer[512];
            // Takes the text in pieces of up to 512 bytes and appends each by its length, as read
            // adds no terminator. Both the end of the data (0) and an error (-1) stop the loop.
            for (ssize_t n; (n = read(m_fds[0], buffer, sizeof(buffer))) > 0;)
                m_text.append(buffer, size_t(n));
            close(m_fds[0]);
        }
        return m_text;
    }

  private:
    int m_fds[2] = {-1, -1};
    std::string m_text;
};

// Tests build their scene in steps: Level registers the templates and makes the player, Team or
// Create adds teammates, Aim sets what the crosshair points at, and Command queues an action and
// runs a step so that it takes effect. Each test removes the objects it made.
class TeammateTest : public AITest {
  protected:
    // The base set-up runs first because the reset goes through m_game; TearDown keeps the mirror
    // order for the same reason. Resetting on both ends keeps one test's aim from reaching the
    // next.
    void SetUp() override {
        AITest::SetUp();
        m_game->m_targeting->Reset();
    }
    void TearDown() override {
        m_game->m_targeting->Reset();
        AITest::TearDown();
    }
    // The two teammates, the enemy soldier and the player's stand-in, with
    // the extra templates given (the tea, the bomb, the dynamite, the cape).
    void Level(const std::vector<std::string>& extras = {}) {
        std::vector<std::pair<std::string, std::vector<PropValue>>> specs = {
            {"molmer", {PropValue::String("behavior", "molmer")}},
            {"q111", {PropValue::String("behavior", "q111")}},
            {"grunt", {}},
            {"trotter", {PropValue::Float("max_health", 100.0f)}}};
        // Three of the extras need a behavior to become the right kind of object. Any other name,
        // such as "molmer_dynamite" or "tower_target", is registered with no properties. A
        // template left out here is how the refusal tests make a creation fail.
        for (const std::string& name : extras) {
            if (name == "pickup_healthytea")
                specs.push_back({name, {PropValue::String("behavior", "pickup_healthytea")}});
            else if (name == "player_tickerbomb")
                specs.push_back({name, {PropValue::String("behavior", "player_tickerbomb")}});
            else if (name == "q111_cape")
                specs.push_back({name, {PropValue::String("behavior", "cloth")}});
            else
                specs.push_back({name, {}});
        }
        Templates(specs);
        m_player = MakeAI(0.0f, 0.0f, 0.0f, "trotter");
        m_game->m_player = m_player;
    }
    // Makes the object through the factory, as a level would, and returns null both when the
    // factory refuses and when the object made is not a T. Callers that depend on the object
    // therefore check the result.
    template <class T>
    T* Create(const char* name, float x, float y) {
        KIV_Matrix at;
        const float position[3] = {x, y, 0.0f};
        KIV_Matrix::SetTranslation(at, position);
        Object* made = CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        return dynamic_cast<T*>(made);
    }
    // Both teammates made by the factory and joined to the player.
    void Team() {
        m_molmer = Create<MolmerObject>("molmer", 10.0f, 10.0f);
        m_q = Create<Q111Object>("q111", -10.0f, 10.0f);
        // Checked before JoinPlayer is called through either pointer. Both teammates exist before
        // the first one joins, so each can find the other as its partner.
        ASSERT_NE(m_molmer, nullptr);
        ASSERT_NE(m_q, nullptr);
        m_molmer->JoinPlayer(m_player);
        m_q->JoinPlayer(m_player);
    }
    // Writes the crosshair record directly, with a null object standing for empty ground. It has
    // to come before the send command, which takes its enemy or its spot from this record when the
    // step runs.
    void Aim(Object* object, float x, float y) {
        TargetRecord* crosshair = m_game->m_targeting->GetCrosshairTarget();
        crosshair->object = object;
        crosshair->point[0] = x;
        crosshair->point[1] = y;
        crosshair->point[2] = 0.0f;
    }
    // Queues the action on whichever teammates exist, then runs a single step, handing it the bomb
    // expert if there is one and the caped companion otherwise. At least one of them must have
    // been made. Queuing alone only sets a flag; the tests read the outcome after the step.
    void Command(int32_t action) {
        for (TeamateObject* mate : {static_cast<TeamateObject*>(m_molmer), static_cast<TeamateObject*>(m_q)})
            if (mate != nullptr) mate->QueueCommand(action);
        Step(m_molmer != nullptr ? static_cast<Object*>(m_molmer) : m_q);
    }
    size_t CountTemplate(const char* name) {
        size_t count = 0;
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(m_objects->GetList(OBJLIST_ALL), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(value);
            // Objects that are no longer alive are not counted even if the list still holds them.
            // The null check must precede the comparison, since a std::string cannot be built from
            // a null pointer.
            if (object->IsAlive() && object->GetTemplateName() != nullptr &&
                std::string(object->GetTemplateName()) == name)
                ++count;
        }
        return count;
    }
    // The angle in degrees between the direction from the centre to the point and the reverse of the front.
    static float AngleFromBehind(const float* centre, const float* point, const float* front) {
        // Works in the ground plane; 0 is straight behind and positive angles run
        // counterclockwise. With front (0, 1) the back direction is -90 degrees, so a point at
        // offset (1, -1), itself at -45, gives 45. The loops below bring differences across the
        // half turn back: with front (1, 0) a raw 354 becomes -6.
        const float dx = point[0] - centre[0], dy = point[1] - centre[1];
        const float back = std::atan2(-front[1], -front[0]);
        float angle = (std::atan2(dy, dx) - back) * 57.29578f;
        while (angle > 180.0f) angle -= 360.0f;
        while (angle < -180.0f) angle += 360.0f;
        return angle;
    }

    // Null until Level, Team or the test itself fills them in. Command relies on that to skip a
    // teammate that was not made.
    Object* m_player = nullptr;
    MolmerObject* m_molmer = nullptr;
    Q111Object* m_q = nullptr;
};

TEST_F(TeammateTest, TheFactoryMakesBothTeammatesArmedOnThePlayersSide) {
    Level();
    Team();
    EXPECT_EQ(m_molmer->GetWeaponBag().GetCurrentWeaponKind(), 12);
    EXPECT_EQ(m_q->GetWeaponBag().GetCurrentWeaponKind(), 13);
    for (TeamateObject* mate : {static_cast<TeamateObject*>(m_molmer), static_cast<TeamateObject*>(m_q)}) {
        EXPECT_TRUE(mate->IsPlayerSide());
        // They look for targets in the AI list but stand in the squad list themselves, which keeps
        // the two from being picked as each other's targets.
        EXPECT_EQ(mate->GetTargetList(), m_objects->GetList(OBJLIST_AI));
        EXPECT_FALSE(mate->IsInList(m_objects->GetList(OBJLIST_AI)));
        EXPECT_TRUE(mate->IsInList(m_objects->GetList(OBJLIST_SQUAD)));
        EXPECT_EQ(mate->GetTeammateState(), TEAMMATE_FOLLOW);
        EXPECT_TRUE(mate->IsDefendingPlayer());
    }
    // Each found the other as its partner, on opposite sides.
    EXPECT_EQ(m_molmer->GetPartner(), m_q);
    EXPECT_EQ(m_q->GetPartner(), m_molmer);
    // Only the side bit is compared, and the two must differ in it. Which of them has it set is
    // left open.
    EXPECT_NE(m_molmer->GetTeammateFlags() & TEAMMATE_OTHER_SIDE,
              m_q->GetTeammateFlags() & TEAMMATE_OTHER_SIDE);
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, OnlyTheTwoTeammateActionsAreQueued) {
    Level();
    Team();
    // The whole flag word is compared, so an ignored action may not disturb any other bit either.
    // No step runs in this test, so the queued bits stay visible, and both commands can be pending
    // at once.
    const uint32_t before = m_molmer->GetTeammateFlags();
    for (int32_t action : {0, 8, 17, 20, 34}) {
        m_molmer->QueueCommand(action);
        EXPECT_EQ(m_molmer->GetTeammateFlags(), before) << action;
    }
    m_molmer->QueueCommand(TEAMMATE_COMMAND_SEND);
    EXPECT_EQ(m_molmer->GetTeammateFlags(), before | TEAMMATE_SEND_QUEUED);
    m_molmer->QueueCommand(TEAMMATE_COMMAND_RETURN);
    EXPECT_EQ(m_molmer->GetTeammateFlags(), before | TEAMMATE_SEND_QUEUED | TEAMMATE_RETURN_QUEUED);
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, SendingAtAnEnemyUnderTheCrosshairMakesBothAttackIt) {
    Level();
    Team();
    auto* enemy = MakeAI(40.0f, 0.0f, 0.0f);
    Aim(enemy, 40.0f, 0.0f);
    // Opened before the command because the line is written while the step inside Command runs.
    ChannelCapture channel;
    Command(TEAMMATE_COMMAND_SEND);
    for (TeamateObject* mate : {static_cast<TeamateObject*>(m_molmer), static_cast<TeamateObject*>(m_q)}) {
        EXPECT_EQ(mate->GetAttackTarget(), enemy);
        EXPECT_NE(mate->GetTeammateFlags() & TEAMMATE_ATTACKING, 0u);
        EXPECT_EQ(mate->GetTarget(), enemy);
        // The step has used up the request: neither queue bit may remain, or the command would be
        // carried out again.
        EXPECT_EQ(mate->GetTeammateFlags() & (TEAMMATE_SEND_QUEUED | TEAMMATE_RETURN_QUEUED), 0u);
    }
    EXPECT_NE(channel.Text().find("teammate text ui_teammate_attack\n"), std::string::npos) << channel.Text();
    m_molmer->Remove();
    m_q->Remove();
    enemy->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, SendingAtEmptyGroundHoldsTheAimPointOnBothSidesOfIt) {
    Level();
    Team();
    Aim(nullptr, 60.0f, -20.0f);
    // Read before the command is given: the teammates must store the player's facing at that
    // moment as the front of the spot they hold, and the angles below are measured against it.
    float front[3];
    m_player->GetForward(front);
    ChannelCapture channel;
    Command(TEAMMATE_COMMAND_SEND);
    EXPECT_NE(channel.Text().find("teammate text ui_teammate_defend_loc\n"), std::string::npos)
        << channel.Text();
    float angles[2];
    int i = 0;
    for (TeamateObject* mate : {static_cast<TeamateObject*>(m_molmer), static_cast<TeamateObject*>(m_q)}) {
        const uint32_t flags = mate->GetTeammateFlags();
        EXPECT_NE(flags & TEAMMATE_HOLDING_SPOT, 0u);
        EXPECT_EQ(flags & (TEAMMATE_DEFENDING_PLAYER | TEAMMATE_RETURNING | TEAMMATE_ATTACKING), 0u);
        EXPECT_FALSE(mate->IsDefendingPlayer());
        EXPECT_FLOAT_EQ(mate->GetGoalLoc()[0], 60.0f);
        EXPECT_FLOAT_EQ(mate->GetGoalLoc()[1], -20.0f);
        EXPECT_FLOAT_EQ(mate->GetDefendFront()[0], front[0]);
        EXPECT_FLOAT_EQ(mate->GetDefendFront()[1], front[1]);
        float spot[3];
        ASSERT_TRUE(mate->FormationPoint((flags & TEAMMATE_OTHER_SIDE) != 0, spot));
        // The offset from the held point (60, -20), hence the plus sign in y. Its length must
        // equal the formation distance, so the spot lies on a circle around the aim point and not
        // around the player.
        const float dx = spot[0] - 60.0f, dy = spot[1] + 20.0f;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), mate->GetFormationDistance(), 1e-3f);
        angles[i++] = AngleFromBehind(mate->GetGoalLoc(), spot, front);
    }
    // One each side, at the formation angle.
    EXPECT_NEAR(std::fabs(angles[0]), 20.0f, 1e-2f);
    // Opposite signs are what proves the two sides: one stands at about +20 degrees and the other
    // at -20. Had both taken the same side, the values compared here would be 40 apart.
    EXPECT_NEAR(angles[0], -angles[1], 1e-2f);
    // They walk there: the spot is farther than the formation distance.
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_MOVE_TO_GOAL);
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, ReturnBringsBothBackToDefendThePlayer) {
    Level();
    Team();
    Aim(nullptr, 60.0f, -20.0f);
    Command(TEAMMATE_COMMAND_SEND);
    // Opened after the send so that the captured text holds only what the return command writes.
    ChannelCapture channel;
    g_kivClock.now += 0.1f;
    Command(TEAMMATE_COMMAND_RETURN);
    for (TeamateObject* mate : {static_cast<TeamateObject*>(m_molmer), static_cast<TeamateObject*>(m_q)}) {
        EXPECT_EQ(mate->GetTeammateFlags() & (TEAMMATE_HOLDING_SPOT | TEAMMATE_ATTACKING), 0u);
        EXPECT_NE(mate->GetTeammateFlags() & TEAMMATE_DEFENDING_PLAYER, 0u);
        EXPECT_TRUE(mate->IsDefendingPlayer());
    }
    EXPECT_NE(channel.Text().find("teammate text ui_teammate_return\n"), std::string::npos) << channel.Text();
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, DefendingThePlayerWaitsOnTheLastUpdate) {
    Level();
    // Made as OpenMolmer so that the last-update time can be set by hand. No step runs in this
    // test, so that time changes only where it is assigned here.
    auto* molmer = Make<OpenMolmer>("molmer", 10.0f, 10.0f);
    molmer->JoinPlayer(m_player);
    auto* attacker = MakeAI(30.0f, 0.0f, 0.0f);
    // Within 10 s of the last update: it turns on the attacker.
    molmer->m_updateLastTime = g_kivClock.now - 5.0f;
    molmer->DefendPlayer(attacker);
    EXPECT_EQ(molmer->GetTarget(), attacker);
    // More than 10 s after it: nothing changes.
    auto* second = MakeAI(25.0f, 0.0f, 0.0f);
    // The last update was set 5 s back, so the gap is now 16 s, past the limit of 10, and the call
    // below must leave the first attacker as the target.
    g_kivClock.now += 11.0f;
    molmer->DefendPlayer(second);
    EXPECT_EQ(molmer->GetTarget(), attacker);
    // Nor while it attacks a commanded target.
    molmer->AttackObject(attacker);
    // Brings the last update back to now, so that the time limit can no longer be the reason for
    // the refusal and only the commanded attack is left to explain it.
    molmer->m_updateLastTime = g_kivClock.now;
    molmer->DefendPlayer(second);
    EXPECT_EQ(molmer->GetTarget(), attacker);
    molmer->Remove();
    attacker->Remove();
    second->Remove();
    m_player->Remove();
}

// A seed whose second draw (the first re-arms the voice gap) lands in [low, high) of 100.
uint32_t SeedSecondDraw(int low, int high) {
    // Tries seeds from 1 upward until one fits, so the range must be one the roll can reach. The
    // shift by 15 divides by 32768: a draw of 23000 gives 2300000 / 32768, which is 70. The
    // generator is left two draws on, so the caller must seed it again with the result before
    // using it.
    for (uint32_t seed = 1;; ++seed) {
        KIV_SRand(seed);
        KIV_RandValue();
        const int roll = (KIV_RandValue() * 100) >> 15;
        if (roll >= low && roll < high) return seed;
    }
}

TEST_F(TeammateTest, ASingleTeammateTakesTheSingleVoiceWeights) {
    Level();
    // The draw 70..74 of 100: alone, the teammate speaks (30 % above 70);
    // with a partner the caped companion has that share (50..75).
    const uint32_t seed = SeedSecondDraw(70, 75);
    Aim(nullptr, 60.0f, -20.0f);
    m_molmer = Create<MolmerObject>("molmer", 10.0f, 10.0f);
    m_molmer->JoinPlayer(m_player);
    EXPECT_EQ(m_molmer->GetPartner(), nullptr);
    // Seeded immediately before the command, so that draws made while creating and joining the
    // teammate cannot shift the roll.
    KIV_SRand(seed);
    Command(TEAMMATE_COMMAND_SEND);
    ASSERT_NE(m_molmer->GetLastVoiceLine(), nullptr);
    EXPECT_EQ(std::string(m_molmer->GetLastVoiceLine()).substr(0, 3), "jon");

    m_q = Create<Q111Object>("q111", -10.0f, 10.0f);
    // The first teammate joined while it was alone and has no partner yet, so it joins again now
    // that the second one exists.
    m_molmer->JoinPlayer(m_player);
    m_q->JoinPlayer(m_player);
    ASSERT_EQ(m_molmer->GetPartner(), m_q);
    g_kivClock.now += 100.0f;  // past the voice gap
    // The same seed gives the same roll as before, so a different speaker can only come from the
    // partner now being there.
    KIV_SRand(seed);
    Command(TEAMMATE_COMMAND_SEND);
    ASSERT_NE(m_q->GetLastVoiceLine(), nullptr);
    EXPECT_EQ(std::string(m_q->GetLastVoiceLine()).substr(0, 2), "Q1");
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, ThePlayerBelowAQuarterHealthGetsOneTea) {
    Level({"pickup_healthytea"});
    m_q = Create<Q111Object>("q111", 10.0f, 0.0f);
    m_q->JoinPlayer(m_player);
    m_player->SetHealth(0.2f * m_player->GetMaxHealth());
    for (int frame = 0; frame < 90; ++frame) Step(m_q);
    EXPECT_EQ(CountTemplate("pickup_healthytea"), 1u);
    EXPECT_NE(m_q->GetTeammateFlags() & TEAMMATE_HEALTH_GIVEN, 0u);
    // The player's health is still low, so the reason for a tea persists through another 90 steps.
    // The count must stay at one because the companion has marked it as given.
    for (int frame = 0; frame < 90; ++frame) Step(m_q);
    EXPECT_EQ(CountTemplate("pickup_healthytea"), 1u);
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, ARefusedTeaIsNotCountedAsGiven) {
    Level();
    m_q = Create<Q111Object>("q111", 10.0f, 0.0f);
    m_q->JoinPlayer(m_player);
    m_player->SetHealth(0.2f * m_player->GetMaxHealth());
    // The tea template was not registered, so its creation is refused. The mark must stay clear,
    // since it records a tea that was really made and not an attempt.
    for (int frame = 0; frame < 90; ++frame) Step(m_q);
    EXPECT_EQ(m_q->GetTeammateFlags() & TEAMMATE_HEALTH_GIVEN, 0u);
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, ALevelWithoutTheCapeTemplateGivesACompanionWithoutCape) {
    Level();
    m_q = Create<Q111Object>("q111", 10.0f, 0.0f);
    ASSERT_NE(m_q, nullptr);
    EXPECT_EQ(m_q->GetCape(), nullptr);
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, TheCapeIsMadeWithTheCompanionAndGoesWithIt) {
    Level({"q111_cape"});
    m_q = Create<Q111Object>("q111", 10.0f, 0.0f);
    ASSERT_NE(m_q, nullptr);
    Object* cape = m_q->GetCape();
    ASSERT_NE(dynamic_cast<ClothObject*>(cape), nullptr);
    // The extra reference keeps the cape's memory valid after its owner is removed, so that
    // IsAlive can still be asked. It is dropped once the checks are done.
    cape->AddReference();
    m_q->Remove();
    EXPECT_FALSE(cape->IsAlive());
    EXPECT_EQ(m_q->GetCape(), nullptr);
    cape->DropReference();
    m_player->Remove();
}

TEST_F(TeammateTest, ThePlantedBombLocksToTheTaggedObjectOnly) {
    Level({"player_tickerbomb", "tower_target"});
    auto* molmer = Make<OpenMolmer>("molmer", 10.0f, 10.0f);
    auto* target = Make<Object>("tower_target", 20.0f, 10.0f);
    target->SetTagValue(77);
    Send(molmer, "make_bomb pelvis");
    Object* bomb = molmer->GetBomb();
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->GetLockParent(), molmer);
    // While carried, the bomb is locked to its maker and kept out of the bombs list.
    EXPECT_FALSE(bomb->IsInList(m_objects->GetList(OBJLIST_BOMBS)));
    // A second event does not make another.
    Send(molmer, "make_bomb pelvis");
    EXPECT_EQ(molmer->GetBomb(), bomb);
    // Without the tagged object the bomb stays in hand.
    molmer->m_objTag = 78;
    Send(molmer, "plant_bomb pelvis");
    EXPECT_EQ(molmer->GetBomb(), bomb);
    EXPECT_EQ(bomb->GetLockParent(), molmer);
    molmer->m_objTag = 77;
    Send(molmer, "plant_bomb pelvis");
    EXPECT_EQ(molmer->GetBomb(), nullptr);
    EXPECT_EQ(bomb->GetLockParent(), target);
    molmer->Remove();
    // Once planted, the bomb no longer belongs to the teammate, whose removal does not take it
    // along, so it is removed separately.
    bomb->Remove();
    target->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, RemovingTheBombExpertReleasesBombAndStick) {
    Level({"player_tickerbomb", "molmer_dynamite"});
    auto* molmer = Make<OpenMolmer>("molmer", 10.0f, 10.0f);
    Send(molmer, "make_bomb pelvis");
    Send(molmer, "make_tnt pelvis");
    Object* bomb = molmer->GetBomb();
    Object* stick = molmer->GetTnt();
    ASSERT_NE(bomb, nullptr);
    ASSERT_NE(stick, nullptr);
    Send(molmer, "make_tnt pelvis");
    EXPECT_EQ(molmer->GetTnt(), stick);
    // Both are held by a reference across the removal, so that the checks below read objects that
    // still exist.
    bomb->AddReference();
    stick->AddReference();
    molmer->Remove();
    EXPECT_FALSE(bomb->IsAlive());
    EXPECT_FALSE(stick->IsAlive());
    EXPECT_EQ(molmer->GetBomb(), nullptr);
    EXPECT_EQ(molmer->GetTnt(), nullptr);
    bomb->DropReference();
    stick->DropReference();
    m_player->Remove();
}

TEST_F(TeammateTest, RefusedBombAndDynamiteLeaveTheHandsEmpty) {
    Level();
    auto* molmer = Make<OpenMolmer>("molmer", 10.0f, 10.0f);
    Send(molmer, "make_bomb pelvis");
    Send(molmer, "make_tnt pelvis");
    EXPECT_EQ(molmer->GetBomb(), nullptr);
    EXPECT_EQ(molmer->GetTnt(), nullptr);
    // With nothing in hand these two events must simply pass; there is no result to compare, only
    // that the calls return.
    Send(molmer, "plant_bomb pelvis");
    Send(molmer, "Fire_tnt pelvis");
    molmer->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, AnActivationTriggerNeedsATowerMarker) {
    // Level is not used here, so no player is made. The templates differ only in the marker tag,
    // which no object in this scene carries.
    Templates({{"molmer", {PropValue::String("behavior", "molmer"), PropValue::Word("receive_trigger_activate", 9)}},
               {"tower_molmer",
                {PropValue::String("behavior", "molmer"), PropValue::Word("receive_trigger_activate", 9),
                 PropValue::Word("tower_marker_tag", 41)}}});
    // Without a marker tag the trigger is dropped (with a warning).
    auto* plain = Create<MolmerObject>("molmer", 0.0f, 0.0f);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetTriggerData(), 0);
    // With one, the trigger starts the walk; no such marker: back to the
    // player, and a retry is pending.
    auto* tower = Create<MolmerObject>("tower_molmer", 10.0f, 0.0f);
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->GetTriggerData(), 9);
    tower->OnTrigger(nullptr, 9);
    // The failed walk leaves the retry mark set but the tower mark clear, so the teammate can
    // still take commands while it waits to try again.
    EXPECT_NE(tower->GetTeammateFlags() & TEAMMATE_TOWER_RETRY, 0u);
    EXPECT_EQ(tower->GetTeammateFlags() & TEAMMATE_TOWER, 0u);
    EXPECT_NE(tower->GetTeammateState(), TEAMMATE_TOWER_WALK);
    EXPECT_TRUE(tower->CanBeCommanded());
    plain->Remove();
    tower->Remove();
}

TEST_F(TeammateTest, WithoutAPlayerTeammatesIdle) {
    Level();
    Team();
    // Only the game's pointer is cleared, after both have joined. The object itself lives on in
    // m_player and is removed at the end.
    m_game->m_player = nullptr;
    float before[3];
    m_molmer->GetLocation(before);
    m_molmer->QueueCommand(TEAMMATE_COMMAND_SEND);
    for (int frame = 0; frame < 60; ++frame) Step(m_molmer);
    float after[3];
    m_molmer->GetLocation(after);
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_FOLLOW);
    EXPECT_NEAR(after[0], before[0], 1e-3f);
    EXPECT_NEAR(after[1], before[1], 1e-3f);
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

// The player's topsy-turvy hangs a teammate (235) through its hit reaction
// (5, then standing up, 10); standing up ends the hang: it is back on guard
// (121) and following the player (1), whole. (The caped companion stands up
// at once; the bomb expert waits for an animation this level lacks.)
TEST_F(TeammateTest, ATopsyTurviedTeammateHangsThroughItsHitReactionAndThenFollowsAgain) {
    FlatGround();
    Level();
    Team();
    m_game->m_aiGlobals.topsyTurvyDuration = 2.0f;
    for (int frame = 0; frame < 10; ++frame) Frame();
    ASSERT_EQ(m_q->GetState(), AI_STATE_GUARD);
    DamageRecord record{};
    record.flags = DAMAGE_TOPSY_TURVY;
    record.part = -1;
    record.originator = record.source = m_player;
    m_q->Damage(&record);
    // Each list starts with the state right after the hit and grows only when a frame ends in a
    // different one, so it holds the order of the states without repeats. The hit itself changes
    // neither state at once: both lists are expected to begin with the old one.
    std::vector<int32_t> hang = {m_q->GetState()}, reaction = {m_q->GetTeammateState()};
    for (int frame = 0; frame < 150; ++frame) {  // five seconds
        Frame();
        if (hang.back() != m_q->GetState()) hang.push_back(m_q->GetState());
        if (reaction.back() != m_q->GetTeammateState()) reaction.push_back(m_q->GetTeammateState());
    }
    EXPECT_EQ(hang, (std::vector<int32_t>{AI_STATE_GUARD, 235, AI_STATE_GUARD}));
    EXPECT_EQ(reaction,
              (std::vector<int32_t>{TEAMMATE_FOLLOW, TEAMMATE_HIT, TEAMMATE_STAND_UP, TEAMMATE_FOLLOW}));
    EXPECT_EQ(m_q->GetHealth(), m_q->GetMaxHealth());
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, HoldingFireDrawsTheTeamInAndTheyGoBackIntoFormationAfterAWhile) {
    Level();
    Team();
    // The fire action on the space bar, held.
    FakeInput input(1);
    // This control system lives on the stack, so the game's own pointer is saved and put back at
    // the end, before the object goes away.
    ControlSystem control(&input);
    ControlSystem* saved = m_game->m_control;
    m_game->m_control = &control;
    control.m_inputActions[0][CONTROL_FIRE] = 57;
    control.m_inputActions[1][CONTROL_FIRE] = 0;
    const auto near = [this](Object* mate) {
        float here[3], there[3];
        mate->GetLocation(here);
        m_player->GetLocation(there);
        return std::hypot(here[0] - there[0], here[1] - there[1]) <= 8.0f;
    };
    // The teammate was made at (10, 10), about 14.1 units from the player at the origin, so it
    // starts outside the 8 units. The later move to (3, 4) puts it 5 units away, inside them.
    ASSERT_FALSE(near(m_molmer));
    ChannelCapture channel;
    Step(m_molmer);
    EXPECT_EQ(m_molmer->GetTeammateFlags() & TEAMMATE_CLOSING_IN, 0u);  // nobody fires yet
    input.Press(0, 57);
    Step(m_molmer);
    EXPECT_NE(m_molmer->GetTeammateFlags() & TEAMMATE_CLOSING_IN, 0u);
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_MOVE_TO_GOAL);
    input.Release(0, 57);
    // Once within 8 units of the player the closing in ends.
    const float beside[3] = {3.0f, 4.0f, 0.0f};
    m_molmer->SetPosition(false, beside);
    Step(m_molmer);  // arrives
    Step(m_molmer);
    ASSERT_TRUE(near(m_molmer));
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_FOLLOW);
    EXPECT_EQ(m_molmer->GetTeammateFlags() & TEAMMATE_CLOSING_IN, 0u);
    EXPECT_NE(m_molmer->GetTeammateFlags() & TEAMMATE_RETURNING, 0u);
    // It stays for its timer (3 to 7 s), then heads back to its side of the formation.
    for (int frame = 0; frame < 80; ++frame) Step(m_molmer);
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_FOLLOW);
    for (int frame = 0; frame < 150 && m_molmer->GetTeammateState() == TEAMMATE_FOLLOW; ++frame)
        Step(m_molmer);
    EXPECT_EQ(m_molmer->GetTeammateState(), TEAMMATE_MOVE_TO_GOAL);
    EXPECT_EQ(m_molmer->GetTeammateFlags() & (TEAMMATE_RETURNING | TEAMMATE_CLOSING_IN), 0u);
    // Its way leads to its side's formation point.
    float spot[3], end[3];
    ASSERT_TRUE(m_molmer->FormationPoint((m_molmer->GetTeammateFlags() & TEAMMATE_OTHER_SIDE) != 0, spot));
    // Checks where the planned path ends instead of walking it, so the result does not depend on
    // how long the way takes.
    ASSERT_TRUE(PathingGrid::GetPathEnd(m_molmer, end));
    EXPECT_NEAR(end[0], spot[0], 1e-3f);
    EXPECT_NEAR(end[1], spot[1], 1e-3f);
    const std::string text = channel.Text();
    EXPECT_NE(text.find("teammate molmer closes in\n"), std::string::npos) << text;
    EXPECT_NE(text.find("teammate molmer returns to formation\n"), std::string::npos) << text;
    // A teammate holding a commanded spot stays there when the player fires.
    Aim(nullptr, 60.0f, -20.0f);
    Command(TEAMMATE_COMMAND_SEND);
    input.Press(0, 57);
    Step(m_molmer);
    EXPECT_EQ(m_molmer->GetTeammateFlags() & TEAMMATE_CLOSING_IN, 0u);
    m_game->m_control = saved;
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, ASnipersHitMakesThePlayerCallOutInsteadOfTheHelpCall) {
    Level();
    Team();
    ProbeAI* sniper = MakeAI(60.0f, 60.0f, 0.0f, "grunt");
    const struct {
        TeamateObject* mate;
        const char* playerLines[2];
        const char* helpPrefix;
    } rows[] = {{m_molmer, {"ROM50103_Sniper", "ROM50104_Sniper"}, "jon"},
                {m_q, {"Q1150092_Sniper", "Q1150093_Sniper"}, "q115"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mate->GetTemplateName());
        AITimers& timers = m_game->m_aiTimers;
        // Last use 1000 s ago with no delay pending leaves both gaps open for each row. When a gap
        // is used, its next delay is drawn from the range in the last two values, which is why at
        // least 240 is expected for the sniper call and at least 30 for the voice.
        timers.sniper = {g_kivClock.now - 1000.0f, 0.0f, 240.0f, 300.0f};
        timers.voice = {g_kivClock.now - 1000.0f, 0.0f, 30.0f, 45.0f};
        DamageRecord shot{};
        shot.flags = DAMAGE_BULLET | DAMAGE_SNIPER_BULLET;
        shot.part = -1;
        shot.amount = 1.0f;
        shot.originator = shot.source = sniper;
        // The pointer itself is kept, and may be null if nothing was said yet. Finding it
        // unchanged after the hit shows that the teammate spoke no new line.
        const char* before = row.mate->GetLastVoiceLine();
        std::string text;
        {
            ChannelCapture channel;
            row.mate->Damage(&shot);
            text = channel.Text();
        }
        // The player calls out; the teammate keeps quiet and the speech gap stays open.
        EXPECT_TRUE(text.find(std::string("player says ") + row.playerLines[0]) != std::string::npos ||
                    text.find(std::string("player says ") + row.playerLines[1]) != std::string::npos)
            << text;
        EXPECT_EQ(row.mate->GetLastVoiceLine(), before);
        EXPECT_GE(timers.sniper.nextDelay, 240.0f);
        EXPECT_EQ(timers.voice.nextDelay, 0.0f);
        // The sniper gap now closed, the next sniper hit brings the teammate's own help call.
        g_kivClock.now += 1.0f;
        row.mate->Damage(&shot);
        ASSERT_NE(row.mate->GetLastVoiceLine(), nullptr);
        const std::string line = row.mate->GetLastVoiceLine();
        EXPECT_EQ(line.substr(0, std::string(row.helpPrefix).size()), row.helpPrefix) << line;
        EXPECT_TRUE(line.find("_help") != std::string::npos || line.find("_Hurt") != std::string::npos) << line;
        EXPECT_GE(timers.voice.nextDelay, 30.0f);
    }
    sniper->Remove();
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

TEST_F(TeammateTest, BothTeammatesSpeakTheSharedVoiceOperationsFromTheirOwnLists) {
    Level();
    Team();
    const struct {
        TeamateObject* mate;
        const char* prefix;
    } rows[] = {{m_molmer, "jon"}, {m_q, "q115"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mate->GetTemplateName());
        auto lastLine = [&row]() {
            const char* line = row.mate->GetLastVoiceLine();
            return line != nullptr ? std::string(line) : std::string();
        };
        const auto lower = [](std::string text) {
            // The cast matters because tolower is undefined for negative values, which a plain
            // char can hold.
            for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
            return text;
        };
        // The plain hurt line at most every 10 s.
        g_kivClock.now += 20.0f;
        row.mate->SayHurt();
        const std::string hurt = lastLine();
        EXPECT_NE(hurt.find("_Hurt"), std::string::npos) << hurt;
        // Both sides are cut to three letters and the line is lowered first, so "q115" is compared
        // as "q11" and a line starting with "Q11" passes too.
        EXPECT_EQ(lower(hurt).substr(0, 3), std::string(row.prefix).substr(0, 3)) << hurt;
        g_kivClock.now += 5.0f;
        // Only 5 s have passed since the hurt line, so the next SayHurt must stay silent. The line
        // in between makes that visible: if the hurt line were spoken again, it would replace the
        // "_Dead" one as the last line.
        row.mate->SayDead();  // a line of another kind in between
        row.mate->SayHurt();
        EXPECT_NE(lastLine().find("_Dead"), std::string::npos) << lastLine();
        // Friendly fire after the speech gap, never on the way to the tower bomb.
        m_game->m_aiTimers.voice = {g_kivClock.now - 1000.0f, 0.0f, 30.0f, 45.0f};
        EXPECT_TRUE(row.mate->SayFriendlyFire());
        EXPECT_NE(lastLine().find("_FriendlyFire"), std::string::npos) << lastLine();
        EXPECT_FALSE(row.mate->SayFriendlyFire());  // the gap is closed now
    }
    m_molmer->Remove();
    m_q->Remove();
    m_player->Remove();
}

}  // namespace
