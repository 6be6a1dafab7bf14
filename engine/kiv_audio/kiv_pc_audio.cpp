/*
 * Drives the PC's DirectSound-style device beneath the shared voice and definition logic of
 * KIV_Audio. Init opens the device, primary buffer and listener, and LoadDefinitions then turns a
 * chunk's samples into one device buffer per slot. CreateVoice gives a voice a duplicate of that
 * buffer, or a stream with a small looping buffer that FillVoiceBuffer must keep topping up behind
 * the play cursor. Position, pan and range culling are worked out in UpdateVoice3D from the
 * listener state that Update stores. Voices have to end before definitions and device buffers go,
 * which is the order GlobalReset and the destructor keep.
 */
#include "engine/kiv_audio/kiv_pc_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/big_archive.h"
#include "engine/kiv_audio/kiv_audio_defs.h"
#include "engine/kiv_audio/kiv_wave_file.h"
#include "engine/streams/kiv_stream.h"
#include "platform/dsound/dsound.h"

namespace {

// Read by Init only while there is no device, so a factory set after a successful Init has no
// effect on the running device.
KIV_PCAudio::DeviceFactory g_deviceFactory = nullptr;

constexpr uint32_t kCooperativeExclusive = 3;
constexpr uint32_t kPrimaryFlags = DS_BUFFER_PRIMARY | DS_BUFFER_CTRL_3D | DS_BUFFER_CTRL_VOLUME;  // 0x91
constexpr uint32_t kMonoFlags = 0x100E8;    // position 2, volume, pan, frequency, software
// The masks differ by 0x40, pan control. CreateSecondaryBuffer picks one by channel count, and
// CreateVoice refuses counted stereo sounds, so voices that need panning are mono.
constexpr uint32_t kStereoFlags = 0x100A8;  // the same without pan
constexpr uint32_t kRingRounding = 8192;

// A stream of up to 16 segments that only ever point at definitions' samples.
class KIV_AudioStream : public KIV_Stream {
  public:
    KIV_AudioStream() : KIV_Stream(0, nullptr, 0) {}
    bool IsFinished() override { return true; }
};

// Streamed definitions read a file, while an in-memory sequence wraps its samples in a
// KIV_AudioStream. Neither kind gets a definition buffer from UploadDefinition.
bool PlaysFromStream(const KIV_AudioDefinition* d) {
    return (d->flags & (KIV_DEF_STREAMED | KIV_DEF_SEQUENCE)) != 0;
}

// The file a streamed definition plays: a chunk's stream name, or the file a
// streamed WAV definition was loaded from.
const char* StreamFile(const KIV_AudioDefinition* d) {
    // Without a stream name, the data of a streamed definition is a path and not samples, so
    // HasData must check the streamed flag before it looks at data and size.
    if (d->streamName[0] != 0) return d->streamName;
    return d->data != nullptr ? reinterpret_cast<const char*>(d->data) : "";
}

bool HasData(const KIV_AudioDefinition* d) {
    if (d->flags & KIV_DEF_STREAMED) return StreamFile(d)[0] != 0;
    return d->data != nullptr && d->dataSize != 0;
}

// Returns null for a code it doesn't know, which tells Init to print the number instead.
const char* SetFormatMessage(DS_RESULT r) {
    switch (r) {
        case DS_ERR_BAD_FORMAT:
            return "DS SetFormat : Bad Format";
        case DS_ERR_INVALID_CALL:
            return "DS SetFormat : Invalid Call";
        case DS_ERR_INVALID_PARAM:
            return "DS SetFormat : Invalid Param";
        case DS_ERR_OUT_OF_MEMORY:
            return "DS SetFormat : Out of Memory";
        case DS_ERR_PRIORITY_LEVEL_NEEDED:
            return "DS SetFormat : Priority Level Needed";
        case DS_ERR_UNSUPPORTED:
            return "DS SetFormat : Unsupported";
        default:
            return nullptr;
    }
}

// Fits the archive loader to the reader signature LoadDefinitions takes; the context must be a
// BIG_Loader.
uint32_t ReadFromLoader(void* context, uint32_t count, void* destination) {
    return BIG_ReadChunkData(static_cast<BIG_Loader*>(context), count, destination);
}

}  // namespace

// --- The singleton and start-up ----------------------------------------------------------------

KIV_Audio* KIV_PCAudio::Acquire() { return KIV_UseCounted<KIV_PCAudio>::Acquire(); }

void KIV_PCAudio::Release() { KIV_UseCounted<KIV_PCAudio>::Release(this); }

void KIV_PCAudio::SetDeviceFactory(DeviceFactory factory) { g_deviceFactory = factory; }

// Returns true at once when already initialised. The device is opened only if there is none, and a
// failure on the way releases what was opened and nulls it, so a later call can start again.
bool KIV_PCAudio::Init(uint32_t slotCount, float distanceFactor, KIV_OwnerInfoFunc ownerInfo,
                       KIV_OwnerOrientationFunc ownerOrientation, KIV_OwnerAliveFunc ownerAlive,
                       KIV_OwnerAddRefFunc addOwnerRef, KIV_OwnerReleaseFunc releaseOwner, uintptr_t ignored,
                       KIV_ListenerObjectFunc isListenerObject, KIV_SubtitleFunc subtitle, Win_Window* window) {
    if (m_initialised) return true;
    if (m_device == nullptr) {
        DS_Device* device = nullptr;
        DS_RESULT r = g_deviceFactory != nullptr ? g_deviceFactory(&device) : DS_CreateDevice(&device);
        if (r != DS_OK || device == nullptr) return false;
        m_device = device;
        m_device->SetCooperativeLevel(window, kCooperativeExclusive);
        // A primary buffer is described with no size and no format; the format is set separately
        // below.
        DS_BufferDesc desc{36, kPrimaryFlags, 0, 0, nullptr};
        if (m_device->CreateSoundBuffer(&desc, &m_primary) != DS_OK) {
            m_device->Release();
            m_device = nullptr;
            return false;
        }
        // 16-bit stereo makes a frame of 2 * 16 / 8 = 4 bytes, and 22050 frames a second give
        // 88200 bytes.
        DS_WaveFormat format{DS_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        r = m_primary->SetFormat(&format);
        // A refused format is reported but does not fail Init; the primary buffer keeps the format
        // it has.
        if (r != DS_OK) {
            if (const char* message = SetFormatMessage(r))
                KIV_DebugReport(0, "%s", message);
            else
                KIV_DebugReport(0, "DS SetFormat : Unknown (%d)", int(r));
        }
        if (!InitListener(distanceFactor)) return false;
    }
    if (slotCount != 0) {
        m_definitionBuffers = static_cast<DS_Buffer**>(
            KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, slotCount * sizeof(DS_Buffer*), 3, "audio buffer list"));
        // A null entry means that the slot has no device buffer, and FreeDefinitionBuffers
        // releases whatever is not null, so the list must start out zeroed.
        std::memset(m_definitionBuffers, 0, slotCount * sizeof(DS_Buffer*));
        m_definitionBufferCount = slotCount;
    }
    return KIV_Audio::Init(slotCount, distanceFactor, ownerInfo, ownerOrientation, ownerAlive, addOwnerRef,
                           releaseOwner, ignored, isListenerObject, subtitle, window);
}

// Needs the primary buffer. On failure it releases the primary before the device and clears both,
// which leaves Init free to try again.
bool KIV_PCAudio::InitListener(float distanceFactor) {
    if (m_primary->GetListener(&m_listener) != DS_OK) {
        m_primary->Release();
        m_primary = nullptr;
        m_device->Release();
        m_device = nullptr;
        return false;
    }
    // The Doppler factor is deferred and waits for a commit in Update, while the distance factor
    // below applies at once. A distance factor of zero or less is replaced by 1.
    SetDopplerFactor(0.0f);
    m_listener->SetDistanceFactor(distanceFactor > 0.0f ? distanceFactor : 1.0f, DS_3D_IMMEDIATE);
    Apply3DSetting(0);
    return true;
}

// GlobalReset ends the voices and frees the buffers while the device still exists. The second
// FreeDefinitionBuffers does nothing after a reset, since the list is null by then. Listener and
// primary buffer go before the device that made them.
KIV_PCAudio::~KIV_PCAudio() {
    if (m_device != nullptr || m_definitions != nullptr) GlobalReset();
    FreeDefinitionBuffers();
    if (m_listener != nullptr) m_listener->Release();
    if (m_primary != nullptr) m_primary->Release();
    if (m_device != nullptr) m_device->Release();
}

// --- Definitions -------------------------------------------------------------------------------

DS_Buffer* KIV_PCAudio::GetDefinitionBuffer(int32_t slot) const {
    // The cast turns a negative slot into a huge number, so one comparison rejects both ends.
    if (m_definitionBuffers == nullptr || uint32_t(slot) >= m_definitionBufferCount) return nullptr;
    return m_definitionBuffers[slot];
}

// Releases this class's reference to each slot's buffer, then the list itself. Clearing the
// pointer makes a repeated call harmless.
void KIV_PCAudio::FreeDefinitionBuffers() {
    if (m_definitionBuffers == nullptr) return;
    for (uint32_t i = 0; i < m_definitionBufferCount; ++i)
        if (m_definitionBuffers[i] != nullptr) m_definitionBuffers[i]->Release();
    KIV_Memory::Global().Free(m_definitionBuffers);
    m_definitionBuffers = nullptr;
    m_definitionBufferCount = 0;
}

// The size is in bytes and the caller owns the returned buffer. Returns null without a device or
// when creation fails.
DS_Buffer* KIV_PCAudio::CreateSecondaryBuffer(const KIV_AudioDefinition* d, uint32_t size) {
    if (m_device == nullptr) return nullptr;
    DS_WaveFormat format{};
    format.formatTag = DS_FORMAT_PCM;
    format.channels = d->format.channels;
    format.samplesPerSec = d->format.samplesPerSec;
    format.bitsPerSample = d->format.bitsPerSample;
    // The block size and byte rate are derived here and not taken from the definition: mono 16-bit
    // at 22050 Hz gives 2 and 44100.
    format.blockAlign = uint16_t(format.channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    DS_BufferDesc desc{36, d->format.channels == 1 ? kMonoFlags : kStereoFlags, size, 0, &format};
    DS_Buffer* buffer = nullptr;
    if (m_device->CreateSoundBuffer(&desc, &buffer) != DS_OK) return nullptr;
    return buffer;
}

// Moves a definition's samples into a device buffer and frees the copy in memory. Streamed,
// sequence and in-memory definitions are skipped because they still need their data when played.
void KIV_PCAudio::UploadDefinition(int32_t slot) {
    KIV_AudioDefinition* d = GetSlot(slot);
    if (d == nullptr || (d->flags & (KIV_DEF_STREAMED | KIV_DEF_SEQUENCE | KIV_DEF_IN_MEMORY))) return;
    DS_Buffer* buffer = d->data != nullptr ? CreateSecondaryBuffer(d, d->dataSize) : nullptr;
    if (buffer != nullptr) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (buffer->Lock(0, d->dataSize, &p1, &n1, &p2, &n2, 0) != DS_OK) {
            buffer->Release();
            buffer = nullptr;
        } else {
            // Lock may return the region in two pieces, so the second copy carries on n1 bytes
            // into the samples.
            std::memcpy(p1, d->data, n1);
            if (p2 != nullptr) std::memcpy(p2, d->data + n1, n2);
            buffer->Unlock(p1, n1, p2, n2);
        }
    }
    // A slot outside the list has nowhere to keep the buffer, so it is released here. Inside the
    // list even a null result is stored, and CreateVoiceBuffer then returns false for that slot.
    if (m_definitionBuffers != nullptr && uint32_t(slot) < m_definitionBufferCount)
        m_definitionBuffers[slot] = buffer;
    else if (buffer != nullptr)
        buffer->Release();
    // The samples are freed whether or not the upload worked, so the definition cannot be uploaded
    // again from memory.
    KIV_Memory::Global().Free(d->data);
    d->data = nullptr;
}

void KIV_PCAudio::LoadDefinitionsChunk(BIG_Loader* loader, uint32_t size) {
    if (!LoadDefinitions(&ReadFromLoader, loader, size))
        BIG_RefuseChunk(loader, "its name table, definitions or sample data do not add up");
}

bool KIV_PCAudio::LoadDefinitions(uint32_t (*read)(void*, uint32_t, void*), void* context, uint32_t size) {
    if (!m_initialised) {
        read(context, size, nullptr);  // nothing can play it: read over the payload
        return true;
    }
    // A second audio chunk replaces the first; nothing of the first is left behind.
    if (m_definitions != nullptr) GlobalReset();
    KIV_AudioChunkContents contents;
    // The members are set only after the whole chunk has been read, so a refused payload leaves
    // none of its tables installed.
    if (!KIV_ReadDefinitionsChunk(read, context, size, this, &contents)) return false;
    m_nameTable = contents.table;
    m_nameTableImage = contents.image;
    m_definitions = contents.definitions;
    m_definitionCount = contents.count;
    m_chunkWord = contents.chunkWord;
    // Tells GlobalReset to free these definitions with KIV_FreeChunkDefinitions.
    m_definitionsFromChunk = 1;
    // At least one byte is requested, so a chunk with no definitions still asks for a real block.
    size_t bytes = std::max<size_t>(1, size_t(m_definitionCount) * sizeof(DS_Buffer*));
    m_definitionBuffers =
        static_cast<DS_Buffer**>(KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, bytes, 3, "audio buffer list"));
    std::memset(m_definitionBuffers, 0, bytes);
    m_definitionBufferCount = m_definitionCount;
    // Uploading looks the slot up and stores into the buffer list, so both the definitions and the
    // list must be in place first.
    for (uint32_t i = 0; i < m_definitionCount; ++i) UploadDefinition(int32_t(i));
    return true;
}

// Drops the slot's reference to its device buffer, then lets the base class unload the rest.
void KIV_PCAudio::UnloadResource(int32_t slot) {
    if (m_definitionBuffers != nullptr && uint32_t(slot) < m_definitionBufferCount &&
        m_definitionBuffers[slot] != nullptr) {
        m_definitionBuffers[slot]->Release();
        m_definitionBuffers[slot] = nullptr;
    }
    KIV_Audio::UnloadResource(slot);
}

// While m_resetting is set, StopVoice skips outros and release envelopes, so voices don't linger
// on data about to be freed. StopAll has to come before the definitions are freed, and the flag is
// cleared only at the end.
void KIV_PCAudio::GlobalReset() {
    m_resetting = 1;
    double start = KIV_GetRealTime();
    StopAll(true);
    double stopped = KIV_GetRealTime();
    KIV_DebugPrint("%2.2f\tEND : Audio StopAll\n", stopped - start);
    if (m_definitionsFromChunk) KIV_FreeChunkDefinitions(m_definitions, m_definitionCount);
    KIV_Audio::GlobalReset();
    KIV_DebugPrint("%2.2f\tEND2 : Audio GlobalReset\n", KIV_GetRealTime() - stopped);
    FreeDefinitionBuffers();
    m_resetting = 0;
    m_countedVoices = 0;
}

// --- Voices ------------------------------------------------------------------------------------

bool KIV_PCAudio::CreateVoiceBuffer(KIV_AudioDefinition* d, int32_t slot, KIV_AudioVoice* v, bool loop) {
    // A duplicate shares the original's sample memory but has its own cursor, volume and pan, so
    // one definition can sound several times at once.
    if (!PlaysFromStream(d)) {
        DS_Buffer* original = GetDefinitionBuffer(slot);
        DS_Buffer* duplicate = nullptr;
        if (original == nullptr || m_device->DuplicateSoundBuffer(original, &duplicate) != DS_OK) return false;
        v->buffer = duplicate;
        return true;
    }
    // A stream may already have been placed in the voice. It is saved here because the memset
    // would lose it, and it is put back on the paths that use it or refuse the size.
    KIV_Stream* given = v->stream.stream;
    std::memset(&v->stream, 0, sizeof(v->stream));
    const bool streamed = (d->flags & KIV_DEF_STREAMED) != 0;
    const uint32_t avg = d->format.avgBytesPerSec;
    // At 88200 bytes a second a streamed voice gets 176400 bytes and an in-memory sequence 22050.
    // With 4-byte frames the latter is trimmed to 22048 below.
    uint32_t chunk = streamed ? 2 * avg : avg / 8 * 2;
    // Whole frames only, or the cursor would split a sample between channels.
    uint32_t block = std::max<uint32_t>(1, uint32_t(d->format.channels) * d->format.bitsPerSample / 8);
    chunk -= chunk % block;
    // The upper limit also keeps chunk * 16 within 32 bits.
    if (chunk == 0 || chunk > 0x01000000u) {
        if (given != nullptr) v->stream.stream = given;
        return false;
    }
    // Read-ahead for a file stream, rounded up to whole 8192-byte units: a chunk of 176400 gives
    // 705600 for music, rounded to 712704.
    uint32_t ring = chunk * ((d->flags & KIV_DEF_MUSIC) ? 4 : 16);
    ring = (ring + kRingRounding - 1) / kRingRounding * kRingRounding;

    // A sequence starts with its intro if that has data; otherwise it starts directly with its own
    // sound.
    KIV_AudioDefinition* source = d;
    if (d->flags & KIV_DEF_SEQUENCE) {
        if (KIV_AudioDefinition* intro = LookupDefinitionQuiet(d->intro)) {
            if (HasData(intro))
                source = intro;
            else
                KIV_DebugReport(0, "Sequence Intro not setup right for\n%s", d->name);
        }
    }
    if (streamed) {
        if (given != nullptr) {
            v->stream.stream = given;
        } else {
            auto* stream = new KIV_FileStream(ring, nullptr, ring / 4);
            // A WAV file plays its samples, not its header and other chunks.
            stream->SetRangeFinder(&KIV_FindWaveData);
            // Stored before opening, so after a failed open the stream is still in the voice,
            // where FreeVoice can release it.
            v->stream.stream = stream;
            if (!OpenStreamFile(stream, StreamFile(source), 0, false)) return false;
        }
    } else {
        auto* stream = new KIV_AudioStream();
        v->stream.stream = stream;
        if (source->data != nullptr && source->dataSize != 0) stream->SetBuffer(source->dataSize, source->data);
    }
    // A looping voice carries on with the definition itself once the current source runs out,
    // which is how the intro leads into the main sound.
    if (loop) {
        v->stream.flags |= KIV_STREAM_STATE_CONTINUES;
        v->stream.follow = d;
    }
    v->stream.current = source;
    // A music track knows the segment that follows its first one before the
    // first fill: a worker quick enough to read the whole first file before
    // it would otherwise open the first file again.
    if (loop && (d->flags & KIV_DEF_MUSIC)) ResolveNextSegment(v);
    v->stream.chunkSize = chunk;
    // The buffer takes its format from the main definition even when an intro plays first, so the
    // intro must match it. Its size must equal chunkSize, which FillVoiceBuffer uses as the wrap
    // point.
    v->buffer = CreateSecondaryBuffer(d, chunk);
    return v->buffer != nullptr;
}

// Sets up a voice and normally starts it. Returns false if no voice can be made, but true for one
// that was made and left silent because it is out of range.
bool KIV_PCAudio::CreateVoice(KIV_AudioDefinition* d, int32_t slot, float db, uint32_t hz, bool loop,
                              KIV_AudioVoice* v, const float* position, bool counted) {
    if (m_device == nullptr) return false;
    if (counted && m_countedVoices >= KIV_PC_AUDIO_MAX_COUNTED) return false;
    // Positional voices are placed by pan, which stereo buffers lack.
    if (counted && d->format.channels == 2) {
        KIV_DebugReport(0, "Audio : Trying to play stereo sound in 3d\n'%s'", d->name);
        return false;
    }
    // With no buffer yet, UpdateVoice3D merely records the distance. Looping sounds pass this
    // check because they can be paused out of range and resumed later.
    if (counted && !loop && (d->flags & KIV_DEF_STREAMED)) {
        UpdateVoice3D(v, position);
        if (v->distance >= d->maxDistance) return false;  // it would be culled at once
    }
    if (!CreateVoiceBuffer(d, slot, v, loop)) return false;
    // Counted only once the buffer exists, so a failed creation leaves the total alone. The flag
    // lets FreeVoice undo the count exactly once.
    if (counted) {
        v->flags |= KIV_VOICE_COUNTED;
        ++m_countedVoices;
    }
    v->flags |= KIV_VOICE_HAS_BUFFER;
    SetVoiceVolume(v, db);
    SetVoiceFrequency(v, hz);
    // Must be set before UpdateVoice3D below, which reads it to choose between pausing and
    // stopping an out-of-range stream.
    if (loop) v->flags |= KIV_VOICE_LOOPING;
    // A positional mono voice gets its level and pan before it is heard, and is not started if
    // that call finds it out of range.
    if (!(d->format.channels == 1 && counted && !UpdateVoice3D(v, position))) StartVoice(v, false);
    return true;
}

// The base class comes last because the definition is still needed to tell who owns the stream. A
// stream supplied by the caller is forgotten but not released.
void KIV_PCAudio::FreeVoice(KIV_AudioVoice* v) {
    if ((v->flags & KIV_VOICE_HAS_BUFFER) && v->buffer != nullptr) static_cast<DS_Buffer*>(v->buffer)->Release();
    v->buffer = nullptr;
    v->flags &= ~KIV_VOICE_HAS_BUFFER;
    if (v->flags & KIV_VOICE_COUNTED) {
        --m_countedVoices;
        v->flags &= ~KIV_VOICE_COUNTED;
    }
    if (v->stream.stream != nullptr && !(v->definition->flags & KIV_DEF_CALLER_STREAM))
        v->stream.stream->Release(false);
    v->stream.stream = nullptr;
    KIV_Audio::FreeVoice(v);
}

KIV_Stream* KIV_PCAudio::GetVoiceStream(KIV_AudioVoice* v) { return v->stream.stream; }

void KIV_PCAudio::StartVoice(KIV_AudioVoice* v, bool restart) {
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    if (buffer == nullptr) return;
    const KIV_AudioDefinition* d = v->definition;
    bool streams = PlaysFromStream(d);
    // A streamed voice must have data in its buffer before it plays; if priming does not finish,
    // the voice is not started by this call.
    if (streams) {
        PrimeStream(v);
        if (!(v->stream.flags & KIV_STREAM_STATE_PRIMED)) return;
    }
    // Subtitles belong to the first start, so a resume does not show them again.
    if (!restart && (d->flags & (KIV_DEF_SPEECH | KIV_DEF_SPEECH_AT_POSITION)) && m_subtitle != nullptr)
        m_subtitle(d->name, int(d->flags & KIV_DEF_SPEECH_AT_POSITION));
    // A streamed buffer is a ring and has to loop even for a one-shot sound; FillVoiceBuffer stops
    // it when the stream has run out.
    bool looping = streams || (v->flags & KIV_VOICE_LOOPING);
    buffer->Play(0, 0, looping ? uint32_t(DS_PLAY_LOOPING) : 0u);
    v->flags |= KIV_VOICE_JUST_STARTED;
}

// Ends a voice in one of three ways: a sequence switches to its outro, an envelope begins its
// release, or the buffer stops at once. The first two leave the buffer playing and are skipped for
// immediate stops and during a reset.
void KIV_PCAudio::StopVoice(KIV_AudioVoice* v, bool immediate) {
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    const KIV_AudioDefinition* d = v->definition;
    // A voice marked as paused just halts its buffer, with no outro or release, so that it can be
    // resumed.
    if (v->flags & KIV_VOICE_PAUSED) {
        if (buffer != nullptr) buffer->Stop();
        return;
    }
    if ((d->flags & KIV_DEF_SEQUENCE) && (v->stream.flags & KIV_STREAM_STATE_CONTINUES) && !immediate &&
        !m_resetting && v->stream.stream != nullptr) {
        if (KIV_AudioDefinition* outro = LookupDefinitionQuiet(d->outro)) {
            if (HasData(outro)) {
                bool ok = true;
                if (d->flags & KIV_DEF_STREAMED) {
                    ok = OpenStreamFile(v->stream.stream, StreamFile(outro), 0, true);
                } else {
                    v->stream.stream->Reset();
                    v->stream.stream->SetBuffer(outro->dataSize, outro->data);
                }
                if (ok) {
                    // With this flag cleared, a second stop no longer restarts the outro but falls
                    // through to the envelope or the plain stop.
                    v->stream.flags &= ~KIV_STREAM_STATE_CONTINUES;
                    return;  // plays on until the outro ends
                }
            } else {
                KIV_DebugReport(0, "Sequence Outro not setup right for\n%s", d->name);
            }
        }
    }
    // A release of no length ends the sound at once, like any stop.
    if ((d->flags & KIV_DEF_ENVELOPE) && !immediate && !m_resetting && d->envelope[4] > 0.0f) {
        // Set only if no release is running, so repeated stops don't prolong the fade.
        if (v->releaseRemaining <= 0.0f) v->releaseRemaining = d->envelope[4];
        return;
    }
    if (buffer != nullptr) buffer->Stop();
}

// StopVoice halts at once only when KIV_VOICE_PAUSED is already set; without it a pause would set
// off the outro or the release.
void KIV_PCAudio::PauseVoice(KIV_AudioVoice* v) { StopVoice(v, false); }

void KIV_PCAudio::ResumeVoice(KIV_AudioVoice* v) { StartVoice(v, true); }

bool KIV_PCAudio::IsVoicePlaying(KIV_AudioVoice* v) {
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    if (buffer == nullptr) return false;
    // Voices just started or paused by range count as playing whatever the device reports, so they
    // aren't mistaken for finished ones.
    if (v->flags & (KIV_VOICE_JUST_STARTED | KIV_VOICE_PAUSED_RANGE)) return true;
    uint32_t status = 0;
    buffer->GetStatus(&status);
    return (status & (DS_STATUS_PLAYING | DS_STATUS_LOOPING)) != 0;
}

// The device takes hundredths of a decibel, so -6.5 dB becomes -650. Levels at or below the silent
// threshold go to the device's minimum.
void KIV_PCAudio::SetVoiceVolume(KIV_AudioVoice* v, float db) {
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    if (buffer == nullptr) return;
    // Louder than the recording (a positive sum of levels) plays at full level.
    int32_t mb = db <= KIV_AUDIO_SILENT_DB ? DS_VOLUME_MIN : std::min(int32_t(db * 100.0f), int32_t(DS_VOLUME_MAX));
    buffer->SetVolume(mb);
}

void KIV_PCAudio::SetVoiceFrequency(KIV_AudioVoice* v, uint32_t hz) {
    if (auto* buffer = static_cast<DS_Buffer*>(v->buffer)) buffer->SetFrequency(hz);
}

// Adds the distance curve to the base level, so v->distance must be current; UpdateVoice3D sets it
// before calling this.
float KIV_PCAudio::ComputeVoiceVolume(KIV_AudioVoice* v) {
    float db = KIV_Audio::ComputeVoiceVolume(v);
    if (v->flags & KIV_VOICE_POSITIONAL)
        db += AttenuationCurve(v->distance, v->definition->minDistance, v->definition->maxDistance);
    return db;
}

// Refreshes distance, level and pan, then applies the range rule for streamed sounds. Returns
// false without a buffer or when the voice is out of range. A null position means the world
// origin.
bool KIV_PCAudio::UpdateVoice3D(KIV_AudioVoice* v, const float* position) {
    float p[3] = {};
    if (position != nullptr) std::memcpy(p, position, sizeof(p));
    float dx = p[0] - m_listenerPosition[0];
    float dy = p[1] - m_listenerPosition[1];
    float dz = p[2] - m_listenerPosition[2];
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    v->distance = distance;
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    if (buffer == nullptr) return false;
    SetVoiceVolume(v, ComputeVoiceVolume(v));
    float local[3];
    KIV_Matrix::TransformPoints(p, 1, m_listenerMatrix, local);
    // Sideways offset over distance: 3 units to the side at distance 5 gives 0.6, a pan of 6000.
    // The clamp keeps some sound in the far channel, and the small-distance test avoids dividing
    // by zero.
    float pan = distance < 0.0001f ? 0.0f : std::clamp(local[0] / distance, -0.9f, 0.9f);
    buffer->SetPan(int32_t(pan * 10000.0f + 0.5f));
    if (v->flags & KIV_VOICE_STOPPED) return true;
    const KIV_AudioDefinition* d = v->definition;
    // Brings back a voice that was paused for range once it is strictly inside maxDistance; the
    // test below cuts it off from maxDistance outward.
    if ((v->flags & KIV_VOICE_PAUSED_RANGE) && distance < d->maxDistance) ResumeSound(v->handle, false, true);
    if ((d->flags & KIV_DEF_STREAMED) && distance >= d->maxDistance) {
        // A loop can be picked up again when the listener returns, but a one-shot is ended for
        // good.
        if (v->flags & KIV_VOICE_LOOPING)
            PauseSound(v->handle, false, true);
        else
            StopVoiceInternal(v, true);
        return false;
    }
    return true;
}

uint32_t KIV_PCAudio::GetVoicePlayPosition(KIV_AudioVoice* v) {
    uint32_t play = 0;
    if (auto* buffer = static_cast<DS_Buffer*>(v->buffer)) buffer->GetCurrentPosition(&play, nullptr);
    return play;
}

// The region must not cross the end of the buffer, since only the first locked piece is filled;
// FillVoiceBuffer splits at the wrap for that reason. An empty region counts as filled.
bool KIV_PCAudio::FillRegion(KIV_AudioVoice* v, uint32_t offset, uint32_t length, const char* failure) {
    auto* buffer = static_cast<DS_Buffer*>(v->buffer);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (length == 0) return true;
    if (buffer->Lock(offset, length, &p1, &n1, &p2, &n2, 0) != DS_OK) {
        KIV_DebugPrintf(failure, v->definition->name, int(offset), int(length));
        return false;
    }
    // ReadStreamInto moves writeOffset forward, and the unlock below takes the bytes written from
    // that.
    bool filled = ReadStreamInto(v, offset, static_cast<uint8_t*>(p1), n1);
    // Only what was written is handed over: the rest of the region is stale.
    buffer->Unlock(p1, v->stream.writeOffset - offset, nullptr, 0);
    return filled;
}

// Refills what has been played since the last call. It must run more often than the buffer's
// length in time, because the cursor arithmetic cannot see a full lap.
void KIV_PCAudio::FillVoiceBuffer(KIV_AudioVoice* v) {
    KIV_AudioStreamState& s = v->stream;
    if (v->buffer == nullptr || s.chunkSize == 0) return;
    const uint32_t size = s.chunkSize;
    // Before priming nothing has been played, so the cursor stands at the end and everything from
    // writeOffset on is filled.
    uint32_t cursor = size;
    if (s.flags & KIV_STREAM_STATE_PRIMED) {
        cursor = GetVoicePlayPosition(v) % size;
        // Adding size handles the wrap: with size 1000, a cursor going from 900 to 100 counts 200
        // bytes.
        s.bytesPlayed += (cursor + size - s.lastCursor) % size;
        s.lastCursor = cursor;
        if (s.writeOffset >= size) s.writeOffset = 0;  // the first fill ended at the wrap
    }
    const uint32_t w = s.writeOffset;
    // The played part wraps here: with size 1000, write offset 700 and cursor 300, it fills 700 to
    // 1000 and then 0 to 300. The second part is tried only if the first succeeded. An equal
    // cursor and offset leave nothing to fill.
    if (cursor < w) {
        if (FillRegion(v, w, size - w, "lock failed : %s, %d, %d\n") && cursor > 0)
            FillRegion(v, 0, cursor, "lock2 failed : %s, %d, %d\n");
    } else if (cursor > w) {
        FillRegion(v, w, cursor - w, "lock3 failed : %s, %d, %d\n");
    }
    // The ring would repeat forever by itself, so it is stopped once the closing silence has
    // played. Immediate, so neither outro nor release can begin.
    if (s.flags & KIV_STREAM_STATE_SILENCE_DONE) StopVoice(v, true);
}

// --- Listener and frame ------------------------------------------------------------------------

void KIV_PCAudio::GetListenerPosition(float* position) {
    if (position != nullptr) std::memcpy(position, m_listenerPosition, sizeof(m_listenerPosition));
}

void KIV_PCAudio::ApplyRolloffFactor(float factor) {
    // Deferred like the other listener settings, so it is heard after the next commit.
    if (m_listener != nullptr) m_listener->SetRolloffFactor(factor * 10.0f, DS_3D_DEFERRED);
}

void KIV_PCAudio::SetDopplerFactor(float factor) {
    if (m_listener != nullptr) m_listener->SetDopplerFactor(factor * 10.0f, DS_3D_DEFERRED);
}

// Takes the world-to-listener matrix, so its inverse holds the listener's position in elements 3,
// 7 and 11 and its axes in the columns.
void KIV_PCAudio::SetListenerFromMatrix(const KIV_Matrix& matrix, float dt) {
    KIV_Matrix w;
    KIV_Matrix::Invert(matrix, w);
    const float* m = w.m;
    float position[3] = {m[3], m[7], m[11]};
    if (dt > 0.0f) {
        // Must run before the stored position is overwritten: moving 2 units in 0.02 seconds gives
        // 100 units a second. With dt at zero or below, the old velocity stays.
        for (int i = 0; i < 3; ++i) m_listenerVelocity[i] = (position[i] - m_listenerPosition[i]) / dt;
        if (m_listener != nullptr)
            m_listener->SetVelocity(m_listenerVelocity[0], m_listenerVelocity[1], m_listenerVelocity[2],
                                    DS_3D_DEFERRED);
    }
    std::memcpy(m_listenerPosition, position, sizeof(position));
    if (m_listener != nullptr) {
        m_listener->SetPosition(position[0], position[1], position[2], DS_3D_DEFERRED);
        // Front vector, then top vector, both negated columns: an identity matrix gives a front of
        // (0, 0, -1) and a top of (0, -1, 0).
        m_listener->SetOrientation(-m[2], -m[6], -m[10], -m[1], -m[5], -m[9], DS_3D_DEFERRED);
    }
}

void KIV_PCAudio::Update(const KIV_Matrix* listener, float dt, bool commit) {
    if (m_device == nullptr) return;
    // Runs before the new listener is stored, so positional work done in this call uses the
    // previous listener position and matrix.
    KIV_Audio::Update(listener, dt, commit);
    if (listener != nullptr) {
        SetListenerFromMatrix(*listener, dt);
        m_listenerMatrix = *listener;
    }
    // Applies the deferred position, orientation, velocity and factors together, so the device
    // never mixes with a half-updated listener.
    if (commit && m_listener != nullptr) m_listener->CommitDeferredSettings();
    KIV_DebugPrintf("3D = %d\n", m_countedVoices);
}
