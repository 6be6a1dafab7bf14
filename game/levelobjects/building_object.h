// BuildingObject ("building"): the destructible houses, towers and bases of a
// level. A building offers hiding spots to AI characters (ground places,
// windows, roof places, a tower place, exits), releases troops through its
// exits or into its windows when triggered or damaged, sets up scripted
// jumps, climbs and door runs for grunts, can carry a bullseye decal, and on
// destruction leaves its husk, throws peasants or grunts out of the ruins and
// sends its death trigger.
//
// BarricadeObject ("barracade") is a building with one ground spot, taken at
// "ref_exit" and approached from "ref_barracade".
//
// Spot indices run through the kinds in the order ground, window, roof,
// tower, exit; each taken spot (by an occupant or blocked) has its bit in
// m_spots, and an occupant holds one reference.
#pragma once
#include <cstdint>

#include "game/levelobjects/hiding_object.h"

class KIV_List;

// BuildingObject::m_flags.
enum : uint32_t {
    BUILDING_ZEPPELIN_DEATH = 0x1,
    BUILDING_DYING = 0x2,  // death delay running
    BUILDING_WINDOW_GENERATOR = 0x4,
    BUILDING_RELEASING = 0x8,
    BUILDING_BASE_DEFEND = 0x10,
    BUILDING_TOSS_GRUNTS = 0x20,
    BUILDING_BULLSEYE = 0x40,  // decal not yet made
    BUILDING_BULLSEYE_MADE = 0x80,
    BUILDING_PLAYER_DAMAGE = 0x100,
    BUILDING_TEAMMATE_DAMAGE = 0x200,
    BUILDING_BADGUY_DAMAGE = 0x400,
    BUILDING_TOSS_PEASANTS = 0x800,  // a peasant house: the player's side
    BUILDING_TAKES_DAMAGE = 0x1000,
    BUILDING_TAKES_BULLET_DAMAGE = 0x2000,
    BUILDING_VALID = 0x4000,  // offers hiding spots
    BUILDING_REWARD_POSTER = 0x8000,
};

// Troop kinds, in the order of m_troops.
enum : int32_t {
    TROOP_BOW = 0,
    TROOP_REGULAR = 1,
    TROOP_JUMPER_CAPTAIN = 2,
    TROOP_CAPTAIN = 3,
    TROOP_ROCKET_CAPTAIN = 4,
    TROOP_MONK = 5,
    TROOP_KINDS = 6,
};

constexpr int32_t BUILDING_MAX_SPOTS = 32;

class BuildingObject : public HidingObject {
  public:
    ~BuildingObject() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(BuildingObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Start keyframed, in the turret layer when the level is played from a turret.
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // Ground spots off the path grid are blocked.
    void PostInit() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    // Once: husk, peasants or grunts out of the ruins, score and death trigger.
    void Kill(DamageRecord* record) override;
    // Every occupant and released troop is given back, dead or not.
    void Remove() override;
    bool CanHurtOwnSide() override { return (m_flags & BUILDING_TOSS_PEASANTS) == 0; }
    bool IsPlayerSide() override { return (m_flags & BUILDING_TOSS_PEASANTS) != 0; }
    bool IsBuilding() override { return true; }

    int32_t GetHidingKind() override { return HIDING_BUILDING; }
    int32_t GetHiderCount() override { return m_numHiding; }
    int32_t GetMaxHiders() override { return m_maxHiders; }
    int32_t GetSpotCount() override { return m_numSpots; }
    bool IsSpotFree(int32_t index) override;
    void GetSpotTransform(float* position, float* facing, int32_t index, int32_t unused1, int32_t unused2,
                          Object* approaching, KIV_Matrix* matrix) override;
    int32_t GetSpotKind(int32_t index) override;
    void OccupySpot(Object* occupant, int32_t index) override;
    // Only while the building is alive and for the spot's occupant.
    void ReleaseSpot(Object* occupant, int32_t index) override;
    void BlockSpot(int32_t index) override;

    uint32_t GetBuildingFlags() const { return m_flags; }
    Object* GetOccupant(int32_t index) const {
        return index >= 0 && index < BUILDING_MAX_SPOTS ? m_owner[index] : nullptr;
    }
    // Ground, windows, roof, tower, exits.
    void GetSpotCounts(int32_t* counts) const;
    // The capacities of ground, windows, roof and tower.
    void GetCapacities(int32_t* maxima) const;
    const int32_t* GetTroops() const { return m_troops; }
    float GetReleaseDelayMin() const { return m_releaseDelayMin; }
    float GetReleaseDelayMax() const { return m_releaseDelayMax; }
    // Released troops that are still alive.
    uint32_t CountReleasedTroops();

    static const SaveTableEntry CLASS(BuildingObject)[];

  protected:
    // Reads the placed spot of the index: a point of the model, or the
    // building's own matrix for an index past all spots.
    void SpotMatrix(int32_t index, KIV_Matrix* out);
    // The spot's matrix as position, facing and matrix.
    static void SpotOutputs(const KIV_Matrix& at, float* position, float* facing, KIV_Matrix* matrix);

  private:
    void CountSpots(bool barricade);
    void ReadReleaseSettings(const void* propertyTable, const void* const* instanceValues);
    void SpawnScriptedMoves(const void* propertyTable, const void* const* instanceValues);
    // Gives the spot back without conditions.
    void FreeSpot(int32_t index);
    // One troop through the first free exit; true when no troops were left (releasing stops).
    bool ReleaseThroughExit();
    // One troop into a free window; true when the step is done.
    bool ReleaseIntoWindow();
    Object* CreateTroop(int32_t kind, const KIV_Matrix* at);
    void RestartTimer();
    int32_t TossPeasants(Object* husk);
    void TossGrunts(Object* husk);

    float m_deathTimer = 0.0f;
    float m_BullsEyeRadius = 10.0f;
    int32_t m_numGround = 0, m_numWindows = 0, m_numRoof = 0, m_numTower = 0, m_numExits = 0;
    int32_t m_numSpots = 0;
    int32_t m_maxGround = 0, m_maxWindows = 0, m_maxRoof = 0, m_maxTower = 0;
    int32_t m_maxHiders = 0;
    int32_t m_numHiding = 0;
    int32_t m_useGround = 0, m_useWindows = 0, m_useRoof = 0, m_useTower = 0;
    uint32_t m_spots = 0;
    Object* m_owner[BUILDING_MAX_SPOTS] = {};
    uint32_t m_alertGroup = 0;
    uint32_t m_trigger = 0;
    uint32_t m_triggerDeactivate = 0;
    int32_t m_troops[TROOP_KINDS] = {};
    int32_t m_maxTroops[TROOP_KINDS] = {};
    uint32_t m_priorityTagMin = 0, m_priorityTagMax = 0;
    float m_timer = 0.0f;
    float m_releaseDelayMin = 0.0f, m_releaseDelayMax = 0.0f;
    int32_t m_markerTagMin = 0, m_markerTagMax = 0, m_markerSequenceMin = 0, m_markerSequenceMax = 0;
    int32_t m_releaseMax = 0;
    int32_t m_releaseCount = 0;
    int32_t m_releaseAmount = 0;
    int32_t m_releaseNum = 0;
    KIV_List* m_releasedTroops = nullptr;  // each holds one reference
    uint32_t m_resetTrigger = 0;
    uint32_t m_triggerDeath = 0;
    uint32_t m_triggerKill = 0;
    float m_scoreValue = 0.0f;         // not saved
    float m_peasantScoreValue = 0.0f;  // not saved
};

class BarricadeObject : public BuildingObject {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(BarricadeObject); }
    int32_t GetHidingKind() override { return HIDING_BARRICADE; }
    // The "ref_exit" point.
    void GetSpotTransform(float* position, float* facing, int32_t index, int32_t unused1, int32_t unused2,
                          Object* approaching, KIV_Matrix* matrix) override;
    // The "ref_barracade" point.
    void GetSpotApproachTransform(float* position, float* facing, int32_t index, int32_t unused1,
                                  int32_t unused2, Object* approaching, KIV_Matrix* matrix) override;

    static const SaveTableEntry CLASS(BarricadeObject)[];
};
