// The debugger output channel. On Linux the text goes to standard error unless
// a sink is installed (tests capture it this way).
#pragma once

using Win_DebugSink = void (*)(const char* text, void* context);

void Win_OutputDebugString(const char* text);
// Installs a sink; null restores standard error. Answers the previous sink.
Win_DebugSink Win_SetDebugSink(Win_DebugSink sink, void* context, void** previousContext = nullptr);
