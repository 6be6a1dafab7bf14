// Decals: the pool, cutting receiver geometry into a decal's mesh, planar
// texture coordinates, fades, and the decal pass.
#include "game/render/decal_system.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/anim/anm_skin.h"
#include "engine/containers/kiv_list.h"
#include "game/landscape/landscape_grid.h"
#include "game/landscape/landscape_system.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_system.h"
#include "game/render/render_mode.h"
#include "game/render/render_system.h"
#include "game/render/shadow_texture.h"
#include "game/world/game.h"

namespace {

constexpr uint32_t kDecalShaderFlags = 0x6333C;
// Decal triangles are cut out of the receiver's own surface, so they lie at the same depth as it.
// Without a bias while Draw runs, the two would compete in the depth test and flicker.
constexpr int kDecalDepthBias = 16;
// Seconds a decal takes to go once one of the objects it was cut from is removed.
constexpr float kReceiverFade = 0.1f;
// The two limits m_fadeTime eases between in DecalSystem::Render: towards the long one while
// decals are plentiful, towards the short one while they are scarce.
constexpr float kLongestFade = 2.0f;
constexpr float kShortestFade = 0.3f;
// A clipped triangle gains at most one vertex per plane.
constexpr int kMaxPolygon = 3 + 6;

// The vertex written for the decal and shadow passes (built-in format 0).
struct DecalVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// Draw writes this struct straight into the memory the writer reserves, so its layout must stay
// packed: 12 bytes of position, 4 of colour, 8 of texture coordinates.
static_assert(sizeof(DecalVertex) == 24);
constexpr uint32_t kDecalVertexFormat = 0;

// Zero or more means the inner side of the plane. The result is a true distance just when the
// plane's normal has length one, which the sphere test in AcceptsReceiver counts on.
float PlaneDistance(const float* plane, const float* p) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// The world plane (n, d) in the space that `toWorld` takes to world space.
void PlaneToLocal(const float* plane, const KIV_Matrix& toWorld, float* out) {
    // Puts world = M x local into the plane equation, so no inverse matrix is needed: the normal
    // goes through the transposed 3x3 part and the translation goes into d. PlaneDistance of a
    // local point then gives the same number as for its world point, even when the matrix scales.
    const float* m = toWorld.m;
    for (int j = 0; j < 3; ++j) out[j] = plane[0] * m[j] + plane[1] * m[4 + j] + plane[2] * m[8 + j];
    out[3] = plane[0] * m[3] + plane[1] * m[7] + plane[2] * m[11] + plane[3];
}

// Null when the part has no mesh, the mesh has no material table, or the index lies past its end.
// ClipObject treats such a part as opaque and cuts it.
const MeshMaterial* MaterialOf(const ANM_Primitive* part) {
    const ANM_SkinMesh* mesh = part != nullptr ? part->mesh.Get() : nullptr;
    if (mesh == nullptr || part->material >= mesh->materialCount || !mesh->materials) return nullptr;
    return reinterpret_cast<const MeshMaterial*>(mesh->materials.Get() + part->material);
}

// Triangle slots of a part: positions in a strip (some degenerate), or list entries.
uint32_t TriangleSlots(const ANM_Primitive* part) {
    // A strip starts a triangle at each index but the last two, so 5 indices give 3 slots. The
    // test for fewer than 3 keeps the unsigned subtraction from wrapping to a huge count.
    const GFX_HWTriangles* strip = part->hwTriangles.Get();
    const ANM_SkinMesh* mesh = part->mesh.Get();
    if (strip != nullptr && mesh != nullptr && mesh->hwVertices)
        return strip->indexCount >= 3 ? strip->indexCount - 2 : 0;
    return part->indexCount / 3;
}

// The object's model at its current level of detail.
const void* CurrentModel(Object* object) {
    return object->GetLodModel(object->GetLod(), GetChannelVariant(object, 0));
}

// One part whose mesh carries bone weights is enough to make the whole model count as skinned.
bool HasSkinnedGeometry(const void* model) {
    bool skinned = false;
    ForEachDrawPart(model, [&](const void* part) {
        const ANM_SkinMesh* mesh = static_cast<const ANM_Primitive*>(part)->mesh.Get();
        if (mesh != nullptr && mesh->weights > 0) skinned = true;
    });
    return skinned;
}

// Moving, or locked at any level to an object that moves.
bool MovesWithAnything(Object* object) {
    for (Object* o = object; o != nullptr; o = o->GetLockParent())
        if (o->IsMoving()) return true;
    return false;
}

// What the landscape's decal cell callback hands parts to, with the decal
// object being cut and what it cuts with.
struct ReceiverCollector {
    LandscapeCollector base;  // first: the landscape sees only this
    DecalObject* target;
    const float (*planes)[4];
    uint32_t mask;
    bool objects;
    const KIV_Matrix* landscapeTransform;
    Object* exclude;
};

// The cast back is valid because base is the first member of ReceiverCollector. Landscape parts
// are cut into the mesh but not listed as receivers; that list is for objects, which can be
// removed.
void CollectLandscapePart(const ANM_Primitive* part, LandscapeCollector* collector) {
    auto* c = reinterpret_cast<ReceiverCollector*>(collector);
    c->target->ClipPart(part, *c->landscapeTransform, c->planes);
}

void CollectObject(Object* object, void* user) {
    auto* c = static_cast<ReceiverCollector*>(user);
    if (c->objects && object != c->exclude && DecalObject::AcceptsReceiver(object, c->planes, c->mask))
        c->target->ClipObject(object, c->planes, c->mask);
}

}  // namespace

// Scales red, green and blue by the weight and leaves alpha alone, since alpha carries the fade.
// Each byte is truncated and clamped, as weights may pass 1: 200 at weight 0.5 gives 100, at
// weight 1.5 it gives 255, and a weight below zero gives 0.
uint32_t DecalObject::LitColour(uint32_t colour, float weight) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float v = float((colour >> shift) & 0xFF) * weight;
        const uint32_t byte = v >= 255.0f ? 255u : (v > 0.0f ? uint32_t(v) : 0u);
        out |= byte << shift;
    }
    return out;
}

// --- Lists ---------------------------------------------------------------------------------------

void DecalList::PushBack(DecalObject* object) {
    InsertBefore(object, nullptr);
}

// An object is in one list at a time, so it first leaves the list it is in; moving between lists
// is just an insert. before must belong to this list and must not be the object itself, or the
// links would close on themselves. Null appends at the tail.
void DecalList::InsertBefore(DecalObject* object, DecalObject* before) {
    if (object->list != nullptr) object->list->Remove(object);
    object->list = this;
    object->next = before;
    // Read after the removal above: had the object stood directly ahead of before, before->prev
    // has by now been mended and no longer points at the object.
    object->prev = before != nullptr ? before->prev : tail;
    if (object->prev != nullptr)
        object->prev->next = object;
    else
        head = object;
    if (before != nullptr)
        before->prev = object;
    else
        tail = object;
    ++count;
}

// An object held by another list, or by none, is left untouched. Clearing list at the end is what
// tells InsertBefore and the destructor that there is nothing to unlink.
void DecalList::Remove(DecalObject* object) {
    if (object->list != this) return;
    if (object->prev != nullptr)
        object->prev->next = object->next;
    else
        head = object->next;
    if (object->next != nullptr)
        object->next->prev = object->prev;
    else
        tail = object->prev;
    object->next = object->prev = nullptr;
    object->list = nullptr;
    --count;
}

// --- DecalObject -----------------------------------------------------------------------------------

DecalObject::DecalObject(uint32_t maxVertices, uint32_t maxIndices)
    : maxVertices(maxVertices), maxIndices(maxIndices) {
    shader.flags = kDecalShaderFlags;
    shader.cpack = 0xFFFFFFFFu;
    // The buffers are allocated once at full size and reused for each new mesh. Indices are 16
    // bits wide, so maxVertices must not go past 65536.
    vertices = new Vertex[maxVertices];
    indices = new uint16_t[maxIndices];
    texCoords = new float[size_t(maxVertices) * 2 * texCoordStep];
}

// Unlinks itself first. DeleteAll depends on this: it deletes the head over and over until the
// list is empty.
DecalObject::~DecalObject() {
    if (list != nullptr) list->Remove(this);
    delete[] vertices;
    delete[] indices;
    delete[] texCoords;
}

void DecalObject::ClearMesh() {
    nVertices = nIndices = 0;
    nReceivingObjects = 0;
    for (Object*& o : receivingObjects) o = nullptr;
}

bool DecalObject::ListsReceiver(const Object* object) const {
    for (uint32_t i = 0; i < nReceivingObjects; ++i)
        if (receivingObjects[i] == object) return true;
    return false;
}

// Cuts the part's triangles against six planes given in the part's own space and appends what is
// left to the mesh, still in that space. ClipPart brings the planes in and takes the new vertices
// out to the world.
void DecalObject::ClipGeometry(const ANM_Primitive* part, const float (*planes)[4]) {
    if (nVertices + 3 > maxVertices || nIndices + 3 > maxIndices) return;
    // 2: every plane must have a corner of the part's box on its inner side.
    float lo[3], hi[3];
    if (!RenderSystem::GetPartBounds(part, lo, hi)) return;
    for (int p = 0; p < 6; ++p) {
        bool inside = false;
        for (int corner = 0; corner < 8 && !inside; ++corner) {
            // The three bits of corner choose low or high on each axis: corner 5, binary 101, is
            // high x, low y, high z.
            const float c[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                (corner & 4) ? hi[2] : lo[2]};
            inside = PlaneDistance(planes[p], c) >= 0.0f;
        }
        // All eight corners lie behind this one plane, so nothing of the part can be inside. A box
        // that passes may still miss the volume; the triangle cut below then leaves nothing of it.
        if (!inside) return;
    }
    const uint32_t slots = TriangleSlots(part);
    // Two buffers take turns as input and output of a cut, and from names the one holding the
    // latest polygon.
    float polygon[2][kMaxPolygon][3];
    for (uint32_t t = 0; t < slots; ++t) {
        float triangle[3][3];
        // Strip slots that hold no real triangle are skipped here, which is why the slot count may
        // be larger than the number of triangles.
        if (!ANM_GetTrianglePositions(part, t, triangle)) continue;
        int n = 3;
        std::memcpy(polygon[0], triangle, sizeof(triangle));
        int from = 0;
        for (int p = 0; p < 6 && n >= 3; ++p) {
            const float(*in)[3] = polygon[from];
            float(*out)[3] = polygon[1 - from];
            int m = 0;
            // One cut walks the polygon's edges a to b: an inner corner a is kept, and an edge
            // that changes side adds its crossing point. The order of the corners is preserved, so
            // the result can be drawn as a fan.
            for (int i = 0; i < n; ++i) {
                const float* a = in[i];
                const float* b = in[(i + 1) % n];
                const float da = PlaneDistance(planes[p], a), db = PlaneDistance(planes[p], b);
                if (da >= 0.0f && m < kMaxPolygon) std::memcpy(out[m++], a, sizeof(float) * 3);
                if ((da >= 0.0f) != (db >= 0.0f) && m < kMaxPolygon) {
                    // The crossing as a fraction of the edge: distances 3 and -1 give 3 / 4 = 0.75
                    // of the way from a to b. The signs differ here, so the divisor cannot be
                    // zero.
                    const float f = da / (da - db);
                    for (int k = 0; k < 3; ++k) out[m][k] = a[k] + (b[k] - a[k]) * f;
                    ++m;
                }
            }
            n = m;
            from = 1 - from;
        }
        if (n < 3) continue;
        // 4: the part stops at the first polygon that does not fit.
        if (nVertices + uint32_t(n) > maxVertices || nIndices + 3u * uint32_t(n - 2) > maxIndices) return;
        const uint32_t base = nVertices;
        for (int i = 0; i < n; ++i) {
            Vertex& v = vertices[nVertices++];
            v.x = polygon[from][i][0];
            v.y = polygon[from][i][1];
            v.z = polygon[from][i][2];
            // A placeholder, as the weight is a world-space distance; ClipPart fills it in once
            // the vertex has been moved.
            v.weight = 0.0f;
        }
        // A fan round the first vertex: n corners make n - 2 triangles, so a pentagon takes 5
        // vertices and 9 indices. The room test above counts the same way.
        for (int j = 2; j < n; ++j) {
            indices[nIndices++] = uint16_t(base);
            indices[nIndices++] = uint16_t(base + uint32_t(j) - 1);
            indices[nIndices++] = uint16_t(base + uint32_t(j));
        }
    }
}

bool DecalObject::ClipPart(const ANM_Primitive* part, const KIV_Matrix& toWorld, const float (*planes)[4]) {
    if (part == nullptr) return false;
    float local[6][4];
    for (int p = 0; p < 6; ++p) PlaneToLocal(planes[p], toWorld, local[p]);
    // Vertices before this one belong to parts already cut and are in world space; transforming
    // them again would misplace them.
    const uint32_t first = nVertices;
    ClipGeometry(part, local);
    for (uint32_t i = first; i < nVertices; ++i) {
        Vertex& v = vertices[i];
        const float p[3] = {v.x, v.y, v.z};
        float w[3];
        KIV_Matrix::TransformPoints(p, 1, toWorld, w);
        v.x = w[0];
        v.y = w[1];
        v.z = w[2];
        // The distance to the sixth plane becomes the brightness used by LitColour. With the box
        // from Decal::Place, a vertex at the centre gets s, one on the far z face gets 0, and one
        // on the opposite face gets 2s.
        v.weight = PlaneDistance(planes[5], w);
    }
    return nVertices > first;
}

// The clip planes go into the object's space (its geometry stays there), and
// the new vertices come back to the world.
void DecalObject::ClipObject(Object* object, const float (*planes)[4], uint32_t mask) {
    // A null object, or one with no current model or root transform, adds nothing.
    const void* model = object != nullptr ? CurrentModel(object) : nullptr;
    const KIV_Matrix* toWorld = model != nullptr ? object->GetRootScaledTransformRef() : nullptr;
    if (toWorld == nullptr) return;
    bool added = false;
    ForEachDrawPart(model, [&](const void* drawn) {
        const auto* part = static_cast<const ANM_Primitive*>(drawn);
        const MeshMaterial* material = MaterialOf(part);
        if (material != nullptr && (material->flags & MESH_MATERIAL_TRANSLUCENT)) return;
        if (ClipPart(part, *toWorld, planes)) added = true;
    });
    // Only geometry that was cut makes the object a receiver: removing a
    // neighbour the decal does not touch leaves the decal alone.
    if (added && nReceivingObjects < kMaxReceivers && !ListsReceiver(object)) {
        // The object is listed once however many of its parts were cut, so its removal reaches
        // this decal a single time. The pointer holds no reference; RemoveReceiver must clear it
        // before the object goes.
        receivingObjects[nReceivingObjects++] = object;
        object->SetShadowFlags(mask, true);
    }
}

// Tests whether an object may be cut into a decal, and changes flags on the way: an object that
// moves loses both receive flags, because a mesh left in world space would not follow it.
bool DecalObject::AcceptsReceiver(Object* object, const float (*planes)[4], uint32_t mask) {
    if (object == nullptr || !object->IsAlive()) return false;
    const uint32_t flags = object->GetShadowFlags();
    if ((flags & mask) == 0) return false;
    if (IsSkinned(object) || CurrentModel(object) == nullptr) return false;
    if (MovesWithAnything(object)) {
        object->SetShadowFlags(SHADOW_RECEIVE_DECALS | SHADOW_RECEIVE, false);
        return false;
    }
    // A sphere wholly behind one plane is out: with radius 2, a centre at distance -3 is refused
    // and one at -1 is kept, since part of it may still reach inside.
    float centre[3], radius = 0.0f;
    object->GetBoundingSphere(centre, &radius, true);
    for (int p = 0; p < 6; ++p)
        if (PlaneDistance(planes[p], centre) < -radius) return false;
    return true;
}

// Walking the model's parts is costly, so the answer is stored in the object's shadow flags, one
// bit for rigid and one for skinned, and read from there next time. The rigid bit is looked at
// first and wins if both are set. A skinned object also loses its receive flags.
bool DecalObject::IsSkinned(Object* object) {
    const uint32_t flags = object->GetShadowFlags();
    if (flags & SHADOW_TESTED_RIGID) return false;
    if (flags & 0x40000000u) return true;
    const void* model = CurrentModel(object);
    if (model != nullptr && HasSkinnedGeometry(model)) {
        object->SetShadowFlags(SHADOW_RECEIVE_DECALS | SHADOW_RECEIVE, false);
        object->SetShadowFlags(0x40000000u, true);
        return true;
    }
    object->SetShadowFlags(SHADOW_TESTED_RIGID, true);
    return false;
}

void DecalObject::GatherReceivers(const float (*planes)[4], uint32_t mask, Object* object, bool landscapeOnly,
                                  Object* exclude) {
    // A given object is the sole receiver: the landscape and the neighbours are not searched, and
    // landscapeOnly and exclude play no part.
    if (object != nullptr) {
        if (AcceptsReceiver(object, planes, mask)) ClipObject(object, planes, mask);
        return;
    }
    Game* game = g_game;
    if (game == nullptr || game->m_landscapeGrid == nullptr || game->m_landscape == nullptr) return;
    ReceiverCollector collector{{&CollectLandscapePart},
                                this,
                                planes,
                                mask,
                                !landscapeOnly,
                                &game->m_landscape->GetTransform(),
                                exclude};
    // Two steps: ScanRegion takes the six planes as one flat run of floats and fills the spans,
    // then VisitRegion walks those cells and hands landscape parts and objects to the two
    // callbacks, with the collector as their shared state.
    LandscapeSpanList spans{};
    game->m_landscapeGrid->ScanRegion(6, &planes[0][0], &spans);
    LandscapeGrid::VisitRegion(game->m_landscapeGrid, &spans, &LandscapeSystem::CollectCellCallback,
                               &CollectObject, &collector);
}

void DecalObject::Bind(const GFX_Shader& with) {
    Game* game = g_game;
    GFX_PrimBuffer* buffer = game != nullptr ? game->BeginRenderPass() : nullptr;
    if (GFX_Material* material = buffer != nullptr ? buffer->GetMaterial() : nullptr)
        material->SetShader(with);
}

// Expands the indexed mesh into a plain triangle list. With lit set, the shader's colour is scaled
// by each vertex's weight; without it, each vertex takes the mission's shadow colour as it is.
void DecalObject::Draw(const GFX_Shader* with, bool lit) {
    if (nIndices == 0) return;
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    GFX_PrimBuffer* buffer = game != nullptr ? game->BeginRenderPass() : nullptr;
    if (device == nullptr || buffer == nullptr) return;
    const GFX_Shader& s = with != nullptr ? *with : shader;
    Bind(s);
    const int previousBias = device->SetDepthBias(kDecalDepthBias);
    GFX_PrimWriter* writer = buffer->Begin(kDecalVertexFormat, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
    if (writer != nullptr) {
        // Room for one vertex per index, not per stored vertex, because shared corners are written
        // out again for each triangle.
        if (auto* out = static_cast<DecalVertex*>(writer->Reserve(nIndices))) {
            const uint32_t unlit = game->m_missionInfo.shadowColour;
            for (uint32_t i = 0; i < nIndices; ++i) {
                // An index past the vertices in use falls back to vertex 0 rather than reading
                // stale data.
                const uint32_t k = indices[i] < nVertices ? indices[i] : 0;
                const Vertex& v = vertices[k];
                const float* uv = texCoords + size_t(k) * 2 * texCoordStep;
                out[i] = {v.x, v.y, v.z, lit ? LitColour(s.cpack, v.weight) : unlit, uv[0], uv[1]};
            }
        }
        // Flushed before the depth bias is put back, so the batch goes out with the bias still in
        // force.
        buffer->Flush();
    }
    device->SetDepthBias(previousBias);
}

// --- Decal -------------------------------------------------------------------------------------------

Decal::Decal(DecalSystem* system) : DecalObject(kMaxVertices, kMaxIndices), m_system(system) {}

void Decal::OnReceiverRemoved() {
    StartFade(kReceiverFade);
}

// Only a fade started from rest counts: Release takes one fade off, once.
void Decal::StartFade(float time) {
    // Written as a negated test so that zero, negative and NaN times all end here. The decal is
    // not released on the spot; its next Update does that, so a caller walking the list is not
    // disturbed.
    if (!(time > 0.0f)) {
        m_instantDelete = 1;
        return;
    }
    if (!IsFading()) {
        m_fadeout = m_fadeoutTime = time;
        ++m_system->m_count.fadesStarted;
    } else if (time < m_fadeout) {
        // A fade under way may be shortened but not drawn out.
        m_fadeout = m_fadeoutTime = time;
    }
}

// Gives the decal back to the pool. The counters are touched just when it is in use, so a second
// call does not count it twice. PushBack also takes it out of the active list, so a caller walking
// that list needs the next pointer beforehand.
void Decal::Release() {
    if (m_inUse) {
        ClearMesh();
        if (IsFading()) {
            m_fadeout = m_fadeoutTime = 0.0f;
            if (m_system->m_count.fadesStarted > 0) --m_system->m_count.fadesStarted;
        }
        if (m_system->m_count.inUse > 0) --m_system->m_count.inUse;
        m_inUse = 0;
    }
    m_instantDelete = 0;
    m_system->m_freeDecals.PushBack(this);
}

void Decal::Update(float dt) {
    // A decal asked to go goes, whether it fades or not.
    if (m_instantDelete) {
        Release();
        return;
    }
    if (!IsFading()) {
        // A lifetime of 0, which AddDecal sets, means no expiry by age; such a decal goes when
        // Render picks it, AddDecal needs its place, or a receiver is removed.
        if (m_lifetime > 0.0f && m_age > m_lifetime) StartFade(m_system->m_fadeTime);
    } else {
        m_fadeout -= dt;
        if (m_fadeout <= 0.0f) {
            Release();
            return;
        }
        // Alpha falls in a straight line with the time left: 0.25 s of a 1 s fade gives 63.75,
        // truncated to 63. It replaces the top byte of the colour and leaves the rest.
        const float alpha = std::trunc(m_fadeout / m_fadeoutTime * 255.0f);
        const uint32_t a = alpha >= 255.0f ? 255u : (alpha > 0.0f ? uint32_t(alpha) : 0u);
        shader.cpack = (shader.cpack & 0x00FFFFFFu) | a << 24;
    }
    // A negative age stands still. It marks a decal that does not grow old and that DrawDecals
    // shows even with decals switched off.
    if (m_age >= 0.0f) m_age += dt;
}

bool Decal::Place(const KIV_Matrix& matrix, float s, const char* texture, Object* receiver,
                  bool landscapeOnly) {
    ClearMesh();
    shader.cpack = 0xFFFFFFFFu;
    Game* game = g_game;
    shader.tex1 = game != nullptr && game->m_render != nullptr && texture != nullptr
                      ? game->m_render->FindTexture(texture)
                      : nullptr;
    m_fadeout = m_fadeoutTime = 0.0f;
    // 3: x.(p - t) >= -s, x.(p - t) <= s, then y and z.
    const float* m = matrix.m;
    // The matrix keeps its translation in the fourth column, and its columns 0 to 2 are the box's
    // axes.
    const float t[3] = {m[3], m[7], m[11]};
    float planes[6][4];
    for (int a = 0; a < 3; ++a) {
        const float axis[3] = {m[a], m[4 + a], m[8 + a]};
        const float at = axis[0] * t[0] + axis[1] * t[1] + axis[2] * t[2];
        planes[2 * a][0] = axis[0];
        planes[2 * a][1] = axis[1];
        planes[2 * a][2] = axis[2];
        // s is half the box's edge. With s = 2 and a centre at 10 along the axis, the pair of
        // offsets is -8 and 12: a point at 9 gives 1 and 3 and is inside, one at 13 gives 5 and -1
        // and is cut off.
        planes[2 * a][3] = s - at;
        planes[2 * a + 1][0] = -axis[0];
        planes[2 * a + 1][1] = -axis[1];
        planes[2 * a + 1][2] = -axis[2];
        planes[2 * a + 1][3] = s + at;
    }
    GatherReceivers(planes, DECAL_RECEIVER_MASK, receiver, landscapeOnly);
    // Nothing was cut, so there is no surface to show the decal on; AddDecal then puts it back in
    // the free list.
    if (nVertices == 0) return false;
    MakeTexCoords(matrix, s);
    return true;
}

void Decal::MakeTexCoords(const KIV_Matrix& matrix, float s) {
    const float* m = matrix.m;
    const float t[3] = {m[3], m[7], m[11]};
    auto coordinate = [&](int a, const Vertex& v) {
        const float axis[3] = {m[a], m[4 + a], m[8 + a]};
        const float ap = axis[0] * v.x + axis[1] * v.y + axis[2] * v.z;
        const float at = axis[0] * t[0] + axis[1] * t[1] + axis[2] * t[2];
        // Position along the axis as a share of the box, from -0.5 to 0.5 with 0 at the centre:
        // with s = 2, a vertex 1 unit past the centre gives 0.25. s must not be zero, which
        // AddDecal has checked.
        return (ap + s - at) / (2.0f * s) - 0.5f;
    };
    // The two axes over which the vertices spread most become u and v.
    float range[3];
    for (int a = 0; a < 3; ++a) {
        float lo = 0.0f, hi = 0.0f;
        for (uint32_t i = 0; i < nVertices; ++i) {
            const float c = coordinate(a, vertices[i]);
            lo = i == 0 ? c : std::fmin(lo, c);
            hi = i == 0 ? c : std::fmax(hi, c);
        }
        range[a] = hi - lo;
    }
    int u = 0;
    for (int a = 1; a < 3; ++a)
        if (range[a] > range[u]) u = a;
    // v starts on an axis other than u so that the two can never be the same; the loop then looks
    // for the wider of the remaining two.
    int v = u == 0 ? 1 : 0;
    for (int a = 0; a < 3; ++a)
        if (a != u && range[a] > range[v]) v = a;
    // The axis numbers add up to 3, so this is the one left over.
    const int w = 3 - u - v;
    for (uint32_t i = 0; i < nVertices; ++i) {
        float cu = coordinate(u, vertices[i]), cv = coordinate(v, vertices[i]);
        const float cw = coordinate(w, vertices[i]);
        const float flat = cu * cu + cv * cv;
        // On steep faces the decal keeps its size.
        if (flat != 0.0f) {
            // Stretches the flat distance from the centre to the full one, depth included: cu =
            // 0.3, cv = 0, cw = 0.4 gives k = 0.5 / 0.3, and cu becomes 0.5. A vertex right on the
            // centre line has no direction to stretch and would divide by zero, hence the test.
            const float k = std::sqrt(flat + cw * cw) / std::sqrt(flat);
            cu *= k;
            cv *= k;
        }
        float* uv = texCoords + size_t(i) * 2 * texCoordStep;
        // Moves the centre of the texture to 0.5, 0.5. After the stretch, values may fall outside
        // 0 to 1.
        uv[0] = cu + 0.5f;
        uv[1] = cv + 0.5f;
    }
}

// --- DecalSystem ---------------------------------------------------------------------------------------

DecalSystem::DecalSystem() = default;

DecalSystem::~DecalSystem() {
    DeleteAll();
}

void DecalSystem::DeleteAll() {
    for (DecalList* list : {&m_activeShadows, &m_freeDecals, &m_activeDecals, &m_freeShadows})
        while (list->head != nullptr) delete list->head;
    m_count = DecalCount{};
}

void DecalSystem::Reset() {
    DeleteAll();
    for (uint32_t i = 0; i < kDecalCount; ++i) m_freeDecals.PushBack(new Decal(this));
    // Set after DeleteAll has zeroed the counts: the whole pool exists, with none in use and none
    // fading.
    m_count = DecalCount{kDecalCount, 0, 0};
    m_fadeTime = 1.0f;
    static const struct {
        int32_t exponent;
        int count;
    } kShadowPool[] = {{6, 10}, {7, 10}, {8, 4}};
    // The pool has 24 shadow textures: ten of exponent 6, ten of 7 and four of 8.
    for (const auto& size : kShadowPool)
        for (int i = 0; i < size.count; ++i) new ShadowTexture(this, size.exponent);
    Game* game = g_game;
    g_shadowState.Reset(game != nullptr ? game->m_missionInfo.shadowColour : 0u);
}

// Moves the first free decal to the end of the active list, or answers null when none is free. It
// is not yet marked in use or counted; AddDecal does that once the decal has geometry.
Decal* DecalSystem::TakeFreeDecal() {
    auto* decal = static_cast<Decal*>(m_freeDecals.head);
    if (decal != nullptr) m_activeDecals.PushBack(decal);
    return decal;
}

Decal* DecalSystem::AddDecal(const KIV_Matrix* matrix, float size, const char* texture, Object* object,
                             int32_t landscapeOnly) {
    // The negated test also turns away a NaN size. A size of zero would divide by zero in
    // MakeTexCoords.
    if (matrix == nullptr || !(size > 0.0f)) return nullptr;
    // 1: with none free, the oldest goes at once.
    Decal* decal = TakeFreeDecal();
    if (decal == nullptr) {
        Decal* oldest = nullptr;
        for (DecalObject* o = m_activeDecals.head; o != nullptr; o = o->next) {
            auto* d = static_cast<Decal*>(o);
            if (oldest == nullptr || d->m_age > oldest->m_age) oldest = d;
        }
        if (oldest == nullptr) return nullptr;
        // The free list was empty, so the decal released here is the one TakeFreeDecal hands out
        // next.
        oldest->Release();
        decal = TakeFreeDecal();
        if (decal == nullptr) return nullptr;
    }
    // 2-6: a decal that met no geometry goes back to the front of the free list.
    if (!decal->Place(*matrix, size, texture, object, landscapeOnly != 0)) {
        // The mesh is cleared so that no receiver pointers linger. The counters need no change, as
        // the decal had not been counted.
        decal->ClearMesh();
        m_freeDecals.InsertBefore(decal, m_freeDecals.head);
        return nullptr;
    }
    // 7: decals of one texture lie together.
    DecalObject* before = m_activeDecals.head;
    std::less<const void*> earlier;
    // The active list is ordered by texture pointer, and the walk stops at the first decal with a
    // later texture, so a new one lands behind the others of its own. It is already in the list
    // itself and must be stepped over, as InsertBefore cannot take it as its own neighbour.
    while (before != nullptr && (before == decal || !earlier(decal->shader.tex1, before->shader.tex1)))
        before = before->next;
    m_activeDecals.InsertBefore(decal, before);
    decal->m_age = 0.0f;
    decal->m_lifetime = 0.0f;
    decal->m_fadeout = decal->m_fadeoutTime = 0.0f;
    decal->m_instantDelete = 0;
    decal->m_inUse = 1;
    ++m_count.inUse;
    return decal;
}

void DecalSystem::Render(float dt, int) {
    // Decals that are free or already on their way out: 100 created, 90 in use and 5 fading give
    // 15. Signed 64-bit arithmetic keeps the unsigned counters from wrapping.
    const int64_t available =
        int64_t(m_count.created) - int64_t(m_count.inUse) + int64_t(m_count.fadesStarted);
    if (available >= int64_t(kLowWater)) {
        // Closes a twentieth of the gap per call: 1.0 becomes 1.05. The scarce branch closes a
        // tenth of its gap, taking 1.0 to 0.93, so fades shorten faster than they lengthen.
        m_fadeTime += (kLongestFade - m_fadeTime) * 0.05f;
    } else {
        // When decals run short, one is picked per call, starting from the head and moving to any
        // older decal that is not fading yet.
        auto* pick = static_cast<Decal*>(m_activeDecals.head);
        for (DecalObject* o = pick != nullptr ? pick->next : nullptr; o != nullptr; o = o->next) {
            auto* d = static_cast<Decal*>(o);
            if (!d->IsFading() && d->m_age > pick->m_age) pick = d;
        }
        if (pick != nullptr) {
            if (!pick->IsFading()) {
                pick->m_fadeout = pick->m_fadeoutTime = m_fadeTime;
                // Counted just as in StartFade, because Release takes one off for a fading decal.
                ++m_count.fadesStarted;
            } else if (pick->m_fadeout > m_fadeTime) {
                pick->m_fadeout = pick->m_fadeoutTime = m_fadeTime;
            }
        }
        m_fadeTime += (kShortestFade - m_fadeTime) * 0.1f;
    }
    // 4: a decal may leave the list during its update.
    for (DecalObject* o = m_activeDecals.head; o != nullptr;) {
        DecalObject* next = o->next;
        static_cast<Decal*>(o)->Update(dt);
        o = next;
    }
}

void DecalSystem::DrawDecals() {
    if (m_activeDecals.head == nullptr) return;
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr) return;
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    // The meshes are already in world space, so the object transform must be the identity.
    device->SetWorld(identity);
    device->SetTextureStage(0, 0, 0, 2, 0);
    for (DecalObject* o = m_activeDecals.head; o != nullptr; o = o->next) {
        auto* d = static_cast<Decal*>(o);
        if (d->m_age < 0.0f || m_decalsOn) d->Draw(nullptr, true);
    }
    device->SetTextureStage(0, 0, 0, 0, 0);
}

void DecalSystem::RemoveReceiver(Object* object) {
    if (object == nullptr) return;
    // Read before the receiver bits are cleared at the end, because these flags decide which
    // active lists are searched.
    const uint32_t flags = object->GetShadowFlags();
    auto letGo = [object](DecalList& list) {
        for (DecalObject* o = list.head; o != nullptr;) {
            // Taken before the callback, so that a callback which moves its object to another list
            // does not break the walk.
            DecalObject* next = o->next;
            for (uint32_t i = 0; i < o->nReceivingObjects; ++i) {
                if (o->receivingObjects[i] != object) continue;
                o->receivingObjects[i] = nullptr;  // the object may go before the mesh is cut again
                o->OnReceiverRemoved();
            }
            o = next;
        }
    };
    if (flags & 0x20000000u) letGo(m_activeShadows);
    if (flags & 0x40000000u) letGo(m_activeDecals);
    object->SetShadowFlags(SHADOW_RECEIVER_BITS, false);
}

// --- The shadow-texture pool and the shadow pass -------------------------------------------------------

ShadowTexture* DecalSystem::AssignShadowTexture(Object* object) {
    if (object == nullptr) return nullptr;
    // A caster keeps the texture it has, even if its wanted exponent has changed since.
    if (ShadowTexture* held = object->GetShadowTexture()) return held;
    const int32_t wanted = object->GetShadowExponent();
    ShadowTexture* best = nullptr;
    int32_t bestCost = 0;
    for (DecalObject* o = m_freeShadows.head; o != nullptr; o = o->next) {
        auto* t = static_cast<ShadowTexture*>(o);
        const int32_t e = t->GetExponent();
        if (e == wanted) {
            best = t;
            break;
        }
        // A larger texture costs 3 per size step, a smaller one 2.
        const int32_t cost = e > wanted ? 3 * (e - wanted) : 2 * (wanted - e);
        // With 7 wanted and just 6 and 8 free, the costs are 2 and 3 and the smaller texture is
        // taken. On equal cost the earlier one in the list stays. If no texture is free the answer
        // is null and the object goes without.
        if (best == nullptr || cost < bestCost) {
            best = t;
            bestCost = cost;
        }
    }
    if (best != nullptr) best->SetCaster(object);
    return best;
}

// The textures keep their casters; they are just marked as not drawn.
void DecalSystem::InvalidateShadowTextures() {
    for (DecalObject* o = m_activeShadows.head; o != nullptr; o = o->next)
        static_cast<ShadowTexture*>(o)->SetDrawn(false);
}

void DecalSystem::ReleaseShadowTextures() {
    // The loop ends only because SetCaster(nullptr) takes the texture off the active list; a
    // change there that left it in place would make this run forever.
    while (m_activeShadows.head != nullptr)
        static_cast<ShadowTexture*>(m_activeShadows.head)->SetCaster(nullptr);
}

void DecalSystem::UpdateShadows(int) {
    Game* game = g_game;
    if (game == nullptr) return;
    // The mission object reads its shadow colour after the level's reset of the shared state.
    g_shadowState.colour[2] = game->m_missionInfo.shadowColour;
    // Comes after the colour is copied, so the shared state stays current even while shadows are
    // switched off.
    if (!m_shadowsOn || game->m_objects == nullptr) return;
    KIV_List* visible = game->m_objects->GetList(OBJLIST_VISIBLE);
    if (visible == nullptr) return;
    KIV_ListIterator it;
    for (void* v = KIV_ListIterator::First(visible, &it); v != nullptr; v = KIV_ListIterator::Next(&it)) {
        // Only objects in the visible list are visited. UpdateShadowFade answers the texture to
        // bring up to date, or null when the object has none to update this time.
        if (ShadowTexture* texture = static_cast<Object*>(v)->UpdateShadowFade()) texture->Update();
    }
}

void DecalSystem::DrawShadows() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (!m_shadowsOn || m_activeShadows.head == nullptr || device == nullptr) return;
    KIV_Matrix identity;
    KIV_Matrix::SetIdentity(identity);
    device->SetWorld(identity);
    device->SetTextureStage(1, 3, 4, 3, 0);
    // Drawn lit, so each vertex's weight scales the shadow's colour. The texture stage set above
    // is put back afterwards to the same values DrawDecals leaves behind.
    for (DecalObject* o = m_activeShadows.head; o != nullptr; o = o->next) o->Draw(nullptr, true);
    device->SetTextureStage(0, 0, 0, 0, 0);
}
