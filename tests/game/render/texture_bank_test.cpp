// The level's texture bank and font chunks.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/kiv_bytes.h"
#include "tests/game/render/render_fixture.h"
#include "tests/support/big_writer.h"
#include "tests/support/debug_capture.h"
#include "tests/support/font_writer.h"
#include "tests/support/texblob_writer.h"

namespace {

// The names mix lower and upper case on purpose, so lookups in another case have something to
// prove. Each blob is 8x8 with four levels, a chain of 8, 4, 2 and 1 pixels. The order matters to
// the callers, which expect grass_01, N_FX_BANK_1 and rock at the indices 0, 1 and 2.
std::vector<TextureBankEntry> ThreeTextures() {
    TexBlobSpec blob;
    blob.width = blob.height = 8;
    blob.levels = 4;
    return {{"grass_01", WriteTexBlob(blob), 0},
            {"N_FX_BANK_1", WriteTexBlob(blob), 12},
            {"rock", WriteTexBlob(blob), 4}};
}

TEST_F(RenderTest, BankTexturesAreFoundIgnoringCaseAndMadeOnTheDevice) {
    const std::string bank = WriteTextureBank(ThreeTextures());
    ASSERT_TRUE(m_renderer->LoadTexturesFromMemory(bank.data(), uint32_t(bank.size())));
    // The loops below dereference the textures at 0 to 2, so a wrong count has to end the test
    // here.
    ASSERT_EQ(m_renderer->GetTextureCount(), 3u);
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"grass_01", 0},    {"GRASS_01", 0}, {"Grass_01", 0},
                 {"n_fx_bank_1", 1}, {"ROCK", 2},     {"mud", -1}};
    // What FindTexture returns goes straight into GetTextureIndex, so for "mud" the pair must come
    // out as -1 without a null check by the caller.
    for (const auto& c : cases) {
        GFX_Texture* t = m_renderer->FindTexture(c.name);
        EXPECT_EQ(m_renderer->GetTextureIndex(t), c.index) << c.name;
        if (c.index >= 0) {
            EXPECT_EQ(t, m_renderer->GetTextureByIndex(c.index)) << c.name;
        }
    }
    // Being found by name is not enough: the created flag must be set on each texture right after
    // the load, with no draw in between.
    for (uint32_t i = 0; i < 3; ++i) {
        const GFX_Texture* t = m_renderer->GetTextureByIndex(int32_t(i));
        EXPECT_NE(t->flags & GFX_TEX_CREATED, 0) << t->name;
        EXPECT_EQ(t->flags & 0x0108, 0x0108) << t->name;  // both bits on every bank texture
        // The effect banks alone are drawn at full detail.
        EXPECT_EQ((t->flags & GFX_TEX_FULL_DETAIL) != 0, i == 1) << t->name;
    }
    // The edges of the index range: no texture, one below the first index, and 3, which is one
    // past the last of three textures. They give -1 or null, so callers may test the result
    // instead of the range.
    EXPECT_EQ(m_renderer->GetTextureIndex(nullptr), -1);
    EXPECT_EQ(m_renderer->GetTextureByIndex(-1), nullptr);
    EXPECT_EQ(m_renderer->GetTextureByIndex(3), nullptr);
}

TEST_F(RenderTest, AReplacedTextureIsFoundUnderItsNameUntilRestored) {
    LoadBank({{"sign", 0xFFFF0000u}, {"wall", 0xFF00FF00u}});
    // A copy of the record from before the replacement, so its name can be compared once the
    // original is back.
    GFX_Texture own = *m_renderer->FindTexture("sign");
    GFX_Texture* sign = m_renderer->FindTexture("sign");
    // The replacement is zeroed and has no name of its own. It is found through the name of the
    // entry it stands in for, and it must stay alive while it does, because the renderer hands out
    // this very pointer.
    GFX_Texture other{};
    m_renderer->ReplaceTexture("SIGN", &other);
    EXPECT_EQ(m_renderer->FindTexture("sign"), &other);
    EXPECT_EQ(m_renderer->GetTextureIndex(&other), 0);
    EXPECT_EQ(m_renderer->GetTextureIndex(sign), 0);  // the bank's own record still names its index
    // The replacement covers lookup by index as well as by name, so both ways lead to the same
    // texture.
    EXPECT_EQ(m_renderer->GetTextureByIndex(0), &other);
    m_renderer->ReplaceTexture("unknown", &other);  // nothing to replace
    EXPECT_EQ(m_renderer->FindTexture("wall"), m_renderer->GetTextureByIndex(1));
    // A null replacement puts the bank's own record back. The pointer taken before the replacement
    // is valid again, and the renderer no longer hands out the local variable.
    m_renderer->ReplaceTexture("sign", nullptr);
    EXPECT_EQ(m_renderer->FindTexture("sign"), sign);
    EXPECT_STREQ(sign->name, own.name);
}

// Every size, count, offset and index of the chunk is checked: a damaged
// chunk is refused whole, with its reason, and leaves no bank behind.
TEST_F(RenderTest, DamagedTextureChunksAreRefusedWithTheirReason) {
    // The writer reports where the hash image, the count and the records lie, so the cases can aim
    // at a field without repeating the layout of the chunk.
    TextureBankLayout layout;
    const std::string good = WriteTextureBank(ThreeTextures(), &layout);
    // Overwrites four bytes in place without a bounds check, so the offset must leave room for a
    // whole word.
    auto put = [](std::string& bytes, size_t at, uint32_t value) {
        KIV_PutU32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
    };
    const uint32_t first = layout.recordOffsets[0];
    // Record fields are addressed from the start of the first record: 32 bytes of name, the
    // record's size at 32, the size of the pixel data at 36. That makes a header of 40 bytes, and
    // a size of 39 is the largest that is too small. For the missing count the chunk is cut two
    // bytes after the hash image, which leaves half of the count's word.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason;
    } cases[] = {
        {"hash image larger than the payload", [&](std::string& b) { put(b, 0, 1u << 30); }, "hash image"},
        {"no room for the count", [&](std::string& b) { b.resize(4 + layout.hashSize + 2); }, "hash image"},
        {"count beyond the payload", [&](std::string& b) { put(b, layout.countOffset, 1000000); }, "count"},
        {"record smaller than its header", [&](std::string& b) { put(b, first + 32, 39); }, "record's size"},
        {"record beyond the payload", [&](std::string& b) { put(b, first + 32, 1u << 28); }, "record's size"},
        {"pixel data beyond its record", [&](std::string& b) { put(b, first + 36, 1u << 20); }, "pixel data"},
        {"name without its end", [&](std::string& b) { std::memset(b.data() + first, 'a', 32); },
         "not terminated"},
        {"index beyond the bank",
         [&](std::string& b) {
             // The hash entries' payloads are indices 0..2: make one 3.
             for (size_t at = 12 + 4 * 7; at + 8 <= 4 + layout.hashSize; at += 8)
                 if (KIV_GetU32(reinterpret_cast<const uint8_t*>(b.data()) + 4 + at + 4) == 2)
                     put(b, 4 + at + 4, 3);
         },
         "beyond the bank"},
        {"cut inside the records", [&](std::string& b) { b.resize(b.size() - 10); }, "record"},
    };
    // Each case damages its own copy of the good chunk, so one case cannot hide or cause the
    // failure of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        DebugCapture log;
        EXPECT_FALSE(m_renderer->LoadTexturesFromMemory(bytes.data(), uint32_t(bytes.size())));
        // The flush comes before the log is read, so that messages still waiting have reached the
        // capture.
        KIV_DebugFlush();
        EXPECT_NE(log.All().find(c.reason), std::string::npos) << log.All();
        // A bank left behind would also spoil the next case, since a load on top of an existing
        // bank is refused for that reason and not for the damage.
        EXPECT_EQ(m_renderer->GetTextureCount(), 0u);
        EXPECT_EQ(m_renderer->FindTexture("rock"), nullptr);
    }
}

TEST_F(RenderTest, ASecondTextureChunkIsRefusedAndTheFirstKept) {
    LoadBank({{"sky", 0xFF0000FFu}});
    GFX_Texture* sky = m_renderer->FindTexture("sky");
    // The second bank holds a "sky" of another colour, so keeping the first bank can be told apart
    // from merging the two or replacing textures of the same name.
    const std::string second = WriteSolidTextureBank({{"sea", 0xFF00FF00u}, {"sky", 0xFFFFFFFFu}});
    DebugCapture log;
    EXPECT_FALSE(m_renderer->LoadTexturesFromMemory(second.data(), uint32_t(second.size())));
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("texture bank already"), std::string::npos);
    EXPECT_EQ(m_renderer->GetTextureCount(), 1u);
    // The same pointer as before the refused load: textures handed out earlier stay valid.
    EXPECT_EQ(m_renderer->FindTexture("sky"), sky);
    EXPECT_EQ(m_renderer->FindTexture("sea"), nullptr);
    // Once the level's bank is freed a new one may come.
    m_renderer->Unload();
    EXPECT_TRUE(m_renderer->LoadTexturesFromMemory(second.data(), uint32_t(second.size())));
    EXPECT_NE(m_renderer->FindTexture("sea"), nullptr);
}

// In a level's chunk stream the second texture chunk is skipped: the level
// loads (no fatal screen) with the first bank, and what follows is read.
TEST_F(RenderTest, ALevelWithTwoTextureChunksLoadsWithTheFirst) {
    constexpr uint32_t kTextureTag = 0x0B00B1E5u;
    BigWriter writer;
    writer.Chunk(kTextureTag, WriteSolidTextureBank({{"sky", 0xFF0000FFu}}));
    writer.Chunk(kTextureTag, WriteSolidTextureBank({{"sea", 0xFF00FF00u}}));
    // The font chunk follows the refused bank and names "sky" as its page. Its font texture can be
    // set only if reading went on past the second bank and the first bank is still there.
    writer.Chunk(0x0ADDBEEFu, WriteFontChunk("sky", ""));
    writer.WriteArchives(m_folder.Path() + "/lev_banks", {"lev_banks.big"}, {});
    DebugCapture log;
    ASSERT_TRUE(m_game->LoadLevelNarrow("lev_banks", 0, false));
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("the first is kept"), std::string::npos) << log.All();
    EXPECT_EQ(m_renderer->GetTextureCount(), 1u);
    EXPECT_NE(m_renderer->FindTexture("sky"), nullptr);
    EXPECT_EQ(m_renderer->FindTexture("sea"), nullptr);
    EXPECT_EQ(m_renderer->GetFontTexture(), m_renderer->FindTexture("sky"));
}

// The width of a text in the device's current font: the pixel font's glyphs
// advance 6 pixels, the level font of these tests' 10.
float TextWidth(GFX_Device* device, const char* text) {
    float width = 0.0f, height = 0.0f;
    device->MeasureTextNarrow(&width, &height, text, 1.0f, 1.0f, true, 0, 0);
    return width;
}

// Takes the pixel font's glyph data and changes nothing but the advance, so a difference in
// measured width can come from the advance alone.
std::string WideGlyphs() {
    FontFile font = MakePixelFont().abc;
    for (FontGlyph& g : font.glyphs) g.advance = 10;
    return WriteFontAbc(font);
}

TEST_F(RenderTest, ALevelFontUsesItsBankPageAndFallsBackToTheDefaultWithoutIt) {
    LoadBank({{"page", 0xFFFFFFFFu}});
    // Measured before a level font is loaded, so this is the width in the default font that the
    // later checks return to.
    const float standard = TextWidth(m_device, "abcd");
    // With a width of zero the comparisons below would pass whatever font is in use.
    ASSERT_GT(standard, 0.0f);
    const std::string font = WriteFontChunk("PAGE", WideGlyphs());
    ASSERT_TRUE(m_renderer->LoadFontFromMemory(font.data(), uint32_t(font.size())));
    EXPECT_TRUE(m_renderer->HasLevelFont());
    EXPECT_EQ(m_renderer->GetFontTexture(), m_renderer->FindTexture("page"));
    // For "abcd" the advances add up to 4 * 6 = 24 in the default font and 4 * 10 = 40 in the
    // level font, hence the factor 10 / 6.
    EXPECT_FLOAT_EQ(TextWidth(m_device, "abcd"), standard * 10.0f / 6.0f);

    // A page the bank lacks: the default font is drawn.
    const std::string missing = WriteFontChunk("no_such_page", WideGlyphs());
    DebugCapture log;
    // A missing page is not a failed load: the call returns true, and the caller learns of it from
    // the null font texture. The wide glyphs of that chunk are not used either, or the width would
    // stay at the larger value.
    ASSERT_TRUE(m_renderer->LoadFontFromMemory(missing.data(), uint32_t(missing.size())));
    KIV_DebugFlush();
    EXPECT_NE(log.All().find("the default font is used"), std::string::npos);
    EXPECT_EQ(m_renderer->GetFontTexture(), nullptr);
    EXPECT_FLOAT_EQ(TextWidth(m_device, "abcd"), standard);

    // Freeing the level's font brings the default font back as well.
    ASSERT_TRUE(m_renderer->LoadFontFromMemory(font.data(), uint32_t(font.size())));
    m_renderer->FreeFont();
    EXPECT_FALSE(m_renderer->HasLevelFont());
    EXPECT_FLOAT_EQ(TextWidth(m_device, "abcd"), standard);
}

TEST_F(RenderTest, AFontChunkShorterThanItsNameIsRefused) {
    LoadBank({{"page", 0xFFFFFFFFu}});
    // The name is a field of fixed size. Five bytes could hold "page" and its NUL, yet the chunk
    // is refused, and so is one of 31 bytes.
    for (uint32_t size : {0u, 5u, 31u}) {
        const std::string chunk = WriteFontChunk("page", "").substr(0, size);
        DebugCapture log;
        EXPECT_FALSE(m_renderer->LoadFontFromMemory(chunk.data(), size)) << size;
        KIV_DebugFlush();
        EXPECT_NE(log.All().find("shorter than the texture name"), std::string::npos) << size;
        EXPECT_FALSE(m_renderer->HasLevelFont());
    }
    // A name alone (no glyph data) is a font chunk all the same.
    const std::string bare = WriteFontChunk("page", "");
    EXPECT_TRUE(m_renderer->LoadFontFromMemory(bare.data(), uint32_t(bare.size())));
}

}  // namespace
