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

// FxCreateParams::flags: what the record gives and how the effect is placed.
enum : uint32_t {
    FX_PLACE_MATRIX_ONLY = 0x1,    // with FX_PLACE_MATRIX: the matrix places, it is no lock matrix
    FX_PLACE_MATRIX = 0x2,         // at the matrix (its translation is the position)
    FX_PLACE_LOCKED = 0x4,         // follows the record's object (at its parent bone)
    FX_PLACE_POSITION = 0x8,       // at the record's world position
    FX_PLACE_SCRIPT = 0x10,        // runs the record's commands, no name look-up
    FX_PLACE_STAY_FROM_FLAGS2 = 0x20,  // stays when finished when flags2 has FX_CREATE2_STAY
    FX_PLACE_TIME_OFFSET = 0x40,   // the record's time offset has already passed
    FX_PLACE_LOCK_OBJECTS = 0x80,  // the objects it creates are locked to the record's object
    FX_PLACE_LOCK_MATRIX = 0x100,  // the matrix becomes the lock matrix
    FX_PLACE_HUD = 0x200,          // its objects belong to the effect-system list (HUD effects)
    FX_PLACE_PAUSED_LIST = 0x400,  // its objects are updated while the game is paused
    FX_PLACE_MATERIAL = 0x800,     // tries the name's material variants first
};
// FxCreateParams::flags2.
enum : uint32_t {
    FX_CREATE2_STAY = 0x8,  // stays when finished, until its owner releases it
};

// What FxCreate reads; only the fields its flags name.
struct FxCreateParams {
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    const uint8_t* script = nullptr;  // FX_PLACE_SCRIPT: commands inside the loaded effect data
    float position[3] = {};
    const char* parentBone = nullptr;  // bone of the followed object; null or "null": the object itself
    Object* object = nullptr;          // followed or locked to; the effect takes one reference on it
    float timeOffset = 0.0f;           // seconds of the frame already elapsed at the start
    KIV_Matrix matrix{};
    const char* childBone = nullptr;  // bone of the created objects that lands on the matrix
    const char* material = nullptr;   // '_'-separated material names (a contact's collision material)
    Object* materialObject = nullptr;  // the object whose "material" property is tried too
};

struct FxData;

// Starts the named effect; null while a saved game is restored (unless
// forced), when the effect system is not ready or no effect has that name.
// Effects come with the effect system: none is known yet.
FxData* FxCreate(bool force, FxSystem* fx, const char* name, const FxCreateParams* params);
