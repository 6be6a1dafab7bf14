#include "engine/gfx/d3d/gfx_tga.h"

#include <cstdint>
#include <cstring>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"

namespace {

constexpr uint32_t kMaxSide = 8192;  // larger than any texture the game uses

constexpr size_t kHeaderSize = 18;
constexpr int kMaxRunPixels = 128;
// The largest file that can hold an image of kMaxSide sides (id, a full
// colour map, every pixel its own 4-byte packet) plus room for the optional
// extension area and footer; anything larger is refused before it is read.
constexpr size_t kMaxFileSize = kHeaderSize + 255 + 65535 * 4 + size_t(kMaxSide) * kMaxSide * 5 + 65536;

enum : uint8_t {
    kDescAlphaBits = 0x0F,
    kDescRightToLeft = 0x10,
    kDescTopFirst = 0x20,
    kDescInterleave = 0xC0,
};

bool Refuse(const char* reason) {
    KIV_DebugPrint("TGA file refused: %s\n", reason);
    return false;
}

// How one stored pixel becomes one pixel of the image.
struct PixelReader {
    int fileBits;        // 8, 15, 16, 24 or 32
    int fileBytes;       // (fileBits + 7) / 8
    int outBytes;        // bytes per pixel of the image format
    bool mapped;         // 8-bit index into the colour map, kept as the value
    bool alphaInFile;    // the 16-bit top bit is alpha
    uint32_t mapFirst;   // first index held by the colour map
    uint32_t mapLength;  // entries in the colour map

    // Answers false for an index the colour map does not hold.
    bool Convert(const uint8_t* in, uint8_t* out) const {
        if (mapped) {
            const uint32_t index = in[0];
            if (index < mapFirst || index - mapFirst >= mapLength) return false;
            out[0] = uint8_t(index);
            return true;
        }
        switch (fileBits) {
            case 15: {
                const uint32_t v = KIV_GetU16(in);
                const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
                const uint32_t g6 = g << 1 | g >> 4;
                const uint32_t packed = r << 11 | g6 << 5 | b;
                out[0] = uint8_t(packed);
                out[1] = uint8_t(packed >> 8);
                return true;
            }
            case 16: {
                const uint32_t v = KIV_GetU16(in) | (alphaInFile ? 0u : 0x8000u);
                out[0] = uint8_t(v);
                out[1] = uint8_t(v >> 8);
                return true;
            }
            default:
                std::memcpy(out, in, size_t(outBytes));
                return true;
        }
    }
};

}  // namespace

bool GFX_ReadTGA(const void* data, size_t size, GFX_Image* image) {
    if (image == nullptr) return false;
    std::memset(image, 0, sizeof(*image));
    image->m_format = GFX_PF_NONE;
    if (data == nullptr || size < kHeaderSize) return Refuse("shorter than its header");
    const uint8_t* file = static_cast<const uint8_t*>(data);

    const uint32_t idLength = file[0];
    const uint32_t mapType = file[1];
    const uint32_t imageType = file[2];
    const uint32_t mapFirst = KIV_GetU16(file + 3);
    const uint32_t mapLength = KIV_GetU16(file + 5);
    const int mapBits = file[7];
    const uint32_t width = KIV_GetU16(file + 12);
    const uint32_t height = KIV_GetU16(file + 14);
    const int bits = file[16];
    const uint32_t descriptor = file[17];
    const int alphaBits = int(descriptor & kDescAlphaBits);

    if (mapType > 1) return Refuse("unknown colour-map type");
    if ((imageType & 0xF4) != 0 || (imageType & 3) == 0) return Refuse("unknown image type");
    if (width == 0 || height == 0) return Refuse("empty image");
    if (descriptor & kDescInterleave) return Refuse("interleaved rows");
    const bool rle = (imageType & 8) != 0;
    const uint32_t kind = imageType & 3;

    if (mapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)
        return Refuse("colour-map entry size");

    uint32_t format = GFX_PF_NONE;
    PixelReader reader = {};
    reader.fileBits = bits;
    reader.fileBytes = (bits + 7) / 8;
    int maxAlphaBits = 0;
    if (kind == 1) {
        if (mapType != 1) return Refuse("colour-mapped image without a colour map");
        if (bits != 8) return Refuse("colour-mapped image without 8-bit indices");
        if (mapLength == 0 || mapFirst + mapLength > 256) return Refuse("colour-map range");
        // The indices are the image (masks keep their indices); the map itself is skipped.
        format = GFX_PF_A8;
        reader.mapped = true;
        reader.mapFirst = mapFirst;
        reader.mapLength = mapLength;
        maxAlphaBits = mapBits == 32 ? 8 : mapBits == 16 ? 1 : 0;
    } else if (kind == 2) {
        switch (bits) {
            case 15:
                format = GFX_PF_R5G6B5;
                break;
            case 16:
                format = GFX_PF_A1R5G5B5;
                maxAlphaBits = 1;
                break;
            case 24:
                format = GFX_PF_R8G8B8;
                break;
            case 32:
                format = GFX_PF_A8R8G8B8;
                maxAlphaBits = 8;
                break;
            default:
                return Refuse("true-colour depth");
        }
    } else {
        if (bits != 8) return Refuse("grey depth");
        format = GFX_PF_A8;
        maxAlphaBits = 8;
    }
    if (alphaBits > maxAlphaBits) {
        return Refuse("alpha bits do not fit the pixel depth");
    }
    reader.outBytes = GFX_BytesPerPixel(format);
    reader.alphaInFile = alphaBits > 0;

    // Identification and colour map must lie inside the file.
    size_t at = kHeaderSize + idLength;
    const size_t mapBytes = mapType == 1 ? size_t(mapLength) * size_t((mapBits + 7) / 8) : 0;
    if (at > size || mapBytes > size - at) {
        return Refuse("identification or colour map past the end of the file");
    }
    at += mapBytes;
    const size_t remaining = size - at;

    // The image's offsets are 32-bit, and the file must hold enough data for
    // the pixel count before a block that size is asked for: raw pixels in
    // full, run-length data at least one packet per 128 pixels.
    const size_t pixelCount = size_t(width) * size_t(height);
    const size_t outBytes = pixelCount * size_t(reader.outBytes);
    // Run-length data packs 128 pixels into a few bytes, so the file size
    // alone does not bound the image: no texture is larger than this.
    if (width > kMaxSide || height > kMaxSide || outBytes > size_t(INT32_MAX)) {
        return Refuse("image too large");
    }
    const size_t packetBytes = 1 + size_t(reader.fileBytes);
    const size_t needed = rle ? (pixelCount + kMaxRunPixels - 1) / kMaxRunPixels * packetBytes
                              : pixelCount * size_t(reader.fileBytes);
    if (needed > remaining) {
        return Refuse("pixel data past the end of the file");
    }

    uint8_t* pixels = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_NEW, outBytes, 4, "new"));
    const uint8_t* in = file + at;
    const uint8_t* end = file + size;
    const bool topFirst = (descriptor & kDescTopFirst) != 0;
    const bool rightToLeft = (descriptor & kDescRightToLeft) != 0;
    const size_t fileBytes = size_t(reader.fileBytes);

    // Stored pixels come in file order; each becomes the next image pixel
    // (x, y), bottom row first.
    size_t row = 0, column = 0;
    auto next = [&]() {
        const size_t y = topFirst ? height - 1 - row : row;
        const size_t x = rightToLeft ? width - 1 - column : column;
        if (++column == width) {
            column = 0;
            ++row;
        }
        return pixels + (y * width + x) * size_t(reader.outBytes);
    };

    const char* failure = nullptr;
    size_t n = 0;
    while (n < pixelCount && failure == nullptr) {
        if (!rle) {
            if (!reader.Convert(in, next())) failure = "colour index outside the colour map";
            in += fileBytes;
            ++n;
            continue;
        }
        if (end - in < 1) {
            failure = "run-length data ends early";
            break;
        }
        const uint8_t header = *in++;
        const size_t count = size_t(header & 0x7F) + 1;
        const bool repeat = (header & 0x80) != 0;
        if (count > pixelCount - n) {
            failure = "run-length packet runs past the end of the image";
            break;
        }
        const size_t packetData = repeat ? fileBytes : count * fileBytes;
        if (size_t(end - in) < packetData) {
            failure = "run-length data ends early";
            break;
        }
        for (size_t i = 0; i < count; ++i) {
            if (!reader.Convert(repeat ? in : in + i * fileBytes, next())) {
                failure = "colour index outside the colour map";
                break;
            }
        }
        in += packetData;
        n += count;
    }
    if (failure != nullptr) {
        KIV_Memory::Global().Free(pixels);
        return Refuse(failure);
    }

    image->m_width = int32_t(width);
    image->m_height = int32_t(height);
    image->m_format = format;
    image->m_flags = 0;
    image->m_pixels = pixels;
    GFX_ImageLayout(image, 0);
    return true;
}

void GFX_FreeImagePixels(GFX_Image* image) {
    if (image == nullptr || image->m_pixels == nullptr) return;
    KIV_Memory::Global().Free(image->m_pixels);
    image->m_pixels = nullptr;
}

bool GFX_LoadTGAFile(const char* name, GFX_Image* image) {
    if (image == nullptr) return false;
    std::memset(image, 0, sizeof(*image));
    image->m_format = GFX_PF_NONE;
    FS_File file;
    if (name == nullptr || !FS_OpenRead(&file, name)) return false;
    const uint32_t size = FS_GetFileSize(&file);
    if (size == 0xFFFFFFFFu || size < kHeaderSize) {
        FS_Close(&file);
        return false;
    }
    if (size > kMaxFileSize) {
        FS_Close(&file);
        return Refuse("file too large");
    }
    uint8_t* bytes = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(KIV_MEM_NEW, size, 4, "new[]"));
    bool failed = false;
    const uint32_t read = FS_Read(size, bytes, &failed, &file);
    FS_Close(&file);
    const bool parsed = !failed && read == size && GFX_ReadTGA(bytes, size, image);
    KIV_Memory::Global().Free(bytes);
    return parsed;
}

const char* GFX_TextureFileName(const char* name) {
    if (name == nullptr) return nullptr;
    const char* last = name;
    for (const char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    return last;
}
