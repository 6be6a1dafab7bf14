// The level font chunk on arbitrary payloads, read beside a bank that holds
// its page texture, with a graphics device (on a hidden window of SDL's
// offscreen driver) that takes the glyph data as its font: a chunk is refused
// when it is shorter than its name, an accepted one keeps the glyph data
// whole, and text drawn and measured with it stays inside its glyph records.
//
// The text is the input's own, apart from the glyph file's header and
// records (so that changing it never breaks the font): whatever follows the
// records, its first two bytes choosing the drawing flags, alignment and
// length limit, the rest being the characters (markup included); an input
// without such a tail draws a text of every kind of markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "fuzz/fuzz_input_file.h"
#include "game/render/render_system.h"
#include "platform/win/win_window.h"
#include "tests/support/texture_bank_writer.h"

namespace {

GFX_Device* g_device = nullptr;
RenderSystem* g_renderer = nullptr;

// What is drawn, and how.
struct TextRun {
    std::vector<char16_t> text;  // ends with its terminator
    uint32_t flags = 0;
    uint32_t limit = 0;
    float alignX = 0.5f, alignY = 0.5f;
};

constexpr size_t kNameBytes = 32;
constexpr size_t kGlyphHeaderBytes = 28;
constexpr size_t kGlyphRecordBytes = 24;
constexpr char16_t kEveryMarkup[] =
    u"A\n<rgb=ff0000>z</rgb><br><tab=3>W<ll=4>x\ny<long>l</long><short>s</short><x";

TextRun TextFrom(const uint8_t* data, size_t size) {
    TextRun run;
    size_t tail = size;
    GFX_GlyphFile glyphs;
    const char* error = nullptr;
    if (size > kNameBytes &&
        GFX_ReadGlyphFile(data + kNameBytes, uint32_t(size - kNameBytes), &glyphs, &error))
        tail = kNameBytes + kGlyphHeaderBytes + (size_t(glyphs.last) - glyphs.first + 1) * kGlyphRecordBytes;
    if (tail + 2 <= size) {
        const uint8_t how = data[tail], limit = data[tail + 1];
        run.flags = how & 0x0F;
        run.alignX = float((how >> 4) & 3) * 0.5f;
        run.alignY = float((how >> 6) & 3) * 0.5f;
        run.limit = limit & 0x3F;
        for (size_t i = tail + 2; i + 1 < size && run.text.size() < 256; i += 2) {
            const char16_t c = char16_t(data[i] | data[i + 1] << 8);
            if (c == 0) break;
            run.text.push_back(c);
        }
    } else {
        run.text.assign(std::begin(kEveryMarkup), std::end(kEveryMarkup) - 1);
    }
    run.text.push_back(0);
    return run;
}

// Measures and draws text with the font the device took from the chunk.
void Use(const uint8_t* data, size_t size) {
    const TextRun run = TextFrom(data, size);
    float width = 0.0f, height = 0.0f;
    g_device->MeasureText(&width, &height, run.text.data(), 1.0f, 1.0f, false, run.limit, run.flags);
    g_device->MeasureText(&width, &height, run.text.data(), 1.0f, 1.0f, true, run.limit, run.flags);
    float x = 0.5f, y = 0.5f;
    g_device->BeginText(0);
    g_device->DrawText(run.text.data(), 0xFFFFFFFFu, &x, &y, 0.0f, run.alignX, run.alignY, 1.0f, 1.0f, 0.0f,
                       0.0f, run.limit, run.flags);
    g_device->EndText();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();                      // refusals by the thousand
    FuzzDefaultMaxLen(argc, argv, 64 * 1024);  // glyph files of a few thousand codes
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Win_Window* window = Win_CreateWindow(
        "font fuzz", 64, 64,
        [](Win_Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return Win_DefWindowProc(w, m, wp, lp); });
    // Fixed-function drawing: without a shader library every key would be
    // reported into "vshader.err" in the current folder.
    g_device = window != nullptr ? GFX_CreateDevice("novshaders", window, 64, 64, 32, true, false) : nullptr;
    if (g_device == nullptr) std::abort();  // without a device the glyph path is never reached
    g_renderer = new RenderSystem();
    const std::string bank = WriteSolidTextureBank({{"page", 0xFFFFFFFFu}});
    if (!g_renderer->LoadTexturesFromMemory(bank.data(), uint32_t(bank.size()))) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    RenderSystem& renderer = *g_renderer;
    // The page name is the bank's, so the font never falls back to the default
    // font (which would need the default font's files); the rest of the
    // payload is the input's.
    std::vector<uint8_t> payload(data, data + size);
    if (payload.size() >= 5) std::memcpy(payload.data(), "page", 5);
    const bool accepted = renderer.LoadFontFromMemory(payload.data(), uint32_t(payload.size()));
    if (accepted != (size >= 32) || renderer.HasLevelFont() != accepted) std::abort();
    if (!accepted) return 0;
    if (renderer.GetFontTexture() != renderer.FindTexture("page")) std::abort();
    Use(data, size);
    renderer.FreeFont();  // the next input starts without a level font
    return 0;
}
