// The level's object templates as the object code reads them.
//
//   ObjectTemplate   80 bytes, one per template, kept in an array in chunk order
//                    (index 1 is the first); used in place in the loaded chunk
//   ObjectDef        the objdef record a template points at: name, variant and
//                    level-of-detail counts and the tables behind them
//
// Pointer members are 32-bit arena offsets (Ptr32), because the records live in
// loaded chunk data. The asset-table loader fills and relocates them; object
// code only reads them.
#pragma once
#include <cstdint>

#include "engine/maplib/map_arena.h"

struct ObjectDef {
    uint32_t m_variantTable;  // the variant hash table object after loading
    char m_name[32];          // objdef name, zero-terminated
    uint32_t m_variantCount;
    uint32_t m_lodCount;
    uint32_t m_variantImage;
    uint32_t m_variantNames;
    uint32_t m_lodNames;
    uint32_t m_models;
    uint32_t m_properties;
    uint32_t m_lodCutoffs;
};
static_assert(sizeof(ObjectDef) == 68, "objdef header is 68 bytes");

struct ObjectTemplate {
    int32_t m_collisionLod;
    int32_t m_shadowLod;
    uint32_t m_animCacheWord;
    uint32_t m_variants;  // per variant {float length, word, animation}
    Ptr32<ObjectDef> m_objdef;
    float m_centre[3];
    float m_radius;
    float m_smallestHalfExtent;
    float m_boxMin[3];
    float m_boxMax[3];
    uint32_t m_scaleCount;
    uint32_t m_cheatMask;
    uint32_t m_scaleVariants;  // per variant three floats
    uint32_t m_collisionFlags;
};
static_assert(sizeof(ObjectTemplate) == 80, "templates are 80-byte records");

// The largest template index a save id can carry (9 bits, index 0 = none).
constexpr uint32_t OBJECT_MAX_TEMPLATES = 511;
