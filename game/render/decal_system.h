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
    void DeleteAll();
    void Reset();
    // Drops the shadow textures so that they are rebuilt (device lost and reset).
    void InvalidateShadowTextures();

    bool m_shadowsOn = true;
    bool m_decalsOn = true;
};
