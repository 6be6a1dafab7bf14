/*
 * Keeps the open menu pages on a stack and changes it through a queue of commands, normally
 * carried out at the dark point of a fade. Update moves the command at the head along first, and
 * the top page gets input and its own update once the queue is empty. m_fade is the shared clock:
 * 0 at rest, up to 1 while the screen darkens, from 1 to 2 while it clears. Command records stay
 * in place and m_pending holds their order, so a record can be used again after FreeHead drops its
 * index. The constructor makes the pages and the destructor deletes them; stack and commands only
 * point to them.
 */
#include "game/ui/menu_system.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_input/kiv_input.h"
#include "engine/math/kiv_vector.h"
#include "game/player/control_system.h"
#include "game/render/post_fx_buffers.h"
#include "game/ui/credits_page.h"
#include "game/ui/menu_page.h"
#include "game/ui/menu_pages.h"
#include "game/ui/settings_pages.h"
#include "game/ui/save_pages.h"
#include "game/ui/stats_page.h"
#include "game/ui/ui_manager.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

constexpr float kDirectionThreshold = 0.75f;
// Fifteen steps of 1/60 s should use up the first delay of 0.25 s exactly, but the float sum can
// end a hair above 0. This margin keeps the repeat from slipping a frame.
constexpr float kRepeatRounding = 1e-5f;

// The six inputs: their bit, their menu action and the movement action that shares their timer.
struct InputSource {
    uint32_t bit;
    int menuAction;
    // -1 means no second action. ReadInput tests for that on select and cancel only, so the four
    // directions need a real action here.
    int otherAction;
};
// The row number is also the index into m_repeat and m_held, and ReadInput lets rows 0 to 3
// repeat. A new row or order must be matched there and in the loops that count to 6.
constexpr InputSource kInputs[6] = {
    {UI_INPUT_UP, CONTROL_MENU_UP, CONTROL_MOVE_FORWARD},
    {UI_INPUT_DOWN, CONTROL_MENU_DOWN, CONTROL_MOVE_BACKWARD},
    {UI_INPUT_LEFT, CONTROL_MENU_LEFT, CONTROL_MOVE_LEFT},
    {UI_INPUT_RIGHT, CONTROL_MENU_RIGHT, CONTROL_MOVE_RIGHT},
    {UI_INPUT_SELECT, CONTROL_MENU_SELECT, CONTROL_TURBO_JUMP},
    {UI_INPUT_CANCEL, CONTROL_MENU_CANCEL, -1},
};

// Null becomes an empty string, which AnswerDialog reads as no page. A long name is cut and still
// terminated: a 32-byte buffer keeps 31 characters.
void CopyName(char* out, size_t size, const char* name) {
    std::snprintf(out, size, "%s", name != nullptr ? name : "");
}

}  // namespace

MenuSystem::MenuSystem() {
    SetPendingLevel(nullptr);
    // The pages, in this order.
    MenuPage* pages[] = {
        new MenuPage("MainMenu", "pui_mainmenu", 0x8a0),
        new SaveSlotPage("SaveGame", 0),
        new SaveSlotPage("LoadGame", 0),
        new SaveSlotPage("ChooseGame", 0),
        new SavingPage("Saving", 0x320),
        new SavingPage("QuickSave", 0x324),
        new MenuPage("Options", "pui_options", 0),
        new MenuPage("Extras", "pui_extrasmenu", 0),
        new MenuPage("ReplayLevel", "pui_levelselect", 0),
        new StatsPage(),
        new MenuPage("MissionFailed", "pui_missionfailed", 0x24),
        new MenuPage("Difficulty", "pui_difficulty", 0),
        new GraphicsOptionsPage(),
        new MenuPage("Cheats", "pui_cheats", 0),
        new MenuPage("SfxOpt", "pui_sfxopt", 0),
        new CreditsMenuPage(),
        new MenuPage("PauseMenu", "pui_pausemenu", 0x100c),
        new MenuPage("ShowControls", "pui_showcontrols", 0),
        new LoadingPage(),
        new MenuPage("YesNo", "pui_yesno", 0),
        new MenuPage("Notify", "pui_notify", 0),
        new PicturePage("LegalText", 0x23a0, "b_legal", 4.0f, nullptr),
        new MoviePage("PlayMovie", nullptr, 0xa300),
        new MoviePage("PlayMovieNoSkip", nullptr, 0xe300),
        new MoviePage("AttractMode", nullptr, 0xa350),
        new ShopPage(),
        new MenuPage("MovieSelect", "pui_movieselect", 0),
    };
    // m_pages has room for 32 and the list above makes 27. FindPage searches in this order, so the
    // first of two equal names would win.
    for (MenuPage* page : pages) m_pages[m_pageCount++] = page;
    // Index 0 is the main menu only because it heads the list; a page put before it would get this
    // value instead.
    pages[0]->SetPageValue(110.0f);
    ResetRepeatTimers();
}

MenuSystem::~MenuSystem() {
    if (GFX_Device* device = GFX_Device::GetInstance()) device->ReleaseTexture(&m_banner, false);
    for (int i = 0; i < m_pageCount; ++i) delete m_pages[i];
}

// --- The banner -----------------------------------------------------------------------------------------

GFX_Texture* MenuSystem::GetBannerTexture(int force) {
    // With force at 0 this is only a lookup: the banner if it exists, otherwise null. A forced
    // call builds it, and later calls end here while the created flag is set.
    if (m_banner.flags & GFX_TEX_CREATED) return &m_banner;
    if (force == 0) return nullptr;
    GFX_Device* device = GFX_Device::GetInstance();
    if (device == nullptr) return nullptr;
    m_banner = GFX_Texture{"ErrorBanner",
                           nullptr,
                           0,
                           nullptr,
                           256,
                           64,
                           0,
                           0,
                           0,
                           0,
                           uint16_t(GFX_TEX_RENDER_TARGET | GFX_TEX_PIXEL_SIZE)};
    if (!device->CreateTexture(&m_banner)) return nullptr;
    // The message in white on transparent black, centred.
    device->BeginScene();
    // If the banner cannot become the target the drawing is skipped, but the scene begun above is
    // still ended below, so the two calls stay paired.
    if (device->SetRenderTarget(&m_banner, 0, 0, false)) {
        device->SetScreenRect(nullptr);
        device->Clear(0x00000000u);
        float x = 0.5f, y = 0.5f;
        device->BeginText(0);
        device->DrawTextNarrow("Error loading file or level", 0xFFFFFFFFu, &x, &y, 0.0f, 0.5f, 0.5f, 1.5f,
                               1.5f, 0.0f, 0.0f, 0, 0);
        device->EndText();
        device->SetRenderTarget(nullptr, 0, 0, true);
        device->SetScreenRect(nullptr);
    }
    device->EndScene();
    return &m_banner;
}

// --- Pages ----------------------------------------------------------------------------------------------

MenuPage* MenuSystem::FindPage(const char* name) const {
    if (name == nullptr || name[0] == 0) return nullptr;
    for (int i = 0; i < m_pageCount; ++i)
        if (strcasecmp(m_pages[i]->GetName(), name) == 0) return m_pages[i];
    return nullptr;
}

const char* MenuSystem::GetTopPage() const {
    MenuPage* top = GetTop();
    return top != nullptr ? top->GetName() : nullptr;
}

const void* MenuSystem::GetTopArgument() const {
    MenuPage* top = GetTop();
    return top != nullptr ? top->GetArgument() : nullptr;
}

const char* MenuSystem::GetPendingPage(int i) const {
    if (i < 0 || i >= m_pendingCount) return nullptr;
    const MenuPage* page = m_commands[m_pending[i]].page;
    return page != nullptr ? page->GetName() : nullptr;
}

const void* MenuSystem::GetPendingArgument(int i) const {
    return i >= 0 && i < m_pendingCount ? m_commands[m_pending[i]].argument : nullptr;
}

bool MenuSystem::HasMenu(const char* name) const {
    // An unknown name must stop here: its null page would equal the null page of a pure fade or a
    // carried-out command in the loop below and give true.
    MenuPage* page = FindPage(name);
    if (page == nullptr) return false;
    if (page->IsOpen()) return true;
    for (int i = 0; i < m_pendingCount; ++i)
        if (m_commands[m_pending[i]].page == page) return true;
    return false;
}

void MenuSystem::OpenPage(MenuPage* page, const void* argument) {
    // A page is on the stack at most once. Asking for one that is already open leaves it where it
    // is and does not bring it to the top.
    if (page == nullptr || page->IsOpen()) return;
    if (MenuPage* top = GetTop()) top->SetActive(false, false);
    if (m_openCount == int(sizeof(m_open) / sizeof(m_open[0]))) return;
    // Pushed before its Open runs, so the page is already the top one if its code asks. The timer
    // reset makes a direction held on the old page wait for a new press.
    m_open[m_openCount++] = page;
    ResetRepeatTimers();
    page->Open(argument, true);
    if (page->GetFlags() & MENU_PAGE_WORLD)
        m_flags |= MENU_WORLD_VISIBLE;
    else
        m_flags &= ~MENU_WORLD_VISIBLE;
}

void MenuSystem::ClosePage(MenuPage* reselect) {
    MenuPage* top = GetTop();
    if (top == nullptr) return;
    // The page is told to close while it is still on top; the stack shrinks afterwards.
    top->Open(nullptr, false);
    --m_openCount;
    ResetRepeatTimers();
    MenuPage* next = GetTop();
    if (next != nullptr) {
        // The second value tells the uncovered page whether the way back ends at it. Going back
        // from C over B to A passes false to B and true to A.
        next->SetActive(true, next == reselect);
    } else if (g_game != nullptr && g_game->m_ui != nullptr) {
        g_game->m_ui->SetShowCursor(false);
    }
    if (next == nullptr || (next->GetFlags() & MENU_PAGE_WORLD) != 0)
        m_flags |= MENU_WORLD_VISIBLE;
    else
        m_flags &= ~MENU_WORLD_VISIBLE;
}

// --- Commands -------------------------------------------------------------------------------------------

bool MenuSystem::QueueCommand(const char* name, int32_t type, const void* argument, float fadeOut, float fadeIn) {
    if (m_pendingCount == kCommands) {
        KIV_DebugPrint("MenuSystem: command %d for %s dropped: the queue is full\n", type, name != nullptr ? name : "-");
        return false;
    }
    // 2: a name without a page gives no page (the command then only fades).
    MenuPage* page = FindPage(name);
    if (name != nullptr && name[0] != 0 && page == nullptr)
        KIV_DebugPrint("MenuSystem: no page named %s\n", name);
    // 3: the first record not pending.
    int index = 0;
    // The full-queue test above guarantees a free record: with 0 and 2 pending, this takes 1. A
    // command being carried out is still in m_pending, so one queued from a page's Open cannot
    // overwrite it.
    for (; index < kCommands; ++index) {
        bool used = false;
        for (int i = 0; i < m_pendingCount; ++i) used |= m_pending[i] == index;
        if (!used) break;
    }
    Command& c = m_commands[index];
    c.type = type;
    c.page = page;
    // Only the pointer is stored, so what it points to must live at least until the command is
    // carried out.
    c.argument = argument;
    c.fadeOut = fadeOut;
    c.fadeIn = fadeIn;
    m_pending[m_pendingCount++] = index;
    if (type != MENU_CMD_NONE) SetActive(true);
    // 5: no repeat until a fresh press, and no action until its keys are let
    // go. A pure fade (the loading screen's end) changes no page: the keys
    // held through a level's loading keep working.
    for (float& t : m_repeat) t = kNoRepeat;
    if (type != MENU_CMD_NONE && g_game != nullptr && g_game->m_control != nullptr)
        g_game->m_control->SuppressAction(CONTROL_ACTION_ALL);
    return true;
}

bool MenuSystem::AnyCommandPending() const {
    // Pure fades and carried-out commands both have type NONE and do not count here, although they
    // stay queued while their fade runs.
    for (int i = 0; i < m_pendingCount; ++i)
        if (m_commands[m_pending[i]].type != MENU_CMD_NONE) return true;
    return false;
}

void MenuSystem::CarryOut(Command& command) {
    MenuPage* page = command.page;
    switch (command.type) {
        case MENU_CMD_OPEN:
            OpenPage(page, command.argument);
            break;
        case MENU_CMD_BACK:
            ClosePage(GetPageBelowTop());
            break;
        case MENU_CMD_CLOSE_ALL:
            while (m_openCount > 0) ClosePage(nullptr);
            break;
        // Closes from the top until the named page is reached. A page that exists but is not open
        // is never met, so the whole stack closes.
        case MENU_CMD_BACK_TO:
            // A name without a page closes nothing.
            while (page != nullptr && m_openCount > 0 && GetTop() != page) ClosePage(page);
            break;
        case MENU_CMD_REPLACE:
            // A page that is already open changes nothing; even the top page stays. On an empty
            // stack ClosePage returns at once and this works as a plain open.
            if (page != nullptr && !page->IsOpen()) {
                ClosePage(page);
                OpenPage(page, command.argument);
            }
            break;
        default:
            break;
    }
    // The record stays queued to time the fade-in, but its type must be cleared before the
    // SetActive test below, or this command would count as still pending.
    command.type = MENU_CMD_NONE;
    command.page = nullptr;
    m_fade = 1.0f;
    if (g_game != nullptr) g_game->SaveOptionsIfChanged();
    // When the last page has closed and no other command waits, the game resumes here, at full
    // black, and runs while the picture clears.
    SetActive(m_openCount > 0 || AnyCommandPending());
}

void MenuSystem::FreeHead() {
    if (m_pendingCount == 0) return;
    m_commands[m_pending[0]] = Command{};
    // Only the indices shift: pending 3, 0, 1 becomes 0, 1, and record 3 is blank and free.
    for (int i = 1; i < m_pendingCount; ++i) m_pending[i - 1] = m_pending[i];
    --m_pendingCount;
}

bool MenuSystem::ProgressCommands(float dt) {
    while (m_pendingCount > 0) {
        Command& head = m_commands[m_pending[0]];
        // 1: a carried-out command followed by another: the next one runs at
        // once and the fade turns back from where it was.
        if (head.type == MENU_CMD_NONE && m_pendingCount > 1) {
            // A fade at 1.4 becomes 0.6, which Render draws equally dark, so nothing jumps. It
            // then darkens to 1, where CarryOut meets the command again with type NONE, changes no
            // page and leads into the fade-in.
            const float at = std::fmax(m_fade, 1.0f);
            FreeHead();
            CarryOut(m_commands[m_pending[0]]);
            m_fade = 2.0f - at;
            continue;
        }
        // 2: from the world to a page drawn over it (or no page): no fade-out.
        if (m_fade == 0.0f && (m_flags & MENU_WORLD_VISIBLE) != 0 &&
            (head.page == nullptr || (head.page->GetFlags() & MENU_PAGE_WORLD) != 0)) {
            CarryOut(head);
            // Written over the 1 that CarryOut leaves, so no black is drawn. The command stays
            // queued until a later call, so the page gets no input in this frame.
            m_fade = 2.0f;
            return false;
        }
        if (m_fade < 1.0f) {
            // A time of 0 skips the division and carries the command out at once. With the default
            // 0.5 s and a dt of 0.05 s, each frame adds 0.1, so darkening takes about ten frames.
            if (head.fadeOut != 0.0f) {
                m_fade += dt / head.fadeOut;
                if (m_fade < 1.0f) return false;
            }
            CarryOut(head);
        }
        if (head.fadeIn != 0.0f) {
            m_fade += dt / head.fadeIn;
            if (m_fade < 2.0f) return false;
        }
        FreeHead();
        // Exactly 0, because the test for skipping the fade-out compares with 0.
        m_fade = 0.0f;
        if (m_openCount == 0 && !AnyCommandPending()) SetActive(false);
    }
    return true;
}

void MenuSystem::YesNo(const char* messageKey, const char* yesPage, bool open, const void* yesArgument,
                       MenuDialogCallback yesCallback, const char* noPage, const void* noArgument,
                       MenuDialogCallback noCallback) {
    // Both dialogs share these fields, so a second call before the first is answered replaces its
    // branches. Names are copied, but the arguments remain the caller's pointers.
    CopyName(m_dialogMessage, sizeof(m_dialogMessage), messageKey);
    CopyName(m_yesPage, sizeof(m_yesPage), yesPage);
    CopyName(m_noPage, sizeof(m_noPage), noPage);
    m_yesArgument = yesArgument;
    m_noArgument = noArgument;
    m_yesCallback = yesCallback;
    m_noCallback = noCallback;
    if (open)
        OpenMenu("YesNo", m_dialogMessage);
    else
        ReplaceMenu("YesNo", m_dialogMessage);
}

void MenuSystem::Notify(const char* messageKey, const char* nextPage, bool open, const void* argument,
                        MenuDialogCallback callback) {
    CopyName(m_dialogMessage, sizeof(m_dialogMessage), messageKey);
    CopyName(m_yesPage, sizeof(m_yesPage), nextPage);
    m_yesArgument = argument;
    m_yesCallback = callback;
    // With the no branch emptied, answering no to a notice simply goes back.
    m_noPage[0] = 0;
    m_noArgument = nullptr;
    m_noCallback = nullptr;
    if (open || m_openCount == 0)
        OpenMenu("Notify", m_dialogMessage);
    else
        ReplaceMenu("Notify", m_dialogMessage);
}

void MenuSystem::AnswerDialog(bool yes) {
    const char* page = yes ? m_yesPage : m_noPage;
    const void* argument = yes ? m_yesArgument : m_noArgument;
    MenuDialogCallback callback = yes ? m_yesCallback : m_noCallback;
    // A callback that returns true must also have seen to leaving the dialog, since neither
    // ReplaceMenu nor Back is queued then.
    if (callback != nullptr && callback(page, argument)) return;
    if (page[0] != 0)
        ReplaceMenu(page, argument);
    else
        Back();
}

// --- State ----------------------------------------------------------------------------------------------

void MenuSystem::SetActive(bool on) {
    // Commands ask for the active state again and again; this test makes Pause run once per
    // change.
    if (((m_flags & MENU_ACTIVE) != 0) == on) return;
    if (on)
        m_flags |= MENU_ACTIVE;
    else
        m_flags &= ~MENU_ACTIVE;
    if (g_game != nullptr) g_game->Pause(on, false);
}

void MenuSystem::OnActivateApp(bool active) {
    if (MenuPage* top = GetTop()) top->OnActivateApp(active);
}

// Suspending stops the top page's Update altogether, whereas SetNoMenuInput only empties the input
// word and lets the page run on.
void MenuSystem::SuspendInput(bool on) {
    if (on)
        m_flags |= MENU_INPUT_SUSPENDED;
    else
        m_flags &= ~MENU_INPUT_SUSPENDED;
    if (MenuPage* top = GetTop()) top->SetActive(!on, false);
}

void MenuSystem::SetNoMenuInput(bool on) {
    if (on)
        m_flags |= MENU_NO_INPUT;
    else
        m_flags &= ~MENU_NO_INPUT;
}

void MenuSystem::Reset() {
    // Every pending command is carried out and dropped, then every page closes.
    while (m_pendingCount > 0) {
        // Fades are ignored here, so a pending open really opens its page, and the loop below
        // closes it again.
        CarryOut(m_commands[m_pending[0]]);
        FreeHead();
    }
    while (m_openCount > 0) ClosePage(nullptr);
    m_fade = 0.0f;
    SetActive(false);
    m_flags |= MENU_WORLD_VISIBLE;
}

void MenuSystem::SetPendingLevel(const char* name) {
    if (name == nullptr || name[0] == 0) name = "lev_shell";
    KIV_StrToWide(kPendingLevelChars, m_pendingLevel, name);
}

void MenuSystem::SetPendingLevelWide(const char16_t* name) {
    if (name == nullptr || name[0] == 0) {
        SetPendingLevel(nullptr);
        return;
    }
    size_t n = 0;
    for (; n + 1 < size_t(kPendingLevelChars) && name[n] != 0; ++n) m_pendingLevel[n] = name[n];
    m_pendingLevel[n] = 0;
}

void MenuSystem::SetPendingSave(const char16_t* name) {
    // n counts places in m_pendingLevel, one ahead of the place in name: "abc" gives "-abc" with n
    // ending at 4. At most 254 characters of the name fit, and a null name leaves just "-".
    m_pendingLevel[0] = u'-';
    size_t n = 1;
    for (; name != nullptr && n + 1 < size_t(kPendingLevelChars) && name[n - 1] != 0; ++n)
        m_pendingLevel[n] = name[n - 1];
    m_pendingLevel[n] = 0;
}

void MenuSystem::SetMousePosition(const float* position) {
    m_mouse[0] = position[0];
    m_mouse[1] = position[1];
    // Tells a reported position from the starting value at the centre of the screen.
    m_mouseKnown = true;
}

void MenuSystem::ResetRepeatTimers() {
    for (int i = 0; i < 6; ++i) {
        m_repeat[i] = 0.0f;
        // With this cleared, a direction that is still down gives nothing until ReadInput sees a
        // fresh press.
        m_held[i] = false;
    }
}

void MenuSystem::PlayMenuSound(int32_t kind, int32_t volumeKind) {
    static const char* const kCommandSounds[3] = {"ui_select_1", "ui_select_2", "ui_select_3"};
    const char* name = kind == MENU_SOUND_MOVE     ? "ui_move"
                       : kind == MENU_SOUND_SELECT ? "ui_select"
                       : kind == MENU_SOUND_CANCEL ? "ui_cancel"
                                                   : kCommandSounds[KIV_Rand(3)];
    // Counted before the audio is tried, so the count rises even when no sound can be started.
    ++m_soundsStarted;
    Game* game = g_game;
    KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr;
    if (audio == nullptr) return;
    const int32_t handle = audio->PlaySound2D(name, nullptr, false, 0, -1, 0);
    if (handle == 0) return;
    // The sound's gain makes it play at the kind's volume rather than the sound-effects volume.
    const GameOptions& o = game->m_options;
    const float volume = volumeKind == MENU_VOLUME_FULL    ? 1.0f
                         : volumeKind == MENU_VOLUME_VOICE ? o.m_voiceVolume
                         : volumeKind == MENU_VOLUME_MUSIC ? o.m_musicVolume
                                                           : o.m_soundVolume;
    // The gain is the volume ratio in decibels: voice at 0.8 over effects at 0.4 is a ratio of 2,
    // about +6 dB. The tests for 0 avoid a division by zero and the logarithm of 0.
    if (volumeKind != MENU_VOLUME_SFX && volume > 0.0f && o.m_soundVolume > 0.0f)
        audio->SetSoundGain(handle, 20.0f * std::log10(volume / o.m_soundVolume));
}

// --- Frame ----------------------------------------------------------------------------------------------

void MenuSystem::UpdateControllerCheck() {
    if ((m_flags & MENU_CONTROLLER_CHECK) == 0) return;
    ControlSystem* control = g_game != nullptr ? g_game->m_control : nullptr;
    // The controllers as the control system reads them (the one that raised the request).
    KIV_Input* input = control != nullptr ? control->GetInput() : nullptr;
    // Nothing to ask for while the chosen controller is back, or when none was ever chosen.
    const int32_t active = control != nullptr ? control->GetActiveController() : -1;
    if (active < 0 || input == nullptr || input->IsControllerValid(active)) {
        m_flags &= ~MENU_CONTROLLER_CHECK;
        return;
    }
    // A top page with the hold flag leaves the request set, so it is looked at again each frame
    // until another page is on top or the controller returns.
    MenuPage* top = GetTop();
    if ((top == nullptr || (top->GetFlags() & MENU_PAGE_HOLD_LIMIT) == 0) && !HasMenu("TCR:C6-8")) {
        m_flags &= ~MENU_CONTROLLER_CHECK;
        // No page carries this name: the command only fades.
        OpenMenu("TCR:C6-8", nullptr);
    }
}

void MenuSystem::ReadInput(float dt) {
    m_input = 0;
    ControlSystem* control = g_game != nullptr ? g_game->m_control : nullptr;
    if ((m_flags & MENU_NO_INPUT) != 0 || control == nullptr) return;
    for (int i = 0; i < 6; ++i) {
        const InputSource& s = kInputs[i];
        bool down, fresh;
        if (i < 4) {
            down = control->IsActionDown(true, s.menuAction, kDirectionThreshold) ||
                   control->IsActionDown(true, s.otherAction, kDirectionThreshold);
            fresh = control->WasActionPressed(true, s.menuAction, kDirectionThreshold) ||
                    control->WasActionPressed(true, s.otherAction, kDirectionThreshold);
        } else {
            // Select and cancel count their presses only.
            fresh = control->WasActionPressed(true, s.menuAction, CONTROL_LOW_THRESHOLD) ||
                    (s.otherAction >= 0 && control->WasActionPressed(true, s.otherAction, CONTROL_THRESHOLD));
            // Select and cancel therefore never reach the repeat branch, and m_held falls back to
            // false in the next frame without a press.
            down = false;
        }
        if (fresh) {
            m_repeat[i] = kFirstRepeat;
            m_held[i] = true;
            m_input |= s.bit;
        } else if (down && m_held[i]) {
            m_repeat[i] -= dt;
            // Reaching 0 allows for the rounding of the frame steps summed.
            if (m_repeat[i] <= kRepeatRounding) {
                // Set afresh rather than added to, so a long frame gives one repeat at most and
                // the overshoot is dropped.
                m_repeat[i] = kNextRepeat;
                m_input |= s.bit;
            }
        } else {
            // Reached on release, and also by a direction held since before the last timer reset.
            m_held[i] = false;
        }
    }
}

void MenuSystem::Update() {
    const float dt = g_kivClock.dt;
    // The top page is on the screen whether or not a fade is drawn over it.
    if (MenuPage* top = GetTop()) top->AddTimeShown(dt);
    // Runs before the queue is progressed, so a command it adds starts its fade in this same
    // frame.
    UpdateControllerCheck();
    if (!ProgressCommands(dt) || m_openCount == 0) return;
    ReadInput(dt);
    if ((m_flags & MENU_INPUT_SUSPENDED) != 0) return;
    // Fetched again because the commands may have changed the stack; the page count tested above
    // makes it non-null.
    MenuPage* top = GetTop();
    // The page still updates, with an empty word, so its timing goes on.
    if ((top->GetFlags() & MENU_PAGE_NO_INPUT) != 0) m_input = 0;
    top->Update(this, m_input);
}

void MenuSystem::Render() {
    MenuPage* top = GetTop();
    if (top != nullptr && (top->GetFlags() & MENU_PAGE_NO_DRAW) == 0) top->Render();
    if (m_pendingCount == 0 || g_game == nullptr || g_game->m_postFxBuffers == nullptr) return;
    // Darkness rises and falls around 1: both 0.5 and 1.5 give 0.5. The cube below turns that into
    // 0.125, so most of the darkening happens near the middle of the fade.
    const float x = m_fade > 1.0f ? 2.0f - m_fade : m_fade;
    if (x > 0.0f) g_game->m_postFxBuffers->DrawAfterburn(0x000000u, x * x * x);
}

void MenuSystem::RenderTopPage() {
    // Unlike Render, this draws even a page that carries the no-draw flag.
    if (MenuPage* top = GetTop()) top->Render();
}
