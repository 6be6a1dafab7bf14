// Post effects: timed records and their evaluation into the frame's
// settings, the chain of render targets, and the blur, colour and afterburn
// passes read back from the screen.
#include "game/render/post_fx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <string>

#include "game/render/screen_pass.h"
#include "game/world/debug_channel.h"
#include "tests/game/render/render_fixture.h"

namespace {

constexpr uint32_t kOverlay = 0x103A0;  // untextured, vertex colour, blended by alpha

class PostFxTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        m_fx = m_game->m_postFx;
        m_buffers = m_game->m_postFxBuffers;
        m_game->m_options.m_enablePostFx = true;
    }
    // Evaluates the records over dt (nothing drawn).
    const PostFxSettings& Evaluate(float dt) {
        m_fx->Apply(nullptr, dt);
        return m_fx->GetSettings();
    }
    // A frame of one colour with a square of another from lo to hi (screen
    // fractions), then the pass under test.
    template <class F>
    void Picture(uint32_t background, uint32_t square, float lo, float hi, F pass) {
        m_device->BeginScene();
        m_device->Clear(background);
        BeginScreenPass(m_device, m_buffers, 0, 1);
        const float corners[4][2] = {{lo, hi}, {hi, hi}, {lo, lo}, {hi, lo}};
        DrawScreenQuad(m_buffers, ScreenQuad{kOverlay, square, nullptr}, corners);
        EndScreenPass(m_device, m_buffers);
        pass();
        m_device->EndScene();
    }

    PostFxSystem* m_fx = nullptr;
    PostFxBuffers* m_buffers = nullptr;
};

TEST_F(PostFxTest, BlursCombineByTheLargestAndFadeByTheirTiming) {
    m_fx->AddBlur(7, 0.3f);
    m_fx->AddBlur(8, 0.6f);
    m_fx->SetTiming(false, 7, 0.0f, -1.0f, 1.0f);
    m_fx->SetTiming(false, 8, 0.0f, -1.0f, 1.0f);
    EXPECT_FLOAT_EQ(Evaluate(0.0f).blur, 0.6f) << "0.6, not 0.9";
    // Held until removed, however long.
    EXPECT_FLOAT_EQ(Evaluate(100.0f).blur, 0.6f);
    EXPECT_EQ(m_fx->Find(8)->time.phase, 1u);
    // Removed with a fade, it fades over its fade out.
    m_fx->Remove(8, false);
    EXPECT_FLOAT_EQ(Evaluate(0.0f).blur, 0.6f);
    EXPECT_NEAR(Evaluate(0.75f).blur, 0.3f, 1e-5f) << "0.6 x 0.25 is below the other record";
    EXPECT_NEAR(Evaluate(0.0f).blur, 0.3f, 1e-5f);
    Evaluate(0.3f);
    EXPECT_EQ(m_fx->Find(8), nullptr);
    EXPECT_EQ(m_fx->CountActive(), 1);
    // The default timing fades in over a second; a hold of 0 goes straight on to the fade out.
    m_fx->Remove(7, true);
    m_fx->AddBlur(9, 1.0f);
    m_fx->SetTiming(true, 9, 1.0f, 0.0f, 2.0f);
    EXPECT_NEAR(Evaluate(0.5f).blur, 0.5f, 1e-5f);
    Evaluate(0.5f);
    EXPECT_EQ(m_fx->Find(9)->time.phase, 2u);
    EXPECT_NEAR(Evaluate(1.0f).blur, 0.5f, 1e-5f);
}

TEST_F(PostFxTest, NegativeFadesAreTakenAsNone) {
    m_fx->AddBlur(3, 0.8f);
    m_fx->SetTiming(true, 3, -1.0f, -1.0f, -2.0f);
    EXPECT_FLOAT_EQ(Evaluate(0.0f).blur, 0.8f) << "full at once";
    m_fx->Remove(3, false);
    EXPECT_FLOAT_EQ(Evaluate(0.0f).blur, 0.0f);
    EXPECT_EQ(m_fx->CountActive(), 0);
}

TEST_F(PostFxTest, WhilePausedOnlyRecordsThatRunWhilePausedMoveOn) {
    m_fx->AddBlur(1, 1.0f);
    m_fx->AddBlur(2, 1.0f);
    m_fx->SetRunWhilePaused(true, true, 2);
    m_game->m_missionInfo.pauseCount = 1;
    Evaluate(0.5f);
    EXPECT_FLOAT_EQ(m_fx->Find(1)->time.elapsed, 0.0f);
    EXPECT_FLOAT_EQ(m_fx->Find(2)->time.elapsed, 0.5f);
    m_game->m_missionInfo.pauseCount = 0;
    Evaluate(0.25f);
    EXPECT_FLOAT_EQ(m_fx->Find(1)->time.elapsed, 0.25f);
}

// The pause greys the frame with a blur of 0.75 that fades in over 0.1 s while paused.
TEST_F(PostFxTest, ThePauseBlurFadesInWhileTheGameIsPaused) {
    m_game->Pause(true, true);
    EXPECT_NEAR(Evaluate(0.05f).blur, 0.375f, 1e-5f);
    EXPECT_NEAR(Evaluate(0.05f).blur, 0.75f, 1e-5f);
    EXPECT_NEAR(Evaluate(10.0f).blur, 0.75f, 1e-5f);
    m_game->Pause(false, true);
    EXPECT_FLOAT_EQ(Evaluate(0.0f).blur, 0.0f);
}

TEST_F(PostFxTest, ColourSettingsTakeTheStrongestAndAFirstFactorOfOneDoesNothing) {
    m_fx->AddColour(1, 1.0f, 0.2f, 3.0f, 1.0f);  // no effect whatever the rest
    m_fx->SetTiming(true, 1, 0.0f, -1.0f, 1.0f);
    const PostFxSettings& none = Evaluate(0.0f);
    EXPECT_FLOAT_EQ(none.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(none.colour[1], 1.0f);
    EXPECT_FLOAT_EQ(none.colour[2], 0.0f);
    m_fx->AddColour(2, 0.5f, 0.8f, 0.4f, 0.3f);
    m_fx->AddColour(3, 0.7f, 0.6f, 0.2f, 0.6f);
    m_fx->SetTiming(false, 2, 0.0f, -1.0f, 1.0f);
    m_fx->SetTiming(false, 3, 0.0f, -1.0f, 1.0f);
    const PostFxSettings& set = Evaluate(0.0f);
    EXPECT_FLOAT_EQ(set.colour[0], 0.5f);
    EXPECT_FLOAT_EQ(set.colour[1], 0.6f);
    EXPECT_FLOAT_EQ(set.colour[2], 0.4f);
    EXPECT_FLOAT_EQ(set.colour[3], 0.6f);
}

TEST_F(PostFxTest, ADistanceFadeWeakensARecordAwayFromTheCamera) {
    KIV_Matrix::SetIdentity(m_game->m_cameraMat);
    m_fx->AddAfterburn(4, 0xFF8000u, 1.0f);
    m_fx->SetTiming(true, 4, 0.0f, -1.0f, 1.0f);
    m_fx->SetDistanceFade(true, 4, 10.0f, 20.0f);
    const struct {
        float distance, amount;
    } cases[] = {{5.0f, 1.0f}, {10.0f, 1.0f}, {15.0f, 0.5f}, {20.0f, 0.0f}, {40.0f, 0.0f}};
    for (const auto& c : cases) {
        const float at[3] = {0.0f, c.distance, 0.0f};
        m_fx->SetPosition(true, at, 4);
        EXPECT_NEAR(Evaluate(0.0f).afterburn, c.amount, 1e-4f) << c.distance;
    }
    m_fx->SetDistanceFade(true, 4, -1.0f, 20.0f);  // switched off
    EXPECT_FLOAT_EQ(Evaluate(0.0f).afterburn, 1.0f);
    EXPECT_EQ(Evaluate(0.0f).afterburnColour & 0xFFFFFFu, 0xFF8000u);
}

// The debug channel hears of every record's start, phase change and end.
TEST_F(PostFxTest, PhaseChangesAreReportedOnTheDebugChannel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    DebugChannel_Open(fds[1], 0);
    m_fx->AddBlur(7, 0.5f);
    m_fx->SetTiming(true, 7, 0.1f, 0.0f, 0.2f);
    Evaluate(0.05f);
    Evaluate(0.05f);  // in, held for no time, out
    Evaluate(0.3f);   // over
    DebugChannel_Close();
    close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(report, "postfx 7 phase 0\npostfx 7 phase 2\npostfx 7 phase free\n");
}

TEST_F(PostFxTest, SixteenRecordsAtMost) {
    for (uint32_t i = 0; i < 20; ++i) m_fx->AddBlur(i, 0.1f);
    EXPECT_EQ(m_fx->CountActive(), 16);
    EXPECT_EQ(m_fx->Find(16), nullptr);
    m_fx->RemoveAll();
    EXPECT_EQ(m_fx->CountActive(), 0);
}

TEST(PostFxSplitTest, AnAmountPicksTwoNeighbouringLevels) {
    const struct {
        float amount;
        int n, level;
        float fraction;
    } cases[] = {{0.5f, 5, 2, 0.5f}, {0.75f, 5, 3, 0.75f}, {0.0f, 5, 0, 0.0f},
                 {1.0f, 5, 4, 1.0f}, {-2.0f, 5, 0, 0.0f},  {3.0f, 5, 4, 1.0f}};
    for (const auto& c : cases) {
        int level = -1;
        float fraction = -1.0f;
        PostFxBuffers::SplitLevel(c.amount, c.n, &level, &fraction);
        EXPECT_EQ(level, c.level) << c.amount;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.amount;
    }
}

TEST_F(PostFxTest, TheChainHalvesFrom512x256To32x16) {
    ASSERT_TRUE(m_buffers->Create());
    ASSERT_EQ(m_buffers->GetChainCount(), 5);
    for (int i = 0; i < 5; ++i) {
        int w = 0, h = 0;
        m_device->GetTextureSize(m_buffers->GetChainTarget(i), &w, &h);
        EXPECT_EQ(w, 512 >> i);
        EXPECT_EQ(h, 256 >> i);
    }
    EXPECT_NE(m_buffers->GetAfterburnTarget(), nullptr);
    m_buffers->Release();
    EXPECT_EQ(m_buffers->GetChainCount(), 0);
    EXPECT_EQ(m_buffers->GetAfterburnTarget(), nullptr);
}

TEST_F(PostFxTest, ABlurSpreadsTheFrameOnlyWithPostEffectsOn) {
    ASSERT_TRUE(m_buffers->Create());
    const float edge = 0.605f;
    Picture(0xFF000000u, 0xFFFFFFFFu, 0.4f, 0.6f, [] {});
    ASSERT_EQ(Pixel(edge, 0.5f), 0u);
    ASSERT_EQ(Pixel(0.5f, 0.5f), 0xFFFFFFu);
    m_game->m_options.m_enablePostFx = false;
    Picture(0xFF000000u, 0xFFFFFFFFu, 0.4f, 0.6f, [&] { m_buffers->DrawBlur(0.75f); });
    EXPECT_EQ(Pixel(edge, 0.5f), 0u) << "off in the options";
    m_game->m_options.m_enablePostFx = true;
    Picture(0xFF000000u, 0xFFFFFFFFu, 0.4f, 0.6f, [&] { m_buffers->DrawBlur(0.75f); });
    EXPECT_GT(Pixel(edge, 0.5f) & 0xFF, 0x10u) << std::hex << Pixel(edge, 0.5f);
    EXPECT_EQ(Pixel(0.95f, 0.5f), 0u);
    EXPECT_EQ(m_buffers->GetPassesDrawn(), 1u);
}

// The blurred picture stays where it was (a square's blur spreads evenly to
// both sides) and nothing wraps round from the screen's far edge.
TEST_F(PostFxTest, ABlurNeitherShiftsNorWrapsThePicture) {
    ASSERT_TRUE(m_buffers->Create());
    Picture(0xFF000000u, 0xFFFFFFFFu, 0.4f, 0.6f, [&] { m_buffers->DrawBlur(0.75f); });
    for (float d : {0.11f, 0.13f, 0.15f}) {
        const int left = int(Pixel(0.5f - d, 0.5f) & 0xFF), right = int(Pixel(0.5f + d, 0.5f) & 0xFF);
        const int below = int(Pixel(0.5f, 0.5f - d) & 0xFF), above = int(Pixel(0.5f, 0.5f + d) & 0xFF);
        EXPECT_NEAR(left, right, 12) << d;
        EXPECT_NEAR(below, above, 12) << d;
    }
    Picture(0xFF000000u, 0xFFFFFFFFu, 0.9f, 1.0f, [&] { m_buffers->DrawBlur(0.75f); });
    EXPECT_EQ(Pixel(0.01f, 0.95f), 0u) << "the right edge does not wrap to the left";
    EXPECT_EQ(Pixel(0.95f, 0.02f), 0u) << "the top edge does not wrap to the bottom";
}

// Over the world the screen pass's view is the letterboxed view: the blurs
// and the colour pass spread and grade its picture alone. The bars above and
// below it stay black, and they do not darken the view's own edges.
TEST_F(PostFxTest, ThePassesKeepToTheLetterboxedView) {
    ASSERT_TRUE(m_buffers->Create());
    const float w = float(m_game->GetWidth()), h = float(m_game->GetHeight());
    const float view[4] = {0.5f * w, 0.3f * h, 0.5f * w, 0.5f * h};  // rows 0.2 to 0.8 of the screen
    const float circles[2][4] = {{0.5f, 0.5f, 0.1f, 0.0f}, {0.5f, 0.5f, 0.6f, 1.0f}};
    const struct {
        const char* name;
        std::function<void()> pass;
    } passes[] = {
        {"blur", [&] { m_buffers->DrawBlur(0.75f); }},
        {"radial blur", [&] { m_buffers->DrawRadialBlur(circles[0], circles[1]); }},
        {"colour", [&] { m_buffers->DrawColour(0.0f, 0.0f, 1.0f, 0.0f); }},
    };
    for (const auto& pass : passes) {
        m_device->BeginScene();
        m_device->SetScreenRect(nullptr);
        m_device->Clear(0xFF000000u);
        m_device->SetScreenRect(view);
        BeginScreenPass(m_device, m_buffers, 0, 1);
        DrawScreenQuad(m_buffers, ScreenQuad{kOverlay, 0xFF606060u, nullptr}, nullptr);
        EndScreenPass(m_device, m_buffers);
        pass.pass();
        m_device->EndScene();
        m_device->SetScreenRect(nullptr);
        for (const float y : {0.02f, 0.1f, 0.19f, 0.81f, 0.9f, 0.98f})
            for (const float x : {0.01f, 0.5f, 0.99f})
                EXPECT_EQ(Pixel(x, y), 0u) << pass.name << " over the bar at " << x << ", " << y;
        const uint32_t middle = Pixel(0.5f, 0.5f);
        EXPECT_NE(middle & 0xFF, 0u) << pass.name;
        for (const float y : {0.205f, 0.795f})
            for (const float x : {0.01f, 0.5f, 0.99f})
                EXPECT_TRUE(ColourNear(Pixel(x, y), middle, 4))
                    << pass.name << " at " << x << ", " << y << ": " << std::hex << Pixel(x, y)
                    << " in the middle " << middle;
    }
}

TEST_F(PostFxTest, AnAfterburnLaysItsColourOverTheFrame) {
    Picture(0xFF000000u, 0xFF000000u, 0.4f, 0.6f, [&] { m_buffers->DrawAfterburn(0xFF0000u, 0.5f); });
    EXPECT_TRUE(ColourNear(Pixel(0.3f, 0.3f), 0x7F0000u, 3)) << std::hex << Pixel(0.3f, 0.3f);
}

// The colour pass adds the picture summed down the chain (five levels of a
// uniform grey) times the addition; the screen is 32-bit, so it runs.
TEST_F(PostFxTest, TheColourPassAddsTheChainTimesTheAdditionOnce) {
    EXPECT_EQ(m_device->QueryCaps(5), 32);
    ASSERT_TRUE(m_buffers->Create());
    Picture(0xFF101010u, 0xFF101010u, 0.0f, 1.0f, [&] { m_buffers->DrawColour(0.0f, 0.0f, 1.0f, 0.0f); });
    EXPECT_TRUE(ColourNear(Pixel(0.5f, 0.5f), 0x5F5F5Fu, 10)) << std::hex << Pixel(0.5f, 0.5f);
    EXPECT_TRUE(m_buffers->HasColourHistory());
    // A frame without a colour effect forgets the history.
    m_fx->Apply(m_buffers, 0.0f);
    EXPECT_FALSE(m_buffers->HasColourHistory());
}

}  // namespace
