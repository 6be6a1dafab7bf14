// What the player's files share: the Game's services, the game clock, the
// random conventions and counted references.
#pragma once
#include <cstdint>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

class KIV_Audio;

namespace player_detail {

inline CameraSystem* Camera() {
    return g_game != nullptr ? g_game->m_camera : nullptr;
}
inline ControlSystem* Control() {
    return g_game != nullptr ? g_game->m_control : nullptr;
}
inline KIV_Audio* Audio() {
    return g_game != nullptr ? g_game->GetAudio() : nullptr;
}
inline KIV_List* List(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}
inline float Now() {
    return g_kivClock.now;
}
// A float in [a, b).
inline float RandomFloat(float a, float b) {
    return a + float(KIV_RandValue()) * (b - a) / 32768.0f;
}
// An integer in [0, n).
inline int32_t RandomIndex(int32_t n) {
    return int32_t((int64_t(n) * KIV_RandValue()) >> 15);
}

// Makes the slot hold the object with one counted reference (the old one's goes).
template <class T>
void Hold(T*& slot, T* object) {
    if (object == slot) return;
    if (object != nullptr) object->AddReference();
    T* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}
template <class T>
void Drop(T*& slot) {
    Hold<T>(slot, nullptr);
}

// The camera-mode value of the free camera, which takes the player's controls.
constexpr int32_t kFreeCameraMode = 2;
// The analog reading of the game's actions.
inline float Analog(int action) {
    ControlSystem* control = Control();
    return control != nullptr ? control->GetActionAnalog(action, 1.0f, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD)
                              : 0.0f;
}
inline float AnalogClamped(int action) {
    ControlSystem* control = Control();
    return control != nullptr
               ? control->GetActionAnalogClamped(action, 1.0f, CONTROL_DEAD_ZONE, CONTROL_THRESHOLD)
               : 0.0f;
}
inline bool Pressed(int action, float threshold = CONTROL_THRESHOLD) {
    ControlSystem* control = Control();
    return control != nullptr && control->WasActionPressed(true, action, threshold);
}
inline bool Held(int action, float threshold = CONTROL_THRESHOLD) {
    ControlSystem* control = Control();
    return control != nullptr && control->IsActionDown(true, action, threshold);
}

}  // namespace player_detail
