#include "engine/core/kiv_random.h"

#include <atomic>

namespace {
// Only the main thread draws numbers; the atomic keeps a stray draw from
// another thread defined behaviour without a lock.
std::atomic<uint32_t> g_seed{1};
}  // namespace

void KIV_SRand(uint32_t seed) { g_seed.store(seed, std::memory_order_relaxed); }

uint32_t KIV_RandState() {
    return g_seed.load(std::memory_order_relaxed);
}

int KIV_RandValue() {
    uint32_t s = g_seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
    g_seed.store(s, std::memory_order_relaxed);
    return int((s >> 16) & 0x7FFF);
}
