// The credits page: "credits.txt" read and cut into lines, the scroll speed
// that ends the last line with the movie, and the files it refuses.
#include <filesystem>
#include <string>

#include "engine/kiv_movie/kiv_movie.h"
#include "game/ui/credits_page.h"
#include "tests/game/ui/ui_fixture.h"
#include "tests/support/movie_writer.h"

namespace {

// Gives the low byte of each unit first and adds no byte order mark, which is the form the tests
// feed to LoadText.
std::string Utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    return bytes;
}

class CreditsPageTest : public UiTest {
  protected:
    // Reads one line and moves at to the next. The buffer starts zeroed and has room beyond the
    // capacity, which counts characters without the terminator: a capacity of 3 gives "Des".
    std::u16string Line(const CreditsPage& page, const char16_t*& at, size_t capacity = CreditsPage::kLineChars) {
        char16_t out[CreditsPage::kLineChars + 2] = {};
        at = page.NextLine(at, out, capacity);
        return out;
    }
};

TEST_F(CreditsPageTest, LinesDropControlCharactersAndStopAtTheirCapacity) {
    m_folder.WriteFile("credits.txt", Utf16(u"Design\r\n\tKaren\x01 Oak\n\n" + std::u16string(300, u'x') + u"\nLast"));
    CreditsPage page;
    ASSERT_TRUE(page.LoadText("credits.txt"));
    const char16_t* at = page.GetText();
    EXPECT_EQ(Line(page, at), u"Design");
    EXPECT_EQ(Line(page, at), u"Karen Oak");
    EXPECT_EQ(Line(page, at), u"");
    EXPECT_EQ(Line(page, at), std::u16string(256, u'x')) << "the rest of a long line is dropped";
    EXPECT_EQ(Line(page, at), u"Last");
    EXPECT_EQ(Line(page, at), u"");
    // An empty line alone does not mean the end, since the blank line in the middle reads the
    // same; the null pointer does.
    EXPECT_EQ(at, nullptr) << "no further line";
    const char16_t* again = page.GetText();
    EXPECT_EQ(Line(page, again, 3), u"Des");
}

TEST_F(CreditsPageTest, WithoutAMovieTheCreditsScrollForThirtySeconds) {
    m_folder.WriteFile("credits.txt", Utf16(u"One\nTwo\nThree\n"));
    CreditsPage page;
    page.Open(nullptr, true);
    EXPECT_EQ(page.GetMovie(), nullptr);
    EXPECT_EQ(page.GetLineCount(), 3u);
    // 3 lines plus the fixed 17.142857 make 20.142857 to scroll in 30 seconds, about 0.67 a
    // second. The newline after "Three" does not count as a fourth line.
    EXPECT_NEAR(page.GetSpeed(), (3.0f + 17.142857f) / 30.0f, 1e-6f);
    EXPECT_TRUE(page.Update(0));
    EXPECT_FALSE(page.Update(UI_INPUT_CANCEL));
    // Render moves the scroll on and Update reports whether it is still running. 1801 frames of
    // 1/60 second come to just over 30 seconds.
    for (int frame = 0; frame < 30 * 60 + 1; ++frame) page.Render(1.0f / 60.0f);
    EXPECT_FALSE(page.Update(0)) << "the last line has left the screen";
    page.Open(nullptr, false);
    EXPECT_EQ(page.GetText(), nullptr);
}

TEST_F(CreditsPageTest, TheScrollLastsAsLongAsTheMovie) {
    std::string error;
    std::filesystem::create_directories(m_folder.Path() + "/movies");
    ASSERT_TRUE(WriteTestMovie(m_folder.Path() + "/movies/credits.pcv", {64, 48, 25, 50, 0, 1}, &error)) << error;
    m_folder.WriteFile("credits.txt", Utf16(u"A\nB\nC\nD\nE\nF\nG\n"));
    CreditsPage page;
    page.Open(nullptr, true);
    ASSERT_NE(page.GetMovie(), nullptr);
    // The speed is checked against the duration the movie reports, because that may differ from 2
    // seconds by up to 0.1, far more than the speed check allows.
    const float length = page.GetMovie()->GetDuration();
    EXPECT_NEAR(length, 2.0f, 0.1f);
    EXPECT_NEAR(page.GetSpeed(), (7.0f + 17.142857f) / length, 1e-4f);
    EXPECT_TRUE(page.Update(0));
    page.Open(nullptr, false);
    EXPECT_EQ(page.GetMovie(), nullptr);
}

TEST_F(CreditsPageTest, MissingHugeAndEmptyTextsGiveNoLines) {
    CreditsPage page;
    EXPECT_FALSE(page.LoadText("credits.txt"));
    EXPECT_FALSE(page.LoadText(""));
    // Two bytes over the limit is one whole UTF-16 unit, the smallest step beyond it.
    m_folder.WriteFile("credits.txt", std::string(CreditsPage::kMaxTextBytes + 2, 'a'));
    EXPECT_FALSE(page.LoadText("credits.txt")) << "more than a megabyte";
    EXPECT_EQ(page.GetText(), nullptr);
    m_folder.WriteFile("credits.txt", "");
    // An empty file still opens the page with no lines. The speed keeps its fixed part, 17.142857
    // / 30 or about 0.57, so it does not drop to zero.
    page.Open(nullptr, true);
    EXPECT_EQ(page.GetLineCount(), 0u);
    EXPECT_NEAR(page.GetSpeed(), 17.142857f / 30.0f, 1e-6f);
    page.Render(1.0f);  // nothing to draw
    page.Open(nullptr, false);
}

}  // namespace
