// RenderSystem: the level's texture bank, fonts, render lists and frame passes.
//
// So far it draws nothing; the default font is the glyph file and page
// "fonts\\main" of the data folder, loaded by name. The passes, the texture
// bank, the level's fonts and the render modes of skin parts come with the
// render system.
#pragma once
#include <cstdint>

class Object;
struct D3D9_Light;
struct KIV_Matrix;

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
};

// The cube map of every environment-map object, first in each drawn frame.
void RenderEnvironmentMaps(int flags);
// Drops the cube-map textures (device lost and reset).
void ReleaseEnvironmentMaps();
