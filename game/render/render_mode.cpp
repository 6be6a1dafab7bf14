// Render modes of skin materials, queuing parts, and drawing one mesh part.
#include "game/render/render_mode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/anim/anm_skinning.h"
#include "engine/containers/kiv_list.h"
#include "engine/containers/kiv_text.h"
#include "game/level/level_assets.h"
#include "game/objects/object.h"
#include "game/objects/object_skeleton.h"
#include "game/objects/object_template.h"
#include "game/render/render_system.h"
#include "game/world/frame_cost.h"
#include "game/world/game.h"

namespace {

constexpr int kCubeReflection = 6;  // texture-coordinate source: camera-space reflection vector
constexpr uint32_t kImmediateShaderFlags = RENDER_SHADER_NO_DEPTH_WRITE;
constexpr uint32_t kPaletteCapacity = ANM_PALETTE_LIMIT;
// Software-skinned vertices: position, normal, one coordinate set (built-in format 5).
constexpr uint32_t kSoftwareFormat = 5;

MeshMaterial* EditableMaterialOf(const ANM_Primitive* part) {
    const ANM_SkinMesh* mesh = part != nullptr ? part->mesh.Get() : nullptr;
    if (mesh == nullptr || part->material >= mesh->materialCount || !mesh->materials) return nullptr;
    return reinterpret_cast<MeshMaterial*>(mesh->materials.Get() + part->material);
}

RenderMode* ModeOf(const ANM_Primitive* part) {
    const MeshMaterial* material = EditableMaterialOf(part);
    return material != nullptr ? material->renderMode.Get() : nullptr;
}

// The bound nodes of the part's mesh in the model (null when the model does not hold the mesh).
const ANM_BoundNodes* BoundNodes(const ANM_SkinBinding* model, const ANM_Primitive* part) {
    for (uint32_t m = 0; model != nullptr && m < model->meshCount; ++m) {
        const ANM_MeshBinding* binding = model->meshes[m].Get();
        if (binding != nullptr && binding->mesh.Get() == part->mesh.Get()) return &binding->bound;
    }
    return nullptr;
}

// The base name of the texture a material names under the id, or "" without one.
void TextureName(uint16_t id, const ANM_Skin* skin, char* out, size_t capacity) {
    out[0] = '\0';
    const char* name = LookupSkinString(id, skin);
    if (name != nullptr) KIV_GetBaseName(name, out, capacity);
}

}  // namespace

// --- The skin's string dictionary ---------------------------------------------------------------

const char* LookupSkinString(uint16_t id, const ANM_Skin* skin) {
    const MAP_Dictionary* names = skin != nullptr ? skin->boneNames.Get() : nullptr;
    const uint32_t count = ANM_DictionaryCount(names);
    if (id == 0 || count <= 1 || id >= count) return nullptr;
    MAP_DictEntry* entry = ANM_DictionaryEntry(names, id);
    return entry != nullptr ? MAP_EntryName(entry) : nullptr;
}

// --- Render modes -----------------------------------------------------------------------------

void RenderSystem::SetShaderAlpha(GFX_Shader* shader, const MeshMaterial* material, float alpha) {
    if (shader == nullptr || material == nullptr) return;
    uint32_t flags = shader->flags & ~RENDER_SHADER_BLEND_MASK;
    const bool translucent = (material->flags & MESH_MATERIAL_TRANSLUCENT) != 0;
    if (translucent) {
        switch (material->blendKind) {
            case 0:
                flags |= 0x120;  // additive by alpha
                break;
            case 1:
                flags |= 0x420;  // multiplied into the frame
                break;
            case 2:
                flags |= 0x320;  // blended by alpha
                break;
            default:
                if (alpha < 1.0f) flags |= 0x320;
                break;
        }
    } else if (alpha < 1.0f) {
        flags |= 0x320;
    }
    const float c = alpha * material->opacity;
    if (c < 1.0f) {
        const float byte = std::trunc(c * 255.0f);
        const uint32_t a = byte > 0.0f ? uint32_t(byte) : 0u;
        shader->cpack = (shader->cpack & 0x00FFFFFFu) | (a << 24);
        flags |= RENDER_SHADER_CONSTANT_ALPHA;
    } else {
        flags &= ~RENDER_SHADER_CONSTANT_ALPHA;
    }
    if (alpha < 1.0f || translucent) flags |= RENDER_SHADER_NO_DEPTH_WRITE;
    shader->flags = flags;
}

// The material's shader from its flags (a table of environment kinds and
// texture mixes), its alpha, colours and specular, and the list its parts go
// to. A material met before the texture bank (or in a level without one)
// gets a mode all the same: its textures are not found and its parts go to
// the list of parts without a bank texture.
void RenderSystem::CreateRenderMode(MeshMaterial* material, const ANM_Skin* skin) {
    if (material == nullptr || material->renderMode) return;
    auto* mode = static_cast<RenderMode*>(MAP_Arena::Alloc(sizeof(RenderMode)));
    if (mode == nullptr) return;
    std::memset(mode, 0, sizeof(RenderMode));
    char first[64] = "";
    for (int i = 0; i < 4; ++i) {
        char name[64];
        TextureName(material->textureIds[i], skin, name, sizeof(name));
        if (i == 0) std::memcpy(first, name, sizeof(first));
        mode->textures[i] = name[0] != '\0' ? FindTexture(name) : nullptr;
    }
    GFX_Texture* const* m = mode->textures;
    auto channel = [material](int stage) { return material->Channel(stage); };
    GFX_Shader& shader = mode->shader;
    uint32_t flags = RENDER_SHADER_BASE;
    shader.cpack = RENDER_DEFAULT_CPACK;
    const uint16_t env = material->flags & MESH_MATERIAL_ENV_MASK;
    auto setStages = [mode](GFX_Texture* a, GFX_Texture* b, GFX_Texture* c, GFX_Texture* d, int s0, int s1,
                            int s2, int s3) {
        mode->shader.tex1 = a;
        mode->shader.tex2 = b;
        mode->shader.tex3 = c;
        mode->shader.tex4 = d;
        mode->sources[0] = s0;
        mode->sources[1] = s1;
        mode->sources[2] = s2;
        mode->sources[3] = s3;
    };
    if (env != 0) {
        if (material->flags & MESH_MATERIAL_TWO_TEXTURES) {
            flags = 0x8B081;
            setStages(m[1], m[0], m[2], m[3], channel(1), channel(0), channel(2), channel(3));
        } else if (env == 0x2000) {
            flags = 0x8D081;
            setStages(m[0], m[2], m[3], nullptr, channel(0), channel(2), channel(3), 0);
        } else if (env == 0x4000) {
            flags = 0x8F081;
            setStages(nullptr, m[0], m[3], nullptr, kCubeReflection, channel(0), channel(3), 0);
        } else {
            flags = 0x8A081;
            setStages(nullptr, m[0], m[2], m[3], kCubeReflection, channel(0), channel(2), channel(3));
        }
        if (material->flags & MESH_MATERIAL_ENV_TRANSLUCENT) {
            flags |= RENDER_SHADER_ENV_TRANSLUCENT;
            material->flags |= MESH_MATERIAL_TRANSLUCENT;
        } else {
            flags |= RENDER_SHADER_ENV_OPAQUE;
        }
    } else {
        if (m[0] != nullptr) {
            if (material->flags & MESH_MATERIAL_TEXTURE_ALPHA) {
                flags = RENDER_SHADER_TEXTURE_ALPHA;
                material->flags |= MESH_MATERIAL_TRANSLUCENT;
            } else {
                flags = RENDER_SHADER_TEXTURED;
            }
        }
        if (material->flags & MESH_MATERIAL_TWO_TEXTURES) {
            flags |= 0xC000;
            setStages(m[0], m[1], nullptr, nullptr, channel(0), channel(1), 0, 0);
        } else if (material->flags & MESH_MATERIAL_GREY_LEVEL) {
            flags |= 0x7000;
            setStages(nullptr, m[0], nullptr, nullptr, kCubeReflection, channel(0), 0, 0);
            const float grey = std::trunc(material->greyLevel * 255.0f);
            const uint32_t g = grey <= 0.0f ? 0u : (grey >= 255.0f ? 255u : uint32_t(grey));
            shader.cpack = 0xFF000000u | (g << 16) | (g << 8) | g;
        } else {
            flags |= 0x3000;
            setStages(m[0], nullptr, nullptr, nullptr, channel(0), 0, 0, 0);
        }
    }
    shader.flags = flags;
    SetShaderAlpha(&shader, material, 1.0f);
    if ((shader.flags & RENDER_SHADER_BLEND_MASK) != 0x100) shader.flags |= RENDER_SHADER_FOG;
    for (int i = 0; i < 4; ++i) mode->colours[i] = SwapRedBlue(material->colours[i]);
    if (material->specularPower > 0.0f && (material->colours[3] & 0x00FFFFFFu) != 0) {
        mode->specularPower = 8.0f;
        shader.flags |= RENDER_SHADER_SPECULAR;
    } else {
        mode->specularPower = 0.0f;
        shader.flags &= ~RENDER_SHADER_SPECULAR;
    }
    if (first[0] == '\0') {
        mode->list = UntexturedList();
    } else if (material->flags & MESH_MATERIAL_TRANSLUCENT) {
        UntexturedList();  // the translucent tree exists from here on
        mode->list = nullptr;
    } else {
        mode->list = BankList(m_textureCount > 0 ? KIV_HashTable::FindIndex(first, &m_textureTable) : -1);
    }
    material->renderMode.Set(mode);
}

void RenderSystem::ReleaseRenderPart(MeshMaterial* material) {
    if (material == nullptr || !material->renderMode) return;
    MAP_Arena::Free(material->renderMode.Get());
    material->renderMode.Set(nullptr);
}

void RenderSystem::CreateRenderMode(ANM_Primitive* part, RenderSystem* renderer) {
    const ANM_SkinMesh* mesh = part != nullptr ? part->mesh.Get() : nullptr;
    if (renderer == nullptr || mesh == nullptr) return;
    renderer->CreateRenderMode(EditableMaterialOf(part), mesh->skin.Get());
    renderer->StorePartBounds(part);
}

void RenderSystem::ReleaseRenderPart(ANM_Primitive* part, RenderSystem* renderer) {
    if (renderer == nullptr) return;
    renderer->ReleaseRenderPart(EditableMaterialOf(part));
    renderer->ForgetPartBounds(part);
}

void RenderSystem::ReplacePartTexture(ANM_Primitive* part, GFX_Texture* newTexture, GFX_Texture* oldTexture) {
    RenderMode* mode = ModeOf(part);
    if (mode == nullptr || oldTexture == nullptr) return;
    for (GFX_Texture*& texture : mode->textures)
        if (texture == oldTexture) texture = newTexture;
    for (GFX_Texture** stage :
         {&mode->shader.tex1, &mode->shader.tex2, &mode->shader.tex3, &mode->shader.tex4})
        if (*stage == oldTexture) *stage = newTexture;
}

bool RenderSystem::CheckSkinMesh(ANM_Primitive* part, RenderSystem* renderer) {
    GFX_HWTriangles* triangles = part != nullptr ? part->hwTriangles.Get() : nullptr;
    const MeshMaterial* material = EditableMaterialOf(part);
    const RenderMode* mode = ModeOf(part);
    GFX_Device* device = renderer != nullptr ? renderer->Device() : nullptr;
    if (triangles == nullptr || mode == nullptr || device == nullptr) return true;
    char name[64];
    TextureName(material->textureIds[0], part->mesh.Get()->skin.Get(), name, sizeof(name));
    return device->CheckSkinMesh(triangles, &mode->shader, mode->sources, name[0] != '\0' ? name : nullptr);
}

namespace {

// The bounds of the part's vertices; false for a part without any.
bool MeasurePart(const ANM_Primitive* primitive, float* min, float* max) {
    const ANM_SkinMesh* mesh = primitive != nullptr ? primitive->mesh.Get() : nullptr;
    if (mesh == nullptr || primitive->vertexCount == 0) return false;
    for (uint32_t v = 0; v < primitive->vertexCount; ++v) {
        float p[3];
        ANM_GetVertexPosition(mesh, primitive->firstVertex + v, p);
        for (int k = 0; k < 3; ++k) {
            min[k] = v == 0 ? p[k] : std::fmin(min[k], p[k]);
            max[k] = v == 0 ? p[k] : std::fmax(max[k], p[k]);
        }
    }
    return true;
}

// Whether the part's triangles close round a volume: every edge between two
// of its position elements is run through once each way, and no triangle
// names a vertex outside the part or a position element twice. Elements are
// the same when their bytes are (place, bones and weights alike), so that
// skinning moves both ends of a shared edge together: the part stays closed
// in every pose.
bool EnclosesVolume(const ANM_Primitive* part) {
    const ANM_SkinMesh* mesh = part->mesh.Get();
    const uint32_t* list = part->triangles.Get();
    const uint32_t* positionIndex = mesh != nullptr ? mesh->positionIndex.Get() : nullptr;
    if (mesh == nullptr || list == nullptr || positionIndex == nullptr || !mesh->positions ||
        part->indexCount < 12 || part->vertexCount == 0)
        return false;
    const uint32_t first = part->firstVertex, count = part->vertexCount;
    if (uint64_t(first) + count > mesh->vertexCount) return false;
    const size_t stride = ANM_PositionStride(mesh->weights);
    const uint8_t* elements = mesh->positions.Get();
    // Each vertex's element, numbered by the first vertex of the part that has its bytes.
    std::unordered_map<std::string_view, uint32_t> byBytes;
    std::vector<uint32_t> element(count);
    for (uint32_t v = 0; v < count; ++v) {
        const std::string_view bytes(
            reinterpret_cast<const char*>(elements + size_t(positionIndex[first + v]) * stride), stride);
        element[v] = byBytes.emplace(bytes, v).first->second;
    }
    std::unordered_map<uint64_t, uint32_t> edges;  // (from, to) -> times run through
    const uint32_t listed = part->indexCount - part->indexCount % 3;
    for (uint32_t t = 0; t < listed; t += 3) {
        uint32_t corner[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = list[t + uint32_t(k)] - first;
            if (v >= count) return false;
            corner[k] = element[v];
        }
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[0] == corner[2]) return false;
        for (int k = 0; k < 3; ++k)
            if (++edges[uint64_t(corner[k]) << 32 | corner[(k + 1) % 3]] > 1) return false;
    }
    for (const auto& [edge, times] : edges)
        if (edges.find(edge >> 32 | (edge & 0xFFFFFFFFu) << 32) == edges.end()) return false;
    return true;
}

}  // namespace

bool RenderSystem::GetPartBounds(const void* part, float* min, float* max) {
    if (part == nullptr || min == nullptr || max == nullptr) return false;
    Game* game = g_game;
    RenderSystem* renderer = game != nullptr ? game->m_render : nullptr;
    if (renderer != nullptr) {
        const auto* primitive = static_cast<const ANM_Primitive*>(part);
        const auto kept = renderer->m_partBounds.find(part);
        if (kept != renderer->m_partBounds.end() && kept->second.mesh == primitive->mesh.Get() &&
            kept->second.firstVertex == primitive->firstVertex &&
            kept->second.vertexCount == primitive->vertexCount) {
            std::memcpy(min, kept->second.box, 3 * sizeof(float));
            std::memcpy(max, kept->second.box + 3, 3 * sizeof(float));
            return true;
        }
        ++renderer->m_partBoundsScans;
    }
    return MeasurePart(static_cast<const ANM_Primitive*>(part), min, max);
}

void RenderSystem::StorePartBounds(const ANM_Primitive* part) {
    PartBox kept{};
    if (part == nullptr || !MeasurePart(part, kept.box, kept.box + 3)) return;
    kept.mesh = part->mesh.Get();
    kept.firstVertex = part->firstVertex;
    kept.vertexCount = part->vertexCount;
    kept.triangles = part->triangles.Get();
    kept.indexCount = part->indexCount;
    kept.closed = EnclosesVolume(part);
    ++m_partBoundsScans;
    m_partBounds[part] = kept;
    m_closedPart.part = nullptr;
}

bool RenderSystem::IsClosedPart(const ANM_Primitive* part) {
    // The parts drawn one after another are mostly one (every soldier's):
    // the last one's entry is remembered (entries stay where they are until
    // erased, and an erase forgets it).
    if (part != m_closedPart.part) {
        const auto kept = m_partBounds.find(part);
        m_closedPart.part = part;
        m_closedPart.box = kept != m_partBounds.end() ? &kept->second : nullptr;
    }
    const PartBox* box = m_closedPart.box;
    return box != nullptr && box->closed && box->mesh == part->mesh.Get() &&
           box->firstVertex == part->firstVertex && box->vertexCount == part->vertexCount &&
           box->triangles == part->triangles.Get() && box->indexCount == part->indexCount;
}

// The eye of the device's view and projection, found again only when either
// changed: false under a projection without perspective (no eye point).
bool RenderSystem::FindEye(const float*& eye, float& guard) {
    GFX_Device* device = Device();
    if (device == nullptr) return false;
    const float* view = device->GetView().m;
    const float* projection = device->GetProjection().m;
    EyeCache& cache = m_eye;
    if (!cache.known || std::memcmp(cache.view, view, sizeof(cache.view)) != 0 ||
        std::memcmp(cache.projection, projection, sizeof(cache.projection)) != 0) {
        std::memcpy(cache.view, view, sizeof(cache.view));
        std::memcpy(cache.projection, projection, sizeof(cache.projection));
        cache.known = true;
        cache.perspective = false;
        KIV_Matrix inverse;  // the full inverse: the view's flags are not relied on
        if (projection[12] == 0.0f && projection[13] == 0.0f && projection[14] != 0.0f &&
            projection[15] == 0.0f && projection[10] != 0.0f &&
            KIV_Matrix::InvertGeneral(inverse, device->GetView())) {
            const float nearDistance = std::fabs(projection[11] / projection[10]);
            cache.eye[0] = inverse.m[3];
            cache.eye[1] = inverse.m[7];
            cache.eye[2] = inverse.m[11];
            cache.guard = 4.0f * nearDistance;
            cache.perspective = std::isfinite(cache.guard) && std::isfinite(cache.eye[0]) &&
                                std::isfinite(cache.eye[1]) && std::isfinite(cache.eye[2]);
        }
    }
    eye = cache.eye;
    guard = cache.guard;
    return cache.perspective;
}

// The game draws with culling off, so a triangle facing away is set up and
// rasterised like any other. Of a closed opaque part seen from outside it is
// always hidden behind the part's own triangles facing the eye, so it is
// left out here. A triangle faces the eye when the eye is on the outer side
// of its plane; which side is outer follows from the sign of the part's
// volume, so a mirroring matrix changes nothing. Nothing is left out under
// a projection without perspective (no eye point), when the eye is within
// four near distances of the part's box (it may be inside, or the near
// plane may cut the part open), or for a part of no volume.
size_t RenderSystem::KeepFacesTowardEye(const SoftwareVertex* vertices, const float* lo, const float* hi,
                                        uint16_t* triangles, size_t indices) {
    const float* eye = nullptr;
    float guard = 0.0f;
    if (indices < 12 || !FindEye(eye, guard)) return indices;
    float outside = 0.0f;  // squared distance from the eye to the part's box
    for (int k = 0; k < 3; ++k) {
        const float d = eye[k] < lo[k] ? lo[k] - eye[k] : eye[k] > hi[k] ? eye[k] - hi[k] : 0.0f;
        outside += d * d;
    }
    if (!(outside > guard * guard)) return indices;
    // Per triangle: n = (b - a) x (c - a); the eye's side of its plane is
    // n.eye - n.a, and the n.a summed over the triangles is six times the volume.
    m_facing.resize(indices / 3);
    float volume = 0.0f;
    for (size_t t = 0; t < indices / 3; ++t) {
        const float* a = vertices[triangles[3 * t]].position;
        const float* b = vertices[triangles[3 * t + 1]].position;
        const float* c = vertices[triangles[3 * t + 2]].position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float na = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
        volume += na;
        m_facing[t] = n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] - na;
    }
    if (!(std::fabs(volume) > 0.0f) || !std::isfinite(volume)) return indices;
    const float outward = volume > 0.0f ? 1.0f : -1.0f;
    size_t kept = 0;
    for (size_t t = 0; t < indices / 3; ++t) {
        if (m_facing[t] * outward < 0.0f) continue;
        triangles[kept] = triangles[3 * t];
        triangles[kept + 1] = triangles[3 * t + 1];
        triangles[kept + 2] = triangles[3 * t + 2];
        kept += 3;
    }
    m_facesLeftOut += (indices - kept) / 3;
    return kept;
}

void RenderSystem::ForgetPartBounds(const ANM_Primitive* part) {
    m_partBounds.erase(part);
    m_closedPart.part = nullptr;
}

// The part's box is the bounds of its vertices, in the mesh's own space.
void RenderSystem::UpdatePartSortKey(ANM_Primitive* part, RenderSystem* renderer, const ANM_SkinMesh* mesh,
                                     const KIV_Matrix*, float sortValue) {
    float box[6];
    if (renderer == nullptr || mesh == nullptr || !GetPartBounds(part, box, box + 3)) return;
    const GFX_HWVertices* hw = mesh->hwVertices.Get();
    renderer->UpdatePartSortKey(box, ModeOf(part), hw != nullptr ? &hw->format : nullptr, sortValue);
}

// --- Queuing ----------------------------------------------------------------------------------

// The centre of the part's box (the bounds of its vertices in its mesh's
// space) through the world matrix, or the world matrix's position for a part
// without vertices, then through the view.
float RenderSystem::GetViewDepth(const void* part, const KIV_Matrix* transform, const KIV_Matrix* view) {
    if (transform == nullptr || view == nullptr) return 0.0f;
    float min[3], max[3], centre[3] = {0.0f, 0.0f, 0.0f};
    if (GetPartBounds(part, min, max))
        for (int k = 0; k < 3; ++k) centre[k] = 0.5f * (min[k] + max[k]);
    float world[3], seen[3];
    KIV_Matrix::TransformPoints(centre, 1, *transform, world);
    KIV_Matrix::TransformPoints(world, 1, *view, seen);
    return seen[2];
}

void RenderSystem::AddToRenderList(const RenderItem* item, Object* object, bool forceTranslucent) {
    const auto* part = item != nullptr ? static_cast<const ANM_Primitive*>(item->part) : nullptr;
    const RenderMode* mode = ModeOf(part);
    if (mode == nullptr) return;  // a part whose material has no render mode is not drawn
    RenderItem* queued = NewItem(*item);
    queued->object = object;
    auto depth = [&]() {
        return object != nullptr ? object->GetSortDepth(&m_view, item->world, part)
                                 : GetViewDepth(part, item->world, &m_view);
    };
    if (forceTranslucent) {
        queued->depth = depth();
        QueueItem(queued, nullptr);
        return;
    }
    if (mode->list == nullptr) queued->depth = depth();
    QueueItem(queued, mode->list);
}

// --- Drawing a part -----------------------------------------------------------------------------

void RenderSystem::BindRenderModeTextures(const MeshMaterial* material) {
    const RenderMode* mode = material != nullptr ? material->renderMode.Get() : nullptr;
    if (mode == nullptr) return;
    m_partShader.tex1 = mode->shader.tex1;
    m_partShader.tex2 = mode->shader.tex2;
    m_partShader.tex3 = mode->shader.tex3;
    m_partShader.tex4 = mode->shader.tex4;
}

void RenderSystem::ResetTextureStages() {
    GFX_PrimBuffer* buffer = BeginRenderPass();
    GFX_Material* material = buffer != nullptr ? buffer->GetMaterial() : nullptr;
    if (material == nullptr) return;
    GFX_Shader shader = material->GetState().shader;
    shader.tex1 = shader.tex2 = shader.tex3 = shader.tex4 = nullptr;
    material->SetShader(shader);
}

bool RenderSystem::DrawMeshPart(GFX_PrimBuffer* buffer, const ANM_SkinBinding* model,
                                const ANM_Primitive* part, ANM_Cache* pose, Object* object, int pass) {
    const ANM_SkinMesh* mesh = part != nullptr ? part->mesh.Get() : nullptr;
    GFX_HWTriangles* triangles = part != nullptr ? part->hwTriangles.Get() : nullptr;
    const MeshMaterial* material = EditableMaterialOf(part);
    const RenderMode* mode = material != nullptr ? material->renderMode.Get() : nullptr;
    if (buffer == nullptr || mesh == nullptr || mode == nullptr ||
        (part->indexCount == 0 && triangles == nullptr))
        return false;
    // A software part drawn with the open batch's state joins it without
    // setting that state again; anything else draws the batch first, before
    // it changes the device's state.
    const bool software = mesh->hwVertices.Get() == nullptr || triangles == nullptr;
    if (!m_softBatch.indices.empty()) {
        if (software && JoinsSoftwareBatch(buffer, material, object)) {
            DrawSoftwarePart(buffer, model, part, pose, mode);
            return false;
        }
        FlushSoftwareBatch();
    }
    if (m_hwRun.open) {
        const HardwareRun& run = m_hwRun;
        if (!software && pass == 0 && buffer == run.buffer && material == run.material &&
            object == run.object && m_lastWorld == run.world && mesh->hwVertices.Get() == run.vertices &&
            m_extraShaderFlags == run.extraShaderFlags && !(triangles->flags & GFX_HW_NOT_DRAWN) &&
            triangles->indexCount >= 3 && MayRunHardwarePart(part, mode->shader.flags)) {
            JoinHardwareRun(part, triangles);
            return false;
        }
        FlushHardwareRun();
    }
    GFX_Device* device = Device();
    // 2: the textures are bound into the shader before an object may replace
    // them, so that its replacement is what the primitive buffer draws.
    m_partShader = mode->shader;
    // Plain coordinates on every stage before the object binds its textures:
    // a stage transform it sets (a meter's offset, an effect's scroll) or a
    // reflection stage set for an earlier part must not reach this part otherwise.
    if (device != nullptr)
        for (int stage = 0; stage < 4; ++stage) device->SetTextureStage(0, 0, 0, 0, stage);
    if (object != nullptr && (object->GetFlags() & OBJ_HAS_FADE) != 0) {
        SetShaderAlpha(&m_partShader, material, object->GetFade());
        m_partShader.flags |= object->GetDrawFlags();
        object->BindMaterialTextures(material);
        object->OverrideTexture(&m_partShader);
    } else {
        BindRenderModeTextures(material);
    }
    m_partShader.flags |= m_extraShaderFlags;
    if (m_silhouette != nullptr) m_partShader = *m_silhouette;  // a shadow caster: no material of its own
    const uint32_t combine = m_partShader.flags & RENDER_SHADER_MIX_MASK;
    if (combine == 0x7000 || combine == 0xA000 || combine == 0xF000) {
        EnvMapObject* map = GetNearestEnvironmentMap(object);
        m_partShader.tex1 = map != nullptr ? GetEnvironmentMapTexture(map) : nullptr;
        // Left out of the faces of the cube it reflects (see RenderCubeFaces).
        if (m_partShader.tex1 != nullptr && m_partShader.tex1 == m_drawingCube) return false;
        if (map != nullptr && device != nullptr) device->SetCubeMapStage(0);
    }
    if (GFX_Material* drawing = buffer->GetMaterial())
        drawing->SetShaderAndColours(m_partShader, mode->colours[0], mode->colours[1], mode->colours[2],
                                     mode->colours[3], mode->specularPower);
    // 5: a part without a hardware mesh is skinned on the processor.
    GFX_HWVertices* vertices = mesh->hwVertices.Get();
    if (software) {
        m_softBatch.buffer = buffer;
        m_softBatch.material = material;
        m_softBatch.object = object;
        m_softBatch.world = m_lastWorld;
        m_softBatch.worldSpace = m_partWorld != nullptr;
        m_softBatch.silhouette = m_silhouette;
        m_softBatch.extraShaderFlags = m_extraShaderFlags;
        DrawSoftwarePart(buffer, model, part, pose, mode);
        if (!m_batchSoftwareParts) FlushSoftwareBatch();
        return false;
    }
    if (mesh->weights > 0 && pose != nullptr && device != nullptr) {
        const KIV_Matrix* palette[kPaletteCapacity] = {};
        uint32_t count = 0;
        {
            FrameCostScope skinning(FRAME_COST_ANIM);
            count = ANM_BuildBonePalette(palette, kPaletteCapacity, BoundNodes(model, part), part, pose);
        }
        if (count > kPaletteCapacity) count = kPaletteCapacity;
        device->SetSkinMatrices(device->GetView(), device->GetWorld(), palette, int(count));
    }
    GFX_PrimWriter* writer = buffer->GetDirect();
    if (!writer->SetHWVertices(vertices)) return false;
    // A part drawn in one pass leads a run of the parts that follow with its
    // state: it is the run's first strip, and the run is drawn as one.
    if (m_batchSoftwareParts && pass == 0 && MayRunHardwarePart(part, m_partShader.flags) &&
        writer->HWTrianglePasses(triangles) == 1) {
        HardwareRun& run = m_hwRun;
        run.open = true;
        run.buffer = buffer;
        run.material = material;
        run.object = object;
        run.world = m_lastWorld;
        run.vertices = vertices;
        run.extraShaderFlags = m_extraShaderFlags;
        run.strip.clear();
        JoinHardwareRun(part, triangles);
        run.lead = triangles;
        return false;
    }
    return writer->DrawHWTriangles(triangles, pass);
}

bool RenderSystem::MayRunHardwarePart(const ANM_Primitive* part, uint32_t shaderFlags) const {
    const ANM_SkinMesh* mesh = part->mesh.Get();
    const GFX_HWTriangles* triangles = part->hwTriangles.Get();
    if (mesh->weights > 0 || triangles == nullptr || triangles->indices.Get() == nullptr ||
        triangles->primitive.Get() != part || m_silhouette != nullptr)
        return false;
    const uint32_t combine = shaderFlags & RENDER_SHADER_MIX_MASK;
    return combine != 0x7000 && combine != 0xA000 && combine != 0xF000;
}

void RenderSystem::JoinHardwareRun(const ANM_Primitive* part, const GFX_HWTriangles* triangles) {
    HardwareRun& run = m_hwRun;
    const GFX_Device* device = Device();
    const GFX_IndexPool* pool = device != nullptr ? device->GetDefaultIndexPool() : nullptr;
    const size_t limit = pool != nullptr ? pool->GetCapacity() : GFX_DEFAULT_INDEX_POOL;
    const uint32_t count = triangles->indexCount;
    if (run.strip.size() + count + 3 > limit) FlushHardwareRun(false);
    const uint16_t* indices = triangles->indices.Get();
    if (run.strip.empty()) {
        run.lo = part->firstVertex;
        run.hi = part->firstVertex + part->vertexCount;
    } else {
        // Degenerate triangles between the strips; the next one starts at
        // an even position, so its triangles keep their facing.
        const uint16_t last = run.strip.back();
        run.strip.push_back(last);
        if (run.strip.size() % 2 == 0) run.strip.push_back(last);
        run.strip.push_back(indices[0]);
        run.lo = std::min(run.lo, part->firstVertex);
        run.hi = std::max(run.hi, part->firstVertex + part->vertexCount);
    }
    run.strip.insert(run.strip.end(), indices, indices + count);
    ++run.parts;
}

void RenderSystem::FlushHardwareRun(bool end) {
    HardwareRun& run = m_hwRun;
    GFX_PrimWriter* writer = run.buffer != nullptr ? run.buffer->GetDirect() : nullptr;
    if (!run.strip.empty() && writer != nullptr && writer->SetHWVertices(run.vertices)) {
        if (run.parts == 1 && run.lead != nullptr)
            writer->DrawHWTriangles(run.lead, 0);
        else
            writer->DrawHWStrip(run.strip.data(), uint32_t(run.strip.size()), run.lo, run.hi - run.lo);
    }
    run.strip.clear();
    run.parts = 0;
    run.lead = nullptr;
    if (end) run.open = false;
}

// The same buffer, material, object, world matrix and immediate-draw state:
// the rest of the part's state (shader, textures, colours, environment map,
// the object's fade and texture replacements) follows from these. The batch
// stays within one primitive buffer's vertices and the index pool.
// In world space the object and its world matrix do not matter.
bool RenderSystem::JoinsSoftwareBatch(const GFX_PrimBuffer* buffer, const MeshMaterial* material,
                                      const Object* object) const {
    const SoftwareBatch& batch = m_softBatch;
    if (!m_batchSoftwareParts || buffer != batch.buffer || material != batch.material ||
        m_silhouette != batch.silhouette || m_extraShaderFlags != batch.extraShaderFlags ||
        (m_partWorld != nullptr) != batch.worldSpace)
        return false;
    return batch.worldSpace || (object == batch.object && m_lastWorld == batch.world);
}

bool RenderSystem::DrawsInWorldSpace(const ANM_Primitive* part, Object* object,
                                     const KIV_Matrix* world) const {
    const ANM_SkinMesh* mesh = part != nullptr ? part->mesh.Get() : nullptr;
    const RenderMode* mode = ModeOf(part);
    if (mesh == nullptr || mode == nullptr || world == nullptr || (world->flags & KIV_MATRIX_PROJECTIVE) != 0)
        return false;
    if (mesh->hwVertices.Get() != nullptr && part->hwTriangles.Get() != nullptr) return false;
    if (object != nullptr && !object->KeepsMaterialLook()) return false;
    const uint32_t combine = mode->shader.flags & RENDER_SHADER_MIX_MASK;
    return combine != 0x7000 && combine != 0xA000 && combine != 0xF000 && m_silhouette == nullptr &&
           m_extraShaderFlags == 0;
}

void RenderSystem::FlushSoftwareBatch() {
    FlushHardwareRun();  // drawn with the state it was set for, before it changes
    SoftwareBatch& batch = m_softBatch;
    const uint32_t count = uint32_t(batch.vertices.size());
    if (batch.worldSpace && count != 0) {
        static const KIV_Matrix kIdentity = [] {
            KIV_Matrix identity;
            KIV_Matrix::SetIdentity(identity);
            return identity;
        }();
        if (GFX_Device* device = Device()) device->SetWorld(kIdentity);
        m_lastWorld = &kIdentity;
    }
    if (batch.buffer != nullptr && count != 0 && !batch.indices.empty()) {
        GFX_PrimWriter* writer = batch.buffer->Begin(kSoftwareFormat, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
        if (writer != nullptr) {
            if (void* out = writer->Reserve(count)) {
                std::memcpy(out, batch.vertices.data(), size_t(count) * sizeof(SoftwareVertex));
                writer->DrawIndexed16(batch.indices.data(), uint32_t(batch.indices.size()));
            }
            batch.buffer->End();
        }
    }
    batch.vertices.clear();
    batch.indices.clear();
}

// The part's vertices skinned into the software arrays (copied rigidly for
// an unweighted mesh or a part without a palette), written with their
// normals and texture coordinates into the software batch with its
// triangles, to be drawn through the primitive buffer. Triangles that name
// a vertex outside the part are left out: only the part's own vertices are
// skinned and written.
void RenderSystem::DrawSoftwarePart(GFX_PrimBuffer* buffer, const ANM_SkinBinding* model,
                                    const ANM_Primitive* part, ANM_Cache* pose, const RenderMode* mode) {
    const ANM_SkinMesh* mesh = part->mesh.Get();
    const uint32_t* list = part->triangles.Get();
    const uint32_t* positionIndex = mesh->positionIndex.Get();
    const uint32_t* normalIndex = mesh->normalIndex.Get();
    const uint32_t first = part->firstVertex, count = part->vertexCount;
    if (list == nullptr || positionIndex == nullptr || !mesh->positions || count == 0 ||
        count > GFX_PRIM_MAX_VERTICES)
        return;
    // The triangles wholly inside the part, numbered from its first vertex (a
    // vertex before it wraps round to a number past the part's count).
    const uint32_t listed = part->indexCount - part->indexCount % 3;
    m_softIndices.resize(listed);
    uint16_t* kept = m_softIndices.data();
    size_t keptCount = 0;
    for (uint32_t t = 0; t < listed; t += 3) {
        const uint32_t a = list[t] - first, b = list[t + 1] - first, c = list[t + 2] - first;
        if (a >= count || b >= count || c >= count) continue;
        kept[keptCount] = uint16_t(a);
        kept[keptCount + 1] = uint16_t(b);
        kept[keptCount + 2] = uint16_t(c);
        keptCount += 3;
    }
    m_softIndices.resize(keptCount);
    if (keptCount == 0) return;
    const bool hasNormals = normalIndex != nullptr && mesh->normals;
    if (m_softPositions.size() < size_t(mesh->positionCount) * 3)
        m_softPositions.resize(size_t(mesh->positionCount) * 3);
    if (hasNormals && m_softNormals.size() < size_t(mesh->normalCount) * 3)
        m_softNormals.resize(size_t(mesh->normalCount) * 3);
    {
        FrameCostScope skinning(FRAME_COST_ANIM);
        ANM_SkinVertices(BoundNodes(model, part), part, pose, m_softPositions.data(),
                         hasNormals ? m_softNormals.data() : nullptr);
    }
    // The one coordinate set written is the channel of the first stage that reads one.
    int channel = 0;
    for (int stage = 3; stage >= 0; --stage)
        if (mode->sources[stage] >= 0 && mode->sources[stage] <= 3) channel = mode->sources[stage];
    // A batch that the part would take past what one draw can hold is drawn
    // first (its state is still the device's: the part's is the same).
    SoftwareBatch& batch = m_softBatch;
    const GFX_Device* device = Device();
    const GFX_IndexPool* pool = device != nullptr ? device->GetDefaultIndexPool() : nullptr;
    const size_t indexLimit = pool != nullptr ? pool->GetCapacity() : GFX_DEFAULT_INDEX_POOL;
    const size_t vertexLimit =
        std::min<size_t>(GFX_PRIM_MAX_VERTICES, buffer->GetByteSize() / sizeof(SoftwareVertex));
    if (batch.vertices.size() + count > vertexLimit || batch.indices.size() + keptCount > indexLimit)
        FlushSoftwareBatch();
    const uint32_t base = uint32_t(batch.vertices.size());
    batch.vertices.resize(batch.vertices.size() + count);
    SoftwareVertex* out = batch.vertices.data() + base;
    ANM_GetVertexUVs(mesh, first, count, uint32_t(channel), out[0].uv,
                     sizeof(SoftwareVertex) / sizeof(float));
    // Into world space as KIV_Matrix::TransformPoints takes a point and, without
    // the translation, a normal: the matrix's kind is read once for the part.
    const KIV_Matrix* world = m_partWorld;
    const float* m = world != nullptr ? world->m : nullptr;
    const uint32_t kind = world != nullptr ? world->flags : 0;
    const float* positions = m_softPositions.data();
    const float* normals = hasNormals ? m_softNormals.data() : nullptr;
    static constexpr float kUp[3] = {0.0f, 0.0f, 1.0f};
    for (uint32_t v = 0; v < count; ++v) {
        const uint32_t vertex = first + v;
        const float* p = positions + size_t(positionIndex[vertex]) * 3;
        const float* n = normals != nullptr ? normals + size_t(normalIndex[vertex]) * 3 : kUp;
        KIV_Matrix::TransformPointFlagged(m, kind, p, out[v].position);
        KIV_Matrix::TransformPointFlagged(m, kind & ~KIV_MATRIX_TRANSLATION, n, out[v].normal);
    }
    // A closed opaque part in world space: its box there, then the
    // triangles facing away from the eye are left out.
    const uint32_t blend = mode->shader.flags & (RENDER_SHADER_BLEND_MASK | RENDER_SHADER_NO_DEPTH_WRITE);
    if (world != nullptr && blend == 0 && IsClosedPart(part)) {
        float lo[3] = {out[0].position[0], out[0].position[1], out[0].position[2]};
        float hi[3] = {lo[0], lo[1], lo[2]};
        for (uint32_t v = 1; v < count; ++v)
            for (int k = 0; k < 3; ++k) {
                const float x = out[v].position[k];
                lo[k] = x < lo[k] ? x : lo[k];
                hi[k] = x > hi[k] ? x : hi[k];
            }
        keptCount = KeepFacesTowardEye(out, lo, hi, kept, keptCount);
    }
    batch.indices.resize(batch.indices.size() + keptCount);
    uint16_t* indices = batch.indices.data() + batch.indices.size() - keptCount;
    for (size_t i = 0; i < keptCount; ++i) indices[i] = uint16_t(base + kept[i]);
}

void RenderSystem::DrawObjectImmediate(Object* object) {
    if (object == nullptr || !object->IsInFrustum()) return;
    DrawObjectAt(object, object->GetRootScaledTransformRef());
}

void RenderSystem::DrawObjectWithWorld(Object* object, const KIV_Matrix& world) {
    if (object == nullptr) return;
    DrawObjectAt(object, &world);
    m_lastWorld = nullptr;  // the matrix is the caller's
}

void RenderSystem::DrawObjectAt(Object* object, const KIV_Matrix* world) {
    GFX_Device* device = Device();
    GFX_PrimBuffer* buffer = BeginRenderPass();
    if (device == nullptr || buffer == nullptr) return;
    object->UpdateSkeleton(0, true);
    const auto* model = static_cast<const ANM_SkinBinding*>(
        object->GetLodModel(object->GetLod(), GetChannelVariant(object, 0)));
    if (model == nullptr) return;
    FlushSoftwareBatch();  // anything open was written under another matrix
    if (world != nullptr) {
        device->SetWorld(*world);
        m_lastWorld = world;
    }
    // Every material is drawn without depth writes and with the object's
    // extra flags, on this draw's copy of its shader. The object's software
    // parts of one material are drawn together under its matrix.
    m_extraShaderFlags = kImmediateShaderFlags | object->GetDrawFlags();
    const bool batching = m_batchSoftwareParts;
    m_batchSoftwareParts = true;
    ForEachDrawPart(model, [&](const void* part) {
        DrawMeshPart(buffer, model, static_cast<const ANM_Primitive*>(part), object->GetAnimInstance(),
                     object, -1);
    });
    FlushSoftwareBatch();
    m_batchSoftwareParts = batching;
    m_extraShaderFlags = 0;
    EndRenderPass();
}
