/*
 * Fixes up a skin image and reads geometry back out of it. ANM_LoadSkin hands ANM_FixupSkinWalk to
 * the shared loader; the walk goes from the root to the bone names, the mesh dictionaries and then
 * each distinct mesh, checking counts and indices as it relocates pointers. The callbacks it
 * passes to the dictionary code find the walk's state through t_skin, so that must be set before
 * they run. The getters below serve positions, texture coordinates and triangles from the hardware
 * records when a mesh has them, and from the plain indexed arrays otherwise. They rely on the
 * index checks of the walk and test little beyond the vertex or triangle number and missing
 * arrays.
 */
#include "engine/anim/anm_skin.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/anim/anm_internal.h"
#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"

namespace {

// What one walk of a skin collects. The vectors keep the order of discovery and drive the later
// loops; the sets beside them let a dictionary or mesh that is named twice be fixed up once, since
// its pointer slots must not be relocated a second time.
struct SkinWalk {
    ANM_Skin* root = nullptr;
    std::vector<MAP_Dictionary*> dictionaries;  // mesh dictionaries, distinct
    std::unordered_set<MAP_Dictionary*> dictionarySet;
    std::vector<ANM_SkinMesh*> meshes;  // distinct, in dictionary order
    std::unordered_set<ANM_SkinMesh*> meshSet;
    // Number of bone names, the limit for each bone's name number. It stays 0 when the skin has no
    // name table, so any bone is then refused.
    uint32_t boneNames = 0;
};
// The dictionary callbacks take a slot and a context and no argument for the walk, so it reaches
// them through this pointer. It is per thread and set for the length of one ANM_FixupSkin call.
thread_local SkinWalk* t_skin = nullptr;

// Called for each entry of the root's dictionary of mesh dictionaries. It relocates the slot and
// queues the target; the target's own entries are walked later by ANM_FixupSkin.
int MeshDictionarySlot(void* slot, MAP_FixupContext* context) {
    MAP_Dictionary* dictionary = MAP_FixupTo(static_cast<Ptr32<MAP_Dictionary>*>(slot), context);
    if (context->Failed()) return 0;
    if (dictionary == nullptr)
        return MAP_FixupFail(context, "a skin names a mesh dictionary that is missing");
    if (t_skin->dictionarySet.insert(dictionary).second) t_skin->dictionaries.push_back(dictionary);
    return 1;
}

// Counterpart of MeshDictionarySlot one level down: queues a mesh for FixupMesh, which runs after
// all dictionaries are done.
int MeshSlot(void* slot, MAP_FixupContext* context) {
    auto* mesh = MAP_FixupTo(static_cast<Ptr32<ANM_SkinMesh>*>(slot), context);
    if (context->Failed()) return 0;
    if (mesh == nullptr) return MAP_FixupFail(context, "a mesh dictionary names a mesh that is missing");
    if (t_skin->meshSet.insert(mesh).second) t_skin->meshes.push_back(mesh);
    return 1;
}

// The table of a dictionary the walk has just fixed up, in either pass.
const MAP_DictTable* TableOf(const MAP_FixupContext* context, const MAP_Dictionary* dictionary) {
    if (dictionary == nullptr) return nullptr;
    // Outside the relocating pass the slot still holds, or holds again, an offset from the image's
    // start, so the address has to be built by hand; offset 0 stands for no table.
    const uint32_t offset = dictionary->m_table.Offset();
    if (ANM_Relocating(context)) return dictionary->m_table.Get();
    return offset == 0 ? nullptr : reinterpret_cast<const MAP_DictTable*>(context->m_image + offset);
}

// An array of count elements of the given size: relocated, inside the image, claimed for reading.
template <typename T>
T* FixupArray(MAP_FixupContext* context, Ptr32<T>* slot, uint64_t count, uint64_t size, uint32_t align,
              const char* what, bool claim = true) {
    // Computed in 64 bits and compared with the image size before any narrowing to size_t, so a
    // huge count cannot wrap to a small size: 0x40000000 elements of 4 bytes would be 0 in 32
    // bits.
    const uint64_t bytes = count * size;
    if (bytes > context->m_size) {
        MAP_FixupFail(context, what);
        return nullptr;
    }
    // An empty array still has its slot relocated, as if it were one byte long, so that the
    // pointer is converted like the others.
    void* array = MAP_FixupSlot(context, slot, bytes == 0 ? 1 : size_t(bytes), align);
    // A null result can mean a failure or simply an absent array. Callers tell them apart with
    // context->Failed() and decide themselves whether a missing array is acceptable for its count.
    if (context->Failed()) return nullptr;
    if (claim && array != nullptr && bytes != 0 && !MAP_FixupRead(context, array, size_t(bytes)))
        return nullptr;
    return static_cast<T*>(array);
}

// Every entry of an index array below limit.
bool IndicesBelow(MAP_FixupContext* context, const uint32_t* array, uint32_t count, uint32_t limit,
                  const char* what) {
    // An absent array passes here; whether it may be absent is the caller's rule.
    if (array == nullptr) return true;
    for (uint32_t i = 0; i < count; ++i) {
        if (array[i] >= limit) return MAP_FixupFail(context, what);
    }
    return true;
}

// Records that hold pointer slots are claimed field by field: their slots
// are written by relocation, so no claim may cover them twice.
bool FixupMaterials(MAP_FixupContext* context, ANM_Material* materials, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        ANM_Material& m = materials[i];
        // The render slot is the renderer's to fill: no other record may share it.
        if (!MAP_FixupRead(context, &m.word0, 4) || !MAP_FixupWrite(context, &m.renderSlot, 4) ||
            !MAP_FixupRead(context, m.fields, sizeof(m.fields)))
            return false;
        // An opaque pointer: it is relocated with a size and alignment of 1, and nothing behind it
        // is checked. The pointer4 fields of bones, palettes and typed tables are treated the same
        // way.
        MAP_FixupSlot(context, &m.pointer4, 1, 1);
        if (context->Failed()) return false;
    }
    return true;
}

bool FixupPrimitives(MAP_FixupContext* context, ANM_SkinMesh* mesh, ANM_Primitive* primitives) {
    for (uint32_t i = 0; i < mesh->primitiveCount; ++i) {
        ANM_Primitive& p = primitives[i];
        // The two claims leave out the mesh pointer between word0 and word8, and the second stops
        // before hwTriangles; the triangles slot is relocated on its own below.
        if (!MAP_FixupRead(context, &p.word0, 4) ||
            !MAP_FixupRead(context, &p.word8,
                           offsetof(ANM_Primitive, hwTriangles) - offsetof(ANM_Primitive, word8)))
            return false;
        const ANM_SkinMesh* owner = MAP_FixupTo(&p.mesh, context);
        if (context->Failed()) return false;
        // An empty owner is accepted, but a filled one must lead back to the mesh being walked.
        // The checking pass settles this, so the relocating pass does not repeat it.
        if (context->m_checking && owner != nullptr && owner != mesh)
            return MAP_FixupFail(context, "a primitive belongs to another mesh");
        // A mesh without materials leaves the number unchecked, so code that uses it has to look
        // at materialCount first.
        if (mesh->materialCount != 0 && p.material >= mesh->materialCount)
            return MAP_FixupFail(context, "a primitive's material number is out of range");
        // Added in 64 bits: a first vertex of 0xFFFFFFFF with a count of 1 would wrap to 0 in 32
        // bits and pass.
        if (uint64_t(p.firstVertex) + p.vertexCount > mesh->vertexCount)
            return MAP_FixupFail(context, "a primitive's vertices lie beyond its mesh's");
        // A negative palette number is accepted and names no palette; others must be below
        // paletteCount.
        if (p.palette >= 0 && uint32_t(p.palette) >= mesh->paletteCount)
            return MAP_FixupFail(context, "a primitive's palette index is out of range");
        const uint32_t* triangles = FixupArray(context, &p.triangles, p.indexCount, 4, 4,
                                               "a primitive's triangle list is larger than its image");
        if (context->Failed()) return false;
        // With fewer than three indices there is no whole triangle, so the list may be absent.
        if (triangles == nullptr && p.indexCount >= 3)
            return MAP_FixupFail(context, "a primitive's triangle list is missing");
        // Rounds down to whole triangles: with 8 indices the first 6 are checked and the last 2
        // are not. Readers must therefore stop at indexCount / 3 triangles.
        if (!IndicesBelow(context, triangles, p.indexCount / 3 * 3, mesh->vertexCount,
                          "a triangle names a vertex beyond its mesh's"))
            return false;
        GFX_HWTriangles* hw = MAP_FixupTo(&p.hwTriangles, context);
        if (context->Failed()) return false;
        if (hw != nullptr && !GFX_FixupHWTriangles(context, hw, &p)) return false;
    }
    return true;
}

// Needs t_skin->boneNames, so the skin's bone names have to be walked before any mesh.
bool FixupBones(MAP_FixupContext* context, ANM_SkinMesh* mesh, ANM_Bone* bones) {
    for (uint32_t i = 0; i < mesh->boneCount; ++i) {
        if (!MAP_FixupRead(context, &bones[i].word0, 4) ||
            !MAP_FixupRead(context, &bones[i].nameNumber, sizeof(ANM_Bone) - offsetof(ANM_Bone, nameNumber)))
            return false;
        MAP_FixupSlot(context, &bones[i].pointer4, 1, 1);
        if (context->Failed()) return false;
        if (bones[i].nameNumber >= t_skin->boneNames)
            return MAP_FixupFail(context, "a bone's name number is beyond the bone names");
    }
    return true;
}

bool FixupPalettes(MAP_FixupContext* context, ANM_SkinMesh* mesh, ANM_Palette* palettes) {
    for (uint32_t i = 0; i < mesh->paletteCount; ++i) {
        ANM_Palette& palette = palettes[i];
        if (!MAP_FixupRead(context, &palette.word0, 4) || !MAP_FixupRead(context, palette.words, 12))
            return false;
        MAP_FixupSlot(context, &palette.pointer4, 1, 1);
        const uint16_t* bones =
            FixupArray(context, &palette.bones, palette.count, 2, 2, "a palette is larger than its image");
        if (context->Failed()) return false;
        if (bones == nullptr && palette.count != 0)
            return MAP_FixupFail(context, "a palette's bones are missing");
        // Palette entries are 16-bit numbers into this mesh's own bones, not into the skin's bone
        // names. An empty palette without an array never enters the loop.
        for (uint32_t b = 0; b < palette.count; ++b) {
            if (bones[b] >= mesh->boneCount)
                return MAP_FixupFail(context, "a palette names a bone beyond its mesh's");
        }
    }
    return true;
}

// Face lists: for each normal a count n and n face numbers, back to back.
bool FixupFaceLists(MAP_FixupContext* context, ANM_SkinMesh* mesh, const uint32_t* lists, uint32_t faces) {
    if (lists == nullptr) return true;
    const uint32_t* at = lists;
    for (uint32_t i = 0; i < mesh->normalCount; ++i) {
        // The count word itself has to lie inside the image before it can be read; only then can
        // the size of the whole list be tested.
        if (!ANM_InImage(context, at, 4)) return MAP_FixupFail(context, "a face list runs past the image");
        // Held in 64 bits so that 4 + 4 * n cannot wrap for a very large count.
        const uint64_t n = *at;
        if (!ANM_InImage(context, at, 4 + 4 * n))
            return MAP_FixupFail(context, "a face list runs past the image");
        if (!MAP_FixupRead(context, at, size_t(4 + 4 * n))) return false;
        if (!IndicesBelow(context, at + 1, uint32_t(n), faces, "a face list names a face beyond its mesh's"))
            return false;
        at += 1 + n;
    }
    return true;
}

// Fixes up one mesh in a fixed order: the counts are claimed first, then the arrays sized by them,
// then the contents of those arrays, and last the records that point further. Each step uses
// limits that the earlier ones have established.
bool FixupMesh(MAP_FixupContext* context, ANM_SkinMesh* mesh) {
    if (!MAP_FixupRead(context, mesh, 4)) return false;
    // The skin's name is the tail of its record and varies in length, so the size asked for
    // reaches just past the name's first character.
    const ANM_Skin* owner = MAP_FixupTo(&mesh->skin, context, offsetof(ANM_Skin, name) + 1);
    if (context->Failed()) return false;
    // Unlike a primitive's owner, this one may not be empty: an empty pointer differs from the
    // root and is refused.
    if (context->m_checking && owner != t_skin->root)
        return MAP_FixupFail(context, "a mesh belongs to another skin");
    if (!MAP_FixupRead(context, &mesh->words,
                       offsetof(ANM_SkinMesh, positions) - offsetof(ANM_SkinMesh, words)) ||
        !MAP_FixupRead(context, &mesh->word56, 4) || !MAP_FixupRead(context, &mesh->vertexCount, 4) ||
        !MAP_FixupRead(context, &mesh->materialCount, 4) ||
        !MAP_FixupRead(context, &mesh->primitiveCount, 4) || !MAP_FixupRead(context, &mesh->boneCount, 4) ||
        !MAP_FixupRead(context, &mesh->paletteCount, 4)) {
        return false;
    }
    const uint32_t k = mesh->weights;
    // Has to come before ANM_PositionStride(k) is used, because the weight count sets the size of
    // a position element and how many bone numbers are read from it.
    if (k > ANM_MAX_WEIGHTS) return MAP_FixupFail(context, "a mesh has more than five weights per position");
    const char* tooLarge = "a mesh's array is larger than its image";

    // 2: the arrays and dictionaries.
    auto* positions =
        FixupArray(context, &mesh->positions, mesh->positionCount, ANM_PositionStride(k), 4, tooLarge);
    const float* normals = FixupArray(context, &mesh->normals, mesh->normalCount, 12, 4, tooLarge);
    FixupArray(context, &mesh->values, mesh->valueCount, 4, 4, tooLarge);
    FixupArray(context, &mesh->uvs, mesh->uvCount, 8, 4, tooLarge);
    // Asks for one word only, as the real length depends on the counts inside; FixupFaceLists
    // checks and claims the rest.
    auto* faceLists = static_cast<uint32_t*>(MAP_FixupSlot(context, &mesh->faceLists, 4, 4));
    auto* positionIndex = FixupArray(context, &mesh->positionIndex, mesh->vertexCount, 4, 4, tooLarge);
    auto* normalIndex = FixupArray(context, &mesh->normalIndex, mesh->vertexCount, 4, 4, tooLarge);
    for (auto& slot : mesh->otherIndex) FixupArray(context, &slot, mesh->vertexCount, 4, 4, tooLarge);
    uint32_t* uvIndex[4];
    for (int c = 0; c < 4; ++c)
        uvIndex[c] = FixupArray(context, &mesh->uvIndex[c], mesh->vertexCount, 4, 4, tooLarge);
    MAP_Dictionary* pointers = MAP_FixupTo(&mesh->pointerDictionary, context);
    MAP_Dictionary* values = MAP_FixupTo(&mesh->valueDictionary, context);
    // Materials, primitives, bones and palettes are placed without a claim, because they contain
    // pointer slots; their own functions claim the plain fields one by one.
    auto* materials =
        FixupArray(context, &mesh->materials, mesh->materialCount, sizeof(ANM_Material), 4, tooLarge, false);
    auto* primitives = FixupArray(context, &mesh->primitives, mesh->primitiveCount, sizeof(ANM_Primitive), 4,
                                  tooLarge, false);
    auto* bones = FixupArray(context, &mesh->bones, mesh->boneCount, sizeof(ANM_Bone), 4, tooLarge, false);
    auto* palettes =
        FixupArray(context, &mesh->palettes, mesh->paletteCount, sizeof(ANM_Palette), 4, tooLarge, false);
    GFX_HWVertices* hw = MAP_FixupTo(&mesh->hwVertices, context);
    if (context->Failed()) return false;
    // The loops further down index these four arrays by their counts without testing for null, so
    // a missing array is refused here unless its count is 0.
    if ((materials == nullptr && mesh->materialCount != 0) ||
        (primitives == nullptr && mesh->primitiveCount != 0) || (bones == nullptr && mesh->boneCount != 0) ||
        (palettes == nullptr && mesh->paletteCount != 0))
        return MAP_FixupFail(context, "a mesh's records are missing");
    if (pointers != nullptr &&
        !MAP_FixupDictionary(context, pointers, &MAP_FixupNothing, &MAP_FixupPointerSlot))
        return false;
    if (values != nullptr && !MAP_FixupDictionary(context, values, &MAP_FixupNothing, &MAP_FixupNothing))
        return false;

    // 3: position elements: their bone numbers index the mesh's bones.
    if (positions == nullptr && mesh->positionCount != 0) {
        // A missing positions array is reported rather than refused at this point, and in the
        // relocating pass alone, so the warning is not printed again by the checking pass.
        if (ANM_Relocating(context))
            KIV_DebugPrint("***Warning, degenerate positions array in '%s'\n", t_skin->root->name);
    } else if (k > 0) {
        for (uint32_t i = 0; i < mesh->positionCount; ++i) {
            const auto* element =
                reinterpret_cast<const uint32_t*>(positions + size_t(i) * ANM_PositionStride(k));
            for (uint32_t b = 0; b < k; ++b) {
                // An element starts with three position floats, followed by k bone numbers from
                // word 3 on: with k = 2 they are words 3 and 4.
                if (element[3 + b] >= mesh->boneCount)
                    return MAP_FixupFail(context, "a position is weighted to a bone beyond its mesh's");
            }
        }
    }
    // A weighted mesh is deformed through its positions: one that has vertices
    // and normals but no positions (or no per-vertex position index) could
    // not be skinned, and its normals would be read through a missing array.
    if (k > 0 && mesh->vertexCount != 0 && normals != nullptr &&
        (positions == nullptr || positionIndex == nullptr))
        return MAP_FixupFail(context, "a weighted mesh has normals but no positions to skin");
    // 4-5: face lists and per-vertex indices.
    uint64_t faces = 0;
    // Face numbers count through all primitives of the mesh, so the limit is the sum over them. It
    // is kept in 64 bits and capped, because a wrapped sum would refuse valid lists.
    for (uint32_t i = 0; i < mesh->primitiveCount; ++i) faces += primitives[i].indexCount / 3;
    if (!FixupFaceLists(context, mesh, faceLists, uint32_t(faces > 0xFFFFFFFFu ? 0xFFFFFFFFu : faces)) ||
        !IndicesBelow(context, positionIndex, mesh->vertexCount, mesh->positionCount,
                      "a vertex names a position beyond its mesh's") ||
        !IndicesBelow(context, normalIndex, mesh->vertexCount, mesh->normalCount,
                      "a vertex names a normal beyond its mesh's")) {
        return false;
    }
    for (int c = 0; c < 4; ++c) {
        if (!IndicesBelow(context, uvIndex[c], mesh->vertexCount, mesh->uvCount,
                          "a vertex names a texture coordinate beyond its mesh's"))
            return false;
    }
    // 6: the hardware vertex record.
    if (hw != nullptr && !GFX_FixupHWVertices(context, hw)) return false;
    // 7: materials, primitives, bones, palettes.
    return FixupMaterials(context, materials, mesh->materialCount) &&
           FixupPrimitives(context, mesh, primitives) && FixupBones(context, mesh, bones) &&
           FixupPalettes(context, mesh, palettes);
}

// Fixes up a table of pointers to records whose length depends on a kind stored in each record.
// Entries may be null.
bool FixupTypedTable(MAP_FixupContext* context, ANM_TypedTable* table) {
    if (!MAP_FixupRead(context, table, 4) || !MAP_FixupRead(context, &table->words, 16)) return false;
    MAP_FixupSlot(context, &table->pointer4, 1, 1);
    const uint64_t count = table->count;
    if (count * 4 > context->m_size)
        return MAP_FixupFail(context, "a typed-record table is larger than its image");
    auto* records = static_cast<Ptr32<uint8_t>*>(
        MAP_FixupSlot(context, &table->records, count == 0 ? 1 : size_t(count * 4), 4));
    if (context->Failed()) return false;
    if (records == nullptr && count != 0)
        return MAP_FixupFail(context, "a typed-record table's records are missing");
    static constexpr uint32_t kKindBytes[3] = {88, 188, 68};
    for (uint32_t i = 0; i < count; ++i) {
        // 28 bytes are the part common to all kinds: 20 plain bytes, then two pointer slots at 20
        // and 24. The kind can be read only once this much is known to lie in the image.
        auto* record = static_cast<uint8_t*>(MAP_FixupSlot(context, &records[i], 28, 4));
        if (context->Failed()) return false;
        if (record == nullptr) continue;
        if (!MAP_FixupRead(context, record, 20)) return false;
        uint32_t kind;
        // The kind sits in the second word; it is copied out because the record is addressed as
        // bytes.
        std::memcpy(&kind, record + 4, 4);
        MAP_FixupSlot(context, record + 20, 1, 1);
        MAP_FixupSlot(context, record + 24, 1, 1);
        if (context->Failed()) return false;
        // For a known kind the rest after the common 28 bytes is checked and claimed, such as 60
        // more bytes for kind 0. Records of other kinds are accepted with just the common part,
        // and nothing beyond it has been checked.
        if (kind < 3) {
            if (!ANM_InImage(context, record, kKindBytes[kind]))
                return MAP_FixupFail(context, "a typed record runs past the image");
            if (!MAP_FixupRead(context, record + 28, kKindBytes[kind] - 28)) return false;
        }
    }
    return true;
}

}  // namespace

// Sums whole triangles per primitive, not over the joined index count: primitives with 7 and 8
// indices give 2 + 2 = 4 faces, while 15 / 3 would give 5. FixupMesh limits face numbers by the
// same sum.
uint32_t ANM_SkinMesh::FaceCount() const {
    uint32_t faces = 0;
    const ANM_Primitive* list = primitives.Get();
    for (uint32_t i = 0; i < primitiveCount && list != nullptr; ++i) faces += list[i].indexCount / 3;
    return faces;
}

namespace {

// Gives ANM_GetMeshName the untyped signature that GFX_SetMeshNamer takes.
const char* MeshNameOf(const void* mesh) {
    return ANM_GetMeshName(static_cast<const ANM_SkinMesh*>(mesh));
}

}  // namespace

bool ANM_FixupSkin(MAP_FixupContext* context, ANM_Skin* root) {
    if (root == nullptr) return MAP_FixupFail(context, "the image has no root record");
    // The device names meshes in its reports through the skins' dictionaries.
    if (ANM_Relocating(context)) GFX_SetMeshNamer(&MeshNameOf);
    SkinWalk walk;
    walk.root = root;
    // The previous walk is kept and put back by done(), which every return from here on must go
    // through; otherwise t_skin would be left pointing at a local that no longer exists.
    SkinWalk* outer = t_skin;
    t_skin = &walk;
    auto done = [&](bool ok) {
        t_skin = outer;
        return ok && !context->Failed();
    };
    // The eight bytes from exporterWord are claimed for writing, not reading, because the
    // ownership mark and the block pointer among them are changed at run time.
    if (!MAP_FixupRead(context, root, 4) || !MAP_FixupWrite(context, &root->exporterWord, 8) ||
        !MAP_FixupRead(context, &root->word16, 4) || !MAP_FixupRead(context, root->exporterWords, 16) ||
        !ANM_FixupText(context, root->name)) {
        return done(false);
    }
    // 1: the root's pointers, the bone names, the mesh dictionaries and their meshes.
    MAP_FixupSlot(context, &root->pointer12, 1, 1);
    MAP_Dictionary* boneNames = MAP_FixupTo(&root->boneNames, context);
    MAP_Dictionary* dictionaries = MAP_FixupTo(&root->meshDictionaries, context);
    MAP_Dictionary* defaultMeshes = MAP_FixupTo(&root->defaultMeshes, context);
    ANM_TypedTable* typed = MAP_FixupTo(&root->typedRecords, context, 28);
    if (context->Failed()) return done(false);
    if (boneNames != nullptr) {
        if (!MAP_FixupDictionary(context, boneNames, &MAP_FixupNothing, &MAP_FixupNothing))
            return done(false);
        const MAP_DictTable* table = TableOf(context, boneNames);
        // The count has to be taken now, before the meshes are walked, since FixupBones compares
        // against it.
        walk.boneNames = table != nullptr ? table->m_count : 0;
    }
    if (dictionaries != nullptr &&
        !MAP_FixupDictionary(context, dictionaries, &MAP_FixupNothing, &MeshDictionarySlot))
        return done(false);
    // MeshSlot adds to walk.meshes and never to walk.dictionaries, so the vector being looped over
    // does not change.
    for (MAP_Dictionary* meshes : walk.dictionaries) {
        if (!MAP_FixupDictionary(context, meshes, &MAP_FixupNothing, &MeshSlot)) return done(false);
    }
    // The default dictionary is not walked by itself: it must be one of those already collected,
    // whose meshes are therefore fixed up. The skin may also have none.
    if (context->m_checking && defaultMeshes != nullptr && walk.dictionarySet.count(defaultMeshes) == 0)
        return done(MAP_FixupFail(context, "the default mesh dictionary is not one of the skin's"));
    for (ANM_SkinMesh* mesh : walk.meshes) {
        if (!FixupMesh(context, mesh)) return done(false);
    }
    if (typed != nullptr && !FixupTypedTable(context, typed)) return done(false);
    // When the image is being turned back into offsets, the ownership mark and block pointer are
    // cleared, as they describe a block in memory and mean nothing in a stored image.
    if (!context->m_loading) {
        root->ownsData = 0;
        root->image.SetOffset(0);
    }
    return done(true);
}

// Adapts ANM_FixupSkin to the signature of a MAP_FixupWalk; the last argument is not used.
bool ANM_FixupSkinWalk(MAP_FixupContext* context, void* root, void*) {
    return ANM_FixupSkin(context, static_cast<ANM_Skin*>(root));
}

// Skins go through the loader shared with animations; the walk and the kind name are what makes
// this a skin load.
ANM_Skin* ANM_LoadSkin(void* image, MAP_Heap* heap, const char* fileName) {
    return static_cast<ANM_Skin*>(ANM_LoadImageRoot(image, heap, fileName, "ANM_Skin", &ANM_FixupSkinWalk));
}

// --- Geometry --------------------------------------------------------------------------------

void ANM_RegisterMeshGeometry(GFX_Device* device, ANM_SkinMesh* mesh, bool create) {
    // Both hardware records are optional, so a mesh may register vertices, triangles, both or
    // nothing.
    if (device == nullptr || mesh == nullptr) return;
    if (GFX_HWVertices* vertices = mesh->hwVertices.Get()) device->RegisterHWVertices(vertices, create);
    ANM_Primitive* primitives = mesh->primitives.Get();
    for (uint32_t i = 0; i < mesh->primitiveCount && primitives != nullptr; ++i) {
        if (GFX_HWTriangles* triangles = primitives[i].hwTriangles.Get())
            device->RegisterHWTriangles(triangles, create);
    }
}

void ANM_RegisterSkinGeometry(GFX_Device* device, ANM_Skin* skin, bool create) {
    ANM_ForEachSkinMesh(
        skin, [&](ANM_SkinMesh* mesh, const char*) { ANM_RegisterMeshGeometry(device, mesh, create); });
}

// Counts the triangles that are really drawn. In a strip each window of three indices is one
// triangle unless two of them are equal: 0 1 2 2 3 has three windows but counts 1, as (1, 2, 2)
// and (2, 2, 3) are degenerate. Without a strip it is the plain list's whole triangles.
uint32_t ANM_CountTriangles(const ANM_Primitive* primitive) {
    if (primitive == nullptr) return 0;
    const GFX_HWTriangles* strip = primitive->hwTriangles.Get();
    if (strip == nullptr) return primitive->indexCount / 3;
    const uint16_t* indices = strip->indices.Get();
    if (strip->indexCount < 3 || indices == nullptr) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i + 2 < strip->indexCount; ++i) {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a != b && b != c && a != c) ++count;
    }
    return count;
}

// For a strip, the triangle number is the position of a window, not a rank among the drawn
// triangles. False can thus mean a degenerate window in the middle as well as the end, and a loop
// has to cover all indexCount - 2 windows instead of stopping at the first false or at
// ANM_CountTriangles.
bool ANM_GetTriangleIndices(const ANM_Primitive* primitive, uint32_t triangle, uint16_t* out) {
    if (primitive == nullptr) return false;
    const GFX_HWTriangles* strip = primitive->hwTriangles.Get();
    const ANM_SkinMesh* mesh = primitive->mesh.Get();
    // Strip indices number the hardware vertices, so the strip is used only if the mesh has those;
    // otherwise the plain list is read, whose indices go with the plain arrays.
    if (strip != nullptr && mesh != nullptr && mesh->hwVertices) {
        const uint16_t* indices = strip->indices.Get();
        // Widened to 64 bits so that a triangle number near the 32-bit limit cannot wrap past the
        // test.
        if (indices == nullptr || uint64_t(triangle) + 2 >= strip->indexCount) return false;
        out[0] = indices[triangle];
        out[1] = indices[triangle + 1];
        out[2] = indices[triangle + 2];
        if (triangle % 2 != 0) std::swap(out[1], out[2]);  // odd windows run the other way round
        // The three indices have been written to out even when the answer is false.
        return out[0] != out[1] && out[1] != out[2] && out[0] != out[2];
    }
    const uint32_t* list = primitive->triangles.Get();
    if (list == nullptr || triangle >= primitive->indexCount / 3) return false;
    for (int k = 0; k < 3; ++k) out[k] = uint16_t(list[size_t(triangle) * 3 + size_t(k)]);
    return true;
}

// False comes from the index lookup alone. A corner whose position cannot be found is given as the
// origin and the answer is still true.
bool ANM_GetTrianglePositions(const ANM_Primitive* primitive, uint32_t triangle, float (*out)[3]) {
    uint16_t indices[3];
    if (!ANM_GetTriangleIndices(primitive, triangle, indices)) return false;
    for (int k = 0; k < 3; ++k) ANM_GetVertexPosition(primitive->mesh.Get(), indices[k], out[k]);
    return true;
}

bool ANM_GetTriangleVertices4(const ANM_Primitive* primitive, uint32_t triangle, float (*out)[4]) {
    // Positions go through a local array, so out is left untouched when the triangle is refused.
    float positions[3][3];
    if (!ANM_GetTrianglePositions(primitive, triangle, positions)) return false;
    for (int k = 0; k < 3; ++k) {
        std::memcpy(out[k], positions[k], sizeof(positions[k]));
        // A fourth component of 1 makes these points, so that a 4x4 matrix applies its translation
        // to them.
        out[k][3] = 1.0f;
    }
    return true;
}

void ANM_GetVertexPosition(const ANM_SkinMesh* mesh, uint32_t vertex, float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    if (mesh == nullptr) return;
    // Once a mesh has hardware vertices, the plain arrays are not consulted, not even for a vertex
    // beyond the hardware count, which gives the origin.
    if (const GFX_HWVertices* hw = mesh->hwVertices.Get()) {
        if (vertex < hw->vertexCount)
            ANM_DecodeVertexComponent(out, &hw->format.elements[GFX_SLOT_POSITION], &hw->decode[4],
                                      hw->streams, vertex, &hw->decode[0]);
        return;
    }
    const uint32_t* index = mesh->positionIndex.Get();
    if (vertex >= mesh->vertexCount || index == nullptr || !mesh->positions) return;
    // Vertex to position goes through an index, as several vertices may share one position. Only
    // the first 12 bytes are copied, because weighting data follows in the same element.
    std::memcpy(out, mesh->Position(index[vertex]), 12);
}

void ANM_GetVertexUV(const ANM_SkinMesh* mesh, float* out, uint32_t vertex, uint32_t channel) {
    out[0] = out[1] = 0.0f;
    // There are four channels, 0 to 3; a higher one gives (0, 0).
    if (mesh == nullptr || channel > 3) return;
    if (const GFX_HWVertices* hw = mesh->hwVertices.Get()) {
        // Each channel has four decode values from index 8 on, two scales and then two offsets:
        // channel 1 takes its scales from 12 and 13 and its offsets from 14 and 15.
        if (vertex < hw->vertexCount)
            ANM_DecodeVertexPair(&hw->format.elements[GFX_SLOT_TEXCOORD0 + channel], hw->streams, out,
                                 &hw->decode[10 + 4 * channel], vertex, &hw->decode[8 + 4 * channel]);
        return;
    }
    const uint32_t* index = mesh->uvIndex[channel].Get();
    const float* uvs = mesh->uvs.Get();
    if (vertex >= mesh->vertexCount || index == nullptr || uvs == nullptr) return;
    std::memcpy(out, uvs + size_t(index[vertex]) * 2, 8);
}

void ANM_GetVertexUVs(const ANM_SkinMesh* mesh, uint32_t first, uint32_t count, uint32_t channel, float* out,
                      size_t stride) {
    // Coordinates kept plainly are read without asking per vertex where they are kept.
    const uint32_t* index = mesh != nullptr && channel <= 3 ? mesh->uvIndex[channel].Get() : nullptr;
    const float* uvs = mesh != nullptr ? mesh->uvs.Get() : nullptr;
    // Hardware vertices and missing arrays take the slow path, where ANM_GetVertexUV decodes each
    // vertex or writes zeros. The fast loop below may then use both arrays without further tests.
    if (mesh == nullptr || mesh->hwVertices.Get() != nullptr || index == nullptr || uvs == nullptr) {
        for (uint32_t i = 0; i < count; ++i) ANM_GetVertexUV(mesh, out + i * stride, first + i, channel);
        return;
    }
    // The stride is in floats, not bytes: with a stride of 8 the third pair lands at out + 16.
    for (uint32_t i = 0; i < count; ++i, out += stride) {
        const uint32_t vertex = first + i;
        if (vertex < mesh->vertexCount) {
            std::memcpy(out, uvs + size_t(index[vertex]) * 2, 8);
        } else {
            // A vertex beyond the mesh still gets zeros, so the caller's buffer never keeps old
            // values for part of the range.
            out[0] = out[1] = 0.0f;
        }
    }
}

// A mesh does not store its name, so the owning skin's dictionaries are searched for its address.
// If it is listed more than once, the first name met wins; null means no mesh, no owner or no
// entry.
const char* ANM_GetMeshName(const ANM_SkinMesh* mesh) {
    const ANM_Skin* skin = mesh != nullptr ? mesh->skin.Get() : nullptr;
    const char* found = nullptr;
    ANM_ForEachSkinMesh(skin, [&](ANM_SkinMesh* candidate, const char* name) {
        if (found == nullptr && candidate == mesh) found = name;
    });
    return found;
}

// A bone holds a number into the skin's bone name dictionary, so the bone must come from this same
// skin for the name to be right.
const char* ANM_GetBoneName(const ANM_Skin* skin, const ANM_Bone* bone) {
    if (skin == nullptr || bone == nullptr) return nullptr;
    MAP_DictEntry* entry = ANM_DictionaryEntry(skin->boneNames.Get(), bone->nameNumber);
    return entry != nullptr ? MAP_EntryName(entry) : nullptr;
}

// --- Compressed vertex streams ---------------------------------------------------------------

namespace {

constexpr float kShortScale = 0.000030518509f;  // 1 / 32767

// Reads n components (n = 2 or 3) of the storage type; answers false when the
// type gives zeros for this read.
bool DecodeComponents(float* out, int n, const GFX_VertexElementDesc* descriptor,
                      const GFX_VertexStream* streams, uint32_t vertex) {
    // A mesh has two streams, 0 and 1; a descriptor that names another one reads nothing.
    if (descriptor == nullptr || streams == nullptr || descriptor->stream > 1) return false;
    const uint8_t type = descriptor->type;
    bool shorts = false, normalised = false, floats = false;
    switch (type) {
        case 6:
            // This type and types 10 and 14 can serve a read of two components only; asking them
            // for three leaves all flags unset and the answer is false.
            shorts = n == 2;
            break;
        case 7:
        case 8:
            shorts = true;
            break;
        case 10:
            shorts = normalised = n == 2;
            break;
        case 11:
        case 12:
            shorts = normalised = true;
            break;
        case 14:
            floats = n == 2;
            break;
        case 15:
        case 16:
            floats = true;
            break;
        default:
            break;
    }
    if (!shorts && !floats) return false;
    const GFX_VertexStream& stream = streams[descriptor->stream];
    const uint8_t* data = stream.data.Get();
    const uint32_t bytes = uint32_t(n) * (floats ? 4 : 2);
    // The components must end inside one vertex's stride: three shorts at offset 12 end at 18 and
    // are refused with a stride of 16. The vertex number is not checked here, so callers compare
    // it with the vertex count first.
    if (data == nullptr || uint32_t(descriptor->offset) + bytes > stream.stride) return false;
    const uint8_t* at = data + size_t(vertex) * stream.stride + descriptor->offset;
    for (int i = 0; i < n; ++i) {
        if (floats) {
            std::memcpy(&out[i], at + 4 * i, 4);
        } else {
            int16_t value;
            // Copied rather than read through a cast pointer, since nothing guarantees the
            // alignment of an element inside its stream.
            std::memcpy(&value, at + 2 * i, 2);
            // Normalised shorts map 32767 to about 1.0; the others keep their whole value, and the
            // scale passed to Dequantise brings them into range.
            out[i] = normalised ? float(value) * kShortScale : float(value);
        }
    }
    return true;
}

void Dequantise(float* out, int n, const float* scale, const float* offset) {
    // Without both a scale and an offset the decoded values stay as they are.
    if (scale == nullptr || offset == nullptr) return;
    // Scale first, then offset: a stored 0.5 with scale 4 and offset 1 gives 3.
    for (int i = 0; i < n; ++i) out[i] = out[i] * scale[i] + offset[i];
}

}  // namespace

void ANM_DecodeVertexComponent(float* out, const GFX_VertexElementDesc* descriptor, const float* offset,
                               const GFX_VertexStream* streams, uint32_t vertex, const float* scale) {
    out[0] = out[1] = out[2] = 0.0f;
    // A read that fails counts as zeros and is still dequantised, so the result is then the offset
    // itself, not the origin, when a scale and an offset are given.
    if (!DecodeComponents(out, 3, descriptor, streams, vertex)) out[0] = out[1] = out[2] = 0.0f;
    Dequantise(out, 3, scale, offset);
}

// The two-component form of ANM_DecodeVertexComponent, with the same treatment of failed reads.
// The argument order differs between the two: here out comes third and the descriptor first.
void ANM_DecodeVertexPair(const GFX_VertexElementDesc* descriptor, const GFX_VertexStream* streams,
                          float* out, const float* offset, uint32_t vertex, const float* scale) {
    out[0] = out[1] = 0.0f;
    if (!DecodeComponents(out, 2, descriptor, streams, vertex)) out[0] = out[1] = 0.0f;
    Dequantise(out, 2, scale, offset);
}
