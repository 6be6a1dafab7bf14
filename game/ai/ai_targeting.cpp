// Targets: whether one is in range, in sight and in the turret arc, finding
// and scanning for one, taking it (alerts, the attack, the guard leash),
// advancing on it and choosing what to do once it is lost.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/ai_interest.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/render/cloth_object.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

namespace {

// The top of an object's lock chain. A cloth (a cape) hangs on its owner's
// bones without a lock: it counts as part of its owner, so that a ray that
// meets a target's cape meets the target.
Object* Root(Object* object) {
    while (object != nullptr && object->GetLockParent() != nullptr) object = object->GetLockParent();
    // The cloth test comes after the climb, so it looks at the top of the chain, and the recursion
    // climbs on from the owner: a cape on a rider that is locked to a mount resolves to the mount.
    // Null comes back as null, since dynamic_cast of a null pointer yields null.
    if (auto* cloth = dynamic_cast<ClothObject*>(object); cloth != nullptr && cloth->GetOwner() != nullptr)
        return Root(cloth->GetOwner());
    return object;
}

}  // namespace

using namespace ai_helpers;

// --- Targets -------------------------------------------------------------------------------------

void GenericAIObject::DropTarget() {
    // The pointer goes but m_targetLastLoc keeps the last known position, which AdvanceOnTarget
    // still uses when ChooseNextAction chases a target that was just dropped.
    Hold<Object>(m_target, nullptr);
}

float GenericAIObject::XYDistanceSquaredTo(Object* other) {
    float here[3], there[3];
    GetLocation(here);
    other->GetLocation(there);
    return XYDistanceSquared(here, there);
}

// Answers the range test and, on the way, refreshes m_targetLastLoc when the distance is really
// measured. Null and dead targets fail first, so a state step that passes this test may use
// m_target without another check. The early yes answers leave m_targetLastLoc as it was, so
// callers that need it fresh set it themselves.
bool GenericAIObject::IsTargetInRange(Object* target, float range) {
    if (target == nullptr || target->IsDead()) return false;
    Game* game = g_game;
    if (game != nullptr && game->m_aiTargetTag != 0 && game->m_aiTargetTag == target->GetTagValue())
        return true;
    if ((m_flags2 & AI2_FIXED_TARGET) != 0 || IsTurretMission() || m_scentTrail != nullptr) return true;
    target->GetLocation(m_targetLastLoc);
    float here[3];
    GetLocation(here);
    return XYDistanceSquared(here, m_targetLastLoc) <= range * range;
}

bool GenericAIObject::HasClearShot(const float* eye, Object* target, Object* ignore) {
    if (target == nullptr) return false;
    float to[3];
    target->GetHitPoint(to);
    const float from[3] = {eye[0], eye[1], eye[2] + 5.0f};
    float direction[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(DistanceSquared(from, to));
    if (!(length > 0.0f)) return true;
    for (float& d : direction) d /= length;
    RayCastQuery query(true);
    std::memcpy(query.m_start, from, sizeof(from));
    std::memcpy(query.m_direction, direction, sizeof(direction));
    query.m_length = length;
    query.m_hitLevelGeometry = 1;
    query.IgnoreListTrees(SystemList(OBJLIST_TARGETS_12));
    query.IgnoreListTrees(m_ignoreList);
    query.IgnoreObjectTree(ignore);
    query.IgnoreObjectTree(m_windowObject);
    // The target itself is left out of the cast, so a free line shows up as no hit at all. What
    // may still be hit on its lock chain, or a cape it owns, is settled by the Root comparison
    // below; a hit without an object counts as blocked.
    query.IgnoreObjectTree(target);
    query.IncludeList(SystemList(OBJLIST_ALL));
    if (!query.Cast()) return true;
    return query.m_hitObject != nullptr && Root(query.m_hitObject) == Root(target);
}

// Returns null both when nobody qualifies and when m_stateTimer has not run out yet, so null is no
// proof that the area is empty. Callers that need an answer this frame set m_stateTimer to 0
// first. The timer is reset after a full search; a preferred tag returned early leaves it expired,
// so the next call searches again.
Object* GenericAIObject::FindTarget(float range, Object* blocking, bool skipInterest) {
    Game* game = g_game;
    m_stateTimer -= Dt();
    if (m_stateTimer > 0.0f) return nullptr;
    float here[3];
    GetLocation(here);
    // 2: the preferred tags first.
    if ((m_flags2 & AI2_TURNED_SIDES) == 0 && m_priorityTagMin != 0) {
        // The range comes from data: at most 64 tags are looked at.
        m_priorityTagMax = BoundedTagMax(m_priorityTagMin, m_priorityTagMax);
        for (uint32_t tag = m_priorityTagMin; tag <= m_priorityTagMax; ++tag) {
            Object* object = FindByTag(SystemList(OBJLIST_ALL), tag);
            if (object == nullptr) {
                // Tags that no longer exist are cut off the front of the range. With 40 to 42 and
                // none of them present, the minimum goes 41, 42, 43; 43 passes the maximum, both
                // are zeroed and the scan distance is set to 1.5 times the firing range.
                m_priorityTagMin = tag + 1;
                if (m_priorityTagMin > m_priorityTagMax) {
                    m_priorityTagMin = m_priorityTagMax = 0;
                    m_scanDistance = 1.5f * m_firingRange;
                    break;
                }
                continue;
            }
            if (!object->IsDead()) {
                m_scanDistance = std::sqrt(XYDistanceSquaredTo(object));
                return object;
            }
        }
    }
    const bool forced =
        IsEnemySide() && game != nullptr && (game->m_aiTargetTag != 0 || (m_flags2 & AI2_FIXED_TARGET) != 0);
    if (forced) range = 1e8f;
    float best = (range + 1.0f) * (range + 1.0f);
    Object* found = nullptr;
    // 4: the points of interest the other side raised near enough to hear.
    if (!skipInterest) found = NearestInterest(&best);
    // 5: a blocking object blocks the shot tests of the search.
    KIV_List* ignored = SystemList(OBJLIST_TARGETS_12);
    // HasClearShot skips what is in this list, so the blocker has to leave it for the search and
    // is put back after the loop. A return between the two would lose its membership; that is why
    // the loop ends early with break.
    const bool blockingIgnored = blocking != nullptr && blocking->IsInList(ignored);
    if (blockingIgnored) blocking->RemoveFromList(ignored);
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    const uint32_t tagWanted = game != nullptr && game->m_aiTargetTag != 0 ? game->m_aiTargetTag : m_objTag;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_targetList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object == this) continue;
        if (IsEnemySide() && tagWanted != 0 && object->GetTagValue() != tagWanted) continue;
        if (!IsTargetInRange(object, 2.0f * m_scanDistance)) continue;
        float there[3];
        object->GetHitPoint(there);
        const float d = XYDistanceSquared(eye, there);
        if (d > range * range || d > best) continue;
        // A player within m_hearDistance is taken at once, with no view, arc or shot test and
        // without looking at the rest of the list. The d > best test above still applies, so a
        // nearer point of interest wins over it.
        if (object->IsPlayer() && d <= m_hearDistance * m_hearDistance) {
            found = object;  // heard
            KIV_ListIterator::Stop(&it);
            break;
        }
        if (!forced) {
            if (m_hearDistance == 0.0f) {
                // Outside the view cone a candidate still counts when close. With no hearing
                // distance the limit is 100 units: 90 gives 8100 and passes, 120 gives 14400 and
                // is skipped.
                if (!IsInViewCone(object, 180.0f) && d > 100.0f * 100.0f) continue;
            } else if ((m_flags & AI_BEHIND_BARRICADE) == 0) {
                if (!IsInViewCone(object, 190.0f) && d > m_hearDistance * m_hearDistance) continue;
            }
            // A turret gunner sees only what its gun can turn to.
            if ((m_flags & AI_TURRET_GUNNER) != 0 && m_turret != nullptr && !WithinTurretArc(there)) continue;
            if (!HasClearShot(eye, object, object->GetContactObject())) continue;
        }
        best = d;
        found = object;
    }
    if (blockingIgnored) blocking->AddToList(ignored);
    // With random values from 0 to 32767 the next search comes after 2 to 4 seconds in a turret
    // mission and after 0.75 to 1.25 seconds elsewhere. The random part spreads the searches of a
    // group over several frames.
    m_stateTimer = IsTurretMission() ? 2.0f + float(KIV_RandValue()) / 16384.0f
                                     : 0.75f + float(KIV_RandValue()) / 65536.0f;
    return found;
}

Object* GenericAIObject::NearestInterest(float* best) {
    float eye[3], here[3];
    GetAimPoint(eye, this, "ref_hit_00");
    GetLocation(here);
    const bool turned = (m_flags2 & AI2_TURNED_SIDES) != 0;
    Object* found = nullptr;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_INTEREST), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* interest = dynamic_cast<AIInterestObject*>(static_cast<Object*>(value));
        if (interest == nullptr) continue;
        float radius = 0.0f, point[3];
        Object* owner = interest->Get(&radius, point);
        if (owner == nullptr || owner == this) continue;
        // The other side's noise; an AI turned by the guy fawkes listens to its own side's.
        if ((owner->IsPlayerSide() == IsPlayerSide()) != turned) continue;
        if (DistanceSquared(eye, point) > radius * radius) continue;
        if (!IsTargetInRange(owner, 2.0f * m_scanDistance)) continue;
        const float d = XYDistanceSquared(here, point);
        if (found != nullptr && d >= *best) continue;
        found = owner;
        *best = d;
    }
    return found;
}

bool GenericAIObject::WithinTurretArc(const float* point) {
    float forward[3], at[3];
    m_turret->GetForward(forward);
    m_turret->GetLocation(at);
    const float d[2] = {point[0] - at[0], point[1] - at[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const float facing = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    // With the point on the turret's axis, or the gun pointing straight up or down, there is no
    // flat angle to compare, and the point counts as reachable.
    if (!(length > 0.0f) || !(facing > 0.0f)) return true;
    const float c = (d[0] * forward[0] + d[1] * forward[1]) / (length * facing);
    // The limit is 65 degrees to either side, a cosine of about 0.423. With the gun along x, an
    // offset of 10 by 20 gives 0.447 and is inside; 10 by 22 gives 0.414 and is outside.
    return c >= std::cos(65.0f / kDegrees);
}

void GenericAIObject::ScanForTargets(float range, Object* blocking) {
    if ((m_flags2 & (AI2_FIXED_TARGET | AI2_STUNNED_HOLD)) != 0) return;
    if (m_target != nullptr && !IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        SetTarget(nullptr, 0);
        m_stateTimer = 0.0f;
    }
    // FindTarget takes the same Dt from the same timer, so this condition is true in exactly the
    // frame in which it searches. The old target goes just before, and the choice is made afresh;
    // in the frames between, FindTarget returns null and the target stays.
    if (m_stateTimer - Dt() <= 0.0f) DropTarget();
    if (Object* found = FindTarget(range, blocking, false)) SetTarget(found, 1);
}

// True means a target is held and, except for a squad leader, that StartFight or ResumeFight has
// been called. Callers return at once then, since the state may no longer be theirs.
bool GenericAIObject::LookForTarget(float dt, bool fidget, bool) {
    if (m_target == nullptr) SetTarget(FindTarget(m_scanDistance, nullptr, false), 1);
    if (m_target == nullptr) {
        if ((m_flags2 & AI2_BULLY) == 0) m_stateTimer2 -= dt;
        if (fidget && ((m_flags & AI_FIDGETING) != 0 || m_stateTimer2 <= 0.0f)) {
            PlayAttentionIdle();
            m_stateTimer2 = 15.0f + float(KIV_RandValue()) * 9.0f / 32768.0f;
        }
        return false;
    }
    m_target->GetLocation(m_targetLastLoc);
    if ((m_flags2 & AI2_SQUAD_LEADER) == 0) {
        if (m_hideObj == nullptr)
            StartFight(true);
        else
            ResumeFight(true);
    }
    return true;
}

void GenericAIObject::SetTarget(Object* target, int32_t alert) {
    if (m_icData.m_pTarget != nullptr && m_icData.m_pTarget != target)
        Hold<Object>(m_icData.m_pTarget, nullptr);
    const bool hadTarget = m_target != nullptr;
    DropTarget();
    if (!hadTarget && target != nullptr && !IsTurretMission()) SaySpotted();
    if (target == nullptr && !hadTarget) return;
    if ((m_flags2 & AI2_BULLY) != 0) {
        m_flags2 &= ~AI2_BULLY;
        if (m_bully != nullptr && !m_bully->IsDead())
            Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, m_bully, -1, "peasant_man_stand", nullptr, 0.0f,
                                  0.0f, false);
        Hold<Object>(m_bully, nullptr);
    }
    if (target == nullptr) return;
    if (target->IsDead()) {
        if (IsPlayerSide()) return;
        // A dead target is swapped for the player on the enemy side; the player's side is left
        // without a target, since the old one is already dropped.
        target = g_game != nullptr ? g_game->m_player : nullptr;
        if (target == nullptr) return;
    }
    Hold(m_target, target);
    target->GetLocation(m_targetLastLoc);
    if (alert != 0 && m_alertGroup != 0) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
            // QueueAlert filters by group on the receiving side. UpdatePrologue answers through
            // AttackTarget with alert 0, so that call does not send the alert round the group
            // again.
            if (other != nullptr && other != this) other->QueueAlert(target, m_alertGroup);
        }
    }
}

void GenericAIObject::QueueAlert(Object* attacker, int32_t group) {
    // An alert already counting down is kept, so a second target named in the meantime is ignored.
    // UpdatePrologue runs the timer, 0.25 to 1 second, and then answers.
    if (IsDead() || group != m_alertGroup || attacker == this || (m_flags2 & AI2_TURNED_SIDES) != 0 ||
        m_alertTimer > 0.0f)
        return;
    m_alertTimer = 0.25f + float(KIV_RandValue()) * 0.75f / 32768.0f;
    Hold(m_alertTarget, attacker);
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "ai %u alerted, answers in %d ms", unsigned(GetDebugNumber()),
                      int(m_alertTimer * 1000.0f + 0.5f));
        DebugChannel_Note(line);
    }
}

void GenericAIObject::AttackTarget(Object* object, int32_t alert, int32_t startFight) {
    const float now = g_kivClock.now;
    // An AI that has a target keeps it for 10 seconds after the last change made here. A new
    // object that is refused for being farther off does not restart that time.
    if (m_target != nullptr && now - m_updateLastTime < 10.0f) return;
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0) return;
    auto engage = [&](bool checkState) {
        SetTarget(object, alert);
        if ((m_flags2 & AI2_STRICT_PATROL) == 0) Hold<MarkerObject>(m_spline, nullptr);
        // A character waiting for its trigger is set off as the trigger would.
        if (m_triggerData != 0 && (m_flags & AI_SCARED_RUN) == 0) {
            TriggerActivate(object);
            return;
        }
        if (startFight == 0) return;
        if (checkState) {
            // Looked at when a target is being replaced, not when the first one is taken. In the
            // step table 123 walks to a turret and 160 and 161 to a barricade, so those walks go
            // on with the new target.
            static const int32_t kBusy[] = {40, 41, 123, 160, 161};
            for (int32_t s : kBusy)
                if (m_state == s) return;
            if (IsPlayingICAnim()) return;
        }
        Anchor();
        StartFight(true);
    };
    if (m_target != nullptr) {
        float here[3], there[3], current[3];
        GetLocation(here);
        // For a null object this array stays unset; the test below looks at object first and so
        // does not read it. At equal distance the new object wins.
        if (object != nullptr) object->GetLocation(there);
        m_target->GetLocation(current);
        if (object != nullptr && DistanceSquared(here, there) <= DistanceSquared(here, current)) {
            engage(true);
            m_updateLastTime = now;
        }
        CheckGuardLeash();
    } else {
        engage(false);
        CheckGuardLeash();
        m_updateLastTime = now;
    }
}

void GenericAIObject::RushToTarget(Object* target) {
    // The target given, else the one the AI has, else the player.
    if (target != nullptr || m_target == nullptr)
        SetTarget(target != nullptr ? target : (g_game != nullptr ? g_game->m_player : nullptr), 1);
    if (m_target == nullptr) return;
    m_flags |= AI_SCARED_RUN;
    // StepStickyBombRush ends at twice this distance, so the rush holds on to its target up to
    // 10000 units.
    m_scanDistance = 5000.0f;
    m_target->GetLocation(m_targetLastLoc);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, m_targetLastLoc, nullptr, false, true, false, false);
    SetState(AI_STATE_STICKY_BOMB_RUSH);
}

void GenericAIObject::CheckGuardLeash() {
    if ((m_flags & AI_HOLDING) == 0 || !IsEnemySide() || m_target == nullptr) return;
    // Once the target is beyond firing range both ranges are opened to 99999, and nothing in this
    // method narrows them again.
    if (XYDistanceSquaredTo(m_target) > m_firingRange * m_firingRange) {
        m_flags |= AI_INFINITE_RANGE;
        m_firingRange = m_scanDistance = 99999.0f;
    }
}

void GenericAIObject::AlertToTarget(Object* target) {
    if (m_target == nullptr) {
        // With none given the player is the one to go for, but only for a
        // character whose targets include the player: one fighting on the
        // player's side (the shrub patrol) looks about for its enemies
        // instead of advancing on nothing.
        Object* player = g_game != nullptr ? g_game->m_player : nullptr;
        if (target == nullptr && player != nullptr && m_targetList != nullptr &&
            !player->IsInList(m_targetList))
            player = nullptr;
        SetTarget(target != nullptr ? target : player, 1);
        if (m_target == nullptr) {
            m_stateTimer = 0.0f;
            SetState(AI_STATE_IDLE);
            return;
        }
    } else if (target != nullptr) {
        SetTarget(target, 0);
    }
    EnableScentTrail(true);
    if (m_target != nullptr) m_target->GetLocation(m_targetLastLoc);
    AdvanceOnTarget();
    m_alertTimer = 0.0f;
    // Set after AdvanceOnTarget, which puts 0.2 to 0.54 seconds there. StepAdvance thus makes its
    // first shot test 1.5 to 2 seconds into the run, or sooner if the target comes within 50
    // units.
    m_stateTimer = 1.5f + float(KIV_RandValue()) / 65536.0f;
    Hold<Object>(m_alertTarget, nullptr);
}

void GenericAIObject::AdvanceOnTarget() {
    if (IsDead()) return;
    m_clipDelay = 0.0f;
    // Built from m_targetLastLoc and not from m_target, so this works after the target has been
    // dropped. Each of the two axes is off by up to 20 units.
    m_hideLoc[0] = m_targetLastLoc[0] + RandRange(-20.0f, 20.0f);
    m_hideLoc[1] = m_targetLastLoc[1] + RandRange(-20.0f, 20.0f);
    m_hideLoc[2] = m_targetLastLoc[2];
    if (m_jetpack != nullptr) {
        // A jet pack on open ground hops (to a jump marker, or to cover);
        // standing on an object it flies off ahead and lands near the target.
        if (GetContactObject() == nullptr) {
            JetpackHop(false);
            return;
        }
        float here[3], forward[3];
        GetLocation(here);
        GetForward(forward);
        const float ahead[3] = {here[0] + forward[0] * 1000.0f, here[1] + forward[1] * 1000.0f, here[2]};
        if (PathingGrid* grid = Grid()) grid->GoTo(ahead, nullptr, 1, 0, this);
        m_nextState = AI_STATE_ADVANCE;
        SetState(AI_STATE_JET_ADVANCE);
    } else {
        if (PathingGrid* grid = Grid()) grid->SetGoal(this, m_hideLoc, nullptr, false, true, false, false);
        SetState(AI_STATE_ADVANCE);
    }
    PlayMoveAnim();
    m_stateTimer = (m_flags & AI_LIMPING) != 0 ? 0.27f + float(KIV_RandValue()) * 0.27f / 32768.0f
                                               : 0.2f + float(KIV_RandValue()) * 0.2f / 32768.0f;
    // The walk starts a fresh trail towards the new goal.
    ClearScentTrail();
    std::memcpy(m_scentLastLoc, m_hideLoc, sizeof(m_scentLastLoc));
}

void GenericAIObject::ChooseNextAction(int32_t flag, Object* object) {
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
        return;
    }
    if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
        PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
        SetState(AI_STATE_BARRICADE_RELOAD);
        return;
    }
    m_stateTimer = 0.0f;
    if (LookForTarget(Dt(), false, false)) {
        ClearScentTrail();
        return;
    }
    if (flag == 0) return;
    if ((m_flags & AI_WEAPON_READY) != 0) {
        // The object is the target just lost. It is chased while it lives and is either the first
        // preferred tag or in the target list; the run then goes to m_targetLastLoc, where it was
        // last seen.
        const bool chase = object != nullptr && !object->IsDead() && CanChaseLastSeen() &&
                           ((m_priorityTagMin != 0 && object->GetTagValue() == m_priorityTagMin) ||
                            (m_targetList != nullptr && m_targetList->Contains(object) != nullptr));
        ForgetHideSpot();
        if (chase) {
            AdvanceOnTarget();
            return;
        }
        PlayAnimType(AI_ANIM_RUN_SCAN, true, false, false, false, 0);
        if (PathingGrid* grid = Grid()) grid->SetGoal(this, m_startLoc, nullptr, false, true, false, false);
        SetState(AI_STATE_RETURN_TO_START);
    } else {
        PlayReloadStance();
        SetState(m_hideObj != nullptr ? AI_STATE_COVER_RELOAD : AI_STATE_RELOAD_STANCE);
    }
}

void GenericAIObject::OnAlarmRaised() {}
