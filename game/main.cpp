// The process entry: prepares the process, takes the single-instance lock,
// creates the one application object and runs it.
#include <cstdio>
#include <new>
#include <string>

#include "engine/core/kiv_app.h"
#include "engine/core/kiv_memory.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/maplib/map_memory.h"
#include "engine/math/kiv_vector.h"
#include "platform/win/win_instance.h"

namespace {

void* MapAlloc(size_t size) { return KIV_Memory::Global().Alloc(KIV_MEM_MAPLIB, size, 2, "MAP_MemAlloc memory"); }
void MapFree(void* pointer) { KIV_Memory::Global().Free(pointer); }

// Until the game's own application object exists, this one runs the frame
// loop and clears the screen.
class StandInGame : public KIV_PCApp {
public:
    StandInGame(const KIV_StartRecord* start, const char* commandLine, const char* name) : KIV_PCApp(commandLine) {
        m_ready = Init(nullptr, name, start);
    }
    bool IsReady() const { return m_ready; }
    void Update(float) override {
        if (!BeginScene()) return;
        m_device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        EndScene();
    }

private:
    bool m_ready = false;
};

StandInGame* g_game = nullptr;

int WinMain(void* instance, void*, const char* commandLine, int showCommand) {
    KIV_StartRecord start{instance, showCommand};
    MAP_SetBaseAllocHooks(&MapAlloc, &MapFree);
    KIV_BuildTrigTables();

    bool alreadyExists = false;
    Win_NamedMutex* mutex = Win_CreateMutex("HaldenArtsQF", &alreadyExists);
    if (mutex == nullptr || alreadyExists) {
        Win_CloseMutex(mutex);
        return 0;
    }

    void* memory = KIV_Memory::Global().Alloc(KIV_MEM_NEW, sizeof(StandInGame), 2, "new");
    g_game = new (memory) StandInGame(&start, commandLine, "Game");
    int exitCode;
    if (g_game->IsReady()) {
        exitCode = g_game->Run();
    } else {
        std::fputs("The game could not create its window and graphics device.\n", stderr);
        exitCode = 1;
    }
    g_game->~StandInGame();
    KIV_Memory::Global().Free(memory);
    g_game = nullptr;

    Win_CloseMutex(mutex);
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine takes its command line as one text, as the level name and
    // commands are given.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(nullptr, nullptr, commandLine.c_str(), 1);
}
