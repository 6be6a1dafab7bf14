// The object factory's tables: which class each type id makes, and the
// behaviour names registered for them. CreateObject itself is declared with
// ObjectSystem.
#pragma once
#include <cstdint>

// Type ids run from 0 (a name that is not registered) to 170 (no name: the
// spawn code's "let the names decide").
constexpr int32_t OBJECT_TYPE_NONE = 170;
constexpr int32_t OBJECT_TYPE_COUNT = 171;
constexpr int32_t OBJECT_TYPE_PLAYER = 161;
constexpr int32_t OBJECT_TYPE_AMBIENT = 94;
constexpr int32_t OBJECT_TYPE_GENERIC_AI = 156;
constexpr int32_t OBJECT_TYPE_AI_WEAPON = 69;
// The two teammates ("molmer" and "q111").
constexpr int32_t OBJECT_TYPE_MOLMER = 153;
constexpr int32_t OBJECT_TYPE_Q111 = 154;

// The class a type id makes: null for the ids that make nothing. standIn
// marks ids whose class does not exist yet; they make the base Object (the
// grunts a GenericAIObject).
struct ObjectClassEntry {
    const char* className;
    bool standIn;
};

// The entry of the type id (entry 0 for ids outside 0..170).
const ObjectClassEntry* GetObjectClassEntry(int32_t typeId);
// A new object of the type id's class, neither configured nor placed (null
// for the ids that make nothing); the caller deletes it. The saved types'
// registry is checked against the save table of every class made here.
class Object;
Object* ConstructObjectOfType(int32_t typeId);
// The registrations in registry order: name and type id.
uint32_t GetRegistrationCount();
const char* GetRegisteredName(uint32_t index, uint32_t* typeId);
