// The engine's random generator: the classic 15-bit linear-congruential
// sequence every game formula was tuned against (values 0..32767). The C
// library's rand() differs between platforms and is never used.
#pragma once
#include <cstdint>

constexpr int KIV_RAND_MAX = 0x7FFF;

void KIV_SRand(uint32_t seed);
// Next value in 0..32767.
int KIV_RandValue();
// The generator's state: KIV_SRand with it draws the same numbers again, so a
// caller may look at what a draw would give without changing what follows.
uint32_t KIV_RandState();
