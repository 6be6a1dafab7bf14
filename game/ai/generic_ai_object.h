// GenericAIObject: the base of every AI-driven character, and the AI
// classes that level objects call.
//
// So far the operations that the object manager, the object code, level
// objects and markers call exist with the least behaviour: a character keeps
// its target and its spline (each with a reference), its voice handle, the
// memory of its last contact (kept up to date by ObjectSystem::Update for the
// characters of list 5), the object it must not collide with and its priority
// tags; it has a character's body and dies into its ragdoll; moving,
// fighting, hiding and interaction animations come with the AI. Of the AI
// classes the factory makes GenericAIObject ("genericai") and PeasantGenAI
// (peasant_gen_ai.h) so far.
//
//   GenericAIObject   SetTarget / GetTarget, SetSpline, contact memory, no-collide,
//                     and the behaviour entry points below
//   FakeGruntObject   a platoon of the army: keeps its marker and ladder tag ranges
#pragma once
#include <cstdint>

#include "game/objects/object.h"

class HidingObject;
class MarkerObject;

// The last contact of a character, kept while it lasts and for a short time after.
struct AIContactMemory {
    float timer = 0.0f;
    const char* value = nullptr;  // collision material of the contact point
    Object* object = nullptr;     // referenced while remembered
    float normal[3] = {};
};

// The AI states the object code drives so far.
enum : int32_t {
    AI_STATE_RAGDOLL = 400,  // dead: the body lies as a ragdoll until the death timer ends
};

class GenericAIObject : public Object {
  public:
    ~GenericAIObject() override;
    // The Object Init; every AI character joins lists 4, 5, 8, 9, 10, 12 and 14
    // and is counted in the mission statistics. Reads the kill trigger
    // ("receive_trigger_kill") and the damage at which it dies as a ragdoll
    // ("hit_ragdoll", 50).
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Movable, the Object's body on collision layer 0x170001, the ragdoll bound to the skeleton.
    void SetupRigidBody(RigidBodyDesc* desc) override;
    // The kill trigger kills the character silently; the trigger goes on to other objects.
    bool OnTrigger(Object* sender, uint32_t tag) override;
    // Death: a character with a ragdoll hit at least as hard as "hit_ragdoll"
    // (or while an interaction plays) dies into its ragdoll; every other death
    // is the Object's. The other ways of dying come with the AI.
    void Kill(DamageRecord* record) override;
    // The ragdoll state: the ragdoll is switched on once and then followed,
    // and the body fades out over the end of the death timer. The behaviour
    // of living characters comes with the AI.
    void Update() override;
    // Death that ragdolls the body (flinging it comes with the AI).
    void DieFlung(DamageRecord* record, bool noFling);
    bool IsRagdolled() const { return m_state == AI_STATE_RAGDOLL || IsRagdollSimulating(); }
    int32_t GetState() const { return m_state; }
    bool IsCharacter() override { return true; }
    bool ShouldCollide(Object* other) override;
    // Drops the target, the spline, the remembered contact and the no-collide object.
    void Remove() override;

    // Plays the class's animation of the type on the main channel; four types
    // at once blended by the two weights. Animation types come with the AI.
    virtual void PlayAnimType(int32_t type, bool loop, bool mirror, bool setDirectly, bool randomStart,
                              uint32_t flag);
    virtual void PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth, bool loop,
                                     uint32_t flag, float u, float v);
    // The lists the AI picks targets from and whose members it ignores.
    KIV_List* GetTargetList() const { return m_targetList; }
    KIV_List* GetIgnoreList() const { return m_ignoreList; }

    // Makes the object the AI's target (with a reference); flag 1 from scripts.
    virtual void SetTarget(Object* target, int32_t flag);
    Object* GetTarget() const { return m_target; }
    // Turns on the target (the player when none is given) and charges.
    virtual void AlertToTarget(Object* target);
    // Plays an interaction animation by name.
    virtual void PlayICAnim(const char* name, int32_t value);
    // The climb animation of a kind (0 plant ladder, 1 climb ladder, 2 scale base wall) and its value.
    virtual const char* GetClimbICAnim(int32_t kind, int32_t* value);
    // A marker set off an alarm object for this AI.
    virtual void OnAlarmRaised();
    // True when the AI found a hiding spot and goes there.
    virtual bool FindHidingSpot(int32_t a, int32_t b, int32_t c);
    virtual void SetHideDirection(const float* direction);
    virtual void WanderAhead(float minimum, float maximum);
    virtual void HoldPosition(int32_t attention, int32_t flag);
    // Makes the marker the AI's current spline, holding a reference on it.
    virtual void SetSpline(MarkerObject* head);
    // The character's death handling, once: its health goes to 0 and its kill
    // trigger is forgotten. Statistics, score and the death trigger come with
    // the AI; the attacker may be null.
    virtual void HandleDeath(Object* attacker);
    // The distances between which the character fires. Comes with the AI.
    virtual void SetFiringRange(float minimum, float maximum);
    MarkerObject* GetSpline() const { return m_spline; }

    // The path record the spline follower keeps its key index in.
    AIPath* GetPath() { return &m_path; }

    AIContactMemory& GetContactMemory() { return m_contact; }
    // Remembers the touched object (with a reference), the normal and the
    // contact value, for the memory time; the old object's reference goes.
    void RememberContact(Object* touched, const float* normal, const char* value, float seconds);
    // Drops the remembered object and clears the value.
    void ForgetContact();

    // Ignores collisions with the object (holding a reference), or collides with it again.
    void SetNoCollide(Object* object, bool ignore);
    Object* GetNoCollide() const { return m_noCollide; }
    // Starts a scripted interaction with the object; interactions come with the AI.
    void StartICSequence(Object* object, int32_t value1, int32_t value2, void* record, const char* name,
                         uint32_t tags, int32_t mode);
    // Leaves a building through its exit spot towards the markers: the troop
    // takes the spot and gets the exit collision layer.
    void ExitBuilding(HidingObject* building, int32_t spot, uint32_t markerTagMin, uint32_t markerTagMax,
                      uint32_t alertGroup, int32_t sequenceMin, int32_t sequenceMax, uint32_t deactivateTag);
    // Takes the window spot, holds there, keyframed at the spot's approach point.
    void OccupyWindow(int32_t spot, HidingObject* building);
    // Runs out of a burning ruin through its exit spot (the troop takes the spot).
    void FleeBurningBuilding(HidingObject* building, int32_t spot);
    void SetJetpack(bool on);
    // A ballistic jump towards the player.
    void LeapAtPlayer();
    // Flung away from the source object.
    void LaunchAwayFrom(Object* source, float speedFactor, float upSpeed);

    // Sets the priority tags; answers the character.
    GenericAIObject* SetPriorityTags(uint32_t maximum, uint32_t minimum);
    uint32_t GetPriorityTagMin() const { return m_priorityTagMin; }
    uint32_t GetPriorityTagMax() const { return m_priorityTagMax; }

    int32_t m_voiceHandle = 0;  // the character's current line

  protected:
    // Swaps a held object for another: the new one's reference is taken first,
    // so holding the same object again never lets it go.
    template <class T>
    static void Hold(T*& slot, T* object) {
        if (object == slot) return;
        if (object != nullptr) object->AddReference();
        T* old = slot;
        slot = object;
        if (old != nullptr) old->DropReference();
    }

    KIV_List* m_targetList = nullptr;
    KIV_List* m_ignoreList = nullptr;

  private:
    // The death fade: the timer runs down; the body fades over its last
    // m_deathFadeTime seconds and is killed at 0.
    void UpdateDeathFade();

    int32_t m_state = 0;
    uint32_t m_flags3 = 0;  // 0x4: dead (its death handled)
    uint32_t m_triggerDeathReceived = 0;
    float m_ragdollDamage = 50.0f;
    float m_deathTimer = 0.0f;
    float m_deathFadeTime = 0.0f;
    float m_hitDir[3] = {};
    float m_hitScale = 0.0f;
    int32_t m_hitBody = -1;
    Object* m_target = nullptr;
    MarkerObject* m_spline = nullptr;
    AIContactMemory m_contact;
    Object* m_noCollide = nullptr;
    uint32_t m_priorityTagMin = 0;
    uint32_t m_priorityTagMax = 0;
};

class FakeGruntObject : public GenericAIObject {
  public:
    // The platoon's marker and ladder tag ranges.
    void SetArmyTags(uint32_t markerMin, uint32_t markerMax, uint32_t ladderMin, uint32_t ladderMax);
    const uint32_t* GetArmyTags() const { return m_armyTags; }

  private:
    uint32_t m_armyTags[4] = {};
};

// A captain of the army; note commands arm some of them with rockets.
class CaptainObject : public GenericAIObject {
  public:
    // Gives the captain a rocket launcher. Comes with the AI.
    virtual void SetupRocketLauncher();
};
