// Movies: the movie manager and the DivX movie object.
//
// KIV_MovieManager is the process-wide service: it opens ".pcv" movies,
// updates every open one once per frame and closes them. A KIV_DivxMovie
// decodes its pictures through the DivX library (our stand-in on FFmpeg,
// platform/divx) paced by the movie's own frame time, uploads the newest
// picture into a lockable texture, draws it as a screen quad, and feeds its
// sound track into a streamed sound of the audio system, speeding that sound
// up or slowing it down a little so that sound and picture stay together.
//
// The sound track is read through a second handle on the same file, so that
// a looping movie's sound goes round on its own, ahead of the picture as the
// sound buffers need: each pass of the sound is exactly the movie's length
// (cut, or padded with silence), so the passes of sound and picture line up,
// and the sync compares the sound played with the picture time of all passes.
#pragma once
#include <cstdint>

#include "engine/core/kiv_use_counted.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "platform/divx/divx.h"

class GFX_Device;
class GFX_PrimBuffer;
class KIV_Audio;
class KIV_Stream;
class KIV_MovieManager;

// Movie flags.
enum : uint32_t {
    KIV_MOVIE_FINISHED = 0x1,  // end of file without looping
    KIV_MOVIE_PAUSED = 0x2,
    KIV_MOVIE_FAILED = 0x4,    // open or decode error
    KIV_MOVIE_LOOPED = 0x8,    // the last end of file started over
    KIV_MOVIE_LOOP = 0x10,
};

// The playback rate the movie's sound moves towards when it runs lead seconds
// ahead of the picture (negative: behind): 1 within 0.05 s, else slower or
// faster by up to 5 %.
float KIV_MovieSoundRateTarget(float lead);

class KIV_Movie {
  public:
    KIV_Movie() = default;
    KIV_Movie(const KIV_Movie&) = delete;
    KIV_Movie& operator=(const KIV_Movie&) = delete;

    // The picture as a quad at the four corners: (x, y) pairs in fractions of
    // the screen, y upward, top left, top right, bottom left, bottom right;
    // drawn through the primitive buffer, whose material takes the flags and
    // the movie's texture.
    virtual void Draw(GFX_Device* device, void* vertexSource, GFX_PrimBuffer* buffer, uint32_t flags,
                      const float* corners) = 0;
    virtual bool GetSize(int* width, int* height) = 0;
    virtual void Update(float dt) = 0;
    virtual void SetPaused(bool paused);
    virtual float GetPosition() = 0;
    virtual float GetDuration() = 0;
    virtual bool IsPlaying() = 0;
    virtual void SetLoop(bool loop);
    virtual float GetSpeed() { return 1.0f; }
    virtual float GetSoundPosition() { return GetPosition(); }
    // Unlinks the movie from the manager's list.
    virtual ~KIV_Movie();

    uint32_t GetFlags() const { return m_flags; }

  protected:
    friend class KIV_MovieManager;
    KIV_Movie* m_next = nullptr;
    KIV_Movie** m_link = nullptr;  // the link that points here
    uint32_t m_flags = 0;
};

class KIV_DivxMovie : public KIV_Movie {
  public:
    explicit KIV_DivxMovie(KIV_MovieManager* manager);
    ~KIV_DivxMovie() override;

    // Opens the movie of the name in the data folder; false when it failed.
    bool Open(const char* name);
    void Close();

    void Draw(GFX_Device* device, void* vertexSource, GFX_PrimBuffer* buffer, uint32_t flags,
              const float* corners) override;
    bool GetSize(int* width, int* height) override;
    void Update(float dt) override;
    void SetPaused(bool paused) override;
    float GetPosition() override;
    float GetDuration() override;
    bool IsPlaying() override { return !(m_flags & KIV_MOVIE_FAILED); }
    float GetSpeed() override { return m_speed; }
    // The sound's position in the picture's current pass (seconds).
    float GetSoundPosition() override;

    // For tests and the debug channel.
    uint32_t DecodedFrames() const { return m_decoded; }
    const uint8_t* GetVideoBuffer() const { return m_video; }
    GFX_Texture* GetTexture() { return &m_texture; }
    int32_t GetSoundHandle() const { return m_sound; }
    const DivxContentInfo& GetInfo() const { return m_info; }

  private:
    // One frame: true when a picture was decoded.
    bool DecodeFrame();
    void UploadFrame();
    void FeedSound();
    // Bytes of sound in one pass of a looping movie (0: its length is unknown).
    uint32_t SoundPassBytes() const;

    KIV_MovieManager* m_manager;
    char m_path[260] = {};
    DivxHandle m_handle = 0;
    float m_accumulated = 0.0f;
    float m_frameTime = 0.0f;
    float m_speed = 1.0f;
    uint32_t m_soundBytesPerSecond = 0;
    DivxContentInfo m_info{};
    GFX_Texture m_texture{};
    uint8_t* m_video = nullptr;
    KIV_Stream* m_ring = nullptr;
    DivxHandle m_soundHandle = 0;  // the same file, read for its sound
    uint32_t m_soundPassFed = 0;   // bytes of sound fed in the sound's current pass
    double m_passesTime = 0.0;     // seconds of picture in the passes before the current one
    int32_t m_sound = 0;
    KIV_Audio* m_audio = nullptr;
    uint32_t m_decoded = 0;
};

class KIV_MovieManager {
  public:
    // The process-wide manager, made on first use; each call adds one user.
    static KIV_MovieManager* Acquire();
    // One user fewer; the last destroys the manager.
    void Release();

    virtual ~KIV_MovieManager();
    virtual void Update(float dt);
    // True while a movie object lives or the list is not empty.
    virtual bool IsPlaying();
    // Only ".pcv" names; null when the movie cannot be played.
    virtual KIV_Movie* Open(const char* name);
    virtual bool Close(KIV_Movie* movie);

    void SetDevice(GFX_Device* device) { m_device = device; }
    void SetAudio(KIV_Audio* audio) { m_audio = audio; }
    GFX_Device* GetDevice() const { return m_device; }
    KIV_Audio* GetAudio() const { return m_audio; }
    int GetLiveCount() const { return m_live; }

  private:
    friend class KIV_UseCounted<KIV_MovieManager>;
    friend class KIV_DivxMovie;
    KIV_MovieManager() = default;

    KIV_Movie* m_head = nullptr;
    GFX_Device* m_device = nullptr;
    KIV_Audio* m_audio = nullptr;
    uint32_t m_reserved = 0;
    int m_live = 0;
    int m_useCount = 0;
};
