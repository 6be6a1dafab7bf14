// The level font chunk on arbitrary payloads, read beside a bank that holds
// its page texture, with a graphics device (on a hidden window of SDL's
// offscreen driver) that takes the glyph data as its font: a chunk is refused
// when it is shorter than its name, an accepted one keeps the glyph data
// whole, and text drawn and measured with it stays inside its glyph records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Text of every code the input's first bytes name (the glyph records are
// looked up by code), then a line break and a colour tag.
std::vector<char16_t> TextFrom(const uint8_t* data, size_t size) {
    std::vector<char16_t> text;
    for (size_t i = 32; i + 1 < size && text.size() < 24; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c != 0) text.push_back(c);
    }
    for (char16_t c : u"A\n<rgb=ff0000>z") text.push_back(c);  // ends with its terminator
    return text;
}

// Measures and draws text with the font the device took from the chunk.
void Use(const uint8_t* data, size_t size) {
    const std::vector<char16_t> text = TextFrom(data, size);
    float width = 0.0f, height = 0.0f;
    g_device->MeasureText(&width, &height, text.data(), 1.0f, 1.0f, false, 0, 0);
    float x = 0.5f, y = 0.5f;
    g_device->BeginText(0);
    g_device->DrawText(text.data(), 0xFFFFFFFFu, &x, &y, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0);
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
