// Pickups and their generators: linger, fade and removal, what each kind
// gives and when it refuses, the health factor of the difficulty, and a
// generator that waits for the player's reserve to run out.
#include <gtest/gtest.h>

#include "game/objects/object_factory.h"
#include "game/player/pickup_object.h"
#include "tests/game/player/combat_fixture.h"

namespace {

// Runs pickups and generators through the game's own frames and checks what they give, when they
// refuse and when they vanish. SetUp registers the object templates, then makes a player with 10
// health at difficulty 1, where a health item gives its plain amount. Tests create objects by
// template name, then either let time pass or call OnTriggerVolume directly to stand for a touch.
// A touch gives its item at once, while the spent pickup's removal is checked after a further
// frame. Generators are steered through the reserve count in the player's weapon bag.
class PickupTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        // Some values here exist for a single check: "bullets" has both amounts to show which one
        // wins, "quick" has a fade too short to count as one, and "bad_tea" has a negative amount.
        // "tea" and "cup" both heal 25, but the cup is movable and has a sphere for the player to
        // walk into.
        Templates({{"trotter", {PropValue::Float("collision_radius", 1.0f)}},
                   {"player_machinegun",
                    {PropValue::String("behavior", "player_machinegun"), PropValue::String("hand_bone_name", "grip")}},
                   {"tea", {PropValue::String("behavior", "pickup_healthytea"), PropValue::Int("num_health", 25)}},
                   {"cup", {PropValue::String("behavior", "pickup_healthytea"), PropValue::Int("num_health", 25),
                            PropValue::Int("sphere_radius", 2), PropValue::Float("collision_radius", 0.5f),
                            PropValue::Float("upward_force", 0.2f),
                            PropValue::Bool("movable", true)}},
                   {"bad_tea", {PropValue::String("behavior", "pickup_health"), PropValue::Int("num_health", -40)}},
                   {"bullets", {PropValue::String("behavior", "pickup_mgun_bullets"), PropValue::Int("num_ammo", 30),
                                PropValue::Int("num_health", 99)}},
                   {"quick", {PropValue::String("behavior", "pickup_mgun_bullets"), PropValue::Float("linger_time", 2.0f),
                              PropValue::Float("fade_time", 0.005f)}},
                   {"pack", {PropValue::String("behavior", "pickup_jumper_pack")}},
                   {"token", {PropValue::String("behavior", "pickup_token")}},
                   {"turbo", {}},
                   {"generator", {PropValue::String("behavior", "pickup_generator")}},
                   {"broken_generator",
                    {PropValue::String("behavior", "pickup_generator"),
                     PropValue::String("generated_ammo_name", "no_such_pickup")}},
                   {"named_generator",
                    {PropValue::String("behavior", "pickup_generator"),
                     PropValue::String("generated_ammo_name", "bullets"), PropValue::Float("delay_time", 3.0f)}}});
        m_game->SetDifficulty(1);
        m_player = Player();
        m_player->SetHealth(10.0f);
    }
    // Names the expected class through T, and a template that yields another class gives a failed
    // expectation and null. The failure does not stop the test, since ASSERT cannot be used in a
    // function that returns a value.
    template <class T = PickupObject>
    T* Made(const char* name, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        KIV_Matrix at;
        const float position[3] = {x, y, z};
        KIV_Matrix::SetTranslation(at, position);
        auto* made = dynamic_cast<T*>(CreateObject(nullptr, name, m_objects, &at, 1023, nullptr, nullptr, nullptr, 0,
                                                   OBJECT_TYPE_NONE, 0));
        EXPECT_NE(made, nullptr) << name;
        return Held(made);
    }
    // The reserve is written after SetAmmo, so the caller's number is the one that stands. It is
    // cast to unsigned, so a negative argument would become a huge reserve.
    void Carry(int32_t reserve) {
        WeaponBag& bag = m_player->m_weaponBag;
        bag.AddWeapon(WEAPON_MACHINEGUN);
        bag.SetAmmo(WEAPON_AMMO_FULL, WEAPON_MACHINEGUN);
        bag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = uint32_t(reserve);
        bag.EquipWeaponKind(WEAPON_MACHINEGUN);
    }

    PlayerObject* m_player = nullptr;
};

TEST_F(PickupTest, APickupLingersThenFadesThenGoes) {
    PickupObject* tea = Made("tea");
    ASSERT_NE(tea, nullptr);
    EXPECT_FLOAT_EQ(tea->GetLingerTime(), 10.0f);
    EXPECT_TRUE(tea->IsInList(List(OBJLIST_PICKUPS)));
    Run(9.8f);
    EXPECT_TRUE(tea->IsAlive());
    // Fails only when the fade flag is set and the fade has dropped below 1; a flagged but fully
    // visible pickup passes.
    EXPECT_FALSE(tea->HasFadeFlag() && tea->GetFade() < 1.0f);
    EXPECT_GT(tea->GetCurrentAngle(), 3.0f);  // 180 degrees a second
    // Now 10.5 seconds in, with a linger time of 10 and a fade of 1, so the value is near 0.5. The
    // wide bounds leave room for the frame step. The next second goes past 11, where the pickup
    // ends.
    Run(0.7f);                               // fading: half way through its second
    EXPECT_TRUE(tea->IsAlive());
    EXPECT_LT(tea->GetFade(), 0.9f);
    EXPECT_GT(tea->GetFade(), 0.1f);
    Run(1.0f);
    EXPECT_FALSE(tea->IsAlive());

    // Without a fade it goes at the end of its linger time.
    PickupObject* quick = Made("quick");
    // The two runs bracket the linger time of 2: alive at 1.9, gone at 2.1.
    Run(1.9f);
    EXPECT_TRUE(quick->IsAlive());
    Run(0.2f);
    EXPECT_FALSE(quick->IsAlive());
}

TEST_F(PickupTest, APickupFallsToTheGroundAndGivesWhenThePlayerWalksIn) {
    FlatGround();
    // Twenty units away, so the cup can land without being taken. The temporary array lives until
    // the end of the full expression, which keeps the pointer valid for the call.
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 20.0f, 0.0f}.data());
    m_player->SetHealth(50.0f);
    PickupObject* cup = Made("cup", 0.0f, 0.0f, 3.0f);
    Run(2.0f);
    EXPECT_NEAR(Z(cup), 0.0f, 0.3f);
    EXPECT_TRUE(cup->IsKeyframed());  // rests where it first touched
    EXPECT_TRUE(cup->IsAlive());
    // The player walks in and takes the cup.
    m_player->SetPosition(false, std::array<float, 3>{0.0f, 1.0f, 0.5f}.data());
    // The player now stands about 1.1 from the resting cup, inside its sphere_radius of 2. No
    // trigger call is made here, so the touch has to be found by the frames themselves, and 50 +
    // 25 gives 75.
    Run(0.5f);
    EXPECT_FLOAT_EQ(m_player->GetHealth(), 75.0f);
    EXPECT_FALSE(cup->IsAlive());
}

TEST_F(PickupTest, AnItemThatCannotBeUsedLeavesThePickupInPlace) {
    Carry(100);  // reserve full
    PickupObject* bullets = Made("bullets");
    EXPECT_EQ(bullets->GetGiveAmount(), 30);  // "num_ammo" before "num_health"
    bullets->OnTriggerVolume(true, m_player);
    Frame();
    EXPECT_TRUE(bullets->IsAlive());
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = 10;
    // The same pickup is touched again: an earlier refusal must not use it up. With room in the
    // reserve, 10 + 30 gives 40.
    bullets->OnTriggerVolume(true, m_player);
    EXPECT_EQ(m_player->m_weaponBag.GetAmmo(WEAPON_MACHINEGUN), 40u);
    Frame();
    EXPECT_FALSE(bullets->IsAlive());

    PickupObject* pack = Made("pack");
    pack->OnTriggerVolume(true, m_player);
    EXPECT_TRUE(m_player->HasJetpack());
    PickupObject* second = Made("pack");
    second->OnTriggerVolume(true, m_player);
    // The player already has a jetpack, so the second pack must stay untaken.
    EXPECT_FALSE(second->IsTaken());
    m_player->SetJetpack(false);
}

// The mission's token, walked into: the game marks the token found.
TEST_F(PickupTest, ATakenTokenMarksTheTokenFound) {
    m_game->m_tokenFound = false;
    PickupObject* token = Made("token");
    ASSERT_NE(token, nullptr);
    // A frame with the token merely lying there must not mark it found; that needs the touch
    // below.
    Frame();
    EXPECT_FALSE(m_game->m_tokenFound);
    token->OnTriggerVolume(true, m_player);
    Frame();
    EXPECT_TRUE(m_game->m_tokenFound);
}

TEST_F(PickupTest, HealthFollowsTheDifficultyForThePlayerButNotForAnAI) {
    struct Case {
        uint32_t difficulty;
        float healed;
    };
    // The base amount of 25 is doubled at difficulty 0, kept at 1 and cut to 0.6 of itself at 3.
    // Health goes back to 10 each round so that the gains do not add up. The loop leaves the
    // difficulty at 3 for the rest of the test.
    for (const Case& c : {Case{0, 50.0f}, Case{1, 25.0f}, Case{3, 15.0f}}) {
        m_game->SetDifficulty(c.difficulty);
        m_player->SetHealth(10.0f);
        Made("tea")->OnTriggerVolume(true, m_player);
        EXPECT_FLOAT_EQ(m_player->GetHealth(), 10.0f + c.healed) << c.difficulty;
    }
    // At full health the cup stays.
    m_player->SetHealth(m_player->GetMaxHealth());
    PickupObject* full = Made("tea");
    full->OnTriggerVolume(true, m_player);
    EXPECT_FALSE(full->IsTaken());
    // A negative amount is refused instead of hurting the player.
    m_player->SetHealth(50.0f);
    // If applied, -40 would lower the player's 50 health, so the unchanged value shows that
    // nothing was given.
    PickupObject* bad = Made("bad_tea");
    bad->OnTriggerVolume(true, m_player);
    EXPECT_FALSE(bad->IsTaken());
    EXPECT_FLOAT_EQ(m_player->GetHealth(), 50.0f);

    HitTarget* grunt = Held(Target(3.0f, 0.0f, 0.0f));
    grunt->character = true;
    grunt->SetHealth(10.0f);
    PickupObject* tea = Made("tea");
    tea->OnTriggerVolume(true, grunt);
    EXPECT_TRUE(tea->IsTaken());
    // Difficulty is still 3, where the player would gain 15. The grunt gains the full 25, so the
    // factor was not applied to it.
    EXPECT_FLOAT_EQ(grunt->GetHealth(), 35.0f);
    // Ammunition is the player's alone, and props drink nothing.
    PickupObject* bullets = Made("bullets");
    bullets->OnTriggerVolume(true, grunt);
    EXPECT_FALSE(bullets->IsTaken());
    // Its health is as low as the grunt's was, so the refusal comes from its not being marked a
    // character.
    HitTarget* crate = Held(Target(-3.0f, 0.0f, 0.0f));
    crate->SetHealth(10.0f);
    PickupObject* cup = Made("tea");
    cup->OnTriggerVolume(true, crate);
    EXPECT_FALSE(cup->IsTaken());
}

TEST_F(PickupTest, AGeneratorWithoutANameWaitsForTheReserveToRunOut) {
    // This generator's template names no pickup, so the name comes from the machine gun's entry,
    // the weapon Carry puts in the player's hands.
    std::snprintf(m_game->m_globalWeapons[WEAPON_MACHINEGUN].pickup, 32, "bullets");
    Carry(20);
    auto* generator = Made<PickupGenerator>("generator", 5.0f, 0.0f, 0.0f);
    ASSERT_NE(generator, nullptr);
    Frame();
    EXPECT_EQ(generator->GetGeneratedPickup(), nullptr);
    // Until its first pickup it looks every update.
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = 0;
    Frame();
    Object* made = generator->GetGeneratedPickup();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetTemplateName(), "bullets");
    float at[3];
    made->GetLocation(at);
    EXPECT_NEAR(at[0], 5.0f, 0.01f);
    EXPECT_GT(at[2], 3.9f);  // made 4 above the generator
    // Taken: after the delay, with reserve in hand, it looks once a second.
    made->Remove();
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = 20;
    // The delay of 10 runs out, the look finds 20 rounds in reserve, and a one-second wait begins.
    // About 0.9 of it is left after 10.1 seconds, which is why the timer is expected above 0.8.
    Run(10.1f);
    EXPECT_EQ(generator->GetGeneratedPickup(), nullptr);
    EXPECT_GT(generator->GetDelayTimer(), 0.8f);
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = 0;
    Frame();
    // An empty reserve does not cut the wait short; the pickup appears once the remaining 0.9
    // seconds have passed.
    EXPECT_EQ(generator->GetGeneratedPickup(), nullptr);
    Run(1.0f);
    made = generator->GetGeneratedPickup();
    ASSERT_NE(made, nullptr);
    // Removing the generator kills its pickup.
    generator->Remove();
    EXPECT_FALSE(made->IsAlive());
}

TEST_F(PickupTest, ANamedGeneratorRemakesItsPickupOnlyWhileThePlayerNeedsIt) {
    std::snprintf(m_game->m_globalWeapons[WEAPON_MACHINEGUN].pickup, 32, "bullets");
    Carry(20);
    auto* generator = Made<PickupGenerator>("named_generator");
    Frame();
    Object* first = generator->GetGeneratedPickup();
    ASSERT_NE(first, nullptr);  // the first one whatever the player carries
    first->Remove();
    // The delay is 3, so the look at 3 seconds finds 20 rounds and makes nothing. The next look
    // comes at about 4, which the later run of 1.1 seconds, ending at 4.6, takes in.
    Run(3.5f);
    EXPECT_EQ(generator->GetGeneratedPickup(), nullptr);  // the reserve is not empty
    m_player->m_weaponBag.m_ammoCounts[WEAPON_MACHINEGUN].reserve = 0;
    Run(1.1f);
    EXPECT_NE(generator->GetGeneratedPickup(), nullptr);
    // A template that cannot be made holds nothing, and the delay still runs.
    auto* broken = Made<PickupGenerator>("broken_generator");
    Frame();
    EXPECT_EQ(broken->GetGeneratedPickup(), nullptr);
    // The failed attempt sets the full default delay of 10, so the generator does not try again in
    // the very next frame.
    EXPECT_NEAR(broken->GetDelayTimer(), 10.0f, 1e-4f);
}

}  // namespace
