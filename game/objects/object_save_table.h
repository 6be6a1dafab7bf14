// Save-descriptor tables: how the save archive writes and reads a class.
//
// A table is a static array of six-word entries {kind, offset, size, count,
// subtable, name}, ended by an entry of kind SAVE_END. Every saveable class
// answers its own table from Object::GetSaveTable; the macros below name them:
//
//   CLASS(Name)    the table of an ordinary class
//   CLASSV(Name)   the table of a class with an operation table of its own (Object)
//   CLASSP(Name)   the table of a saveable singleton (ObjectSystem)
#pragma once
#include <cstddef>
#include <cstdint>

enum SaveEntryKind : uint32_t {
    SAVE_END = 0,
    SAVE_CLASS_HEADER = 1,
    SAVE_DATA = 2,
    SAVE_POINTER = 3,
    SAVE_STRUCT = 5,
    SAVE_RELATIVE_POINTER = 7,
    SAVE_OBJECT_LIST = 8,
    SAVE_NODE_POINTERS = 13,
    SAVE_STRING = 14,
    SAVE_FORCE_REFERENCE = 17,
};

// How the entries of a saved object list are written.
enum SaveListType : uint32_t {
    SAVELIST_HOOK = 1,     // the list's own save hook writes it (lists of lists)
    SAVELIST_SAVEOBJ = 2,  // the entries are objects, written as their save ids
};

struct SaveTableEntry {
    uint32_t kind;
    uint32_t offset;
    uint32_t size;
    uint32_t count;
    const SaveTableEntry* subtable;
    const char* name;
};

#define CLASS(name) g_saveTable_##name
#define CLASSV(name) g_saveTableV_##name
#define CLASSP(name) g_saveTableP_##name

// One entry for a member of a class. Objects have an operation table, so
// offsetof is outside the standard-layout guarantee; the compilers we build
// with give the member offsets all the same (tables that use this switch off
// -Winvalid-offsetof around themselves).
#define SAVE_MEMBER(cls, member, kind, sub) \
    { kind, uint32_t(offsetof(cls, member)), uint32_t(sizeof(cls::member)), 1, sub, #member }
