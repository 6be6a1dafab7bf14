/*
 * Opens, reads, writes and searches files and makes folders, with names resolved against two base
 * folders. A name runs through JoinPath, which puts a base before it, then FS_NormalizePath, which
 * turns its separators into backslashes, and then goes to a Win_ call. An open or a search leaves
 * its handle in the caller's FS_File or FS_Find until FS_Close or FS_FindClose. The two base
 * buffers are shared between calls without a lock, so FS_SetBaseFolders must finish before other
 * threads use names.
 */
#include "engine/filesys/fs_file.h"

#include <cstring>

namespace {
// Base folders may be longer than a joined path can be; joins with such a
// base then fail instead of using a cut folder.
constexpr size_t kBaseCapacity = 4096;
// JoinPath adds no separator, so a base must end in its own: "C:\game" with "a.txt" would give
// "C:\gamea.txt".
char g_firstBase[kBaseCapacity] = "";
char g_secondBase[kBaseCapacity] = "";

// base + name into out; false (out empty) when the result reaches the join
// limit or does not fit out.
bool JoinPath(const char* base, const char* name, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return false;
    // Emptied before the other checks, so a later failure leaves an empty string and no old path.
    out[0] = '\0';
    if (base == nullptr || name == nullptr) return false;
    size_t baseLength = std::strlen(base);
    size_t nameLength = std::strlen(name);
    size_t total = baseLength + nameLength;
    // The total leaves out the terminator, hence >=: 250 + 5 characters pass as 255, while 250 + 6
    // reach the limit and fail.
    if (total >= size_t(FS_JOIN_LIMIT) || total >= capacity) return false;
    std::memcpy(out, base, baseLength);
    std::memcpy(out + baseLength, name, nameLength + 1);
    return true;
}

// Normalises path into the file record and opens it.
bool OpenFile(const char* path, FS_File* file, uint32_t access, Win_Disposition disposition) {
    // The old handle is overwritten, not closed, so the record must not hold an open file. Null
    // also makes IsOpen false when the path does not fit.
    file->m_handle = nullptr;
    if (!FS_NormalizePath(path, file->m_path, sizeof(file->m_path))) return false;
    file->m_handle = Win_CreateFile(file->m_path, access, disposition);
    return file->m_handle != nullptr;
}

bool OpenReadIn(const char* base, const char* name, FS_File* file) {
    char joined[FS_JOIN_LIMIT];
    return JoinPath(base, name, joined, sizeof(joined)) &&
           OpenFile(joined, file, WIN_GENERIC_READ, WIN_OPEN_EXISTING);
}

bool FindFirstIn(const char* base, const char* name, FS_Find* find, const char** foundName) {
    char joined[FS_JOIN_LIMIT];
    if (!JoinPath(base, name, joined, sizeof(joined))) {
        // FS_FindFirst, which would clear the handle, is not reached here; without this a caller
        // could close a stale one.
        find->m_handle = nullptr;
        return false;
    }
    return FS_FindFirst(find, joined, foundName);
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A name from the root or with a drive is opened as given: joined to a base
// folder it could only name something that does not exist.
bool IsAbsolute(const char* name) {
    // The test of name[0] keeps name[1] inside the string for "". A null name counts as relative,
    // and JoinPath then refuses it.
    return name != nullptr && (IsSeparator(name[0]) || (name[0] != '\0' && name[1] == ':'));
}

// The second base folder is worth a look only when it is another folder.
bool SecondBaseDiffers() {
    return std::strcmp(g_firstBase, g_secondBase) != 0;
}
}  // namespace

bool FS_SetBaseFolders(const char* first, const char* second) {
    if (first == nullptr) first = "";
    if (second == nullptr) second = "";
    // Both lengths are tested before either copy, so a failure cannot leave a new first base
    // beside an old second one.
    if (std::strlen(first) >= kBaseCapacity || std::strlen(second) >= kBaseCapacity) return false;
    std::strcpy(g_firstBase, first);
    std::strcpy(g_secondBase, second);
    return true;
}

const char* FS_GetFirstBase() {
    return g_firstBase;
}
const char* FS_GetSecondBase() {
    return g_secondBase;
}

bool FS_MakePath(const char* name, char* out, uint32_t capacity) {
    return JoinPath(g_firstBase, name, out, capacity);
}

bool FS_NormalizePath(const char* source, char* destination, uint32_t capacity) {
    if (destination == nullptr || capacity == 0) return false;
    // Cleared before source is read, so the two must be different buffers; normalising a path in
    // place would empty it.
    destination[0] = '\0';
    if (source == nullptr) return false;
    size_t length = std::strlen(source);
    if (length >= capacity) return false;
    // Running up to and including length copies the terminator too.
    for (size_t i = 0; i <= length; ++i) destination[i] = source[i] == '/' ? '\\' : source[i];
    return true;
}

bool FS_OpenWrite(const char* path, FS_File* file) {
    return OpenFile(path, file, WIN_GENERIC_WRITE, WIN_CREATE_ALWAYS);
}

bool FS_OpenAppend(const char* path, FS_File* file) {
    if (!OpenFile(path, file, WIN_GENERIC_WRITE, WIN_OPEN_ALWAYS)) return false;
    // WIN_OPEN_ALWAYS keeps what an existing file holds, so without this move the first write
    // would land on its old contents.
    if (Win_SetFilePointer(file->m_handle, 0, WIN_FILE_END) < 0) {
        FS_Close(file);
        return false;
    }
    return true;
}

bool FS_OpenAppendInSecond(const char* name, FS_File* file) {
    char joined[FS_JOIN_LIMIT];
    if (!JoinPath(g_secondBase, name, joined, sizeof(joined))) {
        file->m_handle = nullptr;
        return false;
    }
    return FS_OpenAppend(joined, file);
}

bool FS_OpenRead(FS_File* file, const char* name) {
    const bool relative = !IsAbsolute(name);
    // The || chain stops at the first open that works. Each try overwrites m_path, so after a
    // success it holds the path that opened.
    return (relative && OpenReadIn(g_firstBase, name, file)) ||
           (relative && SecondBaseDiffers() && OpenReadIn(g_secondBase, name, file)) ||
           OpenFile(name, file, WIN_GENERIC_READ, WIN_OPEN_EXISTING);
}

bool FS_FileOpens(const char* name) {
    FS_File file;
    if (!FS_OpenRead(&file, name)) return false;
    FS_Close(&file);
    return true;
}

bool FS_DeleteFile(const char* path) {
    char normalised[FS_MAX_PATH];
    return FS_NormalizePath(path, normalised, sizeof(normalised)) && Win_DeleteFile(normalised);
}

bool FS_MakeDirectories(const char* path) {
    char normalised[FS_MAX_PATH];
    if (!FS_NormalizePath(path, normalised, sizeof(normalised))) return false;
    size_t length = std::strlen(normalised);
    // For "a\b\c" the prefixes are "a" (i = 1), "a\b" (i = 3) and the whole path (i = 5). Starting
    // at 1 avoids an empty prefix, and an empty path makes nothing and answers true.
    for (size_t i = 1; i <= length; ++i) {
        // Each prefix that ends before a separator, and the whole path.
        if (i < length && normalised[i] != '\\') continue;
        if (normalised[i - 1] == '\\') continue;  // leading or doubled separator
        char prefix[FS_MAX_PATH];
        std::memcpy(prefix, normalised, i);
        prefix[i] = '\0';
        uint32_t attributes = Win_GetFileAttributes(prefix);
        if (attributes == WIN_INVALID_FILE_ATTRIBUTES) {
            // Another thread may have made it in the meantime.
            if (!Win_CreateDirectory(prefix) &&
                (Win_GetFileAttributes(prefix) & WIN_FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return false;
            }
            continue;
        }
        if ((attributes & WIN_FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    }
    return true;
}

bool FS_EnsureSecondDirectory(const char* name) {
    char joined[FS_JOIN_LIMIT];
    return JoinPath(g_secondBase, name, joined, sizeof(joined)) && FS_MakeDirectories(joined);
}

bool FS_FileExists(const char* path) {
    char normalised[FS_MAX_PATH];
    if (!FS_NormalizePath(path, normalised, sizeof(normalised))) return false;
    Win_FindData data;
    Win_Find* find = Win_FindFirstFile(normalised, &data);
    if (find == nullptr) return false;
    Win_FindClose(find);
    return true;
}

uint32_t FS_Read(uint32_t count, void* buffer, bool* failed, FS_File* file) {
    uint32_t done = 0;
    // A null or closed file counts as a failed read of 0 bytes. A read that succeeds with fewer
    // bytes than asked is not flagged, so callers must compare the count.
    bool ok = file != nullptr && file->IsOpen() && Win_ReadFile(file->m_handle, buffer, count, &done);
    if (failed != nullptr) *failed = !ok;
    return done;
}

uint32_t FS_Write(uint32_t count, const void* buffer, FS_File* file) {
    if (file == nullptr || !file->IsOpen()) return 0;
    uint32_t done = 0;
    // The result is not passed on; a count below the one asked for is the caller's sign of
    // failure.
    Win_WriteFile(file->m_handle, buffer, count, &done);
    return done;
}

int64_t FS_Seek(FS_File* file, int64_t offset, FS_SeekOrigin origin) {
    if (file == nullptr || !file->IsOpen()) return -1;
    Win_SeekMethod method = origin == FS_SEEK_SET   ? WIN_FILE_BEGIN
                            : origin == FS_SEEK_CUR ? WIN_FILE_CURRENT
                                                    : WIN_FILE_END;
    return Win_SetFilePointer(file->m_handle, offset, method);
}

uint32_t FS_GetFileSize(FS_File* file) {
    uint64_t size = 0;
    if (file == nullptr || !file->IsOpen() || !Win_GetFileSize(file->m_handle, &size)) return 0;
    // Clamped because a plain cast would wrap: a file of exactly 4 GiB would give 0, the answer
    // for a file that is not open.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

void FS_Close(FS_File* file) {
    if (file == nullptr) return;
    Win_CloseHandle(file->m_handle);
    file->m_handle = nullptr;
}

bool FS_FindFirst(FS_Find* find, const char* path, const char** name) {
    find->m_handle = nullptr;
    find->m_folder[0] = '\0';
    char pattern[FS_MAX_PATH];
    if (!FS_NormalizePath(path, pattern, sizeof(pattern))) return false;
    size_t length = std::strlen(pattern);
    if (length > 0 && IsSeparator(pattern[length - 1])) {
        // Three characters and a terminator are added: a length of 256 still fits the 260 bytes,
        // 257 does not.
        if (length + 3 >= sizeof(pattern)) return false;
        std::memcpy(pattern + length, "*.*", 4);
    }
    const char* lastSeparator = std::strrchr(pattern, '\\');
    // The + 1 keeps the separator: "save\*.sav" gives "save\", ready for a file name. A pattern
    // without a separator gives an empty folder.
    size_t folderLength = lastSeparator == nullptr ? 0 : size_t(lastSeparator - pattern) + 1;
    std::memcpy(find->m_folder, pattern, folderLength);
    find->m_folder[folderLength] = '\0';
    find->m_handle = Win_FindFirstFile(pattern, &find->m_data);
    if (find->m_handle == nullptr) return false;
    // The name points into find->m_data, so the next FS_FindNext on this search overwrites it.
    if (name != nullptr) *name = find->m_data.m_fileName;
    return true;
}

bool FS_FindFirstInBases(FS_Find* find, const char** foundName, const char* name) {
    const bool relative = !IsAbsolute(name);
    return (relative && FindFirstIn(g_firstBase, name, find, foundName)) ||
           (relative && SecondBaseDiffers() && FindFirstIn(g_secondBase, name, find, foundName)) ||
           FS_FindFirst(find, name, foundName);
}

bool FS_FindNext(FS_Find* find, const char** name) {
    // Running out of matches does not close the search; FS_FindClose is still needed.
    if (find == nullptr || !Win_FindNextFile(find->m_handle, &find->m_data)) return false;
    if (name != nullptr) *name = find->m_data.m_fileName;
    return true;
}

void FS_FindClose(FS_Find* find) {
    if (find == nullptr) return;
    Win_FindClose(find->m_handle);
    find->m_handle = nullptr;
}
