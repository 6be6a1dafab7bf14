// GenericAIObject: the base of every computer-controlled character (enemy
// troops, critters, teammates, scripted characters). Each class built on it
// has its own header named after it (grunt_object.h, captain_object.h, ...).
//
// It adds to Object what all of them share: the behaviour state and its
// timers, the target and how it was found, firing tuning, hiding, marker
// splines, triggers, jet-pack tuning, hit and death tuning, the scripted (IC)
// animation record and the weapon bag. Init reads the level properties and
// chooses one of sixteen start modes; Update (ai_update.cpp) runs the
// per-frame behaviour: a common prologue, one step of the state machine
// selected by m_state, a common epilogue. ai_update.cpp's table names each
// state's step; the steps live in the files of their topics below.
//
// Its methods, by file:
//   generic_ai_object.cpp    construction, Init and its modes, the rigid body, animation types
//                            and stances, fading, contacts and the hit list, queries, Remove
//   ai_placement.cpp         where it starts and where level objects send it: PostInit, marker
//                            spline groups, drops and falls, building exits, windows, squads,
//                            the alarm and the breach run
//   ai_triggers.cpp          what a waiting AI does when its trigger comes; the scripted (IC)
//                            animations that move the whole character
//   ai_update.cpp            Update and the ground-combat, cover and guard states
//   ai_states_scripted.cpp   the states of what the level placed for it: splines, IC waits,
//                            manned turrets, barricades, windows, ladders and climbs, pickups,
//                            the marker boss and the bully; the turret queries
//   ai_states_air.cpp        the states off its own feet: falls and parachutes, jet-pack
//                            flights, the sticky-bomb run, the squad's seats, the topsy-turvy
//                            float and hang, the monk's arrival, baskets and summons
//   ai_states_hit_death.cpp  the ragdoll, the glove's pull and the hold at an attached object
//   ai_targeting.cpp         targets: range, sight, finding one, alerts, the attack
//   ai_fighting.cpp          the fight: firing slots, fire patterns, shots, the turret burst
//   ai_hiding.cpp            cover: hiding spots, leaving them, the scent trail
//   ai_movement.cpp          holding a position, move animations, turning, falling, splines
//   ai_ladders.cpp           ladders carried, planted and climbed, walls scaled, turrets
//                            boarded or stormed, jet-pack launches and hops
//   ai_reactions.cpp         near misses, sticky bombs, the glove, the topsy-turvy and guy
//                            fawkes, collisions and landings
//   ai_damage.cpp            damage, death and the hit list; the hit-reaction and death states
//   ai_anim_events.cpp       the animation events and the small operations all classes share
//   ai_voice.cpp             the voice cues: shared rules, the grunts' and captains' lines
//   ai_save.cpp              the scent trail, saved after Object's record
// Beside it: ai_helpers.h (what these files share), ai_anim_tables.cpp (each
// class's animation names by type), ai_debug_report.cpp (the channel's
// once-a-second report of every AI character).
//
// State and animation-type numbers are saved with the object: they are part
// of the save format.
#pragma once
#include <cstdint>
#include <iosfwd>

#include "game/ai/ai_class_traits.h"
#include "game/objects/note_tracks.h"
#include "game/objects/object.h"
#include "game/player/weapon_bag.h"

struct AITimer;
struct T_Particle;
class HidingObject;
class KIV_List;
class MarkerObject;

// Behaviour states (m_state). Every state's step is listed in ai_update.cpp's
// table; a state without an entry (the ragdoll, handled before the table)
// has no step of its own.
enum AIState : int32_t {
    AI_STATE_NONE = 0,
    AI_STATE_IDLE = 1,
    AI_STATE_WAIT_AT_LAST_SEEN = 2,
    AI_STATE_FIRE_FROM_STANCE = 10,
    AI_STATE_HAND_TO_HAND = 11,
    AI_STATE_GO_TO_FIGHT_PARTNER = 12,
    AI_STATE_GO_TO_FIGHT_SPOT = 13,
    AI_STATE_APPROACH_FIGHT_SPOT = 14,
    AI_STATE_FIGHT_DONE = 15,
    AI_STATE_THROW_GRENADE = 16,
    AI_STATE_WAIT_FOR_FIRING_SLOT = 17,
    AI_STATE_START_SPLINE = 18,
    AI_STATE_ALERTED = 19,
    AI_STATE_WANDER = 20,
    AI_STATE_RUN_TO_COVER = 30,
    AI_STATE_RUN_TO_COVER_SPOT = 31,
    AI_STATE_RUN_TO_HIDE_POINT = 32,
    AI_STATE_RUN_TO_COVER_STAY = 33,
    AI_STATE_RUN_TO_CLIMB = 40,
    AI_STATE_ENTER_COVER = 41,
    AI_STATE_RELOAD_STANCE = 50,
    AI_STATE_TAKE_COVER = 51,
    AI_STATE_IN_COVER = 52,
    AI_STATE_ADVANCE = 60,
    AI_STATE_WANDER_WALK = 61,
    AI_STATE_STICKY_BOMB_RUSH = 62,
    AI_STATE_RETURN_TO_START = 80,
    AI_STATE_LEAVE_BUILDING = 90,
    AI_STATE_WALK_FROM_BUILDING = 91,
    AI_STATE_PLAY_IC = 100,
    AI_STATE_STOP_IC = 101,
    AI_STATE_IC_PAUSE = 102,
    AI_STATE_TURRET_BOARD = 103,
    AI_STATE_TAUNT = 110,
    AI_STATE_HOLD = 120,
    AI_STATE_GUARD = 121,
    AI_STATE_GUARD_FALL = 122,
    AI_STATE_GO_TO_TURRET = 123,
    AI_STATE_WALK_FROM_TURRET = 124,
    AI_STATE_MAN_TURRET = 125,
    AI_STATE_STAND = 126,
    AI_STATE_TURN_TO_STAND = 127,
    AI_STATE_FALLING = 130,
    AI_STATE_WAIT_TRIGGER = 140,
    AI_STATE_GO_TO_SPLINE = 150,
    AI_STATE_ON_SPLINE = 151,
    AI_STATE_SQUAD_LEAD = 152,
    AI_STATE_GO_TO_BARRICADE = 160,
    AI_STATE_ENTER_BARRICADE = 161,
    AI_STATE_BARRICADE_RELOAD = 162,
    AI_STATE_BARRICADE_HIDE = 163,
    AI_STATE_BARRICADE_AIM = 164,
    AI_STATE_BARRICADE_PEEK = 165,
    AI_STATE_BARRICADE_SPRAY = 166,
    AI_STATE_GO_TO_LADDER = 170,
    AI_STATE_PLACE_LADDER = 171,
    AI_STATE_GO_TO_SCALE_POINT = 172,
    AI_STATE_CLIMB_IC = 173,
    AI_STATE_RETREAT = 174,
    AI_STATE_JET_ADVANCE = 188,
    AI_STATE_JET_GLIDE = 189,
    AI_STATE_COVER_RELOAD = 193,
    AI_STATE_FLEE_SCARE = 200,
    AI_STATE_GO_TO_PICKUP = 210,
    AI_STATE_SQUAD_SIT = 220,
    AI_STATE_ALERT_GUARD = 221,
    AI_STATE_SQUAD_STAND = 222,
    AI_STATE_TOPSY_FLOAT = 231,
    AI_STATE_FAWKES_GATHER = 250,
    AI_STATE_WAIT_THEN_TARGET = 260,
    AI_STATE_BOSS_WAIT = 270,
    AI_STATE_BOSS_MOVE = 271,
    AI_STATE_BOSS_SHOOT = 272,
    AI_STATE_BULLY_PEASANT = 280,
    AI_STATE_BULLY_ALERT = 281,
    AI_STATE_BULLY_END = 282,
    AI_STATE_ALL_FOURS_HIT = 300,
    AI_STATE_DOWN = 301,
    AI_STATE_GET_UP = 302,
    AI_STATE_HIT_LIGHT = 303,
    AI_STATE_HIT_MEDIUM = 304,
    AI_STATE_HIT_HEAVY = 305,
    AI_STATE_LONG_HIT_RECOVER = 306,
    AI_STATE_RAGDOLL = 400,
    AI_STATE_DEATH_ANIM = 401,
    AI_STATE_LEAP = 402,
    AI_STATE_LEAP_FALL = 403,
    AI_STATE_DEATH_FALL = 404,
    AI_STATE_FLUNG = 405,
    AI_STATE_JET_SHOT_DOWN = 407,
    AI_STATE_WSBH_FLEE = 412,
    AI_STATE_WSBH_HOLD = 413,
};

// The state's name ("AI_STATE_FIRE_FROM_STANCE"); null for a number no state has.
const char* AIStateName(int32_t state);
// How a test failure shows a state: its name and number, "AI_STATE_IDLE (1)".
void PrintTo(AIState state, std::ostream* os);

// Animation types (m_curAnimType): the numbers every class's table maps to names.
enum AIAnimType : int32_t {
    AI_ANIM_NONE = -1,  // no type: the next play of any type starts it afresh
    AI_ANIM_STAND_TL = 0,
    AI_ANIM_STAND_TR = 1,
    AI_ANIM_STAND_BL = 2,
    AI_ANIM_STAND_BR = 3,
    AI_ANIM_TURN = 4,
    AI_ANIM_TURN_180 = 5,
    AI_ANIM_TURN_LEFT = 6,
    AI_ANIM_TURN_RIGHT = 7,
    AI_ANIM_RUN = 8,
    AI_ANIM_RUN_2 = 9,
    AI_ANIM_RUN_SCAN = 10,
    AI_ANIM_RUN_SCARED = 11,
    AI_ANIM_RUN_SCARED_2 = 12,
    AI_ANIM_MARCH = 14,
    AI_ANIM_ATTENTION = 15,
    AI_ANIM_FIDGET = 18,  // 18 to 26
    AI_ANIM_SCAN = 23,    // 23 to 26
    AI_ANIM_FIRE_TL = 33,
    AI_ANIM_FIRE_TR = 34,
    AI_ANIM_FIRE_BL = 35,  // the main type of the firing stance
    AI_ANIM_FIRE_BR = 36,
    AI_ANIM_GRENADE_THROW = 39,
    AI_ANIM_RELOAD_TL = 40,
    AI_ANIM_RELOAD_TR = 41,
    AI_ANIM_RELOAD_BL = 42,
    AI_ANIM_RELOAD_BR = 43,
    AI_ANIM_PEEK_RELOAD = 44,
    AI_ANIM_PEEK = 45,  // 45 and 46
    AI_ANIM_LADDER_RUN = 49,
    AI_ANIM_TAUNT = 50,  // 50 to 52
    AI_ANIM_ALL_FOURS_HIT = 53,
    AI_ANIM_ALL_FOURS_DEATH = 55,
    AI_ANIM_HIT_FALL = 57,  // 57 to 60
    AI_ANIM_HIT_WINDOW = 61,
    AI_ANIM_WINDOW_BLOWN_OUT = 62,
    AI_ANIM_HIT_SMALL = 63,   // 63 to 66
    AI_ANIM_HIT_MEDIUM = 67,  // 67 and 68
    AI_ANIM_HIT_LARGE = 69,   // 69 and 70
    AI_ANIM_HIT_HEAD = 71,    // 71 and 72
    AI_ANIM_FLUNG = 73,       // 73 and 74
    AI_ANIM_HIT_LONG = 75,    // 75 to 79
    AI_ANIM_DIE = 80,         // 80 to 85
    AI_ANIM_BARRICADE_DEATH = 86,
    AI_ANIM_HIT_IN_BACK = 87,
    AI_ANIM_SHARK_BITE = 88,
    AI_ANIM_LIMP = 89,
    AI_ANIM_CRASH_LAND = 91,
    AI_ANIM_JET_FALL = 92,
    AI_ANIM_PUNCH = 95,  // 95 and 96
    AI_ANIM_FALL = 97,
    AI_ANIM_WINDOW_IDLE = 102,
    AI_ANIM_IDLE_BASE = 116,  // 116 to 118
    AI_ANIM_HIT_HEAVY = 119,  // 119 to 124
    AI_ANIM_TOWER_CLIMB = 139,
};

// m_flags.
enum : uint32_t {
    AI_MAY_THROW = 0x1,
    AI_LIMPING = 0x2,
    AI_WEAPON_READY = 0x4,
    AI_COVER_ON_KIND2 = 0x8,
    AI_CHANGING_COVER = 0x10,
    AI_SCARED_RUN = 0x20,
    AI_FIDGETING = 0x40,
    AI_OBSTACLE_MARKED = 0x80,
    AI_OBSTACLE_REQUESTED = 0x100,
    AI_STAYS = 0x200,
    AI_BUMPED = 0x800,
    AI_AUTO_FIRE = 0x1000,
    AI_HAND_TO_HAND = 0x2000,
    AI_TURNING = 0x4000,
    AI_TURRET_GUNNER = 0x8000,
    AI_MARKER_STARTLOC = 0x10000,
    AI_BEHIND_BARRICADE = 0x20000,
    AI_BARRICADE_NO_TARGET = 0x40000,  // behind a barricade with nothing to shoot at
    AI_OWNS_MARKER = 0x80000,
    AI_INVULNERABLE = 0x100000,
    AI_VOICE_VARIANT = 0x200000,
    AI_INFINITE_RANGE = 0x400000,
    AI_LAYERED = 0x800000,
    AI_WAS_HIT = 0x1000000,
    AI_HOLDING = 0x2000000,
    AI_ANIMATED = 0x4000000,
    AI_JET_FLIGHT = 0x10000000,
    AI_JET_GLIDE = 0x20000000,
    AI_LEDGE_DEATH = 0x80000000u,
};

// m_flags2.
enum : uint32_t {
    AI2_MARKER_PATROL = 0x1,
    AI2_MARKER_LOOPING = 0x2,
    AI2_FIXED_TARGET = 0x4,
    AI2_TRIGGER_SCARED = 0x10,
    AI2_TRIGGER_FIRE = 0x20,
    AI2_TRIGGER_LOS = 0x40,
    AI2_WINDOW = 0x80,
    AI2_TRIGGER_CHARGE = 0x100,
    AI2_ANSWERING_ALARM = 0x200,
    AI2_BREACH_RUN = 0x400,
    AI2_MOUNTED_GUN = 0x800,
    AI2_TURNED_SIDES = 0x4000,
    AI2_STRICT_PATROL = 0x8000,
    AI2_SQUAD_LEADER = 0x10000,
    AI2_FIRING_SLOT = 0x20000,
    AI2_SCALING_SLOT = 0x40000,
    AI2_STUNNED_HOLD = 0x80000,
    AI2_WAITING_FOR_SLOT = 0x100000,
    AI2_TOWER = 0x200000,
    AI2_HIT_ON_SPLINE_KEY = 0x400000,
    AI2_IC_INTRO = 0x800000,
    AI2_PUNCHED = 0x1000000,
    AI2_IC_STOPPED = 0x2000000,
    AI2_TRIGGER_IC = 0x8000000,
    AI2_BULLY = 0x10000000,
    AI2_VOICE_CAPTAIN = 0x20000000,  // speaks the captain's lines
    AI2_TURRET = 0x40000000,
    AI2_BURNT = 0x80000000u,
};

// m_flags3.
enum : uint32_t {
    AI3_TURRET_FIRE = 0x1,
    AI3_STUNNED = 0x2,
    AI3_DEAD = 0x4,
    AI3_ARRIVAL_MEASURED = 0x8,
    AI3_PUNCH_FLUNG = 0x10,
    AI3_COLLISION_PENDING = 0x20,
    AI3_IC_FACE_XY = 0x40,  // an IC animation turns the AI the way it moves, in x-y
    AI3_FLUNG = 0x80,
    AI3_NOT_SHARKABLE = 0x100,
    AI3_MOUNTED_GUN = 0x200,
    AI3_PUNCHED = 0x800,
    AI3_IC_NO_EVENTS = 0x1000,  // the IC animation places the AI but fires no note events
    AI3_HIDE_DIRECTION = 0x2000,
    AI3_NO_TRIGGER_DAMAGE = 0x4000,
    AI3_MAY_PARACHUTE = 0x8000,
    AI3_REMOVED = 0x10000,
};

// ICData::m_icFlags.
enum : uint32_t {
    IC_PLAYING = 0x1,
    IC_BOUND = 0x2,
    IC_PAIRED = 0x4,
};

// The last contact of a character, kept while it lasts and for a short time after.
struct AIContactMemory {
    float timer = 0.0f;
    const char* value = nullptr;  // collision material of the contact point
    Object* object = nullptr;     // referenced while remembered
    float normal[3] = {};
};

class GenericAIObject : public Object {
  public:
    static const SaveTableEntry CLASS(GenericAIObject)[];

    GenericAIObject();
    ~GenericAIObject() override;

    // --- Object operations ------------------------------------------------------------------
    const SaveTableEntry* GetSaveTable() override { return CLASS(GenericAIObject); }
    // After Object's data: the scent trail (ai_save.cpp).
    void SaveGather() override;
    void SaveWrite() override;
    void SaveRead() override;
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;
    void SetupRigidBody(RigidBodyDesc* desc) override;
    void PostInit() override;
    // The burnt skin texture in place of the skin's.
    void OverrideTexture(void* argument) override;
    bool KeepsMaterialLook() override;
    void GetMoveSpeeds(float* speed, float* speed2, float* acceleration) override;
    float GetMovePower() override;
    void GetAntiGravity(float* out) override;
    // The player always collides with an enemy; the exception object and
    // the AIs of the same collision group do not collide (ai_reactions.cpp).
    bool ShouldCollide(Object* other) override;
    // In a turret mission the layer becomes 0x20000; a living AI's layer
    // gains 0x400000 (except the hidden and ladder layers and while grabbed).
    void SetCollisionLayer(uint32_t value, PhysicsBody* body) override;
    // Contacts: a punched AI collects what it crashes into hard; squad
    // members and pulled AIs give no contact response.
    bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                   const void* material) override;
    // Collisions the state machine reacts to are stored as one pending event.
    void OnCollision(Object* other, const float* position, const float* normal, int32_t zero) override;
    bool WantsCollisionReports() const override;
    // A near miss or a sticky bomb (bomb, source, tell squad: an int32 flag).
    void OnHitBy(void* bomb, void* source, void* tellSquad) override;
    // The player's glove: grabbed (the pull speed), pulled, punched or flung, released.
    bool OnGrabStart(float* holdDistance) override;
    void OnGrabThrow(bool force) override;
    void OnGrabFling(bool punch, const float* direction, void* ignored) override;
    void OnGrabRelease() override;
    uint32_t GetCollisionGroup() override;
    // The kill trigger ("receive_trigger_kill") kills the character silently;
    // the trigger goes on to other objects.
    bool OnTrigger(Object* sender, uint32_t tag) override;
    // The special kinds (black hole, stun, shark bite, guy fawkes, topsy
    // turvy), then ordinary damage: multipliers, friendly fire, the hurt
    // cue, limping, the hit reaction and the switch to the attacker
    // (ai_damage.cpp).
    void Damage(DamageRecord* record) override;
    // The death bookkeeping, then the way the body leaves: flung, ragdoll,
    // death animation, a fall or at once.
    void Kill(DamageRecord* record) override;
    // In the ragdoll state the ragdoll is switched on once and then followed,
    // and the body fades out over the end of the death timer.
    void Update() override;
    void Remove() override;
    bool IsPlayerSide() override { return false; }
    bool IsEnemySide() override { return !IsPlayerSide(); }
    bool IsCharacter() override { return true; }
    // A speed trap when the object's speed-trap bit is set and its template
    // does not collide by polygons (factor 1).
    bool IsSpeedTrap(float* factor) override;
    void MarkPathObstacle(int32_t on, int32_t bits) override;
    void SetFade(float opacity) override;
    // The words of the animations' note tracks that the note commands leave
    // to the character (ai_anim_events.cpp).
    void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) override;
    // Always drawn while boarding a turret or while the body is simulated.
    bool IsInFrustum() override;
    // The looping event sound sits at its bone; every other sound at the AI.
    void GetAudioInfo(float* location, float* velocity, uint32_t* handle) override;
    // While a bound interaction animation drives the body, its transforms
    // stand in for the body's (the instance transform, the start transform as
    // the root).
    void GetLocation(float* out) override;
    void GetTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetTransformRef() override;
    void GetScaledTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetScaledTransformRef() override;
    void GetRootLocation(float* out) override;
    void GetRootTransform(KIV_Matrix* out) override;
    const KIV_Matrix* GetRootTransformRef() override;
    // Shows or hides the weapons with the character.
    void SetVisible(bool visible) override;

    // The class's row in the trait table; every class answers its own.
    virtual AIClassId GetAIClassId() const { return AI_CLASS_GENERIC; }
    // The character has a trait when its class's row has it and, for a trait
    // whose states play animations, its template carries them (see
    // CarriesTraitAnims).
    bool Trait(AITrait trait) { return ClassHasTrait(GetAIClassId(), trait) && CarriesTraitAnims(trait); }
    // Whether the template binds the animation of every type that shows the
    // trait's states; a trait no animation shows, and a template that binds
    // no animation at all (nothing to tell its characters apart by), answer yes.
    bool CarriesTraitAnims(AITrait trait);

    // --- Added operations, in slot order -------------------------------------------------------
    virtual int32_t GetKillMoveAnim() { return -1; }
    // Voice cues: silent here; the character classes speak. The four that
    // answer say whether they spoke.
    virtual bool SayAttack() { return false; }
    virtual void SayFight() {}
    virtual void SaySpotted() {}
    virtual void SayHurt() {}
    virtual bool SayHurtDamage() { return false; }
    virtual bool SayFriendlyFire() { return false; }
    virtual bool SayDead() { return false; }
    virtual void SayDeadAlt() {}
    virtual void SayTaunt() {}
    virtual void ScreamGeneral() {}
    virtual void ScreamSticky() {}
    virtual void ScreamTopsy() {}
    virtual void SayClimbTaunt() {}
    virtual void SayLadderPlaced() {}
    virtual void SayOpenGate() {}
    virtual bool IgnoresScare(Object* object);
    // Dies flung by the record (none: a plain death); with noFling never launched.
    virtual void DieFlung(DamageRecord* record, bool noFling);
    // The target is alive and within the range in x-y (where it was is remembered).
    virtual bool IsTargetInRange(Object* target, float range);
    virtual void AdvanceOnTarget();
    virtual void ForgetHideSpot();
    virtual void LeaveHideSpot(bool flag);
    virtual bool UpdateAimBlend(float angle);
    virtual void FireShot(Object* target, int32_t hand, bool forwardOnly, bool flag);
    // Aims, keeps the fire stance, counts bursts and clips and reloads;
    // true while a firing animation should hold its layered stance.
    virtual bool FireAtTarget(bool aim, bool checkShot, bool allowExtras, bool unused, bool needShot);
    // Plays the class's animation of the type on the main channel.
    virtual void PlayAnimType(int32_t type, bool loop, bool mirror, bool setDirectly, bool randomStart,
                              uint32_t flag);
    // Four types at once on channels 0-3, blended by the weights.
    virtual void PlayAnimTypeLayered(int32_t main, int32_t second, int32_t third, int32_t fourth, bool loop,
                                     uint32_t flag, float u, float v);
    virtual const char* GetAnimTypeName(int32_t type);
    virtual const SpeedInfo* GetAnimTypeOffset(int32_t type);
    virtual void StopICAnim(bool zeroVelocity);
    virtual void StartTopsyTurvy(bool flag);
    virtual void AttackTarget(Object* object, int32_t alert, int32_t startFight);
    // Stores the state; every state change goes through it.
    virtual void SetState(int32_t state);
    // The class traits: each answers the class's row of the one trait table
    // (ai_class_traits.h states the rule that decides them).
    virtual bool CanFall() { return Trait(AI_TRAIT_CAN_FALL); }
    virtual bool IsFree() { return (m_flags3 & (AI3_STUNNED | AI3_NOT_SHARKABLE)) == 0; }
    virtual bool CanTopsyHang() { return Trait(AI_TRAIT_CAN_TOPSY_HANG); }
    virtual bool CanUseLadders() { return Trait(AI_TRAIT_CAN_USE_LADDERS); }
    virtual bool CanFireWhileAdvancing() { return Trait(AI_TRAIT_CAN_FIRE_WHILE_ADVANCING); }
    virtual bool HasPeekAnims() { return Trait(AI_TRAIT_HAS_PEEK_ANIMS); }
    virtual bool UnaskedTrait() { return Trait(AI_TRAIT_UNASKED); }
    virtual bool CanTaunt() { return Trait(AI_TRAIT_CAN_TAUNT); }
    virtual bool CanHandToHand() { return Trait(AI_TRAIT_CAN_HAND_TO_HAND); }
    virtual bool CanThrowGrenade() { return Trait(AI_TRAIT_CAN_THROW_GRENADE); }
    virtual bool CanFightPartner() { return Trait(AI_TRAIT_CAN_FIGHT_PARTNER); }
    virtual bool CanChaseLastSeen() { return Trait(AI_TRAIT_CAN_CHASE_LAST_SEEN); }
    virtual bool CanBeScared() { return Trait(AI_TRAIT_CAN_BE_SCARED); }
    virtual bool CanUseTurrets() { return Trait(AI_TRAIT_CAN_USE_TURRETS); }
    virtual bool CanUseBarricades() { return Trait(AI_TRAIT_CAN_USE_BARRICADES); }
    virtual bool CanUseSpecialCover() { return Trait(AI_TRAIT_CAN_USE_SPECIAL_COVER); }
    virtual bool HasBarricadeSpray() { return Trait(AI_TRAIT_HAS_BARRICADE_SPRAY); }
    virtual bool CanGoAllFours() { return Trait(AI_TRAIT_CAN_GO_ALL_FOURS); }
    virtual bool HasHitReactions() { return Trait(AI_TRAIT_HAS_HIT_REACTIONS); }
    virtual bool CanBeStartled() { return Trait(AI_TRAIT_CAN_BE_STARTLED); }
    virtual bool HasSmallHits() { return Trait(AI_TRAIT_HAS_SMALL_HITS); }
    virtual bool HasDeathAnims() { return Trait(AI_TRAIT_HAS_DEATH_ANIMS); }
    virtual bool CanBeFlung() { return Trait(AI_TRAIT_CAN_BE_FLUNG); }
    virtual bool CanTurnInPlace() { return Trait(AI_TRAIT_CAN_TURN_IN_PLACE); }
    virtual bool CanLimp() { return Trait(AI_TRAIT_CAN_LIMP); }
    virtual bool StartSpecialAttack() { return false; }
    // Damages or flings the objects this AI crashed into while flung.
    virtual void KillHitList();
    virtual bool UsesPathing() { return Trait(AI_TRAIT_USES_PATHING); }
    // Finds a target when there is none; with one, starts a fight and answers true.
    virtual bool LookForTarget(float dt, bool fidget, bool unused);
    virtual void StartFight(bool allowCharge);
    virtual void SetHideDirection(const float* direction);
    virtual void PlayICAnim(const char* name, int32_t nextState);
    // Makes the object the AI's target (with a reference); alert tells the AI's group.
    virtual void SetTarget(Object* target, int32_t alert);
    virtual bool FindHidingSpot(int32_t needTarget, int32_t always, int32_t stay);
    virtual bool CanUseHidingObject(Object*) { return true; }
    virtual const char* GetICAnimName(int32_t use, int32_t* nextState);
    virtual bool CanBeSharked() { return false; }
    virtual bool CanBeMultiLocked() { return true; }
    virtual bool ReactsToWsbh() { return Trait(AI_TRAIT_REACTS_TO_WSBH); }
    virtual bool AttractsCritters() { return false; }
    virtual bool MaySpeak() { return false; }
    virtual void SayAmbient() {}
    virtual void SayHelp() {}

    // --- Queries -----------------------------------------------------------------------------
    // The shark-gun test of grunts and captains: not stunned or unsharkable,
    // not in a fight or flight state, no topsy turvy or sticky bomb, standing
    // or manning a turret, no IC animation.
    bool SharkableNow();
    // The soldiers' punchable rule: neither stunned nor held by a black hole.
    bool PunchableNow() const { return (m_flags3 & AI3_STUNNED) == 0 && m_wsbh == nullptr; }
    AIState GetState() const { return AIState(m_state); }
    bool IsRagdolled() const { return m_state == AI_STATE_RAGDOLL || IsRagdollSimulating(); }
    bool IsRelaxed() const;
    bool IsReturningToStart() const { return m_state == AI_STATE_RETURN_TO_START; }
    bool IsWaitingForTrigger() const { return m_state == AI_STATE_WAIT_TRIGGER; }
    bool IsWaitingForICTrigger() const {
        return m_state == AI_STATE_WAIT_TRIGGER && (m_flags2 & AI2_TRIGGER_IC) != 0;
    }
    bool IsPlayingICAnim() const { return (m_icData.m_icFlags & IC_PLAYING) != 0; }
    // Turret missions: the troop leaps onto the base-defence turret, or storms it.
    bool JumpOnTurret(Object* turret);
    bool AttackTurret(Object* turret);
    Object* GetTarget() const { return m_target; }
    // Sets the priority tags (maximum first); answers the character.
    GenericAIObject* SetPriorityTags(uint32_t maximum, uint32_t minimum);
    uint32_t GetPriorityTagMin() const { return m_priorityTagMin; }
    uint32_t GetPriorityTagMax() const { return m_priorityTagMax; }
    void SetInvulnerable(bool on) { SetAIFlag(m_flags, AI_INVULNERABLE, on); }
    void SetAutoFire(bool on) { SetAIFlag(m_flags, AI_AUTO_FIRE, on); }
    void ClearHoldFlag() { m_flags &= ~AI_HOLDING; }
    void ShowWeapons(bool show) { m_weaponBag.ShowWeapons(show); }
    uint32_t GetAIFlags() const { return m_flags; }
    uint32_t GetAIFlags2() const { return m_flags2; }
    uint32_t GetAIFlags3() const { return m_flags3; }
    const int32_t* GetCurAnimTypes() const { return m_curAnimType; }
    const float* GetStartLoc() const { return m_startLoc; }
    float GetScoreValue() const { return m_scoreValue; }
    WeaponBag& GetWeaponBag() { return m_weaponBag; }
    // The lists the AI picks targets from and whose members it ignores.
    KIV_List* GetTargetList() const { return m_targetList; }
    KIV_List* GetIgnoreList() const { return m_ignoreList; }
    MarkerObject* GetSpline() const { return m_spline; }

    // --- Operations of the companion behaviour ---------------------------------------------
    // Anchors and holds here as a guard: the attention animation or the stand when play is set.
    virtual void HoldPosition(int32_t attention, int32_t play);
    // Turns on the target (the player when none is given) and chases it.
    virtual void AlertToTarget(Object* target);
    // The climb animation of a kind (0 plant ladder, 1 climb ladder, 2 scale base wall) and its state.
    const char* GetClimbICAnim(int32_t kind, int32_t* value) { return GetICAnimName(kind, value); }
    // A marker set off an alarm object for this AI.
    virtual void OnAlarmRaised();
    // The activation trigger of a waiting AI fires: the action of its mode
    // (an enemy reacts once); answers whether the AI is of the player's side.
    virtual bool TriggerActivate(Object* object = nullptr);
    // The other AI turns on this one and plays its IC animation of the type with it.
    void StartPairedIC(GenericAIObject* other, int32_t nextState, int32_t type);
    // Climbs the ladder it planted (or the one it stands at): the climb IC animation.
    void ClimbPlantedLadder(bool quickBlend);
    // Cover (ai_hiding.cpp): a ray from the spot to the threat's hit point hits something.
    bool IsShielded(Object* threat, Object* hidingObject, const float* spot);
    Object* FindFreeTurret(bool needTarget);
    Object* FindBarricade(bool needTarget);
    bool FindPickup();
    // Ladders, scaling, turrets and jet packs (ai_ladders.cpp).
    // A free ladder spline of the tags from first to last (claimed), or 0
    // within the ladder delay; the pick arms a new delay.
    uint32_t PickLadderPath(uint32_t firstTag, uint32_t lastTag);
    void GoPlantLadder(uint32_t tag);
    void SpawnLadder();
    void AttachLadder(const char* ladderBone, Object* ladder, const char* bone);
    bool GoClimbLadder();
    bool GoScaleWall();
    // Leaves the scalers; the first character that can takes the place.
    void LeaveScalers();
    void JetpackLaunch();
    bool JetpackHop(bool noFallback);
    // The turret-attack counter and the jump-on toggle start again (a new run).
    static void ResetTurretAnimCounters();
    Object* GetJetpack() const { return m_jetpack; }
    Object* GetICObject() const { return m_icObject; }
    Object* GetAltICObject() const { return m_altICObject; }
    const ICData& GetICData() const { return m_icData; }
    int32_t GetTriggerData() const { return m_triggerData; }
    int32_t GetNextState() const { return m_nextState; }
    // The guy fawkes effect's blast at the point, of the radius.
    virtual void OnGuyFawkes(const float* point, float radius);
    // Gives up the turret the AI mans or was going to.
    virtual void LeaveTurret();
    // Leaves its squad (the controller is let go).
    virtual void LeaveSquad();
    // Takes its place at the controller's reference point: seated (state
    // 220) or standing (222); the group keeps the squad from colliding.
    void JoinSquad(int32_t group, const char* refPoint, Object* controller, bool sit, uint32_t killTrigger,
                   uint32_t deathTrigger, uint32_t tag);
    // The scent trail: points left while following a target, at most 101
    // (a point added to a trail of more than 100 empties it first). It
    // exists only while enabled.
    void EnableScentTrail(bool on);
    void AddScentPoint(const float* point);
    // Takes the first point equal to the given one out of the trail.
    void RemoveScentPoint(const float* point);
    void ClearScentTrail();
    // The object seen from the point lies within the angle (degrees) of the
    // direction (x-y; the angle factor is 57.339447).
    static bool IsWithinAngle(Object* object, const float* direction, const float* from, float degrees);
    int32_t GetScentPointCount() const;
    bool GetScentPoint(int32_t index, float* out) const;
    // Friction 0, the march loop from a random point, state 220.
    void SquadSitDown();
    // The friction of the behaviour's material ("material", "friction").
    void RestoreFriction();
    // Lets a charge go: the dormant bit is cleared.
    void ClearDormant() { m_flags &= ~AI_HOLDING; }
    Object* GetSquadController() const { return m_squadController; }
    const char* GetSquadRefPoint() const { return m_squadRefPt; }
    int32_t GetAlertGroup() const { return m_alertGroup; }
    // Walks to a point ahead, turned by up to 45 degrees, each axis drawn in [minimum, maximum].
    virtual void WanderAhead(float minimum, float maximum);
    // Makes the marker the AI's current spline, holding a reference on it.
    virtual void SetSpline(MarkerObject* head);
    // The bookkeeping of every death, once: statistics, score, the alert
    // group, the squad, the death trigger.
    virtual void HandleDeath(DamageRecord* record);
    // The distances between which the character fires.
    virtual void SetFiringRange(float minimum, float maximum);
    void ResetFireCounts();
    void PlayMoveAnim();
    void PlayIdleBase();
    void PlayAttentionIdle();
    void AimTorso(float angle);
    void UpdateTurnInPlace();
    void CheckFalling();
    bool IsCoverIntact(Object* object) const;
    Object* FindTarget(float range, Object* blocking, bool skipInterest);
    // The owner of the nearest point of interest the AI hears (x-y), its distance squared into best.
    Object* NearestInterest(float* best);
    void ScanForTargets(float range, Object* blocking);
    // The point lies within 65 degrees of the manned turret's forward (x-y).
    bool WithinTurretArc(const float* point);
    bool HasClearShot(const float* eye, Object* target, Object* ignore);
    // The object's reference point of the name ("ref_hit_00"), or its location.
    void GetAimPoint(float* out, Object* object, const char* name);
    void ChooseNextAction(int32_t flag, Object* object);
    void ResumeFight(bool allowCharge);
    // A firing slot when the level limits them (or a wait for one); with
    // special, a class's special attack may take the place of firing.
    void TakeFiringSlot(bool special);
    // Behind a barricade: the window idle and its reload state; holding a
    // position: the stand and the guard. False when neither applies.
    bool HoldBehindCover();
    // Lets the objects of the hit list go, then the list itself.
    void ReleaseHitList();
    // Puts the object into the hit list once (with a reference).
    void AddToHitList(Object* object);
    bool IsInHitList(Object* object) const;
    void ResumeAfterCover();
    void LeaveFiringSlot();
    // Whether the firing slots leave room for one more (or have no limit).
    bool FiringSlotFree();
    // Whether the AI's template holds the animation of the type.
    bool HasAnimType(int32_t type);
    bool CanTakeOverSlot();
    bool TryPartnerFight();
    bool TryHandToHand();
    void QueueAlert(Object* attacker, int32_t group);
    void CheckGuardLeash();
    // Runs scared at the target (or the one it has, or the player) with a long scan: the sticky-bomb rush.
    void RushToTarget(Object* target);
    void UpdateMountedGun();
    // Turns the mounted gun a share of the way toward the target, its loop sound running while it turns.
    void TurnMountedGun();
    void HandleCollisionEvent();
    void SetJetpack(bool on);
    // Picks a marker spline of the tag range and follows it (fly: a direct
    // goal; walkDirectly: an exact goal; else a planned path).
    void FollowSplineGroup(uint32_t tagMin, uint32_t tagMax, int32_t sequenceMin, int32_t sequenceMax,
                           bool fly = false, bool walkDirectly = false);
    // The marker boss's next marker: a random tag, a sequence avoiding the last two.
    void MarkerBossNextPoint();
    // Falls into the level (marker sequences 0 to max of the tag, the player as target), then BullyEnd.
    void DropIn(int32_t sequenceMax, uint32_t tag);
    // Falls, then BullyAlert.
    void StartFall();
    // Goes to the building's "ref_exit_00" to answer an alarm.
    void ExitToAlarm(uint32_t tagMin, uint32_t tagMax, int32_t alertGroup, Object* building);
    // Joins the army's breach run while there is room in it.
    bool JoinBreachRun();
    bool IsObstacleMarked() const { return (m_flags & AI_OBSTACLE_MARKED) != 0; }
    int32_t GetMarkerLastSequence() const { return m_markerLastSequence; }
    int32_t GetMarkerLastSequence2() const { return m_markerLastSequence2; }
    Object* GetWindowObject() const { return m_windowObject; }
    void StartICSequence(Object* object, int32_t value1, int32_t value2, void* record, const char* name,
                         uint32_t tags, int32_t mode);
    // Leaves a building through its exit spot toward the markers (or into the
    // open): the troop takes the spot, walks out through it and frees it.
    void ExitBuilding(HidingObject* building, int32_t spot, uint32_t markerTagMin, uint32_t markerTagMax,
                      uint32_t alertGroup, int32_t sequenceMin, int32_t sequenceMax, uint32_t deactivateTag);
    // Takes the window spot, holds there, keyframed at the spot's approach point.
    void OccupyWindow(int32_t spot, HidingObject* building);
    // Runs out of a burning ruin through its exit spot (the troop takes the spot).
    void FleeBurningBuilding(HidingObject* building, int32_t spot);
    // A ballistic jump towards the player; removed when not below it.
    void LeapAtPlayer();
    // Flung in a ballistic flight to a point 40 to 60 units beyond (or, by
    // chance or with side, before) the source, turned by up to the spread.
    void LaunchAwayFrom(Object* source, float speedFactor, float spreadDegrees, bool side = false);
    // Kills the other object by flinging it away from the AI.
    static void FlingObject(GenericAIObject* ai, Object* other, bool noFling);
    // The death animation of the AI's condition and the fade after it.
    void StartDeathAnim();
    // May throw a pickup towards the player (the "pickup_drop_percent" chance).
    void DropPickup();
    // The melee blow at the target when it is nearer than the range (x-y).
    void MeleeHit(Object* target, float range);
    // Hides an object (no drawing, no collision, out of the target lists) or shows it again.
    static void HideObject(Object* object);
    static void ShowObject(Object* object);
    // The troops of the army now in play.
    static int32_t CountArmyTroops();
    // Launches the projectile template from the bone at the target's aim point;
    // with stick it is attached to the target (a character's sticky bomb).
    void ThrowAtTarget(const char* bone, const char* templateName, bool stick);
    // The share of the spread a shot at squared x-y distance d2 takes: 0.1
    // within a, all of it beyond b, in proportion between.
    static float ShotSpreadScale(float d2, float a, float b);
    // The maximum of a tag range from data, at most 64 tags above the minimum.
    static uint32_t BoundedTagMax(uint32_t minimum, uint32_t maximum);
    // Falls from a scripted animation into nextState (keepTypes: the types
    // playing now come back after it, else the stand).
    void FreeFall(int32_t nextState, bool keepTypes);
    // Whether a cannon may engage the target; the scripted animation's
    // full playback; the ladder the AI carries let go.
    virtual bool CanTurretEngage(Object* target);
    // One step of turret fire with the four fire and four idle types (the
    // machine gun blends them by u and v; the cannon plays the first alone
    // and finishes its cycle); true when firing this frame.
    bool FireTurretBurst(const int32_t* fire, const int32_t* idle, float u, float v);
    // A gunner's shot through the turret at the point (asked first, as the
    // turret wants; a shown shot is only the muzzle flash).
    void FireTurret(class TurretObject* turret, const float* point, Object* target, bool showOnly);
    // The kind of the turret the AI mans: 1 the machine gun, 2 the cannon, 0 none.
    int32_t TurretKind() const;
    virtual void ResumeICPlayback();
    virtual void DropLadderObject(bool keyframed);

    // --- Contacts and collisions -------------------------------------------------------------
    AIContactMemory& GetContactMemory() { return m_contact; }
    // Remembers the touched object (with a reference), the normal and the
    // contact value, for the memory time; the old object's reference goes.
    void RememberContact(Object* touched, const float* normal, const char* value, float seconds);
    // Drops the remembered object and clears the value.
    void ForgetContact();
    // Ignores collisions with the object (holding a reference), or collides with it again.
    void SetNoCollide(Object* object, bool ignore);
    Object* GetNoCollide() const { return m_cObj; }

    int32_t m_voiceHandle = 0;  // the character's voice-cue sound

    // Voice cues (ai_voice.cpp). A line guarded by a shared gap plays only
    // when the gap has passed since the last; passing re-arms it (a new gap
    // between its minimum and maximum).
    static bool VoiceGatePassed(AITimer* timer);
    // The band (of 100 draws each) a uniform draw over the bands falls in.
    static int32_t VoiceBand(int32_t bands);
    // The last line the character said (none yet: null).
    const char* GetLastVoiceLine() const { return m_lastLine; }

  protected:
    // The speaker's voice (0 the first) and its shortest time between plain hurt lines.
    virtual int32_t VoiceIndex() const { return 0; }
    virtual float HurtGap() const { return 4.0f; }
    // Says a line of the voice's list (per-voice lists of names), drawn by
    // band or shuffled; the handle, when given, keeps the sound.
    const char* SpeakUniform(const void* lists, int32_t* handle, bool attached);
    const char* SpeakShuffled(void* shuffles, int32_t* handle);
    // Plays the line attached to the speaker or where it stands.
    void Speak(const char* name, int32_t* handle, bool attached);
    // A plain hurt line, at most one in the gap (seconds).
    void SayHurtAfter(const void* lists, float gap);
    // A sticky-bomb scream when the death gap has passed, else a general one.
    void StickyScream(const void* lists);
    static AITimer* SpeechGap();
    static AITimer* DeathGap();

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
    static void SetAIFlag(uint32_t& word, uint32_t bits, bool on) {
        word = on ? (word | bits) : (word & ~bits);
    }

    // The mode of Init ("mode"): false when it deactivated the object.
    bool ApplyMode(const void* propertyTable, const void* const* instanceValues);
    // Removes the object at once (a mode that cannot run).
    void Deactivate();
    // The layered stand, and the reload and firing stances (weights m_u, m_v).
    void PlayStand();
    void PlayReloadStance();
    void PlayFireStance();
    // Faces the point (x-y), turning at rate 16; true once facing it.
    bool Face(const float* point);
    void Anchor() { SetAnchorFlag(true); }
    void Stop();
    void DropTarget();
    bool AnimationFinished() const;
    float XYDistanceSquaredTo(Object* other);
    // The Object's kill: removal with the death effects, never this class's Kill.
    void Die(DamageRecord* record);

    // Per-frame steps (ai_update.cpp).
    // Every class's update first sets its body's speed trap (when it has one)
    // to look ahead one physics substep of this frame.
    void SetSpeedTrapStep();
    bool UpdatePrologue(float dt);
    void UpdateEpilogue();
    void DispatchState(float dt);
    void StepIdle(float dt);
    void StepWaitAtLastSeen(float dt);
    void StepFireFromStance(float dt);
    void StepHandToHand(float dt);
    void StepGoToFightPartner(float dt);
    void StepApproachFightSpot(float dt);
    void StepFightDone(float dt);
    void StepThrowGrenade(float dt);
    void StepWaitForFiringSlot(float dt);
    void StepStartSpline(float dt);
    void StepAlerted(float dt);
    void StepWander(float dt);
    void StepRunToCover(float dt);
    void StepEnterCover(float dt);
    void StepReloadStance(float dt);
    void StepTakeCover(float dt);
    void StepInCover(float dt);
    void StepAdvance(float dt);
    void StepWanderWalk(float dt);
    void StepStickyBombRush(float dt);
    void StepReturnToStart(float dt);
    void StepTaunt(float dt);
    void StepHold(float dt);
    void StepGuard(float dt);
    void StepGuardFall(float dt);
    void StepStand(float dt);
    void StepTurnToStand(float dt);
    void StepLeaveBuilding(float dt);
    void StepWalkFromBuilding(float dt);
    // The marker, turret, barricade, climb and scripted states (ai_states_scripted.cpp).
    void StepGoToSpline(float dt);
    void StepOnSpline(float dt);
    void StepTimedHold(float dt);
    void StepPlayIC(float dt);
    void StepStopIC(float dt);
    void StepTurretBoard(float dt);
    void StepWaitTrigger(float dt);
    void StepGoToClimb(float dt);
    void StepPlaceLadder(float dt);
    void StepClimbIC(float dt);
    void StepFlee(float dt);
    void StepGoToPickup(float dt);
    void StepGoToTurret(float dt);
    void StepWalkFromTurret(float dt);
    void StepManTurret(float dt);
    void StepGoToBarricade(float dt);
    void StepBarricadeReload(float dt);
    void StepBarricadeHide(float dt);
    void StepBarricadeAim(float dt);
    void StepBarricadePeek(float dt);
    void StepFawkesGather(float dt);
    void StepWaitThenTarget(float dt);
    void StepBossWait(float dt);
    void StepBossMove(float dt);
    void StepBossShoot(float dt);
    void StepBullyPeasant(float dt);
    void StepBullyAlert(float dt);
    void StepBullyEnd(float dt);
    // On a spline: breaks off for a target found (freeing the marker unless on
    // a strict patrol or leading a squad); true when it did.
    bool BreakOffSpline(float dt);
    void FreeSplineMarker();
    // The end of a spline: the scared run, the marker and the patrol are let go.
    void EndSpline();
    // No spline any more: hold, or look for cover.
    void SplineLost();
    // Locks the AI into the turret's seat and starts manning it (state 125).
    void MountTurret(class TurretObject* turret);
    // Behind a barricade that fell below a quarter of its health: out and on.
    bool BarricadeLost();
    void ScanFromBarricade();
    bool SeesTargetFromBarricade();
    void FaceHideDirection();
    // Places the AI by the IC animation's node at the IC time (the rotation
    // is set, the position is reached through the velocity).
    void PlaceByICAnim();
    // The bully's line: a peasant's (byPeasant) or the soldier's own.
    const char* BullyLine(bool* byPeasant);
    // The ragdoll state: the bodies take over from the animation, then the fade.
    void StepRagdoll();
    // The death fade: the timer runs down; the body fades over its last
    // m_deathFadeTime seconds and is removed at 0 (at once without a fade time).
    void UpdateDeathFade();
    // The hit-reaction and death states (ai_damage.cpp).
    void StepAllFoursHit(float dt);
    void StepDown(float dt);
    void StepGetUp(float dt);
    void StepHitLight(float dt);
    void StepHitHeavy(float dt);
    void StepLongHitRecover(float dt);
    void StepDeathAnim(float dt);
    void StepLeap(float dt);
    void StepLeapFall(float dt);
    void StepDeathFall(float dt);
    void StepFlung(float dt);
    // The airborne, jet-pack, sticky-bomb, squad, topsy-turvy and monk states
    // (ai_states_air.cpp). Falling lasts until the body touches something,
    // then lands into m_nextState; one allowed to opens a parachute.
    void StepFalling(float dt);
    void OpenParachute();
    void StepJetTurn(float dt);
    void StepJetApproach(float dt);
    void StepJetLaunch(float dt);
    void StepJetCruise(float dt);
    void StepJetDescend(float dt);
    void StepJetGlide(float dt);
    void StepJetSteer(float dt);
    void StepJetGlideLand(float dt);
    void StepJetLand(float dt);
    void StepCoverReload(float dt);
    void StepJetResume(float dt);
    void StepJetHopToTarget(float dt);
    void StepJetHop(float dt);
    void StepFleeScare(float dt);
    void StepStuckBombPanic(float dt);
    void StepSquadSit(float dt);
    void StepSquadStand(float dt);
    void StepTopsyFloat(float dt);
    void StepTopsyFall(float dt);
    void StepTopsyHang(float dt);
    void StepTopsyJetpackFall(float dt);
    // Lets the topsy-turvy float end in a fall to death.
    void ReleaseTopsy();
    void StepArriveFading(float dt);
    void StepThrowBaskets(float dt);
    void StepSummonTurn(float dt);
    void StepSummon(float dt);
    void StepLevitateEnd(float dt);
    // The glove's pull and the flight to the object of a kind-0x800 hit
    // (ai_states_hit_death.cpp).
    void StepPulled(float dt);
    void StepWsbhFlee(float dt);
    void StepWsbhHold(float dt);
    // Queues a force through the index that steers the velocity to the one wanted.
    void SteerToVelocity(const float* wanted, float power, int32_t* index);
    // Turns (as Face does) along the velocity when its x-y speed exceeds the minimum; true once facing.
    bool TurnToVelocity(float minimumSpeed);
    // What an AI does after a hit reaction; lastCase runs when none of the
    // spline, barricade and hold cases applies.
    void RecoverFromHit(void (GenericAIObject::*lastCase)());
    void RecoverLight();
    void RecoverHeavy();
    void RecoverLong();
    void RecoverGetUp();
    // Ends a jet-pack flight of a shot-down trooper.
    void EndJetFlight();
    // The nearest free marker to climb (a planted ladder) or scale (a wall), while there is room.
    bool GoToScalingMarker(bool ladder);
    // Locked to the turret, the boarding animation, out of the target lists: state 103.
    void BoardTurret(Object* turret, const char* animation);
    // The ordinary damage of a hit that passed the special kinds.
    void TakeOrdinaryDamage(DamageRecord* record);
    // The hit reaction of ordinary damage; true when one started.
    bool StartHitReaction(const DamageRecord& record, float before, float after);
    // Follows the path one step and plays the move animation; true when the path ended.
    bool FollowPathStep();
    void DetonateStickyBomb();
    // Drops the target and chooses what to do next (chasing it when it may).
    void LoseTarget();
    // After a hand-to-hand move or a taunt: guard, or back to cover.
    void ReturnAfterMove();
    void ReleaseFightPartner();
    // Fight spot of the partner: its "ref_fight_00" point mirrored through it.
    bool FightSpot(Object* partner, float* out);

    using StateStep = void (GenericAIObject::*)(float dt);
    struct StateEntry {
        int32_t state;
        StateStep step;
    };
    static const StateEntry kStateSteps[];

    // --- Members, in declaration order (saved unless marked) ---------------------------------
    int32_t m_state = AI_STATE_NONE;
    AIContactMemory m_contact;  // unsaved
    float m_scoreValue = 0.0f;  // unsaved
    // Unsaved: false only while the hit list is known to be empty, so that
    // the per-frame KillHitList need not reach the list itself (kept beside
    // the flags the frame reads first). Every way an object joins the list
    // (AddToHitList, a restored save) sets it.
    bool m_hitListMayHold = true;
    float m_lastZ = 0.0f;
    uint32_t m_flags = 0;
    uint32_t m_flags2 = 0;
    uint32_t m_flags3 = 0;
    float m_stateTimer = 0.0f;
    float m_stateTimer2 = 0.0f;
    int32_t m_curAnimType[4] = {AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR};
    float m_retreatTimer = 0.0f;
    int32_t m_nextState = AI_STATE_STOP_IC;
    int32_t m_nextAnimType[4] = {AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR};
    float m_startLoc[3] = {};
    char m_genTxt[32] = {};
    char m_nextAnim[32] = {};
    Object* m_cObj = nullptr;
    int32_t m_cGroup = 0;
    float m_updateLastTime = 0.0f;
    KIV_List* m_hitList = nullptr;
    float m_dirWant[3] = {};
    uint32_t m_triggerDeath = 0;
    int32_t m_triggerData = 0;
    uint32_t m_triggerDeathReceived = 0;
    uint32_t m_objTag = 0;
    Object* m_collisionObj = nullptr;
    float m_collisionLoc[3] = {};
    float m_collisionNormal[3] = {};
    float m_collisionZVel = 0.0f;
    uint32_t m_markerTagMin = 0;
    uint32_t m_markerTagMax = 0;
    int32_t m_markerSequenceMin = 0;
    int32_t m_markerSequenceMax = 0;
    int32_t m_markerLastSequence = 0;
    int32_t m_markerLastSequence2 = 0;
    MarkerObject* m_spline = nullptr;
    int32_t m_alertGroup = 0;
    float m_alertTimer = 0.0f;
    Object* m_alertTarget = nullptr;
    float m_u = 0.5f;
    float m_v = 0.5f;
    Object* m_target = nullptr;
    int32_t m_clipsMin = 1, m_clipsMax = 1;
    float m_clipDelayMin = 0.0f, m_clipDelayMax = 0.0f;
    int32_t m_roundsMin = 1, m_roundsMax = 1;
    int32_t m_burstMin = 1, m_burstMax = 1;
    float m_burstDelayMin = 0.0f, m_burstDelayMax = 0.0f;
    int32_t m_clipCount = 0;
    int32_t m_burstCount = 0;
    int32_t m_roundCount = 0;
    int32_t m_closeCount = 0;
    float m_projSpeed = 0.0f;
    float m_clipDelay = 0.0f;
    float m_burstDelay = 0.0f;
    float m_firingRangeMin = 0.0f;
    float m_firingRangeMax = 0.0f;
    float m_firingRange = 0.0f;
    float m_scanDistance = 0.0f;
    float m_hearDistance = 0.0f;
    float m_inaccuracyHeight = 0.0f;
    float m_inaccuracyXY = 0.0f;
    float m_accuracyMin = 0.0f;
    float m_accuracyMax = 0.0f;
    float m_accuracyInfiniteMin = 0.0f;
    float m_accuracyInfiniteMax = 0.0f;
    float m_h2hMin = 20.0f;
    float m_h2hMax = 10.0f;
    KIV_List* m_targetList = nullptr;
    KIV_List* m_ignoreList = nullptr;
    float m_targetLastLoc[3] = {};
    float m_lastLocTimer = 0.0f;
    WeaponBag m_weaponBag;
    Object* m_projectile = nullptr;
    uint32_t m_priorityTagMin = 0;
    uint32_t m_priorityTagMax = 0;
    float m_torsoRotation = 0.0f;
    Object* m_pickup = nullptr;
    float m_pickupMaxDist = 0.0f;
    int32_t m_pickupPCT = 0;
    Object* m_wsbh = nullptr;
    float m_topsyZLoc = 0.0f;
    float m_topsyTimer = 0.0f;
    float m_topsyDuration = 0.0f;
    Object* m_windowObject = nullptr;
    int32_t m_twiglets = 0;
    float m_bofAntiGravity = 0.0f;
    Object* m_bully = nullptr;
    float m_fallTimer = 1.0f;
    Object* m_parachute = nullptr;
    Object* m_turret = nullptr;
    int32_t m_stigClipsMin = 0, m_stigClipsMax = 0;
    float m_stigClipDelayMin = 0.0f, m_stigClipDelayMax = 0.0f;
    int32_t m_stigRoundsMin = 0, m_stigRoundsMax = 0;
    int32_t m_stigBurstMin = 0, m_stigBurstMax = 0;
    float m_stigBurstDelayMin = 0.0f, m_stigBurstDelayMax = 0.0f;
    float m_stigFireDelayMin = 0.0f, m_stigFireDelayMax = 0.0f;
    int32_t m_forgeClipsMin = 0, m_forgeClipsMax = 0;
    float m_forgeClipDelayMin = 0.0f, m_forgeClipDelayMax = 0.0f;
    int32_t m_forgeRoundsMin = 0, m_forgeRoundsMax = 0;
    int32_t m_forgeBurstMin = 0, m_forgeBurstMax = 0;
    float m_forgeBurstDelayMin = 0.0f, m_forgeBurstDelayMax = 0.0f;
    float m_forgeFireDelayMin = 0.0f, m_forgeFireDelayMax = 0.0f;
    float m_stigMultiplier = 0.0f;
    float m_forgeMultiplier = 0.0f;
    Object* m_hideObj = nullptr;
    float m_hideDir[3] = {};
    int32_t m_hideRef = 0;
    Object* m_lastHideObj = nullptr;
    Object* m_lastHideObj2 = nullptr;
    Object* m_lastHideObj3 = nullptr;
    int32_t m_hideCount = 0;
    float m_reloadLoc[3] = {};
    float m_hideLoc[3] = {};
    float m_initialDist = 0.0f;
    float m_movePower = 0.0f;
    float m_moveSpeed = 0.0f;
    float m_limpSpeed = 0.0f;
    int32_t m_limpPCT = 0;
    float m_patrolSpeed = 0.0f;
    struct ScentTrail* m_scentTrail = nullptr;  // unsaved; exists while enabled
    float m_scentLastLoc[3] = {};
    SpeedInfo m_moveSpeedInfo{};
    SpeedInfo m_limpSpeedInfo{};
    Object* m_squadController = nullptr;
    char m_squadRefPt[32] = {};
    float m_allFoursPCT = 0.0f;
    float m_longHitPCT = 0.0f;
    float m_hitLevel1 = 0.0f;
    float m_hitLevel2 = 0.0f;
    float m_deathTimer = 0.0f;
    float m_deathFadeTime = 0.0f;
    float m_hitDir[3] = {};
    int32_t m_hitBody = 0;
    float m_hitScale = 0.0f;
    float m_ragdollDamage = 0.0f;
    int32_t m_ix = 0;
    int32_t m_iy = 0;
    ICData m_icData{};
    Object* m_icObject = nullptr;
    Object* m_altICObject = nullptr;
    float m_turboFwdMaxSpeed = 0.0f;
    float m_turboForce = 0.0f;
    float m_turboTime = 0.0f;
    float m_turboAntiGravity = 0.0f;
    float m_turboGlideFwdMaxSpeed = 0.0f;
    float m_turboGlideZVel = 0.0f;
    float m_turboGlideXYVel = 0.0f;
    float m_turboGlidePower = 0.0f;
    float m_turboGlideAntiGravity = 0.0f;
    Object* m_jetpack = nullptr;
    int32_t m_jumpForceIndex = -1;
    uint32_t m_jumpTag = 0;
    float m_jumpMaxDistance = 0.0f;
    float m_jumpMinDistance = 0.0f;
    float m_airDamage = 0.0f;
    float m_airDamageMax = 0.0f;
    uint8_t m_firstTimeslice = 0;
    uint8_t m_dropNothing = 0;
    int32_t m_dropSpecificItem = -1;
    float m_dropPickupPct = 0.0f;
    float m_baseDefendTimer = 0.0f;
    int32_t m_gunLoopSound = 0;  // unsaved
    int32_t m_crySound = 0;      // unsaved
    int32_t m_whooshSound = 0;   // unsaved: the whoosh of a flung body
    int32_t m_eventSound = 0;    // unsaved: the looping sound an animation event started
    const char* m_lastLine = nullptr;  // unsaved: the last voice line said
    char m_sndICBoneName[32] = {};
    float m_hurtLastTime = 0.0f;
    Object* m_stickyBomb = nullptr;

    // The main animation's finished bit, read once at the start of an update.
    bool m_animationFinished = false;
    // Mirrored plays hand the animation layer a copy of the speed record with
    // its axis negated; the object's own records stay as they are.
    SpeedInfo m_mirroredSpeedInfo{};
    // Which of the AI's own speed records each animation channel ran with,
    // filled as the game is saved (a channel's record pointer points into
    // the AI itself, so the save names it by kind and a load points the
    // channel at the loaded AI's record again).
    int8_t m_channelSpeedKinds[4] = {};
    void RestoreChannelSpeeds();
};
