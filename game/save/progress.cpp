/*
 * Turns collected tokens, levels and other unlocks into hashed lists inside the game's options,
 * and moves the slot-bound part of them to and from a fixed-size file. A new unlock is filtered by
 * its file title, hashed and appended once to its list. A token then also runs the reward table,
 * which can unlock further entries and builds the text shown to the player. Reading and writing go
 * through a plain data struct, so the byte layout stays in one encode and decode pair. Calls
 * without a slot name fall back on the module-wide chosen slot, which must be set first or they
 * fail.
 */
#include "game/save/progress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_memory.h"
#include "game/save/option_registry.h"
#include "game/save/savefile.h"
#include "game/ui/cheats.h"
#include "game/ui/text_database.h"
#include "game/world/game.h"

namespace {

// The four thresholds are indexed by difficulty, and 99 (TOKEN_NEVER) keeps a row out of reach
// there, so the last two rows cannot be earned with tokens at all. Thresholds may tie: at
// difficulty 3 the first token reaches the first six rows together. The names serve both as unlock
// names and as text database keys, so renaming one changes its stored hash as well as its text.
const TokenReward kTokenRewards[] = {
    {TOKEN_REWARD_FEATURE, "ui_extrasmenu_replay", "token_feature", {1, 1, 1, 1}},
    {TOKEN_REWARD_FEATURE, "ui_extrasmenu_cutscene", "token_feature", {2, 2, 1, 1}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_bighead", "token_cheat", {3, 3, 1, 1}},
    {TOKEN_REWARD_BONUS_LEVEL, "lev_bonus_m1", "token_level", {4, 4, 1, 1}},
    {TOKEN_REWARD_FEATURE, "ui_diff_3", "token_difflvl", {7, 6, 2, 1}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_bighands", "token_cheat", {10, 9, 3, 1}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_bigboots", "token_cheat", {14, 10, 4, 2}},
    {TOKEN_REWARD_BONUS_LEVEL, "lev_bonus_m2", "token_level", {18, 12, 5, 3}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_unlockmovies", "token_cheat", {21, 14, 6, 4}},
    {TOKEN_REWARD_FEATURE, "ui_diff_4", "token_difflvl", {99, 16, 7, 5}},
    {TOKEN_REWARD_BONUS_LEVEL, "lev_bonus_m3", "token_level", {99, 18, 9, 6}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_fullammo", "token_cheat", {99, 21, 11, 7}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_fullhealth", "token_cheat", {99, 99, 13, 8}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_infammo", "token_cheat", {99, 99, 15, 9}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_invincible", "token_cheat", {99, 99, 17, 11}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_unlocklevels", "token_cheat", {99, 99, 19, 15}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_godmode", "token_cheat", {99, 99, 21, 19}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_flipscreen", "token_cheat", {99, 99, 99, 21}},
    {TOKEN_REWARD_CHEAT, "ui_cheat_showall", "token_cheat", {99, 99, 99, 99}},
    {TOKEN_REWARD_FEATURE, "ui_extrasmenu_credits", "token_feature", {99, 99, 99, 99}},
};
constexpr uint32_t kRewardCount = sizeof(kTokenRewards) / sizeof(kTokenRewards[0]);

// Holds one character more than the longest slot name for the terminator; an empty string means
// that no slot is chosen.
char16_t g_chosenSlot[SAVEFILE_SLOT_CHARS + 1] = {};

// The file title: folders and the extension removed.
std::string FileTitle(const char* name) {
    // Moves behind each separator found, so the part after the last one remains: "a/b\lev_1.dat"
    // gives "lev_1.dat" here and "lev_1" once the extension is cut.
    const char* start = name;
    for (const char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
    std::string title(start);
    const size_t dot = title.rfind('.');
    // Cuts at the last dot, so "lev_1.old.dat" keeps "lev_1.old". A name without a dot stays
    // whole.
    if (dot != std::string::npos) title.resize(dot);
    return title;
}

// Ignores case. The casts to uint8_t are needed because std::tolower is undefined for negative
// char values.
bool StartsWith(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i]))) return false;
    return true;
}

bool ListHas(const Game& game, int category, uint32_t hash) {
    const uint32_t n = game.m_options.m_numUnlocked[category];
    // The second limit keeps the scan inside the array even if the stored count is larger than the
    // list.
    for (uint32_t i = 0; i < n && i < uint32_t(GAME_UNLOCKS_PER_CATEGORY); ++i)
        if (game.m_options.m_unlocked[category][i] == hash) return true;
    return false;
}

// Cheats are kept as bits in m_cheatsKnown, while bonus levels and features are looked up by hash
// in their unlock lists, so the test depends on the row's kind.
bool RewardUnlocked(const Game& game, const TokenReward& reward) {
    switch (reward.kind) {
        case TOKEN_REWARD_BONUS_LEVEL: return game.IsUnlocked(reward.name, UNLOCK_BONUS_LEVELS);
        case TOKEN_REWARD_CHEAT: return (game.m_options.m_cheatsKnown & FindCheatFlag(reward.name)) != 0;
        case TOKEN_REWARD_FEATURE: return game.IsUnlocked(reward.name, UNLOCK_FEATURES);
    }
    return false;
}

// Falls back to the key itself, widened byte by byte, when there is no database or it has no such
// text; the result is never null.
std::u16string Text(const Game& game, const char* key) {
    const char16_t* found = game.m_textDatabase != nullptr ? game.m_textDatabase->Lookup(key, true) : nullptr;
    if (found != nullptr) return found;
    std::u16string out;
    for (const char* p = key; *p != 0; ++p) out.push_back(char16_t(uint8_t(*p)));
    return out;
}

// Fills %d and %s (also %ls) of a text in order with the arguments given.
std::u16string Format(std::u16string pattern, std::initializer_list<std::u16string> args) {
    std::u16string out;
    // Arguments are used up in order. A placeholder without an argument left is dropped from the
    // output, and a percent sign that starts none of the known forms is copied as it stands.
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            size_t j = i + 1;
            // Steps over the l of %ls so that both spellings end on the same conversion letter,
            // where i then continues.
            if (pattern[j] == u'l' && j + 1 < pattern.size()) ++j;
            if (pattern[j] == u'd' || pattern[j] == u's') {
                if (arg != args.end()) out += *arg++;
                i = j;
                continue;
            }
        }
        out.push_back(pattern[i]);
    }
    return out;
}

std::u16string Number(uint32_t n) {
    char text[16];
    // A 32-bit number has at most ten digits, so 16 characters hold it with its terminator.
    std::snprintf(text, sizeof(text), "%u", n);
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) out.push_back(char16_t(*p));
    return out;
}



// Resets just the counts; old hashes stay in the arrays but are ignored because every reader here
// stops at the count.
void ClearSlotLists(Game* game) {
    game->m_options.m_numUnlocked[UNLOCK_LEVELS] = 0;
    game->m_options.m_numUnlocked[UNLOCK_TOKENS] = 0;
    game->SetDifficulty(1);
}

}  // namespace

const TokenReward* GetTokenRewards(uint32_t* count) {
    if (count != nullptr) *count = kRewardCount;
    return kTokenRewards;
}

uint32_t UnlockHash(const char* name) {
    return OptionHash(FileTitle(name != nullptr ? name : "").c_str());
}

bool UnlockAccepts(const char* name, int category) {
    if (name == nullptr || name[0] == 0) return false;
    const std::string title = FileTitle(name);
    switch (category) {
        case UNLOCK_MOVIES: return StartsWith(title, "pre_") || StartsWith(title, "post_");
        // Needs a digit straight after "lev_", which keeps "lev_bonus_m1" out of the levels and in
        // its own category.
        case UNLOCK_LEVELS: return StartsWith(title, "lev_") && title.size() > 4 && std::isdigit(uint8_t(title[4]));
        case UNLOCK_TOKENS: return true;
        case UNLOCK_BONUS_LEVELS: return StartsWith(title, "lev_bonus");
        case UNLOCK_FEATURES: return true;
        default: return false;
    }
}

bool Game::IsUnlocked(const char* name, int category) const {
    if (category < 0 || category >= GAME_UNLOCK_CATEGORIES || !UnlockAccepts(name, category)) return false;
    return ListHas(*this, category, UnlockHash(name));
}

// Adds the name if its category accepts it, it is not yet listed and the list has room; otherwise
// the list stays unchanged without an error. The token part at the end runs in every token call,
// also for a token already held.
void Game::Unlock(const char* name, int category, bool save) {
    if (category < 0 || category >= GAME_UNLOCK_CATEGORIES) return;
    if (UnlockAccepts(name, category)) {
        const uint32_t hash = UnlockHash(name);
        uint32_t& count = m_options.m_numUnlocked[category];
        if (!ListHas(*this, category, hash) && count < uint32_t(GAME_UNLOCKS_PER_CATEGORY)) {
            m_options.m_unlocked[category][count++] = hash;
            if (save) {
                // Levels and tokens belong to the save slot and are written at once. The other
                // categories are options, so they are applied and marked as changed instead.
                if (category == UNLOCK_LEVELS || category == UNLOCK_TOKENS) {
                    WriteProgress(this, nullptr);
                } else {
                    ApplyOptions(false);
                    m_options.m_changed = 1;
                }
            }
        }
    }
    if (category == UNLOCK_TOKENS) {
        // Must follow the insertion above, since the rewards are worked out from the new token
        // count. The options are saved last, so that one save takes in all rewards granted here.
        const std::u16string message = RunTokenRewards(this);
        ShowMissionText(message.c_str(), 0);
        m_tokenTiming += 2500.0;
        SetSkipPhysicsOnce();
        SaveOptionsIfChanged();
    }
}

std::u16string RunTokenRewards(Game* game) {
    const uint32_t n = game->m_options.m_numUnlocked[UNLOCK_TOKENS];
    uint32_t d = game->m_difficulty;
    // The difficulty indexes the threshold columns, so a value outside the range is replaced by 1
    // before use.
    if (d >= uint32_t(GAME_DIFFICULTY_COUNT)) d = 1;
    std::u16string message = Format(Text(*game, "token_got"), {Number(n), Number(TOKEN_TOTAL)});
    const TokenReward* justUnlocked = nullptr;
    const TokenReward* next = nullptr;
    for (const TokenReward& row : kTokenRewards) {
        const uint32_t threshold = row.threshold[d];
        // Rows already owned are skipped, so a reward is announced in the call that grants it and
        // not again.
        if (threshold == TOKEN_NEVER || RewardUnlocked(*game, row)) continue;
        if (n >= threshold) {
            switch (row.kind) {
                // Unlock comes back into this file, but with a category other than tokens, so it
                // does not start the rewards a second time.
                case TOKEN_REWARD_BONUS_LEVEL: game->Unlock(row.name, UNLOCK_BONUS_LEVELS, true); break;
                case TOKEN_REWARD_FEATURE: game->Unlock(row.name, UNLOCK_FEATURES, true); break;
                case TOKEN_REWARD_CHEAT:
                    game->m_options.m_cheatsKnown |= FindCheatFlag(row.name);
                    game->m_options.m_changed = 1;
                    break;
            }
            // Several rows can be granted in one call; the message names the one with the highest
            // threshold, and the earlier row on a tie.
            if (justUnlocked == nullptr || threshold > justUnlocked->threshold[d]) justUnlocked = &row;
        } else if (next == nullptr || threshold < next->threshold[d]) {
            // Keeps the nearest reward still ahead. At difficulty 1 with 7 tokens that is
            // "ui_cheat_bighands" at 9, so 2 are missing; with 5 tokens it is "ui_diff_3" at 6,
            // which takes the singular text.
            next = &row;
        }
    }
    message += u"<br>";
    if (justUnlocked != nullptr) {
        message += Format(Text(*game, "token_justunlocked"),
                          {Text(*game, justUnlocked->name), Text(*game, justUnlocked->kindText)});
    } else if (next != nullptr) {
        const uint32_t missing = next->threshold[d] - n;
        if (missing == 1)
            message += Format(Text(*game, "token_tounlock_single"),
                              {Text(*game, next->name), Text(*game, next->kindText)});
        else
            message += Format(Text(*game, "token_tounlock"),
                              {Number(missing), Text(*game, next->name), Text(*game, next->kindText)});
    }
    return message;
}

// --- The progress file ---------------------------------------------------------------------------

void SetChosenProgressSlot(const char16_t* slot) {
    size_t n = 0;
    // A longer name is cut to fit, and null leaves n at 0, which clears the choice.
    for (; slot != nullptr && slot[n] != 0 && n < SAVEFILE_SLOT_CHARS; ++n) g_chosenSlot[n] = slot[n];
    g_chosenSlot[n] = 0;
}

const char16_t* GetChosenProgressSlot() {
    return g_chosenSlot[0] != 0 ? g_chosenSlot : nullptr;
}

void EncodeProgress(const ProgressData& data, uint8_t* out) {
    // Zeroes the whole block first, so unused list places are written as zero rather than as
    // leftover stack bytes.
    std::memset(out, 0, PROGRESS_SIZE);
    KIV_PutU32(out, PROGRESS_MAGIC);
    KIV_PutU32(out + 4, data.difficulty);
    const uint32_t levels = data.levelCount < 32 ? data.levelCount : 32;
    const uint32_t tokens = data.tokenCount < 32 ? data.tokenCount : 32;
    KIV_PutU32(out + 8, levels);
    for (uint32_t i = 0; i < levels; ++i) KIV_PutU32(out + 12 + 4 * i, data.levels[i]);
    KIV_PutU32(out + 140, tokens);
    for (uint32_t i = 0; i < tokens; ++i) KIV_PutU32(out + 144 + 4 * i, data.tokens[i]);
}

bool DecodeProgress(const uint8_t* in, uint32_t size, ProgressData* out) {
    *out = ProgressData{};
    // The size is tested before any byte is read, so the fixed offsets up to 272 are valid from
    // here on.
    if (in == nullptr || size != PROGRESS_SIZE || KIV_GetU32(in) != PROGRESS_MAGIC) return false;
    ProgressData data;
    data.difficulty = KIV_GetU32(in + 4);
    data.levelCount = KIV_GetU32(in + 8);
    data.tokenCount = KIV_GetU32(in + 140);
    // Counts above the list size mark the file damaged.
    if (data.levelCount > 32 || data.tokenCount > 32) return false;
    for (uint32_t i = 0; i < data.levelCount; ++i) data.levels[i] = KIV_GetU32(in + 12 + 4 * i);
    for (uint32_t i = 0; i < data.tokenCount; ++i) data.tokens[i] = KIV_GetU32(in + 144 + 4 * i);
    *out = data;
    return true;
}

bool ReadProgress(Game* game, const char16_t* slot) {
    if (game == nullptr) return false;
    // Clearing comes before the first check that can fail, so a failed read cannot leave the
    // previous slot's levels and tokens behind.
    ClearSlotLists(game);
    if (slot == nullptr) slot = GetChosenProgressSlot();
    if (slot == nullptr) return false;
    void* buffer = nullptr;
    uint32_t size = 0;
    if (!ReadSlotFile(slot, PROGRESS_FILE_NAME, &buffer, &size)) return false;
    ProgressData data;
    const bool ok = DecodeProgress(static_cast<const uint8_t*>(buffer), size, &data);
    // The buffer came from ReadSlotFile and is freed here on both outcomes; the decoded data is a
    // copy.
    KIV_Memory::Global().Free(buffer);
    if (!ok) return false;
    game->SetDifficulty(data.difficulty);
    std::memcpy(game->m_options.m_unlocked[UNLOCK_LEVELS], data.levels, sizeof(data.levels));
    game->m_options.m_numUnlocked[UNLOCK_LEVELS] = data.levelCount;
    std::memcpy(game->m_options.m_unlocked[UNLOCK_TOKENS], data.tokens, sizeof(data.tokens));
    game->m_options.m_numUnlocked[UNLOCK_TOKENS] = data.tokenCount;
    return true;
}

bool WriteProgress(Game* game, const char16_t* slot) {
    if (game == nullptr) return false;
    if (slot == nullptr) slot = GetChosenProgressSlot();
    if (slot == nullptr) return false;
    ProgressData data;
    data.difficulty = game->m_difficulty;
    data.levelCount = std::min<uint32_t>(game->m_options.m_numUnlocked[UNLOCK_LEVELS], 32);
    // Copies the full array, including places past the count; EncodeProgress writes just the
    // counted ones.
    std::memcpy(data.levels, game->m_options.m_unlocked[UNLOCK_LEVELS], sizeof(data.levels));
    data.tokenCount = std::min<uint32_t>(game->m_options.m_numUnlocked[UNLOCK_TOKENS], 32);
    std::memcpy(data.tokens, game->m_options.m_unlocked[UNLOCK_TOKENS], sizeof(data.tokens));
    uint8_t bytes[PROGRESS_SIZE];
    EncodeProgress(data, bytes);
    return WriteSlotFile(slot, PROGRESS_FILE_NAME, bytes, PROGRESS_SIZE);
}
