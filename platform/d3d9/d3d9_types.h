// Numbers and records of our Direct3D 9 stand-in.
//
// The engine stores and compares Direct3D's own numbers (render states,
// texture-stage operations, formats), so the values here are those numbers.
// The records (capabilities, modes, lights, materials) are our own, holding
// just what the engine reads.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9_format.h"

// Render states.
enum D3D9_RenderState : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_POINTSCALE_A = 158,
    D3DRS_POINTSCALE_B = 159,
    D3DRS_POINTSCALE_C = 160,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_DEPTHBIAS = 195,
};
constexpr uint32_t D3D9_RENDER_STATE_COUNT = 210;

// Texture-stage states.
enum D3D9_TextureStageState : uint32_t {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,  // the 2 x 2 matrix of texbem, floats as their bits
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,  // texbeml's luminance scale and offset
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
};
constexpr uint32_t D3D9_STAGE_STATE_COUNT = 33;

// Sampler states.
enum D3D9_SamplerState : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
};
constexpr uint32_t D3D9_SAMPLER_STATE_COUNT = 14;

// Texture-stage operations.
enum : uint32_t {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};

// Texture-stage arguments and modifiers.
enum : uint32_t {
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SPECULAR = 4,
    D3DTA_TEMP = 5,
    D3DTA_SELECTMASK = 0x0F,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};

// Texture-coordinate sources (high half of D3DTSS_TEXCOORDINDEX; the low half is the set).
enum : uint32_t {
    D3DTSS_TCI_PASSTHRU = 0x00000,
    D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
    D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
};

// Texture-transform flags: component count 0..4, plus projected.
enum : uint32_t { D3DTTFF_DISABLE = 0, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3, D3DTTFF_PROJECTED = 256 };

enum : uint32_t {
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4
};
enum : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };

enum : uint32_t {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum : uint32_t {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5
};
enum : uint32_t {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Transform slots.
enum D3D9_TransformState : uint32_t {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

// Flexible vertex format bits (user-memory draws).
enum : uint32_t {
    D3DFVF_XYZ = 0x002,
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_XYZW = 0x4002,  // x, y, z and w, not transformed
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_PSIZE = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
};
// Component count of texture set i: 2 by default; the two bits at 16 + 2i say 1, 3 or 4.
constexpr uint32_t D3DFVF_TEXCOORDSIZE1(int i) {
    return 3u << (16 + 2 * i);
}
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(int i) {
    return 1u << (16 + 2 * i);
}
constexpr uint32_t D3DFVF_TEXCOORDSIZE4(int i) {
    return 2u << (16 + 2 * i);
}
constexpr uint32_t D3DFVF_TEX(int n) {
    return uint32_t(n) << 8;
}

enum D3D9_PrimitiveType : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

enum : uint32_t { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum : uint32_t {
    D3DUSAGE_RENDERTARGET = 1,
    D3DUSAGE_DEPTHSTENCIL = 2,
    D3DUSAGE_WRITEONLY = 8,
    D3DUSAGE_SOFTWAREPROCESSING = 0x10,
    D3DUSAGE_DYNAMIC = 0x200,
};
enum D3D9_Pool : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum : uint32_t {
    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOSYSLOCK = 0x800,
    D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000,
};
// Index formats of index buffers.
enum : uint32_t { D3DFMT_INDEX16 = 101, D3DFMT_INDEX32 = 102 };

// Vertex declarations: one element per vertex component, ended by D3D9_DECL_END.
struct D3D9_VertexElement {
    uint16_t stream;  // 0xFF ends the list
    uint16_t offset;  // bytes from the start of the stream's vertex
    uint8_t type;     // D3DDECLTYPE_*
    uint8_t method;   // always 0 (default)
    uint8_t usage;    // D3DDECLUSAGE_*
    uint8_t usageIndex;
};
static_assert(sizeof(D3D9_VertexElement) == 8);

enum : uint8_t {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,  // packed A8R8G8B8, read as (r, g, b, a) in 0..1
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_USHORT2N = 11,
    D3DDECLTYPE_USHORT4N = 12,
    D3DDECLTYPE_UDEC3 = 13,
    D3DDECLTYPE_DEC3N = 14,
    D3DDECLTYPE_UNUSED = 17,
};
enum : uint8_t {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};
constexpr D3D9_VertexElement D3D9_DECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
constexpr int D3D9_MAX_DECL_ELEMENTS = 64;
constexpr int D3D9_MAX_STREAMS = 2;
// Bytes of one component of a declaration type; 0 for UNUSED and unknown types.
uint32_t D3D9_DeclTypeSize(uint8_t type);

// Shader versions as their first token holds them.
constexpr uint32_t D3D9_VS_1_1 = 0xFFFE0101u;
constexpr uint32_t D3D9_PS_1_1 = 0xFFFF0101u;
// Constant registers of the vertex and pixel shaders of version 1.1.
constexpr int D3D9_VS_CONSTANTS = 96;
constexpr int D3D9_PS_CONSTANTS = 8;
enum D3D9_ResourceType : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_CUBETEXTURE = 5 };
enum : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0,
    D3DCUBEMAP_FACE_NEGATIVE_X = 1,
    D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
    D3DCUBEMAP_FACE_POSITIVE_Z = 4,
    D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Row-vector matrix as Direct3D takes it: a point p becomes p * M, element
// (row r, column c) at m[4r + c], translation in m[12..14].
struct D3D9_Matrix {
    float m[16];
};

struct D3D9_ColorValue {
    float r, g, b, a;
};

struct D3D9_Light {
    uint32_t type;  // D3DLIGHT_*
    D3D9_ColorValue diffuse, specular, ambient;
    float position[3];
    float direction[3];
    float range;
    float falloff;
    float attenuation0, attenuation1, attenuation2;
    float theta, phi;
};

struct D3D9_Material {
    D3D9_ColorValue diffuse, ambient, specular, emissive;
    float power;
};

struct D3D9_Viewport {
    uint32_t x, y, width, height;  // y counts rows from the top
    float minZ, maxZ;
};

struct D3D9_Rect {
    int32_t left, top, right, bottom;
};

struct D3D9_DisplayMode {
    uint32_t width, height, refreshRate, format;
};

struct D3D9_SurfaceDesc {
    uint32_t format;
    uint32_t usage;
    D3D9_Pool pool;
    uint32_t width, height;
};

struct D3D9_LockedRect {
    int pitch;
    void* bits;
};

// What an adapter can do. Versions are major << 8 | minor.
struct D3D9_Caps {
    uint32_t maxTextureWidth, maxTextureHeight;
    uint32_t maxTextureAspectRatio;  // 0 = no limit
    uint32_t maxAnisotropy;
    uint32_t maxSimultaneousTextures;
    uint32_t maxTextureBlendStages;
    uint32_t vertexShaderVersion, pixelShaderVersion;
    uint32_t textureOps;  // bit n: texture-stage operation n is supported
    bool squareOnly;
    bool pow2Only;
    bool cubeTextures;
    bool mipMaps;
    bool tempArgument;
    bool blendDestColor;  // destination colour as a source factor
    bool blendSrcColor;   // source colour as a destination factor
    bool blendOp;
    bool wBuffer;
    bool depthBias;
    bool slopeScaleDepthBias;
    bool mipLodBias;
    bool anisotropy;
    bool fogTable;
    bool fogVertex;
    bool wFog;
    bool fogRange;
    bool alphaGreaterEqual;
    bool minLinear, magLinear, minAnisotropic, magAnisotropic;
    bool mipLinear, mipPoint;
};

// Presentation parameters of a device.
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0x00000000u;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x00000001u;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

struct D3D9_PresentParams {
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t backBufferFormat;
    uint32_t backBufferCount;
    bool windowed;
    bool enableAutoDepthStencil;
    uint32_t autoDepthStencilFormat;
    uint32_t fullScreenRefreshRate;
    // DEFAULT and ONE wait for the display's vertical retrace at each
    // present; IMMEDIATE does not.
    uint32_t presentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};
