// RigidBodyDesc: the description of a body that an object fills on the stack
// (Object::SetupRigidBody, SetupPartCollision) before the body is made.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/physics/mass_properties.h"

class PK_Shape;

struct RigidBodyDesc {
    RigidBodyDesc() {
        ClearMassProperties(&massProperties);
        KIV_Matrix::SetIdentity(placement);
    }
    uint32_t collisionFilterInfo = 0;
    float radius = 0.0f;        // explicit collision-sphere radius, used when above 0
    float boundsFactor = 0.0f;  // padded sphere's padding = factor x radius when above 0
    uint8_t useBoundingSphere = 0;
    uint8_t startKeyframed = 0;
    uint8_t fixed = 0;
    uint8_t neverSleep = 0;
    uint8_t ragdollBody = 0;
    uint8_t sweptBounds = 0;
    uint8_t ragdollSweptBounds = 1;
    MassProperties massProperties;
    int32_t motionType = 1;     // the kit's dynamic motion kind
    PK_Shape* shape = nullptr;  // one reference held by the description
    uint8_t triggerVolume = 0;
    uint8_t filterWrapper = 0;
    uint8_t noSimulation = 0;
    uint8_t noExtraCollision = 0;
    uint8_t boxCollision = 0;
    KIV_Matrix placement;
};
