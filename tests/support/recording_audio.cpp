/*
 * Carries out the audio system's device operations on plain records in memory. CreateVoice hangs a
 * RecordedBuffer on the voice, the other overrides change or read it, and FreeVoice deletes it. No
 * sound ends by itself: playing stays set until a stop, a pause or EndSound clears it. The free
 * functions serve as callbacks, treating owner pointers as RecordingAudio::Owner records and
 * keeping subtitles and reports in static lists. Definitions loaded from a chunk belong to this
 * class and are released in GlobalReset.
 */
#include "tests/support/recording_audio.h"

#include <cmath>
#include <cstring>

#include "engine/kiv_audio/kiv_audio_defs.h"
#include "tests/support/audio_writer.h"

// Static because the hooks are plain functions that get no object, so all instances share both
// lists.
std::vector<std::string> RecordingAudio::s_subtitles;
std::vector<std::string> RecordingAudio::s_reports;

// Owners stand still as far as the audio system can tell: the velocity is zero, and the last
// argument is left unwritten.
void RecordingOwnerInfo(void* owner, float* position, float* velocity, uint32_t*) {
    auto* o = static_cast<RecordingAudio::Owner*>(owner);
    std::memcpy(position, o->position, sizeof(o->position));
    std::memset(velocity, 0, 3 * sizeof(float));
}
bool RecordingOwnerAlive(void* owner) { return static_cast<RecordingAudio::Owner*>(owner)->alive; }
// refs goes up here and down in RecordingRelease, so a test can check that it returns to its
// starting value.
void* RecordingAddRef(void* owner) {
    ++static_cast<RecordingAudio::Owner*>(owner)->refs;
    return owner;
}
void RecordingRelease(void* owner) { --static_cast<RecordingAudio::Owner*>(owner)->refs; }
bool RecordingIsListener(void* owner) {
    return owner != nullptr && static_cast<RecordingAudio::Owner*>(owner)->listener;
}
// A subtitle with a position gets an "@" behind its name: "hello" is kept as "hello@" for any
// non-zero atPosition.
void RecordingSubtitle(const char* name, int atPosition) {
    RecordingAudio::s_subtitles.push_back(std::string(name) + (atPosition ? "@" : ""));
}
void RecordingReport(const char* text) {
    RecordingAudio::s_reports.push_back(text);
}

// Only the subtitles start afresh; reports from earlier stay until a test clears them.
RecordingAudio::RecordingAudio() { s_subtitles.clear(); }

// The reset has to run here: once the base's destructor is reached, virtual calls no longer arrive
// at this class's overrides and m_contents is gone.
RecordingAudio::~RecordingAudio() { GlobalReset(); }

// The callbacks cast without checking, so any owner a test passes in must point to a
// RecordingAudio::Owner.
bool RecordingAudio::InitForTest(uint32_t slots) {
    return Init(slots, 0.3048f, &RecordingOwnerInfo, nullptr, &RecordingOwnerAlive, &RecordingAddRef,
                &RecordingRelease, 0, &RecordingIsListener, &RecordingSubtitle, nullptr);
}

bool RecordingAudio::LoadChunkBytes(const std::string& payload) {
    // Whatever was loaded before goes first, so a refused payload leaves no definitions behind
    // rather than the old ones.
    GlobalReset();
    ChunkBytes reader{&payload};
    auto* contents = new KIV_AudioChunkContents();
    if (!KIV_ReadDefinitionsChunk(&ReadChunkBytes, &reader, uint32_t(payload.size()), this, contents)) {
        delete contents;
        return false;
    }
    // m_contents keeps ownership; the table and definitions below are borrowed from it and must
    // not outlive it.
    m_contents = contents;
    m_nameTable = contents->table;
    m_nameTableImage = nullptr;  // freed with the contents
    m_definitions = contents->definitions;
    m_definitionCount = contents->count;
    m_definitionsFromChunk = 1;
    return true;
}

// Voices point into the definitions, so they are stopped before the contents are freed. The base's
// reset comes last, when the borrowed pointers are already null. Clearing m_contents makes a
// second call harmless, such as the one from the destructor.
void RecordingAudio::GlobalReset() {
    KIV_Audio::StopAll(true);
    auto* contents = static_cast<KIV_AudioChunkContents*>(m_contents);
    if (contents != nullptr) {
        // The contents own the table and the definitions: the base only forgets them.
        m_nameTable = nullptr;
        KIV_FreeChunkContents(contents);
        delete contents;
        m_contents = nullptr;
        m_definitions = nullptr;
        m_definitionCount = 0;
    }
    KIV_Audio::GlobalReset();
}

// Null for an unknown handle or a voice without a buffer. The buffer belongs to the voice and is
// gone after FreeVoice.
RecordedBuffer* RecordingAudio::BufferOf(int32_t handle) {
    KIV_AudioVoice* v = FindVoice(handle);
    return v != nullptr ? static_cast<RecordedBuffer*>(v->buffer) : nullptr;
}

int32_t RecordingAudio::HandleOf(const std::string& name) {
    KIV_ListIterator it;
    for (auto* v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::First(&m_voices, &it)); v != nullptr;
         v = static_cast<KIV_AudioVoice*>(KIV_ListIterator::Next(&it)))
        if (!(v->flags & KIV_VOICE_FINISHED) && name == v->definition->name) return v->handle;
    return 0;
}

// Both steps are needed, since IsVoicePlaying answers true while the just-started flag is set,
// even with playing cleared. An unknown handle changes nothing.
void RecordingAudio::EndSound(int32_t handle) {
    if (RecordedBuffer* b = BufferOf(handle)) b->playing = false;
    if (KIV_AudioVoice* v = FindVoice(handle)) v->flags &= ~KIV_VOICE_JUST_STARTED;
}

void RecordingAudio::SetListener(float x, float y, float z) {
    m_listener[0] = x, m_listener[1] = y, m_listener[2] = z;
}

void RecordingAudio::GetListenerPosition(float* position) { std::memcpy(position, m_listener, sizeof(m_listener)); }

// Stores the straight-line distance, 5 for a voice at (3, 4, 0) and a listener at the origin, even
// when there is no buffer and the answer is false.
bool RecordingAudio::UpdateVoice3D(KIV_AudioVoice* v, const float* position) {
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) d2 += (position[i] - m_listener[i]) * (position[i] - m_listener[i]);
    v->distance = std::sqrt(d2);
    return v->buffer != nullptr;
}

void RecordingAudio::SetVoiceFrequency(KIV_AudioVoice* v, uint32_t hz) {
    if (auto* b = static_cast<RecordedBuffer*>(v->buffer)) b->hz = hz;
}

bool RecordingAudio::IsVoicePlaying(KIV_AudioVoice* v) {
    auto* b = static_cast<RecordedBuffer*>(v->buffer);
    if (b == nullptr) return false;
    return (v->flags & KIV_VOICE_JUST_STARTED) || b->playing;
}

void RecordingAudio::StartVoice(KIV_AudioVoice* v, bool restart) {
    auto* b = static_cast<RecordedBuffer*>(v->buffer);
    if (b == nullptr) return;
    const KIV_AudioDefinition* d = v->definition;
    // A restart, which is how ResumeVoice comes here, continues a line already begun, so its
    // subtitle is not sent again.
    if (!restart && (d->flags & (KIV_DEF_SPEECH | KIV_DEF_SPEECH_AT_POSITION)) && m_subtitle != nullptr)
        m_subtitle(d->name, int(d->flags & KIV_DEF_SPEECH_AT_POSITION));
    b->playing = true;
    ++b->starts;
    v->flags |= KIV_VOICE_JUST_STARTED;
}

void RecordingAudio::StopVoice(KIV_AudioVoice* v, bool immediate) {
    auto* b = static_cast<RecordedBuffer*>(v->buffer);
    if (b == nullptr) return;
    const KIV_AudioDefinition* d = v->definition;
    // A sound with a release time fades instead of stopping: with envelope[4] at 0.5 the voice
    // gets 0.5 in releaseRemaining, while playing and stops stay as they are. Paused voices and
    // immediate stops skip this.
    if (!(v->flags & KIV_VOICE_PAUSED) && (d->flags & KIV_DEF_ENVELOPE) && !immediate && d->envelope[4] > 0.0f) {
        // A release already under way keeps its remaining time, so repeated stops cannot prolong
        // it.
        if (v->releaseRemaining <= 0.0f) v->releaseRemaining = d->envelope[4];
        return;
    }
    b->playing = false;
    ++b->stops;
}

// Does not count as a stop, so stops stays unchanged; ResumeVoice sets playing again and adds to
// starts.
void RecordingAudio::PauseVoice(KIV_AudioVoice* v) {
    if (auto* b = static_cast<RecordedBuffer*>(v->buffer)) b->playing = false;
}

bool RecordingAudio::CreateVoice(KIV_AudioDefinition* d, int32_t, float db, uint32_t hz, bool loop,
                                 KIV_AudioVoice* v, const float*, bool) {
    // Refuses before anything is allocated, so the voice and the created list stay untouched.
    if (failCreate) return false;
    auto* b = new RecordedBuffer();
    b->looping = loop;
    // The buffer must be attached before the calls below, because the setters and StartVoice do
    // nothing for a voice without one.
    v->buffer = b;
    if (loop) v->flags |= KIV_VOICE_LOOPING;
    SetVoiceVolume(v, db);
    SetVoiceFrequency(v, hz);
    created.push_back(d->name);
    StartVoice(v, false);
    return true;
}

void RecordingAudio::SetVoiceVolume(KIV_AudioVoice* v, float db) {
    if (auto* b = static_cast<RecordedBuffer*>(v->buffer)) b->db = db;
}

// The pointer is cleared before the base takes over, so the base never sees a deleted buffer. A
// voice that never got one passes through as well, since deleting null does nothing.
void RecordingAudio::FreeVoice(KIV_AudioVoice* v) {
    delete static_cast<RecordedBuffer*>(v->buffer);
    v->buffer = nullptr;
    KIV_Audio::FreeVoice(v);
}
