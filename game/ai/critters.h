// Critters: the sheep ("sheep") and the penguin ("penguin").
//
// Harmless animals on GenericAIObject that graze, wander, cry, flee and die
// in one hit. A sticky bomb stuck on one makes it salute and then run at the
// nearest character that attracts critters (or flee with the bomb, which then
// goes off within seconds). The critter keeps a small state word and timer of
// its own on top of the shared state machine, which runs whenever the critter
// is not running, grazing or saluting. The penguin differs only in its
// animation names and cries.
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// SheepObject::m_critterState.
enum : int32_t {
    CRITTER_RUNNING = 1,
    CRITTER_GRAZING = 2,
    CRITTER_DEAD = 3,
    CRITTER_SHARED = 4,  // left to the shared state machine (rushing, fleeing)
    CRITTER_SALUTING = 5,
    CRITTER_GRABBED = 6,
    CRITTER_PULLED = 7,
    CRITTER_SUCTION = 8,
    CRITTER_TOPSY = 9,
};

class SheepObject : public GenericAIObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_SHEEP; }
    // Its own set-up (not the character's): idles or runs, one-hit health.
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    // Running, grazing and saluting here; every other state the shared update.
    void Update() override;
    // A sticky bomb: the salute (a second bomb changes nothing).
    void OnHitBy(void* bomb, void* source, void* tellSquad) override;
    // Ordinary damage of any amount kills; topsy-turvy and suction go to the character's.
    void Damage(DamageRecord* record) override;
    bool OnGrabStart(float* holdDistance) override;
    void OnGrabThrow(bool force) override;
    void OnGrabRelease() override;
    void ScreamGeneral() override { Cry(); }
    void ScreamSticky() override { Cry(); }
    void ScreamTopsy() override { Cry(); }
    // A random cry of the class, not cutting off the one still playing.
    virtual void Cry();
    // A random cry of the class list, without repeats until the list is used up.
    void SayDeadAlt() override;
    const char* GetAnimTypeName(int32_t type) override;
    bool IgnoresScare(Object*) override { return false; }
    void SetHideDirection(const float*) override {}
    // The nearest other character within 500 that attracts critters, stands
    // on the world (not on an object) and is in plain sight; it becomes the
    // target. Null without one.
    Object* FindCritterTarget();

    int32_t GetCritterState() const { return m_critterState; }
    float GetCritterTimer() const { return m_timer; }
    bool CanWander() const { return m_canWander != 0; }
    // The name of the last cry that played, or null.
    const char* GetLastCry() const { return m_lastCry; }

    static const SaveTableEntry CLASS(SheepObject)[];

  protected:
    struct CritterNames {
        const char* turn;
        const char* walk;
        const char* run;
        const char* salute;
        const char* graze;
        const char* scan;
        const char* bleat;
        const char* blownUp;
        const char* landDead;
        const char* error;
        const char* const* cries;  // the class's cries
        uint32_t cryCount;
    };
    virtual const CritterNames& Names() const;
    // The class's list for SayDeadAlt and its pick state.
    virtual const char** DeadAltList(uint32_t* count, uint32_t** pickState);

  private:
    // One of the three idles (scan, graze, bleat), looping.
    void PlayRandomIdle();
    void StartRunning();
    void StartGrazing();
    // Puts the critter where the IC animation's root node stands at its
    // time (the start transform moved by the root) and drops it to the ground.
    void PlaceAtICRoot();
    bool ChannelFinished();

    int32_t m_critterState = CRITTER_GRAZING;  // saved
    float m_timer = 0.0f;                      // saved
    uint8_t m_canWander = 0;                   // saved
    int32_t m_cryHandle = 0;
    const char* m_lastCry = nullptr;
};

class PenguinObject : public SheepObject {
  public:
    AIClassId GetAIClassId() const override { return AI_CLASS_PENGUIN; }
    static const SaveTableEntry CLASS(PenguinObject)[];

  protected:
    const CritterNames& Names() const override;
    const char** DeadAltList(uint32_t* count, uint32_t** pickState) override;
};
