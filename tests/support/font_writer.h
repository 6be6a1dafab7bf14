// Bitmap fonts for tests and the sample data: the glyph file ".abc" (version
// 4) and a page texture ".tga".
//
//   .abc  u32 version, u32 cell height - 1, u32 page width, u32 page height, 4 bytes,
//         u16 first code, u16 last code, 4 bytes, then per code first..last 24 bytes:
//         float u0, v0, u1, v1 (pixels / (page size - 1), v from the top), s16 left offset,
//         s16 width - 1, s16 advance, 2 bytes
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FontGlyph {
    float u0, v0, u1, v1;
    int16_t left, widthMinus1, advance;
};

struct FontFile {
    uint32_t version = 4;
    uint32_t cellHeightMinus1 = 7;
    uint32_t pageWidth = 128, pageHeight = 64;
    uint16_t first = 32, last = 126;
    std::vector<FontGlyph> glyphs;  // first..last; missing ones are written as zeros
};

std::string WriteFontAbc(const FontFile& font);

// A readable font of the printable ASCII codes: 5 x 7 pixel glyphs standing
// on their line (row 6), the tails of g, j, p, q, y, the comma and the
// semicolon in the two rows under it, drawn in 8 x 12 cells of a 128 x 128
// page (16 cells a row from code 32); each glyph 6 x 10 pixels with its
// spacing column and row, advance 6, line height 10; the rest of each cell
// is blank, so that filtering at any text size never reaches into a
// neighbouring glyph. The page is a 32-bit TGA: white, the glyph's pixels
// opaque and the rest transparent.
constexpr int kPixelFontRows = 9;  // seven on and above the line, two under it
constexpr int kPixelFontBaseline = 6;
struct PixelFont {
    FontFile abc;
    std::string tga;
    std::vector<uint32_t> pixels;  // the page's ARGB pixels, top row first
};
PixelFont MakePixelFont();
// The pattern of a code (kPixelFontRows rows, top first, bit 4 the leftmost column); zeros outside 32..126.
const uint8_t* PixelFontPattern(uint16_t code);
// Writes base + ".abc" and base + ".tga"; false when either cannot be written.
bool WritePixelFont(const std::string& base);
