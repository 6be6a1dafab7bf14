#include "game/ui/ui_manager.h"

#include "game/player/control_system.h"
#include "game/ui/menu_system.h"
#include "game/world/game.h"

namespace {
// The actions that resume a paused game: menu select, menu cancel and fire.
constexpr int kResumeActions[] = {27, 28, 8};
constexpr float kThreshold = 0.5f;
}  // namespace

UIManager::UIManager() = default;

UIManager::~UIManager() {
    Reset();
}

bool UIManager::UpdatePauseInput() {
    Game* game = g_game;
    if (game == nullptr || game->m_control == nullptr) return true;
    if (game->m_menus != nullptr && game->m_menus->IsActive()) return true;
    ControlSystem* control = game->m_control;
    if (!game->IsPaused()) {
        if (control->WasActionPressed(true, CONTROL_ACTION_PAUSE, kThreshold) && game->m_menus != nullptr)
            game->m_menus->OpenMenu("PauseMenu", nullptr);
        return true;
    }
    for (int action : kResumeActions) {
        if (control->WasActionPressed(true, action, kThreshold)) {
            for (int a : kResumeActions) control->SuppressAction(a);
            game->Pause(false, true);
            break;
        }
    }
    return true;
}

void UIManager::UpdateHud() {}

void UIManager::Render() {}

void UIManager::Reset() {}

void UIManager::FreeLevelData() {}

UITextWidget* UIManager::FindTextWidget(const char*) const {
    return nullptr;  // the HUD has no widgets yet
}
