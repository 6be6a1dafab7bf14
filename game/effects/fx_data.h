// FxData: one running effect, and the interpreter that steps its script.
//
// A script is a sequence of commands, each a u32 opcode followed by its
// inline operands (little-endian, every operand on a 4-byte boundary):
//
//   f / u    a float or a 32-bit integer
//   r        a range: two floats (min, max), one value drawn with RandomRange when the command runs
//   v        three floats
//   s        a padded string: NUL-terminated, zero bytes to (length + 32) & ~31
//   N        a name list: u32 count, then that many padded strings
//   R        a ramp: u32 count, then that many floats
//
// Execute runs commands from the effect's position until one stops it for
// the frame: 4 (end, the script is finished), 18 (pause) or 21 (wait). Every
// command consumes exactly its operands, whether or not it can act, so the
// stream stays aligned; a value outside the defined opcodes (4..121, 260) is
// reported and skipped as one word. Nothing is read outside the command area:
// a script that runs into its end (without an end command, or with an operand
// cut off) is finished there.
//
// Working state of one execution: the current object (the last one created),
// a push stack of objects that the configuring commands act on, and two
// pending name lists (opcode 260) that bone-taking commands pick from.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/math/kiv_matrix.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object_save_table.h"

class FxObject;
class FxSystem;
struct FxExecution;
class KIV_List;
class Object;

// FxData::state.
enum : uint32_t {
    FX_STATE_RUN = 0,
    FX_STATE_PAUSE = 1,  // timer counts down
    FX_STATE_STAY = 3,   // finished, kept until its owner releases it
    FX_STATE_WAIT = 4,   // until released by its owner or the level
};

// FxData::flags.
enum : uint32_t {
    FX_LOCK_CREATED = 0x1,  // created objects are locked to pLockObject at parent/child
    FX_HAS_MATRIX = 0x2,
    FX_HAS_LOCK_PARENT = 0x4,  // follows pGameLockParent
    FX_STAY_WHEN_FINISHED = 0x10,
    FX_HAS_LOG_LIST = 0x20,
    FX_PLACE_BY_MATRIX = 0x40,  // created objects are placed by lockMat
    FX_OBJECTS_FX_LIST = 0x80,  // created objects join the effect-system list
    FX_END_REQUESTED = 0x100,   // released while being stepped
    FX_STEPPING = 0x200,
    FX_OBJECTS_PAUSED_LIST = 0x400,  // created objects are updated while the game is paused
};

// The interpreter's own flow commands; every other defined opcode is a
// configuring command (fx_opcodes.h).
enum : uint32_t {
    FX_OP_END = 4,
    FX_OP_CREATE = 5,
    FX_OP_PUSH = 6,
    FX_OP_POP = 7,
    FX_OP_ATTACH = 15,
    FX_OP_PAUSE = 18,
    FX_OP_CREATE_LOCKED = 19,
    FX_OP_WAIT = 21,
    FX_OP_ATTACH_LOCKED = 47,
    FX_OP_CREATE_CLEAR_LIST = 55,
    FX_OP_NAME_LIST = 260,
    FX_OP_LAST_DEFINED = 121,
};

struct FxData {
    // Bookkeeping of the effect system (not part of the effect's state), in
    // the record's first cache line with the state an update walk reads.
    FxData* prevRunning;
    FxData* nextRunning;
    uint32_t serial;     // 0 while the record is free
    uint32_t firstWalk;  // the update walk that may step it first

    const uint8_t* pCurPos;  // next command
    float timer;             // pause time left
    float secsframe;         // time offset of the start within the frame, consumed by the first step
    uint32_t state;
    uint32_t flags;
    float pos[3];
    char fxName[32];
    char childName[32];
    const char* parent;   // bone on pLockObject (a name of a name list in the script)
    const char* child;    // bone on created objects (childName, or null)
    Object* pLockObject;  // counted
    KIV_Matrix lockMat;
    Object* pGameLockParent;  // counted
    char gameLockParentName[32];
    const char* gameLockParent;  // gameLockParentName, or null
    uint32_t refParent;
    KIV_Matrix mat;
    KIV_List* logList;  // objects ended with the effect (each holds a reference)

    // A zeroed record from the system, or null when no effects are loaded.
    static FxData* Create(FxSystem* system);
    // One frame of the effect.
    static void Update(FxSystem* system, FxData* fx);
    // Runs commands from pCurPos; answers whether the script is finished.
    static bool Execute(FxSystem* system, FxData* fx);
    // Keeps the object (one reference) to end it with the effect.
    void LogObject(Object* object);

    static const SaveTableEntry CLASSV(FxData)[];
};

// One node of an execution's push stack.
struct FxStackNode {
    FxStackNode* next;
    Object* object;
    FxObject* effect;  // the object as an effect object (found once at the push), or null
};

// Reads a script's operands inside the command area; a read that would pass
// its end fails and leaves the cursor there.
struct FxScriptReader {
    const uint8_t* at;
    const uint8_t* end;

    bool Word(uint32_t* out) {
        if (end - at < 4) {
            at = end;
            return false;
        }
        *out = KIV_GetU32(at);
        at += 4;
        return true;
    }
    bool Float(float* out) {
        uint32_t word = 0;
        if (!Word(&word)) return false;
        *out = KIV_WordToFloat(word);
        return true;
    }
    // Draws the range's value.
    bool Range(float* out) {
        float low = 0.0f, high = 0.0f;
        if (!Float(&low) || !Float(&high)) return false;
        *out = RandomRange(low, high);
        return true;
    }
    // The text of a padded string.
    bool String(const char** out) {
        // Script strings are short: eight bytes at a time beats a library call.
        const uint8_t* nul = at;
        while (end - nul >= 8) {
            uint64_t word;
            std::memcpy(&word, nul, 8);
            if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) != 0) break;
            nul += 8;
        }
        while (nul < end && *nul != 0) ++nul;
        const size_t padded = (size_t(nul - at) + 32) & ~size_t(31);
        if (nul == end || padded > size_t(end - at)) {
            at = end;
            return false;
        }
        *out = reinterpret_cast<const char*>(at);
        at += padded;
        return true;
    }
    // A name list: its start (the count), for FxSystem::PickName.
    bool NameList(const uint8_t** out) {
        const uint8_t* start = at;
        uint32_t count = 0;
        if (!Word(&count)) return false;
        const char* name = nullptr;
        for (uint32_t i = 0; i < count; ++i)
            if (!String(&name)) return false;
        *out = start;
        return true;
    }
    // A ramp: its count and its values (unaligned floats).
    bool Ramp(uint32_t* count, const uint8_t** values) {
        if (!Word(count)) return false;
        if (*count > size_t(end - at) / 4) {
            at = end;
            return false;
        }
        *values = at;
        at += size_t(*count) * 4;
        return true;
    }
};

// The operand layout of a defined opcode (see the letters above), or null for an undefined one.
const char* FxOperandLayout(uint32_t op);

constexpr int FX_MAX_OPERANDS = 8;

// One operand as a command sees it: a word (float or integer; a range's
// drawn value), a string, a name list (its count word) or a ramp (count and values).
struct FxOperand {
    union {
        float f;
        uint32_t u;
    };
    union {
        uint32_t n;  // a ramp's count
        float high;  // a range's maximum, as decoded (its minimum is f)
    };
    union {
        const char* s;
        const uint8_t* p;
    };
};
static_assert(sizeof(FxOperand) == 16 && std::endian::native == std::endian::little,
              "FxCommand::Draw writes a value and the word after it as one little-endian pair");

// A command decoded when the effect data is loaded, so that running it reads
// no layout and checks no bounds: its opcode, its operands (a range keeps
// its minimum in `f` and its maximum in `high`) and where the next command
// starts. Commands are small and their operands kept apart, in the order
// they were decoded, so that a script's commands lie close together.
struct FxCommand {
    uint32_t op;
    uint8_t ranges;             // bit i: operand i is a range
    uint8_t count;              // operands used
    bool defined;               // an undefined opcode is one word, reported when run
    const FxOperand* operands;  // count of them (the system's operand store)
    const uint8_t* next;
    const FxCommand* following;  // the command that starts at next, or null
    // The handler of a configuring command (FxCommandHandlerFor), null for
    // the interpreter's own commands and undefined values.
    void (*run)(FxExecution& e, uint32_t op, const FxOperand* operands);

    // Decodes the command at the reader's cursor into out and its operands
    // (FX_MAX_OPERANDS slots; out->operands is left for the caller to point
    // at where it keeps them) and moves past it; false (cursor at the end)
    // when its operands run past the end.
    static bool Decode(FxScriptReader& in, FxCommand* out, FxOperand* operands);
    // The operands of one run: the ranges drawn in operand order.
    void Draw(FxOperand* out) const {
        for (uint32_t i = 0; i < count; ++i) {
            if ((ranges >> i & 1u) == 0) {
                out[i] = operands[i];
                continue;
            }
            // The drawn value and the word beside it go in one store: a
            // command that reads the two together (as vector code does)
            // then reads what one store wrote, without waiting for it.
            const float value = RandomRange(operands[i].f, operands[i].high);
            uint32_t word = 0;
            std::memcpy(&word, &value, sizeof(word));
            const uint64_t pair = uint64_t(operands[i].n) << 32 | word;
            std::memcpy(static_cast<void*>(&out[i]), &pair, sizeof(pair));
            out[i].p = operands[i].p;
        }
    }
};

// The working state of one execution, for the command handlers.
struct FxExecution {
    FxSystem* system;
    FxData* fx;
    FxScriptReader in;
    Object* current;
    FxStackNode* stack;  // top first
    const uint8_t* listA;
    const uint8_t* listB;
    bool stop;      // the frame's commands are done
    bool finished;  // the script is finished

    Object* Pushed() const { return stack != nullptr ? stack->object : nullptr; }
    // The pushed object as an effect object, or null.
    FxObject* PushedEffect() const { return stack != nullptr ? stack->effect : nullptr; }
};

// Objects that scripts create: "fx" objects of the template, placed as the
// effect says (null when that cannot be done), on the effect's lists.
Object* FxCreateEffectObject(FxData* fx, const char* templateName);
// An object locked to the effect's followed object at its bone (child bone picked from the list).
Object* FxCreateLockedObject(FxSystem* system, FxData* fx, const char* templateName, const uint8_t* nameList);
// Starts the script as a child effect at the pushed object (locked with the lock flag).
FxData* FxAttachChildEffect(FxSystem* system, const uint8_t* script, Object* pushed, const uint8_t* listA,
                            const uint8_t* listB, bool lock);
