// Unlocks, token rewards and the slot's progress file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "game/save/option_registry.h"
#include "game/save/progress.h"
#include "game/save/savefile.h"
#include "game/world/game.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_folder.h"

namespace {

// Gives each test its own Game in a game folder of its own, with a fake clock. The chosen slot
// lives outside the Game, so it is cleared both before and after a test; a slot left chosen would
// reach the next one.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_game = std::make_unique<Game>("", "Game", nullptr);
        KIV_DebugQuietPop();
        // Whatever the Game holds after construction, a test starts with empty lists and no known
        // cheats, so counts can be compared exactly.
        for (uint32_t& n : m_game->m_options.m_numUnlocked) n = 0;
        m_game->m_options.m_cheatsKnown = 0;
        SetChosenProgressSlot(nullptr);
    }
    void TearDown() override {
        SetChosenProgressSlot(nullptr);
        m_game.reset();
    }
    // The names run from token_0 upward and differ from the "token_a" used by the tests, so these
    // tokens add to it instead of repeating it.
    void CollectTokens(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) m_game->Unlock(("token_" + std::to_string(i)).c_str(), UNLOCK_TOKENS, false);
    }

    // The clock and the folder are declared before the Game, so they are still there while it is
    // destroyed.
    FakeClock m_clock;
    GameFolder m_folder;
    std::unique_ptr<Game> m_game;
};

TEST_F(ProgressTest, EachCategoryTakesItsOwnNamesByTheirFileTitle) {
    // The prefix of the file title decides. "levels\lev_2_m3.big" counts as lev_2_m3, while
    // lev_bonus_m1 also starts with "lev_" but belongs to the bonus levels alone. A movie needs
    // its pre_ or post_ prefix.
    const struct {
        const char* name;
        int category;
        bool accepted;
    } cases[] = {
        {"lev_1_m1", UNLOCK_LEVELS, true},
        {"levels\\lev_2_m3.big", UNLOCK_LEVELS, true},
        {"lev_bonus_m1", UNLOCK_LEVELS, false},
        {"lev_bonus_m1", UNLOCK_BONUS_LEVELS, true},
        {"pre_intro", UNLOCK_MOVIES, true},
        {"movies/post_end.bik", UNLOCK_MOVIES, true},
        {"intro", UNLOCK_MOVIES, false},
        {"ui_diff_3", UNLOCK_FEATURES, true},
        {"", UNLOCK_FEATURES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnlockAccepts(c.name, c.category), c.accepted);
        m_game->Unlock(c.name, c.category, false);
        // Unlock reports nothing for a refused name here; the name is simply not in the list
        // afterwards.
        EXPECT_EQ(m_game->IsUnlocked(c.name, c.category), c.accepted);
    }
    // Folders and extension do not matter once unlocked.
    EXPECT_TRUE(m_game->IsUnlocked("lev_2_m3", UNLOCK_LEVELS));
    EXPECT_FALSE(m_game->IsUnlocked("lev_1_m1", UNLOCK_FEATURES));
}

TEST_F(ProgressTest, AListKeepsThirtyTwoDistinctNames) {
    // Names 0 to 32 are 33 in number, so the last one meets a full list and is dropped. Repeating
    // feature_0 afterwards neither adds an entry nor pushes one out.
    for (int i = 0; i < 33; ++i) m_game->Unlock(("feature_" + std::to_string(i)).c_str(), UNLOCK_FEATURES, false);
    m_game->Unlock("feature_0", UNLOCK_FEATURES, false);
    EXPECT_EQ(m_game->m_options.m_numUnlocked[UNLOCK_FEATURES], 32u);
    EXPECT_TRUE(m_game->IsUnlocked("feature_31", UNLOCK_FEATURES));
    EXPECT_FALSE(m_game->IsUnlocked("feature_32", UNLOCK_FEATURES));
}

TEST_F(ProgressTest, TokensUnlockTheRewardsTheirNumberReaches) {
    m_game->SetDifficulty(1);
    // Read before the first token, since the check below is on the increase: two calls add 5000
    // together, although the second adds no token.
    const double timing = m_game->m_tokenTiming;
    m_game->Unlock("token_a", UNLOCK_TOKENS, false);
    m_game->Unlock("token_a", UNLOCK_TOKENS, false);  // the same token counts once
    EXPECT_EQ(m_game->m_options.m_numUnlocked[UNLOCK_TOKENS], 1u);
    // Each token message raises the Game's timing value, also when nothing was added.
    EXPECT_EQ(m_game->m_tokenTiming, timing + 5000.0);
    EXPECT_TRUE(m_game->IsUnlocked("ui_extrasmenu_replay", UNLOCK_FEATURES));
    EXPECT_FALSE(m_game->IsUnlocked("ui_extrasmenu_cutscene", UNLOCK_FEATURES));
    // The message (keys without texts stand for themselves) says that one token is missing.
    const std::u16string message = RunTokenRewards(m_game.get());
    EXPECT_EQ(message, u"token_got<br>token_tounlock_single");

    // With token_a from above the count becomes 1 + 3 = 4, which reaches the bonus level and at
    // least one cheat.
    CollectTokens(3);  // four in all
    EXPECT_TRUE(m_game->IsUnlocked("lev_bonus_m1", UNLOCK_BONUS_LEVELS));
    EXPECT_NE(m_game->m_options.m_cheatsKnown, 0u);
}

TEST_F(ProgressTest, OnTheEasiestDifficultyTheLastRowsNeverUnlock) {
    m_game->SetDifficulty(0);
    CollectTokens(TOKEN_TOTAL);
    uint32_t count = 0;
    const TokenReward* rows = GetTokenRewards(&count);
    // The rows are read at the fixed indices 19, 9 and 7, so another table size has to stop the
    // test before that.
    ASSERT_EQ(count, 20u);
    EXPECT_FALSE(m_game->IsUnlocked(rows[19].name, UNLOCK_FEATURES));
    EXPECT_FALSE(m_game->IsUnlocked(rows[9].name, UNLOCK_FEATURES));  // 99 on difficulty 0
    EXPECT_TRUE(m_game->IsUnlocked(rows[7].name, UNLOCK_BONUS_LEVELS));
    // Every cheat with a threshold below 99 on difficulty 0 is known; the rest are not.
    const uint32_t known = m_game->m_options.m_cheatsKnown;
    // Cleared so that the second run is judged alone. The tokens are the same, and the difference
    // comes from the thresholds, which depend on the difficulty.
    m_game->m_options.m_cheatsKnown = 0;
    m_game->SetDifficulty(3);
    RunTokenRewards(m_game.get());
    EXPECT_NE(m_game->m_options.m_cheatsKnown, known);
}

TEST_F(ProgressTest, TheSlotsProgressFileRoundTripsAndDamageClearsIt) {
    m_game->SetDifficulty(2);
    m_game->Unlock("lev_1_m1", UNLOCK_LEVELS, false);
    m_game->Unlock("token_a", UNLOCK_TOKENS, false);
    // Without a chosen slot nothing is written.
    EXPECT_FALSE(WriteProgress(m_game.get(), nullptr));
    SetChosenProgressSlot(u"3");
    ASSERT_TRUE(WriteProgress(m_game.get(), nullptr));
    void* content = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(ReadSlotFile(u"3", PROGRESS_FILE_NAME, &content, &size));
    EXPECT_EQ(size, PROGRESS_SIZE);
    // The content belongs to the caller and is returned to the global allocator, so the bytes are
    // copied before that.
    std::string bytes(static_cast<const char*>(content), size);
    KIV_Memory::Global().Free(content);

    // The state in memory is changed first, so the values checked below must have come from the
    // file.
    m_game->m_options.m_numUnlocked[UNLOCK_LEVELS] = 0;
    m_game->SetDifficulty(0);
    ASSERT_TRUE(ReadProgress(m_game.get(), nullptr));
    EXPECT_EQ(m_game->m_difficulty, 2u);
    EXPECT_TRUE(m_game->IsUnlocked("lev_1_m1", UNLOCK_LEVELS));
    EXPECT_TRUE(m_game->IsUnlocked("token_a", UNLOCK_TOKENS));

    // A count above 32, a wrong magic, a missing file: nothing, difficulty 1.
    const struct {
        size_t at;
        uint32_t value;
    } damage[] = {{8, 33}, {140, 0xFFFFFFFFu}, {0, 0xFECD0002u}};
    // Each case starts from the undamaged bytes and is written through WriteSlotFile. The slot
    // file itself is therefore well formed, and it is ReadProgress that has to refuse the content.
    for (const auto& d : damage) {
        std::string copy = bytes;
        std::memcpy(&copy[d.at], &d.value, 4);
        ASSERT_TRUE(WriteSlotFile(u"3", PROGRESS_FILE_NAME, copy.data(), uint32_t(copy.size())));
        EXPECT_FALSE(ReadProgress(m_game.get(), nullptr)) << d.at;
        // A refused file does not leave the old state: the difficulty becomes 1 and not the 2 in
        // the file, and the lists are emptied.
        EXPECT_EQ(m_game->m_difficulty, 1u);
        EXPECT_EQ(m_game->m_options.m_numUnlocked[UNLOCK_LEVELS], 0u);
        EXPECT_EQ(m_game->m_options.m_numUnlocked[UNLOCK_TOKENS], 0u);
    }
    // A slot given by the caller is used in place of the chosen slot 3, and slot 4 has no progress
    // file.
    EXPECT_FALSE(ReadProgress(m_game.get(), u"4"));
}

}  // namespace
