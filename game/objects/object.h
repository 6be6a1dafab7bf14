// Object: the base of every game object.
//
// Every character, prop, building, marker, logic object, projectile, weapon,
// pickup, effect object and HUD widget is an Object. The factory makes it, Init
// configures it, ObjectSystem owns and processes it, and it is destroyed only
// after it has left play and nobody references it, at the end of an object
// update (ReleaseObject). Classes differ by overriding the 78 virtual
// operations below, which keep their slot order; derived classes append their
// own operations after them.
//
//   Process            once per frame: LOD, animation, lock parent, Update (stamp-guarded)
//   SetVisible         joins / leaves the visible-objects list
//   AddToList ...      list membership, recorded in m_listList
//   AddReference ...   counted references and the drop rule
//   GetSaveId          template index, type id and instance number packed into 28 bits
//
// The operations are spread over files by concern: object.cpp (life, lists,
// processing), object_config.cpp (properties and Init), object_placement.cpp
// (transforms, aiming, ground, bones, locks), object_body.cpp (rigid body,
// contacts, anchor, queued forces), object_damage.cpp (damage, death, husks,
// removal), object_render.cpp (bounds, level of detail, drawing, shadows) and
// object_ragdoll.cpp (ragdoll bodies and their constraints).
//
// Members marked "saved" are written by the save archive through CLASSV(Object).
#pragma once
#include <cstdint>

#include "engine/anim/anm_eval.h"
#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"
#include "game/physics/physics_body.h"

class KIV_List;
class ObjectSystem;
class PhysicsWorld;
class PK_Shape;
class hkSpeedTrapShape;
struct KIV_HashTable;
struct ObjectTemplate;
struct RigidBodyDesc;
struct SkinCollisionModel;
class GFX_Material;
struct MeshMaterial;
struct GFX_Texture;
class ShadowTexture;

// A reference matrix that follows a bone: matrix, local matrix, bone name and node slots.
using ObjectRefMat = ANM_RefMat;

// Lock of an object to a bone of a parent object. The lock holds one
// reference on the parent for as long as it lasts.
enum : uint32_t {
    LOCK_KEEP_ON_DEATH = 0x4,      // the child is unlocked, not removed, when the parent dies
    LOCK_POSITION_ONLY = 0x8,      // the child follows the parent's position, not its rotation
    LOCK_RELEASE_BODY = 0x10,      // unlocking returns the child's body to simulation
    LOCK_RAGDOLL_IS_DEATH = 0x20,  // a parent whose ragdoll simulates counts as dead
};

struct ObjectLockInfo {
    class Object* parent;
    uint32_t flags;
    ObjectRefMat parentMat;
    char parentName[32];
    ANM_Node* parentNodes[4];
    ObjectRefMat childMat;
    char childName[32];
    ANM_Node* childNodes[4];
};

// How fast a channel plays: a fixed rate, or one read from the body's
// speed (along an axis of the object, or its magnitude) between two inputs.
struct SpeedInfo {
    float axis[3];
    uint32_t flags;  // SPEED_...
    float clampMin;
    float clampMax;
    float rateA;
    float inputA;
    float rateB;
    float inputB;
};

enum : uint32_t {
    SPEED_MAGNITUDE = 0x1,  // the input is the body's speed times the axis length
    SPEED_FIXED = 0x2,      // the rate is rate A
};

// One ragdoll body of an object: the body and its offset to its bone. An
// object's array of them ends with a record whose body is null.
struct RagdollBody {
    PhysicsBody* body;
    uint32_t word;
    KIV_Matrix m_boneOffset;
};

// One of the four animation channels.
struct AnimInfo {
    int32_t curAnimType;  // variant index in the template, -1 for none
    float curFrame;       // seconds from the animation's start
    float lastFrame;      // before the last step
    float errFrame;       // overshoot carried when the time wrapped or was clamped
    const SpeedInfo* speedInfo;
    float blendTime;  // length of the running fade
    float blend;      // fade weight, 1 at the start of a fade, down to 0
    uint32_t animFlags;
};

// AnimInfo::animFlags.
enum : uint32_t {
    ANIM_LOOP = 0x1,
    ANIM_ENDED = 0x2,    // the last step wrapped or stopped
    ANIM_CARRY = 0x4,    // a pending restart or jump carries the overshoot
    ANIM_CARRIED = 0x8,  // set for one step: notes fire from the start
    ANIM_HOLD = 0x10,
    ANIM_HOLD_ONCE = 0x20,
    ANIM_BACKWARDS = 0x40,
    ANIM_RESTART = 0x80,       // pending restart at the start
    ANIM_JUMP_TO_END = 0x100,  // pending jump to the end
    ANIM_PHASE = 0x200,        // the time holds a fraction of the length until the next step
    ANIM_KEEP_PHASE = 0x400,   // on set
    ANIM_SET_START = 0x800,    // on set: the time becomes the start value
    ANIM_JUST_SET = 0x1000,
    ANIM_DIRECTIONAL = 0x4000,
    ANIM_EASED = 0x8000,
    ANIM_NO_NOTES = 0x10000,
    ANIM_NO_BLEND = 0x20000,   // on set
    ANIM_ZERO_TIME = 0x40000,  // on set
};

// The procedural clip that carries a path follower from where it stands to
// its path's head node (game/ai/motion_clip.h): a small animation heap of the
// object's own, a two-key track in it and the clip's length in milliseconds.
struct MotionClip {
    struct MAP_Heap* heap;
    struct ANM_Track* track;
    uint32_t duration;
    // The two keys as built, from which a loaded game makes the same track
    // again: the start point, its leaving tangent, the end point and its
    // arriving tangent (tangents per millisecond).
    float shape[12];
};

// Path-following state; a first word that is not zero marks an active path
// (the head of its nodes, game/ai/pathing_grid.h).
struct AIPath {
    void* path;
    MotionClip clip;
    int32_t maxTime;  // the clip's length in whole seconds
    float curTime;
    float stuckTime;
    float lastLoc[3];
    int32_t curMarker;
};

// What damages or kills an object: built zeroed on the caller's stack and
// passed by address. The base class reads only the amount and hands the
// record on unchanged; the references take no counts.
struct DamageRecord {
    uint32_t flags;     // DAMAGE_...
    float point[3];     // world point of the hit, or the blast centre
    int32_t part;       // the ragdoll body hit, -1 for none
    float amount;       // hit points taken away (negative heals)
    float push[3];      // unit direction of the push
    float impactForce;  // strength of the push
    class Object* source;
    class Object* originator;
    void* cause;
};

// DamageRecord::flags: the kind of a hurt; a record may carry several.
enum : uint32_t {
    DAMAGE_AREA = 0x1,               // a blast (cause: read by the other kind bits)
    DAMAGE_LAUNCH = 0x2,             // the victim is launched along the push
    DAMAGE_HEAD_SHOT = 0x4,          // the hit body is the head or the neck
    DAMAGE_TORSO_SHOT = 0x8,         // the hit body is the chest or the belly
    DAMAGE_GUY_FAWKES = 0x10,        // guy fawkes rocket (cause: its blast radii)
    DAMAGE_TOPSY_TURVY = 0x20,       // turns the victim upside down
    DAMAGE_CHAINED = 0x40,           // a chained explosion (cause: the chain delay in seconds)
    DAMAGE_CARTOON_DEATH = 0x80,     // the victim may die a cartoon death
    DAMAGE_BASE_TURRET = 0x100,      // base-defend turret bullet
    DAMAGE_KNOCK_OUT = 0x200,        // a knock-out blow
    DAMAGE_BULLET = 0x400,           // buildings and objects that do not ask for it ignore it
    DAMAGE_SUCTION = 0x800,          // black hole (cause: the black hole)
    DAMAGE_SHARK_BITE = 0x1000,      // land shark bite
    DAMAGE_SHARK_FIN = 0x2000,       // land shark fin
    DAMAGE_CRUSHING = 0x4000,        // crushing: the invincibility cheat does not stop it
    DAMAGE_LEFT_WORLD = 0x8000,      // the object left the world box; no kill statistics
    DAMAGE_RAGDOLL_BLAST = 0x10000,  // ragdolls are flung with eight times the force
    DAMAGE_SNIPER_BULLET = 0x20000,  // AI sniper bullet
    DAMAGE_MELEE = 0x40000,          // AI melee blow
    DAMAGE_STIG_BULLET = 0x80000,    // mounted machine-gun bullet
    DAMAGE_FORGE_MORTAR = 0x100000,  // forge cannon mortar
    DAMAGE_VINDALOO = 0x200000,      // vindaloo missile and forge bullet
    DAMAGE_FALL = 0x400000,          // a fall kill: the invincibility cheat does not stop it
};

// Object::m_flags.
enum : uint32_t {
    OBJ_LOCKED = 0x1,
    OBJ_UNLOCK_REQUESTED = 0x2,
    OBJ_HIDDEN = 0x4,
    OBJ_REMOVED = 0x8,
    OBJ_SCALED = 0x10,
    OBJ_ANCHOR = 0x20,
    OBJ_MOVABLE = 0x40,
    OBJ_DRAWN = 0x80,
    OBJ_POST_INIT = 0x100,
    OBJ_ACTOR = 0x200,
    OBJ_HAS_FADE = 0x400,
    OBJ_CAMERA_FADED = 0x800,
    OBJ_POSE_LAYERS_BUILT = 0x4000,
    OBJ_GRID_OVERFLOW = 0x8000,
    OBJ_HUD = 0x10000,
    OBJ_INERT = 0x20000,
    OBJ_DERIVED_40000 = 0x40000,
    OBJ_NOT_SAVED = 0x80000,
    OBJ_SPEED_TRAP = 0x100000,
    OBJ_OUT_OF_WORLD = 0x400000,
};

// Object::m_shadowFlags.
enum : uint32_t {
    SHADOW_CONFIGURED = 0x1,  // "shadow_enable"
    SHADOW_ACTIVE = 0x2,
    SHADOW_DRAW_LOCKED = 0x4,
    SHADOW_RECEIVE_DECALS = 0x8,
    SHADOW_RECEIVE = 0x10,
    SHADOW_CAST_ONTO_OBJECTS = 0x20,
    SHADOW_RECEIVER_BITS = 0x60000000,  // registered with the decal and shadow systems
};

// Scene-management flags.
enum : uint32_t {
    SCENE_VISIBLE = 0x1,
};

// The object's place in the landscape object grid (LandscapeGrid): its links
// and what they were made for.
struct SceneManagement {
    uint32_t flags;       // SCENE_... (saved)
    uint32_t visitStamp;  // the last region visit that reported the object
    int32_t binRect[4];   // x0, y0, x1, y1 of the cells the links were made for
    uint32_t binFlags;    // the scene flags they were made for
    uint8_t binOverflow;  // the overflow cell was included
    uint8_t binned;       // 0 until the grid first binned the object
    struct LandscapeGridLink* links;  // ascending cell order
};

// Bit 31 of a save id marks the saveable singletons; object ids stay below it.
constexpr uint32_t SAVE_ID_SINGLETON = 0x80000000u;
constexpr uint32_t SAVE_ID_TEMPLATE_BITS = 9;
constexpr uint32_t SAVE_ID_TYPE_BITS = 9;
constexpr uint32_t SAVE_ID_INSTANCE_BITS = 10;

class Object {
  public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // --- The 78 operations, in slot order --------------------------------------------
    virtual uint32_t GetSaveId();
    virtual const SaveTableEntry* GetSaveTable();
    virtual void SaveGather();
    virtual void SaveWrite();
    virtual void SaveResolve();
    virtual void SaveRead();
    virtual void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues);
    virtual void SetupRigidBody(RigidBodyDesc* desc);
    virtual void PostInit();
    virtual void OnMissionStart();
    // Binds the mesh part material's textures for drawing (the renderer's binding by default).
    virtual void BindMaterialTextures(const MeshMaterial* material);
    virtual void OverrideTexture(void* argument);
    virtual bool IsInFrustum();
    virtual void OnAnimEvent(const void* anim, const char* keyword, const void* note, int32_t* tokenIndex);
    virtual bool OnTrigger(Object* sender, uint32_t tag);
    virtual void Process();
    virtual int32_t GetModelVariant();
    virtual bool CollidesWithSelf();
    virtual bool IsSpeedTrap(float* factor);
    virtual bool IsPlayer();
    virtual void GetAudioInfo(float* location, float* velocity, uint32_t* ignored);
    virtual void GetLocation(float* out);
    virtual void GetInstanceLocationRagDoll(float* out);
    virtual void GetTransform(KIV_Matrix* out);
    virtual const KIV_Matrix* GetTransformRef();
    virtual void GetScaledTransform(KIV_Matrix* out);
    virtual const KIV_Matrix* GetScaledTransformRef();
    virtual void GetRootLocation(float* out);
    virtual void GetRootTransform(KIV_Matrix* out);
    virtual const KIV_Matrix* GetRootTransformRef();
    virtual void GetRootScaledTransform(KIV_Matrix* out);
    virtual const KIV_Matrix* GetRootScaledTransformRef();
    virtual void GetMoveSpeeds(float* a, float* b, float* c);
    virtual float GetMovePower();
    virtual float GetFacingBlend();
    virtual void GetAntiGravity(float* out);
    virtual void GetBoundingSphere(float* centre, float* radius, bool world);
    virtual void GetInnerSphere(float* centre, float* radius, bool world);
    virtual void GetBoundingBox(float* min, float* max);
    virtual void SelectLod();
    // The collision filter asks these when a pair of bodies is made; a pair
    // already made goes on colliding until the filter is asked again, so a
    // class whose answer changes calls RefilterCollisions.
    virtual bool ShouldCollide(Object* other);
    virtual uint32_t GetCollisionGroup();
    void RefilterCollisions();
    virtual bool OnContact(Object* other, const float* position, const float* normal, float projectedVelocity,
                           const void* material);
    virtual void OnContactRemoved(Object* other, const float* position, const float* normal);
    // Called for every point of a touching pair each step, but only for
    // objects whose WantsCollisionReports() answers true: a class that
    // overrides OnCollision also overrides that (the base answers false, so
    // the world skips the per-step walk of pairs nobody listens to).
    virtual void OnCollision(Object* other, const float* position, const float* normal, int32_t zero);
    virtual bool WantsCollisionReports() const;
    virtual void OnTriggerVolume(bool entered, Object* other);
    virtual bool GetContact(Object** object, float* normal, const char** materialName, float minNormalZ);
    virtual void Update();
    virtual void Render();
    virtual uint32_t GetDrawFlags();
    // Whether the object's parts are drawn as their materials' render modes
    // make them: it has no fade, or is wholly opaque with no draw flags (and,
    // in a class of its own, no texture or stage of its own). Such parts
    // may be drawn together with those of other objects.
    virtual bool KeepsMaterialLook();
    virtual float GetSortDepth(const KIV_Matrix* view, const KIV_Matrix* objectTransform, const void* part);
    virtual void OnHitBy(void* a, void* b, void* c);
    virtual void Damage(DamageRecord* record);
    virtual void Kill(DamageRecord* record);
    virtual bool IsAlive() const;
    virtual void Remove();
    virtual bool CanHurtOwnSide();
    virtual bool IsPlayerSide();
    virtual bool IsEnemySide();
    virtual bool HasFullShadowOffset();
    virtual bool IsInViewCone(Object* other, float angleDegrees);
    virtual void SetVisible(bool visible);
    virtual void SetCollisionLayer(uint32_t value, PhysicsBody* body);
    // Marks (set 1) or clears (set 0) the bits in the cells of the object's footprint.
    virtual void MarkPathObstacle(int32_t set, int32_t bits);
    virtual void SetFade(float opacity);
    virtual bool AcceptsHold();
    virtual bool BeginHold(Object* object);
    virtual bool IsCharacter();
    virtual bool IsDefaultGameObject();
    virtual bool IsBuilding();
    virtual bool IsTargetable();
    // Whether the punching glove may take the object as one of its targets; no object by default.
    virtual bool IsPunchable() { return false; }
    // Whether the character takes the attacker as its hand-to-hand partner
    // (and sets itself up for the fight); no object does by default.
    virtual bool AcceptFightPartner(Object* attacker) { (void)attacker; return false; }
    virtual void OnGrabRelease();
    virtual bool OnGrabStart(float* holdDistance);
    virtual void OnGrabThrow(bool flag);
    virtual void OnGrabFling(bool flag, const float* point, void* ignored);
    virtual bool IsShadowEnabled();
    // Fades the shadow with the camera's distance; answers the object's shadow
    // texture (taking one from the decal system), or null without a shadow.
    virtual ShadowTexture* UpdateShadowFade();
    virtual void SetShadowActive(bool active);

    // --- References --------------------------------------------------------------------
    // Takes a reference; answers the object.
    Object* AddReference() {
        ++m_refCount;
        return this;
    }
    // Drops a reference: the holder of the last one of an object that is no
    // longer alive releases it (ReleaseObject).
    void DropReference();
    int32_t GetRefCount() const { return m_refCount; }
    // Add or drop one without the release rule (nothing for null); used in pairs around saving.
    static void AddReferenceQuiet(Object* object);
    static void DropReferenceQuiet(Object* object);

    // --- Lists -------------------------------------------------------------------------
    void AddToList(KIV_List* list);
    void RemoveFromList(KIV_List* list);
    // Leaves every recorded list; safe while any of them is being walked.
    void RemoveFromAllLists();
    bool IsInList(KIV_List* list);
    KIV_List* GetListList() const { return m_listList; }

    // --- State -------------------------------------------------------------------------
    bool IsDead() const;
    bool IsVisible() const { return (m_flags & OBJ_HIDDEN) == 0; }
    bool IsMoving();
    void InvalidateProcessStamp() { m_processStamp = -1.0f; }
    // The path record the navigation grid fills and follows.
    AIPath* GetPath() { return &m_path; }
    void SetActorFlag(bool on);
    bool IsActor() const { return (m_flags & OBJ_ACTOR) != 0; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t bits, bool on) { m_flags = on ? (m_flags | bits) : (m_flags & ~bits); }
    float GetHealth() const { return m_curHealth; }
    float GetMaxHealth() const { return m_maxHealth; }
    void SetHealth(float health) { m_curHealth = health; }
    void MarkSceneDirty();
    void SetSceneFlags(bool on, uint32_t bits);
    uint32_t GetSceneFlags() const { return m_sceneManagement.flags; }
    SceneManagement* GetSceneManagement() { return &m_sceneManagement; }

    // --- Identity ----------------------------------------------------------------------
    const ObjectTemplate* GetTemplate() const { return m_template; }
    // The objdef name of the template, or "" without template or objdef.
    const char* GetTemplateName() const;
    bool GetTag(uint32_t* tag) const;
    uint32_t GetTagValue() const { return m_tag; }
    ANM_Cache* GetAnimInstance() const { return m_animInstance; }
    uint16_t GetInstanceNumber() const { return m_instanceNumber; }
    // The number the debug channel names the object by: its instance number
    // when the level placed it, else one of its own from 65536 up, given in
    // the order objects are made during the run.
    uint32_t GetDebugNumber() const { return m_debugNumber; }
    uint16_t GetSpawnFlags() const { return m_spawnFlags; }
    int32_t GetTypeId() const { return m_typeId; }
    // Set by the factory once the object is constructed.
    void SetIdentity(const ObjectTemplate* objectTemplate, int32_t typeId, uint16_t spawnFlags,
                     uint16_t instanceNumber);
    void SetTagValue(uint32_t tag) { m_tag = tag; }

    // Packs a save id; false when a field does not fit its bits (the id would
    // be ambiguous or reach the singleton bit).
    static bool PackSaveId(uint32_t templateIndex, uint32_t typeId, uint32_t instanceNumber, uint32_t* id);
    // True when the object's fields fit a save id.
    bool HasPackableSaveId() const;
    // True when the object is never saved: flagged, or in list 0, 19, 20 or 21.
    bool IsSaveExcluded();

    // --- Searches ----------------------------------------------------------------------
    // The first object of the list (list 1 when null) other than this one whose
    // tag is the tag (this object's own when 0).
    Object* FindByTag(KIV_List* list, uint32_t tag);
    // Counts the objects of the list whose tag matches; see object.cpp.
    static uint32_t CollectByTag(KIV_List* list, Object* self, KIV_List** collected, bool includeSelf,
                                 uint32_t tag, void (*function)(Object*));
    // The normalised x-y part of the vector, or of the forward vector when the
    // vector's x-y length is 0.1 or less. Answers the x-y length of the vector.
    float GetHeading2D(const float* vector, float* direction);
    static void GetFileBaseName(const char* path, char* name, int capacity);

    // --- Placement (object_placement.cpp) ----------------------------------------------
    // Rebuilds the cached transforms from the body once per game time: the
    // body's rotation and position + m_originOffset, and that with m_scale.
    // Without a body the transforms stay as they were last set.
    void RefreshTransform();
    // The negated second column / the first / the third column of GetTransform.
    void GetForward(float* out);
    void GetRightAxis(float* out);
    void GetUpAxis(float* out);
    void GetLinearVelocity(float* out);
    void GetAngularVelocity(float* out);
    // Moves the body to position - m_originOffset (a fixed body leaves the
    // world for the move), after detaching the anchor; keepBody only marks the
    // cached transforms stale.
    void SetPosition(bool keepBody, const float* position);
    // The same with the matrix's rotation; the scaled transform is set from
    // the matrix at once (scale applied in the object's own axes).
    void SetTransform(bool keepBody, const KIV_Matrix* matrix);
    void SetOriginOffset(const float* offset);
    const float* GetOriginOffset() const { return m_originOffset; }
    // Sets m_flags 0x10 unless the scale is exactly (1, 1, 1).
    void SetScale(const float* scale);
    bool IsScaled() const { return (m_flags & OBJ_SCALED) != 0; }
    // The unit quaternion of the matrix's rotation and its translation.
    static void DecomposeTransform(const KIV_Matrix& matrix, float* rotation, float* position);
    // Turns the object to face its velocity (x-y speed above the minimum).
    void FaceVelocity(bool ignoreVertical, float minimumSpeed);
    // The world position of "ref_hit_00"; false with the inner sphere's centre without one.
    bool GetHitPoint(float* out);
    // Leads a moving target in x-y for a projectile of the speed from the
    // shooter; the aim point starts at the target's hit point or location.
    static void PredictIntercept(float* aimPoint, Object* target, const float* shooter, float speed,
                                 bool useHitPoint);
    // Drops the object onto what lies below it (ray from up above, of the length).
    bool DropToGround(float up, float rayLength);
    // The matrix of a bone or reference point of the object (see object_placement.cpp).
    static bool GetBoneTransform(Object* object, const char* bone, KIV_Matrix* out, bool world,
                                 ObjectRefMat* refMat, void* ignored, bool useRoot, uint32_t stamp,
                                 bool keepScale);
    // True for a null name, else whether the skeleton evaluates the bone.
    bool HasBone(const char* name);
    // Creates the template at the owner's bone, for a scripted interaction
    // of the new object with the owner; null when the bone or template is missing.
    static Object* SpawnAtBone(const char* bone, Object* owner, const char* templateName,
                               const char* interaction, int32_t value1, int32_t value2, void* record,
                               uint32_t tag1, uint32_t tag2);
    // Places the object without a body (the body's own position wins when it has one).
    void SetOriginTranslation(const float* position);
    // The stamps of the last ray query that included or ignored the object.
    uint32_t* GetRayStamps() { return m_rayStamps; }

    // --- Locking (object_placement.cpp) -------------------------------------------------
    static void LockObject(const char* parentBone, Object* parent, Object* child, const char* childBone,
                           uint32_t flagBits, uint32_t lockFlags);
    void Unlock();
    // The parent while locked or while an unlock is requested, else null.
    Object* GetLockParent() const;
    bool IsLocked() const { return m_lockInfo.parent != nullptr; }
    uint32_t GetLockFlags() const { return m_lockInfo.flags; }
    bool IsAttachedToPlayer() const;
    // Base lock step: follows the lock parent (the per-frame step runs it;
    // effects place a newly locked object with it at once).
    void UpdateLockTransform();

    // --- Rigid body (object_body.cpp) ---------------------------------------------------
    PhysicsBody* GetBody() const { return m_body; }
    // Takes over a body made elsewhere (tests and tools); the previous one is
    // not released.
    void SetBody(PhysicsBody* body);
    // Releases the body Init made, for objects that live without one (screen
    // widgets, logic objects); the transforms stay where they were placed.
    void DropBody();
    bool IsBodyInWorld() const;
    // The collision of Init after SetupRigidBody: the bounding sphere or box
    // and the inert and swept-bounds decisions.
    void CompleteCollision(RigidBodyDesc* desc);
    // The body of the description; for an object it enters the world at the
    // next object update (list 45), without one at once.
    static PhysicsBody* CreateRigidBody(PhysicsWorld* world, Object* object, RigidBodyDesc* desc);
    // The speed trap around the child shape (also stored in out when given).
    hkSpeedTrapShape* CreateSpeedTrapShape(const PK_Shape* child, hkSpeedTrapShape** out);
    hkSpeedTrapShape* GetSpeedTrapShape() const { return m_speedTrapShape; }
    // A trigger-volume sphere resting on the origin joins the description's shape.
    static void AddCollisionSphere(RigidBodyDesc* desc, float radius, uint32_t filterInfo);
    float GetCollisionRadius() const { return m_collisionRadius; }
    bool IsKeyframed() const;
    void SetKeyframed(bool keyframed);
    void SetMovable() { m_flags |= OBJ_MOVABLE; }
    // 0 for an infinite mass; a keyframed body answers its kept dynamic mass.
    float GetMass() const;
    // The main body's surface (the kit's defaults without a body).
    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);
    // Nine floats, rows; nothing for a fixed body.
    void SetInertia(const float* inertia);
    // Infinite inertia about x and y (and z when z is 0).
    void LockRotationToZ(float z);
    void ApplyForce(const float* force);
    void ApplyImpulse(const float* impulse, const float* point);
    void SetLinearVelocity(const float* velocity);
    void SetAngularVelocity(const float* velocity);
    static void SetBodyLinearVelocity(PhysicsBody* body, const float* velocity);
    static void SetBodyAngularVelocity(PhysicsBody* body, const float* velocity);
    // Wakes the body and moves it, unless it is fixed and in the world.
    static void SetBodyPositionAndRotation(PhysicsBody* body, const float* position, const float* rotation);
    // The filter info of the body (the main body for null).
    uint32_t GetCollisionLayer(const PhysicsBody* body) const;
    // Contacts: each asks GetContact with minimum normal z 0.
    bool HasContact();
    bool IsTouchingWorld();
    bool IsTouchingObject();
    Object* GetContactObject();
    // The body's shape against the landscape's collision, closer than the world's tolerance.
    bool IsPenetrating();
    void SetAnchorFlag(bool on) { SetFlags(OBJ_ANCHOR, on); }
    // Holds the body to the world at a pivot 10 above the object's location.
    void AttachAnchor();
    void DetachAnchor();
    bool HasAnchor() const { return m_anchorConstraint != nullptr; }

    // --- Queued forces and steering (object_body.cpp) -----------------------------------
    // Each answers the new element index, -1 when nothing was queued (no
    // queue, or a full one); the element holds one reference on the object.
    static int32_t QueueForce(const float* vector, uint32_t kind, Object* object, int32_t replace,
                              float duration, int32_t bodyIndex, float delay);
    static int32_t QueueTorque(const float* vector, uint32_t kind, Object* object, int32_t replace,
                               float duration, int32_t bodyIndex, float delay);
    static void QueueTransientTorque(const float* vector, uint32_t kind, Object* object, float duration,
                                     int32_t bodyIndex, float delay);
    static int32_t QueueBodyForce(const float* vector, Object* object, float duration, int32_t bodyIndex,
                                  float delay, uint32_t flags);
    // Frees the element; answers -1 to store.
    static int32_t CancelForce(int32_t index);
    int32_t GetMoveForceIndex() const { return m_moveForceIndex; }
    int32_t GetTurnForceIndex() const { return m_turnForceIndex; }
    // Frees the queued move / turn force, if any.
    void CancelMoveForce() { m_moveForceIndex = CancelForce(m_moveForceIndex); }
    void CancelTurnForce() { m_turnForceIndex = CancelForce(m_turnForceIndex); }
    // Steers the angular velocity to zero through the turn force.
    void StopTurning() { StopRotation(&m_turnForceIndex); }
    // Steers the angular velocity to zero through the element of the index.
    void StopRotation(int32_t* index);
    // Steers the object towards the point, between the speeds, still within the dead zone.
    void MoveTowards(const float* target, float minimum, float maximum, float deadZone);
    // Turns towards the 2-D direction; true once facing it (cosine 0.98 or more).
    bool TurnTowards(const float* direction, float rate);

    // --- Damage (object_damage.cpp) -----------------------------------------------------
    // Starts the death effect and creates the husk; answers the husk or null.
    Object* SpawnDeathEffects();

    // --- Ragdoll (object_ragdoll.cpp) ---------------------------------------------------
    // The main body for a negative index, else the ragdoll body of that index;
    // null without one (an index beyond the ragdoll's bodies included).
    void GetRagdollOrMainBody(int32_t index, PhysicsBody** out) const;
    RagdollBody* GetRagdollBodies() const { return m_ragdollBodies; }
    // Sets the array without taking it over (tests and tools).
    void SetRagdollBodies(RagdollBody* bodies) { m_ragdollBodies = bodies; }
    bool IsRagdollSimulating() const { return m_hkSimulateEnable != 0; }
    // One body per part of the collision model (outside the world), in an
    // array ended by a null body; null without a model.
    RagdollBody* CreateRagdollBodies(PhysicsWorld* world, bool convex, bool sweptBounds);
    // The collision of every part of the model (the object's collision model
    // when null) as one list shape with combined mass properties. Part flags:
    // bit 0 convex, bit 8 one shape per sub-part.
    static void BuildMeshCollision(PhysicsWorld* world, Object* object, SkinCollisionModel* model,
                                   uint32_t partFlags, uint32_t extra, RigidBodyDesc* desc);
    // Each body taken out of the world when in it and released; the array freed.
    static void ReleaseRagdollBodies(RagdollBody* bodies);
    static void ReleaseRigidBody(PhysicsBody* body);
    // Add (keyframed or simulated, in the layer) or take out every ragdoll body.
    void SetRagdollBodiesActive(bool add, bool keyframed, uint32_t layer);
    // Switches between animation and ragdoll simulation; answers the previous state.
    bool SetRagdollSimulation(bool on, bool poseFromAnimation, bool reevaluate, uint32_t layer);
    // Moves the ragdoll bodies to the current animation pose.
    void PoseRagdollFromAnimation(bool reevaluate, bool offset);
    // The ragdoll body of the bone ("center" for null), or null.
    PhysicsBody* FindRagdollBody(const char* bone);
    // Fills the skeleton's table from node to ragdoll body, part by part.
    void BindRagdollBones();
    // The bone node of the part of that index in the collision model, or null.
    const void* GetRagdollBone(int32_t index);
    // The part index of the bone's ragdoll body ("center" for null), -1 without one.
    int32_t GetBoneIndex(const char* bone);
    // The constraints of the collision model join the ragdoll bodies in the
    // world, placed by the object's transform (or by frame: where the object
    // would stand for its bodies' pose, when it stands elsewhere).
    static void RigidBodiesAddConstraints(Object* object, const KIV_Matrix* frame = nullptr);
    int32_t GetCollisionVariant(int32_t lod) const;
    // Every ragdoll body gets factor x velocity; the indexed one a push as well.
    void SetRagdollVelocity(const float* velocity, float factor, int32_t bodyIndex);
    // A push along the direction of half the magnitude, at most 1200 x the body's mass.
    void ApplyClampedImpulse(float magnitude, const float* direction, int32_t bodyIndex);
    // Flings the ragdoll's chest away from the player, and up.
    void FlingRagdollFromPlayer();

    // --- Drawing (object_render.cpp) ----------------------------------------------------
    int32_t GetLod() const { return m_lod; }
    // Evaluates the bone matrices of the node cache for drawing (at the
    // object's own stamp for 0, with its morph when asked).
    void UpdateSkeleton(uint32_t stamp, bool withMorph);
    // Template word 0, at least 0.
    int32_t GetCollisionLod() const;
    // The model at the level and variant of the objdef's model table; null
    // without levels and for a level or variant outside the table.
    void* GetLodModel(int32_t lod, int32_t variant) const;
    float GetFade() const { return m_falloff; }
    void SetFadeFlag(bool on) { SetFlags(OBJ_HAS_FADE, on); }
    bool HasFadeFlag() const { return (m_flags & OBJ_HAS_FADE) != 0; }
    float GetShadowFactor() const { return m_shadowFactor; }
    // The wanted shadow-texture size, as a power of two.
    int32_t GetShadowExponent() const { return m_shadowExponent; }
    void SetShadowExponent(int32_t exponent) { m_shadowExponent = exponent; }
    ShadowTexture* GetShadowTexture() const { return m_shadowTexture; }
    // Set by the shadow-texture code when it binds a texture to the object.
    void SetShadowTexture(ShadowTexture* texture) { m_shadowTexture = texture; }

    // The running object system (the Game's), or null.
    static ObjectSystem* System();

    // --- Animation channels (object_anim.cpp) ------------------------------------------
    void InitAnimChannels();
    // Channel 0-3; 4 also answers channel 0; null otherwise.
    AnimInfo* GetAnimInfo(int index);
    // The animation of the template's variant, or null.
    ANM_Anim* GetAnimData(int32_t variant) const;
    // Length in seconds of the template variant's animation (0 without one).
    float GetAnimLength(int32_t variant) const;
    // The rate of a channel: its speed record's, negated when it plays backwards.
    float GetChannelSpeed(const AnimInfo& channel);
    static void SetAnimChannel(int index, uint32_t flags, Object* object, int32_t variant, float start,
                               const SpeedInfo* speed, float blend, AnimInfo* channels = nullptr);
    static int PlayAnimation(uint32_t flags, Object* object, int32_t variant, const char* name,
                             const SpeedInfo* speed, float blendTime, float start, bool force);
    // names: the animations of channels 0 to 3.
    void SetDirectionalAnimations(uint32_t flags, const char* const* names, const SpeedInfo* speed,
                                  float weight02, float weight1, float blend3);
    static void StartPoseBlend(Object* object, float length);
    // Steps the channels; answers the number of layers (0 when nothing was stepped and not forced).
    // Notes then fire (FireChannelNotes) only for the channels whose time the step moved.
    static uint32_t UpdateAnimation(Object* object, float dt, bool force);
    uint32_t BuildPoseLayers();
    static void FireChannelNotes(Object* object);
    static void FireRestartNotes(Object* object);
    static bool GetBoneCamera(const char* bone, KIV_Matrix* out, Object* object, float aspect, float* fov,
                              float* nearClip, float* farClip);
    // The layers the last step built (up to four) for the skeleton's evaluation.
    ANM_Channel* GetPoseLayers() { return m_layers; }
    uint32_t GetPoseLayerCount() const { return m_layerCount; }
    int32_t GetStamp() const { return m_stamp; }
    float GetMorph() const { return m_morph; }

    // --- Configuration (object_config.cpp) ---------------------------------------------
    // Typed property readers: the default goes to the output first; then the
    // instance's values (unless skipInstance) answer 1, the template's property
    // table answers -1, neither leaves the default and answers 0. String
    // outputs are 32-byte buffers.
    static int GetStringProperty(const char* defaultValue, const char* key, char* out, const Object* object,
                                 const KIV_HashTable* instanceTable, const void* const* instanceValues,
                                 bool skipInstance = false);
    static int GetIntProperty(int32_t defaultValue, const char* key, int32_t* out, const Object* object,
                              const KIV_HashTable* instanceTable, const void* const* instanceValues,
                              bool skipInstance = false);
    static int GetTagProperty(uint32_t defaultValue, const char* key, uint32_t* out, const Object* object,
                              const KIV_HashTable* instanceTable, const void* const* instanceValues,
                              bool skipInstance = false);
    static int GetFloatProperty(float defaultValue, const char* key, float* out, const Object* object,
                                const KIV_HashTable* instanceTable, const void* const* instanceValues,
                                bool skipInstance = false);
    static int GetBoolProperty(bool defaultValue, const char* key, bool* out, const Object* object,
                               const KIV_HashTable* instanceTable, const void* const* instanceValues,
                               bool skipInstance = false);
    // The key in the property table of the template's objdef; false without one.
    bool GetTemplateStringProperty(const char* key, char* out) const;
    bool GetTemplateIntProperty(const char* key, int32_t* out) const;
    bool GetTemplateBoolProperty(const char* key, bool* out) const;
    // The settings every object shares (tag, health, husk, shadows, locked child...).
    void ReadCommonSettings(const KIV_HashTable* instanceTable, const void* const* instanceValues);
    const float* GetScale() const { return m_scale; }
    int32_t GetScaleIndex() const { return m_scaleIndex; }
    float GetDensity() const { return m_density; }
    const char* GetHusk() const { return m_husk; }
    const char* GetDeathFx() const { return m_deathFx; }
    const char* GetRefAnimName() const { return m_refAnimName; }
    uint32_t GetShadowFlags() const { return m_shadowFlags; }
    void SetShadowFlags(uint32_t bits, bool on) {
        m_shadowFlags = on ? (m_shadowFlags | bits) : (m_shadowFlags & ~bits);
    }

  protected:
    friend class ObjectSystem;
    friend void ReleaseReferences(Object* object);

    // The skeleton follows the simulated ragdoll bodies.
    void FollowRagdollBodies();

    char m_refAnimName[36];  // saved
    int32_t m_refCount;      // saved
    uint32_t m_rayStamps[2];
    ObjectLockInfo m_lockInfo;  // saved
    RagdollBody* m_ragdollBodies;
    PhysicsBody* m_body;
    PhysicsConstraint* m_anchorConstraint;
    hkSpeedTrapShape* m_speedTrapShape;
    int32_t m_stamp;  // saved
    uint32_t m_nodeCount;
    void* m_nodes;
    void* m_modelBinding;
    AnimInfo m_animInfo[4];              // saved
    float m_morph;                       // saved
    float m_morphLinear;                 // saved
    float m_morphTime;                   // saved
    float m_processStamp;                // saved
    KIV_List* m_listList;                // saved (as list references)
    float m_originOffset[3];             // saved
    KIV_Matrix m_originTransform;        // saved
    KIV_Matrix m_originTransformScaled;  // saved
    float m_transformStamp;              // saved
    int32_t m_lod;                       // saved
    float m_falloff;                     // saved
    float m_scale[3];                    // saved
    int32_t m_scaleIndex;                // saved
    float m_density;                     // saved
    uint32_t m_tag;
    uint16_t m_spawnFlags;
    uint16_t m_instanceNumber;
    uint32_t m_debugNumber = 0;
    int32_t m_turnForceIndex;  // saved (as force references)
    int32_t m_moveForceIndex;  // saved (as force references)
    char m_deathFx[32];        // saved
    char m_husk[32];           // saved
    ShadowTexture* m_shadowTexture;
    int32_t m_shadowExponent;           // saved
    int32_t m_shadowBlur;               // saved
    uint32_t m_shadowFlags;             // saved
    float m_shadowFactor;               // saved
    float m_initialShadowFactor;        // saved
    float m_shadowMinRadius;            // saved
    float m_shadowMaxRadius;            // saved
    SceneManagement m_sceneManagement;  // saved (flags only)
    ANM_Cache* m_animInstance;          // the object's node cache (the group's when shared)
    bool m_ownsAnimInstance;            // the cache is the object's own (not its group's)
    ANM_Channel m_layers[4];            // the pose layers of the last step
    uint32_t m_layerCount;
    uint8_t m_advancedChannels;  // bit per channel whose time the last step moved; notes fire for these
    const ObjectTemplate* m_template;
    int32_t m_typeId;
    uint32_t m_hkSimulateCollisionGroupBackup;  // saved
    uint8_t m_hkSimulatePinnedBackup;           // saved
    uint8_t m_hkSimulateEnable;                 // saved
    uint32_t m_flags;                           // saved
    AIPath m_path;                              // saved
    float m_curHealth;                          // saved
    float m_maxHealth;                          // saved
    float m_collisionRadius;                    // saved

  public:
    static const SaveTableEntry CLASSV(Object)[];
    // The tables of the records inside an object (object_refs.cpp).
    static const SaveTableEntry CLASS(ANM_RefMat)[];
    static const SaveTableEntry CLASS(ObjectLockInfo)[];
    static const SaveTableEntry CLASS(AIPath)[];
    static const SaveTableEntry CLASS(AnimInfo)[];
};

// Sets channel 1 to no animation and channel 0 to the variant (looked up by
// name when the variant is -1; an unknown name is reported and changes
// nothing), then rebuilds the pose at once.
void SetAnimation(int32_t variant, Object* object, const char* name, uint32_t flags, const SpeedInfo* speed,
                  float blendTime, AnimInfo* channels, float start);

// Hands an object whose last reference has gone to the object manager's
// released list; it is destroyed at the end of an object update, never here.
void ReleaseObject(Object* object);
// Takes the object off the reference list and zeroes its count.
void ReleaseReferences(Object* object);

// The sound system's owner callbacks: a playing voice holds one reference on its owner.
bool IsOwnerAlive(void* object);
bool IsListenerObject(void* object);
void GetOwnerAudioInfo(void* object, float* location, float* velocity, uint32_t* ignored);
void* AddOwnerRef(void* object);
void ReleaseOwner(void* object);
