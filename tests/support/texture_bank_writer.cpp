/*
 * Assembles texture banks and font chunks as byte strings. WriteTextureBank stores a hash image
 * that maps each name to its position, followed by the records in the same order, so the order of
 * the input fixes the indices. PixelTexture makes entries for it from texels, and
 * WriteSolidTextureBank joins the two for plain colours.
 */
#include "tests/support/texture_bank_writer.h"

#include <cstring>

#include "tests/support/hash_table_writer.h"
#include "tests/support/little_endian.h"

namespace {

// Copies at most 31 characters, which leaves at least one zero at the end of the field.
std::string Name32(const std::string& name) {
    std::string field(32, '\0');
    std::memcpy(field.data(), name.data(), name.size() < 31 ? name.size() : 31);
    return field;
}

}  // namespace

std::string WriteTextureBank(const std::vector<TextureBankEntry>& textures, TextureBankLayout* layout,
                             uint32_t bucketCount, uint32_t seed) {
    std::vector<HashTableWriterItem> items;
    for (size_t i = 0; i < textures.size(); ++i) {
        std::vector<uint8_t> index(4);
        for (int b = 0; b < 4; ++b) index[b] = uint8_t((uint32_t(i) >> (8 * b)) & 0xFF);
        items.push_back({textures[i].name, index});
    }
    const std::vector<uint8_t> image = WriteHashTableImage(items, bucketCount, seed, 4);
    std::string out;
    Put32(out, uint32_t(image.size()));
    out.append(image.begin(), image.end());
    TextureBankLayout where;
    where.hashSize = uint32_t(image.size());
    where.countOffset = uint32_t(out.size());
    Put32(out, uint32_t(textures.size()));
    for (const TextureBankEntry& t : textures) {
        where.recordOffsets.push_back(uint32_t(out.size()));
        out += Name32(t.name);
        // The record size includes its own 40-byte header (32 for the name, 4 for each number): 8
        // extra bytes and a blob of 100 give 148.
        Put32(out, uint32_t(40 + t.extra + t.blob.size()));
        Put32(out, t.extra);
        out.append(t.extra, '\0');
        out += t.blob;
    }
    if (layout != nullptr) *layout = where;
    return out;
}

// Writes the one-level blob field by field. The row size, side * 4, must fit in 16 bits, so
// log2Size can be at most 13. A log2Size of 2 gives 4 rows of 16 bytes, 64 in all.
TextureBankEntry PixelTexture(const std::string& name, int log2Size, const std::vector<uint32_t>& texels) {
    const uint32_t side = 1u << log2Size;
    std::string blob;
    Put32(blob, 1);  // one level
    blob.push_back(char(side & 0xFF));
    blob.push_back(char(side >> 8));
    blob.push_back(char(side & 0xFF));
    blob.push_back(char(side >> 8));
    Put32(blob, 21);  // A8R8G8B8
    blob.push_back(char(side & 0xFF));
    blob.push_back(char(side >> 8));
    blob.push_back(char((side * 4) & 0xFF));
    blob.push_back(char((side * 4) >> 8));
    Put32(blob, side * side * 4);
    for (uint32_t p = 0; p < side * side; ++p) Put32(blob, p < texels.size() ? texels[p] : 0u);
    return {name, blob, 0};
}

std::vector<uint32_t> CheckerTexels(int log2Size, uint32_t square, uint32_t first, uint32_t second) {
    const uint32_t side = 1u << log2Size;
    std::vector<uint32_t> texels(size_t(side) * side);
    // An even sum of the square's column and row picks the first colour. With squares of 2, texel
    // (3, 0) has 1 + 0 and gets the second, texel (3, 2) has 1 + 1 and gets the first. The square
    // size must not be 0.
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            texels[y * side + x] = (x / square + y / square) % 2 == 0 ? first : second;
    return texels;
}

std::string WriteSolidTextureBank(const std::vector<std::pair<std::string, uint32_t>>& textures,
                                  int log2Size) {
    std::vector<TextureBankEntry> entries;
    const uint32_t side = 1u << log2Size;
    for (const auto& [name, argb] : textures)
        entries.push_back(PixelTexture(name, log2Size, std::vector<uint32_t>(size_t(side) * side, argb)));
    return WriteTextureBank(entries);
}

std::string WriteFontChunk(const std::string& textureName, const std::string& glyphs) {
    // The name is cut in the same way as in the bank, so a long one still matches its texture's
    // record.
    return Name32(textureName) + glyphs;
}
