// Buildings and barricades: spots and their capacities, troop release in
// bursts and into windows, triggers, side-checked damage, the one-time kill
// with its husk and tossed peasants, and removal that gives every reference back.
#include <gtest/gtest.h>

#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/pathing_grid.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/levelobjects/building_object.h"
#include "game/levelobjects/default_game_object.h"
#include "tests/game/levelobjects/level_world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// A damage source that may not hurt its own side, on the side it is told.
class SidedSource : public Object {
  public:
    enum Side { PLAYER, TEAMMATE, ENEMY };
    explicit SidedSource(Side side) : m_side(side) {}
    bool IsPlayer() override { return m_side == PLAYER; }
    bool IsPlayerSide() override { return m_side != ENEMY; }
    bool CanHurtOwnSide() override { return false; }

  private:
    Side m_side;
};

// The helpers run in a fixed order: Templates loads the property tables, Build then registers a
// template's points and makes the object, and Occupant supplies a bare hider. Buildings and
// occupants are both made from templates looked up by name, so Templates has to come first.
class BuildingTest : public LevelWorldTest {
  protected:
    // Templates of two model variants (buildings need them for spots) with
    // the given properties, plus plain ones for the troops.
    void Templates(const std::vector<std::pair<std::string, std::vector<PropValue>>>& specs,
                   const std::vector<std::string>& plain = {"grunt_regular"}) {
        // Each template gets its own table named after it: "house" uses "house_props". The entries
        // of plain carry a collision radius and no model variants. A caller that passes its own
        // plain list replaces the default, so it must name "grunt_regular" again if its test needs
        // grunts.
        std::vector<PropertyTableSpec> tables;
        std::vector<TemplateSpec> templates;
        for (const auto& [name, values] : specs) {
            tables.push_back({name + "_props", values});
            templates.push_back({name, {"still", "open"}, {}, name + "_props"});
        }
        for (const std::string& name : plain) {
            tables.push_back({name + "_props", {PropValue::Float("collision_radius", 1.0f)}});
            templates.push_back({name, {}, {}, name + "_props"});
        }
        ASSERT_TRUE(LoadTemplates(tables, templates));
    }
    // Points named by the pattern (with %d), numbered from 0.
    static std::vector<PointSkeleton::Point> Points(const char* pattern, int count, float x) {
        std::vector<PointSkeleton::Point> points;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), pattern, i);
            points.push_back({name, x, float(i), 0.0f});
        }
        return points;
    }
    template <class T = BuildingObject>
    T* Build(const char* templateName, PointSkeleton* points, float x = 0.0f) {
        // The points are registered under the template's name before Make, since the building sets
        // up its spots while it is being made. With a null pointer this call registers nothing.
        if (points != nullptr) PointsFor(templateName, points);
        return Make<T>(templateName, x);
    }
    Object* Occupant() {
        auto* o = new Object;
        o->SetIdentity(Template("grunt_regular"), 1, 1023, 0);
        o->Init(Template("grunt_regular"), nullptr, nullptr, nullptr);
        return o;
    }
};

TEST_F(BuildingTest, GroundSpotsOnCellsThatAreNotFreeAreBlockedAtTheStart) {
    Templates({{"house", {PropValue::Bool("valid", true)}}});
    // A grid over -50 .. 49 (from -60); the cell under the second spot is rock.
    PathingGrid* grid = m_game->m_pathingGrid;
    // Three minima, then three maxima. The cells are 10 wide and counted from -60, so the point
    // (5, 20) falls in column (5 + 60) / 10 = 6 and row (20 + 60) / 10 = 8. SetCellBits takes the
    // row before the column.
    const float bounds[6] = {-50.0f, -50.0f, 0.0f, 49.0f, 49.0f, 10.0f};
    ASSERT_TRUE(grid->BeginBuild(bounds));
    grid->SetCellBits(8, 6, 1, true);  // (5, 20): column 6, row 8
    // The grid has to be finished before the house is made, because the building checks the cells
    // under its ground spots when it is set up and blocks the bad ones then.
    grid->EndBuild();
    PointSkeleton points({{"ref_ground_00", 0, 0, 0}, {"ref_ground_01", 0, 20, 0}, {"ref_ground_02", 0, 40, 0}});
    BuildingObject* b = Build("house", &points, 5.0f);  // its spots at (5, 0), (5, 20), (5, 40)
    EXPECT_TRUE(b->IsSpotFree(0));
    EXPECT_FALSE(b->IsSpotFree(1));
    EXPECT_TRUE(b->IsSpotFree(2));
    grid->Free();
}

TEST_F(BuildingTest, SpotsAreCountedByTheirPointsWithTheirCapacities) {
    Templates({{"house", {PropValue::Bool("valid", true)}},
               {"generator", {PropValue::Bool("valid", true), PropValue::Bool("window_generator", true)}},
               {"shed", {}},
               {"barricade", {PropValue::Bool("valid", true)}}});
    std::vector<PointSkeleton::Point> all = Points("ref_ground_0%d", 5, 0);
    for (const auto& p : Points("ref_window_0%d", 5, 1)) all.push_back(p);
    for (const auto& p : Points("ref_roof_0%d", 2, 2)) all.push_back(p);
    all.push_back({"ref_enter", 3, 0, 0});
    for (const auto& p : Points("ref_exit_0%d", 3, 4)) all.push_back(p);
    PointSkeleton points(all);
    // The counts are ground, window, roof, tower and exit; exits are not among the capacities, so
    // maxima has four columns. The house limits 5 ground and 5 window spots to 2 each, while the
    // generator raises its window limit to 5. The barricade gets the same points and still counts
    // a single ground spot.
    const struct {
        const char* name;
        bool barricade;
        int32_t counts[5];
        int32_t maxima[4];
    } cases[] = {
        {"house", false, {5, 5, 2, 1, 3}, {2, 2, 2, 1}},
        {"generator", false, {5, 5, 2, 1, 3}, {2, 5, 2, 1}},  // may fill every window
        {"shed", false, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},       // not "valid"
        {"barricade", true, {1, 0, 0, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildingObject* b = c.barricade ? Build<BarricadeObject>(c.name, &points) : Build(c.name, &points);
        int32_t counts[5], maxima[4];
        b->GetSpotCounts(counts);
        b->GetCapacities(maxima);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(counts[k], c.counts[k]) << k;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(maxima[k], c.maxima[k]) << k;
        EXPECT_EQ(b->IsInList(m_objects->GetList(OBJLIST_HIDING)), c.counts[0] != 0);
        b->Remove();
    }
}

TEST_F(BuildingTest, AtMostTwoOfFiveGroundSpotsAreTakenAndKindsFollowTheIndexOrder) {
    Templates({{"house", {PropValue::Bool("valid", true)}}});
    std::vector<PointSkeleton::Point> all = Points("ref_ground_0%d", 5, 0);
    all.push_back({"ref_enter", 3, 0, 7});
    for (const auto& p : Points("ref_exit_0%d", 2, 4)) all.push_back(p);
    PointSkeleton points(all);
    BuildingObject* b = Build("house", &points, 10.0f);
    // Spots are numbered kind by kind: ground 0 to 4, the tower 5, the exits 6 and 7. Index 8 is
    // one past the end and answers SPOT_NONE instead of failing.
    EXPECT_EQ(b->GetSpotKind(0), SPOT_GROUND);
    EXPECT_EQ(b->GetSpotKind(5), SPOT_TOWER);
    EXPECT_EQ(b->GetSpotKind(6), SPOT_EXIT);
    EXPECT_EQ(b->GetSpotKind(8), SPOT_NONE);
    float position[3], facing[3];
    b->GetSpotTransform(position, facing, 5, 0, 0, nullptr, nullptr);
    EXPECT_NEAR(position[0], 13.0f, 1e-4f);
    EXPECT_NEAR(position[2], 7.0f, 1e-4f);
    Object* a = Occupant();
    Object* c = Occupant();
    Object* d = Occupant();
    b->OccupySpot(a, 0);
    b->OccupySpot(c, 3);
    EXPECT_FALSE(b->IsSpotFree(1));  // two ground spots in use
    b->OccupySpot(d, 0);             // a taken spot keeps its occupant
    EXPECT_EQ(b->GetOccupant(0), a);
    EXPECT_EQ(d->GetRefCount(), 0);
    EXPECT_EQ(b->GetHiderCount(), 2);
    b->ReleaseSpot(c, 0);  // not its spot
    EXPECT_EQ(c->GetRefCount(), 1);
    b->ReleaseSpot(c, 3);
    EXPECT_EQ(c->GetRefCount(), 0);
    EXPECT_TRUE(b->IsSpotFree(1));
    b->BlockSpot(1);
    EXPECT_FALSE(b->IsSpotFree(1));
    EXPECT_FALSE(b->IsSpotFree(99));
}

TEST_F(BuildingTest, ABadlyDamagedBuildingOffersOnlyItsGroundSpots) {
    Templates({{"house", {PropValue::Bool("valid", true)}}});
    std::vector<PointSkeleton::Point> all = Points("ref_ground_0%d", 1, 0);
    for (const auto& p : Points("ref_window_0%d", 1, 1)) all.push_back(p);
    for (const auto& p : Points("ref_exit_0%d", 1, 4)) all.push_back(p);
    PointSkeleton points(all);
    BuildingObject* b = Build("house", &points);
    EXPECT_TRUE(b->IsSpotFree(1));
    EXPECT_TRUE(b->IsSpotFree(2));
    // Index 0 is the ground spot, 1 the window and 2 the exit. The hit of 80 is heavy enough to
    // close the last two and still leaves the building standing, so this is the effect of damage
    // and not of a kill.
    DamageRecord hit{};
    hit.amount = 80.0f;
    b->Damage(&hit);
    EXPECT_TRUE(b->IsSpotFree(0));
    EXPECT_FALSE(b->IsSpotFree(1));
    EXPECT_FALSE(b->IsSpotFree(2));
}

TEST_F(BuildingTest, MoreThanThirtyTwoSpotsAreCappedAndReported) {
    Templates({{"fort", {PropValue::Bool("valid", true)}}});
    // The pattern's fixed 0 stays in front of two-digit indices, so the eleventh name is
    // "ref_ground_010". The building finds all 30 points under names of this form.
    std::vector<PointSkeleton::Point> all = Points("ref_ground_0%d", 30, 0);
    for (const auto& p : Points("ref_exit_0%d", 6, 4)) all.push_back(p);
    PointSkeleton points(all);
    DebugCapture capture;
    BuildingObject* b = Build("fort", &points);
    KIV_DebugFlush();
    int32_t counts[5];
    b->GetSpotCounts(counts);
    // 30 ground and 6 exit points make 36. Spots are filled in the order of their kinds until 32
    // is reached, so the ground spots all fit and the exits keep 32 - 30 = 2.
    EXPECT_EQ(counts[0], 30);
    EXPECT_EQ(counts[4], 2);
    EXPECT_EQ(b->GetSpotCount(), 32);
    EXPECT_NE(capture.All().find("fort has more than 32 hiding spots"), std::string::npos);
    Object* last = Occupant();
    b->OccupySpot(last, 31);
    EXPECT_EQ(b->GetOccupant(31), last);
}

// A burst sends release_amount troops, here 3, when fewer than release_count, here 2, of those
// released earlier are alive. Delays of 0.1 to 0.2 s fit many times into a run of 2 s, so a count
// that stands still shows this rule and not a slow timer.
TEST_F(BuildingTest, TroopsLeaveInBurstsWhileTooFewOfTheReleasedLive) {
    Templates({{"barracks",
                {PropValue::Bool("valid", true), PropValue::Int("num_regular", 10),
                 PropValue::Int("release_count", 2), PropValue::Int("release_amount", 3),
                 PropValue::Float("release_time_min", 0.1f), PropValue::Float("release_time_max", 0.2f),
                 PropValue::Int("receive_trigger_activate", 5)}}});
    PointSkeleton points({{"ref_exit_00", 5, 0, 0}, {"ref_spawn_00", 6, 0, 0}});
    BuildingObject* b = Build("barracks", &points);
    Run(1.0f);
    EXPECT_TRUE(Live("grunt_regular").empty());  // not before the trigger
    b->OnTrigger(nullptr, 5);
    Run(2.0f);
    std::vector<Object*> troops = Live("grunt_regular");
    ASSERT_EQ(troops.size(), 3u);  // one burst: three live, enough
    float at[3];
    troops[0]->GetLocation(at);
    EXPECT_NEAR(at[0], 6.0f, 1e-4f);  // at the exit's spawn point
    EXPECT_EQ(b->CountReleasedTroops(), 3u);
    // Removing a grunt lowers the live count: 3 - 1 = 2 is not below 2, so nothing comes. The next
    // removal leaves 1, which is below 2, and the burst brings 1 + 3 = 4.
    troops[0]->Remove();
    Run(2.0f);
    EXPECT_EQ(Live("grunt_regular").size(), 2u);  // two still live: no burst
    troops[1]->Remove();
    Run(2.0f);
    EXPECT_EQ(Live("grunt_regular").size(), 4u);  // one left: a new burst of three
    // This counts the troops still inside: 10 - 3 - 3 = 4 after two bursts. That four are also
    // alive outside is a coincidence of the numbers.
    EXPECT_EQ(b->GetTroops()[TROOP_REGULAR], 4);
    b->OnTrigger(nullptr, 5);  // the activation tag answered once
    b->Remove();
    EXPECT_EQ(b->CountReleasedTroops(), 0u);
}

TEST_F(BuildingTest, DamageStartsTheReleaseAndTheResetTriggerRefillsTheTroops) {
    // A release_count of 5 cannot be reached with 2 grunts and 1 monk, so the live troops do not
    // hold the release back; it ends because the building runs out.
    Templates(
        {{"barracks",
          {PropValue::Bool("valid", true), PropValue::Int("num_regular", 2), PropValue::Int("num_monk", 1),
           PropValue::Int("receive_trigger_activate", 5), PropValue::Int("receive_trigger_deactivate", 6),
           PropValue::Int("receive_trigger_reset", 7), PropValue::Int("release_count", 5),
           PropValue::Float("release_time_min", 0.1f), PropValue::Float("release_time_max", 0.1f)}}},
        {"grunt_regular", "monk"});
    PointSkeleton points({{"ref_exit_00", 5, 0, 0}});
    BuildingObject* b = Build("barracks", &points);
    DamageRecord hit{};
    hit.amount = 10.0f;
    b->Damage(&hit);
    EXPECT_NE(b->GetBuildingFlags() & BUILDING_RELEASING, 0u);
    Run(3.0f);  // the grunts walk out through the one exit in turn
    // The kind with the most troops left goes first; all three leave, then the release stops.
    EXPECT_EQ(Live("grunt_regular").size(), 2u);
    EXPECT_EQ(Live("monk").size(), 1u);
    EXPECT_EQ(b->GetBuildingFlags() & BUILDING_RELEASING, 0u);
    // The reset restores the starting numbers, 2 and 1, and restarts the release in the same call,
    // even though the first three troops are still alive.
    b->OnTrigger(nullptr, 7);
    EXPECT_NE(b->GetBuildingFlags() & BUILDING_RELEASING, 0u);
    EXPECT_EQ(b->GetTroops()[TROOP_REGULAR], 2);
    EXPECT_EQ(b->GetTroops()[TROOP_MONK], 1);
    b->OnTrigger(nullptr, 6);
    EXPECT_EQ(b->GetBuildingFlags() & BUILDING_RELEASING, 0u);
}

TEST_F(BuildingTest, ScriptedMovesPlaceTheirGruntsAtTheirPoints) {
    Templates({{"house",
                {PropValue::Int("IC_door_2", 3), PropValue::Int("IC_roof_jump_V2f_1", 4),
                 PropValue::Int("IC_building_tag", 8)}}});
    // A property and its point are paired by move and number: "IC_door_2" uses "ref_grunt_door_2".
    // The point "ref_grunt_door_1" has no property here and yields no grunt.
    PointSkeleton points({{"ref_grunt_door_2", 2, 0, 0}, {"ref_grunt_door_1", 4, 0, 0}});
    const uint32_t before = m_game->m_missionInfo.stats[1];
    Build("house", &points, 10.0f);
    // The roof jump's point is missing: only the door run is set up.
    std::vector<Object*> grunts = Live("grunt_regular");
    ASSERT_EQ(grunts.size(), 1u);
    float at[3];
    grunts[0]->GetLocation(at);
    // 10 for the house plus 2 for door point 2 gives 12; a grunt at door point 1 would stand at
    // 14.
    EXPECT_NEAR(at[0], 12.0f, 1e-4f);
    EXPECT_TRUE(grunts[0]->IsKeyframed() || !grunts[0]->IsBodyInWorld());
    EXPECT_EQ(m_game->m_missionInfo.stats[1], before + 1);
}

TEST_F(BuildingTest, BadReleaseTimesFallBackToTheDefaultsWithAReport) {
    // Both times are replaced together: 0 and 5 become 1 and 2, so neither of the given values
    // survives.
    Templates({{"barracks",
                {PropValue::Bool("valid", true), PropValue::Float("release_time_min", 0.0f),
                 PropValue::Float("release_time_max", 5.0f)}}});
    PointSkeleton points({{"ref_exit_00", 5, 0, 0}});
    DebugCapture capture;
    BuildingObject* b = Build("barracks", &points);
    KIV_DebugFlush();
    EXPECT_FLOAT_EQ(b->GetReleaseDelayMin(), 1.0f);
    EXPECT_FLOAT_EQ(b->GetReleaseDelayMax(), 2.0f);
    EXPECT_NE(capture.All().find("barracks has bad release times, setting defaults"), std::string::npos);
}

TEST_F(BuildingTest, AnOrdinaryBuildingAnswersItsActivationOnceAndAWindowGeneratorEveryTime) {
    Templates(
        {{"barracks",
          {PropValue::Bool("valid", true), PropValue::Int("num_regular", 1),
           PropValue::Int("receive_trigger_activate", 5), PropValue::Int("receive_trigger_deactivate", 6)}},
         {"tower",
          {PropValue::Bool("valid", true), PropValue::Bool("window_generator", true),
           PropValue::Int("num_regular", 4), PropValue::Float("release_time_min", 0.1f),
           PropValue::Float("release_time_max", 0.1f), PropValue::Int("receive_trigger_activate", 5)}}});
    PointSkeleton exits({{"ref_exit_00", 5, 0, 0}});
    BuildingObject* barracks = Build("barracks", &exits);
    // The first activation uses up the barracks' answer. Trigger 6 then stops the release, and the
    // second trigger 5 changes nothing, so a stopped ordinary building cannot be started again by
    // its activation tag.
    barracks->OnTrigger(nullptr, 5);
    EXPECT_NE(barracks->GetBuildingFlags() & BUILDING_RELEASING, 0u);
    barracks->OnTrigger(nullptr, 6);
    EXPECT_EQ(barracks->GetBuildingFlags() & BUILDING_RELEASING, 0u);
    barracks->OnTrigger(nullptr, 5);
    EXPECT_EQ(barracks->GetBuildingFlags() & BUILDING_RELEASING, 0u);

    PointSkeleton windows(Points("ref_window_0%d", 3, 2));
    BuildingObject* tower = Build("tower", &windows, 50.0f);
    for (int activation = 1; activation <= 2; ++activation) {
        tower->OnTrigger(nullptr, 5);
        EXPECT_NE(tower->GetBuildingFlags() & BUILDING_RELEASING, 0u);
        // With a delay of 0.1 s, half a second has room for several releases, yet one grunt leaves
        // and the flag clears. The troops inside go from 4 to 3 and then to 2.
        Run(0.5f);
        EXPECT_EQ(tower->GetBuildingFlags() & BUILDING_RELEASING, 0u);  // one window per activation
        EXPECT_EQ(tower->GetTroops()[TROOP_REGULAR], 4 - activation);
    }
}

TEST_F(BuildingTest, DamageFollowsTheSidesItAccepts) {
    Templates({{"house", {}},
               {"fortress",
                {PropValue::Bool("player_damage", false), PropValue::Bool("badguy_damage", true),
                 PropValue::Bool("takes_bullet_damage", true)}},
               {"monument", {PropValue::Bool("takes_damage", false)}}});
    SidedSource player(SidedSource::PLAYER), teammate(SidedSource::TEAMMATE), enemy(SidedSource::ENEMY);
    // A plain house accepts the player's side and refuses enemies and bullets. The fortress turns
    // both side switches round and lets bullets in; the monument refuses even the player. A null
    // source with DAMAGE_BULLET tests the kind of damage apart from any side.
    const struct {
        const char* name;
        Object* source;
        uint32_t kind;
        bool hurt;
    } cases[] = {
        {"house", &player, 0, true},
        {"house", &teammate, 0, true},
        {"house", &enemy, 0, false},
        {"house", nullptr, DAMAGE_BULLET, false},
        {"fortress", &player, 0, false},
        {"fortress", &enemy, 0, true},
        {"fortress", nullptr, DAMAGE_BULLET, true},
        {"monument", &player, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new building for each case starts at full health, so an accepted hit of 10 shows as a
        // value under 100, and no earlier hit can be mistaken for this one.
        BuildingObject* b = Build(c.name, nullptr);
        DamageRecord hit{};
        hit.amount = 10.0f;
        hit.flags = c.kind;
        hit.source = c.source;
        b->Damage(&hit);
        EXPECT_EQ(b->GetHealth() < 100.0f, c.hurt);
        b->Remove();
    }
}

TEST_F(BuildingTest, TheKillHappensOnceLeavesTheHuskAndSendsTheDeathTrigger) {
    Templates({{"house",
                {PropValue::Float("score_value", 20.0f), PropValue::Int("send_trigger_on_death", 9),
                 PropValue::Bool("toss_grunts", false), PropValue::String("husk", "ruin"),
                 PropValue::Float("death_delay", 0.5f), PropValue::Bool("valid", true)}},
               {"ruin", {PropValue::String("behavior", "building")}},
               {"listener",
                {PropValue::String("behavior", "building"), PropValue::Int("receive_trigger_kill", 9)}}});
    PointSkeleton points(Points("ref_ground_0%d", 1, 0));
    BuildingObject* house = Build("house", &points);
    BuildingObject* listener = Build("listener", nullptr, 30.0f);
    Object* hider = Occupant();
    house->OccupySpot(hider, 0);
    const float before = m_game->m_missionInfo.score[0];
    DamageRecord lethal{};
    lethal.amount = 500.0f;
    // The hit of 500 already kills the house, so the direct Kill after it is the second one and
    // must add nothing: counted twice, the score would rise by 40 instead of 20.
    house->Damage(&lethal);
    house->Kill(nullptr);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[0] - before, 20.0f);
    EXPECT_NE(house->GetBuildingFlags() & BUILDING_DYING, 0u);
    // The listener is dead before a frame has run, so the trigger goes out inside the kill. Its
    // table sets no death_delay, unlike that of the house, which is still in its dying state.
    EXPECT_FALSE(listener->IsAlive());  // killed by the death trigger
    ASSERT_EQ(Live("ruin").size(), 1u);
    // The cast relies on the "behavior" entry in the husk's table, which picks the building class.
    // That table says nothing of tossing, so the cleared flag has come from the house.
    auto* ruin = dynamic_cast<BuildingObject*>(Live("ruin")[0]);
    ASSERT_NE(ruin, nullptr);
    EXPECT_EQ(ruin->GetBuildingFlags() & BUILDING_TOSS_GRUNTS, 0u);  // takes the building's toss flags
    house->ReleaseSpot(hider, 0);                                    // a dead building gives nothing back
    EXPECT_EQ(hider->GetRefCount(), 1);
    // This reference keeps the house readable after its removal, which comes within the 0.6 s run
    // because the delay is 0.5 s. The DropReference at the end gives it up.
    house->AddReference();
    Run(0.6f);
    EXPECT_FALSE(house->IsAlive());      // removed after its death delay
    EXPECT_EQ(hider->GetRefCount(), 0);  // and its occupant let go
    house->DropReference();
}

TEST_F(BuildingTest, APeasantHouseThatTossesPeasantsScoresOnlyThePeasantScore) {
    Templates({{"cottage",
                {PropValue::Bool("toss_peasants", true), PropValue::Float("score_value", 50.0f),
                 PropValue::Float("score_value_peasant_building", -7.0f)}},
               {"barn",
                {PropValue::Bool("toss_peasants", true), PropValue::Float("score_value", 50.0f),
                 PropValue::Float("score_value_peasant_building", -7.0f)}}},
              {"grunt_regular", "peasant_man", "peasant_woman", "prop_peasant_chair"});
    BuildingObject* cottage = Build("cottage", nullptr);
    EXPECT_TRUE(cottage->IsPlayerSide());
    EXPECT_FALSE(cottage->CanHurtOwnSide());
    const float first = m_game->m_missionInfo.score[0];
    cottage->Kill(nullptr);
    // Negative scores are summed in score[1] and positive ones in score[0], so the 50 of
    // score_value would show up in score[0] if it were counted.
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[1], -7.0f);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[0], first);
    // Men and women are added up because the test does not fix how the tossed peasants divide
    // between them; the chairs must match the total.
    const size_t peasants = Live("peasant_man").size() + Live("peasant_woman").size();
    EXPECT_GE(peasants, 1u);
    EXPECT_LE(peasants, 3u);
    EXPECT_EQ(Live("prop_peasant_chair").size(), peasants);
    EXPECT_TRUE(Live("grunt_regular").empty());
}

// Tossed peasants fly out of the ruin: they ignore the husk (the house is
// gone), and each keeps its chair, which leaves play with it.
TEST_F(BuildingTest, TossedPeasantsIgnoreTheHuskAndKeepTheirChairs) {
    Templates({{"cottage", {PropValue::Bool("toss_peasants", true), PropValue::String("husk", "ruin")}},
               {"ruin", {PropValue::String("behavior", "building")}}},
              {"peasant_man", "peasant_woman", "prop_peasant_chair"});
    BuildingObject* cottage = Build("cottage", nullptr);
    cottage->Kill(nullptr);
    ASSERT_EQ(Live("ruin").size(), 1u);
    Object* husk = Live("ruin")[0];
    std::vector<Object*> peasants = Live("peasant_man");
    for (Object* o : Live("peasant_woman")) peasants.push_back(o);
    ASSERT_FALSE(peasants.empty());
    for (Object* o : peasants) {
        auto* peasant = dynamic_cast<PeasantGenAI*>(o);
        ASSERT_NE(peasant, nullptr) << o->GetTemplateName();
        EXPECT_EQ(peasant->GetNoCollide(), husk);
        EXPECT_FALSE(peasant->ShouldCollide(husk));
        EXPECT_TRUE(peasant->ShouldCollide(cottage));
        EXPECT_FALSE(peasant->IsInList(List(OBJLIST_AI)));  // peasants are no targets
        Object* chair = peasant->GetChair();
        ASSERT_NE(chair, nullptr);
        EXPECT_STREQ(chair->GetTemplateName(), "prop_peasant_chair");
        // Read while the peasant still holds its chair. The test then adds one reference and the
        // peasant's removal takes one away, so the count must return to this number. The added
        // reference also keeps the chair readable after it has left play.
        const int32_t held = chair->GetRefCount();
        chair->AddReference();
        peasant->Remove();
        EXPECT_FALSE(chair->IsAlive());  // gone with its peasant
        EXPECT_EQ(peasant->GetChair(), nullptr);
        EXPECT_EQ(chair->GetRefCount(), held);  // the peasant's reference went
        chair->DropReference();
    }
    Frame();
    EXPECT_TRUE(Live("prop_peasant_chair").empty());
}

TEST_F(BuildingTest, AWindowPropDiesAfterItsBuilding) {
    Templates({{"house", {PropValue::Bool("windows", true)}}}, {"village_window"});
    // Each "ref_win" point gets one "village_window" object. These names differ from the
    // "ref_window" points, which mark hiding spots, so this house gets props from them.
    PointSkeleton points({{"ref_win_00", 0, 3, 4}, {"ref_win_01", 0, -3, 4}});
    BuildingObject* house = Build("house", &points);
    std::vector<Object*> windows = Live("village_window");
    ASSERT_EQ(windows.size(), 2u);
    auto* prop = dynamic_cast<DefaultGameObject*>(windows[0]);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetOwner(), house);
    EXPECT_TRUE(prop->IsKeyframed() || !prop->IsBodyInWorld());
    house->Kill(nullptr);
    // The props follow in later updates and not in the kill itself; after two frames both must be
    // gone.
    Frame();
    Frame();
    EXPECT_TRUE(Live("village_window").empty());
}

}  // namespace
