/*
 * Wraps the dynamic loader in a heap-allocated handle and finds the program's path through /proc.
 * A module from Win_LoadLibrary belongs to the caller until Win_FreeLibrary, after which neither
 * it nor addresses looked up in it may be used.
 */
#include "platform/win/win_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/win/win_debug.h"
#include "platform/win/win_file.h"

struct Win_Module {
    void* m_handle;
};

Win_Module* Win_LoadLibrary(const char* path) {
    if (path == nullptr) return nullptr;
    char resolved[4096];
    if (!Win_ResolvePath(path, resolved, sizeof(resolved))) return nullptr;
    // dlopen searches the library path for names without a '/': only the named file may load.
    std::string full = std::strchr(resolved, '/') != nullptr ? resolved : std::string("./") + resolved;
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call.
    void* handle = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::string line = std::string("LoadLibrary: ") + (why != nullptr ? why : full) + "\n";
        Win_OutputDebugString(line.c_str());
        return nullptr;
    }
    return new Win_Module{handle};
}

void* Win_GetProcAddress(Win_Module* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module->m_handle, name);
}

void Win_FreeLibrary(Win_Module* module) {
    if (module == nullptr) return;
    dlclose(module->m_handle);
    delete module;
}

uint32_t Win_GetModuleFileName(char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return 0;
    // readlink writes no terminator and cuts silently, so a result that fills the buffer counts as
    // not fitting.
    ssize_t n = readlink("/proc/self/exe", out, capacity);
    if (n <= 0 || uint32_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    out[n] = '\0';
    return uint32_t(n);
}

// Cuts the path after its last '/': "/opt/game/bin" (13) shrinks to 10, then to 9 for "/opt/game".
uint32_t Win_GetModuleFolder(char* out, uint32_t capacity) {
    uint32_t n = Win_GetModuleFileName(out, capacity);
    while (n > 0 && out[n - 1] != '/') --n;
    if (n > 1) --n;  // drop the separator, but keep "/" for a program in the root
    if (n > 0) out[n] = '\0';
    return n;
}
