// GenericAIObject in a running Game with a physics world: templates of AI
// properties, a probe that shows the members the tests check, and a pathing
// grid drawn as text.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/objects/note_tracks.h"
#include "tests/game/objects/world_fixture.h"

class ProbeAI : public GenericAIObject {
  public:
    using GenericAIObject::m_baseDefendTimer;
    using GenericAIObject::m_dropPickupPct;
    using GenericAIObject::m_dropSpecificItem;
    using GenericAIObject::m_flags;
    using GenericAIObject::m_genTxt;
    using GenericAIObject::m_jumpMaxDistance;
    using GenericAIObject::m_jumpMinDistance;
    using GenericAIObject::m_lastLocTimer;
    using GenericAIObject::m_limpSpeed;
    using GenericAIObject::m_markerLastSequence;
    using GenericAIObject::m_markerLastSequence2;
    using GenericAIObject::m_moveSpeed;
    using GenericAIObject::m_patrolSpeed;
    using GenericAIObject::m_scentLastLoc;
    using GenericAIObject::m_targetLastLoc;
    using GenericAIObject::m_stateTimer2;
    using GenericAIObject::m_stickyBomb;
    using GenericAIObject::m_turboAntiGravity;
    using GenericAIObject::m_turboGlideAntiGravity;
    using GenericAIObject::m_windowObject;
    // The speed record of every animation type (none unless set).
    const SpeedInfo* GetAnimTypeOffset(int32_t) override { return speedRecord; }
    SpeedInfo* speedRecord = nullptr;
    template <class T>
    void HoldObject(T*& member, T* object) {
        Hold<T>(member, object);
    }
};

// Sends one note event word with its arguments as the note dispatch does.
inline void Send(GenericAIObject* ai, const char* text) {
    uint32_t slot = 0;
    std::string buffer(text);
    const ParsedNote* note = ParseNote(&slot, buffer.data(), "pelvis");
    ASSERT_NE(note, nullptr);
    int32_t index = 0;
    const char* keyword = GetNoteArgString(note, &index);
    ai->OnAnimEvent(nullptr, keyword, note, &index);
}

class AITest : public ObjectWorldTest {
  protected:
    void SetUp() override {
        ObjectWorldTest::SetUp();
        g_kivClock.dt = 1.0f / 30.0f;
    }
    void TearDown() override {
        m_game->m_player = nullptr;
        m_game->m_pathingGrid->Free();
        ObjectWorldTest::TearDown();
    }
    // Templates (each a movable character of radius 2) with the properties;
    // a level's templates load once.
    void Templates(const std::vector<std::pair<std::string, std::vector<PropValue>>>& specs) {
        std::vector<PropertyTableSpec> tables;
        std::vector<TemplateSpec> templates;
        for (const auto& [name, values] : specs) {
            std::vector<PropValue> all = {PropValue::Float("collision_radius", 2.0f),
                                          PropValue::Bool("movable", true),
                                          PropValue::Float("max_health", 50.0f)};
            all.insert(all.end(), values.begin(), values.end());
            tables.push_back({name + "_props", all});
            templates.push_back({name, {}, {}, name + "_props"});
        }
        ASSERT_TRUE(LoadTemplates(tables, templates));
    }
    void Grunt(std::vector<PropValue> values = {}) { Templates({{"grunt", std::move(values)}}); }
    ProbeAI* MakeAI(float x = 5.0f, float y = 5.0f, float z = 0.0f, const char* name = "grunt") {
        return Make<ProbeAI>(name, x, y, z);
    }

    // The game's grid: cell (column c, row r) is line r, character c of the
    // text; '#' is blocked. Origin (0, 0), cells of 10.
    PathingGrid* Grid(const std::vector<std::string>& rows) {
        PathingGrid* grid = m_game->m_pathingGrid;
        const float bounds[6] = {
            0.0f, 0.0f, 0.0f, 10.0f * float(rows[0].size()) - 1.0f, 10.0f * float(rows.size()) - 1.0f, 10.0f};
        EXPECT_TRUE(grid->BeginBuild(bounds));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c)
                if (rows[r][c] == '#') grid->SetCellBits(int32_t(r), int32_t(c), 1, true);
        grid->EndBuild();
        return grid;
    }

    // One frame of the AI's own processing (animation, then its update) at the clock's step.
    static void Step(Object* ai) {
        g_kivClock.now += g_kivClock.dt;
        ai->Process();
    }

    // Runs frames until the state is the one given or the time is up; the
    // states taken on the way, each once.
    std::vector<int32_t> RunStates(GenericAIObject* ai, float seconds, int32_t until = -1) {
        std::vector<int32_t> states = {ai->GetState()};
        for (float t = 0.0f; t < seconds && ai->GetState() != until; t += 1.0f / 30.0f) {
            Frame();
            if (ai->GetState() != states.back()) states.push_back(ai->GetState());
        }
        return states;
    }
};
