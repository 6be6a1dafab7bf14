// Run-time loading of libraries and the program's own folder, shaped after
// LoadLibrary / GetProcAddress / FreeLibrary and GetModuleFileName.
#pragma once
#include <cstdint>

struct Win_Module;

// Loads the library at path (an OS path, or '\'-separated with any letter
// case); null when it cannot be loaded.
Win_Module* Win_LoadLibrary(const char* path);
void* Win_GetProcAddress(Win_Module* module, const char* name);
void Win_FreeLibrary(Win_Module* module);

// The full path of the running program; its length, 0 when it does not fit.
uint32_t Win_GetModuleFileName(char* out, uint32_t capacity);
// The folder of the running program, without a trailing separator; its
// length, 0 when it does not fit.
uint32_t Win_GetModuleFolder(char* out, uint32_t capacity);
