// The audio system: starting sounds, exclusive channels, volumes, ducking,
// envelopes, the per-frame update, pausing and stopping, and the queries.
#include "engine/kiv_audio/kiv_audio.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_memory.h"
#include "engine/core/kiv_random.h"
#include "engine/core/kiv_shared.h"
#include "engine/kiv_audio/kiv_audio_emitters.h"
#include "engine/streams/kiv_stream.h"

namespace {

constexpr uint32_t kVoicesPerBlock = 20;
// KIV_VOICE_PAUSED is the actual paused state and the other three record why a voice was paused.
// StopVoiceInternal clears all four together, so a stopped voice keeps no leftover hold.
constexpr uint32_t kPauseReasons =
    KIV_VOICE_PAUSED_RANGE | KIV_VOICE_PAUSED | KIV_VOICE_PAUSED_ALL | KIV_VOICE_PAUSED_HANDLE;
constexpr uint32_t kVoiceExternal = 0x10000;  // a caller's stream (PlayExternalStream)

KIV_ReportHook g_reportHook = nullptr;

// Picks out the voices that the frame update has to feed. For these, UpdateVoice decides when they
// have finished; a voice of another kind is finished once IsVoicePlaying says no.
bool StreamsOrSequence(const KIV_AudioDefinition* d) {
    return (d->flags & (KIV_DEF_STREAMED | KIV_DEF_SEQUENCE)) != 0;
}

// value moved by step towards target without passing it.
float MoveTowards(float value, float target, float step) {
    // The step has to be zero or more, since its direction comes from comparing value with target.
    // From 0 towards -12 with step 2.4 the second branch gives max(-2.4, -12) = -2.4.
    if (value < target) return std::fmin(value + step, target);
    return std::fmax(value - step, target);
}

}  // namespace

void KIV_DebugReport(uint32_t, const char* format, ...) {
    // With no hook set the message is dropped before any formatting is done. Longer messages are
    // cut to 511 characters plus the terminator by vsnprintf.
    if (g_reportHook == nullptr || format == nullptr) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_reportHook(text);
}

void KIV_SetReportHook(KIV_ReportHook hook) { g_reportHook = hook; }

// --- Construction --------------------------------------------------------------------------

KIV_Audio::KIV_Audio() {
    m_fileSystem = KIV_FileSystem::Acquire();
    m_sharedState = KIV_SharedState::Acquire();
    m_emitters = new KIV_AmbientEmitterSet(this);
}

KIV_Audio::~KIV_Audio() {
    // The emitter set was built with a pointer to this object, so it goes first, while the voice
    // pool and the shared services still exist.
    delete m_emitters;
    m_emitters = nullptr;
    if (m_voicePool != nullptr) KIV_Memory::Global().DestroyPool(m_voicePool);
    KIV_SharedState::Release(m_sharedState);
    KIV_FileSystem::Release(m_fileSystem);
}

bool KIV_Audio::Init(uint32_t slotCount, float, KIV_OwnerInfoFunc ownerInfo, KIV_OwnerOrientationFunc ownerOrientation,
                     KIV_OwnerAliveFunc ownerAlive, KIV_OwnerAddRefFunc addOwnerRef, KIV_OwnerReleaseFunc releaseOwner,
                     uintptr_t, KIV_ListenerObjectFunc isListenerObject, KIV_SubtitleFunc subtitle, Win_Window*) {
    // A second call changes nothing and still reports success; the callbacks of the first call
    // stay in force.
    if (m_initialised) return true;
    m_ownerInfo = ownerInfo;
    m_ownerOrientation = ownerOrientation;
    m_ownerAlive = ownerAlive;
    m_addOwnerRef = addOwnerRef;
    m_releaseOwner = releaseOwner;
    m_isListenerObject = isListenerObject;
    m_subtitle = subtitle;
    m_timeScale = 1.0f;
    // Volumes are in decibels, so 0 means unattenuated, not silent.
    m_sfxVolume = m_musicVolume = m_speechVolume = 0.0f;
    m_duckingOffset = 0.0f;
    m_3dEnabled = Supports3D() ? 1 : 0;
    m_orientationEnabled = SupportsOrientation() ? 1 : 0;
    // With a slot count of 0 no table is made and StartCommon refuses every sound started by name
    // or slot.
    if (slotCount != 0) {
        size_t bytes = size_t(slotCount) * sizeof(KIV_AudioDefinition*);
        m_definitions = static_cast<KIV_AudioDefinition**>(
            KIV_Memory::Global().Alloc(KIV_MEM_AUDIO, bytes, 3, "audio definition list"));
        // An empty slot is a null pointer. StartCommon and PlayOnChannel test for that before they
        // use a definition.
        std::memset(m_definitions, 0, bytes);
        m_definitionCount = slotCount;
    }
    Set3DSetting(0);
    m_initialised = 1;
    return true;
}

// --- Names, slots and handles ----------------------------------------------------------------

int32_t KIV_Audio::LookupSlot(const char* name) {
    return m_nameTable != nullptr ? KIV_HashTable::FindIndex(name, m_nameTable) : -1;
}

// Turns a name or a slot into a checked slot. A name wins over the slot passed with it. The
// unsigned comparison rejects negative slots too: -1 becomes 4294967295, which is beyond any
// table. The result is -1 on failure, with a message only if report is set.
int32_t KIV_Audio::ResolveSlot(const char* name, int32_t slot, bool report) {
    if (name != nullptr) slot = LookupSlot(name);
    if (uint32_t(slot) >= m_definitionCount) {
        if (report) KIV_DebugReport(0, "Audio : %s not found", name != nullptr ? name : "");
        return -1;
    }
    return slot;
}

// For callers that merely probe for a sound: a null or empty name and an unknown one both give
// null, with nothing reported.
KIV_AudioDefinition* KIV_Audio::LookupDefinitionQuiet(const char* name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    return GetSlot(ResolveSlot(name, -1, false));
}

// Handles count upwards from 1, and 0 is kept free to mean "no sound". GlobalReset leaves the
// counter alone, so a handle kept from an earlier level does not soon match a new voice.
int32_t KIV_Audio::IssueHandle() {
    int32_t handle = m_nextHandle != 0 ? m_nextHandle : 1;
    // Counting on in 32 bits: after -1 comes 1, never 0.
    int32_t next = int32_t(uint32_t(handle) + 1u);
    m_nextHandle = next != 0 ? next : 1;
    return handle;
}

KIV_AudioVoice* KIV_Audio::FindVoice(int32_t handle) {
    // A voice whose handle was passed on to its follower holds 0 until it is freed. Without this
    // test a caller's empty handle could match it.
    if (handle == 0) return nullptr;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (v->handle == handle) return v;
    return nullptr;
}

// Takes a cleared voice from the pool and links it at the tail of the voice list. The pool is made
// on first use, and again after GlobalReset has destroyed it. From here on the voice must be given
// back through FreeVoice, including when starting it fails.
KIV_AudioVoice* KIV_Audio::TakeVoice(KIV_AudioDefinition* definition) {
    if (m_voicePool == nullptr)
        m_voicePool = KIV_Memory::Global().CreatePool(kVoicesPerBlock, nullptr, "new", sizeof(KIV_AudioVoice), 3,
                                                      KIV_POOL_PRIVATE);
    auto* v = static_cast<KIV_AudioVoice*>(KIV_Pool::AllocItem(m_voicePool));
    // Every later step counts on zeroed fields: no owner, no handle, no flags, and 0 dB for the
    // voice's own gain, envelope and duck.
    std::memset(static_cast<void*>(v), 0, sizeof(*v));
    v->definition = definition;
    m_voices.AddTail(v);
    return v;
}

// Picks a playback rate around the definition's own. The range reaches twice as far up as down:
// 22050 Hz with a variation of 1 gives 19293.75 to 27562.5, and a random value of 16384 lands
// halfway, at 23428. A variation of 0 or less, or NaN, returns the plain rate.
uint32_t KIV_Audio::RandomizeFrequency(const KIV_AudioDefinition* d) {
    uint32_t f = d->format.samplesPerSec;
    float v = d->pitchVariation;
    if (!(v > 0.0f)) return f;
    float lo = float(f) * (1.0f - v / 8.0f);
    float hi = float(f) * (1.0f + v / 4.0f);
    float r = lo + float(KIV_RandValue()) * (hi - lo) / 32768.0f;
    // A variation beyond 8 would ask for a negative rate.
    return r > 0.0f && r < 4294967040.0f ? uint32_t(r) : 0;
}

// Applies the time scale to a rate, except for music, which keeps its pitch when game time slows.
// At a scale of 0.5, 22050 Hz becomes 11025. Callers keep the unscaled rate in v->frequency, so
// successive scales do not compound.
uint32_t KIV_Audio::ScaledFrequency(const KIV_AudioVoice* v, uint32_t hz) const {
    if (v->definition->flags & KIV_DEF_MUSIC) return hz;
    return uint32_t(std::lround(double(hz) * double(m_timeScale)));
}

// --- Starting --------------------------------------------------------------------------------

int32_t KIV_Audio::StartCommon(const char* name, const float* position, void* owner, bool loop, int32_t slot,
                               uint32_t kind) {
    if (m_definitionCount == 0 || m_definitions == nullptr) return 0;
    slot = ResolveSlot(name, slot, true);
    if (slot < 0) return 0;
    KIV_AudioDefinition* def = m_definitions[slot];
    if (def == nullptr) return 0;
    // For such a definition, an unfinished voice with the same owner either answers the request
    // with its own handle or, with the restart flag, is stopped at once to make way. Finished
    // voices are passed over, as they may linger only to release their duck.
    if ((def->flags & KIV_DEF_ONE_PER_OWNER) && (kind == KIV_VOICE_ON_OBJECT || owner != nullptr)) {
        KIV_ListIterator it;
        for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
             v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it))) {
            if (v->definition != def || v->owner != owner || (v->flags & KIV_VOICE_FINISHED)) continue;
            if (!(def->flags & KIV_DEF_RESTART_ON_OWNER)) return v->handle;
            StopVoiceInternal(v, true);
        }
    }
    if (!m_initialised) return 0;
    // A sound on an object follows that object: without one there is nothing to place it.
    if (kind == KIV_VOICE_ON_OBJECT && owner == nullptr) {
        KIV_DebugReport(0, "Audio : %s started on no object", def->name);
        return 0;
    }

    KIV_AudioVoice* v = TakeVoice(def);
    if (kind == KIV_VOICE_ON_OBJECT)
        v->flags = KIV_VOICE_POSITIONAL | KIV_VOICE_FOLLOWS_OWNER | KIV_VOICE_OWNER_REF;
    else if (kind == KIV_VOICE_AT_POSITION)
        v->flags = KIV_VOICE_POSITIONAL;
    else
        v->flags = KIV_VOICE_2D;
    v->definitionVolume = def->volume;
    // The base rate keeps the randomised value, so a later ShiftSoundFrequency is measured from
    // what this voice really started with.
    v->baseFrequency = v->frequency = RandomizeFrequency(def);
    if (kind == KIV_VOICE_AT_POSITION && position != nullptr) std::memcpy(v->position, position, sizeof(v->position));
    if (owner != nullptr) {
        v->owner = owner;
        // An owner given to a positioned or 2D sound is recorded without making the voice follow
        // it. The reference flag is still needed, because FreeVoice releases the owner only when
        // it is set.
        if (kind != KIV_VOICE_ON_OBJECT) v->flags |= KIV_VOICE_OWNER_FIXED | KIV_VOICE_OWNER_REF;
        if (m_addOwnerRef != nullptr) m_addOwnerRef(owner);
    }
    // Must come before CreateVoice, which is handed v->position; otherwise a sound on an object
    // would be created at the zeroed position.
    if (kind != KIV_VOICE_STARTED_2D) UpdateOwnerPosition(v);

    float volume = ComputeVoiceVolume(v);
    uint32_t hz = ScaledFrequency(v, v->frequency);
    v->handle = IssueHandle();
    bool counted = kind != KIV_VOICE_STARTED_2D;
    // On failure FreeVoice undoes everything done so far: the owner reference, the list link and
    // the pool item. The handle already issued is simply skipped.
    if (!CreateVoice(def, slot, volume, hz, loop, v, v->position, counted)) {
        FreeVoice(v);
        return 0;
    }
    if (def->flags & KIV_DEF_NEVER_PAUSED) v->flags |= KIV_VOICE_NEVER_PAUSED;
    // RestartChained reads this flag later to start the follow-on sound in the same way.
    v->flags |= kind;
    ++s_startCount;
    return v->handle;
}

int32_t KIV_Audio::StartSoundOnObject(const char* name, void* owner, bool loop, int32_t slot) {
    return StartCommon(name, nullptr, owner, loop, slot, KIV_VOICE_ON_OBJECT);
}

int32_t KIV_Audio::StartSoundAt(const char* name, const float* position, void* owner, bool loop, int32_t slot) {
    return StartCommon(name, position, owner, loop, slot, KIV_VOICE_AT_POSITION);
}

int32_t KIV_Audio::StartSound2D(const char* name, void* owner, bool loop, int32_t slot) {
    return StartCommon(name, nullptr, owner, loop, slot, KIV_VOICE_STARTED_2D);
}

// Puts the exclusive channels in front of the Start functions. A definition with a channel bit can
// play only if the channel is idle or holds a sound of lower priority; equal priority keeps the
// one playing, and the caller gets that sound's handle back. Definitions without a channel bit go
// straight to starting.
int32_t KIV_Audio::PlayOnChannel(const char* name, const float* position, void* owner, bool loop, int32_t slot,
                                 int32_t channelHandle, uint32_t kind) {
    if (m_definitionCount == 0 || m_definitions == nullptr) return 0;
    int32_t resolved = ResolveSlot(name, slot, true);
    if (resolved < 0) return 0;
    KIV_AudioDefinition* def = m_definitions[resolved];
    if (def == nullptr) return 0;
    int channel = -1;
    // The lowest set bit names the channel, counted from bit 11: bit 11 is channel 0 and bit 13 is
    // channel 2. The test for zero is required, as __builtin_ctz is undefined for 0.
    if (uint32_t bits = def->flags & KIV_DEF_CHANNEL_MASK) channel = __builtin_ctz(bits) - 11;
    if (channel >= 0 && m_channels[channel] != 0) {
        KIV_AudioVoice* playing = IsPlaying(m_channels[channel]) ? FindVoice(m_channels[channel]) : nullptr;
        // Priorities are signed: a negative priority is below every positive one.
        if (playing != nullptr && playing->definition->priority >= def->priority) return m_channels[channel];
        // A non-immediate stop, so the displaced sound may still be in the voice list when the new
        // one starts. StopSound also zeroes the channel entry if it finds the voice.
        StopSound(&m_channels[channel], false);
    }
    int32_t handle = 0;
    if (kind == KIV_VOICE_ON_OBJECT)
        handle = StartSoundOnObject(name, owner, loop, slot);
    else if (kind == KIV_VOICE_AT_POSITION)
        handle = StartSoundAt(name, position, owner, loop, slot);
    else
        handle = StartSound2D(name, owner, loop, slot);
    // RestartChained passes the old sound's handle here, since the new voice is renamed to it
    // right afterwards. Storing the fresh handle would leave the channel pointing at a number no
    // voice carries any more.
    if (channel >= 0) m_channels[channel] = channelHandle != 0 ? channelHandle : handle;
    return handle;
}

int32_t KIV_Audio::PlaySound(const char* name, void* owner, bool loop, int32_t, int32_t slot, int32_t channelHandle) {
    return PlayOnChannel(name, nullptr, owner, loop, slot, channelHandle, KIV_VOICE_ON_OBJECT);
}

// A sound owned by a listener object is played in 2D, and one on any other owner is placed in the
// world.
int32_t KIV_Audio::PlaySoundAuto(const char* name, void* owner, bool loop, int32_t ignored, int32_t slot) {
    if (m_isListenerObject != nullptr && m_isListenerObject(owner))
        return PlaySound2D(name, owner, loop, ignored, slot, 0);
    return PlaySound(name, owner, loop, ignored, slot, 0);
}

int32_t KIV_Audio::PlaySoundAt(const char* name, const float* position, void* owner, bool loop, int32_t,
                               int32_t slot, int32_t channelHandle) {
    return PlayOnChannel(name, position, owner, loop, slot, channelHandle, KIV_VOICE_AT_POSITION);
}

int32_t KIV_Audio::PlaySound2D(const char* name, void* owner, bool loop, int32_t, int32_t slot,
                               int32_t channelHandle) {
    return PlayOnChannel(name, nullptr, owner, loop, slot, channelHandle, KIV_VOICE_STARTED_2D);
}

// Starts music, or queues it if music is already playing. When queued, the owner and loop
// arguments are not used and the returned handle is that of the music now playing. If a name is
// given, the slot comes from the name and slotOrKeep serves as the keep-through-pause value.
int32_t KIV_Audio::StartMusicStream(const char* name, void* owner, bool loop, int32_t slotOrKeep) {
    int32_t slot = ResolveSlot(name, name != nullptr ? -1 : slotOrKeep, true);
    if (slot < 0 || m_definitions == nullptr) return 0;
    KIV_AudioDefinition* def = m_definitions[slot];
    if (m_musicHandle != 0 && IsPlaying(m_musicHandle)) {
        m_pendingMusic = def;  // switched to at the next segment boundary
    } else {
        m_musicVoice = nullptr;
        m_musicHandle = 0;
        // The name is left out because the slot is already resolved. A null definition or a failed
        // start gives handle 0, for which FindVoice returns null, so both music fields end up
        // empty together.
        int32_t handle = StartSound2D(nullptr, owner, loop, slot);
        m_musicVoice = FindVoice(handle);
        m_musicHandle = m_musicVoice != nullptr ? handle : 0;
        if (m_musicVoice != nullptr) ResolveNextSegment(m_musicVoice);
    }
    if (m_musicVoice != nullptr) {
        if (slotOrKeep & 0xFF)
            m_musicVoice->flags |= KIV_VOICE_NEVER_PAUSED;
        else
            m_musicVoice->flags &= ~KIV_VOICE_NEVER_PAUSED;
    }
    return m_musicHandle;
}

// Checks that the name leads to a loaded definition before the music state is touched, so an
// unknown name cannot queue an empty entry.
int32_t KIV_Audio::PlayMusicStream(const char* name, void* owner, bool loop, bool keepThroughPause) {
    if (name == nullptr || GetSlot(ResolveSlot(name, -1, true)) == nullptr) return 0;
    return StartMusicStream(name, owner, loop, keepThroughPause ? 1 : 0);
}

// Plays a stream supplied by the caller, without a slot in the definition table. Only mono or
// stereo at 8 or 16 bits with a nonzero rate is accepted; anything else returns 0. The definition
// is filled in here because the rest of the system reads v->definition for every voice.
int32_t KIV_Audio::PlayExternalStream(KIV_Stream* stream, uint32_t channels, uint32_t sampleRate, uint32_t bits) {
    if (!m_initialised || stream == nullptr) return 0;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || sampleRate == 0) return 0;
    KIV_AudioDefinition* def = &m_externalDefinition;
    std::memset(static_cast<void*>(def), 0, sizeof(*def));
    def->firstFollow = -1;
    def->flags = KIV_DEF_CALLER_STREAM | KIV_DEF_STREAMED;
    // Format tag 1 is PCM in the WAVE format. The two sizes follow from the arguments: 2 channels
    // at 16 bits give a block of 4 bytes, and at 44100 Hz that is 176400 bytes per second.
    def->format.formatTag = 1;
    def->format.channels = uint16_t(channels);
    def->format.samplesPerSec = sampleRate;
    def->format.blockAlign = uint16_t(channels * bits / 8);
    def->format.avgBytesPerSec = sampleRate * def->format.blockAlign;
    def->format.bitsPerSample = uint16_t(bits);
    KIV_AudioVoice* v = TakeVoice(def);
    v->flags = KIV_VOICE_2D | kVoiceExternal;
    v->stream.stream = stream;
    v->baseFrequency = v->frequency = sampleRate;
    v->handle = IssueHandle();
    if (!CreateVoice(def, -1, ComputeVoiceVolume(v), sampleRate, false, v, nullptr, false)) {
        FreeVoice(v);
        return 0;
    }
    ++s_startCount;
    return v->handle;
}

// --- Volumes ---------------------------------------------------------------------------------

float KIV_Audio::CategoryVolume(const KIV_AudioDefinition* d) const {
    if (d->flags & KIV_DEF_MUSIC) return m_musicVolume;
    if (d->flags & (KIV_DEF_SPEECH | KIV_DEF_SPEECH_AT_POSITION)) return m_speechVolume;
    return m_sfxVolume;
}

// Decibels add, so the parts are simply summed: category -6, ducking -12 and definition -3 make
// -21 dB. A voice that ducks others is left out of the ducking offset, otherwise it would turn
// itself down.
float KIV_Audio::ComputeVoiceVolume(KIV_AudioVoice* v) {
    const KIV_AudioDefinition* d = v->definition;
    float db = CategoryVolume(d);
    if (!(d->flags & KIV_DEF_DUCKS)) db += m_duckingOffset;
    return db + v->definitionVolume + v->voiceVolume + v->envelopeLevel;
}

// Maps a position between lo and hi to an attenuation: none up to lo, silence from hi on. Halfway
// gives -7.5 - 3.125 = -10.625 dB. Just below hi the curve nears -40 dB, and at hi it switches to
// the silent level. The early returns also keep hi equal to lo away from the division.
float KIV_Audio::AttenuationCurve(float value, float lo, float hi) {
    if (value <= lo) return 0.0f;
    if (value >= hi) return KIV_AUDIO_SILENT_DB;
    float t = (value - lo) / (hi - lo);
    return -15.0f * t - 25.0f * t * t * t;
}

// Has to run after any change to a value shared between voices, such as a category volume or the
// ducking offset. Paused voices are skipped; ResumeSound calls this again after a resume of all
// sounds.
void KIV_Audio::RefreshVolumes() {
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (!(v->flags & KIV_VOICE_PAUSED)) SetVoiceVolume(v, ComputeVoiceVolume(v));
}

void KIV_Audio::SetCategory(float* category, float level) {
    // The level is a linear 0 to 1 and is inverted because the curve measures loss: 1 gives 0 dB,
    // 0.5 gives -10.625 dB and 0 gives silence. The getters return these decibels, not the level
    // that was set.
    float db = AttenuationCurve(1.0f - level, 0.0f, 1.0f);
    if (db == *category) return;
    *category = db;
    RefreshVolumes();
}

void KIV_Audio::SetSfxVolume(float level) { SetCategory(&m_sfxVolume, level); }
void KIV_Audio::SetMusicVolume(float level) { SetCategory(&m_musicVolume, level); }
void KIV_Audio::SetSpeechVolume(float level) { SetCategory(&m_speechVolume, level); }
float KIV_Audio::GetSfxVolume() { return m_sfxVolume; }
float KIV_Audio::GetMusicVolume() { return m_musicVolume; }
float KIV_Audio::GetSpeechVolume() { return m_speechVolume; }

// Recomputes each unpaused voice from its unscaled rate, so setting 0.5 and then 1 brings back the
// original pitch.
void KIV_Audio::SetTimeScale(float scale) {
    m_timeScale = scale;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (!(v->flags & KIV_VOICE_PAUSED)) SetVoiceFrequency(v, ScaledFrequency(v, v->frequency));
}

// Moves this voice's share of the ducking towards its full depth, or back to 0 when releasing, and
// adds the same change to the shared offset. The offset is therefore the sum of the shares, and
// several ducking voices add up. Returns true while a share is left, which makes Update keep a
// finished voice.
bool KIV_Audio::StepDuck(KIV_AudioVoice* v, bool releasing) {
    const KIV_AudioDefinition* d = v->definition;
    // In an update without commit the time step is 0, so nothing moves, not even an instant
    // change.
    if (m_lastDt != 0.0f) {
        float depth = d->duck[0];
        float time = releasing ? d->duck[2] : d->duck[1];
        float target = releasing ? 0.0f : depth;
        // A time of 0 (or less) is an instant change.
        float step = time > 0.0f ? std::fabs(m_lastDt * depth / time) : std::fabs(target - v->duckAmount);
        float moved = MoveTowards(v->duckAmount, target, step);
        float change = moved - v->duckAmount;
        if (change != 0.0f) {
            v->duckAmount = moved;
            m_duckingOffset += change;
            RefreshVolumes();
        }
    }
    return v->duckAmount != 0.0f;
}

// Works out an envelope factor from 0 to 1 for delay, attack, hold, decay and sustain, or for the
// release once releaseRemaining is above 0. The factor then scales the silent level: 1 adds no
// attenuation, 0.25 adds three quarters of it.
void KIV_Audio::UpdateVoiceEnvelope(KIV_AudioVoice* v, float dt) {
    const float* e = v->definition->envelope;
    const float delay = e[0], attack = e[1], hold = e[2], decay = e[3], release = e[4], sustain = e[5];
    float factor = 0.0f;
    if (v->releaseRemaining > 0.0f) {
        v->releaseRemaining -= dt;
        if (v->releaseRemaining <= 0.0f) {
            v->releaseRemaining = 0.0f;
            factor = 0.0f;
            StopVoice(v, true);
        } else {
            // The release falls in a straight line from the sustain level: with a release of 2 s,
            // 1 s left and a sustain of 0.5, the factor is 0.25.
            factor = release > 0.0f ? v->releaseRemaining / release * sustain : 0.0f;
        }
    } else {
        float t = v->envelopeTime += dt;
        // The comparisons run in time order, and each branch is reached only if its stage has some
        // length, so an attack or decay of 0 is skipped instead of being divided by.
        if (t < delay)
            factor = 0.0f;
        else if (t < delay + attack)
            factor = (t - delay) / attack;
        else if (t < delay + attack + hold)
            factor = 1.0f;
        else if (t < delay + attack + hold + decay)
            factor = 1.0f - (1.0f - sustain) * (t - delay - attack - hold) / decay;
        else
            factor = sustain;
    }
    v->envelopeLevel = (1.0f - factor) * KIV_AUDIO_SILENT_DB;
    SetVoiceVolume(v, ComputeVoiceVolume(v));
}

// --- The frame -------------------------------------------------------------------------------

void KIV_Audio::UpdateOwnerPosition(KIV_AudioVoice* v) {
    if (!(v->flags & KIV_VOICE_POSITIONAL) || v->owner == nullptr) return;
    if ((v->flags & KIV_VOICE_FOLLOWS_OWNER) && m_ownerInfo != nullptr)
        m_ownerInfo(v->owner, v->position, v->velocity, reinterpret_cast<uint32_t*>(&v->handle));
    if (m_orientationEnabled && (v->definition->flags & KIV_DEF_DIRECTIONAL) && m_ownerOrientation != nullptr)
        m_ownerOrientation(v->owner, v->position, &v->orientation[0], &v->orientation[1], &v->orientation[2],
                           &v->orientation[3]);
}

// One frame of work for a live voice. Streams and sequences come first, as they may turn out to be
// finished; after that the duck, the envelope and the 3D placement are brought up to date.
void KIV_Audio::UpdateVoice(KIV_AudioVoice* v) {
    const KIV_AudioDefinition* d = v->definition;
    if (StreamsOrSequence(d) && !(v->flags & KIV_VOICE_PAUSED)) {
        // A stream that is not primed yet is started here instead of being tested for playing,
        // since it would otherwise count as finished before it had begun.
        if (!(v->stream.flags & KIV_STREAM_STATE_PRIMED)) {
            StartVoice(v, false);
        } else if (!IsVoicePlaying(v)) {
            v->flags |= KIV_VOICE_FINISHED;
            return;
        } else {
            AdvanceSequence(v);
            FillVoiceBuffer(v);
        }
    }
    if (d->flags & KIV_DEF_DUCKS) StepDuck(v, false);
    if (d->flags & KIV_DEF_ENVELOPE) UpdateVoiceEnvelope(v, m_lastDt);
    if (v->flags & KIV_VOICE_POSITIONAL) {
        UpdateOwnerPosition(v);
        UpdateVoice3D(v, v->position);
        SetVoiceVelocity(v, v->velocity);
        if (m_orientationEnabled && (d->flags & KIV_DEF_DIRECTIONAL)) SetVoiceOrientation(v, v->orientation);
    }
}

// Starts the next sound of a chain in the manner of the old one and moves the old handle to it, so
// a caller's handle covers the whole chain. The old voice is still in the list at this point, and
// its caller frees it afterwards.
void KIV_Audio::RestartChained(KIV_AudioVoice* v) {
    int32_t old = v->handle;
    const char* next = v->definition->next;
    int32_t handle = 0;
    if (v->flags & KIV_VOICE_STARTED_2D)
        handle = PlaySound2D(next, v->owner, false, 0, -1, old);
    else if (v->flags & KIV_VOICE_ON_OBJECT)
        handle = PlaySound(next, v->owner, false, 0, -1, old);
    else if (v->flags & KIV_VOICE_AT_POSITION)
        handle = PlaySoundAt(next, v->position, v->owner, false, 0, -1, old);
    // Handle 0 means the follow-on did not start; in that case the old voice keeps its handle
    // until it is freed.
    if (handle == 0 || handle == old) return;
    // The follow-on sound answers to the caller's handle from now on.
    KIV_AudioVoice* follower = FindVoice(handle);
    // Cleared before the follower takes the number, so that two voices do not share one handle and
    // FindVoice cannot return the dying one.
    v->handle = 0;
    if (follower != nullptr) follower->handle = old;
}

// Runs a frame: drops dead owners, updates live voices, then clears away finished ones. Without
// commit it does the same with a time step of 0 and leaves the emitters alone, which is how
// StopAll sweeps out stopped voices.
void KIV_Audio::Update(const KIV_Matrix*, float dt, bool commit) {
    if (commit) {
        m_lastDt = dt;
        // Emitters stand still while a pause of all sounds is in force, so they start nothing new
        // during it.
        if (m_globalPauseCount == 0) m_emitters->Update(dt);
    } else {
        m_lastDt = 0.0f;
    }
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it))) {
        const KIV_AudioDefinition* d = v->definition;
        if (!(v->flags & KIV_VOICE_FINISHED)) {
            // When its owner dies, the voice gives up the reference and plays on where it last
            // was. Clearing the owner also keeps FreeVoice from releasing it a second time.
            if (v->owner != nullptr && m_ownerAlive != nullptr && !m_ownerAlive(v->owner)) {
                v->flags &= ~KIV_VOICE_OWNER_REF;
                if (m_releaseOwner != nullptr) m_releaseOwner(v->owner);
                v->owner = nullptr;
                v->flags &= ~KIV_VOICE_FOLLOWS_OWNER;
            }
            // Paused and just started voices must not be judged by IsVoicePlaying: one that is
            // silent for such a reason would be marked finished and freed.
            if (v->flags & (KIV_VOICE_PAUSED | KIV_VOICE_JUST_STARTED)) {
                v->flags &= ~KIV_VOICE_JUST_STARTED;
                UpdateVoice(v);
            } else if (IsVoicePlaying(v) || StreamsOrSequence(d)) {
                UpdateVoice(v);
            } else {
                v->flags |= KIV_VOICE_FINISHED;
            }
        }
        if (!(v->flags & KIV_VOICE_FINISHED)) continue;
        // A finished voice may stay in the list for several frames while its duck fades. FindVoice
        // still finds it in that time, but IsPlaying says no.
        if ((d->flags & KIV_DEF_DUCKS) && StepDuck(v, true)) continue;  // stays until its duck is gone
        // The next sound follows when this one ended by itself. If it was stopped, the chain
        // breaks, unless the voice was looping: then the stop is what leads on to the next sound.
        bool chain = (d->flags & KIV_DEF_CHAINED) &&
                     (!(v->flags & (KIV_VOICE_STOPPED | KIV_VOICE_PAUSED)) || (v->flags & KIV_VOICE_LOOPING));
        if (chain) RestartChained(v);
        // This removes the voice the loop is standing on, so the iterator has to cope with losing
        // its current item.
        FreeVoice(v);
    }
}

// --- Stopping and pausing ------------------------------------------------------------------

void KIV_Audio::StopVoiceInternal(KIV_AudioVoice* v, bool immediate) {
    // A voice still flagged as paused would be taken for a live one by Update and would not reach
    // the finished state there.
    v->flags &= ~kPauseReasons;
    v->flags |= KIV_VOICE_STOPPED;
    // A voice that has not been through an update yet is cut at once instead of being let out
    // gently.
    if (v->flags & KIV_VOICE_JUST_STARTED) {
        v->flags &= ~KIV_VOICE_JUST_STARTED;
        immediate = true;
    }
    if (v->definition->flags & KIV_DEF_MUSIC) {
        if (m_musicVoice != nullptr) {
            // For music, a non-immediate stop only marks the stream as ending. An immediate stop
            // also drops the queued piece, which would otherwise follow on.
            m_musicVoice->stream.flags |= KIV_STREAM_STATE_ENDING;
            if (immediate) {
                m_pendingMusic = nullptr;
                StopVoice(v, false);
            }
        }
    } else {
        StopVoice(v, immediate);
    }
    // Without this the next UpdateVoice would find the stream unprimed and start it, although it
    // has just been stopped.
    if (StreamsOrSequence(v->definition) && !(v->stream.flags & KIV_STREAM_STATE_PRIMED))
        v->flags |= KIV_VOICE_FINISHED;
}

// The caller's handle is zeroed only if the voice was found; an outdated handle is left as it is.
void KIV_Audio::StopSound(int32_t* handle, bool immediate) {
    if (handle == nullptr) return;
    if (KIV_AudioVoice* v = FindVoice(*handle)) {
        StopVoiceInternal(v, immediate);
        *handle = 0;
    }
}

// Stops every voice at once, sparing the current music voice unless all is set.
void KIV_Audio::StopAll(bool all) {
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it))) {
        if (!all && v == m_musicVoice) continue;
        StopVoiceInternal(v, true);
        v->flags |= KIV_VOICE_FINISHED;
    }
    // Frees the stopped voices now instead of at the next frame. As no time passes, a voice with
    // some duck left stays in the list.
    Update(nullptr, 0.0f, false);
}

void KIV_Audio::StopOwnerSounds(void* owner) {
    // Many voices have no owner, so a null here would match and stop all of those.
    if (owner == nullptr) return;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (v->owner == owner) StopVoiceInternal(v, false);
}

void KIV_Audio::StopDefinitionOnOwner(int32_t slot, void* owner) {
    if (owner == nullptr) return;
    KIV_AudioDefinition* def = GetSlot(slot);
    if (def == nullptr) return;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (v->owner == owner && v->definition == def) StopVoiceInternal(v, false);
}

// Pauses one voice or all of them. The reason is recorded separately from the paused state, even
// when the voice is already paused, so that each reason must be lifted by its own resume. A sound
// paused both by range and by handle stays paused after only one of them is resumed.
void KIV_Audio::PauseSound(int32_t handle, bool all, bool outOfRange) {
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it))) {
        if (!all && v->handle != handle) continue;
        if (!(v->flags & (KIV_VOICE_STOPPED | KIV_VOICE_PAUSED | KIV_VOICE_NEVER_PAUSED))) {
            v->flags |= KIV_VOICE_PAUSED;
            PauseVoice(v);
        }
        if (all) {
            v->flags |= KIV_VOICE_PAUSED_ALL;
        } else {
            v->flags |= outOfRange ? KIV_VOICE_PAUSED_RANGE : KIV_VOICE_PAUSED_HANDLE;
            return;
        }
    }
    // Counts pauses of all sounds, so nested ones hold the emitters until the last is undone.
    if (all) ++m_globalPauseCount;
}

void KIV_Audio::ResumeSound(int32_t handle, bool all, bool outOfRange) {
    // Besides the remaining pause reasons, these flags cover voices that must not be resumed
    // because they are stopped or finished, and those that are exempt from pausing.
    constexpr uint32_t holds = KIV_VOICE_STOPPED | KIV_VOICE_PAUSED_RANGE | KIV_VOICE_PAUSED_ALL |
                               KIV_VOICE_PAUSED_HANDLE | KIV_VOICE_NEVER_PAUSED | KIV_VOICE_FINISHED;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it))) {
        if (!all && v->handle != handle) continue;
        if (all)
            v->flags &= ~KIV_VOICE_PAUSED_ALL;
        else
            v->flags &= ~(outOfRange ? KIV_VOICE_PAUSED_RANGE : KIV_VOICE_PAUSED_HANDLE);
        // Only when every reason it was paused for is gone.
        if (!(v->flags & holds)) {
            v->flags &= ~KIV_VOICE_PAUSED;
            ResumeVoice(v);
        }
        if (!all) return;
    }
    if (all) {
        // Catches up on volume changes made during the pause, which RefreshVolumes skipped for
        // paused voices.
        RefreshVolumes();
        if (m_globalPauseCount > 0) --m_globalPauseCount;
    }
}

// --- Voices ending ---------------------------------------------------------------------------

void KIV_Audio::FreeVoice(KIV_AudioVoice* v) {
    // The music fields must not outlive the voice, or StopVoiceInternal would write into a freed
    // pool item.
    if (v == m_musicVoice) {
        m_musicVoice = nullptr;
        m_musicHandle = 0;
    }
    v->handle = 0;
    if (v->owner != nullptr && (v->flags & KIV_VOICE_OWNER_REF) && m_releaseOwner != nullptr)
        m_releaseOwner(v->owner);
    v->owner = nullptr;
    m_voices.Remove(v);
    KIV_Pool::FreeItem(m_voicePool, v);
}

// Seconds from the length in samples and the voice's current rate: 44100 samples at 22050 Hz last
// 2 s. The time scale is left out.
float KIV_Audio::GetVoiceDuration(KIV_AudioVoice* v) {
    return v->frequency != 0 ? float(v->definition->length) / float(v->frequency) : 0.0f;
}

// --- Queries -------------------------------------------------------------------------------

bool KIV_Audio::IsPlaying(int32_t handle) {
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr && !(v->flags & KIV_VOICE_FINISHED);
}

const char* KIV_Audio::GetSoundName(int32_t handle) {
    if (handle == 0) return "0 handle, error";
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr ? v->definition->name : "handle not found";
}

uint32_t KIV_Audio::GetStreamBytesPlayed(int32_t handle) {
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr && StreamsOrSequence(v->definition) ? v->stream.bytesPlayed : 0;
}

// Sets the rate outright and leaves the base rate alone, so a later ShiftSoundFrequency ignores
// this value.
void KIV_Audio::SetSoundFrequency(int32_t handle, uint32_t hz) {
    if (KIV_AudioVoice* v = FindVoice(handle)) {
        v->frequency = hz;
        SetVoiceFrequency(v, ScaledFrequency(v, hz));
    }
}

// The shift is measured from the base rate and does not accumulate: two shifts of +1000 on 22050
// Hz both give 23050. The sum is made in 64 bits and clamped, so 11025 with -20000 gives 0 instead
// of wrapping to a huge rate.
void KIV_Audio::ShiftSoundFrequency(int32_t handle, int32_t hz) {
    if (KIV_AudioVoice* v = FindVoice(handle)) {
        int64_t f = int64_t(v->baseFrequency) + hz;
        v->frequency = f > 0 ? uint32_t(std::min<int64_t>(f, UINT32_MAX)) : 0;
        SetVoiceFrequency(v, ScaledFrequency(v, v->frequency));
    }
}

// Replaces the voice's own gain; it is added to the definition, category, duck and envelope parts,
// not put in their place.
void KIV_Audio::SetSoundGain(int32_t handle, float db) {
    if (KIV_AudioVoice* v = FindVoice(handle)) {
        v->voiceVolume = db;
        SetVoiceVolume(v, ComputeVoiceVolume(v));
    }
}

float KIV_Audio::GetSoundDuration(int32_t handle) {
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr ? GetVoiceDuration(v) : 0.0f;
}

// Uses the rate in the format, not a voice's randomised or shifted one, so it may differ from
// GetSoundDuration for the same sound.
float KIV_Audio::GetDefinitionDuration(const char* name, int32_t slot) {
    KIV_AudioDefinition* d = GetSlot(ResolveSlot(name, slot, true));
    if (d == nullptr || d->format.samplesPerSec == 0) return 0.0f;
    return float(d->length) / float(d->format.samplesPerSec);
}

KIV_AudioDefinition* KIV_Audio::GetDefinition(const char* name, int32_t slot) {
    return GetSlot(ResolveSlot(name, slot, true));
}

// Gives -1 when the table is empty.
int32_t KIV_Audio::GetLastDefinitionIndex() { return int32_t(m_definitionCount) - 1; }

// An unknown sound gives 0, which is also a valid volume in decibels, so the result alone does not
// show whether the sound exists.
float KIV_Audio::GetDefinitionVolume(const char* name, int32_t slot) {
    KIV_AudioDefinition* d = GetSlot(ResolveSlot(name, slot, true));
    return d != nullptr ? d->volume : 0.0f;
}

float KIV_Audio::GetSoundDefinitionVolume(int32_t handle) {
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr ? v->definitionVolume : 0.0f;
}

// Goes by voice, not by owner: an owner with three sounds is visited three times. Finished voices
// that are still releasing a duck are included.
void KIV_Audio::ForEachSoundOwner(KIV_OwnerVisitor visitor) {
    if (visitor == nullptr) return;
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (v->owner != nullptr) visitor(v->owner);
}

// --- Settings ------------------------------------------------------------------------------

bool KIV_Audio::Is3DEnabled() { return Supports3D(); }
bool KIV_Audio::IsOrientationEnabled() { return SupportsOrientation(); }
void KIV_Audio::Enable3D(bool enable) { m_3dEnabled = enable ? 1 : 0; }
void KIV_Audio::EnableOrientation(bool enable) { m_orientationEnabled = enable ? 1 : 0; }

void KIV_Audio::Set3DSetting(int32_t setting) {
    m_3dSetting = setting;
    Apply3DSetting(setting);
}

void KIV_Audio::SetRolloffFactor(float factor) { ApplyRolloffFactor(factor); }

// --- Level reset ---------------------------------------------------------------------------

void KIV_Audio::FreeDefinitionTable() {
    if (m_nameTable != nullptr) {
        // A table marked as attached is deleted without being cleared. The image is freed last,
        // after the table itself is gone.
        if (!m_nameTable->m_attached) KIV_HashTable::Clear(m_nameTable);
        delete m_nameTable;
        m_nameTable = nullptr;
    }
    if (m_nameTableImage != nullptr) KIV_Memory::Global().Free(m_nameTableImage);
    m_nameTableImage = nullptr;
}

// Empties the system for the next level. The order matters: voices are stopped while their
// definitions can still be read, resources are unloaded while the slot count is still known, and
// the pool goes only after the last voice is back in it.
void KIV_Audio::GlobalReset() {
    StopAll(true);
    FreeDefinitionTable();
    for (uint32_t slot = 0; slot < m_definitionCount; ++slot) UnloadResource(int32_t(slot));
    m_definitionCount = 0;
    if (m_definitions != nullptr) KIV_Memory::Global().Free(m_definitions);
    m_definitions = nullptr;
    m_definitionsFromChunk = 0;
    // Voices still ducking when the level ends go too, and their ducks with them.
    {
        KIV_ListIterator it;
        for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
             v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
            FreeVoice(v);
    }
    m_duckingOffset = 0.0f;
    m_emitters->FreeAll();
    if (m_voicePool != nullptr) KIV_Memory::Global().DestroyPool(m_voicePool);
    m_voicePool = nullptr;
    m_musicVoice = nullptr;
    m_musicHandle = 0;
    m_pendingMusic = nullptr;
    std::memset(m_channels, 0, sizeof(m_channels));
}

void KIV_Audio::InitDefinition(KIV_AudioDefinition* d) { KIV_InitDefinition(d); }

// Gives a definition its defaults: everything zero except the priority, the two distances and
// firstFollow, where -1 is used because 0 would be a valid index.
void KIV_InitDefinition(KIV_AudioDefinition* d) {
    if (d == nullptr) return;
    std::memset(static_cast<void*>(d), 0, sizeof(*d));
    d->priority = 15;
    d->minDistance = 20.0f;
    d->maxDistance = 500.0f;
    d->firstFollow = -1;
}

// --- Emitters ------------------------------------------------------------------------------

int32_t KIV_Audio::AddEmitter(bool world, const float* position, bool positionalPlayback) {
    return m_emitters->Add(world, position, positionalPlayback);
}
// Takes the address of the caller's id, unlike the other emitter calls, which take the id itself.
void KIV_Audio::RemoveEmitter(int32_t* id) { m_emitters->Remove(id); }
void KIV_Audio::AddEmitterLoop(int32_t id, const char* name) { m_emitters->AddLoop(id, name); }
void KIV_Audio::AddEmitterOneShot(int32_t id, const char* name) { m_emitters->AddOneShot(id, name); }
void KIV_Audio::SetEmitterDelays(int32_t id, float minimum, float maximum) {
    m_emitters->SetDelays(id, minimum, maximum);
}
void KIV_Audio::SetEmitterRange(int32_t id, float minimum, float maximum) {
    m_emitters->SetRange(id, minimum, maximum);
}
