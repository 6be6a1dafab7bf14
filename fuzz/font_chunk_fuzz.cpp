// The level font chunk on arbitrary payloads, read beside a bank that holds
// its page texture: a chunk is refused when it is shorter than its name, and
// an accepted one keeps the glyph data whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "game/render/render_system.h"
#include "tests/support/texture_bank_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (KIV_DebugQuietPush(), true);  // refusals by the thousand
    (void)quiet;
    if (size > (size_t(1) << 20)) return 0;
    static const std::string bank = WriteSolidTextureBank({{"page", 0xFFFFFFFFu}});
    RenderSystem renderer;
    if (!renderer.LoadTexturesFromMemory(bank.data(), uint32_t(bank.size()))) std::abort();
    // The page name is the bank's, so the font never falls back to the default
    // font (which needs a device); the rest of the payload is the input's.
    std::vector<uint8_t> payload(data, data + size);
    if (payload.size() >= 5) std::memcpy(payload.data(), "page", 5);
    const bool accepted = renderer.LoadFontFromMemory(payload.data(), uint32_t(payload.size()));
    if (accepted != (size >= 32) || renderer.HasLevelFont() != accepted) std::abort();
    if (accepted && renderer.GetFontTexture() != renderer.FindTexture("page")) std::abort();
    return 0;
}
