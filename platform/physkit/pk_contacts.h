// The kit's contact store (kit code only): every contact point the listeners
// accepted carries a record with its two bodies, its material and its last
// place, so that its removal can be reported and its material survives the
// point's refresh in later steps.
#pragma once
#include "platform/physkit/pk_bullet.h"

struct PK_ContactRecord {
    PK_World* world;
    PK_Body* a;
    PK_Body* b;
    float position[3];
    float normal[3];
    float friction;
    float restitution;
    void* userValue;
    PK_ContactRecord* next;  // free list
};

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
