#include "platform/win/win_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

struct Win_NamedMutex {
    int fd;
};

namespace {

// Why the last lock could not be made; a text of static storage.
const char* g_lastError = "";

// The temporary folder's private folder of this user, made when missing. A
// folder of that name that someone else owns, or that others may write into,
// is not used: its lock file could be held or swapped by another user.
bool PrivateTempFolder(char* out, size_t size) {
    const int n = std::snprintf(out, size, "/tmp/halden-arts-%u", unsigned(getuid()));
    if (n < 0 || size_t(n) >= size) {
        g_lastError = "the folder's name is too long";
        return false;
    }
    if (mkdir(out, 0700) != 0 && errno != EEXIST) {
        g_lastError = "the user's folder in /tmp cannot be made";
        return false;
    }
    struct stat st;
    if (lstat(out, &st) != 0 || !S_ISDIR(st.st_mode)) {
        g_lastError = "the user's folder in /tmp is not a folder";
        return false;
    }
    if (st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
        g_lastError = "the user's folder in /tmp belongs to someone else or is open to others";
        return false;
    }
    return true;
}

// The runtime folder named by the environment, when it can hold the lock: an
// absolute path to a folder this process may make files in. Anything else (a
// stale name, a file, a relative path) is treated as no runtime folder at all.
bool UsableRuntimeFolder(const char* dir) {
    if (dir == nullptr || dir[0] != '/') return false;
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && access(dir, W_OK | X_OK) == 0;
}

}  // namespace

bool Win_MutexLockPath(const char* name, char* path, size_t size) {
    if (name == nullptr || path == nullptr || size == 0) return false;
    path[0] = 0;
    char folder[256];
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!UsableRuntimeFolder(dir)) {
        if (!PrivateTempFolder(folder, sizeof(folder))) return false;
        dir = folder;
    }
    const int n = std::snprintf(path, size, "%s/%s.lock", dir, name);
    if (n < 0 || size_t(n) >= size) {
        path[0] = 0;
        g_lastError = "the lock file's name is too long";
        return false;
    }
    return true;
}

Win_NamedMutex* Win_CreateMutex(const char* name, bool* alreadyExists) {
    *alreadyExists = false;
    g_lastError = "";
    char path[512];
    if (!Win_MutexLockPath(name, path, sizeof(path))) return nullptr;
    // Never through a link: the lock is this user's own file.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_lastError = std::strerror(errno);
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another process holds it (EWOULDBLOCK): the mutex "already exists".
        *alreadyExists = (errno == EWOULDBLOCK);
        if (!*alreadyExists) g_lastError = std::strerror(errno);
    }
    auto* m = new (std::nothrow) Win_NamedMutex{fd};
    if (m == nullptr) close(fd);
    return m;
}

const char* Win_MutexError() {
    return g_lastError;
}

void Win_CloseMutex(Win_NamedMutex* mutex) {
    if (mutex == nullptr) return;
    close(mutex->fd);  // releases the lock if we held it
    delete mutex;
}
