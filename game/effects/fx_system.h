// FxSystem: runs the level's compiled effect scripts.
//
// So far it holds no scripts and runs no effect; the interpreter, effect
// objects and particle pools come with the effect system.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

class Object;

class FxSystem {
  public:
    FxSystem();
    ~FxSystem();

    // Once per frame.
    void Update();
    // The effects pass of the render system (frame time): draws the particle
    // pools and effect models. The effect system has none yet.
    void Render(float dt);
    // Ends every effect and frees the scripts (level unload).
    void Clear();
    // Ends every effect (a spawn layer starts).
    void KillAll();
    // Re-creates the particle buffers after a device reset.
    void RestoreParticleBuffers();
};

// How FxCreate places an effect (FxCreateRecord::flags).
enum : uint32_t {
    FX_PLACE_MATRIX = 0x2,
    FX_PLACE_LOCKED = 0x4,    // locked to the record's object and bone
    FX_PLACE_POSITION = 0x8,  // at the record's world position
    FX_PLACE_HUD = 0x200,
    FX_PLACE_MATERIAL = 0x800,
};

struct FxCreateRecord {
    uint32_t flags = 0;
    float position[3] = {};
    KIV_Matrix matrix{};
    Object* object = nullptr;    // the effect takes one reference on it
    const char* bone = nullptr;  // null or "null": the object itself
    const char* surface = nullptr;  // the touched surface: the contact point's collision material
    Object* touched = nullptr;
};

// Starts the named effect; null while a saved game is restored (unless
// forced), when the effect system is not ready or no effect has that name.
// Effects come with the effect system: none is known yet.
void* FxCreate(bool force, FxSystem* fx, const char* name, const FxCreateRecord* record);
