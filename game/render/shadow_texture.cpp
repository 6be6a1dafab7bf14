// Projected shadows: one shadow texture, its light camera, drawing the
// caster's silhouette and cutting the receivers; the pool and the shadow
// pass are DecalSystem's (decal_system.cpp).
#include "game/render/shadow_texture.h"

#include <cmath>
#include <cstring>

#include "engine/containers/kiv_list.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "engine/math/kiv_vector.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

// Reset has to fill this before shadows are made: ComputeLightCamera multiplies by its bias and
// RenderCaster takes the silhouette's shader from stage 0.
ShadowRenderState g_shadowState;

namespace {

constexpr int kFlipRenderState = 4;
constexpr uint32_t kShadowShaderFlags = 0x32A4;
constexpr uint32_t kShadowCpack = 0xFF404040u;
// The light direction when hardware light 0 is off (travelling down and toward -y).
constexpr float kFallbackLight[3] = {0.0f, -0.70710677f, -0.70710677f};
// Below this vertical share of a unit direction's length, a light counts as vertical.
constexpr float kVerticalLight = 0.999f;
// The smallest caster radius the light camera works with.
constexpr float kSmallestRadius = 0.01f;

GFX_Device* Device() {
    Game* game = g_game;
    return game != nullptr ? game->GetDevice() : nullptr;
}

// Drops the fraction and clamps to a byte: 127.9 gives 127, 300 gives 255, and -3 gives 0. A NaN
// fails both comparisons and also gives 0.
uint32_t Byte(float v) {
    const float t = std::trunc(v);
    return t >= 255.0f ? 255u : (t > 0.0f ? uint32_t(t) : 0u);
}

// Locked to the caster at any level.
bool LockedTo(Object* object, const Object* caster) {
    // The walk starts at the parent, so the caster does not count as locked to itself and is not
    // drawn a second time by RenderCaster.
    for (Object* o = object->GetLockParent(); o != nullptr; o = o->GetLockParent())
        if (o == caster) return true;
    return false;
}

}  // namespace

void ShadowRenderState::Reset(uint32_t shadowColour) {
    flags[0] = 0x20A3060;
    colour[0] = 0x80FFFFFFu;
    flags[1] = 0x6047A4;
    colour[1] = 0xFF404040u;
    flags[2] = 0x1038A0;
    colour[2] = shadowColour;
    KIV_Matrix::SetIdentity(bias);
    // Halves and shifts: x from -1 to 1 becomes 0 to 1, while y is also turned over, so y = 1
    // becomes 0 and y = -1 becomes 1, because texture rows run downward.
    bias.m[0] = 0.5f;
    bias.m[5] = -0.5f;
    bias.m[3] = 0.5f;
    bias.m[7] = 0.5f;
    // The elements were written directly, so the flags that describe the matrix are set by hand to
    // match them.
    bias.flags = KIV_MATRIX_ROTATION | KIV_MATRIX_SCALE | KIV_MATRIX_TRANSLATION;
}

GFX_Shader ShadowRenderState::StageShader(int stage, GFX_Texture* texture) const {
    // An index out of range takes the nearest stage: -1 gives stage 0 and 7 gives stage 2.
    const int i = stage < 0 ? 0 : (stage < kStages ? stage : kStages - 1);
    return GFX_Shader{flags[i], colour[i], texture, nullptr, nullptr, nullptr};
}

// --- ShadowTexture ----------------------------------------------------------------------------------

ShadowTexture::ShadowTexture(DecalSystem* system, int32_t exponent)
    : DecalObject(kMaxVertices, kMaxIndices), m_system(system), m_exponent(exponent) {
    shader.flags = kShadowShaderFlags;
    shader.cpack = kShadowCpack;
    m_texture.name = "Shadow texture";
    m_texture.width = m_texture.height = exponent;
    m_texture.sourceFormat = m_texture.deviceFormat = GFX_PF_A8R8G8B8;
    m_texture.tag = 127;
    m_texture.flags = GFX_TEX_RENDER_TARGET;
    shader.tex1 = &m_texture;
    KIV_Matrix::SetIdentity(m_textureMatrix);
    KIV_Matrix::SetIdentity(m_lightView);
    // A new texture has no caster, so it starts in the free list.
    m_system->m_freeShadows.PushBack(this);
}

ShadowTexture::~ShadowTexture() {
    // The caster's pointer is cleared just when it still leads here; it may already belong to
    // another shadow texture.
    if (m_caster != nullptr && m_caster->GetShadowTexture() == this) m_caster->SetShadowTexture(nullptr);
    m_caster = nullptr;
    // The device is asked for directly, not through the game, so the texture is released even when
    // g_game is already null.
    if (GFX_Device* device = GFX_Device::GetInstance()) device->ReleaseTexture(&m_texture, false);
}

void ShadowTexture::SetCaster(Object* caster) {
    // Setting the same caster again keeps the drawn texture and the cut mesh.
    if (caster == m_caster) return;
    if (m_caster != nullptr && m_caster->GetShadowTexture() == this) m_caster->SetShadowTexture(nullptr);
    if (caster != nullptr) {
        // An object casts one shadow: a texture it held before goes back.
        if (ShadowTexture* held = caster->GetShadowTexture(); held != nullptr && held != this)
            held->SetCaster(nullptr);
        caster->SetShadowTexture(this);
    }
    m_caster = caster;
    m_drawn = 0;
    m_receiversDirty = 1;
    if (caster == nullptr) ClearMesh();
    (caster != nullptr ? m_system->m_activeShadows : m_system->m_freeShadows).PushBack(this);
}

void ShadowTexture::Bind(const GFX_Shader& with) {
    DecalObject::Bind(with);
    // The matrix sits in the device's stage 0, not in the shader, so it has to be set again
    // whenever this shadow is bound.
    if (GFX_Device* device = Device()) device->SetTextureMatrix(m_textureMatrix, 0);
}

void ShadowTexture::Draw(const GFX_Shader* with, bool lit) {
    if (m_caster == nullptr || !m_caster->IsVisible()) return;
    Game* game = g_game;
    const uint32_t colour = game != nullptr ? game->m_missionInfo.shadowColour : 0u;
    const float blend = float(colour >> 24);
    const float factor = m_caster->GetShadowFactor();
    GFX_Shader s = with != nullptr ? *with : shader;
    if (with == nullptr) {
        // The strength is the caster's factor times the colour's top byte, and each channel is
        // inverted, so a darker shadow colour gives a larger value. With 0xFF0000FF and a factor
        // of 0.5, x is 0.5: the low channel gives 0 and the other two 127, making 0xFF7F7F00.
        const float x = factor * blend / 255.0f;
        s.cpack = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            s.cpack |= Byte(x * (1.0f - float((colour >> shift) & 0xFF) / 255.0f) * 255.0f) << shift;
    } else if (lit) {
        // Strength alone, as a grey: a top byte of 128 and a factor of 0.5 give 64, so the colour
        // is 0xFF404040.
        const uint32_t grey = Byte(blend * factor);
        s.cpack = 0xFF000000u | grey << 16 | grey << 8 | grey;
    } else {
        s.cpack = colour;
    }
    shader.cpack = s.cpack;
    // This shadow's own texture replaces whatever texture the given shader carried.
    s.tex1 = &m_texture;
    // Cutting is left until the shadow is really drawn, so a hidden caster, turned away above,
    // costs no cut.
    BuildReceivers();
    DecalObject::Draw(&s, lit);
}

void ShadowTexture::Update() {
    if (m_caster == nullptr) return;
    // 1: a texture the device lost is drawn again.
    if (!(m_texture.flags & GFX_TEX_CREATED)) m_drawn = 0;
    if (m_drawn == 0 || IsSkinned(m_caster) || m_caster->IsMoving()) {
        // The camera comes first: RenderCaster draws with the view and far distance set here. A
        // still, unskinned caster skips both, so its planes stay put and its mesh need not be cut
        // again.
        ComputeLightCamera();
        RenderCaster();
        m_drawn = 1;
    }
}

void ShadowTexture::ComputeLightCamera() {
    GFX_Device* device = Device();
    if (m_caster == nullptr || device == nullptr) return;
    // 1: the direction the light travels, as a unit vector.
    float d[3] = {kFallbackLight[0], kFallbackLight[1], kFallbackLight[2]};
    D3D9_Light light{};
    if (device->GetLight(0, &light) != 0) {
        float unit[3];
        // A light direction of zero length cannot be normalised; the fallback then stays in place.
        if (KIV_Vec3Normalize(light.direction, unit) > 0.0f) std::memcpy(d, unit, sizeof(d));
    }
    float c[3], r = 0.0f;
    m_caster->GetBoundingSphere(c, &r, true);
    // Written as a negated test so that a NaN radius is replaced too.
    if (!(r > kSmallestRadius)) r = kSmallestRadius;
    // The distance at which the radius fills half the narrow view. A radius of 2 puts the eye
    // about 45.8 units from the centre, with the near distance about 43.8 and the far about 145.8.
    const float a = r * kCotHalfFov;
    // 3: the camera looks along d at the centre; a vertical light takes +y as its up.
    for (int k = 0; k < 3; ++k) m_eye[k] = c[k] - a * d[k];
    static const float kUpZ[3] = {0.0f, 0.0f, 1.0f};
    static const float kUpY[3] = {0.0f, 1.0f, 0.0f};
    const float back[3] = {-d[0], -d[1], -d[2]};
    KIV_Matrix camera;
    // An up vector parallel to the viewing direction leaves the camera's sideways axis undefined,
    // hence the switch for steep lights.
    KIV_Matrix::SetLookAt(std::fabs(d[2]) > kVerticalLight ? kUpY : kUpZ, back, m_eye, camera);
    // The look-at matrix places the camera in the world; the view is its inverse.
    if (!KIV_Matrix::Invert(camera, m_lightView)) KIV_Matrix::SetIdentity(m_lightView);
    m_near = a - r;
    m_far = a + kReach;
    KIV_Matrix projection, viewProjection;
    GFX_SetupProjection(device, projection, kFov, m_near, m_far, 1.0f);
    // The middle argument receives the product.
    KIV_Matrix::Multiply(m_lightView, viewProjection, projection);
    m_planeCount = RenderSystem::ComputeFrustumPlanes(viewProjection, true, m_planes);
    // 5: the cut plane, upright through the caster half its radius toward the
    // light; a light with no horizontal part keeps the near plane.
    float n[3] = {m_planes[5][0], m_planes[5][1], 0.0f};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (length > 1e-4f) {
        n[0] /= length;
        n[1] /= length;
        // With the centre at x = 10, a radius of 4 and n = (1, 0), u is at x = 8 and the plane's
        // distance is -8, so points with x above 8 lie on its positive side.
        const float u[3] = {c[0] - 0.5f * r * n[0], c[1] - 0.5f * r * n[1], c[2]};
        m_planes[5][0] = n[0];
        m_planes[5][1] = n[1];
        m_planes[5][2] = 0.0f;
        m_planes[5][3] = -(n[0] * u[0] + n[1] * u[1]);
    }
    // View, projection and bias in one matrix, which takes a world position to its place in the
    // shadow texture.
    KIV_Matrix::Multiply(viewProjection, m_textureMatrix, g_shadowState.bias);
}

void ShadowTexture::RenderCaster() {
    Game* game = g_game;
    GFX_Device* device = Device();
    RenderSystem* renderer = game != nullptr ? game->m_render : nullptr;
    if (device == nullptr || renderer == nullptr || m_caster == nullptr) return;
    KIV_Matrix saved[3];
    GFX_GetMatrices(device, saved);
    float rect[4];
    std::memcpy(rect, device->GetScreenRect(), sizeof(rect));
    // The state was read before this call because setting a target changes the rectangle. On
    // failure nothing else has been touched, so there is nothing to put back.
    if (!device->SetRenderTarget(&m_texture, 0, 0, false)) return;
    ++m_casterDraws;
    const int flip = device->GetRenderState(kFlipRenderState);
    device->SetRenderState(kFlipRenderState, 0);
    device->SetScreenRect(nullptr);
    device->SetView(m_lightView);
    KIV_Matrix projection;
    // The near distance is 1 here, not m_near, so locked objects standing nearer to the light than
    // the caster's sphere are not clipped. It affects depth alone; the silhouette still lines up
    // with m_textureMatrix.
    GFX_SetupProjection(device, projection, kFov, 1.0f, m_far, 1.0f);
    device->SetProjection(projection);
    // Texels outside the silhouette stay 0.
    device->Clear(0u);
    const GFX_Shader silhouette = g_shadowState.StageShader(0, nullptr);
    renderer->DrawShadowCaster(m_caster, silhouette);
    KIV_List* visible = game->m_objects != nullptr ? game->m_objects->GetList(OBJLIST_VISIBLE) : nullptr;
    // Objects locked to the caster, directly or through others, join its silhouette when its flags
    // ask for it, provided they are in the visible list.
    if ((m_caster->GetShadowFlags() & SHADOW_DRAW_LOCKED) && visible != nullptr) {
        KIV_ListIterator it;
        for (void* v = KIV_ListIterator::First(visible, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
            auto* object = static_cast<Object*>(v);
            if (LockedTo(object, m_caster)) renderer->DrawShadowCaster(object, silhouette);
        }
    }
    device->SetRenderTarget(nullptr, 0, 0, true);
    device->SetRenderState(kFlipRenderState, flip);
    device->SetWorld(saved[0]);
    device->SetView(saved[1]);
    device->SetProjection(saved[2]);
    // Last, since the change of target above would overwrite it.
    device->SetScreenRect(rect);
}

void ShadowTexture::BuildReceivers() {
    if (m_caster == nullptr) return;
    if (!m_receiversDirty) {
        bool moved = false;
        // Compared with the distances at the last cut, not the last frame, so slow drift adds up:
        // at 0.5 units a frame the fourth frame reaches exactly 2 and keeps the mesh, and the
        // fifth cuts again.
        for (int i = 0; i < 6 && !moved; ++i)
            moved = std::fabs(m_planes[i][3] - m_lastDistances[i]) > kRecutDistance;
        if (!moved) return;
    }
    for (int i = 0; i < 6; ++i) m_lastDistances[i] = m_planes[i][3];
    m_receiversDirty = 0;
    ClearMesh();
    const bool ontoObjects = (m_caster->GetShadowFlags() & SHADOW_CAST_ONTO_OBJECTS) != 0;
    GatherReceivers(m_planes, SHADOW_RECEIVER_MASK, nullptr, !ontoObjects, m_caster);
    // 3: full strength on the cut plane, none the reach beyond it.
    const float span = m_far - m_near;
    // A span that is not positive gives 0, which leaves all vertices at full strength instead of
    // dividing by zero.
    const float inverse = span > 0.0f ? 1.0f / (span * span) : 0.0f;
    // Replaces the distance left in weight with a strength that falls off by its square. For a
    // span of 102, distance 0 gives 1, 51 gives 0.75 and 102 gives 0; farther vertices are clamped
    // to 0. It overwrites its own input, so it must run once per cut.
    for (uint32_t i = 0; i < nVertices; ++i) {
        const float w = vertices[i].weight;
        const float f = 1.0f - w * w * inverse;
        vertices[i].weight = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
}
