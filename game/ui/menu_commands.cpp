// The menu commands of the page base class: every selectable widget of a page
// carries its command code in its id (code x 100 + line). GetWidgetValue sets
// a widget up for its code when the page opens; OnCommand carries the code
// out when the widget is selected.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/filesys/fs_file.h"
#include "game/level/level_manager.h"
#include "game/player/control_system.h"
#include "game/save/save_archive.h"
#include "game/ui/cheats.h"
#include "game/ui/save_pages.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_system.h"
#include "game/ui/menu_widgets.h"
#include "game/ui/settings_pages.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// These values index m_numUnlocked and m_unlocked in the options and are passed to
// Game::IsUnlocked, so renumbering them would read another category's list.
constexpr int kUnlockMovies = 0, kUnlockLevels = 1, kUnlockFinished = 2, kUnlockBonus = 3, kUnlockFeatures = 4;
constexpr uint32_t kEntryColour = 0x808080u;
constexpr int kLevelNameChars = 256;

// The name of the movie that code 12 plays (the page's argument while it is open).
char g_movieToPlay[65];

// Also sets the visibility bit, so it undoes DisableAndHide as well as Disable.
void Enable(UIWidget* w) {
    w->m_widgetFlags &= ~UI_WIDGET_DISABLED;
    w->m_visibility |= 1u;
}
// Leaves the visibility bit alone: a widget that was shown stays shown but disabled.
void Disable(UIWidget* w) {
    w->m_widgetFlags |= UI_WIDGET_DISABLED;
}
void DisableAndHide(UIWidget* w) {
    w->m_widgetFlags |= UI_WIDGET_DISABLED;
    w->m_visibility &= ~1u;
}
void EnableIf(UIWidget* w, bool on) {
    if (on)
        Enable(w);
    else
        Disable(w);
}

// The widget's text key doubles as the name looked up in the unlock list, so renaming a key in the
// page data also changes what unlocks it. A widget that is no text, or has an empty key, counts as
// locked.
bool KeyUnlocked(UIWidget* widget, int category) {
    auto* text = dynamic_cast<UITextWidget*>(widget);
    return text != nullptr && g_game != nullptr && text->GetTextKey()[0] != 0 &&
           g_game->IsUnlocked(text->GetTextKey(), category);
}

bool CheatActive(uint32_t bit) {
    return g_game != nullptr && (g_game->m_cheatsActive & bit) != 0;
}

// True implies that g_game is set; the set-up of code 34 relies on this when it reads the game's
// save archive right after the call.
bool QuickSaveAllowed() {
    return g_game != nullptr && (g_game->m_gameFlags & GAME_FLAG_QUICK_SAVE) != 0;
}

// --- The level lists --------------------------------------------------------------------------------------

struct LevelListFill {
    // Passed through the enumeration as its user pointer. It lives on FillLevelList's stack, so
    // the callback must not keep it.
    UIListBox* list;
    int category;
    bool cheat;
};

// The pattern "lev_*" also matches bonus and shell folders, so the names are sorted out here:
// "lev_1_m1" passes as a mission because a digit follows the prefix, while "lev_bonus_1" and
// "lev_shell" do not. The prefix test comes first, so name[4] is at worst the terminator, and the
// cast keeps isdigit from getting a negative value.
bool BelongsTo(const char* name, int category) {
    if (category == kUnlockBonus) return strncasecmp(name, "lev_bonus", 9) == 0;
    return strncasecmp(name, "lev_", 4) == 0 && std::isdigit(static_cast<unsigned char>(name[4])) != 0;
}

void AddLevelEntry(void* user, const char* folder) {
    auto* fill = static_cast<LevelListFill*>(user);
    Game* game = g_game;
    if (folder == nullptr || game == nullptr || !BelongsTo(folder, fill->category)) return;
    // With the cheat, every folder of the category is listed, whether or not it was unlocked.
    if (!fill->cheat && !game->IsUnlocked(folder, fill->category)) return;
    char16_t title[kLevelNameChars] = {};
    const char16_t* got = game->m_levelManager != nullptr ? game->m_levelManager->GetLevelTitle(folder, title) : nullptr;
    // The copy loops stop at 255 characters, the mark adds two and the terminator lands at index
    // 257, so the four spare places are enough. A longer mark needs this size checked again.
    char16_t text[kLevelNameChars + 4] = {};
    size_t n = 0;
    if (got != nullptr && got[0] != 0)
        for (; n + 1 < size_t(kLevelNameChars) && got[n] != 0; ++n) text[n] = got[n];
    else
        for (; n + 1 < size_t(kLevelNameChars) && folder[n] != 0; ++n) text[n] = char16_t(uint8_t(folder[n]));
    // A mission reached but not finished is marked.
    if (fill->category == kUnlockLevels && !game->IsUnlocked(folder, kUnlockFinished)) {
        // Bonus levels get no mark. With the cheat on, missions never reached are marked too,
        // since they are not in the finished list either.
        text[n++] = u' ';
        text[n++] = u'*';
    }
    text[n] = 0;
    // The folder name goes in beside the title, because loading needs the folder and the title is
    // for display alone.
    fill->list->AddEntry(text, folder, false, kEntryColour);
}

void FillLevelList(UIWidget* widget, const char* key, int lines, const char* pattern, int category) {
    auto* list = dynamic_cast<UIListBox*>(widget);
    if (list == nullptr) return;
    // Emptied before the early return below, so that a list that ends up disabled shows no entries
    // from an earlier set-up.
    list->Clear();
    list->SetTextKey(key, true);
    list->SetVisibleLines(lines);
    Game* game = g_game;
    const bool cheat = CheatActive(CHEAT_UNLOCKLEVELS);
    const bool any = game != nullptr && game->m_options.m_numUnlocked[category] > 0;
    if (!cheat && !any) {
        Disable(list);
        return;
    }
    Enable(list);
    LevelListFill fill{list, category, cheat};
    EnumerateLevelFolders(pattern, &AddLevelEntry, &fill, false);
    // The folders arrive in the enumeration's order, so the sort has to come before entry 0 is
    // selected.
    list->SortByKey();
    list->Select(0);
}

}  // namespace

// --- The movie list ---------------------------------------------------------------------------------------

int32_t MovieListId(const char* name) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The story number puts each post movie right after its pre movie: "pre_1_2" gives 14 above
    // the base, "post_1_2" gives 15 and "pre_1_3" gives 16. The tests run left to right, so a
    // short name fails at its terminator and nothing behind it is read.
    if (strncasecmp(name, "pre_", 4) == 0 && digit(name[4]) && name[5] == '_' && digit(name[6]))
        return 0x1000000 + 10 * (name[4] - '0') + 2 * (name[6] - '0');
    if (strncasecmp(name, "post_", 5) == 0 && digit(name[5]) && name[6] == '_' && digit(name[7]))
        return 0x1000000 + 10 * (name[5] - '0') + 2 * (name[7] - '0') + 1;
    const auto c = [&](int i) { return int32_t(static_cast<unsigned char>(name[i])); };
    // Each character is read only if the one before it was not the terminator; missing ones count
    // as 0.
    const int32_t c0 = c(0), c1 = c0 != 0 ? c(1) : 0, c2 = c1 != 0 ? c(2) : 0;
    // At most 0xFFFFFF, one below the base of the story numbers, so the two kinds of id cannot
    // collide.
    return c0 + 256 * c1 + 65536 * c2;
}

// Null when the page's widget is no list box, since the caller passes the result of its cast
// unchecked.
void FillMovieList(UIListBox* list) {
    if (list == nullptr) return;
    list->Clear();
    list->SetTextKey("ui_listbox_movielist", true);
    list->SetVisibleLines(14);
    const bool cheat = CheatActive(CHEAT_UNLOCKMOVIES);
    FS_Find find;
    const char* found = nullptr;
    bool first = true;
    for (bool more = FS_FindFirstInBases(&find, &found, "movies\\*.pcv"); more; more = FS_FindNext(&find, &found)) {
        char base[64];
        std::snprintf(base, sizeof(base), "%s", found);
        if (char* dot = std::strrchr(base, '.')) *dot = 0;
        // Only the story's movies, and only those seen (or all with the cheat).
        const bool story = strncasecmp(base, "pre_", 4) == 0 || strncasecmp(base, "post_", 5) == 0;
        if (!story || (!cheat && (g_game == nullptr || !g_game->IsUnlocked(base, kUnlockMovies)))) continue;
        // At most 63 characters of base plus ".vid" and the terminator make 68, which fits. Code
        // 12 cuts the suffix off again to get the movie's name.
        char key[72];
        std::snprintf(key, sizeof(key), "%s.vid", base);
        // A refused entry ends the search but still reaches FS_FindClose and the sort below.
        if (!list->AddEntry(nullptr, key, first, kEntryColour)) break;
        // The new entry is the last one at this point; its id must be set now, because SortById
        // orders the list by it afterwards.
        if (UITextWidget* entry = list->GetEntry(list->GetCount() - 1)) entry->SetId(MovieListId(base));
        first = false;
    }
    FS_FindClose(&find);
    list->SortById();
}

// --- Set-up -----------------------------------------------------------------------------------------------

bool MenuPage::GetWidgetValue(UIWidget* widget, bool firstTime) {
    if (widget == nullptr) return false;
    Game* game = g_game;
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    widget->BindToPage();
    int32_t code = 0, line = 0;
    MenuSplitId(widget->GetId(), &code, &line);
    // Codes 0, 98 and 99 cannot be selected, so OnCommand has no case for them.
    if (code != 0 && code != 98 && code != 99)
        widget->m_widgetFlags |= UI_WIDGET_SELECTABLE;
    else
        widget->m_widgetFlags &= ~UI_WIDGET_SELECTABLE;
    if (code == 0) {
        widget->m_widgetFlags |= UI_WIDGET_SKIPPED;
        return false;
    }
    if (auto* text = dynamic_cast<UITextWidget*>(widget); text != nullptr && line != 0) {
        const float* a = text->GetAnchor();
        const float* align = text->GetAlignment();
        text->SetAnchor(a[0], a[1] - 24.0f * float(line) / 480.0f, align[0], align[1]);
    }
    // The cases decide whether a widget is enabled and shown; each of them returns false, and only
    // the default passes on a result from elsewhere.
    switch (code) {
        case 1: case 3: case 8: case 9: case 10: case 13: case 18: case 27: case 28: case 29: case 36: case 43:
        case 46: case 52: case 54: case 66: case 69: case 70:
            Enable(widget);
            return false;
        case 2:
            // Load game: there is a save in one of the slots.
            EnableIf(widget, FindSaveSlotName(-1, nullptr, 0));
            return false;
        case 5:
            if (menus != nullptr && menus->GetTop() != nullptr)
                Enable(widget);
            else
                DisableAndHide(widget);
            return false;
        case 6:
            FillLevelList(widget, "ui_listbox_missionlist", 12, "lev_*", kUnlockLevels);
            return false;
        case 42:
            FillLevelList(widget, "ui_listbox_bonusmissions", 4, "lev_bonus_*", kUnlockBonus);
            return false;
        // Needs a player in play as well as the mission's permission; OnCommand tests the
        // permission again when the widget is selected.
        case 7:
            EnableIf(widget, game != nullptr && game->IsPlayerInPlay() && QuickSaveAllowed());
            return false;
        case 11:
            EnableIf(widget, KeyUnlocked(widget, kUnlockFeatures) || CheatActive(CHEAT_UNLOCKMOVIES));
            return false;
        case 41:
            EnableIf(widget, KeyUnlocked(widget, kUnlockFeatures) || CheatActive(CHEAT_UNLOCKLEVELS));
            return false;
        case 12:
            FillMovieList(dynamic_cast<UIListBox*>(widget));
            return false;
        // The page's argument is used as a text key here, so a page holding a widget of this code
        // must be opened with a string as its argument.
        case 30:
            if (auto* text = dynamic_cast<UITextWidget*>(widget))
                text->SetTextKey(static_cast<const char*>(m_argument), true);
            widget->m_widgetFlags |= UI_WIDGET_SKIPPED;
            return false;
        case 34:
            // The order matters: QuickSaveAllowed is false without a game, which keeps game from
            // being used while null.
            EnableIf(widget, QuickSaveAllowed() && game->m_saveArchive != nullptr &&
                                 game->m_saveArchive->QuickLoadAvailable(nullptr, 0, false));
            return false;
        case 37:
            if (game != nullptr) BindCheckbox(widget, "ui_sfxmenu_subtitles_movie", &game->m_options.m_Subtitles, false);
            return false;
        case 38:
            if (game != nullptr)
                BindCheckbox(widget, "ui_sfxmenu_subtitles_ingame", &game->m_options.m_SubtitlesGame, false);
            return false;
        case 71: {
            auto* text = dynamic_cast<UITextWidget*>(widget);
            const char* key = text != nullptr ? text->GetTextKey() : "";
            const size_t n = std::strlen(key);
            const char last = n > 0 ? key[n - 1] : 0;
            // Difficulty keys ending in 1 or 2 are open from the start, while 3 and 4 have to be
            // unlocked as features. The test for 0 keeps an empty key from passing as a low digit.
            EnableIf(widget, (last != 0 && last < '3') || KeyUnlocked(widget, kUnlockFeatures));
            return false;
        }
        case 72:
            Enable(widget);
            if (auto* slot = dynamic_cast<UISaveSlot*>(widget)) slot->Refresh(strcasecmp(m_name, "SaveGame") == 0);
            return false;
        case 73:
            // The same widget serves two pages with different texts, chosen by the page's name,
            // and is hidden on any other page.
            if (strcasecmp(m_name, "SaveGame") == 0 || strcasecmp(m_name, "ChooseGame") == 0) {
                if (auto* text = dynamic_cast<UITextWidget*>(widget))
                    text->SetTextKey(strcasecmp(m_name, "SaveGame") == 0 ? "ui_tcrc42_nosave" : "ui_savegame_continue",
                                     true);
                Enable(widget);
            } else {
                DisableAndHide(widget);
            }
            return false;
        case 64:
            if (auto* description = dynamic_cast<CheatToggleButton*>(widget)) description->SetUp();
            return false;
        case 65:
            Enable(widget);
            // Only on the first set-up, so a later refresh of the page does not reset the entry
            // box.
            if (firstTime) ResetCheatEntryBox(widget);
            return false;
        // Selectable like the others, but their enabled and visible state stays as it was.
        case 15:
        case 74:
            return false;
        case 99:
            Enable(widget);
            widget->m_widgetFlags |= UI_WIDGET_SKIPPED;
            return false;
        default:
            // The settings and key-binding codes (others are disabled and hidden there).
            return SettingsGetWidgetValue(this, widget, code, line);
    }
}

// --- Commands ---------------------------------------------------------------------------------------------

namespace {

bool QuitProgram(const char*, const void*) {
    if (g_game != nullptr) g_game->RequestQuit();
    return true;
}

// Used both as the answer to a question and by a direct call from code 34, so it must not depend
// on its arguments.
bool LoadQuickSave(const char*, const void*) {
    if (g_game != nullptr && g_game->m_saveArchive != nullptr) g_game->m_saveArchive->QuickLoad();
    return true;
}

// Empties the lists of seen movies, bonus levels and unlocked features, and the cheats.
bool ResetProgress(const char*, const void*) {
    Game* game = g_game;
    if (game == nullptr) return true;
    GameOptions& o = game->m_options;
    // The level and finished lists are left out, so the missions reached stay available after a
    // reset.
    for (int category : {kUnlockMovies, kUnlockBonus, kUnlockFeatures}) {
        o.m_numUnlocked[category] = 0;
        std::memset(o.m_unlocked[category], 0, sizeof(o.m_unlocked[category]));
    }
    // Known cheats are kept in the options and active ones in the game, so both have to be
    // cleared.
    o.m_cheatsKnown = 0;
    game->m_cheatsActive = 0;
    o.m_changed = 1;
    game->ApplyOptions(true);
    game->RefreshPersist(false);
    if (game->m_menus != nullptr) game->m_menus->Notify("ui_notify_reset", nullptr, false, nullptr, nullptr);
    return true;
}

}  // namespace

void MenuPage::OnCommand(MenuSystem* menus, UIWidget* widget) {
    Game* game = g_game;
    if (menus == nullptr || widget == nullptr || game == nullptr) return;
    int32_t code = 0;
    MenuSplitId(widget->GetId(), &code, nullptr);
    // Compared after the switch to tell whether the command started a sound of its own.
    const uint32_t soundsBefore = menus->GetSoundsStarted();
    char line[64];
    std::snprintf(line, sizeof(line), "menu command %d %s", int(code), m_name);
    DebugChannel_Note(line);
    switch (code) {
        case 1:
            // Code 41 sets this flag and it stays set until code 1 or 2 clears it; left on, a
            // later level choice would skip the difficulty page.
            game->m_gameFlags &= uint8_t(~GAME_FLAG_REPLAY);
            menus->SetPendingLevel("lev_1_m1");
            menus->OpenMenu("SaveGame", "Difficulty");
            break;
        case 2:
            game->m_gameFlags &= uint8_t(~GAME_FLAG_REPLAY);
            menus->OpenMenu("LoadGame", "Loading");
            break;
        case 3:
            menus->OpenMenu("Options", nullptr);
            break;
        case 5:
            menus->Back();
            break;
        case 6:
        case 42: {
            auto* list = dynamic_cast<UIListBox*>(widget);
            // The pending level holds at most 255 characters of the name.
            char name[MenuSystem::kPendingLevelChars];
            // Without a selected entry nothing opens, but the command sound at the end still
            // plays.
            if (list == nullptr || !list->GetSelectedText(name, nullptr, sizeof(name), true)) break;
            menus->SetPendingLevel(name);
            if ((game->m_gameFlags & GAME_FLAG_REPLAY) != 0) {
                menus->PlayMenuSound(MENU_SOUND_SELECT);
                menus->OpenMenu("Loading", nullptr);
            } else {
                menus->OpenMenu("Difficulty", nullptr);
            }
            break;
        }
        case 7:
            if (QuickSaveAllowed()) menus->OpenMenu("QuickSave", nullptr);
            break;
        case 8:
            // Set before the question is put, so that the level is in place when the Loading page
            // named here opens.
            menus->SetPendingLevel("lev_shell");
            menus->YesNo("ui_yesno_quitgame", "Loading", true, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        case 9:
            menus->OpenMenu("LevelSelect", nullptr);
            break;
        case 10:
            menus->OpenMenu("ShowControls", nullptr);
            break;
        case 11:
            menus->OpenMenu("MovieSelect", nullptr);
            break;
        case 12: {
            auto* list = dynamic_cast<UIListBox*>(widget);
            char key[72];
            if (list == nullptr || !list->GetSelectedText(key, nullptr, sizeof(key), true)) break;
            if (char* dot = std::strrchr(key, '.')) *dot = 0;
            // Copied to a static buffer because the page gets just the pointer and key goes out of
            // scope at the end of this case.
            std::snprintf(g_movieToPlay, sizeof(g_movieToPlay), "%s", key);
            menus->OpenMenu("PlayMovie", g_movieToPlay);
            break;
        }
        case 13:
            if (game->m_control != nullptr) game->m_control->InvertMouseY();
            SelectDefaultWidget(false);
            game->ApplyOptions(true);
            break;
        case 18:
            menus->OpenMenu("Credits", nullptr);
            break;
        case 27:
            menus->YesNo("ui_yesno_exitgame", nullptr, true, nullptr, &QuitProgram, nullptr, nullptr, nullptr);
            break;
        case 28:
            menus->AnswerDialog(false);
            break;
        case 29:
            menus->AnswerDialog(true);
            break;
        case 34:
            // The question is asked only while a player is in play; otherwise the load starts at
            // once.
            if (game->IsPlayerInPlay())
                menus->YesNo("ui_yesno_loadgame", nullptr, true, nullptr, &LoadQuickSave, nullptr, nullptr, nullptr);
            else
                LoadQuickSave(nullptr, nullptr);
            break;
        case 36:
            menus->OpenMenu("Extras", nullptr);
            break;
        case 41:
            game->m_gameFlags |= GAME_FLAG_REPLAY;
            menus->OpenMenu("ChooseGame", "ReplayLevel");
            break;
        case 43:
            menus->YesNo("ui_yesno_reset", nullptr, true, nullptr, &ResetProgress, nullptr, nullptr, nullptr);
            break;
        case 52:
            menus->OpenMenu("GfxOpt", nullptr);
            break;
        case 54:
            menus->OpenMenu("SfxOpt", nullptr);
            break;
        case 66:
            menus->OpenMenu("Cheats", nullptr);
            break;
        case 69: {
            const char* current = game->m_levelManager != nullptr ? game->m_levelManager->GetLevelName(false) : nullptr;
            menus->SetPendingLevel(current);
            if (game->IsPlayerInPlay())
                menus->YesNo("ui_yesno_restart", "Loading", true, nullptr, nullptr, nullptr, nullptr, nullptr);
            else
                menus->OpenMenu("Loading", nullptr);
            break;
        }
        case 70:
            menus->SetPendingLevel("lev_shell");
            menus->OpenMenu("Loading", nullptr);
            break;
        case 71: {
            auto* text = dynamic_cast<UITextWidget*>(widget);
            const char* key = text != nullptr ? text->GetTextKey() : "";
            const size_t n = std::strlen(key);
            const char last = n > 0 ? key[n - 1] : 0;
            // Only the four difficulties have a level.
            if (last < '1' || last > '4') {
                KIV_DebugPrint("Menu: no difficulty in the key %s\n", key);
                break;
            }
            // Maps '1'..'4' to 0..3, so a key ending in 3 sets difficulty 2. The range test above
            // also refuses an empty key, whose last character is taken as 0.
            game->SetDifficulty(uint32_t(last - '1'));
            menus->PlayMenuSound(MENU_SOUND_SELECT);
            menus->ReplaceMenu("Loading", nullptr);
            break;
        }
        case 73:
            ResetPage();
            break;
        case 74:
            game->RequestLevel("&lev_*");
            break;
        default:
            // Codes without a case above end up here, among them the save slots (72), which
            // GetWidgetValue sets up itself.
            SettingsOnCommand(this, menus, widget, code);
            break;
    }
    // The default sound plays only when the command started none: code 6 in a replay has already
    // played the select sound and gets no second one.
    if (menus->GetSoundsStarted() == soundsBefore)
        menus->PlayMenuSound(code == 5 || code == 28 ? MENU_SOUND_CANCEL : MENU_SOUND_COMMAND);
    // The widget is read once more after its command has run, so a command must not destroy the
    // widget that issued it.
    if ((widget->m_widgetFlags & UI_WIDGET_APPLY_OPTIONS) != 0) game->ApplyOptions(true);
}
