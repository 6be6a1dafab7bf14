// The player in the air and its special moves: the net fall under the
// gravity compensation of each state, steering in the air without gaining
// speed, the jet pack's launch, thrust, glide and boost charge, the jet
// pack's animations, the topsy-turvy and punching-glove sequences and the
// black hole's pull.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/player/projectile.h"
#include "game/player/targeting_system.h"
#include "tests/game/player/player_fixture.h"

namespace {

// The same length as Step's default frame, so a count of frames times this gives the seconds a
// test has run.
constexpr float kDt = 1.0f / 30.0f;

// The names the player last set on each channel, by object.
struct AnimationNames {
    static void Record(Object* object, int32_t channel, const char* name) {
        // Names are appended rather than overwritten, so the order they were set in is kept. A
        // null name is stored as "-", which keeps a channel set to nothing apart from one that was
        // never set, for which Last returns an empty string.
        s_names.push_back({object, channel, name != nullptr ? name : "-"});
    }
    // The name is held as a string, a copy of the characters, so an entry does not depend on the
    // caller's pointer after the hook returns.
    struct Entry {
        Object* object;
        int32_t channel;
        std::string name;
    };
    // The last name set on the channel of the object ("" when none was).
    static std::string Last(Object* object, int32_t channel) {
        // Walked from the newest entry back, so the first match is the name most recently set on
        // that channel of that object.
        for (auto it = s_names.rbegin(); it != s_names.rend(); ++it)
            if (it->object == object && it->channel == channel) return it->name;
        return "";
    }
    // Static because the hook is a plain function with no fixture to reach. It therefore outlives
    // a test, and SetUp has to empty it: an entry left from an earlier test could match a new
    // object at the same address.
    static inline std::vector<Entry> s_names;
};

class PlayerMovesTest : public PlayerInputTest {
  protected:
    void SetUp() override {
        // The base makes the player and lets it settle before the hook goes in, so the names of
        // that first second are not recorded.
        PlayerInputTest::SetUp();
        AnimationNames::s_names.clear();
        PlayerObject::SetAnimationNameHook(&AnimationNames::Record);
    }
    void TearDown() override {
        // The hook comes off before the base takes the game down, so nothing is recorded during
        // the teardown.
        PlayerObject::SetAnimationNameHook(nullptr);
        PlayerInputTest::TearDown();
    }
    // The player high in the air beyond the ground's edge, still, in the state.
    void InTheAir(const char* templateName, uint32_t flags, float forwardSpeed = 0.0f,
                  float sideSpeed = 0.0f) {
        // Replace makes a new player, so a jet pack, a velocity or a surface normal given to the
        // old one is lost. Tests set such things after this call.
        Replace(templateName, 800.0f, 0.0f, 500.0f);
        float forward[3], right[3];
        Axes(forward, right);
        // The speeds are given along the body's own axes and turned into world axes here. The
        // upward part is 0, so the fall starts from rest whatever the run's speed.
        const float v[3] = {forward[0] * forwardSpeed + right[0] * sideSpeed,
                            forward[1] * forwardSpeed + right[1] * sideSpeed, 0.0f};
        m_player->SetLinearVelocity(v);
        // The flags replace the whole word instead of being added to it, so the player starts in
        // just the state the case names.
        m_player->SetAnimFlags(flags);
    }
    // The velocity along the body's forward and right axes, and up.
    void Velocity(float* forwardSpeed, float* sideSpeed, float* up) {
        // The horizontal velocity is projected onto the two axes by dot products. The axes are
        // read anew on each call, so after a turn the speeds are relative to where the body faces
        // now.
        float v[3], forward[3], right[3];
        m_player->GetLinearVelocity(v);
        Axes(forward, right);
        *forwardSpeed = v[0] * forward[0] + v[1] * forward[1];
        *sideSpeed = v[0] * right[0] + v[1] * right[1];
        *up = v[2];
    }
};

TEST_F(PlayerMovesTest, TheNetFallIsTheGravityTheCompensationLeaves) {
    const float g = PHYSICS_GRAVITY;
    // The normal is (0, sin 30, cos 30), of unit length: 0.25 + 0.75 = 1.
    const float edge[3] = {0.0f, 0.5f, 0.8660254f};  // a ground tilted by 30 degrees
    const struct {
        const char* what;
        const char* player;
        uint32_t flags;
        float fall;  // units per second squared
        const float* lastGround;
        int32_t key;
    } cases[] = {
        {"defaults: an eighth of the gravity", "trotter_body", 0, g * 0.125f, nullptr, 0},
        {"walked off a sloping edge, forward held", "trotter_body", 0, g * 0.125f, edge, kW},
        {"after a jump", "trotter_body", PLAYER_AIRBORNE, g * 0.125f, nullptr, 0},
        {"out of control", "trotter_body", PLAYER_FALLING, g * 0.125f, nullptr, 0},
        {"jump anti-gravity 0.5, halved", "trotter_floaty", PLAYER_AIRBORNE, g * 0.25f, nullptr, 0},
        {"turbo anti-gravity 0.8, halved", "trotter_floaty", PLAYER_TURBO | PLAYER_AIRBORNE, g * 0.4f,
         nullptr, 0},
        {"glide anti-gravity 0.2, halved", "trotter_floaty", PLAYER_GLIDING | PLAYER_AIRBORNE, g * 0.1f,
         nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InTheAir(c.player, c.flags);
        // Set after InTheAir, since the player that carries the normal is made there.
        if (c.lastGround != nullptr) PlayerAccess::SetSurfaceNormal(*m_player, c.lastGround);
        if (c.key != 0) m_input.Press(0, c.key);
        // 16 frames are about 0.53 seconds. The first velocity is read only after them, so what
        // happens within the grace time does not enter the measured fall.
        for (int i = 0; i < 16; ++i) Step();  // past the ground's grace time
        float v0[3], v1[3];
        m_player->GetLinearVelocity(v0);
        for (int i = 0; i < 30; ++i) Step();
        m_player->GetLinearVelocity(v1);
        // With +z up a falling player's velocity drops, so the earlier value less the later one is
        // positive. 30 frames of 1/30 make the divisor one second, and the tolerance is 2 percent
        // of the expected fall.
        EXPECT_NEAR((v0[2] - v1[2]) / (30 * kDt), c.fall, 0.02f * c.fall);
        // The input outlives the player of each case, so a key left down would steer the next one.
        if (c.key != 0) m_input.Release(0, c.key);
    }
}

// Steering's own speed is 2. From rest a held key brings the player up to it, a run of 10 ahead is
// kept as it is, and the back key turns that 10 into -2. Sideways speed is gained apart from the
// speed ahead, so the right key ends at 10 ahead and 2 to the side.
TEST_F(PlayerMovesTest, SteeringInTheAirNeverGainsSpeed) {
    const struct {
        const char* what;
        float forward, side;  // the velocity the jump left with
        int32_t key;          // held throughout, 0 none
        float endForward, endSide;
    } cases[] = {
        {"a running jump, forward held: the run's speed stays", 10.0f, 0.0f, kW, 10.0f, 0.0f},
        {"a running jump, nothing held", 10.0f, 0.0f, 0, 10.0f, 0.0f},
        {"a standing jump, forward held: the jump's own speed", 0.0f, 0.0f, kW, 2.0f, 0.0f},
        {"a running jump, right held: the run stays, the side reaches its speed", 10.0f, 0.0f, kD, 10.0f,
         2.0f},
        {"a running jump, back held: turned round to the jump's speed", 10.0f, 0.0f, kS, -2.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InTheAir("trotter_body", PLAYER_AIRBORNE, c.forward, c.side);
        if (c.key != 0) m_input.Press(0, c.key);
        for (int i = 0; i < 90; ++i) Step();  // three seconds in the air
        if (c.key != 0) m_input.Release(0, c.key);
        float forward, side, up;
        Velocity(&forward, &side, &up);
        EXPECT_NEAR(forward, c.endForward, 0.1f);
        EXPECT_NEAR(side, c.endSide, 0.1f);
        // Guards the two checks above: had the player landed within the three seconds, its speeds
        // would be those of the ground and not of steering in the air.
        EXPECT_LT(up, -20.0f) << "still falling";
        // A frame passes with the key up before the next case presses its own.
        Step();
    }
}

}  // namespace

namespace {

// The thrust queued as the jump force: its upward push over the player's mass.
float ThrustPerMass(PlayerObject* player) {
    // The element is looked up by the index the player keeps. A missing or inactive element counts
    // as no thrust and gives 0. Dividing by the mass turns the force into an acceleration, so the
    // tests can compare it with a fixed number whatever the player weighs.
    const ForceElement* e = Object::System()->GetForceQueue()->GetElement(player->GetJumpForceIndex());
    return e != nullptr && (e->flags & FORCE_ACTIVE) != 0 ? e->vector[2] / player->GetMass() : 0.0f;
}

TEST_F(PlayerMovesTest, TheJetPackAndItsBoostChargeAreCarriedOnce) {
    m_player->SetJetpack(true);
    Object* pack = m_player->GetJetpack();
    ASSERT_NE(pack, nullptr);
    m_player->SetJetpack(true);
    // The same pointer shows that the second call kept the pack it found; the count of live
    // objects below shows that no second one was made beside it.
    EXPECT_EQ(m_player->GetJetpack(), pack);
    EXPECT_EQ(Live("turbo").size(), 1u);
    m_player->SetTurboBoost(true);
    Object* charge = m_player->GetTurboBoost();
    ASSERT_NE(charge, nullptr);
    m_player->SetTurboBoost(true);
    EXPECT_EQ(m_player->GetTurboBoost(), charge);
    EXPECT_TRUE(m_player->HasTurboBoost());
    // Without the pack the charge goes too.
    m_player->SetJetpack(false);
    EXPECT_FALSE(m_player->HasJetpack());
    EXPECT_EQ(m_player->GetTurboBoost(), nullptr);
    EXPECT_TRUE(Live("turbo").empty());
}

TEST_F(PlayerMovesTest, ALaunchThrustsWithTheBoostChargeOnceThenWithTheJetPack) {
    // The uncharged round comes second and on a fresh player, so neither the charge nor the flags
    // of the first launch reach it.
    for (const bool charged : {true, false}) {
        SCOPED_TRACE(charged);
        Replace("trotter_body", 0.0f, 0.0f, 1.0f);
        m_player->SetJetpack(true);
        m_player->SetTurboBoost(charged);
        Run(0.5f);
        m_input.Press(0, kSpace);
        Step();
        // Compared with the whole mask, so all three bits must be set; a test against 0 would pass
        // with one of them.
        const uint32_t launched = PLAYER_TURBO | PLAYER_THRUST | PLAYER_AIRBORNE;
        EXPECT_EQ(m_player->GetAnimFlags() & launched, launched);
        EXPECT_NEAR(ThrustPerMass(m_player), charged ? 300.0f : 175.0f, 0.01f);
        EXPECT_FALSE(m_player->HasTurboBoost()) << "a charge serves one launch";
        m_input.Release(0, kSpace);
        Step();
    }
}

TEST_F(PlayerMovesTest, ReleasedWhileRisingTheThrustStopsAndTheWingsOpenOnceItFalls) {
    m_player->SetJetpack(true);
    m_input.Press(0, kSpace);
    // Ten frames are a third of a second of thrust, enough to be rising when the key is let go.
    for (int i = 0; i < 10; ++i) Step();
    float forward, side, up;
    Velocity(&forward, &side, &up);
    ASSERT_GT(up, 0.0f) << "rising on the thrust";
    m_input.Release(0, kSpace);
    Step();
    // An index of -1 means the player holds no queued jump force, so the thrust has ended and not
    // merely weakened.
    EXPECT_EQ(m_player->GetJumpForceIndex(), -1) << "the thrust ends";
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_GLIDING, 0u) << "no wings while rising";
    // Falling: the wings open, and the glide holds the fall at its speed.
    float lowest = 0.0f;
    int gliding = 0;
    // The loop ends after 120 gliding frames, four seconds, or gives up after 900 frames, thirty
    // seconds, so a glide that does not open fails the assert below instead of hanging the test.
    // The lowest speed is taken from gliding frames only, as the fall before the wings open is not
    // held by them.
    for (int i = 0; i < 900 && gliding < 120; ++i) {
        Step();
        Velocity(&forward, &side, &up);
        if ((m_player->GetAnimFlags() & PLAYER_GLIDING) != 0) {
            ++gliding;
            lowest = std::min(lowest, up);
        }
    }
    ASSERT_EQ(gliding, 120);
    // Compared with the mask itself, so each of its bits must be set together.
    EXPECT_EQ(m_player->GetAnimFlags() & 0x8E, 0x8Eu);
    EXPECT_EQ(m_player->GetAnimFlags() & (PLAYER_FALLING | PLAYER_THRUST), 0u);
    EXPECT_GE(lowest, -10.5f) << "never faster down than the glide's fall speed";
    EXPECT_NEAR(forward, 30.0f, 0.5f) << "the glide's own speed ahead";
    // The cycle is played on the pack, an object of its own, so its name is looked up under the
    // pack and not under the player.
    EXPECT_EQ(AnimationNames::Last(m_player->GetJetpack(), 0), "turbo_up_cycle") << "no stick: hanging";
    m_input.Press(0, kW);
    Step();
    EXPECT_EQ(AnimationNames::Last(m_player->GetJetpack(), 0), "turbo_forward_cycle");
    m_input.Release(0, kW);
    // The jump key folds the wings.
    m_input.Press(0, kSpace);
    Step();
    EXPECT_EQ(m_player->GetAnimFlags() & (PLAYER_GLIDING | PLAYER_GLIDING_2), 0u);
}

// While gliding, the sign of y picks forward or backward, and a sideways 4 against 1 ahead picks
// left or right by the sign of x. A turn of 0.05 shows right even with 5 ahead, rising and hanging
// share the up cycle, and without the gliding bit the pack idles whatever the direction.
TEST_F(PlayerMovesTest, TheJetPackShowsTheDirectionOfTheGlide) {
    m_player->SetJetpack(true);
    InTheAir("trotter_body", 0);
    // InTheAir has put a new player in place, which needs a pack of its own for the names to be
    // recorded on.
    m_player->SetJetpack(true);
    const struct {
        uint32_t flags;
        float x, y, z, turn;
        const char* cycle;
    } cases[] = {
        {PLAYER_GLIDING, 0.0f, 5.0f, 0.0f, 0.0f, "turbo_forward_cycle"},
        {PLAYER_GLIDING, 0.0f, -5.0f, 0.0f, 0.0f, "turbo_backward_cycle"},
        {PLAYER_GLIDING, 0.0f, 0.0f, 3.0f, 0.0f, "turbo_up_cycle"},
        {PLAYER_GLIDING, 0.0f, 0.0f, 0.0f, 0.0f, "turbo_up_cycle"},
        {PLAYER_GLIDING, 4.0f, 1.0f, 0.0f, 0.0f, "turbo_left_cycle"},
        {PLAYER_GLIDING, -4.0f, 1.0f, 0.0f, 0.0f, "turbo_right_cycle"},
        {PLAYER_GLIDING | PLAYER_AIRBORNE, 0.0f, 5.0f, 0.0f, 0.05f, "turbo_right_cycle"},
        {0, 0.0f, 5.0f, 0.0f, 0.0f, "turbo_idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycle);
        m_player->SetAnimFlags(c.flags);
        m_player->PlayTurboAnimation(c.x, c.y, c.z, c.turn);
        EXPECT_EQ(AnimationNames::Last(m_player->GetJetpack(), 0), c.cycle);
    }
}

}  // namespace

namespace {

// The trotter_body template lists no animations, so going in and turning each pass within one Step
// here, and only the hanging is timed, by the duration set to one second.
TEST_F(PlayerMovesTest, TopsyTurvyRunsItsFourPhasesAndGivesTheCameraBack) {
    AIGlobals& ai = m_game->m_aiGlobals;
    ai.topsyTurvyDuration = 1.0f;
    WeaponBag& bag = m_player->m_weaponBag;
    bag.SetAmmo(2, WEAPON_TOPSYTURVY);
    bag.SelectSpecialSlot(0);
    ASSERT_EQ(bag.GetCurrentSpecialKind(), WEAPON_TOPSYTURVY);
    // On the landscape it starts, and takes the controls.
    ASSERT_TRUE(m_player->UseSpecialWeapon());
    // Masked and compared for equality, so the player must be in this phase and in no other.
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TOPSY_BITS, PLAYER_TOPSY_INTO);
    EXPECT_FALSE(m_player->IsControllable());
    // Going in, then the world turns: its note makes the topsy object once.
    Step();
    ASSERT_EQ(m_player->GetAnimFlags() & PLAYER_TOPSY_BITS, PLAYER_TOPSY_TURN);
    // The note is handed over directly, as there is no animation here to send it. It is sent twice
    // to show that the second one makes no further object.
    m_player->OnAnimEvent(nullptr, "topsy_create", nullptr, nullptr);
    m_player->OnAnimEvent(nullptr, "topsy_create", nullptr, nullptr);
    EXPECT_EQ(Live("player_topsyturvy").size(), 1u);
    EXPECT_NE(m_player->GetTopsy(), nullptr);
    // At the turn's end the special is used and the player hangs for the duration.
    Step();
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TOPSY_BITS, PLAYER_TOPSY_HANGING);
    EXPECT_EQ(bag.GetAmmo(WEAPON_TOPSYTURVY), 1u);
    EXPECT_FLOAT_EQ(ai.topsyTurvyTimer, 1.0f);
    const float heading = Heading();
    // The key stays down for the rest of the hanging, so the heading compared below is that of a
    // player asked to turn for 20 frames.
    m_input.Press(0, kCursorRight);
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TOPSY_BITS, PLAYER_TOPSY_HANGING);
    EXPECT_FLOAT_EQ(Heading(), heading) << "no turning while upside down";
    // 20 frames use up about 0.67 of the one second, so the player was still hanging at the check
    // above; these 12 make 32 frames, just past the 30 the duration takes.
    for (int i = 0; i < 12; ++i) Step();
    EXPECT_EQ(m_player->GetTopsy(), nullptr) << "the hanging ends, the topsy object goes";
    // Back the right way up, the player is in control again.
    for (int i = 0; i < 2; ++i) Step();
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_TOPSY_BITS, 0u);
    EXPECT_TRUE(m_player->IsControllable());
}

TEST_F(PlayerMovesTest, ABlackHoleIsRefusedWhileOneIsActive) {
    WeaponBag& bag = m_player->m_weaponBag;
    bag.SetAmmo(2, WEAPON_BLACKHOLE);
    bag.SelectSpecialSlot(0);
    ASSERT_EQ(bag.GetCurrentSpecialKind(), WEAPON_BLACKHOLE);
    // The count alone stands for an active hole; no hole object is needed for the refusal.
    m_game->m_state.blackHoleCount = 1;
    EXPECT_FALSE(m_player->UseSpecialWeapon());
    // A refused use costs no ammunition: both charges are still there for the use that succeeds
    // below.
    EXPECT_EQ(bag.GetAmmo(WEAPON_BLACKHOLE), 2u);
    m_game->m_state.blackHoleCount = 0;
    EXPECT_TRUE(m_player->UseSpecialWeapon());
}

}  // namespace

namespace {

// A multi-lock target that says how fast it rises and records what the glove does to it.
class GloveTarget : public HitTarget {
  public:
    // Returning true accepts the grab, and the speed goes back through the pointer. Left at 0 it
    // means no speed is reported, and the target then rises at its plain turn.
    bool OnGrabStart(float* speed) override {
        *speed = launchSpeed;
        return true;
    }
    // Keeps the clock's time of the rise, to be compared with the time the weapon was used. It
    // stays at -1 for a target that has not risen.
    void OnGrabThrow(bool) override { launchedAt = g_kivClock.now; }
    void OnGrabFling(bool, const float* push, void*) override {
        flung = true;
        // The push is copied, so the test can look at it after the call has returned.
        std::memcpy(fling, push, sizeof(fling));
    }
    void OnGrabRelease() override { released = true; }
    float launchSpeed = 0.0f;
    float launchedAt = -1.0f;
    bool flung = false, released = false;
    float fling[3] = {};
};

class PlayerGloveTest : public PlayerMovesTest {
  protected:
    void SetUp() override {
        PlayerMovesTest::SetUp();
        m_game->m_aiGlobals.bofHitForceFactor = 20.0f;
        WeaponBag& bag = m_player->m_weaponBag;
        bag.SetAmmo(2, WEAPON_BUNCHOFFIVES);
        bag.SelectSpecialSlot(0);
    }
    // A living target in the lock record, at the distance, that rises at the speed.
    GloveTarget* Lock(int i, float distance, float speed) {
        // The targets stand at x 5, 10 and so on, and at y -10, the way the body faces. The
        // distance the launch time is worked out from is the one written into the record, not the
        // one between these positions.
        auto* target = Held(Make<GloveTarget>(nullptr, 5.0f * float(i + 1), -10.0f, 0.0f));
        target->launchSpeed = speed;
        TargetRecord& r = m_game->m_targeting->GetLockTargets()[i];
        // Reset first, so that only the object and the distance set here differ from a blank
        // record.
        r = TargetRecord{};
        r.object = target;
        r.distance = distance;
        return target;
    }
};

TEST_F(PlayerGloveTest, TargetsRiseInTurnThePunchesFlingThemAndTheGloveGoesWithTheLast) {
    // Distance 2 at speed 4 brings each rise half a second forward; a target
    // that reports no speed rises in its turn.
    GloveTarget* first = Lock(0, 2.0f, 4.0f);
    GloveTarget* second = Lock(1, 2.0f, 0.0f);
    // Read before the weapon is used, since the launch times are counted from that moment.
    const float start = g_kivClock.now;
    ASSERT_TRUE(m_player->UseSpecialWeapon());
    EXPECT_EQ(m_player->m_weaponBag.GetAmmo(WEAPON_BUNCHOFFIVES), 1u);
    EXPECT_EQ(Live("player_punchingglove").size(), 1u);
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_GLOVE_BITS, PLAYER_GLOVE_WINDUP);
    EXPECT_FALSE(m_player->IsControllable());
    // The first turn comes after one second, and 2 / 4 = 0.5 is taken off it, which leaves 0.5.
    // The second comes after two seconds with nothing taken off, as a speed of 0 gives no time to
    // subtract.
    EXPECT_FLOAT_EQ(m_game->m_aiGlobals.bofLaunchTimers[0], 0.5f);
    EXPECT_FLOAT_EQ(m_game->m_aiGlobals.bofLaunchTimers[1], 2.0f);
    EXPECT_EQ(m_game->m_aiGlobals.isBOFMode, 1);
    // 75 frames are 2.5 seconds, past the second target's rise at 2.0.
    for (int i = 0; i < 75; ++i) Step();
    // A rise can happen only on a frame, so it may come up to one frame after its timer's moment.
    EXPECT_NEAR(first->launchedAt - start, 0.5f, kDt + 1e-3f);
    EXPECT_NEAR(second->launchedAt - start, 2.0f, kDt + 1e-3f);
    EXPECT_EQ(Live("player_punchingglove").size(), 1u) << "the glove waits for its punches";
    // Fire held: a punch; each target touched is flung and let go.
    m_input.Press(0, 0x10004);
    Step();
    EXPECT_NE(m_player->GetAnimFlags() & (PLAYER_PUNCH_1 | PLAYER_PUNCH_2 | PLAYER_PUNCH_3), 0u);
    // The contacts are handed over directly, so the test does not depend on the glove's reach or
    // on where the targets have risen to.
    PlayerAccess::GloveTouches(*m_player, first);
    PlayerAccess::GloveTouches(*m_player, second);
    EXPECT_TRUE(first->flung && second->flung);
    float forward[3];
    GetCameraDirection(forward);
    // A positive dot product only asks that the push points into the half of space the camera
    // looks to; its strength and exact direction are left open.
    EXPECT_GT(first->fling[0] * forward[0] + first->fling[1] * forward[1] + first->fling[2] * forward[2],
              0.0f)
        << "flung along the camera's forward";
    Step();
    m_input.Release(0, 0x10004);
    Step();
    // Every target dealt with: the glove goes and the player has its controls again.
    EXPECT_TRUE(Live("player_punchingglove").empty());
    EXPECT_EQ(m_player->GetPunchingGlove(), nullptr);
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_GLOVE_BITS, 0u);
    EXPECT_EQ(m_game->m_aiGlobals.isBOFMode, 0);
    EXPECT_TRUE(m_player->IsControllable());
}

// While the glove's wind-up holds the player, the turn and move keys do
// nothing: it stands where it stood, facing where it faced.
TEST_F(PlayerGloveTest, TheWindUpTakesTheTurnAndMoveKeys) {
    Lock(0, 2.0f, 4.0f);
    ASSERT_TRUE(m_player->UseSpecialWeapon());
    float before[3], after[3];
    m_player->GetLocation(before);
    // Position and heading are read after the weapon is used, so they are those the wind-up starts
    // from.
    const float heading = Heading();
    m_input.Press(0, kW);
    m_input.Press(0, kCursorRight);
    // Ten frames are a third of a second, short of the target's rise at 0.5. The assert on the
    // wind-up bits below makes sure the keys were tried in that phase and no later one.
    for (int i = 0; i < 10; ++i) Step();
    m_input.Release(0, kW);
    m_input.Release(0, kCursorRight);
    ASSERT_EQ(m_player->GetAnimFlags() & PLAYER_GLOVE_BITS, PLAYER_GLOVE_WINDUP);
    m_player->GetLocation(after);
    EXPECT_LT(std::hypot(after[0] - before[0], after[1] - before[1]), 0.01f);
    // The remainder brings the difference into the range from -pi to pi. Without it a heading
    // going from 3.14 to -3.14 would count as a turn of 6.28, though it is only about 0.003.
    EXPECT_LT(std::fabs(std::remainder(Heading() - heading, 2.0f * 3.14159265f)), 1e-4f);
}

TEST_F(PlayerGloveTest, ATargetStruckDuringTheWindUpLetsTheOthersGo) {
    GloveTarget* first = Lock(0, 0.0f, 4.0f);
    GloveTarget* second = Lock(1, 0.0f, 4.0f);
    ASSERT_TRUE(m_player->UseSpecialWeapon());
    // No frame has run since the weapon was used, so the glove is still winding up. A touch now
    // flings the struck target, releases the other one unflung, and ends the glove's sequence by
    // the next frame.
    PlayerAccess::GloveTouches(*m_player, first);
    EXPECT_TRUE(first->flung);
    EXPECT_TRUE(second->released);
    EXPECT_FALSE(second->flung);
    Step();
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_GLOVE_BITS, 0u);
}

TEST_F(PlayerMovesTest, ABlackHolePullsTheStandingPlayerAndTurnsItTowardTheHole) {
    // A hole 20 to the right of the player, in reach (30).
    float forward[3], right[3], at[3];
    Axes(forward, right);
    m_player->GetLocation(at);
    // The hole's template gives it speed 0, so it stays where it is put, and a lifetime of 100
    // seconds, far beyond the half second run here.
    auto* hole = Held(
        Make<Projectile>("still_hole", at[0] + 20.0f * right[0], at[1] + 20.0f * right[1], at[2] + 1.0f));
    // Made directly rather than fired, the hole is entered in the list of black holes by hand.
    hole->AddToList(List(OBJLIST_BLACK_HOLES));
    const float before = Heading();
    for (int i = 0; i < 15; ++i) Step();
    float now[3];
    m_player->GetLocation(now);
    // The movement is projected onto the right axis taken before the pull, so drifting ahead or
    // back does not count; more than 0.5 is asked after 15 frames, half a second.
    EXPECT_GT((now[0] - at[0]) * right[0] + (now[1] - at[1]) * right[1], 0.5f) << "dragged toward the hole";
    EXPECT_GT(std::fabs(std::remainder(Heading() - before, 2.0f * 3.14159265f)), 0.01f) << "turned toward it";
    EXPECT_EQ(m_player->GetPrimaryAnim(), 40) << "the pull's row";
    hole->Remove();
}

}  // namespace

namespace {

TEST_F(PlayerMovesTest, TouchingTheRocketTurretKillsAtTheNextGroundCheck) {
    auto* rocket = Held(Make<Object>("fxo_rocket_turret", 3.0f, 0.0f, 1.0f));
    auto* other = Held(Make<Object>("default", -3.0f, 0.0f, 1.0f));
    const float at[3] = {0.0f, 0.0f, 1.0f}, up[3] = {0.0f, 0.0f, 1.0f};
    // Both contacts pass the same point, normal and remaining arguments, so only the object
    // touched can make the difference. The plain one comes first, while the bit is still clear.
    m_player->OnContact(other, at, up, 0.0f, nullptr);
    EXPECT_EQ(m_player->GetAnimFlags() & PLAYER_ROCKET_TURRET, 0u) << "another object does nothing";
    m_player->OnContact(rocket, at, up, 0.0f, nullptr);
    EXPECT_NE(m_player->GetAnimFlags() & PLAYER_ROCKET_TURRET, 0u);
    // The contact only sets the bit; the death comes with the frame that follows.
    EXPECT_FALSE(m_player->IsDead());
    Step();
    EXPECT_TRUE(m_player->IsDead());
}

TEST_F(PlayerMovesTest, TheGuyFawkesTimerRunsDownWithTheGame) {
    m_game->m_state.guyFawkesTimer = 1.0f;
    for (int i = 0; i < 15; ++i) Step();
    EXPECT_NEAR(m_game->m_state.guyFawkesTimer, 0.5f, 1e-3f);
    // Half a second is left and one second passes, so the timer has to stop at exactly 0 instead
    // of running on to -0.5.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_FLOAT_EQ(m_game->m_state.guyFawkesTimer, 0.0f) << "never below 0";
}

}  // namespace
