// What the AI characters and the player add to a saved game: a soldier's
// scent trail comes back point by point (a damaged count fails the load,
// which starts the level again), the player's eight shared speed records
// are hooks that saved members (its animation channels) point at, and the
// alarm generators' controller keeps its troops, generators and spawn timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "game/ai/alarm_generator.h"
#include "game/ai/generic_ai_object.h"
#include "game/level/level_manager.h"
#include "game/objects/object_system.h"
#include "game/player/player_object.h"
#include "game/save/save_archive.h"
#include "game/save/savefile.h"
#include "game/ui/message_lines.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"
#include "tests/game/save/save_test_env.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/sample_data_cache.h"
#include "tools/sample/sample_data.h"

namespace {

using Trail = std::vector<std::vector<float>>;

class SaveHooksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { SuiteSampleData::Write(); }
    static void TearDownTestSuite() { SuiteSampleData::Drop(); }

    void SetUp() override {
        InstallLoadingClock();
        std::string error;
        ASSERT_TRUE(SuiteSampleData::CopyTo(m_folder.Path(), &error)) << error;
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
        ASSERT_NE(m_game->m_player, nullptr);
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }

    // The level's placed soldiers, in list order.
    std::vector<GenericAIObject*> Soldiers() {
        std::vector<GenericAIObject*> soldiers;
        KIV_List* ai = m_game->m_objects->GetList(OBJLIST_AI);
        KIV_ListIterator it;
        for (void* o = KIV_ListIterator::First(ai, &it); o != nullptr; o = KIV_ListIterator::Next(&it))
            if (static_cast<Object*>(o)->GetInstanceNumber() != 0) soldiers.push_back(static_cast<GenericAIObject*>(o));
        return soldiers;
    }
    GenericAIObject* Soldier(uint32_t instance) {
        for (GenericAIObject* s : Soldiers())
            if (s->GetInstanceNumber() == instance) return s;
        return nullptr;
    }
    static Trail TrailOf(const GenericAIObject* soldier) {
        Trail trail;
        for (int32_t i = 0; i < soldier->GetScentPointCount(); ++i) {
            std::vector<float> p(3);
            soldier->GetScentPoint(i, p.data());
            trail.push_back(p);
        }
        return trail;
    }
    static void Lay(GenericAIObject* soldier, const Trail& trail) {
        soldier->EnableScentTrail(true);
        soldier->ClearScentTrail();
        for (const std::vector<float>& p : trail) soldier->AddScentPoint(p.data());
    }

    // The notice a failed load shows, as the text database gives it.
    std::u16string LoadFailedNotice() const {
        const char16_t* text = m_game->m_textDatabase->Lookup("ui_notify_badLoad", true);
        return text != nullptr ? text : u"(no text for ui_notify_badLoad)";
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(SaveHooksTest, ScentTrailsComeBackPointByPoint) {
    const std::vector<GenericAIObject*> soldiers = Soldiers();
    ASSERT_GE(soldiers.size(), 2u);
    // A full trail of 101 points on one soldier, none on the next.
    Trail full;
    for (int i = 0; i < 101; ++i) full.push_back({float(i) * 1.5f, -float(i), 0.25f * float(i % 7)});
    Lay(soldiers[0], full);
    ASSERT_EQ(soldiers[0]->GetScentPointCount(), 101);
    const uint32_t tracker = soldiers[0]->GetInstanceNumber();
    const uint32_t other = soldiers[1]->GetInstanceNumber();
    ASSERT_EQ(soldiers[1]->GetScentPointCount(), 0);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    Lay(soldiers[0], {{9.0f, 9.0f, 9.0f}});
    Lay(soldiers[1], {{1.0f, 2.0f, 3.0f}});
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_NE(Soldier(tracker), nullptr);
    ASSERT_NE(Soldier(other), nullptr);
    EXPECT_EQ(TrailOf(Soldier(tracker)), full);
    EXPECT_EQ(Soldier(other)->GetScentPointCount(), 0);
    // The restored trail goes on as any trail: the 102nd point starts it again.
    const float next[3] = {5.0f, 6.0f, 7.0f};
    Soldier(tracker)->AddScentPoint(next);
    EXPECT_EQ(Soldier(tracker)->GetScentPointCount(), 1);
}

TEST_F(SaveHooksTest, AScentTrailLongerThanATrailMayBeFailsTheLoadAndTheLevelStartsAgain) {
    GenericAIObject* soldier = Soldiers().at(0);
    const uint32_t instance = soldier->GetInstanceNumber();
    const Trail marked = {{1234.5f, -777.25f, 42.125f}, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}};
    Lay(soldier, marked);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    // The soldier's count stands just before its first point.
    void* content = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(ReadSlotFile(u"1", "savegame.dat", &content, &size));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(content), static_cast<uint8_t*>(content) + size);
    KIV_Memory::Global().Free(content);
    uint8_t pattern[16];
    const uint32_t three = 3;
    std::memcpy(pattern, &three, 4);
    std::memcpy(pattern + 4, marked[0].data(), 12);
    const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + sizeof(pattern));
    ASSERT_NE(at, bytes.end());
    ASSERT_EQ(std::search(at + 1, bytes.end(), pattern, pattern + sizeof(pattern)), bytes.end());
    const uint32_t tooMany = 102;
    std::memcpy(&*at, &tooMany, 4);
    ASSERT_TRUE(WriteSlotFile(u"1", "savegame.dat", bytes.data(), uint32_t(bytes.size())));

    EXPECT_FALSE(m_game->m_saveArchive->LoadGame("1"));
    EXPECT_NE(std::string(m_game->m_saveArchive->GetError()).find("scent trail"), std::string::npos)
        << m_game->m_saveArchive->GetError();
    // A clean start of the level, with a notice: no soldier carries a trail.
    ASSERT_GT(m_game->m_messageLines->GetLineCount(), 0);
    EXPECT_EQ(std::u16string(m_game->m_messageLines->GetLine(0)), LoadFailedNotice());
    ASSERT_NE(Soldier(instance), nullptr);
    for (GenericAIObject* s : Soldiers()) EXPECT_EQ(s->GetScentPointCount(), 0) << s->GetInstanceNumber();
    EXPECT_FALSE(RestoringSavedGame());
}

// A record that points at the player's speed records, behind a marker the
// test finds in the body.
struct SpeedPointers {
    char marker[16];
    const SpeedInfo* records[PLAYER_SPEED_RECORDS];
};
const SaveTableEntry kSpeedPointersTable[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SpeedPointers), 1, nullptr, "SpeedPointers"},
    {SAVE_DATA, offsetof(SpeedPointers, marker), 16, 1, nullptr, "marker"},
    {SAVE_HOOK_POINTER, offsetof(SpeedPointers, records), sizeof(const SpeedInfo*), PLAYER_SPEED_RECORDS, nullptr,
     "records"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
constexpr uint32_t kSpeedPointersId = 0x80000100u;

// The player's speed record that runs (or walks) forward, backward, left or
// right, told by its direction and its default high speed (walks 4.3).
const SpeedInfo* SpeedRecord(bool walk, float x, float y) {
    for (int32_t i = 0; i < PLAYER_SPEED_RECORDS; ++i) {
        const PlayerSpeedRecord* r = PlayerObject::GetSpeedRecord(i);
        const bool walking = r->highSpeed < 10.0f;
        const bool xMatches = x == 0.0f ? r->direction[0] == 0.0f : r->direction[0] * x > 0.0f;
        const bool yMatches = r->direction[1] * y > 0.0f;
        if (walking == walk && xMatches && yMatches) return &r->info;
    }
    return nullptr;
}

TEST_F(SaveHooksTest, ThePlayersSpeedRecordsAreTheFirstHooksInTheirNamedOrder) {
    // Forward is -y; the legs of a sideways run to the left move along +x.
    const SpeedInfo* const named[PLAYER_SPEED_RECORDS] = {
        SpeedRecord(true, 0.0f, -1.0f),  SpeedRecord(true, 0.0f, 1.0f),   // g_walkFwd, g_walkBwd
        SpeedRecord(true, 1.0f, -1.0f),  SpeedRecord(true, -1.0f, -1.0f), // g_walkLeft, g_walkRight
        SpeedRecord(false, 0.0f, -1.0f), SpeedRecord(false, 0.0f, 1.0f),  // g_runFwd, g_runBwd
        SpeedRecord(false, 1.0f, -1.0f), SpeedRecord(false, -1.0f, -1.0f) // g_runLeft, g_runRight
    };
    SpeedPointers pointers{};
    std::memcpy(pointers.marker, "speed-pointers!", 16);
    for (int i = 0; i < PLAYER_SPEED_RECORDS; ++i) {
        ASSERT_NE(named[i], nullptr) << i;
        pointers.records[i] = named[i];
    }
    ASSERT_EQ(std::unique(std::begin(pointers.records), std::end(pointers.records)), std::end(pointers.records));

    SaveArchive archive;
    archive.RegisterSingleton({kSpeedPointersId, &pointers, kSpeedPointersTable, uint32_t(sizeof(pointers))});
    ASSERT_TRUE(archive.AddObject(m_game->m_player));
    ASSERT_TRUE(archive.AddRoot(kSpeedPointersId));
    SaveMemoryStream stream;
    ASSERT_TRUE(archive.SerializeBody(&stream)) << archive.GetError();
    const std::vector<uint8_t>& bytes = stream.Bytes();
    const auto at = std::search(bytes.begin(), bytes.end(), pointers.marker, pointers.marker + 16);
    ASSERT_NE(at, bytes.end());
    ASSERT_GE(size_t(bytes.end() - at), 16u + 4u * PLAYER_SPEED_RECORDS);
    for (uint32_t i = 0; i < PLAYER_SPEED_RECORDS; ++i) {
        uint32_t index = 0;
        std::memcpy(&index, &*(at + 16 + 4 * i), 4);
        EXPECT_EQ(index, i + 1) << i;
    }
}

// The player's animation channels point at its shared speed records (a
// running channel's time follows its body's speed through them): a load
// gives each channel back the record it ran with, not a channel that runs
// at the rate of none.
TEST_F(SaveHooksTest, ThePlayersAnimationChannelsComeBackWithTheirSpeedRecords) {
    const SpeedInfo* const runForward = SpeedRecord(false, 0.0f, -1.0f);
    const SpeedInfo* const walkLeft = SpeedRecord(true, 1.0f, -1.0f);
    ASSERT_NE(runForward, nullptr);
    ASSERT_NE(walkLeft, nullptr);
    m_game->m_player->GetAnimInfo(0)->speedInfo = runForward;
    m_game->m_player->GetAnimInfo(1)->speedInfo = walkLeft;
    m_game->m_player->GetAnimInfo(2)->speedInfo = nullptr;
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    for (int channel = 0; channel < 3; ++channel)
        m_game->m_player->GetAnimInfo(channel)->speedInfo = runForward;
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_NE(m_game->m_player, nullptr);
    EXPECT_EQ(m_game->m_player->GetAnimInfo(0)->speedInfo, runForward);
    EXPECT_EQ(m_game->m_player->GetAnimInfo(1)->speedInfo, walkLeft);
    EXPECT_EQ(m_game->m_player->GetAnimInfo(2)->speedInfo, nullptr);
}

// A soldier's channels point at its own speed records (its run's, or the
// mirrored copy a backwards play makes): a load points them at the loaded
// soldier's records again, so its run cycle keeps its rate.
TEST_F(SaveHooksTest, ASoldiersAnimationChannelsComeBackWithItsOwnSpeedRecords) {
    const std::vector<GenericAIObject*> soldiers = Soldiers();
    ASSERT_GE(soldiers.size(), 2u);
    const uint32_t forward = soldiers[0]->GetInstanceNumber(), backward = soldiers[1]->GetInstanceNumber();
    soldiers[0]->PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
    soldiers[1]->PlayAnimType(AI_ANIM_RUN, true, true, false, false, 0);
    const SpeedInfo* const run = soldiers[0]->GetAnimTypeOffset(AI_ANIM_RUN);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(soldiers[0]->GetAnimInfo(0)->speedInfo, run);
    const float axis = run->axis[1];
    ASSERT_NE(axis, 0.0f);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    GenericAIObject* const ahead = Soldier(forward);
    GenericAIObject* const back = Soldier(backward);
    ASSERT_NE(ahead, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ahead->GetAnimInfo(0)->speedInfo, ahead->GetAnimTypeOffset(AI_ANIM_RUN));
    const SpeedInfo* const mirrored = back->GetAnimInfo(0)->speedInfo;
    ASSERT_NE(mirrored, nullptr);
    EXPECT_NE(mirrored, back->GetAnimTypeOffset(AI_ANIM_RUN));
    EXPECT_FLOAT_EQ(mirrored->axis[1], -axis) << "the mirrored copy runs against the record's axis";
}

// --- The alarm generators' controller ----------------------------------------------------------

class AlarmSaveTest : public SaveHooksTest {
  protected:
    static constexpr float kTimer = 1234.0625f;

    void SetUp() override {
        SaveHooksTest::SetUp();
        m_controller = AlarmGeneratorController::Get();
        ASSERT_NE(m_controller, nullptr);
        m_objects = m_game->m_objects;
        m_objects->ForEachObject([this](Object* object) {
            if (auto* generator = dynamic_cast<AlarmGenerator*>(object)) m_generator = generator;
        });
        ASSERT_NE(m_generator, nullptr);
        ASSERT_TRUE(m_generator->HasDistanceLimit());
        // Two troops out of the one generator, and a running timer.
        m_controller->Register(m_generator);
        for (int i = 0; i < 2; ++i) ASSERT_NE(m_controller->SpawnTroop(m_generator), nullptr);
        m_controller->GetData().m_timer = kTimer;
    }
    static std::vector<Object*> Members(KIV_List* list) { return AlarmGeneratorController::Members(list); }
    static std::vector<float> Place(Object* object) {
        std::vector<float> at(3);
        object->GetLocation(at.data());
        return at;
    }

    // The saved body, and where the controller's timer stands in it.
    std::vector<uint8_t> SavedBody(size_t* timerAt) {
        void* content = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(ReadSlotFile(u"1", "savegame.dat", &content, &size));
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(content), static_cast<uint8_t*>(content) + size);
        KIV_Memory::Global().Free(content);
        uint8_t pattern[4];
        std::memcpy(pattern, &kTimer, 4);
        const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + 4);
        EXPECT_NE(at, bytes.end());
        EXPECT_EQ(std::search(at + 1, bytes.end(), pattern, pattern + 4), bytes.end());
        *timerAt = size_t(at - bytes.begin());
        return bytes;
    }

    AlarmGeneratorController* m_controller = nullptr;
    AlarmGenerator* m_generator = nullptr;
    ObjectSystem* m_objects = nullptr;
};

TEST_F(AlarmSaveTest, TheControllerKeepsItsTroopsGeneratorsAndTimer) {
    const std::vector<Object*> troops = Members(m_controller->GetData().m_aiList);
    ASSERT_EQ(troops.size(), 2u);
    std::vector<std::string> kinds;
    std::vector<std::vector<float>> places;
    for (Object* troop : troops) {
        kinds.push_back(troop->GetTemplateName());
        places.push_back(Place(troop));
    }
    const uint32_t generatorInstance = m_generator->GetInstanceNumber();
    ASSERT_NE(generatorInstance, 0u);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    // Changed after saving: a third troop, another timer.
    ASSERT_NE(m_controller->SpawnTroop(m_generator), nullptr);
    m_controller->GetData().m_timer = 0.5f;
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();

    AlarmGeneratorController* controller = AlarmGeneratorController::Get();
    ASSERT_NE(controller, nullptr);
    const AlarmGeneratorControllerData& data = controller->GetData();
    EXPECT_EQ(data.m_timer, kTimer);
    const std::vector<Object*> restored = Members(data.m_aiList);
    ASSERT_EQ(restored.size(), 2u);
    for (size_t i = 0; i < restored.size(); ++i) {
        EXPECT_EQ(std::string(restored[i]->GetTemplateName()), kinds[i]) << i;
        // Where it was; the settling step after a load may move it a little.
        const std::vector<float> at = Place(restored[i]);
        EXPECT_EQ(at[0], places[i][0]) << i;
        EXPECT_EQ(at[1], places[i][1]) << i;
        EXPECT_NEAR(at[2], places[i][2], 0.1f) << i;
        EXPECT_TRUE(restored[i]->IsAlive()) << i;
    }
    EXPECT_EQ(Members(data.m_maxDistList), restored);
    const std::vector<Object*> generators = Members(data.m_generatorList);
    ASSERT_EQ(generators.size(), 1u);
    EXPECT_EQ(generators[0]->GetInstanceNumber(), generatorInstance);
    EXPECT_EQ(data.m_lastUsed[0], generators[0]);
    EXPECT_EQ(data.m_lastUsed[1], generators[0]);
    EXPECT_EQ(data.m_lastUsed[2], nullptr);
    // The troops are members of the lists again: one that goes leaves them.
    restored[0]->Remove();
    EXPECT_EQ(Members(data.m_aiList), std::vector<Object*>{restored[1]});
    EXPECT_EQ(Members(data.m_maxDistList), std::vector<Object*>{restored[1]});
}

TEST_F(AlarmSaveTest, ADamagedControllerRecordFailsTheLoadAndTheLevelStartsAgain) {
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    size_t timer = 0;
    const std::vector<uint8_t> saved = SavedBody(&timer);
    ASSERT_GE(timer, 32u);
    // After the timer: the last-used entries; before it: the generator list
    // (1, generator), the troops (2, a, b) and the distant troops (2, a, b).
    auto word = [&](const std::vector<uint8_t>& bytes, ptrdiff_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + timer + offset, 4);
        return value;
    };
    ASSERT_EQ(word(saved, -8), 1u);
    ASSERT_EQ(word(saved, -20), 2u);
    ASSERT_EQ(word(saved, -32), 2u);
    const uint32_t troop = word(saved, -16);
    const float notANumber = std::nanf("");
    uint32_t nanWord = 0;
    std::memcpy(&nanWord, &notANumber, 4);
    struct Case {
        const char* what;
        ptrdiff_t offset;
        uint32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"a troop as the newest generator", 4, troop, "names no generator"},
        {"a troop in the generator list", -4, troop, "names no generator"},
        {"one troop twice", -12, troop, "names an object twice"},
        {"a timer that is no number", 0, nanWord, "no number"},
        {"an index past the objects", 4, 0xFFFFu, "outside the object table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = saved;
        std::memcpy(bytes.data() + timer + c.offset, &c.value, 4);
        ASSERT_TRUE(WriteSlotFile(u"1", "savegame.dat", bytes.data(), uint32_t(bytes.size())));
        EXPECT_FALSE(m_game->m_saveArchive->LoadGame("1"));
        EXPECT_NE(std::string(m_game->m_saveArchive->GetError()).find(c.error), std::string::npos)
            << m_game->m_saveArchive->GetError();
        // A clean start: the level's controller without troops.
        AlarmGeneratorController* controller = AlarmGeneratorController::Get();
        ASSERT_NE(controller, nullptr);
        EXPECT_TRUE(Members(controller->GetData().m_aiList).empty());
        EXPECT_FALSE(RestoringSavedGame());
    }
}

}  // namespace
