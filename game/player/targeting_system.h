// TargetingSystem: target selection and the crosshair.
//
// So far it selects nothing; auto-aim, sticky and lock targets come with the
// targeting system.
#pragma once

class TargetingSystem {
  public:
    TargetingSystem();
    ~TargetingSystem();

    // Per frame, after the interface's pause-input step.
    void Update();
    // Forgets every target (level unload).
    void Reset();
    // The render system's screen pass: places the lock markers on the screen.
    // No target is selected yet, so none is placed.
    void UpdateScreenMarkers();
};
