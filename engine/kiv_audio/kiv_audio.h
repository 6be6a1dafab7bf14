// KIV_Audio: the engine's sound service.
//
// Every subsystem plays sounds by definition name and addresses a playing
// sound (a voice) only through its integer handle (never 0). KIV_Audio holds
// everything that does not touch the sound device: the level's definitions
// and their name table, the voices, three volume categories, ducking,
// envelopes, exclusive channels, the music stream and the ambient emitters.
// The device work is in the back-end operations that KIV_PCAudio
// (kiv_pc_audio.h) supplies; here they are pure.
//
// Files of this module:
//   kiv_audio.cpp            starting, channels, volumes, update, pause and stop, queries
//   kiv_audio_defs.cpp       definitions: the level's audio chunk and definition files
//   kiv_audio_resource.cpp   WAV files and the streaming of files, sequences and music
//   kiv_audio_emitters.cpp   ambient emitters
//   kiv_pc_audio.cpp         the back end on our DirectSound stand-in
//
// Levels are in dB: 0 is full, -40 and below silent. Objects own sounds
// through callbacks given to Init, so the audio system needs nothing of the
// game's object class: each voice holds one reference on its owner from its
// start until it is freed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/containers/kiv_hashtable.h"
#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_use_counted.h"
#include "engine/math/kiv_matrix.h"

struct Win_Window;
struct BIG_Loader;
struct KIV_SharedState;
struct KIV_FileSystem;
class KIV_Stream;
class KIV_AmbientEmitterSet;

// The engine's report hook: warnings are handed here and ignored. Tests
// install a hook to see them.
void KIV_DebugReport(uint32_t channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
using KIV_ReportHook = void (*)(const char* text);
void KIV_SetReportHook(KIV_ReportHook hook);

// --- Definitions ------------------------------------------------------------------------

// Definition flags.
enum : uint32_t {
    KIV_DEF_ONE_PER_OWNER = 0x1,
    KIV_DEF_RESTART_ON_OWNER = 0x2,
    KIV_DEF_DIRECTIONAL = 0x4,
    KIV_DEF_STREAMED = 0x40,
    KIV_DEF_SPEECH = 0x200,
    KIV_DEF_SPEECH_AT_POSITION = 0x400,
    KIV_DEF_CHANNEL_FIRST = 0x800,  // 0x800 ... 0x8000: exclusive channels 0 to 4
    KIV_DEF_CHANNEL_MASK = 0xF800,
    KIV_DEF_IN_MEMORY = 0x10000,  // sample data stays in memory (sequences)
    KIV_DEF_NEVER_PAUSED = 0x20000,
    KIV_DEF_ENVELOPE = 0x200000,
    KIV_DEF_SECOND_PARAMS = 0x400000,
    KIV_DEF_DUCKS = 0x800000,
    KIV_DEF_SEQUENCE = 0x1000000,
    KIV_DEF_MUSIC = 0x2000000,
    KIV_DEF_MUSIC_ENDING = 0x8000000,
    KIV_DEF_CHAINED = 0x10000000,
    KIV_DEF_BUFFER_IN_USE = 0x20000000,
    KIV_DEF_CALLER_STREAM = 0x40000000,
};

constexpr uint32_t KIV_AUDIO_NAME_SIZE = 32;
constexpr uint32_t KIV_AUDIO_BASE_RECORD_SIZE = 252;  // the stored record of a level chunk
constexpr uint32_t KIV_AUDIO_STREAM_NAME_SIZE = 128;

struct KIV_WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    uint8_t extra[2];
};
static_assert(sizeof(KIV_WaveFormat) == 20);

// A sound definition. Its first 252 bytes are laid out as the stored record
// (name at 0, flags 32, priority 36, volume 40, pitch variation 44, distances
// 48, envelope 56, second parameter set 80, ducking 112, intro 124, outro
// 156, next sound 188, wave format 220, data size 240, length 244, data word
// 248); then the streamed part of a chunk record, and what the run time keeps.
struct KIV_AudioDefinition {
    char name[KIV_AUDIO_NAME_SIZE];
    uint32_t flags;
    int32_t priority;
    float volume;  // dB
    float pitchVariation;
    float minDistance;
    float maxDistance;
    float envelope[6];  // delay, attack, hold, decay, release (s), sustain level (0..1)
    uint32_t secondParams[8];
    float duck[3];  // depth (dB), attack, release (s)
    char intro[KIV_AUDIO_NAME_SIZE];
    char outro[KIV_AUDIO_NAME_SIZE];
    char next[KIV_AUDIO_NAME_SIZE];
    KIV_WaveFormat format;
    uint32_t dataSize;  // bytes
    uint32_t length;    // samples
    uint32_t dataWord;  // stored: nonzero when data exists
    // Streamed definitions of a level chunk.
    char streamName[KIV_AUDIO_STREAM_NAME_SIZE];
    uint32_t followCount;
    // Run time.
    uint8_t* data;                          // samples; a streamed WAV definition: its file name
    char (*followNames)[KIV_AUDIO_NAME_SIZE];  // followCount names (chunk: after the record)
    int32_t firstFollow;                    // definition files: first follow-on record, -1 none
};
static_assert(offsetof(KIV_AudioDefinition, format) == 220);
static_assert(offsetof(KIV_AudioDefinition, dataWord) == 248);
static_assert(offsetof(KIV_AudioDefinition, streamName) == KIV_AUDIO_BASE_RECORD_SIZE);
static_assert(offsetof(KIV_AudioDefinition, followCount) == 380);

// What LoadDefinitionFile builds from an audio definition file.
constexpr uint32_t KIV_AUDIO_MAX_FOLLOW_RECORDS = 10000;
struct KIV_AudioNameEntry {
    char path[256];
    char folder[256];
    char baseName[64];
};
static_assert(sizeof(KIV_AudioNameEntry) == 576);

struct KIV_AudioDefinitionFile {
    uint8_t* stream;  // the opcode stream ("audio def file")
    uint32_t streamSize;
    KIV_AudioDefinition* groups;   // groupCount records ("group list")
    KIV_AudioDefinition* definitions;  // definitionCount records ("def list")
    KIV_AudioNameEntry* names;     // one per definition ("aud name list")
    // At most KIV_AUDIO_MAX_FOLLOW_RECORDS each: as many records as the stream
    // can name, and one start per definition and one more.
    char (*followRecords)[KIV_AUDIO_NAME_SIZE];
    int32_t* firstFollow;
    uint32_t followCount;
    uint32_t definitionCount;
    uint32_t groupCount;
    uint32_t reserved;
};
// Frees what LoadDefinitionFile allocated and zeroes the record.
void KIV_FreeDefinitionFile(KIV_AudioDefinitionFile* file);
// The defaults of a definition: all zero but priority 15 and distances 20 and 500.
void KIV_InitDefinition(KIV_AudioDefinition* definition);

// --- Voices -----------------------------------------------------------------------------

enum : uint32_t {
    KIV_VOICE_2D = 0x1,
    KIV_VOICE_OWNER_FIXED = 0x2,
    KIV_VOICE_OWNER_REF = 0x4,
    KIV_VOICE_FOLLOWS_OWNER = 0x8,
    KIV_VOICE_POSITIONAL = 0x10,
    KIV_VOICE_LOOPING = 0x20,
    KIV_VOICE_STOPPED = 0x40,
    KIV_VOICE_ON_OBJECT = 0x80,
    KIV_VOICE_AT_POSITION = 0x100,
    KIV_VOICE_STARTED_2D = 0x200,
    KIV_VOICE_PAUSED_RANGE = 0x800,
    KIV_VOICE_PAUSED = 0x1000,
    KIV_VOICE_PAUSED_ALL = 0x2000,
    KIV_VOICE_PAUSED_HANDLE = 0x4000,
    KIV_VOICE_COUNTED = 0x8000,
    KIV_VOICE_JUST_STARTED = 0x4000000,
    KIV_VOICE_NEVER_PAUSED = 0x8000000,
    KIV_VOICE_FINISHED = 0x20000000,
    KIV_VOICE_HAS_BUFFER = 0x80000000,
};

// Streaming state flags.
enum : uint32_t {
    KIV_STREAM_STATE_PRIMED = 0x04,
    KIV_STREAM_STATE_CONTINUES = 0x80,
    KIV_STREAM_STATE_ENDING = 0x800,
    KIV_STREAM_STATE_SILENCE_DONE = 0x1000,
};

struct KIV_AudioStreamState {
    uint32_t flags;
    uint32_t reserved;
    KIV_AudioDefinition* follow;   // segment or body whose file opens when the current one runs out
    KIV_AudioDefinition* current;  // segment (or intro, body, outro) now being read
    uint32_t chunkSize;            // bytes; the voice buffer's size
    KIV_Stream* stream;
    uint32_t writeOffset;
    uint32_t silence;  // bytes of silence written after the source ended
    uint32_t lastCursor;
    uint32_t bytesPlayed;
};

struct KIV_AudioVoice {
    uint32_t flags;
    int32_t handle;
    void* owner;
    KIV_AudioDefinition* definition;
    float definitionVolume;  // dB
    float voiceVolume;       // dB
    uint32_t baseFrequency;
    uint32_t frequency;
    float position[3];
    float velocity[3];
    float orientation[4];
    float duckAmount;  // dB, 0 .. the definition's duck depth
    void* buffer;      // the back end's sound buffer
    float distance;
    KIV_AudioStreamState stream;
    float releaseRemaining;
    float envelopeLevel;  // dB
    float envelopeTime;
};

// --- Callbacks into the game ------------------------------------------------------------

using KIV_OwnerInfoFunc = void (*)(void* owner, float* position, float* velocity, uint32_t* handle);
using KIV_OwnerOrientationFunc = void (*)(void* owner, const float* position, float* x, float* y, float* z,
                                          float* value);
using KIV_OwnerAliveFunc = bool (*)(void* owner);
using KIV_OwnerAddRefFunc = void* (*)(void* owner);
using KIV_OwnerReleaseFunc = void (*)(void* owner);
using KIV_ListenerObjectFunc = bool (*)(void* owner);
using KIV_SubtitleFunc = void (*)(const char* soundName, int speechAtPosition);
using KIV_OwnerVisitor = void (*)(void* owner);

// --- The service ------------------------------------------------------------------------

constexpr int KIV_AUDIO_CHANNELS = 5;
constexpr float KIV_AUDIO_SILENT_DB = -40.0f;

class KIV_Audio {
  public:
    KIV_Audio();
    KIV_Audio(const KIV_Audio&) = delete;
    KIV_Audio& operator=(const KIV_Audio&) = delete;

    // --- Voice operations (the back end supplies the device work) ---
    virtual void FillVoiceBuffer(KIV_AudioVoice* voice) = 0;
    virtual uint32_t GetVoicePlayPosition(KIV_AudioVoice* voice) = 0;
    // Length in samples / the voice's frequency, seconds.
    virtual float GetVoiceDuration(KIV_AudioVoice* voice);
    virtual void FreeVoice(KIV_AudioVoice* voice);
    virtual float ComputeVoiceVolume(KIV_AudioVoice* voice);
    virtual KIV_Stream* GetVoiceStream(KIV_AudioVoice* voice) = 0;
    // False when the voice was culled.
    virtual bool UpdateVoice3D(KIV_AudioVoice* voice, const float* position) = 0;
    virtual void UpdateVoiceEnvelope(KIV_AudioVoice* voice, float dt);
    virtual void SetVoiceVelocity(KIV_AudioVoice* voice, const float* velocity) = 0;
    virtual void SetVoiceFrequency(KIV_AudioVoice* voice, uint32_t hz) = 0;
    virtual bool IsVoicePlaying(KIV_AudioVoice* voice) = 0;
    virtual void StartVoice(KIV_AudioVoice* voice, bool restart) = 0;
    virtual void StopVoice(KIV_AudioVoice* voice, bool immediate) = 0;
    virtual bool CreateVoice(KIV_AudioDefinition* definition, int32_t slot, float db, uint32_t hz, bool loop,
                             KIV_AudioVoice* voice, const float* position, bool counted) = 0;
    virtual void ResumeVoice(KIV_AudioVoice* voice) = 0;
    virtual void PauseVoice(KIV_AudioVoice* voice) = 0;
    virtual void SetVoiceVolume(KIV_AudioVoice* voice, float db) = 0;
    virtual void SetVoiceOrientation(KIV_AudioVoice* voice, const float* orientation) = 0;
    virtual void Apply3DSetting(int32_t setting) = 0;
    virtual void ApplyRolloffFactor(float factor) = 0;
    virtual bool Supports3D() = 0;
    virtual bool SupportsOrientation() = 0;

    // --- Raw starts (no channel arbitration); answer the handle or 0 ---
    virtual int32_t StartSoundOnObject(const char* name, void* owner, bool loop, int32_t slot);
    virtual int32_t StartSoundAt(const char* name, const float* position, void* owner, bool loop, int32_t slot);
    virtual int32_t StartSound2D(const char* name, void* owner, bool loop, int32_t slot);
    // The fourth argument is the slot when no name is given; its low byte
    // also says whether the music keeps playing through a pause-all.
    virtual int32_t StartMusicStream(const char* name, void* owner, bool loop, int32_t slotOrKeep);

    virtual ~KIV_Audio();
    virtual void* GetDevice() = 0;
    // One user fewer; the last destroys the service.
    virtual void Release() = 0;
    // Eleven settings: slots to allocate now (0: when a chunk arrives), the
    // listener's distance factor, the owner callbacks, one ignored value, the
    // listener-object and subtitle callbacks, and the window. A second call
    // answers true at once.
    virtual bool Init(uint32_t slotCount, float distanceFactor, KIV_OwnerInfoFunc ownerInfo,
                      KIV_OwnerOrientationFunc ownerOrientation, KIV_OwnerAliveFunc ownerAlive,
                      KIV_OwnerAddRefFunc addOwnerRef, KIV_OwnerReleaseFunc releaseOwner, uintptr_t ignored,
                      KIV_ListenerObjectFunc isListenerObject, KIV_SubtitleFunc subtitle, Win_Window* window);
    // A WAV file into an empty definition slot.
    virtual bool LoadResource(const char* fileName, KIV_AudioDefinition* definition, int32_t slot);
    virtual void UnloadResource(int32_t slot);
    // The level's audio chunk (tag 0xDEAFDEAF) from the loader's stream.
    virtual void LoadDefinitionsChunk(BIG_Loader* loader, uint32_t size) = 0;
    // Stops and frees everything of the level.
    virtual void GlobalReset();
    // Linear levels 0..1 for the three categories.
    virtual void SetSfxVolume(float level);
    virtual void SetMusicVolume(float level);
    virtual void SetSpeechVolume(float level);
    virtual void SetTimeScale(float scale);
    virtual float GetSfxVolume();
    virtual float GetMusicVolume();
    virtual float GetSpeechVolume();
    virtual void Reserved42() = 0;
    // Stops every sound; the music stream too when all is set.
    virtual void StopAll(bool all);
    // 0 dB at or below lo, -40 dB at or above hi, a cubic curve between.
    virtual float AttenuationCurve(float value, float lo, float hi);
    virtual bool Is3DEnabled();
    virtual bool IsOrientationEnabled();
    virtual void Enable3D(bool enable);
    virtual void EnableOrientation(bool enable);
    // Plays the caller's stream of PCM (the movie player's sound).
    virtual int32_t PlayExternalStream(KIV_Stream* stream, uint32_t channels, uint32_t sampleRate, uint32_t bits);
    // Starts with exclusive-channel arbitration; the channel records the
    // caller's channel handle when one is given.
    virtual int32_t PlaySound(const char* name, void* owner, bool loop, int32_t ignored, int32_t slot,
                              int32_t channelHandle);
    virtual int32_t PlaySoundAuto(const char* name, void* owner, bool loop, int32_t ignored, int32_t slot);
    virtual int32_t PlaySoundAt(const char* name, const float* position, void* owner, bool loop, int32_t ignored,
                                int32_t slot, int32_t channelHandle);
    virtual int32_t PlaySound2D(const char* name, void* owner, bool loop, int32_t ignored, int32_t slot,
                                int32_t channelHandle);
    virtual int32_t PlayMusicStream(const char* name, void* owner, bool loop, bool keepThroughPause);
    // Stops the sound and clears the handle.
    virtual void StopSound(int32_t* handle, bool immediate);
    virtual bool IsPlaying(int32_t handle);
    virtual void PauseSound(int32_t handle, bool all, bool outOfRange);
    virtual void ResumeSound(int32_t handle, bool all, bool outOfRange);
    virtual const char* GetSoundName(int32_t handle);
    virtual uint32_t GetStreamBytesPlayed(int32_t handle);
    virtual void SetSoundFrequency(int32_t handle, uint32_t hz);
    virtual void ShiftSoundFrequency(int32_t handle, int32_t hz);
    virtual void SetSoundGain(int32_t handle, float db);
    virtual float GetSoundDuration(int32_t handle);
    virtual float GetDefinitionDuration(const char* name, int32_t slot);
    virtual KIV_AudioDefinition* GetDefinition(const char* name, int32_t slot);
    virtual int32_t GetLastDefinitionIndex();
    virtual float GetDefinitionVolume(const char* name, int32_t slot);
    virtual float GetSoundDefinitionVolume(int32_t handle);
    virtual void ForEachSoundOwner(KIV_OwnerVisitor visitor);
    virtual void GetListenerPosition(float* position) = 0;
    virtual void StopDefinitionOnOwner(int32_t slot, void* owner);
    virtual void StopOwnerSounds(void* owner);
    virtual void Set3DSetting(int32_t setting);
    virtual void SetRolloffFactor(float factor);
    virtual void SetDopplerFactor(float factor) = 0;
    virtual void Update(const KIV_Matrix* listener, float dt, bool commit);
    virtual bool LoadDefinitionFile(const char* path, KIV_AudioDefinitionFile* out);
    virtual void InitDefinition(KIV_AudioDefinition* definition);
    virtual int32_t AddEmitter(bool world, const float* position, bool positionalPlayback);
    virtual void RemoveEmitter(int32_t* id);
    virtual void AddEmitterLoop(int32_t id, const char* name);
    virtual void AddEmitterOneShot(int32_t id, const char* name);
    virtual void SetEmitterDelays(int32_t id, float minimum, float maximum);
    virtual void SetEmitterRange(int32_t id, float minimum, float maximum);

    // --- Queries of the state (not operations of the table) ---
    uint32_t GetDefinitionCount() const { return m_definitionCount; }
    KIV_AudioDefinition* GetSlot(int32_t slot) const {
        return slot >= 0 && uint32_t(slot) < m_definitionCount && m_definitions != nullptr ? m_definitions[slot]
                                                                                             : nullptr;
    }
    uint32_t GetVoiceCount() { return m_voices.GetCount(); }
    KIV_AudioVoice* FindVoice(int32_t handle);
    int32_t GetMusicHandle() const { return m_musicHandle; }
    KIV_AudioDefinition* GetPendingMusic() const { return m_pendingMusic; }
    KIV_AmbientEmitterSet* GetEmitters() const { return m_emitters; }
    float GetDuckingOffset() const { return m_duckingOffset; }
    int32_t GetChannelHandle(int channel) const { return m_channels[channel]; }
    int32_t GetPauseAllCount() const { return m_globalPauseCount; }
    float GetTimeScale() const { return m_timeScale; }
    bool IsInitialised() const { return m_initialised != 0; }
    // Sounds started since the process began (the debug channel reports it).
    static uint32_t GetStartCount() { return s_startCount; }
    // Tests: the next handle to be issued.
    void SetNextHandle(int32_t handle) { m_nextHandle = handle; }

  protected:
    friend class KIV_AmbientEmitterSet;

    // The slot of the name (or the slot given when there is none), -1 when
    // unknown; reports unknown names.
    int32_t ResolveSlot(const char* name, int32_t slot, bool report);
    int32_t LookupSlot(const char* name);
    KIV_AudioDefinition* LookupDefinitionQuiet(const char* name);
    int32_t IssueHandle();
    KIV_AudioVoice* TakeVoice(KIV_AudioDefinition* definition);
    uint32_t RandomizeFrequency(const KIV_AudioDefinition* definition);
    float CategoryVolume(const KIV_AudioDefinition* definition) const;
    int32_t StartCommon(const char* name, const float* position, void* owner, bool loop, int32_t slot,
                        uint32_t kind);
    int32_t PlayOnChannel(const char* name, const float* position, void* owner, bool loop, int32_t slot,
                          int32_t channelHandle, uint32_t kind);
    void UpdateOwnerPosition(KIV_AudioVoice* voice);
    void UpdateVoice(KIV_AudioVoice* voice);
    // Moves the duck of a ducking voice; answers true while it is not back at 0.
    bool StepDuck(KIV_AudioVoice* voice, bool releasing);
    void StopVoiceInternal(KIV_AudioVoice* voice, bool immediate);
    void RefreshVolumes();
    void SetCategory(float* category, float level);
    uint32_t ScaledFrequency(const KIV_AudioVoice* voice, uint32_t hz) const;
    void RestartChained(KIV_AudioVoice* voice);
    void FreeDefinitionTable();

    // Streaming (kiv_audio_resource.cpp), used by the back end.
    void PrimeStream(KIV_AudioVoice* voice);
    void AdvanceSequence(KIV_AudioVoice* voice);
    bool ReadStreamInto(KIV_AudioVoice* voice, uint32_t offset, uint8_t* region, uint32_t length);
    void ResolveNextSegment(KIV_AudioVoice* voice);
    // Opens a file stream on the data folder's file; false for names that
    // leave the data folder.
    bool OpenStreamFile(KIV_Stream* stream, const char* name, uint32_t mode, bool reset);

    KIV_FileSystem* m_fileSystem = nullptr;
    KIV_SharedState* m_sharedState = nullptr;
    uint8_t m_initialised = 0;
    float m_timeScale = 1.0f;
    float m_sfxVolume = 0.0f;
    float m_musicVolume = 0.0f;
    float m_speechVolume = 0.0f;
    float m_duckingOffset = 0.0f;
    KIV_List m_voices;
    KIV_PoolDesc* m_voicePool = nullptr;
    int32_t m_nextHandle = 1;
    int32_t m_channels[KIV_AUDIO_CHANNELS] = {};
    KIV_OwnerInfoFunc m_ownerInfo = nullptr;
    KIV_OwnerAliveFunc m_ownerAlive = nullptr;
    KIV_OwnerAddRefFunc m_addOwnerRef = nullptr;
    KIV_OwnerReleaseFunc m_releaseOwner = nullptr;
    KIV_OwnerOrientationFunc m_ownerOrientation = nullptr;
    KIV_ListenerObjectFunc m_isListenerObject = nullptr;
    KIV_SubtitleFunc m_subtitle = nullptr;
    int32_t m_3dSetting = 0;
    uint8_t m_3dEnabled = 0;
    uint8_t m_orientationEnabled = 0;
    KIV_AmbientEmitterSet* m_emitters = nullptr;
    uint32_t m_definitionCount = 0;
    uint8_t m_definitionsFromChunk = 0;
    KIV_AudioDefinition** m_definitions = nullptr;
    uint32_t m_chunkWord = 0;
    KIV_AudioVoice* m_musicVoice = nullptr;
    KIV_AudioDefinition* m_pendingMusic = nullptr;
    int32_t m_musicHandle = 0;
    float m_lastDt = 0.0f;
    KIV_HashTable* m_nameTable = nullptr;
    uint8_t* m_nameTableImage = nullptr;
    int32_t m_globalPauseCount = 0;
    // The shared record PlayExternalStream builds.
    KIV_AudioDefinition m_externalDefinition{};

    static inline uint32_t s_startCount = 0;
};
