#include "platform/win/win_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

struct Win_NamedMutex {
    int fd;
};

Win_NamedMutex* Win_CreateMutex(const char* name, bool* alreadyExists) {
    *alreadyExists = false;
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || dir[0] == '\0') dir = "/tmp";
    char path[512];
    int n = std::snprintf(path, sizeof(path), "%s/%s.lock", dir, name);
    if (n < 0 || size_t(n) >= sizeof(path)) return nullptr;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another process holds it (EWOULDBLOCK): the mutex "already exists".
        *alreadyExists = (errno == EWOULDBLOCK);
    }
    auto* m = new (std::nothrow) Win_NamedMutex{fd};
    if (m == nullptr) close(fd);
    return m;
}

void Win_CloseMutex(Win_NamedMutex* mutex) {
    if (mutex == nullptr) return;
    close(mutex->fd);  // releases the lock if we held it
    delete mutex;
}
