// Save games of the render system and the decal system.
//
// The render system's record is followed by its background effects: n (or
// -1 without a list), then n object-table indices in drawing order; each must
// name an effect object. Then its dynamic textures: n, then for each its bank
// index, the size of its raw data and the data (size 0 when the device could
// not give it). A count above the bank's, an index outside it or a size above
// a texture's limit is refused before any texture changes. A decal's record is followed by its mesh: the
// vertices (n * 16 bytes), the texture coordinates (n * 8 bytes) and the
// indices (count * 2 bytes). Counts above the decal's room and indices past
// its vertices are refused.
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/containers/kiv_list.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "game/effects/fx_object.h"
#include "game/objects/object.h"
#include "game/render/decal_system.h"
#include "game/render/render_system.h"
#include "game/save/save_archive.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {
constexpr SaveTableEntry kEnd = {SAVE_END, 0, 0, 0, nullptr, nullptr};
}  // namespace

const SaveTableEntry RenderSystem::CLASS(GFX_Shader)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(GFX_Shader), 1, nullptr, "GFX_Shader"},
    SAVE_MEMBER(GFX_Shader, flags, SAVE_DATA, nullptr),
    SAVE_MEMBER(GFX_Shader, cpack, SAVE_DATA, nullptr),
    {SAVE_TEXTURE_POINTER, uint32_t(offsetof(GFX_Shader, tex1)), sizeof(GFX_Texture*), 4, nullptr, "tex"},
    kEnd,
};

const SaveTableEntry RenderSystem::CLASSP(RenderSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(RenderSystem), 1, nullptr, "RenderSystem"},
    kEnd,
};

const SaveTableEntry DecalObject::CLASSV(DecalObject)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(DecalObject), 1, nullptr, "DecalObject"},
    {SAVE_STRUCT, uint32_t(offsetof(DecalObject, shader)), sizeof(GFX_Shader), 1,
     RenderSystem::CLASS(GFX_Shader), "shader"},
    SAVE_MEMBER(DecalObject, nVertices, SAVE_DATA, nullptr),
    SAVE_MEMBER(DecalObject, nIndices, SAVE_DATA, nullptr),
    SAVE_MEMBER(DecalObject, nReceivingObjects, SAVE_DATA, nullptr),
    {SAVE_POINTER, uint32_t(offsetof(DecalObject, receivingObjects)), sizeof(Object*),
     DecalObject::kMaxReceivers, nullptr, "receivingObjects"},
    kEnd,
};

const SaveTableEntry Decal::CLASS(Decal)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(Decal), 1, DecalObject::CLASSV(DecalObject), "Decal"},
    SAVE_MEMBER(Decal, m_inUse, SAVE_DATA, nullptr),
    SAVE_MEMBER(Decal, m_instantDelete, SAVE_DATA, nullptr),
    SAVE_MEMBER(Decal, m_age, SAVE_DATA, nullptr),
    SAVE_MEMBER(Decal, m_lifetime, SAVE_DATA, nullptr),
    SAVE_MEMBER(Decal, m_fadeout, SAVE_DATA, nullptr),
    SAVE_MEMBER(Decal, m_fadeoutTime, SAVE_DATA, nullptr),
    kEnd,
};

const SaveTableEntry DecalSystem::CLASSV(DecalSystem)[] = {
    {SAVE_CLASS_HEADER, 0, sizeof(DecalSystem), 1, nullptr, "DecalSystem"},
    SAVE_MEMBER(DecalSystem, m_fadeTime, SAVE_DATA, nullptr),
    kEnd,
};

#pragma GCC diagnostic pop

// --- Render system ------------------------------------------------------------------------------

namespace {

constexpr uint32_t kNoList = 0xFFFFFFFFu;

void RenderHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* render = static_cast<RenderSystem*>(record);
    KIV_SortedList* list = render->GetBackgroundFxList();
    switch (pass) {
        case SavePass::Gather: {
            KIV_ListIterator it;
            for (void* o = list != nullptr ? KIV_ListIterator::First(list, &it) : nullptr; o != nullptr;
                 o = KIV_ListIterator::Next(&it))
                archive.AddObject(static_cast<Object*>(o));
            return;
        }
        case SavePass::Write: {
            if (list == nullptr) {
                archive.WriteU32(kNoList);
            } else {
                uint32_t n = 0;
                KIV_ListIterator it;
                for (void* o = KIV_ListIterator::First(list, &it); o != nullptr; o = KIV_ListIterator::Next(&it))
                    if (archive.IndexOf(o) != 0) ++n;
                archive.WriteU32(n);
                for (void* o = KIV_ListIterator::First(list, &it); o != nullptr; o = KIV_ListIterator::Next(&it))
                    if (const uint32_t index = archive.IndexOf(o)) archive.WriteU32(index);
            }
            render->SaveDynamicTextures(archive);
            return;
        }
        case SavePass::Prepare:
            if (list != nullptr) list->RemoveAll();
            return;
        case SavePass::Read: {
            uint32_t n = 0;
            if (!archive.ReadU32(&n)) return;
            if (n != kNoList && n > SAVE_MAX_LIST_ENTRIES)
                return archive.Fail("a saved list longer than the archive allows");
            for (uint32_t i = 0; n != kNoList && i < n; ++i) {
                uint32_t index = 0;
                if (!archive.ReadU32(&index)) return;
                // The list orders its entries by the effects' sort keys.
                auto* effect = dynamic_cast<FxObject*>(archive.ObjectAt(index));
                if (effect == nullptr)
                    return archive.Fail("a saved background effect that is no effect object");
                render->AddBackgroundFx(effect);
            }
            render->LoadDynamicTextures(archive);
            return;
        }
    }
}

// The raw data of one texture: every level of a texture of at most
// 4096 x 4096 four-byte texels stays well below this.
constexpr uint32_t kMaxRawTextureBytes = 128u << 20;

struct SavedTexture {
    uint32_t index;
    uint32_t size;
    void* data;
};

void FreeSavedTextures(std::vector<SavedTexture>& textures) {
    for (SavedTexture& t : textures)
        if (t.data != nullptr) KIV_Memory::Global().Free(t.data);
    textures.clear();
}

}  // namespace

// The bank sets only its own flags on a level's textures, and no part of
// this game changes a bank texture's pixels while it runs, so nothing marks
// a texture dynamic yet: a save of the running game writes a count of 0. A
// texture marked by code that comes to change pixels is kept by this path.
void RenderSystem::SaveDynamicTextures(SaveArchive& archive) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_textureCount; ++i)
        if ((m_textures[i].flags & kDynamicTextureFlag) != 0) ++n;
    archive.WriteU32(n);
    GFX_Device* device = Device();
    for (uint32_t i = 0; i < m_textureCount && !archive.Failed(); ++i) {
        GFX_Texture* texture = &m_textures[i];
        if ((texture->flags & kDynamicTextureFlag) == 0) continue;
        void* blob = nullptr;
        size_t size = 0;
        if (device == nullptr || !device->TexGetRawData(texture, &blob, &size) || size > kMaxRawTextureBytes) size = 0;
        archive.WriteU32(uint32_t(GetTextureIndex(texture)));
        archive.WriteU32(uint32_t(size));
        if (size != 0) archive.WriteBytes(blob, uint32_t(size));
        if (blob != nullptr) KIV_Memory::Global().Free(blob);
    }
}

void RenderSystem::LoadDynamicTextures(SaveArchive& archive) {
    uint32_t n = 0;
    if (!archive.ReadU32(&n)) return;
    if (n > m_textureCount) return archive.Fail("more saved dynamic textures than the level has textures");
    // Every texture's data is read and checked before the first one changes.
    std::vector<SavedTexture> saved;
    saved.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        SavedTexture t{0, 0, nullptr};
        if (!archive.ReadU32(&t.index) || !archive.ReadU32(&t.size)) return FreeSavedTextures(saved);
        if (GetTextureByIndex(int32_t(t.index)) == nullptr) {
            FreeSavedTextures(saved);
            return archive.Fail("a saved dynamic texture outside the level's textures");
        }
        if (t.size > kMaxRawTextureBytes) {
            FreeSavedTextures(saved);
            return archive.Fail("a saved dynamic texture larger than a texture may be");
        }
        if (t.size != 0) {
            t.data = KIV_Memory::Global().Alloc(KIV_MEM_TEMP, t.size, 4, "Temp raw texture data");
            saved.push_back(t);
            if (!archive.ReadBytes(t.data, t.size)) return FreeSavedTextures(saved);
        } else {
            saved.push_back(t);
        }
    }
    GFX_Device* device = Device();
    for (const SavedTexture& t : saved) {
        GFX_Texture* texture = GetTextureByIndex(int32_t(t.index));
        // The device checks the whole blob before it changes the texture.
        if (t.size != 0 && device != nullptr && !device->TexSetRawData(texture, t.data, t.size)) {
            archive.Fail("a saved dynamic texture's data that the device refuses");
            break;
        }
        texture->flags |= kDynamicTextureFlag;
    }
    FreeSavedTextures(saved);
}

// --- Decals -------------------------------------------------------------------------------------------

void* Decal::CreateSaved(void* system) {
    Decal* decal = static_cast<DecalSystem*>(system)->TakeFreeDecal();
    if (decal != nullptr) {
        decal->ClearMesh();
        decal->m_inUse = 0;
    }
    return decal;
}

void Decal::SaveHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* decal = static_cast<Decal*>(record);
    if (pass == SavePass::Write) {
        archive.WriteBytes(decal->vertices, decal->nVertices * uint32_t(sizeof(Vertex)));
        archive.WriteBytes(decal->texCoords, decal->nVertices * 2 * uint32_t(sizeof(float)));
        archive.WriteBytes(decal->indices, decal->nIndices * uint32_t(sizeof(uint16_t)));
        return;
    }
    if (pass != SavePass::Read) return;
    if (decal->nVertices > decal->maxVertices || decal->nIndices > decal->maxIndices ||
        decal->nReceivingObjects > kMaxReceivers) {
        // The mesh is left empty so that nothing draws past its room.
        decal->nVertices = decal->nIndices = decal->nReceivingObjects = 0;
        archive.Fail("a saved decal larger than a decal may be");
        return;
    }
    if (!archive.ReadBytes(decal->vertices, decal->nVertices * uint32_t(sizeof(Vertex))) ||
        !archive.ReadBytes(decal->texCoords, decal->nVertices * 2 * uint32_t(sizeof(float))) ||
        !archive.ReadBytes(decal->indices, decal->nIndices * uint32_t(sizeof(uint16_t)))) {
        decal->nVertices = decal->nIndices = 0;
        return;
    }
    for (uint32_t i = 0; i < decal->nIndices; ++i) {
        if (decal->indices[i] >= decal->nVertices) {
            decal->nVertices = decal->nIndices = 0;
            archive.Fail("a saved decal's index past its vertices");
            return;
        }
    }
    DecalCount& count = decal->m_system->m_count;
    if (decal->m_inUse) {
        decal->m_inUse = 1;
        ++count.inUse;
    }
    if (decal->m_inUse && decal->IsFading()) ++count.fadesStarted;
}

void Decal::SystemSaveHook(SaveArchive& archive, void* record, SavePass pass) {
    auto* system = static_cast<DecalSystem*>(record);
    if (pass == SavePass::Gather) {
        for (DecalObject* o = system->m_activeDecals.head; o != nullptr; o = o->next)
            archive.AddRecord(SAVE_ID_DECAL, o);
    } else if (pass == SavePass::Prepare) {
        // The level's own decals give way to the saved ones.
        for (DecalObject* o = system->m_activeDecals.head; o != nullptr;) {
            DecalObject* next = o->next;
            if (archive.IndexOf(o) == 0) static_cast<Decal*>(o)->Release();
            o = next;
        }
    }
}

void RenderSystem::RegisterSaved(SaveArchive& archive, RenderSystem* render, DecalSystem* decals) {
    if (render != nullptr)
        archive.RegisterSingleton({SAVE_ID_RENDER_SYSTEM, render, CLASSP(RenderSystem),
                                   uint32_t(sizeof(RenderSystem)), &RenderHook});
    if (decals != nullptr) {
        archive.RegisterSingleton({SAVE_ID_DECAL_SYSTEM, decals, DecalSystem::CLASSV(DecalSystem),
                                   uint32_t(sizeof(DecalSystem)), &Decal::SystemSaveHook});
        archive.RegisterSingleton({SAVE_ID_DECAL, nullptr, Decal::CLASS(Decal), uint32_t(sizeof(Decal)),
                                   &Decal::SaveHook, &Decal::CreateSaved, decals, nullptr});
    }
}
