#include "engine/filesys/big_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_shared.h"
#include "engine/filesys/fs_file.h"
#include "engine/streams/kiv_stream.h"

namespace {

constexpr uint32_t kHeaderSize = 8;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsSeparator(*p)) name = p + 1;
    }
    return name;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool HasBigExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strlen(dot) == 4 && SameIgnoringCase(dot, ".big", 4);
}

bool StreamFailed(const BIG_Loader* loader) {
    return loader->m_stream == nullptr || (loader->m_stream->GetFlags() & KIV_STREAM_FAILURE) != 0;
}

// A failed read list reaches the error callback once, whichever read met
// the failure first: a header read, a payload read, or none at all because
// the stream had already failed to open its file.
void ReportError(BIG_Loader* loader, const char* reason = "the file cannot be read") {
    if (loader->m_failureReported) return;
    loader->m_failureReported = true;
    loader->m_failureReason = reason;
    if (loader->m_errorCallback != nullptr) loader->m_errorCallback(-1);
}

// A cut or oversized chunk fails the load once; it is reported like a failed read.
void Malformed(BIG_Loader* loader, const char* reason) {
    if (loader->m_malformed) return;
    loader->m_malformed = true;
    ReportError(loader, reason);
}

// Bytes of the chunk stream consumed so far, by BIG_ReadChunkData or by a
// callback that reads the stream itself. The stream counts in 32 bits; the
// position takes the difference since the last look, so it does not wrap.
uint64_t Position(BIG_Loader* loader) {
    if (loader->m_stream != nullptr) {
        uint32_t consumed = loader->m_stream->GetTotalConsumed();
        loader->m_position += uint32_t(consumed - loader->m_consumedSeen);
        loader->m_consumedSeen = consumed;
    }
    return loader->m_position;
}

void StreamProgress(void* user, uint32_t) {
    auto* loader = static_cast<BIG_Loader*>(user);
    if (loader == nullptr || loader->m_progressCallback == nullptr) return;
    float fraction = 0.0f;
    if (loader->m_totalBytes > 0) {
        // Archives that grew after they were measured never take the bar past the end.
        fraction = std::min(1.0f, float(double(Position(loader)) / double(loader->m_totalBytes)));
    }
    loader->m_progressCallback(fraction);
}

// Reads the next chunk header while the stream exists and has not failed;
// answers the bytes read. A stream found failed, before or after the read,
// is reported.
uint32_t ReadHeader(BIG_Loader* loader, uint8_t* header) {
    if (StreamFailed(loader)) {
        if (loader->m_stream != nullptr) ReportError(loader);
        return 0;
    }
    uint32_t got = loader->m_stream->Read(kHeaderSize, header);
    if (StreamFailed(loader)) ReportError(loader);
    return got;
}

void StartBookkeeping(BIG_Loader* loader, KIV_Stream* stream) {
    loader->m_stream = stream;
    loader->m_position = 0;
    loader->m_consumedSeen = 0;
    loader->m_chunksRead = 0;
    loader->m_malformed = false;
    loader->m_failureReported = false;
    loader->m_failureReason = nullptr;
    loader->m_chunkTag = 0;
    loader->m_chunkStart = 0;
    loader->m_chunkRefused = false;
}

// The archive of the list being read that holds the stream position: the
// first that ends after it (a position on a boundary belongs to the archive
// that follows), else the last.
const char* ArchiveAt(const BIG_Loader* loader, uint64_t position) {
    const char* const* names = loader->m_archiveNames;
    if (names == nullptr || loader->m_archiveEnds == nullptr || names[0] == nullptr) return nullptr;
    size_t i = 0;
    while (names[i + 1] != nullptr && position >= loader->m_archiveEnds[i]) ++i;
    return names[i];
}

// Hands every chunk of the loader's stream to the chunk callback; true when
// the stream ended cleanly on a chunk boundary.
bool ReadChunks(BIG_Loader* loader) {
    if (loader->m_progressCallback != nullptr) loader->m_progressCallback(0.0f);
    uint8_t header[kHeaderSize];
    uint32_t got = ReadHeader(loader, header);
    while (got == kHeaderSize) {
        uint32_t tag = KIV_GetU32(header);
        uint32_t size = KIV_GetU32(header + 4);
        const uint64_t start = Position(loader);
        const uint64_t remaining = loader->m_totalBytes > start ? loader->m_totalBytes - start : 0;
        if (size > remaining) {
            // Never handed on: an owner would try to allocate the size.
            KIV_DebugPrint("Chunk %08X of %u bytes runs past the end of the level data\n", tag, size);
            Malformed(loader, "a chunk's size runs past the end of the level data");
            break;
        }
        ++loader->m_chunksRead;
        loader->m_chunkTag = tag;
        loader->m_chunkStart = start - kHeaderSize;
        loader->m_chunkRefused = false;
        if (loader->m_chunkCallback != nullptr) loader->m_chunkCallback(tag, size);
        if (loader->m_malformed || loader->m_stream == nullptr) break;
        // The next header starts where this chunk ends, whatever the callback read.
        const uint64_t end = start + size;
        const uint64_t reached = Position(loader);
        if (reached > end) {
            KIV_DebugPrint("Chunk %08X: its reader went %llu bytes past its end\n", tag,
                           static_cast<unsigned long long>(reached - end));
            Malformed(loader, "a chunk's reader read past the chunk's end");
            break;
        }
        if (reached < end && !StreamFailed(loader))
            BIG_ReadChunkData(loader, uint32_t(end - reached), nullptr);
        if (loader->m_malformed) break;
        got = ReadHeader(loader, header);
    }
    if (got > 0 && got < kHeaderSize) {
        KIV_DebugPrint("Level data ends inside a chunk header\n");
        Malformed(loader, "the level data ends inside a chunk header");
    }
    return !StreamFailed(loader) && !loader->m_malformed;
}

// Reads the archives of a null-terminated list as one chunk stream; ends[i]
// is where archive i ends in the stream (its measured size added to those
// before it), so that failures and refusals can name their archive.
bool ReadList(BIG_Loader* loader, const char* const* names, const uint64_t* ends) {
    const bool outer = loader->m_streamUseCount == 0;
    if (outer) {
        auto* stream = new KIV_FileStream(BIG_RING_SIZE, nullptr, BIG_SEGMENT_SIZE);
        stream->SetProgressCallback(&StreamProgress, loader);
        StartBookkeeping(loader, stream);
        loader->m_archiveNames = names;
        loader->m_archiveEnds = ends;
        stream->SetNameList(names, 0);
    }
    ++loader->m_streamUseCount;
    const bool ok = ReadChunks(loader);
    // A chunk callback may have closed the loader meanwhile.
    if (loader->m_streamUseCount > 0 && --loader->m_streamUseCount == 0 && loader->m_stream != nullptr) {
        loader->m_stream->Release(false);
        loader->m_stream = nullptr;
    }
    if (outer) {
        loader->m_archiveNames = nullptr;
        loader->m_archiveEnds = nullptr;
    }
    return ok;
}

struct Archive {
    std::string path;
    uint64_t size;
    uint32_t tag;
    uint32_t baseStart;   // offset of the file name in path
    uint32_t baseLength;  // base name without extension and "@tag"
};

// Reads every archive of the folder that belongs to the loader's locale.
bool ReadFolder(BIG_Loader* loader, const char* levelPath) {
    loader->m_totalBytes = 0;
    size_t length = std::strlen(levelPath);
    const char* separator = length > 0 && IsSeparator(levelPath[length - 1]) ? "" : "\\";
    char pattern[FS_MAX_PATH];
    if (std::snprintf(pattern, sizeof(pattern), "%s%s*.big", levelPath, separator) >= int(sizeof(pattern))) {
        return false;
    }
    FS_Find find;
    const char* name = nullptr;
    if (!FS_FindFirst(&find, pattern, &name)) return false;

    // Every match is taken before the cap, so the archives kept never depend
    // on the order in which the folder lists them.
    std::vector<Archive> taken;
    do {
        if ((find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) != 0 || !HasBigExtension(name))
            continue;
        std::string path = std::string(find.m_folder) + name;
        if (path.size() >= FS_MAX_PATH) continue;  // no stream could open it
        uint32_t baseLength = 0;
        uint32_t tag = BIG_LocaleTagOfName(name, &baseLength);
        if (tag != BIG_DEFAULT_LOCALE && tag != loader->m_localeTag) continue;
        uint32_t baseStart = uint32_t(std::strlen(find.m_folder));
        taken.push_back({std::move(path), find.m_data.m_fileSize, tag, baseStart, baseLength});
    } while (FS_FindNext(&find, &name));
    FS_FindClose(&find);

    std::sort(taken.begin(), taken.end(), [](const Archive& a, const Archive& b) { return a.path < b.path; });

    // A tagged archive replaces the default archive of the same base name,
    // wherever the sort put the two.
    auto replaced = [&taken](const Archive& plain) {
        if (plain.tag != BIG_DEFAULT_LOCALE) return false;
        for (const Archive& other : taken) {
            if (other.tag != BIG_DEFAULT_LOCALE && other.baseLength == plain.baseLength &&
                SameIgnoringCase(other.path.c_str() + other.baseStart, plain.path.c_str() + plain.baseStart,
                                 plain.baseLength)) {
                return true;
            }
        }
        return false;
    };
    std::vector<const Archive*> kept;
    for (const Archive& archive : taken) {
        if (kept.size() == BIG_MAX_ARCHIVES) break;
        if (!replaced(archive)) kept.push_back(&archive);
    }

    std::vector<const char*> names;
    std::vector<uint64_t> ends;
    for (const Archive* archive : kept) {
        names.push_back(archive->path.c_str());
        loader->m_totalBytes += archive->size;
        ends.push_back(loader->m_totalBytes);
    }
    names.push_back(nullptr);
    return ReadList(loader, names.data(), ends.data());
}

}  // namespace

uint32_t BIG_LocaleTagOfName(const char* name, uint32_t* baseLength) {
    const char* file = FileNamePart(name);
    const char* dot = std::strrchr(file, '.');
    size_t length = dot != nullptr ? size_t(dot - file) : std::strlen(file);
    uint32_t tag = BIG_DEFAULT_LOCALE;
    if (length >= 6 && file[length - 5] == '@') {
        const auto* t = reinterpret_cast<const uint8_t*>(file + length - 4);
        tag = KIV_GetU32(t);
        length -= 5;
    }
    if (baseLength != nullptr) *baseLength = uint32_t(length);
    return tag;
}

bool BIG_Open(BIG_Loader* loader, const char* levelPath) {
    if (loader == nullptr || levelPath == nullptr) return false;
    char candidate[FS_MAX_PATH];
    int length =
        std::snprintf(candidate, sizeof(candidate), "%s\\%s.big", levelPath, FileNamePart(levelPath));
    FS_File file;
    if (length < int(sizeof(candidate)) && FS_OpenRead(&file, candidate)) {
        uint64_t size = 0;
        Win_GetFileSize(file.m_handle, &size);
        FS_Close(&file);
        loader->m_totalBytes = size;
        const char* list[2] = {candidate, nullptr};
        const uint64_t ends[1] = {size};
        if (ReadList(loader, list, ends)) return true;
        // Chunks of the named archive have reached their owners already: reading
        // the folder would hand them over a second time.
        if (loader->m_chunksRead > 0) return false;
    }
    return ReadFolder(loader, levelPath);
}

bool BIG_ReadStream(BIG_Loader* loader, KIV_Stream* stream) {
    if (loader == nullptr || stream == nullptr || loader->m_stream != nullptr) return false;
    StartBookkeeping(loader, stream);
    loader->m_archiveNames = nullptr;
    loader->m_archiveEnds = nullptr;
    loader->m_streamUseCount = 1;
    const bool ok = ReadChunks(loader);
    loader->m_streamUseCount = 0;
    loader->m_stream = nullptr;
    return ok;
}

uint32_t BIG_ReadChunkData(BIG_Loader* loader, uint32_t count, void* destination) {
    if (loader == nullptr || StreamFailed(loader)) return 0;
    uint32_t got = loader->m_stream->Read(count, destination);
    if (StreamFailed(loader)) {
        ReportError(loader);
    } else if (got < count) {
        KIV_DebugPrint("Level data ends inside the payload of a chunk\n");
        Malformed(loader, "the level data ends inside a chunk");
    }
    return got;
}

void BIG_RefuseChunk(BIG_Loader* loader, const char* reason) {
    if (loader == nullptr || loader->m_chunkRefused) return;
    loader->m_chunkRefused = true;
    if (reason == nullptr) reason = "no reason given";
    KIV_DebugPrint("Chunk %08X refused: %s\n", loader->m_chunkTag, reason);
    if (loader->m_refusalCallback != nullptr)
        loader->m_refusalCallback(loader->m_chunkTag, ArchiveAt(loader, loader->m_chunkStart), reason);
}

void BIG_FailChunk(BIG_Loader* loader, const char* reason) {
    if (loader == nullptr) return;
    if (reason == nullptr) reason = "no reason given";
    BIG_RefuseChunk(loader, reason);
    if (loader->m_failureReported) return;
    std::snprintf(loader->m_failureText, sizeof(loader->m_failureText), "%s", reason);
    ReportError(loader, loader->m_failureText);
}

const char* BIG_FailureReason(const BIG_Loader* loader) {
    return loader != nullptr ? loader->m_failureReason : nullptr;
}

const char* BIG_CurrentArchive(BIG_Loader* loader) {
    if (loader == nullptr || loader->m_archiveNames == nullptr) return nullptr;
    // A failed stream stops at the archive it could not open or read, which
    // its worker may have reached while the chunks before it are still read.
    if (loader->m_stream != nullptr && StreamFailed(loader)) {
        const char* name = loader->m_stream->GetName();
        if (name != nullptr && name[0] != 0) return name;
    }
    return ArchiveAt(loader, Position(loader));
}

void BIG_Close(BIG_Loader* loader) {
    if (loader == nullptr) return;
    if (loader->m_stream != nullptr) loader->m_stream->Release(false);
    loader->m_stream = nullptr;
    loader->m_streamUseCount = 0;
    KIV_FileSystem::Release(loader->m_fileSystem);
    loader->m_fileSystem = nullptr;
}
