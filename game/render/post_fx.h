// PostFxSystem: the full-screen effects asked for by effect scripts, the
// pause and other game code, as timed records (fade in, hold, fade out).
// Every frame the post-effect pass evaluates the active records, combines
// their strengths into one set of frame settings and has PostFxBuffers
// (post_fx_buffers.h) draw them.
//
// Requests take the first of 16 records (none when all are in use) under an
// id of the requester's choice; changes go to the first or every active
// record of an id. Timing defaults to 1 s in, held until removed, 1 s out.
// Settings combine as: colour multipliers the smallest, addition and
// strength the largest; blur the largest; radial circles the last record's;
// afterburn the strongest.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"
#include "game/render/post_fx_buffers.h"

class SaveArchive;

// PostFx::flags.
enum : uint32_t {
    POSTFX_DISTANCE_FADE = 0x1,
    POSTFX_FRUSTUM_FADE = 0x2,
    POSTFX_RUN_WHILE_PAUSED = 0x4,
};

// PostFx::type.
enum : uint32_t {
    POSTFX_COLOUR = 0,
    POSTFX_BLUR = 1,
    POSTFX_RADIAL_BLUR = 2,
    POSTFX_SECOND_BLUR = 3,
    POSTFX_SECOND_RADIAL_BLUR = 4,
    POSTFX_AFTERBURN = 5,
};

struct PostFx {
    PostFx* next;
    PostFx* prev;
    uint32_t type;
    uint32_t id;
    uint32_t flags;
    struct Time {
        uint32_t phase;  // 0 fade in, 1 hold, 2 fade out
        float elapsed;   // seconds in the phase
        float fadeIn;
        float hold;  // negative: until removed
        float fadeOut;
    } time;
    struct Render {
        float position[3];
        float distanceScale, distanceOffset;
        float frustumScale, frustumOffset;
    } render;
    // colour: first multiplier, second multiplier, addition, strength; blurs:
    // amount; radial blurs: inner circle (x, y, radius, amount) and outer
    // circle; afterburn: colour word (RGB in the low 24 bits) and amount.
    float params[8];

    // Unlinks the record and pushes it on the front of the list.
    static void MoveToList(PostFx* record, PostFx** from, PostFx** to);
};

// What the frame's records add up to.
struct PostFxSettings {
    float colour[4];  // first, second, addition, strength
    float blur;
    float radial[8];
    float secondBlur;
    float secondRadial[8];
    uint32_t afterburnColour;
    float afterburn;
};

class PostFxSystem {
  public:
    static constexpr int kMaxEffects = 16;
    // The id of the pause menu's grey-out, which is never saved.
    static constexpr uint32_t kPauseBlurId = 1;
    static const SaveTableEntry CLASS(PostFx)[];
    // The system's own table: no rows, its running records follow it (SaveRecords).
    static const SaveTableEntry CLASS(PostFxSystem)[];

    PostFxSystem();
    ~PostFxSystem();
    PostFxSystem(const PostFxSystem&) = delete;
    PostFxSystem& operator=(const PostFxSystem&) = delete;

    void AddColour(uint32_t id, float first, float second, float addition, float strength);
    void AddBlur(uint32_t id, float amount);
    // Inner circle (x, y, radius, amount), then the outer one.
    void AddRadialBlur(uint32_t id, const float* circles);
    void AddSecondBlur(uint32_t id, float amount);
    void AddSecondRadialBlur(uint32_t id, const float* circles);
    void AddAfterburn(uint32_t id, uint32_t colour, float amount);

    // At once: back to the free list; otherwise a record not yet fading out starts its fade out.
    void Remove(uint32_t id, bool atOnce);
    // Negative fade times are taken as 0; a negative hold holds until removed.
    void SetTiming(bool firstOnly, uint32_t id, float fadeIn, float hold, float fadeOut);
    void SetPosition(bool firstOnly, const float* position, uint32_t id);
    // Full strength at distance a from the camera, none at b; a or b negative switches it off.
    void SetDistanceFade(bool firstOnly, uint32_t id, float a, float b);
    // The same by the position's distance inside the view frustum.
    void SetFrustumFade(bool firstOnly, uint32_t id, float a, float b);
    void SetRunWhilePaused(bool firstOnly, bool on, uint32_t id);
    void RemoveAll();
    // Advances the record's time (not while paused unless it runs while
    // paused) and adds its strength to the frame settings; false when it
    // ended and went back to the free list.
    bool Evaluate(PostFx* record, float dt);
    // The render system's post-effect pass: evaluates the records and draws
    // the settings through the buffers.
    void Apply(PostFxBuffers* buffers, float dt);

    // The first active record with the id, or null.
    const PostFx* Find(uint32_t id) const;
    int CountActive() const;
    const PostFxSettings& GetSettings() const { return m_settings; }
    // Saved games: the running records but the pause blur, as u32 count and
    // one CLASS(PostFx) record each, in list order. Reading frees every
    // running record but the pause blur first.
    void SaveRecords(SaveArchive& archive);
    void LoadRecords(SaveArchive& archive);

  private:
    PostFx* Add(uint32_t type, uint32_t id);
    void Free(PostFx* record);
    // The strength of a record's position fades (1 without them).
    float PositionFade(const PostFx& record) const;
    void ResetSettings();
    template <class F>
    void ForEach(bool firstOnly, uint32_t id, F&& change);

    PostFx* m_active = nullptr;
    PostFx* m_free = nullptr;
    PostFx m_records[kMaxEffects]{};
    KIV_Matrix m_camera{};
    PostFxSettings m_settings{};
};
