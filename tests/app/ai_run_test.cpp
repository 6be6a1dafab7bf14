// The first mission's soldiers as AI characters in the real game program: the
// navigation grid built over the landscape, and the behaviour states the
// soldiers take, reported on the debug channel; and the AI level, where a
// soldier walks out of a barracks on planned paths.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// Where the screenshot named by `shot` showed a bone of an instance, in
// pixels with y upward; false when the report has no such line.
bool ObjectBoneInShot(const std::string& channel, const std::string& shot, const std::string& object,
                      const std::string& bone, float* x, float* y) {
    const size_t at = channel.find("screenshot " + shot + "\n");
    if (at == std::string::npos) return false;
    const std::string line = "shot_bone " + object + " " + bone + " ";
    const size_t found = channel.find(line, at);
    return found != std::string::npos &&
           std::sscanf(channel.c_str() + found + line.size(), "%f %f", x, y) == 2;
}

// The options file with the auto-aim option on: the player's shots go to a
// soldier inside the auto-aim cone below the view centre.
void WriteAutoAimOption(const std::string& folder) {
    std::filesystem::create_directories(folder + "/SavedGames");
    std::ofstream(folder + "/SavedGames/options.opt", std::ios::binary)
        << SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_autoAim"), true).Content());
}

// The states of an instance in the order the channel reports them.
std::string StateSequence(const std::string& channel, const std::string& instance) {
    std::string states;
    const std::string prefix = "ai " + instance + " state ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        const size_t end = channel.find('\n', at);
        states += (states.empty() ? "" : " ") + channel.substr(at + prefix.size(), end - at - prefix.size());
    }
    return states;
}

// The numbers of the AIs made while the game runs (65536 up), in the order
// of their first state line.
std::vector<std::string> RunTimeAIs(const std::string& channel) {
    std::vector<std::string> numbers;
    for (size_t at = channel.find("ai "); at != std::string::npos; at = channel.find("ai ", at + 1)) {
        unsigned number = 0;
        int state = 0;
        if ((at > 0 && channel[at - 1] != '\n') ||
            std::sscanf(channel.c_str() + at, "ai %u state %d", &number, &state) != 2 || number < 65536u)
            continue;
        const std::string text = std::to_string(number);
        if (std::find(numbers.begin(), numbers.end(), text) == numbers.end()) numbers.push_back(text);
    }
    return numbers;
}

// The fire of one soldier as the channel reports it, checked against its
// properties (clips of 3 to 5 rounds in bursts of 1 or 2): every clip counts
// its rounds down to the last and is followed by a reload or the end of its
// clips, and every burst counts down from at most 2 (and at most the rounds
// left). A reload cut short by a hurt reaction (states 300 to 399) draws no
// new rounds: the next clip is spent at once (a reload or the end of its
// clips with no round fired). Answers the number of whole clips and of
// reloads.
void CheckFire(const std::string& channel, const std::string& instance, int* clips, int* reloads) {
    *clips = *reloads = 0;
    int round = 0, burst = 0;
    bool reloading = false, cutShort = false;
    const std::string prefix = "ai " + instance + " ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        if (at != 0 && channel[at - 1] != '\n') continue;
        const std::string line = channel.substr(at, channel.find('\n', at) - at);
        int r = 0, b = 0, left = 0;
        if (std::sscanf(line.c_str() + prefix.size(), "fires round %d burst %d", &r, &b) == 2 ||
            std::sscanf(line.c_str() + prefix.size(), "shows round %d burst %d", &r, &b) == 2) {
            if (round == 0) {
                EXPECT_GE(r, 3) << line;  // a clip starts
                EXPECT_LE(r, 5) << line;
            } else {
                EXPECT_EQ(r, round - 1) << line;
            }
            if (burst <= 1) {
                EXPECT_GE(b, 1) << line;  // a burst starts
                EXPECT_LE(b, std::min(2, r)) << line;
            } else {
                EXPECT_EQ(b, burst - 1) << line;
            }
            round = r;
            burst = b;
            if (round == 1) ++*clips;
            reloading = cutShort = false;
        } else if (std::sscanf(line.c_str() + prefix.size(), "reloads clips %d", &left) == 1 ||
                   line == prefix + "clips done") {
            if (!(cutShort && round == 0)) {
                EXPECT_EQ(round, 1) << "a reload ends a whole clip: " << line;
            }
            if (line != prefix + "clips done") ++*reloads;
            reloading = line != prefix + "clips done";
            round = burst = 0;
            cutShort = false;
        } else if (int state = 0; reloading &&
                                  std::sscanf(line.c_str() + prefix.size(), "state %d", &state) == 1 &&
                                  state >= 300 && state < 400) {
            cutShort = true;
        }
    }
}

// The numbers on the lines of the channel that start with the prefix, in order.
std::vector<float> ValuesAfter(const std::string& channel, const std::string& prefix) {
    std::vector<float> values;
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        float value = 0.0f;
        if (std::sscanf(channel.c_str() + at + prefix.size(), "%f", &value) == 1) values.push_back(value);
    }
    return values;
}

// The first mission as shipped, played for a minute of its clock: both
// soldiers see the player and fire at it, clip after clip with reloads
// between; the player turns round to the first soldier and, the machine
// gun's crosshair on its chest, kills it with bullets (its death animation
// plays, it drops its pickup, the kill and the score are reported), then
// turns to a soldier farther off on the left and kills it with two rockets;
// then it turns back and walks out in front of the hut, where the
// second soldier has a clear line to it, and stands still under its arrows
// until it dies: it falls as a ragdoll flung by the last hit, watched by the
// death camera, and the mission fails. The run is the same every time: its
// clock, its sound and its random numbers follow the frames.
TEST(AIRunTest, TheMissionsSoldiersAndThePlayerFightItOut) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, 60.0f).empty()) << error;
    // Once the opening shot is over, in fixed 20 ms steps (the mouse turns
    // the player by game time): step left out from behind the hut, which
    // stands between the start and the first soldier (to about (-13.6, 3)),
    // turn round past that soldier, turn back a little and look down (the
    // view over the right shoulder otherwise passes over its head and beside
    // it) so that the crosshair lies on its chest, and fire the machine gun
    // for almost two seconds; turn left, taking the rocket launcher (the next
    // weapon) on the way, to the soldier at (-16, 38), look up until the
    // crosshair's point (the launcher's range ahead) lies just short of it, so
    // that the rockets' arcs come down at its feet, and fire for half a
    // second (two rockets); then turn back, past where the bullets went, and
    // walk on, brushing the oak tree on the way (which slows the player),
    // past the hut's corner, to about (-6, -11) in front of it.
    const std::string started =
        "after camera target trotter bone Camera_start end Camera_end mode 0 path 0\n";
    std::ofstream(folder.Path() + "/keys.txt")
        << started << started
        << "1 down 30\n60 up 30\n70 mouse 10 0\n172 mouse 0 0\n175 mouse -10 0\n180 mouse 0 0\n"
           "185 down 208\n188 up 208\n200 down 0x10004\n290 up 0x10004\n"
           "293 mouse -10 0\n300 down 16\n305 up 16\n390 mouse 0 0\n393 down 200\n397 up 200\n"
           "400 mouse 0 -5\n414 mouse 0 0\n415 mouse 10 0\n417 mouse 0 0\n425 down 0x10004\n452 up 0x10004\n"
           "455 mouse 10 5\n469 mouse 10 0\n470 down 208\n471 up 208\n555 mouse 0 0\n"
           "560 down 17\n666 up 17\n";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_PHYSICS_GROUND=0", "GAME_DEBUG_FIXED_STEP_MS=20",
                 "GAME_INPUT_SCRIPT=" + folder.Path() + "/keys.txt"},
                "end_state 3");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const std::string& channel = run.channel;
    // The ground of 12 x 12 cells from (-60, -60): a grid from (-70, -70),
    // flat, so the ground blocks nothing; the scenery's models mark the five
    // cells they stand on as the level loads.
    EXPECT_NE(channel.find("body 1\npathing grid 14 14 blocked 5\n"), std::string::npos) << channel;
    // Both soldiers (instances 3 and 4) stand idle where they are placed
    // until they see the player, then fire at it from where they stand.
    EXPECT_EQ(StateSequence(channel, "3").substr(0, 4), "1 10") << channel;
    const std::string second = StateSequence(channel, "4");
    EXPECT_TRUE(second.substr(0, 4) == "1 10" || second.substr(0, 4) == "1 17") << second;
    // The second soldier, turned away and hearing less far, has not found
    // the player itself: the first one's alert (of their alert group), given
    // as it spots the player, brings it into the fight 0.25 to 1 s later.
    const size_t spots = channel.find("\nai 3 state 10\n");
    const size_t alerted = channel.find("\nai 4 alerted, answers in ");
    ASSERT_NE(alerted, std::string::npos) << channel;
    EXPECT_LT(alerted, spots) << channel;
    int answerMs = 0;
    ASSERT_EQ(std::sscanf(channel.c_str() + alerted, "\nai 4 alerted, answers in %d ms", &answerMs), 1);
    EXPECT_GE(answerMs, 250);
    EXPECT_LE(answerMs, 1000);
    const size_t joins = std::min(channel.find("\nai 4 state 10\n"), channel.find("\nai 4 state 17\n"));
    ASSERT_NE(joins, std::string::npos) << channel;
    EXPECT_GT(joins, alerted);
    EXPECT_EQ(channel.find("\nai 4 state ", alerted + 1), joins) << "no other state on the way";
    // The channel reports the player once a second: at most one report
    // lies within the alert's delay.
    EXPECT_LE(CountOccurrences(channel.substr(alerted, joins - alerted), "\nplayer at "), 1u) << channel;

    // The mission lets two soldiers fire at a time: each real shot (not a
    // shown one) of any AI comes while it holds a firing slot, never more
    // than two are held, and the slots change hands, both soldiers getting
    // theirs in turn.
    {
        std::set<std::string> holding;
        std::map<std::string, int> turns;
        size_t most = 0, outside = 0;
        for (size_t at = channel.find("\nai "); at != std::string::npos; at = channel.find("\nai ", at + 1)) {
            char what[32] = {};
            unsigned number = 0;
            if (std::sscanf(channel.c_str() + at, "\nai %u %31s", &number, what) != 2) continue;
            const std::string ai = std::to_string(number);
            const std::string rest = channel.substr(at + 5 + ai.size(), 22);
            if (rest.rfind("takes a firing slot\n", 0) == 0) {
                holding.insert(ai);
                ++turns[ai];
                most = std::max(most, holding.size());
            } else if (rest.rfind("leaves its firing slot", 0) == 0) {
                holding.erase(ai);
            } else if (rest.rfind("fires round ", 0) == 0 && holding.count(ai) == 0) {
                ++outside;
            }
        }
        EXPECT_EQ(outside, 0u) << channel;
        EXPECT_EQ(most, 2u) << channel;
        EXPECT_GE(turns["3"], 1) << channel;
        EXPECT_GE(turns["4"], 2) << channel;
        EXPECT_GE(CountOccurrences(channel, " leaves its firing slot\n"), 4u) << channel;
    }

    // No AI flips between states: within any second (between two of the
    // player's reports) each changes state at most six times. (A soldier
    // whose clear-shot test and advance test disagreed once went between
    // firing and advancing every frame.)
    {
        std::map<std::string, int> changes;
        for (size_t at = channel.find('\n'); at != std::string::npos; at = channel.find('\n', at + 1)) {
            if (channel.compare(at + 1, 10, "player at ") == 0) {
                changes.clear();
                continue;
            }
            unsigned number = 0;
            int state = 0;
            if (std::sscanf(channel.c_str() + at + 1, "ai %u state %d", &number, &state) != 2) continue;
            EXPECT_LE(++changes[std::to_string(number)], 6) << "ai " << number << " flips\n" << channel;
        }
    }

    // The second soldier fires whole clips, reloads and fires again.
    int clips = 0, reloads = 0;
    CheckFire(channel, "4", &clips, &reloads);
    EXPECT_GE(clips, 3) << channel;
    EXPECT_GE(reloads, 2) << channel;
    EXPECT_NE(channel.find("ai 4 clips done\n"), std::string::npos) << channel;

    // Where the player stands, once a second, with its health.
    struct Report {
        size_t at;  // where the line stands in the channel
        float x, y, health;
    };
    std::vector<Report> reports;
    for (size_t at = channel.find("\nplayer at "); at != std::string::npos;
         at = channel.find("\nplayer at ", at + 1)) {
        Report r{at + 1, 0.0f, 0.0f, 0.0f};
        if (std::sscanf(channel.c_str() + at, "\nplayer at %f %f %*f health %f", &r.x, &r.y, &r.health) == 3)
            reports.push_back(r);
    }
    ASSERT_GE(reports.size(), 40u) << channel;
    EXPECT_FLOAT_EQ(reports.front().health, 100.0f);
    EXPECT_FLOAT_EQ(reports.back().health, 0.0f);

    // In front of the hut the second soldier's arrows hit the player at its
    // accuracy: from the first second there (past the hut's front wall, at
    // y -7) to the thirtieth, when the timer's first tick brings the hut
    // down, it takes turns in the firing slots with one of the alarm's
    // troops, farther off; each hit is one of their real shots, and at the
    // second soldier's range most of its shots strike home.
    size_t from = std::string::npos;
    for (const Report& r : reports)
        if (r.y < -8.0f) {
            from = r.at;
            EXPECT_NEAR(r.x, -6.3f, 1.5f);
            break;
        }
    ASSERT_NE(from, std::string::npos) << "the player never came out in front of the hut\n" << channel;
    const size_t to = reports[30].at;
    ASSERT_LT(from, to);
    const std::string open = channel.substr(from, to - from);
    size_t fired = 0, firedByAll = 0;  // real shots (not shown ones) at the player
    for (size_t at = open.find(" fires round "); at != std::string::npos;
         at = open.find(" fires round ", at + 1))
        if (open.compare(open.find('\n', at + 1) - 11, 11, " at trotter") == 0) {
            ++firedByAll;
            if (open.compare(open.rfind('\n', at) + 1, 5, "ai 4 ") == 0) ++fired;
        }
    const size_t hits = CountOccurrences(open, " hit trotter\n");
    EXPECT_GE(fired, 6u) << open;
    EXPECT_GE(hits * 3, fired * 2) << fired << " shots, " << hits << " hits\n" << open;
    EXPECT_LE(hits, firedByAll) << open;

    // The player's bullets kill the first soldier (its 50 health, 10 a
    // bullet): the crosshair lies on it (its hostile look) before the first
    // hit, every bullet that reaches it strikes its chest where it stands,
    // the fifth kills it; it dies by its death animation where it stood,
    // drops its pickup (it always does), and the kill and its score are
    // reported. No rocket has flown yet; the rockets fly after.
    const size_t aimed = channel.find("target crosshair Grunt_Soldier 3 auto ");
    ASSERT_NE(aimed, std::string::npos) << channel;
    EXPECT_NE(channel.find("hud ui_mg_crosshair hostile\n", aimed), std::string::npos) << channel;
    const size_t kill = channel.find("kill Grunt_Soldier by trotter\nscore 25 0\n");
    ASSERT_NE(kill, std::string::npos) << channel;
    {
        const std::string hit = "projectile hit proj_mgun_bullet on Grunt_Soldier damage ";
        std::vector<float> left;
        size_t fifth = std::string::npos;
        for (size_t at = channel.find(hit); at != std::string::npos && left.size() < 5;
             at = channel.find(hit, at + 1)) {
            float damage = 0.0f, health = 0.0f;
            ASSERT_EQ(std::sscanf(channel.c_str() + at + hit.size(), "%f health %f", &damage, &health), 2);
            EXPECT_GT(at, aimed);
            EXPECT_FLOAT_EQ(damage, 10.0f);
            left.push_back(health);
            fifth = at;
        }
        EXPECT_EQ(left, (std::vector<float>{40.0f, 30.0f, 20.0f, 10.0f, 0.0f})) << channel;
        EXPECT_LT(kill, fifth) << "the fifth bullet kills";
        EXPECT_LT(channel.rfind(hit, kill), kill);
        const std::string end = "projectile end proj_mgun_bullet at ";
        int struck = 0;
        for (size_t at = channel.find(end); at != std::string::npos && at < kill;
             at = channel.find(end, at + 1)) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            char what[32] = {};
            ASSERT_EQ(std::sscanf(channel.c_str() + at + end.size(), "%f %f %f hit %31s", &x, &y, &z, what),
                      4);
            if (std::string(what) != "Grunt_Soldier") continue;
            ++struck;
            EXPECT_LT(std::hypot(x + 4.0f, y + 12.0f), 1.0f) << channel.substr(at, 80);
            EXPECT_GT(z, 1.2f) << channel.substr(at, 80);  // its chest, not its legs
            EXPECT_LT(z, 3.0f) << channel.substr(at, 80);
        }
        EXPECT_GE(struck, 4) << channel;
    }
    EXPECT_EQ(channel.find("projectile end proj_gurner_rocket "),
              channel.find("projectile end proj_gurner_rocket ", kill));
    EXPECT_NE(channel.find("projectile end proj_gurner_rocket ", kill), std::string::npos) << channel;
    EXPECT_NE(channel.find("ai 3 state 401\n", kill), std::string::npos) << channel;
    EXPECT_NE(channel.find("ai 3 at -4.00 -12.00 0.00 health 0.0 state 401\n", kill), std::string::npos)
        << channel;
    EXPECT_NE(channel.find("pickup drop pickup_health_1\n", kill), std::string::npos) << channel;
    EXPECT_EQ(channel.find("ai 3 fires ", kill), std::string::npos) << "the dead soldier fires no more";

    // Then the player's rockets kill the soldier ahead on the left (instance
    // 44, at (-16, 38), its 50 health; it fires at a teammate, not at the
    // player): two rockets land within the blast's inner radius (2) of its
    // feet, each blast takes its full 40 (the first leaves it 10 and a hurt
    // reaction), the second kills it; it dies by its death animation where it
    // stood, drops its pickup (it always does) and the kill and the score
    // (25 more) are reported. No bullet struck it.
    const std::string rocketKill = "kill Grunt_Soldier by trotter\nscore 50 0\npickup drop pickup_health_1\n";
    const size_t rocketKilled = channel.find(rocketKill, kill + 1);
    ASSERT_NE(rocketKilled, std::string::npos) << channel;
    {
        const std::string end = "projectile end proj_gurner_rocket at ";
        std::vector<size_t> ends;
        for (size_t at = channel.find(end); at != std::string::npos; at = channel.find(end, at + 1)) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            ASSERT_EQ(std::sscanf(channel.c_str() + at + end.size(), "%f %f %f", &x, &y, &z), 3);
            EXPECT_LT(std::hypot(x + 16.0f, y - 38.0f), 2.0f) << channel.substr(at, 80);
            EXPECT_LT(std::fabs(z), 0.1f) << "on the ground: " << channel.substr(at, 80);
            ends.push_back(at);
        }
        ASSERT_EQ(ends.size(), 2u) << channel;
        const std::string report = "ai 44 at -16.00 38.00 0.00 health ";
        const size_t before = channel.rfind(report, ends[0]);
        ASSERT_NE(before, std::string::npos);
        EXPECT_EQ(channel.compare(before + report.size(), 4, "50.0"), 0) << channel.substr(before, 60);
        const size_t between = channel.find(report, ends[0]);
        ASSERT_LT(between, rocketKilled) << channel;
        EXPECT_EQ(channel.compare(between + report.size(), 15, "10.0 state 305\n"), 0)
            << channel.substr(between, 60);
        EXPECT_LT(ends[0], rocketKilled);
        EXPECT_GT(ends[1], rocketKilled) << "the second rocket kills";
        // The five bullets that struck the first soldier are the only ones that struck any.
        EXPECT_EQ(CountOccurrences(channel, "projectile hit proj_mgun_bullet on Grunt_Soldier damage 10.0 "),
                  5u)
            << channel;
    }
    EXPECT_NE(channel.find("ai 44 state 401\n", rocketKilled), std::string::npos) << channel;
    EXPECT_NE(channel.find("ai 44 at -16.00 38.00 0.00 health 0.0 state 401\n", rocketKilled),
              std::string::npos)
        << channel;
    EXPECT_EQ(channel.find("ai 44 fires ", rocketKilled), std::string::npos)
        << "the dead soldier fires no more";

    // Standing still under the arrows, the player dies and the mission
    // fails (well before its clock would have ended it).
    size_t dead = std::string::npos, lastAlive = 0;
    for (const Report& r : reports) {
        if (r.health <= 0.0f) {
            dead = r.at;
            break;
        }
        lastAlive = r.at;
    }
    ASSERT_NE(dead, std::string::npos);
    EXPECT_TRUE(reports.size() <= 50 || dead < reports[50].at) << channel;
    EXPECT_NE(channel.find("end_state 3\n", dead), std::string::npos) << channel;
    EXPECT_EQ(channel.find("end_state 2\n"), std::string::npos) << channel;

    // Dead, the player falls as a ragdoll of its nine bodies where it stood,
    // its death effect starts and the last arrow's push (the arrows' impact
    // force, along the arrow's way and tilted up) flings it: within the next
    // second its middle has moved on that way by more than a unit. The
    // camera turns to watch it.
    const size_t ragdoll = channel.find("player ragdoll bodies 9 at ", lastAlive);
    ASSERT_NE(ragdoll, std::string::npos) << channel;
    float at[3], fling = 0.0f, along[3];
    int body = -2;
    char effect[32] = {};
    ASSERT_EQ(std::sscanf(channel.c_str() + ragdoll,
                          "player ragdoll bodies 9 at %f %f %f effect %31s fling %f body %d along %f %f %f",
                          &at[0], &at[1], &at[2], effect, &fling, &body, &along[0], &along[1], &along[2]),
              9)
        << channel.substr(ragdoll, 160);
    EXPECT_NEAR(at[0], reports.back().x, 0.5f);
    EXPECT_NEAR(at[1], reports.back().y, 0.5f);
    EXPECT_STREQ(effect, "fx_trotter_death");
    EXPECT_FLOAT_EQ(fling, 2010.0f);
    EXPECT_GE(body, 0) << "a body of the ragdoll takes the push";
    const float flat = std::hypot(along[0], along[1]);
    EXPECT_GT(flat, 0.5f);
    EXPECT_GT(along[2], 0.3f);
    EXPECT_NE(channel.find("camera target trotter bone Camera_start end Camera_end mode 3", ragdoll),
              std::string::npos)
        << channel;
    const size_t center = channel.find("player ragdoll center at ", ragdoll);
    ASSERT_NE(center, std::string::npos) << channel;
    float lies[3];
    ASSERT_EQ(std::sscanf(channel.c_str() + center, "player ragdoll center at %f %f %f", &lies[0], &lies[1],
                          &lies[2]),
              3);
    EXPECT_GT(((lies[0] - at[0]) * along[0] + (lies[1] - at[1]) * along[1]) / flat, 1.0f)
        << channel.substr(ragdoll, center - ragdoll + 60);
}

// The AI level: a barracks releases a soldier at the mission's start, who
// walks out through its exit and on into the open, round the rock wall in
// its way (paths the grid plans), then stands idle. The ground's rock tiles
// block their cells and the cells their edges touch, and the barracks' model
// marks the four it stands on. The player's view once the soldier stands
// shows both: the barracks' sunlit walls and the soldier's blue uniform.
TEST(AIRunTest, ASoldierWalksOutOfItsBarracksOnAPlannedPath) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run =
        RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_ai_walk"},
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_SCREENSHOT=walk.tga", "GAME_SCREENSHOT_TIME=8.5"}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    // The rock strip and the rock wall of seven tiles: 28 cells.
    EXPECT_NE(run.channel.find("body 1\npathing grid 14 14 blocked 28\n"), std::string::npos) << run.channel;
    // Made idle, sent out through the exit, on into the open, idle where the
    // path ends (where it may then see the player watching and fire at it).
    // The soldier, made at run time, has a number of its own.
    const std::vector<std::string> made = RunTimeAIs(run.channel);
    ASSERT_EQ(made.size(), 1u) << run.channel;
    const std::string states = StateSequence(run.channel, made[0]);
    EXPECT_TRUE(states == "1 90 91 1" || states == "1 90 91 1 10") << run.channel;
    // The wall stands across its way: the search plans a way round it (more
    // than the one waypoint of a straight line).
    const std::vector<float> waypoints = ValuesAfter(run.channel, "path " + made[0] + " waypoints ");
    ASSERT_FALSE(waypoints.empty()) << run.channel;
    EXPECT_GE(*std::max_element(waypoints.begin(), waypoints.end()), 2.0f) << run.channel;

    const Screenshot shot(folder.Path() + "/walk.tga");
    ASSERT_FALSE(shot.Empty());
    const size_t taken = run.channel.find("screenshot walk.tga\n");
    ASSERT_NE(taken, std::string::npos) << run.channel;
    const size_t line = run.channel.find("shot_object barracks ", taken);
    float bx = 0.0f, by = 0.0f, sx = 0.0f, sy = 0.0f;
    ASSERT_NE(line, std::string::npos) << run.channel;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + line, "shot_object barracks %*u %f %f", &bx, &by), 2);
    const auto wall = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return r > 0x80 && r > g && g > b && r - b > 0x30;
    };
    EXPECT_GT(shot.Count(int(bx) - 30, int(bx) + 30, int(by) - 10, int(by) + 10, wall), 300)
        << bx << " " << by;
    ASSERT_TRUE(ObjectBoneInShot(run.channel, "walk.tga", "grunt " + made[0], "pelvis", &sx, &sy))
        << run.channel;
    const auto uniform = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return b > 0x40 && b > 2 * r && b > 2 * g;
    };
    EXPECT_GT(shot.Count(int(sx) - 6, int(sx) + 6, int(sy) - 8, int(sy) + 8, uniform), 5) << sx << " " << sy;
}

// A level of the player facing two soldiers on flat ground, its machine gun's
// trigger held from the first frame: the soldiers spot it and shoot at it,
// and it shoots one of them dead, which drops its pickup; the kill is
// reported. Then the player lets go and steps to its left, so that the
// camera behind it sees the dead soldier lying where it fell, played down
// by its death animation.
TEST(AIRunTest, TheSoldiersAndThePlayerShootEachOther) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // The level's two soldiers stand within the machine gun's reach; the
    // player faces -y, towards them, with the auto-aim option on: the first
    // soldier stands below the view centre, inside the auto-aim cone, so the
    // shots go to it, and the second, within hearing, keeps shooting at the
    // player.
    WriteAutoAimOption(data.Path());
    std::ofstream(data.Path() + "/keys.txt") << "1 down 0x10004\n160 up 0x10004\n160 down 30\n";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_fight"},
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                 "GAME_SCREENSHOT=standing.tga,dead.tga", "GAME_SCREENSHOT_TIME=0.9,1.8"},
                "screenshot dead.tga");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    EXPECT_NE(run.channel.find(" at trotter\n"), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("projectile end grunt_arrow at "), std::string::npos) << run.channel;
    EXPECT_NE(run.channel.find("kill Grunt_Soldier by trotter\n"), std::string::npos) << run.channel;
    // The soldier shot dead says its death line (one of its voice's), which the level holds.
    const size_t said = run.channel.find(" says ");
    ASSERT_NE(said, std::string::npos) << run.channel;
    EXPECT_EQ(strncasecmp(run.channel.c_str() + said + 6, "gr", 2), 0) << run.channel.substr(said, 40);
    EXPECT_NE(run.channel.find("pickup drop pickup_health_1\n"), std::string::npos) << run.channel;
    // The auto-aim walk found the first soldier below the view centre: the
    // targeting's auto-aim record held it before it died.
    const size_t autoAimed = run.channel.find(" auto Grunt_Soldier 4\n");
    EXPECT_LT(autoAimed, run.channel.find("ai 4 state 401")) << run.channel;
    // The first soldier, hit, reacted (and, recovered between the hits, may
    // have gone on at the player and reacted again) and died by its death
    // animation.
    const std::string states = StateSequence(run.channel, "4");
    EXPECT_EQ(states.substr(0, 8), "1 10 303") << run.channel;
    EXPECT_EQ(states.size() >= 4 ? states.substr(states.size() - 4) : states, " 401") << run.channel;
    // Its light hits (the machine gun's 10, at its lowest hit level) turn
    // into a long reaction (306) once its health is down to 60 % of its 120
    // or less: the bullet before it left 72 or less, and it gets up from it
    // to go on at the player (60).
    const std::string longHit = " 303 306 60 ";
    EXPECT_NE((" " + states + " ").find(longHit), std::string::npos) << states;
    const size_t longState = run.channel.find("ai 4 state 306\n");
    ASSERT_NE(longState, std::string::npos) << run.channel;
    const std::string hitLine = "projectile hit proj_mgun_bullet on Grunt_Soldier damage 10.0 health ";
    const size_t lastHit = run.channel.rfind(hitLine, longState);
    ASSERT_NE(lastHit, std::string::npos) << run.channel;
    EXPECT_LE(std::atof(run.channel.c_str() + lastHit + hitLine.size()), 72.0f) << run.channel;

    // Standing, its head is well above its hips on the screen; dead, it lies
    // along the ground, head and hips at about one height, its dark body
    // there in the picture.
    float hipX, hipY, headX, headY;
    ASSERT_TRUE(ObjectBoneInShot(run.channel, "standing.tga", "Grunt_Soldier 4", "pelvis", &hipX, &hipY))
        << run.channel;
    ASSERT_TRUE(ObjectBoneInShot(run.channel, "standing.tga", "Grunt_Soldier 4", "head", &headX, &headY));
    const float standingHeight = headY - hipY;
    EXPECT_GT(standingHeight, 10.0f);
    EXPECT_LT(run.channel.find("ai 4 state 401"), run.channel.find("screenshot dead.tga")) << run.channel;
    ASSERT_TRUE(ObjectBoneInShot(run.channel, "dead.tga", "Grunt_Soldier 4", "pelvis", &hipX, &hipY))
        << run.channel;
    ASSERT_TRUE(ObjectBoneInShot(run.channel, "dead.tga", "Grunt_Soldier 4", "head", &headX, &headY));
    EXPECT_LT(std::fabs(headY - hipY), standingHeight * 0.4f) << run.channel;
    const Screenshot dead(data.Path() + "/dead.tga");
    ASSERT_FALSE(dead.Empty());
    const int midX = int((hipX + headX) / 2.0f), midY = int((hipY + headY) / 2.0f);
    const int dark = dead.Count(midX - 15, midX + 15, midY - 8, midY + 8, [](uint32_t c) {
        return (c >> 16 & 0xFF) < 60 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60;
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
    // The soldier is the level's instance 3.
    EXPECT_EQ(StateSequence(run.channel, "3").substr(0, 7), "1 130 1") << run.channel;
}

// The jet-pack level: the soldier wearing a jet pack, shot by the player,
// recovers from its hits by advancing on the player: it takes off with its
// jet pack for the jump marker 60 units behind it (a hop, 196 or 197),
// rises on the arc that the hop's formula gives (horizontal speed twice its
// move speed, 20; gravity its anti-gravity, half of the property 1.0, times
// the world's 64.3481) well clear of the ground, lands at the marker (191)
// and goes back into the fight (195). A second one glides down from a
// block; a third hops at the player from far off behind it.
TEST(AIRunTest, AJetPackSoldierHopsClearOfTheGroundToTheMarkerAndLands) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    // The auto-aim option on, so that the burst finds the soldier below the view centre.
    WriteAutoAimOption(data.Path());
    // A short burst.
    std::ofstream(data.Path() + "/keys.txt") << "1 down 0x10004\n40 up 0x10004\n";
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_jet"},
                {"GAME_QUIT_AFTER_FRAMES=900", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const std::string& c = run.channel;
    // The soldier is the level's instance 4 (after the mission, the globals and the player).
    const std::string states = " " + StateSequence(c, "4") + " ";
    size_t takeOff = states.find(" 197 ");
    if (takeOff == std::string::npos) takeOff = states.find(" 196 ");
    ASSERT_NE(takeOff, std::string::npos) << states << "\n" << c;
    const size_t landed = states.find(" 191 ", takeOff);
    ASSERT_NE(landed, std::string::npos) << states;
    EXPECT_EQ(states.substr(landed, 9), " 191 195 ") << states;

    // The flight: from where it took off, as high as it rose, where it landed.
    float from[3] = {}, top = -1e9f, ground = 0.0f;
    int frames = 0;
    for (size_t at = c.find("ai 4 flight at "); at != std::string::npos;
         at = c.find("ai 4 flight at ", at + 1)) {
        float p[3];
        ASSERT_EQ(std::sscanf(c.c_str() + at, "ai 4 flight at %f %f %f", &p[0], &p[1], &p[2]), 3);
        if (frames++ == 0) std::copy(p, p + 3, from), ground = p[2];
        top = std::max(top, p[2]);
    }
    ASSERT_GT(frames, 10) << c;
    const size_t land = c.find("ai 4 lands at ");
    ASSERT_NE(land, std::string::npos) << c;
    float to[3];
    ASSERT_EQ(std::sscanf(c.c_str() + land, "ai 4 lands at %f %f %f", &to[0], &to[1], &to[2]), 3);
    EXPECT_LT(std::hypot(to[0] - 0.0f, to[1] + 60.0f), 3.0f) << "at the marker";
    // The top of the arc from the start to the marker: gravity g, horizontal
    // speed v over the distance d take d / v seconds, half of them rising:
    // g (d / v)^2 / 8.
    const float g = 64.3481f * 0.5f, v = 2.0f * 20.0f;
    const float d = std::hypot(from[0] - 0.0f, from[1] + 60.0f);
    const float apex = g * (d / v) * (d / v) / 8.0f;
    EXPECT_GT(apex, 5.0f);
    EXPECT_GT(top - ground, 0.75f * apex) << "apex " << apex << " from " << from[1];
    EXPECT_LT(top - ground, 1.25f * apex) << "apex " << apex;

    // The second jet-pack soldier (instance 7) stands on the stone block at
    // (-60, -50), 3 high. Advancing on the player from the block (188), far
    // from it, it launches into a glide (189) towards the player, flies over
    // the open ground, lands (191) near the player and fights on (195).
    const std::string glider = " " + StateSequence(c, "7") + " ";
    const size_t advance = glider.find(" 188 ");
    ASSERT_NE(advance, std::string::npos) << glider;
    EXPECT_EQ(glider.substr(advance, 17), " 188 189 191 195 ") << glider;
    const size_t glide = c.find("ai 7 state 189\n"), down = c.find("ai 7 lands at ");
    ASSERT_TRUE(glide != std::string::npos && down != std::string::npos && glide < down) << c;
    std::vector<std::array<float, 3>> path;
    for (size_t at = c.find("ai 7 flight at ", glide); at < down; at = c.find("ai 7 flight at ", at + 1)) {
        std::array<float, 3> p{};
        ASSERT_EQ(std::sscanf(c.c_str() + at, "ai 7 flight at %f %f %f", &p[0], &p[1], &p[2]), 3);
        path.push_back(p);
    }
    ASSERT_GT(path.size(), 20u) << c;
    float end[3];
    ASSERT_EQ(std::sscanf(c.c_str() + down, "ai 7 lands at %f %f %f", &end[0], &end[1], &end[2]), 3);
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

    // The third (instance 8), behind the player at (75, 75), with the hop
    // range of its kind (125 to 300 units): reloading after its first clip
    // it advances on the player with a hop at it (196), to the jump marker
    // (0, -30) 43 units from the player; past the top of its arc it glides
    // (189) onto the marker, lands (191) and fights on (195).
    const std::string hopper = " " + StateSequence(c, "8") + " ";
    const size_t hop = hopper.find(" 196 ");
    ASSERT_NE(hop, std::string::npos) << hopper;
    EXPECT_EQ(hopper.substr(hop, 17), " 196 189 191 195 ") << hopper;
    const size_t hopAt = c.find("ai 8 state 196\n"), hopDown = c.find("ai 8 lands at ", hopAt);
    ASSERT_TRUE(hopAt != std::string::npos && hopDown != std::string::npos) << c;
    std::vector<std::array<float, 3>> arc;
    for (size_t at = c.find("ai 8 flight at ", hopAt); at < hopDown; at = c.find("ai 8 flight at ", at + 1)) {
        std::array<float, 3> p{};
        ASSERT_EQ(std::sscanf(c.c_str() + at, "ai 8 flight at %f %f %f", &p[0], &p[1], &p[2]), 3);
        arc.push_back(p);
    }
    ASSERT_GT(arc.size(), 20u) << c;
    float landed8[3];
    ASSERT_EQ(
        std::sscanf(c.c_str() + hopDown, "ai 8 lands at %f %f %f", &landed8[0], &landed8[1], &landed8[2]), 3);
    EXPECT_LT(std::hypot(arc.front()[0] - 75.0f, arc.front()[1] - 75.0f), 4.0f) << "from where it stood";
    // The top of the arc: its hop flies at twice its move speed (60) under
    // half the world's gravity, the same formula as the first soldier's.
    const float hopD = std::hypot(75.0f - 0.0f, 75.0f + 30.0f), hopV = 2.0f * 60.0f;
    const float hopApex = g * (hopD / hopV) * (hopD / hopV) / 8.0f;
    float hopTop = 0.0f;
    for (const auto& p : arc) {
        hopTop = std::max(hopTop, p[2]);
        // Clear of the ground between its take-off and its landing.
        if (std::hypot(p[0] - landed8[0], p[1] - landed8[1]) > 8.0f &&
            std::hypot(p[0] - arc.front()[0], p[1] - arc.front()[1]) > 8.0f) {
            EXPECT_GT(p[2], 1.0f) << p[0] << " " << p[1];
        }
    }
    EXPECT_GT(hopTop, 0.75f * hopApex) << "apex " << hopApex;
    EXPECT_LT(hopTop, 1.25f * hopApex) << "apex " << hopApex;
    EXPECT_LT(std::hypot(landed8[0] - 0.0f, landed8[1] + 30.0f), 3.0f) << "at the marker";
    EXPECT_LT(std::abs(landed8[2]), 1.0f) << "on the ground";
}

// One of the once-a-second reports "ai <n> at <x> <y> <z> health <h> state <s>" of an AI.
struct HitsReport {
    float x = 0.0f, y = 0.0f, z = 0.0f, health = 0.0f;
    int state = 0;
};

std::vector<HitsReport> HitsReportsOf(const std::string& channel, const std::string& instance) {
    std::vector<HitsReport> reports;
    const std::string prefix = "\nai " + instance + " at ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1)) {
        HitsReport r;
        if (std::sscanf(channel.c_str() + at + prefix.size(), "%f %f %f health %f state %d", &r.x, &r.y, &r.z,
                        &r.health, &r.state) == 5)
            reports.push_back(r);
    }
    return reports;
}

// The hit-and-death level (4 s of game time): the player at (0, 13) facing
// -y fires its machine gun from the start, the auto-aim option on.
// Instances: 4 a soldier at (0, 5) whose every hit is a heavy one (its hit
// levels 2 and 5, below the gun's 10), 60 health; 5 a jet-pack soldier at
// (0, -2) (400 health) whose jump marker lies at (0, -62); 7 a barracks at
// (20, -10) that the mission's start brings down, letting out a soldier
// that leaps at the player and tossing others out.
TEST(AIRunTest, HeavyHitsAShotDownJetPackSoldierAndALeapAtThePlayer) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    WriteAutoAimOption(data.Path());
    std::ofstream(data.Path() + "/keys.txt") << "1 down 0x10004\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_hits"},
                                {"GAME_QUIT_AFTER_FRAMES=200", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const std::string& c = run.channel;

    // The soldier in front: each hit it reacts to is a heavy one (305), and
    // it fights on between them until the player's bullets kill it.
    const std::string front = " " + StateSequence(c, "4") + " ";
    EXPECT_EQ(front.substr(0, 10), " 1 10 305 ") << front;
    EXPECT_EQ(front.find(" 303 "), std::string::npos) << front;
    EXPECT_EQ(front.find(" 304 "), std::string::npos) << front;
    EXPECT_EQ(front.substr(front.size() - 5), " 401 ") << front;
    const std::vector<HitsReport> soldier = HitsReportsOf(c, "4");
    ASSERT_GE(soldier.size(), 2u) << c;
    EXPECT_FLOAT_EQ(soldier.front().health, 60.0f);
    EXPECT_FLOAT_EQ(soldier.back().health, 0.0f);
    EXPECT_NE(c.find("\nkill Grunt_Soldier by trotter\n"), std::string::npos) << c;

    // The jet-pack soldier, hit next (a light hit, 303), hops away towards
    // its marker; the player's bullets find it in the air: shot out of its
    // flight (407) it dies there and falls on, and lies down dead (401) when
    // it comes to the ground.
    const std::string jet = " " + StateSequence(c, "5") + " ";
    size_t hop = jet.find(" 197 ");
    if (hop == std::string::npos) hop = jet.find(" 196 ");
    ASSERT_NE(hop, std::string::npos) << jet;
    EXPECT_EQ(jet.substr(hop + 4), " 407 401 ") << jet;
    const size_t shotDown = c.find("\nai 5 state 407\n");
    ASSERT_NE(shotDown, std::string::npos) << c;
    const size_t lastFlight = c.rfind("\nai 5 flight at ", shotDown);
    ASSERT_NE(lastFlight, std::string::npos) << c;
    float flight[3] = {};
    ASSERT_EQ(
        std::sscanf(c.c_str() + lastFlight, "\nai 5 flight at %f %f %f", &flight[0], &flight[1], &flight[2]),
        3);
    EXPECT_GT(flight[2], 3.0f) << "shot well above the ground";
    EXPECT_LT(flight[1], -2.0f) << "on its way to the marker";
    const size_t killed = c.find("\nkill jet_soldier by trotter\n");
    EXPECT_TRUE(killed != std::string::npos && killed > c.find("\nai 5 state 197\n") &&
                killed < c.find("\nai 5 state 401\n"))
        << c;
    bool fallingDead = false;
    for (const HitsReport& r : HitsReportsOf(c, "5"))
        if (r.state == 407) {
            EXPECT_FLOAT_EQ(r.health, 0.0f);
            EXPECT_LT(r.y, flight[1]) << "carried on along its hop";
            if (r.z > 1.0f) fallingDead = true;
        }
    EXPECT_TRUE(fallingDead) << c;

    // The barracks' soldier: made where the barracks stood, it leaps (402),
    // comes down (403) and is killed by its landing, beyond the player on
    // the line from the barracks: the leap aims its top at the player.
    const size_t leaps = c.find(" state 402\n");
    ASSERT_NE(leaps, std::string::npos) << c;
    char leaper[16] = {};
    ASSERT_EQ(std::sscanf(c.c_str() + c.rfind("\nai ", leaps) + 1, "ai %15s state 402", leaper), 1) << c;
    const std::string leap = " " + StateSequence(c, leaper) + " ";
    const size_t up = leap.find(" 402 403 ");
    ASSERT_NE(up, std::string::npos) << leap;
    const std::string death = leap.substr(up + 8);
    EXPECT_TRUE(death == " 400 " || death == " 401 ") << leap;
    EXPECT_NE(c.find("\nkill grunt_regular by -\n"), std::string::npos) << c;
    const std::vector<HitsReport> leaping = HitsReportsOf(c, leaper);
    ASSERT_GE(leaping.size(), 2u) << c;
    EXPECT_NEAR(leaping.front().x, 20.0f, 0.5f);
    EXPECT_NEAR(leaping.front().y, -10.0f, 0.5f);
    EXPECT_FLOAT_EQ(leaping.front().health, 50.0f);
    const HitsReport& lies = leaping.back();
    EXPECT_FLOAT_EQ(lies.health, 0.0f);
    EXPECT_LT(std::fabs(lies.z), 1.0f) << "on the ground";
    // Distance from the line through the barracks (20, -10) and the player
    // (0, 13), and along it from the barracks.
    const float dx = 0.0f - 20.0f, dy = 13.0f + 10.0f, length = std::hypot(dx, dy);
    const float along = ((lies.x - 20.0f) * dx + (lies.y + 10.0f) * dy) / length;
    const float across = std::fabs((lies.x - 20.0f) * dy - (lies.y + 10.0f) * dx) / length;
    EXPECT_LT(across, 3.0f) << lies.x << " " << lies.y;
    EXPECT_GT(along, length + 5.0f) << lies.x << " " << lies.y;

    // The barracks also tosses one to three regular soldiers out as it falls:
    // each is made 5 above the barracks, holds its position (121) and is
    // killed by the throw (405), flies like a thrown man, a few units up and
    // some tens away, and dies where it comes down (401, or 400 as a ragdoll).
    std::vector<std::string> tossed;
    for (size_t at = c.find(" state 405\n"); at != std::string::npos; at = c.find(" state 405\n", at + 1)) {
        char number[16] = {};
        const size_t line = c.rfind('\n', at) + 1;
        if (std::sscanf(c.c_str() + line, "ai %15s state 405", number) == 1 &&
            line + 3 + std::strlen(number) == at)
            tossed.push_back(number);
    }
    ASSERT_GE(tossed.size(), 1u) << c;
    EXPECT_LE(tossed.size(), 3u) << c;
    int liesReports = 0;
    for (const std::string& soldier : tossed) {
        const std::string states = " " + StateSequence(c, soldier) + " ";
        EXPECT_TRUE(states == " 1 121 405 401 " || states == " 1 121 405 400 ") << soldier << ":" << states;
        const size_t flung = c.find("\nai " + soldier + " state 405\n");
        const size_t landing = c.find("\nai " + soldier + " lands at ");
        ASSERT_TRUE(flung != std::string::npos && landing != std::string::npos && flung < landing) << c;
        std::vector<std::array<float, 3>> flight;
        const std::string flightLine = "\nai " + soldier + " flung at ";
        for (size_t at = c.find(flightLine, flung); at < landing; at = c.find(flightLine, at + 1)) {
            std::array<float, 3> p{};
            ASSERT_EQ(std::sscanf(c.c_str() + at + flightLine.size(), "%f %f %f", &p[0], &p[1], &p[2]), 3);
            flight.push_back(p);
        }
        ASSERT_GT(flight.size(), 10u) << soldier << " flew for a while";
        EXPECT_NEAR(flight.front()[0], 20.0f, 0.5f) << soldier;
        EXPECT_NEAR(flight.front()[1], -10.0f, 0.5f) << soldier;
        EXPECT_NEAR(flight.front()[2], 5.0f, 0.5f) << soldier;
        float peak = 0.0f;
        for (const auto& p : flight) peak = std::max(peak, p[2]);
        EXPECT_GT(peak, 5.0f + 1.0f) << soldier << " rose";
        EXPECT_LT(peak, 5.0f + 15.0f) << soldier << " a few units up";
        float down[3];
        ASSERT_EQ(
            std::sscanf(c.c_str() + landing, "\nai %*s lands at %f %f %f", &down[0], &down[1], &down[2]), 3);
        const float away = std::hypot(down[0] - 20.0f, down[1] + 10.0f);
        EXPECT_GT(away, 5.0f) << soldier << " thrown clear of the barracks";
        EXPECT_LT(away, 60.0f) << soldier << " some tens of units away";
        EXPECT_LT(std::fabs(down[2]), 1.0f) << soldier << " on the ground";
        // Killed by the throw, it has no health in the air or on the ground,
        // and lies dead where it came down.
        for (const HitsReport& r : HitsReportsOf(c, soldier)) EXPECT_FLOAT_EQ(r.health, 0.0f) << soldier;
        const std::string reportLine = "\nai " + soldier + " at ";
        for (size_t at = c.find(reportLine, landing); at != std::string::npos;
             at = c.find(reportLine, at + 1)) {
            HitsReport r;
            ASSERT_EQ(std::sscanf(c.c_str() + at + reportLine.size(), "%f %f %f health %f state %d", &r.x,
                                  &r.y, &r.z, &r.health, &r.state),
                      5);
            EXPECT_TRUE(r.state == 401 || r.state == 400) << soldier;
            EXPECT_LT(std::hypot(r.x - down[0], r.y - down[1]), 1.5f) << soldier << " lies where it landed";
            EXPECT_LT(std::fabs(r.z), 1.0f) << soldier << " on the ground";
            ++liesReports;
        }
    }
    EXPECT_GT(liesReports, 0) << "a tossed soldier seen lying after its landing";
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

// The squad's reports of its members, once a second, between two places of the channel.
std::vector<MemberReport> MemberReports(const std::string& channel, size_t from, size_t to) {
    std::vector<MemberReport> reports;
    for (size_t at = channel.find("squad ", from); at != std::string::npos && at < to;
         at = channel.find("squad ", at + 1)) {
        MemberReport r;
        unsigned squad = 0;
        if (std::sscanf(channel.c_str() + at, "squad %u member %u at %f %f %f state %d", &squad, &r.member,
                        &r.at[0], &r.at[1], &r.at[2], &r.state) == 6)
            reports.push_back(r);
    }
    return reports;
}

// The dump's AIs made at run time (instance 0): "name state" and where they stand.
std::multimap<std::string, std::pair<float, float>> UnplacedAIs(const std::string& channel, size_t from) {
    std::multimap<std::string, std::pair<float, float>> found;
    for (size_t at = channel.find("dump ", from); at != std::string::npos;
         at = channel.find("dump ", at + 1)) {
        if (channel.compare(at, 9, "dump end\n") == 0) break;
        unsigned instance = 0;
        char name[64] = {};
        float x = 0.0f, y = 0.0f;
        int state = 0;
        if (std::sscanf(channel.c_str() + at, "dump %u %63s at %f %f %*f health %*f state %d", &instance,
                        name, &x, &y, &state) == 5 &&
            instance == 0 && state != 0)
            found.insert({std::string(name) + " " + std::to_string(state), {x, y}});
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
TEST(AIRunTest, SquadMembersKeepTheirSeatsThroughASaveAndPeasantsAndTheICCharacterWaitForThePlayer) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error).empty()) << error;
    std::ofstream(folder.Path() + "/keys.txt") << "1 down 17\n60 up 17\n";
    const GameRun run = RunGame(
        GAME_EXECUTABLE, folder.Path(), {"lev_ai_classes"},
        {"GAME_QUIT_AFTER_FRAMES=700", "GAME_DEBUG_FIXED_STEP_MS=20",
         "GAME_INPUT_SCRIPT=" + folder.Path() + "/keys.txt", "GAME_DEBUG_SAVE=600:1", "GAME_DEBUG_LOAD=615:1",
         "GAME_SCREENSHOT=standing.tga,fallen.tga", "GAME_SCREENSHOT_FRAME=2,195"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const std::string& c = run.channel;
    // The patrol (instance 6) waits for the mission's start, then follows its spline.
    EXPECT_EQ(StateSequence(c, "6").substr(0, 7), "140 151") << c;

    // The squad (instance 7) seats its troops, made at run time, each with a number of its own.
    std::map<unsigned, std::pair<float, float>> seatOf;
    const std::map<std::string, std::pair<float, float>> seats = {{"ref_grunt_00", {17.0f, -25.0f}},
                                                                  {"ref_grunt_01", {23.0f, -25.0f}},
                                                                  {"ref_goliath_00", {20.0f, -20.0f}}};
    for (const auto& [point, place] : seats) {
        const std::string line = "squad 7 seat " + point + " ai ";
        const size_t at = c.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << c;
        const unsigned member = unsigned(std::stoul(c.substr(at + line.size())));
        EXPECT_GE(member, 65536u);
        EXPECT_EQ(seatOf.count(member), 0u) << "a number of its own";
        seatOf[member] = place;
    }
    const size_t saved = c.find("save 1 ok\n");
    const size_t loaded = c.find("load 1 ok\n");
    ASSERT_NE(saved, std::string::npos) << c;
    ASSERT_NE(loaded, std::string::npos) << c;
    // The squad sees the player at once and sends one troop charging (its
    // alert); the others stay seated, each within 1 unit of its seat for
    // the 12 s before the save.
    std::map<unsigned, int> seatedReports;
    for (const MemberReport& r : MemberReports(c, 0, saved)) {
        ASSERT_EQ(seatOf.count(r.member), 1u) << r.member;
        const auto [x, y] = seatOf[r.member];
        EXPECT_LT(std::hypot(r.at[0] - x, r.at[1] - y), 1.0f)
            << "member " << r.member << " at " << r.at[0] << " " << r.at[1];
        EXPECT_EQ(r.state, 220);
        ++seatedReports[r.member];
    }
    ASSERT_GE(seatedReports.size(), 2u) << c;
    for (const auto& [member, reports] : seatedReports) EXPECT_GE(reports, 11) << member;

    // The same AIs after the load (the pause menu then holds the game):
    // the troops and the goliath in the states and places they were saved in.
    size_t dumped = c.rfind("dump end\n", saved);
    ASSERT_NE(dumped, std::string::npos) << c;
    while (dumped > 1) {
        const size_t line = c.rfind('\n', dumped - 2) + 1;
        if (c.compare(line, 5, "dump ") != 0) break;
        dumped = line;
    }
    // The level's unload at the load removes the squad's troops with it: none
    // of them dies (no kill, no death cry) on the way.
    EXPECT_EQ(c.substr(saved, loaded - saved).find("\nkill "), std::string::npos)
        << c.substr(saved, loaded - saved);
    const auto before = UnplacedAIs(c, dumped);
    const auto after = UnplacedAIs(c, loaded);
    ASSERT_EQ(before.size(), 3u) << c.substr(dumped, saved - dumped);
    // The goliath keeps its seat; each charge (one troop, then another after
    // 5 to 10 s) may have taken a seated troop away by then.
    EXPECT_EQ(before.count("goliath 220"), 1u);
    ASSERT_EQ(after.size(), before.size()) << c.substr(loaded, 3000);
    for (const auto& [what, place] : after) {
        ASSERT_GE(before.count(what), 1u) << what;
        float nearest = 1e9f;
        for (auto [it, end] = before.equal_range(what); it != end; ++it)
            nearest = std::min(nearest,
                               std::hypot(place.first - it->second.first, place.second - it->second.second));
        EXPECT_LT(nearest, 1.0f) << what;
    }

    // One peasant picked up, the one on the way; the player passed the other
    // 5 units to its side.
    EXPECT_NE(c.find("peasants carried 1 saved 0 casualties 0\n"), std::string::npos) << c;
    EXPECT_EQ(c.find("peasants carried 2"), std::string::npos) << c;
    for (size_t at = c.find("player at "); at != std::string::npos && at < saved;
         at = c.find("player at ", at + 1)) {
        float x = 0.0f;
        ASSERT_EQ(std::sscanf(c.c_str() + at, "player at %f", &x), 1);
        EXPECT_LT(std::fabs(x), 1.0f) << "on its way along x = 0";
    }

    // The IC character (instance 9) waits, then plays its animation.
    EXPECT_EQ(StateSequence(c, "9").substr(0, 7), "140 100") << c;
    EXPECT_NE(c.find("ic 9 ic_guard_fall\n"), std::string::npos) << c;
    const auto standing = YellowExtent(folder.Path() + "/standing.tga");
    const auto fallen = YellowExtent(folder.Path() + "/fallen.tga");
    EXPECT_GT(standing.second, standing.first) << standing.first << " x " << standing.second;
    EXPECT_GT(fallen.first, fallen.second) << fallen.first << " x " << fallen.second;
}

// The first mission's alarm sounds from its start: its generator, behind
// the player, sends reinforcements out of the player's sight, never more at
// once than the mission's "alarm_generator_max_troops" (2). A timer's note
// makes a platoon.
TEST(AIRunTest, AlarmTroopsSpawnOutOfThePlayersViewUpToTheMissionsLimit) {
    TempDir folder;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(folder.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, folder.Path(), {"lev_1_m1"},
                                {"GAME_QUIT_AFTER_FRAMES=200000"}, "end_state 2");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    int spawned = 0, unseen = 0, highest = 0;
    for (size_t at = run.channel.find("alarm spawn "); at != std::string::npos;
         at = run.channel.find("alarm spawn ", at + 1)) {
        const size_t end = run.channel.find('\n', at);
        const std::string line = run.channel.substr(at, end - at);
        ++spawned;
        if (line.size() > 7 && line.substr(line.size() - 7) == " seen 0") ++unseen;
    }
    for (size_t at = run.channel.find("alarm troops "); at != std::string::npos;
         at = run.channel.find("alarm troops ", at + 1)) {
        int alive = 0, maximum = 0;
        ASSERT_EQ(std::sscanf(run.channel.c_str() + at, "alarm troops %d/%d", &alive, &maximum), 2);
        EXPECT_EQ(maximum, 2);
        EXPECT_LE(alive, maximum) << run.channel;
        highest = std::max(highest, alive);
    }
    EXPECT_GE(spawned, 2) << run.channel;
    EXPECT_EQ(unseen, spawned) << run.channel;
    EXPECT_EQ(highest, 2) << run.channel;
    // The platoon timer's cue makes a platoon, whose three reference points get their sprites.
    EXPECT_NE(run.channel.find("platoon platoon points 3\n"), std::string::npos) << run.channel;
}

// The steps of the goliath's throwing cycle in the order the channel reports them.
std::string ThrowStepsOf(const std::string& channel, const std::string& instance) {
    std::string steps;
    const std::string prefix = "goliath " + instance + " throw ";
    for (size_t at = channel.find(prefix); at != std::string::npos; at = channel.find(prefix, at + 1))
        steps += (steps.empty() ? "" : " ") +
                 channel.substr(at + prefix.size(), channel.find('\n', at) - at - prefix.size());
    return steps;
}

// A goliath standing guard 25 units ahead of the player sees it, picks a
// fireball up, throws it at the player and rests: the fireball leaves its
// raised hand, flies at the player, blasts on the ground where the player
// stands and hurts it. A screenshot taken in the flight shows the orange
// ball between the two.
TEST(AIRunTest, AGoliathThrowsAFireballThatBlastsByThePlayer) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    // The goliath is the level's instance 3 (after the mission and the player).
    const std::string goliath = "3";
    // Eight pictures over the span in which the first throw flies: it rests 1
    // to 3 s (and to the end of its standing loop) first, then picks up.
    std::string shots, times;
    for (int i = 0; i < 8; ++i) {
        shots += (i == 0 ? "" : ",") + std::string("shot") + std::to_string(i) + ".tga";
        times += (i == 0 ? "" : ",") + std::to_string(2.2 + 0.45 * i);
    }
    const GameRun run = RunGame(
        GAME_EXECUTABLE, data.Path(), {"lev_ai_goliath"},
        {"GAME_QUIT_AFTER_FRAMES=900", "GAME_SCREENSHOT=" + shots, "GAME_SCREENSHOT_TIME=" + times}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    // Picks up (1), throws (2), turns back (3), rests (4).
    EXPECT_EQ(ThrowStepsOf(run.channel, goliath).substr(0, 7), "1 2 3 4") << run.channel;
    const size_t throwing = run.channel.find("goliath " + goliath + " throw 2\n");
    const size_t launchLine = run.channel.find("\nfireball ", throwing);
    ASSERT_NE(launchLine, std::string::npos) << run.channel;
    const size_t launch = launchLine + 1;
    unsigned fireball = 0;
    float from[3], goal[3];
    ASSERT_EQ(std::sscanf(run.channel.c_str() + launch, "fireball %u launch at %f %f %f goal %f %f %f",
                          &fireball, &from[0], &from[1], &from[2], &goal[0], &goal[1], &goal[2]),
              7)
        << run.channel;
    // From the raised hand, above the goliath's head, at the player.
    EXPECT_GT(from[2], 2.0f);
    EXPECT_NEAR(goal[0], 0.0f, 0.5f);
    EXPECT_NEAR(goal[1], 25.0f, 0.5f);
    const std::string blastLine = "\nfireball " + std::to_string(fireball) + " blast at ";
    const size_t blast = run.channel.find(blastLine, launch);
    ASSERT_NE(blast, std::string::npos) << run.channel;
    float at[3];
    ASSERT_EQ(std::sscanf(run.channel.c_str() + blast + blastLine.size(), "%f %f %f", &at[0], &at[1], &at[2]),
              3);
    EXPECT_LT(std::hypot(at[0], at[1] - 25.0f), 3.0f) << "by the player";
    // The player's next report shows the blast's harm.
    const size_t report = run.channel.find("player at ", blast);
    ASSERT_NE(report, std::string::npos) << run.channel;
    float health = 0.0f;
    ASSERT_EQ(std::sscanf(run.channel.c_str() + report, "player at %*f %*f %*f health %f", &health), 1);
    EXPECT_LT(health, 100.0f) << run.channel;

    // A picture taken while it flew shows the orange ball where it was.
    const std::string drawn = "shot_object goliath_fireball " + std::to_string(fireball) + " ";
    bool seen = false;
    for (size_t shot = run.channel.find("screenshot ", launch);
         shot != std::string::npos && shot < blast && !seen;
         shot = run.channel.find("screenshot ", shot + 1)) {
        const size_t next = run.channel.find("screenshot ", shot + 1);
        const size_t object = run.channel.find(drawn, shot);
        if (object == std::string::npos || object > next) continue;
        float x = 0.0f, y = 0.0f;
        ASSERT_EQ(std::sscanf(run.channel.c_str() + object + drawn.size(), "%f %f", &x, &y), 2);
        const std::string file = run.channel.substr(shot + 11, run.channel.find('\n', shot) - shot - 11);
        const Screenshot picture(data.Path() + "/" + file);
        ASSERT_FALSE(picture.Empty()) << file;
        const int orange = picture.Count(int(x) - 20, int(x) + 20, int(y) - 20, int(y) + 20, [](uint32_t c) {
            const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
            return r > 150 && r > g + 50 && b < 80;
        });
        EXPECT_GT(orange, 10) << file << " at " << x << " " << y;
        seen = true;
    }
    EXPECT_TRUE(seen) << "no picture of the flight\n" << run.channel;
}

#endif

}  // namespace
