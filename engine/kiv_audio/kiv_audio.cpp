#include "engine/kiv_audio/kiv_audio.h"

KIV_PCAudio* KIV_PCAudio::s_instance = nullptr;

KIV_Audio* KIV_PCAudio::Acquire() {
    if (s_instance == nullptr) s_instance = new KIV_PCAudio();
    ++s_instance->m_useCount;
    return s_instance;
}

bool KIV_PCAudio::Init(int, float, const uintptr_t*, Win_Window*) { return true; }

void KIV_PCAudio::Update(const void*, float, bool) {}

void KIV_PCAudio::Release() {
    if (--m_useCount > 0) return;
    if (s_instance == this) s_instance = nullptr;
    delete this;
}
