// HidingObject: the base of every level object that offers hiding spots to
// AI characters (buildings, barricades, trees and jump markers). The AI
// finds, takes and leaves spots through the eleven operations below.
#pragma once
#include <cstdint>

#include "game/objects/object.h"

// HidingObject::GetHidingKind.
enum : int32_t {
    HIDING_BUILDING = 1,
    HIDING_TREE = 2,
    HIDING_BARRICADE = 3,
    HIDING_JUMP_MARKER = 5,
};

// HidingObject::GetSpotKind.
enum : int32_t {
    SPOT_NONE = 0,
    SPOT_GROUND = 1,
    SPOT_WINDOW = 3,
    SPOT_ROOF = 4,
    SPOT_EXIT = 5,
    SPOT_TOWER = 6,
};

class HidingObject : public Object {
  public:
    const SaveTableEntry* GetSaveTable() override { return CLASS(HidingObject); }
    // Clears the flags, runs the Object Init and joins the hiding places (list 26).
    void Init(const ObjectTemplate* objectTemplate, const KIV_Matrix* placement, const void* propertyTable,
              const void* const* instanceValues) override;

    virtual int32_t GetHidingKind() = 0;
    // Spots taken now.
    virtual int32_t GetHiderCount() = 0;
    // How many may hide at once.
    virtual int32_t GetMaxHiders() = 0;
    virtual int32_t GetSpotCount() = 0;
    virtual bool IsSpotFree(int32_t index) = 0;
    // The spot's place and facing (the negated second column of its matrix);
    // approaching: the character coming to it, or null.
    virtual void GetSpotTransform(float* position, float* facing, int32_t index, int32_t unused1,
                                  int32_t unused2, Object* approaching, KIV_Matrix* matrix) = 0;
    // The point the spot is approached from: the spot itself unless a class says otherwise.
    virtual void GetSpotApproachTransform(float* position, float* facing, int32_t index, int32_t unused1,
                                          int32_t unused2, Object* approaching, KIV_Matrix* matrix);
    virtual int32_t GetSpotKind(int32_t index) = 0;
    // Takes the spot for the occupant (one reference).
    virtual void OccupySpot(Object* occupant, int32_t index) = 0;
    virtual void ReleaseSpot(Object* occupant, int32_t index) = 0;
    // Marks the spot taken without an occupant.
    virtual void BlockSpot(int32_t index) = 0;

    static const SaveTableEntry CLASS(HidingObject)[];

  protected:
    uint32_t m_flags = 0;
};
