// ShadowTexture: one projected shadow. The caster is drawn from a distant
// light camera into a small square render target as a flat silhouette; the
// landscape and rigid objects beyond the caster are cut into a mesh as decals
// are (decal_system.h), and that mesh is drawn with the texture projected
// onto it, darkening the ground in the mission's shadow colour. Static
// casters are drawn once, moving or skinned ones every frame.
//
// DecalSystem keeps a fixed pool of them: 10 of 64 x 64, 10 of 128 x 128 and
// 4 of 256 x 256 pixels; AssignShadowTexture matches each caster's wanted
// size, a larger texture costing 3 per size step and a smaller one 2.
#pragma once
#include <cstdint>

#include "game/render/decal_system.h"

// The render state every shadow shares: three stage records (a shader flag
// word and a colour) and the bias matrix that takes projected coordinates
// from [-1, 1] to texture coordinates [0, 1]. Stage 0 draws a caster's
// silhouette into its texture (white, untextured, no depth). Stages 1 and 2
// are the shadow drawn through the frame's alpha, for ShadowTexture::Draw
// with a given shader: stage 1 (lit) keeps the greatest shadow strength of
// the texture in the frame's alpha, writing no colour; stage 2 (unlit) lays
// the mission's shadow colour over the frame by that alpha.
struct ShadowRenderState {
    static constexpr int kStages = 3;
    uint32_t flags[kStages];
    uint32_t colour[kStages];
    KIV_Matrix bias;

    // Back to the values a level starts with; the third colour is the mission's shadow colour word.
    void Reset(uint32_t shadowColour);
    // The shader of a stage (0..2) with the texture in its first slot.
    GFX_Shader StageShader(int stage, GFX_Texture* texture) const;
};
extern ShadowRenderState g_shadowState;

class ShadowTexture : public DecalObject {
  public:
    static constexpr uint32_t kMaxVertices = 1024;
    static constexpr uint32_t kMaxIndices = 3072;
    // The light camera's field of view (5 degrees) and the cotangent of its half.
    static constexpr float kFov = 0.08726646f;
    static constexpr float kCotHalfFov = 22.903765f;
    // How far a receiver frustum plane may move before the mesh is cut again.
    static constexpr float kRecutDistance = 2.0f;
    // How far beyond the cut plane the shadow reaches, past the caster's radius.
    static constexpr float kReach = 100.0f;

    ShadowTexture(DecalSystem* system, int32_t exponent);
    ~ShadowTexture() override;

    // Binds the texture to the caster (null: frees it). On a change the old
    // caster forgets its shadow texture and the new one points here; the
    // caster is drawn again and the receivers cut again, and the texture
    // moves to the active list (with a caster) or the free list.
    void SetCaster(Object* caster);
    Object* GetCaster() const { return m_caster; }

    void OnReceiverRemoved() override { m_receiversDirty = 1; }
    // The shader, with stage 0's texture matrix set to the projection of the light camera.
    void Bind(const GFX_Shader& shader) override;
    // Nothing while the caster is hidden. Without a shader the shadow's
    // colour comes from the caster's shadow factor and the mission's shadow
    // colour; the receivers are cut when needed, then the mesh is drawn.
    void Draw(const GFX_Shader* shader, bool lit) override;

    // Draws the caster again when it was never drawn (or the device lost the
    // texture), or when it is skinned or moves.
    void Update();
    // The light camera around the caster's bounding sphere: view, the six
    // receiver planes (the sixth cut through the caster) and the texture matrix.
    void ComputeLightCamera();
    // The caster's silhouette into the texture; the device's matrices,
    // screen rectangle, screen flip and target are put back.
    void RenderCaster();
    // Cuts the receiver mesh again when a receiver went away or the planes
    // moved more than 2 units; weights fade the shadow out over the reach.
    void BuildReceivers();

    int32_t GetExponent() const { return m_exponent; }
    GFX_Texture* GetTexture() { return &m_texture; }
    bool IsDrawn() const { return m_drawn != 0; }
    void SetDrawn(bool drawn) { m_drawn = drawn ? 1 : 0; }
    bool ReceiversDirty() const { return m_receiversDirty != 0; }
    const KIV_Matrix& GetTextureMatrix() const { return m_textureMatrix; }
    const float (*GetPlanes() const)[4] { return m_planes; }
    const float* GetEye() const { return m_eye; }
    float GetNear() const { return m_near; }
    float GetFar() const { return m_far; }
    // Times the caster was drawn into the texture.
    uint32_t GetCasterDraws() const { return m_casterDraws; }

  private:
    DecalSystem* m_system;
    int32_t m_exponent;
    Object* m_caster = nullptr;
    GFX_Texture m_texture{};
    KIV_Matrix m_textureMatrix{};
    KIV_Matrix m_lightView{};
    float m_eye[3] = {};
    uint8_t m_receiversDirty = 1;
    uint8_t m_drawn = 0;
    int32_t m_planeCount = 6;
    float m_planes[6][4] = {};
    float m_lastDistances[6] = {};
    float m_near = 50.0f;
    float m_far = 150.0f;
    uint32_t m_casterDraws = 0;
};
