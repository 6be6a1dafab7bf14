// What a player hears: the real game's sound recorded as a sound card would
// play it (OpenAL Soft's wave writer, in real time), its loudness and its
// tones measured in quarter seconds from where the debug channel's lines put
// them. From the front end: the opening movie's sound, the menu's music, the
// mission heard from its start, and its victory; from the command line: the
// mission heard from its start, and the defeat when the player dies.
//
// The sample's sounds are steady tones at levels from about 0.02 to 0.2 of
// full scale; silence here is below 0.003. Every wait counts in the
// recording's own time from a channel line, never on the wall clock, so a
// busy machine only makes the runs longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/channel_reader.h"
#include "tests/support/game_process.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/sound_recording.h"
#include "tests/support/temp_dir.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE
constexpr double kHeard = 0.003;
constexpr double kMovieToneHz = 440.0;  // the sample movie's sound track (tests/support/movie_writer.h)

const std::vector<double> kVictory(std::begin(kVictoryNotes), std::end(kVictoryNotes));
const std::vector<double> kDefeat(std::begin(kDefeatNotes), std::end(kDefeatNotes));

// Where the recording stood when the channel held the line (its first
// occurrence at or after from); the recording's end when the line never came.
size_t FrameOf(const RecordedRun& run, const std::string& line, size_t from = 0) {
    return run.sound.FrameAt(run.channel.find(line, from));
}

size_t Quarter(const SoundRecording& sound) {
    return size_t(sound.rate / 4);
}

// The quarter seconds from first, over seconds, louder than silence.
int LoudQuarters(const SoundRecording& sound, size_t first, double seconds) {
    int loud = 0;
    for (size_t at = first; at < first + size_t(seconds * sound.rate); at += Quarter(sound))
        loud += sound.Rms(at, Quarter(sound)) >= kHeard ? 1 : 0;
    return loud;
}

double Loudest(const SoundRecording& sound, size_t at, const std::vector<double>& tones) {
    double loudest = 0.0;
    for (double hz : tones) loudest = std::max(loudest, sound.ToneLevel(at, Quarter(sound), hz));
    return loudest;
}

// The quarter seconds from first, over seconds, in which one of the tones
// sounds, louder than every one of the others.
int ToneQuarters(const SoundRecording& sound, size_t first, double seconds, const std::vector<double>& tones,
                 const std::vector<double>& others = {}) {
    int heard = 0;
    for (size_t at = first; at < first + size_t(seconds * sound.rate); at += Quarter(sound)) {
        const double level = Loudest(sound, at, tones);
        heard += level >= kHeard && level > Loudest(sound, at, others) ? 1 : 0;
    }
    return heard;
}

// The recording around a moment, for failure messages.
std::string Around(const RecordedRun& run, size_t frame, const std::vector<double>& tones) {
    const size_t from = frame > size_t(run.sound.rate) ? frame - size_t(run.sound.rate) : 0;
    return run.sound.Describe(from, size_t(4 * run.sound.rate), tones);
}

// Checks that the lines come in this order, each at or after the one before.
void ExpectHeardLinesInOrder(const ChannelReader& c, const std::vector<LineMatch>& lines) {
    size_t at = 0;
    for (const LineMatch& line : lines) {
        ASSERT_TRUE(c.Has(line, at));
        at = c.Find(line, at);
    }
}

// The mission is heard from its first frame: its sounds within two seconds
// of the level's line, and its music (the ambient track, or the battle track
// when the guards ahead see the player first; both one low tone) within two
// seconds of the music manager starting it, which it does in the mission's
// first two seconds of game time (two "player at" lines, one a second).
void ExpectMissionHeardFromItsStart(const RecordedRun& run) {
    const ChannelReader lines(run.channel);
    const size_t levelLine = lines.Find(LineIs("level lev_1_m1"));
    ASSERT_TRUE(lines.Has(LineIs("level lev_1_m1")));
    // Where the recording stood at those lines: their places in the channel's text.
    const std::string& c = run.channel;
    const size_t level = c.find("level lev_1_m1\n");
    const size_t start = run.sound.FrameAt(level);
    EXPECT_GE(LoudQuarters(run.sound, start, 2.0), 1) << Around(run, start, {});
    const size_t musicLine =
        std::min(lines.Find(LineIs("music l2amb"), levelLine), lines.Find(LineIs("music l2bat"), levelLine));
    ASSERT_NE(musicLine, ChannelReader::npos) << lines.Near(levelLine) << lines.LastOf("music ");
    EXPECT_LE(lines.Count("player at ", levelLine, musicLine), 3u)
        << lines.LastOf("player at ", 10, levelLine, musicLine) << lines.Near(musicLine);
    const size_t music = std::min(c.find("music l2amb\n", level), c.find("music l2bat\n", level));
    const size_t track = run.sound.FrameAt(music);
    EXPECT_GE(ToneQuarters(run.sound, track, 2.0, {kAmbientMusicHz}), 1)
        << Around(run, track, {kAmbientMusicHz});
}

// New Game, the first slot and the difficulty lead into the short mission;
// once its opening shot has ended it saves into the slot and shows the pause
// menu, which Escape closes, and it is won five seconds after its start.
// Each key waits for its page and its quarter-second fade-in: frames last at
// least 20 ms, so the 60 frames before a key take at least 1.2 s.
TEST(HeardSoundRunTest, FromTheFrontEndTheMovieTheMenuTheMissionAndItsVictoryAreHeard) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error, 0, kShortMissionSeconds).empty()) << error;
    data.WriteFile("keys.txt",
                   std::string(kNewGameKeys) + "after menu PauseMenu\n60 down Escape\n65 up Escape\n");
    const RecordedRun run = RunGameRecordingSound(GAME_EXECUTABLE, data.Path(), {},
                                                  {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_DEBUG_FRAME_MS=20",
                                                   "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
                                                  "end_state 2\n", 4.0, 300);
    EXPECT_EQ(run.exitCode, 0);
    const ChannelReader c(run.channel);
    ExpectHeardLinesInOrder(c, {LineIs("level lev_shell"), LineIs("menu PlayMovie"), LineIs("menu MainMenu"),
                                LineIs("menu SaveGame"), LineIs("menu Difficulty"), LineIs("level lev_1_m1"),
                                LineIs("menu QuickSave"), LineIs("menu PauseMenu"), LineIs("end_state 2")});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(c.Has(LineIs("music l2vic"), c.Find(LineIs("end_state 2"))));
    const SoundRecording& sound = run.sound;
    ASSERT_GT(sound.Seconds(), 5.0);

    // The opening movie's tone while its page shows, and no music under it.
    const size_t movie = FrameOf(run, "menu PlayMovie\n"), menu = FrameOf(run, "menu MainMenu\n");
    const double movieSeconds = double(menu - movie) / sound.rate;
    EXPECT_GE(ToneQuarters(sound, movie, movieSeconds, {kMovieToneHz}), 8)
        << sound.Describe(movie, menu - movie, {kMovieToneHz});
    // (Its first two seconds: the main menu's line may come a little after the music is back.)
    EXPECT_EQ(ToneQuarters(sound, movie, std::min(2.0, movieSeconds - 0.75), {kAmbientMusicHz}), 0);
    // The front end's music on the main menu.
    EXPECT_GE(ToneQuarters(sound, menu, 2.0, {kAmbientMusicHz}), 2) << Around(run, menu, {kAmbientMusicHz});

    ExpectMissionHeardFromItsStart(run);

    // Won: the statistics page opens and the victory's rising notes play over it.
    const size_t won = FrameOf(run, "end_state 2\n");
    std::vector<double> notVictory = kDefeat;
    notVictory.push_back(kAmbientMusicHz);
    EXPECT_GE(ToneQuarters(sound, won, 4.0, kVictory, notVictory), 4) << Around(run, won, kVictory);
    EXPECT_EQ(ToneQuarters(sound, won, 4.0, kDefeat, kVictory), 0);
}

// Strafing right from the first frame the player crosses the open ground,
// runs off its edge (once the opening shot lets it move) and dies of the fall: the mission is
// lost, and the defeat's falling notes play. The death asks for the defeat,
// which takes over where a segment of the music ends in its stream, read
// some seconds ahead of what plays; the failure page, five seconds after the
// death, starts it at once if it still waits.
TEST(HeardSoundRunTest, FromTheCommandLineTheMissionAndItsDefeatAreHeard) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    data.WriteFile("keys.txt", "1 down D\n");
    const RecordedRun run = RunGameRecordingSound(
        GAME_EXECUTABLE, data.Path(), {"lev_1_m1"},
        {"GAME_QUIT_AFTER_FRAMES=200000", "GAME_INPUT_SCRIPT=" + data.Path() + "/keys.txt"},
        "menu MissionFailed\n", 6.0, 300);
    EXPECT_EQ(run.exitCode, 0);
    const ChannelReader c(run.channel);
    ExpectHeardLinesInOrder(c, {LineIs("level lev_1_m1"), LineHas("player ragdoll bodies"),
                                LineIs("end_state 3"), LineIs("menu MissionFailed")});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(c.Has(LineIs("music l2def"), c.Find(LineHas("player ragdoll bodies"))));
    ASSERT_GT(run.sound.Seconds(), 5.0);

    ExpectMissionHeardFromItsStart(run);

    // The defeat plays for two seconds.
    const size_t died = FrameOf(run, "player ragdoll bodies");
    const double after = double(run.sound.samples.size() - died) / run.sound.rate;
    std::vector<double> notDefeat = kVictory;
    notDefeat.push_back(kAmbientMusicHz);
    EXPECT_GE(ToneQuarters(run.sound, died, after, kDefeat, notDefeat), 4)
        << run.sound.Describe(died, run.sound.samples.size() - died, kDefeat);
    EXPECT_EQ(ToneQuarters(run.sound, died, after, kVictory, kDefeat), 0);
}
#endif

}  // namespace
