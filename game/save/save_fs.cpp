#include "game/save/save_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "engine/filesys/fs_file.h"
#include "platform/win/win_debug.h"
#include "platform/win/win_file.h"

namespace {
// fsync of a file or folder opened read-only, which Linux allows.
bool SyncPath(const char* osPath, bool folder) {
    int fd = open(osPath, O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool Resolve(const char* path, char* out, uint32_t capacity) {
    char normalised[FS_MAX_PATH];
    return FS_NormalizePath(path, normalised, sizeof(normalised)) &&
           Win_ResolvePath(normalised, out, capacity);
}
}  // namespace

bool FS_OpenReadExact(const char* path, FS_File* file) {
    file->m_handle = nullptr;
    if (!FS_NormalizePath(path, file->m_path, sizeof(file->m_path))) return false;
    file->m_handle = Win_CreateFile(file->m_path, WIN_GENERIC_READ, WIN_OPEN_EXISTING);
    return file->m_handle != nullptr;
}

bool FS_ClearWayForTemporary(const char* path) {
    char os[4096];
    if (!Resolve(path, os, sizeof(os))) return false;
    struct stat st;
    if (lstat(os, &st) != 0 || S_ISREG(st.st_mode)) return true;
    const bool removed = (S_ISDIR(st.st_mode) ? rmdir(os) : unlink(os)) == 0;
    Win_ForgetFolderListings();
    if (removed) return true;
    // Said once: the options are saved again at every chance.
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> guard(lock);
    if (reported.insert(os).second) {
        Win_OutputDebugString("Cannot save: ");
        Win_OutputDebugString(os);
        Win_OutputDebugString(" is in the way and cannot be removed\n");
    }
    return false;
}

bool FS_ReplaceFileDurably(const char* tempPath, const char* finalPath) {
    // Resolved paths may be longer than the layer's names: the base folder
    // is resolved component by component against the real folders.
    char tempOs[4096];
    char finalOs[4096];
    if (!Resolve(tempPath, tempOs, sizeof(tempOs)) || !Resolve(finalPath, finalOs, sizeof(finalOs)))
        return false;
    if (!SyncPath(tempOs, false)) return false;
    bool renamed = std::rename(tempOs, finalOs) == 0;
    // The folder's listing changed behind the platform layer's back.
    Win_ForgetFolderListings();
    if (!renamed) return false;
    // Make the new folder entry durable too; a failure here cannot undo the
    // rename, and the data itself is already on the disk.
    char folder[4096];
    std::strcpy(folder, finalOs);
    char* slash = std::strrchr(folder, '/');
    if (slash == folder) {
        slash[1] = '\0';
    } else if (slash != nullptr) {
        *slash = '\0';
    } else {
        std::strcpy(folder, ".");
    }
    SyncPath(folder, true);
    return true;
}

namespace {
std::atomic<int> g_busyCount{0};
}  // namespace

void FS_MarkBusy(bool on) {
    if (on) {
        g_busyCount.fetch_add(1);
        return;
    }
    // An unmatched clear leaves the count at 0 rather than below.
    int count = g_busyCount.load();
    while (count > 0 && !g_busyCount.compare_exchange_weak(count, count - 1)) {
    }
}

bool FS_IsBusy() {
    return g_busyCount.load() > 0;
}

int FS_BusyCount() {
    return g_busyCount.load();
}
