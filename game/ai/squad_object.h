// SquadObject: an invisible controller that seats troops (and a Goliath) at
// its reference points and alerts the squads of its tag.
#pragma once
#include <cstdint>
#include <vector>

#include "game/ai/generic_ai_object.h"

class KIV_List;

// "squad": an invisible controller that seats troops at its reference points.
class SquadObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_SQUAD; }
    static const SaveTableEntry CLASS(SquadObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(SquadObject); }
    ~SquadObject() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // Its model's reference animation for every type.
    const char* GetAnimTypeName(int32_t type) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void Remove() override;
    void Damage(DamageRecord*) override {}
    void StartFight(bool) override { Remove(); }
    // The resume check (a fallen goliath makes every troop charge), then the shared update.
    void Update() override;
    // The squad alert: every squad of the tag from this one's sequence on
    // turns on the target; some troops charge.
    void SetTarget(Object* target, int32_t alert) override;

    uint32_t GetSquadTag() const { return m_squadTag; }
    uint32_t GetSquadSequence() const { return m_squadSequence; }
    void SetChargeTimer(float seconds) { m_stateTimer2 = seconds; }
    KIV_List* GetTroopList() const { return m_troopList; }
    Object* GetGoliath() const { return m_goliath; }

  private:
    // Makes a troop of the template at the reference point and seats it.
    GenericAIObject* SpawnTroop(const char* templateName, const char* refPoint, bool sit, bool goliath);
    void ReleaseTroops();
    // The troops of the list now (the list may change while they are walked).
    std::vector<Object*> TroopsNow() const;
    // "squad <n> member <n> at <x> <y> <z> state <s>" for every troop and
    // the goliath, once a second.
    void ReportMembers(float dt);

    uint32_t m_squadTag = 0;
    uint32_t m_squadSequence = 0;
    float m_resumeDelayMin = 10.0f, m_resumeDelayMax = 20.0f;
    float m_chargeDelayMin = 5.0f, m_chargeDelayMax = 10.0f;
    int32_t m_chargeCountMin = 1, m_chargeCountMax = 1;
    KIV_List* m_troopList = nullptr;
    Object* m_goliath = nullptr;
    float m_reportTimer = 0.0f;  // unsaved: the debug channel's report
};
