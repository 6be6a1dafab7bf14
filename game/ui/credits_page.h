// CreditsPage: the page "Credits": the movie "credits" as its backdrop, with
// the lines of "credits.txt" scrolling up over it, timed so that the last
// line leaves the screen when the movie ends.
//
// "credits.txt": 16-bit little-endian characters, one credit per line; a line
// ends at character 10, characters below 32 are dropped, and the text ends at
// a zero character or at the file's end. A file above 1 MB is refused.
//
// The page plays its movie as every movie page does (the menu system's pages
// drive Open, Update and Render): the movie frame fitted to the screen, and
// its subtitles while the movie-subtitle option is on.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/ui/menu_page.h"

class KIV_Movie;

class CreditsPage {
  public:
    static constexpr uint32_t kPageFlags = 0x2300;
    static constexpr const char* kMovie = "credits";
    static constexpr const char* kTextFile = "credits.txt";
    static constexpr uint32_t kMaxTextBytes = 1u << 20;
    static constexpr float kLineHeight = 0.058333334f;  // 28 virtual pixels, in screen fractions
    static constexpr float kScreenLines = 17.142857f;   // lines on the screen: the last line's way out
    static constexpr float kSecondsWithoutMovie = 30.0f;
    static constexpr int kLineChars = 256;

    CreditsPage();
    ~CreditsPage();
    CreditsPage(const CreditsPage&) = delete;
    CreditsPage& operator=(const CreditsPage&) = delete;

    // Opening starts the movie, loads the text, unlocks the credits among the
    // extras and sets the speed: (lines + 17.142857) over the movie's length
    // (30 s without a movie, or with one that has no length); the scroll
    // starts at 0. Closing stops the movie and frees the text.
    void Open(const void* argument, bool open);
    // Reads the file of the name (first base folder, else the second); false
    // (and no text) when it is missing, too large or cannot be read whole.
    bool LoadText(const char* name);
    // Copies one line from the position (at most capacity characters, the
    // rest of the line dropped, control characters left out) into out, which
    // holds capacity + 1; answers the position after the line's end, or null
    // when there is no further line.
    const char16_t* NextLine(const char16_t* position, char16_t* out, size_t capacity) const;
    // Per frame with the menu input: false when the page goes back (the
    // movie ended, or select or cancel was pressed).
    bool Update(uint32_t input);
    // The movie's frame and subtitles, then the lines at the scroll position,
    // which moves on by the frame time.
    void Render(float dt);

    const char16_t* GetText() const { return m_text; }
    uint32_t GetLineCount() const { return m_lineCount; }
    float GetScroll() const { return m_scroll; }
    float GetSpeed() const { return m_speed; }
    KIV_Movie* GetMovie() const { return m_movie; }

  private:
    void FreeText();
    void StartMovie();
    void StopMovie();
    void DrawMovie();

    KIV_Movie* m_movie = nullptr;
    float m_scroll = 0.0f;  // lines
    float m_speed = 0.0f;   // lines per second
    char16_t* m_text = nullptr;
    uint32_t m_lineCount = 0;
};

// "Credits": the credits' movie with the lines of "credits.txt" over it.
class CreditsMenuPage : public MenuPage {
  public:
    CreditsMenuPage();
    void Open(const void* argument, bool open) override;
    void Update(MenuSystem* menus, uint32_t input) override;
    void Render() override;
    const CreditsPage& GetCredits() const { return m_credits; }

  private:
    CreditsPage m_credits;
};
