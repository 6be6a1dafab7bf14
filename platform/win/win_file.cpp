/*
 * Windows-style file calls and folder search carried out with POSIX calls. The calls that take a
 * path turn it into an OS path in Resolve, which first tries the spelling as given and otherwise
 * matches it component by component against folder listings held in one process-wide cache. That
 * cache sits behind a mutex and is emptied after a successful create or delete, so later lookups
 * list the folders afresh. Folder search reads its folder directly instead of the cache, filters
 * names through the wildcard matcher, sorts the matches and then hands them out one by one. Open
 * files and searches are heap objects that the caller must give back to their matching close call.
 */
#include "platform/win/win_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/win_debug.h"

// Owns the descriptor: Win_CreateFile makes it only once the descriptor is known to be a regular
// file, and Win_CloseHandle closes it and frees the object.
struct Win_File {
    int m_fd;
};

// A snapshot taken in full by Win_FindFirstFile. No folder stays open between calls, so files
// created or deleted during the search do not change what it reports.
struct Win_Find {
    std::vector<Win_FindData> m_matches;
    // Index of the next match to hand out; it equals the size of m_matches once the search is used
    // up.
    size_t m_next = 0;
};

namespace {

// Folds A to Z only and ignores the locale, so bytes of multi-byte characters pass through
// unchanged and must match exactly.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

std::string ToOsSeparators(const char* path) {
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Uses lstat, so a link counts as present even when its target is gone.
bool EntryExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ---- Wildcard matching -------------------------------------------------------------------------

// Matches the star-free pattern run [begin, end) against name from position
// at; answers where the match ends, or -1. Every element consumes a length
// that depends only on where it starts, so a run matches in one pass.
long MatchRun(const char* pattern, size_t begin, size_t end, const char* name, size_t length, size_t at) {
    size_t i = begin;
    size_t j = at;
    while (i < end) {
        char c = pattern[i];
        if (c == '?') {
            size_t run = 0;
            while (i < end && pattern[i] == '?') {
                ++run;
                ++i;
            }
            // A run of '?' takes up to that many characters, stopping early
            // at a '.' or at the end of the name.
            while (run > 0 && j < length && name[j] != '.') {
                ++j;
                --run;
            }
            continue;
        }
        char next = pattern[i + 1];  // may be the '*' after the run, or the terminator
        // This '.' may match nothing, but only at the end of the name. For "readme.*" against
        // "README" the run is "readme.", j is 6 when the '.' is reached, which equals the length,
        // so the run matches and answers 6.
        if (c == '.' && (next == '*' || next == '?')) {
            if (j < length && name[j] == '.') {
                ++j;
            } else if (j != length) {
                return -1;
            }
            ++i;
            continue;
        }
        // A literal needs a character of its own, so running out of name fails here, unlike the
        // '?' and '.' cases above.
        if (j >= length || FoldCase(c) != FoldCase(name[j])) return -1;
        ++i;
        ++j;
    }
    return long(j);
}

// ---- Folder listings ---------------------------------------------------------------------------

// Names in a folder, "." and ".." left out; false when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    // An empty folder is how Resolve spells the current folder for a relative path, and opendir
    // would reject an empty string.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names->emplace_back(entry->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting makes the choice among spellings that differ only in
    // case repeatable: with "Readme" and "README" both present, "readme" finds "README", since the
    // tie is broken byte-wise.
    std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
        return Win_FindNameLess(a.c_str(), b.c_str());
    });
    return true;
}

// Listings of the folders that names were matched in, keyed by the OS path of
// the folder as it was resolved. Stream workers resolve names too.
class FolderCache {
  public:
    // The real name in folder that matches component: the exact spelling
    // when it exists, else the first spelling that differs only in case.
    bool Find(const std::string& folder, const std::string& component, std::string* realName) {
        // Held through the folder read as well, because the listing must not be cleared by another
        // thread while it is being filled or matched.
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_listings.find(folder);
        bool fresh = false;
        if (it == m_listings.end()) {
            it = Load(folder);
            fresh = true;
        }
        if (Match(it->second, component, realName)) return true;
        // A listing read in this very call is current, so reading it a second time would gain
        // nothing.
        if (fresh) return false;
        // The folder may have changed behind our back: one more look.
        it = Load(folder);
        return Match(it->second, component, realName);
    }

    // Drops all folders rather than one, so callers need not work out which keys a change touched.
    void Forget() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_listings.clear();
    }

  private:
    // Upper bound on cached folders. Reaching it empties the cache instead of evicting single
    // entries; the cost is only that folders are listed again.
    static constexpr size_t kMaxFolders = 256;

    // Lists folder and stores the result, replacing an older listing of it. Adding a new folder to
    // a full map clears the map first, so iterators obtained earlier must not be used after this
    // call.
    std::map<std::string, std::vector<std::string>>::iterator Load(const std::string& folder) {
        if (m_listings.size() >= kMaxFolders && m_listings.find(folder) == m_listings.end())
            m_listings.clear();
        std::vector<std::string>& names = m_listings[folder];
        // A folder that cannot be listed is kept as an empty listing, so every name is missing
        // from it. The next lookup there finds no match and tries the folder again.
        if (!ListFolder(folder, &names)) names.clear();
        return m_listings.find(folder);
    }

    static bool Match(const std::vector<std::string>& names, const std::string& component,
                      std::string* realName) {
        const std::string* folded = nullptr;
        for (const std::string& name : names) {
            if (name == component) {
                *realName = name;
                return true;
            }
            // Remembers only the first spelling that differs in case and keeps looking, since an
            // exact match may still follow later in the list.
            if (folded == nullptr && EqualIgnoringCase(name, component)) folded = &name;
        }
        if (folded == nullptr) return false;
        *realName = *folded;
        return true;
    }

    std::mutex m_lock;
    std::map<std::string, std::vector<std::string>> m_listings;
};

// Built on first use; the language makes that initialization thread-safe.
FolderCache& Cache() {
    static FolderCache cache;
    return cache;
}

// The OS path for path; exists tells whether every component was found.
std::string Resolve(const char* path, bool* exists) {
    std::string os = ToOsSeparators(path);
    *exists = true;
    if (os.empty()) {
        *exists = false;
        return os;
    }
    if (EntryExists(os)) return os;  // spelled as stored: nothing to match

    // Built is both the result so far and the cache key of the folder to search next. For
    // "data\maps\A.TXT" the folders searched are "", then for example "Data/", then "Data/Maps/",
    // so keys of relative paths depend on the working directory.
    std::string built = os[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool found = true;
    while (pos < os.size()) {
        size_t slash = os.find('/', pos);
        size_t end = slash == std::string::npos ? os.size() : slash;
        std::string component = os.substr(pos, end - pos);
        pos = slash == std::string::npos ? os.size() : slash + 1;
        if (component.empty()) continue;  // doubled separators
        if (!found) {
            // Once a component is missing, nothing below it can be listed, so matching stops for
            // good.
            built += component;
        } else if (component == "." || component == "..") {
            // Listings leave these two names out, so a lookup would wrongly report them as
            // missing.
            built += component;
        } else {
            std::string realName;
            if (Cache().Find(built, component, &realName)) {
                built += realName;
            } else {
                // Missing from here on: the rest is used as given.
                found = false;
                built += component;
            }
        }
        // The separator is added only where the input had one, so a trailing slash survives and
        // built stays usable as a folder prefix.
        if (slash != std::string::npos) built += '/';
    }
    *exists = found;
    return built;
}

// Without the write bit the file is opened for reading, even when access is 0. WIN_OPEN_EXISTING
// adds no flag, so a missing file makes open fail.
int ToOpenFlags(uint32_t access, Win_Disposition disposition) {
    // Never blocking: a FIFO or device named like a data file would otherwise
    // hold the opening thread until some other program came along.
    int flags = O_CLOEXEC | O_NONBLOCK;
    bool read = (access & WIN_GENERIC_READ) != 0;
    bool write = (access & WIN_GENERIC_WRITE) != 0;
    flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (disposition == WIN_CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    if (disposition == WIN_OPEN_ALWAYS) flags |= O_CREAT;
    return flags;
}

// Builds one search result, with name taken relative to the open folder dirFd. False means the
// entry is left out of the search: its name plus terminator does not fit, or it vanished since it
// was read.
bool FillFindData(int dirFd, const char* name, Win_FindData* data) {
    size_t length = std::strlen(name);
    if (length >= sizeof(data->m_fileName)) return false;  // cannot be handed out whole
    struct stat st;
    // Links are followed first, so a link to a folder is reported as a folder. The second call
    // describes the link itself when its target cannot be reached.
    if (fstatat(dirFd, name, &st, 0) != 0 && fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    bool folder = S_ISDIR(st.st_mode);
    data->m_attributes = folder ? WIN_FILE_ATTRIBUTE_DIRECTORY : WIN_FILE_ATTRIBUTE_NORMAL;
    data->m_fileSize = folder ? 0 : uint64_t(st.st_size);
    std::memcpy(data->m_fileName, name, length + 1);
    return true;
}

// True the first time a path is refused: a reader that asks again and
// again (one profile read per key) is told once.
bool FirstRefusal(const std::string& path) {
    static std::mutex lock;
    static std::set<std::string> refused;
    std::lock_guard<std::mutex> hold(lock);
    return refused.insert(path).second;
}

}  // namespace

// ---- Files -------------------------------------------------------------------------------------

Win_File* Win_CreateFile(const char* path, uint32_t access, Win_Disposition disposition) {
    if (path == nullptr) return nullptr;
    bool existed = false;
    std::string os = Resolve(path, &existed);
    if (os.empty()) return nullptr;
    int fd;
    do {
        fd = open(os.c_str(), ToOpenFlags(access, disposition), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    // Only regular files (links to them included) are data files.
    struct stat st;
    // Checked on the open descriptor rather than on the path, so the answer concerns exactly what
    // was opened even if the name is replaced meanwhile.
    const bool known = fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        close(fd);
        if (known && !S_ISDIR(st.st_mode) && FirstRefusal(os)) {
            Win_OutputDebugString("Refused to open ");
            Win_OutputDebugString(os.c_str());
            Win_OutputDebugString(": not a regular file\n");
        }
        return nullptr;
    }
    // O_NONBLOCK was needed only for the opening; the file goes back to ordinary blocking mode
    // before the caller gets it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The open may have added a name to the folder, so listings read before it are out of date.
    if (!existed && disposition != WIN_OPEN_EXISTING) Win_ForgetFolderListings();
    return new Win_File{fd};
}

bool Win_ReadFile(Win_File* file, void* buffer, uint32_t count, uint32_t* bytesRead) {
    uint32_t done = 0;
    bool ok = file != nullptr && (buffer != nullptr || count == 0);
    // One read may return less than asked, so it repeats until count is reached or the file ends.
    // Reaching the end leaves ok true with a smaller count; an error still reports the bytes read
    // before it.
    while (ok && done < count) {
        ssize_t n = read(file->m_fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return ok;
}

bool Win_WriteFile(Win_File* file, const void* buffer, uint32_t count, uint32_t* bytesWritten) {
    uint32_t done = 0;
    bool ok = file != nullptr && (buffer != nullptr || count == 0);
    while (ok && done < count) {
        ssize_t n = write(file->m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero progress counts as failure, since trying again could loop forever. Bytes already
        // written stay in the file and are reported in bytesWritten.
        if (n <= 0)
            ok = false;
        else
            done += uint32_t(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return ok;
}

int64_t Win_SetFilePointer(Win_File* file, int64_t distance, Win_SeekMethod method) {
    if (file == nullptr) return -1;
    int whence = method == WIN_FILE_BEGIN ? SEEK_SET : method == WIN_FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t at = lseek(file->m_fd, off_t(distance), whence);
    return at < 0 ? -1 : int64_t(at);
}

// Size must not be null when file is valid; it is left untouched on failure.
bool Win_GetFileSize(Win_File* file, uint64_t* size) {
    struct stat st;
    if (file == nullptr || fstat(file->m_fd, &st) != 0) return false;
    *size = uint64_t(st.st_size);
    return true;
}

void Win_CloseHandle(Win_File* file) {
    if (file == nullptr) return;
    close(file->m_fd);
    delete file;
}

bool Win_ReadWholeFile(const char* path, uint64_t maxBytes, const char* what, std::string* text,
                       Win_ReadFailure* failure) {
    // Set before the argument checks, so a null path or text is reported as a failure to open.
    if (failure != nullptr) *failure = WIN_READ_CANNOT_OPEN;
    if (path == nullptr || text == nullptr) return false;
    text->clear();
    Win_File* file = Win_CreateFile(path, WIN_GENERIC_READ, WIN_OPEN_EXISTING);
    if (file == nullptr) return false;
    uint64_t size = 0;
    Win_ReadFailure why = Win_GetFileSize(file, &size) ? WIN_READ_OK : WIN_READ_CANNOT_READ;
    if (why == WIN_READ_OK && size > maxBytes) {
        why = WIN_READ_TOO_LARGE;
        // A reader that asks again and again (one profile read per key) is told once.
        if (FirstRefusal(std::string(path) + "\ntoo large")) {
            char line[160];
            std::snprintf(line, sizeof(line), ": file too large, ignored (%llu bytes, at most %llu): ",
                          static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
            Win_OutputDebugString(what != nullptr ? what : "file");
            Win_OutputDebugString(line);
            Win_OutputDebugString(path);
            Win_OutputDebugString("\n");
        }
    }
    if (why == WIN_READ_OK) {
        text->resize(size_t(size));
        uint32_t got = 0;
        // A file that shrinks after its size was taken gives got below size and fails, so the
        // caller never receives partial text. Size 0 skips the read and succeeds with empty text.
        if (size != 0 && !(Win_ReadFile(file, text->data(), uint32_t(size), &got) && got == size))
            why = WIN_READ_CANNOT_READ;
    }
    Win_CloseHandle(file);
    if (why != WIN_READ_OK) text->clear();
    if (failure != nullptr) *failure = why;
    return why == WIN_READ_OK;
}

bool Win_DeleteFile(const char* path) {
    if (path == nullptr) return false;
    bool existed = false;
    std::string os = Resolve(path, &existed);
    // Unlink removes a link itself, not the file it points to.
    if (!existed || unlink(os.c_str()) != 0) return false;
    Win_ForgetFolderListings();
    return true;
}

bool Win_CreateDirectory(const char* path) {
    if (path == nullptr) return false;
    bool existed = false;
    std::string os = Resolve(path, &existed);
    // Existed ignores case: asking for "MAPS" where "Maps" is present fails here instead of making
    // a second folder beside it.
    if (existed || os.empty() || mkdir(os.c_str(), 0777) != 0) return false;
    Win_ForgetFolderListings();
    return true;
}

uint32_t Win_GetFileAttributes(const char* path) {
    if (path == nullptr) return WIN_INVALID_FILE_ATTRIBUTES;
    bool existed = false;
    std::string os = Resolve(path, &existed);
    struct stat st;
    // Stat follows links, so the answer describes the target, and a link without a reachable
    // target counts as missing.
    if (!existed || stat(os.c_str(), &st) != 0) return WIN_INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? WIN_FILE_ATTRIBUTE_DIRECTORY : WIN_FILE_ATTRIBUTE_NORMAL;
}

// ---- Folder search -----------------------------------------------------------------------------

Win_Find* Win_FindFirstFile(const char* pattern, Win_FindData* data) {
    if (pattern == nullptr || data == nullptr) return nullptr;
    std::string os = ToOsSeparators(pattern);
    size_t slash = os.rfind('/');
    std::string folderPart = slash == std::string::npos ? "" : os.substr(0, slash + 1);
    std::string namePattern = slash == std::string::npos ? os : os.substr(slash + 1);
    if (namePattern.empty()) return nullptr;

    bool existed = true;
    std::string folder = folderPart.empty() ? "." : Resolve(folderPart.c_str(), &existed);
    if (!existed) return nullptr;
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return nullptr;
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        // Only a successful fdopendir takes over the descriptor; until then it has to be closed
        // here.
        close(dirFd);
        return nullptr;
    }
    Win_Find* find = new Win_Find;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!Win_MatchWildcard(namePattern.c_str(), entry->d_name)) continue;
        Win_FindData match;
        if (FillFindData(dirFd, entry->d_name, &match)) find->m_matches.push_back(match);
    }
    closedir(dir);  // closes dirFd too
    std::sort(find->m_matches.begin(), find->m_matches.end(),
              [](const Win_FindData& a, const Win_FindData& b) {
                  return Win_FindNameLess(a.m_fileName, b.m_fileName);
              });
    // The first match is handed out by the same step as later ones. An empty list fails at once,
    // and the search object is freed because the caller gets no handle to close.
    if (!Win_FindNextFile(find, data)) {
        delete find;
        return nullptr;
    }
    return find;
}

bool Win_FindNextFile(Win_Find* find, Win_FindData* data) {
    if (find == nullptr || data == nullptr || find->m_next >= find->m_matches.size()) return false;
    *data = find->m_matches[find->m_next++];
    return true;
}

void Win_FindClose(Win_Find* find) {
    delete find;
}

// Splits the pattern at its stars into runs and places them from left to right. For "a*b*c" on
// "axbxc", "a" ends at 1, "b" is found at 2 and ends at 3, and "c" matches at 4 and ends at 5, the
// length of the name.
bool Win_MatchWildcard(const char* pattern, const char* name) {
    size_t patternLength = std::strlen(pattern);
    size_t length = std::strlen(name);
    // The run before the first '*' is anchored at the start of the name.
    size_t star = std::strcspn(pattern, "*");
    long end = MatchRun(pattern, 0, star, name, length, 0);
    // Without a star the run must cover the whole name; a failed run's -1 never equals a length.
    if (star == patternLength) return end == long(length);
    if (end < 0) return false;
    size_t at = size_t(end);
    size_t p = star;
    for (;;) {
        while (p < patternLength && pattern[p] == '*') ++p;
        if (p == patternLength) return true;  // a trailing '*' takes the rest
        size_t next = p + std::strcspn(pattern + p, "*");
        if (next == patternLength) {
            // The last run is anchored at the end of the name.
            for (size_t q = at; q <= length; ++q) {
                if (MatchRun(pattern, p, next, name, length, q) == long(length)) return true;
            }
            return false;
        }
        // A run between two stars: its earliest match leaves the most room
        // for the rest (a later start never ends earlier).
        bool matched = false;
        // The position just past the name is tried too, because a '.' before a star can match
        // there. For "*.*" on "README" positions 0 to 5 fail and position 6 succeeds.
        for (size_t q = at; q <= length && !matched; ++q) {
            long e = MatchRun(pattern, p, next, name, length, q);
            if (e >= 0) {
                at = size_t(e);
                matched = true;
            }
        }
        if (!matched) return false;
        p = next;
    }
}

bool Win_FindNameLess(const char* a, const char* b) {
    for (size_t i = 0;; ++i) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not char is signed.
        unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
        unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
        // The terminator takes part in the comparison, which puts "map" before "map2".
        if (x != y) return x < y;
        if (x == 0) break;
    }
    // Names equal but for case still need a fixed order: "File" comes before "file". Identical
    // names answer false, as std::sort requires.
    return std::strcmp(a, b) < 0;
}

bool Win_ResolvePath(const char* path, char* out, uint32_t capacity) {
    if (path == nullptr || out == nullptr || capacity == 0) return false;
    bool existed = false;
    std::string os = Resolve(path, &existed);
    // Needs room for the terminator too: a 10-character result takes a capacity of 11. True says
    // only that the path fits, not that it exists.
    if (os.size() >= capacity) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, os.c_str(), os.size() + 1);
    return true;
}

void Win_ForgetFolderListings() {
    Cache().Forget();
}
