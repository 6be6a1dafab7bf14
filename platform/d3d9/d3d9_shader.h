// Shader token streams of version 1.1 (vertex and pixel) and their
// translation into GLSL. Not for use outside platform/d3d9.
//
// A token stream is the compiled form the game ships in "shaders.dat": a
// version token, instructions (an opcode token followed by its parameter
// tokens), comments and an end token, all 32-bit words:
//
//   version      0xFFFE0101 vertex shader 1.1, 0xFFFF0101 pixel shader 1.1 (1.0 is read as 1.1)
//   instruction  bits 0-15 opcode, bit 30 co-issue (pixel shaders), other bits 0 except 24-27
//   comment      opcode 0xFFFE with the count of words that follow in bits 16-30
//   end          0x0000FFFF; words after it are not read
//   destination  bit 31 set; register number bits 0-10, type bits 28-30 and 11-12, write mask
//                bits 16-19, saturate bit 20, shift bits 24-27 (pixel shaders)
//   source       bit 31 set; register number, type, swizzle bits 16-23 (two bits a component),
//                modifier bits 24-27, relative addressing (a0.x) bit 13 (vertex constants)
//
// Nothing in a stream is trusted: every token is checked before anything is
// translated (opcode known for the shader kind, operand count, register type
// and number inside the limits of version 1.1, modifiers allowed, inputs
// declared before use, instruction counts, the order rules of the pixel
// shaders' texture instructions). A stream that fails any check is refused.
//
// The translation is a GLSL body that the program builder wraps: the vertex
// body reads its inputs v0-v15 and the constants, and writes o_pos, o_d0,
// o_d1, o_t0-o_t7, o_fog and o_pts; the pixel body reads v0, v1 (the colours),
// the texture coordinates and samplers of stages 0-3 and leaves its colour in r0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct D3D9_ShaderCode {
    bool pixel = false;
    std::string body;           // GLSL statements
    uint32_t inputMask = 0;     // vertex: declared input registers
    uint8_t inputUsage[16]{};   // vertex: usage of each declared input
    uint8_t inputIndex[16]{};   // vertex: usage index of each declared input
    uint32_t textureMask = 0;   // pixel: stages whose texture is sampled
    uint32_t cubeMask = 0;      // pixel: stages sampled with three coordinates
    uint32_t coordMask = 0;     // pixel: stages whose texture coordinates are read
    bool usesRelative = false;  // vertex: constants addressed through a0.x
    uint32_t instructions = 0;  // arithmetic and texture instructions
};

// Checks the stream of count words and translates it; false with the reason
// in *error (the stream is then not used at all).
bool D3D9_TranslateShader(const uint32_t* tokens, size_t count, bool pixel, D3D9_ShaderCode* out,
                          std::string* error);
