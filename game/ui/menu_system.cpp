#include "game/ui/menu_system.h"

#include <strings.h>

#include <cstring>

#include "engine/containers/kiv_text.h"

const uint32_t g_menuWidgetColours[5] = {0xFF808000u, 0xFF404040u, 0xFF808000u, 0xFF800000u, 0xFF808080u};

MenuSystem::MenuSystem() {
    SetPendingLevel(nullptr);
}

MenuSystem::~MenuSystem() {
    if (GFX_Device* device = GFX_Device::GetInstance()) device->ReleaseTexture(&m_banner, false);
}

GFX_Texture* MenuSystem::GetBannerTexture(int) {
    GFX_Device* device = GFX_Device::GetInstance();
    if (device == nullptr) return nullptr;
    if (m_banner.flags & GFX_TEX_CREATED) return &m_banner;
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

void MenuSystem::Update() {}

void MenuSystem::Render() {}

void MenuSystem::RenderTopPage() {}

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
