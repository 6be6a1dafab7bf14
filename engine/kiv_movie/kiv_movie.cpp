/*
 * Turns elapsed time into pictures and sound for the movies on the manager's linked list. The
 * manager's update passes its dt to each linked movie, which saves it up, decodes the frames that
 * have come due, copies the newest into its texture and then tops up its sound ring. The frame
 * number the decoder reports is the picture clock, and the sound is steered towards it, not the
 * other way round. The movie's flags gate this work: a pause stops both halves, while an ended or
 * failed picture stops only the decoding. Opening starts with a close, so settings such as looping
 * must be made after it.
 */
#include "engine/kiv_movie/kiv_movie.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/kiv_audio/kiv_pc_audio.h"
#include "engine/streams/kiv_stream.h"
#include "platform/win/win_file.h"

namespace {

// At 44100 Hz, stereo, 16 bit (176400 bytes a second) the ring holds about 1.5 seconds of sound.
constexpr uint32_t kSoundRing = 262144;
constexpr uint32_t kSoundSegment = 65536;
constexpr uint8_t kMovieTextureTag = 127;
constexpr uint16_t kMovieTextureFlags = GFX_TEX_PIXEL_SIZE | GFX_TEX_LOCKABLE;  // 0x41
// Sound may run ahead of or behind the picture by this much before its rate changes.
constexpr float kSyncWindow = 0.05f;
constexpr float kSyncSlope = 2.2222223f;
// Share of the remaining rate gap closed by each FeedSound call, so the glide depends on the
// number of calls, not on seconds.
constexpr float kRateStep = 0.025f;

bool HasMovieExtension(const char* name) {
    size_t n = name != nullptr ? std::strlen(name) : 0;
    return n >= 4 && strcasecmp(name + n - 4, ".pcv") == 0;
}

}  // namespace

// The square makes the correction start gently. With d = 0.275, e is 0.5 and the rate 1 / 1.0125,
// about 0.988; with d = -0.275 it is 1.0125. From 0.5 s on, the rate stays at 1 / 1.05 or 1.05.
float KIV_MovieSoundRateTarget(float d) {
    if (d > kSyncWindow) {
        float e = (d - kSyncWindow) * kSyncSlope;
        return 1.0f / (1.0f + 0.05f * std::fmin(e * e, 1.0f));
    }
    if (d < -kSyncWindow) {
        float e = (d + kSyncWindow) * -kSyncSlope;
        return 1.0f + 0.05f * std::fmin(e * e, 1.0f);
    }
    return 1.0f;
}

// --- Base movie ------------------------------------------------------------------------------------

KIV_Movie::~KIV_Movie() {
    // A movie that was never put on the list has no link and needs no unlinking.
    if (m_link != nullptr) {
        *m_link = m_next;
        if (m_next != nullptr) m_next->m_link = m_link;
    }
}

void KIV_Movie::SetPaused(bool paused) {
    if (paused)
        m_flags |= KIV_MOVIE_PAUSED;
    else
        m_flags &= ~KIV_MOVIE_PAUSED;
}

void KIV_Movie::SetLoop(bool loop) {
    if (loop) {
        // Clearing the finished flag lets Update decode again, so a movie that has already ended
        // can start over once looping is switched on.
        m_flags |= KIV_MOVIE_LOOP;
        m_flags &= ~KIV_MOVIE_FINISHED;
    } else {
        m_flags &= ~KIV_MOVIE_LOOP;
    }
    m_flags &= ~KIV_MOVIE_LOOPED;
}

// --- DivX movie ------------------------------------------------------------------------------------

KIV_DivxMovie::KIV_DivxMovie(KIV_MovieManager* manager) : m_manager(manager) {
    if (manager->m_live++ == 0) DivxSetNumAudVidBuffers(2, 4, 0x10000);
}

KIV_DivxMovie::~KIV_DivxMovie() {
    // Close asks the manager for its device, so the manager must outlive its movies.
    Close();
    --m_manager->m_live;
}

bool KIV_DivxMovie::Open(const char* name) {
    // Makes reopening possible, but also clears the flags, including a pause or loop set earlier.
    Close();
    char joined[FS_MAX_PATH];
    char path[FS_MAX_PATH];
    if (name == nullptr || !FS_MakePath(name, joined, sizeof(joined)) || !Win_ResolvePath(joined, path, sizeof(path))) {
        m_flags |= KIV_MOVIE_FAILED;
        return false;
    }
    // Close has emptied the path and its last byte is never written, so a long name is cut but
    // stays terminated.
    std::strncpy(m_path, name, sizeof(m_path) - 1);
    DivxSetNumAudVidBuffers(1, 4, 0x10000);
    m_handle = OpenDivxFile(path);
    if (m_handle == 0) {
        DivxError error{};
        char message[200];
        DivxGetLastError(0, &error);
        DivxFormatErrorMessage(0, error.code, message, sizeof(message));  // nobody shows it
        m_flags |= KIV_MOVIE_FAILED;
        return false;
    }
    DivxGetContentInfo(m_handle, &m_info);
    DivxSetOutputVideoFormat(m_handle, DIVX_OUTPUT_BGRA32);
    DivxModeSet(m_handle, 1);
    // Without a frame rate there is no pace to decode at.
    if (!(m_info.framesPerSecond > 0.0) || m_info.width == 0 || m_info.height == 0) {
        // The handle stays open here; Close or the destructor releases it.
        m_flags |= KIV_MOVIE_FAILED;
        return false;
    }
    size_t bytes = size_t(m_info.width) * m_info.height * 4;
    m_video = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_GFX, bytes, 2, "Movie buffer"));
    std::memset(m_video, 0, bytes);
    DivxSetVideoBuffer(m_handle, m_video);
    // Sound is optional: without the audio service or a second handle there is no ring, FeedSound
    // returns at once and the movie plays silently.
    if (m_info.hasSound) {
        m_audio = KIV_PCAudio::Acquire();
        if (m_audio != nullptr) m_soundHandle = OpenDivxFile(path);
        if (m_soundHandle != 0) {
            DivxModeSet(m_soundHandle, 1);
            m_ring = new KIV_Stream(kSoundRing, nullptr, kSoundSegment);
        }
    }
    m_soundPassFed = 0;
    m_passesTime = 0.0;
    m_accumulated = 0.0f;
    m_speed = 1.0f;
    m_frameTime = float(1.0 / m_info.framesPerSecond);
    // For example, 2 channels at 44100 Hz and 16 bits give 176400.
    m_soundBytesPerSecond = m_info.channels * m_info.samplesPerSecond * m_info.bitsPerSample / 8;
    return true;
}

// Each resource is tested before its release, so this also cleans up after an Open that stopped
// halfway and may be called twice.
void KIV_DivxMovie::Close() {
    m_flags = 0;
    m_path[0] = 0;
    GFX_Device* device = m_manager->GetDevice();
    if ((m_texture.flags & GFX_TEX_CREATED) && device != nullptr) device->ReleaseTexture(&m_texture, false);
    m_texture = GFX_Texture{};
    // The decoder writes into m_video, so its handle is closed before that buffer is freed.
    if (m_handle != 0) CloseDivxFile(m_handle);
    m_handle = 0;
    if (m_soundHandle != 0) CloseDivxFile(m_soundHandle);
    m_soundHandle = 0;
    if (m_video != nullptr) KIV_Memory::Global().Free(m_video);
    m_video = nullptr;
    if (m_audio != nullptr) {
        // The sound reads from the ring, so it is stopped before the ring is deleted.
        if (m_sound != 0) m_audio->StopSound(&m_sound, true);
        m_audio->Release();
        m_audio = nullptr;
    }
    m_sound = 0;
    delete m_ring;
    m_ring = nullptr;
    m_info = DivxContentInfo{};
}

bool KIV_DivxMovie::DecodeFrame() {
    int r = DivxDoFrame(m_handle);
    if (r == DIVX_END_OF_FILE && (m_flags & KIV_MOVIE_LOOP)) {
        // The pass ends: the first picture of the next one takes this frame's
        // time, so the picture keeps its pace (and its sound) across the loop.
        m_passesTime += m_info.framesPerSecond > 0.0 ? m_info.currentFrame / m_info.framesPerSecond : 0.0;
        DivxGotoFrame(m_handle, 0);
        DivxGetContentInfo(m_handle, &m_info);
        m_flags |= KIV_MOVIE_LOOPED;
        // Tried once only, so a file that yields no picture even at frame 0 ends below instead of
        // rewinding forever.
        r = DivxDoFrame(m_handle);
    }
    if (r == DIVX_OK) {
        DivxNextFrame(m_handle);
        // Refreshing m_info is what moves GetPosition forward.
        DivxGetContentInfo(m_handle, &m_info);
        ++m_decoded;
        return true;
    }
    if (r == DIVX_END_OF_FILE)
        m_flags |= KIV_MOVIE_FINISHED;  // also a looping movie without a single picture
    else
        m_flags |= KIV_MOVIE_FAILED;
    return false;
}

void KIV_DivxMovie::Update(float dt) {
    if (m_handle == 0) return;
    if (!(m_flags & (KIV_MOVIE_FINISHED | KIV_MOVIE_PAUSED | KIV_MOVIE_FAILED))) {
        m_accumulated += dt;
        // The picture may run up to a tenth of a frame early rather than late.
        const float due = 0.9f * m_frameTime;
        bool decoded = false;
        // At 25 frames a second a frame is due at 0.036 s and costs 0.04 s, so the balance may dip
        // below zero and the average pace holds. A dt of 0.1 from zero decodes two frames, leaving
        // 0.02, and only the second is uploaded.
        while (m_accumulated >= due && !(m_flags & (KIV_MOVIE_FINISHED | KIV_MOVIE_FAILED))) {
            m_accumulated -= m_frameTime;
            decoded |= DecodeFrame();
        }
        if (decoded) UploadFrame();
    }
    // Runs after the picture has finished too, so that the ring does not run dry under a playing
    // sound.
    if (!(m_flags & KIV_MOVIE_PAUSED)) FeedSound();
}

void KIV_DivxMovie::UploadFrame() {
    GFX_Device* device = m_manager->GetDevice();
    if (device == nullptr || m_video == nullptr) return;
    // The texture is made with the first decoded picture; until then Draw shows nothing.
    if (!(m_texture.flags & GFX_TEX_CREATED)) {
        m_texture = GFX_Texture{};
        m_texture.name = m_path;
        m_texture.width = int32_t(m_info.width);
        m_texture.height = int32_t(m_info.height);
        m_texture.tag = kMovieTextureTag;
        m_texture.flags = kMovieTextureFlags;
        if (!device->CreateTexture(&m_texture)) return;
    }
    void* bits = nullptr;
    int pitch = 0;
    if (!device->LockTexture(&m_texture, &bits, &pitch) || bits == nullptr) return;
    // The decoder's rows run bottom-up: its first row is the picture's last.
    const size_t row = size_t(m_info.width) * 4;
    // Rows are copied singly because the texture's pitch may be wider than a picture row. With 480
    // rows, source row 0 lands in row 479.
    for (uint32_t y = 0; y < m_info.height; ++y)
        std::memcpy(static_cast<uint8_t*>(bits) + size_t(m_info.height - 1 - y) * size_t(pitch), m_video + y * row,
                    row);
    device->UnlockTexture(&m_texture);
}

uint32_t KIV_DivxMovie::SoundPassBytes() const {
    const uint32_t block = m_info.channels * m_info.bitsPerSample / 8;
    if (block == 0 || !(m_info.framesPerSecond > 0.0) || m_info.frameCount == 0) return 0;
    double bytes = double(m_info.frameCount) / m_info.framesPerSecond * double(m_soundBytesPerSecond);
    // Converting a double beyond the 32-bit range is undefined, so the length is capped first.
    bytes = std::fmin(bytes, double(UINT32_MAX - block));
    // Rounds down to whole sample blocks, or channels would swap at the loop. 101 frames at 24 per
    // second give 742350 bytes at 176400 a second, cut to 742348 for 4-byte blocks.
    return uint32_t(bytes) / block * block;
}

void KIV_DivxMovie::FeedSound() {
    if (m_ring == nullptr || m_audio == nullptr) return;
    // A looping movie's sound goes round in passes of the picture's length.
    const uint32_t pass = (m_flags & KIV_MOVIE_LOOP) ? SoundPassBytes() : 0;
    // The ring is filled as far as it takes (the sound buffer needs seconds
    // of sound ahead of what is heard): chunk after chunk, pass after pass.
    for (int chunks = 0; chunks < 64; ++chunks) {
        // The sound rewinds by bytes fed, independently of the picture's own rewind in
        // DecodeFrame.
        if (pass != 0 && m_soundPassFed >= pass) {
            DivxGotoFrame(m_soundHandle, 0);
            m_soundPassFed = 0;
        }
        uint8_t* room = nullptr;
        uint32_t free = m_ring->GetWritePointer(&room, 0);
        // Keeps a chunk from crossing the end of the pass, so the count meets the pass length
        // exactly.
        if (pass != 0) free = std::min(free, pass - m_soundPassFed);
        if (free == 0) break;
        // A read may succeed with zero bytes; the limit of 64 rounds then ends the loop.
        uint32_t bytes = 0;
        DivxSetAudioBuffer(m_soundHandle, room, free);
        if (DivxNextAudioChunk(m_soundHandle, &bytes) != 0) {
            // Returning before the silence is written keeps a track with no readable sound from
            // starting a silent stream.
            if (m_sound == 0 && m_ring->GetAvailable() == 0) return;  // no sound at all
            // The track ended: silence keeps the sound going (to the end of the pass when looping).
            std::memset(room, 0, free);
            bytes = free;
        }
        m_ring->Commit(bytes);
        m_soundPassFed += bytes;
    }
    // The sound starts with a full ring, so that it starts at once.
    if (m_sound == 0 && m_ring->GetAvailable() > 0)
        m_sound = m_audio->PlayExternalStream(m_ring, m_info.channels, m_info.samplesPerSecond, m_info.bitsPerSample);
    if (m_sound == 0 || m_soundBytesPerSecond == 0) return;
    float target = KIV_MovieSoundRateTarget(GetSoundPosition() - GetPosition());
    if (target != m_speed) {
        // Small steps avoid an audible jump in pitch: from 1 towards 0.952 the first step gives
        // about 0.9988, or 47942 Hz for a 48000 Hz track.
        m_speed += (target - m_speed) * kRateStep;
        m_audio->SetSoundFrequency(m_sound, uint32_t(m_speed * float(m_info.samplesPerSecond)));
    }
}

void KIV_DivxMovie::SetPaused(bool paused) {
    bool was = (m_flags & KIV_MOVIE_PAUSED) != 0;
    KIV_Movie::SetPaused(paused);
    // Only a change reaches the audio system. A sound not yet started needs no call, as Update
    // does not feed it while paused.
    if (was == paused || m_sound == 0 || m_audio == nullptr) return;
    if (paused)
        m_audio->PauseSound(m_sound, false, false);
    else
        m_audio->ResumeSound(m_sound, false, false);
}

void KIV_DivxMovie::Draw(GFX_Device* device, void*, GFX_PrimBuffer* buffer, uint32_t flags, const float* corners) {
    if (device == nullptr || buffer == nullptr || corners == nullptr || !(m_texture.flags & GFX_TEX_CREATED)) return;
    GFX_Material* material = buffer->GetMaterial();
    if (material == nullptr) return;  // the buffer's own material carries the movie's texture
    // A screen pass: the unit screen square over the whole screen, y upward.
    KIV_Matrix saved[3];
    float rect[4];
    GFX_GetMatrices(device, saved);
    // Copied by value, since the device's own rectangle is about to be replaced.
    std::memcpy(rect, device->GetScreenRect(), sizeof(rect));
    device->SetScreenRect(nullptr);
    GFX_Set2DTransforms(device);
    material->SetFlags(flags, 0, &m_texture);
    if (GFX_PrimWriter* w = buffer->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_STRIP)) {
        struct Vertex {
            float x, y, z;
            uint32_t colour;
            float u, v;
        };
        if (auto* v = static_cast<Vertex*>(w->Reserve(4))) {
            // Corners run in strip order, top left first. Texture row 0 is the picture's top
            // because UploadFrame has turned the rows over.
            static const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            for (int i = 0; i < 4; ++i) v[i] = {corners[2 * i], corners[2 * i + 1], 0.0f, 0xFFFFFFFFu, uv[i][0], uv[i][1]};
        }
        buffer->Flush();
    }
    // Restored even when nothing could be drawn, so later drawing keeps its own view.
    device->SetWorld(saved[0]);
    device->SetView(saved[1]);
    device->SetProjection(saved[2]);
    device->SetScreenRect(rect);
}

bool KIV_DivxMovie::GetSize(int* width, int* height) {
    // The buffer exists only once Open has accepted the size; otherwise the outputs are left
    // untouched.
    if (m_video == nullptr) return false;
    if (width != nullptr) *width = int(m_info.width);
    if (height != nullptr) *height = int(m_info.height);
    return true;
}

float KIV_DivxMovie::GetPosition() {
    return m_info.framesPerSecond > 0.0 ? float(m_info.currentFrame / m_info.framesPerSecond) : 0.0f;
}

float KIV_DivxMovie::GetDuration() {
    return m_info.framesPerSecond > 0.0 ? float(m_info.frameCount / m_info.framesPerSecond) : 0.0f;
}

float KIV_DivxMovie::GetSoundPosition() {
    // Falling back to the picture's position makes the drift zero, so the rate aims at 1.
    if (m_sound == 0 || m_audio == nullptr || m_soundBytesPerSecond == 0) return GetPosition();
    double played = double(m_audio->GetStreamBytesPlayed(m_sound)) / double(m_soundBytesPerSecond);
    // May be negative around a loop: with 3.98 s played and a finished pass of 4 s it gives -0.02,
    // a small lag rather than a whole pass of drift.
    return float(played - m_passesTime);
}

// --- Manager ---------------------------------------------------------------------------------------

KIV_MovieManager* KIV_MovieManager::Acquire() { return KIV_UseCounted<KIV_MovieManager>::Acquire(); }

void KIV_MovieManager::Release() { KIV_UseCounted<KIV_MovieManager>::Release(this); }

KIV_MovieManager::~KIV_MovieManager() {
    while (m_head != nullptr) delete m_head;  // each unlinks itself
    m_live = 0;
}

void KIV_MovieManager::Update(float dt) {
    // The next pointer is read after the update, so a movie must not be deleted from inside its
    // own Update.
    for (KIV_Movie* m = m_head; m != nullptr; m = m->m_next) m->Update(dt);
}

bool KIV_MovieManager::IsPlaying() { return m_live > 0 || m_head != nullptr; }

KIV_Movie* KIV_MovieManager::Open(const char* name) {
    if (!HasMovieExtension(name)) return nullptr;
    auto* movie = new KIV_DivxMovie(this);
    movie->m_next = m_head;
    movie->m_link = &m_head;
    // The old head is now reached through the new movie's next pointer, so its back link must
    // point there for a later unlink to work.
    if (m_head != nullptr) m_head->m_link = &movie->m_next;
    m_head = movie;
    movie->Open(name);
    // The movie is already linked and counted, so a failed open goes through Close, whose delete
    // undoes both.
    if (!movie->IsPlaying()) {
        Close(movie);
        return nullptr;
    }
    return movie;
}

bool KIV_MovieManager::Close(KIV_Movie* movie) {
    // The virtual destructor frees the resources and unlinks the movie; the caller's pointer is
    // dead afterwards, and null is harmless.
    delete movie;
    return true;
}
