// How an AI reacts to what happens to it: near misses and sticky bombs, the
// player's glove, the topsy-turvy and guy fawkes weapons, and its
// collisions and landings.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/core/kiv_random.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/ai/steering.h"
#include "game/effects/fx_system.h"
#include "game/player/sticky_bomb.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr int32_t kStuckBombPanicState = 202;
constexpr int32_t kGrabbedState = 410;
// The switches in OnCollision and HandleCollisionEvent and the list in CheckFalling use this state
// as a plain 411, so the number has to change in all of them together.
constexpr int32_t kPulledState = 411;
constexpr int32_t kTopsyHangState = 235;
constexpr int32_t kFawkesGatherState = 250;
constexpr int32_t kJetLandState = 192;
constexpr int32_t kJetGlideLandState = 191;

void StopMoving(Object* object) {
    static const float kStill[3] = {0.0f, 0.0f, 0.0f};
    object->SetLinearVelocity(kStill);
}

Object* Player() {
    return g_game != nullptr ? g_game->m_player : nullptr;
}

bool InStates(int32_t state, std::initializer_list<int32_t> states) {
    for (int32_t s : states)
        if (s == state) return true;
    return false;
}

// "ai <n> lands at <x> <y> <z>" where a jet-pack flight or a flung body touches down.
void ReportLanding(GenericAIObject* ai) {
    // Tested first so that nothing is looked up or formatted while nobody listens.
    if (!DebugChannel_IsActive()) return;
    float at[3];
    ai->GetLocation(at);
    char line[96];
    std::snprintf(line, sizeof(line), "ai %u lands at %.2f %.2f %.2f", unsigned(ai->GetDebugNumber()),
                  double(at[0]), double(at[1]), double(at[2]));
    DebugChannel_Note(line);
}

}  // namespace

// A non-null bomb means one is stuck to this AI; null means a mere scare. Depending on its role
// the AI ignores the event, panics on the spot or runs away.
void GenericAIObject::OnHitBy(void* bomb, void* source, void* tellSquad) {
    Object* sticky = static_cast<Object*>(bomb);
    Object* from = static_cast<Object*>(source);
    // tellSquad points to a 32-bit flag; a null pointer and a zero both mean that the squad is not
    // told.
    const bool tell = tellSquad != nullptr && *static_cast<const int32_t*>(tellSquad) != 0;
    if (IsDead() || !CanBeStartled()) return;
    if (auto* controller = dynamic_cast<GenericAIObject*>(m_squadController)) {
        if (tell) {
            KIV_ListIterator it;
            // Members are gathered first and told afterwards, because each call changes the
            // member's squad and state, which should not happen in the middle of the walk through
            // the list.
            std::vector<GenericAIObject*> members;
            for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI), &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                auto* other = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
                if (other != nullptr && other != this && other->m_squadController == controller)
                    members.push_back(other);
            }
            for (GenericAIObject* other : members)
                other->OnHitBy(nullptr, sticky != nullptr ? this : nullptr, nullptr);
        }
        LeaveSquad();
        // Cleared so that a former squad member gets past the holding test below and runs.
        m_flags &= ~AI_HOLDING;
    } else if (sticky != nullptr && (m_flags & AI_TURRET_GUNNER) != 0) {
        // Sends the gunner into the holding branch below, so it panics at the turret.
        m_flags |= AI_HOLDING;
    } else if (IgnoresScare(sticky) || m_state == AI_STATE_FLEE_SCARE) {
        return;
    }
    // An AI holding its place shrugs off a mere scare, and with a bomb on it panics where it
    // stands instead of running.
    if ((m_flags & AI_HOLDING) != 0) {
        if (sticky == nullptr) return;
        PlayAnimType(16 + RandInt(0, 1), true, false, false, false, 0);
        ScreamSticky();
        SetState(kStuckBombPanicState);
        return;
    }
    if (sticky != nullptr) {
        Hold(m_stickyBomb, sticky);
        ScreamSticky();
    } else {
        ScreamGeneral();
    }
    // An AI with a bomb on it runs from the player whatever the source; a scared one runs from the
    // source, or from the player when there is none.
    Object* away = (sticky != nullptr || from == nullptr) ? Player() : from;
    float here[3], there[3] = {};
    GetLocation(here);
    if (away != nullptr) away->GetLocation(there);
    float direction[2] = {here[0] - there[0], here[1] - there[1]};
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Standing on the very same spot leaves the direction zero and the goal at the AI's own place.
    // Otherwise, from (30, 40) with the threat at (0, 0), the direction is (0.6, 0.8) and a
    // 100-unit run ends at (90, 120).
    if (length > 0.0f) direction[0] /= length, direction[1] /= length;
    const float distance = sticky != nullptr ? 250.0f : 100.0f;
    const float goal[3] = {here[0] + direction[0] * distance, here[1] + direction[1] * distance, here[2]};
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
    LeaveHideSpot(false);
    // These flags are settled before PlayMoveAnim, which tests the marker march ahead of the
    // scared run: a patrol flag left set could keep a fleeing AI marching.
    m_flags |= AI_SCARED_RUN;
    m_flags &= ~(AI_HOLDING | AI_MARKER_STARTLOC);
    m_flags2 &= ~AI2_MARKER_PATROL;
    PlayMoveAnim();
    // From 3 to just under 5 seconds.
    m_stateTimer = 3.0f + float(KIV_RandValue()) / 16384.0f;
    SetState(AI_STATE_FLEE_SCARE);
}

// Returns true when the AI is now held in place, and false when it was thrown at once because a
// jet flight or a scripted animation was under way. The speed is filled in for both results and
// equals the launch speed used by OnGrabThrow.
bool GenericAIObject::OnGrabStart(float* speed) {
    const float pull = g_game != nullptr ? g_game->m_aiGlobals.bofSpeedFactor * m_moveSpeed : m_moveSpeed;
    if (speed != nullptr) *speed = pull;
    if ((m_flags & AI_JET_FLIGHT) != 0 || IsPlayingICAnim()) {
        StopICAnim(true);
        if ((m_flags & AI_JET_FLIGHT) != 0) EndJetFlight();
        // Forced, because the AI has not entered the grabbed state that OnGrabThrow otherwise
        // requires.
        OnGrabThrow(true);
        return false;
    }
    PlayStand();
    SetState(kGrabbedState);
    SetKeyframed(true);
    return true;
}

void GenericAIObject::OnGrabThrow(bool force) {
    if (IsDead()) return;
    if (m_state != kGrabbedState && !force) return;
    Object* player = Player();
    float here[3], aim[3] = {};
    GetLocation(here);
    if (player != nullptr) GetAimPoint(aim, player, "ref_hit_00");
    const float factor = g_game != nullptr ? g_game->m_aiGlobals.bofSpeedFactor : 1.0f;
    const float gravity = (g_game != nullptr ? g_game->m_aiGlobals.bofGravityFactor : 1.0f) * kGravity;
    float velocity[3];
    CalcLaunchVelocity(velocity, here, aim, factor * m_moveSpeed, gravity, false);
    ScreamGeneral();
    // Everything that ties the AI down is undone before the velocity is set, including the
    // keyframing from OnGrabStart or from a window.
    LeaveTurret();
    Unlock();
    SetAnchorFlag(false);
    SetKeyframed(false);
    // The building it stood in must not stop the body on its way out.
    if (m_windowObject != nullptr) SetNoCollide(m_windowObject, true);
    CancelMoveForce();
    CancelTurnForce();
    SetLinearVelocity(velocity);
    PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    // Set while m_state is still the old one: SetCollisionLayer adds no extra bit to an AI in the
    // grabbed state, but would do so once the state below is entered.
    SetCollisionLayer(0x170001, nullptr);
    SetState(kPulledState);
}

void GenericAIObject::OnGrabFling(bool punch, const float* direction, void*) {
    // Without a punch the AI simply dies flung, with no damage record.
    if (!punch) {
        DieFlung(nullptr, true);
        return;
    }
    SetNoCollide(Player(), true);
    CancelMoveForce();
    CancelTurnForce();
    StopMoving(this);
    m_flags2 |= AI2_PUNCHED;
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    // AI3_PUNCH_FLUNG makes OnContact collect the living objects that the body strikes hard on its
    // way.
    m_flags3 |= AI3_PUNCH_FLUNG | AI3_PUNCHED;
    DamageRecord record{};
    record.flags = 0x83;
    record.part = 0;
    // The damage equals all the health left. A null direction leaves the push at zero, since the
    // record starts out cleared.
    record.amount = GetHealth();
    if (direction != nullptr) std::memcpy(record.push, direction, sizeof(record.push));
    record.impactForce = 100.0f;
    record.source = record.originator = Player();
    DieFlung(&record, true);
}

void GenericAIObject::OnGrabRelease() {
    // Only an AI still held is let go; one already thrown keeps its flight. The keyframing from
    // OnGrabStart is undone before it turns on the player.
    if (m_state != kGrabbedState) return;
    SetKeyframed(false);
    SetTarget(Player(), 1);
    StartFight(true);
}

void GenericAIObject::StartTopsyTurvy(bool mayHang) {
    if (IsPlayingICAnim()) {
        StopICAnim(true);
        // An AI torn out of a scripted animation is not offered the hang and floats instead,
        // unless it is on the player's side.
        mayHang = false;
    }
    if (IsPlayerSide()) {
        PlayAnimType(113, false, false, false, false, 0);
        SetState(kTopsyHangState);
        return;
    }
    if (m_state == AI_STATE_FIGHT_DONE && m_icData.m_pTarget != nullptr) {
        // The partner is put back into a stance of its own, and the references are dropped on both
        // sides so that neither stays bound to the other.
        if (auto* partner = dynamic_cast<GenericAIObject*>(m_icData.m_pTarget)) {
            partner->Anchor();
            partner->AimTorso(45.0f);
            partner->PlayReloadStance();
            partner->SetState(AI_STATE_RELOAD_STANCE);
            Hold<Object>(partner->m_icData.m_pTarget, nullptr);
        }
        Hold<Object>(m_icData.m_pTarget, nullptr);
        m_flags &= ~AI_HAND_TO_HAND;
    }
    const int32_t fallPct = g_game != nullptr ? int32_t(g_game->m_aiGlobals.topsyTurvyFallPCT) : 0;
    // The draw is a whole percentage from 0 to 99, and the AI hangs when it reaches fallPct: with
    // 30, draws 0 to 29 float and 30 to 99 hang. It must also be in contact with something.
    if (mayHang && CanTopsyHang() && m_topsyDuration > 3.0f &&
        int32_t((KIV_RandValue() * 100) >> 15) >= fallPct && HasContact()) {
        m_alertTimer = 0.0f;
        // Ends at least a second before the whole effect: with a duration of 5 it runs from 0.25
        // to just under 4 seconds. The test for more than 3 above keeps the random part positive.
        m_topsyTimer = 0.25f + float(KIV_RandValue()) * (m_topsyDuration - 1.25f) / 32768.0f;
        PlayAnimType(113, false, false, false, false, 0);
        SetState(kTopsyHangState);
        return;
    }
    m_alertTimer = 0.0f;
    ScreamTopsy();
    CancelMoveForce();
    CancelTurnForce();
    StopMoving(this);
    Unlock();
    SetKeyframed(false);
    AddToList(SystemList(OBJLIST_EXTRA_GRAVITY));
    float here[3];
    GetLocation(here);
    m_topsyZLoc = here[2];
    // m_state still holds the state from before the call, because SetState comes last; that is how
    // an AI that was hanging gets its own animation.
    if (m_state == 233 || m_state == kTopsyHangState)
        PlayAnimType(115, false, false, false, false, 0);
    else
        PlayAnimType(AI_ANIM_FLUNG + RandInt(0, 1), true, false, false, false, 0);
    SetState(AI_STATE_TOPSY_FLOAT);
}

void GenericAIObject::OnGuyFawkes(const float* point, float radius) {
    if (IsPlayerSide() || IsDead()) return;
    // Stamped before the test for turned sides, so a second hit renews the time without repeating
    // the rest.
    if (g_game != nullptr) g_game->m_aiTimers.guyFawkesTime = g_kivClock.now;
    if ((m_flags2 & AI2_TURNED_SIDES) != 0) return;
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = this;
    params.parentBone = "ref_fawkes";
    FxCreate(false, g_game != nullptr ? g_game->m_fx : nullptr, "fx_guy_fawkes", &params);
    // Swapping the two lists turns the AI on its former friends, and entering its old target list
    // lets those who search that list find it. A second swap would undo the first, which
    // AI2_TURNED_SIDES prevents.
    KIV_List* formerTargets = m_targetList;
    m_targetList = m_ignoreList;
    m_ignoreList = formerTargets;
    if (formerTargets != nullptr && !IsInList(formerTargets)) AddToList(formerTargets);
    m_flags2 |= AI2_TURNED_SIDES;
    DropTarget();
    if (IgnoresScare(nullptr)) return;
    // An AI that holds its place does not walk to the point but looks for new targets right away.
    if ((m_flags & AI_HOLDING) != 0) {
        m_stateTimer = 0.0f;
        ScanForTargets(m_scanDistance, nullptr);
        return;
    }
    if (point == nullptr) return;
    float here[3];
    GetLocation(here);
    const float d2 = XYDistanceSquared(here, point);
    // Those already inside the circle stay put. This also keeps d above zero for the divisions
    // below.
    if (d2 <= radius * radius) return;
    const float d = std::sqrt(d2);
    // The goal is the nearest point on the circle: from (10, 0) with the point at (0, 0) and a
    // radius of 4, it is (4, 0).
    const float goal[3] = {point[0] + (here[0] - point[0]) / d * radius,
                           point[1] + (here[1] - point[1]) / d * radius, here[2]};
    if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, true, false, false);
    SetState(kFawkesGatherState);
    PlayMoveAnim();
}

// --- Collisions -----------------------------------------------------------------------------------

bool GenericAIObject::ShouldCollide(Object* other) {
    // Tested first, so an enemy meets the player even when the player is its m_cObj.
    if (other != nullptr && other == Player() && IsEnemySide()) return true;
    if (other != nullptr && other == m_cObj) return false;
    auto* character = dynamic_cast<GenericAIObject*>(other);
    if (character != nullptr) {
        const uint32_t group = GetCollisionGroup();
        // Group 0 means no group, so two ungrouped characters still collide.
        if (group != 0 && group == character->GetCollisionGroup()) return false;
    }
    return true;
}

// Two layers pass through unchanged. On a turret mission any other becomes 0x20000 unless the AI
// is a ragdoll; elsewhere a living AI that is not grabbed gets one more bit, so 0x120000 becomes
// 0x520000.
void GenericAIObject::SetCollisionLayer(uint32_t layer, PhysicsBody* body) {
    const bool exempt = layer == 0x4000 || layer == 0x100;
    if (IsTurretMission()) {
        if (m_state != AI_STATE_RAGDOLL && !exempt) layer = 0x20000;
    } else if (IsAlive() && !IsDead() && !exempt && m_state != kGrabbedState) {
        layer |= 0x400000;
    }
    Object::SetCollisionLayer(layer, body);
}

bool GenericAIObject::OnContact(Object* other, const float* position, const float* normal, float impulse,
                                const void* material) {
    // The base class runs first in every case, but its answer counts only if no rule below refuses
    // the contact.
    const bool answer = Object::OnContact(other, position, normal, impulse, material);
    if (other != nullptr && other->IsAlive() && !other->IsDead() && impulse > 75.0f &&
        (m_flags3 & AI3_PUNCH_FLUNG) != 0)
        AddToHitList(other);
    if (auto* character = dynamic_cast<GenericAIObject*>(other)) {
        // The null test matters: without it, two characters outside any squad would count as squad
        // mates.
        if (m_squadController != nullptr && character->m_squadController == m_squadController) return false;
    }
    if (m_state == kPulledState) return false;
    return answer;
}

bool GenericAIObject::WantsCollisionReports() const {
    return true;
}

// Only records what happened; HandleCollisionEvent acts on it later. A state that should react
// needs a case in both switches.
void GenericAIObject::OnCollision(Object* other, const float* position, const float* normal, int32_t) {
    float velocity[3];
    GetLinearVelocity(velocity);
    if (other != nullptr) {
        m_flags |= AI_BUMPED;
        if (other->IsMoving() && PathingGrid::HasPath(this)) {
            if (m_state == AI_STATE_GO_TO_SPLINE || m_state == AI_STATE_ON_SPLINE) {
                float end[3], here[3];
                GetLocation(here);
                // Within 10 units of the path's end a moving obstacle counts as having arrived,
                // which keeps AIs from jostling over one marker. Farther away the path is updated.
                if (PathingGrid::GetPathEnd(this, end) && XYDistanceSquared(here, end) < 100.0f)
                    PathingGrid::ClearPath(this);
                else if (PathingGrid* grid = Grid())
                    grid->UpdatePath(this);
            } else if (m_state != 271) {
                SetNoCollide(other, true);
            }
        }
    }
    // One collision is kept at a time: later ones are dropped until HandleCollisionEvent has taken
    // the first.
    if ((m_flags3 & AI3_COLLISION_PENDING) != 0) return;
    // Means not rising, so a contact made while the body still climbs is no landing.
    const bool still = velocity[2] <= 0.0f;
    bool store = false;
    switch (m_state) {
        case 32:
        case 160:
        case 161:
            store = other != nullptr && other == m_hideObj;
            break;
        case 61:
        case 91:
            store = other != nullptr;
            break;
        case 62:
            store = other != nullptr && other->IsMoving();
            break;
        case 70:
        case 232:
        case 234:
        case 403:
            store = true;
            break;
        case 123:
            store = other != nullptr && other == m_turret;
            break;
        case 201:
            store = still && HasContact();
            break;
        case 411:
            // Only a landing counts: the ground it stood on when the pull began does not.
            store = (m_flags3 & AI3_FLUNG) != 0 && (other == nullptr || still);
            break;
        case 413:
            store = other != nullptr && !other->IsMoving();
            break;
        default:
            store = InStates(m_state, {184, 185, 186, 189, 190, 196, 197, 405, 407}) && still;
            break;
    }
    if (!store) return;
    // Kept now because the impact may change the speed before the event is handled;
    // HandleCollisionEvent turns it into the impact force.
    m_collisionZVel = velocity[2];
    Hold(m_collisionObj, other);
    if (position != nullptr) std::memcpy(m_collisionLoc, position, sizeof(m_collisionLoc));
    if (normal != nullptr) std::memcpy(m_collisionNormal, normal, sizeof(m_collisionNormal));
    m_flags3 |= AI3_COLLISION_PENDING;
}

void GenericAIObject::HandleCollisionEvent() {
    if ((m_flags3 & AI3_COLLISION_PENDING) == 0) return;
    // Cleared on every path, so that OnCollision can record again even if the state has changed
    // and no case matches.
    m_flags3 &= ~AI3_COLLISION_PENDING;
    auto flungRecord = [this]() {
        DamageRecord record{};
        std::memcpy(record.push, m_collisionNormal, sizeof(record.push));
        // The minus sign makes a downward speed a positive force: at -10 with a mass of 80 and a
        // draw of 3, it is 2400.
        record.impactForce = -RandRange(2.0f, 3.5f) * GetMass() * m_collisionZVel;
        record.part = 0;
        return record;
    };
    switch (m_state) {
        case 32:
        case 61:
        case 91:
        case 123:
        case 160:
        case 161:
            PathingGrid::ClearPath(this);
            break;
        case 62:
            DropTarget();
            break;
        case 70:
            FindHidingSpot(1, 0, 0);
            break;
        case 184:
        case 185:
        case 186:
        case 190:
            ReportLanding(this);
            EndJetFlight();
            // With something underfoot the AI stops and plays its landing; otherwise the flight
            // turns into a fall, with the stance to take up afterwards stored in the same fields
            // that CheckFalling uses.
            if (IsTouchingObject()) {
                StopMoving(this);
                PlayAnimType(108, false, false, false, false, 0);
                SetState(kJetLandState);
                Anchor();
            } else {
                m_u = m_v = 0.5f;
                m_nextState = AI_STATE_RELOAD_STANCE;
                m_nextAnimType[0] = 42, m_nextAnimType[1] = 43, m_nextAnimType[2] = 40,
                m_nextAnimType[3] = 41;
                m_fallTimer = 10.0f;
                PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
                SetState(AI_STATE_FALLING);
                ForgetHideSpot();
            }
            break;
        case 189:
        case 196:
        case 197:
            ReportLanding(this);
            EndJetFlight();
            PlayAnimType(108, false, false, false, false, 0);
            SetState(kJetGlideLandState);
            Anchor();
            StopTurning();
            break;
        case 201:
            if (KIV_Audio* audio = g_game != nullptr ? g_game->GetAudio() : nullptr)
                audio->StopSound(&m_crySound, false);
            // A bomb still on the AI goes off at the landing. Without one the AI leaves the extra
            // gravity list and turns to its target.
            if (auto* bomb = dynamic_cast<StickyBombProjectile*>(m_stickyBomb)) {
                bomb->Detonate();
            } else {
                RemoveFromList(SystemList(OBJLIST_EXTRA_GRAVITY));
                AlertToTarget(m_target);
            }
            break;
        case 232:
        case 234:
        case 403: {
            DamageRecord record = flungRecord();
            DieFlung(&record, false);
            break;
        }
        case 405:
        case 407:
        case 411:
            if (m_state == AI_STATE_FLUNG) ReportLanding(this);
            // A body that touches something, or one on a turret mission, plays a death animation
            // if it has any; the others die flung with the force of the impact.
            if ((HasContact() || IsTurretMission()) && HasDeathAnims()) {
                HandleDeath(nullptr);
                m_deathTimer = m_deathFadeTime = 0.5f;
                // Its death plays where it landed: a keyframed body would keep
                // its flight's speed, slide on and sink into the ground.
                StopMoving(this);
                SetKeyframed(true);
                SetCollisionLayer(0x60000, nullptr);
                PlayAnimType(93, false, false, false, false, 0);
                SetState(AI_STATE_DEATH_ANIM);
            } else {
                DamageRecord record = flungRecord();
                DieFlung(&record, true);
            }
            break;
        case 413:
            Hold<Object>(m_wsbh, nullptr);
            break;
        default:
            break;
    }
    // Released last, after the cases have run, whatever the state was.
    Hold<Object>(m_collisionObj, nullptr);
}
