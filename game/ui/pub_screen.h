// PubScreen: the in-level shop screens.
//
// So far it holds nothing; the shop comes with the pub shop.
#pragma once

class PubScreen {
  public:
    PubScreen();
    ~PubScreen();
};
