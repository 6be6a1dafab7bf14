// Parses arbitrary bytes as the content of "options.opt" against a registry
// holding one option of every type. Every stored value is read back, so a
// write outside an option's storage shows up under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/kiv_debug.h"
#include "game/save/option_registry.h"

namespace {

struct Storage {
    int32_t number;
    float fraction;
    bool flag;
    uint8_t blob[20];
    char text[16];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        KIV_DebugQuietPush();
        return true;
    }();
    (void)quiet;
    if (size > 0xFFFFFFFFu) return 0;
    Storage storage;
    OptionRegistry registry;
    registry.AddInt("&m_options.m_modelLod", &storage.number, 4);
    registry.AddFloat("&m_options.m_brightness", &storage.fraction, 1.5f);
    registry.AddBool("&m_options.m_autoAim", &storage.flag, false);
    registry.AddBlob("&m_options.m_numUnlocked", storage.blob, sizeof(storage.blob));
    registry.AddText("name", storage.text, sizeof(storage.text), "default");
    registry.Parse(data, uint32_t(size));
    // The text must stay terminated within its storage.
    volatile size_t length = strnlen(storage.text, sizeof(storage.text));
    if (length >= sizeof(storage.text)) __builtin_trap();
    uint8_t buffer[1024];
    uint32_t written = registry.Serialize(buffer, sizeof(buffer));
    if (written > sizeof(buffer) || !registry.Parse(buffer, written)) __builtin_trap();
    return 0;
}
