// The kit shape types of the game's own collision shapes, and the user codes
// every game-built shape carries.
//
// User code: part index x 65536 + sub-part (0xFFFF for a whole part) for a
// shape built from a skin part; otherwise one of the negative codes below.
// Ray casts derive a shape's detail class from it (ray_cast.h).
#pragma once
#include <cstdint>

constexpr int SHAPE_TYPE_SPEED_TRAP = 18;
constexpr int SHAPE_TYPE_FILTERED = 19;
constexpr int SHAPE_TYPE_SWEPT_BOUNDS = 25;

enum : int32_t {
    SHAPE_CODE_BODY = -1,       // written by body creation (collision sphere, speed trap, wrappers)
    SHAPE_CODE_BODY_2 = -2,     // written by body creation
    SHAPE_CODE_BODY_3 = -3,     // written by body creation
    SHAPE_CODE_PART_LIST = -4,  // a list that holds the shapes of several parts
    SHAPE_CODE_NEW_TREE = -5,   // a freshly built tree shape until its part code is written
};

// The code of a shape built from sub-part s (-1: the whole part) of part i.
constexpr int32_t PartShapeCode(int32_t part, int32_t subPart) {
    return int32_t(uint32_t(part) * 65536u + (uint32_t(subPart) & 0xFFFFu));
}
