// Surface loading of our D3DX stand-in: copies an image of one format and size
// into a surface of another format and size.
//
// The source is decoded to floating-point RGBA, resampled to the destination
// size and encoded into the destination format. Resampling averages the area
// of the source that each destination pixel covers (a box filter when the
// destination is a whole fraction of the source, as mip levels are). Formats:
// A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, A8, L8,
// A8L8, A4L4 and DXT1 to DXT5. Decoding rules: formats without alpha read as
// opaque, A8 reads as black with its alpha, luminance L reads as grey (L, L, L).
// Encoding rules: each channel is rounded to the nearest step; luminance is
// 0.299 R + 0.587 G + 0.114 B; unused "X" bits are written as ones; DXT2 and
// DXT4 hold colour premultiplied by alpha. Same format and size is a plain copy.
#pragma once
#include "platform/d3d9/d3d9_format.h"

// Pitches are the bytes from one row to the next (rows of blocks for DXT). A
// negative pitch walks upward in memory: the pointer addresses the image's
// first row and row y lies at pointer + y x pitch. Each pitch's magnitude must
// cover a row. Answers false for unknown or depth formats, null pointers,
// sizes that are not positive, pitches that are too small, and images of more
// than 8192 x 8192 pixels (on either side, or in the resampling between them).
bool D3DX_LoadSurface(D3D9_FORMAT dstFormat, void* dst, int dstPitch, int dstWidth, int dstHeight,
                      D3D9_FORMAT srcFormat, const void* src, int srcPitch, int srcWidth, int srcHeight);

// Whether D3DX_LoadSurface reads and writes this format.
bool D3DX_IsConvertibleFormat(D3D9_FORMAT format);
