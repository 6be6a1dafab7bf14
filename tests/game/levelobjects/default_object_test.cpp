// Default game objects (pinning, own gravity, breaking loose, contact and
// crush damage, hit effects, the one-time kill, props that die with their
// owner, rocket towers), trees (their one hiding spot and their grunts) and
// trains, in a running Game with a physics world.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/levelobjects/default_game_object.h"
#include "game/levelobjects/train_object.h"
#include "game/levelobjects/tree_object.h"
#include "game/levelobjects/trigger_object.h"
#include "game/objects/object_factory.h"
#include "game/player/player_object.h"
#include "tests/game/levelobjects/level_world_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

class DefaultObjectTest : public LevelWorldTest {
  protected:
    // Templates of the given properties, each movable with a sphere of radius 1
    // unless the properties say otherwise.
    void Templates(const std::vector<std::pair<std::string, std::vector<PropValue>>>& specs) {
        std::vector<PropertyTableSpec> tables;
        std::vector<TemplateSpec> templates;
        for (const auto& [name, values] : specs) {
            // The two defaults go in first and the caller's values after them, so an override
            // relies on the later of two entries with the same name winning. Keep this order.
            std::vector<PropValue> all = {PropValue::Float("collision_radius", 1.0f),
                                          PropValue::Bool("movable", true)};
            all.insert(all.end(), values.begin(), values.end());
            tables.push_back({name + "_props", all});
            templates.push_back({name, {}, {}, name + "_props"});
        }
        ASSERT_TRUE(LoadTemplates(tables, templates));
    }
    static DamageRecord Hit(float amount, uint32_t flags = 0, Object* source = nullptr) {
        DamageRecord r{};
        r.amount = amount;
        r.flags = flags;
        // The zeroed record would name part 0, so the value for no particular part is set by hand.
        r.part = -1;
        r.source = source;
        return r;
    }
};

// Every trigger broadcast, in order.
class TriggerListener : public Object {
  public:
    bool OnTrigger(Object*, uint32_t tag) override {
        tags.push_back(tag);
        return false;
    }
    std::vector<uint32_t> tags;
};

// A broadcast volume is a sphere of its radius in the world, in layer 8: a
// body whose filter takes that layer sets off its enter trigger falling in
// and its exit trigger falling out; an ordinary prop's layer passes unseen.
TEST_F(DefaultObjectTest, ABroadcastVolumeSeesOnlyTheLayersThatTakeIt) {
    ASSERT_TRUE(
        LoadTemplates({{"boulder_props",
                        {PropValue::Float("collision_radius", 1.0f), PropValue::Bool("movable", true),
                         PropValue::Bool("pinned", false)}},
                       {"gate_props",
                        {PropValue::String("behavior", "broadcast"), PropValue::Int("sphere_radius", 3),
                         PropValue::Word("on_enter", 77), PropValue::Word("on_exit", 78)}}},
                      {{"boulder", {}, {}, "boulder_props"}, {"gate", {}, {}, "gate_props"}}));
    FlatGround();
    auto* gate = Make<TriggerObject>("gate", 0, 0, 10);
    auto* listener = Make<TriggerListener>(nullptr);
    Frame();
    ASSERT_TRUE(gate->IsBodyInWorld());
    EXPECT_TRUE(gate->GetBody()->IsFixed());
    // The volume reaches from 10 - 3 = 7 up to 10 + 3 = 13, so a drop from 30 to the ground
    // crosses it completely. The listener still hears nothing, because this boulder keeps its
    // ordinary layer.
    auto* prop = Make<DefaultGameObject>("boulder", 0, 0, 30);
    Run(2.0f);
    EXPECT_LT(Z(prop), 0.1f) << "it falls through the volume to the ground";
    EXPECT_TRUE(listener->tags.empty());
    auto* visitor = Make<DefaultGameObject>("boulder", 0, 0.5f, 30);
    // The template and the height are the same as before, so the changed filter is what makes the
    // volume notice this body. It must be set before the run, as the crossing happens during it.
    visitor->SetCollisionLayer(0x00080001, nullptr);
    Run(2.0f);
    // Comparing the whole list also checks that each tag is sent once and that enter comes before
    // exit.
    EXPECT_EQ(listener->tags, (std::vector<uint32_t>{77, 78}));
    for (Object* o : std::vector<Object*>{prop, visitor, gate, listener}) o->Remove();
}

// The minor level objects' bodies: markers, lights, sounds and backdrops
// stay out of the world; animated scenery collides with nothing; a bridge is
// a keyframed body that carries what stands on it.
TEST_F(DefaultObjectTest, MinorLevelObjectsDescribeTheirOwnBodies) {
    const struct {
        const char* behaviour;
        bool inWorld;
        uint32_t filter;  // in the world
        bool keyframed;
    } cases[] = {
        {"anim_player", true, 0x4000, false}, {"bridge_debri", true, 0x70001, true},
        {"background", false, 0, false},      {"jump_marker", false, 0, false},
        {"ambient", false, 0, false},         {"light", false, 0, false},
        {"teammate_marker", false, 0, false},
    };
    // All seven behaviours are tried on this one template, so differences between the rows come
    // from the behaviour name alone.
    ASSERT_TRUE(LoadTemplates({{"thing_props", {PropValue::Float("collision_radius", 1.0f)}}},
                              {{"thing", {}, {}, "thing_props"}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        KIV_Matrix at;
        KIV_Matrix::SetIdentity(at);
        Object* o = CreateObject(c.behaviour, "thing", m_objects, &at, 1023, nullptr, nullptr, nullptr, 0,
                                 OBJECT_TYPE_NONE, 0);
        ASSERT_NE(o, nullptr);
        Frame();
        EXPECT_EQ(o->IsBodyInWorld(), c.inWorld);
        if (c.inWorld) {
            EXPECT_EQ(o->GetBody()->GetFilterInfo(), c.filter);
            EXPECT_EQ(o->IsKeyframed(), c.keyframed);
        }
        o->Remove();
    }
}

TEST_F(DefaultObjectTest, ABoulderWithHalfGravityFallsSlowlyAndStaysSimulatedThoughPinned) {
    // A gravity factor of 0.5 puts the boulder on the extra gravity list and outranks "pinned": it
    // is pinned and still falls. The statue sets neither property and hangs in place, which shows
    // that pinned is the default.
    Templates({{"boulder", {PropValue::Float("gravity", 0.5f), PropValue::Bool("pinned", true)}},
               {"rock", {PropValue::Bool("pinned", false)}},
               {"statue", {}}});
    auto* boulder = Make<DefaultGameObject>("boulder", 0, 0, 100);
    auto* rock = Make<DefaultGameObject>("rock", 10, 0, 100);
    auto* statue = Make<DefaultGameObject>("statue", 20, 0, 100);
    EXPECT_TRUE(boulder->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    EXPECT_FALSE(rock->IsInList(List(OBJLIST_EXTRA_GRAVITY)));
    float factor = 0.0f;
    boulder->GetAntiGravity(&factor);
    EXPECT_FLOAT_EQ(factor, 0.5f);
    Run(1.0f);
    EXPECT_FALSE(boulder->IsKeyframed());
    EXPECT_TRUE(statue->IsKeyframed());  // pinned with ordinary gravity
    EXPECT_NEAR(Z(statue), 100.0f, 1e-3f);
    const float boulderDrop = 100.0f - Z(boulder);
    const float rockDrop = 100.0f - Z(rock);
    ASSERT_GT(rockDrop, 1.0f);
    // The distance fallen from rest is half the acceleration times the time squared, so in the
    // same second half the gravity gives half the drop. The tolerance allows for the simulation's
    // steps, and the check before it keeps the division away from a drop near zero.
    EXPECT_NEAR(boulderDrop / rockDrop, 0.5f, 0.05f);
}

TEST_F(DefaultObjectTest, APropBreaksLooseOnlyBelowItsShareOfHealth) {
    Templates({{"prop",
                {PropValue::Float("unpin_health_pct", 0.5f), PropValue::Bool("pinned", false),
                 PropValue::Bool("takes_damage", true)}}});
    auto* prop = Make<DefaultGameObject>("prop", 0, 0, 50);
    Frame();
    EXPECT_TRUE(prop->IsKeyframed());  // pinned whatever "pinned" says
    // With a share of 0.5 the limit is 50 of 100 health. This hit leaves 60 and changes nothing;
    // the next leaves 40, and the prop is loose as soon as Damage returns, before another frame.
    DamageRecord first = Hit(40.0f);
    prop->Damage(&first);
    Frame();
    EXPECT_TRUE(prop->IsKeyframed());
    EXPECT_FLOAT_EQ(prop->GetHealth(), 60.0f);
    DamageRecord second = Hit(20.0f);
    prop->Damage(&second);
    EXPECT_FALSE(prop->IsKeyframed());
    EXPECT_EQ(prop->GetCollisionLayer(nullptr), 0x70001u);
    Run(0.5f);
    EXPECT_LT(Z(prop), 49.0f);
}

TEST_F(DefaultObjectTest, DamageIsFilteredByKind) {
    Templates({{"crate", {PropValue::Bool("takes_damage", true)}},
               {"tough",
                {PropValue::Bool("takes_damage", true), PropValue::Bool("takes_bullet_damage", true),
                 PropValue::Bool("takes_crushing_damage", false)}},
               {"scenery", {}}});
    // Each row is a hit of 25 on an object with 100 health, so 75 means accepted and 100 refused.
    // Where the table is silent, bullets are refused and crushing is accepted, as the crate shows;
    // the tough one turns both round. The self row passes the object as its own source.
    const struct {
        const char* templateName;
        uint32_t kind;
        bool self;
        float health;
    } cases[] = {
        {"crate", 0, false, 75.0f},
        {"crate", DAMAGE_BULLET, false, 100.0f},  // no bullet damage
        {"crate", DAMAGE_CRUSHING, false, 75.0f},
        {"crate", 0, true, 100.0f},  // its own damage
        {"tough", DAMAGE_BULLET, false, 75.0f},
        {"tough", DAMAGE_CRUSHING, false, 100.0f},
        {"scenery", 0, false, 100.0f},  // takes no damage
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.templateName) + " kind " + std::to_string(c.kind));
        auto* o = Make<DefaultGameObject>(c.templateName, 0, 0, 0);
        DamageRecord r = Hit(25.0f, c.kind, c.self ? o : nullptr);
        o->Damage(&r);
        EXPECT_FLOAT_EQ(o->GetHealth(), c.health);
        o->Remove();
    }
}

TEST_F(DefaultObjectTest, TwoKillsInOneFrameCountTheScoreOnceAndTheNextUpdateRemovesIt) {
    Templates({{"barrel", {PropValue::Float("score_value", 10.0f), PropValue::Bool("takes_damage", true)}},
               {"shrine", {PropValue::Float("score_value", -4.0f)}}});
    auto* barrel = Make<DefaultGameObject>("barrel", 0, 0, 0);
    auto* shrine = Make<DefaultGameObject>("shrine", 5, 0, 0);
    const float before = m_game->m_missionInfo.score[0];
    // The hit of 200 already kills the barrel, so the Kill after it is the second one. Counted
    // twice, the barrel would give 20 in score[0]. The shrine's two kills would likewise give -8
    // in score[1], where negative scores are summed.
    DamageRecord lethal = Hit(200.0f);
    barrel->Damage(&lethal);
    barrel->Kill(nullptr);
    shrine->Kill(nullptr);
    shrine->Kill(nullptr);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[0] - before, 10.0f);
    EXPECT_FLOAT_EQ(m_game->m_missionInfo.score[1], -4.0f);
    EXPECT_NE(barrel->GetDefFlags() & DEF_KILLED, 0u);
    EXPECT_TRUE(barrel->IsAlive());
    DamageRecord more = Hit(10.0f);
    barrel->Damage(&more);  // damage after the kill is ignored
    // Holds the barrel past its removal, so that IsAlive can still be asked of it after the frame.
    barrel->AddReference();
    Frame();
    EXPECT_FALSE(barrel->IsAlive());
    barrel->DropReference();
}

TEST_F(DefaultObjectTest, HitEffectsAreLimitedInNumberAndSpacedInTime) {
    Templates({{"bell", {PropValue::String("on_hit_fx", "fx_clang/3/0.5")}},
               {"gong", {PropValue::String("on_hit_fx", "fx_clang")}}});
    auto* bell = Make<DefaultGameObject>("bell", 0, 0, 0);
    EXPECT_STREQ(bell->GetHitFx(), "fx_clang");
    EXPECT_EQ(bell->GetMaxHits(), 3);
    EXPECT_FLOAT_EQ(bell->GetHitDelay(), 0.5f);
    const float point[3] = {1, 2, 3};
    int shown = 0;
    // Contacts with the world every 0.2 s for 2 s.
    for (int i = 0; i < 10; ++i) {
        bell->OnContact(nullptr, point, nullptr, 0.0f, nullptr);
        if ((bell->GetDefFlags() & DEF_HIT_FX_PENDING) != 0) ++shown;
        // A contact just marks the effect as pending, and Update uses the mark up. The clock is
        // moved by hand below, with no physics running in between.
        bell->Update();
        EXPECT_EQ(bell->GetDefFlags() & DEF_HIT_FX_PENDING, 0u);
        g_kivClock.now += 0.2f;
    }
    EXPECT_EQ(shown, 3);  // at 0, 0.6 and 1.2 s
    EXPECT_EQ(bell->GetDefFlags() & DEF_HIT_FX, 0u);

    DebugCapture capture;
    // A name without a limit and a delay is refused as a whole: the effect stays off, and the
    // report gives the rejected text and the template's name on lines of their own.
    auto* gong = Make<DefaultGameObject>("gong", 0, 0, 0);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("on_hit_fx is invalid\nfx_clang\ngong"), std::string::npos);
    EXPECT_EQ(gong->GetDefFlags() & DEF_HIT_FX, 0u);
}

TEST_F(DefaultObjectTest, CrushRulesDecideWhoIsHit) {
    Templates({{"roller",
                {PropValue::Bool("crush", true), PropValue::Float("crush_speed", 10.0f),
                 PropValue::Bool("pinned", false), PropValue::Bool("on_hit_damage", true)}},
               {"victim", {PropValue::Bool("pinned", false), PropValue::Bool("takes_damage", true)}}});
    // In the row (20, 15) the difference is 5, under the crush speed of 10. In (20, -15) it is 35,
    // so the refusal there comes from the head-on meeting and not from a lack of speed. In (10,
    // 30) it is 10 - 30 = -20, opposite to v.
    const struct {
        float v, w;  // along x
        bool crushed;
    } cases[] = {
        {20, 0, true},     // fast into a standing one
        {5, 0, false},     // too slow
        {20, 15, false},   // both fast, little between them
        {20, -15, false},  // both fast, meeting head on
        {10, 30, true},    // overtaken from behind: (v - w) points against v
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("v " + std::to_string(c.v) + " w " + std::to_string(c.w));
        auto* roller = Make<DefaultGameObject>("roller", 0, 0, 50);
        // The victim stands 5 away, more than the two radii of 1 together, so the bodies do not
        // touch by themselves and the contacts counted are those reported by hand below.
        auto* victim = Make<DefaultGameObject>("victim", 0, 5, 50);
        EXPECT_EQ(roller->GetDefFlags() & DEF_HIT_DAMAGE, 0u);  // crushing replaces contact damage
        // A frame of no length lets the bodies enter the world without falling. The velocities are
        // set after it, so that they act on bodies already in place.
        Frame(0.0f);
        const float v[3] = {c.v, 0, 0}, w[3] = {c.w, 0, 0};
        roller->SetLinearVelocity(v);
        victim->SetLinearVelocity(w);
        const float point[3] = {0, 2, 50};
        roller->OnContact(victim, point, nullptr, 0.0f, nullptr);
        roller->OnContact(victim, point, nullptr, 0.0f, nullptr);  // listed once
        EXPECT_EQ(roller->GetContactCount(), c.crushed ? 1u : 0u);
        // The list of touched objects holds one reference to each entry until Update has dealt
        // with it, so a victim cannot vanish while it is listed. Afterwards the list and the
        // reference must both be gone.
        EXPECT_EQ(victim->GetRefCount(), c.crushed ? 1 : 0);
        roller->Update();
        EXPECT_EQ(roller->GetContactCount(), 0u);
        EXPECT_EQ(victim->GetRefCount(), 0);
        // A crushing record takes the victim's whole health.
        EXPECT_EQ(victim->GetHealth() <= 0.0f, c.crushed);
        roller->Remove();
        victim->Remove();
    }
}

TEST_F(DefaultObjectTest, ContactDamageHitsEachTouchedObjectOnceAtTheNextUpdate) {
    Templates({{"spikes", {PropValue::Bool("on_hit_damage", true), PropValue::Float("direct_damage", 30.0f)}},
               {"victim", {PropValue::Bool("takes_damage", true)}}});
    auto* spikes = Make<DefaultGameObject>("spikes", 0, 0, 0);
    auto* victim = Make<DefaultGameObject>("victim", 3, 0, 0);
    const float point[3] = {1, 0, 0};
    // OnContact lists the victim and hurts nobody yet. Update deals 30 once for the two contacts:
    // 100 - 30 = 70, where counting both would leave 40. The second Update finds an empty list.
    spikes->OnContact(victim, point, nullptr, 0.0f, nullptr);
    spikes->OnContact(victim, point, nullptr, 0.0f, nullptr);
    EXPECT_EQ(victim->GetRefCount(), 1);
    spikes->Update();
    EXPECT_FLOAT_EQ(victim->GetHealth(), 70.0f);
    EXPECT_EQ(victim->GetRefCount(), 0);
    spikes->Update();
    EXPECT_FLOAT_EQ(victim->GetHealth(), 70.0f);
}

TEST_F(DefaultObjectTest, ATouchKillsAnObjectThatDiesOnHitAndATriggerKillsOrDeactivatesIt) {
    Templates({{"egg", {PropValue::Bool("on_hit_death", true)}},
               {"switched",
                {PropValue::Int("receive_trigger_kill", 7), PropValue::Int("send_trigger_on_death", 9),
                 PropValue::Int("receive_trigger_deactivate", 8)}},
               {"listener", {PropValue::Int("receive_trigger_kill", 9)}}});
    auto* egg = Make<DefaultGameObject>("egg", 0, 0, 0);
    EXPECT_FALSE(egg->OnContact(nullptr, nullptr, nullptr, 0.0f, nullptr));
    EXPECT_NE(egg->GetDefFlags() & DEF_KILL_WANTED, 0u);
    auto* killed = Make<DefaultGameObject>("switched", 0, 0, 0);
    auto* removed = Make<DefaultGameObject>("switched", 5, 0, 0);
    auto* listener = Make<DefaultGameObject>("listener", 9, 0, 0);
    // The trigger is handed to this one object and not broadcast, so its twin from the same
    // template is unaffected. The death tag 9 does go out to the others, and the listener is
    // killed before this call returns.
    EXPECT_FALSE(killed->OnTrigger(nullptr, 7));
    EXPECT_NE(killed->GetDefFlags() & DEF_KILLED, 0u);
    EXPECT_NE(listener->GetDefFlags() & DEF_KILLED, 0u);  // the death trigger went out
    EXPECT_EQ(removed->GetDefFlags() & DEF_KILLED, 0u);
    // Deactivation takes the object out of play at once, without waiting for an update as a kill
    // does.
    EXPECT_FALSE(removed->OnTrigger(nullptr, 8));
    EXPECT_FALSE(removed->IsAlive());
    for (Object* o : {static_cast<Object*>(egg), static_cast<Object*>(killed)}) o->AddReference();
    Frame();
    Frame();
    EXPECT_FALSE(egg->IsAlive());
    EXPECT_FALSE(killed->IsAlive());
    egg->DropReference();
    killed->DropReference();
}

TEST_F(DefaultObjectTest, AWindowPropDiesInTheUpdateAfterItsOwner) {
    Templates({{"house", {}}, {"window", {}}});
    auto* house = Make<DefaultGameObject>("house", 0, 0, 0);
    auto* window = Make<DefaultGameObject>("window", 0, 0, 5);
    window->SetOwner(house);
    // The window holds a reference to its owner, so it can still ask a removed house whether it is
    // alive.
    EXPECT_EQ(house->GetRefCount(), 1);
    window->AddReference();
    Frame();
    EXPECT_TRUE(window->IsAlive());
    house->Remove();
    Frame();  // sees its dead owner: the kill
    EXPECT_NE(window->GetDefFlags() & DEF_KILLED, 0u);
    Frame();  // and the base kill
    EXPECT_FALSE(window->IsAlive());
    EXPECT_EQ(window->GetOwner(), nullptr);
    window->DropReference();
}

TEST_F(DefaultObjectTest, ThePlayerIsHealedByTheDeathOfAHealingProp) {
    Templates({{"shrine",
                {PropValue::Bool("takes_damage", true), PropValue::Float("on_death_player_health", 25.0f),
                 PropValue::Int("on_death_unlock_level", 1)}}});
    auto* shrine = Make<DefaultGameObject>("shrine", 0, 0, 0);
    auto* player = Make<PlayerObject>("shrine", 5, 0, 0);
    // The wound comes first to leave room for the healing: 100 - 50 + 25 = 75. The unlocked level
    // is kept in the lowest byte of stats[5], hence the mask in the last check.
    DamageRecord wound = Hit(50.0f, 0, shrine);
    player->Damage(&wound);
    DamageRecord lethal = Hit(500.0f, 0, player);
    shrine->Damage(&lethal);
    EXPECT_FLOAT_EQ(player->GetHealth(), 75.0f);
    EXPECT_EQ(m_game->m_missionInfo.stats[5] & 0xFFu, 1u);
}

TEST_F(DefaultObjectTest, ARocketTowerMakesItsTurretAtItsPointAndTakesItDown) {
    Templates({{"tower", {}}, {"bare_tower", {}}, {"v_rockettower_turret", {}}});
    PointSkeleton points({{"ref_turret", 0, 0, 12}});
    const uint32_t madeBefore = m_game->m_missionInfo.stats[1];
    // The points must be registered before the tower is made, because it looks for "ref_turret"
    // while it is set up. The turret then stands at 4 + 0 = 4 along x and at height 12.
    PointsFor("tower", &points);
    auto* tower = Make<RocketTowerBuilding>("tower", 4, 0, 0);
    Object* turret = tower->GetTurret();
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(m_game->m_missionInfo.stats[1], madeBefore + 1);
    float at[3];
    turret->GetLocation(at);
    EXPECT_NEAR(at[0], 4.0f, 1e-4f);
    EXPECT_NEAR(at[2], 12.0f, 1e-4f);
    EXPECT_EQ(turret->GetRefCount(), 1);
    // The tower holds one reference and the test adds another, making 2. Kill gives up the
    // tower's, which leaves 1 and a null GetTurret; the turret itself leaves play in the frames
    // that follow.
    turret->AddReference();
    tower->Kill(nullptr);
    EXPECT_EQ(tower->GetTurret(), nullptr);
    EXPECT_EQ(turret->GetRefCount(), 1);
    Frame();
    Frame();
    EXPECT_FALSE(turret->IsAlive());  // killed with its tower
    turret->DropReference();

    // Without the point there is no turret to take down, and Kill has to work with a null one.
    auto* alone = Make<RocketTowerBuilding>("bare_tower", 20, 0, 0);  // no "ref_turret"
    EXPECT_EQ(alone->GetTurret(), nullptr);
    alone->Kill(nullptr);
    EXPECT_NE(alone->GetDefFlags() & DEF_KILLED, 0u);
}

TEST_F(DefaultObjectTest, ADestroyedTurretUpgradeMarksTheTurretUpgraded) {
    Templates({{"upgrade", {PropValue::Bool("takes_damage", true)}}});
    auto* upgrade = Make<TurretUpgradeObject>("upgrade", 0, 0, 0);
    // This hit of 50 leaves the upgrade alive and the mark at 0. The next one of 60 exceeds the 50
    // that remain, so the mark comes with the destruction and not with the damage.
    DamageRecord some = Hit(50.0f);
    upgrade->Damage(&some);
    EXPECT_EQ(m_game->m_missionInfo.turretUpgraded, 0);
    DamageRecord lethal = Hit(60.0f);
    upgrade->Damage(&lethal);
    EXPECT_EQ(m_game->m_missionInfo.turretUpgraded, 1);
}

// --- Trees and trains ------------------------------------------------------------------------

TEST_F(DefaultObjectTest, ATreeOffersOneSpotOnTheFarSideFromWhoeverApproaches) {
    Templates({{"oak", {}}, {"walker", {}}});
    auto* tree = Make<TreeObject>("oak", 0, 0, 0);
    for (int list :
         {OBJLIST_HIDING, OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_SOLIDS})
        EXPECT_TRUE(tree->IsInList(List(list))) << list;
    EXPECT_NEAR(tree->GetRadius(), 5.0f * std::sqrt(3.0f), 1e-4f);  // times the scale vector's length
    // The approacher is at x = 30, so the direction from it through the tree is -x. The spot lies
    // 20 out on that side and its facing follows the same direction. The approach position lies
    // nearer, at the radius of 5 * 1.732 = 8.66.
    auto* east = Make<Object>("walker", 30, 0, 0);
    float position[3], facing[3];
    KIV_Matrix matrix;
    tree->GetSpotTransform(position, facing, 0, 0, 0, east, &matrix);
    EXPECT_NEAR(position[0], -20.0f, 1e-4f);
    EXPECT_NEAR(position[1], 0.0f, 1e-4f);
    EXPECT_NEAR(facing[0], -1.0f, 1e-5f);
    tree->GetSpotApproachTransform(position, facing, 0, 0, 0, east, nullptr);
    EXPECT_NEAR(position[0], -tree->GetRadius(), 1e-4f);
    // Without an approacher: behind the tree (its forward is -y), radius away.
    tree->GetSpotTransform(position, facing, 0, 0, 0, nullptr, nullptr);
    EXPECT_NEAR(position[1], tree->GetRadius(), 1e-4f);
    EXPECT_NEAR(facing[1], 1.0f, 1e-5f);
    // An approacher on the tree's centre has no direction: no NaN.
    auto* onTop = Make<Object>("walker", 0, 0, 0);
    tree->GetSpotTransform(position, facing, 0, 0, 0, onTop, &matrix);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(position[i]) && std::isfinite(facing[i]));
    for (float value : matrix.m) EXPECT_TRUE(std::isfinite(value));
    // The tree has a single spot, so once that is blocked it has nothing left to offer and leaves
    // the hiding list.
    tree->BlockSpot(0);
    EXPECT_FALSE(tree->IsInList(List(OBJLIST_HIDING)));
}

TEST_F(DefaultObjectTest, ATreeHidesOneOccupantAndOnlyItGivesTheSpotBack) {
    Templates({{"oak", {}}, {"walker", {}}});
    auto* tree = Make<TreeObject>("oak", 0, 0, 0);
    auto* first = Make<Object>("walker", 10, 0, 0);
    auto* second = Make<Object>("walker", -10, 0, 0);
    EXPECT_EQ(tree->GetMaxHiders(), 1);
    EXPECT_EQ(tree->GetHidingKind(), HIDING_TREE);
    tree->OccupySpot(first, 0);
    // The second object comes while the first is hidden: it is turned away and gains no reference.
    // Its ReleaseSpot further down must therefore neither drop a reference nor turn the first one
    // out.
    tree->OccupySpot(second, 0);
    EXPECT_EQ(tree->GetOccupant(), first);
    EXPECT_FALSE(tree->IsSpotFree(0));
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 0);
    tree->ReleaseSpot(second, 0);
    EXPECT_EQ(tree->GetOccupant(), first);
    tree->ReleaseSpot(first, 0);
    EXPECT_TRUE(tree->IsSpotFree(0));
    EXPECT_EQ(first->GetRefCount(), 0);
    // Removal gives an occupant back, and drops nothing without one.
    tree->OccupySpot(second, 0);
    tree->Remove();
    EXPECT_EQ(second->GetRefCount(), 0);
    auto* empty = Make<TreeObject>("oak", 40, 0, 0);
    first->AddReference();
    empty->Remove();
    EXPECT_EQ(first->GetRefCount(), 1);
    first->DropReference();
}

TEST_F(DefaultObjectTest, ATreeReleasesOnlyTheGruntsItsTagsAsk) {
    // The number at the end of the property picks the point: slide 2 uses "ref_grunt_tree_2".
    // Points 1 and 3 have no property and yield nothing. The grunt's place tells which point was
    // used: 50 + 0 = 50, then 2 and 12.
    Templates({{"oak", {PropValue::Int("IC_tree_slide_2", 6)}}, {"grunt_regular", {}}});
    PointSkeleton points(
        {{"ref_grunt_tree_1", 1, 0, 10}, {"ref_grunt_tree_2", 0, 2, 12}, {"ref_grunt_tree_3", 3, 0, 8}});
    const uint32_t before = m_game->m_missionInfo.stats[1];
    PointsFor("oak", &points);
    Make<TreeObject>("oak", 50, 0, 0);
    EXPECT_EQ(m_game->m_missionInfo.stats[1], before + 1);
    ASSERT_EQ(Live("grunt_regular").size(), 1u);
    Object* grunt = Live("grunt_regular")[0];
    float at[3];
    grunt->GetLocation(at);
    EXPECT_NEAR(at[0], 50.0f, 1e-4f);
    EXPECT_NEAR(at[1], 2.0f, 1e-4f);
    EXPECT_NEAR(at[2], 12.0f, 1e-4f);
}

TEST_F(DefaultObjectTest, ATrainTargetsTheSquadIgnoresCharactersAndPlaysNoAnimationTypes) {
    Templates({{"loco", {}}});
    auto* train = Make<TrainObject>("loco", 0, 0, 0);
    EXPECT_EQ(train->GetTargetList(), List(OBJLIST_SQUAD));
    EXPECT_EQ(train->GetIgnoreList(), List(OBJLIST_AI));
    EXPECT_TRUE(train->IsInList(List(OBJLIST_AI)));
    EXPECT_FALSE(train->IsInList(List(OBJLIST_TARGETS_8)));
    // The calls below go through the base class, so they check that the train's own versions are
    // reached by callers that know it as a general AI object.
    GenericAIObject* ai = train;
    // The state is copied by value, because a pointer to it would follow later changes and the
    // checks would compare the state with itself.
    const AnimInfo before = *train->GetAnimInfo(0);
    ai->PlayAnimType(3, true, false, true, false, 0);
    ai->PlayAnimTypeLayered(1, 2, 3, 4, true, 0, 0.5f, 0.5f);
    EXPECT_EQ(train->GetAnimInfo(0)->curAnimType, before.curAnimType);
    EXPECT_EQ(train->GetAnimInfo(0)->animFlags, before.animFlags);
}

}  // namespace
