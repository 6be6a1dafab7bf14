#include "engine/kiv_audio/kiv_audio.h"

KIV_Audio* KIV_PCAudio::Acquire() {
    return KIV_UseCounted<KIV_PCAudio>::Acquire();
}

bool KIV_PCAudio::Init(int, float, const uintptr_t*, Win_Window*) {
    return true;
}

void KIV_PCAudio::Update(const void*, float, bool) {}

void KIV_PCAudio::Release() {
    KIV_UseCounted<KIV_PCAudio>::Release(this);
}
