// The effect interpreter on arbitrary scripts (without a running game, so
// scripts make no objects): the input is one effect's commands, the last
// entry of an effect chunk beside a second, well-formed effect that it may
// start. The effect runs for a number of frames; nothing may be read outside
// the command area, and every started effect ends with Clear.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "game/effects/fx_data.h"
#include "game/effects/fx_system.h"
#include "tests/support/fx_writer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();  // script warnings by the thousand
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (size_t(1) << 16)) return 0;
    // Its records and particle pools are made once and kept between runs.
    static FxSystem* fx = [] {
        auto* made = new FxSystem();
        made->KeepPoolsBetweenLoads(true);
        return made;
    }();
    const std::vector<uint8_t> child = FxScriptWriter().Pause(0.05f).End().Bytes();
    const std::vector<uint8_t> chunk = WriteFxChunk({{"child", child}, {"fuzz", std::vector<uint8_t>(data, data + size)}});
    if (!fx->LoadFromMemory(chunk.data(), uint32_t(chunk.size()))) std::abort();
    FxCreateParams params;
    params.flags = FX_PLACE_POSITION | FX_PLACE_STAY_FROM_FLAGS2;
    params.flags2 = FX_CREATE2_STAY;
    FxData* started = FxCreate(false, fx, "fuzz", &params);
    if (started == nullptr) std::abort();
    const FxHandle handle = fx->HandleOf(started);
    g_kivClock.dt = 1.0f / 30.0f;
    for (int frame = 0; frame < 8; ++frame) fx->Update();
    FxData* running = fx->Resolve(handle);
    if (running != nullptr && !fx->InCommandArea(running->pCurPos)) std::abort();
    fx->Clear();
    if (fx->GetRunningCount() != 0) std::abort();
    return 0;
}
