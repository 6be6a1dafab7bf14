// The kit's contact store (kit code only): every contact point the listeners
// accepted carries a record with its two bodies, its manifold, its material
// and its user value, so that its removal can be reported and its material
// survives the point's refresh in later steps.
//
// A point's material starts as the kit's combination of its bodies' values
// (PK_CombineFriction, PK_CombineRestitution), which Bullet makes again
// whenever it stores the point anew. Only when the listeners gave a point
// another material does its record hold one that must be put back: the
// point's link to its record then carries a mark (PK_OWN_MATERIAL), so that
// the refresh of any other point, by far the most, reads no record at all.
#pragma once
#include "platform/physkit/pk_bullet.h"

// One cache line each: a point's removal reads its record alone.
struct alignas(64) PK_ContactRecord {
    PK_World* world;
    btPersistentManifold* manifold;  // where the point lies (its place at removal is read there)
    PK_Body* a;
    PK_Body* b;
    float friction;
    float restitution;
    void* userValue;
    PK_ContactRecord* next;  // free list
};

// The mark on a point's link to its record: the listeners gave it its own material.
constexpr uintptr_t PK_OWN_MATERIAL = 1;

// The kit's combination of two bodies' friction and restitution: the square
// root of the product, as the kit's contact materials start.
btScalar PK_CombineFriction(const btCollisionObject* a, const btCollisionObject* b);
btScalar PK_CombineRestitution(const btCollisionObject* a, const btCollisionObject* b);

PK_ContactRecord* PK_ContactStore_Take(PK_World* world);
void PK_ContactStore_Give(PK_ContactRecord* record);
// Frees every record block of the world (all points are gone by then).
void PK_ContactStore_Free(PK_World* world);
// Bullet's contact-added hook: every point the near phase stores in a
// manifold of bodies that ask for it (all of the kit's) passes through it.
ContactAddedCallback PK_ContactAddedHook();
void* PK_ContactUserValue(const btManifoldPoint& point);
// Every touching pair of the step goes to the listeners' contact process.
void PK_ProcessContacts(PK_World* world, btDispatcher* dispatcher, std::vector<PK_ContactPoint>& scratch);
