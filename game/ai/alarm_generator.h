// Alarm generators: invisible spawn points of a level. While an alarm
// sounds, the one controller of the game spawns reinforcement troops at the
// best generator out of the player's sight, keeps their number under the
// mission's limit and silently removes troops that end up too far away.
#pragma once
#include <cstdint>
#include <vector>

#include "game/objects/object.h"

class AlarmGenerator;
class KIV_List;
class SaveArchive;
enum class SavePass;

// The controller's record: the troops under the distance limit, the live
// alarm troops, the registered generators (objects join these lists as
// members, so an object that is removed leaves them), the seconds to the
// next spawn and the last three generators used, newest first (each held
// with a reference). It is saved with the camera system's record.
struct AlarmGeneratorControllerData {
    KIV_List* m_maxDistList = nullptr;
    KIV_List* m_aiList = nullptr;
    KIV_List* m_generatorList = nullptr;
    float m_timer = 0.0f;
    Object* m_lastUsed[3] = {};

    static const SaveTableEntry CLASS(AlarmGeneratorControllerData)[];
    // One pass of a saved game over the controller's record (a stand-in
    // record without a controller). Reading checks what the lists and the
    // last-used entries name and fails the read when a generator entry is
    // no generator, an object is named twice or the timer is no number.
    static void Save(SaveArchive& archive, SavePass pass);
};

// "alarm_generator": a spawn point with its troop mix.
class AlarmGenerator : public Object {
  public:
    enum TroopKind { TROOP_BOW, TROOP_REGULAR, TROOP_JUMPER_CAPTAIN, TROOP_CAPTAIN, TROOP_ROCKET_CAPTAIN, TROOP_MONK };
    static constexpr int kTroopKinds = 6;
    static const SaveTableEntry CLASS(AlarmGenerator)[];

    const SaveTableEntry* GetSaveTable() override { return CLASS(AlarmGenerator); }
    // Reads the troop mix; the first generator makes the controller.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PostInit() override;
    void OnMissionStart() override;
    // Registers with the controller once after each mission start.
    void Update() override;

    // The kind the draw k (1 .. total) falls on, or -1 past the sixth count.
    int32_t TroopKindFor(int32_t k) const;
    int32_t GetTotal() const { return m_total; }
    bool HasDistanceLimit() const { return m_distanceLimit != 0; }
    float GetMinDistance() const { return m_minDistance; }

  private:
    friend class AlarmGeneratorController;
    uint8_t m_initialized = 0;
    uint8_t m_distanceLimit = 0;
    int32_t m_troops[kTroopKinds] = {1, 1, 0, 1, 0, 0};
    int32_t m_total = 3;
    uint32_t m_markerTagMin = 0, m_markerTagMax = 0;
    uint32_t m_priorityTagMin = 0, m_priorityTagMax = 0;
    uint32_t m_alertGroup = 0;
    float m_minDistance = 0.0f;
};

// "alarm_generator_controller": made once per game by the first generator.
class AlarmGeneratorController : public Object {
  public:
    ~AlarmGeneratorController() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void PostInit() override;
    void OnMissionStart() override;
    // Culling, then spawning while an alarm sounds.
    void Update() override;
    void Remove() override;

    // The game's controller, or null.
    static AlarmGeneratorController* Get();
    void Register(AlarmGenerator* generator);
    // The generator the next troop comes from (taken out of the last-used
    // entries when it is the fallback), or null.
    AlarmGenerator* ChooseGenerator();
    // One troop at the generator; the troop made, or null.
    Object* SpawnTroop(AlarmGenerator* generator);
    // Whether the player sees the object (view cone and an unblocked ray).
    static bool PlayerSees(Object* object);
    const AlarmGeneratorControllerData& GetData() const { return m_data; }
    AlarmGeneratorControllerData& GetData() { return m_data; }
    // The objects of one of the record's lists, in list order.
    static std::vector<Object*> Members(KIV_List* list);
    float GetCullTimer() const { return m_cullTimer; }

  private:
    void ArmSpawnTimer(bool clearLastUsed);
    void Cull();
    void Prune();
    void ReportTroops();
    void ClearAll();

    AlarmGeneratorControllerData m_data;
    float m_cullTimer = 0.0f;
    int32_t m_reportedAlive = -1;
    int32_t m_reportedMax = -1;
};
