// PostFxBuffers: the render targets of the post effects and the passes that
// draw them over the finished 3-D scene.
//
// One chain of shrinking copies of the frame's view (512 x 256 down to 32 x 16,
// "blur texture") serves every blur: an amount picks two neighbouring levels
// and cross-fades them. The "afterburn texture" (512 x 256) also keeps the
// result of the last colour pass, so that colour grading can blend each new
// frame over the previous one.
//
//   Create / Release     the targets (level load and device reset / unload and device loss)
//   Downsample           a source copied down the chain (or another target list)
//   DrawBlur             the whole frame blurred by an amount in [0, 1]
//   DrawRadialBlur       blur that changes between two circles (rings of chain levels)
//   DrawColour           colour grading (two multipliers, an addition, a history strength)
//   DrawAfterburn        a full-screen flash of one colour
//
// Blur, radial blur and colour need post effects enabled in the options; the
// colour pass also needs a 32-bit screen (the device's query 5). The screen
// pass (screen_pass.h) saves and restores the device state around them.
#pragma once
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_matrix.h"

class GFX_Material;
class GFX_PrimBuffer;
struct ScreenQuad;

// A vertex of the screen pass (built-in format 0): unit screen position, colour, texture coordinate.
struct ScreenVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

class PostFxBuffers {
  public:
    static constexpr int kMaxChain = 8;
    // Points per ring edge.
    static constexpr int kRingSteps = 32;
    // A circle reaching the screen's corners from its centre.
    static constexpr float kCornerRadius = 0.70710677f;

    PostFxBuffers();
    ~PostFxBuffers();
    PostFxBuffers(const PostFxBuffers&) = delete;
    PostFxBuffers& operator=(const PostFxBuffers&) = delete;

    // The chain (until a target cannot be made) and the afterburn target;
    // answers whether the afterburn target exists.
    bool Create();
    void Release();

    // (level, fraction) of a blur amount over a chain of n levels.
    static void SplitLevel(float amount, int n, int* level, float* fraction);
    // Copies the source down `count` targets (the chain by default): the
    // first record draws step 0, the further record (the copy record by
    // default) the others. The back buffer is the target again afterwards.
    // Answers whether the last step was drawn.
    bool Downsample(const GFX_Shader* first, GFX_Texture* source, int count, const GFX_Shader* further,
                    GFX_Texture* const* targets);
    void DrawBlur(float amount);
    // Circles: x, y (unit screen, y down), radius, amount.
    void DrawRadialBlur(const float* circle1, const float* circle2);
    // A ring between circles P and Q (each x, y, radius) with its record's
    // texture; a strip of kRingSteps vertex pairs, Q's edge first.
    void DrawRing(const GFX_Shader& record, const float* p, const float* q, uint32_t colourQ,
                  uint32_t colourP, int steps = kRingSteps);
    // The rings of chain level i between P and Q (each x, y, radius, amount).
    void DrawRadialRings(int level, const float* p, const float* q);
    void DrawColour(float first, float second, float addition, float strength);
    // A full-screen quad of the colour (0xRRGGBB) at the opacity.
    void DrawAfterburn(uint32_t colour, float amount);
    // Texture-coordinate offsets that line a texture of its size up with the screen.
    void ComputeTexelOffsets(GFX_Texture* texture, float* ox, float* oy) const;
    // No colour effect runs: the next colour pass starts without a history.
    void ClearColourHistory() { m_colourHistory = false; }

    int GetChainCount() const { return m_chainCount; }
    GFX_Texture* GetChainTarget(int i) { return i >= 0 && i < m_chainCount ? &m_chain[i] : nullptr; }
    GFX_Texture* GetAfterburnTarget() { return m_afterburnExists ? &m_afterburn : nullptr; }
    bool HasColourHistory() const { return m_colourHistory; }
    // Full-screen passes drawn (blur, radial blur, colour, afterburn) since start-up.
    uint32_t GetPassesDrawn() const { return m_passesDrawn; }

    // The screen pass's primitive buffer and material, made on the device's
    // first use; null when they cannot be made.
    GFX_PrimBuffer* ScreenBuffer(GFX_Device* device);
    // The device of the open screen pass (null between passes) and its source.
    GFX_Device* GetScreenPassDevice() const { return m_screenDevice; }
    GFX_Texture* GetScreenPassSource() const { return m_source; }

  private:
    friend GFX_Texture* BeginScreenPass(GFX_Device*, PostFxBuffers*, int, int);
    friend void EndScreenPass(GFX_Device*, PostFxBuffers*, bool);
    friend bool DrawScreenQuad(PostFxBuffers*, const ScreenQuad&, const float (*)[2], GFX_Texture*,
                               const float (*)[2], const uint32_t*);

    // The device, or null when post effects are off in the options.
    GFX_Device* EffectDevice() const;
    bool DrawRecord(const GFX_Shader& record, GFX_Texture* target = nullptr, const float (*uvs)[2] = nullptr);
    // The screen pass's view in pixels.
    void ViewSize(float* w, float* h) const;
    // The back buffer the target again, drawn into within the pass's view.
    void BackToView();
    void ClampStage(bool on);

    GFX_Texture m_chain[kMaxChain]{};
    int m_chainCount = 0;
    GFX_Texture* m_second[kMaxChain] = {};
    GFX_Texture m_afterburn{};
    bool m_afterburnExists = false;
    bool m_colourHistory = false;
    uint32_t m_passesDrawn = 0;

    // The preset screen-pass records.
    GFX_Shader m_copy{};
    GFX_Shader m_colourCopy{};
    GFX_Shader m_colourHistoryCopy{};
    GFX_Shader m_colourUpsample{};
    GFX_Shader m_colourResult{};
    GFX_Shader m_blend{};

    // The screen pass in progress.
    GFX_Device* m_screenDevice = nullptr;
    GFX_Texture* m_source = nullptr;
    KIV_Matrix m_savedMatrices[3]{};
    float m_savedRect[4] = {};
    int m_savedFlip = 0;
    GFX_PrimBuffer* m_screenBuffer = nullptr;
    GFX_Material* m_screenMaterial = nullptr;
};
