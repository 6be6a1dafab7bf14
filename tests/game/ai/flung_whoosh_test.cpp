// A flung body (or a jet-pack flier shot down) whooshes past the player: one
// of the three body whooshes starts once the body comes within 50 units of
// the player, never farther away and never twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/generic_ai_object.h"
#include "tests/game/effects/fx_fixture.h"

namespace {

class FlungProbe : public GenericAIObject {
  public:
    using GenericAIObject::m_stateTimer;
};

class FlungWhooshTest : public FxTest {
  protected:
    void SetUp() override {
        FxTest::SetUp();
        ASSERT_TRUE(m_audio.LoadChunkBytes(WriteAudioChunk(
            {Sound("fol_body_whoosh_1"), Sound("fol_body_whoosh_2"), Sound("fol_body_whoosh_3")})));
        m_player = Make("anchor", 0.0f, 0.0f, 0.0f);
        ASSERT_NE(m_player, nullptr);
        m_game->m_player = m_player;
    }
    void TearDown() override {
        m_game->m_player = nullptr;
        FxTest::TearDown();
    }
    // A body flying along x in the state (flung, or a jet pack shot down),
    // y units to the side of the player.
    FlungProbe* Fling(float x, float y, int32_t state) {
        auto* body = new FlungProbe;
        KIV_Matrix at;
        const float position[3] = {x, y, 0.0f};
        KIV_Matrix::SetTranslation(at, position);
        body->SetIdentity(m_objects->FindTemplate("anchor"), 1, 1023, 0);
        body->Init(m_objects->FindTemplate("anchor"), &at, nullptr, nullptr);
        body->PostInit();
        body->SetFlags(OBJ_POST_INIT, true);
        body->SetState(state);
        body->m_stateTimer = 100.0f;
        return body;
    }
    // The body whooshes started so far.
    std::vector<std::string> Whooshes() const {
        std::vector<std::string> found;
        for (const std::string& name : m_audio.created)
            if (name.rfind("fol_body_whoosh_", 0) == 0) found.push_back(name);
        return found;
    }
    // Frames while the body moves along x by step each frame.
    void Fly(FlungProbe* body, int frames, float step) {
        for (int i = 0; i < frames; ++i) {
            float at[3];
            body->GetLocation(at);
            at[0] += step;
            body->SetPosition(false, at);
            Frame(1.0f / 30.0f);
        }
    }
    Object* m_player = nullptr;
};

TEST_F(FlungWhooshTest, AFlungBodyWhooshesOnceWithinFiftyUnitsOfThePlayer) {
    size_t before = 0;
    for (int32_t state : {405, 407}) {
        SCOPED_TRACE(state);
        // Passing 51 units to the side: never near enough.
        FlungProbe* wide = Fling(-100.0f, 51.0f, state);
        Fly(wide, 40, 5.0f);
        EXPECT_EQ(Whooshes().size(), before);
        wide->Remove();

        // Passing 49 units to the side: it whooshes as it comes in range, once.
        FlungProbe* close = Fling(-100.0f, 49.0f, state);
        Fly(close, 10, 5.0f);  // still more than 50 away
        EXPECT_EQ(Whooshes().size(), before);
        Fly(close, 30, 5.0f);  // in range, past the player and out again
        const std::vector<std::string> whooshes = Whooshes();
        ASSERT_EQ(whooshes.size(), before + 1);
        const std::string& name = whooshes.back();
        EXPECT_TRUE(name == "fol_body_whoosh_1" || name == "fol_body_whoosh_2" || name == "fol_body_whoosh_3")
            << name;
        Fly(close, 10, -5.0f);  // back through the player's range
        EXPECT_EQ(Whooshes().size(), before + 1);
        close->Remove();
        before = Whooshes().size();
    }
}

}  // namespace
