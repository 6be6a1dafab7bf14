// The real game program on damaged data: what it tells the player and the
// debug channel when a level's chunk is refused and read as absent, which
// file the fatal screen blames, which level a fallback to the front end
// replaced, and how a termination signal ends the fatal screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/audio_writer.h"
#include "tests/support/big_writer.h"
#include "tests/support/channel_reader.h"
#include "tests/support/font_writer.h"
#include "tests/support/fx_writer.h"
#include "tests/support/game_folder.h"
#include "tests/support/game_process.h"
#include "tests/support/landscape_writer.h"
#include "tests/support/rumble_writer.h"
#include "tests/support/sample_data_cache.h"
#include "tests/support/screenshot.h"
#include "tests/support/shared_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_writer.h"
#include "tests/support/texture_bank_writer.h"
#include "tests/support/ui_writer.h"
#include "tools/sample/sample_data.h"

namespace {

#ifdef GAME_EXECUTABLE

void PutU32(std::string& bytes, size_t at, uint32_t value) {
    std::memcpy(&bytes[at], &value, 4);
}

// A whole text chunk, stored in the damaged level under a tag that lost its low byte.
std::vector<uint8_t> MistaggedTexts() {
    return WriteTextChunk({{"title", WideText("Damaged")}});
}

// A level whose landscape, sounds, rumbles, font, effects, interface, texts and
// hull cache are each damaged in a way their readers refuse while the level
// goes on, with a chunk whose tag no reader knows.
void WriteDamagedLevel(const std::string& data) {
    FlatLandscape ground;
    std::vector<uint8_t> landscape = WriteLandscapeChunk(FlatLandscapeSpec(ground));
    uint32_t grid = 0;
    std::memcpy(&grid, landscape.data(), 4);
    grid += 2;  // past the skin image still, but no longer aligned
    std::memcpy(landscape.data(), &grid, 4);

    AudioDefSpec sound;
    sound.name = "bird";
    sound.data = Samples16(Ramp16(400, 3));
    std::string audio = WriteAudioChunk({sound});
    audio.resize(audio.size() - 100);  // the samples run past the payload

    RumbleSpec rumble;
    rumble.name = "thud";
    std::string rumbles = WriteRumbleChunk({rumble});
    PutU32(rumbles, 0, 5);  // five definitions in the room of one

    FontFile glyphs = MakePixelFont().abc;
    glyphs.version = 3;

    std::vector<uint8_t> fx = WriteFxChunk({{"sparks", FxScriptWriter().End().Bytes()}});
    const uint32_t indexSize = uint32_t(fx.size());  // an index larger than the payload
    std::memcpy(fx.data(), &indexSize, 4);

    // A user-interface chunk cut inside its header, a text chunk cut inside its
    // first word, and a whole text chunk whose tag lost its low byte.
    std::vector<uint8_t> ui = WriteUiChunk(UiChunkSpec{});
    ui.resize(8);
    const std::vector<uint8_t> texts = MistaggedTexts();

    BigWriter level;
    level.Chunk(0x0B00B1E5u, WriteSolidTextureBank({{"page", 0xFFFFFFFFu}}))
        .Chunk(UI_CHUNK_TAG, std::string(ui.begin(), ui.end()))
        .Chunk(TEXT_CHUNK_TAG, std::string("\x10\x00", 2))
        .Chunk(TEXT_CHUNK_TAG & 0xFFFFFF00u, std::string(texts.begin(), texts.end()))
        .Chunk(0x0ADDBEEFu, WriteFontChunk("page", WriteFontAbc(glyphs)))
        .Chunk(AUDIO_CHUNK_TAG, audio)
        .Chunk(0x00FFDBACu, rumbles)
        .Chunk(0x00EFFEC5u, std::string(fx.begin(), fx.end()))  // compiled effect scripts
        .Chunk(0xFADEBACCu, std::string(landscape.begin(), landscape.end()));
    level.WriteArchives(data + "/lev_damaged", {"lev_damaged.big"}, {});
    BigWriteFile(data + "/lev_damaged", "lev_damaged.jit", std::string(64, '\xEE'));
}

// One start on the sample data with the damaged level. Played once for the suite.
class HostileDataChunksTest : public SharedRunTest<HostileDataChunksTest> {
  public:
    static void Play(SharedRun& run) {
        if (!run.WriteSampleData()) return;
        WriteDamagedLevel(run.folder.Path());
        run.game = RunGame(GAME_EXECUTABLE, run.folder.Path(), {"lev_damaged"}, {"GAME_QUIT_AFTER_FRAMES=5"});
    }
};

// The level plays on without what was refused: no sounds, no rumbles, no
// landscape, no effect scripts.
TEST_F(HostileDataChunksTest, TheLevelPlaysOnWithoutTheRefusedParts) {
    const ChannelReader& c = Channel();
    EXPECT_TRUE(c.Has(LineIs("level lev_damaged")));
    const size_t definitions = c.FindLines({LineEnds("sound_definitions 0"), LineIs("rumble_definitions 0")});
    EXPECT_NE(definitions, ChannelReader::npos) << c.LastOf(LineHas("_definitions "));
    // One right after the other.
    if (definitions != ChannelReader::npos)
        EXPECT_EQ(c.Frame(definitions + 1), c.Frame(definitions)) << c.Near(definitions);
    EXPECT_TRUE(c.HasNo(LineHas("landscape meshes")));
    EXPECT_TRUE(c.Has(LineEnds("fx scripts 0")));
}

// Each refused chunk is told once on the channel, with its tag and why;
// the chunk whose tag no reader knows, and the hull cache, once each.
TEST_F(HostileDataChunksTest, EachRefusedChunkIsToldOnceWithItsReason) {
    const ChannelReader& c = Channel();
    const char* const lines[] = {
        "chunk_refused FADEBACC landscape: the grid header is not aligned",
        "chunk_refused DEAFDEAF audio definitions: its name table, definitions or sample data do not add "
        "up",
        "chunk_refused 00FFDBAC controller rumble definitions: the name table or the definitions do not fit "
        "the payload",
        "chunk_refused 0ADDBEEF font: its glyph data is refused (XBFont: Incorrect version number on font "
        "file!); no text is drawn",
        "chunk_refused 00EFFEC5 compiled effect scripts: the name index does not fit the payload",
        "chunk_refused 00B0D1E5 user-interface data: the payload is shorter than its header",
        "chunk_refused DEADC0DE text database: the payload ends before the key table's size",
        "chunk_unknown DEADC000",
    };
    for (const char* line : lines)
        EXPECT_EQ(c.Count(LineEnds(line)), 1u) << line << "\n" << c.LastOf(LineHas("chunk_"), 12);
    EXPECT_EQ(c.Count(LineHas("chunk_refused")), 7u) << c.LastOf(LineHas("chunk_refused"), 12);
    EXPECT_EQ(c.Count(LineHas("chunk_unknown")), 1u) << c.LastOf(LineHas("chunk_unknown"));
    EXPECT_EQ(c.Count(LineHas("hull_cache_refused: ")), 1u) << c.LastOf(LineHas("hull_cache_refused"));
}

// Standard error names the level, the chunk, its archive and the reason.
TEST_F(HostileDataChunksTest, StandardErrorNamesTheLevelTheChunkItsArchiveAndTheReason) {
    const std::string& errors = Game().errors;
    const std::string folder = Folder() + "/lev_damaged/";
    EXPECT_EQ(CountOccurrences(errors, "Level lev_damaged: the landscape chunk (FADEBACC) in " + folder +
                                           "lev_damaged.big was refused: the grid header is not aligned\n"),
              1u)
        << errors;
    EXPECT_EQ(
        CountOccurrences(errors, "Level lev_damaged: the controller rumble definitions chunk (00FFDBAC) in " +
                                     folder + "lev_damaged.big was refused: "),
        1u)
        << errors;
    EXPECT_EQ(CountOccurrences(errors, "Level lev_damaged: the user-interface data chunk (00B0D1E5) in " +
                                           folder + "lev_damaged.big was refused: "),
              1u)
        << errors;
    EXPECT_EQ(CountOccurrences(errors, "Level lev_damaged: a chunk of unknown tag DEADC000 (" +
                                           std::to_string(MistaggedTexts().size()) + " bytes) in " + folder +
                                           "lev_damaged.big was skipped\n"),
              1u)
        << errors;
    EXPECT_EQ(CountOccurrences(
                  errors, "Level lev_damaged: the hull cache " + folder + "lev_damaged.jit was refused: "),
              1u)
        << errors;
}

// The screenshot's pixels in a band of heights (fractions, upward) that are
// white or light grey (text edges are softened).
int WhitePixels(const std::string& path, float from, float to) {
    const Screenshot shot(path);
    if (shot.Empty()) return -1;
    return shot.Count(0, shot.width, int(from * float(shot.height)), int(to * float(shot.height)), [](uint32_t c) {
        const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > 0xA0 && r == g && g == b;
    });
}

// Rewrites, in place, every chunk of the tag in a level's archive (a stream
// of {u32 tag, u32 size, payload}); the damage keeps each payload's length.
// Answers how many chunks it damaged.
int DamageChunks(const std::string& archive, uint32_t tag, void (*damage)(std::string& payload)) {
    std::ifstream in(archive, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    int damaged = 0;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint32_t chunkTag = 0, size = 0;
        std::memcpy(&chunkTag, &bytes[at], 4);
        std::memcpy(&size, &bytes[at + 4], 4);
        if (size > bytes.size() - at - 8) break;
        if (chunkTag == tag) {
            std::string payload = bytes.substr(at + 8, size);
            damage(payload);
            bytes.replace(at + 8, size, payload);
            ++damaged;
        }
        at += 8 + size;
    }
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    return damaged;
}

constexpr uint32_t kAnimTag = 0x00C0FFEEu, kSkinTag = 0x0BADF00Du;

// Sets a word of the first image of an animation or skin chunk: after the
// name table's size and the table, the image count, then the images, each
// starting with its 12-byte header {total size, alignment, heap offset}.
template <size_t kWordOfImage, uint32_t kValue>
void SetFirstImageWord(std::string& payload) {
    uint32_t tableSize = 0;
    std::memcpy(&tableSize, payload.data(), 4);
    PutU32(payload, 8 + tableSize + 4 * kWordOfImage, kValue);
}

// Every fatal screen names the file and says why, on standard error, on the
// debug channel and, where a font can draw it, under the banner; the program
// ends with a failure.
TEST(HostileDataTest, TheFatalScreenNamesTheFileThatFailedAndWhy) {
    struct Case {
        const char* what;
        const char* file;    // as the fatal screen names it, in the data folder for a level's
        const char* reason;  // why
        void (*damage)(const std::string& data);
        uint32_t tag;                         // or the front end's chunk of this tag,
        void (*damagePayload)(std::string&);  // damaged so
        std::vector<std::string> arguments;
        bool drawn;  // the name is drawn under the banner
    } cases[] = {
        {"a missing shader library",
         "shaders.dat",
         "the file is missing or cannot be opened",
         [](const std::string& data) { std::remove((data + "/shaders.dat").c_str()); },
         0,
         nullptr,
         {},
         false},
        {"a missing glyph file of the default font",
         "font.abc",
         "the file is missing or cannot be opened",
         [](const std::string& data) { std::remove((data + "/font.abc").c_str()); },
         0,
         nullptr,
         {},
         false},
        {"a level archive cut short",
         "lev_cut/lev_cut.big",
         "a chunk's size runs past the end of the level data",
         [](const std::string& data) {
             BigWriter cut;
             cut.Chunk(0x12345678u, "whole").RawChunk(0x12345678u, 4000, "cut short");
             cut.WriteArchives(data + "/lev_cut", {"lev_cut.big"}, {});
         },
         0,
         nullptr,
         {"lev_cut"},
         true},
        // The front end is nothing but its menus: without them it would be a
        // dead, black screen the player could not even leave.
        {"the front end's interface with counts that do not fit",
         "lev_shell/lev_shell.big",
         "its interface chunk was refused: the eight counts do not fit the payload",
         nullptr,
         UI_CHUNK_TAG,
         [](std::string& payload) { PutU32(payload, 0, 0x10000000u); },
         {},
         true},
        {"an animation image whose size runs past its chunk",
         "lev_shell/lev_shell.big",
         "an animation image's size runs past its chunk",
         nullptr,
         kAnimTag,
         &SetFirstImageWord<0, 0x7FFFFFF0u>,
         {},
         true},
        {"an animation image whose heap lies outside it",
         "lev_shell/lev_shell.big",
         "an animation image is malformed and was refused",
         nullptr,
         kAnimTag,
         &SetFirstImageWord<2, 0xFFFFFF00u>,
         {},
         true},
        {"a skin image whose size runs past its chunk",
         "lev_shell/lev_shell.big",
         "a skin image's size does not fit the payload",
         nullptr,
         kSkinTag,
         &SetFirstImageWord<0, 0x7FFFFFF0u>,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
        if (c.damage != nullptr) c.damage(data.Path());
        if (c.damagePayload != nullptr)
            ASSERT_EQ(DamageChunks(data.Path() + "/lev_shell/lev_shell.big", c.tag, c.damagePayload), 1);
        const GameRun run =
            RunGame(GAME_EXECUTABLE, data.Path(), c.arguments,
                    {"GAME_QUIT_AFTER_FRAMES=3", "GAME_SCREENSHOT=fatal.tga", "GAME_SCREENSHOT_FRAME=2"});
        const std::string file =
            std::string(c.file).find('/') == std::string::npos ? c.file : data.Path() + "/" + c.file;
        EXPECT_EQ(run.exitCode, 1) << run.errors;
        EXPECT_NE(run.errors.find("Error loading file or level: " + file + " (" + c.reason + ")\n"),
                  std::string::npos)
            << run.errors;
        const ChannelReader channel(run.channel);
        // The reason, the file and the fatal screen's line, one right after the other.
        const size_t fatal = channel.FindLines({LineEnds(std::string("fatal_reason ") + c.reason),
                                                LineIs("fatal_file " + file), LineIs("fatal")});
        EXPECT_NE(fatal, ChannelReader::npos) << channel.LastOf(LineHas("fatal"));
        if (fatal != ChannelReader::npos)
            EXPECT_EQ(channel.Frame(fatal + 2), channel.Frame(fatal)) << channel.Near(fatal);
        EXPECT_TRUE(channel.HasNo(LineEnds("level lev_shell"))) << "no level plays";
        if (c.drawn) {
            ASSERT_TRUE(channel.Has(LineIs("screenshot fatal.tga")));
            EXPECT_GT(WhitePixels(data.Path() + "/fatal.tga", 0.27f, 0.33f), 50) << "the file's name";
            EXPECT_GT(WhitePixels(data.Path() + "/fatal.tga", 0.22f, 0.26f), 30) << "why";
        }
    }
}

// Where a font can draw it, the name stands under the banner, and under the
// name why the file failed.
TEST(HostileDataTest, TheFatalScreenShowsTheFilesNameUnderItsBanner) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    BigWriteFile(data.Path() + "/lev_cut", "lev_cut.big", std::string("\x01\x02\x03", 3));
    const GameRun run =
        RunGame(GAME_EXECUTABLE, data.Path(), {"lev_cut"},
                {"GAME_QUIT_AFTER_FRAMES=3", "GAME_SCREENSHOT=fatal.tga", "GAME_SCREENSHOT_FRAME=2"});
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    ASSERT_TRUE(ChannelReader(run.channel).Has(LineIs("screenshot fatal.tga")));
    EXPECT_GT(WhitePixels(data.Path() + "/fatal.tga", 0.27f, 0.33f), 50);
    // Why it failed, in smaller letters under the name; nothing below that.
    EXPECT_GT(WhitePixels(data.Path() + "/fatal.tga", 0.22f, 0.26f), 30);
    EXPECT_EQ(WhitePixels(data.Path() + "/fatal.tga", 0.0f, 0.2f), 0);
}

// Whatever the command line names, the player ends up in the front end,
// told why on standard error: a level that is not there, an empty archive,
// a word that is no level at all (read as a saved game that cannot be read).
TEST(HostileDataTest, ALevelThatCannotBeLoadedIsNamedAsTheFrontEndTakesItsPlace) {
    struct Case {
        const char* name;
        const char* reason;
        void (*damage)(const std::string& data);
    } cases[] = {
        {"lev_nothere", "its folder holds no archive", nullptr},
        {"../lev_shell", "the name would reach outside the data folder", nullptr},
        {"lev_empty", "its archives are empty",
         [](const std::string& data) { BigWriteFile(data + "/lev_empty", "lev_empty.big", ""); }},
        {"--help", "no saved game could be restored: no readable saved game in the slot", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        std::string error;
        ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
        if (c.damage != nullptr) c.damage(data.Path());
        const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {c.name}, {"GAME_QUIT_AFTER_FRAMES=3"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_NE(run.errors.find(std::string("Game: the level \"") + c.name + "\" cannot be loaded (" +
                                  c.reason + "); loading \"lev_shell\" instead\n"),
                  std::string::npos)
            << run.errors;
        const ChannelReader channel(run.channel);
        EXPECT_TRUE(channel.Has(LineEnds(std::string("level_not_loaded ") + c.name + ": " + c.reason)));
        EXPECT_TRUE(channel.Has(LineIs("level lev_shell")));
    }
}

// SIGTERM and SIGINT end a running game with exit code 0; the fatal screen
// is a failure, and a signal that ends it keeps the failure's exit code 1.
TEST(HostileDataTest, ATerminationSignalOnTheFatalScreenEndsItWithTheFailuresCode) {
    TempDir data;
    std::string error;
    ASSERT_FALSE(WriteSampleDataCached(data.Path(), &error).empty()) << error;
    BigWriteFile(data.Path() + "/lev_cut", "lev_cut.big", std::string("\x01\x02\x03", 3));
    const GameRun run = RunGame(GAME_EXECUTABLE, data.Path(), {"lev_cut"}, {}, "fatal\n");
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    const ChannelReader c(run.channel);
    EXPECT_TRUE(c.Has(LineEnds("fatal")));
    EXPECT_TRUE(c.Has(LineEnds("fatal_exit 1")));
    EXPECT_TRUE(c.HasNo(LineEnds("quit"))) << "ended by the signal, not a frame limit";
}

#endif

}  // namespace
