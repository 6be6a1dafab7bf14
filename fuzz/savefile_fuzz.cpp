// Opens arbitrary bytes as a save container: the bytes become a slot file in
// a private save folder and are read whole through the slot reader, then
// streamed in small pieces. A file that opens must give back exactly its
// stored length.
//
// The container's checksum would stop nearly every input before the stream:
// unless the lowest bit of the input's first byte is set, the harness writes
// the right checksum over the first four bytes, so the fuzzer reaches the
// compressed stream and the stored length behind it (inputs with the bit set
// try the checksum itself). The folder lies under TMPDIR (else /tmp); the
// file goes after every input and the folders when the process ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/kiv_bytes.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "game/save/savefile.h"

namespace {

std::string g_base;
std::string g_file;

void RemoveFolders() {
    std::remove(g_file.c_str());
    rmdir((g_base + "SavedGames").c_str());
    rmdir(g_base.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    KIV_DebugQuietPush();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/savefile-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern.data());
    if (folder == nullptr) std::abort();
    g_base = std::string(folder) + "/";
    FS_SetBaseFolders(g_base.c_str(), g_base.c_str());
    if (!FS_EnsureSecondDirectory("SavedGames")) std::abort();
    g_file = g_base + "SavedGames/1__progress.dat";
    std::atexit(&RemoveFolders);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= SAVEFILE_HEADER_SIZE && (data[0] & 1) == 0) {
        SaveFileChecksum checksum;
        checksum.Add(bytes.data() + SAVEFILE_HEADER_SIZE, uint32_t(size - SAVEFILE_HEADER_SIZE));
        KIV_PutU32(bytes.data(), checksum.Final());
    }
    FILE* out = std::fopen(g_file.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    void* buffer = nullptr;
    uint32_t length = 0;
    if (ReadSlotFile(u"1", "progress.dat", &buffer, &length)) {
        // Touch every byte handed out.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum += static_cast<uint8_t*>(buffer)[i];
        asm volatile("" : : "r"(sum));
        KIV_Memory::Global().Free(buffer);
    }

    SAVEFILE* file = SAVEFILE::Create(u"1", "progress.dat", false);
    if (file != nullptr && file->Open()) {
        uint32_t stored = file->GetUncompressedLength();
        uint8_t piece[37];
        uint32_t done = 0;
        while (done < stored) {
            uint32_t n = stored - done < sizeof(piece) ? stored - done : sizeof(piece);
            if (!file->Read(done % 2 ? nullptr : piece, n)) __builtin_trap();  // Open vouched for the length
            done += n;
        }
        if (file->Read(piece, 1)) __builtin_trap();  // nothing past the stored length
    }
    SAVEFILE::Destroy(file);
    std::remove(g_file.c_str());
    return 0;
}
