// Sound definitions: the level's audio chunk and audio definition files.
//
// Level audio chunk (tag 0xDEAFDEAF), little-endian:
//
//   u32 S            size of the name table image
//   S bytes          stored KIV_HashTable image: definition name -> slot (i32 payload)
//   u32 N            definition count
//   u32 word         kept, not otherwise used
//   N definitions    each the 252-byte base record, then
//                      streamed (flags 0x40): 128-byte stream file name, u32 K, K x 32-byte
//                                             follow-on segment names
//                      otherwise:             the sample data, (data size field) bytes
//
// Audio definition file (version 1):
//
//   u32 version (1), u32 D definitions, u32 G groups, u32 B stream bytes
//   B bytes of opcodes: each u32 opcode, u32 operand length n, then its operands
//
// Every size and count is checked against what is left of the chunk or the
// stream before it is used; a chunk that does not add up loads nothing.
#include "engine/kiv_audio/kiv_audio_defs.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"

namespace {

constexpr uint32_t kHashHeaderSize = 12;
// Begin (8 + 32 bytes) and commit (8 bytes): the least a definition or group takes.
constexpr uint32_t kMinimumRecordOpcodes = 48;

void* AllocZeroed(size_t bytes, const char* tag) {
    void* p = KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, bytes != 0 ? bytes : 1, 3, tag);
    std::memset(p, 0, bytes != 0 ? bytes : 1);
    return p;
}

void Free(void* p) {
    if (p != nullptr) KIV_Memory::Global().Free(p);
}

template <size_t N>
void Terminate(char (&field)[N]) {
    field[N - 1] = 0;
}

// The fixed name fields of a record read from data always end inside their field.
void TerminateNames(KIV_AudioDefinition* d) {
    Terminate(d->name);
    Terminate(d->intro);
    Terminate(d->outro);
    Terminate(d->next);
}

// Matches a looked-up name against the definition in the candidate slot.
int CompareDefinitionName(void* user, const char* name, const void* payload) {
    auto* audio = static_cast<KIV_Audio*>(user);
    if (audio == nullptr) return 0;
    KIV_AudioDefinition* d = audio->GetSlot(KIV_GetI32(static_cast<const uint8_t*>(payload)));
    return d != nullptr && strncasecmp(d->name, name, KIV_AUDIO_NAME_SIZE) == 0 ? 1 : 0;
}

// Reads exactly count bytes of the chunk, within what remains of it.
struct ChunkCursor {
    KIV_ChunkRead read;
    void* context;
    uint32_t remaining;

    bool Take(uint32_t count, void* destination) {
        if (count > remaining) return false;
        uint32_t got = count != 0 ? read(context, count, destination) : 0;
        remaining -= got;
        return got == count;
    }
    bool Word(uint32_t* value) {
        uint8_t bytes[4];
        if (!Take(4, bytes)) return false;
        *value = KIV_GetU32(bytes);
        return true;
    }
};

}  // namespace

void KIV_FreeChunkDefinitions(KIV_AudioDefinition** definitions, uint32_t count) {
    if (definitions == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        KIV_AudioDefinition* d = definitions[i];
        if (d == nullptr) continue;
        if (!(d->flags & KIV_DEF_STREAMED)) Free(d->data);
        Free(d);
        definitions[i] = nullptr;
    }
}

bool KIV_ReadDefinitionsChunk(KIV_ChunkRead read, void* context, uint32_t size, KIV_Audio* audio,
                              KIV_AudioChunkContents* out) {
    *out = KIV_AudioChunkContents{};
    ChunkCursor c{read, context, size};
    uint32_t tableSize = 0;
    if (!c.Word(&tableSize) || tableSize < kHashHeaderSize || tableSize > c.remaining) return false;
    out->image = static_cast<uint8_t*>(AllocZeroed(tableSize, "audio hashtable entries"));
    out->table = new KIV_HashTable();
    // Each name's payload is the index of its definition slot (an index of no
    // slot finds nothing, so any value may stand).
    bool ok = c.Take(tableSize, out->image);
    const size_t used = ok ? KIV_HashTable::Attach(out->image, tableSize, out->table) : 0;
    ok = used != 0 && KIV_HashTable::CheckIndices(*out->table, used, UINT32_MAX);
    out->table->m_compare = &CompareDefinitionName;
    out->table->m_userData = audio;
    uint32_t count = 0;
    // Each definition needs at least its base record.
    ok = ok && c.Word(&count) && c.Word(&out->chunkWord) && count <= c.remaining / KIV_AUDIO_BASE_RECORD_SIZE;
    if (ok) {
        out->definitions = static_cast<KIV_AudioDefinition**>(
            AllocZeroed(size_t(count) * sizeof(KIV_AudioDefinition*), "audio definition list"));
        out->count = count;
    }
    for (uint32_t i = 0; ok && i < count; ++i) {
        KIV_AudioDefinition record;
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        if (!c.Take(KIV_AUDIO_BASE_RECORD_SIZE, &record)) {
            ok = false;
            break;
        }
        TerminateNames(&record);
        record.firstFollow = -1;
        if (record.flags & KIV_DEF_STREAMED) {
            char streamName[KIV_AUDIO_STREAM_NAME_SIZE];
            uint32_t follow = 0;
            ok = c.Take(sizeof(streamName), streamName) && c.Word(&follow) &&
                 follow <= c.remaining / KIV_AUDIO_NAME_SIZE;
            if (!ok) break;
            size_t bytes = sizeof(KIV_AudioDefinition) + size_t(follow) * KIV_AUDIO_NAME_SIZE;
            auto* d = static_cast<KIV_AudioDefinition*>(AllocZeroed(bytes, "ext definition"));
            std::memcpy(static_cast<void*>(d), &record, sizeof(record));
            std::memcpy(d->streamName, streamName, sizeof(d->streamName));
            d->streamName[sizeof(d->streamName) - 1] = 0;
            d->followCount = follow;
            d->followNames = reinterpret_cast<char(*)[KIV_AUDIO_NAME_SIZE]>(d + 1);
            d->data = nullptr;
            out->definitions[i] = d;
            ok = c.Take(follow * KIV_AUDIO_NAME_SIZE, d->followNames);
            for (uint32_t k = 0; k < follow; ++k) d->followNames[k][KIV_AUDIO_NAME_SIZE - 1] = 0;
        } else {
            auto* d =
                static_cast<KIV_AudioDefinition*>(AllocZeroed(sizeof(KIV_AudioDefinition), "base definiton"));
            std::memcpy(static_cast<void*>(d), &record, sizeof(record));
            d->followCount = 0;
            out->definitions[i] = d;
            if (d->dataSize > c.remaining) {
                ok = false;
                break;
            }
            d->data = static_cast<uint8_t*>(AllocZeroed(d->dataSize, "pcm raw data"));
            ok = c.Take(d->dataSize, d->data);
        }
    }
    if (!ok) {
        KIV_DebugReport(0, "Audio : definitions chunk does not add up (%u bytes)", size);
        KIV_FreeChunkContents(out);
        return false;
    }
    return true;
}

void KIV_FreeChunkContents(KIV_AudioChunkContents* contents) {
    KIV_FreeChunkDefinitions(contents->definitions, contents->count);
    Free(contents->definitions);
    delete contents->table;
    Free(contents->image);
    *contents = KIV_AudioChunkContents{};
}

// --- Definition files ------------------------------------------------------------------------

namespace {

enum : uint32_t {
    kOpNop = 1,
    kOpEnd = 2,
    kOpBegin = 3,
    kOpCommit = 4,
    kOpDistances = 5,
    kOpVolume = 6,
    kOpPitch = 7,
    kOpIgnored = 8,
    kOpEnvelope = 9,
    kOpSecondParams = 10,
    kOpFlags = 11,
    kOpSkipA = 12,
    kOpSkipB = 13,
    kOpPriority = 14,
    kOpDuck = 15,
    kOpSelectGroup = 16,
    kOpBeginGroup = 17,
    kOpCommitGroup = 18,
    kOpSequence = 19,
    kOpFollow = 20,
    kOpPath = 21,
    kOpMusicEnding = 22,
    kOpNext = 23,
};

// The opcode stream, read word by word within its B bytes.
struct OpReader {
    const uint8_t* bytes;
    uint32_t size;
    uint32_t pos = 0;

    bool Has(uint32_t n) const { return n <= size - pos; }
    bool Skip(uint32_t n) {
        if (!Has(n)) return false;
        pos += n;
        return true;
    }
    bool Bytes(void* out, uint32_t n) {
        if (!Has(n)) return false;
        std::memcpy(out, bytes + pos, n);
        pos += n;
        return true;
    }
    bool Word(uint32_t* value) {
        if (!Has(4)) return false;
        *value = KIV_GetU32(bytes + pos);
        pos += 4;
        return true;
    }
    bool Floats(float* out, uint32_t count) { return Bytes(out, count * 4); }
    bool Name(char (&out)[KIV_AUDIO_NAME_SIZE]) {
        if (!Bytes(out, KIV_AUDIO_NAME_SIZE)) return false;
        out[KIV_AUDIO_NAME_SIZE - 1] = 0;
        return true;
    }
};

// Path, folder and base name of a sound file path (at most n bytes of it).
void FillNameEntry(KIV_AudioNameEntry* entry, const uint8_t* text, uint32_t n) {
    std::memset(entry, 0, sizeof(*entry));
    uint32_t length = 0;
    while (length < n && length < sizeof(entry->path) - 1 && text[length] != 0) ++length;
    std::memcpy(entry->path, text, length);
    const char* slash = std::strrchr(entry->path, '\\');
    if (slash == nullptr) {
        std::strcpy(entry->folder, ".");
    } else {
        std::memcpy(entry->folder, entry->path, size_t(slash - entry->path));
    }
    const char* base = slash != nullptr ? slash + 1 : entry->path;
    const char* dot = std::strrchr(base, '.');
    size_t baseLength = dot != nullptr ? size_t(dot - base) : std::strlen(base);
    baseLength = std::min(baseLength, sizeof(entry->baseName) - 1);
    std::memcpy(entry->baseName, base, baseLength);
}

// Room of the follow-on tables: records past it are read over.
struct FollowRoom {
    uint32_t records;  // of followRecords
    uint32_t starts;   // of firstFollow
};

// Runs the opcodes; false when the stream runs out or overruns an array.
bool RunOpcodes(OpReader& r, KIV_AudioDefinitionFile* out, FollowRoom room) {
    KIV_AudioDefinition current;
    KIV_AudioDefinition group;
    KIV_InitDefinition(&current);
    std::memset(static_cast<void*>(&group), 0, sizeof(group));
    const KIV_AudioDefinition* selected = nullptr;
    // The record the settings go to: the definition or group begun last.
    KIV_AudioDefinition* target = &current;
    uint32_t nextDefinition = 0;
    uint32_t nextGroup = 0;
    for (;;) {
        uint32_t op = 0, n = 0;
        if (!r.Word(&op) || !r.Word(&n)) return false;
        switch (op) {
            case kOpNop:
                break;
            case kOpEnd:
                return true;
            case kOpBegin:
                KIV_InitDefinition(&current);
                if (!r.Name(current.name)) return false;
                selected = nullptr;
                target = &current;
                break;
            case kOpCommit: {
                if (nextDefinition >= out->definitionCount) return false;
                if (selected != nullptr) {
                    current.volume += selected->volume;
                    current.pitchVariation += selected->pitchVariation;
                    current.priority = int32_t(uint32_t(current.priority) + uint32_t(selected->priority));
                    current.minDistance += selected->minDistance;
                    current.maxDistance += selected->maxDistance;
                    for (int k = 0; k < 3; ++k) current.duck[k] += selected->duck[k];
                    current.flags |= selected->flags;
                }
                if (current.firstFollow >= 0) current.followNames = out->followRecords + current.firstFollow;
                out->definitions[nextDefinition++] = current;
                break;
            }
            case kOpDistances: {
                float d[2];
                if (!r.Floats(d, 2)) return false;
                target->minDistance = d[0];
                target->maxDistance = d[1];
                break;
            }
            case kOpVolume:
                if (!r.Floats(&target->volume, 1)) return false;
                break;
            case kOpPitch:
                if (!r.Floats(&target->pitchVariation, 1)) return false;
                break;
            case kOpIgnored:
                if (!r.Skip(24)) return false;
                break;
            case kOpEnvelope:
                if (!r.Floats(target->envelope, 6)) return false;
                target->flags |= KIV_DEF_ENVELOPE;
                break;
            case kOpSecondParams:
                if (!r.Bytes(target->secondParams, sizeof(target->secondParams))) return false;
                target->flags |= KIV_DEF_SECOND_PARAMS;
                break;
            case kOpFlags: {
                uint32_t flags = 0;
                if (!r.Word(&flags)) return false;
                target->flags |= flags;
                break;
            }
            case kOpSkipA:
            case kOpSkipB:
                if (!r.Skip(n)) return false;
                break;
            case kOpPriority: {
                uint32_t p = 0;
                if (!r.Word(&p)) return false;
                target->priority = int32_t(p);
                break;
            }
            case kOpDuck:
                if (!r.Floats(target->duck, 3)) return false;
                target->flags |= KIV_DEF_DUCKS;
                break;
            case kOpSelectGroup: {
                char name[KIV_AUDIO_NAME_SIZE];
                if (!r.Name(name)) return false;
                for (uint32_t g = 0; g < nextGroup; ++g)
                    if (strcasecmp(out->groups[g].name, name) == 0) {
                        selected = &out->groups[g];
                        break;
                    }
                break;
            }
            case kOpBeginGroup:
                std::memset(static_cast<void*>(&group), 0, sizeof(group));
                if (!r.Name(group.name)) return false;
                target = &group;
                break;
            case kOpCommitGroup:
                if (nextGroup >= out->groupCount) return false;
                out->groups[nextGroup++] = group;
                break;
            case kOpSequence:
                if (!r.Name(target->intro) || !r.Name(target->outro)) return false;
                target->flags |= KIV_DEF_SEQUENCE;
                break;
            case kOpFollow: {
                uint32_t k = 0;
                if (!r.Word(&k) || k > (r.size - r.pos) / KIV_AUDIO_NAME_SIZE) return false;
                current.firstFollow = int32_t(out->followCount);
                current.followCount = 0;
                if (nextDefinition < room.starts)
                    out->firstFollow[nextDefinition] = int32_t(out->followCount);
                for (uint32_t i = 0; i < k; ++i) {
                    // Records past the table's end are read over.
                    if (out->followCount < room.records) {
                        if (!r.Name(out->followRecords[out->followCount])) return false;
                        ++out->followCount;
                        ++current.followCount;
                    } else if (!r.Skip(KIV_AUDIO_NAME_SIZE)) {
                        return false;
                    }
                }
                break;
            }
            case kOpPath:
                if (!r.Has(n)) return false;
                if (nextDefinition < out->definitionCount)
                    FillNameEntry(&out->names[nextDefinition], r.bytes + r.pos, n);
                r.pos += n;
                break;
            case kOpMusicEnding:
                target->flags |= KIV_DEF_MUSIC_ENDING;
                break;
            case kOpNext:
                if (!r.Name(target->next)) return false;
                target->flags |= KIV_DEF_CHAINED;
                break;
            default:
                KIV_DebugReport(0, "Unsupported Opcode (%d)", int(op));
                if (!r.Skip(n)) return false;
                break;
        }
    }
}

}  // namespace

void KIV_FreeDefinitionFile(KIV_AudioDefinitionFile* file) {
    if (file == nullptr) return;
    Free(file->stream);
    Free(file->groups);
    Free(file->definitions);
    Free(file->names);
    Free(file->followRecords);
    Free(file->firstFollow);
    std::memset(file, 0, sizeof(*file));
}

bool KIV_Audio::LoadDefinitionFile(const char* path, KIV_AudioDefinitionFile* out) {
    return KIV_ReadDefinitionFile(path, out);
}

bool KIV_ReadDefinitionFile(const char* path, KIV_AudioDefinitionFile* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof(*out));
    FS_File file;
    uint32_t header[4] = {};
    bool readOk = path != nullptr && FS_OpenRead(&file, path);
    for (int i = 0; readOk && i < 4; ++i) {
        uint8_t bytes[4];
        readOk = FS_Read(4, bytes, nullptr, &file) == 4;
        header[i] = KIV_GetU32(bytes);
    }
    if (readOk && header[0] != 1) {
        std::fprintf(stderr, "Wrong sound def file verison (%d), looking for %d\n", int(header[0]), 1);
        FS_Close(&file);
        return false;
    }
    const uint32_t definitions = header[1], groups = header[2], size = header[3];
    // The stream lies in the file; and no more definitions or groups can be
    // committed than the stream has room for their begin and commit opcodes.
    uint32_t fileSize = readOk ? FS_GetFileSize(&file) : 0;
    readOk = readOk && size <= fileSize - std::min<uint32_t>(fileSize, 16) &&
             definitions <= size / kMinimumRecordOpcodes && groups <= size / kMinimumRecordOpcodes;
    if (readOk) {
        out->stream = static_cast<uint8_t*>(AllocZeroed(size, "audio def file"));
        out->streamSize = size;
        readOk = FS_Read(size, out->stream, nullptr, &file) == size;
    }
    if (file.IsOpen()) FS_Close(&file);
    if (readOk) {
        out->definitionCount = definitions;
        out->groupCount = groups;
        out->groups = static_cast<KIV_AudioDefinition*>(
            AllocZeroed(groups * sizeof(KIV_AudioDefinition), "group list"));
        out->definitions = static_cast<KIV_AudioDefinition*>(
            AllocZeroed(definitions * sizeof(KIV_AudioDefinition), "def list"));
        out->names = static_cast<KIV_AudioNameEntry*>(
            AllocZeroed(definitions * sizeof(KIV_AudioNameEntry), "aud name list"));
        // The follow-on tables hold at most KIV_AUDIO_MAX_FOLLOW_RECORDS, and
        // never more than the stream can name (a record takes a name's bytes;
        // a start is kept per definition), so a small file takes little.
        const FollowRoom room{std::min(KIV_AUDIO_MAX_FOLLOW_RECORDS, size / KIV_AUDIO_NAME_SIZE),
                              std::min(KIV_AUDIO_MAX_FOLLOW_RECORDS, definitions + 1)};
        out->followRecords = static_cast<char(*)[KIV_AUDIO_NAME_SIZE]>(
            AllocZeroed(size_t(room.records) * KIV_AUDIO_NAME_SIZE, "audio follow list"));
        out->firstFollow =
            static_cast<int32_t*>(AllocZeroed(size_t(room.starts) * sizeof(int32_t), "audio follow index"));
        OpReader reader{out->stream, size};
        readOk = RunOpcodes(reader, out, room);
    }
    if (!readOk) {
        std::fprintf(stderr, "Audio def file '%s' read error\n", path != nullptr ? path : "");
        KIV_FreeDefinitionFile(out);
        return false;
    }
    return true;
}
