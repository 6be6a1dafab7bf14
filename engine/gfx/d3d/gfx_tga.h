// Reader of TGA images (Truevision), into a GFX_Image in memory.
//
//   offset  size  field
//   0       1     identification length
//   1       1     colour-map type (0 none, 1 present)
//   2       1     image type: 1 colour-mapped, 2 true colour, 3 grey; +8 run-length coded
//   3       2     first colour-map index
//   5       2     colour-map length
//   7       1     colour-map entry bits (15, 16, 24, 32)
//   8       4     x and y origin (not used)
//   12      2     width
//   14      2     height
//   16      1     bits per pixel
//   17      1     descriptor: bits 0-3 alpha bits, bit 4 right to left, bit 5 top row first, 6-7 zero
//   18            identification, colour map, then the pixels (BGR(A) little-endian)
//
// The image comes out bottom row first and left to right whatever the file's
// order, in a new block the caller frees with GFX_FreeImagePixels:
//   colour-mapped (8-bit indices)  -> A8 (9), the indices as the values (the map is skipped)
//   true colour 32                 -> A8R8G8B8 (0)
//   true colour 24                 -> R8G8B8 (2)
//   true colour 16                 -> A1R5G5B5 (4); opaque when the file has no alpha bit
//   true colour 15                 -> R5G6B5 (5), green widened to six bits
//   grey 8                         -> A8 (9)
// Every size and count in the header is checked against the file; a file that
// does not parse answers false, with the reason on the log.
#pragma once
#include <cstddef>

#include "engine/gfx/d3d/gfx_format.h"

bool GFX_ReadTGA(const void* data, size_t size, GFX_Image* image);
// Reads the named file whole through the file layer and parses it. False when
// the file cannot be opened, is read short or does not parse.
bool GFX_LoadTGAFile(const char* name, GFX_Image* image);
// The part of a texture name after its last '\' or '/': the file name tried first.
const char* GFX_TextureFileName(const char* name);
// Frees the pixels of an image made by GFX_ReadTGA and clears the pointer.
void GFX_FreeImagePixels(GFX_Image* image);
