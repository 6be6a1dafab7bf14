#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/big_archive.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/level/level_manager.h"
#include "game/objects/object.h"
#include "game/physics/physics_world.h"
#include "game/ui/menu_system.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/win/win_window.h"
#include "tests/support/big_writer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/font_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_string.h"

namespace {

constexpr uint32_t kTemplates = 0x00BADA55u;
constexpr uint32_t kTexts = 0xDEADC0DEu;
constexpr uint32_t kUnknown = 0x12345678u;

// What the recording chunk readers saw, in order.
std::vector<std::pair<uint32_t, std::string>> g_chunks;

std::string ReadPayload(BIG_Loader* loader, uint32_t size) {
    std::string payload(size, '\0');
    uint32_t got = BIG_ReadChunkData(loader, size, payload.data());
    payload.resize(got);
    return payload;
}
void RecordTemplates(BIG_Loader* loader, uint32_t size, void*) {
    g_chunks.emplace_back(kTemplates, ReadPayload(loader, size));
}
void RecordTexts(BIG_Loader* loader, uint32_t size, void*) {
    g_chunks.emplace_back(kTexts, ReadPayload(loader, size));
}

// A game in a fresh data folder with a clock the test drives.
class LevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
        g_chunks.clear();
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
        if (m_templatesReader != nullptr) SetLevelChunkReader(kTemplates, m_templatesReader);
        if (m_textsReader != nullptr) SetLevelChunkReader(kTexts, m_textsReader);
    }
    Game* Make() {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        return m_game.get();
    }
    void WriteLevel(const std::string& name, const BigWriter& writer) {
        writer.WriteArchives(m_folder.Path() + "/" + name, {name + ".big"}, {});
    }
    void RecordChunks() {
        m_templatesReader = SetLevelChunkReader(kTemplates, &RecordTemplates);
        m_textsReader = SetLevelChunkReader(kTexts, &RecordTexts);
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
    LevelChunkReader m_templatesReader = nullptr;
    LevelChunkReader m_textsReader = nullptr;
};

TEST_F(LevelTest, ChunksReachTheirOwnersInStreamOrderAndUnknownTagsAreSkipped) {
    BigWriter writer;
    writer.Chunk(kTemplates, "first").Chunk(kUnknown, "not for anyone").Chunk(kTemplates, "second");
    writer.Chunk(kTexts, "texts").Chunk(kUnknown, "");
    WriteLevel("lev_test", writer);
    RecordChunks();
    Game* game = Make();

    ASSERT_TRUE(game->LoadLevelNarrow("lev_test", 0, false));
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {kTemplates, "first"}, {kTemplates, "second"}, {kTexts, "texts"}};
    EXPECT_EQ(g_chunks, expected);
    LevelManager* lm = game->m_levelManager;
    EXPECT_EQ(lm->GetLastChunkTag(), kUnknown);
    EXPECT_TRUE(lm->HasLevel());
    EXPECT_FALSE(lm->IsLoading());
    EXPECT_EQ(lm->GetLoader(), nullptr);
    EXPECT_EQ(lm->GetHullCache(), nullptr);  // no ".jit": the empty cache served the load only
    EXPECT_STREQ(lm->GetLevelName(true), "lev_test");
    EXPECT_STREQ(lm->GetLevelName(false), "lev_test");
    EXPECT_EQ(WideOrEmpty(lm->GetLevelTitle(nullptr, nullptr)), u"lev_test");
    EXPECT_EQ(lm->GetEndState(), uint32_t(LEVEL_END_PLAYING));
    EXPECT_EQ(lm->GetLayer(), 0);
    EXPECT_FALSE(lm->IsLoadingScreenShowing());
    EXPECT_TRUE(game->IsLevelJustLoaded());
}

TEST(LevelChunkTableTest, ThirteenOwnersAndOnlyTheirTagsAreTaken) {
    int count = 0;
    const LevelChunkOwner* owners = GetLevelChunkOwners(&count);
    ASSERT_EQ(count, 13);
    const uint32_t tags[13] = {0x00B0D1E5, 0x00BADA55, 0x00BEADED, 0x00C0FFEE, 0x00EFFEC5,
                               0x00FFDBAC, 0x0ADDBEEF, 0x0B00B1E5, 0x0BADF00D, 0xBABEBABE,
                               0xDEADC0DE, 0xDEAFDEAF, 0xFADEBACC};
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(owners[i].tag, tags[i]);
        EXPECT_NE(owners[i].reader, nullptr);
    }
    // Without a load in progress a known tag is still taken (its reader has nothing to read).
    EXPECT_EQ(DispatchLevelChunk(0x00BADA55, 0), 1);
    EXPECT_EQ(DispatchLevelChunk(0x00BADA56, 0), 0);
    EXPECT_EQ(SetLevelChunkReader(0x00BADA56, nullptr), nullptr);
}

TEST_F(LevelTest, AcceptedFilesAndLevelPathsStayBounded) {
    Game* game = Make();
    (void)game;
    EXPECT_TRUE(AcceptLevelFile("x.RAWCMP"));
    EXPECT_TRUE(AcceptLevelFile("shaders.dat"));
    EXPECT_FALSE(AcceptLevelFile("x.big"));

    char folder[LEVEL_FOLDER_FIELD], name[LEVEL_NAME_FIELD], name2[LEVEL_NAME_FIELD];
    char16_t title[LEVEL_TITLE_FIELD];
    ASSERT_TRUE(ResolveLevelPaths(folder, name, name2, "lev_1_m1", title));
    EXPECT_EQ(std::string(folder), std::string(FS_GetFirstBase()) + "lev_1_m1");
    EXPECT_STREQ(name2, "lev_1_m1");
    EXPECT_EQ(WideOrEmpty(title), u"lev_1_m1");
    // A name of 255 characters fits the fields, 256 does not; the title is cut to 127.
    const std::string longest(255, 'l');
    const std::string tooLong(256, 'l');
    if (std::strlen(FS_GetFirstBase()) + longest.size() < LEVEL_FOLDER_FIELD) {
        ASSERT_TRUE(ResolveLevelPaths(nullptr, name, nullptr, longest.c_str(), title));
        EXPECT_EQ(WideOrEmpty(title).size(), size_t(LEVEL_TITLE_FIELD - 1));
    }
    EXPECT_FALSE(ResolveLevelPaths(folder, name, name2, tooLong.c_str(), title));
    EXPECT_STREQ(folder, "");
    for (const char* bad : {"..", "a/b", "a\\b", "c:x", ""}) {
        EXPECT_FALSE(ResolveLevelPaths(folder, name, name2, bad, title)) << bad;
        EXPECT_FALSE(LevelExists(bad)) << bad;
    }
}

TEST_F(LevelTest, FrontEndNameIgnoresCaseAndTheIntroductionOpensOncePerRun) {
    BigWriter writer;
    writer.Chunk(kUnknown, "x");
    WriteLevel("lev_shell", writer);
    WriteLevel("lev_1", writer);
    Game* game = Make();
    Object playerStandIn;  // a plain object: the loads only ask whether the player is there and alive
    Object* const somePlayer = &playerStandIn;

    struct Case {
        const char* name;
        bool player;
        std::vector<std::string> pages;
    } cases[] = {
        {"LEV_SHELL", true, {"MainMenu", "PlayMovie", "LegalText"}},  // the first front end of the run
        {"lev_shell", true, {"MainMenu"}},
        {"lev_1", true, {}},
        {"lev_1", false, {"MainMenu"}},  // a level without a player opens the main menu too
    };
    for (const Case& c : cases) {
        game->m_player = c.player ? somePlayer : nullptr;
        // Unloading forgets the player; set it again after the unload the load begins with.
        game->UnloadLevel();
        game->m_player = c.player ? somePlayer : nullptr;
        game->m_menus->Reset();
        ASSERT_TRUE(game->LoadLevelNarrow(c.name, 0, false)) << c.name;
        // The pages' commands, and the pure fade that ends the loading screen.
        EXPECT_EQ(game->m_menus->GetPendingCount(), int(c.pages.size()) + 1) << c.name;
        for (const std::string& page : c.pages) EXPECT_TRUE(game->m_menus->HasMenu(page.c_str())) << page;
        game->m_player = nullptr;
    }
    EXPECT_TRUE(game->m_gameFlags & GAME_FLAG_INTRO_SHOWN);
}

TEST_F(LevelTest, AMissingLevelFallsBackToTheFrontEndAndWithoutItTheProgramQuits) {
    BigWriter writer;
    writer.Chunk(kUnknown, "x");
    Game* game = Make();
    // No front end: the program is told to quit.
    EXPECT_FALSE(game->LoadLevelNarrow("lev_nothere", 0, false));
    EXPECT_TRUE(game->IsQuitRequested());
    EXPECT_EQ(game->GetExitCode(), 1);  // a start that can load nothing fails
    EXPECT_FALSE(game->m_levelManager->HasLevel());

    WriteLevel("lev_shell", writer);
    for (const char* name : {"lev_nothere", "..\\lev_shell", "lev_shell/../x"}) {
        EXPECT_TRUE(game->LoadLevelNarrow(name, 0, false)) << name;
        EXPECT_STREQ(game->m_levelManager->GetLevelName(true), "lev_shell") << name;
    }
    // A folder without archives is no level either.
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder.Path() + "/lev_empty'").c_str()), 0);
    EXPECT_FALSE(LevelExists("lev_empty"));
}

// A termination signal during a load: the chunk in hand is the last one
// read, no fatal screen comes up, and the program quits with code 0.
void SignalInTemplates(BIG_Loader* loader, uint32_t size, void* owner) {
    RecordTemplates(loader, size, owner);
    raise(SIGTERM);
}

TEST_F(LevelTest, ATerminationSignalDuringALoadStopsItAndQuitsCleanly) {
    BigWriter writer;
    writer.Chunk(kTemplates, "first").Chunk(kTexts, "texts").Chunk(kTemplates, "second");
    WriteLevel("lev_test", writer);
    RecordChunks();
    SetLevelChunkReader(kTemplates, &SignalInTemplates);
    struct sigaction oldTerm {};
    struct sigaction oldInt {};
    sigaction(SIGTERM, nullptr, &oldTerm);
    sigaction(SIGINT, nullptr, &oldInt);
    Win_InstallQuitSignals();
    Game* game = Make();

    EXPECT_FALSE(game->LoadLevelNarrow("lev_test", 0, false));
    EXPECT_TRUE(Win_QuitSignalled());
    const std::vector<std::pair<uint32_t, std::string>> expected = {{kTemplates, "first"}};
    EXPECT_EQ(g_chunks, expected);
    EXPECT_TRUE(game->IsQuitRequested());
    EXPECT_EQ(game->GetExitCode(), 0);
    EXPECT_EQ(game->m_levelManager->GetLoader(), nullptr);
    // The message loop hears the quit message once.
    Win_Msg msg{};
    ASSERT_TRUE(Win_PeekMessage(&msg));
    EXPECT_EQ(msg.message, uint32_t(WIN_WM_QUIT));
    EXPECT_EQ(msg.wParam, 0u);
    while (Win_PeekMessage(&msg)) EXPECT_NE(msg.message, uint32_t(WIN_WM_QUIT));

    m_game.reset();  // unloads the partly loaded level
    Win_ClearQuitSignal();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
}

TEST_F(LevelTest, CommandsAndSavedGamesDoNotUnloadTheLevel) {
    struct CommandGame : Game {
        using Game::Game;
        void HandleCommand(const char* command, const char* argument) override {
            calls.emplace_back(command, argument != nullptr ? argument : "<none>");
        }
        std::vector<std::pair<std::string, std::string>> calls;
    };
    BigWriter writer;
    writer.Chunk(kUnknown, "x");
    WriteLevel("lev_1", writer);
    auto game = std::make_unique<CommandGame>("", "Game", nullptr);
    KIV_DebugQuietPop();
    ASSERT_TRUE(game->LoadLevelNarrow("lev_1", 0, false));

    EXPECT_TRUE(game->LoadLevelNarrow("!give  gun", 0, false));
    EXPECT_TRUE(game->LoadLevelNarrow("!give", 0, false));
    EXPECT_TRUE(game->LoadLevelNarrow("!give   ", 0, false));
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"give", "gun"}, {"give", "<none>"}, {"give", "<none>"}};
    EXPECT_EQ(game->calls, calls);
    // The stand-in save archive restores nothing: false, and the level stays.
    EXPECT_FALSE(game->LoadLevelNarrow("-slot1", 0, false));
    EXPECT_FALSE(game->LoadLevelNarrow("-..\\..\\x", 0, false));
    EXPECT_TRUE(game->m_levelManager->HasLevel());
    EXPECT_STREQ(game->m_levelManager->GetLevelName(true), "lev_1");
    game.reset();
}

// "&" and a pattern moves on to the next level of those matching it, in
// name order (the front end passed over), and wraps round to the first;
// with none matching, the level stays.
TEST_F(LevelTest, ALevelCycleLoadsTheNextMatchingLevelAndWrapsRound) {
    BigWriter writer;
    writer.Chunk(kUnknown, "x");
    for (const char* name : {"lev_shell", "lev_b", "lev_a", "lev_c", "other_z"}) WriteLevel(name, writer);
    ASSERT_EQ(std::system(("mkdir -p '" + m_folder.Path() + "/lev_bb'").c_str()), 0);  // no archive: no level
    Game* game = Make();
    ASSERT_TRUE(game->LoadLevelNarrow("lev_shell", 0, false));
    for (const char* expected : {"lev_a", "lev_b", "lev_c", "lev_a"}) {
        EXPECT_TRUE(game->LoadLevelNarrow("&lev_*", 0, false)) << expected;
        EXPECT_STREQ(game->m_levelManager->GetLevelName(true), expected);
    }
    for (const char* pattern : {"&nothing_*", "&..\\lev_*", "&"}) {
        EXPECT_FALSE(game->LoadLevelNarrow(pattern, 0, false)) << pattern;
        EXPECT_STREQ(game->m_levelManager->GetLevelName(true), "lev_a") << pattern;
    }
}

TEST_F(LevelTest, UnloadResetsInOrderWithTimeStampsAndAlwaysDestroysThePhysicsWorld) {
    BigWriter writer;
    writer.Chunk(kUnknown, "x");
    WriteLevel("lev_1", writer);
    Game* game = Make();
    DebugCapture capture;

    game->UnloadLevel();  // nothing loaded: only the physics world goes
    KIV_DebugFlush();
    EXPECT_EQ(capture.All().find("START"), std::string::npos);

    ASSERT_TRUE(game->LoadLevelNarrow("lev_1", 0, false));
    capture.Clear();
    uint32_t steps = game->m_physics->GetStepCount();
    game->UnloadLevel();
    KIV_DebugFlush();
    const std::string log = capture.All();
    size_t at = 0;
    for (const char* line : {"\tSTART Audio reset\n", "\tEND   Audio reset\n", "\tSTART Misc reset\n",
                             "\tEND   Shell reset\n", "\tSTART Havok step\n", "\tEND   Havok step\n"}) {
        size_t next = log.find(line, at);
        ASSERT_NE(next, std::string::npos) << line << " in\n" << log;
        at = next;
    }
    EXPECT_EQ(game->m_physics->GetStepCount(), steps + 1);  // the empty step of the unload
    EXPECT_EQ(game->m_physics->GetLastSubSteps(), 1);
    EXPECT_FALSE(game->m_levelManager->HasLevel());
    EXPECT_STREQ(game->m_levelManager->GetLevelName(true), "");
    EXPECT_STREQ(game->m_levelManager->GetLevelFolder(), "");
}

// --- Loading screen -----------------------------------------------------------------------

double g_manualTime = 0.0;
double ManualTime() {
    return g_manualTime;
}
std::vector<std::pair<float, float>> g_draws;
void RecordDraw(float progress, float fade, bool) {
    g_draws.emplace_back(progress, fade);
}
// Advances the manual clock at every draw, as the real clock moves while a frame is drawn.
void RecordDrawAndTick(float progress, float fade, bool) {
    g_draws.emplace_back(progress, fade);
    g_manualTime += 0.01;
}

class LoadingScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_manualTime = 100.0;
        g_draws.clear();
        LevelManager::SetRealTimeSource(&ManualTime);
        LevelManager::SetDrawObserver(&RecordDraw);
    }
    void TearDown() override {
        LevelManager::SetRealTimeSource(nullptr);
        LevelManager::SetDrawObserver(nullptr);
    }
    LevelManager m_manager;
};

TEST_F(LoadingScreenTest, ProgressIsDrawnAtMostThirtyTimesPerRealSecondAndForcedDrawsIgnoreTheLimit) {
    m_manager.DrawLoadingScreen(0.5f, 1.0f, false);
    EXPECT_TRUE(g_draws.empty());  // no loading screen is showing
    m_manager.ShowLoadingScreen(true);
    ASSERT_TRUE(m_manager.IsLoadingScreenShowing());
    EXPECT_TRUE(g_draws.empty());  // no image without a device: no fade at the start

    struct Step {
        double advance;
        float progress;
        bool force;
        bool draws;
    } steps[] = {
        {0.0, 0.1f, false, true},     // the first draw is not held back
        {0.01, 0.2f, false, false},   // 10 ms later
        {0.02, 0.3f, false, false},   // 30 ms after the draw
        {0.004, 0.0f, false, true},   // 34 ms: drawn, with the last progress kept
        {0.001, 0.5f, true, true},    // forced
        {0.033, 0.6f, false, false},  // 33 ms after the forced draw
    };
    size_t expected = 0;
    for (const Step& s : steps) {
        g_manualTime += s.advance;
        m_manager.DrawLoadingScreen(s.progress, 1.0f, s.force);
        if (s.draws) ++expected;
        ASSERT_EQ(g_draws.size(), expected) << s.progress;
    }
    EXPECT_FLOAT_EQ(g_draws[1].first, 0.3f);  // a progress of 0 keeps the stored one
    EXPECT_FLOAT_EQ(m_manager.GetProgress(), 0.6f);

    // Ten real seconds of reports at 1 ms steps are drawn at most 30 times a second.
    g_draws.clear();
    for (int i = 0; i < 10000; ++i) {
        g_manualTime += 0.001;
        m_manager.DrawLoadingScreen(float(i + 1) / 10000.0f, 1.0f, false);
    }
    EXPECT_LE(g_draws.size(), 300u);
    EXPECT_GE(g_draws.size(), 290u);
}

TEST_F(LoadingScreenTest, TheFadeRunsOnRealTimeWithTheSmoothStepAndEnds) {
    LevelManager::SetDrawObserver(&RecordDrawAndTick);
    m_manager.ShowLoadingScreen(true);
    g_draws.clear();
    m_manager.FadeLoadingScreen(0.25f);
    ASSERT_GE(g_draws.size(), 25u);
    ASSERT_LE(g_draws.size(), 27u);
    EXPECT_FLOAT_EQ(g_draws.front().second, 1.0f);
    EXPECT_FLOAT_EQ(g_draws.back().second, 0.0f);
    for (size_t i = 1; i < g_draws.size(); ++i) EXPECT_LE(g_draws[i].second, g_draws[i - 1].second);
    // Half-way (t = 0.5) the smooth step is at one half; at t = 0.2 it is 3(0.8)^2 - 2(0.8)^3.
    EXPECT_NEAR(g_draws[5].second, 3 * 0.64f - 2 * 0.512f, 1e-3);
    EXPECT_NEAR(g_draws[12].second + g_draws[13].second, 1.0f, 0.1f);

    // Nothing for 0 seconds.
    g_draws.clear();
    m_manager.FadeLoadingScreen(0.0f);
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(LoadingScreenTest, AFadeOnAClockThatStandsStillStillEnds) {
    m_manager.ShowLoadingScreen(true);
    g_draws.clear();
    m_manager.FadeLoadingScreen(1.0f);  // the manual clock never moves here
    ASSERT_FALSE(g_draws.empty());
    EXPECT_FLOAT_EQ(g_draws.back().second, 1.0f);
    m_manager.ShowLoadingScreen(false);
    EXPECT_FALSE(m_manager.IsLoadingScreenShowing());
}

// A screenshot of the loading screen: the bar's frame and its filled part
// read back from the device's back buffer after the draw was presented, and
// from the picture the present put in the window.
TEST_F(LevelTest, TheLoadingBarFillsItsFrameFromTheLeftByTheProgress) {
    Game* game = Make();
    ASSERT_NE(game->GetDevice(), nullptr);
    D3D9_Device* d3d = game->GetDevice()->GetD3DDevice();
    ASSERT_NE(d3d, nullptr);
    const int width = game->GetWidth();
    const int height = game->GetHeight();
    ASSERT_GE(width, 200);
    ASSERT_GE(height, 200);
    LevelManager* lm = game->m_levelManager;
    lm->ShowLoadingScreen(true);
    d3d->SetTestCapturePresent(true);
    game->GetDevice()->SetGamma(1.0f, 1.0f, 1.0f);  // the window shows the back buffer's colours

    // (x, y) with y counted upward from the bottom row as the screen fractions are; RGB only.
    auto pixel = [&](int x, int yUp) { return d3d->ReadBackPixel(x, height - 1 - yUp) & 0xFFFFFFu; };
    auto shown = [&](int x, int yUp) { return d3d->ReadPresentedPixel(x, height - 1 - yUp) & 0xFFFFFFu; };
    // The first column a quad edge at the fraction covers (pixel centres lie on whole columns).
    auto column = [&](float fraction) { return int(std::ceil(fraction * float(width))); };
    auto row = [&](float fraction) { return int(fraction * float(height)); };
    // Colours blended by their alpha: the frame's half green over black, the
    // bar's three quarters over the frame.
    constexpr uint32_t kFrame = 0x004000u, kBar = 0x00A100u, kBlack = 0u;

    for (float progress : {0.3f, 0.8f}) {
        SCOPED_TRACE(progress);
        lm->DrawLoadingScreen(progress, 1.0f, true);
        const int barLeft = column(0.25f);
        const int barRight = column(0.25f + 0.5f * progress);  // first column past the filled part
        const int frameLeft = column(0.245f);
        const int frameRight = column(0.755f);
        const int middle = row(0.2f);
        const struct {
            int x, y;
            uint32_t colour;
        } probes[] = {
            {barLeft, middle, kBar},  // the bar starts at a quarter of the width
            {(barLeft + barRight) / 2, middle, kBar},
            {barRight - 1, middle, kBar},  // its last filled column
            {barRight, middle, kFrame},    // the unfilled rest shows the frame
            {(barRight + frameRight) / 2, middle, kFrame},
            {barLeft - 1, middle, kFrame},  // the frame's left margin
            {frameRight - 1, middle, kFrame},
            {frameLeft - 1, middle, kBlack},  // outside the frame
            {frameRight, middle, kBlack},
            {barLeft + 2, row(0.178f), kFrame},  // the frame's margin below the bar
            {barLeft + 2, row(0.222f), kFrame},  // and above it
            {barLeft + 2, row(0.3f), kBlack},    // above the frame
            {barLeft + 2, row(0.1f), kBlack},    // below it
        };
        for (const auto& p : probes) {
            EXPECT_EQ(pixel(p.x, p.y), p.colour) << "at " << p.x << ", " << p.y;
            EXPECT_EQ(shown(p.x, p.y), p.colour) << "shown at " << p.x << ", " << p.y;
        }
    }
    d3d->SetTestCapturePresent(false);
    lm->ShowLoadingScreen(false);
}

// With the default font the loading screen shows "Loading..." under the bar
// in its light green; from the second loading screen on it shows the copy of
// the last frame behind the bar instead.
TEST_F(LevelTest, TheLoadingScreenShowsItsTextOrTheLastFrame) {
    Game* game = Make();  // its folder holds the default font
    D3D9_Device* d3d = game->GetDevice()->GetD3DDevice();
    const int width = game->GetWidth(), height = game->GetHeight();
    LevelManager* lm = game->m_levelManager;
    // Pixels of the text's light green (0xA0FFA0, softened at the glyphs' edges) in its band.
    auto textPixels = [&]() {
        int count = 0;
        const int top = height - int(0.17f * float(height)), bottom = height - int(0.11f * float(height));
        for (int y = top; y < bottom; ++y)
            for (int x = width / 4; x < 3 * width / 4; ++x) {
                const uint32_t c = d3d->ReadBackPixel(x, y);
                const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                if (g > 0x80 && r == b && r < g) ++count;
            }
        return count;
    };
    // Only the program's first loading screen shows the text (ctest runs every
    // test in a process of its own; in one shared process another test may
    // have shown the first).
    if (LevelManager::GetLoadingScreenCount() == 0) {
        lm->ShowLoadingScreen(true);  // the first one: the image fades, then the text shows
        lm->DrawLoadingScreen(0.5f, 1.0f, true);
        EXPECT_GT(textPixels(), 50);
        lm->ShowLoadingScreen(false);
    }

    // The last frame, all blue, comes back behind the second loading screen.
    game->BeginScene();
    game->GetDevice()->Clear(0xFF2040C0u);
    game->EndScene();
    lm->ShowLoadingScreen(true);
    lm->DrawLoadingScreen(0.5f, 1.0f, true);
    EXPECT_EQ(textPixels(), 0);
    EXPECT_EQ(d3d->ReadBackPixel(width / 2, height / 2) & 0xFFFFFFu, 0x2040C0u);
    EXPECT_EQ(d3d->ReadBackPixel(5, 5) & 0xFFFFFFu, 0x2040C0u);
    lm->ShowLoadingScreen(false);
}

// The loading screen fades through black: the fade lays black over it at one
// minus the fade's opacity.
TEST_F(LevelTest, TheLoadingScreenFadesThroughBlack) {
    Game* game = Make();
    D3D9_Device* d3d = game->GetDevice()->GetD3DDevice();
    const int width = game->GetWidth(), height = game->GetHeight();
    LevelManager* lm = game->m_levelManager;
    lm->ShowLoadingScreen(true);
    const int x = width / 2, y = height - 1 - int(0.2f * float(height));  // inside the bar
    const struct {
        float fade;
        uint32_t green;
    } cases[] = {{1.0f, 0xA1}, {0.5f, 0x50}, {0.0f, 0x00}};
    for (const auto& c : cases) {
        lm->DrawLoadingScreen(1.0f, c.fade, true);
        const uint32_t seen = d3d->ReadBackPixel(x, y) & 0xFFFFFFu;
        EXPECT_NEAR(double((seen >> 8) & 0xFF), double(c.green), 2.0) << c.fade << " " << std::hex << seen;
        EXPECT_EQ(seen & 0xFF00FFu, 0u) << c.fade;
    }
    lm->ShowLoadingScreen(false);
}

// --- Fatal screen -------------------------------------------------------------------------
//
// The fatal screen never returns, so it runs in a child process: the child
// loads a level whose archive is cut short, and its debug channel closes the
// window after five frames of the fatal screen, the way a user would.

TEST(LevelFatalChild, DISABLED_LoadsACutArchive) {
    const char* folder = std::getenv("LEVEL_FATAL_FOLDER");
    const char* fd = std::getenv("LEVEL_FATAL_FD");
    if (folder == nullptr || fd == nullptr) GTEST_SKIP();
    ASSERT_EQ(chdir(folder), 0);
    Game game("", "Game", nullptr);
    DebugChannel_Open(std::atoi(fd), 5);
    game.LoadLevelNarrow("lev_cut", 0, false);
    FAIL() << "the fatal screen returned";
}

TEST(LevelFatalTest, ACutArchiveReachesTheFatalScreenWhichStaysResponsiveUntilClosed) {
    TempDir folder;
    ASSERT_TRUE(WriteGameStartFiles(folder.Path()));
    BigWriter writer;
    writer.Chunk(kUnknown, "whole").RawChunk(kUnknown, 4000, "cut short");
    writer.WriteArchives(folder.Path() + "/lev_cut", {"lev_cut.big"}, {});

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::string fd = std::to_string(pipeFds[1]);
    setenv("LEVEL_FATAL_FOLDER", folder.Path().c_str(), 1);
    setenv("LEVEL_FATAL_FD", fd.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        execl("/proc/self/exe", "game_tests", "--gtest_also_run_disabled_tests",
              "--gtest_filter=LevelFatalChild.DISABLED_LoadsACutArchive", static_cast<char*>(nullptr));
        _exit(99);
    }
    unsetenv("LEVEL_FATAL_FOLDER");
    unsetenv("LEVEL_FATAL_FD");
    ASSERT_GE(child, 0);
    close(pipeFds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << report;
    // The screen came up, drew its frames while handling messages, and the
    // close ended the program with a failure code.
    EXPECT_NE(report.find("fatal\n"), std::string::npos) << report;
    EXPECT_NE(report.find("frames 5\nquit\n"), std::string::npos) << report;
    EXPECT_NE(report.find("fatal_exit 1\n"), std::string::npos) << report;
}

}  // namespace
