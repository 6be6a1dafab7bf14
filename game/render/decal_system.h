// DecalSystem: decals and projected shadows.
//
// So far it keeps its two switches and places nothing; decals and shadow
// textures come with the decal system.
#pragma once
#include <cstdint>

class DecalSystem {
  public:
    DecalSystem();
    ~DecalSystem();

    // Fade management and decal updates, once per frame before the render system.
    void Render(float dt, int flag);
    // The render system's decal pass and shadow pass (update, then draw); the
    // shadow update is handed an argument it does not read. No decal or
    // shadow texture exists yet, so they draw nothing.
    void DrawDecals();
    void UpdateShadows(int argument);
    void DrawShadows();
    void DeleteAll();
    void Reset();
    // Drops the shadow textures so that they are rebuilt (device lost and reset).
    void InvalidateShadowTextures();

    bool m_shadowsOn = true;
    bool m_decalsOn = true;
};
