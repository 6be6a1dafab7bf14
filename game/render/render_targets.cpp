// The render system's drawing into off-screen targets: shadow casters as
// flat silhouettes, and the six faces of environment cube maps.
#include <cstring>

#include "engine/anim/anm_skin.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/render/camera_system.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/world/game.h"

namespace {

// A quarter turn. With the aspect of 1 used below, six such square views meet edge to edge and
// together cover all directions, so the finished cube map has no gap at its seams.
constexpr float kCubeFaceFov = 3.14159265f / 2.0f;
// Bits 0 to 5, one for each face: 1 + 2 + 4 + 8 + 16 + 32 = 63.
constexpr uint32_t kAllFaces = 63;

// A part with no mesh, no material table or a material index past the end counts as opaque, so it
// still gets drawn, in the first of the caster's two rounds.
bool IsTranslucentPart(const void* drawn) {
    const auto* part = static_cast<const ANM_Primitive*>(drawn);
    const ANM_SkinMesh* mesh = part->mesh.Get();
    if (mesh == nullptr || part->material >= mesh->materialCount || !mesh->materials) return false;
    const auto* material = reinterpret_cast<const MeshMaterial*>(mesh->materials.Get() + part->material);
    return (material->flags & MESH_MATERIAL_TRANSLUCENT) != 0;
}

// Cube faces are being drawn: a cube map met while drawing one is not drawn into.
bool g_drawingCubeFaces = false;

}  // namespace

void RenderSystem::DrawShadowCaster(Object* caster, const GFX_Shader& silhouette) {
    GFX_Device* device = Device();
    GFX_PrimBuffer* buffer = BeginRenderPass();
    if (caster == nullptr || device == nullptr || buffer == nullptr) return;
    caster->UpdateSkeleton(0, true);
    const auto* model = static_cast<const ANM_SkinBinding*>(
        caster->GetLodModel(caster->GetLod(), GetChannelVariant(caster, 0)));
    if (model == nullptr) return;
    FlushSoftwareBatch();  // anything open was written under another matrix
    if (const KIV_Matrix* world = caster->GetRootScaledTransformRef()) {
        device->SetWorld(*world);
        // Kept in step with the device, so that the renderer's record names the matrix that was
        // really set last.
        m_lastWorld = world;
    }
    // Every part takes the silhouette's state: the caster's software parts of
    // one material are drawn together under its matrix.
    m_silhouette = &silhouette;
    const bool batching = m_batchSoftwareParts;
    m_batchSoftwareParts = true;
    // Opaque parts go first, translucent ones second. The test gives one answer for a part, so it
    // is drawn in exactly one of the two rounds.
    for (const bool translucent : {false, true}) {
        ForEachDrawPart(model, [&](const void* part) {
            if (IsTranslucentPart(part) == translucent)
                DrawMeshPart(buffer, model, static_cast<const ANM_Primitive*>(part),
                             caster->GetAnimInstance(), caster, -1);
        });
    }
    // Parts still waiting must go out here, while the silhouette is set and the caster's matrix is
    // current; later they would be drawn with other state.
    FlushSoftwareBatch();
    m_batchSoftwareParts = batching;
    m_silhouette = nullptr;
    EndRenderPass();
}

void RenderSystem::RenderCubeFaces(const float* position, GFX_Texture* cube, float nearClip,
                                   uint32_t passFlags, uint32_t faceMask) {
    GFX_Device* device = Device();
    // Bits above the sixth are ignored: a mask of 64 leaves 0 after masking and nothing is drawn.
    if ((faceMask & kAllFaces) == 0 || position == nullptr || cube == nullptr || device == nullptr ||
        g_drawingCubeFaces)
        return;
    g_drawingCubeFaces = true;
    m_drawingCube = cube;
    Game* game = g_game;
    CameraSystem* camera = game != nullptr ? game->m_camera : nullptr;
    KIV_Matrix saved[3];
    GFX_GetMatrices(device, saved);
    float rect[4];
    std::memcpy(rect, device->GetScreenRect(), sizeof(rect));
    CameraSystem::Lens lens{};
    bool drawn = false;
    for (int face = 0; face < 6; ++face) {
        // A mask of 5 draws faces 0 and 2. A face that cannot be made the target is skipped, and
        // the remaining ones are still tried.
        if (!(faceMask & (1u << face)) || !device->SetRenderTarget(cube, 0, face, true)) continue;
        device->SetScreenRect(nullptr);  // the whole face
        // Done once, at the first face that could be set: the projection is the same for all
        // faces, and the lens must be read before it is changed here. Just the view differs from
        // face to face.
        if (!drawn) {
            drawn = true;
            float farClip = 1000.0f;
            if (camera != nullptr) {
                lens = camera->GetLens();
                camera->SetNearClip(nearClip);
                camera->SetFOV(kCubeFaceFov);
                farClip = camera->GetFarClip(camera->GetDrawDistance() <= 0.0f);
            }
            KIV_Matrix projection;
            GFX_SetupProjection(device, projection, kCubeFaceFov, nearClip, farClip, 1.0f);
            device->SetProjection(projection);
        }
        device->Clear(0u);
        KIV_Matrix view;
        device->MakeCubeFaceView(view, position, face);
        device->SetView(view);
        DrawPasses(passFlags, 0.0f, 0);
        ++m_cubeFacesDrawn;
    }
    if (drawn) {
        if (camera != nullptr) camera->SetLens(lens);
        // The target goes back before the rectangle, because setting a target also changes the
        // rectangle. If no face was drawn, the device and camera were left as they were and there
        // is nothing to restore.
        device->SetRenderTarget(m_targetSet ? m_target : nullptr, 0, 0, true);
        device->SetWorld(saved[0]);
        device->SetView(saved[1]);
        device->SetProjection(saved[2]);
        device->SetScreenRect(rect);
    }
    m_drawingCube = nullptr;
    g_drawingCubeFaces = false;
}
