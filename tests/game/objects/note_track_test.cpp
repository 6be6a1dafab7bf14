/*
 * Runs animation notes through NoteTrackDispatch and watches what they do to objects, the camera
 * and the game. NotesKeyImage builds the notes as an animation holds them, and NoteObject records
 * the triggers and unknown words that reach it. Many notes end in a trigger command: it is heard
 * only if the commands before it consumed exactly their own arguments, so the recorded tags prove
 * that the reading stayed in step. The last test drives the same notes through the time steps of
 * ICData::Update.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/anim/anm_anim.h"
#include "engine/containers/kiv_list.h"
#include "engine/maplib/map_arena.h"
#include "game/objects/note_tracks.h"
#include "game/render/camera_system.h"
#include "engine/core/kiv_debug.h"
#include "tests/game/level/asset_fixture.h"
#include "tests/support/debug_capture.h"

namespace {

// An object that records the triggers offered to it and the words handed to
// it; a word "take<n>" reads n arguments.
class NoteObject : public Object {
  public:
    // Returns false so that the trigger is offered to the other objects as well; in the tag-zero
    // test one command is recorded three times, once by each of three objects.
    bool OnTrigger(Object*, uint32_t tag) override {
        if (triggers != nullptr) triggers->push_back(tag);
        return false;
    }
    // The index is shared with the dispatcher. Each argument read here moves it on, and the
    // dispatcher takes the next command from where it is left: after "take2 a b" that is the word
    // behind b.
    void OnAnimEvent(const void*, const char* keyword, const void* note, int32_t* index) override {
        std::string word = keyword;
        if (word.rfind("take", 0) == 0) {
            const int n = std::atoi(word.c_str() + 4);
            const auto* parsed = static_cast<const ParsedNote*>(note);
            // A read past the last token gives an empty string, so a closing "take1" is recorded
            // as "take1 " with a trailing space.
            for (int i = 0; i < n; ++i) word += std::string(" ") + GetNoteArgString(parsed, index);
        }
        events.push_back(word);
    }
    // Belongs to the test fixture, not to the object; null turns the recording off.
    std::vector<uint32_t>* triggers = nullptr;
    std::vector<std::string> events;
};

// A notes key in the image arena, as an animation holds one.
class NotesKeyImage {
  public:
    explicit NotesKeyImage(const std::vector<std::string>& texts) {
        // The key takes 16 bytes plus 12 for each note, so two notes need 40 bytes. The block is
        // zeroed before use, which leaves every note unparsed at first.
        m_key = static_cast<ANM_NotesKey*>(MAP_Arena::Alloc(16 + 12 * texts.size()));
        std::memset(static_cast<void*>(m_key), 0, 16 + 12 * texts.size());
        m_key->count = uint32_t(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            auto* text = static_cast<char*>(MAP_Arena::Alloc(texts[i].size() + 1));
            std::memcpy(text, texts[i].c_str(), texts[i].size() + 1);
            m_texts.push_back(text);
            m_key->notes[i].text.Set(text);
        }
    }
    ~NotesKeyImage() {
        for (char* text : m_texts) MAP_Arena::Free(text);
        MAP_Arena::Free(m_key);
    }
    const ANM_NotesKey* Key() const { return m_key; }

  private:
    ANM_NotesKey* m_key;
    std::vector<char*> m_texts;
};

class NoteTrackTest : public AssetTest {
  protected:
    void SetUp() override {
        AssetTest::SetUp();
        FixtureLevel level;
        // Note times count in thirtieths of a second: 15 is 0.5 s and 45 is 1.5 s, the two times
        // the interaction test steps across.
        level.anims[0].notes = {{15, {{"pelvis", "take0"}}}, {45, {{"", "take1 x"}}}};
        // The captain limit test creates objects from this template by name.
        level.templates.push_back({"captain", {}, {}, ""});
        ASSERT_TRUE(Load(level));
    }
    void TearDown() override {
        // The parsed notes point into the level's animation text, so they are dropped before the
        // base class takes the level down.
        FreeParsedNotes();
        AssetTest::TearDown();
    }
    // Builds the object by hand instead of through CreateObject, so that its class can be
    // NoteObject. The post-init flag is set directly.
    NoteObject* Spawn(const char* templateName = "marker", uint32_t tag = 0) {
        const ObjectTemplate* t = m_system->FindTemplate(templateName);
        auto* o = new NoteObject;
        o->triggers = &m_triggers;
        o->SetIdentity(t, 1, 1023, 0);
        o->Init(t, nullptr, nullptr, nullptr);
        o->SetFlags(OBJ_POST_INIT, true);
        o->SetTagValue(tag);
        return o;
    }
    void Run(Object* object, const std::vector<std::string>& notes) {
        NotesKeyImage key(notes);
        NoteTrackDispatch(nullptr, key.Key(), object);
    }
    uint32_t Count(int list) { return m_system->GetList(list)->GetCount(); }

    std::vector<uint32_t> m_triggers;
};

TEST_F(NoteTrackTest, CommandsInARowRunInOrder) {
    NoteObject* o = Spawn();
    // The tags must come out in this order both within one note and from one note to the next.
    Run(o, {"trigger 5 trigger 6", "TRIGGER 7"});
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{5, 6, 7}));
}

TEST_F(NoteTrackTest, OtherWordsGoToTheObjectWhichReadsItsArguments) {
    NoteObject* o = Spawn();
    Run(o, {"take2 a b trigger 3 dance take1"});
    EXPECT_EQ(o->events, (std::vector<std::string>{"take2 a b", "dance", "take1 "}));
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{3}));
}

TEST_F(NoteTrackTest, KeywordsMatchInAnyCase) {
    NoteObject* o = Spawn();
    Run(o, {"InVisible"});
    EXPECT_FALSE(o->IsVisible());
    Run(o, {"VISIBLE"});
    EXPECT_TRUE(o->IsVisible());
    Run(o, {"KILL"});
    EXPECT_FALSE(o->IsAlive());
}

TEST_F(NoteTrackTest, TaggedObjectsAreKilledOrDeactivatedWithTheirSender) {
    // With "kill_tag 0" the sender's own tag is used, which is 7 here, so all three commands must
    // hit the same two objects and spare the one tagged 8.
    const struct { const char* note; } cases[] = {{"kill_tag 0"}, {"kill_tag 7"}, {"deactivate_tag 7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        NoteObject* self = Spawn("marker", 7);
        NoteObject* same = Spawn("marker", 7);
        NoteObject* other = Spawn("marker", 8);
        Run(self, {c.note});
        EXPECT_FALSE(self->IsAlive());
        EXPECT_FALSE(same->IsAlive());
        EXPECT_TRUE(other->IsAlive());
        // Removes the survivor, so the next round starts with its own three objects.
        other->Remove();
    }
}

// Tag 0 stands for the object's own tag; an object without one would name
// every untagged object of the level. That is refused and reported, and the
// rest of the note still runs.
TEST_F(NoteTrackTest, TagZeroOfAnUntaggedObjectKillsNothing) {
    for (const char* command : {"kill_tag", "deactivate_tag"}) {
        SCOPED_TRACE(command);
        NoteObject* self = Spawn("marker", 0);
        NoteObject* untagged = Spawn("marker", 0);
        NoteObject* tagged = Spawn("marker", 7);
        DebugCapture log;
        // Each round expects exactly three entries, so those of the round before must go.
        m_triggers.clear();
        Run(self, {std::string(command) + " 0 trigger 3"});
        KIV_DebugFlush();
        EXPECT_TRUE(self->IsAlive());
        EXPECT_TRUE(untagged->IsAlive());
        EXPECT_TRUE(tagged->IsAlive());
        EXPECT_EQ(m_triggers, (std::vector<uint32_t>{3, 3, 3}));  // the rest of the note ran: all three heard it
        EXPECT_NE(log.All().find(std::string(command) + " 0 refused"), std::string::npos) << log.All();
        // An explicit tag still works.
        Run(self, {std::string(command) + " 7"});
        EXPECT_FALSE(tagged->IsAlive());
        EXPECT_TRUE(untagged->IsAlive());
        // These two would otherwise live on into the second round and hear its trigger as well,
        // making more than three entries.
        for (NoteObject* o : {self, untagged}) o->Remove();
    }
}

TEST_F(NoteTrackTest, AMaterialEffectWithoutContactStillReadsItsName) {
    NoteObject* o = Spawn();
    // There is no contact, so no effect can be chosen by material, yet the arguments must be
    // skipped. If "dust" were left unread it would be taken for the next command.
    Run(o, {"fx_material dust trigger 4", "fxlockedbone_material dust bone trigger 5", "fx smoke trigger 6"});
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(NoteTrackTest, CreatedObjectsAreCountedLockedOrPlaced) {
    NoteObject* o = Spawn();
    const uint32_t before = Count(OBJLIST_ALL);
    Run(o, {"create_object marker spine", "create_lock marker bone_a bone_b",
            "create_object no_such_template spine trigger 2"});
    // Two objects come from three commands: the unknown template makes nothing, but its two
    // arguments are still read.
    EXPECT_EQ(Count(OBJLIST_ALL), before + 2);
    // The failed create_object is counted here too, while create_lock is not.
    EXPECT_EQ(m_game->m_missionInfo.stats[1], 2u);  // both create_object commands
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{2}));
    // The locked one hangs on this object.
    uint32_t locked = 0;
    m_system->ForEachObject([&](Object* object) { locked += object->GetLockParent() == o ? 1 : 0; });
    EXPECT_EQ(locked, 1u);
}

TEST_F(NoteTrackTest, NoMoreThanTwelveCaptainsAreMade) {
    NoteObject* o = Spawn();
    for (int i = 0; i < 11; ++i) {
        NoteObject* captain = Spawn();
        captain->triggers = nullptr;
        // The limit goes by membership of this list, so objects made from the marker template fill
        // it just as well.
        captain->AddToList(m_system->GetList(OBJLIST_CAPTAINS));
    }
    // The twelfth captain is made and joins the list.
    Run(o, {"create_object_ic captain null ic_a"});
    EXPECT_EQ(Count(OBJLIST_CAPTAINS), 12u);
    const uint32_t objects = Count(OBJLIST_ALL);
    // Now none: its three arguments are read all the same; other templates are still made.
    Run(o, {"create_object_ic Captain null ic_a trigger 1", "create_rocket_captain_ic null ic_b trigger 2",
            "create_object_ic marker null ic_c"});
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Count(OBJLIST_CAPTAINS), 12u);
    EXPECT_EQ(Count(OBJLIST_ALL), objects + 1);
}

TEST_F(NoteTrackTest, CameraAndSlowMotionCommands) {
    NoteObject* o = Spawn();
    // The commands take different numbers of arguments: none for set_camera, two for slow_time and
    // one for each camera path. The trigger at the end is reached only if all of them were counted
    // right.
    Run(o, {"set_camera slow_time 0.5 2 camera_path_absolute path_a camera_path_relative path_b trigger 9"});
    EXPECT_EQ(m_game->m_camera->GetTarget(), o);
    EXPECT_EQ(m_triggers, (std::vector<uint32_t>{9}));
}

TEST_F(NoteTrackTest, InteractionAnimationsFireTheirNotesAndEndOrLoop) {
    NoteObject* o = Spawn();
    ICData ic;
    // Filled with set bits first, so that a field Init failed to clear would show up in the checks
    // below.
    std::memset(static_cast<void*>(&ic), 0xFF, sizeof(ic));
    ic.Init();
    EXPECT_EQ(ic.m_pAnim, nullptr);
    EXPECT_EQ(ic.m_animName[0], '\0');
    EXPECT_EQ(ic.m_looping + ic.m_loopSnap + ic.m_icFlags, 0u);
    EXPECT_EQ(ic.m_time + ic.m_timeLast, 0.0f);
    EXPECT_FALSE(ICData::Update(&ic, o));  // no animation
    // The walk: 2 s, notes at 0.5 s and 1.5 s.
    ic.m_pAnim = Spawn("Grunt_Soldier")->GetAnimData(0);
    ASSERT_NE(ic.m_pAnim, nullptr);
    // The step runs from 0 to 0.6 s and crosses only the note at 0.5 s. The result stays false
    // while the animation is still running.
    ic.m_time = 0.6f;
    EXPECT_FALSE(ICData::Update(&ic, o));
    EXPECT_EQ(o->events, (std::vector<std::string>{"take0"}));
    ic.m_timeLast = 0.6f;
    // From 0.6 s to 2.2 s the step crosses 1.5 s and passes the end at 2 s. Without looping, the
    // time is held at 2 s and the result is true.
    ic.m_time = 2.2f;
    EXPECT_TRUE(ICData::Update(&ic, o));
    EXPECT_EQ(o->events, (std::vector<std::string>{"take0", "take1 x"}));
    EXPECT_FLOAT_EQ(ic.m_time, 2.0f);
    // Looping with the snap: round to the start, the owner back at the start transform.
    o->events.clear();
    ic.m_looping = ic.m_loopSnap = 1;
    KIV_Matrix::SetIdentity(ic.m_startTransform);
    ic.m_startTransform.m[3] = 5.0f;
    // The flag goes together with the value written above, marking the matrix as one that has a
    // translation.
    ic.m_startTransform.flags |= KIV_MATRIX_TRANSLATION;
    ic.m_timeLast = 1.0f;
    // The step wraps around: from 1.0 s to the end it crosses 1.5 s, then from 0 to 2.6 - 2.0 =
    // 0.6 s it crosses 0.5 s. The later note therefore fires first.
    ic.m_time = 2.6f;
    EXPECT_FALSE(ICData::Update(&ic, o));
    EXPECT_EQ(o->events, (std::vector<std::string>{"take1 x", "take0"}));
    EXPECT_FLOAT_EQ(ic.m_timeLast, 0.0f);
    EXPECT_NEAR(ic.m_time, 0.6f, 1e-5f);
    float at[3];
    o->GetLocation(at);
    EXPECT_FLOAT_EQ(at[0], 5.0f);
}

}  // namespace
