// FxSystem: runs the level's compiled effect scripts.
//
// So far it holds no scripts and runs no effect; the interpreter, effect
// objects and particle pools come with the effect system.
#pragma once

class FxSystem {
  public:
    FxSystem();
    ~FxSystem();

    // Once per frame.
    void Update();
    // Ends every effect and frees the scripts (level unload).
    void Clear();
    // Ends every effect (a spawn layer starts).
    void KillAll();
    // Re-creates the particle buffers after a device reset.
    void RestoreParticleBuffers();
};
