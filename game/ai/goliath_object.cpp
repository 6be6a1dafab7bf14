// The Goliath: dormant until its trigger, then a fireball-throwing cycle
// while it guards; knocked back by heavy hits.
#include "game/ai/goliath_object.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/goliath_fireball.h"
#include "game/ai/steering.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Runs the Goliath from its hidden wait for a trigger to its throwing cycle in Guard. Update steps
// m_localState through 4 (stand), 1 (pick up), 2 (throw) and 3 (turn back), then to 4 again.
// Animation and code share the work: the "turn" event makes the move from 2 to 3, while
// "create_fireball" and "fire" make and launch the fireball. m_fireball is held from its making to
// its launch, and the heading stored by Init steers the cycle. Turret missions leave this cycle
// aside and follow a scripted path with its own reaction to heavy hits.
const SaveTableEntry GoliathObject::CLASS(GoliathObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GoliathObject), 1, GenericAIObject::CLASS(GenericAIObject),
     "GoliathObject"},
    SAVE_MEMBER(GoliathObject, m_localState, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathObject, m_forward, SAVE_DATA, nullptr),
    SAVE_MEMBER(GoliathObject, m_fireball, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

using namespace ai_helpers;

namespace {

// In turret missions a heavy hit is reacted to in state 100, and the reaction moves the Goliath to
// 102.
constexpr int32_t kGoliathHitState = 102;
constexpr int32_t kGoliathReadyState = 100;
constexpr const char* kFireballTemplate = "goliath_fireball";

// Where the fireball sits in the goliath's hand until it is thrown.
constexpr const char* kFireballBone = "ref_shoot_00";
// Init and Damage pass the same two values as plain numbers: 129 for the looping stand, 128 for
// the hit that plays once.
constexpr uint32_t kLoopAnim = 129, kOnceAnim = 128;

}  // namespace

void GoliathObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    Hold<Object>(m_fireball, nullptr);
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
    // A Goliath waiting for its trigger is hidden, keyframed and off target lists 9 and 10;
    // OnTrigger puts back the lists and the visibility. List 8 is left in either case.
    if (m_state == AI_STATE_WAIT_TRIGGER) {
        RemoveFromList(SystemList(OBJLIST_TARGETS_9));
        RemoveFromList(SystemList(OBJLIST_TARGETS_10));
        SetKeyframed(true);
        SetVisible(false);
        if ((m_flags2 & AI2_TRIGGER_IC) != 0) RemoveFromList(SystemList(OBJLIST_AI));
    } else {
        Object::PlayAnimation(129, this, -1, "goliath_stand", nullptr, 0.0f, 0.0f, false);
        // The first pickup waits 1 to 3 seconds; state 4 counts this down.
        m_stateTimer2 = RandRange(1.0f, 3.0f);
    }
    m_localState = 4;
    // Taken once, at placement. Update turns the body away from this heading, so it must not be
    // read afresh each frame.
    GetForward(m_forward);
}

void GoliathObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    GenericAIObject::SetupRigidBody(desc);
    // Set after the base has filled the description, so that this value is the one that stays.
    if (desc != nullptr && m_state == AI_STATE_WAIT_TRIGGER) desc->collisionFilterInfo = 0x20000;
}

bool GoliathObject::OnTrigger(Object* sender, uint32_t tag) {
    // Tag 0 never matches, even when m_triggerData is 0. With m_triggerData 7, only tag 7 reveals
    // the Goliath; the base handler gets every trigger regardless.
    if (tag != 0 && int32_t(tag) == m_triggerData) {
        AddToList(SystemList(OBJLIST_TARGETS_9));
        AddToList(SystemList(OBJLIST_TARGETS_10));
        SetVisible(true);
    }
    return GenericAIObject::OnTrigger(sender, tag);
}

void GoliathObject::Remove() {
    if (Object* fireball = m_fireball) {
        // The extra reference keeps the fireball valid after m_fireball lets go and until its own
        // Remove is done. Only a fireball still in the hand goes with the Goliath; a thrown one
        // was released at launch and flies on.
        fireball->AddReference();
        Hold<Object>(m_fireball, nullptr);
        if (fireball->IsAlive()) fireball->Remove();
        fireball->DropReference();
    }
    GenericAIObject::Remove();
}

void GoliathObject::Damage(DamageRecord* record) {
    if (record == nullptr) return;
    if (IsTurretMission()) {
        // Calls Object's handling directly, passing over GenericAIObject's.
        Object::Damage(record);
        Game* game = g_game;
        const bool breach = game != nullptr && game->m_aiGlobals.armyBreach != 0;
        // IsAlive is asked after the damage is dealt, so a killing blow starts no hurt reaction.
        // The amount must exceed m_hitLevel2: with a level of 50, a hit of 50 does nothing more
        // and 51 staggers.
        if (IsAlive() && m_state == kGoliathReadyState && !breach && (m_icData.m_icFlags & IC_PAIRED) == 0 &&
            record->amount > m_hitLevel2) {
            if (KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr) {
                // The old voice line is stopped before its handle is overwritten, or it could no
                // longer be stopped through it.
                audio->StopSound(&m_voiceHandle, false);
                m_voiceHandle = audio->PlaySoundAuto("GOL50005_Hurt", this, false, 0, 0);
            }
            SetKeyframed(true);
            Object::PlayAnimation(128, this, -1, "goliath_hit_med", nullptr, 0.25f, 0.0f, false);
            static const float kStill[3] = {0.0f, 0.0f, 0.0f};
            SetLinearVelocity(kStill);
            SetState(kGoliathHitState);
        }
        return;
    }
    // Outside turret missions, a Goliath under a squad controller takes no damage at all.
    if (m_squadController == nullptr) GenericAIObject::Damage(record);
}

bool GoliathObject::IsTargetInRange(Object* target, float range) {
    // Under a squad controller no target is in range and AttackTarget does nothing, so the
    // controller's Goliath picks no fights through these calls.
    if (m_squadController != nullptr) return false;
    return GenericAIObject::IsTargetInRange(target, range);
}

void GoliathObject::AttackTarget(Object* object, int32_t alert, int32_t startFight) {
    if (m_squadController == nullptr) GenericAIObject::AttackTarget(object, alert, startFight);
}

void GoliathObject::SetLocalState(int32_t state) {
    // Setting the current step again does nothing, so the debug channel notes changes only.
    if (state == m_localState) return;
    m_localState = state;
    if (DebugChannel_IsActive()) {
        char line[64];
        std::snprintf(line, sizeof(line), "goliath %u throw %d", unsigned(GetDebugNumber()), int(state));
        DebugChannel_Note(line);
    }
}

GoliathFireball* GoliathObject::EnsureFireball() {
    // The cast gives null both for an empty hand and for a held object of another class; either
    // way a new fireball is made.
    if (auto* held = dynamic_cast<GoliathFireball*>(m_fireball)) return held;
    Object* made = CreateObject(nullptr, kFireballTemplate, System(), nullptr, GetSpawnFlags(), nullptr,
                                nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    auto* fireball = dynamic_cast<GoliathFireball*>(made);
    if (fireball == nullptr) {
        // A level without the template (or one of another class) throws nothing.
        if (made != nullptr) made->Remove();
        return nullptr;
    }
    Hold<Object>(m_fireball, fireball);
    fireball->SetOwner(this);
    // Locked to the bone, it follows the hand and ignores contacts until "fire" unlocks it.
    Object::LockObject(kFireballBone, this, fireball, nullptr, 1, LOCK_RELEASE_BODY);
    return fireball;
}

void GoliathObject::OnAnimEvent(const void* anim, const char* keyword, const void* note,
                                int32_t* tokenIndex) {
    if (keyword != nullptr && strcasecmp(keyword, "create_fireball") == 0) {
        EnsureFireball();
        return;
    }
    if (keyword != nullptr && strcasecmp(keyword, "turn") == 0) {
        // Ends the aiming of step 2, which has no other way out in Update.
        SetLocalState(3);
        return;
    }
    if (keyword == nullptr || strcasecmp(keyword, "fire") != 0) {
        GenericAIObject::OnAnimEvent(anim, keyword, note, tokenIndex);
        return;
    }
    // Makes a fireball now if "create_fireball" never came, so the throw does not depend on that
    // earlier event.
    GoliathFireball* fireball = EnsureFireball();
    if (fireball == nullptr) return;
    // Unlocked before the velocity is set, so that it flies freely and its contacts count from
    // here on.
    fireball->Unlock();
    fireball->AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    float from[3], goal[3];
    fireball->GetLocation(from);
    if (m_target != nullptr) {
        m_target->GetLocation(goal);
    } else {
        float forward[3];
        GetLocation(goal);
        GetForward(forward);
        // Without a target it throws straight ahead to the firing range, at the fireball's own
        // height. From (10, 0) facing (1, 0) with a range of 50, the goal is (60, 0).
        goal[0] += forward[0] * m_firingRange;
        goal[1] += forward[1] * m_firingRange;
        goal[2] = from[2];
    }
    float antiGravity = 1.0f;
    fireball->GetAntiGravity(&antiGravity);
    float velocity[3];
    // The arc is worked out with the fireball's own gravity scale and speed; a scale of 0.5 gives
    // half of kGravity.
    CalcLaunchVelocity(velocity, from, goal, fireball->GetSpeed(), antiGravity * kGravity, false);
    fireball->SetLinearVelocity(velocity);
    if (DebugChannel_IsActive()) {
        char line[160];
        std::snprintf(line, sizeof(line), "fireball %u launch at %.1f %.1f %.1f goal %.1f %.1f %.1f",
                      unsigned(fireball->GetDebugNumber()), double(from[0]), double(from[1]), double(from[2]),
                      double(goal[0]), double(goal[1]), double(goal[2]));
        DebugChannel_Note(line);
    }
    m_flags &= ~(AI_JET_FLIGHT | AI_JET_GLIDE);
    // Lets go of the thrown fireball, so the next cycle makes a new one. The fireball still holds
    // the Goliath as its owner.
    Hold<Object>(m_fireball, nullptr);
}

void GoliathObject::Update() {
    SetSpeedTrapStep();
    const float dt = Dt();
    if (IsTurretMission()) {
        // The shared update is skipped during the pause. Once the animation ends, the Goliath
        // walks, stops being keyframed and goes on with its scripted scene.
        if (m_state == AI_STATE_IC_PAUSE) {
            if (AnimationFinished()) {
                Object::PlayAnimation(kLoopAnim, this, -1, "goliath_walk", nullptr, 0.25f, 0.0f, false);
                SetKeyframed(false);
                SetState(AI_STATE_PLAY_IC);
            }
            return;
        }
        GenericAIObject::Update();
        return;
    }
    if (m_state != AI_STATE_GUARD) {
        // The alert timer is scaled by half the frame time, as the game always did.
        m_alertTimer *= 0.5f * dt;
        GenericAIObject::Update();
        return;
    }
    Anchor();
    ScanForTargets(m_scanDistance, nullptr);
    // The stored heading turned a quarter turn in the ground plane: (1, 0) becomes (0, -1). The
    // Goliath stands side-on like this in every step but the throw.
    const float side[3] = {m_forward[1], -m_forward[0], m_forward[2]};
    // Read once before the switch, so an animation started below is first judged on the next
    // frame.
    const bool finished = AnimationFinished();
    switch (m_localState) {
        case 1:
            TurnTowards(side, 4.0f);
            if (finished) {
                Object::PlayAnimation(kOnceAnim, this, -1, "goliath_fireball_throw", nullptr, 0.25f, 0.0f,
                                      false);
                SetLocalState(2);
            }
            break;
        case 2: {
            // Faces the target while throwing, or the stored heading when there is none.
            float toward[3] = {m_forward[0], m_forward[1], m_forward[2]};
            if (m_target != nullptr) {
                float here[3], there[3];
                GetLocation(here);
                m_target->GetLocation(there);
                for (int i = 0; i < 3; ++i) toward[i] = there[i] - here[i];
            }
            if (TurnTowards(toward, 4.0f)) StopTurning();
            if (m_target == nullptr) ScanForTargets(m_scanDistance, nullptr);
            break;
        }
        case 3:
            TurnTowards(side, 4.0f);
            if (finished) {
                Object::PlayAnimation(kLoopAnim, this, -1, "goliath_stand", nullptr, 0.25f, 0.0f, false);
                m_stateTimer2 = RandRange(1.0f, 3.0f);
                SetLocalState(4);
            }
            break;
        case 4:
        case 5:
            TurnTowards(side, 4.0f);
            m_stateTimer2 -= dt;
            // The timer keeps running below zero while there is no target, so a target that turns
            // up late is answered as soon as the animation allows.
            if (m_stateTimer2 <= 0.0f && finished && m_target != nullptr) {
                Object::PlayAnimation(kOnceAnim, this, -1, "goliath_fireball_pickup", nullptr, 0.25f, 0.0f,
                                      false);
                SetLocalState(1);
            }
            break;
        default:
            break;
    }
}

bool GoliathObject::IsInViewCone(Object* other, float angleDegrees) {
    // In Guard the angle is ignored, so standing side-on hides nothing from it.
    if (m_state == AI_STATE_GUARD) return true;
    return Object::IsInViewCone(other, angleDegrees);
}
