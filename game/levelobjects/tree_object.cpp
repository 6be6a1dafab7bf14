/*
 * Runs a hiding place with a single spot whose position is worked out on each request from where
 * the approacher stands, not stored. Both spot queries go through SpotPlace and differ in the
 * distance they pass and the matrix they build. Occupancy is one counted reference in m_occupant:
 * OccupySpot takes it, ReleaseSpot drops it, and Remove gives back whatever is still held. Init
 * must run first, since it sets the radius that the queries use.
 */
#include "game/levelobjects/tree_object.h"

#include <cmath>
#include <cstring>

#include "game/levelobjects/level_object_props.h"
#include "game/objects/object_system.h"
#include "game/physics/rigid_body_desc.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The occupant is the one member saved as a pointer; the others are saved as plain data. The
// header entry links to the HidingObject table.
const SaveTableEntry TreeObject::CLASS(TreeObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(TreeObject), 1, HidingObject::CLASS(HidingObject), "TreeObject"},
    SAVE_MEMBER(TreeObject, m_radius, SAVE_DATA, nullptr),
    SAVE_MEMBER(TreeObject, m_maxHiders, SAVE_DATA, nullptr),
    SAVE_MEMBER(TreeObject, m_hiders, SAVE_DATA, nullptr),
    SAVE_MEMBER(TreeObject, m_occupant, SAVE_POINTER, nullptr),
    {SAVE_END, 0, 0, 0, nullptr, nullptr},
};
#pragma GCC diagnostic pop

namespace {

constexpr float kApproachDistance = 20.0f;
constexpr uint32_t kTreeLayer = 5;

// The grunts a tree can release: tag key, bone and interaction.
struct TreeSlide {
    const char* key;
    const char* bone;
    const char* interaction;
};
const TreeSlide kSlides[] = {
    {"IC_tree_slide_1", "ref_grunt_tree_1", "mover_grunt_tree_1"},
    {"IC_tree_slide_2", "ref_grunt_tree_2", "mover_grunt_tree_2"},
    {"IC_tree_slide_3", "ref_grunt_tree_3", "mover_grunt_tree_3"},
};

}  // namespace

void TreeObject::Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement,
                      const void* propertyTable, const void* const* instanceValues) {
    HidingObject::Init(objectTemplate, placement, propertyTable, instanceValues);
    if (ObjectSystem* system = System()) {
        for (int list : {OBJLIST_TARGETS_9, OBJLIST_TARGETS_10, OBJLIST_TARGETS_12, OBJLIST_SOLIDS})
            AddToList(system->GetList(list));
    }
    // A plain reset that drops no reference, so Init expects a tree that holds no occupant yet.
    m_maxHiders = 1;
    m_hiders = 0;
    m_occupant = nullptr;
    const LevelProps props(this, propertyTable, instanceValues);
    props.Float("radius", 5.0f, &m_radius);
    for (const TreeSlide& slide : kSlides) {
        uint32_t value = 0;
        props.Tag(slide.key, 0, &value);
        // A tag of 0 means the level asks for no grunt on this slide. Otherwise the tag value
        // itself is handed on to the spawn.
        if (value != 0)
            SpawnAtBone(slide.bone, this, "grunt_regular", slide.interaction, int32_t(value), 0,
                        const_cast<void*>(propertyTable), 0, 0);
    }
    MarkPathObstacle(1, 1);
    // The factor is the length of the scale vector, not one axis: a scale of 1, 1, 1 gives about
    // 1.73, so the default 5 becomes about 8.66. MarkPathObstacle is called while m_radius is
    // still unscaled.
    m_radius *= std::sqrt(m_scale[0] * m_scale[0] + m_scale[1] * m_scale[1] + m_scale[2] * m_scale[2]);
}

void TreeObject::SetupRigidBody(RigidBodyDesc* desc) {
    Object::SetupRigidBody(desc);
    if (desc == nullptr) return;
    // Written after the base call, so that the base description cannot replace the layer or the
    // fixed flag.
    desc->collisionFilterInfo = kTreeLayer;
    desc->fixed = 1;
}

void TreeObject::GetInnerSphere(float* centre, float* radius, bool world) {
    Object::GetInnerSphere(centre, radius, world);
    if (centre != nullptr) GetRootLocation(centre);
}

// Facing is the flat unit vector from the approacher to the tree, and the spot lies that way
// beyond it. With the tree at (10, 0), the approacher at (0, 0) and distance 20, facing is (1, 0,
// 0) and the spot is at (30, 0). Height differences are ignored and the spot takes the tree's own
// height. Both output pointers must be valid.
void TreeObject::SpotPlace(Object* approaching, float distance, float* position, float* facing) {
    float at[3];
    GetLocation(at);
    bool faced = false;
    if (approaching != nullptr) {
        float from[3];
        approaching->GetLocation(from);
        const float dx = at[0] - from[0], dy = at[1] - from[1];
        const float length = std::sqrt(dx * dx + dy * dy);
        // An approacher standing on the tree's centre has no direction: the tree's back is used.
        if (length > 0.0f) {
            facing[0] = dx / length;
            facing[1] = dy / length;
            facing[2] = 0.0f;
            faced = true;
        }
    }
    if (!faced) {
        GetForward(facing);
        for (int i = 0; i < 3; ++i) facing[i] = -facing[i];
    }
    position[0] = at[0] + facing[0] * distance;
    position[1] = at[1] + facing[1] * distance;
    position[2] = at[2];
}

void TreeObject::GetSpotTransform(float* position, float* facing, int32_t, int32_t, int32_t,
                                  Object* approaching, KIV_Matrix* matrix) {
    float place[3], face[3];
    // SpotPlace writes to its outputs unchecked, so it fills locals here and only the results the
    // caller asked for are copied.
    SpotPlace(approaching, approaching != nullptr ? kApproachDistance : m_radius, place, face);
    if (position != nullptr) std::memcpy(position, place, sizeof(place));
    if (facing != nullptr) std::memcpy(facing, face, sizeof(face));
    if (matrix != nullptr) {
        const float up[3] = {0.0f, 0.0f, 1.0f};
        KIV_Matrix::SetFacing(face, up, place, *matrix);
    }
}

void TreeObject::GetSpotApproachTransform(float* position, float* facing, int32_t, int32_t, int32_t,
                                          Object* approaching, KIV_Matrix* matrix) {
    float place[3], face[3];
    SpotPlace(approaching, m_radius, place, face);
    if (position != nullptr) std::memcpy(position, place, sizeof(place));
    if (facing != nullptr) std::memcpy(facing, face, sizeof(face));
    if (matrix != nullptr) {
        const float up[3] = {0.0f, 0.0f, 1.0f};
        KIV_Matrix::SetLookAt(up, face, place, *matrix);
    }
}

void TreeObject::OccupySpot(Object* occupant, int32_t) {
    // The first occupant keeps the spot. A repeated call, even by the same object, takes no second
    // reference, so one ReleaseSpot is enough.
    if (occupant == nullptr || m_occupant != nullptr) return;
    m_occupant = occupant->AddReference();
}

void TreeObject::ReleaseSpot(Object* occupant, int32_t) {
    if (occupant == nullptr || occupant != m_occupant) return;
    // Cleared before the reference is dropped, so the tree never points at an object that the drop
    // has released.
    m_occupant = nullptr;
    occupant->DropReference();  // a dead occupant whose last reference this was is released
}

void TreeObject::BlockSpot(int32_t) {
    if (ObjectSystem* system = System()) RemoveFromList(system->GetList(OBJLIST_HIDING));
}

void TreeObject::Remove() {
    Object::Remove();
    ReleaseSpot(m_occupant, 0);
}
