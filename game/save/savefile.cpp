/*
 * Stores the player's files as compressed, checksummed slot files and finds or deletes them by
 * slot. A SAVEFILE record serves one direction: Create builds its paths, Open picks OpenWrite or
 * OpenRead, Write or Read move bytes through m_stream and m_block, and Close finishes. A writer
 * pushes deflated blocks into a temporary file that CloseWrite turns into the real one; a reader
 * first runs the file through VerifyStream and then rewinds for Read. The kOpen and kStreamReady
 * bits tell which resources are live, so code that opens or ends them has to keep the bits in
 * step.
 */
#include "game/save/savefile.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "game/save/save_fs.h"

namespace {
constexpr int kCompressionLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
// Size of the stack buffer that Read decompresses into when the caller only skips bytes.
constexpr uint32_t kSkipChunk = 1024;

// zlib's working memory comes from the engine's pools like everything else.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    size_t bytes = size_t(items) * size_t(size);
    // Dividing back detects a product that wrapped: with a 32-bit size_t, 0x10000 * 0x10000 gives
    // 0, and 0 / 0x10000 is not 0x10000. On Z_NULL zlib's init call fails with a memory error,
    // which OpenWrite and OpenRead report.
    if (items == 0 || size == 0 || bytes / items != size || bytes > KIV_MEMORY_MAX_REQUEST) return Z_NULL;
    return KIV_Memory::Global().Alloc(KIV_MEM_TEMP, bytes, 3, "SAVEFILE::Alloc");
}

void ZFree(voidpf, voidpf address) {
    KIV_Memory::Global().Free(address);
}

void ReportZlib(int code) {
    KIV_DebugPrint("ZLib error %s\n", zError(code));
}

uint32_t Rotl(uint32_t value, uint32_t shift) {
    shift &= 31;
    // A zero shift is handled apart because shifting a 32-bit value right by 32 is undefined in
    // C++.
    return shift == 0 ? value : (value << shift) | (value >> (32 - shift));
}

// Folds ASCII letters only and does not depend on the locale. The terminator is tested after the
// comparison, so a string that is merely the start of the other counts as different.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

// A name that must stay one file name inside the save folder.
bool IsNameCharacter(unsigned char c) {
    // The range test also keeps out 0, which strchr would find as the terminator of its list.
    // Bytes from 0x80 up pass, so narrowed accented letters are allowed.
    return c >= 0x20 && c != 0x7F && std::strchr("\\/:*?\"<>|", c) == nullptr;
}

bool IsScratchSlot(const char16_t* slot) {
    const char* scratch = "SCRATCH";
    for (; *scratch != '\0'; ++slot, ++scratch) {
        // A shorter slot name stops here, since its terminator differs from the next letter; a
        // longer one such as "SCRATCH2" is caught by the final test.
        if (*slot != char16_t(*scratch)) return false;
    }
    return *slot == 0;
}

// Builds the path of a slot file; a null fileName check lets the slot
// deletion pass its wildcard pattern.
bool BuildSlotPath(bool ensureFolder, const char16_t* slot, const char* fileName, bool checkName, char* out) {
    // Callers that get false are left with an empty string, not with a partial path.
    out[0] = '\0';
    if (fileName == nullptr) return false;
    if (checkName) {
        for (const char* c = fileName; *c != '\0'; ++c) {
            if (!IsNameCharacter(static_cast<unsigned char>(*c))) return false;
        }
        if (fileName[0] == '\0') return false;
    }
    char narrow[SAVEFILE_SLOT_CHARS + 1];
    if (slot != nullptr) {
        uint32_t length = 0;
        for (; slot[length] != 0; ++length) {
            // Tested before the store, so narrow has room for SAVEFILE_SLOT_CHARS characters and
            // the terminator.
            if (length >= SAVEFILE_SLOT_CHARS) return false;
            // The check has to come after narrowing: 0x012F is harmless as a wide character, but
            // its low byte 0x2F is a slash and is refused.
            unsigned char c = static_cast<unsigned char>(slot[length] & 0xFF);
            if (!IsNameCharacter(c)) return false;
            narrow[length] = char(c);
        }
        narrow[length] = '\0';
    }
    if (ensureFolder && !FS_EnsureSecondDirectory("SavedGames")) return false;
    char joined[FS_MAX_PATH + SAVEFILE_SLOT_CHARS + 64];
    int written = slot != nullptr ? std::snprintf(joined, sizeof(joined), "%s%s%s__%s", FS_GetSecondBase(),
                                                  SAVEFILE_FOLDER, narrow, fileName)
                                  : std::snprintf(joined, sizeof(joined), "%s%s%s", FS_GetSecondBase(),
                                                  SAVEFILE_FOLDER, fileName);
    // snprintf returns the length the full text would need, so an overlong path is refused instead
    // of cut. With a capacity of 256 the longest accepted path has 255 characters, and the copy
    // below takes the terminator along.
    if (written < 0 || uint32_t(written) >= SAVEFILE_PATH_CAPACITY) return false;
    std::memcpy(out, joined, size_t(written) + 1);
    return true;
}
}  // namespace

uint32_t SaveFileLengthLimit(const char* fileName) {
    if (fileName != nullptr) {
        if (EqualsIgnoringCase(fileName, "options.opt")) return 64 * 1024;
        if (EqualsIgnoringCase(fileName, "progress.dat")) return 4 * 1024;
        if (EqualsIgnoringCase(fileName, "savegame.dat")) return 64 * 1024 * 1024;
    }
    return 1024 * 1024;
}

// The rotation depends on the running count, so data may be added in pieces of any size with the
// same result, but the order of the bytes matters. For bytes 0x01, 0x80: the first gives value 1;
// the second extends to 0xFFFFFF80, rotates by 1 to 0xFFFFFF01 and leaves value 0xFFFFFF00.
void SaveFileChecksum::Add(const void* bytes, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < size; ++i) {
        uint32_t s = uint32_t(int32_t(int8_t(p[i])));  // bytes 0x80..0xFF count as negative
        value ^= Rotl(s, count);
        ++count;
    }
}

uint32_t SaveFileChecksum::Final() const {
    // Mixes in the length without changing the state. After the two bytes 0x01, 0x80 the count is
    // 2, rotl(2, 2) is 8, and the result is 0xFFFFFF08.
    return value ^ Rotl(count, count);
}

// While a save file record exists the file system is marked busy.
SAVEFILE::SAVEFILE() {
    FS_MarkBusy(true);
}

SAVEFILE::~SAVEFILE() {
    FS_MarkBusy(false);
    if (m_stream != nullptr) {
        // zlib's end calls are valid only after a successful init. Close and Abandon clear
        // kStreamReady once they have ended the stream, so it is not ended twice.
        if (m_flags & kStreamReady) {
            if (m_flags & kWriting) {
                deflateEnd(m_stream);
            } else {
                inflateEnd(m_stream);
            }
        }
        delete m_stream;
    }
}

SAVEFILE* SAVEFILE::Create(const char16_t* slot, const char* fileName, bool write) {
    char path[SAVEFILE_PATH_CAPACITY];
    // The folder is created for writers only; looking for a file to read leaves the disk as it
    // was.
    if (!BuildSlotPath(write, slot, fileName, true, path)) {
        KIV_DebugPrint("SAVEFILE: no path for %s\n", fileName != nullptr ? fileName : "(null)");
        return nullptr;
    }
    SAVEFILE* file = new SAVEFILE();
    std::memcpy(file->m_path, path, sizeof(path));
    std::snprintf(file->m_tempPath, sizeof(file->m_tempPath), "%s%s", path, SAVEFILE_TEMP_SUFFIX);
    file->m_lengthLimit = SaveFileLengthLimit(fileName);
    file->m_flags = kChecksum | (write ? uint32_t(kWriting) : 0u);
    // No slot, an empty slot and the scratch slot all count as scratch.
    if (slot == nullptr || slot[0] == 0 || IsScratchSlot(slot)) file->m_flags |= kScratch;
    // The parentheses zero the whole struct; inflateInit2 looks at next_in and avail_in, so they
    // must not hold garbage.
    file->m_stream = new z_stream();
    file->m_stream->zalloc = ZAlloc;
    file->m_stream->zfree = ZFree;
    file->m_stream->opaque = Z_NULL;
    return file;
}

void SAVEFILE::Destroy(SAVEFILE* file) {
    if (file == nullptr) return;
    // Destroying an open writer therefore commits what it has written. The result of that Close is
    // lost here, so a caller who needs it calls Close first.
    if (file->IsOpen()) file->Close();
    delete file;
}

bool SAVEFILE::Open() {
    if (IsOpen()) return true;
    return IsWriting() ? OpenWrite() : OpenRead();
}

bool SAVEFILE::OpenWrite() {
    int result =
        deflateInit2(m_stream, kCompressionLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        ReportZlib(result);
        return false;
    }
    // Set directly after the init so that Abandon, on the failures below, also ends the stream.
    m_flags |= kStreamReady;
    m_stream->next_out = m_block;
    m_stream->avail_out = SAVEFILE_BLOCK_SIZE;
    // The old file stays where it is until the new one is complete. The
    // temporary name is ours: whatever a crash or a user left there goes.
    if (!FS_ClearWayForTemporary(m_tempPath) || !FS_OpenWrite(m_tempPath, &m_file)) {
        Abandon();
        return false;
    }
    // Holds the place of the real header, whose checksum and length are known only at the end. The
    // compressed data thus starts at offset 8, and these zero bytes stay out of the checksum.
    uint8_t header[SAVEFILE_HEADER_SIZE] = {};
    if (FS_Write(sizeof(header), header, &m_file) != sizeof(header)) {
        Abandon();
        return false;
    }
    m_checksum = SaveFileChecksum();
    m_uncompressedLength = 0;
    m_flags = (m_flags & ~kFailed) | kOpen;
    return true;
}

// Drops a writer's temporary file, or a reader's handle, and the stream.
void SAVEFILE::Abandon() {
    // The handle is closed before the temporary file is deleted. A reader has no temporary file,
    // and its m_path is left alone.
    if (m_file.IsOpen()) FS_Close(&m_file);
    if (IsWriting()) FS_DeleteFile(m_tempPath);
    if (m_flags & kStreamReady) {
        if (IsWriting()) {
            deflateEnd(m_stream);
        } else {
            inflateEnd(m_stream);
        }
    }
    m_flags &= ~(kOpen | kStreamReady);
}

bool SAVEFILE::WriteBlock(const uint8_t* bytes, uint32_t size) {
    if (FS_Write(size, bytes, &m_file) != size) {
        KIV_DebugPrint("SAVEFILE: write failed %s\n", m_tempPath);
        return false;
    }
    // The checksum covers the compressed bytes as they lie in the file, which lets a reader check
    // them as they come from the disk.
    m_checksum.Add(bytes, size);
    m_uncompressedLength = uint32_t(m_stream->total_in);
    return true;
}

// Output gathers in m_block and reaches the disk in full blocks; a partly filled block waits for a
// later Write or for CloseWrite. After a failure kFailed makes further writes answer false, and
// CloseWrite then drops the temporary file.
bool SAVEFILE::Write(const void* bytes, uint32_t n) {
    if (!IsOpen() || !IsWriting() || (m_flags & kFailed)) return false;
    if (n == 0) return true;
    // The header stores the length in 32 bits. The sum is taken in 64 bits because total_in may
    // itself be a 32-bit type, where the addition would wrap and pass the test.
    if (bytes == nullptr || uint64_t(m_stream->total_in) + n > 0xFFFFFFFFull) {
        m_flags |= kFailed;
        return false;
    }
    m_stream->next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
    m_stream->avail_in = n;
    while (m_stream->avail_in > 0) {
        int result = deflate(m_stream, Z_NO_FLUSH);
        if (result != Z_OK) {
            ReportZlib(result);
            m_flags |= kFailed;
            return false;
        }
        // Emptying a full block at once means that deflate has output room on each call; without
        // room it could make no progress and would answer a buffer error.
        if (m_stream->avail_out == 0) {
            if (!WriteBlock(m_block, SAVEFILE_BLOCK_SIZE)) {
                m_flags |= kFailed;
                return false;
            }
            m_stream->next_out = m_block;
            m_stream->avail_out = SAVEFILE_BLOCK_SIZE;
        }
    }
    return true;
}

bool SAVEFILE::CloseWrite() {
    bool ok = (m_flags & kFailed) == 0;
    while (ok) {
        // Z_FINISH is repeated until zlib reports the end of the stream. Z_OK means that the block
        // filled up first: it is written, emptied and offered again.
        int result = deflate(m_stream, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END) {
            ReportZlib(result);
            ok = false;
            break;
        }
        uint32_t filled = SAVEFILE_BLOCK_SIZE - m_stream->avail_out;
        // The last block is usually partial and is written with just its filled bytes, so no
        // padding follows the stream; VerifyStream would refuse extra bytes.
        if (filled > 0 && (result == Z_STREAM_END || m_stream->avail_out == 0)) {
            ok = WriteBlock(m_block, filled);
            m_stream->next_out = m_block;
            m_stream->avail_out = SAVEFILE_BLOCK_SIZE;
        }
        if (result == Z_STREAM_END) break;
    }
    if (ok) {
        m_uncompressedLength = uint32_t(m_stream->total_in);
        uint8_t header[SAVEFILE_HEADER_SIZE];
        KIV_PutU32(header, m_checksum.Final());
        KIV_PutU32(header + 4, m_uncompressedLength);
        // The header goes in last, over the placeholder, and only if all blocks were written.
        ok = FS_Seek(&m_file, 0, FS_SEEK_SET) == 0 &&
             FS_Write(sizeof(header), header, &m_file) == sizeof(header);
    }
    // Closed before the replacement, since Windows does not normally rename a file that is still
    // open. The old file is touched only by the next step, and a failure up to there costs just
    // the temporary file.
    FS_Close(&m_file);
    if (ok && !FS_ReplaceFileDurably(m_tempPath, m_path)) {
        KIV_DebugPrint("SAVEFILE: could not replace %s\n", m_path);
        ok = false;
    }
    if (!ok) FS_DeleteFile(m_tempPath);
    deflateEnd(m_stream);
    m_flags &= ~(kOpen | kStreamReady);
    return ok;
}

bool SAVEFILE::Close() {
    if (!IsOpen()) return false;
    if (IsWriting()) return CloseWrite();
    FS_Close(&m_file);
    inflateEnd(m_stream);
    m_flags &= ~(kOpen | kStreamReady);
    return true;
}

// kOpen is set at the very end, so Read refuses to work until the header, the size and the whole
// stream have been checked. Failures after the stream is ready go through Abandon, which closes
// the handle and ends the stream.
bool SAVEFILE::OpenRead() {
    if (!FS_OpenReadExact(m_path, &m_file)) return false;
    int result = inflateInit2(m_stream, kWindowBits);
    if (result != Z_OK) {
        ReportZlib(result);
        FS_Close(&m_file);
        return false;
    }
    m_flags |= kStreamReady;
    uint32_t fileSize = FS_GetFileSize(&m_file);
    uint8_t header[SAVEFILE_HEADER_SIZE];
    bool failed = false;
    // A size of 0xFFFFFFFF is refused here too, before the header size is subtracted from it
    // below.
    if (fileSize < SAVEFILE_HEADER_SIZE || fileSize == 0xFFFFFFFFu ||
        FS_Read(sizeof(header), header, &failed, &m_file) != sizeof(header) || failed) {
        KIV_DebugPrint("SAVEFILE: %s is too short\n", m_path);
        Abandon();
        return false;
    }
    uint32_t storedChecksum = KIV_GetU32(header);
    m_uncompressedLength = KIV_GetU32(header + 4);
    // Checked before any decompression, because this length later bounds VerifyStream and sizes
    // the buffer in ReadSlotFile.
    if (m_uncompressedLength > m_lengthLimit) {
        KIV_DebugPrint("SAVEFILE: %s claims %u bytes (limit %u)\n", m_path, m_uncompressedLength,
                       m_lengthLimit);
        Abandon();
        return false;
    }
    // Deflate grows no stream of the kind's limit beyond this, whatever the
    // settings it was written with (framing of the smallest stored blocks,
    // zlib's header and trailer), so a larger file is refused unread.
    const uint64_t limit = m_lengthLimit;
    // For "options.opt" the limit is 65536, so this is 65536 + 8192 + 1024 + 5 + 6 = 74763 bytes.
    const uint64_t largest = limit + ((limit + 7) >> 3) + ((limit + 63) >> 6) + 5 + 6;
    if (fileSize - SAVEFILE_HEADER_SIZE > largest) {
        KIV_DebugPrint("SAVEFILE: %s holds %u bytes (limit %llu)\n", m_path, fileSize - SAVEFILE_HEADER_SIZE,
                       static_cast<unsigned long long>(largest));
        Abandon();
        return false;
    }
    // VerifyStream must run first: it fills m_checksum, which the second half compares.
    if (!VerifyStream(fileSize - SAVEFILE_HEADER_SIZE) || m_checksum.Final() != storedChecksum) {
        KIV_DebugPrint("SAVEFILE: %s is damaged\n", m_path);
        Abandon();
        return false;
    }
    // The trial run used up the stream and the file position, so both go back to the start. The
    // reset keeps zlib's memory, and an avail_in of 0 makes the first Read fetch a block.
    result = inflateReset(m_stream);
    if (result != Z_OK || FS_Seek(&m_file, SAVEFILE_HEADER_SIZE, FS_SEEK_SET) != SAVEFILE_HEADER_SIZE) {
        Abandon();
        return false;
    }
    m_stream->next_in = m_block;
    m_stream->avail_in = 0;
    m_flags |= kOpen;
    return true;
}

// One pass over the file after its header: the checksum of every byte, and a
// trial decompression that must give exactly the stored length and end (with
// its own trailer check) exactly at the end of the file. The pass stops at the
// first fault, since the file is then refused whatever its checksum. A reader
// may then trust the length and the stream.
bool SAVEFILE::VerifyStream(uint32_t remaining) {
    m_checksum = SaveFileChecksum();
    // The decompressed bytes are thrown away; only their number and zlib's own checks count, so
    // even a 64 MB save needs just this one block.
    uint8_t scratch[SAVEFILE_BLOCK_SIZE];
    bool ended = false;
    while (remaining > 0) {
        if (ended) return false;  // bytes after the end of the stream
        uint32_t want = remaining < SAVEFILE_BLOCK_SIZE ? remaining : SAVEFILE_BLOCK_SIZE;
        bool failed = false;
        uint32_t got = FS_Read(want, m_block, &failed, &m_file);
        if (failed || got != want) return false;
        remaining -= got;
        m_checksum.Add(m_block, got);
        m_stream->next_in = m_block;
        m_stream->avail_in = got;
        do {
            m_stream->next_out = scratch;
            m_stream->avail_out = sizeof(scratch);
            int result = inflate(m_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
                if (m_stream->avail_in > 0) return false;  // bytes after the end of the stream
            } else if (result == Z_BUF_ERROR) {
                break;  // everything so far is out: the next block is needed
            } else if (result != Z_OK) {
                ReportZlib(result);
                return false;
            }
            // A stream that grows past its stored length is refused at once.
            if (m_stream->total_out > m_uncompressedLength) return false;
        } while (!ended && (m_stream->avail_in > 0 || m_stream->avail_out == 0));
    }
    // Running out of file before the stream has ended fails here, as does a stream shorter than
    // the header says.
    return ended && m_stream->total_out == m_uncompressedLength;
}

// Reads continue where the last one stopped, since unused input stays in m_block between calls. On
// false, part of the buffer may already be overwritten.
bool SAVEFILE::Read(void* buffer, uint32_t n) {
    if (!IsOpen() || IsWriting()) return false;
    uint8_t scratch[kSkipChunk];
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // A real buffer is filled in one go; a skip runs in pieces, so skipping 2500 bytes takes
        // 1024, 1024 and 452.
        uint32_t chunk = out != nullptr ? n : (n < kSkipChunk ? n : kSkipChunk);
        m_stream->next_out = out != nullptr ? out : scratch;
        m_stream->avail_out = chunk;
        while (m_stream->avail_out > 0) {
            if (m_stream->avail_in == 0) {
                // At the end of the file inflate may still hold output; it
                // answers a buffer error when it has none.
                bool failed = false;
                uint32_t got = FS_Read(SAVEFILE_BLOCK_SIZE, m_block, &failed, &m_file);
                if (failed) return false;
                m_stream->next_in = m_block;
                m_stream->avail_in = got;
            }
            int result = inflate(m_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                // Ending exactly as the request is filled is a success; only missing bytes make it
                // fail.
                if (m_stream->avail_out > 0) return false;  // asked for more than was stored
                break;
            }
            if (result != Z_OK) {
                ReportZlib(result);
                return false;
            }
        }
        if (out != nullptr) out += chunk;
        n -= chunk;
    }
    return true;
}

bool SlotPath(bool ensureFolder, const char16_t* slot, const char* fileName, char* out) {
    return out != nullptr && BuildSlotPath(ensureFolder, slot, fileName, true, out);
}

bool WriteSlotFile(const char16_t* slot, const char* fileName, const void* bytes, uint32_t n) {
    SAVEFILE* file = SAVEFILE::Create(slot, fileName, true);
    if (file == nullptr) return false;
    bool ok = file->Open() && file->Write(bytes, n);
    // Close comes before the old result in the chain so that it also runs after a failed Write,
    // where it removes the temporary file. If Open failed, IsOpen makes the result false.
    ok = file->IsOpen() && file->Close() && ok;
    SAVEFILE::Destroy(file);
    return ok;
}

// The outputs are cleared first and set only after a complete read, so on failure the caller has
// nothing to free. A length of 0 skips the read and leaves ok false.
bool ReadSlotFile(const char16_t* slot, const char* fileName, void** buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) return false;
    *buffer = nullptr;
    *size = 0;
    SAVEFILE* file = SAVEFILE::Create(slot, fileName, false);
    if (file == nullptr) return false;
    bool ok = false;
    if (file->Open()) {
        uint32_t length = file->GetUncompressedLength();
        if (length > 0) {
            // Open bounded the length by the file kind's limit and checked it
            // against the stream.
            void* data = KIV_Memory::Global().Alloc(KIV_MEM_FILESYS, length, 3, "Save game file");
            ok = file->Read(data, length);
            if (ok) {
                *buffer = data;
                *size = length;
            } else {
                KIV_Memory::Global().Free(data);
            }
        }
        file->Close();
    }
    SAVEFILE::Destroy(file);
    return ok;
}

// Tests presence only: a damaged file exists here although Open would refuse it.
bool SlotFileExists(const char16_t* slot, const char* fileName) {
    char path[SAVEFILE_PATH_CAPACITY];
    return BuildSlotPath(false, slot, fileName, true, path) && FS_FileExists(path);
}

bool ListSaveSlots(SaveSlotCallback callback, void* user, char16_t* slotOut, uint32_t slotCapacity,
                   char* pathOut, uint32_t pathCapacity) {
    if (callback == nullptr) return false;
    char pattern[FS_MAX_PATH];
    std::snprintf(pattern, sizeof(pattern), "%s*__savegame.dat", SAVEFILE_FOLDER);
    FS_Find find;
    const char* name = nullptr;
    if (!FS_FindFirstInBases(&find, &name, pattern)) return false;
    bool found = false;
    do {
        // In a do loop, continue jumps to the condition, so the search still moves on to the next
        // entry.
        if (find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) continue;
        // The file title without its extension, cut where "__savegame" begins.
        char title[WIN_MAX_PATH];
        std::snprintf(title, sizeof(title), "%s", name);
        char* dot = std::strrchr(title, '.');
        if (dot != nullptr) *dot = '\0';
        char* cut = nullptr;
        // Cuts at the last match because a slot name may contain the marker itself:
        // "a__savegame__savegame" gives the slot "a__savegame".
        for (char* at = std::strstr(title, "__savegame"); at != nullptr;
             at = std::strstr(at + 1, "__savegame")) {
            cut = at;
        }
        if (cut != nullptr) *cut = '\0';
        char16_t slot[257];
        uint32_t length = 0;
        for (; title[length] != '\0' && length < 256; ++length)
            slot[length] = char16_t(uint8_t(title[length]));
        slot[length] = 0;
        char path[FS_MAX_PATH * 2];
        std::snprintf(path, sizeof(path), "%s%s", find.m_folder, name);
        // slot and path are locals of this pass, so a callback that wants to keep them has to copy
        // the text.
        if (callback(slot, path, user)) {
            if (slotOut != nullptr && slotCapacity > 0) {
                uint32_t i = 0;
                // Stops one short of the capacity for the terminator, so a capacity of 1 yields an
                // empty string.
                for (; slot[i] != 0 && i + 1 < slotCapacity; ++i) slotOut[i] = slot[i];
                slotOut[i] = 0;
            }
            if (pathOut != nullptr && pathCapacity > 0) std::snprintf(pathOut, pathCapacity, "%s", path);
            found = true;
            break;
        }
    } while (FS_FindNext(&find, &name));
    FS_FindClose(&find);
    return found;
}

bool DeleteSaveSlot(const char16_t* slot) {
    if (slot == nullptr) return false;
    char pattern[SAVEFILE_PATH_CAPACITY];
    // The name check is off because it would refuse the wildcards; the slot's own characters are
    // still checked, so a slot name cannot bring in a wildcard or leave the folder.
    if (!BuildSlotPath(false, slot, "*.*", false, pattern)) return false;
    FS_Find find;
    const char* name = nullptr;
    // A slot without files counts as deleted; false is kept for a null slot or a pattern that
    // cannot be built.
    if (!FS_FindFirst(&find, pattern, &name)) return true;
    do {
        if (find.m_data.m_attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) continue;
        char path[FS_MAX_PATH * 2];
        std::snprintf(path, sizeof(path), "%s%s", find.m_folder, name);
        FS_DeleteFile(path);
    } while (FS_FindNext(&find, &name));
    FS_FindClose(&find);
    return true;
}
