// The first mission's soldiers as AI characters in the real game program: the
// navigation grid built over the landscape, and the behaviour states the
// soldiers take, reported on the debug channel; and the AI level, where a
// soldier walks out of a barracks on planned paths.
//
// Each suite plays one game run (SetUpTestSuite) and each of its tests checks
// one outcome of that run.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// The options file with the auto-aim option on: the player's shots go to a
// soldier inside the auto-aim cone below the view centre.
void WriteAutoAimOption(const std::string& folder) {
    std::filesystem::create_directories(folder + "/SavedGames");
    std::ofstream(folder + "/SavedGames/options.opt", std::ios::binary)
        << SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_autoAim"), true).Content());
}

// The fire of one soldier as the channel reports it, checked against its
// properties (clips of 3 to 5 rounds in bursts of 1 or 2): every clip counts
// its rounds down to the last and is followed by a reload or the end of its
// clips, and every burst counts down from at most 2 (and at most the rounds
// left). A reload cut short by a hurt reaction (states 300 to 399) draws no
// new rounds: the next clip is spent at once (a reload or the end of its
// clips with no round fired). Answers the number of whole clips and of
// reloads.
void CheckFire(const ChannelReader& c, const std::string& instance, int* clips, int* reloads) {
    *clips = *reloads = 0;
    int round = 0, burst = 0;
    bool reloading = false, cutShort = false;
    const std::string prefix = "ai " + instance + " ";
    for (size_t i : c.FindAll(prefix)) {
        const std::string rest = c.Line(i).substr(prefix.size());
        const bool shot = rest.rfind("fires round ", 0) == 0 || rest.rfind("shows round ", 0) == 0;
        const float r = c.Number(i, " round "), b = c.Number(i, " burst ");
        if (shot && !std::isnan(r) && !std::isnan(b)) {
            if (round == 0) {
                EXPECT_GE(r, 3) << c.Near(i, 3);  // a clip starts
                EXPECT_LE(r, 5) << c.Near(i, 3);
            } else {
                EXPECT_EQ(r, round - 1) << c.Near(i, 3);
            }
            if (burst <= 1) {
                EXPECT_GE(b, 1) << c.Near(i, 3);  // a burst starts
                EXPECT_LE(b, std::min(2.0f, r)) << c.Near(i, 3);
            } else {
                EXPECT_EQ(b, burst - 1) << c.Near(i, 3);
            }
            round = int(r);
            burst = int(b);
            if (round == 1) ++*clips;
            reloading = cutShort = false;
        } else if ((rest.rfind("reloads clips ", 0) == 0 && !std::isnan(c.Number(i, " clips "))) ||
                   rest == "clips done") {
            if (!(cutShort && round == 0)) {
                EXPECT_EQ(round, 1) << "a reload ends a whole clip\n" << c.Near(i, 5);
            }
            if (rest != "clips done") ++*reloads;
            reloading = rest != "clips done";
            round = burst = 0;
            cutShort = false;
        } else if (const float state = c.Number(i, " state ");
                   reloading && rest.rfind("state ", 0) == 0 && state >= 300 && state < 400) {
            cutShort = true;
        }
    }
}

// The AI made at run time whose state line came just before the channel's
// line, e.g. the troop an "alarm spawn" line reports; "" when there is none.
std::string AIBefore(const ChannelReader& c, size_t line) {
    for (size_t i = line; i-- > 0;) {
        const std::string ai = c.Word(i, "ai ");
        if (LineMatch("ai ")(c.Line(i)) && LineHas(" state ")(c.Line(i)) && !ai.empty() &&
            ai.find_first_not_of("0123456789") == std::string::npos)
            return ai;
    }
    return {};
}

// The first mission as shipped, its player left standing where it starts
// (no input, in fixed 20 ms steps): the two soldiers behind the hut see the
// player and fire at it, clip after clip with reloads between, into the
// hut; the alarm's two generators, beside the pub behind the player's right
// shoulder, send out a bow soldier and a captain, which have a clear line
// to the player past the hut's corner: their shots hit it from the first
// seconds on, and it dies well before the mission's clock would end it: it
// falls as a ragdoll flung by the last shot, watched by the death camera,
// and the mission fails. The run is the same every time: its clock, its
// sound and its random numbers follow the frames.
class AIMissionIdleRunTest : public SharedRunTest<AIMissionIdleRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        // Pictures of the death a second and three seconds after it.
        const std::string folder = run.folder.Path();
        std::ofstream(folder + "/keys.txt")
            << "after camera target trotter bone Camera_start end Camera_end mode 3 path 0\n"
               "50 screenshot death.tga\n150 screenshot dead.tga\n";
        run.game = RunGame(GAME_EXECUTABLE, folder, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=15000", "GAME_DEBUG_PHYSICS_GROUND=0",
                            "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + folder + "/keys.txt"},
                           "end_state 3");
    }

  protected:
    // The player's reports, once a second, with its health.
    static std::vector<PlaceReport> Reports() { return Channel().PlayerReports(); }
    // The last of the player's reports before the one that shows it dead (0
    // when none), and that one (npos when none does).
    static std::pair<size_t, size_t> DeathReports() {
        size_t dead = ChannelReader::npos, lastAlive = 0;
        for (const PlaceReport& r : Reports()) {
            if (r.health <= 0.0f) {
                dead = r.line;
                break;
            }
            lastAlive = r.line;
        }
        return {lastAlive, dead};
    }
};

TEST_F(AIMissionIdleRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The ground of 12 x 12 cells from (-60, -60): a grid from (-70, -70),
// flat, so the ground blocks nothing; the scenery's models mark the five
// cells they stand on as the level loads.
TEST_F(AIMissionIdleRunTest, TheGridOverTheGroundHasTheScenerysCellsBlocked) {
    const ChannelReader& c = Channel();
    EXPECT_NE(c.FindLines({LineEnds("body 1"), LineIs("pathing grid 14 14 blocked 5")}), ChannelReader::npos)
        << c.LastOf("landscape ") << c.LastOf("pathing grid ");
}

// Both soldiers (instances 3 and 4) stand idle where they are placed until
// they see the player, then fire at it from where they stand.
TEST_F(AIMissionIdleRunTest, BothSoldiersStandIdleUntilTheySeeThePlayer) {
    const ChannelReader& c = Channel();
    EXPECT_EQ(c.StateText("3").substr(0, 4), "1 10") << c.LastOf("ai 3 state ");
    const std::string second = c.StateText("4");
    EXPECT_TRUE(second.substr(0, 4) == "1 10" || second.substr(0, 4) == "1 17") << second;
}

// The second soldier, turned away and hearing less far, has not found the
// player itself: the first one's alert (of their alert group), given as it
// spots the player, brings it into the fight 0.25 to 1 s later.
TEST_F(AIMissionIdleRunTest, TheFirstSoldiersAlertBringsTheSecondIntoTheFight) {
    const ChannelReader& c = Channel();
    const size_t spots = c.Find(LineIs("ai 3 state 10"));
    const size_t alerted = c.Find("ai 4 alerted, answers in ");
    ASSERT_TRUE(c.Has("ai 4 alerted, answers in "));
    EXPECT_LT(alerted, spots) << c.Near(alerted);
    const float answerMs = c.Number(alerted, "answers in");
    ASSERT_FALSE(std::isnan(answerMs)) << c.Line(alerted);
    EXPECT_GE(answerMs, 250);
    EXPECT_LE(answerMs, 1000);
    const size_t joins = std::min(c.Find(LineIs("ai 4 state 10")), c.Find(LineIs("ai 4 state 17")));
    ASSERT_NE(joins, ChannelReader::npos) << c.LastOf("ai 4 state ");
    EXPECT_GT(joins, alerted);
    EXPECT_EQ(c.Find("ai 4 state ", alerted + 1), joins) << "no other state on the way\n" << c.Near(alerted);
    // The channel reports the player once a second: at most one report lies
    // within the alert's delay.
    EXPECT_LE(c.Count("player at ", alerted + 1, joins), 1u) << c.Near(alerted);
}

// The mission lets two soldiers fire at a time: each real shot (not a shown
// one) of any AI comes while it holds a firing slot, never more than two are
// held, and the slots change hands, both soldiers getting theirs in turn.
TEST_F(AIMissionIdleRunTest, AtMostTwoSoldiersFireAtATimeTakingTheFiringSlotsInTurn) {
    const ChannelReader& c = Channel();
    std::set<std::string> holding;
    std::map<std::string, int> turns;
    size_t most = 0, outside = 0, lastOutside = 0;
    for (size_t i : c.FindAll("ai ")) {
        const std::string ai = c.Word(i, "ai ");
        if (ai.empty() || ai.find_first_not_of("0123456789") != std::string::npos ||
            !LineMatch("ai " + ai + " ")(c.Line(i)))
            continue;
        const std::string rest = c.Line(i).substr(4 + ai.size());
        if (rest == "takes a firing slot") {
            holding.insert(ai);
            ++turns[ai];
            most = std::max(most, holding.size());
        } else if (rest.rfind("leaves its firing slot", 0) == 0) {
            holding.erase(ai);
        } else if (rest.rfind("fires round ", 0) == 0 && holding.count(ai) == 0) {
            ++outside;
            lastOutside = i;
        }
    }
    EXPECT_EQ(outside, 0u) << "the last shot without a slot:\n" << c.Near(lastOutside);
    EXPECT_EQ(most, 2u) << c.LastOf(LineHas(" firing slot"));
    EXPECT_GE(turns["3"], 1) << c.LastOf("ai 3 takes a firing slot");
    EXPECT_GE(turns["4"], 2) << c.LastOf("ai 4 takes a firing slot");
    EXPECT_GE(c.Count(LineEnds(" leaves its firing slot")), 4u) << c.LastOf(LineHas(" firing slot"));
}

// No AI flips between states: within any second (between two of the
// player's reports) each changes state at most six times. (A soldier whose
// clear-shot test and advance test disagreed once went between firing and
// advancing every frame.) The second an alarm troop appears in is not
// counted: its start (placed, sent along its path, landed, standing) takes
// five changes in three frames before it looks for a target.
TEST_F(AIMissionIdleRunTest, NoSoldierFlipsBetweenStates) {
    const ChannelReader& c = Channel();
    std::map<std::string, int> changes;
    std::set<std::string> seen, starting;
    for (size_t i = 0; i < c.Size(); ++i) {
        if (LineMatch("player at ")(c.Line(i))) {
            changes.clear();
            starting.clear();
            continue;
        }
        const std::string ai = c.Word(i, "ai ");
        if (ai.empty() || ai.find_first_not_of("0123456789") != std::string::npos ||
            !LineMatch("ai " + ai + " state ")(c.Line(i)) || std::isnan(c.Number(i, " state ")))
            continue;
        if (seen.insert(ai).second) starting.insert(ai);
        if (starting.count(ai) != 0) continue;
        EXPECT_LE(++changes[ai], 6) << "ai " << ai << " flips\n" << c.Near(i);
    }
}

// The second soldier fires whole clips, reloads and fires again.
TEST_F(AIMissionIdleRunTest, TheSecondSoldierFiresWholeClipsAndReloads) {
    const ChannelReader& c = Channel();
    int clips = 0, reloads = 0;
    CheckFire(c, "4", &clips, &reloads);
    EXPECT_GE(clips, 3) << c.LastOf("ai 4 fires round 1 ");
    EXPECT_GE(reloads, 2) << c.LastOf("ai 4 reloads ");
    EXPECT_TRUE(c.Has(LineIs("ai 4 clips done")));
}

// Where the player stands, once a second, with its health: from full health
// to none, without a step of its own.
TEST_F(AIMissionIdleRunTest, ThePlayerIsReportedEverySecondFromFullHealthToNone) {
    const std::vector<PlaceReport> reports = Reports();
    ASSERT_GE(reports.size(), 40u) << Channel().LastOf("player at ");
    EXPECT_FLOAT_EQ(reports.front().health, 100.0f);
    EXPECT_FLOAT_EQ(reports.back().health, 0.0f);
}

// Out of the player's sight (it faces away from them) the alarm's two
// generators send their troops, a bow soldier and a captain, which fire
// at the player past the hut's corner: the first shot strikes it within
// the first minute, and most of the troops' shots strike home: their
// shots, not those of soldiers 3 and 4 behind the hut (the hut takes
// those), wear it down.
TEST_F(AIMissionIdleRunTest, TheAlarmsTroopsHitThePlayerWithinTheFirstMinute) {
    const ChannelReader& c = Channel();
    const std::vector<size_t> spawns = c.FindAll("alarm spawn ");
    ASSERT_GE(spawns.size(), 2u) << c.LastOf("alarm ");
    EXPECT_EQ(c.Line(spawns[0]), "alarm spawn grunt seen 0");
    EXPECT_EQ(c.Line(spawns[1]), "alarm spawn captain seen 0");
    const std::vector<PlaceReport> reports = Reports();
    ASSERT_GE(reports.size(), 20u) << c.LastOf("player at ");
    const size_t firstHit = c.Find(LineEnds(" hit trotter"));
    ASSERT_TRUE(c.Has(LineEnds(" hit trotter")));
    EXPECT_LT(firstHit, reports[std::min<size_t>(60, reports.size() - 1)].line)
        << c.LastOf("player at ", 5, 0, firstHit);
    const size_t dead = DeathReports().second;
    size_t troopShots = 0, otherShots = 0;
    for (size_t i : c.FindAll(LineHas(" fires round "), 0, dead)) {
        if (!LineEnds(" at trotter")(c.Line(i))) continue;
        (c.Number(i, "ai ") >= 65536.0f ? troopShots : otherShots) += 1;
    }
    const size_t hits = c.Count(LineEnds(" hit trotter"), 0, dead);
    EXPECT_GT(otherShots, 0u) << "soldiers 3 and 4 fire too";
    EXPECT_GE(hits * 3, troopShots * 2) << troopShots << " shots of the troops, " << hits << " hits\n"
                                        << c.LastOf(LineEnds(" hit trotter"));
    EXPECT_LT(hits, troopShots + otherShots / 4) << c.LastOf(LineEnds(" hit trotter"));
    EXPECT_GT(c.Count(LineEnds(" hit hut"), 0, dead), otherShots / 2) << c.LastOf(LineEnds(" hit hut"));
}

// The captain fires its machine gun at the player: its rounds (its "fire"
// note on its own firing row) strike the player, and it never asks for an
// animation its model lacks.
TEST_F(AIMissionIdleRunTest, TheAlarmsCaptainFiresItsMachineGunAtThePlayer) {
    const ChannelReader& c = Channel();
    const size_t spawn = c.Find(LineIs("alarm spawn captain seen 0"));
    ASSERT_TRUE(c.Has(LineIs("alarm spawn captain seen 0")));
    const std::string captain = AIBefore(c, spawn);
    ASSERT_FALSE(captain.empty()) << c.Near(spawn);
    EXPECT_GE(c.Count(LineMatch("ai " + captain + " fires round ")), 5u) << c.LastOf("ai " + captain + " ");
    EXPECT_GE(c.Count("projectile hit captain_bullet on trotter damage 2.0 "), 5u)
        << c.LastOf("projectile hit captain_bullet ");
    EXPECT_TRUE(c.HasNo("anim_missing captain "));
}

// The mission's soldiers fight from range, as their template binds no
// blows hand to hand and no taunts: the player, standing among their arrows
// until it dies, takes no blow and is never taunted. The alarm's captain,
// whose template binds no grenade throw and no going on all fours, throws
// no grenade and never goes down on all fours, however often it is hit.
TEST_F(AIMissionIdleRunTest, TheSoldiersFightFromRangeAndTheCaptainWithItsGunAlone) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.HasNo(LineHas(" blow at trotter ")));
    EXPECT_TRUE(c.HasNo(LineHas(" taunts trotter ")));
    const size_t spawn = c.Find(LineIs("alarm spawn captain seen 0"));
    ASSERT_TRUE(c.Has(LineIs("alarm spawn captain seen 0")));
    const std::string captain = AIBefore(c, spawn);
    ASSERT_FALSE(captain.empty()) << c.Near(spawn);
    const std::vector<int> states = c.States(captain);
    ASSERT_FALSE(states.empty()) << c.LastOf("ai " + captain + " ");
    for (int state : {16, 300, 301, 302})
        EXPECT_EQ(std::count(states.begin(), states.end(), state), 0)
            << state << "\n"
            << c.LastOf("ai " + captain + " state ", 20);
}

// Standing still, the player dies within a few minutes and the mission
// fails, far from the end of its ten minutes' clock.
TEST_F(AIMissionIdleRunTest, StandingStillThePlayerDiesWithinAFewMinutesAndTheMissionFails) {
    const ChannelReader& c = Channel();
    const std::vector<PlaceReport> reports = Reports();
    const size_t dead = DeathReports().second;
    ASSERT_NE(dead, ChannelReader::npos) << c.LastOf("player at ");
    EXPECT_TRUE(reports.size() <= 180 || dead < reports[180].line) << c.LastOf("player at ", 20);
    EXPECT_TRUE(c.Has(LineIs("end_state 3"), dead));
    EXPECT_TRUE(c.HasNo(LineIs("end_state 2")));
}

// Dead, the player falls as a ragdoll of its nine bodies where it stood, its
// death effect starts and the last shot's push (the shots' impact force,
// along the shot's way, from the troops on its right, and tilted up) flings
// it: by the second of its once-a-second reports after that its middle has
// moved on that way by more than a unit. The camera turns to watch it.
TEST_F(AIMissionIdleRunTest, TheDeadPlayerFallsAsARagdollFlungByTheLastShot) {
    const ChannelReader& c = Channel();
    const std::vector<PlaceReport> reports = Reports();
    ASSERT_FALSE(reports.empty()) << c.LastOf("player ");
    const size_t lastAlive = DeathReports().first;
    const size_t ragdoll = c.Find("player ragdoll bodies 9 at ", lastAlive);
    ASSERT_TRUE(c.Has("player ragdoll bodies 9 at ", lastAlive));
    const std::vector<float> at = c.Numbers(ragdoll, "bodies 9 at "), along = c.Numbers(ragdoll, " along ");
    const std::string effect = c.Word(ragdoll, " effect ");
    const float fling = c.Number(ragdoll, " fling "), body = c.Number(ragdoll, " body ");
    ASSERT_TRUE(at.size() == 3 && along.size() == 3 && !effect.empty() && !std::isnan(fling) &&
                !std::isnan(body))
        << c.Line(ragdoll);
    EXPECT_NEAR(at[0], -2.0f, 0.5f);
    EXPECT_NEAR(at[1], 3.0f, 0.5f);
    EXPECT_EQ(effect, "fx_trotter_death");
    EXPECT_FLOAT_EQ(fling, 8000.0f);
    EXPECT_GE(body, 0) << "a body of the ragdoll takes the push";
    const float flat = std::hypot(along[0], along[1]);
    EXPECT_GT(flat, 0.5f);
    EXPECT_LT(along[0], 0.0f) << "away from the troops on its right";
    EXPECT_GT(along[2], 0.3f);
    EXPECT_TRUE(c.Has("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll));
    const std::vector<std::vector<float>> centers = c.NumbersAfter("player ragdoll center at ", ragdoll);
    ASSERT_GE(centers.size(), 2u) << c.LastOf("player ragdoll ");
    ASSERT_EQ(centers[1].size(), 3u) << c.LastOf("player ragdoll ");
    EXPECT_GT(((centers[1][0] - at[0]) * along[0] + (centers[1][1] - at[1]) * along[1]) / flat, 1.0f)
        << c.LastOf("player ragdoll ");
}

// The fallen player's ragdoll comes to rest on the ground before the
// mission fails: all its bodies lie still, low on the ground, its joints
// holding.
TEST_F(AIMissionIdleRunTest, TheDeadPlayersRagdollComesToRestOnTheGround) {
    const ChannelReader& c = Channel();
    const size_t ragdoll = c.Find("player ragdoll bodies 9 at ");
    ASSERT_TRUE(c.Has("player ragdoll bodies 9 at "));
    const size_t failed = c.Find(LineIs("end_state 3"), ragdoll);
    const size_t rest = c.Find("ragdoll trotter rest_z ", ragdoll);
    ASSERT_TRUE(c.Has("ragdoll trotter rest_z ", ragdoll, failed)) << c.LastOf("player ragdoll ");
    const float low = c.Number(rest, "rest_z "), top = c.Number(rest, "top_z "), gap = c.Number(rest, "gap ");
    EXPECT_GE(low, 0.0f) << c.Line(rest);
    EXPECT_LT(top, 1.5f) << "lying, not standing\n" << c.Line(rest);
    EXPECT_LT(gap, 0.2f) << "its joints hold\n" << c.Line(rest);
    EXPECT_EQ(c.Number(rest, "joints "), 8.0f) << c.Line(rest);
}

// The death is seen: a second and three seconds after it the death camera
// looks at the fallen player from outside every canopy and wall, its chest
// in the picture and the red of its coat round it (the camera inside the
// oak's leaves saw a dark-green wall).
TEST_F(AIMissionIdleRunTest, TheDeathCameraShowsTheFallenPlayer) {
    const ChannelReader& c = Channel();
    for (const char* file : {"death.tga", "dead.tga"}) {
        SCOPED_TRACE(file);
        ShotPoint chest;
        ASSERT_TRUE(c.ShotBone(file, "trotter", "chest", &chest)) << c.LastOf("screenshot ");
        const Screenshot shot(Folder() + "/" + file);
        ASSERT_FALSE(shot.Empty());
        EXPECT_GT(chest.depth, 0.0f);
        EXPECT_TRUE(chest.x > 0.0f && chest.x < float(shot.width) && chest.y > 0.12f * float(shot.height) &&
                    chest.y < 0.88f * float(shot.height))
            << chest.x << " " << chest.y;
        const int x = int(chest.x), y = int(chest.y);
        const int coat = shot.Count(x - 20, x + 21, y - 20, y + 21, [](uint32_t v) {
            const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
            return r > 120 && g < r / 2 && b < r / 2 && std::abs(g - b) < 24;  // not the glass case's pink
        });
        EXPECT_GT(coat, 30) << "the coat round the chest at " << x << " " << y << "\n"
                            << c.Near(c.Shot(file), 3);
    }
}

// The first mission as shipped, fought: the auto-aim option on, in fixed
// 20 ms steps, once the opening shot is over and the alarm's second troop,
// the captain, has come out (the bow soldier came some 20 s before it and
// has been shooting since), the player steps right, clear
// of the hut's corner, turns round to the right to the alarm's troops by
// the pub and holds the machine gun's trigger; then, two seconds after the
// captain dies (a picture of it 0.7 s after its death), it turns most of
// the way back and steps left onto its way again. How far it turned and
// stepped is not the same on every seed (the view turns slower while the
// crosshair holds something, and a hit reaction carries a step on), so it
// steers by what it sees: it turns on slowly to the left until the
// crosshair lies on the far peasant and runs at it, taking the near one on
// its way; with both in tow it stops, turns right until the crosshair lies
// on the dummy far beyond the drop-off, runs into the drop-off and wins
// the mission.
class AIMissionFightRunTest : public SharedRunTest<AIMissionFightRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        const std::string folder = run.folder.Path();
        WriteAutoAimOption(folder);
        const std::string started =
            "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n";
        std::ofstream(folder + "/keys.txt")
            << started << started << "after alarm spawn captain seen 0\n"
            << "1 down D\n21 up D\n22 mouse 10 0\n80 mouse 0 0\n85 down Mouse1\n"
               "after kill captain by trotter\n35 screenshot captain.tga\n"
               "100 up Mouse1\n105 mouse -10 0\n155 mouse 0 0\n161 down A\n191 up A\n196 mouse -3 0\n"
               "after target crosshair peasant_man 31 *\n1 mouse 0 0\n1 down W\n"
               "after peasants carried 2 saved 0 casualties 0\n1 up W\n1 mouse 3 0\n"
               "after target crosshair target_dummy 28 *\n1 mouse 0 0\n1 down W\n";
        run.game = RunGame(GAME_EXECUTABLE, folder, {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=5000", "GAME_DEBUG_PHYSICS_GROUND=0",
                            "GAME_DEBUG_FIXED_STEP_MS=20", "GAME_INPUT_SCRIPT=" + folder + "/keys.txt"},
                           "end_state 2");
    }

  protected:
    // The troop of the alarm's spawn of the template ("grunt" or "captain"),
    // the first one; "" when none came.
    static std::string Troop(const std::string& templateName) {
        const ChannelReader& c = Channel();
        const size_t spawn = c.Find(LineIs("alarm spawn " + templateName + " seen 0"));
        return spawn == ChannelReader::npos ? std::string() : AIBefore(c, spawn);
    }
};

TEST_F(AIMissionFightRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The player's machine gun kills the alarm's first two troops, the bow
// soldier and the captain, each with five bullets of 10 (50 health).
TEST_F(AIMissionFightRunTest, ThePlayerTurnsOnTheTroopsAndItsBulletsKillThem) {
    const ChannelReader& c = Channel();
    for (const std::string name : {"grunt", "captain"}) {
        const std::string troop = Troop(name);
        ASSERT_FALSE(troop.empty()) << name << "\n" << c.LastOf("alarm ");
        const size_t kill = c.Find(LineIs("kill " + name + " by trotter"));
        ASSERT_TRUE(c.Has(LineIs("kill " + name + " by trotter")));
        EXPECT_TRUE(c.Has(LineIs("ai " + troop + " state 401"), kill)) << name;
        std::vector<float> left;
        for (size_t i : c.FindAll("projectile hit proj_mgun_bullet on " + name + " damage 10.0 health "))
            if (left.size() < 5) left.push_back(c.Number(i, " health "));
        EXPECT_EQ(left, (std::vector<float>{40.0f, 30.0f, 20.0f, 10.0f, 0.0f}))
            << c.LastOf("projectile hit proj_mgun_bullet on " + name);
        EXPECT_TRUE(c.HasNo("ai " + troop + " fires ", kill + 1)) << "the dead troop fires no more";
    }
}

// Hit by the player's bullets the captain reacts with its own hit rows
// (303 to 306) and dies by its own death row (401), and it never asks for
// an animation its model lacks; 0.7 s after its death the picture shows it
// down on the ground, its head about as low as its hips.
TEST_F(AIMissionFightRunTest, TheCaptainReactsToHitsAndDiesWithItsOwnAnimations) {
    const ChannelReader& c = Channel();
    const std::string captain = Troop("captain");
    ASSERT_FALSE(captain.empty()) << c.LastOf("alarm ");
    const size_t firstHit = c.Find("projectile hit proj_mgun_bullet on captain ");
    ASSERT_TRUE(c.Has("projectile hit proj_mgun_bullet on captain "));
    // A hit reaction (303 to 306) from the first bullet's frame on, then its death.
    const size_t hitFrame = c.FrameStart(c.Frame(firstHit));
    const size_t hitState = c.Find("ai " + captain + " state 30", hitFrame);
    ASSERT_TRUE(c.Has("ai " + captain + " state 30", hitFrame));
    const float reaction = c.Number(hitState, " state ");
    EXPECT_TRUE(reaction >= 303.0f && reaction <= 306.0f) << c.Line(hitState);
    const std::string states = " " + c.StateText(captain) + " ";
    EXPECT_EQ(states.substr(states.size() - 5), " 401 ") << states;
    EXPECT_TRUE(c.HasNo("anim_missing captain "));

    ShotPoint hips, head;
    ASSERT_TRUE(c.ShotBone("captain.tga", "captain", "pelvis", &hips)) << c.LastOf("screenshot ");
    ASSERT_TRUE(c.ShotBone("captain.tga", "captain", "head", &head));
    ASSERT_GT(hips.depth, 0.0f);
    // Upright, its head stands 1.6 above its hips, kSoldierSize times over
    // (the mission's characters are man-sized): about 330 pixels a unit one
    // unit away.
    const float upright = 1.6f * kSoldierSize * 330.0f / hips.depth;
    EXPECT_LT(std::fabs(head.y - hips.y), 0.4f * upright) << c.Near(c.Shot("captain.tga"));
}

// Both peasants carried into the drop-off win the mission: no failure.
TEST_F(AIMissionFightRunTest, ThePlayerCarriesThePeasantsToTheDropOffAndWins) {
    const ChannelReader& c = Channel();
    const size_t saved = c.Find(LineIs("peasants carried 0 saved 2 casualties 0"));
    ASSERT_TRUE(c.Has(LineIs("peasants carried 0 saved 2 casualties 0")));
    EXPECT_TRUE(
        c.Has(LineIs("end_state 2"), c.FindLast(LineIs("peasants carried 2 saved 0 casualties 0"), saved)));
    EXPECT_TRUE(c.HasNo(LineIs("end_state 3")));
}

// The win does not hang on the troops' aim: had every shot the alarm's
// troops fired at the player before the win struck it (2 each), it would
// still have had more than 40 of its 100 health (the shots of soldiers 3
// and 4 go into the hut, which stands between them and the player), and it
// has; the bow soldier's arrows of the 20 s before the captain came took
// what it lost.
TEST_F(AIMissionFightRunTest, TheWinHasMarginWhereverTheTroopsShotsGo) {
    const ChannelReader& c = Channel();
    const size_t won = c.Find(LineIs("end_state 2"));
    ASSERT_TRUE(c.Has(LineIs("end_state 2")));
    size_t shots = 0;
    for (size_t i : c.FindAll(LineHas(" fires round "), 0, won))
        if (LineEnds(" at trotter")(c.Line(i)) && c.Number(i, "ai ") >= 65536.0f) ++shots;
    EXPECT_LT(2 * shots, 60u) << c.LastOf(LineHas(" fires round "), 20, 0, won);
    const std::vector<PlaceReport> reports = c.PlayerReports(0, won);
    ASSERT_FALSE(reports.empty()) << c.LastOf("player at ");
    EXPECT_GT(reports.back().health, 40.0f) << c.LastOf("player at ", 5, 0, won);
}

// A generator the player sees sends no troops: while the player faces the
// two (from its turn until it turns back) none comes, though the troops
// it killed left room for more.
TEST_F(AIMissionFightRunTest, WhileThePlayerFacesTheGeneratorsNoTroopsCome) {
    const ChannelReader& c = Channel();
    const size_t turned = c.Find(LineIs("action ControlActionTurnRight"));
    const size_t back = c.Find(LineIs("action ControlActionTurnLeft"), turned);
    ASSERT_NE(back, ChannelReader::npos) << c.LastOf("action ");
    EXPECT_TRUE(c.Has(LineIs("kill captain by trotter"), turned, back));
    EXPECT_TRUE(c.HasNo("alarm spawn ", turned, back));
}

// The AI level: a barracks releases a soldier at the mission's start, who
// walks out through its exit and on into the open, round the rock wall in
// its way (paths the grid plans), then stands idle. The ground's rock tiles
// block their cells and the cells their edges touch, and the barracks' model
// marks the four it stands on. The player's view once the soldier stands
// shows both: the barracks' sunlit walls and the soldier's blue uniform.
class AIWalkRunTest : public SharedRunTest<AIWalkRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        run.game = RunGame(
            GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_walk"},
            {"GAME_QUIT_AFTER_FRAMES=900", "GAME_SCREENSHOT=walk.tga", "GAME_SCREENSHOT_TIME=8.5"}, "");
    }
};

TEST_F(AIWalkRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The rock strip and the rock wall of seven tiles: 28 cells.
TEST_F(AIWalkRunTest, TheRockTilesAndTheBarracksBlockTheirCells) {
    const ChannelReader& c = Channel();
    EXPECT_NE(c.FindLines({LineEnds("body 1"), LineIs("pathing grid 14 14 blocked 28")}), ChannelReader::npos)
        << c.LastOf("landscape ") << c.LastOf("pathing grid ");
}

// Made idle, sent out through the exit, on into the open, idle where the
// path ends (where it may then see the player watching and fire at it). The
// soldier, made at run time, has a number of its own. The wall stands across
// its way: the search plans a way round it (more than the one waypoint of a
// straight line).
TEST_F(AIWalkRunTest, TheSoldierWalksOutOnAPlannedPathAndStandsIdle) {
    const ChannelReader& c = Channel();
    const std::vector<std::string> made = c.RunTimeAIs();
    ASSERT_EQ(made.size(), 1u) << c.LastOf("ai ");
    const std::string states = c.StateText(made[0]);
    EXPECT_TRUE(states == "1 90 91 1" || states == "1 90 91 1 10") << c.LastOf("ai " + made[0] + " state ");
    const std::vector<float> waypoints = c.ValuesAfter("path " + made[0] + " waypoints ");
    ASSERT_FALSE(waypoints.empty()) << c.LastOf("path ");
    EXPECT_GE(*std::max_element(waypoints.begin(), waypoints.end()), 2.0f) << c.LastOf("path ");
}

TEST_F(AIWalkRunTest, TheViewShowsTheBarracksSunlitWallsAndTheSoldiersUniform) {
    const ChannelReader& c = Channel();
    const Screenshot shot(Folder() + "/walk.tga");
    ASSERT_FALSE(shot.Empty());
    ASSERT_TRUE(c.Has(LineIs("screenshot walk.tga")));
    ShotPoint barracks, pelvis;
    ASSERT_TRUE(c.ShotObject("walk.tga", "barracks", &barracks)) << c.LastOf("shot_object ");
    const auto wall = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return r > 0x80 && r > g && g > b && r - b > 0x30;
    };
    const int bx = int(barracks.x), by = int(barracks.y);
    EXPECT_GT(shot.Count(bx - 30, bx + 30, by - 10, by + 10, wall), 300) << bx << " " << by;
    const std::vector<std::string> made = c.RunTimeAIs();
    ASSERT_EQ(made.size(), 1u) << c.LastOf("ai ");
    ASSERT_TRUE(c.ShotBone("walk.tga", "grunt " + made[0], "pelvis", &pelvis))
        << c.LastOf("shot_bone grunt ");
    const auto uniform = [](uint32_t v) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        return b > 0x40 && b > 2 * r && b > 2 * g;
    };
    const int sx = int(pelvis.x), sy = int(pelvis.y);
    EXPECT_GT(shot.Count(sx - 6, sx + 6, sy - 8, sy + 8, uniform), 5) << sx << " " << sy;
}

// A level of the player facing two soldiers on flat ground, its machine gun's
// trigger held from the first frame: the soldiers spot it and shoot at it,
// and it shoots one of them dead, which drops its pickup; the kill is
// reported. Then the player lets go and steps to its left, so that the
// camera behind it sees the dead soldier lying where it fell, played down
// by its death animation.
class AIFightRunTest : public SharedRunTest<AIFightRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        // The level's two soldiers stand within the machine gun's reach; the
        // player faces -y, towards them, with the auto-aim option on: the first
        // soldier stands below the view centre, inside the auto-aim cone, so the
        // shots go to it, and the second, within hearing, keeps shooting at the
        // player.
        const std::string folder = run.folder.Path();
        WriteAutoAimOption(folder);
        std::ofstream(folder + "/keys.txt") << "1 down Mouse1\n160 up Mouse1\n160 down A\n";
        run.game = RunGame(GAME_EXECUTABLE, folder, {"lev_ai_fight"},
                           {"GAME_QUIT_AFTER_FRAMES=900", "GAME_INPUT_SCRIPT=" + folder + "/keys.txt",
                            "GAME_SCREENSHOT=standing.tga,dead.tga", "GAME_SCREENSHOT_TIME=0.9,1.8"},
                           "screenshot dead.tga");
    }
};

TEST_F(AIFightRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

TEST_F(AIFightRunTest, TheSoldiersShootAtThePlayerWhoKillsOneThatDropsItsPickup) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Has(LineEnds(" at trotter")));
    EXPECT_TRUE(c.Has("projectile end grunt_arrow at "));
    EXPECT_TRUE(c.Has(LineIs("kill Grunt_Soldier by trotter")));
    EXPECT_TRUE(c.Has(LineIs("pickup drop pickup_health_1")));
    // The soldier shot dead says its death line (one of its voice's), which the level holds.
    const size_t said = c.Find(LineHas(" says "));
    ASSERT_NE(said, ChannelReader::npos) << c.LastOf(LineHas("ai "));
    const std::string& line = c.Line(said);
    EXPECT_EQ(strncasecmp(line.c_str() + line.find(" says ") + 6, "gr", 2), 0) << c.Near(said);
}

// The auto-aim walk found the first soldier below the view centre: the
// targeting's auto-aim record held it before it died.
TEST_F(AIFightRunTest, TheAutoAimHeldTheFirstSoldierBeforeItDied) {
    const ChannelReader& c = Channel();
    const size_t autoAimed = c.Find(LineEnds(" auto Grunt_Soldier 4"));
    EXPECT_LT(autoAimed, c.Find("ai 4 state 401"))
        << c.LastOf("target crosshair ") << c.LastOf("ai 4 state ");
}

// The first soldier, hit, reacted (and, recovered between the hits, may have
// gone on at the player and reacted again) and died by its death animation.
// Its light hits (the machine gun's 10, at its lowest hit level) turn into a
// long reaction (306) once its health is down to 60 % of its 120 or less:
// the bullet before it left 72 or less, and it gets up from it to go on at
// the player (60).
TEST_F(AIFightRunTest, TheHitSoldierReactsTakesALongReactionWhenWeakAndDies) {
    const ChannelReader& c = Channel();
    const std::string states = c.StateText("4");
    EXPECT_EQ(states.substr(0, 8), "1 10 303") << states;
    EXPECT_EQ(states.size() >= 4 ? states.substr(states.size() - 4) : states, " 401") << states;
    EXPECT_NE((" " + states + " ").find(" 303 306 60 "), std::string::npos) << states;
    const size_t longState = c.Find(LineIs("ai 4 state 306"));
    ASSERT_TRUE(c.Has(LineIs("ai 4 state 306")));
    const std::string hitLine = "projectile hit proj_mgun_bullet on Grunt_Soldier damage 10.0 health ";
    const size_t lastHit = c.FindLast(hitLine, longState);
    ASSERT_NE(lastHit, ChannelReader::npos) << c.Near(longState);
    EXPECT_LE(c.Number(lastHit, " health "), 72.0f) << c.Near(lastHit);
}

// Standing, its head is well above its hips on the screen; dead, it lies
// along the ground, head and hips at about one height, its dark body there
// in the picture.
TEST_F(AIFightRunTest, TheDeadSoldierLiesAlongTheGroundInThePicture) {
    const ChannelReader& c = Channel();
    ShotPoint hip, head;
    ASSERT_TRUE(c.ShotBone("standing.tga", "Grunt_Soldier 4", "pelvis", &hip)) << c.LastOf("screenshot ");
    ASSERT_TRUE(c.ShotBone("standing.tga", "Grunt_Soldier 4", "head", &head));
    const float standingHeight = head.y - hip.y;
    EXPECT_GT(standingHeight, 10.0f);
    EXPECT_LT(c.Find("ai 4 state 401"), c.Find(LineIs("screenshot dead.tga")))
        << c.LastOf("ai 4 state ") << c.LastOf("screenshot ");
    ASSERT_TRUE(c.ShotBone("dead.tga", "Grunt_Soldier 4", "pelvis", &hip)) << c.LastOf("screenshot ");
    ASSERT_TRUE(c.ShotBone("dead.tga", "Grunt_Soldier 4", "head", &head));
    EXPECT_LT(std::fabs(head.y - hip.y), standingHeight * 0.4f) << c.Near(c.Shot("dead.tga"));
    const Screenshot dead(Folder() + "/dead.tga");
    ASSERT_FALSE(dead.Empty());
    const int midX = int((hip.x + head.x) / 2.0f), midY = int((hip.y + head.y) / 2.0f);
    const int dark = dead.Count(midX - 15, midX + 15, midY - 8, midY + 8, [](uint32_t v) {
        return (v >> 16 & 0xFF) < 60 && (v >> 8 & 0xFF) < 60 && (v & 0xFF) < 60;
    });
    EXPECT_GT(dark, 20) << "the body at " << midX << " " << midY;
}

// A soldier placed high above the ground falls (the falling state), lands
// and takes up again the state it fell from.
TEST(AIRunTest, ASoldierPlacedInTheAirFallsAndLandsIntoItsState) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_drop"}, {"GAME_QUIT_AFTER_FRAMES=150"}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    // The soldier is the level's instance 3.
    EXPECT_EQ(c.StateText("3").substr(0, 7), "1 130 1") << c.LastOf("ai 3 ");
}

// The places of the lines of an AI that start with what (e.g. "flight at ")
// in [from, to), each as x, y, z.
std::vector<std::array<float, 3>> PlacesOf(const ChannelReader& c, const std::string& ai,
                                           const std::string& what, size_t from = 0,
                                           size_t to = ChannelReader::npos) {
    std::vector<std::array<float, 3>> places;
    const std::string prefix = "ai " + ai + " " + what;
    for (const std::vector<float>& p : c.NumbersAfter(prefix, from, to)) {
        EXPECT_GE(p.size(), 3u) << prefix;
        if (p.size() >= 3) places.push_back({p[0], p[1], p[2]});
    }
    return places;
}

// Where an AI's line (e.g. "ai 7 lands at x y z") puts it; false when it is not such a line.
bool PlaceOn(const ChannelReader& c, size_t line, std::array<float, 3>* place) {
    const std::vector<float> p = c.Numbers(line, " at ");
    if (p.size() < 3) return false;
    *place = {p[0], p[1], p[2]};
    return true;
}

// The jet-pack level: the soldier wearing a jet pack, shot by the player,
// recovers from its hits by advancing on the player: it takes off with its
// jet pack for the jump marker 60 units behind it (a hop, 196 or 197), rises
// on the arc that the hop's formula gives (horizontal speed twice its move
// speed, 20; gravity its anti-gravity, half of the property 1.0, times the
// world's 64.3481) well clear of the ground, lands at the marker (191) and
// goes back into the fight (195). A second one glides down from a block; a
// third hops at the player from far off behind it.
class AIJetPackRunTest : public SharedRunTest<AIJetPackRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        const std::string folder = run.folder.Path();
        // The auto-aim option on, so that the burst finds the soldier below the view centre.
        WriteAutoAimOption(folder);
        // A short burst.
        std::ofstream(folder + "/keys.txt") << "1 down Mouse1\n40 up Mouse1\n";
        run.game = RunGame(GAME_EXECUTABLE, folder, {"lev_ai_jet"},
                           {"GAME_QUIT_AFTER_FRAMES=900", "GAME_INPUT_SCRIPT=" + folder + "/keys.txt"}, "");
    }

  protected:
    // The world's gravity under half of the jet pack's anti-gravity.
    static constexpr float kGravity = 64.3481f * 0.5f;
};

TEST_F(AIJetPackRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The jet-pack troopers are captains: they fire the captain's machine-gun
// rounds, never the bow soldiers' arrows, and every row they play (the
// captain's hops, glides and landings among them) has its animation.
TEST_F(AIJetPackRunTest, TheJetPackTroopersAreCaptainsWithTheCaptainsGunAndRows) {
    const ChannelReader& c = Channel();
    EXPECT_GE(c.Count(LineHas("projectile end captain_bullet ")), 3u) << c.LastOf("projectile end ");
    EXPECT_EQ(c.Count(LineHas("projectile end grunt_arrow ")), 0u);
    for (const char* trooper : {"jet_soldier", "jet_hopper"})
        EXPECT_TRUE(c.HasNo(LineHas(std::string("anim_missing ") + trooper + " ")))
            << c.LastOf(LineHas("anim_missing "));
}

TEST_F(AIJetPackRunTest, TheShotSoldierHopsClearOfTheGroundToItsMarkerAndLands) {
    const ChannelReader& c = Channel();
    // The soldier is the level's instance 4 (after the mission, the globals and the player).
    const std::string states = " " + c.StateText("4") + " ";
    size_t takeOff = states.find(" 197 ");
    if (takeOff == std::string::npos) takeOff = states.find(" 196 ");
    ASSERT_NE(takeOff, std::string::npos) << states;
    const size_t landed = states.find(" 191 ", takeOff);
    ASSERT_NE(landed, std::string::npos) << states;
    EXPECT_EQ(states.substr(landed, 9), " 191 195 ") << states;

    // The flight: from where it took off, as high as it rose, where it landed.
    const std::vector<std::array<float, 3>> flight = PlacesOf(c, "4", "flight at ");
    ASSERT_GT(flight.size(), 10u) << c.LastOf("ai 4 flight at ");
    const std::array<float, 3> from = flight.front();
    float top = -1e9f;
    for (const auto& p : flight) top = std::max(top, p[2]);
    const float ground = from[2];
    std::array<float, 3> to{};
    ASSERT_TRUE(PlaceOn(c, c.Find("ai 4 lands at "), &to)) << c.LastOf("ai 4 ");
    EXPECT_LT(std::hypot(to[0] - 0.0f, to[1] + 60.0f), 3.0f) << "at the marker";
    // The top of the arc from the start to the marker: gravity g, horizontal
    // speed v over the distance d take d / v seconds, half of them rising:
    // g (d / v)^2 / 8.
    const float v = 2.0f * 20.0f;
    const float d = std::hypot(from[0] - 0.0f, from[1] + 60.0f);
    const float apex = kGravity * (d / v) * (d / v) / 8.0f;
    EXPECT_GT(apex, 5.0f);
    EXPECT_GT(top - ground, 0.75f * apex) << "apex " << apex << " from " << from[1];
    EXPECT_LT(top - ground, 1.25f * apex) << "apex " << apex;
}

// The second jet-pack soldier (instance 7) stands on the stone block at
// (-60, -50), 3 high. Advancing on the player from the block (188), far from
// it, it launches into a glide (189) towards the player, flies over the open
// ground, lands (191) near the player and fights on (195).
TEST_F(AIJetPackRunTest, ASoldierOnABlockGlidesDownToThePlayer) {
    const ChannelReader& c = Channel();
    const std::string glider = " " + c.StateText("7") + " ";
    const size_t advance = glider.find(" 188 ");
    ASSERT_NE(advance, std::string::npos) << glider;
    EXPECT_EQ(glider.substr(advance, 17), " 188 189 191 195 ") << glider;
    const size_t glide = c.Find(LineIs("ai 7 state 189")), down = c.Find("ai 7 lands at ");
    ASSERT_TRUE(glide != ChannelReader::npos && down != ChannelReader::npos && glide < down)
        << c.LastOf("ai 7 ");
    const std::vector<std::array<float, 3>> path = PlacesOf(c, "7", "flight at ", glide, down);
    ASSERT_GT(path.size(), 20u) << c.Near(glide);
    std::array<float, 3> end{};
    ASSERT_TRUE(PlaceOn(c, down, &end)) << c.Line(down);
    // It leaves from the top of the block, rises above it and stays clear of
    // the ground until it is about to land (within 8 units of where it lands).
    // (It launches as it steps off the block's edge, 4 units from the middle.)
    EXPECT_LT(std::abs(path.front()[0] + 60.0f), 6.0f);
    EXPECT_LT(std::abs(path.front()[1] + 50.0f), 6.0f);
    EXPECT_GT(path.front()[2], 2.7f);
    float highest = 0.0f;
    for (const auto& p : path) {
        highest = std::max(highest, p[2]);
        if (std::hypot(p[0] - end[0], p[1] - end[1]) > 8.0f) {
            EXPECT_GT(p[2], 1.0f) << p[0] << " " << p[1];
        }
    }
    EXPECT_GT(highest, path.front()[2] + 0.5f);
    EXPECT_GT(std::hypot(end[0] + 60.0f, end[1] + 50.0f), 50.0f) << "a long glide";
    EXPECT_LT(std::hypot(end[0], end[1] - 13.0f), 30.0f) << "near the player";
    EXPECT_LT(std::abs(end[2]), 1.0f) << "on the ground";
}

// The third (instance 8), behind the player at (75, 75), with the hop range
// of its kind (125 to 300 units): reloading after its first clip it advances
// on the player with a hop at it (196), to the jump marker (0, -30) 43 units
// from the player; past the top of its arc it glides (189) onto the marker,
// lands (191) and fights on (195).
TEST_F(AIJetPackRunTest, ASoldierFarBehindHopsAtThePlayerAndGlidesOntoTheMarker) {
    const ChannelReader& c = Channel();
    const std::string hopper = " " + c.StateText("8") + " ";
    const size_t hop = hopper.find(" 196 ");
    ASSERT_NE(hop, std::string::npos) << hopper;
    EXPECT_EQ(hopper.substr(hop, 17), " 196 189 191 195 ") << hopper;
    const size_t hopAt = c.Find(LineIs("ai 8 state 196")), hopDown = c.Find("ai 8 lands at ", hopAt);
    ASSERT_TRUE(hopAt != ChannelReader::npos && hopDown != ChannelReader::npos) << c.LastOf("ai 8 ");
    const std::vector<std::array<float, 3>> arc = PlacesOf(c, "8", "flight at ", hopAt, hopDown);
    ASSERT_GT(arc.size(), 20u) << c.Near(hopAt);
    std::array<float, 3> landed{};
    ASSERT_TRUE(PlaceOn(c, hopDown, &landed)) << c.Line(hopDown);
    EXPECT_LT(std::hypot(arc.front()[0] - 75.0f, arc.front()[1] - 75.0f), 4.0f) << "from where it stood";
    // The top of the arc: its hop flies at twice its move speed (60) under
    // half the world's gravity, the same formula as the first soldier's.
    const float hopD = std::hypot(75.0f - 0.0f, 75.0f + 30.0f), hopV = 2.0f * 60.0f;
    const float hopApex = kGravity * (hopD / hopV) * (hopD / hopV) / 8.0f;
    float hopTop = 0.0f;
    for (const auto& p : arc) {
        hopTop = std::max(hopTop, p[2]);
        // Clear of the ground between its take-off and its landing.
        if (std::hypot(p[0] - landed[0], p[1] - landed[1]) > 8.0f &&
            std::hypot(p[0] - arc.front()[0], p[1] - arc.front()[1]) > 8.0f) {
            EXPECT_GT(p[2], 1.0f) << p[0] << " " << p[1];
        }
    }
    EXPECT_GT(hopTop, 0.75f * hopApex) << "apex " << hopApex;
    EXPECT_LT(hopTop, 1.25f * hopApex) << "apex " << hopApex;
    EXPECT_LT(std::hypot(landed[0] - 0.0f, landed[1] + 30.0f), 3.0f) << "at the marker";
    EXPECT_LT(std::abs(landed[2]), 1.0f) << "on the ground";
}

// The hit-and-death level (4 s of game time): the player at (0, 13) facing -y
// fires its machine gun from the start, the auto-aim option on. Instances: 4
// a soldier at (0, 5) whose every hit is a heavy one (its hit levels 2 and 5,
// below the gun's 10), 60 health; 5 a jet-pack soldier at (0, -2) (400
// health) whose jump marker lies at (0, -62); 7 a barracks at (20, -10) that
// the mission's start brings down, letting out a soldier that leaps at the
// player and tossing others out.
class AIHitsRunTest : public SharedRunTest<AIHitsRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        const std::string folder = run.folder.Path();
        WriteAutoAimOption(folder);
        std::ofstream(folder + "/keys.txt") << "1 down Mouse1\n";
        run.game = RunGame(GAME_EXECUTABLE, folder, {"lev_ai_hits"},
                           {"GAME_QUIT_AFTER_FRAMES=300", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + folder + "/keys.txt"},
                           "");
    }
};

TEST_F(AIHitsRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The soldier in front: each hit it reacts to is a heavy one (305), and it
// fights on between them until the player's bullets kill it.
TEST_F(AIHitsRunTest, EveryHitOfTheSoldierInFrontIsAHeavyOneUntilItDies) {
    const ChannelReader& c = Channel();
    const std::string front = " " + c.StateText("4") + " ";
    EXPECT_EQ(front.substr(0, 10), " 1 10 305 ") << front;
    EXPECT_EQ(front.find(" 303 "), std::string::npos) << front;
    EXPECT_EQ(front.find(" 304 "), std::string::npos) << front;
    EXPECT_EQ(front.substr(front.size() - 5), " 401 ") << front;
    const std::vector<PlaceReport> soldier = c.AIReports("4");
    ASSERT_GE(soldier.size(), 2u) << c.LastOf("ai 4 ");
    EXPECT_FLOAT_EQ(soldier.front().health, 60.0f);
    EXPECT_FLOAT_EQ(soldier.back().health, 0.0f);
    EXPECT_TRUE(c.Has(LineIs("kill Grunt_Soldier by trotter")));
}

// The jet-pack soldier, hit next (a light hit, 303), hops away towards its
// marker; the player's bullets find it in the air (how high depends on
// the draws of its hop): shot out of its flight
// (407) it dies there and falls on, and lies down dead (401) when it comes to
// the ground.
TEST_F(AIHitsRunTest, TheJetPackSoldierIsShotOutOfItsHopAndFallsDead) {
    const ChannelReader& c = Channel();
    const std::string jet = " " + c.StateText("5") + " ";
    size_t hop = jet.find(" 197 ");
    if (hop == std::string::npos) hop = jet.find(" 196 ");
    ASSERT_NE(hop, std::string::npos) << jet;
    EXPECT_EQ(jet.substr(hop + 4), " 407 401 ") << jet;
    const size_t shotDown = c.Find(LineIs("ai 5 state 407"));
    ASSERT_TRUE(c.Has(LineIs("ai 5 state 407")));
    const size_t lastFlight = c.FindLast("ai 5 flight at ", shotDown);
    ASSERT_NE(lastFlight, ChannelReader::npos) << c.Near(shotDown);
    std::array<float, 3> flight{};
    ASSERT_TRUE(PlaceOn(c, lastFlight, &flight)) << c.Line(lastFlight);
    EXPECT_GT(flight[2], 0.3f) << "shot in the air";
    EXPECT_LT(flight[1], -2.0f) << "on its way to the marker";
    const size_t killed = c.Find(LineIs("kill jet_soldier by trotter"));
    EXPECT_TRUE(killed != ChannelReader::npos && killed > c.Find(LineIs("ai 5 state 197")) &&
                killed < c.Find(LineIs("ai 5 state 401")))
        << c.LastOf("ai 5 state ") << c.LastOf("kill ");
    // Dead in the air, it falls on along its hop for a while before it lies
    // down, beyond the place it was shot.
    const size_t down = c.Find(LineIs("ai 5 state 401"), shotDown);
    ASSERT_NE(down, ChannelReader::npos) << c.LastOf("ai 5 state ");
    EXPECT_GE(c.Frame(down) - c.Frame(shotDown), 5) << c.Line(lastFlight);
    bool lying = false;
    for (const PlaceReport& r : c.AIReports("5"))
        if (r.state == 407 || r.state == 401) {
            EXPECT_FLOAT_EQ(r.health, 0.0f);
            EXPECT_LT(r.y, flight[1]) << "carried on along its hop";
            lying = lying || r.state == 401;
        }
    EXPECT_TRUE(lying) << c.LastOf("ai 5 at ");
}

// The barracks' soldier: made where the barracks stood, it leaps at the
// player's middle (402), its top reached over the player, comes down (403)
// and dies where it meets the player or the ground, beyond the player on
// the line from the barracks and short of where a thrown man comes down (a
// leap's flight is twice as long as the way to its top); it never leaves
// the world.
TEST_F(AIHitsRunTest, TheBarracksSoldierLeapsAtThePlayerAndDiesBeyondIt) {
    const ChannelReader& c = Channel();
    const size_t leaps = c.Find(LineEnds(" state 402"));
    ASSERT_TRUE(c.Has(LineEnds(" state 402")));
    const std::string leaper = c.Word(leaps, "ai ");
    ASSERT_TRUE(LineIs("ai " + leaper + " state 402")(c.Line(leaps))) << c.Line(leaps);
    const std::string leap = " " + c.StateText(leaper) + " ";
    const size_t up = leap.find(" 402 403 ");
    ASSERT_NE(up, std::string::npos) << leap;
    const std::string death = leap.substr(up + 8);
    EXPECT_TRUE(death == " 400 " || death == " 401 ") << leap;
    EXPECT_TRUE(c.Has(LineIs("kill grunt_regular by -")));
    const std::vector<PlaceReport> leaping = c.AIReports(leaper);
    ASSERT_GE(leaping.size(), 2u) << c.LastOf("ai " + leaper + " ");
    EXPECT_NEAR(leaping.front().x, 20.0f, 0.5f);
    EXPECT_NEAR(leaping.front().y, -10.0f, 0.5f);
    EXPECT_FLOAT_EQ(leaping.front().health, 50.0f);
    const PlaceReport& lies = leaping.back();
    EXPECT_FLOAT_EQ(lies.health, 0.0f);
    EXPECT_GT(lies.z, -1.0f) << "on the ground or above it";
    EXPECT_LT(lies.z, 3.0f) << "no higher than the player's middle";
    // Distance from the line through the barracks (20, -10) and the player
    // (0, 13), and along it from the barracks.
    const float dx = 0.0f - 20.0f, dy = 13.0f + 10.0f, length = std::hypot(dx, dy);
    const float along = ((lies.x - 20.0f) * dx + (lies.y + 10.0f) * dy) / length;
    const float across = std::fabs((lies.x - 20.0f) * dy - (lies.y + 10.0f) * dx) / length;
    EXPECT_LT(across, 3.0f) << lies.x << " " << lies.y;
    EXPECT_GT(along, length) << lies.x << " " << lies.y;
    EXPECT_LT(along, 2.0f * length + 5.0f) << lies.x << " " << lies.y;
}

// The barracks also tosses one to three regular soldiers out as it falls:
// each is made 5 above the barracks, holds its position (121) and is killed
// by the throw (405), flies like a thrown man, a few units up and some tens
// away, and dies where it comes down (401, or 400 as a ragdoll).
TEST_F(AIHitsRunTest, TheFallingBarracksTossesSoldiersThatDieWhereTheyComeDown) {
    const ChannelReader& c = Channel();
    std::vector<std::string> tossed;
    for (size_t i : c.FindAll(LineEnds(" state 405"))) {
        const std::string number = c.Word(i, "ai ");
        if (LineIs("ai " + number + " state 405")(c.Line(i))) tossed.push_back(number);
    }
    ASSERT_GE(tossed.size(), 1u) << c.LastOf(LineHas(" state 40"));
    EXPECT_LE(tossed.size(), 3u) << c.LastOf(LineEnds(" state 405"));
    for (const std::string& soldier : tossed) {
        const std::string states = " " + c.StateText(soldier) + " ";
        EXPECT_TRUE(states == " 1 121 405 401 " || states == " 1 121 405 400 ") << soldier << ":" << states;
        const size_t flung = c.Find(LineIs("ai " + soldier + " state 405"));
        const size_t landing = c.Find("ai " + soldier + " lands at ");
        ASSERT_TRUE(flung != ChannelReader::npos && landing != ChannelReader::npos && flung < landing)
            << c.LastOf("ai " + soldier + " ");
        const std::vector<std::array<float, 3>> flight = PlacesOf(c, soldier, "flung at ", flung, landing);
        ASSERT_GT(flight.size(), 10u) << soldier << " flew for a while\n" << c.Near(flung);
        EXPECT_NEAR(flight.front()[0], 20.0f, 0.5f) << soldier;
        EXPECT_NEAR(flight.front()[1], -10.0f, 0.5f) << soldier;
        EXPECT_NEAR(flight.front()[2], 5.0f, 0.5f) << soldier;
        float peak = 0.0f;
        for (const auto& p : flight) peak = std::max(peak, p[2]);
        EXPECT_GT(peak, 5.0f + 1.0f) << soldier << " rose";
        EXPECT_LT(peak, 5.0f + 15.0f) << soldier << " a few units up";
        std::array<float, 3> down{};
        ASSERT_TRUE(PlaceOn(c, landing, &down)) << c.Line(landing);
        const float away = std::hypot(down[0] - 20.0f, down[1] + 10.0f);
        EXPECT_GT(away, 5.0f) << soldier << " thrown clear of the barracks";
        EXPECT_LT(away, 60.0f) << soldier << " some tens of units away";
        EXPECT_LT(std::fabs(down[2]), 1.0f) << soldier << " on the ground";
        // Killed by the throw, it has no health in the air or on the ground,
        // and lies dead where it came down (while it fades, half a second,
        // so that a once-a-second report may or may not see it lying).
        for (const PlaceReport& r : c.AIReports(soldier)) EXPECT_FLOAT_EQ(r.health, 0.0f) << soldier;
        const std::string reportLine = "ai " + soldier + " at ";
        for (size_t i : c.FindAll(reportLine, landing)) {
            const std::vector<PlaceReport> report = c.AIReports(soldier, i, i + 1);
            ASSERT_EQ(report.size(), 1u) << c.Line(i);
            const PlaceReport& r = report[0];
            EXPECT_TRUE(r.state == 401 || r.state == 400) << soldier;
            EXPECT_LT(std::hypot(r.x - down[0], r.y - down[1]), 1.5f) << soldier << " lies where it landed";
            EXPECT_LT(std::fabs(r.z), 1.0f) << soldier << " on the ground";
        }
    }
}

// The bounding box of the yellow pixels of a screenshot (the IC character's
// robe): width and height, 0 x 0 without any.
std::pair<int, int> YellowExtent(const std::string& path) {
    const Screenshot shot(path);
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.At(x, y);
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            if (r < 70 || g < 70 || 2 * b > r || 2 * b > g || std::abs(r - g) >= 70) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return {0, 0};
    return {x1 - x0 + 1, y1 - y0 + 1};
}

// One squad member's report: where it stood and in which state.
struct MemberReport {
    unsigned member = 0;
    float at[3] = {};
    int state = 0;
};

// The squad's reports of its members ("squad <n> member <n> at <x> <y> <z>
// state <s>"), once a second, in [from, to).
std::vector<MemberReport> MemberReports(const ChannelReader& c, size_t from, size_t to) {
    std::vector<MemberReport> reports;
    for (size_t i : c.FindAll("squad ", from, to)) {
        const float member = c.Number(i, " member "), state = c.Number(i, " state ");
        const std::vector<float> at = c.Numbers(i, " at ");
        if (std::isnan(member) || std::isnan(state) || at.size() != 3) continue;
        MemberReport r;
        r.member = unsigned(member);
        std::copy(at.begin(), at.end(), r.at);
        r.state = int(state);
        reports.push_back(r);
    }
    return reports;
}

// The dump's AIs made at run time (instance 0), from line from to "dump
// end": "name state" and where they stand ("dump <instance> <name> at <x>
// <y> <z> health <h> state <s>").
std::multimap<std::string, std::pair<float, float>> UnplacedAIs(const ChannelReader& c, size_t from) {
    std::multimap<std::string, std::pair<float, float>> found;
    for (size_t i : c.FindAll("dump ", from)) {
        if (c.Line(i) == "dump end") break;
        const float instance = c.Number(i, "dump "), state = c.Number(i, " state ");
        const std::string name = c.Word(i, "dump " + c.Word(i, "dump ") + " ");
        const std::vector<float> at = c.Numbers(i, " at ");
        if (std::isnan(instance) || std::isnan(state) || at.size() != 3 || !LineHas(" health ")(c.Line(i)) ||
            instance != 0.0f || state == 0.0f)
            continue;
        found.insert({name + " " + std::to_string(int(state)), {at[0], at[1]}});
    }
    return found;
}

// The AI classes level, one run of 14 s of game time (steps of 20 ms):
// - from the mission's start a rifle grunt patrols its marker spline
//   (waiting for the start trigger, then on the spline);
// - the squad at (20, -25) seats its two bow grunts and its goliath at its
//   points, (17, -25), (23, -25) and (20, -20): for the 10 s and more before
//   the save each stays within 1 unit of its seat;
// - the player runs forward past two peasants: it picks up the one on its
//   way and not the one 5 units beside it, outside its volume's reach;
// - the player runs on into a "broadcast" trigger volume, whose trigger
//   starts the IC character's animation: it stands upright before and lies
//   on its side after;
// - the game is saved at 12 s and loaded again: the same AIs (two troops and
//   the goliath, in their seats and states) come back, and keep their seats.
class AISquadRunTest : public SharedRunTest<AISquadRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        const std::string folder = run.folder.Path();
        std::ofstream(folder + "/keys.txt") << "1 down W\n60 up W\n";
        run.game = RunGame(
            GAME_EXECUTABLE, folder, {"lev_ai_classes"},
            {"GAME_QUIT_AFTER_FRAMES=700", "GAME_DEBUG_FIXED_STEP_MS=20",
             "GAME_INPUT_SCRIPT=" + folder + "/keys.txt", "GAME_DEBUG_SAVE=600:1", "GAME_DEBUG_LOAD=615:1",
             "GAME_SCREENSHOT=standing.tga,fallen.tga", "GAME_SCREENSHOT_FRAME=2,195"});
    }

  protected:
    static size_t Saved() { return Channel().Find(LineIs("save 1 ok")); }
    static size_t Loaded() { return Channel().Find(LineIs("load 1 ok")); }
};

TEST_F(AISquadRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The patrol (instance 6) waits for the mission's start, then follows its spline.
TEST_F(AISquadRunTest, ThePatrolWaitsForTheStartThenFollowsItsSpline) {
    EXPECT_EQ(Channel().StateText("6").substr(0, 7), "140 151") << Channel().LastOf("ai 6 state ");
}

// The squad (instance 7) seats its troops, made at run time, each with a
// number of its own. It sees the player at once and sends one troop charging
// (its alert); the others stay seated, each within 1 unit of its seat for
// the 12 s before the save.
TEST_F(AISquadRunTest, TheSquadsMembersKeepTheirSeatsUntilTheSave) {
    const ChannelReader& c = Channel();
    std::map<unsigned, std::pair<float, float>> seatOf;
    const std::map<std::string, std::pair<float, float>> seats = {{"ref_grunt_00", {17.0f, -25.0f}},
                                                                  {"ref_grunt_01", {23.0f, -25.0f}},
                                                                  {"ref_goliath_00", {20.0f, -20.0f}}};
    for (const auto& [point, place] : seats) {
        const std::string line = "squad 7 seat " + point + " ai ";
        const size_t at = c.Find(line);
        ASSERT_TRUE(c.Has(line));
        const unsigned member = unsigned(c.Number(at, line, 0.0f));
        EXPECT_GE(member, 65536u);
        EXPECT_EQ(seatOf.count(member), 0u) << "a number of its own";
        seatOf[member] = place;
    }
    const size_t saved = Saved();
    ASSERT_TRUE(c.Has(LineIs("save 1 ok")));
    std::map<unsigned, int> seatedReports;
    for (const MemberReport& r : MemberReports(c, 0, saved)) {
        ASSERT_EQ(seatOf.count(r.member), 1u) << r.member;
        const auto [x, y] = seatOf[r.member];
        EXPECT_LT(std::hypot(r.at[0] - x, r.at[1] - y), 1.0f)
            << "member " << r.member << " at " << r.at[0] << " " << r.at[1];
        EXPECT_EQ(r.state, 220);
        ++seatedReports[r.member];
    }
    ASSERT_GE(seatedReports.size(), 2u) << c.LastOf("squad ");
    for (const auto& [member, reports] : seatedReports) EXPECT_GE(reports, 11) << member;
}

// The same AIs after the load (the pause menu then holds the game): the
// troops and the goliath in the states and places they were saved in.
TEST_F(AISquadRunTest, TheSameAIsComeBackInTheirSeatsAfterTheLoad) {
    const ChannelReader& c = Channel();
    const size_t saved = Saved(), loaded = Loaded();
    ASSERT_TRUE(c.Has(LineIs("save 1 ok")));
    ASSERT_TRUE(c.Has(LineIs("load 1 ok")));
    size_t dumped = c.FindLast(LineIs("dump end"), saved);
    ASSERT_NE(dumped, ChannelReader::npos) << c.Near(saved);
    while (dumped > 0 && LineMatch("dump ")(c.Line(dumped - 1))) --dumped;
    // The level's unload at the load removes the squad's troops with it: none
    // of them dies (no kill, no death cry) on the way.
    EXPECT_TRUE(c.HasNo("kill ", saved, loaded));
    const auto before = UnplacedAIs(c, dumped);
    const auto after = UnplacedAIs(c, loaded);
    ASSERT_EQ(before.size(), 3u) << c.LastOf("dump ", 40, dumped, saved);
    // The goliath keeps its seat; each charge (one troop, then another after
    // 5 to 10 s) may have taken a seated troop away by then.
    EXPECT_EQ(before.count("goliath 220"), 1u);
    ASSERT_EQ(after.size(), before.size()) << c.LastOf("dump ", 40, loaded);
    for (const auto& [what, place] : after) {
        ASSERT_GE(before.count(what), 1u) << what;
        float nearest = 1e9f;
        for (auto [it, end] = before.equal_range(what); it != end; ++it)
            nearest = std::min(nearest,
                               std::hypot(place.first - it->second.first, place.second - it->second.second));
        EXPECT_LT(nearest, 1.0f) << what;
    }
}

// One peasant picked up, the one on the way; the player passed the other 5
// units to its side.
TEST_F(AISquadRunTest, ThePlayerPicksUpThePeasantOnItsWayAndNotTheOther) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Has(LineIs("peasants carried 1 saved 0 casualties 0")));
    EXPECT_TRUE(c.HasNo("peasants carried 2"));
    for (const PlaceReport& r : c.PlayerReports(0, Saved()))
        EXPECT_LT(std::fabs(r.x), 1.0f) << "on its way along x = 0\n" << c.Line(r.line);
}

// The IC character (instance 9) waits, then plays its animation: upright
// before, on its side after.
TEST_F(AISquadRunTest, TheICCharacterWaitsForThePlayerThenFalls) {
    const ChannelReader& c = Channel();
    EXPECT_EQ(c.StateText("9").substr(0, 7), "140 100") << c.LastOf("ai 9 state ");
    EXPECT_TRUE(c.Has(LineIs("ic 9 ic_guard_fall")));
    const auto standing = YellowExtent(Folder() + "/standing.tga");
    const auto fallen = YellowExtent(Folder() + "/fallen.tga");
    EXPECT_GT(standing.second, standing.first) << standing.first << " x " << standing.second;
    EXPECT_GT(fallen.first, fallen.second) << fallen.first << " x " << fallen.second;
}

// The first mission's alarm sounds from its start: its generator, behind the
// player, sends reinforcements out of the player's sight, never more at once
// than the mission's "alarm_generator_max_troops" (2). A timer's note makes a
// platoon.
class AIAlarmRunTest : public SharedRunTest<AIAlarmRunTest> {
  public:
    static void Play(SharedRun& run) {
        // Long enough for the alarm's two troops, some 20 s apart.
        if (!run.WriteSampleData(45.0f)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_1_m1"},
                           {"GAME_QUIT_AFTER_FRAMES=200000"}, "end_state 2");
    }
};

TEST_F(AIAlarmRunTest, AlarmTroopsSpawnOutOfThePlayersViewUpToTheMissionsLimit) {
    const ChannelReader& c = Channel();
    const std::vector<size_t> spawns = c.FindAll("alarm spawn ");
    const size_t spawned = spawns.size();
    const size_t unseen = size_t(std::count_if(spawns.begin(), spawns.end(),
                                               [&](size_t i) { return LineEnds(" seen 0")(c.Line(i)); }));
    int highest = 0;
    for (size_t i : c.FindAll("alarm troops ")) {
        const std::string count = c.Word(i, "alarm troops ");
        const size_t slash = count.find('/');
        ASSERT_NE(slash, std::string::npos) << c.Line(i);
        const int alive = std::atoi(count.c_str()), maximum = std::atoi(count.c_str() + slash + 1);
        EXPECT_EQ(maximum, 2) << c.Line(i);
        EXPECT_LE(alive, maximum) << c.Near(i);
        highest = std::max(highest, alive);
    }
    EXPECT_GE(spawned, 2u) << c.LastOf("alarm ");
    EXPECT_EQ(unseen, spawned) << c.LastOf("alarm spawn ");
    EXPECT_EQ(highest, 2) << c.LastOf("alarm troops ");
}

// The platoon timer's cue makes a platoon, whose three reference points get their sprites.
TEST_F(AIAlarmRunTest, ATimersNoteMakesAPlatoon) {
    EXPECT_TRUE(Channel().Has(LineIs("platoon platoon points 3")));
}

// A goliath standing guard 25 units ahead of the player sees it, picks a
// fireball up, throws it at the player and rests: the fireball leaves its
// raised hand, flies at the player, blasts on the ground where the player
// stands and hurts it. A screenshot taken in the flight shows the orange
// ball between the two.
class AIGoliathRunTest : public SharedRunTest<AIGoliathRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData(kShortMissionSeconds)) return;
        // Eight pictures over the span in which the first throw flies: it rests 1
        // to 3 s (and to the end of its standing loop) first, then picks up.
        std::string shots, times;
        for (int i = 0; i < 8; ++i) {
            shots += (i == 0 ? "" : ",") + std::string("shot") + std::to_string(i) + ".tga";
            times += (i == 0 ? "" : ",") + std::to_string(2.2 + 0.45 * i);
        }
        run.game = RunGame(
            GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_goliath"},
            {"GAME_QUIT_AFTER_FRAMES=900", "GAME_SCREENSHOT=" + shots, "GAME_SCREENSHOT_TIME=" + times}, "");
    }

  protected:
    // The goliath is the level's instance 3 (after the mission and the player).
    static constexpr const char* kGoliath = "3";
    // The fireball's launch after the goliath's throw; npos without one.
    static size_t Launch() {
        return Channel().Find("fireball ",
                              Channel().Find(LineIs(std::string("goliath ") + kGoliath + " throw 2")));
    }
    // The fireball's blast after its launch; npos without one.
    static size_t Blast(size_t launch) {
        return Channel().Find("fireball " + Channel().Word(launch, "fireball ") + " blast at ", launch);
    }
};

TEST_F(AIGoliathRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// It picks up (1), throws (2), turns back (3), rests (4); the fireball leaves
// its raised hand, above its head, at the player, blasts by the player and
// the player's next report shows the blast's harm.
TEST_F(AIGoliathRunTest, TheGoliathsFireballBlastsByThePlayerAndHurtsIt) {
    const ChannelReader& c = Channel();
    std::string steps;
    for (const std::string& step : c.Rests(std::string("goliath ") + kGoliath + " throw "))
        steps += (steps.empty() ? "" : " ") + step;
    EXPECT_EQ(steps.substr(0, 7), "1 2 3 4") << c.LastOf("goliath ");
    const size_t launch = Launch();
    ASSERT_NE(launch, ChannelReader::npos) << c.LastOf("goliath ") << c.LastOf("fireball ");
    const std::vector<float> from = c.Numbers(launch, " launch at "), goal = c.Numbers(launch, " goal ");
    ASSERT_TRUE(from.size() == 3 && goal.size() == 3 && !std::isnan(c.Number(launch, "fireball ")))
        << c.Line(launch);
    EXPECT_GT(from[2], 2.0f);
    EXPECT_NEAR(goal[0], 0.0f, 0.5f);
    EXPECT_NEAR(goal[1], 25.0f, 0.5f);
    const size_t blast = Blast(launch);
    ASSERT_NE(blast, ChannelReader::npos) << c.LastOf("fireball ");
    const std::vector<float> at = c.Numbers(blast, " blast at ");
    ASSERT_EQ(at.size(), 3u) << c.Line(blast);
    EXPECT_LT(std::hypot(at[0], at[1] - 25.0f), 3.0f) << "by the player";
    const std::vector<PlaceReport> report = c.PlayerReports(blast);
    ASSERT_FALSE(report.empty()) << c.Near(blast);
    EXPECT_LT(report[0].health, 100.0f) << c.Near(report[0].line);
}

// A picture taken while it flew shows the orange ball where it was.
TEST_F(AIGoliathRunTest, APictureOfTheFlightShowsTheOrangeBall) {
    const ChannelReader& c = Channel();
    const size_t launch = Launch();
    ASSERT_NE(launch, ChannelReader::npos) << c.LastOf("goliath ") << c.LastOf("fireball ");
    const size_t blast = Blast(launch);
    ASSERT_NE(blast, ChannelReader::npos) << c.LastOf("fireball ");
    const std::string fireball = "goliath_fireball " + c.Word(launch, "fireball ");
    bool seen = false;
    for (size_t shot = c.Find("screenshot ", launch); shot != ChannelReader::npos && shot < blast && !seen;
         shot = c.Find("screenshot ", shot + 1)) {
        const std::string file = c.Line(shot).substr(11);
        ShotPoint ball;
        if (!c.ShotObject(file, fireball, &ball)) continue;
        const Screenshot picture(Folder() + "/" + file);
        ASSERT_FALSE(picture.Empty()) << file;
        const int orange = picture.Count(
            int(ball.x) - 20, int(ball.x) + 20, int(ball.y) - 20, int(ball.y) + 20, [](uint32_t v) {
                const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
                return r > 150 && r > g + 50 && b < 80;
            });
        EXPECT_GT(orange, 10) << file << " at " << ball.x << " " << ball.y;
        seen = true;
    }
    EXPECT_TRUE(seen) << "no picture of the flight\n"
                      << c.LastOf("screenshot ") << c.LastOf("shot_object goliath_fireball ");
}

#endif

}  // namespace
