// The pub: what it offers (one special weapon, the last one set, with a
// warning), its health pool and bar rate, its open trigger, its entry and
// exit triggers (once each) and its doorway and exit points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "game/levelobjects/pub_object.h"
#include "tests/game/levelobjects/level_object_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// Hears every trigger and keeps the tags in order.
class TriggerRecorder : public Object {
  public:
    // Returns false after noting the tag; in the last test the pub still reacts to tag 40 although
    // the recorder hears it too.
    bool OnTrigger(Object*, uint32_t tag) override {
        tags.push_back(tag);
        return false;
    }
    std::vector<uint32_t> tags;
};

class PubObjectTest : public LevelObjectTest {
  protected:
    // Builds a level whose one placed object is the pub, at (10, 20, 0), so it is instance 1; the
    // caller's values follow the behavior property.
    PubObject* LoadPub(std::vector<PropValue> values) {
        values.insert(values.begin(), PropValue::String("behavior", "pub"));
        Load(Level({{"pub_props", values}}, {PlaceInstance("pub", 10.0f, 20.0f, 0.0f)}));
        // Created after the level is loaded, so tags sent during loading are not in the list.
        m_recorder = new TriggerRecorder();
        m_recorder->Init(nullptr, nullptr, nullptr, nullptr);
        return Instance<PubObject>(1);
    }
    std::vector<uint32_t> Sent() const { return m_recorder->tags; }

    // Null until LoadPub has run, so Sent() may only be called after it.
    TriggerRecorder* m_recorder = nullptr;
};

TEST_F(PubObjectTest, TwoSpecialWeaponsOfferTheLaterOneAndWarn) {
    // Has to exist before LoadPub, because the warning is printed while the pub loads.
    DebugCapture capture;
    PubObject* pub = LoadPub({PropValue::Bool("has_rifle", true), PropValue::Bool("has_guyfawkes", true),
                              PropValue::Bool("has_stickybomb", true), PropValue::Int("health_pool", 30),
                              PropValue::Float("health_bar_rate", 80.0f),
                              PropValue::Bool("should_refill_ammo", false)});
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(pub->GetSpecialWeapon(), 10);
    EXPECT_NE(capture.All().find("only 1 special weapon"), std::string::npos) << capture.All();
    // The warning names the pub by its x and y, with two decimals, as placed by LoadPub.
    EXPECT_NE(capture.All().find("(10.00, 20.00)"), std::string::npos) << capture.All();
    EXPECT_TRUE(pub->OffersWeapon(2));
    EXPECT_FALSE(pub->OffersWeapon(0));
    EXPECT_FALSE(pub->OffersWeapon(6));
    EXPECT_FALSE(pub->ShouldRefillAmmo());
    EXPECT_EQ(pub->GetHealthPool(), 30);
    EXPECT_EQ(pub->GetInitialHealthPool(), 30);
    // The property is a percentage and the getter returns a fraction: 80 / 100 = 0.8.
    EXPECT_FLOAT_EQ(pub->GetHealthBarRate(), 0.8f);
    // A negative pool is clamped to zero, not stored.
    pub->SetHealthPool(-5);
    EXPECT_EQ(pub->GetHealthPool(), 0);
    // It is on the pub list.
    EXPECT_EQ(m_game->m_objects->GetList(OBJLIST_PUBS)->GetCount(), 1u);
}

TEST_F(PubObjectTest, OneSpecialWeaponIsOfferedWithoutAWarningAndDefaultsHold) {
    DebugCapture capture;
    PubObject* pub = LoadPub({PropValue::Bool("has_topsyturvy", true)});
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(pub->GetSpecialWeapon(), 8);
    EXPECT_EQ(capture.All().find("only 1 special weapon"), std::string::npos);
    EXPECT_TRUE(pub->ShouldRefillAmmo());
    EXPECT_EQ(pub->GetHealthPool(), 100);
    EXPECT_FLOAT_EQ(pub->GetHealthBarRate(), 0.5f);
    EXPECT_FLOAT_EQ(pub->GetDoorwayEntryRadius(), 40.0f);
    EXPECT_TRUE(pub->IsOpen());
    // Without bones named, the doorway and the exit are the pub's own place.
    float door[3] = {}, exit[3] = {};
    // Both arrays start as zeros, so 10 and 20 can only come from these calls.
    pub->GetDoorwayLocation(door);
    pub->GetExitLocation(exit);
    EXPECT_FLOAT_EQ(door[0], 10.0f);
    EXPECT_FLOAT_EQ(door[1], 20.0f);
    EXPECT_FLOAT_EQ(exit[0], 10.0f);
    EXPECT_FLOAT_EQ(exit[1], 20.0f);
}

TEST_F(PubObjectTest, TheOpenTriggerOpensItAndTheEntryAndExitTriggersGoOutOnce) {
    PubObject* pub = LoadPub({PropValue::Word("listen_trigger_open", 40), PropValue::Word("send_trigger_entry", 41),
                              PropValue::Word("send_trigger_exit", 42),
                              PropValue::Word("send_trigger_entry_failure", 43)});
    ASSERT_NE(pub, nullptr);
    // Naming an open trigger makes the pub start closed; the pub in the test above names none and
    // starts open.
    EXPECT_FALSE(pub->IsOpen());
    // Sent while the pub is still closed, and twice, to show that the failure trigger repeats.
    pub->SendFailureEntryTrigger();
    pub->SendFailureEntryTrigger();
    Send(40);
    EXPECT_TRUE(pub->IsOpen());
    pub->SendEntryTrigger();
    pub->SendEntryTrigger();
    pub->SendExitTrigger();
    pub->SendExitTrigger();
    // The two 43s come from the failure calls and 40 is the test's own Send; 41 and 42 appear once
    // each although both were asked for twice.
    EXPECT_EQ(Sent(), (std::vector<uint32_t>{43, 43, 40, 41, 42}));
}

}  // namespace
