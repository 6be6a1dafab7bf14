// The texture bank chunk on arbitrary payloads. A bank that is accepted must
// give every texture a name inside its 32 bytes and pixel data inside the
// payload, and a texture found by a record's name must be a bank texture of
// that name.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "fuzz/fuzz_input_file.h"
#include "game/render/render_system.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    KIV_DebugQuietPush();                       // refusals by the thousand
    FuzzDefaultMaxLen(argc, argv, 256 * 1024);  // banks hold many textures and their mip levels
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    RenderSystem renderer;
    if (!renderer.LoadTexturesFromMemory(data, uint32_t(size))) {
        if (renderer.GetTextureCount() != 0) std::abort();
        return 0;
    }
    for (uint32_t i = 0; i < renderer.GetTextureCount(); ++i) {
        GFX_Texture* t = renderer.GetTextureByIndex(int32_t(i));
        if (t == nullptr || std::strlen(t->name) > 31) std::abort();
        volatile uint8_t last =
            t->sourceSize > 0 ? static_cast<const uint8_t*>(t->source)[t->sourceSize - 1] : 0;
        (void)last;
        // A record the name table does not list is not found; a found one has the name.
        GFX_Texture* found = renderer.FindTexture(t->name);
        if (found != nullptr &&
            (renderer.GetTextureIndex(found) < 0 || strcasecmp(found->name, t->name) != 0))
            std::abort();
    }
    renderer.FindTexture("n_fx_bank_1");
    renderer.ReplaceTexture("a", nullptr);
    return 0;
}
