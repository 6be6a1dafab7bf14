/*
 * Runs a creature swarm: a controller counts down a shared timer, picks a registered generator,
 * has it create a twiglet and gives the newcomer a hand-to-hand or long-range role. Generators
 * enter and leave the shared record's list by trigger tags, and the controller reads that list on
 * its updates. After that a twiglet is driven by its own state machine, while animation notes,
 * damage, contacts and grabs push it into other states from outside. StartIC has to come before
 * StartRun, because StartRun sets just the role once a state exists and the run then begins when
 * the intro ends.
 */
#include "game/ai/twiglets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "game/ai/ai_helpers.h"
#include "game/ai/steering.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/physics/physics_world.h"
#include "game/player/projectile.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"

using namespace ai_helpers;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The record is no Object, so its header row names no parent table. The generator list is saved as
// a list of objects, the other rows as plain data.
const SaveTableEntry TwigletControllerData::CLASS(TwigletControllerData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TwigletControllerData), 1, nullptr, "TwigletControllerData"},
    SAVE_MEMBER(TwigletControllerData, m_generatorList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(TwigletControllerData, m_hand2HandPCT, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletControllerData, m_maxTwiglets, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletControllerData, m_timer, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// Chained to Object's table through the header row. Held objects go out as pointers and m_icData
// through its own nested table; a new member is covered by this table once it has a row here.
const SaveTableEntry Twiglet::CLASS(Twiglet)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Twiglet), 1, Object::CLASSV(Object), "Twiglet"},
    SAVE_MEMBER(Twiglet, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_state, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_ambTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_topsyTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_topsyDuration, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_target, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Twiglet, m_rangeDist, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_moveSpeed, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_movePower, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_ix, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_iy, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_hitLevel1, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_deathFadeTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_icData, SAVE_STRUCT, ICData::CLASS(ICData)),
    SAVE_MEMBER(Twiglet, m_bomb, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Twiglet, m_cObj, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Twiglet, m_attachFlag, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_wsbh, SAVE_POINTER, nullptr),
    SAVE_MEMBER(Twiglet, m_startLoc, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_canopyTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_bofAntigravity, SAVE_DATA, nullptr),
    SAVE_MEMBER(Twiglet, m_trigger, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The IC names are stored as raw characters and the two indices as raw numbers, which is why
// SaveRead checks them after loading.
const SaveTableEntry TwigletGenerator::CLASS(TwigletGenerator)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TwigletGenerator), 1, Object::CLASSV(Object), "TwigletGenerator"},
    SAVE_MEMBER(TwigletGenerator, m_activateTrigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletGenerator, m_deactivateTrigger, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletGenerator, m_numICs, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletGenerator, m_last, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletGenerator, m_maxTwiglets, SAVE_DATA, nullptr),
    SAVE_MEMBER(TwigletGenerator, m_icAnimNames, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The swarm sound's handle and the spawn count have no row here; the last used generator does, as
// a pointer.
const SaveTableEntry TwigletController::CLASS(TwigletController)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TwigletController), 1, Object::CLASSV(Object), "TwigletController"},
    SAVE_MEMBER(TwigletController, m_lastUsed, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Differs from kOnce by the lowest bit: 129 = 128 + 1.
constexpr uint32_t kLoop = 129;  // looping, restarted
constexpr uint32_t kOnce = 128;
// Combined with kOnce when StartIC plays the intro animation.
constexpr uint32_t kICChannel = 512;
// Worn by a placed twiglet, and put on by a spawned one when its IC ends.
constexpr uint32_t kRunLayer = 0x20000;
// Worn by a twiglet during its IC, and by the bomb in its hand.
constexpr uint32_t kICLayer = 256;
// Worn from the moment a grabbed twiglet is hurled at the player.
constexpr uint32_t kPulledLayer = 0x170001;
// A generator's own grid cell is marked occupied.
constexpr uint32_t kOccupiedBit = 2;

// The list stays null until Get() makes it. The 60 percent hand-to-hand share and the limit of 100
// match what Reset puts back.
TwigletControllerData g_data{nullptr, 60, 100, 0.1f};
// Numbers the twiglets for the debug channel's reports.
uint32_t g_twigletSerial = 0;

// "twiglet <number> <what> at <x y z>".
void Report(uint32_t serial, const char* what, Object* twiglet) {
    // Leaves before the location is fetched and the text is built, so a report costs next to
    // nothing while the channel is off.
    if (!DebugChannel_IsActive()) return;
    float at[3];
    twiglet->GetLocation(at);
    char line[96];
    std::snprintf(line, sizeof(line), "twiglet %u %s at %.1f %.1f %.1f", unsigned(serial), what, double(at[0]),
                  double(at[1]), double(at[2]));
    DebugChannel_Note(line);
}

// Seconds until the next spawn attempt: between 4 (1 / 0.25) and 10 (1 / 0.1) attempts a second.
float NextSpawnDelay() {
    return RandRange(0.1f, 0.25f);
}

// The objects of a list now (the list may change while they are visited).
template <class T, class Visit>
void ForEach(KIV_List* list, Visit visit) {
    // A missing list counts as an empty one.
    if (list == nullptr) return;
    // The copy holds bare pointers without references, so a visitor may change the list but must
    // not destroy an object still waiting for its visit.
    std::vector<T*> now;
    KIV_ListIterator it;
    // Entries must have been stored as Object pointers for the cast from void to hold. Objects of
    // another type than T are passed over.
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        if (T* object = dynamic_cast<T*>(static_cast<Object*>(v))) now.push_back(object);
    for (T* object : now) visit(object);
}

// Gives up a counted reference. The slot is emptied before the release, so code that runs because
// of it already finds null; an empty slot is left alone.
void Drop(Object*& slot) {
    Object* old = slot;
    slot = nullptr;
    if (old != nullptr) old->DropReference();
}

// Swaps the counted reference in a slot. The new object is referenced before the old one is
// released, and storing the same object again changes no count. Null simply empties the slot.
void Keep(Object*& slot, Object* object) {
    if (slot == object) return;
    if (object != nullptr) object->AddReference();
    Drop(slot);
    slot = object;
}

// A point the distance away from the centre in a random direction.
void AroundPoint(const float* centre, float distance, float* out) {
    // The angle covers the full circle and the height is copied from the centre. With distance 5
    // and angle 0 the point lies 5 units along x.
    const float angle = RandRange(-3.14159265f, 3.14159265f);
    out[0] = centre[0] + std::cos(angle) * distance;
    out[1] = centre[1] + std::sin(angle) * distance;
    out[2] = centre[2];
}

}  // namespace

// --- The swarm's record ---------------------------------------------------------------------------

TwigletControllerData* TwigletControllerData::Get() {
    // Made on first use, so whoever goes through Get() can rely on the list being there.
    if (g_data.m_generatorList == nullptr) g_data.m_generatorList = new KIV_List(nullptr, 16);
    return &g_data;
}

// Puts the limits back and draws a new delay. With emptyList false the registered generators stay,
// which the controller's Init relies on when it is created after some have registered.
void TwigletControllerData::Reset(bool emptyList) {
    TwigletControllerData* data = Get();
    data->m_hand2HandPCT = 60;
    data->m_maxTwiglets = 100;
    data->m_timer = NextSpawnDelay();
    if (!emptyList) return;
    // ForEach walks a copy, so the generators can leave the list during the visit.
    ForEach<Object>(data->m_generatorList, [data](Object* generator) {
        generator->RemoveFromList(data->m_generatorList);
    });
}

// --- The controller --------------------------------------------------------------------------------

TwigletController::~TwigletController() {
    // Does nothing after Remove, which has already emptied the slot.
    Drop(m_lastUsed);
}

// The controller has no body and is not shown; what it does happens in Update. Its creation resets
// the limits but keeps the registered generators.
void TwigletController::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                             const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    DropBody();
    SetVisible(false);
    TwigletControllerData::Reset(false);
}

// A mission starts with no generator registered; they come in again through their activate tags.
void TwigletController::OnMissionStart() {
    TwigletControllerData::Reset(true);
}

// Returns the first living controller in the object list and creates one if there is none. The
// result is null when the object system or the "twiglet" template is missing, or when creation
// fails.
TwigletController* TwigletController::Ensure() {
    TwigletController* found = nullptr;
    ForEach<TwigletController>(SystemList(OBJLIST_ALL), [&found](TwigletController* c) {
        if (found == nullptr && c->IsAlive()) found = c;
    });
    if (found != nullptr) return found;
    ObjectSystem* system = Object::System();
    if (system == nullptr || system->FindTemplate("twiglet") == nullptr) return nullptr;
    // The controller is created on the twiglet's own template, the one checked just above.
    Object* made = CreateObject("twiglet_controller", nullptr, system, nullptr, 1023, system->FindTemplate("twiglet"),
                                nullptr, nullptr, 0, OBJECT_TYPE_NONE, 0);
    return dynamic_cast<TwigletController*>(made);
}

// A generator whose activate tag arrives twice stays in the list once, so it is not weighed twice
// in Update.
void TwigletController::Register(TwigletGenerator* generator) {
    TwigletControllerData* data = TwigletControllerData::Get();
    if (generator != nullptr && !generator->IsInList(data->m_generatorList))
        generator->AddToList(data->m_generatorList);
}

void TwigletController::Unregister(TwigletGenerator* generator) {
    if (generator != nullptr) generator->RemoveFromList(TwigletControllerData::Get()->m_generatorList);
}

// Handle 0 means no sound is playing. Without an audio system the handle is just cleared, so that
// Update can start the loop again later.
void TwigletController::StopSwarmSound() {
    if (m_swarmSound == 0) return;
    if (KIV_Audio* audio = GameAudio())
        audio->StopSound(&m_swarmSound, false);
    else
        m_swarmSound = 0;
}

// Makes at most one twiglet each time the shared timer runs out. It picks the generator, measures
// the present swarm, spawns, and then settles the role of the newcomer and perhaps of one older
// twiglet.
void TwigletController::Update() {
    TwigletControllerData* data = TwigletControllerData::Get();
    data->m_timer -= Dt();
    if (data->m_timer > 0.0f) return;
    KIV_List* twiglets = SystemList(OBJLIST_TWIGLETS);
    const int32_t alive = twiglets != nullptr ? int32_t(twiglets->GetCount()) : 0;
    // The timer is not redrawn here, so a full swarm is checked again on the next update and a
    // free place is filled without a further delay.
    if (alive >= data->m_maxTwiglets) {
        StopSwarmSound();
        return;
    }
    // 3: the generator with the most twiglets left; the one used last is
    // passed over when it has a single IC point (then only the fallback).
    TwigletGenerator* chosen = nullptr;
    TwigletGenerator* fallback = nullptr;
    // Set by a living generator with twiglets left, even one that is passed over below, so the
    // swarm sound does not stop while there is more to come.
    bool active = false;
    ForEach<TwigletGenerator>(data->m_generatorList, [&](TwigletGenerator* g) {
        if (!g->IsAlive()) return;
        if (g->GetMaxTwiglets() > 0) active = true;
        // Example: A has one IC point and 10 twiglets left, B has 3 left. After A was used B is
        // chosen, then A again. If A is alone, it comes back through the fallback.
        if (g == m_lastUsed && g->GetICCount() == 1) {
            fallback = g;
            return;
        }
        if (chosen == nullptr || g->GetMaxTwiglets() > chosen->GetMaxTwiglets()) chosen = g;
    });
    if (chosen == nullptr) chosen = fallback;
    KIV_Audio* audio = GameAudio();
    // Started once, at the place of the generator chosen at that moment; the non-zero handle keeps
    // later passes from starting a second loop.
    if (active && chosen != nullptr && m_swarmSound == 0 && audio != nullptr) {
        float at[3];
        chosen->GetLocation(at);
        m_swarmSound = audio->PlaySoundAt(Percent(50) ? "ctr_twiglet_swarm_1_lp" : "ctr_twiglet_swarm_2_lp", at,
                                          nullptr, true, 0, -1, 0);
    }
    // The chosen generator may have none left when the registered ones are used up.
    if (chosen != nullptr && chosen->GetMaxTwiglets() > 0) {
        Object* player = g_game != nullptr ? g_game->m_player : nullptr;
        float target[3] = {};
        if (player != nullptr) player->GetLocation(target);
        // Counted before the spawn, so the newcomer is not part of these numbers.
        int32_t count = 0, handToHand = 0;
        Twiglet* nearestRange = nullptr;
        float nearestDistance = 0.0f;
        ForEach<Twiglet>(twiglets, [&](Twiglet* t) {
            ++count;
            if (!t->IsLongRange()) {
                ++handToHand;
                return;
            }
            float at[3];
            t->GetLocation(at);
            const float d = XYDistanceSquared(at, target);
            // Squared distances are enough, since they are just compared with one another.
            if (nearestRange == nullptr || d < nearestDistance) nearestRange = t, nearestDistance = d;
        });
        if (Twiglet* made = chosen->Spawn()) {
            // An empty swarm counts as all hand-to-hand (no share to divide).
            const bool allHandToHand = handToHand == count;
            // Multiplied out to stay in whole numbers. With a share of 60, 7 of 10 gives 700 > 600
            // and the newcomer becomes long-range; 6 of 10 gives 600 > 600, which is false, so it
            // may fight hand to hand.
            const bool overShare = count > 0 && handToHand * 100 > data->m_hand2HandPCT * count;
            bool longRange = allHandToHand || overShare;
            // A hand-to-hand twiglet is due. If the newcomer is farther from the player than the
            // nearest long-range one, the two trade roles: the near one attacks and the newcomer
            // throws, so the numbers come out the same.
            if (!longRange && nearestRange != nullptr) {
                float at[3];
                made->GetLocation(at);
                if (XYDistanceSquared(at, target) > nearestDistance) {
                    // This one normally has a state already, so just its role flag changes. It
                    // goes on with what it is doing until Run or the end of a toss reads the flag.
                    nearestRange->StartRun(false, 0.0f);
                    longRange = true;
                }
            }
            // A twiglet in its IC merely takes the role here; one without an IC starts to run at
            // once.
            made->StartRun(longRange, 0.0f);
            ++m_spawned;
            if (DebugChannel_IsActive()) {
                char line[96];
                std::snprintf(line, sizeof(line), "twiglets spawned %d alive %u attached %d", int(m_spawned),
                              unsigned(twiglets != nullptr ? twiglets->GetCount() : 0),
                              int(g_game != nullptr ? g_game->m_aiGlobals.twigletAttachCount : 0));
                DebugChannel_Note(line);
            }
        }
    }
    // Drawn anew even when nothing was spawned, so a refused creation is tried again after a
    // normal delay.
    data->m_timer = NextSpawnDelay();
    // Remembered whether or not it spawned. Without a candidate this is null and the old reference
    // is released.
    Keep(m_lastUsed, chosen);
    if (!active) StopSwarmSound();
}

void TwigletController::Remove() {
    StopSwarmSound();
    Drop(m_lastUsed);
    Object::Remove();
}

// --- The generator ---------------------------------------------------------------------------------

void TwigletGenerator::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                            const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // A level needs no controller of its own: the first generator to be set up brings one along,
    // and later ones find it.
    TwigletController::Ensure();
    const LevelProps props(this, propertyTable, instanceValues);
    props.Int("release_max", 10, &m_maxTwiglets);
    // A tag of 0 stands for no trigger; OnTrigger ignores it.
    props.Tag("trigger_activate", 0, &m_activateTrigger);
    props.Tag("trigger_deactivate", 0, &m_deactivateTrigger);
    m_numICs = 0;
    m_last = 0;
    std::memset(m_icAnimNames, 0, sizeof(m_icAnimNames));
    // Unused entries are skipped and the rest packed to the front: with names under initial_ic_0
    // and initial_ic_2, they land in slots 0 and 1 and m_numICs is 2. Spawn depends on there being
    // no gaps.
    for (int i = 0; i < kMaxICs; ++i) {
        char key[32], name[32];
        std::snprintf(key, sizeof(key), "initial_ic_%d", i);
        props.String(key, "none", name);
        name[sizeof(name) - 1] = 0;
        if (std::strcmp(name, "none") == 0 || name[0] == 0) continue;
        // Cut to the slot's size and always terminated.
        std::snprintf(m_icAnimNames[m_numICs++], kICNameChars, "%s", name);
    }
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_12, OBJLIST_SOLIDS})
        if (KIV_List* l = SystemList(list)) AddToList(l);
    SetCollisionLayer(5, nullptr);
    SetKeyframed(true);
    if (PathingGrid* grid = Grid(); grid != nullptr && grid->IsBuilt()) {
        float at[3];
        GetLocation(at);
        int32_t column = 0, row = 0;
        // WorldToCell hands back the column first, while SetCellBits takes the row first. A
        // generator outside the grid marks nothing.
        if (grid->WorldToCell(at[0], at[1], &column, &row)) grid->SetCellBits(row, column, kOccupiedBit, true);
    }
}

// Registers or unregisters the generator by tag. If both tags are the same, it is registered and
// at once taken out again, so it ends up inactive.
bool TwigletGenerator::OnTrigger(Object* sender, uint32_t tag) {
    if (tag != 0 && tag == m_activateTrigger) TwigletController::Register(this);
    if (tag != 0 && tag == m_deactivateTrigger) TwigletController::Unregister(this);
    return Object::OnTrigger(sender, tag);
}

void TwigletGenerator::SaveRead() {
    Object::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr || archive->Failed()) return;
    // m_last matters just when there are IC points, so it is checked just then: with 3 points it
    // must be 0, 1 or 2. Bad values would make Spawn read outside the name array, so the load is
    // failed and both are zeroed.
    if (m_numICs < 0 || m_numICs > kMaxICs || (m_numICs > 0 && (m_last < 0 || m_last >= m_numICs))) {
        archive->Fail("a saved twiglet generator names IC points it does not have");
        m_numICs = 0;
        m_last = 0;
        return;
    }
    // The names came in as raw characters, so their ends are set by hand before they are used as
    // strings.
    for (auto& name : m_icAnimNames) name[kICNameChars - 1] = 0;
}

// Creates one twiglet, either at the next IC point in turn or at a random spot around the
// generator. Returns null if the object system is missing or the creation is refused, and then the
// remaining count is untouched.
Twiglet* TwigletGenerator::Spawn() {
    ObjectSystem* system = System();
    if (system == nullptr) return nullptr;
    KIV_Matrix placement;
    bool ic = false;
    if (m_numICs > 0 && m_numICs <= kMaxICs) {
        // Moves on before use: m_last starts at 0, so three points are used in the order 1, 2, 0,
        // and a single point stays at 0.
        m_last = (m_last + 1) % m_numICs;
        // The IC's name also serves as the name of a bone on the generator. Without such a bone
        // the twiglet starts from the generator's own transform.
        if (!GetBoneTransform(this, m_icAnimNames[m_last], &placement, true, nullptr, nullptr, false, 0, false))
            GetTransform(&placement);
        ic = true;
    } else {
        GetTransform(&placement);
        float forward[3];
        GetForward(forward);
        const float turn = RandRange(-3.14159265f, 3.14159265f);
        const float c = std::cos(turn), s = std::sin(turn);
        // The generator's forward direction turned about the vertical: (1, 0) turned by a quarter
        // circle becomes (0, 1).
        const float direction[2] = {forward[0] * c - forward[1] * s, forward[0] * s + forward[1] * c};
        const float distance = RandRange(30.0f, 100.0f);
        // Elements 3 and 7 are the x and y of the position; the height in element 11 stays that of
        // the generator.
        placement.m[3] += direction[0] * distance;
        placement.m[7] += direction[1] * distance;
    }
    Object* made = CreateObject(nullptr, "twiglet", system, &placement, 1023, nullptr, nullptr, nullptr, 0,
                                OBJECT_TYPE_NONE, 0);
    auto* twiglet = dynamic_cast<Twiglet*>(made);
    if (twiglet == nullptr) return nullptr;  // refused: nothing is counted
    // Puts the twiglet in the IC state, so the StartRun that follows in the controller does not
    // cut the intro short.
    if (ic) twiglet->StartIC(m_icAnimNames[m_last], placement);
    if (g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    // Counted down after a successful creation and stopped at zero.
    if (m_maxTwiglets > 0) --m_maxTwiglets;
    return twiglet;
}

// --- The twiglet -----------------------------------------------------------------------------------

Twiglet::~Twiglet() {
    Drop(m_target);
    Drop(m_bomb);
    Drop(m_cObj);
    Drop(m_wsbh);
}

// Sets up both kinds of twiglet. One placed in the level brings instance values and ends in the
// waiting state; a spawned one has none and stays without a state until StartIC or StartRun gives
// it one.
void Twiglet::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
                   const void* const* instanceValues) {
    if (GetInstanceNumber() != 0 && g_game != nullptr) ++g_game->m_missionInfo.stats[1];
    m_flags = 0;
    m_state = TWIGLET_STATE_NONE;
    Drop(m_target);
    Drop(m_bomb);
    Drop(m_cObj);
    Drop(m_wsbh);
    m_topsyTimer = m_topsyDuration = 0.0f;
    m_ambTimer = RandRange(4.0f, 10.0f);
    m_icData.Init();
    m_serial = ++g_twigletSerial;
    // No state has this value, so the first Update reports whatever state the twiglet is in.
    m_reportedState = -1;
    SetMovable();
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    // Its health by the difficulty's factor for enemies.
    if (g_game != nullptr && g_game->m_difficultyRow[1] > 0.0f) {
        // Current health follows the maximum, or it would not start full: 40 with a factor of 1.5
        // gives 60 for both. A factor of zero or less leaves the health as it was.
        m_maxHealth *= g_game->m_difficultyRow[1];
        m_curHealth = m_maxHealth;
    }
    for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_TARGETS_14, OBJLIST_AI,
                     OBJLIST_TARGETS_8})
        if (KIV_List* l = SystemList(list)) AddToList(l);
    const float mass = GetMass();
    // The strength grows with the mass (a mass of 2 gives 40000), and a zero, infinite or
    // undefined mass is kept out of the product.
    if (std::isfinite(mass) && mass > 0.0f) LockRotationToZ(20000.0f * mass);
    const LevelProps props(this, propertyTable, instanceValues);
    // Just for twiglets placed in the level: they stand until their trigger tag arrives, the
    // player comes into range, or a hit rouses them.
    if (instanceValues != nullptr) {
        props.Tag("receive_trigger_activate", 0, &m_trigger);
        bool sight = false;
        props.Bool("trigger_los", false, &sight);
        if (sight) {
            m_flags |= TWIGLET_SIGHT;
            // Read just with the sight flag, since the waiting state looks at the range under that
            // flag alone.
            props.Float("activation_range", 400.0f, &m_activationRange);
        }
        float at[3];
        GetLocation(at);
        SetStartLocation(at);
        SetCollisionLayer(kRunLayer, nullptr);
        Play("twiglet_stand", kLoop);
        m_state = TWIGLET_STATE_WAIT;
    }
    // Built without instance values, so the tuning numbers below come from the template or from
    // the defaults given here.
    const LevelProps fromTemplate(this, propertyTable, nullptr);
    fromTemplate.Float("long_range_dist", 100.0f, &m_rangeDist);
    fromTemplate.Float("move_speed", 46.0f, &m_moveSpeed);
    fromTemplate.Float("move_power", 30.0f, &m_movePower);
    fromTemplate.Float("hit_level_1", 10.0f, &m_hitLevel1);
    fromTemplate.Float("bof_anti_gravity", 0.5f, &m_bofAntigravity);
    fromTemplate.Float("score_value", 0.0f, &m_scoreValue);
    // This is the list the controller counts against its limit and reads when it shares out the
    // roles.
    if (KIV_List* l = SystemList(OBJLIST_TWIGLETS)) AddToList(l);
}

// The flag stops UpdateState from taking a later position as the start. The first distance check
// follows 10 seconds from here.
void Twiglet::SetStartLocation(const float* at) {
    m_flags |= TWIGLET_STARTED;
    std::memcpy(m_startLoc, at, sizeof(m_startLoc));
    m_canopyTimer = 10.0f;
}

// A dead player counts as none, so callers need test just for null.
Object* Twiglet::PlayerNow() const {
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    return player != nullptr && player->IsAlive() ? player : nullptr;
}

void Twiglet::SetTarget(Object* target) {
    Keep(m_target, target);
}

void Twiglet::SetBomb(Object* bomb) {
    Keep(m_bomb, bomb);
}

// Pinned where it stands while it touches something (the object system
// attaches the anchor), its rotation steered to a stop.
void Twiglet::Hold() {
    // UpdateState lifts the anchor on its way to the state step, so a state that wants to stay put
    // has to call Hold again on each update.
    SetAnchorFlag(true);
    StopTurning();
}

void Twiglet::Play(const char* name, uint32_t flags, float blend) {
    PlayAnimation(flags, this, -1, name, nullptr, blend, 0.0f, false);
}

// No channel or no animation also counts as ended, so a state that waits for the end cannot get
// stuck when its animation failed to start.
bool Twiglet::AnimEnded() {
    const AnimInfo* channel = GetAnimInfo(0);
    return channel == nullptr || channel->curAnimType < 0 || (channel->animFlags & ANIM_ENDED) != 0;
}

// True while a topsy-turvy lift is pending, while the game's BOF mode is on, or while there is a
// black hole.
bool Twiglet::Blocked() const {
    const Game* game = g_game;
    KIV_List* holes = SystemList(OBJLIST_BLACK_HOLES);
    return m_topsyTimer > 0.0f || (game != nullptr && game->m_aiGlobals.isBOFMode != 0) ||
           (holes != nullptr && holes->GetCount() > 0);
}

// The role is taken in every state, but a start happens just from no state at all. A delay of zero
// or less runs at once; a delay of 2 stands for 2 seconds of updates first.
void Twiglet::StartRun(bool longRange, float delay) {
    if (longRange)
        m_flags |= TWIGLET_LONG_RANGE;
    else
        m_flags &= ~TWIGLET_LONG_RANGE;
    if (m_state != TWIGLET_STATE_NONE) return;
    if (delay > 0.0f) {
        Play("twiglet_stand", kLoop);
        m_timer = delay;
        m_state = TWIGLET_STATE_STAND;
        return;
    }
    Run();
}

// The common way into both running states, from waiting, standing, a hit, a toss or the end of an
// IC. Without a living player the target becomes null and no path is asked for, yet the state
// changes and the running steps then idle.
void Twiglet::Run() {
    Object* player = PlayerNow();
    SetTarget(player);
    m_timer = RandRange(1.0f, 3.0f);
    if (player != nullptr) {
        float there[3];
        player->GetLocation(there);
        if (PathingGrid* grid = Grid()) grid->SetGoal(this, there, nullptr, false, false, false, false);
    }
    Play(m_bomb != nullptr ? "twiglet_run_with_bomb" : "twiglet_run", kLoop, 0.25f);
    // A thrower marked its cell when it stopped; the mark must go before it moves off, or the cell
    // would stay blocked.
    if ((m_flags & TWIGLET_CELL_MARKED) != 0) MarkPathObstacle(0, kOccupiedBit);
    // The role is read here, so a change made by the controller during another state takes effect
    // now.
    m_state = IsLongRange() ? TWIGLET_STATE_RANGE_RUN : TWIGLET_STATE_RUN;
}

// Begins the scripted entrance. If the animation is missing the state is still entered, and StepIC
// ends it on its first pass, so the twiglet starts running anyway.
void Twiglet::StartIC(const char* name, const KIV_Matrix& start) {
    ObjectSystem* system = System();
    const ANM_Anim* anim = system != nullptr ? system->FindAnim(name) : nullptr;
    if (anim == nullptr) KIV_DebugPrint("Twiglet : Can't find IC Anim\n%s", name);
    std::snprintf(m_icData.m_animName, sizeof(m_icData.m_animName), "%s", name);
    m_icData.m_pAnim = anim;
    m_icData.m_startTransform = start;
    // Set to the start as well, so the location getters give a sensible place before the first
    // step has moved the root.
    m_icData.m_instanceTransform = start;
    m_icData.m_time = m_icData.m_timeLast = 0.0f;
    // Bit 1 marks the IC as running: BlowUp and the hit reactions hold back while it is set, and
    // DrivenByIC tests it.
    m_icData.m_icFlags |= 1;
    // Without this flag StepIC removes the twiglet at the end of the IC instead of letting it run.
    m_flags |= TWIGLET_RUN_AFTER_IC;
    SetCollisionLayer(kICLayer, nullptr);
    m_state = TWIGLET_STATE_IC;
    if (anim != nullptr) Play(name, kICChannel | kOnce);
}

// Sets or clears this twiglet's mark in the path grid. The marked cell is remembered in m_ix
// (column) and m_iy (row), so the right one is cleared even if the twiglet has moved since.
void Twiglet::MarkPathObstacle(int32_t set, int32_t bits) {
    PathingGrid* grid = Grid();
    if (set != 0) {
        m_flags |= TWIGLET_MARK_WANTED;
        float at[3];
        GetLocation(at);
        int32_t column = 0, row = 0;
        if (grid == nullptr || !grid->WorldToCell(at[0], at[1], &column, &row)) return;
        m_ix = column;
        m_iy = row;
        // A cell somebody else occupies is not claimed, so clearing later cannot wipe a mark this
        // twiglet did not set.
        if (grid->IsCellFree(row, column)) {
            m_flags |= TWIGLET_CELL_MARKED;
            grid->SetCellBits(row, column, uint32_t(bits), true);
        }
        return;
    }
    m_flags &= ~TWIGLET_MARK_WANTED;
    if ((m_flags & TWIGLET_CELL_MARKED) == 0) return;
    m_flags &= ~(TWIGLET_MARK_WANTED | TWIGLET_CELL_MARKED);
    if (grid != nullptr) grid->SetCellBits(m_iy, m_ix, kOccupiedBit, false);
}

void Twiglet::GetMoveSpeeds(float* a, float* b, float* c) {
    if (a != nullptr) *a = m_moveSpeed;
    if (b != nullptr) *b = m_moveSpeed;
    if (c != nullptr) *c = 1.0f;
}

// The launch by a punch takes precedence over floating. A floating twiglet gives -1, others the
// neutral 1.
void Twiglet::GetAntiGravity(float* out) {
    if (out == nullptr) return;
    *out = (m_flags & TWIGLET_LAUNCHED) != 0 ? m_bofAntigravity : m_state == TWIGLET_STATE_FLOATING ? -1.0f : 1.0f;
}

// Lifts the twiglet off its feet: it either hangs on for a while first or floats straight away.
// During an IC the lift is dropped altogether.
void Twiglet::BlowUp(bool mayHang) {
    if ((m_icData.m_icFlags & 1) != 0) {
        m_topsyTimer = 0.0f;
        return;
    }
    const AIGlobals* ai = g_game != nullptr ? &g_game->m_aiGlobals : nullptr;
    // The roll lands between 0 and 99 (a random value of 16384 gives 50). With topsyTurvyFallPCT
    // at 30, the values 30 to 99 let it hang and the lower ones make it float.
    if (mayHang && m_topsyDuration > 3.0f && ai != nullptr &&
        ((KIV_RandValue() * 100) >> 15) >= ai->topsyTurvyFallPCT && !IsLocked()) {
        // Ends at least one second before the whole effect does: with 5 seconds left it hangs for
        // 0.25 to 4. The test for more than 3 keeps the upper bound above the lower.
        m_topsyTimer = RandRange(0.25f, m_topsyDuration - 1.0f);
        Play("twiglet_hang_into", kOnce);
        m_state = TWIGLET_STATE_HANGING;
        return;
    }
    // Old forces, speed, locks and keyframing are cleared first, so that the float starts from
    // rest and physics can move the body.
    CancelMoveForce();
    CancelTurnForce();
    const float still[3] = {0.0f, 0.0f, 0.0f};
    SetLinearVelocity(still);
    Unlock();
    SetKeyframed(false);
    if (KIV_List* l = SystemList(OBJLIST_EXTRA_GRAVITY)) AddToList(l);
    // Looks at the state it comes from, so this has to stay ahead of the assignment below.
    if (m_state == TWIGLET_STATE_HANGING)
        Play("twiglet_blown_up_into", kOnce);
    else
        Play("twiglet_blown_up", kLoop);
    m_state = TWIGLET_STATE_FLOATING;
}

// Steers the vertical speed into the range from low to high and leaves the sideways speed as it
// is. With 0 to 120, a fall of -30 is steered to 0, while a rise of 50 is already within the
// range.
void Twiglet::Float(float low, float high) {
    float velocity[3];
    GetLinearVelocity(velocity);
    if (velocity[2] < low) velocity[2] = low;
    if (velocity[2] > high) velocity[2] = high;
    float here[3], force[3];
    // Holds the current velocity, not a position; the steering compares it with the clamped one.
    GetLinearVelocity(here);
    const float mass = GetMass();
    SteerArrive(velocity, force, here, 0.0f, mass * m_movePower, mass);
    m_moveForceIndex = QueueForce(force, 0, this, m_moveForceIndex, 0.0f, -1, 0.0f);
}

// Parts with the bomb and sets it off if asked. The slot is emptied before the explosion, so if
// the blast comes back to this twiglet it finds no bomb to release again; the extra reference
// keeps the object valid until the end.
void Twiglet::ReleaseBomb(bool explode) {
    Object* bomb = m_bomb;
    if (bomb == nullptr) return;
    bomb->AddReference();
    Drop(m_bomb);
    bomb->Unlock();
    if (explode && bomb->IsAlive()) bomb->Kill(nullptr);
    bomb->DropReference();
}

void Twiglet::Update() {
    UpdateState();
    // Reports a change of state once. Death has its own report in Kill.
    if (m_state != m_reportedState && IsAlive()) {
        m_reportedState = m_state;
        char what[32];
        std::snprintf(what, sizeof(what), "state %d", int(m_state));
        Report(m_serial, what, this);
    }
}

// The order matters: the checks that can kill come first, then the anchor is lifted, then the
// present state takes its step and may call Hold again.
void Twiglet::UpdateState() {
    const float dt = Dt();
    const bool alive = IsAlive() && !IsDead();
    // 1: too far from where it started, it dies.
    if ((m_flags & TWIGLET_STARTED) == 0) {
        float at[3];
        GetLocation(at);
        SetStartLocation(at);
    } else if (alive) {
        m_canopyTimer -= dt;
        if (m_canopyTimer <= 0.0f) {
            float at[3];
            GetLocation(at);
            // A limit of zero turns the check off. It compares squares (a limit of 200 means
            // 40000) and repeats after 3 to 7 seconds rather than on each update.
            const float limit = g_game != nullptr ? g_game->m_aiGlobals.twigletMaxDistance : 0.0f;
            if (limit > 0.0f && XYDistanceSquared(at, m_startLoc) > limit * limit) {
                Kill(nullptr);
                return;
            }
            m_canopyTimer = RandRange(3.0f, 7.0f);
        }
    }
    // m_topsyTimer is the wait before the next lift and m_topsyDuration what is left of the
    // effect; both run down together while the twiglet waits or hangs.
    if (m_topsyTimer > 0.0f && alive) {
        m_topsyTimer -= dt;
        if (m_topsyTimer <= 0.0f)
            BlowUp(true);
        else
            m_topsyDuration -= dt;
    }
    // 3: the bomb went off.
    if (m_bomb != nullptr && !m_bomb->IsAlive()) {
        // Emptied first, so that Kill does not try to set off a bomb that is already gone.
        Drop(m_bomb);
        Kill(nullptr);
        return;
    }
    // 4: the anchor is released (also the one a path's turn on the spot asked for).
    SetAnchorFlag(false);
    if (!IsAlive()) return;
    Object* target = m_target;
    switch (m_state) {
        case TWIGLET_STATE_WAIT: {
            Hold();
            Object* player = PlayerNow();
            if ((m_flags & TWIGLET_SIGHT) != 0 && player != nullptr) {
                float here[3], there[3];
                GetLocation(here);
                player->GetLocation(there);
                // Squares again: the default range of 400 compares with 160000.
                if (XYDistanceSquared(here, there) <= m_activationRange * m_activationRange) {
                    Run();
                    m_trigger = 0;
                }
            }
            return;
        }
        case TWIGLET_STATE_RUN:
            StepRun();
            return;
        case TWIGLET_STATE_RANGE_RUN:
            StepRangeRun();
            return;
        case TWIGLET_STATE_TOSS:
        // Both tosses end alike. Nothing more happens until TurnTowards reports success; then a
        // thrower still in range pauses for another toss, while one out of range, or switched to
        // hand-to-hand, runs.
        case TWIGLET_STATE_JUMP_TOSS: {
            if (target == nullptr) {
                Run();
                return;
            }
            float here[3], there[3];
            GetLocation(here);
            target->GetLocation(there);
            const float direction[3] = {there[0] - here[0], there[1] - here[1], 0.0f};
            if (!TurnTowards(direction, 16.0f)) return;
            if (IsLongRange() && XYDistanceSquared(here, there) <= m_rangeDist * m_rangeDist) {
                m_timer = RandRange(0.5f, 3.0f);
                Play("twiglet_stand", kLoop);
                m_state = TWIGLET_STATE_BETWEEN_TOSSES;
            } else {
                Run();
            }
            return;
        }
        case TWIGLET_STATE_BETWEEN_TOSSES: {
            // While blocked the countdown stands still too, so the pause goes on afterwards where
            // it stopped.
            if (Blocked() || target == nullptr) return;
            float here[3], there[3];
            GetLocation(here);
            target->GetLocation(there);
            const float direction[3] = {there[0] - here[0], there[1] - here[1], 0.0f};
            TurnTowards(direction, 16.0f);
            m_timer -= dt;
            if (m_timer <= 0.0f) StartToss();
            return;
        }
        case TWIGLET_STATE_LIGHT_HIT:
            Hold();
            if (AnimEnded()) {
                // With a hit pending, the end of the animation just clears the flag, and the run
                // follows on a later update.
                if ((m_flags & TWIGLET_HIT_PENDING) == 0) Run();
                m_flags &= ~TWIGLET_HIT_PENDING;
            }
            return;
        case TWIGLET_STATE_HEAVY_HIT:
            Hold();
            if (AnimEnded()) Run();
            return;
        case TWIGLET_STATE_IC:
            StepIC();
            return;
        case TWIGLET_STATE_STAND:
            m_timer -= dt;
            if (m_timer <= 0.0f) Run();
            return;
        case TWIGLET_STATE_GET_BOMB:
            // The bomb itself comes from the "get_bomb" note during the animation. If none was
            // created, the run step finds the hand empty and starts over.
            if (AnimEnded()) {
                Play("twiglet_run_with_bomb", kLoop);
                m_state = TWIGLET_STATE_RUN;
            }
            return;
        case TWIGLET_STATE_HANGING:
            Hold();
            // False rules out hanging a second time, so it floats from here.
            if (m_topsyTimer <= 0.0f) BlowUp(false);
            return;
        case TWIGLET_STATE_FLOATING:
            m_topsyDuration -= dt;
            // When the effect is over it leaves the extra gravity list and starts to fall;
            // OnContact then kills it on the first touch.
            if (m_topsyDuration <= 0.0f) {
                if (KIV_List* l = SystemList(OBJLIST_EXTRA_GRAVITY)) RemoveFromList(l);
                m_state = TWIGLET_STATE_FALLING;
            }
            Float(0.0f, 120.0f);
            return;
        case TWIGLET_STATE_FALLING:
            Float(-120.0f, 0.0f);
            return;
        // Draws the twiglet into the hole. It dies within 2 units of it, or when the hole itself
        // is gone.
        case TWIGLET_STATE_SUCKED: {
            if (m_wsbh == nullptr || !m_wsbh->IsAlive()) {
                Kill(nullptr);
                return;
            }
            float here[3], hole[3];
            GetLocation(here);
            m_wsbh->GetLocation(hole);
            float want[3] = {hole[0] - here[0], hole[1] - here[1], hole[2] - here[2]};
            const float length = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
            if (length < 2.0f) {
                Kill(nullptr);
                return;
            }
            // Scales the direction to one and a half times the running speed: 69 at the default of
            // 46. The length is at least 2 here, so the division is sound.
            for (float& c : want) c *= 1.5f * m_moveSpeed / length;
            // While the timer runs, the pull is kept level; once it is out, the lifted animation
            // plays and the height counts as well.
            if (m_timer > 0.0f) {
                want[2] = 0.0f;
                m_timer -= dt;
                if (m_timer <= 0.0f) Play("twiglet_blown_up", kLoop);
            }
            float velocity[3], force[3];
            GetLinearVelocity(velocity);
            const float mass = GetMass();
            SteerArrive(want, force, velocity, 0.0f, mass * 5.0f, mass);
            m_moveForceIndex = QueueForce(force, 0, this, m_moveForceIndex, 0.0f, -1, 0.0f);
            return;
        }
        case TWIGLET_STATE_FLEE_HOLE:
            if (m_wsbh == nullptr || !m_wsbh->IsAlive()) {
                Kill(nullptr);
                return;
            }
            m_timer -= dt;
            // Clearing the path makes the fleeing end: with nothing left to follow, the twiglet
            // passes to being sucked in. The same happens without a grid.
            if (m_timer <= 0.0f) PathingGrid::ClearPath(this);
            if (PathingGrid* grid = Grid(); grid == nullptr || grid->FollowPath(this, 0) == 0) {
                m_timer = RandRange(1.0f, 2.0f);
                m_state = TWIGLET_STATE_SUCKED;
            }
            return;
        default:
            return;
    }
}

// Advances the entrance by one update: time first, then the IC data, then the root, which sets the
// body's place and speed. At the end the twiglet is handed back to physics.
void Twiglet::StepIC() {
    m_icData.m_time += Dt();
    bool ended = ICData::Update(&m_icData, this);
    const AnimInfo* channel = GetAnimInfo(0);
    // When the model plays an animation of its own, its end flag decides over the result of
    // ICData::Update.
    if (m_icData.m_pAnim != nullptr && channel != nullptr && channel->curAnimType >= 0)
        ended = (channel->animFlags & ANIM_ENDED) != 0;
    if (m_icData.m_pAnim == nullptr) ended = true;
    if (IsAlive()) FollowICRoot();
    m_icData.m_timeLast = m_icData.m_time;
    if (!ended) return;
    // The pose's end point becomes the body's.
    SetTransform(false, &m_icData.m_instanceTransform);
    // Cleared after the body has been moved to the last pose. From here the getters read the body
    // again, and it is already in the same place, so nothing jumps.
    m_icData.m_icFlags = 0;
    SetCollisionLayer(kRunLayer, nullptr);
    Hold();
    if ((m_flags & TWIGLET_RUN_AFTER_IC) != 0) {
        m_flags &= ~TWIGLET_RUN_AFTER_IC;
        m_state = TWIGLET_STATE_NONE;
        Run();
    } else {
        Remove();
    }
}

void Twiglet::FollowICRoot() {
    KIV_Matrix root;
    // Without a root matrix for this time, the body and its speed stay as they are.
    if (!m_icData.GetRootMatrix(m_icData.m_time, &root)) return;
    const float before[3] = {m_icData.m_instanceTransform.m[3], m_icData.m_instanceTransform.m[7],
                             m_icData.m_instanceTransform.m[11]};
    // The root's matrix first, then the start transform.
    KIV_Matrix::Multiply(root, m_icData.m_instanceTransform, m_icData.m_startTransform);
    SetTransform(false, &m_icData.m_instanceTransform);
    const float dt = Dt();
    // The place is already set; a zero step just skips the division. Otherwise 2 units in 0.05
    // seconds give a speed of 40.
    if (dt <= 0.0f) return;
    const float velocity[3] = {(m_icData.m_instanceTransform.m[3] - before[0]) / dt,
                               (m_icData.m_instanceTransform.m[7] - before[1]) / dt,
                               (m_icData.m_instanceTransform.m[11] - before[2]) / dt};
    SetLinearVelocity(velocity);
}

// Both the running bit and a found animation are needed. The transform getters below use this to
// answer from the IC data instead of the body.
bool Twiglet::DrivenByIC() const {
    return (m_icData.m_icFlags & 1) != 0 && m_icData.m_pAnim != nullptr;
}

// During an IC the place comes from the instance transform, so that distance checks and paths see
// where the animation has carried the twiglet.
void Twiglet::GetLocation(float* out) {
    if (!DrivenByIC()) {
        Object::GetLocation(out);
        return;
    }
    out[0] = m_icData.m_instanceTransform.m[3];
    out[1] = m_icData.m_instanceTransform.m[7];
    out[2] = m_icData.m_instanceTransform.m[11];
}

void Twiglet::GetTransform(KIV_Matrix* out) {
    if (DrivenByIC())
        *out = m_icData.m_instanceTransform;
    else
        Object::GetTransform(out);
}

const KIV_Matrix* Twiglet::GetTransformRef() {
    return DrivenByIC() ? &m_icData.m_instanceTransform : Object::GetTransformRef();
}

// The IC's instance transform stands in for the scaled one too, without further scaling.
void Twiglet::GetScaledTransform(KIV_Matrix* out) {
    if (DrivenByIC())
        *out = m_icData.m_instanceTransform;
    else
        Object::GetScaledTransform(out);
}

const KIV_Matrix* Twiglet::GetScaledTransformRef() {
    return DrivenByIC() ? &m_icData.m_instanceTransform : Object::GetScaledTransformRef();
}

// The model's own IC animation moves its root from the start transform.
void Twiglet::GetRootTransform(KIV_Matrix* out) {
    if (DrivenByIC())
        *out = m_icData.m_startTransform;
    else
        Object::GetRootTransform(out);
}

const KIV_Matrix* Twiglet::GetRootTransformRef() {
    return DrivenByIC() ? &m_icData.m_startTransform : Object::GetRootTransformRef();
}

void Twiglet::GetRootScaledTransform(KIV_Matrix* out) {
    if (DrivenByIC())
        *out = m_icData.m_startTransform;
    else
        Object::GetRootScaledTransform(out);
}

const KIV_Matrix* Twiglet::GetRootScaledTransformRef() {
    return DrivenByIC() ? &m_icData.m_startTransform : Object::GetRootScaledTransformRef();
}

// One update of the hand-to-hand run: call out now and then, renew the goal, deal with the bomb,
// then follow the path. While blocked or without a player the timers stand still.
void Twiglet::StepRun() {
    if (Blocked()) {
        Play("twiglet_stand", kLoop);
        return;
    }
    // 1: without a player the twiglet idles.
    Object* player = PlayerNow();
    if (player == nullptr) {
        Play("twiglet_stand", kLoop);
        return;
    }
    SetTarget(player);
    float here[3], there[3];
    GetLocation(here);
    player->GetLocation(there);
    const float d2 = XYDistanceSquared(here, there);
    m_ambTimer -= Dt();
    if (m_ambTimer < 0.0f) {
        m_ambTimer = RandRange(4.0f, 10.0f);
        static const char* const kCalls[] = {"ctr_twiglet_call_1", "ctr_twiglet_call_2", "ctr_twiglet_call_3"};
        if (KIV_Audio* audio = GameAudio()) audio->PlaySound(kCalls[RandInt(0, 2)], this, false, 0, -1, 0);
    }
    PathingGrid* grid = Grid();
    m_timer -= Dt();
    if (m_timer < 0.0f) {
        if (grid != nullptr) {
            // 400 is 20 units squared. Farther off the goal is the player's place; closer in it is
            // a random point 5 units from the player, so the swarm does not crowd into one spot.
            if (d2 >= 400.0f) {
                grid->SetGoal(this, there, nullptr, false, false, false, false);
            } else {
                float near[3];
                AroundPoint(there, 5.0f, near);
                grid->GoTo(near, nullptr, 0, 0, this);
            }
        }
        m_timer = RandRange(1.0f, 3.0f);
    }
    // 4: close enough: the bomb goes off, or one comes out.
    if (d2 < 100.0f) {
        // The limit of 100 is 10 units squared. ReleaseBomb empties the slot before the explosion,
        // so UpdateState's check for a dead bomb does not fire for this one.
        if (m_bomb != nullptr) {
            Report(m_serial, "sets its bomb off", this);
            ReleaseBomb(true);
            return;
        }
        if (Percent(20))
            if (KIV_Audio* audio = GameAudio()) audio->PlaySound("ctr_twiglet_attack_2", this, false, 0, -1, 0);
        Hold();
        Play("twiglet_get_bomb_out", kOnce);
        m_state = TWIGLET_STATE_GET_BOMB;
        return;
    }
    // 5: it jumps to get a bomb out.
    if (m_bomb == nullptr) {
        // An empty-handed twiglet returns from this branch, so the path below is followed just
        // with a bomb in hand.
        if (g_game != nullptr) g_game->m_aiGlobals.twigletJumpLastTime = g_kivClock.now;
        Hold();
        Play("twiglet_get_bomb_out", kOnce);
        m_state = TWIGLET_STATE_GET_BOMB;
        return;
    }
    if (grid == nullptr) return;
    // Non-zero means it is still on its way. Otherwise a new goal near the player is set, by the
    // exact variant within 45 units.
    if (grid->FollowPath(this, 0) != 0) return;
    float near[3];
    AroundPoint(there, 5.0f, near);
    if (XYDistanceSquared(here, near) > 45.0f * 45.0f)
        grid->SetGoal(this, near, nullptr, false, true, false, false);
    else
        grid->SetExactGoal(this, near, nullptr, false, true, false);
    m_timer = RandRange(1.0f, 3.0f);
    // No way to the player even after the new goal, so it dies instead of standing about.
    if (!PathingGrid::HasPath(this)) Kill(nullptr);
}

// The thrower's run: it renews its goal every 1 to 3 seconds and stops to toss once the player is
// within m_rangeDist (the default 100 compares as 10000).
void Twiglet::StepRangeRun() {
    Object* player = PlayerNow();
    if (player == nullptr) {
        Play("twiglet_stand", kLoop);
        return;
    }
    SetTarget(player);
    float here[3], there[3];
    GetLocation(here);
    player->GetLocation(there);
    PathingGrid* grid = Grid();
    m_timer -= Dt();
    if (m_timer <= 0.0f) {
        m_timer = RandRange(1.0f, 3.0f);
        if (grid != nullptr) grid->SetGoal(this, there, nullptr, false, false, false, false);
    }
    if (XYDistanceSquared(here, there) <= m_rangeDist * m_rangeDist) {
        // The cell is marked while it stands and throws; Run or Remove clears it.
        MarkPathObstacle(1, kOccupiedBit);
        StartToss();
        return;
    }
    if (grid != nullptr && grid->FollowPath(this, 0) == 0)
        grid->SetGoal(this, there, nullptr, false, false, false, false);
}

// Picks one of two throws with even odds. The spear itself leaves on the animation's "fire" note.
void Twiglet::StartToss() {
    Hold();
    if (Percent(50)) {
        Play("twiglet_toss", kOnce);
        m_state = TWIGLET_STATE_TOSS;
    } else {
        Play("twiglet_jump_toss", kOnce);
        m_state = TWIGLET_STATE_JUMP_TOSS;
    }
}

bool Twiglet::OnTrigger(Object* sender, uint32_t tag) {
    // Works just while waiting. The tag is then cleared, and a tag of 0 matches nothing. Object's
    // handler sees the trigger in either case.
    if (tag != 0 && tag == m_trigger && m_state == TWIGLET_STATE_WAIT) {
        Run();
        m_trigger = 0;
    }
    return Object::OnTrigger(sender, tag);
}

// Carries out what the animations ask for: "get_bomb" puts a bomb in the hand, "hit" strikes the
// target and "fire" throws a spear. Other notes, and those without a keyword, go to Object.
void Twiglet::OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex) {
    if (keyword == nullptr) {
        Object::OnAnimEvent(anim, keyword, note, tokenIndex);
        return;
    }
    if (std::strcmp(keyword, "get_bomb") == 0) {
        KIV_Matrix at;
        GetTransform(&at);
        Object* bomb = CreateObject(nullptr, "twiglet_bomb", System(), &at, 1023, nullptr, nullptr, nullptr, 0,
                                    OBJECT_TYPE_NONE, 0);
        if (bomb == nullptr) return;  // refused: it stays without one
        // Held by a counted reference before it is locked to the hand, so ReleaseBomb can find it
        // later.
        SetBomb(bomb);
        bomb->SetCollisionLayer(kICLayer, nullptr);
        LockObject("ref_hand_00", this, bomb, "ref_bomb", 0, 0);
        return;
    }
    if (std::strcmp(keyword, "hit") == 0) {
        Object* target = m_target;
        if (target == nullptr || target->IsDead() || IsDead()) return;
        float here[3], there[3];
        GetLocation(here);
        target->GetLocation(there);
        // The reach of the blow is 10 units; the target may have moved away since the animation
        // began.
        if (XYDistanceSquared(here, there) >= 10.0f * 10.0f) return;
        DamageRecord record{};
        record.flags = DAMAGE_MELEE;
        std::memcpy(record.point, here, sizeof(here));
        record.part = -1;
        record.amount = 50.0f;
        record.impactForce = 6500.0f;
        // The upward part replaces the real height difference and keeps the length above zero even
        // at the same spot. For a target 8 units along x, (8, 0, 0.8) becomes about (0.995, 0,
        // 0.1).
        float push[3] = {there[0] - here[0], there[1] - here[1], RandRange(0.7f, 0.9f)};
        const float length = std::sqrt(push[0] * push[0] + push[1] * push[1] + push[2] * push[2]);
        for (int i = 0; i < 3; ++i) record.push[i] = push[i] / length;
        record.source = record.originator = this;
        target->Damage(&record);
        return;
    }
    if (std::strcmp(keyword, "fire") == 0) {
        Object* target = m_target;
        if (target == nullptr) return;
        float from[3], to[3];
        // From the bone the note belongs to (the twiglet's feet without one).
        const auto* parsed = static_cast<const ParsedNote*>(note);
        KIV_Matrix bone;
        if (parsed != nullptr && parsed->nodeName != nullptr &&
            GetBoneTransform(this, parsed->nodeName, &bone, true, nullptr, nullptr, false, 0, false)) {
            from[0] = bone.m[3], from[1] = bone.m[7], from[2] = bone.m[11];
        } else {
            GetLocation(from);
        }
        KIV_Matrix hit;
        // Aims at the target's hit bone, or at its location if it has none.
        if (GetBoneTransform(target, "ref_hit_00", &hit, true, nullptr, nullptr, false, 0, false)) {
            to[0] = hit.m[3], to[1] = hit.m[7], to[2] = hit.m[11];
        } else {
            target->GetLocation(to);
        }
        LaunchProjectileAt(from, to, this, "twiglet_spear");  // a refused spear is simply not thrown
        return;
    }
    Object::OnAnimEvent(anim, keyword, note, tokenIndex);
}

// Sorts the damage: some is ignored, topsy-turvy and suction change the behaviour without taking
// health, and the rest goes through Object before a reaction is picked.
void Twiglet::Damage(DamageRecord* record) {
    if (record == nullptr || IsDead() || !IsAlive()) return;
    // While it carries a bomb, chained damage passes it by.
    if ((record->flags & DAMAGE_CHAINED) != 0 && m_bomb != nullptr) return;
    // Its own side does not hurt it (a twiglet's bomb going off among the swarm).
    if (record->source != nullptr && record->source != this && !record->source->IsDead() &&
        record->source->IsEnemySide())
        return;
    if ((record->flags & DAMAGE_TOPSY_TURVY) != 0) {
        // A wait from 0 to just under 1 second, so that twiglets caught together lift off one
        // after another. UpdateState counts it down and calls BlowUp.
        m_topsyTimer = float(KIV_RandValue()) / 32768.0f;
        m_topsyDuration = g_game != nullptr ? g_game->m_aiGlobals.topsyTurvyDuration : 0.0f;
        return;
    }
    if ((record->flags & DAMAGE_SUCTION) != 0) {
        // The cause must be an Object or null here, since the cast does not check it.
        Keep(m_wsbh, static_cast<Object*>(record->cause));
        if (m_wsbh != nullptr) {
            float here[3], hole[3];
            GetLocation(here);
            m_wsbh->GetLocation(hole);
            float away[2] = {here[0] - hole[0], here[1] - hole[1]};
            const float length = std::sqrt(away[0] * away[0] + away[1] * away[1]);
            // At the very centre the direction stays zero and the goal is its own place.
            // Otherwise, 30 and 40 units off gives (0.6, 0.8) and a goal 150 and 200 units farther
            // out.
            if (length > 0.0f) away[0] /= length, away[1] /= length;
            const float goal[3] = {here[0] + away[0] * 250.0f, here[1] + away[1] * 250.0f, here[2]};
            if (PathingGrid* grid = Grid()) grid->SetGoal(this, goal, nullptr, false, false, false, false);
        }
        m_timer = RandRange(1.0f, 1.75f);
        Play("twiglet_run", kLoop);
        m_state = TWIGLET_STATE_FLEE_HOLE;
        return;
    }
    Object::Damage(record);
    // The damage may have killed it. During an IC it loses health but shows no reaction, which
    // would break off the entrance.
    if (IsDead() || !IsAlive() || (m_icData.m_icFlags & 1) != 0) return;
    if ((m_flags & TWIGLET_SIGHT) != 0) {
        m_flags &= ~TWIGLET_SIGHT;
        SetTarget(PlayerNow());
    }
    // At the default level 10, an amount of 10 is still light and 10.5 is heavy. A light hit does
    // not interrupt a reaction, whereas a heavy one replaces a light reaction but not another
    // heavy one.
    if (record->amount <= m_hitLevel1) {
        if (m_state == TWIGLET_STATE_LIGHT_HIT || m_state == TWIGLET_STATE_HEAVY_HIT) return;
        m_flags &= ~TWIGLET_HIT_PENDING;
        static const char* const kLight[] = {"twiglet_hit_mgun", "twiglet_hit_mgun_2", "twiglet_hit_mgun_3"};
        Play(kLight[RandInt(0, 2)], kLoop);
        m_state = TWIGLET_STATE_LIGHT_HIT;
        return;
    }
    if (m_state == TWIGLET_STATE_HEAVY_HIT) return;
    static const char* const kHeavy[] = {"twiglet_hit_med", "twiglet_hit_med_2", "twiglet_hit_med_3"};
    Play(kHeavy[RandInt(0, 2)], kOnce);
    m_state = TWIGLET_STATE_HEAVY_HIT;
}

// Does its work once, guarded by IsAlive: counts the death and score, sets off a carried bomb,
// clears the path and leaves the rest to Object.
void Twiglet::Kill(DamageRecord* record) {
    if (!IsAlive()) return;
    // Comes before the bomb is set off, so whatever the explosion calls already sees a twiglet
    // without health.
    SetHealth(0.0f);
    if (g_game != nullptr) {
        MissionInfo& mi = g_game->m_missionInfo;
        ++mi.stats[0];
        // Points of zero or more go to the first sum, negative ones to the second: -5 lowers
        // score[1] by 5.
        mi.score[m_scoreValue >= 0.0f ? 0 : 1] += m_scoreValue;
    }
    ReleaseBomb(true);
    PathingGrid::ClearPath(this);
    Report(m_serial, "dies", this);
    Object::Kill(record);
}

// Takes the twiglet away quietly: unlike Kill, it lets go of the bomb without setting it off. The
// grid mark is cleared while the remembered cell is still known, or the cell would stay blocked.
void Twiglet::Remove() {
    Drop(m_wsbh);
    Drop(m_target);
    if ((m_flags & TWIGLET_CELL_MARKED) != 0) MarkPathObstacle(0, kOccupiedBit);
    Drop(m_bomb);
    Drop(m_cObj);
    Object::Remove();
}

// Turns a touch into death for a twiglet in flight. Object handles the contact first and its
// result is returned either way.
bool Twiglet::OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                        const void* material) {
    const bool result = Object::OnContact(other, position, normal, projectedVelocity, material);
    if (!IsAlive() || IsDead()) return result;
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    if (m_state == TWIGLET_STATE_FALLING) {
        Kill(nullptr);
    } else if (m_state == TWIGLET_STATE_PULLED && other != player) {
        float velocity[3];
        GetLinearVelocity(velocity);
        // While it is still rising a touch does no harm, so it can clear the ground on its way to
        // the player.
        if (velocity[2] <= 0.0f) Kill(nullptr);
    } else if (m_state == TWIGLET_STATE_PUNCHED && other != player) {
        Kill(nullptr);
    }
    return result;
}

// Stops the twiglet in the player's grip. The value written is a speed product: a factor of 2 at
// the default speed of 46 gives 92.
bool Twiglet::OnGrabStart(float* holdDistance) {
    const float factor = g_game != nullptr ? g_game->m_aiGlobals.bofSpeedFactor : 1.0f;
    if (holdDistance != nullptr) *holdDistance = factor * m_moveSpeed;
    Play("twiglet_stand", kLoop);
    m_state = TWIGLET_STATE_GRABBED;
    SetKeyframed(true);
    return true;
}

void Twiglet::OnGrabRelease() {
    // It may have been thrown, punched or killed in the meantime; those states must not be turned
    // back into a run.
    if (m_state != TWIGLET_STATE_GRABBED) return;
    SetKeyframed(false);
    Play(m_bomb != nullptr ? "twiglet_run_with_bomb" : "twiglet_run", kLoop);
    m_state = TWIGLET_STATE_RUN;
}

// Hurls the grabbed twiglet at the player's hit bone, or at the player's location without one, in
// an arc worked out from the scaled speed and gravity.
void Twiglet::OnGrabThrow(bool) {
    Object* player = g_game != nullptr ? g_game->m_player : nullptr;
    if (player == nullptr) return;
    const AIGlobals& ai = g_game->m_aiGlobals;
    float from[3], to[3], velocity[3];
    GetLocation(from);
    KIV_Matrix hit;
    if (GetBoneTransform(player, "ref_hit_00", &hit, true, nullptr, nullptr, false, 0, false)) {
        to[0] = hit.m[3], to[1] = hit.m[7], to[2] = hit.m[11];
    } else {
        player->GetLocation(to);
    }
    CalcLaunchVelocity(velocity, from, to, ai.bofSpeedFactor * m_moveSpeed, ai.bofGravityFactor * kGravity, false);
    // Anchor, keyframing and queued forces have to go before the launch speed is set, or they
    // would hold or bend the flight.
    SetAnchorFlag(false);
    DetachAnchor();
    SetKeyframed(false);
    CancelMoveForce();
    CancelTurnForce();
    SetLinearVelocity(velocity);
    Play("twiglet_blown_up", kLoop);
    SetCollisionLayer(kPulledLayer, nullptr);
    m_state = TWIGLET_STATE_PULLED;
}

// With a punch the twiglet flies back the way it came; without one it dies on the spot.
void Twiglet::OnGrabFling(bool punch, const float*, void*) {
    if (!punch) {
        Kill(nullptr);
        return;
    }
    CancelMoveForce();
    CancelTurnForce();
    // Makes GetAntiGravity answer with m_bofAntigravity for the flight back.
    m_flags |= TWIGLET_LAUNCHED;
    if (KIV_List* l = SystemList(OBJLIST_EXTRA_GRAVITY)) AddToList(l);
    float velocity[3];
    GetLinearVelocity(velocity);
    // Reverses the flight: (30, 0, -5) becomes (-30, 0, 5). In the punched state a touch with
    // anything but the player then kills it.
    for (float& c : velocity) c = -c;
    SetLinearVelocity(velocity);
    m_state = TWIGLET_STATE_PUNCHED;
}
