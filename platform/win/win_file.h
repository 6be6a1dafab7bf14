// Files and folder search, shaped after the calls the engine's file layer
// makes on Windows and implemented on POSIX.
//
// Paths may use '\' or '/' and any letter case: '\' becomes '/', and every
// component is matched against the real folder ignoring ASCII case (an exact
// match wins when both spellings exist). The first component that does not
// exist, and everything after it, is used as given, so a file or folder being
// created keeps the new name it was given. Folder listings used for matching
// are cached; the cache is dropped whenever these functions create or delete
// a file or folder, and a folder whose cached listing misses a name is listed
// again once (files made by other programs are found too). All functions are
// safe to call from several threads.
//
// Folder search follows the Windows wildcard rules, ignoring ASCII case:
//   '*'  any run of characters, dots included;
//   '?'  one character other than '.'; a run of '?' also matches fewer
//        characters when the name reaches a '.' or its end ("a??" matches "a");
//   '.'  before a '*' or '?' matches a '.' or the end of the name, so "*.*"
//        and "readme.*" match "README".
// "." and ".." are never reported. The matches of one search are sorted
// (ASCII case folded to lower case, ties broken byte-wise) before the first is
// handed out, so callers that stop after a number of matches see a stable set.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t WIN_MAX_PATH = 260;

constexpr uint32_t WIN_FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t WIN_FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t WIN_INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Access bits of Win_CreateFile.
constexpr uint32_t WIN_GENERIC_READ = 1;
constexpr uint32_t WIN_GENERIC_WRITE = 2;

enum Win_Disposition {
    WIN_CREATE_ALWAYS,  // create, or truncate an existing file
    WIN_OPEN_EXISTING,  // the file must exist
    WIN_OPEN_ALWAYS,    // open, creating the file when missing
};

enum Win_SeekMethod { WIN_FILE_BEGIN, WIN_FILE_CURRENT, WIN_FILE_END };

struct Win_File;  // an open file
struct Win_Find;  // an open folder search

// One match of a folder search.
struct Win_FindData {
    uint32_t m_attributes = 0;  // WIN_FILE_ATTRIBUTE_DIRECTORY or WIN_FILE_ATTRIBUTE_NORMAL
    uint64_t m_fileSize = 0;    // 0 for folders
    char m_fileName[WIN_MAX_PATH] = {};
};

// Opens a file; null on failure. Only a regular file (or a link to one) is
// opened, and opening never waits: a folder is refused quietly, anything else
// (a FIFO, a device, a socket) with a line on the debug output.
Win_File* Win_CreateFile(const char* path, uint32_t access, Win_Disposition disposition);
// Reads up to count bytes; bytesRead gets the count read (less at the end of
// the file). False on a read error.
bool Win_ReadFile(Win_File* file, void* buffer, uint32_t count, uint32_t* bytesRead);
bool Win_WriteFile(Win_File* file, const void* buffer, uint32_t count, uint32_t* bytesWritten);
// Moves the file position; answers the new position, or -1 on failure.
int64_t Win_SetFilePointer(Win_File* file, int64_t distance, Win_SeekMethod method);
bool Win_GetFileSize(Win_File* file, uint64_t* size);
void Win_CloseHandle(Win_File* file);
// Why Win_ReadWholeFile answered false.
enum Win_ReadFailure {
    WIN_READ_OK = 0,
    WIN_READ_CANNOT_OPEN,  // missing, not a regular file, or not allowed
    WIN_READ_TOO_LARGE,    // larger than the reader takes
    WIN_READ_CANNOT_READ,  // opened, but a read failed or came short
};
// Reads a small text file whole, through Win_CreateFile (so only a regular
// file is read and opening never waits). False when it cannot be opened or
// read, or is larger than maxBytes (said on the debug output as what, once
// per file however often it is read); failure (optional) says which.
bool Win_ReadWholeFile(const char* path, uint64_t maxBytes, const char* what, std::string* text,
                       Win_ReadFailure* failure = nullptr);

bool Win_DeleteFile(const char* path);
// Creates one folder; its parent must exist. False when it exists already.
bool Win_CreateDirectory(const char* path);
// WIN_FILE_ATTRIBUTE_DIRECTORY or WIN_FILE_ATTRIBUTE_NORMAL; WIN_INVALID_FILE_ATTRIBUTES when missing.
uint32_t Win_GetFileAttributes(const char* path);

// Starts a search for pattern (a folder part and a name pattern, wildcards in
// the name pattern only). Null when nothing matches; else data holds the first match.
Win_Find* Win_FindFirstFile(const char* pattern, Win_FindData* data);
// The next match in data; false when there is none left.
bool Win_FindNextFile(Win_Find* find, Win_FindData* data);
void Win_FindClose(Win_Find* find);

// The search's name matching, on its own.
bool Win_MatchWildcard(const char* pattern, const char* name);
// Orders two names as a search hands them out: true when a comes first.
bool Win_FindNameLess(const char* a, const char* b);
// The OS path a path resolves to (see above); false when it does not fit.
bool Win_ResolvePath(const char* path, char* out, uint32_t capacity);
// Drops every cached folder listing.
void Win_ForgetFolderListings();
