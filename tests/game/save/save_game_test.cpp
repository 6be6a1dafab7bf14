// Saving and loading the sample mission in a game under test: the restored
// world matches the saved one, and saves that cannot be used change nothing.
#include "game/save/save_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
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
#include "tests/support/savefile_writer.h"
#include "tools/sample/sample_data.h"

namespace {

// Said when a sound does not start: the audio layer found no device to play on.
constexpr const char* kNoSoundDevice =
    "no sound started: OpenAL Soft opened no device (test programs default ALSOFT_DRIVERS to \"null\"; "
    "a driver named in the environment may have none here)";

struct ObjectState {
    uint32_t instance;
    float at[3];
    float health;
    int32_t aiState;
};

class SaveGameTest : public ::testing::Test {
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

    // The first object of the level made from the template (one with a body
    // when asked), or null.
    Object* FirstOf(const std::string& templateName, bool withBody = false) {
        Object* found = nullptr;
        m_game->m_objects->ForEachObject([&](Object* o) {
            if (found == nullptr && o->GetTemplateName() == templateName &&
                (!withBody || o->GetBody() != nullptr))
                found = o;
        });
        return found;
    }
    // The object with the instance number, or null.
    Object* ByInstance(uint32_t instance) {
        Object* found = nullptr;
        m_game->m_objects->ForEachObject([&](Object* o) {
            if (o->GetInstanceNumber() == instance) found = o;
        });
        return found;
    }

    // Every saved object of the level, by instance number (placed objects only).
    std::vector<ObjectState> Snapshot() {
        std::vector<ObjectState> states;
        KIV_List* ai = m_game->m_objects->GetList(OBJLIST_AI);
        m_game->m_objects->ForEachObject([&](Object* object) {
            if (object->GetSaveId() == 0 || object->GetInstanceNumber() == 0) return;
            ObjectState s{object->GetInstanceNumber(), {}, object->GetHealth(), 0};
            object->GetLocation(s.at);
            if (object->IsInList(ai)) s.aiState = static_cast<GenericAIObject*>(object)->GetState();
            states.push_back(s);
        });
        return states;
    }

    static void ExpectSame(const std::vector<ObjectState>& a, const std::vector<ObjectState>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(a[i].instance);
            EXPECT_EQ(a[i].instance, b[i].instance);
            // Loading runs one physics step of the restored world.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[i].at[k], b[i].at[k], 0.1f);
            EXPECT_FLOAT_EQ(a[i].health, b[i].health);
            EXPECT_EQ(a[i].aiState, b[i].aiState);
        }
    }

    // Loads slot "1": the restored object of the instance has the count it
    // had before a hold the save left out, and is released once removed.
    void LoadAndExpectReleasedWhenItGoes(uint32_t instance, int32_t count) {
        ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
        Object* restored = ByInstance(instance);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->GetRefCount(), count);
        restored->Remove();
        EXPECT_TRUE(restored->IsInList(m_game->m_objects->GetList(OBJLIST_RELEASED)));
    }

    GenericAIObject* FirstSoldier() {
        KIV_List* ai = m_game->m_objects->GetList(OBJLIST_AI);
        KIV_ListIterator it;
        void* first = KIV_ListIterator::First(ai, &it);
        KIV_ListIterator::Stop(&it);
        return static_cast<GenericAIObject*>(first);
    }

    // Moves the player, hurts it and changes a soldier's state.
    void ChangeWorld(float dx, float damage, int32_t state) {
        Object* player = m_game->m_player;
        float at[3];
        player->GetLocation(at);
        at[0] += dx;
        player->SetPosition(false, at);
        DamageRecord hit{};
        hit.amount = damage;
        hit.part = -1;
        player->Damage(&hit);
        FirstSoldier()->SetState(state);
    }

    std::string SavePath(const char* slot) const {
        return m_folder.Path() + "/SavedGames/" + slot + "__savegame.dat";
    }

    // A notice as the text database gives it.
    std::u16string Notice(const char* key) const {
        const char16_t* text = m_game->m_textDatabase->Lookup(key, true);
        return text != nullptr ? text : u"(no text)";
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(SaveGameTest, ALoadedGameHasTheStateOfTheMomentOfSaving) {
    ChangeWorld(3.0f, 20.0f, AI_STATE_NONE);
    PathingGrid* grid = m_game->m_pathingGrid;
    ASSERT_NE(grid, nullptr);
    grid->SetCellBits(2, 3, 3, true);
    // A running colour effect, and the pause blur, which is never saved.
    m_game->m_postFx->AddColour(7, 0.5f, 0.25f, 0.125f, 1.0f);
    m_game->m_postFx->AddBlur(PostFxSystem::kPauseBlurId, 0.75f);
    const std::vector<ObjectState> saved = Snapshot();
    const float savedHealth = m_game->m_player->GetHealth();
    ASSERT_LT(savedHealth, 100.0f);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    ChangeWorld(-6.0f, 30.0f, 10);
    m_game->m_postFx->RemoveAll();
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_NE(m_game->m_player, nullptr);
    EXPECT_FLOAT_EQ(m_game->m_player->GetHealth(), savedHealth);
    ExpectSame(saved, Snapshot());
    // The level's grid was built anew by the reload; the saved cells came back.
    EXPECT_EQ(m_game->m_pathingGrid->GetCellBits(2, 3), 3u);
    const PostFx* colour = m_game->m_postFx->Find(7);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->type, uint32_t(POSTFX_COLOUR));
    EXPECT_FLOAT_EQ(colour->params[1], 0.25f);
    EXPECT_EQ(m_game->m_postFx->Find(PostFxSystem::kPauseBlurId), nullptr);
    EXPECT_FALSE(RestoringSavedGame());

    // The restored world saves and loads again the same.
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("2"));
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("2")) << m_game->m_saveArchive->GetError();
    ExpectSame(saved, Snapshot());
}

// A playing voice holds a reference on its owner. Sounds are not saved, so
// the saved count leaves it out: the restored object, killed, is released.
TEST_F(SaveGameTest, AnObjectThatWasPlayingASoundWhenSavedIsReleasedWhenItGoes) {
    KIV_Audio* audio = m_game->GetAudio();
    ASSERT_NE(audio, nullptr);
    Object* crate = FirstOf("crate");
    ASSERT_NE(crate, nullptr);
    const uint32_t instance = crate->GetInstanceNumber();
    const int32_t before = crate->GetRefCount();
    ASSERT_NE(audio->PlaySound("amb_wind_lp", crate, true, 0, -1, 0), 0) << kNoSoundDevice;
    ASSERT_EQ(crate->GetRefCount(), before + 1);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    // Saving gave the voice its reference back.
    EXPECT_EQ(crate->GetRefCount(), before + 1);
    LoadAndExpectReleasedWhenItGoes(instance, before);
}

// A queued force holds a reference on its object. Forces are not saved: the
// save ends them, so the saved count leaves that reference out and the
// restored object, removed, is released.
TEST_F(SaveGameTest, AnObjectPushedByAQueuedForceWhenSavedIsReleasedWhenItGoes) {
    Object* boulder = FirstOf("boulder", true);
    ASSERT_NE(boulder, nullptr);
    const uint32_t instance = boulder->GetInstanceNumber();
    const int32_t before = boulder->GetRefCount();
    const float push[3] = {0.0f, 0.0f, 50.0f};
    const int32_t index = Object::QueueBodyForce(push, boulder, 10.0f, -1, 0.0f, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(boulder->GetRefCount(), before + 1);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    EXPECT_EQ(m_game->m_objects->GetForceQueue()->GetElement(index)->object, nullptr);
    EXPECT_EQ(boulder->GetRefCount(), before);
    LoadAndExpectReleasedWhenItGoes(instance, before);
}

// A soldier steering its jet-pack flight keeps the index of its force in the
// queue. The queue is not saved: the loaded soldier keeps no index, so its
// next steer takes a force of its own rather than ending whichever force
// then sits at the index it had.
TEST_F(SaveGameTest, ALoadedSoldierSteersWithoutEndingAnotherObjectsForce) {
    GenericAIObject* soldier = FirstSoldier();
    ASSERT_NE(soldier, nullptr);
    const uint32_t instance = soldier->GetInstanceNumber();
    auto frame = [&]() {
        g_kivClock.dt = 1.0f / 30.0f;
        g_kivClock.now += g_kivClock.dt;
        m_game->m_objects->Update(g_kivClock.dt);
    };
    // High in the air, descending on the jet pack: steered every update.
    float at[3];
    soldier->GetLocation(at);
    at[2] += 100.0f;
    soldier->SetPosition(false, at);
    soldier->SetState(186);
    frame();
    ApplyForceAction* queue = m_game->m_objects->GetForceQueue();
    ASSERT_GT(queue->m_inUse, 0);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    auto* restored = dynamic_cast<GenericAIObject*>(ByInstance(instance));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->GetState(), 186);

    // Every element of the queue pushes the boulder.
    queue = m_game->m_objects->GetForceQueue();
    Object* boulder = FirstOf("boulder", true);
    ASSERT_NE(boulder, nullptr);
    const float push[3] = {0.0f, 0.0f, 1.0f};
    std::vector<int32_t> pushes;
    for (int32_t index; (index = Object::QueueForce(push, 0, boulder, -1, 100.0f, -1, 0.0f)) >= 0;)
        pushes.push_back(index);
    ASSERT_EQ(int32_t(pushes.size()), queue->m_capacity);
    frame();
    for (int32_t index : pushes) EXPECT_EQ(queue->GetElement(index)->object, boulder) << index;
}

// The owners of the playing voices, for one count.
std::vector<void*> g_soundOwners;
void KeepSoundOwner(void* owner) {
    g_soundOwners.push_back(owner);
}

// A sounding alarm's siren is saved with the world but its sound is not:
// loading starts the siren again, in place of the silent one that came
// back, so the alarm has one siren and it sounds.
TEST_F(SaveGameTest, ASoundingAlarmHasOneSoundingSirenAfterALoad) {
    FxSystem* fx = m_game->m_fx;
    KIV_Audio* audio = m_game->GetAudio();
    ASSERT_NE(audio, nullptr);
    Object* hut = FirstOf("hut");
    ASSERT_NE(hut, nullptr);
    const uint32_t instance = hut->GetInstanceNumber();
    // Sounded as an alarm marker sounds it.
    FxCreateParams locked;
    locked.flags = FX_PLACE_LOCKED;
    locked.object = hut;
    locked.parentBone = "null";
    ASSERT_NE(FxCreate(false, fx, "fx_siren", &locked), nullptr);
    hut->AddToList(m_game->m_objects->GetList(OBJLIST_ALARMS));
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            g_kivClock.dt = 1.0f / 60.0f;
            g_kivClock.now += g_kivClock.dt;
            fx->Update();
            m_game->m_objects->Update(g_kivClock.dt);
        }
    };
    // The sirens of an alarm, and the siren objects among the voices' owners.
    auto sirens = [&](Object* alarm, int* sounding) {
        int n = 0;
        *sounding = 0;
        g_soundOwners.clear();
        audio->ForEachSoundOwner(&KeepSoundOwner);
        for (FxData* f = fx->GetFirstRunning(); f != nullptr; f = fx->GetNextRunning(f)) {
            if (f->pGameLockParent != alarm || std::string(f->fxName) != "fx_siren") continue;
            ++n;
            KIV_ListIterator it;
            for (void* o = f->logList != nullptr ? KIV_ListIterator::First(f->logList, &it) : nullptr;
                 o != nullptr; o = KIV_ListIterator::Next(&it))
                *sounding += int(std::count(g_soundOwners.begin(), g_soundOwners.end(), o));
        }
        return n;
    };
    run(5);
    int sounding = 0;
    ASSERT_EQ(sirens(hut, &sounding), 1);
    ASSERT_EQ(sounding, 1) << kNoSoundDevice;
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    Object* restored = ByInstance(instance);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->IsInList(m_game->m_objects->GetList(OBJLIST_ALARMS)));
    run(5);
    EXPECT_EQ(sirens(restored, &sounding), 1);
    EXPECT_EQ(sounding, 1);
    // Loaded again, still one.
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1"));
    restored = ByInstance(instance);
    ASSERT_NE(restored, nullptr);
    run(5);
    EXPECT_EQ(sirens(restored, &sounding), 1);
    EXPECT_EQ(sounding, 1);
}

// The reloaded level puts every body into the world with its own collision
// layer; the saved layer replaces it afterwards. The world's pairs are
// filtered again before the first step, so a boulder saved on the layer that
// meets nothing falls through the ground it rested on when loaded.
TEST_F(SaveGameTest, ALoadedBodyMeetsOnlyWhatItsSavedLayerMeets) {
    constexpr uint32_t kMeetsNothing = 0x4000;
    Object* boulder = FirstOf("boulder", true);
    ASSERT_NE(boulder, nullptr);
    const uint32_t instance = boulder->GetInstanceNumber();
    const uint32_t ownLayer = boulder->GetCollisionLayer(nullptr);
    ASSERT_NE(ownLayer, kMeetsNothing);
    auto step = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            g_kivClock.dt = 1.0f / 60.0f;
            g_kivClock.now += g_kivClock.dt;
            m_game->m_physics->Step(1, g_kivClock.dt);
            m_game->m_objects->Update(g_kivClock.dt);
        }
    };
    step(60);
    float rest[3];
    boulder->GetLocation(rest);
    boulder->SetCollisionLayer(kMeetsNothing, nullptr);
    // Awake, so that it goes on moving after the load.
    const float nudge[3] = {0.0f, 0.0f, 0.1f};
    m_game->m_physics->SetBodyLinearVelocity(boulder->GetBody(), nudge);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    Object* restored = ByInstance(instance);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetCollisionLayer(nullptr), kMeetsNothing);
    step(60);
    float fell[3];
    restored->GetLocation(fell);
    EXPECT_LT(fell[2], rest[2] - 2.0f);
}

TEST_F(SaveGameTest, TheHeaderNamesTheLevelAndHoldsAThumbnailOfTheFixedSize) {
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    SaveHeader header;
    std::vector<uint8_t> thumbnail;
    ASSERT_TRUE(m_game->m_saveArchive->ReadHeader(&header, u"1", true, &thumbnail));
    EXPECT_STREQ(header.levelName, "lev_1_m1");
    EXPECT_EQ(header.difficulty, m_game->m_difficulty);
    EXPECT_EQ(header.width, 128u);
    EXPECT_EQ(header.height, 76u);
    ASSERT_EQ(thumbnail.size(), 128u * 76u * 4u);
    for (size_t i = 3; i < thumbnail.size(); i += 4) ASSERT_EQ(thumbnail[i], 255) << i;
    EXPECT_TRUE(m_game->m_saveArchive->CheckSave(u"1"));
    EXPECT_FALSE(m_game->m_saveArchive->CheckSave(u"9"));
}

TEST_F(SaveGameTest, ASaveOfChangedLevelFilesIsListedButRefusedAndTheGameRunsOn) {
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    // One of the level's ".big" files grows.
    std::ofstream(m_folder.Path() + "/lev_1_m1/lev_1_m1.big", std::ios::app) << "more";
    SaveHeader header;
    EXPECT_TRUE(m_game->m_saveArchive->ReadHeader(&header, u"1", false, nullptr));
    EXPECT_FALSE(m_game->m_saveArchive->CheckSave(u"1"));
    Object* player = m_game->m_player;
    EXPECT_FALSE(m_game->m_saveArchive->LoadGame("1"));
    EXPECT_NE(std::string(m_game->m_saveArchive->GetError()).find("changed"), std::string::npos);
    EXPECT_EQ(m_game->m_player, player);  // not reloaded
}

TEST_F(SaveGameTest, ADamagedBodyAfterTheReloadGivesACleanStartOfTheLevel) {
    ChangeWorld(3.0f, 20.0f, AI_STATE_NONE);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    // Rewrite the save with its body cut short: the header still passes.
    void* content = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(ReadSlotFile(u"1", "savegame.dat", &content, &size));
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(content), static_cast<uint8_t*>(content) + size);
    KIV_Memory::Global().Free(content);
    const size_t head = SAVE_HEADER_SIZE + 128 * 76 * 4;
    ASSERT_GT(bytes.size(), head + 64);
    bytes.resize(bytes.size() - 40);
    ASSERT_TRUE(WriteSlotFile(u"1", "savegame.dat", bytes.data(), uint32_t(bytes.size())));

    EXPECT_FALSE(m_game->m_saveArchive->LoadGame("1"));
    EXPECT_NE(std::string(m_game->m_saveArchive->GetError()).find("ends early"), std::string::npos)
        << m_game->m_saveArchive->GetError();
    // The level started again, with a notice: its player is back at full health.
    ASSERT_GT(m_game->m_messageLines->GetLineCount(), 0);
    EXPECT_EQ(std::u16string(m_game->m_messageLines->GetLine(0)), Notice("ui_notify_badLoad"));
    ASSERT_NE(m_game->m_player, nullptr);
    EXPECT_FLOAT_EQ(m_game->m_player->GetHealth(), m_game->m_player->GetMaxHealth());
    EXPECT_FALSE(RestoringSavedGame());
}

// Wherever the body fails after the reload (the hook signature, an object's
// record half way, the last records), the objects not read through are
// taken apart cleanly and the level starts again with a notice.
TEST_F(SaveGameTest, ABodyFailingAnywhereAfterTheReloadGivesACleanStartOfTheLevel) {
    ChangeWorld(3.0f, 20.0f, AI_STATE_NONE);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    void* content = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(ReadSlotFile(u"1", "savegame.dat", &content, &size));
    const std::vector<uint8_t> good(static_cast<uint8_t*>(content), static_cast<uint8_t*>(content) + size);
    KIV_Memory::Global().Free(content);
    // The body: N, N ids, S, S bytes of texts, the hook signature, the records.
    const size_t body = SAVE_HEADER_SIZE + 128 * 76 * 4;
    auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, good.data() + at, 4);
        return v;
    };
    const size_t texts = body + 4 + 4 * size_t(word(body));
    const size_t signature = texts + 4 + word(texts);
    ASSERT_LT(signature + 4, good.size());
    struct Case {
        const char* what;
        size_t cut;        // the body ends here (0: kept whole)
        size_t flip;       // this byte is changed (0: none)
    } cases[] = {
        {"another hook signature", 0, signature},
        {"cut after the first records", signature + 4 + (good.size() - signature) / 8, 0},
        {"cut half way", signature + 4 + (good.size() - signature) / 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.cut != 0) bytes.resize(c.cut);
        if (c.flip != 0) bytes[c.flip] ^= 0x5A;
        ASSERT_TRUE(WriteSlotFile(u"1", "savegame.dat", bytes.data(), uint32_t(bytes.size()))) << c.what;
        m_game->m_messageLines->Clear();
        EXPECT_FALSE(m_game->m_saveArchive->LoadGame("1")) << c.what;
        ASSERT_GT(m_game->m_messageLines->GetLineCount(), 0) << c.what;
        EXPECT_EQ(std::u16string(m_game->m_messageLines->GetLine(0)), Notice("ui_notify_badLoad")) << c.what;
        ASSERT_NE(m_game->m_player, nullptr) << c.what;
        EXPECT_FLOAT_EQ(m_game->m_player->GetHealth(), m_game->m_player->GetMaxHealth()) << c.what;
        EXPECT_FALSE(RestoringSavedGame()) << c.what;
        // The started level runs.
        for (int i = 0; i < 5; ++i) m_game->m_objects->Update(1.0f / 30.0f);
    }
}

TEST_F(SaveGameTest, AFailedSaveKeepsThePreviousSave) {
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1"));
    std::ifstream in(SavePath("1"), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Nothing runs: the save is refused.
    m_game->UnloadLevel();
    EXPECT_FALSE(m_game->m_saveArchive->SaveGame("1"));
    std::ifstream again(SavePath("1"), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ(before, after);
}

TEST_F(SaveGameTest, QuickLoadWaitsForASaveInTheChosenSlot) {
    SaveArchive* archive = m_game->m_saveArchive;
    archive->ChooseSlot(2, nullptr);
    EXPECT_EQ(archive->GetChosenSlot(), 2);
    EXPECT_NE(archive->GetSaveFlags() & SaveArchive::SAVE_FLAG_SLOT_CHOSEN, 0u);
    EXPECT_FALSE(archive->QuickLoadAvailable(nullptr, 0, false));
    archive->QuickLoad();  // refused, with a notice
    ASSERT_GT(m_game->m_messageLines->GetLineCount(), 0);
    EXPECT_EQ(std::u16string(m_game->m_messageLines->GetLine(0)), Notice("ui_notify_badQuickload"));
    ASSERT_TRUE(archive->SaveGame(u"2"));
    char16_t name[8];
    EXPECT_TRUE(archive->QuickLoadAvailable(name, 8, true));
    EXPECT_EQ(std::u16string(name), u"2");
    // A new game forgets it; a slot outside 1..6 chooses nothing.
    archive->ChooseSlot(7, nullptr);
    EXPECT_EQ(archive->GetChosenSlot(), 0);
    EXPECT_FALSE(archive->QuickLoadAvailable(nullptr, 0, false));
}

TEST_F(SaveGameTest, HeadersOutsideTheirLimitsAreRefused) {
    SaveHeader good;
    std::strcpy(good.levelName, "lev_1_m1");
    uint8_t bytes[SAVE_HEADER_SIZE];
    good.Encode(bytes);
    SaveHeader read;
    ASSERT_TRUE(read.Decode(bytes, nullptr));
    EXPECT_STREQ(read.levelName, "lev_1_m1");
    struct Case {
        const char* what;
        size_t at;
        const char* bytes;
        size_t n;
    } cases[] = {
        {"a name that leaves the data folder", 0, "../x\0", 5},
        {"a name of another saved game", 0, "-1\0", 3},
        {"a thumbnail of another width", 284, "\x7f\0\0\0", 4},
        {"a thumbnail of another height", 288, "\x4d\0\0\0", 4},
        {"a difficulty out of range", 264, "\x04\0\0\0", 4},
    };
    for (const Case& c : cases) {
        uint8_t copy[SAVE_HEADER_SIZE];
        std::memcpy(copy, bytes, sizeof(copy));
        std::memcpy(copy + c.at, c.bytes, c.n);
        const char* why = nullptr;
        EXPECT_FALSE(read.Decode(copy, &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    // A name without its terminator.
    uint8_t unterminated[SAVE_HEADER_SIZE];
    std::memcpy(unterminated, bytes, sizeof(unterminated));
    std::memset(unterminated, 'a', SAVE_LEVEL_NAME_BYTES);
    EXPECT_FALSE(read.Decode(unterminated, nullptr));
    EXPECT_EQ(read.levelName[SAVE_LEVEL_NAME_BYTES - 1], 0);
}

// After a load every soldier holds its own bow again: the weapon bag is
// saved with the soldier, so its weapon comes back in the bag (held once,
// by the bag) rather than as an object no one holds, which was never
// released and left the soldier with nothing to fire or drop.
TEST_F(SaveGameTest, EverySoldierHoldsItsBowInItsBagAgainAfterALoad) {
    auto bows = [&]() {
        std::vector<std::pair<uint32_t, Object*>> held;
        size_t loose = 0;
        m_game->m_objects->ForEachObject([&](Object* o) {
            if (std::strcmp(o->GetTemplateName(), "grunt_bow") == 0) ++loose;
            if (std::strcmp(o->GetTemplateName(), "Grunt_Soldier") != 0) return;
            auto* soldier = dynamic_cast<GenericAIObject*>(o);
            if (soldier != nullptr) held.emplace_back(o->GetInstanceNumber(), soldier->GetWeaponBag().GetCurrentWeapon());
        });
        return std::make_pair(held, loose);
    };
    const auto [before, made] = bows();
    ASSERT_GE(before.size(), 2u);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    const auto [after, remade] = bows();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(remade, made) << "bows in the level";
    for (const auto& [instance, bow] : after) {
        SCOPED_TRACE(instance);
        ASSERT_NE(bow, nullptr);
        EXPECT_STREQ(bow->GetTemplateName(), "grunt_bow");
        EXPECT_EQ(bow->GetRefCount(), 1);
    }
}

}  // namespace

// The effects of the moment of saving: the running effects, the effect
// objects with their particle emitters, the live particles, the streamers and
// the decals; and the Game's own state, its timers kept relative to now.
TEST_F(SaveGameTest, EffectsStreamersDecalsAndTheGamesStateComeBackAsTheyWere) {
    FxSystem* fx = m_game->m_fx;
    ASSERT_NE(fx, nullptr);
    FxCreateParams at;
    at.flags = FX_PLACE_POSITION;
    at.position[0] = 10.0f;
    at.position[1] = -4.0f;
    ASSERT_NE(FxCreate(false, fx, "ear_sparks", &at), nullptr);
    at.position[0] = 0.0f;
    ASSERT_NE(FxCreate(false, fx, "keg_blast", &at), nullptr);
    for (int i = 0; i < 30; ++i) {
        g_kivClock.dt = 1.0f / 60.0f;
        g_kivClock.now += g_kivClock.dt;
        fx->Update();
        m_game->m_objects->Update(g_kivClock.dt);
        m_game->m_streamers->Update(g_kivClock.dt);
    }
    struct EffectsState {
        uint32_t running = 0;
        std::vector<std::vector<float>> particles;  // per pool: x, y, z, life of each in order
        uint32_t streamers = 0, streamerPoints = 0;
        uint32_t decals = 0, decalVertices = 0;
        std::vector<std::string> objects;  // effect objects with their particle emitters in use
    };
    auto snapshot = [&]() {
        EffectsState s;
        s.running = fx->GetRunningCount();
        for (int i = 0; i < FX_POOL_COUNT; ++i) {
            s.particles.emplace_back();
            ParticlePool* pool = fx->GetParticlePool(i);
            for (T_Particle* p = pool->First(); p != nullptr; p = pool->Next(p))
                s.particles.back().insert(s.particles.back().end(), {p->position[0], p->position[1], p->position[2],
                                                                     p->lifetime});
        }
        for (Streamer* st = m_game->m_streamers->GetFirstActive(); st != nullptr; st = st->next) {
            ++s.streamers;
            s.streamerPoints += st->nPoints;
        }
        for (DecalObject* d = m_game->m_decals->GetActiveDecals().head; d != nullptr; d = d->next) {
            ++s.decals;
            s.decalVertices += d->nVertices;
        }
        m_game->m_objects->ForEachObject([&](Object* o) {
            auto* effect = dynamic_cast<FxObject*>(o);
            if (effect == nullptr || !effect->IsAlive()) return;
            int emitters = 0;
            for (int i = 0; effect->m_particleEmitters != nullptr && i < FX_PARTICLE_EMITTER_SLOTS; ++i)
                if ((effect->m_particleEmitters[i].flags & FX_PARTICLES_IN_USE) != 0) ++emitters;
            s.objects.push_back(std::string(effect->GetTemplateName()) + " " + std::to_string(emitters));
        });
        std::sort(s.objects.begin(), s.objects.end());
        return s;
    };
    const EffectsState saved = snapshot();
    ASSERT_GT(saved.running, 0u);
    ASSERT_FALSE(saved.particles[2].empty());
    ASSERT_GT(saved.streamers, 0u);
    ASSERT_GT(saved.decals, 0u);
    ASSERT_FALSE(saved.objects.empty());
    m_game->m_missionInfo.stats[0] = 42;
    m_game->m_aiTimers.voice.start = g_kivClock.now - 5.0f;
    // A movable body in flight keeps its velocity.
    Object* boulder = FirstOf("boulder", true);
    ASSERT_NE(boulder, nullptr);
    const uint32_t boulderInstance = boulder->GetInstanceNumber();
    const float thrown[3] = {4.0f, -2.0f, 6.0f};
    m_game->m_physics->SetBodyLinearVelocity(boulder->GetBody(), thrown);
    float place[3] = {};
    boulder->GetLocation(place);
    ASSERT_TRUE(m_game->m_saveArchive->SaveGame("1")) << m_game->m_saveArchive->GetError();

    fx->KillAll();
    m_game->m_missionInfo.stats[0] = 0;
    g_kivClock.now += 100.0f;
    ASSERT_TRUE(m_game->m_saveArchive->LoadGame("1")) << m_game->m_saveArchive->GetError();
    const EffectsState loaded = snapshot();
    EXPECT_EQ(loaded.running, saved.running);
    EXPECT_EQ(loaded.particles, saved.particles);
    EXPECT_EQ(loaded.streamers, saved.streamers);
    EXPECT_EQ(loaded.streamerPoints, saved.streamerPoints);
    EXPECT_EQ(loaded.decals, saved.decals);
    EXPECT_EQ(loaded.decalVertices, saved.decalVertices);
    EXPECT_EQ(loaded.objects, saved.objects);
    EXPECT_EQ(m_game->m_missionInfo.stats[0], 42u);
    EXPECT_NEAR(g_kivClock.now - m_game->m_aiTimers.voice.start, 5.0f, 1e-3f);
    Object* restored = ByInstance(boulderInstance);
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->GetBody(), nullptr);
    float velocity[3] = {};
    m_game->m_physics->GetBodyLinearVelocity(restored->GetBody(), velocity);
    // The load's settling step lets no time pass: the boulder is where it was
    // saved, at the velocity it had.
    float there[3] = {};
    restored->GetLocation(there);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(velocity[k], thrown[k], 1e-4f) << k;
        EXPECT_NEAR(there[k], place[k], 1e-4f) << k;
    }

    // The restored effects run on.
    for (int i = 0; i < 10; ++i) {
        g_kivClock.now += 1.0f / 60.0f;
        fx->Update();
        m_game->m_objects->Update(1.0f / 60.0f);
        m_game->m_streamers->Update(1.0f / 60.0f);
    }
    EXPECT_GT(fx->GetRunningCount(), 0u);
}
