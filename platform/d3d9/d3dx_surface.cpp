/*
 * Converts images between plain and DXT pixel formats and resizes them on the way.
 * D3DX_LoadSurface checks both surfaces, then either copies the rows untouched or runs three
 * steps: Decode fills an Image of floating-point RGBA, Resample changes its size and Encode writes
 * it out. Decode and Encode pass single pixels to DecodePixel and EncodePixel, and 4 by 4 blocks
 * to DecodeBlock and EncodeBlock. Colour inside an Image is not multiplied by alpha, so the DXT2
 * and DXT4 scaling is undone on the way in and redone on the way out. No state is kept between
 * calls.
 */
#include "platform/d3d9/d3dx_surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// Channels run from 0 to 1. Resampling weights can push a sum slightly past 1 through rounding,
// which Quantise clamps away on output.
struct Rgba {
    float r, g, b, a;
};

// Images larger than this on either side are refused: no surface of ours is
// anywhere near it, and it keeps every size product far from overflow.
constexpr int kMaxEdge = 1 << 15;
// Conversion holds the image as 16 bytes per pixel, so images of more pixels
// than this (1 GiB of them) are refused rather than allocated.
constexpr int64_t kMaxPixels = int64_t(8192) * 8192;

// Rounds to the nearest step by adding a half before the cast cuts off the fraction. With max 31,
// 0.5 gives 15.5 + 0.5 = 16, and 1.0 gives 31.5, which is cut to 31.
uint32_t Quantise(float value, uint32_t max) {
    const float scaled = std::clamp(value, 0.0f, 1.0f) * float(max) + 0.5f;
    return std::min(uint32_t(scaled), max);
}

// Dividing by max rather than shifting bits makes the top step exactly 1.0, so full intensity
// stays full when a channel changes width.
float Expand(uint32_t value, uint32_t max) {
    return float(value) / float(max);
}

// The weights add up to 1, so a grey pixel keeps its level when it is written as luminance.
float Luminance(const Rgba& c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

// Joins the bytes low to high, so the result does not depend on the host's byte order and p needs
// no alignment.
uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void Store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---- uncompressed pixels ---------------------------------------------------

Rgba DecodePixel(D3D9_FORMAT format, const uint8_t* p) {
    // Formats are named from the top bit down but stored low byte first, so A8R8G8B8 has blue in
    // p[0] and alpha in p[3].
    switch (format) {
        case D3DFMT_A8R8G8B8:
            return {Expand(p[2], 255), Expand(p[1], 255), Expand(p[0], 255), Expand(p[3], 255)};
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
            return {Expand(p[2], 255), Expand(p[1], 255), Expand(p[0], 255), 1.0f};
        case D3DFMT_R5G6B5: {
            const uint32_t v = Load16(p);
            return {Expand(v >> 11 & 31, 31), Expand(v >> 5 & 63, 63), Expand(v & 31, 31), 1.0f};
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            const uint32_t v = Load16(p);
            // A single alpha bit is already 0 or 1 and needs no Expand.
            const float a = format == D3DFMT_X1R5G5B5 ? 1.0f : float(v >> 15);
            return {Expand(v >> 10 & 31, 31), Expand(v >> 5 & 31, 31), Expand(v & 31, 31), a};
        }
        case D3DFMT_A4R4G4B4: {
            const uint32_t v = Load16(p);
            return {Expand(v >> 8 & 15, 15), Expand(v >> 4 & 15, 15), Expand(v & 15, 15),
                    Expand(v >> 12, 15)};
        }
        case D3DFMT_A8:
            return {0.0f, 0.0f, 0.0f, Expand(p[0], 255)};
        case D3DFMT_L8: {
            const float l = Expand(p[0], 255);
            return {l, l, l, 1.0f};
        }
        case D3DFMT_A8L8: {
            const float l = Expand(p[0], 255);
            return {l, l, l, Expand(p[1], 255)};
        }
        case D3DFMT_A4L4: {
            const float l = Expand(p[0] & 15u, 15);
            return {l, l, l, Expand(uint32_t(p[0]) >> 4, 15)};
        }
        default:
            return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// Must keep the same bit layout as DecodePixel. Formats without alpha drop it without blending, so
// a transparent red pixel becomes plain red in R5G6B5.
void EncodePixel(D3D9_FORMAT format, const Rgba& c, uint8_t* p) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            p[0] = uint8_t(Quantise(c.b, 255));
            p[1] = uint8_t(Quantise(c.g, 255));
            p[2] = uint8_t(Quantise(c.r, 255));
            p[3] = format == D3DFMT_X8R8G8B8 ? 255 : uint8_t(Quantise(c.a, 255));
            break;
        case D3DFMT_R8G8B8:
            p[0] = uint8_t(Quantise(c.b, 255));
            p[1] = uint8_t(Quantise(c.g, 255));
            p[2] = uint8_t(Quantise(c.r, 255));
            break;
        case D3DFMT_R5G6B5:
            Store16(p, Quantise(c.r, 31) << 11 | Quantise(c.g, 63) << 5 | Quantise(c.b, 31));
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // One-bit alpha switches at a half: 0.5 becomes 1.0 after the rounding step and gives
            // 1, while 0.49 gives 0.
            const uint32_t a = format == D3DFMT_X1R5G5B5 ? 1 : Quantise(c.a, 1);
            Store16(p, a << 15 | Quantise(c.r, 31) << 10 | Quantise(c.g, 31) << 5 | Quantise(c.b, 31));
            break;
        }
        case D3DFMT_A4R4G4B4:
            Store16(p, Quantise(c.a, 15) << 12 | Quantise(c.r, 15) << 8 | Quantise(c.g, 15) << 4 |
                           Quantise(c.b, 15));
            break;
        case D3DFMT_A8:
            p[0] = uint8_t(Quantise(c.a, 255));
            break;
        case D3DFMT_L8:
            p[0] = uint8_t(Quantise(Luminance(c), 255));
            break;
        case D3DFMT_A8L8:
            p[0] = uint8_t(Quantise(Luminance(c), 255));
            p[1] = uint8_t(Quantise(c.a, 255));
            break;
        case D3DFMT_A4L4:
            // Alpha takes the high four bits: white with alpha 1/3 gives 5 << 4 | 15 = 0x5F.
            p[0] = uint8_t(Quantise(c.a, 15) << 4 | Quantise(Luminance(c), 15));
            break;
        default:
            break;
    }
}

// ---- block-compressed pixels ------------------------------------------------

bool IsPremultiplied(D3D9_FORMAT format) {
    return format == D3DFMT_DXT2 || format == D3DFMT_DXT4;
}

// The 8-byte colour half of a block: two 5-6-5 end points and 2-bit indices.
// DXT1 blocks whose first end point is not above the second use three colours
// and transparent black; the other formats always use four colours.
void DecodeColourBlock(const uint8_t* block, bool dxt1, uint8_t out[16][4]) {
    const uint32_t c0 = Load16(block), c1 = Load16(block + 2);
    uint32_t palette[4][4];
    for (int e = 0; e < 2; ++e) {
        const uint32_t c = e == 0 ? c0 : c1;
        const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
        // Widens 5 or 6 bits to 8 by repeating the top bits at the bottom, so 31 becomes 248 | 7 =
        // 255 and 0 stays 0.
        palette[e][0] = r << 3 | r >> 2;
        palette[e][1] = g << 2 | g >> 4;
        palette[e][2] = b << 3 | b >> 2;
        palette[e][3] = 255;
    }
    // The end points are compared as raw 16-bit numbers. Equal ones count as three-colour in DXT1,
    // so index 3 is transparent there while the other three entries are the same colour.
    const bool fourColours = !dxt1 || c0 > c1;
    for (int k = 0; k < 3; ++k) {
        if (fourColours) {
            // Entry 2 lies a third of the way from the first end point to the second and entry 3
            // two thirds: 255 and 0 give 170 and 85.
            palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
        } else {
            palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
            palette[3][k] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = fourColours ? 255 : 0;
    // Each byte holds one row of four pixels, and the leftmost pixel has the lowest two bits.
    const uint32_t indices =
        uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i) {
        const uint32_t* c = palette[indices >> (2 * i) & 3];
        for (int k = 0; k < 4; ++k) out[i][k] = uint8_t(c[k]);
    }
}

// DXT2 and DXT3: sixteen explicit 4-bit alphas.
void DecodeExplicitAlpha(const uint8_t* block, uint8_t out[16][4]) {
    for (int i = 0; i < 16; ++i) {
        const uint32_t a = (block[i / 2] >> (4 * (i & 1))) & 15;
        // 15 * 17 = 255, so four bits spread evenly over the whole 8-bit range; 8 becomes 136.
        out[i][3] = uint8_t(a * 17);
    }
}

void EncodeExplicitAlpha(const uint8_t pixels[16][4], uint8_t* block) {
    // The loop ORs two pixels into each byte, so the bytes must start at zero.
    std::memset(block, 0, 8);
    for (int i = 0; i < 16; ++i) {
        // Rounds to the nearest of 16 steps: 128 gives (1920 + 127) / 255 = 8, which decodes as
        // 136.
        const uint32_t a = (uint32_t(pixels[i][3]) * 15 + 127) / 255;
        block[i / 2] = uint8_t(block[i / 2] | a << (4 * (i & 1)));
    }
}

// DXT4 and DXT5: two alpha end points and 3-bit indices.
void DecodeInterpolatedAlpha(const uint8_t* block, uint8_t out[16][4]) {
    const uint32_t a0 = block[0], a1 = block[1];
    uint32_t palette[8] = {a0, a1};
    // The order of the end points picks the mode. 255 then 0 gives six steps between them,
    // starting at 218. 0 then 255 gives four, 51, 102, 153 and 204, with exact 0 and 255 in the
    // last two entries.
    if (a0 > a1) {
        for (uint32_t i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (uint32_t i = 1; i < 5; ++i) palette[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    // The 3-bit indices straddle byte borders, so all 48 bits are gathered into one number before
    // they are cut up.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = uint8_t(palette[bits >> (3 * i) & 7]);
}

void DecodeBlock(D3D9_FORMAT format, const uint8_t* block, uint8_t out[16][4]) {
    if (format == D3DFMT_DXT1) {
        DecodeColourBlock(block, true, out);
        return;
    }
    // Outside DXT1 the alpha half comes first and colour starts at byte 8. Colour must be decoded
    // first, because it sets every alpha to 255 and the alpha half then replaces that.
    DecodeColourBlock(block + 8, false, out);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
        DecodeExplicitAlpha(block, out);
    else
        DecodeInterpolatedAlpha(block, out);
}

// Overwrites the alpha in pixels for DXT1, DXT2 and DXT3, so the caller must pass a scratch copy.
// DXT1 always comes out opaque, whatever alpha the source had.
void EncodeBlock(D3D9_FORMAT format, uint8_t pixels[16][4], uint8_t* block) {
    if (format == D3DFMT_DXT1) {
        // The colour encoder needs a constant alpha when it is told to ignore it.
        for (int i = 0; i < 16; ++i) pixels[i][3] = 255;
        stb_compress_dxt_block(block, &pixels[0][0], 0, STB_DXT_HIGHQUAL);
        return;
    }
    if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5) {
        stb_compress_dxt_block(block, &pixels[0][0], 1, STB_DXT_HIGHQUAL);
        return;
    }
    // Alpha has to be stored before the loop below sets it to 255 for the colour encoder.
    EncodeExplicitAlpha(pixels, block);
    for (int i = 0; i < 16; ++i) pixels[i][3] = 255;
    stb_compress_dxt_block(block + 8, &pixels[0][0], 0, STB_DXT_HIGHQUAL);
}

// ---- whole images ----------------------------------------------------------

struct Image {
    // Rows follow each other without padding. Whoever sets the size must also size pixels to width
    // * height, as At checks nothing.
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
    Rgba& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Widening both factors first keeps a large row times pitch from overflowing int and lets a
// negative pitch step backwards.
const uint8_t* RowAt(const void* base, int pitch, int row) {
    return static_cast<const uint8_t*>(base) + ptrdiff_t(row) * ptrdiff_t(pitch);
}

// The image must come in with its size set and its pixels allocated.
void Decode(D3D9_FORMAT format, const void* src, int pitch, Image& image) {
    if (D3D9_FormatIsCompressed(format)) {
        const int blockBytes = D3D9_FormatBytesPerBlock(format);
        const bool premultiplied = IsPremultiplied(format);
        // The test rounds up to whole blocks, so an image 5 pixels high reads two rows of them.
        for (int by = 0; by * 4 < image.height; ++by) {
            const uint8_t* row = RowAt(src, pitch, by);
            for (int bx = 0; bx * 4 < image.width; ++bx) {
                uint8_t texels[16][4];
                DecodeBlock(format, row + bx * blockBytes, texels);
                for (int i = 0; i < 16; ++i) {
                    const int x = bx * 4 + (i & 3), y = by * 4 + i / 4;
                    // Blocks are stored whole even where the image is not: a 2 by 2 mip level
                    // keeps 4 of the 16 texels.
                    if (x >= image.width || y >= image.height) continue;
                    Rgba c = {Expand(texels[i][0], 255), Expand(texels[i][1], 255), Expand(texels[i][2], 255),
                              Expand(texels[i][3], 255)};
                    // Zero alpha cannot be divided out, so such a pixel keeps its stored colour.
                    // Block compression can leave colour slightly above alpha, for example 0.52 /
                    // 0.5 = 1.04, hence the cap at 1.
                    if (premultiplied && c.a > 0.0f) {
                        c.r = std::min(c.r / c.a, 1.0f);
                        c.g = std::min(c.g / c.a, 1.0f);
                        c.b = std::min(c.b / c.a, 1.0f);
                    }
                    image.At(x, y) = c;
                }
            }
        }
        return;
    }
    const int bytes = D3D9_FormatBytesPerBlock(format);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = RowAt(src, pitch, y);
        for (int x = 0; x < image.width; ++x) image.At(x, y) = DecodePixel(format, row + x * bytes);
    }
}

void Encode(D3D9_FORMAT format, const Image& image, void* dst, int pitch) {
    if (D3D9_FormatIsCompressed(format)) {
        const int blockBytes = D3D9_FormatBytesPerBlock(format);
        const bool premultiplied = IsPremultiplied(format);
        for (int by = 0; by * 4 < image.height; ++by) {
            uint8_t* row = const_cast<uint8_t*>(RowAt(dst, pitch, by));
            for (int bx = 0; bx * 4 < image.width; ++bx) {
                // Blocks that hang over the edge repeat the edge pixels, which
                // keeps the end points fitted to the pixels that are shown.
                uint8_t texels[16][4];
                for (int i = 0; i < 16; ++i) {
                    const int x = std::min(bx * 4 + (i & 3), image.width - 1);
                    const int y = std::min(by * 4 + i / 4, image.height - 1);
                    const Rgba& c = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
                    const float scale = premultiplied ? std::clamp(c.a, 0.0f, 1.0f) : 1.0f;
                    texels[i][0] = uint8_t(Quantise(c.r * scale, 255));
                    texels[i][1] = uint8_t(Quantise(c.g * scale, 255));
                    texels[i][2] = uint8_t(Quantise(c.b * scale, 255));
                    texels[i][3] = uint8_t(Quantise(c.a, 255));
                }
                EncodeBlock(format, texels, row + bx * blockBytes);
            }
        }
        return;
    }
    const int bytes = D3D9_FormatBytesPerBlock(format);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* row = const_cast<uint8_t*>(RowAt(dst, pitch, y));
        for (int x = 0; x < image.width; ++x)
            EncodePixel(format, image.pixels[size_t(y) * size_t(image.width) + size_t(x)], row + x * bytes);
    }
}

// The source pixels that each destination pixel covers along one axis, with
// the share of the destination pixel that each covers. Shrinking by a whole
// factor averages that many pixels; growing picks the covering pixel.
struct Taps {
    // The taps of pixel i run from first[i] up to, but not including, first[i + 1].
    std::vector<int> first;  // per destination pixel, index into the two lists; one extra at the end
    std::vector<int> index;
    std::vector<float> weight;
};

// For 3 pixels into 2 the scale is 1.5. Pixel 0 covers 0 to 1.5 and takes source 0 at 1 / 1.5 =
// 0.667 and source 1 at 0.333; pixel 1 takes source 1 at 0.333 and source 2 at 0.667. The weights
// of a pixel add up to 1, apart from rounding, so flat areas keep their colour.
Taps MakeTaps(int srcCount, int dstCount) {
    Taps taps;
    taps.first.reserve(size_t(dstCount) + 1);
    const double scale = double(srcCount) / double(dstCount);
    for (int i = 0; i < dstCount; ++i) {
        taps.first.push_back(int(taps.index.size()));
        const double lo = i * scale, hi = (i + 1) * scale;
        const int begin = int(std::floor(lo));
        // Rounding can put hi just past srcCount, and ceil would then name a pixel beyond the end.
        const int end = std::min(int(std::ceil(hi)), srcCount);
        for (int s = begin; s < end; ++s) {
            const double cover = std::min(hi, double(s + 1)) - std::max(lo, double(s));
            if (cover <= 0.0) continue;
            taps.index.push_back(s);
            taps.weight.push_back(float(cover / scale));
        }
    }
    taps.first.push_back(int(taps.index.size()));
    return taps;
}

// Two one-dimensional passes need far fewer reads than one pass over the full area under each
// pixel. The images src, wide and out are alive together, so the peak is up to three times the
// memory of one.
Image Resample(const Image& src, int width, int height) {
    const Taps across = MakeTaps(src.width, width);
    const Taps down = MakeTaps(src.height, height);
    Image wide;
    wide.width = width;
    wide.height = src.height;
    wide.pixels.assign(size_t(width) * size_t(src.height), Rgba{0, 0, 0, 0});
    for (int y = 0; y < src.height; ++y) {
        const Rgba* in = &src.pixels[size_t(y) * size_t(src.width)];
        for (int x = 0; x < width; ++x) {
            Rgba sum = {0, 0, 0, 0};
            for (int t = across.first[size_t(x)]; t < across.first[size_t(x) + 1]; ++t) {
                const Rgba& c = in[across.index[size_t(t)]];
                const float w = across.weight[size_t(t)];
                sum.r += c.r * w;
                sum.g += c.g * w;
                sum.b += c.b * w;
                sum.a += c.a * w;
            }
            wide.At(x, y) = sum;
        }
    }
    Image out;
    out.width = width;
    out.height = height;
    // The pass below adds weighted rows into out, so it relies on these zeros.
    out.pixels.assign(size_t(width) * size_t(height), Rgba{0, 0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int t = down.first[size_t(y)]; t < down.first[size_t(y) + 1]; ++t) {
            const Rgba* in = &wide.pixels[size_t(down.index[size_t(t)]) * size_t(width)];
            const float w = down.weight[size_t(t)];
            for (int x = 0; x < width; ++x) {
                Rgba& o = out.At(x, y);
                o.r += in[x].r * w;
                o.g += in[x].g * w;
                o.b += in[x].b * w;
                o.a += in[x].a * w;
            }
        }
    }
    return out;
}

// The format test comes first so that D3D9_FormatPitch is asked only about a convertible format
// and a positive width.
bool SurfaceIsUsable(D3D9_FORMAT format, const void* pixels, int pitch, int width, int height) {
    if (!D3DX_IsConvertibleFormat(format) || pixels == nullptr) return false;
    if (width <= 0 || height <= 0 || width > kMaxEdge || height > kMaxEdge) return false;
    if (int64_t(width) * height > kMaxPixels) return false;
    // Widening before the negation keeps the lowest int value from overflowing.
    const int64_t magnitude = pitch < 0 ? -int64_t(pitch) : int64_t(pitch);
    return magnitude >= int64_t(D3D9_FormatPitch(format, width));
}

}  // namespace

bool D3DX_IsConvertibleFormat(D3D9_FORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_L8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return true;
        default:
            return false;
    }
}

// No byte of dst is written before every check has passed, so a false answer leaves it as it was.
// A conversion reads the whole source before its first write, so there the two surfaces may
// overlap.
bool D3DX_LoadSurface(D3D9_FORMAT dstFormat, void* dst, int dstPitch, int dstWidth, int dstHeight,
                      D3D9_FORMAT srcFormat, const void* src, int srcPitch, int srcWidth, int srcHeight) {
    if (!SurfaceIsUsable(dstFormat, dst, dstPitch, dstWidth, dstHeight)) return false;
    if (!SurfaceIsUsable(srcFormat, src, srcPitch, srcWidth, srcHeight)) return false;

    // Same format and size: copy the rows (rows of blocks) as they are, which
    // also keeps compressed data from being compressed a second time.
    if (dstFormat == srcFormat && dstWidth == srcWidth && dstHeight == srcHeight) {
        const size_t rowBytes = D3D9_FormatPitch(srcFormat, srcWidth);
        const int rows = int(D3D9_FormatRowCount(srcFormat, srcHeight));
        // The two pitches may differ and may exceed the row, so rows are copied one by one and
        // padding in dst is left alone.
        for (int y = 0; y < rows; ++y)
            std::memmove(const_cast<uint8_t*>(RowAt(dst, dstPitch, y)), RowAt(src, srcPitch, y), rowBytes);
        return true;
    }

    // Resampling goes across first, through an image of the destination's
    // width and the source's height.
    if (int64_t(dstWidth) * srcHeight > kMaxPixels) return false;

    Image image;
    image.width = srcWidth;
    image.height = srcHeight;
    image.pixels.assign(size_t(srcWidth) * size_t(srcHeight), Rgba{0, 0, 0, 0});
    Decode(srcFormat, src, srcPitch, image);
    if (dstWidth != srcWidth || dstHeight != srcHeight) image = Resample(image, dstWidth, dstHeight);
    Encode(dstFormat, image, dst, dstPitch);
    return true;
}
