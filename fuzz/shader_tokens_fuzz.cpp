// The checker and translator of shader token streams on arbitrary words, as
// a vertex and as a pixel shader. A stream it accepts must have given a
// translation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    for (bool pixel : {false, true}) {
        D3D9_ShaderCode code;
        std::string error;
        if (D3D9_TranslateShader(tokens.data(), tokens.size(), pixel, &code, &error)) {
            if (code.body.empty() && code.instructions != 0) std::abort();
        } else if (error.empty()) {
            std::abort();  // every refusal says why
        }
    }
    return 0;
}
