#include "tests/support/channel_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A channel as the game writes it: start-up lines, then frames.
const char kChannel[] =
    "shaders 12\n"
    "level lev_test\n"
    "frame 1\n"
    "ai 4 state 1\n"
    "ai 65537 state 1\n"
    "frame 3\n"
    "ai 4 state 10\n"
    "ai 4 fires round 3 burst 1 at trotter\n"
    "player at 1.00 -2.50 0.00 health 95.0 state 0x1a anim 3 4\n"
    "ai 4 at -16.00 38.00 0.00 health 50.0 state 10\n"
    "frame 7\n"
    "ai 4 lands at 1 2 3 hit -\n"
    "screenshot shot.tga\n"
    "shot_object Grunt_Soldier 4 100.5 200.0 12.50 0\n"
    "shot_bone Grunt_Soldier 4 pelvis 101.0 190.0 12.40\n"
    "shot_bone Grunt_Soldier 4 head 101.0 230.0 12.30\n"
    "decals active 0 shadows active 1 postfx 0\n"
    "shot_bone Grunt_Soldier 4 knee 1.0 2.0 3.0\n"
    "ai 4 state 401\n"
    "ai 65537 state 90\n"
    "frames 7\n";

TEST(ChannelReaderTest, LinesKeepTheFrameTheyWereWrittenIn) {
    const ChannelReader c(kChannel);
    ASSERT_EQ(c.Size(), 18u) << "the frame lines are marks, not lines";
    EXPECT_EQ(c.Line(0), "shaders 12");
    // Lines before the first frame mark belong to frame 0.
    EXPECT_EQ(c.Frame(0), 0);
    EXPECT_EQ(c.Frame(2), 1);
    EXPECT_EQ(c.Frame(4), 3);
    EXPECT_EQ(c.Frame(17), 7);
    EXPECT_EQ(c.Line(18), "");
    EXPECT_EQ(c.FrameStart(3), 4u);
    // No frame 4 was written, so the search goes on to frame 7, whose first line is 8. Past the
    // last frame the result is the line count, which serves as an end bound.
    EXPECT_EQ(c.FrameStart(4), 8u) << "the next frame with lines";
    EXPECT_EQ(c.FrameStart(8), c.Size());
    EXPECT_EQ(c.FirstFrame("ai 4 state 10"), 3);
    EXPECT_EQ(c.FirstFrame("ai 9 "), -1);
}

TEST(ChannelReaderTest, FindsLinesByTheirStartWholeTextPartOrEnd) {
    const ChannelReader c(kChannel);
    EXPECT_EQ(c.Find("ai 4 state "), 2u);
    EXPECT_EQ(c.Find("ai 4 state ", 3), 4u);
    EXPECT_EQ(c.Find("ai 4 state ", 5, 15), ChannelReader::npos) << "before to";
    EXPECT_EQ(c.FindLast("ai 4 state "), 15u);
    EXPECT_EQ(c.FindLast("ai 4 state ", 15), 4u) << "before to";
    // As a bare start this text would also fit "ai 4 state 10"; LineIs takes the whole line, which
    // keeps states 1 and 10 apart.
    EXPECT_EQ(c.Find(LineIs("ai 4 state 1")), 2u);
    EXPECT_EQ(c.Find(LineIs("ai 4 state 10")), 4u);
    EXPECT_EQ(c.Find(LineHas(" at trotter")), 5u);
    EXPECT_EQ(c.Find(LineEnds("at trotter")), 5u);
    EXPECT_EQ(c.Count("ai 4 state "), 3u);
    EXPECT_EQ(c.FindAll("ai 65537 "), (std::vector<size_t>{3, 16}));
    EXPECT_EQ(c.Rests("ai 65537 state "), (std::vector<std::string>{"1", "90"}));
    EXPECT_EQ(c.FindLines({LineIs("ai 4 state 10"), "ai 4 fires "}), 4u);
    EXPECT_EQ(c.FindLines({"ai 4 state ", "ai 4 fires "}, 5), ChannelReader::npos);
    EXPECT_EQ(c.FindLines({"ai 4 state ", "ai 65537 state 90", "frames"}), 15u);
}

TEST(ChannelReaderTest, ReadsNumbersAndWordsAfterAKey) {
    const ChannelReader c(kChannel);
    EXPECT_EQ(c.Numbers(8, "lands at"), (std::vector<float>{1.0f, 2.0f, 3.0f})) << "up to the first word";
    EXPECT_EQ(c.Number(5, "round"), 3.0f);
    EXPECT_EQ(c.Number(5, "burst"), 1.0f);
    // NaN compares unequal even to itself, so a missing key needs isnan, not EXPECT_EQ.
    EXPECT_TRUE(std::isnan(c.Number(5, "nothing")));
    EXPECT_EQ(c.Number(5, "nothing", -1.0f), -1.0f);
    EXPECT_EQ(c.Word(8, "hit"), "-");
    EXPECT_EQ(c.Word(5, "at"), "trotter");
    EXPECT_EQ(c.ValuesAfter("ai 4 state "), (std::vector<float>{1.0f, 10.0f, 401.0f}));
    EXPECT_EQ(c.NumbersAfter("ai 4 lands at "), (std::vector<std::vector<float>>{{1.0f, 2.0f, 3.0f}}));
}

TEST(ChannelReaderTest, ReadsTheCharactersReportsAndStates) {
    const ChannelReader c(kChannel);
    EXPECT_EQ(c.States("4"), (std::vector<int>{1, 10, 401}));
    EXPECT_EQ(c.StateText("4"), "1 10 401");
    EXPECT_EQ(c.StateText("5"), "");
    const std::vector<PlaceReport> ai = c.AIReports("4");
    ASSERT_EQ(ai.size(), 1u);
    EXPECT_EQ(ai[0].line, 7u);
    EXPECT_EQ(ai[0].frame, 3);
    EXPECT_EQ(ai[0].x, -16.0f);
    EXPECT_EQ(ai[0].y, 38.0f);
    EXPECT_EQ(ai[0].health, 50.0f);
    EXPECT_EQ(ai[0].state, 10);
    EXPECT_EQ(c.AllAIReports().count("4"), 1u);
    const std::vector<PlaceReport> player = c.PlayerReports();
    ASSERT_EQ(player.size(), 1u);
    EXPECT_EQ(player[0].y, -2.5f);
    EXPECT_EQ(player[0].health, 95.0f);
    // The player's state is read as hexadecimal, 0x1a being 26, while the character's "state 10"
    // above is decimal ten.
    EXPECT_EQ(player[0].state, 0x1a);
    EXPECT_EQ(player[0].row, 3);
    EXPECT_EQ(player[0].column, 4);
    EXPECT_EQ(c.RunTimeAIs(), (std::vector<std::string>{"65537"}));
}

TEST(ChannelReaderTest, ReadsWhatAScreenshotShowsUpToTheEndOfItsReport) {
    const ChannelReader c(kChannel);
    ShotPoint p;
    ASSERT_TRUE(c.ShotObject("shot.tga", "Grunt_Soldier 4", &p));
    EXPECT_EQ(p.x, 100.5f);
    EXPECT_EQ(p.y, 200.0f);
    EXPECT_EQ(p.depth, 12.5f);
    EXPECT_TRUE(c.ShotObject("shot.tga", "Grunt_Soldier", &p)) << "any instance";
    EXPECT_FALSE(c.ShotObject("shot.tga", "Grunt_Soldier 5", &p));
    EXPECT_TRUE(c.ShotObject("shot.tga", "* 4", &p)) << "any template";
    EXPECT_FALSE(c.ShotObject("other.tga", "Grunt_Soldier 4", &p));
    ASSERT_TRUE(c.ShotBone("shot.tga", "Grunt_Soldier 4", "head", &p));
    EXPECT_EQ(p.y, 230.0f);
    // The knee line exists at 14, but the "decals" line at 13 has already closed the screenshot's
    // report.
    EXPECT_FALSE(c.ShotBone("shot.tga", "Grunt_Soldier 4", "knee", &p)) << "after the report's end";
    EXPECT_EQ(c.ShotObjects("shot.tga", "Grunt_Soldier").size(), 1u);
}

// A failed check names what it looked for and shows the lines near where it
// looked and the last lines like it, not the whole channel.
TEST(ChannelReaderTest, AFailedCheckShowsTheLinesNearWhereItLooked) {
    std::string text;
    for (int frame = 1; frame <= 200; ++frame)
        text += "frame " + std::to_string(frame) + "\nai 4 at 0 0 0 health 10 state " +
                std::to_string(frame) + "\nline of frame " + std::to_string(frame) + "\n";
    const ChannelReader c(text);
    EXPECT_TRUE(c.Has("ai 4 at ", 100));
    EXPECT_TRUE(c.HasNo("ai 5 "));
    const testing::AssertionResult missing = c.Has("ai 4 state 1", 100);
    ASSERT_FALSE(missing);
    const std::string message = missing.message();
    EXPECT_NE(message.find("no line starting with \"ai 4 state 1\" in lines 100 to the end"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("line of frame 50\n"), std::string::npos) << "near line 100\n" << message;
    // The newline in the pattern keeps "line of frame 100" from matching.
    EXPECT_EQ(message.find("line of frame 10\n"), std::string::npos) << message;
    EXPECT_NE(message.find("state 200\n"), std::string::npos) << "the last lines starting with \"ai 4\"\n"
                                                              << message;
    EXPECT_LT(message.size(), 2000u) << message;
    const testing::AssertionResult present = c.HasNo(LineEnds("state 150"));
    ASSERT_FALSE(present);
    EXPECT_NE(std::string(present.message()).find("line of frame 150\n"), std::string::npos)
        << present.message();
    // A failed Find can be passed on as the start, and the check then fails too instead of
    // searching from the top.
    EXPECT_FALSE(c.Has("ai 4 at ", ChannelReader::npos)) << "after a line not found";
}

}  // namespace
