// UIManager: the HUD and the widgets of the level's interface.
//
// So far it builds no widgets: its pause-input step opens the pause menu and
// resumes the game by the control map's actions; the HUD and its widgets come
// with the UI manager.
#pragma once

class UITextWidget;

class UIManager {
  public:
    UIManager();
    ~UIManager();

    // Per frame; always true. While no menu is open: the pause action opens
    // "PauseMenu" when the game runs, a resume action resumes a paused game.
    bool UpdatePauseInput();
    void UpdateHud();
    // The HUD pass, after the world.
    void Render();
    // Level unload.
    void Reset();
    void FreeLevelData();
    // The HUD text widget of that name, or null.
    UITextWidget* FindTextWidget(const char* name) const;
};
