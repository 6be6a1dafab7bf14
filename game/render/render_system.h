// RenderSystem: the level's texture bank, fonts, render lists and frame passes.
//
// So far it draws nothing; the default font is the glyph file and page
// "fonts\\main" of the data folder, loaded by name. The passes, the texture
// bank, the level's fonts and the render modes of skin parts come with the
// render system.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

class GFX_Material;
class Object;
struct D3D9_Light;

// One part queued for drawing: where, what, in which pose, at which depth, for whom.
struct RenderItem {
    const KIV_Matrix* world;  // the part's world matrix
    const void* model;        // the model instance (a skin binding)
    const void* part;         // the mesh part
    const void* pose;         // the bone matrices, or null
    float depth;              // view-space depth, filled when the part is queued
    Object* object;           // the object that submitted the part, or null
};

class RenderSystem {
  public:
    RenderSystem();
    ~RenderSystem();

    // Draws the level's world (every pass).
    void Render(float dt, int shadowArgument);
    // The default font, loaded once at start-up; false when it cannot be loaded.
    bool LoadDefaultFont();
    static constexpr const char* kDefaultFont = "fonts\\main";
    // After a level's chunks are read.
    void ResetForLevel();
    // Frees the level's render data (level unload).
    void Unload();

    // The planes of the last pass (each a, b, c, d, inside where
    // a x + b y + c z + d >= 0) and their count; 0 before any pass.
    int32_t GetFrustumPlanes(const float** planes) const;
    // The passes store the planes they cull with here.
    void SetFrustumPlanes(const float* planes, int32_t count);
    // Queues a part on its render mode's list; translucent parts sort by depth.
    // The render lists come with the render passes: the parts are counted.
    void AddToRenderList(const RenderItem* item, Object* object, bool translucent);
    uint32_t GetQueuedCount() const { return m_queuedCount; }
    // The bounding box of a skin part's render data; false for a part without
    // one (render modes come with the render passes: no part has one yet).
    static bool GetPartBounds(const void* part, float* min, float* max);
    // The view-space depth of the part's bounding-box centre, or of the
    // transform's position for a part without a box (parts carry no box yet).
    static float GetViewDepth(const void* part, const KIV_Matrix* transform, const KIV_Matrix* view);
    // Binds the material's up to four textures to stages 0 to 3 (with the render passes).
    void BindRenderModeTextures(GFX_Material* material);

    uint32_t GetRenderCount() const { return m_renderCount; }

    // Sets and enables hardware light 0-7 (-1: the first free one); answers
    // the index used, or -1 when all eight are taken.
    int32_t SetLight(int32_t index, const D3D9_Light* light);
    // Switches hardware light 0-7 off; other values do nothing.
    void DisableLight(int32_t index);
    // Background objects are drawn before the scene (with the render passes).
    void AddBackgroundObject(Object* object);
    // Draws every mesh part of the object at once (with the render passes).
    void DrawObjectImmediate(Object* object);
    // A skin part's render data (the part is a skin primitive with its
    // material): created and keyed when its skin loads, released before the
    // skin goes away. Object skins sort with the value 1.0.
    static void CreateRenderMode(void* part, RenderSystem* renderer);
    static void UpdatePartSortKey(void* part, RenderSystem* renderer, const void* mesh,
                                  const KIV_Matrix* transform, float sortValue);
    static void ReleaseRenderPart(void* part, RenderSystem* renderer);

  private:
    uint32_t m_renderCount = 0;
    uint32_t m_queuedCount = 0;
    float m_planes[6][4] = {};
    int32_t m_planeCount = 0;
};

// The cube map of every environment-map object, first in each drawn frame.
void RenderEnvironmentMaps(int flags);
// Drops the cube-map textures (device lost and reset).
void ReleaseEnvironmentMaps();
