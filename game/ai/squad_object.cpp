// Squads: an invisible controller that seats its troops (and a Goliath) at
// its reference points, alerts the squads of its tag and sends some troops
// charging.
#include "game/ai/squad_object.h"

#include <cstdio>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "game/ai/ai_helpers.h"
#include "game/level/level_manager.h"
#include "game/levelobjects/level_object_props.h"
#include "game/physics/rigid_body_desc.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Rows name the fields saved on top of the GenericAIObject table. A new field that must survive a
// saved game needs a row here. The troops are saved as a list of objects and the goliath as a
// single pointer, since it is held apart from that list.
const SaveTableEntry SquadObject::CLASS(SquadObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(SquadObject), 1, GenericAIObject::CLASS(GenericAIObject), "SquadObject"},
    SAVE_MEMBER(SquadObject, m_squadTag, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_squadSequence, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_resumeDelayMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_resumeDelayMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_chargeDelayMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_chargeDelayMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_chargeCountMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_chargeCountMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(SquadObject, m_troopList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(SquadObject, m_goliath, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

using namespace ai_helpers;

namespace {

constexpr uint16_t kRunTimeSpawn = 1023;
constexpr int32_t kTypeHint = 170;

}  // namespace

// Lets go of whatever Remove has not already released. After a Remove both steps find null and do
// nothing. Here the goliath is only let go, while living troops are still killed unless the level
// is unloading.
SquadObject::~SquadObject() {
    ReleaseTroops();
    Hold<Object>(m_goliath, nullptr);
}

void SquadObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                       const void* propertyTable, const void* const* instanceValues) {
    // A squad that is not alive after the shared set-up returns with no troop list, which is why
    // the other methods test m_troopList for null.
    GenericAIObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (!IsAlive()) return;
    DropToGround(1000.0f, 10000.0f);
    const LevelProps props(this, propertyTable, instanceValues);
    props.Tag("squad_tag", 0, &m_squadTag);
    // The group is the negated tag, so tag 5 gives group -5. SpawnTroop passes it to each troop,
    // which puts squads of the same tag in one alert group.
    m_alertGroup = -int32_t(m_squadTag);
    props.Tag("squad_sequence", 0, &m_squadSequence);
    props.Float("resume_delay_min", 10.0f, &m_resumeDelayMin);
    props.Float("resume_delay_max", 20.0f, &m_resumeDelayMax);
    props.Float("charge_delay_min", 5.0f, &m_chargeDelayMin);
    props.Float("charge_delay_max", 10.0f, &m_chargeDelayMax);
    props.Int("charge_count_min", 1, &m_chargeCountMin);
    props.Int("charge_count_max", 1, &m_chargeCountMax);
    // The range must be ordered before RandRange draws from it. With the default maximum of 20, a
    // minimum of 25 is lowered to 20 and the delay is then fixed at 20 seconds. The two ranges
    // below are treated the same way.
    if (m_resumeDelayMin > m_resumeDelayMax) {
        KIV_DebugPrint("Squad Has Invalid resume delay\n%3.2f > %3.2f\n%s", double(m_resumeDelayMin),
                       double(m_resumeDelayMax), GetTemplateName());
        m_resumeDelayMin = m_resumeDelayMax;
    }
    if (m_chargeDelayMin > m_chargeDelayMax) {
        KIV_DebugPrint("Squad Has Invalid charge delay\n%3.2f > %3.2f\n%s", double(m_chargeDelayMin),
                       double(m_chargeDelayMax), GetTemplateName());
        m_chargeDelayMin = m_chargeDelayMax;
    }
    if (m_chargeCountMin > m_chargeCountMax) {
        KIV_DebugPrint("Squad Object charge count out of range\n%s\n%d > %d", GetTemplateName(),
                       m_chargeCountMin, m_chargeCountMax);
        m_chargeCountMin = m_chargeCountMax;
    }
    bool cage = false;
    props.Bool("goliath_cage", false, &cage);
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14,
                     OBJLIST_AI, OBJLIST_TARGETS_8})
        RemoveFromList(SystemList(list));
    LockRotationToZ(20000.0f * GetMass());
    // The mirror image of a teammate's set-up: teammates join OBJLIST_SQUAD and take their targets
    // from OBJLIST_AI.
    m_targetList = SystemList(OBJLIST_SQUAD);
    m_ignoreList = SystemList(OBJLIST_AI);
    SetVisible(false);
    m_flags2 |= AI2_SQUAD_LEADER;
    // The squad owns this list and frees it in ReleaseTroops. Each entry carries one reference,
    // taken in SpawnTroop, and whoever takes a troop off the list must drop it.
    m_troopList = new KIV_List(g_game != nullptr ? g_game->GetListNodePool() : nullptr);

    // The reference points are read from the pose: a squad made during a
    // level load has not been stepped yet.
    if (GetPoseLayerCount() == 0) Object::UpdateAnimation(this, 0.0f, true);
    // A squad that waits for its trigger makes its troops unseated. OnTrigger seats them later
    // with SquadSitDown.
    const bool sit = m_state != AI_STATE_WAIT_TRIGGER;
    // Friction stays off until the first alert, when SetTarget restores it on the way into
    // AI_STATE_SQUAD_LEAD.
    if (sit) SetFriction(0.0f);
    int32_t made = 0;
    static const struct {
        const char* format;
        const char* templateName;
    } kTroops[] = {
        {"ref_grunt_0%d", "grunt"}, {"ref_regular_0%d", "grunt_regular"}, {"ref_captain_0%d", "captain"}};
    for (const auto& troop : kTroops) {
        // As many as the model has points of the kind, numbered without gaps.
        for (int n = 0;; ++n) {
            char name[32];
            // n = 0 asks for ref_grunt_00 and n = 1 for ref_grunt_01. The first name the model
            // lacks ends that kind, so with 00 and 02 present only 00 is used.
            std::snprintf(name, sizeof(name), troop.format, n);
            if (!HasBone(name)) break;
            // A troop that could not be made is not counted, but the search goes on with the next
            // point.
            if (SpawnTroop(troop.templateName, name, sit, false) != nullptr) ++made;
        }
    }
    // Records that the model has the point, even if no goliath could be made. Such a squad passes
    // the check for reference points below and is removed by Update once it finds neither troops
    // nor goliath.
    bool goliathPoint = false;
    if (HasBone("ref_goliath_00")) {
        goliathPoint = true;
        if (GenericAIObject* goliath = SpawnTroop("goliath", "ref_goliath_00", sit, true)) {
            // Held apart from the troop list, so the charges in SetTarget, which draw from that
            // list, do not send the goliath off.
            Hold<Object>(m_goliath, goliath);
            goliath->RemoveFromList(SystemList(OBJLIST_TARGETS_14));
            if (cage) {
                Object* cageObject = CreateObject(nullptr, "goliath_cage", System(), nullptr, kRunTimeSpawn,
                                                  nullptr, nullptr, nullptr, 0, kTypeHint, 0);
                if (cageObject != nullptr) {
                    cageObject->SetCollisionLayer(256, nullptr);
                    // The attachments form a chain: the cage hangs on the goliath's chest and the
                    // peasant on a point of the cage. If the cage cannot be made, no peasant is
                    // made either.
                    Object::LockObject("chest", goliath, cageObject, "ref_chest", 1, 0);
                    Object* peasant = CreateObject(
                        nullptr, KIV_RandValue() < 16384 ? "peasant_woman" : "peasant_man", System(), nullptr,
                        kRunTimeSpawn, nullptr, nullptr, nullptr, 0, kTypeHint, 0);
                    if (peasant != nullptr) {
                        Object::LockObject("ref_peasant_1", cageObject, peasant, "center", 1, 0);
                        Object::PlayAnimation(ANIM_LOOP, peasant, -1, "peasant_man_stand", nullptr, 0.0f,
                                              0.0f, false);
                    }
                }
            }
        }
    }
    if (made == 0 && !goliathPoint) {
        KIV_DebugPrint("Squad has no valid ref points\nDeactivating\n'%s'", GetTemplateName());
        // Cleared before Remove, so the squad leaves without its death triggers or its tag.
        m_triggerDeath = m_triggerDeathReceived = 0;
        SetTagValue(0);
        Remove();
        return;
    }
    // SetTarget and Update walk this list to find the other squads of the tag.
    AddToList(SystemList(OBJLIST_AI_FAMILY));
    // This must come after the seating: SpawnTroop hands these values to the goliath, which
    // carries the squad's death triggers from then on. Cleared earlier, the goliath would receive
    // zeros.
    m_triggerDeath = m_triggerDeathReceived = 0;
    SetTagValue(0);
}

// Returns null when nothing usable was made. An ordinary troop goes on the list with its own
// reference and gets zero trigger values. The goliath gets the squad's triggers and tag, and the
// caller must hold it.
GenericAIObject* SquadObject::SpawnTroop(const char* templateName, const char* refPoint, bool sit,
                                         bool goliath) {
    Object* made = CreateObject(nullptr, templateName, System(), nullptr, kRunTimeSpawn, nullptr, nullptr,
                                nullptr, 0, kTypeHint, 0);
    // A refused or foreign object is not a troop: it is given back.
    auto* troop = dynamic_cast<GenericAIObject*>(made);
    if (troop == nullptr) {
        if (made != nullptr) made->Remove();
        return nullptr;
    }
    if (goliath)
        troop->JoinSquad(m_alertGroup, refPoint, this, sit, m_triggerDeathReceived, m_triggerDeath,
                         GetTagValue());
    else
        troop->JoinSquad(m_alertGroup, refPoint, this, sit, 0, 0, 0);
    if (!goliath && m_troopList != nullptr) {
        troop->AddReference();
        m_troopList->AddTail(troop);
    }
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    if (DebugChannel_IsActive()) {
        char line[96];
        std::snprintf(line, sizeof(line), "squad %u seat %s ai %u", unsigned(GetDebugNumber()), refPoint,
                      unsigned(troop->GetDebugNumber()));
        DebugChannel_Note(line);
    }
    return troop;
}

void SquadObject::SetupRigidBody(RigidBodyDesc* desc) {
    SetMovable();
    // The shared set-up fills the description first, so the collision filter written after it is
    // the one that stays.
    Object::SetupRigidBody(desc);
    if (desc != nullptr) desc->collisionFilterInfo = 0x20000;
}

bool SquadObject::OnTrigger(Object* sender, uint32_t tag) {
    // Tag 0 means no trigger and must not match a squad whose m_triggerData is also 0. The shared
    // handling below runs whether or not the tag matched.
    if (tag != 0 && int32_t(tag) == m_triggerData) {
        if (auto* goliath = dynamic_cast<GenericAIObject*>(m_goliath)) goliath->SquadSitDown();
        for (Object* object : TroopsNow())
            if (auto* troop = dynamic_cast<GenericAIObject*>(object)) troop->SquadSitDown();
    }
    return GenericAIObject::OnTrigger(sender, tag);
}

// Copies the pointers without taking references. A copied troop stays valid through the list's
// reference, so callers finish with it before they drop that. A missing list gives an empty
// result.
std::vector<Object*> SquadObject::TroopsNow() const {
    std::vector<Object*> troops;
    if (m_troopList == nullptr) return troops;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_troopList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it))
        troops.push_back(static_cast<Object*>(value));
    return troops;
}

void SquadObject::ReleaseTroops() {
    if (m_troopList == nullptr) return;
    // When the whole level goes (a restart, a saved game's load, the end)
    // the troops go with it: they are not killed, which would count their
    // deaths, make them cry out and start their death animations.
    ObjectSystem* system = System();
    const bool unloading = system != nullptr && system->IsUnloadingLevel();
    for (Object* object : TroopsNow()) {
        // The troop is off the list before it is killed, so the list no longer names it while its
        // death runs.
        m_troopList->Remove(object);
        if (auto* troop = dynamic_cast<GenericAIObject*>(object)) {
            if (!unloading && troop->IsAlive() && !troop->IsDead()) troop->Kill(nullptr);
            troop->LeaveSquad();
        }
        // Dropped last, because this may be the final reference and the object is used up to here.
        object->DropReference();
    }
    delete m_troopList;
    // The null makes a second call return at once, as when the destructor follows Remove.
    m_troopList = nullptr;
}

void SquadObject::Remove() {
    if (Object* goliath = m_goliath) {
        // Letting go of m_goliath may drop the last reference, so a temporary one keeps the
        // goliath valid until its own Remove has returned. The field is already null by then.
        goliath->AddReference();
        Hold<Object>(m_goliath, nullptr);
        if (goliath->IsAlive()) goliath->Remove();
        goliath->DropReference();
    }
    ReleaseTroops();
    GenericAIObject::Remove();
}

void SquadObject::SetTarget(Object* target, int32_t alert) {
    // Draws how long the squad stays alerted and takes it only if it is longer than the time left.
    // With 12 seconds left, a draw of 15 extends the alert and a draw of 11 changes nothing.
    const float delay = RandRange(m_resumeDelayMin, m_resumeDelayMax);
    if (delay > m_stateTimer) {
        m_stateTimer = delay;
        if (alert != 0) {
            KIV_ListIterator it;
            std::vector<SquadObject*> others;
            // The squads are collected first and called afterwards, since the calls may change the
            // list being walked. Those of a lower sequence are left out: sequence 2 reaches 2 and
            // 3 but not 1.
            for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI_FAMILY), &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                auto* other = dynamic_cast<SquadObject*>(static_cast<Object*>(value));
                if (other != nullptr && other != this && other->m_squadTag == m_squadTag &&
                    other->m_squadSequence >= m_squadSequence)
                    others.push_back(other);
            }
            for (SquadObject* other : others) {
                // Alert 0 stops the spread here: the other squad neither passes the alert on nor
                // sends troops charging.
                other->SetTarget(target, 0);
                other->GenericAIObject::AlertToTarget(target);
                // Replaces the other squad's own draw, so that all of them run on the same delay.
                other->m_stateTimer = delay;
            }
        }
        if (m_state != AI_STATE_SQUAD_LEAD) {
            RestoreFriction();
            Anchor();
            StopTurning();
            // Opens the gate of the charge below, so a squad that has just been alerted sends its
            // first troops at once.
            m_stateTimer2 = 0.0f;
            m_nextState = m_state;
            SetState(AI_STATE_SQUAD_LEAD);
        }
    }
    if (alert != 0 && m_stateTimer2 <= 0.0f && m_troopList != nullptr) {
        // Dead or foreign entries leave the list without using up the count. With n = 2 and a list
        // of one dead troop and A, B and C, troops A and B charge and C stays seated.
        int32_t n = RandInt(m_chargeCountMin, m_chargeCountMax);
        for (Object* object : TroopsNow()) {
            if (n <= 0) break;
            auto* troop = dynamic_cast<GenericAIObject*>(object);
            // A charging troop no longer belongs to the squad, so ReleaseTroops will not kill it
            // when the controller goes.
            m_troopList->Remove(object);
            if (troop == nullptr || troop->IsDead() || !troop->IsAlive()) {
                object->DropReference();
                continue;
            }
            troop->LeaveSquad();
            troop->ClearDormant();
            troop->AlertToTarget(target);
            object->DropReference();
            --n;
        }
        m_stateTimer2 = RandRange(m_chargeDelayMin, m_chargeDelayMax);
    }
    GenericAIObject::SetTarget(target, alert);
}

void SquadObject::Update() {
    SetSpeedTrapStep();
    Game* game = g_game;
    const float dt = Dt();
    if (game != nullptr && game->m_levelManager != nullptr && game->m_levelManager->IsLoading()) return;
    if (IsDead()) return;
    // 2: the goliath fell: every troop charges the player at once.
    if (m_goliath != nullptr && m_goliath->IsDead()) {
        // Letting go of the fallen goliath keeps this branch from running again next frame.
        Hold(m_goliath, static_cast<Object*>(nullptr));
        const int32_t count = m_troopList != nullptr ? int32_t(TroopsNow().size()) : 0;
        // Equal bounds make SetTarget draw exactly this number, and the zeroed timers open its
        // gates. With five living troops all five leave the list, and the check below then removes
        // the empty controller.
        m_chargeCountMin = m_chargeCountMax = count;
        m_stateTimer = m_stateTimer2 = 0.0f;
        SetTarget(game != nullptr ? game->m_player : nullptr, 1);
    }
    if ((m_troopList == nullptr || m_troopList->GetCount() == 0) && m_goliath == nullptr) {
        Remove();
        // The shared update must not run on a squad that has just been removed.
        return;
    }
    // Looks one step ahead: with 0.01 seconds left and a step of 0.03 the alert would end now. One
    // troop still in the fight is enough to renew it, for this squad and for the others of its tag
    // from its sequence on.
    if (m_state == AI_STATE_SQUAD_LEAD && m_stateTimer - dt <= 0.0f && m_troopList != nullptr) {
        for (Object* object : TroopsNow()) {
            auto* troop = dynamic_cast<GenericAIObject*>(object);
            if (troop == nullptr || troop->IsDead()) {
                m_troopList->Remove(object);
                object->DropReference();
                continue;
            }
            if (troop->GetTarget() == nullptr && troop->GetState() != AI_STATE_FIRE_FROM_STANCE) continue;
            m_stateTimer = RandRange(m_resumeDelayMin, m_resumeDelayMax);
            std::vector<SquadObject*> others;
            KIV_ListIterator it;
            for (void* value = KIV_ListIterator::First(SystemList(OBJLIST_AI_FAMILY), &it); value != nullptr;
                 value = KIV_ListIterator::Next(&it)) {
                auto* other = dynamic_cast<SquadObject*>(static_cast<Object*>(value));
                if (other != nullptr && other != this && other->m_squadTag == m_squadTag &&
                    other->m_squadSequence >= m_squadSequence)
                    others.push_back(other);
            }
            for (SquadObject* other : others) other->m_stateTimer = m_stateTimer;
            // A troop that fires from its stance may have no target. It still renews the timers,
            // but there is then nothing to pass on.
            if (Object* target = troop->GetTarget()) {
                for (SquadObject* other : others) other->GenericAIObject::AlertToTarget(target);
            }
            break;
        }
    }
    GenericAIObject::Update();
    ReportMembers(dt);
}

void SquadObject::ReportMembers(float dt) {
    if (!DebugChannel_IsActive() || IsDead()) return;
    m_reportTimer -= dt;
    if (m_reportTimer > 0.0f) return;
    m_reportTimer = 1.0f;
    std::vector<Object*> members = TroopsNow();
    // The goliath is not on the troop list and has to be added for the report.
    if (m_goliath != nullptr) members.push_back(m_goliath);
    for (Object* member : members) {
        auto* ai = dynamic_cast<GenericAIObject*>(member);
        if (ai == nullptr || !ai->IsAlive()) continue;
        float at[3];
        ai->GetLocation(at);
        char line[128];
        std::snprintf(line, sizeof(line), "squad %u member %u at %.2f %.2f %.2f state %d",
                      unsigned(GetDebugNumber()), unsigned(ai->GetDebugNumber()), double(at[0]),
                      double(at[1]), double(at[2]), int(ai->GetState()));
        DebugChannel_Note(line);
    }
}
