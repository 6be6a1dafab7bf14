/*
 * Plays a movie with lines of text scrolling over it and tells its menu page when to leave.
 * Opening starts the movie, loads the text and counts its lines, and from the count and the
 * movie's length derives one scroll speed. Rendering moves the scroll on, while Update decides the
 * end from the movie, or from the scroll when there is none. The menu page wraps this and keeps
 * the select and cancel inputs from its base class.
 */
#include "game/ui/credits_page.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/core/kiv_memory.h"
#include "engine/filesys/fs_file.h"
#include "engine/gfx/d3d/gfx_device.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "game/render/post_fx.h"
#include "game/render/screen_pass.h"
#include "game/ui/menu_system.h"
#include "game/ui/subtitles.h"
#include "game/ui/text_database.h"
#include "game/ui/ui_services.h"
#include "game/ui/ui_widget.h"
#include "game/world/game.h"

using ui_services::Movies;

namespace {

constexpr float kTextScale = 1.3f;
constexpr uint32_t kTextColour = 0xffc0c0c0u;
constexpr uint32_t kTextOption = GFX_TEXT_SHADOW;
// Lines are centred on their y, so the limits lie 0.05 beyond the screen's 0 to 1: a line whose
// centre has just left is still drawn.
constexpr float kTop = 1.05f, kBottom = -0.05f;
constexpr uint32_t kMovieQuadFlags = 0x130E4u;  // the screen pass's textured, unlit image
constexpr int kUnlockCategory = 4;

}  // namespace

CreditsPage::CreditsPage() = default;

CreditsPage::~CreditsPage() {
    StopMovie();
    FreeText();
}

void CreditsPage::FreeText() {
    KIV_Memory::Global().Free(m_text);
    m_text = nullptr;
    m_lineCount = 0;
}

bool CreditsPage::LoadText(const char* name) {
    // The old text goes first, so every failure below leaves the page without text.
    FreeText();
    if (name == nullptr || name[0] == 0) return false;
    FS_Find find;
    const char* found = nullptr;
    if (!FS_FindFirstInBases(&find, &found, name)) return false;
    char joined[FS_MAX_PATH], path[FS_MAX_PATH];
    const int n = std::snprintf(joined, sizeof(joined), "%s%s", find.m_folder, found);
    // Closed once the folder and name are joined, before the checks, so no later return leaves the
    // search open.
    FS_FindClose(&find);
    // A result as long as the buffer means the path was cut, and a cut path is refused.
    if (n < 0 || n >= int(sizeof(joined)) || !FS_NormalizePath(joined, path, sizeof(path))) return false;
    FS_File file;
    if (!FS_OpenRead(&file, path)) return false;
    const uint32_t size = FS_GetFileSize(&file);
    if (size > kMaxTextBytes) {
        KIV_DebugPrint("Credits: %s holds %u bytes, more than the %u a credits text may\n", path, size,
                       kMaxTextBytes);
        FS_Close(&file);
        return false;
    }
    // Two zero bytes after the file end the text; an odd size keeps its last byte out of any character.
    auto* text = static_cast<char16_t*>(KIV_Memory::Global().Alloc(KIV_MEM_TEMP, size_t(size) + 2, 1, "credits"));
    std::memset(text, 0, size_t(size) + 2);
    bool failed = false;
    const uint32_t read = FS_Read(size, text, &failed, &file);
    FS_Close(&file);
    if (failed || read != size) {
        KIV_Memory::Global().Free(text);
        return false;
    }
    if ((size & 1) != 0) reinterpret_cast<uint8_t*>(text)[size - 1] = 0;
    m_text = text;
    return true;
}

// A blank line gives an empty out but a position, while the end of the text gives null. "a", two
// line ends and "b" make three lines; one line end after the last line adds none. A line over the
// capacity is cut but still skipped to its end, so it counts once.
const char16_t* CreditsPage::NextLine(const char16_t* position, char16_t* out, size_t capacity) const {
    if (position == nullptr || *position == 0) {
        if (out != nullptr) out[0] = 0;
        return nullptr;
    }
    size_t n = 0;
    const char16_t* p = position;
    for (; *p != 0 && *p != 10; ++p) {
        if (*p < 32) continue;
        if (n < capacity && out != nullptr) out[n++] = *p;
    }
    if (out != nullptr) out[n] = 0;
    return *p == 10 ? p + 1 : p;
}

void CreditsPage::StartMovie() {
    // Closes an earlier movie first, so opening twice does not lose the handle.
    StopMovie();
    KIV_MovieManager* movies = Movies();
    char path[FS_MAX_PATH];
    std::snprintf(path, sizeof(path), "movies\\%s.pcv", kMovie);
    m_movie = movies != nullptr ? movies->Open(path) : nullptr;
}

void CreditsPage::StopMovie() {
    KIV_MovieManager* movies = Movies();
    if (m_movie != nullptr && movies != nullptr) movies->Close(m_movie);
    // Forgotten even without a movie manager, so the pointer is not used again.
    m_movie = nullptr;
}

void CreditsPage::Open(const void*, bool open) {
    m_scroll = 0.0f;
    if (!open) {
        StopMovie();
        FreeText();
        return;
    }
    StartMovie();
    LoadText(kTextFile);
    if (g_game != nullptr) g_game->Unlock("ui_extrasmenu_credits", kUnlockCategory, true);
    m_lineCount = 0;
    char16_t line[kLineChars + 1];
    // Counts with the same function and capacity as Render, so both agree on what a line is. A
    // missing text gives 0 lines.
    for (const char16_t* p = NextLine(m_text, line, kLineChars); p != nullptr; p = NextLine(p, line, kLineChars))
        ++m_lineCount;
    // A movie without a length would divide by 0: it scrolls as long as no movie.
    const float length = m_movie != nullptr ? m_movie->GetDuration() : 0.0f;
    const float seconds = length > 0.0f && std::isfinite(length) ? length : kSecondsWithoutMovie;
    // 100 lines without a movie give (100 + 17.142857) / 30, about 3.9 lines a second.
    m_speed = (float(m_lineCount) + kScreenLines) / seconds;
}

bool CreditsPage::Update(uint32_t input) {
    if ((input & (UI_INPUT_SELECT | UI_INPUT_CANCEL)) != 0) return false;
    // Without a movie the page ends once the last line has climbed the whole screen height.
    if (m_movie == nullptr) return m_scroll < float(m_lineCount) + kScreenLines;
    return m_movie->IsPlaying() && (m_movie->GetFlags() & KIV_MOVIE_FINISHED) == 0;
}

void CreditsPage::DrawMovie() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (m_movie == nullptr || device == nullptr || game->m_postFxBuffers == nullptr) return;
    int width = 0, height = 0;
    const int screenWidth = device->QueryCaps(1), screenHeight = device->QueryCaps(2);
    if (m_movie->GetSize(&width, &height) && width > 0 && height > 0 && screenWidth > 0 && screenHeight > 0) {
        // Fitted to the screen, keeping its proportions, centred.
        const float fit = std::fmin(float(screenWidth) / float(width), float(screenHeight) / float(height));
        // Half sizes in screen fractions: a 640 x 480 movie on 1280 x 720 has a fit of 1.5, so w
        // is 0.375 and h is 0.5, leaving an eighth of the screen free on each side.
        const float w = 0.5f * fit * float(width) / float(screenWidth);
        const float h = 0.5f * fit * float(height) / float(screenHeight);
        const float corners[8] = {0.5f - w, 0.5f + h, 0.5f + w, 0.5f + h, 0.5f - w, 0.5f - h, 0.5f + w, 0.5f - h};
        m_movie->Draw(device, nullptr, game->m_postFxBuffers->ScreenBuffer(device), kMovieQuadFlags, corners);
    }
    char path[FS_MAX_PATH];
    std::snprintf(path, sizeof(path), "movies\\%s.pcv", kMovie);
    DrawSubtitle(FindSubtitleTrack(path), m_movie->GetPosition(), game->m_options.m_Subtitles);
}

void CreditsPage::Render(float dt) {
    DrawMovie();
    // Moves on before the early return, so a page without text or device still reaches its end.
    m_scroll += dt * m_speed;
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (device == nullptr || m_text == nullptr) return;
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    device->BeginText(0);
    char16_t line[kLineChars + 1];
    int i = 0;
    for (const char16_t* p = NextLine(m_text, line, kLineChars); p != nullptr;
         p = NextLine(p, line, kLineChars), ++i) {
        // Line i sits at the bottom, y 0, when the scroll equals i, and reaches 1 after 17.142857
        // more lines.
        const float y = (m_scroll - float(i)) * kLineHeight;
        if (y > kTop) continue;
        // Later lines lie lower still, so the first one below the screen ends the loop.
        if (y < kBottom) break;
        DrawScreenText(line, kTextScale, 0.5f, y, 0.5f, 0.5f, kTextOption, kTextColour);
    }
    device->EndText();
    EndScreenPass(device, game->m_postFxBuffers);
}

// --- The menu page --------------------------------------------------------------------------------------

CreditsMenuPage::CreditsMenuPage() : MenuPage("Credits", nullptr, CreditsPage::kPageFlags) {}

void CreditsMenuPage::Open(const void* argument, bool open) {
    MenuPage::Open(argument, open);
    m_credits.Open(argument, open);
}

void CreditsMenuPage::Update(MenuSystem* menus, uint32_t input) {
    // The base page does not see select and cancel; the credits get the full input and treat both
    // as leaving.
    MenuPage::Update(menus, input & ~(UI_INPUT_SELECT | UI_INPUT_CANCEL));
    if (m_credits.Update(input) || menus == nullptr) return;
    // Taken out of the menu input before going back, so the press that ends the credits is not
    // left there for the next page.
    menus->RemoveInput(UI_INPUT_SELECT | UI_INPUT_CANCEL);
    menus->Back();
}

void CreditsMenuPage::Render() {
    m_credits.Render(g_kivClock.dt);
}
