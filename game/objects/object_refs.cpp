// References between objects, their release, the sound system's owner
// callbacks and the save-descriptor tables of the object classes.
#include <cstddef>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_debug.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"

// Counts the references held on an object and hands it to the object system's released list once
// the last one is dropped and the object is no longer alive. An object that is still alive stays
// in place at a count of zero. The sound callbacks take untyped owner pointers and pass them to
// the same counting, so a sound can hold its owner. The tables at the end describe, field by
// field, how objects and the structures inside them are saved, with nested structures pointing to
// their own table.
void Object::DropReference() {
    if (m_refCount <= 0) {
        // A holder dropped what it never took; going negative would hide the object's real holders.
        KIV_DebugPrint("Object %s: reference dropped below zero\n", GetTemplateName());
        return;
    }
    // Keeps the count from before the drop, so 1 means that this call removed the last reference.
    const int32_t was = m_refCount--;
    if (was == 1 && !IsAlive()) ReleaseObject(this);
}

// Changes the count directly, accepting null.
void Object::AddReferenceQuiet(Object* object) {
    if (object != nullptr) ++object->m_refCount;
}

// Unlike DropReference, this neither prints a message nor releases the object when the count
// reaches zero.
void Object::DropReferenceQuiet(Object* object) {
    if (object != nullptr) --object->m_refCount;
}

// Queues the object on the released list and takes it off the reference list; nothing is deleted
// here. Without an object system it only prints a message and leaves the object as it is.
void ReleaseObject(Object* object) {
    if (object == nullptr) return;
    ObjectSystem* system = Object::System();
    if (system == nullptr) {
        KIV_DebugPrint("ReleaseObject: no object system to take %s\n", object->GetTemplateName());
        return;
    }
    KIV_List* released = system->GetList(OBJLIST_RELEASED);
    // The membership test lets the function be called again for the same object without listing it
    // twice.
    if (!object->IsInList(released)) object->AddToList(released);
    system->TakeOffReferenceList(object);
}

// Forgets all holders at once. The count is set directly and not through DropReference, so
// reaching zero here does not put the object on the released list.
void ReleaseReferences(Object* object) {
    if (object == nullptr) return;
    if (ObjectSystem* system = Object::System()) system->TakeOffReferenceList(object);
    // Every holder is gone (destruction) or is re-established by the save restore.
    object->m_refCount = 0;
}

// --- Sound owners ------------------------------------------------------------------------------

bool IsOwnerAlive(void* object) {
    // A null owner counts as not alive. The cast relies on the owner pointer having been given out
    // as an Object pointer, as in the other callbacks.
    return object != nullptr && static_cast<Object*>(object)->IsAlive();
}

// An object attached to the player counts as the listener; a null owner does not.
bool IsListenerObject(void* object) {
    return object != nullptr && static_cast<Object*>(object)->IsAttachedToPlayer();
}

void GetOwnerAudioInfo(void* object, float* location, float* velocity, uint32_t* ignored) {
    // With a null owner the output arrays are left untouched, so the caller has to fill them
    // beforehand if it reads them.
    if (object != nullptr) static_cast<Object*>(object)->GetAudioInfo(location, velocity, ignored);
}

// Takes a counted reference for the sound and returns what AddReference gives, or null for a null
// owner. It is paired with ReleaseOwner.
void* AddOwnerRef(void* object) {
    return object != nullptr ? static_cast<Object*>(object)->AddReference() : nullptr;
}

// Goes through DropReference, so the end of a sound can be what finally releases a dead object.
void ReleaseOwner(void* object) {
    if (object != nullptr) static_cast<Object*>(object)->DropReference();
}

// --- Save-descriptor tables ------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// A reference matrix: its node name is a string, its node slots point into its owner.
const SaveTableEntry Object::CLASS(ANM_RefMat)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ANM_RefMat), 1, nullptr, "ANM_RefMat"},
    {SAVE_DATA, offsetof(ANM_RefMat, Mat), sizeof(KIV_Matrix), 1, nullptr, "Mat"},
    {SAVE_DATA, offsetof(ANM_RefMat, LocalMat), sizeof(KIV_Matrix), 1, nullptr, "LocalMat"},
    {SAVE_STRING, offsetof(ANM_RefMat, Name), sizeof(const char*), 1, nullptr, "Name"},
    {SAVE_RELATIVE_POINTER, offsetof(ANM_RefMat, Nodes), sizeof(ANM_Node**), 1, nullptr, "Nodes"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// Both matrices are saved through the ANM_RefMat table, which must therefore be defined first. The
// name entries copy 32 bytes each and the node entries cover four pointers each, so these numbers
// must follow the sizes of the arrays in the structure.
const SaveTableEntry Object::CLASS(ObjectLockInfo)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(ObjectLockInfo), 1, nullptr, "ObjectLockInfo"},
    {SAVE_POINTER, offsetof(ObjectLockInfo, parent), sizeof(Object*), 1, nullptr, "parent"},
    {SAVE_DATA, offsetof(ObjectLockInfo, flags), sizeof(uint32_t), 1, nullptr, "flags"},
    {SAVE_STRUCT, offsetof(ObjectLockInfo, parentMat), sizeof(ANM_RefMat), 1, CLASS(ANM_RefMat), "parentMat"},
    {SAVE_STRUCT, offsetof(ObjectLockInfo, childMat), sizeof(ANM_RefMat), 1, CLASS(ANM_RefMat), "childMat"},
    {SAVE_DATA, offsetof(ObjectLockInfo, parentName), 32, 1, nullptr, "parentName"},
    {SAVE_NODE_POINTERS, offsetof(ObjectLockInfo, parentNodes), sizeof(void*), 4, nullptr, "parentNodes"},
    {SAVE_DATA, offsetof(ObjectLockInfo, childName), 32, 1, nullptr, "childName"},
    {SAVE_NODE_POINTERS, offsetof(ObjectLockInfo, childNodes), sizeof(void*), 4, nullptr, "childNodes"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};

// The speed record is a hook: a record the object's class registered (the
// player's shared walking and running records) comes back, so that the
// channel runs on at the rate it ran at; any other reads back as none.
#define ANIM_FIELD(member)                                                                               \
    {                                                                                                    \
        SAVE_DATA, uint32_t(offsetof(AnimInfo, member)), uint32_t(sizeof(AnimInfo::member)), 1, nullptr, \
            #member                                                                                      \
    }
const SaveTableEntry Object::CLASS(AnimInfo)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AnimInfo), 1, nullptr, "AnimInfo"},
    ANIM_FIELD(curAnimType),
    ANIM_FIELD(curFrame),
    ANIM_FIELD(lastFrame),
    ANIM_FIELD(errFrame),
    {SAVE_HOOK_POINTER, uint32_t(offsetof(AnimInfo, speedInfo)), uint32_t(sizeof(AnimInfo::speedInfo)), 1,
     nullptr, "speedInfo"},
    ANIM_FIELD(blendTime),
    ANIM_FIELD(blend),
    ANIM_FIELD(animFlags),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#undef ANIM_FIELD

// Some entries cover several neighbouring members in one block: the one at maxTime spans an
// int32_t and a float, the one at lastLoc three floats and an int32_t. Moving or inserting members
// there changes what is saved without any error from the table itself.
const SaveTableEntry Object::CLASS(AIPath)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(AIPath), 1, nullptr, "AIPath"},
    {SAVE_DATA, offsetof(AIPath, maxTime), sizeof(int32_t) + sizeof(float), 1, nullptr, "clipTime"},
    // The game time of the last re-plan keeps its span to now.
    {SAVE_TIME, offsetof(AIPath, stuckTime), sizeof(float), 1, nullptr, "stuckTime"},
    {SAVE_DATA, offsetof(AIPath, lastLoc), sizeof(float) * 3 + sizeof(int32_t), 1, nullptr, "chased"},
    // The clip being followed: its length and its keys, back to back.
    {SAVE_DATA, offsetof(AIPath, clip) + offsetof(MotionClip, duration), sizeof(uint32_t) + sizeof(float) * 12, 1,
     nullptr, "clip"},
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
// The clip entry saves 4 bytes of duration and 12 floats, 52 bytes in all, as one run. This stops
// the build if anything comes between duration and shape; the number of floats is not checked.
static_assert(offsetof(MotionClip, shape) == offsetof(MotionClip, duration) + sizeof(uint32_t));

// The three m_hkSimulate members belong together: a ragdoll restored while simulating needs its
// saved layer and keyframed state to switch back correctly. The body pointers themselves are not
// listed. Force indices are saved as references and not as plain numbers, and m_lockInfo,
// m_animInfo and m_path go through their own tables above.
const SaveTableEntry Object::CLASSV(Object)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Object), 1, nullptr, "Object"},
    SAVE_MEMBER(Object, m_refAnimName, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_refCount, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_lockInfo, SAVE_STRUCT, CLASS(ObjectLockInfo)),
    SAVE_MEMBER(Object, m_stamp, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_animInfo, SAVE_STRUCT, CLASS(AnimInfo)),
    SAVE_MEMBER(Object, m_morph, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_morphLinear, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_morphTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_processStamp, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_listList, SAVE_OBJECT_LIST, SAVE_LIST_TABLE(SAVELIST_HOOK)),
    SAVE_MEMBER(Object, m_originOffset, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_originTransform, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_originTransformScaled, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_transformStamp, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_lod, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_falloff, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_scale, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_scaleIndex, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_density, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_turnForceIndex, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(Object, m_moveForceIndex, SAVE_FORCE_REFERENCE, nullptr),
    SAVE_MEMBER(Object, m_deathFx, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_husk, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowExponent, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowBlur, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowFlags, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_initialShadowFactor, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowMinRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_shadowMaxRadius, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_sceneManagement.flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_hkSimulateCollisionGroupBackup, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_hkSimulatePinnedBackup, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_hkSimulateEnable, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_path, SAVE_STRUCT, CLASS(AIPath)),
    SAVE_MEMBER(Object, m_curHealth, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_maxHealth, SAVE_DATA, nullptr),
    SAVE_MEMBER(Object, m_collisionRadius, SAVE_DATA, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop
