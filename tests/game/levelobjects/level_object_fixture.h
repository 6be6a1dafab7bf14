// A running Game in a fresh data folder, for the level-object tests: levels
// are written with the sample-data writers and loaded as the game loads them
// (spawning their instances in layer 0 and starting the mission); frames run
// on a clock the test drives.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/level/level_manager.h"
#include "game/objects/object_system.h"
#include "game/ui/menu_system.h"
#include "game/world/game.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

class LevelObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();  // the game silences the log for the run; tests keep theirs
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }

    // A level named "lev_test" of the given property tables, templates (one
    // per table, named after it without "_props") and instances.
    static SampleLevel Level(std::vector<PropertyTableSpec> tables, std::vector<InstanceSpec> instances) {
        SampleLevel level;
        level.name = "lev_test";
        for (const PropertyTableSpec& table : tables) {
            std::string name = table.name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "_props") == 0)
                name.resize(name.size() - 6);
            level.templates.push_back({name, {}, {}, table.name});
        }
        level.tables = std::move(tables);
        level.instances = std::move(instances);
        return level;
    }
    // Writes the level and loads it as a requested level loads: in a frame
    // that also runs the level's objects once (with no time passing). The
    // introduction movies count as shown.
    void Load(const SampleLevel& level) {
        ASSERT_FALSE(WriteSampleLevel(m_folder.Path(), level).empty());
        m_game->m_gameFlags |= GAME_FLAG_INTRO_SHOWN;
        m_game->RequestLevel(level.name.c_str());
        Frame(0.0);
        ASSERT_STREQ(m_game->m_levelManager->GetLevelName(true), level.name.c_str());
        // A level without a player opens the front end's menus, which pause
        // the game: these levels stand for missions, so they are closed.
        m_game->m_menus->Reset();
    }
    // One frame of the given length (the clock takes at most 0.25 s a frame).
    void Frame(double seconds) {
        m_clock.Advance(seconds);
        m_game->Frame();
    }
    void Frames(int count, double seconds) {
        for (int i = 0; i < count; ++i) Frame(seconds);
    }
    // The object of placed instance n (from 1).
    template <class T = Object>
    T* Instance(uint32_t number) {
        return dynamic_cast<T*>(m_game->m_objects->FindObjectByInstance(number));
    }
    void Send(uint32_t tag) { m_game->m_objects->SendTrigger(nullptr, tag); }

    FakeClock m_clock;
    GameFolder m_folder;  // the game starts in it, beside its shaders
    std::unique_ptr<Game> m_game;
};
