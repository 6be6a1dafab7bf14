// The effects that weapons and projectiles start: every call into the effect
// system from game/player goes through these four helpers.
#pragma once

class Object;

// Starts the named effect following the object at the bone (null: the object
// itself); a staying effect outlives its script until ReleaseEffect. Answers
// the effect or null (no name, no such effect, a saved game being read).
void* StartFollowingEffect(const char* name, Object* object, const char* bone, bool stay);
// Starts the named effect at a world position.
void* StartEffectAt(const char* name, const float* position);
// Starts the named effect at a position, trying its variants for the struck
// material (a collision material's name, or null) and the touched object.
void* StartMaterialEffect(const char* name, const float* position, const char* material, Object* touched);
// Ends an effect that was started to stay and clears the handle.
void ReleaseEffect(void** effect);
