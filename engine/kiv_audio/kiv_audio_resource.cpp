// Where a sound's samples come from: WAV files (LoadResource) and the
// streaming of files, in-memory sequences and music segments.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/kiv_audio/kiv_audio.h"
#include "engine/kiv_audio/kiv_wave_file.h"
#include "engine/streams/kiv_stream.h"

namespace {

// The first character lands in the lowest byte: "RIFF" gives 0x46464952, what a little-endian read
// of those four bytes yields.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// A 32-byte name field as a terminated text.
struct FieldText {
    // The extra byte holds the terminator for a name that fills its field. The copy takes the
    // whole field, so the source must be that large, not a short string.
    char text[KIV_AUDIO_NAME_SIZE + 1];
    explicit FieldText(const char* field) {
        std::memcpy(text, field, KIV_AUDIO_NAME_SIZE);
        text[KIV_AUDIO_NAME_SIZE] = 0;
    }
};

// A segment's base name: up to, not including, its last '_'.
struct SegmentBase {
    // "field_a_02" becomes "field_a"; a name without an underscore is kept whole.
    char text[KIV_AUDIO_NAME_SIZE + 1];
    explicit SegmentBase(const char* name) {
        size_t n = strnlen(name, KIV_AUDIO_NAME_SIZE);
        std::memcpy(text, name, n);
        text[n] = 0;
        if (char* underscore = std::strrchr(text, '_')) *underscore = 0;
    }
    // Ignores case and compares the other name uncut: base "battle" matches "battle" but not
    // "battle_01".
    bool Is(const char* other) const { return strncasecmp(text, other, KIV_AUDIO_NAME_SIZE) == 0; }
};

// A name from data may only name a file below the data folder.
bool StaysInDataFolder(const char* name) {
    // Refuses empty names, names that start at a root, and a colon anywhere, as in a drive prefix.
    if (name == nullptr || name[0] == 0 || name[0] == '\\' || name[0] == '/' || std::strchr(name, ':') != nullptr)
        return false;
    const char* part = name;
    for (;;) {
        // Checks one path part at a time, with either slash as separator. Only a part that is
        // exactly ".." is refused: "music/../x" fails, "a..b" passes.
        size_t n = std::strcspn(part, "\\/");
        if (n == 2 && part[0] == '.' && part[1] == '.') return false;
        if (part[n] == 0) return true;
        part += n + 1;
    }
}

}  // namespace

// --- The WAV reader --------------------------------------------------------------------------

KIV_WaveFile::KIV_WaveFile() {
    // The tags must stand in the order of the Chunk values, because the same index picks the tag
    // and the chunk.
    static const uint32_t tags[COUNT] = {FourCC("RIFF"), FourCC("fmt "), FourCC("data"),
                                         FourCC("LIST"), FourCC("smpl"), FourCC("cue ")};
    for (int i = 0; i < COUNT; ++i) {
        chunks[i] = KIV_WaveChunk{};
        chunks[i].tag = tags[i];
        chunks[i].parent = i == RIFF ? nullptr : &chunks[RIFF];
        chunks[i].file = &file;
    }
}

// Closes only the file this reader opened itself. An attached file stays open for its owner, and
// the reader goes back to its own.
void KIV_WaveFile::Close() {
    if (file.IsOpen()) FS_Close(&file);
    m_io = &file;
    for (KIV_WaveChunk& c : chunks) {
        c.flags = 0;
        c.file = &file;
    }
}

// Walks the chunk headers from the start of the parent's payload and records the first match. A
// chunk with a parent can only be found after that parent, so RIFF has to be searched for before
// the others.
bool KIV_WaveFile::FindChunk(Chunk which, uint32_t requiredListType) {
    KIV_WaveChunk& c = chunks[which];
    c.flags = 0;
    uint64_t pos = 0;
    uint64_t end = m_fileSize;
    if (c.parent != nullptr) {
        if (!(c.parent->flags & KIV_WAVE_FOUND)) return false;
        pos = uint64_t(c.parent->dataOffset) + 4;  // past the form type "WAVE"
        end = std::min<uint64_t>(end, uint64_t(c.parent->dataOffset) + c.parent->dataSize);
    }
    while (pos + 8 <= end) {
        uint8_t header[8];
        if (FS_Seek(m_io, int64_t(pos), FS_SEEK_SET) < 0 || FS_Read(8, header, nullptr, m_io) != 8) return false;
        uint32_t tag = KIV_GetU32(header);
        uint32_t size = KIV_GetU32(header + 4);
        if (pos + 8 + size > end) {
            // A RIFF chunk whose size field counts past the file still holds
            // what the file has; any other chunk must fit in its parent.
            if (c.parent != nullptr) return false;
            // In a file of 1000 bytes, a RIFF size field of 2000 is cut to 1000 - 0 - 8 = 992.
            size = uint32_t(end - pos - 8);
        }
        if (tag == c.tag) {
            bool match = true;
            // A list of another type does not end the search. On a match dataOffset still points
            // at the type code, so dataSize counts those four bytes as well.
            if (requiredListType != 0) {
                uint8_t type[4];
                match = size >= 4 && FS_Read(4, type, nullptr, m_io) == 4 && KIV_GetU32(type) == requiredListType;
            }
            if (match) {
                c.dataOffset = uint32_t(pos + 8);
                c.dataSize = size;
                c.flags |= KIV_WAVE_FOUND;
                return true;
            }
        }
        if (c.parent == nullptr) return false;  // "RIFF" opens the file
        // Chunks start at even offsets: after a payload of 5 bytes the next header is 8 + 5 + 1 =
        // 14 bytes further on.
        pos += 8 + uint64_t(size) + (size & 1);
    }
    return false;
}

bool KIV_WaveFile::Open(const char* name) {
    Close();
    if (name == nullptr || !FS_OpenRead(&file, name)) return false;
    return Locate();
}

// The file is borrowed: it must stay open as long as chunks are read through this reader, and its
// read position moves.
bool KIV_WaveFile::Attach(FS_File* other) {
    Close();
    if (other == nullptr || !other->IsOpen()) return false;
    m_io = other;
    for (KIV_WaveChunk& c : chunks) c.file = other;
    return Locate();
}

bool KIV_WaveFile::Locate() {
    m_fileSize = FS_GetFileSize(m_io);
    // These three chunks are required, RIFF first because the other searches need it found. The
    // results for LIST, smpl and cue below are ignored, so a file may lack them.
    bool ok = FindChunk(RIFF, 0) && chunks[RIFF].dataSize >= 4 && FindChunk(FMT, 0) && FindChunk(DATA, 0);
    if (ok) {
        FindChunk(LIST, FourCC("adtl"));
        FindChunk(SMPL, 0);
        FindChunk(CUE, 0);
        uint8_t form[4];
        ok = ReadChunk(RIFF, 0, 4, form) && KIV_GetU32(form) == FourCC("WAVE");
    }
    if (!ok) Close();
    return ok;
}

// The read is not limited to the chunk's size, so the caller has to keep offset + n within it, as
// LoadResource does for the format chunk.
bool KIV_WaveFile::ReadChunk(Chunk which, uint32_t offset, uint32_t n, void* out) {
    const KIV_WaveChunk& c = chunks[which];
    if (!(c.flags & KIV_WAVE_FOUND) || !m_io->IsOpen()) return false;
    if (FS_Seek(m_io, int64_t(c.dataOffset) + offset, FS_SEEK_SET) < 0) return false;
    return FS_Read(n, out, nullptr, m_io) == n;
}

uint32_t KIV_WaveFile::ReadData(uint32_t offset, uint32_t n, void* out) {
    const KIV_WaveChunk& c = chunks[DATA];
    if (!(c.flags & KIV_WAVE_FOUND) || offset > c.dataSize || !m_io->IsOpen()) return 0;
    // Cut to the chunk: with 1000 data bytes, a request for 200 at offset 900 reads 100.
    n = std::min(n, c.dataSize - offset);
    if (FS_Seek(m_io, int64_t(c.dataOffset) + offset, FS_SEEK_SET) < 0) return 0;
    return FS_Read(n, out, nullptr, m_io);
}

// Answers whether the file starts with "RIFF", not whether it is a usable WAV: if the chunks can't
// be located the answer is still true, with start and count 0. On false both outputs are left
// untouched.
bool KIV_FindWaveData(FS_File* file, uint64_t* start, uint64_t* count) {
    uint8_t tag[4];
    if (file == nullptr || FS_Seek(file, 0, FS_SEEK_SET) < 0 || FS_Read(4, tag, nullptr, file) != 4 ||
        KIV_GetU32(tag) != FourCC("RIFF"))
        return false;
    KIV_WaveFile wave;
    *start = 0;
    *count = 0;
    if (wave.Attach(file)) {
        *start = wave.chunks[KIV_WaveFile::DATA].dataOffset;
        *count = wave.chunks[KIV_WaveFile::DATA].dataSize;
    }
    return true;
}

// --- LoadResource ------------------------------------------------------------------------------

bool KIV_Audio::LoadResource(const char* fileName, KIV_AudioDefinition* definition, int32_t slot) {
    const char* name = fileName != nullptr ? fileName : "";
    if (m_definitions == nullptr) {
        KIV_DebugReport(0, "Loading audio definition before\nsystem is initialized\n%s", name);
        return false;
    }
    // The cast turns a negative slot into a very large number, so one comparison covers both ends.
    if (uint32_t(slot) >= m_definitionCount) {
        KIV_DebugReport(0, "Audio : %s not found", name);
        return false;
    }
    if (m_definitions[slot] != nullptr) {
        KIV_DebugReport(0, "Loading audio definition that\nis already loaded\n%s", name);
        return false;
    }
    KIV_WaveFile wave;
    if (!wave.Open(fileName)) {
        KIV_DebugReport(0, "Can not open audio resource\n%s", name);
        return false;
    }
    if (definition == nullptr) {
        KIV_DebugReport(0, "Invalid audio resource format\n%s", name);
        return false;
    }
    KIV_WaveFormat format{};
    // The format chunk may be shorter or longer than the structure. Fields it doesn't reach stay
    // zero, and a zero tag, channel count, rate or sample size is refused below.
    uint32_t fmtBytes = std::min<uint32_t>(sizeof(format), wave.chunks[KIV_WaveFile::FMT].dataSize);
    if (!wave.ReadChunk(KIV_WaveFile::FMT, 0, fmtBytes, &format)) {
        KIV_DebugReport(0, "Invalid audio resource format\n%s", name);
        return false;
    }
    // Only what the sound buffers play is loaded: PCM of one or two channels
    // at 8 or 16 bits, and 24- or 32-bit PCM in memory, which is cut to 16
    // bits here. A compressed format (4-bit ADPCM among them) would be handed
    // to the device as noise, and a format without channels or sample size
    // has no length; a stream is played as the file holds it.
    const bool streamed = (definition->flags & KIV_DEF_STREAMED) != 0;
    const uint16_t bits = format.bitsPerSample;
    const bool playable = bits == 8 || bits == 16 || (!streamed && (bits == 24 || bits == 32));
    if (format.formatTag != 1 || format.channels == 0 || format.channels > 2 || !playable ||
        format.samplesPerSec < 100 || format.samplesPerSec > 200000) {
        KIV_DebugReport(0, "Audio : unsupported wave format %d (%d channels, %d bits)\n%s", int(format.formatTag),
                        int(format.channels), int(bits), name);
        return false;
    }
    // Both derived fields are computed anew instead of taken from the file: 16-bit stereo at 44100
    // Hz gives 4 bytes per frame and 176400 per second.
    const uint32_t frameBytes = uint32_t(format.channels) * bits / 8;
    format.blockAlign = uint16_t(frameBytes);
    format.avgBytesPerSec = format.samplesPerSec * frameBytes;
    definition->format = format;
    definition->dataSize = wave.chunks[KIV_WaveFile::DATA].dataSize;
    // Here data holds the file name, not samples; AdvanceSequence reads it as a name when
    // streamName is empty.
    if (streamed) {
        size_t n = std::strlen(name) + 1;
        definition->data = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, n, 0, "stream name"));
        std::memcpy(definition->data, name, n);
    } else {
        auto* data = static_cast<uint8_t*>(
            KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, std::max<uint32_t>(definition->dataSize, 1), 3, "wav data"));
        if (wave.ReadData(0, definition->dataSize, data) != definition->dataSize) {
            KIV_Memory::Global().Free(data);
            KIV_DebugReport(0, "Invalid audio resource format\n%s", name);
            return false;
        }
        if (bits > 16) {
            // Each sample keeps its two most significant bytes (little-endian: the last two).
            const uint32_t width = bits / 8;
            // Whole frames only: bytes of an incomplete last frame are dropped.
            const uint32_t samples = definition->dataSize / frameBytes * format.channels;
            for (uint32_t i = 0; i < samples; ++i) {
                // Converting in place works because the write position never overtakes the bytes
                // still to be read. A 24-bit sample 11 22 33 becomes 22 33.
                data[2 * i] = data[i * width + width - 2];
                data[2 * i + 1] = data[i * width + width - 1];
            }
            definition->dataSize = samples * 2;
            definition->format.bitsPerSample = 16;
            definition->format.blockAlign = uint16_t(format.channels * 2);
            definition->format.avgBytesPerSec = format.samplesPerSec * definition->format.blockAlign;
        }
        definition->data = data;
    }
    // Length in frames: 176400 bytes of 16-bit stereo give 44100. The product is 64 bits wide
    // because dataSize x 8 overflows 32 bits from 512 MB up.
    definition->length =
        uint32_t(uint64_t(definition->dataSize) * 8 / definition->format.bitsPerSample / format.channels);
    m_definitions[slot] = definition;
    return true;
}

// Frees the samples or stream name only when the definitions did not come from a chunk, and
// empties the slot either way. The definition record itself is not freed here.
void KIV_Audio::UnloadResource(int32_t slot) {
    if (uint32_t(slot) >= m_definitionCount || m_definitions == nullptr) return;
    KIV_AudioDefinition* d = m_definitions[slot];
    if (d != nullptr && !m_definitionsFromChunk && d->data != nullptr) {
        KIV_Memory::Global().Free(d->data);
        d->data = nullptr;
    }
    m_definitions[slot] = nullptr;
}

// --- Streaming -------------------------------------------------------------------------------

bool KIV_Audio::OpenStreamFile(KIV_Stream* stream, const char* name, uint32_t mode, bool reset) {
    char path[FS_MAX_PATH];
    if (!StaysInDataFolder(name) || !FS_MakePath(name, path, sizeof(path))) {
        KIV_DebugReport(0, "Audio : stream file refused\n%s", name != nullptr ? name : "");
        return false;
    }
    stream->Open(path, mode, false, reset);
    return true;
}

void KIV_Audio::PrimeStream(KIV_AudioVoice* v) {
    // The sequence advances first, so that anything it queues or opens is there for the fill. The
    // voice counts as primed once a whole chunk is written and the stream has more ready or has
    // finished.
    AdvanceSequence(v);
    FillVoiceBuffer(v);
    KIV_AudioStreamState& s = v->stream;
    KIV_Stream* stream = s.stream;
    if (s.writeOffset >= s.chunkSize && stream != nullptr && (stream->IsFinished() || stream->GetAvailable() > 0))
        s.flags |= KIV_STREAM_STATE_PRIMED;
}

// Keeps a sequence supplied, in one of two ways. A follow-on held in memory is queued again and
// again and stays the follow-on; a streamed one is opened when the current file has finished, and
// then its own successor is resolved.
void KIV_Audio::AdvanceSequence(KIV_AudioVoice* v) {
    KIV_AudioStreamState& s = v->stream;
    if (!(s.flags & KIV_STREAM_STATE_CONTINUES) || s.stream == nullptr) return;
    KIV_AudioDefinition* follow = s.follow;
    if (follow != nullptr && !(follow->flags & KIV_DEF_STREAMED)) {
        // A body in memory repeats by pointing the stream's segments at its samples.
        while (s.stream->GetAvailable() < s.chunkSize && s.stream->HasRoom() && follow->data != nullptr &&
               follow->dataSize != 0)
            s.stream->SetBuffer(follow->dataSize, follow->data);
        return;
    }
    if (!s.stream->IsFinished()) return;
    // The file ran out: the follow-on segment plays next, and the one after it is chosen now.
    if (s.follow == nullptr) {
        s.flags &= ~KIV_STREAM_STATE_CONTINUES;
        return;
    }
    const char* file = s.follow->streamName[0] != 0 ? s.follow->streamName
                                                    : reinterpret_cast<const char*>(s.follow->data);
    uint32_t mode = (v->definition->flags & KIV_DEF_MUSIC) ? 0 : 1;
    if (!OpenStreamFile(s.stream, file, mode, false)) {
        s.flags &= ~KIV_STREAM_STATE_CONTINUES;
        return;
    }
    // The new segment must become current before the next is resolved, because ResolveNextSegment
    // chooses from the current segment's list.
    s.current = s.follow;
    ResolveNextSegment(v);
}

// True when the whole region is filled, with samples or with samples and silence; false when the
// stream came up short but may still deliver. In both cases writeOffset marks where the written
// bytes end.
bool KIV_Audio::ReadStreamInto(KIV_AudioVoice* v, uint32_t offset, uint8_t* region, uint32_t length) {
    KIV_AudioStreamState& s = v->stream;
    uint32_t read = 0;
    if (s.stream != nullptr) {
        uint32_t n = std::min(s.stream->GetAvailable(), length);
        if (n > 0) read = s.stream->Read(n, region);
    }
    s.writeOffset = offset + read;
    bool exhausted = s.stream == nullptr || (s.stream->IsFinished() && s.stream->GetAvailable() == 0);
    // A sequence that goes on opens its next part at the next update: no silence between the parts.
    if (read < length && exhausted && !(s.flags & KIV_STREAM_STATE_CONTINUES)) {
        uint32_t rest = length - read;
        // Silence: 8-bit samples are unsigned around 128.
        std::memset(region + read, v->definition->format.bitsPerSample == 8 ? 0x80 : 0, rest);
        s.writeOffset += rest;
        // Silence adds up over calls: with a chunk of 4096 bytes, a first 3000 is not enough, and
        // a second 3000 makes 6000 and sets the flag.
        s.silence += rest;
        if (s.silence >= s.chunkSize) s.flags |= KIV_STREAM_STATE_SILENCE_DONE;
        return true;
    }
    return read == length;
}

void KIV_Audio::ResolveNextSegment(KIV_AudioVoice* v) {
    KIV_AudioStreamState& s = v->stream;
    // No current segment yet means the voice's own definition is the first one.
    KIV_AudioDefinition* current = s.current != nullptr ? s.current : v->definition;
    SegmentBase currentBase(current->name);
    s.current = current;
    if (!(current->flags & KIV_DEF_MUSIC)) return;

    // May give null, which leaves the sequence without a follow-on unless another name is tried.
    auto lookup = [this](const char* field, bool report) {
        FieldText name(field);
        return GetSlot(ResolveSlot(name.text, -1, report));
    };
    KIV_AudioDefinition* next = nullptr;
    const uint32_t count = current->followNames != nullptr ? current->followCount : 0;
    if (count > 0) {
        // Pending music steers the choice toward the requested piece; without it the segment's own
        // list decides.
        KIV_AudioDefinition* pending = m_pendingMusic;
        if (pending == current) {
            m_pendingMusic = nullptr;
        } else if (pending != nullptr) {
            FieldText wanted(pending->name);
            KIV_AudioDefinition* bridge = nullptr;
            bool direct = false;
            // A follow name that belongs to the wanted piece wins at once. Otherwise the first
            // follow-on whose own list leads there serves as a bridge: with "battle" pending and
            // follows "field_02" and "link_01", where link_01 lists "battle_01", link_01 plays
            // next. The request stays pending, so resolving from link_01 then finds battle_01
            // directly.
            for (uint32_t i = 0; i < count && !direct; ++i) {
                const char* name = current->followNames[i];
                if (SegmentBase(name).Is(wanted.text)) {
                    if (KIV_AudioDefinition* d = lookup(name, true)) {
                        next = d;
                        direct = true;
                    }
                } else if (bridge == nullptr) {
                    KIV_AudioDefinition* d = lookup(name, false);
                    uint32_t n = d != nullptr && d->followNames != nullptr ? d->followCount : 0;
                    for (uint32_t k = 0; k < n; ++k)
                        if (SegmentBase(d->followNames[k]).Is(wanted.text)) {
                            bridge = d;
                            break;
                        }
                }
            }
            // With neither a direct way nor a bridge, the normal successor plays and the request
            // is tried again from there.
            if (!direct) next = bridge != nullptr ? bridge : lookup(current->followNames[0], false);
        } else if (strncasecmp(current->followNames[0], "none", 4) == 0) {
            next = nullptr;
        } else if ((s.flags & KIV_STREAM_STATE_ENDING) && (current->flags & KIV_DEF_MUSIC_ENDING)) {
            // An ending sequence takes the second name as its way out; a list with just one name
            // gives no follow-on.
            next = count >= 2 ? lookup(current->followNames[1], true) : nullptr;
        } else {
            next = lookup(current->followNames[0], true);
        }
    }
    if (next != nullptr) {
        // The flag is set here but not cleared when there is no follow-on; AdvanceSequence clears
        // it once the file has finished.
        s.flags |= KIV_STREAM_STATE_CONTINUES;
        // The current segment already belongs to the requested piece, so the request counts as
        // met.
        if (m_pendingMusic != nullptr && SegmentBase(m_pendingMusic->name).Is(currentBase.text)) {
            m_pendingMusic = nullptr;
            next = current;  // the segment repeats
        }
    }
    // Null is a valid result and makes the current segment the last one.
    s.follow = next;
}
