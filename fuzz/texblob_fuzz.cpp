// Raw texture blobs (as saved games hold them) on arbitrary bytes. A blob that
// parses has each level converted to A8R8G8B8 and its levels matched against
// the texture it makes, as loading it into a texture does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/kiv_debug.h"
#include "engine/gfx/d3d/gfx_texblob.h"
#include "platform/d3d9/d3dx_surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    GFX_RawBlobInfo info;
    if (!GFX_ParseRawBlob(data, size, &info)) return 0;
    const GFX_RawTextureDesc texture = GFX_RawBlobTexture(info);
    uint32_t sources[GFX_RAW_MAX_LEVELS];
    GFX_MatchRawLevels(info, texture, sources);
    for (uint32_t i = 0; i < texture.levelCount; ++i) {
        const GFX_RawLevel& level = info.levels[sources[i]];
        // Every level fits its data in the input, so the conversion stays small.
        const int width = GFX_RawMipSize(texture.width, i), height = GFX_RawMipSize(texture.height, i);
        if (size_t(width) * size_t(height) > (size_t(1) << 20)) continue;
        std::vector<uint32_t> out(size_t(width) * size_t(height));
        D3DX_LoadSurface(D3DFMT_A8R8G8B8, out.data(), width * 4, width, height, level.format, level.data,
                         int(level.bytesPerRow), int(level.width), int(level.height));
    }
    return 0;
}
