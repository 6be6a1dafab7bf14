// Bitmap fonts: loading, markup, measuring and drawing.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/kiv_debug.h"
#include "tests/engine/gfx/gfx_draw_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/font_writer.h"
#include "tests/support/tga_writer.h"

namespace {

// Solid glyphs for A-Z: every glyph the whole (white) page, 6 pixels wide
// with an advance of 6, 8 pixels high: text draws as blocks of its colour.
FontFile BlockFont() {
    FontFile f;
    f.pageWidth = f.pageHeight = 16;
    f.first = 'A';
    f.last = 'Z';
    for (int c = 'A'; c <= 'Z'; ++c) f.glyphs.push_back({0, 0, 1, 1, 0, 5, 6});
    return f;
}

class FontTest : public GfxDrawTest {
  protected:
    void SetUp() override {
        GfxDrawTest::SetUp();
        folder.WriteFile("blocks.abc", WriteFontAbc(BlockFont()));
        folder.WriteFile("blocks.tga",
                         WriteTga(TgaWriteOptions{}, 16, 16, std::vector<uint32_t>(256, 0xFFFFFFFF)));
        ASSERT_TRUE(device->XBFont(nullptr, "blocks"));
    }
    float Width(const char16_t* text, uint32_t limit = 0, uint32_t flags = 0) {
        float w = -1.0f, h = -1.0f;
        EXPECT_EQ(device->MeasureText(&w, &h, text, 1.0f, 1.0f, false, limit, flags), 0);
        return w;
    }
    // Draws in screen space; answers the pen position after the text.
    void Draw(const char16_t* text, float x, float y, uint32_t colour, uint32_t flags = 0,
              float alignX = 0.0f, float alignY = 1.0f) {
        device->BeginText(0);
        device->DrawText(text, colour, &x, &y, 0.0f, alignX, alignY, 2.0f, 2.0f, 0.0f, 0.0f, 0, flags);
        device->EndText();
    }
};

TEST_F(FontTest, CharactersAndTextsMeasureByTheirGlyphs) {
    float w = 0, h = 0;
    EXPECT_EQ(device->MeasureChar(&w, &h, u'A', 2.0f, 3.0f), 0);
    EXPECT_FLOAT_EQ(w, 12.0f);
    EXPECT_FLOAT_EQ(h, 24.0f);
    device->MeasureChar(&w, &h, u'\n', 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(w, 0.0f);
    EXPECT_FLOAT_EQ(h, 8.0f);
    device->MeasureChar(&w, &h, u'a', 1.0f, 1.0f);  // outside A-Z
    EXPECT_FLOAT_EQ(w + h, 0.0f);
    EXPECT_EQ(device->MeasureChar(&w, &h, 0, 1.0f, 1.0f), 1);
    EXPECT_EQ(device->MeasureChar(nullptr, &h, u'A', 1.0f, 1.0f), 1);

    float tw = 0, th = 0;
    device->MeasureText(&tw, &th, u"AB\nC", 1.0f, 1.0f, false, 0, 0);
    EXPECT_FLOAT_EQ(tw, 12.0f);
    EXPECT_FLOAT_EQ(th, 16.0f);
    device->MeasureText(&tw, &th, u"AB\nC", 1.0f, 1.0f, true, 0, 0);  // one line
    EXPECT_FLOAT_EQ(th, 8.0f);
    const struct {
        const char16_t* text;
        uint32_t limit, flags;
        float width;
    } cases[] = {
        {u"ABCDEF", 3, 0, 18},
        {u"A<rgb=FF0000>B</rgb>C", 0, 0, 18},
        {u"<long>FIRE</long><short>F</short>", 0, 0, 24},
        {u"<long>FIRE</long><short>F</short>", 0, GFX_TEXT_SHORT, 6},
        {u"<LONG>FIRE</Long>", 0, GFX_TEXT_SHORT, 0},
        {u"<tab=3>X", 0, 0, 24},
        {u"AB<ll=5>CDEFGHIJ", 0, 0, 30},
        {u"A<br>BCD", 0, 0, 18},
        {u"<bogus tag>AB", 0, 0, 12},
        {u"A<B", 0, GFX_TEXT_PLAIN, 12},  // plain: every character counts
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Width(c.text, c.limit, c.flags), c.width) << std::string(c.text, c.text + 8).c_str();
    }
    float nw = 0, nh = 0;
    device->MeasureTextNarrow(&nw, &nh, "ABCDEF", 1.0f, 1.0f, false, 3, 0);
    EXPECT_FLOAT_EQ(nw, 18.0f);
    device->MeasureTextNarrow(&nw, &nh, "AB", 1.0f, 1.0f, false, 100,
                              0);  // a limit past the end reads no further
    EXPECT_FLOAT_EQ(nw, 12.0f);
}

TEST_F(FontTest, ColourTagsAlignmentAndShadowDraw) {
    const float px = 1.0f / 64.0f;  // one screen pixel of the unit square; glyphs are 12 x 16 pixels
    const uint32_t green = 0xFF00FF00;
    Frame(0xFF404040);
    Draw(u"A<rgb=FF0000>B</rgb>C", 0.0f, 1.0f, green);
    Draw(u"A<rgb=FF0000>B</rgb>C", 0.0f, 0.75f, green, GFX_TEXT_NO_COLOUR);
    Draw(u"<rgb=F00>X", 0.0f, 0.5f, green);  // too short for a colour: skipped, X keeps green
    Draw(u"AB", 0.5f, 0.25f, 0xFF0000FF, 0, 0.5f);
    Draw(u"A", 0.75f, 1.0f, 0xFFFFFFFF, GFX_TEXT_SHADOW);
    device->EndScene();
    EXPECT_EQ(Pixel(6 * px, 1.0f - 8 * px), 0x00FF00u);
    EXPECT_EQ(Pixel(18 * px, 1.0f - 8 * px), 0xFF0000u);
    EXPECT_EQ(Pixel(30 * px, 1.0f - 8 * px), 0x00FF00u);
    EXPECT_EQ(Pixel(18 * px, 0.75f - 8 * px), 0x00FF00u);  // colour tags ignored
    EXPECT_EQ(Pixel(6 * px, 0.5f - 8 * px), 0x00FF00u);
    EXPECT_EQ(Pixel(18 * px, 0.5f - 8 * px), 0x404040u);  // the tag itself is never drawn
    // Centred on 0.5: 24 pixels, from 0.5 - 12 px to 0.5 + 12 px (snapped a pixel left).
    EXPECT_EQ(Pixel(0.5f - 10 * px, 0.25f - 8 * px), 0x0000FFu);
    EXPECT_EQ(Pixel(0.5f - 15 * px, 0.25f - 8 * px), 0x404040u);
    EXPECT_EQ(Pixel(0.5f + 10 * px, 0.25f - 8 * px), 0x0000FFu);
    EXPECT_EQ(Pixel(0.5f + 14 * px, 0.25f - 8 * px), 0x404040u);
    // The shadow shows two pixels right of and below the glyph.
    EXPECT_EQ(Pixel(0.75f + 6 * px, 1.0f - 8 * px), 0xFFFFFFu);
    EXPECT_EQ(Pixel(0.75f + 12 * px, 1.0f - 18 * px), 0x000000u);
}

// Only six hexadecimal digits make a colour tag: any other "<rgb=...>" of the
// right length is a tag like any other, skipped without changing the colour.
TEST_F(FontTest, OnlySixHexDigitsMakeAColourTag) {
    const float px = 1.0f / 64.0f;
    const uint32_t blue = 0xFF0000FF;
    Frame(0xFF404040);
    Draw(u"<rgb=12GG34>X<rgb=ff0000>Y", 0.0f, 1.0f, blue);
    Draw(u"<rgb=12 456>X<rgb=-12345>Y", 0.0f, 0.75f, blue);
    device->EndScene();
    EXPECT_EQ(Pixel(6 * px, 1.0f - 8 * px), 0x0000FFu);   // X keeps the call's colour
    EXPECT_EQ(Pixel(18 * px, 1.0f - 8 * px), 0xFF0000u);  // lower-case digits are digits
    EXPECT_EQ(Pixel(6 * px, 0.75f - 8 * px), 0x0000FFu);
    EXPECT_EQ(Pixel(18 * px, 0.75f - 8 * px), 0x0000FFu);
    EXPECT_FLOAT_EQ(Width(u"<rgb=12GG34>XY"), 12.0f);  // the tag is never drawn
}

TEST_F(FontTest, GlyphsStandUprightAndBlocksFollowTheShortFlag) {
    ASSERT_TRUE(WritePixelFont(folder.Path() + "/pixels"));
    ASSERT_TRUE(device->XBFont(nullptr, "pixels"));
    Frame();
    device->BeginText(0);
    float x = 0.0f, y = 1.0f;
    // T at scale 4: 24 x 32 pixels, four per glyph pixel; its bar is the top row.
    device->DrawText(u"T", 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0, 0);
    x = 0.5f;
    y = 1.0f;
    device->DrawText(u"<long>I</long><short>-</short>", 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, 4.0f, 4.0f,
                     0.0f, 0.0f, 0, GFX_TEXT_SHORT);
    device->EndText();
    device->EndScene();
    // Positions in screen pixels from the top left; snapping moves glyphs half a glyph pixel left
    // and down: the centre of the glyph's pixel (x, y) is at (4 x, 4 y + 4).
    auto level = [&](int x, int y) { return device->GetD3DDevice()->ReadBackPixel(x, y) & 0xFF; };
    EXPECT_GT(level(2, 4), 0xC0u);   // the bar, left end
    EXPECT_LT(level(2, 14), 0x40u);  // below it, the left column is empty
    EXPECT_GT(level(8, 22), 0xC0u);  // the stem
    // The short form: "-" (the glyph's fourth row), no "I".
    EXPECT_GT(level(32 + 10, 16), 0xC0u);
    EXPECT_LT(level(32 + 10, 5), 0x40u);
}

// A space stays blank at every text size: the glyph sampled between texels
// (a size that is not a whole multiple, a place between screen pixels) must
// not pick up the glyph under it in the page ("0" under the space, whose top
// row drew as an underscore).
TEST_F(FontTest, SpacesStayBlankAtEveryTextSize) {
    ASSERT_TRUE(WritePixelFont(folder.Path() + "/pixels"));
    ASSERT_TRUE(device->XBFont(nullptr, "pixels"));
    const float px = 1.0f / 64.0f;
    for (float scale : {1.0f, 1.2f, 1.35f, 1.5f, 1.65f, 1.8f, 2.0f, 2.25f, 2.7f, 3.3f}) {
        for (float shift : {0.0f, 0.3f, 0.5f, 0.8f}) {
            Frame();
            device->BeginText(0);
            float x = 2.0f * px + shift * px, y = 0.97f - shift * px;
            device->DrawText(u"   ", 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, scale, scale, 0.0f, 0.0f, 0, 0);
            x = 2.0f * px + shift * px;
            y = 0.45f - shift * px;
            // A line of text with spaces: only the letters light their columns.
            device->DrawText(u"I I", 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, scale, scale, 0.0f, 0.0f, 0, 0);
            device->EndText();
            device->EndScene();
            int lit = 0;
            for (int py = 0; py < 32; ++py)
                for (int qx = 0; qx < 64; ++qx)
                    lit += (device->GetD3DDevice()->ReadBackPixel(qx, py) & 0xFF) > 0x20;
            EXPECT_EQ(lit, 0) << "spaces at scale " << scale << " shifted " << shift;
            // Between the two I's (the space's cell): nothing under the letters' rows.
            const int left = int((2.0f + 6.0f * scale + 2.0f) + shift), right = int(2.0f + 12.0f * scale);
            int under = 0;
            for (int py = 32; py < 64; ++py)
                for (int qx = left; qx < right; ++qx)
                    under += (device->GetD3DDevice()->ReadBackPixel(qx, py) & 0xFF) > 0x20;
            EXPECT_EQ(under, 0) << "between the letters at scale " << scale << " shifted " << shift;
        }
    }
}

// Every glyph of the pixel font drawn at scale 1 shows its pattern pixel for
// pixel, wherever it lies on the page: the glyph file's coordinates and the
// drawing's (size - 1) / size scaling put each glyph's window exactly on its
// texels (a window shifted by part of a texel smears the glyphs on the right
// and at the bottom of the page, and at small sizes "m" and "p" run together).
TEST_F(FontTest, EveryGlyphDrawsItsPatternPixelForPixel) {
    ASSERT_TRUE(WritePixelFont(folder.Path() + "/pixels"));
    ASSERT_TRUE(device->XBFont(nullptr, "pixels"));
    auto level = [&](int x, int y) { return device->GetD3DDevice()->ReadBackPixel(x, y) & 0xFF; };
    for (uint16_t code = 33; code <= 126; ++code) {
        Frame();
        device->BeginText(0);
        const char16_t text[2] = {char16_t(code), 0};
        float x = 8.0f / 64.0f, y = 1.0f - 8.0f / 64.0f;
        device->DrawText(text, 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0,
                         GFX_TEXT_PLAIN);
        device->EndText();
        device->EndScene();
        // The pattern's pixel (px, py) is the screen's (8 + px, 9 + py) from the top left (the
        // snapping moves glyphs half a glyph pixel left and down, onto whole pixels at scale 1).
        const uint8_t* rows = PixelFontPattern(code);
        int wrong = 0;
        for (int py = -1; py <= kPixelFontRows; ++py)
            for (int px = -1; px <= 5; ++px) {
                const bool set =
                    py >= 0 && py < kPixelFontRows && px >= 0 && px < 5 && (rows[py] & (0x10 >> px));
                const uint32_t v = level(8 + px, 9 + py);
                wrong += set ? v < 0xE0u : v > 0x20u;
            }
        EXPECT_EQ(wrong, 0) << "glyph '" << char(code) << "'";
    }
}

// The tails of g, j, p, q and y reach below the line the other letters stand
// on, at every size the pages draw, the small details of the save slots
// (0.75) among them: "Empty" keeps the tails of its p and y.
TEST_F(FontTest, DescendersReachBelowTheLineAtEverySize) {
    ASSERT_TRUE(WritePixelFont(folder.Path() + "/pixels"));
    ASSERT_TRUE(device->XBFont(nullptr, "pixels"));
    auto lit = [&](int x, int y) { return (device->GetD3DDevice()->ReadBackPixel(x, y) & 0xFF) > 0x60; };
    // The lowest lit row (from the top) of the columns [x0, x1), or -1.
    auto lowest = [&](int x0, int x1) {
        int low = -1;
        for (int y = 0; y < 64; ++y)
            for (int x = x0; x < x1; ++x)
                if (lit(x, y)) low = y;
        return low;
    };
    for (float scale : {0.75f, 1.0f, 1.2f, 1.5f, 1.8f, 2.0f, 2.5f}) {
        for (const char16_t* pair : {u"Ep", u"Eg", u"Ey", u"Eq", u"Ej"}) {
            Frame();
            device->BeginText(0);
            float x = 4.0f / 64.0f, y = 1.0f - 4.0f / 64.0f;
            device->DrawText(pair, 0xFFFFFFFF, &x, &y, 0.0f, 0.0f, 1.0f, scale, scale, 0.0f, 0.0f, 0, 0);
            device->EndText();
            device->EndScene();
            // Each glyph 6 glyph pixels wide from x = 4, the last column blank.
            const int line = lowest(0, 4 + int(4.5f * scale)), tail = lowest(4 + int(5.5f * scale), 64);
            ASSERT_GE(line, 0) << "scale " << scale;
            EXPECT_GE(tail - line, int(2.0f * scale) - 1)
                << char(pair[1]) << " at scale " << scale << ": the tail ends " << tail << ", the line "
                << line;
            EXPECT_GE(tail - line, 1) << char(pair[1]) << " at scale " << scale;
        }
    }
}

TEST_F(FontTest, LoadingRefusesMissingFilesAndBadHeaders) {
    DebugCapture log;
    EXPECT_FALSE(device->XBFont(nullptr, "nofont"));
    FontFile old = BlockFont();
    old.version = 3;
    folder.WriteFile("old.abc", WriteFontAbc(old));
    folder.WriteFile("old.tga", WriteTga(TgaWriteOptions{}, 16, 16, std::vector<uint32_t>(256, 0xFFFFFFFF)));
    EXPECT_TRUE(device->XBFont(nullptr, "old"));  // loads, but has no glyphs
    float w = 0, h = 0;
    EXPECT_EQ(device->MeasureChar(&w, &h, u'A', 1.0f, 1.0f), 1);
    // A header whose codes need more records than the file holds: no glyph is read.
    std::string cut = WriteFontAbc(BlockFont());
    cut.resize(cut.size() - 24);
    const GFX_FontData pair{cut.data(), uint32_t(cut.size()), nullptr};
    EXPECT_TRUE(device->XBFont(&pair, nullptr));
    EXPECT_EQ(device->MeasureChar(&w, &h, u'A', 1.0f, 1.0f), 1);
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("Font: Unable to open 'nofont.abc'\n"), std::string::npos);
    EXPECT_NE(log.All().find("XBFont: Incorrect version number on font file!\n"), std::string::npos);
    EXPECT_NE(log.All().find("shorter than its codes"), std::string::npos);
    // Without a page the load fails, and the narrow forms never read past a string.
    EXPECT_FALSE(device->XBFont(nullptr, "missing_page"));
    ASSERT_TRUE(device->XBFont(nullptr, "blocks"));
    Frame();
    device->BeginText(0);
    float x = 0, y = 1;
    device->DrawTextNarrow("AB", 0xFFFFFFFF, &x, &y, 0, 0, 1, 1, 1, 0, 0, 50, 0);
    device->EndText();
    device->EndScene();
    EXPECT_FLOAT_EQ(x, 12.0f / 64.0f);
}

}  // namespace
