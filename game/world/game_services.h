// The engine-service operations the Game calls that the services do not all
// offer yet.
//
// The audio system, the input service and the movie manager are being
// completed operation by operation. Each helper here calls
// the named operation when the service has it and otherwise does nothing (or
// answers the neutral value given), so the Game states every call it makes
// and each call takes effect as soon as its service offers the operation.
// Everything else the graphics device offers is called on it directly.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"

namespace game_services {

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
