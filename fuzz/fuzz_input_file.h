// The fuzz input as the readers take it: a file of this process's own, or
// read piece by piece like a level chunk's payload; and the default maximum
// input size of targets whose real inputs are large.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Writes the input to a memory file of this process (nothing on the disk,
// nothing left behind when the process ends, however it ends) and answers a
// path that opens it; null when it cannot be written. Every call replaces
// the last input.
inline const char* WriteFuzzInputFile(const char* name, const uint8_t* data, size_t size) {
    static const int fd = memfd_create(name, MFD_CLOEXEC);
    static char path[64];
    if (fd < 0 || ftruncate(fd, 0) != 0) return nullptr;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return nullptr;
        done += size_t(n);
    }
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    return path;
}

// Readers of level chunks meet real payloads of tens to hundreds of
// kilobytes, whose large counts libFuzzer's default maximum input size
// (4,096 bytes, or the largest seed) never reaches. Called from
// LLVMFuzzerInitialize, this makes the default maximum the given size; a
// -max_len on the command line still wins.
inline void FuzzDefaultMaxLen(int* argc, char*** argv, size_t bytes) {
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
    static std::string flag;
    static std::vector<char*> arguments;
    flag = "-max_len=" + std::to_string(bytes);
    arguments.assign(*argv, *argv + *argc);
    arguments.push_back(flag.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
}
