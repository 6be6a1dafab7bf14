// The file layer: a thin layer over the operating system's files.
//
// Relative names resolve against two base folders. The first is searched
// first when reading; the second holds everything that is written (error
// files, the save folder). Data names use '\' (a '/' is read as '\') and any
// letter case; the platform layer matches each path component against the
// real folder ignoring case. A joined path (base folder + name) must stay
// below 256 characters and every path must fit its destination: a longer one
// is a failure, never a cut path. Names with ".." or absolute paths are
// opened as given.
//
// Nothing is printed here: every operation answers its failure. The base
// folders are set once at start; everything else may be called from the
// stream workers and the main thread alike.
#pragma once
#include <cstdint>

#include "platform/win/win_file.h"

constexpr int FS_MAX_PATH = 260;
constexpr int FS_JOIN_LIMIT = 256;  // a joined path must be shorter than this

struct FS_File {
    Win_File* m_handle = nullptr;   // null when not open
    char m_path[FS_MAX_PATH] = {};  // the normalised path it was opened with
    bool IsOpen() const { return m_handle != nullptr; }
};

// One folder search: the current match and the folder part of the searched
// path, which callers join with a match's file name to get its full name.
struct FS_Find {
    Win_Find* m_handle = nullptr;  // null when no search is open
    Win_FindData m_data;
    char m_folder[FS_MAX_PATH] = {};
};

enum FS_SeekOrigin { FS_SEEK_SET = 0, FS_SEEK_CUR = 1, FS_SEEK_END = 2 };

// Base folders: both "" until the application sets them to its start folder
// (names then resolve against the current directory). False, and nothing
// changed, when either is longer than any path the layer can use.
bool FS_SetBaseFolders(const char* first, const char* second);
const char* FS_GetFirstBase();
const char* FS_GetSecondBase();

// First base folder joined with name, into out (capacity bytes).
bool FS_MakePath(const char* name, char* out, uint32_t capacity);
// Copies source into destination turning every '/' into '\'; false (and an
// empty destination) when it does not fit.
bool FS_NormalizePath(const char* source, char* destination, uint32_t capacity);

// Creates the file anew for writing.
bool FS_OpenWrite(const char* path, FS_File* file);
// Opens the file for writing at its end, creating it when missing.
bool FS_OpenAppend(const char* path, FS_File* file);
// FS_OpenAppend of the second base folder joined with name.
bool FS_OpenAppendInSecond(const char* name, FS_File* file);
// Opens an existing file for reading: first base + name, else second base +
// name, else name as given.
bool FS_OpenRead(FS_File* file, const char* name);
// Whether FS_OpenRead opens the file (it is closed again at once).
bool FS_FileOpens(const char* name);
bool FS_DeleteFile(const char* path);
// Creates every folder along path (its last component included); false when
// a creation fails or a prefix names a file.
bool FS_MakeDirectories(const char* path);
// FS_MakeDirectories of the second base folder joined with name.
bool FS_EnsureSecondDirectory(const char* name);
// True when a search for path finds a file or folder.
bool FS_FileExists(const char* path);

// Reads up to count bytes; failed (optional) is set when the read failed.
// Answers the bytes read.
uint32_t FS_Read(uint32_t count, void* buffer, bool* failed, FS_File* file);
// Writes count bytes; answers the bytes written.
uint32_t FS_Write(uint32_t count, const void* buffer, FS_File* file);
// Moves the file position; answers the new position, or -1.
int64_t FS_Seek(FS_File* file, int64_t offset, FS_SeekOrigin origin);
// The file's size; 0 when not open, 0xFFFFFFFF for files of 4 GiB or more.
uint32_t FS_GetFileSize(FS_File* file);
void FS_Close(FS_File* file);

// Starts a search. A path ending in '\' or '/' searches every entry of that
// folder ("*.*"). On success stores the folder part, points name (optional)
// at the first match's file name and answers true.
bool FS_FindFirst(FS_Find* find, const char* path, const char** name);
// FS_FindFirst in the first base folder, else in the second, else with name as given.
bool FS_FindFirstInBases(FS_Find* find, const char** foundName, const char* name);
// The next match; false when there is none left.
bool FS_FindNext(FS_Find* find, const char** name);
void FS_FindClose(FS_Find* find);
