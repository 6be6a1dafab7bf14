// The process entry: prepares the process, takes the single-instance lock,
// creates the one application object and runs it.
#include <cstdio>
#include <string>

#include "engine/core/kiv_app.h"
#include "engine/core/kiv_memory.h"
#include "engine/maplib/map_memory.h"
#include "engine/math/kiv_vector.h"
#include "game/world/game.h"
#include "platform/win/win_instance.h"
#include "platform/win/win_window.h"

namespace {

// The asset images' allocation until the Game installs its own
// (AllocAssetMemory): the same pool memory under the entry's tag.
void* MapAlloc(size_t size) {
    return KIV_Memory::Global().Alloc(KIV_MEM_MAPLIB, size, 2, "MAP_MemAlloc memory");
}

int WinMain(void* instance, void*, const char* commandLine, int showCommand) {
    KIV_StartRecord start{instance, showCommand};
    MAP_SetBaseAllocHooks(&MapAlloc, &FreeAssetMemory);
    KIV_BuildTrigTables();

    // One copy at a time. A copy that cannot run is a failure, and says why
    // on standard error (it has no window to say it in).
    bool alreadyExists = false;
    Win_NamedMutex* mutex = Win_CreateMutex("HaldenArtsQF", &alreadyExists);
    if (mutex == nullptr || alreadyExists) {
        char lock[512];
        if (!Win_MutexLockPath("HaldenArtsQF", lock, sizeof(lock))) std::snprintf(lock, sizeof(lock), "-");
        if (alreadyExists)
            std::fprintf(stderr,
                         "Game: another copy of the game is already running (it holds %s); this one stops\n",
                         lock);
        else
            std::fprintf(stderr, "Game: the single-instance lock %s cannot be taken (%s); the game stops\n",
                         lock, Win_MutexError());
        Win_CloseMutex(mutex);
        return 1;
    }

    int exitCode = RunGame(&start, commandLine);

    Win_CloseMutex(mutex);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // A termination request is a clean quit at any moment, a level load included.
    Win_InstallQuitSignals();
    // The engine takes its command line as one text, as the level name and
    // commands are given.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(nullptr, nullptr, commandLine.c_str(), 1);
}
