// What the base object does to be seen: its bounding volumes, the view
// frustum test, the level of detail chosen from its distance and the model
// detail option, the submission of its model to the renderer with opacity,
// and the fading of its projected shadow with the camera's distance.
#include <cmath>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_template.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/render_system.h"
#include "game/render/shadow_texture.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"

namespace {

// The model-detail option (0 to 4) as the (scale, offset) of the projected size.
constexpr float kModelDetail[5][2] = {
    {16.0f, 100.0f}, {8.0f, 50.0f}, {4.0f, 25.0f}, {2.0f, 0.0f}, {1.0f, 0.0f}};
// The active cheat bit that draws every object at its collision level.
constexpr uint32_t kCheatCollisionLods = 0x400;

const ObjectDef* DefOf(const ObjectTemplate* objectTemplate) {
    return objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
}

// What the level of detail takes from the camera: its place, its view
// direction and the tangent of half its field of view.
struct LodView {
    float eye[3];
    float view[3];
    float tanHalfFov;
};

// Every object picks its level of detail each frame while the camera changes
// once or twice a frame: the view is kept with the camera matrix and field of
// view it was made from, and made again when either differs in some bit.
const LodView& CurrentLodView(const Game* game, const CameraSystem* camera) {
    thread_local LodView lod{};
    thread_local KIV_Matrix matrix{};
    thread_local float fov = 0.0f;
    thread_local bool made = false;
    const float currentFov = camera->GetFOV();
    if (!made || std::memcmp(&currentFov, &fov, sizeof(float)) != 0 ||
        std::memcmp(&game->m_cameraMat, &matrix, sizeof(KIV_Matrix)) != 0) {
        matrix = game->m_cameraMat;
        fov = currentFov;
        GetCameraPosition(lod.eye);
        GetCameraDirection(lod.view);
        lod.tanHalfFov = std::tan(currentFov * 0.5f);
        made = true;
    }
    return lod;
}

}  // namespace

// --- Bounds --------------------------------------------------------------------------------------

void Object::GetBoundingSphere(float* centre, float* radius, bool world) {
    const float* local = m_template != nullptr ? m_template->m_centre : nullptr;
    if (radius != nullptr) *radius = m_template != nullptr ? m_template->m_radius * m_scale[0] : 0.0f;
    if (centre == nullptr) return;
    const float c[3] = {local != nullptr ? local[0] : 0.0f, local != nullptr ? local[1] : 0.0f,
                        local != nullptr ? local[2] : 0.0f};
    if (world) {
        KIV_Matrix::TransformPoints(c, 1, *GetScaledTransformRef(), centre);
        return;
    }
    for (int i = 0; i < 3; ++i) centre[i] = c[i] * m_scale[i];
}

void Object::GetInnerSphere(float* centre, float* radius, bool world) {
    GetBoundingSphere(centre, nullptr, world);
    if (radius != nullptr)
        *radius = m_template != nullptr ? m_template->m_smallestHalfExtent * m_scale[0] : 0.0f;
}

void Object::GetBoundingBox(float* min, float* max) {
    for (int i = 0; i < 3; ++i) {
        if (min != nullptr) min[i] = m_template != nullptr ? m_template->m_boxMin[i] * m_scale[i] : 0.0f;
        if (max != nullptr) max[i] = m_template != nullptr ? m_template->m_boxMax[i] * m_scale[i] : 0.0f;
    }
}

bool Object::IsInFrustum() {
    if (m_hkSimulateEnable != 0) return true;
    Game* game = g_game;
    const float* planes = nullptr;
    const int32_t count =
        game != nullptr && game->m_render != nullptr ? game->m_render->GetFrustumPlanes(&planes) : 0;
    float centre[3], radius = 0.0f;
    GetBoundingSphere(centre, &radius, true);
    for (int32_t i = 0; i < count; ++i) {
        const float* p = planes + i * 4;
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < -radius) return false;
    }
    return true;
}

// --- Level of detail -----------------------------------------------------------------------------

int32_t Object::GetCollisionLod() const {
    const int32_t lod = m_template != nullptr ? m_template->m_collisionLod : 0;
    return lod > 0 ? lod : 0;
}

void* Object::GetLodModel(int32_t lod, int32_t variant) const {
    const ObjectDef* def = DefOf(m_template);
    // A level or variant outside the table (the "none" index -1 included) has no model.
    if (def == nullptr || def->m_lodCount == 0 || lod < 0 || variant < 0 ||
        uint32_t(lod) >= def->m_lodCount || uint32_t(variant) >= def->m_variantCount)
        return nullptr;
    return ObjDefModel(def, uint32_t(variant), uint32_t(lod));
}

void Object::SelectLod() {
    Game* game = g_game;
    const ObjectDef* def = DefOf(m_template);
    if (game != nullptr && m_template != nullptr &&
        (game->m_cheatsActive & m_template->m_cheatMask & kCheatCollisionLods) != 0) {
        m_lod = GetCollisionLod();
        return;
    }
    // Without a camera the view is the origin looking nowhere, with no field of view.
    static constexpr LodView kNoCamera = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    float location[3];
    GetInstanceLocationRagDoll(location);
    const CameraSystem* camera = game != nullptr ? game->m_camera : nullptr;
    const LodView& lod = camera != nullptr ? CurrentLodView(game, camera) : kNoCamera;
    float depth = 0.0f;
    for (int i = 0; i < 3; ++i) depth += (location[i] - lod.eye[i]) * lod.view[i];
    if (!(depth > 0.0f)) depth = 0.0f;
    int32_t detail = game != nullptr ? game->m_options.m_modelLod : 4;
    if (detail < 0) detail = 0;
    if (detail > 4) detail = 4;
    const float size = depth * lod.tanHalfFov * kModelDetail[detail][0] + kModelDetail[detail][1];
    // 4: the last level whose start the size has reached; levels go from finest to coarsest.
    m_lod = -1;
    float bound = 0.0f;
    const uint32_t levels = def != nullptr ? def->m_lodCount : 0u;
    const uint32_t* cutoffs = def != nullptr ? ObjDefLodCutoffs(def) : nullptr;
    for (uint32_t i = 0; i < levels; ++i) {
        if (int32_t(i) == m_template->m_collisionLod || int32_t(i) == m_template->m_shadowLod) continue;
        if (size >= bound) {
            m_lod = int32_t(i);
            bound = cutoffs != nullptr ? float(cutoffs[i]) : 4294967295.0f;
        }
    }
    if (m_lod == -1) {
        if (levels > 0)
            m_lod = 0;
        else
            KIV_DebugPrint("Can't select LOD for object %s\n", GetTemplateName());
    }
}

// --- Drawing ---------------------------------------------------------------------------------------

void Object::UpdateSkeleton(uint32_t stamp, bool withMorph) {
    UpdateObjectSkeleton(this, stamp != 0 ? stamp : uint32_t(m_stamp), withMorph ? m_morph : 0.0f);
}

void Object::Render() {
    Game* game = g_game;
    if (!IsInFrustum()) return;
    {
        FrameCostScope animation(FRAME_COST_ANIM);
        UpdateSkeleton(0, true);
    }
    void* model = GetLodModel(m_lod, GetChannelVariant(this, 0));
    RenderItem record{};
    record.world = GetRootScaledTransformRef();
    record.model = model;
    record.pose = GetObjectPose(this);
    record.object = this;
    const bool translucent = m_falloff < 1.0f;
    if (game != nullptr && m_template != nullptr &&
        (game->m_cheatsActive & m_template->m_cheatMask & ~kCheatCollisionLods) != 0)
        ApplyCheatBoneScales(this);
    if (model == nullptr || game == nullptr || game->m_render == nullptr) return;
    RenderSystem* render = game->m_render;
    ForEachDrawPart(model, [&](const void* part) {
        RenderItem item = record;
        item.part = part;
        render->AddToRenderList(&item, this, translucent);
    });
}

float Object::GetSortDepth(const KIV_Matrix* view, const KIV_Matrix* objectTransform, const void* part) {
    if (view == nullptr || objectTransform == nullptr) return 0.0f;
    if (m_hkSimulateEnable == 0) return RenderSystem::GetViewDepth(part, objectTransform, view);
    // The bones carry world matrices: the object stands where its ragdoll is.
    KIV_Matrix placed = *objectTransform;
    float location[3];
    GetInstanceLocationRagDoll(location);
    placed.m[3] = location[0];
    placed.m[7] = location[1];
    placed.m[11] = location[2];
    placed.flags |= KIV_MATRIX_TRANSLATION;
    return RenderSystem::GetViewDepth(part, &placed, view);
}

void Object::BindMaterialTextures(const MeshMaterial* material) {
    Game* game = g_game;
    if (game != nullptr && game->m_render != nullptr) game->m_render->BindRenderModeTextures(material);
}

void Object::SetFade(float opacity) {
    m_falloff = opacity;
    m_flags |= OBJ_HAS_FADE;
}

// --- Shadows ---------------------------------------------------------------------------------------

bool Object::IsShadowEnabled() {
    return (m_shadowFlags & (SHADOW_CONFIGURED | SHADOW_ACTIVE)) == (SHADOW_CONFIGURED | SHADOW_ACTIVE);
}

void Object::SetShadowActive(bool active) {
    SetShadowFlags(SHADOW_ACTIVE, active && (m_shadowFlags & SHADOW_CONFIGURED) != 0);
}

ShadowTexture* Object::UpdateShadowFade() {
    Game* game = g_game;
    DecalSystem* decals = game != nullptr ? game->m_decals : nullptr;
    // Freeing the texture makes this object forget it.
    auto release = [this]() -> ShadowTexture* {
        if (m_shadowTexture != nullptr) m_shadowTexture->SetCaster(nullptr);
        return nullptr;
    };
    if (!IsShadowEnabled()) return release();
    // 2-5: linear in squared distance, full up to the minimum radius, none at the maximum.
    if (m_shadowMaxRadius > 0.0f) {
        float eye[3] = {0.0f, 0.0f, 0.0f}, here[3];
        if (game != nullptr && game->m_camera != nullptr) GetCameraPosition(eye);
        GetLocation(here);
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i) d2 += (here[i] - eye[i]) * (here[i] - eye[i]);
        const float max2 = m_shadowMaxRadius * m_shadowMaxRadius;
        if (d2 >= max2) return release();
        const float r = m_shadowMinRadius * m_shadowMinRadius / max2;
        float f = 1.0f;
        if (r < 1.0f) {
            f = 1.0f - (d2 / max2 - r) / (1.0f - r);
            if (f > 1.0f) f = 1.0f;
        }
        m_shadowFactor = f * m_initialShadowFactor;
    }
    return decals != nullptr ? decals->AssignShadowTexture(this) : m_shadowTexture;
}
