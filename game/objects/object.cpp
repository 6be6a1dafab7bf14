/*
 * Sets up and tears down the state that game objects share, runs their frame step and gives the
 * default answers that derived classes override. Process drives a frame: animation first, then the
 * lock step, then notes and Update, with a reference held throughout. List membership is kept on
 * both sides, the list holding the object and m_listList holding the list, so joins and leaves go
 * through AddToList and RemoveFromList or the destructor's sweep misses a list. Identity stays
 * empty from construction until SetIdentity, and save ids are built from it. The game and its
 * object system may be absent, so lookups through them can come back null.
 */
#include "game/objects/object.h"

#include <cmath>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/ai/pathing_grid.h"
#include "game/landscape/landscape_grid.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "game/render/shadow_texture.h"
#include "game/world/frame_cost.h"
#include "platform/physkit/pk_body.h"
#include "game/world/game.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"

namespace {

// Null without a game or an object system; callers test for it before they use the list.
KIV_List* SystemList(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

KIV_PoolDesc* ListNodePool() {
    Game* game = g_game;
    return game != nullptr ? game->GetListNodePool() : nullptr;
}

}  // namespace

ObjectSystem* Object::System() {
    Game* game = g_game;
    return game != nullptr ? game->m_objects : nullptr;
}

// --- Lifecycle ---------------------------------------------------------------------------

Object::Object() {
    // The record starts zeroed; the members below get the values the object
    // code expects of a newly made object before the factory fills its identity.
    std::memset(m_refAnimName, 0, sizeof(m_refAnimName));
    // A new object is held by nobody; each holder adds its own reference.
    m_refCount = 0;
    m_rayStamps[0] = m_rayStamps[1] = 0;
    std::memset(&m_lockInfo, 0, sizeof(m_lockInfo));
    m_ragdollBodies = nullptr;
    m_body = nullptr;
    m_anchorConstraint = nullptr;
    m_speedTrapShape = nullptr;
    m_stamp = 0;
    m_nodeCount = 0;
    m_nodes = nullptr;
    m_modelBinding = nullptr;
    InitAnimChannels();
    m_morph = m_morphLinear = m_morphTime = 0.0f;
    // Process compares this with the game time, so -1 keeps the first call from being taken for a
    // repeat.
    m_processStamp = -1.0f;
    m_listList = nullptr;
    m_originOffset[0] = m_originOffset[1] = m_originOffset[2] = 0.0f;
    KIV_Matrix::SetIdentity(m_originTransform);
    KIV_Matrix::SetIdentity(m_originTransformScaled);
    m_transformStamp = -1.0f;
    m_lod = 0;
    m_falloff = 1.0f;
    m_scale[0] = m_scale[1] = m_scale[2] = 1.0f;
    m_scaleIndex = -1;
    m_density = 0.0f;
    m_tag = 0;
    m_spawnFlags = 0;
    m_instanceNumber = 0;
    // Both force indices start at -1, the value QueueForce answers when nothing was queued and
    // CancelForce gives back to be stored.
    m_turnForceIndex = -1;
    m_moveForceIndex = -1;
    std::memset(m_deathFx, 0, sizeof(m_deathFx));
    std::memset(m_husk, 0, sizeof(m_husk));
    m_shadowTexture = nullptr;
    m_shadowExponent = 7;
    m_shadowBlur = 0;
    m_shadowFlags = 0;
    m_shadowFactor = m_initialShadowFactor = 0.0f;
    m_shadowMinRadius = m_shadowMaxRadius = 0.0f;
    std::memset(&m_sceneManagement, 0, sizeof(m_sceneManagement));
    m_animInstance = nullptr;
    m_ownsAnimInstance = false;
    m_layerCount = 0;
    m_advancedChannels = 0;
    std::memset(m_layers, 0, sizeof(m_layers));
    m_template = nullptr;
    m_typeId = 0;
    m_hkSimulateCollisionGroupBackup = 0;
    m_hkSimulatePinnedBackup = 0;
    m_hkSimulateEnable = 0;
    // With no flag set the object counts as visible, and Process runs its animation and lock step
    // but neither notes nor Update until OBJ_POST_INIT is set.
    m_flags = 0;
    std::memset(&m_path, 0, sizeof(m_path));
    // At health 0 IsDead answers true, so a new object counts as dead until it is given health.
    m_curHealth = m_maxHealth = 0.0f;
    m_collisionRadius = 0.0f;
}

// Runs only from ObjectSystem once the object is released and nobody holds it.
// Derived classes give back what they own in Remove, which every object reaches.
Object::~Object() {
    // A shadow texture bound to the object goes back to its pool.
    if (m_shadowTexture != nullptr) m_shadowTexture->SetCaster(nullptr);
    // An object destroyed while the landscape grid still links it (or has it
    // queued) would leave the grid pointing at freed memory.
    if (Game* game = g_game; game != nullptr && game->m_landscapeGrid != nullptr)
        game->m_landscapeGrid->RemoveObject(this);
    // The lists hold plain pointers to the object, so it must leave them before its memory goes.
    // The sweep reads m_listList, which is why that is deleted only further down.
    RemoveFromAllLists();
    ReleaseReferences(this);
    // A lock still held here would pin its parent forever.
    Unlock();
    PathingGrid::ReleaseObjectPath(this);
    // An own node cache goes with the object; a group's stays with the level.
    if (m_ownsAnimInstance) ANM_DestroyCache(m_animInstance);
    m_animInstance = nullptr;
    m_ownsAnimInstance = false;
    delete m_listList;
    m_listList = nullptr;
    // The anchor constraint holds the main body to the world, so it goes before the body it is
    // attached to.
    DetachAnchor();
    ReleaseRagdollBodies(m_ragdollBodies);
    m_ragdollBodies = nullptr;
    ReleaseRigidBody(m_body);
    m_body = nullptr;
    m_speedTrapShape = nullptr;
}

// The template is kept by pointer and must outlive the object's use of it. Nothing is checked
// against the save id's field widths here; HasPackableSaveId answers that.
void Object::SetIdentity(const ObjectTemplate* objectTemplate, int32_t typeId, uint16_t spawnFlags,
                         uint16_t instanceNumber) {
    m_template = objectTemplate;
    m_typeId = typeId;
    m_spawnFlags = spawnFlags;
    m_instanceNumber = instanceNumber;
    // Numbers of objects made at run time start above every instance number.
    static uint32_t nextRunTimeNumber = 0x10000;
    // An object placed with instance number 12 reports as 12; the first one with number 0 gets
    // 65536 and the next 65537, beyond what the 16-bit instance number can hold.
    m_debugNumber = instanceNumber != 0 ? instanceNumber : nextRunTimeNumber++;
}

// --- Save ----------------------------------------------------------------------------------

bool Object::PackSaveId(uint32_t templateIndex, uint32_t typeId, uint32_t instanceNumber, uint32_t* id) {
    // A field wider than its bits would spill into its neighbour (two objects
    // sharing an id) or, for the instance number, up to the singleton bit.
    if (templateIndex >= (1u << SAVE_ID_TEMPLATE_BITS) || typeId >= (1u << SAVE_ID_TYPE_BITS) ||
        instanceNumber >= (1u << SAVE_ID_INSTANCE_BITS)) {
        // A refused id is written as 0, the value GetSaveId also answers for an object that is not
        // saved. A null id asks only whether the fields fit.
        if (id != nullptr) *id = 0;
        return false;
    }
    // The template takes bits 0 to 8, the type bits 9 to 17 and the instance bits 18 to 27.
    // Template 3, type 2 and instance 5 give 3 + 1024 + 1310720 = 1311747.
    if (id != nullptr)
        *id = templateIndex | (typeId << SAVE_ID_TEMPLATE_BITS) |
              (instanceNumber << (SAVE_ID_TEMPLATE_BITS + SAVE_ID_TYPE_BITS));
    return true;
}

namespace {

// The flag or membership of a single one of these lists is enough to exclude the object. Lists
// that cannot be found are skipped, so without an object system the flag alone decides.
bool IsUnsavedObject(Object* object) {
    if ((object->GetFlags() & OBJ_NOT_SAVED) != 0) return true;
    static const int kUnsavedLists[] = {OBJLIST_RELEASED, OBJLIST_HUD, OBJLIST_FX_SYSTEM, OBJLIST_UI_LEVEL};
    for (int index : kUnsavedLists) {
        KIV_List* list = SystemList(index);
        if (list != nullptr && object->IsInList(list)) return true;
    }
    return false;
}

}  // namespace

bool Object::IsSaveExcluded() {
    return IsUnsavedObject(this);
}

namespace {

// Falls back to 0 without an object system, so save ids tell templates apart only while the system
// exists.
uint32_t TemplateIndexOf(const ObjectTemplate* record) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetTemplateIndex(record) : 0;
}

}  // namespace

// A negative type id becomes a huge unsigned value in the cast and so fails the range check, as
// does an instance number above 1023.
bool Object::HasPackableSaveId() const {
    return PackSaveId(TemplateIndexOf(m_template), uint32_t(m_typeId), m_instanceNumber, nullptr);
}

// Answers 0 both for an excluded object and for one whose fields do not fit; only the second case
// is reported on the debug channel.
uint32_t Object::GetSaveId() {
    if (IsUnsavedObject(this)) return 0;
    uint32_t id = 0;
    if (!PackSaveId(TemplateIndexOf(m_template), uint32_t(m_typeId), m_instanceNumber, &id)) {
        // Saving it under a clipped id would make it another object on restore.
        KIV_DebugPrint("Object %s (type %d, instance %u) has no save id that fits; not saved\n",
                       GetTemplateName(), m_typeId, unsigned(m_instanceNumber));
        return 0;
    }
    return id;
}

const SaveTableEntry* Object::GetSaveTable() {
    return CLASSV(Object);
}

// The four save operations are in object_save.cpp.

// --- Configuration -----------------------------------------------------------------------

// Init, the property readers and GetModelVariant are in object_config.cpp.

void Object::PostInit() {}
void Object::OnMissionStart() {}
void Object::OverrideTexture(void*) {}

// The base reads no arguments and leaves the token index alone. An override has to move the index
// past what it reads, since the following command of the note is taken from there.
void Object::OnAnimEvent(const void*, const char*, const void*, int32_t*) {}

bool Object::OnTrigger(Object*, uint32_t) {
    return false;
}

// --- Processing ------------------------------------------------------------------------------

void Object::Process() {
    const float now = g_kivClock.now;
    if (m_processStamp == now) return;
    // Stamped before any work, so a nested call from inside the step returns at once.
    // InvalidateProcessStamp allows another run at the same game time.
    m_processStamp = now;
    // IsCharacter is asked only while cost sections are switched on; otherwise the time goes to
    // FRAME_COST_OTHER.
    FrameCostScope own(g_frameCostSections && IsCharacter() ? FRAME_COST_AI : FRAME_COST_OTHER);
    // The running step holds the object, so nothing it calls can destroy it.
    ++m_refCount;
    if (m_template != nullptr) {
        const ObjectDef* def = m_template->m_objdef.Get();
        // Without an objdef or levels of detail there is no level choice and no animation step,
        // and OBJ_DRAWN keeps its value.
        if (def != nullptr && def->m_lodCount > 0) {
            FrameCostScope animation(FRAME_COST_ANIM);
            SelectLod();
            m_flags &= ~OBJ_DRAWN;
            UpdateAnimation(this, g_kivClock.dt, false);
        }
    }
    // Runs before the notes and Update, so both find the object where its parent has carried it.
    // Unlike them it is not limited to living objects.
    UpdateLockTransform();
    if (IsAlive() && (m_flags & OBJ_POST_INIT) != 0) {
        if (m_template != nullptr) FireChannelNotes(this);
        // A note can carry a kill command, so the object is asked again before Update runs.
        if (IsAlive()) {
            Update();
            // Comes after Update so that it sees the animation changes Update made. Life is not
            // asked again here; the reference taken above keeps the object valid if Update ended
            // it.
            if (m_template != nullptr) FireRestartNotes(this);
        }
    }
    // Every path after the increment has to reach this line, or the count would stay too high and
    // the object could not be released. If the step ended its life and nobody else holds it, this
    // drop hands it to the released list.
    DropReference();
}

bool Object::CollidesWithSelf() {
    return false;
}

bool Object::IsPlayer() {
    return false;
}

// --- Movement and collision answers ----------------------------------------------------------

void Object::GetAudioInfo(float* location, float* velocity, uint32_t*) {
    Game* game = g_game;
    // While the game is paused neither output is written, so the caller's values stay as they
    // were.
    if (game != nullptr && game->IsPaused()) return;
    if (velocity != nullptr) {
        PhysicsWorld* world = GamePhysics();
        // The velocity is zero for an object without a body, or when there is no physics world.
        if (m_body != nullptr && world != nullptr)
            world->GetBodyLinearVelocity(m_body, velocity);
        else
            velocity[0] = velocity[1] = velocity[2] = 0.0f;
    }
    if (location != nullptr) GetInstanceLocationRagDoll(location);
}

// Each output may be null. IsMoving asks for b alone, so a class that reports a positive b counts
// as moving.
void Object::GetMoveSpeeds(float* a, float* b, float* c) {
    if (a != nullptr) *a = 0.0f;
    if (b != nullptr) *b = 0.0f;
    if (c != nullptr) *c = 1.0f;
}

float Object::GetMovePower() {
    return 0.0f;
}

float Object::GetFacingBlend() {
    return 1.0f;
}

void Object::GetAntiGravity(float* out) {
    if (out != nullptr) *out = 0.0f;
}

bool Object::ShouldCollide(Object*) {
    return true;
}

uint32_t Object::GetCollisionGroup() {
    return 0;
}

void Object::OnContactRemoved(Object*, const float*, const float*) {}
void Object::OnCollision(Object*, const float*, const float*, int32_t) {}
bool Object::WantsCollisionReports() const {
    return false;
}
void Object::OnTriggerVolume(bool, Object*) {}

void Object::Update() {}

uint32_t Object::GetDrawFlags() {
    return 0;
}

bool Object::KeepsMaterialLook() {
    // Without the fade flag the falloff is not looked at: 0.5 still answers true. With the flag,
    // 0.5 answers false, and 1.0 answers true only when GetDrawFlags is 0.
    return (m_flags & OBJ_HAS_FADE) == 0 || (m_falloff >= 1.0f && GetDrawFlags() == 0);
}

void Object::OnHitBy(void*, void*, void*) {}

// --- Sides -----------------------------------------------------------------------------------

bool Object::CanHurtOwnSide() {
    return false;
}

bool Object::IsPlayerSide() {
    return false;
}

bool Object::IsEnemySide() {
    // Follows IsPlayerSide, so overriding that one alone keeps the two answers opposite. A class
    // that overrides neither counts as enemy side, and one that belongs to no side must override
    // this too.
    return !IsPlayerSide();
}

bool Object::HasFullShadowOffset() {
    return false;
}

// --- Visibility ------------------------------------------------------------------------------

void Object::SetVisible(bool visible) {
    // Keeps a repeated call from joining the visible list twice, as AddToList makes no such test
    // itself. An object that was never hidden already counts as visible, so showing it does
    // nothing here, list included.
    if (IsVisible() == visible) return;
    KIV_List* list = SystemList(OBJLIST_VISIBLE);
    if (visible) {
        m_flags &= ~OBJ_HIDDEN;
        if (list != nullptr) AddToList(list);
        // The scene flag mirrors OBJ_HIDDEN for the landscape grid, and setting it also queues the
        // object for rebinning.
        SetSceneFlags(true, SCENE_VISIBLE);
    } else {
        m_flags |= OBJ_HIDDEN;
        if (list != nullptr) RemoveFromList(list);
        SetSceneFlags(false, SCENE_VISIBLE);
    }
}

bool Object::AcceptsHold() {
    return false;
}

bool Object::BeginHold(Object*) {
    return false;
}

bool Object::IsCharacter() {
    return false;
}

bool Object::IsDefaultGameObject() {
    return false;
}

bool Object::IsBuilding() {
    return false;
}

bool Object::IsTargetable() {
    return false;
}

void Object::OnGrabRelease() {}

bool Object::OnGrabStart(float*) {
    return true;
}

void Object::OnGrabThrow(bool) {}
void Object::OnGrabFling(bool, const float*, void*) {}

// --- Lists -----------------------------------------------------------------------------------

void Object::AddToList(KIV_List* list) {
    if (list == nullptr) return;
    // Made on the first join, so a null m_listList means the object has joined no list through
    // here.
    if (m_listList == nullptr) m_listList = new KIV_List(ListNodePool());
    list->AddTail(this);
    m_listList->AddTail(list);
}

void Object::RemoveFromList(KIV_List* list) {
    if (list == nullptr) return;
    list->Remove(this);
    // The record goes together with the membership, so that RemoveFromAllLists does not visit a
    // list the object has already left.
    if (m_listList != nullptr) m_listList->Remove(list);
}

void Object::RemoveFromAllLists() {
    if (m_listList == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_listList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* list = static_cast<KIV_List*>(value);
        list->Remove(this);
        // Removes the entry the walk is standing on, so the loop relies on the iterator coping
        // with that. m_listList itself stays, empty, for later joins.
        m_listList->Remove(list);
    }
}

bool Object::IsInList(KIV_List* list) {
    if (list == nullptr || m_listList == nullptr) return false;
    // Either side can answer, so the shorter one is searched: an object in 3 lists asked about a
    // list of 200 looks through its own 3. This holds only while both sides are updated together.
    if (m_listList->GetCount() <= list->GetCount()) return m_listList->Contains(list) != nullptr;
    return list->Contains(this) != nullptr;
}

// --- State -----------------------------------------------------------------------------------

bool Object::IsDead() const {
    // An object at health 0 counts as dead here even while IsAlive is true. Process goes by
    // IsAlive, so such an object is still updated.
    return !IsAlive() || m_curHealth <= 0.0f;
}

bool Object::IsMoving() {
    // Preset in case an override writes nothing. OBJ_MOVABLE alone is enough for a true answer,
    // even when the object stands still.
    float b = 0.0f;
    GetMoveSpeeds(nullptr, &b, nullptr);
    return (m_flags & OBJ_MOVABLE) != 0 || b > 0.0f;
}

void Object::SetActorFlag(bool on) {
    SetFlags(OBJ_ACTOR, on);
}

// A removed object is never queued: it may be destroyed before the grid's
// next update would read it.
void Object::MarkSceneDirty() {
    Game* game = g_game;
    if (game != nullptr && game->m_landscapeGrid != nullptr && IsAlive())
        game->m_landscapeGrid->QueueRebin(this);
}

void Object::SetSceneFlags(bool on, uint32_t bits) {
    if (on)
        m_sceneManagement.flags |= bits;
    else
        m_sceneManagement.flags &= ~bits;
    // Queues the object even when the bits already had the wanted value.
    MarkSceneDirty();
}

const char* Object::GetTemplateName() const {
    // Gives an empty text instead of null, so the result can go straight into a %s format, as in
    // GetSaveId.
    if (m_template == nullptr) return "";
    const ObjectDef* def = m_template->m_objdef.Get();
    return def != nullptr ? def->m_name : "";
}

bool Object::GetTag(uint32_t* tag) const {
    // The tag is written even when it is 0, which means no tag; the result tells the two apart.
    if (tag != nullptr) *tag = m_tag;
    return m_tag != 0;
}

// --- Searches --------------------------------------------------------------------------------

Object* Object::FindByTag(KIV_List* list, uint32_t tag) {
    if (list == nullptr) list = SystemList(OBJLIST_ALL);
    if (list == nullptr) return nullptr;
    // If this object's own tag is 0 as well, the first other object without a tag matches.
    if (tag == 0) tag = m_tag;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object != this && object->m_tag == tag) {
            // Leaving a walk early calls Stop, while walks that run to their end do not. An early
            // exit added to another of these loops needs the same call.
            KIV_ListIterator::Stop(&it);
            return object;
        }
    }
    return nullptr;
}

uint32_t Object::CollectByTag(KIV_List* list, Object* self, KIV_List** collected, bool includeSelf,
                              uint32_t tag, void (*function)(Object*)) {
    // Cleared first, so that the return for a missing list leaves null rather than an old pointer.
    if (collected != nullptr) *collected = nullptr;
    if (list == nullptr) list = SystemList(OBJLIST_ALL);
    if (list == nullptr) return 0;
    if (tag == 0 && self != nullptr) tag = self->m_tag;
    // Made even when nothing will match, and handed to the caller, who has to delete it.
    if (collected != nullptr) *collected = new KIV_List(ListNodePool());
    uint32_t count = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->m_tag != tag || (object == self && !includeSelf)) continue;
        ++count;
        // Added directly and not through AddToList, so the objects do not record this list and no
        // reference is taken. An object destroyed later stays in it as a dangling pointer, so use
        // the list before that can happen.
        if (collected != nullptr) (*collected)->AddTail(object);
        // Called in the middle of the walk, after the object was counted and collected.
        if (function != nullptr) function(object);
    }
    return count;
}

float Object::GetHeading2D(const float* vector, float* direction) {
    float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1]);
    // The vector (3, 4, 7) gives length 5 and direction (0.6, 0.8), its z being ignored. At 0.1 or
    // less, as for (0.05, 0), the forward axis stands in, which avoids dividing by zero; the
    // answer is still the short length, 0.05.
    if (length > 0.1f) {
        direction[0] = vector[0] / length;
        direction[1] = vector[1] / length;
    } else {
        float forward[3];
        GetForward(forward);
        direction[0] = forward[0];
        direction[1] = forward[1];
    }
    return length;
}

void Object::GetFileBaseName(const char* path, char* name, int capacity) {
    if (name == nullptr || capacity <= 0) return;
    // Terminated before the path is looked at, so a null path gives an empty name.
    name[0] = '\0';
    if (path == nullptr) return;
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') start = p + 1;
    int n = 0;
    // Stops at the first dot after the last separator, not the last one: "fx/smoke.big.dds" gives
    // "smoke". One byte is kept for the terminator, so a capacity of 4 gives "smo", and a path
    // ending in a separator gives an empty name.
    while (start[n] != '\0' && start[n] != '.' && n < capacity - 1) {
        name[n] = start[n];
        ++n;
    }
    name[n] = '\0';
}
