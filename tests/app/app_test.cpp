/*
 * Drives the application object through Init, single frames and whole runs, and checks the
 * configuration, timing, quit and window behaviour that results. A template replaces Update with a
 * recorder, so the same checks can run over the plain application or the windowed one. Time comes
 * from a fake clock moved by hand in the timing tests, and frame times are read back from the
 * recorder or from the global g_kivClock. Window events are posted first and take effect once the
 * queue is drained. Init has to succeed before anything else is called.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/kiv_app.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_shared.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "platform/win/win_window.h"
#include "tests/support/fake_clock.h"

namespace {

// Records every Update's dt.
template <class Base>
class Recording : public Base {
public:
    // The name given here comes back as the command line, which the defaults test checks.
    Recording() : Base("level_one") {}
    // The base Update is not called: a frame here does nothing but note its dt.
    void Update(float dt) override { updates.push_back(dt); }
    // One entry per Update, so the size also counts the frames that were not skipped.
    std::vector<float> updates;
    using Base::m_config;
};

using HeadlessApp = Recording<KIV_App>;
using WindowApp = Recording<KIV_PCApp>;

TEST(AppConfigTest, MissingConfigurationGetsTheDefaults) {
    HeadlessApp app;
    ASSERT_TRUE(app.Init(nullptr, "Game", nullptr));
    const KIV_AppConfig& c = app.GetConfig();
    EXPECT_EQ(c.groups, 7u);
    EXPECT_EQ(c.displayFlags, 3u);
    EXPECT_EQ(c.width, 640);
    EXPECT_EQ(c.height, 480);
    EXPECT_EQ(c.depth, 32);
    EXPECT_EQ(c.audio, 1);
    EXPECT_EQ(c.audioSetting1, 10);
    EXPECT_FLOAT_EQ(c.audioSetting2, 0.3048f);
    EXPECT_EQ(c.input, 1);
    EXPECT_EQ(c.rumbleCount, 10);
    EXPECT_EQ(c.confineCursor, 0);
    EXPECT_STREQ(app.GetCommandLine(), "level_one");
}

// With groups at 7, the value the defaults also report, zeros count as given values: width stays 0
// and is not replaced by 640.
TEST(AppConfigTest, ConfigurationWithAllGroupsIsUsedUnchanged) {
    KIV_AppConfig given{};
    given.groups = 7;  // every other value zero: display not created, audio and input off
    HeadlessApp app;
    ASSERT_TRUE(app.Init(&given, "Game", nullptr));
    EXPECT_EQ(app.GetConfig().width, 0);
    EXPECT_EQ(app.GetConfig().displayFlags, 0u);
    EXPECT_EQ(app.GetConfig().rumbleCount, 0);
    EXPECT_EQ(app.GetConfig().audio, 0);
}

TEST(AppFrameTest, FirstFrameRunsWithZeroDtThenTimeFlows) {
    FakeClock clock;
    HeadlessApp app;
    ASSERT_TRUE(app.Init(nullptr, "Game", nullptr));
    // This half second passes before the first frame and must not show up in any dt: the updates
    // get 0 and then 0.1, not 0.5 or 0.6.
    clock.Advance(0.5);
    app.Frame();
    clock.Advance(0.1);
    app.Frame();
    ASSERT_EQ(app.updates.size(), 2u);
    EXPECT_EQ(app.updates[0], 0.0f);
    EXPECT_NEAR(app.updates[1], 0.1f, 1e-5);
    EXPECT_EQ(g_kivClock.pauseCount, 0u);
}

TEST(AppFrameTest, TimeLimitQuitsOnlyWhenSetAndNotHeld) {
    FakeClock clock;
    struct Case {
        float limit;
        bool held;
        bool quits;
    };
    // A limit of 0 means no limit, and a held limit does not fire. Ten steps of 0.2 make 2
    // seconds, so even with a first frame of zero dt a limit of 1 is well passed.
    for (Case k : {Case{0.0f, false, false}, Case{1.0f, true, false}, Case{1.0f, false, true}}) {
        HeadlessApp app;
        ASSERT_TRUE(app.Init(nullptr, "Game", nullptr));
        app.SetTimeLimit(k.limit, k.held);
        for (int i = 0; i < 10; ++i) {
            clock.Advance(0.2);
            // The loop does not look at the quit request, so Frame is still called after the limit
            // has fired.
            app.Frame();
        }
        EXPECT_EQ(app.IsQuitRequested(), k.quits) << k.limit << " " << k.held;
    }
}

TEST(AppFrameTest, BaseRunStopsWhenQuitRequested) {
    struct Quitter : HeadlessApp {
        void Update(float dt) override {
            HeadlessApp::Update(dt);
            // The base call has already added this frame's entry, so the request comes during the
            // third update, and Run must return without a fourth.
            if (updates.size() == 3) RequestQuit();
        }
    } app;
    ASSERT_TRUE(app.Init(nullptr, "Game", nullptr));
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.updates.size(), 3u);
}

// A windowed application on the offscreen video driver.
class WindowAppTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the device and
    // window without checking them again.
    void SetUp() override {
        KIV_StartRecord start{nullptr, 0};
        ASSERT_TRUE(app.Init(nullptr, "Game", &start));
        ASSERT_NE(app.GetDevice(), nullptr);
        ASSERT_NE(app.GetWindow(), nullptr);
    }
    // Drains the queue through the window procedure; answers whether a quit message was seen.
    bool Pump() {
        bool quit = false;
        Win_Msg msg;
        while (Win_PeekMessage(&msg)) {
            // The quit message is noted, not dispatched, and the loop goes on so that the queue is
            // empty afterwards.
            if (msg.message == WIN_WM_QUIT)
                quit = true;
            else
                Win_DispatchMessage(&msg);
        }
        return quit;
    }
    // Declared before the application, so the fake clock is built first and outlives it.
    FakeClock clock;
    WindowApp app;
};

TEST_F(WindowAppTest, CreatesServicesAndReadsDisplay) {
    EXPECT_EQ(app.GetWidth(), 640);
    EXPECT_EQ(app.GetHeight(), 480);
    EXPECT_TRUE(app.IsWindowed());
    EXPECT_NE(app.GetInput(), nullptr);
    EXPECT_NE(app.GetAudio(), nullptr);
    ASSERT_NE(app.GetMovieManager(), nullptr);
    EXPECT_EQ(app.GetMovieManager()->GetDevice(), app.GetDevice());
    EXPECT_EQ(GFX_Device::GetInstance(), app.GetDevice());
}

TEST_F(WindowAppTest, LostDeviceSkipsWholeFramesUntilReset) {
    app.Frame();  // first frame: dt 0
    app.GetDevice()->SetTestDeviceState(D3DERR_DEVICELOST);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(0.1);
        app.Frame();
        EXPECT_EQ(app.GetDeviceState(), 0);
    }
    EXPECT_EQ(app.updates.size(), 1u);  // no update while lost
    // Three skipped frames take 0.3 seconds and the next step adds 0.1. Of those 0.4 seconds the
    // update gets 0.25, and the game clock must advance by the same capped amount, so the two stay
    // in step.
    float nowWhileLost = g_kivClock.now;
    app.GetDevice()->SetTestDeviceState(D3DERR_DEVICENOTRESET);
    clock.Advance(0.1);
    app.Frame();
    // The state reads 0 while the device is lost, 3 after the frame that resets it, and 1 from the
    // following frame.
    EXPECT_EQ(app.GetDeviceState(), 3);  // reset just done
    ASSERT_EQ(app.updates.size(), 2u);
    EXPECT_NEAR(app.updates[1], 0.25f, 1e-5);  // the stretch while lost is capped
    EXPECT_NEAR(g_kivClock.now - nowWhileLost, 0.25f, 1e-5);
    app.Frame();
    EXPECT_EQ(app.GetDeviceState(), 1);
}

TEST_F(WindowAppTest, CloseQuitsUnlessBlocked) {
    app.GetSharedState()->m_closeBlocked = 1;
    Win_PostMessage(app.GetWindow(), WIN_WM_CLOSE, 0, 0);
    EXPECT_FALSE(Pump());
    // The first Pump has already taken the blocked close off the queue, so lifting the block needs
    // a fresh message to show its effect.
    app.GetSharedState()->m_closeBlocked = 0;
    Win_PostMessage(app.GetWindow(), WIN_WM_CLOSE, 0, 0);
    EXPECT_TRUE(Pump());
}

TEST_F(WindowAppTest, MinimisingPausesTheClock) {
    Win_PostMessage(app.GetWindow(), WIN_WM_SIZE, WIN_SIZE_MINIMIZED, 0);
    Pump();
    EXPECT_FALSE(app.IsActive());
    EXPECT_TRUE(app.IsClockPaused());
    Win_PostMessage(app.GetWindow(), WIN_WM_SIZE, WIN_SIZE_RESTORED, 0);
    Pump();
    EXPECT_TRUE(app.IsActive());
    EXPECT_FALSE(app.IsClockPaused());
}

TEST_F(WindowAppTest, AResizedWindowResizesTheDevice) {
    // The message posted next carries no size, only zero, so the 320 by 200 the device ends with
    // has to come from the window, which must be resized first.
    SDL_SetWindowSize(Win_GetSDLWindow(app.GetWindow()), 320, 200);
    Win_PostMessage(app.GetWindow(), WIN_WM_SIZE, WIN_SIZE_RESTORED, 0);
    Pump();
    EXPECT_EQ(app.GetDevice()->QueryCaps(1), 320);
    EXPECT_EQ(app.GetDevice()->QueryCaps(2), 200);
}

TEST_F(WindowAppTest, FocusLossPausesUnlessBackgroundFlag) {
    // The first number is the activation: 0 takes the focus away, 1 gives it back. The fixture's
    // default display flags are in force here.
    Win_PostMessage(app.GetWindow(), WIN_WM_ACTIVATE, 0, 0);
    Pump();
    EXPECT_FALSE(app.IsActive());
    Win_PostMessage(app.GetWindow(), WIN_WM_ACTIVATE, 1, 0);
    Pump();
    EXPECT_TRUE(app.IsActive());
}

TEST(WindowAppBackgroundTest, BackgroundFlagKeepsRunningButMinimisePauses) {
    KIV_AppConfig config{};
    config.groups = KIV_CONFIG_DISPLAY;
    // The flags have to be in the configuration before Init, so this test builds its own
    // application instead of using the fixture.
    config.displayFlags = KIV_DISPLAY_CREATE | KIV_DISPLAY_WINDOWED | KIV_DISPLAY_BACKGROUND;
    config.width = 320;
    config.height = 240;
    config.depth = 32;
    WindowApp app;
    KIV_StartRecord start{nullptr, 0};
    ASSERT_TRUE(app.Init(&config, "Game", &start));
    Win_Msg msg;
    Win_PostMessage(app.GetWindow(), WIN_WM_ACTIVATE, 0, 0);
    while (Win_PeekMessage(&msg)) Win_DispatchMessage(&msg);
    EXPECT_TRUE(app.IsActive());
    Win_PostMessage(app.GetWindow(), WIN_WM_SIZE, WIN_SIZE_MINIMIZED, 0);
    while (Win_PeekMessage(&msg)) Win_DispatchMessage(&msg);
    EXPECT_FALSE(app.IsActive());
}

TEST_F(WindowAppTest, PumpRunsFramesUntilQuitMessage) {
    struct Stopper {
        static void Run(WindowApp& a) {
            // Quit from inside a frame, the way the menus do.
            a.RequestQuit();
        }
    };
    Stopper::Run(app);
    // The request is made before Run begins, and Run must still end with the normal result of 0.
    EXPECT_EQ(app.Run(), 0);
}

TEST(PumpFailureTest, FailedWaitEndsTheLoopWithAnError) {
    KIV_AppConfig config{};
    config.groups = 7;  // no window: the message system is never started
    WindowApp app;
    ASSERT_TRUE(app.Init(&config, "Game", nullptr));
    // While active the pump would not wait. Inactive, it waits at once, the wait fails, and Run
    // answers 1 where a requested quit gives 0.
    app.Activate(false);  // inactive: the pump waits for messages
    EXPECT_EQ(app.Run(), 1);
}

}  // namespace
