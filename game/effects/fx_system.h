// FxSystem: the Game subsystem that runs the level's effects.
//
// It holds the level's compiled effect scripts (the "Fx Data" chunk, tag
// 0x00EFFEC5), the running effects (FxData, fx_data.h) in the order they were
// started, and the three particle pools that effect objects emit into. Any
// subsystem starts an effect by name through FxCreate; every frame Update
// steps each running effect's script (not while the game is paused) and the
// render system's effects pass calls Render, which advances and draws the
// pools.
//
// The chunk (little-endian, payload of `size` bytes):
//
//   0       u32   S      bytes of the name index image
//   4       S     image  a stored KIV_HashTable: effect name -> i32 offset of the effect's
//                        entry in the command area (negative: no such effect)
//   4 + S   rest  the command area: one entry per effect, its name (NUL-terminated,
//                 padded with zero bytes to (length + 32) & ~31) then its commands
//
// Every size, offset and name is checked before the chunk is taken: a chunk
// that does not check out is refused whole (reported, and the level loader's
// error callback hears of it) and no effects are loaded. The interpreter keeps
// every read inside the command area.
//
//   Load / LoadFromMemory   takes a chunk (Clear first); pools of 2000, 4000 and 2000 particles
//   Clear                   ends every effect, frees the scripts and the pools (level unload)
//   KillAll                 removes the effect objects; ends every effect but those that stay
//   FindScript              an effect's first command by name (case ignored), or null
//   PickName                one name of a name list at random ("null" gives null)
//   ReleaseFx               ends an effect; while it is being stepped only at the end of its step
//   StreamPosToOffset ...   script positions as offsets in the effect data, for saves
#pragma once
#include <cstdint>
#include <vector>

#include "engine/containers/kiv_hashtable.h"
#include "engine/math/kiv_matrix.h"
#include "game/effects/fx_data.h"
#include "game/objects/object_save_table.h"

class Object;
class ParticlePool;
class SaveArchive;
enum class SavePass;
struct BIG_ChunkSource;
struct BIG_Loader;
struct FxData;
struct FxStackNode;

constexpr uint32_t FX_CHUNK_TAG = 0x00EFFEC5u;
constexpr int FX_POOL_COUNT = 3;
// Effects that scripts may start in one update walk and still step in it;
// those started beyond it take their first step in the next frame.
constexpr uint32_t FX_STARTS_PER_WALK = 256;
// Effect objects' post-effect ids start here, clear of the game's own (the pause blur is 1).
constexpr uint32_t FX_FIRST_POSTFX_ID = 0x10000;

// What a caller keeps to end an effect it started (with the stay flag) later:
// the effect and the serial number it had. A handle whose effect has ended
// in the meantime is stale and ignored.
struct FxHandle {
    FxData* fx = nullptr;
    uint32_t serial = 0;
};

class FxSystem {
  public:
    FxSystem();
    ~FxSystem();
    FxSystem(const FxSystem&) = delete;
    FxSystem& operator=(const FxSystem&) = delete;

    // --- Level data ----------------------------------------------------------------------
    void Load(BIG_Loader* loader, uint32_t size);
    // The same from a payload in memory (tests, fuzzing); false when refused.
    bool LoadFromMemory(const void* payload, uint32_t size);
    // The level loader's chunk reader (the effect system is the owner argument).
    static void ReadEffectChunk(BIG_Loader* loader, uint32_t size, void* fx);
    void Clear();
    void KillAll();
    bool IsLoaded() const { return m_commands != nullptr; }

    // --- Scripts -------------------------------------------------------------------------
    const uint8_t* FindScript(const char* name) const;
    // nameList points at a name list's count inside the command area.
    const char* PickName(const uint8_t* nameList) const;
    // Effects the index names (non-negative offsets).
    uint32_t GetScriptCount() const { return m_scriptCount; }
    // Whether a pointer lies in the command area (its end included).
    bool InCommandArea(const uint8_t* at) const { return at != nullptr && at >= m_commands && at <= m_end; }
    const uint8_t* GetCommandArea() const { return m_commands; }
    const uint8_t* GetCommandAreaEnd() const { return m_end; }
    int32_t StreamPosToOffset(const uint8_t* at) const;
    const uint8_t* OffsetToStreamPos(int32_t offset) const;
    // The command decoded at load that starts at the position, or null (no
    // command of any effect starts there, or its operands run past the end).
    const FxCommand* CommandAt(const uint8_t* at) const {
        if (at == nullptr || at < m_commands || at >= m_end) return nullptr;
        const uint32_t slot = m_commandAt[size_t(at - m_commands)];
        return slot != 0 ? &m_decoded[slot - 1] : nullptr;
    }

    // --- Running effects -----------------------------------------------------------------
    void Update();
    // The frame time of the update walk in progress (the clock's step).
    float GetFrameTime() const { return m_frameTime; }
    // The effects pass (frame time; 0 or a paused game: drawn without moving).
    void Render(float dt);
    // Ends the effect and clears the caller's pointer; null is ignored.
    void ReleaseFx(FxData** fx);
    // The same through a kept handle; a stale handle is only cleared.
    void ReleaseFx(FxHandle* handle);
    FxHandle HandleOf(FxData* fx) const;
    // The effect a handle names while it runs, else null.
    FxData* Resolve(const FxHandle& handle) const;
    FxData* GetFirstRunning() const { return m_first; }
    FxData* GetNextRunning(const FxData* fx) const;
    uint32_t GetRunningCount() const { return m_running; }
    // The effect whose script is executing now (null outside an execution).
    FxData* GetCurrentEffect() const { return m_current; }
    void SetCurrentEffect(FxData* fx) { m_current = fx; }
    // Commands of each opcode run since start-up, and of those the ones that
    // missed: that could not do what they name (nothing pushed, no emitter
    // or streamer to set, an effect or texture not found, an index out of
    // range) and said so. The debug channel's coverage line reports the
    // opcodes that took effect. Opcodes 4..121 and 260, other values answer 0.
    void CountCommand(uint32_t op) { ++m_commandsRun[CommandSlot(op)]; }
    void CountMissed(uint32_t op) { ++m_commandsMissed[CommandSlot(op)]; }
    uint32_t GetCommandsRun(uint32_t op) const { return m_commandsRun[CommandSlot(op)]; }
    uint32_t GetCommandsApplied(uint32_t op) const {
        return m_commandsRun[CommandSlot(op)] - m_commandsMissed[CommandSlot(op)];
    }

    // --- Particles -----------------------------------------------------------------------
    ParticlePool* GetParticlePool(int index) const {
        return index >= 0 && index < FX_POOL_COUNT ? m_pools[index] : nullptr;
    }
    void RestoreParticleBuffers();
    // For programs that load effect chunks by the thousand in one process
    // (the fuzz targets): Clear empties the three pools instead of destroying
    // them, and the next load takes them again, so that they are made once.
    // They go with the system.
    void KeepPoolsBetweenLoads(bool keep) { m_keepPools = keep; }

    // --- Save games (fx_save.cpp) ----------------------------------------------------------
    // Registers the system (with its pools' live particles) and its record
    // kinds, the running effects and the particle colour tables, with the archive.
    void RegisterSaved(SaveArchive& archive);
    // A command of an effect starts at the position, or it is the end of the command area.
    bool IsCommandPosition(const uint8_t* at) const {
        return CommandAt(at) != nullptr || (at != nullptr && at == m_end);
    }
    // A NUL-terminated text lies wholly inside the effect data.
    bool IsTextInData(const uint8_t* at) const;
    static const SaveTableEntry CLASSV(FxSystem)[];

    // --- Post effects --------------------------------------------------------------------
    // A post-effect id for an effect object: never 0, never one the game's own
    // requests use, and never given twice while a level is loaded.
    uint32_t NewPostFxId();

    // --- Used by the interpreter (fx_data.cpp) ---------------------------------------------
    // A zeroed effect record (null when no effects are loaded), not yet running.
    FxData* NewEffect();
    // Appends a new effect to the running ones; started during an update walk
    // beyond FX_STARTS_PER_WALK, it waits for the next frame.
    void StartEffect(FxData* fx);
    FxStackNode* NewStackNode();
    void FreeStackNode(FxStackNode* node);

  private:
    static void SaveHook(SaveArchive& archive, void* record, SavePass pass);
    static void* CreateSavedEffect(void* system);
    static void ReleaseSavedEffect(void* record, void* system, bool readOk);
    bool ReadSource(BIG_ChunkSource& source);
    void Unlink(FxData* fx);
    void FreeEffect(FxData* fx);
    void FreeRecords();
    void CreatePools();
    void DestroyPools();
    // Decodes every command that running the effects from their starts reaches.
    void DecodeScripts(const std::vector<uint32_t>& starts);

    // The chunk's data less its size word: the index image, then the command area.
    uint8_t* m_data = nullptr;
    const uint8_t* m_commands = nullptr;  // null while no effects are loaded
    const uint8_t* m_end = nullptr;       // end of the command area
    const uint8_t* m_indexImage = nullptr;
    KIV_HashTable m_index{};
    uint32_t m_scriptCount = 0;
    // The decoded commands, and for each byte of the command area the
    // command (index + 1) that starts there, 0 for none.
    std::vector<FxCommand> m_decoded;
    std::vector<FxOperand> m_operands;  // the decoded commands' operands, each command's together
    std::vector<uint32_t> m_commandAt;

    // The running effects in the order they started (intrusive, O(1) removal).
    FxData* m_first = nullptr;
    FxData* m_last = nullptr;
    uint32_t m_running = 0;
    FxData* m_current = nullptr;
    // Update walk: the next effect to step, the walk's number and the starts made in it.
    float m_frameTime = 0.0f;
    bool m_walking = false;
    FxData* m_walkNext = nullptr;
    uint32_t m_walk = 0;
    uint32_t m_walkStarts = 0;

    // Effect records are never given back while the system lives, so that a
    // stale handle still points at a record (whose serial then differs).
    struct RecordBlock;
    RecordBlock* m_recordBlocks = nullptr;
    FxData* m_freeRecords = nullptr;
    uint32_t m_nextSerial = 1;
    FxStackNode* m_freeStackNodes = nullptr;

    ParticlePool* m_pools[FX_POOL_COUNT] = {};
    bool m_keepPools = false;
    uint32_t m_nextPostFxId = FX_FIRST_POSTFX_ID;
    // Slot 0 holds the undefined opcodes (never reported), the last one the name list.
    static constexpr uint32_t kNameListSlot = FX_OP_LAST_DEFINED + 1;
    static uint32_t CommandSlot(uint32_t op) {
        return op == FX_OP_NAME_LIST ? kNameListSlot
                                     : (op <= FX_OP_LAST_DEFINED && op >= FX_OP_END ? op : 0u);
    }
    uint32_t m_commandsRun[kNameListSlot + 1] = {};
    uint32_t m_commandsMissed[kNameListSlot + 1] = {};
};

// FxCreateParams::flags: what the record gives and how the effect is placed.
enum : uint32_t {
    FX_PLACE_MATRIX_ONLY = 0x1,        // with FX_PLACE_MATRIX: the matrix places, it is no lock matrix
    FX_PLACE_MATRIX = 0x2,             // at the matrix (its translation is the position)
    FX_PLACE_LOCKED = 0x4,             // follows the record's object (at its parent bone)
    FX_PLACE_POSITION = 0x8,           // at the record's world position
    FX_PLACE_SCRIPT = 0x10,            // runs the record's commands, no name look-up
    FX_PLACE_STAY_FROM_FLAGS2 = 0x20,  // stays when finished when flags2 has FX_CREATE2_STAY
    FX_PLACE_TIME_OFFSET = 0x40,       // the record's time offset has already passed
    FX_PLACE_LOCK_OBJECTS = 0x80,      // the objects it creates are locked to the record's object
    FX_PLACE_LOCK_MATRIX = 0x100,      // the matrix becomes the lock matrix
    FX_PLACE_HUD = 0x200,              // its objects belong to the effect-system list (HUD effects)
    FX_PLACE_PAUSED_LIST = 0x400,      // its objects are updated while the game is paused
    FX_PLACE_MATERIAL = 0x800,         // tries the name's material variants first
};
// FxCreateParams::flags2.
enum : uint32_t {
    FX_CREATE2_STAY = 0x8,  // stays when finished, until its owner releases it
};

// What FxCreate reads; only the fields its flags name.
struct FxCreateParams {
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    const uint8_t* script = nullptr;  // FX_PLACE_SCRIPT: commands inside the loaded command area
    float position[3] = {};
    const char* parentBone = nullptr;  // bone of the followed object; null or "null": the object itself
    Object* object = nullptr;          // followed or locked to; the effect takes one reference on it
    float timeOffset = 0.0f;           // seconds of the frame already elapsed at the start
    KIV_Matrix matrix{};
    const char* childBone = nullptr;   // bone of the created objects that lands on the matrix
    const char* material = nullptr;    // '_'-separated material names (a contact's collision material)
    Object* materialObject = nullptr;  // the object whose "material" property is tried too
};

// Starts an effect and answers it, or null: while a saved game is being read
// (unless forced), when no effects are loaded, or when the name (and its
// material variants) is not in the index ("FxCreate: Could not find fx\n%s").
// The effect runs for the first time at the next Update, or later in the same
// update when a running script started it.
FxData* FxCreate(bool force, FxSystem* system, const char* name, const FxCreateParams* params);
