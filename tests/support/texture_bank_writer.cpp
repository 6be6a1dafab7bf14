#include "tests/support/texture_bank_writer.h"

#include <cstring>

#include "tests/support/hash_table_writer.h"

namespace {

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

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
        Put32(out, uint32_t(40 + t.extra + t.blob.size()));
        Put32(out, t.extra);
        out.append(t.extra, '\0');
        out += t.blob;
    }
    if (layout != nullptr) *layout = where;
    return out;
}

TextureBankEntry PixelTexture(const std::string& name, int width, int height, const std::vector<uint32_t>& argb) {
    auto put16 = [](std::string& out, uint32_t v) {
        out.push_back(char(v & 0xFF));
        out.push_back(char((v >> 8) & 0xFF));
    };
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    std::string blob;
    Put32(blob, 1);  // one level
    put16(blob, w);
    put16(blob, h);
    Put32(blob, 21);  // A8R8G8B8
    put16(blob, h);
    put16(blob, w * 4);
    Put32(blob, w * h * 4);
    for (uint32_t texel : argb) Put32(blob, texel);
    return {name, blob, 0};
}

std::string WriteSolidTextureBank(const std::vector<std::pair<std::string, uint32_t>>& textures,
                                  int log2Size) {
    std::vector<TextureBankEntry> entries;
    const int side = 1 << log2Size;
    for (const auto& [name, argb] : textures)
        entries.push_back(PixelTexture(name, side, side, std::vector<uint32_t>(size_t(side * side), argb)));
    return WriteTextureBank(entries);
}

std::string WriteFontChunk(const std::string& textureName, const std::string& glyphs) {
    return Name32(textureName) + glyphs;
}
