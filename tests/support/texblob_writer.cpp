/*
 * Writes a texture blob with a header and counted filler bytes for each level. The format decides
 * whether sizes are counted in pixels or in 4 x 4 blocks, and each row and data size follows from
 * that unit.
 */
#include "tests/support/texblob_writer.h"

#include "tests/support/little_endian.h"

namespace {

// The first character becomes the lowest byte: DXT1 gives 0x31545844.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// Bytes per pixel, or per 4 x 4 block when *block is set; 0 when unknown.
uint32_t UnitBytes(uint32_t format, bool* block) {
    *block = false;
    switch (format) {
        case 21:  // A8R8G8B8
        case 22:  // X8R8G8B8
            return 4;
        case 20:  // R8G8B8
            return 3;
        case 23:  // R5G6B5
        case 25:  // A1R5G5B5
        case 26:  // A4R4G4B4
            return 2;
        case 28:  // A8
        case 50:  // L8
            return 1;
        default:
            break;
    }
    *block = true;
    if (format == FourCC('D', 'X', 'T', '1')) return 8;
    if (format == FourCC('D', 'X', 'T', '3') || format == FourCC('D', 'X', 'T', '5')) return 16;
    return 0;
}

}  // namespace

std::string WriteTexBlob(const TexBlobSpec& spec) {
    bool block = false;
    const uint32_t unit = UnitBytes(spec.format, &block);
    if (unit == 0) return {};
    std::string out;
    Put32(out, spec.levels);
    // Runs on across levels and wraps from 255 to 0, so levels normally begin with different
    // bytes.
    uint8_t next = spec.fill;
    int width = spec.width, height = spec.height;
    for (uint32_t level = 0; level < spec.levels; ++level) {
        // Partial blocks count as whole ones: a height of 5 makes 2 block rows. An 8 x 8 DXT1
        // level has 2 rows of 16 bytes, 32 in all.
        const uint32_t rows = block ? uint32_t(height + 3) / 4 : uint32_t(height);
        const uint32_t rowBytes = (block ? uint32_t(width + 3) / 4 : uint32_t(width)) * unit;
        Put16(out, uint32_t(width));
        Put16(out, uint32_t(height));
        Put32(out, spec.format);
        Put16(out, rows);
        Put16(out, rowBytes);
        Put32(out, rows * rowBytes);
        for (uint32_t i = 0; i < rows * rowBytes; ++i) out.push_back(char(next++));
        // A side stays at 1 while the other still shrinks: 4 x 1, 2 x 1, 1 x 1.
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    out.append(spec.slack, '\0');
    return out;
}
