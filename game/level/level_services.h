// The operations of other subsystems that level loading, unloading and the
// mission flow call, where those subsystems do not offer them all yet.
//
// Each helper calls the named operation when its subsystem has it and
// otherwise does nothing (or answers the neutral value given), so every call
// the level code makes is written down here and takes effect as soon as its
// subsystem offers the operation. The helpers without any such test stand
// for operations whose subsystem has not been built at all.
#pragma once
#include <cstdint>

namespace level_services {

// --- Objects and interface ---------------------------------------------------------

template <class U>
void SetupLevel(U* u, int layer) {
    if constexpr (requires { u->SetupLevel(layer); }) u->SetupLevel(layer);
}

// An empty page command with the fade times (the loading screen's end).
template <class M>
void QueueEmptyCommand(M* m, float fadeIn, float fadeOut) {
    if constexpr (requires { m->QueueCommand(nullptr, 0, nullptr, fadeIn, fadeOut); })
        m->QueueCommand(nullptr, 0, nullptr, fadeIn, fadeOut);
}

// The subtitle tracks are cleared; they come with the interface's subtitles.
inline void ClearSubtitleTracks() {}

}  // namespace level_services
