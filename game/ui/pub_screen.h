// PubScreen: the in-level shop screens.
//
// So far it only marks the shop's screen open in the Game while it is open
// (the HUD pass then draws the shop page's backdrop under the widgets); the
// shop itself comes with the pub shop.
#pragma once

class PubScreen {
  public:
    PubScreen();
    ~PubScreen();

    // The "PubMenu" page opens and closes the screen.
    void Open();
    void Close();
};
