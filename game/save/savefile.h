// SAVEFILE: the container of every file the game writes for the player (the
// save games, "options.opt", "progress.dat"). A compressed, checksummed byte
// stream, written and read sequentially:
//
//   offset 0  u32 checksum of every byte from offset 8 to the end of the file
//   offset 4  u32 uncompressed length (bytes given to the stream)
//   offset 8  one zlib stream: level 9, window bits 15, memory level 8,
//             default strategy
//
// Checksum: n = 0, v = 0; for every byte b from offset 8 on, s = b
// sign-extended to 32 bits, v ^= rotl32(s, n mod 32), n += 1; at the end
// v ^= rotl32(n, n mod 32). It only detects damage.
//
// Files are never written in place: a writer fills "<name>.tmp" in the same
// folder, flushes it to the disk and renames it over the old file only when
// everything was written, so an interrupted or failed write leaves the
// previous file intact.
//
// A file that is missing, damaged (checksum, stream, trailer), or whose stored
// length does not match its stream or exceeds the limit of its kind reads as
// absent: Open answers false and nothing is read.
//
// Slot files live in "SavedGames\" under the file layer's second base folder,
// named by the slot, "__" and the file name ("1__savegame.dat"); files
// without a slot are named by the file name alone ("options.opt").
#pragma once
#include <cstdint>

#include "engine/filesys/fs_file.h"

struct z_stream_s;

constexpr uint32_t SAVEFILE_BLOCK_SIZE = 4096;
constexpr uint32_t SAVEFILE_HEADER_SIZE = 8;
constexpr uint32_t SAVEFILE_PATH_CAPACITY = 256;
constexpr uint32_t SAVEFILE_SLOT_CHARS = 259;  // slot names are narrowed to at most this many characters
constexpr const char* SAVEFILE_FOLDER = "SavedGames\\";
constexpr const char* SAVEFILE_TEMP_SUFFIX = ".tmp";

// Largest uncompressed length a file may claim, by its file name: 64 KB for
// "options.opt", 4 KB for "progress.dat", 64 MB for "savegame.dat" and 1 MB
// for any other name.
uint32_t SaveFileLengthLimit(const char* fileName);

// The SAVEFILE checksum of count bytes, continuing a running state.
struct SaveFileChecksum {
    uint32_t count = 0;
    uint32_t value = 0;
    void Add(const void* bytes, uint32_t size);
    uint32_t Final() const;
};

class SAVEFILE {
  public:
    // Builds the slot path (creating the folder when writing) and a record
    // for one direction; null when the path cannot be built.
    static SAVEFILE* Create(const char16_t* slot, const char* fileName, bool write);
    // Closes the file when open (a writer commits it unless a write failed)
    // and frees the record.
    static void Destroy(SAVEFILE* file);

    // True at once when already open. Writing: starts the temporary file.
    // Reading: opens the file and checks it whole (see above).
    bool Open();
    // Compresses n bytes into the file; false when not open for writing, on
    // a zlib error or when the disk refuses the bytes (the file is then
    // dropped at Close).
    bool Write(const void* bytes, uint32_t n);
    // Decompresses n bytes into buffer; a null buffer skips n bytes. False
    // when not open for reading, on a zlib error, or when the stream ends
    // first.
    bool Read(void* buffer, uint32_t n);
    // Writing: finishes the stream, writes the header, flushes and replaces
    // the old file; true when the new file is in place (a failed writer
    // leaves the old file and answers false). Reading: closes; true.
    bool Close();

    // The stored length after Open for reading; the bytes written so far when
    // writing.
    uint32_t GetUncompressedLength() const { return m_uncompressedLength; }
    bool IsOpen() const { return (m_flags & kOpen) != 0; }
    bool IsWriting() const { return (m_flags & kWriting) != 0; }
    bool IsScratch() const { return (m_flags & kScratch) != 0; }
    const char* GetPath() const { return m_path; }

    SAVEFILE(const SAVEFILE&) = delete;
    SAVEFILE& operator=(const SAVEFILE&) = delete;

  private:
    enum Flags : uint32_t {
        kWriting = 0x1,
        kOpen = 0x2,
        kStreamReady = 0x4,
        kChecksum = 0x8,  // the checksum is kept (always set)
        kScratch = 0x10,
        kFailed = 0x20,  // a write failed: the temporary file is dropped at Close
    };

    SAVEFILE();
    ~SAVEFILE();

    bool OpenWrite();
    bool OpenRead();
    bool FlushOutput(int flush);
    bool WriteBlock(const uint8_t* bytes, uint32_t size);
    bool VerifyStream(uint32_t fileSize);
    bool CloseWrite();
    void Abandon();

    uint32_t m_flags = 0;
    char m_path[SAVEFILE_PATH_CAPACITY] = {};
    char m_tempPath[FS_MAX_PATH] = {};
    uint32_t m_lengthLimit = 0;
    FS_File m_file;
    z_stream_s* m_stream = nullptr;
    uint8_t m_block[SAVEFILE_BLOCK_SIZE] = {};
    uint32_t m_uncompressedLength = 0;
    SaveFileChecksum m_checksum;
};

// The path of a slot file into out (SAVEFILE_PATH_CAPACITY characters): the
// second base folder, "SavedGames\", the slot narrowed to the low byte of each
// character and "__" + fileName; without a slot (null) the file name alone.
// With ensureFolder the "SavedGames\" folder is created first. False when
// the path does not fit, or the slot or file name holds a path separator,
// ':', a wildcard or a control character (it must name a file in the folder).
bool SlotPath(bool ensureFolder, const char16_t* slot, const char* fileName, char* out);

// Create (write), Open, Write, Close, Destroy: true when the new file is in place.
bool WriteSlotFile(const char16_t* slot, const char* fileName, const void* bytes, uint32_t n);
// Create (read), Open, reads the whole content into a new buffer (tag "Save
// game file", category 5) that the caller frees with KIV_Memory. False (and
// no buffer) for a missing or damaged file or one of length 0.
bool ReadSlotFile(const char16_t* slot, const char* fileName, void** buffer, uint32_t* size);
bool SlotFileExists(const char16_t* slot, const char* fileName);

// Called for each save slot found; answering true stops the listing.
using SaveSlotCallback = bool (*)(const char16_t* slot, const char* path, void* user);
// Lists "*__savegame.dat" in the "SavedGames\" folder (first base folder,
// else the second). The first callback that answers true stops the search:
// its slot name and path are copied out (each optional, cut to fit) and the
// result is true.
bool ListSaveSlots(SaveSlotCallback callback, void* user, char16_t* slotOut, uint32_t slotCapacity,
                   char* pathOut, uint32_t pathCapacity);
// Deletes every file of the slot ("<slot>__*.*"); true.
bool DeleteSaveSlot(const char16_t* slot);
