// KIV_PCAudio: the audio system of the PC build, on our DirectSound stand-in.
//
// Positional sound is the engine's own work: buffers are plain, and each
// positional voice gets its level from the distance curve and a stereo pan
// from its place in listener space. The device's 3-D listener is still kept
// up to date. Ordinary sounds are uploaded once per level into one buffer per
// definition and played by duplicates; streamed sounds, sequences and music
// play through a small buffer (two seconds, a quarter second for sequences in
// memory) refilled every frame behind the play cursor.
#pragma once
#include <cstdint>

#include "engine/kiv_audio/kiv_audio.h"

class DS_Device;
class DS_Buffer;
class DS_Listener;

constexpr int KIV_PC_AUDIO_MAX_COUNTED = 64;

class KIV_PCAudio : public KIV_Audio {
  public:
    // The process-wide audio object, made on first use; each call adds one user.
    static KIV_Audio* Acquire();
    // Tests: where Init gets its device (null: the default output device).
    using DeviceFactory = int32_t (*)(DS_Device** device);
    static void SetDeviceFactory(DeviceFactory factory);

    void FillVoiceBuffer(KIV_AudioVoice* voice) override;
    uint32_t GetVoicePlayPosition(KIV_AudioVoice* voice) override;
    void FreeVoice(KIV_AudioVoice* voice) override;
    float ComputeVoiceVolume(KIV_AudioVoice* voice) override;
    KIV_Stream* GetVoiceStream(KIV_AudioVoice* voice) override;
    bool UpdateVoice3D(KIV_AudioVoice* voice, const float* position) override;
    void SetVoiceVelocity(KIV_AudioVoice*, const float*) override {}
    void SetVoiceFrequency(KIV_AudioVoice* voice, uint32_t hz) override;
    bool IsVoicePlaying(KIV_AudioVoice* voice) override;
    void StartVoice(KIV_AudioVoice* voice, bool restart) override;
    void StopVoice(KIV_AudioVoice* voice, bool immediate) override;
    bool CreateVoice(KIV_AudioDefinition* definition, int32_t slot, float db, uint32_t hz, bool loop,
                     KIV_AudioVoice* voice, const float* position, bool counted) override;
    void ResumeVoice(KIV_AudioVoice* voice) override;
    void PauseVoice(KIV_AudioVoice* voice) override;
    void SetVoiceVolume(KIV_AudioVoice* voice, float db) override;
    void SetVoiceOrientation(KIV_AudioVoice*, const float*) override {}
    void Apply3DSetting(int32_t setting) override { m_pc3dSetting = setting; }
    void ApplyRolloffFactor(float factor) override;
    bool Supports3D() override { return true; }
    bool SupportsOrientation() override { return false; }
    ~KIV_PCAudio() override;
    void* GetDevice() override { return m_device; }
    void Release() override;
    bool Init(uint32_t slotCount, float distanceFactor, KIV_OwnerInfoFunc ownerInfo,
              KIV_OwnerOrientationFunc ownerOrientation, KIV_OwnerAliveFunc ownerAlive, KIV_OwnerAddRefFunc addOwnerRef,
              KIV_OwnerReleaseFunc releaseOwner, uintptr_t ignored, KIV_ListenerObjectFunc isListenerObject,
              KIV_SubtitleFunc subtitle, Win_Window* window) override;
    void UnloadResource(int32_t slot) override;
    void LoadDefinitionsChunk(BIG_Loader* loader, uint32_t size) override;
    void GlobalReset() override;
    void Reserved42() override {}
    void GetListenerPosition(float* position) override;
    void SetDopplerFactor(float factor) override;
    void Update(const KIV_Matrix* listener, float dt, bool commit) override;

    // The chunk payload from any source (the loader's stream, or memory);
    // false when the payload was refused (nothing of it is kept).
    bool LoadDefinitions(uint32_t (*read)(void* context, uint32_t count, void* destination), void* context,
                         uint32_t size);

    // Queries for tests and the debug channel.
    int GetCountedVoices() const { return m_countedVoices; }
    DS_Listener* GetListener() const { return m_listener; }
    DS_Buffer* GetVoiceBuffer(const KIV_AudioVoice* voice) const { return static_cast<DS_Buffer*>(voice->buffer); }
    DS_Buffer* GetDefinitionBuffer(int32_t slot) const;

  private:
    friend class KIV_UseCounted<KIV_PCAudio>;
    KIV_PCAudio() = default;

    bool InitListener(float distanceFactor);
    void SetListenerFromMatrix(const KIV_Matrix& matrix, float dt);
    void UploadDefinition(int32_t slot);
    DS_Buffer* CreateSecondaryBuffer(const KIV_AudioDefinition* definition, uint32_t size);
    bool CreateVoiceBuffer(KIV_AudioDefinition* definition, int32_t slot, KIV_AudioVoice* voice, bool loop);
    // Refills one region of a streamed voice's buffer; false when the stream could not fill it.
    bool FillRegion(KIV_AudioVoice* voice, uint32_t offset, uint32_t length, const char* failure);
    void FreeDefinitionBuffers();

    float m_listenerPosition[3] = {};
    float m_listenerVelocity[3] = {};
    KIV_Matrix m_listenerMatrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0};
    DS_Buffer** m_definitionBuffers = nullptr;
    uint32_t m_definitionBufferCount = 0;
    DS_Device* m_device = nullptr;
    DS_Buffer* m_primary = nullptr;
    DS_Listener* m_listener = nullptr;
    int32_t m_pc3dSetting = 0;
    uint8_t m_resetting = 0;
    int m_countedVoices = 0;
    int m_useCount = 0;
};
