#include "game/render/post_fx.h"

#include "engine/gfx/d3d/gfx_device.h"

PostFxBuffers::PostFxBuffers() = default;

PostFxBuffers::~PostFxBuffers() {
    Release();
    // The device outlives the game's subsystems; it takes back what the screen pass used.
    if (GFX_Device::GetInstance() != nullptr) {
        if (m_screenBuffer != nullptr) m_screenBuffer->Destroy();
        delete m_screenMaterial;
    }
}

GFX_PrimBuffer* PostFxBuffers::ScreenBuffer(GFX_Device* device) {
    if (m_screenBuffer == nullptr && device != nullptr) {
        m_screenBuffer = device->CreatePrimBuffer(0, 64, false);
        if (m_screenBuffer == nullptr) return nullptr;
        m_screenMaterial = device->CreateMaterial();
        m_screenBuffer->SetMaterial(m_screenMaterial);
    }
    return m_screenBuffer;
}

void PostFxBuffers::Create() {
    m_created = true;
}

void PostFxBuffers::Release() {
    m_created = false;
}

void PostFxBuffers::DrawAfterburn(uint32_t, float) {}

PostFxSystem::PostFxSystem() = default;

PostFxSystem::~PostFxSystem() = default;

PostFx* PostFxSystem::Add(uint32_t type, uint32_t id) {
    for (PostFx& fx : m_effects) {
        if (fx.active) continue;
        fx = PostFx{};
        fx.active = true;
        fx.type = type;
        fx.id = id;
        fx.fadeIn = 1.0f;
        fx.hold = -1.0f;
        fx.fadeOut = 1.0f;
        return &fx;
    }
    return nullptr;
}

void PostFxSystem::AddBlur(uint32_t id, float amount) {
    PostFx* fx = Add(1, id);
    if (fx != nullptr) fx->amount = amount;
}

void PostFxSystem::SetTiming(bool firstOnly, uint32_t id, float fadeIn, float hold, float fadeOut) {
    for (PostFx& fx : m_effects) {
        if (!fx.active || fx.id != id) continue;
        fx.fadeIn = fadeIn;
        fx.hold = hold;
        fx.fadeOut = fadeOut;
        if (firstOnly) return;
    }
}

void PostFxSystem::SetRunWhilePaused(bool firstOnly, bool on, uint32_t id) {
    for (PostFx& fx : m_effects) {
        if (!fx.active || fx.id != id) continue;
        fx.flags = on ? (fx.flags | POSTFX_RUN_WHILE_PAUSED) : (fx.flags & ~POSTFX_RUN_WHILE_PAUSED);
        if (firstOnly) return;
    }
}

// The records are not evaluated per frame yet, so nothing would ever end a
// fade-out: a record asked to fade goes back to the free list at once too.
void PostFxSystem::Remove(uint32_t id, bool) {
    for (PostFx& fx : m_effects) {
        if (fx.active && fx.id == id) fx.active = false;
    }
}

void PostFxSystem::RemoveAll() {
    for (PostFx& fx : m_effects) fx.active = false;
}

const PostFx* PostFxSystem::Find(uint32_t id) const {
    for (const PostFx& fx : m_effects) {
        if (fx.active && fx.id == id) return &fx;
    }
    return nullptr;
}

int PostFxSystem::CountActive() const {
    int n = 0;
    for (const PostFx& fx : m_effects) n += fx.active ? 1 : 0;
    return n;
}

void PostFxSystem::Apply(PostFxBuffers*, float) {}
