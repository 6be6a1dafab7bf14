// Builds the payloads of the level's texture bank chunk (0x0B00B1E5) and
// font chunk (0x0ADDBEEF):
//
//   textures  u32 H, H bytes hash image (name -> bank index, 4-byte payloads),
//             u32 N, N records: char[32] name, u32 record size, u32 data
//             offset (from byte 40), `extra` header bytes, the raw texture blob
//   font      char[32] page texture name, then the glyph file's bytes
//
// Names longer than 31 characters are cut; tests that need other damage edit
// the bytes (TextureBankLayout tells where the fields are).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TextureBankEntry {
    std::string name;
    std::string blob;    // a raw texture blob (texblob_writer.h)
    uint32_t extra = 0;  // header bytes between byte 40 and the blob (the data offset)
};

// Where the fields of a written payload are.
struct TextureBankLayout {
    uint32_t hashSize = 0;
    uint32_t countOffset = 0;             // of N
    std::vector<uint32_t> recordOffsets;  // of each record
};

std::string WriteTextureBank(const std::vector<TextureBankEntry>& textures,
                             TextureBankLayout* layout = nullptr, uint32_t bucketCount = 7,
                             uint32_t seed = 0x5A);
// A square texture of 2^log2Size texels on a side, one mip level, from its
// texels (ARGB, row by row; missing ones are 0).
TextureBankEntry PixelTexture(const std::string& name, int log2Size, const std::vector<uint32_t>& texels);
// The texels of a checker of two colours (ARGB) in squares of `square` texels, the first at the corner.
std::vector<uint32_t> CheckerTexels(int log2Size, uint32_t square, uint32_t first, uint32_t second);
// A bank whose textures are square solid colours (ARGB) of 2^log2Size texels, one mip level.
std::string WriteSolidTextureBank(const std::vector<std::pair<std::string, uint32_t>>& textures,
                                  int log2Size = 2);
std::string WriteFontChunk(const std::string& textureName, const std::string& glyphs);
