/*
 * Gives other code a view of an object's animated bones: finding them by name, reading and writing
 * their matrices, and keeping a physics body per bone. Lookups go through an installed skeleton
 * source when there is one, and otherwise through the object's animation cache and the tree of its
 * first pose layer. Matrices in the cache carry the stamp of the evaluation that made them, and
 * that is how one pose is told from another. Drawing updates the skeleton under the object's stamp
 * first, then may enlarge some bones under a new stamp, and then walks the model's primitives.
 */
#include "game/objects/object_skeleton.h"

#include <algorithm>
#include <vector>

#include "engine/anim/anm_eval.h"
#include "engine/anim/anm_skinning.h"
#include "engine/core/kiv_debug.h"
#include "engine/maplib/map_dictionary.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_template.h"
#include "game/world/game.h"

namespace {

// While this is set, GetObjectSkeleton and EvaluateObjectBone ask it instead of the animation
// cache. The skinning update and the cheat scaling use the cache either way.
ObjectSkeletonSource g_source = nullptr;

// The first layer's tree stands for the whole skeleton, however many layers are blended. Without
// layers there is no tree, and so no nodes.
ANM_Tree* TreeOf(ANM_Channel* layers, uint32_t count) {
    return count > 0 ? ANM_ChannelTree(&layers[0]) : nullptr;
}

// A reference bound to the named node with an identity local matrix.
void BoundReference(const char* name, ANM_RefMat* reference) {
    KIV_Matrix::SetIdentity(reference->Mat);
    KIV_Matrix::SetIdentity(reference->LocalMat);
    // The pointer is kept, not the text, so the name has to outlive the reference.
    reference->Name = name;
    reference->Nodes = nullptr;
}

}  // namespace

// --- The skeleton of a node cache ---------------------------------------------------------------

CacheSkeleton::CacheSkeleton(Object* object)
    : m_cache(object != nullptr ? object->GetAnimInstance() : nullptr),
      m_layers(object != nullptr ? object->GetPoseLayers() : nullptr),
      m_layerCount(object != nullptr ? object->GetPoseLayerCount() : 0),
      m_tree(m_cache != nullptr ? TreeOf(m_layers, m_layerCount) : nullptr) {}

// The constructor looks for a tree only when there is a cache, so a node found here implies a
// cache. That is why the methods below use m_cache after checking nothing but the node.
ANM_Node* CacheSkeleton::Node(int32_t index) const {
    auto* tree = static_cast<ANM_Tree*>(m_tree);
    if (tree == nullptr || index < 0) return nullptr;
    return static_cast<ANM_Node*>(ANM_EntryPointer(ANM_DictionaryEntry(tree, uint32_t(index))));
}

int32_t CacheSkeleton::GetNodeCount() const {
    return m_tree != nullptr ? int32_t(ANM_DictionaryCount(static_cast<ANM_Tree*>(m_tree))) : 0;
}

// The dictionary finds the node by name but not its position, so a second pass compares node
// pointers to get the index. The cost grows with the number of nodes; code that needs a bone
// repeatedly does better to keep the index.
int32_t CacheSkeleton::FindNode(const char* name) const {
    if (name == nullptr) return -1;
    ANM_Node* wanted = m_tree != nullptr ? static_cast<ANM_Node*>(ANM_EntryPointer(
                                               MAP_DictionaryFind(static_cast<ANM_Tree*>(m_tree), name)))
                                         : nullptr;
    if (wanted == nullptr) return -1;
    for (int32_t i = 0; i < GetNodeCount(); ++i)
        if (Node(i) == wanted) return i;
    return -1;
}

int32_t CacheSkeleton::GetNodeIndex(const void* node) const {
    // A node of any of the object's animations (the collision variant's
    // bindings name theirs) stands for the skeleton's node of its name.
    return node != nullptr ? FindNode(ANM_GetNodeName(static_cast<const ANM_Node*>(node))) : -1;
}

bool CacheSkeleton::GetNodeMatrix(int32_t index, KIV_Matrix* objectSpace) {
    ANM_Node* node = Node(index);
    if (node == nullptr) return false;
    ANM_RefMat reference;
    BoundReference(ANM_GetNodeName(node), &reference);
    // Each call evaluates under a new stamp, unlike CollisionPose, which reads all its nodes under
    // one. On failure objectSpace is left as it was.
    if (!ANM_UpdateRefMat(m_layers, m_layerCount, &reference, m_cache, ANM_NewStamp(m_cache), 0.0f, 0))
        return false;
    *objectSpace = reference.Mat;
    return true;
}

// The matrix and its stamp are written together, since the stamp tells which evaluation the matrix
// belongs to. ApplyCheatBoneScales, for one, passes over an entry whose stamp is not the object's
// own.
void CacheSkeleton::SetNodeMatrix(int32_t index, const KIV_Matrix& objectSpace, uint32_t stamp) {
    ANM_Node* node = Node(index);
    if (node == nullptr || m_cache->nodeMatrices == nullptr) return;
    ANM_MatrixEntry& entry = m_cache->nodeMatrices[m_cache->Index(node)];
    entry.matrix = objectSpace;
    entry.stamp = stamp;
}

PhysicsBody* CacheSkeleton::GetNodeBody(int32_t index) const {
    ANM_Node* node = Node(index);
    if (node == nullptr || m_cache->pointers == nullptr) return nullptr;
    // The pointer slots are numbered by the cache's own node index, as the matrices are, and not
    // by the dictionary index the caller gives.
    return static_cast<PhysicsBody*>(m_cache->pointers[m_cache->Index(node)]);
}

void CacheSkeleton::SetNodeBody(int32_t index, PhysicsBody* body) {
    ANM_Node* node = Node(index);
    if (node != nullptr && m_cache->pointers != nullptr) m_cache->pointers[m_cache->Index(node)] = body;
}

// --- A fresh pose of the collision variant -----------------------------------------------------

CollisionPose::CollisionPose(Object* object, bool wanted) {
    if (!wanted || object == nullptr) return;
    m_cache = object->GetAnimInstance();
    if (m_cache == nullptr) {
        KIV_DebugPrint("Error: Can't generate stamp code, no cache\n");
        return;
    }
    const ObjectTemplate* objectTemplate = object->GetTemplate();
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    const int32_t lod = objectTemplate != nullptr ? objectTemplate->m_collisionLod : -1;
    const int32_t variant = object->GetCollisionVariant(lod);
    if (def == nullptr || lod < 0 || variant < 0) return;
    auto* binding = static_cast<ANM_SkinBinding*>(ObjDefModel(def, uint32_t(variant), uint32_t(lod)));
    const ANM_Anim* anim = binding != nullptr ? binding->anim.Get() : nullptr;
    const TemplateVariant* variants = TemplateVariants(objectTemplate);
    // Returning from any of these checks leaves the pose not valid, and GetNodeMatrix then answers
    // false.
    if (anim == nullptr || binding->tree.Get() == nullptr) return;
    // Held at its start, alone on its channel.
    m_channel.row = variants != nullptr ? &variants[variant] : nullptr;
    m_channel.binding = binding;
    m_channel.time = anim->startTime;
    m_channel.weight = 1.0f;
    // One stamp serves the whole life of this pose, so all nodes read through it belong to the
    // same evaluation.
    m_stamp = ANM_NewStamp(m_cache);
    m_valid = true;
}

// The node only lends its name, so it may come from another animation's tree. The pose comes from
// the single held channel, not from the object's own layers, though it is worked out in the
// object's cache.
bool CollisionPose::GetNodeMatrix(const void* node, KIV_Matrix* objectSpace) {
    if (!m_valid || node == nullptr) return false;
    ANM_RefMat reference;
    BoundReference(ANM_GetNodeName(static_cast<const ANM_Node*>(node)), &reference);
    if (!ANM_UpdateRefMat(&m_channel, 1, &reference, m_cache, m_stamp, 0.0f, 0)) return false;
    *objectSpace = reference.Mat;
    return true;
}

// --- Lookups -----------------------------------------------------------------------------------

void SetObjectSkeletonSource(ObjectSkeletonSource source) {
    g_source = source;
}

// Without a source the result points into storage, which must be given and must live as long as
// the result is used. With a source, storage is not touched.
ObjectSkeleton* GetObjectSkeleton(Object* object, CacheSkeleton* storage) {
    if (object == nullptr) return nullptr;
    if (g_source != nullptr) return g_source(object);
    *storage = CacheSkeleton(object);
    // A skeleton without nodes, as when the object has no cache or no layers, is reported as none.
    return storage->GetNodeCount() > 0 ? storage : nullptr;
}

bool EvaluateObjectBone(Object* object, const char* name, ObjectRefMat* refMat, uint32_t stamp,
                        KIV_Matrix* objectSpace) {
    if (object == nullptr || name == nullptr) return false;
    if (g_source != nullptr) {
        ObjectSkeleton* skeleton = g_source(object);
        const int32_t node = skeleton != nullptr ? skeleton->FindNode(name) : -1;
        if (node < 0 || !skeleton->GetNodeMatrix(node, objectSpace)) return false;
        // With a source only the resulting matrix reaches the caller's reference; its local matrix
        // and name, and the stamp, play no part.
        if (refMat != nullptr) refMat->Mat = *objectSpace;
        return true;
    }
    ANM_Cache* cache = object->GetAnimInstance();
    if (cache == nullptr || object->GetPoseLayerCount() == 0) return false;
    // A reference of the caller keeps its local matrix and node slots; a
    // temporary one follows the bone itself.
    ANM_RefMat temporary;
    if (refMat == nullptr) BoundReference(name, &temporary);
    ANM_RefMat* reference = refMat != nullptr ? refMat : &temporary;
    // A reference that already has a name keeps it and is evaluated for that bone; the name
    // argument only fills an empty one.
    if (reference->Name == nullptr) reference->Name = name;
    if (!ANM_UpdateRefMat(object->GetPoseLayers(), object->GetPoseLayerCount(), reference, cache,
                          stamp != 0 ? stamp : ANM_NewStamp(cache), 0.0f, 0))
        return false;
    *objectSpace = reference->Mat;
    return true;
}

// The stamp is used as given, with no special meaning for 0. Object::UpdateSkeleton has already
// replaced 0 by the object's own stamp.
void UpdateObjectSkeleton(Object* object, uint32_t stamp, float morph) {
    ANM_Cache* cache = object != nullptr ? object->GetAnimInstance() : nullptr;
    if (cache == nullptr || object->GetPoseLayerCount() == 0) return;
    ANM_ComputeSkinMatrices(object->GetPoseLayers(), object->GetPoseLayerCount(), cache, stamp, morph, 0);
}

// The pose is the live cache, not a copy, so later changes to the cache show through it.
const void* GetObjectPose(Object* object) {
    return object != nullptr ? object->GetAnimInstance() : nullptr;
}

int32_t GetChannelVariant(Object* object, int32_t channel) {
    const AnimInfo* info = object != nullptr ? object->GetAnimInfo(channel) : nullptr;
    // With no animation info the answer is -1, which GetLodModel turns into no model.
    return info != nullptr ? info->curAnimType : -1;
}

// --- The big-part cheats ------------------------------------------------------------------------

namespace {

struct BoneScale {
    const char* bone;
    float scale;
    uint32_t cheat;
};

// Ankles and feet share a bit. With bits 0x2 and 0x8 active (0xA), the head is scaled by 2, the
// ankles by 1.35 and the feet by 1.75, while the hands stay as they are.
constexpr BoneScale kBoneScales[] = {
    {"head", 2.0f, 0x2},     {"l_hand", 1.75f, 0x4}, {"r_hand", 1.75f, 0x4}, {"l_ankle", 1.35f, 0x8},
    {"l_foot", 1.75f, 0x8}, {"r_ankle", 1.35f, 0x8}, {"r_foot", 1.75f, 0x8},
};

ANM_Node* FindTreeNode(ANM_Tree* tree, const char* name) {
    return tree != nullptr ? static_cast<ANM_Node*>(ANM_EntryPointer(MAP_DictionaryFind(tree, name))) : nullptr;
}

// The node matrices and transforms of the pose before scaling, put back after.
std::vector<ANM_MatrixEntry> g_savedMatrices;
// Shared by all calls, so the two vectors hold the pose of one object at a time.
std::vector<ANM_TransformEntry> g_savedTransforms;

}  // namespace

// Collects the cheat bits whose bones occur in any level of any variant after the first. Variant 0
// is not looked at, hence 0 for fewer than two variants. A head in one model and a left foot in
// another give 0x2 | 0x8 = 0xA.
uint32_t GetCheatBoneMask(const ObjectTemplate* objectTemplate) {
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr || def->m_variantCount < 2) return 0;
    uint32_t mask = 0;
    for (uint32_t variant = 1; variant < def->m_variantCount; ++variant) {
        for (uint32_t lod = 0; lod < def->m_lodCount; ++lod) {
            const auto* binding = static_cast<const ANM_SkinBinding*>(ObjDefModel(def, variant, lod));
            ANM_Tree* tree = binding != nullptr ? binding->tree.Get() : nullptr;
            for (const BoneScale& row : kBoneScales)
                if (FindTreeNode(tree, row.bone) != nullptr) mask |= row.cheat;
        }
    }
    return mask;
}

// Must follow the skeleton update for drawing, because only matrices carrying the object's current
// stamp are scaled.
void ApplyCheatBoneScales(Object* object) {
    const Game* game = g_game;
    const ObjectTemplate* objectTemplate = object != nullptr ? object->GetTemplate() : nullptr;
    if (game == nullptr || objectTemplate == nullptr) return;
    const uint32_t active = game->m_cheatsActive & objectTemplate->m_cheatMask;
    ANM_Cache* cache = object->GetAnimInstance();
    if (active == 0 || cache == nullptr || cache->nodeMatrices == nullptr || object->GetPoseLayerCount() == 0 ||
        object->GetModelVariant() < 0)
        return;
    ANM_Tree* tree = TreeOf(object->GetPoseLayers(), object->GetPoseLayerCount());
    const uint32_t posed = uint32_t(object->GetStamp());
    // The drawn pose is evaluated again under a stamp of its own, from the
    // scaled bones down: their children follow the scaled matrices, so a
    // bigger head carries what hangs from it.
    g_savedMatrices.assign(cache->nodeMatrices, cache->nodeMatrices + cache->count);
    if (cache->transforms != nullptr)
        g_savedTransforms.assign(cache->transforms, cache->transforms + cache->count);
    const uint32_t stamp = ANM_NewStamp(cache);
    bool scaled = false;
    for (const BoneScale& row : kBoneScales) {
        ANM_Node* node = (active & row.cheat) != 0 ? FindTreeNode(tree, row.bone) : nullptr;
        if (node == nullptr) continue;
        ANM_MatrixEntry& entry = cache->nodeMatrices[cache->Index(node)];
        // Only a bone the drawing evaluated; a scale it already carries is multiplied.
        if (entry.stamp != posed) continue;
        KIV_Matrix scale;
        const float factors[3] = {row.scale, row.scale, row.scale};
        KIV_Matrix::SetScale(scale, factors);
        // No children are evaluated until the loop is over, so a foot is multiplied by 1.75 alone
        // here, not by its ankle's 1.35 as well.
        KIV_Matrix::Multiply(scale, entry.matrix, entry.matrix);
        // Ties the scaled matrix to the new evaluation, so that the update below starts from it.
        entry.stamp = stamp;
        scaled = true;
    }
    if (scaled) object->UpdateSkeleton(stamp, true);
    // The pose that animation and physics see is the unscaled one.
    std::copy(g_savedMatrices.begin(), g_savedMatrices.end(), cache->nodeMatrices);
    // Only the node matrices and transforms are put back; whatever else the update wrote to the
    // cache stays for drawing.
    if (cache->transforms != nullptr) std::copy(g_savedTransforms.begin(), g_savedTransforms.end(), cache->transforms);
}

// Passes the address of each primitive inside the model, not a copy, and Render stores it in its
// items. Empty mesh slots are skipped, and a null model makes no calls.
void ForEachDrawPart(const void* model, const std::function<void(const void*)>& function) {
    const auto* binding = static_cast<const ANM_SkinBinding*>(model);
    for (uint32_t m = 0; binding != nullptr && m < binding->meshCount; ++m) {
        const ANM_MeshBinding* meshBinding = binding->meshes[m].Get();
        const ANM_SkinMesh* mesh = meshBinding != nullptr ? meshBinding->mesh.Get() : nullptr;
        const ANM_Primitive* parts = mesh != nullptr ? mesh->primitives.Get() : nullptr;
        for (uint32_t p = 0; parts != nullptr && p < mesh->primitiveCount; ++p) function(&parts[p]);
    }
}
