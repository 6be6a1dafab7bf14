// Current directory of the process.
#pragma once
#include <cstdint>

// Copies the current directory (with '/' separators, as the OS gives it) into
// buffer; answers its length, or 0 when it does not fit or cannot be read.
uint32_t Win_GetCurrentDirectory(uint32_t capacity, char* buffer);
