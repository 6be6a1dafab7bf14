// TargetingSystem: target selection and the crosshair.
//
// It answers its target records by address: the auto-aim target, the object
// and point under the crosshair, the four multi-lock targets. So far it
// selects nothing: the records stay empty and the crosshair point stays
// where it was last put (the origin at start); auto-aim, crosshair, sticky,
// lock and tracked targets come with the targeting system.
#pragma once
#include <cstdint>

class Object;

// One target: the object (or null), its aim point and how it was found.
struct TargetRecord {
    Object* object;
    float point[3];   // aim point in the world
    float screen[3];  // screen position of the marker (x, y in [0, 1]), 0
    float distance;   // ray distance from the eye to the point
    bool hasRefPoint;  // the point is the object's "ref_hit_00" reference point
    bool hit;          // crosshair record: the ray hit something
    int32_t part;      // struck body index of the ray hit
    uint32_t material;  // struck material of the ray hit (crosshair record)
};

constexpr int TARGET_LOCK_COUNT = 4;
// Crosshair states shown: 0 neutral, 1 hostile, 2 must refresh.
constexpr uint16_t CROSSHAIR_REFRESH = 2;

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

    TargetRecord* GetAutoAimTarget() { return &m_autoAim; }
    TargetRecord* GetCrosshairTarget() { return &m_crosshair; }
    TargetRecord* GetStickyTarget() { return &m_sticky; }
    TargetRecord* GetLockTargets() { return m_locks; }
    void GetCrosshairPoint(float* out) const {
        for (int i = 0; i < 3; ++i) out[i] = m_crosshair.point[i];
    }
    // A weapon switch asks the crosshair widgets to be refreshed.
    void SetCrosshairState(uint16_t shown) { m_crosshairShown = shown; }
    uint16_t GetCrosshairState() const { return m_crosshairShown; }
    // The distance the lock records' distances are measured against (the
    // punching glove times its targets by it); 0 while nothing is locked.
    float GetLockReferenceDistance() const { return m_lockReferenceDistance; }

  private:
    TargetRecord m_autoAim{};
    TargetRecord m_crosshair{};
    TargetRecord m_sticky{};
    TargetRecord m_locks[TARGET_LOCK_COUNT]{};
    uint16_t m_crosshairShown = CROSSHAIR_REFRESH;
    float m_lockReferenceDistance = 0.0f;
};
