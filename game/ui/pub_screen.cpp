#include "game/ui/pub_screen.h"

PubScreen::PubScreen() = default;

PubScreen::~PubScreen() = default;
