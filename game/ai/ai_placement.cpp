// Where an AI starts and where level objects send it: the start placement
// of the modes, marker splines and the marker boss's hops, falls, building
// exits and windows, squads and the army's breach run.
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/generic_ai_object.h"
#include "game/effects/fx_system.h"
#include "game/levelobjects/hiding_object.h"
#include "game/levelobjects/marker_object.h"
#include "game/physics/collision_material.h"
#include "game/player/turret_object.h"
#include "game/world/game.h"

using namespace ai_helpers;

namespace {

constexpr int32_t kManTurretAnim = 105;
constexpr int32_t kLeaveBuildingLayer = 0x120000;

// A tag drawn uniformly from [minimum, maximum].
uint32_t DrawTag(uint32_t minimum, uint32_t maximum) {
    // A reversed range yields its lower argument, which also keeps the subtraction below from
    // wrapping.
    if (maximum < minimum) return minimum;
    // The 64-bit arithmetic keeps a range as wide as all 32-bit tags from overflowing. For tags 10
    // to 13 the span is 4, and a draw of 16384 gives 10 + 2 = 12.
    return minimum + uint32_t((uint64_t(KIV_RandValue()) * (uint64_t(maximum) - minimum + 1)) >> 15);
}

}  // namespace

// --- Start placement ------------------------------------------------------------------------------

void GenericAIObject::PostInit() {
    // The steps run in a fixed order and share m_objTag, which means a building, a peasant or a
    // turret depending on the flags. A step that removes the AI returns at once, so no later step
    // works on it.
    Object::PostInit();
    if (!IsAlive()) return;
    // 1: the start marker of a spline group.
    if (m_markerTagMin != 0 && (m_flags & AI_MARKER_STARTLOC) != 0) {
        const uint32_t tag = DrawTag(m_markerTagMin, m_markerTagMax);
        MarkerObject* marker = MarkerObject::FindMarker(0, tag);
        if (marker == nullptr) {
            KIV_DebugPrint("AI : Can't find marker spline group\nmarker tag %d\nkilling %s", int(tag),
                           GetTemplateName());
            m_objTag = 0;
            Remove();
            return;
        }
        // Narrowing the range to the drawn tag ties the AI to this group: a later draw over these
        // two fields, as in MarkerBossNextPoint, can only give the same tag.
        m_markerTagMin = m_markerTagMax = tag;
        KIV_Matrix at;
        marker->GetTransform(&at);
        SetTransform(false, &at);
    }
    // 2: a window or a tower.
    // An AI placed at a window or on a tower without the tag of its building
    // has nowhere to stand: it goes like one whose building is missing.
    if ((m_flags2 & (AI2_WINDOW | AI2_TOWER)) != 0) {
        Object* building = m_objTag != 0 ? FindByTag(SystemList(OBJLIST_ALL), m_objTag) : nullptr;
        Hold(m_windowObject, building);
        if (building == nullptr) {
            KIV_DebugPrint("AI : Can't find start window/tower object\nobject tag %d\nkilling %s", int(m_objTag),
                           GetTemplateName());
            m_objTag = 0;
            Remove();
            return;
        }
        KIV_Matrix at;
        // m_genTxt names the bone to stand at. When no transform comes back, the AI keeps the one
        // it had and the rest of the step still runs.
        if (GetBoneTransform(building, m_genTxt, &at, true, nullptr, nullptr, true, 0, false)) SetTransform(false, &at);
        // With both flags set the tower branch wins, and the AI takes spot 0 without being
        // keyframed. A building that is no HidingObject is still held, but no spot is occupied in
        // it.
        if ((m_flags2 & AI2_TOWER) != 0) {
            Hold(m_hideObj, building);
            m_hideRef = 0;
            if (auto* hiding = dynamic_cast<HidingObject*>(building)) hiding->OccupySpot(this, 0);
        } else {
            SetKeyframed(true);
        }
        // The tag has been used up. Left in place, it would make the next two steps look for a
        // peasant or a turret with the building's tag.
        m_objTag = 0;
    }
    // 3: a bully with its peasant.
    if ((m_flags2 & AI2_BULLY) != 0 && m_objTag != 0) {
        Object* peasant = FindByTag(SystemList(OBJLIST_PEASANTS_35), m_objTag);
        Hold(m_bully, peasant);
        if (peasant != nullptr) {
            // It stands (the layered stand, without holding its place, so that
            // a target draws it off) and first bullies after 10 to 30 s.
            m_stateTimer2 = 10.0f + float(KIV_RandValue()) * 20.0f / 32768.0f;
            PlayStand();
            Object::PlayAnimation(ANIM_RESTART | ANIM_LOOP, peasant, -1, "peasant_man_stand", nullptr, 0.0f, 0.0f,
                                  false);
            SetState(AI_STATE_BULLY_PEASANT);
        } else {
            // A missing peasant is not fatal, unlike a missing marker, building or turret: the AI
            // loses the bully flag and carries on as an idle one.
            KIV_DebugPrint("AI : Can't find bully target\ntag %d\nswitching to ready roaming\n%s", int(m_objTag),
                           GetTemplateName());
            m_flags2 &= ~AI2_BULLY;
            PlayStand();
            SetState(AI_STATE_IDLE);
        }
        m_objTag = 0;
    }
    // 4: a gunner.
    if ((m_flags2 & AI2_TURRET) != 0 && (m_flags2 & (AI2_TRIGGER_SCARED | AI2_TRIGGER_FIRE)) == 0 && m_objTag != 0) {
        // The cast gives null both when no object has the tag and when the object found is no
        // turret, so one test covers both.
        auto* turret = dynamic_cast<TurretObject*>(FindByTag(SystemList(OBJLIST_TURRETS), m_objTag));
        // Copied because the member is cleared on the next line, while the messages below still
        // print the tag.
        const uint32_t tag = m_objTag;
        m_objTag = 0;
        if (turret == nullptr) {
            KIV_DebugPrint("AI : Can't find start turret\nturret tag %d\nkilling %s", int(tag), GetTemplateName());
            Remove();
            return;
        }
        Hold<Object>(m_turret, turret);
        if (!turret->AIEnter(this)) {
            KIV_DebugPrint("AI : Can't start in turret (turret occupied)\nturret tag %d\nkilling %s", int(tag),
                           GetTemplateName());
            // The turret was held before AIEnter could refuse, so the reference is given back
            // before the AI is removed.
            Hold<Object>(m_turret, nullptr);
            Remove();
            return;
        }
        SetNoCollide(turret, true);
        m_weaponBag.ShowWeapons(false);
        // AI_TURRET_GUNNER is what OnHitBy checks to make a gunner with a bomb on it panic at its
        // post instead of running.
        m_flags |= AI_TURRET_GUNNER | AI_STAYS;
        Object::LockObject(nullptr, turret, this, nullptr, 1, 4);
        PlayAnimType(kManTurretAnim, true, false, false, false, 0);
        Hold(m_altICObject, static_cast<Object*>(turret));
        SetState(AI_STATE_MAN_TURRET);
    }
}

// --- Marker splines -------------------------------------------------------------------------------

void GenericAIObject::FollowSplineGroup(uint32_t tagMin, uint32_t tagMax, int32_t sequenceMin, int32_t sequenceMax,
                                        bool fly, bool walkDirectly) {
    Hold<MarkerObject>(m_spline, nullptr);
    // The ranges are kept as well as used here, since MarkerBossNextPoint draws its tags and
    // sequence numbers from these fields.
    m_markerTagMin = tagMin;
    m_markerTagMax = tagMax;
    m_markerSequenceMin = sequenceMin;
    m_markerSequenceMax = sequenceMax;
    const uint32_t tag = DrawTag(tagMin, tagMax);
    MarkerObject* head = MarkerObject::FindMarker(0, tag);
    if (head == nullptr) {
        KIV_DebugPrint("AI : Can't find marker spline group\nmarker tag %d, sequence %d\nkilling %s", int(tag), 0,
                       GetTemplateName());
        Remove();
        return;
    }
    SetSpline(head);
    // An AI with this flag was put on its marker by PostInit, so it steps onto the spline at once.
    // The others first travel to the head marker in AI_STATE_GO_TO_SPLINE.
    if ((m_flags & AI_MARKER_STARTLOC) != 0) {
        head->StepSpline(0, this, false);
        // From 3 to just under 7 seconds; a draw of 16384 gives 5.
        m_stateTimer2 = 3.0f + float(KIV_RandValue()) / 8192.0f;
        if ((m_flags2 & AI2_MARKER_PATROL) != 0)
            PlayAnimType(AI_ANIM_MARCH, true, false, false, false, 0);
        else
            PlayAnimType(AI_ANIM_RUN + RandInt(0, 1), true, false, false, false, 0);
        SetState(AI_STATE_ON_SPLINE);
    } else {
        // The old path goes first, so the AI is not left following it when there is no grid to set
        // a new one.
        PathingGrid::ClearPath(this);
        float there[3];
        head->GetLocation(there);
        // fly is tested before walkDirectly, so it wins when both are set. With neither, the grid
        // gets an ordinary goal through SetGoal instead of a GoTo.
        if (PathingGrid* grid = Grid()) {
            if (fly)
                grid->GoTo(there, nullptr, 1, 0, this);
            else if (walkDirectly)
                grid->GoTo(there, nullptr, 1, 0, this, true);
            else
                grid->SetGoal(this, there, nullptr, false, true, false, false);
        }
        // The march is started directly because PlayMoveAnim ranks other cases above it: a limping
        // patrol, for one, would limp.
        if ((m_flags2 & AI2_MARKER_PATROL) != 0)
            PlayAnimType(AI_ANIM_MARCH, true, false, false, false, 0);
        else
            PlayMoveAnim();
        SetState(AI_STATE_GO_TO_SPLINE);
    }
    // The zero friction lasts until something sets it again, as RestoreFriction does.
    if ((m_flags2 & AI2_SQUAD_LEADER) != 0) SetFriction(0.0f);
}

void GenericAIObject::MarkerBossNextPoint() {
    const uint32_t tag = DrawTag(m_markerTagMin, m_markerTagMax);
    const int32_t minimum = m_markerSequenceMin, maximum = m_markerSequenceMax;
    const int32_t last = m_markerLastSequence, beforeLast = m_markerLastSequence2;
    // Gives minimum plus a number from 0 to span - 1: with minimum 0 and span 5, a draw of 16384
    // gives 2. The product is formed in 64 bits so that a wide span cannot overflow it.
    auto draw = [&](int32_t span) { return minimum + int32_t((int64_t(KIV_RandValue()) * span) >> 15); };
    int32_t d;
    if (maximum < last) {
        // DropIn sets both remembered numbers to one above the maximum, so the first hop lands
        // here and may go to any marker in the range.
        d = draw(maximum - minimum + 1);
    } else if (beforeLast < maximum) {
        d = draw(maximum - minimum - 1);
        if (d >= last) ++d;
        if (d >= beforeLast) ++d;
    } else {
        // One number is left out by drawing from a span one shorter and moving results from last
        // upwards up by one. With 0 to 4 and last 2, the draw gives 0 to 3, 2 becomes 3 and 3
        // becomes 4, so 2 cannot come up.
        d = draw(maximum - minimum);
        if (d >= last) ++d;
    }
    m_markerLastSequence2 = last;
    m_markerLastSequence = d;
    MarkerObject* marker = MarkerObject::FindMarker(d, tag);
    // The history has already moved on by now, so a number without a marker counts as visited
    // although no new goal is set.
    if (marker == nullptr) return;
    float there[3], forward[3];
    marker->GetLocation(there);
    marker->GetForward(forward);
    if (PathingGrid* grid = Grid())
        grid->SetGoal(this, there, marker->IsFaceDir() ? forward : nullptr, false, true, false, false);
}

// --- Falls ----------------------------------------------------------------------------------------

void GenericAIObject::DropIn(int32_t sequenceMax, uint32_t tag) {
    m_markerSequenceMin = 0;
    m_markerSequenceMax = sequenceMax;
    m_markerTagMin = m_markerTagMax = tag;
    // One past the top of the range means that no marker has been visited yet; MarkerBossNextPoint
    // relies on this for its first draw.
    m_markerLastSequence = m_markerLastSequence2 = sequenceMax + 1;
    if (g_game != nullptr && g_game->m_player != nullptr) SetTarget(g_game->m_player, 0);
    // The same fields that CheckFalling fills when a fall begins by itself. Here the follow-up
    // state is chosen by hand instead of being the state the AI was in.
    m_nextState = AI_STATE_BULLY_END;
    m_fallTimer = 5000.0f;
    PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
    for (int32_t& type : m_nextAnimType) type = 99;
    SetState(AI_STATE_FALLING);
}

// Sets up a fall as DropIn does, but leaves target and markers alone and names a different
// follow-up state.
void GenericAIObject::StartFall() {
    m_nextState = AI_STATE_BULLY_ALERT;
    m_fallTimer = 5000.0f;
    PlayAnimType(AI_ANIM_FALL, true, false, false, false, 0);
    for (int32_t& type : m_nextAnimType) type = 99;
    SetState(AI_STATE_FALLING);
}

// --- Buildings ------------------------------------------------------------------------------------

void GenericAIObject::OccupyWindow(int32_t spot, HidingObject* building) {
    if (building == nullptr) return;
    Hold<Object>(m_hideObj, building);
    m_hideRef = spot;
    building->OccupySpot(this, spot);
    // The building is held twice for different uses: m_hideObj goes with the spot number, while
    // m_windowObject lets OnGrabThrow switch off collision with the building when the AI is pulled
    // out.
    Hold<Object>(m_windowObject, building);
    // The flag also keeps CheckFalling from treating an AI at a window as falling.
    m_flags2 |= AI2_WINDOW;
    HoldPosition(0, 1);
    KIV_Matrix at;
    building->GetSpotTransform(nullptr, nullptr, spot, 0, 0, this, &at);
    SetTransform(false, &at);
    SetKeyframed(true);
}

// Takes the spot, stores the marker orders for later and sends the AI to the spot's location.
// Without a building nothing is changed, not even the orders.
void GenericAIObject::ExitBuilding(HidingObject* building, int32_t spot, uint32_t markerTagMin, uint32_t markerTagMax,
                                   uint32_t alertGroup, int32_t sequenceMin, int32_t sequenceMax,
                                   uint32_t killTrigger) {
    if (building == nullptr) return;
    Hold<Object>(m_hideObj, building);
    m_markerTagMin = markerTagMin;
    m_markerTagMax = markerTagMax;
    m_markerSequenceMin = sequenceMin;
    m_markerSequenceMax = sequenceMax;
    m_triggerDeathReceived = killTrigger;
    m_hideRef = spot;
    m_alertGroup = int32_t(alertGroup);
    building->OccupySpot(this, spot);
    float exit[3];
    building->GetSpotTransform(exit, nullptr, spot, 0, 0, this, nullptr);
    if (PathingGrid* grid = Grid()) grid->GoTo(exit, nullptr, 1, 0, this);
    // Goes through this class's own SetCollisionLayer, which may alter the value according to the
    // AI's state and the mission.
    SetCollisionLayer(kLeaveBuildingLayer, nullptr);
    DropToGround(1000.0f, 10000.0f);
    PlayMoveAnim();
    SetState(AI_STATE_LEAVE_BUILDING);
}

// Leaves like ExitBuilding but without marker orders, and comes out hurt: a maximum health of 200
// leaves 50.
void GenericAIObject::FleeBurningBuilding(HidingObject* building, int32_t spot) {
    if (building == nullptr) return;
    Hold<Object>(m_hideObj, building);
    m_hideRef = spot;
    building->OccupySpot(this, spot);
    float exit[3];
    building->GetSpotTransform(exit, nullptr, spot, 0, 0, this, nullptr);
    if (PathingGrid* grid = Grid()) grid->GoTo(exit, nullptr, 1, 0, this);
    SetHealth(0.25f * GetMaxHealth());
    m_flags2 |= AI2_BURNT | AI2_TRIGGER_CHARGE;
    // Must come before PlayMoveAnim below, which reads the flag to choose the limp.
    if (CanLimp()) m_flags |= AI_LIMPING;
    SetFadeFlag(true);
    FxCreateParams params;
    params.flags = FX_PLACE_LOCKED;
    params.object = this;
    params.parentBone = "chest";
    FxCreate(false, g_game != nullptr ? g_game->m_fx : nullptr, "fx_smoking_grunt", &params);
    m_dropPickupPct = 0.0f;
    SetCollisionLayer(kLeaveBuildingLayer, nullptr);
    DropToGround(1000.0f, 10000.0f);
    PlayMoveAnim();
    SetState(AI_STATE_LEAVE_BUILDING);
}

// Unlike the other two exits this one occupies no spot. Without a building or its exit bone no
// path is set here, yet the AI still enters AI_STATE_LEAVE_BUILDING.
void GenericAIObject::ExitToAlarm(uint32_t tagMin, uint32_t tagMax, int32_t alertGroup, Object* building) {
    m_markerTagMin = tagMin;
    m_markerTagMax = tagMax;
    m_markerSequenceMin = m_markerSequenceMax = 0;
    m_alertGroup = alertGroup;
    KIV_Matrix at;
    if (building != nullptr && GetBoneTransform(building, "ref_exit_00", &at, true, nullptr, nullptr, true, 0, false)) {
        // The position sits in the fourth column of the matrix, at elements 3, 7 and 11.
        const float exit[3] = {at.m[3], at.m[7], at.m[11]};
        if (PathingGrid* grid = Grid()) grid->GoTo(exit, nullptr, 1, 0, this);
    }
    m_flags2 |= AI2_ANSWERING_ALARM;
    SetCollisionLayer(kLeaveBuildingLayer, nullptr);
    DropToGround(1000.0f, 10000.0f);
    PlayMoveAnim();
    SetState(AI_STATE_LEAVE_BUILDING);
}

// --- Squads ---------------------------------------------------------------------------------------

void GenericAIObject::JoinSquad(int32_t group, const char* refPoint, Object* controller, bool sit,
                                uint32_t killTrigger, uint32_t deathTrigger, uint32_t tag) {
    // Zero is the value LeaveSquad writes for no group, so it cannot name a squad. Squads that
    // arrive without a tag all share the one forced here.
    if (group == 0) {
        KIV_DebugPrint("Squad MUST have a 'squad_tag' assigned, forcing one now");
        group = -98733;
    }
    m_alertGroup = group;
    m_triggerDeathReceived = killTrigger;
    SetTagValue(tag);
    m_triggerDeath = deathTrigger;
    Hold(m_squadController, controller);
    // A name longer than the buffer is cut off but stays terminated, and a null name is replaced
    // before it reaches the format.
    std::snprintf(m_squadRefPt, sizeof(m_squadRefPt), "%s", refPoint != nullptr ? refPoint : "");
    KIV_Matrix at;
    if (controller != nullptr && GetBoneTransform(controller, m_squadRefPt, &at, true, nullptr, nullptr, true, 0, false))
        SetTransform(false, &at);
    // Collisions are filtered again only when the group really changes, so joining the same group
    // twice costs nothing here.
    if (m_cGroup != group) {
        m_cGroup = group;
        RefilterCollisions();
    }
    if (sit) {
        SquadSitDown();
    } else {
        PlayAnimType(AI_ANIM_ATTENTION, false, false, false, false, 0x10);
        SetState(AI_STATE_SQUAD_STAND);
    }
}

void GenericAIObject::SquadSitDown() {
    // LeaveSquad undoes this through RestoreFriction, provided the AI has a squad controller.
    SetFriction(0.0f);
    PlayAnimType(AI_ANIM_MARCH, true, false, false, true, 0);
    SetState(AI_STATE_SQUAD_SIT);
}

// The alert group is cleared for any caller, but friction is restored only for an AI that had a
// controller, so calling this outside a squad leaves friction untouched.
void GenericAIObject::LeaveSquad() {
    m_alertGroup = 0;
    if (m_squadController == nullptr) return;
    RestoreFriction();
    Hold<Object>(m_squadController, nullptr);
}

void GenericAIObject::RestoreFriction() {
    char behaviour[32] = {};
    Object::GetStringProperty("", "behavior", behaviour, this, nullptr, nullptr);
    // These two behaviours get a fixed friction and skip the material lookup.
    if (std::strcmp(behaviour, "goliath") == 0 || std::strcmp(behaviour, "squad") == 0) {
        SetFriction(1.0f);
        return;
    }
    char material[32] = {};
    Object::GetStringProperty("default", "material", material, this, nullptr, nullptr);
    CollisionMaterialRecord record{};
    // Each step hands its value to the next as a starting point: the current friction, then the
    // material's, then the object's own friction property.
    record.friction = GetFriction();
    GetCollisionMaterial(material, &record, true);
    float friction = record.friction;
    Object::GetFloatProperty(friction, "friction", &friction, this, nullptr, nullptr);
    SetFriction(friction);
}

// --- The breach run -------------------------------------------------------------------------------

bool GenericAIObject::JoinBreachRun() {
    Game* game = g_game;
    if (game == nullptr) return false;
    AIGlobals& ai = game->m_aiGlobals;
    // Refuses while no breach is open or once the places are taken: with a maximum of 3, the
    // fourth AI to ask gets false and is left unchanged.
    if (ai.armyBreach == 0 || ai.armyBreachRunCount >= ai.armyBreachRunMax) return false;
    ++ai.armyBreachRunCount;
    m_flags2 |= AI2_BREACH_RUN;
    // Must be cleared before FollowSplineGroup, which would otherwise put the AI straight onto the
    // spline instead of sending it to the first marker.
    m_flags &= ~AI_MARKER_STARTLOC;
    // The same tag as both bounds leaves the draw a single result.
    FollowSplineGroup(ai.armyBreachMarkerTag, ai.armyBreachMarkerTag, 0, 0);
    SayOpenGate();
    return true;
}
