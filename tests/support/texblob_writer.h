// Builds raw texture blobs (the form saved games keep textures in) byte by
// byte, apart from the engine's own writer:
//
//   u32 level count, then per level, largest first:
//   u16 width, u16 height, u32 Direct3D format, u16 row count, u16 bytes per
//   row, u32 data size, then the rows
//
// Rows are pixel rows, or rows of 4 x 4 blocks for DXT formats. Each level is
// half the one before (at least 1). The formats known here are the ones
// tests use: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4, L8, A8,
// DXT1, DXT3 and DXT5.
#pragma once
#include <cstdint>
#include <string>

struct TexBlobSpec {
    int width = 4;
    int height = 4;
    uint32_t levels = 1;
    uint32_t format = 21;  // Direct3D format number (21: A8R8G8B8)
    uint32_t slack = 0;    // zero bytes after the last level
    uint8_t fill = 0;      // first pixel byte; later bytes count up from it
};

// A well-formed blob as described; empty for a format not known here.
std::string WriteTexBlob(const TexBlobSpec& spec);
