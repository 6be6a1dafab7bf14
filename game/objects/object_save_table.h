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
#include <type_traits>

// What each kind writes (u32 per element unless stated; the element stride
// is the entry's size, the host's, while the stream keeps 32-bit words):
enum SaveEntryKind : uint32_t {
    SAVE_END = 0,
    SAVE_CLASS_HEADER = 1,      // first entry; its subtable, when given, is the base class's table
    SAVE_DATA = 2,              // the raw bytes (never a pointer: checked at compile time)
    SAVE_POINTER = 3,           // an object (subtable null) or a record of the subtable's kind:
                                // 1-based object-table index, 0 for none
    SAVE_BASECLASS = 4,         // the subtable walked on the same record
    SAVE_STRUCT = 5,            // the subtable walked on each element
    SAVE_ANIM_POINTER = 6,      // an animation: its index in the level, -1 for none
    SAVE_RELATIVE_POINTER = 7,  // target - member address inside the record, 0 for null
    SAVE_OBJECT_LIST = 8,       // a KIV_List*: see SaveListType
    SAVE_HOOK_POINTER = 9,      // 1-based index among the registered hooks, 0 for none
    SAVE_TEXTURE_POINTER = 10,  // index in the render system's texture bank, -1 for none
    SAVE_POINTER_OFFSETS = 11,  // pointer - base pointer (member at offset = subtable), -1 for null
    SAVE_ADD_HOOK = 12,         // registers each element's address as a hook; writes nothing
    SAVE_NODE_POINTERS = 13,    // cached bone nodes: written as 0, read as null (found again by name)
    SAVE_STRING = 14,           // a text: its name hash, 0 for null (an empty text reads back as null)
    SAVE_FX_POINTER = 15,       // a position in the effect data: its offset, -1 for null
    SAVE_TIME = 16,             // a float game time: stored as now - value
    SAVE_FORCE_REFERENCE = 17,  // a queued force: cancelled, member -1; writes nothing
};

// The subtable word of a SAVE_OBJECT_LIST entry.
enum SaveListType : uint32_t {
    SAVELIST_SAVEOBJ = 0,  // the entries are saved objects, written as object-table indices
    SAVELIST_HOOK = 1,     // the entries are hooks (lists of lists), written as hook indices
};
#define SAVE_LIST_TABLE(type) (reinterpret_cast<const SaveTableEntry*>(uintptr_t(type)))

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
// -Winvalid-offsetof around themselves). An array member of raw data is one
// run of bytes; an array of pointers or structures is one entry per element.
#define SAVE_MEMBER(cls, member, kind, sub)                                                 \
    {                                                                                       \
        kind, uint32_t(offsetof(cls, member)), SaveMemberSize<decltype(cls::member)>(kind), \
            SaveMemberCount<decltype(cls::member)>(kind), sub, #member                      \
    }

// The size of a member (of one element of an array that is not raw data); a
// pointer saved as raw data does not compile (its address means nothing in another run).
template <class T>
consteval uint32_t SaveMemberSize(uint32_t kind) {
    if (kind == SAVE_DATA && std::is_pointer_v<std::remove_all_extents_t<T>>)
        throw "a pointer member cannot be saved as raw data";
    return kind == SAVE_DATA ? uint32_t(sizeof(T)) : uint32_t(sizeof(std::remove_all_extents_t<T>));
}

template <class T>
consteval uint32_t SaveMemberCount(uint32_t kind) {
    return kind == SAVE_DATA ? 1u : uint32_t(sizeof(T) / sizeof(std::remove_all_extents_t<T>));
}
