#include "game/ai/alarm_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_random.h"
#include "game/ai/generic_ai_object.h"
#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_factory.h"
#include "game/objects/object_system.h"
#include "game/physics/ray_cast.h"
#include "game/world/debug_channel.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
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
#pragma GCC diagnostic pop

namespace {

const char* const kTroopCounts[AlarmGenerator::kTroopKinds] = {
    "num_bow", "num_regular", "num_jumper_captain", "num_captain", "num_rocket_captain", "num_monk"};
const char* const kTroopTemplates[AlarmGenerator::kTroopKinds] = {"grunt",   "grunt_regular", "captain",
                                                                  "captain", "captain",       "monk"};

// The spawn type hint of the troops (no explicit class: the template decides).
constexpr int32_t kTroopTypeHint = OBJECT_TYPE_NONE;

void HoldIn(Object*& slot, Object* object) {
    if (slot == object) return;
    if (object != nullptr) object->AddReference();
    Object* old = slot;
    slot = object;
    if (old != nullptr) old->DropReference();
}

void DropAll(std::vector<Object*>* list) {
    std::vector<Object*> held;
    held.swap(*list);
    for (Object* object : held) object->DropReference();
}

bool Contains(const std::vector<Object*>& list, const Object* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

Object* Player() {
    Game* game = g_game;
    return game != nullptr ? game->m_player : nullptr;
}

float XYDistanceSquared(Object* a, Object* b) {
    float p[3], q[3];
    a->GetLocation(p);
    b->GetLocation(q);
    const float dx = q[0] - p[0], dy = q[1] - p[1];
    return dx * dx + dy * dy;
}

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
    static const int32_t kDefaults[kTroopKinds] = {1, 1, 0, 1, 0, 0};
    m_total = 0;
    for (int i = 0; i < kTroopKinds; ++i) {
        props.Int(kTroopCounts[i], kDefaults[i], &m_troops[i]);
        // A negative count from the data means none of that kind.
        if (m_troops[i] < 0) m_troops[i] = 0;
        m_total += m_troops[i];
    }
    props.Tag("marker_tag_min", 0, &m_markerTagMin);
    props.Tag("marker_tag_max", 0, &m_markerTagMax);
    props.Tag("priority_target_tag_min", 0, &m_priorityTagMin);
    props.Tag("priority_target_tag_max", 0, &m_priorityTagMax);
    props.Tag("alert_group", 0, &m_alertGroup);
    props.Float("min_spawn_distance", 0.0f, &m_minDistance);
    SetVisible(false);
    if (AlarmGeneratorController::Get() == nullptr)
        CreateObject("alarm_generator_controller", "grunt", System(), nullptr, GetSpawnFlags(), nullptr, nullptr,
                     nullptr, 0, OBJECT_TYPE_NONE, 0);
}

void AlarmGenerator::PostInit() {
    Object::PostInit();
    SetKeyframed(true);
}

void AlarmGenerator::OnMissionStart() {
    Object::OnMissionStart();
    m_initialized = 0;
}

void AlarmGenerator::Update() {
    if (m_initialized != 0) return;
    if (AlarmGeneratorController* controller = AlarmGeneratorController::Get()) {
        controller->Register(this);
        m_initialized = 1;
    }
}

int32_t AlarmGenerator::TroopKindFor(int32_t k) const {
    int32_t sum = 0;
    for (int32_t kind = 0; kind < kTroopKinds; ++kind) {
        sum += m_troops[kind];
        if (sum >= k) return kind;
    }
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

AlarmGeneratorController::~AlarmGeneratorController() {
    if (s_controller == this) s_controller = nullptr;
    ClearAll();
}

void AlarmGeneratorController::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                                    const void* propertyTable, const void* const* instanceValues) {
    Object::Init(objectTemplate, placement, propertyTable, instanceValues);
    s_controller = this;
    ClearAll();
    m_data = AlarmGeneratorControllerData{};
    m_cullTimer = 5.0f + float(KIV_RandValue()) * 5.0f / 16384.0f;
    ArmSpawnTimer(true);
    GenericAIObject::HideObject(this);
}

void AlarmGeneratorController::PostInit() {
    Object::PostInit();
    // Hidden and colliding with nothing, it must not fall out of the world.
    SetKeyframed(true);
}

void AlarmGeneratorController::ClearAll() {
    DropAll(&m_data.m_maxDistList);
    DropAll(&m_data.m_aiList);
    DropAll(&m_data.m_generatorList);
    for (Object*& used : m_data.m_lastUsed) HoldIn(used, nullptr);
}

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
    DropAll(&m_data.m_generatorList);
    ArmSpawnTimer(true);
}

void AlarmGeneratorController::Register(AlarmGenerator* generator) {
    if (generator == nullptr || Contains(m_data.m_generatorList, generator)) return;
    generator->AddReference();
    m_data.m_generatorList.push_back(generator);
}

void AlarmGeneratorController::Remove() {
    ClearAll();
    if (s_controller == this) s_controller = nullptr;
    Object::Remove();
}

void AlarmGeneratorController::Prune() {
    // Dead troops and generators leave the lists (their references go).
    for (std::vector<Object*>* list : {&m_data.m_aiList, &m_data.m_maxDistList, &m_data.m_generatorList}) {
        std::vector<Object*> dead;
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&](Object* o) {
                                       if (!o->IsDead()) return false;
                                       dead.push_back(o);
                                       return true;
                                   }),
                    list->end());
        for (Object* o : dead) o->DropReference();
    }
}

bool AlarmGeneratorController::PlayerSees(Object* object) {
    Object* player = Player();
    if (player == nullptr || object == nullptr) return false;
    if (!player->IsInViewCone(object, 180.0f)) return false;
    KIV_Matrix eye;
    Object::GetBoneTransform(player, "ref_hit_01", &eye, true, nullptr, nullptr, true, 0, false);
    const float to[3] = {eye.m[3], eye.m[7], eye.m[11]};
    float from[3];
    object->GetLocation(from);
    from[2] = to[2];
    float direction[3] = {to[0] - from[0], to[1] - from[1], 0.0f};
    const float distance = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    if (!(distance > 0.0f)) return true;
    direction[0] /= distance;
    direction[1] /= distance;
    RayCastQuery query(true);
    std::copy(from, from + 3, query.m_start);
    std::copy(direction, direction + 3, query.m_direction);
    query.m_length = distance + 5.0f;
    query.m_hitLevelGeometry = 0;
    query.IgnoreListTrees(System() != nullptr ? System()->GetList(OBJLIST_AI) : nullptr);
    // The ray ends at the player: the player itself hides nothing.
    query.IgnoreObjectTree(player);
    query.IgnoreObjectTree(object);
    query.IncludeList(System() != nullptr ? System()->GetList(OBJLIST_TARGETS_12) : nullptr);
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
    const std::vector<Object*> troops = m_data.m_maxDistList;
    for (Object* troop : troops) troop->AddReference();
    for (Object* troop : troops) {
        if (!troop->IsDead() && XYDistanceSquared(player, troop) > limit * limit && !PlayerSees(troop)) {
            DamageRecord record{};
            record.flags = DAMAGE_LEFT_WORLD;
            record.part = -1;
            record.amount = troop->GetHealth();
            troop->Kill(&record);
        }
    }
    for (Object* troop : troops) troop->DropReference();
}

AlarmGenerator* AlarmGeneratorController::ChooseGenerator() {
    Game* game = g_game;
    Object* player = Player();
    if (game == nullptr || player == nullptr) return nullptr;
    const float limit = 0.75f * game->m_aiGlobals.alarmAIMaxDistance;
    AlarmGenerator* best = nullptr;
    AlarmGenerator* fallback = nullptr;
    float bestD = 0.0f;
    for (Object* object : m_data.m_generatorList) {
        auto* generator = static_cast<AlarmGenerator*>(object);
        if (generator->IsDead()) continue;
        const float d = XYDistanceSquared(player, generator);
        const float minimum = generator->m_minDistance;
        if (minimum > 0.0f && d < minimum * minimum) continue;
        if (generator->m_distanceLimit != 0 && d > limit * limit) continue;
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
    Object** at = std::find(std::begin(m_data.m_lastUsed), end, static_cast<Object*>(fallback));
    Object* taken = *at;
    for (; at + 1 < end; ++at) *at = *(at + 1);
    *(end - 1) = nullptr;
    // The fallback stays referenced by the generator list while it is chosen.
    taken->DropReference();
    return fallback;
}

Object* AlarmGeneratorController::SpawnTroop(AlarmGenerator* generator) {
    if (generator == nullptr) return nullptr;
    Game* game = g_game;
    KIV_Matrix placement;
    GetBoneTransform(generator, "ref_spawn_00", &placement, true, nullptr, nullptr, true, 0, false);
    const int32_t k = int32_t((int64_t(generator->m_total) * KIV_RandValue()) >> 15) + 1;
    const int32_t kind = generator->TroopKindFor(k);
    Object* made = nullptr;
    if (kind < 0) {
        KIV_DebugPrint("Generator : unkown troop type");
    } else {
        made = CreateObject(nullptr, kTroopTemplates[kind], System(), &placement, GetSpawnFlags(), nullptr,
                            nullptr, nullptr, 0, kTroopTypeHint, 0);
        auto* troop = dynamic_cast<GenericAIObject*>(made);
        if (made != nullptr && game != nullptr) ++game->m_missionInfo.stats[1];
        if (troop != nullptr && DebugChannel_IsActive()) {
            char line[96];
            std::snprintf(line, sizeof(line), "alarm spawn %s seen %d", kTroopTemplates[kind],
                          PlayerSees(troop) ? 1 : 0);
            DebugChannel_Note(line);
        }
        if (troop != nullptr) {
            if (kind == AlarmGenerator::TROOP_JUMPER_CAPTAIN) troop->SetJetpack(true);
            if (kind == AlarmGenerator::TROOP_ROCKET_CAPTAIN)
                if (auto* captain = dynamic_cast<CaptainObject*>(troop)) captain->SetupRocketLauncher();
            troop->ExitToAlarm(generator->m_markerTagMin, generator->m_markerTagMax,
                               int32_t(generator->m_alertGroup), generator);
            troop->SetPriorityTags(generator->m_priorityTagMax, generator->m_priorityTagMin);
            troop->AddReference();
            m_data.m_aiList.push_back(troop);
            if (generator->m_distanceLimit != 0) {
                troop->AddReference();
                m_data.m_maxDistList.push_back(troop);
            }
        }
    }
    // The generator becomes the newest of the last used.
    Object* oldest = m_data.m_lastUsed[2];
    m_data.m_lastUsed[2] = m_data.m_lastUsed[1];
    m_data.m_lastUsed[1] = m_data.m_lastUsed[0];
    generator->AddReference();
    m_data.m_lastUsed[0] = generator;
    if (oldest != nullptr) oldest->DropReference();
    return made;
}

void AlarmGeneratorController::ReportTroops() {
    if (!DebugChannel_IsActive()) return;
    Game* game = g_game;
    const int32_t alive = int32_t(m_data.m_aiList.size());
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
    // 3
    m_data.m_timer -= dt;
    if (m_data.m_timer > 0.0f) return;
    if (int32_t(m_data.m_aiList.size()) < game->m_missionInfo.alarmGeneratorMaxTroops)
        SpawnTroop(ChooseGenerator());
    ArmSpawnTimer(false);
    ReportTroops();
}
