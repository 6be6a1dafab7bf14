// The engine-service operations the Game calls that the services do not all
// offer yet.
//
// The shader loader is being completed operation by operation. Each helper
// here calls the named operation when the service has it and otherwise does
// nothing (or answers the neutral value given), so the Game states every call
// it makes and each call takes effect as soon as its service offers the
// operation.
// Everything else the graphics device offers is called on it directly.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"

namespace game_services {

// --- Graphics device ------------------------------------------------------------

template <class D>
bool LoadShaders(D* d) {
    if constexpr (requires { d->LoadShaders(); }) {
        return d->LoadShaders();
    } else {
        return true;
    }
}

}  // namespace game_services
