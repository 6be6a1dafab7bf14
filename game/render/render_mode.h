// The render data of a skin's mesh-part materials.
//
// MeshMaterial is the 100-byte material record of the skin format as the
// renderer reads and writes it (offsets in bytes):
//
//   0   u32        (not read)             28  u16     flag word (MESH_MATERIAL_...)
//   4   pointer    (relocated)            30  u8      texture channels: four 2-bit numbers, stage 0 lowest
//   8   u32        render mode (run time) 31  u8      blend kind (0, 1, 2)
//   12  8 bytes    (not read)             32  16 bytes (not read)
//   20  4 x u16    texture name ids       48, 52  u16 (not read)
//   56  float      grey level 0..1        60  float   opacity 0..1
//   64  float      specular power         68  4 x u32 colours: emissive, ambient, diffuse,
//   84  3 x u32    (not read)                         specular (ARGB with red and blue swapped)
//   96  u32        (not read)
//
// The render-mode field holds a 32-bit arena offset (Ptr32): render modes are
// made in the image arena. A mode keeps the material's four resolved textures
// itself, as native pointers, since a texture may be any record (a bank
// texture, or one that replaced it).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/gfx/d3d/gfx_device.h"
#include "engine/maplib/map_arena.h"

struct RenderList;
struct RenderMode;

// Material flag bits.
enum : uint16_t {
    MESH_MATERIAL_TWO_TEXTURES = 0x0002,
    MESH_MATERIAL_GREY_LEVEL = 0x0004,
    MESH_MATERIAL_TRANSLUCENT = 0x0010,
    MESH_MATERIAL_TEXTURE_ALPHA = 0x0200,
    MESH_MATERIAL_ENV_TRANSLUCENT = 0x1000,
    MESH_MATERIAL_ENV_MASK = 0x6000,
};

struct MeshMaterial {
    uint32_t word0;
    Ptr32<void> pointer4;
    Ptr32<RenderMode> renderMode;
    uint8_t unused12[8];
    uint16_t textureIds[4];
    uint16_t flags;
    uint8_t channels;
    uint8_t blendKind;
    uint8_t unused32[16];
    uint16_t word48;
    uint16_t unused50;
    uint16_t word52;
    uint16_t unused54;
    float greyLevel;
    float opacity;
    float specularPower;
    uint32_t colours[4];
    uint32_t words84[3];
    uint32_t word96;

    // The 2-bit texture channel of stage i.
    int Channel(int i) const { return (channels >> (2 * i)) & 3; }
};
static_assert(sizeof(MeshMaterial) == 100 && offsetof(MeshMaterial, textureIds) == 20 &&
              offsetof(MeshMaterial, flags) == 28 && offsetof(MeshMaterial, greyLevel) == 56 &&
              offsetof(MeshMaterial, colours) == 68 && offsetof(MeshMaterial, word96) == 96);

struct RenderMode {
    GFX_Shader shader;
    uint32_t colours[4];  // emissive, ambient, diffuse, specular (A8R8G8B8)
    float specularPower;
    int32_t sources[4];        // texture-coordinate source of stages 0-3
    RenderList* list;          // the opaque list of the material's parts; null: the translucent tree
    GFX_Texture* textures[4];  // the material's resolved textures
};

// Shader flag bits the render modes write.
enum : uint32_t {
    RENDER_SHADER_BASE = 0x80081,
    RENDER_SHADER_TEXTURED = 0x80085,
    RENDER_SHADER_TEXTURE_ALPHA = 0x80089,
    RENDER_SHADER_SPECULAR = 0x2,
    RENDER_SHADER_ENV_OPAQUE = 0x4,
    RENDER_SHADER_ENV_TRANSLUCENT = 0x8,
    RENDER_SHADER_FOG = 0x10,
    RENDER_SHADER_NO_DEPTH_WRITE = 0x20,
    RENDER_SHADER_BLEND_MASK = 0xF00,
    RENDER_SHADER_MIX_MASK = 0xF000,
    RENDER_SHADER_CONSTANT_ALPHA = 0x40000,
};
constexpr uint32_t RENDER_DEFAULT_CPACK = 0x3F3F3F;

// ARGB with red and blue exchanged (the material's colours to the device's).
inline uint32_t SwapRedBlue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}
