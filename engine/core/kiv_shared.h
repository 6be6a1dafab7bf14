// Use-counted process-wide records shared by the application, the audio
// system, the input system and the level loader.
#pragma once
#include <cstdint>

#include "engine/math/kiv_matrix.h"

struct KIV_SharedState {
    uint32_t m_reserved0;
    uint32_t m_useCount;
    char m_text[512];
    uint8_t m_closeBlocked;  // while set, closing the window does not quit
    uint8_t m_reserved1;
    uint32_t m_reserved2;
    uint32_t m_reserved3[5];
    KIV_Matrix m_matrix;  // cleared

    // Made (cleared) on first use; each call adds one user.
    static KIV_SharedState* Acquire();
    // One user fewer; freed at zero.
    static void Release(KIV_SharedState* state);
};

struct KIV_FileSystem {
    uint32_t m_useCount;

    static KIV_FileSystem* Acquire();
    static void Release(KIV_FileSystem* fs);
};
