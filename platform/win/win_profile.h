// Private-profile (INI file) reading, shaped after the Windows calls.
//
// The file is read as Windows reads it: "[section]" lines open sections,
// "key=value" lines inside them hold values, lines starting with ';' are
// comments. Section and key names compare ignoring ASCII case, and the first
// section of a name is the one searched, its first matching key the one
// answered. Names and values are trimmed of blanks and tabs, and a value
// enclosed in matching single or double quotes loses them. A missing file,
// section or key answers the default, as does a file larger than
// WIN_PROFILE_MAX_BYTES. The file name may use '\' and any letter case (see
// win_file.h). Only a regular file is read.
//
// Texts come back in UTF-8: each line of the file that is not valid UTF-8 is
// read as Windows-1252 (win_text.h), and a value cut to fit the caller's
// buffer is cut before a whole character.
#pragma once
#include <cstdint>

// Profiles are small text files; a larger file is read as no profile at all.
constexpr uint64_t WIN_PROFILE_MAX_BYTES = 16u << 20;

// Copies the value (or defaultValue, null counting as empty) into out,
// truncated to size - 1 characters; answers the number of characters copied.
uint32_t Win_GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                     char* out, uint32_t size, const char* fileName);
// The value's leading decimal digits (an optional sign first) as an integer,
// 0 when it starts with none, saturated at the int range; defaultValue when
// the key is missing or its value is empty.
int Win_GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);
