// Little-endian fields of the game's files, read and written byte by byte so
// that any offset works, whatever its alignment.
#pragma once
#include <bit>
#include <cstdint>

inline uint16_t KIV_GetU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline uint32_t KIV_GetU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline int32_t KIV_GetI32(const uint8_t* p) {
    return int32_t(KIV_GetU32(p));
}

// A 32-bit word read from a file taken as the float it stores.
inline float KIV_WordToFloat(uint32_t word) {
    return std::bit_cast<float>(word);
}

inline void KIV_PutU16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void KIV_PutU32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}
