// For readers that take a file name: the fuzz input written to a file of
// this process's own.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
