// Damage, death and kill of the AI characters: how a damage record becomes a
// reaction (special kinds, multipliers, friendly fire, hurt cues, limping, hit
// reactions, turning on the attacker), the bookkeeping of a death (once), the
// ways a body leaves (flung, ragdoll, death animation, fall, at once) and the
// hit-reaction and death states that play them out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/steering.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/player/pickup_object.h"
#include "game/player/player_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

// Tested as a mask in Kill, DieFlung and HandleDeath, and it also mutes the death cues.
// HandleDeath still counts a silent death when the body is held through m_wsbh or is playing an IC
// animation.
constexpr uint32_t kSilentKill = DAMAGE_LEFT_WORLD;  // no statistics, no pickup, no alert
constexpr uint32_t kDeadLayer = 0x70001;
constexpr uint32_t kNoReactionLayer = 0x60000;
constexpr uint32_t kFlungLayer = 0x170000;
// Turns a record's push times impactForce into an impulse: a force of 20000 along a unit push
// gives 3000.
constexpr float kImpulseScale = 0.15f;
// Compared with the number of other ragdolls by "greater than": with three lying this body still
// becomes the fourth, with four it dies by animation or at once.
constexpr int32_t kMaxLyingRagdolls = 3;
// Longest wait for a death animation to end (one the model lacks never does).
constexpr float kDeathAnimLimit = 8.0f;

// Behaviours whose deaths are not counted as enemies killed.
bool CountsAsKill(const char* behaviour) {
    // Matched by the whole name. The list affects stats[0] alone; HandleDeath adds the score and
    // enemyKillCount for these behaviours too.
    static const char* const kUncounted[] = {"grunt_fake", "grunt_ladder", "goliath_fireball", "sheep",
                                             "penguin"};
    if (behaviour == nullptr) return true;
    for (const char* name : kUncounted)
        if (std::strcmp(behaviour, name) == 0) return false;
    return true;
}

Game* TheGame() {
    return g_game;
}

// The behaviour name of the object's template ("" without one).
const char* BehaviourOf(const Object* object) {
    // One buffer serves every call, so the returned name holds until the next call and must be
    // copied to be kept. It is emptied first, so an object whose template sets no behaviour does
    // not show the name of the one asked before.
    static char name[32];
    name[0] = '\0';
    object->GetTemplateStringProperty("behavior", name);
    return name;
}

void ReportKill(const Object* victim, const Object* killer) {
    // HandleDeath calls this after adding the victim's score, so the second note already includes
    // this kill.
    if (!DebugChannel_IsActive()) return;
    char line[128];
    std::snprintf(line, sizeof(line), "kill %s by %s", victim->GetTemplateName(),
                  killer != nullptr ? killer->GetTemplateName() : "-");
    DebugChannel_Note(line);
    // The mission's score after the kill: the sum of the positive values, then of the negative.
    if (const Game* game = g_game) {
        std::snprintf(line, sizeof(line), "score %.0f %.0f", double(game->m_missionInfo.score[0]),
                      double(game->m_missionInfo.score[1]));
        DebugChannel_Note(line);
    }
}

// "ai <n> flung at <x> <y> <z>" each frame of a flung body's flight.
void ReportFlungAt(GenericAIObject* ai) {
    if (!DebugChannel_IsActive()) return;
    float at[3];
    ai->GetLocation(at);
    char line[96];
    std::snprintf(line, sizeof(line), "ai %u flung at %.2f %.2f %.2f", unsigned(ai->GetDebugNumber()),
                  double(at[0]), double(at[1]), double(at[2]));
    DebugChannel_Note(line);
}

}  // namespace

// --- Damage --------------------------------------------------------------------------------------

void GenericAIObject::Damage(DamageRecord* record) {
    // The special kinds below are tested in a fixed order and a matching branch ends the call, so
    // a record with several flags acts as the first that matches. Suction on a class that does not
    // react to it falls through to the later tests.
    if (record == nullptr || IsDead()) return;
    const uint32_t kind = record->flags;
    // 2: held by a black hole.
    if ((kind & DAMAGE_SUCTION) != 0 && ReactsToWsbh()) {
        m_alertTimer = 0.0f;
        auto* attached = static_cast<Object*>(record->cause);
        if (attached == nullptr) return;
        // Read before Hold replaces m_wsbh. The first suction record starts the reaction; later
        // ones, while an object is still held, just refresh which object it is.
        const bool had = m_wsbh != nullptr;
        Hold(m_wsbh, attached);
        if (had) return;
        // A chance of 0 makes DropPickup compute 1 - 1 = 0, and no roll is below 0, so a character
        // caught this way leaves no pickup.
        m_dropPickupPct = 0.0f;
        if (IsPlayerSide()) {
            m_topsyTimer = RandRange(0.5f, 1.5f);
            return;
        }
        const bool wasIC = IsPlayingICAnim();
        if (wasIC) StopICAnim(false);
        LeaveTurret();
        Unlock();
        attached->GetLocation(m_hideLoc);
        float here[3];
        GetLocation(here);
        // The flight goal lies 250 units further along the line from the object to the character,
        // measured in the plane. With the object at (0, 0) and the character at (30, 40), the
        // length is 50 and the goal (180, 240). Standing exactly on the object gives no direction,
        // so no goal is set.
        float away[3] = {here[0] - m_hideLoc[0], here[1] - m_hideLoc[1], 0.0f};
        const float length = std::sqrt(away[0] * away[0] + away[1] * away[1]);
        if (length > 0.0f) {
            const float goal[3] = {here[0] + away[0] / length * 250.0f, here[1] + away[1] / length * 250.0f,
                                   here[2]};
            if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
        }
        SetKeyframed(false);
        LeaveHideSpot(false);
        // Saved before AI_HOLDING is cleared two lines down; the choice between holding and
        // fleeing needs the old value.
        const bool holding = (m_flags & AI_HOLDING) != 0;
        m_flags |= AI_SCARED_RUN;
        m_flags &= ~(AI_HOLDING | AI_MARKER_STARTLOC);
        m_flags2 &= ~AI2_MARKER_PATROL;
        if (holding || wasIC) {
            if (m_icObject != nullptr) SetNoCollide(m_icObject, true);
            m_stateTimer = 0.0f;
            SetState(AI_STATE_WSBH_HOLD);
        } else {
            m_stateTimer = RandRange(1.0f, 1.75f);
            PlayMoveAnim();
            SetState(AI_STATE_WSBH_FLEE);
        }
        return;
    }
    // 3: stunned.
    if ((kind & DAMAGE_SHARK_FIN) != 0) {
        // A gunner keeps its turret and is marked to stay, while others get off. m_turret is
        // tested again further down because LeaveTurret may have run here, and HoldPosition is for
        // a character without a turret.
        if (m_turret != nullptr) {
            if ((m_flags & AI_TURRET_GUNNER) != 0)
                m_flags |= AI_STAYS;
            else
                LeaveTurret();
        }
        Anchor();
        StopTurning();
        m_flags2 |= AI2_STUNNED_HOLD;
        m_flags3 |= AI3_STUNNED;
        SetTarget(record->source, 0);
        if (m_turret == nullptr) HoldPosition(0, 1);
        return;
    }
    // 4: taken by the land shark.
    if ((kind & DAMAGE_SHARK_BITE) != 0) {
        DropPickup();
        if (m_triggerDeath != 0 && System() != nullptr) System()->SendTrigger(this, m_triggerDeath);
        HandleDeath(record);
        // With both times at 0, UpdateDeathFade calls Die the first time StepDeathAnim reaches it:
        // when the bite animation ends, or after kDeathAnimLimit.
        m_deathTimer = m_deathFadeTime = 0.0f;
        SetKeyframed(true);
        RemoveFromList(SystemList(OBJLIST_TARGETS_12));
        SetCollisionLayer(kNoReactionLayer, nullptr);
        PlayAnimType(AI_ANIM_SHARK_BITE, false, false, false, false, 0);
        m_stateTimer = kDeathAnimLimit;
        SetState(AI_STATE_DEATH_ANIM);
        return;
    }
    if ((kind & DAMAGE_GUY_FAWKES) != 0) {
        // The kind decides what cause points to: a float radius here, an Object in the suction
        // branch. A sender must set the flag and the pointer together.
        const float radius = record->cause != nullptr ? *static_cast<const float*>(record->cause) : 0.0f;
        OnGuyFawkes(record->point, radius);
        return;
    }
    if ((kind & DAMAGE_TOPSY_TURVY) != 0) {
        if (!IsFree()) return;
        if (IsPlayerSide()) {
            m_topsyTimer = RandRange(0.001f, 0.5f);
        } else {
            if (m_windowObject != nullptr) {
                SetNoCollide(m_windowObject, false);
                SetKeyframed(false);
            }
            m_topsyTimer = RandRange(0.001f, 1.0f);
            if ((m_flags & AI_JET_FLIGHT) != 0) EndJetFlight();
        }
        Game* game = TheGame();
        m_topsyDuration = game != nullptr ? game->m_aiGlobals.topsyTurvyDuration : 0.0f;
        // These two cases start at once; for the others this branch just leaves the timer and
        // duration set.
        if (IsPlayingICAnim() || m_state == AI_STATE_GO_TO_FIGHT_PARTNER) StartTopsyTurvy(false);
        return;
    }
    TakeOrdinaryDamage(record);
}

// Handles a record that none of the special kinds took. The order matters: multipliers, then
// friendly fire, then the health change, then the reaction, and last the choice of a new target.
// Many exits lie between, so a step added at the end is not reached by every hit.
void GenericAIObject::TakeOrdinaryDamage(DamageRecord* record) {
    Game* game = TheGame();
    const float now = g_kivClock.now;
    if ((m_flags & AI_INVULNERABLE) != 0) return;
    // 2: the multipliers scale a copy, so the caller's record stays as it is.
    DamageRecord hit = *record;
    // The two multipliers are independent and stack when a record carries both flags: an amount of
    // 20 with both at 0.5 becomes 5.
    if ((hit.flags & DAMAGE_STIG_BULLET) != 0) hit.amount *= m_stigMultiplier;
    if ((hit.flags & DAMAGE_FORGE_MORTAR) != 0) hit.amount *= m_forgeMultiplier;
    // May be null, in which case the hit counts as hostile. A hit from a character of the same
    // side that has died meanwhile is not treated as friendly fire either, nor is one on a
    // character that has turned sides.
    Object* originator = hit.originator;
    // 3: friendly fire.
    if ((m_flags2 & AI2_TURNED_SIDES) == 0 && originator != nullptr &&
        originator->IsPlayerSide() == IsPlayerSide() &&
        (!(originator->IsCharacter() && originator->IsDead()) || IsDead())) {
        if (SayFriendlyFire()) m_hurtLastTime = now;
        // An enemy hit by its own side loses nothing and shows no reaction. For the player's side
        // the amount is added before Object::Damage runs, so that taking it off again restores the
        // health: a hit of 30 at 80 goes to 110 and back to 80.
        if (!IsPlayerSide()) return;
        // The player's side keeps its health but reacts.
        m_curHealth += hit.amount;
    }
    m_flags |= AI_WAS_HIT;
    // A maximum of 0 or less is replaced by 1, so the two fractions are never divided by zero.
    const float maximum = GetMaxHealth() > 0.0f ? GetMaxHealth() : 1.0f;
    const float before = GetHealth() / maximum;
    Object::Damage(&hit);
    // A fatal hit must stop here: the steps below would give a dead body a reaction state or a
    // target and overwrite the way of dying already chosen.
    if (IsDead()) return;
    const float after = GetHealth() / maximum;
    if (SayHurtDamage())
        m_hurtLastTime = now;
    else
        SayHurt();
    if ((m_flags & AI_JET_FLIGHT) != 0) m_airDamage += hit.amount;
    // m_limpPCT is a percentage of the maximum: 30 with a maximum of 200 makes the character limp
    // below 60. Nothing here takes the flag away again.
    if (float(m_limpPCT) * maximum * 0.01f > GetHealth()) m_flags |= AI_LIMPING;
    // The squad's controller is turned on the attacker as well. If the controller is on a spline,
    // the return leaves the whole function, so the member neither reacts nor changes its target.
    if (auto* controller = dynamic_cast<GenericAIObject*>(m_squadController)) {
        if (controller->m_state == AI_STATE_ON_SPLINE && controller->m_spline != nullptr) return;
        controller->SetTarget(originator, 1);
    }
    // IgnoresScare answers true for a character on a spline, so this case is kept apart: outside
    // turret missions such a character goes on to its hit reaction although it ignores the scare.
    const bool onSplineKey = m_state == AI_STATE_ON_SPLINE && m_spline != nullptr;
    if (IgnoresScare(originator)) {
        if (!onSplineKey || IsTurretMission()) {
            // A character waiting for a trigger with AI2_TRIGGER_LOS set is woken by being shot:
            // it targets the attacker and activates as if triggered.
            if (m_state == AI_STATE_WAIT_TRIGGER && (m_flags2 & AI2_TRIGGER_LOS) != 0 && originator != nullptr) {
                SetTarget(originator, 1);
                TriggerActivate();
            }
            return;
        }
    }
    // RecoverFromHit reads this mark to send the character back to its spline. Until then it also
    // keeps the attacker from becoming the target below.
    if (onSplineKey) m_flags2 |= AI2_HIT_ON_SPLINE_KEY;
    // 12: a trooper shot out of its flight.
    if ((m_flags & AI_JET_FLIGHT) != 0) {
        // Off a spline, IgnoresScare has held back hits until m_airDamage reached m_airDamageMax.
        // With a limit of 50, hits of 20, 20 and 20 bring the trooper down at the third, even with
        // health left, since HandleDeath sets the health to 0.
        m_airDamage = 0.0f;
        HandleDeath(record);
        EndJetFlight();
        m_stateTimer = 15.0f;
        PlayAnimType(AI_ANIM_JET_FALL, true, false, false, false, 0);
        SetState(AI_STATE_JET_SHOT_DOWN);
        return;
    }
    // Both health fractions are passed because the all-fours reaction depends on the hit that
    // crosses its threshold, not on the health alone.
    const bool reacted = StartHitReaction(hit, before, after);
    (void)game;
    // A fixed target must survive being shot at by someone else, and a character on a spline goes
    // back to it first.
    if ((m_flags2 & (AI2_FIXED_TARGET | AI2_HIT_ON_SPLINE_KEY)) != 0) return;
    if (originator != nullptr && originator->IsAlive() && !originator->IsDead() && m_targetList != nullptr &&
        m_targetList->Contains(originator) != nullptr)
        AttackTarget(originator, 1, reacted ? 0 : 1);
}

// Picks the reaction and returns true when it has set a new state, false when the character
// carries on as it was. The tests run by rank: turret hits reach even gunners and IC animations,
// then comes the fall to all fours, then head shots, and then the amount decides.
bool GenericAIObject::StartHitReaction(const DamageRecord& hit, float before, float after) {
    // Barricades and towers are kept, so the character can resume there after the reaction.
    // AI_WAS_HIT is cleared so that the hit which starts a light reaction does not itself delay
    // its end in StepHitLight.
    auto leave = [this]() {
        if ((m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0) LeaveHideSpot(false);
        m_flags &= ~AI_WAS_HIT;
    };
    auto play = [this](int32_t type, int32_t state) {
        PlayAnimType(type, false, false, false, false, 0);
        SetState(state);
    };
    if ((hit.flags & DAMAGE_BASE_TURRET) != 0) {
        // A character already in a heavy reaction is not restarted, so rapid turret fire lets the
        // animation play on.
        if (m_state == AI_STATE_HIT_HEAVY) return false;
        leave();
        // Scales a random value below 32768 to an index from 0 to 5: 20000 * 6 = 120000, shifted
        // right by 15 gives 3.
        play(AI_ANIM_HIT_HEAVY + int32_t((KIV_RandValue() * 6) >> 15), AI_STATE_HIT_HEAVY);
        return true;
    }
    if ((m_flags & AI_TURRET_GUNNER) != 0 || IsPlayingICAnim()) return false;
    // Fires when the health passes the threshold downward. At 30 percent a drop from 0.45 to 0.25
    // triggers it, and a later one from 0.25 to 0.20 does not, because the health was already
    // below.
    const float allFours = m_allFoursPCT / 100.0f;
    if (allFours < before && allFours >= after && CanGoAllFours()) {
        leave();
        play(AI_ANIM_ALL_FOURS_HIT, AI_STATE_ALL_FOURS_HIT);
        return true;
    }
    // Comes after the all-fours test, so that reaction needs CanGoAllFours but not this trait.
    if (!HasHitReactions()) return false;
    if (m_turret != nullptr && (m_flags & AI_TURRET_GUNNER) == 0) LeaveTurret();
    // A head shot outranks its amount: even a weak one gets the heavy state.
    if ((hit.flags & DAMAGE_HEAD_SHOT) != 0) {
        leave();
        play(AI_ANIM_HIT_HEAD + RandInt(0, 1), AI_STATE_HIT_HEAVY);
        return true;
    }
    // The levels split the amounts into three: with levels 10 and 40, a hit of 10 is light, 40 is
    // medium and 41 is heavy. A light hit does not restart a light reaction or cut short the long
    // recovery, while stronger ones may interrupt both.
    if (hit.amount <= m_hitLevel1) {
        if (m_state == AI_STATE_HIT_LIGHT || m_state == AI_STATE_LONG_HIT_RECOVER || !HasSmallHits())
            return false;
        leave();
        play(AI_ANIM_HIT_SMALL + RandInt(0, 3), AI_STATE_HIT_LIGHT);
        return true;
    }
    if (hit.amount > m_hitLevel2) {
        leave();
        play(AI_ANIM_HIT_LARGE + RandInt(0, 1), AI_STATE_HIT_HEAVY);
        return true;
    }
    leave();
    // When one of the two medium animations is already playing the other is taken, so a second hit
    // shows as a new movement.
    int32_t type = AI_ANIM_HIT_MEDIUM + RandInt(0, 1);
    if (m_curAnimType[0] == AI_ANIM_HIT_MEDIUM)
        type = AI_ANIM_HIT_MEDIUM + 1;
    else if (m_curAnimType[0] == AI_ANIM_HIT_MEDIUM + 1)
        type = AI_ANIM_HIT_MEDIUM;
    play(type, AI_STATE_HIT_MEDIUM);
    return true;
}

// Undoes the flight but sets no state. A caller that needs to know whether the character was
// flying must read AI_JET_FLIGHT beforehand, as Kill does.
void GenericAIObject::EndJetFlight() {
    m_airDamage = 0.0f;
    m_flags &= ~(AI_JET_FLIGHT | AI_JET_GLIDE);
    PlayGliderSound(m_jetpack, this, &m_gunLoopSound, false);
    if (m_jetpack != nullptr) Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, m_jetpack, -1, "turbo_idle",
                                                    nullptr, 0.25f, 0.0f, false);
    // Out of the airborne list: its gravity is the world's again (in the list
    // without a flight it would be cancelled).
    RemoveFromList(SystemList(OBJLIST_EXTRA_GRAVITY));
}

// --- Kill ----------------------------------------------------------------------------------------

void GenericAIObject::Die(DamageRecord* record) {
    // Goes straight to the base class. The Kill below would choose another way of dying, whereas
    // Die is the last step, after the death state has played or when there is none to play.
    Object::Kill(record);
}

// Does the bookkeeping first and then chooses one way for the body to leave. The branches are in
// order of precedence, and most set a state whose step later calls Die, so the object usually
// outlives this call by some seconds.
void GenericAIObject::Kill(DamageRecord* record) {
    const bool silent = record != nullptr && (record->flags & kSilentKill) != 0;
    Process();
    HandleDeath(record);
    // The locked object dies with its carrier. An extra reference keeps it alive after the hold is
    // released, and the hold is cleared before its Kill so that nothing reached from there finds
    // it still locked to this character.
    if (Object* ladder = m_icData.m_pLockedObject) {
        ladder->AddReference();
        Hold<Object>(m_icData.m_pLockedObject, nullptr);
        ladder->Kill(record);
        ladder->DropReference();
    }
    SetCollisionLayer(kDeadLayer, nullptr);
    Game* game = TheGame();
    if (!silent) {
        DropPickup();
        if (game != nullptr) ++game->m_aiTimers.aiDeathCount;
    }
    // HandleDeath has set the health to 0, so StepAllFoursHit plays the death from the knees once
    // the running animation ends. A new state here would cut that off.
    if (m_state == AI_STATE_ALL_FOURS_HIT) return;
    // Kept because StopICAnim ends the animation, while the choice below still needs to know: a
    // body killed in an IC animation becomes a ragdoll without being flung.
    const bool wasIC = IsPlayingICAnim();
    if (wasIC) {
        StopICAnim(false);
        PlayAnimType(AI_ANIM_STAND_TL, true, false, false, false, 0);
    }
    PathingGrid::ClearPath(this);
    if (m_windowObject != nullptr) {
        SetNoCollide(m_windowObject, false);
        Hold<Object>(m_windowObject, nullptr);
    }
    // Read before EndJetFlight clears the flag. State 240 shares the fall but has no flight to
    // end, so it gets just the flung layer.
    const bool inFlight = (m_flags & AI_JET_FLIGHT) != 0;
    if (inFlight || m_state == 240) {
        m_airDamage = 0.0f;
        if (inFlight)
            EndJetFlight();
        else
            SetCollisionLayer(kFlungLayer, nullptr);
        m_stateTimer = 15.0f;
        PlayAnimType(AI_ANIM_JET_FALL, true, false, false, false, 0);
        SetState(AI_STATE_JET_SHOT_DOWN);
        return;
    }
    auto deathCue = [&]() {
        if (!silent && !SayDead()) SayDeadAlt();
    };
    const uint32_t kind = record != nullptr ? record->flags : 0;
    const bool window = (m_flags2 & (AI2_WINDOW | AI2_TOWER)) != 0;
    const float amount = record != nullptr ? record->amount : 0.0f;
    // The launch comes before the ragdoll and animation cases, so a launching hit throws the body
    // whatever its amount. An upward push of 0.8 with a force of 20000 gives 0.8 * 20000 * 0.15 =
    // 2400.
    if ((kind & DAMAGE_LAUNCH) != 0) {
        Unlock();
        float impulse[3];
        for (int i = 0; i < 3; ++i) impulse[i] = record->push[i] * record->impactForce * kImpulseScale;
        SetAnchorFlag(false);
        DetachAnchor();
        LeaveHideSpot(false);
        ApplyImpulse(impulse, nullptr);
        // StepFlung counts these 8 seconds down and then calls Die, as HandleDeath has already
        // marked the body dead.
        m_stateTimer = 8.0f;
        PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
        m_flags3 |= AI3_FLUNG;
        SetState(AI_STATE_FLUNG);
    } else if ((kind & DAMAGE_KNOCK_OUT) != 0) {
        m_flags3 |= AI3_PUNCHED;
        // kind is not 0 here, so there is a record. The force is changed in the caller's record,
        // and DieFlung passes it on to the ragdoll as m_hitScale; the second argument keeps the
        // body from being thrown.
        record->impactForce = 20.0f;
        DieFlung(record, true);
    } else if (GetRagdollBodies() != nullptr && (kind & DAMAGE_RAGDOLL_BLAST) != 0) {
        m_flags3 |= AI3_PUNCH_FLUNG;
        // Eight times the force goes into m_hitScale, so the ragdoll itself gets the blast instead
        // of a launch: 1000 becomes 8000.
        record->impactForce *= 8.0f;
        DieFlung(record, true);
    } else if (m_state == AI_STATE_DOWN) {
        // Killed while on its knees: the body dies from that pose instead of standing up for an
        // ordinary death animation.
        deathCue();
        m_deathTimer = m_deathFadeTime = 0.5f;
        SetKeyframed(true);
        PlayAnimType(AI_ANIM_ALL_FOURS_DEATH, false, false, false, false, 0);
        RemoveFromList(SystemList(OBJLIST_TARGETS_12));
        SetCollisionLayer(kNoReactionLayer, nullptr);
        m_stateTimer = kDeathAnimLimit;
        SetState(AI_STATE_DEATH_ANIM);
    } else if (window && (kind & DAMAGE_CARTOON_DEATH) != 0) {
        deathCue();
        // Released from keyframing so that physics can carry the body out of the window;
        // StepDeathFall takes over when the animation ends.
        SetKeyframed(false);
        PlayAnimType(AI_ANIM_WINDOW_BLOWN_OUT, false, false, false, false, 0);
        m_stateTimer = kDeathAnimLimit;
        SetState(AI_STATE_DEATH_FALL);
    } else if (GetRagdollBodies() != nullptr && (wasIC || amount >= m_ragdollDamage)) {
        // DieFlung calls HandleDeath again, which is harmless because its work is done once. wasIC
        // is passed as noFling.
        DieFlung(record, wasIC);
    } else if ((m_flags & AI_LEDGE_DEATH) != 0) {
        deathCue();
        SetKeyframed(false);
        PlayAnimType(AI_ANIM_HIT_FALL + int32_t((KIV_RandValue() * 4) >> 15), false, false, false, false, 0);
        m_stateTimer = kDeathAnimLimit;
        SetState(AI_STATE_DEATH_FALL);
    } else if (!window) {
        deathCue();
        // Without death animations there is no state to wait for, so the object goes at once.
        if (HasDeathAnims())
            StartDeathAnim();
        else
            Die(record);
    } else {
        // The remaining case is a window or tower death with too little damage for a ragdoll: the
        // body is let fall and StepDeathFall finishes it.
        deathCue();
        SetKeyframed(false);
        PlayAnimType(AI_ANIM_HIT_WINDOW, false, false, false, false, 0);
        m_stateTimer = kDeathAnimLimit;
        SetState(AI_STATE_DEATH_FALL);
    }
}

// Tries the ways in order: a launch in an arc, a strong impulse, a death animation, a ragdoll.
// FlingObject and KillHitList call it without going through Kill, which is why it does its own
// bookkeeping and changes the lists and layer itself. record may be null, and noFling rules out
// the first two ways.
void GenericAIObject::DieFlung(DamageRecord* record, bool noFling) {
    Game* game = TheGame();
    const float now = g_kivClock.now;
    const bool silent = record != nullptr && (record->flags & kSilentKill) != 0;
    HandleDeath(record);
    SetCollisionLayer(kNoReactionLayer, nullptr);
    RemoveFromList(SystemList(OBJLIST_TARGETS_8));
    Object* originator = record != nullptr ? record->originator : nullptr;
    // A time of 0 or less stands for no launch yet, so without a game the spacing below does not
    // hold the launch back.
    const float lastLaunch = game != nullptr ? game->m_aiTimers.lastLaunchTime : -1e9f;
    // Arcs are spaced by 10 seconds across all characters: after one at 100 a body killed at 105
    // takes another way, and one at 110 may fly again.
    if (!noFling && originator != nullptr && (record->flags & DAMAGE_CARTOON_DEATH) != 0 &&
        (lastLaunch <= 0.0f || now - lastLaunch >= 10.0f) && CanBeFlung()) {
        LaunchAwayFrom(originator, RandRange(2.5f, 3.0f), 0.0f, false);
        return;
    }
    // Stays 0 with noFling, so the limit on lying ragdolls does not apply to those bodies.
    int32_t lying = 0;
    if (GetRagdollBodies() != nullptr && !IsPlayingICAnim() && !noFling) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
            if (other != nullptr && other != this && other->IsRagdolled()) ++lying;
        }
    }
    auto deathCue = [&]() {
        if (!silent && !SayDead()) SayDeadAlt();
    };
    // A non-null originator implies a record, so record may be read here. FlingObject's forces
    // start above 21666 and pass this threshold.
    if (originator != nullptr && record->impactForce > 10050.0f && !noFling && CanBeFlung()) {
        // True when another body was launched at this very time, as when one blast kills several.
        // The others then spread out: a quarter of them (random values below 8192) fly in an arc
        // turned by up to 45 degrees, the rest get a stronger impulse.
        const bool sameTime = game != nullptr && lastLaunch == now && lastLaunch > 0.0f;
        if (sameTime && KIV_RandValue() * 100 < 25 * 32768) {
            LaunchAwayFrom(originator, RandRange(2.5f, 3.0f), 45.0f, false);
            return;
        }
        float impulse[3];
        // A force of 20000 gives a scale of 3000, or between 6000 and 15000 when the deaths
        // coincide.
        const float scale = record->impactForce * kImpulseScale * (sameTime ? RandRange(2.0f, 5.0f) : 1.0f);
        for (int i = 0; i < 3; ++i) impulse[i] = record->push[i] * scale;
        StopICAnim(true);
        deathCue();
        ApplyImpulse(impulse, nullptr);
        SetAnchorFlag(false);
        DetachAnchor();
        SetKeyframed(false);
        m_stateTimer = 8.0f;
        PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
        m_flags3 |= AI3_FLUNG;
        SetState(AI_STATE_FLUNG);
        return;
    }
    deathCue();
    if (GetRagdollBodies() == nullptr || lying > kMaxLyingRagdolls) {
        if (HasDeathAnims())
            StartDeathAnim();
        else
            Die(record);
        return;
    }
    // Keeps the hit for the ragdoll state, since the record belongs to the caller. A null record
    // leaves no push and no particular body part.
    for (int i = 0; i < 3; ++i) m_hitDir[i] = record != nullptr ? record->push[i] : 0.0f;
    m_hitScale = record != nullptr ? record->impactForce : 0.0f;
    m_hitBody = record != nullptr ? record->part : -1;
    // With these values UpdateDeathFade keeps the body opaque for 4.5 seconds and fades it over
    // the last 0.5.
    m_deathTimer = 5.0f;
    m_deathFadeTime = 0.5f;
    SetKeyframed(true);
    RemoveFromList(SystemList(OBJLIST_TARGETS_12));
    SetState(AI_STATE_RAGDOLL);
}

// Throws the body in an arc to a goal near source. It does no death bookkeeping, which DieFlung
// has done before calling it. The time stored here is what DieFlung uses to space the launches.
void GenericAIObject::LaunchAwayFrom(Object* source, float speedFactor, float spreadDegrees, bool side) {
    if (source == nullptr) return;
    Game* game = TheGame();
    StopICAnim(true);
    if (!SayDead()) ScreamGeneral();
    if (game != nullptr) game->m_aiTimers.lastLaunchTime = g_kivClock.now;
    float from[3], here[3];
    source->GetLocation(from);
    GetLocation(here);
    float d[2] = {here[0] - from[0], here[1] - from[1]};
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (length > 0.0f) {
        d[0] /= length;
        d[1] /= length;
    } else {
        // A body standing exactly at the source has no direction of its own, so the x axis is
        // taken.
        d[0] = 1.0f;
        d[1] = 0.0f;
    }
    const float turn = RandRange(-spreadDegrees, spreadDegrees) * 0.017453292f;
    const float c = std::cos(turn), s = std::sin(turn);
    const float direction[2] = {d[0] * c - d[1] * s, d[0] * s + d[1] * c};
    const float reach = 40.0f + float(KIV_RandValue()) * 20.0f / 32768.0f;
    // Positive puts the goal on the body's own side of the source, negative on the opposite side,
    // which makes the body cross over. With the source at the origin, the body at (10, 0), no turn
    // and a reach of 50, the goal is at x = 50 or x = -50. side forces the second; otherwise the
    // chance is even.
    const float sign = (side || KIV_RandValue() < 16384) ? -1.0f : 1.0f;
    const float goal[3] = {from[0] + sign * direction[0] * reach, from[1] + sign * direction[1] * reach, from[2]};
    float velocity[3];
    const float speed = speedFactor * m_moveSpeed;
    CalcLaunchVelocity(velocity, here, goal, speed, kGravity, false);
    // A solution that starts downward is replaced by one at half the speed.
    if (velocity[2] < 0.0f) {
        m_flags &= ~(AI_JET_FLIGHT | AI_JET_GLIDE);
        CalcLaunchVelocity(velocity, here, goal, speed * 0.5f, kGravity, false);
    }
    // Anchor, keyframing and the walking forces come off before the velocity is set, so none of
    // them works against the throw.
    SetAnchorFlag(false);
    DetachAnchor();
    SetKeyframed(false);
    CancelMoveForce();
    CancelTurnForce();
    SetLinearVelocity(velocity);
    SetCollisionLayer(kFlungLayer, nullptr);
    m_stateTimer = 8.0f;
    PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    SetState(AI_STATE_FLUNG);
}

// Kills other by a made-up record that pushes it away from ai and upward. Any object is released
// from keyframing and unlocked, but just a GenericAIObject is killed.
void GenericAIObject::FlingObject(GenericAIObject* ai, Object* other, bool noFling) {
    if (ai == nullptr || other == nullptr) return;
    other->SetKeyframed(false);
    other->Unlock();
    float here[3], there[3];
    ai->GetLocation(here);
    other->GetLocation(there);
    float push[3] = {there[0] - here[0], there[1] - here[1], 0.0f};
    const float xy = std::sqrt(push[0] * push[0] + push[1] * push[1]);
    if (xy > 0.0f) {
        push[0] /= xy;
        push[1] /= xy;
    }
    // Added to a horizontal unit vector and then made a unit again: 0.8 gives a length of 1.28 and
    // a push of about 0.78 outward and 0.62 up. If both stand on the same spot the push is
    // straight up.
    push[2] = RandRange(0.7f, 0.9f);
    const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
    DamageRecord record{};
    record.flags = DAMAGE_AREA | DAMAGE_LAUNCH | DAMAGE_CARTOON_DEATH;
    for (int i = 0; i < 3; ++i) record.push[i] = push[i] / length;
    record.part = other->GetBoneIndex(nullptr);
    record.amount = other->GetHealth();
    // Lies between about 21667 and 43332, which is above the force DieFlung asks for before it
    // throws a body.
    record.impactForce = 21666.666f + float(KIV_RandValue()) * 0.6612f;
    // The death is credited to the player, so DieFlung measures a launch from the player's
    // position, not from ai's. Without a game it is null and the body is not thrown.
    record.originator = g_game != nullptr ? g_game->m_player : nullptr;
    auto* character = dynamic_cast<GenericAIObject*>(other);
    if (character == nullptr) return;
    // Keeps the flung body from striking the character that flung it as it leaves.
    character->SetNoCollide(ai, true);
    character->DieFlung(&record, noFling);
}

// --- Death bookkeeping ---------------------------------------------------------------------------

void GenericAIObject::HandleDeath(DamageRecord* record) {
    Game* game = TheGame();
    m_curHealth = 0.0f;
    // Several ways of dying call this more than once, so the work is guarded by the mark. It is
    // set before triggers, alerts and squad calls, so a call that comes back here through them
    // finds the death already handled. The health is zeroed even on a repeated call.
    if ((m_flags3 & AI3_DEAD) != 0) return;
    m_flags3 |= AI3_DEAD;
    // A dead AI fires no more: its firing slot goes to one that waits.
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
    m_triggerDeathReceived = 0;
    m_triggerData = 0;
    const bool silent = record != nullptr && (record->flags & kSilentKill) != 0;
    Object* originator = record != nullptr ? record->originator : nullptr;
    // A silent death still counts when the character was held through m_wsbh or was playing an IC
    // animation.
    if (game != nullptr && (!silent || m_wsbh != nullptr || IsPlayingICAnim())) {
        // enemyKillCount takes in every enemy counted here, whereas stats[0] leaves out the
        // behaviours CountsAsKill lists.
        if (IsEnemySide()) {
            game->m_aiTimers.enemyKillCount += 1.0f;
            if (CountsAsKill(BehaviourOf(this))) ++game->m_missionInfo.stats[0];
        }
        if (m_scoreValue >= 0.0f)
            game->m_missionInfo.score[0] += m_scoreValue;
        else
            game->m_missionInfo.score[1] += m_scoreValue;
        ReportKill(this, originator);
    }
    // Must come before LeaveSquad below, while the controller is still known. A death without a
    // record alarms nobody, and a controller on a spline keeps its target.
    if (record != nullptr) {
        if (auto* controller = dynamic_cast<GenericAIObject*>(m_squadController)) {
            if (!(controller->m_state == AI_STATE_ON_SPLINE && controller->m_spline != nullptr))
                controller->SetTarget(game != nullptr ? game->m_player : nullptr, 1);
        }
    }
    // The alarm goes out when a living attacker from the player's side, whom this character had in
    // its target list, made the kill. Silent deaths and characters that have turned sides raise
    // none.
    if (m_alertGroup != 0 && !silent && originator != nullptr && originator->IsAlive() &&
        !originator->IsDead() && (m_flags2 & AI2_TURNED_SIDES) == 0 && originator->IsPlayerSide() &&
        m_targetList != nullptr && m_targetList->Contains(originator) != nullptr) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
            if (other != nullptr && other != this && !other->IsDead()) other->QueueAlert(originator, m_alertGroup);
        }
    }
    m_alertGroup = 0;
    LeaveSquad();
    if (KIV_Audio* audio = game != nullptr ? game->GetAudio() : nullptr) audio->StopSound(&m_voiceHandle, false);
    LeaveTurret();
    // Cleared after sending, so a later step that tests it, such as the end of StepAllFoursHit,
    // does not send the trigger a second time.
    if (m_triggerDeath != 0) {
        if (System() != nullptr) System()->SendTrigger(this, m_triggerDeath);
        m_triggerDeath = 0;
    }
    if (m_parachute != nullptr) {
        m_parachute->Remove();
        Hold<Object>(m_parachute, nullptr);
    }
}

void GenericAIObject::StartDeathAnim() {
    // With the timer equal to the fade time, fading begins as soon as the animation is over.
    m_deathTimer = m_deathFadeTime = 0.5f;
    // The death plays where the body is: keyframed, a body killed in its
    // fall would keep its speed and sink into the ground.
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);
    SetKeyframed(true);
    int32_t type;
    // The more specific situation wins: the two states first, then the barricade, then running
    // scared, and otherwise one of six deaths at random.
    if (m_state == 232 || m_state == 234)
        type = AI_ANIM_CRASH_LAND;
    else if ((m_flags & AI_BEHIND_BARRICADE) != 0)
        type = AI_ANIM_BARRICADE_DEATH;
    else if ((m_flags & AI_SCARED_RUN) != 0)
        type = AI_ANIM_HIT_IN_BACK;
    else
        type = AI_ANIM_DIE + int32_t((KIV_RandValue() * 6) >> 15);
    RemoveFromList(SystemList(OBJLIST_TARGETS_12));
    SetCollisionLayer(kNoReactionLayer, nullptr);
    PlayAnimType(type, false, false, false, false, 0);
    m_stateTimer = kDeathAnimLimit;
    SetState(AI_STATE_DEATH_ANIM);
}

void GenericAIObject::UpdateDeathFade() {
    // Called each frame once the death animation is over. With a fade time of 0.5 and a step of
    // 0.1, the first call leaves 0.4 on the timer and sets the fade to 1 - 0.1 / 0.5 = 0.8.
    m_deathTimer -= g_kivClock.dt;
    if (m_deathTimer < 0.0f) m_deathTimer = 0.0f;
    // A fade time of 0 (a shark bite) removes the body at once, with no fade.
    if (m_deathFadeTime > 0.0f && m_deathFadeTime - m_deathTimer >= 0.0f)
        SetFade(1.0f - (m_deathFadeTime - m_deathTimer) / m_deathFadeTime);
    if (m_deathTimer <= 0.0f) Die(nullptr);
}


// True means the character is not to be disturbed by object. TakeOrdinaryDamage asks this after
// the health has changed, so a true answer skips the reaction, not the damage.
bool GenericAIObject::IgnoresScare(Object* object) {
    if (IsPlayingICAnim() || IsDead() || !CanBeScared() || m_turret != nullptr || object == this) return true;
    // The states are listed by number, so renumbering them means changing this list as well.
    static const int32_t kBusy[] = {12, 13, 14, 15, 16, 90, 124, 140, 150, 170, 172, 220, 222,
                                    231, 232, 233, 234, 235, 240, 407, 410, 411, 412, 413};
    for (int32_t s : kBusy)
        if (m_state == s) return true;
    if (m_parachute != nullptr || m_curAnimType[0] == AI_ANIM_LADDER_RUN) return true;
    if (auto* controller = dynamic_cast<GenericAIObject*>(m_squadController)) {
        // Under a controller that is not leading the squad, a member can be scared just when it
        // has an alert group and the controller already targets the same object.
        if (controller->m_state != AI_STATE_SQUAD_LEAD &&
            (m_alertGroup == 0 || controller->m_target != object))
            return true;
    }
    if ((m_flags & AI_OWNS_MARKER) != 0) return true;
    if (m_state == AI_STATE_ON_SPLINE && m_spline != nullptr) return true;
    // In flight the character shrugs off hits until their sum reaches m_airDamageMax;
    // TakeOrdinaryDamage then shoots it down.
    return (m_flags & AI_JET_FLIGHT) != 0 && m_airDamage < m_airDamageMax;
}

// --- Pickups -------------------------------------------------------------------------------------

void GenericAIObject::DropPickup() {
    Game* game = TheGame();
    if (game == nullptr || IsTurretMission()) return;
    // A percentage from data may lie outside [0, 1]: 1 - p below 0 would
    // make the power below a NaN and the enemy would never drop.
    const float p = std::clamp(m_dropPickupPct, 0.0f, 1.0f);
    // The exponent scales the chance without letting it pass 1. With p = 0.5 and an exponent of 2
    // it is 1 - 0.25 = 0.75.
    const float exponent = game->m_aiGlobals.pickupDropFactor * game->m_difficultyRow[3];
    const float chance = 1.0f - std::pow(1.0f - p, exponent);
    const float roll = float(KIV_RandValue()) / 32768.0f;
    // The roll lies from 0 to just below 1, so a chance of 1 drops every time and a chance of 0
    // does not drop.
    if (!(roll < chance)) return;
    const char* name = nullptr;
    // -1 lets the player object choose, an index names a weapon's pickup, and -2 and -3 are the
    // two health pickups. Another value leaves the name null and nothing is dropped.
    if (m_dropSpecificItem == -1) {
        if (auto* player = dynamic_cast<PlayerObject*>(game->m_player)) name = player->ChooseDropPickup();
    } else if (m_dropSpecificItem >= 0 && m_dropSpecificItem < GAME_WEAPON_COUNT) {
        name = game->m_globalWeapons[m_dropSpecificItem].pickup;
    } else if (m_dropSpecificItem == -2) {
        name = "pickup_health_1";
    } else if (m_dropSpecificItem == -3) {
        name = "pickup_health_2";
    }
    if (name == nullptr || name[0] == '\0') return;
    KIV_Matrix at;
    GetTransform(&at);
    at.m[11] += 4.0f;
    Object* pickup = CreateObject(nullptr, name, System(), &at, GetSpawnFlags(), nullptr, nullptr, nullptr, 0,
                                  OBJECT_TYPE_NONE, 0);
    if (pickup == nullptr) return;
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "pickup drop %s", name);
        DebugChannel_Note(line);
    }
    // From a window or an interaction the pickup must not catch on the
    // object the AI stood in.
    Object* stoodIn = m_windowObject != nullptr ? m_windowObject : m_icObject;
    if (auto* dropped = dynamic_cast<PickupObject*>(pickup); dropped != nullptr && stoodIn != nullptr)
        dropped->SetNoCollide(stoodIn);
    if (game->m_player != nullptr) {
        // Tossed up toward the player: the direction to it with its height
        // set to 0.7, made a unit again.
        float here[3], there[3];
        GetLocation(here);
        game->m_player->GetLocation(there);
        float d[3] = {there[0] - here[0], there[1] - here[1], there[2] - here[2]};
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (length > 0.0f)
            for (float& v : d) v /= length;
        d[2] = 0.7f;
        // At least 0.7 because of the height just set, so the division needs no check. A level
        // direction of (0.6, 0.8, 0) becomes about (19.7, 26.2, 22.9), a speed of 40.
        length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& v : d) v = v / length * 40.0f;
        pickup->SetLinearVelocity(d);
    }
}

// --- Hit-reaction and death states ---------------------------------------------------------------

void GenericAIObject::RecoverFromHit(void (GenericAIObject::*lastCase)()) {
    // Shared end of the hit reactions: a spline, a barricade or a held position takes the
    // character back to what it was doing, and otherwise lastCase decides. The spline mark is
    // cleared so that a later hit is judged afresh.
    if ((m_flags2 & AI2_HIT_ON_SPLINE_KEY) != 0) {
        PlayMoveAnim();
        m_stateTimer2 = RandRange(3.0f, 7.0f);
        m_flags2 &= ~AI2_HIT_ON_SPLINE_KEY;
        SetState(AI_STATE_ON_SPLINE);
    } else if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
        PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_RELOAD);
    } else if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else {
        (this->*lastCase)();
    }
}

void GenericAIObject::RecoverLight() {
    LeaveHideSpot(false);
    if ((m_flags & AI_WEAPON_READY) == 0)
        FindHidingSpot(1, 0, 0);
    else
        AdvanceOnTarget();
}

// Unlike the light and long cases, a character with its weapon ready may fight from where it
// stands if the target is in range with a clear shot. The distances are compared squared, which
// saves the root.
void GenericAIObject::RecoverHeavy() {
    LeaveHideSpot(false);
    if (m_target != nullptr && (m_flags & AI_WEAPON_READY) != 0) {
        float eye[3];
        GetAimPoint(eye, this, "ref_hit_00");
        if (XYDistanceSquaredTo(m_target) < m_firingRange * m_firingRange && HasClearShot(eye, m_target, nullptr))
            StartFight(true);
        else
            AdvanceOnTarget();
        return;
    }
    FindHidingSpot(1, 0, 0);
}

void GenericAIObject::RecoverLong() {
    LeaveHideSpot(false);
    if ((m_flags & AI_WEAPON_READY) != 0)
        AdvanceOnTarget();
    else
        FindHidingSpot(1, 0, 0);
}

// Whatever the weapon's state, a character rising from its knees looks for cover.
void GenericAIObject::RecoverGetUp() {
    FindHidingSpot(1, 0, 0);
}

void GenericAIObject::StepAllFoursHit(float) {
    Stop();
    if (!m_animationFinished) return;
    // Health of 0 here means Kill came while this animation played and left the state alone; the
    // death from the knees then follows below.
    if (GetHealth() > 0.0f) {
        m_stateTimer = RandRange(3.0f, 7.0f);
        PlayAnimType(54, true, false, false, false, 0);
        SetState(AI_STATE_DOWN);
        return;
    }
    m_deathTimer = m_deathFadeTime = 0.5f;
    PlayAnimType(AI_ANIM_ALL_FOURS_DEATH, false, false, false, false, 0);
    SetKeyframed(true);
    DropPickup();
    if (m_triggerDeath != 0 && System() != nullptr) System()->SendTrigger(this, m_triggerDeath);
    m_stateTimer = kDeathAnimLimit;
    SetState(AI_STATE_DEATH_ANIM);
}

// The 3 to 7 seconds set by StepAllFoursHit run out here before the character gets up. A kill in
// the meantime is handled by the AI_STATE_DOWN case of Kill.
void GenericAIObject::StepDown(float dt) {
    Stop();
    m_stateTimer -= dt;
    if (m_stateTimer > 0.0f) return;
    PlayAnimType(56, false, false, false, false, 0);
    SetState(AI_STATE_GET_UP);
}

void GenericAIObject::StepGetUp(float) {
    Stop();
    if (m_animationFinished) RecoverFromHit(&GenericAIObject::RecoverGetUp);
}

void GenericAIObject::StepHitLight(float) {
    Stop();
    // A hit taken while the reaction played holds the recovery back one frame
    // (the mark is cleared every frame, so it never holds it for good).
    if (m_animationFinished && (m_flags & AI_WAS_HIT) == 0) {
        const float maximum = GetMaxHealth() > 0.0f ? GetMaxHealth() : 1.0f;
        // A badly hurt character needs longer: with m_longHitPCT at 40, a health of 0.5 recovers
        // at once and 0.3 goes through a long animation first.
        if (GetHealth() / maximum > m_longHitPCT / 100.0f) {
            RecoverFromHit(&GenericAIObject::RecoverLight);
        } else {
            // Dividing by 100 gives five equal chances, 0 to 4: a roll of 372 picks the animation
            // at offset 3.
            const int32_t roll = RandInt(0, 499);
            PlayAnimType(AI_ANIM_HIT_LONG + std::min(roll / 100, 4), false, false, false, false, 0);
            SetState(AI_STATE_LONG_HIT_RECOVER);
        }
    }
    m_flags &= ~AI_WAS_HIT;
}

void GenericAIObject::StepHitHeavy(float) {
    Stop();
    if (m_animationFinished) RecoverFromHit(&GenericAIObject::RecoverHeavy);
}

void GenericAIObject::StepLongHitRecover(float) {
    Stop();
    if (m_animationFinished) RecoverFromHit(&GenericAIObject::RecoverLong);
}

void GenericAIObject::StepDeathAnim(float dt) {
    StopTurning();
    if (HasContact()) Anchor();
    // A death animation the model lacks never ends: the state's timer bounds the wait.
    m_stateTimer -= dt;
    // The timer is not set again, so once either condition holds the fade goes on frame by frame
    // until Die.
    if (m_animationFinished || m_stateTimer <= 0.0f) UpdateDeathFade();
}

void GenericAIObject::StepLeap(float) {
    float velocity[3];
    GetLinearVelocity(velocity);
    // A negative vertical speed marks the top of the leap; from there on the body is on the dead
    // layer and falls.
    if (velocity[2] < 0.0f) {
        SetCollisionLayer(kDeadLayer, nullptr);
        SetState(AI_STATE_LEAP_FALL);
    }
}

void GenericAIObject::StepLeapFall(float) {
    float velocity[3];
    GetLinearVelocity(velocity);
    // Takes away upward speed while keeping the sideways motion, so the body cannot rise again.
    velocity[2] = std::min(velocity[2], 0.0f);
    const float mass = GetMass();
    SteerToVelocity(velocity, mass * mass * m_movePower, &m_moveForceIndex);
}

void GenericAIObject::StepDeathFall(float dt) {
    m_stateTimer -= dt;
    // Without a record there is no originator, so DieFlung throws nothing and ends in a ragdoll
    // or, failing that, a death animation or Die.
    if (m_animationFinished || m_stateTimer <= 0.0f) DieFlung(nullptr, false);
}

void GenericAIObject::StepFlung(float dt) {
    Game* game = TheGame();
    if (m_state == AI_STATE_FLUNG) ReportFlungAt(this);
    // The sound is asked for once per body, when it first comes within 50 units of the player
    // (2500 is the square). m_whooshSound stays 0 until then, so a body launched far away can
    // still sound as it flies near.
    if (m_whooshSound == 0 && game != nullptr && game->m_player != nullptr && game->GetAudio() != nullptr) {
        float here[3], there[3];
        GetLocation(here);
        game->m_player->GetLocation(there);
        if (DistanceSquared(here, there) <= 2500.0f) {
            static const char* const kWhoosh[] = {"fol_body_whoosh_1", "fol_body_whoosh_2", "fol_body_whoosh_3"};
            const int32_t roll = RandInt(0, 299);
            m_whooshSound = game->GetAudio()->PlaySoundAuto(kWhoosh[std::min(roll / 100, 2)], this, false, 0, 0);
            if (m_whooshSound == 0) m_whooshSound = -1;  // asked once
        }
    }
    // A body that was partly transparent when flung becomes opaque again during the flight.
    SetFade(std::min(1.0f, GetFade() + dt));
    m_stateTimer -= dt;
    if (m_stateTimer > 0.0f) {
        static const float kStill[3] = {0.0f, 0.0f, 0.0f};
        // Set again each frame so that collisions in flight do not leave the body spinning.
        SetAngularVelocity(kStill);
        return;
    }
    // A body already marked dead has been through the bookkeeping and is removed. One flung alive
    // still needs all of Kill.
    if ((m_flags3 & AI3_DEAD) != 0)
        Die(nullptr);
    else
        Kill(nullptr);
}

// Everything in the hit list (what a charging or flung body struck) is killed.
void GenericAIObject::KillHitList() {
    // A cheap early exit for the frames in which nothing was struck; whoever fills the list must
    // set the mark.
    if (!m_hitListMayHold) return;
    if (m_hitList == nullptr || m_hitList->GetCount() == 0) {
        m_hitListMayHold = false;
        return;
    }
    std::vector<Object*> hit;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        hit.push_back(static_cast<Object*>(value));
    // The list is copied and emptied, and the mark cleared, before any damage is dealt. Kills may
    // strike further objects, and those then enter a fresh list for a later call instead of
    // changing the one being walked.
    m_hitList->RemoveAll();
    m_hitListMayHold = false;
    for (Object* object : hit) {
        if (object->IsCharacter()) {
            // Characters get no record, so their death is credited to nobody. A character that is
            // not a GenericAIObject is left unharmed.
            if (auto* character = dynamic_cast<GenericAIObject*>(object)) character->DieFlung(nullptr, false);
        } else {
            DamageRecord record{};
            record.flags = DAMAGE_AREA;
            record.part = -1;
            // The object's whole remaining health, so that one blow is enough unless its own
            // Damage reduces the amount.
            record.amount = object->GetHealth();
            record.source = this;
            object->Damage(&record);
        }
        // Dropped after the damage, so the object stays valid while it is being used even if the
        // blow destroys it.
        object->DropReference();
    }
}
