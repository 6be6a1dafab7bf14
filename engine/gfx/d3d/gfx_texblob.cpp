/*
 * Computes the size of raw texture blobs, writes them level by level, and checks them when they
 * come back. GFX_RawLevelGeometry supplies rows and row bytes to sizing, writing and parsing
 * alike, so the three agree on a level's layout. A writer sizes its buffer with GFX_RawBlobSize,
 * puts down the level count, starts its used count just past that header and appends the levels,
 * largest first. A reader goes through GFX_ParseRawBlob, whose level pointers lead into the blob
 * itself, and can then pair blob levels with a texture's levels. No state is kept between calls.
 */
#include "engine/gfx/d3d/gfx_texblob.h"

#include <algorithm>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "platform/d3d9/d3d9_format.h"
#include "platform/d3d9/d3dx_surface.h"

namespace {

bool Refuse(const char* reason, uint32_t level) {
    KIV_DebugPrint("Raw texture data refused: %s (level %u)\n", reason, level);
    return false;
}

// Levels in the full chain of a texture down to 1 x 1.
uint32_t ChainLength(uint32_t width, uint32_t height) {
    // The longer edge sets the length: 8 x 2 gives 8, 4, 2, 1, so 4 levels.
    uint32_t edge = std::max(width, height), levels = 1;
    while (edge > 1) {
        edge >>= 1;
        ++levels;
    }
    return levels;
}

}  // namespace

int GFX_RawMipSize(int size, uint32_t level) {
    // A shift by the width of int or more is undefined, and 31 halvings bring a positive int to 0
    // anyway, so deep levels answer 1 directly. A size of 300 at level 3 gives 37.
    if (level >= 31) return 1;
    return std::max(size >> level, 1);
}

bool GFX_RawLevelGeometry(D3D9_FORMAT format, int width, int height, uint32_t* rows, uint32_t* bytesPerRow) {
    if (!D3DX_IsConvertibleFormat(format) || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    const size_t pitch = D3D9_FormatPitch(format, width);
    // The header keeps bytes per row in 16 bits. At four bytes a pixel a width of 16384 needs
    // 65536 bytes and is refused, although the width itself would fit its field.
    if (pitch > 0xFFFF) return false;
    *rows = uint32_t(D3D9_FormatRowCount(format, height));
    *bytesPerRow = uint32_t(pitch);
    return true;
}

size_t GFX_RawLevelSize(D3D9_FORMAT format, int width, int height) {
    uint32_t rows = 0, bytesPerRow = 0;
    if (!GFX_RawLevelGeometry(format, width, height, &rows, &bytesPerRow)) return 0;
    return GFX_RAW_LEVEL_HEADER_SIZE + size_t(rows) * bytesPerRow;
}

size_t GFX_RawBlobSize(const GFX_RawTextureDesc& texture) {
    if (texture.levelCount == 0 || texture.levelCount > GFX_RAW_MAX_LEVELS) return 0;
    if (texture.width <= 0 || texture.height <= 0) return 0;
    size_t total = GFX_RAW_BLOB_HEADER_SIZE;
    for (uint32_t i = 0; i < texture.levelCount; ++i) {
        const size_t level = GFX_RawLevelSize(texture.format, GFX_RawMipSize(texture.width, i),
                                              GFX_RawMipSize(texture.height, i));
        // One level that cannot be stored makes the whole answer 0, so a caller never allocates
        // for a partial chain.
        if (level == 0) return 0;
        total += level;
    }
    return total;
}

void GFX_WriteRawBlobStart(uint8_t* blob, uint32_t levelCount) {
    KIV_PutU32(blob, levelCount);
}

bool GFX_WriteRawLevel(uint8_t* blob, size_t capacity, size_t* used, D3D9_FORMAT format, int width,
                       int height, const void* pixels, int pitch) {
    uint32_t rows = 0, bytesPerRow = 0;
    if (blob == nullptr || used == nullptr || pixels == nullptr) return false;
    if (!GFX_RawLevelGeometry(format, width, height, &rows, &bytesPerRow)) return false;
    // Widened before negating, because the lowest int has no positive counterpart in 32 bits.
    const int64_t magnitude = pitch < 0 ? -int64_t(pitch) : int64_t(pitch);
    if (magnitude < int64_t(bytesPerRow)) return false;
    const size_t levelSize = GFX_RAW_LEVEL_HEADER_SIZE + size_t(rows) * bytesPerRow;
    // Compared by subtraction, after *used is known to be within capacity, so that a huge level
    // size cannot wrap the sum.
    if (*used > capacity || levelSize > capacity - *used) return false;

    uint8_t* out = blob + *used;
    KIV_PutU16(out + 0, uint32_t(width));
    KIV_PutU16(out + 2, uint32_t(height));
    KIV_PutU32(out + 4, uint32_t(format));
    KIV_PutU16(out + 8, rows);
    KIV_PutU16(out + 10, bytesPerRow);
    KIV_PutU32(out + 12, rows * bytesPerRow);
    out += GFX_RAW_LEVEL_HEADER_SIZE;
    // Rows only: whatever the surface's pitch adds beyond a row is left out.
    const uint8_t* in = static_cast<const uint8_t*>(pixels);
    // With a negative pitch, pixels must point at the first row shown; later rows are then read at
    // lower addresses.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(out + size_t(y) * bytesPerRow, in + ptrdiff_t(y) * ptrdiff_t(pitch), bytesPerRow);
    *used += levelSize;
    return true;
}

bool GFX_ParseRawBlob(const void* blob, size_t size, GFX_RawBlobInfo* info) {
    if (info == nullptr) return false;
    std::memset(info, 0, sizeof(*info));
    if (blob == nullptr || size < GFX_RAW_BLOB_HEADER_SIZE) return Refuse("shorter than its level count", 0);
    const uint8_t* bytes = static_cast<const uint8_t*>(blob);
    const uint32_t count = KIV_GetU32(bytes);
    if (count == 0 || count > GFX_RAW_MAX_LEVELS) return Refuse("level count", 0);

    size_t at = GFX_RAW_BLOB_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: at starts within size and moves on only after the bytes it
        // passes were checked.
        if (size - at < GFX_RAW_LEVEL_HEADER_SIZE) return Refuse("level header past the end", i);
        const uint8_t* header = bytes + at;
        GFX_RawLevel& level = info->levels[i];
        level.width = KIV_GetU16(header + 0);
        level.height = KIV_GetU16(header + 2);
        level.format = D3D9_FORMAT(KIV_GetU32(header + 4));
        level.rows = KIV_GetU16(header + 8);
        level.bytesPerRow = KIV_GetU16(header + 10);
        level.dataSize = KIV_GetU32(header + 12);
        at += GFX_RAW_LEVEL_HEADER_SIZE;

        if (i == 0) {
            if (level.width == 0 || level.height == 0) return Refuse("empty level", i);
            if (count > ChainLength(level.width, level.height))
                return Refuse("more levels than the chain", i);
        } else {
            const GFX_RawLevel& above = info->levels[i - 1];
            if (level.format != above.format) return Refuse("format differs between levels", i);
            // Halving rounds down and stops at 1, so 5 x 3 is followed by 2 x 1 and then 1 x 1.
            if (level.width != std::max(above.width / 2, 1u) ||
                level.height != std::max(above.height / 2, 1u))
                return Refuse("level is not half the one before", i);
        }
        uint32_t rows = 0, bytesPerRow = 0;
        if (!GFX_RawLevelGeometry(level.format, int(level.width), int(level.height), &rows, &bytesPerRow))
            return Refuse("format", i);
        // The product fits 32 bits, since both factors are at most 65535. The stored fields must
        // equal the computed ones, so later loads can rely on them.
        if (level.rows != rows || level.bytesPerRow != bytesPerRow || level.dataSize != rows * bytesPerRow)
            return Refuse("row geometry does not match the format and size", i);
        if (size - at < level.dataSize) return Refuse("level data past the end", i);
        level.data = bytes + at;
        at += level.dataSize;
    }
    if (size - at > GFX_RAW_BLOB_SLACK) return Refuse("data after the last level", count);
    // Set last: after a refusal the count is still 0, even though some level entries may be
    // filled.
    info->levelCount = count;
    info->contentSize = at;
    return true;
}

GFX_RawTextureDesc GFX_RawBlobTexture(const GFX_RawBlobInfo& info) {
    const GFX_RawLevel& top = info.levels[0];
    return GFX_RawTextureDesc{int(top.width), int(top.height), info.levelCount, top.format};
}

void GFX_MatchRawLevels(const GFX_RawBlobInfo& info, const GFX_RawTextureDesc& texture,
                        uint32_t* sourceLevels) {
    // The source index never moves back, as texture levels only shrink. With a 256 x 256 blob of 9
    // levels and a 64 x 64 texture of 7, level 0 takes blob level 2 and level 6 takes blob level
    // 8. A blob with one level feeds all of them.
    uint32_t source = 0;
    for (uint32_t i = 0; i < texture.levelCount; ++i) {
        const uint32_t width = uint32_t(GFX_RawMipSize(texture.width, i));
        const uint32_t height = uint32_t(GFX_RawMipSize(texture.height, i));
        while (source + 1 < info.levelCount &&
               (info.levels[source].width > width || info.levels[source].height > height))
            ++source;
        sourceLevels[i] = source;
    }
}
