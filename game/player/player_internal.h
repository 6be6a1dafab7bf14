// What the player's files share: the Game's services, the game clock, the
// random conventions and counted references.
#pragma once
#include <cstdint>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/objects/object_system.h"
#include "game/player/control_system.h"
#include "game/player/player_object.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/world/game.h"

namespace player_detail {

constexpr float kPi = 3.14159265f;
constexpr float kDegreesToRadians = kPi / 180.0f;
// The spawn flags of the projectiles the player's weapons and the projectiles themselves make.
constexpr uint16_t kProjectileSpawnFlags = 1024;

inline CameraSystem* Camera() {
    return g_game != nullptr ? g_game->m_camera : nullptr;
}
inline ControlSystem* Control() {
    return g_game != nullptr ? g_game->m_control : nullptr;
}
inline TargetingSystem* Targeting() {
    return g_game != nullptr ? g_game->m_targeting : nullptr;
}
inline PlayerObject* ThePlayer() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}
inline void Play2D(const char* sound) {
    if (KIV_Audio* audio = GameAudio()) audio->PlaySound2D(sound, nullptr, false, 0, -1, 0);
}
// Stops the looping sound of the handle, which is left 0.
inline void StopLoop(int32_t* handle) {
    KIV_Audio* audio = GameAudio();
    if (audio != nullptr && *handle != 0) audio->StopSound(handle, false);
    *handle = 0;
}
// True while a black hole sucks: the homing kinds leave the steering to its pull.
inline bool BlackHoleActive() {
    ObjectSystem* system = Object::System();
    KIV_List* holes = system != nullptr ? system->GetList(OBJLIST_BLACK_HOLES) : nullptr;
    return holes != nullptr && holes->GetCount() != 0;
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
