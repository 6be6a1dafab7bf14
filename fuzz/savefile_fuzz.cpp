// Opens arbitrary bytes as a save container: the bytes become a slot file in
// a private save folder and are read whole through the slot reader, then
// streamed in small pieces. A file that opens must give back exactly its
// stored length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "game/save/savefile.h"

namespace {

std::string g_file;

bool Setup() {
    KIV_DebugQuietPush();
    char pattern[] = "/tmp/savefile-fuzz-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr) std::abort();
    std::string base = std::string(folder) + "/";
    FS_SetBaseFolders(base.c_str(), base.c_str());
    if (!FS_EnsureSecondDirectory("SavedGames")) std::abort();
    g_file = base + "SavedGames/1__progress.dat";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    (void)ready;
    FILE* out = std::fopen(g_file.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::fwrite(data, 1, size, out);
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
    return 0;
}
