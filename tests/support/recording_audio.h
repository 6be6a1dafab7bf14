// A recording back end for the audio system: every device operation is
// written down instead of played, so tests see the handles, levels and
// frequencies the audio system hands down and drive a voice's end by hand.
#pragma once
#include <string>
#include <vector>

#include "engine/kiv_audio/kiv_audio.h"

// The stand-in for a sound buffer.
struct RecordedBuffer {
    bool playing = false;
    bool looping = false;
    float db = 0.0f;
    uint32_t hz = 0;
    int starts = 0;
    int stops = 0;
};

class RecordingAudio : public KIV_Audio {
  public:
    RecordingAudio();
    ~RecordingAudio() override;

    // Init with the given slots and the test's owner callbacks.
    bool InitForTest(uint32_t slots = 0);
    // Installs the definitions of an audio chunk payload; false when it is refused.
    bool LoadChunkBytes(const std::string& payload);
    RecordedBuffer* BufferOf(int32_t handle);
    // The handle of the first unfinished voice of the named definition, or 0.
    int32_t HandleOf(const std::string& name);
    // The sound of the handle reaches its end.
    void EndSound(int32_t handle);
    void SetListener(float x, float y, float z);

    // Owner bookkeeping of the callbacks.
    struct Owner {
        int refs = 0;
        bool alive = true;
        bool listener = false;
        float position[3] = {};
    };
    static std::vector<std::string> s_subtitles;
    static std::vector<std::string> s_reports;  // kept by RecordingReport

    bool failCreate = false;
    std::vector<std::string> created;  // definition names, in order

    void FillVoiceBuffer(KIV_AudioVoice*) override {}
    uint32_t GetVoicePlayPosition(KIV_AudioVoice*) override { return 0; }
    KIV_Stream* GetVoiceStream(KIV_AudioVoice* v) override { return v->stream.stream; }
    bool UpdateVoice3D(KIV_AudioVoice* v, const float* position) override;
    void SetVoiceVelocity(KIV_AudioVoice*, const float*) override {}
    void SetVoiceFrequency(KIV_AudioVoice* v, uint32_t hz) override;
    bool IsVoicePlaying(KIV_AudioVoice* v) override;
    void StartVoice(KIV_AudioVoice* v, bool restart) override;
    void StopVoice(KIV_AudioVoice* v, bool immediate) override;
    bool CreateVoice(KIV_AudioDefinition* d, int32_t slot, float db, uint32_t hz, bool loop, KIV_AudioVoice* v,
                     const float* position, bool counted) override;
    void ResumeVoice(KIV_AudioVoice* v) override { StartVoice(v, true); }
    void PauseVoice(KIV_AudioVoice* v) override;
    void SetVoiceVolume(KIV_AudioVoice* v, float db) override;
    void SetVoiceOrientation(KIV_AudioVoice*, const float*) override {}
    void Apply3DSetting(int32_t) override {}
    void ApplyRolloffFactor(float) override {}
    bool Supports3D() override { return true; }
    bool SupportsOrientation() override { return false; }
    void* GetDevice() override { return nullptr; }
    void Release() override {}
    void LoadDefinitionsChunk(BIG_Loader*, uint32_t) override {}
    void Reserved42() override {}
    void GetListenerPosition(float* position) override;
    void SetDopplerFactor(float) override {}
    void FreeVoice(KIV_AudioVoice* v) override;
    void GlobalReset() override;

    // Access to the base's state for checks.
    using KIV_Audio::m_duckingOffset;
    using KIV_Audio::m_pendingMusic;

  private:
    float m_listener[3] = {};
    void* m_contents = nullptr;
};

// Owner callbacks over RecordingAudio::Owner records.
void RecordingOwnerInfo(void* owner, float* position, float* velocity, uint32_t* handle);
bool RecordingOwnerAlive(void* owner);
void* RecordingAddRef(void* owner);
void RecordingRelease(void* owner);
bool RecordingIsListener(void* owner);
void RecordingSubtitle(const char* name, int atPosition);
// Report hook (KIV_SetReportHook) that keeps each report in RecordingAudio::s_reports.
void RecordingReport(const char* text);
