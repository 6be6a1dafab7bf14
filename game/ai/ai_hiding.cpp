// Where an AI takes cover: hiding spots on level hiding objects, free
// turrets, barricades and pickups on the way; leaving a spot and what it
// does once it gives up cover; and the scent trail it leaves while it
// follows a target.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/hiding_object.h"
#include "game/physics/ray_cast.h"
#include "game/player/pickup_object.h"
#include "game/player/turret_object.h"
#include "game/world/game.h"

using namespace ai_helpers;

// The trail's points, in the order they were left.
struct ScentTrail {
    // Each point is stored as an exact copy of the floats given, which RemoveScentPoint relies on
    // when it compares with ==.
    std::vector<std::array<float, 3>> points;
};

namespace {

constexpr size_t kScentTrailFull = 100;  // more than this empties the trail before a point is added

}  // namespace

// A null m_scentTrail is the off state, and the other trail methods test for it. Switching on
// twice keeps the points already left; switching off deletes them with the trail.
void GenericAIObject::EnableScentTrail(bool on) {
    if (on) {
        if (m_scentTrail == nullptr) m_scentTrail = new ScentTrail();
        return;
    }
    delete m_scentTrail;
    m_scentTrail = nullptr;
}

// Does nothing while the trail is off or when point is null, so a caller need not check first.
void GenericAIObject::AddScentPoint(const float* point) {
    if (m_scentTrail == nullptr || point == nullptr) return;
    // The size is tested before the push, so a trail of 100 points still grows to 101. The next
    // call sees 101 > 100, clears the lot and leaves just the new point.
    if (m_scentTrail->points.size() > kScentTrailFull) ClearScentTrail();
    m_scentTrail->points.push_back({point[0], point[1], point[2]});
    // Clearing the trail or removing a point does not touch m_scentLastLoc, so it still holds the
    // last point left when the list is empty.
    std::memcpy(m_scentLastLoc, point, sizeof(m_scentLastLoc));
}

// Matches by exact float equality, so pass coordinates copied from the trail, as GetScentPoint
// gives them, not recomputed ones. With duplicates the earliest goes and the others stay. Later
// points move down one index, which matters to a caller that walks the trail by index.
void GenericAIObject::RemoveScentPoint(const float* point) {
    if (m_scentTrail == nullptr || point == nullptr) return;
    auto& points = m_scentTrail->points;
    auto found = std::find_if(points.begin(), points.end(), [point](const std::array<float, 3>& p) {
        return p[0] == point[0] && p[1] == point[1] && p[2] == point[2];
    });
    if (found != points.end()) points.erase(found);
}

void GenericAIObject::ClearScentTrail() {
    if (m_scentTrail != nullptr) m_scentTrail->points.clear();
}

int32_t GenericAIObject::GetScentPointCount() const {
    return m_scentTrail != nullptr ? int32_t(m_scentTrail->points.size()) : 0;
}

// The caller's buffer needs room for three floats. It is left unwritten when the result is false,
// which is the answer for a trail that is off and for an index outside 0 to count - 1.
bool GenericAIObject::GetScentPoint(int32_t index, float* out) const {
    if (m_scentTrail == nullptr || index < 0 || size_t(index) >= m_scentTrail->points.size()) return false;
    std::memcpy(out, m_scentTrail->points[size_t(index)].data(), 3 * sizeof(float));
    return true;
}

// The way to the object is measured in x-y, but direction is scaled by its full 3D length, so a
// sloping direction widens the angle. With direction (3, 0, 4) and the object straight along x,
// the dot is 3 / 5 = 0.6, about 53 degrees and not 0.
bool GenericAIObject::IsWithinAngle(Object* object, const float* direction, const float* from, float degrees) {
    if (object == nullptr || direction == nullptr || from == nullptr) return false;
    float there[3];
    object->GetLocation(there);
    float to[2] = {there[0] - from[0], there[1] - from[1]};
    const float toLength = std::sqrt(to[0] * to[0] + to[1] * to[1]);
    const float dirLength =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // The comma puts both divisions under the one test. An object at the same x-y as from leaves a
    // zero vector, and so a dot of 0, about 90 degrees: outside the 65 and 80 degrees that the
    // searches below ask for.
    if (toLength > 0.0f) to[0] /= toLength, to[1] /= toLength;
    float dot = 0.0f;
    if (dirLength > 0.0f) dot = (to[0] * direction[0] + to[1] * direction[1]) / dirLength;
    // A dot product rounded just past 1 would make acos NaN, and NaN is never
    // within any angle: it is clamped first.
    dot = std::clamp(dot, -1.0f, 1.0f);
    return std::acos(dot) * 57.339447f < degrees;
}

// --- Cover search ---------------------------------------------------------------------------------

namespace {

// The x-y unit vector from a to b (zero when they meet).
void UnitXY(const float* a, const float* b, float* out) {
    out[0] = b[0] - a[0];
    out[1] = b[1] - a[1];
    const float length = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    if (length > 0.0f) out[0] /= length, out[1] /= length;
}

// Squared distances are compared with squared limits throughout the searches, so a range must be
// squared before it is tested against this.
float Dist2(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    return dx * dx + dy * dy + dz * dz;
}

float Dist2XY(const float* a, const float* b) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
}

}  // namespace

// Answers with a ray cast from the spot towards the threat's aim point, with the distance between
// them as its length. Without a threat the answer is false, so FindHidingSpot then accepts just
// the spots it exempts from this test.
bool GenericAIObject::IsShielded(Object* threat, Object* hidingObject, const float* spot) {
    if (threat == nullptr || spot == nullptr) return false;
    float aim[3];
    GetAimPoint(aim, threat, "ref_hit_00");
    float direction[3] = {aim[0] - spot[0], aim[1] - spot[1], aim[2] - spot[2]};
    const float length = std::sqrt(Dist2(spot, aim));
    // Written as a negated comparison so that NaN fails as well as zero; the loop below divides by
    // this length.
    if (!(length > 0.0f)) return false;
    for (float& d : direction) d /= length;
    float hit = 0.0f;
    return CastRay(spot, direction, nullptr, length, &hit, nullptr, nullptr, nullptr, nullptr, hidingObject, nullptr,
                   nullptr, true, true, 0);
}

// Returns the nearest turret that passes, without holding or reserving it; FindHidingSpot does
// that once a path exists. needTarget merely makes a missing target a failure: when there is a
// target, the turret must suit it whatever needTarget says.
Object* GenericAIObject::FindFreeTurret(bool needTarget) {
    if ((needTarget && m_target == nullptr) || !CanUseTurrets()) return nullptr;
    float here[3];
    GetLocation(here);
    Object* best = nullptr;
    // Starting from the squared scan distance lets one comparison serve as both range limit and
    // best so far. It is strict, so of two equally near turrets the earlier in the list wins.
    float bestD2 = m_scanDistance * m_scanDistance;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_TURRETS_22), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* turret = dynamic_cast<TurretObject*>(static_cast<Object*>(value));
        if (turret == nullptr || !turret->CanAIEnter(false)) continue;
        float there[3];
        turret->GetLocation(there);
        const float d2 = Dist2XY(here, there);
        if (!(d2 < bestD2)) continue;
        // The turret must have the target within firing range, within 65 degrees of its forward
        // direction, and in clear view from 5 units above its location. Range is measured from the
        // turret, not from where the AI stands now.
        if (m_target != nullptr) {
            float target[3];
            m_target->GetLocation(target);
            if (Dist2(there, target) > m_firingRange * m_firingRange) continue;
            float forward[3];
            turret->GetForward(forward);
            if (!IsWithinAngle(m_target, forward, there, 65.0f)) continue;
            const float eye[3] = {there[0], there[1], there[2] + 5.0f};
            if (!HasClearShot(eye, m_target, turret)) continue;
        }
        best = turret;
        bestD2 = d2;
    }
    return best;
}

// Works like FindFreeTurret on hiding objects of kind 3 whose spot 0 is free. FindHidingSpot calls
// ForgetHideSpot before this, so a barricade just left is in m_lastHideObj and is passed over.
Object* GenericAIObject::FindBarricade(bool needTarget) {
    if ((needTarget && m_target == nullptr) || !CanUseBarricades()) return nullptr;
    float here[3];
    GetLocation(here);
    Object* best = nullptr;
    float bestD2 = m_scanDistance * m_scanDistance;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_HIDING), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* barricade = dynamic_cast<HidingObject*>(static_cast<Object*>(value));
        if (barricade == nullptr || barricade->GetHidingKind() != 3 || !barricade->IsSpotFree(0)) continue;
        if (barricade == m_lastHideObj || barricade == m_lastHideObj2) continue;
        float there[3];
        barricade->GetLocation(there);
        const float d2 = Dist2XY(here, there);
        if (!(d2 < bestD2)) continue;
        if (m_target != nullptr) {
            float target[3];
            m_target->GetLocation(target);
            if (Dist2(there, target) > m_firingRange * m_firingRange) continue;
            float guard[3] = {}, facing[3] = {};
            // Angle and line of fire are judged from the guard spot and its facing, since the AI
            // will stand there and not at the barricade's own location.
            barricade->GetSpotTransform(guard, facing, 0, 0, 0, this, nullptr);
            if (!IsWithinAngle(m_target, facing, guard, 80.0f)) continue;
            const float eye[3] = {guard[0], guard[1], guard[2] + 5.0f};
            if (!HasClearShot(eye, m_target, barricade)) continue;
        }
        best = barricade;
        bestD2 = d2;
    }
    return best;
}

// Chooses the nearest pickup first and asks for a path to that one alone. If it can't be reached
// the result is false, with no attempt at the next nearest, and no claim or state change has been
// made.
bool GenericAIObject::FindPickup() {
    float here[3];
    GetLocation(here);
    PickupObject* best = nullptr;
    float bestD2 = m_pickupMaxDist * m_pickupMaxDist;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_PICKUPS), &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* pickup = dynamic_cast<PickupObject*>(static_cast<Object*>(value));
        if (pickup == nullptr || !pickup->CanAIGrab()) continue;
        float there[3];
        pickup->GetLocation(there);
        const float d2 = Dist2XY(here, there);
        if (!(d2 < bestD2)) continue;
        best = pickup;
        bestD2 = d2;
    }
    if (best == nullptr) return false;
    float there[3];
    best->GetLocation(there);
    PathingGrid* grid = Grid();
    if (grid == nullptr || grid->SetGoal(this, there, nullptr, false, true, false, false) != 1) return false;
    Hold<Object>(m_pickup, best);
    best->SetAIGrab(true);  // claimed: no other AI walks to it
    PlayMoveAnim();
    SetState(AI_STATE_GO_TO_PICKUP);
    return true;
}

// Returns true when the AI is dead or has been sent somewhere, and false when it falls back to a
// reload stance or to advancing on its target. The order is pickup, hiding spot, then turret or
// barricade. A non-zero needTarget skips the cover search when there is no target; always makes
// the last hiding object off limits; stay sets AI_STAYS on the cover chosen.
bool GenericAIObject::FindHidingSpot(int32_t needTarget, int32_t always, int32_t stay) {
    if (IsDead()) return true;
    // With a priority tag set, the current spot and the memory of earlier ones are both dropped,
    // so the search below excludes no object for having been used before.
    if (m_priorityTagMin != 0) LeaveHideSpot(false);
    // An unready weapon and a standing target lead to reloading on the spot in 90 of 100 draws;
    // the other 10 go on to look for cover. The draw comes last in the condition, so no random
    // value is used up when an earlier part fails.
    if ((m_flags & AI_WEAPON_READY) == 0 && m_target != nullptr && !m_target->IsMoving() &&
        KIV_RandValue() * 100 < 90 * 32768) {
        AimTorso(45.0f);
        PlayReloadStance();
        SetState(AI_STATE_RELOAD_STANCE);
        m_flags &= ~AI_STAYS;
        return false;
    }
    if (int32_t((KIV_RandValue() * 100) >> 15) < m_pickupPCT && FindPickup()) return true;
    // Frees the old spot and files its object in m_lastHideObj before the searches, which use that
    // memory to avoid going straight back.
    if (m_hideObj != nullptr) ForgetHideSpot();
    if (m_state == AI_STATE_GUARD || m_state == AI_STATE_HOLD)
        KIV_DebugPrint("Guarding AI looking for a hiding spot (state = %d)", m_state);
    else if ((m_flags & AI_BEHIND_BARRICADE) != 0)
        KIV_DebugPrint("Barricade AI looking for a hiding spot (state = %d)", m_state);
    // On a turret mission the three moves are tried in this order and the first that succeeds ends
    // the search. If none does, control goes to the fallback at the end, without looking at spots,
    // turrets or barricades.
    if (IsTurretMission()) {
        if (JoinBreachRun() || GoClimbLadder() || GoScaleWall()) return true;
    } else if (!(needTarget != 0 && m_target == nullptr)) {
        // A free turret or barricade nearby bounds how far a hiding spot may be.
        Object* threat = m_target != nullptr ? m_target : (g_game != nullptr ? g_game->m_player : nullptr);
        // threatAt stays zero when there is neither target nor player; the direction test that
        // reads it is skipped in that case.
        float here[3], threatAt[3] = {};
        GetLocation(here);
        if (threat != nullptr) threat->GetLocation(threatAt);
        Object* turret = FindFreeTurret(needTarget != 0);
        Object* barricade = FindBarricade(needTarget != 0);
        // A squared bound of twice the scan distance: a scan distance of 100 gives 40000, or 200
        // units.
        float limit = 4.0f * m_scanDistance * m_scanDistance;
        if (turret != nullptr) {
            float at[3];
            turret->GetLocation(at);
            const float d2 = Dist2(here, at);
            if (d2 >= limit)
                turret = nullptr;
            else
                limit = d2;
        }
        // At most one of turret and barricade survives, the nearer, and a hiding spot must then
        // lie within half its distance to be preferred. With a turret at 40 units and a barricade
        // at 30, limit goes from 1600 to 0.25 * 900 = 225, so a spot must be nearer than 15 units.
        if (barricade != nullptr) {
            float at[3];
            barricade->GetLocation(at);
            const float d2 = Dist2(here, at);
            if (d2 < limit) {
                turret = nullptr;
                limit = 0.25f * d2;
            } else {
                barricade = nullptr;
                if (turret != nullptr) limit *= 0.25f;
            }
        } else if (turret != nullptr) {
            limit *= 0.25f;
        }
        // The nearest usable spot of a hiding object within that bound.
        HidingObject* bestObject = nullptr;
        int32_t bestSpot = -1, bestKind = 0;
        float bestPoint[3] = {}, bestFacing[3] = {};
        // No target counts as a moving one. A target that stands still rules out the whole spot
        // scan and leaves just the turret or barricade.
        const bool targetMoving = m_target == nullptr || m_target->IsMoving();
        if (CanFireWhileAdvancing() && (m_flags2 & AI2_TURNED_SIDES) == 0 && targetMoving && m_jetpack == nullptr) {
            // Drawn once per search, so the last hiding object is treated the same way throughout.
            // When scan is false it may be chosen again, unless the AI is changing cover.
            const bool scan = always != 0 || Percent(25);
            Object* standingOn = GetContactObject();
            Object* threatOn = threat != nullptr ? threat->GetContactObject() : nullptr;
            KIV_ListIterator it;
            for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_HIDING), &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                auto* hiding = dynamic_cast<HidingObject*>(static_cast<Object*>(value));
                // Kind 3 is left to FindBarricade, which applies its own angle and line-of-fire
                // tests.
                if (hiding == nullptr || hiding->GetHidingKind() == 3) continue;
                if (m_priorityTagMin != 0 && hiding->GetTagValue() == m_priorityTagMin) continue;
                if (hiding == standingOn) continue;
                if (hiding == threatOn && !Percent(33)) continue;
                // While changing cover the last two objects are barred, which keeps the AI from
                // swinging back and forth between two places.
                if ((m_flags & AI_CHANGING_COVER) != 0) {
                    if (hiding == m_lastHideObj || hiding == m_lastHideObj2) continue;
                } else if (scan && hiding == m_lastHideObj) {
                    continue;
                }
                if (hiding->GetHiderCount() >= hiding->GetMaxHiders() || !CanUseHidingObject(hiding)) continue;
                for (int32_t spot = 0; spot < hiding->GetSpotCount(); ++spot) {
                    if (!hiding->IsSpotFree(spot)) continue;
                    const int32_t kind = hiding->GetSpotKind(spot);
                    if (kind != 1 && !(kind == 6 && CanUseSpecialCover())) continue;
                    float point[3] = {}, facing[3] = {};
                    hiding->GetSpotTransform(point, facing, spot, 0, 0, this, nullptr);
                    // Drops spots that would take the AI past the threat: a dot below -0.65 means
                    // heading within about 49 degrees of it, and the spot must also be farther
                    // away than it. With the AI at (0, 0) and the threat at (10, 0), a spot at
                    // (20, 0) is dropped, while (5, 0) stays. Further spots of the object already
                    // leading skip this test.
                    if (hiding != bestObject && threat != nullptr) {
                        float fromThreat[3], toSpot[3];
                        UnitXY(threatAt, here, fromThreat);
                        UnitXY(here, point, toSpot);
                        if (fromThreat[0] * toSpot[0] + fromThreat[1] * toSpot[1] < -0.65f &&
                            Dist2(here, point) > Dist2(here, threatAt))
                            continue;
                    }
                    const float d2 = Dist2(here, point);
                    if (!(d2 < limit)) continue;
                    // Objects of kind 2 and spots of kind 6 need no shielding. For the others the
                    // ray is cast last, after the distance test has thinned them out.
                    if (hiding->GetHidingKind() != 2 && kind != 6 && !IsShielded(threat, hiding, point)) continue;
                    bestObject = hiding;
                    bestSpot = spot;
                    bestKind = kind;
                    std::memcpy(bestPoint, point, sizeof(bestPoint));
                    std::memcpy(bestFacing, facing, sizeof(bestFacing));
                    // A kind 6 spot holds its lead more firmly: found at 20 units it sets limit to
                    // 300 rather than 400, so a later spot must be nearer than about 17.3 units to
                    // replace it.
                    limit = kind == 6 ? 0.75f * d2 : d2;
                }
            }
        }
        // Take the spot found, if any.
        bool tookSpot = false;
        if (bestObject != nullptr) {
            SetAIFlag(m_flags, AI_STAYS, stay != 0);
            std::memcpy(m_hideLoc, bestPoint, sizeof(m_hideLoc));
            const bool changing = (m_flags & AI_CHANGING_COVER) != 0;
            // The scan allowed up to twice the scan distance, but a spot beyond one scan distance
            // is taken just when changing cover. Otherwise it is passed up and the turret or
            // barricade gets its turn.
            if (changing || Dist2(here, bestPoint) <= m_scanDistance * m_scanDistance) {
                m_flags &= ~AI_COVER_ON_KIND2;
                Hold<Object>(m_hideObj, bestObject);
                bestObject->OccupySpot(this, bestSpot);
                std::memcpy(m_hideDir, bestFacing, sizeof(m_hideDir));
                m_hideRef = bestSpot;
                m_stateTimer2 = 5.0f;
                // The object's kind is tested before the spot's, so a kind 6 spot on a kind 2
                // object still gives AI_STATE_RUN_TO_COVER_SPOT.
                if (bestObject->GetHidingKind() == 2) {
                    m_flags |= AI_COVER_ON_KIND2;
                    SetState(AI_STATE_RUN_TO_COVER_SPOT);
                } else if (bestKind == 6) {
                    m_flags &= ~AI_CHANGING_COVER;
                    SetState(AI_STATE_RUN_TO_CLIMB);
                } else if (!changing) {
                    m_flags &= ~AI_CHANGING_COVER;
                    SetState(AI_STATE_RUN_TO_COVER);
                } else {
                    if (m_hideCount == 5) {
                        m_hideCount = 3;
                        m_flags |= AI_CHANGING_COVER;
                    }
                    SetState(AI_STATE_RUN_TO_COVER_STAY);
                }
                PathingGrid* grid = Grid();
                const int32_t result = grid != nullptr ? grid->SetExactGoal(this, bestPoint, nullptr, false, true, false) : 0;
                // Success is any of bits 1, 4 or 8, so a result of 2 alone counts as failure, as
                // does the 0 used when there is no grid.
                if ((result & 0xD) == 0) {
                    // The spot was claimed before the path was known, so a failure undoes the
                    // claim. The spot is released while m_hideObj still holds its object, and the
                    // search carries on below.
                    bestObject->ReleaseSpot(this, bestSpot);
                    Hold<Object>(m_hideObj, nullptr);
                    PathingGrid::ClearPath(this);
                } else {
                    PlayMoveAnim();
                    tookSpot = true;
                }
            }
        }
        if (tookSpot) return true;
        // No spot: walk to the turret or the barricade instead.
        if (turret != nullptr) {
            float at[3];
            turret->GetLocation(at);
            // The two MarkPathObstacle calls must stay on either side of the path request. The
            // second runs before the result is looked at, so it happens whether or not a path was
            // found.
            turret->MarkPathObstacle(0, 2);
            PathingGrid* grid = Grid();
            const int32_t result = grid != nullptr ? grid->SetExactGoal(this, at, nullptr, false, true, false) : 0;
            turret->MarkPathObstacle(1, 2);
            if (result == 1) {
                // Unlike a hiding spot, the turret is held and reserved only once the path exists,
                // so a failed request leaves nothing to undo.
                Hold<Object>(m_turret, turret);
                if (auto* seat = dynamic_cast<TurretObject*>(turret)) seat->SetReserved(true);
                PlayMoveAnim();
                SetState(AI_STATE_GO_TO_TURRET);
                SetAIFlag(m_flags, AI_STAYS, stay != 0);
                return true;
            }
        } else if (auto* guard = dynamic_cast<HidingObject*>(barricade)) {
            // Barricades are used through spot 0, the one FindBarricade found free. m_hideRef has
            // to name the spot occupied below, because ForgetHideSpot and LeaveHideSpot release by
            // that index.
            m_hideRef = 0;
            float point[3] = {};
            guard->GetSpotTransform(point, m_hideDir, 0, 0, 0, this, nullptr);
            PathingGrid* grid = Grid();
            if (grid != nullptr && grid->SetGoal(this, point, nullptr, false, true, false, false) == 1) {
                Hold<Object>(m_hideObj, barricade);
                guard->OccupySpot(this, 0);
                PlayMoveAnim();
                SetState(AI_STATE_GO_TO_BARRICADE);
                SetAIFlag(m_flags, AI_STAYS, stay != 0);
                return true;
            }
        }
    }
    // Reached when no cover could be taken. A ready weapon and no jet pack mean advancing;
    // otherwise the AI stands and reloads.
    if (m_jetpack == nullptr && (m_flags & AI_WEAPON_READY) != 0) {
        AdvanceOnTarget();
        return false;
    }
    AimTorso(45.0f);
    PlayReloadStance();
    SetState(AI_STATE_RELOAD_STANCE);
    m_flags &= ~AI_STAYS;
    return false;
}

// --- Giving up cover -----------------------------------------------------------------------------

void GenericAIObject::ForgetHideSpot() {
    // Cover history shifts from the oldest end, so nothing is overwritten before it is copied.
    // While changing cover, a history of A, B, C and current object D becomes D, A, B; otherwise
    // it becomes D and two nulls.
    if ((m_flags & AI_CHANGING_COVER) != 0) {
        Hold<Object>(m_lastHideObj3, m_lastHideObj2);
        Hold<Object>(m_lastHideObj2, m_lastHideObj);
    } else {
        Hold<Object>(m_lastHideObj2, nullptr);
        Hold<Object>(m_lastHideObj3, nullptr);
    }
    // This must come before m_hideObj is cleared below. With no current object it empties
    // m_lastHideObj too, which is why callers that may have none test m_hideObj first.
    Hold<Object>(m_lastHideObj, m_hideObj);
    if (m_hideObj != nullptr) {
        m_flags &= ~AI_BEHIND_BARRICADE;
        if (auto* hiding = dynamic_cast<HidingObject*>(m_hideObj)) hiding->ReleaseSpot(this, m_hideRef);
        Hold<Object>(m_hideObj, nullptr);
    }
}

void GenericAIObject::LeaveHideSpot(bool) {
    // Releases the spot as ForgetHideSpot does, but wipes the history instead of adding to it, so
    // the object just left may be chosen again at once. The bool argument is ignored.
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
    // Draws a delay from 0.01 to just under 1.0. A null direction keeps the old m_hideDir, yet the
    // timer and the flag are still set.
    m_retreatTimer = 0.01f + float(KIV_RandValue()) * 0.99f / 32768.0f;
    if (direction != nullptr) std::memcpy(m_hideDir, direction, sizeof(m_hideDir));
    m_flags3 |= AI3_HIDE_DIRECTION;
}

void GenericAIObject::ResumeAfterCover() {
    // Behind a barricade, the AI keeps its place if the target is within 80 degrees of the facing,
    // measured in x-y from m_hideLoc. Facing (1, 0), a target offset of (1, 5) is at about 79
    // degrees and counts as seen; (1, 6) is at about 81 and does not. Having no target counts as
    // unseen.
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
            // Forgetting first puts this barricade in m_lastHideObj, so the search that follows
            // can't pick it again.
            ForgetHideSpot();
            FindHidingSpot(1, 1, 0);
        }
        return;
    }
    if (m_hideObj != nullptr) ForgetHideSpot();
    // Twice the scan distance is also the farthest FindHidingSpot looks for a spot. Beyond that
    // the target is given up rather than hidden from.
    if (IsTargetInRange(m_target, 2.0f * m_scanDistance)) {
        FindHidingSpot(1, 0, 0);
        return;
    }
    Object* lost = m_target;
    // The extra reference keeps the old target alive through DropTarget, since ChooseNextAction is
    // still given it afterwards. It has to be dropped again at the end, and both steps are skipped
    // for null.
    if (lost != nullptr) lost->AddReference();
    DropTarget();
    ChooseNextAction(1, lost);
    if (lost != nullptr) lost->DropReference();
}

// Cover counts as intact down to a quarter of its full health, inclusive: with a maximum of 200,
// 50 passes and 49 does not. A null object is not intact.
bool GenericAIObject::IsCoverIntact(Object* object) const {
    return object != nullptr && object->IsAlive() && !object->IsDead() &&
           object->GetHealth() >= 0.25f * object->GetMaxHealth();
}
