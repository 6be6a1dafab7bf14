/*
 * Level-placed spawn points feed a single controller that sends in troops while an alarm sounds.
 * The first generator to initialise creates the controller, and each generator then registers
 * itself from its own update, once per mission start. On its update the controller prunes its
 * lists, culls distant unseen troops on one timer and, on a second timer, picks a generator and
 * spawns one troop there. Both sides share the controller's record of three object lists and the
 * last three generators used. The code at the end saves and restores that record, with a
 * program-long substitute when no controller exists.
 */
#include "game/ai/alarm_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "game/ai/captain_object.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/save/save_archive.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// A generator restored with m_initialized set does not register again, so its place in the
// controller's list has to come from the controller's own saved record.
const SaveTableEntry AlarmGenerator::CLASS(AlarmGenerator)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AlarmGenerator), 1, Object::CLASSV(Object), "AlarmGenerator"},
    SAVE_MEMBER(AlarmGenerator, m_initialized, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_distanceLimit, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_troops, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_total, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_markerTagMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_markerTagMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_priorityTagMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_priorityTagMax, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_alertGroup, SAVE_DATA, nullptr),
    SAVE_MEMBER(AlarmGenerator, m_minDistance, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The m_lastUsed entry is spelled out by hand: the size is that of one pointer and the 3 is the
// length of the array, so both must follow any change to that member. The cull timer lies outside
// this record and is not covered here.
const SaveTableEntry AlarmGeneratorControllerData::CLASS(AlarmGeneratorControllerData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AlarmGeneratorControllerData), 1, nullptr, "AlarmGeneratorControllerData"},
    SAVE_MEMBER(AlarmGeneratorControllerData, m_maxDistList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(AlarmGeneratorControllerData, m_aiList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(AlarmGeneratorControllerData, m_generatorList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_SAVEOBJ)),
    SAVE_MEMBER(AlarmGeneratorControllerData, m_timer, SAVE_DATA, nullptr),
    {SAVE_POINTER, uint32_t(offsetof(AlarmGeneratorControllerData, m_lastUsed)), uint32_t(sizeof(Object*)), 3,
     nullptr, "m_lastUsed"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

// Indexed by TroopKind, as are kTroopTemplates and the defaults in Init, so the order of all three
// must match the enum.
const char* const kTroopCounts[AlarmGenerator::kTroopKinds] = {
    "num_bow", "num_regular", "num_jumper_captain", "num_captain", "num_rocket_captain", "num_monk"};
// Three kinds share the "captain" template. SpawnTroop turns them into jumper or rocket captains
// after the object is made.
const char* const kTroopTemplates[AlarmGenerator::kTroopKinds] = {"grunt",   "grunt_regular", "captain",
                                                                  "captain", "captain",       "monk"};

// The spawn type hint of the troops (no explicit class: the template decides).
constexpr int32_t kTroopTypeHint = OBJECT_TYPE_NONE;

// Puts a counted reference in the slot. The new object is counted before the old one is let go,
// and the slot is already overwritten when DropReference runs, so it never shows an object that
// call may destroy.
void HoldIn(Object*& slot, Object* object) {
    if (slot == object) return;
    if (object != nullptr) object->AddReference();
    Object* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}

// Every member leaves the list (their own records of it too).
void Empty(KIV_List* list) {
    // Members returns a copy, so taking objects out of the list does not disturb the loop. A null
    // list gives an empty copy and nothing happens.
    for (Object* object : AlarmGeneratorController::Members(list)) object->RemoveFromList(list);
}

// The members leave before the list is deleted, otherwise their own records would still point at
// freed memory. The pointer ends up null, which makes a second call harmless.
void DeleteList(KIV_List*& list) {
    if (list == nullptr) return;
    Empty(list);
    delete list;
    list = nullptr;
}

Object* Player() {
    Game* game = g_game;
    return game != nullptr ? game->m_player : nullptr;
}

// Height is ignored and the square root is skipped, so callers compare with a squared limit: (0,
// 0) and (3, 4) give 25, to be held against 5 * 5.
float XYDistanceSquared(Object* a, Object* b) {
    float p[3], q[3];
    a->GetLocation(p);
    b->GetLocation(q);
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    return dx * dx + dy * dy;
}

// Scales a draw of 0 to 32767 to a value from minimum up to just below maximum. With 1 and 2, a
// draw of 16384 gives 1.5.
float Draw(float minimum, float maximum) {
    return minimum + float(KIV_RandValue()) * (maximum - minimum) / 32768.0f;
}

}  // namespace

// --- AlarmGenerator -------------------------------------------------------------------------------

void AlarmGenerator::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                          const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    LevelProps props(this, propertyTable, instanceValues);
    m_initialized = 0;
    props.Byte("max_distance", false, &m_distanceLimit);
    // Bow, regular, jumper captain, captain, rocket captain, monk: without any level data the mix
    // is one bow, one regular and one plain captain, a total of 3.
    static const int32_t kDefaults[kTroopKinds] = {1, 1, 0, 1, 0, 0};
    m_total = 0;
    for (int i = 0; i < kTroopKinds; ++i) {
        props.Int(kTroopCounts[i], kDefaults[i], &m_troops[i]);
        // A negative count from the data means none of that kind.
        if (m_troops[i] < 0) m_troops[i] = 0;
        // The total must equal the sum of the clamped counts, since SpawnTroop draws from 1 to
        // m_total and TroopKindFor walks the same counts.
        m_total += m_troops[i];
    }
    props.Tag("marker_tag_min", 0, &m_markerTagMin);
    props.Tag("marker_tag_max", 0, &m_markerTagMax);
    props.Tag("priority_target_tag_min", 0, &m_priorityTagMin);
    props.Tag("priority_target_tag_max", 0, &m_priorityTagMax);
    props.Tag("alert_group", 0, &m_alertGroup);
    props.Float("min_spawn_distance", 0.0f, &m_minDistance);
    SetVisible(false);
    // Later generators find the controller here and skip this. It is made with this generator's
    // system and spawn flags.
    if (AlarmGeneratorController::Get() == nullptr)
        CreateObject("alarm_generator_controller", "grunt", System(), nullptr, GetSpawnFlags(), nullptr, nullptr,
                     nullptr, 0, OBJECT_TYPE_NONE, 0);
}

void AlarmGenerator::PostInit() {
    Object::PostInit();
    SetKeyframed(true);
}

// The controller empties its generator list at mission start, so the flag is cleared for Update to
// register this generator again.
void AlarmGenerator::OnMissionStart() {
    Object::OnMissionStart();
    m_initialized = 0;
}

// Without a controller the flag stays 0 and registration is tried again on the next update.
void AlarmGenerator::Update() {
    if (m_initialized != 0) return;
    if (AlarmGeneratorController* controller = AlarmGeneratorController::Get()) {
        controller->Register(this);
        m_initialized = 1;
    }
}

// Walks the running sum of the counts until it reaches k, so each kind is drawn in proportion to
// its count. With counts 1, 1, 0, 1, 0, 0, k = 1 gives kind 0, k = 2 kind 1 and k = 3 kind 3. A
// zero count leaves the sum unchanged and is passed over, provided k is at least 1.
int32_t AlarmGenerator::TroopKindFor(int32_t k) const {
    int32_t sum = 0;
    for (int32_t kind = 0; kind < kTroopKinds; ++kind) {
        sum += m_troops[kind];
        if (sum >= k) return kind;
    }
    // Reached when k exceeds the total, which includes a generator whose counts are all zero:
    // SpawnTroop then draws k = 1 from a total of 0.
    return -1;
}

// --- AlarmGeneratorController ---------------------------------------------------------------------

namespace {
// The game's one controller: set by its Init, cleared by its Remove.
AlarmGeneratorController* s_controller = nullptr;
}  // namespace

AlarmGeneratorController* AlarmGeneratorController::Get() {
    return s_controller;
}

// Copies the list so that callers may remove members while they loop. The pointers are not
// counted, so a caller that might destroy objects on the way must take references itself, as Cull
// does.
std::vector<Object*> AlarmGeneratorController::Members(KIV_List* list) {
    std::vector<Object*> members;
    if (list == nullptr) return members;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(list, &it); v != nullptr; v = KIV_ListIterator::Next(&it))
        members.push_back(static_cast<Object*>(v));
    return members;
}

AlarmGeneratorController::~AlarmGeneratorController() {
    // The comparison keeps a controller that is going away from clearing the pointer to a
    // different one that has since taken its place.
    if (s_controller == this) s_controller = nullptr;
    ClearAll();
}

void AlarmGeneratorController::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                    const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    s_controller = this;
    // Drops whatever an earlier Init left behind before new lists are made, so initialising twice
    // leaks neither lists nor references.
    ClearAll();
    m_data.m_timer = 0.0f;
    m_data.m_maxDistList = new KIV_List(nullptr, 16);
    m_data.m_aiList = new KIV_List(nullptr, 16);
    m_data.m_generatorList = new KIV_List(nullptr, 16);
    // Gives 5 seconds up to just under 15: a draw of 8192 makes 5 + 2.5 = 7.5. Update uses the
    // same formula to rearm.
    m_cullTimer = 5.0f + float(KIV_RandValue()) * 5.0f / 16384.0f;
    ArmSpawnTimer(true);
    GenericAIObject::HideObject(this);
}

void AlarmGeneratorController::PostInit() {
    Object::PostInit();
    // Hidden and colliding with nothing, it must not fall out of the world.
    SetKeyframed(true);
}

// Leaves every list pointer null and every last-used slot empty, so it can run from Init, Remove
// and the destructor in turn.
void AlarmGeneratorController::ClearAll() {
    DeleteList(m_data.m_maxDistList);
    DeleteList(m_data.m_aiList);
    DeleteList(m_data.m_generatorList);
    for (Object*& used : m_data.m_lastUsed) HoldIn(used, nullptr);
}

// Draws the wait before the next spawn attempt from the game's alarm delays, or from 1 to 2
// seconds without a game. Passing true also forgets the last-used generators, as at mission start;
// Update passes false to keep the rotation going.
void AlarmGeneratorController::ArmSpawnTimer(bool clearLastUsed) {
    if (clearLastUsed)
        for (Object*& used : m_data.m_lastUsed) HoldIn(used, nullptr);
    Game* game = g_game;
    const float minimum = game != nullptr ? game->m_aiTimers.alarmMinDelay : 1.0f;
    const float maximum = game != nullptr ? game->m_aiTimers.alarmMaxDelay : 2.0f;
    m_data.m_timer = Draw(minimum, maximum);
}

void AlarmGeneratorController::OnMissionStart() {
    Object::OnMissionStart();
    // Generators clear their own flags at mission start and join again from Update. The troop
    // lists are left alone here and lose their dead through Prune.
    Empty(m_data.m_generatorList);
    ArmSpawnTimer(true);
}

// A generator already in the list is ignored, so a repeated call cannot enter it twice.
void AlarmGeneratorController::Register(AlarmGenerator* generator) {
    if (generator == nullptr || m_data.m_generatorList == nullptr || generator->IsInList(m_data.m_generatorList))
        return;
    generator->AddToList(m_data.m_generatorList);
}

void AlarmGeneratorController::Remove() {
    ClearAll();
    // With the pointer cleared, the next generator to initialise makes a new controller.
    if (s_controller == this) s_controller = nullptr;
    Object::Remove();
}

void AlarmGeneratorController::Prune() {
    // Dead troops and generators leave the lists.
    for (KIV_List* list : {m_data.m_aiList, m_data.m_maxDistList, m_data.m_generatorList})
        for (Object* o : Members(list))
            if (o->IsDead()) o->RemoveFromList(list);
}

// Casts a level ray from the object towards the player and reports whether it gets there. A null
// object or a missing player counts as not seen, which lets a generator be chosen but also lets a
// distant troop be culled.
bool AlarmGeneratorController::PlayerSees(Object* object) {
    Object* player = Player();
    if (player == nullptr || object == nullptr) return false;
    if (!player->IsInViewCone(object, 180.0f)) return false;
    KIV_Matrix eye;
    Object::GetBoneTransform(player, "ref_hit_01", &eye, true, nullptr, nullptr, true, 0, false);
    const float to[3] = {eye.m[3], eye.m[7], eye.m[11]};
    float from[3];
    object->GetLocation(from);
    // The ray starts at the height of the player's bone rather than at the object's own, so the
    // test is purely horizontal and a difference in floor height does not tilt it.
    from[2] = to[2];
    float direction[3] = {to[0] - from[0], to[1] - from[1], 0.0f};
    const float distance = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    // Directly above, below or at the player there is no direction to normalise; the object counts
    // as seen. Written as a negation, the test catches a NaN distance as well.
    if (!(distance > 0.0f)) return true;
    direction[0] /= distance;
    direction[1] /= distance;
    RayCastQuery query(true);
    std::copy(from, from + 3, query.m_start);
    std::copy(direction, direction + 3, query.m_direction);
    query.m_length = distance + 5.0f;
    query.m_hitLevelGeometry = 0;
    // Other AI objects do not block the view, nor does the tested object itself, where the ray
    // begins.
    query.IgnoreListTrees(System() != nullptr ? System()->GetList(OBJLIST_AI) : nullptr);
    // The ray ends at the player: the player itself hides nothing.
    query.IgnoreObjectTree(player);
    query.IgnoreObjectTree(object);
    query.IncludeList(System() != nullptr ? System()->GetList(OBJLIST_TARGETS_12) : nullptr);
    // Nothing in the way means the player sees the object.
    if (!query.Cast() || query.m_hitObject == nullptr) return true;
    Object* hit = query.m_hitObject;
    // A moving friend is seen through unless the camera's rays met it this frame.
    if (hit->IsPlayerSide() && hit->IsMoving()) return (hit->GetFlags() & OBJ_CAMERA_FADED) == 0;
    return false;
}

void AlarmGeneratorController::Cull() {
    Game* game = g_game;
    Object* player = Player();
    if (game == nullptr || player == nullptr) return;
    const float limit = game->m_aiGlobals.alarmAIMaxDistance;
    const std::vector<Object*> troops = Members(m_data.m_maxDistList);
    // Kill may take troops out of the lists or let them go. The extra reference keeps each pointer
    // in the copy valid until both loops are done.
    for (Object* troop : troops) troop->AddReference();
    for (Object* troop : troops) {
        // Only troops from generators with a distance limit are in this list. A troop must be both
        // past the limit and unseen, so one in view stays however far away it is.
        if (!troop->IsDead() && XYDistanceSquared(player, troop) > limit * limit && !PlayerSees(troop)) {
            DamageRecord record{};
            record.flags = DAMAGE_LEFT_WORLD;
            record.part = -1;
            // The damage equals the troop's whole remaining health.
            record.amount = troop->GetHealth();
            troop->Kill(&record);
        }
    }
    for (Object* troop : troops) troop->DropReference();
}

// Prefers the nearest usable generator that is not among the last three used. If all usable ones
// were used recently, the first of them in list order serves as fallback. Null means no generator
// qualifies at the moment.
AlarmGenerator* AlarmGeneratorController::ChooseGenerator() {
    Game* game = g_game;
    Object* player = Player();
    if (game == nullptr || player == nullptr) return nullptr;
    // Generators with a distance limit must lie within three quarters of the cull distance, so a
    // new troop has some room before Cull can take it. With a cull distance of 100, spawning stops
    // at 75.
    const float limit = 0.75f * game->m_aiGlobals.alarmAIMaxDistance;
    AlarmGenerator* best = nullptr;
    AlarmGenerator* fallback = nullptr;
    float bestD = 0.0f;
    for (Object* object : Members(m_data.m_generatorList)) {
        auto* generator = static_cast<AlarmGenerator*>(object);
        if (generator->IsDead()) continue;
        const float d = XYDistanceSquared(player, generator);
        const float minimum = generator->m_minDistance;
        // A minimum of zero or less switches this test off.
        if (minimum > 0.0f && d < minimum * minimum) continue;
        if (generator->m_distanceLimit != 0 && d > limit * limit) continue;
        // Tested after the cheap distance checks because it may cast a ray.
        if (PlayerSees(generator)) continue;
        const bool used = std::find(std::begin(m_data.m_lastUsed), std::end(m_data.m_lastUsed), generator) !=
                          std::end(m_data.m_lastUsed);
        if (used) {
            if (fallback == nullptr) fallback = generator;
        } else if (best == nullptr || d < bestD) {
            best = generator;
            bestD = d;
        }
    }
    if (best != nullptr) return best;
    if (fallback == nullptr) return nullptr;
    // The fallback leaves the last-used entries (the others close up behind it).
    Object** end = std::end(m_data.m_lastUsed);
    // The fallback was found in this array a moment ago, so the search succeeds and *at can be
    // read without a check against end.
    Object** at = std::find(std::begin(m_data.m_lastUsed), end, static_cast<Object*>(fallback));
    Object* taken = *at;
    // With A, B, C and fallback B the entries become A, C, null. SpawnTroop then puts B in front,
    // giving B, A, C, so no generator is held twice.
    for (; at + 1 < end; ++at) *at = *(at + 1);
    *(end - 1) = nullptr;
    // A member of the generator list, the fallback lives on without this reference.
    taken->DropReference();
    return fallback;
}

// Null is accepted because Update passes the result of ChooseGenerator straight in; the attempt
// then ends without a troop.
Object* AlarmGeneratorController::SpawnTroop(AlarmGenerator* generator) {
    if (generator == nullptr) return nullptr;
    Game* game = g_game;
    KIV_Matrix placement;
    GetBoneTransform(generator, "ref_spawn_00", &placement, true, nullptr, nullptr, true, 0, false);
    // Maps a 15-bit draw to 1 .. m_total. With a total of 3, a draw of 16384 gives 49152 >> 15 =
    // 1, plus 1 makes k = 2. The 64-bit product keeps large totals from overflowing.
    const int32_t k = int32_t((int64_t(generator->m_total) * KIV_RandValue()) >> 15) + 1;
    const int32_t kind = generator->TroopKindFor(k);
    Object* made = nullptr;
    if (kind < 0) {
        KIV_DebugPrint("Generator : unkown troop type");
    } else {
        made = CreateObject(nullptr, kTroopTemplates[kind], System(), &placement, GetSpawnFlags(), nullptr,
                            nullptr, nullptr, 0, kTroopTypeHint, 0);
        auto* troop = dynamic_cast<GenericAIObject*>(made);
        // Counts any object that was made, even one that is not an AI object and so gets none of
        // the setup below.
        if (made != nullptr && game != nullptr) ++game->m_missionInfo.stats[1];
        if (troop != nullptr && DebugChannel_IsActive()) {
            char line[96];
            std::snprintf(line, sizeof(line), "alarm spawn %s seen %d", kTroopTemplates[kind],
                          PlayerSees(troop) ? 1 : 0);
            DebugChannel_Note(line);
        }
        if (troop != nullptr) {
            if (kind == AlarmGenerator::TROOP_JUMPER_CAPTAIN) troop->SetJetpack(true);
            // The captain already went through its own Init, so this call swaps its weapon for the
            // launcher.
            if (kind == AlarmGenerator::TROOP_ROCKET_CAPTAIN)
                if (auto* captain = dynamic_cast<CaptainObject*>(troop)) captain->SetupRocketLauncher();
            troop->ExitToAlarm(generator->m_markerTagMin, generator->m_markerTagMax,
                               int32_t(generator->m_alertGroup), generator);
            troop->SetPriorityTags(generator->m_priorityTagMax, generator->m_priorityTagMin);
            // This list is what Update counts against the mission's maximum. The second list only
            // marks the troops Cull may remove.
            troop->AddToList(m_data.m_aiList);
            if (generator->m_distanceLimit != 0) troop->AddToList(m_data.m_maxDistList);
        }
    }
    // The generator becomes the newest of the last used.
    Object* oldest = m_data.m_lastUsed[2];
    // The entries move one place back and the oldest falls out, its reference dropped at the end.
    // This happens even when no troop was made, so a generator that fails still gives way to
    // others.
    m_data.m_lastUsed[2] = m_data.m_lastUsed[1];
    m_data.m_lastUsed[1] = m_data.m_lastUsed[0];
    generator->AddReference();
    m_data.m_lastUsed[0] = generator;
    if (oldest != nullptr) oldest->DropReference();
    return made;
}

// Writes a note only when the number of living troops or the maximum differs from the last report,
// so calling it twice in one update does not flood the channel.
void AlarmGeneratorController::ReportTroops() {
    if (!DebugChannel_IsActive()) return;
    Game* game = g_game;
    const int32_t alive = m_data.m_aiList != nullptr ? int32_t(m_data.m_aiList->GetCount()) : 0;
    const int32_t maximum = game != nullptr ? game->m_missionInfo.alarmGeneratorMaxTroops : 0;
    if (alive == m_reportedAlive && maximum == m_reportedMax) return;
    m_reportedAlive = alive;
    m_reportedMax = maximum;
    char line[64];
    std::snprintf(line, sizeof(line), "alarm troops %d/%d", int(alive), int(maximum));
    DebugChannel_Note(line);
}

void AlarmGeneratorController::Update() {
    Game* game = g_game;
    if (game == nullptr || IsDead()) return;
    const float dt = g_kivClock.dt;
    // The dead must leave first, or they would count as living troops and hold back spawning. The
    // second pass after Cull does the same for troops just killed.
    Prune();
    // 1: culling.
    m_cullTimer -= dt;
    if (m_cullTimer <= 0.0f) {
        Cull();
        Prune();
        m_cullTimer = 5.0f + float(KIV_RandValue()) * 5.0f / 16384.0f;
    }
    ReportTroops();
    // 2: spawning only while an alarm sounds, and not during the specials.
    KIV_List* alarms = System() != nullptr ? System()->GetList(OBJLIST_ALARMS) : nullptr;
    const bool sounding = (alarms != nullptr && alarms->GetCount() != 0) || game->m_missionInfo.alarmTriggered != 0;
    if (!sounding) return;
    if (game->m_aiGlobals.topsyTurvyTimer > 0.0f || game->m_aiGlobals.isBOFMode != 0 ||
        game->m_state.blackHoleCount != 0 || game->m_state.guyFawkesTimer > 0.0f)
        return;
    // The spawn timer runs only while an alarm sounds and no special is active; otherwise it keeps
    // its value and resumes from there.
    m_data.m_timer -= dt;
    if (m_data.m_timer > 0.0f) return;
    const int32_t alive = m_data.m_aiList != nullptr ? int32_t(m_data.m_aiList->GetCount()) : 0;
    if (alive < game->m_missionInfo.alarmGeneratorMaxTroops)
        SpawnTroop(ChooseGenerator());
    // The timer is rearmed whether or not a troop was made, so a full house or a lack of
    // generators costs a whole delay instead of being tried every frame.
    ArmSpawnTimer(false);
    ReportTroops();
}

// --- Saved games ----------------------------------------------------------------------------------

namespace {
// The record a saved game walks when the game has no controller: its lists
// (with node pools of their own) live as long as the program, so that nothing
// a save names can outlive them.
AlarmGeneratorControllerData g_unowned;

// The lists are made on first use and then kept, so later passes of the same saved game work on
// the same ones.
AlarmGeneratorControllerData* Unowned() {
    for (KIV_List** list : {&g_unowned.m_maxDistList, &g_unowned.m_aiList, &g_unowned.m_generatorList})
        if (*list == nullptr) *list = new KIV_List(nullptr, 16);
    return &g_unowned;
}

// Sorting a copy brings equal pointers together: A, B, A becomes A, A, B, and the neighbouring
// pair shows the duplicate. The list's own order is untouched.
bool Distinct(const std::vector<Object*>& members) {
    std::vector<Object*> sorted = members;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// What a read record names, checked before the controller uses it.
const char* CheckRead(const AlarmGeneratorControllerData& data) {
    if (!std::isfinite(data.m_timer)) return "the alarm controller's saved timer is no number";
    for (KIV_List* list : {data.m_maxDistList, data.m_aiList, data.m_generatorList})
        if (list == nullptr) return "the alarm controller's saved record lacks a list";
    for (KIV_List* list : {data.m_maxDistList, data.m_aiList, data.m_generatorList})
        if (!Distinct(AlarmGeneratorController::Members(list)))
            return "the alarm controller's saved list names an object twice";
    // ChooseGenerator casts these members without a check, so a wrong type has to be refused here.
    for (Object* generator : AlarmGeneratorController::Members(data.m_generatorList))
        if (dynamic_cast<AlarmGenerator*>(generator) == nullptr)
            return "the alarm controller's saved generator list names no generator";
    for (Object* used : data.m_lastUsed)
        if (used != nullptr && dynamic_cast<AlarmGenerator*>(used) == nullptr)
            return "the alarm controller's saved last-used entry names no generator";
    return nullptr;
}
}  // namespace

void AlarmGeneratorControllerData::Save(SaveArchive& archive, SavePass pass) {
    AlarmGeneratorController* controller = AlarmGeneratorController::Get();
    // All passes choose the record the same way, so a controller must not appear or vanish between
    // them.
    AlarmGeneratorControllerData* data = controller != nullptr ? &controller->GetData() : Unowned();
    const SaveTableEntry* table = CLASS(AlarmGeneratorControllerData);
    switch (pass) {
        case SavePass::Gather: archive.GatherRecord(data, table); return;
        case SavePass::Write: archive.WriteRecord(data, table); return;
        case SavePass::Prepare:
            // The saved record replaces whatever the controller holds now. The
            // saved reference counts of the objects already count the saved
            // entries, so the entries are taken and dropped without counting.
            for (KIV_List* list : {data->m_maxDistList, data->m_aiList, data->m_generatorList}) Empty(list);
            for (Object*& used : data->m_lastUsed) {
                Object::DropReferenceQuiet(used);
                used = nullptr;
            }
            archive.PrepareRecord(data, table);
            return;
        case SavePass::Read:
            archive.ReadRecord(data, table);
            // An error already raised by the archive skips the check, so the contents are examined
            // only after a successful read.
            if (!archive.Failed())
                if (const char* why = CheckRead(*data)) archive.Fail(why);
            if (archive.Failed() || data == &g_unowned) {
                // A record that failed is not trusted, and without a controller
                // nothing is kept: the entries go without touching the counts
                // (the saved counts, when read, include them).
                for (KIV_List* list : {data->m_maxDistList, data->m_aiList, data->m_generatorList}) Empty(list);
                for (Object*& used : data->m_lastUsed) used = nullptr;
            }
            return;
    }
}
