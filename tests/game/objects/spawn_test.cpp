/*
 * Spawns the asset fixture's level instances through the object system and checks which objects
 * exist afterwards, then sends triggers to objects made by hand. The layer tests look objects up
 * by instance number, so a pointer compared before and after a mission start tells a kept object
 * from a respawned one. They load the fixture before spawning anything. The trigger tests load no
 * level and check how often each object was offered the tag.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/level/level_manager.h"
#include "game/objects/object_factory.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

TEST_F(AssetTest, SpawningEveryLayerMakesEachLiveInstanceOnce) {
    ASSERT_TRUE(LoadFixture());
    // Has to exist before the spawn, and the flush has to come before All(), for the template
    // message to be in the captured text.
    DebugCapture capture;
    m_system->SpawnLayer(-1);
    KIV_DebugFlush();
    // Instance 4 names a missing template: reported, not spawned.
    EXPECT_NE(capture.All().find("Unable to find template\nmissing_template"), std::string::npos);
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), 3u);
    Object* crate = m_system->FindObjectByInstance(1);
    Object* marker = m_system->FindObjectByInstance(2);
    Object* grunt = m_system->FindObjectByInstance(3);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(grunt, nullptr);
    EXPECT_EQ(crate->GetSpawnFlags(), 0x404);
    EXPECT_EQ(marker->GetTypeId(), 75);
    EXPECT_EQ(grunt->GetTypeId(), 60);
    EXPECT_FLOAT_EQ(grunt->GetMaxHealth(), 75.0f);  // the instance's own value
    // A second spawn finds every instance alive.
    m_system->SpawnLayer(-1);
    EXPECT_EQ(m_system->GetList(OBJLIST_ALL)->GetCount(), 3u);
}

TEST_F(AssetTest, StartingLayerTwoKeepsRemovesAndRespawns) {
    ASSERT_TRUE(LoadFixture());
    m_system->SpawnLayer(-1);
    Object* crate = m_system->FindObjectByInstance(1);
    Object* oldGrunt = m_system->FindObjectByInstance(3);
    oldGrunt->AddReference();  // keeps the removed object readable

    m_game->m_levelManager->StartMission(2, false);
    EXPECT_EQ(m_system->FindObjectByInstance(1), crate);
    EXPECT_TRUE(crate->IsAlive());
    EXPECT_EQ(m_system->FindObjectByInstance(2), nullptr);  // 0x001: not in layer 2
    Object* newGrunt = m_system->FindObjectByInstance(3);
    ASSERT_NE(newGrunt, nullptr);
    // Holding a reference on oldGrunt makes this comparison meaningful: the address of a freed
    // object could be handed out again to its successor.
    EXPECT_NE(newGrunt, oldGrunt);
    EXPECT_FALSE(oldGrunt->IsAlive());
    EXPECT_NE(newGrunt->GetFlags() & OBJ_POST_INIT, 0u);
    oldGrunt->DropReference();
}

TEST_F(AssetTest, ObjectsMadeWhileLoadingWaitForPostInitAll) {
    ASSERT_TRUE(LoadFixture());
    // While a loader exists, SpawnLayer leaves OBJ_POST_INIT clear; PostInitAll sets it once the
    // loader is gone.
    m_game->m_levelManager->CreateLoader();
    m_system->SpawnLayer(-1);
    Object* crate = m_system->FindObjectByInstance(1);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetFlags() & OBJ_POST_INIT, 0u);
    m_game->m_levelManager->DestroyLoader();
    m_system->PostInitAll();
    EXPECT_NE(crate->GetFlags() & OBJ_POST_INIT, 0u);
    EXPECT_EQ(m_system->SpawnInstance(7, nullptr), nullptr);
    // A record is spawned only with the number it was loaded under.
    EXPECT_EQ(m_system->SpawnInstance(2, m_system->FindInstanceRecord(1)), nullptr);
}

// Answers each offer with the value given at construction and records it, so a test can see where
// a trigger stopped.
class TriggerObject : public Object {
  public:
    explicit TriggerObject(bool takes) : m_takes(takes) {}
    bool OnTrigger(Object*, uint32_t tag) override {
        ++offers;
        lastTag = tag;
        return m_takes;
    }
    int offers = 0;
    uint32_t lastTag = 0;

  private:
    bool m_takes;
};

TEST_F(AssetTest, TriggersStopAtTheFirstTaker) {
    std::vector<TriggerObject*> objects;
    for (bool takes : {false, true, true}) {
        auto* o = new TriggerObject(takes);
        o->Init(nullptr, nullptr, nullptr, nullptr);
        objects.push_back(o);
    }
    // Offers go in creation order and include the object passed as first argument: objects[0]
    // refuses, objects[1] takes the tag, objects[2] is not asked.
    m_system->SendTrigger(objects[0], 0x1234);
    EXPECT_EQ(objects[0]->offers, 1);
    EXPECT_EQ(objects[1]->offers, 1);
    EXPECT_EQ(objects[2]->offers, 0);
    EXPECT_EQ(objects[1]->lastTag, 0x1234u);

    DebugCapture capture;
    m_system->SendTrigger(objects[0], 0);
    KIV_DebugFlush();
    EXPECT_NE(capture.All().find("sent 0 trigger\nBAD BAD BAD"), std::string::npos);
    // objects[0] refuses, so a tag passed on as usual would have raised this to 2; staying at 1
    // shows that tag 0 is reported, not offered.
    EXPECT_EQ(objects[1]->offers, 1);
}

TEST_F(AssetTest, TriggerNobodyTakesReachesEveryObjectOnce) {
    std::vector<TriggerObject*> objects;
    for (int i = 0; i < 3; ++i) {
        auto* o = new TriggerObject(false);
        o->Init(nullptr, nullptr, nullptr, nullptr);
        objects.push_back(o);
    }
    m_system->SendTrigger(nullptr, 5);
    for (TriggerObject* o : objects) EXPECT_EQ(o->offers, 1);
}

}  // namespace
