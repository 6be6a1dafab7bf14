// The operations the behaviour states call: holding a position, targets
// (sight, range, alerts), fighting (fire patterns and firing slots), cover,
// movement choices (paths, animations, turning, falling).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/pathing_grid.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/world/game.h"

namespace {

constexpr float kDegrees = 57.29578f;

// The top of an object's lock chain.
Object* Root(Object* object) {
    while (object != nullptr && object->GetLockParent() != nullptr) object = object->GetLockParent();
    return object;
}

}  // namespace

using namespace ai_helpers;

// --- Helpers of the states -----------------------------------------------------------------------

bool GenericAIObject::Face(const float* point) {
    float here[3];
    GetLocation(here);
    float d[2] = {point[0] - here[0], point[1] - here[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (length > 0.0f) {
        m_dirWant[0] = d[0] / length;
        m_dirWant[1] = d[1] / length;
        m_dirWant[2] = 0.0f;
    }
    return TurnTowards(m_dirWant, 16.0f);
}

void GenericAIObject::Stop() {
    Anchor();
    StopTurning();
}

void GenericAIObject::DropTarget() {
    Hold<Object>(m_target, nullptr);
}

bool GenericAIObject::AnimationFinished() const {
    return (m_animInfo[0].animFlags & ANIM_ENDED) != 0;
}

float GenericAIObject::XYDistanceSquaredTo(Object* other) {
    float here[3], there[3];
    GetLocation(here);
    other->GetLocation(there);
    return XYDistanceSquared(here, there);
}

void GenericAIObject::GetAimPoint(float* out, Object* object, const char* name) {
    Object* from = object;
    char bone[24];
    if ((m_flags2 & AI2_FIXED_TARGET) != 0 && m_target != nullptr) {
        from = m_target;
        std::snprintf(bone, sizeof(bone), "ref_hit_0%d", RandInt(0, 6));
        name = bone;
    }
    if (from == nullptr) return;
    KIV_Matrix at;
    if (name != nullptr && GetBoneTransform(from, name, &at, true, nullptr, nullptr, true, 0, false)) {
        out[0] = at.m[3];
        out[1] = at.m[7];
        out[2] = at.m[11];
        return;
    }
    from->GetLocation(out);
}

// --- Holding and guarding ------------------------------------------------------------------------

void GenericAIObject::HoldPosition(int32_t attention, int32_t play) {
    Anchor();
    StopTurning();
    GetLocation(m_startLoc);
    m_flags |= AI_HOLDING;
    m_stateTimer2 = 15.0f + float(KIV_RandValue()) * 9.0f / 32768.0f;
    if (play != 0) {
        if (attention != 0)
            PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
        else
            PlayStand();
    }
    SetState(AI_STATE_GUARD);
}

void GenericAIObject::SetFiringRange(float minimum, float maximum) {
    m_firingRangeMin = minimum;
    m_firingRangeMax = maximum;
    m_firingRange = RandRange(minimum, maximum);
}

// --- Targets -------------------------------------------------------------------------------------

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
    query.IgnoreObjectTree(target);
    query.IncludeList(SystemList(OBJLIST_ALL));
    if (!query.Cast()) return true;
    return query.m_hitObject != nullptr && Root(query.m_hitObject) == Root(target);
}

Object* GenericAIObject::FindTarget(float range, Object* blocking, bool) {
    Game* game = g_game;
    // 1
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
    // 3
    const bool forced =
        IsEnemySide() && game != nullptr && (game->m_aiTargetTag != 0 || (m_flags2 & AI2_FIXED_TARGET) != 0);
    if (forced) range = 1e8f;
    float best = (range + 1.0f) * (range + 1.0f);
    Object* found = nullptr;
    // 5: a blocking object blocks the shot tests of the search.
    KIV_List* ignored = SystemList(OBJLIST_TARGETS_12);
    const bool blockingIgnored = blocking != nullptr && blocking->IsInList(ignored);
    if (blockingIgnored) blocking->RemoveFromList(ignored);
    // 6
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
        if (object->IsPlayer() && d <= m_hearDistance * m_hearDistance) {
            found = object;  // heard
            KIV_ListIterator::Stop(&it);
            break;
        }
        if (!forced) {
            if (m_hearDistance == 0.0f) {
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
    // 7
    m_stateTimer = IsTurretMission() ? 2.0f + float(KIV_RandValue()) / 16384.0f
                                     : 0.75f + float(KIV_RandValue()) / 65536.0f;
    return found;
}

bool GenericAIObject::WithinTurretArc(const float* point) {
    float forward[3], at[3];
    m_turret->GetForward(forward);
    m_turret->GetLocation(at);
    const float d[2] = {point[0] - at[0], point[1] - at[1]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    const float facing = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    if (!(length > 0.0f) || !(facing > 0.0f)) return true;
    const float c = (d[0] * forward[0] + d[1] * forward[1]) / (length * facing);
    return c >= std::cos(65.0f / kDegrees);
}

void GenericAIObject::ScanForTargets(float range, Object* blocking) {
    if ((m_flags2 & (AI2_FIXED_TARGET | AI2_STUNNED_HOLD)) != 0) return;
    if (m_target != nullptr && !IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        SetTarget(nullptr, 0);
        m_stateTimer = 0.0f;
    }
    if (m_stateTimer - Dt() <= 0.0f) DropTarget();
    if (Object* found = FindTarget(range, blocking, false)) SetTarget(found, 1);
}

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
    // 1
    if (m_icData.m_pTarget != nullptr && m_icData.m_pTarget != target)
        Hold<Object>(m_icData.m_pTarget, nullptr);
    const bool hadTarget = m_target != nullptr;
    DropTarget();
    // 2
    if (!hadTarget && target != nullptr && !IsTurretMission()) SaySpotted();
    if (target == nullptr && !hadTarget) return;
    // 3
    if ((m_flags2 & AI2_BULLY) != 0) {
        m_flags2 &= ~AI2_BULLY;
        if (m_bully != nullptr && !m_bully->IsDead())
            Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, m_bully, -1, "peasant_man_stand", nullptr, 0.0f,
                                  0.0f, false);
        Hold<Object>(m_bully, nullptr);
    }
    if (target == nullptr) return;
    // 4
    if (target->IsDead()) {
        if (IsPlayerSide()) return;
        target = g_game != nullptr ? g_game->m_player : nullptr;
        if (target == nullptr) return;
    }
    // 5
    Hold(m_target, target);
    target->GetLocation(m_targetLastLoc);
    // 6
    if (alert != 0 && m_alertGroup != 0) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
            if (other != nullptr && other != this) other->QueueAlert(target, m_alertGroup);
        }
    }
}

void GenericAIObject::QueueAlert(Object* attacker, int32_t group) {
    if (IsDead() || group != m_alertGroup || attacker == this || (m_flags2 & AI2_TURNED_SIDES) != 0 ||
        m_alertTimer > 0.0f)
        return;
    m_alertTimer = 0.25f + float(KIV_RandValue()) * 0.75f / 32768.0f;
    Hold(m_alertTarget, attacker);
}

void GenericAIObject::AttackTarget(Object* object, int32_t alert, int32_t startFight) {
    const float now = g_kivClock.now;
    // 1, 2
    if (m_target != nullptr && now - m_updateLastTime < 10.0f) return;
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0) return;
    auto engage = [&](bool checkState) {
        SetTarget(object, alert);
        if ((m_flags2 & AI2_STRICT_PATROL) == 0) Hold<MarkerObject>(m_spline, nullptr);
        if (startFight == 0) return;
        if (checkState) {
            static const int32_t kBusy[] = {40, 41, 123, 160, 161};
            for (int32_t s : kBusy)
                if (m_state == s) return;
            if (IsPlayingICAnim()) return;
        }
        Anchor();
        StartFight(true);
    };
    // 3, 4
    if (m_target != nullptr) {
        float here[3], there[3], current[3];
        GetLocation(here);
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

void GenericAIObject::CheckGuardLeash() {
    if ((m_flags & AI_HOLDING) == 0 || !IsEnemySide() || m_target == nullptr) return;
    if (XYDistanceSquaredTo(m_target) > m_firingRange * m_firingRange) {
        m_flags |= AI_INFINITE_RANGE;
        m_firingRange = m_scanDistance = 99999.0f;
    }
}

void GenericAIObject::AlertToTarget(Object* target) {
    if (m_target == nullptr)
        SetTarget(target != nullptr ? target : (g_game != nullptr ? g_game->m_player : nullptr), 1);
    else if (target != nullptr)
        SetTarget(target, 0);
    if (m_target != nullptr) m_target->GetLocation(m_targetLastLoc);
    AdvanceOnTarget();
    m_alertTimer = 0.0f;
    m_stateTimer = 1.5f + float(KIV_RandValue()) / 65536.0f;
    Hold<Object>(m_alertTarget, nullptr);
}

void GenericAIObject::AdvanceOnTarget() {
    if (IsDead()) return;
    m_clipDelay = 0.0f;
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
    if (LookForTarget(Dt(), false, false)) return;
    if (flag == 0) return;
    if ((m_flags & AI_WEAPON_READY) != 0) {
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

// --- Fighting ------------------------------------------------------------------------------------

void GenericAIObject::ResetFireCounts() {
    // The tuning of the turret kind the AI mans, else the base tuning.
    struct Tuning {
        int32_t clipsMin, clipsMax, roundsMin, roundsMax, burstMin, burstMax;
        float clipDelayMin, clipDelayMax;
    };
    Tuning t{m_clipsMin, m_clipsMax, m_roundsMin, m_roundsMax, m_burstMin, m_burstMax, m_clipDelayMin,
             m_clipDelayMax};
    const int32_t kind = TurretKind();
    if (kind == 1)
        t = {m_stigClipsMin,  m_stigClipsMax,  m_stigRoundsMin,     m_stigRoundsMax,
             m_stigBurstMin,  m_stigBurstMax,  m_stigClipDelayMin,  m_stigClipDelayMax};
    else if (kind == 2)
        t = {m_forgeClipsMin, m_forgeClipsMax, m_forgeRoundsMin,    m_forgeRoundsMax,
             m_forgeBurstMin, m_forgeBurstMax, m_forgeClipDelayMin, m_forgeClipDelayMax};
    if ((m_flags & AI_WEAPON_READY) == 0) {
        m_flags |= AI_WEAPON_READY | AI_MAY_THROW;
        m_clipCount = RandInt(t.clipsMin, t.clipsMax);
        m_roundCount = RandInt(t.roundsMin, t.roundsMax);
        m_burstCount = RandInt(t.burstMin, t.burstMax);
        m_clipDelay = 0.0f;
    } else {
        m_roundCount = RandInt(t.roundsMin, t.roundsMax);
        m_burstCount = RandInt(t.burstMin, t.burstMax);
        m_clipDelay = RandRange(t.clipDelayMin, t.clipDelayMax);
    }
    m_burstDelay = 0.0f;
    m_burstCount = std::min(m_burstCount, m_roundCount);
}

void GenericAIObject::StartFight(bool allowCharge) {
    // 1
    if (IsDead() || m_target == nullptr || TryPartnerFight()) return;
    // 2
    Anchor();
    m_target->GetLocation(m_targetLastLoc);
    const float d2 = XYDistanceSquaredTo(m_target);
    // 3
    if (d2 > m_firingRange * m_firingRange || (m_flags & AI_WEAPON_READY) == 0) {
        if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
            PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
            SetState(AI_STATE_BARRICADE_RELOAD);
        } else if ((m_flags & AI_HOLDING) != 0) {
            PlayStand();
            SetState(AI_STATE_GUARD);
        } else {
            LeaveHideSpot(false);
            ResumeAfterCover();
        }
        return;
    }
    // 4
    if ((m_flags2 & AI2_TRIGGER_CHARGE) != 0) {
        m_scentTrail = nullptr;
        m_flags2 &= ~AI2_TRIGGER_CHARGE;
    }
    int32_t roll = IsPlayerSide() ? RandInt(0, 89) : RandInt(0, 199);
    if (IsPlayerSide()) {
        auto* character = dynamic_cast<GenericAIObject*>(m_target);
        if (character != nullptr &&
            (character->IsPlayingICAnim() || character->m_state == AI_STATE_FIGHT_DONE))
            roll = 1000;
    }
    if (CanThrowGrenade() && allowCharge && roll < 30 && (m_flags & AI_MAY_THROW) != 0) {
        PlayAnimType(AI_ANIM_GRENADE_THROW, false, false, false, false, 0);
        SetState(AI_STATE_THROW_GRENADE);
        return;
    }
    // 5
    m_flags &= ~AI_CHANGING_COVER;
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0)
        ForgetHideSpot();
    // 6: the firing slots.
    TakeFiringSlot(true);
}

void GenericAIObject::TakeFiringSlot(bool special) {
    Game* game = g_game;
    const int32_t maxFiring = game != nullptr ? game->m_aiGlobals.maxFiring : 0;
    KIV_List* firing = SystemList(OBJLIST_AI_FIGHTS);
    if (maxFiring == 0 || (m_flags2 & AI2_FIRING_SLOT) != 0 || IsPlayerSide()) {
        if (!special || !StartSpecialAttack()) {
            m_weaponBag.EquipWeapon(0);
            SetState(AI_STATE_FIRE_FROM_STANCE);
        }
    } else if (firing != nullptr && int32_t(firing->GetCount()) < maxFiring) {
        AddToList(firing);
        m_flags2 |= AI2_FIRING_SLOT;
        m_flags2 &= ~AI2_WAITING_FOR_SLOT;
        SetState(AI_STATE_FIRE_FROM_STANCE);
    } else if (Percent(50)) {
        PlayIdleBase();
        SetState(AI_STATE_WAIT_FOR_FIRING_SLOT);
    } else {
        m_flags2 |= AI2_WAITING_FOR_SLOT;
        SetState(AI_STATE_FIRE_FROM_STANCE);
    }
}

void GenericAIObject::ResumeFight(bool allowCharge) {
    if (IsDead() || m_target == nullptr) return;
    Anchor();
    m_target->GetLocation(m_targetLastLoc);
    const float d2 = XYDistanceSquaredTo(m_target);
    if (d2 > m_firingRange * m_firingRange || (m_flags & AI_WEAPON_READY) == 0) {
        LeaveHideSpot(false);
        ResumeAfterCover();
        return;
    }
    if (CanThrowGrenade() && allowCharge && KIV_RandValue() * 100 < 20 * 32768 &&
        (m_flags & AI_MAY_THROW) != 0) {
        PlayAnimType(AI_ANIM_GRENADE_THROW, false, false, false, false, 0);
        SetState(AI_STATE_THROW_GRENADE);
        return;
    }
    m_flags &= ~AI_CHANGING_COVER;
    if (m_hideObj != nullptr && (m_flags & AI_BEHIND_BARRICADE) == 0 && (m_flags2 & AI2_TOWER) == 0)
        ForgetHideSpot();
    TakeFiringSlot(false);
}

void GenericAIObject::LeaveFiringSlot() {
    RemoveFromList(SystemList(OBJLIST_AI_FIGHTS));
    m_flags2 &= ~AI2_FIRING_SLOT;
    std::vector<GenericAIObject*> waiting;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        if (other != nullptr && other != this && other->CanTakeOverSlot() && other->m_target != nullptr)
            waiting.push_back(other);
    }
    if (waiting.empty()) return;
    waiting[size_t((int64_t(KIV_RandValue()) * int64_t(waiting.size())) >> 15)]->StartFight(false);
}

bool GenericAIObject::CanTakeOverSlot() {
    if (IsDead() || (m_flags3 & AI3_HIDE_DIRECTION) != 0) return false;
    if (m_state == AI_STATE_WAIT_FOR_FIRING_SLOT) return true;
    return (m_flags2 & AI2_WAITING_FOR_SLOT) != 0 && (m_flags & AI_WEAPON_READY) != 0 &&
           (m_flags2 & AI2_SCALING_SLOT) == 0;
}

bool GenericAIObject::TryPartnerFight() {
    // Paired fights need the kill-move interaction animations of the AI classes.
    return false;
}

bool GenericAIObject::TryHandToHand() {
    if (m_target == nullptr || !CanHandToHand()) return false;
    float here[3], there[3];
    GetLocation(here);
    m_target->GetLocation(there);
    if (DistanceSquared(here, there) >= m_h2hMin * m_h2hMin) return false;
    PlayAnimType(AI_ANIM_PUNCH + RandInt(0, 1), true, false, false, false, 0);
    SetState(AI_STATE_HAND_TO_HAND);
    return true;
}

bool GenericAIObject::FireAtTarget(bool aim, bool checkShot, bool allowExtras, bool, bool needShot) {
    const float dt = Dt();
    // 1
    float eye[3];
    GetAimPoint(eye, this, "ref_hit_00");
    // 2
    if (m_target != nullptr && aim) {
        AimTorso(45.0f);
        if (m_curAnimType[0] == AI_ANIM_FIRE_BL)
            PlayFireStance();
        else
            PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true,
                                0, m_u, m_v);
    } else if (!aim) {
        m_u = m_v = 0.5f;
    }
    // 3
    if (m_clipDelay > 0.0f) {
        m_clipDelay -= dt;
        return false;
    }
    bool lost = false;
    // 4
    if (m_curAnimType[0] != AI_ANIM_FIRE_BL) {
        if (m_burstDelay <= 0.0f && (m_target == nullptr || !needShot || IsInViewCone(m_target, 180.0f))) {
            if (needShot && !HasClearShot(eye, m_target, m_hideObj)) {
                lost = true;
            } else {
                PlayFireStance();
                SayAttack();
                return false;
            }
        } else {
            m_burstDelay -= dt;
            return false;
        }
    }
    if (!lost) {
        // 5: the shots come from the firing animation's events.
        if (!AnimationFinished()) return false;
        // 6
        if (checkShot && m_roundCount % 2 == 0 &&
            (m_target == nullptr || !HasClearShot(eye, m_target, m_hideObj)))
            lost = true;
    }
    // 7
    if (lost) {
        if (m_state == AI_STATE_JET_GLIDE) return false;
        if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
        m_burstDelay = 0.0f;
        if (!HoldBehindCover()) AdvanceOnTarget();
        return false;
    }
    // 8
    if (m_roundCount > 0) {
        if (m_burstCount > 0) {
            // A firing animation that does not loop plays its cycle again for
            // the rest of the burst.
            if ((m_flags & AI_AUTO_FIRE) == 0) {
                m_curAnimType[0] = AI_ANIM_NONE;
                PlayFireStance();
            }
            return false;
        }
        if (allowExtras && TryHandToHand()) return false;
        m_burstDelay = RandRange(m_burstDelayMin, m_burstDelayMax);
        m_burstCount = std::min(RandInt(m_burstMin, m_burstMax), m_roundCount);
        PlayAnimTypeLayered(AI_ANIM_STAND_BL, AI_ANIM_STAND_BR, AI_ANIM_STAND_TL, AI_ANIM_STAND_TR, true, 0,
                            m_u, m_v);
        return false;
    }
    // 9
    if (--m_clipCount > 0) {
        if (allowExtras && (m_flags2 & AI2_MOUNTED_GUN) != 0) {
            PlayStand();
        } else if (!TryPartnerFight()) {
            PlayReloadStance();
            SetState(AI_STATE_RELOAD_STANCE);
        }
        return false;
    }
    // 10
    m_flags &= ~AI_WEAPON_READY;
    if ((m_flags2 & AI2_FIRING_SLOT) != 0) LeaveFiringSlot();
    if (!allowExtras) return true;
    Game* game = g_game;
    if (m_target != nullptr && CanTaunt() && (m_flags & AI_BEHIND_BARRICADE) == 0 && game != nullptr) {
        AITimer& taunt = game->m_aiTimers.taunt;
        float mine[3], theirs[3];
        GetForward(mine);
        m_target->GetForward(theirs);
        const float difference =
            std::fabs(std::atan2(mine[1], mine[0]) - std::atan2(theirs[1], theirs[0])) * kDegrees;
        const bool speaking = game->GetAudio() != nullptr && game->GetAudio()->IsPlaying(m_voiceHandle);
        if (g_kivClock.now - taunt.start > taunt.nextDelay && difference < 180.0f && !speaking) {
            taunt.start = g_kivClock.now;
            taunt.nextDelay = RandRange(taunt.minDelay, taunt.maxDelay);
            SayTaunt();
            PlayAnimType(AI_ANIM_TAUNT + RandInt(0, 2), false, false, false, false, 0);
            SetState(AI_STATE_TAUNT);
            return true;
        }
    }
    if (TryPartnerFight() || TryHandToHand()) return true;
    if ((m_flags & AI_HOLDING) != 0) {
        PlayStand();
        SetState(AI_STATE_GUARD_FALL);
    } else {
        ResumeAfterCover();
    }
    return true;
}

void GenericAIObject::UpdateMountedGun() {
    if (IsDead() || (m_state >= AI_STATE_ALL_FOURS_HIT && m_state <= AI_STATE_LONG_HIT_RECOVER)) return;
    // Characters turned by the guy fawkes effect come with the reactions.
    if ((m_flags2 & AI2_MOUNTED_GUN) == 0 && (m_flags3 & AI3_MOUNTED_GUN) == 0) return;
    // The gun follows the hand: it fires its patterns with a pause of the
    // clip delay between them.
    m_stateTimer2 -= Dt();
    if (m_stateTimer2 > 0.0f) return;
    if ((m_flags & AI_WEAPON_READY) == 0) ResetFireCounts();
    if (FireAtTarget(false, false, false, false, false)) {
        if (m_state != 271 && m_state != 272) PlayStand();
        m_stateTimer2 = RandRange(m_clipDelayMin, m_clipDelayMax);
    }
}

bool GenericAIObject::UpdateAimBlend(float angle) {
    const float dt = Dt();
    if (m_target == nullptr || !(angle > 0.0f)) {
        m_u = m_v = 0.5f;
        m_flags3 &= ~AI3_TURRET_FIRE;
        return true;
    }
    float here[3], there[3], forward[3];
    GetLocation(here);
    m_target->GetLocation(there);
    GetForward(forward);
    const float bearing =
        (std::atan2(there[1] - here[1], there[0] - here[0]) - std::atan2(forward[1], forward[0])) * kDegrees;
    float g = std::remainder(bearing, 360.0f);
    bool inCone = true;
    float u;
    if (g < -angle) {
        u = 1.0f;
        inCone = false;
    } else if (g > angle) {
        u = 0.0f;
        inCone = false;
    } else {
        u = 1.0f - (g + angle) / (2.0f * angle);
    }
    const float distance = std::sqrt(DistanceSquared(here, there));
    float v = 0.5f;
    if (distance > 0.0f) {
        const float e =
            std::acos(std::clamp((there[2] - here[2]) / distance, -1.0f, 1.0f)) * kDegrees - 90.0f;
        if (e > 26.5f) {
            v = 0.0f;
            inCone = false;
        } else if (e < -26.5f) {
            v = 1.0f;
            inCone = false;
        } else {
            v = 1.0f - (e + 26.5f) * 0.018867925f;
        }
    }
    const float step = dt / (2.0f * angle * 0.0037037036f);
    auto toward = [step](float& value, float wanted) { value += std::clamp(wanted - value, -step, step); };
    toward(m_u, u);
    toward(m_v, v);
    return inCone;
}

void GenericAIObject::AimTorso(float angle) {
    const bool inCone = UpdateAimBlend(angle);
    if (m_target == nullptr)
        m_flags &= ~AI_TURNING;
    else if (!inCone)
        m_flags |= AI_TURNING;
    if ((m_flags & AI_TURNING) == 0) {
        StopTurning();
        return;
    }
    float there[3];
    m_target->GetLocation(there);
    if (Face(there)) m_flags &= ~AI_TURNING;
}

// --- Cover ---------------------------------------------------------------------------------------

void GenericAIObject::ForgetHideSpot() {
    if ((m_flags & AI_CHANGING_COVER) != 0) {
        Hold<Object>(m_lastHideObj3, m_lastHideObj2);
        Hold<Object>(m_lastHideObj2, m_lastHideObj);
    } else {
        Hold<Object>(m_lastHideObj2, nullptr);
        Hold<Object>(m_lastHideObj3, nullptr);
    }
    Hold<Object>(m_lastHideObj, m_hideObj);
    if (m_hideObj != nullptr) {
        m_flags &= ~AI_BEHIND_BARRICADE;
        if (auto* hiding = dynamic_cast<HidingObject*>(m_hideObj)) hiding->ReleaseSpot(this, m_hideRef);
        Hold<Object>(m_hideObj, nullptr);
    }
}

void GenericAIObject::LeaveHideSpot(bool) {
    if (m_hideObj != nullptr) {
        if (auto* hiding = dynamic_cast<HidingObject*>(m_hideObj)) hiding->ReleaseSpot(this, m_hideRef);
        Hold<Object>(m_hideObj, nullptr);
    }
    for (Object** held : {&m_lastHideObj, &m_lastHideObj2, &m_lastHideObj3}) Hold<Object>(*held, nullptr);
    m_hideCount = 5;
    m_flags &= ~AI_BEHIND_BARRICADE;
    m_flags2 &= ~AI2_TOWER;
}

void GenericAIObject::SetHideDirection(const float* direction) {
    m_retreatTimer = 0.01f + float(KIV_RandValue()) * 0.99f / 32768.0f;
    if (direction != nullptr) std::memcpy(m_hideDir, direction, sizeof(m_hideDir));
    m_flags3 |= AI3_HIDE_DIRECTION;
}


void GenericAIObject::ResumeAfterCover() {
    if ((m_flags & AI_BEHIND_BARRICADE) != 0) {
        bool seen = false;
        if (m_target != nullptr) {
            float there[3];
            m_target->GetLocation(there);
            float d[2] = {there[0] - m_hideLoc[0], there[1] - m_hideLoc[1]};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
            const float facing = std::sqrt(m_hideDir[0] * m_hideDir[0] + m_hideDir[1] * m_hideDir[1]);
            if (length > 0.0f && facing > 0.0f) {
                const float c = (d[0] * m_hideDir[0] + d[1] * m_hideDir[1]) / (length * facing);
                seen = std::acos(std::clamp(c, -1.0f, 1.0f)) * kDegrees < 80.0f;
            }
        }
        if (seen) {
            PlayAnimType(AI_ANIM_WINDOW_IDLE, true, false, false, false, 0);
            SetState(AI_STATE_BARRICADE_RELOAD);
        } else {
            ForgetHideSpot();
            FindHidingSpot(1, 1, 0);
        }
        return;
    }
    if (m_hideObj != nullptr) ForgetHideSpot();
    if (IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        FindHidingSpot(1, 0, 0);
        return;
    }
    Object* lost = m_target;
    if (lost != nullptr) lost->AddReference();
    DropTarget();
    ChooseNextAction(1, lost);
    if (lost != nullptr) lost->DropReference();
}

bool GenericAIObject::IsCoverIntact(Object* object) const {
    return object != nullptr && object->IsAlive() && !object->IsDead() &&
           object->GetHealth() >= 0.25f * object->GetMaxHealth();
}

// --- Movement ------------------------------------------------------------------------------------

void GenericAIObject::PlayMoveAnim() {
    auto loop = [this](int32_t type) { PlayAnimType(type, true, false, false, false, 0); };
    if (m_icData.m_pLockedObject != nullptr) {
        loop(AI_ANIM_LADDER_RUN);
        return;
    }
    const auto* head = static_cast<const PathNode*>(GetPath()->path);
    if (head != nullptr &&
        (head->flags & (PATH_NODE_REACHED | PATH_NODE_FACING)) == (PATH_NODE_REACHED | PATH_NODE_FACING)) {
        PlayStand();
    } else if ((m_flags & AI_LIMPING) != 0) {
        loop(AI_ANIM_LIMP);
    } else if (m_state == AI_STATE_STICKY_BOMB_RUSH) {
        loop(AI_ANIM_RUN_SCARED_2);
    } else if (m_spline != nullptr && (m_flags2 & AI2_MARKER_PATROL) != 0) {
        loop(AI_ANIM_MARCH);
    } else if ((m_flags & AI_SCARED_RUN) != 0) {
        loop(AI_ANIM_RUN_SCARED);
    } else if (m_curAnimType[0] < AI_ANIM_RUN || m_curAnimType[0] > AI_ANIM_RUN_SCAN) {
        loop(AI_ANIM_RUN + RandInt(0, 1));
    }
}

void GenericAIObject::PlayIdleBase() {
    const int32_t main = m_curAnimType[0];
    int32_t next;
    if (main >= AI_ANIM_IDLE_BASE && main <= AI_ANIM_IDLE_BASE + 2)
        next = main == AI_ANIM_IDLE_BASE + 2 ? AI_ANIM_IDLE_BASE : main + 1;
    else
        next = AI_ANIM_IDLE_BASE + RandInt(0, 2);
    PlayAnimType(next, false, false, false, false, 0);
}

void GenericAIObject::PlayAttentionIdle() {
    if ((m_flags & AI_FIDGETING) != 0) {
        m_flags &= ~AI_FIDGETING;
        PlayAnimType(AI_ANIM_ATTENTION, true, false, false, false, 0);
    } else if (m_curAnimType[0] == AI_ANIM_ATTENTION) {
        PlayAnimType(AI_ANIM_FIDGET + int32_t((KIV_RandValue() * 9) >> 15), false, false, false, false, 0);
        m_flags |= AI_FIDGETING;
    }
}

void GenericAIObject::WanderAhead(float minimum, float maximum) {
    float forward[3], here[3];
    GetForward(forward);
    GetLocation(here);
    const float yaw = float(KIV_RandValue()) * 1.5707964f / 32768.0f - 0.78539819f;
    const float c = std::cos(yaw), s = std::sin(yaw);
    const float direction[3] = {forward[0] * c - forward[1] * s, forward[0] * s + forward[1] * c, forward[2]};
    float goal[3];
    for (int i = 0; i < 3; ++i) goal[i] = here[i] + direction[i] * RandRange(minimum, maximum);
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
    Hold<MarkerObject>(m_spline, nullptr);
    m_flags2 &= ~AI2_STRICT_PATROL;
    PlayMoveAnim();
    SetState(AI_STATE_WANDER_WALK);
}

void GenericAIObject::UpdateTurnInPlace() {
    if ((m_flags & AI_TURNING) == 0 || !CanTurnInPlace() || IsPlayingICAnim()) return;
    const int32_t main = m_curAnimType[0];
    if (main == AI_ANIM_STAND_BL || main == AI_ANIM_ATTENTION || (main >= 18 && main <= 32)) {
        float forward[3];
        GetForward(forward);
        const float d = forward[0] * m_dirWant[0] + forward[1] * m_dirWant[1];
        if (d < -0.7f) {
            PlayAnimType(AI_ANIM_TURN_180, false, false, false, false, 0);
        } else if (d < 0.7f) {
            const float cross = m_dirWant[0] * forward[1] - m_dirWant[1] * forward[0];
            PlayAnimType(cross > 0.0f ? AI_ANIM_TURN_LEFT : AI_ANIM_TURN_RIGHT, false, false, false, false,
                         0);
        }
    } else if (main >= AI_ANIM_TURN_180 && main <= AI_ANIM_TURN_RIGHT && AnimationFinished()) {
        m_curAnimType[0] = AI_ANIM_ATTENTION;
        PlayStand();
    }
}

void GenericAIObject::CheckFalling() {
    // 1
    if (m_state == AI_STATE_FALLING || (m_flags2 & (AI2_WINDOW | AI2_TOWER)) != 0) return;
    // 2, 3
    if (IsLocked() || IsPlayingICAnim() || !CanFall() || IsDead()) {
        m_fallTimer = 0.0f;
        return;
    }
    // 4
    float velocity[3];
    GetLinearVelocity(velocity);
    if (!(velocity[2] < -20.0f) || HasContact()) {
        m_fallTimer = 0.0f;
        return;
    }
    if (m_fallTimer <= 0.0f) {
        m_fallTimer = 0.2f;
        return;
    }
    static const int32_t kNoCountdown[] = {181, 184, 185, 186, 189, 190, 191, 196, 197, 231,
                                           232, 234, 240, 402, 403, 405, 407, 411, 412, 413};
    for (int32_t s : kNoCountdown)
        if (m_state == s) return;
    m_fallTimer -= Dt();
    if (m_fallTimer > 0.0f) return;
    m_nextState = m_state;
    std::memcpy(m_nextAnimType, m_curAnimType, sizeof(m_nextAnimType));
    m_fallTimer = 5.0f;
    PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
    SetState(AI_STATE_FALLING);
}

// --- Death, collisions and the companion behaviour ---------------------------------------------

void GenericAIObject::KillHitList() {
    if (m_hitList == nullptr || m_hitList->GetCount() == 0) return;
    std::vector<Object*> hit;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_hitList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        hit.push_back(static_cast<Object*>(value));
    m_hitList->RemoveAll();
    for (Object* object : hit) {
        if (object->IsCharacter()) {
            if (auto* character = dynamic_cast<GenericAIObject*>(object)) character->DieFlung(nullptr, false);
        } else {
            DamageRecord record{};
            record.flags = DAMAGE_AREA;
            record.part = -1;
            record.amount = object->GetHealth();
            record.source = this;
            object->Damage(&record);
        }
        object->DropReference();
    }
}



void GenericAIObject::OnAlarmRaised() {}



void GenericAIObject::SetSpline(MarkerObject* head) {
    if ((m_flags & AI_OWNS_MARKER) != 0) {
        if (m_spline != nullptr) m_spline->SetOccupied(false);
        if (head != nullptr) head->SetOccupied(true);
    }
    Hold(m_spline, head);
}







