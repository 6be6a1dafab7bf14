/*
 * Decides per line whether bytes are already UTF-8 and re-encodes them when they are not.
 * Win_TextLineToUtf8 runs the validity check over the whole line first; one bad sequence anywhere
 * sends every byte of that line through the Windows-1252 path and AppendUtf8.
 */
#include "platform/win/win_text.h"

#include <cstdint>

namespace {

// Windows-1252 0x80-0x9F. The five bytes the code page leaves unassigned
// keep their C1 code points, as Windows converts them.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the longest form needed, since no value passed in exceeds 0xFFFF. The euro sign
// 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool Win_IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t b = uint8_t(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t c;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;  // a continuation byte first, C0/C1 or F5-FF
        }
        // The lead byte and its extra bytes must all fit: with E2 82 at the end, 2 bytes remain
        // and extra is 2, so the text is rejected before reading past it.
        if (text.size() - i <= size_t(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t n = uint8_t(text[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) return false;
            c = (c << 6) | (n & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, an overlong form, and
        // F4 90 80 80 to 0x110000. Two-byte overlongs are already excluded by starting at C2.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

std::string Win_TextLineToUtf8(std::string_view line) {
    if (Win_IsValidUtf8(line)) return std::string(line);
    std::string out;
    out.reserve(line.size() * 2);
    for (char ch : line) {
        const uint8_t b = uint8_t(ch);
        // Outside 0x80-0x9F a Windows-1252 byte equals its code point, so E9 becomes C3 A9.
        AppendUtf8(b >= 0x80 && b < 0xA0 ? uint32_t(kHigh[b - 0x80]) : uint32_t(b), &out);
    }
    return out;
}
