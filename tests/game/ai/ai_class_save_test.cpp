// The AI classes' own saved members: each class's table names what it
// keeps and stands in the registry of saved types; in the AI classes level a
// squad keeps its troops in their seats and its goliath (with the goliath's
// throwing step), and a monk its count, through a save and a load.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/goliath_fireball.h"
#include "game/ai/goliath_object.h"
#include "game/ai/monk_object.h"
#include "game/ai/peasant_gen_ai.h"
#include "game/ai/q112_object.h"
#include "game/ai/squad_object.h"
#include "game/level/level_manager.h"
#include "game/objects/object_system.h"
#include "game/save/save_archive.h"
#include "game/save/save_registry.h"
#include "game/world/game.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/sample_data_cache.h"
#include "tools/sample/sample_data.h"

namespace {

// --- The AI classes' own members --------------------------------------------------------------

// Each class's table names the members it saves and stands in the registry
// of saved types, so that the format signature follows it.
TEST(AIClassSaveTablesTest, EachClassSavesItsOwnMembersAndIsRegistered) {
    struct Case {
        const SaveTableEntry* table;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {Q112Object::CLASS(Q112Object), {"m_bulletScale"}},
        {PeasantGenAI::CLASS(PeasantGenAI), {"m_chair"}},
        {GoliathObject::CLASS(GoliathObject), {"m_localState", "m_forward", "m_fireball"}},
        {GoliathFireball::CLASS(GoliathFireball),
         {"m_fireballState", "m_areaDamage", "m_impactForce", "m_gravity", "m_speed", "m_owner"}},
        {MonkObject::CLASS(MonkObject), {"m_lightning"}},
        {SquadObject::CLASS(SquadObject),
         {"m_squadTag", "m_squadSequence", "m_resumeDelayMin", "m_resumeDelayMax", "m_chargeDelayMin",
          "m_chargeDelayMax", "m_chargeCountMin", "m_chargeCountMax", "m_troopList", "m_goliath"}},
    };
    uint32_t count = 0;
    const SaveTableEntry* const* registry = SavedTypeRegistry(&count);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table[0].name);
        EXPECT_EQ(c.table[0].kind, uint32_t(SAVE_CLASS_HEADER));
        EXPECT_EQ(c.table[0].subtable, GenericAIObject::CLASS(GenericAIObject));
        std::vector<std::string> members;
        for (const SaveTableEntry* e = c.table + 1; e->kind != SAVE_END; ++e) members.push_back(e->name);
        EXPECT_EQ(members, c.members);
        EXPECT_NE(std::find(registry, registry + count, c.table), registry + count);
    }
}

class AIClassesSaveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(m_folder.Path(), &error).empty()) << error;
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        ASSERT_TRUE(m_game->LoadLevelNarrow("lev_ai_classes", 0, false));
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }
    template <class T>
    T* Find() {
        T* found = nullptr;
        m_game->m_objects->ForEachObject([&](Object* object) {
            if (auto* t = dynamic_cast<T*>(object); t != nullptr && found == nullptr && t->IsAlive())
                found = t;
        });
        return found;
    }
    static std::vector<std::string> SeatsOf(const SquadObject* squad) {
        std::vector<std::string> seats;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(squad->GetTroopList(), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it)) {
            auto* troop = static_cast<GenericAIObject*>(static_cast<Object*>(v));
            EXPECT_TRUE(troop->IsAlive());
            EXPECT_EQ(troop->GetSquadController(), squad);
            seats.push_back(troop->GetSquadRefPoint());
        }
        return seats;
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(AIClassesSaveTest, ASquadItsGoliathAndAMonkComeBackAsSaved) {
    SquadObject* squad = Find<SquadObject>();
    MonkObject* monk = Find<MonkObject>();
    ASSERT_NE(squad, nullptr);
    ASSERT_NE(monk, nullptr);
    ASSERT_NE(squad->GetTroopList(), nullptr);
    const std::vector<std::string> seats = {"ref_grunt_00", "ref_grunt_01"};
    ASSERT_EQ(SeatsOf(squad), seats);
    auto* goliath = dynamic_cast<GoliathObject*>(squad->GetGoliath());
    ASSERT_NE(goliath, nullptr);
    // Values that a fresh Init never gives: the load must bring them.
    monk->SetLightning(7);
    goliath->SetLocalState(2);
    const uint32_t tag = squad->GetSquadTag();
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    monk->SetLightning(1);
    goliath->SetLocalState(5);
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    squad = Find<SquadObject>();
    monk = Find<MonkObject>();
    ASSERT_NE(squad, nullptr);
    ASSERT_NE(monk, nullptr);
    EXPECT_EQ(monk->GetLightning(), 7);
    EXPECT_EQ(squad->GetSquadTag(), tag);
    EXPECT_EQ(SeatsOf(squad), seats);
    goliath = dynamic_cast<GoliathObject*>(squad->GetGoliath());
    ASSERT_NE(goliath, nullptr);
    EXPECT_EQ(goliath->GetLocalState(), 2);
    EXPECT_EQ(goliath->GetSquadController(), squad);
    EXPECT_STREQ(goliath->GetSquadRefPoint(), "ref_goliath_00");
    // Two troops and the goliath: no more, no fewer than were saved.
    int grunts = 0;
    m_game->m_objects->ForEachObject([&](Object* object) {
        if (dynamic_cast<GenericAIObject*>(object) != nullptr && object->IsAlive() &&
            std::string(object->GetTemplateName()) == "grunt")
            ++grunts;
    });
    EXPECT_EQ(grunts, 2);
}

// A squad removed on its own kills its troops; when the whole level is
// unloaded (a restart, a saved game's load) the troops go with the level
// and none dies.
TEST_F(AIClassesSaveTest, ASquadKillsItsTroopsWhenRemovedAloneButNotWhenTheLevelIsUnloaded) {
    for (const bool wholeLevel : {false, true}) {
        SCOPED_TRACE(wholeLevel ? "level unloaded" : "squad removed");
        if (wholeLevel) ASSERT_TRUE(m_game->LoadLevelNarrow("lev_ai_classes", 0, false));
        SquadObject* squad = Find<SquadObject>();
        ASSERT_NE(squad, nullptr);
        std::vector<GenericAIObject*> troops;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(squad->GetTroopList(), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it)) {
            auto* troop = static_cast<GenericAIObject*>(static_cast<Object*>(v));
            troop->AddReference();
            troops.push_back(troop);
        }
        ASSERT_EQ(troops.size(), 2u);
        if (wholeLevel)
            m_game->m_objects->UnloadLevel();
        else
            squad->Remove();
        for (GenericAIObject* troop : troops) {
            // Killed: no health left; gone with the level: its health kept.
            EXPECT_EQ(troop->GetHealth() > 0.0f, wholeLevel);
            EXPECT_EQ(troop->GetSquadController(), nullptr);
            troop->DropReference();
        }
    }
}

// What a flung AI crashed into is killed at its next frame: after frames
// with nothing hit, and after a load that brings the hit list back.
TEST_F(AIClassesSaveTest, WhatAnAICrashedIntoIsKilledAfterEmptyFramesAndAfterALoad) {
    auto troops = [&]() {
        std::vector<GenericAIObject*> found;
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(Find<SquadObject>()->GetTroopList(), &it); v != nullptr;
             v = KIV_ListIterator::Next(&it))
            found.push_back(static_cast<GenericAIObject*>(static_cast<Object*>(v)));
        return found;
    };
    ASSERT_NE(Find<SquadObject>(), nullptr);
    std::vector<GenericAIObject*> pair = troops();
    ASSERT_EQ(pair.size(), 2u);
    // The troops are told apart by their seats, which a load brings back.
    const std::string flungSeat = pair[0]->GetSquadRefPoint();
    const std::string struckSeat = pair[1]->GetSquadRefPoint();
    // Frames with an empty hit list, then a crash.
    pair[0]->KillHitList();
    pair[0]->KillHitList();
    pair[0]->AddToHitList(pair[1]);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    pair[0]->KillHitList();
    EXPECT_FALSE(pair[0]->IsInHitList(pair[1]));
    EXPECT_EQ(pair[1]->GetHealth(), 0.0f);
    pair[0]->KillHitList();

    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    pair = troops();
    ASSERT_EQ(pair.size(), 2u);
    if (pair[0]->GetSquadRefPoint() != flungSeat) std::swap(pair[0], pair[1]);
    ASSERT_EQ(pair[0]->GetSquadRefPoint(), flungSeat);
    ASSERT_EQ(pair[1]->GetSquadRefPoint(), struckSeat);
    ASSERT_TRUE(pair[0]->IsInHitList(pair[1]));
    EXPECT_GT(pair[1]->GetHealth(), 0.0f);
    pair[0]->KillHitList();
    EXPECT_FALSE(pair[0]->IsInHitList(pair[1]));
    EXPECT_EQ(pair[1]->GetHealth(), 0.0f);
}

}  // namespace
