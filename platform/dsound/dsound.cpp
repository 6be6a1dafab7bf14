#include "platform/dsound/dsound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace {

bool g_failNextCreate = false;
const DS_Device* g_currentDevice = nullptr;

// The loopback functions are an extension: looked up once.
struct LoopbackFunctions {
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

bool ValidPcm(const DS_WaveFormat& f) {
    return f.formatTag == DS_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= 100 &&
           f.samplesPerSec <= 200000 && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

float GainOf(int32_t volume) {
    if (volume <= DS_VOLUME_MIN) return 0.0f;
    return std::pow(10.0f, float(volume) / 2000.0f);
}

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

// --- Shared samples and the queue of an original ---------------------------------------------

struct DS_Buffer::Samples {
    std::vector<uint8_t> bytes;
    ALuint whole = 0;  // all samples as one OpenAL buffer, for duplicates
    bool wholeValid = false;
    std::vector<ALuint> retired;  // earlier wholes, perhaps still playing on a duplicate
    uint32_t users = 1;
};

struct DS_Buffer::Queue {
    struct Region {
        uint32_t offset;
        uint32_t length;
        ALuint buffer;
    };
    std::vector<Region> written;  // unlocked, not yet handed to the source
    std::deque<Region> queued;    // handed to the source, in play order
    uint32_t end = 0;             // ring position after the last queued byte
    bool started = false;         // played once: later writes go straight to the source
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

DS_RESULT DS_Listener::CommitDeferredSettings() {
    m_current = m_deferred;
    return DS_OK;
}

uint32_t DS_Listener::AddRef() { return ++m_refs; }

uint32_t DS_Listener::Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// --- Device --------------------------------------------------------------------------------------

void DS_FailNextCreate() { g_failNextCreate = true; }

namespace {

DS_RESULT FinishDevice(DS_Device* device, ALCdevice* alDevice, const ALCint* attributes) {
    (void)device;
    ALCcontext* context = alcCreateContext(alDevice, attributes);
    if (context == nullptr) return DS_ERR_NO_DRIVER;
    alcMakeContextCurrent(context);
    // Distance and direction are the engine's work: sources sit where the pan puts them.
    alDistanceModel(AL_NONE);
    return DS_OK;
}

}  // namespace

DS_RESULT DS_CreateDevice(DS_Device** device) {
    if (device == nullptr) return DS_ERR_INVALID_PARAM;
    *device = nullptr;
    if (g_failNextCreate) {
        g_failNextCreate = false;
        return DS_ERR_NO_DRIVER;
    }
    ALCdevice* alDevice = alcOpenDevice(nullptr);
    if (alDevice == nullptr) return DS_ERR_NO_DRIVER;
    const ALCint attributes[] = {ALC_MONO_SOURCES, 224, ALC_STEREO_SOURCES, 32, 0};
    auto* d = new DS_Device();
    d->m_alDevice = alDevice;
    if (FinishDevice(d, alDevice, attributes) != DS_OK) {
        alcCloseDevice(alDevice);
        d->m_alDevice = nullptr;
        delete d;
        return DS_ERR_NO_DRIVER;
    }
    d->m_alContext = alcGetCurrentContext();
    ALCint rate = 0;
    alcGetIntegerv(alDevice, ALC_FREQUENCY, 1, &rate);
    d->m_sampleRate = uint32_t(rate);
    g_currentDevice = d;
    *device = d;
    return DS_OK;
}

DS_RESULT DS_CreateLoopback(uint32_t sampleRate, DS_Device** device) {
    if (device == nullptr) return DS_ERR_INVALID_PARAM;
    *device = nullptr;
    const LoopbackFunctions& f = Loopback();
    if (f.open == nullptr || f.render == nullptr) return DS_ERR_UNSUPPORTED;
    ALCdevice* alDevice = f.open(nullptr);
    if (alDevice == nullptr) return DS_ERR_NO_DRIVER;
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
                                 224,
                                 ALC_STEREO_SOURCES,
                                 32,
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

DS_Device::~DS_Device() {
    if (m_alContext != nullptr) {
        if (alcGetCurrentContext() == static_cast<ALCcontext*>(m_alContext)) alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(m_alContext));
    }
    if (m_alDevice != nullptr) alcCloseDevice(static_cast<ALCdevice*>(m_alDevice));
    if (g_currentDevice == this) g_currentDevice = nullptr;
}

void DS_Device::MakeCurrent() const {
    if (g_currentDevice == this && alcGetCurrentContext() == static_cast<ALCcontext*>(m_alContext)) return;
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_alContext));
    g_currentDevice = this;
}

DS_RESULT DS_Device::SetCooperativeLevel(Win_Window*, uint32_t level) {
    m_level = level;
    return DS_OK;
}

DS_RESULT DS_Device::CreateSoundBuffer(const DS_BufferDesc* desc, DS_Buffer** buffer) {
    if (buffer == nullptr) return DS_ERR_INVALID_PARAM;
    *buffer = nullptr;
    if (desc == nullptr) return DS_ERR_INVALID_PARAM;
    if (desc->flags & DS_BUFFER_PRIMARY) {
        if (desc->bufferBytes != 0 || desc->format != nullptr) return DS_ERR_INVALID_PARAM;
        DS_WaveFormat format{DS_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        *buffer = new DS_Buffer(this, desc->flags, format, nullptr);
        return DS_OK;
    }
    if (desc->format == nullptr || !ValidPcm(*desc->format)) return DS_ERR_BAD_FORMAT;
    // A buffer holds at least one frame and no more than a 32-bit cursor can address safely.
    if (desc->bufferBytes < desc->format->blockAlign || desc->bufferBytes > 0x0FFFFFFFu)
        return DS_ERR_INVALID_PARAM;
    if (desc->flags & DS_BUFFER_CTRL_3D) return DS_ERR_UNSUPPORTED;  // the engine pans and attenuates itself
    auto* samples = new DS_Buffer::Samples();
    samples->bytes.assign(desc->bufferBytes, desc->format->bitsPerSample == 8 ? 0x80 : 0);
    *buffer = new DS_Buffer(this, desc->flags, *desc->format, samples);
    (*buffer)->m_queue = new DS_Buffer::Queue();
    return DS_OK;
}

DS_RESULT DS_Device::DuplicateSoundBuffer(DS_Buffer* original, DS_Buffer** duplicate) {
    if (duplicate == nullptr) return DS_ERR_INVALID_PARAM;
    *duplicate = nullptr;
    if (original == nullptr || original->IsPrimary() || original->m_device != this) return DS_ERR_INVALID_CALL;
    ++original->m_samples->users;
    auto* copy = new DS_Buffer(this, original->m_flags, original->m_format, original->m_samples);
    copy->m_duplicate = true;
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

bool DS_Device::RenderSamples(float* out, uint32_t frames) {
    if (!m_loopback || out == nullptr) return false;
    MakeCurrent();
    Loopback().render(static_cast<ALCdevice*>(m_alDevice), out, ALCsizei(frames));
    return true;
}

// --- Buffers -------------------------------------------------------------------------------------

DS_Buffer::DS_Buffer(DS_Device* device, uint32_t flags, const DS_WaveFormat& format, Samples* samples)
    : m_device(device), m_flags(flags), m_format(format), m_samples(samples) {
    ++device->m_liveBuffers;
    device->AddRef();
    if (IsPrimary() && (flags & DS_BUFFER_CTRL_3D)) m_listener = new DS_Listener();
}

DS_Buffer::~DS_Buffer() {
    m_device->MakeCurrent();
    if (m_source != 0) {
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);  // also drops a queue
        alDeleteSources(1, &m_source);
    }
    if (m_queue != nullptr) {
        for (const Queue::Region& r : m_queue->queued) alDeleteBuffers(1, &r.buffer);
        delete m_queue;
    }
    if (m_samples != nullptr && --m_samples->users == 0) {
        if (m_samples->whole != 0) alDeleteBuffers(1, &m_samples->whole);
        for (ALuint b : m_samples->retired) alDeleteBuffers(1, &b);
        delete m_samples;
    }
    if (m_listener != nullptr) m_listener->Release();
    --m_device->m_liveBuffers;
    m_device->Release();
}

uint32_t DS_Buffer::AddRef() { return ++m_refs; }

uint32_t DS_Buffer::Release() {
    uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
}

uint32_t DS_Buffer::GetSize() const { return m_samples != nullptr ? uint32_t(m_samples->bytes.size()) : 0; }

unsigned DS_Buffer::ALFormat() const {
    if (m_format.channels == 1) return m_format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return m_format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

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
    m_listener->AddRef();
    return DS_OK;
}

void DS_Buffer::EnsureSource() {
    m_device->MakeCurrent();
    if (m_source != 0) return;
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        m_source = 0;
        return;
    }
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(m_source, AL_GAIN, GainOf(m_volume));
    alSourcef(m_source, AL_PITCH, m_frequency == 0 ? 1.0f : float(m_frequency) / float(m_format.samplesPerSec));
    ApplyPan();
}

void DS_Buffer::ApplyPan() {
    if (m_source == 0) return;
    // The pan's share of a half turn to the side, on a circle around the listener.
    float x = float(m_pan) / float(DS_PAN_RIGHT);
    float z = -std::sqrt(std::max(0.0f, 1.0f - x * x));
    alSource3f(m_source, AL_POSITION, x, 0.0f, z);
}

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
    uint32_t first = std::min(bytes, size - offset);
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

DS_RESULT DS_Buffer::Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    if (!m_locked) return DS_ERR_INVALID_CALL;
    m_locked = false;
    uint8_t* base = m_samples->bytes.data();
    uint32_t size = GetSize();
    auto regionOf = [&](void* p, uint32_t n, Queue::Region* r) {
        auto* b = static_cast<uint8_t*>(p);
        if (b == nullptr || n == 0 || b < base || b >= base + size) return false;
        uint32_t offset = uint32_t(b - base);
        *r = {offset, std::min(n, size - offset), 0};
        return true;
    };
    Queue::Region r{};
    m_samples->wholeValid = false;
    if (m_queue != nullptr) {
        if (regionOf(part1, bytes1, &r)) m_queue->written.push_back(r);
        if (regionOf(part2, bytes2, &r)) m_queue->written.push_back(r);
        if (m_queue->started) FeedQueue();
    }
    return DS_OK;
}

void DS_Buffer::ReclaimPlayed() {
    if (m_queue == nullptr || m_source == 0) return;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !m_queue->queued.empty()) {
        ALuint b = m_queue->queued.front().buffer;
        alSourceUnqueueBuffers(m_source, 1, &b);
        alDeleteBuffers(1, &b);
        m_queue->queued.pop_front();
    }
}

void DS_Buffer::FeedQueue() {
    EnsureSource();
    if (m_source == 0) return;
    ReclaimPlayed();
    const uint8_t* base = m_samples->bytes.data();
    for (Queue::Region r : m_queue->written) {
        alGetError();
        alGenBuffers(1, &r.buffer);
        if (alGetError() != AL_NO_ERROR) continue;
        alBufferData(r.buffer, ALenum(ALFormat()), base + r.offset, ALsizei(r.length),
                     ALsizei(m_format.samplesPerSec));
        alSourceQueueBuffers(m_source, 1, &r.buffer);
        m_queue->queued.push_back(r);
        m_queue->end = (r.offset + r.length) % GetSize();
    }
    m_queue->written.clear();
}

uint32_t DS_Buffer::QueuedCursor() {
    ReclaimPlayed();
    if (m_queue->queued.empty()) return m_queue->end;
    ALint offset = 0;
    alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
    uint32_t left = offset > 0 ? uint32_t(offset) : 0;
    for (const Queue::Region& r : m_queue->queued) {
        if (left < r.length) return (r.offset + left) % GetSize();
        left -= r.length;
    }
    return m_queue->end;
}

DS_RESULT DS_Buffer::Play(uint32_t, uint32_t, uint32_t flags) {
    if (IsPrimary()) return DS_OK;  // the device mixes all the time
    EnsureSource();
    if (m_source == 0) return DS_ERR_OUT_OF_MEMORY;
    m_looping = (flags & DS_PLAY_LOOPING) != 0;
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (m_queue != nullptr) {
        m_queue->started = true;
        FeedQueue();
    } else {
        if (!m_samples->wholeValid || m_samples->whole == 0) {
            // The samples changed since they were last handed over: a new
            // OpenAL buffer for them (the old one may still be playing elsewhere).
            alGetError();
            ALuint whole = 0;
            alGenBuffers(1, &whole);
            if (alGetError() != AL_NO_ERROR) return DS_ERR_OUT_OF_MEMORY;
            alBufferData(whole, ALenum(ALFormat()), m_samples->bytes.data(), ALsizei(m_samples->bytes.size()),
                         ALsizei(m_format.samplesPerSec));
            if (m_samples->whole != 0) m_samples->retired.push_back(m_samples->whole);
            m_samples->whole = whole;
            m_samples->wholeValid = true;
        }
        ALint attached = 0;
        alGetSourcei(m_source, AL_BUFFER, &attached);
        if (ALuint(attached) != m_samples->whole) {
            alSourceStop(m_source);
            alSourcei(m_source, AL_BUFFER, ALint(m_samples->whole));
            state = AL_INITIAL;
        }
        alSourcei(m_source, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
    }
    if (state != AL_PLAYING) alSourcePlay(m_source);
    return DS_OK;
}

DS_RESULT DS_Buffer::Stop() {
    if (IsPrimary() || m_source == 0) return DS_OK;
    m_device->MakeCurrent();
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) alSourcePause(m_source);
    return DS_OK;
}

DS_RESULT DS_Buffer::SetCurrentPosition(uint32_t position) {
    if (IsPrimary()) return DS_ERR_INVALID_CALL;
    if (position >= GetSize()) return DS_ERR_INVALID_PARAM;
    m_device->MakeCurrent();
    if (m_queue != nullptr) {
        // A jump drops what was queued; playing continues with what is written next.
        if (m_source != 0) {
            alSourceStop(m_source);
            alSourcei(m_source, AL_BUFFER, 0);
        }
        for (const Queue::Region& r : m_queue->queued) alDeleteBuffers(1, &r.buffer);
        m_queue->queued.clear();
        m_queue->written.clear();
        m_queue->end = position;
        return DS_OK;
    }
    EnsureSource();
    if (m_source != 0) alSourcei(m_source, AL_BYTE_OFFSET, ALint(position));
    return DS_OK;
}

DS_RESULT DS_Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    if (IsPrimary()) return DS_ERR_INVALID_CALL;
    uint32_t cursor = 0;
    if (m_queue != nullptr) {
        m_device->MakeCurrent();
        cursor = QueuedCursor();
    } else if (m_source != 0) {
        m_device->MakeCurrent();
        ALint offset = 0;
        alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
        uint32_t size = GetSize();
        cursor = offset > 0 && size > 0 ? uint32_t(offset) % size : 0;
    }
    if (play != nullptr) *play = cursor;
    if (write != nullptr) *write = cursor;
    return DS_OK;
}

DS_RESULT DS_Buffer::GetStatus(uint32_t* status) {
    if (status == nullptr) return DS_ERR_INVALID_PARAM;
    *status = 0;
    if (IsPrimary() || m_source == 0) return DS_OK;
    m_device->MakeCurrent();
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) *status = DS_STATUS_PLAYING | (m_looping ? uint32_t(DS_STATUS_LOOPING) : 0u);
    return DS_OK;
}

DS_RESULT DS_Buffer::SetVolume(int32_t volume) {
    if (!(m_flags & DS_BUFFER_CTRL_VOLUME)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (volume < DS_VOLUME_MIN || volume > DS_VOLUME_MAX) return DS_ERR_INVALID_PARAM;
    m_volume = volume;
    if (m_source != 0) {
        m_device->MakeCurrent();
        alSourcef(m_source, AL_GAIN, GainOf(volume));
    }
    return DS_OK;
}

DS_RESULT DS_Buffer::SetPan(int32_t pan) {
    if (!(m_flags & DS_BUFFER_CTRL_PAN)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (pan < DS_PAN_LEFT || pan > DS_PAN_RIGHT) return DS_ERR_INVALID_PARAM;
    m_pan = pan;
    if (m_source != 0) {
        m_device->MakeCurrent();
        ApplyPan();
    }
    return DS_OK;
}

DS_RESULT DS_Buffer::SetFrequency(uint32_t frequency) {
    if (!(m_flags & DS_BUFFER_CTRL_FREQUENCY)) return DS_ERR_CONTROL_UNAVAILABLE;
    if (frequency != 0 && (frequency < 100 || frequency > 200000)) return DS_ERR_INVALID_PARAM;
    m_frequency = frequency;
    if (m_source != 0) {
        m_device->MakeCurrent();
        alSourcef(m_source, AL_PITCH, frequency == 0 ? 1.0f : float(frequency) / float(m_format.samplesPerSec));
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

DS_RESULT DS_Buffer::GetFrequency(uint32_t* frequency) {
    if (frequency == nullptr) return DS_ERR_INVALID_PARAM;
    *frequency = m_frequency == 0 ? m_format.samplesPerSec : m_frequency;
    return DS_OK;
}
