// Progress and unlocks.
//
// The Game keeps five lists of unlocked names (GameOptions::m_numUnlocked and
// m_unlocked): 0 movies ("pre_..." / "post_..."), 1 levels ("lev_" and a
// digit), 2 collected tokens (any name), 3 bonus levels ("lev_bonus..."), 4
// features (any name). A name is kept as the OptionHash of its file title
// (folders and extension removed), at most 32 per list. Levels and tokens
// belong to the chosen save slot and live in its "progress.dat"; the others
// are options.
//
// "progress.dat" (the content of a SAVEFILE, 272 bytes, little-endian):
//   0    u32 magic 0xFECD0001
//   4    u32 difficulty
//   8    u32 count of unlocked levels (at most 32), 12: 32 u32 level hashes
//   140  u32 count of collected tokens (at most 32), 144: 32 u32 token hashes
#pragma once
#include <cstdint>
#include <string>

class Game;

constexpr uint32_t PROGRESS_MAGIC = 0xFECD0001u;
constexpr uint32_t PROGRESS_SIZE = 272;
constexpr const char* PROGRESS_FILE_NAME = "progress.dat";
constexpr uint32_t TOKEN_TOTAL = 21;
constexpr uint32_t TOKEN_NEVER = 99;

enum UnlockCategory : int {
    UNLOCK_MOVIES = 0,
    UNLOCK_LEVELS = 1,
    UNLOCK_TOKENS = 2,
    UNLOCK_BONUS_LEVELS = 3,
    UNLOCK_FEATURES = 4,
};

// One row of the token rewards: what collecting enough tokens unlocks.
enum TokenRewardKind : uint32_t { TOKEN_REWARD_BONUS_LEVEL = 0, TOKEN_REWARD_CHEAT = 1, TOKEN_REWARD_FEATURE = 2 };
struct TokenReward {
    TokenRewardKind kind;
    const char* name;
    const char* kindText;
    uint32_t threshold[4];  // by difficulty; TOKEN_NEVER = never
};
const TokenReward* GetTokenRewards(uint32_t* count);

// Whether the category accepts the name (by its file title).
bool UnlockAccepts(const char* name, int category);
// OptionHash of the name's file title.
uint32_t UnlockHash(const char* name);

// The progress file of a slot (null: the chosen slot). Reading clears the
// level and token lists and sets difficulty 1 first; a missing or damaged
// file, a wrong magic or a count above 32 answers false with them cleared.
bool ReadProgress(Game* game, const char16_t* slot);
bool WriteProgress(Game* game, const char16_t* slot);
// What a progress file holds.
struct ProgressData {
    uint32_t difficulty = 1;
    uint32_t levelCount = 0;
    uint32_t levels[32] = {};
    uint32_t tokenCount = 0;
    uint32_t tokens[32] = {};
};
// The 272 bytes of a progress file, and their reading: false for another
// size, a wrong magic or a count above 32.
void EncodeProgress(const ProgressData& data, uint8_t* out);
bool DecodeProgress(const uint8_t* in, uint32_t size, ProgressData* out);

// The token rewards for the collected tokens: unlocks what their number
// reaches and answers the message the player is shown (narrow, keys looked
// up in the text database when there is one).
std::u16string RunTokenRewards(Game* game);

// The slot the player chose on the slot screens (1..6, 0 none) and its name;
// progress files without a slot name go to it.
void SetChosenProgressSlot(const char16_t* slot);
const char16_t* GetChosenProgressSlot();
