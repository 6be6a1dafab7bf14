// Controller rumble: per-level definitions driving two motors each, played by
// name or index, stepped every frame and summed into the device's SetMotors.
//
// Chunk 0x00FFDBAC, little-endian:
//
//   u32 n            definition count
//   u32 t            size of the name table image
//   t bytes          stored KIV_HashTable image: name -> definition index (i32 payload)
//   n x 2112 bytes   definitions: 32-byte name, then two motor blocks of 1040 bytes:
//                      f32 delay, attack, hold, release, final level, fade-out, period,
//                      cycles, amplitude; u32 waveform (0 rising saw, 1 sine, 2 square,
//                      3 random, 4 falling saw); 250 f32 samples (made at load)
#pragma once
#include <cstdint>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_memory.h"

struct BIG_Loader;
class KIV_Input;

constexpr uint32_t KIV_RUMBLE_TAG = 0x00FFDBACu;
constexpr uint32_t KIV_RUMBLE_DEFINITION_SIZE = 2112;
constexpr uint32_t KIV_RUMBLE_SAMPLES = 250;

enum KIV_RumbleWave : uint32_t {
    KIV_WAVE_RISING_SAW = 0,
    KIV_WAVE_SINE = 1,
    KIV_WAVE_SQUARE = 2,
    KIV_WAVE_RANDOM = 3,
    KIV_WAVE_FALLING_SAW = 4,
};

struct KIV_RumbleMotor {
    float delay, attack, hold, release, finalLevel, fadeOut, period, cycles, amplitude;
    uint32_t waveform;
    float samples[KIV_RUMBLE_SAMPLES];
};
static_assert(sizeof(KIV_RumbleMotor) == 1040);

struct KIV_RumbleDefinition {
    char name[32];
    KIV_RumbleMotor motors[2];
};
static_assert(sizeof(KIV_RumbleDefinition) == KIV_RUMBLE_DEFINITION_SIZE);

// Active rumble flags.
enum : uint32_t {
    KIV_RUMBLE_MOTOR1_DONE = 0x1,
    KIV_RUMBLE_MOTOR1_LOOPS = 0x2,
    KIV_RUMBLE_MOTOR2_DONE = 0x10000,
    KIV_RUMBLE_MOTOR2_LOOPS = 0x20000,
    KIV_RUMBLE_STOPPING = 0x80000000u,
};

struct KIV_ActiveRumble {
    const KIV_RumbleDefinition* definition;
    float elapsed;
    float stopCountdown[2];
    float scale;
    int controller;
    int32_t id;
    int32_t pauseCount;
    uint32_t flags;
};

struct KIV_Rumbles {
    KIV_RumbleDefinition* definitions = nullptr;  // "Rumble Samples"
    KIV_HashTable* table = nullptr;
    uint8_t* image = nullptr;  // "input hashtable entries"
    KIV_PoolDesc* records = nullptr;
    KIV_List* active = nullptr;
    uint32_t count = 0;
    int32_t nextId = 1;
    bool enabled = true;
};

// Reads up to count bytes into destination (null: skips); answers the count read.
using KIV_RumbleRead = uint32_t (*)(void* context, uint32_t count, void* destination);

// The chunk from the level loader, or from any reader. A short read, an
// absent or oversized table or more definitions than the chunk holds load
// nothing (why, in reason when given; the loader hears of it too). Replaces
// what was loaded before.
bool LoadRumbles(BIG_Loader* loader, uint32_t size, KIV_Input* input);
bool KIV_LoadRumbles(KIV_RumbleRead read, void* context, uint32_t size, KIV_Rumbles* rumbles,
                     const char** reason = nullptr);
// Makes the 250 samples of one period of a motor's waveform.
void KIV_SynthesiseWaveform(KIV_RumbleMotor* motor);
// The motor's envelope at elapsed seconds, with the stop countdown (0: not stopping).
float KIV_RumbleEnvelope(const KIV_RumbleMotor& motor, float elapsed, float stopCountdown);

// By name (index ignored), or by index when name is null; answers the id, or 0.
int32_t StartRumble(int32_t index, const char* name, KIV_Input* input, int controller, bool loopMotor1,
                    bool loopMotor2);
// Fades the rumble out over its motors' fade-out times; clears the handle.
void StopRumble(KIV_Input* input, int32_t* handle);
void SetRumbleScale(KIV_Input* input, int32_t id, float scale);
void PauseRumbles(KIV_Input* input, bool pause);
void StepRumbles(KIV_Input* input, float dt);
// Frees the definitions, the table and the active rumbles.
void KIV_FreeRumbles(KIV_Rumbles* rumbles);
uint32_t KIV_ActiveRumbleCount(const KIV_Rumbles& rumbles);
