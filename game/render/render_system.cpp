// The render system's life, its pass function, the view frustum, the
// background lists, the hardware lights and drawing into a render target.
#include "game/render/render_system.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/containers/kiv_rbtree.h"
#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_format.h"
#include "game/effects/fx_object.h"
#include "game/effects/fx_system.h"
#include "game/effects/streamer_system.h"
#include "game/landscape/landscape_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/levelobjects/background_object.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/player/targeting_system.h"
#include "game/render/camera_system.h"
#include "game/render/decal_system.h"
#include "game/render/post_fx.h"
#include "game/ui/message_lines.h"
#include "game/world/game.h"

namespace {

constexpr float kBackgroundFarClip = 1000000.0f;
constexpr uint32_t kItemsPerBlock = 100;
constexpr uint32_t kBackgroundObjectNodes = 20;
constexpr uint32_t kBackgroundFxNodes = 10;
constexpr int kScreenFlipState = 4;
// The passes that draw the render lists.
constexpr uint32_t kListPasses = RENDER_PASS_LANDSCAPE | RENDER_PASS_OBJECTS | RENDER_PASS_BACKGROUND;

// Background objects in ascending "sorting_order"; the sorted list keeps
// equal ones in insertion order.
int CompareBackgroundObjects(const void* a, const void* b) {
    auto order = [](const void* o) {
        const auto* object = dynamic_cast<const BackgroundObject*>(static_cast<const Object*>(o));
        return object != nullptr ? object->GetSortOrder() : 10;
    };
    const int32_t x = order(a), y = order(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Effects put in the background in ascending sort key (their script's);
// equal keys keep their insertion order.
int CompareBackgroundFx(const void* a, const void* b) {
    auto key = [](const void* o) {
        const auto* effect = dynamic_cast<const FxObject*>(static_cast<const Object*>(o));
        return effect != nullptr ? effect->GetBackgroundSortKey() : 0u;
    };
    const uint32_t x = key(a), y = key(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The landscape grid's object visit: the object is drawn this frame and queues its parts.
void DrawGridObject(Object* object, void*) {
    if (object == nullptr) return;
    object->SetFlags(RENDER_OBJECT_DRAWN, true);
    object->Render();
}

}  // namespace

RenderSystem::RenderSystem() {
    m_items.Init(sizeof(RenderItem), kItemsPerBlock);
    m_backgroundObjects = new KIV_SortedList(kBackgroundObjectNodes, &CompareBackgroundObjects);
    m_backgroundFxList = new KIV_SortedList(kBackgroundFxNodes, &CompareBackgroundFx);
    for (KIV_Matrix& m : m_matrices) KIV_Matrix::SetIdentity(m);
    KIV_Matrix::SetIdentity(m_view);
    KIV_Matrix::SetIdentity(m_projection);
}

RenderSystem::~RenderSystem() {
    Unload();
    FreeRenderLists();
    if (m_nodePool != nullptr) KIV_Memory::Global().DestroyPool(m_nodePool);
    delete m_backgroundObjects;
    delete m_backgroundFxList;
    m_items.FreeAll();
}

GFX_Device* RenderSystem::Device() const {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    return device != nullptr ? device : GFX_Device::GetInstance();
}

// --- Level life -----------------------------------------------------------------------------

void RenderSystem::ResetForLevel() {
    std::vector<float>().swap(m_softPositions);
    std::vector<float>().swap(m_softNormals);
    std::vector<uint16_t>().swap(m_softIndices);
    for (KIV_Matrix& m : m_matrices) KIV_Matrix::SetIdentity(m);
    SortRenderLists();
}

void RenderSystem::Unload() {
    if (GFX_Device* device = Device()) device->ResetStateCache();
    FreeTextures();
    FreeFont();
    m_backgroundObjects->RemoveAll();
    m_backgroundFxList->RemoveAll();
    for (int32_t slot = 0; slot < GFX_MAX_LIGHTS; ++slot)
        if (m_lightsTaken & (1u << slot)) DisableLight(slot);
    m_lightsTaken = 0;
    m_lightCount = 0;
}

// --- The pass function ------------------------------------------------------------------------

void RenderSystem::Render(float dt, int shadowArgument) {
    ++m_renderCount;
    DrawPasses(RENDER_PASS_ALL, dt, shadowArgument);
}

// In a fixed order, each step under its flag:
//   1  the view frustum of the device's view x projection (5 planes)
//   2  0x10       background objects and effects, with a far clip of 1,000,000
//   3  0x01/0x08  the landscape grid: the cells in view queue the landscape's
//                 parts (0x01), the objects binned there queue theirs (0x08)
//   4  0x19       the opaque lists
//   5  0x02       decals
//   6  0x19       the translucent tree, farthest first
//   7  0x04       projected shadows (updated, then drawn)
//   8  0x20       effects, then streamers
//   9  0x40       post effects
//   10 0x80       the targeting screen markers, then the message lines
void RenderSystem::DrawPasses(uint32_t flags, float dt, int shadowArgument) {
    if (flags == 0) return;
    GFX_Device* device = Device();
    if (device == nullptr) return;
    Game* game = g_game;

    m_view = device->GetView();
    m_projection = device->GetProjection();
    const KIV_Matrix projection = m_projection;
    KIV_Matrix viewProjection;
    KIV_Matrix::Multiply(m_view, viewProjection, projection);
    m_planeCount = ComputeFrustumPlanes(viewProjection, false, m_planes);
    m_lastWorld = nullptr;

    if (flags & RENDER_PASS_BACKGROUND) {
        CameraSystem* camera = game != nullptr ? game->m_camera : nullptr;
        if (camera != nullptr) {
            KIV_Matrix far;
            GFX_SetupProjection(device, far, camera->GetFOV(), camera->GetNearClip(), kBackgroundFarClip,
                                0.0f);
            device->SetProjection(far);
        }
        KIV_ListIterator it;
        for (void* o = KIV_ListIterator::First(m_backgroundObjects, &it); o != nullptr;
             o = KIV_ListIterator::Next(&it))
            static_cast<Object*>(o)->Render();
        for (void* o = KIV_ListIterator::First(m_backgroundFxList, &it); o != nullptr;
             o = KIV_ListIterator::Next(&it))
            static_cast<Object*>(o)->Render();
        if (camera != nullptr) device->SetProjection(projection);
    }

    if ((flags & (RENDER_PASS_LANDSCAPE | RENDER_PASS_OBJECTS)) && game != nullptr) {
        if (game->m_landscapeGrid != nullptr) {
            LandscapeSpanList spans{};
            game->m_landscapeGrid->ScanRegion(m_planeCount, &m_planes[0][0], &spans);
            const bool cells = (flags & RENDER_PASS_LANDSCAPE) != 0 && game->m_landscape != nullptr;
            LandscapeGrid::VisitRegion(
                game->m_landscapeGrid, &spans, cells ? &LandscapeSystem::DrawCellCallback : nullptr,
                (flags & RENDER_PASS_OBJECTS) ? &DrawGridObject : nullptr, game->m_landscape);
        }
    }

    if (flags & kListPasses) {
        DrawOpaqueLists(BeginRenderPass());
        EndRenderPass();
        ResetTextureStages();
    }
    if ((flags & RENDER_PASS_DECALS) && game != nullptr && game->m_decals != nullptr)
        game->m_decals->DrawDecals();
    if (flags & kListPasses) {
        DrawTranslucentTree(BeginRenderPass());
        EndRenderPass();
        ResetTextureStages();
    }
    if ((flags & RENDER_PASS_SHADOWS) && game != nullptr && game->m_decals != nullptr) {
        game->m_decals->UpdateShadows(shadowArgument);
        RestoreTarget();  // shadow textures are drawn into their own targets
        game->m_decals->DrawShadows();
    }
    if ((flags & RENDER_PASS_EFFECTS) && game != nullptr) {
        if (game->m_fx != nullptr) game->m_fx->Render(dt);
        if (game->m_streamers != nullptr) game->m_streamers->Render();
    }
    if ((flags & RENDER_PASS_POSTFX) && game != nullptr && game->m_postFx != nullptr) {
        game->m_postFx->Apply(game->m_postFxBuffers, dt);
        RestoreTarget();
    }
    if ((flags & RENDER_PASS_SCREEN) && game != nullptr) {
        if (game->m_targeting != nullptr) game->m_targeting->UpdateScreenMarkers();
        if (game->m_messageLines != nullptr) game->m_messageLines->UpdateWidgets();
    }
}

// --- Frustum ----------------------------------------------------------------------------------

int32_t RenderSystem::ComputeFrustumPlanes(const KIV_Matrix& matrix, bool withNear, float (*planes)[4]) {
    const float* r0 = &matrix.m[0];
    const float* r1 = &matrix.m[4];
    const float* r2 = &matrix.m[8];
    const float* r3 = &matrix.m[12];
    const int32_t count = withNear ? 6 : 5;
    for (int k = 0; k < 4; ++k) {
        planes[0][k] = r3[k] + r0[k];
        planes[1][k] = r3[k] - r0[k];
        planes[2][k] = r3[k] + r1[k];
        planes[3][k] = r3[k] - r1[k];
        planes[4][k] = r3[k] - r2[k];        // far
        if (withNear) planes[5][k] = r2[k];  // near: clip depth 0
    }
    for (int32_t i = 0; i < count; ++i) {
        const float length = std::sqrt(planes[i][0] * planes[i][0] + planes[i][1] * planes[i][1] +
                                       planes[i][2] * planes[i][2]);
        if (length > 0.0f)
            for (float& v : planes[i]) v /= length;
    }
    return count;
}

int32_t RenderSystem::GetFrustumPlanes(const float** planes) const {
    if (planes != nullptr) *planes = &m_planes[0][0];
    return m_planeCount;
}

void RenderSystem::SetFrustumPlanes(const float* planes, int32_t count) {
    m_planeCount = planes != nullptr && count > 0 ? (count < 6 ? count : 6) : 0;
    for (int32_t i = 0; i < m_planeCount * 4; ++i) m_planes[i / 4][i % 4] = planes[i];
}

// --- Background lists -------------------------------------------------------------------------

void RenderSystem::AddBackgroundObject(Object* object) {
    if (object != nullptr) m_backgroundObjects->AddTail(object);
}

void RenderSystem::AddBackgroundFx(Object* effect) {
    if (effect != nullptr) m_backgroundFxList->AddTail(effect);
}

void RenderSystem::RemoveBackgroundFx(Object* effect) {
    if (effect == nullptr) return;
    // Effects of one sort key compare equal, so the list is built again without
    // this one, the others in their order.
    std::vector<void*> kept;
    bool found = false;
    KIV_ListIterator it;
    for (void* o = KIV_ListIterator::First(m_backgroundFxList, &it); o != nullptr; o = KIV_ListIterator::Next(&it)) {
        if (o == effect)
            found = true;
        else
            kept.push_back(o);
    }
    if (!found) return;
    m_backgroundFxList->RemoveAll();
    for (void* o : kept) m_backgroundFxList->AddTail(o);
}

uint32_t RenderSystem::GetBackgroundObjectCount() const {
    return m_backgroundObjects->GetCount();
}

// --- Lights -----------------------------------------------------------------------------------

int32_t RenderSystem::SetLight(int32_t index, const D3D9_Light* light) {
    GFX_Device* device = Device();
    if (device == nullptr || light == nullptr) return -1;
    if (index < 0) {
        for (int32_t slot = 0; slot < GFX_MAX_LIGHTS && index < 0; ++slot)
            if (device->GetLight(slot, nullptr) == 0) index = slot;
    }
    if (index < 0 || index >= GFX_MAX_LIGHTS) return -1;
    device->SetLight(index, true, light);
    if (!(m_lightsTaken & (1u << index))) ++m_lightCount;
    m_lightsTaken |= 1u << index;
    return index;
}

void RenderSystem::DisableLight(int32_t index) {
    GFX_Device* device = Device();
    if (device == nullptr || index < 0 || index >= GFX_MAX_LIGHTS) return;
    device->SetLight(index, false, nullptr);
    if (m_lightsTaken & (1u << index)) --m_lightCount;
    m_lightsTaken &= ~(1u << index);
}

// --- Drawing into a render target ---------------------------------------------------------------

void RenderSystem::RestoreTarget() {
    if (!m_targetSet) return;
    if (GFX_Device* device = Device()) device->SetRenderTarget(m_target, 0, 0, true);
}

void RenderSystem::PrepareFirstPicture() {
    GFX_Device* device = Device();
    if (device == nullptr) return;
    // The size matters not: the device's programs and pipelines depend on
    // the target's pixel format, which is the thumbnail's.
    constexpr uint16_t kSide = 64;
    GFX_Texture target{"first picture",
                       nullptr,
                       0,
                       nullptr,
                       kSide,
                       kSide,
                       GFX_PF_A8R8G8B8,
                       GFX_PF_A8R8G8B8,
                       0,
                       0,
                       uint16_t(GFX_TEX_RENDER_TARGET | GFX_TEX_PIXEL_SIZE)};
    RenderSceneToTarget(&target, true, false);
    device->ReleaseTexture(&target, false);
    // Nothing of this drawing stays but what the device made: the shadow
    // textures it handed out go back to the pool (the first frame's light
    // may differ, and a still caster draws its shadow once).
    Game* game = g_game;
    if (game != nullptr && game->m_decals != nullptr) game->m_decals->ReleaseShadowTextures();
}

bool RenderSystem::RenderSceneToTarget(GFX_Texture* target, bool wrapInScene, bool keepScreenFlip) {
    GFX_Device* device = Device();
    if (device == nullptr || target == nullptr) return false;
    Game* game = g_game;
    const int flip = device->GetRenderState(kScreenFlipState);
    if (!keepScreenFlip) device->SetRenderState(kScreenFlipState, 0);
    if (wrapInScene) {
        if (game != nullptr)
            game->BeginScene();
        else
            device->BeginScene();
    }
    // 3: passes nested inside another target's drawing come back to it.
    GFX_Texture* previous = m_target;
    const bool previousSet = m_targetSet;
    const bool set = device->SetRenderTarget(target, 0, 0, true);
    if (set) {
        m_target = target;
        m_targetSet = true;
        device->Clear(0);
        DrawPasses(RENDER_PASS_ALL & ~(RENDER_PASS_POSTFX | RENDER_PASS_SCREEN), 0.0f, 0);
        m_target = previous;
        m_targetSet = previousSet;
        device->SetRenderTarget(previous, 0, 0, true);
    }
    if (wrapInScene) {
        if (game != nullptr)
            game->EndScene();
        else
            device->EndScene();
    }
    device->SetRenderState(kScreenFlipState, flip);
    return set;
}
