// Chunk archives (".big" files) and the level chunk stream.
//
// A level's data is one stream of chunks, little-endian, with no archive
// header; the archives of a level are simply concatenated, so a chunk may
// begin in one archive and go on in the next:
//
//   +0  u32 tag    the owner's 32-bit identifier
//   +4  u32 size   payload bytes
//   +8  payload
//
// Which archives make up a level: the archive named after the level
// ("<level>\<name>.big") when it exists, else every "*.big" of the level's
// folder whose locale tag is the default or the loader's, in byte-wise order
// of their full names, where a tagged archive replaces the default archive of
// the same base name ("B@frfr.big" replaces "B.big"), at most 31 of them.
//
// The archives are read through one threaded file stream; every chunk goes to
// the loader's chunk callback on the calling thread, which reads its payload
// through BIG_ReadChunkData or the stream itself (or answers 0). Whatever of
// the payload the callback leaves unread is skipped, so the next header is
// always read at the end of the chunk; a callback that reads past its chunk
// fails the load.
#pragma once
#include <cstdint>

struct KIV_FileSystem;
class KIV_Stream;

constexpr uint32_t BIG_DEFAULT_LOCALE = 0x64666C74;  // "tlfd" after the '@' of a name
constexpr uint32_t BIG_MAX_ARCHIVES = 31;
constexpr uint32_t BIG_RING_SIZE = 4194304;
constexpr uint32_t BIG_SEGMENT_SIZE = 262144;

struct BIG_Loader {
    // Called with -1, once per list read, when the stream is found failed
    // (also when its first file never opened) or the chunk stream turns out to
    // be cut short or malformed.
    void (*m_errorCallback)(int code) = nullptr;
    uint32_t m_reserved0 = 0;
    // Handles one chunk; answers 0 when it did not read the payload.
    int (*m_chunkCallback)(uint32_t tag, uint32_t size) = nullptr;
    KIV_FileSystem* m_fileSystem = nullptr;
    void (*m_progressCallback)(float fraction) = nullptr;  // consumed / total bytes, or null
    uint32_t m_localeTag = BIG_DEFAULT_LOCALE;
    uint64_t m_totalBytes = 0;  // sum of the sizes of the archives being read
    uint32_t m_reserved1 = 0;
    bool (*m_acceptFile)(const char* name) = nullptr;  // kept for the level loader; never called here
    uint32_t m_streamUseCount = 0;
    KIV_Stream* m_stream = nullptr;  // the archives' file stream while a list is read
    // Hears, once per chunk, that its owner refused it (BIG_RefuseChunk):
    // the chunk's tag, the archive it begins in (null when not known) and
    // why. A refusal that fails the load also reaches the error callback.
    void (*m_refusalCallback)(uint32_t tag, const char* archive, const char* reason) = nullptr;

    // The reader's own bookkeeping of the list being read.
    uint64_t m_position = 0;      // bytes of the chunk stream consumed so far
    uint32_t m_consumedSeen = 0;  // the stream's 32-bit consumed count when m_position was last updated
    uint32_t m_chunksRead = 0;    // chunks handed to the chunk callback
    bool m_malformed = false;     // a header or payload was cut short or too large
    bool m_failureReported = false;  // the error callback has heard of this list's failure
    const char* m_failureReason = nullptr;  // why, for people; null before a failure
    char m_failureText[160] = {};           // a chunk reader's reason (BIG_FailChunk), kept here
    uint32_t m_chunkTag = 0;         // the chunk handed over last: its tag,
    uint64_t m_chunkStart = 0;       // where its header begins in the chunk stream,
    bool m_chunkRefused = false;     // and whether its owner refused it
    // The archives of the list being read and where each ends in the chunk
    // stream (null outside a read, or when the stream is the caller's).
    const char* const* m_archiveNames = nullptr;
    const uint64_t* m_archiveEnds = nullptr;
};

// Reads a level: every chunk of its archives goes to the chunk callback.
// True when the whole chunk stream was read without a failure.
bool BIG_Open(BIG_Loader* loader, const char* levelPath);
// Reads a chunk stream the caller has filled (m_totalBytes must say its
// length), with the same checks, callbacks and error reports as the
// archives of a level. The stream stays the caller's; the loader must not be
// closed while this runs.
bool BIG_ReadStream(BIG_Loader* loader, KIV_Stream* stream);
// For chunk callbacks: reads up to count payload bytes (destination null:
// skips them). 0 when there is no stream or it has failed.
uint32_t BIG_ReadChunkData(BIG_Loader* loader, uint32_t count, void* destination);
// Drops every use of the stream (releasing it) and the file-system token.
void BIG_Close(BIG_Loader* loader);
// For chunk readers: the owner refuses the chunk in hand (its data is read
// as absent, or the reader then fails the load through the error callback).
// The refusal callback hears of it once per chunk, however often the reader
// says so. Nothing happens without a loader (a payload read from memory).
void BIG_RefuseChunk(BIG_Loader* loader, const char* reason);
// For chunk readers: the chunk in hand cannot be used and the level cannot
// do without it. It is refused (BIG_RefuseChunk) and fails the load with the
// same reason: the error callback hears of it, once per list read, and
// BIG_FailureReason answers the reason. Nothing happens without a loader.
void BIG_FailChunk(BIG_Loader* loader, const char* reason);
// The archive a failed read was reading: the one the failed stream could not
// open or read, else the one that holds the chunk stream's position (where
// a chunk turned out cut short or malformed); null outside a read of archives.
const char* BIG_CurrentArchive(BIG_Loader* loader);

// Why the list being read (or read last) failed, in words for people: a
// file that cannot be read, or the way its chunk stream is cut or malformed;
// null when it has not failed.
const char* BIG_FailureReason(const BIG_Loader* loader);

// The locale tag of an archive name (folder and extension ignored): the four
// characters after an '@' that is the fifth character from the end of a base
// name of at least 6 characters, first character in the lowest byte; else
// BIG_DEFAULT_LOCALE. baseLength (optional) gets the length of the base name
// without its "@tag".
uint32_t BIG_LocaleTagOfName(const char* name, uint32_t* baseLength);
