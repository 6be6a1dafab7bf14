// What the AI classes' traits let them do, in the real game program, each in
// the sample level that shows it: "lev_ai_melee" (a soldier's blows hand to
// hand, a soldier's taunt), "lev_ai_captains" (captains' grenades, their
// hit reactions, all fours and deaths), "lev_ai_posts" (a barricade, a
// machine gun a soldier walks to and mans, a tower a soldier climbs),
// "lev_ai_barricades" (captains peeking and spraying over their walls),
// "lev_ai_scale" (a soldier scaling a wall in a turret mission) and
// "lev_ai_climb" (a soldier climbing the ladder another planted, in a
// turret mission). One game run per level; each test checks one outcome
// of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/shared_run.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

std::string StatesText(const std::vector<int>& states) {
    std::string text;
    for (int s : states) text += std::to_string(s) + " ";
    return text;
}

// Writes the short mission's sample data, the input script (when given) and
// an options file with the auto-aim on (the player's shots go to the
// character it aims at); false, with the run's error, when it cannot.
bool WriteTraitData(SharedRun& run, const std::string& keys) {
    if (!run.WriteSampleData(kShortMissionSeconds)) return false;
    const std::string folder = run.folder.Path();
    if (!keys.empty()) std::ofstream(folder + "/keys.txt") << keys;
    std::filesystem::create_directories(folder + "/SavedGames");
    std::ofstream(folder + "/SavedGames/options.opt", std::ios::binary)
        << SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_autoAim"), true).Content());
    return true;
}

// The frames of the lines from..to that say the AI fires a round.
size_t RoundsFired(const ChannelReader& c, const std::string& ai, size_t from = 0,
                   size_t to = ChannelReader::npos) {
    return c.Count(LineMatch("ai " + ai + " fires round "), from, to);
}

// "lev_ai_melee": the player stands at the origin facing -y, 3000 health,
// and does not fire. Instances: 4 a bow soldier at (0, 7) behind it, 5 a bow
// soldier at (24, -14) with one clip. A run of 6 s of game time.
class AIMeleeRunTest : public SharedRunTest<AIMeleeRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteTraitData(run, "")) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_melee"},
                           {"GAME_QUIT_AFTER_FRAMES=300", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }
};

// The soldier within reach of its blows fires its first burst, then swings
// its bow at the player hand to hand (11) and stays at it, firing no more:
// each blow takes 50 of the player's health, the arrows of the other soldier
// 2 each between them.
TEST_F(AIMeleeRunTest, TheSoldierWithinReachSwingsItsBowEachBlowTakingFifty) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("4");
    ASSERT_GE(states.size(), 3u) << c.LastOf("ai 4 ");
    EXPECT_EQ((std::vector<int>{states[0], states[1], states[2]}), (std::vector<int>{1, 10, 11}))
        << StatesText(states);
    const size_t swings = c.Find(LineIs("ai 4 state 11"));
    EXPECT_GE(RoundsFired(c, "4", 0, swings), 1u);
    EXPECT_EQ(RoundsFired(c, "4", swings), 0u) << c.LastOf("ai 4 fires ");
    const std::vector<size_t> blows = c.FindAll("ai 4 blow at trotter damage 50.0 health ", swings);
    ASSERT_GE(blows.size(), 4u) << c.LastOf("ai 4 ");
    float before = 3000.0f;
    for (size_t i : blows) {
        const float health = c.Number(i, " health ");
        ASSERT_FALSE(std::isnan(health)) << c.Line(i);
        // Only the blow and a few arrows between blows.
        EXPECT_LE(health, before - 50.0f) << c.Near(i);
        EXPECT_GE(health, before - 50.0f - 12.0f) << c.Near(i);
        before = health;
    }
    // The player's last report finds its health down by the blows before it.
    const size_t reported = c.FindLast("player at ");
    ASSERT_NE(reported, ChannelReader::npos);
    const size_t lastBlow = c.FindLast("ai 4 blow at trotter ", reported);
    ASSERT_NE(lastBlow, ChannelReader::npos) << c.Near(reported);
    EXPECT_LE(c.Number(reported, " health "), c.Number(lastBlow, " health ")) << c.Near(reported);
}

// The soldier beyond reach fires its one clip at the player, then taunts it
// (110): it plays one of its taunts and says a taunt line, fires nothing
// while it taunts, and then fights on, firing again.
TEST_F(AIMeleeRunTest, TheSoldierBeyondReachTauntsThePlayerAfterItsClip) {
    const ChannelReader& c = Channel();
    const size_t done = c.Find(LineIs("ai 5 clips done"));
    ASSERT_TRUE(c.Has(LineIs("ai 5 clips done")));
    EXPECT_GE(RoundsFired(c, "5", 0, done), 3u);
    const size_t taunt = c.Find("ai 5 taunts trotter with grunt_bow_taunt", done);
    ASSERT_NE(taunt, ChannelReader::npos) << c.Near(done);
    EXPECT_NE(c.Line(taunt).find("_Taunt"), std::string::npos) << c.Line(taunt);
    const size_t taunting = c.Find(LineIs("ai 5 state 110"), taunt);
    ASSERT_NE(taunting, ChannelReader::npos) << c.Near(taunt);
    const size_t after = c.Find("ai 5 state ", taunting + 1);
    ASSERT_NE(after, ChannelReader::npos) << c.LastOf("ai 5 ");
    EXPECT_EQ(RoundsFired(c, "5", taunting, after), 0u);
    EXPECT_GE(c.Frame(after) - c.Frame(taunting), 10) << "the taunt plays through";
    EXPECT_GE(RoundsFired(c, "5", after), 1u) << "it fights on";
}

// "lev_ai_captains": the player stands at (0, 20) facing -y, 3000 health,
// with the auto-aim on; it fires eight single shots at the captain ahead
// from frame 10, one every 12 frames, and three more from frame 600.
// Instances: 4 the captain ahead at (0.5, 0) (95 health), 5 and 6 captains
// at (16, 12) and (-16, 12). A run of 14 s of game time.
class AICaptainsRunTest : public SharedRunTest<AICaptainsRunTest> {
  public:
    static void Play(SharedRun& run) {
        std::string keys;
        for (int i = 0; i < 8; ++i)
            keys +=
                std::to_string(10 + 12 * i) + " down Mouse1\n" + std::to_string(11 + 12 * i) + " up Mouse1\n";
        for (int i = 0; i < 3; ++i)
            keys += std::to_string(600 + 12 * i) + " down Mouse1\n" + std::to_string(601 + 12 * i) +
                    " up Mouse1\n";
        if (!WriteTraitData(run, keys)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_captains"},
                           {"GAME_QUIT_AFTER_FRAMES=700", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"},
                           "");
    }
};

// The player's shots shake the captain ahead: light hits (303) and, its
// health down to three fifths, a long one (306); each hit takes 10.
TEST_F(AICaptainsRunTest, TheCaptainReactsToTheHitsLightAndLong) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("4");
    const auto light = std::find(states.begin(), states.end(), 303);
    ASSERT_NE(light, states.end()) << StatesText(states);
    EXPECT_NE(std::find(light, states.end(), 306), states.end()) << StatesText(states);
    // Eight shots, then two of the second burst (the last of them takes its last 5).
    EXPECT_EQ(c.Count(LineMatch("projectile hit proj_mgun_bullet on Captain_Target ")), 10u);
}

// At a fifth of its health it goes on all fours (300), lies there (301) for
// seconds while no shot comes, firing nothing, gets up (302) and fights on.
TEST_F(AICaptainsRunTest, AtAFifthOfItsHealthTheCaptainGoesOnAllFoursAndGetsUp) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("4");
    const auto down = std::find(states.begin(), states.end(), 300);
    ASSERT_NE(down, states.end()) << StatesText(states);
    ASSERT_GE(states.end() - down, 4) << StatesText(states);
    EXPECT_EQ(*(down + 1), 301) << StatesText(states);
    EXPECT_EQ(*(down + 2), 302) << StatesText(states);
    const size_t fell = c.Find(LineIs("ai 4 state 300")), lying = c.Find(LineIs("ai 4 state 301"), fell),
                 up = c.Find(LineIs("ai 4 state 302"), lying);
    // The hit that sent it down (reported after its reaction).
    const float health =
        c.Number(c.Find("projectile hit proj_mgun_bullet on Captain_Target", fell), " health ");
    EXPECT_LE(health, 95.0f / 5.0f) << c.Near(fell);
    EXPECT_GE(c.Frame(up) - c.Frame(lying), 150) << "it lies 3 to 7 seconds";
    EXPECT_EQ(RoundsFired(c, "4", fell, up), 0u);
    for (const PlaceReport& r : c.AIReports("4", fell, up)) {
        EXPECT_NEAR(r.x, 0.5f, 0.1f);
        EXPECT_NEAR(r.y, 0.0f, 0.1f);
    }
    EXPECT_GE(RoundsFired(c, "4", up), 1u) << "it fights on";
}

// The second burst kills it: it dies by its death (401), not at once: its
// body lies where it stood, its health gone, for a moment after.
TEST_F(AICaptainsRunTest, TheKilledCaptainDiesByItsDeathAndLiesAMoment) {
    const ChannelReader& c = Channel();
    const size_t killed = c.Find(LineIs("kill Captain_Target by trotter"));
    ASSERT_NE(killed, ChannelReader::npos) << c.LastOf("kill ");
    EXPECT_GE(c.Frame(killed), 600);
    EXPECT_TRUE(c.Has(LineIs("ai 4 state 401"), killed));
    const std::vector<PlaceReport> after = c.AIReports("4", killed);
    ASSERT_FALSE(after.empty()) << c.LastOf("ai 4 ");
    for (const PlaceReport& r : after) {
        EXPECT_EQ(r.state, 401);
        EXPECT_FLOAT_EQ(r.health, 0.0f);
        EXPECT_NEAR(r.x, 0.5f, 0.1f);
        EXPECT_NEAR(r.y, 0.0f, 0.1f);
    }
}

// The captains beside the line of fire open fights with grenades (16):
// thrown at the player, they come down where it stands, and each takes the
// player's health (its blow and its blast) beyond what the captains' rounds
// take.
TEST_F(AICaptainsRunTest, TheCaptainsGrenadesComeDownOnThePlayerAndHurtIt) {
    const ChannelReader& c = Channel();
    size_t throws = 0;
    for (const char* ai : {"5", "6"}) {
        const std::vector<int> states = c.States(ai);
        throws += size_t(std::count(states.begin(), states.end(), 16));
    }
    EXPECT_GE(throws, 2u);
    const std::vector<size_t> landed = c.FindAll("projectile end captain_grenade at ");
    ASSERT_GE(landed.size(), 2u) << c.LastOf("projectile end ");
    for (size_t i : landed) {
        const std::vector<float> at = c.Numbers(i, " at ");
        ASSERT_GE(at.size(), 3u) << c.Line(i);
        EXPECT_LT(std::hypot(at[0], at[1] - 20.0f), 2.0f) << c.Line(i);
    }
    // What the grenades took: the player's health lost besides the rounds' 3
    // each, up to the player's last report (grenades landing after it are
    // not in the health it shows).
    const std::vector<PlaceReport> player = c.PlayerReports();
    ASSERT_GE(player.size(), 2u);
    const size_t last = player.back().line;
    const float lost = player.front().health - player.back().health;
    const float rounds = 3.0f * float(c.Count(LineMatch("projectile hit captain_mg_round on trotter "), 0, last));
    const size_t counted = c.Count(LineMatch("projectile end captain_grenade at "), 0, last);
    ASSERT_GE(counted, 2u) << c.Near(last);
    EXPECT_GT(lost - rounds, 20.0f * float(counted));
}

// "lev_ai_posts": the player stands at (0, 30), 3000 health, and does not
// fire. Instances: 4 a barricade (a wall 4 wide, 1.6 high, x -27..-23 at
// y 11), 5 a rifle soldier at (-25, 4) (rounds of 3); 6 a machine gun
// without a gunner at (20, 12) (rounds of 2), 7 a bow soldier at (20, 16);
// 8 a tower (x -3.5..3.5, y -10..-6, 10 high), 9 a rifle soldier at (0, -2).
// Each soldier has one clip. A run of 14 s of game time.
class AIPostsRunTest : public SharedRunTest<AIPostsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteTraitData(run, "")) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_posts"},
                           {"GAME_QUIT_AFTER_FRAMES=700", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }
};

// Its clip spent, the rifle soldier goes to the barricade (160, 161) and
// stands behind the wall, the wall between it and the player; there it
// reloads (162), hides (163), rises to aim (164) and fires over the wall
// again, never leaving its place.
TEST_F(AIPostsRunTest, TheRifleSoldierFightsFromBehindTheBarricade) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("5");
    const auto go = std::find(states.begin(), states.end(), 160);
    ASSERT_NE(go, states.end()) << StatesText(states);
    ASSERT_GE(states.end() - go, 5) << StatesText(states);
    EXPECT_EQ((std::vector<int>(go, go + 5)), (std::vector<int>{160, 161, 162, 163, 164}))
        << StatesText(states);
    const size_t hidden = c.Find(LineIs("ai 5 state 163"));
    const size_t aims = c.Find(LineIs("ai 5 state 164"), hidden);
    ASSERT_NE(aims, ChannelReader::npos) << c.LastOf("ai 5 ");
    EXPECT_EQ(RoundsFired(c, "5", hidden, aims), 0u) << "it fires nothing while it hides";
    EXPECT_GE(RoundsFired(c, "5", aims), 1u) << "it fires over the wall";
    const std::vector<PlaceReport> behind = c.AIReports("5", hidden);
    ASSERT_FALSE(behind.empty());
    for (const PlaceReport& r : behind) {
        EXPECT_NEAR(r.x, -25.0f, 1.5f) << "behind the wall's middle";
        EXPECT_GT(r.y, 7.5f) << "close to the wall";
        EXPECT_LT(r.y, 10.7f) << "on the wall's far side from the player";
        EXPECT_NEAR(r.z, 0.0f, 0.1f);
    }
}

// The bow soldier walks to the machine gun (123), takes its seat and mans
// it (125): from then on its arrows stop and the gun's rounds, of 2 damage
// each, hit the player.
TEST_F(AIPostsRunTest, TheBowSoldierMansTheMachineGunAndItsRoundsHitThePlayer) {
    const ChannelReader& c = Channel();
    const size_t walks = c.Find(LineIs("ai 7 state 123"));
    ASSERT_NE(walks, ChannelReader::npos) << c.LastOf("ai 7 ");
    const size_t mans = c.Find(LineIs("ai 7 state 125"), walks);
    ASSERT_NE(mans, ChannelReader::npos) << c.LastOf("ai 7 ");
    EXPECT_EQ(c.Count(LineMatch("projectile hit post_gun_round on trotter "), 0, mans), 0u);
    EXPECT_EQ(RoundsFired(c, "7", mans), 0u) << "no arrows from the gun's seat";
    const std::vector<size_t> hits = c.FindAll("projectile hit post_gun_round on trotter damage 2.0 ", mans);
    EXPECT_GE(hits.size(), 10u) << c.LastOf("projectile hit ");
    const std::vector<PlaceReport> seated = c.AIReports("7", mans);
    ASSERT_FALSE(seated.empty());
    for (const PlaceReport& r : seated) {
        EXPECT_EQ(r.state, 125);
        EXPECT_NEAR(r.x, 20.0f, 0.3f);
        EXPECT_NEAR(r.y, 10.5f, 0.3f) << "at the gun's seat";
    }
}

// The other rifle soldier runs to the tower's foot (40, 41), climbs it (its
// scripted climb, 100) and stands on its top, 10 up, inside its walls, and
// fights from there (127, 126, 121), firing at the player again.
TEST_F(AIPostsRunTest, TheRifleSoldierClimbsTheTowerAndFightsFromItsTop) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("9");
    const auto run = std::find(states.begin(), states.end(), 40);
    ASSERT_NE(run, states.end()) << StatesText(states);
    ASSERT_GE(states.end() - run, 6) << StatesText(states);
    EXPECT_EQ((std::vector<int>(run, run + 6)), (std::vector<int>{40, 41, 100, 127, 126, 121}))
        << StatesText(states);
    const size_t climbs = c.Find(LineIs("ai 9 state 100"));
    const size_t guards = c.Find(LineIs("ai 9 state 121"), climbs);
    ASSERT_NE(guards, ChannelReader::npos) << c.LastOf("ai 9 ");
    float highest = 0.0f;
    for (const PlaceReport& r : c.AIReports("9", climbs, guards)) highest = std::max(highest, r.z);
    EXPECT_GT(highest, 10.0f);
    // Standing there once it has settled from the climb's last step (half a second).
    const std::vector<PlaceReport> top = c.AIReports("9", c.FrameStart(c.Frame(guards) + 25));
    ASSERT_GE(top.size(), 3u) << c.LastOf("ai 9 at ");
    for (const PlaceReport& r : top) {
        EXPECT_NEAR(r.z, 10.0f, 0.3f) << "on the tower's top";
        EXPECT_LT(std::fabs(r.x), 3.5f);
        EXPECT_GT(r.y, -10.0f);
        EXPECT_LT(r.y, -6.0f);
    }
    EXPECT_GE(RoundsFired(c, "9", guards), 2u) << "it fights from up there";
    EXPECT_GE(c.Count(LineMatch("projectile hit rifle_round on trotter damage 3.0 "), guards), 1u);
}

// "lev_ai_barricades": the player stands at (0, 30), 5000 health, and does
// not fire. Instances 4, 6, ..., 18: walls 4 wide and 1.6 high at y 11, x
// -35, -25, ..., 35; 5, 7, ..., 19: a captain 7 units behind each (clips of
// two rounds of 3). A run of 60 s of game time.
class AIBarricadesRunTest : public SharedRunTest<AIBarricadesRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteTraitData(run, "")) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_barricades"},
                           {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }

  protected:
    struct Move {
        std::string ai;
        float wallX = 0.0f;
        size_t from = 0, to = 0;  // the line entering the state and the next state's line
    };

    // Every time a captain enters the state, with the wall it hides behind.
    static std::vector<Move> Moves(const ChannelReader& c, int state) {
        std::vector<Move> moves;
        for (int i = 0; i < 8; ++i) {
            const std::string ai = std::to_string(5 + 2 * i);
            for (size_t at : c.FindAll(LineIs("ai " + ai + " state " + std::to_string(state)))) {
                const size_t next = c.Find("ai " + ai + " state ", at + 1);
                if (next != ChannelReader::npos) moves.push_back({ai, -35.0f + 10.0f * float(i), at, next});
            }
        }
        return moves;
    }

    // The captain stood behind the middle of its wall, on the ground, at
    // each report from..to.
    static void ExpectBehindItsWall(const ChannelReader& c, const Move& m, size_t from, size_t to) {
        for (const PlaceReport& r : c.AIReports(m.ai, from, to)) {
            EXPECT_NEAR(r.x, m.wallX, 1.5f) << c.Line(r.line);
            EXPECT_GT(r.y, 7.5f) << c.Line(r.line);
            EXPECT_LT(r.y, 10.7f) << c.Line(r.line);
            EXPECT_NEAR(r.z, 0.0f, 0.1f) << c.Line(r.line);
        }
    }
};

// Now and then a captain hiding behind its wall (163) peeks over it (165)
// instead of rising to aim: the peek plays through, it fires nothing while
// it peeks, and it goes back to hiding or reloading behind the same wall.
TEST_F(AIBarricadesRunTest, ACaptainPeeksOverItsWallFiringNothing) {
    const ChannelReader& c = Channel();
    const std::vector<Move> peeks = Moves(c, 165);
    ASSERT_FALSE(peeks.empty()) << c.LastOf("ai 5 state ");
    for (const Move& m : peeks) {
        const size_t before = c.FindLast("ai " + m.ai + " state ", m.from);
        ASSERT_NE(before, ChannelReader::npos);
        EXPECT_EQ(c.Line(before), "ai " + m.ai + " state 163") << c.Near(m.from);
        const std::string after = c.Line(m.to);
        EXPECT_TRUE(after == "ai " + m.ai + " state 163" || after == "ai " + m.ai + " state 162") << after;
        EXPECT_GE(c.Frame(m.to) - c.Frame(m.from), 20) << "the peek plays through";
        EXPECT_EQ(RoundsFired(c, m.ai, m.from, m.to), 0u) << c.Near(m.from);
        ExpectBehindItsWall(c, m, c.FindLast("ai " + m.ai + " state 16", m.from), m.to + 1);
    }
}

// Now and then it sprays over its wall blind instead (166): it fires no
// aimed round, but its rounds fly straight out ahead of it, over the wall
// toward the player's side, while it stays behind the wall.
TEST_F(AIBarricadesRunTest, ACaptainSpraysRoundsStraightOverItsWall) {
    const ChannelReader& c = Channel();
    const std::vector<Move> sprays = Moves(c, 166);
    ASSERT_FALSE(sprays.empty()) << c.LastOf("ai 5 state ");
    size_t overTheWall = 0;
    for (const Move& m : sprays) {
        EXPECT_EQ(c.Line(c.FindLast("ai " + m.ai + " state ", m.from)), "ai " + m.ai + " state 163");
        EXPECT_EQ(RoundsFired(c, m.ai, m.from, m.to), 0u) << "no aimed round: " << c.Near(m.from);
        ExpectBehindItsWall(c, m, m.from, m.to + 1);
        for (size_t i : c.FindAll("projectile end captain_mg_round at ", m.from, m.to)) {
            const std::vector<float> at = c.Numbers(i, " at ");
            ASSERT_GE(at.size(), 3u) << c.Line(i);
            if (std::fabs(at[0] - m.wallX) < 2.0f && at[1] > 12.0f) ++overTheWall;
        }
    }
    EXPECT_GE(overTheWall, 1u) << c.LastOf("projectile end captain_mg_round");
    EXPECT_EQ(c.Count(LineHas("hit post_barricade")), 0u) << "no round strikes the walls";
}

// "lev_ai_scale", played from the base turret at (0, 0): a soldier at (0,
// -45) has a stone rampart (x -10..10, y -30..-20, 8 high) between it and
// the player, and by its foot, at (0.5, -31.5), the place where the wall
// is scaled. A run of 10 s of game time.
class AIScaleRunTest : public SharedRunTest<AIScaleRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteTraitData(run, "")) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_scale"},
                           {"GAME_QUIT_AFTER_FRAMES=500", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }
};

// With no shot at the player over the rampart, the soldier goes to the
// scaling place (172), climbs (173, then its scripted climb, 100): it
// starts at the rampart's foot, rises above the rampart's top while it
// crosses it, never stepping back, and comes down on the ground behind it,
// on the player's side, where it stands unhurt.
TEST_F(AIScaleRunTest, TheSoldierScalesTheRampartAndComesDownOnThePlayersSide) {
    const ChannelReader& c = Channel();
    EXPECT_EQ(MissingSounds(), "");
    const size_t climb = c.Find(LineMatch("ic 8 mover_grunt_scale"));
    ASSERT_NE(climb, ChannelReader::npos) << c.LastOf("ic ");
    EXPECT_EQ(c.StateText("8"), "1 172 173 100 0") << c.LastOf("ai 8 state ");

    std::vector<PlaceReport> rising;
    for (const PlaceReport& r : c.AIReports("8", climb))
        if (r.state == 100) rising.push_back(r);
    ASSERT_GE(rising.size(), 4u) << c.LastOf("ai 8 at ");
    EXPECT_NEAR(rising.front().x, 0.5f, 1.0f) << c.Line(rising.front().line);
    EXPECT_NEAR(rising.front().y, -31.5f, 1.0f) << c.Line(rising.front().line);
    EXPECT_LT(rising.front().z, 0.5f) << c.Line(rising.front().line);
    const PlaceReport* top = &rising.front();
    for (size_t i = 1; i < rising.size(); ++i) {
        EXPECT_GE(rising[i].y, rising[i - 1].y - 0.1f) << c.Line(rising[i].line);
        if (rising[i].z > top->z) top = &rising[i];
    }
    EXPECT_GT(top->z, 8.0f) << c.Line(top->line);
    EXPECT_GT(top->y, -30.0f) << c.Line(top->line);
    EXPECT_LT(top->y, -20.0f) << c.Line(top->line);

    const std::vector<PlaceReport> all = c.AIReports("8");
    ASSERT_FALSE(all.empty());
    const PlaceReport& last = all.back();
    EXPECT_EQ(last.state, 0) << c.Line(last.line);
    EXPECT_NEAR(last.x, 0.5f, 2.0f) << c.Line(last.line);
    EXPECT_GT(last.y, -20.0f) << c.Line(last.line);
    EXPECT_LT(last.y, -15.0f) << c.Line(last.line);
    EXPECT_NEAR(last.z, 0.0f, 0.3f) << c.Line(last.line);
    EXPECT_FLOAT_EQ(last.health, 50.0f) << c.Line(last.line);
}

// "lev_ai_climb", played from the base turret at (0, 0): a stone rampart
// 12.5 high across y -26 to -20 between the player and the army. A
// platoon's soldier carries a ladder to (20, -50), plants it against the
// rampart's top edge, climbs it over the rampart and dies on the player's
// side, where troops may not stay; its death sends out a second platoon's
// soldier, whose path ends behind the ladder's foot, where it looks for
// cover. A run of 23 s of game time.
class AIClimbRunTest : public SharedRunTest<AIClimbRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteTraitData(run, "")) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_climb"},
                           {"GAME_QUIT_AFTER_FRAMES=1150", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }

  protected:
    // The AI whose first line is "ai <n> <what>" ending so ("" when none),
    // with that line's index.
    static std::string FirstAI(const ChannelReader& c, const std::string& ending, size_t* line = nullptr) {
        for (size_t i : c.FindAll(LineEnds(ending))) {
            if (c.Line(i).rfind("ai ", 0) != 0 && c.Line(i).rfind("ic ", 0) != 0) continue;
            if (line != nullptr) *line = i;
            return c.Word(i, c.Line(i).substr(0, 3));
        }
        return "";
    }
};

// The ladder is planted before anyone climbs it by another's hand: the
// second soldier goes for it (170) only once its planter, which climbed it
// first, has died and gone; the ladder stands against the rampart's top
// edge all the while.
TEST_F(AIClimbRunTest, TheSecondSoldierGoesForTheLadderOnlyOnceItsPlanterIsGone) {
    const ChannelReader& c = Channel();
    EXPECT_EQ(MissingSounds(), "");
    size_t planted = 0, going = 0;
    const std::string planter = FirstAI(c, " mover_grunt_ladder_plant", &planted);
    const std::string ladder = FirstAI(c, " mover_ladder_plant");
    const std::string climber = FirstAI(c, " state 170", &going);
    ASSERT_FALSE(planter.empty()) << c.LastOf("ic ");
    ASSERT_FALSE(ladder.empty()) << c.LastOf("ic ");
    ASSERT_FALSE(climber.empty()) << c.LastOf(LineEnds(" state 170"));
    EXPECT_NE(climber, planter);
    EXPECT_EQ(c.StateText(planter).rfind("1 150 151 100 0 401", 0), 0u) << c.StateText(planter);
    EXPECT_LT(planted, c.Find("ic " + planter + " mover_grunt_ladder_climb"));
    const std::vector<PlaceReport> before = c.AIReports(planter);
    ASSERT_FALSE(before.empty());
    EXPECT_LT(before.back().line, going) << "the planter is still there: " << c.Line(before.back().line);
    EXPECT_EQ(c.Count(LineMatch("ai " + planter + " "), going), 0u) << c.Near(going);

    const std::vector<PlaceReport> stands = c.AIReports(ladder);
    ASSERT_GE(stands.size(), 4u) << c.LastOf("ai " + ladder + " ");
    for (const PlaceReport& r : stands) {
        if (r.state != 0) continue;
        EXPECT_NEAR(r.x, 19.5f, 0.3f) << c.Line(r.line);
        EXPECT_NEAR(r.y, -26.0f, 0.3f) << c.Line(r.line);
        EXPECT_NEAR(r.z, 12.4f, 0.6f) << c.Line(r.line);
    }
    EXPECT_GT(stands.back().line, going) << c.Line(stands.back().line);
}

// The second soldier walks to the ladder's foot (170), climbs it in its
// scripted climb (100): it rises along the ladder's slope from the ground
// at its foot, goes over the rampart above its top, never stepping back,
// and comes down on the ground on the player's side, where it stands (0)
// unhurt.
TEST_F(AIClimbRunTest, TheSecondSoldierClimbsTheLadderOverTheRampart) {
    const ChannelReader& c = Channel();
    size_t going = 0;
    const std::string climber = FirstAI(c, " state 170", &going);
    ASSERT_FALSE(climber.empty()) << c.LastOf(LineEnds(" state 170"));
    EXPECT_EQ(c.StateText(climber).rfind("1 150 151 170 100 0", 0), 0u) << c.StateText(climber);
    const size_t climb = c.Find(LineIs("ic " + climber + " mover_grunt_ladder_climb"), going);
    ASSERT_NE(climb, ChannelReader::npos) << c.LastOf("ic ");

    std::vector<PlaceReport> climbing;
    const PlaceReport* down = nullptr;
    const std::vector<PlaceReport> reports = c.AIReports(climber, climb);
    for (const PlaceReport& r : reports) {
        if (r.state == 100) climbing.push_back(r);
        if (r.state == 0 && down == nullptr) down = &r;
    }
    ASSERT_GE(climbing.size(), 5u) << c.LastOf("ai " + climber + " at ");
    EXPECT_NEAR(climbing.front().x, 20.0f, 1.0f) << c.Line(climbing.front().line);
    EXPECT_NEAR(climbing.front().y, -50.0f, 1.5f) << c.Line(climbing.front().line);
    EXPECT_LT(climbing.front().z, 1.0f) << c.Line(climbing.front().line);
    const PlaceReport* top = &climbing.front();
    size_t onLadder = 0;
    for (size_t i = 0; i < climbing.size(); ++i) {
        const PlaceReport& r = climbing[i];
        if (i > 0) EXPECT_GE(r.y, climbing[i - 1].y - 0.1f) << c.Line(r.line);
        if (r.z > top->z) top = &r;
        if (r.y > -30.0f) continue;
        // On the ladder: on its slope, 12.9 up over 24 units ahead, and
        // higher than before.
        ++onLadder;
        EXPECT_NEAR(r.z, (r.y + 50.0f) * 12.9f / 24.0f, 1.5f) << c.Line(r.line);
        if (i > 0) EXPECT_GT(r.z, climbing[i - 1].z) << c.Line(r.line);
    }
    EXPECT_GE(onLadder, 3u) << c.LastOf("ai " + climber + " at ");
    EXPECT_GT(top->z, 12.5f) << c.Line(top->line);
    const bool overTheRampart = std::any_of(climbing.begin(), climbing.end(), [](const PlaceReport& r) {
        return r.y > -26.0f && r.y < -20.0f && r.z > 12.5f;
    });
    EXPECT_TRUE(overTheRampart) << c.LastOf("ai " + climber + " at ");

    ASSERT_NE(down, nullptr) << c.LastOf("ai " + climber + " at ");
    EXPECT_NEAR(down->x, 19.0f, 2.0f) << c.Line(down->line);
    EXPECT_GT(down->y, -20.0f) << c.Line(down->line);
    EXPECT_LT(down->y, -15.0f) << c.Line(down->line);
    EXPECT_NEAR(down->z, 0.0f, 0.3f) << c.Line(down->line);
    EXPECT_FLOAT_EQ(down->health, 50.0f) << c.Line(down->line);
}

#endif  // GAME_EXECUTABLE

}  // namespace
