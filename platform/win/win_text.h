// Narrow text as the Windows layers hand it on: UTF-8.
//
// Text files written on Windows are often in the Windows-1252 code page. A
// line that is valid UTF-8 is taken as it is; any other line is read as
// Windows-1252 and converted, so a file that mixes both still reads.
#pragma once
#include <string>
#include <string_view>

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool Win_IsValidUtf8(std::string_view text);
// The line in UTF-8: itself when valid, else converted from Windows-1252.
std::string Win_TextLineToUtf8(std::string_view line);
