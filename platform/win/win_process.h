// Starting another program, shaped after WinExec.
//
// Linux has no program registered as "DXDiag.exe" and the like: the program
// a name stands for is configured in the registry (win_registry.h), as Windows
// configures programs by name, under
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\<name>
// whose default value is the path of the program to start. It is started
// directly with an argument vector of its path alone: no shell ever sees the
// name or the configured text.
#pragma once
#include <cstdint>

constexpr uint32_t WIN_SW_SHOWNORMAL = 1;

// Starts the program configured for name; like WinExec, answers a value above
// 31 when it started, else an error code (2: not configured or not found).
uint32_t Win_WinExec(const char* name, uint32_t show);
