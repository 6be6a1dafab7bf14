// The background pass with real background objects: scenery of behaviour
// "background" and effect objects that a script put in the background, drawn
// before the scene with the far clip of a million, objects in their sorting
// order and then effects in their sort keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/objects/object_system.h"
#include "tests/engine/gfx/gfx_test_window.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/fx_writer.h"
#include "tests/support/recording_device.h"

namespace {

class FxBackgroundTest : public SampleLevelRenderTest {
  protected:
    void BeforeGame() override {
        SampleLevelRenderTest::BeforeGame();
        m_recorder = RecordingDevice::Create(m_window.window, 64, 64);
        ASSERT_NE(m_recorder, nullptr);
    }
    void TearDown() override {
        m_game->m_fx->Clear();
        SampleLevelRenderTest::TearDown();
    }
    // The hut's model made a background effect with the sort key, at x.
    FxObject* BackgroundEffect(uint32_t key, float x) {
        FxCreateParams params;
        params.flags = FX_PLACE_POSITION;
        params.position[0] = x;
        const std::string name = "background_" + std::to_string(key);
        if (FxCreate(false, m_game->m_fx, name.c_str(), &params) == nullptr) return nullptr;
        m_game->m_fx->Update();
        FxObject* made = nullptr;
        m_game->m_objects->ForEachObject([&](Object* o) {
            if (auto* fx = dynamic_cast<FxObject*>(o); fx != nullptr && fx->GetBackgroundSortKey() == key) made = fx;
        });
        return made;
    }

    GfxTestWindow m_window;
    RecordingDevice* m_recorder = nullptr;
};

TEST_F(FxBackgroundTest, BackgroundObjectsThenEffectsInTheirOrderWithTheFarClip) {
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_1_m1", 0, false));
    std::vector<FxScriptSpec> scripts;
    for (uint32_t key : {2u, 7u}) {
        FxScriptWriter w;
        w.Create("hut").Push().Op(98).Word(key).Word(0).Pop().Wait();
        scripts.push_back({"background_" + std::to_string(key), w.Bytes()});
    }
    const std::vector<uint8_t> chunk = WriteFxChunk(scripts);
    ASSERT_TRUE(m_game->m_fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size())));
    // Made out of order: the later key first.
    FxObject* late = BackgroundEffect(7, 3.0f);
    FxObject* early = BackgroundEffect(2, 1.0f);
    ASSERT_NE(late, nullptr);
    ASSERT_NE(early, nullptr);
    KIV_Matrix at;
    const float five[3] = {5.0f, 0.0f, 0.0f};
    KIV_Matrix::SetTranslation(at, five);
    // The level's own sky comes first in the pass; the test's objects follow it.
    const size_t sky = m_renderer->GetBackgroundObjectCount();
    Object* backdrop = CreateObject("background", "hut", m_game->m_objects, &at, 1, nullptr, nullptr, nullptr, 0, 0, 1);
    ASSERT_NE(backdrop, nullptr);
    EXPECT_EQ(m_renderer->GetBackgroundObjectCount(), sky + 1);

    m_recorder->recording = true;
    Frame(RENDER_PASS_BACKGROUND);
    m_recorder->recording = false;
    const std::vector<std::string>& events = m_recorder->events;
    const auto far = std::find_if(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("projection ", 0) == 0 && std::stod(e.substr(11)) > 999000.0;
    });
    ASSERT_NE(far, events.end()) << ::testing::PrintToString(events);
    const auto back = std::find(far, events.end(), "projection 100");
    std::vector<std::string> worlds;
    for (auto e = far; e != back; ++e)
        if (e->rfind("world ", 0) == 0) worlds.push_back(e->substr(6));
    ASSERT_EQ(worlds.size(), sky + 3) << ::testing::PrintToString(events);
    EXPECT_EQ(std::vector<std::string>(worlds.begin() + long(sky), worlds.end()),
              (std::vector<std::string>{"5", "1", "3"}))
        << ::testing::PrintToString(events);

    // An ended background effect is no longer drawn; a removed one leaves the list.
    early->EndLife(false);
    EXPECT_TRUE(early->IsAlive());
    late->Remove();
    m_recorder->events.clear();
    m_recorder->recording = true;
    Frame(RENDER_PASS_BACKGROUND);
    m_recorder->recording = false;
    worlds.clear();
    for (const std::string& e : m_recorder->events)
        if (e.rfind("world ", 0) == 0) worlds.push_back(e.substr(6));
    ASSERT_EQ(worlds.size(), sky + 1);
    EXPECT_EQ(worlds.back(), "5");
}

}  // namespace
