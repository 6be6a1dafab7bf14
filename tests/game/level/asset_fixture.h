// A small level for the asset-table, factory, spawn and configuration tests:
// a running Game (its object system empty) and the five chunks of a fixture
// level built with the level asset writers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/world/game.h"
#include "game/level/level_assets.h"
#include "game/objects/object_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/level_asset_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/temp_dir.h"

// Shared by the callback and the tests; SetUp sets it back to 0, and a test that loads several
// times must do so itself before each counted load.
inline int g_assetErrors = 0;
// Handed to the chunk loaders as their error callback. A code other than -1 leaves the count
// alone, so a count of 0 rules out nothing but errors with that code.
inline void CountAssetError(int code) {
    if (code == -1) ++g_assetErrors;
}

// The parts refer to each other by name, and several tests rely on their order and number. The ten
// templates are numbered from 1 and the three animations from 0, so append new entries and then
// adjust the tests that probe just past the end.
struct FixtureLevel {
    // The grunt's skin is a quad on the bones pelvis and spine of its two
    // animations; the walk also moves a "mover_" node. The crate's skins hold no mesh.
    std::vector<SknImageSpec> skins = {
        SknNamed("models\\grunt_lod0.skn", {{"lod0", {SknQuadMesh("body", "pelvis", "spine")}}}),
        SknNamed("models\\crate.skn"),
        SknNamed("models\\crate_col.skn"),
    };
    // Lengths come out as (end - start) / (rate x speed): the walk gives 60 / 30 = 2 seconds and
    // the grunt's reference 30 / 30 = 1.
    std::vector<AnmImageSpec> anims = {
        AnmNamed("anims\\grunt_walk.anm", 0, 60, 30, 1,
                 {AnmChainTree("body", {"pelvis", "spine", "mover_root"}, 1.0f)}),
        AnmNamed("anims\\grunt_ref.anm", 0, 30, 30, 1, {AnmChainTree("body", {"pelvis", "spine"}, 1.0f)}),
        AnmNamed("anims\\crate_ref.anm", 10, 40, 15, 2),
    };
    // Values are picked to reach edge cases. The grunt's collision LOD of 1 equals its LOD count,
    // and "long_name" has 32 characters, one more than a 32-byte buffer can hold beside its
    // terminator.
    std::vector<PropertyTableSpec> tables = {
        {"grunt_props",
         {PropValue::String("behavior", "Grunt"), PropValue::Float("max_health", 50.0f),
          PropValue::Int("collision_lod_index", 1), PropValue::Int("lodcutoff_0", 5),
          PropValue::String("ref_anim_name", "grunt_ref"), PropValue::Word("tag", 7),
          PropValue::String("husk", "husk_a"), PropValue::String("husk1", "husk_b"),
          PropValue::String("husk2", "husk_c"), PropValue::String("long_name", std::string(32, 'x'))}},
        {"crate_props",
         {PropValue::Int("scale_total", 2), PropValue::Float("scale_value_0", 2.0f),
          PropValue::Float("scale_x_1", 3.0f), PropValue::Bool("collide_poly", true),
          PropValue::Bool("concave", false), PropValue::Int("shadow_lod_index", 0),
          PropValue::Int("lodcutoff_0", 77), PropValue::Bool("shadow_enable", true)}},
        {"rocket_props", {PropValue::String("behavior", "captain_rocket")}},
        {"odd_props",
         {PropValue::String("behavior", "no_such_behaviour"), PropValue::Bool("visible", false)}},
        {"husk_one_props", {PropValue::String("husk1", "husk_b")}},
        {"self_lock_props", {PropValue::String("object_lock", "self_locker")}},
        {"locker_props",
         {PropValue::String("object_lock", "crate"), PropValue::String("object_lock_parent", "bone_a")}},
        {"cycle_a_props", {PropValue::String("object_lock", "cycle_b")}},
        {"cycle_b_props", {PropValue::String("object_lock", "cycle_a")}},
    };
    // Each entry gives a name, the animations, the skins by LOD and the property table. An empty
    // table name, as on the marker, leaves the template without properties.
    std::vector<TemplateSpec> templates = {
        {"Grunt_Soldier", {"grunt_walk", "grunt_ref"}, {"grunt_lod0"}, "grunt_props"},
        {"crate", {"crate_ref"}, {"crate", "crate"}, "crate_props"},
        {"marker", {}, {}, ""},
        {"rocket_man", {}, {}, "rocket_props"},
        {"odd_thing", {}, {}, "odd_props"},
        {"husk_one", {}, {}, "husk_one_props"},
        {"self_locker", {}, {}, "self_lock_props"},
        {"locker", {}, {}, "locker_props"},
        {"cycle_a", {}, {}, "cycle_a_props"},
        {"cycle_b", {}, {}, "cycle_b_props"},
    };
    std::vector<std::vector<InstanceSpec>> instances;

    // Builds three groups with an empty one in the middle, so numbering has to carry on across it:
    // crate 1, marker 2, grunt 3, missing 4. The last names a template that doesn't exist, and the
    // level is still expected to load.
    FixtureLevel() {
        InstanceSpec crate;
        crate.templateName = "crate";
        crate.spawnFlags = 0x404;
        InstanceSpec marker;
        marker.templateName = "marker";
        marker.spawnFlags = 0x001;
        InstanceSpec grunt;
        grunt.templateName = "Grunt_Soldier";
        grunt.spawnFlags = 0x804;
        // Differs from the 50 in "grunt_props", so a reader can tell an instance's own value from
        // its template's.
        grunt.values = {PropValue::Float("max_health", 75.0f)};
        InstanceSpec missing;
        missing.templateName = "missing_template";
        missing.spawnFlags = 0x004;
        instances = {{crate, marker}, {}, {grunt, missing}};
    }
};

class AssetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        m_system = m_game->m_objects;
        g_assetErrors = 0;
    }
    // The level is unloaded and updated once while the game still exists, because m_system is a
    // plain pointer taken from it and must not be used after the reset.
    void TearDown() override {
        m_system->UnloadLevel();
        m_system->Update(0.0f);
        m_game.reset();
    }
    // Loads the five chunks in level order; false when one was refused.
    bool Load(const FixtureLevel& level) {
        // These buffers end with this call, so nothing that the object system keeps may point into
        // them.
        auto skins = WriteSkinChunk(level.skins);
        auto anims = WriteAnimChunk(level.anims);
        auto props = WritePropertyChunk(level.tables);
        auto temps = WriteTemplateChunk(level.templates);
        auto insts = WriteInstanceChunk(level.instances);
        // The chain stops at the first refusal, so later chunks stay unloaded and are not
        // reported.
        return m_system->LoadSkinsFromMemory(skins.data(), uint32_t(skins.size()), &CountAssetError) &&
               m_system->LoadAnimsFromMemory(anims.data(), uint32_t(anims.size()), &CountAssetError) &&
               m_system->LoadPropertiesFromMemory(props.data(), uint32_t(props.size()), &CountAssetError) &&
               m_system->LoadTemplatesFromMemory(temps.data(), uint32_t(temps.size()), &CountAssetError) &&
               m_system->LoadInstancesFromMemory(insts.data(), uint32_t(insts.size()), &CountAssetError);
    }
    bool LoadFixture() { return Load(FixtureLevel{}); }

    // Declared before m_game, so the clock and the folder exist before the game is made and
    // outlive it.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    ObjectSystem* m_system = nullptr;
};
