// DecalSystem: decals and projected shadows.
//
// So far it keeps its two switches and places nothing; decals and shadow
// textures come with the decal system.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

class Object;

// A projected-shadow texture bound to the object that casts it.
struct ShadowTexture {
    Object* caster = nullptr;
    // Binds the texture to the caster, or with null unbinds it and returns it
    // to the free list (the caster's own pointer is the caller's to clear).
    static void SetCaster(ShadowTexture* texture, Object* caster);
};

// A placed decal; a lifetime of -1 never expires.
struct Decal {
    float lifetime;
};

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
    // Every decal and shadow texture that lists the object as a receiver lets
    // it go; the object's receiver bits (0x20000000, 0x40000000) are cleared.
    void RemoveReceiver(Object* object);
    // Gives the object a shadow texture of the size class nearest its wish.
    // Shadow textures come with the decal system: none is given yet.
    void AssignShadowTexture(Object* object);
    // Places a decal of the texture on the geometry around the matrix;
    // answers the decal, or null. Decals come with the decal system: none is
    // placed yet.
    Decal* AddDecal(const KIV_Matrix* matrix, float size, const char* texture, Object* object, int32_t zero);

    bool m_shadowsOn = true;
    bool m_decalsOn = true;
};
