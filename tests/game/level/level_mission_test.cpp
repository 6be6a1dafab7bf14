/*
 * Plays the end of a mission through a real Game, its LevelManager and its MenuSystem, and checks
 * the name hash and level fingerprints. A mission test writes a tiny level, loads it, fills in
 * m_missionInfo and sets an end state; UpdateMissionEnd then starts the chain of end screens.
 * Later screens open as earlier ones are closed, so the tests walk the chain by resetting the
 * menus. The loading clock has to be installed before a game is made and stay until that game is
 * destroyed. The fingerprint test shares this fixture but loads no level.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/level/level_manager.h"
#include "game/ui/menu_system.h"
#include "game/world/game.h"
#include "tests/support/big_writer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"
#include "tests/support/loading_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_string.h"

namespace {

// A game in a fresh data folder holding the levels the test writes.
class MissionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallLoadingClock();
    }
    void TearDown() override {
        m_game.reset();
        RemoveLoadingClock();
    }
    void WriteLevel(const std::string& name) {
        BigWriter writer;
        // One chunk is enough for a level that loads: no chunk reader is registered for this tag,
        // so its payload is skipped.
        writer.Chunk(0x12345678u, "x");
        writer.WriteArchives(m_folder.Path() + "/" + name, {name + ".big"}, {});
    }
    // Loads the level and closes the menus its load opened.
    Game* Start(const char* level) {
        WriteLevel(level);
        // A second Start in the same test keeps the running game, so flags and mission info can
        // carry over from the previous round.
        if (!m_game) {
            m_game = std::make_unique<Game>("", "Game", nullptr);
            KIV_DebugQuietPop();
        }
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function returning Game*.
        EXPECT_TRUE(m_game->LoadLevelNarrow(level, 0, false));
        // With no player set, a load opens the main menu, and the end of the loading screen queues
        // a fade. Left in place, they would spoil the tests' pending counts and the page at index
        // 0.
        m_game->m_menus->Reset();
        return m_game.get();
    }
    // The pages the end of the mission opens, in order: each page pauses the
    // game, so the next step waits until the page is left (here: the menus
    // are reset, which closes the page and resumes the game).
    static std::vector<std::string> FollowPages(MenuSystem* menus) {
        std::vector<std::string> pages;
        // Ten steps bound the walk, so menus that never run empty give a wrong list instead of a
        // hang.
        for (int step = 0; step < 10 && menus->GetPendingCount() + menus->GetPageCount() > 0; ++step) {
            // Pages found in the same step are listed in this array's order; only the order
            // between steps shows which page came first.
            for (const char* name : {"MissionFailed", "Stats", "PlayMovie", "Credits", "Loading"})
                if (menus->HasMenu(name)) pages.emplace_back(name);
            menus->Reset();
        }
        return pages;
    }

    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

// Kinds 5 to 7 pick failureTexts[kind - 5], so kind 6 gives index 1, "fail_2". Kinds 3, 4 and 8
// use the general failureText.
TEST_F(MissionTest, FailureKindsOpenTheFailureScreenWithTheirTextKey) {
    struct Case {
        uint32_t kind;
        const char* key;
    } cases[] = {{3, "fail_base"}, {4, "fail_base"}, {5, "fail_1"},
                 {6, "fail_2"},    {7, "fail_3"},    {8, "fail_base"}};
    Game* game = Start("lev_1");
    for (const Case& c : cases) {
        game->m_menus->Reset();
        // Puts the end state back to playing; otherwise the state left by the previous kind would
        // still stand.
        game->m_levelManager->StartMission(0, false);
        game->m_missionInfo.failureText = "fail_base";
        game->m_missionInfo.failureTexts[0] = "fail_1";
        game->m_missionInfo.failureTexts[1] = "fail_2";
        game->m_missionInfo.failureTexts[2] = "fail_3";
        game->m_levelManager->SetEndState(c.kind);
        EXPECT_TRUE(game->m_levelManager->IsMissionOver());
        game->m_levelManager->UpdateMissionEnd();
        EXPECT_EQ(game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_FAILURE_SHOWN)) << c.kind;
        ASSERT_STREQ(game->m_menus->GetPendingPage(0), "MissionFailed") << c.kind;
        EXPECT_STREQ(static_cast<const char*>(game->m_menus->GetPendingArgument(0)), c.key) << c.kind;
        game->m_levelManager->UpdateMissionEnd();  // nothing more happens
        EXPECT_EQ(game->m_menus->GetPendingCount(), 1);
    }
}

TEST_F(MissionTest, SuccessWaitsForTheTextThenShowsStatsMovieAndTheNextLevel) {
    Game* game = Start("lev_1");
    MenuSystem* menus = game->m_menus;
    game->m_missionInfo.successText = "well done";
    game->m_missionInfo.successMovie = "win_1";
    game->m_missionInfo.nextLevel = "lev_2";
    game->m_persist.game[0] = 1234;
    game->m_levelManager->SetEndState(LEVEL_END_SUCCESS);
    game->m_levelManager->UpdateMissionEnd();
    // The success text paused the game: the screens wait for it.
    EXPECT_EQ(game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_SUCCESS_TEXT));
    EXPECT_TRUE(game->IsPaused());
    EXPECT_EQ(WideOrEmpty(game->m_missionInfo.missionText.shown), u"well done");
    EXPECT_EQ(menus->GetPageCount(), 0);
    // Resuming must itself open "Stats": nothing else runs before FollowPages, whose loop ends at
    // once when no menu is pending or open.
    game->Pause(false, true);
    EXPECT_EQ(FollowPages(menus), (std::vector<std::string>{"Stats", "PlayMovie", "Loading"}));
    EXPECT_EQ(WideOrEmpty(menus->GetPendingLevel()), u"lev_2");
    // The 1234 stored before the success has been copied to the backup by the time the chain ends.
    EXPECT_EQ(game->m_persist.game_EndOfLevelBackup[0], 1234u);
}

TEST_F(MissionTest, SuccessInTheLastLevelRollsTheCreditsAndReplayReturnsToTheFrontEnd) {
    struct Case {
        const char* level;
        uint8_t flags;
        const char* next;
        std::vector<std::string> pages;
        const char16_t* pending;
        uint32_t endState;
    } cases[] = {
        {"lev_5_m5", 0, "lev_x", {"Stats", "Credits", "Loading"}, u"lev_shell", LEVEL_END_CREDITS},
        {"LEV_5_M5", 0, "lev_x", {"Stats", "Credits", "Loading"}, u"lev_shell", LEVEL_END_CREDITS},
        {"lev_2", GAME_FLAG_REPLAY, "lev_3", {"Stats", "Loading"}, u"lev_shell", LEVEL_END_MOVIE},
        {"lev_2", 0, "lev_3", {"Stats", "Loading"}, u"lev_3", LEVEL_END_MOVIE},
        {"lev_2", 0, "..\\..\\etc", {"Stats", "Loading"}, u"lev_shell", LEVEL_END_MOVIE},  // refused
    };
    for (const auto& c : cases) {
        Game* game = Start(c.level);
        // Assigned whole after the load, so the replay flag of one case cannot leak into the next.
        game->m_gameFlags = c.flags;
        game->m_missionInfo.nextLevel = c.next;
        game->m_levelManager->SetEndState(LEVEL_END_SUCCESS);
        game->m_levelManager->UpdateMissionEnd();
        // No success text is set, so nothing pauses the game first and UpdateMissionEnd leads
        // straight to "Stats". Without a movie the state still passes through LEVEL_END_MOVIE, but
        // no "PlayMovie" page opens.
        EXPECT_EQ(FollowPages(game->m_menus), c.pages) << c.level;
        EXPECT_EQ(WideOrEmpty(game->m_menus->GetPendingLevel()), c.pending) << c.level;
        EXPECT_EQ(game->m_levelManager->GetEndState(), c.endState) << c.level;
    }
}

TEST_F(MissionTest, AnEndStateSetAgainEveryFrameDoesNotRestartTheEndScreens) {
    Game* game = Start("lev_1");
    game->m_missionInfo.nextLevel = "lev_2";
    for (int frame = 0; frame < 10; ++frame) {
        game->m_levelManager->SetEndState(LEVEL_END_SUCCESS);  // a level timer that fires every frame
        game->m_levelManager->UpdateMissionEnd();
    }
    EXPECT_EQ(game->m_menus->GetPendingCount(), 1);  // "Stats", once; the next step waits for it
    EXPECT_EQ(FollowPages(game->m_menus), (std::vector<std::string>{"Stats", "Loading"}));
    EXPECT_EQ(game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_MOVIE));
    // A new mission starts playing again.
    game->m_levelManager->StartMission(3, false);
    EXPECT_EQ(game->m_levelManager->GetEndState(), uint32_t(LEVEL_END_PLAYING));
    EXPECT_EQ(game->m_levelManager->GetLayer(), 3);
}

// --- HashName, fingerprints, level folders --------------------------------------------

TEST(HashNameTest, Vectors) {
    struct Case {
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"", 0u},
        {"a", 97u},
        {"ab", 0x30E2u},
        {"\xE9", 0xFFFFFFE9u},  // the byte counts as -23
        {"a\xE9", 0x3069u},
        {"lev_1_m1.big", 0x57F159BBu},
        {"Levels/Lev_1", 0xD16D4364u},
        {"levels\\lev_1", 0xD16D4364u},
        {"abcdefghijk", 0x482018DFu},  // shifts wrap past 31
    };
    for (const Case& c : cases) EXPECT_EQ(HashName(c.text), c.hash) << c.text;
}

// GoogleTest names a suite after its fixture class, so the empty subclass gives these tests a
// suite of their own.
class FingerprintTest : public MissionTest {};

TEST_F(FingerprintTest, FingerprintFollowsArchiveNamesAndSizesNotTheirOrder) {
    // "one.big" hashes to a shift of 0 and adds nothing; "two.big" to 2, "three.big" to 14.
    const std::string a(1000, 'a'), b(70000, 'b');
    BigWriteFile(m_folder.Path() + "/lev_a", "one.big", a);
    BigWriteFile(m_folder.Path() + "/lev_a", "two.big", b);
    BigWriteFile(m_folder.Path() + "/lev_b", "two.big", b);
    BigWriteFile(m_folder.Path() + "/lev_b", "one.big", a);
    BigWriteFile(m_folder.Path() + "/lev_c", "three.big", a);
    BigWriteFile(m_folder.Path() + "/lev_c", "two.big", b);
    BigWriteFile(m_folder.Path() + "/lev_c", "notes.txt", b);
    m_game = std::make_unique<Game>("", "Game", nullptr);
    KIV_DebugQuietPop();

    // "two.big" alone counts: 70000 << 2 = 280000 = 0x445C0.
    EXPECT_EQ(ComputeLevelFingerprint("lev_a"), 0x445C0u);
    EXPECT_EQ(ComputeLevelFingerprint("lev_b"), 0x445C0u);
    // "three.big" gives 1000 << 14 = 16384000, and with the 280000 of "two.big" that makes
    // 16664000 = 0xFE45C0. The 70000 bytes of "notes.txt" leave no trace, as it is no archive.
    EXPECT_EQ(ComputeLevelFingerprint("lev_c"), 0xFE45C0u);  // "one.big" renamed
    EXPECT_EQ(ComputeLevelFingerprint("lev_none"), 0u);
    EXPECT_EQ(ComputeLevelFingerprint("..\\lev_a"), 0u);

    const uint32_t right = 0x445C0u, wrong = 1u;
    // A null fingerprint means there is nothing to compare with, and the check passes.
    EXPECT_TRUE(CheckLevelFingerprint(nullptr, "lev_a"));
    EXPECT_TRUE(CheckLevelFingerprint(&right, "lev_a"));
    EXPECT_FALSE(CheckLevelFingerprint(&wrong, "lev_a"));
    EXPECT_TRUE(CheckLevelFingerprintWide(u"lev_b", &right));

    std::vector<std::string> found;
    // The lambda captures nothing, so it can convert to a plain function pointer; the vector
    // reaches it through the user pointer.
    auto collect = [](void* user, const char* name) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
    };
    ASSERT_EQ(
        std::system(("mkdir -p '" + m_folder.Path() + "/lev_empty' '" + m_folder.Path() + "/other'").c_str()),
        0);
    EXPECT_EQ(EnumerateLevelFolders(nullptr, collect, &found, true), 3);
    // Sorted first, so the test does not depend on the order in which the folders are reported.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"lev_a", "lev_b", "lev_c"}));
    // The callback may be null when just the count is wanted. With the last argument false, a
    // folder without archives can count too, hence 4 instead of 3.
    EXPECT_EQ(EnumerateLevelFolders(nullptr, nullptr, nullptr, false), 4);
}

}  // namespace
