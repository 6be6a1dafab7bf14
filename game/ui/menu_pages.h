// The page kinds of the menu system beyond the plain page: the loading page,
// the timed picture page, the movie pages, the credits, and the pages whose
// own subsystems reach them through the page interface (the stats, the shop).
// The save-slot and saving pages are in save_pages.h.
#pragma once
#include <cstdint>

#include "game/ui/menu_page.h"

class KIV_Movie;

// "Loading": takes the pending level when it opens (a narrow argument, when
// given, is the level instead); at its fifth frame it checks the name (a
// saved game for "-" names, "!" commands pass, a level's fingerprint
// otherwise), at its tenth it asks the game for the level.
class LoadingPage : public MenuPage {
  public:
    static constexpr int kValidateFrame = 5;
    static constexpr int kRequestFrame = 10;

    LoadingPage();
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
    const char16_t* GetLevel() const { return m_level; }
    int GetFrame() const { return m_frame; }

  private:
    char16_t m_level[256] = {};
    int m_frame = 0;
    bool m_stopped = false;
};

// A picture from the level's textures fitted to the screen for a time; then
// it gives way to its next page, or goes back.
class PicturePage : public MenuPage {
  public:
    PicturePage(const char* name, uint32_t flags, const char* texture, float seconds, const char* nextPage);
    void Update(MenuSystem* menus, uint32_t input) override;
    void Render() override;

  private:
    char m_texture[32] = {};
    char m_next[32] = {};
    float m_seconds = 0.0f;
};

// A page that plays a list of movies ("movies\" + name + ".pcv"), one after
// the other; select or cancel skips one; it goes back after the last.
class MoviePage : public MenuPage {
  public:
    static constexpr int kListChars = 256;

    MoviePage(const char* name, const char* widgetPage, uint32_t flags, const char* defaultList = nullptr);
    ~MoviePage() override;
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
    void Render() override;
    KIV_Movie* GetMovie() const { return m_movie; }
    const char* GetMovieName() const { return m_current; }

  protected:
    // Starts the next movie of the list; false when the list is used up.
    bool StartNext();
    void StopMovie();
    void DrawMovie();

    char m_list[kListChars + 1] = {};
    const char* m_next = nullptr;  // the rest of the list
    char m_current[64] = {};
    char m_path[96] = {};
    KIV_Movie* m_movie = nullptr;
    char m_defaultList[32] = {};
    bool m_busy = false;
};

// "PubMenu": the shop of the pub the player entered. Its backdrop is the
// movie "pub_01" (or the argument's), held still; opening shows the mouse
// cursor and opens the shop's screen, closing hides the cursor and closes
// the screen, and every frame the screen takes the menu input.
class ShopPage : public MoviePage {
  public:
    ShopPage();
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
};
