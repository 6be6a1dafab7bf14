// Post effects: the full-screen effect requests (PostFxSystem) and their
// render targets (PostFxBuffers).
//
// So far the requests are kept with their timing and flags, so that the
// game's pause grey-out can be asked for and taken away; drawing them, and
// the render targets, come with the post effects.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/render/screen_pass.h"

class GFX_Device;
class GFX_Material;
class GFX_PrimBuffer;

class PostFxBuffers {
  public:
    PostFxBuffers();
    ~PostFxBuffers();

    // After a level load and a device reset.
    void Create();
    // On device loss and at level unload.
    void Release();
    // A full-screen overlay of the colour (0xRRGGBB) at the opacity.
    void DrawAfterburn(uint32_t colour, float opacity);
    bool IsCreated() const { return m_created; }

    // The screen pass's primitive buffer and material (game/render/screen_pass.h),
    // made on the device's first use; null when they cannot be made.
    GFX_PrimBuffer* ScreenBuffer(GFX_Device* device);
    // What the open (or last) screen pass saved.
    const ScreenPassRecord& GetScreenPass() const { return m_screenPass; }

  private:
    friend GFX_Texture* BeginScreenPass(GFX_Device*, PostFxBuffers*, int, int);
    friend void EndScreenPass(GFX_Device*, PostFxBuffers*, bool);
    friend void DrawScreenQuad(PostFxBuffers*, const ScreenQuad&, const float (*)[2]);
    bool m_created = false;
    ScreenPassRecord m_screenPass{};
    GFX_PrimBuffer* m_screenBuffer = nullptr;
    GFX_Material* m_screenMaterial = nullptr;
};

enum : uint32_t { POSTFX_RUN_WHILE_PAUSED = 0x4 };

struct PostFx {
    bool active;
    uint32_t type;  // 0 colour, 1 blur, 2 radial blur, 3 second blur, 4 second radial blur, 5 afterburn
    uint32_t id;
    uint32_t phase;  // 0 fade in, 1 hold, 2 fade out
    float elapsed;
    float fadeIn;
    float hold;  // -1: until removed
    float fadeOut;
    uint32_t flags;
    float amount;
};

class PostFxSystem {
  public:
    static constexpr int kMaxEffects = 16;

    PostFxSystem();
    ~PostFxSystem();

    // Starts a full-screen blur of the amount under the id; nothing when every record is in use.
    void AddBlur(uint32_t id, float amount);
    void SetTiming(bool firstOnly, uint32_t id, float fadeIn, float hold, float fadeOut);
    void SetRunWhilePaused(bool firstOnly, bool on, uint32_t id);
    // The records with the id go back to the free list. With atOnce false they
    // would fade out first; until the records are evaluated each frame they
    // are freed at once either way.
    void Remove(uint32_t id, bool atOnce);
    void RemoveAll();
    // The render system's post-effect pass: evaluates the records and draws
    // them through the buffers' render targets. Drawing comes with the post
    // effects; the records are not drawn yet.
    void Apply(PostFxBuffers* buffers, float dt);

    // The first active record with the id, or null (tests and the settings pages).
    const PostFx* Find(uint32_t id) const;
    int CountActive() const;

  private:
    PostFx* Add(uint32_t type, uint32_t id);
    PostFx m_effects[kMaxEffects] = {};
};
