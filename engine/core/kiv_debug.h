// The engine's log printer.
//
// printf-style texts collect in one process-wide 16 KiB buffer and reach the
// debugger output in batches: at once while buffering is off, else when less
// than 512 bytes remain. A quiet counter mutes printing and flushing; the game
// raises it for the whole run. The error-file writer still appends to its file
// while muted. The buffer is locked: stream workers print too.
#pragma once
#include <cstdarg>
#include <cstdint>

constexpr int KIV_DEBUG_BUFFER_SIZE = 16384;
constexpr int KIV_DEBUG_FLUSH_MARGIN = 512;

void KIV_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KIV_DebugPrintV(const char* format, va_list args);
void KIV_DebugFlush();
void KIV_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text (at most 511 characters) to the named file in the
// second base folder, then prints it. Answers false when the file could not be written.
bool KIV_DebugWriteFile(const char* fileName, const char* format, ...) __attribute__((format(printf, 2, 3)));

void KIV_DebugSetBuffering(bool buffering);
bool KIV_DebugGetBuffering();
void KIV_DebugSetIndent(int spaces);
int KIV_DebugGetIndent();
void KIV_DebugQuietPush();
void KIV_DebugQuietPop();
int KIV_DebugGetQuiet();
// Bytes waiting in the buffer (tests).
int KIV_DebugPending();

// Symbolic name of a Direct3D result, or "Unknown DirectX error".
const char* GFX_DXErrorName(int32_t result);
// Prints "Error %s in DX function %s\n".
void GFX_DXError(int32_t result, const char* function);
