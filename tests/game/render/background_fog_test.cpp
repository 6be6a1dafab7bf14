// A background object's "fog" switches fog for its template's mesh parts:
// without it, scenery beyond the fog keeps its own colour.
#include <gtest/gtest.h>

#include "tests/game/render/effects_fixture.h"

namespace {

TEST_F(EffectsLevelTest, BackgroundSceneryIsFoggedOnlyWhenItAsks) {
    const struct {
        int32_t fog;
        uint32_t seen;
    } cases[] = {{0, kPlateRed & 0xFFFFFF}, {1, 0x0000FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fog);
        LoadLevel(
            {PlaceInstance("sky", 0, 0, -5)},
            {{"sky_props", {PropValue::String("behavior", "background"), PropValue::Int("fog", c.fog)}}},
            {{"sky", {"plate_ref"}, {"plate_lod0"}, "sky_props"}});
        m_device->BeginScene();
        m_device->Clear(0xFF000000u);
        LookDown(0, 0, 0);
        const float blue[3] = {0.0f, 0.0f, 1.0f};
        m_device->SetFog(1.0f, 2.0f, blue);  // the plate, 5 away, lies beyond the fog
        m_renderer->DrawPasses(RENDER_PASS_BACKGROUND, 0.0f, 0);
        m_device->EndScene();
        EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), c.seen)) << std::hex << Pixel(0.5f, 0.5f);
    }
}

}  // namespace
