// The file layer: a thin layer over the operating system's files.
//
// Relative names resolve against two base folders. The first is searched
// first when reading; the second holds everything that is written (error
// files, the save folder). Data names use '\' (a '/' is read as '\') and any
// letter case; on Linux each path component is matched case-insensitively
// against the real folder. Joined paths must stay below 256 characters; a
// longer one is a failure, never a cut path.
#pragma once
#include <cstdint>

constexpr int FS_MAX_PATH = 260;
constexpr int FS_JOIN_LIMIT = 256;

struct FS_File {
    int m_handle = -1;  // the OS file descriptor; -1 when not open
    char m_path[FS_MAX_PATH] = {};
    bool IsOpen() const { return m_handle >= 0; }
};

// Base folders: both "" until the application sets them to its start folder.
void FS_SetBaseFolders(const char* first, const char* second);
const char* FS_GetFirstBase();
const char* FS_GetSecondBase();

bool FS_OpenAppend(const char* path, FS_File* file);
bool FS_OpenAppendInSecond(const char* name, FS_File* file);
// Writes count bytes; answers the bytes written.
uint32_t FS_Write(uint32_t count, const void* buffer, FS_File* file);
void FS_Close(FS_File* file);
