// Turret guns: the large stationary or slow enemies that fight like gun
// emplacements (the zeppelin, the saucer, the colossus and the Q112 boss).
// They pick targets from a list of tagged objects and a priority target,
// fire clips of bursts, and after a number of clips fired on the move halt
// to fire from where they are.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"
#include "game/effects/fx_system.h"

class KIV_List;

class TurretGun : public GenericAIObject {
  public:
    static constexpr int kTargetTags = 10;
    static const SaveTableEntry CLASS(TurretGun)[];
    ~TurretGun() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(TurretGun); }
    // The shared set-up; each class then arms itself (ArmGun).
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // The tagged objects join the target list; the priority tag names the priority target.
    void PostInit() override;
    void Remove() override;
    // A hit from the other side turns the gun on its source (never away from its priority target).
    void Damage(DamageRecord* record) override;
    // The death trigger, the kill statistic, and the object's kill.
    void Kill(DamageRecord* record) override;
    // Dead with a husk: waits for its death animation, drops its pickup and
    // goes; alive: the targeting step (outside the hit reactions), then the
    // shared update.
    void Update() override;
    // The fire step: true when a clip ended (or there is no target).
    bool FireAtTarget(bool aim, bool checkShot, bool allowExtras, bool unused, bool needShot) override;
    // Chooses the target once its timer has run out; halts to fire after
    // enough clips on the move.
    void TargetingStep(float dt);

    KIV_List* GetLocalTargetList() const { return m_localTargetList; }
    Object* GetPriorityTarget() const { return m_priorityTarget; }
    int32_t GetGunState() const { return m_gunState; }
    int32_t GetClipsOnTheMove() const { return m_closeCount; }
    uint8_t GetStopCount() const { return m_stopCount; }

  protected:
    // The class's weapon (bone and kind) and what else it sets up.
    virtual void ArmGun() = 0;
    virtual float BulletScale() const { return 1.0f; }
    // The colossus and the Q112 boss die as AI characters.
    virtual bool DiesAsCharacter() const { return false; }
    // Arms the gun with the weapon of the kind on the bone (while alive).
    void MountWeapon(const char* bone, int32_t kind);
    void RedrawBursts();

    FxHandle m_alarmFx{};
    int32_t m_gunState = 0;  // 1 after Init, 2 idle, 3 holding still to fire
    uint32_t m_targetTag[kTargetTags] = {};
    uint32_t m_priorityTargetTag = 0;
    uint8_t m_stopAndFire = 0;
    uint8_t m_alarm = 0;
    uint8_t m_lostLOS = 1;
    uint8_t m_stopCount = 3;
    KIV_List* m_localTargetList = nullptr;
    Object* m_priorityTarget = nullptr;
    int32_t m_shotsFired = 0;  // unsaved: reported on the debug channel
};

// "zeppelin": sounds its alarm even when placed dead.
class ZeppelinObject : public TurretGun {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_ZEPPELIN; }
    static const SaveTableEntry CLASS(ZeppelinObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ZeppelinObject); }
    const char* GetAnimTypeName(int32_t type) override;
    void Kill(DamageRecord* record) override;

  protected:
    void ArmGun() override;
};

// "saucer"
class SaucerObject : public TurretGun {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_SAUCER; }
    static const SaveTableEntry CLASS(SaucerObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(SaucerObject); }
    const char* GetAnimTypeName(int32_t type) override;

  protected:
    void ArmGun() override;
};

// "colossus": a long-range gun that shrugs off bullets.
class ColossusObject : public TurretGun {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_COLOSSUS; }
    static const SaveTableEntry CLASS(ColossusObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(ColossusObject); }
    const char* GetAnimTypeName(int32_t type) override;
    const SpeedInfo* GetAnimTypeOffset(int32_t type) override;

  protected:
    void ArmGun() override;
    float BulletScale() const override { return m_bulletScale; }
    bool DiesAsCharacter() const override { return true; }
    float m_bulletScale = 0.5f;
};

// "q112_boss": the walking chain-gun boss; it aims its torso at the target.
class Q112Boss : public TurretGun {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_Q112_BOSS; }
    static const SaveTableEntry CLASS(Q112Boss)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(Q112Boss); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    const char* GetAnimTypeName(int32_t type) override;
    const SpeedInfo* GetAnimTypeOffset(int32_t type) override;
    // The walker's hurt and death lines.
    bool SayHurtDamage() override;
    bool SayDead() override;

  protected:
    void ArmGun() override;
    float BulletScale() const override { return m_bulletScale; }
    bool DiesAsCharacter() const override { return true; }
    float m_bulletScale = 0.5f;
};
