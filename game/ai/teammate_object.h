// TeamateObject: the base of the two companions who follow the player
// ("molmer", the bomb expert, and "q111", the caped companion). The class
// keeps its historic spelling: it is a save-table name.
//
// A teammate stands in formation beside the player, answers the player's two
// commands (send: attack what is under the crosshair or hold the aimed-at
// spot; return: back into formation), turns on whoever hurts the player,
// walks to a tower marker when its activation trigger says so, and the caped
// companion hands the player a health tea when the player is nearly dead.
// The per-frame AI machinery of GenericAIObject (animation types, firing,
// path following) is used as it is; the teammate's own behaviour runs on its
// own state (m_state below, states 1 to 10), which shadows the AI's.
//
//   teammate_object.cpp   Init, commands, formation, the states and the voice banter
//   molmer_object.cpp     the bomb expert
//   q111_object.cpp       the caped companion
#pragma once
#include <cstdint>

#include "game/ai/generic_ai_object.h"

// Teammate commands queued by the player (the two teammate actions).
enum : int32_t {
    TEAMMATE_COMMAND_SEND = 18,
    TEAMMATE_COMMAND_RETURN = 19,
};

// The teammate states (TeamateObject::m_state).
enum : int32_t {
    TEAMMATE_FOLLOW = 1,
    TEAMMATE_MOVE_TO_GOAL = 2,
    TEAMMATE_ATTACK = 3,
    TEAMMATE_SCRIPTED = 4,
    TEAMMATE_HIT = 5,
    TEAMMATE_TOWER_WALK = 6,
    TEAMMATE_PLANT_BOMB = 7,
    TEAMMATE_BOMB_LOOP = 8,
    TEAMMATE_HEALTH_TEA = 9,
    TEAMMATE_STAND_UP = 10,
};

// TeamateObject::m_flags.
enum : uint32_t {
    TEAMMATE_HOLDING_SPOT = 0x1,
    TEAMMATE_RETURNING = 0x2,
    TEAMMATE_ATTACKING = 0x4,
    TEAMMATE_DEFENDING_PLAYER = 0x8,
    TEAMMATE_OTHER_SIDE = 0x10,
    TEAMMATE_AIMING = 0x20,
    TEAMMATE_COMMAND_LOCK = 0x40,
    TEAMMATE_RECHOOSE_SIDES = 0x80,
    TEAMMATE_PATH_PLANNED = 0x100,
    TEAMMATE_CAPED = 0x200,
    TEAMMATE_DISABLED = 0x400,
    TEAMMATE_CLOSING_IN = 0x800,
    TEAMMATE_IDLE_RUNNING = 0x1000,
    TEAMMATE_SEND_QUEUED = 0x2000,
    TEAMMATE_RETURN_QUEUED = 0x4000,
    TEAMMATE_TOWER = 0x8000,
    TEAMMATE_TOWER_RETRY = 0x10000,
    TEAMMATE_HEALTH_GIVEN = 0x20000,
    TEAMMATE_NOT_COMMANDABLE = 0x40000,
};

class TeamateObject : public GenericAIObject {
  public:
    static const SaveTableEntry CLASS(TeamateObject)[];
    const SaveTableEntry* GetSaveTable() override { return CLASS(TeamateObject); }

    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void Update() override;
    void Remove() override;
    bool OnTrigger(Object* sender, uint32_t tag) override;
    bool IsPlayerSide() override { return true; }

    // --- What the player calls -----------------------------------------------------------------
    // Action 18 queues a send, 19 a return; any other action changes nothing.
    virtual void QueueCommand(int32_t action);
    // At mission start: into formation beside the player, partner found.
    virtual void JoinPlayer(Object* player);
    virtual bool IsAvailable() { return (m_flags & TEAMMATE_DISABLED) == 0; }
    bool CanBeCommanded() const { return (m_flags & TEAMMATE_NOT_COMMANDABLE) == 0; }
    // Takes an available teammate as the partner (null drops it); whether it was taken.
    bool SetPartner(TeamateObject* partner);
    TeamateObject* GetPartner() const { return m_partner; }
    bool IsFollowing() const { return m_state == TEAMMATE_FOLLOW || m_state == TEAMMATE_ATTACK; }
    bool IsDefendingPlayer() const {
        return (m_flags & TEAMMATE_HOLDING_SPOT) == 0 || (m_flags & TEAMMATE_DEFENDING_PLAYER) != 0;
    }
    // The player was hurt by the attacker: turn on it (see the .cpp for when).
    virtual void DefendPlayer(Object* attacker);

    // --- Formation and commands ----------------------------------------------------------------
    // The goal of this teammate's side; with replan a path toward it is
    // planned (force: the goal only moves when the search succeeds).
    bool UpdateFormationGoal(bool replan, bool keep, bool force);
    void ChooseSides();
    void HandleCommands();
    // Back into formation; false when this teammate cannot take the command now.
    bool ReturnToPlayer();
    void AttackObject(Object* target);
    void StartTowerWalk();

    // --- Queries -------------------------------------------------------------------------------
    int32_t GetTeammateState() const { return m_state; }
    uint32_t GetTeammateFlags() const { return m_flags; }
    Object* GetAttackTarget() const { return m_attackTarget; }
    const float* GetGoalLoc() const { return m_goalLoc; }
    const float* GetDefendFront() const { return m_defendFront; }
    float GetFormationAngle() const { return m_formationAngle; }
    float GetFormationDistance() const { return m_formationDist; }
    // The point of a side of the formation (side bit set: the other side).
    bool FormationPoint(bool otherSide, float* out);

    // Overridden AI operations.
    void AttackTarget(Object* object, int32_t alert, int32_t startFight) override;
    bool IsTargetInRange(Object* target, float range) override;
    void GetMoveSpeeds(float* speed, float* speed2, float* acceleration) override;
    // Notes whether the hit came from a sniper for the hurt lines, then the AI's damage.
    void Damage(DamageRecord* record) override;

    // The voice lines both teammates speak alike, each from its own lists
    // (Voice below): the attack line and the help call after the shared
    // speech gap, the plain hurt line at most every 10 s, friendly fire
    // (not on the way to or at the tower bomb) and the death line. A sniper's
    // hit makes the player call out instead of the help call, when the
    // sniper gap has passed.
    bool SayAttack() override;
    void SayHurt() override;
    bool SayHurtDamage() override;
    bool SayFriendlyFire() override;
    bool SayDead() override;

    // The shortest time between two plain hurt lines.
    static constexpr float kHurtGap = 10.0f;
    // One list of voice lines, drawn uniformly.
    struct VoiceList {
        const char* const* lines;
        int32_t count;
        const char* Pick() const;
    };
    // A teammate's own lists for the shared voice operations.
    struct TeammateVoice {
        VoiceList attack;
        VoiceList hurt;
        VoiceList help;
        VoiceList friendlyFire;
        VoiceList dead;
        const char* playerSniper[2];  // the player's call when a sniper hits this teammate
    };

  protected:
    // The teammate's lists (none: silent).
    virtual const TeammateVoice* Voice() const { return nullptr; }

    // The teammate's voice in command banter (the caped companion's differs).
    bool IsCaped() const { return (m_flags & TEAMMATE_CAPED) != 0; }
    // Says a line on this teammate, keeping its handle.
    void SayLine(const char* name);
    // The commanded spot's radius: targets beyond it are refused while holding a spot.
    bool InsideDefendedSpot(Object* target);
    // Enters a teammate state (reported on the debug channel).
    void SetTeammateState(int32_t state);
    // The topsy-turvy hangs a teammate from its anchor (the AI's hanging
    // state, which the teammate's own states do not step); its hit reaction
    // lasts the whole hang, and standing up again ends it: the AI is back
    // on guard, as its set-up left it.
    void EndTopsyHang();
    // The caped companion's health help; true when it started.
    virtual bool TryHealthHelp() { return false; }
    virtual void StepHealthTea(float) {}
    // The tower states of the bomb expert.
    virtual void StepTower(float) {}
    // The voice of a command: 0 return, 1 attack, 2 defend.
    void CommandBanter(int32_t kind);

    // Closing in on the player while it fires, and back into formation a
    // while after (flags 0x800 and 0x2); true when it took this frame.
    bool StepCloseIn(float dt);
    bool CloseInPoint(float* out);
    bool PlanCloseIn();
    // While a partner fight (the approach and the kill move) runs: its shared
    // step, and true.
    bool StepPartnerFight(float dt);
    void StepFollow(float dt);
    void StepMoveToGoal(float dt);
    void StepAttack(float dt);

    // --- Members, in declaration order (saved) ------------------------------------------------
    int32_t m_oldState = 0;
    int32_t m_state = 0;  // the teammate state (shadows the AI's state)
    int32_t m_nextICState = 0;
    TeamateObject* m_partner = nullptr;
    float m_timer = 0.0f;
    float m_pathTimer = 0.0f;
    float m_goalLoc[3] = {};
    float m_lastFront[3] = {};
    int32_t m_gx = -1, m_gy = -1;
    float m_spotStamp = 0.0f;
    float m_commandTimer = 0.0f;
    float m_defendFront[3] = {};
    float m_waitErrorDist = 0.0f;
    float m_chatTimer = 0.0f;
    float m_scanTimer = 0.0f;
    Object* m_attackTarget = nullptr;
    float m_defendMinDist = 100.0f;
    float m_delayDist = 50.0f;
    float m_formationDist = 30.0f;
    float m_formationAngle = 20.0f;
    uint32_t m_triggerMarkerTag = 0;
    float m_markerRetryTimer = 0.0f;
    uint32_t m_flags = 0;  // the teammate bits (shadows the AI's flags)

    int32_t m_reportedState = -1;  // unsaved: the last state told on the debug channel
    uint32_t m_hitFlags = 0;       // unsaved: the flags of the damage being taken
};
