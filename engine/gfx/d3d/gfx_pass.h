// Render passes: a material's flag word turned into one or two passes of the
// texture-stage pipeline (or a pixel shader).
//
// Flag word of a GFX_Shader (bits): 0 lit, 1 specular, 2-3 textured, 4
// fogged, 5 no depth writes, 6 no depth test, 7 the vertex colour is the
// colour argument (else the constant colour, and bit 17 is added), 8-11 blend
// mode 0-8, 12-15 mix mode, 16 alpha from the vertex colour, 17 constant
// colour used, 18 alpha from the constant colour, 19 vertex-shader variant
// (not part of the pass key), 21 no colour writes, 22 write alpha too, 23 bump
// pass, 24 bump pass with mix, 25 one bone weight only, 26 fog to black, 27
// every stage takes texture slot 1, 31 nothing applied yet.
//
// Stage word: byte 0 the operation (bit 7: the stage uses its texture), bytes
// 1-3 arguments 0-2 (Direct3D's argument codes).
//
// The device keeps built passes in a store of 256 records and finds them by
// flag word through a hash tree; a store that runs full is emptied and built
// again (materials keep no pointers into it).
#pragma once
#include <cstdint>

struct GFX_RenderPass {
    uint8_t passCount;  // 1 or 2, the same in both records of a group
    uint8_t passIndex;
    uint8_t unused[2];
    uint8_t slots[4];  // per stage the material texture (0-3) bound there; 255 none
    uint32_t srcBlend, dstBlend, blendOp, blendOn;
    uint32_t stages[4][3];  // colour word, alpha word, result argument
    uint32_t flags;         // the flag word built for, without bits 19 and 31
    uint32_t pixelShader;   // 1 + the entry of the pixel-shader table; 0: texture stages
};
static_assert(sizeof(GFX_RenderPass) == 80, "the store holds 256 records in 20,480 bytes");

constexpr uint32_t GFX_PASS_RECORDS = 256;
constexpr uint32_t GFX_PASS_KEY_MASK = ~0x80080000u;
constexpr uint8_t GFX_NO_SLOT = 255;

// Pixel shader table entries.
enum : int {
    GFX_PS_MIXTEXPLUSENV = 0,
    GFX_PS_ALPHASHADOW = 1,
    GFX_PS_BUMP = 2,
    GFX_PS_BUMPSPEC = 3,
    GFX_PS_MIXBUMP = 4,
    GFX_PS_DISTORT = 5,
    GFX_PS_DEPTHMOD = 6,
    GFX_PS_NAMED = 7,
};
extern const char* const GFX_PixelShaderNames[GFX_PS_NAMED];

// What the combiner may use.
struct GFX_PassCaps {
    int stageCount;      // texture stages in use
    uint8_t textureOps;  // bit 0 cube textures, 1 temporary register, 2 lerp, 3 multiply-add, 4 dot product
    bool pixelShaders;   // the pixel-shader table is on
    bool bump;           // bump effects allowed
    uint32_t pixelShaderMask;  // bit i: table entry i has a shader
};

// Builds the passes of a flag word into out[0] (and out[1] for two passes);
// answers their count. Mix mode 9 logs "Unsupported shader color mix
// flags\n" and keeps the fresh record; blend modes 9-15 are refused (logged,
// drawn opaque).
int GFX_BuildPasses(uint32_t flags, const GFX_PassCaps& caps, GFX_RenderPass* out);
// A stage word, with the texture-use bit worked out.
uint32_t GFX_StageWord(uint32_t op, uint32_t arg0, uint32_t arg1, uint32_t arg2);
