// GFX_Device: the current bitmap font, text markup, measuring and drawing.
//
// Glyph file ".abc" (little-endian, read whole):
//
//   0   u32  version, 4
//   4   u32  cell height - 1 in page pixels (the line advance is this + 1)
//   8   u32  page width, 12 u32 page height
//   20  u16  first code, 22 u16 last code
//   28  24 bytes per code first..last: float u0, v0, u1, v1 (v from the top),
//       s16 left offset, s16 width - 1, s16 advance
//
// The header's codes are checked against the file's size before any glyph is read.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/gfx/d3d/gfx_format.h"

namespace {

// Loads a bitmap font and turns marked-up text into textured quads. XBFont points m_glyphs into
// the glyph data, and the measuring and drawing code reads its records by character code. Text is
// drawn between BeginText, which opens the writer, and EndText, which flushes it; DrawText does
// nothing without that writer or without glyphs. Measuring and drawing walk the text with the same
// tag parsers, which return the cursor unchanged when the tag is not theirs, and alignment relies
// on both agreeing on widths. Narrow strings are widened into a temporary copy first.
constexpr uint32_t kHeaderBytes = 28;
constexpr uint32_t kGlyphBytes = 24;
constexpr uint32_t kTextVertices = 1024;

// Filled from a record in two copies, 16 bytes of floats and 6 of shorts; the last 2 of the
// record's 24 bytes are not read.
struct Glyph {
    float u0, v0, u1, v1;
    int16_t left, widthMinus1, advance;
};

struct TextVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// DrawGlyph writes these straight into the memory the writer reserves, so padding would shift
// every vertex after the first.
static_assert(sizeof(TextVertex) == 24);

// Folds A to Z only; accented letters and other scripts compare as they are.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// The decimal number after '=' up to '>'.
uint32_t Number(const char16_t* p) {
    // No digits gives 0. The loop stops once the value reaches 100000, so the result is at most
    // 999999 and cannot overflow however long the number is.
    uint32_t v = 0;
    while (*p >= u'0' && *p <= u'9' && v < 100000) v = v * 10 + uint32_t(*p++ - u'0');
    return v;
}

// The tag's end: past its '>', or the text's end when it has none.
const char16_t* PastTag(const char16_t* p) {
    while (*p != 0 && *p != u'>') ++p;
    return *p == u'>' ? p + 1 : p;
}

}  // namespace

// On success out->glyphs points into data, which must therefore outlive it. On failure out is
// untouched and error points to a text that stays valid after the return, though the formatted one
// is overwritten by the next such failure.
bool GFX_ReadGlyphFile(const void* data, uint32_t size, GFX_GlyphFile* out, const char** error) {
    static char message[96];
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t version = 0;
    // With fewer than 4 bytes the version stays 0 and the test below refuses the file.
    if (bytes != nullptr && size >= 4) std::memcpy(&version, bytes, 4);
    if (version != 4 || size < kHeaderBytes) {
        *error = "XBFont: Incorrect version number on font file!\n";
        return false;
    }
    uint16_t first, last;
    std::memcpy(&first, bytes + 20, 2);
    std::memcpy(&last, bytes + 22, 2);
    // Codes 32 to 126 are 95 records, so such a file needs 28 + 95 * 24 = 2308 bytes. The 64-bit
    // sum cannot wrap, and this test is what lets later code index any code from first to last.
    if (first > last || kHeaderBytes + (uint64_t(last) - first + 1) * kGlyphBytes > size) {
        std::snprintf(message, sizeof(message), "XBFont: the glyph file is shorter than its codes %u to %u\n",
                      unsigned(first), unsigned(last));
        *error = message;
        return false;
    }
    std::memcpy(&out->cellHeightMinus1, bytes + 4, 4);
    std::memcpy(&out->pageWidth, bytes + 8, 4);
    std::memcpy(&out->pageHeight, bytes + 12, 4);
    out->first = first;
    out->last = last;
    out->glyphs = bytes + kHeaderBytes;
    return true;
}

// ---------------------------------------------------------------------------------------
// Loading

void GFX_Device::CreateTextBuffers() {
    if (m_textBuffer == nullptr) {
        m_textBuffer = CreatePrimBuffer(0, kTextVertices, false);
        if (m_textBuffer == nullptr) return;
    }
    if (m_textMaterial == nullptr) {
        m_textMaterial = CreateMaterial();
        // A font loaded before the material existed is picked up here; one loaded afterwards is
        // set by XBFont.
        m_textMaterial->SetFlags(GFX_TEXT_FLAGS, 0, m_fontPage);
    }
    m_textBuffer->SetMaterial(m_textMaterial);
}

void GFX_Device::ReleaseFont() {
    // Only the page loaded from disk belongs to the device. A preloaded page is the caller's and
    // is merely forgotten.
    if (m_fontPage == &m_ownFontPage) ReleaseTexture(&m_ownFontPage, false);
    if (m_fontDataOwned && m_fontData != nullptr) KIV_Memory::Global().Free(m_fontData);
    m_fontData = nullptr;
    m_fontDataOwned = false;
    m_fontPage = nullptr;
    // The glyphs lie inside the font data, so this pointer must go when the data does.
    m_glyphs = nullptr;
    m_cellHeightMinus1 = m_pageWidth = m_pageHeight = 0;
    // First above last is an empty range: each code is either below 1 or above 0, so none passes
    // the range tests.
    m_firstCode = 1;
    m_lastCode = 0;
    if (m_textMaterial != nullptr) m_textMaterial->SetFlags(GFX_TEXT_FLAGS, 0, nullptr);
}

// Preloaded data wins over a name and is used in place, so it must stay valid until the font is
// released. A name loads name.abc and name.tga. The old font is gone even when the new one fails.
bool GFX_Device::XBFont(const GFX_FontData* preloaded, const char* name) {
    ReleaseFont();
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    GFX_Texture* page = nullptr;
    if (preloaded != nullptr) {
        data = static_cast<const uint8_t*>(preloaded->glyphs);
        size = preloaded->glyphSize;
        page = preloaded->page;
    } else if (name != nullptr) {
        char path[FS_MAX_PATH];
        std::snprintf(path, sizeof(path), "%s.abc", name);
        FS_File file;
        if (!FS_OpenRead(&file, path)) {
            KIV_DebugPrint("Font: Unable to open '%s'\n", path);
            return false;
        }
        size = FS_GetFileSize(&file);
        // An empty file still asks for one byte, so a null block can only mean that the allocation
        // failed.
        auto* block = static_cast<uint8_t*>(KIV_Memory::Global().Alloc(0, size > 0 ? size : 1, 4, "font"));
        bool failed = false;
        if (block == nullptr || FS_Read(size, block, &failed, &file) != size || failed) {
            FS_Close(&file);
            if (block != nullptr) KIV_Memory::Global().Free(block);
            return false;
        }
        FS_Close(&file);
        // Handed to the device before the page is loaded, so if the page fails the next
        // ReleaseFont still frees the block.
        m_fontData = block;
        m_fontDataOwned = true;
        data = block;
        std::snprintf(m_ownFontName, sizeof(m_ownFontName), "%s.tga", name);
        std::memset(&m_ownFontPage, 0, sizeof(m_ownFontPage));
        m_ownFontPage.name = m_ownFontName;
        m_ownFontPage.flags = GFX_TEX_FROM_DISK;
        m_ownFontPage.sourceFormat = m_ownFontPage.deviceFormat = GFX_PF_NONE;
        m_fontPage = &m_ownFontPage;
        CreateTexture(&m_ownFontPage);
        // Both flags must be set after the call, otherwise the page did not come from its file and
        // the font is refused. The glyphs are not set at this point, so no text is drawn.
        if ((m_ownFontPage.flags & (GFX_TEX_CREATED | GFX_TEX_FROM_DISK)) !=
            (GFX_TEX_CREATED | GFX_TEX_FROM_DISK))
            return false;
        page = &m_ownFontPage;
    }
    if (data == nullptr) return false;
    GFX_GlyphFile file;
    const char* error = nullptr;
    if (GFX_ReadGlyphFile(data, size, &file, &error)) {
        m_cellHeightMinus1 = file.cellHeightMinus1;
        m_pageWidth = file.pageWidth;
        m_pageHeight = file.pageHeight;
        m_firstCode = file.first;
        m_lastCode = file.last;
        m_glyphs = file.glyphs;
    } else {
        KIV_DebugPrint("%s", error);  // no glyph is drawn until another font loads
    }
    m_fontPage = page;
    if (m_textMaterial != nullptr) m_textMaterial->SetFlags(GFX_TEXT_FLAGS, 0, page);
    return true;
}

// ---------------------------------------------------------------------------------------
// Markup

bool GFX_Device::IsTagStart(const char16_t* text) {
    return text != nullptr && *text == u'<';
}

// A prefix test that ignores case, so "<BR>next" matches "<br>". It stops at the end of the text
// and never reads past the terminator.
bool GFX_Device::TagEquals(const char16_t* text, const char* tag) {
    if (text == nullptr || tag == nullptr) return false;
    for (; *tag != '\0'; ++tag, ++text)
        if (*text == 0 || Lower(*text) != Lower(char16_t(uint8_t(*tag)))) return false;
    return true;
}

bool GFX_Device::IsBreakTag(const char16_t* text) {
    return TagEquals(text, "<br>");
}

const char16_t* GFX_Device::SkipTag(const char16_t* cursor) {
    return PastTag(cursor);
}

// An opening tag is exactly 12 characters, 5 of "<rgb=", 6 digits and the '>', and its colour gets
// a top byte of FF. The closing tag restores the default colour, not that of an enclosing tag.
const char16_t* GFX_Device::ParseColourTag(const char16_t* cursor, uint32_t defaultColour, uint32_t* colour) {
    if (TagEquals(cursor, "</rgb>")) {
        *colour = defaultColour;
        return cursor + 6;
    }
    if (!TagEquals(cursor, "<rgb=")) return cursor;
    // Exactly six hexadecimal digits, then '>': anything else is no colour.
    if (!GFX_IsHexColour(cursor + 5) || cursor[11] != u'>') return cursor;
    *colour = 0xFF000000u | GFX_ReadHexColour(cursor + 5);
    return cursor + 12;
}

// Tabs are absolute columns counted in widths of 'W' from the line's start. With a W 8 wide,
// <tab=10> puts x at lineStart + 80, even if the pen was already further along.
const char16_t* GFX_Device::ParseTabTag(const char16_t* cursor, float* x, float lineStart, float scaleX) {
    if (!TagEquals(cursor, "<tab=")) return cursor;
    float w = 0.0f, h = 0.0f;
    MeasureChar(&w, &h, u'W', scaleX, 1.0f);
    *x = lineStart + float(Number(cursor + 5)) * w;
    return PastTag(cursor);
}

// States the line's width in units of 'W'. Only MeasureText uses it; DrawText passes over the tag
// like an unknown one.
const char16_t* GFX_Device::ParseLineTag(const char16_t* cursor, float* width, float scaleX) {
    if (!TagEquals(cursor, "<ll=")) return cursor;
    float w = 0.0f, h = 0.0f;
    MeasureChar(&w, &h, u'W', scaleX, 1.0f);
    *width = float(Number(cursor + 4)) * w;
    return PastTag(cursor);
}

// A shown block loses only its opening tag here, so its content is parsed as usual and its closing
// tag is passed over when met. A hidden block is skipped whole, and one that is never closed hides
// the rest of the text.
const char16_t* GFX_Device::ParseBlockTag(const char16_t* cursor, uint32_t flags) {
    const bool shortForm = (flags & GFX_TEXT_SHORT) != 0;
    // Null means that the cursor is not at this tag, which lets the two forms be tried in turn.
    auto block = [&](const char* open, const char* close, bool hide) -> const char16_t* {
        if (!TagEquals(cursor, open)) return nullptr;
        const char16_t* p = cursor + std::strlen(open);
        if (!hide) return p;
        while (*p != 0 && !TagEquals(p, close)) ++p;
        return *p != 0 ? p + std::strlen(close) : p;
    };
    if (const char16_t* p = block("<long>", "</long>", shortForm)) return p;
    if (const char16_t* p = block("<short>", "</short>", !shortForm)) return p;
    if (TagEquals(cursor, "</long>")) return cursor + 7;
    if (TagEquals(cursor, "</short>")) return cursor + 8;
    return cursor;
}

// Stops at the line break without consuming it, so the caller's own loop handles the new line.
// Breaks inside a hidden block do not count.
const char16_t* GFX_Device::SkipLine(const char16_t* cursor, uint32_t flags) {
    while (*cursor != 0 && *cursor != u'\n') {
        if (!(flags & GFX_TEXT_PLAIN) && IsTagStart(cursor)) {
            if (IsBreakTag(cursor)) break;
            const char16_t* next = ParseBlockTag(cursor, flags);
            cursor = next != cursor ? next : PastTag(cursor);
            continue;
        }
        ++cursor;
    }
    return cursor;
}

// ---------------------------------------------------------------------------------------
// Measuring

int GFX_Device::MeasureChar(float* width, float* height, char16_t c, float scaleX, float scaleY) {
    // A result of 1 leaves width and height as they were, so callers set them to 0 first.
    if (c == 0 || width == nullptr || height == nullptr || m_glyphs == nullptr) return 1;
    *height = scaleY * float(m_cellHeightMinus1 + 1);
    // Tested before the range, so the line height is available even if the font has no glyph for
    // this code.
    if (c == u'\n') {
        *width = 0.0f;
    } else if (c < m_firstCode || c > m_lastCode) {
        *width = *height = 0.0f;
    } else {
        // The width is left offset plus advance, the same step DrawGlyph moves the pen by; if the
        // two differed, aligned text would drift.
        const uint8_t* g = m_glyphs + size_t(c - m_firstCode) * kGlyphBytes;
        int16_t left, advance;
        std::memcpy(&left, g + 16, 2);
        std::memcpy(&advance, g + 20, 2);
        *width = float(left + advance) * scaleX;
    }
    return 0;
}

// Returns the widest line and the height of all lines. With a line height of 10, "AB\nC" is 20
// high, and a trailing break adds a line too. With oneLine set it stops at the first break. The
// limit counts characters of the text, markup included, and 0 means none.
int GFX_Device::MeasureText(float* width, float* height, const char16_t* text, float scaleX, float scaleY,
                            bool oneLine, uint32_t limit, uint32_t flags) {
    if (width == nullptr || height == nullptr) return 1;
    *width = *height = 0.0f;
    float lineHeight = 0.0f, ignored = 0.0f;
    if (text == nullptr || MeasureChar(&ignored, &lineHeight, u'\n', scaleX, scaleY) != 0) return 1;
    const char16_t* end = limit != 0 ? text + limit : nullptr;
    float x = 0.0f, running = lineHeight, widest = 0.0f, tallest = lineHeight;
    const char16_t* p = text;
    while (*p != 0 && (end == nullptr || p < end)) {
        char16_t c = *p;
        if (!(flags & GFX_TEXT_PLAIN) && IsTagStart(p)) {
            if (IsBreakTag(p)) {
                c = u'\n';
                p += 4;
            } else {
                float lineWidth = 0.0f;
                const char16_t* next = ParseLineTag(p, &lineWidth, scaleX);
                if (next != p) {
                    // The stated width stands in for the line's own: the rest of the line is
                    // skipped unmeasured, and only text before the tag can make it wider.
                    x = lineWidth;
                    if (x > widest) widest = x;
                    p = SkipLine(next, flags);
                    continue;
                }
                // Measuring starts each line at 0, so tabs here are relative to the same line
                // start that DrawText passes in.
                next = ParseTabTag(p, &x, 0.0f, scaleX);
                if (next == p) next = ParseBlockTag(p, flags);
                p = next != p ? next : PastTag(p);
                if (x > widest) widest = x;
                continue;
            }
        } else {
            ++p;
        }
        if (c == u'\n') {
            if (oneLine) break;
            x = 0.0f;
            running += lineHeight;
            if (running > tallest) tallest = running;
            continue;
        }
        float w = 0.0f, h = 0.0f;
        MeasureChar(&w, &h, c, scaleX, scaleY);
        x += w;
        if (x > widest) widest = x;
    }
    *width = widest;
    *height = tallest;
    return 0;
}

namespace {
// A wide copy of a narrow text (no code-page conversion), of at most limit characters when given.
char16_t* Widen(const char* text, uint32_t limit) {
    // Measures the whole string even when a limit is given, so the text must be terminated.
    size_t length = std::strlen(text);
    if (limit != 0 && limit < length) length = limit;  // a limit past the end reads no further
    auto* wide = static_cast<char16_t*>(KIV_Memory::Global().Alloc(0, length * 2 + 2, 2, "a_to_s"));
    if (wide == nullptr) return nullptr;
    // Going through uint8_t keeps bytes above 127 positive: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < length; ++i) wide[i] = char16_t(uint8_t(text[i]));
    wide[length] = 0;
    return wide;
}
}  // namespace

int GFX_Device::MeasureTextNarrow(float* width, float* height, const char* text, float scaleX, float scaleY,
                                  bool oneLine, uint32_t limit, uint32_t flags) {
    // Lets MeasureText give its usual answer to null text, with both sizes set to 0 and a result
    // of 1.
    if (text == nullptr) return MeasureText(width, height, nullptr, scaleX, scaleY, oneLine, limit, flags);
    char16_t* wide = Widen(text, limit);
    if (wide == nullptr) return 1;
    // The limit is passed as 0 because the copy has already been cut to length.
    int r = MeasureText(width, height, wide, scaleX, scaleY, oneLine, 0, flags);
    KIV_Memory::Global().Free(wide);
    return r;
}

// ---------------------------------------------------------------------------------------
// Drawing

void GFX_Device::BeginText(uint32_t mode) {
    if (m_textWriter != nullptr || m_textBuffer == nullptr) return;
    m_textMode = mode;
    if (mode == 0) {
        GFX_GetMatrices(this, m_savedTextMatrices);
        GFX_Set2DTransforms(this);
    }
    m_textWriter = m_textBuffer->Begin(0, GFX_PRIM_TRIANGLES, GFX_MODE_LIST);
}

void GFX_Device::EndText() {
    if (m_textWriter == nullptr) return;
    // Flushed before the matrices are put back, so that glyphs still waiting are drawn under the
    // transforms the text was laid out for.
    m_textBuffer->Flush();
    m_textWriter = nullptr;
    if (m_textMode == 0) {
        SetWorld(m_savedTextMatrices[0]);
        SetView(m_savedTextMatrices[1]);
        SetProjection(m_savedTextMatrices[2]);
    }
}

// Moves the pen and writes one quad of 6 vertices, or two with a shadow. A code outside the font
// draws nothing and leaves the pen alone, which matches its measured width of 0.
void GFX_Device::DrawGlyph(uint16_t c, float* x, float y, float z, uint32_t colour, float sx, float sy,
                           float ux, float uy, bool shadow) {
    if (c < m_firstCode || c > m_lastCode || m_glyphs == nullptr) return;
    Glyph g;
    const uint8_t* record = m_glyphs + size_t(c - m_firstCode) * kGlyphBytes;
    std::memcpy(&g.u0, record, 16);
    std::memcpy(&g.left, record + 16, 6);
    float left = *x + float(g.left) * sx;
    float right = left + sx * float(g.widthMinus1 + 1);
    *x += sx * float(g.left + g.advance);
    // The y axis points up, since DrawText lowers y for each new line. The glyph's first row lies
    // at y, held in bottom, and its last row one cell height lower, held in top.
    float top = y - sy * float(m_cellHeightMinus1 + 1);
    float bottom = y;
    // Snapped to whole screen pixels, then half a glyph pixel back.
    auto frac = [](float v) { return v - std::floor(v); };
    if (ux != 0.0f) {
        // With ux 0.5 and left 1.3, left / ux is 2.6, so 0.3 is taken off and left becomes 1.0
        // before the half pixel. Both edges move by the same shift, which keeps the width, and the
        // pen is not rounded, so errors do not add up along a line.
        const float shift = ux * frac(left / ux) + sx * 0.5f;
        left -= shift;
        right -= shift;
    }
    if (uy != 0.0f) {
        const float shift = uy * frac(bottom / uy) + sy * 0.5f;
        bottom -= shift;
        top -= shift;
    }
    const float W = float(m_pageWidth), H = float(m_pageHeight);
    // Scales by (W - 1) / W, so on a page 256 wide a coordinate of 1 becomes 255/256. A page size
    // of 0 would divide by zero and uses the coordinate as it is.
    auto u = [&](float v) { return W > 0.0f ? (W - 1.0f) * v / W : v; };
    auto v = [&](float t) { return H > 0.0f ? 1.0f - (H - 1.0f) * t / H : 1.0f - t; };
    // The page is stored bottom row first: the glyph's top row is at 1 - v0.
    const float u0 = u(g.u0), u1 = u(g.u1), vTop = v(g.v0), vBottom = v(g.v1);
    auto quad = [&](float dx, float dy, uint32_t argb) {
        auto* out = static_cast<TextVertex*>(m_textWriter->Reserve(6));
        if (out == nullptr) return;
        const TextVertex lt{left + dx, bottom + dy, z, argb, u0, vTop},
            rt{right + dx, bottom + dy, z, argb, u1, vTop};
        const TextVertex lb{left + dx, top + dy, z, argb, u0, vBottom},
            rb{right + dx, top + dy, z, argb, u1, vBottom};
        // Two triangles that share the diagonal from lt to rb.
        out[0] = lt;
        out[1] = rb;
        out[2] = lb;
        out[3] = lt;
        out[4] = rt;
        out[5] = rb;
    };
    // Written before the glyph, so the glyph covers it where they overlap. It is opaque black, two
    // units to the right and two down.
    if (shadow) quad(2.0f * ux, -2.0f * uy, 0xFF000000u);
    quad(0.0f, 0.0f, colour);
}

// x and y are both input and output: they return the pen position after the last character, so
// another call can carry on from there. If the text ends in a break, x is still the end of the
// line before it.
void GFX_Device::DrawText(const char16_t* text, uint32_t colour, float* x, float* y, float z, float alignX,
                          float alignY, float scaleX, float scaleY, float unitX, float unitY, uint32_t limit,
                          uint32_t flags) {
    if (text == nullptr || x == nullptr || y == nullptr || m_glyphs == nullptr || m_textWriter == nullptr)
        return;
    if (unitX == 0.0f) unitX = GetTextUnitX();
    if (unitY == 0.0f) unitY = GetTextUnitY();
    // Scales are in glyph pixels, and the units turn those into the coordinates in use; all
    // measuring below takes the combined values.
    const float sx = scaleX * unitX, sy = scaleY * unitY;
    float penX = *x, penY = *y;
    // With alignY 1 the text hangs down from y, with 0 its full height is added so that it stands
    // on y, and 0.5 centres it.
    if (1.0f - alignY != 0.0f) {
        float w = 0.0f, h = 0.0f;
        MeasureText(&w, &h, text, sx, sy, false, limit, flags);
        penY += h * (1.0f - alignY);
    }
    float lineHeight = 0.0f, ignored = 0.0f;
    MeasureChar(&ignored, &lineHeight, u'\n', sx, sy);
    const char16_t* end = limit != 0 ? text + limit : nullptr;
    uint32_t current = colour;
    const bool markup = !(flags & GFX_TEXT_PLAIN);
    const char16_t* p = text;
    bool lineStart = true;
    float startX = penX;
    while (*p != 0 && (end == nullptr || p < end)) {
        if (lineStart) {
            // Each line is aligned by itself from the caller's x: alignX 0 starts there, 0.5
            // centres the line on it and 1 ends it there.
            penX = *x;
            if (alignX != 0.0f) {
                float w = 0.0f, h = 0.0f;
                // The loop condition guarantees p < end, so this is at least 1. That matters
                // because MeasureText would take 0 as no limit.
                const uint32_t left = end != nullptr ? uint32_t(end - p) : 0;
                MeasureText(&w, &h, p, sx, sy, true, left, flags);
                penX -= w * alignX;
            }
            startX = penX;
            lineStart = false;
        }
        char16_t c = *p;
        if (markup && IsTagStart(p)) {
            if (IsBreakTag(p)) {
                c = u'\n';
                p += 4;
            } else {
                uint32_t tagColour = current;
                // The call's own colour is passed as the default, so a closing tag returns to it
                // however many colours were opened.
                const char16_t* next = ParseColourTag(p, colour, &tagColour);
                if (next != p) {
                    // The tag is consumed either way; the flag only keeps it from changing the
                    // colour, as a caller wants for text in a single tint.
                    if (!(flags & GFX_TEXT_NO_COLOUR)) current = tagColour;
                } else {
                    next = ParseTabTag(p, &penX, startX, sx);
                    if (next == p) next = ParseBlockTag(p, flags);
                    // Unknown or malformed tags vanish from the output. A '<' with no '>' after it
                    // swallows the rest of the text, so text with a literal '<' needs
                    // GFX_TEXT_PLAIN.
                    if (next == p) next = PastTag(p);
                }
                p = next;
                continue;
            }
        } else {
            ++p;
        }
        if (c == u'\n') {
            penY -= lineHeight;
            // The new line's start is worked out only when another character follows, so a break
            // at the end of the text measures nothing.
            lineStart = true;
            continue;
        }
        DrawGlyph(c, &penX, penY, z, current, sx, sy, unitX, unitY, (flags & GFX_TEXT_SHADOW) != 0);
    }
    *x = penX;
    *y = penY;
}

void GFX_Device::DrawTextNarrow(const char* text, uint32_t colour, float* x, float* y, float z, float alignX,
                                float alignY, float scaleX, float scaleY, float unitX, float unitY,
                                uint32_t limit, uint32_t flags) {
    if (text == nullptr) return;
    char16_t* wide = Widen(text, limit);
    // If the copy cannot be made, nothing is drawn and x and y keep their values.
    if (wide == nullptr) return;
    DrawText(wide, colour, x, y, z, alignX, alignY, scaleX, scaleY, unitX, unitY, 0, flags);
    KIV_Memory::Global().Free(wide);
}
