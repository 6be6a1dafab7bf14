// Twiglet swarms: small, numerous enemies that pour out of generator points
// and run at the player with bombs, or throw spears from a distance.
//
//   TwigletGenerator   ("twiglet_generator") a spawn point, with up to three
//                      reference points whose IC animations bring twiglets out
//   TwigletController  ("twiglet_controller") one per game: when, where and in
//                      which role the next twiglet comes out, and the swarm's sound
//   Twiglet            ("twiglet") the creature: states below, its bomb, its hits
//
// The swarm's own record (TwigletControllerData) is one global record saved
// with the game, after the Game's table.
#pragma once
#include <cstdint>

#include "game/objects/note_tracks.h"
#include "game/objects/object.h"

class KIV_List;
class TwigletGenerator;

// The swarm's record: the active generators, the hand-to-hand share (percent)
// the controller keeps, the most twiglets alive at once and the time to the
// next spawn.
struct TwigletControllerData {
    KIV_List* m_generatorList;
    int32_t m_hand2HandPCT;
    int32_t m_maxTwiglets;
    float m_timer;

    // The game's record (its generator list is made on first use).
    static TwigletControllerData* Get();
    // 60 % hand-to-hand, at most 100, the next spawn in 0.1 to 0.25 s; with
    // emptyList the generators are forgotten as well.
    static void Reset(bool emptyList);
    static const SaveTableEntry CLASS(TwigletControllerData)[];
};

// Twiglet::m_flags.
enum : uint32_t {
    TWIGLET_LONG_RANGE = 0x1,     // the thrower's role
    TWIGLET_HIT_PENDING = 0x2,    // a hit reaction waits
    TWIGLET_MARK_WANTED = 0x4,    // its grid cell should be marked
    TWIGLET_CELL_MARKED = 0x8,    // a grid cell is marked
    TWIGLET_LAUNCHED = 0x10,      // punched away (its own anti-gravity)
    TWIGLET_RUN_AFTER_IC = 0x20,  // runs when its IC animation ends
    TWIGLET_STARTED = 0x40,       // its start location is recorded
    TWIGLET_SIGHT = 0x100,        // activates when the player comes in range
};

// Twiglet states.
enum : int32_t {
    TWIGLET_STATE_NONE = 0,
    TWIGLET_STATE_WAIT = 1,
    TWIGLET_STATE_RUN = 10,
    TWIGLET_STATE_RANGE_RUN = 20,
    TWIGLET_STATE_TOSS = 21,
    TWIGLET_STATE_JUMP_TOSS = 22,
    TWIGLET_STATE_BETWEEN_TOSSES = 24,
    TWIGLET_STATE_LIGHT_HIT = 30,
    TWIGLET_STATE_HEAVY_HIT = 31,
    TWIGLET_STATE_IC = 50,
    TWIGLET_STATE_STAND = 63,  // waits m_timer seconds before it runs
    TWIGLET_STATE_GET_BOMB = 70,
    TWIGLET_STATE_HANGING = 80,
    TWIGLET_STATE_FLOATING = 81,
    TWIGLET_STATE_FALLING = 82,
    TWIGLET_STATE_SUCKED = 90,
    TWIGLET_STATE_FLEE_HOLE = 91,
    TWIGLET_STATE_GRABBED = 100,
    TWIGLET_STATE_PULLED = 101,
    TWIGLET_STATE_PUNCHED = 102,
};

class Twiglet : public Object {
  public:
    ~Twiglet() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(Twiglet); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    void Damage(DamageRecord* record) override;
    void Kill(DamageRecord* record) override;
    void Remove() override;
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    void MarkPathObstacle(int32_t set, int32_t bits) override;
    void GetMoveSpeeds(float* a, float* b, float* c) override;
    float GetMovePower() override { return m_movePower; }
    void GetAntiGravity(float* out) override;
    bool ShouldCollide(Object* other) override { return other != m_cObj; }
    bool OnGrabStart(float* holdDistance) override;
    void OnGrabRelease() override;
    void OnGrabThrow(bool force) override;
    void OnGrabFling(bool punch, const float* direction, void* ignored) override;
    // While its IC animation drives it, the twiglet is where the animation
    // puts it (the instance transform), and its model is drawn from the
    // start transform, which the animation's root moves.
    void GetLocation(float* out) override;
    void GetTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetTransformRef() override;
    void GetScaledTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetScaledTransformRef() override;
    void GetRootTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootTransformRef() override;
    void GetRootScaledTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootScaledTransformRef() override;
    bool IsCharacter() override { return true; }
    bool IsPlayerSide() override { return false; }
    bool IsEnemySide() override { return true; }

    // Sets or clears the long-range role; a twiglet that already has a state
    // keeps it. With a positive delay it stands for that long before it runs.
    virtual void StartRun(bool longRange, float delay);
    // Targets the player and runs at it (or toward throwing range).
    void Run();
    // Starts the IC animation of the name at the twiglet (a generator's point).
    void StartIC(const char* name, const KIV_Matrix& start);

    bool IsLongRange() const { return (m_flags & TWIGLET_LONG_RANGE) != 0; }
    int32_t GetState() const { return m_state; }
    float GetTimer() const { return m_timer; }
    uint32_t GetTwigletFlags() const { return m_flags; }
    Object* GetBomb() const { return m_bomb; }
    void SetBomb(Object* bomb);
    void SetStartLocation(const float* at);
    float GetCanopyTimer() const { return m_canopyTimer; }
    const ICData& GetICData() const { return m_icData; }

    static const SaveTableEntry CLASS(Twiglet)[];

  private:
    void SetState(int32_t state) { m_state = state; }
    // One step of the prologue and the state (Update reports a new state on the debug channel).
    void UpdateState();
    // Anchored with its rotation stopped.
    void Hold();
    void Play(const char* name, uint32_t flags, float blend = 0.0f);
    bool AnimEnded();
    bool Blocked() const;  // a topsy-turvy, the glove or a black hole holds the swarm
    void BlowUp(bool mayHang);
    void StartToss();
    void StepRun();
    void StepRangeRun();
    void StepIC();
    // Places the body where the IC animation's root puts it now, moving at
    // the speed of that step.
    void FollowICRoot();
    bool DrivenByIC() const;
    void Float(float low, float high);
    void ReleaseBomb(bool explode);
    Object* PlayerNow() const;
    void SetTarget(Object* target);

    uint32_t m_flags = 0;
    int32_t m_state = TWIGLET_STATE_NONE;
    float m_timer = 0.0f;
    float m_ambTimer = 0.0f;
    float m_topsyTimer = 0.0f;
    float m_topsyDuration = 0.0f;
    Object* m_target = nullptr;
    float m_rangeDist = 100.0f;
    float m_moveSpeed = 46.0f;
    float m_movePower = 30.0f;
    int32_t m_ix = 0, m_iy = 0;
    float m_hitLevel1 = 10.0f;
    float m_deathFadeTime = 0.0f;
    ICData m_icData{};
    Object* m_bomb = nullptr;
    Object* m_cObj = nullptr;
    int32_t m_attachFlag = 0;
    Object* m_wsbh = nullptr;
    float m_startLoc[3] = {};
    float m_canopyTimer = 0.0f;
    float m_bofAntigravity = 0.5f;
    uint32_t m_trigger = 0;
    float m_activationRange = 400.0f;
    float m_scoreValue = 0.0f;
    // The debug channel's number of the twiglet and the state it last reported.
    uint32_t m_serial = 0;
    int32_t m_reportedState = -1;
};

class TwigletGenerator : public Object {
  public:
    static constexpr int32_t kMaxICs = 3;
    static constexpr int32_t kICNameChars = 32;

    const SaveTableEntry* GetSaveTable() override { return CLASS(TwigletGenerator); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    // A saved IC count above three or a last-used point outside the names
    // marks the save damaged.
    void SaveRead() override;
    // Makes one twiglet at the next IC point (or around the generator) and
    // answers it, or null when none could be made.
    Twiglet* Spawn();
    int32_t GetMaxTwiglets() const { return m_maxTwiglets; }
    int32_t GetICCount() const { return m_numICs; }
    int32_t GetLastIC() const { return m_last; }

    static const SaveTableEntry CLASS(TwigletGenerator)[];

  private:
    uint32_t m_activateTrigger = 0;
    uint32_t m_deactivateTrigger = 0;
    int32_t m_numICs = 0;
    int32_t m_last = 0;
    int32_t m_maxTwiglets = 10;
    char m_icAnimNames[kMaxICs][kICNameChars] = {};
};

class TwigletController : public Object {
  public:
    ~TwigletController() override;
    const SaveTableEntry* GetSaveTable() override { return CLASS(TwigletController); }
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void OnMissionStart() override;
    void Update() override;
    void Remove() override;
    // The generator is active from now on / no longer.
    static void Register(TwigletGenerator* generator);
    static void Unregister(TwigletGenerator* generator);
    // The game's controller, made for the level's "twiglet" template when
    // the first generator needs one.
    static TwigletController* Ensure();
    Object* GetLastUsed() const { return m_lastUsed; }
    bool IsSwarmSounding() const { return m_swarmSound != 0; }

    static const SaveTableEntry CLASS(TwigletController)[];

  private:
    void StopSwarmSound();
    Object* m_lastUsed = nullptr;
    int32_t m_swarmSound = 0;
    int32_t m_spawned = 0;  // twiglets this controller made (for the debug channel)
};
