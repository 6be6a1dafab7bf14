#include "game/objects/object.h"

#include <cmath>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/landscape/landscape_grid.h"
#include "game/physics/force_action.h"
#include "game/physics/physics_world.h"
#include "platform/physkit/pk_body.h"
#include "game/world/game.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"

namespace {

PhysicsWorld* World() {
    Game* game = g_game;
    return game != nullptr ? game->m_physics : nullptr;
}

KIV_List* SystemList(int index) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetList(index) : nullptr;
}

KIV_PoolDesc* ListNodePool() {
    Game* game = g_game;
    return game != nullptr ? game->GetListNodePool() : nullptr;
}

void SetMatrixTranslation(KIV_Matrix& mat, const float* position) {
    mat.m[3] = position[0];
    mat.m[7] = position[1];
    mat.m[11] = position[2];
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
    std::memset(m_layers, 0, sizeof(m_layers));
    m_template = nullptr;
    m_typeId = 0;
    m_hkSimulateCollisionGroupBackup = 0;
    m_hkSimulatePinnedBackup = 0;
    m_hkSimulateEnable = 0;
    m_flags = 0;
    std::memset(&m_path, 0, sizeof(m_path));
    m_curHealth = m_maxHealth = 0.0f;
    m_collisionRadius = 0.0f;
}

// Runs only from ObjectSystem once the object is released and nobody holds it.
// Derived classes give back what they own in Remove, which every object reaches.
Object::~Object() {
    RemoveFromAllLists();
    ReleaseReferences(this);
    // A lock or a remembered contact still held here would pin another object forever.
    Unlock();
    if (ObjectSystem* system = System()) system->ForgetContact(this);
    m_path.path = nullptr;  // the navigation grid keeps no paths yet
    // An own node cache goes with the object; a group's stays with the level.
    if (m_ownsAnimInstance) ANM_DestroyCache(m_animInstance);
    m_animInstance = nullptr;
    m_ownsAnimInstance = false;
    delete m_listList;
    m_listList = nullptr;
    DetachAnchor();
    if (m_body != nullptr) {
        if (PhysicsWorld* world = World()) world->DestroyBody(m_body);
        m_body = nullptr;
    }
}

void Object::SetIdentity(const ObjectTemplate* objectTemplate, int32_t typeId, uint16_t spawnFlags,
                         uint16_t instanceNumber) {
    m_template = objectTemplate;
    m_typeId = typeId;
    m_spawnFlags = spawnFlags;
    m_instanceNumber = instanceNumber;
}

// --- Save ----------------------------------------------------------------------------------

bool Object::PackSaveId(uint32_t templateIndex, uint32_t typeId, uint32_t instanceNumber, uint32_t* id) {
    // A field wider than its bits would spill into its neighbour (two objects
    // sharing an id) or, for the instance number, up to the singleton bit.
    if (templateIndex >= (1u << SAVE_ID_TEMPLATE_BITS) || typeId >= (1u << SAVE_ID_TYPE_BITS) ||
        instanceNumber >= (1u << SAVE_ID_INSTANCE_BITS)) {
        if (id != nullptr) *id = 0;
        return false;
    }
    if (id != nullptr)
        *id = templateIndex | (typeId << SAVE_ID_TEMPLATE_BITS) |
              (instanceNumber << (SAVE_ID_TEMPLATE_BITS + SAVE_ID_TYPE_BITS));
    return true;
}

namespace {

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

uint32_t TemplateIndexOf(const ObjectTemplate* record) {
    ObjectSystem* system = Object::System();
    return system != nullptr ? system->GetTemplateIndex(record) : 0;
}

}  // namespace

bool Object::HasPackableSaveId() const {
    return PackSaveId(TemplateIndexOf(m_template), uint32_t(m_typeId), m_instanceNumber, nullptr);
}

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

// The save archive drives these; the object's part is its table.
void Object::SaveGather() {}
void Object::SaveWrite() {}

void Object::SaveResolve() {
    // The saved memberships are restored from the save; the current ones go.
    RemoveFromAllLists();
    if (ObjectSystem* system = System()) system->TakeOffReferenceList(this);
}

void Object::SaveRead() {}

// --- Configuration -----------------------------------------------------------------------

// Init, the property readers and GetModelVariant are in object_config.cpp.

void Object::SetupRigidBody(void*) {}
void Object::PostInit() {}
void Object::OnMissionStart() {}
void Object::BindMaterialTextures(GFX_Material*) {}
void Object::OverrideTexture(void*) {}

bool Object::IsInFrustum() {
    return true;
}

void Object::OnAnimEvent(const void*, const char*, const void*, int32_t*) {}

bool Object::OnTrigger(Object*, uint32_t) {
    return false;
}

// --- Processing ------------------------------------------------------------------------------

void Object::Process() {
    const float now = g_kivClock.now;
    if (m_processStamp == now) return;
    m_processStamp = now;
    // The running step holds the object, so nothing it calls can destroy it.
    ++m_refCount;
    if (m_template != nullptr) {
        const ObjectDef* def = m_template->m_objdef.Get();
        if (def != nullptr && def->m_lodCount > 0) {
            SelectLod();
            m_flags &= ~OBJ_DRAWN;
            UpdateAnimation(this, g_kivClock.dt, false);
        }
    }
    UpdateLockTransform();
    if (IsAlive() && (m_flags & OBJ_POST_INIT) != 0) {
        if (m_template != nullptr) FireChannelNotes(this);
        if (IsAlive()) {
            Update();
            if (m_template != nullptr) FireRestartNotes(this);
        }
    }
    DropReference();
}

bool Object::CollidesWithSelf() {
    return false;
}

bool Object::IsSpeedTrap(float*) {
    return (m_flags & OBJ_SPEED_TRAP) != 0;
}

bool Object::IsPlayer() {
    return false;
}

// --- Placement -------------------------------------------------------------------------------

void Object::GetAudioInfo(float* location, float* velocity, uint32_t*) {
    Game* game = g_game;
    if (game != nullptr && game->IsPaused()) return;
    if (velocity != nullptr) {
        PhysicsWorld* world = World();
        if (m_body != nullptr && world != nullptr)
            world->GetBodyLinearVelocity(m_body, velocity);
        else
            velocity[0] = velocity[1] = velocity[2] = 0.0f;
    }
    if (location != nullptr) GetInstanceLocationRagDoll(location);
}

void Object::GetLocation(float* out) {
    PhysicsWorld* world = World();
    if (m_body != nullptr && world != nullptr) {
        world->GetBodyPosition(m_body, out);
        for (int i = 0; i < 3; ++i) out[i] += m_originOffset[i];
        return;
    }
    out[0] = m_originTransform.m[3];
    out[1] = m_originTransform.m[7];
    out[2] = m_originTransform.m[11];
}

void Object::GetInstanceLocationRagDoll(float* out) {
    GetLocation(out);
}

void Object::GetTransform(KIV_Matrix* out) {
    *out = m_originTransform;
}

const KIV_Matrix* Object::GetTransformRef() {
    return &m_originTransform;
}

void Object::GetScaledTransform(KIV_Matrix* out) {
    *out = m_originTransformScaled;
}

const KIV_Matrix* Object::GetScaledTransformRef() {
    return &m_originTransformScaled;
}

void Object::GetRootLocation(float* out) {
    GetLocation(out);
}

void Object::GetRootTransform(KIV_Matrix* out) {
    GetTransform(out);
}

const KIV_Matrix* Object::GetRootTransformRef() {
    return GetTransformRef();
}

void Object::GetRootScaledTransform(KIV_Matrix* out) {
    GetScaledTransform(out);
}

const KIV_Matrix* Object::GetRootScaledTransformRef() {
    return GetScaledTransformRef();
}

void Object::SetOriginTranslation(const float* position) {
    SetMatrixTranslation(m_originTransform, position);
    SetMatrixTranslation(m_originTransformScaled, position);
}

void Object::SetTransform(bool, const KIV_Matrix* matrix) {
    if (matrix == nullptr) return;
    m_originTransform = *matrix;
    m_originTransformScaled = *matrix;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m_originTransformScaled.m[row * 4 + col] *= m_scale[row];
    m_transformStamp = -1.0f;
}

void Object::GetForwardVector(float* out) const {
    // Placement matrices hold -facing in their second column.
    out[0] = -m_originTransform.m[1];
    out[1] = -m_originTransform.m[5];
    out[2] = -m_originTransform.m[9];
}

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

void Object::GetBoundingSphere(float* centre, float* radius, bool) {
    if (centre != nullptr) GetLocation(centre);
    if (radius != nullptr) *radius = m_collisionRadius;
}

void Object::GetInnerSphere(float* centre, float* radius, bool world) {
    GetBoundingSphere(centre, radius, world);
}

void Object::GetBoundingBox(float* min, float* max) {
    float centre[3];
    GetLocation(centre);
    for (int i = 0; i < 3; ++i) {
        if (min != nullptr) min[i] = centre[i] - m_collisionRadius;
        if (max != nullptr) max[i] = centre[i] + m_collisionRadius;
    }
}

void Object::SelectLod() {}

bool Object::ShouldCollide(Object*) {
    return true;
}

uint32_t Object::GetCollisionGroup() {
    return 0;
}

bool Object::OnContact(Object*, const float*, const float*, float, const void*) {
    return true;
}

void Object::OnContactRemoved(Object*, const float*, const float*) {}
void Object::OnCollision(Object*, const float*, const float*, int32_t) {}
void Object::OnTriggerVolume(bool, Object*) {}

bool Object::GetContact(Object** object, float* normal, const char** materialName, float minNormalZ) {
    PhysicsWorld* world = World();
    if (m_body == nullptr || world == nullptr || !world->IsBodyInWorld(m_body)) return false;
    PhysicsContact contact;
    if (!world->GetBodyContact(m_body, minNormalZ, &contact)) return false;
    if (object != nullptr) *object = contact.m_object;
    if (normal != nullptr)
        for (int i = 0; i < 3; ++i) normal[i] = contact.m_normal[i];
    if (materialName != nullptr) *materialName = contact.m_materialName;
    return true;
}

void Object::Update() {}
void Object::Render() {}

uint32_t Object::GetDrawFlags() {
    return 0;
}

float Object::GetSortDepth(const KIV_Matrix* view, const KIV_Matrix* objectTransform, int32_t) {
    if (view == nullptr || objectTransform == nullptr) return 0.0f;
    float origin[3] = {objectTransform->m[3], objectTransform->m[7], objectTransform->m[11]};
    float depth[3];
    KIV_Matrix::TransformPoints(origin, 1, *view, depth);
    return depth[2];
}

void Object::OnHitBy(void*, void*, void*) {}

// --- Damage and removal ----------------------------------------------------------------------

void Object::Damage(DamageRecord* record) {
    if (m_curHealth <= 0.0f || record == nullptr) return;
    m_curHealth -= record->amount;
    if (m_curHealth <= 0.0f) {
        Kill(record);
        return;
    }
    if (m_curHealth > m_maxHealth) m_curHealth = m_maxHealth;
}

void Object::Kill(DamageRecord*) {
    Remove();
}

bool Object::IsAlive() const {
    return (m_flags & OBJ_REMOVED) == 0;
}

void Object::Remove() {
    if ((m_flags & OBJ_REMOVED) != 0) return;
    m_flags |= OBJ_REMOVED;
    ApplyForceAction* forces = System() != nullptr ? System()->GetForceQueue() : nullptr;
    m_moveForceIndex = forces != nullptr ? forces->Release(m_moveForceIndex, true) : -1;
    m_turnForceIndex = forces != nullptr ? forces->Release(m_turnForceIndex, true) : -1;
    m_shadowTexture = nullptr;
    Unlock();
    if (g_game != nullptr && g_game->m_landscapeGrid != nullptr) g_game->m_landscapeGrid->RemoveObject(this);
    RemoveFromAllLists();
    ObjectSystem* system = System();
    if (system != nullptr) system->ForgetContact(this);
    DetachAnchor();
    if (m_refCount != 0) {
        if (system != nullptr) system->AddToReferenceList(this);
    } else {
        ReleaseObject(this);
    }
    PhysicsWorld* world = World();
    if (m_body != nullptr && world != nullptr && world->IsBodyInWorld(m_body)) world->RemoveBody(m_body);
}

bool Object::CanHurtOwnSide() {
    return false;
}

bool Object::IsPlayerSide() {
    return false;
}

bool Object::IsEnemySide() {
    return !IsPlayerSide();
}

bool Object::HasFullShadowOffset() {
    return false;
}

bool Object::IsInViewCone(Object* other, float angleDegrees) {
    if (other == nullptr) return false;
    float forward[3], here[3], there[3];
    GetForwardVector(forward);
    GetLocation(here);
    other->GetLocation(there);
    float dx = there[0] - here[0], dy = there[1] - here[1];
    float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    float c = forward[0] * dx + forward[1] * dy;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    return angleDegrees * 0.5f > std::acos(c) * 57.339447f;
}

// --- Visibility ------------------------------------------------------------------------------

void Object::SetVisible(bool visible) {
    if (IsVisible() == visible) return;
    KIV_List* list = SystemList(OBJLIST_VISIBLE);
    if (visible) {
        m_flags &= ~OBJ_HIDDEN;
        if (list != nullptr) AddToList(list);
        SetSceneFlags(true, SCENE_VISIBLE);
    } else {
        m_flags |= OBJ_HIDDEN;
        if (list != nullptr) RemoveFromList(list);
        SetSceneFlags(false, SCENE_VISIBLE);
    }
}

void Object::SetCollisionLayer(uint32_t, PhysicsBody*) {}
void Object::MarkPathObstacle(int32_t, int32_t) {}

void Object::SetFade(float opacity) {
    m_falloff = opacity;
    m_flags |= OBJ_HAS_FADE;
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

bool Object::IsShadowEnabled() {
    return false;
}

void Object::UpdateShadowFade() {}
void Object::SetShadowActive(bool) {}

// --- Lists -----------------------------------------------------------------------------------

void Object::AddToList(KIV_List* list) {
    if (list == nullptr) return;
    if (m_listList == nullptr) m_listList = new KIV_List(ListNodePool());
    list->AddTail(this);
    m_listList->AddTail(list);
}

void Object::RemoveFromList(KIV_List* list) {
    if (list == nullptr) return;
    list->Remove(this);
    if (m_listList != nullptr) m_listList->Remove(list);
}

void Object::RemoveFromAllLists() {
    if (m_listList == nullptr) return;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(m_listList, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* list = static_cast<KIV_List*>(value);
        list->Remove(this);
        m_listList->Remove(list);
    }
}

bool Object::IsInList(KIV_List* list) {
    if (list == nullptr || m_listList == nullptr) return false;
    if (m_listList->GetCount() <= list->GetCount()) return m_listList->Contains(list) != nullptr;
    return list->Contains(this) != nullptr;
}

// --- State -----------------------------------------------------------------------------------

bool Object::IsDead() const {
    return !IsAlive() || m_curHealth <= 0.0f;
}

bool Object::IsMoving() {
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
    MarkSceneDirty();
}

const char* Object::GetTemplateName() const {
    if (m_template == nullptr) return "";
    const ObjectDef* def = m_template->m_objdef.Get();
    return def != nullptr ? def->m_name : "";
}

bool Object::GetTag(uint32_t* tag) const {
    if (tag != nullptr) *tag = m_tag;
    return m_tag != 0;
}

// --- Searches --------------------------------------------------------------------------------

Object* Object::FindByTag(KIV_List* list, uint32_t tag) {
    if (list == nullptr) list = SystemList(OBJLIST_ALL);
    if (list == nullptr) return nullptr;
    if (tag == 0) tag = m_tag;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object != this && object->m_tag == tag) {
            KIV_ListIterator::Stop(&it);
            return object;
        }
    }
    return nullptr;
}

uint32_t Object::CollectByTag(KIV_List* list, Object* self, KIV_List** collected, bool includeSelf,
                              uint32_t tag, void (*function)(Object*)) {
    if (collected != nullptr) *collected = nullptr;
    if (list == nullptr) list = SystemList(OBJLIST_ALL);
    if (list == nullptr) return 0;
    if (tag == 0 && self != nullptr) tag = self->m_tag;
    if (collected != nullptr) *collected = new KIV_List(ListNodePool());
    uint32_t count = 0;
    KIV_ListIterator it;
    for (void* value = KIV_ListIterator::First(list, &it); value != nullptr;
         value = KIV_ListIterator::Next(&it)) {
        auto* object = static_cast<Object*>(value);
        if (object->m_tag != tag || (object == self && !includeSelf)) continue;
        ++count;
        if (collected != nullptr) (*collected)->AddTail(object);
        if (function != nullptr) function(object);
    }
    return count;
}

float Object::GetHeading2D(const float* vector, float* direction) {
    float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1]);
    if (length > 0.1f) {
        direction[0] = vector[0] / length;
        direction[1] = vector[1] / length;
    } else {
        float forward[3];
        GetForwardVector(forward);
        direction[0] = forward[0];
        direction[1] = forward[1];
    }
    return length;
}

void Object::GetFileBaseName(const char* path, char* name, int capacity) {
    if (name == nullptr || capacity <= 0) return;
    name[0] = '\0';
    if (path == nullptr) return;
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') start = p + 1;
    int n = 0;
    while (start[n] != '\0' && start[n] != '.' && n < capacity - 1) {
        name[n] = start[n];
        ++n;
    }
    name[n] = '\0';
}

// --- Bodies ----------------------------------------------------------------------------------

void Object::SetBody(PhysicsBody* body) {
    m_body = body;
    SetBodyObject(body, this);
}

void Object::GetRagdollOrMainBody(int32_t index, PhysicsBody** out) const {
    if (out == nullptr) return;
    *out = nullptr;
    if (index < 0) {
        *out = m_body;
        return;
    }
    if (m_ragdollBodies == nullptr) return;
    // The array ends with a record whose body is null: an index past it has no body.
    for (int32_t i = 0; m_ragdollBodies[i].body != nullptr; ++i) {
        if (i == index) {
            *out = m_ragdollBodies[i].body;
            return;
        }
    }
}

// Posing needs the skeleton's evaluation, which comes with object animation:
// until then the bodies keep their place.
void Object::PoseRagdollFromAnimation(bool, bool) {}

float Object::GetFriction() const {
    return m_body != nullptr ? m_body->GetFriction() : 0.5f;
}

float Object::GetRestitution() const {
    return m_body != nullptr ? m_body->GetRestitution() : 0.4f;
}

bool Object::IsBodyInWorld() const {
    PhysicsWorld* world = World();
    return m_body != nullptr && world != nullptr && world->IsBodyInWorld(m_body);
}

void Object::SetKeyframed(bool keyframed) {
    PhysicsWorld* world = World();
    if (m_body != nullptr && world != nullptr) world->SetBodyKeyframed(m_body, keyframed);
}

void Object::SetLinearVelocity(const float* velocity) {
    PhysicsWorld* world = World();
    if (m_body != nullptr && world != nullptr) world->SetBodyLinearVelocity(m_body, velocity);
}

bool Object::HasContact() {
    return GetContact(nullptr, nullptr, nullptr, 0.0f);
}

void Object::AttachAnchor() {
    DetachAnchor();
    if (!IsBodyInWorld()) return;
    float pivot[3];
    GetLocation(pivot);
    pivot[2] += 10.0f;
    m_anchorConstraint = World()->CreateAnchor(m_body, pivot);
}

void Object::DetachAnchor() {
    if (m_anchorConstraint == nullptr) return;
    PhysicsWorld* world = World();
    if (world != nullptr) world->DestroyAnchor(m_anchorConstraint);
    m_anchorConstraint = nullptr;
}

// --- Locking ---------------------------------------------------------------------------------

void Object::LockObject(const char* parentBone, Object* parent, Object* child, const char* childBone,
                        uint32_t flagBits, uint32_t lockFlags) {
    if (parent == nullptr || child == nullptr || parent == child) return;
    child->Unlock();
    parent->AddReference();
    ObjectLockInfo& lock = child->m_lockInfo;
    std::memset(&lock, 0, sizeof(lock));
    lock.parent = parent;
    KIV_Matrix::SetIdentity(lock.parentMat.LocalMat);
    KIV_Matrix::SetIdentity(lock.childMat.LocalMat);
    if (parentBone != nullptr) {
        std::strncpy(lock.parentName, parentBone, sizeof(lock.parentName) - 1);
        lock.parentMat.Name = lock.parentName;
    }
    if (childBone != nullptr) {
        std::strncpy(lock.childName, childBone, sizeof(lock.childName) - 1);
        lock.childMat.Name = lock.childName;
    }
    lock.parentMat.Nodes = lock.parentNodes;
    lock.childMat.Nodes = lock.childNodes;
    lock.flags = lockFlags;
    child->m_flags |= flagBits | OBJ_LOCKED;
    child->SetKeyframed(true);
    child->MarkSceneDirty();
}

void Object::Unlock() {
    if ((m_flags & OBJ_LOCKED) != 0) {
        m_flags &= ~OBJ_LOCKED;
        Object* parent = m_lockInfo.parent;
        m_lockInfo.parent = nullptr;
        if (parent != nullptr) parent->DropReference();
        if ((m_lockInfo.flags & 0x10) != 0) SetKeyframed(false);
        MarkSceneDirty();
    }
    m_flags &= ~OBJ_UNLOCK_REQUESTED;
}

void Object::UpdateLockTransform() {
    if ((m_flags & OBJ_LOCKED) == 0) return;
    Object* parent = m_lockInfo.parent;
    auto parentGone = [&]() {
        if ((m_lockInfo.flags & 0x4) != 0)
            Unlock();
        else
            Remove();
    };
    if (parent == nullptr || !parent->IsAlive()) {
        parentGone();
        return;
    }
    parent->Process();
    if ((m_flags & OBJ_LOCKED) == 0) return;
    if (!parent->IsAlive()) {
        parentGone();
        return;
    }
    // Without bone evaluation the child sits on the parent's root transform.
    KIV_Matrix placement;
    parent->GetRootTransform(&placement);
    if ((m_lockInfo.flags & 0x8) != 0) {
        float position[3] = {placement.m[3], placement.m[7], placement.m[11]};
        SetOriginTranslation(position);
    } else {
        m_originTransform = placement;
        m_originTransformScaled = placement;
    }
}

bool Object::IsAttachedToPlayer() const {
    Game* game = g_game;
    if (game == nullptr || game->m_player == nullptr) return false;
    for (const Object* o = this; o != nullptr; o = o->GetLockParent()) {
        for (const Object* p = game->m_player; p != nullptr; p = p->GetLockParent()) {
            if (o == p) return true;
        }
    }
    return false;
}
