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
#include "game/player/targeting_system.h"
#include "tests/game/player/player_fixture.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

// The names the player last set on each channel, by object.
struct AnimationNames {
    static void Record(Object* object, int32_t channel, const char* name) {
        s_names.push_back({object, channel, name != nullptr ? name : "-"});
    }
    struct Entry {
        Object* object;
        int32_t channel;
        std::string name;
    };
    // The last name set on the channel of the object ("" when none was).
    static std::string Last(Object* object, int32_t channel) {
        for (auto it = s_names.rbegin(); it != s_names.rend(); ++it)
            if (it->object == object && it->channel == channel) return it->name;
        return "";
    }
    static inline std::vector<Entry> s_names;
};

class PlayerMovesTest : public PlayerInputTest {
  protected:
    void SetUp() override {
        PlayerInputTest::SetUp();
        AnimationNames::s_names.clear();
        PlayerObject::SetAnimationNameHook(&AnimationNames::Record);
    }
    void TearDown() override {
        PlayerObject::SetAnimationNameHook(nullptr);
        PlayerInputTest::TearDown();
    }
    // The player high in the air beyond the ground's edge, still, in the state.
    void InTheAir(const char* templateName, uint32_t flags, float forwardSpeed = 0.0f, float sideSpeed = 0.0f) {
        Replace(templateName, 800.0f, 0.0f, 500.0f);
        float forward[3], right[3];
        Axes(forward, right);
        const float v[3] = {forward[0] * forwardSpeed + right[0] * sideSpeed,
                            forward[1] * forwardSpeed + right[1] * sideSpeed, 0.0f};
        m_player->SetLinearVelocity(v);
        m_player->SetAnimFlags(flags);
    }
    // The velocity along the body's forward and right axes, and up.
    void Velocity(float* forwardSpeed, float* sideSpeed, float* up) {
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
    const struct {
        const char* what;
        const char* player;
        uint32_t flags;
        float fall;  // units per second squared
    } cases[] = {
        {"defaults: an eighth of the gravity", "trotter_body", 0, g * 0.125f},
        {"after a jump", "trotter_body", PLAYER_AIRBORNE, g * 0.125f},
        {"out of control", "trotter_body", PLAYER_FALLING, g * 0.125f},
        {"jump anti-gravity 0.5, halved", "trotter_floaty", PLAYER_AIRBORNE, g * 0.25f},
        {"turbo anti-gravity 0.8, halved", "trotter_floaty", PLAYER_TURBO | PLAYER_AIRBORNE, g * 0.4f},
        {"glide anti-gravity 0.2, halved", "trotter_floaty", PLAYER_GLIDING | PLAYER_AIRBORNE, g * 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InTheAir(c.player, c.flags);
        Step();
        float v0[3], v1[3];
        m_player->GetLinearVelocity(v0);
        for (int i = 0; i < 30; ++i) Step();
        m_player->GetLinearVelocity(v1);
        EXPECT_NEAR((v0[2] - v1[2]) / (30 * kDt), c.fall, 0.02f * c.fall);
    }
}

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
        {"a running jump, right held: the run stays, the side reaches its speed", 10.0f, 0.0f, kD, 10.0f, 2.0f},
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
        EXPECT_LT(up, -20.0f) << "still falling";
        Step();
    }
}

}  // namespace
