/*
 * Shows the save slots of the save and load pages, lets the player pick one, and writes the save
 * on a page of its own. Opening a slot page makes its slots read their files, and the best slot
 * offers itself as the first one selected. A pick goes from the page's command to the slot,
 * through a yes/no question where data would be lost, and back to the page, which records the
 * choice in the save archive and moves to the next menu. The saving page then takes the slot's
 * name from the archive and does its work in small steps over several updates. Two file-wide
 * pointers link these parts: the slot offered for focus and the slot page now open.
 */
#include "game/ui/save_pages.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/core/kiv_memory.h"
#include "game/level/level_manager.h"
#include "game/player/control_system.h"
#include "game/render/post_fx_buffers.h"
#include "game/render/screen_pass.h"
#include "game/save/progress.h"
#include "game/save/save_archive.h"
#include "game/save/save_debug.h"
#include "game/save/save_fs.h"
#include "game/save/save_game.h"
#include "game/save/savefile.h"
#include "game/ui/menu_system.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_services.h"
#include "game/world/game.h"

using ui_services::kFlatFlags;

namespace {

constexpr uint32_t kImageFlags = 0x130E4u;  // the screen pass's textured, unlit image
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kTextOptions = 2;  // shadowed
// Offsets from the slot's top middle as fractions of the screen's height, negative going down. On
// a 480-unit screen the name sits 8 units down, the level 104, and the lines after it 16 apart.
constexpr float kNameAt = -0.016666668f, kLevelAt = -0.21666667f, kDifficultyAt = -0.25f, kDateAt = -0.28333333f,
                kTokensAt = -0.31666666f;
constexpr float kDetailScale = 0.75f;
constexpr float kStatusAt = 0.1f;  // the action hint's line, above the bottom of the screen
constexpr float kThumbnailWidth = 128.0f, kThumbnailScale = 0.75f, kThumbnailCentre = 70.0f;
// The frame's border, across and down, at the frame's scale; the border is
// the frame's colour made opaque around the see-through middle.
constexpr float kFrameBorderX = 16.0f, kFrameBorderY = 8.0f, kFrameScale = 0.25f;
constexpr int kSelectAction = 27;
// A file time below this cannot be turned into Unix seconds without wrapping, as both values are
// unsigned.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in 100 ns steps since 1601

// The best slot offered so far while a slot page opens. A slot clears this when it is removed or
// destroyed, so the pointer does not outlive the widget.
UISaveSlot* g_focusCandidate = nullptr;
// The yes/no callbacks get just the slot widget as their argument; this is how they reach the page
// it belongs to.
SaveSlotPage* g_openSlotPage = nullptr;

TextDatabase* Texts() {
    return g_game != nullptr ? g_game->m_textDatabase : nullptr;
}

// Cuts the text to capacity - 1 characters and ends it with a zero: "abcde" into a capacity of 4
// gives "abc". A null text gives an empty string, which callers rely on, and a capacity of 0
// writes nothing.
void CopyWide(char16_t* out, size_t capacity, const char16_t* text) {
    if (capacity == 0) return;
    size_t n = 0;
    for (; text != nullptr && text[n] != 0 && n + 1 < capacity; ++n) out[n] = text[n];
    out[n] = 0;
}

void WideFromNarrow(char16_t* out, size_t capacity, const char* text) {
    if (capacity == 0) return;
    size_t n = 0;
    // The step through uint8_t stops sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (; text != nullptr && text[n] != 0 && n + 1 < capacity; ++n) out[n] = char16_t(uint8_t(text[n]));
    out[n] = 0;
}

// The key's text formatted with the arguments; empty without texts.
void FormatKey(const char* key, char16_t* out, size_t capacity, const KIV_FormatArg* args, size_t count) {
    if (capacity == 0) return;
    out[0] = 0;
    if (TextDatabase* texts = Texts()) texts->FormatText(key, out, capacity, args, count);
}

void LookupKey(const char* key, char16_t* out, size_t capacity) {
    TextDatabase* texts = Texts();
    // CopyWide turns a null into an empty string, so a missing database needs no case of its own.
    CopyWide(out, capacity, texts != nullptr ? texts->Lookup(key, false) : nullptr);
}

// A slot name may become part of a file name: printable ASCII without
// separators, drive marks or wildcards.
bool UsableAsSlotFileName(const char16_t* name) {
    if (name == nullptr || name[0] == 0) return false;
    for (const char16_t* c = name; *c != 0; ++c) {
        if (*c < 0x20 || *c > 0x7E) return false;
        // The range check above must come first: it makes the cast to char lossless. The loop
        // condition keeps the zero character out, which strchr would otherwise find at the end of
        // the list.
        if (std::strchr("\\/:*?\"<>|", char(*c)) != nullptr) return false;
    }
    return true;
}

// Carries the wanted number through the untyped user pointer of ListSaveSlots to AcceptSlot.
struct SlotSearch {
    int wanted;  // 1..6, or -1 for any
};

bool AcceptSlot(const char16_t* slot, const char*, void* user) {
    const int wanted = static_cast<SlotSearch*>(user)->wanted;
    const int number = SaveSlotOfName(slot);
    // SaveSlotOfName gives 0 for a name that belongs to no slot, so even a search for any slot
    // passes over stray names.
    return wanted == -1 ? number != 0 : number == wanted;
}

// The default name of slot n: its text, when that names the slot and a file; else the number.
void DefaultSlotName(int slot, char16_t* name, size_t capacity) {
    char16_t text[SAVE_SLOT_NAME_CHARS] = {};
    TextDatabase* texts = Texts();
    if (texts != nullptr && texts->Lookup("ui_savegame_slot", true) != nullptr) {
        const KIV_FormatArg args[] = {KIV_FormatArg::Int(slot)};
        texts->FormatText("ui_savegame_slot", text, SAVE_SLOT_NAME_CHARS, args, 1);
    }
    // The slot is later found again by the number in its name. A translation without a number, or
    // with a second one, would create a save that its slot could not find, so "3" is used for slot
    // 3 instead.
    if (!UsableAsSlotFileName(text) || SaveSlotOfName(text) != slot) {
        char number[4];
        std::snprintf(number, sizeof(number), "%d", slot);
        WideFromNarrow(text, SAVE_SLOT_NAME_CHARS, number);
    }
    CopyWide(name, capacity, text);
}

// The menu answers: (page, argument = the slot widget).
bool OverwriteChosen(const char*, const void* argument) {
    Game* game = g_game;
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    auto* slot = const_cast<UISaveSlot*>(static_cast<const UISaveSlot*>(argument));
    if (menus == nullptr || slot == nullptr) return false;
    // Back is meant for the question and has to come before SlotChosen, which opens the next menu
    // or goes back once more itself.
    menus->Back();
    // The old save stays until the new one has been written over it (each
    // file is replaced whole once written): nothing is deleted here. The new
    // game starts without the old save's progress.
    if (g_openSlotPage != nullptr) g_openSlotPage->SlotChosen(menus, slot);
    game->m_options.m_numUnlocked[UNLOCK_LEVELS] = 0;
    game->m_options.m_numUnlocked[UNLOCK_TOKENS] = 0;
    std::memset(game->m_options.m_unlocked[UNLOCK_LEVELS], 0, sizeof(game->m_options.m_unlocked[UNLOCK_LEVELS]));
    std::memset(game->m_options.m_unlocked[UNLOCK_TOKENS], 0, sizeof(game->m_options.m_unlocked[UNLOCK_TOKENS]));
    return true;
}

bool DeleteChosen(const char*, const void* argument) {
    Game* game = g_game;
    MenuSystem* menus = game != nullptr ? game->m_menus : nullptr;
    auto* slot = const_cast<UISaveSlot*>(static_cast<const UISaveSlot*>(argument));
    if (menus == nullptr || slot == nullptr) return false;
    menus->Back();
    // Only a name that belongs to the slot is deleted (its files, "<name>__*.*").
    if (SaveSlotOfName(slot->GetSlotName()) == slot->GetSlotNumber()) DeleteSaveSlot(slot->GetSlotName());
    // Reads the disk again rather than assuming success: the slot turns empty if its files are
    // gone and stays damaged if they are still there.
    slot->Refresh(slot->IsSaveMode());
    return true;
}

}  // namespace

// --- Slot names ------------------------------------------------------------------------------------------

int SaveSlotOfName(const char16_t* name) {
    // A name belongs to a slot when it holds exactly one run of digits with a value from 1 to 6.
    // "Slot 3" and "003" both give 3; "Slot 3 (2)" has two runs and gives 0, as does "Slot 7".
    if (name == nullptr) return 0;
    int runs = 0, value = 0;
    for (const char16_t* c = name; *c != 0; ++c) {
        if (*c < u'0' || *c > u'9') continue;
        // A digit starts a new run when it is the first character or follows a non-digit. The test
        // for the first character must stay in front, since c[-1] would read before the string.
        if (c == name || c[-1] < u'0' || c[-1] > u'9') {
            ++runs;
            value = 0;
        }
        // Stops adding digits once the value reaches 1000, so it cannot pass 9999 and a long row
        // of digits cannot overflow the int. Such values are refused below anyway.
        if (value < 1000) value = value * 10 + int(*c - u'0');
    }
    return runs == 1 && value >= 1 && value <= SAVE_SLOT_COUNT ? value : 0;
}

// Returns whether a save exists for the slot, or for any slot with -1. When none exists, a
// numbered slot still gets its default name, while a search for any leaves the name empty. A null
// name just asks the question.
bool FindSaveSlotName(int slot, char16_t* name, size_t capacity) {
    if (name != nullptr && capacity > 0) name[0] = 0;
    if (slot != -1 && (slot < 1 || slot > SAVE_SLOT_COUNT)) return false;
    // Both busy calls must run for each search, so no return may be put between them.
    FS_MarkBusy(true);
    SlotSearch search{slot};
    char16_t found[SAVE_SLOT_NAME_CHARS] = {};
    const bool ok = ListSaveSlots(&AcceptSlot, &search, found, SAVE_SLOT_NAME_CHARS, nullptr, 0);
    FS_MarkBusy(false);
    if (name == nullptr || capacity == 0) return ok;
    if (ok)
        CopyWide(name, capacity, found);
    else if (slot != -1)
        DefaultSlotName(slot, name, capacity);
    return ok;
}

void FormatSaveDate(uint64_t fileTime, char16_t* out, size_t capacity) {
    if (capacity == 0) return;
    out[0] = 0;
    if (fileTime < kFileTimeUnixEpoch) return;
    // Ten million steps of 100 ns make one second.
    const std::time_t seconds = std::time_t((fileTime - kFileTimeUnixEpoch) / 10000000ull);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return;
    char text[48];
    // Month, day and two-digit year in local time: 5 March 2024, 14:07:09 becomes "3/05/24
    // 14:07:09". tm_mon counts from 0 and tm_year from 1900, hence the additions.
    std::snprintf(text, sizeof(text), "%d/%02d/%02d %d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                  (local.tm_year + 1900) % 100, local.tm_hour, local.tm_min, local.tm_sec);
    WideFromNarrow(out, capacity, text);
}

// --- The slot widget -------------------------------------------------------------------------------------

UISaveSlot::UISaveSlot() {
    m_thumbnail.name = "save slot thumbnail";
}

UISaveSlot::~UISaveSlot() {
    ReleaseThumbnail();
    if (g_focusCandidate == this) g_focusCandidate = nullptr;
}

void UISaveSlot::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                      const void* const* instanceValues) {
    UITextWidget::Init(objectTemplate, placement, propertyTable, instanceValues);
    m_widgetFlags |= UI_WIDGET_NO_FADE;
}

void UISaveSlot::Remove() {
    ReleaseThumbnail();
    if (g_focusCandidate == this) g_focusCandidate = nullptr;
    UITextWidget::Remove();
}

// Gives the texture back to the device if one was created, then blanks the record but keeps its
// name. Because of the blanking, Remove followed by the destructor does not release the same
// texture twice.
void UISaveSlot::ReleaseThumbnail() {
    GFX_Device* device = GFX_Device::GetInstance();
    if (device != nullptr && (m_thumbnail.flags & GFX_TEX_CREATED) != 0) device->ReleaseTexture(&m_thumbnail, false);
    const char* name = m_thumbnail.name;
    m_thumbnail = GFX_Texture{};
    m_thumbnail.name = name;
}

int UISaveSlot::GetSlotNumber() const {
    const int32_t index = m_id < 0 ? 0 : m_id;
    // Ids are taken modulo 100, so 2 and 102 both mean slot 3. A negative id counts as 0 and gives
    // slot 1.
    return index % 100 + 1;
}

void UISaveSlot::UpdateLayout() {
    // The six slots share one page point: three columns 180 virtual pixels
    // apart, the first row 176 above the second; the anchor is the top
    // middle of the slot's box.
    BindToPage();
    const int32_t index = (m_id < 0 ? 0 : m_id) % 100;
    const int column = index % 3, row = (index / 3) % 2;
    // SetAnchor below replaces this point with the slot's own, so the offsets must start from the
    // shared page point that BindToPage supplies. Added to the previous result, they would push
    // the slot further away with each layout.
    const float* anchor = GetAnchor();
    // Columns 0, 1 and 2 land at -180, 0 and +180 units. Index 4 is column 1 of row 1: the middle
    // of the lower row.
    const float x = anchor[0] + (180.0f * float(column) - 180.0f) / float(UI_VIRTUAL_WIDTH);
    const float y = anchor[1] + (row == 0 ? 0.36666667f : 0.0f);
    SetAnchor(x, y, 0.5f, 1.0f);
    m_widgetFlags &= ~UI_WIDGET_LAYOUT_DIRTY;
    // The rectangle is kept as left, right, bottom, top; y grows upwards, so the bottom is the
    // anchor minus the height.
    m_rect[0] = x - kHalfWidth / float(UI_VIRTUAL_WIDTH);
    m_rect[1] = x + kHalfWidth / float(UI_VIRTUAL_WIDTH);
    m_rect[2] = y - kHeight / float(UI_VIRTUAL_HEIGHT);
    m_rect[3] = y;
}

// Rebuilds the slot from disk: first the name, then the progress file, then the header with its
// picture. A failure returns at once and leaves the slot in the state set so far, empty or
// damaged.
void UISaveSlot::Refresh(bool saveMode) {
    Game* game = g_game;
    ReleaseThumbnail();
    UpdateLayout();
    m_saveMode = saveMode;
    m_empty = m_damaged = m_space = false;
    m_saveTime = 0;
    m_levelText[0] = m_difficultyText[0] = m_dateText[0] = m_tokenText[0] = 0;
    const int number = GetSlotNumber();
    // Even when no save is found this fills m_slotName with the default name, so an empty slot
    // already has the name a new save will use.
    if (!FindSaveSlotName(number, m_slotName, SAVE_SLOT_NAME_CHARS)) {
        m_empty = true;
        // Room for a new save is always there on this platform.
        if (saveMode) {
            m_space = true;
            SaveSlotPage::OfferFocus(this, true);
        }
        return;
    }
    // Damaged until its progress and header have been read.
    m_damaged = true;
    void* buffer = nullptr;
    uint32_t size = 0;
    ProgressData progress;
    if (!ReadSlotFile(m_slotName, PROGRESS_FILE_NAME, &buffer, &size)) return;
    const bool progressOk = DecodeProgress(static_cast<const uint8_t*>(buffer), size, &progress);
    // The buffer is freed before the result is tested, so a failed decode does not leak it.
    KIV_Memory::Global().Free(buffer);
    if (!progressOk) return;
    const KIV_FormatArg tokens[] = {KIV_FormatArg::Int(progress.tokenCount), KIV_FormatArg::Int(TOKEN_TOTAL)};
    FormatKey("ui_savegame_tokens", m_tokenText, sizeof(m_tokenText) / sizeof(m_tokenText[0]), tokens, 2);
    // The slot screens show a save whose level changed since: loading it is refused later.
    SaveHeader header;
    std::vector<uint8_t> pixels;
    if (game == nullptr || game->m_saveArchive == nullptr ||
        !game->m_saveArchive->ReadHeader(&header, m_slotName, false, &pixels))
        return;
    // The old texture was released at the top of this method; creating a new one over a live
    // record would lose it.
    CreateRawImageTexture(pixels.data(), &m_thumbnail, header.width, header.height, true);
    char16_t title[128] = {};
    const char16_t* levelTitle =
        game->m_levelManager != nullptr ? game->m_levelManager->GetLevelTitle(header.levelName, title) : nullptr;
    // A level without a title is shown by its internal name, so the line does not stay blank.
    if (levelTitle != nullptr && levelTitle[0] != 0)
        CopyWide(m_levelText, sizeof(m_levelText) / sizeof(m_levelText[0]), levelTitle);
    else
        WideFromNarrow(m_levelText, sizeof(m_levelText) / sizeof(m_levelText[0]), header.levelName);
    char key[16];
    // Stored difficulties count from 0 and the text keys from 1: difficulty 0 looks up
    // "ui_diff_1".
    std::snprintf(key, sizeof(key), "ui_diff_%u", unsigned(header.difficulty + 1));
    LookupKey(key, m_difficultyText, sizeof(m_difficultyText) / sizeof(m_difficultyText[0]));
    FormatSaveDate(header.fileTime, m_dateText, sizeof(m_dateText) / sizeof(m_dateText[0]));
    m_saveTime = header.fileTime;
    m_damaged = false;
    // m_saveTime must be set by now, because the load page compares it to find the newest save. A
    // damaged slot returns earlier and so is not offered for focus.
    if (!saveMode) SaveSlotPage::OfferFocus(this, false);
}

// Null means no hint: an empty slot on the load page has nothing to do. The cases mirror those of
// Select, so a change in one needs the same change in the other.
const char* UISaveSlot::GetStatusKey() const {
    if (m_empty) {
        if (!m_saveMode) return nullptr;
        return m_space ? "ui_savegame_create" : "ui_savegame_needspace";
    }
    if (m_damaged) return m_saveMode ? "ui_savegame_overwrite" : "ui_savegame_delete";
    return m_saveMode ? "ui_savegame_overwrite" : "ui_savegame_load";
}

void UISaveSlot::Select(MenuSystem* menus, SaveSlotPage* page) {
    if (menus == nullptr) return;
    if (m_saveMode) {
        if (m_empty) {
            if (!m_space) {
                menus->PlayMenuSound(MENU_SOUND_CANCEL);
                return;
            }
            menus->PlayMenuSound(MENU_SOUND_SELECT);
            if (page != nullptr) page->SlotChosen(menus, this);
            return;
        }
        menus->PlayMenuSound(MENU_SOUND_SELECT);
        // The question gets this slot as its argument, and OverwriteChosen carries the choice on
        // to the page. If the player declines, nothing has been recorded yet.
        menus->YesNo("ui_yesno_overwrite", nullptr, true, this, &OverwriteChosen, nullptr, nullptr, nullptr);
        return;
    }
    if (m_empty) {
        menus->PlayMenuSound(MENU_SOUND_CANCEL);
        return;
    }
    // A damaged save cannot be loaded; picking it on the load page offers to delete it instead.
    if (m_damaged) {
        menus->YesNo("ui_yesno_delete", nullptr, true, this, &DeleteChosen, nullptr, nullptr, nullptr);
        return;
    }
    menus->PlayMenuSound(MENU_SOUND_SELECT);
    // The name is handed over before SlotChosen, since that call already moves on to the next
    // menu.
    menus->SetPendingSave(m_slotName);
    if (page != nullptr) page->SlotChosen(menus, this);
}

void UISaveSlot::Render() {
    if ((m_widgetFlags & UI_WIDGET_LAYOUT_DIRTY) != 0) UpdateLayout();
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    PostFxBuffers* buffers = game != nullptr ? game->m_postFxBuffers : nullptr;
    if (device == nullptr || buffers == nullptr) return;
    const bool highlighted = (m_widgetFlags & UI_WIDGET_HIGHLIGHTED) != 0;
    // Counts drawn frames and drives the blinking in DrawTexts, so the blink speed follows the
    // frame rate.
    ++m_frame;
    const float* anchor = GetAnchor();
    const float left = anchor[0] - kHalfWidth / float(UI_VIRTUAL_WIDTH);
    const float right = anchor[0] + kHalfWidth / float(UI_VIRTUAL_WIDTH);
    const float top = anchor[1], bottom = anchor[1] - kHeight / float(UI_VIRTUAL_HEIGHT);
    BeginScreenPass(device, buffers, 0, 1);
    const uint32_t colour = highlighted ? kFrameLitColour : kFrameColour;
    // At a quarter scale the border is 4 units wide at the sides and 2 units high at the top and
    // bottom.
    const float bx = kFrameBorderX * kFrameScale / float(UI_VIRTUAL_WIDTH);
    const float by = kFrameBorderY * kFrameScale / float(UI_VIRTUAL_HEIGHT);
    auto fill = [&](float l, float t, float r, float b, uint32_t c) {
        const float corners[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
        DrawScreenQuad(buffers, ScreenQuad{kFlatFlags, c, nullptr}, corners);
    };
    const uint32_t edge = colour | 0xFF000000u;
    fill(left, top, right, top - by, edge);
    fill(left, bottom + by, right, bottom, edge);
    // The side strips run between the top and bottom ones, and the middle lies inside all four. No
    // pieces overlap, so the see-through colour is not blended over the edge.
    fill(left, top - by, left + bx, bottom + by, edge);
    fill(right - bx, top - by, right, bottom + by, edge);
    fill(left + bx, top - by, right - bx, bottom + by, colour);
    if (GFX_Texture* thumbnail = GetThumbnail()) {
        // 128 units across with the picture's proportions: its half height
        // is h * 128 / (2 * w); both at three quarters.
        const float hw = 0.5f * kThumbnailWidth * kThumbnailScale / float(UI_VIRTUAL_WIDTH);
        // A picture of 256 by 192 gives 192 * 128 / 512 = 48, so it is 128 by 96 units before the
        // scale and 96 by 72 after it. A width of 0 gives a height of 0 instead of a division by
        // zero.
        const float half = thumbnail->width > 0
                               ? float(thumbnail->height) * kThumbnailWidth / (2.0f * float(thumbnail->width))
                               : 0.0f;
        const float hh = half * kThumbnailScale / float(UI_VIRTUAL_HEIGHT);
        const float cx = anchor[0], cy = anchor[1] - kThumbnailCentre / float(UI_VIRTUAL_HEIGHT);
        const float picture[4][2] = {{cx - hw, cy + hh}, {cx + hw, cy + hh}, {cx - hw, cy - hh}, {cx + hw, cy - hh}};
        DrawScreenQuad(buffers, ScreenQuad{kImageFlags, 0xFFFFFFFFu, thumbnail}, picture);
    }
    EndScreenPass(device, buffers);
    device->BeginText(0);
    // The hint shows for 24 of every 32 frames, and just for the highlighted slot: all slots draw
    // it at the same place on the screen, so several at once would cover each other.
    DrawTexts(highlighted && (m_frame % 32) < 24);
    device->EndText();
}

void UISaveSlot::DrawTexts(bool blinkOn) {
    const float* anchor = GetAnchor();
    const float x = anchor[0], y = anchor[1];
    const float scale = GetScale();
    const uint32_t colour = (m_widgetFlags & UI_WIDGET_DISABLED) != 0 ? kDisabledColour : kTextColour;
    DrawScreenText(m_slotName, scale, x, y + kNameAt, 0.5f, 1.0f, kTextOptions, colour);
    char16_t text[128];
    if (m_empty || m_damaged) {
        LookupKey(m_empty ? "ui_savegame_empty" : "ui_savegame_damaged", text, 128);
        DrawScreenText(text, scale * kDetailScale, x, y + kLevelAt, 0.5f, 1.0f, kTextOptions, colour);
    } else {
        DrawScreenText(m_levelText, scale * kDetailScale, x, y + kLevelAt, 0.5f, 1.0f, kTextOptions, colour);
        DrawScreenText(m_difficultyText, scale * kDetailScale, x, y + kDifficultyAt, 0.5f, 1.0f, kTextOptions, colour);
        DrawScreenText(m_dateText, scale * kDetailScale, x, y + kDateAt, 0.5f, 1.0f, kTextOptions, colour);
        DrawScreenText(m_tokenText, scale * kDetailScale, x, y + kTokensAt, 0.5f, 1.0f, kTextOptions, colour);
    }
    const char* status = GetStatusKey();
    if (!blinkOn || status == nullptr) return;
    // The hint names the key bound to select.
    ControlSystem* control = g_game != nullptr ? g_game->m_control : nullptr;
    const KIV_FormatArg args[] = {KIV_FormatArg::Wide(control != nullptr ? control->GetBoundKeyText(kSelectAction)
                                                                          : nullptr)};
    FormatKey(status, text, 128, args, 1);
    DrawScreenText(text, 1.0f, 0.5f, kStatusAt, 0.5f, 0.5f, kTextOptions, kTextColour);
}

// --- The slot pages --------------------------------------------------------------------------------------

SaveSlotPage::SaveSlotPage(const char* name, uint32_t flags) : MenuPage(name, "pui_savegame", flags) {}

bool SaveSlotPage::IsSaveMode() const {
    // The page's name alone decides the mode, ignoring case; a page with any other name acts as a
    // load page.
    return strcasecmp(m_name, "SaveGame") == 0;
}

UISaveSlot* SaveSlotPage::GetFocusCandidate() {
    return g_focusCandidate;
}

void SaveSlotPage::OfferFocus(UISaveSlot* slot, bool saveMode) {
    if (slot == nullptr) return;
    // The first offer is taken as it is. Later ones must be strictly better, so of two saves with
    // the same time the earlier offer stays: times 10, 30, 30 keep the second slot.
    if (g_focusCandidate == nullptr) {
        g_focusCandidate = slot;
        return;
    }
    // The save page takes the first empty slot, the load page the newest save.
    if (saveMode ? slot->GetSlotNumber() < g_focusCandidate->GetSlotNumber()
                 : slot->GetSaveTime() > g_focusCandidate->GetSaveTime())
        g_focusCandidate = slot;
}

void SaveSlotPage::Open(const void* argument, bool open) {
    if (!open) {
        MenuPage::Open(argument, false);
        if (g_openSlotPage == this) g_openSlotPage = nullptr;
        // m_busy pairs the busy calls: opening twice marks the file system once, and closing a
        // page that was not open does not unmark it.
        if (m_busy) FS_MarkBusy(false);
        m_busy = false;
        return;
    }
    if (!m_busy) FS_MarkBusy(true);
    m_busy = true;
    const char* next = static_cast<const char*>(argument);
    // The page keeps its own copy of the next menu's name, as the argument may not live as long as
    // the page. An empty name tells SlotChosen to go back instead.
    std::snprintf(m_next, sizeof(m_next), "%s", next != nullptr ? next : "");
    g_openSlotPage = this;
    // Must be cleared before MenuPage::Open, during which the slots make their offers; a leftover
    // from an earlier opening would compete with them.
    g_focusCandidate = nullptr;
    // Opening sets every widget up: the slots look at their saves.
    MenuPage::Open(argument, true);
    if (g_focusCandidate != nullptr) SelectWidget(g_focusCandidate);
    g_focusCandidate = nullptr;
}

bool SaveSlotPage::GetWidgetValue(UIWidget* widget, bool firstTime) {
    const bool preferred = MenuPage::GetWidgetValue(widget, firstTime);
    // The page's title says whether it saves or loads.
    auto* text = dynamic_cast<UITextWidget*>(widget);
    // A slot is a text widget too, so it has to be excluded here. Both pages use the same layout,
    // which is why either title key is accepted and replaced by the one for this mode.
    if (text != nullptr && dynamic_cast<UISaveSlot*>(widget) == nullptr &&
        (strcasecmp(text->GetTextKey(), "ui_savemenu_title") == 0 ||
         strcasecmp(text->GetTextKey(), "ui_loadmenu_title") == 0))
        text->SetTextKey(IsSaveMode() ? "ui_savemenu_title" : "ui_loadmenu_title", true);
    return preferred;
}

void SaveSlotPage::OnCommand(MenuSystem* menus, UIWidget* widget) {
    if (auto* slot = dynamic_cast<UISaveSlot*>(widget)) {
        slot->Select(menus, this);
        return;
    }
    MenuPage::OnCommand(menus, widget);
}

void SaveSlotPage::ResetPage() {
    Game* game = g_game;
    // Passing no slot clears the archive's choice and then leaves the page just as a pick would.
    SlotChosen(game != nullptr ? game->m_menus : nullptr, nullptr);
}

void SaveSlotPage::SlotChosen(MenuSystem* menus, UISaveSlot* slot) {
    Game* game = g_game;
    SaveArchive* archive = game != nullptr ? game->m_saveArchive : nullptr;
    // The choice is recorded before any menu changes, and also when there is no menu system to
    // move on with.
    if (archive != nullptr) {
        if (slot != nullptr)
            archive->ChooseSlot(slot->GetSlotNumber(), slot->GetSlotName());
        else
            archive->ResetSlotChoice();
    }
    if (menus == nullptr) return;
    if (m_next[0] != 0) {
        menus->OpenMenu(m_next, nullptr);
        return;
    }
    menus->PlayMenuSound(MENU_SOUND_CANCEL);
    menus->Back();
}

// --- The saving pages ------------------------------------------------------------------------------------

SavingPage::SavingPage(const char* name, uint32_t flags) : MenuPage(name, "pui_saving", flags) {}

void SavingPage::Open(const void* argument, bool open) {
    MenuPage::Open(argument, open);
    if (!open) return;
    // Each opening starts the steps over, so the same page object can serve for several saves.
    m_state = 0;
    m_saved = false;
    m_left = false;
    m_slot[0] = 0;
    const SaveArchive* archive = g_game != nullptr ? g_game->m_saveArchive : nullptr;
    // The name is fixed here for the whole run. Without an archive it stays empty, and the save
    // then counts as failed.
    if (archive != nullptr) CopyWide(m_slot, SAVE_SLOT_NAME_CHARS, archive->GetQuickSlotName().c_str());
}

// Moves through at most one state per update: 0 waits, 1 lets one more update pass, 2 saves, 3
// writes the progress, 4 leaves. SaveGame runs inside a single update, so the waiting gives the
// page time to appear before that.
void SavingPage::Update(MenuSystem* menus, uint32_t input) {
    MenuPage::Update(menus, input);
    Game* game = g_game;
    if (menus == nullptr || game == nullptr || m_left) return;
    SaveArchive* archive = game->m_saveArchive;
    switch (m_state) {
        case 0:
            if (m_timeOpen >= kSaveAfter) m_state = 1;
            return;
        case 1:
            m_state = 2;
            return;
        case 2: {
            SaveDebug_BeforeSave();
            m_saved = archive != nullptr && m_slot[0] != 0 && archive->SaveGame(m_slot);
            SaveDebug_Saved(m_slot, m_saved);
            if (!m_saved) {
                // The old save is kept; the player is told, and nothing is counted.
                m_left = true;
                menus->Notify("ui_notify_savefailed", nullptr, false, nullptr, nullptr);
                return;
            }
            m_state = 3;
            return;
        }
        case 3:
            // State 3 follows only a successful save, which needed an archive; that is why the
            // pointer is used below without a test. Keep this order if states are added.
            WriteProgress(game, m_slot);
            archive->CountSaveOrLoad();
            m_state = 4;
            return;
        default: {
            // The time counts from the opening of the page, not from the end of the save, so a
            // save that takes longer than this adds no further wait.
            const float shown = (m_flags & MENU_PAGE_WORLD) != 0 ? 1.0f : 3.0f;
            if (m_timeOpen < shown) return;
            m_left = true;
            // Back to the pause menu: the one below when the save began there.
            if (menus->HasMenu("PauseMenu"))
                menus->BackTo("PauseMenu");
            else
                menus->ReplaceMenu("PauseMenu", nullptr);
            return;
        }
    }
}
