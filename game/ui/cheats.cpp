/*
 * Joins a fixed table of cheats to two flag sets held by the game and to the widgets that work on
 * them. Letters reach the entry box by key or by a click on a description; eight letters, or the
 * return key, start a short delay, after which the code is looked up, marked known and toggled in
 * the active set. One timer serves both that delay and the status message, and the letter count
 * tells the two apart. The descriptions read the same two sets when they are bound, so a change
 * shows once they have been set up again.
 */
#include "game/ui/cheats.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using ui_services::Control;
using ui_services::kLeftMouseKey;
using ui_services::kClickThreshold;

namespace {

// The row index is the line of the row's description widget.
const CheatRow kCheats[CHEAT_COUNT] = {
    {"ui_cheat_fullammo", u"KWEPLANU", CHEAT_FULLAMMO},
    {"ui_cheat_fullhealth", u"TROVIDEX", CHEAT_FULLHEALTH},
    {"ui_cheat_bighead", u"GOLMUNKA", CHEAT_BIGHEAD},
    {"ui_cheat_bighands", u"PIXWOLBE", CHEAT_BIGHANDS},
    {"ui_cheat_bigboots", u"RANQUTIF", CHEAT_BIGBOOTS},
    {"ui_cheat_infammo", u"FEGOZAWY", CHEAT_INFAMMO},
    {"ui_cheat_invincible", u"BUNTOKAL", CHEAT_INVINCIBLE},
    {"ui_cheat_godmode", u"ZIMREVOQ", CHEAT_GODMODE},
    {"ui_cheat_unlocklevels", u"DELKAPUR", CHEAT_UNLOCKLEVELS},
    {"ui_cheat_unlockmovies", u"OFTUBRIM", CHEAT_UNLOCKMOVIES},
    {"ui_cheat_flipscreen", u"YOSKENTA", CHEAT_FLIPSCREEN},
    {"ui_cheat_showall", u"HUMBAXEL", CHEAT_SHOWALL},
};

// The letter keys A to Z by their key codes.
constexpr int32_t kLetterKeys[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr int32_t kBackspaceKey = 14;
constexpr int32_t kReturnKey = 28;
constexpr float kKeyThreshold = 0.25f;
// Distance from a description's name to its code, about 0.033 of the screen height. UpdateLayout
// and Render both use it, so the measured rectangle stays with the drawn code.
constexpr float kCodeOffsetY = 16.0f / 480.0f;

// Folds the plain letters a to z alone; accented letters and digits come back unchanged and so
// must match exactly.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

// The end test follows the comparison, so neither text is read past its zero: "KWEP" against
// "KWEPLANU" fails at index 4, where 0 meets L.
bool SameIgnoringCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (Upper(*a) != Upper(*b)) return false;
        if (*a == 0) return true;
    }
}

// Null without a game, a text database or an entry; callers put an empty text in its place before
// formatting.
const char16_t* Text(const char* key) {
    TextDatabase* texts = g_game != nullptr ? g_game->m_textDatabase : nullptr;
    return texts != nullptr ? texts->Lookup(key, false) : nullptr;
}

void ReportActive() {
    if (g_game == nullptr || !DebugChannel_IsActive()) return;
    char line[48];
    // The fixed part takes 16 characters and the number at most 8 hexadecimal digits, so the line
    // fits the buffer.
    std::snprintf(line, sizeof(line), "cheats active 0x%x", g_game->m_cheatsActive);
    DebugChannel_Note(line);
}

}  // namespace

// The range check lets callers pass a number taken straight from a widget id; anything outside 0
// to 11 gives null.
const CheatRow* GetCheatRow(int row) {
    return row >= 0 && row < CHEAT_COUNT ? &kCheats[row] : nullptr;
}

// Whole texts are compared, so an unfinished or empty entry matches no row. The pointer leads into
// the constant table and is not to be freed.
const CheatRow* MatchCheatCode(const char16_t* text) {
    if (text == nullptr) return nullptr;
    for (const CheatRow& row : kCheats)
        if (SameIgnoringCase(text, row.code)) return &row;
    return nullptr;
}

// 0 can stand for "none" because every row of the table has a flag bit set.
uint32_t FindCheatFlag(const char* key) {
    if (key == nullptr) return 0;
    for (const CheatRow& row : kCheats)
        if (strcasecmp(row.key, key) == 0) return row.flag;
    return 0;
}

bool IsCheatKnown(const char* key) {
    const uint32_t flag = FindCheatFlag(key);
    return flag != 0 && g_game != nullptr && (g_game->m_options.m_cheatsKnown & flag) != 0;
}

void UnlockCheat(const char* key, bool activate) {
    Game* game = g_game;
    const uint32_t flag = FindCheatFlag(key);
    if (game == nullptr || flag == 0) return;
    // The options are applied only when the bit is new, so collecting the same cheat again does
    // not apply them a second time.
    if ((game->m_options.m_cheatsKnown & flag) == 0) {
        game->m_options.m_cheatsKnown |= flag;
        game->ApplyOptions(true);
    }
    if (!activate) return;
    // Sets the bit instead of toggling it as CheckCode does: unlocking a cheat that is already
    // active leaves it on.
    game->m_cheatsActive |= flag;
    game->RefreshPersist(false);
    ReportActive();
}

void RefillPlayerAmmo() {
    auto* player = g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
    if (player == nullptr) return;
    WeaponBag& bag = player->m_weaponBag;
    // Copies: adding ammunition must not see slots change under it.
    int32_t kinds[WEAPON_MAIN_SLOTS + WEAPON_SPECIAL_SLOTS];
    // Main slots come first, special slots after them. Slots holding -1 are empty and skipped
    // below; a kind carried in two slots is topped up twice.
    std::memcpy(kinds, bag.GetWeaponSlots(), sizeof(int32_t) * WEAPON_MAIN_SLOTS);
    std::memcpy(kinds + WEAPON_MAIN_SLOTS, bag.GetSpecialSlots(), sizeof(int32_t) * WEAPON_SPECIAL_SLOTS);
    for (int32_t kind : kinds)
        if (kind != -1) bag.AddAmmo(100000, kind);
}

void ResetCheatEntryBox(UIWidget* widget) {
    // The type bit is a cheap first test; the cast then proves the class before Clear is called on
    // it.
    if (widget == nullptr || (widget->GetTypeFlags() & UI_TYPE_CHEATBOX) == 0) return;
    if (auto* box = dynamic_cast<CheatEntryBox*>(widget)) box->Clear();
}

// --- The entry box ------------------------------------------------------------------------------

void CheatEntryBox::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags |= UI_WIDGET_SPECIAL | UI_WIDGET_SKIPPED | UI_WIDGET_NO_FADE;
    Clear();
}

// Zeroing the whole buffer matters: ReadKeys appends letters without writing an end mark and
// relies on the next character being 0 already. A zero timer puts Navigate back to reading keys.
void CheatEntryBox::Clear() {
    SetText(nullptr);
    m_timer = 0.0f;
    m_count = 0;
    std::memset(m_letters, 0, sizeof(m_letters));
}

void CheatEntryBox::UpdateLayout() {
    m_widgetFlags &= ~UI_WIDGET_LAYOUT_DIRTY;
    m_widgetFlags |= UI_WIDGET_HIGHLIGHT_BOX;
    // A fixed box whatever the text, 400 x 48 virtual pixels around the anchor.
    const float* a = GetAnchor();
    // The rectangle is stored as x minimum, x maximum, y minimum, y maximum, in screen fractions.
    m_rect[0] = a[0] - 200.0f / float(UI_VIRTUAL_WIDTH);
    m_rect[1] = a[0] + 200.0f / float(UI_VIRTUAL_WIDTH);
    m_rect[2] = a[1] - 24.0f / float(UI_VIRTUAL_HEIGHT);
    m_rect[3] = a[1] + 24.0f / float(UI_VIRTUAL_HEIGHT);
}

// Handles at most one key per call, in the order backspace, return, then A to Z. Typed letters are
// put back into the widget first, even when no key was pressed.
bool CheatEntryBox::ReadKeys() {
    ControlSystem* control = Control();
    if (control == nullptr) return false;
    SetText(m_letters);
    if (control->WasKeyPressed(kBackspaceKey, kKeyThreshold)) {
        control->SuppressAction(CONTROL_ACTION_ALL);
        // The count drops before the write: with three letters, index 2 is zeroed and two remain.
        // With none left nothing is removed, yet the key still counts as used.
        if (m_count > 0) m_letters[--m_count] = 0;
        SetText(m_letters);
        return true;
    }
    if (control->WasKeyPressed(kReturnKey, kKeyThreshold)) {
        control->SuppressAction(CONTROL_ACTION_ALL);
        // The full count marks the entry as finished, not its length: after G, O, L and return the
        // buffer still holds "GOL", which then matches no code.
        m_count = CHEAT_CODE_LETTERS;  // the letters typed so far are compared
        return true;
    }
    for (int32_t key : kLetterKeys) {
        if (!control->WasKeyPressed(key, kKeyThreshold)) continue;
        control->SuppressAction(CONTROL_ACTION_ALL);
        // The stored letter is the control system's text for the key, not the key's place in the
        // list above.
        const char16_t* name = control->GetKeyText(key);
        if (m_count < CHEAT_CODE_LETTERS && name != nullptr && name[0] != 0) {
            m_letters[m_count++] = name[0];
            SetText(m_letters);
        }
        return true;
    }
    return false;
}

void CheatEntryBox::CheckCode(UIWidgetPage* page) {
    Game* game = g_game;
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    // Matching must come before Clear, which zeroes the letters.
    const CheatRow* row = MatchCheatCode(m_letters);
    Clear();
    // Set after Clear, which resets the timer. With the count now 0, Navigate just removes the
    // message when the time is up and does not check again.
    m_timer = kStatusTime;
    if (row == nullptr || game == nullptr) {
        SetTextKey("ui_cheatunknown", true);
        if (menus != nullptr) menus->PlayMenuSound(MENU_SOUND_CANCEL);
        return;
    }
    if ((game->m_options.m_cheatsKnown & row->flag) == 0) {
        game->m_options.m_cheatsKnown |= row->flag;
        game->ApplyOptions(true);
    }
    // Toggles: with nothing active, CHEAT_BIGHEAD gives 0x2, and the same code entered again gives
    // 0. The known bit stays set both times.
    game->m_cheatsActive ^= row->flag;
    const bool on = (game->m_cheatsActive & row->flag) != 0;
    const char16_t* name = Text(row->key);
    const KIV_FormatArg arg = KIV_FormatArg::Wide(name != nullptr ? name : u"");
    const char16_t* format = Text(on ? "ui_cheaton" : "ui_cheatoff");
    SetTextFormat(format != nullptr ? format : u"", &arg, 1);
    game->RefreshPersist(false);
    ReportActive();
    if (auto* menuPage = dynamic_cast<MenuPage*>(page)) menuPage->SelectDefaultWidget(false);
    if (menus != nullptr) menus->PlayMenuSound(MENU_SOUND_COMMAND);
}

bool CheatEntryBox::Navigate(UIWidgetPage* page, uint32_t) {
    Game* game = g_game;
    ControlSystem* control = Control();
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    UIManager* ui = game != nullptr ? game->m_ui : nullptr;
    bool used = false;
    // 1: a click on a description enters its code.
    if (ui != nullptr && menus != nullptr && ui->IsCursorShown() && ui->GetCursorWidget() != nullptr) {
        const float* mouse = menus->GetMousePosition();
        UIWidget* under = ui->FindMenuWidgetAt(mouse[0], mouse[1]);
        auto* description = under != nullptr && (under->GetTypeFlags() & UI_TYPE_CHEATDESC) != 0
                                ? dynamic_cast<CheatToggleButton*>(under)
                                : nullptr;
        if (description != nullptr) {
            // Lasts for one drawing, since Render clears it; it is set again while the cursor
            // rests on the description.
            description->m_widgetFlags |= UI_WIDGET_HIGHLIGHT_BOX;
            if (control != nullptr && description->GetRow() != nullptr &&
                control->WasKeyPressed(kLeftMouseKey, kClickThreshold)) {
                control->SuppressAction(CONTROL_ACTION_ALL);
                // Cleared before copying so that the eight letters end in a zero; the buffer has
                // one element more than the loop can fill.
                std::memset(m_letters, 0, sizeof(m_letters));
                const char16_t* code = description->GetRow()->code;
                for (int i = 0; i < kBufferChars && code[i] != 0; ++i) m_letters[i] = code[i];
                // Overrides a running message or check. The timer is now above 0, so the typing
                // branch below is not taken and cannot overwrite the used result.
                m_timer = kCheckDelay;
                m_count = CHEAT_CODE_LETTERS;
                used = true;
            }
        }
    }
    if (m_timer > 0.0f) {
        // 2: a pending check or status message; keys are ignored meanwhile.
        m_timer -= g_kivClock.dt;
        if (m_timer <= 0.0f) {
            m_timer = 0.0f;
            SetText(nullptr);
            // A full count means a check was pending; a count of 0 means a status message has just
            // run out.
            if (m_count == CHEAT_CODE_LETTERS) CheckCode(page);
        }
    } else {
        // 3: typing; the eighth letter shows for a moment before the check.
        used = ReadKeys();
        // Covers both ways to finish, the eighth letter and the return key, as each leaves the
        // full count.
        if (m_count == CHEAT_CODE_LETTERS) m_timer = kCheckDelay;
    }
    // 4: the pause and escape actions leave the page.
    if (page != nullptr && control != nullptr &&
        (control->WasActionPressed(true, CONTROL_NRM_START, 0.5f) ||
         control->WasActionPressed(true, CONTROL_NRM_ESCAPE, 0.5f))) {
        // Leaving drops typed letters and any pending check. A check that came due earlier in this
        // same call has already taken effect.
        Clear();
        if (menus != nullptr) {
            menus->PlayMenuSound(MENU_SOUND_CANCEL);
            menus->Back();
        }
        control->SuppressAction(CONTROL_ACTION_ALL);
        return true;
    }
    return used;
}

// --- The descriptions ---------------------------------------------------------------------------

void CheatToggleButton::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_row = nullptr;
    m_widgetFlags |= UI_WIDGET_SKIPPED | UI_WIDGET_NO_FADE;
    // Remembered after the base set-up, as the fixed point from which Place starts.
    m_home[0] = GetAnchor()[0];
    m_home[1] = GetAnchor()[1];
}

void CheatToggleButton::SetUp() {
    Place();
    Bind();
}

void CheatToggleButton::Place() {
    // Every placing starts from the same point, so set-ups never add up.
    SetAnchor(m_home[0], m_home[1], GetAlignment()[0], GetAlignment()[1]);
    // Runs between the reset of the anchor and its next reading, so the offsets below are added to
    // the page's point.
    BindToPage();
    int32_t r = GetId() % 100;
    if (r < 0) r = -r;
    const float* a = GetAnchor();
    const float x = a[0] + float(r % 3 - 1) * 0.25f;
    const float y = a[1] - (float(r / 3) * 40.0f + 24.0f) / float(UI_VIRTUAL_HEIGHT);
    SetAnchor(x, y, GetAlignment()[0], GetAlignment()[1]);
    m_widgetFlags |= UI_WIDGET_LAYOUT_DIRTY;
}

void CheatToggleButton::Bind() {
    const Game* game = g_game;
    int32_t r = GetId() % 100;
    m_row = GetCheatRow(r);
    // Without a row or a game there is nothing to show, so the widget is hidden and disabled, and
    // Navigate ignores clicks on it because GetRow is null.
    if (m_row == nullptr || game == nullptr) {
        m_visibility &= ~1u;
        m_widgetFlags |= UI_WIDGET_DISABLED;
        return;
    }
    const uint32_t flag = m_row->flag;
    const bool active = (game->m_cheatsActive & flag) != 0;
    // An active CHEAT_SHOWALL reveals cheats that are not yet known; they stay disabled, and
    // therefore grey, until they are active themselves.
    const bool shown = (game->m_options.m_cheatsKnown & flag) != 0 || active ||
                       (game->m_cheatsActive & CHEAT_SHOWALL) != 0;
    if (shown) {
        m_visibility |= 1u;
        SetTextKey(m_row->key, true);
    } else {
        m_visibility &= ~1u;
    }
    if (active)
        m_widgetFlags &= ~UI_WIDGET_DISABLED;
    else
        m_widgetFlags |= UI_WIDGET_DISABLED;
}

void CheatToggleButton::UpdateLayout() {
    UITextWidget::UpdateLayout();
    if (m_row == nullptr) return;
    float width = 0.0f, height = 0.0f;
    // Measures the code, not the name, after the base class has laid out the name. The position
    // matches the one Render uses.
    MeasureScreenText(&width, &height, m_row->code, GetScale());
    const float* a = GetAnchor();
    const float* align = GetAlignment();
    SetRectFromText(a[0], a[1] + kCodeOffsetY, align[0], align[1], width, height, false);
}

void CheatToggleButton::Render() {
    // The layout is brought up to date before the highlight box is drawn.
    if ((m_widgetFlags & UI_WIDGET_LAYOUT_DIRTY) != 0) UpdateLayout();
    const bool disabled = (m_widgetFlags & UI_WIDGET_DISABLED) != 0;
    const uint32_t nameColour = disabled ? 0xff808080u : GetColour();
    const uint32_t codeColour = disabled ? 0xff008080u : 0xff80ffffu;
    if ((m_widgetFlags & UI_WIDGET_HIGHLIGHT_BOX) != 0) {
        DrawHighlightBox();
        m_widgetFlags &= ~UI_WIDGET_HIGHLIGHT_BOX;
    }
    GFX_Device* device = g_game != nullptr ? g_game->GetDevice() : nullptr;
    if (device == nullptr) return;
    const float* a = GetAnchor();
    const float* align = GetAlignment();
    device->BeginText(0);
    DrawScreenText(GetText(), GetScale(), a[0], a[1], align[0], align[1], 2, nameColour);
    if (m_row != nullptr)
        DrawScreenText(m_row->code, GetScale(), a[0], a[1] + kCodeOffsetY, align[0], align[1], 2, codeColour);
    device->EndText();
}
