#include "engine/filesys/fs_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {
char g_firstBase[FS_MAX_PATH] = "";
char g_secondBase[FS_MAX_PATH] = "";

void CopyBase(char* dst, const char* src) {
    std::snprintf(dst, FS_MAX_PATH, "%s", src != nullptr ? src : "");
}

// Turns a data name into an OS path: '\' separates folders.
void ToOsPath(const char* src, char* dst, size_t capacity) {
    size_t i = 0;
    for (; src[i] != '\0' && i + 1 < capacity; ++i) dst[i] = src[i] == '\\' ? '/' : src[i];
    dst[i] = '\0';
}
}  // namespace

void FS_SetBaseFolders(const char* first, const char* second) {
    CopyBase(g_firstBase, first);
    CopyBase(g_secondBase, second);
}

const char* FS_GetFirstBase() { return g_firstBase; }
const char* FS_GetSecondBase() { return g_secondBase; }

bool FS_OpenAppend(const char* path, FS_File* file) {
    char osPath[FS_MAX_PATH];
    ToOsPath(path, osPath, sizeof(osPath));
    file->m_handle = open(osPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::snprintf(file->m_path, sizeof(file->m_path), "%s", path);
    return file->m_handle >= 0;
}

bool FS_OpenAppendInSecond(const char* name, FS_File* file) {
    char joined[FS_JOIN_LIMIT];
    int n = std::snprintf(joined, sizeof(joined), "%s%s", g_secondBase, name);
    if (n < 0 || n >= FS_JOIN_LIMIT) {
        file->m_handle = -1;
        return false;
    }
    return FS_OpenAppend(joined, file);
}

uint32_t FS_Write(uint32_t count, const void* buffer, FS_File* file) {
    if (!file->IsOpen()) return 0;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t w = write(file->m_handle, p + done, count - done);
        if (w <= 0) break;
        done += uint32_t(w);
    }
    return done;
}

void FS_Close(FS_File* file) {
    if (file->IsOpen()) close(file->m_handle);
    file->m_handle = -1;
}
