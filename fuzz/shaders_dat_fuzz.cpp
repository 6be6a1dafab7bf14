// "shaders.dat" on arbitrary bytes: the record reader over memory, and the
// token-stream checker on every record's code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/gfx/d3d/gfx_device.h"
#include "platform/d3d9/d3d9_shader.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Hands out at most what is left: with size 10 and at 8, a request for 4 copies and returns 2. As
// at never passes size, the subtraction cannot wrap. A null destination skips the bytes without
// copying.
uint32_t Read(void* user, uint32_t count, void* destination) {
    auto* m = static_cast<Memory*>(user);
    const size_t n = count < m->size - m->at ? count : m->size - m->at;
    if (destination != nullptr) std::memcpy(destination, m->data + m->at, n);
    m->at += n;
    return uint32_t(n);
}

void Record(void*, uint32_t tag, const char* name, const void* code, uint32_t size) {
    // The limit equals the size of the code buffer handed to the reader below.
    if (size > 4096 || std::strlen(name) > 32) std::abort();
    D3D9_ShaderCode translated;
    std::string error;
    // The result is ignored, as a refused stream is a normal outcome here.
    D3D9_TranslateShader(static_cast<const uint32_t*>(code), size / 4, tag == 0x50697853, &translated,
                         &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t code[4096];
    Memory memory{data, size, 0};
    GFX_ReadShaderRecords(&Read, &memory, code, &Record, nullptr);
    return 0;
}
