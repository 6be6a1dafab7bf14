// FakeGruntObject: the fake platoon, many troops drawn as one.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// "grunt_fake": a platoon drawn as one model with a sprite per member; once
// released it turns its members one at a time into real troops.
class FakeGruntObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_FAKE_GRUNT; }
    static const SaveTableEntry CLASS(FakeGruntObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(FakeGruntObject); }
    // Member kinds of the platoon, in reference-point order.
    enum MemberKind { MEMBER_GRUNT, MEMBER_REGULAR, MEMBER_CAPTAIN, MEMBER_TORCH };
    static constexpr int kMaxMembers = 32;

    ~FakeGruntObject() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // One model plays for every type.
    const char* GetAnimTypeName(int32_t type) override;
    // Every live member within the kill range of the hit dies.
    void Damage(DamageRecord* record) override;
    void Remove() override;
    // The member's kind and its reference-point name ("ref_grunt_0x" ...; an
    // index of 10 or more within a kind names a point no model has).
    MemberKind GetMemberKind(int32_t index) const;
    void GetMemberRefName(int32_t index, char* out) const;
    void SetMemberCounts(int32_t grunts, int32_t regular, int32_t captains, int32_t total);
    bool IsMemberAlive(int32_t index) const {
        return index >= 0 && index < kMaxMembers && m_memberAlive[index];
    }
    float GetKillRange() const { return m_killRange; }
    // "release_platoon" sends the platoon off; other events are the shared ones.
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    // The platoon's marker and ladder tag ranges.
    void SetArmyTags(uint32_t markerMin, uint32_t markerMax, uint32_t ladderMin, uint32_t ladderMax);
    const uint32_t* GetArmyTags() const { return m_armyTags; }
    // The platoon cycle: the first update counts the reference points and
    // gives each a sprite particle; then the platoon waits, is paused by the
    // army's size, and once released turns one point at a time into a real
    // troop.
    void Update() override;
    // After Object's data: each particle's position in pool 2's active list.
    void SaveWrite() override;
    void SaveRead() override;
    int32_t GetTotal() const { return m_total; }
    const T_Particle* GetParticle(int32_t index) const {
        return index >= 0 && index < kMaxMembers ? m_particles[index] : nullptr;
    }
    // Seconds to the next troop once released.
    float GetReleaseTimer() const { return m_stateTimer; }

  private:
    uint32_t m_armyTags[4] = {};
    int32_t m_numCaptains = 0;
    int32_t m_numGrunts = 0;
    int32_t m_numRegular = 0;
    int32_t m_numTorch = 0;
    int32_t m_total = 0;
    float m_killRange = 60.0f;
    bool m_memberAlive[kMaxMembers] = {};
    T_Particle* m_particles[kMaxMembers] = {};  // one sprite per point (pool 2)

    void SetUpPoints();
    void ReleaseTroop();
    void FreeParticle(int32_t index);
    bool PointAt(int32_t index, float* out);
};
