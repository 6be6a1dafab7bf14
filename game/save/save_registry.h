// The registry of saved types and the creation of saved game objects.
//
// The registry lists every table the archive can walk, in a fixed order; its
// format signature (SaveArchive::ComputeFormatSignature) changes whenever a
// row of any of them does, so that a save of another layout is refused. A
// class that gains a table adds it here.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "game/objects/object_save_table.h"

class Object;

const SaveTableEntry* const* SavedTypeRegistry(uint32_t* count);

// The game object of a save id (template index, class, instance number):
// a placed instance is the living one given, else spawned again; anything
// else is made from its template and class (forced, at a place in the
// level's bounds that its saved state overwrites). Null when the level has
// no such template or instance.
Object* CreateObjectForSaveId(uint32_t id, Object* placed);
// The instance number a save id names (0: not a placed object).
uint32_t SaveIdInstance(uint32_t id);
// Every living placed object of the level by its instance number.
void CollectPlacedObjects(std::unordered_map<uint32_t, Object*>* placed);
