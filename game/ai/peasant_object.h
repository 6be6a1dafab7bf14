// PeasantObject ("peasant"): a villager the player rescues.
//
// A peasant stands glowing where it is placed until the player walks into its
// volume; it is then picked up and dragged behind the player on a chain of
// ragdolls (at most three peasants carried at a time) until a drop-off saves
// the chain (the mission object calls Rescue). Too many dead peasants fail
// the mission.
//
//   Init             glow, idle animation, z-only rotation, lists 12, 35, 36
//   SetupRigidBody   the body of its model plus the volume's sphere
//   OnTriggerVolume  the player entering marks it captured (below the carry limit)
//   Update           the pick-up, then the link to the one ahead in the chain
//   Damage / Kill    casualties; the casualty limit fails the mission
#pragma once
#include <cstdint>

#include "game/effects/fx_system.h"
#include "game/levelobjects/trigger_object.h"

class PeasantObject : public TriggerObject {
  public:
    // How many peasants the player may carry at once.
    static constexpr uint32_t kCarryLimit = 3;

    const SaveTableEntry* GetSaveTable() override { return CLASS(PeasantObject); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void OnTriggerVolume(bool entered, Object* other) override;
    void Update() override;
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    void Remove() override;

    // The carried peasant at the end of the player's chain (the highest link
    // position; the first found on ties), or null.
    static PeasantObject* FindLastCarried();
    // Counts the peasant as saved and takes it off the carried count; it then
    // stands for nobody.
    static void Rescue(PeasantObject* peasant);
    // How many peasants this object stands for.
    int32_t GetCount() const { return m_count; }

    bool IsCaptured() const { return m_captured != 0; }
    bool IsCarried() const { return m_linkDist >= 0.0f; }
    int32_t GetLinkPosition() const { return m_linkPosition; }
    float GetLinkDistance() const { return m_linkDist; }
    bool IsLinkDragging() const { return m_linkDragging != 0; }
    // The spoken line of the last pick-up (null when it only played the cue).
    const char* GetLastPickupLine() const { return m_lastPickupLine; }

    static const SaveTableEntry CLASS(PeasantObject)[];

  private:
    // Becomes carried: the pick-up line, off the waiting list, the ragdoll on.
    void PickUp();
    void SayPickupLine();
    // Finds the one ahead in the chain and pulls this one's link toward it.
    void FollowLeader();
    // The world point the link hangs from: the player's or the leader's "center".
    static bool LinkPoint(Object* leader, float* out);
    // The body the chain drives: the "center" ragdoll body, else the main body.
    PhysicsBody* LinkBody();
    void StopGlow();

    float m_linkDist = -1.0f;     // saved: link length to the one ahead, -1 while not carried
    int32_t m_linkIndex = -1;     // saved: -1 while not carried, 0 once linked
    int32_t m_linkPosition = 0;   // saved: place in the chain, 1 behind the player, 0 unplaced
    int32_t m_count = 1;          // saved: "count"
    uint32_t m_deathTrigger = 0;  // saved
    uint8_t m_captured = 0;       // saved
    uint8_t m_linkDragging = 0;   // saved
    FxHandle m_fxGlow{};          // the waiting glow (an effect is not saved; it stops at the pick-up)
    float m_savedScoreValue = 0.0f;
    float m_killedScoreValue = 0.0f;
    const char* m_lastPickupLine = nullptr;
};
