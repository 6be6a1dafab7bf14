// Raw-data blobs of textures: every mip level's pixels as the texture holds
// them, for saving a texture and making it again later (blobs come back from
// save files, so reading checks everything).
//
//   offset  size             field (little-endian)
//   0       4                level count n (1 to 16)
//   per level, largest first:
//   +0      2                width in pixels
//   +2      2                height in pixels
//   +4      4                Direct3D format (the same in every level)
//   +8      2                row count: height, or rows of 4 x 4 blocks when block compressed
//   +10     2                bytes per row (a row of blocks when block compressed)
//   +12     4                data size = row count x bytes per row
//   +16     data size        the rows, first row first
//
// Each level is half the size of the one before (at least 1), and a blob has
// no more levels than the chain down to 1 x 1. A blob's owner allocates
// GFX_RAW_BLOB_SLACK bytes beyond its content, and a stored blob may keep them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/d3d9/d3d9_format.h"

constexpr size_t GFX_RAW_BLOB_HEADER_SIZE = 4;
constexpr size_t GFX_RAW_LEVEL_HEADER_SIZE = 16;
constexpr size_t GFX_RAW_BLOB_SLACK = 8;
constexpr uint32_t GFX_RAW_MAX_LEVELS = 16;

// A texture as the blob describes it: the top level's size in pixels, the
// number of levels and the Direct3D format.
struct GFX_RawTextureDesc {
    int width;
    int height;
    uint32_t levelCount;
    D3D9_FORMAT format;
};

struct GFX_RawLevel {
    uint32_t width;
    uint32_t height;
    D3D9_FORMAT format;
    uint32_t rows;
    uint32_t bytesPerRow;
    uint32_t dataSize;
    const uint8_t* data;  // inside the blob
};

struct GFX_RawBlobInfo {
    uint32_t levelCount;
    GFX_RawLevel levels[GFX_RAW_MAX_LEVELS];
    size_t contentSize;  // bytes up to the end of the last level
};

// Size of level `level` of a texture whose top level is width x height (halved, at least 1).
int GFX_RawMipSize(int size, uint32_t level);
// Rows and bytes per row of a stored level. False for formats the surface
// loader does not handle, sizes that are not positive, or rows too long for the header.
bool GFX_RawLevelGeometry(D3D9_FORMAT format, int width, int height, uint32_t* rows, uint32_t* bytesPerRow);
// Bytes of one level: header and data. 0 when the level cannot be stored.
size_t GFX_RawLevelSize(D3D9_FORMAT format, int width, int height);
// Bytes of the blob's content (without the slack); 0 when the texture cannot be stored.
size_t GFX_RawBlobSize(const GFX_RawTextureDesc& texture);

// Writes the level count at the start of the blob.
void GFX_WriteRawBlobStart(uint8_t* blob, uint32_t levelCount);
// Appends one level at blob + *used when it fits in capacity: its header,
// then its rows taken from pixels (row or block-row step pitch, any sign).
// Advances *used; answers false, writing nothing, when the level does not fit
// or cannot be stored.
bool GFX_WriteRawLevel(uint8_t* blob, size_t capacity, size_t* used, D3D9_FORMAT format, int width,
                       int height, const void* pixels, int pitch);

// Checks a blob of `size` bytes and describes its levels. Refuses (false,
// reason on the log) a count outside 1..16 or beyond the chain to 1 x 1, a
// header or data outside the blob, a level whose size is not half the one
// before, formats that differ or that the surface loader cannot read, row
// geometry that does not match the format and size, or more than
// GFX_RAW_BLOB_SLACK bytes after the last level.
bool GFX_ParseRawBlob(const void* blob, size_t size, GFX_RawBlobInfo* info);
// The texture a blob makes when it is loaded into a fresh record.
GFX_RawTextureDesc GFX_RawBlobTexture(const GFX_RawBlobInfo& info);

// Chooses the blob level loaded into each level of a texture: blob levels
// larger than the texture level (in width or height) are passed over while
// more than one remains. Fills sourceLevels[0..textureLevels).
void GFX_MatchRawLevels(const GFX_RawBlobInfo& info, const GFX_RawTextureDesc& texture,
                        uint32_t* sourceLevels);
