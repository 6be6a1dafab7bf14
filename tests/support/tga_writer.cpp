/*
 * Encodes a picture as a TGA file: header, identification and colour map first, then the pixels.
 * The pixels are first turned into byte strings in stored order, so the raw and the run-length
 * path share the same flipping and work on whole pixels.
 */
#include "tests/support/tga_writer.h"

#include "tests/support/little_endian.h"

namespace {

// Little-endian bytes of one stored value.
std::string Value(uint32_t v, int bits) {
    std::string bytes;
    // Rounds up to whole bytes: 15 bits take 2. At 24 bits the top byte of the value, its alpha,
    // is left out.
    const int count = (bits + 7) / 8;
    for (int i = 0; i < count; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    return bytes;
}

}  // namespace

std::string WriteTga(const TgaWriteOptions& options, int width, int height,
                     const std::vector<uint32_t>& pixels) {
    std::string out;
    const bool hasMap = !options.map.empty();
    int alphaBits = options.alphaBits;
    if (alphaBits < 0) alphaBits = options.bitsPerPixel == 32 ? 8 : options.bitsPerPixel == 16 ? 1 : 0;

    // The length has a single byte, so the identification can hold at most 255 characters.
    out.push_back(char(options.id.size()));
    out.push_back(char(hasMap ? 1 : 0));
    out.push_back(char(options.imageType + (options.rle ? 8 : 0)));
    Put16(out, hasMap ? uint32_t(options.mapFirst) : 0);
    Put16(out, uint32_t(options.map.size()));
    out.push_back(char(hasMap ? options.mapEntryBits : 0));
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    out.push_back(char(options.bitsPerPixel));
    // A top-down picture with 8 alpha bits gets 0x28.
    out.push_back(char(alphaBits | (options.rightToLeft ? 0x10 : 0) | (options.topDown ? 0x20 : 0)));
    out += options.id;
    for (uint32_t entry : options.map) out += Value(entry, options.mapEntryBits);

    // Stored order: rows bottom-up unless top-down, columns as the flags say.
    std::vector<std::string> stored;
    for (int r = 0; r < height; ++r) {
        // In a bottom-up file of 3 rows, the first stored row is picture row 2.
        const int y = options.topDown ? r : height - 1 - r;
        for (int c = 0; c < width; ++c) {
            const int x = options.rightToLeft ? width - 1 - c : c;
            stored.push_back(Value(pixels[size_t(y) * size_t(width) + size_t(x)], options.bitsPerPixel));
        }
    }
    if (!options.rle) {
        for (const std::string& p : stored) out += p;
        return out;
    }
    // Runs of two or more equal pixels become repeat packets, the rest literal
    // packets; packets may cross rows.
    size_t i = 0;
    while (i < stored.size()) {
        size_t run = 1;
        while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
        if (run >= 2) {
            // The high bit marks a repeat packet and the low seven bits hold the count less one: 3
            // equal pixels give 0x82, and 128, the longest run, gives 0xFF.
            out.push_back(char(0x80 | (run - 1)));
            out += stored[i];
            i += run;
            continue;
        }
        size_t literal = 1;
        // Stops before the next equal pair, so that it can start a repeat packet: A B C C becomes
        // a literal packet of A and B, then a repeat of C. The first pixel needs no test, as the
        // run check found it unlike its successor.
        while (i + literal < stored.size() && literal < 128 &&
               !(i + literal + 1 < stored.size() && stored[i + literal] == stored[i + literal + 1]))
            ++literal;
        out.push_back(char(literal - 1));
        for (size_t k = 0; k < literal; ++k) out += stored[i + k];
        i += literal;
    }
    return out;
}
