// The named single-instance mutex. On Linux it is an advisory lock (flock) on
// a file named after the mutex in the user's runtime folder ($XDG_RUNTIME_DIR,
// else /tmp). The lock dies with the process, so a crashed game never blocks
// the next start.
#pragma once

struct Win_NamedMutex;

// Creates (not owned) the named mutex. *alreadyExists is set when another
// process holds it; the handle is still returned so the caller can close it.
// Null when the lock file cannot be made at all.
Win_NamedMutex* Win_CreateMutex(const char* name, bool* alreadyExists);
void Win_CloseMutex(Win_NamedMutex* mutex);
