/*
 * Wraps getcwd; capacity includes the terminating null, and a failure with nonzero capacity leaves
 * an empty string.
 */
#include "platform/win/win_dir.h"

#include <unistd.h>

#include <cstring>

uint32_t Win_GetCurrentDirectory(uint32_t capacity, char* buffer) {
    if (capacity == 0 || getcwd(buffer, capacity) == nullptr) {
        if (capacity > 0) buffer[0] = '\0';
        return 0;
    }
    return uint32_t(std::strlen(buffer));
}
