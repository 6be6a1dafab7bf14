// The operations of other subsystems that level loading, unloading and the
// mission flow call, where those subsystems do not offer them all yet.
//
// Each helper calls the named operation when its subsystem has it and
// otherwise does nothing (or answers the neutral value given), so every call
// the level code makes is written down here and takes effect as soon as its
// subsystem offers the operation. The helpers without any such test stand
// for operations whose subsystem has not been built at all.
#pragma once
#include <concepts>
#include <cstdint>

namespace level_services {

// --- Graphics device --------------------------------------------------------------

// "Loading..." between BeginText and EndText: at (x, y) in screen fractions,
// centred, at the scale, in the colour. Nothing until the device draws text.
template <class D>
void DrawCentredText(D* d, const char16_t* text, float x, float y, float scale, uint32_t colour) {
    if constexpr (requires(float pen) {
                      d->BeginText(0);
                      d->DrawText(text, colour, &pen, &pen, 0.0f, 0.5f, 0.5f, scale, scale, 0.0f, 0.0f, 0,
                                  0u);
                      d->EndText();
                  }) {
        float penX = x;
        float penY = y;
        d->BeginText(0);
        d->DrawText(text, colour, &penX, &penY, 0.0f, 0.5f, 0.5f, scale, scale, 0.0f, 0.0f, 0, 0u);
        d->EndText();
    } else {
        (void)d;
        (void)text;
        (void)x;
        (void)y;
        (void)scale;
        (void)colour;
    }
}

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

// The menu system's 256 x 64 error banner record, or null.
template <class M, class T>
T* GetBannerTexture(M* m) {
    if constexpr (requires {
                      { m->GetBannerTexture(1) } -> std::convertible_to<T*>;
                  }) {
        return m->GetBannerTexture(1);
    } else {
        return nullptr;
    }
}

// The subtitle tracks are cleared; they come with the interface's subtitles.
inline void ClearSubtitleTracks() {}

}  // namespace level_services
