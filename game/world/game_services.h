// The engine-service operations the Game calls that the services do not all
// offer yet.
//
// The graphics device, the audio system and the input service are being
// completed operation by operation. Each helper here calls the named
// operation when the service has it and otherwise does nothing (or answers
// the neutral value given), so the Game states every call it makes and each
// call takes effect as soon as its service offers the operation.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_device.h"

namespace game_services {

// --- Graphics device ------------------------------------------------------------

template <class D>
bool LoadShaders(D* d) {
    if constexpr (requires { d->LoadShaders(); }) {
        return d->LoadShaders();
    } else {
        return true;
    }
}

template <class D, class F>
void SetResetCallbacks(D* d, F lost, F reset, void* user) {
    if constexpr (requires { d->SetResetCallbacks(lost, reset, user); })
        d->SetResetCallbacks(lost, reset, user);
}

template <class D>
void SetGamma(D* d, float value) {
    if constexpr (requires { d->SetGamma(value, value, value); }) d->SetGamma(value, value, value);
}

template <class D>
void SetRenderState(D* d, uint32_t engineSwitch, uint32_t value) {
    if constexpr (requires { d->SetRenderState(engineSwitch, value); })
        d->SetRenderState(engineSwitch, value);
}

template <class D>
void SetSkinWeightLimit(D* d, int limit) {
    if constexpr (requires { d->SetSkinWeightLimit(limit); }) d->SetSkinWeightLimit(limit);
}

template <class D>
void SetTextureQuality(D* d, int mipSkip) {
    if constexpr (requires { d->SetTextureQuality(mipSkip); }) d->SetTextureQuality(mipSkip);
}

template <class D>
void SetTextureDetail(D* d, int quality) {
    if constexpr (requires { d->SetTextureDetail(quality); }) d->SetTextureDetail(quality);
}

// The device's maximum texture-stage count; 4 (the stage records every
// device keeps) until the device answers it.
template <class D>
int GetMaxTextureStages(D* d) {
    if constexpr (requires { d->GetTextureStageCount(true); }) {
        return int(d->GetTextureStageCount(true));
    } else {
        return 4;
    }
}

template <class D>
void SetTextureStageCount(D* d, int count) {
    if constexpr (requires { d->SetTextureStageCount(count); }) d->SetTextureStageCount(count);
}

// Clears target, depth and stencil of the whole target to black.
template <class D>
void Clear(D* d) {
    if constexpr (requires { d->Clear(0u); }) {
        d->Clear(0u);
    } else {
        d->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
}

// Presents the frame where presenting is separate from ending the scene.
template <class D>
void Present(D* d) {
    if constexpr (requires { d->Present(); }) d->Present();
}

// --- Audio ------------------------------------------------------------------------

template <class A>
void SetVolumes(A* a, float sound, float voice, float music) {
    if constexpr (requires { a->SetSfxVolume(sound); }) a->SetSfxVolume(sound);
    if constexpr (requires { a->SetSpeechVolume(voice); }) a->SetSpeechVolume(voice);
    if constexpr (requires { a->SetMusicVolume(music); }) a->SetMusicVolume(music);
}

// Pauses (or resumes) every sound.
template <class A>
void PauseAllSounds(A* a, bool pause) {
    if (pause) {
        if constexpr (requires { a->PauseSound(0, true, false); }) a->PauseSound(0, true, false);
    } else {
        if constexpr (requires { a->ResumeSound(0, true, false); }) a->ResumeSound(0, true, false);
    }
}

template <class A>
void SetTimeScale(A* a, float scale) {
    if constexpr (requires { a->SetTimeScale(scale); }) a->SetTimeScale(scale);
}

// --- Input ------------------------------------------------------------------------

template <class I>
void SetMouseSensitivity(I* i, float value) {
    if constexpr (requires { i->SetMouseSensitivity(value); }) i->SetMouseSensitivity(value);
}

template <class I>
void PauseRumbles(I* i, bool pause) {
    if constexpr (requires { i->PauseRumbles(pause); }) i->PauseRumbles(pause);
}

// --- Movies -----------------------------------------------------------------------

template <class M>
void UpdateMovies(M* m, float dt) {
    if constexpr (requires { m->Update(dt); }) m->Update(dt);
}

}  // namespace game_services
