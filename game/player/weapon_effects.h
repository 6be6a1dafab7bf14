// The effects that weapons and projectiles start: every call into the effect
// system from game/player goes through these helpers.
#pragma once

#include "game/effects/fx_system.h"

class Object;
struct FxData;

// Starts the named effect following the object at the bone (null: the object
// itself). Answers the effect or null (no name, no such effect, a saved game
// being read).
FxData* StartFollowingEffect(const char* name, Object* object, const char* bone);
// The same for an effect that outlives its script until ReleaseEffect; the
// handle is stale (empty) when nothing was started.
FxHandle StartStayingEffect(const char* name, Object* object, const char* bone);
// Starts the named effect at a world position.
FxData* StartEffectAt(const char* name, const float* position);
// Starts the named effect at a position, trying its variants for the struck
// material (a collision material's name, or null) and the touched object first.
FxData* StartMaterialEffect(const char* name, const float* position, const char* material, Object* touched);
// Whether the handle's effect still runs.
bool IsEffectRunning(const FxHandle& handle);
// Ends a staying effect and clears the handle (a stale handle is only cleared).
void ReleaseEffect(FxHandle* handle);
