// TargetingSystem: target selection and the crosshair.
//
// Once per frame it decides what the player's shots go for: the auto-aim
// target inside a narrow cone about the view centre (nearest first, with a
// clear line of sight, within the current weapon's range), up to four lock
// targets for the multi-lock weapons, the sticky-bomb target, the object and
// point under the crosshair, and for the punching glove up to six tracked
// targets. It keeps the last enemy aimed at, decides whether the crosshair
// signals a hostile or a friendly target, shows the crosshair widget of the
// current weapon, and places the lock markers on the screen.
//
// Candidates come from an object list, sorted by distance from the eye and
// kept (with counted references) for 20 updates; a walk examines at most 21
// of them, so a frame costs at most about 21 ray casts per walk.
#pragma once
#include <cstdint>
#include <vector>

class Object;
class UIWidget;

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
constexpr int TARGET_TRACKED_COUNT = 6;
// Crosshair states shown: 0 neutral, 1 hostile, 2 must refresh.
constexpr uint16_t CROSSHAIR_REFRESH = 2;
// How many updates a candidate list is kept, and how many candidates a walk examines.
constexpr int TARGET_CANDIDATE_AGE = 20;
constexpr int TARGET_WALK_LIMIT = 21;

// One side of a cone: points p with n.p + d >= 0 are inside.
struct TargetPlane {
    float n[3];
    float d;
};

class TargetingSystem {
  public:
    TargetingSystem();
    ~TargetingSystem();
    TargetingSystem(const TargetingSystem&) = delete;
    TargetingSystem& operator=(const TargetingSystem&) = delete;

    // Per frame, after the interface's pause-input step.
    void Update();
    // Forgets every target, the candidates and the widgets (level unload, before a save).
    void Reset();
    // The render system's screen pass: projects the records to the screen,
    // places the lock markers and shows the crosshair widgets.
    void UpdateScreenMarkers();
    // The punching glove's strike: up to six punchable characters in the glove's cone.
    void SelectGloveTargets();

    TargetRecord* GetAutoAimTarget() { return &m_autoAim; }
    TargetRecord* GetLastEnemyTarget() { return &m_lastEnemy; }
    TargetRecord* GetCrosshairTarget() { return &m_crosshair; }
    TargetRecord* GetStickyTarget() { return &m_sticky; }
    TargetRecord* GetLockTargets() { return m_locks; }
    TargetRecord* GetTrackedTarget(int index) {
        return index >= 0 && index < TARGET_TRACKED_COUNT ? &m_tracked[index] : nullptr;
    }
    void GetCrosshairPoint(float* out) const {
        for (int i = 0; i < 3; ++i) out[i] = m_crosshair.point[i];
    }
    // A weapon switch asks the crosshair widgets to be refreshed.
    void SetCrosshairState(uint16_t shown) { m_crosshairShown = shown; }
    uint16_t GetCrosshairState() const { return m_crosshairShown; }
    // 1 while the crosshair is over a hostile target.
    uint16_t GetWantedCrosshairState() const { return m_crosshairWanted; }
    // The crosshair is over a friendly character or a peasant.
    bool IsFriendlyUnderCrosshair() const { return m_friendly; }
    bool IsCrosshairOnCharacter() const { return m_crosshairOnCharacter; }
    // The farthest distance of the lock records filled by the last walk (the
    // punching glove times its targets against it); 0 while nothing is locked.
    float GetLockReferenceDistance() const { return m_lockReferenceDistance; }

    bool IsMultiLockMode() const { return m_multiLockMode; }
    bool IsSharkMode() const { return m_sharkMode; }
    bool IsStickyMode() const { return m_stickyMode; }
    const float* GetEye() const { return m_eye; }

    // Whether the weapon kind reaches the distance: always in a turret;
    // never for a kind outside the table (an empty slot among them) or a
    // definition without range.
    bool IsInRange(int32_t kind, float distance) const;
    // Whether a live object's bounding sphere reaches into the cone's four sides.
    static bool IsInCone(Object* object, const TargetPlane* planes);
    // The lock markers may follow the lock records: not paused, no turret, a
    // player, the camera behind the player.
    bool AreMarkersAllowed() const;
    bool IsCrosshairAllowed() const;

  private:
    // The cone of the view centre with horizontal and vertical factors.
    void BuildCones(const float* factors, TargetPlane* planes) const;
    void GetEyePoint();
    // The candidate list of the object list, rebuilt when it is 20 updates old.
    void GetCandidates(int listId);
    void FreeCandidates();
    // A ray from the eye toward the point meets the candidate first (the
    // solids of list 13 and the level's geometry may stand in between); part
    // answers the struck body part of the ray's hit.
    bool HasLineOfSight(Object* candidate, const float* direction, float distance, int32_t* part);
    enum class Walk { AutoAim, Lock, Sticky, Glove };
    void WalkCandidates(Walk walk, const TargetPlane* planes, int32_t rangeKind);
    void PickCrosshair();
    void UpdateWantedState(int32_t kind);
    void FindWidgets();
    void ClearTracked();
    // While the punching glove's sequence runs: drops the lock records of
    // targets that died or were removed.
    void KeepGloveLocks();
    // "target crosshair <template> <instance> auto <template> <instance>"
    // ("-" and -1 for none) when either object changes.
    void ReportOnChannel();

    TargetRecord m_autoAim{};
    TargetRecord m_lastEnemy{};
    TargetRecord m_crosshair{};
    TargetRecord m_sticky{};
    TargetPlane m_planes[5]{};
    TargetPlane m_stickyPlanes[5]{};
    bool m_sharkMode = false;
    bool m_stickyMode = false;
    bool m_multiLockMode = false;
    bool m_gloveMode = false;
    TargetRecord m_locks[TARGET_LOCK_COUNT]{};
    TargetRecord m_tracked[TARGET_TRACKED_COUNT]{};
    UIWidget* m_kindCrosshairs[28] = {};
    UIWidget* m_friendlyCrosshair = nullptr;
    UIWidget* m_mountedGunCrosshair = nullptr;
    UIWidget* m_cannonCrosshair = nullptr;
    UIWidget* m_baseTurretCrosshair = nullptr;
    UIWidget* m_specialCrosshair = nullptr;
    uint16_t m_crosshairShown = CROSSHAIR_REFRESH;
    uint16_t m_crosshairWanted = 0;
    bool m_friendly = false;
    bool m_hasCandidates = false;
    std::vector<Object*> m_candidates;  // counted references, nearest first
    int32_t m_candidateAge = 0;
    float m_eye[3] = {};
    bool m_crosshairOnCharacter = false;
    float m_lockReferenceDistance = 0.0f;
    // What the debug channel last heard (compared only, never followed).
    const Object* m_reportedCrosshair = nullptr;
    const Object* m_reportedAutoAim = nullptr;
};
