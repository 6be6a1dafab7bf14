// Shader token streams and "shaders.dat" for tests and the sample data.
//
// AssembleShader turns the text of a vertex or pixel shader of version 1.1
// into its token stream, so tests write shaders as text:
//
//   vs.1.1                       (or ps.1.1)
//   dcl_position v0              dcl_normal, dcl_color[n], dcl_texcoord[n], dcl_blendweight, ...
//   def c95, 765.01, 0, 0, 1
//   m4x4 oPos, r0, c22           registers r, v, c, c[a0.x + n], a0, oPos, oFog, oPts, oD0, oT0; t (pixel)
//   mad r0.xy, -v7, c18, c18.zw  write masks and swizzles (xyzw or rgba), negation
//   mul_x2_sat r0, t0_bx2, 1-v0  pixel shaders: _x2 _x4 _d2 _sat; _bias _bx2 1- sources; + co-issue
//   ; or // start a comment
//
// The standard shaders are the shader library the sample data ships: a
// vertex shader for any key in the supported range (the device's key
// bits: lights, bone weights, stage sources, unlit, specular, no normal,
// diffuse) following the device's constant registers, and the seven named
// pixel shaders.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The token stream of the text; empty with *error set on a syntax error.
std::vector<uint32_t> AssembleShader(const std::string& text, std::string* error = nullptr);
// The stream as bytes (little-endian words), as "shaders.dat" stores it.
std::vector<uint8_t> ShaderBytes(const std::vector<uint32_t>& tokens);

constexpr uint32_t kShaderTagVertex = 0x56747853;  // 'VtxS'
constexpr uint32_t kShaderTagPixel = 0x50697853;   // 'PixS'

// One record of "shaders.dat": {u32 tag, u32 size, char[32] name, code}.
struct ShaderRecord {
    uint32_t tag;
    std::string name;  // up to 32 bytes; exactly 32 leaves no terminator
    std::vector<uint8_t> code;
    uint32_t sizeField = 0xFFFFFFFFu;  // written instead of the code size when set
};
std::vector<uint8_t> WriteShadersDat(const std::vector<ShaderRecord>& records);

// The text of the standard vertex shader of a key; empty for keys outside the
// supported range (bump bits).
std::string StandardVertexShaderText(uint32_t key);
// The text of the named pixel shader; empty for other names.
std::string StandardPixelShaderText(const std::string& name);
const std::vector<std::string>& StandardPixelShaderNames();
// Keys the screen-space drawing uses (text, screen quads): unlit, without
// bones, with and without a diffuse colour and a texture at stage 0.
std::vector<uint32_t> ScreenShaderKeys();
// Those and lit, skinned and two-stage keys, the keys of mesh-part render
// modes, shadow silhouettes and projected shadows: what the sample data ships.
std::vector<uint32_t> SampleShaderKeys();
// "shaders.dat" with a vertex shader for every key (named by the key in
// hexadecimal) and the seven pixel shaders.
std::vector<uint8_t> StandardShadersDat(const std::vector<uint32_t>& keys);
// Writes StandardShadersDat(ScreenShaderKeys()) as folder/shaders.dat; false when it cannot.
bool WriteScreenShaders(const std::string& folder);
