// The operations of the landscape, its object grid and objects that the
// render system calls, where those subsystems do not offer them yet; each
// form takes the subsystem's own operation as soon as it exists.
//
// VisitLandscapeGrid scans the grid with the frustum planes and visits the
// cells in view: each cell's landscape parts are queued (LandscapeSystem::
// DrawCell) when asked, and each object binned there goes to the object
// callback. While the grid cannot scan regions (it bins nothing yet), the
// objects of the visible-object list are visited instead and no landscape
// cell is drawn.
#pragma once
#include <cstdint>

#include "engine/anim/anm_skinning.h"
#include "engine/containers/kiv_list.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_system.h"
#include "game/objects/object_template.h"
#include "game/render/render_system.h"

namespace render_services {

// The span-list type a grid's ScanRegion fills.
template <class F>
struct SpanListOf;
template <class G, class S>
struct SpanListOf<void (G::*)(int32_t, const float*, S*)> {
    using type = S;
};

template <class Landscape>
struct GridVisit {
    Landscape* landscape;
    void (*objectCallback)(Object*, void*);
    void* user;
};

template <class Grid, class Landscape>
void VisitLandscapeGrid(Grid* grid, Landscape* landscape, ObjectSystem* objects, const float (*planes)[4],
                        int32_t planeCount, bool drawCells, void (*objectCallback)(Object*, void*),
                        void* user) {
    if constexpr (requires { &Grid::ScanRegion; }) {
        using Spans = typename SpanListOf<decltype(&Grid::ScanRegion)>::type;
        if (grid == nullptr) return;
        Spans spans{};
        grid->ScanRegion(planeCount, &planes[0][0], &spans);
        GridVisit<Landscape> visit{landscape, objectCallback, user};
        void (*cellCallback)(const int32_t*, void*) = nullptr;
        if constexpr (requires(const int32_t* cell) { landscape->DrawCell(cell); }) {
            if (drawCells && landscape != nullptr)
                cellCallback = [](const int32_t* cell, void* v) {
                    static_cast<GridVisit<Landscape>*>(v)->landscape->DrawCell(cell);
                };
        }
        void (*objectVisit)(Object*, void*) = nullptr;
        if (objectCallback != nullptr)
            objectVisit = [](Object* o, void* v) {
                auto* g = static_cast<GridVisit<Landscape>*>(v);
                g->objectCallback(o, g->user);
            };
        Grid::VisitRegion(grid, &spans, cellCallback, objectVisit, &visit);
        (void)objects;
    } else {
        (void)grid;
        (void)landscape;
        (void)planes;
        (void)planeCount;
        (void)drawCells;
        KIV_List* visible = objects != nullptr ? objects->GetList(OBJLIST_VISIBLE) : nullptr;
        if (visible == nullptr || objectCallback == nullptr) return;
        KIV_ListIterator it;
        for (void* o = KIV_ListIterator::First(visible, &it); o != nullptr; o = KIV_ListIterator::Next(&it))
            objectCallback(static_cast<Object*>(o), user);
    }
}

// The model an object is drawn with: its template's model of the variant
// playing on channel 0 (its own variant when none plays) at its level of
// detail (the finest while it has none).
template <class O>
const ANM_SkinBinding* DrawModel(O* object) {
    const ObjectTemplate* objectTemplate = object->GetTemplate();
    const ObjectDef* def = objectTemplate != nullptr ? objectTemplate->m_objdef.Get() : nullptr;
    if (def == nullptr) return nullptr;
    const AnimInfo* channel = object->GetAnimInfo(0);
    int32_t variant =
        channel != nullptr && channel->curAnimType >= 0 ? channel->curAnimType : object->GetModelVariant();
    if (variant < 0) variant = 0;
    const int32_t lod = object->GetLod() >= 0 ? object->GetLod() : 0;
    if (uint32_t(variant) >= def->m_variantCount || uint32_t(lod) >= def->m_lodCount) return nullptr;
    return static_cast<const ANM_SkinBinding*>(ObjDefModel(def, uint32_t(variant), uint32_t(lod)));
}

// The bone matrices of an object's node cache for drawing (Object::UpdateSkeleton).
// While objects cannot evaluate their skeleton themselves, the skin matrices
// of their pose layers are computed here for a fresh stamp.
template <class O>
void UpdateSkeleton(O* object) {
    if constexpr (requires { object->UpdateSkeleton(0u, true); }) {
        object->UpdateSkeleton(0u, true);  // a fresh stamp, with the morph
    } else {
        ANM_Cache* cache = object->GetAnimInstance();
        if (cache == nullptr || object->GetPoseLayerCount() == 0) return;
        ANM_ComputeSkinMatrices(object->GetPoseLayers(), object->GetPoseLayerCount(), cache,
                                ANM_NewStamp(cache), 0.0f, 0);
    }
}

// Calls fn (part) for every part of every mesh of the model.
template <class F>
void ForEachModelPart(const ANM_SkinBinding* model, F&& fn) {
    for (uint32_t m = 0; model != nullptr && m < model->meshCount; ++m) {
        const ANM_MeshBinding* binding = model->meshes[m].Get();
        const ANM_SkinMesh* mesh = binding != nullptr ? binding->mesh.Get() : nullptr;
        const ANM_Primitive* parts = mesh != nullptr ? mesh->primitives.Get() : nullptr;
        for (uint32_t p = 0; parts != nullptr && p < mesh->primitiveCount; ++p) fn(&parts[p]);
    }
}

// What Object::Render does until objects draw themselves: the object's model
// (DrawModel) queued part by part, translucent below full opacity.
template <class O>
void QueueObjectModel(O* object, RenderSystem* renderer) {
    if (renderer == nullptr || !object->IsInFrustum()) return;
    UpdateSkeleton(object);
    const ANM_SkinBinding* model = DrawModel(object);
    RenderItem record{object->GetRootScaledTransformRef(), model, nullptr,
                      object->GetAnimInstance(),           0.0f,  object};
    const bool translucent = object->GetFade() < 1.0f;
    ForEachModelPart(model, [&](const ANM_Primitive* part) {
        RenderItem item = record;
        item.part = part;
        renderer->AddToRenderList(&item, object, translucent);
    });
}

}  // namespace render_services
