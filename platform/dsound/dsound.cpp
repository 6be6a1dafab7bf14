/*
 * Plays sound buffers in the DirectSound manner on OpenAL. A device owns one OpenAL context, and
 * its buffers hold references that keep it alive. Lock hands out a plain byte copy of the samples,
 * and Unlock copies the written part into mapped OpenAL storage, which duplicates of a buffer
 * share. Sources are made at the first Play; until then volume, pan, frequency and position are
 * only stored. The current context is state shared by all devices, so a method must select its own
 * device's context before it makes OpenAL calls.
 */
#include "platform/dsound/dsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using MapBits = unsigned int;

// Works once: DS_CreateDevice clears it when it fails because of it. DS_CreateLoopback does not
// look at it.
bool g_failNextCreate = false;
// A mono buffer plays through two sources: room for every voice the engine counts and more.
constexpr ALCint kMonoSources = 512;
// A stereo buffer needs a single source. The 512 mono sources, used in pairs, cover 256 mono
// buffers.
constexpr ALCint kStereoSources = 32;
// The device whose context was last selected, not owned. MakeCurrent uses it to skip needless
// switches, and the device's destructor clears it.
const DS_Device* g_currentDevice = nullptr;

// The loopback functions are an extension: looked up once.
struct LoopbackFunctions {
    // All three stay null when the extension is absent. DS_CreateLoopback insists on `open` and
    // `render` but can do without `supported`.
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT supported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};

const LoopbackFunctions& Loopback() {
    static LoopbackFunctions f = [] {
        LoopbackFunctions r;
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") == ALC_TRUE) {
            r.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
                alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
            r.supported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
                alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
            r.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        }
        return r;
    }();
    return f;
}

// Buffer mapping: secondary buffers keep their OpenAL storage mapped, so
// what is written reaches a playing ring at once. Looked up once.
constexpr MapBits kMapWrite = 0x2;       // AL_MAP_WRITE_BIT_SOFT
// Lets the storage stay mapped while sources play from it; without this bit a buffer could not be
// both mapped and playing.
constexpr MapBits kMapPersistent = 0x4;  // AL_MAP_PERSISTENT_BIT_SOFT
struct MapFunctions {
    void(AL_APIENTRY* storage)(ALuint, ALenum, const ALvoid*, ALsizei, ALsizei, MapBits) = nullptr;
    void*(AL_APIENTRY* map)(ALuint, ALsizei, ALsizei, MapBits) = nullptr;
    void(AL_APIENTRY* unmap)(ALuint) = nullptr;
    void(AL_APIENTRY* flush)(ALuint, ALsizei, ALsizei) = nullptr;
    // A device is refused unless all four are present, so later code calls them without testing.
    bool Complete() const { return storage != nullptr && map != nullptr && unmap != nullptr && flush != nullptr; }
};

// The first call comes from FinishDevice, once a context is current. The result then serves every
// later device.
const MapFunctions& Mapping() {
    static MapFunctions f = [] {
        MapFunctions r;
        r.storage = reinterpret_cast<decltype(r.storage)>(alGetProcAddress("alBufferStorageSOFT"));
        r.map = reinterpret_cast<decltype(r.map)>(alGetProcAddress("alMapBufferSOFT"));
        r.unmap = reinterpret_cast<decltype(r.unmap)>(alGetProcAddress("alUnmapBufferSOFT"));
        r.flush = reinterpret_cast<decltype(r.flush)>(alGetProcAddress("alFlushMappedBufferSOFT"));
        return r;
    }();
    return f;
}

// Expects a format that passed ValidPcm: whatever is not mono counts as stereo, and whatever is
// not 8-bit as 16-bit.
ALenum AlFormat(const DS_WaveFormat& f) {
    if (f.channels == 1) return f.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return f.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// The block size must match the other fields, as in 2 channels * 16 bits / 8 = 4, because cursors
// and offsets are divided by it.
bool ValidPcm(const DS_WaveFormat& f) {
    return f.formatTag == DS_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 100 &&
           f.samplesPerSec <= 200000 && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

// Volume is in hundredths of a decibel: 0 gives 1.0, -600 about 0.5 and -2000 gives 0.1. The
// minimum and anything under it is full silence; ApplyLevels can go under it by adding the pan.
float GainOf(int32_t volume) {
    if (volume <= DS_VOLUME_MIN) return 0.0f;
    return std::pow(10.0f, float(volume) / 2000.0f);
}

// Looks along +z with +y up, and all factors are neutral. Position and velocity stay zero.
DS_ListenerState DefaultListener() {
    DS_ListenerState s{};
    s.front[2] = 1.0f;
    s.top[1] = 1.0f;
    s.distanceFactor = 1.0f;
    s.dopplerFactor = 1.0f;
    s.rolloffFactor = 1.0f;
    return s;
}

}  // namespace

// --- Shared samples ----------------------------------------------------------------------------

struct DS_Buffer::Samples {
    std::vector<uint8_t> bytes;  // what Lock hands out
    ALuint al = 0;               // the same samples as OpenAL plays them, mapped at `mapped`
    uint8_t* mapped = nullptr;
    uint32_t alBytes = 0;  // whole frames of `bytes`
    // Starts at 1 for the buffer that creates the samples. Each duplicate adds one, and the last
    // buffer to go frees the storage.
    uint32_t users = 1;
};

// --- Listener ------------------------------------------------------------------------------------

DS_Listener::DS_Listener() : m_current(DefaultListener()), m_deferred(DefaultListener()) {}

DS_RESULT DS_Listener::SetPosition(float x, float y, float z, uint32_t apply) {
    return Apply(apply, [&](DS_ListenerState& s) { s.position[0] = x, s.position[1] = y, s.position[2] = z; });
}

DS_RESULT DS_Listener::SetVelocity(float x, float y, float z, uint32_t apply) {
    return Apply(apply, [&](DS_ListenerState& s) { s.velocity[0] = x, s.velocity[1] = y, s.velocity[2] = z; });
}

DS_RESULT DS_Listener::SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) {
    return Apply(apply, [&](DS_ListenerState& s) {
        s.front[0] = fx, s.front[1] = fy, s.front[2] = fz;
        s.top[0] = tx, s.top[1] = ty, s.top[2] = tz;
    });
}

DS_RESULT DS_Listener::SetDistanceFactor(float factor, uint32_t apply) {
    // Written as a negated test so that NaN is refused as well; the two range checks below work
    // the same way.
    if (!(factor > 0.0f)) return DS_ERR_INVALID_PARAM;
    return Apply(apply, [&](DS_ListenerState& s) { s.distanceFactor = factor; });
}

DS_RESULT DS_Listener::SetDopplerFactor(float factor, uint32_t apply) {
    if (!(factor >= 0.0f && factor <= 10.0f)) return DS_ERR_INVALID_PARAM;
    return Apply(apply, [&](DS_ListenerState& s) { s.dopplerFactor = factor; });
}

DS_RESULT DS_Listener::SetRolloffFactor(float factor, uint32_t apply) {
    if (!(factor >= 0.0f && factor <= 10.0f)) return DS_ERR_INVALID_PARAM;
    return Apply(apply, [&](DS_ListenerState& s) { s.rolloffFactor = factor; });
}

// Copies the whole deferred state at once, so settings collected there take effect together.
DS_RESULT DS_Listener::CommitDeferredSettings() {
    m_current = m_deferred;
    return DS_OK;
}

uint32_t DS_Listener::AddRef() { return ++m_refs; }

uint32_t DS_Listener::Release() {
    // The count is kept in a local because the object is gone after the delete.
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// --- Device --------------------------------------------------------------------------------------

void DS_FailNextCreate() { g_failNextCreate = true; }

namespace {

// On success the new context is left current, and the callers fetch it from there. On failure no
// context remains, but closing the device is the caller's task.
DS_RESULT FinishDevice(DS_Device* device, ALCdevice* alDevice, const ALCint* attributes) {
    (void)device;
    ALCcontext* context = alcCreateContext(alDevice, attributes);
    if (context == nullptr) return DS_ERR_NO_DRIVER;
    alcMakeContextCurrent(context);
    // Secondary buffers cannot work without mapping, so a driver lacking it is turned down here
    // and not at the first sound.
    if (!Mapping().Complete()) {
        // A context has to stop being current before it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        return DS_ERR_NO_DRIVER;
    }
    // Distance and direction are the engine's work: sources sit where the pan puts them.
    alDistanceModel(AL_NONE);
    return DS_OK;
}

}  // namespace

// Opens the system's default output. The result pointer is cleared first, so it is null after any
// later failure.
DS_RESULT DS_CreateDevice(DS_Device** device) {
    if (device == nullptr) return DS_ERR_INVALID_PARAM;
    *device = nullptr;
    if (g_failNextCreate) {
        g_failNextCreate = false;
        return DS_ERR_NO_DRIVER;
    }
    ALCdevice* alDevice = alcOpenDevice(nullptr);
    if (alDevice == nullptr) return DS_ERR_NO_DRIVER;
    const ALCint attributes[] = {ALC_MONO_SOURCES, kMonoSources, ALC_STEREO_SOURCES, kStereoSources, 0};
    auto* d = new DS_Device();
    d->m_alDevice = alDevice;
    if (FinishDevice(d, alDevice, attributes) != DS_OK) {
        alcCloseDevice(alDevice);
        // The device was closed just above; clearing the pointer keeps the destructor from closing
        // it a second time.
        d->m_alDevice = nullptr;
        delete d;
        return DS_ERR_NO_DRIVER;
    }
    d->m_alContext = alcGetCurrentContext();
    ALCint rate = 0;
    // The rate the driver really mixes at, which is its own choice as none was requested.
    alcGetIntegerv(alDevice, ALC_FREQUENCY, 1, &rate);
    d->m_sampleRate = uint32_t(rate);
    // FinishDevice has already switched the context, so the cached device must follow.
    g_currentDevice = d;
    *device = d;
    return DS_OK;
}

// Makes a device that plays to no hardware: the mix advances only when RenderSamples asks for it.
DS_RESULT DS_CreateLoopback(uint32_t sampleRate, DS_Device** device) {
    if (device == nullptr) return DS_ERR_INVALID_PARAM;
    *device = nullptr;
    const LoopbackFunctions& f = Loopback();
    if (f.open == nullptr || f.render == nullptr) return DS_ERR_UNSUPPORTED;
    ALCdevice* alDevice = f.open(nullptr);
    if (alDevice == nullptr) return DS_ERR_NO_DRIVER;
    // Asked before a context is made, so that a rate the mixer cannot render gives a format error
    // and not a driver error.
    if (f.supported != nullptr && !f.supported(alDevice, ALCsizei(sampleRate), ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        alcCloseDevice(alDevice);
        return DS_ERR_BAD_FORMAT;
    }
    // Exact samples: no head-related filters and no limiter on the mix.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 ALCint(sampleRate),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,
                                 ALC_FALSE,
                                 ALC_MONO_SOURCES,
                                 kMonoSources,
                                 ALC_STEREO_SOURCES,
                                 kStereoSources,
                                 0};
    auto* d = new DS_Device();
    d->m_alDevice = alDevice;
    d->m_loopback = true;
    d->m_sampleRate = sampleRate;
    if (FinishDevice(d, alDevice, attributes) != DS_OK) {
        alcCloseDevice(alDevice);
        d->m_alDevice = nullptr;
        delete d;
        return DS_ERR_NO_DRIVER;
    }
    d->m_alContext = alcGetCurrentContext();
    g_currentDevice = d;
    *device = d;
    return DS_OK;
}

// The order matters: the context is released, then destroyed, and only then is the device closed,
// since OpenAL will not close a device that still has a context.
DS_Device::~DS_Device() {
    if (m_alContext != nullptr) {
        if (alcGetCurrentContext() == static_cast<ALCcontext*>(m_alContext)) alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(m_alContext));
    }
    if (m_alDevice != nullptr) alcCloseDevice(static_cast<ALCdevice*>(m_alDevice));
    if (g_currentDevice == this) g_currentDevice = nullptr;
}

// Both tests are needed, because the cached device can still match after something else has
// changed the current context.
void DS_Device::MakeCurrent() const {
    if (g_currentDevice == this && alcGetCurrentContext() == static_cast<ALCcontext*>(m_alContext)) return;
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_alContext));
    g_currentDevice = this;
}

// Only remembers the level, which SetFormat checks for the primary buffer. The window plays no
// part.
DS_RESULT DS_Device::SetCooperativeLevel(Win_Window*, uint32_t level) {
    m_level = level;
    return DS_OK;
}

// A primary buffer carries no samples and stands for the mix itself. Any other gets a byte copy
// and mapped OpenAL storage, both filled with silence, but no sources yet.
DS_RESULT DS_Device::CreateSoundBuffer(const DS_BufferDesc* desc, DS_Buffer** buffer) {
    if (buffer == nullptr) return DS_ERR_INVALID_PARAM;
    *buffer = nullptr;
    if (desc == nullptr) return DS_ERR_INVALID_PARAM;
    if (desc->flags & DS_BUFFER_PRIMARY) {
        if (desc->bufferBytes != 0 || desc->format != nullptr) return DS_ERR_INVALID_PARAM;
        // The starting format is 22,050 Hz, 16-bit stereo: 4 bytes a frame and 22,050 * 4 = 88,200
        // bytes a second.
        DS_WaveFormat format{DS_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        *buffer = new DS_Buffer(this, desc->flags, format, nullptr);
        return DS_OK;
    }
    if (desc->format == nullptr || !ValidPcm(*desc->format)) return DS_ERR_BAD_FORMAT;
    // A buffer holds at least one frame and no more than a 32-bit cursor can address safely.
    if (desc->bufferBytes < desc->format->blockAlign || desc->bufferBytes > 0x0FFFFFFFu)
        return DS_ERR_INVALID_PARAM;
    if (desc->flags & DS_BUFFER_CTRL_3D) return DS_ERR_UNSUPPORTED;  // the engine pans and attenuates itself
    MakeCurrent();
    const MapFunctions& map = Mapping();
    auto* samples = new DS_Buffer::Samples();
    // Silence is the middle value 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
    samples->bytes.assign(desc->bufferBytes, desc->format->bitsPerSample == 8 ? 0x80 : 0);
    // OpenAL gets whole frames only: of 1001 bytes with 4-byte frames it plays 1000. The byte copy
    // keeps the full size, so GetSize and Lock show what was asked for.
    samples->alBytes = desc->bufferBytes - desc->bufferBytes % desc->format->blockAlign;
    // Clears an error left by earlier calls, so that the checks below report only on these steps.
    alGetError();
    alGenBuffers(1, &samples->al);
    if (alGetError() == AL_NO_ERROR) {
        map.storage(samples->al, AlFormat(*desc->format), samples->bytes.data(), ALsizei(samples->alBytes),
                    ALsizei(desc->format->samplesPerSec), kMapWrite | kMapPersistent);
        if (alGetError() == AL_NO_ERROR)
            samples->mapped =
                static_cast<uint8_t*>(map.map(samples->al, 0, ALsizei(samples->alBytes), kMapWrite | kMapPersistent));
        // Without a mapping the new name is deleted here. That leaves `mapped` as the one test of
        // success for all three steps.
        if (samples->mapped == nullptr) alDeleteBuffers(1, &samples->al);
    }
    if (samples->mapped == nullptr) {
        delete samples;
        return DS_ERR_OUT_OF_MEMORY;
    }
    *buffer = new DS_Buffer(this, desc->flags, *desc->format, samples);
    return DS_OK;
}

// The copy plays the same samples, so a later write through either buffer is heard in both. It
// takes over volume, pan and frequency but gets its own sources, cursor and looping.
DS_RESULT DS_Device::DuplicateSoundBuffer(DS_Buffer* original, DS_Buffer** duplicate) {
    if (duplicate == nullptr) return DS_ERR_INVALID_PARAM;
    *duplicate = nullptr;
    if (original == nullptr || original->IsPrimary() || original->m_device != this) return DS_ERR_INVALID_CALL;
    // Counted before the new buffer exists, because the constructor takes the samples over without
    // counting and the destructor gives one user back.
    ++original->m_samples->users;
    auto* copy = new DS_Buffer(this, original->m_flags, original->m_format, original->m_samples);
    copy->m_volume = original->m_volume;
    copy->m_pan = original->m_pan;
    copy->m_frequency = original->m_frequency;
    *duplicate = copy;
    return DS_OK;
}

uint32_t DS_Device::AddRef() { return ++m_refs; }

uint32_t DS_Device::Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Writes interleaved stereo floats, so `out` must hold two per frame: 960 for 480 frames. Each
// call moves playback on by that many frames.
bool DS_Device::RenderSamples(float* out, uint32_t frames) {
    if (!m_loopback || out == nullptr) return false;
    MakeCurrent();
    Loopback().render(static_cast<ALCdevice*>(m_alDevice), out, ALCsizei(frames));
    return true;
}

// --- Buffers -------------------------------------------------------------------------------------

DS_Buffer::DS_Buffer(DS_Device* device, uint32_t flags, const DS_WaveFormat& format, Samples* samples)
    : m_device(device), m_flags(flags), m_format(format), m_samples(samples) {
    // This reference keeps the device and its context alive until the destructor has finished with
    // them.
    ++device->m_liveBuffers;
    device->AddRef();
    if (IsPrimary() && (flags & DS_BUFFER_CTRL_3D)) m_listener = new DS_Listener();
}

// Sources are stopped and detached first, since OpenAL refuses to delete a buffer still attached
// to one. A duplicate leaves the shared samples alone unless it is the last user.
DS_Buffer::~DS_Buffer() {
    m_device->MakeCurrent();
    if (m_sourceCount > 0) {
        alSourceStopv(m_sourceCount, m_sources);
        for (int i = 0; i < m_sourceCount; ++i) alSourcei(m_sources[i], AL_BUFFER, 0);
        alDeleteSources(m_sourceCount, m_sources);
    }
    if (m_samples != nullptr && --m_samples->users == 0) {
        Mapping().unmap(m_samples->al);
        alDeleteBuffers(1, &m_samples->al);
        delete m_samples;
    }
    if (m_listener != nullptr) m_listener->Release();
    --m_device->m_liveBuffers;
    // Comes last: it may destroy the device, whose context the steps above needed.
    m_device->Release();
}

uint32_t DS_Buffer::AddRef() { return ++m_refs; }

uint32_t DS_Buffer::Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

uint32_t DS_Buffer::GetSize() const { return m_samples != nullptr ? uint32_t(m_samples->bytes.size()) : 0; }

// Stores the format of the primary buffer, and only at cooperative level 2 or higher. The mix
// itself is not changed.
DS_RESULT DS_Buffer::SetFormat(const DS_WaveFormat* format) {
    if (!IsPrimary()) return DS_ERR_INVALID_CALL;
    if (format == nullptr) return DS_ERR_INVALID_PARAM;
    if (!ValidPcm(*format)) return DS_ERR_BAD_FORMAT;
    if (m_device->m_level < 2) return DS_ERR_PRIORITY_LEVEL_NEEDED;
    m_format = *format;
    return DS_OK;
}

DS_RESULT DS_Buffer::GetListener(DS_Listener** listener) {
    if (listener == nullptr) return DS_ERR_INVALID_PARAM;
    *listener = m_listener;
    if (m_listener == nullptr) return DS_ERR_CONTROL_UNAVAILABLE;
    // The reference belongs to the caller, who must release it; the buffer keeps its own.
    m_listener->AddRef();
    return DS_OK;
}

// Makes the sources when first needed, so a buffer that never plays takes none. It selects the
// context even when they exist, which Play relies on. A failure leaves the count at 0, and the
// next Play tries again.
bool DS_Buffer::EnsureSources() {
    m_device->MakeCurrent();
    if (m_sourceCount > 0) return true;
    if (m_samples == nullptr) return false;
    // A mono buffer plays twice, once on each side, which reduces panning to two gains. Stereo
    // samples already carry their sides.
    const int count = m_format.channels == 1 ? 2 : 1;
    alGetError();
    alGenSources(count, m_sources);
    if (alGetError() != AL_NO_ERROR) return false;
    m_sourceCount = count;
    for (int i = 0; i < count; ++i) {
        const ALuint s = m_sources[i];
        // The position is taken relative to the listener, so the fixed left and right places hold
        // wherever the listener is. The zero rolloff keeps distance from changing the gain.
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0.0f);
        if (count == 2)
            alSource3f(s, AL_POSITION, i == 0 ? -1.0f : 1.0f, 0.0f, 0.0f);  // hard left, hard right
        else
            alSourcei(s, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        // Playing 22,050 Hz samples at 44,100 needs a pitch of 2.0. A stored frequency of 0 means
        // the samples' own rate.
        alSourcef(s, AL_PITCH, m_frequency == 0 ? 1.0f : float(m_frequency) / float(m_format.samplesPerSec));
        alSourcei(s, AL_BUFFER, ALint(m_samples->al));
        alSourcei(s, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    }
    // A position set before the sources existed is applied now, in frames: byte 4000 with 4-byte
    // frames is frame 1000.
    if (m_restPosition != 0)
        for (int i = 0; i < count; ++i)
            alSourcei(m_sources[i], AL_SAMPLE_OFFSET, ALint(m_restPosition / m_format.blockAlign));
    ApplyLevels();
    return true;
}

// With volume -600 and pan 1000, the left source gets -1600 (gain about 0.16) and the right stays
// at -600 (about 0.5). A negative pan lowers the right side instead. The single source of a stereo
// buffer follows the volume alone.
void DS_Buffer::ApplyLevels() {
    if (m_sourceCount == 0) return;
    if (m_sourceCount == 1) {
        alSourcef(m_sources[0], AL_GAIN, GainOf(m_volume));
        return;
    }
    // The side the pan points to plays at the volume; the other is attenuated by the pan.
    alSourcef(m_sources[0], AL_GAIN, GainOf(m_volume - std::max(m_pan, 0)));
    alSourcef(m_sources[1], AL_GAIN, GainOf(m_volume + std::min(m_pan, 0)));
}

// The first source speaks for both, as they are started and paused together. The caller must have
// selected the context; without sources the answer is the initial state.
int DS_Buffer::SourceState() {
    ALint state = AL_INITIAL;
    if (m_sourceCount > 0) alGetSourcei(m_sources[0], AL_SOURCE_STATE, &state);
    return state;
}

// Gives access to a range of the ring, in two parts when it runs past the end. Sound already
// playing is unaffected until Unlock. One lock at a time is allowed for a buffer, and a refused
// call returns null parts and does not lock.
DS_RESULT DS_Buffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                          uint32_t* bytes2, uint32_t flags) {
    if (part1 == nullptr || bytes1 == nullptr) return DS_ERR_INVALID_PARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2 != nullptr) *part2 = nullptr;
    if (bytes2 != nullptr) *bytes2 = 0;
    if (IsPrimary() || m_locked) return DS_ERR_INVALID_CALL;
    uint32_t size = GetSize();
    if (flags & DS_LOCK_ENTIRE_BUFFER) {
        offset = 0;
        bytes = size;
    }
    if (bytes == 0 || bytes > size || offset >= size) return DS_ERR_INVALID_PARAM;
    uint8_t* base = m_samples->bytes.data();
    // In a buffer of 1000 bytes, offset 900 with 300 bytes gives 100 bytes at 900 and then 200
    // from the start.
    uint32_t first = std::min(bytes, size - offset);
    // A caller that did not ask for the second part is refused, so it cannot take a shortened
    // range for the whole.
    if (first < bytes && (part2 == nullptr || bytes2 == nullptr)) return DS_ERR_INVALID_PARAM;
    *part1 = base + offset;
    *bytes1 = first;
    if (first < bytes) {
        *part2 = base;
        *bytes2 = bytes - first;
    }
    m_locked = true;
    return DS_OK;
}

// Copies each part to the same offset in the mapped storage. The sizes should cover what was
// written, since bytes left out stay in the copy and are not heard.
DS_RESULT DS_Buffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!m_locked) return DS_ERR_INVALID_CALL;
    m_locked = false;
    const uint8_t* base = m_samples->bytes.data();
    const uint32_t playable = m_samples->alBytes;
    // What was written goes to the ring that plays at once.
    auto publish = [&](const void* p, uint32_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        // Skips an absent second part and any pointer that does not lie within this buffer's
        // bytes.
        if (b == nullptr || n == 0 || b < base || b >= base + GetSize()) return;
        uint32_t offset = uint32_t(b - base);
        if (offset >= playable) return;
        // Leaves out the incomplete last frame: with 1001 bytes of which 1000 play, 101 bytes from
        // offset 900 are cut to 100.
        n = std::min(n, playable - offset);
        std::memcpy(m_samples->mapped + offset, b, n);
        // Mapped writes count for OpenAL only once they are flushed.
        Mapping().flush(m_samples->al, ALsizei(offset), ALsizei(n));
    };
    m_device->MakeCurrent();
    publish(part1, bytes1);
    publish(part2, bytes2);
    return DS_OK;
}

// A paused buffer goes on from where it was, and one that ran out starts at the beginning or at
// the position set since. While it is already playing, only the looping changes.
DS_RESULT DS_Buffer::Play(uint32_t, uint32_t, uint32_t flags) {
    if (IsPrimary()) return DS_OK;  // the device mixes all the time
    if (!EnsureSources()) return DS_ERR_OUT_OF_MEMORY;
    m_looping = (flags & DS_PLAY_LOOPING) != 0;
    for (int i = 0; i < m_sourceCount; ++i) alSourcei(m_sources[i], AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    if (SourceState() != AL_PLAYING) {
        // Both sides of a mono buffer start in the same mix, so they stay together.
        alSourcePlayv(m_sourceCount, m_sources);
        // From here on the sources' own cursor counts.
        m_restPosition = 0;
    }
    return DS_OK;
}

// Pauses the sources and does not stop them, because a stopped source would lose its place and the
// next Play could not continue.
DS_RESULT DS_Buffer::Stop() {
    if (IsPrimary() || m_sourceCount == 0) return DS_OK;
    m_device->MakeCurrent();
    if (SourceState() == AL_PLAYING) alSourcePausev(m_sourceCount, m_sources);
    return DS_OK;
}

DS_RESULT DS_Buffer::SetCurrentPosition(uint32_t position) {
    if (IsPrimary()) return DS_ERR_INVALID_CALL;
    if (position >= GetSize()) return DS_ERR_INVALID_PARAM;
    // Rounds down to a frame start: 1003 becomes 1000 with 4-byte frames.
    position -= position % m_format.blockAlign;
    // A position in the incomplete last frame has nothing to play, so it wraps to the start.
    if (position >= m_samples->alBytes) position = 0;
    if (m_sourceCount == 0) {
        m_restPosition = position;  // applied when the sources are made
        return DS_OK;
    }
    m_device->MakeCurrent();
    const int state = SourceState();
    // A playing or paused buffer answers its sources' cursor; another one this until it plays.
    m_restPosition = state == AL_PLAYING || state == AL_PAUSED ? 0 : position;
    for (int i = 0; i < m_sourceCount; ++i)
        alSourcei(m_sources[i], AL_SAMPLE_OFFSET, ALint(position / m_format.blockAlign));
    return DS_OK;
}

// Play and write cursor are reported as the same byte position. While the sources neither play nor
// pause, that is the stored position, which is 0 once a sound has run out.
DS_RESULT DS_Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    if (IsPrimary()) return DS_ERR_INVALID_CALL;
    uint32_t cursor = m_restPosition;
    if (m_sourceCount > 0) {
        m_device->MakeCurrent();
        int state = SourceState();
        if (state == AL_PLAYING || state == AL_PAUSED) {
            ALint frame = 0;
            alGetSourcei(m_sources[0], AL_SAMPLE_OFFSET, &frame);
            // OpenAL counts in frames and the caller in bytes: frame 500 of 4-byte frames is byte
            // 2000.
            cursor = frame > 0 ? uint32_t(frame) * m_format.blockAlign : 0;
            if (cursor >= m_samples->alBytes) cursor = 0;
        }
    }
    if (play != nullptr) *play = cursor;
    if (write != nullptr) *write = cursor;
    return DS_OK;
}

// Primary, paused, finished and never played buffers all report 0.
DS_RESULT DS_Buffer::GetStatus(uint32_t* status) {
    if (status == nullptr) return DS_ERR_INVALID_PARAM;
    *status = 0;
    if (IsPrimary() || m_sourceCount == 0) return DS_OK;
    m_device->MakeCurrent();
    if (SourceState() == AL_PLAYING) *status = DS_STATUS_PLAYING | (m_looping ? uint32_t(DS_STATUS_LOOPING) : 0u);
    return DS_OK;
}

// Works only for buffers created with volume control. Before the first Play the value is just
// stored, and EnsureSources applies it.
DS_RESULT DS_Buffer::SetVolume(int32_t volume) {
    if (!(m_flags & DS_BUFFER_CTRL_VOLUME)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (volume < DS_VOLUME_MIN || volume > DS_VOLUME_MAX) return DS_ERR_INVALID_PARAM;
    m_volume = volume;
    if (m_sourceCount > 0) {
        m_device->MakeCurrent();
        ApplyLevels();
    }
    return DS_OK;
}

// Follows the same rules as SetVolume, with its own control flag and range.
DS_RESULT DS_Buffer::SetPan(int32_t pan) {
    if (!(m_flags & DS_BUFFER_CTRL_PAN)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (pan < DS_PAN_LEFT || pan > DS_PAN_RIGHT) return DS_ERR_INVALID_PARAM;
    m_pan = pan;
    if (m_sourceCount > 0) {
        m_device->MakeCurrent();
        ApplyLevels();
    }
    return DS_OK;
}

// 0 goes back to the samples' own rate; other values must lie between 100 and 200,000.
DS_RESULT DS_Buffer::SetFrequency(uint32_t frequency) {
    if (!(m_flags & DS_BUFFER_CTRL_FREQUENCY)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (frequency != 0 && (frequency < 100 || frequency > 200000)) return DS_ERR_INVALID_PARAM;
    m_frequency = frequency;
    if (m_sourceCount > 0) {
        m_device->MakeCurrent();
        // The same formula as in EnsureSources. The two must agree, or a frequency would sound
        // different depending on whether it was set before or after the first Play.
        const float pitch = frequency == 0 ? 1.0f : float(frequency) / float(m_format.samplesPerSec);
        for (int i = 0; i < m_sourceCount; ++i) alSourcef(m_sources[i], AL_PITCH, pitch);
    }
    return DS_OK;
}

DS_RESULT DS_Buffer::GetVolume(int32_t* volume) {
    if (volume == nullptr) return DS_ERR_INVALID_PARAM;
    *volume = m_volume;
    return DS_OK;
}

DS_RESULT DS_Buffer::GetPan(int32_t* pan) {
    if (pan == nullptr) return DS_ERR_INVALID_PARAM;
    *pan = m_pan;
    return DS_OK;
}

// Turns the stored 0 into the format's rate, so the caller sees the rate really used.
DS_RESULT DS_Buffer::GetFrequency(uint32_t* frequency) {
    if (frequency == nullptr) return DS_ERR_INVALID_PARAM;
    *frequency = m_frequency == 0 ? m_format.samplesPerSec : m_frequency;
    return DS_OK;
}
