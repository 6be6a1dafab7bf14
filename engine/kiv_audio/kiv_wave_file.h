// KIV_WaveFile: the RIFF/WAVE reader behind LoadResource.
//
//   "RIFF" u32 size  "WAVE"  then sub-chunks {4-byte tag, u32 size, data, a pad
//                            byte when the size is odd}:
//       "fmt "  the wave format (at most its first 20 bytes are used)
//       "data"  the samples
//       "LIST"  accepted only with the list type "adtl"
//       "smpl", "cue "  located, not used
//
// Every chunk must lie inside its parent and the parent inside the file; a
// walk that meets a chunk running past its parent stops there.
#pragma once
#include <cstdint>

#include "engine/filesys/fs_file.h"

struct KIV_WaveChunk {
    uint32_t tag;  // four characters, the first in the lowest byte
    KIV_WaveChunk* parent;
    uint32_t dataOffset;
    uint32_t dataSize;
    uint32_t flags;  // KIV_WAVE_FOUND
    FS_File* file;
};

enum : uint32_t { KIV_WAVE_FOUND = 0x2 };

struct KIV_WaveFile {
    enum Chunk { RIFF = 0, FMT, DATA, LIST, SMPL, CUE, COUNT };
    KIV_WaveChunk chunks[COUNT];
    FS_File file;

    KIV_WaveFile();
    ~KIV_WaveFile() { Close(); }
    KIV_WaveFile(const KIV_WaveFile&) = delete;
    KIV_WaveFile& operator=(const KIV_WaveFile&) = delete;

    // Opens the file through the file layer and locates its chunks: "RIFF",
    // "fmt " and "data" are required and the form type must be "WAVE".
    bool Open(const char* name);
    // The same on a file opened elsewhere (a stream's worker): the reader
    // reads through it but never closes it.
    bool Attach(FS_File* file);
    void Close();
    bool Found(Chunk which) const { return (chunks[which].flags & KIV_WAVE_FOUND) != 0; }
    // n bytes of the chunk's data from offset; true when all n arrived.
    bool ReadChunk(Chunk which, uint32_t offset, uint32_t n, void* out);
    // Up to n sample bytes from offset (cut at the end of "data"); answers the count read.
    uint32_t ReadData(uint32_t offset, uint32_t n, void* out);

  private:
    bool Locate();
    bool FindChunk(Chunk which, uint32_t requiredListType);
    FS_File* m_io = &file;  // the file read: the reader's own, or an attached one
    uint32_t m_fileSize = 0;
};

// Where a stream of the file finds its samples (the stream's range finder,
// kiv_stream.h): a RIFF/WAVE file's "data" chunk, nothing of any other RIFF
// file, and the whole of a file that is not RIFF (raw samples).
bool KIV_FindWaveData(FS_File* file, uint64_t* start, uint64_t* count);
