// The physics kit's base system: its error reporter and its debug display.
//
//   PK_BaseSystemStart / PK_BaseSystemQuit  around the life of a world (counted)
//   PK_Report          a report of the kit, by source site (file, line)
//   PK_SilenceReport   drops every later report of one site
//   PK_SetLineHandler  the debug display's line handler (none by default)
//
// Reports go to the handler given at start, or nowhere. Silenced sites are
// forgotten when the last user quits the base system. Main thread only.
#pragma once
#include <cstdint>

using PK_ReportHandler = void (*)(const char* text);
using PK_LineHandler = void (*)(const float* from, const float* to, uint32_t colour);

void PK_BaseSystemStart(PK_ReportHandler handler);
void PK_BaseSystemQuit();
bool PK_BaseSystemIsRunning();

void PK_SilenceReport(const char* file, int line);
// Answers true when the report was handed on (the site is not silenced and a handler exists).
bool PK_Report(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

void PK_SetLineHandler(PK_LineHandler handler);
void PK_DisplayLine(const float* from, const float* to, uint32_t colour);
