// The audio operations that level objects and the music manager call, where
// the audio system does not offer them all yet.
//
// Each helper calls the named operation of the audio system (sounds by
// definition name, handles as the audio system issues them: 0 is no sound)
// when the audio system has it, and otherwise does nothing or answers no
// sound, so every call the level objects make is written down here and
// takes effect as soon as the audio system offers it.
#pragma once
#include <cstdint>

#include "game/world/game.h"

namespace level_object_audio {

// The running audio system, or null.
inline auto* Audio() {
    Game* game = g_game;
    return game != nullptr ? game->GetAudio() : nullptr;
}

// Plays the sound on the owner (positioned at it), not looping, by name.
template <class A>
int32_t PlaySound(A* a, const char* name, void* owner, int32_t channel = 0) {
    if constexpr (requires { a->PlaySound(name, owner, false, 0, -1, channel); }) {
        return a != nullptr ? a->PlaySound(name, owner, false, 0, -1, channel) : 0;
    } else {
        (void)a, (void)name, (void)owner, (void)channel;
        return 0;
    }
}

template <class A>
int32_t PlaySoundAt(A* a, const char* name, const float* position, void* owner, int32_t channel = 0) {
    if constexpr (requires { a->PlaySoundAt(name, position, owner, false, 0, -1, channel); }) {
        return a != nullptr ? a->PlaySoundAt(name, position, owner, false, 0, -1, channel) : 0;
    } else {
        (void)a, (void)name, (void)position, (void)owner, (void)channel;
        return 0;
    }
}

template <class A>
int32_t PlaySound2D(A* a, const char* name, void* owner, int32_t channel = 0) {
    if constexpr (requires { a->PlaySound2D(name, owner, false, 0, -1, channel); }) {
        return a != nullptr ? a->PlaySound2D(name, owner, false, 0, -1, channel) : 0;
    } else {
        (void)a, (void)name, (void)owner, (void)channel;
        return 0;
    }
}

template <class A>
bool IsPlaying(A* a, int32_t handle) {
    if constexpr (requires { a->IsPlaying(handle); }) {
        return a != nullptr && handle != 0 && a->IsPlaying(handle);
    } else {
        (void)a, (void)handle;
        return false;
    }
}

// Ambient emitters: an emitter id, 0 when none was made.
template <class A>
int32_t AddEmitter(A* a, bool world, const float* position, bool positional) {
    if constexpr (requires { a->AddEmitter(world, position, positional); }) {
        return a != nullptr ? a->AddEmitter(world, position, positional) : 0;
    } else {
        (void)a, (void)world, (void)position, (void)positional;
        return 0;
    }
}

template <class A>
void AddEmitterLoop(A* a, int32_t id, const char* name) {
    if constexpr (requires { a->AddEmitterLoop(id, name); }) {
        if (a != nullptr) a->AddEmitterLoop(id, name);
    } else {
        (void)a, (void)id, (void)name;
    }
}

template <class A>
void AddEmitterOneShot(A* a, int32_t id, const char* name) {
    if constexpr (requires { a->AddEmitterOneShot(id, name); }) {
        if (a != nullptr) a->AddEmitterOneShot(id, name);
    } else {
        (void)a, (void)id, (void)name;
    }
}

template <class A>
void SetEmitterRange(A* a, int32_t id, float minimum, float maximum) {
    if constexpr (requires { a->SetEmitterRange(id, minimum, maximum); }) {
        if (a != nullptr) a->SetEmitterRange(id, minimum, maximum);
    } else {
        (void)a, (void)id, (void)minimum, (void)maximum;
    }
}

template <class A>
void SetEmitterDelays(A* a, int32_t id, float minimum, float maximum) {
    if constexpr (requires { a->SetEmitterDelays(id, minimum, maximum); }) {
        if (a != nullptr) a->SetEmitterDelays(id, minimum, maximum);
    } else {
        (void)a, (void)id, (void)minimum, (void)maximum;
    }
}

}  // namespace level_object_audio
