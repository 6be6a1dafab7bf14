/*
 * Builds the loading, picture, movie and shop screens on top of MenuPage. The loading page counts
 * frames, checks its level or save name on one of them and requests the level on another. A
 * picture page leaves once its time on the screen is used up. A movie page walks a list of names
 * with one movie open at a time and goes back at the end; the shop reuses its opening and drawing
 * but hands the input to PubScreen. Their Open overrides call the base first and then set up their
 * own state.
 */
#include "game/ui/menu_pages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/containers/kiv_text.h"
#include "engine/core/kiv_clock.h"
#include "engine/core/kiv_debug.h"
#include "engine/kiv_movie/kiv_movie.h"
#include "game/level/level_manager.h"
#include "game/render/post_fx_buffers.h"
#include "game/render/render_system.h"
#include "game/render/screen_pass.h"
#include "game/save/save_archive.h"
#include "game/save/save_fs.h"
#include "game/ui/menu_system.h"
#include "game/ui/pub_screen.h"
#include "game/ui/subtitles.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "game/world/game.h"

using ui_services::Movies;

namespace {

constexpr uint32_t kImageQuadFlags = 0x130E4u;  // the screen pass's textured, unlit image
constexpr int kMovieUnlockCategory = 0;

bool CurrentLevelIsFrontEnd() {
    const LevelManager* levels = g_game != nullptr ? g_game->m_levelManager : nullptr;
    return levels != nullptr && IsFrontEndLevel(levels->GetLevelName(false));
}

}  // namespace

// --- Loading --------------------------------------------------------------------------------------------

LoadingPage::LoadingPage() : MenuPage("Loading", "pui_loading", 0x280) {}

void LoadingPage::Open(const void* argument, bool open) {
    MenuPage::Open(argument, open);
    if (!open) return;
    const MenuSystem* menus = g_game != nullptr ? g_game->m_menus : nullptr;
    // An empty name counts as no name. The text is copied into m_level because Update needs it
    // some frames later.
    if (argument != nullptr && static_cast<const char*>(argument)[0] != 0) {
        // The quick load names its saved game here.
        KIV_StrToWide(int(sizeof(m_level) / sizeof(m_level[0])), m_level, static_cast<const char*>(argument));
    } else if (menus != nullptr) {
        // The size is in bytes and covers the whole buffer, so GetPendingLevel has to point at no
        // less than that. The last element is then zeroed in case the source filled it.
        std::memcpy(m_level, menus->GetPendingLevel(), sizeof(m_level));
        m_level[sizeof(m_level) / sizeof(m_level[0]) - 1] = 0;
    } else {
        KIV_StrToWide(int(sizeof(m_level) / sizeof(m_level[0])), m_level, "lev_shell");
    }
    m_frame = 0;
    m_stopped = false;
}

void LoadingPage::Update(MenuSystem* menus, uint32_t input) {
    MenuPage::Update(menus, input);
    Game* game = g_game;
    if (m_stopped || game == nullptr || menus == nullptr) return;
    ++m_frame;
    if (m_frame == kValidateFrame) {
        bool valid = true;
        // The first character picks the check. A leading '-' marks a saved game named by the rest,
        // so "-slot" tests "slot", and with no archive to ask it counts as invalid. A '!' passes
        // unchecked, and anything else is a level tested by its fingerprint.
        if (m_level[0] == u'-')
            valid = game->m_saveArchive != nullptr && game->m_saveArchive->CheckSave(m_level + 1);
        else if (m_level[0] != u'!')
            valid = CheckLevelFingerprintWide(m_level, nullptr);
        if (!valid) {
            const bool frontEnd = CurrentLevelIsFrontEnd();
            // Outside the front end the pending level becomes the shell before the notice goes up;
            // inside it the pending level stays as it is.
            if (!frontEnd) menus->SetPendingLevel("lev_shell");
            menus->Notify("ui_corruptcontent", nullptr, !frontEnd, nullptr, nullptr);
            // Stops the frame count until the page is opened again, so a name that failed the
            // check does not go on to the request.
            m_stopped = true;
        }
    } else if (m_frame == kRequestFrame) {
        game->RequestLevelWide(m_level);
    }
}

// --- Timed picture --------------------------------------------------------------------------------------

PicturePage::PicturePage(const char* name, uint32_t flags, const char* texture, float seconds, const char* nextPage)
    : MenuPage(name, nullptr, flags), m_seconds(seconds) {
    std::snprintf(m_texture, sizeof(m_texture), "%s", texture != nullptr ? texture : "");
    std::snprintf(m_next, sizeof(m_next), "%s", nextPage != nullptr ? nextPage : "");
}

// The picture is on the screen for its time: from the moment it appears,
// the menus' fade into it included, to the end of the fade out of it, which
// it starts early enough to end with its time.
void PicturePage::Update(MenuSystem* menus, uint32_t input) {
    MenuPage::Update(menus, input);
    // The base Update does not advance m_timeShown; it grows through AddTimeShown. With 5 seconds
    // to show and, say, a fade of 0.5, the page would leave at 4.5.
    if (menus == nullptr || m_timeShown + MenuSystem::kFadeOut < m_seconds) return;
    if (m_next[0] != 0)
        menus->ReplaceMenu(m_next, nullptr);
    else
        menus->Back();
}

void PicturePage::Render() {
    MenuPage::Render();
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    GFX_Texture* texture = game != nullptr && game->m_render != nullptr ? game->m_render->FindTexture(m_texture)
                                                                        : nullptr;
    // Without its texture the page draws no picture but still leaves on time, as Update does not
    // depend on it.
    if (device == nullptr || texture == nullptr) return;
    const int screenWidth = device->QueryCaps(1), screenHeight = device->QueryCaps(2);
    if (screenWidth <= 0 || screenHeight <= 0) return;
    // Unless flagged as pixels, the texture holds its size as a power of two: a width of 9 means 1
    // << 9, or 512.
    float w = float((texture->flags & GFX_TEX_PIXEL_SIZE) ? texture->width : 1 << texture->width);
    float h = float((texture->flags & GFX_TEX_PIXEL_SIZE) ? texture->height : 1 << texture->height);
    // A picture larger than the screen it was made for is scaled up with it.
    if (w > 640.0f) w = w * w / 640.0f;
    // The height grows by its ratio to 384: 768 becomes 768 * 768 / 384 = 1536, while 384 or less
    // stays unchanged.
    if (h > 384.0f) h = h * h / 384.0f;
    // Half extents as fractions of the screen: 512 pixels on a width of 1024 give 0.25, so the
    // picture runs from 0.25 to 0.75. Each axis is capped at the full screen separately, so a
    // capped picture can lose its proportions.
    const float hw = 0.5f * std::fmin(1.0f, w / float(screenWidth));
    const float hh = 0.5f * std::fmin(1.0f, h / float(screenHeight));
    const float corners[4][2] = {{0.5f - hw, 0.5f + hh}, {0.5f + hw, 0.5f + hh}, {0.5f - hw, 0.5f - hh},
                                 {0.5f + hw, 0.5f - hh}};
    BeginScreenPass(device, game->m_postFxBuffers, 0, 0);
    DrawScreenQuad(game->m_postFxBuffers, ScreenQuad{kImageQuadFlags, 0xFFFFFFFFu, texture}, corners);
    EndScreenPass(device, game->m_postFxBuffers);
}

// --- Movies ---------------------------------------------------------------------------------------------

MoviePage::MoviePage(const char* name, const char* widgetPage, uint32_t flags, const char* defaultList)
    : MenuPage(name, widgetPage, flags) {
    std::snprintf(m_defaultList, sizeof(m_defaultList), "%s", defaultList != nullptr ? defaultList : "");
}

MoviePage::~MoviePage() {
    StopMovie();
}

void MoviePage::StopMovie() {
    KIV_MovieManager* movies = Movies();
    if (m_movie != nullptr && movies != nullptr) movies->Close(m_movie);
    // Cleared even when there is no manager, so a repeated call has nothing left to close.
    m_movie = nullptr;
}

// Closes the running movie and takes the next name from the list, answering false at its end. True
// means a name was taken, not that it opened: a failed one leaves m_movie null and the next Update
// moves on. m_current is this class's name buffer here and hides the base's selected widget.
bool MoviePage::StartNext() {
    StopMovie();
    m_current[0] = 0;
    while (m_next != nullptr && (*m_next == ',' || *m_next == ';')) ++m_next;
    if (m_next == nullptr || *m_next == 0) return false;
    // For ",,intro;end" the loop has skipped two commas, n is 5 and m_current becomes "intro";
    // m_next then stops on the semicolon, which the next call skips.
    size_t n = std::strcspn(m_next, ",;");
    const size_t kept = n < sizeof(m_current) - 1 ? n : sizeof(m_current) - 1;
    std::memcpy(m_current, m_next, kept);
    m_current[kept] = 0;
    // Moves on by the full length, not the kept one, so the tail of a shortened name is not read
    // as another entry.
    m_next += n;
    std::snprintf(m_path, sizeof(m_path), "movies\\%s.pcv", m_current);
    KIV_MovieManager* movies = Movies();
    m_movie = movies != nullptr ? movies->Open(m_path) : nullptr;
    if (m_movie != nullptr && g_game != nullptr) g_game->Unlock(m_current, kMovieUnlockCategory, true);
    return true;
}

void MoviePage::Open(const void* argument, bool open) {
    MenuPage::Open(argument, open);
    if (!open) {
        StopMovie();
        // m_busy records whether this page holds the busy mark, so it is set and released in pairs
        // even if Open is called twice the same way.
        if (m_busy) FS_MarkBusy(false);
        m_busy = false;
        return;
    }
    // The file system is busy while a movie page is open.
    if (!m_busy) FS_MarkBusy(true);
    m_busy = true;
    // Only a null argument falls back to the default. An empty string makes an empty list, and the
    // next update goes back.
    const char* list = argument != nullptr ? static_cast<const char*>(argument) : m_defaultList;
    // Copied because m_next keeps pointing into the text between updates.
    std::snprintf(m_list, sizeof(m_list), "%s", list);
    m_next = m_list;
    StartNext();
}

void MoviePage::Update(MenuSystem* menus, uint32_t input) {
    const bool playing = m_movie != nullptr && m_movie->IsPlaying() && (m_movie->GetFlags() & KIV_MOVIE_FINISHED) == 0;
    // While a movie plays, select and cancel skip it and do not reach the base page, where they
    // could run a widget's command. A finished or unopened movie takes the same way to the next
    // entry.
    if (playing && (input & (UI_INPUT_SELECT | UI_INPUT_CANCEL)) == 0) {
        MenuPage::Update(menus, input);
        return;
    }
    if (menus == nullptr) return;
    // Removed from the shared word so that a later reader in this frame does not act on the same
    // press.
    menus->RemoveInput(UI_INPUT_SELECT | UI_INPUT_CANCEL);
    if (!StartNext()) menus->Back();
}

void MoviePage::DrawMovie() {
    Game* game = g_game;
    GFX_Device* device = game != nullptr ? game->GetDevice() : nullptr;
    if (m_movie == nullptr || device == nullptr || game->m_postFxBuffers == nullptr) return;
    int width = 0, height = 0;
    const int screenWidth = device->QueryCaps(1), screenHeight = device->QueryCaps(2);
    // Without a usable size the picture is skipped, but the subtitle is still drawn.
    if (m_movie->GetSize(&width, &height) && width > 0 && height > 0 && screenWidth > 0 && screenHeight > 0) {
        // The wide pages show their pictures 5/4 as wide; fitted to the screen keeping the proportions.
        const float movieWidth = (m_flags & MENU_PAGE_WIDE_MOVIE) != 0 ? 1.25f * float(width) : float(width);
        // The smaller ratio makes both sides fit: 640 by 480 on 1920 by 1080 gives min(3, 2.25) =
        // 2.25, so w is 0.375 and h is 0.5, with bars at the sides. On a wide page the width
        // counts as 800, fit stays 2.25 and w becomes about 0.469.
        const float fit = std::fmin(float(screenWidth) / movieWidth, float(screenHeight) / float(height));
        const float w = 0.5f * fit * movieWidth / float(screenWidth);
        const float h = 0.5f * fit * float(height) / float(screenHeight);
        const float corners[8] = {0.5f - w, 0.5f + h, 0.5f + w, 0.5f + h, 0.5f - w, 0.5f - h, 0.5f + w, 0.5f - h};
        m_movie->Draw(device, nullptr, game->m_postFxBuffers->ScreenBuffer(device), kImageQuadFlags, corners);
    }
    // Comes after the picture so that the text lies over it; the track is looked up by the path
    // StartNext built.
    DrawSubtitle(FindSubtitleTrack(m_path), m_movie->GetPosition(), game->m_options.m_Subtitles);
}

void MoviePage::Render() {
    MenuPage::Render();
    DrawMovie();
}

// --- Pages of other subsystems --------------------------------------------------------------------------

ShopPage::ShopPage() : MoviePage("PubMenu", "pui_pub", 0x2708, "pub_01") {}

void ShopPage::Open(const void* argument, bool open) {
    MoviePage::Open(argument, open);
    Game* game = g_game;
    if (open && m_movie != nullptr) m_movie->SetPaused(true);
    // The page is built with flags 0x2708, which include MENU_PAGE_NO_CURSOR, so activation in the
    // base Open hides the cursor. It can only be shown after that call.
    if (game != nullptr && game->m_ui != nullptr) game->m_ui->SetShowCursor(open);
    PubScreen* pub = game != nullptr ? game->m_pubScreen : nullptr;
    if (pub == nullptr) return;
    if (open)
        pub->Open();
    else
        pub->Close();
}

// Going to MenuPage::Update and not MoviePage's keeps select and cancel from stepping through the
// movie list or leaving the page. As the base is given 0, its idle time grows even while the
// player uses the shop.
void ShopPage::Update(MenuSystem* menus, uint32_t input) {
    // The page's own widgets take no input: the shop's screen does.
    MenuPage::Update(menus, 0);
    PubScreen* pub = g_game != nullptr ? g_game->m_pubScreen : nullptr;
    // The shop receives the word as it came in, not what the pointer step left of it.
    if (pub != nullptr) pub->Update(input);
}
