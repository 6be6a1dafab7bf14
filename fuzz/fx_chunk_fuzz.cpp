// The effect chunk on arbitrary payloads (without a running game). A chunk
// that is accepted must find every effect it names inside its command area,
// with the name terminated there; a refused one leaves no effects loaded.
// One system reads every input: its particle pools are made once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/kiv_debug.h"
#include "game/effects/fx_system.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // refusals by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 20)) return 0;
    static FxSystem* system = [] {
        auto* made = new FxSystem();
        made->KeepPoolsBetweenLoads(true);
        return made;
    }();
    FxSystem& fx = *system;
    if (!fx.LoadFromMemory(data, uint32_t(size))) {
        if (fx.IsLoaded() || fx.GetScriptCount() != 0) std::abort();
        return 0;
    }
    // Every name the command area holds at the start of an entry-sized step
    // is looked up; a found effect's commands lie in the area, behind its name.
    const uint8_t* area = fx.GetCommandArea();
    const uint8_t* end = fx.GetCommandAreaEnd();
    for (const uint8_t* at = area; at < end; at += 32) {
        const void* nul = std::memchr(at, 0, size_t(end - at));
        if (nul == nullptr) break;
        const uint8_t* script = fx.FindScript(reinterpret_cast<const char*>(at));
        if (script != nullptr && (script < area + 32 || script > end)) std::abort();
        if (script != nullptr) {
            const int32_t offset = fx.StreamPosToOffset(script);
            if (fx.OffsetToStreamPos(offset) != script) std::abort();
        }
    }
    for (const char* name : {"", "a", "sparks", "null"}) fx.FindScript(name);
    fx.Clear();  // the next input starts without effects
    return 0;
}
