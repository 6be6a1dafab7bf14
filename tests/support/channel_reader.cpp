/*
 * Splits a logged text channel into lines, each with the frame it belongs to, and answers
 * questions about them for tests. The constructor fills two parallel lists, and the searches work
 * on line indexes, so the result of one can be the start of the next. LineMatch decides whether a
 * line fits, and the report readers build on FindAll and split the found lines into words. Has and
 * HasNo turn a search into a test result whose failure text quotes lines from the channel.
 */
#include "tests/support/channel_reader.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

// The words of a text, separated by spaces.
std::vector<std::string_view> WordsOf(std::string_view text) {
    // The words are views into the caller's text, so that text must outlive them; runs of spaces
    // yield no empty words.
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// The word as a number (decimal, or 0x hexadecimal); false when it is not one.
bool ToNumber(std::string_view word, float* value) {
    // The C parsers need a terminated string, which a view does not promise.
    const std::string text(word);
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const float v = hex ? float(std::strtoul(text.c_str(), &end, 16)) : std::strtof(text.c_str(), &end);
    // The whole word must be used up, so "12a" is refused, and value is left untouched on failure.
    if (text.empty() || end != text.c_str() + text.size()) return false;
    *value = v;
    return true;
}

// "frame <n>": the channel's mark of the frame the lines after it belong to.
bool FrameMark(std::string_view line, long* frame) {
    // Only digits may follow the mark. A line such as "frame 12 done" is therefore kept as
    // ordinary text, and frame keeps its old value.
    if (line.substr(0, 6) != "frame " || line.size() == 6) return false;
    long n = 0;
    for (char c : line.substr(6)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *frame = n;
    return true;
}

}  // namespace

bool LineMatch::operator()(std::string_view line) const {
    switch (m_kind) {
        case kStarts:
            // substr stops at the line's end, so a line shorter than the text simply compares
            // unequal.
            return line.substr(0, m_text.size()) == m_text;
        case kIs:
            return line == m_text;
        case kHas:
            return line.find(m_text) != std::string_view::npos;
        case kEnds:
            // The length test comes first because the unsigned subtraction would wrap on a shorter
            // line.
            return line.size() >= m_text.size() && line.substr(line.size() - m_text.size()) == m_text;
    }
    return false;
}

std::string LineMatch::Describe() const {
    // Indexed by m_kind, so the order must follow the values of the enumeration. Has and LastOf
    // cut "a " and "a line " off the front of the result by length, so that opening must stay as
    // it is.
    static const char* const kinds[] = {"starting with", "that is", "holding", "ending with"};
    return std::string("a line ") + kinds[m_kind] + " \"" + m_text + "\"";
}

// Gives a wider match, which Has uses to quote near misses when the exact one is not found. A text
// without words has nothing to shorten and comes back as it was.
LineMatch LineMatch::Looser() const {
    const std::vector<std::string_view> words = WordsOf(m_text);
    if (words.empty()) return *this;
    if (m_kind == kStarts || m_kind == kIs) {
        // The first two words ("ai 4", "projectile end"), or the first of fewer.
        const size_t keep = words.size() > 2 ? 2 : 1;
        // The words point into m_text, so the pointer difference is an offset in it. "ai 4 state
        // 2" keeps two words and ends at 4, giving "ai 4"; "player at" has only two words and
        // keeps "player".
        const size_t end = size_t(words[keep - 1].data() + words[keep - 1].size() - m_text.data());
        return LineMatch(kStarts, m_text.substr(0, end));
    }
    // For the other kinds the longest word is likely the most telling; the first one wins a tie.
    std::string_view longest = words[0];
    for (std::string_view w : words)
        if (w.size() > longest.size()) longest = w;
    return LineMatch(kHas, std::string(longest));
}

// Frame marks are not stored as lines; they only set the frame for what follows, and lines before
// the first mark get frame 0. The text "a", "frame 5", "b" gives the lines a and b with frames 0
// and 5. Both lists grow together, so one index serves both.
ChannelReader::ChannelReader(const std::string& text) {
    long frame = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line break still counts, while a break at the very end adds no
        // empty line.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (!FrameMark(line, &frame)) {
            m_lines.emplace_back(line);
            m_frames.push_back(frame);
        }
        at = end + 1;
    }
}

const std::string& ChannelReader::Line(size_t i) const {
    // The result is a reference, so an index out of range needs an empty string that outlives the
    // call.
    static const std::string none;
    return i < m_lines.size() ? m_lines[i] : none;
}

long ChannelReader::Frame(size_t i) const {
    if (m_frames.empty()) return 0;
    // An index past the end answers the last frame, which lets Where describe ranges that run to
    // the end.
    return i < m_frames.size() ? m_frames[i] : m_frames.back();
}

size_t ChannelReader::FrameStart(long frame) const {
    // The binary search needs frame marks that never go backwards. With frames 0, 0, 5, 5, asking
    // for 3 gives index 2; a frame after the last gives the number of lines.
    return size_t(std::lower_bound(m_frames.begin(), m_frames.end(), frame) - m_frames.begin());
}

size_t ChannelReader::Find(const LineMatch& match, size_t from, size_t to) const {
    for (size_t i = from; i < End(to); ++i)
        if (match(m_lines[i])) return i;
    return npos;
}

size_t ChannelReader::FindLast(const LineMatch& match, size_t to, size_t from) const {
    // i stays one above the line tested, so the loop can end at 0 without the unsigned index
    // wrapping.
    for (size_t i = End(to); i > from; --i)
        if (match(m_lines[i - 1])) return i - 1;
    return npos;
}

std::vector<size_t> ChannelReader::FindAll(const LineMatch& match, size_t from, size_t to) const {
    std::vector<size_t> found;
    for (size_t i = from; i < End(to); ++i)
        if (match(m_lines[i])) found.push_back(i);
    return found;
}

size_t ChannelReader::Count(const LineMatch& match, size_t from, size_t to) const {
    return FindAll(match, from, to).size();
}

// Finds a run of adjacent lines that fit the matches one by one, and answers the index of the
// first.
size_t ChannelReader::FindLines(const std::vector<LineMatch>& lines, size_t from) const {
    if (lines.empty()) return npos;
    // After a failed run the search resumes one line further on, not after the run. In the lines
    // A, A, B a search for A then B fails at 0 and succeeds at 1.
    for (size_t i = Find(lines[0], from); i != npos; i = Find(lines[0], i + 1)) {
        size_t k = 1;
        while (k < lines.size() && i + k < m_lines.size() && lines[k](m_lines[i + k])) ++k;
        if (k == lines.size()) return i;
    }
    return npos;
}

long ChannelReader::FirstFrame(const LineMatch& match, size_t from) const {
    const size_t i = Find(match, from);
    // -1 means not found, since 0 is a real frame.
    return i == npos ? -1 : m_frames[i];
}

std::vector<std::string> ChannelReader::Rests(const std::string& prefix, size_t from, size_t to) const {
    std::vector<std::string> rests;
    for (size_t i : FindAll(prefix, from, to)) rests.push_back(m_lines[i].substr(prefix.size()));
    return rests;
}

std::vector<float> ChannelReader::Numbers(size_t i, std::string_view key) const {
    std::vector<float> numbers;
    const std::string& line = Line(i);
    // An empty key reads from the start of the line; otherwise the first place where the key
    // occurs counts, even inside a longer word.
    const size_t at = key.empty() ? 0 : line.find(key);
    if (at == std::string::npos) return numbers;
    for (std::string_view word : WordsOf(std::string_view(line).substr(at + key.size()))) {
        float value = 0.0f;
        // The first word that is no number ends the list: "ai 4 at 1 2 3 health 50" with the key
        // "at " gives 1, 2, 3.
        if (!ToNumber(word, &value)) break;
        numbers.push_back(value);
    }
    return numbers;
}

float ChannelReader::Number(size_t i, std::string_view key, float otherwise) const {
    const std::vector<float> numbers = Numbers(i, key);
    return numbers.empty() ? otherwise : numbers[0];
}

std::string ChannelReader::Word(size_t i, std::string_view key) const {
    const std::string& line = Line(i);
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const std::vector<std::string_view> words = WordsOf(std::string_view(line).substr(at + key.size()));
    return words.empty() ? "" : std::string(words[0]);
}

std::vector<std::vector<float>> ChannelReader::NumbersAfter(const std::string& prefix, size_t from,
                                                            size_t to) const {
    std::vector<std::vector<float>> all;
    // Each matching line gets an entry, empty when no number follows. ValuesAfter drops those
    // lines, so its indexes need not agree with these.
    for (size_t i : FindAll(prefix, from, to)) all.push_back(Numbers(i, prefix));
    return all;
}

std::vector<float> ChannelReader::ValuesAfter(const std::string& prefix, size_t from, size_t to) const {
    std::vector<float> values;
    for (const std::vector<float>& numbers : NumbersAfter(prefix, from, to))
        if (!numbers.empty()) values.push_back(numbers[0]);
    return values;
}

std::vector<int> ChannelReader::States(const std::string& ai) const {
    std::vector<int> states;
    // atoi stops at the first character that is no digit and gives 0 for a rest that does not
    // start with a number.
    for (const std::string& rest : Rests("ai " + ai + " state ")) states.push_back(std::atoi(rest.c_str()));
    return states;
}

// Joins the states with single spaces, so that a whole sequence can be compared as one text: 1, 4,
// 2 becomes "1 4 2".
std::string ChannelReader::StateText(const std::string& ai) const {
    std::string text;
    for (int state : States(ai)) text += (text.empty() ? "" : " ") + std::to_string(state);
    return text;
}

namespace {

// The words "<x> <y> <z> health <h> state <s>" of a report, from its place
// on; the state decimal or 0x hexadecimal.
bool ReadPlace(const std::vector<std::string_view>& words, size_t at, PlaceReport* r) {
    // The word count is tested before any word is read; the seven words run from x to the state's
    // value.
    if (words.size() < at + 7 || words[at + 3] != "health" || words[at + 5] != "state") return false;
    const std::string state(words[at + 6]);
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16, and a leading zero alone means octal. A failed
    // read may leave some fields of the report filled, so callers drop the report when the answer
    // is false.
    r->state = int(std::strtoul(state.c_str(), &end, 0));
    return end == state.c_str() + state.size() && ToNumber(words[at], &r->x) &&
           ToNumber(words[at + 1], &r->y) && ToNumber(words[at + 2], &r->z) &&
           ToNumber(words[at + 4], &r->health);
}

}  // namespace

std::vector<PlaceReport> ChannelReader::AIReports(const std::string& ai, size_t from, size_t to) const {
    std::vector<PlaceReport> reports;
    for (size_t i : FindAll("ai " + ai + " at ", from, to)) {
        PlaceReport r;
        r.line = i;
        r.frame = m_frames[i];
        // The place starts at word 3, after "ai", the AI's name and "at". Lines cut short or
        // malformed are skipped without a sign.
        if (ReadPlace(WordsOf(m_lines[i]), 3, &r)) reports.push_back(r);
    }
    return reports;
}

std::map<std::string, std::vector<PlaceReport>> ChannelReader::AllAIReports() const {
    std::map<std::string, std::vector<PlaceReport>> all;
    for (size_t i : FindAll("ai ")) {
        const std::vector<std::string_view> words = WordsOf(m_lines[i]);
        PlaceReport r;
        r.line = i;
        r.frame = m_frames[i];
        // One pass over the "ai " lines sorts the reports by name. The key is a copied string,
        // because the words only point into the line.
        if (words.size() > 2 && words[2] == "at" && ReadPlace(words, 3, &r))
            all[std::string(words[1])].push_back(r);
    }
    return all;
}

std::vector<PlaceReport> ChannelReader::PlayerReports(size_t from, size_t to) const {
    std::vector<PlaceReport> reports;
    for (size_t i : FindAll("player at ", from, to)) {
        const std::vector<std::string_view> words = WordsOf(m_lines[i]);
        PlaceReport r;
        r.line = i;
        r.frame = m_frames[i];
        // Here the place starts at word 2, since a player line carries no name.
        if (!ReadPlace(words, 2, &r)) continue;
        float row = 0.0f, column = 0.0f;
        // The animation part is optional and follows the nine words of the place. Row and column
        // are set only when both can be read; otherwise the report is kept with their initial
        // values.
        if (words.size() >= 12 && words[9] == "anim" && ToNumber(words[10], &row) &&
            ToNumber(words[11], &column)) {
            r.row = int(row);
            r.column = int(column);
        }
        reports.push_back(r);
    }
    return reports;
}

std::vector<std::string> ChannelReader::RunTimeAIs() const {
    std::vector<std::string> numbers;
    for (size_t i : FindAll("ai ")) {
        const std::vector<std::string_view> words = WordsOf(m_lines[i]);
        float number = 0.0f;
        // Only lines of exactly four words with a number from 65536 up count: "ai 65540 state 2"
        // is taken, "ai 4 state 2" is not.
        if (words.size() != 4 || words[2] != "state" || !ToNumber(words[1], &number) || number < 65536.0f)
            continue;
        const std::string text(words[1]);
        // Names are compared as text because large numbers can round to the same float. The result
        // keeps the order of first appearance.
        if (std::find(numbers.begin(), numbers.end(), text) == numbers.end()) numbers.push_back(text);
    }
    return numbers;
}

size_t ChannelReader::Shot(const std::string& file) const {
    return Find(LineIs("screenshot " + file));
}

// A shot's lines run up to the next "decals active " line, or to the end of the channel when there
// is none or the shot itself was not found.
size_t ChannelReader::ShotEnd(size_t shot) const {
    if (shot == npos) return Size();
    const size_t end = Find("decals active ", shot);
    return end == npos ? Size() : end;
}

namespace {

// Whether the words of a "shot_object" or "shot_bone" line name the object
// ("<template>" or "<template> <instance>").
bool IsShotOf(const std::vector<std::string_view>& words, const std::vector<std::string_view>& object) {
    // Word 1 is compared with the template, where "*" fits any, and word 2 with the instance if
    // one is given. "* 7" thus finds instance 7 of every template.
    if (words.size() < 3 || object.empty() || object.size() > 2 ||
        (words[1] != object[0] && object[0] != "*"))
        return false;
    return object.size() == 1 || words[2] == object[1];
}

bool ReadShotPoint(const std::vector<std::string_view>& words, size_t at, ShotPoint* point) {
    return words.size() >= at + 3 && ToNumber(words[at], &point->x) && ToNumber(words[at + 1], &point->y) &&
           ToNumber(words[at + 2], &point->depth);
}

}  // namespace

std::vector<ShotPoint> ChannelReader::ShotObjects(const std::string& file, const std::string& object) const {
    std::vector<ShotPoint> points;
    const size_t shot = Shot(file);
    if (shot == npos) return points;
    const std::vector<std::string_view> name = WordsOf(object);
    // The search is limited to this shot's lines, so that points logged after its end are not
    // taken for it.
    for (size_t i : FindAll("shot_object ", shot, ShotEnd(shot))) {
        const std::vector<std::string_view> words = WordsOf(m_lines[i]);
        ShotPoint point;
        if (IsShotOf(words, name) && ReadShotPoint(words, 3, &point)) points.push_back(point);
    }
    return points;
}

// Takes the first of the object's points; point is not written when there is none.
bool ChannelReader::ShotObject(const std::string& file, const std::string& object, ShotPoint* point) const {
    const std::vector<ShotPoint> points = ShotObjects(file, object);
    if (points.empty()) return false;
    *point = points[0];
    return true;
}

bool ChannelReader::ShotBone(const std::string& file, const std::string& object, const std::string& bone,
                             ShotPoint* point) const {
    const size_t shot = Shot(file);
    if (shot == npos) return false;
    const std::vector<std::string_view> name = WordsOf(object);
    for (size_t i : FindAll("shot_bone ", shot, ShotEnd(shot))) {
        const std::vector<std::string_view> words = WordsOf(m_lines[i]);
        // The bone's name takes word 3, so the coordinates start at word 4, one later than on an
        // object line.
        if (IsShotOf(words, name) && words.size() > 3 && words[3] == bone && ReadShotPoint(words, 4, point))
            return true;
    }
    return false;
}

std::string ChannelReader::Near(size_t i, size_t radius) const {
    if (m_lines.empty()) return "the channel is empty\n";
    // An index past the end, npos included, is moved to the last line, so a failed search can
    // still show the end of the channel.
    const size_t at = std::min(i, m_lines.size() - 1);
    const size_t first = at > radius ? at - radius : 0, last = std::min(m_lines.size(), at + radius + 1);
    std::ostringstream text;
    text << "lines " << first << " to " << last - 1 << " of " << m_lines.size() << " (index frame | line):\n";
    for (size_t k = first; k < last; ++k)
        text << (k == i ? "> " : "  ") << k << " " << m_frames[k] << " | " << m_lines[k] << "\n";
    return text.str();
}

std::string ChannelReader::LastOf(const LineMatch& match, size_t count, size_t from, size_t to) const {
    // All matches are collected first, so the heading can give their full number even when only
    // the last few are shown. With 12 found and count 5, the listing starts at the eighth.
    const std::vector<size_t> found = FindAll(match, from, to);
    std::ostringstream text;
    text << "the last of the " << found.size() << " lines " << match.Describe().substr(7) << " in "
         << Where(from, to) << ":\n";
    for (size_t k = found.size() > count ? found.size() - count : 0; k < found.size(); ++k)
        text << "  " << found[k] << " " << m_frames[found[k]] << " | " << m_lines[found[k]] << "\n";
    return text.str();
}

std::string ChannelReader::Where(size_t from, size_t to) const {
    std::ostringstream text;
    text << "lines " << from << " to ";
    if (to >= m_lines.size())
        text << "the end";
    else
        text << to << " (frame " << Frame(to) << ")";
    text << " (from frame " << Frame(from) << ")";
    return text.str();
}

testing::AssertionResult ChannelReader::Has(const LineMatch& match, size_t from, size_t to) const {
    // A start of npos usually comes from an earlier search that failed. It is a failure here, with
    // its own message, so chained searches do not pass by accident.
    if (from != npos && Find(match, from, to) != npos) return testing::AssertionSuccess();
    if (from == npos)
        return testing::AssertionFailure()
               << "looked for " << match.Describe() << " after a line that is not there";
    return testing::AssertionFailure()
           << "no " << match.Describe().substr(2) << " in " << Where(from, to) << "\n"
           << Near(from) << LastOf(match.Looser());
}

testing::AssertionResult ChannelReader::HasNo(const LineMatch& match, size_t from, size_t to) const {
    // Here a start of npos counts as success: after a line that never came, nothing unwanted can
    // follow. A test that needs that line must check for it separately.
    const size_t found = from == npos ? npos : Find(match, from, to);
    if (found == npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "line " << found << " (frame " << m_frames[found] << ") is "
                                       << match.Describe() << ", in " << Where(from, to) << "\n"
                                       << Near(found);
}
