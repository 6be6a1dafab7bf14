// Save games of the effects: the running effects, the live particles of the
// three pools with their colour tables, the blocks of the effect objects and
// the streamers.
//
// What the effect system adds after its own record (little-endian u32 words):
//   for each pool in order: n live particles, then n T_Particle records in
//   active-list order
// An effect object adds after its Object data:
//   n emitters in use (at most 10) and their records, n particle emitters in
//   use (at most 10) and their records, a word that is nonzero when a UV block
//   follows (and the block), a word nonzero when a texture-animation block
//   follows (and the block)
// A streamer adds after its record its point ring ((nPointsMask + 1) * 32
// bytes) and the ring positions of its last two points (-1 for none).
//
// Everything read is checked before the effects run it: script positions
// must start a command (or be the end of the command area), bone and effect
// names must be texts inside the effect data, pools and counts must be in
// range. Counted records (colour tables) take their references only once
// the record holding them was read whole.
#include <cstddef>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_emitters.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/particle_pool.h"
#include "game/effects/streamer_system.h"
#include "game/render/render_system.h"
#include "game/save/save_archive.h"
#include "game/world/game.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Ends each record table below, after the class header entry and the member entries. A table
// defined without it gives whoever walks it no end mark.
constexpr SaveTableEntry kEnd = {SAVE_END, 0, 0, 0, nullptr, nullptr};

}  // namespace

// --- Tables ------------------------------------------------------------------------------------

const SaveTableEntry FxSystem::CLASSV(FxSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxSystem), 1, nullptr, "FxSystem"},
    SAVE_MEMBER(FxSystem, m_nextPostFxId, SAVE_DATA, nullptr),
    kEnd,
};

// Members that point at something are not saved as plain data. pCurPos and parent point into the
// effect data and are checked by EffectHook after reading. child and gameLockParent are saved as
// relative pointers, because a valid one points at the childName or gameLockParentName buffer
// inside the same FxData, whose address may differ after loading. A new pointer member needs a
// fitting kind here and a matching check in the hook.
const SaveTableEntry FxData::CLASSV(FxData)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxData), 1, nullptr, "FxData"},
    SAVE_MEMBER(FxData, pCurPos, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxData, timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, secsframe, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, state, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, pos, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, fxName, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, childName, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, parent, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxData, child, SAVE_RELATIVE_POINTER, nullptr),
    SAVE_MEMBER(FxData, pLockObject, SAVE_POINTER, nullptr),
    SAVE_MEMBER(FxData, lockMat, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, pGameLockParent, SAVE_POINTER, nullptr),
    SAVE_MEMBER(FxData, gameLockParentName, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, gameLockParent, SAVE_RELATIVE_POINTER, nullptr),
    SAVE_MEMBER(FxData, refParent, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxData, mat, SAVE_DATA, nullptr),
    {SAVE_OBJECT_LIST, uint32_t(offsetof(FxData, logList)), sizeof(KIV_List*), 1,
     SAVE_LIST_TABLE(SAVELIST_SAVEOBJ), "logList"},
    kEnd,
};

// The reference count is not saved: every holder takes its own reference
// when it is read back.
const SaveTableEntry FxParticleColorTable::CLASSV(FxParticleColorTable)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxParticleColorTable), 1, nullptr, "FxParticleColorTable"},
    SAVE_MEMBER(FxParticleColorTable, table, SAVE_DATA, nullptr),
    kEnd,
};

// The list links a particle gets from ParticleLinks are left out on purpose: they describe its
// place in the pool, and ReadParticle keeps those of the slot it fills. color_list names the table
// type it points at, and the reference for it is taken by ReadParticle, not by this table.
const SaveTableEntry T_Particle::CLASS(T_Particle)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(T_Particle), 1, nullptr, "T_Particle"},
    SAVE_MEMBER(T_Particle, lifetime, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, offset_time, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, position, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, lastposition, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, velocity, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, motion_blur, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, gravity, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, damping, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, size, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, size_scaleRate, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, cpack, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, cpack_value, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, cpack_falloff, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, color_list, SAVE_POINTER, FxParticleColorTable::CLASSV(FxParticleColorTable)),
    SAVE_MEMBER(T_Particle, gravityScale, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, uLeft, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, uRight, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, vTop, SAVE_DATA, nullptr),
    SAVE_MEMBER(T_Particle, vBottom, SAVE_DATA, nullptr),
    kEnd,
};

// offset, parentBone and childBone point into the effect data. FxObject::SaveRead requires offset
// to be a command position or null, and both bone members to be whole name lists or null, before
// the record is copied into a slot.
const SaveTableEntry FxEmitterObj::CLASS(FxEmitterObj)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxEmitterObj), 1, nullptr, "FxEmitterObj"},
    SAVE_MEMBER(FxEmitterObj, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, name, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, offset, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxEmitterObj, time, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, timer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, parentBone, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxEmitterObj, childBone, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxEmitterObj, stopTimer, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, lastMat, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, randomRotMin, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxEmitterObj, randomRotMax, SAVE_DATA, nullptr),
    kEnd,
};

// The entry called numbers is one run of raw bytes whose length is the distance from flags to
// parentBone, so the declaration order of FxParticleObj matters. A pointer declared between those
// two members would be written as a bare address and be wrong after loading; it has to stand
// outside the run with its own entry.
const SaveTableEntry FxParticleObj::CLASS(FxParticleObj)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxParticleObj), 1, nullptr, "FxParticleObj"},
    // flags through maxLoc: plain numbers.
    {SAVE_DATA, uint32_t(offsetof(FxParticleObj, flags)), 1,
     uint32_t(offsetof(FxParticleObj, parentBone) - offsetof(FxParticleObj, flags)), nullptr, "numbers"},
    SAVE_MEMBER(FxParticleObj, parentBone, SAVE_FX_POINTER, nullptr),
    SAVE_MEMBER(FxParticleObj, pObj, SAVE_POINTER, nullptr),
    SAVE_MEMBER(FxParticleObj, nodes, SAVE_NODE_POINTERS, nullptr),
    SAVE_MEMBER(FxParticleObj, refMat, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxParticleObj, colorTable, SAVE_POINTER, FxParticleColorTable::CLASSV(FxParticleColorTable)),
    kEnd,
};

// Plain values throughout, so the record can be copied whole. The one thing checked after reading
// is the mode of each layer, in FxObject::SaveRead.
const SaveTableEntry FxUVScrollObj::CLASS(FxUVScrollObj)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxUVScrollObj), 1, nullptr, "FxUVScrollObj"},
    SAVE_MEMBER(FxUVScrollObj, curTime, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxUVScrollObj, translation, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxUVScrollObj, scale, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxUVScrollObj, rotation, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxUVScrollObj, layer, SAVE_DATA, nullptr),
    kEnd,
};

// Holds plain values and no pointers; FxObject::SaveRead copies the record into the object's block
// once it has been read without failure.
const SaveTableEntry FxTexAnimObj::CLASS(FxTexAnimObj)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(FxTexAnimObj), 1, nullptr, "FxTexAnimObj"},
    SAVE_MEMBER(FxTexAnimObj, fps, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxTexAnimObj, numFrames, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxTexAnimObj, curFrame, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxTexAnimObj, slop, SAVE_DATA, nullptr),
    SAVE_MEMBER(FxTexAnimObj, flags, SAVE_DATA, nullptr),
    kEnd,
};

// The shader is embedded in the definition, so it is described by the table RenderSystem supplies
// for GFX_Shader instead of being copied as plain bytes.
const SaveTableEntry StreamerDef::CLASS(StreamerDef)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(StreamerDef), 1, nullptr, "StreamerDef"},
    {SAVE_STRUCT, uint32_t(offsetof(StreamerDef, shader)), sizeof(GFX_Shader), 1,
     RenderSystem::CLASS(GFX_Shader), "shader"},
    SAVE_MEMBER(StreamerDef, lifetime, SAVE_DATA, nullptr),
    SAVE_MEMBER(StreamerDef, thickness, SAVE_DATA, nullptr),
    SAVE_MEMBER(StreamerDef, color, SAVE_DATA, nullptr),
    SAVE_MEMBER(StreamerDef, UV, SAVE_DATA, nullptr),
    kEnd,
};

// The points array and lastPointsAdded have no entries here. StreamerHook writes them after the
// record, the first as raw bytes and the second as ring positions, since an address inside points
// means nothing in another Streamer. startidx, writeidx, nPointsMask and nPoints come back through
// this table and are range-checked by the hook before the ring is read.
const SaveTableEntry Streamer::CLASSV(Streamer)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Streamer), 1, nullptr, "Streamer"},
    {SAVE_STRUCT, uint32_t(offsetof(Streamer, definition)), sizeof(StreamerDef), 1,
     StreamerDef::CLASS(StreamerDef), "definition"},
    {SAVE_STRING, uint32_t(offsetof(Streamer, UserString)), sizeof(const char*), 4, nullptr, "UserString"},
    SAVE_MEMBER(Streamer, startidx, SAVE_DATA, nullptr),
    SAVE_MEMBER(Streamer, writeidx, SAVE_DATA, nullptr),
    SAVE_MEMBER(Streamer, nPointsMask, SAVE_DATA, nullptr),
    SAVE_MEMBER(Streamer, nPoints, SAVE_DATA, nullptr),
    SAVE_MEMBER(Streamer, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(Streamer, currentTime, SAVE_DATA, nullptr),
    kEnd,
};

// No member is saved. The record exists so that SaveHook runs for the system and can gather the
// active streamers and clear those the save does not hold.
const SaveTableEntry StreamerSystem::CLASSV(StreamerSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(StreamerSystem), 1, nullptr, "StreamerSystem"},
    kEnd,
};

#pragma GCC diagnostic pop

// --- Effect system -------------------------------------------------------------------------------

bool FxSystem::IsTextInData(const uint8_t* at) const {
    // The end is exclusive, so a pointer equal to m_end is refused. Being inside the data is not
    // enough: a zero byte must follow before m_end. With 100 bytes of data, a text starting at
    // offset 98 passes only if byte 98 or 99 is zero, so reading it as a string cannot run past
    // the data.
    if (at == nullptr || m_data == nullptr || at < m_data || at >= m_end) return false;
    return std::memchr(at, 0, size_t(m_end - at)) != nullptr;
}

namespace {

// Null stands for an unset name and passes; other pointers must be terminated texts inside the
// effect data.
bool TextOrNull(const FxSystem& system, const void* text) {
    return text == nullptr || system.IsTextInData(static_cast<const uint8_t*>(text));
}

// Where a running effect may stand: a command's start, the end of the command
// area, or just past the end command that finished its script (an effect that
// stays while its objects live on rests there).
bool CommandOrNull(const FxSystem& system, const uint8_t* at) {
    // Null means no script is set. The common case, a command's start or the end of the command
    // area, is settled here without looking at the bytes before it.
    if (at == nullptr || system.IsCommandPosition(at)) return true;
    // Guarantees that the four bytes before the position are still in the command area, so that at
    // - 4 in the next step cannot fall in front of it.
    if (!system.InCommandArea(at) || at - system.GetCommandArea() < 4) return false;
    // Accepts the place just behind an end command. For a position at offset 40, a command must
    // start at offset 36, be FX_OP_END and have its next equal to offset 40. Four bytes belonging
    // to the middle of another command do not qualify.
    const FxCommand* end = system.CommandAt(at - 4);
    return end != nullptr && end->op == FX_OP_END && end->next == at;
}

// An effect's position. One still running starts a command there (or is at
// the end of the command area); a finished effect that stays while its
// objects live on runs no command again, and its position is wherever its
// last command left it, anywhere in the command area.
bool PositionOrNull(const FxSystem& system, const FxData& fx) {
    if (fx.pCurPos == nullptr) return true;
    // Only FX_STATE_STAY gets the looser test. In the other states Execute would decode from
    // pCurPos, so a position in the middle of a command must be refused. EffectHook checks
    // afterwards that the state itself is a known one.
    return fx.state == FX_STATE_STAY ? system.InCommandArea(fx.pCurPos) : system.IsCommandPosition(fx.pCurPos);
}

// Used for names held in fixed buffers inside a record. A buffer filled to its last byte without a
// zero is refused, because later string reads would run on into the next member.
bool Terminated(const char* text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

// A name list in the effect data: its count word and every name inside it.
bool NameListOrNull(const FxSystem& system, const uint8_t* list) {
    // An emitter without a list passes. Otherwise the reader starts at the list and is bounded by
    // the end of the command area, not by the length the list claims for itself.
    if (list == nullptr) return true;
    if (!system.InCommandArea(list)) return false;
    FxScriptReader in{list, system.GetCommandAreaEnd()};
    uint32_t count = 0;
    if (!in.Word(&count)) return false;
    const char* name = nullptr;
    // A count of 2 needs two readable names, and a count of 0 passes with none. A damaged, huge
    // count needs no limit of its own, since the loop stops at the first name the reader cannot
    // deliver.
    for (uint32_t i = 0; i < count; ++i)
        if (!in.String(&name)) return false;
    return true;
}

}  // namespace

// Makes the empty effect that a saved record is then read into; context is the FxSystem given in
// RegisterSaved. The effect is started before its members are read, so the saved values overwrite
// what starting it set. A null from NewEffect is passed on to the caller.
void* FxSystem::CreateSavedEffect(void* context) {
    auto* system = static_cast<FxSystem*>(context);
    FxData* fx = system->NewEffect();
    if (fx != nullptr) system->StartEffect(fx);
    return fx;
}

// An effect read without failure stays as it is, since it belongs to the running effects. Only a
// failed one is taken down here.
void FxSystem::ReleaseSavedEffect(void* record, void* context, bool readOk) {
    if (readOk) return;
    // A body that failed: the record may hold objects it never counted; it is
    // forgotten without touching them and ends.
    auto* fx = static_cast<FxData*>(record);
    // ReleaseFx must not see these half-read members. The two object pointers are cleared first
    // because no reference was counted for them, and the list is deleted here with its flag
    // dropped, so the release finds neither objects nor a log list to let go. Clearing FX_STEPPING
    // keeps a mark from the saved step from influencing the release.
    fx->pLockObject = nullptr;
    fx->pGameLockParent = nullptr;
    delete fx->logList;
    fx->logList = nullptr;
    fx->flags &= ~(FX_HAS_LOG_LIST | FX_STEPPING);
    static_cast<FxSystem*>(context)->ReleaseFx(&fx);
}

namespace {

// Create takes no settings; the colours come from the record read afterwards. The reference the
// new table starts with is the one ReleaseSavedColorTable drops at the end.
void* CreateSavedColorTable(void*) {
    return FxParticleColorTable::Create();
}

// The table's own reference: the holders read back took theirs.
void ReleaseSavedColorTable(void* record, void*, bool) {
    FxParticleColorTable::Release(static_cast<FxParticleColorTable*>(record));
}

// Checks a saved effect after its members were read and brings its flags in line with them. The
// checks run before any flag is changed, and the first one that fails ends the load through the
// archive. Gather, write and prepare need nothing here, because the table describes the whole
// record.
void EffectHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* fx = static_cast<FxData*>(record);
    if (pass != SavePass::Read) return;
    FxSystem* system = g_game != nullptr ? g_game->m_fx : nullptr;
    if (system == nullptr) return;
    if (!PositionOrNull(*system, *fx) || !TextOrNull(*system, fx->parent)) {
        archive.Fail("a saved effect names a place outside its script");
        return;
    }
    // All three buffers must hold a zero. child and gameLockParent were saved relative to the
    // record, so a damaged offset could point anywhere; the only values accepted are null and the
    // start of this effect's own buffer.
    if (!Terminated(fx->fxName, sizeof(fx->fxName)) || !Terminated(fx->childName, sizeof(fx->childName)) ||
        !Terminated(fx->gameLockParentName, sizeof(fx->gameLockParentName)) ||
        (fx->child != nullptr && fx->child != fx->childName) ||
        (fx->gameLockParent != nullptr && fx->gameLockParent != fx->gameLockParentName)) {
        archive.Fail("a saved effect's names are damaged");
        return;
    }
    // The state chooses how the effect is stepped, and PositionOrNull already relied on it, so a
    // value outside these four is refused.
    if (fx->state != FX_STATE_RUN && fx->state != FX_STATE_PAUSE && fx->state != FX_STATE_STAY &&
        fx->state != FX_STATE_WAIT) {
        archive.Fail("a saved effect in an unknown state");
        return;
    }
    // Marks of a step in progress do not outlive it.
    fx->flags &= ~(FX_STEPPING | FX_END_REQUESTED);
    // The flag is derived from the list that was really read, so the two agree when a list is
    // present even if the saved flags did not carry the bit.
    if (fx->logList != nullptr) fx->flags |= FX_HAS_LOG_LIST;
}

// Reads one particle into a free particle of the pool; its colour table is
// counted only once the whole record was read.
bool ReadParticle(SaveArchive& archive, ParticlePool* pool) {
    // Reading goes into a local record first. If it fails, no particle has been taken from the
    // pool and no colour table has been counted, so there is nothing to undo.
    T_Particle read{};
    archive.ReadRecord(&read, T_Particle::CLASS(T_Particle));
    if (archive.Failed()) return false;
    T_Particle* p = pool->TakeFree();
    if (p == nullptr) {
        archive.Fail("more saved particles than the pool holds");
        return false;
    }
    // TakeFree has already linked the particle into the pool's lists. Assigning the whole record
    // overwrites those links with the local record's, so they are kept aside and put back; without
    // that the pool's lists would be broken at this particle.
    const ParticleLinks links = *p;
    *p = read;
    static_cast<ParticleLinks&>(*p) = links;
    if (p->color_list != nullptr) p->color_list->AddRef();
    return true;
}

}  // namespace

// Saves and restores the running effects and the particles, one pass at a time. Gather registers
// the effects as records of their own and hands over the particles' contents; Write and Read
// handle the particles, which follow the system's record; Prepare empties what the level start
// left behind. Write and Read must walk m_pools in the same order, as nothing in the data says
// which pool a count belongs to.
void FxSystem::SaveHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* system = static_cast<FxSystem*>(record);
    switch (pass) {
        case SavePass::Gather:
            for (FxData* fx = system->m_first; fx != nullptr; fx = fx->nextRunning)
                archive.AddRecord(SAVE_ID_FX_DATA, fx);
            for (ParticlePool* pool : system->m_pools)
                for (T_Particle* p = pool != nullptr ? pool->First() : nullptr; p != nullptr;
                     p = pool->Next(p))
                    archive.GatherRecord(p, T_Particle::CLASS(T_Particle));
            return;
        case SavePass::Write:
            for (ParticlePool* pool : system->m_pools) {
                // A missing pool still writes a zero, so that the read side finds one count per
                // pool. The count must equal the number of records the next loop writes; if
                // GetLiveCount and the active list disagreed, everything after it would be read
                // from the wrong place.
                archive.WriteU32(pool != nullptr ? pool->GetLiveCount() : 0);
                for (T_Particle* p = pool != nullptr ? pool->First() : nullptr; p != nullptr;
                     p = pool->Next(p))
                    archive.WriteRecord(p, T_Particle::CLASS(T_Particle));
            }
            return;
        case SavePass::Prepare: {
            // The effects of the level's own start give way to the saved ones.
            for (FxData* fx = system->m_first; fx != nullptr;) {
                // The successor is taken before ReleaseFx, which may end the effect and make its
                // links unusable. An index of 0 means the archive has no record for this effect;
                // effects it does know are left running to receive their saved values.
                FxData* next = fx->nextRunning;
                if (archive.IndexOf(fx) == 0) {
                    FxData* ended = fx;
                    system->ReleaseFx(&ended);
                }
                fx = next;
            }
            // Restarts from First each time, so it relies on FreeParticle taking the particle off
            // the active list. Saved particles then start from an emptied pool, which is why Read
            // can compare their count with the pool's full size.
            for (ParticlePool* pool : system->m_pools)
                while (T_Particle* p = pool != nullptr ? pool->First() : nullptr) pool->FreeParticle(p);
            return;
        }
        case SavePass::Read:
            for (ParticlePool* pool : system->m_pools) {
                uint32_t count = 0;
                if (!archive.ReadU32(&count)) return;
                // A missing pool accepts only a count of 0. For an existing pool the limit is its
                // capacity: with 512 particles a count of 512 passes and 513 fails before a single
                // record is read.
                if (pool == nullptr ? count != 0 : count > pool->GetCount()) {
                    archive.Fail("more saved particles than the pool holds");
                    return;
                }
                for (uint32_t i = 0; i < count; ++i)
                    if (!ReadParticle(archive, pool)) return;
            }
            return;
    }
}

// Registers the system with its own address, while effects and colour tables are registered with a
// null address and a function that creates them, as there may be many or none. this is passed as
// context for CreateSavedEffect and ReleaseSavedEffect; the colour table functions ignore theirs.
void FxSystem::RegisterSaved(SaveArchive& archive) {
    archive.RegisterSingleton(
        {SAVE_ID_FX_SYSTEM, this, CLASSV(FxSystem), uint32_t(sizeof(FxSystem)), &SaveHook});
    // Every running effect is gathered here; a member holding one that has ended is saved as none.
    archive.RegisterSingleton({SAVE_ID_FX_DATA, nullptr, FxData::CLASSV(FxData), uint32_t(sizeof(FxData)),
                               &EffectHook, &CreateSavedEffect, this, &ReleaseSavedEffect, true});
    archive.RegisterSingleton({SAVE_ID_PARTICLE_COLOR_TABLE, nullptr,
                               FxParticleColorTable::CLASSV(FxParticleColorTable),
                               uint32_t(sizeof(FxParticleColorTable)), nullptr, &CreateSavedColorTable,
                               nullptr, &ReleaseSavedColorTable});
}

// --- Effect objects -------------------------------------------------------------------------------

void FxObject::SaveGather() {
    // Visits the same slots under the same conditions as SaveWrite. A record added to one must be
    // added to the other, or pointers in it would be written without having been gathered. The
    // slot arrays and both blocks are optional, so each may be null.
    Object::SaveGather();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    for (int i = 0; m_emitters != nullptr && i < FX_EMITTER_SLOTS; ++i)
        if ((m_emitters[i].flags & FX_EMIT_IN_USE) != 0)
            archive->GatherRecord(&m_emitters[i], FxEmitterObj::CLASS(FxEmitterObj));
    for (int i = 0; m_particleEmitters != nullptr && i < FX_PARTICLE_EMITTER_SLOTS; ++i)
        if ((m_particleEmitters[i].flags & FX_PARTICLES_IN_USE) != 0)
            archive->GatherRecord(&m_particleEmitters[i], FxParticleObj::CLASS(FxParticleObj));
    if (m_uv != nullptr) archive->GatherRecord(m_uv, FxUVScrollObj::CLASS(FxUVScrollObj));
    if (m_texAnim != nullptr) archive->GatherRecord(m_texAnim, FxTexAnimObj::CLASS(FxTexAnimObj));
}

void FxObject::SaveWrite() {
    Object::SaveWrite();
    SaveArchive* archive = SaveArchive::Active();
    if (archive == nullptr) return;
    // Slot numbers are not stored. With slots 0, 3 and 7 in use, the word is 3 and three records
    // follow, and reading puts them in whichever slots NewEmitter returns. The counting loop and
    // the writing loop must keep the same condition, or the count would not match the records.
    uint32_t n = 0;
    for (int i = 0; m_emitters != nullptr && i < FX_EMITTER_SLOTS; ++i)
        if ((m_emitters[i].flags & FX_EMIT_IN_USE) != 0) ++n;
    archive->WriteU32(n);
    for (int i = 0; m_emitters != nullptr && i < FX_EMITTER_SLOTS; ++i)
        if ((m_emitters[i].flags & FX_EMIT_IN_USE) != 0)
            archive->WriteRecord(&m_emitters[i], FxEmitterObj::CLASS(FxEmitterObj));
    n = 0;
    for (int i = 0; m_particleEmitters != nullptr && i < FX_PARTICLE_EMITTER_SLOTS; ++i)
        if ((m_particleEmitters[i].flags & FX_PARTICLES_IN_USE) != 0) ++n;
    archive->WriteU32(n);
    for (int i = 0; m_particleEmitters != nullptr && i < FX_PARTICLE_EMITTER_SLOTS; ++i)
        if ((m_particleEmitters[i].flags & FX_PARTICLES_IN_USE) != 0)
            archive->WriteRecord(&m_particleEmitters[i], FxParticleObj::CLASS(FxParticleObj));
    // This word is written even without a block, because SaveRead reads it unconditionally to
    // decide whether a record follows.
    archive->WriteU32(m_uv != nullptr ? 1 : 0);
    if (m_uv != nullptr) archive->WriteRecord(m_uv, FxUVScrollObj::CLASS(FxUVScrollObj));
    archive->WriteU32(m_texAnim != nullptr ? 1 : 0);
    if (m_texAnim != nullptr) archive->WriteRecord(m_texAnim, FxTexAnimObj::CLASS(FxTexAnimObj));
}

// Reads in exactly the order SaveWrite wrote: emitters, particle emitters, UV block, texture
// animation. There are no marks between the parts, so a change in one method needs the same change
// in the other. Each record is read into a local and checked before it reaches the object; on a
// failure the object keeps the parts already restored and the archive carries the error.
void FxObject::SaveRead() {
    Object::SaveRead();
    SaveArchive* archive = SaveArchive::Active();
    FxSystem* system = g_game != nullptr ? g_game->m_fx : nullptr;
    if (archive == nullptr || archive->Failed()) return;
    if (system == nullptr) {
        archive->Fail("an effect object without an effect system");
        return;
    }
    // These members are not part of what this method reads; they are checked once the base class
    // has done its reading and before anything can run a script or look up a name through them.
    if (!CommandOrNull(*system, m_onDeath) || !CommandOrNull(*system, m_onHit) ||
        !TextOrNull(*system, m_lightRefPt) || !TextOrNull(*system, m_audioBoneName)) {
        archive->Fail("a saved effect object names a place outside the effect data");
        return;
    }
    uint32_t count = 0;
    if (!archive->ReadU32(&count)) return;
    if (count > uint32_t(FX_EMITTER_SLOTS)) {
        archive->Fail("more saved emitters than an effect object has");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FxEmitterObj read{};
        archive->ReadRecord(&read, FxEmitterObj::CLASS(FxEmitterObj));
        if (archive->Failed()) return;
        if (!CommandOrNull(*system, read.offset) || !NameListOrNull(*system, read.parentBone) ||
            !NameListOrNull(*system, read.childBone) || !Terminated(read.name, sizeof(read.name))) {
            archive->Fail("a saved emitter names a place outside the effect data");
            return;
        }
        FxEmitterObj* emitter = NewEmitter();
        if (emitter == nullptr) return archive->Fail("more saved emitters than an effect object has");
        *emitter = read;
        // The assignment replaced all of the slot's flags with the saved ones. Setting the bit
        // again keeps the slot taken even if the saved flags lack it; otherwise a later NewEmitter
        // could hand out the same slot.
        emitter->flags |= FX_EMIT_IN_USE;
    }
    if (!archive->ReadU32(&count)) return;
    if (count > uint32_t(FX_PARTICLE_EMITTER_SLOTS)) {
        archive->Fail("more saved particle emitters than an effect object has");
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FxParticleObj read{};
        archive->ReadRecord(&read, FxParticleObj::CLASS(FxParticleObj));
        if (archive->Failed()) return;
        // sysIdx selects a particle pool, so it must lie below FX_POOL_COUNT. Unlike an emitter's
        // parentBone, this one is a single text and not a name list, hence the different check.
        if (read.sysIdx >= uint32_t(FX_POOL_COUNT) || !TextOrNull(*system, read.parentBone)) {
            archive->Fail("a saved particle emitter is damaged");
            return;
        }
        FxParticleObj* emitter = NewParticleEmitter();
        if (emitter == nullptr)
            return archive->Fail("more saved particle emitters than an effect object has");
        *emitter = read;
        emitter->flags |= FX_PARTICLES_IN_USE;
        // The assignment copied only the pointer. The reference is taken here, once the emitter
        // occupies its slot, so a record refused above leaves the table's count untouched.
        if (emitter->colorTable != nullptr) emitter->colorTable->AddRef();
    }
    m_lastParticle = -1;
    uint32_t has = 0;
    if (!archive->ReadU32(&has)) return;
    if (has != 0) {
        FxUVScrollObj read{};
        archive->ReadRecord(&read, FxUVScrollObj::CLASS(FxUVScrollObj));
        if (archive->Failed()) return;
        // Modes up to and including FX_UV_SCALE_NONE are valid. The test is made on the local
        // copy, so a refused record does not reach the object's UV block.
        for (const FxUVLayer& layer : read.layer)
            if (layer.mode > FX_UV_SCALE_NONE) return archive->Fail("a saved UV layer of an unknown kind");
        *UVBlock() = read;
    }
    if (!archive->ReadU32(&has)) return;
    if (has != 0) {
        FxTexAnimObj read{};
        archive->ReadRecord(&read, FxTexAnimObj::CLASS(FxTexAnimObj));
        if (archive->Failed()) return;
        *TexAnimBlock() = read;
    }
    // A streamer slot names a streamer record (checked by the walk); each is
    // still attached to this object.
}

// --- Streamers --------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kRingBytes = STREAMER_POINTS * sizeof(StreamerPoint);
// The points are saved as raw bytes, which makes the layout of StreamerPoint part of the save
// format. A change of size stops the build here instead of shifting everything read after the
// ring.
static_assert(sizeof(StreamerPoint) == 32, "a saved streamer point is 32 bytes");

// Takes a streamer without a definition, since the saved record brings its own. system is the
// StreamerSystem passed in RegisterSaved.
void* CreateSavedStreamer(void* system) {
    return static_cast<StreamerSystem*>(system)->CreateStreamer(nullptr);
}

// Turns an address in the ring into a position that survives loading: points + 5 gives 5. Null,
// and an address outside this streamer's own array, give -1.
int32_t RingIndexOf(const Streamer& s, const StreamerPoint* point) {
    if (point == nullptr || point < s.points || point >= s.points + STREAMER_POINTS) return -1;
    return int32_t(point - s.points);
}

// Handles what the Streamer table leaves out: the ring and its last two points. The order is fixed
// as the ring bytes, then the two positions, and Read follows it exactly.
void StreamerHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* s = static_cast<Streamer*>(record);
    if (pass == SavePass::Write) {
        archive.WriteBytes(s->points, kRingBytes);
        archive.WriteU32(uint32_t(RingIndexOf(*s, s->lastPointsAdded[0])));
        archive.WriteU32(uint32_t(RingIndexOf(*s, s->lastPointsAdded[1])));
        return;
    }
    if (pass != SavePass::Read) return;
    // The mask must be the one this build uses, so the ring has the fixed size kRingBytes and both
    // indices stay inside it. nPoints is a count and not an index, so it may equal STREAMER_POINTS
    // when the ring is full.
    if (s->nPointsMask != STREAMER_POINTS - 1 || s->startidx > s->nPointsMask ||
        s->writeidx > s->nPointsMask || s->nPoints > STREAMER_POINTS) {
        archive.Fail("a saved streamer's ring is damaged");
        return;
    }
    if (!archive.ReadBytes(s->points, kRingBytes)) return;
    for (StreamerPoint*& last : s->lastPointsAdded) {
        uint32_t index = 0;
        if (!archive.ReadU32(&index)) return;
        // A missing point was written as -1, which arrives as 0xFFFFFFFF, so it is recognised
        // before the range test. Other values must be below STREAMER_POINTS, and position 5 then
        // becomes points + 5 of this streamer.
        if (int32_t(index) != -1 && index >= STREAMER_POINTS) {
            archive.Fail("a saved streamer's ring is damaged");
            return;
        }
        last = int32_t(index) == -1 ? nullptr : s->points + index;
    }
}

}  // namespace

// Gather and Prepare are the only passes with work here, because each streamer is a record of its
// own and StreamerHook writes and reads its points.
void StreamerSystem::SaveHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* system = static_cast<StreamerSystem*>(record);
    if (pass == SavePass::Gather) {
        for (Streamer* s = system->m_active; s != nullptr; s = s->next)
            archive.AddRecord(SAVE_ID_STREAMER, s);
    } else if (pass == SavePass::Prepare) {
        // Streamers of the level's own start give way to the saved ones.
        for (Streamer* s = system->m_active; s != nullptr;) {
            // Moving the streamer to the free list changes its links, so the next active one is
            // remembered first. Its flags, point count and last points are cleared before it is
            // linked there, so that no old trail is left on a free streamer. Streamers the archive
            // knows stay active.
            Streamer* next = s->next;
            if (archive.IndexOf(s) == 0) {
                Unlink(s);
                s->flags = 0;
                s->nPoints = 0;
                s->lastPointsAdded[0] = s->lastPointsAdded[1] = nullptr;
                LinkFront(s, &system->m_free);
            }
            s = next;
        }
    }
}

void StreamerSystem::RegisterSaved(SaveArchive& archive) {
    archive.RegisterSingleton(
        {SAVE_ID_STREAMER_SYSTEM, this, CLASSV(StreamerSystem), uint32_t(sizeof(StreamerSystem)), &SaveHook});
    // Streamers have no fixed address to register, so they are made by CreateSavedStreamer with
    // this system as context. No release function is given: a streamer that was read remains in
    // the system.
    archive.RegisterSingleton({SAVE_ID_STREAMER, nullptr, Streamer::CLASSV(Streamer),
                               uint32_t(sizeof(Streamer)), &StreamerHook, &CreateSavedStreamer, this,
                               nullptr});
}
