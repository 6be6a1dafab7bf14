// Our DirectSound 8 stand-in on OpenAL Soft.
//
// The audio back end talks to a sound device through the operations below,
// named and shaped after the DirectSound 8 calls it was written against:
//
//   DS_CreateDevice        the default output device (DirectSoundCreate8)
//   DS_CreateLoopback      a device that mixes only when asked (tests: exact samples)
//   DS_Device              cooperative level, sound buffers, duplicates
//   DS_Buffer              the primary buffer (format, listener) and secondary
//                          PCM buffers: lock/unlock with two regions at the wrap,
//                          play (looping or once), stop, play cursor, status,
//                          volume and pan in hundredths of a decibel, frequency
//   DS_Listener            the 3-D listener: every setting is stored, deferred or
//                          immediate, and applied by CommitDeferredSettings
//
// How buffers play on OpenAL:
//  - Every secondary buffer is a ring of samples, as on the sound card: its
//    samples live in one OpenAL buffer that stays mapped, and each region
//    unlocked is copied into it at once. Playing with the looping flag goes
//    round the ring for ever, replaying whatever it holds: a writer that
//    refills the part behind the play cursor plays seamlessly across the
//    wrap, and one that falls behind (a stalled frame) hears old samples
//    again until it catches up. Playing without the flag stops at the end.
//  - A duplicate shares its original's samples (writes to either are heard
//    by both) with a cursor, volume, pan and frequency of its own.
//  - Volume and pan in hundredths of a decibel: at pan 0 both channels play
//    at the volume; a pan to one side attenuates the other channel by |pan|
//    (-10000 silences it). Mono buffers play through two sources, one on each
//    side of the listener, each with its channel's gain; stereo buffers play
//    their channels straight to the outputs (they have no pan). Frequency sets
//    the pitch relative to the buffer's own sample rate. Positional sound is
//    the engine's work, so OpenAL's distance model is off.
//
// The mapped buffers need OpenAL Soft's buffer mapping (1.19 and later): a
// library without it gives no device.
//
// Results are DS_OK (0) or one of the negative DS_ERR_ codes. Everything runs
// on the caller's thread; OpenAL Soft mixes on its own.
#pragma once
#include <cstdint>

struct Win_Window;

using DS_RESULT = int32_t;

constexpr DS_RESULT DS_MakeError(uint32_t code) { return DS_RESULT(0x88780000u | code); }

constexpr DS_RESULT DS_OK = 0;
constexpr DS_RESULT DS_ERR_OUT_OF_MEMORY = DS_RESULT(0x8007000Eu);
constexpr DS_RESULT DS_ERR_INVALID_PARAM = DS_RESULT(0x80070057u);
constexpr DS_RESULT DS_ERR_ALLOCATED = DS_MakeError(10);
constexpr DS_RESULT DS_ERR_CONTROL_UNAVAILABLE = DS_MakeError(30);
constexpr DS_RESULT DS_ERR_INVALID_CALL = DS_MakeError(50);
constexpr DS_RESULT DS_ERR_PRIORITY_LEVEL_NEEDED = DS_MakeError(70);
constexpr DS_RESULT DS_ERR_BAD_FORMAT = DS_MakeError(100);
constexpr DS_RESULT DS_ERR_UNSUPPORTED = DS_MakeError(110);
constexpr DS_RESULT DS_ERR_NO_DRIVER = DS_MakeError(120);

// Buffer description flags.
enum : uint32_t {
    DS_BUFFER_PRIMARY = 0x1,
    DS_BUFFER_LOC_SOFTWARE = 0x8,
    DS_BUFFER_CTRL_3D = 0x10,
    DS_BUFFER_CTRL_FREQUENCY = 0x20,
    DS_BUFFER_CTRL_PAN = 0x40,
    DS_BUFFER_CTRL_VOLUME = 0x80,
    DS_BUFFER_GET_CURRENT_POSITION2 = 0x10000,
};

// Play flags and status bits.
enum : uint32_t { DS_PLAY_LOOPING = 0x1 };
enum : uint32_t { DS_STATUS_PLAYING = 0x1, DS_STATUS_LOOPING = 0x4 };
// Lock flags.
enum : uint32_t { DS_LOCK_ENTIRE_BUFFER = 0x2 };
// Listener settings: applied at once, or kept until CommitDeferredSettings.
enum : uint32_t { DS_3D_IMMEDIATE = 0, DS_3D_DEFERRED = 1 };

constexpr int32_t DS_VOLUME_MIN = -10000;
constexpr int32_t DS_VOLUME_MAX = 0;
constexpr int32_t DS_PAN_LEFT = -10000;
constexpr int32_t DS_PAN_RIGHT = 10000;
constexpr uint16_t DS_FORMAT_PCM = 1;

struct DS_WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct DS_BufferDesc {
    uint32_t size;  // of this record as the caller knows it
    uint32_t flags;
    uint32_t bufferBytes;  // 0 for the primary buffer
    uint32_t reserved;
    const DS_WaveFormat* format;  // null for the primary buffer
};

class DS_Device;
class DS_Buffer;

// Listener settings, as stored.
struct DS_ListenerState {
    float position[3];
    float velocity[3];
    float front[3];
    float top[3];
    float distanceFactor;
    float dopplerFactor;
    float rolloffFactor;
};

class DS_Listener {
  public:
    DS_RESULT SetPosition(float x, float y, float z, uint32_t apply);
    DS_RESULT SetVelocity(float x, float y, float z, uint32_t apply);
    DS_RESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply);
    DS_RESULT SetDistanceFactor(float factor, uint32_t apply);
    DS_RESULT SetDopplerFactor(float factor, uint32_t apply);
    DS_RESULT SetRolloffFactor(float factor, uint32_t apply);
    DS_RESULT CommitDeferredSettings();
    uint32_t AddRef();
    uint32_t Release();

    // What is in force, and what waits for the next commit.
    const DS_ListenerState& Current() const { return m_current; }
    const DS_ListenerState& Deferred() const { return m_deferred; }

  private:
    friend class DS_Buffer;
    DS_Listener();
    // Deferred settings wait in the second state; immediate ones go to both,
    // so a later commit keeps them.
    template <class F>
    DS_RESULT Apply(uint32_t apply, F set) {
        set(m_deferred);
        if (apply != DS_3D_DEFERRED) set(m_current);
        return DS_OK;
    }

    DS_ListenerState m_current;
    DS_ListenerState m_deferred;
    uint32_t m_refs = 1;
};

// Answers the default output device in *device (null on failure: DS_ERR_NO_DRIVER).
DS_RESULT DS_CreateDevice(DS_Device** device);
// A device that renders only through DS_Device::RenderSamples: stereo float
// frames at the given rate.
DS_RESULT DS_CreateLoopback(uint32_t sampleRate, DS_Device** device);
// Tests: the next DS_CreateDevice fails with DS_ERR_NO_DRIVER.
void DS_FailNextCreate();

class DS_Device {
  public:
    DS_RESULT SetCooperativeLevel(Win_Window* window, uint32_t level);
    DS_RESULT CreateSoundBuffer(const DS_BufferDesc* desc, DS_Buffer** buffer);
    // A new secondary buffer on the original's samples with its own cursor,
    // volume, pan and frequency.
    DS_RESULT DuplicateSoundBuffer(DS_Buffer* original, DS_Buffer** duplicate);
    uint32_t AddRef();
    // The last reference closes the device; its buffers must be released first.
    uint32_t Release();

    // Loopback devices only: mixes frames stereo frames into out (2 floats each).
    bool RenderSamples(float* out, uint32_t frames);
    uint32_t GetSampleRate() const { return m_sampleRate; }
    uint32_t GetCooperativeLevel() const { return m_level; }
    int GetLiveBuffers() const { return m_liveBuffers; }

  private:
    friend class DS_Buffer;
    friend DS_RESULT DS_CreateDevice(DS_Device**);
    friend DS_RESULT DS_CreateLoopback(uint32_t, DS_Device**);
    DS_Device() = default;
    ~DS_Device();
    // OpenAL has one current context per process: every call makes ours current.
    void MakeCurrent() const;

    void* m_alDevice = nullptr;   // ALCdevice
    void* m_alContext = nullptr;  // ALCcontext
    bool m_loopback = false;
    uint32_t m_sampleRate = 0;
    uint32_t m_level = 0;
    uint32_t m_refs = 1;
    int m_liveBuffers = 0;
};

class DS_Buffer {
  public:
    // Primary buffer: the device's output format (only checked: OpenAL mixes
    // in its own). Secondary buffers answer DS_ERR_INVALID_CALL.
    DS_RESULT SetFormat(const DS_WaveFormat* format);
    // Primary buffer with the 3-D flag: its listener (one more reference).
    DS_RESULT GetListener(DS_Listener** listener);

    // The region of bytes from offset, cut at the end of the buffer and
    // continued from its start in the second part (second pointer null and
    // size 0 when it does not wrap).
    DS_RESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                   uint32_t* bytes2, uint32_t flags);
    DS_RESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    DS_RESULT Play(uint32_t reserved, uint32_t priority, uint32_t flags);
    // Halts; Play continues from the same cursor.
    DS_RESULT Stop();
    DS_RESULT SetCurrentPosition(uint32_t position);
    DS_RESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    DS_RESULT GetStatus(uint32_t* status);
    DS_RESULT SetVolume(int32_t volume);
    DS_RESULT SetPan(int32_t pan);
    DS_RESULT SetFrequency(uint32_t frequency);
    DS_RESULT GetVolume(int32_t* volume);
    DS_RESULT GetPan(int32_t* pan);
    DS_RESULT GetFrequency(uint32_t* frequency);
    uint32_t AddRef();
    uint32_t Release();

    uint32_t GetSize() const;
    const DS_WaveFormat& GetFormat() const { return m_format; }

  private:
    friend class DS_Device;
    struct Samples;
    DS_Buffer(DS_Device* device, uint32_t flags, const DS_WaveFormat& format, Samples* samples);
    ~DS_Buffer();
    bool IsPrimary() const { return (m_flags & DS_BUFFER_PRIMARY) != 0; }
    // The sources that play the buffer, made on first need; false when none can be made.
    bool EnsureSources();
    // The channels' gains from the volume and the pan.
    void ApplyLevels();
    int SourceState();

    DS_Device* m_device;
    uint32_t m_flags;
    DS_WaveFormat m_format;
    Samples* m_samples;  // shared with duplicates; null for the primary buffer
    unsigned m_sources[2] = {};  // ALuint: left and right for mono, one for stereo
    int m_sourceCount = 0;
    uint32_t m_restPosition = 0;  // the cursor while nothing plays
    uint32_t m_refs = 1;
    int32_t m_volume = 0;
    int32_t m_pan = 0;
    uint32_t m_frequency = 0;  // 0: the format's own rate
    bool m_looping = false;
    bool m_locked = false;
    DS_Listener* m_listener = nullptr;
};
