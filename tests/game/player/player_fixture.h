// The player in a running Game with a physics world: templates of players,
// a projectile's hurt, and a player on a flat ground under keys the test holds.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/render/camera_system.h"
#include "tests/game/player/combat_fixture.h"
#include "tests/game/player/fake_input.h"

// Reads the player's voice bookkeeping and sets the ground it stood on.
struct PlayerAccess {
    static float HurtLastTime(const PlayerObject& p) { return p.m_hurtLastTime; }
    // The normal of the ground last stood on.
    static void SetSurfaceNormal(PlayerObject& p, const float* n) {
        std::memcpy(p.m_surfaceNormal, n, 3 * sizeof(float));
    }
    // How far the ground under each foot lies above (below, negative) where
    // the animation puts it, as the leg probe last smoothed it.
    static void SetFeet(PlayerObject& p, float left, float right) {
        p.m_legSurfaceDisplacement[0] = p.m_legSurfaceDisplacementDisplay[0] = left;
        p.m_legSurfaceDisplacement[1] = p.m_legSurfaceDisplacementDisplay[1] = right;
        p.m_duckOffset = std::min(left, right);
    }
    // The ground under each foot as the leg probe smooths it, and the body's lowering.
    static float Foot(const PlayerObject& p, int leg) { return p.m_legSurfaceDisplacementDisplay[leg]; }
    static float Duck(const PlayerObject& p) { return p.m_duckOffset; }
    static TwistData& Twist(PlayerObject& p, int layer) { return p.m_twistData[layer]; }
    static void SetTurnDir(PlayerObject& p, float direction) { p.m_turnDir = direction; }
    // The player's body touches the object while the punching glove is out.
    static void GloveTouches(PlayerObject& p, Object* other) { p.UpdateGloveContact(other); }
};

class PlayerTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        m_game->m_difficultyRow[0] = 1.0f;
        const std::vector<std::pair<std::string, std::vector<PropValue>>> specs = {
            {"trotter", {PropValue::Float("max_health", 100.0f)}},
            {"trotter_tough", {PropValue::Float("max_health", 1000.0f)}},
            {"trotter_body",
             {PropValue::Float("max_health", 100.0f), PropValue::Float("collision_radius", 1.0f)}},
            {"trotter_floaty",
             {PropValue::Float("max_health", 100.0f), PropValue::Float("collision_radius", 1.0f),
              PropValue::Float("jump_anti_gravity", 0.5f), PropValue::Float("turbo_anti_gravity", 0.8f),
              PropValue::Float("turbo_glide_anti_gravity", 0.2f)}},
            {"turbo", {}},
            {"default", {}},
            {"player_topsyturvy", {}},
            {"player_punchingglove", {}},
            {"fxo_rocket_turret", {}},
            {"still_hole",
             {PropValue::Float("speed", 0.0f), PropValue::Float("lifetime", 100.0f),
              PropValue::Float("damage_radius_outer", 30.0f)}},
            {"trotter_no_max_speed",
             {PropValue::Float("max_health", 1000.0f), PropValue::Float("landing_damage_max_speed", 0.0f)}}};
        std::vector<PropertyTableSpec> tables;
        std::vector<TemplateSpec> templates;
        for (const auto& [name, values] : specs) {
            tables.push_back({name + "_props", values});
            templates.push_back({name, {}, {}, name + "_props"});
        }
        AddTemplates(&tables, &templates);
        ASSERT_TRUE(LoadTemplates(tables, templates));
    }
    // A fixture's own templates (whose animations it loads here first).
    virtual void AddTemplates(std::vector<PropertyTableSpec>* tables, std::vector<TemplateSpec>* templates) {
        (void)tables;
        (void)templates;
    }

    // A projectile's hurt: an amount pushed along +y, with an impact force.
    static DamageRecord Hit(float amount, Object* originator = nullptr, uint32_t flags = 0) {
        DamageRecord r{};
        r.amount = amount;
        r.push[1] = 1.0f;
        r.impactForce = 1.0f;
        r.part = -1;
        r.originator = originator;
        r.flags = flags;
        return r;
    }
};

// The player on a flat ground under keys the test holds: the Game's control
// system reads a fake input service for the test's length.
class PlayerInputTest : public PlayerTest {
  protected:
    static constexpr int32_t kW = 17, kS = 31, kD = 32, kSpace = 57, kCursorUp = 200, kCursorRight = 205;

    void SetUp() override {
        PlayerTest::SetUp();
        m_saved = m_game->m_control;
        m_control = std::make_unique<ControlSystem>(&m_input);
        m_game->m_control = m_control.get();
        FlatGround();
        m_player = Make<PlayerObject>("trotter_body", 0.0f, 0.0f, 1.0f);
        m_game->m_player = m_player;
        Run(1.0f);  // comes to rest on the ground
    }
    void TearDown() override {
        m_game->m_control = m_saved;
        PlayerTest::TearDown();
    }
    // One frame with the keys as they are; what went down this frame is held after it.
    void Step(float dt = 1.0f / 30.0f) {
        m_control->Update(dt);
        Frame(dt);
        m_input.NextFrame();
    }
    // A fresh player of the template in the Game's place, the old one removed.
    void Replace(const char* templateName, float x, float y, float z) {
        m_player->Remove();
        m_player = Make<PlayerObject>(templateName, x, y, z);
        m_game->m_player = m_player;
    }
    // The body's axes: forward (the facing) and right (where MoveRight goes).
    void Axes(float* forward, float* right) {
        m_player->GetForward(forward);
        // The body faces -y with +z up: its right is -x.
        const KIV_Matrix* body = m_player->GetTransformRef();
        right[0] = -body->m[0];
        right[1] = -body->m[4];
        right[2] = -body->m[8];
    }
    float Heading() {
        float forward[3];
        m_player->GetForward(forward);
        return std::atan2(forward[0], -forward[1]);
    }

    FakeInput m_input{1};
    std::unique_ptr<ControlSystem> m_control;
    ControlSystem* m_saved = nullptr;
    PlayerObject* m_player = nullptr;
};
