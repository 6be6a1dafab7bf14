// The collision views (SkinCollisionModel, game/physics/skin_collision.h) of
// the skins a level loads: what the physics code builds part shapes, finds
// materials and poses ragdolls from.
//
//   SkinCollision         the parts of one skin, built once and shared by every
//                         model of the skin: one part per mesh of its default mesh
//                         dictionary, one sub-part per primitive (its non-degenerate
//                         triangles), the mesh's material table, the part's
//                         bind-pose vertices, its reference and placement matrices
//                         and its shape cache, and the constraint records of the
//                         skin's typed-record table
//   CollisionModelStore   one model: the skin's parts under one binding (each part
//                         with the bound node of its bone) and its constraints
//
// Materials: every material record of a mesh is an entry of the part's table
// with a CollisionMaterial of its own; the record's 16-bit word at offset 48
// is the id of its collision material name in the skin's name dictionary (0:
// none). A mesh without records gets one unnamed entry, and a primitive whose
// material number has no entry uses the first, so that level geometry always
// reaches the level's default material.
//
// Bones: a weighted part moves with its mesh's first bone. Its vertices are
// taken into that bone's space by the bone's bind matrix (the skin's binding
// of the bind pose), then centred: the part's reference matrix is the move
// from the bone to the centre of the part's box, and the vertices are kept
// relative to it, so a ragdoll body turns about the middle of its limb. The
// placement is where the part lies in the model at the bind pose (the inverse
// bind matrix times the reference). An unweighted part keeps its vertices as
// stored, with neither matrix.
//
// Constraint records (the typed records of kinds 0 to 2) name their two
// bodies by pointers (offsets 20 and 24) at bone records of the skin's
// meshes; the model carries those bones' names, an empty name for a pointer
// that is not a bone record, null for none. Records of other kinds are left out.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/kiv_matrix.h"
#include "game/physics/collision_material.h"
#include "game/physics/skin_collision.h"

struct ANM_Skin;
struct ANM_SkinBinding;

// Every mesh vertex of a collision part is addressed by a 16-bit index.
constexpr uint32_t SKIN_COLLISION_MAX_VERTICES = 65536;
// The material word of a mesh material record that names its collision material.
constexpr uint32_t SKIN_MATERIAL_COLLISION_NAME = 48;

struct CollisionModelStore {
    std::vector<SkinCollisionPart> parts;
    SkinCollisionModel model{};
};

class SkinCollision {
  public:
    explicit SkinCollision(const ANM_Skin* skin);
    ~SkinCollision();
    SkinCollision(const SkinCollision&) = delete;
    SkinCollision& operator=(const SkinCollision&) = delete;

    const ANM_Skin* GetSkin() const { return m_skin; }
    uint32_t GetPartCount() const { return uint32_t(m_parts.size()); }
    // The skin's parts under the binding (null: without bones); the store's
    // model points into this skin's data and lives no longer than it.
    void MakeModel(const ANM_SkinBinding* binding, CollisionModelStore* out) const;

  private:
    struct Part;
    void BuildPart(uint32_t index, const struct ANM_SkinMesh* mesh);
    void BuildConstraints();

    const ANM_Skin* m_skin;
    std::vector<const char*> m_names;
    SkinNameTable m_nameTable{};
    std::vector<std::unique_ptr<Part>> m_data;
    std::vector<SkinCollisionPart> m_parts;
    std::vector<uint8_t*> m_constraints;
    std::vector<const char*> m_constraintBones;  // two per record
};
