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

// --- Menus ------------------------------------------------------------------------------

// An empty page command with the fade times (the loading screen's end).
template <class M>
void QueueEmptyCommand(M* m, float fadeIn, float fadeOut) {
    if constexpr (requires { m->QueueCommand(nullptr, 0, nullptr, fadeIn, fadeOut); })
        m->QueueCommand(nullptr, 0, nullptr, fadeIn, fadeOut);
}

}  // namespace level_services
