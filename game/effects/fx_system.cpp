/*
 * Loads a level's effect scripts and runs them as a list of live effects, one walk per frame.
 * Loading checks the name index, then decodes the commands behind each name into tables, so that a
 * name lookup yields a position in the command area where a new effect starts. FxCreate takes a
 * zeroed record, links it and fills in its placement; its commands run later, when the frame walk
 * reaches it. Records are recycled through a free list, and a serial number tells a handle whether
 * its effect still lives. Effects may start or end others during the walk, so the list code keeps
 * the walk's next position in step. Particles live in separate pools that are drawn by their own
 * call.
 */
#include "game/effects/fx_system.h"

#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_random.h"
#include "engine/filesys/big_chunk_source.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_device_sink.h"
#include "game/effects/fx_object.h"
#include "game/effects/particle_pool.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/render/camera_system.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

// The index image starts with this many header bytes, then 4 bytes per bucket, then the entries;
// ReadSource steps over both to reach the first entry.
constexpr uint32_t kIndexHeader = 12;
constexpr uint32_t kRecordsPerBlock = 64;
constexpr char kPoolTexture1[] = "n_fx_bank_1";
constexpr char kPoolTexture2[] = "n_fx_bank_2";

// Per pool: the particle count given to ParticlePool::Create, the texture looked up by name, and
// the key handed on at each draw. The position in kPools is also the pool's id, so reordering the
// rows changes which pool a number means.
struct PoolSpec {
    uint32_t count;
    const char* texture;
    uint32_t renderKey;
};
const PoolSpec kPools[FX_POOL_COUNT] = {
    {2000, kPoolTexture1, 0x100},
    {4000, kPoolTexture2, 0x310},
    {2000, kPoolTexture2, 0x310},
};

bool Refuse(const char* reason) {
    KIV_DebugPrint("FxSystem::Load: chunk refused: %s\n", reason);
    return false;
}

// Bytes a padded name or string takes: its text, a terminator and zero bytes
// up to the next multiple of 32.
inline size_t PaddedLength(size_t length) {
    // Adding 32 rather than 31 leaves room for the terminator: length 0 or 31 gives 32, length 32
    // gives 64.
    return (length + 32) & ~size_t(31);
}

// The name index's rule: the entry's offset names an effect whose name
// equals the looked-up one, ignoring case. A negative offset names nothing.
// Offsets and names were checked when the chunk was taken.
int CompareEffectName(void* user, const char* name, const void* payload) {
    const auto* system = static_cast<const FxSystem*>(user);
    const int32_t offset = KIV_GetI32(static_cast<const uint8_t*>(payload));
    // Answering 0 means "no match", so an entry that names nothing is passed over without reading
    // at its offset.
    if (offset < 0) return 0;
    return strcasecmp(name, reinterpret_cast<const char*>(system->GetCommandArea() + offset)) == 0 ? 1 : 0;
}

// Walks are numbered from 1; 0 marks an effect that any walk may step.
uint32_t NextWalk(uint32_t walk) {
    return walk + 1 != 0 ? walk + 1 : 1;
}

// A missing name, an empty one and the word "null" in any case all count as no name.
bool IsNullName(const char* name) {
    return name == nullptr || name[0] == 0 || strcasecmp(name, "null") == 0;
}

// Copies a bone name into a 32-byte store; answers the store, or null for none.
const char* KeepName(const char* name, char* store) {
    if (IsNullName(name)) {
        store[0] = 0;
        return nullptr;
    }
    // A name of more than 31 characters is cut, since the store holds 32 bytes with the
    // terminator. The answer points into the store, so it is good only as long as the store is.
    std::snprintf(store, 32, "%s", name);
    return store;
}

}  // namespace

// Effect records are allocated 64 at a time and stay allocated until the system is destroyed. That
// is why Resolve can read the serial of a record whose effect has long ended.
struct FxSystem::RecordBlock {
    RecordBlock* next;
    FxData records[kRecordsPerBlock];
};

// --- Life --------------------------------------------------------------------------------------

FxSystem::FxSystem() = default;

// The order matters: Clear ends the running effects and puts their records on the free list, which
// needs the blocks still there. Clear leaves the pools standing when m_keepPools is set, so they
// are destroyed here explicitly.
FxSystem::~FxSystem() {
    Clear();
    DestroyPools();
    FreeRecords();
}

// The free list runs through the record blocks, so it is dropped with them and only the blocks are
// freed. Stack nodes are allocated singly and are freed one by one; only nodes handed back through
// FreeStackNode are reached here.
void FxSystem::FreeRecords() {
    while (m_recordBlocks != nullptr) {
        RecordBlock* next = m_recordBlocks->next;
        KIV_Memory::Global().Free(m_recordBlocks);
        m_recordBlocks = next;
    }
    m_freeRecords = nullptr;
    while (m_freeStackNodes != nullptr) {
        FxStackNode* next = m_freeStackNodes->next;
        KIV_Memory::Global().Free(m_freeStackNodes);
        m_freeStackNodes = next;
    }
}

// --- Chunk -------------------------------------------------------------------------------------

void FxSystem::ReadEffectChunk(BIG_Loader* loader, uint32_t size, void* fx) {
    BIG_ChunkSource source{loader, nullptr, size, 0};
    // Without a system to fill, the payload is still consumed, so the loader stands behind this
    // chunk.
    if (fx == nullptr) {
        source.SkipRest();
        return;
    }
    static_cast<FxSystem*>(fx)->ReadSource(source);
}

void FxSystem::Load(BIG_Loader* loader, uint32_t size) {
    ReadEffectChunk(loader, size, this);
}

bool FxSystem::LoadFromMemory(const void* payload, uint32_t size) {
    BIG_ChunkSource source{nullptr, static_cast<const uint8_t*>(payload), size, 0};
    return ReadSource(source);
}

// A refused chunk leaves the level without effects: the level plays on and
// the loader is told once, with the reason.
bool FxSystem::ReadSource(BIG_ChunkSource& source) {
    // The old data goes first, so a refused chunk leaves the system empty and not with the
    // previous scripts. The single-pass loop below exists for its breaks: each failed check sets a
    // reason and falls through to the common refusal.
    Clear();
    const char* reason = nullptr;
    uint8_t* data = nullptr;
    KIV_HashTable index{};
    uint32_t indexSize = 0, areaSize = 0, scripts = 0;
    std::vector<uint32_t> starts;  // each effect's first command, in the command area
    do {
        uint8_t word[4];
        if (!source.Read(word, 4)) {
            reason = "the payload ends before the name index's size";
            break;
        }
        indexSize = KIV_GetU32(word);
        const uint32_t rest = source.Remaining();
        if (indexSize > rest) {
            reason = "the name index does not fit the payload";
            break;
        }
        // Index and command area share one block, so freeing m_data releases both. An empty rest
        // still asks for one byte.
        data =
            static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_FX, rest == 0 ? 1 : rest, 2, "Fx Data"));
        if (!source.Read(data, rest)) {
            reason = "the effect data cannot be read";
            break;
        }
        areaSize = rest - indexSize;
        const size_t used = KIV_HashTable::Attach(data, indexSize, &index);
        if (used == 0) {
            reason = "the name index is malformed";
            break;
        }
        if (index.m_payloadSize < 4) {
            reason = "the name index's entries hold no offset";
            break;
        }
        // Every entry's effect: its name terminated and padded inside the command area.
        const uint8_t* area = data + indexSize;
        const size_t entrySize = size_t(index.m_payloadSize) + 4;
        // With 16 buckets and a 4-byte payload the first entry starts at 12 + 64 = 76, each entry
        // takes 8 bytes, and the effect offset is read at 80. The bound is what Attach says the
        // index uses, so an incomplete last entry is not read.
        for (size_t at = kIndexHeader + size_t(index.m_bucketCount) * 4; at + entrySize <= used;
             at += entrySize) {
            const int32_t offset = KIV_GetI32(data + at + 4);
            if (offset < 0) continue;
            if (uint32_t(offset) >= areaSize) {
                reason = "an effect's offset lies outside the command area";
                break;
            }
            const auto* name =
                static_cast<const uint8_t*>(std::memchr(area + offset, 0, areaSize - uint32_t(offset)));
            // Both the text and its padding must fit, because the commands start right after the
            // padding. A name of 5 characters at offset 96 pads to 32 bytes, so its first command
            // is at 128.
            const size_t padded = name != nullptr ? PaddedLength(size_t(name - (area + offset))) : 0;
            if (name == nullptr || padded > areaSize - uint32_t(offset)) {
                reason = "an effect's name is not terminated and padded inside the command area";
                break;
            }
            // Two entries that name the same effect are both counted and both listed;
            // DecodeScripts then stops at once on the second, as its first command is already
            // decoded.
            starts.push_back(uint32_t(offset) + uint32_t(padded));
            ++scripts;
        }
    } while (false);

    if (reason != nullptr) {
        KIV_Memory::Global().Free(data);
        source.SkipRest();
        Refuse(reason);
        BIG_RefuseChunk(source.loader, reason);
        return false;
    }
    m_data = data;
    m_indexImage = data;
    m_commands = data + indexSize;
    m_end = m_commands + areaSize;
    // The compare function reaches names through the user pointer, so lookups depend on this
    // system staying at its address and on m_commands being set.
    index.m_compare = &CompareEffectName;
    index.m_userData = this;
    m_index = index;
    m_scriptCount = scripts;
    // Decoding reads m_commands and m_end, so it comes after they are set.
    DecodeScripts(starts);
    CreatePools();
    return true;
}

void FxSystem::DecodeScripts(const std::vector<uint32_t>& starts) {
    m_decoded.clear();
    m_operands.clear();
    // One slot per byte of the command area: 0 means no command was decoded from that byte,
    // otherwise the slot holds the command's position in m_decoded plus 1.
    m_commandAt.assign(size_t(m_end - m_commands), 0);
    std::vector<size_t> firstOperand;
    for (uint32_t start : starts) {
        // Each effect's commands in order, up to its end command, the end of
        // the area, or a command that another effect's run decoded already.
        FxScriptReader in{m_commands + start, m_end};
        while (in.at < m_end && m_commandAt[size_t(in.at - m_commands)] == 0) {
            const uint8_t* at = in.at;
            FxCommand command;
            FxOperand operands[FX_MAX_OPERANDS];
            if (!FxCommand::Decode(in, &command, operands)) break;
            // Remembers a position and not a pointer, since m_operands may move its storage as it
            // grows. If the first command has 2 operands and the second 3, their positions are 0
            // and 2.
            firstOperand.push_back(m_operands.size());
            m_operands.insert(m_operands.end(), operands, operands + command.count);
            m_decoded.push_back(command);
            m_commandAt[size_t(at - m_commands)] = uint32_t(m_decoded.size());
            if (command.op == FX_OP_END) break;
        }
    }
    // A second pass, after both vectors have reached their final size: only now do operand
    // pointers stay good, and a command's successor may have been decoded by a later run.
    for (size_t i = 0; i < m_decoded.size(); ++i) {
        FxCommand& command = m_decoded[i];
        command.operands = m_operands.data() + firstOperand[i];
        command.following = CommandAt(command.next);
    }
}

void FxSystem::CreatePools() {
    const RenderSystem* render = g_game != nullptr ? g_game->m_render : nullptr;
    for (int i = 0; i < FX_POOL_COUNT; ++i) {
        // Pools kept from an earlier load are reused, but the texture is looked up and bound again
        // on each load. A texture that is not found is reported and the pool is bound to null.
        if (m_pools[i] == nullptr) m_pools[i] = ParticlePool::Create(kPools[i].count, uint32_t(i));
        GFX_Texture* texture = render != nullptr ? render->FindTexture(kPools[i].texture) : nullptr;
        if (texture == nullptr)
            KIV_DebugPrint("Fx : Failed to find particle texture\n%s\n", kPools[i].texture);
        m_pools[i]->BindTexture(texture);
    }
}

void FxSystem::DestroyPools() {
    for (ParticlePool*& pool : m_pools) {
        ParticlePool::Destroy(pool);
        pool = nullptr;
    }
}

void FxSystem::Clear() {
    while (m_first != nullptr) {
        FxData* fx = m_first;
        // With the flag still set, ReleaseFx would only note the request and leave the effect
        // linked, and this loop would not end.
        fx->flags &= ~FX_STEPPING;  // everything ends now, a step in progress included
        ReleaseFx(&fx);
    }
    m_index = KIV_HashTable{};
    // Freed only after the effects have ended, since their script positions point into this block.
    // The serial counter is not reset here, so handles from before the clear do not match effects
    // started after it until the counter wraps.
    KIV_Memory::Global().Free(m_data);
    m_data = nullptr;
    m_indexImage = nullptr;
    m_commands = nullptr;
    m_end = nullptr;
    m_scriptCount = 0;
    m_decoded = {};
    m_operands = {};
    m_commandAt = {};
    m_nextPostFxId = FX_FIRST_POSTFX_ID;
    if (!m_keepPools) {
        DestroyPools();
        return;
    }
    // Kept pools lose their particles but remain allocated for the next CreatePools.
    for (ParticlePool* pool : m_pools)
        if (pool != nullptr) pool->FreeAll();
}

// Removes the effect objects first, then ends the running effects. An effect marked to stay is
// only put to rest: it remains linked, its handles still resolve, and it goes when its owner
// releases it.
void FxSystem::KillAll() {
    Game* game = g_game;
    KIV_List* effects =
        game != nullptr && game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_FX) : nullptr;
    if (effects != nullptr) {
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(effects, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it))
            static_cast<Object*>(value)->Remove();
    }
    FxData* fx = m_first;
    while (fx != nullptr) {
        // Read before the release, which clears the record's links.
        FxData* next = fx->nextRunning;
        if ((fx->flags & FX_STAY_WHEN_FINISHED) != 0) {
            fx->state = FX_STATE_STAY;
        } else {
            FxData* ended = fx;
            ReleaseFx(&ended);
        }
        fx = next;
    }
}

// --- Scripts -----------------------------------------------------------------------------------

const uint8_t* FxSystem::FindScript(const char* name) const {
    if (m_commands == nullptr || name == nullptr) return nullptr;
    // The lookup answers the effect's offset in the command area, negative when the name is
    // unknown. Commands begin behind the padded name, so that is where the result points.
    const int32_t offset = KIV_HashTable::FindIndex(name, &m_index);
    if (offset < 0) return nullptr;
    const uint8_t* entry = m_commands + offset;
    return entry + PaddedLength(std::strlen(reinterpret_cast<const char*>(entry)));
}

const char* FxSystem::PickName(const uint8_t* nameList) const {
    if (!InCommandArea(nameList)) return nullptr;
    FxScriptReader in{nameList, m_end};
    uint32_t count = 0;
    if (!in.Word(&count) || count == 0) return nullptr;
    // Scales a 15-bit random value to an index: with 3 names, 16384 gives 49152 >> 15 = 1, the
    // second name. The 64-bit product keeps a large count from overflowing.
    const uint32_t pick = uint32_t((uint64_t(count) * uint32_t(KIV_RandValue())) >> 15);
    const char* name = nullptr;
    // The names have different lengths, so the picked one is reached only by reading those before
    // it. A "null" entry in the list lets the script pick nothing.
    for (uint32_t i = 0; i <= pick; ++i)
        if (!in.String(&name)) return nullptr;
    return strcasecmp(name, "null") == 0 ? nullptr : name;
}

// Offsets count from the start of the loaded block, index included, not from the command area. The
// end itself is accepted, since a reader may stand behind the last command. OffsetToStreamPos is
// the inverse, and turns the -1 given for a foreign position back into null.
int32_t FxSystem::StreamPosToOffset(const uint8_t* at) const {
    if (at == nullptr || m_data == nullptr || at < m_data || at > m_end) return -1;
    return int32_t(at - m_data);
}

const uint8_t* FxSystem::OffsetToStreamPos(int32_t offset) const {
    if (offset < 0 || m_data == nullptr || offset > m_end - m_data) return nullptr;
    return m_data + offset;
}

// --- Records -----------------------------------------------------------------------------------

FxData* FxSystem::NewEffect() {
    // Takes a record but does not link it; StartEffect must follow before a walk can reach the
    // effect. On a free record nextRunning serves as the free list's link.
    if (m_commands == nullptr) return nullptr;
    if (m_freeRecords == nullptr) {
        void* memory = KIV_Memory::Global().Alloc(KIV_MEM_FX, sizeof(RecordBlock), 4, "fxData");
        std::memset(memory, 0, sizeof(RecordBlock));
        auto* block = static_cast<RecordBlock*>(memory);
        block->next = m_recordBlocks;
        m_recordBlocks = block;
        // Handed out in address order, so that effects started together are
        // walked through memory forwards.
        for (uint32_t i = kRecordsPerBlock; i-- > 0;) {
            block->records[i].nextRunning = m_freeRecords;
            m_freeRecords = &block->records[i];
        }
    }
    FxData* fx = m_freeRecords;
    m_freeRecords = fx->nextRunning;
    std::memset(static_cast<void*>(fx), 0, sizeof(FxData));
    fx->serial = m_nextSerial++;
    // 0 marks a free record, so the counter skips it when it wraps.
    if (m_nextSerial == 0) m_nextSerial = 1;
    return fx;
}

void FxSystem::StartEffect(FxData* fx) {
    // Appends at the tail, so effects are stepped in the order they were started.
    fx->prevRunning = m_last;
    fx->nextRunning = nullptr;
    if (m_last != nullptr)
        m_last->nextRunning = fx;
    else
        m_first = fx;
    m_last = fx;
    ++m_running;
    if (!m_walking) return;
    // Effects started by the scripts of this walk are stepped in it, up to a
    // bound: a script that keeps starting itself ends the frame all the same.
    if (++m_walkStarts > FX_STARTS_PER_WALK) fx->firstWalk = NextWalk(m_walk);
    if (m_walkNext == nullptr) m_walkNext = fx;
}

void FxSystem::Unlink(FxData* fx) {
    // The walk may be about to visit this very effect, so its next position moves on before the
    // links are cleared.
    if (fx == m_walkNext) m_walkNext = fx->nextRunning;
    if (fx->prevRunning != nullptr)
        fx->prevRunning->nextRunning = fx->nextRunning;
    else
        m_first = fx->nextRunning;
    if (fx->nextRunning != nullptr)
        fx->nextRunning->prevRunning = fx->prevRunning;
    else
        m_last = fx->prevRunning;
    fx->prevRunning = fx->nextRunning = nullptr;
    if (m_running > 0) --m_running;
}

void FxSystem::FreeEffect(FxData* fx) {
    // Clearing the serial makes the outstanding handles stop resolving, and lets ReleaseFx
    // recognise a record that has already ended.
    fx->serial = 0;
    fx->nextRunning = m_freeRecords;
    m_freeRecords = fx;
}

FxStackNode* FxSystem::NewStackNode() {
    FxStackNode* node = m_freeStackNodes;
    if (node != nullptr) {
        m_freeStackNodes = node->next;
    } else {
        node = static_cast<FxStackNode*>(
            KIV_Memory::Global().Alloc(KIV_MEM_FXRT, sizeof(FxStackNode), 3, "fx stack"));
    }
    // Only these two fields are reset; a recycled node keeps whatever else it held.
    node->next = nullptr;
    node->object = nullptr;
    return node;
}

void FxSystem::FreeStackNode(FxStackNode* node) {
    if (node == nullptr) return;
    node->next = m_freeStackNodes;
    m_freeStackNodes = node;
}

// --- Running effects ---------------------------------------------------------------------------

FxData* FxSystem::GetNextRunning(const FxData* fx) const {
    return fx != nullptr ? fx->nextRunning : nullptr;
}

FxHandle FxSystem::HandleOf(FxData* fx) const {
    return fx != nullptr && fx->serial != 0 ? FxHandle{fx, fx->serial} : FxHandle{};
}

FxData* FxSystem::Resolve(const FxHandle& handle) const {
    // The record may since have been given to another effect. That one carries a different serial,
    // so the old handle yields null and not a stranger.
    if (handle.fx == nullptr || handle.serial == 0 || handle.fx->serial != handle.serial) return nullptr;
    return handle.fx;
}

void FxSystem::ReleaseFx(FxHandle* handle) {
    if (handle == nullptr) return;
    // A stale handle resolves to null, which the pointer form below ignores, so releasing twice
    // through handles has no effect.
    FxData* fx = Resolve(*handle);
    *handle = FxHandle{};
    ReleaseFx(&fx);
}

void FxSystem::ReleaseFx(FxData** handle) {
    if (handle == nullptr) return;
    FxData* fx = *handle;
    *handle = nullptr;
    // An ended effect's record is free (serial 0): nothing more to end.
    if (fx == nullptr || fx->serial == 0) return;
    // An effect in the middle of its own step cannot be torn down under the running script. The
    // request is noted, and FxData::Update releases the effect once Execute reports it finished,
    // even if it is marked to stay.
    if ((fx->flags & FX_STEPPING) != 0) {
        fx->flags |= FX_END_REQUESTED;
        return;
    }
    if (Object* parent = fx->pGameLockParent) {
        // Each pointer is cleared before its reference is dropped, so the record no longer names
        // an object that the drop may end.
        fx->pGameLockParent = nullptr;
        parent->DropReference();
    }
    if (Object* lock = fx->pLockObject) {
        fx->pLockObject = nullptr;
        lock->DropReference();
    }
    if ((fx->flags & FX_HAS_LOG_LIST) != 0 && fx->logList != nullptr) {
        // Logged objects end with their effect as an expired effect object does.
        KIV_List* logged = fx->logList;
        // The list is detached from the effect before its objects are ended. It holds one
        // reference per object, dropped below whether or not the object is still alive, and the
        // list itself belongs to the effect.
        fx->logList = nullptr;
        KIV_ListIterator it;
        for (void* value = KIV_ListIterator::First(logged, &it); value != nullptr;
             value = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(value);
            if (object->IsAlive()) {
                if (auto* effect = dynamic_cast<FxObject*>(object))
                    effect->EndLife(true);
                else
                    object->Remove();
            }
            object->DropReference();
        }
        delete logged;
    }
    Unlink(fx);
    fx->state = FX_STATE_STAY;
    FreeEffect(fx);
}

// One frame of an effect (defined beside the walk that calls it, so that it is inlined there).
void FxData::Update(FxSystem* system, FxData* fx) {
    fx->flags |= FX_STEPPING;
    // 2: a pause that runs out resumes in the same frame, the overshoot kept.
    if (fx->state == FX_STATE_PAUSE) {
        // A pause with 0.010 s left in a 0.016 s frame ends at -0.006, and the script runs on with
        // that overshoot in the timer.
        fx->timer -= system->GetFrameTime();
        if (fx->timer > 0.0f) {
            fx->flags &= ~FX_STEPPING;
            return;
        }
        fx->state = FX_STATE_RUN;
    }
    if (fx->state == FX_STATE_RUN) {
        const bool finished = Execute(system, fx);
        // Cleared before the release below, which would otherwise be deferred once more.
        fx->flags &= ~FX_STEPPING;
        if (finished) {
            if ((fx->flags & FX_STAY_WHEN_FINISHED) != 0 && (fx->flags & FX_END_REQUESTED) == 0) {
                fx->state = FX_STATE_STAY;
            } else {
                FxData* ended = fx;
                system->ReleaseFx(&ended);
            }
        } else {
            // Takes the time offset given at creation off the wait: a timer left at 0.5 with
            // secsframe 0.1 becomes 0.4. Zeroing secsframe makes sure that happens once.
            fx->timer -= fx->secsframe;
            fx->secsframe = 0.0f;
        }
        return;
    }
    // 4: staying and waiting effects end only when released.
    fx->flags &= ~FX_STEPPING;
}

// Steps the running effects once. The next position is a member and not a local, because
// StartEffect and Unlink adjust it when a script starts or ends effects during the walk.
void FxSystem::Update() {
    if (GamePaused()) return;
    m_frameTime = g_kivClock.dt;
    m_walking = true;
    m_walk = NextWalk(m_walk);
    m_walkStarts = 0;
    for (FxData* fx = m_first; fx != nullptr; fx = m_walkNext) {
        m_walkNext = fx->nextRunning;
        // Fetches the next record early for writing; at the end of the list the address is null,
        // which a prefetch tolerates without faulting.
        __builtin_prefetch(m_walkNext, 1);
        if (fx->firstWalk != 0 && fx->firstWalk != m_walk) continue;  // started beyond the last walk's bound
        fx->firstWalk = 0;
        // Most effects are pausing: a pause that goes on is only counted down.
        if (fx->state == FX_STATE_PAUSE && fx->timer - m_frameTime > 0.0f) {
            fx->timer -= m_frameTime;
            continue;
        }
        FxData::Update(this, fx);
    }
    m_walking = false;
    m_walkNext = nullptr;
}

void FxSystem::Render(float dt) {
    // While the game is paused the particles are still drawn, but with no time passing.
    if (GamePaused()) dt = 0.0f;
    bool any = false;
    // With no live particles in any pool, the camera and the device sink are not set up at all.
    for (ParticlePool* pool : m_pools) any = any || (pool != nullptr && pool->GetLiveCount() > 0);
    if (!any) return;
    KIV_Matrix view;
    GetCameraMatrix(&view);
    FxDeviceSink sink(g_game);
    const FxCameraFrame camera = FxCameraFrameFromView(view);
    for (int i = 0; i < FX_POOL_COUNT; ++i)
        if (m_pools[i] != nullptr) m_pools[i]->UpdateAndDraw(camera, dt, kPools[i].renderKey, &sink);
}

uint32_t FxSystem::NewPostFxId() {
    const uint32_t id = m_nextPostFxId++;
    // On overflow the ids start again at the first one, so 0 is not handed out.
    if (m_nextPostFxId == 0) m_nextPostFxId = FX_FIRST_POSTFX_ID;
    return id;
}

void FxSystem::RestoreParticleBuffers() {
    for (ParticlePool* pool : m_pools)
        if (pool != nullptr) pool->RecreateIndexBuffer(true);
}

// --- FxCreate ----------------------------------------------------------------------------------

namespace {

// The effect's commands: the material variants of the name first, then the name.
const uint8_t* FindWithVariants(const FxSystem* system, const char* name, const FxCreateParams& p) {
    char variant[256];
    auto tryVariant = [&](const char* suffix, size_t length) -> const uint8_t* {
        const int n = std::snprintf(variant, sizeof(variant), "%s_%.*s", name, int(length), suffix);
        // A name that does not fit is no effect's name: it is not looked up cut short.
        if (n < 0 || size_t(n) >= sizeof(variant)) return nullptr;
        return system->FindScript(variant);
    };
    if ((p.flags & FX_PLACE_MATERIAL) != 0) {
        if (p.material != nullptr) {
            const char* token = p.material;
            for (;;) {
                const char* stop = std::strchr(token, '_');
                const size_t length = stop != nullptr ? size_t(stop - token) : std::strlen(token);
                // Empty parts, as between two underscores in a row, are skipped.
                if (length > 0)
                    if (const uint8_t* script = tryVariant(token, length)) return script;
                if (stop == nullptr) break;
                token = stop + 1;
            }
        }
        char material[32];
        if (p.materialObject != nullptr && p.materialObject->GetTemplateStringProperty("material", material))
            if (const uint8_t* script = tryVariant(material, std::strlen(material))) return script;
    }
    return system->FindScript(name);
}

}  // namespace

// Starts an effect and answers its record, or null when nothing was started. While a saved game is
// being restored, only forced calls go through. A record is reused after its effect ends, so a
// pointer kept for later should be held as a handle from HandleOf.
FxData* FxCreate(bool force, FxSystem* system, const char* name, const FxCreateParams* params) {
    if (system == nullptr) return nullptr;
    const FxCreateParams empty;
    const FxCreateParams& p = params != nullptr ? *params : empty;
    if (!force && RestoringSavedGame()) return nullptr;
    if (!system->IsLoaded()) return nullptr;
    float position[3];
    if ((p.flags & FX_PLACE_POSITION) != 0) {
        std::memcpy(position, p.position, sizeof(position));
    } else if ((p.flags & FX_PLACE_LOCKED) != 0 && p.object != nullptr) {
        p.object->GetLocation(position);
    } else if ((p.flags & FX_PLACE_MATRIX) != 0) {
        // Elements 3, 7 and 11 are the matrix's translation.
        position[0] = p.matrix.m[3];
        position[1] = p.matrix.m[7];
        position[2] = p.matrix.m[11];
    } else {
        GetCameraPosition(position);
    }
    const uint8_t* script = nullptr;
    if ((p.flags & FX_PLACE_SCRIPT) != 0) {
        // A position given directly replaces the name lookup, so it is accepted only inside the
        // command area.
        script = system->InCommandArea(p.script) ? p.script : nullptr;
        if (script == nullptr) {
            KIV_DebugPrint("FxCreate: the script given lies outside the effect data\n");
            return nullptr;
        }
    } else {
        if (name == nullptr) return nullptr;
        script = FindWithVariants(system, name, p);
        if (script == nullptr) {
            KIV_DebugPrint("FxCreate: Could not find fx\n%s", name);
            return nullptr;
        }
    }
    // 5: the name is the last 32 bytes of the padded name before the commands.
    FxData* fx = FxData::Create(system);
    if (fx == nullptr) return nullptr;
    system->StartEffect(fx);
    const uint8_t* area = system->GetCommandArea();
    // A script that starts fewer bytes into the area has no full name block before it, and the
    // name stays empty. A name of 40 characters pads to 64 bytes, so only its last 8 characters
    // are kept.
    if (script - area >= ptrdiff_t(sizeof(fx->fxName))) {
        std::memcpy(fx->fxName, script - sizeof(fx->fxName), sizeof(fx->fxName));
        fx->fxName[sizeof(fx->fxName) - 1] = 0;
    }
    fx->pCurPos = script;
    fx->state = FX_STATE_RUN;
    // 6: a matrix that only places (flag 1 without a lock matrix) gives the
    // position alone; objects are then placed at it, not by a matrix never set.
    const bool lockMatrix = (p.flags & FX_PLACE_MATRIX_ONLY) == 0 || (p.flags & FX_PLACE_LOCK_MATRIX) != 0;
    // An explicit position wins over the matrix, and the matrix over a locked object; the object's
    // location or the camera's is used only when neither of the first two is given.
    if ((p.flags & FX_PLACE_POSITION) != 0) {
        std::memcpy(fx->pos, p.position, sizeof(fx->pos));
    } else if ((p.flags & FX_PLACE_MATRIX) != 0) {
        if (lockMatrix) fx->flags |= FX_HAS_MATRIX | FX_PLACE_BY_MATRIX;
        fx->pos[0] = p.matrix.m[3];
        fx->pos[1] = p.matrix.m[7];
        fx->pos[2] = p.matrix.m[11];
    } else {
        std::memcpy(fx->pos, position, sizeof(fx->pos));  // the effect's position of step 3
    }
    if ((p.flags & FX_PLACE_HUD) != 0) fx->flags |= FX_OBJECTS_FX_LIST;
    if ((p.flags & FX_PLACE_PAUSED_LIST) != 0) fx->flags |= FX_OBJECTS_PAUSED_LIST;
    // Also applies when an explicit position was given: the position then comes from there, and
    // the matrix is kept beside it.
    if ((p.flags & FX_PLACE_MATRIX) != 0 && (p.flags & FX_PLACE_MATRIX_ONLY) == 0) {
        fx->flags |= FX_HAS_MATRIX | FX_PLACE_BY_MATRIX;
        fx->lockMat = p.matrix;
        fx->child = KeepName(p.childBone, fx->childName);
    }
    if ((p.flags & FX_PLACE_LOCKED) != 0 && p.object != nullptr) {
        fx->flags |= FX_HAS_LOCK_PARENT;
        // This reference and the one in pLockObject are taken separately, even for the same
        // object, and ReleaseFx drops each on its own.
        fx->pGameLockParent = p.object->AddReference();
        // The pointer leads into the record's own name store, so a record must not be copied
        // elsewhere while in use.
        fx->gameLockParent = KeepName(p.parentBone, fx->gameLockParentName);
    }
    if ((p.flags & FX_PLACE_TIME_OFFSET) != 0) fx->secsframe = p.timeOffset;
    if ((p.flags & FX_PLACE_LOCK_OBJECTS) != 0 && p.object != nullptr)
        fx->pLockObject = p.object->AddReference();
    if ((p.flags & FX_PLACE_LOCK_MATRIX) != 0) fx->lockMat = p.matrix;
    // The stay request in flags2 counts only when the flag that makes flags2 valid is set as well.
    if ((p.flags & FX_PLACE_STAY_FROM_FLAGS2) != 0 && (p.flags2 & FX_CREATE2_STAY) != 0)
        fx->flags |= FX_STAY_WHEN_FINISHED;
    return fx;
}
