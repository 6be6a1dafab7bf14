// The bonus levels in the real game: each of the first four gives the
// player two seconds against its bow soldiers; when its timer runs out the
// mission fails with the failure the level names (the mission's own, then
// its first, second and third), and the failed page tells that failure's
// reason, written in the level's own font. As each starts, a sound ear gives the player its opening line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/save/option_registry.h"
#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/savefile_writer.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
struct BonusFailureCase {
    const char* level;
    const char* endState;  // the channel's line of the failure's end state
    int wordGaps;          // between the words of the reason the page shows
    const char* reason;
};

TEST(BonusRunTest, EachTimedBonusLevelFailsWithItsOwnReason) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt", "after menu MissionFailed\n10 screenshot failed.tga\n");
    const BonusFailureCase cases[] = {
        {"lev_bonus_1", "end_state 4", 1, "Too slow."},
        {"lev_bonus_2", "end_state 5", 2, "Out of time."},
        {"lev_bonus_3", "end_state 6", 3, "The archers held on."},
        {"lev_bonus_4", "end_state 7", 4, "The archers held the field."},
    };
    for (const BonusFailureCase& expected : cases) {
        SCOPED_TRACE(expected.level);
        std::filesystem::remove(data.Path() + "/failed.tga");
        const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {expected.level},
                                    {"GAME_QUIT_AFTER_FRAMES=4000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                    "screenshot failed.tga\n");
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        const ChannelReader c(run.channel);
        // The player lived to see the time run out: the failure is the level's.
        const size_t failed = c.Find(LineIs(expected.endState));
        ASSERT_NE(failed, ChannelReader::npos) << c.LastOf(LineHas("end_state "));
        EXPECT_TRUE(c.HasNo(LineIs("end_state 3")));
        EXPECT_TRUE(c.Has(LineIs("menu MissionFailed"), failed));
        EXPECT_TRUE(c.HasNo(LineHas("Text lookup failure")));
        // The reason, in light grey letters under the title (the sky behind
        // them is bluer): its words.
        const Screenshot shot(data.Path() + "/failed.tga");
        ASSERT_FALSE(shot.Empty());
        auto letter = [](uint32_t v) {
            const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
            return r > 140 && std::abs(r - g) < 8 && std::abs(g - b) < 8;
        };
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        EXPECT_EQ(shot.WordGaps(int(120 * sx), int(520 * sx), int(238 * sy), int(262 * sy), int(12 * sx), letter),
                  expected.wordGaps)
            << expected.reason;
        // In the level's own font, whose letters advance 8 pixels where the
        // default font's advance 6: at the page's scale of 1.5, 12 screen
        // pixels a letter, not 9.
        int first = -1, last = -1;
        for (int x = 0; x < shot.width; ++x)
            if (shot.Count(x, x + 1, int(238 * sy), int(262 * sy), letter) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        const float letters = float(std::strlen(expected.reason) - 1);
        EXPECT_GT(float(last - first), 10.5f * letters * sx) << expected.reason << " from " << first << " to " << last;
    }
}
// With in-game subtitles on, the player's line that the sound ear hears the
// start trigger for shows as a message line, once: the ear does not repeat.
TEST(BonusRunTest, TheSoundEarGivesThePlayerItsOpeningLineOnce) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("SavedGames/options.opt",
                   SaveFileWriter::Build(OptionsWriter().Bool(OptionHash("&m_options.m_SubtitlesGame"), true).Content()));
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bonus_5"}, {"GAME_QUIT_AFTER_FRAMES=400"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_EQ(c.Count(LineIs("message Rome: Right, archers. Who's first?")), 1u)
        << c.LastOf(LineHas("message "));
    EXPECT_TRUE(c.HasNo(LineHas("Sound ear")));
}

// The last bonus level: the HUD counts the health of the post between the
// player and the archers (300, three digits, white, top right under the
// timer); their arrows wear it down, and the count drawn changes.
TEST(BonusRunTest, TheHudCountsWhatIsLeftOfThePostTheArrowsWearDown) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt",
                   "after level lev_bonus_5\n20 screenshot post_first.tga\n500 screenshot post_later.tga\n");
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_bonus_5"},
                                {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_FIXED_STEP_MS=40",
                                 "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                "screenshot post_later.tga\n");
    const ChannelReader c(run.channel);
    ASSERT_TRUE(c.Has(LineIs("screenshot post_later.tga")));
    EXPECT_LT(c.Find(LineIs("hud ui_grunt_over_wall_count shown")),
              c.Find(LineIs("screenshot post_first.tga")));
    const Screenshot first(data.Path() + "/post_first.tga"), later(data.Path() + "/post_later.tga");
    ASSERT_FALSE(first.Empty() || later.Empty());
    auto white = [](uint32_t v) {
        return (v >> 16 & 0xFF) > 0xE0 && (v >> 8 & 0xFF) > 0xE0 && (v & 0xFF) > 0xE0;
    };
    const float sx = float(first.width) / 640.0f, sy = float(first.height) / 480.0f;
    const int x0 = int(560 * sx), x1 = int(620 * sx), y0 = int(328 * sy), y1 = int(352 * sy);
    EXPECT_GT(first.Count(x0, x1, y0, y1, white), 20) << "300";
    int differing = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) differing += white(first.At(x, y)) != white(later.At(x, y)) ? 1 : 0;
    EXPECT_GT(differing, 10) << "the count went down";
}
// The last bonus level played once for the suite, with post effects on, on
// a fixed 40 ms step: pictures at frames 20 and 500 while the archers wear
// the post down and hurt the player; then Q takes up the sniper's rifle,
// the zoom key (Z) is held from 560 to 620 with a picture at 600 through
// the scope, and a last picture at 660 once the view is back.
class BonusPostRunTest : public SharedRunTest<BonusPostRunTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        const std::string data = run.folder.Path();
        run.folder.WriteFile(
            "SavedGames/options.opt",
            SaveFileWriter::Build(
                OptionsWriter().Bool(OptionHash("&m_options.m_enablePostFx"), true).Content()));
        run.folder.WriteFile(
            "keys.txt",
            "after level lev_bonus_5\n20 screenshot post_first.tga\n500 screenshot post_later.tga\n"
            "520 down Q\n530 up Q\n560 down Z\n600 screenshot zoomed.tga\n620 up Z\n"
            "660 screenshot unzoomed.tga\n");
        run.game = RunGame(GAME_EXECUTABLE, data, {"lev_bonus_5"},
                           {"GAME_QUIT_AFTER_FRAMES=3000", "GAME_DEBUG_FIXED_STEP_MS=40",
                            "GAME_INPUT_SCRIPT=" + data + "/keys.txt"},
                           "screenshot unzoomed.tga\n");
    }

  protected:
    static Screenshot Picture(const char* file) { return Screenshot(Folder() + "/" + file); }
};

// The flag base's dial (a dark track 48 by 4 of 640 by 480 at (580, 316), y
// upward): its white marker stands at the track's right end while the post
// is whole and moves left as the arrows wear the post down.
TEST_F(BonusPostRunTest, TheDialsMarkerMovesLeftAsThePostIsWornDown) {
    const ChannelReader& c = Channel();
    EXPECT_LT(c.Find(LineIs("hud ui_flag_base shown")), c.Shot("post_first.tga"));
    auto marker = [](const Screenshot& shot, float* x) {
        const float sx = float(shot.width) / 640.0f, sy = float(shot.height) / 480.0f;
        float sum = 0.0f;
        int n = 0;
        for (int py = int(308 * sy); py < int(324 * sy); ++py)
            for (int px = int(548 * sx); px < int(612 * sx); ++px) {
                const uint32_t v = shot.At(px, py);
                if ((v >> 16 & 0xFF) < 0xE0 || (v >> 8 & 0xFF) < 0xE0 || (v & 0xFF) < 0xE0) continue;
                sum += (float(px) + 0.5f) / sx;
                ++n;
            }
        *x = n > 0 ? sum / float(n) : 0.0f;
        return n;
    };
    const Screenshot first = Picture("post_first.tga"), later = Picture("post_later.tga");
    ASSERT_FALSE(first.Empty() || later.Empty());
    float whole = 0.0f, worn = 0.0f;
    ASSERT_GT(marker(first, &whole), 20) << "the marker while the post is whole";
    ASSERT_GT(marker(later, &worn), 20) << "the marker once it is worn";
    EXPECT_NEAR(whole, 604.0f, 3.0f) << "at the track's right end";
    EXPECT_LT(worn, whole - 6.0f) << "moved left";
    EXPECT_GT(worn, 556.0f) << "still on the track";
}

// The red flag flies from the point on the post's top: the flag's effect
// object stands above the post in both pictures, and its red cloth shows there.
TEST_F(BonusPostRunTest, TheRedFlagFliesFromThePostsTop) {
    const ChannelReader& c = Channel();
    for (const char* file : {"post_first.tga", "post_later.tga"}) {
        SCOPED_TRACE(file);
        ShotPoint flag, post;
        ASSERT_TRUE(c.ShotObject(file, "bonus_flag", &flag)) << c.Near(c.Shot(file));
        ASSERT_TRUE(c.ShotObject(file, "bonus_post", &post)) << c.Near(c.Shot(file));
        ASSERT_GT(flag.depth, 0.0f);
        // About 330 pixels a unit one unit away: the post is 4.2 high.
        const float unit = 330.0f / flag.depth;
        EXPECT_NEAR(flag.x, post.x, 0.3f * unit);
        EXPECT_NEAR(flag.y - post.y, 4.2f * unit, 0.3f * unit);
        const Screenshot shot = Picture(file);
        ASSERT_FALSE(shot.Empty());
        const int red =
            shot.Count(int(flag.x - 1.2f * unit), int(flag.x + 1.2f * unit), int(flag.y),
                       int(flag.y + 0.8f * unit), [](uint32_t v) {
                           return (v >> 16 & 0xFF) > 0xC0 && (v >> 8 & 0xFF) < 0x40 && (v & 0xFF) < 0x40;
                       });
        EXPECT_GT(float(red), 0.3f * unit * unit) << "of the cloth's " << 0.7f * unit * unit;
    }
}

// The player's health bar (40 by 8 at (200, 400)) in the two pictures, the
// player hurt between them: the part filled, in the colour row's full
// colour, is the share of health it shows (its last "fraction" line before
// each picture); the rest is the same colour, dimmed.
TEST_F(BonusPostRunTest, ThePlayersHealthBarFillsByItsShareOfHealth) {
    const ChannelReader& c = Channel();
    const uint32_t full[3] = {0x30D040u, 0xE0C020u, 0xE02020u};
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 16) return false;
        return true;
    };
    std::vector<float> shown;
    for (const char* file : {"post_first.tga", "post_later.tga"}) {
        SCOPED_TRACE(file);
        const size_t shot = c.Shot(file);
        ASSERT_NE(shot, ChannelReader::npos);
        const size_t noted = c.FindLast("hud ui_player_health fraction ", shot);
        ASSERT_NE(noted, ChannelReader::npos) << c.Near(shot);
        const float fraction = c.Number(noted, "fraction");
        const Screenshot picture = Picture(file);
        ASSERT_FALSE(picture.Empty());
        const float sx = float(picture.width) / 640.0f, sy = float(picture.height) / 480.0f;
        const int x0 = int(178 * sx), x1 = int(222 * sx), y0 = int(397 * sy), y1 = int(403 * sy);
        int filled = 0, empty = 0;
        for (uint32_t colour : full) {
            const uint32_t dim = (colour >> 2) & 0x3F3F3Fu;
            filled += picture.Count(x0, x1, y0, y1, [&](uint32_t v) { return near(v, colour); });
            empty += picture.Count(x0, x1, y0, y1, [&](uint32_t v) { return near(v, dim); });
        }
        ASSERT_GT(filled + empty, int(30 * sx * 4 * sy)) << "the bar";
        EXPECT_NEAR(float(filled) / float(filled + empty), fraction, 0.06f)
            << filled << " lit of " << filled + empty;
        shown.push_back(fraction);
    }
    EXPECT_LT(shown[1], shown[0] - 0.2f) << "the player was hurt between the pictures";
}

// Through the sniper's rifle: the scope's frame (near black, 200 by 200
// round the middle) shows while the zoom key is held, and the radial blur
// smooths the view away from the middle; once the key is let go, both are gone.
TEST_F(BonusPostRunTest, TheScopeAndItsBlurShowOnlyWhileZoomed) {
    const ChannelReader& c = Channel();
    const size_t shown = c.Find(LineIs("hud ui_sniper shown"));
    ASSERT_NE(shown, ChannelReader::npos) << c.LastOf(LineHas("hud "));
    EXPECT_LT(shown, c.Shot("zoomed.tga"));
    const size_t hidden = c.Find(LineIs("hud ui_sniper hidden"), shown);
    EXPECT_LT(c.Shot("zoomed.tga"), hidden);
    EXPECT_LT(hidden, c.Shot("unzoomed.tga"));
    const Screenshot zoomed = Picture("zoomed.tga"), unzoomed = Picture("unzoomed.tga");
    ASSERT_FALSE(zoomed.Empty() || unzoomed.Empty());
    const float sx = float(zoomed.width) / 640.0f, sy = float(zoomed.height) / 480.0f;
    auto dark = [](uint32_t v) {
        return (v >> 16 & 0xFF) < 0x30 && (v >> 8 & 0xFF) < 0x30 && (v & 0xFF) < 0x30;
    };
    // The frame's left bar: 8 by 200 at x 220.
    auto frame = [&](const Screenshot& s) {
        return s.Count(int(221 * sx), int(227 * sx), int(160 * sy), int(320 * sy), dark);
    };
    EXPECT_GT(frame(zoomed), int(5 * sx * 150 * sy)) << "the scope";
    EXPECT_EQ(frame(unzoomed), 0) << "no scope";
    // Through the scope the practice board fills the view's upper part with
    // its checker: its steps between neighbouring pixels stay sharp within a
    // tenth of the middle and are smoothed away towards the left edge.
    auto steps = [&](const Screenshot& p, float from, float to) {
        int n = 0, pixels = 0;
        for (int y = int(200 * sy); y < int(380 * sy); ++y)
            for (int x = 0; x + 1 < p.width; ++x) {
                const float du = (float(x) + 0.5f) / float(p.width) - 0.5f;
                const float dv = (float(y) + 0.5f) / float(p.height) - 0.5f;
                const float d = std::sqrt(du * du + dv * dv);
                if (d < from || d >= to || (from > 0.0f && du > 0.0f)) continue;
                const int g = int(p.At(x, y) >> 8 & 0xFF);
                n += std::abs(int(p.At(x + 1, y) >> 8 & 0xFF) - g) > 8 ? 1 : 0;
                n += std::abs(int(p.At(x, y + 1) >> 8 & 0xFF) - g) > 8 ? 1 : 0;
                ++pixels;
            }
        return pixels > 0 ? float(n) / float(pixels) : 0.0f;
    };
    const float middle = steps(zoomed, 0.0f, 0.1f), edge = steps(zoomed, 0.4f, 1.0f);
    EXPECT_GT(middle, 0.1f) << "the board's checker, sharp in the middle";
    EXPECT_LT(edge, middle / 8.0f) << "and smoothed towards the edge";
    // The blur is a post effect of the frame: running while zoomed, gone after.
    EXPECT_GE(c.Number(c.ShotEnd(c.Shot("zoomed.tga")), "postfx", -1.0f), 1.0f);
    EXPECT_EQ(c.Number(c.ShotEnd(c.Shot("unzoomed.tga")), "postfx", -1.0f), 0.0f);
}
#endif

}  // namespace
