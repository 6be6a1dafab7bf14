// The fuzz input as the readers take it: written to a file of this
// process's own, or read piece by piece like a level chunk's payload.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A chunk payload in memory; FuzzRead reads it (destination null: skips).
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline uint32_t FuzzRead(void* context, uint32_t count, void* destination) {
    auto* in = static_cast<FuzzInput*>(context);
    size_t n = count < in->size - in->pos ? count : in->size - in->pos;
    if (destination != nullptr) std::memcpy(destination, in->data + in->pos, n);
    in->pos += n;
    return uint32_t(n);
}

// Writes the input to /tmp/<name>_<pid>; answers the path, or null when it cannot be written.
inline const char* WriteFuzzInputFile(const char* name, const uint8_t* data, size_t size) {
    static char path[96];
    std::snprintf(path, sizeof(path), "/tmp/%s_%d", name, int(getpid()));
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return nullptr;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}
