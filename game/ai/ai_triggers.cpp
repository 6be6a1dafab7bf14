// What a waiting AI does when its trigger comes, and the IC animations:
// scripted animations that move the whole character.
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/level/level_assets.h"
#include "game/levelobjects/marker_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr uint32_t kSilentKill = DAMAGE_LEFT_WORLD;
// These numbers must match the entries of kStateSteps in ai_update.cpp: 271 runs StepBossMove, 100
// StepPlayIC and 171 StepPlaceLadder. A number without an entry would leave the AI in a state that
// does nothing.
constexpr int32_t kBossMoveState = 271;
constexpr int32_t kPlayICState = 100;
constexpr int32_t kPlaceLadderState = 171;
constexpr uint32_t kICChannelFlags = 0x80;

void Still(Object* object) {
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    object->SetLinearVelocity(kStill);
}

}  // namespace

// --- Triggers -------------------------------------------------------------------------------------

bool GenericAIObject::OnTrigger(Object* sender, uint32_t tag) {
    // Tag 0 matches nothing, so an AI whose m_triggerData was cleared cannot be set off here. The
    // base class gets the trigger in either case.
    if (tag != 0 && int32_t(tag) == m_triggerData) {
        TriggerActivate(nullptr);
    } else if (tag != 0 && tag == m_triggerDeathReceived && !IsDead()) {
        DamageRecord record{};
        record.flags = kSilentKill;
        record.part = -1;
        Kill(&record);
    }
    Object::OnTrigger(sender, tag);
    return false;
}

// The modes are tried in order and the first that matches is the only one to act, so a scared flag
// wins over fire, charge, markers and the IC mode. An enemy's m_triggerData is cleared at the end,
// which also stops AttackTarget from triggering it again; the player's side keeps it and can be
// set off repeatedly.
bool GenericAIObject::TriggerActivate(Object* object) {
    m_flags3 &= ~AI3_NO_TRIGGER_DAMAGE;
    SetKeyframed(false);
    const bool playerSide = IsPlayerSide();
    if (m_state == AI_STATE_BOSS_WAIT) {
        MarkerBossNextPoint();
        PlayAnimType(AI_ANIM_RUN, true, false, false, false, 0);
        SetState(kBossMoveState);
    } else if ((m_flags2 & AI2_TRIGGER_SCARED) != 0) {
        // 3: by mode.
        m_flags &= ~(AI_HOLDING | AI_MARKER_STARTLOC);
        m_flags |= AI_SCARED_RUN;
        m_flags2 &= ~(AI2_MARKER_PATROL | AI2_STRICT_PATROL);
        FollowSplineGroup(m_markerTagMin, m_markerTagMax, 0, 0);
    } else if ((m_flags2 & AI2_TRIGGER_FIRE) != 0) {
        if (Object* target = FindByTag(SystemList(OBJLIST_ALL), m_objTag)) {
            m_inaccuracyXY = m_inaccuracyHeight = 0.0f;
            SetTarget(target, 1);
            // From here on IsTargetInRange says yes at any distance while the target lives, and
            // ScanForTargets leaves it alone.
            m_flags2 |= AI2_FIXED_TARGET;
        }
    } else if ((m_flags2 & AI2_TRIGGER_CHARGE) != 0) {
        AlertToTarget(object);
    } else if (m_markerTagMin != 0) {
        FollowSplineGroup(m_markerTagMin, m_markerTagMax, 0, 0);
    } else if ((m_flags2 & AI2_TRIGGER_IC) != 0) {
        // A dead partner decides the outcome: with m_icObject dead the AI is flung to its death,
        // with m_altICObject dead it holds its place, and with neither dead the stored animation
        // plays.
        if (m_icObject != nullptr && m_icObject->IsDead()) {
            DieFlung(nullptr, true);
        } else if (m_altICObject != nullptr && m_altICObject->IsDead()) {
            Hold<Object>(m_altICObject, nullptr);
            HoldPosition(0, 1);
            if (m_icObject != nullptr) {
                m_flags |= AI_LEDGE_DEATH;
                SetKeyframed(true);
                m_flags2 |= AI2_WINDOW;
                // The partner that is left becomes the AI's window object. It must be held here
                // before m_icObject lets go of it, and when it dies UpdatePrologue flings the AI
                // out.
                Hold(m_windowObject, m_icObject);
                Hold<Object>(m_icObject, nullptr);
            }
        } else {
            PlayICAnim(m_genTxt, AI_STATE_STOP_IC);
        }
    } else if (m_triggerData != 0 && !playerSide) {
        KIV_DebugPrint("Unknown Trigger Mode\n%s\nTrigger %d\nIgnoring Trigger", GetTemplateName(), m_triggerData);
    }
    // 4: an enemy reacts to its trigger once.
    if (!playerSide) m_triggerData = 0;
    return playerSide;
}

// --- IC animations --------------------------------------------------------------------------------

void GenericAIObject::StartICSequence(Object* icObject, int32_t trigger, int32_t lineOfSight, void*,
                                      const char* name, uint32_t altTag, int32_t animFlags) {
    Hold(m_icObject, icObject);
    if (altTag != 0) Hold(m_altICObject, FindByTag(SystemList(OBJLIST_ALL), altTag));
    m_flags2 |= AI2_TRIGGER_IC;
    if (lineOfSight != 0) m_flags2 |= AI2_TRIGGER_LOS;
    m_triggerData = trigger;
    // The name may be m_genTxt itself, and snprintf from a buffer into itself is undefined, so
    // that case is skipped. With a null name the text already stored is played.
    if (name != nullptr && name != m_genTxt) std::snprintf(m_genTxt, sizeof(m_genTxt), "%s", name);
    if (animFlags != 0) Object::PlayAnimation(uint32_t(animFlags) | 0x80, this, -1, m_genTxt, nullptr, 0.0f, 0.0f, false);
    SetState(AI_STATE_WAIT_TRIGGER);
}

void GenericAIObject::PlayICAnim(const char* name, int32_t nextState) {
    if (name == nullptr) return;
    // 2 first: without the animation nothing can play, and nothing is changed.
    ObjectSystem* system = System();
    const ANM_Anim* anim = system != nullptr ? system->FindAnim(name) : nullptr;
    if (anim == nullptr) {
        KIV_DebugPrint("AI : Can't find IC Anim\n%s\n%s", GetTemplateName(), name);
        return;
    }
    std::snprintf(m_icData.m_animName, sizeof(m_icData.m_animName), "%s", name);
    GetRootTransform(&m_icData.m_startTransform);
    GetTransform(&m_icData.m_instanceTransform);
    m_flags2 &= ~AI2_IC_INTRO;
    m_icData.m_time = m_icData.m_timeLast = 0.0f;
    m_icData.m_pAnim = anim;
    m_icData.m_icFlags |= IC_PLAYING;
    SetKeyframed(false);
    // Kept for StopICAnim, which enters this state when it ends the animation.
    m_nextState = nextState;
    SetState(kPlayICState);
    // 5: a carried ladder is planted in front of the carrier.
    if ((m_flags & AI_OWNS_MARKER) != 0 && m_icData.m_pLockedObject != nullptr) {
        Object* ladder = m_icData.m_pLockedObject;
        DropLadderObject(false);
        KIV_Matrix root;
        GetRootTransform(&root);
        ladder->SetTransform(false, &root);
        float at[3], right[3], forward[3];
        ladder->GetLocation(at);
        ladder->GetRightAxis(right);
        ladder->GetForward(forward);
        // A ladder at (100, 200, 0) with right along x and forward along y ends at (100.458,
        // 224.015, 12.894). DropLadderObject only unlocked it; m_pLockedObject still holds it
        // until ClimbPlantedLadder lets go.
        for (int i = 0; i < 3; ++i) at[i] += right[i] * 0.458f + forward[i] * 24.015f;
        at[2] += 12.894f;
        ladder->SetPosition(false, at);
        Object::PlayAnimation(kICChannelFlags, ladder, -1, "mover_ladder_plant", nullptr, 0.0f, 0.0f, false);
        if (auto* carried = dynamic_cast<GenericAIObject*>(ladder)) carried->PlayICAnim("mover_ladder_plant", 0);
    }
    m_flags2 &= ~AI2_STRICT_PATROL;
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "ic %u %s", unsigned(GetDebugNumber()), name);
        DebugChannel_Note(line);
    }
}

void GenericAIObject::StopICAnim(bool zeroVelocity) {
    if (IsDead() || !IsPlayingICAnim()) return;
    if (Object* partner = m_icData.m_pTarget) {
        // The partner may hold this AI in return and stop it in turn. Clearing m_pTarget before
        // the call ends that exchange, and the extra reference keeps the partner valid once Hold
        // has let go of it.
        partner->AddReference();
        Hold<Object>(m_icData.m_pTarget, nullptr);
        m_flags &= ~AI_HAND_TO_HAND;
        if (auto* other = dynamic_cast<GenericAIObject*>(partner); other != nullptr && !other->IsDead())
            other->StopICAnim(true);
        partner->DropReference();
    }
    m_icData.m_looping = m_icData.m_loopSnap = 0;
    KIV_Matrix at;
    GetTransform(&at);
    // Cleared before the next state starts: ClimbPlantedLadder plays another IC animation and sets
    // IC_PLAYING and IC_BOUND anew, which a later clearing would wipe out.
    m_icData.m_icFlags &= ~(IC_PLAYING | IC_BOUND | IC_PAIRED);
    m_flags2 &= ~AI2_IC_STOPPED;
    // 3: the pose's end point becomes the object's position.
    SetTransform(false, &at);
    SetCollisionLayer(0x170001, nullptr);
    if (zeroVelocity) {
        CancelMoveForce();
        CancelTurnForce();
        Still(this);
    }
    m_flags &= ~AI_HAND_TO_HAND;
    if (m_nextState == kPlaceLadderState)
        ClimbPlantedLadder(true);
    else
        SetState(m_nextState);
}

void GenericAIObject::ResumeICPlayback() {
    if (!IsPlayingICAnim() || (m_icData.m_icFlags & IC_BOUND) != 0) return;
    const float length = AnimLength(m_icData.m_pAnim);
    // Playback joins at the point the IC clock has reached: a time of 1.5 in a clip of length 6
    // gives 0.25. A clip without length starts at 0.
    const float start = length > 0.0f ? m_icData.m_time / length : 0.0f;
    Object::PlayAnimation(0x200, this, -1, m_icData.m_animName, nullptr, 0.25f, start, true);
    m_icData.m_icFlags |= IC_BOUND;
}

void GenericAIObject::StartPairedIC(GenericAIObject* other, int32_t nextState, int32_t type) {
    if (other == nullptr) return;
    other->SetTarget(this, 1);
    int32_t unused = 0;
    const char* name = other->GetICAnimName(type, &unused);
    other->PlayICAnim(name, nextState);
    Object::PlayAnimation(kICChannelFlags, other, -1, name, nullptr, 0.25f, 0.0f, false);
    // IC_BOUND tells ResumeICPlayback that the clip has been started already, so it is not played
    // a second time.
    other->m_icData.m_icFlags |= IC_BOUND | IC_PAIRED;
    other->SetKeyframed(false);
}

// --- Ladders met by the IC animations -----------------------------------------------------------

void GenericAIObject::DropLadderObject(bool keyframed) {
    Object* ladder = m_icData.m_pLockedObject;
    if (ladder == nullptr) return;
    ladder->Unlock();
    if (keyframed) ladder->SetKeyframed(true);
}

void GenericAIObject::ClimbPlantedLadder(bool quickBlend) {
    CancelMoveForce();
    CancelTurnForce();
    Still(this);
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    SetAngularVelocity(kStill);
    if (m_icData.m_pLockedObject != nullptr) {
        // The spline is marked busy only when a ladder was still held; the hold on that ladder
        // ends right after.
        if (m_spline != nullptr) m_spline->SetInteractionBusy(true);
        Hold<Object>(m_icData.m_pLockedObject, nullptr);
    }
    m_weaponBag.ShowWeapons(false);
    int32_t next = 0;
    // The answer to type 1 supplies both the clip and, through next, the state that follows it.
    const char* name = GetICAnimName(1, &next);
    PlayICAnim(name, next);
    Object::PlayAnimation(kICChannelFlags, this, -1, name, nullptr, quickBlend ? 0.01f : 0.25f, 0.0f, false);
    m_icData.m_icFlags |= IC_BOUND;
}
