#include "game/ui/pub_screen.h"

#include "game/world/game.h"

PubScreen::PubScreen() = default;

PubScreen::~PubScreen() = default;

void PubScreen::Open() {
    if (g_game != nullptr) g_game->SetPubScreenOpen(true);
}

void PubScreen::Close() {
    if (g_game != nullptr) g_game->SetPubScreenOpen(false);
}
