// The movie manager. So far the process-wide object exists and keeps the
// device and audio service it is given; playback comes with the movie player.
#pragma once
#include "engine/core/kiv_use_counted.h"

class GFX_Device;
class KIV_Audio;

class KIV_MovieManager {
  public:
    // The process-wide manager, made on first use; each call adds one user.
    static KIV_MovieManager* Acquire();
    // One user fewer; the last destroys the manager.
    void Release();

    void SetDevice(GFX_Device* device) { m_device = device; }
    void SetAudio(KIV_Audio* audio) { m_audio = audio; }
    GFX_Device* GetDevice() const { return m_device; }
    KIV_Audio* GetAudio() const { return m_audio; }

  private:
    friend class KIV_UseCounted<KIV_MovieManager>;
    int m_useCount = 0;
    GFX_Device* m_device = nullptr;
    KIV_Audio* m_audio = nullptr;
};
