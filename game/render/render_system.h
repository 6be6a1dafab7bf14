// RenderSystem: the level's texture bank and font, the render lists that
// objects queue their mesh parts on, the render mode of every mesh-part
// material, the frame's view frustum, the eight hardware light slots, and the
// pass function that draws one frame of the 3-D world.
//
//   Render / DrawPasses      the frame's passes in their fixed order, each under its flag
//   RenderSceneToTarget      the same passes into a render-target texture (thumbnails)
//   PrepareFirstPicture      one such drawing as a level's loading ends
//   AddToRenderList          queues a part on its render mode's list (drawn and emptied each frame)
//   CreateRenderMode ...     the render data of a skin's parts (render_mode.cpp)
//   LoadTextures ... Font    the texture bank and font chunks (texture_bank.cpp)
//
// Render lists, built when the texture chunk loads: one opaque list per bank
// texture (ordered by SortRenderLists so that textures and shaders change as
// seldom as possible), the opaque list of parts without a bank texture, and
// the translucent tree ordered by view depth (farthest first, equal depths
// in insertion order). Items come from a block pool and list nodes from the
// Game's shared node pool; both go back in the frame that drew them.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/containers/kiv_hashtable.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/math/kiv_matrix.h"
#include "game/objects/object_save_table.h"

class DecalSystem;
class SaveArchive;
class GFX_PrimBuffer;
class KIV_List;
struct KIV_ListNode;
class KIV_RBTree;
class KIV_SortedList;
class Object;
struct ANM_Cache;
struct ANM_Primitive;
struct ANM_Skin;
struct ANM_SkinBinding;
struct ANM_SkinMesh;
struct BIG_ChunkSource;
struct BIG_Loader;
struct D3D9_Light;
struct MeshMaterial;
struct RenderMode;

// Pass flags of DrawPasses.
enum : uint32_t {
    RENDER_PASS_LANDSCAPE = 0x01,
    RENDER_PASS_DECALS = 0x02,
    RENDER_PASS_SHADOWS = 0x04,
    RENDER_PASS_OBJECTS = 0x08,
    RENDER_PASS_BACKGROUND = 0x10,
    RENDER_PASS_EFFECTS = 0x20,
    RENDER_PASS_POSTFX = 0x40,
    RENDER_PASS_SCREEN = 0x80,
    RENDER_PASS_ALL = 0xFF,
};

// Object m_flags bit the renderer sets on the objects it draws in a frame.
constexpr uint32_t RENDER_OBJECT_DRAWN = 0x80;

// One part queued for drawing: where, what, in which pose, at which depth, for whom.
struct RenderItem {
    const KIV_Matrix* world;  // the part's world matrix
    const void* model;        // the model instance (an ANM_SkinBinding: a skin bound to an animation)
    const void* part;         // the mesh part (an ANM_Primitive)
    const void* pose;         // the node cache with the bone matrices (an ANM_Cache), or null
    float depth;              // view-space depth, filled when the part is queued
    Object* object;           // the object that submitted the part, or null
};

// An opaque render list: the frame's parts of one render mode's list, in the
// order they were queued. A plain array: queuing a part takes no node, and
// the drawing walks the parts forward through memory.
struct RenderList {
    std::vector<RenderItem*> items;
};

// The sort facts of one opaque bank list, gathered while skins load.
struct RenderListInfo {
    uint32_t shaderKey;
    float groupPriority;
    float ownPriority;
    RenderList* list;
};

class RenderSystem {
  public:
    RenderSystem();
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    // --- Level life -------------------------------------------------------------------------
    // After a level's chunks are read: the software arrays emptied, the three
    // matrices identity, the render lists sorted.
    void ResetForLevel();
    // Level unload: the texture bank, render lists and font freed, both
    // background lists emptied, the lights taken through SetLight switched off.
    void Unload();

    // --- Frame ------------------------------------------------------------------------------
    // The frame's scene: DrawPasses with every flag.
    void Render(float dt, int shadowArgument);
    // Frames drawn through Render.
    uint32_t GetRenderCount() const { return m_renderCount; }
    // The pass function (see render_system.cpp). Flags 0 draw nothing.
    void DrawPasses(uint32_t flags, float dt, int shadowArgument);
    // The scene into a render-target texture, cleared first: every pass that
    // draws into the target (post effects and screen overlays are left out,
    // they work on the back buffer), with frame time 0. The render target in
    // use before is set again afterwards, and after every pass that switches
    // targets on its own. Optionally wrapped in a scene; the screen-flip
    // state is kept as found. False when the target cannot be set.
    bool RenderSceneToTarget(GFX_Texture* target, bool wrapInScene, bool keepScreenFlip);
    // Draws the level's scene once into a small target of its own, as the
    // level's loading ends: the device makes there what the level's first
    // pictures need (the programs and pipelines of its materials and
    // shadows, the shadows' render targets), not in the first frame of play
    // or the thumbnail of the save made on entering the mission.
    void PrepareFirstPicture();
    // The planes of the last pass run (each a, b, c, d, inside where
    // a x + b y + c z + d >= 0) and their count (5 in the frame; 0 before any pass).
    int32_t GetFrustumPlanes(const float** planes) const;
    // Callers that cull against planes of their own store them here (at most 6).
    void SetFrustumPlanes(const float* planes, int32_t count);
    // Planes from the rows of a view x projection matrix; 6 with the near plane, else 5.
    static int32_t ComputeFrustumPlanes(const KIV_Matrix& matrix, bool withNear, float (*planes)[4]);
    // The view matrix of the pass run in progress (copied from the device).
    const KIV_Matrix& GetPassView() const { return m_view; }
    // The projection the pass run in progress (or the last one) started with.
    const KIV_Matrix& GetPassProjection() const { return m_projection; }

    // Drawn before the scene: objects in "sorting_order" (ascending), effects
    // in their background order; equal values keep their insertion order.
    void AddBackgroundObject(Object* object);
    void AddBackgroundFx(Object* effect);
    // An effect that leaves play leaves the background list.
    void RemoveBackgroundFx(Object* effect);
    uint32_t GetBackgroundObjectCount() const;

    // --- Render lists (render_lists.cpp, render_mode.cpp) ----------------------------------------------
    // Copies the item into the pool and queues it: forced translucent, or on
    // its render mode's list (translucent ones by view depth).
    void AddToRenderList(const RenderItem* item, Object* object, bool forceTranslucent);
    // The view-space depth of the part's bounding-box centre, or of the
    // transform's position for a part without a box.
    static float GetViewDepth(const void* part, const KIV_Matrix* transform, const KIV_Matrix* view);
    // The bounding box of a skin part's vertices in its mesh's space; false
    // for a part without vertices. The box of a loaded part is kept by the
    // render system (made once when the skin's render data is made), so the
    // decal, shadow and view rejects only read it; a part it does not know
    // (a skin made outside the level loader) is measured from its vertices.
    static bool GetPartBounds(const void* part, float* min, float* max);
    // Keeps the part's box (the skin loader, with its render mode), or forgets it.
    void StorePartBounds(const ANM_Primitive* part);
    void ForgetPartBounds(const ANM_Primitive* part);
    // Parts whose box was measured from their vertices since start-up (those
    // the render system did not know when asked, and those it stored).
    uint32_t GetPartBoundsScans() const { return m_partBoundsScans; }
    // Triangles of closed opaque parts left out since start-up because they
    // faced away from the eye (see DrawSoftwarePart).
    uint64_t GetFacesLeftOut() const { return m_facesLeftOut; }
    // Draws one pass of the part (-1: every pass); true while its shader has a further pass.
    bool DrawMeshPart(GFX_PrimBuffer* buffer, const ANM_SkinBinding* model, const ANM_Primitive* part,
                      ANM_Cache* pose, Object* object, int pass);
    // Every part of the object's current model at once, outside the lists.
    void DrawObjectImmediate(Object* object);
    // The same at the given world matrix, in view or not (screen-space models).
    void DrawObjectWithWorld(Object* object, const KIV_Matrix& world);

    // --- Off-screen targets (render_targets.cpp) ---------------------------------------------
    // Every part of the caster's current model, opaque parts first, drawn
    // with the silhouette shader in place of its materials (skinned parts
    // through their bone palettes), under the caster's transform.
    void DrawShadowCaster(Object* caster, const GFX_Shader& silhouette);
    // The faces of the mask (bits 0-5) of the cube texture, each drawn from
    // the position with the pass flags through a 90-degree view with the near
    // clip; a face that cannot be made the target is skipped. The camera's
    // lens, the device's matrices, screen rectangle and target are put back.
    // A part that would reflect this cube is left out of its faces: no draw
    // samples the texture it draws into, and a mirror is not seen in its own
    // reflection.
    void RenderCubeFaces(const float* position, GFX_Texture* cube, float nearClip, uint32_t passFlags,
                         uint32_t faceMask);
    // Cube faces drawn since start-up.
    uint32_t GetCubeFacesDrawn() const { return m_cubeFacesDrawn; }
    // Unbinds the textures of stages 0-3.
    void ResetTextureStages();
    // The material's render-mode textures become the four textures of the
    // part being drawn (stages 0-3).
    void BindRenderModeTextures(const MeshMaterial* material);
    uint32_t GetQueuedCount() const;
    // Parts queued since start-up (every one is drawn in the frame that queued it).
    uint32_t GetPartsQueuedTotal() const { return m_partsQueuedTotal; }

    // --- Render modes (render_mode.cpp) -------------------------------------------------------
    // Builds the material's render mode once (nothing when it has one or the
    // list info table is gone). The skin gives the texture names.
    void CreateRenderMode(MeshMaterial* material, const ANM_Skin* skin);
    // Frees the material's render mode and forgets its textures.
    void ReleaseRenderPart(MeshMaterial* material);
    // Raises the sort priority of the mode's opaque bank list by the part's
    // box (min x, y, z, max x, y, z) and weight (objects 1.0, landscape 50.0).
    void UpdatePartSortKey(const float* box, const RenderMode* mode, const GFX_VertexFormat* format,
                           float weight);
    // Orders the opaque bank lists by shader key and priority; frees the info table.
    void SortRenderLists();
    // The skin loader's forms: every part of a skin mesh gets its material's
    // render mode and its sort key; released before the skin goes away.
    static void CreateRenderMode(ANM_Primitive* part, RenderSystem* renderer);
    static void UpdatePartSortKey(ANM_Primitive* part, RenderSystem* renderer, const ANM_SkinMesh* mesh,
                                  const KIV_Matrix* transform, float sortValue);
    static void ReleaseRenderPart(ANM_Primitive* part, RenderSystem* renderer);
    // Checks a part drawn through the hardware path against its render
    // mode's texture channels (GFX_Device::CheckSkinMesh, which keeps the
    // verdict); the material is named by its first texture. True for parts
    // without a hardware mesh or a render mode.
    static bool CheckSkinMesh(ANM_Primitive* part, RenderSystem* renderer);
    // The part's render mode shows the new texture wherever it showed the old one.
    static void ReplacePartTexture(ANM_Primitive* part, GFX_Texture* newTexture, GFX_Texture* oldTexture);
    // The alpha rule: blend bits and constant alpha of a shader for a material at an opacity.
    static void SetShaderAlpha(GFX_Shader* shader, const MeshMaterial* material, float alpha);

    // --- Lights ----------------------------------------------------------------------------------
    // Sets and switches on slot 0-7 (-1: the first slot that is off); answers
    // the slot, or -1 when it is above 7 or none is free.
    int32_t SetLight(int32_t index, const D3D9_Light* light);
    // Switches slot 0-7 off; other values do nothing.
    void DisableLight(int32_t index);

    // --- Texture bank and font (texture_bank.cpp) ------------------------------------------------
    // The chunk readers of the level loader (0x0B00B1E5 and 0x0ADDBEEF).
    void LoadTextures(BIG_Loader* loader, uint32_t size);
    void LoadFont(BIG_Loader* loader, uint32_t size);
    // The same from a payload in memory (tests, fuzzing); false when refused.
    bool LoadTexturesFromMemory(const void* payload, uint32_t size);
    bool LoadFontFromMemory(const void* payload, uint32_t size);
    // The default font ("font.abc" and "font.tga"); a failure is the fatal load error.
    bool LoadDefaultFont();
    static constexpr const char* kDefaultFont = "font";
    void FreeFont();
    void FreeTextures();
    // The bank's texture of the name (case ignored), or null.
    GFX_Texture* FindTexture(const char* name) const;
    // The name's bank entry shows the texture instead; null restores the bank's own.
    void ReplaceTexture(const char* name, GFX_Texture* texture);
    // Save-game forms of texture pointers: the bank index, -1 for null or a
    // texture not in the bank; and back (null for -1 or an index out of range).
    int32_t GetTextureIndex(const GFX_Texture* texture) const;
    GFX_Texture* GetTextureByIndex(int32_t index) const;
    uint32_t GetTextureCount() const { return m_textureCount; }

    // --- Save games (render_save.cpp) -------------------------------------------------------------
    // Registers the render system (its background effects) and the decal
    // system with its decal record kind with the archive.
    static void RegisterSaved(SaveArchive& archive, RenderSystem* render, DecalSystem* decals);
    // Bank textures whose pixels the game changes while it runs carry this
    // flag (bank textures come from raw-data blobs, so the bit's meaning for
    // pixels in memory never applies to them). A save keeps their pixels.
    static constexpr uint16_t kDynamicTextureFlag = 0x0004;
    // After the background effects: the dynamic textures' pixels as the
    // device's raw data, and back (the textures are marked dynamic again).
    void SaveDynamicTextures(SaveArchive& archive);
    void LoadDynamicTextures(SaveArchive& archive);
    // A shader: its flags, colour word and four textures as bank indices.
    static const SaveTableEntry CLASS(GFX_Shader)[];
    static const SaveTableEntry CLASSP(RenderSystem)[];
    KIV_SortedList* GetBackgroundFxList() const { return m_backgroundFxList; }
    GFX_Texture* GetFontTexture() const { return m_fontTexture; }
    bool HasLevelFont() const { return m_fontData != nullptr; }

    // The level loader's chunk readers (the renderer is the owner argument).
    static void ReadTextureChunk(BIG_Loader* loader, uint32_t size, void* renderer);
    static void ReadFontChunk(BIG_Loader* loader, uint32_t size, void* renderer);

  private:
    friend struct RenderSystemAccess;

    GFX_Device* Device() const;
    KIV_PoolDesc* NodePool();
    // No translucent tree node is queued or held by a walk.
    bool ListsHoldNoNode() const;
    using PayloadReader = bool (RenderSystem::*)(BIG_ChunkSource& source, void (*error)(int));
    static bool ReadPayload(BIG_Loader* loader, const void* data, uint32_t size, void* renderer,
                            PayloadReader reader);
    bool ReadTextureSource(BIG_ChunkSource& source, void (*error)(int));
    bool ReadFontSource(BIG_ChunkSource& source, void (*error)(int));
    // The opaque lists and the translucent tree for n bank textures (render_lists.cpp).
    void CreateRenderLists(uint32_t n);
    void FreeRenderLists();
    // Items still queued go back to the pool and every list is emptied.
    void ClearLists();
    // The list of parts without a bank texture (made when there is none yet),
    // and the opaque list of bank texture i (that list for an index outside the bank).
    RenderList* UntexturedList();
    RenderList* BankList(int32_t index);
    RenderItem* NewItem(const RenderItem& from);
    void FreeItem(RenderItem* item);
    // On the list, or on the translucent tree for null.
    void QueueItem(RenderItem* item, RenderList* list);
    // The software path of DrawMeshPart: the part skinned on the processor
    // and added to the software batch, which is drawn at once unless the
    // opaque lists are being drawn.
    void DrawSoftwarePart(GFX_PrimBuffer* buffer, const ANM_SkinBinding* model, const ANM_Primitive* part,
                          ANM_Cache* pose, const RenderMode* mode);
    // Whether a software part of the material and object, drawn now, would
    // be drawn with the same device state as the open software batch.
    bool JoinsSoftwareBatch(const GFX_PrimBuffer* buffer, const MeshMaterial* material,
                            const Object* object) const;
    // Draws the software batch through its primitive buffer (one indexed
    // draw) and empties it; nothing when it is empty.
    void FlushSoftwareBatch();
    // Whether the opaque lists draw the part in world space: a part skinned
    // on the processor whose state follows from its material alone (no
    // per-object shading, no environment map) under an affine world matrix.
    // Such parts of any objects join one batch, their vertices taken through
    // their world matrices on the processor and drawn under the identity.
    bool DrawsInWorldSpace(const ANM_Primitive* part, Object* object, const KIV_Matrix* world) const;
    // DrawMeshPart for a queued item.
    bool DrawItem(GFX_PrimBuffer* buffer, const RenderItem* item, int pass);
    void DrawOpaqueLists(GFX_PrimBuffer* buffer);
    void DrawTranslucentTree(GFX_PrimBuffer* buffer);
    // Sets the item's world matrix when it differs from the last one set in this run.
    void SetItemWorld(const KIV_Matrix* world);
    // Every part of the object's current model at the world matrix (none: the device's).
    void DrawObjectAt(Object* object, const KIV_Matrix* world);
    GFX_PrimBuffer* BeginRenderPass();
    void EndRenderPass();
    // The render target the passes draw into (null: the back buffer), set again
    // after a pass that may switch targets.
    void RestoreTarget();

    // Font (texture_bank.cpp).
    uint8_t* m_fontData = nullptr;
    uint32_t m_fontDataSize = 0;
    GFX_Texture* m_fontTexture = nullptr;

    // Texture bank.
    KIV_HashTable m_textureTable{};
    uint8_t* m_textureHashImage = nullptr;
    GFX_Texture* m_textures = nullptr;
    GFX_Texture** m_texturePointers = nullptr;
    uint32_t m_textureCount = 0;
    uint8_t* m_textureBlock = nullptr;
    bool m_bankLoaded = false;

    // Software skinning: the skinned positions and normals of the mesh being
    // drawn (indexed by its position and normal indices) and the part's
    // triangles numbered from its first vertex. They grow to the largest mesh
    // drawn and are emptied after a level load.
    std::vector<float> m_softPositions;
    std::vector<float> m_softNormals;
    std::vector<uint16_t> m_softIndices;
    std::vector<float> m_facing;  // each triangle's side of the eye (KeepFacesTowardEye)
    // Software-skinned parts drawn with one device state (one material of one
    // object under one world matrix) are gathered and drawn together: every
    // part costs the driver a draw of its own otherwise. The batch holds the
    // written vertices (position, normal, coordinates) and the triangles numbered within the batch, with what
    // its state was set for.
    struct SoftwareVertex {
        // Left unset: a part's vertices are written whole right after the
        // batch grows to take them, so growing need not clear them first.
        SoftwareVertex() {}
        float position[3];
        float normal[3];
        float uv[2];
    };
    static_assert(sizeof(SoftwareVertex) == 32, "built-in vertex format 5");
    struct SoftwareBatch {
        GFX_PrimBuffer* buffer = nullptr;
        const MeshMaterial* material = nullptr;
        const Object* object = nullptr;
        const KIV_Matrix* world = nullptr;
        const GFX_Shader* silhouette = nullptr;
        uint32_t extraShaderFlags = 0;
        bool worldSpace = false;  // vertices in world space, drawn under the identity
        std::vector<SoftwareVertex> vertices;
        std::vector<uint16_t> indices;
    };
    SoftwareBatch m_softBatch;
    bool m_batchSoftwareParts = false;  // while the opaque lists are drawn
    // A run of hardware parts in the opaque lists: after a part drawn in one
    // pass, the parts that follow it with its vertices and state (buffer,
    // material, object, world matrix) are not drawn one by one; their strips
    // are joined, with degenerate triangles between them, into one strip
    // drawn when the run ends (before anything changes the device's state).
    struct HardwareRun {
        bool open = false;
        GFX_PrimBuffer* buffer = nullptr;
        const MeshMaterial* material = nullptr;
        const Object* object = nullptr;
        const KIV_Matrix* world = nullptr;
        GFX_HWVertices* vertices = nullptr;
        uint32_t extraShaderFlags = 0;
        uint32_t lo = 0, hi = 0;  // the vertices the joined strips name
        std::vector<uint16_t> strip;
        // The strip's first part, drawn from its own index buffer when no
        // other part joins it.
        GFX_HWTriangles* lead = nullptr;
        uint32_t parts = 0;
    };
    HardwareRun m_hwRun;
    // Whether a hardware part may lead or join a run: unskinned, with a
    // strip of its own on the processor, and no environment map. The
    // object's own state (its fade, its texture replacements) is the same
    // for all its parts of one material, which a run shares.
    bool MayRunHardwarePart(const ANM_Primitive* part, uint32_t shaderFlags) const;
    // Draws the joined strips; the run ends unless asked to go on.
    void FlushHardwareRun(bool end = true);
    void JoinHardwareRun(const ANM_Primitive* part, const GFX_HWTriangles* triangles);
    // The world matrix of the part being drawn in world space (null otherwise).
    const KIV_Matrix* m_partWorld = nullptr;
    // Three matrices that nothing reads; identity after a level load.
    KIV_Matrix m_matrices[3]{};

    uint32_t m_lightCount = 0;
    uint32_t m_lightsTaken = 0;  // bit i: slot i was switched on through SetLight

    float m_planes[6][4] = {};
    int32_t m_planeCount = 0;
    KIV_Matrix m_view{};
    KIV_Matrix m_projection{};

    uint32_t m_renderCount = 0;
    KIV_BlockChain m_items{};
    uint32_t m_queued = 0;
    uint32_t m_partsQueuedTotal = 0;
    const KIV_Matrix* m_lastWorld = nullptr;
    KIV_SortedList* m_backgroundObjects = nullptr;
    KIV_SortedList* m_backgroundFxList = nullptr;

    // Render lists: n opaque bank lists in draw order and the untextured list,
    // then the n bank lists in bank order; the translucent tree.
    RenderList** m_renderLists = nullptr;
    KIV_RBTree* m_translucent = nullptr;
    RenderListInfo* m_listInfo = nullptr;
    uint32_t m_listCount = 0;            // n + 1 opaque lists
    KIV_PoolDesc* m_nodePool = nullptr;  // the translucent tree's nodes

    // The shader of the part being drawn, and the flags every part of an
    // immediate draw adds to its copy.
    GFX_Shader m_partShader{};
    uint32_t m_extraShaderFlags = 0;
    // While a shadow caster is drawn: the shader that replaces every material's.
    const GFX_Shader* m_silhouette = nullptr;
    uint32_t m_cubeFacesDrawn = 0;
    // The cube whose faces are being drawn, else null.
    const GFX_Texture* m_drawingCube = nullptr;
    // The boxes of the loaded skins' parts: min x, y, z, max x, y, z.
    // With the part's mesh and vertex range, so that a part of a skin freed
    // without its render data being released is never taken for another.
    // It also keeps whether the part's triangles close round a volume, with
    // the triangle list and count this was found for.
    struct PartBox {
        float box[6];
        const void* mesh;
        uint32_t firstVertex, vertexCount;
        const void* triangles;
        uint32_t indexCount;
        bool closed;
    };
    std::unordered_map<const void*, PartBox> m_partBounds;
    uint32_t m_partBoundsScans = 0;
    uint64_t m_facesLeftOut = 0;
    // Whether the stored part closes round a volume; false for a part not
    // stored. The last part asked about is remembered.
    bool IsClosedPart(const ANM_Primitive* part);
    struct ClosedPart {
        const ANM_Primitive* part = nullptr;
        const PartBox* box = nullptr;
    } m_closedPart;
    // The eye in world space of the view and projection it was found for,
    // and four near distances about it.
    struct EyeCache {
        float view[16];
        float projection[16];
        float eye[3];
        float guard;
        bool known = false;
        bool perspective = false;
    } m_eye;
    bool FindEye(const float*& eye, float& guard);
    // The triangles of a closed opaque part written in world space (its box
    // there lo, hi), kept in place when they face the eye; answers how many
    // indices are left.
    size_t KeepFacesTowardEye(const SoftwareVertex* vertices, const float* lo, const float* hi,
                              uint16_t* triangles, size_t indices);

    // Thumbnails: the render target in use while the passes run (null: back buffer).
    GFX_Texture* m_target = nullptr;
    bool m_targetSet = false;
};

// The string stored under a 16-bit id in the skin's string dictionary; null
// for id 0, an absent id, or a skin without a dictionary of more than one entry.
const char* LookupSkinString(uint16_t id, const ANM_Skin* skin);

// The cube map of every environment-map object, first in each drawn frame.
void RenderEnvironmentMaps(int flags);
// Drops the cube-map textures (device lost and reset).
void ReleaseEnvironmentMaps();
// The environment-map object nearest to the object (the list's first for
// null), or null when the level has none; and its cube texture when it exists.
class EnvMapObject;
EnvMapObject* GetNearestEnvironmentMap(Object* object);
GFX_Texture* GetEnvironmentMapTexture(EnvMapObject* map);
