/*
 * Loads small levels and checks what a global_settings object leaves in the running game: camera,
 * fog, AI tuning, weapons and aim. The first test sets a few keys, so its expected values mix
 * converted properties with defaults for absent keys. The second loads another level in the same
 * game to show which settings outlive the first.
 */
#include <gtest/gtest.h>

#include "game/levelobjects/level_globals_object.h"
#include "game/render/camera_system.h"
#include "tests/game/levelobjects/level_object_fixture.h"

namespace {

// The table name ends in _props so that the fixture's Level makes a template called globals, the
// name the tests pass to PlaceInstance.
PropertyTableSpec GlobalsProps(std::vector<PropValue> values) {
    values.insert(values.begin(), PropValue::String("behavior", "global_settings"));
    return {"globals_props", values};
}

TEST_F(LevelObjectTest, LevelGlobalsSetTheCameraAndTheGameTuning) {
    Load(Level(
        {GlobalsProps(
            {PropValue::Float("fog_far", 3000.0f), PropValue::Float("fog_red", 51.0f),
             PropValue::Float("fog_green", 0.0f), PropValue::Word("army_marker2_tag_min", 40),
             PropValue::Word("army_ladder3_tag_max", 90), PropValue::Float("pickup_drop_factor", 0.005f),
             PropValue::Float("pickup_health_weight_low", 80.0f), PropValue::Int("machinegun_max_ammo", 200),
             PropValue::Int("rifle_max_clip", 6), PropValue::Float("autoaim_factor_vert", 0.9f),
             PropValue::Int("music_agro_battle", 7)})},
        {PlaceInstance("globals", 0, 0, 0)}));
    CameraSystem* camera = m_game->m_camera;
    // No clip planes given: the far clip is the fog's end plus the diagonal of a landscape cell
    // (an empty landscape has cells of size 0); the near clip stays the camera's.
    EXPECT_FLOAT_EQ(camera->GetFarClip(true), 3000.0f);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), 1.0f);
    EXPECT_FLOAT_EQ(camera->GetFogNear(), 10.0f);
    // Colour properties run from 0 to 255 and are read back as fractions: 51 / 255 = 0.2. Blue is
    // not given and comes out as 1.
    EXPECT_FLOAT_EQ(camera->GetFogColour()[0], 0.2f);
    EXPECT_FLOAT_EQ(camera->GetFogColour()[1], 0.0f);
    EXPECT_FLOAT_EQ(camera->GetFogColour()[2], 1.0f);

    const AIGlobals& ai = m_game->m_aiGlobals;
    EXPECT_EQ(ai.armyMaxGrunts, 16);
    EXPECT_EQ(ai.armyPauseCount, 16);  // follows the maximum
    // The digit in the key is the array index: army_marker2_tag_min fills entry 2, and entry 0,
    // which got no key, reads 0.
    EXPECT_EQ(ai.armyMarkerTagMin[2], 40u);
    EXPECT_EQ(ai.armyLadderTagMax[3], 90u);
    EXPECT_EQ(ai.armyMarkerTagMin[0], 0u);
    EXPECT_FLOAT_EQ(ai.pickupDropFactor, 0.0f);  // below 0.01
    // The property is a percentage: 80 becomes 0.8.
    EXPECT_FLOAT_EQ(ai.pickupHealthPct_Low, 0.8f);
    EXPECT_FLOAT_EQ(ai.pickupLowHealthThreshold, 0.25f);
    EXPECT_EQ(ai.musicBattle, 7);
    EXPECT_EQ(ai.musicSuspense, 2);
    EXPECT_FLOAT_EQ(ai.musicPlayTime, 600.0f);
    EXPECT_FLOAT_EQ(ai.bofHitForceFactor, 20000.0f);

    const GameWeapon* weapons = m_game->m_globalWeapons;
    EXPECT_EQ(weapons[WEAPON_MACHINEGUN].maxAmmo, 200);
    EXPECT_EQ(weapons[WEAPON_RIFLE].maxClip, 6);
    EXPECT_EQ(weapons[WEAPON_STICKYBOMB].maxAmmo, 5);
    EXPECT_FLOAT_EQ(weapons[WEAPON_BLACKHOLE].range, 50.0f);
    EXPECT_FLOAT_EQ(weapons[WEAPON_BUNCHOFFIVES].range, 500.0f);
    EXPECT_FLOAT_EQ(weapons[WEAPON_BASE_DEFEND].spreadPercent, 2.0f);
    EXPECT_FLOAT_EQ(m_game->m_autoAimFactor[0], 0.18f);
    EXPECT_FLOAT_EQ(m_game->m_autoAimFactor[1], 0.9f);
    EXPECT_FLOAT_EQ(m_game->m_cameraZoomTime, 0.5f);
}

TEST_F(LevelObjectTest, LevelWithoutGlobalsKeepsTheLastAimButClearsTheAITuning) {
    Load(Level({GlobalsProps({PropValue::Float("autoaim_bof_factor_horz", 0.7f)})},
               {PlaceInstance("globals", 0, 0, 0)}));
    EXPECT_EQ(m_game->m_aiGlobals.armyMaxGrunts, 16);
    SampleLevel plain = Level({{"crate_props", {}}}, {PlaceInstance("crate", 0, 0, 0)});
    // Level names its result lev_test, so a second name is needed for Load's check of the level
    // name to tell the two apart.
    plain.name = "lev_plain";
    Load(plain);
    EXPECT_EQ(m_game->m_aiGlobals.armyMaxGrunts, 0);
    EXPECT_FLOAT_EQ(m_game->m_autoAimBOFFactor[0], 0.7f);
}

}  // namespace
