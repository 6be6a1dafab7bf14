/*
 * Runs a peasant that waits in place until the player touches it and then trails behind in a
 * chain. The touch only marks it as captured; the next Update that finds it unlocked picks it up,
 * and later Updates pull it toward the one ahead. There is no chain object: each peasant finds its
 * leader by comparing m_linkPosition over list 35, so the order mends itself when one drops out.
 * The mission's carried, saved and casualty totals are shared by all peasants, and m_count is what
 * this one adds to or takes from them.
 */
#include "game/ai/peasant_object.h"

#include <strings.h>

#include <cmath>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_random.h"
#include "engine/containers/kiv_list.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/teammate_object.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/physics_world.h"
#include "game/physics/rigid_body_desc.h"
#include "game/player/player_object.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry PeasantObject::CLASS(PeasantObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(PeasantObject), 1, TriggerObject::CLASS(TriggerObject), "PeasantObject"},
    SAVE_MEMBER(PeasantObject, m_linkDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_linkIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_linkPosition, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_count, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_deathTrigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_captured, SAVE_DATA, nullptr),
    SAVE_MEMBER(PeasantObject, m_linkDragging, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop


namespace {

// The body and its trigger sphere when AIs may set it off or not.
constexpr uint32_t kPeasantBodyLayer = 0x60000;
constexpr uint32_t kAITriggerLayer = 24;
constexpr uint32_t kPlayerTriggerLayer = 8;
// Animation channel flags of the idle: looping, on the base channel.
constexpr uint32_t kStandAnimFlags = 129;
// A link shrinks at this rate (units a second) down to its shortest.
constexpr float kLinkShrinkRate = 5.0f;
constexpr float kLinkShortest = 3.0f;
constexpr float kLinkDragFrom = 5.0f;
// The driven link body reaches its point in a tenth of a second.
constexpr float kLinkDriveGain = 10.0f;
// Seconds between two spoken pick-up lines.
constexpr float kPickupLineGap = 10.0f;
// The link's ends, on both peasants and on the player.
constexpr const char* kLinkBone = "center";

// Pick-up lines in bands of 100: 0..20 the peasant's, 21..23 the player's,
// 24..25 the companion's.
const char* const kPickupLines[] = {
    "PE150042_PeasantPickUp", "PE150044_PeasantPickUp", "PE150045_PeasantPickUp", "PE150046_PeasantPickUp",
    "PE150047_PeasantPickUp", "PE150048_PeasantPickUp", "PE150049_PeasantPickUp", "PE150050_PeasantPickUp",
    "PE150053_PeasantPickUp", "PE150054_PeasantPickUp", "PE150055_PeasantPickUp", "PE250035_PeasantPickUp",
    "PE250037_PeasantPickUp", "PE250038_PeasantPickUp", "PE250039_PeasantPickUp", "PE250040_PeasantPickUp",
    "PE250041_PeasantPickUp", "PE250042_PeasantPickUp", "PE250046_PeasantPickUp", "PE250047_PeasantPickUp",
    "PE250048_PeasantPickUp", "ROM50195_PeasantPickUp", "ROM50196_PeasantPickUp", "ROM50198_PeasantPickUp",
    "Q1150178_PeasantPickUp", "Q1150180_PeasantPickUp"};
// Counted from the table, but the bands that choose a speaker in SayPickupLine are fixed numbers:
// adding or moving a line means changing those too.
constexpr int32_t kPickupLineCount = int32_t(sizeof(kPickupLines) / sizeof(kPickupLines[0]));

KIV_List* List(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

MissionInfo* Mission() {
    return g_game != nullptr ? &g_game->m_missionInfo : nullptr;
}

// Null without a game or a player, and also when the player object is of another class.
PlayerObject* ThePlayer() {
    return g_game != nullptr ? dynamic_cast<PlayerObject*>(g_game->m_player) : nullptr;
}

// The peasants of list 35 now (the list may change while they are walked).
template <class Visit>
void ForEachPeasant(Visit visit) {
    KIV_List* list = List(OBJLIST_PEASANTS_35);
    if (list == nullptr) return;
    KIV_ListIterator it;
    // The list hands out void pointers, so each goes back to Object first; the dynamic_cast then
    // passes over objects that are not peasants.
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr; value = KIV_ListIterator::Next(&it))
        if (auto* peasant = dynamic_cast<PeasantObject*>(static_cast<Object*>(value))) visit(peasant);
}

}  // namespace

void PeasantObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                         const void* propertyTable, const void* const* instanceValues) {
    SetMovable();
    m_captured = 0;
    m_fxGlow = FxHandle{};
    TriggerObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    SetVisible(true);  // a volume is hidden; the peasant is seen
    m_linkPosition = 0;
    // m_linkDist also tells the state: negative is not carried, 0 is carried with the length still
    // to be measured, above 0 is the length allowed now. m_linkPosition counts from 1 at the
    // player's end, with 0 for not yet placed.
    m_linkDist = -1.0f;
    m_linkIndex = -1;
    m_linkDragging = 0;
    m_lastPickupLine = nullptr;

    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("count", 1, &m_count);
    if (m_count < 0) m_count = 0;  // a negative count would add to the carried limit's room
    props.Float("saved_score_value", 0.0f, &m_savedScoreValue);
    props.Float("killed_score_value", 0.0f, &m_killedScoreValue);

    // List 35 is the one the chain is searched in; list 36 is left at pick-up.
    for (int list : {OBJLIST_TARGETS_12, OBJLIST_PEASANTS_35, OBJLIST_PEASANTS_36})
        if (KIV_List* l = List(list)) AddToList(l);
    PlayAnimation(kStandAnimFlags, this, -1, "peasant_man_stand", nullptr, 0.0f, 0.0f, false);
    // Turns about z only; a body without a finite mass keeps the inertia it has.
    const float mass = GetMass();
    if (std::isfinite(mass) && mass > 0.0f) LockRotationToZ(20000.0f * mass);
    // Keyframed while it waits; PickUp turns this off so that the body can be dragged.
    SetKeyframed(true);

    if (g_game != nullptr && g_game->m_fx != nullptr) {
        FxCreateParams params;
        params.flags = FX_PLACE_LOCKED;
        params.object = this;
        if (FxData* glow = FxCreate(false, g_game->m_fx, "FX_peasant", &params))
            m_fxGlow = g_game->m_fx->HandleOf(glow);
    }
}

// The base class fills the description first, then the filter is replaced and the trigger sphere
// added. m_triggerFlags and m_sphereRadius must hold their values by the time this is called.
void PeasantObject::SetupRigidBody(RigidBodyDesc* desc) {
    if (desc == nullptr) return;
    Object::SetupRigidBody(desc);
    desc->collisionFilterInfo = kPeasantBodyLayer;
    const bool ai = (m_triggerFlags & TRIGGER_AI_CAN_TRIGGER) != 0;
    AddCollisionSphere(desc, float(m_sphereRadius), ai ? kAITriggerLayer : kPlayerTriggerLayer);
}

void PeasantObject::OnTriggerVolume(bool entered, Object* other) {
    // Only the player carries peasants.
    if (!entered || other == nullptr || !other->IsPlayer()) return;
    // A touch while the peasant is locked is not remembered: it must be entered again once
    // unlocked.
    if (!IsAlive() || IsDead() || IsLocked()) return;
    const MissionInfo* mi = Mission();
    if (mi == nullptr || mi->peasantsCarried >= kCarryLimit) return;
    // Only a mark: the body, lists and totals change in PickUp, called from Update. A second touch
    // before then does no harm.
    m_captured = 1;
    if (m_triggerEnter != 0) {
        const uint32_t tag = m_triggerEnter;
        // Cleared before the send, so the tag goes out once even if the trigger leads back here.
        m_triggerEnter = 0;
        if (ObjectSystem* system = System()) system->SendTrigger(this, tag);
    }
}

void PeasantObject::Update() {
    if (!IsAlive()) return;
    // PickUp sets m_linkIndex to 0, so it runs once although m_captured stays set. It also sets
    // m_linkDist to 0, so the peasant is placed in the chain within the same Update.
    if (m_captured != 0 && m_linkIndex < 0 && !IsLocked()) PickUp();
    if (m_linkDist >= 0.0f) FollowLeader();
    if (IsRagdollSimulating()) FollowRagdollBodies();
}

void PeasantObject::PickUp() {
    SetKeyframed(false);
    SayPickupLine();
    if (KIV_List* waiting = List(OBJLIST_PEASANTS_36)) RemoveFromList(waiting);
    StopGlow();
    // Kill and Rescue take the same m_count off again, so it must not change while the peasant is
    // carried.
    if (MissionInfo* mi = Mission()) mi->peasantsCarried += uint32_t(m_count);
    // From here LinkBody can answer the ragdoll's own link bone body instead of the object's main
    // body.
    if (!IsRagdollSimulating() && GetRagdollBodies() != nullptr) {
        SetRagdollSimulation(true, true, true, 0);
        RigidBodiesAddConstraints(this);
    }
    m_linkIndex = 0;
    m_linkDist = 0.0f;
    m_linkDragging = 1;
    SetFlags(OBJ_GRID_OVERFLOW, true);
}

void PeasantObject::SayPickupLine() {
    KIV_Audio* audio = GameAudio();
    m_lastPickupLine = nullptr;
    if (audio != nullptr) audio->PlaySound("ui_peasant_pickup", this, false, 0, -1, 0);
    Game* game = g_game;
    if (game == nullptr) return;
    AITimer& timer = game->m_aiTimers.peasant;
    const float now = g_kivClock.now;
    // The timer belongs to the game, not to the peasant, so the gap holds across all of them; a
    // start of 0 means no line has been spoken yet. The pick-up sound above is not held back by
    // it.
    if (timer.start != 0.0f && now - timer.start < kPickupLineGap) return;
    timer.start = now;

    PlayerObject* player = ThePlayer();
    Object* companion = player != nullptr ? static_cast<Object*>(player->GetQ()) : nullptr;
    const int32_t m = strcasecmp(GetTemplateName(), "peasant_man") == 0 ? 1 : 0;
    const int32_t q = companion != nullptr ? 1 : 0;
    // Sizes the draw so that only lines with a speaker come up. A peasant_man with a companion
    // gets 2601 values, bands 0 to 26; without one 2400, bands 0 to 23. Any other template starts
    // at 2100 with 501 or 300 values, so it skips the peasant's own lines.
    const int32_t span = 2100 * m - 201 * (1 - q) + 501;
    int32_t band = ((KIV_RandValue() * span) >> 15) + 2100 * (1 - m);
    band /= 100;
    if (band < 0) band = 0;
    // The top value, 2600, gives band 26, one past the table; it becomes 25.
    if (band >= kPickupLineCount) band = kPickupLineCount - 1;
    const char* line = kPickupLines[band];
    m_lastPickupLine = line;
    if (audio == nullptr) return;
    Object* speaker = band <= 20 ? static_cast<Object*>(this) : band <= 23 ? game->m_player : companion;
    audio->PlaySound(line, speaker, false, 0, -1, 0);
}

// Finds the point a follower hangs from: a peasant's link body, else the link bone, else the
// object's location. A leader that is not the player must be a peasant, as the cast is unchecked.
// False only for a null leader, with out left unset.
bool PeasantObject::LinkPoint(Object* leader, float* out) {
    if (leader == nullptr) return false;
    if (!leader->IsPlayer()) {
        auto* peasant = static_cast<PeasantObject*>(leader);
        PhysicsWorld* world = g_game != nullptr ? g_game->m_physics : nullptr;
        if (PhysicsBody* body = peasant->LinkBody(); body != nullptr && world != nullptr) {
            world->GetBodyPosition(body, out);
            return true;
        }
    }
    KIV_Matrix at;
    if (Object::GetBoneTransform(leader, kLinkBone, &at, true, nullptr, nullptr, true, 0, false)) {
        // The position is the fourth column of the row-ordered matrix.
        out[0] = at.m[3];
        out[1] = at.m[7];
        out[2] = at.m[11];
        return true;
    }
    leader->GetLocation(out);
    return true;
}

PhysicsBody* PeasantObject::LinkBody() {
    if (IsRagdollSimulating())
        if (PhysicsBody* body = FindRagdollBody(kLinkBone)) return body;
    return GetBody();
}

// Finds this peasant's place in the chain, pulls it when the link is taut, then shortens the link.
// Needs m_linkDist to be 0 or more, which Update checks.
void PeasantObject::FollowLeader() {
    // The one ahead: the largest position below this one's; a peasant not yet
    // placed hangs behind the end of the chain.
    PeasantObject* leader = nullptr;
    ForEachPeasant([&](PeasantObject* other) {
        if (other == this || other->m_linkDist < 0.0f || other->m_linkPosition <= 0) return;
        // With positions 1, 2 and 3, a new peasant at 0 picks 3 and becomes 4. If 2 leaves the
        // list, 3 picks 1 and becomes 2.
        if (other->m_linkPosition < m_linkPosition || m_linkPosition == 0)
            if (leader == nullptr || other->m_linkPosition > leader->m_linkPosition) leader = other;
    });
    const int32_t position = leader != nullptr ? leader->m_linkPosition + 1 : 1;
    if (position != m_linkPosition) {
        m_linkPosition = position;
        // A new place means a new leader, so the length is measured afresh and shrinks again.
        m_linkDist = 0.0f;
        m_linkDragging = 1;
    }
    Object* ahead = leader != nullptr ? static_cast<Object*>(leader) : ThePlayer();
    // Without a player the chain has nothing to hang from: it waits.
    float from[3], own[3];
    PhysicsWorld* world = g_game != nullptr ? g_game->m_physics : nullptr;
    PhysicsBody* body = LinkBody();
    if (ahead != nullptr && body != nullptr && world != nullptr && LinkPoint(ahead, from)) {
        world->GetBodyPosition(body, own);
        float d[3] = {from[0] - own[0], from[1] - own[1], from[2] - own[2]};
        const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Starts from the present distance, so a peasant picked up far off is not jerked in.
        if (m_linkDist == 0.0f) m_linkDist = length;
        if (length > kLinkShortest && length > m_linkDist) {
            // Only the excess is closed: at length 8 with 6 allowed, pull is 0.25 and the goal
            // lies 2 units nearer. A slack link does nothing, and the test against the shortest
            // length keeps the division away from zero.
            const float pull = (length - m_linkDist) / length;
            const float goal[3] = {own[0] + d[0] * pull, own[1] + d[1] * pull, own[2] + d[2] * pull};
            world->DriveKeyframed(body, goal, nullptr, kLinkDriveGain);
        }
    }
    if (m_linkDragging != 0) {
        // A link measured at 13 shrinks by 5 a second and settles at 3 after two seconds. The new
        // length counts from the next Update.
        m_linkDist -= kLinkShrinkRate * g_kivClock.dt;
        if (m_linkDist > kLinkDragFrom) m_linkDragging = 1;
        if (m_linkDist < kLinkShortest) {
            m_linkDist = kLinkShortest;
            m_linkDragging = 0;
        }
    }
}

// The living carried peasant with the highest position, the tail of the chain; null when none is
// carried.
PeasantObject* PeasantObject::FindLastCarried() {
    PeasantObject* last = nullptr;
    ForEachPeasant([&](PeasantObject* peasant) {
        if (peasant->m_linkDist < 0.0f || !peasant->IsAlive()) return;
        if (last == nullptr || peasant->m_linkPosition > last->m_linkPosition) last = peasant;
    });
    return last;
}

void PeasantObject::Rescue(PeasantObject* peasant) {
    MissionInfo* mi = Mission();
    if (peasant == nullptr || mi == nullptr) return;
    const uint32_t count = uint32_t(peasant->m_count);
    mi->peasantNumSaved += count;
    // The totals are unsigned, so no more than what is there is taken off: 3 from 2 leaves 0
    // instead of wrapping.
    mi->peasantsCarried -= count < mi->peasantsCarried ? count : mi->peasantsCarried;
    mi->score[2] += peasant->m_savedScoreValue;
    // With the count at 0, a later Kill changes neither the casualties nor the carried total.
    peasant->m_count = 0;
}

void PeasantObject::Damage(DamageRecord* record) {
    if (record == nullptr || IsLocked() || GetHealth() <= 0.0f) return;
    SetHealth(GetHealth() - record->amount);
    if (GetHealth() <= 0.0f) {
        Kill(record);
        return;
    }
    // A record with a negative amount heals, but not past the maximum.
    if (GetHealth() > GetMaxHealth()) SetHealth(GetMaxHealth());
}

void PeasantObject::Kill(DamageRecord* record) {
    if (!IsAlive()) return;
    if (MissionInfo* mi = Mission()) {
        // Values of zero or more go to score 0, negative ones to score 1.
        mi->score[m_killedScoreValue >= 0.0f ? 0 : 1] += m_killedScoreValue;
        if (m_count != 0) {
            const uint32_t count = uint32_t(m_count);
            // Only a picked-up peasant was added to the carried total; one killed while waiting
            // must not lower it.
            if (m_linkDist >= 0.0f)
                mi->peasantsCarried -= count < mi->peasantsCarried ? count : mi->peasantsCarried;
            mi->peasantNumCasualties += count;
            const int32_t limit = mi->peasantMaxCasualties;
            // A limit of 0 or less means no limit. Otherwise the level ends as soon as the
            // casualties reach it, not when they pass it.
            if (limit > 0 && int64_t(mi->peasantNumCasualties) >= int64_t(limit) && g_game != nullptr &&
                g_game->m_levelManager != nullptr)
                g_game->m_levelManager->SetEndState(8);
        }
    }
    // Kill can be called without Damage, so health is brought to 0 here; after Damage it may be
    // below 0.
    SetHealth(0.0f);
    Object::Kill(record);
}

// Used at pick-up and again at removal. Without an effects system there is nothing to release and
// the handle is just reset.
void PeasantObject::StopGlow() {
    if (g_game != nullptr && g_game->m_fx != nullptr)
        g_game->m_fx->ReleaseFx(&m_fxGlow);
    else
        m_fxGlow = FxHandle{};
}

void PeasantObject::Remove() {
    StopGlow();
    TriggerObject::Remove();
}
