#include "game/ui/menu_system.h"

#include <strings.h>

#include <cstring>

#include "engine/containers/kiv_text.h"

const uint32_t g_menuWidgetColours[5] = {0xFF808000u, 0xFF404040u, 0xFF808000u, 0xFF800000u, 0xFF808080u};

MenuSystem::MenuSystem() {
    SetPendingLevel(nullptr);
}

MenuSystem::~MenuSystem() = default;

void MenuSystem::Update() {}

void MenuSystem::Render() {}

void MenuSystem::OpenMenu(const char* name, const void* argument) {
    if (name == nullptr || name[0] == 0 || m_pageCount == kMaxPages) return;
    std::strncpy(m_pages[m_pageCount], name, kNameSize - 1);
    m_pages[m_pageCount][kNameSize - 1] = 0;
    m_arguments[m_pageCount] = argument;
    ++m_pageCount;
}

bool MenuSystem::HasMenu(const char* name) const {
    if (name == nullptr) return false;
    for (int i = 0; i < m_pageCount; ++i) {
        if (strcasecmp(m_pages[i], name) == 0) return true;
    }
    return false;
}

void MenuSystem::OnActivateApp(bool) {}

void MenuSystem::Reset() {
    m_pageCount = 0;
}

void MenuSystem::SetPendingLevel(const char* name) {
    if (name == nullptr || name[0] == 0) name = "lev_shell";
    KIV_StrToWide(sizeof(m_pendingLevel) / sizeof(m_pendingLevel[0]), m_pendingLevel, name);
}
