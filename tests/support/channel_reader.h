// The debug channel of a game run (game/world/debug_channel.h) read once into
// its lines, each with the frame it was written in, and the queries the run
// tests ask of it: lines that start with, are, hold or end with a text;
// the numbers and words after a key; the characters' reports and states;
// what a screenshot's report shows. The checks (Has, HasNo) and Near() give
// a failure the lines near where the test looked, never the whole channel.
//
//   const ChannelReader c(run.channel);
//   const size_t spots = c.Find("ai 3 state 10");          // a line index, or npos
//   ASSERT_TRUE(c.Has("ai 4 state 401", spots));           // on failure: what, and the lines around
//   EXPECT_EQ(c.Number(c.Find("ai 4 alerted"), "in"), 500.0f) << c.Near(spots);
//   for (const PlaceReport& r : c.AIReports("4")) ...      // "ai 4 at x y z health h state s"
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// What a line must be: start with a text (a plain string means that), be
// it, hold it, or end with it.
class LineMatch {
  public:
    enum Kind { kStarts, kIs, kHas, kEnds };
    LineMatch(const char* text) : m_kind(kStarts), m_text(text) {}
    LineMatch(std::string text) : m_kind(kStarts), m_text(std::move(text)) {}
    LineMatch(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

    bool operator()(std::string_view line) const;
    // E.g. `a line starting with "ai 4 state "`, for failure messages.
    std::string Describe() const;
    // A looser match of the same lines' kind (the first words of a start,
    // the longest word of a part) whose last lines a failure shows.
    LineMatch Looser() const;

  private:
    Kind m_kind;
    std::string m_text;
};
inline LineMatch LineIs(std::string text) {
    return LineMatch(LineMatch::kIs, std::move(text));
}
inline LineMatch LineHas(std::string text) {
    return LineMatch(LineMatch::kHas, std::move(text));
}
inline LineMatch LineEnds(std::string text) {
    return LineMatch(LineMatch::kEnds, std::move(text));
}

// One of the once-a-second reports of a character where it stands:
// "ai <n> at <x> <y> <z> health <h> state <s>", or the player's
// "player at <x> <y> <z> health <h> state 0x<bits> anim <row> <column>".
struct PlaceReport {
    size_t line = 0;
    long frame = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f, health = 0.0f;
    int state = 0;            // the AI's state; the player's state bits
    int row = 0, column = 0;  // the player's animation
};

// Where a screenshot's report puts a point: the pixel (y upward) and its
// depth in front of the camera.
struct ShotPoint {
    float x = 0.0f, y = 0.0f, depth = 0.0f;
};

class ChannelReader {
  public:
    static constexpr size_t npos = size_t(-1);

    ChannelReader() = default;
    explicit ChannelReader(const std::string& text);

    // The lines (without the channel's "frame <n>" lines).
    size_t Size() const { return m_lines.size(); }
    // The text of line i ("" past the end).
    const std::string& Line(size_t i) const;
    // The frame line i was written in: 0 before the first frame was counted;
    // past the end, the last line's.
    long Frame(size_t i) const;
    // The first line written in the frame or a later one (Size() when none).
    size_t FrameStart(long frame) const;

    // The first line in [from, to) that matches; npos when none does.
    size_t Find(const LineMatch& match, size_t from = 0, size_t to = npos) const;
    // The last line in [from, to) that matches; npos when none does.
    size_t FindLast(const LineMatch& match, size_t to = npos, size_t from = 0) const;
    std::vector<size_t> FindAll(const LineMatch& match, size_t from = 0, size_t to = npos) const;
    size_t Count(const LineMatch& match, size_t from = 0, size_t to = npos) const;
    // The first line at or after from where the lines, one after the other, match in turn.
    size_t FindLines(const std::vector<LineMatch>& lines, size_t from = 0) const;
    // The frame of the first line at or after from that matches; -1 when none does.
    long FirstFrame(const LineMatch& match, size_t from = 0) const;
    // What follows the prefix on each line in [from, to) that starts with it.
    std::vector<std::string> Rests(const std::string& prefix, size_t from = 0, size_t to = npos) const;

    // The numbers that follow key on line i (where key first stands in it;
    // from the line's start when key is empty), up to the first word that is
    // no number: Numbers(i, "lands at") of "ai 7 lands at 1 2 3" is {1, 2, 3}.
    std::vector<float> Numbers(size_t i, std::string_view key = {}) const;
    // The first of them; otherwise when there is none.
    float Number(size_t i, std::string_view key, float otherwise = NAN) const;
    // The word that follows key on line i; "" when there is none.
    std::string Word(size_t i, std::string_view key) const;
    // For each line in [from, to) that starts with prefix, the numbers after it.
    std::vector<std::vector<float>> NumbersAfter(const std::string& prefix, size_t from = 0,
                                                 size_t to = npos) const;
    // The first of them on each such line that has one.
    std::vector<float> ValuesAfter(const std::string& prefix, size_t from = 0, size_t to = npos) const;

    // The states of an AI ("ai <n> state <s>"), in order.
    std::vector<int> States(const std::string& ai) const;
    // The same as one text: "1 10 305".
    std::string StateText(const std::string& ai) const;
    // An AI's reports where it stands, in [from, to).
    std::vector<PlaceReport> AIReports(const std::string& ai, size_t from = 0, size_t to = npos) const;
    // Every AI's reports, by its number.
    std::map<std::string, std::vector<PlaceReport>> AllAIReports() const;
    // The player's reports where it stands, in [from, to).
    std::vector<PlaceReport> PlayerReports(size_t from = 0, size_t to = npos) const;
    // The numbers of the AIs made while the game runs (65536 up), in the
    // order of their first state line.
    std::vector<std::string> RunTimeAIs() const;

    // The line "screenshot <file>"; npos when there is none.
    size_t Shot(const std::string& file) const;
    // The end of the screenshot's report: its "decals active" line (Size() without one).
    size_t ShotEnd(size_t shot) const;
    // Where the screenshot shows the first object of the report that is
    // object: "<template>" or "<template> <instance>" ("*" for any
    // template); false when none is.
    bool ShotObject(const std::string& file, const std::string& object, ShotPoint* point) const;
    // Every such object.
    std::vector<ShotPoint> ShotObjects(const std::string& file, const std::string& object) const;
    // Where it shows the bone of the first such object that has it.
    bool ShotBone(const std::string& file, const std::string& object, const std::string& bone,
                  ShotPoint* point) const;

    // For failure messages: the lines within radius of line i, each with
    // its index and frame.
    std::string Near(size_t i, size_t radius = 10) const;
    // The last lines (at most count) in [from, to) that match.
    std::string LastOf(const LineMatch& match, size_t count = 10, size_t from = 0, size_t to = npos) const;
    // Checks for EXPECT_TRUE / ASSERT_TRUE: a line in [from, to) matches,
    // or none does. A failure says what was looked for, where, and shows the
    // lines near from (or near the line that should not be there) and the
    // last lines that match the looser match.
    testing::AssertionResult Has(const LineMatch& match, size_t from = 0, size_t to = npos) const;
    testing::AssertionResult HasNo(const LineMatch& match, size_t from = 0, size_t to = npos) const;

  private:
    size_t End(size_t to) const { return to < m_lines.size() ? to : m_lines.size(); }
    std::string Where(size_t from, size_t to) const;

    std::vector<std::string> m_lines;
    std::vector<long> m_frames;
};
