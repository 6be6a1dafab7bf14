#include "game/objects/object_system.h"

#include <strings.h>

#include <algorithm>

#include "engine/anim/anm_skin.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/generic_ai_object.h"
#include "game/effects/fx_system.h"
#include "game/level/level_assets.h"
#include "game/level/level_manager.h"
#include "game/objects/object_template.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/render/camera_system.h"
#include "game/render/render_system.h"
#include "game/ui/message_lines.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"

namespace {

// The nodes in each chunk of a list's own pool.
constexpr uint32_t kListNodesPerChunk = 256;

// The work on each object of the update's walk starts by waiting for its
// record, then for its animation cache, to come in from memory. While one
// object is worked on, the record of the one after next is asked for (the
// object and a character's members: characters are most of the walk and its
// largest records), and the animation cache of the next one, whose record was
// asked for a step before (read only from a live node: a member of the list).
constexpr size_t kProcessPrefetchBytes = std::max(sizeof(Object), sizeof(GenericAIObject));

void PrefetchForProcess(KIV_List* list, const KIV_ListIterator& walk) {
    KIV_ListNode* next = walk.m_current != nullptr ? list->GetNext(walk.m_current) : nullptr;
    if (next == nullptr) return;
    const auto* following = static_cast<const Object*>(next->value);
    if (following != nullptr && next->removed == KIV_NODE_LIVE) __builtin_prefetch(following->GetAnimInstance());
    ObjectSystem::PrefetchAhead(list, walk, kProcessPrefetchBytes);
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SaveTableEntry ObjectSystem::CLASSP(ObjectSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ObjectSystem), 1, nullptr, "ObjectSystem"},
    {SAVE_OBJECT_LIST, uint32_t(offsetof(ObjectSystem, m_lists)), sizeof(KIV_List*), OBJLIST_COUNT, nullptr,
     "m_lists"},
    {SAVE_OBJECT_LIST, uint32_t(offsetof(ObjectSystem, m_referenceList)), sizeof(KIV_List*), 1, nullptr,
     "m_referenceList"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

bool IsTurretMission() {
    Game* game = g_game;
    return game != nullptr && game->m_player != nullptr && game->m_missionInfo.startInTurretTag != 0;
}

ObjectSystem::ObjectSystem() {
    Game* game = g_game;
    KIV_PoolDesc* pool = game != nullptr ? game->GetListNodePool() : nullptr;
    // Every frame walks the lists, the all-objects list several times over:
    // each has nodes of its own, which lie together in memory, rather than
    // nodes of the shared pool, which lie among every other small record.
    for (KIV_List*& list : m_lists) list = new KIV_List(nullptr, kListNodesPerChunk);
    m_referenceList = new KIV_List(pool);
    m_forceQueue = new ApplyForceAction(OBJECT_FORCE_QUEUE_SIZE);
    RegisterTypes();
}

ObjectSystem::~ObjectSystem() {
    UnloadLevel();
    delete m_forceQueue;
    m_forceQueue = nullptr;
    // Whatever is still held at the very end goes with its system: nothing can
    // release it any more.
    uint32_t left = 0;
    for (KIV_List* list : {m_lists[OBJLIST_RELEASED], m_referenceList}) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            ++left;
            DestroyObject(static_cast<Object*>(value));
        }
    }
    if (left != 0) KIV_DebugPrint("ObjectSystem: %u objects were still referenced at shutdown\n", left);
    for (KIV_List*& list : m_lists) {
        delete list;
        list = nullptr;
    }
    delete m_referenceList;
    m_referenceList = nullptr;
}

// --- Update --------------------------------------------------------------------------------------

void ObjectSystem::Update(float dt) {
    Game* game = g_game;
    m_updating = true;
    const bool paused = game != nullptr && game->IsPaused();
    KIV_List* list = m_lists[paused ? OBJLIST_PAUSED : OBJLIST_ALL];
    if (!paused && game != nullptr && game->m_camera != nullptr) game->m_camera->Update(dt);

    {
        FrameCostScope physics(FRAME_COST_PHYSICS);
        UpdateContactMemory(dt);
    }

    {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(value);
            PrefetchForProcess(list, it);
            object->Process();
            KillIfOutsideWorld(object);
        }
    }

    {
        FrameCostScope physics(FRAME_COST_PHYSICS);
        AddWaitingBodies();
        UpdateAnchors(list);
    }
    DestroyReleased();
    m_updating = false;
}

void ObjectSystem::PrefetchAhead(KIV_List* list, const KIV_ListIterator& walk, size_t bytes) {
    KIV_ListNode* next = list != nullptr && walk.m_current != nullptr ? list->GetNext(walk.m_current) : nullptr;
    KIV_ListNode* after = next != nullptr ? list->GetNext(next) : nullptr;
    if (after == nullptr) return;
    __builtin_prefetch(after->next);
    const auto* record = static_cast<const char*>(after->value);
    if (record == nullptr) return;
    for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(record + offset);
}

void ObjectSystem::UpdateContactMemory(float dt) {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_AI_CONTACT], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        // Characters keep the memory; anything else on the list has none to keep.
        auto* character = dynamic_cast<GenericAIObject*>(static_cast<Object*>(value));
        PhysicsWorld* world = GamePhysics();
        if (character == nullptr || character->GetBody() == nullptr || world == nullptr ||
            !world->IsBodyActive(character->GetBody()))
            continue;
        Object* touched = nullptr;
        float normal[3] = {};
        const char* material = nullptr;
        if (character->GetContact(&touched, normal, &material, 0.0f)) {
            character->RememberContact(touched, normal, material, CONTACT_MEMORY_SECONDS);
        } else {
            AIContactMemory& memory = character->GetContactMemory();
            memory.timer -= dt;
            if (memory.timer <= 0.0f) character->ForgetContact();
        }
    }
}

void ObjectSystem::KillIfOutsideWorld(Object* object) {
    if (object->GetBody() == nullptr || object->IsDead() || (object->GetFlags() & OBJ_INERT) != 0) return;
    float at[3];
    object->GetLocation(at);
    const bool outside = at[0] < -WORLD_BOX_XY || at[0] > WORLD_BOX_XY || at[1] < -WORLD_BOX_XY ||
                         at[1] > WORLD_BOX_XY || at[2] < WORLD_BOX_Z_MIN || at[2] > WORLD_BOX_Z_MAX;
    if (!outside || !object->IsBodyInWorld()) return;
    DamageRecord record{};
    record.flags = DAMAGE_LEFT_WORLD;
    object->Kill(&record);
    if (object->IsAlive()) {
        static const float kStill[3] = {0.0f, 0.0f, 0.0f};
        object->SetKeyframed(true);
        object->SetLinearVelocity(kStill);
    }
}

void ObjectSystem::AddWaitingBodies() {
    KIV_List* list = m_lists[OBJLIST_BODIES_TO_ADD];
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        PhysicsWorld* world = GamePhysics();
        // AddBody leaves a missing body or one already in the world alone.
        if ((object->GetFlags() & (OBJ_OUT_OF_WORLD | OBJ_INERT)) == 0 && world != nullptr)
            world->AddBody(object->GetBody());
        object->RemoveFromList(list);
    }
}

void ObjectSystem::UpdateAnchors(KIV_List* list) {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if ((object->GetFlags() & OBJ_ANCHOR) != 0 && (object->HasContact() || IsTurretMission()))
            object->AttachAnchor();
        else
            object->DetachAnchor();
    }
}

void ObjectSystem::DestroyObject(Object* object) {
    delete object;
}

void ObjectSystem::DestroyReleased() {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_RELEASED], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        // Someone took the object back (a walk, a running step): it waits until they let go.
        if (object->GetRefCount() > 0) continue;
        DestroyObject(object);  // leaves list 0 itself; the walk holds its node
    }
}

bool ObjectSystem::IsSystemList(const KIV_List* list) const {
    if (list == nullptr) return false;
    for (const KIV_List* own : m_lists)
        if (own == list) return true;
    return false;
}

// --- Reference list --------------------------------------------------------------------------

void ObjectSystem::AddToReferenceList(Object* object) {
    if (object != nullptr && m_referenceList->Contains(object) == nullptr) m_referenceList->AddTail(object);
}

bool ObjectSystem::IsOnReferenceList(Object* object) {
    return object != nullptr && m_referenceList->Contains(object) != nullptr;
}

void ObjectSystem::TakeOffReferenceList(Object* object) {
    if (object != nullptr) m_referenceList->Remove(object);
}

// --- Level unload ----------------------------------------------------------------------------

void ObjectSystem::UnloadLevel() {
    Game* game = g_game;
    {
        m_unloading = true;
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
             value = KIV_ListIterator::Next(&it))
            static_cast<Object*>(value)->Remove();
        m_unloading = false;
    }
    if (game != nullptr) {
        if (game->m_camera != nullptr) game->m_camera->Reset();
        if (game->m_messageLines != nullptr) game->m_messageLines->Clear();
        if (game->m_fx != nullptr) game->m_fx->KillAll();
    }
    // Queued forces hold their objects: they all end with the level.
    if (m_forceQueue != nullptr) m_forceQueue->ReleaseAll();
    DestroyReleased();
    // Members of the other lists leave them properly, so their own records stay true.
    for (int index = OBJLIST_ALL; index < OBJLIST_COUNT; ++index) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(m_lists[index], &it); value != nullptr;
             value = KIV_ListIterator::Next(&it))
            static_cast<Object*>(value)->RemoveFromList(m_lists[index]);
        m_lists[index]->Clear();
    }
    // Removed objects still referenced leave the reference list; when their
    // holders let go they are released and destroyed as usual.
    m_referenceList->Clear();
    UnloadAssetTables();
    m_templates = nullptr;
    m_templateCount = 0;
}

// --- Finders ---------------------------------------------------------------------------------

Object* ObjectSystem::FindObjectByInstance(uint32_t instanceNumber) {
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->GetInstanceNumber() == instanceNumber) {
            KIV_ListIterator::Stop(&it);
            return object;
        }
    }
    return nullptr;
}

Object* ObjectSystem::FindObjectByTemplateName(const char* name) {
    if (name == nullptr) return nullptr;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_lists[OBJLIST_ALL], &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (strcasecmp(object->GetTemplateName(), name) == 0) {
            KIV_ListIterator::Stop(&it);
            return object;
        }
    }
    return nullptr;
}

// --- Save ids --------------------------------------------------------------------------------

uint32_t ObjectSystem::CheckSaveIds(SaveIdProblem* problems, uint32_t capacity) {
    uint32_t count = 0;
    std::unordered_map<uint32_t, Object*> placed;
    auto report = [&](Object* object, Object* other) {
        if (other == nullptr)
            KIV_DebugPrint("Save id of %s (template %u, type %d, instance %u) does not fit its bits\n",
                           object->GetTemplateName(), GetTemplateIndex(object->GetTemplate()),
                           object->GetTypeId(), unsigned(object->GetInstanceNumber()));
        else
            KIV_DebugPrint("Save id of %s (instance %u) is the same as that of %s (instance %u)\n",
                           object->GetTemplateName(), unsigned(object->GetInstanceNumber()),
                           other->GetTemplateName(), unsigned(other->GetInstanceNumber()));
        if (problems != nullptr && count < capacity) problems[count] = {object, other};
        ++count;
    };
    for (KIV_List* list : {m_lists[OBJLIST_ALL], m_referenceList}) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(value);
            if (object->IsSaveExcluded()) continue;
            uint32_t id = 0;
            if (!Object::PackSaveId(GetTemplateIndex(object->GetTemplate()), uint32_t(object->GetTypeId()),
                                    object->GetInstanceNumber(), &id)) {
                report(object, nullptr);
                continue;
            }
            // Placed instances are found again by their ids when a game is restored.
            if (object->GetInstanceNumber() == 0) continue;
            auto [slot, added] = placed.emplace(id, object);
            if (!added) report(object, slot->second);
        }
    }
    return count;
}

// --- Behaviour registry ------------------------------------------------------------------------

// RegisterTypes is in object_factory.cpp, with the factory's tables.

bool ObjectSystem::RegisterType(const char* behaviourName, uint32_t typeId) {
    if (behaviourName == nullptr) return false;
    return HashTree::Insert(HashName(behaviourName), typeId, &m_registry) != nullptr;
}

uint32_t ObjectSystem::FindTypeId(const char* behaviourName) const {
    if (behaviourName == nullptr) return 0;
    return HashTree::Find(&m_registry, HashName(behaviourName));
}

// --- Templates -------------------------------------------------------------------------------

ObjectTemplate* ObjectSystem::GetTemplateByIndex(uint32_t index) const {
    if (index == 0 || index > m_templateCount || m_templates == nullptr) return nullptr;
    return &m_templates[index - 1];
}

uint32_t ObjectSystem::GetTemplateIndex(const ObjectTemplate* record) const {
    if (record == nullptr || m_templates == nullptr) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(record), base = reinterpret_cast<uintptr_t>(m_templates);
    if (at < base || (at - base) % sizeof(ObjectTemplate) != 0) return 0;
    const uintptr_t index = (at - base) / sizeof(ObjectTemplate);
    return index < m_templateCount ? uint32_t(index + 1) : 0;
}

// --- Skins -----------------------------------------------------------------------------------

// The four texture slots of a mesh part belong to its render mode, which the
// render system makes; parts without one have no slot to swap.
void ObjectSystem::ReplaceSkinTexture(GFX_Texture* newTexture, GFX_Texture* oldTexture) {
    if (newTexture == oldTexture || oldTexture == nullptr || m_skins == nullptr) return;
    for (uint32_t i = 0; i < m_skinCount; ++i) {
        ANM_ForEachSkinMesh(m_skins[i], [&](ANM_SkinMesh* mesh, const char*) {
            ANM_Primitive* parts = mesh->primitives.Get();
            for (uint32_t p = 0; parts != nullptr && p < mesh->primitiveCount; ++p)
                RenderSystem::ReplacePartTexture(&parts[p], newTexture, oldTexture);
        });
    }
}

// Device loss releases every loaded skin's vertex and index buffers; the
// reset registers them again and checks their parts' texture channels again.
void ObjectSystem::RestoreDeviceResources(bool release, bool recreate) {
    for (uint32_t i = 0; m_skins != nullptr && i < m_skinCount; ++i) {
        if (release) RegisterSkinGeometry(m_skins[i], false);
        if (recreate) RegisterSkinGeometry(m_skins[i], true);
    }
}
