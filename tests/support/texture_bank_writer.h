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
// A bank whose textures are square solid colours (ARGB) of 2^log2Size texels, one mip level.
std::string WriteSolidTextureBank(const std::vector<std::pair<std::string, uint32_t>>& textures,
                                  int log2Size = 2);
// A bank entry of one A8R8G8B8 level: the texels (ARGB) row by row.
TextureBankEntry PixelTexture(const std::string& name, int width, int height, const std::vector<uint32_t>& argb);
std::string WriteFontChunk(const std::string& textureName, const std::string& glyphs);
