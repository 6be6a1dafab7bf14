// The AI character classes with behaviours of their own in the real game
// program, each in the sample level that places it: "lev_ai_others" (the
// penguin, the sniper captain, the Q112, the monk, the polewart, the shrub
// patrol, the villager on a chair and the train), "lev_ai_bosses" (the
// zeppelin, the saucer, the colossus and the marker-walking Q112 boss),
// "lev_ai_cover" (cover, hit reactions, an alert group, a bully and points of
// interest), "lev_ai_tower" (the bomb expert's tower walk),
// "lev_ai_window" (a death in a window), the soldiers' topsy-turvy fall in
// "lev_ai_topsy", the turrets' soldiers in "lev_ai_turret", the guy
// fawkes and the black hole in "lev_ai_specials", a retreat in
// "lev_ai_retreat" and a platoon's grunt planting and climbing a ladder in
// "lev_ai_ladder", and villagers thrown out of their house on their chairs
// in "lev_ai_villagers". One game run per level; each assertion names the class it
// is about. The levels with many classes play once for their suite, whose
// tests each check one class or outcome.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

// One of the once-a-second reports "ai <n> at <x> <y> <z> health <h> state <s>".
using AIReport = PlaceReport;

std::string Text(const std::vector<int>& states) {
    std::string text;
    for (int s : states) text += std::to_string(s) + " ";
    return text;
}

// The player's health in each of its reports.
std::vector<float> PlayerHealth(const ChannelReader& c) {
    std::vector<float> health;
    for (const PlaceReport& r : c.PlayerReports()) health.push_back(r.health);
    return health;
}

// Where the screenshot named shot showed the instance's bone (whatever its
// template), in pixels with y upward; false when it did not.
bool BoneInShot(const ChannelReader& c, const std::string& shot, const std::string& instance,
                const std::string& bone, float* x, float* y) {
    ShotPoint point;
    if (!c.ShotBone(shot, "* " + instance, bone, &point)) return false;
    *x = point.x;
    *y = point.y;
    return true;
}

// Whether the picture shows the level's sky at the point (y upward): the
// sky round the level changes colour only with height, so there it has the
// colour (within 24 a channel) that the picture's left edge has on the same
// row, where the edge shows sky (neither grass nor the black border).
bool SkyAt(const Screenshot& shot, int x, int y) {
    const auto channel = [](uint32_t c, int shift) { return int(c >> shift) & 255; };
    const uint32_t c = shot.At(x, y), edge = shot.At(1, y);
    const int r = channel(edge, 16), g = channel(edge, 8), b = channel(edge, 0);
    if ((g > r + 20 && g > b + 20) || r + g + b <= 60) return false;
    for (int shift : {16, 8, 0})
        if (std::abs(channel(c, shift) - channel(edge, shift)) > 24) return false;
    return true;
}

// Whether the picture shows a character's coat within 3 pixels of the point
// (y upward): a pixel that is neither the level's green grass, nor its sky,
// nor black.
bool CoatNear(const Screenshot& shot, float x, float y) {
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            const uint32_t c = shot.At(int(x) + dx, int(y) + dy);
            const int r = int(c >> 16) & 255, g = int(c >> 8) & 255, b = int(c) & 255;
            const bool grass = g > r + 20 && g > b + 20;
            if (!grass && r + g + b > 60 && !SkyAt(shot, int(x) + dx, int(y) + dy)) return true;
        }
    return false;
}

// The damage of each hit of the round named on the target
// ("projectile hit <round> on <target> damage d health h").
std::vector<float> HitDamages(const ChannelReader& c, const std::string& round, const std::string& target) {
    std::vector<float> damages;
    for (size_t i : c.FindAll("projectile hit " + round + " on " + target + " damage "))
        damages.push_back(c.Number(i, " damage "));
    return damages;
}

// The extent in pixels (width, height) of what flies against the sky at
// the point (y upward) where its lowest part hangs: the bounding box of the
// pixels that are neither sky, grass nor black within 70 of it sideways,
// from 10 below it to 40 above.
std::pair<int, int> SilhouetteAgainstSky(const Screenshot& shot, float px, float py) {
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    for (int y = int(py) - 10; y <= int(py) + 40; ++y)
        for (int x = int(px) - 70; x <= int(px) + 70; ++x) {
            const uint32_t c = shot.At(x, y);
            const int r = int(c >> 16) & 255, g = int(c >> 8) & 255, b = int(c) & 255;
            if ((g > r + 20 && g > b + 20) || r + g + b <= 60 || SkyAt(shot, x, y)) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return x1 < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{x1 - x0 + 1, y1 - y0 + 1};
}

// The shots fired by an AI ("ai <n> fires round ... at <target>") at the
// target, in the channel's lines from on.
size_t ShotsAt(const ChannelReader& c, const std::string& ai, const std::string& target, size_t from = 0) {
    size_t count = 0;
    for (size_t i : c.FindAll("ai " + ai + " fires round ", from))
        if (LineEnds(" at " + target)(c.Line(i))) ++count;
    return count;
}

// The AI whose state line ("ai <n> state <s>") is line i; "" when it is no such line.
std::string AIOfStateLine(const ChannelReader& c, size_t i) {
    const std::string ai = c.Word(i, "ai ");
    return !ai.empty() && LineMatch("ai " + ai + " state ")(c.Line(i)) ? ai : "";
}

// The monk's baskets and what their blasts take from the player: each landing
// ("projectile end monk_basket at x y z") on the ground 40 units from where
// the player last stood ("player at x y z ..."), or astray; and the player's
// health lost besides the rounds' hits ("projectile hit <round> on trotter
// damage d health h"), as the hits and its reports show it, before the
// first basket lands and after.
struct BasketBlasts {
    size_t landed = 0, astray = 0;
    float lossBefore = 0.0f, lossAfter = 0.0f;
};

BasketBlasts MonkBasketBlasts(const ChannelReader& c) {
    BasketBlasts blasts;
    const std::vector<PlaceReport> reports = c.PlayerReports();
    float health = reports.empty() ? 0.0f : reports.front().health, playerX = 0.0f, playerY = 20.0f;
    const std::string basket = "projectile end monk_basket at ", round = "projectile hit ", player = "player at ";
    for (size_t i = 0; i < c.Size(); ++i) {
        const std::vector<float> at = c.Numbers(i, basket);
        const float damage = c.Number(i, " damage "), left = c.Number(i, " health ");
        const std::vector<float> stood = c.Numbers(i, player);
        if (LineMatch(player)(c.Line(i)) && stood.size() >= 2) {
            playerX = stood[0];
            playerY = stood[1];
            // Health the report shows gone since the last hit or report (the
            // channel rounds to a tenth) went to something else than a round.
            if (!std::isnan(left) && health - left > 0.15f) {
                (blasts.landed + blasts.astray == 0 ? blasts.lossBefore : blasts.lossAfter) += health - left;
                health = left;
            }
        } else if (LineMatch(basket)(c.Line(i)) && at.size() >= 3) {
            if (std::fabs(std::hypot(at[0] - playerX, at[1] - playerY) - 40.0f) < 1.0f &&
                std::fabs(at[2]) < 0.5f)
                ++blasts.landed;
            else
                ++blasts.astray;
        } else if (LineMatch(round)(c.Line(i)) && LineHas(" on trotter damage ")(c.Line(i)) &&
                   !std::isnan(damage) && !std::isnan(left)) {
            // The channel rounds to a tenth.
            const float lost = health - damage - left > 0.15f ? health - damage - left : 0.0f;
            (blasts.landed + blasts.astray == 0 ? blasts.lossBefore : blasts.lossAfter) += lost;
            health = left;
        }
    }
    return blasts;
}

// Writes the short mission's sample data into the run's folder, and the
// input script when one is given; false (with the run's error) when it cannot.
bool WriteData(SharedRun& run, const std::string& keys = "") {
    if (!run.WriteSampleData(kShortMissionSeconds)) return false;
    if (!keys.empty()) std::ofstream(run.folder.Path() + "/keys.txt") << keys;
    return true;
}

// A suite whose tests read every AI's reports where it stands: the suite
// names the AIs that must have at least a number of them (ReportedAIs,
// kLeastReports).
template <class Suite>
class AIReportsRunTest : public SharedRunTest<Suite> {
  protected:
    void SetUp() override {
        SharedRunTest<Suite>::SetUp();
        if (this->HasFatalFailure()) return;
        reports = this->Channel().AllAIReports();
        for (const char* ai : Suite::ReportedAIs())
            ASSERT_GE(reports[ai].size(), Suite::kLeastReports)
                << ai << "\n"
                << this->Channel().LastOf("ai " + std::string(ai) + " ");
    }
    std::map<std::string, std::vector<AIReport>> reports;
};

// "lev_ai_others": the player stands at (0, 20) facing -y with its machine
// gun's trigger held. Instances: 4 penguin, 5 sniper captain, 6 Q112, 7 monk,
// 8 polewart, 9 shrub patrol, 10 villager on a chair, 11 train.
class AIOthersRunTest : public AIReportsRunTest<AIOthersRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteData(run, "1 down Mouse1\n")) return;
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_others"},
                    {"GAME_QUIT_AFTER_FRAMES=700", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt",
                     "GAME_SCREENSHOT=others.tga", "GAME_SCREENSHOT_TIME=4"},
                    "");
    }

    static std::vector<const char*> ReportedAIs() { return {"4", "5", "6", "7", "8", "9", "10", "11"}; }
    static constexpr size_t kLeastReports = 4u;
};

TEST_F(AIOthersRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// Every class that speaks is heard, in a voice of its own: the level gives
// its speakers no gap between lines, so each says its attack (and more) as
// the fight starts.
TEST_F(AIOthersRunTest, EachClassThatSpeaksIsHeardInItsOwnVoice) {
    for (const auto& [ai, voice] : {std::pair<const char*, const char*>{"5", "ca"}, {"6", "q12"}, {"7", "mo1"},
                                    {"9", "sp"}}) {
        const std::vector<std::string> lines = Channel().Rests(std::string("ai ") + ai + " says ");
        const bool heard = std::any_of(lines.begin(), lines.end(), [voice = voice](const std::string& line) {
            return strncasecmp(line.c_str(), voice, std::strlen(voice)) == 0;
        });
        EXPECT_TRUE(heard) << "ai " << ai << " says nothing of its own";
    }
}

// The standing classes keep their places (they fight from where they stand).
TEST_F(AIOthersRunTest, TheStandingClassesFightFromWhereTheyStand) {
    const struct {
        const char* ai;
        const char* name;
        float x, y;
    } places[] = {{"5", "sniper captain", -12.0f, -10.0f},
                  {"6", "Q112", 12.0f, -15.0f},
                  {"7", "monk", 0.0f, -25.0f},
                  {"8", "polewart", -25.0f, 10.0f},
                  {"9", "shrub patrol", 4.0f, 26.0f}};
    for (const auto& p : places)
        for (const AIReport& r : reports[p.ai]) {
            EXPECT_NEAR(r.x, p.x, 0.5f) << p.name;
            EXPECT_NEAR(r.y, p.y, 0.5f) << p.name;
        }
}

// The sniper captain holds its post (121), takes aim at the player (260)
// from it and goes back to holding; its shots fly at the player.
TEST_F(AIOthersRunTest, TheSniperCaptainAimsFromItsPost) {
    const ChannelReader& c = Channel();
    const std::vector<int> captain = c.States("5");
    ASSERT_GE(captain.size(), 3u) << c.LastOf("ai 5 ");
    EXPECT_EQ((std::vector<int>{captain[0], captain[1], captain[2]}), (std::vector<int>{121, 260, 121}))
        << "sniper captain: " << Text(captain);
    EXPECT_GE(ShotsAt(c, "5", "trotter"), 2u) << "sniper captain";
}

// The Q112 stands idle until it sees the player, fights, reloads its chain
// gun (50) and fights again.
TEST_F(AIOthersRunTest, TheQ112FightsReloadsItsChainGunAndFightsAgain) {
    const ChannelReader& c = Channel();
    const std::vector<int> q112 = c.States("6");
    ASSERT_GE(q112.size(), 4u) << c.LastOf("ai 6 ");
    EXPECT_EQ((std::vector<int>{q112[0], q112[1], q112[2], q112[3]}), (std::vector<int>{1, 10, 50, 10}))
        << "Q112: " << Text(q112);
    EXPECT_GE(ShotsAt(c, "6", "trotter"), 4u) << "Q112";
}

// The monk fights the player, then turns to its special attacks, as its
// rolls fall: its lightning (241) or a cluster of twiglets (242). Once it
// casts its lightning, baskets dropped from the sky land on the ground in a
// ring 40 units about the player, and their blasts take the player's health
// beyond what the arrows take; without it, no basket falls. The penguin
// grazing in its line of fire is killed by its shots and flung (405).
TEST_F(AIOthersRunTest, TheMonksLightningDropsBasketsRoundThePlayer) {
    const ChannelReader& c = Channel();
    const std::vector<int> monk = c.States("7");
    ASSERT_GE(monk.size(), 2u) << c.LastOf("ai 7 ");
    EXPECT_EQ((std::vector<int>{monk[0], monk[1]}), (std::vector<int>{1, 10})) << "monk: " << Text(monk);
    // Each of its rolls turns to no special attack more often than not, so
    // a run may end with none; what it turns to first is one of the two.
    if (monk.size() > 2) EXPECT_TRUE(monk[2] == 241 || monk[2] == 242) << "monk: " << Text(monk);
    EXPECT_GE(ShotsAt(c, "7", "trotter"), 4u) << "monk";
    const BasketBlasts blasts = MonkBasketBlasts(c);
    EXPECT_EQ(blasts.astray, 0u) << "monk: baskets away from the ring about the player\n"
                                 << c.LastOf("projectile end monk_basket ");
    if (std::find(monk.begin(), monk.end(), 241) == monk.end()) {
        EXPECT_EQ(blasts.landed, 0u) << "monk: baskets without its lightning";
    } else if (blasts.landed > 0) {
        // The run may end before the baskets of a late cast come down.
        EXPECT_FLOAT_EQ(blasts.lossBefore, 0.0f) << "monk: no blast before its baskets land";
        if (blasts.landed >= 5u) {
            EXPECT_GT(blasts.lossAfter, 3.0f) << "monk: its baskets' blasts hurt the player";
        }
    }
    EXPECT_TRUE(c.Has(LineIs("kill penguin by monk")));
}

// The monk's cluster of twiglets: it turns (242) and summons them (243).
// Out of the ground round it they come, up to five, each 7 to 20 units from
// it, standing on the ground; none comes without the summon.
TEST_F(AIOthersRunTest, TheMonkSummonsTwigletsOutOfTheGroundRoundIt) {
    const ChannelReader& c = Channel();
    const std::vector<int> monk = c.States("7");
    const auto cluster = std::find(monk.begin(), monk.end(), 242);
    if (cluster == monk.end()) {
        EXPECT_EQ(c.Find("twiglet "), ChannelReader::npos) << "twiglets without a summon\n"
                                                           << c.Near(c.Find("twiglet "));
        return;
    }
    ASSERT_NE(cluster + 1, monk.end()) << "monk: " << Text(monk);
    EXPECT_EQ(*(cluster + 1), 243) << "monk: " << Text(monk);
    const size_t summoned = c.Find("ai 7 state 243");
    std::map<unsigned, std::array<float, 3>> twiglets;  // where each is first reported
    for (size_t i : c.FindAll("twiglet ", summoned)) {
        const float serial = c.Number(i, "twiglet "), state = c.Number(i, " state ");
        const std::vector<float> p = c.Numbers(i, " at ");
        if (!std::isnan(serial) && !std::isnan(state) && p.size() >= 3 &&
            LineMatch("twiglet " + c.Word(i, "twiglet ") + " state ")(c.Line(i)))
            twiglets.emplace(unsigned(serial), std::array<float, 3>{p[0], p[1], p[2]});
    }
    EXPECT_GE(twiglets.size(), 3u) << c.LastOf("twiglet ");
    EXPECT_LE(twiglets.size(), 5u) << c.LastOf("twiglet ");
    for (const auto& [serial, p] : twiglets) {
        const float out = std::hypot(p[0] - 0.0f, p[1] + 25.0f);
        EXPECT_GT(out, 6.5f) << "twiglet " << serial;
        EXPECT_LT(out, 20.5f) << "twiglet " << serial;
        EXPECT_LT(std::abs(p[2]), 1.0f) << "twiglet " << serial;
    }
    EXPECT_EQ(c.Find("twiglet "), c.Find("twiglet ", summoned)) << "none before the summon\n"
                                                                << c.Near(c.Find("twiglet "));
}

// The penguin, killed and flung by the monk's shots, lies where it came down
// (a ragdoll, 400): it does not slide away. It came down where a thrown man
// does: a flung character is launched to land 40 to 60 units from whoever
// flung it, on the line through the two, on either side of the thrower;
// it lies within 30 units of such a point, on the level's grass.
TEST_F(AIOthersRunTest, TheKilledPenguinLiesWhereItCameDown) {
    const ChannelReader& c = Channel();
    const std::vector<int> penguin = c.States("4");
    ASSERT_FALSE(penguin.empty()) << c.LastOf("ai 4 ");
    EXPECT_EQ(penguin[0], 405) << "penguin: " << Text(penguin);
    EXPECT_FLOAT_EQ(reports["4"].front().health, 10.0f) << "penguin";
    EXPECT_FLOAT_EQ(reports["4"].back().health, 0.0f) << "penguin";
    const AIReport* fallen = nullptr;
    for (const AIReport& r : reports["4"]) {
        if (r.state != 400) continue;
        if (fallen == nullptr) fallen = &r;
        EXPECT_LT(std::hypot(r.x - fallen->x, r.y - fallen->y), 1.0f) << "penguin at " << r.x << " " << r.y;
    }
    ASSERT_NE(fallen, nullptr) << c.LastOf("ai 4 ");
    // From the monk at (0, -25) towards the penguin's place, (0, 14): along +y.
    const float along = fallen->y + 25.0f, across = std::fabs(fallen->x);
    const float nearest = std::clamp(std::fabs(along), 40.0f, 60.0f);
    EXPECT_LT(std::hypot(across, std::fabs(along) - nearest), 30.0f)
        << "penguin at " << fallen->x << " " << fallen->y;
    EXPECT_LT(std::max(std::fabs(fallen->x), std::fabs(fallen->y)), 100.0f) << "on the grass";
}

// On some seeds the penguin is flung towards the player, 6 units behind it,
// and strikes it. The player weighs what a man does, as the penguin does:
// shoved, it stays on its feet and on the grass, within 30 units of where
// a thrown man lands (40 to 60 units from the monk at (0, -25), along +y).
TEST_F(AIOthersRunTest, ThePlayerStruckByTheFlungPenguinLandsWhereAThrownManWould) {
    const std::vector<PlaceReport> places = Channel().PlayerReports();
    ASSERT_GE(places.size(), 3u) << Channel().LastOf("player at ");
    for (const PlaceReport& r : places) {
        const float along = r.y + 25.0f, nearest = std::clamp(std::fabs(along), 40.0f, 60.0f);
        EXPECT_LT(std::hypot(r.x, std::fabs(along) - nearest), 30.0f) << "player at " << r.x << " " << r.y;
        EXPECT_LT(std::fabs(r.z), 1.0f) << "player at " << r.x << " " << r.y << " " << r.z;
    }
}

// The polewart waits for its trigger, which never comes.
TEST_F(AIOthersRunTest, ThePolewartWaitsForItsTrigger) {
    EXPECT_EQ(Text(Channel().States("8")), "140 ") << "polewart";
}

// The shrub patrol, shown by the mission's start, fights on the player's
// side: it looks about (1), then fights the train and reloads; it never
// shoots at the player.
TEST_F(AIOthersRunTest, TheShrubPatrolFightsOnThePlayersSide) {
    const ChannelReader& c = Channel();
    const std::vector<int> shrub = c.States("9");
    ASSERT_GE(shrub.size(), 4u) << c.LastOf("ai 9 ");
    EXPECT_EQ((std::vector<int>{shrub[0], shrub[1], shrub[2], shrub[3]}), (std::vector<int>{140, 1, 10, 50}))
        << "shrub patrol: " << Text(shrub);
    EXPECT_GE(ShotsAt(c, "9", "train"), 2u) << "shrub patrol";
    EXPECT_EQ(ShotsAt(c, "9", "trotter"), 0u) << "shrub patrol";
}

// The villager on a chair turns on the player.
TEST_F(AIOthersRunTest, TheVillagerTurnsOnThePlayer) {
    const std::vector<int> states = Channel().States("10");
    ASSERT_GE(states.size(), 2u) << Channel().LastOf("ai 10 ");
    EXPECT_EQ(states[0], 1) << "villager";
    EXPECT_EQ(states[1], 10) << "villager";
}

// The train takes its targets from the player's side only: the shrub
// patrol 16 units from it (or the player, 20 units off), never the AI
// characters about it. It turns on its place, its engine swinging round from
// where it was placed (facing -y) until it points at its target, and stays
// where it stands. It plays no character animation: it asks its model for
// none (a class that did would ask for names the train's model lacks). With
// no firing animation it never looses a shot.
TEST_F(AIOthersRunTest, TheTrainTurnsItsEngineOnThePlayersSide) {
    const ChannelReader& c = Channel();
    const std::vector<std::string> targets = c.Rests("ai 11 targets ");
    ASSERT_FALSE(targets.empty()) << c.LastOf("ai 11 ");
    for (const std::string& t : targets)
        EXPECT_TRUE(t == "shrubpatrol" || t == "trotter") << "train targets " << t;
    // It turns until it points at its target, and again whenever the target
    // strays more than 45 degrees from its heading: the shrub patrol stands,
    // the player may be shoved about.
    float goal[2] = {4.0f, 26.0f}, slack = 20.0f;  // the shrub patrol's place
    if (targets.back() == "trotter") {
        const std::vector<PlaceReport> places = c.PlayerReports();
        ASSERT_FALSE(places.empty());
        goal[0] = places.back().x;
        goal[1] = places.back().y;
        slack = 45.0f;
    }
    std::vector<float> faces;
    for (size_t i : c.FindAll("ai 11 faces ")) faces.push_back(c.Number(i, " faces "));
    ASSERT_GE(faces.size(), 3u) << c.LastOf("ai 11 ");
    EXPECT_NEAR(faces.front(), -90.0f, 1.0f) << "train as placed";
    // The angle between its last heading and the way to its target.
    const float bearing = std::atan2(goal[1] - 24.0f, goal[0] - 20.0f) * 57.29578f;
    const float off = std::fabs(std::remainder(faces.back() - bearing, 360.0f));
    EXPECT_LT(off, slack) << "train faces " << faces.back() << ", its target lies at " << bearing;
    for (const AIReport& r : reports["11"]) {
        EXPECT_NEAR(r.x, 20.0f, 0.5f) << "train";
        EXPECT_NEAR(r.y, 24.0f, 0.5f) << "train";
    }
    EXPECT_TRUE(c.HasNo(LineMatch("anim_missing train ")));
    EXPECT_TRUE(c.HasNo(LineMatch("ai 11 fires ")));
}

// Each class fires its own weapon's rounds, each round of its own damage:
// the sniper captain's rifle 8, the Q112's chain gun 3; the monk looses its
// own bolts (they fall short of the player, one killing the penguin); the
// shrub patrol's thorns fly at the enemies, never at the player.
TEST_F(AIOthersRunTest, EachClassHitsThePlayerWithItsOwnRounds) {
    const ChannelReader& c = Channel();
    EXPECT_GE(c.Count(LineMatch("projectile end monk_bolt at ")), 3u);
    EXPECT_TRUE(c.Has(LineMatch("projectile hit monk_bolt on penguin ")));
    for (const auto& [round, damage] :
         {std::pair<const char*, float>{"sniper_round", 8.0f}, {"chaingun_round", 3.0f}}) {
        const std::vector<float> hits = HitDamages(c, round, "trotter");
        EXPECT_GE(hits.size(), 1u) << round << "\n" << c.LastOf("projectile hit ");
        for (float d : hits) EXPECT_FLOAT_EQ(d, damage) << round;
    }
    EXPECT_TRUE(HitDamages(c, "shrub_thorn", "trotter").empty());
    EXPECT_TRUE(HitDamages(c, "grunt_arrow", "trotter").empty()) << "no class fires the soldiers' arrows";
}

// The enemies' shots hurt the player, who still stands at the end.
TEST_F(AIOthersRunTest, TheEnemiesShotsHurtThePlayerWhoStillStands) {
    const std::vector<float> health = PlayerHealth(Channel());
    ASSERT_GE(health.size(), 3u) << Channel().LastOf("player at ");
    EXPECT_FLOAT_EQ(health.front(), 300.0f);
    EXPECT_LT(health.back(), 300.0f);
    EXPECT_GT(health.back(), 0.0f);
}

// The picture shows the standing fighters ahead of the player where the
// channel says they stand: their coats at their pelvises.
TEST_F(AIOthersRunTest, ThePictureShowsTheFightersWhereTheChannelPutsThem) {
    const Screenshot shot(Folder() + "/others.tga");
    ASSERT_FALSE(shot.Empty());
    for (const auto& [ai, name] :
         {std::pair<const char*, const char*>{"5", "sniper captain"}, {"6", "Q112"}, {"7", "monk"}}) {
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(BoneInShot(Channel(), "others.tga", ai, "pelvis", &x, &y))
            << name << "\n"
            << Channel().LastOf("shot_bone ");
        EXPECT_TRUE(x > 0.0f && x < float(shot.width) && y > 0.0f && y < float(shot.height)) << name;
        EXPECT_TRUE(CoatNear(shot, x, y)) << name;
    }
}

// "lev_ai_charge": the player stands at (0, 30), 100 health, and does not
// fire; instance 4 a polewart at (0, -10), its charge markers at (0, -6),
// (0, 20) and (0, 45), set off by the mission's start. A run of 4 s.
class AIChargeRunTest : public SharedRunTest<AIChargeRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteData(run)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_charge"},
                           {"GAME_QUIT_AFTER_FRAMES=200", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }
};

// The mission's start sets the grazing polewart off (140 to its markers,
// 150, 151): it charges down them past the player's place, and the player
// it crashes into is flung (a ragdoll thrown away along the polewart's
// heading and upward) with all its health gone, before the polewart has
// passed it.
TEST_F(AIChargeRunTest, ThePolewartChargesAndFlingsThePlayer) {
    const ChannelReader& c = Channel();
    const std::vector<int> states = c.States("4");
    ASSERT_GE(states.size(), 3u) << Text(states);
    EXPECT_EQ((std::vector<int>{states[0], states[1], states[2]}), (std::vector<int>{140, 150, 151}))
        << Text(states);
    const std::vector<PlaceReport> polewart = c.AIReports("4");
    ASSERT_FALSE(polewart.empty());
    EXPECT_GT(polewart.back().y, 40.0f) << "it charges down its markers";
    for (const PlaceReport& r : polewart) EXPECT_NEAR(r.x, 0.0f, 0.5f);
    const size_t flung = c.Find("player ragdoll ");
    ASSERT_NE(flung, ChannelReader::npos) << c.LastOf("player ");
    const std::vector<float> along = c.Numbers(flung, " along ");
    ASSERT_GE(along.size(), 3u) << c.Line(flung);
    EXPECT_GT(along[1], 0.5f) << "along the polewart's heading (+y)";
    EXPECT_GT(along[2], 0.5f) << "and upward";
    EXPECT_NE(c.Line(flung).find(" fling "), std::string::npos);
    const std::vector<PlaceReport> player = c.PlayerReports();
    ASSERT_FALSE(player.empty());
    EXPECT_FLOAT_EQ(player.front().health, 100.0f);
    EXPECT_FLOAT_EQ(player.back().health, 0.0f);
    // The charge reached the player's place within a second of the start.
    EXPECT_LT(c.Frame(flung), 75);
}

// "lev_ai_bosses": the player stands at (0, 30) facing -y with its machine
// gun's trigger held. Instances: 7 zeppelin, 8 saucer, 9 colossus, 10 Q112
// boss; the boss's markers stand at (-10, 0), (10, 0) and (0, 8); a drop
// point at (30, -10).
class AIBossesRunTest : public AIReportsRunTest<AIBossesRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteData(run, "1 down Mouse1\n")) return;
        run.game =
            RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_bosses"},
                    {"GAME_QUIT_AFTER_FRAMES=800", "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt",
                     "GAME_SCREENSHOT=bosses.tga", "GAME_SCREENSHOT_TIME=4"},
                    "");
    }

    static std::vector<const char*> ReportedAIs() { return {"7", "8", "9", "10"}; }
    static constexpr size_t kLeastReports = 5u;
};

TEST_F(AIBossesRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The turret guns see the player, fight (10) and stand firing (272) from
// where they are: the zeppelin 12 units up, the saucer 10.
TEST_F(AIBossesRunTest, TheTurretGunsShootInBurstsFromWhereTheyAre) {
    const ChannelReader& c = Channel();
    const struct {
        const char* ai;
        const char* name;
        float x, y, z;
    } guns[] = {{"7", "zeppelin", -15.0f, 0.0f, 12.0f},
                {"8", "saucer", 15.0f, 0.0f, 10.0f},
                {"9", "colossus", 0.0f, -5.0f, 0.0f}};
    for (const auto& g : guns) {
        const std::vector<int> states = c.States(g.ai);
        ASSERT_GE(states.size(), 3u) << g.name;
        EXPECT_EQ((std::vector<int>{states[0], states[1], states[2]}), (std::vector<int>{1, 10, 272}))
            << g.name << ": " << Text(states);
        for (const AIReport& r : reports[g.ai]) {
            EXPECT_NEAR(r.x, g.x, 0.5f) << g.name;
            EXPECT_NEAR(r.y, g.y, 0.5f) << g.name;
            EXPECT_NEAR(r.z, g.z, 0.5f) << g.name;
        }
        // Bursts of three a quarter of a second apart, a second or more
        // between them: over 8 s some bursts, far from a shot every frame.
        const size_t shots = ShotsAt(c, g.ai, "trotter");
        EXPECT_GE(shots, 6u) << g.name;
        EXPECT_LE(shots, 24u) << g.name;
    }
}

// The player's machine gun, aimed straight ahead, hurts the colossus.
TEST_F(AIBossesRunTest, ThePlayersGunHurtsTheColossus) {
    EXPECT_FLOAT_EQ(reports["9"].front().health, 300.0f);
    EXPECT_LT(reports["9"].back().health, 300.0f) << "colossus";
}

// The Q112 boss waits for the mission's start (270), then walks to a marker
// (271), halts to shoot (272), and on to the next, again and again, leaving
// its starting place.
TEST_F(AIBossesRunTest, TheQ112BossWalksItsMarkersAndShoots) {
    const ChannelReader& c = Channel();
    const std::vector<int> boss = c.States("10");
    ASSERT_GE(boss.size(), 5u) << c.LastOf("ai 10 ");
    EXPECT_EQ((std::vector<int>{boss[0], boss[1], boss[2], boss[3], boss[4]}),
              (std::vector<int>{270, 271, 272, 271, 272}))
        << "Q112 boss: " << Text(boss);
    float farthest = 0.0f;
    for (const AIReport& r : reports["10"]) farthest = std::max(farthest, std::hypot(r.x, r.y));
    EXPECT_GT(farthest, 5.0f) << "Q112 boss";
    EXPECT_GE(ShotsAt(c, "10", "trotter"), 2u) << "Q112 boss";
}

// The picture shows the zeppelin and the saucer in the air where the channel
// says they are, their coats at their pelvises; and the walking Q112 boss
// where the channel puts it, on the ground below the horizon.
TEST_F(AIBossesRunTest, ThePictureShowsTheFlyingGunsAndTheWalkingBoss) {
    const ChannelReader& c = Channel();
    const Screenshot shot(Folder() + "/bosses.tga");
    ASSERT_FALSE(shot.Empty());
    for (const auto& [ai, name] : {std::pair<const char*, const char*>{"7", "zeppelin"}, {"8", "saucer"}}) {
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(BoneInShot(c, "bosses.tga", ai, "pelvis", &x, &y)) << name << "\n"
                                                                       << c.LastOf("shot_bone ");
        EXPECT_GT(y, float(shot.height) / 2.0f) << name << " above the horizon";
        EXPECT_TRUE(CoatNear(shot, x, y)) << name;
        EXPECT_FALSE(CoatNear(shot, x, y + 40.0f)) << name << ": only the sky above it";
    }
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(BoneInShot(c, "bosses.tga", "10", "pelvis", &x, &y)) << "Q112 boss\n"
                                                                     << c.LastOf("shot_bone ");
    EXPECT_TRUE(x > 0.0f && x < float(shot.width) && y > 0.0f && y < float(shot.height) / 2.0f)
        << x << " " << y;
    EXPECT_TRUE(CoatNear(shot, x, y)) << "Q112 boss";
}

// Each gun fires its own rounds of its own damage at the player: the
// zeppelin's missile launcher 12, the saucer's small turret 6, the
// colossus's shells 10, the Q112 boss's chain gun 3.
TEST_F(AIBossesRunTest, EachGunHitsThePlayerWithItsOwnRounds) {
    const ChannelReader& c = Channel();
    for (const auto& [round, damage] : {std::pair<const char*, float>{"saucer_missile", 12.0f},
                                        {"zeppelin_round", 6.0f},
                                        {"colossus_shell", 10.0f},
                                        {"chaingun_round", 3.0f}}) {
        const std::vector<float> hits = HitDamages(c, round, "trotter");
        EXPECT_GE(hits.size(), 1u) << round << "\n" << c.LastOf("projectile hit ");
        for (float d : hits) EXPECT_FLOAT_EQ(d, damage) << round;
    }
    EXPECT_TRUE(HitDamages(c, "grunt_arrow", "trotter").empty()) << "no gun fires the soldiers' arrows";
}

// The player's bullets (10 damage) take half their damage from the
// colossus: each hit is of 5 and lowers its health by 5.
TEST_F(AIBossesRunTest, TheColossusTakesHalfOfABulletsDamage) {
    const ChannelReader& c = Channel();
    const std::vector<size_t> hits = c.FindAll("projectile hit proj_mgun_bullet on colossus damage ");
    ASSERT_GE(hits.size(), 2u) << c.LastOf("projectile hit ");
    EXPECT_FLOAT_EQ(c.Number(hits[0], " health "), 295.0f) << c.Line(hits[0]);
    for (size_t k = 0; k < hits.size(); ++k) {
        EXPECT_FLOAT_EQ(c.Number(hits[k], " damage "), 5.0f) << c.Line(hits[k]);
        if (k > 0 && c.Number(hits[k], " health ") > 0.0f)
            EXPECT_FLOAT_EQ(c.Number(hits[k - 1], " health ") - c.Number(hits[k], " health "), 5.0f)
                << c.Near(hits[k]);
    }
}

// A picture tells the flying guns from soldiers by their outlines: the
// saucer a flat disc, the zeppelin a long envelope, each standing against
// the sky far wider than tall (a soldier stands taller than wide).
TEST_F(AIBossesRunTest, ThePictureShowsTheFlyingGunsWiderThanTall) {
    const ChannelReader& c = Channel();
    const Screenshot shot(Folder() + "/bosses.tga");
    ASSERT_FALSE(shot.Empty());
    for (const auto& [ai, name] : {std::pair<const char*, const char*>{"7", "zeppelin"}, {"8", "saucer"}}) {
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(BoneInShot(c, "bosses.tga", ai, "pelvis", &x, &y)) << name;
        const auto [width, height] = SilhouetteAgainstSky(shot, x, y);
        EXPECT_GT(height, 3) << name;
        EXPECT_GT(float(width), 1.8f * float(height)) << name << " " << width << " x " << height;
    }
}

// Their shots hurt the player: what it has lost is what their rounds' hits
// took, more than a tenth of its 1000 health.
TEST_F(AIBossesRunTest, TheirShotsTakeTheirRoundsDamageFromThePlayer) {
    const ChannelReader& c = Channel();
    const std::vector<float> health = PlayerHealth(c);
    ASSERT_GE(health.size(), 3u) << c.LastOf("player at ");
    EXPECT_FLOAT_EQ(health.front(), 1000.0f);
    EXPECT_LT(health.back(), 900.0f);
    float taken = 0.0f;
    for (size_t i : c.FindAll(LineHas(" on trotter damage "), 0, c.FindLast("player at ")))
        if (LineMatch("projectile hit ")(c.Line(i))) taken += c.Number(i, " damage ");
    EXPECT_NEAR(health.front() - health.back(), taken, 0.5f);
}

// The drop point's scene, set off by the mission's start, drops from 60
// units up a Q112 straight above the point (30, -10) and then a second Q112
// boss 8 units aside, so that each comes down on the ground. Each falls (130)
// and lands: the Q112 into its alert (281), after which it goes for the
// player and shoots at it; the boss into its landing (282), after which it
// waits (270) and walks the markers (271) like the first.
TEST_F(AIBossesRunTest, TheDropPointDropsAQ112AndABossThatLandAndFight) {
    const ChannelReader& c = Channel();
    const struct {
        const char* name;
        int landing;
        std::vector<int> after;
        float fromDropPoint;  // how far aside of (30, -10) it falls
    } kDropped[] = {{"dropped Q112", 281, {}, 0.0f}, {"dropped Q112 boss", 282, {270, 271}, 8.0f}};
    std::vector<std::pair<float, float>> landings;
    for (const auto& d : kDropped) {
        SCOPED_TRACE(d.name);
        const size_t landed = c.Find(LineEnds(" state " + std::to_string(d.landing)));
        ASSERT_TRUE(c.Has(LineEnds(" state " + std::to_string(d.landing))));
        const std::string number = AIOfStateLine(c, landed);
        ASSERT_FALSE(number.empty()) << c.Line(landed);
        const std::vector<int> states = c.States(number);
        const auto fall = std::find(states.begin(), states.end(), 130);
        ASSERT_TRUE(fall != states.end() && fall + 1 != states.end()) << Text(states);
        EXPECT_EQ(*(fall + 1), d.landing) << Text(states);
        std::vector<int> next(fall + 2, std::min(states.end(), fall + 2 + long(d.after.size())));
        if (!d.after.empty()) EXPECT_EQ(next, d.after) << Text(states);
        const std::vector<AIReport>& seen = reports[number];
        ASSERT_GE(seen.size(), 3u) << c.LastOf("ai " + number + " ");
        const AIReport* inTheAir = nullptr;
        for (const AIReport& r : seen) {
            if (inTheAir == nullptr && r.state == 130 && r.z > 1.0f) inTheAir = &r;
            EXPECT_GT(r.z, -0.5f) << "below the ground";
        }
        ASSERT_NE(inTheAir, nullptr) << c.LastOf("ai " + number + " at ");
        EXPECT_NEAR(std::hypot(inTheAir->x - 30.0f, inTheAir->y + 10.0f), d.fromDropPoint, 1.0f)
            << inTheAir->x << " " << inTheAir->y;
        landings.emplace_back(inTheAir->x, inTheAir->y);
        EXPECT_LT(std::fabs(seen.back().z), 0.5f) << "on the ground";
        EXPECT_GE(ShotsAt(c, number, "trotter"), 1u);
        if (d.landing == 281) {
            EXPECT_TRUE(next.empty() || next.front() == 60 || next.front() == 10) << Text(states);
        } else {
            // Off on its walk: it has left the place where it came down.
            EXPECT_GT(std::hypot(seen.back().x - inTheAir->x, seen.back().y - inTheAir->y), 5.0f)
                << seen.back().x << " " << seen.back().y;
        }
    }
    ASSERT_EQ(landings.size(), 2u);
    EXPECT_GT(std::hypot(landings[0].first - landings[1].first, landings[0].second - landings[1].second),
              6.0f)
        << "side by side, not one on the other";
}

// "lev_ai_cover": the player stands at (0, 30) facing -y, its machine gun
// firing, then steps from side to side. Instances: 4 the oak at (0, -6), 5 a
// soldier at (0, 0) with one clip and a lowest hit level of 5 (alert group
// 3), 6 a soldier of group 3 at (20, -15) and 7 one of no group at (-20,
// -15), both too far to see the player (sight 30 and 20 units); 8 a shed at (-14, 1.5) with a stone wall
// along its back and a hiding spot behind it, 10 a soldier at (-14, 14) with one clip; 11 a villager at (22,
// -3) and 12 a soldier of group 3 bullying it from (22, 0), out of the player's sight; 13 a listener of no
// group at (32, 12), beyond its sight of the player (30) but within its hearing (60); the lone soldier's
// hearing (40) does not reach the player.
class AICoverRunTest : public AIReportsRunTest<AICoverRunTest> {
  public:
    static void Play(SharedRun& run) {
        // It stands firing for the first 30 frames, its shots on the fighter
        // ahead, then looks up a little (its gun arm rising with the view) and
        // steps: its shots toward the crosshair over its right shoulder pass
        // just over the head of the fighter standing at (0, 0).
        std::string keys = "1 down Mouse1\n31 mouse 0 -3\n";
        for (int i = 0, frame = 31; i < 14; ++i, frame += 45) {
            const std::string key = i % 2 == 0 ? "A" : "D";  // step left, then right
            keys += std::to_string(frame) + " down " + key + "\n";
            if (i == 0) keys += "33 mouse 0 0\n";
            keys += std::to_string(frame + 40) + " up " + key + "\n";
        }
        if (!WriteData(run, keys)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_cover"},
                           {"GAME_QUIT_AFTER_FRAMES=600", "GAME_DEBUG_FIXED_STEP_MS=20",
                            "GAME_INPUT_SCRIPT=" + run.folder.Path() + "/keys.txt"},
                           "");
    }

    static std::vector<const char*> ReportedAIs() { return {"5", "6", "7", "10", "12", "13"}; }
    static constexpr size_t kLeastReports = 8u;
};

TEST_F(AICoverRunTest, EverySoundAndVoiceLineItAsksForIsInTheLevel) { EXPECT_EQ(MissingSounds(), ""); }

// The fighter fights (10), spends its clip and runs for the oak's cover (31),
// then to the hiding point (32): states in that order. Running for cover it
// passes behind the oak, out of the player's line. The player's fire hurts
// it. A hit of the player's machine gun (10) is above its lowest hit level
// (5): a medium hit reaction (304), after which, the player in range and in
// sight, it fights on (10).
TEST_F(AICoverRunTest, TheFighterRunsBehindTheOakForCoverAndReactsToMediumHits) {
    const ChannelReader& c = Channel();
    const std::vector<int> fighter = c.States("5");
    const auto fight = std::find(fighter.begin(), fighter.end(), 10);
    const auto run31 = std::find(fight, fighter.end(), 31);
    const auto run32 = std::find(run31, fighter.end(), 32);
    EXPECT_TRUE(fight != fighter.end() && run31 != fighter.end() && run32 != fighter.end())
        << "fighter: " << Text(fighter);
    EXPECT_TRUE(c.Has(LineIs("ai 5 clips done")));
    bool behind = false;
    for (const AIReport& r : reports["5"])
        if ((r.state == 31 || r.state == 32) && r.y < -10.0f) behind = true;
    EXPECT_TRUE(behind) << "fighter\n" << c.LastOf("ai 5 at ");
    EXPECT_LT(reports["5"].back().health, 400.0f) << "fighter";
    const auto hit = std::find(fighter.begin(), fighter.end(), 304);
    ASSERT_NE(hit, fighter.end()) << "fighter: " << Text(fighter);
    EXPECT_TRUE(hit + 1 != fighter.end() && *(hit + 1) == 10) << "fighter: " << Text(fighter);
    EXPECT_EQ(std::find(fighter.begin(), fighter.end(), 303), fighter.end()) << "fighter: " << Text(fighter);
}

// Its group's soldier, which cannot see the player, is alerted by it: it
// stands (1), then advances (60) and later fights (10), coming within reach.
TEST_F(AICoverRunTest, ItsAlertGroupsSoldierAdvancesAndFights) {
    const ChannelReader& c = Channel();
    const std::vector<int> grouped = c.States("6");
    ASSERT_FALSE(grouped.empty()) << c.LastOf("ai 6 ");
    EXPECT_EQ(grouped[0], 1) << "grouped soldier: " << Text(grouped);
    const auto advance = std::find(grouped.begin(), grouped.end(), 60);
    EXPECT_TRUE(advance != grouped.end() && std::find(advance, grouped.end(), 10) != grouped.end())
        << "grouped soldier: " << Text(grouped);
    EXPECT_GE(ShotsAt(c, "6", "trotter"), 1u) << "grouped soldier";
    EXPECT_LT(std::hypot(reports["6"].back().x, reports["6"].back().y - 30.0f), 25.0f) << "grouped soldier";
}

// The soldier of no group never learns of the player: it stands where it was.
TEST_F(AICoverRunTest, TheLoneSoldierNeverLearnsOfThePlayer) {
    const ChannelReader& c = Channel();
    EXPECT_EQ(Text(c.States("7")), "1 ") << "lone soldier";
    for (const AIReport& r : reports["7"]) {
        EXPECT_NEAR(r.x, -20.0f, 0.5f) << "lone soldier";
        EXPECT_NEAR(r.y, -15.0f, 0.5f) << "lone soldier";
    }
    EXPECT_EQ(ShotsAt(c, "7", "trotter"), 0u) << "lone soldier";
}

// The soldier by the shed spends its clip (10) and runs for the shed's
// hiding spot (30), takes cover there (51) and waits in it (52): behind the
// stone wall along the shed's back, on its far side from the player.
TEST_F(AICoverRunTest, TheSoldierByTheShedHidesBehindItsWall) {
    const std::vector<int> hider = Channel().States("10");
    const auto fought = std::find(hider.begin(), hider.end(), 10);
    const auto ran = std::find(fought, hider.end(), 30);
    const auto took = std::find(ran, hider.end(), 51);
    const auto waited = std::find(took, hider.end(), 52);
    EXPECT_TRUE(fought != hider.end() && ran != hider.end() && took != hider.end() && waited != hider.end())
        << "hider: " << Text(hider);
    size_t inCover = 0;
    for (const AIReport& r : reports["10"]) {
        if (r.state != 51 && r.state != 52) continue;
        ++inCover;
        EXPECT_TRUE(r.x > -17.5f && r.x < -10.5f && r.y < 0.0f && r.y > -5.0f)
            << "hider in cover at " << r.x << " " << r.y;
    }
    EXPECT_GE(inCover, 1u) << "hider";
}

// The bully stands over its villager (280) until its group's fighter sees
// the player; then it leaves the villager, advances (60) and fights (10),
// coming within reach of the player and shooting at it.
TEST_F(AICoverRunTest, TheBullyLeavesItsVillagerToFightThePlayer) {
    const ChannelReader& c = Channel();
    const std::vector<int> bully = c.States("12");
    ASSERT_GE(bully.size(), 3u) << c.LastOf("ai 12 ");
    EXPECT_EQ((std::vector<int>{bully[0], bully[1], bully[2]}), (std::vector<int>{280, 60, 10}))
        << "bully: " << Text(bully);
    for (const AIReport& r : reports["12"])
        if (r.state == 280) EXPECT_LT(std::hypot(r.x - 22.0f, r.y), 0.5f) << "bully by its villager";
    EXPECT_LT(std::hypot(reports["12"].back().x, reports["12"].back().y - 30.0f), 25.0f) << "bully";
    EXPECT_GE(ShotsAt(c, "12", "trotter"), 1u) << "bully";
}

// The listener, of no group and beyond its sight of the player, hears where
// the player's shots end (points of interest within its hearing): it stands
// (1), then advances (60) and fights (10), coming within reach. The lone
// soldier, whose hearing does not reach the player, stays put (above).
TEST_F(AICoverRunTest, TheListenerHearsThePlayersShotsAndComesToFight) {
    const ChannelReader& c = Channel();
    const std::vector<int> listener = c.States("13");
    ASSERT_GE(listener.size(), 2u) << c.LastOf("ai 13 ");
    EXPECT_EQ(listener[0], 1) << "listener: " << Text(listener);
    EXPECT_EQ(listener[1], 60) << "listener: " << Text(listener);
    EXPECT_NE(std::find(listener.begin(), listener.end(), 10), listener.end())
        << "listener: " << Text(listener);
    // It comes a good part of the way from where it stood (about 37 units
    // from the player at (0, 30)) towards the player.
    const AIReport& first = reports["13"].front();
    const AIReport& last = reports["13"].back();
    EXPECT_LT(std::hypot(last.x, last.y - 30.0f), 0.75f * std::hypot(first.x, first.y - 30.0f)) << "listener";
    EXPECT_GE(ShotsAt(c, "13", "trotter"), 1u) << "listener";
}

// The soldiers' arrows hurt the player.
TEST_F(AICoverRunTest, TheSoldiersArrowsHurtThePlayer) {
    const std::vector<float> health = PlayerHealth(Channel());
    ASSERT_GE(health.size(), 3u) << Channel().LastOf("player at ");
    EXPECT_LT(health.back(), health.front());
}

// "lev_ai_tower": the player stands at (0, -20) facing +y; the bomb expert
// (instance 3) beside it at (-6, -18); the tower at (25, 25) and its marker
// at (17, 17). A short run (5 s of game time) of the tower walk.
TEST(AIClassesRunTest, TheBombExpertWalksToTheTowerAndPlantsItsBomb) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_tower"},
                                {"GAME_QUIT_AFTER_FRAMES=250", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_SCREENSHOT=tower.tga", "GAME_SCREENSHOT_TIME=4"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);

    // The mission's start sends it on its walk (6); at the marker it plants
    // the bomb (7) and stays in its bomb loop (8): its states in that order.
    std::vector<int> states;
    for (const std::string& state : c.Rests("teammate molmer state "))
        states.push_back(std::atoi(state.c_str()));
    EXPECT_EQ(Text(states), "1 6 7 8 ") << "bomb expert";

    // It starts beside the player and ends on the marker at the tower's foot.
    auto reports = c.AllAIReports();
    ASSERT_GE(reports["3"].size(), 4u) << c.LastOf("ai 3 ");
    EXPECT_NEAR(reports["3"].front().x, -6.0f, 0.5f) << "bomb expert";
    EXPECT_NEAR(reports["3"].front().y, -18.0f, 0.5f) << "bomb expert";
    EXPECT_NEAR(reports["3"].back().x, 17.0f, 0.5f) << "bomb expert";
    EXPECT_NEAR(reports["3"].back().y, 17.0f, 0.5f) << "bomb expert";
    EXPECT_LT(c.Find("teammate molmer state 8"), c.Find(LineIs("screenshot tower.tga")))
        << c.LastOf("teammate molmer ") << c.LastOf("screenshot ");

    // The picture shows it there: its coat at its pelvis, on the ground
    // below the horizon.
    const Screenshot shot(data.Path() + "/tower.tga");
    ASSERT_FALSE(shot.Empty());
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(BoneInShot(c, "tower.tga", "3", "pelvis", &x, &y)) << c.LastOf("shot_bone ");
    EXPECT_TRUE(x > 0.0f && x < float(shot.width) && y > 0.0f && y < float(shot.height / 2)) << x << " " << y;
    EXPECT_TRUE(CoatNear(shot, x, y)) << "bomb expert";
}

// "lev_ai_window": the player stands at (0, 20) facing -y, its machine gun
// firing at a soldier (instance 5) standing in a house's window 1.5 units up
// at (0, 2.6). A short run (3 s of game time): the soldier's death there.
TEST(AIClassesRunTest, ASoldierKilledInAWindowIsBlownOutOfIt) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::ofstream(data.Path() + "/keys.txt") << "1 down Mouse1\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_window"},
                                {"GAME_QUIT_AFTER_FRAMES=150", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);

    // It holds the window (121), takes a hit (303), and killed by the
    // player's bullets it is blown out of the window (404) and falls as a
    // ragdoll (400): its states in that order.
    const std::vector<int> states = c.States("5");
    EXPECT_EQ(Text(states), "121 303 404 400 ") << "window soldier";
    EXPECT_TRUE(c.Has(LineIs("kill Grunt_Soldier by trotter")));

    // It stood in the window; it lies on the ground below it, out in front
    // of the house.
    auto reports = c.AllAIReports();
    ASSERT_GE(reports["5"].size(), 2u) << c.LastOf("ai 5 ");
    EXPECT_NEAR(reports["5"].front().z, 1.5f, 0.1f) << "window soldier";
    EXPECT_EQ(reports["5"].back().state, 400) << "window soldier";
    EXPECT_LT(reports["5"].back().z, 1.0f) << "window soldier";
    EXPECT_GT(reports["5"].back().y, 2.6f) << "window soldier";
    EXPECT_FLOAT_EQ(reports["5"].back().health, 0.0f) << "window soldier";
}

// "lev_ai_topsy": the player at (0, 20) facing -y turns the world upside
// down (its topsy-turvy, the second mouse button) a little after the start.
// Instances: 4 a bow soldier at (8, 0), 5 a jet-pack soldier at (-8, 0), 7
// a monk at (0, 35). The level's topsy-turvy lasts two seconds: each
// soldier floats up (231) where it stood, falls (232; the jet-pack soldier
// first slowed by its jet pack, 234) and dies as it lands on the ground,
// its health gone; the monk levitates where it stands. A picture shows the
// soldiers in the air.
TEST(AIClassesRunTest, TopsyTurviedSoldiersFloatUpFallAndDieOnTheGround) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::ofstream(data.Path() + "/keys.txt") << "20 down Mouse2\n25 up Mouse2\n";
    // Pictures every quarter second while the soldiers may float: each
    // starts up at its own moment, up to a second after the world's turn
    // (about 1.6 s in), and rises ever faster until all fall at its end
    // (about 3.5 s in).
    const std::vector<std::string> shots = {"topsy_0.tga", "topsy_1.tga", "topsy_2.tga", "topsy_3.tga",
                                            "topsy_4.tga", "topsy_5.tga", "topsy_6.tga"};
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_topsy"},
                                {"GAME_QUIT_AFTER_FRAMES=320", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_SCREENSHOT=topsy_0.tga,topsy_1.tga,topsy_2.tga,topsy_3.tga,topsy_4.tga,"
                                 "topsy_5.tga,topsy_6.tga",
                                 "GAME_SCREENSHOT_TIME=1.9,2.15,2.4,2.65,2.9,3.15,3.4"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    const auto reports = c.AllAIReports();
    const struct {
        const char* ai;
        const char* name;
        float x, health;
        std::vector<int> fall;
    } kSoldiers[] = {{"4", "bow soldier", 8.0f, 50.0f, {231, 232}},
                     {"5", "jet-pack soldier", -8.0f, 400.0f, {231, 234, 232}}};
    for (const auto& soldier : kSoldiers) {
        SCOPED_TRACE(soldier.name);
        // The states of the float and the fall in their order, then a death (400 or 401).
        const std::vector<int> states = c.States(soldier.ai);
        const auto start = std::find(states.begin(), states.end(), 231);
        ASSERT_NE(start, states.end()) << Text(states);
        ASSERT_GE(size_t(states.end() - start), soldier.fall.size() + 1) << Text(states);
        EXPECT_EQ(std::vector<int>(start, start + long(soldier.fall.size())), soldier.fall) << Text(states);
        const int death = *(start + long(soldier.fall.size()));
        EXPECT_TRUE(death == 400 || death == 401) << Text(states);
        // Whole before, lifted well clear of the ground straight above where
        // it stood, then lying on the ground where it stood, its health gone.
        const std::vector<AIReport>& seen = reports.at(soldier.ai);
        ASSERT_FALSE(seen.empty());
        EXPECT_FLOAT_EQ(seen.front().health, soldier.health);
        float top = 0.0f;
        bool lying = false;
        for (const AIReport& r : seen) {
            EXPECT_NEAR(r.x, soldier.x, 0.5f);
            EXPECT_NEAR(r.y, 0.0f, 0.5f);
            EXPECT_GT(r.z, -1.0f) << "below the ground";
            top = std::max(top, r.z);
            if (r.state == 400 || r.state == 401) {
                lying = true;
                EXPECT_LT(r.z, 1.0f);
                EXPECT_EQ(r.health, 0.0f);
            }
        }
        EXPECT_GT(top, 10.0f);
        EXPECT_TRUE(lying) << c.LastOf("ai " + std::string(soldier.ai) + " at ");
    }
    // The monk behind the player is not thrown: it levitates where it
    // stands (244) from the topsy-turvy on, then fights on, whole; it never
    // floats or falls, never leaves the ground.
    const std::vector<int> monk = c.States("7");
    const auto levitates = std::find(monk.begin(), monk.end(), 244);
    ASSERT_NE(levitates, monk.end()) << "monk: " << Text(monk);
    EXPECT_EQ(std::count(monk.begin(), monk.end(), 244), 1) << "monk: " << Text(monk);
    ASSERT_NE(levitates + 1, monk.end()) << "monk: " << Text(monk);
    for (int s : monk) EXPECT_FALSE(s >= 231 && s <= 235) << "monk: " << Text(monk);
    EXPECT_LT(c.Find(LineIs("player special 8")), c.Find(LineIs("ai 7 state 244")))
        << c.LastOf("player special ") << c.LastOf("ai 7 state ");
    ASSERT_GE(reports.at("7").size(), 5u) << c.LastOf("ai 7 ");
    for (const AIReport& r : reports.at("7")) {
        EXPECT_NEAR(r.x, 0.0f, 0.5f) << "monk";
        EXPECT_NEAR(r.y, 35.0f, 0.5f) << "monk";
        EXPECT_LT(std::abs(r.z), 0.5f) << "monk";
        EXPECT_FLOAT_EQ(r.health, 150.0f) << "monk";
    }

    // A picture shows each floating against the sky, where the channel
    // places it: its coat at its projected body, the sky beside and above it.
    for (const auto& soldier : kSoldiers) {
        SCOPED_TRACE(soldier.name);
        std::string seen;
        for (const std::string& name : shots) {
            const Screenshot shot(data.Path() + "/" + name);
            ASSERT_FALSE(shot.Empty()) << name;
            float x = 0.0f, y = 0.0f;
            ASSERT_TRUE(BoneInShot(c, name, soldier.ai, "pelvis", &x, &y)) << c.LastOf("shot_bone ");
            bool floats = x > 12.0f && x < float(shot.width) - 12.0f && y > 12.0f &&
                          y < float(shot.height) - 30.0f && CoatNear(shot, x, y);
            for (const auto& [dx, dy] : {std::pair{-12, 0}, std::pair{12, 0}, std::pair{0, 30}})
                floats = floats && SkyAt(shot, int(x) + dx, int(y) + dy);
            if (floats) seen += " " + name;
        }
        EXPECT_NE(seen, "") << c.LastOf(LineHas(" " + std::string(soldier.ai) + " pelvis "), 7);
    }
}

// "lev_ai_turret": the player starts in the base turret at (0, 0) on its
// wall, facing -y, and waits five seconds in the gun's arc (a gunner looks
// for a target every two to four seconds); from frame 250 to 530 it holds
// D, rolling the turret along the wall to +x. The mission's start sets the turret overrun: a
// regular soldier jumps onto it (103) and is gone when its leap ends.
// Instance 7 mans a machine gun at (5, -25) turned towards the wall (125);
// once the player has left the gun's arc, the gunner climbs down (124) and
// walks to the gun's exit behind it, (5, -35).
TEST(AIClassesRunTest, ASoldierLeapsOntoTheTurretAndAGunnerLeavesItsGunWhenThePlayerRollsAway) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::ofstream(data.Path() + "/keys.txt") << "250 down D\n530 up D\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_turret"},
                                {"GAME_QUIT_AFTER_FRAMES=560", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt",
                                 "GAME_SCREENSHOT=turret.tga", "GAME_SCREENSHOT_TIME=1"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    auto reports = c.AllAIReports();

    // The leaping soldier, made by the turret: it boards it (103), rides
    // it along the wall and is gone when its leap ends (a second and a half).
    const size_t boards = c.Find(LineEnds(" state 103"));
    ASSERT_TRUE(c.Has(LineEnds(" state 103")));
    const std::string troop = AIOfStateLine(c, boards);
    ASSERT_TRUE(!troop.empty() && troop.find_first_not_of("0123456789") == std::string::npos)
        << c.Line(boards);
    EXPECT_NE(troop, "7");
    // Each of its reports finds it on the turret: where the turret's seat
    // (the player's report of the same moment) is along the wall, at y 0.
    const std::string troopAt = "ai " + troop + " at ";
    size_t seenOnTurret = 0;
    for (size_t at : c.FindAll(troopAt)) {
        const std::vector<AIReport> report = c.AIReports(troop, at, at + 1);
        ASSERT_EQ(report.size(), 1u) << c.Line(at);
        const AIReport& r = report[0];
        const size_t seat = c.FindLast("player at ", at);
        ASSERT_NE(seat, ChannelReader::npos) << c.Near(at);
        const float px = c.Number(seat, "player at ");
        ASSERT_FALSE(std::isnan(px)) << c.Line(seat);
        EXPECT_EQ(r.state, 103) << "leaping soldier";
        EXPECT_NEAR(r.x, px, 1.0f) << "leaping soldier";
        EXPECT_NEAR(r.y, 0.0f, 1.0f) << "leaping soldier";
        ++seenOnTurret;
    }
    EXPECT_GE(seenOnTurret, 1u) << "leaping soldier\n" << c.LastOf("ai " + troop + " ");
    EXPECT_LE(seenOnTurret, 2u) << "leaping soldier";

    // The gunner: seated at its gun while it mans it, then down and off.
    const std::vector<int> gunner = c.States("7");
    ASSERT_FALSE(gunner.empty()) << c.LastOf("ai 7 ");
    EXPECT_EQ(gunner.front(), 125) << "gunner: " << Text(gunner);
    const auto down = std::find(gunner.begin(), gunner.end(), 124);
    ASSERT_NE(down, gunner.end()) << "gunner: " << Text(gunner);
    EXPECT_TRUE(std::all_of(gunner.begin(), down, [](int s) { return s == 125; })) << Text(gunner);
    // Seated, it fires the gun at the player's turret.
    const size_t shots = c.Count(LineIs("ai 7 fires at base_turret"), 0, c.Find(LineIs("ai 7 state 124")));
    EXPECT_GE(shots, 3u) << "gunner";
    const std::vector<AIReport>& seen = reports["7"];
    ASSERT_GE(seen.size(), 5u) << c.LastOf("ai 7 ");
    for (const AIReport& r : seen)
        if (r.state == 125) {
            EXPECT_NEAR(r.x, 5.0f, 0.5f) << "gunner at its seat";
            EXPECT_NEAR(r.y, -25.0f, 0.5f) << "gunner at its seat";
        }
    EXPECT_NE(seen.back().state, 125);
    EXPECT_NEAR(seen.back().x, 5.0f, 1.0f) << "gunner off its gun";
    EXPECT_NEAR(seen.back().y, -35.0f, 3.0f) << "gunner off its gun";
    // It leaves only once the player has rolled well along the wall.
    const size_t left = c.Find(LineIs("ai 7 state 124"));
    const size_t lastPlayer = c.FindLast("player at ", left);
    ASSERT_NE(lastPlayer, ChannelReader::npos) << c.Near(left);
    const float px = c.Number(lastPlayer, "player at ");
    ASSERT_FALSE(std::isnan(px)) << c.Line(lastPlayer);
    EXPECT_GT(px, 30.0f);

    // The picture shows the gunner at its gun where the channel places it.
    const Screenshot shot(data.Path() + "/turret.tga");
    ASSERT_FALSE(shot.Empty());
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(BoneInShot(c, "turret.tga", "7", "pelvis", &x, &y)) << c.LastOf("shot_bone ");
    EXPECT_TRUE(x > 0.0f && x < float(shot.width) && y > 0.0f && y < float(shot.height));
    EXPECT_TRUE(CoatNear(shot, x, y)) << "gunner";
    // It shows the leaping soldier too, taken in its leap (103) above the
    // wall, apart from the gunner: its coat at its projected pelvis.
    EXPECT_LT(c.Find(LineEnds(" state 103")), c.Find(LineIs("screenshot turret.tga")))
        << c.LastOf("screenshot ");
    float lx = 0.0f, ly = 0.0f;
    ASSERT_TRUE(BoneInShot(c, "turret.tga", troop, "pelvis", &lx, &ly)) << c.LastOf("shot_bone ");
    EXPECT_TRUE(lx > 0.0f && lx < float(shot.width) && ly > 0.0f && ly < float(shot.height))
        << lx << " " << ly;
    EXPECT_GT(std::hypot(lx - x, ly - y), 30.0f) << "the two apart";
    EXPECT_TRUE(CoatNear(shot, lx, ly)) << "leaping soldier";
}

// "lev_ai_specials": the player at (0, 20) facing -y throws its guy fawkes
// (the second mouse button), then picks its black hole (tab) and throws that.
// Instances: soldiers 4 at (-8, 4), 5 at (3, 2) and 6 at (0, -30), all
// firing at the player; 7 a sheep grazing at (-10, 0). The guy fawkes comes
// down about 7 units from soldier 5, within its blast's outer radius (10)
// and beyond its inner one (2), and more than 10 from the others. A run of
// 8 s of game time.
TEST(AIClassesRunTest, TheGuyFawkesTurnsASoldierAndTheBlackHoleDrawsASheep) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    std::ofstream(data.Path() + "/keys.txt")
        << "5 down Mouse2\n10 up Mouse2\n50 down Tab\n55 up Tab\n60 down Mouse2\n65 up Mouse2\n";
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_specials"},
                                {"GAME_QUIT_AFTER_FRAMES=400", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    auto reports = c.AllAIReports();

    // Where the guy fawkes came down.
    const size_t blast = c.Find("projectile end player_guyfawkes_bomb at ");
    ASSERT_TRUE(c.Has("projectile end player_guyfawkes_bomb at "));
    const std::vector<float> down = c.Numbers(blast, " at ");
    ASSERT_GE(down.size(), 2u) << c.Line(blast);
    const float bx = down[0], by = down[1];
    const float start = std::hypot(3.0f - bx, 2.0f - by);
    ASSERT_TRUE(start > 2.0f && start < 10.0f) << start;

    // The soldier within the blast turns on its side: it gathers at the
    // blast (250), comes well closer to where it came down, and fights on
    // from there against its former comrades, no longer at the player.
    const std::vector<int> turned = c.States("5");
    const auto gather = std::find(turned.begin(), turned.end(), 250);
    ASSERT_NE(gather, turned.end()) << "turned soldier: " << Text(turned);
    EXPECT_EQ(std::count(turned.begin(), turned.end(), 250), 1) << Text(turned);
    EXPECT_NE(std::find(gather, turned.end(), 10), turned.end()) << Text(turned);
    ASSERT_GE(reports["5"].size(), 5u) << c.LastOf("ai 5 ");
    EXPECT_NEAR(reports["5"].front().x, 3.0f, 0.1f);
    EXPECT_NEAR(reports["5"].front().y, 2.0f, 0.1f);
    EXPECT_LT(std::hypot(reports["5"].back().x - bx, reports["5"].back().y - by), start - 2.5f)
        << "turned soldier";
    const size_t after = c.Find(LineIs("ai 5 state 250"));
    EXPECT_GE(ShotsAt(c, "5", "Grunt_Soldier", after), 2u) << "turned soldier";
    EXPECT_EQ(ShotsAt(c, "5", "trotter", after), 0u) << "turned soldier";
    // The soldiers beyond the blast keep their side and their place, and
    // fire at the player only.
    for (const char* ai : {"4", "6"}) {
        const std::vector<int> states = c.States(ai);
        EXPECT_EQ(std::find(states.begin(), states.end(), 250), states.end()) << ai << ": " << Text(states);
        EXPECT_GE(ShotsAt(c, ai, "trotter", after), 2u) << ai;
        EXPECT_EQ(ShotsAt(c, ai, "Grunt_Soldier"), 0u) << ai;
    }

    // The black hole: the sheep runs from it (412), is drawn back towards it
    // (413), nearer at each report, and dies at it: the pull kills what it
    // has drawn within 5 units (the hole hangs 10 above where its box came
    // down), while the hole still hangs there; the hole's end would kill a
    // sheep that never came back as well, but only with it.
    const size_t hole = c.Find("projectile end player_blackhole at ");
    ASSERT_TRUE(c.Has("projectile end player_blackhole at "));
    const std::vector<float> hangs = c.Numbers(hole, " at ");
    ASSERT_GE(hangs.size(), 3u) << c.Line(hole);
    const float hx = hangs[0], hy = hangs[1], hz = hangs[2];
    EXPECT_NEAR(hz, 10.1f, 0.5f);
    EXPECT_EQ(Text(c.States("7")), "412 413 ") << "sheep";
    const float grazing = std::hypot(-10.0f - hx, 0.0f - hy);
    bool fled = false;
    std::vector<float> drawn;
    for (const AIReport& r : reports["7"]) {
        const float away = std::hypot(r.x - hx, r.y - hy);
        if (r.state == 412 && away > grazing + 5.0f) fled = true;
        if (r.state == 413) drawn.push_back(away);
        EXPECT_FLOAT_EQ(r.health, 100.0f) << "sheep";
    }
    EXPECT_TRUE(fled) << "sheep\n" << c.LastOf("ai 7 at ");
    ASSERT_FALSE(drawn.empty()) << "sheep\n" << c.LastOf("ai 7 at ");
    for (size_t i = 1; i < drawn.size(); ++i)
        EXPECT_LT(drawn[i], drawn[i - 1]) << "sheep, drawn nearer\n" << c.LastOf("ai 7 at ");
    const size_t killed = c.Find(LineIs("kill sheep by -"));
    EXPECT_TRUE(killed != ChannelReader::npos && killed > c.Find(LineIs("ai 7 state 413")) && killed < hole)
        << c.LastOf("kill ") << c.LastOf("ai 7 state ") << c.Line(hole);
}

// "lev_ai_retreat": the player starts in the base turret at (0, 0) on its
// wall; soldiers 6 at (-10, -40) and 7 at (10, -40) face it. The mission's
// start is also its pre-success, and its pre-success marker faces -y; the
// grass ends at y -100. A run of 10 s of game time.
TEST(AIClassesRunTest, AtThePreSuccessTheSoldiersRetreatAlongTheMarkersFacing) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_retreat"},
                                {"GAME_QUIT_AFTER_FRAMES=500", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    auto reports = c.AllAIReports();
    // Each soldier, given the retreat within a second, flees (174) and
    // keeps fleeing: its reports while it flees find it running straight
    // along -y from wherever its first moves took it, away from the wall,
    // well south of where it stood, unhurt, until the grass ends: there it
    // stops and stands, on the ground.
    for (const char* ai : {"6", "7"}) {
        SCOPED_TRACE(ai);
        const std::vector<int> states = c.States(ai);
        ASSERT_FALSE(states.empty()) << c.LastOf("ai " + std::string(ai) + " ");
        EXPECT_EQ(states.back(), 174) << Text(states);
        EXPECT_EQ(std::count(states.begin(), states.end(), 174), 1) << Text(states);
        std::vector<AIReport> fleeing;
        for (const AIReport& r : reports[ai]) {
            EXPECT_FLOAT_EQ(r.health, 50.0f);
            if (r.state == 174) fleeing.push_back(r);
        }
        ASSERT_GE(fleeing.size(), 2u) << c.LastOf("ai " + std::string(ai) + " at ");
        EXPECT_EQ(reports[ai].back().state, 174);
        EXPECT_LT(fleeing.back().y, -85.0f);
        // Along -y: within about six degrees.
        EXPECT_LT(std::fabs(fleeing.back().x - fleeing.front().x),
                  0.1f * std::fabs(fleeing.back().y - fleeing.front().y) + 0.5f);
        for (const AIReport& r : fleeing) {
            EXPECT_GT(r.y, -100.0f) << "past the grass's edge at " << r.x << " " << r.y << " " << r.z;
            EXPECT_LT(std::fabs(r.z), 1.0f) << "off the ground at " << r.x << " " << r.y << " " << r.z;
        }
        const AIReport& before = fleeing[fleeing.size() - 2];
        EXPECT_LT(std::hypot(fleeing.back().x - before.x, fleeing.back().y - before.y), 0.5f)
            << "still running at " << fleeing.back().x << " " << fleeing.back().y;
    }
}

// The number of the AI that started the scripted move named ("ic <n> <name>"), or "".
std::string ICPlayer(const ChannelReader& c, const std::string& name) {
    for (size_t i : c.FindAll("ic ")) {
        const std::string number = c.Word(i, "ic ");
        if (!number.empty() && c.Word(i, "ic " + number + " ") == name) return number;
    }
    return "";
}

// "lev_ai_ladder": a timer makes a platoon of one grunt at (0, -12) and
// sends it off; the grunt takes the ladder path, carries a ladder to the
// planting point (0, 0) facing the wall (its face at y 24.5, 12.5 high),
// plants it against the wall's top edge and climbs it onto the wall. A
// run of 10.4 s of game time: the whole climb, and a picture of the
// climber standing on the wall with the ladder below it.
TEST(AIClassesRunTest, AGruntPlantsItsLadderAgainstTheWallAndClimbsOntoIt) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_ai_ladder"},
                                {"GAME_QUIT_AFTER_FRAMES=520", "GAME_DEBUG_FIXED_STEP_MS=20",
                                 "GAME_SCREENSHOT=ladder.tga", "GAME_SCREENSHOT_TIME=10.3"},
                                "");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(SoundsNotFound(run.channel), "");
    const ChannelReader c(run.channel);
    const std::string grunt = ICPlayer(c, "mover_grunt_ladder_plant");
    const std::string ladder = ICPlayer(c, "mover_ladder_plant");
    ASSERT_FALSE(grunt.empty()) << c.LastOf("ic ");
    ASSERT_FALSE(ladder.empty()) << c.LastOf("ic ");

    // The grunt walks the ladder path (150, 151) and plays its scripted
    // moves (100): the planting, then the climb, after which it stands (0).
    EXPECT_EQ(Text(c.States(grunt)), "1 150 151 100 0 ") << "grunt";
    EXPECT_LT(c.Find("ic " + grunt + " mover_grunt_ladder_plant"),
              c.Find("ic " + grunt + " mover_grunt_ladder_climb"))
        << c.LastOf("ic ");

    // Climbing, it rises along the ladder from the ground to the wall's top
    // (a settling step of a few hundredths aside, never lower than before).
    auto reports = c.AllAIReports();
    std::vector<AIReport> climb;
    for (const AIReport& r : reports[grunt])
        if (r.state == 100 && r.y > 0.3f) climb.push_back(r);
    ASSERT_GE(climb.size(), 5u) << c.LastOf("ai " + grunt + " at ");
    EXPECT_LT(climb.front().z, 2.0f) << "grunt";
    for (size_t i = 1; i < climb.size(); ++i) {
        EXPECT_GE(climb[i].z, climb[i - 1].z - 0.1f) << "grunt, report " << i;
        EXPECT_GE(climb[i].y, climb[i - 1].y - 0.1f) << "grunt, report " << i;
    }
    EXPECT_GT(climb.back().z, 12.0f) << "grunt";

    // It ends standing on the wall's top, past its face.
    ASSERT_FALSE(reports[grunt].empty());
    const AIReport& top = reports[grunt].back();
    EXPECT_EQ(top.state, 0) << "grunt";
    EXPECT_NEAR(top.x, 0.0f, 0.5f) << "grunt";
    EXPECT_GT(top.y, 25.0f) << "grunt";
    EXPECT_LT(top.y, 34.5f) << "grunt";
    EXPECT_NEAR(top.z, 12.5f, 0.3f) << "grunt";
    EXPECT_FLOAT_EQ(top.health, 50.0f) << "grunt";

    // The ladder, planted 24 units ahead of the planting point and 12.9 up
    // (at the wall's top edge), stays there.
    ASSERT_GE(reports[ladder].size(), 4u) << c.LastOf("ai " + ladder + " ");
    for (const AIReport& r : reports[ladder]) {
        if (r.state != 0) continue;
        EXPECT_NEAR(r.x, -0.46f, 0.2f) << "ladder";
        EXPECT_NEAR(r.y, 24.0f, 0.2f) << "ladder";
        EXPECT_NEAR(r.z, 12.4f, 0.6f) << "ladder";
    }
    EXPECT_EQ(reports[ladder].back().state, 0) << "ladder";

    // The picture shows the grunt's blue uniform on the wall where the
    // channel places its pelvis, and the ladder it came up by.
    EXPECT_LT(c.Find("ai " + grunt + " state 0"), c.Find(LineIs("screenshot ladder.tga")))
        << c.LastOf("ai " + grunt + " state ") << c.LastOf("screenshot ");
    const Screenshot shot(data.Path() + "/ladder.tga");
    ASSERT_FALSE(shot.Empty());
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(BoneInShot(c, "ladder.tga", grunt, "pelvis", &x, &y)) << c.LastOf("shot_bone ");
    int blue = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const uint32_t p = shot.At(int(x) + dx, int(y) + dy);
            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
            if (b > r + 40 && b > g + 40) ++blue;
        }
    EXPECT_GT(blue, 2) << "grunt at " << x << " " << y;
    // Beside it the ladder's top (its wood: red above green above blue).
    int wood = 0;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            const uint32_t p = shot.At(int(x) + dx, int(y) + dy);
            const int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
            if (r > 100 && r > g + 30 && g > b + 20) ++wood;
        }
    EXPECT_GT(wood, 20) << "ladder";
}

// "lev_ai_villagers": the player at the origin; the mission's start brings
// down the villagers' house at (-20, -10), which throws out one to three
// villagers on their chairs (made while the game runs, 65536 up). A run of
// 8 s of game time.
class AIVillagersRunTest : public SharedRunTest<AIVillagersRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!WriteData(run)) return;
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_ai_villagers"},
                           {"GAME_QUIT_AFTER_FRAMES=400", "GAME_DEBUG_FIXED_STEP_MS=20"}, "");
    }

  protected:
    // The villagers thrown out, each checked to have landed: its number and
    // the line saying where it came down.
    static std::vector<std::pair<std::string, size_t>> Landings(const ChannelReader& c) {
        std::vector<std::pair<std::string, size_t>> landings;
        for (const std::string& ai : c.RunTimeAIs()) {
            const size_t landed = c.Find("ai " + ai + " lands at ");
            EXPECT_NE(landed, ChannelReader::npos) << c.LastOf("ai " + ai + " ");
            if (landed != ChannelReader::npos) landings.push_back({ai, landed});
        }
        return landings;
    }
};

// The house throws out one to three villagers, each seated on its chair:
// while it flies (405) its chair is where it is; it rises clear of the
// ground and comes down on it 40 to 60 units from the player.
TEST_F(AIVillagersRunTest, TheHouseThrowsVillagersOutSeatedOnTheirChairs) {
    const ChannelReader& c = Channel();
    const std::vector<std::string> villagers = c.RunTimeAIs();
    ASSERT_GE(villagers.size(), 1u) << c.LastOf("ai ");
    EXPECT_LE(villagers.size(), 3u);
    for (const auto& [ai, landed] : Landings(c)) {
        float highest = -1e9f;
        for (size_t i : c.FindAll("ai " + ai + " flung at ", 0, landed)) {
            const std::vector<float> p = c.Numbers(i, " at ");
            if (p.size() >= 3) highest = std::max(highest, p[2]);
        }
        EXPECT_GT(highest, 4.0f) << "villager " << ai;
        const std::vector<float> at = c.Numbers(landed, " at ");
        ASSERT_GE(at.size(), 3u) << c.Line(landed);
        EXPECT_GE(std::hypot(at[0], at[1]), 35.0f) << c.Line(landed);
        EXPECT_LE(std::hypot(at[0], at[1]), 65.0f) << c.Line(landed);
        EXPECT_NEAR(at[2], 0.0f, 1.0f) << c.Line(landed);
        size_t seated = 0;
        for (const PlaceReport& r : c.AIReports(ai, 0, landed)) {
            if (r.state != 405) continue;
            const std::vector<float> chair = c.Numbers(r.line + 1, "ai " + ai + " chair at ");
            ASSERT_GE(chair.size(), 3u) << c.Near(r.line);
            EXPECT_LT(std::hypot(chair[0] - r.x, chair[1] - r.y), 0.5f) << c.Near(r.line);
            EXPECT_NEAR(chair[2], r.z, 0.5f) << c.Near(r.line);
            ++seated;
        }
        EXPECT_GE(seated, 1u) << "villager " << ai;
    }
}

// Where it comes down it dies flung (400), its health gone, and lies
// there; its chair comes loose at its place and flies on, away from it.
TEST_F(AIVillagersRunTest, EachDiesWhereItComesDownAndItsChairFliesOn) {
    const ChannelReader& c = Channel();
    const auto landings = Landings(c);
    ASSERT_FALSE(landings.empty());
    EXPECT_EQ(c.Count(LineMatch("kill peasant_")), landings.size()) << c.LastOf("kill ");
    for (const auto& [ai, landed] : landings) {
        const std::vector<float> at = c.Numbers(landed, " at ");
        ASSERT_GE(at.size(), 3u) << c.Line(landed);
        EXPECT_TRUE(c.Has(LineIs("ai " + ai + " state 400"), landed));
        const std::vector<PlaceReport> after = c.AIReports(ai, landed);
        ASSERT_FALSE(after.empty()) << c.LastOf("ai " + ai + " ");
        // Flung a step or two by its death, it lies still.
        for (const PlaceReport& r : after) {
            EXPECT_EQ(r.state, 400) << c.Line(r.line);
            EXPECT_FLOAT_EQ(r.health, 0.0f) << c.Line(r.line);
            EXPECT_LT(std::hypot(r.x - at[0], r.y - at[1]), 4.0f) << c.Line(r.line);
            EXPECT_LT(std::hypot(r.x - after.back().x, r.y - after.back().y), 0.2f) << c.Line(r.line);
        }
        const size_t loose = c.Find("ai " + ai + " chair loose at ", landed);
        ASSERT_NE(loose, ChannelReader::npos) << c.Near(landed);
        const std::vector<float> from = c.Numbers(loose, " at ");
        ASSERT_GE(from.size(), 3u) << c.Line(loose);
        EXPECT_LT(std::hypot(from[0] - at[0], from[1] - at[1]), 3.0f) << c.Line(loose);
        const std::vector<float> chair = c.Numbers(after.front().line + 1, "ai " + ai + " chair at ");
        ASSERT_GE(chair.size(), 3u) << c.Near(after.front().line);
        EXPECT_GT(std::hypot(chair[0] - at[0], chair[1] - at[1]), 3.0f) << c.Near(after.front().line);
    }
}

#endif  // GAME_EXECUTABLE

}  // namespace
