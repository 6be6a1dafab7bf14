// The named single-instance mutex. On Linux it is an advisory lock (flock) on
// a file named after the mutex in the user's own runtime folder
// ($XDG_RUNTIME_DIR when it names a folder the process may write in, else
// "/tmp/halden-arts-<uid>", a folder only that user may use), so that no
// other user's process can hold it. The lock dies with
// the process, so a crashed game never blocks the next start.
#pragma once
#include <cstddef>

struct Win_NamedMutex;

// Creates (not owned) the named mutex. *alreadyExists is set when another
// process holds it; the handle is still returned so the caller can close it.
// Null when the lock file cannot be made at all (Win_MutexError says why).
Win_NamedMutex* Win_CreateMutex(const char* name, bool* alreadyExists);
void Win_CloseMutex(Win_NamedMutex* mutex);
// The lock file of the named mutex (its folder made when it is the private
// one in /tmp); false when there is no safe place for it.
bool Win_MutexLockPath(const char* name, char* path, size_t size);
// Why the last Win_CreateMutex answered null or could not lock; "" otherwise.
const char* Win_MutexError();
