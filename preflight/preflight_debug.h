// Preflight's debug switches, for end-to-end tests and tools; chosen through
// the environment and without effect when unset.
//
//   PREFLIGHT_DEBUG_CHANNEL=stderr | stdout | fd:<n> | <file path>
//       when the checks are done, the dialog reports what it shows:
//       "title\t<caption>", "install\t<caption of the install button>",
//       "row\t<name>\t<required>\t<found>\t<result>" per list row,
//       "summary\t<text>" (line breaks written as \n),
//       "buttons\tok=<0|1> install=<0|1> diagnostics=<0|1>" (enabled or not);
//       "screenshot\t<path>\t<ok|failed>" and "end" when it closes itself.
//   PREFLIGHT_SCREENSHOT=<file.png>
//       shortly after the checks are done the dialog saves a screenshot of
//       itself there and closes.
#pragma once

// Reads the environment once; later calls do nothing.
void PreflightDebug_Init();
bool PreflightDebug_IsActive();
// One line of text (a newline is added).
void PreflightDebug_Line(const char* text);
// The screenshot path; null when none was asked for.
const char* PreflightDebug_ScreenshotPath();
