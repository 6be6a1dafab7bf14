// MenuSystem: runs every menu page of the game, in the front end and in the
// missions.
//
// It owns one object per page (made at start-up), keeps the open pages on a
// stack whose top page is the active one, and changes pages only through a
// queue of at most 8 commands. A command runs in the middle of a fade: the
// current page fades out, the command is carried out, the new page fades in.
// Commands: 0 a pure fade, 1 open a page, 2 back, 3 close all, 4 back to a
// named page, 5 replace the top page. While a page is open or a command is
// pending the menu system is active and the game is paused.
//
// Each frame, while no command is pending, the top page gets the menu input
// word (up, down, left, right, select, cancel): a fresh press counts once,
// a held direction again after 0.25 s and then every 0.1 s.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"

class MenuPage;

// Menu flags.
enum : uint8_t {
    MENU_INPUT_SUSPENDED = 0x1,
    MENU_NO_INPUT = 0x2,
    MENU_WORLD_VISIBLE = 0x4,
    MENU_ACTIVE = 0x8,
    MENU_CONTROLLER_CHECK = 0x10,
};

// Command types.
enum : int32_t {
    MENU_CMD_NONE = 0,
    MENU_CMD_OPEN = 1,
    MENU_CMD_BACK = 2,
    MENU_CMD_CLOSE_ALL = 3,
    MENU_CMD_BACK_TO = 4,
    MENU_CMD_REPLACE = 5,
};

// UI sound kinds (PlayMenuSound).
enum : int32_t {
    MENU_SOUND_MOVE = 0,
    MENU_SOUND_SELECT = 1,
    MENU_SOUND_COMMAND = 2,
    MENU_SOUND_CANCEL = 3,
};

// Volume kinds of a UI sound: full volume, or the sound-effects, voice or music volume.
enum : int32_t {
    MENU_VOLUME_FULL = 0,
    MENU_VOLUME_SFX = 1,
    MENU_VOLUME_VOICE = 2,
    MENU_VOLUME_MUSIC = 3,
};

// A yes/no or notify callback: (page name, argument); true when it did all that was needed.
using MenuDialogCallback = bool (*)(const char* page, const void* argument);

class MenuSystem {
  public:
    static constexpr int kCommands = 8;
    static constexpr int kPendingLevelChars = 256;
    static constexpr float kFirstRepeat = 0.25f;
    static constexpr float kNextRepeat = 0.1f;
    static constexpr float kNoRepeat = 1e15f;
    // A command's fades, out of the page on top and into the next, by default.
    static constexpr float kFadeOut = 0.5f;
    static constexpr float kFadeIn = 0.25f;

    MenuSystem();
    ~MenuSystem();
    MenuSystem(const MenuSystem&) = delete;
    MenuSystem& operator=(const MenuSystem&) = delete;

    void Update();
    // After the HUD: the top page and the fade.
    void Render();
    // The top page's own drawing (no fade): the shop's backdrop under the HUD.
    void RenderTopPage();

    // --- Commands ---------------------------------------------------------------------------
    // Queues a command for the named page (none for commands 2 and 3, or a
    // name without a page: a pure fade); false when all 8 records are in use.
    bool QueueCommand(const char* name, int32_t type, const void* argument, float fadeOut = kFadeOut,
                      float fadeIn = kFadeIn);
    bool OpenMenu(const char* name, const void* argument) { return QueueCommand(name, MENU_CMD_OPEN, argument); }
    bool ReplaceMenu(const char* name, const void* argument) {
        return QueueCommand(name, MENU_CMD_REPLACE, argument);
    }
    bool Back() { return QueueCommand(nullptr, MENU_CMD_BACK, nullptr); }
    bool CloseAll() { return QueueCommand(nullptr, MENU_CMD_CLOSE_ALL, nullptr); }
    bool BackTo(const char* name) { return QueueCommand(name, MENU_CMD_BACK_TO, nullptr); }
    // The dialogs: store the branches, then open (or replace the top page by) "YesNo" / "Notify".
    void YesNo(const char* messageKey, const char* yesPage, bool open, const void* yesArgument,
               MenuDialogCallback yesCallback, const char* noPage, const void* noArgument,
               MenuDialogCallback noCallback);
    void Notify(const char* messageKey, const char* nextPage, bool open, const void* argument,
                MenuDialogCallback callback);
    // Runs the yes (or no) branch of the dialog on top (commands 29 and 28).
    void AnswerDialog(bool yes);

    // --- State ------------------------------------------------------------------------------
    // True when a page of that name is open or is the page of a pending command.
    bool HasMenu(const char* name) const;
    bool IsActive() const { return (m_flags & MENU_ACTIVE) != 0; }
    bool IsWorldVisible() const { return (m_flags & MENU_WORLD_VISIBLE) != 0; }
    // Sets the active flag; a change pauses or resumes the game.
    void SetActive(bool on);
    void OnActivateApp(bool active);
    void RequestControllerCheck() { m_flags |= MENU_CONTROLLER_CHECK; }
    bool IsControllerCheckRequested() const { return (m_flags & MENU_CONTROLLER_CHECK) != 0; }
    void SuspendInput(bool on);
    void SetNoMenuInput(bool on);
    // Closes every page at once and carries out and drops every pending
    // command (level unload); afterwards no fade, inactive, the world drawn.
    void Reset();
    // The level the "Loading" page loads: empty or null gives "lev_shell".
    void SetPendingLevel(const char* name);
    void SetPendingLevelWide(const char16_t* name);
    // A saved game: "-" + the name.
    void SetPendingSave(const char16_t* name);
    const char16_t* GetPendingLevel() const { return m_pendingLevel; }
    // The fatal screen's error banner: made on the first forced request.
    GFX_Texture* GetBannerTexture(int force);
    // The menu pointer: x from the left and y from the bottom, fractions of
    // the screen (the system cursor's place while a page shows the cursor).
    const float* GetMousePosition() const { return m_mouse; }
    bool IsMousePositionKnown() const { return m_mouseKnown; }
    void SetMousePosition(const float* position);
    // Starts a UI sound; volume kind: MENU_VOLUME_*.
    void PlayMenuSound(int32_t kind, int32_t volumeKind = MENU_VOLUME_SFX);
    // UI sounds started since start-up (a command plays its sound only when none was).
    uint32_t GetSoundsStarted() const { return m_soundsStarted; }

    // --- Pages ------------------------------------------------------------------------------
    MenuPage* FindPage(const char* name) const;
    MenuPage* GetTop() const { return m_openCount > 0 ? m_open[m_openCount - 1] : nullptr; }
    // The page the top one returns to, or null.
    MenuPage* GetPageBelowTop() const { return m_openCount > 1 ? m_open[m_openCount - 2] : nullptr; }
    const char* GetTopPage() const;
    const void* GetTopArgument() const;
    int GetPageCount() const { return m_openCount; }
    int GetPendingCount() const { return m_pendingCount; }
    // The page name of the pending command i (oldest first), or null.
    const char* GetPendingPage(int i) const;
    const void* GetPendingArgument(int i) const;
    float GetFadePosition() const { return m_fade; }
    uint8_t GetFlags() const { return m_flags; }
    // This frame's menu input word (UI_INPUT_*).
    uint32_t GetInput() const { return m_input; }
    // Takes bits out of this frame's input word.
    void RemoveInput(uint32_t bits) { m_input &= ~bits; }
    void ResetRepeatTimers();

    // The dialog's message key (the "YesNo" or "Notify" page's argument).
    const char* GetDialogMessage() const { return m_dialogMessage; }

  private:
    struct Command {
        int32_t type = 0;
        float fadeOut = 0.0f, fadeIn = 0.0f;
        MenuPage* page = nullptr;
        const void* argument = nullptr;
    };

    // Carries the pending commands on by dt; true when none is left.
    bool ProgressCommands(float dt);
    void CarryOut(Command& command);
    void FreeHead();
    void OpenPage(MenuPage* page, const void* argument);
    void ClosePage(MenuPage* reselect);
    bool AnyCommandPending() const;
    void ReadInput(float dt);
    void UpdateControllerCheck();

    MenuPage* m_pages[32] = {};
    int m_pageCount = 0;
    MenuPage* m_open[32] = {};  // bottom first
    int m_openCount = 0;
    Command m_commands[kCommands];
    int m_pending[kCommands] = {};  // indices into m_commands, oldest first
    int m_pendingCount = 0;
    float m_fade = 0.0f;
    uint8_t m_flags = MENU_WORLD_VISIBLE;
    char16_t m_pendingLevel[kPendingLevelChars] = {};
    char m_dialogMessage[64] = {};
    char m_yesPage[32] = {}, m_noPage[32] = {};
    const void* m_yesArgument = nullptr;
    const void* m_noArgument = nullptr;
    MenuDialogCallback m_yesCallback = nullptr;
    MenuDialogCallback m_noCallback = nullptr;
    GFX_Texture m_banner{};
    uint32_t m_input = 0;
    float m_repeat[6] = {};
    bool m_held[6] = {};
    float m_mouse[2] = {0.5f, 0.5f};
    bool m_mouseKnown = false;
    uint32_t m_soundsStarted = 0;
};
