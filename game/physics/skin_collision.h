// The collision view of a skinned model: its parts with their bind-pose
// vertices, sub-parts and material tables, as the material and shape code
// reads them, and the part shape caches kept with each part.
//
// A part's sub-part record names its entry in the part's material table, its
// triangles (three u16 indices each into the part's vertices, indexCount of
// them) and the range of vertices it uses. A material-table entry refers to
// its CollisionMaterial record and to the id of its name in the skin's name
// table (id 0: no name).
//
// Where a model comes from: CollisionModelFor answers the model the object
// system built for the object's template at load (its collision level of
// detail, at the collision variant), or the landscape's without an object.
// Unit tests may install a source of their own with SetCollisionModelSource.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

class Object;
struct CollisionMaterial;
struct PartShapeCache;

struct SkinNameTable {
    const char* const* names;  // index = name id; entry 0 unused
    uint32_t count;
};

struct SkinMaterialEntry {
    CollisionMaterial* material;  // null: the slot has no collision material
    uint16_t nameId;
    const SkinNameTable* names;
};

struct SkinSubPart {
    uint32_t materialEntry;
    uint32_t indexCount;      // three per triangle
    const uint16_t* indices;  // into the part's vertices
    uint32_t firstVertex;
    uint32_t vertexCount;
};

struct SkinCollisionPart {
    const char* skinName;   // the skin the part belongs to
    const float* vertices;  // bind pose, three floats each
    uint32_t vertexCount;
    const SkinSubPart* subParts;
    uint32_t subPartCount;
    SkinMaterialEntry* materials;  // null: no material table
    uint32_t materialCount;
    PartShapeCache* cache;            // made on first use (part_shapes.h)
    const void* boneNode = nullptr;   // the skeleton node the part's body moves, or null
    // The part's frame relative to its bone's (its body sits at the bone's
    // world matrix times it), and where the part lies in the model when all
    // of it is one body; null for the identity.
    const KIV_Matrix* reference = nullptr;
    const KIV_Matrix* placement = nullptr;
};

// A constraint record of a collision model, as stored in the skin (byte
// offsets; the bytes not listed are not read):
//
//   4 i32 kind (0 ragdoll, 1 limited point-to-point, 2 hinge)
//   20, 24 the nodes of body A and body B (the model names their bones)
//   28 float[3] pivot, object space, unscaled
//   40 float[3] plane axis (kind 0) / hinge axis (kind 2)
//   kind 0: 52 float[3] twist axis, 64 twist minimum, 68 twist maximum,
//           76 cone angle, 80 plane minimum, 84 plane maximum
//   kind 2: 52 i32 limited flag, 56 strength (written by the game),
//           60 minimum angle, 64 maximum angle
constexpr uint32_t SKIN_CONSTRAINT_RECORD_SIZE = 88;

struct SkinCollisionModel {
    SkinCollisionPart* parts;
    uint32_t partCount;
    uint8_t* const* constraints = nullptr;  // records of SKIN_CONSTRAINT_RECORD_SIZE bytes
    uint32_t constraintCount = 0;
    // Two per record: the bones of body A and body B (null: not set; a name
    // the skeleton lacks joins nothing).
    const char* const* constraintBones = nullptr;
};

// The name with the id (null for id 0 or an id beyond the table).
const char* LookupSkinString(uint16_t id, const SkinNameTable* table);

using CollisionModelSource = SkinCollisionModel* (*)(const Object* object);
void SetCollisionModelSource(CollisionModelSource source);
// The collision model of the object (the landscape's for null), or null.
SkinCollisionModel* CollisionModelFor(const Object* object);
